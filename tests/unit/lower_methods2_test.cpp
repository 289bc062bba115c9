// Methods of generic classes on the typed lowering: a sub of a generic
// class without a result type, and a method taking a list, are refused
// under the listed rule (rule, message, position) where the compile order
// meets them, and declined where it would not (a specialisation made too
// late to compile its subs).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using codegen::Rule;

using verdicts::decide;
using verdicts::Outcome;

constexpr const char* kBox =
    "class Box[T] {\n"
    "  has $.v: T\n"
    "  has $.n: Int\n"
    "  sub bump($self, $p: Int) {\n"
    "    $self.n + $p\n"
    "  }\n"
    "  sub twice($self): Int = $self.n * 2\n"
    "}\n";

struct RefusedCase {
  const char* name;
  std::string source;
  Rule rule;
  const char* message;
};

// Each refused where the compile order reaches the specialisation's subs.
TEST(LowerMethods2Test, RefusedAlike) {
  const RefusedCase cases[] = {
      {"result inferred, specialisation annotated", std::string(kBox) +
           "sub main() {\n  $b: Box[Str] = Box(v: \"s\", n: 2)\n  print($b.twice())\n}\n",
       Rule::subSignature, "4:3: codegen does not support sub bump returning this type"},
      {"called, its value printed", std::string(kBox) +
           "sub main() {\n  $b = Box(v: 1.5, n: 2)\n  print($b.bump(3))\n}\n",
       Rule::subSignature, "4:3: codegen does not support sub bump returning this type"},
      {"called in a piece", std::string(kBox) +
           "sub main() {\n  $b = Box(v: 1, n: 2)\n  print(\"<{$b.bump(3)}>\")\n}\n",
       Rule::subSignature, "4:3: codegen does not support sub bump returning this type"},
      // A construction in a lambda's body whose fields the checker types as
      // scalars is specialised before any body: its subs are compiled before
      // main and the lambdas' functions.
      {"specialisation a lambda makes, a lambda's body refused", std::string(kBox) +
           "sub main() {\n  $f = sub($x: Float) { print(Box(v: 1, n: 2).twice()) }\n  $f(1.5)\n"
           "  $g = { $_ ~ \"a\" }\n}\n",
       Rule::subSignature, "4:3: codegen does not support sub bump returning this type"},
      {"specialisation a lambda makes, main refused", std::string(kBox) +
           "sub main() {\n  $f = sub($x: Float) { print(Box(v: 1, n: 2).twice()) }\n  $f(1.5)\n  $r = 1..2\n}\n",
       Rule::subSignature, "4:3: codegen does not support sub bump returning this type"},
      {"specialisation a plain sub gives", std::string(kBox) +
           "sub mk(): Box[Int] = Box(v: 1, n: 2)\nsub main() {\n  print(mk().twice())\n}\n",
       Rule::subSignature, "4:3: codegen does not support sub bump returning this type"},
      // The subs of one instantiation are compiled in declaration order:
      // the first refused is reported, at two instantiations too.
      {"two subs refused", "class Rec[T] {\n  has $.items: T\n  sub describe($self, $p: Int) {\n  }\n"
                           "  sub show($self, $p: Int) {\n  }\n}\nsub main() {\n  $r = Rec(items: 1)\n}\n",
       Rule::subSignature, "3:3: codegen does not support sub describe returning this type"},
      {"two subs refused at two instantiations",
       "class Rec[T] {\n  has $.items: T\n  sub describe($self, $p: Int) {\n  }\n"
       "  sub show($self, $p: Int) {\n  }\n}\nsub main() {\n  $r = Rec(items: 1)\n  $s = Rec(items: 'a')\n}\n",
       Rule::subSignature, "3:3: codegen does not support sub describe returning this type"},
      {"a Unit method", "class Cell[T] {\n  has $.v: T\n  sub hello($self, $p: Int) {\n    print(\"hi {$p}\")\n  }\n}\n"
                        "sub main() {\n  $c = Cell(v: true)\n  $c.hello(1)\n}\n",
       Rule::subSignature, "3:3: codegen does not support sub hello returning this type"},
      {"a list parameter of a class with a list field",
       "class Acc[T] {\n  has $.total: T\n  has @.count: List[Int]\n"
       "  sub scaled($self, @nv: List[Int]): Int = $self.total\n}\n"
       "sub main() {\n  $a = Acc(total: 2, count: [1])\n  print($a.scaled([3]))\n}\n",
       Rule::methodParam, "4:3: codegen requires method Acc__Int_List_Int.scaled parameter @nv to be Int or Float"},
      {"a Str parameter, a list field of the type parameter",
       "class Bag[T] {\n  has @.xs: List[T]\n  has $.w: Float\n"
       "  sub tag($self, $s: Str): Str = $s\n}\n"
       "sub main() {\n  $b = Bag(xs: [\"a\"], w: 1.0)\n  print($b.tag(\"x\"))\n}\n",
       Rule::methodParam, "4:3: codegen requires method Bag__List_Str_Float.tag parameter $s to be Int or Float"},
      {"a parameter set again", "sub bump($x: Int): Int {\n  $x = $x + 1\n  $x\n}\nsub main() {\n  print(bump(1))\n}\n",
       Rule::runtimeFault, "2:3: codegen cannot reassign immutable binding $x"},
      {"a binding set again, its value never computed",
       "sub main() {\n  $s = \"a\"\n  print($s)\n  $s = \"{1..2}\"\n}\n", Rule::runtimeFault,
       "4:3: codegen cannot reassign immutable binding $s"},
      {"an enum holding itself printed",
       "enum Chain {\n  Link($n: Int, $next: Chain)\n  End\n}\n"
       "sub main() {\n  $c = Link(1, End)\n  print($c)\n}\n",
       Rule::unprintable, "7:3: codegen cannot write the text of a value of the recursive enum Chain"},
      {"a Float returned from a sub giving Str",
       "sub pick($x: Int) {\n  if $x > 1 {\n    return 1.5\n  } else {\n    0.5\n  }\n  \"t\"\n}\nsub main() {\n  print(pick(1))\n}\n",
       Rule::returnKind, "3:5: codegen cannot return Float from sub pick, whose result is Str"},
      {"an Int returned from a sub giving Float",
       "sub pick($x: Int) {\n  if $x > 1 {\n    return 2\n  } else {\n    0\n  }\n  0.5\n}\nsub main() {\n  print(pick(1))\n}\n",
       Rule::returnKind, "3:5: codegen cannot return Int from sub pick, whose result is Float"},
      {"a sub annotated to give a function it does not write as a lambda",
       "sub makeLocal($n: Int): Func[Int, Int] {\n  $g = sub ($x: Int): Int { $x + $n }\n  $g\n}\n"
       "sub main() {\n  print(makeLocal(5)(1))\n}\n",
       Rule::funcResult,
       "1:1: codegen does not support sub makeLocal returning a function other than closures of one lambda it writes "
       "yet"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    ASSERT_TRUE(o.refused) << c.source;
    EXPECT_EQ(o.refused->rule, c.rule);
    EXPECT_EQ(o.refused->message, c.message);
    ASSERT_TRUE(o.newRefused) << c.source << (o.newDeclined ? "\n(declined)" : "\n(built)");
    EXPECT_EQ(o.newRefused->rule, c.rule);
    EXPECT_EQ(o.newRefused->message, c.message);
  }
}

// A refusal met earlier in a plain sub is the one reported by both.
TEST(LowerMethods2Test, AnEarlierRefusalComesFirst) {
  Outcome o = decide(std::string(kBox) +
                    "sub f(): Int {\n  $r = 1..3\n  1\n}\n"
                    "sub main() {\n  $b = Box(v: 1, n: 2)\n  print($b.twice() + f())\n}\n");
  ASSERT_TRUE(o.refused && o.newRefused);
  EXPECT_EQ(o.newRefused->message, o.refused->message);
  EXPECT_EQ(o.newRefused->message.substr(0, 5), "10:8:");
}

constexpr const char* kCell =
    "class Cell[T] {\n"
    "  has $!y: T\n"
    "  sub total($self, $p: Int) {\n"
    "    print(\"total {$p}\")\n"
    "  }\n"
    "}\n";

// The back end takes a call of a sub without a result type of a
// generic class for an Int: an if or a match one of whose branches ends in
// one and another in a value of another kind is refused there, once its
// branches are compiled; with branches all of one kind, the sub is refused
// where its specialisation's subs are compiled, after the plain subs.
TEST(LowerMethods2Test, BranchesEndingInSuchACall) {
  const std::string plain = std::string(kCell) + "sub f(): Int {\n  $s = Cell(y: 3)\n";
  const std::string tail = "  5\n}\nsub main(): Int {\n  print(f())\n  0\n}\n";
  const RefusedCase cases[] = {
      {"a statement if, a binding beside it",
       plain + "  if true {\n    $n = 1\n  } else {\n    $s.total(4)\n  }\n" + tail, Rule::branchKinds,
       "9:3: if branches yield different types for codegen"},
      {"a Str beside it", plain + "  if true {\n    \"a\"\n  } else {\n    $s.total(4)\n  }\n" + tail,
       Rule::branchKinds, "9:3: if branches yield different types for codegen"},
      {"an empty branch, an else-if", plain + "  if true {\n  } else if false {\n    $s.total(4)\n  }\n" + tail,
       Rule::branchKinds, "9:3: if branches yield different types for codegen"},
      {"in a loop's body",
       plain + "  for $i in 0..2 {\n    if true {\n      print(1)\n    } else {\n      $s.total(4)\n    }\n  }\n" + tail,
       Rule::branchKinds, "10:5: if branches yield different types for codegen"},
      {"match arms", plain + "  match 2 {\n    1 { print(1) }\n    _ { $s.total(4) }\n  }\n" + tail,
       Rule::branchKinds, "9:3: match arms yield different types for codegen"},
      {"an Int beside it", plain + "  $v = if true {\n    1\n  } else {\n    $s.total(4)\n  }\n" + tail,
       Rule::subSignature, "3:3: codegen does not support sub total returning this type"},
      {"a return beside it", plain + "  if true {\n    return 2\n  } else {\n    $s.total(4)\n  }\n" + tail,
       Rule::subSignature, "3:3: codegen does not support sub total returning this type"},
      {"in main, after the specialisation's subs",
       std::string(kCell) +
           "sub main(): Int {\n  $s = Cell(y: 3)\n  if true {\n    print(1)\n  } else {\n    $s.total(4)\n  }\n  0\n}\n",
       Rule::subSignature, "3:3: codegen does not support sub total returning this type"},
      {"in a lambda, after the specialisation's subs",
       plain + "  $g = sub($k: Int): Int {\n    if $k > 1 {\n      print(1)\n    } else {\n      $s.total(4)\n    }\n"
               "    3\n  }\n  $g(1)\n}\nsub main(): Int {\n  print(f())\n  0\n}\n",
       Rule::subSignature, "3:3: codegen does not support sub total returning this type"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    ASSERT_TRUE(o.refused) << c.source;
    EXPECT_EQ(o.refused->rule, c.rule);
    EXPECT_EQ(o.refused->message, c.message);
    ASSERT_TRUE(o.newRefused) << c.source << (o.newDeclined ? "\n(declined)" : "\n(built)");
    EXPECT_EQ(o.newRefused->rule, c.rule);
    EXPECT_EQ(o.newRefused->message, c.message);
  }
  // In a generic sub's copy the checker's records of the other branches
  // are not the back end's own view: not built yet (the listed refusal is
  // "9:3: if branches yield different types for codegen").
  Outcome o = decide(std::string(kCell) +
                     "sub g[T]($x: T): Int {\n  $s = Cell(y: $x)\n  if true {\n    print(1)\n  } else {\n"
                     "    $s.total(4)\n  }\n  0\n}\nsub main(): Int {\n  print(g(2))\n  0\n}\n");
  EXPECT_TRUE(o.newDeclined);
  // A list ending a branch of the sub's own value is returned from there,
  // and the back end gives that branch no kind: not built yet (the
  // listed refusal is "3:3: codegen does not support sub total returning
  // this type").
  Outcome l = decide(std::string(kCell) +
                     "sub f($c: Bool): List[Int] {\n  $s = Cell(y: 3)\n  if $c {\n    [1]\n  } else {\n"
                     "    $s.total(4)\n  }\n}\nsub main() {\n  print(f(true))\n}\n");
  EXPECT_TRUE(l.newDeclined);
}

// A specialisation first made in a generic sub's copy has its subs
// compiled after the copies: refused alike where nothing else is refused
// there; with a refusal in the copy too, which one the compile order meets
// first depends on the order of the instantiations: declined. One first
// used in a lambda here is refused alike where nothing else is refused:
// its subs are compiled with the others where the scan finds it, and after
// the lambdas else, and the one refusal is met either way.
TEST(LowerMethods2Test, SpecialisationMadeInAGenericSubsCopy) {
  const std::string mk = std::string(kBox) + "sub mk[T]($x: T): Int {\n  $b = Box(v: $x, n: 1)\n";
  Outcome alone = decide(mk + "  $b.twice()\n}\nsub main() {\n  print(mk(1.5))\n}\n");
  ASSERT_TRUE(alone.refused);
  EXPECT_EQ(alone.refused->message, "4:3: codegen does not support sub bump returning this type");
  ASSERT_TRUE(alone.newRefused) << (alone.newDeclined ? "declined" : "built");
  EXPECT_EQ(alone.newRefused->message, alone.refused->message);
  EXPECT_EQ(alone.newRefused->rule, alone.refused->rule);

  Outcome both = decide(mk + "  $r = 1..2\n  $b.twice()\n}\nsub main() {\n  print(mk(1.5))\n}\n");
  ASSERT_TRUE(both.refused);
  EXPECT_TRUE(both.newDeclined) << (both.newRefused ? both.newRefused->message : "built");

  Outcome lambda = decide(std::string(kBox) +
                          "sub main() {\n  $f = sub($s: Str): Int {\n    $c = Box(v: $s, n: 5)\n    $c.twice()\n  }\n"
                          "  print($f(\"a\"))\n}\n");
  ASSERT_TRUE(lambda.refused);
  ASSERT_TRUE(lambda.newRefused) << (lambda.newDeclined ? "declined" : "built");
  EXPECT_EQ(lambda.newRefused->message, lambda.refused->message);
  // Beside another refusal of main: the lambda's construction, of fields
  // the checker types as scalars, is specialised before any body, so its
  // subs come before main.
  Outcome lambdaAndMain = decide(std::string(kBox) +
                                 "sub main() {\n  $f = sub($s: Str): Int {\n    $c = Box(v: $s, n: 5)\n    $c.twice()\n  }\n"
                                 "  print($f(\"a\"))\n  $r = 1..2\n}\n");
  ASSERT_TRUE(lambdaAndMain.refused);
  EXPECT_EQ(lambdaAndMain.refused->message, "4:3: codegen does not support sub bump returning this type");
  EXPECT_TRUE(lambdaAndMain.refusedAlike()) << (lambdaAndMain.newDeclined ? "declined" : "built");
  // A refusal in a plain sub comes before the subs of any specialisation.
  Outcome plainFirst = decide(std::string(kBox) +
                              "sub f() {\n  $r = 1..2\n}\nsub main() {\n  f()\n"
                              "  $g = sub($s: Str): Int {\n    $c = Box(v: $s, n: 5)\n    $c.twice()\n  }\n"
                              "  print($g(\"a\"))\n}\n");
  ASSERT_TRUE(plainFirst.refused);
  EXPECT_EQ(plainFirst.refused->message, "10:8: codegen does not support a range in this position");
  ASSERT_TRUE(plainFirst.newRefused) << (plainFirst.newDeclined ? "declined" : "built");
  EXPECT_EQ(plainFirst.newRefused->message, plainFirst.refused->message);
}

// Where the back end's scopes may differ from what the lowering can
// tell, the program is declined: a binding set again in an inner block.
// An enum holding another enum that holds itself is refused where main
// first makes one; what main does with the value after that is never
// compiled.
TEST(LowerMethods2Test, OtherRefusalsDecline) {
  Outcome rebound = decide("sub main() {\n  if true {\n    $y = 1\n    $y = 2\n    print($y)\n  }\n}\n");
  EXPECT_TRUE(rebound.refused);
  EXPECT_TRUE(rebound.newDeclined);
  Outcome nested = decide("enum B {\n  Bn($b: B)\n  Be\n}\nenum A {\n  Aa($b: B)\n  Ab($a: A)\n}\n"
                          "sub main() {\n  print(Aa(Be))\n}\n");
  ASSERT_TRUE(nested.refused);
  EXPECT_EQ(nested.refused->message,
            "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types");
  EXPECT_TRUE(nested.refusedAlike()) << (nested.newDeclined ? "declined" : "built");
}

// A generic class whose every sub declares its result is taken.
TEST(LowerMethods2Test, DeclaredResultsAreBuilt) {
  Outcome o = decide(
      "class Box[T] {\n  has $.v: T\n  has $.n: Int\n  sub twice($self): Int = $self.n * 2\n}\n"
      "sub main() {\n  $b = Box(v: \"s\", n: 2)\n  print($b.twice())\n}\n");
  EXPECT_FALSE(o.refused);
  EXPECT_FALSE(o.newRefused);
  EXPECT_FALSE(o.newDeclined);
}

}  // namespace
}  // namespace vorn::lower
