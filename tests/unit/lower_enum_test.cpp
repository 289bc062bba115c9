// The lowering of enums and match: the instruction lists of small programs
// (Dump) with the ownership pass's placements, and the programs it
// does not build yet, as the back end refuses them or lays them out in a
// way the lowering does not.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/arena.h"
#include "lower/lower.h"
#include "lower_fixture.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {
namespace {

class LowerEnumTest : public LowerFixture {};

// The subject is held once; an arm's test is a nest of Ifs, so a payload
// is read only under its variant's tag; the bound names, the guard and the
// body run in the innermost; a later arm runs only while no arm was taken;
// no arm taken panics. The payload bound gains an owner and loses it where
// the arm ends.
TEST_F(LowerEnumTest, MatchWithGuardAndPayload) {
  EXPECT_EQ(lower("enum E {\n  A($s: Str)\n  B\n}\n"
                  "sub f($e: E): Str = match $e {\n  A($t) if $t == \"x\" { $t }\n  B { \"b\" }\n}\n"
                  "sub main() { print(f(A(\"x\" ~ \"y\"))) }\n"),
            "func f(%0 $e: E) Str\n"
            "  Retain %0($e)\n"
            "  %1:E = Bind %0($e)\n"
            "  %3:Bool = Move true\n"
            "  %4:Bool = TagIs %1, part 0\n"
            "  If %4\n"
            "    %5:Str = VariantField %1, part 0, index 0\n"
            "    Retain %5\n"
            "    %6($t):Str = Bind %5\n"
            "    %7:Bool = Equal %6($t), \"x\"\n"
            "    If %7\n"
            "      %3:Bool = Move false\n"
            "      Retain %6($t)\n"
            "      %2:Str = Move %6($t)\n"
            "    EndIf\n"
            "    Release %6($t)\n"
            "  EndIf\n"
            "  If %3\n"
            "    %8:Bool = TagIs %1, part 1\n"
            "    If %8\n"
            "      %3:Bool = Move false\n"
            "      %2:Str = Move \"b\"\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %3\n"
            "    MatchFail\n"
            "  EndIf\n"
            "  Release %1\n"
            "  Return %2!\n"
            "func main() Int\n"
            "  %0:Str = Concat \"x\", \"y\"\n"
            "  %1:E = Variant %0!, part 0\n"
            "  %2:Str = Call #0, %1!\n"
            "  Release %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n");
}

// A nested variant pattern tests the payload's tag under the outer one; a
// literal compares the payload read under both; a binding of a scalar
// subject and a wildcard end the arms, so nothing panics.
TEST_F(LowerEnumTest, NestedPatternsAndScalarSubject) {
  EXPECT_EQ(lower("enum S {\n  Dot\n  Box($w: Int)\n}\n"
                  "enum T {\n  Leaf\n  Node($k: Int, $s: S)\n}\n"
                  "sub f($t: T): Int = match $t {\n  Node(_, Box(3)) { 1 }\n  _ { 0 }\n}\n"
                  "sub g($n: Int): Int = match $n {\n  7 { 1 }\n  $k { $k }\n}\n"
                  "sub main() { print(f(Node(1, Box(3))) + g(2)) }\n"),
            "func f(%0 $t: T) Int\n"
            "  Retain %0($t)\n"
            "  %1:T = Bind %0($t)\n"
            "  %3:Bool = Move true\n"
            "  %4:Bool = TagIs %1, part 1\n"
            "  If %4\n"
            "    %5:S = VariantField %1, part 1, index 1\n"
            "    %6:Bool = TagIs %5, part 1\n"
            "    If %6\n"
            "      %7:Int = VariantField %5, part 1, index 0\n"
            "      %8:Bool = Equal %7, 3\n"
            "      If %8\n"
            "        %3:Bool = Move false\n"
            "        %2:Int = Move 1\n"
            "      EndIf\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %3\n"
            "    %3:Bool = Move false\n"
            "    %2:Int = Move 0\n"
            "  EndIf\n"
            "  Release %1\n"
            "  Return %2\n"
            "func g(%0 $n: Int) Int\n"
            "  %1:Int = Bind %0($n)\n"
            "  %3:Bool = Move true\n"
            "  %4:Bool = Equal %1, 7\n"
            "  If %4\n"
            "    %3:Bool = Move false\n"
            "    %2:Int = Move 1\n"
            "  EndIf\n"
            "  If %3\n"
            "    If true\n"
            "      %5($k):Int = Bind %1\n"
            "      %3:Bool = Move false\n"
            "      %2:Int = Move %5($k)\n"
            "    EndIf\n"
            "  EndIf\n"
            "  Return %2\n"
            "func main() Int\n"
            "  %0:S = Variant 3, part 1\n"
            "  %1:T = Variant 1, %0!, part 1\n"
            "  %2:Int = Call #0, %1!\n"
            "  Release %1\n"
            "  %3:Int = Call #1, 2\n"
            "  %4:Int = AddInt %2, %3\n"
            "  %5:Str = Show %4\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Return 0\n");
}

// What the back end refuses is refused as the build refuses it; what it
// lays out otherwise is not built yet.
TEST_F(LowerEnumTest, Declines) {
  const struct {
    std::string_view src, why;
  } cases[] = {
      // A generic method of a generic enum on a receiver other than a name
      // is not built yet.
      {"enum L[U] {\n  A($u: U)\n  sub n[T]($self, $x: T): T = $x\n}\nsub main() { print(A(2).n(1)) }\n",
       "a generic method called on a receiver of this form"},
      {"enum L {\n  A\n  sub n($self) { print(1) }\n}\nsub main() { A.n() }\n", "without a result type"},
      {"enum C {\n  End\n  Link($x: Int, $rest: C)\n}\nsub main() { print(End) }\n",
       "refused: 5:14: codegen cannot write the text of a value of the recursive enum C"},
      {"enum S {\n  Dot\n}\nenum T {\n  W($n: Int)\n  H($s: S)\n}\nsub main() { print(W(1)) }\n",
       "refused: 4:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types"},
      {"enum S {\n  Dot\n}\nenum T {\n  W($s: S)\n  H($t: T)\n}\nsub main() { print(1) }\n",
       "refused: 4:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types"},
      {"enum S {\n  Dot\n  Box($w: Int)\n}\nsub main() { print(Dot == Dot) }\n",
       "refused: 5:20: codegen does not support == on Enum values yet"},
      {"enum T {\n  W($l: List[List[Int]])\n}\nsub main() { print(1) }\n",
       "refused: 2:3: codegen requires enum T variant W payload List[List[Int]] to be Int, Bool, Str, Float, "
       "List[scalar], or a declared enum"},
      {"enum T {\n  W($l: Map[Str, Int])\n}\nsub main() { print(1) }\n",
       "refused: 2:3: codegen requires enum T variant W payload Map[Str, Int] to be Int, Bool, Str, Float, "
       "List[scalar], or a declared enum"},
      {"enum T {\n  W($l: List[Int])\n  sub all($self): List[Int] = [1]\n}\nsub main() { print(W([]).all()) }\n",
       "refused: 5:20: codegen does not support calls of methods returning List yet"},
      {"sub f($n: Int): List[Int] = match $n { 1 { [1] } _ { [2] } }\nsub main() { print(f(1)) }\n",
       "refused: 1:29: match arms yielding List values are unsupported for codegen"},
      // A bare Some is the enum's to the interpreter, the Option's to the
      // checker.
      {"enum S {\n  Some($n: Int)\n  B\n}\nsub main() { print(B) }\n", "the variant name Some"},
      {"enum A {\n  X\n  sub b_c($self): Int = 1\n}\nenum A_b {\n  Y\n  sub c($self): Int = 2\n}\n"
       "sub main() { print(X.b_c() + Y.c()) }\n",
       "refused: 7:3: codegen cannot name sub A_b.c: its C name vf_A_b_c is also that of A.b_c"},
  };
  for (const auto& c : cases) {
    std::string got = lower(c.src);
    EXPECT_TRUE(stopsAs(got, c.why)) << c.src << "\n" << got;
  }
}

}  // namespace
}  // namespace vorn::lower
