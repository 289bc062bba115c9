// The acceptance pass on lambdas: a call of a lambda whose parameter the
// checker left open with an argument of another kind (lambdaParamTypes), a
// call of a lambda giving what its C function cannot (funcResult), and a
// closure capturing what its environment cannot hold (capture). For each,
// a program the pass refuses with the message and position `vorn build`
// gives, which the lowering refuses under that rule, and the nearest
// program that builds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using codegen::Rule;

using verdicts::decide;
using verdicts::Outcome;

struct Case {
  const char* name;
  Rule rule;
  std::string refused;   // a program the pass refuses
  const char* message;   // "L:C: text"
  std::string accepted;  // the nearest one that builds
  // Whether the lowering declines the refused program (it does not build
  // some other part of it yet) rather than refuse it under the rule.
  bool newDeclines = false;
};

constexpr const char* kAnnotate = "; annotate the lambda's parameter types";

std::string takes(const char* at, const char* got) {
  return std::string(at) + ": codegen built this function value to take Int, got " + got + kAnnotate;
}

std::string captures(const char* at, const char* name, const char* what) {
  return std::string(at) + ": codegen does not support a closure capturing " + name + ", " + what +
         ": pass it to the lambda as a parameter";
}

TEST(AcceptRules2, EachRuleRefusesItsProgramAndAcceptsTheNearestOne) {
  const std::string intStr = takes("4:12", "Str");
  const std::string topicFloat = takes("3:12", "Float");
  const std::string secondBool = takes("3:15", "Bool");
  const std::string func = captures("3:8", "$g", "a function value");
  const std::string option = captures("3:8", "$o", "an Option or Result");
  const std::string nestedList = captures("3:8", "@l", "a list of lists or of maps");
  const std::string nestedMap = captures("3:8", "%m", "a map of lists or of maps");
  const std::string pieceOnly = captures("3:8", "@xs", "a list of lists or of maps");
  const std::string enumValue = captures("7:8", "$k", "an enum value");
  const std::string pieceFirst = captures("4:8", "$g", "a function value");
  const std::string secondCapture = captures("4:8", "$o", "an Option or Result");
  const std::string giving =
      "3:8: codegen does not support calls of function values that return a class, enum, Option or Result yet";
  const std::string givingClass =
      "6:8: codegen does not support calls of function values that return a class, enum, Option or Result yet";
  const std::vector<Case> cases = {
      // An open parameter is built as an Int, whatever the later calls give.
      {"lambdaParamTypes of a second call", Rule::lambdaParamTypes,
       "sub main() {\n  $f = sub($x) { $x }\n  print($f(1))\n  print($f(\"a\"))\n}\n", intStr.c_str(),
       "sub main() {\n  $f = sub($x) { $x }\n  print($f(1))\n  print($f(2))\n}\n"},
      {"lambdaParamTypes of the topic", Rule::lambdaParamTypes,
       "sub main() {\n  $f = { $_ / 3.0 }\n  print($f(7.75))\n}\n", topicFloat.c_str(),
       "sub main() {\n  $f = sub($x: Float): Float { $x / 3.0 }\n  print($f(7.75))\n}\n"},
      {"lambdaParamTypes of a second parameter", Rule::lambdaParamTypes,
       "sub main() {\n  $f = sub($x, $y) { $x + 1 }\n  print($f(2, true))\n}\n", secondBool.c_str(),
       "sub main() {\n  $f = sub($x, $y) { $x + 1 }\n  print($f(2, 3))\n}\n"},
      {"capture of a function value", Rule::capture,
       "sub main() {\n  $g = sub($x: Str): Str { $x ~ \"!\" }\n  $f = sub($i: Str): Str { $g($i) }\n"
       "  print($f(\"a\"))\n}\n",
       func.c_str(),
       "sub main() {\n  $g = sub($x: Str): Str { $x ~ \"!\" }\n  $f = sub($i: Str): Str { $i ~ \"?\" }\n"
       "  print($f(\"a\") ~ $g(\"b\"))\n}\n"},
      {"capture of an Option", Rule::capture,
       "sub main() {\n  $o = Some(3)\n  $f = sub($i: Int): Int { $i + $o.unwrap_or(0) }\n  print($f(1))\n}\n",
       option.c_str(),
       "sub main() {\n  $o = Some(3)\n  $n = $o.unwrap_or(0)\n  $f = sub($i: Int): Int { $i + $n }\n"
       "  print($f(1))\n}\n"},
      {"capture of a list of lists", Rule::capture,
       "sub main() {\n  @l = [[1], [2]]\n  $f = sub($i: Int): Int { @l.count() + $i }\n  print($f(1))\n}\n",
       nestedList.c_str(),
       "sub main() {\n  @l = [1, 2]\n  $f = sub($i: Int): Int { @l.count() + $i }\n  print($f(1))\n}\n"},
      {"capture of a map of lists", Rule::capture,
       "sub main() {\n  %m = {\"a\": [1]}\n  $f = sub($i: Int): Int { %m.keys().count() + $i }\n  print($f(1))\n}\n",
       nestedMap.c_str(),
       "sub main() {\n  %m = {\"a\": 1}\n  $f = sub($i: Int): Int { %m.keys().count() + $i }\n  print($f(1))\n}\n"},
      {"capture of an enum value", Rule::capture,
       "enum Kind {\n  A\n  B\n}\nsub main() {\n  $k = A\n"
       "  $f = sub($i: Int): Int { match $k { A { $i } B { $i + 1 } } }\n  print($f(1))\n}\n",
       enumValue.c_str(),
       "enum Kind {\n  A\n  B\n}\nsub main() {\n  $k = A\n  $n = match $k { A { 1 } B { 2 } }\n"
       "  $f = sub($i: Int): Int { $i + $n }\n  print($f(1))\n}\n"},
      {"capture of a Match", Rule::capture,
       "sub main() {\n  $m = (\"ab\" ~~ /b/).unwrap()\n  $f = sub($i: Int): Str { $m.text ~ \"$i\" }\n"
       "  print($f(1))\n}\n",
       "3:8: codegen does not support a closure capturing $m, a Match value: pass it to the lambda as a parameter",
       "sub main() {\n  $m = (\"ab\" ~~ /b/).unwrap()\n  $s = $m.text\n  $f = sub($i: Int): Str { $s ~ \"$i\" }\n"
       "  print($f(1))\n}\n"},
      // Read only in a piece whose typing stops at it (`sum` of lists), the
      // name is of its one binding's type.
      {"capture of a list of lists read in a piece", Rule::capture,
       "sub main() {\n  @xs = [[1]]\n  $f = sub($n: Int): Str { \"v {sum(@xs)}\" }\n  print($f(1))\n}\n",
       pieceOnly.c_str(),
       "sub main() {\n  @xs = [1]\n  $f = sub($n: Int): Str { \"v {sum(@xs)}\" }\n  print($f(1))\n}\n"},
      // The closure a sub ends in is made as one bound to a name is.
      {"capture in the closure a sub gives", Rule::capture,
       "enum Kind {\n  A\n  B\n}\nsub pick($k: Kind): Func[Int, Int] {\n"
       "  sub($i: Int): Int { match $k { A { $i } B { $i + 1 } } }\n}\nsub main() {\n  print(pick(B)(1))\n}\n",
       "6:3: codegen does not support a closure capturing $k, an enum value: pass it to the lambda as a parameter",
       "enum Kind {\n  A\n  B\n}\nsub pick($k: Kind): Func[Int, Int] {\n  $n = match $k { A { 0 } B { 1 } }\n"
       "  sub($i: Int): Int { $i + $n }\n}\nsub main() {\n  print(pick(B)(1))\n}\n"},
      // The checker types what such a sub gives only as Func.
      {"capture of a function a sub made", Rule::capture,
       "sub adder($n: Int): Func[Int, Int] = sub($x: Int): Int { $x + $n }\nsub main() {\n  $a = adder(2)\n"
       "  $f = sub($i: Int): Int { $a($i) * 2 }\n  print($f(1))\n}\n",
       "4:8: codegen does not support a closure capturing $a, a function value: pass it to the lambda as a parameter",
       "sub adder($n: Int): Func[Int, Int] = sub($x: Int): Int { $x + $n }\nsub main() {\n  $a = adder(2)\n"
       "  $f = sub($i: Int): Int { $i * 2 }\n  print($a($f(1)))\n}\n"},
      // The first capture the environment cannot hold names the refusal; a
      // Str and an Int before it are held.
      {"capture after others it holds", Rule::capture,
       "sub main() {\n  $s = \"k\"\n  $o = Some(3)\n"
       "  $f = sub($i: Int): Int { $i + $s.split(\"\").count() + $o.unwrap_or(0) }\n  print($f(1))\n}\n",
       secondCapture.c_str(),
       "sub main() {\n  $s = \"k\"\n  $o = 3\n"
       "  $f = sub($i: Int): Int { $i + $s.split(\"\").count() + $o }\n  print($f(1))\n}\n"},
      // A name read only in an interpolation is captured as any other.
      {"capture after a name read in a piece", Rule::capture,
       "sub main() {\n  $n = 1\n  $g = sub($x: Str): Str { $x }\n  $f = sub($i: Str): Str { \"{$n}\" ~ $g($i) }\n"
       "  print($f(\"a\"))\n}\n",
       pieceFirst.c_str(),
       "sub main() {\n  $n = 1\n  $g = sub($x: Str): Str { $x }\n  $f = sub($i: Str): Str { \"{$n}\" ~ $i }\n"
       "  print($f(\"a\") ~ $g(\"b\"))\n}\n"},
      // A cell of a Str the closure shares comes first and is held; the
      // capture after it is refused.
      {"capture after a cell", Rule::capture,
       "sub main() {\n  $s = \"a\"\n  $g = sub($x: Str): Str { $x }\n  $f = sub($i: Str): Str { $g($i) ~ $s }\n"
       "  mut $s = \"b\"\n  print($f(\"c\"))\n}\n",
       pieceFirst.c_str(),
       "sub main() {\n  $s = \"a\"\n  $g = sub($x: Str): Str { $x }\n  $f = sub($i: Str): Str { $i ~ $s }\n"
       "  mut $s = \"b\"\n  print($f(\"c\") ~ $g(\"d\"))\n}\n"},
      // A lambda's function gives a scalar in C: a call of its name giving
      // an Option, a Result, an enum or a class is refused before its
      // arguments are computed, and the lambda is never made.
      {"funcResult of an Option", Rule::funcResult,
       "sub main() {\n  $h = sub($x: Int): Option[Int] { Some($x) }\n  $r = $h(2)\n  print($r.unwrap())\n}\n",
       giving.c_str(),
       "sub main() {\n  $h = sub($x: Int): Int { $x }\n  $r = Some($h(2))\n  print($r.unwrap())\n}\n"},
      {"funcResult of a class", Rule::funcResult,
       "class P {\n  has $.x: Int\n}\nsub main() {\n  $h = sub($x: Int) { P(x: $x) }\n  $r = $h(2)\n"
       "  print($r.x)\n}\n",
       givingClass.c_str(),
       "class P {\n  has $.x: Int\n}\nsub main() {\n  $h = sub($x: Int) { $x + 1 }\n  $r = P(x: $h(2))\n"
       "  print($r.x)\n}\n"},
      // A lambda without a result type giving a list is built to give an
      // Int; its function, compiled after every sub, is refused once its
      // value is computed.
      {"lambdaParamTypes of a list result", Rule::lambdaParamTypes,
       "sub main() {\n  $pick = sub($n: Int) = if $n > 0 { [1] } else { [2, 3] }\n  print(\"made\")\n}\n",
       "2:11: codegen built this lambda to return Int, but its body yields List; annotate the lambda's result type",
       "sub main() {\n  $pick = sub($n: Int) = if $n > 0 { 1 } else { 2 }\n  print(\"made\")\n}\n"},
      // A replace_with callback is a bare function, with no environment.
      // The lowering meets the refused lambda first, and lowers nothing
      // of main after it.
      {"capture of a replace_with callback", Rule::capture,
       "sub main() {\n  $p = \"x\"\n  $f = sub($m: Match): Str { $p }\n  print(\"ab\".replace_with(/a/, $f))\n}\n",
       "3:8: codegen does not support a replace_with callback bound to a name that captures $p: write the lambda "
       "in place in the replace_with call",
       "sub main() {\n  $p = \"x\"\n  print(\"ab\".replace_with(/a/, sub($m: Match): Str { $p }))\n}\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome refused = decide(c.refused);
    ASSERT_TRUE(refused.refused) << "built";
    EXPECT_EQ(codegen::RowOf(refused.refused->rule).id, codegen::RowOf(c.rule).id);
    EXPECT_EQ(refused.refused->message, c.message);
    EXPECT_TRUE(refused.decidedByThePass());
    EXPECT_EQ(refused.newDeclined, c.newDeclines);
    EXPECT_EQ(refused.refusedAlike(), !c.newDeclines);
    Outcome accepted = decide(c.accepted);
    EXPECT_TRUE(accepted.verdict.atNode.empty());
    EXPECT_FALSE(accepted.refused) << accepted.refused->message;
    EXPECT_FALSE(accepted.newRefused || accepted.newDeclined) << accepted.newRefused->message;
  }
}

// A name a closure captures that the sub binds again lives in a cell of
// one scalar or Str: its first binding is refused, once its value is
// computed, wherever the closures stand. A lambda written in place for a
// built-in makes no cell.
TEST(AcceptRules2, ACapturedNameBoundAgainIsRefusedAtItsFirstBinding) {
  struct Cell {
    const char* name;
    std::string source;
    std::string message;  // empty: built
  };
  const std::string rebound = "  if true {\n    $o = Some(2)\n    print(1)\n  }\n";
  const std::vector<Cell> cells = {
      {"a closure after the bindings",
       "sub main() {\n  $o = Some(1)\n" + rebound + "  $f = sub($x: Int): Int { $x + $o.unwrap_or(0) }\n"
       "  print($f(1))\n}\n",
       captures("2:3", "$o", "an Option or Result")},
      {"a closure between them",
       "sub main() {\n  $o = Some(1)\n  $f = sub($x: Int): Int { $x + $o.unwrap_or(0) }\n" + rebound +
           "  print($f(1))\n}\n",
       captures("2:3", "$o", "an Option or Result")},
      {"a closure in the block that binds it again",
       "sub main() {\n  $o = Some(1)\n  if true {\n    $f = sub($x: Int): Int { $x + $o.unwrap_or(0) }\n"
       "    $o = Some(2)\n    print($f(1))\n  }\n}\n",
       captures("2:3", "$o", "an Option or Result")},
      {"an enum value",
       "enum Kind {\n  A\n  B\n}\nsub main() {\n  $k = A\n  if true {\n    $k = B\n    print(1)\n  }\n"
       "  $f = sub($i: Int): Int { match $k { A { $i } B { $i + 1 } } }\n  print($f(1))\n}\n",
       captures("6:3", "$k", "an enum value")},
      {"a function value",
       "sub main() {\n  $g = sub($x: Int): Int { $x }\n  if true {\n    $g = sub($x: Int): Int { $x + 1 }\n"
       "    print(1)\n  }\n  $f = sub($i: Int): Int { $g($i) }\n  print($f(1))\n}\n",
       captures("2:3", "$g", "a function value")},
      {"a refusal before the first binding",
       "sub main() {\n  $r = /a/\n  $o = Some(1)\n" + rebound + "  $f = sub($x: Int): Int { $x + $o.unwrap_or(0) }\n"
       "  print($f(1))\n}\n",
       "2:8: codegen supports regex literals only where they are matched (the right of ~~, the first argument of "
       "replace and replace_with); make a Regex value with Regex.compile"},
      {"a lambda in place",
       "sub main() {\n  $o = Some(1)\n" + rebound + "  print([1].map(sub($x: Int): Int { $x + $o.unwrap_or(0) }))\n}\n",
       ""},
      // A flat map or list has no cell: the closure over it is refused.
      {"a map",
       "sub main() {\n  %m = {\"a\": 1}\n  if true {\n    %m = {\"b\": 2}\n    print(1)\n  }\n"
       "  $f = sub($x: Int): Int { $x + %m.keys().count() }\n  print($f(1))\n}\n",
       "7:8: codegen does not support a closure over %m, a Map the function binds more than once yet"},
      {"a list bound again after the closure",
       "sub main() {\n  @l = [1]\n  $f = sub($x: Int): Int { $x + @l.count() }\n  if true {\n    @l = [2, 3]\n"
       "    print($f(1))\n  }\n}\n",
       "3:8: codegen does not support a closure over @l, a List the function binds more than once yet"},
      {"a loop's list",
       "sub main() {\n  for @l in [[1]] {\n    @l = [2, 3]\n    $f = sub($x: Int): Int { $x + @l.count() }\n"
       "    print($f(1))\n  }\n}\n",
       "4:10: codegen does not support a closure over @l, a List the function binds more than once yet"},
      {"a scalar",
       "sub main() {\n  $o = 1\n  if true {\n    $o = 2\n    print(1)\n  }\n"
       "  $f = sub($x: Int): Int { $x + $o }\n  print($f(1))\n}\n",
       ""},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.name);
    Outcome out = decide(c.source);
    if (c.message.empty()) {
      EXPECT_FALSE(out.refused) << out.refused->message;
      EXPECT_TRUE(out.verdict.atNode.empty());
      EXPECT_FALSE(out.newRefused || out.newDeclined) << out.newRefused->message;
      continue;
    }
    ASSERT_TRUE(out.refused);
    EXPECT_EQ(out.refused->message, c.message);
    EXPECT_TRUE(out.refusedAlike()) << (out.newDeclined ? "declined" : "built");
  }
}

// What the pass does not refuse: a name it binds again that is also a
// parameter, and a lambda written in place is no closure.
TEST(AcceptRules2, FormsOutsideTheRulesAreNotRefusedByThePass) {
  Outcome param = decide(
      "sub f($o: Option[Int]): Int {\n  if true {\n    $o = Some(2)\n    print(1)\n  }\n"
      "  $g = sub($x: Int): Int { $x + $o.unwrap_or(0) }\n  $g(1)\n}\nsub main() {\n  print(f(Some(1)))\n}\n");
  EXPECT_TRUE(param.verdict.atNode.empty());
  EXPECT_FALSE(param.newRefused) << param.newRefused->message;

  Outcome inPlace = decide(
      "sub main() {\n  $o = Some(1)\n  print([1, 2].map(sub($x: Int): Int { $x + $o.unwrap_or(0) }))\n}\n");
  EXPECT_FALSE(inPlace.refused) << inPlace.refused->message;
  EXPECT_TRUE(inPlace.verdict.atNode.empty());
}

// A refusal met before the closure is made or before the argument is
// computed comes first; one after, later.
TEST(AcceptRules2, TheFirstRefusalMetIsReported) {
  const std::string regexLiteral =
      "codegen supports regex literals only where they are matched (the right of ~~, the first argument of "
      "replace and replace_with); make a Regex value with Regex.compile";
  struct Order {
    const char* name;
    std::string source;
    std::string message;
  };
  const std::vector<Order> orders = {
      {"a capture before a regex literal",
       "sub main() {\n  $o = Some(3)\n  $f = sub($i: Int): Int { $i + $o.unwrap_or(0) }\n  $r = /a/\n}\n",
       captures("3:8", "$o", "an Option or Result")},
      {"a regex literal before a capture",
       "sub main() {\n  $r = /a/\n  $o = Some(3)\n  $f = sub($i: Int): Int { $i + $o.unwrap_or(0) }\n}\n",
       "2:8: " + regexLiteral},
      // The argument is computed before the call is refused.
      {"inside the refused argument",
       "sub main() {\n  $re = Regex.compile(\"b\").unwrap()\n  $f = sub($x) { 1 }\n"
       "  print($f(\"abc\".replace($re, \"x\")))\n}\n",
       "4:12: codegen replace requires a regex literal"},
      {"a sub compiled before main",
       "sub g() {\n  $f = sub($x) { $x }\n  print($f(true))\n}\nsub main() {\n  $r = /a/\n  g()\n}\n",
       takes("3:12", "Bool")},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    Outcome out = decide(o.source);
    ASSERT_TRUE(out.refused);
    EXPECT_EQ(out.refused->message, o.message);
    EXPECT_TRUE(out.refusedAlike()) << (out.newDeclined ? "declined" : "built");
  }
}

}  // namespace
}  // namespace vorn::lower
