// The capture names of regex literals, by the system's own regex parser,
// and their C text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace vorn::codegen {

// The capture names of a regex literal (entry 0 the whole match), checked
// by the system's regex parser; its message on failure.
std::expected<std::vector<std::string>, std::string> parseRegexLiteralEngine(const ast::RegexLiteral* lit);
// "((const char*[]){...})" of the group names after entry 0, or "NULL".
std::string captureNamesExpr(const std::vector<std::string>& names);

}  // namespace vorn::codegen
