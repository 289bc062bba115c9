// Forms the new lowering once declined and now builds or refuses as the
// older lowering does: operators in a piece the checker left untyped, and
// closures over a name nothing bound before them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::expectEach;
using verdicts::New;

const std::string kWrap = "class Wrap[T] {\n  has $.int: T\n  has $.ok: Float\n}\n";

std::string wrapMain(const std::string& piece) {
  return kWrap + "sub main() {\n  $w = Wrap(int: 5, ok: 1.5)\n  print(\"" + piece + "\")\n}\n";
}

// The checker types a piece apart and records nothing where an operand is
// the generic field: the build types the operator by what the field holds.
TEST(LowerDeclinedForms, PieceOperatorsOnGenericFields) {
  expectEach({
      {"arithmetic on an Int field", wrapMain("{$w.int * 3 - 1}"), New::Builds, ""},
      {"a comparison", wrapMain("{$w.int < 7} {$w.int == 5}"), New::Builds, ""},
      {"a negation", wrapMain("{-$w.int}"), New::Builds, ""},
      {"the field beside a Float field", wrapMain("{$w.ok + 1.0}"), New::Builds, ""},
      // Operands of two kinds: the older lowering refuses them, this one
      // leaves the program to it.
      {"an Int field and a Float", wrapMain("{$w.int + 1.5}"), New::Declines,
       "7:11: operator \"+\" requires matching Int or Float operands for codegen, got Int and Float"},
      {"two fields of two kinds", wrapMain("{$w.int + $w.ok}"), New::Declines,
       "7:11: operator \"+\" requires matching Int or Float operands for codegen, got Int and Float"},
  });
}

// A closure is made from the locals made so far: a name its lambda reads
// that nothing before it binds has none, and the build refuses the lambda.
TEST(LowerDeclinedForms, ClosuresOverNamesBoundLater) {
  expectEach({
      {"bound later with mut",
       "sub main() {\n  $g = sub($r: Str): Str { \"{$c}:{$r}\" }\n  mut $c = \"x\"\n  print($g(\"a\"))\n}\n",
       New::RefusesAlike, "2:8: captured variable $c not available in this scope"},
      {"bound later without mut",
       "sub main() {\n  $g = sub($r: Int): Str { \"{$r + $c}\" }\n  $c = 2\n  print($g(1))\n}\n", New::RefusesAlike,
       "2:8: captured variable $c not available in this scope"},
      {"a map named only in a piece, bound nowhere",
       "sub show_f($f: Func, $x: Int): Unit {\n  print($f($x))\n}\n"
       "sub main() {\n  show_f(sub($a: Int): Str = \"{$a}50%m\", 4)\n}\n",
       New::RefusesAlike, "5:10: captured variable %m not available in this scope"},
      {"given to a plain sub, before a refusal later in the sub",
       "sub call($f: Func[Int, Str]): Str = $f(1)\n"
       "sub main() {\n  print(call(sub($r: Int): Str { \"{$r + $c}\" }))\n  $c = 2\n  $x = 1..3\n}\n",
       New::RefusesAlike, "3:14: captured variable $c not available in this scope"},
      // Bound before, in a block that closed: the older lowering reads the
      // local that binding left.
      {"bound in a closed block before",
       "sub main() {\n  if true {\n    $c = 1\n    print($c)\n  }\n  $g = sub($r: Int): Str { \"{$r + $c}\" }\n  $c = 2\n"
       "  print($g(1))\n}\n",
       New::Declines, ""},
      // Two names read: which the build meets first is its own order.
      {"beside a name bound before",
       "sub main() {\n  $b = 1\n  $g = sub($r: Int): Str { \"{$r + $b + $c}\" }\n  $c = 2\n  print($g(1))\n}\n",
       New::Declines, "3:8: captured variable $c not available in this scope"},
  });
}

}  // namespace
}  // namespace vorn::lower
