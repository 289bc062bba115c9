// The shape of a sub as written: an annotation's text, the value its body
// ends in, and the lambda whose closures it returns.
// Implemented in subshape.cpp.
#pragma once

#include <string>

#include "ast/ast.h"

namespace vorn::codegen {

bool subReturnsFunc(const ast::SubDecl* s);
// An annotation as written: `Name[P1, P2]`.
std::string annotationText(const ast::TypeExpr* t);
// The lambda whose closures a sub returns (its tail, or what its returns
// give), or none when it returns no lambda or lambdas of different shapes.
const ast::LambdaExpr* returnedLambda(const ast::SubDecl* s);
// The value a body ends in: its expression body or its last statement's.
const ast::Node* lastValue(const ast::SubDecl* s);

}  // namespace vorn::codegen
