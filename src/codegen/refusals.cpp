// The table of refusal rules, made from refusals.def.
#include "codegen/refusals.h"

#include <array>

namespace vorn::codegen {

namespace {

constexpr std::array kRows = {
#define REFUSAL(id, text) RuleRow{Rule::id, #id, text},
#include "codegen/refusals.def"
#undef REFUSAL
};

}  // namespace

std::span<const RuleRow> Rules() { return kRows; }

const RuleRow& RowOf(Rule rule) { return kRows[static_cast<std::size_t>(rule)]; }

}  // namespace vorn::codegen
