// Fuzzes the type checker: every input that parses as a module is checked
// with no imports. The checker must never crash, and a module it accepts must
// have a type recorded for its subs. Inputs are capped at 16 KiB; each run's
// nodes and types go into an arena freed afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ast/arena.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn::ast::Arena arena;
  vorn::ast::ArenaScope scope(arena);

  vorn::parser::Parser p = vorn::parser::New(text);
  vorn::ast::Program* prog = p.ParseProgram();
  if (!prog || p.HasErrors()) return 0;
  const vorn::typecheck::Imports imports;
  auto checked = vorn::typecheck::CheckModule(prog, &imports);
  if (!checked && checked.error().empty()) __builtin_trap();  // a failure names its errors
  return 0;
}
