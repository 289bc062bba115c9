// The back end's one table of the prelude's built-ins: a row per name, with
// the flags the lowerings ask of it. The lowerings used to keep a list each,
// and the lists drifted; the rows are checked against the checker's prelude
// by tests/unit/codegen_gen_test.cpp.
#include "codegen/prelude_table.h"

#include <algorithm>

namespace vorn::codegen {

namespace {

constexpr builtinRow kRows[] = {
    {"panic", kArgsStay},
    {"map", kArgsStay | kPlainCallRefused | kCarrierHigherOrder | kInlinesFirst | kListResult | kListAsReceiver |
     kMakesScalarOption | kMakesScalarResult},
    {"filter", kArgsStay | kPlainCallRefused | kCarrierHigherOrder | kInlinesFirst | kListResult | kListAsReceiver |
     kMakesScalarOption},
    {"reduce", kArgsStay | kPlainCallRefused | kInlinesSecond | kListScalar | kFreshStr},
    {"each", kArgsStay | kPlainCallRefused | kInlinesFirst | kListScalar},
    {"find", kArgsStay | kPlainCallRefused | kInlinesFirst | kListScalar | kMakesScalarOption},
    {"sort", kArgsStay | kListResult | kListOrdering},
    {"sort_by", kArgsStay | kInlinesFirst | kListResult | kListOrdering},
    {"reverse", kArgsStay | kListResult | kListOrdering | kMapAsReceiver},
    {"take", kArgsStay | kListResult | kListOrdering | kMapAsReceiver},
    {"drop", kArgsStay | kListResult | kListOrdering | kMapAsReceiver},
    {"contains", kArgsStay | kPlainCallRefused | kListScalar | kNotStrOfList},
    {"join", kArgsStay | kPlainCallRefused | kListScalar | kFreshStr},
    {"sum", kArgsStay | kPlainCallRefused | kListScalar | kNotStrOfList},
    {"min", kArgsStay | kPlainCallRefused | kListScalar | kNotStrOfList},
    {"max", kArgsStay | kPlainCallRefused | kListScalar | kNotStrOfList},
    {"count", kArgsStay | kPlainCallRefused | kListScalar | kNotStrOfList},
    {"is_empty", kArgsStay | kPlainCallRefused | kListScalar | kNotStrOfList},
    {"get", kArgsStay | kPlainCallRefused | kMakesScalarOption},
    {"set", kArgsStay | kMapUpdate},
    {"remove", kArgsStay | kMapUpdate},
    {"keys", kArgsStay | kListResult},
    {"values", kArgsStay | kListResult},
    {"has_key", kArgsStay | kPlainCallRefused},
    {"split", kArgsStay | kListResult},
    {"lines", kArgsStay | kListResult},
    {"trim", kArgsStay | kPlainCallRefused | kFreshStr},
    {"upper", kArgsStay | kPlainCallRefused | kFreshStr},
    {"lower", kArgsStay | kPlainCallRefused | kFreshStr},
    {"parse_int", kArgsStay | kPlainCallRefused | kMakesIntResult},
    {"print", kArgsStay},
    {"is_some", kArgsStay | kPlainCallRefused | kCarrierFn},
    {"is_none", kArgsStay | kPlainCallRefused | kCarrierFn},
    {"is_ok", kArgsStay | kPlainCallRefused | kCarrierFn},
    {"is_err", kArgsStay | kPlainCallRefused | kCarrierFn},
    {"unwrap", kArgsStay | kPlainCallRefused | kCarrierFn},
    {"expect", kArgsStay | kPlainCallRefused | kCarrierFn},
    {"unwrap_or", kArgsStay | kPlainCallRefused | kCarrierFn},
    {"unwrap_or_else", kArgsStay | kPlainCallRefused | kCarrierHigherOrder | kInlinesFirst},
    {"and_then", kArgsStay | kPlainCallRefused | kCarrierHigherOrder | kInlinesFirst | kMakesScalarOption |
     kMakesScalarResult},
    {"or", 0},
    {"ok_or", kArgsStay | kPlainCallRefused | kCarrierFn | kMakesScalarOption | kMakesScalarResult},
    {"map_err", kArgsStay | kPlainCallRefused | kCarrierHigherOrder | kInlinesFirst | kMakesScalarResult},
    {"or_else", kArgsStay | kPlainCallRefused | kCarrierHigherOrder | kInlinesFirst | kMakesScalarResult},
    {"ok", kArgsStay | kPlainCallRefused | kCarrierFn | kMakesScalarOption},
    {"err", kArgsStay | kPlainCallRefused | kCarrierFn | kMakesScalarOption},
    {"match", 0},
    {"replace", kArgsStay | kPlainCallRefused | kFreshStr},
    {"replace_with", kArgsStay | kPlainCallRefused | kInlinesSecond | kFreshStr},
    // Not prelude functions: the escape scan and the ownership of
    // interpolation pieces (which the checker does not see) still take them
    // for built-ins.
    {"len", kArgsStay | kNotStrOfList | kNotPrelude},
    {"substr", kArgsStay | kFreshStr | kNotPrelude},
    {"starts_with", kArgsStay | kNotPrelude},
    {"ends_with", kArgsStay | kNotPrelude},
    {"index_of", kArgsStay | kNotPrelude},
    {"matches", kArgsStay | kNotPrelude},
    {"group", kArgsStay | kNotPrelude},
};

}  // namespace

std::span<const builtinRow> builtinRows() { return kRows; }

bool builtinHas(std::string_view name, unsigned flag) {
  const builtinRow* row = std::ranges::find(kRows, name, &builtinRow::name);
  return row != std::end(kRows) && (row->flags & flag) != 0;
}

}  // namespace vorn::codegen
