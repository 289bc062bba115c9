// Records the checker keeps for the back end alone: a lambda whose
// parameters it leaves open is typed again with the argument types of the
// calls of the function value it makes (TypeInfo::RetypedOf). That typing
// reports nothing and changes no record of checked code.
#include <string>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

class Records3Test : public CheckTest {
 protected:
  std::string retyped(const ast::Node* n) const {
    const Type* t = info->RetypedOf(n);
    return t ? t->String() : "none";
  }
  // The body's value: an expression body, or the last statement's.
  static const ast::Node* bodyOf(const ast::Node* lambda) {
    auto* l = ast::cast<ast::LambdaExpr>(lambda);
    if (l->ExprBody) return l->ExprBody;
    return ast::cast<ast::ExprStmt>(l->Body->Stmts.back())->Expr;
  }
};

TEST_F(Records3Test, CallsTypeAnOpenLambdaAgain) {
  ASSERT_EQ(check("sub main() {\n"
                  "  $k = 10\n"
                  "  $f = { $_ * 2 + $k }\n"
                  "  print($f(4))\n"
                  "  $g = sub($a, $b) { \"{$a}\" ~ $b }\n"
                  "  print($g(1, \"x\"))\n"
                  "  print($f(5))\n"
                  "}\n"),
            "");
  const ast::Node* f = stmtExpr("main", 1);
  const ast::Node* g = stmtExpr("main", 3);
  // The check leaves the parameters open, and with them the body...
  EXPECT_EQ(typeOf(f), "sub(<?>): <?>");
  EXPECT_EQ(typeOf(bodyOf(f)), "<?>");
  EXPECT_EQ(typeOf(g), "sub(<?>, <?>): Str");
  // ...the calls tell them, for the back end alone.
  EXPECT_EQ(retyped(f), "sub(Int): Int");
  EXPECT_EQ(retyped(bodyOf(f)), "Int");
  EXPECT_EQ(retyped(g), "sub(Int, Str): Str");
  // A piece's node is typed again too; its own record stays.
  auto* lit = ast::cast<ast::StringLiteral>(ast::cast<ast::BinaryExpr>(bodyOf(g))->Left);
  EXPECT_EQ(retyped(lit->Pieces[0]->Expr), "Int");
  EXPECT_EQ(info->PieceTypeOf(lit->Pieces[0]->Expr)->String(), "<?>");
  // Checked code keeps its records: the calls are still open to it.
  auto* call = ast::cast<ast::CallExpr>(stmtExpr("main", 2));
  EXPECT_EQ(typeOf(call->Args[0]), "<?>");
  EXPECT_EQ(retyped(call->Args[0]), "none");
  ASSERT_NE(info->CallSig(call->Args[0]), nullptr);
  EXPECT_EQ(info->CallSig(call->Args[0])->String(), "sub(<?>): <?>");
}

TEST_F(Records3Test, NothingRecordedWithoutAgreeingCalls) {
  ASSERT_EQ(check("sub main() {\n"
                  "  $never = { $_ * 2 }\n"
                  "  $two = { $_ }\n"
                  "  print($two(1))\n"
                  "  print($two(\"s\"))\n"
                  "  $typed = sub($n: Int) { $n + 1 }\n"
                  "  print($typed(1))\n"
                  "  $wrong = { $_ * 2 }\n"
                  "  print($wrong(\"s\"))\n"
                  "  $tested = { if $_ { 1 } else { 0 } }\n"
                  "  $neither = { if $_ { $_ + 1 } else { 0 } }\n"
                  "}\n"),
            "");
  // No call: the parameter is built as an Int, or, where an Int does not
  // type, a Bool; neither, nothing.
  EXPECT_EQ(retyped(stmtExpr("main", 0)), "sub(Int): Int");
  EXPECT_EQ(retyped(stmtExpr("main", 8)), "sub(Bool): Int");
  EXPECT_EQ(retyped(stmtExpr("main", 9)), "none");
  // Calls that disagree.
  EXPECT_EQ(retyped(stmtExpr("main", 1)), "none");
  // Nothing left open.
  EXPECT_EQ(retyped(stmtExpr("main", 4)), "none");
  // Typed again, the body would be wrong: its records go, and nothing is
  // reported (the check above found no error).
  EXPECT_EQ(retyped(stmtExpr("main", 6)), "none");
  EXPECT_EQ(retyped(bodyOf(stmtExpr("main", 6))), "none");
}

// A piece's lambda whose block ends in an if is typed by the if's
// branches, as outside a piece: the check reads back what it recorded for
// the piece's nodes.
TEST_F(Records3Test, APieceLambdaBlockEndingInAnIf) {
  ASSERT_EQ(check("sub main() {\n"
                  "  print(\"{[1, 5].map(sub($b: Int): Int { if $b > 2 { $b } else { 0 } })}\")\n"
                  "}\n"),
            "");
  auto* print = ast::cast<ast::CallExpr>(stmtExpr("main", 0));
  auto* lit = ast::cast<ast::StringLiteral>(print->Args[0]);
  auto* map = ast::cast<ast::CallExpr>(lit->Pieces[0]->Expr);
  const ast::Node* lambda = map->Args[0];
  const ast::Node* branch = bodyOf(lambda);
  ASSERT_NE(info->PieceTypeOf(branch), nullptr);
  EXPECT_EQ(info->PieceTypeOf(branch)->String(), "Int");
  EXPECT_EQ(info->PieceTypeOf(lambda)->String(), "sub(Int): Int");
  EXPECT_EQ(info->PieceTypeOf(map)->String(), "List[Int]");
  // Checked code keeps no record of them.
  EXPECT_EQ(typeOf(branch), "none");
}

// The messages and verdicts of programs with open lambdas are the check's
// alone: typing again adds none and drops none.
TEST_F(Records3Test, NoMessageChanges) {
  run({
      {"sub main() {\n  $f = { $_ * 2 }\n  print($f(\"a\"))\n}\n", ""},
      {"sub main() {\n  $f = { $_.trim() }\n  print($f(1))\n}\n", ""},
      {"sub main() {\n  $f = { $_ * 2 }\n  print($f(1, 2))\n}\n", "3:9: expected 1 arguments, got 2\n3:9: expected 1 arguments, got 2\n"},
      {"sub main() {\n  $f = { $_ ~ 1 }\n  print($f(1))\n}\n", "2:10: operator ~ requires Str operands, got <?> and Int\n"},
      {"sub main() {\n  $f = sub($a) { $a + true }\n  print($f(1))\n  $u: Int = \"s\"\n}\n",
       "4:3: binding $u has type Str, expected Int\n"},
      {"sub g() {\n  $f = { $_ }\n  $f(1)\n}\nsub main() {\n  g()\n  $h = { $zz }\n  $h(1)\n}\n",
       "7:10: undefined binding $zz\n"},
  });
}

}  // namespace
}  // namespace vorn::typecheck
