// Fuzzes the interpreter: every input that parses and type-checks as a module
// is run (declarations, then main when there is one) under a step budget,
// with shallow call and nesting limits, its output collected in memory. The
// run must end (the budget charges loop passes, calls and text made) and
// never crash; a failure must carry a message. Inputs are capped at 8 KiB.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ast/arena.h"
#include "eval/eval.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn::ast::Arena arena;
  vorn::ast::ArenaScope scope(arena);

  vorn::parser::Parser p = vorn::parser::New(text);
  vorn::ast::Program* prog = p.ParseProgram();
  if (!prog || p.HasErrors()) return 0;
  const vorn::typecheck::Imports imports;
  if (!vorn::typecheck::CheckModule(prog, &imports)) return 0;

  auto ev = vorn::eval::New();
  vorn::eval::StringOutput out;
  ev->SetOutput(&out);
  ev->SetStepBudget(200000);
  ev->SetMaxCallDepth(300);
  ev->SetMaxNest(16);
  vorn::eval::Ref<vorn::eval::Env> env = ev->NewModuleEnv();
  if (auto fault = ev->EvalDecls(*prog, *env)) {
    if (fault->Error().empty()) __builtin_trap();
    return 0;
  }
  if (!env->Get("main")) return 0;
  auto result = ev->EvalMain(*env);
  if (!result && result.error().Error().empty()) __builtin_trap();
  return 0;
}
