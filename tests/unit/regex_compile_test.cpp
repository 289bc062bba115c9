// Regex compiler: instruction layouts of every construct, class contents,
// the program-size bound, spliced compiles, Escape and GroupNames.
#include <gtest/gtest.h>

#include <string>

#include "regex/regex.h"

namespace vorn::regex {
namespace {

// Compiles the pattern and returns its program as Dump text, or the compiler's message after
// "error: ", so a pattern that fails to compile shows up as an ordinary text mismatch in the
// tables below. Those tables compare the whole string, so a change to Dump's wording or numbering
// breaks their rows even when the program is the same.
std::string programOf(std::string_view pattern) {
  auto re = CompileString(pattern);
  if (!re) return "error: " + re.error().Msg;
  return re->Prog().Dump();
}

// One table row; program is the complete expected dump, with a newline after every line.
struct LayoutCase {
  std::string pattern;
  std::string program;
};

// SPLIT lists its preferred target first: a* gives SPLIT 1 3 (body, then exit) and the lazy a*?
// gives SPLIT 3 1. Slots 2 and 3 hold the start and end of group 1, so \1 shows as BACKREF 2.
// Counted repeats are unrolled: x{2,4} is two plain copies and then two optional ones. A
// look-around's body is dumped after the main program as its own sub-program numbered from 0, and
// its "after" is the index following LOOK_END.
TEST(RegexCompileTest, Layouts) {
  const LayoutCase cases[] = {
      {"", "0 MATCH\n"},
      {"a|b|c",
       "0 SPLIT 2 1\n1 SPLIT 4 6\n2 CHAR a\n3 JMP 7\n4 CHAR b\n5 JMP 7\n6 CHAR c\n7 MATCH\n"},
      {"a|b", "0 SPLIT 1 3\n1 CHAR a\n2 JMP 4\n3 CHAR b\n4 MATCH\n"},
      {"x{2,4}", "0 CHAR x\n1 CHAR x\n2 SPLIT 3 4\n3 CHAR x\n4 SPLIT 5 6\n5 CHAR x\n6 MATCH\n"},
      {"x{3,}", "0 CHAR x\n1 CHAR x\n2 CHAR x\n3 SPLIT 4 6\n4 CHAR x\n5 JMP 3\n6 MATCH\n"},
      {"x{0}", "0 MATCH\n"},
      {"x{0,0}", "0 MATCH\n"},
      {"x{1,1}", "0 CHAR x\n1 MATCH\n"},
      {"x{0,2}?", "0 SPLIT 2 1\n1 CHAR x\n2 SPLIT 4 3\n3 CHAR x\n4 MATCH\n"},
      {"a*", "0 SPLIT 1 3\n1 CHAR a\n2 JMP 0\n3 MATCH\n"},
      {"a*?", "0 SPLIT 3 1\n1 CHAR a\n2 JMP 0\n3 MATCH\n"},
      {"a+", "0 CHAR a\n1 SPLIT 0 2\n2 MATCH\n"},
      {"a+?", "0 CHAR a\n1 SPLIT 2 0\n2 MATCH\n"},
      {"a?", "0 SPLIT 1 2\n1 CHAR a\n2 MATCH\n"},
      {"a??", "0 SPLIT 2 1\n1 CHAR a\n2 MATCH\n"},
      {"(a)", "0 SAVE 2\n1 CHAR a\n2 SAVE 3\n3 MATCH\n"},
      {"(?:a)(b)", "0 CHAR a\n1 SAVE 2\n2 CHAR b\n3 SAVE 3\n4 MATCH\n"},
      {"(?>a)", "0 CUT_MARK\n1 CHAR a\n2 CUT\n3 MATCH\n"},
      {"a*+", "0 CUT_MARK\n1 SPLIT 2 4\n2 CHAR a\n3 JMP 1\n4 CUT\n5 MATCH\n"},
      {"(a){2}", "0 SAVE 2\n1 CHAR a\n2 SAVE 3\n3 SAVE 2\n4 CHAR a\n5 SAVE 3\n6 MATCH\n"},
      {"(?<x>a)(?i)\\1\\k<x>|(b)",
       "0 SPLIT 1 7\n1 SAVE 2\n2 CHAR a\n3 SAVE 3\n4 BACKREF 2 fold\n5 BACKREF 2 fold\n6 JMP 10\n"
       "7 SAVE 4\n8 CLASS 0\n9 SAVE 5\n10 MATCH\nclass 0: 42 62\n"},
      {"\\A\\z\\Z^$(?m)^$", "0 ASSERT_BOT\n1 ASSERT_EOT\n2 ASSERT_EOT_ABS\n3 ASSERT_BOT\n4 ASSERT_EOT\n"
                            "5 ASSERT_BOL\n6 ASSERT_EOL\n7 MATCH\n"},
      {"\\b\\B(?a)\\b\\B", "0 WORD_B\n1 NWORD_B\n2 WORD_B ascii\n3 NWORD_B ascii\n4 MATCH\n"},
      {"\\X\\p{RGI_Emoji}.(?s:.)", "0 GRAPHEME_X\n1 RGI_EMOJI\n2 ANY\n3 ANYNL\n4 MATCH\n"},
      {"(?=a)b",
       "0 LOOK_START 0\n1 LOOK_END\n2 CHAR b\n3 MATCH\nlook 0 kind 0 width 0,0 after 2\n  0 CHAR a\n"
       "  1 MATCH\n"},
      {"(?<=ab|c)",
       "0 LOOK_START 0\n1 LOOK_END\n2 MATCH\nlook 0 kind 2 width 1,2 after 2\n  0 SPLIT 1 4\n"
       "  1 CHAR a\n  2 CHAR b\n  3 JMP 5\n  4 CHAR c\n  5 MATCH\n"},
      {"x(?!y)(?<!z)",
       "0 CHAR x\n1 LOOK_START 0\n2 LOOK_END\n3 LOOK_START 1\n4 LOOK_END\n5 MATCH\n"
       "look 0 kind 1 width 0,0 after 3\n  0 CHAR y\n  1 MATCH\n"
       "look 1 kind 3 width 1,1 after 5\n  0 CHAR z\n  1 MATCH\n"},
      // Each copy of a counted body gets its own look-around and class.
      {"(?:(?=a)[b]){2}",
       "0 LOOK_START 0\n1 LOOK_END\n2 CLASS 0\n3 LOOK_START 1\n4 LOOK_END\n5 CLASS 1\n6 MATCH\n"
       "class 0: 62\nclass 1: 62\nlook 0 kind 0 width 0,0 after 2\n  0 CHAR a\n  1 MATCH\n"
       "look 1 kind 0 width 0,0 after 5\n  0 CHAR a\n  1 MATCH\n"},
      // A look-around inside a look-around lives in the enclosing sub-program.
      {"(?=a(?!b))",
       "0 LOOK_START 0\n1 LOOK_END\n2 MATCH\nlook 0 kind 0 width 0,0 after 2\n  0 CHAR a\n"
       "  1 LOOK_START 0\n  2 LOOK_END\n  3 MATCH\n  look 0 kind 1 width 0,0 after 3\n"
       "    0 CHAR b\n    1 MATCH\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(programOf(c.pattern), c.program) << "pattern " << c.pattern;
}

// Class contents are hexadecimal code points. A negated class keeps its positive ranges plus a
// flag, but a negated item inside brackets is complemented: \P{Zl} is "negated: 2028", while
// [\P{Zl}] is 0-2027 2029-10ffff. Under (?i), k also takes in U+212A, the Kelvin sign, and s takes
// in U+017F, the long s.
TEST(RegexCompileTest, ClassContents) {
  const LayoutCase cases[] = {
      {"(?i)k", "0 CLASS 0\n1 MATCH\nclass 0: 4b 6b 212a\n"},
      {"(?i)[^k]", "0 CLASS 0\n1 MATCH\nclass 0 negated: 4b 6b 212a\n"},
      {"(?i)s", "0 CLASS 0\n1 MATCH\nclass 0: 53 73 17f\n"},
      {"(?i)1", "0 CLASS 0\n1 MATCH\nclass 0: 31\n"},
      {"(?a)\\w", "0 CLASS 0\n1 MATCH\nclass 0: 30-39 41-5a 5f 61-7a\n"},
      {"(?a)\\S", "0 CLASS 0\n1 MATCH\nclass 0 negated: 9 a b c d 20\n"},
      {"(?a)\\D", "0 CLASS 0\n1 MATCH\nclass 0 negated: 30-39\n"},
      {"[[:space:]]", "0 CLASS 0\n1 MATCH\nclass 0: 9-a c-d 20\n"},
      {"[[:word:][:punct:]]", "0 CLASS 0\n1 MATCH\nclass 0: 21-7e\n"},
      {"[a-cb-fx]", "0 CLASS 0\n1 MATCH\nclass 0: 61-66 78\n"},
      {"[[:^ascii:]]", "0 CLASS 0\n1 MATCH\nclass 0: 80-10ffff\n"},
      {"[\\p{RGI_Emoji}]", "0 CLASS 0\n1 MATCH\nclass 0:\n"},
      {"[^\\p{RGI_Emoji}]", "0 CLASS 0\n1 MATCH\nclass 0 negated:\n"},
      {"(?i)[a-b\\x{212a}]", "0 CLASS 0\n1 MATCH\nclass 0: 41-42 4b 61-62 6b 212a\n"},
      {"\\P{Zl}", "0 CLASS 0\n1 MATCH\nclass 0 negated: 2028\n"},
      {"[\\P{Zl}]", "0 CLASS 0\n1 MATCH\nclass 0: 0-2027 2029-10ffff\n"},
      {"(?i)\\p{Zl}", "0 CLASS 0\n1 MATCH\nclass 0: 2028\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(programOf(c.pattern), c.program) << "pattern " << c.pattern;
}

TEST(RegexCompileTest, ClassMembership) {
  // [\W\d] holds every non-word code point and every Unicode digit.
  auto re = CompileString("[\\W\\d]");
  ASSERT_TRUE(re);
  // This refers into the program owned by re, so re must outlive it.
  const ClassSet& cls = re->Prog().Classes.at(0);
  // An Arabic-Indic digit is a word character too, so only the \d half can admit it; the hyphen
  // below comes in through \W.
  EXPECT_TRUE(cls.Match(U'٣'));
  EXPECT_TRUE(cls.Match(U'5'));
  EXPECT_TRUE(cls.Match(U'-'));
  EXPECT_TRUE(cls.Match(0x200D));
  EXPECT_FALSE(cls.Match(U'a'));
  EXPECT_FALSE(cls.Match(U'é'));
  // Ranges built from sets are sorted and maximal.
  const auto& rs = cls.Ranges;
  // The strict comparison rejects touching ranges as well as overlapping ones: 61-63 followed by
  // 64-66 fails, because 64 is not greater than 63 + 1.
  for (std::size_t i = 1; i < rs.size(); ++i) EXPECT_GT(rs[i].Lo, rs[i - 1].Hi + 1);
}

// The accepted a{100000} and the refused (?:a{1000}){2000}, which is 2,000,000 copies, bracket the
// bound. Counts such as 99999999999 do not fit in 32 bits, so the size calculation must not wrap
// around to a small number.
TEST(RegexCompileTest, ProgramSizeIsBounded) {
  // Nested counts multiply, and look-around bodies count too. The class repeated only 5000 times
  // is refused although a hundred thousand plain characters pass, so a class weighs more than a
  // single instruction.
  for (std::string pattern : {"a{99999999999}", "(?:a{1000}){2000}", "((a{100}){100}){200}",
                              "x{0,99999999999}", "[\\W\\d]{5000}", "(?=a{2000}){1000}",
                              "(?<=a{2000000})", "\\p{L}{99999999999}", "(?:\\b){99999999999}"}) {
    auto re = CompileString(pattern);
    ASSERT_FALSE(re) << pattern;
    EXPECT_EQ(re.error().Msg, kProgramTooLarge) << pattern;
    // A size error belongs to the pattern as a whole, so its position is 0 wherever the large
    // repeat stands.
    EXPECT_EQ(re.error().Pos, 0) << pattern;
  }
  // Large but within the bound, and empty bodies repeated any number of times.
  for (std::string pattern : {"a{100000}", "(?:){99999999999}", "(?:(?:){99999}){99999}",
                              "(?:a{0}){99999999999}", "(?:(?:){9}){99999999999}"}) {
    // A body that emits nothing stays empty at any count, so these must compile without working
    // through the repeats one by one.
    EXPECT_TRUE(CompileString(pattern)) << pattern;
  }
}

TEST(RegexCompileTest, ErrorsPassThrough) {
  auto re = CompileString("(?<n>a)(?<n>b)");
  ASSERT_FALSE(re);
  EXPECT_EQ(re.error().Msg, "duplicate capture name \"n\"");
  // The first group fills bytes 0 to 6, so 7 is where the second group opens.
  EXPECT_EQ(re.error().Pos, 7);
}

TEST(RegexCompileTest, GroupNamesAreCopies) {
  auto re = CompileString("(x)(?:y)(?<n>z)");
  ASSERT_TRUE(re);
  auto names = re->GroupNames();
  // Entry 0 stands for the whole match and unnamed groups are empty strings; (?:y) gets no entry.
  EXPECT_EQ(names, (std::vector<std::string>{"", "", "n"}));
  names[2] = "changed";
  EXPECT_EQ(re->GroupNames()[2], "n");
  // NumCap leaves out the whole match, so it is one less than the number of names.
  EXPECT_EQ(re->Prog().NumCap, 2);
}

// Escaping also repairs the text: the invalid byte ff becomes the three bytes of U+FFFD.
// Characters such as -, # and < stay bare.
TEST(RegexCompileTest, Escape) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.b", "a\\.b"},
      {"x-y z", "x-y z"},
      {"\xff", "\xef\xbf\xbd"},
      {"$()*+./?[\\]^{|}", "\\$\\(\\)\\*\\+\\.\\/\\?\\[\\\\\\]\\^\\{\\|\\}"},
      {"é#<>\t", "é#<>\t"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Escape(in), out) << in;
  // Escaped text matches itself literally.
  const std::string text = "a+b (c)? [d] {2} $^ | \\ / .*";
  auto re = CompileString(Escape(text));
  ASSERT_TRUE(re);
  auto m = re->Find("xx" + text, 0);
  ASSERT_TRUE(m);
  // The two leading x bytes shift the match, so a span starting at 2 shows that Find searched
  // forward to the text.
  EXPECT_EQ(m->Spans[0], (Span{2, static_cast<std::int64_t>(2 + text.size())}));
}

// Gives the shared pointer that a Part holds. The check is EXPECT_TRUE because gtest's fatal
// assertions can only be used in functions returning void.
std::shared_ptr<const Regexp> compiled(std::string_view pattern) {
  auto re = CompileString(pattern);
  EXPECT_TRUE(re) << pattern;
  return std::make_shared<const Regexp>(*re);
}

// A Part carries one of three things: pattern source in the first field, a compiled regex in the
// second, or literal text in the third with the flag set.
TEST(RegexCompileTest, Spliced) {
  // (x), a regex compiled from (y), then \1: the reference is to (x).
  auto re = CompileSpliced({Part{"(x)", nullptr, "", false}, Part{"", compiled("(y)"), "", false},
                            Part{"\\1", nullptr, "", false}});
  ASSERT_TRUE(re);
  // The group inside the spliced (y) is not counted, which is why \1 and the spans below see only
  // (x).
  EXPECT_EQ(re->Prog().NumCap, 1);
  auto m = re->Find("xyx", 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Spans, (std::vector<Span>{{0, 3}, {0, 1}}));
  EXPECT_FALSE(re->Find("xyy", 0));
  // A regex piece followed by "+" repeats the whole spliced regex.
  re = CompileSpliced({Part{"", compiled("ab"), "", false}, Part{"+", nullptr, "", false}});
  ASSERT_TRUE(re);
  m = re->Find("xababa", 0);
  ASSERT_TRUE(m);
  // From offset 1 the subject holds "abab" and a lone "a", so two repeats end at 5. Had + applied
  // only to the b, the match would end at 3.
  EXPECT_EQ(m->Spans[0], (Span{1, 5}));
  // A literal piece matches its text literally.
  re = CompileSpliced({Part{"^", nullptr, "", false}, Part{"", nullptr, "a.b", true}});
  ASSERT_TRUE(re);
  EXPECT_TRUE(re->Find("a.b", 0));
  EXPECT_FALSE(re->Find("axb", 0));
  // A spliced regex keeps its own flags; a splice of a splice works too.
  auto inner = compiled("(?i)k");
  auto outer = CompileSpliced({Part{"", inner, "", false}, Part{"x", nullptr, "", false}});
  ASSERT_TRUE(outer);
  auto twice = CompileSpliced({Part{"", std::make_shared<const Regexp>(*outer), "", false},
                               Part{"$", nullptr, "", false}});
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->Find("Kx", 0));
  // Case folding stays inside the spliced k, so a capital X does not match the outer x.
  EXPECT_FALSE(twice->Find("KX", 0));
  // Errors of a regex piece are reported at 0.
  re = CompileSpliced({Part{"abc", nullptr, "", false}, Part{"", compiled("(b)\\1"), "", false}});
  // The piece compiles on its own; it is the splice that refuses it, because a spliced regex's
  // captures are dropped and its \1 would have nothing to refer to.
  ASSERT_FALSE(re);
  EXPECT_EQ(re.error().Msg, "spliced pattern uses captures via backreference");
  EXPECT_EQ(re.error().Pos, 0);
}

// Each round wraps the previous result in one more group, so nesting grows across calls although
// every single call adds little. The depth limit must therefore take in what is already inside a
// spliced regex.
TEST(RegexCompileTest, SplicingOverAndOverStaysBounded) {
  auto re = std::make_shared<const Regexp>(*CompileString("(?:a)"));
  int rounds = 0;
  for (; rounds < 20000; ++rounds) {
    auto next = CompileSpliced({Part{"(?:", nullptr, "", false}, Part{"", re, "", false},
                                Part{")", nullptr, "", false}});
    if (!next) {
      EXPECT_EQ(next.error().Msg, "regex nesting too deep");
      break;
    }
    // Replaced only after a successful splice, so when the limit ends the loop re still holds the
    // last good regex for the final Find.
    re = std::make_shared<const Regexp>(*next);
  }
  // Reaching 20000 would mean that no round hit the nesting limit.
  EXPECT_LT(rounds, 20000);
  EXPECT_TRUE(re->Find("a", 0));
}

}  // namespace
}  // namespace vorn::regex
