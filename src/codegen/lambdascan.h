// The scans of lambdas and the names they read: which lambdas of a unit
// are lifted, which a higher-order built-in expands in place, the free
// names of a lambda, and how many arguments a body calls a parameter
// with. Pure functions over the tree.
// Implemented in lambdascan.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/types.h"

namespace vorn::codegen {

// The argument position a higher-order built-in expands in place (a lambda
// written there is never lifted), or none.
std::optional<std::size_t> inlinedLambdaIndex(const ast::CallExpr* c);
// The lambdas of one unit to lift, an enclosing lambda before those inside it.
std::vector<const ast::LambdaExpr*> collectLambdas(const ast::Program* prog);
// The sigil names a lambda reads from outside, in first-use order.
std::vector<std::string> freeVars(const ast::LambdaExpr* l);

std::size_t paramFuncArity(const ast::SubDecl* s, std::string_view param);
// Parameter name -> the most positional arguments the body calls it with.
Table<int> subParamFuncArities(const ast::SubDecl* s);

}  // namespace vorn::codegen
