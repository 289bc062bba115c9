// What the back end decides about the prelude's built-ins by name: the
// flags of the prelude's rows (prelude/builtins.h), and beside them the few
// names the back end still takes for built-ins although the prelude has no
// such function (prelude_table.cpp).
#pragma once

#include <span>
#include <string_view>

#include "prelude/builtins.h"

namespace vorn::codegen {

using enum prelude::builtinFlag;
using prelude::Builtin;

// Not a prelude function: a name some lowering still treats as the
// built-ins' (see the rows of prelude_table.cpp). Above every prelude flag.
inline constexpr unsigned kNotPrelude = 1u << 31;

// Whether `name` is the built-in `b`'s: the lowerings name a built-in by
// its row, so the prelude's names are spelt only in the rows.
inline bool isBuiltin(std::string_view name, Builtin b) { return name == prelude::row(b).name; }

// Whether the built-in of that name has the flag; false for any other name.
bool builtinHas(std::string_view name, unsigned flag);

// The names that are not the prelude's, with their flags (kNotPrelude
// among them), for the check that they stay apart from the prelude.
struct builtinRow {
  std::string_view name;
  unsigned flags;
};
std::span<const builtinRow> notPreludeRows();

}  // namespace vorn::codegen
