// Regex engine against PCRE2 (interpreter, no JIT) and std::regex
// (ECMAScript) on the same text, and the engine's C twin where it runs the
// same pattern. Each benchmark counts all matches in a 1 MiB text of words,
// numbers, dates, e-mail addresses and some non-ASCII text, in lines. Rows:
// a rare literal, an alternation of words, a case-insensitive word, a date
// with captures, word and letter loops, an e-mail-like pattern, whole lines
// under (?m), a loop that gives back to find a suffix, and grapheme clusters
// (std::regex has no \X; it runs [\s\S], one byte per match). PCRE2 runs
// with PCRE2_UCP wherever the pattern's classes are Unicode ones.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstring>
#include <regex>
#include <string>

#include "regex/regex.h"
#include "../tests/unit/c/regex_twin_shim.h"

namespace {

const std::string& text() {
  static const std::string t = [] {
    const char* words[] = {"Tom",    "river",   "night",  "Sawyer", "fence",  "cave",   "gold",    "raft",
                           "Finn",   "village", "église", "Zürich", "naïve",  "東京",    "running", "painted",
                           "sawyer", "SAWYER",  "among",  "the",    "island", "singing", "of",      "a"};
    constexpr unsigned kWords = sizeof words / sizeof words[0];
    std::string s;
    unsigned x = 12345;
    while (s.size() < 1024 * 1024) {
      x = x * 1103515245 + 12345;
      const unsigned r = (x >> 16) % 100;
      if (r < 78) {
        s += words[(x >> 8) % kWords];
      } else if (r < 88) {
        s += std::to_string(x % 100000);
      } else if (r < 95) {
        s += "20" + std::to_string(10 + x % 15) + "-0" + std::to_string(1 + x % 9) + "-1" +
             std::to_string(x % 10);
      } else if (r < 97) {
        s += std::string(words[(x >> 8) % kWords]) + ".finn@mail-" + std::to_string(x % 100) + ".example.org";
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

void finish(benchmark::State& state, std::size_t n) {
  state.counters["matches"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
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
  finish(state, n);
}

// The find-all loop generated programs run over the twin, with the length
// measured once (the twin's own entry point measures it at every call) and
// only group 0 read, as PCRE2's loop reads only its first two offsets.
void runTwin(benchmark::State& state, const char* pattern) {
  const ctwin_compiled c = ctwin_compile(pattern);
  if (!c.ok) {
    state.SkipWithError(c.msg);
    return;
  }
  const std::string& s = text();
  const auto len = static_cast<std::int32_t>(s.size());
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    std::int32_t a = 0, prevEnd = -1;
    while (a <= len) {
      std::int32_t end = 0;
      const std::int32_t start = ctwin_find_whole(c.prog, s.c_str(), len, a, &end);
      if (start < 0) break;
      if (start == a && end == a) {
        a = a < len ? ctwin_next_start(s.c_str(), len, a) : len + 1;
        n += start != prevEnd;
      } else {
        a = end;
        ++n;
      }
      prevEnd = end;
    }
    benchmark::DoNotOptimize(n);
  }
  ctwin_free(c.prog);
  finish(state, n);
}

void runPcre(benchmark::State& state, const char* pattern, bool ucp) {
  int err = 0;
  PCRE2_SIZE errOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | (ucp ? PCRE2_UCP : 0u), &err, &errOffset, nullptr);
  if (!code) {
    state.SkipWithError("pcre2_compile failed");
    return;
  }
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text().data());
  const PCRE2_SIZE len = text().size();
  // PCRE2 checks the whole subject for valid UTF-8 at every call unless
  // told it was checked: check it once here.
  if (pcre2_match(code, subject, len, 0, 0, md, nullptr) < PCRE2_ERROR_NOMATCH) {
    state.SkipWithError("subject is not valid UTF-8");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    PCRE2_SIZE at = 0;
    while (at <= len) {
      if (pcre2_match(code, subject, len, at, PCRE2_NO_UTF_CHECK, md, nullptr) < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      ++n;
      // None of the rows can match empty; step on regardless.
      at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    benchmark::DoNotOptimize(n);
  }
  pcre2_match_data_free(md);
  pcre2_code_free(code);
  finish(state, n);
}

void runStd(benchmark::State& state, const char* pattern) {
  const std::regex re(pattern, std::regex::ECMAScript);
  std::size_t n = 0;
  for (auto _ : state) {
    n = static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text().begin(), text().end(), re), std::sregex_iterator()));
    benchmark::DoNotOptimize(n);
  }
  finish(state, n);
}

// One row per pattern: the engine, its twin and PCRE2 (with PCRE2_UCP when
// the pattern's classes are Unicode ones; pcre, when set, is PCRE2's
// spelling), and std::regex where it has the same pattern.
struct Row {
  const char* name;
  const char* pattern;
  bool ucp;
  const char* pcre = nullptr;
  const char* std = nullptr;
};

const Row kRows[] = {
    {"Literal", "needle", false, nullptr, "needle"},
    {"Alternation", "Sawyer|Finn|village|cave", false, nullptr, "Sawyer|Finn|village|cave"},
    {"FoldLiteral", "(?i)sawyer", true},
    {"Date", "(\\d{4})-(\\d{2})-(\\d{2})", true, nullptr, "(\\d{4})-(\\d{2})-(\\d{2})"},
    {"WordLoop", "\\w+", true, nullptr, "\\w+"},
    {"WordLoopAscii", "(?a)\\w+", false, "\\w+"},
    {"Letters", "\\p{L}+", true},
    {"Email", "[\\w.+-]+@[\\w-]+\\.[\\w.-]+", true},
    {"Lines", "(?m)^.+$", true},
    {"GiveBack", "[a-z]+ing\\b", true},
    {"Grapheme", "\\X", true, nullptr, "[\\s\\S]"},  // std::regex has no \X: one byte per match
};

// Registered before main runs, in the order of the table.
const bool kRegistered = [] {
  for (const Row& r : kRows) {
    const std::string name = r.name;
    benchmark::RegisterBenchmark(("BM_Vorn_" + name).c_str(), runVorn, r.pattern)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Twin_" + name).c_str(), runTwin, r.pattern)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Pcre_" + name).c_str(), runPcre, r.pcre ? r.pcre : r.pattern, r.ucp)
        ->Unit(benchmark::kMillisecond);
    if (r.std) {
      benchmark::RegisterBenchmark(("BM_Std_" + name).c_str(), runStd, r.std)->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
