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
// generic one by the types of a receiver the back end types itself
// too, a parameter of a generic sub included, a plain sub's value by its
// declared result; a receiver it could take for a class's own declines.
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
  // A call's value, typed by the declared result of the plain sub it
  // calls; a class there may have a method of the name: declined.
  EXPECT_NE(lower("sub rev[T](@xs: List[T]): List[T] = @xs\n"
                  "sub mk(): List[Int] = [1]\n"
                  "sub main() { print(\"{mk().rev()}\") }\n")
                .find("func rev__List_int_List_int("),
            std::string::npos);
  EXPECT_EQ(lower("class P {\n  has $.x: Int\n}\n"
                  "sub rev[T]($p: T): T = $p\n"
                  "sub mk(): P = P(x: 1)\n"
                  "sub main() { print(\"{mk().rev()}\") }\n"),
            "declined: 6:22: a call of this form");
  // In a generic sub's piece, the parameter the back end types by
  // its copy's annotation.
  EXPECT_NE(lower("sub rev[T](@xs: List[T]): List[T] = @xs\n"
                  "sub show[T](@xs: List[T]): Str = \"{@xs.rev()}\"\n"
                  "sub main() { print(show([1])) }\n")
                .find("func rev__List_int_List_int("),
            std::string::npos);
}

// A match in a piece is taken over what the back end finds to be an
// Option, a Result or an enum there; what it refuses is refused, and so is
// a bare carrier it would take from a context that sets none; what it must
// infer otherwise declines.
TEST_F(LowerPieces2Test, MatchInPiece) {
  const std::string head =
      "enum Shape {\n  Circle($r: Int),\n  Dot\n}\n"
      "sub opt($n: Int): Option[Int] = if $n > 0 { Some($n) } else { None }\n"
      "sub id[T]($x: T): T = $x\n"
      "sub main() {\n  $n = 3\n  $o = opt(2)\n  $e: Shape = Circle(1)\n  print(\"";
  struct Case {
    const char* piece;
    const char* got;  // the dump's start, or the decline or refusal
  } cases[] = {
      {"{match $o { Some($v) { $v + 1 } None { 0 } }}", "func opt("},
      {"{match opt($n) { Some(2) { 'two' } Some($v) if $v > 1 { 'big' } _ { 'no' } }}", "func opt("},
      {"{match $e { Circle($r) { Circle($r) } Dot { Dot } }}", "func opt("},
      {"{match $n { 3 { 'three' } _ { 'other' } }}",
       "refused: 11:9: codegen does not support a match over $n, an Int, inside an interpolation: bind the match's "
       "value to a name first"},
      {"{match Some(3) { Some($v) { $v } None { 0 } }}",
       "refused: 11:17: cannot infer the Option/Result type for Some in codegen"},
      {"{match id($o) { Some($v) { $v } None { 0 } }}", "declined: 11:11: a match inside an interpolation"},
      {"{match $o { Some($v) { Some($v) } None { None } }}",
       "refused: 11:33: cannot infer the Option/Result type for Some in codegen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const std::string got = lower(head + c.piece + "\")\n}\n");
    EXPECT_TRUE(got.starts_with(c.got)) << got;
  }
}

// A `?` in a piece leaves the sub with every text made so far for the
// literal held where the ownership pass releases it: the shown Float is
// bound before the call that may leave.
TEST_F(LowerPieces2Test, QuestionInPiece) {
  const std::string got = lower(
      "sub f($o: Option[Int], $x: Float): Option[Str] = Some(\"{$x}:{$o?}\")\n"
      "sub main() { print(f(None, 1.5)) }\n");
  EXPECT_NE(got.find("  %3:Str = Show %2\n  %4:Str = Bind %3!\n  %5:Bool = IsNone %0($o)\n"), std::string::npos)
      << got;
  EXPECT_NE(got.find("    Release %4\n    Return %6!\n"), std::string::npos) << got;
}

// A generic sub called in a piece of a generic sub's body takes the
// instantiation's parameter, which the back end types by its copy.
TEST_F(LowerPieces2Test, GenericCallInGenericPiece) {
  const std::string got = lower("sub bare[T]($x: T): T = $x\n"
                                "sub wrapped[T]($x: T): Str = \"<{bare($x)}>\"\n"
                                "sub main() { print(wrapped(2.5)) }\n");
  EXPECT_NE(got.find("func bare__Float_Float("), std::string::npos) << got;
  EXPECT_EQ(lower("sub bare[T]($x: T): T = $x\n"
                  "sub wrapped[T]($x: T): Str {\n  $y = $x\n  \"<{bare($y)}>\"\n}\n"
                  "sub main() { print(wrapped(2.5)) }\n"),
            "declined: 4:11: an argument of generic bare in a piece");
}

}  // namespace
}  // namespace vorn::lower
