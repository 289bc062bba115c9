// PLACEHOLDER, owned by the other half of the checker: regex literal shapes,
// replace templates and parse-tree captures. Until they land a regex literal
// has no groups and is not validated, no expression is known to stand for a
// literal, and capture names on parse trees are not checked. Replace this
// file wholesale.
#include "typecheck/checker.h"

namespace vorn::typecheck {

RegexShape Checker::parseRegexLiteralExpr(TypeEnv&, const ast::RegexLiteral&) { return {}; }

void Checker::checkBushCapture(const ast::CaptureExpr&) {}

std::optional<RegexShape> regexCapturesFromExpr(const ast::Node*) { return std::nullopt; }

}  // namespace vorn::typecheck
