// The fused forms of grammars and Matches: a node read out of a tree that a
// parameter or a binding holds is borrowed (the Held forms, counting
// nothing), a node's text is compared where it lies, and parse_int of a
// Match's named group reads the group where it lies in the subject.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lower/lower.h"
#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerFusedTest : public LowerFixture {};

constexpr std::string_view kCalc =
    "grammar Calc {\n"
    "  rule TOP { <expr> }\n"
    "  rule expr { <num> <rest> }\n"
    "  rule rest { <addop> <num> <rest> | }\n"
    "  token addop { '+' | '-' }\n"
    "  token num { \\d+ }\n"
    "}\n";

std::string withCalc(std::string_view rest) { return std::string(kCalc) + std::string(rest); }

// A walk of a parameter's tree counts nothing: the child, the held match
// subject, the arm's binding and the unwrapped child are all borrowed, and
// the text is compared in place.
TEST_F(LowerFusedTest, WalkOfAParametersTreeCountsNothing) {
  EXPECT_EQ(lower(withCalc("sub walk($r: Bush): Int {\n"
                           "  match $r<addop> {\n"
                           "    Some($op) { if $op.text == \"+\" { walk(unwrap($r<rest>)) } else { 0 } }\n"
                           "    None { 1 }\n"
                           "  }\n"
                           "}\n"
                           "sub main() { }\n")),
            "func walk(%0 $r: Bush) Int\n"
            "  %1:Option[Bush] = BushCapHeld %0($r), \"addop\"\n"
            "  %2:Option[Bush] = Bind %1\n"
            "  %4:Bool = Move true\n"
            "  %5:Bool = IsSome %2\n"
            "  If %5\n"
            "    %6:Bush = BushPayloadHeld %2\n"
            "    %7($op):Bush = Bind %6\n"
            "    %4:Bool = Move false\n"
            "    %9:Bool = BushTextEq %7($op), \"+\"\n"
            "    If %9\n"
            "      %10:Option[Bush] = BushCapHeld %0($r), \"rest\"\n"
            "      %11:Bush = BushUnwrapHeld %10\n"
            "      %12:Int = Call #0, %11\n"
            "      %8:Int = Move %12\n"
            "    Else\n"
            "      %8:Int = Move 0\n"
            "    EndIf\n"
            "    %3:Int = Move %8\n"
            "  EndIf\n"
            "  If %4\n"
            "    %13:Bool = IsNone %2\n"
            "    If %13\n"
            "      %4:Bool = Move false\n"
            "      %3:Int = Move 1\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %4\n"
            "    MatchFail\n"
            "  EndIf\n"
            "  Return %3\n"
            "func main() Int\n"
            "  Return 0\n"
            "grammar#0 Calc\n");
}

// What no holder keeps is counted as before: a child of a fresh tree, and
// a borrowed node kept in a mutable binding or returned gains an owner.
// The text on the right of != is compared in place too.
TEST_F(LowerFusedTest, FreshTreesAndKeptNodesAreCounted) {
  EXPECT_EQ(lower(withCalc("sub pick($r: Bush, $s: Str): Bush {\n"
                           "  mut $n = unwrap($r<num>)\n"
                           "  if \"\" != $n.text { $n = unwrap(unwrap(Calc.parse($s))<expr>) }\n"
                           "  $n\n"
                           "}\n"
                           "sub main() { }\n")),
            "func pick(%0 $r: Bush, %1 $s: Str) Bush\n"
            "  %2:Option[Bush] = BushCapHeld %0($r), \"num\"\n"
            "  %3:Bush = BushUnwrapHeld %2\n"
            "  Retain %3\n"
            "  %4($n):Bush = Bind %3\n"
            "  %5:Bool = BushTextEq %4($n), \"\"\n"
            "  %6:Bool = Not %5\n"
            "  If %6\n"
            "    %7:Option[Bush] = ParseGrammar %1($s), grammar#0\n"
            "    %8:Bush = Unwrap %7!\n"
            "    Release %7\n"
            "    %9:Option[Bush] = BushCap %8!, \"expr\"\n"
            "    Release %8\n"
            "    %10:Bush = Unwrap %9!\n"
            "    Release %9\n"
            "    Release %4($n)\n"
            "    %4($n):Bush = Move %10!\n"
            "  EndIf\n"
            "  Retain %4($n)\n"
            "  Release %4($n)\n"
            "  Return %4($n)\n"
            "func main() Int\n"
            "  Return 0\n"
            "grammar#0 Calc\n");
}

// The text compared in place: a constant by its length and bytes (the
// empty one by length alone), any other Str up to its end.
TEST_F(LowerFusedTest, TextComparedInPlaceC) {
  const std::string c = functionC(
      withCalc("sub same($r: Bush, $s: Str): Bool = $r.text == \"+\" || $r.text == \"\" || $r.text == $s\n"
               "sub main() { }\n"),
      "same");
  EXPECT_NE(c.find(" = ((vv_d_r)->len == 1 && memcmp((vv_d_r)->at, \"+\", 1) == 0) ? 1LL : 0LL;"), std::string::npos)
      << c;
  EXPECT_NE(c.find(" = (vv_d_r)->len == 0 ? 1LL : 0LL;"), std::string::npos) << c;
  EXPECT_NE(c.find(" = (strncmp((vv_d_r)->at, (vv_d_s), (size_t)(vv_d_r)->len) == 0 && (vv_d_s)[(vv_d_r)->len] == "
                   "'\\0') ? 1LL : 0LL;"),
            std::string::npos)
      << c;
  EXPECT_EQ(c.find("vorn_bush_text"), std::string::npos) << c;
  EXPECT_EQ(c.find("vorn_retain"), std::string::npos) << c;
}

// parse_int of a named group of the callback's Match reads the group where
// it lies (its index among the literal's groups, either call form of
// unwrap); a Match whose literal is not known (a parameter) is read as
// written.
TEST_F(LowerFusedTest, NamedGroupParsedInPlace) {
  const std::string src =
      "sub year($m: Match): Int = parse_int(unwrap($m<y>)).unwrap_or(0)\n"
      "sub main() {\n"
      "  print(replace_with(\"on 2024-02-29\", /(?<y>\\d{4})-(?<m>\\d\\d)-(?<d>\\d\\d)/, {\n"
      "    $v = parse_int(unwrap($_<m>)).unwrap() + parse_int($_<y>.unwrap()).unwrap()\n"
      "    \"$v\"\n"
      "  }))\n"
      "}\n";
  const std::string dump = lower(src);
  EXPECT_NE(dump.find("func year(%0 $m: Match) Int\n"
                      "  %1:Option[Str] = MatchCapture %0($m), \"y\"\n"
                      "  %2:Str = Unwrap %1!\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("  %1:Match = ReplaceWithNext %0, re#0\n"
                      "    %2:Result[Int, Str] = MatchParseInt %1, index 2\n"
                      "    %3:Int = Unwrap %2!\n"
                      "    Release %2\n"
                      "    %4:Result[Int, Str] = MatchParseInt %1, index 1\n"),
            std::string::npos)
      << dump;
  const std::string c = functionC(src, "main");
  EXPECT_NE(c.find(" = vorn_match_parse_int(vt1, 1, &vt2.ok);"), std::string::npos) << c;
  EXPECT_NE(c.find(" = vorn_match_parse_int(vt1, 0, &vt4.ok);"), std::string::npos) << c;
}

// A match over `~~` whose Match no arm reads searches without making one;
// one an arm reads is made and counted as before.
TEST_F(LowerFusedTest, UnreadMatchIsNeverMade) {
  const std::string dump = lower(
      "sub hit($s: Str): Int {\n"
      "  match $s ~~ /-(\\d*7)$/ {\n"
      "    Some($m) { 1 }\n"
      "    None { 0 }\n"
      "  }\n"
      "}\n"
      "sub text($s: Str): Str {\n"
      "  match $s ~~ /\\d+/ {\n"
      "    Some($m) { $m.text }\n"
      "    None { \"\" }\n"
      "  }\n"
      "}\n"
      "sub main() { }\n");
  EXPECT_NE(dump.find("func hit(%0 $s: Str) Int\n"
                      "  %1:Option[Match] = MatchRegexUnread %0($s), re#0\n"
                      "  %2:Option[Match] = Bind %1\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("    %6:Match = MatchPayloadUnread %2\n"
                      "    %7($m):Match = Bind %6\n"),
            std::string::npos)
      << dump;
  const std::size_t text = dump.find("func text(");
  ASSERT_NE(text, std::string::npos) << dump;
  EXPECT_EQ(dump.find("Unread", text), std::string::npos) << dump;
  EXPECT_NE(dump.find("MatchRegex %0($s), re#1", text), std::string::npos) << dump;
  EXPECT_EQ(dump.substr(0, text).find("Release"), std::string::npos) << dump;
}

}  // namespace
}  // namespace vorn::lower
