// Regex literal shapes (feature scan, RE2 and the system parser's fall-back,
// splices), where an expression stands for a literal, replace templates and
// parse-tree captures.
#include <string>
#include <vector>

#include "typecheck/regexlit.h"
#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

std::string names(const RegexShape& s) {
  std::string out;
  for (std::size_t i = 0; i < s.Names.size(); ++i) out += (i ? "," : "") + s.Names[i];
  return out;
}

TEST(RegexShapeTest, Shapes) {
  struct {
    const char* pattern;
    std::int64_t groups;
    const char* names;  // joined by ","
    const char* error;
  } cases[] = {
      {"", 0, "", ""},
      {"a+", 0, "", ""},
      {"(a)(?:b)(c)", 2, ",,", ""},
      {"(?<y>\\d+)-(?P<m>\\d+)", 2, ",y,m", ""},
      // RE2 accepts a repeated name; the checker reports it with the shape
      {"(?<y>\\d+)-(?<y>\\d+)", 2, ",y,y", "duplicate capture name \"y\" in regex literal"},
      // RE2 rejects lookaround and backreferences: the system parser decides
      {"(?<=a)(b)", 1, ",", ""},
      {"(?<x>a)\\k<x>", 1, ",x", ""},
      {"(?<x>a)(?<x>b)\\1", 0, "", "invalid regex literal: duplicate capture name \"x\""},
      {"(a", 0, "", "invalid regex literal: missing closing )"},
      // what RE2 accepts passes, even where the system parser would refuse
      {"(?U)(a+)", 1, ",", ""},
      // the feature scan runs first and hides syntax errors
      {"\\p{Emoji_Presentation}(", 0, "",
       "regex literal uses Unicode binary property \\p{Emoji_Presentation}, which is not in the curated v0 property "
       "set (§13.5)"},
      {"[\\P{Emoji_Modifier_Base}]", 0, "",
       "regex literal uses Unicode binary property \\p{Emoji_Modifier_Base}, which is not in the curated v0 "
       "property set (§13.5)"},
      {"a(?R)?b", 0, "", "regex recursion/conditionals are not part of regex; use a grammar (§14)"},
      {"(?1)", 0, "", "regex recursion/conditionals are not part of regex; use a grammar (§14)"},
      {"(?(1)a|b)", 0, "", "regex recursion/conditionals are not part of regex; use a grammar (§14)"},
  };
  for (const auto& c : cases) {
    const RegexShape s = parseRegexLiteral(c.pattern);
    EXPECT_EQ(s.GroupCount, c.groups) << c.pattern;
    EXPECT_EQ(names(s), c.names) << c.pattern;
    EXPECT_EQ(s.Error, c.error) << c.pattern;
  }
}

TEST(RegexShapeTest, FeatureScan) {
  const char* accepted[] = {
      "\\\\p{Emoji_Modifier}",  // an escaped backslash, then letters
      "[(?R]",                  // inside a class
      "\\(?R",                  // an escaped parenthesis
      "\\p{Emoji}",             // not one of the four refused properties
      "\\p{Emoji_Modifier",     // no closing brace
      "(?i)(?s)a",              // flag groups pass whatever their letters
  };
  for (const char* p : accepted) EXPECT_EQ(unsupportedRegexFeature(p), "") << p;
  // "\]" does not end a class, so the (?R after it is still inside
  EXPECT_EQ(unsupportedRegexFeature("[\\](?R]"), "");
  EXPECT_EQ(unsupportedRegexFeature("[a](?R)"),
            "regex recursion/conditionals are not part of regex; use a grammar (§14)");
  EXPECT_NE(unsupportedRegexFeature("x\\P{Emoji_Component}"), "");
  EXPECT_EQ(bracedRegexProperty("{Greek}x}"), std::optional<std::string_view>("Greek"));
  EXPECT_EQ(bracedRegexProperty("{Greek"), std::nullopt);
  EXPECT_TRUE(isUnsupportedEmojiBinaryProperty("Emoji_Modifier"));
  EXPECT_FALSE(isUnsupportedEmojiBinaryProperty("Emoji"));
}

using RegexCheckTest = CheckTest;

TEST_F(RegexCheckTest, LiteralsInSources) {
  run({
      {"sub f() { $r = /(?<y>\\d+)-(?<y>\\d+)/ }\n", "1:16: duplicate capture name \"y\" in regex literal\n"},
      {"sub f() { $r = /(a/ }\n", "1:16: invalid regex literal: missing closing )\n"},
      {"sub f() { $r = /\\p{Emoji_Modifier}/ }\n",
       "1:16: regex literal uses Unicode binary property \\p{Emoji_Modifier}, which is not in the curated v0 property "
       "set (§13.5)\n"},
      // splices: Str, Regex and Unknown are accepted; the first other type
      // ends the literal's check
      {"sub f($s: Str, $u) { $r = /a<{$s}>b<{$u}>c<{/x/}>/ }\n", ""},
      {"sub f($n: Int) { $r = /a<{$n}>b<{$nope}>/ }\n",
       "1:23: regex splice expression must have type Regex or Str, got Int\n"},
      {"sub f($s: Str) { $r = /(a<{$s}>/ }\n", "1:23: invalid regex literal: missing closing )\n"},
      // a spliced literal skips the feature scan and RE2: the system parser
      // alone decides
      {"sub f($s: Str) { $a = /(?U)<{$s}>/; $b = /\\p{Emoji_Modifier}<{$s}>/ }\n",
       "1:23: invalid regex literal: the (?U) flag is not supported in v0\n"
       "1:42: invalid regex literal: unknown Unicode property \"Emoji_Modifier\"\n"},
  });
}

TEST_F(RegexCheckTest, ShapesOfLiteralTypes) {
  ASSERT_EQ(check("sub f($s: Str, $re: Regex) {\n"
                  "  /(a)<{$s}>(b)/;\n"
                  "  /(a)<{$re}>(?<n>b)/;\n"
                  "  /(?<y>\\d+)(?<=x)/;\n"
                  "}\n"),
            "");
  auto shape = [&](std::size_t i) {
    const auto* t = as<RegexType>(TypeOf(info, stmtExpr("f", i)));
    std::string out = t ? std::to_string(t->GroupCount) + ":" : "none";
    if (t) {
      for (const std::string& n : t->CaptureNames) out += n + ",";
    }
    return out;
  };
  EXPECT_EQ(shape(0), "2:,,,");
  EXPECT_EQ(shape(1), "2:,,n,");
  EXPECT_EQ(shape(2), "1:,y,");
}

TEST_F(RegexCheckTest, MatchIndexesAndCaptureNames) {
  run({
      {"sub f($s: Str) { $m = ($s ~~ /(a)(b)/).unwrap(); $x = $m[2]; $y = ($s ~~ /(a)(b)/).unwrap()[3] }\n",
       "1:93: match index 3 out of range for regex with 2 group(s)\n"},
      {"sub f($s: Str) { $y = ($s ~~ /(?<a>x)/).unwrap()<b>; $z = ($s ~~ /(?<a>x)/).unwrap()<a> }\n",
       "1:24: regex has no capture group named \"b\"\n"},
      // a duplicate name keeps the shape for the later checks
      {"sub f($s: Str) { $y = ($s ~~ /(?<a>x)(?<a>y)/).unwrap()[2] }\n",
       "1:30: duplicate capture name \"a\" in regex literal\n"},
  });
}

TEST_F(RegexCheckTest, ReplaceTemplates) {
  run({
      {"sub f($s: Str): Str { $s.replace(/(a)(b)/, \"$3\") }\n",
       "1:44: replace template references $3 but regex has only 2 group(s)\n"},
      {"sub f($s: Str): Str { replace($s, /(a)(b)/, \"$0 $$3 $2 $12 $x $\") }\n", ""},
      {"sub f($s: Str): Str { replace($s, /(?<n>a)/, \"$<n>$<>$<m>$9\") }\n",
       "1:46: replace template references unknown capture name \"m\"\n"
       "1:46: replace template references $9 but regex has only 1 group(s)\n"},
      {"sub f($s: Str): Str { $s.replace(/(a)/, \"$<n $9\") }\n", "1:41: replace template has unterminated $<...>\n"},
      // through a match: `~~` and unwrap stand for the literal
      {"sub f($s: Str): Str { $s.replace(($s ~~ /(a)/).unwrap(), \"$2\") }\n",
       "1:35: argument 1 has type Match, expected Regex\n1:58: replace template references $2 but regex has only 1 "
       "group(s)\n"},
      // a template or a regex that is not a literal is not checked
      {"sub f($s: Str, $t: Str, $r: Regex): Str { $a = $s.replace(/(a)/, $t); $s.replace($r, \"$7\") }\n", ""},
      // the wrong count skips the hook
      {"sub f($s: Str): Str { $s.replace(/(a)/, \"$7\", 1) }\n", "1:23: expected 2 arguments, got 3\n"},
  });
}

TEST_F(RegexCheckTest, ParseTreeCaptures) {
  run({
      {"grammar G { rule expr { \"1\" } }\nsub f($b: Bush) { $x = $b<expr>; $y = $b<term> }\n",
       "2:39: Bush has no production term\n"},
      {"sub f($b: Bush) { $x = $b<expr> }\n", "1:24: Bush has no production expr\n"},
  });
}

}  // namespace
}  // namespace vorn::typecheck
