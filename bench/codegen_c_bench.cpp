// The C runtime of generated programs at growing subject sizes (the argument
// is the size in KiB; bytes_per_second should not fall as it grows):
// replacing a frequent match (every word), a rare one (one needle at the
// end) and an empty-matching pattern, and upper-casing mixed text.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "c/codegen_c_shim.h"

namespace {

// Words of three to eight letters, some non-ASCII, separated by spaces.
std::string words(std::size_t bytes) {
  const char* pool[] = {"tom", "river", "night", "sawyer", "fence", "église", "zürich", "gold"};
  std::string s;
  unsigned x = 12345;
  while (s.size() < bytes) {
    x = x * 1103515245 + 12345;
    s += pool[(x >> 16) % 8];
    s += ' ';
  }
  return s;
}

void replace(benchmark::State& state, const char* pattern, const char* tmpl, bool needle) {
  std::string subject = words(static_cast<std::size_t>(state.range(0)) * 1024);
  if (needle) subject += "needle";
  for (auto _ : state) {
    const char* out = crt_replace(subject.c_str(), pattern, 0, tmpl, nullptr);
    benchmark::DoNotOptimize(out);
    crt_release(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(subject.size()));
}

void BM_ReplaceEveryWord(benchmark::State& state) { replace(state, "\\w+", "<$0>", false); }
void BM_ReplaceRareNeedle(benchmark::State& state) { replace(state, "needle", "pin", true); }
void BM_ReplaceEmptyMatches(benchmark::State& state) { replace(state, "x*", "-", false); }

void BM_Upper(benchmark::State& state) {
  const std::string subject = words(static_cast<std::size_t>(state.range(0)) * 1024);
  for (auto _ : state) {
    const char* out = crt_upper(subject.c_str());
    benchmark::DoNotOptimize(out);
    crt_release(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(subject.size()));
}

BENCHMARK(BM_ReplaceEveryWord)->RangeMultiplier(8)->Range(8, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceRareNeedle)->RangeMultiplier(8)->Range(8, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceEmptyMatches)->RangeMultiplier(8)->Range(8, 512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upper)->RangeMultiplier(8)->Range(8, 2048)->Unit(benchmark::kMillisecond);

}  // namespace
