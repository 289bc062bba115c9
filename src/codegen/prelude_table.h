// What the back end decides about the prelude's built-ins by name, as one
// table (prelude_table.cpp): a new built-in is one row there, not an entry
// in each lowering's own list.
#pragma once

#include <span>
#include <string_view>

namespace vorn::codegen {

// One flag per question a lowering asks of a built-in's name.
enum builtinFlag : unsigned {
  // Only reads its arguments: nothing passed to it escapes.
  kArgsStay = 1u << 0,
  // Reaching the plain call paths, the name is still the built-in's: the
  // call is refused as a built-in, not taken for an undefined or user sub.
  kPlainCallRefused = 1u << 1,
  // Builds or reads an Option or Result (the carrier functions).
  kCarrierFn = 1u << 2,
  // A carrier function that calls a function it is given.
  kCarrierHigherOrder = 1u << 3,
  // A lambda given in first place (after the receiver) is inlined.
  kInlinesFirst = 1u << 4,
  // A lambda given in second place (after the receiver) is inlined.
  kInlinesSecond = 1u << 5,
  // Its result is a list.
  kListResult = 1u << 6,
  // Its result is a list when its receiver is (map, filter).
  kListAsReceiver = 1u << 7,
  // One value computed from a list (a count, an extreme, a join, ...).
  kListScalar = 1u << 8,
  // Reorders or cuts a list.
  kListOrdering = 1u << 9,
  // Gives a map again when its receiver is a map.
  kMapAsReceiver = 1u << 10,
  // Stores into or removes from a map.
  kMapUpdate = 1u << 11,
  // Its Str result is a new reference.
  kFreshStr = 1u << 12,
  // Of a list, its result is never a Str.
  kNotStrOfList = 1u << 13,
  // May build an Option of a scalar.
  kMakesScalarOption = 1u << 14,
  // May build a Result of a scalar and Str.
  kMakesScalarResult = 1u << 15,
  // Builds the Result of an Int parse.
  kMakesIntResult = 1u << 16,
  // Not a prelude function: a name some lowering still treats as the
  // built-ins' (see the rows at the end of the table).
  kNotPrelude = 1u << 17,
};

// Whether the built-in of that name has the flag; false for any other name.
bool builtinHas(std::string_view name, unsigned flag);

// Every row's name, in table order, for the check against the checker's
// prelude.
struct builtinRow {
  std::string_view name;
  unsigned flags;
};
std::span<const builtinRow> builtinRows();

}  // namespace vorn::codegen
