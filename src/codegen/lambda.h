// Lambda lifting and function values: which lambdas become C functions of
// their own, what they capture, and the C text of calls through a
// `vorn_fn_t`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/cgen.h"

namespace vorn::codegen {

// The argument position a higher-order built-in expands in place (a lambda
// written there is never lifted), or none.
std::optional<std::size_t> inlinedLambdaIndex(const ast::CallExpr* c);
// The lambdas of one unit to lift, an enclosing lambda before those inside it.
std::vector<const ast::LambdaExpr*> collectLambdas(const ast::Program* prog);
// The sigil names a lambda reads from outside, in first-use order.
std::vector<std::string> freeVars(const ast::LambdaExpr* l);
// The kinds of those names as the checker recorded them at their uses.
std::vector<captureInfo> captureInfos(const ast::LambdaExpr* l, const std::vector<std::string>& free,
                                      const typecheck::TypeInfo* info);
// Whether the environment holds a counted reference for the capture: a Str
// value, or the cell of a boxed capture.
bool envOwns(const captureInfo& c);
// The captures the environment owns first, so its drop releases exactly the
// leading fields.
std::vector<captureInfo> orderedCaptures(const std::vector<captureInfo>& caps);
std::string captureFieldName(std::string_view name);
// "typedef struct {...} venv_<name>;" of one lifted lambda.
std::string envStruct(std::string_view lifted, const std::vector<captureInfo>& caps);
std::string funcValueCall(const std::string& f, ctype ret, std::span<const ctype> params,
                          std::span<const std::string> args);
std::size_t paramFuncArity(const ast::SubDecl* s, std::string_view param);
// Parameter name -> the most positional arguments the body calls it with.
Table<int> subParamFuncArities(const ast::SubDecl* s);
// The sub a lambda is compiled as: its parameters (one Int "$_" when it has
// none) and result annotated, where the source leaves them out, with the
// types the checker inferred for the lambda.
ast::SubDecl* liftedSub(const ast::LambdaExpr* l, const std::string& lifted, const typecheck::TypeInfo* info);
// The kinds a closure of that sub is called with.
funcValueSig liftedSig(const ast::SubDecl* s);

}  // namespace vorn::codegen
