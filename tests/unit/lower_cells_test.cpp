// Bindings that closures share: a name a lambda reads and its sub binds
// again lives in a counted cell (a Cell slot), the closure's environment
// holds the cell, a block binding the name after a closure read an outer
// binding gets its cell ahead (a view), and what the ownership pass places
// for cells. Also the captures still declined.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerCellsTest : public LowerFixture {};

// `mut` again in the block is the one binding the closure holds: a Move
// into its cell. The environment takes a reference to the cell (a cell
// operand), the cell owns its text, and a text in a cell is never taken out
// to be appended in place (Concat, not Take and Append), as a closure the
// rest of the statement calls may read it meanwhile.
TEST_F(LowerCellsTest, SameBlockBindingStoresIntoTheCell) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $s = \"a\" ~ \"b\"\n"
                  "  $f = sub($t: Str) { $s ~ $t }\n"
                  "  mut $s = \"c\"\n"
                  "  $s = $s ~ \"d\"\n"
                  "  print($f(\"e\"))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Str = Concat \"a\", \"b\"\n"
            "  %1($s):Str = Bind %0!\n"
            "  Retain cell %1($s)\n"
            "  %2:Func[Str, Str] = MakeClosure #1, cell %1($s)\n"
            "  %3($f):Func[Str, Str] = Bind %2!\n"
            "  Release %1($s)\n"
            "  %1($s):Str = Move \"c\"\n"
            "  %4:Str = Concat %1($s), \"d\"\n"
            "  Release %1($s)\n"
            "  %1($s):Str = Move %4!\n"
            "  %5:Str = CallValue %3($f), \"e\"\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Release %3($f)\n"
            "  Release cell %1($s)\n"
            "  Return 0\n"
            "func lambda_0(%0 $t: Str) Str captures %1 $s: Str\n"
            "  %2:Str = Concat %1($s), %0($t)\n"
            "  Return %2!\n");
}

// A loop's body binding $x after its closure read the outer $x: each pass
// opens the view, the closure fills it with the outer value and the
// binding stores into it; the pass's end releases it.
TEST_F(LowerCellsTest, ViewOfALaterBindingInTheBlock) {
  const char* src =
      "sub main() {\n"
      "  $x = 1\n"
      "  for $i in 1..2 {\n"
      "    $f = sub($u: Int) { $u + $x }\n"
      "    $x = $i\n"
      "    print($f(0))\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(lower(src),
            "func main() Int\n"
            "  %0($x):Int = Bind 1\n"
            "  %1:Int = Move 1\n"
            "  %2:Int = Move 2\n"
            "  %3($i):Int = ForRange %1, %2\n"
            "    %4($x):Int = CellOpen\n"
            "    %4($x):Int = CellFill %0($x)\n"
            "    Retain cell %4($x)\n"
            "    %5:Func[Int, Int] = MakeClosure #1, cell %4($x)\n"
            "    %6($f):Func[Int, Int] = Bind %5!\n"
            "    %4($x):Int = CellStore %3($i)\n"
            "    %7:Int = CallValue %6($f), 0\n"
            "    %8:Str = Show %7\n"
            "    Print %8!\n"
            "    Release %8\n"
            "    Release %6($f)\n"
            "    Release cell %4($x)\n"
            "  EndFor\n"
            "  Release cell %0($x)\n"
            "  Return 0\n"
            "func lambda_0(%0 $u: Int) Int captures %1 $x: Int\n"
            "  %2:Int = AddInt %0($u), %1($x)\n"
            "  Return %2\n");
  // In C: a pointer per cell, read through; the environment's cell field
  // is one of its released leading slots.
  const std::string c = functionC(src, "main");
  for (const char* want : {"int64_t* vv_d_x = NULL;", "(*vv_d_x) = 1LL;", "vw4_vv_d_x = NULL;",
                           "if (vw4_vv_d_x == NULL) {", "(*vw4_vv_d_x) = (*vv_d_x);", "vorn_retain(vw4_vv_d_x);",
                           "vorn_alloc(VORN_KIND_ENV, 1, sizeof(venv_vf_lambda_0))", "vt6->vv_d_x = vw4_vv_d_x;",
                           "(*vw4_vv_d_x) = vv_d_i;", "vorn_release(vw4_vv_d_x);", "vorn_release(vv_d_x);"})
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c;
}

// A Str view: the fill retains the outer text in the new cell, and the
// store releases the text the cell held when the closure made it.
TEST_F(LowerCellsTest, TextViewOwnsItsText) {
  const std::string c = functionC(
      "sub main() {\n"
      "  $t = \"out\"\n"
      "  if true {\n"
      "    $f = sub($u: Int): Str { \"$t$u\" }\n"
      "    $t = \"in\"\n"
      "    print($f(1))\n"
      "  }\n"
      "}\n",
      "main");
  for (const char* want : {"const char** vw", "vorn_alloc(VORN_KIND_ENV, 1, sizeof(const char*))",
                           "else vorn_release((*vw"})
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c;
}

// The value a function returns from a cell is read out before the cell
// is released.
TEST_F(LowerCellsTest, ReturnReadsTheCellFirst) {
  const std::string dump = lower(
      "sub last(): Int {\n"
      "  $n = 1\n"
      "  $f = sub($u: Int): Int { $n + $u }\n"
      "  mut $n = $f(41)\n"
      "  $n\n"
      "}\n"
      "sub main() {\n"
      "  print(last())\n"
      "}\n");
  EXPECT_NE(dump.find("  %4:Int = Move %0($n)\n"
                      "  Release %2($f)\n"
                      "  Release cell %0($n)\n"
                      "  Return %4\n"),
            std::string::npos)
      << dump;
}

// A lambda in a lambda: the outer one's environment holds the cell and
// hands it on to the inner one's.
TEST_F(LowerCellsTest, NestedLambdaHandsTheCellOn) {
  const std::string dump = lower(
      "sub main() {\n"
      "  $d = 3\n"
      "  $o = sub($m: Int) {\n"
      "    $in = sub($j: Int) { $d * $j }\n"
      "    $in($m)\n"
      "  }\n"
      "  mut $d = 7\n"
      "  print($o(2))\n"
      "}\n");
  EXPECT_NE(dump.find("MakeClosure #2, cell %0($d)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("MakeClosure #1, cell %1($d)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("%0($d):Int = Move 7"), std::string::npos) << dump;
}

// A binding in an inner block whose value hands the lambda straight to a
// call giving an Int: the closure is spent before the binding is made, so
// it holds the outer binding's cell, and the inner binding is a cell of its
// own.
TEST_F(LowerCellsTest, ClosureSpentInTheValueOfARebinding) {
  const std::string dump = lower(
      "sub ap($f: Func[Int, Int]): Int = $f(1)\n"
      "sub main() {\n"
      "  $x = 1\n"
      "  if true {\n"
      "    $x = ap(sub($k: Int) { $k + $x })\n"
      "    print($x)\n"
      "  }\n"
      "}\n");
  EXPECT_NE(dump.find("MakeClosure #1, cell %0($x)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("%3($x):Int = Bind %2\n"), std::string::npos) << dump;
}

// A copy stays a copy where nothing binds the name again.
TEST_F(LowerCellsTest, UnboundNamesAreCopied) {
  const std::string dump = lower(
      "sub main() {\n"
      "  $n = 2\n"
      "  $f = sub($x: Int) { $x * $n }\n"
      "  print($f(1))\n"
      "}\n");
  EXPECT_NE(dump.find("MakeClosure #1, %0($n)"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("cell"), std::string::npos) << dump;
}

TEST_F(LowerCellsTest, Declines) {
  const struct {
    const char* src;
    const char* why;
  } cases[] = {
      // A lambda's own bindings are never cells.
      {"sub main() {\n  $f = sub($u: Int) {\n    $y = $u\n    $g = sub($k: Int) { $k + $y }\n    mut $y = 5\n"
       "    $g(0)\n  }\n  print($f(1))\n}\n",
       "4:30: a closure capturing $y, which is bound again"},
      // The binding holding the lambda binds the name again in an inner
      // block, and the closure, bound inside its value, may outlive it.
      {"sub main() {\n  $x = 1\n  if true {\n    $x = if $x > 0 {\n      $g = sub($k: Int) { $k + $x }\n"
       "      $g(1)\n    } else { 0 }\n    print($x)\n  }\n}\n",
       "5:32: a closure capturing $x, which is bound again"},
      // A cell of another type than Int, Float, Bool or Str: the back end
      // refuses it.
      {"sub main() {\n  $x = 1\n  $f = sub($u: Int) { $u + $x }\n  if true {\n    $x = Some(2)\n"
       "    print($x.unwrap())\n  }\n  print($f(0))\n}\n",
       "refused: 5:5: codegen does not support a closure capturing $x, an Option or Result: pass it to the lambda as "
       "a parameter"},
      // A map bound again: the back end has no cell for it.
      {"sub main() {\n  %n = {\"z\": 1}\n  $peek = sub($u: Int): Int { %n.keys().count() }\n  mut %n = {\"y\": 2}\n"
       "  print($peek(0))\n}\n",
       "refused: 3:11: codegen does not support a closure over %n, a Map the function binds more than once yet"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

}  // namespace
}  // namespace vorn::lower
