// Rows the back end refuses by the kinds of the values it computes:
// in a generic sub's body, once per instantiation the plain code's calls
// make; on a receiver the checker resolved no row for; and in the function
// of a lambda whose open parameter, built as an Int, a user's sub of a
// row's name takes. Each program is refused alike, built, or declined
// where the pass cannot tell the instantiation.
#include <gtest/gtest.h>

#include <string>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::New;

std::string program(const std::string& decls, const std::string& mainBody) {
  return decls + "sub main() {\n" + mainBody + "}\n";
}

TEST(LowerInstanceRows, ARowIsHeldToTheKindsOfEachInstantiation) {
  const std::string loud = "sub loud[T]($x: T): Str = $x.upper()\n";
  const std::string least = "sub least[T](@xs: List[T]): T = @xs.min()\n";
  const std::string ordered = "sub ordered[T](@x: List[T]): List[T] { @x.sort() }\n";
  const std::string add =
      "sub add[T]($v: T): Int {\n  %m = {\"a\": 1}\n  %n = %m.set(\"b\", $v)\n  %n.keys().count()\n}\n";
  const std::string keyed =
      "sub keyed[T]($k: T): Int {\n  %m = {\"a\": 1}\n  %n = %m.set($k, 2)\n  %n.keys().count()\n}\n";
  verdicts::expectEach({
      {"a text row of a Float", program(loud, "  print(loud(\"a\"))\n  print(loud(1.5))\n"), New::RefusesAlike,
       "1:27: upper requires a Str receiver, got Float"},
      {"a text row of Strs only", program(loud, "  print(loud(\"a\"))\n"), New::Builds, ""},
      // A list or a map is named by its kind alone.
      {"a text row of a list", program(loud, "  print(loud(\"a\"))\n  print(loud([\"b\"]))\n"), New::RefusesAlike,
       "1:27: upper requires a Str receiver, got List"},
      {"a text row of a map", program(loud, "  print(loud({\"a\": 1}))\n"), New::RefusesAlike,
       "1:27: upper requires a Str receiver, got Map"},
      {"min of Strs", program(least, "  print(least([3, 1]))\n  print(least([\"b\", \"a\"]))\n"), New::RefusesAlike,
       "1:33: min requires List[Int] or List[Float] for codegen, got List[Str]"},
      {"min of Ints only", program(least, "  print(least([3, 1]))\n"), New::Builds, ""},
      {"sort of Bools", program(ordered, "  print(ordered([\"b\", \"a\"]))\n  print(ordered([true, false]))\n"),
       New::RefusesAlike, "1:40: sort requires List[Int], List[Float], or List[Str] for codegen, got List[Bool]"},
      {"sort of Strs only", program(ordered, "  print(ordered([\"b\", \"a\"]))\n"), New::Builds, ""},
      {"set of the map's own kind", program(add, "  print(add(2))\n"), New::Builds, ""},
      {"set of a Bool value", program(add, "  print(add(2))\n  print(add(true))\n"), New::RefusesAlike,
       "3:8: set value type Bool does not match Map[Str, Int] for codegen"},
      // The key is refused before the value is looked at.
      {"set of a Float key", program(keyed, "  print(keyed(\"b\"))\n  print(keyed(1.5))\n"), New::RefusesAlike,
       "3:8: set key must be Str for codegen, got Float"},
  });
}

// The pass knows the instantiations that plain code's calls make; one made
// only by another generic sub's body is not told, and declines.
TEST(LowerInstanceRows, AnInstantiationMadeInAGenericBodyIsNotTold) {
  verdicts::expectEach({
      {"through another generic sub",
       program("sub inner[T]($x: T): Str = $x.trim()\nsub outer[T]($x: T): Str = inner($x)\n", "  print(outer(1))\n"),
       New::Declines, "1:28: trim requires a Str receiver, got Int"},
  });
}

// The checker resolves no row for a receiver of another kind; a user's sub
// of the name takes the call instead.
TEST(LowerInstanceRows, ARowOnAReceiverOfAnotherKind) {
  verdicts::expectEach({
      {"trim of a Float", program("", "  print(2.5.trim())\n"), New::RefusesAlike,
       "2:9: trim requires a Str receiver, got Float"},
      {"a list row on a Bool", program("", "  $b = true\n  print($b.sum())\n"), New::RefusesAlike,
       "3:9: codegen does not support method sum called on a Bool value yet"},
      {"a user's sub of the name", program("sub count($s: Str): Int = 7\n", "  $s = \"ab\"\n  print($s.count())\n"),
       New::Builds, ""},
  });
}

// A lambda's open parameter is built as an Int: a user's sub taking the
// row's name holds it to its first parameter's kind.
TEST(LowerInstanceRows, AnOpenParameterGivenToAUsersSub) {
  verdicts::expectEach({
      {"a Float parameter",
       program("sub half($x: Float): Float = $x / 2.0\n", "  $f = sub($x) { $x.half() }\n  print($f(1))\n"),
       New::RefusesAlike, "3:18: sub half parameter $x expects Float, got Int for codegen"},
      {"an Int parameter",
       program("sub twice($x: Int): Int = $x * 2\n", "  $f = sub($x) { $x.twice() }\n  print($f(4))\n"),
       New::Builds, ""},
  });
}

}  // namespace
}  // namespace vorn::lower
