// Match expressions: arm typing, patterns against the subject's type, guards
// and top-level exhaustiveness.
#include <string>
#include <vector>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

// An enum and a sub whose parameters give the subjects.
std::string withSubjects(const std::string& body) {
  return "enum Abc { A, B($p: Int), C }\n"
         "sub f($e: Abc, $o: Option[Int], $oo: Option[Option[Int]], $r: Result[Int, Str], $b: Bool, $i: Int, "
         "$s: Str, $u, $n: Never, $t: T) {\n" +
         body + "\n}\n";
}

class MatchTest : public CheckTest {
 protected:
  // Each case gives only the sub's body. The whole message text is compared, so an extra report
  // fails a case as surely as a missing one, and a failure prints the unwrapped body and lets the
  // remaining cases run.
  void matches(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(check(withSubjects(c.src)), c.want) << c.src;
  }
};

// Subjects of type Abc, Option or Result have their missing variants named, in declaration order
// for Abc. Bool, Int, Str and open subjects need a catch-all arm, even when true and false both
// appear; a Never subject needs no arm at all. A variant counts as covered by its name alone:
// B("s") draws a pattern error, yet B is not listed as missing.
TEST_F(MatchTest, Exhaustiveness) {
  matches({
      {"match $e { A { } C { } }", "3:1: non-exhaustive match: missing B\n"},
      {"match $e { }", "3:1: non-exhaustive match: missing A, B, C\n"},
      {"match $e { A { } B($x) { } C { } }", ""},
      {"match $o { None { } }", "3:1: non-exhaustive match: missing Some\n"},
      {"match $o { Some($x) { } }", "3:1: non-exhaustive match: missing None\n"},
      {"match $r { Err($x) { } }", "3:1: non-exhaustive match: missing Ok\n"},
      {"match $b { true { } false { } }", "3:1: non-exhaustive match: add a wildcard _ arm\n"},
      {"match $i { 1 { } }", "3:1: non-exhaustive match: add a wildcard _ arm\n"},
      {"match $s { \"a\" { } }", "3:1: non-exhaustive match: add a wildcard _ arm\n"},
      {"match $u { }", "3:1: non-exhaustive match: add a wildcard _ arm\n"},
      {"match $n { }", ""},
      // Guards are not considered, nor are nested patterns.
      {"match $i { _ if false { } }", ""},
      {"match $i { $x { } }", ""},
      {"match $oo { Some(Some($x)) { } None { } }", ""},
      // Names of no variant count, without effect.
      {"match $e { A { } Zed { } }", "3:18: Abc has no variant Zed\n3:1: non-exhaustive match: missing B, C\n"},
      {"match $e { A { } C { } B(\"s\") { } }", "3:26: pattern has type Str, expected Int\n"},
  });
}

// Annotating the binding as Unit makes the mismatch message spell out the type of the match. Arms
// of type Never, open type or T are passed over when that type is chosen, so { $u } followed by {
// 2 } gives Int. A match of type Never fits Unit, hence the empty results at the end.
TEST_F(MatchTest, ArmTypes) {
  matches({
      {"$v: Unit = match $i { 1 { 1 } _ { $n } }", "3:1: binding $v has type Int, expected Unit\n"},
      {"$v: Unit = match $i { 1 { $u } _ { 2 } }", "3:1: binding $v has type Int, expected Unit\n"},
      {"$v: Unit = match $i { 1 { 2 } _ { $u } }", "3:1: binding $v has type Int, expected Unit\n"},
      {"$v: Unit = match $i { 1 { 2 } _ { \"s\" } }",
       "3:31: match arm returns Str, expected Int\n3:1: binding $v has type Int, expected Unit\n"},
      {"$v: Unit = match $i { 1 { $t } _ { [1] } }", "3:1: binding $v has type List[Int], expected Unit\n"},
      // The first arm fixes the type; assignable, so List[Never] refuses List[Int].
      {"$v: Unit = match $i { 1 { [$n] } _ { [1] } }",
       "3:34: match arm returns List[Int], expected List[Never]\n"
       "3:1: binding $v has type List[Never], expected Unit\n"},
      // Every arm Never, or no arm: the match is Never.
      {"$v: Unit = match $i { _ { $n } }", ""},
      {"$v: Unit = match $n { }", ""},
  });
}

// Open and Never subjects accept a literal pattern, but T refuses one. A variant pattern on either
// binds no names, so $x in the arm is undefined, though only the open subject also has the pattern
// itself reported. The wildcard arms keep exhaustiveness messages out of the results. The arity
// wording differs as well: "1 field" for Option and Result, "field(s)" for declared enums.
TEST_F(MatchTest, PatternsAgainstTheSubject) {
  matches({
      {"match $s { 1 { } _ { } }", "3:12: pattern has type Int, expected Str\n"},
      {"match $u { 1 { } _ { } }", ""},
      {"match $n { 1 { } }", ""},
      {"match $t { 1 { } _ { } }", "3:12: pattern has type Int, expected T\n"},
      {"match $i { 1.5 { } \"s\" { } true { } () { } 2 { } _ { } }",
       "3:12: pattern has type Float, expected Int\n3:20: pattern has type Str, expected Int\n"
       "3:28: pattern has type Bool, expected Int\n3:37: pattern has type Unit, expected Int\n"},
      {"match $u { Some($x) { $x } _ { } }",
       "3:12: cannot match variant pattern against type <?>\n3:23: undefined binding $x\n"},
      {"match $n { Some($x) { $x } }", "3:23: undefined binding $x\n"},
      {"match $i { A { } _ { } }", "3:12: cannot match variant pattern against type Int\n"},
      {"match $o { Some($a, $b2) { } None { } }", "3:12: variant Some expects 1 field, got 2\n"},
      {"match $o { Some { } None { } }", "3:12: variant Some expects 1 field, got 0\n"},
      {"match $o { Some($x) { } None($y) { } }", "3:25: variant None expects 0 fields, got 1\n"},
      {"match $o { Ok($x) { } _ { } }", "3:12: Option has no variant Ok\n"},
      {"match $r { Ok { } Err($x, $y) { } }",
       "3:12: variant Ok expects 1 field, got 0\n3:19: variant Err expects 1 field, got 2\n"},
      {"match $r { Some($x) { } _ { } }", "3:12: Result has no variant Some\n"},
      {"match $e { B { } _ { } }", "3:12: variant B expects 1 field(s), got 0\n"},
      {"match $e { A($x) { } _ { } }", "3:12: variant A expects 0 field(s), got 1\n"},
      // Sub-patterns are checked against the payload types.
      {"match $e { B(\"s\") { } _ { } }", "3:14: pattern has type Str, expected Int\n"},
      {"match $oo { Some(Some(\"s\")) { } _ { } }", "3:23: pattern has type Str, expected Int\n"},
  });
}

// A plain name takes the subject's whole type, Option[Int] for $v, while a name inside a variant
// takes its payload's type. A guard passes as Bool or as an open type; Never is refused here
// although it is accepted in many other places.
TEST_F(MatchTest, BindingsAndGuards) {
  matches({
      {"match $o { $v { $a: Str = $v } }", "3:17: binding $a has type Option[Int], expected Str\n"},
      {"match $e { B($p) { $a: Str = $p } _ { } }", "3:20: binding $a has type Int, expected Str\n"},
      {"match $r { Ok($x) { $a: Str = $x } Err($x) { $a: Int = $x } }",
       "3:21: binding $a has type Int, expected Str\n3:46: binding $a has type Str, expected Int\n"},
      // Each arm has its own scope.
      {"match $o { Some($x) { } None { $x } }", "3:32: undefined binding $x\n"},
      // The guard sees the pattern's names.
      {"match $o { Some($x) if $x > 0 { } _ { } }", ""},
      {"match $i { _ if $i { } }", "3:17: guard must be Bool, got Int\n"},
      {"match $i { _ if $u { } }", ""},
      {"match $i { _ if $n { } }", "3:17: guard must be Bool, got Never\n"},
      {"match $i { _ if $t { } }", "3:17: guard must be Bool, got T\n"},
  });
}

TEST_F(MatchTest, ReportsComeInArmOrderThenExhaustiveness) {
  // The undefined subject is left open, so the literals 1 and "s" draw no pattern error, but a
  // wildcard is still demanded. That last report stands at 3:1, before the others in the source,
  // because coverage is judged after all arms.
  EXPECT_EQ(check(withSubjects("match $zz { 1 if 2 { $q } \"s\" { 1 } }")),
            "3:7: undefined binding $zz\n"
            "3:18: guard must be Bool, got Int\n"
            "3:22: undefined binding $q\n"
            "3:1: non-exhaustive match: add a wildcard _ arm\n");
}

TEST_F(MatchTest, TheMatchTypeIsRecorded) {
  ASSERT_EQ(check(withSubjects("$v = match $o { Some($x) { $x } None { 0 } }")), "");
  EXPECT_EQ(typeOf(stmtExpr("f", 0)), "Int");
  auto* m = ast::cast<ast::MatchExpr>(stmtExpr("f", 0));
  EXPECT_EQ(typeOf(m->Subject), "Option[Int]");
  // The type belongs to the match expression; the arm's block has no record of its own, which
  // shows as "none".
  EXPECT_EQ(typeOf(m->Arms[0]->Body), "none");
  // The literal of a literal pattern is not inferred.
  ASSERT_EQ(check(withSubjects("match $i { 7 { } _ { } }")), "");
  // The second check parsed a new source, so the pattern is fetched from the new tree and not
  // through m.
  auto* lit = ast::cast<ast::LiteralPattern>(ast::cast<ast::MatchExpr>(stmtExpr("f", 0))->Arms[0]->Pattern);
  EXPECT_EQ(typeOf(lit->Value), "none");
}

}  // namespace
}  // namespace vorn::typecheck
