// The regex engine against its C twin (tests/unit/c/regex_twin_shim.c): the
// shared match table (tests/data/regex_match_cases.txt) through both engines,
// the compiled programs compared field by field, error patterns compared by
// message and position, spliced compiles, and a sweep of every short pattern
// over a tiny alphabet. Where the engines differ by design (invalid UTF-8,
// NUL bytes, the twin's stricter patterns and limits) the case says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ctwin_support.h"
#include "regex_cases.h"
#include "regex/regex.h"

namespace {

using namespace vorn::ctwin;
using vorn::regex::Regexp;

// ---- Programs ----------------------------------------------------------------

void expectSameProgram(const Regexp& re, const Twin& twin, const std::string& pattern) {
  EXPECT_EQ(hostEncoding(re.Prog()), twinEncoding(twin.c.prog))
      << "programs differ for " << pattern << "\nhost:\n" << re.Prog().Dump();
}

// ---- Where the engines differ by design ---------------------------------------

// Patterns the host engine accepts and the twin refuses, with the reason.
bool twinRefusesByDesign(const std::string& pattern, const std::string& msg, std::int64_t numCap) {
  if (msg == "regex splicing requires host-provided parts") return pattern.find("<{") != std::string::npos;
  if (msg == "invalid group syntax") return pattern.find("(?)") != std::string::npos;
  if (msg == "too many capture groups (at most 63)") return numCap > 63;
  if (msg == "lookbehind requires bounded width") return pattern.find("RGI") != std::string::npos ||
                                                           pattern.find("rgi") != std::string::npos;
  return false;
}

// Runs one pattern through both compilers; when both succeed, compares the
// programs and hands both back. Errors must agree unless a difference is
// listed.
struct Pair {
  std::optional<Regexp> host;
  std::unique_ptr<Twin> twin;
  bool comparable() const { return host && twin->ok(); }
};

Pair compileBoth(const std::string& pattern) {
  Pair p;
  auto re = vorn::regex::CompileString(pattern);
  p.twin = std::make_unique<Twin>(pattern);
  if (re) p.host.emplace(std::move(*re));
  if (twinReadsDifferently(pattern)) return p;
  if (re && p.twin->ok()) {
    expectSameProgram(*p.host, *p.twin, pattern);
  } else if (re) {
    EXPECT_TRUE(twinRefusesByDesign(pattern, p.twin->c.msg, p.host->Prog().NumCap))
        << "twin refuses " << pattern << ": " << p.twin->error();
  } else if (p.twin->ok()) {
    ADD_FAILURE() << "host refuses " << pattern << " (" << formatError(re.error()) << "), twin accepts";
  } else {
    EXPECT_EQ(formatError(re.error()), p.twin->error()) << pattern;
  }
  return p;
}

// ---- The shared match table ---------------------------------------------------

using vorn::regex_table::MatchCase;

// Runs the case's mode on the twin; "" when the mode is unknown.
std::string runTwin(const MatchCase& c, const ctwin_program* prog) {
  if (c.mode == "find") return formatTwin(ctwin_find(prog, c.subject.c_str(), 0));
  if (c.mode == "all") return twinFindAll(prog, c.subject);
  const auto at = static_cast<std::int32_t>(std::stol(c.mode.substr(5)));
  if (c.mode.starts_with("find@")) return formatTwin(ctwin_find(prog, c.subject.c_str(), at));
  if (c.mode.starts_with("anch@")) return formatTwin(ctwin_find_anchored(prog, c.subject.c_str(), at));
  return "";
}

std::string runHost(const MatchCase& c, const Regexp& re) {
  if (c.mode == "find") return formatHost(re.Find(c.subject, 0));
  if (c.mode == "all") return hostFindAll(re, c.subject);
  const std::int64_t at = std::stol(c.mode.substr(5));
  if (c.mode.starts_with("find@")) return formatHost(re.Find(c.subject, at));
  return formatHost(re.FindAnchored(c.subject, at));
}

TEST(CTwinDiff, MatchTable) {
  int compared = 0;
  for (const MatchCase& c : vorn::regex_table::loadMatchCases()) {
    SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.mode + " " + c.pattern);
    if (c.tag == "invalid-utf8" || twinReadsDifferently(c.subject)) continue;
    Pair p = compileBoth(c.pattern);
    ASSERT_TRUE(p.host) << "the table's pattern must compile";
    if (!p.comparable()) continue;
    EXPECT_EQ(runHost(c, *p.host), c.expected);
    EXPECT_EQ(runTwin(c, p.twin->c.prog), c.expected);
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

// ---- Errors -------------------------------------------------------------------------

// Patterns both engines refuse, with the twin's own position and message
// where they differ by design.
struct ErrorCase {
  const char* pattern;
  const char* twin = nullptr;  // "pos: message" when the twin differs
};

const ErrorCase kErrors[] = {
    {"a)"}, {"(a"}, {"*a"}, {"^*"}, {"\\b+"}, {"{2}"}, {"(?i)*"}, {"a**"}, {"a*?+"}, {"a+{2}"},
    {"a{2,1}"}, {"a{3000000000,2}"}, {"(?"}, {"(?Q)"}, {"(?Px)"}, {"(?-)"}, {"(?i--m)"}, {"(?U)"},
    {"(?iq)"}, {"(?i"}, {"(?<n"}, {"(?<n)"}, {"(?<a-b>x)"}, {"(?<>x)"}, {"(?<1a>x)"},
    {"(?<n>a)(?<n>b)"}, {"(?P<n>a)(?P<n>b)"}, {"(?<=a+)"}, {"(?<!\\X)"}, {"(a)(?<=\\1)"}, {"\\"},
    {"ab\\"}, {"(a)\\2"}, {"\\1(a)"}, {"\\kx"}, {"\\k<x"}, {"\\k<>"}, {"\\k<x>"}, {"(?<y>a)\\k<x>"},
    {"\\k<a.b>"}, {"\\q"}, {"x\\E"}, {"\\xZZ"}, {"\\x4"}, {"\\x{110000}"}, {"\\x{}"}, {"\\x{12"},
    {"\\x{1g}"}, {"\\x{FFFFFFFFFFFFFFFFFFFF}"}, {"[a"}, {"[]"}, {"x[^]"}, {"[z-a]"},
    {"[a-\\d]", "3: invalid character class range"}, {"x[b-\\W]", "4: invalid character class range"},
    {"[a-\\p{L}]"}, {"[\\A]"}, {"[\\k]"}, {"[a-\\q]"}, {"[[:alpha]"}, {"[[:alpha:"}, {"x[[:a]:]]"},
    {"[[:foo:]]", "3: unknown POSIX class"}, {"[[:Alpha:]]", "3: unknown POSIX class"},
    {"[[:^foo:]]", "4: unknown POSIX class"}, {"\\pL"}, {"\\p{L"}, {"\\p{L\n}"}, {"\\p{}"},
    {"\\p{foo bar}"}, {"\\p{scx=Greek}"}, {"\\p{gc=Lu}"}, {"\\p{Script=Lu}"}, {"\\p{Any}"},
    {"\\p{IsGreek}"}, {"\\p{é}"}, {"\\p{a\"b}", "0: unknown Unicode property \"a\"b\""},
    {"x\\P{RGI_Emoji}"}, {"[\\P{rgi emoji}]"}, {"(?x)(?< n>a)"}, {"((((a)))"}, {"(?:a|b"},
    {"a{1048576}"}, {"(?:(?:a{1000}){1000}){1000}"}, {"\\p{L}{2000}"}, {"x{0,2000000}"},
    {"(?=a{600000})a{600000}"},
};

TEST(CTwinDiff, Errors) {
  for (const ErrorCase& e : kErrors) {
    const std::string pattern = e.pattern;
    SCOPED_TRACE(pattern);
    auto re = vorn::regex::CompileString(pattern);
    Twin twin(pattern);
    ASSERT_FALSE(re.has_value());
    ASSERT_FALSE(twin.ok());
    const std::string host = formatError(re.error());
    if (e.twin) {
      EXPECT_NE(host, e.twin) << "listed as a difference, but the engines agree";
      EXPECT_EQ(twin.error(), e.twin);
    } else {
      EXPECT_EQ(twin.error(), host);
    }
  }
}

// Patterns the twin alone refuses.
TEST(CTwinDiff, TwinOnlyRefusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"a<{b", "1: regex splicing requires host-provided parts"},
      {"(?)", "0: invalid group syntax"},
      {"(?<=\\p{RGI_Emoji})x", "0: lookbehind requires bounded width"},
  };
  for (const auto& [pattern, want] : cases) {
    EXPECT_TRUE(vorn::regex::CompileString(pattern).has_value()) << pattern;
    EXPECT_EQ(Twin(pattern).error(), want) << pattern;
  }
  std::string groups;
  for (int i = 0; i < 64; ++i) groups += "(a)";
  EXPECT_TRUE(vorn::regex::CompileString(groups).has_value());
  EXPECT_EQ(Twin(groups).error(), "189: too many capture groups (at most 63)");
  groups.resize(3 * 63);
  compileBoth(groups);
}

// ---- Spliced compiles ------------------------------------------------------------

// Parts as the twin takes them: text, or (spliced) the pattern of a regex.
struct SplicePart {
  std::string text;
  bool spliced = false;
};

TEST(CTwinDiff, Spliced) {
  const std::vector<std::vector<SplicePart>> cases = {
      {{"(x)"}, {"(y)", true}, {"\\1"}},
      {{"a"}, {"(b)", true}, {"\\1"}},
      {{"a"}, {"(b)\\1", true}},
      {{""}, {"ab|c", true}, {"+"}},
      {{"(?i)"}, {"a", true}, {"b"}},
      {{""}, {"(?i)a", true}, {"b"}},
      {{""}, {"(?<n>a)", true}, {"(?<n>b)"}},
      {{"("}, {"a", true}, {")+"}},
      {{""}, {"x", true}, {"\xEE\x80\x80"}},
      {{""}, {"(?:(a)|b)(?=(c))", true}, {"c(d)"}},
      {{"^"}, {"\\d+", true}, {"-"}, {"[a-z]*", true}, {"$"}},
  };
  const std::vector<std::string> subjects = {"", "xyx", "ab", "ababd", "Ab", "AB", "ab", "aa", "xx", "bcd",
                                             "12-ab", "abb"};
  for (const auto& parts : cases) {
    std::vector<vorn::regex::Part> hostParts;
    std::vector<const char*> texts, patterns;
    std::string shown;
    for (const auto& part : parts) {
      vorn::regex::Part hp;
      if (part.spliced) {
        auto re = vorn::regex::CompileString(part.text);
        ASSERT_TRUE(re.has_value()) << part.text;
        hp.Regex = std::make_shared<const Regexp>(std::move(*re));
      } else {
        hp.Text = part.text;
      }
      hostParts.push_back(std::move(hp));
      texts.push_back(part.spliced ? nullptr : part.text.c_str());
      patterns.push_back(part.spliced ? part.text.c_str() : nullptr);
      shown += part.spliced ? "<" + part.text + ">" : part.text;
    }
    SCOPED_TRACE(shown);
    auto re = vorn::regex::CompileSpliced(hostParts);
    Twin twin(ctwin_compile_spliced(texts.data(), patterns.data(), static_cast<std::int32_t>(parts.size())));
    ASSERT_EQ(re.has_value(), twin.ok()) << twin.error();
    if (!re) {
      EXPECT_EQ(formatError(re.error()), twin.error());
      continue;
    }
    expectSameProgram(*re, twin, shown);
    for (const auto& s : subjects) {
      EXPECT_EQ(formatTwin(ctwin_find(twin.c.prog, s.c_str(), 0)), formatHost(re->Find(s, 0))) << s;
    }
  }
}

// Every match of pattern in each subject, found by the twin as it plans the
// search, equals what the twin finds for plain, the same pattern with an
// empty lookahead that leaves it nothing to plan from, invalid bytes
// included (the twin reads them in its own way); on valid text both equal
// the host's.
void expectSameAsPlainMachine(const std::string& pattern, const std::string& plain,
                              const std::vector<std::string>& subjects) {
  Pair p = compileBoth(pattern);
  const Twin machine(plain);
  ASSERT_TRUE(p.comparable() && machine.c.ok) << pattern;
  for (const auto& s : subjects) {
    const std::string twin = twinFindAll(p.twin->c.prog, s);
    EXPECT_EQ(twin, twinFindAll(machine.c.prog, s)) << pattern << " on \"" << s << "\"";
    if (!twinReadsDifferently(s)) {
      EXPECT_EQ(twin, hostFindAll(*p.host, s)) << pattern << " on \"" << s << "\"";
    }
  }
}

// ---- Programs searched by a run scan ------------------------------------------------

// A program that is one greedy loop (or one read) and MATCH is searched
// without the machine. The same with an empty lookahead after it goes through the
// machine: the two must agree on every subject, invalid bytes included (the
// twin reads them in its own way), and both with the host on valid text.
TEST(CTwinDiff, LoopOnlyProgramsAgreeWithTheMachine) {
  const std::vector<std::string> loops = {"\\w+", "(?a)\\w+", "\\p{L}+", "[^a]+", "é+", ".*", "\\W*", "(?i)k+",
                                          "\\X",   ".",         "[é\\x80]"};
  const std::vector<std::string> subjects = {"",
                                             "ab c_9 ",
                                             "été naïve",
                                             "\xff\xfe a\xc3",
                                             "\xe6\x9d\xb1\xe4\xba\xac x",
                                             "a\nb\n",
                                             "e\xcc\x81\xcc\x81" "a",
                                             "\xe2\x84\xaa" "k\xc3\xa9\xc3\xa9\xc3",
                                             "\xc3" "a\xe6\x9d" "b\x80\xbf",
                                             "\xf0\x9f\x91\x8d\xf0\x9f"};
  for (const auto& loop : loops) expectSameAsPlainMachine(loop, loop + "(?=)", subjects);
}

// ---- Starts passed over without an attempt -----------------------------------------

// A search steps over the starts where no path's first reads can pass, eight
// bytes at a time where few ASCII bytes lead, and tells lead bytes above
// ASCII apart by the code points they can decode to. An empty lookahead in
// front leaves the twin nothing to plan from, so it attempts at every start:
// the two must agree on every subject, overlong and broken sequences
// included, and both with the host on valid text.
TEST(CTwinDiff, SkippedStartsAgreeWithAnAttemptAtEveryStart) {
  const std::vector<std::string> patterns = {
      "needle",      "Sawyer|Finn|village|cave", "(?i)sawyer", "(?i)k",       "é",  "[é東]x?",
      "東京",        "[^a-z ]+",                 "\\p{L}b",     "(a|bc)d",     "s",  "ab|cd|ef|gh|ij",
      "(?i)straße",  "\\x{17F}",                  "[\\x{80}-\\x{10FFFF}]", "x\\d{2}"};
  const std::vector<std::string> subjects = {
      "",
      "needle",
      "a long line of words, then needle and the Sawyer cave with Finn",
      "....... ...... needle",
      "12345678needle12345678",
      "\xc5\xbf\xc5\xbf" "awyer SAWYER sawyeR \xe2\x84\xaa k",
      "\xc1\xb3" "awyer \xe0\x81\xb3" "awyer \xf0\x80\x81\xb3" "awyer",
      "\xc3\xa9x \xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1x stra\xc3\x9f" "e STRASSE",
      "\xff\xfe\x80 ab\xc3 cd\xe6\x9d ef\xf0\x9f\x91 gh",
      "x12 x1 \xc3x99 ________x42",
      "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd e\xcc\x81 \xf0\x9f\x91\x8d" "ad bcd ad"};
  for (const auto& pattern : patterns) expectSameAsPlainMachine(pattern, "(?=)" + pattern, subjects);
}

// ---- A sweep of short patterns ------------------------------------------------------

TEST(CTwinDiff, ShortPatternSweep) {
  const std::vector<std::string> tokens = {"a",  "b",     "|",     "*",    "+",     "?",   "(",
                                           ")",  "(?:",   "[ab]",  ".",    "^",     "$",   "\\b",
                                           "(?=a", "(?<=a", "(?>", "{2}", "\\1",  "(?i)", "A",
                                           "[^a]", "{1,}", "(?<n>", "\\k<n>"};
  const std::vector<std::string> subjects = {"", "a", "ab", "ba", "aab", "abab", "A a", "bAab"};
  std::vector<std::string> patterns, level = {""};
  for (int len = 1; len <= 3; ++len) {
    std::vector<std::string> longer;
    for (const auto& p : level) {
      for (const auto& t : tokens) longer.push_back(p + t);
    }
    patterns.insert(patterns.end(), longer.begin(), longer.end());
    level = std::move(longer);
  }
  int compared = 0;
  for (const auto& pattern : patterns) {
    Pair p = compileBoth(pattern);
    if (!p.comparable()) continue;
    for (const auto& s : subjects) {
      const std::string host = formatHost(p.host->Find(s, 0));
      const std::string twin = formatTwin(ctwin_find(p.twin->c.prog, s.c_str(), 0));
      if (host != twin) {
        ADD_FAILURE() << "find " << pattern << " in \"" << s << "\": host " << host << ", twin " << twin;
      }
      ++compared;
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
