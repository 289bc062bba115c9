// Expressions and operators: names, if chains, indexing, ranges, captures,
// `?`, collection literals, the operator table, the types recorded in the
// type information, and the depth guard. The bodies run inside a sub whose
// parameters have known types (see inSub); a binding annotated Unit shows an
// expression's type through its report (Unknown and Never make none).
#include <string>
#include <vector>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

using ExprTest = CheckTest;

// The left operand decides how strict the check is. With an Unknown or Never value on the left ($u
// + 1, $n + $i) nothing is reported and the result stays quiet against Unit, while the same $u on
// the right of an Int is a mismatch. A Never on the right is let through, and the result is still
// the left operand's Int.
TEST_F(ExprTest, ArithmeticTakesTheLeftOperandsType) {
  // Column 12 is where the expression starts after the 11 characters of the annotated binding, and
  // column 1 is the binding itself. A failed operator gives only the first kind of report, because
  // its result is Unknown and an Unknown value raises no complaint against Unit.
  runBodies({
      {"$v: Unit = 1 + 2.0", "2:12: operator + requires matching operand types, got Int and Float\n"},
      {"$v: Unit = \"a\" + \"b\"", "2:12: operator + requires Int or Float, got Str\n"},
      {"$v: Unit = true - false", "2:12: operator - requires Int or Float, got Bool\n"},
      {"$v: Unit = $u + 1", ""},
      {"$v: Unit = 1 + $u", "2:12: operator + requires matching operand types, got Int and <?>\n"},
      {"$v: Unit = $i + $n", "2:1: binding $v has type Int, expected Unit\n"},
      {"$v: Unit = $n + $i", ""},
      {"$v: Unit = $x ** 2.0 - $x % 1.5", "2:1: binding $v has type Float, expected Unit\n"},
      {"$v: Unit = 7 * 2 / 3", "2:1: binding $v has type Int, expected Unit\n"},
      // One wrong link makes the rest of the chain Unknown, without a cascade.
      {"$v: Unit = 1 + 2 + \"a\" + 3 + 4", "2:12: operator + requires matching operand types, got Int and Str\n"},
  });
}

// Unlike arithmetic, a comparison keeps its result type when its operands are wrong, so true <
// false gives both the operator's report and the binding's Bool. Equality is as one-sided as
// arithmetic: $u == 1 passes and 1 != $u does not. The operator ~ accepts an Unknown on the right
// and still gives Str, but a type parameter T is a real type there and is refused.
TEST_F(ExprTest, ComparisonEqualityConcatLogic) {
  // The logical operators check their sides separately, each at its own column, so 1 && 2.5 gives
  // two reports, at 1 and at 6.
  runBodies({
      {"$v: Unit = \"a\" < \"b\"", "2:1: binding $v has type Bool, expected Unit\n"},
      {"$v: Unit = true < false",
       "2:12: operator < requires Int, Float, or Str, got Bool\n2:1: binding $v has type Bool, expected Unit\n"},
      {"1 <= 1.0", "2:1: operator <= requires matching operand types, got Int and Float\n"},
      {"$n > 1", ""},
      {"1 == \"a\"", "2:1: operator == requires matching operand types, got Int and Str\n"},
      {"$u == 1", ""},
      {"1 != $u", "2:1: operator != requires matching operand types, got Int and <?>\n"},
      {"$l == [1]", ""},
      {"1 ~ \"a\"", "2:1: operator ~ requires Str operands, got Int and Str\n"},
      {"$v: Unit = \"a\" ~ $u", "2:1: binding $v has type Str, expected Unit\n"},
      {"\"a\" ~ $t", "2:1: operator ~ requires Str operands, got Str and T\n"},
      {"$n ~ 1", ""},
      {"1 && true", "2:1: operator && requires Bool, got Int\n"},
      {"true || \"x\"", "2:9: operator || requires Bool, got Str\n"},
      {"1 && 2.5", "2:1: operator && requires Bool, got Int\n2:6: operator && requires Bool, got Float\n"},
      {"$n || $u", ""},
  });
}

// A match gives Option[Match], and a wrong side is reported at that side's own position. On an
// Unknown operand the unary operators differ: ! still promises Bool, which the Unit binding
// reports, while - passes the Unknown on and stays silent.
TEST_F(ExprTest, MatchOperatorAndUnaryOperators) {
  runBodies({
      {"$v: Unit = $s ~~ /a/", "2:1: binding $v has type Option[Match], expected Unit\n"},
      {"1 ~~ /a/", "2:1: match operator requires Str left operand, got Int\n"},
      {"\"a\" ~~ \"b\"", "2:8: match operator requires Regex right operand, got Str\n"},
      {"$s ~~ $u; $n ~~ $n", ""},
      {"!1", "2:2: operator ! requires Bool, got Int\n"},
      {"$v: Unit = !$u", "2:1: binding $v has type Bool, expected Unit\n"},
      {"-\"a\"", "2:2: operator - requires Int or Float, got Str\n"},
      {"$v: Unit = -$x", "2:1: binding $v has type Float, expected Unit\n"},
      {"$v: Unit = -$u; $w: Unit = -$n", ""},
  });
}

// Elements are compared with the first one, not with each other, and a mismatch leaves the
// literal's type as the first element set it. Order therefore matters: [1, $n, $u] is a List[Int],
// but [$u, 1] reports the Int against an Unknown first element. Map keys are more lenient:
// Unknown, Never and T pass, and the key type is still Str.
TEST_F(ExprTest, ListAndMapLiterals) {
  runBodies({
      {"$v: Unit = [1, \"a\", 2]",
       "2:16: list element Str does not match first element type Int\n"
       "2:1: binding $v has type List[Int], expected Unit\n"},
      {"[$u, 1]", "2:6: list element Int does not match first element type <?>\n"},
      {"$v: Unit = [1, $n, $u]", "2:1: binding $v has type List[Int], expected Unit\n"},
      {"$v: Unit = []", "2:1: binding $v has type List[<?>], expected Unit\n"},
      {"$v: Unit = {}", "2:1: binding $v has type Map[<?>, <?>], expected Unit\n"},
      {"$v = {\"a\": 1, \"b\": \"x\"}", "2:20: map value Str does not match first value type Int\n"},
      {"$v = {1: 2}", "2:7: map key must be Str (v0 maps are Str-keyed), got Int\n"},
      {"$v: Unit = {$u: 1, $n: 2, $t: 3}", "2:1: binding $v has type Map[Str, Int], expected Unit\n"},
      // The first value fixes the value type, Never included.
      {"$v = {\"a\": $n, \"b\": 1}", "2:21: map value Int does not match first value type Never\n"},
  });
}

// The index and the indexed value treat open types differently. An Unknown or Never index is
// accepted, a T is not. An Unknown value cannot be indexed at all, while indexing a Never is
// quiet. An empty map literal has an Unknown key type, so even a Str key fails on it.
TEST_F(ExprTest, Indexing) {
  runBodies({
      {"$v: Unit = $l[0]", "2:1: binding $v has type Int, expected Unit\n"},
      {"$l[\"a\"]", "2:4: list index must be Int, got Str\n"},
      {"$l[$n]; $l[$u]", ""},
      {"$l[$t]", "2:4: list index must be Int, got T\n"},
      {"$v: Unit = $m{\"k\"}", "2:1: binding $v has type Int, expected Unit\n"},
      {"$m{1}", "2:4: map key must be Str, got Int\n"},
      {"%e = {}\n%e{\"k\"}", "3:4: map key must be <?>, got Str\n"},
      {"$v: Unit = $mt[1]", "2:1: binding $v has type Option[Str], expected Unit\n"},
      {"$mt[\"a\"]", "2:5: match index must be Int, got Str\n"},
      {"$u[0]", "2:1: cannot index type <?>\n"},
      {"$s[0]", "2:1: cannot index type Str\n"},
      {"$t[0]", "2:1: cannot index type T\n"},
      {"$l[0][1]", "2:1: cannot index type Int\n"},
      {"$v: Unit = $n[0]", ""},
  });
}

// Range bounds refuse Never, which a list index accepts, but let Unknown through. Both bounds are
// checked, so 1.5..$t reports twice. A capture on an Unknown value is taken to be one of a Match
// and gives Option[Str]; on a Bush it gives Option[Bush] even when the production does not exist.
TEST_F(ExprTest, RangesAndCaptures) {
  runBodies({
      {"$v: Unit = 0..10", "2:1: binding $v has type Range, expected Unit\n"},
      {"0..\"a\"", "2:4: range bound must be Int, got Str\n"},
      {"$n..1", "2:1: range bound must be Int, got Never\n"},
      {"$u..<$u", ""},
      {"1.5..$t", "2:1: range bound must be Int, got Float\n2:6: range bound must be Int, got T\n"},
      {"$v: Unit = $mt<year>", "2:1: binding $v has type Option[Str], expected Unit\n"},
      {"$v: Unit = $b<expr>",
       "2:12: Bush has no production expr\n2:1: binding $v has type Option[Bush], expected Unit\n"},
      {"$v: Unit = $u<x>", "2:1: binding $v has type Option[Str], expected Unit\n"},
      {"$s<x>", "2:1: capture accessor requires Match or Bush, got Str\n"},
      {"$n<x>", "2:1: capture accessor requires Match or Bush, got Never\n"},
  });
}

// An undefined name makes one report. None and the bare constructors are ordinary values here,
// with the parts nothing has bound yet shown as unknown.
TEST_F(ExprTest, Names) {
  runBodies({
      {"$foo", "2:1: undefined binding $foo\n"},
      {"Foo", "2:1: undefined name Foo\n"},
      {"$v: Unit = None", "2:1: binding $v has type Option[<?>], expected Unit\n"},
      // The constructors' own type parameters are nothing the source wrote:
      // a message shows them as unknown.
      {"$v: Unit = Some", "2:1: binding $v has type sub(<?>): Option[<?>], expected Unit\n"},
      {"$v: Unit = Ok", "2:1: binding $v has type sub(<?>): Result[<?>, <?>], expected Unit\n"},
      {"$v: Unit = Err", "2:1: binding $v has type sub(<?>): Result[<?>, <?>], expected Unit\n"},
      // A mutable binding is read freely in nested blocks of its own body,
      // not across a function boundary.
      {"mut $k = 1\nsub g() { $k }\nif $c { $k } else { 2 }",
       "3:11: cannot capture mut binding $k in a closure; bind it immutably first (§7.4)\n"},
      {"$k = 1\nsub g() { $k }", ""},
  });
}

// A missing else counts as a branch of type Unit. When branches disagree, the report is followed
// by the type of the first branch, so the binding still sees Int. A first branch of Never or
// Unknown yields to the other one, but only at the top: List[<?>] against List[Int] stays
// List[<?>]. As a condition, Unknown passes while Never and T are refused.
TEST_F(ExprTest, Conditionals) {
  // In a chain, each level's type goes up to the one before it. With 1, 2 and "s" and no final
  // else, the innermost level compares Str with Unit at column 38, the middle one compares Int
  // with that Str at 21 and becomes Int, and the outermost then finds Int against Int and says
  // nothing. Conditions and bodies report in source order.
  runBodies({
      {"$v: Unit = if $c { 1 }",
       "2:12: if branches have incompatible types: Int and Unit\n2:1: binding $v has type Int, expected Unit\n"},
      {"$v: Unit = if $c { $n } else { 1 }", "2:1: binding $v has type Int, expected Unit\n"},
      {"$v: Unit = if $c { $u } else { \"s\" }", "2:1: binding $v has type Str, expected Unit\n"},
      {"$v: Unit = if $c { [$u] } else { [1] }", "2:1: binding $v has type List[<?>], expected Unit\n"},
      {"if 1 { }", "2:4: if condition must be Bool, got Int\n"},
      {"if $n { }", "2:4: if condition must be Bool, got Never\n"},
      {"if $t { }", "2:4: if condition must be Bool, got T\n"},
      {"if $u { }", ""},
      // Else-if levels: the inner level reports first, at its condition.
      {"$v: Unit = if $c { 1 } else if $c { \"s\" } else { 2 }",
       "2:32: if branches have incompatible types: Str and Int\n"
       "2:12: if branches have incompatible types: Int and Str\n"
       "2:1: binding $v has type Int, expected Unit\n"},
      {"if $c { 1 } else if $c { 2 } else if $c { \"s\" }",
       "2:38: if branches have incompatible types: Str and Unit\n"
       "2:21: if branches have incompatible types: Int and Str\n"},
      {"if 1 { $a } else if 2 { $w } else { $z }",
       "2:4: if condition must be Bool, got Int\n2:8: undefined binding $a\n"
       "2:21: if condition must be Bool, got Int\n2:25: undefined binding $w\n"
       "2:37: undefined binding $z\n"},
      // Each branch has its own scope.
      {"if $c { $q = 1 } else if $c { $q } else { $q }", "2:31: undefined binding $q\n2:43: undefined binding $q\n"},
  });
}

// The second argument of runBodies is the result annotation of the enclosing sub, which ? needs
// because it returns early from that sub. A refused ? still unwraps its operand, so the binding's
// own type is reported as well.
TEST_F(ExprTest, QuestionOperator) {
  // The closing None fits Option[Int], which leaves ? as the only source of reports about the
  // result.
  runBodies({{"$v: Unit = $r?\nNone",
              "2:12: ? on Result requires the enclosing sub to return Result, but it returns Option[Int]\n"
              "2:1: binding $v has type Int, expected Unit\n"},
             {"$v: Unit = $o?\nNone", "2:1: binding $v has type Int, expected Unit\n"},
             {"$v = $u?\n$w: Unit = $n?\nNone", ""}},
            ": Option[Int]");
  // The last value is Unknown, so the body's own result raises no complaint. What is compared is
  // the error type: Str from $r against the declared Int.
  runBodies({{"$v = $r?\n$u",
              "2:6: ? propagates a Result with error type Str, but the enclosing sub returns error type Int\n"},
             {"$v = $o?\n$u", "2:6: ? on Option requires the enclosing sub to return Option, but it returns "
                              "Result[Bool, Int]\n"}},
            ": Result[Bool, Int]");
  // The success types differ, Int in the operand and Bool in the sub, and that is fine: only the
  // error is passed on.
  runBodies({{"$v = $r?\n$u", ""}}, ": Result[Bool, Str]");
  // A declared error type that is still a type parameter accepts the operand's Str.
  runBodies({{"$v = $r?\n$u", ""}}, ": Result[Bool, E]");
  // A sub that returns no carrier refuses both forms, and the first refusal does not silence the
  // second one on the next line.
  runBodies({{"$v = $r?\n$w = $o?\n1", "2:6: ? on Result requires the enclosing sub to return Result, but it returns "
                                       "Int\n3:6: ? on Option requires the enclosing sub to return Option, but it "
                                       "returns Int\n"}},
            ": Int");
  // Without a declared result anything goes; the operand must be a carrier.
  runBodies({
      {"$v = $r?; $w = $o?; $z = $t?", ""},
      {"$i?", "2:1: ? requires an Option or Result operand, got Int\n"},
  });
}

TEST_F(ExprTest, RegexLiteralsAreRegexValues) {
  runBodies({{"$v: Unit = /a(b)/", "2:1: binding $v has type Regex, expected Unit\n"}});
}

// The statement indexes used below follow the order of the body, from 0 for the sum to 6 for the
// bare string. The map is called $cc because $c is the Bool parameter that the conditional needs.
TEST_F(ExprTest, TypesAreRecordedForEveryInferredExpression) {
  ASSERT_EQ(check(inSub("$a = 1 + 2 + 3\n"
                        "$b = [1.5]\n"
                        "$cc = {\"k\": true}\n"
                        "$d = if $c { \"s\" } else if $c { \"t\" } else { \"u\" }\n"
                        "$e = $l[0]\n"
                        "$f = -$i\n"
                        "\"text {$x}\"")),
            "");
  // The sum nests to the left, as (1 + 2) + 3, so Left is the inner sum and its own Left is the
  // literal 1.
  auto* sum = ast::cast<ast::BinaryExpr>(stmtExpr("f", 0));
  EXPECT_EQ(typeOf(sum), "Int");
  EXPECT_EQ(typeOf(sum->Left), "Int");  // a link of the chain
  EXPECT_EQ(typeOf(ast::cast<ast::BinaryExpr>(sum->Left)->Left), "Int");
  EXPECT_EQ(typeOf(sum->Right), "Int");
  auto* list = ast::cast<ast::ListLiteral>(stmtExpr("f", 1));
  EXPECT_EQ(typeOf(list), "List[Float]");
  EXPECT_EQ(typeOf(list->Elems[0]), "Float");
  auto* map = ast::cast<ast::MapLiteral>(stmtExpr("f", 2));
  EXPECT_EQ(typeOf(map), "Map[Str, Bool]");
  EXPECT_EQ(typeOf(map->Pairs[0]->Key), "Str");
  auto* cond = ast::cast<ast::IfExpr>(stmtExpr("f", 3));
  EXPECT_EQ(typeOf(cond), "Str");
  EXPECT_EQ(typeOf(cond->Cond), "Bool");
  // The condition of an else-if belongs to a separate node, which needs a record of its own.
  EXPECT_EQ(typeOf(cond->ElseIfs[0]->Cond), "Bool");
  EXPECT_EQ(typeOf(cond->Then), "none");  // branches are bodies, not expressions
  auto* idx = ast::cast<ast::IndexExpr>(stmtExpr("f", 4));
  EXPECT_EQ(typeOf(idx), "Int");
  EXPECT_EQ(typeOf(idx->Object), "List[Int]");
  EXPECT_EQ(typeOf(stmtExpr("f", 5)), "Int");
  EXPECT_EQ(typeOf(stmtExpr("f", 6)), "Str");
}

// The pieces of an interpolation are typed as the expressions they are, in
// the literal's scope, and recorded apart from checked code. The language
// does not check them: a piece that would be reported says nothing and keeps
// no record, and leaves nothing behind that would hide a later report.
TEST_F(ExprTest, InterpolationPiecesAreTypedNotChecked) {
  // The brace stays open here and is closed where the string is put into the body. Its 3000 levels
  // pass the limit of 2048, as do those of the checked chain built next, so the two differ only in
  // where they stand.
  std::string deep = "{$u";
  for (int i = 0; i < 3000; ++i) deep += "?";
  std::string chain = "$w: Unit = $u";
  for (int i = 0; i < 3000; ++i) chain += "?";
  ASSERT_EQ(check(inSub("$k = 2\n"
                        "@q = [1.5]\n"
                        "%h = {\"a\": true}\n"
                        "\"$i @q %h @l {$s.upper()} {$k * 2} {$i + true} {$nope} {$l.map(sub($e) = $e > 1)} $gone\"\n"
                        "\"" + deep + "}\"\n"
                        "$v: Unit = match $s { \"a$i{$x}\" { 1 } _ { 2 } }\n" +
                        chain)),
            "7:1: binding $v has type Int, expected Unit\n"
            "8:12: nesting too deep to type-check (more than 2048 levels)\n");
  // Pieces holds the interpolations without the text between them: in statement 3, index 0 is $i,
  // 4 is the call of upper, 6 the ill-typed sum and 9 is $gone.
  auto piece = [&](std::size_t stmt, std::size_t i) {
    return ast::cast<ast::StringLiteral>(stmtExpr("f", stmt))->Pieces.at(i)->Expr;
  };
  // Piece types are read from their own table, apart from the one typeOf reads. A missing record
  // shows as "none".
  auto pieceType = [&](const ast::Node* n) {
    const Type* t = info->PieceTypeOf(n);
    return t ? t->String() : "none";
  };
  EXPECT_EQ(pieceType(piece(3, 0)), "Int");
  EXPECT_EQ(pieceType(piece(3, 1)), "List[Float]");
  EXPECT_EQ(pieceType(piece(3, 2)), "Map[Str, Bool]");
  EXPECT_EQ(pieceType(piece(3, 3)), "none");  // no binding @l
  EXPECT_EQ(pieceType(piece(3, 4)), "Str");
  auto* twice = ast::cast<ast::BinaryExpr>(piece(3, 5));
  EXPECT_EQ(pieceType(twice), "Int");
  EXPECT_EQ(pieceType(twice->Left), "Int");
  // Ill-typed: nothing, not even for the operand that was fine.
  auto* wrong = ast::cast<ast::BinaryExpr>(piece(3, 6));
  EXPECT_EQ(pieceType(wrong), "none");
  EXPECT_EQ(pieceType(wrong->Left), "none");
  EXPECT_EQ(pieceType(piece(3, 7)), "none");
  // The receiver is not among the call's arguments, so argument 0 is the lambda. Its parameter has
  // no annotation and gets Int from the elements of $l; the Bool it returns becomes the element
  // type of the result.
  auto* mapped = ast::cast<ast::CallExpr>(piece(3, 8));
  EXPECT_EQ(pieceType(mapped), "List[Bool]");
  EXPECT_EQ(pieceType(mapped->Args.at(0)), "sub(Int): Bool");
  EXPECT_EQ(pieceType(piece(3, 9)), "none");
  EXPECT_EQ(pieceType(piece(4, 0)), "none");
  // Checked code's records know nothing of the pieces.
  EXPECT_EQ(typeOf(piece(3, 0)), "none");
  EXPECT_EQ(typeOf(twice), "none");
  EXPECT_EQ(typeOf(stmtExpr("f", 3)), "Str");
  // A literal pattern's pieces are typed in the arm's scope.
  auto* arm = ast::cast<ast::MatchExpr>(stmtExpr("f", 5))->Arms.at(0);
  // The text "a" before the interpolations is not counted, so piece 0 is $i and piece 1 is $x.
  auto* pat = ast::cast<ast::StringLiteral>(ast::cast<ast::LiteralPattern>(arm->Pattern)->Value);
  EXPECT_EQ(pieceType(pat->Pieces.at(0)->Expr), "Int");
  EXPECT_EQ(pieceType(pat->Pieces.at(1)->Expr), "Float");
}

// Both chains are far longer than the 2048 levels the depth guard allows, yet no nesting report is
// expected: operator chains and else-if chains must be walked in loops, not by one recursive call
// per link.
TEST_F(ExprTest, LongChainsTypeInLoops) {
  std::string sum = "$v: Unit = 1";
  for (int i = 0; i < 50000; ++i) sum += " + 1";
  EXPECT_EQ(check(inSub(sum)), "2:1: binding $v has type Int, expected Unit\n");

  std::string chain = "if $c { 1 }";
  for (int i = 0; i < 20000; ++i) chain += " else if $c { 1 }";
  // With a final else every branch is an Int, so the binding's report is the only one.
  EXPECT_EQ(check(inSub("$v: Unit = " + chain + " else { 2 }")), "2:1: binding $v has type Int, expected Unit\n");
  // Without the final else only the innermost level is incompatible.
  const std::string innermost = std::to_string(chain.size() - 7);
  EXPECT_EQ(check(inSub(chain)), "2:" + innermost + ": if branches have incompatible types: Int and Unit\n");
}

// Here the depth is real: each ? wraps the expression before it. The guard must stop with a single
// report and an Unknown result, since a known type would add a second report from the Unit
// binding.
TEST_F(ExprTest, RunawayNestingIsAnErrorNotACrash) {
  std::string chain = "$v: Unit = $u";
  for (int i = 0; i < 5000; ++i) chain += "?";
  EXPECT_EQ(check(inSub(chain)), "2:12: nesting too deep to type-check (more than 2048 levels)\n");
  // Just below the limit everything is checked.
  std::string fits = "$v: Unit = $u";
  // 2000 levels leave some room under 2048 for the nodes around the chain. The empty result shows
  // that ? on an Unknown operand stays Unknown all the way up.
  for (int i = 0; i < 2000; ++i) fits += "?";
  EXPECT_EQ(check(inSub(fits)), "");
}

}  // namespace
}  // namespace vorn::typecheck
