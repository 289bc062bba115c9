// Lookups in the prelude's rows (builtins.h): by name, by flag, and the
// precedence of a user sub over a built-in. The rows are few, and a linear
// search over contiguous names beats a hash for them.
// Tested by tests/unit/prelude_builtins_test.cpp.
#include "prelude/builtins.h"

#include <algorithm>

namespace vorn::prelude {

std::optional<Builtin> builtinNamed(std::string_view name) {
  const BuiltinRow* r = std::ranges::find(kBuiltinRows, name, &BuiltinRow::name);
  if (r == std::end(kBuiltinRows)) return std::nullopt;
  return r->id;
}

bool namedHas(std::string_view name, unsigned flag) {
  const std::optional<Builtin> id = builtinNamed(name);
  return id && (row(*id).flags & flag) != 0;
}

std::optional<Builtin> builtinTakes(std::string_view name, bool userSubOfName) {
  if (userSubOfName) return std::nullopt;
  return builtinNamed(name);
}

}  // namespace vorn::prelude
