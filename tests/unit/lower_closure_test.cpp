// The lowering of lambdas and function values: the lambda's own function,
// its captures and the closure made of them, calls through function values,
// what the ownership pass places for them, and the programs declined.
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

class LowerClosureTest : public LowerFixture {};

// A closure copies the values its lambda reads from outside: the
// environment takes a reference of its own to a Str, and the lambda's
// function reads its captures as slots of its own, borrowed like parameters.
TEST_F(LowerClosureTest, CapturesAndCalls) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $n = 2\n"
                  "  $s = \"a\" ~ \"b\"\n"
                  "  $f = sub($x: Int) { $x * $n }\n"
                  "  $g = sub($t: Str) { $s ~ $t }\n"
                  "  print($f(3))\n"
                  "  print($g(\"c\"))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($n):Int = Bind 2\n"
            "  %1:Str = Concat \"a\", \"b\"\n"
            "  %2($s):Str = Bind %1!\n"
            "  %3:Func[Int, Int] = MakeClosure #1, %0($n)\n"
            "  %4($f):Func[Int, Int] = Bind %3!\n"
            "  Retain %2($s)\n"
            "  %5:Func[Str, Str] = MakeClosure #2, %2($s)\n"
            "  %6($g):Func[Str, Str] = Bind %5!\n"
            "  %7:Int = CallValue %4($f), 3\n"
            "  %8:Str = Show %7\n"
            "  Print %8!\n"
            "  Release %8\n"
            "  %9:Str = CallValue %6($g), \"c\"\n"
            "  Print %9!\n"
            "  Release %9\n"
            "  Release %6($g)\n"
            "  Release %4($f)\n"
            "  Release %2($s)\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int captures %1 $n: Int\n"
            "  %2:Int = MulInt %0($x), %1($n)\n"
            "  Return %2\n"
            "func lambda_1(%0 $t: Str) Str captures %1 $s: Str\n"
            "  %2:Str = Concat %1($s), %0($t)\n"
            "  Return %2!\n");
}

// A sub returns the closure of the lambda it ends with; a lambda inside a
// lambda captures the outer one's parameter; a call's closure is called
// and released. Str captures lead the environment.
TEST_F(LowerClosureTest, ReturnedNestedAndCalledResults) {
  EXPECT_EQ(lower("sub adder($n: Int) {\n"
                  "  sub($k: Int) { $k + $n }\n"
                  "}\n"
                  "sub main() {\n"
                  "  $o = sub($a: Int) {\n"
                  "    $in = sub($b: Int) { $a * $b }\n"
                  "    $in(3)\n"
                  "  }\n"
                  "  $t = \"x\"\n"
                  "  $m = sub($u: Int): Str { \"$u$t\" }\n"
                  "  print(adder(1)(2) + $o(1))\n"
                  "}\n"),
            "func adder(%0 $n: Int) Func[Int, Int]\n"
            "  %1:Func[Int, Int] = MakeClosure #2, %0($n)\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:Func[Int, Int] = MakeClosure #4\n"
            "  %1($o):Func[Int, Int] = Bind %0!\n"
            "  %2($t):Str = Bind \"x\"\n"
            "  Retain %2($t)\n"
            "  %3:Func[Int, Str] = MakeClosure #5, %2($t)\n"
            "  %4($m):Func[Int, Str] = Bind %3!\n"
            "  %5:Func[Int, Int] = Call #0, 1\n"
            "  %6:Int = CallValue %5!, 2\n"
            "  Release %5\n"
            "  %7:Int = CallValue %1($o), 1\n"
            "  %8:Int = AddInt %6, %7\n"
            "  %9:Str = Show %8\n"
            "  Print %9!\n"
            "  Release %9\n"
            "  Release %4($m)\n"
            "  Release %2($t)\n"
            "  Release %1($o)\n"
            "  Return 0\n"
            "func lambda_0(%0 $k: Int) Int captures %1 $n: Int\n"
            "  %2:Int = AddInt %0($k), %1($n)\n"
            "  Return %2\n"
            "func lambda_2(%0 $b: Int) Int captures %1 $a: Int\n"
            "  %2:Int = MulInt %1($a), %0($b)\n"
            "  Return %2\n"
            "func lambda_1(%0 $a: Int) Int\n"
            "  %1:Func[Int, Int] = MakeClosure #3, %0($a)\n"
            "  %2($in):Func[Int, Int] = Bind %1!\n"
            "  %3:Int = CallValue %2($in), 3\n"
            "  Release %2($in)\n"
            "  Return %3\n"
            "func lambda_3(%0 $u: Int) Str captures %1 $t: Str\n"
            "  %2:Str = Interp %0($u), %1($t)\n"
            "  Return %2!\n");
}

// A sub without a result annotation gives the closure its body was typed
// by, whichever path made it: an early return hands its closure on fresh,
// and a binding's closure gains the reference the return takes before the
// binding is let go.
TEST_F(LowerClosureTest, InferredFunctionResult) {
  EXPECT_EQ(lower("sub pick($b: Bool) {\n"
                  "  while $b { return sub($x: Int): Int { $x } }\n"
                  "  $f = sub($x: Int): Int { $x * 2 }\n"
                  "  $f\n"
                  "}\n"
                  "sub main() {\n  print(pick(true)(1))\n}\n"),
            "func pick(%0 $b: Bool) Func[Int, Int]\n"
            "  Loop\n"
            "    BreakUnless %0($b)\n"
            "    %1:Func[Int, Int] = MakeClosure #2\n"
            "    Return %1!\n"
            "  EndLoop\n"
            "  %2:Func[Int, Int] = MakeClosure #3\n"
            "  %3($f):Func[Int, Int] = Bind %2!\n"
            "  Retain %3($f)\n"
            "  Release %3($f)\n"
            "  Return %3($f)\n"
            "func main() Int\n"
            "  %0:Func[Int, Int] = Call #0, true\n"
            "  %1:Int = CallValue %0!, 1\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int\n"
            "  Return %0($x)\n"
            "func lambda_1(%0 $x: Int) Int\n"
            "  %1:Int = MulInt %0($x), 2\n"
            "  Return %1\n");
}

// A lambda yielding a lambda gives the inner closure fresh, made of its own
// parameter and of what it captured itself: a call of it is a counted value
// the caller binds or releases, and a chain of calls releases each closure
// once the next call is made. The inner lambda reads a name of the sub
// through the outer one's environment.
TEST_F(LowerClosureTest, LambdaYieldingLambda) {
  const char* src =
      "sub main() {\n"
      "  $t = \"k\"\n"
      "  $adder = sub($a: Int) { sub($b: Int) { $a + $b } }\n"
      "  $tag = sub($s: Str) { sub($u: Int) { sub($v: Str) { $t ~ $s ~ $v } } }\n"
      "  $add2 = $adder(2)\n"
      "  print($add2(5))\n"
      "  print($tag(\"x\")(1)(\"y\"))\n"
      "}\n";
  EXPECT_EQ(lower(src),
            "func main() Int\n"
            "  %0($t):Str = Bind \"k\"\n"
            "  %1:Func[Int, Func[Int, Int]] = MakeClosure #2\n"
            "  %2($adder):Func[Int, Func[Int, Int]] = Bind %1!\n"
            "  Retain %0($t)\n"
            "  %3:Func[Str, Func[Int, Func[Str, Str]]] = MakeClosure #5, %0($t)\n"
            "  %4($tag):Func[Str, Func[Int, Func[Str, Str]]] = Bind %3!\n"
            "  %5:Func[Int, Int] = CallValue %2($adder), 2\n"
            "  %6($add2):Func[Int, Int] = Bind %5!\n"
            "  %7:Int = CallValue %6($add2), 5\n"
            "  %8:Str = Show %7\n"
            "  Print %8!\n"
            "  Release %8\n"
            "  %9:Func[Int, Func[Str, Str]] = CallValue %4($tag), \"x\"\n"
            "  %10:Func[Str, Str] = CallValue %9!, 1\n"
            "  Release %9\n"
            "  %11:Str = CallValue %10!, \"y\"\n"
            "  Release %10\n"
            "  Print %11!\n"
            "  Release %11\n"
            "  Release %6($add2)\n"
            "  Release %4($tag)\n"
            "  Release %2($adder)\n"
            "  Release %0($t)\n"
            "  Return 0\n"
            "func lambda_1(%0 $b: Int) Int captures %1 $a: Int\n"
            "  %2:Int = AddInt %1($a), %0($b)\n"
            "  Return %2\n"
            "func lambda_0(%0 $a: Int) Func[Int, Int]\n"
            "  %1:Func[Int, Int] = MakeClosure #1, %0($a)\n"
            "  Return %1!\n"
            "func lambda_4(%0 $v: Str) Str captures %1 $t: Str, %2 $s: Str\n"
            "  %3:Str = Concat %1($t), %2($s)\n"
            "  %4:Str = Append %3!, %0($v)\n"
            "  Return %4!\n"
            "func lambda_3(%0 $u: Int) Func[Str, Str] captures %1 $t: Str, %2 $s: Str\n"
            "  Retain %1($t)\n"
            "  Retain %2($s)\n"
            "  %3:Func[Str, Str] = MakeClosure #3, %1($t), %2($s)\n"
            "  Return %3!\n"
            "func lambda_2(%0 $s: Str) Func[Int, Func[Str, Str]] captures %1 $t: Str\n"
            "  Retain %1($t)\n"
            "  Retain %0($s)\n"
            "  %2:Func[Int, Func[Str, Str]] = MakeClosure #4, %1($t), %0($s)\n"
            "  Return %2!\n");
  // In C a closure giving a closure is called as a function giving the
  // closure's one C type.
  const std::string c = functionC(src, "main");
  for (const char* want : {"vt2 = ((vorn_fn_t (*)(void*, int64_t))vv_d_adder.fn)(vv_d_adder.env, 2LL);",
                           "vt6 = ((vorn_fn_t (*)(void*, int64_t))vt5.fn)(vt5.env, 1LL);\n\tvorn_release(vt5.env);",
                           "vorn_release(vv_d_add2.env);"})
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c;
  const std::string lam = functionC(src, "lambda_0");
  EXPECT_NE(lam.find("static vorn_fn_t vf_lambda_0(void* v_env, int64_t vv_d_a) {"), std::string::npos) << lam;
}

// A piece's call of a binding holding a closure: the checker records no
// callee for it, and the binding's Ty gives the signature.
TEST_F(LowerClosureTest, CallInsidePiece) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $f = sub($x: Int) { $x + 1 }\n"
                  "  print(\"<{$f(2)}>\")\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Func[Int, Int] = MakeClosure #1\n"
            "  %1($f):Func[Int, Int] = Bind %0!\n"
            "  %2:Int = CallValue %1($f), 2\n"
            "  %3:Str = Interp \"<\", %2, \">\"\n"
            "  Print %3!\n"
            "  Release %3\n"
            "  Release %1($f)\n"
            "  Return 0\n"
            "func lambda_0(%0 $x: Int) Int\n"
            "  %1:Int = AddInt %0($x), 1\n"
            "  Return %1\n");
}

// A method of an enum compiled once calls its parameter annotated with a
// function of scalars and Str, inside a piece, by the annotation's kinds.
TEST_F(LowerClosureTest, MethodParamCalledInsidePiece) {
  const std::string dump = lower(
      "enum Shape {\n  Dot\n  Sq($n: Int)\n"
      "  sub apply($self, $f: Func[Int, Float, Str]): Str = match $self {\n"
      "    Dot { \"dot\" }\n    Sq($n) { \"sq {$f($n, 0.5)}\" }\n  }\n}\n"
      "sub main() {\n  print(Sq(3).apply(sub($n: Int, $x: Float): Str { \"<$n $x>\" }))\n}\n");
  EXPECT_NE(dump.find(":Str = CallValue %1($f), "), std::string::npos) << dump;
  EXPECT_EQ(dump.find("declined"), std::string::npos) << dump;
}

// map, filter, find and reduce given a lambda in place: a loop over the
// held list whose variable is the lambda's parameter, the body lowered in
// it; map and filter fill a list with room for every element, find stops
// calling the lambda once it holds, reduce sets its accumulator again.
TEST_F(LowerClosureTest, RowsExpandTheirLambdas) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  @xs = [1, 2]\n"
                  "  @ys = @xs.map(sub($x: Int) { \"<$x>\" })\n"
                  "  print(@ys.find({ $_ != \"<1>\" }))\n"
                  "  print(@xs.filter(sub($x: Int) { $x > 1 }).reduce(0, sub($a: Int, $x: Int) { $a + $x }))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1, 2\n"
            "  %1(@xs):List[Int] = Bind %0!\n"
            "  Retain %1(@xs)\n"
            "  %2:List[Int] = Bind %1(@xs)\n"
            "  %3:Int = ListLen %2\n"
            "  %4:List[Str] = ListReserve %3\n"
            "  %5($x):Int = ForEach %2\n"
            "    %6:Str = Interp \"<\", %5($x), \">\"\n"
            "    ListPush %4, %6!\n"
            "  EndFor\n"
            "  %7:List[Int] = Take %2\n"
            "  Drop %7!\n"
            "  Release %7\n"
            "  %8(@ys):List[Str] = Bind %4!\n"
            "  Retain %8(@ys)\n"
            "  %9:List[Str] = Bind %8(@ys)\n"
            "  %10:Option[Str] = MakeNone\n"
            "  %11:Bool = Move true\n"
            "  %12($_):Str = ForEach %9\n"
            "    If %11\n"
            "      %13:Bool = NotEqual %12($_), \"<1>\"\n"
            "      If %13\n"
            "        Retain %12($_)\n"
            "        %14:Option[Str] = MakeSome %12($_)\n"
            "        %10:Option[Str] = Move %14!\n"
            "        %11:Bool = Move false\n"
            "      EndIf\n"
            "    EndIf\n"
            "  EndFor\n"
            "  %15:List[Str] = Take %9\n"
            "  Drop %15!\n"
            "  Release %15\n"
            "  %16:Str = Show %10!\n"
            "  Release %10\n"
            "  Print %16!\n"
            "  Release %16\n"
            "  Retain %1(@xs)\n"
            "  %17:List[Int] = Bind %1(@xs)\n"
            "  %18:Int = ListLen %17\n"
            "  %19:List[Int] = ListReserve %18\n"
            "  %20($x):Int = ForEach %17\n"
            "    %21:Bool = Greater %20($x), 1\n"
            "    If %21\n"
            "      ListPush %19, %20($x)\n"
            "    EndIf\n"
            "  EndFor\n"
            "  %22:List[Int] = Take %17\n"
            "  Drop %22!\n"
            "  Release %22\n"
            "  %23:List[Int] = Bind %19!\n"
            "  %24($a):Int = Bind 0\n"
            "  %25($x):Int = ForEach %23\n"
            "    %26:Int = AddInt %24($a), %25($x)\n"
            "    %24($a):Int = Move %26\n"
            "  EndFor\n"
            "  %27:List[Int] = Take %23\n"
            "  Drop %27!\n"
            "  Release %27\n"
            "  %28:Int = Move %24($a)\n"
            "  %29:Str = Show %28\n"
            "  Print %29!\n"
            "  Release %29\n"
            "  Release %23\n"
            "  Release %17\n"
            "  Release %9\n"
            "  Release %8(@ys)\n"
            "  Release %2\n"
            "  Release %1(@xs)\n"
            "  Return 0\n");
}

// A carrier's row given a lambda in place: the held receiver tested once;
// on the lambda's arm its parameter binds the payload read out (the Err's
// here), on the other the receiver itself is the result.
TEST_F(LowerClosureTest, CarrierRowsExpandTheirLambdas) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $r: Result[Int, Str] = Err(\"e\")\n"
                  "  print($r.map_err(sub($e: Str) { $e ~ \"!\" }))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Result[Int, Str] = MakeErr \"e\"\n"
            "  %1($r):Result[Int, Str] = Bind %0!\n"
            "  Retain %1($r)\n"
            "  %2:Result[Int, Str] = Bind %1($r)\n"
            "  %4:Bool = IsSome %2\n"
            "  IfNot %4\n"
            "    %5:Option[Str] = ErrOf %2\n"
            "    %6:Str = Payload %5!\n"
            "    Release %5\n"
            "    %7($e):Str = Bind %6!\n"
            "    %8:Str = Concat %7($e), \"!\"\n"
            "    %9:Result[Int, Str] = MakeErr %8!\n"
            "    %3:Result[Int, Str] = Move %9!\n"
            "    Release %7($e)\n"
            "  Else\n"
            "    Retain %2\n"
            "    %3:Result[Int, Str] = Move %2\n"
            "  EndIf\n"
            "  %10:Str = Show %3!\n"
            "  Release %3\n"
            "  Print %10!\n"
            "  Release %10\n"
            "  Release %2\n"
            "  Release %1($r)\n"
            "  Return 0\n");
}

// An and_then's lambda left early by a `?`, whose Ok side the checker
// leaves open until the lambda's tail: the value it gives, early or at its
// end, is of the row's result, Result[Int, Str].
TEST_F(LowerClosureTest, InPlaceExitOfAnOpenLambda) {
  const std::string dump = lower(
      "sub parse($s: Str): Result[Int, Str] {\n  if $s == \"x\" { Err(\"bad\") } else { Ok(7) }\n}\n"
      "sub chained($s: Str): Result[Int, Str] {\n  $r: Result[Int, Str] = Ok(2)\n"
      "  $r.and_then({\n    $v = parse($s)?\n    Ok($v + $_)\n  })\n}\n"
      "sub main() {\n  print(chained(\"x\"))\n  print(chained(\"y\"))\n}\n");
  EXPECT_EQ(dump.find("declined"), std::string::npos) << dump;
  // The lambda's one-pass Loop writes its value into the row's result.
  EXPECT_NE(dump.find("    Loop\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(":Result[Int, Str] = MakeOk"), std::string::npos) << dump;
}

// A return from inside a loop of a lambda given in place leaves that loop
// by a Break, then the lambda's own Loop by the flag it set: without the
// flag the pass would go on after the loop.
TEST_F(LowerClosureTest, InPlaceExitFromLoop) {
  EXPECT_EQ(lower("sub main() {\n  print([1].map(sub($x: Int) { for $i in 1..2 { if $x > 0 { return 1 } else { 0 } }\n"
                  " 2 }))\n}\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1\n"
            "  %1:List[Int] = Bind %0!\n"
            "  %2:Int = ListLen %1\n"
            "  %3:List[Int] = ListReserve %2\n"
            "  %4($x):Int = ForEach %1\n"
            "    %6:Bool = Move false\n"
            "    Loop\n"
            "      %7:Int = Move 1\n"
            "      %8:Int = Move 2\n"
            "      %9($i):Int = ForRange %7, %8\n"
            "        %10:Bool = Greater %4($x), 0\n"
            "        If %10\n"
            "          %5:Int = Move 1\n"
            "          %6:Bool = Move true\n"
            "          Break\n"
            "        Else\n"
            "        EndIf\n"
            "      EndFor\n"
            "      If %6\n"
            "        Break\n"
            "      EndIf\n"
            "      %5:Int = Move 2\n"
            "      Break\n"
            "    EndLoop\n"
            "    ListPush %3, %5\n"
            "  EndFor\n"
            "  %11:List[Int] = Take %1\n"
            "  Drop %11!\n"
            "  Release %11\n"
            "  %12:Str = Show %3!\n"
            "  Release %3\n"
            "  Print %12!\n"
            "  Release %12\n"
            "  Release %1\n"
            "  Return 0\n");
}

// What the back end refuses is refused as the build refuses it; what a
// copy of a captured value would not give as the interpreter does is not
// built yet.
TEST_F(LowerClosureTest, Declines) {
  const struct {
    const char* src;
    const char* why;
  } cases[] = {
      {"sub main() {\n  $g = sub($k: Int) { $k }\n  $h = sub($k2: Int) { $g($k2) }\n  print($h(1))\n}\n",
       "refused: 3:8: codegen does not support a closure capturing $g, a function value: pass it to the lambda as a "
       "parameter"},
      {"sub twice($x: Int): Int = $x * 2\nsub main() {\n  $f = twice\n  print($f(1))\n}\n",
       "refused: 3:8: codegen does not support the sub twice as a function value; write a lambda that calls it"},
      {"sub main() {\n  $f = sub($x: Int) { $x }\n  print($f == $f)\n}\n",
       "refused: 3:9: cannot compare function values"},
      {"sub main() {\n  print(\"{if true { sub($x: Int) { $x } } else { sub($x: Int) { 0 } }}\")\n}\n",
       "2:21: a lambda inside an interpolation"},
      {"sub apply($f, $x: Int): Int = $x\nsub main() {\n  print(apply(sub($x: Int) { $x }, 1))\n}\n",
       "refused: 1:1: codegen does not support sub apply parameter $f, whose type nothing tells: annotate it"},
      // The back end knows a function a call gives only from a
      // lambda that ends with the lambda it yields, and calls no function
      // an if chose by a signature; nor does it take a function giving
      // functions as a sub's parameter or result.
      {"sub main() {\n  $f = sub($x: Int) { if $x > 0 { sub($y: Int) { $y } } else { sub($y: Int) { 0 } } }\n"
       "  print($f(1)(2))\n}\n",
       "2:8: a lambda giving a function other than the lambda it ends with"},
      {"sub main() {\n  $f = sub($x: Int) {\n    $c = $x * 2\n    return sub($y: Int) { $c + $y }\n  }\n"
       "  print($f(1)(2))\n}\n",
       "2:8: a lambda giving a function other than the lambda it ends with"},
      {"sub main() {\n  $f = sub($x: Int) { sub($y: Int) { $x + $y } }\n  $g = sub($x: Int) { sub($y: Int) { $x * $y } }\n"
       "  $h = if true { $f } else { $g }\n  print($h(1)(2))\n}\n",
       "5:9: a call of a function value giving a function whose type is not told here"},
      {"sub main() {\n  mut $f = sub($x: Int) { sub($y: Int) { $x + $y } }\n"
       "  $f = sub($x: Int) { sub($y: Str) { $y } }\n  print($f(1)(\"a\"))\n}\n",
       "4:9: a call of a function value giving a function whose type is not told here"},
      {"sub mk(): Func[Int, Func[Int, Int]] {\n  sub($x: Int) { sub($y: Int) { $x + $y } }\n}\n"
       "sub main() {\n  print(mk()(1)(2))\n}\n",
       "1:1: the result of sub mk"},
      {"sub ap($f: Func[Int, Func[Int, Int]]): Int = $f(1)(2)\n"
       "sub main() {\n  print(ap(sub($x: Int) { sub($y: Int) { $x + $y } }))\n}\n",
       "refused: 3:9: codegen supports the function given to ap parameter $f only with Int, Bool, Str or Float "
       "parameters and an Int, Bool, Str, Float or Unit result"},
      // Rows taking a function take a lambda written in place only.
      {"sub main() {\n  $f = sub($x: Int) { $x }\n  print([1].map($f))\n}\n",
       "refused: 3:9: map requires a lambda written in place for codegen, not a function value or a named sub: write "
       "a lambda that calls it"},
      // A split's pass holds its piece, which no Break lets go.
      {"sub main() {\n  print([\"a\"].map(sub($x: Str) { for $c in $x.split(\",\") { if $c == \"a\" { return 1 } else { 0 } }\n"
       " 2 }))\n}\n",
       "2:75: a lambda left from inside a loop over pieces or matches"},
      {"sub main() {\n  print([[1]].map(sub(@x: List[Int]) { @x.count() }))\n}\n",
       "refused: 2:9: map is not yet supported for List[List] receivers in codegen"},
      {"sub main() {\n  print([1].map(sub($x: Int) { [$x] }))\n}\n",
       "refused: 2:9: codegen does not support map producing List[List]"},
      // sort_by takes Int, Float and Str keys only.
      {"sub main() {\n  print([1].sort_by(sub($x: Int) { $x > 0 }))\n}\n",
       "refused: 2:9: sort_by key must be Int, Float, or Str for codegen, got Bool"},
      {"sub main() {\n  $f = sub($e: Str) { 0 }\n  $r: Result[Int, Str] = Ok(1)\n  print($r.unwrap_or_else($f))\n}\n",
       "refused: 4:9: unwrap_or_else requires a lambda written in place for codegen, not a function value or a named "
       "sub: write a lambda that calls it"},
      // The back end knows no signature of a closure an if chose.
      {"sub main() {\n  $f = if true { sub($x: Int) { $x } } else { sub($x: Int) { 0 } }\n  print(\"{$f(1)}\")\n}\n",
       "3:11: a call of a function value inside an interpolation"},
      // There it calls a function value by the last closure it saw stored,
      // which the run may not have stored.
      {"sub main() {\n  mut $f = sub($n: Int) { $n }\n  if false {\n    $f = sub($s: Str): Str { $s }\n  }\n"
       "  print($f(1))\n  print(\"{$f(2)}\")\n}\n",
       "7:11: a function value set to another signature, read inside an interpolation"},
      // An enum's method taking a function is compiled once, and there the
      // parameter is called by its annotation's kinds, a
      // Unit result taken for an Int; a bare Func names no kinds.
      {"enum Shape {\n  Dot\n  Sq($n: Int)\n  sub apply($self, $f: Func[Int, Unit]): Str = match $self {\n"
       "    Dot { \"dot\" }\n    Sq($n) { \"sq {$f($n)}\" }\n  }\n}\n"
       "sub main() {\n  print(Sq(3).apply(sub($n: Int) { print($n) }))\n}\n",
       "6:19: a call of a function value inside an interpolation"},
      {"enum Shape {\n  Dot\n  Sq($n: Int)\n  sub apply($self, $f: Func): Str = match $self {\n"
       "    Dot { \"dot\" }\n    Sq($n) { \"sq {$f($n)}\" }\n  }\n}\n"
       "sub main() {\n  print(Sq(3).apply(sub($n: Int): Str { \"<$n>\" }))\n}\n",
       "4:20: parameter $f"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

}  // namespace
}  // namespace vorn::lower
