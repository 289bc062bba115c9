// Generic classes and enums on the typed lowering: one function per sub
// and instantiation of its owner (and per type arguments of a sub's own),
// named by the tags of its types; the programs declined because the back
// end refuses them or cannot tell an instantiation.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerGenericTypesTest : public LowerFixture {
 protected:
  // The lowered program's functions as "name (class key)".
  std::string functions(std::string_view src) {
    auto l = lowered(src);
    if (!l) return "declined: " + l.error().String();
    std::string out;
    for (const Function& f : l->funcs) out += f.name + (f.classKey.empty() ? "" : " (" + f.classKey + ")") + "\n";
    return out;
  }
};

constexpr std::string_view kBox =
    "class Box[T] {\n"
    "  has $.v: T\n"
    "  has $.n: Int\n"
    "  sub get($self): T = $self.v\n"
    "  sub pair[U]($self, $u: U): Str = \"{$self.v}{$u}\"\n"
    "}\n"
    "enum Maybe[T] {\n"
    "  Nothing\n"
    "  Just($v: T)\n"
    "  sub tag($self): Str = \"m\"\n"
    "}\n";

// Each instantiation lays its class out once and compiles every sub that
// has no type parameters of its own; a sub that has them, once per call's
// arguments. A generic class is named by its fields' types, an enum by its
// arguments.
TEST_F(LowerGenericTypesTest, OneFunctionPerSubAndInstantiation) {
  EXPECT_EQ(functions(std::string(kBox) +
                      "sub main() {\n"
                      "  $a = Box(v: 1, n: 2)\n"
                      "  $b = Box(v: \"s\", n: 2)\n"
                      "  $c = Box(v: 3, n: 4)\n"
                      "  print($a.get())\n"
                      "  print($c.n)\n"
                      "  print($b.pair(1.5) ~ $b.pair(true) ~ $b.pair(2.5))\n"
                      "  $m: Maybe[Str] = Nothing\n"
                      "  print($m.tag())\n"
                      "}\n"),
            "main\n"
            "get (Box__Int_Int)\n"
            "get (Box__Str_Int)\n"
            "pair__Box__Str_Int_Float_Str (Box__Str_Int)\n"
            "pair__Box__Str_Int_Bool_Str (Box__Str_Int)\n"
            "Maybe__Str.tag\n");
}

// A list argument is tagged by its element, so each instantiation over a
// list has a C name of its own, apart from the one over the element.
TEST_F(LowerGenericTypesTest, ListArgumentsNameTheirInstantiations) {
  EXPECT_EQ(functions(std::string(kBox) +
                      "sub main() {\n"
                      "  $a = Box(v: [1], n: 2)\n"
                      "  $b = Box(v: 1, n: 2)\n"
                      "  $c: Box[List[Str]] = Box(v: [\"s\"], n: 3)\n"
                      "  print(\"{count($a.get())} {$b.get()} {$c.v}\")\n"
                      "  $m: Maybe[List[Float]] = Just([1.5])\n"
                      "  print($m.tag())\n"
                      "}\n"),
            "main\n"
            "get (Box__List_Int_Int)\n"
            "get (Box__Int_Int)\n"
            "get (Box__List_Str_Int)\n"
            "Maybe__List_Float.tag\n");
}

// An if or a match over calls of plain subs giving a generic class: the
// checker records the class without its arguments, the subs' results tell
// the instantiation, and the branches must agree on it.
TEST_F(LowerGenericTypesTest, BranchesOfCallsTellTheInstantiation) {
  const std::string subs =
      "class B[T] {\n  has $.v: T\n}\n"
      "sub one($n: Int): B[List[Int]] = B(v: [$n])\n"
      "sub two($n: Int): B[Int] = B(v: $n)\n";
  const std::string dump = lower(subs + "sub main() {\n  $b = if true { one(1) } else { one(2) }\n  print($b.v)\n}\n");
  EXPECT_NE(dump.find("($b):B[List[Int]] = Bind"), std::string::npos) << dump;
  EXPECT_EQ(lower(subs + "sub main() {\n  $b = if true { one(1) } else { two(2) }\n  print(1)\n}\n"),
            "declined: 7:8: the checker's type does not tell the type arguments of B");
}

// A text row on a value the checker types by a declaration's parameter
// in plain code (a pattern's payload, a field read) is the row of the
// instance's type; on another type than Str it is not built.
TEST_F(LowerGenericTypesTest, TextRowsOnValuesOfAParameter) {
  auto up = [](std::string_view arg) {
    return std::string(kBox) + "sub up($m: Maybe[" + std::string(arg) +
           "]): Str = match $m { Just($x) { $x.upper() } Nothing { \"\" } }\n";
  };
  const std::string dump =
      lower(up("Str") + "sub main() {\n  print(up(Just(\"a\")))\n  print(Box(v: \"b\", n: 1).v.trim())\n}\n");
  EXPECT_NE(dump.find("= Upper %"), std::string::npos) << dump;
  EXPECT_NE(dump.find("= Trim %"), std::string::npos) << dump;
  EXPECT_EQ(lower(up("Int") + "sub main() {\n  print(up(Nothing))\n}\n"), "declined: 12:53: a receiver of type Int");
}

// A payload read out of an instantiation has the argument's Ty: a Str one
// is a fresh reference, released with the arm.
TEST_F(LowerGenericTypesTest, PayloadsTakeTheInstantiationsTypes) {
  EXPECT_EQ(lower(std::string(kBox) +
                  "sub main() {\n"
                  "  $m: Maybe[Str] = Just(\"a\")\n"
                  "  match $m {\n"
                  "    Just($x) { print($x) }\n"
                  "    Nothing { print(0) }\n"
                  "  }\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Maybe[Str] = Variant \"a\", part 1\n"
            "  %1($m):Maybe[Str] = Bind %0!\n"
            "  Retain %1($m)\n"
            "  %2:Maybe[Str] = Bind %1($m)\n"
            "  %3:Bool = Move true\n"
            "  %4:Bool = TagIs %2, part 1\n"
            "  If %4\n"
            "    %5:Str = VariantField %2, part 1, index 0\n"
            "    Retain %5\n"
            "    %6($x):Str = Bind %5\n"
            "    %3:Bool = Move false\n"
            "    Print %6($x)\n"
            "    Release %6($x)\n"
            "  EndIf\n"
            "  If %3\n"
            "    %7:Bool = TagIs %2, part 0\n"
            "    If %7\n"
            "      %3:Bool = Move false\n"
            "      %8:Str = Show 0\n"
            "      Print %8!\n"
            "      Release %8\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %3\n"
            "    MatchFail\n"
            "  EndIf\n"
            "  Release %2\n"
            "  Release %1($m)\n"
            "  Return 0\n"
            "func Maybe__Str.tag(%0 $self: Maybe[Str]) Str\n"
            "  Return \"m\"\n");
}

// An if ending a loop's body is a statement, whatever its branches give:
// the checker types one whose other branch returns as the class without
// its arguments, which asks for nothing here. The branch's value is dropped.
TEST_F(LowerGenericTypesTest, AnUnusedIfOfAnInstantiationTheCheckerLeavesUntold) {
  const std::string dump = lower(
      "class Rec[T] {\n  has $.v: T\n}\n"
      "sub f($stop: Int): Rec[Int] {\n  $r: Rec[Int] = Rec(v: 7)\n  for $i in 0..<3 {\n"
      "    if $i == $stop {\n      return $r\n    } else {\n      $r\n    }\n  }\n  $r\n}\n"
      "sub main() {\n  print(f(1).v)\n}\n");
  EXPECT_NE(dump.find("    If %6\n      Retain %2($r)\n      Release %2($r)\n      Return %2($r)\n    Else\n    EndIf\n"),
            std::string::npos)
      << dump;
}

// What the back end refuses is refused as the build refuses it; what it
// cannot name declines.
TEST_F(LowerGenericTypesTest, Declined) {
  struct Case {
    std::string_view body;
    std::string_view why;
  };
  const std::vector<Case> cases = {
      // A variant whose payloads do not tell T.
      {"class U {\n  has $.x: Int\n}\nenum D[T] {\n  N($t: T)\n  R($n: Int)\n}\n"
       "sub main() {\n  print(R(1))\n}\n",
       "refused: 9:9: codegen cannot tell which instance of generic enum D the variant R builds; bind it to a name "
       "annotated with the enum's type first"},
      // A sub of an instantiation without a result type, called or not.
      {"class S[T] {\n  has $.x: T\n  sub g($self) {\n    print(1)\n  }\n}\n"
       "sub main() {\n  $s = S(x: 1)\n  print($s.x)\n}\n",
       "refused: 3:3: codegen does not support sub g returning this type"},
      // A type parameter no field uses: Box[Int] and Box[Str] are one struct there.
      {"class P[T] {\n  has $.n: Int\n}\nsub main() {\n  $a: P[Int] = P(n: 1)\n  $b: P[Str] = P(n: 2)\n"
       "  print($a.n + $b.n)\n}\n",
       "1:1: two instantiations of P of one name"},
      // A generic sub taking a generic class is specialised there by the
      // checker's types of its arguments, which name the class alone.
      {"class B[T] {\n  has $.v: T\n}\nsub un[T]($b: B[T]): T = $b.v\nsub main() {\n  print(un(B(v: 1)))\n}\n",
       "refused: 6:9: codegen cannot specialize generic sub un: parameter $b names the generic B without bound type "
       "arguments"},
      // A name of the form the back end gives specialisations.
      {"class B__Int {\n  has $.v: Int\n}\nsub main() {\n  print(B__Int(v: 1).v)\n}\n",
       "1:1: the class name B__Int"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.body), stopped(c.why)) << c.body;
}

}  // namespace
}  // namespace vorn::lower
