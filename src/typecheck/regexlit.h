// The plain operations on regex literals that the checker's rules share:
// the shape of a literal (group count and capture names, index 0 the whole
// match), where an expression syntactically stands for a literal, and the
// check of a replacement template against a shape. Defined in regexlit.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "typecheck/checker.h"

namespace vorn::typecheck {

// The shape of a pattern without splices: the feature scan, then the RE2
// syntax check with the system's own parser as the fall-back.
RegexShape parseRegexLiteral(std::string_view pattern);
// The shape of any literal without a scope: splices are not inferred and
// count as regexes without captures.
RegexShape parseRegexLiteralShape(const ast::RegexLiteral& lit);

// The message for a construct the language refuses in a regex literal, or
// "" when there is none.
std::string unsupportedRegexFeature(std::string_view pattern);
// The name between the braces of `text`, which starts at "{"; none when the
// closing brace is missing.
std::optional<std::string_view> bracedRegexProperty(std::string_view text);
bool isUnsupportedEmojiBinaryProperty(std::string_view name);

// The literal behind a literal itself, `s ~~ /re/`, or `.unwrap()` of either.
const ast::RegexLiteral* regexLiteralFromExpr(const ast::Node* expr);

// Reports through `c`, at `pos`, the references of a replace template that
// the shape cannot satisfy.
void checkReplaceTemplate(std::string_view tmpl, std::span<const std::string> names, std::int64_t groups,
                          token::Position pos, Checker& c);

}  // namespace vorn::typecheck
