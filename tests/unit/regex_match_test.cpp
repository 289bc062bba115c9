// Regex matcher: the shared case table (tests/data/regex_match_cases.txt)
// through Find, FindAnchored and FindAll, each case also checked against the
// reference matcher; an exhaustive sweep of small patterns over a two-letter
// alphabet against the reference; and limits the subject must not be able
// to push (deep look-around nesting, long subjects, memory).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "regex/regex.h"
#include "regex_cases.h"
#include "regex_reference.h"

namespace vorn::regex {
namespace {

using regex_table::MatchCase;

std::string format(const std::optional<Match>& m) {
  if (!m) return "nomatch";
  std::string s;
  for (const Span& sp : m->Spans) {
    if (!s.empty()) s += ' ';
    s += sp.start < 0 ? "-" : std::to_string(sp.start) + "," + std::to_string(sp.end);
  }
  return s;
}

std::string format(const std::vector<Match>& ms) {
  if (ms.empty()) return "nomatch";
  std::string s;
  for (const Match& m : ms) {
    if (!s.empty()) s += " | ";
    s += format(std::optional<Match>(m));
  }
  return s;
}

// Runs one mode ("find", "find@N", "anch@N", "all") with the engine and the
// reference; both results formatted as in the table.
std::pair<std::string, std::string> run(const Regexp& re, const std::string& mode,
                                        std::string_view subject) {
  const Program& p = re.Prog();
  if (mode == "all") return {format(re.FindAll(subject)), format(reference::FindAll(p, subject))};
  const auto at = mode.find('@');
  const std::int64_t pos = at == std::string::npos ? 0 : std::stoll(mode.substr(at + 1));
  if (mode.starts_with("anch")) {
    return {format(re.FindAnchored(subject, pos)), format(reference::FindAnchored(p, subject, pos))};
  }
  return {format(re.Find(subject, pos)), format(reference::Find(p, subject, pos))};
}

TEST(RegexMatchTest, CaseTable) {
  const auto cases = regex_table::loadMatchCases();
  EXPECT_GT(cases.size(), 200u);
  for (const MatchCase& c : cases) {
    auto re = CompileString(c.pattern);
    ASSERT_TRUE(re) << "line " << c.line << ": " << re.error().Msg;
    const auto [got, ref] = run(*re, c.mode, c.subject);
    EXPECT_EQ(got, c.expected) << "line " << c.line << ": " << c.mode << " /" << c.pattern << "/";
    EXPECT_EQ(ref, c.expected) << "reference, line " << c.line;
  }
}

// All patterns built from a few atoms and operators up to two levels deep.
std::vector<std::string> smallPatterns() {
  const std::vector<std::string> atoms = {"a", "b", "", "."};
  const std::vector<std::string> wraps = {"(%)",     "(?:%)*",  "(?:%)+",   "(?:%)?",
                                          "(?:%)*?", "(?:%)++", "(?:%){1,2}", "(?>%)",
                                          "(?=%)",   "(?!%)",   "(?<=%)",   "(?:%)??"};
  auto wrap = [](const std::string& w, const std::string& p) {
    std::string s = w;
    s.replace(s.find('%'), 1, p);
    return s;
  };
  std::vector<std::string> level1;
  for (const auto& w : wraps) {
    for (const auto& a : atoms) level1.push_back(wrap(w, a));
  }
  for (const auto& x : atoms) {
    for (const auto& y : atoms) level1.push_back(x + y), level1.push_back(x + "|" + y);
  }
  std::vector<std::string> out = level1;
  for (const auto& w : wraps) {
    for (const auto& p : level1) out.push_back(wrap(w, p));
  }
  for (const auto& a : atoms) {
    for (const auto& p : level1) {
      out.push_back(a + p), out.push_back(p + a), out.push_back(p + "|" + a);
    }
  }
  for (const auto& p : level1) {
    out.push_back("(" + p + ")\\1");
    out.push_back("^" + p + "$");
    out.push_back("\\b" + p + "\\B");
  }
  return out;
}

TEST(RegexMatchTest, ExhaustiveAgainstReference) {
  std::vector<std::string> subjects{""};
  for (std::size_t i = 0; i < subjects.size() && subjects[i].size() < 4; ++i) {
    subjects.push_back(subjects[i] + "a");
    subjects.push_back(subjects[i] + "b");
  }
  int compiled = 0;
  for (const auto& pattern : smallPatterns()) {
    auto re = CompileString(pattern);
    if (!re) continue;  // e.g. an unbounded lookbehind
    ++compiled;
    for (const auto& s : subjects) {
      for (const std::string mode : {"find", "all", "anch@1"}) {
        const auto [got, ref] = run(*re, mode, s);
        ASSERT_EQ(got, ref) << mode << " /" << pattern << "/ on \"" << s << "\"";
      }
    }
  }
  EXPECT_GT(compiled, 1000);
}

// A program that is one greedy loop (or one read) and MATCH is searched by
// a run scan without the machine: it must agree with the reference on
// multi-byte text, invalid bytes (read as U+FFFD, which some of the classes
// accept), runs at the end and empty runs.
TEST(RegexMatchTest, LoopOnlyProgramsAgreeWithReference) {
  const std::vector<std::string> patterns = {"\\w+", "(?a)\\w+", "\\p{L}+", "[^a]+", "[a\\x{FFFD}]+",
                                             "é+",   ".*",        "\\W*",    "\\S+", "(?i)k+",
                                             "\\X",   ".",         "[é\\x{FFFD}]", "b+"};
  const std::vector<std::string> subjects = {"",
                                             "ab c_9 ",
                                             "été naïve",
                                             "\xff\xfe a\xc3",
                                             "\xe6\x9d\xb1\xe4\xba\xac x",
                                             "a\nb\n",
                                             "e\xcc\x81\xcc\x81" "a",
                                             "\xe2\x84\xaa" "k\xc3\xa9\xc3\xa9\xc3",
                                             "\xf0\x9f\x91\x8d\xf0\x9f"};
  for (const auto& pattern : patterns) {
    auto re = CompileString(pattern);
    ASSERT_TRUE(re) << pattern;
    for (const auto& s : subjects) {
      for (const std::string mode : {"find", "find@1", "find@3", "all"}) {
        const auto [got, ref] = run(*re, mode, s);
        EXPECT_EQ(got, ref) << mode << " /" << pattern << "/ on \"" << s << "\"";
      }
    }
  }
}

TEST(RegexMatchTest, DeepLookaroundNestingRuns) {
  std::string pattern;
  for (int i = 0; i < 300; ++i) pattern += "(?=(?!b)(?<=[xa]?)";
  pattern += 'a';
  pattern.append(300, ')');
  auto re = CompileString(pattern);
  ASSERT_TRUE(re) << re.error().Msg;
  auto m = re->Find("xa", 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Spans[0], (Span{1, 1}));
}

TEST(RegexMatchTest, LongSubjectsNeedNoDeepStack) {
  // Paths of millions of steps run on the explicit job stack.
  const std::string s(2'000'000, 'a');
  auto re = CompileString("(a|b)*c|(?:a*?)*$");
  ASSERT_TRUE(re);
  auto m = re->Find(s, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Spans[0], (Span{0, 2'000'000}));
  re = CompileString("(?>a+)b|\\X+$");
  ASSERT_TRUE(re);
  m = re->Find(s, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Spans[0], (Span{0, 2'000'000}));
}

#if defined(__SANITIZE_ADDRESS__)
#define VORN_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_NO_ADDRESS_LIMIT 1
#endif
#endif

// 0 when Find, with the address space capped at 768 MiB, matches [0, end).
int findUnderCap(const Regexp& re, const std::string& subject, std::int64_t end) {
  const rlimit cap{768u << 20, 768u << 20};
  setrlimit(RLIMIT_AS, &cap);
  const auto m = re.Find(subject, 0);
  return m && m->Spans[0] == Span{0, end} ? 0 : 1;
}

// A long program after a loop that runs to the end of a long subject: the
// visited set must cost what the attempt visits, not subject length times
// program size (which here would be gigabytes). Each case runs in a child
// process whose address space is capped; running out of it kills the child.
TEST(RegexMatchTest, VisitedSetStaysSmallOnLongSubjects) {
#ifdef VORN_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "the address sanitizer reserves more address space than the cap";
#else
  std::string literal;
  for (int i = 0; i < 10'000; ++i) literal += static_cast<char>('a' + i % 10);
  struct Case {
    const char* loop;  // before the literal
    std::size_t fill;  // bytes after the literal in the subject
  };
  // The second loop can repeat without reading, so every step of it makes
  // visited marks.
  for (const Case c : {Case{"^.*", 4u << 20}, Case{"^(?:.?)*", 1u << 20}}) {
    const std::string subject = literal + std::string(c.fill, 'x');
    auto re = CompileString(c.loop + literal);
    ASSERT_TRUE(re) << re.error().Msg;
    EXPECT_EXIT(std::exit(findUnderCap(*re, subject, 10'000)), ::testing::ExitedWithCode(0), "")
        << c.loop << " over " << subject.size() << " bytes";
  }
#endif
}

// The fuzz targets' step budget stops a search whose backtracking is
// exponential; without a budget the same engine answers as usual.
TEST(RegexMatchTest, StepBudgetStopsSearches) {
  // A back-reference keeps the search from sharing work between paths.
  auto slow = CompileString("(a|aa)*(b|c)\\1");
  auto fast = CompileString("a+");
  ASSERT_TRUE(slow && fast);
  const std::string subject(40, 'a');
  FUZZING_ONLY_setStepBudget(10'000);
  EXPECT_FALSE(slow->Find(subject, 0));
  EXPECT_TRUE(FUZZING_ONLY_stepBudgetExhausted());
  EXPECT_FALSE(fast->Find(subject, 0)) << "every attempt after the budget fails";
  FUZZING_ONLY_setStepBudget(10'000);
  EXPECT_TRUE(fast->Find(subject, 0));
  EXPECT_FALSE(FUZZING_ONLY_stepBudgetExhausted());
  FUZZING_ONLY_setStepBudget(0);
  EXPECT_FALSE(FUZZING_ONLY_stepBudgetExhausted());
  EXPECT_EQ(fast->FindAll(subject).size(), 1u);
}

TEST(RegexMatchTest, EmptyProgramNeverMatches) {
  Regexp re(std::make_shared<const Program>(), nullptr, 0);
  EXPECT_FALSE(re.Find("abc", 0));
  EXPECT_FALSE(re.FindAnchored("", 0));
  EXPECT_TRUE(re.FindAll("abc").empty());
}

TEST(RegexMatchTest, DefectiveProgramsFailThePath) {
  // Hand-built programs with a bad class index, a bad jump, a bad look-around
  // index, a slot outside the captures and an op code past MATCH.
  auto prog = std::make_shared<Program>();
  prog->Names = std::make_shared<const std::vector<std::string>>(1);
  auto add = [&](OpCode op, std::int32_t a = 0, std::int32_t b = 0) {
    Inst in;
    in.Op = op;
    in.Class = a, in.Out = a, in.Slot = a, in.Out1 = b;
    prog->Insts.push_back(in);
  };
  add(OpCode::SPLIT, 1, 2);
  add(OpCode::CLASS, 7);      // 1: no such class
  add(OpCode::SPLIT, 3, 4);
  add(OpCode::JMP, 99);       // 3: outside the program
  add(OpCode::SPLIT, 5, 6);
  add(OpCode::LOOK_START, 3); // 5: no such look-around
  add(OpCode::SPLIT, 7, 8);
  add(static_cast<OpCode>(42));
  add(OpCode::SAVE, 40);      // 8: ignored
  add(OpCode::BACKREF, 40);   // 9: fails
  Regexp re(prog, nullptr, 0);
  EXPECT_FALSE(re.Find("abc", 0));
  prog->Insts.back().Op = OpCode::MATCH;
  Regexp ok(prog, nullptr, 0);
  auto m = ok.Find("abc", 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Spans, (std::vector<Span>{{0, 0}}));
}

// A match keeps one span inline and more on the heap: every way between the
// two, and copies and moves of each, must keep the spans.
TEST(RegexMatchTest, SpanListKeepsSpansAcrossItsStorageKinds) {
  const std::vector<Span> all{{0, 9}, {1, 2}, {-1, -1}, {3, 4}, {5, 9}};
  for (std::size_t n = 0; n <= all.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<Span> want(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    SpanList pushed;
    for (const Span& s : want) pushed.push_back(s);
    EXPECT_EQ(pushed, want);
    SpanList copy(pushed);
    EXPECT_EQ(copy, want);
    SpanList moved(std::move(copy));
    EXPECT_EQ(moved, want);
    EXPECT_TRUE(copy.empty());
    SpanList assigned{{7, 7}, {8, 8}, {9, 9}};
    assigned = moved;
    EXPECT_EQ(assigned, want);
    assigned = SpanList{{7, 7}};
    EXPECT_EQ(assigned, (std::vector<Span>{{7, 7}}));
    SpanList grown;
    grown.resize(n);
    EXPECT_EQ(grown, std::vector<Span>(n, Span{-1, -1}));
    pushed.resize(1);
    if (n > 0) {
      EXPECT_EQ(pushed, (std::vector<Span>{{0, 9}}));
    }
    pushed.resize(3, Span{2, 2});
    EXPECT_EQ(pushed[2], (Span{2, 2}));
  }
}

// Many matches, with and without groups, come back in order whatever the
// match list reserves on the way.
TEST(RegexMatchTest, FindAllKeepsEveryMatch) {
  std::string subject;
  for (int i = 0; i < 500; ++i) subject += i < 100 ? "ab " : "ab                  ";
  for (const char* pattern : {"ab", "(a)(b)", "x*"}) {
    SCOPED_TRACE(pattern);
    auto re = CompileString(pattern);
    ASSERT_TRUE(re);
    const std::vector<Match> all = re->FindAll(subject);
    std::int64_t at = 0;
    std::size_t n = 0;
    while (auto m = re->Find(subject, at)) {
      ASSERT_LT(n, all.size());
      EXPECT_EQ(all[n].Spans, m->Spans);
      ++n;
      at = m->Spans[0].end > m->Spans[0].start ? m->Spans[0].end : m->Spans[0].end + 1;
      if (at > static_cast<std::int64_t>(subject.size())) break;
    }
    EXPECT_EQ(n, all.size());
  }
}

// A stream gives FindAll's matches one by one (empty matches touching the
// previous one dropped alike), two streams over one regex keep their own
// places, and a used-up stream stays used up.
TEST(RegexMatchTest, MatchStreamGivesFindAllsMatchesOneAtATime) {
  for (const auto& [pattern, subject] : std::vector<std::pair<const char*, const char*>>{
           {"x*", "axxb"}, {"(a)|(b)", "abcab"}, {"", "h\xC3\xA9"}, {"\\b", "ab cd"}, {"z", "abc"}}) {
    SCOPED_TRACE(pattern);
    auto re = CompileString(pattern);
    ASSERT_TRUE(re);
    const std::vector<Match> all = re->FindAll(subject);
    MatchStream one(*re, subject), two(*re, subject);
    for (const Match& want : all) {
      const std::optional<Match> a = one.Next();
      ASSERT_TRUE(a);
      EXPECT_EQ(a->Spans, want.Spans);
      const std::optional<Match> b = two.Next();
      ASSERT_TRUE(b);
      EXPECT_EQ(b->Spans, want.Spans);
    }
    EXPECT_FALSE(one.Next());
    EXPECT_FALSE(one.Next());
    EXPECT_FALSE(two.Next());
  }
}

}  // namespace
}  // namespace vorn::regex
