// Lists and maps the older lowering has no C form for, refused alike by
// the new one from the acceptance pass: a list or a map bound to a name of
// another sigil, a list's rows over lists or maps or by kinds it cannot
// compare, literals nested one level too deep, and a name's one C
// local bound again at another kind. Each is met where that lowering meets
// it, so a refusal below it (in the receiver, in sort_by's key) comes
// first.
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
// A caller compiled after it gives it a map of class values, which the new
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
  });
}

}  // namespace
}  // namespace vorn::lower
