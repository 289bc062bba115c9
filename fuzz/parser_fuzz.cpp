// Fuzzes the front end: New (lexing) and ParseProgram on arbitrary bytes,
// then the printed form of the tree; also ParseStatements and ParseExpr on
// the same text, as the interactive loop and interpolation use them. Inputs
// are capped at 64 KiB; each run's nodes go into an arena freed afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ast/arena.h"
#include "parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn::ast::Arena arena;
  vorn::ast::ArenaScope scope(arena);

  vorn::parser::Parser program = vorn::parser::New(text);
  if (vorn::ast::Program* prog = program.ParseProgram()) {
    if (prog->String().empty()) __builtin_trap();
  } else if (!program.HasErrors()) {
    __builtin_trap();  // no tree must mean an error was reported
  }

  vorn::parser::Parser lines = vorn::parser::New(text);
  for (vorn::ast::Stmt* s : lines.ParseStatements()) (void)s->String();

  vorn::parser::Parser expr = vorn::parser::New(text);
  if (!expr.ParseExpr() && !expr.HasErrors()) __builtin_trap();
  return 0;
}
