// The acceptance pass on refusals met at a node as a body is compiled:
// setting an immutable binding of a sub's own block, a sub annotated to give
// a function it does not write as a lambda, a return of another scalar C
// type than a sub without a declared result records, printing an enum
// that holds itself, and printing an Option or a Result whose text the back
// end cannot write. Each is in the verdict at its node, and the lowering
// refuses it under that rule (rule, message, position) where it meets that
// node; what the pass cannot decide exactly is declined, and what no
// refusal reaches is built.
#include <gtest/gtest.h>

#include <string>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using codegen::Rule;

using verdicts::decide;
using verdicts::Outcome;

constexpr const char* kChain = "enum Chain {\n  Link($n: Int, $next: Chain)\n  End\n}\n";
constexpr const char* kPoint = "class P {\n  has $.x: Int\n}\n";

struct RefusedCase {
  const char* name;
  std::string source;
  Rule rule;
  const char* message;
};

TEST(LowerVerdictRulesTest, DecidedByThePassAndRefusedAlike) {
  const RefusedCase cases[] = {
      {"a parameter set again", "sub bump($x: Int): Int {\n  $x = $x + 1\n  $x\n}\nsub main() {\n  print(bump(1))\n}\n",
       Rule::runtimeFault, "2:3: codegen cannot reassign immutable binding $x"},
      // Refused before its value is computed: the positional call in it,
      // refused too, is never met.
      {"a binding set again, its value refused too",
       std::string(kPoint) + "sub main() {\n  $x = 1\n  print($x)\n  $x = P(1).x\n}\n", Rule::runtimeFault,
       "7:3: codegen cannot reassign immutable binding $x"},
      {"a binding set again after a mutable one of another name",
       "sub main() {\n  mut $y = 1\n  $y = 2\n  $x = $y\n  $x = 3\n  print($x)\n}\n", Rule::runtimeFault,
       "5:3: codegen cannot reassign immutable binding $x"},
      {"a generic sub's binding set again, in its instantiation",
       "sub twice[T]($v: T): T {\n  $v = $v\n  $v\n}\nsub main() {\n  print(twice(3))\n}\n", Rule::runtimeFault,
       "2:3: codegen cannot reassign immutable binding $v"},
      {"a method's parameter set again",
       "class C {\n  has $.n: Int\n  sub add($self, $k: Int): Int {\n    $k = 2\n    $self.n + $k\n  }\n}\n"
       "sub main() {\n  print(C(n: 1).add(2))\n}\n",
       Rule::runtimeFault, "4:5: codegen cannot reassign immutable binding $k"},
      {"a sub annotated to give a function bound to a name",
       "sub makeLocal($n: Int): Func[Int, Int] {\n  $g = sub ($x: Int): Int { $x + $n }\n  $g\n}\n"
       "sub main() {\n  print(makeLocal(5)(1))\n}\n",
       Rule::funcResult,
       "1:1: codegen does not support sub makeLocal returning a function other than closures of one lambda it writes "
       "yet"},
      {"an Int returned from a sub giving Str",
       "sub pick($x: Int) {\n  if $x > 1 {\n    return 7\n  } else {\n    0\n  }\n  \"small\"\n}\n"
       "sub main() {\n  print(pick(0))\n}\n",
       Rule::returnKind, "3:5: codegen cannot return Int from sub pick, whose result is Str"},
      // A lambda made into a value is a function of its own, held to the
      // checker's result as a sub is.
      {"a Float returned from a lambda giving Str",
       "sub pick($x: Int) {\n  $f = sub ($y: Int) {\n    if $y > 1 {\n      return 2.5\n    } else {\n      0.5\n    }\n"
       "    \"s\"\n  }\n  $f(2)\n}\nsub main() {\n  print(pick(0))\n}\n",
       Rule::returnKind, "4:7: codegen cannot return Float from a lambda, whose result is Str"},
      {"nothing returned from a sub giving Int",
       "sub pick($x: Int) {\n  if $x > 1 {\n    return\n  }\n  5\n}\nsub main() {\n  print(pick(0))\n}\n",
       Rule::returnKind, "3:5: codegen cannot return Unit from sub pick, whose result is Int"},
      {"a Str returned from a sub giving Float, in a loop",
       "sub pick($x: Int) {\n  while $x > 1 {\n    return \"a\"\n  }\n  1.5\n}\nsub main() {\n  print(pick(0))\n}\n",
       Rule::returnKind, "3:5: codegen cannot return Str from sub pick, whose result is Float"},
      {"an enum holding itself printed", std::string(kChain) + "sub main() {\n  print(Link(1, End))\n}\n",
       Rule::unprintable, "6:3: codegen cannot write the text of a value of the recursive enum Chain"},
      {"an enum holding itself in a piece", std::string(kChain) + "sub main() {\n  $c = Link(1, End)\n  print(\"{$c}\")\n}\n",
       Rule::unprintable, "7:9: codegen cannot write the text of a value of the recursive enum Chain"},
      {"an enum holding itself and a plain enum, printed from a sub",
       "enum Dir {\n  N\n  S\n}\nenum Walk {\n  Step($d: Dir, $rest: Walk)\n  Stop\n}\n"
       "sub show($w: Walk) {\n  print($w)\n}\nsub main() {\n  show(Step(N, Stop))\n}\n",
       Rule::unprintable, "10:3: codegen cannot write the text of a value of the recursive enum Walk"},
      // The text of a carrier holding a class, an enum or a Regex: refused
      // at the print once its argument is computed, at the literal once
      // the pieces up to it are.
      {"an Option of a class printed", std::string(kPoint) + "sub main() {\n  print(Some(P(x: 2)))\n}\n",
       Rule::unprintable, "5:3: codegen cannot print a Option/Result value"},
      {"a Result holding an enum in its error, printed from a sub's result",
       "enum Dir {\n  Up\n  Down\n}\nsub f(): Result[Int, Dir] = Err(Up)\nsub main() {\n  print(f())\n}\n",
       Rule::unprintable, "7:3: codegen cannot print a Option/Result value"},
      {"a Result of a class on its Ok side, bound and printed",
       std::string(kPoint) + "sub main() {\n  $r: Result[P, Str] = Ok(P(x: 1))\n  print($r)\n}\n", Rule::unprintable,
       "6:3: codegen cannot print a Option/Result value"},
      {"an Option of a Regex printed", "sub main() {\n  print(Regex.compile(\"a+\").ok())\n}\n", Rule::unprintable,
       "2:3: codegen cannot print a Option/Result value"},
      {"a Result of a Regex printed", "sub main() {\n  $r = Regex.compile(\"a+\")\n  print($r)\n}\n",
       Rule::unprintable, "3:3: codegen cannot print a Option/Result value"},
      {"an Option of a class printed by a lambda run in place",
       std::string(kPoint) + "sub main() {\n  [1, 2].each(sub($i: Int) { print(Some(P(x: $i))) })\n}\n",
       Rule::unprintable, "5:30: codegen cannot print a Option/Result value"},
      // Its type is the class itself there, whatever the sub is given.
      {"an Option of a class printed in a generic sub",
       std::string(kPoint) + "sub show[T]($v: T) {\n  print(Some(P(x: 2)))\n}\nsub main() {\n  show(1)\n}\n",
       Rule::unprintable, "5:3: codegen cannot print a Option/Result value"},
      {"an Option of a class interpolated", std::string(kPoint) + "sub main() {\n  $o = Some(P(x: 2))\n  print(\"<$o>\")\n}\n",
       Rule::unprintable, "6:9: codegen cannot interpolate a Option/Result value"},
      {"a refusal in the printed carrier's payload comes first",
       std::string(kPoint) + "sub main() {\n  @l = [1]\n  print(Some(P(x: @l.len())))\n}\n", Rule::unknownName,
       "6:19: undefined function len (the length of a list is count)"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    ASSERT_TRUE(o.refused) << c.source;
    EXPECT_EQ(o.refused->rule, c.rule);
    EXPECT_EQ(o.refused->message, c.message);
    EXPECT_TRUE(o.decidedByThePass()) << c.source;
    ASSERT_TRUE(o.newRefused) << c.source << (o.newDeclined ? "\n(declined)" : "\n(built)");
    EXPECT_TRUE(o.refusedAlike());
  }
}

// A refusal met earlier in the same body is the one reported: the value of
// the refused print is computed first, so is a refusal in it.
TEST(LowerVerdictRulesTest, AnEarlierRefusalInTheBodyComesFirst) {
  Outcome o = decide(std::string(kChain) + "sub main() {\n  $x = 1\n  $x = 2\n  print(Link(1, End))\n}\n");
  ASSERT_TRUE(o.refused && o.newRefused);
  EXPECT_EQ(o.newRefused->message, "7:3: codegen cannot reassign immutable binding $x");
  EXPECT_TRUE(o.refusedAlike());
}

// Where the back end's scopes or the text it writes are not those the
// pass can tell, the pass decides nothing and the lowering declines (not
// built yet): a binding set again in an inner block, and a sub taking a
// function annotated to give one (specialised per function given).
TEST(LowerVerdictRulesTest, UndecidedIsDeclined) {
  const std::string cases[] = {
      "sub main() {\n  if true {\n    $y = 1\n    $y = 2\n    print($y)\n  }\n}\n",
      "sub pass($f: Func[Int, Int]): Func[Int, Int] = $f\nsub main() {\n  print(pass(sub ($x: Int): Int { $x })(1))\n}\n",
  };
  for (const std::string& src : cases) {
    Outcome o = decide(src);
    EXPECT_TRUE(o.refused) << src;
    EXPECT_FALSE(o.decidedByThePass()) << src;
    EXPECT_TRUE(o.newDeclined) << src << (o.newRefused ? o.newRefused->message : "");
  }
}

// What no rule refuses builds: mutable bindings set again and
// bound again with `mut`, a generic sub nothing instantiates (its refused
// binding is never reached), returns of the recorded type, an annotated sub
// ending in the lambda it gives, a plain enum printed.
TEST(LowerVerdictRulesTest, NothingRefused) {
  const std::string cases[] = {
      "sub main() {\n  mut $x = 1\n  $x = 2\n  mut $x = 3\n  $x = 4\n  print($x)\n}\n",
      "sub bump($p: Int): Int {\n  mut $p = $p + 1\n  $p = $p * 2\n  $p\n}\nsub main() {\n  print(bump(1))\n}\n",
      "sub twice[T]($v: T): T {\n  $v = $v\n  $v\n}\nsub main() {\n  print(3)\n}\n",
      "sub pick($x: Int) {\n  if $x > 1 {\n    return 7\n  } else {\n    0\n  }\n  5\n}\nsub main() {\n  print(pick(2))\n}\n",
      "sub adder($n: Int): Func[Int, Int] {\n  sub ($x: Int): Int { $x + $n }\n}\nsub main() {\n  print(adder(2)(3))\n}\n",
      "enum Dir {\n  N\n  S($k: Int)\n}\nsub main() {\n  print(S(2))\n}\n",
  };
  for (const std::string& src : cases) {
    Outcome o = decide(src);
    EXPECT_FALSE(o.refused) << src << o.refused->message;
    EXPECT_FALSE(o.newRefused) << src << o.newRefused->message;
    EXPECT_FALSE(o.newDeclined) << src;
  }
}

constexpr const char* kTypes =
    "class P {\n  has $.x: Int\n  sub origin(): P = P(x: 0)\n}\n"
    "enum Shape {\n  Circle($r: Int)\n  Dot\n}\n";

// Values the back end has no C form for, decided by the pass where
// its view is the checker's: a call of a class's associated function, an
// enum's name or a payload variant as a value, a list literal of class or
// enum values (at its first element, once computed). A value standing for
// a refused node is not printed: the program never runs.
TEST(LowerVerdictRulesTest, ValuesWithoutCFormRefusedAlike) {
  const RefusedCase cases[] = {
      {"an associated function called", std::string(kTypes) + "sub main() {\n  print(P.origin())\n}\n",
       Rule::methodCall, "10:9: codegen does not support calls of associated function P.origin: write it as a sub outside P"},
      {"its arguments never computed",
       "class Q {\n  has $.x: Int\n  sub at($x: Int): Q = Q(x: $x)\n}\nsub main() {\n  $q = Q.at(Q(1).x)\n}\n",
       Rule::methodCall, "6:8: codegen does not support calls of associated function Q.at: write it as a sub outside Q"},
      {"an enum's name", std::string(kTypes) + "sub main() {\n  print(Shape)\n}\n", Rule::subAsValue,
       "10:9: unknown enum variant Shape for codegen"},
      {"a payload variant", std::string(kTypes) + "sub main() {\n  print(Circle)\n}\n", Rule::subAsValue,
       "10:9: variant Circle expects 1 payload values, got 0"},
      {"a sub as a value, printed", "sub double($x: Int): Int = $x * 2\nsub main() {\n  print(double)\n}\n",
       Rule::subAsValue, "3:9: codegen does not support the sub double as a function value; write a lambda that calls it"},
      {"a list of class values", std::string(kTypes) + "sub main() {\n  print([P(x: 1), P(x: 2)])\n}\n",
       Rule::collectionOfValues, "10:10: codegen does not support List[Class] elements"},
      {"a list of enum values compared", std::string(kTypes) + "sub main() {\n  print([Dot] == [Circle(1)])\n}\n",
       Rule::collectionOfValues, "10:10: codegen does not support List[Enum] elements"},
      // The first element is computed first: a refusal in it comes first.
      {"a list whose first element is refused",
       std::string(kTypes) + "sub main() {\n  print([P.origin(), P(x: 2)])\n}\n", Rule::methodCall,
       "10:10: codegen does not support calls of associated function P.origin: write it as a sub outside P"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    ASSERT_TRUE(o.refused) << c.source;
    EXPECT_EQ(o.refused->rule, c.rule);
    EXPECT_EQ(o.refused->message, c.message);
    EXPECT_TRUE(o.decidedByThePass()) << c.source;
    ASSERT_TRUE(o.newRefused) << c.source << (o.newDeclined ? "\n(declined)" : "\n(built)");
    EXPECT_TRUE(o.refusedAlike());
  }
}

// Not built yet, the lowering declining: an associated
// function whose name a sub of the module also bears, a payload variant
// two enums declare, a list of enum values in an interpolation.
TEST(LowerVerdictRulesTest, ValuesTheRulesDecide) {
  const std::string cases[] = {
      std::string(kTypes) + "sub origin(): Int = 1\nsub main() {\n  print(P.origin())\n}\n",
      std::string(kTypes) + "enum Ring {\n  Circle($r: Int, $w: Int)\n}\nsub main() {\n  print(Circle)\n}\n",
      std::string(kTypes) + "sub main() {\n  print(\"{[Dot]}\")\n}\n",
  };
  for (const std::string& src : cases) {
    Outcome o = decide(src);
    EXPECT_TRUE(o.newDeclined || o.refusedAlike()) << src << (o.newRefused ? o.newRefused->message : "");
    for (const auto& [node, r] : o.verdict.atNode)
      EXPECT_EQ(r.message.find("associated function P.origin"), std::string::npos) << src;
  }
}

// After a refusal met in a plain sub, or in main where nothing is generic,
// nothing more of the function is compiled: what follows is not lowered
// (here, an Option of a range, which is not built yet), in the
// refusal's block and the blocks around it. A
// refused list iterated or printed stands for nothing that runs.
TEST(LowerVerdictRulesTest, WhatFollowsARefusalIsNotLowered) {
  constexpr const char* kUntaken = "  print(Some(1..3).is_some())\n";
  const RefusedCase cases[] = {
      {"a list of enum values iterated in main",
       std::string(kTypes) + "sub main() {\n  for $s in [Dot, Circle(1)] {\n    print(1)\n  }\n" + kUntaken + "}\n",
       Rule::collectionOfValues, "10:14: codegen does not support List[Enum] elements"},
      {"a refusal in a branch of an if in a plain sub",
       std::string(kTypes) + "sub f($n: Int) {\n  if $n > 0 {\n    print(Shape)\n" + kUntaken + "  }\n" + kUntaken +
           "}\nsub main() {\n  f(1)\n}\n",
       Rule::subAsValue, "11:11: unknown enum variant Shape for codegen"},
      {"a refusal in a plain sub beside a generic one",
       std::string(kTypes) + "sub g[T]($x: T): T = $x\nsub f() {\n  print(Circle)\n" + kUntaken +
           "}\nsub main() {\n  print(g(1))\n  f()\n}\n",
       Rule::subAsValue, "11:9: variant Circle expects 1 payload values, got 0"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    ASSERT_TRUE(o.refused) << c.source;
    EXPECT_EQ(o.refused->message, c.message);
    ASSERT_TRUE(o.newRefused) << c.source << (o.newDeclined ? "\n(declined)" : "\n(built)");
    EXPECT_TRUE(o.refusedAlike());
  }
}

// In main, what follows may make instantiations the compile order puts
// before main: the copies of generic subs it calls, which are made from it,
// and the methods of generic classes' copies, made from every construction
// scanned; the lowering makes each of them here.
// Where what follows names a generic enum with subs, or a class with
// generic subs, it is lowered, and declines; where it names none, their
// copies are not made from it, and it is set aside as beside no generics.
// A generic enum without subs has no copies compiled before main at all.
TEST(LowerVerdictRulesTest, WhatFollowsARefusalInMainIsLoweredBesideGenerics) {
  constexpr const char* kUntaken = "  print(Some(1..3).is_some())\n";
  constexpr const char* kNamesOpt = "  $o: Opt[Int] = Has(1)\n";
  const std::string opt = std::string(kTypes) + "enum Opt[T] {\n  Has($v: T)\n  Not\n}\n";
  const std::string optWithSub = std::string(kTypes) + "enum Opt[T] {\n  Has($v: T)\n  Not\n" +
                                 "  sub full($self): Bool = match $self { Has($v) { true } Not { false } }\n}\n";
  Outcome named = decide(optWithSub + "sub main() {\n  print(Shape)\n" + kUntaken + kNamesOpt + "}\n");
  EXPECT_TRUE(named.refused);
  EXPECT_TRUE(named.newDeclined) << (named.newRefused ? named.newRefused->message : "");
  const std::string withGenericSub = std::string(kTypes) +
                                     "class Bag[T] {\n  has $.v: T\n  sub get[U]($self, $u: U): T = $self.v\n}\n";
  const std::string programs[] = {
      opt + "sub main() {\n  print(Shape)\n" + kUntaken + "}\n",
      opt + "sub main() {\n  print(Shape)\n" + kUntaken + kNamesOpt + "}\n",
      optWithSub + "sub main() {\n  print(Shape)\n" + kUntaken + "}\n",
      withGenericSub + "sub main() {\n  print(Shape)\n" + kUntaken + "}\n",
  };
  for (const std::string& program : programs) {
    Outcome o = decide(program);
    ASSERT_TRUE(o.refused) << program;
    EXPECT_TRUE(o.refused->message.ends_with(":9: unknown enum variant Shape for codegen")) << o.refused->message;
    EXPECT_TRUE(o.refusedAlike()) << program << (o.newDeclined ? "declined" : "built");
  }
  // A generic class: the copies its constructions after the refusal make
  // are compiled before main, and refuse nothing here.
  Outcome cls = decide(std::string(kTypes) + "class Box[T] {\n  has $.v: T\n  sub get($self): T = $self.v\n}\n"
                       "sub main() {\n  print(Shape)\n" + kUntaken + "  print(Box(v: 1).get())\n}\n");
  ASSERT_TRUE(cls.refused);
  EXPECT_EQ(cls.refused->message, "14:9: unknown enum variant Shape for codegen");
  EXPECT_TRUE(cls.refusedAlike()) << (cls.newDeclined ? "declined" : "built");
  // Two calls of g: the copies are made before any body, in the order the
  // plain subs are declared, so the copy f's call asks for is refused
  // first, before anything is lowered.
  Outcome two = decide(std::string(kTypes) +
                       "sub g[T]($x: T): T = $x\nsub f() {\n  print(Shape)\n  print(g(Regex.compile(\"b\")))\n}\n"
                       "sub main() {\n  f()\n  print(g(1))\n}\n");
  ASSERT_TRUE(two.refused);
  EXPECT_EQ(two.refused->message,
            "12:9: codegen supports generic sub g specialization parameters as Int, Bool, Str, Float, List, Map, "
            "Option, Result, a function value, a class, or an enum only");
  EXPECT_TRUE(two.refusedAlike()) << (two.newDeclined ? "declined" : "built");
  // A generic sub beside them changes nothing: its copies are made.
  Outcome subOnly = decide(std::string(kTypes) + "sub g[T]($x: T): T = $x\nsub main() {\n  print(Shape)\n" +
                           kUntaken + "  print(g(1))\n}\n");
  ASSERT_TRUE(subOnly.refused);
  EXPECT_EQ(subOnly.refused->message, "11:9: unknown enum variant Shape for codegen");
  EXPECT_TRUE(subOnly.refusedAlike()) << (subOnly.newDeclined ? "declined" : "built");
}

}  // namespace
}  // namespace vorn::lower
