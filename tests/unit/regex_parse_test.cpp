// Regex parser: printed trees, group numbering and names, lookbehind widths,
// every syntax error with its code-point position, property-name resolution
// and spliced patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/ast.h"
#include "regex/regex.h"

namespace vorn::regex {
namespace {

// Folds both outcomes of a parse into one string, so a table can expect a tree or an error in the
// same column. The row "(?i)[a]\\1" in Trees relies on this: it expects "error: invalid
// backreference at 7", where 7 is the index of the backslash.
std::string dumpOf(std::string_view pattern) {
  auto p = Parse(pattern);
  if (!p) return "error: " + p.error().Msg + " at " + std::to_string(p.error().Pos);
  return Dump(p->Root.get());
}

struct TreeCase {
  std::string pattern;
  // Expected result of dumpOf. Braces and spaces inside literals appear as \x{7b}, \x{7d} and
  // \x{20}, so they can't be mistaken for the braces and separators of the dump itself. In rep and
  // lrep the two numbers are the least and greatest count, with -1 for no upper limit; in lb and
  // nlb they are the least and greatest width.
  std::string tree;
};

// The flag rows pin down scope. A bare flag group lasts to the end of the enclosing group, across
// later alternatives: "a(?i)b|c" folds both b and c, while "(a(?i)b)c" leaves c alone because the
// group has closed. Under (?x) blanks are skipped between tokens, even between an operator and its
// lazy mark, but they still count inside brackets, and one inside a count spoils it, so "a{2 }"
// becomes four literals.
TEST(RegexParseTest, Trees) {
  // A brace that forms no valid count is plain text: "a{,3}" is five literals, and a count of
  // twenty nines, too big for 64 bits, is spelt out digit by digit, while 9223372036854775807
  // still works. Lookbehind widths add up along a sequence and span the alternatives, so "ab|c"
  // gives 1,2. A lookahead inside counts with its own width, so "a(?=bc)" gives 1 + 2 = 3, whereas
  // ^ and \b add nothing. A backreference takes one digit, so "\\10" is group 1 and then a literal
  // 0.
  const TreeCase cases[] = {
      {"", "emp{}"},
      {"a", "lit{a}"},
      {"ab", "cat{lit{a} lit{b}}"},
      {"a|", "alt{lit{a} emp{}}"},
      {"|", "alt{emp{} emp{}}"},
      {"a|b|c", "alt{lit{a} lit{b} lit{c}}"},
      {".", "dot{}"},
      {"(?s).", "dotnl{}"},
      {"^$", "cat{bol{} eol{}}"},
      {"(?m)^$", "cat{mbol{} meol{}}"},
      {"\\A\\z\\Z\\b\\B", "cat{bot{} eot{} eotabs{} wb{} nwb{}}"},
      {"(?a)\\b\\B\\w", "cat{awb{} anwb{} sha{\\w}}"},
      {"\\d\\D\\w\\W\\s\\S", "cat{sh{\\d} sh{\\D} sh{\\w} sh{\\W} sh{\\s} sh{\\S}}"},
      {"\\X", "X{}"},
      // Quantifiers: greedy, lazy, possessive, counted.
      {"a*", "rep{0,-1 lit{a}}"},
      {"a+", "rep{1,-1 lit{a}}"},
      {"a?", "rep{0,1 lit{a}}"},
      {"a*?", "lrep{0,-1 lit{a}}"},
      {"a*+", "atom{rep{0,-1 lit{a}}}"},
      {"a{2}", "rep{2,2 lit{a}}"},
      {"a{2,}", "rep{2,-1 lit{a}}"},
      {"a{2,5}?", "lrep{2,5 lit{a}}"},
      {"a{,3}", "cat{lit{a} lit{\\x{7b}} lit{,} lit{3} lit{\\x{7d}}}"},
      {"a{x}", "cat{lit{a} lit{\\x{7b}} lit{x} lit{\\x{7d}}}"},
      {"a{99999999999999999999}",
       "cat{lit{a} lit{\\x{7b}} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} "
       "lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{9} lit{\\x{7d}}}"},
      {"a{9223372036854775807}", "rep{9223372036854775807,9223372036854775807 lit{a}}"},
      {"{", "lit{\\x{7b}}"},
      {"x{ 2}", "cat{lit{x} lit{\\x{7b}} lit{\\x{20}} lit{2} lit{\\x{7d}}}"},
      // Groups.
      {"(a)", "cap{1 lit{a}}"},
      {"(?:a)", "grp{lit{a}}"},
      {"(?<n>a)(?P<m>b)", "cat{cap{1:n lit{a}} cap{2:m lit{b}}}"},
      {"(?>ab)", "atom{cat{lit{a} lit{b}}}"},
      {"(?=a)(?!b)", "cat{la{lit{a}} nla{lit{b}}}"},
      {"(?<=ab|c)", "lb{1,2 alt{cat{lit{a} lit{b}} lit{c}}}"},
      {"(?<!a{2,3})", "nlb{2,3 rep{2,3 lit{a}}}"},
      {"(?<=a(?=bc))", "lb{3,3 cat{lit{a} la{cat{lit{b} lit{c}}}}}"},
      {"(?<=\\p{RGI_Emoji})", "lb{1,1 prop{RGI_Emoji}}"},
      {"(?<=^a\\b)", "lb{1,1 cat{bol{} lit{a} wb{}}}"},
      {"(?<=)", "lb{0,0 emp{}}"},
      {"()", "cap{1 emp{}}"},
      {"(|a)", "cap{1 alt{emp{} lit{a}}}"},
      // Flags and their scope.
      {"(?i)a|b", "alt{litfold{a} litfold{b}}"},
      {"(a(?i)b)c", "cat{cap{1 cat{lit{a} litfold{b}}} lit{c}}"},
      {"a(?i)b|c", "alt{cat{lit{a} litfold{b}} litfold{c}}"},
      {"(?i:a)b", "cat{grp{litfold{a}} lit{b}}"},
      {"(?i)(?-i:a)b", "cat{grp{lit{a}} litfold{b}}"},
      {"(?i-i)a", "lit{a}"},
      {"(?)", "emp{}"},
      {"(?-:x)", "grp{lit{x}}"},
      {"(?i)[a]\\1", "error: invalid backreference at 7"},
      {"(?i)(a)\\1", "cat{cap{1 litfold{a}} breffold{1}}"},
      {"(?x) a b # note\n c", "cat{lit{a} lit{b} lit{c}}"},
      {"(?x)[ ]", "cc{\\x{20}}"},
      {"(?x)a * ?", "lrep{0,-1 lit{a}}"},
      {"(?x)( ?: a )", "grp{lit{a}}"},
      {"(?x)(?<n> a)", "cap{1:n lit{a}}"},
      {"(?x)a{2 }", "cat{lit{a} lit{\\x{7b}} lit{2} lit{\\x{7d}}}"},
      {"(?x: a)b c", "cat{grp{lit{a}} lit{b} lit{\\x{20}} lit{c}}"},
      {"(?s:.)(?m:$)(?a:\\d)", "cat{grp{dotnl{}} grp{meol{}} grp{sha{\\d}}}"},
      // Escapes.
      {"\\0\\01", "cat{lit{\\x{0}} lit{\\x{0}} lit{1}}"},
      {"\\a\\f\\n\\r\\t\\v", "cat{lit{\\x{7}} lit{\\x{c}} lit{\\x{a}} lit{\\x{d}} lit{\\x{9}} lit{\\x{b}}}"},
      {"\\x41\\x{1F600}\\x{d800}", "cat{lit{A} lit{\\x{1f600}} lit{\\x{d800}}}"},
      {"\\.\\\\\\*\\ \\#\\-\\<", "cat{lit{.} lit{\\} lit{*} lit{\\x{20}} lit{#} lit{-} lit{<}}"},
      {"\\é", "lit{\\x{e9}}"},
      {"(a)\\10", "cat{cap{1 lit{a}} bref{1} lit{0}}"},
      {"(a\\1)", "cap{1 cat{lit{a} bref{1}}}"},
      {"(?<x>a\\k<x>)", "cap{1:x cat{lit{a} bref{1 x}}}"},
      {"\\p{Greek}\\P{Nd}", "cat{prop{Greek} nprop{Nd}}"},
      {"\\p{RGI_Emoji}+", "rep{1,-1 prop{RGI_Emoji}}"},
      {"\xff", "lit{\\x{fffd}}"},
      {"\xee\x80\x80", "lit{\\x{e000}}"},
      // Brackets.
      {"[]a]", "cc{] a}"},
      {"[^]a]", "ncc{] a}"},
      {"[a-]", "cc{a -}"},
      {"[-a]", "cc{- a}"},
      {"[a-b-c]", "cc{a-b - c}"},
      {"[[a]", "cc{[ a}"},
      {"[\\d-z]", "cc{\\d - z}"},
      {"[\\b]", "cc{\\x{8}}"},
      {"[\\1]", "cc{1}"},
      {"[\\x41-\\x43]", "cc{A-C}"},
      {"[[:alpha:][:^digit:]]", "cc{[:alpha:] [:^digit:]}"},
      {"(?x)[ a]", "cc{\\x{20} a}"},
      {"(?i)[a-z]", "ccfold{a-z}"},
      {"(?a)[\\w\\S]", "cc{\\w(a) \\S(a)}"},
      {"[\\p{latin}\\P{Nd}]", "cc{\\p{Latin} \\P{Nd}}"},
      {"[^\\p{RGI_Emoji}]", "ncc{\\p{RGI_Emoji}}"},
      {"[.*+?(){}|$^]", "cc{. * + ? ( ) \\x{7b} \\x{7d} | $ ^}"},
      {"[a-a]", "cc{a}"},
  };
  // EXPECT keeps the loop going after a mismatch, so one run reports the later rows too.
  for (const auto& c : cases) EXPECT_EQ(dumpOf(c.pattern), c.tree) << "pattern " << c.pattern;
}

struct ErrorCase {
  std::string pattern;
  std::string msg;
  // Code-point index, not a byte offset. An unclosed group or bracket is reported where it opens,
  // so "x(?:a" gives 1, while a surplus operator is reported at itself: in "a*?+" the lazy mark is
  // at 2 and the extra + at 3. The unfinished "\\x{12" points just past the input, at 5.
  std::int64_t pos;
};

// Several rows have a neighbour in Trees that parses, and the pair marks the boundary. "{" alone
// is a literal, but "{2}" is an operator with nothing to repeat; "a{x}" is text, but "a{2,1}" is a
// bad count. A backreference needs its group to have been opened earlier, so "\\1(a)" fails while
// "(a\\1)" parses. Assertions and flag groups can't be repeated.
TEST(RegexParseTest, Errors) {
  // In "(?i-s:a)(?x i q)" the first group takes indexes 0 to 7. Inside the second, x takes effect
  // at once, so the blanks at 11 and 13 are skipped and q is blamed at 14. Some messages don't
  // quote the pattern as written: "[:^foo:]" is reported as [:foo:], and "\\P{rgi emoji}" under
  // its resolved name, while an unknown property is quoted just as typed.
  const ErrorCase cases[] = {
      {"a)", "unexpected )", 1},
      {")", "unexpected )", 0},
      {"(a", "missing closing )", 0},
      {"x(?:a", "missing closing )", 1},
      {"(?=a", "missing closing )", 0},
      {"(?i", "missing closing )", 0},
      {"(?i:a", "missing closing )", 0},
      {"*a", "missing argument to repetition operator", 0},
      {"a|+", "missing argument to repetition operator", 2},
      {"(?)?", "missing argument to repetition operator", 3},
      {"(?i)*", "missing argument to repetition operator", 4},
      {"^*", "missing argument to repetition operator", 1},
      {"\\b+", "missing argument to repetition operator", 2},
      {"${2}", "missing argument to repetition operator", 1},
      {"{2}", "missing argument to repetition operator", 0},
      {"a{2,1}", "invalid repetition count", 1},
      {"a**", "bad repetition operator", 2},
      {"a*?+", "bad repetition operator", 3},
      {"a+{2}", "bad repetition operator", 2},
      {"a{2}{3}", "bad repetition operator", 4},
      {"(?x)a* *", "bad repetition operator", 7},
      {"(?", "invalid group syntax", 0},
      {"(?#x)", "invalid group syntax", 0},
      {"a(?Q)", "invalid group syntax", 1},
      {"(?Px)", "invalid named group syntax", 0},
      {"(?<=a+)", "lookbehind requires bounded width", 0},
      {"(?<!a*b)", "lookbehind requires bounded width", 0},
      {"(?<=\\X)", "lookbehind requires bounded width", 0},
      {"(a)(?<=\\1)", "lookbehind requires bounded width", 3},
      {"(?<=a", "missing closing )", 0},
      {"(?<n", "missing closing > in named group", 0},
      {"(?<n)", "missing closing > in named group", 0},
      {"(?P<a-b>x)", "invalid character in capture name", 5},
      {"(?<é>x)", "invalid character in capture name", 3},
      {"(?<>x)", "empty capture name", 0},
      {"(?P<>x)", "empty capture name", 0},
      {"(?<1a>x)", "capture name must not start with a digit", 3},
      {"(?<n>a)(?<n>b)", "duplicate capture name \"n\"", 7},
      {"(?--i)", "invalid flag group", 3},
      {"(?-)", "invalid flag group", 3},
      {"(?i-)", "invalid flag group", 4},
      {"(?q)", "invalid group syntax", 0},
      {"(?iq)", "invalid flag in group", 3},
      {"(?i-s:a)(?x i q)", "invalid flag in group", 14},
      {"(?i:", "missing closing )", 0},
      {"(?iU)", "the (?U) flag is not supported in v0", 3},
      {"(?U)", "the (?U) flag is not supported in v0", 2},
      {"\\", "trailing backslash", 0},
      {"ab\\", "trailing backslash", 2},
      {"[\\", "trailing backslash", 1},
      {"(a)\\2", "invalid backreference", 3},
      {"\\1(a)", "invalid backreference", 0},
      {"\\kx", "invalid named backreference syntax", 0},
      {"\\k", "invalid named backreference syntax", 0},
      {"\\k<x", "missing closing > in named backreference", 0},
      {"(\\k<x)", "missing closing > in named backreference", 1},
      {"\\k<a b>", "invalid character in capture name", 4},
      {"\\k<>", "empty capture name", 0},
      {"\\k<x>", "unknown capture name \"x\"", 0},
      {"(?<x>a)\\k<y>", "unknown capture name \"y\"", 7},
      {"\\q", "invalid escape sequence \\q", 0},
      {"a\\C", "invalid escape sequence \\C", 1},
      {"\\xZZ", "invalid hexadecimal escape", 1},
      {"\\x4", "invalid hexadecimal escape", 1},
      {"\\x{110000}", "invalid hexadecimal escape", 3},
      {"\\x{}", "invalid hexadecimal escape", 3},
      {"\\x{12", "invalid hexadecimal escape", 5},
      {"\\x{1g}", "invalid hexadecimal escape", 4},
      {"\\x{99999999999999999999}", "invalid hexadecimal escape", 3},
      // Brackets and properties.
      {"[a", "missing closing ]", 0},
      {"x[]", "missing closing ]", 1},
      {"[^", "missing closing ]", 0},
      {"[z-a]", "invalid character class range", 0},
      {"[a-\\d]", "invalid character class range", 0},
      {"[a-\\p{L}]", "invalid character class range", 0},
      {"[\\A]", "invalid escape sequence \\A", 1},
      {"[\\X]", "invalid escape sequence \\X", 1},
      {"[\\k]", "invalid escape sequence \\k", 1},
      {"[a-\\q]", "invalid escape sequence \\q", 3},
      {"[[:Alpha:]]", "unknown POSIX class [:Alpha:]", 3},
      {"[[:^foo:]]", "unknown POSIX class [:foo:]", 4},
      {"[[:alpha]", "invalid POSIX character class", 0},
      {"[[:alpha:", "invalid POSIX character class", 0},
      {"x[[:alpha:x]", "invalid POSIX character class", 1},
      {"\\pL", "invalid Unicode property syntax", 0},
      {"\\p", "invalid Unicode property syntax", 0},
      {"\\p{L", "missing closing } in Unicode property", 0},
      {"\\p{L\n}", "missing closing } in Unicode property", 0},
      {"\\p{}", "empty Unicode property", 0},
      {"\\p{foo bar}", "unknown Unicode property \"foo bar\"", 0},
      {"[a\\P{Any}]", "unknown Unicode property \"Any\"", 2},
      {"x\\P{RGI_Emoji}", "cannot negate string property \\p{RGI_Emoji}", 1},
      {"\\P{rgi emoji}", "cannot negate string property \\p{RGI_Emoji}", 0},
      {"[\\P{RGI_Emoji}]", "cannot negate string property \\p{RGI_Emoji}", 1},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.pattern);
    // Stops the test on failure because the checks below read p.error(), which needs a failed
    // parse. The streamed Dump is evaluated only when the assertion fails, which is when p does
    // hold a tree.
    ASSERT_FALSE(p.has_value()) << "pattern " << c.pattern << " parsed as " << Dump(p->Root.get());
    EXPECT_EQ(p.error().Msg, c.msg) << "pattern " << c.pattern;
    // Error() must return the bare message, with no position added to it.
    EXPECT_EQ(p.error().Error(), c.msg);
    EXPECT_EQ(p.error().Pos, c.pos) << "pattern " << c.pattern;
  }
}

TEST(RegexParseTest, PositionsCountCodePoints) {
  auto p = Parse("é€😀)");
  ASSERT_FALSE(p);
  // The three characters before the parenthesis take 2, 3 and 4 bytes, so a byte offset would be
  // 9.
  EXPECT_EQ(p.error().Pos, 3);
  // An invalid byte is one code point.
  p = Parse("\xff\xfe)");
  ASSERT_FALSE(p);
  // Two bad bytes come before the parenthesis. Had they been merged into a single replacement
  // character, the position would be 1.
  EXPECT_EQ(p.error().Pos, 2);
}

struct CaptureCase {
  std::string pattern;
  // Number of capturing groups, leaving out the whole match.
  std::int64_t numCap;
  // Indexed by group number, with entry 0 for the whole match, so it holds numCap + 1 entries.
  // Unnamed groups have an empty name.
  std::vector<std::string> names;
};

// Groups are numbered by their opening parenthesis, so outer is 1 and inner is 2 in the nested
// row. Captures inside look-arounds, atomic groups and flag groups take numbers as well, while
// (?:y) takes none.
TEST(RegexParseTest, GroupNumbersAndNames) {
  const CaptureCase cases[] = {
      {"", 0, {""}},
      {"(x)(?:y)(?<n>z)", 2, {"", "", "n"}},
      {"((a)(?P<b>c))", 3, {"", "", "", "b"}},
      {"(?<outer>(?<inner>x))", 2, {"", "outer", "inner"}},
      {"(?=(a))(?<=(b))(?>(c))", 3, {"", "", "", ""}},
      {"(?i:(a))", 1, {"", ""}},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.pattern);
    // The message reads p.error() only if the assertion fails, when there is an error to read.
    ASSERT_TRUE(p) << c.pattern << ": " << p.error().Msg;
    EXPECT_EQ(p->NumCap, c.numCap) << c.pattern;
    EXPECT_EQ(p->Names, c.names) << c.pattern;
  }
}

// Names match without regard to case, spaces, hyphens and underscores, and a script may carry a
// Script or sc prefix that is matched just as loosely: "S-C=GREEK" works like "sc=greek". The tree
// shows the canonical name whichever spelling was used. The last two rows need Unicode lowering,
// since ASCII lowering would leave their first letter unchanged.
TEST(RegexParseTest, PropertyNamesResolveLoosely) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\p{Greek}", "prop{Greek}"},
      {"\\p{greek}", "prop{Greek}"},
      {"\\p{ GREEK }", "prop{Greek}"},
      {"\\p{Script=Greek}", "prop{Greek}"},
      {"\\p{sc = greek}", "prop{Greek}"},
      {"\\p{S-C=GREEK}", "prop{Greek}"},
      {"\\p{lu}", "prop{Lu}"},
      {"\\p{L}", "prop{L}"},
      {"\\p{white space}", "prop{White_Space}"},
      {"\\p{Extended-Pictographic}", "prop{Extended_Pictographic}"},
      {"\\p{rgiemoji}", "prop{RGI_Emoji}"},
      {"\\p{old_italic}", "prop{Old_Italic}"},
      {"\\p{OldItalic}", "prop{Old_Italic}"},
      {"\\p{sc=signwriting}", "prop{SignWriting}"},
      {"\\p{latin}", "prop{Latin}"},
      {"\\p{\xc4\xb0nherited}", "prop{Inherited}"},      // U+0130 lowers to i
      {"\\p{\xe2\x84\xaaharoshthi}", "prop{Kharoshthi}"},  // U+212A lowers to k
  };
  for (const auto& [pattern, tree] : cases) EXPECT_EQ(dumpOf(pattern), tree) << pattern;
  // Loose matching has limits. The script prefix takes scripts only, so "Script=Lu" fails although
  // Lu alone resolves; gc= and scx= are not accepted as prefixes, and Is or In is not stripped
  // from a name. Leaving either side of the equals sign empty fails too.
  for (std::string bad : {"scx=Greek", "gc=Lu", "Script=Lu", "Any", "IsGreek", "InGreek", "Cn",
                          "LC", "Zzzz", "sc=", "=Greek", "\xc3\xa9"}) {
    auto p = Parse("\\p{" + bad + "}");
    ASSERT_FALSE(p) << bad;
    // The message must quote the name as written, not in its loosened form.
    EXPECT_EQ(p.error().Msg, "unknown Unicode property \"" + bad + "\"") << bad;
  }
}

// A thousand open groups is the deepest nesting accepted. The failing pattern is balanced, so
// depth is the only thing wrong with it.
TEST(RegexParseTest, NestingDepthIsBounded) {
  std::string ok(1000, '(');
  ok += "a" + std::string(1000, ')');
  EXPECT_TRUE(Parse(ok));
  std::string deep(1001, '(');
  deep += std::string(1001, ')');
  auto p = Parse(deep);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Msg, "regex nesting too deep");
  // Index of the 1001st parenthesis, the first one past the limit.
  EXPECT_EQ(p.error().Pos, 1000);
}

// A stand-in for a compiled regex: splicing reads only the tree.
std::shared_ptr<const Regexp> treeOf(std::string_view pattern) {
  auto p = Parse(pattern);
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
  // compile only in functions returning void.
  EXPECT_TRUE(p) << pattern;
  // The program is empty, so the value can be spliced but has nothing to run. The last argument is
  // small here; SpliceFailures passes 100000 in the same place to trigger the nesting error.
  return std::make_shared<const Regexp>(std::make_shared<const Program>(), p->Root, 1);
}

// The three builders fill the same four positions: pattern source, regex value, literal text, and
// a flag that marks the literal form. Source given here is parsed as syntax, so a "+" can act on
// the part before it.
Part text(std::string t) { return Part{std::move(t), nullptr, "", false}; }
// Characters are taken as they stand: the dot in "a.b" comes out as lit{.}, not dot{}.
Part literal(std::string t) { return Part{"", nullptr, std::move(t), true}; }
Part regex(std::string_view pattern) { return Part{"", treeOf(pattern), "", false}; }

// Adds the group count to the dump, since a splice that leaked its captures would raise NumCap.
std::string splicedDump(const std::vector<Part>& parts) {
  auto p = ParseSpliced(parts);
  if (!p) return "error: " + p.error().Msg + " at " + std::to_string(p.error().Pos);
  return Dump(p->Root.get()) + " caps " + std::to_string(p->NumCap);
}

TEST(RegexParseTest, Splices) {
  // The spliced (y) loses its capture and becomes a plain group, so the host keeps one group and
  // \1 still means (x).
  EXPECT_EQ(splicedDump({text("(x)"), regex("(y)"), text("\\1")}),
            "cat{cap{1 lit{x}} splice{grp{lit{y}}} bref{1}} caps 1");
  // With its captures dropped, a backreference inside the splice would have nothing of its own to
  // point at, so the splice is refused.
  EXPECT_EQ(splicedDump({regex("(b)\\1")}),
            "error: spliced pattern uses captures via backreference at 0");
  // A named backreference counts the same, and the position is 0 even though three code points
  // come before the splice.
  EXPECT_EQ(splicedDump({text("abc"), regex("(?<q>b)(?=\\k<q>)")}),
            "error: spliced pattern uses captures via backreference at 0");
  EXPECT_EQ(splicedDump({literal("a.b")}), "cat{lit{a} lit{.} lit{b}} caps 0");
  // The splice is one unit to the parser: + repeats the whole of ab, where the plain text "ab+"
  // would repeat b alone.
  EXPECT_EQ(splicedDump({regex("ab"), text("+")}), "rep{1,-1 splice{cat{lit{a} lit{b}}}} caps 0");
  // The host's flags do not reach into a splice; the splice keeps its own.
  EXPECT_EQ(splicedDump({text("(?i)"), regex("a(?i:b)"), text("c")}),
            "cat{splice{cat{lit{a} grp{litfold{b}}}} litfold{c}} caps 0");
  // Nested structure is copied without captures; leaves are shared.
  EXPECT_EQ(splicedDump({regex("(?<n>a|(b))*+(?<=(c))")}),
            "splice{cat{atom{rep{0,-1 grp{alt{lit{a} grp{lit{b}}}}}} lb{1,1 grp{lit{c}}}}} caps 0");
  // Markers count as one code point each; a marker written in text stands
  // for the splice too.
  EXPECT_EQ(splicedDump({regex("a"), regex("b"), text("\xee\x80\x80)")}), "error: unexpected ) at 3");
  // With a single regex part only U+E000 is in use as a marker, so U+E001 stays an ordinary
  // literal.
  EXPECT_EQ(splicedDump({regex("a"), text("\xee\x80\x81")}), "cat{splice{lit{a}} lit{\\x{e001}}} caps 0");
  // The U+E000 in the text is the marker of the first splice, so the same tree appears twice.
  EXPECT_EQ(splicedDump({regex("a"), text("\xee\x80\x80")}), "cat{splice{lit{a}} splice{lit{a}}} caps 0");
}

TEST(RegexParseTest, SpliceFailures) {
  // A regex value whose tree holds no node.
  auto empty = std::make_shared<const Regexp>(std::make_shared<const Program>(), nullptr, 0);
  // A null root must come back as an error, not be followed.
  EXPECT_EQ(splicedDump({text("a"), Part{"", empty, "", false}}),
            "error: unsupported spliced regex node at 0");
  // Trees spliced again and again must not grow without bound.
  auto deep = std::make_shared<const Regexp>(std::make_shared<const Program>(), treeOf("a")->Root(),
                                             100000);
  // The tree is a single literal, so the refusal comes from the recorded 100000 and not from the
  // shape of the tree.
  EXPECT_EQ(splicedDump({Part{"", deep, "", false}}), "error: regex nesting too deep at 0");
}

}  // namespace
}  // namespace vorn::regex
