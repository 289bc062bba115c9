// What every built-in shares: the argument-count check, the kind checks
// (each failing with the message that names the built-in, without a
// position), predicate calls and the ordering of min, max and sort.
// Used by the prelude_*.cpp files and the other files that register
// built-ins.
#pragma once

#include <string_view>

#include "eval/eval.h"
#include "prelude/builtins.h"

namespace vorn::eval {

// The failures of the checks below, kept out of line so that the checks,
// made by every built-in call, stay a compare and a branch:
// "%s expects %s, got %s" and "%s expects %d argument(s), got %d"; false
// after setting the fault.
[[gnu::cold]] bool wrongKind(Evaluator& ev, std::string_view name, const Value& v, std::string_view what);
[[gnu::cold]] bool wrongArgCount(Evaluator& ev, std::string_view name, std::size_t want, Args args);

// The argument-count check; false after setting the fault.
inline bool wantArgs(Evaluator& ev, std::string_view name, std::size_t want, Args args) {
  return args.size() == want || wrongArgCount(ev, name, want, args);
}

// The opening lines of a built-in `(Evaluator& ev, const BuiltinObj& self,
// Args args)`: the count check, and one kind check binding `var` to the
// payload; each returns the stop when it fails.
#define BUILTIN_ARGS(n) \
  if (!wantArgs(ev, self.Name, n, args)) return Value::stop()
#define BUILTIN_WANT(var, check, arg)          \
  const auto* var = check(ev, self.Name, arg); \
  if (!var) return Value::stop()

// Each: the value when it has the kind, else null after setting the fault
// ("%s expects a List, got %s", ...).
inline const ListObj* wantList(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::List)) return &v.as<ListObj>();
  wrongKind(ev, name, v, "a List");
  return nullptr;
}
inline const MapObj* wantMap(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Map)) return &v.as<MapObj>();
  wrongKind(ev, name, v, "a Map");
  return nullptr;
}
inline const std::string* wantStr(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Str)) return &v.strRef();
  wrongKind(ev, name, v, "a Str");
  return nullptr;
}
inline const Value* wantInt(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Int)) return &v;
  wrongKind(ev, name, v, "an Int");
  return nullptr;
}
inline const Value* wantOption(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Option)) return &v;
  wrongKind(ev, name, v, "an Option");
  return nullptr;
}
inline const ResultObj* wantResult(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Result)) return &v.as<ResultObj>();
  wrongKind(ev, name, v, "a Result");
  return nullptr;
}
inline const RegexObj* wantRegex(Evaluator& ev, std::string_view name, const Value& v) {
  if (v.is(Kind::Regex)) return &v.as<RegexObj>();
  wrongKind(ev, name, v, "a Regex");
  return nullptr;
}

// Calls fn on arg and wants a Bool: 1 or 0, or -1 after setting the fault
// (the callee's own failure, or "%s predicate must return Bool, got %s").
int callPredicate(Evaluator& ev, std::string_view name, const Value& fn, const Value& arg);

// The ordering of min, max, sort and sort_by: Ints and Floats with each
// other by numeric value (NaN ties with everything), Strs by bytes.
// -1, 0 or 1; kUnordered for any other pair.
inline constexpr int kUnordered = 2;
int compareOrdered(const Value& l, const Value& r);
// "cannot order %s and %s"; answers Value::stop().
Value cannotOrder(Evaluator& ev, const Value& l, const Value& r);

// The body of every prelude row, named in the row. `unwrap` (biUnwrap) is
// also known by its address to calls.cpp, to take `$t<name>.unwrap()`
// without the Some in between.
#define VORN_BUILTIN_DECL(id, name, sig, recv, body, lowering, flags) \
  Value body(Evaluator& ev, const BuiltinObj& self, Args args);
VORN_BUILTINS(VORN_BUILTIN_DECL)
#undef VORN_BUILTIN_DECL

// A List of the given Strs.
Value strList(std::vector<Value> strs);

}  // namespace vorn::eval
