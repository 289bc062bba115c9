// Records the checker keeps for the back end alone: a variant of a generic
// enum whose payloads leave a type argument open, in a sub that declares an
// instantiation of that enum as its result, is recorded as that
// instantiation (TypeInfo::InstTypeOf), wherever it stands in the body; an
// annotation nearer to it (a binding's, a parameter's) settles it instead.
// No message and no checked type changes with them.
#include <string>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::CheckTest;

class Records4Test : public CheckTest {
 protected:
  static const ast::Node* arg(const ast::Node* call, std::size_t i = 0) {
    return ast::cast<ast::CallExpr>(call)->Args[i];
  }
  // The arguments of the instantiated record, spelled ("<?>" for one left
  // open).
  std::string instArgs(const ast::Node* n) const {
    auto* e = as<EnumType>(info->InstTypeOf(n));
    if (!e) return "none";
    std::string out;
    for (const Type* a : e->Args) {
      if (!out.empty()) out += ',';
      out += a->String();
    }
    return out;
  }
};

constexpr const char* kStep = "enum Step[T] {\n  Pair($p: T)\n  Word($n: Int)\n  Up\n}\n";

TEST_F(Records4Test, TheSubsResultSettlesOpenVariantsAnywhereInItsBody) {
  ASSERT_EQ(check(std::string(kStep) +
                  "sub ints($s: Step[Int]): Int = 1\n"
                  "sub f($k: Int): Step[Str] {\n"
                  "  print(Word(1))\n"
                  "  $w = Word(2)\n"
                  "  print(Up)\n"
                  "  print(ints(Word(3)))\n"
                  "  $i: Step[Int] = Word(4)\n"
                  "  $g = sub(): Int { print(Word(5))\n 1 }\n"
                  "  print(Pair(6))\n"
                  "  Up\n"
                  "}\n"
                  "sub main() {\n"
                  "  print(Word(7))\n"
                  "}\n"),
            "");
  // Checked as the generic enum, as before...
  EXPECT_EQ(typeOf(arg(stmtExpr("f", 0))), "Step");
  // ...and recorded for the back end as the sub's result.
  EXPECT_EQ(instArgs(arg(stmtExpr("f", 0))), "Str");
  EXPECT_EQ(instArgs(stmtExpr("f", 1)), "Str");
  EXPECT_EQ(instArgs(arg(stmtExpr("f", 2))), "Str");
  // A parameter's or a binding's annotation is nearer.
  EXPECT_EQ(instArgs(arg(arg(stmtExpr("f", 3)))), "Int");
  EXPECT_EQ(instArgs(stmtExpr("f", 4)), "Int");
  // A lambda's body is not the sub's: left open.
  auto* lambda = ast::cast<ast::LambdaExpr>(stmtExpr("f", 5));
  auto* inner = ast::cast<ast::ExprStmt>(lambda->Body->Stmts[0])->Expr;
  EXPECT_EQ(instArgs(arg(inner)), "<?>");
  // Payloads that settle the argument keep their own.
  EXPECT_EQ(instArgs(arg(stmtExpr("f", 6))), "Int");
  EXPECT_EQ(instArgs(stmtExpr("f", 7)), "Str");
  // A sub declaring no such result records nothing new.
  EXPECT_EQ(instArgs(arg(stmtExpr("main", 0))), "<?>");
}

TEST_F(Records4Test, OnlyAResultWithEveryArgumentKnownSettles) {
  ASSERT_EQ(check(std::string(kStep) +
                  "enum Other[T] {\n  O($v: T)\n  Q\n}\n"
                  "sub a[T]($x: T): Step[T] {\n  print(Word(1))\n  Pair($x)\n}\n"
                  "sub b(): Other[Int] {\n  print(Word(2))\n  Q\n}\n"
                  "sub c(): Option[Step[Int]] {\n  print(Word(3))\n  None\n}\n"
                  "sub main() {\n  print(a(1))\n}\n"),
            "");
  EXPECT_EQ(instArgs(arg(stmtExpr("a", 0))), "<?>");
  EXPECT_EQ(instArgs(arg(stmtExpr("b", 0))), "<?>");
  EXPECT_EQ(instArgs(arg(stmtExpr("c", 0))), "<?>");
}

// The records change no verdict: the same messages, at the same places, as
// the checker gave before it kept them.
TEST_F(Records4Test, MessagesStayTheSame) {
  EXPECT_EQ(check(std::string(kStep) +
                  "sub f(): Step[Str] {\n"
                  "  $a: Step[Int] = Word(1)\n"
                  "  $b: Int = Word(2)\n"
                  "  $c: Int = Up\n"
                  "  print(Pair(3) == Up)\n"
                  "  Word(\"x\")\n"
                  "}\n"
                  "sub main() {\n  print(f())\n}\n"),
            "8:3: binding $b has type Step, expected Int\n"
            "9:3: binding $c has type Step, expected Int\n"
            "11:8: argument 1 has type Str, expected Int\n");
}

}  // namespace
}  // namespace vorn::typecheck
