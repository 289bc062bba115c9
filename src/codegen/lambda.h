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
#include "codegen/lambdascan.h"

namespace vorn::codegen {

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
// The sub a lambda is compiled as: its parameters (one Int "$_" when it has
// none) and result annotated, where the source leaves them out, with the
// types the checker inferred for the lambda.
ast::SubDecl* liftedSub(const ast::LambdaExpr* l, const std::string& lifted, const typecheck::TypeInfo* info);
// The kinds a closure of that sub is called with.
funcValueSig liftedSig(const ast::SubDecl* s);

}  // namespace vorn::codegen
