// The rules of what the back end refuses, one per row of refusals.def, and a
// refusal as the entry point hands it back: the rule it falls under and the
// message with its position. Tests and tools read the rule; users see the
// message. Also the words a refusal names a construct with, and the check
// for concurrency made before the acceptance pass.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::ast {
struct Node;
struct Program;
}  // namespace vorn::ast

namespace vorn::codegen {

enum class Rule : unsigned char {
#define REFUSAL(id, text) id,
#include "codegen/refusals.def"
#undef REFUSAL
};

struct RuleRow {
  Rule rule;
  std::string_view id;
  // The phrase of the README's list; empty for a guard, which is not listed.
  std::string_view text;
};

// Every row, in the table's order.
std::span<const RuleRow> Rules();
const RuleRow& RowOf(Rule rule);

// A refused program: thrown inside the back end, returned by GenerateCMulti.
struct Refused {
  Rule rule;
  // "L:C: message", or the message alone where no node stands for it.
  std::string message;
};


// How a refusal names the construct a node stands for, in the words of the
// language ("an if expression"), never by its node type.
std::string_view constructWords(const ast::Node* n);

struct Module;
// The check made before the acceptance pass: no concurrency statement in a
// sub or method body (a guard: the checker refuses them).
std::optional<Refused> checkConcurrency(const ast::Program* root, const std::vector<Module>& modules);

}  // namespace vorn::codegen
