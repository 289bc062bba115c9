// PLACEHOLDER, owned by the other half of the checker: calls, class
// construction, method and associated-function calls, and module members.
// Until those rules land every call and every `module::Member` is typed open
// (Unknown) and nothing inside them is checked or recorded, so the rest of
// the checker can run. Replace this file wholesale.
#include "typecheck/checker.h"

namespace vorn::typecheck {

const Type* Checker::inferCallExpr(TypeEnv&, const ast::CallExpr&) { return unknownType(); }

const Type* Checker::inferMethodCall(TypeEnv&, const ast::CallExpr&, const ast::FieldExpr&) {
  return unknownType();
}

const Type* Checker::inferQualified(const ast::QualifiedExpr&) { return unknownType(); }

}  // namespace vorn::typecheck
