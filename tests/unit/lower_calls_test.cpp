// The lowering of `panic` and of calls of subs inside an interpolation's
// pieces, reached by the checker's records of the pieces.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerCallsTest : public LowerFixture {};

// A panic ends the program; a sub whose tail panics still returns a value
// of its type, which no one reaches.
TEST_F(LowerCallsTest, PanicAsStatementAndTail) {
  EXPECT_EQ(lower("sub f($n: Int): Str {\n"
                  "  if $n > 1 {\n"
                  "    panic(\"big $n\")\n"
                  "  }\n"
                  "  panic(\"small\")\n"
                  "}\n"
                  "sub main() { print(f(2)) }\n"),
            "func f(%0 $n: Int) Str\n"
            "  %1:Bool = Greater %0($n), 1\n"
            "  If %1\n"
            "    %2:Str = Interp \"big \", %0($n)\n"
            "    Panic %2!\n"
            "    Release %2\n"
            "  EndIf\n"
            "  Panic \"small\"\n"
            "  Return \"\"\n"
            "func main() Int\n"
            "  %0:Str = Call #0, 2\n"
            "  Print %0!\n"
            "  Release %0\n"
            "  Return 0\n");
  EXPECT_NE(functionC("sub main() { panic(\"x\") }\n", "main").find("vorn_panic("), std::string::npos);
}

// What a panic gives is no value: returning it from a sub of a type with
// no constant declines.
TEST_F(LowerCallsTest, PanicValueDeclined) {
  EXPECT_EQ(lower("sub f(): List[Int] { panic(\"no\") }\nsub main() { print(f()) }\n"),
            "declined: 1:20: a List[Int] sub ending in Never");
}

// A name bound to what panics, an if whose branches all panic and a sub
// inferred to give Never hold no value: the binding is a slot nothing
// reads, the if gives none, and the sub returns Never's constant.
TEST_F(LowerCallsTest, NeverValuesBound) {
  EXPECT_EQ(lower("sub die($w: Str) { panic($w) }\n"
                  "sub main() {\n  $x = die(\"no\")\n  $y = if true { panic(\"a\") } else { die(\"b\") }\n"
                  "  print(1)\n}\n"),
            "func die(%0 $w: Str) Never\n"
            "  Panic %0($w)\n"
            "  Return 0\n"
            "func main() Int\n"
            "  %0:Never = Call #0, \"no\"\n"
            "  %1($x):Never = Bind %0\n"
            "  If true\n"
            "    Panic \"a\"\n"
            "  Else\n"
            "    %2:Never = Call #0, \"b\"\n"
            "  EndIf\n"
            "  %3($y):Never = Bind 0\n"
            "  %4:Str = Show 1\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  Return 0\n");
}

// A piece's call of a sub is the checker's record of the piece, read
// as in checked code: of this module, and of a generic sub, whose
// instantiation the piece's signature tells.
TEST_F(LowerCallsTest, SubCallsInPieces) {
  EXPECT_EQ(lower("sub twice($n: Int): Int = $n * 2\n"
                  "sub id[T]($x: T): T = $x\n"
                  "sub main() {\n  $s = \"a\" ~ \"b\"\n  print(\"{twice(3)} {id($s)}\")\n}\n"),
            "func twice(%0 $n: Int) Int\n"
            "  %1:Int = MulInt %0($n), 2\n"
            "  Return %1\n"
            "func main() Int\n"
            "  %0:Str = Concat \"a\", \"b\"\n"
            "  %1($s):Str = Bind %0!\n"
            "  %2:Int = Call #0, 3\n"
            "  %3:Str = Call #2, %1($s)\n"
            "  %4:Str = Interp %2, \" \", %3!\n"
            "  Release %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  Release %1($s)\n"
            "  Return 0\n"
            "func id__Str_Str(%0 $x: Str) Str\n"
            "  Retain %0($x)\n"
            "  Return %0($x)\n");
}

// A generic sub called in a piece is taken where the back end types
// every argument itself (literals, names bound by parameters and plain
// bindings, their elements, operators, calls of plain subs), and refused
// as the build refuses the call where it does not.
TEST_F(LowerCallsTest, GenericCallsInPieces) {
  const std::string head =
      "sub cell[T]($v: T, $w: Int): Str = \"[$v:$w]\"\n"
      "sub two($a: Int): Int = $a * 2\n"
      "sub main() {\n  @xs = [1, 2]\n";
  struct Case {
    std::string_view piece;
    std::string_view why;  // empty: taken
  };
  const Case cases[] = {
      {"{cell(two(3), 1)} {cell(@xs[0] + 1, 2)} {cell([1.5], 0)} {cell('a' ~ 'b', 0)}", ""},
      {"{cell(@xs.count(), 1)}",
       "refused: 5:9: codegen cannot specialize generic sub cell without interpolation argument types"},
      {"{cell(-1, 1)} {cell(-two(1), 2)}", ""},
  };
  for (const Case& c : cases) {
    const std::string src = head + "  print(\"" + std::string(c.piece) + "\")\n}\n";
    const std::string got = lower(src);
    if (c.why.empty())
      EXPECT_EQ(got.substr(0, 4), "func") << src << got;
    else
      EXPECT_EQ(got, stopped(c.why)) << src;
  }
  EXPECT_EQ(lower(head + "  for $i in 0..1 {\n    print(\"{cell($i, 1)}\")\n  }\n}\n"),
            "refused: 6:11: codegen cannot specialize generic sub cell without interpolation argument types");
}

// A parameter annotated Func[...] holds, as a bare Func does, the function
// value a call gives it, whatever the annotation names: the sub is lowered
// once per function given; a body calling it with arguments of other
// types than that function's declines.
TEST_F(LowerCallsTest, FuncParameters) {
  EXPECT_EQ(lower("sub app($f: Func[Int, Int]): Int = $f(2)\n"
                  "sub main() { print(app(sub($x: Int) { $x + 1 })) }\n"),
            "func main() Int\n"
            "  %0:Func[Int, Int] = MakeClosure #1\n"
            "  %1:Int = Call #2, %0!\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int\n"
            "  %1:Int = AddInt %0($x), 1\n"
            "  Return %1\n"
            "func app__Func_Int_Int(%0 $f: Func[Int, Int]) Int\n"
            "  %1:Int = CallValue %0($f), 2\n"
            "  Return %1\n");
  EXPECT_EQ(lower("sub app($f: Func[Int, Int]): Int = $f(2)\n"
                  "sub main() { print(app(sub($x: Str) { 1 })) }\n"),
            "declined: 1:39: an argument of another type");
  EXPECT_EQ(lower("sub app($f: Func[Int, Int]): Int = $f(\"a\")\n"
                  "sub main() { print(app(sub($x: Int) { 1 })) }\n"),
            "declined: 1:39: an argument of another type");
  // A bare Func parameter takes the type of the function a call gives it.
  EXPECT_EQ(lower("sub app($f: Func, $x: Int): Int = $f($x)\nsub main() { print(app(sub($x: Int) { 1 }, 1)) }\n"),
            "func main() Int\n"
            "  %0:Func[Int, Int] = MakeClosure #1\n"
            "  %1:Int = Call #2, %0!, 1\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int\n"
            "  Return 1\n"
            "func app__Func_Int_Int(%0 $f: Func[Int, Int], %1 $x: Int) Int\n"
            "  %2:Int = CallValue %0($f), %1($x)\n"
            "  Return %2\n");
}

// A return inside a lambda lowered in place leaves a Loop of one pass
// around its body with the lambda's value; the bindings made inside are
// released on the way out. A `?` there leaves the lambda, not the sub.
TEST_F(LowerCallsTest, EarlyExitsOfInlinedLambdas) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  print([1, 2].map({\n"
                  "    $t = \"a\" ~ \"b\"\n"
                  "    if $_ > 1 {\n      return 0\n    } else {\n      1\n    }\n"
                  "    $_\n"
                  "  }))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1, 2\n"
            "  %1:List[Int] = Bind %0!\n"
            "  %2:Int = ListLen %1\n"
            "  %3:List[Int] = ListReserve %2\n"
            "  %4($_):Int = ForEach %1\n"
            "    Loop\n"
            "      %6:Str = Concat \"a\", \"b\"\n"
            "      %7($t):Str = Bind %6!\n"
            "      %9:Bool = Greater %4($_), 1\n"
            "      If %9\n"
            "        %5:Int = Move 0\n"
            "        Release %7($t)\n"
            "        Break\n"
            "      Else\n"
            "        %8:Int = Move 1\n"
            "      EndIf\n"
            "      %5:Int = Move %4($_)\n"
            "      Release %7($t)\n"
            "      Break\n"
            "      Release %7($t)\n"
            "    EndLoop\n"
            "    ListPush %3, %5\n"
            "  EndFor\n"
            "  %10:List[Int] = Take %1\n"
            "  Drop %10!\n"
            "  Release %10\n"
            "  %11:Str = Show %3!\n"
            "  Release %3\n"
            "  Print %11!\n"
            "  Release %11\n"
            "  Release %1\n"
            "  Return 0\n");
  EXPECT_EQ(lower("sub h($x: Int): Option[Int] = Some($x)\n"
                  "sub f($o: Option[Int]): Option[Int] = $o.and_then({ Some(h($_)? + 1) })\n"
                  "sub main() { print(f(Some(1))) }\n"),
            "func h(%0 $x: Int) Option[Int]\n"
            "  %1:Option[Int] = MakeSome %0($x)\n"
            "  Return %1\n"
            "func f(%0 $o: Option[Int]) Option[Int]\n"
            "  %1:Option[Int] = Bind %0($o)\n"
            "  %3:Bool = IsSome %1\n"
            "  If %3\n"
            "    %4:Int = Payload %1\n"
            "    %5($_):Int = Bind %4\n"
            "    Loop\n"
            "      %7:Option[Int] = Call #0, %5($_)\n"
            "      %8:Bool = IsNone %7\n"
            "      If %8\n"
            "        %9:Option[Int] = Rewrap %7\n"
            "        %6:Option[Int] = Move %9\n"
            "        Break\n"
            "      EndIf\n"
            "      %10:Int = Payload %7\n"
            "      %11:Int = AddInt %10, 1\n"
            "      %12:Option[Int] = MakeSome %11\n"
            "      %6:Option[Int] = Move %12\n"
            "      Break\n"
            "    EndLoop\n"
            "    %2:Option[Int] = Move %6\n"
            "  Else\n"
            "    %2:Option[Int] = Move %1\n"
            "  EndIf\n"
            "  Return %2\n"
            "func main() Int\n"
            "  %0:Option[Int] = MakeSome 1\n"
            "  %1:Option[Int] = Call #1, %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n");
}

// A lambda written as a piece is shown, never made nor run: the names in
// it are not read.
TEST_F(LowerCallsTest, LambdaAsPiece) {
  EXPECT_EQ(lower("sub main() {\n  mut $n = 0\n  print(\"a {{ $n = $n + 1 }} b\")\n}\n"),
            "func main() Int\n"
            "  %0($n):Int = Bind 0\n"
            "  Print \"a <func> b\"\n"
            "  Return 0\n");
}

// The checker keeps what a piece's call reaches apart from checked code,
// and drops it with the piece's other records when the piece would report.
TEST_F(LowerCallsTest, PieceCalleeRecords) {
  parser::Parser p = parser::New("sub f($n: Int): Int = $n\nsub main() { print(\"{f(1)} {f(true)}\") }\n");
  ast::Program* prog = p.ParseProgram();
  ASSERT_FALSE(p.HasErrors());
  auto checked = typecheck::CheckModule(prog, nullptr);
  ASSERT_TRUE(checked);
  auto* lit = ast::cast<ast::StringLiteral>(
      ast::cast<ast::CallExpr>(ast::cast<ast::ExprStmt>(prog->Decls.size() > 1
                                                            ? ast::cast<ast::SubDecl>(prog->Decls[1])->Body->Stmts[0]
                                                            : nullptr)
                                   ->Expr)
          ->Args[0]);
  ASSERT_EQ(lit->Pieces.size(), 2u);
  const typecheck::TypeInfo* info = checked->Info;
  const ast::Node* good = lit->Pieces[0]->Expr;
  const ast::Node* bad = lit->Pieces[1]->Expr;
  const typecheck::Callee* c = info->PieceCalleeOf(good);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Kind, typecheck::CalleeKind::Sub);
  EXPECT_EQ(c->Decl, prog->Decls[0]);
  ASSERT_NE(c->Sig, nullptr);
  EXPECT_EQ(c->Sig->Params.size(), 1u);
  EXPECT_EQ(typecheck::CalleeOf(info, good), nullptr);
  EXPECT_EQ(info->PieceCalleeOf(bad), nullptr);
}

// `x.f(a)` reaching a sub passes x first; names that only look like a
// lambda's function beside a lambda are taken.
TEST_F(LowerCallsTest, MethodFormAndLambdaLikeNames) {
  EXPECT_EQ(lower("sub lambdas($s: Str, $n: Int): Int = $n\n"
                  "sub main() { print(\"ab\".lambdas(2)) }\n"),
            "func lambdas(%0 $s: Str, %1 $n: Int) Int\n"
            "  Return %1($n)\n"
            "func main() Int\n"
            "  %0:Int = Call #0, \"ab\", 2\n"
            "  %1:Str = Show %0\n"
            "  Print %1!\n"
            "  Release %1\n"
            "  Return 0\n");
  EXPECT_EQ(lower("sub my_lambda_1x(): Int = 1\nsub main() {\n  $f = sub($x: Int) { $x }\n  print($f(my_lambda_1x()))\n}\n")
                .substr(0, 4),
            "func");
  // A root sub never meets a module's lambda's function (behind the
  // module's name); which subs meet is the acceptance pass's to say.
  EXPECT_EQ(lower("sub util_lambda_0(): Int = 1\nsub main() {\n  $f = sub($x: Int) { $x }\n  print($f(util_lambda_0()))\n}\n")
                .substr(0, 4),
            "func");
}

// The checker reports no count of arguments of a row called in a piece, nor
// of one among the arguments of a callee it does not type (a sub giving a
// bare Func): such calls reach the rows' lowerings, which decline them.
TEST_F(LowerCallsTest, RowsGivenAnotherNumberOfArguments) {
  struct Case {
    std::string_view call, declined;
  };
  const Case cases[] = {
      {"print(\"{count([1], 2)}\")", "declined: 5:11: a call of count of this form"},
      {"print(\"{[1].count(3)}\")", "declined: 5:11: a call of count of this form"},
      {"print(\"{take([1])}\")", "declined: 5:11: a call of take of this form"},
      {"print(\"{panic()}\")", "declined: 5:11: panic with other than one argument"},
      {"print(mk()(count([1], 2)))", "declined: 5:14: a call of count of this form"},
      {"print(mk()(get([1])))", "declined: 5:14: a call of get of this form"},
  };
  for (const Case& c : cases) {
    const std::string src =
        "sub mk(): Func {\n  sub($x: Int): Int { $x + 1 }\n}\nsub main() {\n  " + std::string(c.call) + "\n}\n";
    EXPECT_EQ(lower(src), c.declined) << c.call;
  }
}

}  // namespace
}  // namespace vorn::lower
