// The acceptance pass on function values, lambdas and what they give:
// printing a function, a function value giving a list or a map, returns of
// another kind from a sub, a lambda or an in-place lambda, an enum's method
// giving a function, a replace_with callback bound to a lambda of another
// form, a function given to a sub that tells no signature, and open lambdas
// given to a generic sub or to a sub copied per function given. Each is
// refused by the lowering under its listed rule, in subs other than main
// too; the nearby forms still build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::decide;
using verdicts::New;
using verdicts::Outcome;

std::string withMain(const std::string& subs, const std::string& body) {
  return subs + "sub main() {\n" + body + "}\n";
}

TEST(AcceptFuncs, RefusedAlikeWhereThePassDecides) {
  verdicts::expectEach({
      {"a function value printed in a sub",
       withMain("sub show(): Int {\n  $f = sub($x: Int): Str { \"a\" }\n  print($f)\n  1\n}\n", "  print(show())\n"),
       New::RefusesAlike, "3:3: codegen cannot print a Func value"},
      {"a call of a function value giving a map, in a sub",
       withMain("sub f(): Int {\n  $m = sub($n: Int): Map[Str, Int] { {\"a\": $n} }\n  %x = $m(2)\n  %x{\"a\"}\n}\n",
                "  print(f())\n"),
       New::RefusesAlike, "3:8: codegen does not support calls of function values that return a map: call a named sub"},
      {"a lambda giving a map, never called",
       withMain("", "  $m = sub($n: Int): Map[Str, Int] { {\"a\": $n} }\n  print(2)\n"), New::RefusesAlike,
       "2:8: codegen does not support function values that return a map: call a named sub"},
      {"nothing returned from a sub giving Float",
       withMain("sub f($x: Int) {\n  if $x > 0 {\n    return\n  }\n  1.5\n}\n", "  print(f(1))\n"),
       New::RefusesAlike, "3:5: codegen cannot return Unit from sub f, whose result is Float"},
      {"an Int returned from a lambda giving Str",
       withMain("", "  $f = sub($x: Int) {\n    if $x > 1 {\n      return 7\n    } else {\n      0\n    }\n    \"s\"\n  }\n"
                   "  print($f(3))\n"),
       New::RefusesAlike, "4:7: codegen cannot return Int from a lambda, whose result is Str"},
      {"an in-place lambda whose return and tail disagree",
       withMain("", "  @xs = [1, 2].map({\n    if $_ > 1 {\n      return 1.5\n    } else {\n      0.5\n    }\n    \"s\"\n  })\n"
                   "  print(@xs)\n"),
       New::RefusesAlike, "2:20: codegen cannot build an inline lambda whose ways out give Float and Str"},
      {"an enum's method with an argument giving a function",
       withMain("enum E {\n  A\n  sub add($self, $k: Int): Func { sub($x: Int): Int = $x + $k }\n}\n",
                "  $e = A\n  $g = $e.add(2)\n  print($g(1))\n"),
       New::RefusesAlike, "7:8: codegen does not support calls of enum methods returning Func yet"},
      {"replace_with given a name bound to a lambda of open parameters, in the plain form",
       withMain("", "  $f = sub($m) { \"x\" }\n  print(replace_with(\"a\", /a/, $f))\n"), New::RefusesAlike,
       "3:9: replace_with callback $f is not a Match\u2192Str function for codegen: write the lambda in place, or bind "
       "it as sub($m: Match): Str"},
      {"a generic sub calling its function parameter three times",
       withMain("sub thrice[T]($f: Func, $x: T): T = $f($f($f($x)))\n", "  print(thrice({ $_ * 2 }, 1))\n"),
       New::RefusesAlike,
       "3:9: codegen does not know the parameter types of the function given to generic sub thrice, which the "
       "checker left open; annotate the lambda's parameter types"},
      {"an open lambda given to a generic sub, its body yielding Str for a Float",
       withMain("sub pass[T]($f: Func, $x: T): T = $f($x)\n", "  print(pass({ \"{$_}!\" }, 2.5))\n"),
       New::RefusesAlike,
       "3:14: codegen built this lambda to return Float, but its body yields Str; annotate the lambda's parameter "
       "types"},
      {"a copied sub calling its parameter with a Str first and an Int at its end",
       withMain("sub both($f: Func, $n: Int): Int {\n  $a = $f(\"x\")\n  $f($n)\n}\n",
                "  print(both(sub($x) { 1 }, 2))\n"),
       New::RefusesAlike,
       "2:11: codegen built the function given to $f to take Int, got Str; annotate the lambda's parameter types"},
      {"a closure a sub returns, bound and passed on",
       withMain("sub mk($n: Int): Func[Int, Int] { sub($x: Int): Int { $x * $n } }\nsub use($f: Func): Int = $f(1)\n",
                "  $a = mk(2)\n  print(use($a))\n"),
       New::RefusesAlike,
       "5:9: codegen does not know the signature of the function given to use parameter $f, which the checker "
       "typed only as Func; pass a lambda written in place or the call that makes the function"},
      // A sub giving a function it does not end in the lambda of, of a type
      // no function value is held of: refused at the sub all the same.
      {"a sub giving a bound lambda that gives a list",
       withMain("sub pick($far: Bool): Func[Int, List[Int]] {\n  $f = sub($n: Int): List[Int] { [$n, $n] }\n  $f\n}\n",
                "  print(pick(true)(2).count())\n"),
       New::RefusesAlike,
       "1:1: codegen does not support sub pick returning a function other than closures of one lambda it writes yet"},
      {"a sub giving a lambda that takes a function, bound first",
       withMain("sub on(): Func[Func[Int, Int], Int] {\n  $g = sub($h: Func[Int, Int]): Int { $h(1) }\n  $g\n}\n",
                "  print(1)\n"),
       New::RefusesAlike,
       "1:1: codegen does not support sub on returning a function other than closures of one lambda it writes yet"},
  });
}

// A copy's body yielding another kind than its result is met as the copy
// is lowered, which only the lowering makes: the pass has no record of it.
TEST(AcceptFuncs, CopiesYieldingAnotherKindAreRefusedAlike) {
  const Case cases[] = {
      {"a generic sub given an annotated lambda giving Str for a Float",
       withMain("sub first[T]($f: Func, $x: T): T = $f($x)\n",
                "  print(first(sub($v: Float): Str { \"<{$v}>\" }, 1.5))\n"),
       New::RefusesAlike,
       "1:1: generic sub first returns Float for the types a call gives it, but its body yields Str; give its result "
       "a type parameter of its own"},
      {"a copied sub given a lambda giving Int for a Float",
       withMain("sub g($h: Func): Float = $h(2)\n", "  print(g(sub($v: Int): Int { $v }))\n"), New::RefusesAlike,
       "1:1: sub g returns Float, but with the function a call gives it its body yields Int; give it a function that "
       "returns Float"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    verdicts::expectAs(decide(c.source), c.byNew, c.message);
  }
}

// The forms beside those refused, which build.
TEST(AcceptFuncs, NearbyFormsBuild) {
  verdicts::expectEach({
      {"a lambda whose return gives its result's kind",
       withMain("", "  $f = sub($x: Int) {\n    if $x > 1 {\n      return 7\n    } else {\n      0\n    }\n    8\n  }\n"
                   "  print($f(3))\n"),
       New::Builds, ""},
      {"an in-place lambda whose return and tail agree",
       withMain("", "  @xs = [1, 2].map({\n    if $_ > 1 {\n      return 10\n    } else {\n      0\n    }\n    20\n  })\n"
                   "  print(@xs)\n"),
       New::Builds, ""},
      {"replace_with given a name bound to a Match callback",
       withMain("", "  $f = sub($m: Match): Str { \"<\" ~ $m.text ~ \">\" }\n  print(\"abc\".replace_with(/b/, $f))\n"),
       New::Builds, ""},
      {"a copied sub given a function giving its result",
       withMain("sub g($h: Func): Float = $h(2)\n", "  print(g(sub($v: Int): Float { 0.5 }))\n"), New::Builds, ""},
      {"an open lambda given to a generic sub, typed by its one call",
       withMain("sub pass[T]($f: Func, $x: T): T = $f($x)\n", "  print(pass({ $_ * 1.5 }, 2.5))\n"), New::Builds, ""},
      {"a copied sub calling its parameter with one kind",
       withMain("sub both($f: Func, $n: Int): Int {\n  $a = $f($n + 1)\n  $f($n)\n}\n",
                "  print(both(sub($x) { $x + 1 }, 2))\n"),
       New::Builds, ""},
  });
}

}  // namespace
}  // namespace vorn::lower
