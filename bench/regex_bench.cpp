// Regex engine against std::regex (ECMAScript) on the same text: a rare
// literal, a word-class loop, an alternation of words, a date with captures
// and grapheme clusters (std::regex has no \X; it runs [\s\S], one byte per
// match, as the nearest thing). Each benchmark counts all matches in a
// ~256 KiB text of words, numbers, dates and some non-ASCII text.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "regex/regex.h"

namespace {

const std::string& text() {
  static const std::string t = [] {
    const char* words[] = {"Tom",  "river", "night",   "Sawyer", "fence", "cave", "gold",
                           "raft", "Finn",  "village", "église", "Zürich", "naïve", "東京"};
    std::string s;
    unsigned x = 12345;
    while (s.size() < 256 * 1024) {
      x = x * 1103515245 + 12345;
      const unsigned r = (x >> 16) % 100;
      if (r < 80) {
        s += words[(x >> 8) % 14];
      } else if (r < 90) {
        s += std::to_string(x % 100000);
      } else if (r < 97) {
        s += "20" + std::to_string(10 + x % 15) + "-0" + std::to_string(1 + x % 9) + "-1" +
             std::to_string(x % 10);
      } else {
        s += "e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";  // e + combining acute, thumbs up
      }
      s += (r % 7 == 0) ? ".\n" : " ";
    }
    s += " needle ";
    return s;
  }();
  return t;
}

void runVorn(benchmark::State& state, const char* pattern) {
  auto re = vorn::regex::CompileString(pattern);
  if (!re) {
    state.SkipWithError(re.error().Msg.c_str());
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    n = re->FindAll(text()).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["matches"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void runStd(benchmark::State& state, const char* pattern) {
  const std::regex re(pattern, std::regex::ECMAScript);
  std::size_t n = 0;
  for (auto _ : state) {
    n = static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text().begin(), text().end(), re), std::sregex_iterator()));
    benchmark::DoNotOptimize(n);
  }
  state.counters["matches"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_Vorn_Literal(benchmark::State& s) { runVorn(s, "needle"); }
void BM_Std_Literal(benchmark::State& s) { runStd(s, "needle"); }
void BM_Vorn_WordLoop(benchmark::State& s) { runVorn(s, "\\w+"); }
void BM_Vorn_WordLoopAscii(benchmark::State& s) { runVorn(s, "(?a)\\w+"); }
void BM_Std_WordLoop(benchmark::State& s) { runStd(s, "\\w+"); }
void BM_Vorn_Alternation(benchmark::State& s) { runVorn(s, "Sawyer|Finn|village|cave"); }
void BM_Std_Alternation(benchmark::State& s) { runStd(s, "Sawyer|Finn|village|cave"); }
void BM_Vorn_Date(benchmark::State& s) { runVorn(s, "(\\d{4})-(\\d{2})-(\\d{2})"); }
void BM_Std_Date(benchmark::State& s) { runStd(s, "(\\d{4})-(\\d{2})-(\\d{2})"); }
void BM_Vorn_Grapheme(benchmark::State& s) { runVorn(s, "\\X"); }
void BM_Std_AnyByte(benchmark::State& s) { runStd(s, "[\\s\\S]"); }

BENCHMARK(BM_Vorn_Literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std_Literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vorn_WordLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vorn_WordLoopAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std_WordLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vorn_Alternation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std_Alternation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vorn_Date)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std_Date)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vorn_Grapheme)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Std_AnyByte)->Unit(benchmark::kMillisecond);

}  // namespace
