// The C runtime of generated programs at growing subject sizes (the argument
// is the size in KiB; bytes_per_second should not fall as it grows):
// replacing a frequent match (every word), a rare one (one needle at the
// end) and an empty-matching pattern, and upper-casing mixed text. Then
// join and the stable sort permutation over 10^4 .. 10^6 elements, with the
// fitted complexity (join linear, the sort linearithmic).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// n pieces of three to eight letters.
std::vector<std::string> pieces(std::size_t n) {
  const char* pool[] = {"tom", "river", "night", "sawyer", "fence", "église", "zürich", "gold"};
  std::vector<std::string> out;
  out.reserve(n);
  unsigned x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    out.emplace_back(pool[(x >> 16) % 8]);
  }
  return out;
}

void BM_Join(benchmark::State& state) {
  const std::vector<std::string> words = pieces(static_cast<std::size_t>(state.range(0)));
  std::vector<const char*> ptrs;
  for (const std::string& w : words) ptrs.push_back(w.c_str());
  for (auto _ : state) {
    const char* out = crt_join(ptrs.data(), static_cast<std::int64_t>(ptrs.size()), ", ");
    benchmark::DoNotOptimize(out);
    crt_release(out);
  }
  state.SetComplexityN(state.range(0));
}

void BM_SortOrderStr(benchmark::State& state) {
  const std::vector<std::string> words = pieces(static_cast<std::size_t>(state.range(0)));
  std::vector<const char*> ptrs;
  for (const std::string& w : words) ptrs.push_back(w.c_str());
  for (auto _ : state) {
    std::int64_t* o = crt_order_str(ptrs.data(), static_cast<std::int64_t>(ptrs.size()));
    benchmark::DoNotOptimize(o);
    crt_release_array(o);
  }
  state.SetComplexityN(state.range(0));
}

void BM_SortOrderFloat(benchmark::State& state) {
  std::vector<double> keys;
  unsigned x = 777;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    x = x * 1103515245 + 12345;
    keys.push_back(static_cast<double>(x >> 8) / 3.0);
  }
  for (auto _ : state) {
    std::int64_t* o = crt_order_float(keys.data(), static_cast<std::int64_t>(keys.size()));
    benchmark::DoNotOptimize(o);
    crt_release_array(o);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Join)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond)->Complexity(
    benchmark::oN);
BENCHMARK(BM_SortOrderStr)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_SortOrderFloat)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
