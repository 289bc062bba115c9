// Methods of generic classes on the new lowering: a sub of a generic class
// without a result type, and a method taking a list, are refused by both
// lowerings alike (rule, message, position) where the older one meets them,
// and declined where it would not (a specialisation it makes too late to
// compile its subs).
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

// Each refused by the older lowering where it compiles the specialisation's
// subs, and by the new one alike.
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
      {"specialisation a plain sub gives", std::string(kBox) +
           "sub mk(): Box[Int] = Box(v: 1, n: 2)\nsub main() {\n  print(mk().twice())\n}\n",
       Rule::subSignature, "4:3: codegen does not support sub bump returning this type"},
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

// The older lowering knows a specialisation made only in a generic sub's
// copy too late to compile its subs (it then fails in cc): declined, never
// refused by the new one.
TEST(LowerMethods2Test, SpecialisationMadeLateIsDeclined) {
  Outcome o = decide(std::string(kBox) +
                    "sub mk[T]($x: T): Int {\n  $b = Box(v: $x, n: 1)\n  $b.twice()\n}\n"
                    "sub main() {\n  print(mk(1.5))\n}\n");
  EXPECT_TRUE(o.newDeclined);
  EXPECT_FALSE(o.newRefused);
}

// Where the older lowering's scopes or its walk down an enum's payloads may
// differ from what the new one can tell, the program is declined: a binding
// set again in an inner block, an enum holding another enum that holds
// itself (the older lowering names the inner one), an if one branch of
// which ends in a call of a generic class's sub without a result type (the
// older lowering takes its value for an Int, and refuses the if's branches
// before that sub).
TEST(LowerMethods2Test, OtherRefusalsDecline) {
  const char* cases[] = {
      "class Box[T] {\n  has $.first: T\n  sub reverse($self, $p: Int) {\n    print(\"r {$p}\")\n  }\n}\n"
      "sub main() {\n  if 1 > 0 {\n    $t = Box(first: 15)\n    $t.reverse(28)\n  } else {\n    print(true)\n  }\n"
      "  print(2)\n}\n",
      "sub main() {\n  if true {\n    $y = 1\n    $y = 2\n    print($y)\n  }\n}\n",
      "enum B {\n  Bn($b: B)\n  Be\n}\nenum A {\n  Aa($b: B)\n  Ab($a: A)\n}\n"
      "sub main() {\n  print(Aa(Be))\n}\n",
  };
  for (const char* src : cases) {
    Outcome o = decide(src);
    EXPECT_TRUE(o.refused) << src;
    EXPECT_TRUE(o.newDeclined) << src << (o.newRefused ? o.newRefused->message : "");
  }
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
