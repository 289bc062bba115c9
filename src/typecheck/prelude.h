// What the checker knows of the prelude beyond the rules of prelude calls:
// the signature table of the root scope and the associated functions of the
// built-in value `Regex` and of grammars. Defined in prelude.cpp.
#pragma once

#include <span>
#include <string_view>

#include "typecheck/types.h"

namespace vorn::typecheck {

// One root entry: its name and its type as printed ("sub(List[T]): Int").
struct PreludeEntry {
  std::string_view name;
  std::string_view type;
};

// The root entries in installation order.
std::span<const PreludeEntry> preludeEntries();

// `Regex.compile`, `Regex.escape` and `Regex.literal` as function types, made
// anew on each call; null for any other name.
const Func* regexAssocType(std::string_view name);

// `G.parse` of a grammar: sub(Str): Option[Bush].
const Func* grammarParseType();

}  // namespace vorn::typecheck
