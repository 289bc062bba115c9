// Records the checker keeps for the back end alone, beside the types it
// checks with: an if or match whose carrier a branch leaves open on one
// side is recorded (TypeInfo::InstTypeOf) with the side the other branches
// settle. No message and no checked type changes with them.
#include <string>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::CheckTest;

using Records2Test = CheckTest;

TEST_F(Records2Test, MatchArmsSettleTheOpenSide) {
  ASSERT_EQ(check("sub main() {\n"
                  "  $o: Option[Int] = Some(3)\n"
                  "  $a = match $o { None { Err(\"e\") } Some($t) { Ok($t) } }\n"
                  "  $b = match $o { Some($t) { Ok($t) } None { Err(\"e\") } }\n"
                  "  $c = match 1 { 1 { None } _ { Some(\"s\") } }\n"
                  "  $d = match 1 { 1 { Ok(1) } _ { Ok(2) } }\n"
                  "  $e = match 1 { 1 { Some(1) } _ { Some(2) } }\n"
                  "  $f = match 1 { 1 { Ok(1) } 2 { match 2 { 2 { Ok(3) } _ { Err(1.5) } } } _ { Ok(4) } }\n"
                  "}\n"),
            "");
  // The checker types each match by its first arm that completes...
  EXPECT_EQ(typeOf(stmtExpr("main", 1)), "Result[T, Str]");
  EXPECT_EQ(typeOf(stmtExpr("main", 2)), "Result[Int, E]");
  // ...and records for the back end what the arms together tell.
  EXPECT_EQ(settled(stmtExpr("main", 1)), "Result[Int, Str]");
  EXPECT_EQ(settled(stmtExpr("main", 2)), "Result[Int, Str]");
  EXPECT_EQ(settled(stmtExpr("main", 3)), "Option[Str]");
  // No arm settles E: nothing recorded; nor where nothing is open.
  EXPECT_EQ(settled(stmtExpr("main", 4)), "none");
  EXPECT_EQ(settled(stmtExpr("main", 5)), "none");
  // An inner match's settled record counts as its arm's value.
  EXPECT_EQ(settled(stmtExpr("main", 6)), "Result[Int, Float]");
}

TEST_F(Records2Test, IfBranchesSettleTheOpenSide) {
  ASSERT_EQ(check("sub main() {\n"
                  "  $k = 2\n"
                  "  $a = if $k > 1 { Ok(1) } else { Err(\"e\") }\n"
                  "  $b = if $k > 1 { None } else if $k > 0 { None } else { Some(true) }\n"
                  "  $c = if $k > 1 { 1 } else { 2 }\n"
                  "}\n"),
            "");
  EXPECT_EQ(typeOf(stmtExpr("main", 1)), "Result[Int, E]");
  EXPECT_EQ(settled(stmtExpr("main", 1)), "Result[Int, Str]");
  // The last branch of an else-if chain settles the whole chain.
  EXPECT_EQ(settled(stmtExpr("main", 2)), "Option[Bool]");
  EXPECT_EQ(settled(stmtExpr("main", 3)), "none");
}

TEST_F(Records2Test, BranchesTellAGenericValuesInstantiation) {
  ASSERT_EQ(check("class Box[T] {\n  has $.v: T\n}\n"
                  "enum Maybe[T] {\n  Nothing\n  Just($v: T)\n}\n"
                  "sub main() {\n"
                  "  $k = 2\n"
                  "  $a = if $k > 1 { Box(v: 1) } else { Box(v: 2) }\n"
                  "  $b = if $k > 1 { Box(v: 1) } else { Box(v: \"s\") }\n"
                  "  $c = match $k { 1 { Just(\"x\") } 2 { panic(\"no\") } _ { Just(\"y\") } }\n"
                  "  $d = if $k > 1 { $a } else { Box(v: 3) }\n"
                  "  $e = match $k { 1 { Just(Box(v: 1)) } _ { Just(Box(v: 2.5)) } }\n"
                  "}\n"),
            "");
  EXPECT_EQ(typeOf(stmtExpr("main", 1)), "Box");
  EXPECT_NE(info->InstTypeOf(stmtExpr("main", 1)), nullptr);
  auto args = [&](std::size_t i) {
    const Type* t = info->InstTypeOf(stmtExpr("main", i));
    if (auto* c = as<ClassType>(t)) return c->Args.empty() ? std::string("?") : c->Args[0]->String();
    if (auto* e = as<EnumType>(t)) return e->Args.empty() ? std::string("?") : e->Args[0]->String();
    return std::string("none");
  };
  EXPECT_EQ(args(1), "Int");
  // Branches of two instantiations, or one the record does not tell (a
  // binding read), give none; a branch that panics takes no part.
  EXPECT_EQ(args(2), "none");
  EXPECT_EQ(args(3), "Str");
  EXPECT_EQ(args(4), "none");
  // An argument is as the branches' records have it: here the class
  // without its own arguments, which the variant calls record.
  EXPECT_EQ(args(5), "Box");
}

// A piece's variant call keeps its instantiation apart, as its other
// records are kept: checked code's InstTypeOf never gives it.
TEST_F(Records2Test, PiecesKeepTheirInstantiationsApart) {
  ASSERT_EQ(check("enum Box[T] {\n  Item($v: T)\n}\nsub main() {\n  $n = 2\n  print(\"{Item($n)}\")\n}\n"), "");
  auto* print = ast::cast<ast::CallExpr>(stmtExpr("main", 1));
  auto* lit = ast::cast<ast::StringLiteral>(print->Args[0]);
  ASSERT_EQ(lit->Pieces.size(), 1u);
  const ast::Node* item = lit->Pieces[0]->Expr;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(info->InstTypeOf(item), nullptr);
  auto* inst = as<EnumType>(info->PieceInstTypeOf(item));
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->Args.size(), 1u);
  EXPECT_EQ(inst->Args[0]->String(), "Int");
  EXPECT_EQ(typeOf(item), "none");
  EXPECT_EQ(info->PieceTypeOf(item)->String(), "Box");
}

// A piece's lambda whose result is told (annotated, or by the row it is
// given to) fits the if it ends with to that result by the branches' piece
// records.
TEST_F(Records2Test, APieceFitsALambdasIfByItsOwnRecords) {
  ASSERT_EQ(check("sub main() {\n"
                  "  print(\"{[1, 2].filter({ if $_ > 1 { true } else { false } })}\")\n"
                  "  print(\"{[1, 2].reduce(0, sub($a: Int, $x: Int): Int { if $x > $a { $x } else { $a } })}\")\n"
                  "}\n"),
            "");
  const char* want[] = {"Bool", "Int"};
  for (int i = 0; i < 2; ++i) {
    auto* print = ast::cast<ast::CallExpr>(stmtExpr("main", i));
    auto* lit = ast::cast<ast::StringLiteral>(print->Args[0]);
    ASSERT_EQ(lit->Pieces.size(), 1u);
    auto* call = ast::cast<ast::CallExpr>(lit->Pieces[0]->Expr);
    auto* lambda = ast::cast<ast::LambdaExpr>(call->Args.back());
    const ast::Node* tail = lambda->ExprBody ? lambda->ExprBody : ast::cast<ast::ExprStmt>(lambda->Body->Stmts.back())->Expr;
    ASSERT_TRUE(ast::isa<ast::IfExpr>(tail));
    const Type* t = info->PieceTypeOf(tail);
    EXPECT_EQ(t ? t->String() : "none", want[i]) << i;
    // Checked code's records hold nothing of a piece.
    EXPECT_EQ(typeOf(tail), "none");
  }
}

// The records change no verdict: arms and branches that do not fit are
// reported as before, and a settled side is not held against later ones.
TEST_F(Records2Test, MessagesStayAsTheyWere) {
  run({
      {"sub main() {\n  $x = match 1 { 1 { Ok(1) } _ { Err(\"e\") } 3 { 5 } }\n}\n",
       "2:45: match arm returns Int, expected Result[Int, <?>]\n"},
      {"sub main() {\n  $x = match 1 { 1 { Ok(1) } 2 { Err(\"e\") } _ { Err(2) } }\n}\n", ""},
      {"sub main() {\n  $x = if true { None } else { 3 }\n}\n",
       "2:8: if branches have incompatible types: Option[<?>] and Int\n"},
      {"sub f(): Result[Int, Str] = if true { Ok(1) } else { Err(2) }\nsub main() { print(f()) }\n",
       "1:1: sub f body returns Result[Int, Int], expected Result[Int, Str]\n"},
  });
}

}  // namespace
}  // namespace vorn::typecheck
