// Statements and blocks: block types, bindings with annotations, mutability,
// assignment versus shadowing and the closure rules, loops, returns and the
// body's type against the declared result.
#include <string>
#include <vector>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

using StmtTest = CheckTest;

TEST_F(StmtTest, ABlockHasTheTypeOfItsLastStatement) {
  run({
      {"sub f(): Int { }\n", "1:1: sub f body returns Unit, expected Int\n"},
      {"sub f(): Int { $x = 1 }\n", "1:1: sub f body returns Unit, expected Int\n"},
      {"sub f(): Int { for $i in 0..3 { } }\n", "1:1: sub f body returns Unit, expected Int\n"},
      {"sub f(): Int { while false { } }\n", "1:1: sub f body returns Unit, expected Int\n"},
      {"sub f(): Int { sub g() { } }\n", "1:1: sub f body returns Unit, expected Int\n"},
      {"sub f(): Int { \"s\"; 1 }\n", ""},
      // A return is typed as its value, so an if without else whose block
      // ends in one has branches of two types, wherever it stands.
      {"sub f($c: Bool): Int { if $c { return 0 }\n1 }\n",
       "1:24: if branches have incompatible types: Int and Unit\n"},
  });
}

// Every return gives the declared result of its own sub or lambda, wherever
// it stands; a bare return gives Unit. Reported at the value, and a body
// that ends in a return is not reported a second time. Without a declared
// result nothing is compared.
TEST_F(StmtTest, EveryReturnGivesTheDeclaredResult) {
  run({
      {"sub f(): Int { return \"x\"; 1 }\n", "1:23: return value has type Str, expected Int\n"},
      {"sub f(): Int { return \"x\" }\n", "1:23: return value has type Str, expected Int\n"},
      {"sub f(): Int { return }\n", "1:16: return value has type Unit, expected Int\n"},
      {"sub f(): Str { for $i in 0..3 { return 7 }\n\"s\" }\n", "1:40: return value has type Int, expected Str\n"},
      {"sub f(): Int { while true { return 2.5 }\nreturn true }\n",
       "1:36: return value has type Float, expected Int\n2:8: return value has type Bool, expected Int\n"},
      {"sub f(): Unit { return 5 }\n", "1:24: return value has type Int, expected Unit\n"},
      {"sub f(): Result[Int, Str] { return Err(5) }\n",
       "1:36: return value has type Result[Int, Int], expected Result[Int, Str]\n"},
      {"sub f($c: Bool): Int { if $c { return \"s\" } else { 1 } }\n",
       "1:39: return value has type Str, expected Int\n1:24: if branches have incompatible types: Str and Int\n"},
      // assignable: Never, open types and filled constructors pass
      {"sub f(): Unit { return }\nsub g(): Int { return panic(\"x\") }\nsub h(): T { return 1 }\n", ""},
      {"sub f(): Option[Int] { while true { return None }\nreturn Some(1) }\n", ""},
      // no declared result: the returns decide nothing
      {"sub f() { while true { return \"s\" }\nreturn 5 }\n", ""},
      // a lambda's or nested sub's returns give its own result, not the
      // enclosing one's
      {"sub f(): Int { $g = sub($x: Int): Str { return $x }\n1 }\n",
       "1:48: return value has type Int, expected Str\n"},
      {"sub f(): Int { $g = sub($x: Int) { return \"s\" }\n$h = sub(): Str { return \"s\" }\n1 }\n", ""},
      {"sub f(): Int { sub g(): Str { return 1 }\n1 }\n", "1:38: return value has type Int, expected Str\n"},
      {"sub f(): Str { $g = sub($x: Int): Int { return $x }\nreturn 1 }\n",
       "2:8: return value has type Int, expected Str\n"},
  });
}

TEST_F(StmtTest, Bindings) {
  runBodies({
      // The annotation wins, also after a report.
      {"$x: Int = \"a\"\n$y: Str = $x", "2:1: binding $x has type Str, expected Int\n3:1: binding $y has type Int, expected Str\n"},
      {"%m: Map[Str, Int] = {}\n$v: Str = %m", "3:1: binding $v has type Map[Str, Int], expected Str\n"},
      {"@e: List[Str] = []\n$v: Int = @e", "3:1: binding $v has type List[Str], expected Int\n"},
      {"$v: Int = $u; $w: Int = $n", ""},
      // Equal, not assignable: an open element type in the annotation's
      // place refuses a concrete one, the other way round passes.
      {"$v: List[Int] = [$n]", "2:1: binding $v has type List[Never], expected List[Int]\n"},
      {"$v: Option[Int] = None", ""},
      {"$v: Int = $t", "2:1: binding $v has type T, expected Int\n"},
      // A binding without mut replaces or shadows.
      {"$x = 1\n$x = \"s\"\n$v: Int = $x", "4:1: binding $v has type Str, expected Int\n"},
      {"$x = 1\nif $c { $x = \"s\" }\n$v: Str = $x", "4:1: binding $v has type Int, expected Str\n"},
      // Assigning to a mutable binding may change its type for the rest of
      // the scope it is made in.
      {"mut $n2 = 0\n$n2 = \"x\"\n$v: Int = $n2", "4:1: binding $v has type Str, expected Int\n"},
      {"mut $n2 = 0\nif $c { $n2 = \"x\" }\n$v: Str = $n2", "4:1: binding $v has type Int, expected Str\n"},
      // Still mutable after an assignment in a nested block: a closure
      // reading it there is refused.
      {"mut $n2 = 0\nif $c { $n2 = 1\nsub g() { $n2 } }",
       "4:11: cannot capture mut binding $n2 in a closure; bind it immutably first (§7.4)\n"},
  });
}

TEST_F(StmtTest, ClosuresNeitherReadNorAssignMutableBindings) {
  runBodies({
      {"mut $n2 = 0\nsub g() { $n2 = 1 }",
       "3:11: cannot assign to captured mut binding $n2 inside a closure; bind it immutably first (§7.4)\n"},
      // mut makes a new binding of the closure's own.
      {"mut $n2 = 0\nsub g() { mut $n2 = 1\n$n2 = 2\n$n2 }", ""},
      // An immutable outer binding is shadowed, not assigned.
      {"$k = 0\nsub g() { $k = \"s\"\n$v: Int = $k }", "4:1: binding $v has type Str, expected Int\n"},
      // After the refused assignment the name is a mutable binding of the
      // closure itself.
      {"mut $n2 = 0\nsub g() { $n2 = 1\n$n2 }",
       "3:11: cannot assign to captured mut binding $n2 inside a closure; bind it immutably first (§7.4)\n"},
      // Nested closures: the boundary of the inner one counts too.
      {"sub g() { mut $q = 1\nsub h() { $q } }",
       "3:11: cannot capture mut binding $q in a closure; bind it immutably first (§7.4)\n"},
  });
}

TEST_F(StmtTest, ForLoops) {
  runBodies({
      {"for $k in $m { }", "2:1: for over map requires two variables\n"},
      {"for $k, $v in $m { $a: Str = $v; $b2: Int = $k }",
       "2:20: binding $a has type Int, expected Str\n2:34: binding $b2 has type Str, expected Int\n"},
      {"for $k, $v in $l { }", "2:1: for over list requires one variable\n"},
      {"for $e in $l { $a: Str = $e }", "2:16: binding $a has type Int, expected Str\n"},
      {"for $i in 0..10 { $a: Str = $i }", "2:19: binding $a has type Int, expected Str\n"},
      {"for $i, $j in 0..<3 { }", "2:1: for over range requires one variable\n"},
      {"for $x2 in $u { }", "2:1: cannot iterate over type <?>\n"},
      {"for $x2 in $t { }", "2:1: cannot iterate over type T\n"},
      {"for $x2 in $s { }", "2:1: cannot iterate over type Str\n"},
      {"for $x2 in $n { $x2 }", "2:17: undefined binding $x2\n"},
      // With a wrong count nothing is bound, and the body is still checked.
      {"for $k in $m { $k }", "2:1: for over map requires two variables\n2:16: undefined binding $k\n"},
      // The variables live in the loop's scope only; a binding in the body
      // replaces one.
      {"for $e in $l { $e = \"s\"\n$v: Int = $e }\n$e", "3:1: binding $v has type Str, expected Int\n4:1: undefined binding $e\n"},
  });
}

TEST_F(StmtTest, WhileLoops) {
  runBodies({
      {"while 1 { }", "2:7: while condition must be Bool, got Int\n"},
      {"while $n { }", ""},
      {"while $u { }", ""},
      {"while $t { }", "2:7: while condition must be Bool, got T\n"},
      {"while $c { $z: Int = \"s\" }", "2:12: binding $z has type Str, expected Int\n"},
      {"while $c { $z = 1 }\n$z", "3:1: undefined binding $z\n"},
  });
}

TEST_F(StmtTest, DeclarationStatements) {
  runBodies({
      // Checked where they stand, seeing the enclosing bindings; not bound.
      {"sub g(): Int { $s }\n$v = g", "2:1: sub g body returns Str, expected Int\n3:6: undefined binding g\n"},
      {"enum E2 { A2\nsub m($self) { $self } }\nclass C2 { sub k($self): Int = $self }", ""},
  });
}

TEST_F(StmtTest, StatementExpressionsAreRecorded) {
  ASSERT_EQ(check(inSub("$a: Int = 1\nfor $e in $l { $e }\nwhile $c { }\nreturn $s")), "");
  EXPECT_EQ(typeOf(stmtExpr("f", 0)), "Int");
  auto* loop = ast::cast<ast::ForStmt>(sub("f")->Body->Stmts[1]);
  EXPECT_EQ(typeOf(loop->Iter), "List[Int]");
  EXPECT_EQ(typeOf(ast::cast<ast::ExprStmt>(loop->Body->Stmts[0])->Expr), "Int");
  EXPECT_EQ(typeOf(loop->Body), "none");
  EXPECT_EQ(typeOf(ast::cast<ast::WhileStmt>(sub("f")->Body->Stmts[2])->Cond), "Bool");
  EXPECT_EQ(typeOf(stmtExpr("f", 3)), "Str");
  EXPECT_EQ(SubSig(info, sub("f"))->Ret->String(), "Str");
}

}  // namespace
}  // namespace vorn::typecheck
