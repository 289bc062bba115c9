// PLACEHOLDER, owned by the other half of the checker: the prelude's root
// entries and the typing of prelude calls. Until they land the root scope
// holds no prelude names and no call is handled by prelude rules. Replace
// this file wholesale.
#include "typecheck/checker.h"

namespace vorn::typecheck {

void Checker::installBuiltins(TypeEnv&) {}

Checker::PreludeTyping Checker::inferPreludeCall(TypeEnv&, const ast::CallExpr&, std::string_view, const Type*) {
  return {};
}

}  // namespace vorn::typecheck
