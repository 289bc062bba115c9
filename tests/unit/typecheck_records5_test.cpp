// Records the checker keeps for the back end alone: a lambda whose
// parameters it leaves open, written in place as the argument of a sub for
// a parameter the sub leaves open (of a sub that is not generic, also one
// annotated Func[...]), is typed again with the arguments the sub's body
// gives that parameter, read with the type parameters the call binds
// (TypeInfo::RetypedOf). That typing reports nothing and changes no record
// of checked code.
#include <string>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

constexpr const char* kApply = "sub apply[T]($f: Func, $x: T): T = $f($x)\n";

class Records5Test : public CheckTest {
 protected:
  std::string retyped(const ast::Node* n) const {
    const Type* t = info->RetypedOf(n);
    return t ? t->String() : "none";
  }
  // The i-th argument of the call statement `at` of main.
  const ast::Node* arg(std::size_t at, std::size_t i) const {
    const ast::Node* e = stmtExpr("main", at);
    if (auto* c = ast::dynCast<ast::CallExpr>(e); c && ast::isa<ast::IdentExpr>(c->Callee) &&
                                                  ast::cast<ast::IdentExpr>(c->Callee)->Name == "print")
      e = c->Args[0];
    return ast::cast<ast::CallExpr>(e)->Args[i];
  }
};

TEST_F(Records5Test, GenericSubTypesItsLambdaArgument) {
  ASSERT_EQ(check(std::string(kApply) +
                  "sub main() {\n"
                  "  $b = true\n"
                  "  print(apply(sub($s) { !$s }, $b))\n"
                  "  print(apply({ $_ * 2 }, -16))\n"
                  "  print(apply({ \"<{$_}>\" }, \"x\"))\n"
                  "  print(apply(sub($z) { if $z == 1.5 { return 1.5 } else { $z / 3.0 } }, 7.75))\n"
                  "}\n"),
            "");
  // The check leaves the lambda open...
  EXPECT_EQ(typeOf(arg(2, 0)), "sub(<?>): <?>");
  // ...the sub's call of it, with T bound by the other argument, tells it.
  EXPECT_EQ(retyped(arg(1, 0)), "sub(Bool): Bool");
  EXPECT_EQ(retyped(arg(2, 0)), "sub(Int): Int");
  EXPECT_EQ(retyped(arg(3, 0)), "sub(Str): Str");
  EXPECT_EQ(retyped(arg(4, 0)), "sub(Float): Float");
  // The call's own records stay as checked.
  auto* call = ast::cast<ast::CallExpr>(ast::cast<ast::CallExpr>(stmtExpr("main", 2))->Args[0]);
  EXPECT_EQ(typeOf(call), "Int");
  EXPECT_EQ(retyped(call), "none");
}

TEST_F(Records5Test, CallsInTheLambdaKeepTheirCheckedCallee) {
  ASSERT_EQ(check(std::string(kApply) + "sub main() {\n  print(apply({ $_.trim() }, \" x \"))\n}\n"), "");
  auto* l = ast::cast<ast::LambdaExpr>(arg(0, 0));
  const ast::Node* call = l->ExprBody ? l->ExprBody : ast::cast<ast::ExprStmt>(l->Body->Stmts.back())->Expr;
  // Typed again, the method is the prelude's trim on a Str...
  const Callee* again = info->RetypedCalleeOf(call);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Kind, CalleeKind::Builtin);
  EXPECT_EQ(again->Name, "trim");
  EXPECT_EQ(retyped(call), "Str");
  // ...while the check's own record of the call is what it was: open.
  EXPECT_EQ(typeOf(call), "<?>");
}

TEST_F(Records5Test, NothingRecordedWhereTheSubDoesNotTell) {
  ASSERT_EQ(check("sub main() {\n"
                  "  print(later({ $_ + 1 }, 2))\n"
                  "  print(plain({ \"<{$_}>\" }))\n"
                  "}\n"
                  "sub later[T]($f: Func, $x: T): T = $f($x)\n"
                  "sub plain($f) = $f(\"s\")\n"),
            "");
  // A sub checked after the call has no records of its body yet.
  EXPECT_EQ(retyped(arg(0, 0)), "none");
  // One that is not generic leaves the lambda as one no call reaches,
  // typed as the back end builds that.
  EXPECT_EQ(retyped(arg(1, 0)), "sub(Int): Str");
}

// A sub that is not generic tells it too, for a parameter without
// annotation and for one annotated Func[...], which the check leaves open
// as well: by its calls' arguments, whatever the annotation names, and
// where no call tells a place (its argument is such a call), by the
// annotation.
TEST_F(Records5Test, PlainSubTypesItsLambdaArgument) {
  ASSERT_EQ(check("sub plain($f) = $f(\"s\")\n"
                  "sub misnamed($f: Func[Int, Str], $s: Str): Str = $f($s)\n"
                  "sub twice($f: Func[Float, Float], $x: Float): Float = $f($f($x))\n"
                  "sub unread($f: Func[Int, Int], $x: Int): Int = $x\n"
                  "sub main() {\n"
                  "  print(plain({ \"<{$_}>\" }))\n"
                  "  print(misnamed({ $_ ~ \"#\" }, \"tag\"))\n"
                  "  print(twice({ $_ * 1.5 }, 2.0))\n"
                  "  print(unread({ $_ * 2 }, 1))\n"
                  "}\n"),
            "");
  EXPECT_EQ(retyped(arg(0, 0)), "sub(Str): Str");
  EXPECT_EQ(typeOf(arg(1, 0)), "sub(<?>): Str");
  EXPECT_EQ(retyped(arg(1, 0)), "sub(Str): Str");
  EXPECT_EQ(retyped(arg(2, 0)), "sub(Float): Float");
  // No call: one no call reaches.
  EXPECT_EQ(retyped(arg(3, 0)), "sub(Int): Int");
}

TEST_F(Records5Test, CallsOfTheParameterMustAgree) {
  ASSERT_EQ(check("sub both[T]($f: Func, $x: T): Str { $a = $f($x)\n  $f(\"s\") }\n"
                  "sub same[T]($f: Func, $x: T): T { $a = $f($x)\n  $f($x) }\n"
                  "sub over[T]($f: Func, $x: T): T { $f = { $_ }\n  $f($x) }\n"
                  "sub typed[T]($f: Func[Int, Int], $x: T): Int = $f(1)\n"
                  "sub main() {\n"
                  "  print(both({ \"{$_}\" }, 2))\n"
                  "  print(same({ $_ + 1 }, 2))\n"
                  "  print(over({ $_ + 1 }, 2))\n"
                  "  print(typed({ $_ + 1 }, 2))\n"
                  "}\n"),
            "");
  EXPECT_EQ(retyped(arg(0, 0)), "none");
  EXPECT_EQ(retyped(arg(1, 0)), "sub(Int): Int");
  // The body binds the name again: its calls may reach another value.
  EXPECT_EQ(retyped(arg(2, 0)), "none");
  // A parameter the sub types is not open: the check types the lambda.
  EXPECT_EQ(retyped(arg(3, 0)), "none");
}

// The messages and verdicts of such programs are the check's alone (the
// check reports a lambda argument's errors twice, as it did before).
TEST_F(Records5Test, NoMessageChanges) {
  const std::string apply = kApply;
  run({
      {apply + "sub main() {\n  print(apply({ $_ * 2 }, \"a\"))\n}\n", ""},
      {apply + "sub main() {\n  print(apply({ $_.trim() }, 1))\n}\n", ""},
      {apply + "sub main() {\n  print(apply(sub($a, $b) { $a }, 1))\n}\n", ""},
      {apply + "sub main() {\n  print(apply({ $_ ~ 1 }, \"a\"))\n}\n",
       "3:17: operator ~ requires Str operands, got <?> and Int\n"
       "3:17: operator ~ requires Str operands, got <?> and Int\n"},
      {apply + "sub main() {\n  print(apply({ $zz }, 1))\n}\n", "3:17: undefined binding $zz\n3:17: undefined binding $zz\n"},
      {apply + "sub main() {\n  $n: Int = apply({ $_ > 1 }, 2)\n  $u: Int = \"s\"\n}\n",
       "4:3: binding $u has type Str, expected Int\n"},
  });
}

}  // namespace
}  // namespace vorn::typecheck
