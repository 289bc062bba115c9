// Parsing throughput (lexing included, as parser::New lexes the whole text)
// over a generated module of several MB, and the scaling of one call with
// many named arguments. Each iteration's tree goes into its own arena, freed
// when the iteration ends.
#include <benchmark/benchmark.h>

#include <string>

#include "ast/arena.h"
#include "lexer_source.h"
#include "parser/parser.h"

namespace {

void BM_ParseModule(benchmark::State& state) {
  const std::string src = vorn::bench::generatedModule(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    vorn::ast::Arena arena;
    vorn::ast::ArenaScope scope(arena);
    vorn::parser::Parser p = vorn::parser::New(src);
    vorn::ast::Program* prog = p.ParseProgram();
    if (!prog || p.HasErrors()) state.SkipWithError("the generated module does not parse");
    benchmark::DoNotOptimize(prog);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_ParseModule)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// One call with n distinct named arguments: the repeat check must stay linear.
void BM_ParseNamedArguments(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string src = "f(";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) src += ", ";
    src += 'a';
    src += std::to_string(i);
    src += ": 1";
  }
  src += ")";
  for (auto _ : state) {
    vorn::ast::Arena arena;
    vorn::ast::ArenaScope scope(arena);
    vorn::parser::Parser p = vorn::parser::New(src);
    vorn::ast::Expr* call = p.ParseExpr();
    if (!call || p.HasErrors()) state.SkipWithError("the generated call does not parse");
    benchmark::DoNotOptimize(call);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseNamedArguments)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

}  // namespace
