// The acceptance pass on class fields a built class cannot hold, on enum
// payload positions mixing an enum with another kind, and on values whose
// type nothing tells the back end (a bare None, an empty map): each refused
// program is refused by the lowering under the listed rule (rule, message,
// position), or declined where it cannot tell which refusal comes first in
// the compile order; the nearest program is accepted and built.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using codegen::Rule;

using verdicts::decide;
using verdicts::New;
using verdicts::Outcome;

struct Case {
  const char* name;
  std::string refused;  // a program the back end refuses
  Rule rule;
  const char* message;   // "L:C: text"
  New byNew;
  std::string accepted;  // the nearest one both build
};

const std::string kMeter = "class Meter {\n  has $.n: Int\n  has $.x: Option[Int]\n}\n";
const std::string kPlainMeter = "class Meter {\n  has $.n: Int\n  has $.x: Int\n}\n";
const std::string kShape =
    "enum Color {\n  Red\n  Green\n}\nenum Shape {\n  Circle($r: Int)\n  Tinted($c: Color)\n}\n";
const std::string kPlainShape =
    "enum Color {\n  Red\n  Green\n}\nenum Shape {\n  Circle($r: Int)\n  Tinted($r: Int, $c: Color)\n}\n";

const std::string kNode = "enum Node[T] {\n  Circle($p0: T, $p1: Bool)\n  South\n  Two($p0: Float, $p1: Str)\n}\n";

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a class never built is refused with the sections",
       kMeter + "sub main() {\n  print(1)\n}\n", Rule::classField,
       "3:3: codegen supports class field $.x as Int, Bool, Str, Float, or List[scalar] only", New::RefusesAlike,
       kPlainMeter + "sub main() {\n  print(1)\n}\n"},
      {"a class built, at its first field it cannot hold",
       kMeter + "sub main() {\n  $m = Meter(n: 1, x: Some(2))\n  print($m.n)\n}\n", Rule::classField,
       "3:3: codegen supports class field $.x as Int, Bool, Str, Float, or List[scalar] only", New::RefusesAlike,
       kPlainMeter + "sub main() {\n  $m = Meter(n: 1, x: 2)\n  print($m.n)\n}\n"},
      // A sub is compiled before main: the read is met before the build.
      {"a field read in a sub compiled first",
       kMeter + "sub show($m: Meter): Int = $m.x.unwrap_or(0)\n"
                "sub main() {\n  print(show(Meter(n: 1, x: Some(2))))\n}\n",
       Rule::classField,
       "3:3: codegen supports class field Meter.x as Int, Bool, Str, Float, or List[scalar] only",
       New::RefusesAlike,
       kPlainMeter + "sub show($m: Meter): Int = $m.x\nsub main() {\n  print(show(Meter(n: 1, x: 2)))\n}\n"},
      {"a field read in an interpolation",
       kMeter + "sub show($m: Meter): Str = \"m={$m.x}\"\nsub main() {\n  print(1)\n}\n", Rule::classField,
       "3:3: codegen supports class field Meter.x as Int, Bool, Str, Float, or List[scalar] only",
       New::RefusesAlike,
       kPlainMeter + "sub show($m: Meter): Str = \"m={$m.x}\"\nsub main() {\n  print(show(Meter(n: 1, x: 2)))\n}\n"},
      // A method binds the private fields it names as it starts.
      {"a private field a method names",
       "class Acc {\n  has $.n: Int\n  has $!t: Option[Int]\n  sub total($self): Int = $!t.unwrap_or($self.n)\n}\n"
       "sub main() {\n  print(1)\n}\n",
       Rule::classField,
       "4:3: codegen supports class field Acc.t as Int, Bool, Str, Float, or List[scalar] only", New::RefusesAlike,
       "class Acc {\n  has $.n: Int\n  has $!t: Int\n  sub total($self): Int = $!t + $self.n\n}\n"
       "sub main() {\n  print(Acc(n: 1, t: 2).total())\n}\n"},
      // A method naming no such field refuses nothing; the class does.
      {"a method naming another field",
       "class Acc {\n  has $.n: Int\n  has $!t: Option[Int]\n  sub total($self): Int = $self.n\n}\n"
       "sub main() {\n  print(1)\n}\n",
       Rule::classField,
       "3:3: codegen supports class field $!t as Int, Bool, Str, Float, or List[scalar] only", New::RefusesAlike,
       "class Acc {\n  has $.n: Int\n  has $!t: Int\n  sub total($self): Int = $self.n\n}\n"
       "sub main() {\n  print(1)\n}\n"},
      {"an enum's payload position mixing an enum and an Int",
       kShape + "sub main() {\n  print(1)\n}\n", Rule::enumPayload,
       "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types",
       New::RefusesAlike, kPlainShape + "sub main() {\n  print(1)\n}\n"},
      {"an enum built and matched",
       kShape + "sub main() {\n  $s = Tinted(Red)\n  print(match $s { Circle($r) { $r } Tinted($c) { 0 } })\n}\n",
       Rule::enumPayload,
       "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types",
       New::RefusesAlike,
       kPlainShape + "sub main() {\n  $s = Tinted(1, Red)\n  print(match $s { Circle($r) { $r } Tinted($r, $c) { $r } })\n}\n"},
      // The back end lays the enum out where a body first builds a
      // variant with payloads, tests a pattern or writes a value's text:
      // here in the sub, before main's range.
      {"an enum laid out by a pattern before a refusal in a body",
       kShape + "sub area($s: Shape): Int = match $s { Circle($r) { $r } Tinted($c) { 0 } }\n"
                "sub main() {\n  print(area(Circle(1)))\n  $x = 1..3\n}\n",
       Rule::enumPayload,
       "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types",
       New::RefusesAlike,
       kPlainShape + "sub area($s: Shape): Int = match $s { Circle($r) { $r } Tinted($r, $c) { $r } }\n"
                     "sub main() {\n  print(area(Circle(1)))\n}\n"},
      {"a refusal in a sub before the enum's first variant built",
       kShape + "sub f() {\n  $x = 1..3\n}\nsub main() {\n  f()\n  print(\"{Circle(1)}\")\n}\n", Rule::rangeValue,
       "10:8: codegen does not support a range in this position", New::RefusesAlike,
       kPlainShape + "sub main() {\n  print(\"{Circle(1)}\")\n}\n"},
      {"an enum laid out by its text in a piece, before a range",
       kShape + "sub f($s: Shape) {\n  print(\"<{$s}>\")\n  $x = 1..3\n}\nsub main() {\n  f(Tinted(Red))\n}\n",
       Rule::enumPayload,
       "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types",
       New::RefusesAlike,
       kPlainShape + "sub f($s: Shape) {\n  print(\"<{$s}>\")\n}\nsub main() {\n  f(Tinted(1, Red))\n}\n"},
      // The text of a class is written field by field: one it cannot hold
      // is refused where the text is asked for, before the sections.
      {"a class's text printed",
       kMeter + "sub f($m: Meter) {\n  print($m)\n  $x = 1..3\n}\nsub main() {\n  f(Meter(n: 1, x: None))\n}\n",
       Rule::unprintable, "6:3: codegen cannot write the text of Meter field $.x", New::RefusesAlike,
       kPlainMeter + "sub f($m: Meter) {\n  print($m)\n}\nsub main() {\n  f(Meter(n: 1, x: 2))\n}\n"},
      {"a class's text in a piece of a generic sub's instantiation",
       kMeter + "sub f[T]($m: T): Str = \"<{$m}>\"\nsub main() {\n  print(f(Meter(n: 1, x: None)))\n}\n",
       Rule::unprintable, "5:24: codegen cannot write the text of Meter field $.x", New::RefusesAlike,
       kPlainMeter + "sub f[T]($m: T): Str = \"<{$m}>\"\nsub main() {\n  print(f(Meter(n: 1, x: 2)))\n}\n"},
      {"a class's text in a piece",
       kMeter + "sub f($m: Meter): Str = \"<$m>\"\nsub main() {\n  print(f(Meter(n: 1, x: None)))\n}\n",
       Rule::unprintable, "5:25: codegen cannot write the text of Meter field $.x", New::RefusesAlike,
       kPlainMeter + "sub f($m: Meter): Str = \"<$m>\"\nsub main() {\n  print(f(Meter(n: 1, x: 2)))\n}\n"},
      // A field no Ty stands for (a Func) is held as nothing: the class's
      // other fields are read all the same, the sections refusing it.
      {"a class of a function field taken by a sub",
       "class H {\n  has $.f: Func[Int, Int]\n  has $.n: Int\n  sub get($self): Int = $self.n\n}\n"
       "sub use($h: H): Int = $h.get() + $h.n\nsub main() {\n  print(1)\n}\n",
       Rule::classField, "2:3: codegen supports class field $.f as Int, Bool, Str, Float, or List[scalar] only",
       New::RefusesAlike,
       "class H {\n  has $.f: Int\n  has $.n: Int\n  sub get($self): Int = $self.n\n}\n"
       "sub use($h: H): Int = $h.get() + $h.n\nsub main() {\n  print(use(H(f: 1, n: 2)))\n}\n"},
      // Where the checker's type is a type parameter the pass cannot tell
      // the class; the instantiation that prints one refuses it alike.
      {"a class's text printed by a generic sub's instantiation",
       kMeter + "sub f[T]($m: T) {\n  print($m)\n}\nsub main() {\n  f(Meter(n: 1, x: None))\n}\n",
       Rule::unprintable, "6:3: codegen cannot write the text of Meter field $.x", New::RefusesAlike,
       kPlainMeter + "sub f[T]($m: T) {\n  print($m)\n}\nsub main() {\n  f(Meter(n: 1, x: 2))\n}\n"},
      // A function value the instantiation is given has no text either.
      {"a function's text in a piece of a generic sub's instantiation",
       "sub show[T]($x: T): Str { \"v={$x}\" }\nsub main() {\n  print(show(sub($x: Int): Int { $x }))\n}\n",
       Rule::unprintable, "1:27: codegen cannot interpolate a Func value", New::RefusesAlike,
       "sub show[T]($x: T): Str { \"v={$x}\" }\nsub main() {\n  print(show(2))\n}\n"},
      {"a function printed by a generic sub's instantiation",
       "sub show[T]($x: T) { print($x) }\nsub main() {\n  show(sub($x: Int): Int { $x })\n}\n",
       Rule::unprintable, "1:22: codegen cannot print a Func value", New::RefusesAlike,
       "sub show[T]($x: T) { print($x) }\nsub main() {\n  show(2)\n}\n"},
      // Two($p0: Float, $p1: Str) fixes no T, and nothing makes a Node of
      // any T: which instance it builds is not known.
      {"a variant of a generic enum nothing specialises",
       kNode + "sub main() {\n  $x = Two(1.5, \"a\")\n  print(1)\n}\n", Rule::untypedConstructor,
       "7:8: codegen cannot tell which instance of generic enum Node the variant Two builds; bind it to a name "
       "annotated with the enum's type first",
       New::RefusesAlike, kNode + "sub main() {\n  $x: Node[Int] = Two(1.5, \"a\")\n  print(1)\n}\n"},
      {"a variant printed, in a sub compiled before main",
       kNode + "sub f(): Int {\n  print(Two(1.5, \"a\"))\n  1\n}\nsub main() {\n  $r = 1..2\n  print(f())\n}\n",
       Rule::untypedConstructor,
       "7:9: codegen cannot tell which instance of generic enum Node the variant Two builds; bind it to a name "
       "annotated with the enum's type first",
       New::RefusesAlike, kNode + "sub f(): Int {\n  print(Circle(1, true))\n  1\n}\nsub main() {\n  print(f())\n}\n"},
      {"a variant without payloads named as a value",
       kNode + "sub main() {\n  $x = South\n  print(1)\n}\n", Rule::untypedConstructor,
       "7:8: codegen cannot tell which instance of generic enum Node the variant South builds; bind it to a name "
       "annotated with the enum's type first",
       New::RefusesAlike, kNode + "sub main() {\n  $x: Node[Str] = South\n  print(1)\n}\n"},
      // A bare None bound to a new name, with no annotation, in a sub
      // giving no carrier: nothing tells its payload. The name bound
      // before to an Option, or the sub's own Option result, tells it.
      {"a bare None bound in main, before its ?",
       "sub main() {\n  print(1)\n  $o = None\n  $o?\n  print(2)\n}\n", Rule::untypedConstructor,
       "3:8: cannot infer the Option/Result type for None in codegen", New::RefusesAlike,
       "sub main() {\n  print(1)\n  mut $o = Some(1)\n  $o = None\n  print($o)\n}\n"},
      {"a bare None bound in a loop of a sub giving an Int",
       "sub f(): Int {\n  for $i in 1..2 {\n    $o = None\n  }\n  1\n}\nsub main() {\n  print(f())\n}\n",
       Rule::untypedConstructor, "3:10: cannot infer the Option/Result type for None in codegen",
       New::RefusesAlike,
       "sub f(): Option[Int] {\n  for $i in 1..2 {\n    $o = None\n  }\n  None\n}\nsub main() {\n  print(f())\n}\n"},
      // A constructor whose carrier holds a list, a map, a carrier or a
      // function has no struct the build holds, whatever its context
      // names; it is refused before its payload is computed.
      {"a None bound to a name annotated as an Option of a list",
       "sub main() {\n  $o: Option[List[Int]] = None\n  print($o.is_some())\n}\n", Rule::carrierPayload,
       "2:27: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[List]", New::RefusesAlike,
       "sub main() {\n  $o: Option[Int] = None\n  print($o.is_some())\n}\n"},
      {"an Err of a map, its payload refused after it",
       "sub main() {\n  print(1)\n  $r: Result[Int, Map[Str, List[List[List[Int]]]]] = Err({\"a\": [[[1]]]})\n"
       "  print($r.is_ok())\n}\n",
       Rule::carrierPayload, "3:54: codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, Int|Bool|Str|Float|Regex|class|enum] only, got Result[Int, Map]", New::RefusesAlike,
       "sub main() {\n  print(1)\n  $r: Result[Int, Str] = Err(\"a\")\n  print($r.is_ok())\n}\n"},
      {"a Some of an Option given to print",
       "sub main() {\n  print(Some(Some(1)).is_some())\n}\n", Rule::carrierPayload,
       "2:9: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[Option]", New::RefusesAlike,
       "sub main() {\n  print(Some(1).is_some())\n}\n"},
      // A constructor leaving a side open, given to print or made an
      // element of a list, where nothing around it names the carrier.
      {"a bare None printed", "sub main() {\n  print(1)\n  print(None)\n}\n", Rule::untypedConstructor,
       "3:9: cannot infer the Option/Result type for None in codegen", New::RefusesAlike,
       "sub main() {\n  print(1)\n  print(Some(1))\n}\n"},
      {"an Ok of an open error in a list bound", "sub main() {\n  @l = [Ok(1)]\n  print(@l.count())\n}\n",
       Rule::untypedConstructor, "2:9: cannot infer the Option/Result type for Ok in codegen", New::RefusesAlike,
       "sub main() {\n  @l = [1]\n  print(@l.count())\n}\n"},
      {"a None first in a list bound to a list of Options", "sub main() {\n  @l: List[Option[Int]] = [None]\n"
       "  print(@l.count())\n}\n",
       Rule::untypedConstructor, "2:28: cannot infer the Option/Result type for None in codegen", New::RefusesAlike,
       "sub main() {\n  @l: List[Int] = [1]\n  print(@l.count())\n}\n"},
      {"a None given to a generic class's field", "class Box[X] {\n  has $.v: X\n}\nsub f() {\n"
       "  $b: Box[Option[Int]] = Box(v: None)\n  print($b.v.is_some())\n}\nsub main() {\n  f()\n}\n",
       Rule::untypedConstructor, "5:33: cannot infer the Option/Result type for None in codegen", New::RefusesAlike,
       "class Box[X] {\n  has $.v: X\n}\nsub f() {\n  $b: Box[Int] = Box(v: 1)\n  print($b.v)\n}\n"
       "sub main() {\n  f()\n}\n"},
      // An empty map bound without a type is held as one of Ints: a set
      // giving it another kind of value is refused once its arguments are
      // computed; an annotation, or Ints, build.
      {"a set of a Str on an empty map bound without a type",
       "sub main() {\n  mut %m = {}\n  %m = set(%m, \"a\", \"x\")\n  print(%m)\n}\n", Rule::genericBuiltin,
       "3:8: set value type Str does not match Map[Str, Int] for codegen", New::RefusesAlike,
       "sub main() {\n  mut %m: Map[Str, Str] = {}\n  %m = set(%m, \"a\", \"x\")\n  print(%m)\n}\n"},
      {"a set of a function on such a map in a loop, its key a piece",
       "sub main() {\n  mut %m = {}\n  for $i in 1..3 {\n    $f = sub ($x: Int): Int { $x + $i }\n"
       "    %m = set(%m, \"{$i}\", $f)\n  }\n  print(1)\n}\n",
       Rule::genericBuiltin, "5:10: set value type Func does not match Map[Str, Int] for codegen",
       New::RefusesAlike,
       "sub main() {\n  mut %m = {}\n  for $i in 1..3 {\n    $f = sub ($x: Int): Int { $x + $i }\n"
       "    %m = set(%m, \"{$i}\", $f(1))\n  }\n  print(%m)\n}\n"},
  };
  return all;
}

TEST(AcceptRules3, EachProgramIsRefusedAlikeOrDeclinedAndTheNearestOneBuilt) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Outcome r = decide(c.refused);
    verdicts::expectAs(r, c.byNew, c.message);
    ASSERT_TRUE(r.refused) << "built";
    EXPECT_EQ(codegen::RowOf(r.refused->rule).id, codegen::RowOf(c.rule).id);
    Outcome a = decide(c.accepted);
    EXPECT_FALSE(a.refused) << a.refused->message;
    EXPECT_FALSE(a.newRefused) << a.newRefused->message;
    EXPECT_TRUE(a.verdict.sections.empty());
  }
}

// Of a class and an enum the sections refuse, the class comes first (its
// struct is written before any enum's), and the lowering refuses it under
// that rule; with two enums, a body may lay out either first, and the
// lowering declines.
TEST(AcceptRules3, SectionsKeepTheOrderOfTheFile) {
  Outcome both = decide(kMeter + kShape + "sub main() {\n  print(1)\n}\n");
  ASSERT_TRUE(both.refused);
  EXPECT_EQ(both.refused->message,
            "3:3: codegen supports class field $.x as Int, Bool, Str, Float, or List[scalar] only");
  ASSERT_EQ(both.verdict.sections.size(), 2u);
  EXPECT_EQ(both.verdict.sections[0].second.message, both.refused->message);
  EXPECT_TRUE(both.refusedAlike());
  // The class comes first where the file declares it last too; an enum a
  // body lays out is refused there, before any section.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kShape + kMeter + "sub main() {\n  print(1)\n}\n",
       "11:3: codegen supports class field $.x as Int, Bool, Str, Float, or List[scalar] only"},
      {kMeter + kShape + "sub main() {\n  $s = Tinted(Red)\n  print(1)\n}\n",
       "9:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types"},
  };
  for (const auto& [source, message] : cases) {
    SCOPED_TRACE(source);
    verdicts::expectAs(decide(source), New::RefusesAlike, message);
  }
}

// The pass decides a variant's instance unknown only where the program
// certainly makes none: an instance that some construction or annotation
// makes lets the back end build the variant as that one, and the
// pass leaves it alone.
TEST(AcceptRules3, AVariantOfAnEnumTheProgramSpecialisesIsNotDecided) {
  const std::vector<std::string> built = {
      // Circle(1, true) makes Node[Int], which Two is built as.
      kNode + "sub main() {\n  $c = Circle(1, true)\n  $x = Two(1.5, \"a\")\n  print(1)\n}\n",
      // The annotation of a sub's parameter names an instance.
      kNode + "sub f($n: Node[Int]): Int = 1\nsub main() {\n  $x = Two(1.5, \"a\")\n  print(1)\n}\n",
  };
  for (const std::string& source : built) {
    SCOPED_TRACE(source);
    Outcome o = decide(source);
    for (const auto& [node, r] : o.verdict.atNode) EXPECT_NE(r.rule, Rule::untypedConstructor) << r.message;
    EXPECT_FALSE(o.newRefused) << o.newRefused->message;
  }
}

}  // namespace
}  // namespace vorn::lower
