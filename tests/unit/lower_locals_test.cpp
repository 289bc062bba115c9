// The lowering of bindings kept apart: a name bound again is a slot of its
// own; where the back end would give a binding a C local it already gave
// one of another type, the program declines (the back end refuses it). And
// the sub's own value as an if of a list.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerLocalsTest : public LowerFixture {};

// A shadowing binding at another type, `mut` again in one block, and a
// parameter bound again with `mut`: each a slot of its own, bound with Bind.
TEST_F(LowerLocalsTest, BindingsAgainAreSlotsOfTheirOwn) {
  const std::string dump = lower(
      "sub f($p: Int): Str {\n"
      "  mut $p = \"p\"\n"
      "  $p\n"
      "}\n"
      "sub main() {\n"
      "  $x = 1\n"
      "  if true { $x = 2.5\n print($x) }\n"
      "  mut $y = 1\n"
      "  mut $y = $y + 1\n"
      "  print(f($y))\n"
      "}\n");
  for (std::string_view want : {"($p):Str = Bind", "($x):Int = Bind 1", "($x):Float = Bind 2.5", "($y):Int = Bind 1",
                                "($y):Int = Bind %"})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
}

// What the back end refuses or the interpreter fails on, refused as the
// build refuses it, or declined.
TEST_F(LowerLocalsTest, FormsNotBuiltYet) {
  struct Case {
    const char* src;
    const char* why;
  };
  const Case cases[] = {
      {"sub main() {\n  if true { $x = 1\n print($x) }\n  if true { $x = \"a\"\n print($x) }\n}\n",
       "refused: 4:13: codegen cannot rebind $x from Int to Str: give the Str value a name of its own"},
      {"sub main() {\n  if true { $x = 1\n print($x) }\n  $x = \"a\"\n  print($x)\n}\n",
       "refused: 4:3: codegen cannot rebind $x from Int to Str: give the Str value a name of its own"},
      {"sub main() {\n  mut $x = 1\n  mut $x = \"a\"\n  print($x)\n}\n",
       "refused: 3:3: codegen cannot rebind $x from Int to Str: give the Str value a name of its own"},
      // A class, enum or carrier local holds values of its one type.
      {"class P {\n  has $.n: Int\n}\nclass Q {\n  has $.s: Str\n}\n"
       "sub main() {\n  mut $x = P(n: 1)\n  print($x.n)\n  $x = Q(s: \"a\")\n  print($x.s)\n}\n",
       "refused: 10:3: codegen cannot rebind $x to a different class"},
      {"enum A {\n  X\n}\nenum B {\n  Y($k: Int)\n}\n"
       "sub main() {\n  for $i in 1..2 {\n    $x = X\n    print($x)\n  }\n  for $i in 1..2 {\n    $x = Y($i)\n"
       "    print($x)\n  }\n}\n",
       "refused: 13:5: codegen cannot rebind $x to a different enum type"},
      {"sub main() {\n  if true { $x = Some(1)\n print($x) }\n  if true { $x: Result[Int, Str] = Ok(2)\n print($x) }\n}\n",
       "refused: 4:13: codegen cannot rebind $x to a different Option/Result type"},
      {"enum A {\n  X\n}\nsub main() {\n  if true { $x = X\n print($x) }\n  if true { $x = 2.5\n print($x) }\n}\n",
       "refused: 7:13: codegen cannot rebind $x from Enum to Float: give the Float value a name of its own"},
      {"sub main() {\n  $x = 1\n  $x = 2\n  print($x)\n}\n",
       "refused: 3:3: codegen cannot reassign immutable binding $x"},
      {"sub f($p: Int): Int {\n  $p = 2\n  $p\n}\nsub main() { print(f(1)) }\n",
       "refused: 2:3: codegen cannot reassign immutable binding $p"},
      {"sub main() {\n  $c = true\n  @x = if $c { [1] } else { [2] }\n  print(@x)\n}\n",
       "refused: 3:8: codegen cannot build a list from an if expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

// Statements after a return are lowered though they never run: the back
// end scans them before compiling the body, so what is refused there
// refuses the program as anywhere.
TEST_F(LowerLocalsTest, StatementsAfterAReturn) {
  const std::string taken = lower(
      "sub f($n: Int): Int {\n"
      "  return $n\n"
      "  print(\"never\")\n"
      "  $n + 1\n"
      "}\n"
      "sub main() { print(f(1)) }\n");
  EXPECT_EQ(taken.find("declined"), std::string::npos) << taken;
  EXPECT_NE(taken.find("Print \"never\""), std::string::npos) << taken;
  EXPECT_EQ(lower("sub f($n: Int): Int {\n"
                  "  return $n\n"
                  "  print(Regex.compile(\"a\"))\n"
                  "  0\n"
                  "}\n"
                  "sub main() { print(f(1)) }\n"),
            "refused: 3:3: codegen cannot print a Option/Result value");
}

// A loop's variable is a binding of a scope around the body: the body may
// bind the name again.
TEST_F(LowerLocalsTest, LoopBodiesBindTheVariableAgain) {
  const std::string dump = lower(
      "sub main() {\n"
      "  for $i in 1..2 {\n"
      "    $i = $i * 10\n"
      "    print($i)\n"
      "  }\n"
      "  for $s in [\"a\"] {\n"
      "    mut $s = $s ~ \"!\"\n"
      "    print($s)\n"
      "  }\n"
      "}\n");
  EXPECT_EQ(dump.find("declined"), std::string::npos) << dump;
}

// An if that is the sub's own value may be a list; an empty list ending a
// branch, and the if whose record that branch left open, take the sub's
// result type.
TEST_F(LowerLocalsTest, ListIfAsTheSubsValue) {
  const std::string dump = lower(
      "sub upto($n: Int): List[Int] {\n"
      "  if $n == 0 { [] } else if $n == 1 { [1] } else { [$n, $n] }\n"
      "}\n"
      "sub main() { print(upto(2)) }\n");
  EXPECT_EQ(dump.find("declined"), std::string::npos) << dump;
  EXPECT_NE(dump.find(":List[Int] = ListNew\n"), std::string::npos) << dump;
}

// The checker records an empty list by the typed elements beside it and by
// the other operand of ==, and a sub's calls of itself at the result it
// infers: the programs are taken, each value at its recorded type.
TEST_F(LowerLocalsTest, RecordsTheCheckerCompletes) {
  const std::string dump = lower(
      "sub down($n: Int) {\n"
      "  if $n <= 0 { \"done\" } else { down($n - 1) }\n"
      "}\n"
      "sub main() {\n"
      "  print([] == [1])\n"
      "  print([[1, 2], [], [3]])\n"
      "  print(down(2))\n"
      "}\n");
  EXPECT_EQ(dump.find("declined"), std::string::npos) << dump;
  EXPECT_NE(dump.find(":List[Int] = ListNew\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(":Str = Call #0"), std::string::npos) << dump;
}

}  // namespace
}  // namespace vorn::lower
