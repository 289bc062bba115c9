// Refusing: a construct the back end cannot lower is refused by throwing a
// `Refused` (refusals.h), caught only by the package's entry point.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ast/ast.h"
#include "codegen/naming.h"
#include "codegen/refusals.h"

namespace vorn::codegen {

// A refusal: the back end cannot lower the program. It is thrown, not
// returned, so a lowering returns its plain value and assumes acceptance;
// only the package's entry points (GenerateCMulti) catch it and hand it back
// as a value, so no exception leaves the package. A few lowerings catch one
// to use its text or try another form; they say why. Every refusal names
// its rule in refusals.def, the one list of what the back end refuses.
//
// Refuses with a message that carries its own position, if any.
[[noreturn]] inline void refuse(Rule why, std::string msg) { throw Refused{why, std::move(msg)}; }
// Refuses with "%s: " + msg at the node's position.
[[noreturn]] inline void refuse(const ast::Node* n, Rule why, std::string_view msg) {
  throw Refused{why, pos(n) + ": " + std::string(msg)};
}
// Refuses with what the acceptance pass decided at the node, if anything.
inline void refuseDecided(const std::unordered_map<const ast::Node*, Refused>* decided, const ast::Node* n) {
  if (!decided) return;
  if (auto it = decided->find(n); it != decided->end()) throw it->second;
}

}  // namespace vorn::codegen
