// What lies below a refused node, and the closures over class values, as
// the lowering meets them in refused programs. Below a refused node
// nothing is compiled, but the passes before any body look at
// the interpolations there for calls to specialise: a piece calling a
// class's method, or giving a lambda to a list's row, is nothing to them,
// and a generic sub called there on arguments they type is specialised,
// as is a sub given a lambda written with every type for an open function;
// a variant there makes an instance of its generic enum only where its
// payloads bind every parameter.
// A class whose fields the file's sections refuse is captured by a closure
// as any other class, and a class value in a name a closure captures and
// the sub binds again is refused at that binding. A sub the compile order
// puts after a refused one, or in a program the scan of the pieces'
// generic calls refuses, is never compiled. Each program is refused with
// the listed message or declined (not built yet), never refused
// otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::decide;
using verdicts::New;
using verdicts::Outcome;

struct Case {
  const char* name;
  std::string source;
  const char* message;  // the listed refusal's, "L:C: text"
  New byNew;
};

// A method refused for its Str parameter where it is called, once the
// receiver and the arguments before that parameter are computed.
const std::string kMeter =
    "class Meter {\n  has $.val: Int\n  sub get($self, $p: Int): Int = $p\n"
    "  sub scaled($self, $a: Int, $b: Str): Str = \"{$a}/{$b}\"\n}\n";
const char* kScaled = "4:3: codegen requires method Meter.scaled parameter $b to be Int or Float";

// A class with a field the file's sections refuse.
const std::string kOptField = "class Tag {\n  has $.label: Option[Int]\n  has $.name: Str\n}\n";
const char* kOptFieldMsg = "2:3: codegen supports class field $.label as Int, Bool, Str, Float, or List[scalar] only";

// A sub binding one name to an Int and a Str in sibling blocks, one C
// local: the back end refuses the second where it compiles it.
const std::string kRebinds =
    "sub g() {\n  if true {\n    mut $c = 3\n    print($c)\n  } else {\n    $c = \"s\"\n    print($c)\n  }\n}\n";

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // The refused call stands for a value of a generic class the checker
      // records without its instance, as the sub's result.
      {"a sub ending in a refused call of a generic class's method",
       "class Rec[T] {\n  has $!h: T\n  has $.items: Bool\n"
       "  sub total($self, $nv: T): Rec[T] = Rec(h: $nv, items: $self.items)\n}\n"
       "sub mix($t1: Rec[Bool]): Rec[Bool] {\n  $t1.total($t1.items)\n}\n"
       "sub main() {\n  print(mix(Rec(h: true, items: false)).items)\n}\n",
       "4:3: codegen requires method Rec__Bool_Bool.total parameter $nv to be Int or Float", New::RefusesAlike},
      {"a piece calling a class's method below a refused node",
       kMeter + "sub main() {\n  $b = Meter(val: 9)\n  print($b.scaled(1, \"{$b.get(7)}@\"))\n}\n", kScaled,
       New::RefusesAlike},
      {"a piece calling an enum's method below a refused node",
       kMeter + "enum E {\n  A\n  sub n($self): Int = 1\n}\n"
                "sub main() {\n  $b = Meter(val: 9)\n  $e = A\n  print($b.scaled(1, \"{$e.n()}\"))\n}\n",
       kScaled, New::RefusesAlike},
      {"a piece giving a lambda to a list's row below a refused node",
       kMeter + "sub main() {\n  $b = Meter(val: 9)\n"
                "  print($b.scaled(1, \"{[5].filter(sub($n: Int): Bool { $n > 1 })}\"))\n}\n",
       kScaled, New::RefusesAlike},
      // What follows a refusal in a plain sub is not lowered, pieces
      // calling methods included: it is never compiled.
      {"a piece calling a method after a refusal in a plain sub",
       kMeter + "sub f($b: Meter) {\n  print($b.scaled(1, \"s\"))\n  print(\"{$b.get(1)}{[1].map({ $_ + 1 })}\")\n}\n"
                "sub main() {\n  f(Meter(val: 1))\n}\n",
       kScaled, New::RefusesAlike},
      // Those passes look for constructions outside pieces only, and find
      // Regex's functions there by their names.
      // The refused variant's stand-in, whose method declines, is never
      // read in the compile order.
      {"a piece constructing a generic class after a refusal in a plain sub",
       "enum Vt_[T] {\n  Some_($p: T)\n  Leaf($p: Str)\n  sub show($self): Str = \"x\"\n}\n"
       "class Bag[T] {\n  has $.v: T\n}\nsub render($b: Bag[Float]): Int = 1\nclass P {\n  has $.x: Int\n}\n"
       "sub f(): Int {\n  $t = Leaf(\"42\")\n  print($t.show())\n"
       "  print(\"{render(Bag(v: 2.5))} {P(x: 3)} {Regex.escape('.')}\")\n  1\n}\n"
       "sub main() {\n  print(f())\n}\n",
       "14:8: codegen cannot tell which instance of generic enum Vt_ the variant Leaf builds; bind it to a name "
       "annotated with the enum's type first",
       New::RefusesAlike},
      // A variant whose payloads name none of its generic enum's
      // parameters makes no instance there; one naming a parameter makes
      // the one instance the other variant is then built as.
      {"a piece matching a variant fixing no parameter after a refusal in a plain sub",
       "enum E[T] {\n  Val($p0: T)\n  Left($p0: Str)\n}\n"
       "sub f($x: Int): Int {\n  $prev = Left('a')\n"
       "  print(\"{(match Left('b') { Val($a) { 1 } Left($c) { 39 } })}\")\n  $x\n}\n"
       "sub main() {\n  print(f(2))\n}\n",
       "6:11: codegen cannot tell which instance of generic enum E the variant Left builds; bind it to a name "
       "annotated with the enum's type first",
       New::RefusesAlike},
      {"a piece building a variant fixing a parameter",
       "enum E[T] {\n  Val($p0: T)\n  Left($p0: Str)\n}\n"
       "sub f($x: Int): Int {\n  $prev = Left('a')\n  print(\"{Val(2.5)}\")\n  $x\n}\n"
       "sub main() {\n  print(f(2))\n}\n",
       "", New::Builds},
      // A method-form call named as a generic sub may be specialised as
      // that sub where the back end cannot type the receiver; a name
      // bound to a class value it types, and finds the class's method.
      {"a piece calling a method a generic sub is named as, below a refused node",
       kMeter + "sub get[T]($x: T, $p: Int): Int = $p\n"
                "sub main() {\n  $b = Meter(val: 9)\n  print($b.scaled(1, \"{$b.get(7)}\"))\n}\n",
       kScaled, New::RefusesAlike},
      {"a piece calling such a method on a construction, below a refused node",
       kMeter + "sub get[T]($x: T, $p: Int): Int = $p\n"
                "sub main() {\n  $b = Meter(val: 9)\n  print($b.scaled(1, \"{Meter(val: 1).get(7)}\"))\n}\n",
       kScaled, New::Declines},
      // A generic sub called in such a piece, on arguments the back end
      // types itself there, is specialised before any body; the
      // instantiation is compiled before main.
      {"a piece calling a generic sub below a refused node",
       "sub g[T]($x: T): Int = 1\nsub main() {\n  $n = 2\n  $r = 1..parse_int(\"{g($n)}{g([1.5])}\").unwrap_or(3)\n"
       "  print(1)\n}\n",
       "4:8: codegen does not support a range in this position", New::RefusesAlike},
      {"a refusal in the instantiation a piece below a refused node makes",
       "sub g[T]($x: T): Int {\n  $r = 1..2\n  1\n}\n"
       "sub main() {\n  $r = 1..parse_int(\"{g(1)}\").unwrap_or(3)\n  print(1)\n}\n",
       "2:8: codegen does not support a range in this position", New::RefusesAlike},
      // A generic call as an argument, typed by its instantiation.
      {"a piece calling a generic sub on a generic call below a refused node",
       "sub g[T]($x: T): Int = 1\nsub main() {\n  $r = 1..parse_int(\"{g(g(1))}\").unwrap_or(3)\n  print(1)\n}\n",
       "3:8: codegen does not support a range in this position", New::RefusesAlike},
      // An argument the back end does not type in a piece: its scan
      // refuses the literal before any body.
      {"a piece calling a generic sub on a row's call below a refused node",
       "sub g[T]($x: T): Int = 1\nsub main() {\n  $r = 1..parse_int(\"{g([1].take(1))}\").unwrap_or(3)\n  print(1)\n}\n",
       "3:21: codegen cannot specialize generic sub g without interpolation argument types", New::RefusesAlike},
      // A sub taking an open function is specialised by a lambda written
      // with every type, or by one the checker types by the generic sub's
      // call of it, the value the sub ends with.
      {"a generic sub given a typed lambda below a refused node",
       "sub apply[T]($f: Func, $x: T): T = $f($x)\nsub main() {\n  $out = true\n"
       "  @t = (if apply(sub($z: Bool): Bool { true }, $out) { [38] } else { [1] }).drop(0)\n  print(@t)\n}\n",
       "4:9: codegen cannot build a list from an if expression", New::RefusesAlike},
      {"a refusal in the instantiation of a generic sub given a typed lambda below a refused node",
       "sub apply[T]($f: Func, $x: T): T {\n  $r = 1..2\n  $f($x)\n}\nsub main() {\n"
       "  @t = (if apply(sub($z: Bool): Bool { true }, false) { [38] } else { [1] }).drop(0)\n  print(@t)\n}\n",
       "2:8: codegen does not support a range in this position", New::RefusesAlike},
      {"a refusal in the instantiation of a sub taking a function below a refused node",
       "sub call_f($f: Func, $x: Int) {\n  $r = 1..2\n  print($f($x))\n}\nsub main() {\n"
       "  @t = (if true { call_f(sub($z: Int): Int { 1 }, 1); [38] } else { [1] }).drop(0)\n  print(@t)\n}\n",
       "2:8: codegen does not support a range in this position", New::RefusesAlike},
      {"a generic sub given an untyped lambda below a refused node",
       "sub apply[T]($f: Func, $x: T): T = $f($x)\nsub main() {\n"
       "  @t = (if apply({ $_ }, true) { [38] } else { [1] }).drop(0)\n  print(@t)\n}\n",
       "3:9: codegen cannot build a list from an if expression", New::RefusesAlike},
      // One the sub does not end with is refused as the instantiation is
      // made, before any body.
      {"a generic sub given an untyped lambda it does not end with below a refused node",
       "sub apply[T]($f: Func, $x: T): T {\n  $y = $f($x)\n  $y\n}\nsub main() {\n"
       "  @t = (if apply({ $_ }, true) { [38] } else { [1] }).drop(0)\n  print(@t)\n}\n",
       "6:12: codegen does not know the parameter types of the function given to generic sub apply, which the "
       "checker left open; annotate the lambda's parameter types",
       New::Declines},
      {"a closure capturing a class the sections refuse",
       kOptField + "sub make($t: Tag): Str {\n  $f = sub($u: Int): Str { $t.name }\n  $f(1)\n}\n"
                   "sub main() {\n  print(1)\n}\n",
       kOptFieldMsg, New::RefusesAlike},
      // The refused read in the lambda's function comes after main's
      // refusal: lambdas' functions are compiled last.
      {"a closure capturing a class the sections refuse, reading its refused field",
       kOptField + "sub make($t: Tag) {\n  $f = sub($u: Int) { print($t.label) }\n  $f(1)\n}\n"
                   "sub main() {\n  $r = 1..3\n  print(1)\n}\n",
       "10:8: codegen does not support a range in this position", New::RefusesAlike},
      {"a class value bound again in a name a closure captures",
       "class P {\n  has $.v: Int\n}\nsub make(): Int {\n  $k = P(v: 1)\n  $g = sub($u: Int): Int { $k.v + $u }\n"
       "  if true {\n    $k = P(v: 2)\n    print($k.v)\n  }\n  $g(1)\n}\nsub main() {\n  print(make())\n}\n",
       "5:3: codegen does not support a closure capturing $k, a Class value: pass it to the lambda as a parameter",
       New::RefusesAlike},
      {"a generic class's value bound again in a name a closure captures",
       "class Box[T] {\n  has $.v: T\n}\nsub make(): Int {\n  $k = Box(v: 1)\n"
       "  $g = sub($u: Int): Int {\n    print($k)\n    $u\n  }\n"
       "  if true {\n    $k = Box(v: 2)\n    print($k)\n  }\n  $g(1)\n}\nsub main() {\n  print(make())\n}\n",
       "5:3: codegen does not support a closure capturing $k, a Class value: pass it to the lambda as a parameter",
       New::RefusesAlike},
      // A generic enum's value, its instance told or left open by the
      // variant, alike.
      {"a generic enum's value bound again in a name a closure captures",
       "enum Shape[T] {\n  Circle($r: Str)\n  Down($d: T)\n}\nsub make() {\n  $out = Down(2.5)\n  $y = Circle(\"x\")\n"
       "  $f = sub($p: Str): Int = (match $y { Circle($t) { 5 } Down($c) { 25 } })\n  print($f(\"a\"))\n"
       "  if true {\n    $y = $out\n    print($y)\n  }\n}\nsub main() {\n  make()\n}\n",
       "7:3: codegen does not support a closure capturing $y, an enum value: pass it to the lambda as a parameter",
       New::RefusesAlike},
      {"a generic enum's told instance bound again in a name a closure captures",
       "enum Shape[T] {\n  Circle($r: Str)\n  Down($d: T)\n}\nsub make() {\n  $y = Down(2.5)\n"
       "  $f = sub($p: Str): Int = (match $y { Circle($t) { 5 } Down($c) { 25 } })\n  print($f(\"a\"))\n"
       "  if true {\n    $y = Down(1.5)\n    print($y)\n  }\n}\nsub main() {\n  make()\n}\n",
       "6:3: codegen does not support a closure capturing $y, an enum value: pass it to the lambda as a parameter",
       New::RefusesAlike},
      // Bound once, after an Int of that name: refused there, where the
      // class value is first stored in the cell.
      {"a class value binding a name a closure over an Int captures",
       "class P {\n  has $.v: Int\n}\nsub make(): Int {\n  $k = 3\n  $g = sub($u: Int): Int { $k + $u }\n"
       "  if true {\n    $k = P(v: 2)\n    print($k.v)\n  }\n  $g(1)\n}\nsub main() {\n  print(make())\n}\n",
       "8:5: codegen does not support a closure capturing $k, a Class value: pass it to the lambda as a parameter",
       New::RefusesAlike},
      // A sub the compile order puts after a refused one is never
      // compiled: what is not built yet there does not matter.
      // Its order is each module's subs, then its classes' methods, not
      // the order of the declarations.
      {"a decline in a sub compiled after a refused one",
       kMeter + "sub f(): Str {\n  $b = Meter(val: 9)\n  $b.scaled(1, \"x\")\n}\n" + kRebinds +
           "sub main() {\n  print(f())\n  g()\n}\n",
       kScaled, New::RefusesAlike},
      {"a decline in a sub compiled before a refused one",
       kRebinds + kMeter + "sub f(): Str {\n  $b = Meter(val: 9)\n  $b.scaled(1, \"x\")\n}\n" +
           "sub main() {\n  print(f())\n  g()\n}\n",
       "6:5: codegen cannot rebind $c from Int to Str: give the Str value a name of its own", New::RefusesAlike},
      {"a decline in a sub declared after a refused method",
       kMeter + "class User {\n  has $.n: Int\n  sub use($self): Str = Meter(val: 1).scaled(1, \"x\")\n}\n" +
           kRebinds + "sub main() {\n  print(User(n: 1).use())\n  g()\n}\n",
       "15:5: codegen cannot rebind $c from Int to Str: give the Str value a name of its own", New::RefusesAlike},
      // The scan of the pieces' generic calls refuses before any body: what
      // is not built yet in a body, main's too, does not matter.
      {"a decline in a sub of a program the pieces' scan refuses",
       "sub id[T]($x: T): T = $x\n" + kRebinds + "sub main() {\n  @n = [2]\n  print(\"{id(-@n.count())}\")\n  g()\n}\n",
       "13:9: codegen cannot specialize generic sub id without interpolation argument types", New::RefusesAlike},
      {"a decline in main of a program the pieces' scan refuses",
       "sub id[T]($x: T): T = $x\nsub main() {\n  @n = [2]\n  print(\"{id(-@n.count())}\")\n"
       "  if true {\n    mut $c = 3\n    print($c)\n  } else {\n    $c = \"s\"\n    print($c)\n  }\n}\n",
       "4:9: codegen cannot specialize generic sub id without interpolation argument types", New::RefusesAlike},
      // Main is compiled as a plain sub: a decline in the statement holding
      // its refusal, or after it, does not matter, as long as what follows
      // makes only the instantiations the compile order puts first.
      {"a list of class values bound in main",
       "class Book {\n  has $.title: Str\n}\nsub make($t: Str): Book = Book(title: $t)\nsub main() {\n"
       "  $b = make(\"a\")\n  @shelf = [$b, make(\"b\")]\n  print(@shelf.count())\n}\n",
       "7:13: codegen does not support List[Class] elements", New::RefusesAlike},
      {"a decline after a refusal in main",
       "sub main() {\n  @l = [Some(1)]\n  print(@l.count())\n"
       "  if true {\n    mut $c = 3\n    print($c)\n  } else {\n    $c = \"s\"\n    print($c)\n  }\n}\n",
       "2:9: codegen does not support List[Option/Result] elements", New::RefusesAlike},
      {"a list of class values bound in main beside a generic sub",
       "class Book {\n  has $.title: Str\n}\nsub id[T]($x: T): T = $x\nsub main() {\n"
       "  @shelf = [Book(title: \"a\")]\n  print(@shelf.count())\n  print(id(1))\n}\n",
       "6:13: codegen does not support List[Class] elements", New::RefusesAlike},
      {"a list of class values bound in main before a generic call refused",
       "class Book {\n  has $.title: Str\n}\nsub id[T]($x: T): T {\n  $r = 1..2\n  $x\n}\nsub main() {\n"
       "  @shelf = [Book(title: \"a\")]\n  print(@shelf.count())\n  print(id(1))\n}\n",
       "5:8: codegen does not support a range in this position", New::RefusesAlike},
      // The methods of a generic class's copy come before main in the
      // compile order, made from a construction scanned wherever it is.
      {"a list of class values bound in main before a generic class's copy refused",
       "class Box[T] {\n  has $.v: T\n  sub bad($self): Int {\n    $r = 1..2\n    1\n  }\n}\n"
       "class Book {\n  has $.t: Str\n}\nsub main() {\n  @s = [Book(t: \"a\")]\n  print(@s.count())\n"
       "  $b = Box(v: 1)\n  print($b.bad())\n}\n",
       "4:10: codegen does not support a range in this position", New::RefusesAlike},
  };
  return all;
}

TEST(LowerUnderRefusal, EachProgramIsRefusedAlikeOrDeclined) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    verdicts::expectAs(decide(c.source), c.byNew, c.message);
  }
}

// The compile order puts a lambda's function after every sub and
// main: what is not built yet in a lambda's body gives way to a
// refusal met in a sub or main, but not to one in another lambda's
// function, nor where the body calls a generic sub (specialised before
// any body), nor where nothing is refused.
TEST(LowerUnderRefusal, ADeclineInALambdasBodyWaitsForTheRefusalsBeforeIt) {
  const std::string dir = "enum Dir[T] {\n  Word($p0: T)\n  Pair\n}\n";
  const std::string main = "sub main() {\n  $d: Dir[Int] = Word(1)\n  f()\n";
  const char* kRange = "12:8: codegen does not support a range in this position";
  const char* kPair =
      "6:29: codegen cannot tell which instance of generic enum Dir the variant Pair builds; bind it to a name "
      "annotated with the enum's type first";
  const std::vector<Case> rows = {
      {"a refusal in main",
       dir + "sub f() {\n  $g = sub($w: Str) { print(Pair) }\n  print(1)\n}\n" + main + "  $r = 1..3\n}\n", kRange,
       New::RefusesAlike},
      {"nothing refused", dir + "sub f() {\n  $g = sub($w: Str) { print(Pair) }\n  print(1)\n}\n" + main + "}\n",
       kPair, New::RefusesAlike},
      {"a refusal in another lambda's function",
       dir + "sub f() {\n  $g = sub($w: Str) { print(Pair) }\n  $k = { $_ ~ \"a\" }\n}\n" + main + "}\n", kPair,
       New::RefusesAlike},
      {"a generic call in the body",
       dir + "sub f() {\n  $g = sub($w: Str) { print(id(Pair)) }\n  print(1)\n}\nsub id[T]($x: T): T = $x\n" + main +
           "  $r = 1..3\n}\n",
       "6:29: codegen cannot specialize generic sub id: parameter $x names the generic Dir without bound type arguments",
       New::RefusesAlike},
      {"the same generic call outside a lambda",
       dir + "sub f() {\n  print(1)\n}\nsub id[T]($x: T): T = $x\n" + main + "  print(id(Pair))\n}\n",
       "12:9: codegen cannot specialize generic sub id: parameter $x names the generic Dir without bound type arguments",
       New::RefusesAlike},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    verdicts::expectAs(decide(c.source), c.byNew, c.message);
  }
}

// The same closures where nothing is refused: a class of fields the back
// end holds, captured once, is built.
TEST(LowerUnderRefusal, AClassCapturedOnceIsBuilt) {
  Outcome o = decide(
      "class P {\n  has $.v: Int\n  has $.s: Str\n}\nsub make($p: P): Str {\n"
      "  $f = sub($u: Int): Str { \"{$p.s}{$p.v + $u}\" }\n  $f(1)\n}\n"
      "sub main() {\n  print(make(P(v: 1, s: \"a\")))\n}\n");
  EXPECT_FALSE(o.refused) << o.refused->message;
  EXPECT_FALSE(o.newRefused) << o.newRefused->message;
  EXPECT_FALSE(o.newDeclined);
}

}  // namespace
}  // namespace vorn::lower
