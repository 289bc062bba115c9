// The prelude as the checker sees it. For now the prelude names are bound
// open (Unknown), so calls of them are not checked, and no call is typed by
// prelude rules yet; the associated functions of `Regex` and of grammars
// have their types.
#include "typecheck/checker.h"
#include "typecheck/prelude.h"

namespace vorn::typecheck {

std::span<const PreludeEntry> preludeEntries() { return {}; }

const Func* regexAssocType(std::string_view name) {
  if (name == "compile") return newFunc({strType()}, newResult(newRegexType(), strType()));
  if (name == "escape") return newFunc({strType()}, strType());
  if (name == "literal") return newFunc({strType()}, newRegexType());
  return nullptr;
}

const Func* grammarParseType() { return newFunc({strType()}, newOption(bushType())); }

void Checker::installBuiltins(TypeEnv& root) {
  static constexpr std::string_view kNames[] = {
      "panic",   "map",     "filter",   "reduce",    "each",           "find",     "sort",    "sort_by",
      "reverse", "take",    "drop",     "contains",  "join",           "sum",      "min",     "max",
      "count",   "is_empty", "get",     "set",       "remove",         "keys",     "values",  "has_key",
      "split",   "lines",   "trim",     "upper",     "lower",          "parse_int", "print",  "Some",
      "Ok",      "Err",     "is_some",  "is_none",   "is_ok",          "is_err",   "unwrap",  "expect",
      "unwrap_or", "unwrap_or_else", "and_then", "or", "ok_or",        "map_err",  "or_else", "ok",
      "err",     "match",   "replace",  "replace_with", "Regex",
  };
  for (std::string_view n : kNames) root.Set(n, unknownType());
}

Checker::PreludeTyping Checker::inferPreludeCall(TypeEnv&, const ast::CallExpr&, std::string_view, const Type*) {
  return {};
}

}  // namespace vorn::typecheck
