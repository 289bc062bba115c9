// Lexing throughput over a generated module of several MB (bytes per second
// as reported by Google Benchmark).
#include <benchmark/benchmark.h>

#include "lexer_source.h"
#include "lexer/lexer.h"

namespace {

void BM_LexModule(benchmark::State& state) {
  const std::string src = vorn::bench::generatedModule(static_cast<std::size_t>(state.range(0)));
  std::size_t tokens = 0;
  for (auto _ : state) {
    vorn::lexer::Lexer lx = vorn::lexer::New(src);
    auto toks = lx.Tokens();
    tokens = toks.size();
    benchmark::DoNotOptimize(toks.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_LexModule)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The scanner alone: tokens are read with Next and dropped, so no token list
// is built (BM_LexModule also pays for touching the list's fresh memory).
void BM_LexNext(benchmark::State& state) {
  const std::string src = vorn::bench::generatedModule(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    vorn::lexer::Lexer lx = vorn::lexer::New(src);
    while (lx.Next().Kind != vorn::token::EOF_) {
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_LexNext)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
