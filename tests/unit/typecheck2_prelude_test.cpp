// The prelude's root entries and the typing of prelude calls by receiver
// kind, in both call forms, through CheckModule on parsed sources.
#include <string>
#include <vector>

#include "typecheck/prelude.h"
#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

using PreludeTest = CheckTest;

// The constructors are typed before any scope is consulted; `or` and `match`
// are keywords, so their entries serve only the call check.
bool skipAsValue(std::string_view name) {
  return name == "Some" || name == "Ok" || name == "Err" || name == "or" || name == "match";
}

// Each entry read into type terms prints as its table text; as values the
// names have those types.
TEST_F(PreludeTest, RootEntries) {
  std::string src = "sub f() {\n";
  for (const PreludeEntry& e : preludeEntries()) {
    if (skipAsValue(e.name)) continue;
    src += "  ";
    src += e.name;
    src += ";\n";
  }
  src += "}\n";
  ASSERT_EQ(check(src), "");
  EXPECT_EQ(preludeEntries().size(), 53u);
  std::size_t i = 0;
  for (const PreludeEntry& e : preludeEntries()) {
    if (skipAsValue(e.name)) continue;
    EXPECT_EQ(typeOf(stmtExpr("f", i++)), e.type) << e.name;
  }
}

TEST_F(PreludeTest, StrRules) {
  run({
      {"sub f($s: Str): Str { $a = trim($s); $s.trim() }\n", ""},
      {"sub f($s: Str): Str { $s.trim(1) }\n", "1:23: expected 0 arguments, got 1\n"},
      {"sub f($s: Str): List[Str] { split($s) }\n", "1:29: expected 2 arguments, got 1\n"},
      // arguments are numbered among the written ones in both forms
      {"sub f($s: Str) { $a = $s.split(1); $b = split($s, 1) }\n",
       "1:32: argument 1 has type Int, expected Str\n1:51: argument 2 has type Int, expected Str\n"},
      {"sub f($s: Str): Result[Int, Str] { $a: List[Str] = $s.lines(); $s.parse_int() }\n", ""},
      {"sub f($s: Str): Str { $s.replace(\"a\", 1) }\n",
       "1:34: argument 1 has type Str, expected Regex\n1:39: argument 2 has type Int, expected Str\n"},
      {"sub f($s: Str): Str { $s.replace_with(/a/, { $_.text }) }\n", ""},
      {"sub f($s: Str): Str { $s.replace_with(/a/, sub($m: Str) = 1) }\n",
       "1:44: lambda body returns Int, expected Str\n1:44: callback parameter 1 has type Str, expected Match\n"
       "1:44: callback returns Int, expected Str\n"},
      // a Str method a Str does not have: not handled, and the general call
      // check uses the root entry
      {"sub f($s: Str) { $a = $s.upper(); $b = $s.count() }\n", ""},
  });
}

TEST_F(PreludeTest, OptionRules) {
  run({
      {"sub f($o: Option[Int]): Int { $a: Bool = $o.is_some(); $b = $o.unwrap_or(2); $o.expect(\"x\") }\n", ""},
      {"sub f($o: Option[Int]) { $a = $o.unwrap_or(\"s\") }\n", "1:44: argument 1 has type Str, expected Int\n"},
      {"sub f($o: Option[Int]): Result[Int, Str] { $o.ok_or(\"e\") }\n", ""},
      {"sub f($o: Option[Int]): Result[Int, Str] { $o.ok_or() }\n",
       "1:44: expected 1 arguments, got 0\n"},
      {"sub f($o: Option[Int]): Option[Str] { $o.map({ \"s\" }) }\n", ""},
      {"sub f($o: Option[Int]): Option[Int] { $o.filter({ $_ > 1 }) }\n", ""},
      // every lambda has a parameter; a sub without parameters fits
      {"sub z(): Int = 0\nsub f($o: Option[Int]): Int { $a = $o.unwrap_or_else({ 1 }); $o.unwrap_or_else(z) }\n",
       "2:54: callback expects 1 parameter(s), expected 0\n"},
      {"sub f($o: Option[Int]): Option[Int] { $o.and_then({ Some($_) }) }\n", ""},
      {"sub f($o: Option[Int]): Int { $o.and_then({ $_ + 1 }) }\n",
       "1:43: callback returns Int, expected Option\n"},
  });
}

TEST_F(PreludeTest, ListRules) {
  run({
      {"sub f(@l: List[Int]): Int { $a: List[Int] = @l.sort(); $b: Bool = @l.is_empty(); sum(@l) }\n", ""},
      {"sub f(@l: List[Str]): Str { @l.sum() }\n", "1:29: sum receiver has element type Str, expected Int or Float\n"},
      // the element check is made whatever the count
      {"sub f(@l: List[Str]): Str { max(@l, 1) }\n",
       "1:29: expected 1 arguments, got 2\n1:29: max receiver has element type Str, expected Int or Float\n"},
      {"sub f(@l: List[Float]) { $a = min(@l); $b = @l.sum(); $c = [].sum() }\n", ""},
      {"sub f[T](@l: List[T]): T { @l.min() }\n", ""},
      {"sub f(@l: List[Str]): Str { @l.join(\", \") }\n", ""},
      {"sub f(@l: List[Int]): Str { @l.join(1) }\n",
       "1:29: join receiver has element type Int, expected Str\n1:37: argument 1 has type Int, expected Str\n"},
      {"sub f(@l: List[Int]): Option[Int] { $a = @l.take(1); $b: Bool = @l.contains(2); @l.get(\"x\") }\n",
       "1:88: argument 1 has type Str, expected Int\n"},
      {"sub f(@l: List[Int]): List[Int] { @l.map({ $_ * 2 }) }\n", ""},
      {"sub f(@l: List[Int]): List[Str] { map(@l, sub($x: Int): Str = \"s\") }\n", ""},
      {"sub f(@l: List[Int]): Option[Int] { $a = @l.filter({ $_ > 0 }); @l.find({ $_ }) }\n",
       "1:73: lambda body returns Int, expected Bool\n1:73: callback returns Int, expected Bool\n"},
      // the first inference types $_ as Unknown and is provisional: only
      // the second, with $_ a List[Int], reports
      {"sub f(@l: List[List[Int]]): List[Int] { @l.map({ $_[0] }) }\n", ""},
      {"sub f(@l: List[Int]): Int { @l.reduce(0, { $_ }) }\n",
       "1:42: callback expects 1 parameter(s), expected 2\n"},
      {"sub f(@l: List[Int]): Int { @l.reduce(0, sub($acc, $x) = $acc + $x) }\n", ""},
      {"sub f(@l: List[Int]): Unit { @l.each({ print($_) }) }\n", ""},
      {"sub f(@l: List[Int]) { @l.each(1) }\n", "1:32: argument 1 has type Int, expected sub(Int): <?>\n"},
      // a Never argument passes where a callback is expected, as it passes
      // every argument check; the callback then supplies nothing
      {"sub boom(): Never = boom()\nsub f(@l: List[Int]): Int { $a = @l.each(boom()); @l.map(boom()) }\n",
       "2:1: sub f body returns List[<?>], expected Int\n"},
  });
}

TEST_F(PreludeTest, ResultRules) {
  const std::string r = "sub f($r: Result[Int, Str])";
  run({
      {r + ": Int { $a: Bool = $r.is_ok(); $b: Option[Str] = $r.err(); $c: Option[Int] = $r.ok(); $r.unwrap() }\n",
       ""},
      {r + ": Int { $r.unwrap_or_else({ 0 }) }\n", ""},
      {r + ": Int { $r.unwrap_or_else(sub($e: Int) = 0) }\n",
       "1:54: callback parameter 1 has type Int, expected Str\n"},
      {r + ": Result[Bool, Str] { $r.map({ true }) }\n", ""},
      {r + ": Result[Int, Int] { $r.map_err({ 1 }) }\n", ""},
      {r + ": Result[Int, Int] { $r.map_err() }\n",
       "1:49: expected 1 arguments, got 0\n"},
      {r + " { $a = $r.and_then({ 1 }) }\n", "1:48: callback returns Int, expected Result\n"},
      {r + ": Result[Int, Str] { $r.and_then({ Ok($_) }) }\n", ""},
      // or_else: checkCallback and the rule both compare the result
      {"sub g($e: Str): Int = 0\n" + r + ": Result[Int, Str] { $r.or_else(g) }\n",
       "2:60: callback returns Int, expected Result[Int, Str]\n"
       "2:60: callback returns Int, expected Result[Int, Str]\n"},
      {r + ": Result[Int, Str] { $r.or_else({ 1 }) }\n",
       "1:60: lambda body returns Int, expected Result[Int, Str]\n"
       "1:60: callback returns Int, expected Result[Int, Str]\n"
       "1:60: callback returns Int, expected Result[Int, Str]\n"},
      // a Never result passes checkCallback but not the rule's own test
      {"sub boom(): Never = boom()\n" + r + ": Result[Int, Str] { $r.or_else({ boom() }) }\n",
       "2:60: callback returns Never, expected Result[Int, Str]\n"},
  });
}

TEST_F(PreludeTest, MapRules) {
  const std::string m = "sub f(%m: Map[Str, Int])";
  run({
      {m + ": List[Int] { $a: List[Str] = %m.keys(); $b: Bool = %m.has_key(\"k\"); %m.values() }\n", ""},
      {m + ": Option[Int] { %m.get(1) }\n", "1:48: argument 1 has type Int, expected Str\n"},
      {m + ": Map[Str, Int] { $a = %m.remove(\"k\"); set(%m, \"k\", \"v\") }\n",
       "1:77: argument 3 has type Str, expected Int\n"},
  });
}

// A wrongly counted call still gets its rule's result, with Unknown for
// every part a skipped check or argument would have supplied.
TEST_F(PreludeTest, ResultsAtAWrongCount) {
  struct {
    const char* call;
    const char* type;
  } cases[] = {
      {"$o.map()", "Option[<?>]"},
      {"$o.and_then()", "<?>"},
      {"$o.ok_or()", "Result[Int, <?>]"},
      {"$o.unwrap_or_else()", "Int"},
      {"$l.map({ $_ }, 1)", "List[<?>]"},
      {"$l.reduce(0)", "<?>"},
      {"$l.find()", "Option[Int]"},
      {"sum($l, 1)", "Int"},
      {"$r.map()", "Result[<?>, Str]"},
      {"$r.map_err()", "Result[Int, <?>]"},
      {"$r.and_then()", "<?>"},
      {"$r.or_else()", "Result[Int, Str]"},
      {"$m.set(\"k\")", "Map[Str, Int]"},
      {"$s.replace_with(/a/)", "Str"},
  };
  for (const auto& c : cases) {
    const std::string got = check(inSub(c.call));
    EXPECT_NE(got.find(" arguments, got "), std::string::npos) << got;
    EXPECT_EQ(typeOf(stmtExpr("f", 0)), c.type) << c.call;
  }
}

TEST_F(PreludeTest, ReceiverAndDispatch) {
  run({
      // the receiver is the first argument of known type, not item 0
      {"sub f($u, @l: List[Int]) { $a = $u.get(@l) }\n", "1:40: argument 1 has type List[Int], expected Int\n"},
      // keys of a list: the List rules lack it, so the root entry checks it
      {"sub f(@l: List[Int]) { $a = keys(@l) }\n", "1:34: argument 1 has type List[Int], expected Map[Str, <?>]\n"},
      // a module sub named like a rule takes the call, as it does when the
      // program runs: its own signature checks it, in both call forms
      {"sub trim($n: Int): Int = $n\nsub f($s: Str): Str { $a: Int = trim(1); trim($s) }\n",
       "2:47: argument 1 has type Str, expected Int\n2:1: sub f body returns Int, expected Str\n"},
      {"sub trim($n: Int): Int = $n\nsub f($s: Str): Int { trim($s) }\n",
       "2:28: argument 1 has type Str, expected Int\n"},
      {"sub trim($s: Str): Int = 1\nsub f($s: Str): Int { trim($s) + $s.trim() }\n", ""},
      {"sub trim($s: Str): Int = 1\nsub f($n: Int): Int { $n.trim() }\n", "2:23: argument 1 has type Int, expected Str\n"},
      // an error in the argument of a user sub's call is reported twice
      {"sub g($n: Int) = 0\nsub f() { g(1 + \"a\") }\n",
       "2:13: operator + requires matching operand types, got Int and Str\n"
       "2:13: operator + requires matching operand types, got Int and Str\n"},
      // print and panic have no rules
      {"sub f($s: Str): Never { print($s); panic($s) }\n", ""},
      {"sub f($s: Str) { panic(1) }\n", "1:24: argument 1 has type Int, expected Str\n"},
      // a named sub as a callback value
      {"sub even($n: Int): Bool = true\nsub f(@l: List[Int]): List[Int] { filter(@l, even) }\n", ""},
  });
}

TEST_F(PreludeTest, HandledCallsRecordNoSignature) {
  ASSERT_EQ(check("sub f(@l: List[Int]): List[Int] {\n"
                  "  $a = @l.map({ $_ * 2 });\n"
                  "  map(@l, { $_ })\n"
                  "}\n"),
            "");
  const ast::Node* method = stmtExpr("f", 0);
  EXPECT_EQ(CallSig(info, method), nullptr);
  EXPECT_EQ(typeOf(method), "List[Int]");
  // the lambda's last inference is the one against the expected type
  EXPECT_EQ(typeOf(ast::cast<ast::CallExpr>(method)->Args[0]), "sub(Int): Int");
  const ast::Node* fn = stmtExpr("f", 1);
  EXPECT_EQ(CallSig(info, fn), nullptr);
  EXPECT_EQ(typeOf(ast::cast<ast::CallExpr>(fn)->Callee), "none");
}

TEST_F(PreludeTest, RegexValue) {
  run({
      {"sub main(): Int { $r: Result[Regex, Str] = Regex.compile(\"a+\"); $s: Str = Regex.escape(\"x\"); 0 }\n", ""},
      {"sub main() { $r = Regex.find(\"x\") }\n", "1:19: Regex has no associated function find\n"},
      {"sub main() { $r = Regex.literal(\"a\"); $s = $r.compile(1) }\n",
       "1:55: argument 1 has type Int, expected Str\n"},
      {"sub main() { $r = /a/.split(\"x\") }\n", "1:19: Regex has no associated function split\n"},
  });
}

}  // namespace
}  // namespace vorn::typecheck
