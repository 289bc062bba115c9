// The lowering of the regex family: replace over plain and spliced
// literals, the Regex associated functions, Regex values, `~~` and the
// Matches it gives, replace_with, the programs it declines, and the C the
// printer writes for them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/arena.h"
#include "codegen/lir_print.h"
#include "lower/lower.h"
#include "lower_fixture.h"
#include "lower_verdicts.h"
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

// What the back end refuses is refused as the build refuses it; what needs
// a family not lowered here is declined with the reason.
TEST_F(LowerRegexTest, Declines) {
  struct Case {
    std::string_view src;
    std::string_view why;
  };
  const Case cases[] = {
      // a regex literal that is not matched where it stands (regexPlace)
      {"sub main() { $r = /a/\nprint($r) }\n",
       "refused: 1:19: codegen supports regex literals only where they are matched (the right of ~~, the first "
       "argument of replace and replace_with); make a Regex value with Regex.compile"},
      // a Regex value where replace wants its literal
      {"sub main() { $r = Regex.literal(\"a\")\nprint(\"a\".replace($r, \"b\")) }\n",
       "refused: 2:7: codegen replace requires a regex literal"},
      // the back end refuses these (subSignature, branchValue,
      // missingCapture, unprintable, the rows calling a function on a Match)
      {"sub f($s: Str): Match = ($s ~~ /a/).unwrap()\nsub main() { }\n",
       "refused: 1:1: codegen does not support sub f returning a Match: return an Option[Match], or what the "
       "caller reads of it"},
      {"sub main() { $m = match \"a\" ~~ /a/ { Some($m) { $m } None { (\"b\" ~~ /b/).unwrap() } }\nprint($m) }\n",
       "refused: 1:19: match arms yielding Match values are unsupported for codegen"},
      {"sub main() { match \"a\" ~~ /(?<x>a)/ { Some($m) { print($m<y>) } None {} } }\n",
       "refused: 1:56: Match has no capture named \"y\""},
      {"sub main() { $o = \"a\" ~~ /(?<x>a)/\nmatch $o { Some($m) { print($m<y>) } None {} } }\n",
       "refused: 2:29: Match has no capture named \"y\""},
      {"sub main() { print(\"a\".replace_with(/(?<x>a)/, { $_<y>.unwrap_or(\"\") })) }\n",
       "refused: 1:50: Match has no capture named \"y\""},
      {"sub main() { print(Regex.compile(\"a\")) }\n", "refused: 1:14: codegen cannot print a Option/Result value"},
      {"sub main() { print((\"a\" ~~ /a/).filter({ $_.text == \"a\" })) }\n",
       "refused: 1:21: filter requires a scalar Option payload for codegen, got Match"},
  };
  for (const Case& c : cases) {
    const std::string got = lower(c.src);
    EXPECT_TRUE(stopsAs(got, c.why)) << c.src << got;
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


// `~~` reads the subject, then the splices; its Option holds a fresh Match
// that an arm's payload reads out with a reference of its own. The text,
// a group and a capture are fresh texts.
TEST_F(LowerRegexTest, MatchOperatorAndItsMatch) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  match \"k=1\" ~~ /(?<k>\\w)=(\\d)/ {\n"
                  "    Some($m) { print(\"{$m.text} {$m[2]} {$m<k>}\") }\n"
                  "    None { }\n"
                  "  }\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Option[Match] = MatchRegex \"k=1\", re#0\n"
            "  %1:Option[Match] = Bind %0!\n"
            "  %2:Bool = Move true\n"
            "  %3:Bool = IsSome %1\n"
            "  If %3\n"
            "    %4:Match = Payload %1\n"
            "    %5($m):Match = Bind %4!\n"
            "    %2:Bool = Move false\n"
            "    %6:Str = MatchText %5($m)\n"
            "    %7:Option[Str] = MatchGroup %5($m), 2\n"
            "    %8:Str = Show %7!\n"
            "    Release %7\n"
            "    %9:Option[Str] = MatchCapture %5($m), \"k\"\n"
            "    %10:Str = Show %9!\n"
            "    Release %9\n"
            "    %11:Str = Interp %6!, \" \", %8!, \" \", %10!\n"
            "    Release %6\n"
            "    Release %8\n"
            "    Release %10\n"
            "    Print %11!\n"
            "    Release %11\n"
            "    Release %5($m)\n"
            "  EndIf\n"
            "  If %2\n"
            "    %12:Bool = IsNone %1\n"
            "    If %12\n"
            "      %2:Bool = Move false\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %2\n"
            "    MatchFail\n"
            "  EndIf\n"
            "  Release %1\n"
            "  Return 0\n"
            "re#0 /(?<k>\\w)=(\\d)/, 2 groups <k>\n");
}

// The capture a Match's literal names is read at run time; one a Match
// given by unwrap is read at run time too.
TEST_F(LowerRegexTest, CapturesOfAMatchWhoseLiteralIsNotFollowed) {
  const std::string got = lower("sub main() {\n"
                                "  $m = (\"ab\" ~~ /(?<x>a)/).unwrap()\n"
                                "  print($m<y>.is_none())\n"
                                "}\n");
  EXPECT_NE(got.find("MatchCapture %"), std::string::npos) << got;
  EXPECT_EQ(got.find("declined"), std::string::npos) << got;
}

// replace_with: the subject held for the loop, each pass's Match released
// at the pass's end with the bindings of the body, the body's text appended.
TEST_F(LowerRegexTest, ReplaceWithLoop) {
  EXPECT_EQ(lower("sub main() { print(\"a1b2\".replace_with(/\\d/, sub($m: Match): Str { $t = $m.text\n$t ~ $t })) }\n"),
            "func main() Int\n"
            "  %0:Str = Bind \"a1b2\"\n"
            "  ReplaceWithInit %0, re#0\n"
            "  %1:Match = ReplaceWithNext %0, re#0\n"
            "    %2:Str = MatchText %1\n"
            "    %3($t):Str = Bind %2!\n"
            "    %4:Str = Concat %3($t), %3($t)\n"
            "    ReplaceWithPiece %4!\n"
            "    Release %4\n"
            "    Release %3($t)\n"
            "    Release %1\n"
            "  EndFor\n"
            "  %5:Str = ReplaceWithDone %0\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Release %0\n"
            "  Return 0\n"
            "re#0 /\\d/, 0 groups\n");
}

// A name bound to a lambda written sub($m: Match): Str, or to such a name,
// is replace_with's callback: its closure, which captures nothing, is
// called on each pass with the pass's Match, after the subject and the
// literal's splices. A direct call gives it a Match too. The name copied
// keeps the closure it held when the original is bound again.
TEST_F(LowerRegexTest, ReplaceWithCallbackHeldByAName) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  mut $w = sub ($m: Match): Str { \"<\" ~ $m.text }\n"
                  "  $k = $w\n"
                  "  $w = sub ($m: Match): Str { $m.text }\n"
                  "  print(\"a<b\".replace_with(/<{$k(unwrap(\"b\" ~~ /b/))}>/, $k))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Func[Match, Str] = MakeClosure #1\n"
            "  %1($w):Func[Match, Str] = Bind %0!\n"
            "  Retain %1($w)\n"
            "  %2($k):Func[Match, Str] = Bind %1($w)\n"
            "  %3:Func[Match, Str] = MakeClosure #2\n"
            "  Release %1($w)\n"
            "  %1($w):Func[Match, Str] = Move %3!\n"
            "  %4:Str = Bind \"a<b\"\n"
            "  %5:Option[Match] = MatchRegex \"b\", re#0\n"
            "  %6:Match = Unwrap %5!\n"
            "  Release %5\n"
            "  %7:Str = CallValue %2($k), %6!\n"
            "  Release %6\n"
            "  %8:Str = RegexEscape %7!\n"
            "  Release %7\n"
            "  ReplaceWithInit %4, re#1, %8!\n"
            "  Release %8\n"
            "  %9:Match = ReplaceWithNext %4, re#1\n"
            "    %10:Str = CallValue %2($k), %9\n"
            "    ReplaceWithPiece %10!\n"
            "    Release %10\n"
            "    Release %9\n"
            "  EndFor\n"
            "  %11:Str = ReplaceWithDone %4\n"
            "  Print %11!\n"
            "  Release %11\n"
            "  Release %4\n"
            "  Release %2($k)\n"
            "  Release %1($w)\n"
            "  Return 0\n"
            "func lambda_0(%0 $m: Match) Str\n"
            "  %1:Str = MatchText %0($m)\n"
            "  %2:Str = Concat \"<\", %1!\n"
            "  Release %1\n"
            "  Return %2!\n"
            "func lambda_1(%0 $m: Match) Str\n"
            "  %1:Str = MatchText %0($m)\n"
            "  Return %1!\n"
            "re#0 /b/, 0 groups\n"
            "re#1 1 parts, 0 groups\n");
  // The C calls the closure's function by its Match parameter.
  const std::string c = functionC("sub main() {\n  $w = sub ($m: Match): Str { $m.text }\n"
                                  "  print(\"ab\".replace_with(/b/, $w))\n}\n",
                                  "main");
  EXPECT_NE(c.find("(void*, vorn_match_t*))"), std::string::npos) << c;
}

// A function of a Match giving a Str is a bare C function only as a lambda
// written so and held by names; the back end refuses the other forms or
// does not build them yet.
TEST_F(LowerRegexTest, ReplaceWithCallbackFormsDeclined) {
  struct Case {
    std::string src;
    std::string_view why;
  };
  const std::string cb = "sub ($m: Match): Str { $m.text }";
  const std::string use = "  print(\"ab\".replace_with(/a/, $w))\n}\n";
  const Case cases[] = {
      // not written with both annotations: a closure
      {"sub main() {\n  $w = sub ($m: Match) { $m.text }\n" + use, "a lambda of type Func[Match, Str]"},
      // a value no name holds
      {"sub main() {\n  $w = if true { " + cb + " } else { " + cb + " }\n" + use,
       "a replace_with callback given by other than a name or a lambda"},
      {"sub mk(): Func[Match, Str] { " + cb + " }\nsub main() {\n  $w = mk()\n" + use, "the result of sub mk"},
      // passed to a sub, bound again to another function, printed
      {"sub go($w: Func[Match, Str]): Str = \"ab\".replace_with(/a/, $w)\nsub main() { print(go(" + cb + ")) }\n",
       "refused: 2:20: codegen supports the function given to go parameter $w only with Int, Bool, Str or Float "
       "parameters and an Int, Bool, Str, Float or Unit result"},
      {"sub main() {\n  mut $w = " + cb + "\n  $w = sub ($x: Int): Int { $x }\n  print($w(1))\n}\n",
       "the name $w bound to two types"},
      {"sub main() {\n  $w = " + cb + "\n  print($w)\n}\n", "refused: 3:3: codegen cannot print a Func value"},
      // capturing, where the acceptance pass does not refuse it
      {"sub main() {\n  $p = \"x\"\n  sub ($m: Match): Str { $p }\n  print(1)\n}\n",
       "a replace_with callback capturing a name"},
  };
  for (const Case& c : cases) {
    const std::string got = lower(c.src);
    EXPECT_TRUE(stopsAs(got, c.why)) << c.src << got;
  }
}

// is_some and is_none of a `~~` test without making a Match, the subject
// read before the splices.
TEST_F(LowerRegexTest, MatchTestedOnly) {
  const std::string got = lower("sub main() {\n"
                                "  $p = \"b\"\n"
                                "  print((\"ab\" ~~ /a<{$p}>/).is_none())\n"
                                "}\n");
  EXPECT_NE(got.find("%1:Str = RegexEscape %0($p)\n  %2:Bool = MatchTest \"ab\", re#0, \"a\", %1!\n"
                     "  Release %1\n  %3:Bool = Not %2\n"),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find("MatchRegex"), std::string::npos) << got;
}

// Regex.compile gives a Result whose error text is counted.
TEST_F(LowerRegexTest, Compile) {
  EXPECT_EQ(lower("sub main() { print(Regex.compile(\"a(\").is_err()) }\n"),
            "func main() Int\n"
            "  %0:Result[Regex, Str] = RegexCompile \"a(\"\n"
            "  %1:Bool = IsNone %0!\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2\n"
            "  Return 0\n");
}

// In a piece, which has no records of the checker's, the back end
// finds Regex.escape, Regex.literal and Regex.compile by their names, as
// outside one, a sub of the module bearing the name or not; a piece of the
// Result compile gives it refuses.
TEST(LowerRegexPieces, AssociatedFunctionsInAPiece) {
  using verdicts::New;
  verdicts::expectEach({
      {"escape, literal and compile",
       "sub main() {\n  $s = 'c.d'\n  print(\"{Regex.escape($s)} {Regex.literal('a' ~ 'b') == Regex.literal('ab')} "
       "{Regex.compile('a(').is_err()}\")\n}\n",
       New::Builds, ""},
      {"compile's Result shown", "sub main() {\n  print(\"{Regex.compile('a')}\")\n}\n", New::RefusesAlike,
       "2:9: codegen cannot interpolate a Option/Result value"},
      {"a sub of the name", "sub escape($s: Str): Str = $s\nsub main() {\n  print(\"{Regex.escape('.')}\")\n}\n",
       New::Builds, ""},
  });
}

// A Match is counted; it shows as a new text and compares by its texts.
TEST_F(LowerRegexTest, MatchRowAgreesWithTheOwnershipPass) {
  const codegen::TyRow* row = codegen::tyRowOf(TyKind::Match);
  ASSERT_NE(row, nullptr);
  const Ty* t = tys.Prim(TyKind::Match);
  EXPECT_TRUE(Counted(t));
  EXPECT_FALSE(row->retain.empty() || row->release.empty());
  EXPECT_EQ(row->showFresh, ShowMakesFresh(t));
  EXPECT_TRUE(Counted(tys.Option(t)));
}

// The printed loop finds each match once over the measured subject, skips
// an empty match where the last one ended, and frees a spliced program.
TEST_F(LowerRegexTest, PrintedMatchAndLoop) {
  const std::string m = functionC("sub f($s: Str): Str = ($s ~~ /(\\d)/).unwrap().text\nsub main() { }\n", "f");
  EXPECT_NE(m.find(".val = vorn_re_match_temp(vorn_re_site(&vresite"), std::string::npos) << m;
  EXPECT_NE(m.find(".tag = vt0.val != NULL ? 1LL : 0LL;"), std::string::npos) << m;
  // A test alone makes no Match; a spliced one frees the one it made.
  const std::string test = functionC("sub f($s: Str): Bool = ($s ~~ /(\\d)/).is_none()\nsub main() { }\n", "f");
  EXPECT_NE(test.find(" = vorn_re_match_test(vorn_re_site(&vresite"), std::string::npos) << test;
  EXPECT_EQ(test.find("vorn_re_match_temp"), std::string::npos) << test;
  const std::string spliced =
      functionC("sub f($s: Str): Bool = ($s ~~ /<{$s}>/).is_some()\nsub main() { }\n", "f");
  EXPECT_NE(spliced.find(", vv_d_s, 0, NULL);"), std::string::npos) << spliced;
  EXPECT_NE(spliced.find("vorn_match_free(vt"), std::string::npos) << spliced;
  const std::string loop = functionC(
      "sub f($s: Str, $p: Str): Str = $s.replace_with(/<{$p}>/, { $_.text })\nsub main() { }\n", "f");
  for (std::string_view want : {"= vorn_re_program(vorn_regex_compile_spliced(vreparts", "vorn_re_subject_len(",
                                "if (!vorn_re_find(", "continue; }", "= vorn_re_match_spans(",
                                "vorn_regex_program_free(vprog", "->count = (int64_t)vlen"})
    EXPECT_NE(loop.find(want), std::string::npos) << want << "\n" << loop;
}

}  // namespace
}  // namespace vorn::lower
