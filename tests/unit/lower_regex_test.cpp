// The lowering of the regex family: replace over plain and spliced
// literals, the Regex associated functions, Regex values, the programs it
// declines, and the C the printer writes for them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/arena.h"
#include "codegen/lir_print.h"
#include "lower/lower.h"
#include "lower_fixture.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {
namespace {

class LowerRegexTest : public LowerFixture {};

// The subject, then the template; the site keeps the pattern and its groups'
// names, and the fresh result is released after print reads it.
TEST_F(LowerRegexTest, ReplaceOverAPlainLiteral) {
  EXPECT_EQ(lower("sub main() { print(\"2024-05\".replace(/(?<y>\\d+)-(\\d+)/, \"$2/$<y>\")) }\n"),
            "func main() Int\n"
            "  %0:Str = Replace \"2024-05\", \"$2/$<y>\", re#0\n"
            "  Print %0!\n"
            "  Release %0\n"
            "  Return 0\n"
            "re#0 /(?<y>\\d+)-(\\d+)/, 2 groups <y>\n");
}

// Splices are read in order after the subject: a Str escaped into a fresh
// text the replace borrows, a Regex held until the template is read; the
// literal's own texts are constants. The free form reads its arguments the
// same way.
TEST_F(LowerRegexTest, ReplaceOverASplicedLiteral) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $sep = \".\"\n"
                  "  $r = Regex.literal(\"a\")\n"
                  "  print(replace(\"a.b\", /x<{$sep}>(y)<{$r}>/, \"-\"))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($sep):Str = Bind \".\"\n"
            "  %1:Regex = RegexOf \"a\"\n"
            "  %2($r):Regex = Bind %1\n"
            "  %3:Str = RegexEscape %0($sep)\n"
            "  %4:Regex = Move %2($r)\n"
            "  %5:Str = Replace \"a.b\", \"-\", re#0, \"x\", %3!, \"(y)\", %4\n"
            "  Release %3\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Release %0($sep)\n"
            "  Return 0\n"
            "re#0 4 parts, 1 groups\n");
}

// A pattern the checker takes and the engine rejects fails where it is
// evaluated: after the subject, before the template.
TEST_F(LowerRegexTest, RejectedPatternFailsWhereEvaluated) {
  EXPECT_EQ(lower("sub t(): Str = \"t\"\n"
                  "sub main() { print(\"x\".replace(/\\pL/, t())) }\n"),
            "func t() Str\n"
            "  Return \"t\"\n"
            "func main() Int\n"
            "  RegexFail re#0\n"
            "  %0:Str = Call #0\n"
            "  %1:Str = Replace \"x\", %0!, re#0\n"
            "  Release %0\n"
            "  Print %1!\n"
            "  Release %1\n"
            "  Return 0\n"
            "re#0 /\\pL/, 0 groups, refused: invalid regex: invalid Unicode property syntax\n");
}

// Regex values are their pattern texts, counted by nobody: bound, passed,
// compared and shown (a new text) without Retain or Release of their own.
TEST_F(LowerRegexTest, RegexValues) {
  EXPECT_EQ(lower("sub same($a: Regex, $b: Regex): Bool = $a == $b\n"
                  "sub main() {\n"
                  "  $r: Regex = Regex.literal(Regex.escape(\"+\"))\n"
                  "  print(same($r, $r))\n"
                  "  print(\"is $r\")\n"
                  "}\n"),
            "func same(%0 $a: Regex, %1 $b: Regex) Bool\n"
            "  %2:Bool = Equal %0($a), %1($b)\n"
            "  Return %2\n"
            "func main() Int\n"
            "  %0:Str = RegexEscape \"+\"\n"
            "  %1:Regex = RegexOf %0!\n"
            "  Release %0\n"
            "  %2($r):Regex = Bind %1\n"
            "  %3:Bool = Call #0, %2($r), %2($r)\n"
            "  %4:Str = Show %3\n"
            "  Print %4\n"
            "  %5:Str = Show %2($r)\n"
            "  %6:Str = Interp \"is \", %5!\n"
            "  Release %5\n"
            "  Print %6!\n"
            "  Release %6\n"
            "  Return 0\n");
}

// What the older lowering refuses, or what needs a family not lowered here,
// is declined with the reason.
TEST_F(LowerRegexTest, Declines) {
  struct Case {
    std::string_view src;
    std::string_view why;
  };
  const Case cases[] = {
      // a regex literal that is not matched where it stands (regexPlace)
      {"sub main() { $r = /a/\nprint($r) }\n", "RegexLiteral"},
      // a Regex value where replace wants its literal
      {"sub main() { $r = Regex.literal(\"a\")\nprint(\"a\".replace($r, \"b\")) }\n",
       "a pattern that is no regex literal"},
      // Options and closures are other families
      {"sub main() { $m = \"a\" ~~ /a/\nprint(1) }\n", "the operator ~~"},
      {"sub main() { print(\"a\".replace_with(/a/, { \"b\" })) }\n", "a call of replace_with"},
      {"sub main() { $c = Regex.compile(\"a\")\nprint(1) }\n", "Regex.compile"},
      {"sub f($m: Match): Str = $m.text\nsub main() { }\n", "parameter $m"},
  };
  for (const Case& c : cases) {
    const std::string got = lower(c.src);
    EXPECT_TRUE(got.starts_with("declined: ")) << c.src << got;
    EXPECT_NE(got.find(c.why), std::string::npos) << c.src << got;
  }
}

// A Regex is counted by nobody, and shows as a new text.
TEST_F(LowerRegexTest, TableRowAgreesWithTheOwnershipPass) {
  const codegen::TyRow* row = codegen::tyRowOf(TyKind::Regex);
  ASSERT_NE(row, nullptr);
  const Ty* t = tys.Prim(TyKind::Regex);
  EXPECT_FALSE(Counted(t));
  EXPECT_TRUE(row->retain.empty() && row->release.empty());
  EXPECT_EQ(row->showFresh, ShowMakesFresh(t));
  EXPECT_EQ(codegen::fillForm(row->equal, "x", "y"), "((strcmp(x, y) == 0) ? 1LL : 0LL)");
}

// A plain literal compiles once into its site's static slot; a spliced one
// fills a part array (texts and escaped Strs as pattern text, a Regex as
// its pattern) and is compiled for the call.
TEST_F(LowerRegexTest, PrintedC) {
  const std::string plain = functionC(
      "sub f($s: Str): Str = $s.replace(/(?<k>\\w)=(\\d)/, \"$1\")\nsub main() { }\n", "f");
  EXPECT_NE(plain.find("static vorn_regex_program_t* vresite"), std::string::npos) << plain;
  EXPECT_NE(plain.find("= vorn_re_replace_prog(vorn_re_site(&vresite"), std::string::npos) << plain;
  EXPECT_NE(plain.find(", \"(\\?<k>\\\\w)=(\\\\d)\"), vv_d_s, 2, "), std::string::npos) << plain;
  EXPECT_NE(plain.find("((const char*[]){\"k\", NULL})"), std::string::npos) << plain;

  const std::string spliced = functionC(
      "sub f($s: Str, $r: Regex): Str = $s.replace(/<{$s}>|<{$r}>/, \"\")\nsub main() { }\n", "f");
  EXPECT_NE(spliced.find("vorn_regex_part_t vreparts"), std::string::npos) << spliced;
  EXPECT_NE(spliced.find("[0].text = vt"), std::string::npos) << spliced;
  EXPECT_NE(spliced.find("[2].text = NULL; "), std::string::npos) << spliced;
  EXPECT_NE(spliced.find("[2].pattern = vt1;"), std::string::npos) << spliced;
  EXPECT_NE(spliced.find("vorn_regex_replace_engine_parts(vv_d_s, vreparts"), std::string::npos) << spliced;
  EXPECT_NE(spliced.find(", 3, 0, VORN_EMPTY_STR, NULL);"), std::string::npos) << spliced;
}

}  // namespace
}  // namespace vorn::lower
