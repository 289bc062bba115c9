// The type checker's scaling on inputs that once made it quadratic or
// exponential: generic results that share their parts (twice(a, a) applied
// n times), a construction with n named arguments of a class of n fields,
// and a match with an arm per variant of an enum of n variants. Each module
// is parsed once; each iteration checks it with its types in an arena of
// their own, freed when the iteration ends.
#include <benchmark/benchmark.h>

#include <string>

#include "ast/arena.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace {

using vorn::ast::Arena;
using vorn::ast::ArenaScope;

// Parses `src` into `arena` and checks it once per iteration; the module
// must check without errors.
void checkEachIteration(benchmark::State& state, const std::string& src) {
  Arena trees;
  ArenaScope treeScope(trees);
  vorn::parser::Parser p = vorn::parser::New(src);
  vorn::ast::Program* prog = p.ParseProgram();
  if (!prog || p.HasErrors()) {
    state.SkipWithError("the generated module does not parse");
    return;
  }
  for (auto _ : state) {
    Arena types;
    ArenaScope typeScope(types);
    vorn::typecheck::Checker c = vorn::typecheck::New();
    if (!c.CheckProgramImports(prog, nullptr)) state.SkipWithError("the generated module does not check");
    benchmark::DoNotOptimize(c.Info());
  }
  state.SetComplexityN(state.range(0));
}

void BM_CheckSharedGenericResults(benchmark::State& state) {
  std::string src = "sub twice[T]($x: T, $y: T): Result[T, T] = Ok($x)\nsub main(): Int {\n  $a0 = 1\n  $b0 = 1\n";
  for (std::int64_t i = 1; i <= state.range(0); ++i) {
    const std::string n = std::to_string(i), p = std::to_string(i - 1);
    src += "  $a" + n + " = twice($a" + p + ", $a" + p + ")\n";
    src += "  $b" + n + " = twice($b" + p + ", $b" + p + ")\n";
  }
  src += "  $same = $a" + std::to_string(state.range(0)) + " == $b" + std::to_string(state.range(0)) + "\n  0\n}\n";
  checkEachIteration(state, src);
}
BENCHMARK(BM_CheckSharedGenericResults)->RangeMultiplier(4)->Range(16, 1024)->Complexity(benchmark::oN);

void BM_CheckNamedArguments(benchmark::State& state) {
  std::string fields, args;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    fields.append(" has $.f").append(n).append(": Int\n");
    args.append(i ? ", f" : "f").append(n).append(": 1");
  }
  checkEachIteration(state, "class Wide {\n" + fields + "}\nsub main() {\n  $w = Wide(" + args + ")\n}\n");
}
BENCHMARK(BM_CheckNamedArguments)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

void BM_CheckMatchArms(benchmark::State& state) {
  std::string variants, arms;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    variants.append(i ? ", V" : "V").append(n);
    arms.append("    V").append(n).append(" { 0 }\n");
  }
  checkEachIteration(state, "enum Many { " + variants + " }\nsub main($m: Many): Int {\n  match $m {\n" + arms +
                                "  }\n}\n");
}
BENCHMARK(BM_CheckMatchArms)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

}  // namespace
