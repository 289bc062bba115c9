// Variants of generic enums whose payloads leave the instance open, which
// the back end refuses (untypedConstructor) where no context and no
// instance of the program tells it, and specialisations it refuses for a
// payload position holding an enum and another kind: the lowering refuses
// each under that rule, also where what follows the variant in its sub is
// something not built yet (a use of the value of unknown type), or
// declines; and it never refuses with another message or position than the
// listed one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using codegen::Rule;

using verdicts::decide;
using verdicts::Case;
using verdicts::New;
using verdicts::Outcome;


// Two and South fix no T, and nothing makes a Node of any T.
const std::string kNode = "enum Node[T] {\n  Circle($p0: T, $p1: Bool)\n  South\n  Two($p0: Float, $p1: Str)\n}\n";
// The back end cuts a specialisation's key at its first `__`, which
// `Vt___Int` holds one character early: it never finds Vt_'s instance by a
// context or among those the program makes.
const std::string kVt = "enum Vt_[T] {\n  Val($x: T)\n  Pair($a: Str, $b: Bool)\n}\n";

// Step[Int] holds an Int and a Dir at one payload position; Step[Dir] two
// Dirs.
const std::string kStep = "enum Dir {\n  Up\n  Down\n}\nenum Step[T] {\n  Go($p: T)\n  Turn($d: Dir)\n}\n";
const std::string kMixed =
    "5:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types";

std::string untyped(const char* at, const char* e, const char* v) {
  return std::string(at) + ": codegen cannot tell which instance of generic enum " + e + " the variant " + v +
         " builds; bind it to a name annotated with the enum's type first";
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // The refusal is at the variant; the lowering sets aside what it
      // cannot type after it in the sub.
      {"a variant bound, then printed and matched",
       kNode + "sub f(): Int {\n  $x = Two(1.5, \"a\")\n  print($x)\n  match $x {\n    Two($a, $b) { 1 }\n"
               "    _ { 2 }\n  }\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, untyped("7:8", "Node", "Two")},
      {"a variant as a match's subject",
       kNode + "sub main() {\n  match Two(1.5, \"a\") {\n    Two($a, $b) { print($b) }\n    _ { print(0) }\n  }\n}\n",
       New::RefusesAlike, untyped("7:9", "Node", "Two")},
      {"a variant without payloads as a match's subject",
       kNode + "sub main() {\n  print(match South { South { 1 } _ { 2 } })\n}\n", New::RefusesAlike,
       untyped("7:15", "Node", "South")},
      // Each side of `==` is computed before the operator asks for its
      // type; inside a sub giving the enum, the bare variant is its result's.
      {"variants compared",
       kNode + "sub main() {\n  print(Two(1.5, \"a\") == Two(2.5, \"b\"))\n}\n", New::RefusesAlike,
       untyped("7:9", "Node", "Two")},
      {"variants without payloads compared", kNode + "sub main() {\n  print(South == South)\n}\n",
       New::RefusesAlike, untyped("7:9", "Node", "South")},
      {"variants compared in a sub giving the enum",
       kNode + "sub f(): Node[Int] {\n  if South == South { print(1) }\n  South\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "7:6: codegen does not support == on Enum values yet"},
      // An argument for a sub's Int parameter, or a type parameter the
      // checker binds to an Int, is computed in the context around the call.
      {"a variant matched in an argument for an Int",
       kNode + "sub g($d: Node[Int], $n: Int): Int = $n\nsub main() {\n"
               "  print(g(South, match South { South { 1 } _ { 2 } }))\n}\n",
       New::RefusesAlike, untyped("8:24", "Node", "South")},
      {"a variant matched in an argument of a generic sub",
       kNode + "sub id[T]($x: T): T = $x\nsub g($d: Node[Int], $n: Int): Int = $n\nsub main() {\n"
               "  print(g(South, id(match South { South { 1 } _ { 2 } })))\n}\n",
       New::RefusesAlike, untyped("9:27", "Node", "South")},
      {"a variant matched in an argument inside a sub giving the enum",
       kNode + "sub g($d: Node[Int], $n: Int): Int = $n\nsub f(): Node[Int] {\n"
               "  print(g(South, match South { South { 1 } _ { 2 } }))\n  South\n}\nsub main() {\n  print(f())\n}\n",
       New::Builds, ""},
      // A refusal in a sub compiled first is the one reported.
      {"a refusal in an earlier sub comes first",
       kNode + "sub g(): Int {\n  $r = 1..3\n  1\n}\nsub f(): Int {\n  $x = Two(1.5, \"a\")\n  print($x)\n  2\n}\n"
               "sub main() {\n  print(f() + g())\n}\n",
       New::RefusesAlike, "7:8: codegen does not support a range in this position"},
      {"a refusal in a later sub comes after",
       kNode + "sub f(): Int {\n  $x = Two(1.5, \"a\")\n  print($x)\n  2\n}\nsub g(): Int {\n  $r = 1..3\n  1\n}\n"
               "sub main() {\n  print(f() + g())\n}\n",
       New::RefusesAlike, untyped("7:8", "Node", "Two")},
      // The generic calls of what is never compiled are specialised before
      // any body: the lowering makes their instantiations, and refuses a
      // copy refused before anything.
      {"a generic call after the variant", kNode + "sub id[T]($x: T): T = $x\nsub f(): Int {\n  $x = Two(1.5, \"a\")\n"
                                                   "  print($x)\n  id(3)\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, untyped("8:8", "Node", "Two")},
      {"a generic call after the variant the back end does not specialise",
       kNode + "sub id[T]($x: T): T = $x\nsub f(): Int {\n  $x = Two(1.5, \"a\")\n  print($x)\n  print(id([[1]]))\n"
               "  3\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike,
       "10:9: codegen supports generic sub id specialization parameters as Int, Bool, Str, Float, List, Map, Option, "
       "Result, a function value, a class, or an enum only"},
      // The instantiation an arm's call makes is compiled before main.
      {"a generic call in an arm of a refused subject, whose instantiation is refused",
       kNode + "sub g[T]($x: T): Int {\n  $r = 1..3\n  1\n}\nsub main() {\n  match Two(1.5, \"a\") {\n"
               "    _ { print(g(3)) }\n  }\n}\n",
       New::RefusesAlike, "7:8: codegen does not support a range in this position"},
      {"a generic call in an arm of a refused subject",
       kNode + "sub g[T]($x: T): Int {\n  print(2)\n  1\n}\nsub main() {\n  match Two(1.5, \"a\") {\n"
               "    _ { print(g(3)) }\n  }\n}\n",
       New::RefusesAlike, untyped("11:9", "Node", "Two")},
      {"a variant of an enum named with a trailing _ bound in a sub giving an instance",
       kVt + "sub f(): Vt_[Int] {\n  $r = Pair(\"x\", true)\n  $r\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, untyped("6:8", "Vt_", "Pair")},
      {"such a variant as the sub's value", kVt + "sub f(): Vt_[Int] {\n  Pair(\"x\", true)\n}\nsub main() {\n"
                                                  "  print(f())\n}\n",
       New::RefusesAlike, untyped("6:3", "Vt_", "Pair")},
      {"such a variant bound to an annotated name",
       kVt + "sub main() {\n  $r: Vt_[Int] = Pair(\"x\", true)\n  print($r)\n}\n", New::RefusesAlike,
       untyped("6:18", "Vt_", "Pair")},
      {"such a variant beside an instance the program makes",
       kVt + "sub main() {\n  $r: Vt_[Int] = Val(2)\n  $s = Pair(\"x\", true)\n  print($r)\n}\n", New::RefusesAlike,
       untyped("7:8", "Vt_", "Pair")},
      {"a variant of such an enum its payload specialises",
       kVt + "sub f(): Vt_[Int] {\n  $r = Val(3)\n  $r\n}\nsub main() {\n  print(f())\n}\n", New::Builds, ""},
      // Whatever specialisation is laid out first, the enum is refused
      // alike.
      {"a specialisation holding an enum and an Int at one position",
       kStep + "sub main() {\n  $s: Step[Int] = Go(1)\n  print(match $s { Go($p) { $p } Turn($d) { 0 } })\n}\n",
       New::RefusesAlike, kMixed},
      // It lays the specialisation out in main, after the sub's range.
      {"such a specialisation and a refused node",
       kStep + "sub f(): Int {\n  $r = 1..3\n  1\n}\nsub main() {\n  $s: Step[Int] = Go(1)\n"
               "  print(match $s { Go($p) { $p } Turn($d) { f() } })\n}\n",
       New::RefusesAlike, "10:8: codegen does not support a range in this position"},
      // It lays the specialisation out in the sub, before the sub's range.
      {"such a specialisation built before a refused node",
       kStep + "sub f(): Int {\n  $s: Step[Int] = Go(1)\n  $r = 1..3\n  1\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, kMixed},
      {"a specialisation holding a Dir at each position",
       kStep + "sub main() {\n  $s: Step[Dir] = Go(Up)\n  print(match $s { Go($p) { 1 } Turn($d) { 0 } })\n}\n",
       New::Builds, ""},
  };
  return all;
}

TEST(OpenVariants, RefusedAlikeDeclinedOrBuilt) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    verdicts::expectAs(o, c.byNew, c.message);
  }
}

}  // namespace
}  // namespace vorn::lower
