// Match expressions and patterns, regex literals, the match operator `~~`
// and capture access. Not evaluated yet: each reports so at its node.
// Tested end to end by tests/programs/eval/.
#include "eval/eval.h"

namespace vorn::eval {

using namespace ast;

Value Evaluator::evalMatchExpr(const MatchExpr* e, Env*) { return notSupported(e); }

Value Evaluator::evalRegexLiteral(const RegexLiteral* e, Env*) { return notSupported(e); }

Value Evaluator::evalMatchOp(const BinaryExpr* e, const Value&, const Value&) { return notSupported(e); }

Value Evaluator::evalCaptureExpr(const CaptureExpr* e, Env*) { return notSupported(e); }

}  // namespace vorn::eval
