// Grammar values: the tables a grammar declaration is compiled into and the
// matcher that parses a text with them. Not evaluated yet: a grammar
// declaration reports so.
#include "eval/eval.h"

namespace vorn::eval {

struct GrammarData {};

GrammarObj::GrammarObj() = default;
GrammarObj::~GrammarObj() = default;

Value Evaluator::newGrammarVal(const ast::GrammarDecl* d, Env*) { return notSupported(d); }

Value Evaluator::parseGrammar(const GrammarObj&, const std::string&) {
  return plainError("grammar matching is not supported yet");
}

}  // namespace vorn::eval
