// Fuzzes the front end: New (lexing) and ParseProgram on arbitrary bytes,
// then the printed form of the tree; also ParseStatements and ParseExpr on
// the same text, as the interactive loop and interpolation use them. Checks
// the error-list contract of each entry point: the lexer's errors come first,
// unchanged; a module and an expression add at most one syntax error, and
// give no tree exactly when they added one. Inputs are capped at 64 KiB; each
// run's nodes go into an arena freed afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ast/arena.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace {

// The parser's list starts with the lexer's errors, in order; gives how many
// syntax errors follow them.
std::size_t syntaxErrors(const vorn::parser::Parser& p, const std::vector<vorn::lexer::Error>& lexical) {
  const auto& errors = p.Errors();
  if (errors.size() < lexical.size()) __builtin_trap();
  for (std::size_t i = 0; i < lexical.size(); ++i) {
    if (!(errors[i].Pos == lexical[i].Pos) || errors[i].Msg != lexical[i].Msg) __builtin_trap();
  }
  return errors.size() - lexical.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn::ast::Arena arena;
  vorn::ast::ArenaScope scope(arena);

  vorn::lexer::Lexer lx = vorn::lexer::New(text);
  lx.Tokens();
  const std::vector<vorn::lexer::Error> lexical = lx.Errors();

  vorn::parser::Parser program = vorn::parser::New(text);
  vorn::ast::Program* prog = program.ParseProgram();
  const std::size_t programErrors = syntaxErrors(program, lexical);
  if (programErrors > 1 || (prog == nullptr) != (programErrors == 1)) __builtin_trap();
  if (prog && prog->String().empty()) __builtin_trap();

  vorn::parser::Parser lines = vorn::parser::New(text);
  for (vorn::ast::Stmt* s : lines.ParseStatements()) (void)s->String();
  syntaxErrors(lines, lexical);

  vorn::parser::Parser expr = vorn::parser::New(text);
  vorn::ast::Expr* e = expr.ParseExpr();
  const std::size_t exprErrors = syntaxErrors(expr, lexical);
  if (exprErrors > 1 || (e == nullptr) != (exprErrors == 1)) __builtin_trap();
  return 0;
}
