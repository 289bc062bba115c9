// Parsing throughput (lexing included, as parser::New lexes the whole text)
// over a generated module of several MB. Each iteration's tree goes into its
// own arena, freed when the iteration ends.
#include <benchmark/benchmark.h>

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

}  // namespace
