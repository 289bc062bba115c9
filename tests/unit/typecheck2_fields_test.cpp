// Field access and lambdas typed with and without an expected function
// type, through CheckModule on parsed sources: error lines, and the function
// types recorded for lambdas.
#include <string>
#include <vector>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

using FieldsTest = CheckTest;

const std::string kPoint =
    "class Point {\n has $.x: Int\n has $!hidden: Str\n sub origin(): Point = Point(x: 0, hidden: \"\")\n}\n";

// Function types can be written in no annotation; an imported module
// supplies subs that take callbacks.
class LambdaTest : public CheckTest {
 protected:
  ModuleType util;
  Imports imports{{"util", &util}};

  void SetUp() override {
    const Type* r = newTypeParam("R");
    util.Members.emplace("app", newFunc({newFunc({intType()}, boolType())}, intType()));
    util.Members.emplace("app0", newFunc({newFunc({}, intType())}, intType()));
    util.Members.emplace("appR", newFunc({newFunc({intType()}, r)}, r));
    util.Members.emplace("appO", newFunc({newFunc({intType()}, newOption(intType()))}, intType()));
  }

  void runWith(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(check("import util\n" + c.src, &imports), c.want) << c.src;
  }
};

TEST_F(FieldsTest, FieldAccess) {
  run({
      {kPoint + "sub main(): Int { $p = Point.origin(); $p.x }\n", ""},
      {kPoint + "sub main() { $p = Point.origin(); $h = $p.hidden }\n", "6:40: Point has no public field hidden\n"},
      // also on $self: a method reaches private fields by their $! names
      {"class P {\n has $!h: Str\n sub peek($self): Str = $self.h\n sub ok($self): Str = $!h\n}\n",
       "3:25: P has no public field h\n"},
      // unknown names on a class value and any field of other kinds: silent
      {"class P { has $.x: Int }\nsub f($p: P, $u, $s: Str, @l: List[Int]) { $a = $p.nosuch; $b = $u.y; $c = $s.len;"
       " $d = @l.n }\n",
       ""},
      {"enum E { A }\nsub f($e: E) { $a = $e.tag }\n", ""},
      {"sub f($m: Match, $b: Bush): Str { $x = $b.text; $m.text }\n", ""},
      {"sub f($m: Match) { $a = $m.start }\n", "1:25: Match has no field start\n"},
      {"sub f($b: Bush) { $a = $b.kind }\n", "1:24: Bush has no field kind\n"},
      // associated functions as values
      {"sub main() { $f = Regex.split }\n", "1:19: Regex has no associated function split\n"},
      {"grammar G { rule r { \"x\" } }\nsub main() { $f = G.rules }\n",
       "2:19: grammar G has no associated function rules\n"},
  });
}

TEST_F(FieldsTest, FieldTypes) {
  ASSERT_EQ(check(kPoint +
                  "grammar G { rule r { \"x\" } }\n"
                  "enum E { A\n sub make(): E = A }\n"
                  "sub f($p: Point, $n: Never, $m: Match) {\n"
                  "  $p.x\n"
                  "  Point.origin\n"
                  "  Regex.compile\n"
                  "  Regex.escape\n"
                  "  Regex.literal\n"
                  "  G.parse\n"
                  "  E.make\n"
                  "  $n.x\n"
                  "  $m.text\n"
                  "}\n"),
            "");
  const char* want[] = {
      "Int",       "sub(): Point", "sub(Str): Result[Regex, Str]", "sub(Str): Str", "sub(Str): Regex",
      "sub(Str): Option[Bush]", "sub(): E", "Never", "Str",
  };
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(typeOf(stmtExpr("f", i)), want[i]) << i;
}

TEST_F(FieldsTest, AClassNameWithoutSuchAssociatedFunctionIsAValue) {
  // Point.x: no associated function x, so Point is inferred; its root
  // binding is the class type, and x its public field.
  ASSERT_EQ(check("class Point { has $.x: Int }\nsub f() { Point.x }\n"), "");
  EXPECT_EQ(typeOf(stmtExpr("f", 0)), "Int");
}

// Sources below start on line 2, after "import util".
TEST_F(LambdaTest, Errors) {
  runWith({
      {"sub f() { $g = sub($a: Int): Int = \"s\" }\n", "2:16: lambda body returns Str, expected Int\n"},
      {"sub f() { util::app(sub($a, $b) = true) }\n", "2:21: lambda expects 2 parameter(s), expected 1\n"
       "2:21: argument 1 has type sub(Int, <?>): Bool, expected sub(Int): Bool\n"},
      // the annotated result is compared with the body, then with the
      // expected result
      {"sub f() { util::app(sub($a): Int = \"s\") }\n",
       "2:21: lambda body returns Str, expected Int\n2:21: lambda body returns Int, expected Bool\n"
       "2:21: argument 1 has type sub(Int): Int, expected sub(Int): Bool\n"},
      {"sub f() { util::app({ $_ + 1 }) }\n",
       "2:21: lambda body returns Int, expected Bool\n"
       "2:21: argument 1 has type sub(Int): Int, expected sub(Int): Bool\n"},
      // an annotated parameter keeps its annotation; the caller compares
      {"sub f() { util::app(sub($a: Str) = true) }\n",
       "2:21: argument 1 has type sub(Str): Bool, expected sub(Int): Bool\n"},
      // Never passes an annotation, and without one the expected result;
      // open expected results are never reported against
      {"sub boom(): Never = boom()\nsub f() { $g = sub($a: Int): Bool = boom(); $h = sub(): Int = boom() }\n", ""},
      // ... but the call compares function types by Equal
      {"sub boom(): Never = boom()\nsub f() { util::app({ boom() }) }\n",
       "3:21: argument 1 has type sub(Int): Never, expected sub(Int): Bool\n"},
      {"sub f(): Str { util::appR({ \"s\" }) }\n", ""},
      // an annotation that differs from the expected result is reported by
      // the second comparison even when the body is Never
      {"sub boom(): Never = boom()\nsub f() { util::app(sub($a): Int = boom()) }\n",
       "3:21: lambda body returns Int, expected Bool\n"
       "3:21: argument 1 has type sub(Int): Int, expected sub(Int): Bool\n"},
      // mut bindings of the enclosing body may be neither read nor assigned
      {"sub f() { mut $n = 0; $g = { $n }; $h = { $n = 1 }; $k = { mut $n = 1 } }\n",
       "2:30: cannot capture mut binding $n in a closure; bind it immutably first (§7.4)\n"
       "2:43: cannot assign to captured mut binding $n inside a closure; bind it immutably first (§7.4)\n"},
      // ? inside a lambda is checked against the lambda's own result: the
      // expected one, the annotated one, else open
      {"sub f(): Int { util::appO({ $o: Option[Int] = None; $o? ; None }) }\n", ""},
      {"sub f(): Int { $g = { $o: Option[Int] = None; $o? }; 0 }\n", ""},
      {"sub f(): Int { $g = sub(): Int { $o: Option[Int] = None; $o? }; 0 }\n",
       "2:58: ? on Option requires the enclosing sub to return Option, but it returns Int\n"},
  });
}

// A lambda argument whose parameters are not all annotated is inferred once
// before anything is known of them ($_ Unknown) and again with the expected
// types; only the second inference reports. A lambda no rule infers again
// keeps the reports of its one inference; an annotated one is not
// provisional and reports on each inference.
TEST_F(LambdaTest, AProvisionalFirstInferenceReportsNothing) {
  runWith({
      {"sub f(): List[Int] { [[1, 2], [3]].map({ $_[0] }) }\n", ""},
      {"sub f(): List[Int] { map([[1]], sub($l) = $l[0]) }\n", ""},
      {"sub f(): List[Int] { [1, 2].map({ $_[0] }) }\n", "2:35: cannot index type Int\n"},
      {"sub f(): List[Str] { [1].map({ 1 ~ 2 }) }\n", "2:32: operator ~ requires Str operands, got Int and Int\n"},
      // a function value called by name: the call check infers it again
      {"sub f(): Int { $ap = util::app; $ap({ $_[0] }) }\n", "2:39: cannot index type Int\n"},
      {"sub f($u): Int { $u(1, { $_[0] }) }\n", "2:26: cannot index type <?>\n"},
      {"sub f(): List[Str] { [1].map(sub($a: Int): Str = 1 ~ 2) }\n",
       "2:50: operator ~ requires Str operands, got Int and Int\n"
       "2:50: operator ~ requires Str operands, got Int and Int\n"},
  });
}

// A lambda's body is fitted to the result it must give, annotated or
// expected: Ok($_) where a Result[Int, Str] is expected is one.
TEST_F(LambdaTest, TheBodyTakesOpenTypeParametersFromTheResult) {
  util.Members.emplace("appRes", newFunc({newFunc({intType()}, newResult(intType(), strType()))}, intType()));
  ASSERT_EQ(check("import util\nsub f(): Int {\n  util::appRes({ Ok($_) })\n}\n", &imports), "");
  auto* lambda = ast::cast<ast::LambdaExpr>(ast::cast<ast::CallExpr>(stmtExpr("f", 0))->Args[0]);
  EXPECT_EQ(typeOf(lambda), "sub(Int): Result[Int, Str]");
  EXPECT_EQ(typeOf(lambda->Body), "none");
  auto* body = ast::cast<ast::ExprStmt>(lambda->Body->Stmts[0]);
  EXPECT_EQ(typeOf(body->Expr), "Result[Int, Str]");
  EXPECT_EQ(check("import util\nsub f(): Int { util::appRes({ Err($_) }) }\n", &imports),
            "2:29: lambda body returns Result[Int, Int], expected Result[Int, Str]\n"
            "2:29: argument 1 has type sub(Int): Result[Int, Int], expected sub(Int): Result[Int, Str]\n");
}

TEST_F(LambdaTest, RecordedTypes) {
  ASSERT_EQ(check("import util\n"
                  "sub f() {\n"
                  "  util::app({ $_ > 0 });\n"
                  "  { $_ > 0 };\n"
                  "  util::app0({ 1 });\n"
                  "  sub($a: Str, $b) = $b;\n"
                  "  sub() { };\n"
                  "  sub(): Str { \"s\" };\n"
                  "  util::appR({ [$_] })\n"
                  "}\n",
                  &imports),
            "5:14: argument 1 has type sub(<?>): Int, expected sub(): Int\n");
  // The check failed only on the expected arity report: ask again without.
  ASSERT_EQ(check("import util\n"
                  "sub f() {\n"
                  "  util::app({ $_ > 0 });\n"
                  "  { $_ > 0 };\n"
                  "  sub($a: Str, $b) = $b;\n"
                  "  sub() { };\n"
                  "  sub(): Str { \"s\" };\n"
                  "  util::appR({ [$_] })\n"
                  "}\n",
                  &imports),
            "");
  auto lambdaArg = [&](std::size_t i) { return ast::cast<ast::CallExpr>(stmtExpr("f", i))->Args[0]; };
  EXPECT_EQ(typeOf(lambdaArg(0)), "sub(Int): Bool");
  EXPECT_EQ(typeOf(stmtExpr("f", 1)), "sub(<?>): Bool");
  EXPECT_EQ(typeOf(stmtExpr("f", 2)), "sub(Str, <?>): <?>");
  EXPECT_EQ(typeOf(stmtExpr("f", 3)), "sub(<?>): Unit");
  EXPECT_EQ(typeOf(stmtExpr("f", 4)), "sub(<?>): Str");
  // R is bound by the lambda's result and instantiates the call
  EXPECT_EQ(typeOf(lambdaArg(5)), "sub(Int): List[Int]");
  EXPECT_EQ(typeOf(stmtExpr("f", 5)), "List[Int]");
  const Func* sig = CallSig(info, stmtExpr("f", 5));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->String(), "sub(sub(Int): List[Int]): List[Int]");
}

}  // namespace
}  // namespace vorn::typecheck
