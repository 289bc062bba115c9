// Calls, class construction, method and associated-function calls and module
// members, through CheckModule on parsed sources: the error lines of each
// rule, and the signatures recorded for generic calls.
#include <string>
#include <vector>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

using CallsTest = CheckTest;

TEST_F(CallsTest, CallsOfFunctionValues) {
  run({
      // arity: reported at the call, the common prefix still checked
      {"sub f($a: Int): Int = $a\nsub main() { f(1, 2) }\n", "2:14: expected 1 arguments, got 2\n"},
      {"sub f($a: Int, $b: Str) = 0\nsub main() { f(\"x\") }\n",
       "2:14: expected 2 arguments, got 1\n2:16: argument 1 has type Str, expected Int\n"},
      // generic parameters: the first argument that binds T fixes it
      {"sub f[T]($a: T, $b: T) = 0\nsub main() { f(1, \"a\") }\n", "2:19: argument 2 has type Str, expected Int\n"},
      {"sub f[T]($a: List[T], $b: T) = 0\nsub main() { f([1], 2); f([\"s\"], 2) }\n",
       "2:34: argument 2 has type Int, expected Str\n"},
      // T bound to the List[T] of the enclosing generic sub is substituted
      // once: the second argument is expected to be that List[T]
      {"sub f[T]($a: T, $b: T) = 0\nsub g[T](@x: List[T]) { f(@x, @x); f(@x, 1) }\n",
       "2:42: argument 2 has type Int, expected List[T]\n"},
      // open and Never arguments pass; a call of a non-function is silent
      {"sub f($a: Int) = 0\nsub g($u) { f($u); f(panic_()) }\nsub panic_(): Never = panic_()\n", ""},
      {"sub main() { $x = 1; $y = $x(1, 2) }\n", ""},
      // the argument test is Equal, not assignable: List[<?>] is refused
      // where List[Int] is accepted, never the other way round
      {"sub f($a: List[Int]) = 0\nsub main() { f([]) }\n", ""},
      {"sub f($a: List[Int]) = 0\nsub g($l: List[Str]) { f($l) }\n",
       "2:26: argument 1 has type List[Str], expected List[Int]\n"},
      // an error inside the argument of a call of a sub is reported twice:
      // once when the prelude rules look at the call, once by the check
      {"sub f($a: Int) = 0\nsub main() { f(1 ~ 2) }\n",
       "2:16: operator ~ requires Str operands, got Int and Int\n2:16: operator ~ requires Str operands, got Int and "
       "Int\n2:16: argument 1 has type Str, expected Int\n"},
      // the constructors bind their own parameters per use
      {"sub main(): Int { $a: Option[Int] = Some(1); 0 }\n", ""},
      {"sub f(): Result[Int, Str] = Err(\"x\")\nsub g(): Option[Str] = Some(1)\n",
       "2:1: sub g body returns Option[Int], expected Option[Str]\n"},
      {"enum Shape { Circle($r: Float), Dot }\nsub main() { $s = Circle(1) }\n",
       "2:26: argument 1 has type Int, expected Float\n"},
  });
}

// A call of a sub nested in the argument of another: the prelude rules and
// the call check both look at the argument, but an argument that checked
// cleanly the first time is not checked again, so a chain of nested calls
// costs time in proportion to its length.
TEST_F(CallsTest, NestedCallChains) {
  std::string chain = "1";
  for (int i = 0; i < 64; ++i) chain = "add(" + chain + ", 1)";
  ASSERT_EQ(check("sub add($a: Int, $b: Int): Int = $a + $b\n"
                  "sub f(@l: List[Int]): Bool {\n"
                  "  $x = " + chain + "\n"
                  "  @l.contains(" + chain + ")\n"
                  "}\n"),
            "");
  const ast::Node* outer = stmtExpr("f", 0);
  EXPECT_EQ(typeOf(outer), "Int");
  ASSERT_NE(CallSig(info, outer), nullptr);
  EXPECT_EQ(CallSig(info, outer)->String(), "sub(Int, Int): Int");
  const ast::Node* inner = ast::cast<ast::CallExpr>(outer)->Args[0];
  EXPECT_EQ(typeOf(inner), "Int");
  EXPECT_NE(CallSig(info, inner), nullptr);
}

TEST_F(CallsTest, GenericCallsRecordTheirInstantiatedSignature) {
  ASSERT_EQ(check("sub pair[T, U]($a: T, $b: List[U]): Option[T] = None\n"
                  "sub main() {\n"
                  "  $x = pair(1, [\"s\"])\n"
                  "  $y = Some(1)\n"
                  "  $z = pair(2)\n"
                  "  $w = None\n"
                  "}\n"),
            "5:8: expected 2 arguments, got 1\n");
  // The check failed, so ask again for a module that checks cleanly.
  ASSERT_EQ(check("sub pair[T, U]($a: T, $b: List[U]): Option[T] = None\n"
                  "sub main() {\n"
                  "  $x = pair(1, [\"s\"])\n"
                  "  $y = Some(1)\n"
                  "  $w = None\n"
                  "  $u = pair(1, [])\n"
                  "}\n"),
            "");
  const Func* sig = CallSig(info, stmtExpr("main", 0));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->String(), "sub(Int, List[Str]): Option[Int]");
  EXPECT_EQ(typeOf(stmtExpr("main", 0)), "Option[Int]");
  sig = CallSig(info, stmtExpr("main", 1));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->String(), "sub(Int): Option[Int]");
  EXPECT_EQ(typeOf(stmtExpr("main", 2)), "Option[<?>]");
  // U is bound by nothing: it stays a type parameter in the signature.
  sig = CallSig(info, stmtExpr("main", 3));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->String(), "sub(Int, List[U]): Option[Int]");
}

// A call leaves open the type parameters its arguments do not decide (the E
// of Ok(1), the T of Err("x"), the element of None); where the context
// expects a type, they take the parts of it at the same places, and that is
// the type recorded for the call.
TEST_F(CallsTest, OpenTypeParametersTakeTheExpectedType) {
  ASSERT_EQ(check("sub g($r: Result[Int, Str]): Int = 1\n"
                  "sub h[T]($r: Result[T, Str]): T = 1\n"
                  "sub mk[T](): Option[T] = None\n"
                  "sub gen[T]($x: T): Result[T, Str] = Ok($x)\n"
                  "sub ret(): Result[Int, Str] {\n  return Err(\"e\")\n}\n"
                  "sub last(): Result[Int, Str] {\n  Ok(2)\n}\n"
                  "sub none(): Map[Str, Int] = {}\n"
                  "sub main(): Int {\n"
                  "  $a: Result[Int, Str] = Err(\"x\")\n"
                  "  $b: Result[Int, Str] = Ok(1)\n"
                  "  $w = g(Ok(4))\n"
                  "  $f = sub($s: Str): Result[Int, Str] = Ok(0)\n"
                  "  $l = [[1, 2], [3]].map({ $_[0] })\n"
                  "  $n: Option[Int] = None\n"
                  "  $v: Int = h(Ok(4))\n"
                  "  $o: Option[Int] = mk()\n"
                  "  %m: Map[Str, Result[Int, Str]] = {}\n"
                  "  %q = %m.set(\"k\", Err(\"e\"))\n"
                  "  0\n"
                  "}\n"),
            "");
  EXPECT_EQ(typeOf(stmtExpr("main", 0)), "Result[Int, Str]");
  EXPECT_EQ(typeOf(stmtExpr("main", 1)), "Result[Int, Str]");
  ASSERT_NE(CallSig(info, stmtExpr("main", 1)), nullptr);
  EXPECT_EQ(CallSig(info, stmtExpr("main", 1))->String(), "sub(Int): Result[Int, Str]");
  EXPECT_EQ(typeOf(ast::cast<ast::CallExpr>(stmtExpr("main", 2))->Args[0]), "Result[Int, Str]");
  auto* lambda = ast::cast<ast::LambdaExpr>(stmtExpr("main", 3));
  EXPECT_EQ(typeOf(lambda), "sub(Str): Result[Int, Str]");
  EXPECT_EQ(typeOf(lambda->ExprBody), "Result[Int, Str]");
  EXPECT_EQ(typeOf(stmtExpr("main", 4)), "List[Int]");
  EXPECT_EQ(typeOf(stmtExpr("main", 5)), "Option[Int]");
  EXPECT_EQ(typeOf(stmtExpr("main", 6)), "Int");
  EXPECT_EQ(typeOf(stmtExpr("main", 7)), "Option[Int]");
  EXPECT_EQ(typeOf(ast::cast<ast::CallExpr>(stmtExpr("main", 9))->Args[1]), "Result[Int, Str]");
  // `{}` is the map it is expected to be
  EXPECT_EQ(typeOf(stmtExpr("main", 8)), "Map[Str, Result[Int, Str]]");
  EXPECT_EQ(typeOf(sub("none")->ExprBody), "Map[Str, Int]");
  // the enclosing sub's own T stays: Ok($x) is a Result of that T
  EXPECT_EQ(typeOf(sub("gen")->ExprBody), "Result[T, Str]");
  EXPECT_EQ(typeOf(stmtExpr("ret", 0)), "Result[Int, Str]");
  EXPECT_EQ(typeOf(stmtExpr("last", 0)), "Result[Int, Str]");
}

// Filling only decides what the call left open: a real mismatch is still
// one, reported with the type as far as filling took it (never with a type
// parameter of the checker's own where the expected type decides it), and
// a type parameter of the enclosing sub, or one the arguments met, is not
// filled.
TEST_F(CallsTest, MismatchesAfterFillingAreStillReported) {
  const std::string decls =
      "sub g($r: Result[Int, Str]): Int = 1\n"
      "sub id[T]($x: T): T = $x\n"
      "sub main(%m: Map[Str, Result[Int, Str]], $x: T) {\n";
  auto in = [&](std::string_view body) { return decls + std::string(body) + "\n}\n"; };
  const std::vector<Case> cases = {
      {in("$c: Result[Int, Str] = Ok(\"s\")"),
       "4:1: binding $c has type Result[Str, Str], expected Result[Int, Str]\n"},
      {in("$d: Result[Int, Str] = Err(1)"), "4:1: binding $d has type Result[Int, Int], expected Result[Int, Str]\n"},
      {in("$e: Option[Int] = Some(\"s\")"), "4:1: binding $e has type Option[Str], expected Option[Int]\n"},
      {in("$n: Int = None"), "4:1: binding $n has type Option[<?>], expected Int\n"},
      {in("$w = g(Err(2))"), "4:8: argument 1 has type Result[Int, Int], expected Result[Int, Str]\n"},
      {in("$q = %m.set(\"k\", Ok(\"s\"))"), "4:18: argument 2 has type Result[Str, Str], expected Result[Int, Str]\n"},
      {in("$f = sub($s: Str): Result[Int, Str] = Ok(\"x\")"),
       "4:6: lambda body returns Result[Str, Str], expected Result[Int, Str]\n"},
      // generic subs: the call's T is bound by its argument, the enclosing
      // sub's T is strict, and Ok($x) keeps its T for $x's sake
      {in("$s: Str = id(1)"), "4:1: binding $s has type Int, expected Str\n"},
      {in("$y: Int = $x"), "4:1: binding $y has type T, expected Int\n"},
      {in("$r: Result[Int, Str] = Ok($x)"), "4:1: binding $r has type Result[T, Str], expected Result[Int, Str]\n"},
      {"sub f($k: K) {\n  $r: Result[Int, Str] = Ok($k)\n}\n",
       "2:3: binding $r has type Result[K, Str], expected Result[Int, Str]\n"},
      {"sub ret(): Result[Int, Str] {\n  return Err(5)\n}\n",
       "2:10: return value has type Result[Int, Int], expected Result[Int, Str]\n"},
      // branches: each is fitted on its own, and one that does not fit is
      // what the binding, argument or body reports
      {in("$r: Result[Int, Str] = if true { Ok(1) } else { Err(2) }"),
       "4:1: binding $r has type Result[Int, Int], expected Result[Int, Str]\n"},
      {in("$r: Result[Int, Str] = if true { Ok(1) }"),
       "4:24: if branches have incompatible types: Result[Int, <?>] and Unit\n"
       "4:1: binding $r has type Unit, expected Result[Int, Str]\n"},
      {in("$o: Option[Int] = match 1 { 0 { None } _ { Some(\"s\") } }"),
       "4:1: binding $o has type Option[Str], expected Option[Int]\n"},
      {in("$w = g(if true { Err(1) } else { Ok(2) })"),
       "4:8: argument 1 has type Result[Int, Int], expected Result[Int, Str]\n"},
      {in("$f = sub(): Result[Int, Str] = if true { Ok(\"s\") } else { Err(\"e\") }"),
       "4:6: lambda body returns Result[Str, Str], expected Result[Int, Str]\n"},
      {"sub ret($c: Bool): Result[Int, Str] {\n  if $c { Ok(1) } else { Err(5) }\n}\n",
       "1:1: sub ret body returns Result[Int, Int], expected Result[Int, Str]\n"},
      // a branch of the enclosing sub's T: a binding wants it equal, a body
      // only assignable
      {in("$y: Int = if true { 1 } else { $x }"), "4:1: binding $y has type T, expected Int\n"},
      {"sub h($x: T): Int {\n  if true { 1 } else { $x }\n}\n", ""},
  };
  run(cases);
}

// Where an expected type is known (an annotated binding, a declared result,
// a parameter), it reaches the value of every branch of an if, else-if
// levels included, and of every arm of a match; those values, and the if or
// match itself, are recorded with the filled type.
TEST_F(CallsTest, TheExpectedTypeReachesEveryBranch) {
  ASSERT_EQ(check("sub g($r: Result[Int, Str]): Int = 1\n"
                  "sub body($c: Bool): Result[Int, Str] {\n  if $c { Ok(1) } else { Err(\"no\") }\n}\n"
                  "sub arms($n: Int): Option[Str] = match $n {\n"
                  "  0 { None }\n"
                  "  _ { if $n < 10 { Some(\"few\") } else { None } }\n"
                  "}\n"
                  "sub main($c: Bool, $n: Int): Int {\n"
                  "  $r: Result[Int, Str] = if $c { Ok(1) } else { Err(\"no\") }\n"
                  "  $s: Result[Int, Str] = if $c { Ok(1) } else if $n > 0 { Err(\"a\") } else { Ok(2) }\n"
                  "  $m: Result[Int, Str] = match $n { 0 { Ok(0) } 1 { panic(\"x\") } _ { Err(\"n\") } }\n"
                  "  $w = g(if $c { Ok(1) } else { Err(\"x\") })\n"
                  "  $f = sub($x: Int): Result[Int, Str] = if $x > 0 { Ok($x) } else { Err(\"neg\") }\n"
                  "  0\n"
                  "}\n"),
            "");
  auto value = [](const ast::Block* b) { return ast::cast<ast::ExprStmt>(b->Stmts.back())->Expr; };
  const std::string want = "Result[Int, Str]";
  auto branches = [&](const ast::Node* n) {
    auto* e = ast::cast<ast::IfExpr>(n);
    EXPECT_EQ(typeOf(e), want);
    EXPECT_EQ(typeOf(value(e->Then)), want);
    for (const ast::ElseIf* level : e->ElseIfs) EXPECT_EQ(typeOf(value(level->Then)), want);
    EXPECT_EQ(typeOf(value(e->Else)), want);
    return e;
  };
  branches(stmtExpr("body", 0));
  const ast::IfExpr* r = branches(stmtExpr("main", 0));
  ASSERT_NE(CallSig(info, value(r->Else)), nullptr);
  EXPECT_EQ(CallSig(info, value(r->Else))->String(), "sub(Str): Result[Int, Str]");
  branches(stmtExpr("main", 1));
  auto* m = ast::cast<ast::MatchExpr>(stmtExpr("main", 2));
  EXPECT_EQ(typeOf(m), want);
  EXPECT_EQ(typeOf(value(m->Arms[0]->Body)), want);
  EXPECT_EQ(typeOf(value(m->Arms[2]->Body)), want);
  branches(ast::cast<ast::CallExpr>(stmtExpr("main", 3))->Args[0]);
  auto* lambda = ast::cast<ast::LambdaExpr>(stmtExpr("main", 4));
  EXPECT_EQ(typeOf(lambda), "sub(Int): Result[Int, Str]");
  branches(lambda->ExprBody);
  // a match arm's if, as a sub's expression body
  auto* arms = ast::cast<ast::MatchExpr>(sub("arms")->ExprBody);
  EXPECT_EQ(typeOf(arms), "Option[Str]");
  EXPECT_EQ(typeOf(value(arms->Arms[0]->Body)), "Option[Str]");
  auto* inner = ast::cast<ast::IfExpr>(value(arms->Arms[1]->Body));
  EXPECT_EQ(typeOf(inner), "Option[Str]");
  EXPECT_EQ(typeOf(value(inner->Else)), "Option[Str]");
}

TEST_F(CallsTest, Construction) {
  const std::string point = "class Point { has $.x: Int\n has $!y: Int }\n";
  run({
      {point + "sub main() { $p = Point(x: 1, y: 2) }\n", ""},
      {point + "sub main() { $p = Point(x: 1, z: 2) }\n",
       "3:19: missing field y for Point construction\n3:34: Point has no field z\n"},
      {point + "sub main() { $p = Point(x: \"a\", y: 2) }\n", "3:28: field x has type Str, expected Int\n"},
      {"class Point { has $.x: Int }\nsub main() { $p = Point(1, x: 2) }\n",
       "2:19: class construction uses named arguments only\n"},
      {"enum Color { Red }\nsub main() { $c = Color(r: 1) }\n", "2:19: Color is not a class\n"},
      {"sub main() { $c = Nope(r: 1) }\n", "1:19: Nope is not a class\n"},
      {"sub mk() = 0\nsub main() { $c = mk(r: 1) }\n", "2:19: named arguments are only valid in class construction\n"},
      // a generic class: the first field binds T for the later ones, and
      // the construction is the class itself
      {"class Box[T] { has $.a: T\n has $.b: T }\nsub main() { $p = Box(a: 1, b: \"s\") }\n",
       "3:32: field b has type Str, expected Int\n"},
      // assignable, not Equal: an empty list fits a List[Int] field
      {"class Bag { has @.items: List[Int] }\nsub main() { $b = Bag(items: []) }\n", ""},
  });
}

TEST_F(CallsTest, ConstructionOfAnImportedClass) {
  auto* point = newClassType("Point");
  point->Fields.push_back({"x", intType(), true});
  ModuleType geo;
  geo.Members.emplace("Point", point);
  Imports imports{{"geo", &geo}};
  EXPECT_EQ(check("import geo\nsub main() { $p = geo::Point(x: 1) }\n", &imports), "");
  EXPECT_EQ(check("import geo\nsub main() { $p = geo::Point(x: \"s\") }\n", &imports),
            "2:33: field x has type Str, expected Int\n");
}

TEST_F(CallsTest, MethodsAndAssociatedFunctions) {
  const std::string point =
      "class Point {\n has $.x: Int\n sub origin(): Point = Point(x: 0)\n"
      " sub shift($self, $d: Int): Point = Point(x: $d)\n}\n";  // 5 lines
  const std::string calc = "grammar Calc { rule expr { \"1\" } }\n";
  run({
      {point + "sub main() { $p = Point.origin(); $q = $p.shift(1) }\n", ""},
      {point + "sub main() { $p = Point.nope() }\n", "6:19: Point has no associated function nope\n"},
      {point + "sub main() { $p = Point.origin(); $q = $p.shift(\"s\") }\n",
       "6:49: argument 1 has type Str, expected Int\n"},
      // an unknown method on a value is silent
      {point + "sub main() { $p = Point.origin(); $q = $p.origin() }\n", ""},
      {"enum E { A\n sub make(): E = A\n sub is_a($self): Bool = true }\n"
       "sub main() { $e = E.make(); $b = $e.is_a(1) }\n",
       "4:34: expected 0 arguments, got 1\n"},
      {"enum E { A }\nsub main() { $e = E.make() }\n", "2:19: E has no associated function make\n"},
      {"class E { }\nenum E { A\n sub make(): E = A }\nsub main() { $e = E.make() }\n",
       "3:2: sub make body returns E, expected E\n4:19: E has no associated function make\n"},
      {calc + "sub main(): Int { $t: Option[Bush] = Calc.parse(\"1\"); 0 }\n", ""},
      {calc + "sub main() { $t = Calc.run() }\n", "2:19: grammar Calc has no associated function run\n"},
      {calc + "sub main() { $t = Calc.parse(1) }\n", "2:30: argument 1 has type Int, expected Str\n"},
  });
}

TEST_F(CallsTest, ModuleMembers) {
  ModuleType util;
  util.Members.emplace("tool", newFunc({intType()}, strType()));
  util.Private.emplace("secret");
  Imports imports{{"util", &util}};
  EXPECT_EQ(check("import util\nsub main(): Int { $s: Str = util::tool(1); 0 }\n", &imports), "");
  EXPECT_EQ(check("import util\nsub main() { $s = util::tool(\"a\") }\n", &imports),
            "2:30: argument 1 has type Str, expected Int\n");
  EXPECT_EQ(check("import util\nsub main() { $s = util::secret }\n", &imports),
            "2:19: util::secret is private to module util; only pub declarations are accessible across modules "
            "(§16.2)\n");
  EXPECT_EQ(check("import util\nsub main() { $s = util::nothing }\n", &imports),
            "2:19: module util has no member nothing\n");
  EXPECT_EQ(check("sub main() { $s = nomod::x }\n", &imports), "1:19: undefined module nomod; no import binds it\n");
  // imported but not supplied by the caller: silent
  EXPECT_EQ(check("import a::other\nsub main() { $s = other::x }\n", &imports), "");
  // a member that is not a class or enum reaches the value rules and is
  // inferred a second time, so its error appears twice
  EXPECT_EQ(check("import util\nsub main() { $s = util::nothing.go() }\n", &imports),
            "2:19: module util has no member nothing\n2:19: module util has no member nothing\n");
}

}  // namespace
}  // namespace vorn::typecheck
