// The prelude's built-in functions, one row each: the name, the receivers
// the method form accepts, the checker's signature, the interpreter's body,
// the typed lowering's entry and the flags the back end asks. The checker,
// the interpreter and the back end all read these rows, so a new built-in
// is one row here, the checker's rule for each receiver
// (typecheck/prelude.cpp), the interpreter's body and the lowering's member:
// both are named in the row and must exist to compile, and the checker's
// rules are checked against the rows. The rows depend on nothing else in
// the tool chain. Tested by tests/unit/prelude_builtins_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorn::prelude {

// The receiver kinds a method-form call of the built-in accepts, one bit
// each; a built-in with none is typed through its signature alone.
enum recvForm : unsigned {
  kFree = 0,
  kOnStr = 1u << 0,
  kOnOption = 1u << 1,
  kOnList = 1u << 2,
  kOnResult = 1u << 3,
  kOnMap = 1u << 4,
};

// One flag per question a back-end lowering asks of a built-in.
enum builtinFlag : unsigned {
  // Builds or reads an Option or Result (the carrier functions).
  kCarrierFn = 1u << 0,
  // A carrier function that calls a function it is given.
  kCarrierHigherOrder = 1u << 1,
  // A lambda given in first place (after the receiver) is inlined.
  kInlinesFirst = 1u << 2,
  // A lambda given in second place (after the receiver) is inlined.
  kInlinesSecond = 1u << 3,
  // The interpreter may update its first argument in place when the call
  // alone holds it (`mut %m = set(%m, ...)` hands the map over).
  kInPlace = 1u << 4,
};

// X(Id, "name", "checker signature", receivers, interpreter body, lowering,
// flags). The lowering names a member of the typed lowering's Lowerer
// (src/lower/builtins.cpp) that lowers a call of the row.
// T, U and E in a signature are the three type parameters all rows share.
// The order is the order of installation in both root scopes.
// clang-format off
#define VORN_BUILTINS(X)                                                                                               \
  X(Panic, "panic", "sub(Str): Never", kFree, biPanic, lowerPanic, 0)                                                  \
  X(Map, "map", "sub(List[T], sub(T): U): List[U]", kOnList | kOnOption | kOnResult, biMap, lowerMap,                  \
    kCarrierHigherOrder | kInlinesFirst)                                                                               \
  X(Filter, "filter", "sub(List[T], sub(T): Bool): List[T]", kOnList | kOnOption, biFilter, lowerFilter,               \
    kCarrierHigherOrder | kInlinesFirst)                                                                               \
  X(Reduce, "reduce", "sub(List[T], U, sub(U, T): U): U", kOnList, biReduce, lowerReduce, kInlinesSecond)              \
  X(Each, "each", "sub(List[T], sub(T): <?>): Unit", kOnList, biEach, lowerEach, kInlinesFirst)                        \
  X(Find, "find", "sub(List[T], sub(T): Bool): Option[T]", kOnList, biFind, lowerFind, kInlinesFirst)                  \
  X(Sort, "sort", "sub(List[T]): List[T]", kOnList, biSort, lowerSort, 0)                                              \
  X(SortBy, "sort_by", "sub(List[T], sub(T): U): List[T]", kOnList, biSortBy, lowerSortBy, kInlinesFirst)              \
  X(Reverse, "reverse", "sub(List[T]): List[T]", kOnList, biReverse, lowerReverse, 0)                                  \
  X(Take, "take", "sub(List[T], Int): List[T]", kOnList, biTake, lowerTake, 0)                                         \
  X(Drop, "drop", "sub(List[T], Int): List[T]", kOnList, biDrop, lowerDrop, 0)                                         \
  X(Contains, "contains", "sub(List[T], T): Bool", kOnList, biContains, lowerContains, 0)                              \
  X(Join, "join", "sub(List[Str], Str): Str", kOnList, biJoin, lowerJoin, 0)                                           \
  X(Sum, "sum", "sub(List[T]): T", kOnList, biSum, lowerSum, 0)                                                        \
  X(Min, "min", "sub(List[T]): T", kOnList, biMin, lowerMin, 0)                                                        \
  X(Max, "max", "sub(List[T]): T", kOnList, biMax, lowerMax, 0)                                                        \
  X(Count, "count", "sub(List[T]): Int", kOnList, biCount, lowerCount, 0)                                              \
  X(IsEmpty, "is_empty", "sub(List[T]): Bool", kOnList, biIsEmpty, lowerIsEmpty, 0)                                    \
  X(Get, "get", "sub(List[T], Int): Option[T]", kOnList | kOnMap, biGet, lowerGet, 0)                                  \
  X(Set, "set", "sub(Map[Str, T], Str, T): Map[Str, T]", kOnMap, biSet, lowerSet, kInPlace)                            \
  X(Remove, "remove", "sub(Map[Str, T], Str): Map[Str, T]", kOnMap, biRemove, lowerRemove, kInPlace)                   \
  X(Keys, "keys", "sub(Map[Str, T]): List[Str]", kOnMap, biKeys, lowerKeys, 0)                                         \
  X(Values, "values", "sub(Map[Str, T]): List[T]", kOnMap, biValues, lowerValues, 0)                                   \
  X(HasKey, "has_key", "sub(Map[Str, T], Str): Bool", kOnMap, biHasKey, lowerHasKey, 0)                                \
  X(Split, "split", "sub(Str, Str): List[Str]", kOnStr, biSplit, lowerSplit, 0)                                        \
  X(Lines, "lines", "sub(Str): List[Str]", kOnStr, biLines, lowerLines, 0)                                             \
  X(Trim, "trim", "sub(Str): Str", kOnStr, biTrim, lowerTrim, 0)                                                       \
  X(Upper, "upper", "sub(Str): Str", kOnStr, biUpper, lowerUpper, 0)                                                   \
  X(Lower, "lower", "sub(Str): Str", kOnStr, biLower, lowerLower, 0)                                                   \
  X(ParseInt, "parse_int", "sub(Str): Result[Int, Str]", kOnStr, biParseInt, lowerParseInt, 0)                         \
  X(Print, "print", "sub(<?>): Unit", kFree, biPrint, lowerPrint, 0)                                                   \
  X(Some, "Some", "sub(<?>): Option[<?>]", kFree, biSome, lowerSome, 0)                                                \
  X(Ok, "Ok", "sub(<?>): Result[<?>, <?>]", kFree, biOk, lowerOk, 0)                                                   \
  X(Err, "Err", "sub(<?>): Result[<?>, <?>]", kFree, biErr, lowerErr, 0)                                               \
  X(IsSome, "is_some", "sub(Option[T]): Bool", kOnOption, biIsSome, lowerIsSome, kCarrierFn)                           \
  X(IsNone, "is_none", "sub(Option[T]): Bool", kOnOption, biIsNone, lowerIsNone, kCarrierFn)                           \
  X(IsOk, "is_ok", "sub(Result[T, E]): Bool", kOnResult, biIsOk, lowerIsOk, kCarrierFn)                                \
  X(IsErr, "is_err", "sub(Result[T, E]): Bool", kOnResult, biIsErr, lowerIsErr, kCarrierFn)                            \
  X(Unwrap, "unwrap", "sub(Option[T]): T", kOnOption | kOnResult, biUnwrap, lowerUnwrap, kCarrierFn)                   \
  X(Expect, "expect", "sub(Option[T], Str): T", kOnOption | kOnResult, biExpect, lowerExpect, kCarrierFn)              \
  X(UnwrapOr, "unwrap_or", "sub(Option[T], T): T", kOnOption | kOnResult, biUnwrapOr, lowerUnwrapOr, kCarrierFn)       \
  X(UnwrapOrElse, "unwrap_or_else", "sub(Option[T], sub(): T): T", kOnOption | kOnResult, biUnwrapOrElse,              \
    lowerUnwrapOrElse, kCarrierHigherOrder | kInlinesFirst)                                                            \
  X(AndThen, "and_then", "sub(Option[T], sub(T): Option[U]): Option[U]", kOnOption | kOnResult, biAndThen,             \
    lowerAndThen, kCarrierHigherOrder | kInlinesFirst)                                                                 \
  X(Or, "or", "sub(Option[T], Option[T]): Option[T]", kOnOption, biOr, lowerOr, 0)                                     \
  X(OkOr, "ok_or", "sub(Option[T], E): Result[T, E]", kOnOption, biOkOr, lowerOkOr, kCarrierFn)                        \
  X(MapErr, "map_err", "sub(Result[T, E], sub(E): U): Result[T, U]", kOnResult, biMapErr, lowerMapErr,                 \
    kCarrierHigherOrder | kInlinesFirst)                                                                               \
  X(OrElse, "or_else", "sub(Result[T, E], sub(E): Result[T, E]): Result[T, E]", kOnResult, biOrElse, lowerOrElse,      \
    kCarrierHigherOrder | kInlinesFirst)                                                                               \
  X(OkOf, "ok", "sub(Result[T, E]): Option[T]", kOnResult, biOkOption, lowerOkOption, kCarrierFn)                      \
  X(ErrOf, "err", "sub(Result[T, E]): Option[E]", kOnResult, biErrOption, lowerErrOption, kCarrierFn)                  \
  X(Match, "match", "sub(Str, Regex): Option[Match]", kFree, biMatch, lowerMatch, 0)                                   \
  X(Replace, "replace", "sub(Str, Regex, Str): Str", kOnStr, biReplace, lowerReplace, 0)                               \
  X(ReplaceWith, "replace_with", "sub(Str, Regex, sub(Match): Str): Str", kOnStr, biReplaceWith, lowerReplaceWith,     \
    kInlinesSecond)
// clang-format on

enum class Builtin : std::uint8_t {
#define VORN_BUILTIN_ID(id, name, sig, recv, body, lowering, flags) id,
  VORN_BUILTINS(VORN_BUILTIN_ID)
#undef VORN_BUILTIN_ID
};

#define VORN_BUILTIN_ONE(id, name, sig, recv, body, lowering, flags) +1
inline constexpr std::size_t kBuiltinCount = 0 VORN_BUILTINS(VORN_BUILTIN_ONE);
#undef VORN_BUILTIN_ONE

struct BuiltinRow {
  Builtin id;
  std::string_view name;
  std::string_view sig;  // as the checker prints it: "sub(List[T]): Int"
  unsigned recv;         // recvForm bits
  unsigned flags;        // builtinFlag bits
};

inline constexpr BuiltinRow kBuiltinRows[] = {
#define VORN_BUILTIN_ROW(id, name, sig, recv, body, lowering, flags) {Builtin::id, name, sig, recv, flags},
    VORN_BUILTINS(VORN_BUILTIN_ROW)
#undef VORN_BUILTIN_ROW
};
static_assert(std::size(kBuiltinRows) == kBuiltinCount);

constexpr const BuiltinRow& row(Builtin id) { return kBuiltinRows[static_cast<std::size_t>(id)]; }

// The family of a built-in's result, as the result type of its signature
// names it (a row flagged kListAsReceiver gives its receiver's family).
enum class resultFamily : std::uint8_t { kOther, kList, kOption, kResult };
constexpr resultFamily resultOf(const BuiltinRow& r) {
  const std::string_view ret = r.sig.substr(r.sig.rfind("): ") + 3);
  if (ret.starts_with("List[")) return resultFamily::kList;
  if (ret.starts_with("Option[")) return resultFamily::kOption;
  if (ret.starts_with("Result[")) return resultFamily::kResult;
  return resultFamily::kOther;
}

// The built-in of that name, if the prelude has one.
std::optional<Builtin> builtinNamed(std::string_view name);

// Whether the built-in of that name has the flag; false for any other name.
bool namedHas(std::string_view name, unsigned flag);

// The one rule of precedence between a user sub and a built-in of the same
// name, in the call form `f(x, ...)` and in the method form `x.f(...)` on a
// receiver that is no class or enum value: the user sub takes the call, so
// a built-in takes it only when no user sub of that name is in reach. The
// answer is the built-in that takes the call, if any.
std::optional<Builtin> builtinTakes(std::string_view name, bool userSubOfName);

}  // namespace vorn::prelude
