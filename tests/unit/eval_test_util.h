// Shared by the interpreter's unit tests: running interactive-loop lines.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "eval/eval.h"
#include "parser/parser.h"

namespace vorn::eval {

// Runs interactive-loop statements on an evaluator; the error text or the
// printed value.
inline std::string run(Evaluator& ev, const std::string& src) {
  parser::Parser p = parser::New(src);
  auto stmts = p.ParseStatements();
  EXPECT_FALSE(p.HasErrors()) << src;
  auto r = ev.EvalStmts(stmts);
  return r ? r->String() : r.error().Error();
}

}  // namespace vorn::eval
