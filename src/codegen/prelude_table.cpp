// The back end's view of the built-ins: the prelude's rows answer for the
// prelude's names; a short table answers for the names that are not the
// prelude's but that the escape scan and the ownership of interpolation
// pieces (which the checker does not see) still take for built-ins.
// Checked against the prelude by tests/unit/codegen_gen_test.cpp.
#include "codegen/prelude_table.h"

#include <algorithm>

namespace vorn::codegen {

namespace {

constexpr builtinRow kNotPreludeRows[] = {
    {"len", kArgsStay | kNotStrOfList | kNotPrelude},
    {"substr", kArgsStay | kFreshStr | kNotPrelude},
    {"starts_with", kArgsStay | kNotPrelude},
    {"ends_with", kArgsStay | kNotPrelude},
    {"index_of", kArgsStay | kNotPrelude},
    {"matches", kArgsStay | kNotPrelude},
    {"group", kArgsStay | kNotPrelude},
};

}  // namespace

std::span<const builtinRow> notPreludeRows() { return kNotPreludeRows; }

bool builtinHas(std::string_view name, unsigned flag) {
  if (prelude::builtinNamed(name)) return prelude::namedHas(name, flag);
  const builtinRow* row = std::ranges::find(kNotPreludeRows, name, &builtinRow::name);
  return row != std::end(kNotPreludeRows) && (row->flags & flag) != 0;
}

}  // namespace vorn::codegen
