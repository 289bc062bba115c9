// Generic subs called in the method form, and the interpolation pieces
// that hold matches, callbacks and `?`.
#include <gtest/gtest.h>

#include <string>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerPieces2Test : public LowerFixture {};

// `x.f(a)` of a generic sub is the call of its instantiation, the receiver
// first, as `f(x, a)` is.
TEST_F(LowerPieces2Test, GenericSubInMethodForm) {
  EXPECT_EQ(lower("sub first[T](@xs: List[T], $d: T): T = $d\n"
                  "sub main() { print([1].first(2)) }\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1\n"
            "  %1:Int = Call #1, %0!, 2\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n"
            "func first__List_int_Int_Int(%0 @xs: List[Int], %1 $d: Int) Int\n"
            "  Return %1($d)\n");
  // One instantiation per element type, a literal receiver or a binding.
  const std::string two = lower("sub first[T](@xs: List[T], $d: T): T = $d\n"
                                "sub main() {\n  @w = [\"a\"]\n  print([1].first(2))\n  print(@w.first(\"b\"))\n}\n");
  EXPECT_NE(two.find("func first__List_int_Int_Int("), std::string::npos) << two;
  EXPECT_NE(two.find("func first__List_str_Str_Str("), std::string::npos) << two;
}

// In a piece, the checker's record of the piece's call names the sub: a
// generic one by the types of a receiver the older lowering types itself
// too; a receiver it could take for a class's own (a call's value) or
// cannot type (a name in a generic sub) declines.
TEST_F(LowerPieces2Test, GenericSubInMethodFormInPiece) {
  EXPECT_EQ(lower("sub rev[T](@xs: List[T]): List[T] = @xs\n"
                  "sub main() {\n  @a = [1]\n  print(\"<{@a.rev()}>\")\n}\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1\n"
            "  %1(@a):List[Int] = Bind %0!\n"
            "  %2:List[Int] = Call #1, %1(@a)\n"
            "  %3:Str = Show %2!\n"
            "  Release %2\n"
            "  %4:Str = Interp \"<\", %3!, \">\"\n"
            "  Release %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  Release %1(@a)\n"
            "  Return 0\n"
            "func rev__List_int_List_int(%0 @xs: List[Int]) List[Int]\n"
            "  Retain %0(@xs)\n"
            "  Return %0(@xs)\n");
  EXPECT_EQ(lower("sub rev[T](@xs: List[T]): List[T] = @xs\n"
                  "sub mk(): List[Int] = [1]\n"
                  "sub main() { print(\"{mk().rev()}\") }\n"),
            "declined: 3:22: a call of this form");
  EXPECT_EQ(lower("sub rev[T](@xs: List[T]): List[T] = @xs\n"
                  "sub show[T](@xs: List[T]): Str = \"{@xs.rev()}\"\n"
                  "sub main() { print(show([1])) }\n"),
            "declined: 2:36: a call of this form");
}

}  // namespace
}  // namespace vorn::lower
