// Generic subs as the passes before any body see them:
// the calls of a piece, which it types itself (refusing a call whose
// argument it cannot type, at the literal, before any body), the calls
// below a refused node it still specialises, the subs of class
// instantiations it makes late, methods without a result called in a
// piece, and a parameter or a result naming a generic class's
// instantiation it makes no copy of. Each program is built or refused
// under the listed rule, or declined (not built yet).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;

const std::string kPair = "sub pair[T]($a: T, $b: T): Str = \"({$a}, {$b})\"\n";
const std::string kFirstOr = "sub first_or[T](@xs: List[T], $d: T): T = @xs.get(0).unwrap_or($d)\n";
const std::string kIdent = "sub ident[T]($x: T): T = $x\n";

std::string untypedPieceMessage(const char* at, const char* sub) {
  return std::string(at) + ": codegen cannot specialize generic sub " + sub + " without interpolation argument types";
}

TEST(LowerGenericPieces, AnArgumentThePassesCannotTypeRefusesTheLiteral) {
  verdicts::expectEach({
      {"a negation of a loop's variable",
       kPair + "sub main() {\n  for $n in 1..2 {\n    print(\"{pair(30, -$n)}\")\n  }\n}\n", New::RefusesAlike,
       untypedPieceMessage("4:11", "pair")},
      {"a field", "class P {\n  has $.v: Int\n}\n" + kPair +
                      "sub main() {\n  $p = P(v: 2)\n  print(\"{pair($p.v, 4)}\")\n}\n",
       New::RefusesAlike, untypedPieceMessage("7:9", "pair")},
      {"an empty list", kFirstOr + "sub main() {\n  print(\"{first_or([], 4)}\")\n}\n", New::RefusesAlike,
       untypedPieceMessage("3:9", "first_or")},
      {"a negation of a row's call", kPair + "sub main() {\n  print(\"{pair(-[1].count(), 4)}\")\n}\n",
       New::RefusesAlike, untypedPieceMessage("3:9", "pair")},
      // A function value's call specialises nothing: its arguments are
      // scanned as a plain sub's are.
      {"a field given through a function value",
       "class P {\n  has $.v: Int\n}\n" + kIdent +
           "sub main() {\n  $f = sub($x: Int): Int { $x * 2 }\n  $p = P(v: 2)\n  print(\"{$f(ident($p.v))}\")\n}\n",
       New::RefusesAlike, untypedPieceMessage("8:9", "ident")},
      // A call of a prelude row is typed by nothing the passes know.
      {"a call of a row", kFirstOr + "sub main() {\n  print(\"{first_or([24].drop(1), 5)}\")\n}\n",
       New::RefusesAlike, untypedPieceMessage("3:9", "first_or")},
      {"a row called in the plain form after a name",
       kFirstOr + "sub main() {\n  @l = [1]\n  print(\"{first_or(@l, count(@l))}\")\n}\n", New::RefusesAlike,
       untypedPieceMessage("4:9", "first_or")},
      {"a negation after a call of a row", kFirstOr + "sub main() {\n  print(\"{first_or(['a'].take(0), -1)}\")\n}\n",
       New::RefusesAlike, untypedPieceMessage("3:9", "first_or")},
      // The scan types no call of a row, so it types nothing inside one.
      {"a row's call holding a call",
       kIdent + kFirstOr + "sub main() {\n  print(\"{first_or([2].drop(ident(1)), 5)}\")\n}\n", New::RefusesAlike,
       untypedPieceMessage("4:9", "first_or")},
      // A negation is of its operand's type.
      {"negations", kPair + kFirstOr + kIdent + "sub via($x: Int): Int = $x + 1\n" +
                        "sub main() {\n  $f = sub($x: Int): Int { $x * 2 }\n"
                        "  print(\"{pair(30, -4)} {first_or([-1, 2], 4)} {pair(2 * -3, 4)} {pair(!true, false)}\")\n"
                        "  print(\"{via(ident(-5))} {$f(ident(-5))} {pair(-via(1), 2)}\")\n}\n",
       New::Builds, ""},
      {"operators and concatenations", kPair + "sub main() {\n  print(\"{pair(2 * 3, 4 - 1)} {pair('a' ~ 'b', 'c')}\")\n}\n",
       New::Builds, ""},
  });
}

TEST(LowerGenericPieces, AGenericCallAsAnArgumentIsTypedByItsInstantiation) {
  verdicts::expectEach({
      {"nested instantiations",
       kIdent + kFirstOr + "sub main() {\n  print(\"{first_or([25, 2], ident(34))} {ident(ident(2.5))}\")\n}\n",
       New::Builds, ""},
      // A result naming a type parameter no parameter names is not told by
      // the arguments.
      {"a result the arguments do not tell",
       "sub none_of[T]($n: Int): Option[T] = None\n" + kPair +
           "sub main() {\n  print(\"{pair(none_of(1), none_of(2))}\")\n}\n",
       New::RefusesAlike, untypedPieceMessage("4:9", "pair")},
      {"a result the arguments tell",
       "sub some_of[T]($x: T): Option[T] = Some($x)\n" + kPair +
           "sub main() {\n  print(\"{pair(some_of(1), some_of(2))}\")\n}\n",
       New::Builds, ""},
  });
}

TEST(LowerGenericPieces, CallsBelowARefusedNodeAreSpecialisedAsThePassesDo) {
  const std::string meter = "class Meter {\n  has $.val: Int\n  sub scaled($self, $b: Str): Str = $b\n}\n";
  const std::string scaled = "3:3: codegen requires method Meter.scaled parameter $b to be Int or Float";
  verdicts::expectEach({
      {"a generic sub in the method form",
       meter + "sub has_it[T](@xs: List[T], $x: T): Bool = false\nsub main() {\n  $m = Meter(val: 1)\n"
               "  print($m.scaled((if [1, 2].has_it(2) { \"a\" } else { \"b\" })))\n}\n",
       New::RefusesAlike, scaled},
      {"a lambda of open parameters given to a generic sub",
       meter + "sub apply[T]($f: Func, $x: T): T = $f($x)\nsub main() {\n  $m = Meter(val: 1)\n"
               "  print($m.scaled((if true { apply(sub($s) = $s.trim(), \" pad \") } else { \"b\" })))\n}\n",
       New::RefusesAlike, scaled},
      {"a match over a name bound to a refused variant",
       "enum Tok[T] {\n  Left($p0: T)\n  North($p0: Str)\n}\nsub call_f($f: Func, $x: Int) {\n}\n"
       "sub main() {\n  $t = North(\"n\")\n  match $t {\n"
       "    _ { print(\"<{call_f(sub($b: Int): Int = $b, 1)}>\") }\n  }\n}\n",
       New::RefusesAlike, untypedPieceMessage("10:15", "call_f")},
  });
}

TEST(LowerGenericPieces, AGenericClassSubRefusedForEveryInstantiationIsOneRefusal) {
  verdicts::expectEach({
      {"an instantiation a lambda makes beside one a plain sub makes",
       "class Pair2[T] {\n  has $.label: T\n  sub show($self, $p: Int) {\n  }\n}\n"
       "sub build(): Pair2[Float] {\n  Pair2(label: 2.5)\n}\n"
       "sub main() {\n  $f = sub($x: Float) { print(Pair2(label: \"s\")) }\n  print(build())\n}\n",
       New::RefusesAlike, "3:3: codegen does not support sub show returning this type"},
  });
}

TEST(LowerGenericPieces, AMethodWithoutAResultInAPieceGivesWhatItsBodyGives) {
  verdicts::expectEach({
      {"Unit, Int and Str",
       "class Item {\n  has $.h: Str\n  sub none($self, $p: Int) {\n  }\n  sub twice($self, $p: Int) {\n    $p * 2\n  }\n"
       "  sub tag($self) {\n    \"<\" ~ $self.h ~ \">\"\n  }\n}\n"
       "sub main() {\n  $b = Item(h: \"x\")\n  print(\"{$b.none(3)} {$b.twice(5)} {$b.tag()}\")\n}\n",
       New::Builds, ""},
  });
}

TEST(LowerGenericPieces, AParameterOrResultOfAnInstantiationWithoutACopyRefusesTheSub) {
  const std::string acc = "class Acc[T] {\n  has $.items: T\n  has $.name: ";
  verdicts::expectEach({
      {"a field of an Option",
       acc + "Option[Int]\n}\nsub render($n: Int, $acc: Acc[Str]): Int {\n  $n\n}\n"
             "sub main() {\n  print(render(1, Acc(items: \"a\", name: Some(2))))\n}\n",
       New::RefusesAlike,
       "5:1: codegen does not support sub render parameter $acc of type Acc[Str]; parameters may be Int, Bool, Str, "
       "Float, Regex, Match, parse trees, functions, lists, maps, Options, Results, classes and enums"},
      {"a result", acc + "Option[Int]\n}\nsub make($n: Int): Acc[Int] {\n  Acc(items: $n, name: None)\n}\n"
                       "sub main() {\n  print(1)\n}\n",
       New::RefusesAlike, "5:1: codegen does not support sub make returning a Acc[Int]"},
      // Its parameters are never looked at: one naming an instantiation
      // without a copy neither.
      {"a result, before a parameter of an instantiation without a copy",
       acc + "Option[Int]\n}\nsub make($prev: Acc[Str], $n: Int): Acc[Int] {\n  print($prev)\n  Acc(items: $n, name: None)\n}\n"
             "sub main() {\n  print(1)\n}\n",
       New::RefusesAlike, "5:1: codegen does not support sub make returning a Acc[Int]"},
      // The call's value is nothing here: main, which reads it, is never
      // compiled after the refusal in a plain sub.
      {"a result read", acc + "Option[Int]\n}\nsub make($n: Int): Acc[Int] {\n  Acc(items: $n, name: None)\n}\n"
                            "sub main() {\n  print(make(1).items)\n}\n",
       New::RefusesAlike, "5:1: codegen does not support sub make returning a Acc[Int]"},
      // The parameters after the refused one are never looked at, and one
      // without a result is taken as the checker's scalar.
      {"a later parameter of another instantiation without a copy",
       acc + "Option[Int]\n}\nsub render($n: Int, $acc: Acc[Str], $b: Acc[Int]): Int {\n  $n\n}\n"
             "sub main() {\n  print(render(1, Acc(items: \"a\", name: None), Acc(items: 2, name: Some(2))))\n}\n",
       New::RefusesAlike,
       "5:1: codegen does not support sub render parameter $acc of type Acc[Str]; parameters may be Int, Bool, Str, "
       "Float, Regex, Match, parse trees, functions, lists, maps, Options, Results, classes and enums"},
      {"a later parameter given names",
       acc + "Option[Int]\n}\nsub render($n: Int, $acc: Acc[Str], $b: Acc[Int]): Int {\n  $n\n}\n"
             "sub pass($a: Acc[Str], $b: Acc[Int]): Int = render(1, $a, $b)\nsub main() {\n  print(1)\n}\n",
       New::RefusesAlike,
       "5:1: codegen does not support sub render parameter $acc of type Acc[Str]; parameters may be Int, Bool, Str, "
       "Float, Regex, Match, parse trees, functions, lists, maps, Options, Results, classes and enums"},
      {"a sub without a result",
       acc + "Option[Int]\n}\nsub render($n: Int, $acc: Acc[Str], $b: Acc[Int]) {\n  print($n)\n}\n"
             "sub main() {\n  print(1)\n}\n",
       New::RefusesAlike,
       "5:1: codegen does not support sub render parameter $acc of type Acc[Str]; parameters may be Int, Bool, Str, "
       "Float, Regex, Match, parse trees, functions, lists, maps, Options, Results, classes and enums"},
      // An Option or a Result of scalars, as the result or a parameter
      // before, is held as any.
      {"a carrier before it and as the result",
       acc + "Option[Int]\n}\nsub render($o: Option[Str], $acc: Acc[Int]): Result[Bool, Int] {\n  Ok(true)\n}\n"
             "sub main() {\n  print(1)\n}\n",
       New::RefusesAlike,
       "5:1: codegen does not support sub render parameter $acc of type Acc[Int]; parameters may be Int, Bool, Str, "
       "Float, Regex, Match, parse trees, functions, lists, maps, Options, Results, classes and enums"},
      {"fields it copies", acc + "Int\n}\nsub render($n: Int, $acc: Acc[Str]): Int {\n  $n + $acc.name\n}\n"
                                 "sub main() {\n  print(render(1, Acc(items: \"a\", name: 2)))\n}\n",
       New::Builds, ""},
  });
}

}  // namespace
}  // namespace vorn::lower
