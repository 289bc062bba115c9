// PLACEHOLDER, owned by the other half of the checker: field access and the
// typing of lambdas against an expected type. Until they land a field access
// is typed open, an expected type shapes nothing, and a lambda is the open
// function type sub(<?>): <?> with its body unchecked. Replace this file
// wholesale.
#include "typecheck/checker.h"

namespace vorn::typecheck {

const Type* Checker::inferFieldExpr(TypeEnv&, const ast::FieldExpr&) { return unknownType(); }

const Type* Checker::inferExprWithExpected(TypeEnv& scope, const ast::Node* expr, const Type*) {
  return inferExpr(scope, expr);
}

const Func* Checker::inferLambdaExprWithExpected(TypeEnv&, const ast::LambdaExpr&, const Func*) {
  return newFunc({unknownType()}, unknownType());
}

}  // namespace vorn::typecheck
