// The call forms beside the families' rows: a sub reached in the method
// form inside a piece, a carrier's method called on the other carrier, and
// calls an argument of which never yields.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerCalls2Test : public LowerFixture {};

// In a piece, `x.f()` reaches the sub f where the receiver is a name or a
// literal, as in checked code; on a receiver the back end cannot tell
// there (a call's value) it is not built yet.
TEST_F(LowerCalls2Test, MethodFormSubInPiece) {
  EXPECT_EQ(lower("sub count(@xs: List[Int]): Int = 99\n"
                  "sub up($s: Str): Str = $s ~ \"!\"\n"
                  "sub main() {\n  $y = \"y\"\n  print(\"{[3].count()} {$y.up()}\")\n}\n"),
            "func count(%0 @xs: List[Int]) Int\n"
            "  Return 99\n"
            "func up(%0 $s: Str) Str\n"
            "  %1:Str = Concat %0($s), \"!\"\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0($y):Str = Bind \"y\"\n"
            "  %1:List[Int] = ListNew 3\n"
            "  %2:Int = Call #0, %1!\n"
            "  Release %1\n"
            "  %3:Str = Call #1, %0($y)\n"
            "  %4:Str = Interp %2, \" \", %3!\n"
            "  Release %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  Release %0($y)\n"
            "  Return 0\n");
  EXPECT_EQ(lower("sub up($s: Str): Str = $s ~ \"!\"\n"
                  "sub mk(): Str = \"a\"\n"
                  "sub main() { print(\"{mk().up()}\") }\n"),
            "declined: 3:22: a call of this form");
}

// A method of the one carrier on the other stops the program where it is
// called, after its receiver and the arguments that are no lambda; a row
// called on that call's value is never reached.
TEST_F(LowerCalls2Test, OtherCarrierMethod) {
  EXPECT_EQ(lower("sub note($s: Str): Str = $s\n"
                  "sub main() {\n"
                  "  $r: Result[Int, Str] = Ok(2)\n"
                  "  $o: Option[Int] = Some(1)\n"
                  "  print($r.ok_or(note(\"e\")))\n"
                  "  print($o.or_else({ Ok(1) }).unwrap())\n"
                  "}\n"),
            "func note(%0 $s: Str) Str\n"
            "  Retain %0($s)\n"
            "  Return %0($s)\n"
            "func main() Int\n"
            "  %0:Result[Int, Str] = MakeOk 2\n"
            "  %1($r):Result[Int, Str] = Bind %0!\n"
            "  %2:Option[Int] = MakeSome 1\n"
            "  %3($o):Option[Int] = Bind %2\n"
            "  %4:Str = Call #0, \"e\"\n"
            "  RuntimeError \"ok_or expects an Option, got Result\"\n"
            "  Drop %4!\n"
            "  Release %4\n"
            "  RuntimeError \"or_else expects a Result, got Option\"\n"
            "  Release %1($r)\n"
            "  Return 0\n");
  EXPECT_NE(functionC("sub main() {\n  $o: Option[Int] = Some(1)\n  print($o.is_ok())\n}\n", "main")
                .find("vorn_runtime_error(\"is_ok expects a Result, got Option\");"),
            std::string::npos);
  // A sub of the row's name takes the call.
  EXPECT_EQ(lower("sub is_ok($o: Option[Int]): Bool = true\n"
                  "sub main() {\n  $o: Option[Int] = Some(1)\n  print($o.is_ok())\n}\n")
                .starts_with("func is_ok"),
            true);
}

// An argument that never yields stops the program before the call, which
// is not made; a parameter of a type the back end has no zero for (a
// class) is not built yet.
TEST_F(LowerCalls2Test, NeverArguments) {
  EXPECT_EQ(lower("enum Light {\n  Red\n  Green\n}\n"
                  "sub shade($l: Light, $s: Str): Str = $s\n"
                  "sub main() { print(shade(panic(\"no\"), \"a\" ~ \"b\")) }\n"),
            "func shade(%0 $l: Light, %1 $s: Str) Str\n"
            "  Retain %1($s)\n"
            "  Return %1($s)\n"
            "func main() Int\n"
            "  Panic \"no\"\n"
            "  %0:Str = Concat \"a\", \"b\"\n"
            "  Drop %0!\n"
            "  Release %0\n"
            "  Return 0\n");
  EXPECT_EQ(lower("class P {\n  has $.x: Int\n}\n"
                  "sub f($p: P): Int = $p.x\n"
                  "sub main() { print(f(panic(\"no\"))) }\n"),
            "declined: 5:20: an argument that never yields for a parameter of type P");
}

// A sub giving a function by its returns is taken when every lambda it
// returns has one function type; with lambdas of two types the back end
// refuses the sub.
TEST_F(LowerCalls2Test, FunctionsByReturns) {
  const std::string taken = lower(
      "sub step($up: Bool, $by: Int): Func {\n"
      "  while $up { return sub ($x: Int): Int { $x + $by } }\n"
      "  return sub ($x: Int): Int { $x - $by }\n"
      "}\n"
      "sub main() {\n  $f = step(true, 2)\n  print($f(1))\n}\n");
  EXPECT_TRUE(taken.starts_with("func step(%0 $up: Bool, %1 $by: Int) Func[Int, Int]\n")) << taken;
  EXPECT_EQ(lower("sub mixed($a: Bool): Func {\n"
                  "  while $a { return sub ($x: Int): Int { $x } }\n"
                  "  return sub ($x: Int): Str { \"s\" }\n"
                  "}\n"
                  "sub main() { print(mixed(true)(1)) }\n"),
            "refused: 1:1: codegen does not support sub mixed returning a function other than closures of one "
            "lambda it writes yet");
}

// A sub named as replace_with's callback is called on each pass with the
// pass's Match; a binding beside a sub of the name is called instead.
TEST_F(LowerCalls2Test, ReplaceWithNamedSub) {
  const std::string src =
      "sub br($m: Match): Str = \"[\" ~ $m.text ~ \"]\"\n"
      "sub main() { print(\"a1\".replace_with(/\\d/, br)) }\n";
  const std::string c = functionC(src, "main");
  EXPECT_NE(c.find("= vf_br("), std::string::npos) << c;
  const std::string bound = lower("sub br($m: Match): Str = $m.text\n"
                                  "sub main() {\n  $br = sub ($m: Match): Str { $m.text }\n"
                                  "  print(\"a1\".replace_with(/\\d/, $br))\n}\n");
  EXPECT_NE(bound.find("CallValue %1($br), %3\n"), std::string::npos) << bound;
  EXPECT_EQ(bound.find("Call #"), std::string::npos) << bound;
}

}  // namespace
}  // namespace vorn::lower
