// Subs whose function parameters the caller's argument types: lowered once
// per signature of the functions given, calls of the parameter typed by it,
// and the programs declined, refused or not built yet.
#include <gtest/gtest.h>

#include <string>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerFuncsTest : public LowerFixture {};

// One function per signature of the functions given (a second call with
// the same signature reuses it), the parameter's calls typed by the
// function given, a sub without a declared result giving what the call it
// ends with gives, and a generic sub's bare Func parameter beside T.
TEST_F(LowerFuncsTest, LoweredPerSignature) {
  EXPECT_EQ(lower("sub show_f($f: Func, $x: Int): Unit {\n"
                  "  print($f($x))\n"
                  "}\n"
                  "sub call_with($f, $x: Int) = $f($x)\n"
                  "sub apply[T]($f: Func, $x: T): T = $f($x)\n"
                  "sub main() {\n"
                  "  show_f(sub($y: Int): Str = \"s$y\", 3)\n"
                  "  show_f(sub($y: Int): Int = $y * 2, 4)\n"
                  "  show_f(sub($y: Int): Int = $y + 1, 5)\n"
                  "  print(call_with(sub($y: Int): Str { \"c$y\" }, 6) ~ \"|\")\n"
                  "  print(apply(sub($s: Str): Str { $s ~ \"!\" }, \"a\"))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Func[Int, Str] = MakeClosure #1\n"
            "  %1:Unit = Call #2, %0!, 3\n"
            "  Release %0\n"
            "  %2:Func[Int, Int] = MakeClosure #3\n"
            "  %3:Unit = Call #4, %2!, 4\n"
            "  Release %2\n"
            "  %4:Func[Int, Int] = MakeClosure #5\n"
            "  %5:Unit = Call #4, %4!, 5\n"
            "  Release %4\n"
            "  %6:Func[Int, Str] = MakeClosure #6\n"
            "  %7:Str = Call #7, %6!, 6\n"
            "  Release %6\n"
            "  %8:Str = Append %7!, \"|\"\n"
            "  Print %8!\n"
            "  Release %8\n"
            "  %9:Func[Str, Str] = MakeClosure #8\n"
            "  %10:Str = Call #9, %9!, \"a\"\n"
            "  Release %9\n"
            "  Print %10!\n"
            "  Release %10\n"
            "  Return 0\n"
            "func lambda_0(%0 $y: Int) Str\n"
            "  %1:Str = Interp \"s\", %0($y)\n"
            "  Return %1!\n"
            "func show_f__Func_Int_Str(%0 $f: Func[Int, Str], %1 $x: Int) Unit\n"
            "  %2:Str = CallValue %0($f), %1($x)\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return ()\n"
            "func lambda_1(%0 $y: Int) Int\n"
            "  %1:Int = MulInt %0($y), 2\n"
            "  Return %1\n"
            "func show_f__Func_Int_Int(%0 $f: Func[Int, Int], %1 $x: Int) Unit\n"
            "  %2:Int = CallValue %0($f), %1($x)\n"
            "  %3:Str = Show %2\n"
            "  Print %3!\n"
            "  Release %3\n"
            "  Return ()\n"
            "func lambda_2(%0 $y: Int) Int\n"
            "  %1:Int = AddInt %0($y), 1\n"
            "  Return %1\n"
            "func lambda_3(%0 $y: Int) Str\n"
            "  %1:Str = Interp \"c\", %0($y)\n"
            "  Return %1!\n"
            "func call_with__Func_Int_Str(%0 $f: Func[Int, Str], %1 $x: Int) Str\n"
            "  %2:Str = CallValue %0($f), %1($x)\n"
            "  Return %2!\n"
            "func lambda_4(%0 $s: Str) Str\n"
            "  %1:Str = Concat %0($s), \"!\"\n"
            "  Return %1!\n"
            "func apply__Func_Str_Str_Str_Str(%0 $f: Func[Str, Str], %1 $x: Str) Str\n"
            "  %2:Str = CallValue %0($f), %1($x)\n"
            "  Return %2!\n");
}

// A function value held in a binding is passed borrowed; a sub of open
// parameters that no call reaches is not lowered.
TEST_F(LowerFuncsTest, BoundFunctionAndUncalledSub) {
  EXPECT_EQ(lower("sub apply($f, $x: Int): Int = $f($x)\n"
                  "sub unused($f: Func): Int = $f(1)\n"
                  "sub main() {\n"
                  "  $g = sub($x: Int): Int { $x }\n"
                  "  print(apply($g, 2) + apply($g, 3))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Func[Int, Int] = MakeClosure #1\n"
            "  %1($g):Func[Int, Int] = Bind %0!\n"
            "  %2:Int = Call #2, %1($g), 2\n"
            "  %3:Int = Call #2, %1($g), 3\n"
            "  %4:Int = AddInt %2, %3\n"
            "  %5:Str = Show %4\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Release %1($g)\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int\n"
            "  Return %0($x)\n"
            "func apply__Func_Int_Int(%0 $f: Func[Int, Int], %1 $x: Int) Int\n"
            "  %2:Int = CallValue %0($f), %1($x)\n"
            "  Return %2\n");
  // Inside an interpolation, given a name bound only to a lambda the
  // checker typed in full: the back end types it by that closure.
  EXPECT_EQ(lower("sub apply($f: Func[Str, Str], $s: Str): Str = $f($s)\n"
                  "sub main() {\n  $up = sub($x: Str): Str { $x.upper() }\n  print(\"{apply($up, 'a')}!\")\n}\n"),
            "func main() Int\n"
            "  %0:Func[Str, Str] = MakeClosure #1\n"
            "  %1($up):Func[Str, Str] = Bind %0!\n"
            "  %2:Str = Call #2, %1($up), \"a\"\n"
            "  %3:Str = Interp %2!, \"!\"\n"
            "  Release %2\n"
            "  Print %3!\n"
            "  Release %3\n"
            "  Release %1($up)\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Str) Str\n"
            "  %1:Str = Upper %0($x)\n"
            "  Return %1!\n"
            "func apply__Func_Str_Str(%0 $f: Func[Str, Str], %1 $s: Str) Str\n"
            "  %2:Str = CallValue %0($f), %1($s)\n"
            "  Return %2!\n");
  // A parameter without annotation alike.
  EXPECT_EQ(lower("sub apply($f, $x: Str): Str = $f($x)\nsub main() {\n  print(apply({ \"<{$_}>\" }, \"a\"))\n}\n"),
            "func main() Int\n"
            "  %0:Func[Str, Str] = MakeClosure #1\n"
            "  %1:Str = Call #2, %0!, \"a\"\n"
            "  Release %0\n"
            "  Print %1!\n"
            "  Release %1\n"
            "  Return 0\n"
            "func lambda_0(%0 $_: Str) Str\n"
            "  %1:Str = Interp \"<\", %0($_), \">\"\n"
            "  Return %1!\n"
            "func apply__Func_Str_Str(%0 $f: Func[Str, Str], %1 $x: Str) Str\n"
            "  %2:Str = CallValue %0($f), %1($x)\n"
            "  Return %2!\n");
}

// A sub annotated to give a Func ends with the lambda whose closure it
// gives, typed as the checker typed the lambda; a call of the call's result
// takes arguments the checker recorded for it alone.
TEST_F(LowerFuncsTest, FuncResults) {
  EXPECT_EQ(lower("sub make($n: Int): Func {\n"
                  "  sub($x: Int): Int { $x + $n }\n"
                  "}\n"
                  "sub main() {\n"
                  "  print(make(1)(2 + 3))\n"
                  "}\n"),
            "func make(%0 $n: Int) Func[Int, Int]\n"
            "  %1:Func[Int, Int] = MakeClosure #2, %0($n)\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:Func[Int, Int] = Call #0, 1\n"
            "  %1:Int = AddInt 2, 3\n"
            "  %2:Int = CallValue %0!, %1\n"
            "  Release %0\n"
            "  %3:Str = Show %2\n"
            "  Print %3!\n"
            "  Release %3\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int captures %1 $n: Int\n"
            "  %2:Int = AddInt %0($x), %1($n)\n"
            "  Return %2\n");
}

// A parameter's function handed on to another sub taking one: that sub is
// lowered for the function the caller's copy was given.
TEST_F(LowerFuncsTest, HandedOn) {
  EXPECT_EQ(lower("sub inner($g: Func, $x: Int): Int = $g($x)\nsub outer($f: Func, $x: Int): Int = inner($f, $x)\n"
                  "sub main() {\n  print(outer(sub($x: Int): Int { $x }, 1))\n}\n"),
            "func main() Int\n"
            "  %0:Func[Int, Int] = MakeClosure #1\n"
            "  %1:Int = Call #2, %0!, 1\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int\n"
            "  Return %0($x)\n"
            "func outer__Func_Int_Int(%0 $f: Func[Int, Int], %1 $x: Int) Int\n"
            "  %2:Int = Call #3, %0($f), %1($x)\n"
            "  Return %2\n"
            "func inner__Func_Int_Int(%0 $g: Func[Int, Int], %1 $x: Int) Int\n"
            "  %2:Int = CallValue %0($g), %1($x)\n"
            "  Return %2\n");
}

// A parameter annotated Func[P..., R] of a sub that is not generic takes
// the function a call gives it as a bare Func does, whatever the
// annotation names: a lambda of open parameters written in place is typed
// by the sub's calls of the parameter (a Str here, though the annotation
// says Int), and where no call tells a part, by the annotation
// (`$f($f($x))`); a call of a sub ending in the lambda it writes gives
// that lambda's function.
TEST_F(LowerFuncsTest, AnnotatedParametersTakeWhatTheCallGives) {
  EXPECT_EQ(lower("sub misnamed($f: Func[Int, Str], $s: Str): Str = $f($s)\n"
                  "sub twice($f: Func[Float, Float], $x: Float): Float = $f($f($x))\n"
                  "sub make($n: Int): Func[Int, Int] {\n  sub($x: Int): Int { $x + $n }\n}\n"
                  "sub apply($f: Func[Int, Int], $x: Int): Int = $f($x)\n"
                  "sub main() {\n"
                  "  print(misnamed({ $_ ~ \"#\" }, \"tag\"))\n"
                  "  print(twice({ $_ * 1.5 }, 2.0))\n"
                  "  print(apply(make(7), 1))\n"
                  "}\n"),
            "func make(%0 $n: Int) Func[Int, Int]\n"
            "  %1:Func[Int, Int] = MakeClosure #2, %0($n)\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:Func[Str, Str] = MakeClosure #3\n"
            "  %1:Str = Call #4, %0!, \"tag\"\n"
            "  Release %0\n"
            "  Print %1!\n"
            "  Release %1\n"
            "  %2:Func[Float, Float] = MakeClosure #5\n"
            "  %3:Float = Call #6, %2!, 2\n"
            "  Release %2\n"
            "  %4:Str = Show %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  %5:Func[Int, Int] = Call #0, 7\n"
            "  %6:Int = Call #7, %5!, 1\n"
            "  Release %5\n"
            "  %7:Str = Show %6\n"
            "  Print %7!\n"
            "  Release %7\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int captures %1 $n: Int\n"
            "  %2:Int = AddInt %0($x), %1($n)\n"
            "  Return %2\n"
            "func lambda_1(%0 $_: Str) Str\n"
            "  %1:Str = Concat %0($_), \"#\"\n"
            "  Return %1!\n"
            "func misnamed__Func_Str_Str(%0 $f: Func[Str, Str], %1 $s: Str) Str\n"
            "  %2:Str = CallValue %0($f), %1($s)\n"
            "  Return %2!\n"
            "func lambda_2(%0 $_: Float) Float\n"
            "  %1:Float = MulFloat %0($_), 1.5\n"
            "  Return %1\n"
            "func twice__Func_Float_Float(%0 $f: Func[Float, Float], %1 $x: Float) Float\n"
            "  %2:Float = CallValue %0($f), %1($x)\n"
            "  %3:Float = CallValue %0($f), %2\n"
            "  Return %3\n"
            "func apply__Func_Int_Int(%0 $f: Func[Int, Int], %1 $x: Int) Int\n"
            "  %2:Int = CallValue %0($f), %1($x)\n"
            "  Return %2\n");
}

// In the method form on a value, the receiver first: the back end
// types a closure given there itself (a name bound to a lambda, a lambda,
// both typed in full), and both forms reach one function per signature.
TEST_F(LowerFuncsTest, MethodFormOnAValue) {
  EXPECT_EQ(lower("sub apply($x: Int, $f): Int = $f($x)\nsub twice($x: Int, $f: Func[Int, Int]): Int = $f($f($x))\n"
                  "sub main() {\n  $d = sub($n: Int): Int { $n * 2 }\n  print(1.apply(sub($x: Int): Int { $x }))\n"
                  "  print(5.twice($d))\n}\n"),
            "func main() Int\n"
            "  %0:Func[Int, Int] = MakeClosure #1\n"
            "  %1($d):Func[Int, Int] = Bind %0!\n"
            "  %2:Func[Int, Int] = MakeClosure #2\n"
            "  %3:Int = Call #3, 1, %2!\n"
            "  Release %2\n"
            "  %4:Str = Show %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  %5:Int = Call #4, 5, %1($d)\n"
            "  %6:Str = Show %5\n"
            "  Print %6!\n"
            "  Release %6\n"
            "  Release %1($d)\n"
            "  Return 0\n"
            "func lambda_0(%0 $n: Int) Int\n"
            "  %1:Int = MulInt %0($n), 2\n"
            "  Return %1\n"
            "func lambda_1(%0 $x: Int) Int\n"
            "  Return %0($x)\n"
            "func apply__Func_Int_Int(%0 $x: Int, %1 $f: Func[Int, Int]) Int\n"
            "  %2:Int = CallValue %1($f), %0($x)\n"
            "  Return %2\n"
            "func twice__Func_Int_Int(%0 $x: Int, %1 $f: Func[Int, Int]) Int\n"
            "  %2:Int = CallValue %1($f), %0($x)\n"
            "  %3:Int = CallValue %1($f), %2\n"
            "  Return %3\n");
}

// What the back end refuses is refused as the build refuses it; what it
// types otherwise declines.
TEST_F(LowerFuncsTest, Declines) {
  const struct {
    const char* src;
    const char* why;
  } cases[] = {
      // A parameter nothing types: the back end asks for an annotation.
      {"sub apply($f, $x: Int): Int = $x\nsub main() {\n  print(apply(1, 2))\n}\n",
       "refused: 1:1: codegen does not support sub apply parameter $f, whose type nothing tells: annotate it"},
      // A function the checker typed only as Func, handed on through a
      // binding: the back end types that binding itself.
      {"sub inner($g: Func, $x: Int): Int = $g($x)\nsub outer($f: Func, $x: Int): Int {\n  $h = $f\n  inner($h, $x)\n}\n"
       "sub main() {\n  print(outer(sub($x: Int): Int { $x }, 1))\n}\n",
       "4:9: a function value the checker did not type for parameter $g"},
      // The body calls the function with other than its parameters.
      {"sub apply($f, $x: Str) = $f($x)\nsub main() {\n  print(apply(sub($x: Int): Int { $x }, \"a\"))\n}\n",
       "1:29: an argument of another type"},
      {"sub both($f, $x: Int): Int = $f($x) + $f($x, $x)\nsub main() {\n  print(both(sub($x: Int): Int { $x }, 2))\n}\n",
       "1:39: a call with another number of arguments"},
      // The back end specialises a generic sub for no Unit function.
      {"sub run[T]($f: Func, $x: T): Int {\n  $f($x)\n  1\n}\nsub main() {\n  print(run(sub($x: Int) { print($x) }, 1))\n}\n",
       "6:13: a function of Unit result given to generic run"},
      // A lambda whose parameter the checker left open, given to a sub whose
      // body is checked after it, is built as an Int where the sub's call
      // gives a Str: not built yet.
      {"sub main() {\n  print(apply({ \"<{$_}>\" }, \"a\"))\n}\nsub apply($f, $x: Str): Str = $f($x)\n",
       "2:15: a function value the checker did not type for parameter $f"},
      // Its open result the annotation gives as an Int.
      {"sub m($f: Func[Float, Int], $x: Float): Float = $f($x)\nsub main() {\n  print(m({ $_ * 1.5 }, 2.0))\n}\n",
       "3:11: a function value the checker did not type for parameter $f"},
      // A name bound to a call giving a function is typed only as Func.
      {"sub apply($f: Func[Int, Int], $x: Int): Int = $f($x)\nsub make($n: Int): Func[Int, Int] {\n"
       "  sub($x: Int): Int { $x + $n }\n}\nsub main() {\n  $add = make(7)\n  print(apply($add, 1))\n}\n",
       "refused: 7:9: codegen does not know the signature of the function given to apply parameter $f, which the "
       "checker typed only as Func; pass a lambda written in place or the call that makes the function"},
      // In an interpolation, a name bound to a lambda of open parameters.
      {"sub apply($f: Func[Int, Int], $x: Int): Int = $f($x)\nsub main() {\n  $g = { $_ + 1 }\n"
       "  print(\"{apply($g, 1)}\")\n}\n",
       "4:17: a function value the checker did not type for parameter $f"},
      // In the method form, a lambda of open parameters: the back end
      // types it itself.
      {"sub apply($x: Int, $f): Int = $f($x)\nsub main() {\n  print(1.apply({ $_ + 1 }))\n}\n",
       "3:17: a function value the checker did not type for parameter $f"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

}  // namespace
}  // namespace vorn::lower
