// Helpers of the parser tests: parse a text through one entry point and give
// the printed tree, or the error list rendered "pos: msg" one per line.
#pragma once

#include <string>
#include <vector>

#include "ast/ast.h"
#include "parser/parser.h"

namespace vorn::parser::testing {

inline std::string errorLines(const Parser& p) {
  std::string out;
  for (const Error& e : p.Errors()) out += e.String() + "\n";
  return out;
}

// The printed expression, or the errors.
inline std::string expr(const std::string& src) {
  Parser p = New(src);
  ast::Expr* e = p.ParseExpr();
  if (p.HasErrors()) return errorLines(p);
  return e ? e->String() : "<none>";
}

// The printed program, or the errors.
inline std::string program(const std::string& src) {
  Parser p = New(src);
  ast::Program* prog = p.ParseProgram();
  if (p.HasErrors()) return errorLines(p);
  return prog ? prog->String() : "<none>";
}

// The printed statements one per line, then the errors.
inline std::string stmts(const std::string& src) {
  Parser p = New(src);
  std::string out;
  for (ast::Stmt* s : p.ParseStatements()) out += s->String() + "\n";
  return out + errorLines(p);
}

struct Case {
  std::string src;
  std::string want;
};

}  // namespace vorn::parser::testing
