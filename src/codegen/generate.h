// The older lowering, which GenerateCMulti falls back to where the typed
// lowering declines a program: the whole program as C text, a refusal
// thrown as `Refused`.
#pragma once

#include <string>
#include <vector>

#include "codegen/codegen.h"

namespace vorn::codegen {

std::string generate(ast::Program* root, const typecheck::TypeInfo* rootInfo, const std::vector<Module>& modules);

}  // namespace vorn::codegen
