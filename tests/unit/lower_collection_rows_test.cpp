// Lists and maps the back end has no C form for, refused by the lowering
// from the acceptance pass: a list or a map bound to a name of
// another sigil, a list's rows over lists or maps or by kinds it cannot
// compare, literals nested one level too deep, values no list slot,
// payload or accumulator holds, get of a nested element, the carrier rows
// over payloads they cannot bind, empty names held with Ints beside other
// kinds, and a name's one C local bound again at another kind. Each is met
// where the compile order meets it, so a refusal below it (in the receiver,
// in sort_by's key) comes first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;

std::string inMain(const std::string& body) { return "sub main() {\n" + body + "}\n"; }

TEST(CollectionRows, ACollectionBoundToANameOfAnotherSigil) {
  verdicts::expectEach({
      {"a list to a $ name", inMain("  $l = [1, 2]\n  print(1)\n"), New::RefusesAlike,
       "2:3: codegen does not support a List value bound to a $ name; bind it to an @ name"},
      {"a list to a % name", inMain("  %l = [1]\n  print(1)\n"), New::RefusesAlike,
       "2:3: codegen does not support a List value bound to a % name; bind it to an @ name"},
      {"a map to an @ name", inMain("  @m = {\"a\": 1}\n  print(1)\n"), New::RefusesAlike,
       "2:3: codegen does not support a Map value bound to an @ name; bind it to a % name"},
      {"a list to a mutable $ name in a branch", inMain("  if true {\n    mut $l = [1]\n    print(1)\n  }\n"),
       New::RefusesAlike, "3:5: codegen does not support a List value bound to a $ name; bind it to an @ name"},
      // Refused before its value, the range in it never met.
      {"before a refused value", inMain("  $l = [1].filter({ $r = 1..2\n $_ > 0 })\n  print(1)\n"),
       New::RefusesAlike, "2:3: codegen does not support a List value bound to a $ name; bind it to an @ name"},
      // A match giving the list is refused first, for the list it yields.
      {"a match yielding a list",
       inMain("  $l = match 1 {\n    1 { [1] }\n    _ { [2] }\n  }\n  print(1)\n"), New::RefusesAlike,
       "2:8: match arms yielding List values are unsupported for codegen"},
  });
}

TEST(CollectionRows, RowsOverListsOfListsOrMaps) {
  const std::string rows = "  @g = [[1], [2]]\n  @ms = [{\"a\": 1}]\n";
  verdicts::expectEach({
      {"map over lists", inMain(rows + "  print(@g.map({ $_.count() }))\n"), New::RefusesAlike,
       "4:9: map is not yet supported for List[List] receivers in codegen"},
      {"each over maps", inMain(rows + "  @ms.each({ print(1) })\n"), New::RefusesAlike,
       "4:3: each is not yet supported for List[Map] receivers in codegen"},
      {"find over lists", inMain(rows + "  print(@g.find({ true }))\n"), New::RefusesAlike,
       "4:9: find is not yet supported for List[List] receivers in codegen"},
      {"contains on maps", inMain(rows + "  print(@ms.contains({\"a\": 1}))\n"), New::RefusesAlike,
       "4:9: contains is unsupported for List[Map] in codegen"},
      {"sort of lists in the plain form", inMain(rows + "  print(sort(@g).count())\n"), New::RefusesAlike,
       "4:14: sort requires List[Int], List[Float], or List[Str] for codegen, got List[List]"},
      // A function value is refused before the receiver is computed.
      {"filter given a function value",
       inMain("  $f = sub($x: Int): Bool { $x > 1 }\n  print([1].filter($f))\n"), New::RefusesAlike,
       "3:9: filter requires a lambda written in place for codegen, not a function value or a named sub: write a "
       "lambda that calls it"},
      // The receiver is computed first: what it refuses comes first.
      {"a receiver refused itself",
       inMain("  print((if true { [[1]] } else { [[2]] }).contains([1]))\n"), New::RefusesAlike,
       "2:10: codegen cannot build a list from an if expression"},
  });
}

TEST(CollectionRows, OrderingsByKindsWithoutACComparison) {
  verdicts::expectEach({
      {"sort of Bools", inMain("  print([true].sort())\n"), New::RefusesAlike,
       "2:9: sort requires List[Int], List[Float], or List[Str] for codegen, got List[Bool]"},
      {"sort_by Bool keys", inMain("  print([1, 2].sort_by({ $_ > 1 }).count())\n"), New::RefusesAlike,
       "2:9: sort_by key must be Int, Float, or Str for codegen, got Bool"},
      // The key is known once the body is lowered, after what it refuses.
      {"sort_by Bool keys after a refusal in the key",
       inMain("  print([1, 2].sort_by({\n    $r = 1..2\n    $_ > 1\n  }).count())\n"), New::RefusesAlike,
       "3:10: codegen does not support a range in this position"},
      {"sort_by Str keys", inMain("  print([2, 1].sort_by({ \"k{$_}\" }))\n"), New::Builds, ""},
  });
}

TEST(CollectionRows, LiteralsNestedTooDeep) {
  verdicts::expectEach({
      {"a list of lists of lists", inMain("  @g = [[1]]\n  @h = [@g]\n  print(1)\n"), New::RefusesAlike,
       "3:9: codegen supports one level of list nesting only (List[List[List]] is unsupported)"},
      {"a list of maps of maps", inMain("  @l = [{\"a\": {\"b\": 1}}]\n  print(1)\n"), New::RefusesAlike,
       "2:9: codegen supports one level of map-in-list nesting only (List[Map[Str, Map]] is unsupported)"},
      {"a map of lists of lists", inMain("  %m = {\"a\": [[1]]}\n  print(1)\n"), New::RefusesAlike,
       "2:14: codegen supports Map[Str, List[T]] values only for scalar T"},
      {"a map of maps of lists", inMain("  %m = {\"a\": {\"b\": [1]}}\n  print(1)\n"), New::RefusesAlike,
       "2:14: codegen does not support Map[Str, Map[Str, List]] values"},
      // Its key is computed first.
      {"a map whose first key is refused", inMain("  %m = {\"{1..2}\": [[1]]}\n  print(1)\n"),
       New::RefusesAlike, "2:11: codegen does not support a range in this position"},
  });
}

// Refused as the sub's compilation starts, after the parameters before it.
// A caller compiled after it gives it a map of class values, which the
// lowering builds nowhere; main, compiled after every plain sub, is set
// aside behind the refusal.
TEST(CollectionRows, AParameterOfACollectionShapeNotHeld) {
  const std::string a = "class A {\n  has $.x: Int\n}\nsub f(@xs: List[Int], %m: Map[Str, A]): Int = 1\n";
  const char* kMsg =
      "4:1: codegen supports sub f parameter %m as Map[Str, V] with V Int, Bool, Str, Float, or a List or Map of "
      "those only, got Map[Str, A]";
  verdicts::expectEach({
      {"after a list parameter", a + inMain("  print(1)\n"), New::RefusesAlike, kMsg},
      {"called", a + inMain("  print(f([1], {}))\n"), New::RefusesAlike, kMsg},
  });
}

TEST(CollectionRows, OneCLocalBoundAgainAtAnotherKind) {
  verdicts::expectEach({
      {"a list of other elements", inMain("  mut @xs = [1]\n  @xs = [\"a\"]\n  print(@xs)\n"), New::RefusesAlike,
       "3:3: codegen cannot rebind list @xs value type Int to Str"},
      {"a list of lists of other elements", inMain("  mut @g = [[1]]\n  @g = [[\"a\"]]\n  print(@g)\n"),
       New::RefusesAlike, "3:3: codegen cannot rebind list @g value type List[Int] to List[Str]"},
      {"a list of lists after a flat list", inMain("  mut @g = [1]\n  mut @g = [[1]]\n  print(@g)\n"),
       New::RefusesAlike, "3:3: codegen cannot rebind list @g value type Int to List"},
      // Sibling blocks share the function's one local of the name.
      {"sibling blocks",
       inMain("  if true {\n    $c = 1\n    print($c)\n  } else {\n    $c = 2.5\n    print($c)\n  }\n"),
       New::RefusesAlike, "6:5: codegen cannot rebind $c from Int to Float: give the Float value a name of its own"},
      // A binding of a name live around it is a local of its own.
      {"a shadow in an inner block",
       inMain("  $c = 1\n  if true {\n    mut $c = \"s\"\n    print($c)\n  }\n  print($c)\n"), New::Builds, ""},
      {"a list of the same elements", inMain("  mut @xs = [1]\n  @xs = [2, 3]\n  print(@xs)\n"), New::Builds, ""},
      // An empty list binding a new name without an annotation is a list of
      // Ints, whatever the name is bound to later; annotated, it is what
      // the annotation names.
      {"an empty list, then texts", inMain("  mut @xs = []\n  @xs = \"a b\".split(\" \")\n  print(@xs.count())\n"),
       New::RefusesAlike, "3:3: codegen cannot rebind list @xs value type Int to Str"},
      {"an empty list, then lists in a block",
       inMain("  mut @xs = []\n  if true {\n    @xs = [[1]]\n  }\n  print(@xs.count())\n"), New::RefusesAlike,
       "4:5: codegen cannot rebind list @xs value type Int to List"},
      {"an empty list, then Ints", inMain("  mut @xs = []\n  @xs = [1, 2]\n  @xs = []\n  print(@xs.count())\n"),
       New::Builds, ""},
      {"an annotated empty list, then texts",
       inMain("  mut @xs: List[Str] = []\n  @xs = \"a b\".split(\" \")\n  print(@xs.count())\n"), New::Builds, ""},
  });
}

// A class, carrier, function or range has no slot in a list or a map, nor
// an accumulator of reduce, nor a result of another shape.
TEST(CollectionRows, ValuesNoSlotHolds) {
  const std::string p = "class P {\n  has $.x: Int\n}\n";
  verdicts::expectEach({
      {"map giving class values", p + inMain("  @ps = [1, 2].map({ P(x: $_) })\n  print(@ps.count())\n"),
       New::RefusesAlike, "5:9: codegen does not support map producing List[Class]"},
      {"a map literal of functions", inMain("  %m = {\"f\": sub ($x: Int): Int { $x }}\n  print(1)\n"),
       New::RefusesAlike, "2:14: codegen does not support Map[Str, Func] values"},
      {"a range in a list of lists", inMain("  @r = [[1..3]]\n  print(@r.count())\n"), New::RefusesAlike,
       "2:10: codegen does not support a range in this position"},
      {"a list of maps ending in a panic",
       inMain("  @r = [{\"a\": 1}, {\"b\": 2}, panic(\"x\")]\n  print(@r.count())\n"), New::RefusesAlike,
       "2:29: codegen does not support a list of maps with an element that never completes"},
      {"reduce to a class",
       p + inMain("  $p = [1, 2].reduce(P(x: 0), sub ($a: P, $x: Int): P { P(x: $a.x + $x) })\n  print($p.x)\n"),
       New::RefusesAlike, "5:8: reduce accumulator must be Int, Bool, Str, or Float for codegen, got Class"},
      {"a map result of classes", p + "sub mk(): Map[Str, P] = {\"a\": P(x: 1)}\nsub main() {}\n", New::RefusesAlike,
       "4:1: codegen supports sub mk result as Map[Str, V] with V Int, Bool, Str, Float, or a List or Map of those "
       "only, got Map[Str, P]"},
  });
}

// get gives an Option, which holds no collection: only a list or map of
// lists read through unwrap_or is built.
TEST(CollectionRows, GetOfANestedElement) {
  verdicts::expectEach({
      {"a list of lists", inMain("  @ll = [[1], [2]]\n  print(@ll.get(0).is_some())\n"), New::RefusesAlike,
       "3:9: codegen does not support get on a list of lists other than as get(i).unwrap_or(list): it gives an "
       "Option of a list; write that, or index the element after checking count()"},
      {"a map of maps", inMain("  %m = {\"a\": {\"b\": 1}}\n  print(%m.get(\"a\").is_some())\n"), New::RefusesAlike,
       "3:9: codegen does not support get on a map of maps: it gives an Option of a map; read the element after "
       "has_key (%m{k})"},
      {"a list of maps in the plain form", inMain("  @ms = [{\"a\": 1}]\n  print(get(@ms, 0).is_none())\n"),
       New::RefusesAlike,
       "3:9: codegen does not support get on a list of maps: it gives an Option of a map; index the element after "
       "checking count()"},
      {"read through unwrap_or in both forms",
       inMain("  %m = {\"a\": [1, 2]}\n  @l = %m.get(\"a\").unwrap_or([])\n  @n = get(%m, \"z\").unwrap_or([7])\n"
              "  print(@l)\n  print(@n)\n"),
       New::Builds, ""},
  });
}

// The rows running a lambda on a carrier's payload bind it as a scalar, a
// Str or a struct, and give a payload of those.
TEST(CollectionRows, CarrierRowsOverPayloadsTheyCannotBind) {
  const std::string p = "class P {\n  has $.x: Int\n}\n";
  verdicts::expectEach({
      {"map_err of a Result holding a Match",
       inMain("  $r = (\"a\" ~~ /a/).ok_or(\"none\")\n  $e = $r.map_err({ $_ ~ \"!\" })\n  print($e.is_ok())\n"),
       New::RefusesAlike, "3:8: map_err requires scalar Result payloads for codegen"},
      {"unwrap_or_else of a class",
       p + "sub mk(): Result[P, Str] = Ok(P(x: 1))\n" +
           inMain("  $p = mk().unwrap_or_else({ P(x: 0) })\n  print($p.x)\n"),
       New::RefusesAlike, "6:8: unwrap_or_else requires a scalar payload for codegen, got Class"},
      {"unwrap of a class error",
       p + "sub mk($n: Int): Result[Int, P] = if $n > 0 { Ok($n) } else { Err(P(x: $n)) }\n" +
           inMain("  print(mk(1).unwrap())\n"),
       New::RefusesAlike, "6:9: codegen does not support unwrap of a Result whose error is a class P yet"},
      {"map giving Unit", inMain("  $o: Option[Int] = Some(2)\n  $u = $o.map({ print($_) })\n  print($u.is_some())\n"),
       New::RefusesAlike, "3:8: map lambda must yield a scalar for codegen, got Unit"},
  });
}

// An empty list or map bound without a type is held as one of Ints: beside
// collections of other inner kinds it is refused, beside Ints it builds.
TEST(CollectionRows, UntypedEmptyNamesBesideTypedOnes) {
  verdicts::expectEach({
      {"set on a map of Str lists",
       inMain("  @e = []\n  %m = {\"a\": [\"x\"]}\n  %n = %m.set(\"b\", @e)\n  print(%n)\n"), New::RefusesAlike,
       "4:8: set value type List[Int] does not match Map[Str, List[Str]] for codegen: @e is an empty list bound "
       "with no element type, held as one of Ints; bind it with its type (`@e: List[Str] = []`)"},
      {"a list of Str lists", inMain("  @e = []\n  @l = [[\"a\"], @e]\n  print(@l)\n"), New::RefusesAlike,
       "3:16: list literal mixes List[Str] and List[Int] elements for codegen: @e is an empty list bound with no "
       "element type, held as one of Ints; bind it with its type (`@e: List[Str] = []`)"},
      {"a list of Float maps", inMain("  %e = {}\n  @l = [{\"k\": 1.5}, %e]\n  print(@l)\n"), New::RefusesAlike,
       "3:21: list literal mixes Map[Str, Float] and Map[Str, Int] elements for codegen: %e is an empty map bound "
       "with no value type, held as one of Ints; bind it with its type (`%e: Map[Str, Float] = {}`)"},
      {"set on a map of Int lists", inMain("  @e = []\n  %m = {\"a\": [1]}\n  %n = %m.set(\"b\", @e)\n  print(%n)\n"),
       New::Builds, ""},
      {"a list of Int lists", inMain("  @e = []\n  @l = [[1], @e]\n  print(@l)\n"), New::Builds, ""},
  });
}

}  // namespace
}  // namespace vorn::lower
