// Option and Result carriers in interpolations' pieces, where the back end
// has none of the checker's records: a bare Some, Ok, Err or None
// is built as the carrier its context gives (the sub's own result, a plain
// sub's parameter annotated with a carrier, also through nested literals),
// refused where there is none or it does not fit; == and != of two
// carriers it types there are refused once both are computed; and_then and
// or_else of a carrier it types there, with a body giving one it types
// alike, expand in place. The lowering builds, refuses under the listed
// rule or declines each as the table says, and refuses nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;

const std::string kHalf = "sub half($n: Int): Option[Int] = if $n > 0 { Some($n / 2) } else { None }\n";
const std::string kParse =
    "sub parse($good: Bool, $n: Int): Result[Int, Str] {\n  if $good { Ok($n) } else { Err('bad') }\n}\n";
const std::string kShow = "sub show($o: Option[Str]) {\n  print($o)\n}\n";

// main's call of a sub `f` taking a Str, after the sub itself.
std::string withMain(const std::string& sub) { return sub + "sub main() {\n  print(f('a'))\n}\n"; }

TEST(LowerPieces5, ConstructorsInPiecesTakeTheirContextsCarrier) {
  verdicts::expectEach({
      {"the sub's declared Option", withMain("sub f($s: Str): Option[Str] {\n  print(\"{Some($s)} {None}\")\n  None\n}\n"),
       New::Builds, ""},
      {"the sub's Option the checker settles",
       withMain("sub f($s: Str) {\n  print(\"<{Some($s ~ '!')}>\")\n  Some($s)\n}\n"), New::Builds, ""},
      {"the sub's declared Result",
       withMain("sub f($s: Str): Result[Int, Str] {\n  print(\"{Ok(1)} {Err($s)}\")\n  Ok(2)\n}\n"), New::Builds, ""},
      {"a plain sub's argument's own piece",
       withMain("sub f($s: Str): Option[Str] = Some(\"{Some($s)}\")\n"), New::Builds, ""},
      {"an annotated parameter, in a piece of the argument's payload",
       kShow + "sub main() {\n  $y = 'w'\n  show(Some(\"{Some($y)}/{$y}\"))\n}\n", New::Builds, ""},
      {"a returned value's piece", withMain("sub f($s: Str): Option[Str] {\n  return Some(\"{None}\")\n}\n"),
       New::Builds, ""},
      // Where the context gives none, or one of the other kind, the back
      // end refuses the constructor before its payload is computed.
      {"a constructor of the other carrier",
       withMain("sub f($s: Str): Option[Str] {\n  print(\"{Ok(1)}\")\n  None\n}\n"), New::RefusesAlike,
       "2:11: codegen expected an Option here, not Ok"},
      {"a None where a Result is given",
       withMain("sub f($s: Str): Result[Int, Str] {\n  mut $i = 0\n  while $i < 1 {\n    $i = $i + 1\n"
                "    print(\"{None}\")\n  }\n  Ok($i)\n}\n"),
       New::RefusesAlike, "5:13: codegen expected a Result here, not None"},
      {"no carrier around it", "sub main() {\n  print(\"{Some(1)}\")\n}\n", New::RefusesAlike,
       "2:11: cannot infer the Option/Result type for Some in codegen"},
      {"a sub giving no carrier", "sub f($n: Int): Int {\n  $t = \"<{Err($n)}>\"\n  print($t)\n  $n\n}\n"
                                  "sub main() {\n  print(f(1))\n}\n",
       New::RefusesAlike, "2:11: cannot infer the Option/Result type for Err in codegen"},
      {"a parameter annotated otherwise keeps the context's", kShow +
           "sub take($s: Str) {\n  print($s)\n}\nsub main() {\n  take(\"{Some(1)}\")\n}\n",
       New::RefusesAlike, "8:10: cannot infer the Option/Result type for Some in codegen"},
      {"after a refusal met first",
       "sub main() {\n  $r = 1..2\n  print(\"{Some(1)}\")\n}\n", New::RefusesAlike,
       "2:8: codegen does not support a range in this position"},
      // A payload of another type is refused once computed.
      // A variant's payloads and a class's fields keep the context.
      {"a variant's payload", "enum Kind {\n  Num($s: Str, $n: Int)\n}\n" +
           withMain("sub f($s: Str): Option[Int] {\n  $k = Num(\"{Some(1)}\", 2)\n  print($k)\n  None\n}\n"),
       New::Builds, ""},
      {"a class's field", "class Box {\n  has $.s: Str\n}\n" +
           withMain("sub f($s: Str): Int {\n  $k = Box(s: \"{Some(1)}\")\n  print($k)\n  1\n}\n"),
       New::RefusesAlike, "5:17: cannot infer the Option/Result type for Some in codegen"},
      {"a function value's argument", withMain("sub f($s: Str): Int {\n  $g = sub($o: Str): Str = \"A-{$o}\"\n"
                                               "  print($g(\"{Some(3)}\"))\n  1\n}\n"),
       New::RefusesAlike, "3:14: cannot infer the Option/Result type for Some in codegen"},
      {"a payload of another type",
       withMain("sub f($s: Str): Option[Str] {\n  print(\"{Some(1)}\")\n  None\n}\n"), New::RefusesAlike,
       "2:11: codegen took this Option to hold Str, but the Some payload is Int"},
      {"a branch of an if giving no carrier",
       withMain("sub f($s: Str): Option[Str] {\n  $t = if $s == 'a' { \"{Some($s)}\" } else { $s }\n  Some($t)\n}\n"),
       New::Builds, ""},
      // A lambda expanded in place keeps the context around it, unless
      // the checker types its result as a carrier; one made a function of
      // takes its written result, none where that is no carrier.
      {"a lambda's body expanded in place", "sub main() {\n  print([1].map(sub($q: Int): Str { \"{Some($q)}\" }))\n}\n",
       New::RefusesAlike, "2:39: cannot infer the Option/Result type for Some in codegen"},
      {"a lambda's body expanded in place in a sub giving an Option",
       withMain("sub f($s: Str): Option[Int] {\n  print([1, 2].map(sub($q: Int): Str { \"{Some($q)}\" }))\n  None\n}\n"),
       New::Builds, ""},
      {"a lambda giving a carrier expanded in place",
       withMain("sub f($s: Str): Int {\n  print(Some(3).and_then(sub($q: Int): Option[Int] {\n"
                "    print(\"{Some($q)} {Ok(1)}\")\n    Some($q)\n  }))\n  1\n}\n"),
       New::RefusesAlike, "3:24: codegen expected an Option here, not Ok"},
      {"a lambda bound to a name, in a sub giving an Option",
       withMain("sub f($s: Str): Option[Int] {\n  $g = sub($q: Int): Str { \"{Some($q)}\" }\n  print($g(1))\n  None\n}\n"),
       New::RefusesAlike, "2:30: cannot infer the Option/Result type for Some in codegen"},
      {"a lambda given to a sub", "sub ap($f: Func[Int, Str], $x: Int): Str = $f($x)\n"
                                  "sub main() {\n  print(ap(sub($q: Int): Str { \"{None}\" }, 2))\n}\n",
       New::RefusesAlike, "3:34: cannot infer the Option/Result type for None in codegen"},
  });
}

// A binding's value is built in the carrier its annotation writes, else
// the one the name it sets again holds; an annotation of no carrier, or a
// name holding none, keeps the context around the binding.
TEST(LowerPieces5, ABindingsValueTakesItsAnnotationsOrItsNamesCarrier) {
  verdicts::expectEach({
      {"a Str set again in a sub giving an Option",
       withMain("sub f($s: Str): Option[Str] {\n  mut $t: Str = 'c'\n  $t = \"{Some($s)}\"\n  print($t)\n  None\n}\n"),
       New::Builds, ""},
      {"annotated with no carrier",
       withMain("sub f($s: Str): Result[Str, Int] {\n  $t: Str = \"{Ok($s)}\"\n  Ok($t)\n}\n"), New::Builds, ""},
      {"annotated with a carrier, in a sub giving none",
       withMain("sub f($s: Str): Int {\n  $t: Option[Str] = Some(\"{None}\")\n  print($t)\n  1\n}\n"), New::Builds,
       ""},
      {"a carrier set again", withMain("sub f($s: Str): Int {\n  mut $o: Result[Str, Int] = Ok('a')\n  $o = Ok(\"{Err(2)}\")\n"
                                       "  print($o)\n  2\n}\n"),
       New::Builds, ""},
      {"a Str set again in a sub giving none",
       "sub f(): Str {\n  mut $res: Str = 'c'\n  $res = (\"{Some('raw')}\" ~~ /(?<w>[a-z]+)/).map(sub($g: Match): Str { 'b' })"
       ".unwrap_or('-')\n  $res\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "3:13: cannot infer the Option/Result type for Some in codegen"},
      {"annotated with no carrier, in a sub giving the other",
       withMain("sub f($s: Str): Option[Str] {\n  $t: Str = \"{Err($s)}\"\n  Some($t)\n}\n"), New::RefusesAlike,
       "2:15: codegen expected an Option here, not Err"},
      {"annotated with the other carrier",
       withMain("sub f($s: Str): Int {\n  $t: Result[Str, Str] = Ok(\"{Some($s)}\")\n  1\n}\n"), New::RefusesAlike,
       "2:31: codegen expected a Result here, not Some"},
      // `mut` of a name its block bound sets that binding's one C local,
      // and takes the carrier it holds.
      {"mut of a carrier again",
       withMain("sub f($s: Str): Int {\n  mut $o: Result[Str, Int] = Ok('a')\n  mut $o = Ok(\"{Some(2)}\")\n"
                "  print($o)\n  2\n}\n"),
       New::RefusesAlike, "3:17: codegen expected a Result here, not Some"},
      {"mut of a carrier again, its payload another scalar",
       withMain("sub f($s: Str): Int {\n  mut $o: Result[Str, Int] = Ok('a')\n  mut $o = Ok(\"{Ok(2)}\")\n"
                "  print($o)\n  2\n}\n"),
       New::RefusesAlike, "3:17: codegen took this Result to hold Str, but the Ok payload is Int"},
      {"mut of a Str again keeps the context",
       withMain("sub f($s: Str): Option[Int] {\n  mut $q = 'x'\n  mut $q = \"{Some(1)}\"\n  print($q)\n"
                "  if true {\n    mut $o: Result[Str, Int] = Ok('a')\n    mut $o = Err(if \"{None}\" == '' { 1 } else { 2 })\n"
                "    print($o)\n  }\n  None\n}\n"),
       New::RefusesAlike, "7:23: codegen expected a Result here, not None"},
      {"mut of a carrier again, built", withMain("sub f($s: Str): Option[Int] {\n  mut $o = Some(1)\n"
                                                 "  mut $o = Some(if \"{Some(3)}\" == '' { 1 } else { 2 })\n"
                                                 "  print($o)\n  $o\n}\n"),
       New::Builds, ""},
  });
}

// An if whose own type and branches' values the checker types as no
// carrier keeps the context around it, for its condition and branches; one
// settling a carrier gives that carrier.
TEST(LowerPieces5, AnIfSettlingNoCarrierKeepsTheContext) {
  verdicts::expectEach({
      {"branches of a statement",
       withMain("sub f($s: Str): Option[Str] {\n  if $s == 'a' {\n    print(\"{Some($s)}\")\n  } else if $s == 'b' {\n"
                "    $t = \"{None}\"\n    print($t)\n  } else {\n    print('c')\n  }\n  None\n}\n"),
       New::Builds, ""},
      {"a condition and a branch's value",
       withMain("sub f($s: Str): Result[Int, Str] {\n  if \"{Ok(1)}\" == $s { print(1) }\n"
                "  $v = if $s == 'a' { \"{Err($s)}\" } else { $s }\n  print($v)\n  Ok(2)\n}\n"),
       New::Builds, ""},
      {"in a loop of a sub giving none",
       withMain("sub f($s: Str): Int {\n  for $i in 1..2 {\n    if $i > 1 { print(\"{Some($i)}\") }\n  }\n  1\n}\n"),
       New::RefusesAlike, "3:25: cannot infer the Option/Result type for Some in codegen"},
      {"a constructor of the other carrier",
       withMain("sub f($s: Str): Option[Int] {\n  if $s == 'a' { print(\"{Ok(1)}\") }\n  None\n}\n"), New::RefusesAlike,
       "2:26: codegen expected an Option here, not Ok"},
      {"branches giving a carrier",
       withMain("sub f($s: Str): Option[Int] {\n  $o = if $s == 'a' {\n    print(\"{Some(1)}\")\n    Ok(1)\n"
                "  } else { Err('x') }\n  print($o)\n  None\n}\n"),
       New::RefusesAlike, "3:13: codegen expected a Result here, not Some"},
      {"branches giving a carrier of another payload",
       withMain("sub f($s: Str): Int {\n  $o = if $s == 'a' {\n    print(\"{Some(1.5)}\")\n    Some(1)\n"
                "  } else { None }\n  print($o)\n  1\n}\n"),
       New::RefusesAlike, "3:13: codegen took this Option to hold Int, but the Some payload is Float"},
      // The sides settle one at a time, each from the first value settling
      // it; an if inside keeps the carrier its branches settle.
      {"branches settling a carrier side by side",
       withMain("sub f($s: Str): Int {\n  $o = if \"{Ok(3)}\" == $s {\n    print(\"then {Err('no')}\")\n    Ok(1)\n"
                "  } else {\n    if $s == 'b' { print(\"<{Ok(7)}>\") }\n    Err('b')\n  }\n  print($o)\n  1\n}\n"),
       New::Builds, ""},
      // Branches leaving a side open keep the context; the lowering does
      // not build yet the if whose type the checker left open before its
      // branches.
      {"branches leaving a side open keep the context",
       withMain("sub f($s: Str): Int {\n  $o = if $s == 'a' {\n    print(\"{Ok(1)}\")\n    None\n"
                "  } else { None }\n  print($o)\n  1\n}\n"),
       New::Declines, "3:13: cannot infer the Option/Result type for Ok in codegen"},
  });
}

TEST(LowerPieces5, CarrierEqualityInPiecesIsRefusedOnceBothAreComputed) {
  verdicts::expectEach({
      {"a name and a call", kHalf + "sub main() {\n  $o = half(3)\n  print(\"{$o == half(3)}\")\n}\n",
       New::RefusesAlike, "4:11: codegen does not support == on Option/Result values yet"},
      {"two calls", kParse + "sub main() {\n  print(\"x{parse(true, 1) != parse(false, 1)}\")\n}\n",
       New::RefusesAlike, "5:12: codegen does not support != on Option/Result values yet"},
      // An operand refused first is what the build reports.
      {"after a refused operand", kHalf + "sub main() {\n  print(\"{half(1) == half(1.5)}\")\n}\n",
       New::RefusesAlike, "3:27: codegen requires an Int here, got Float"},
  });
}

// So is an enum's, that is not generic: a name bound to one, a bare
// variant, a variant built.
// A piece the checker would report something in has no records: the back
// end finds a plain call's sub by its name there, and refuses an
// argument of another kind than its parameter once it is computed.
TEST(LowerPieces5, ArgumentsOfAnotherKindInAPieceWithoutRecordsAreRefused) {
  const std::string subs = "sub dbl($n: Int): Int = $n * 2\nsub tag($s: Str): Str = \"<$s>\"\n"
                           "sub fl($x: Float): Float = $x / 2.0\nsub yes($b: Bool): Bool = !$b\n";
  auto inMain = [&](const std::string& piece) { return subs + "sub main() {\n  print(\"" + piece + "\")\n}\n"; };
  verdicts::expectEach({
      {"a Str for an Int", inMain("{dbl(dbl(1)) + dbl('x')}"), New::RefusesAlike,
       "6:29: codegen requires an Int here, got Str"},
      {"an Int for a Str", inMain("{tag(1)}"), New::RefusesAlike,
       "6:15: sub tag parameter $s expects Str, got Int for codegen"},
      {"an Int for a Float", inMain("a{fl(2)}"), New::RefusesAlike,
       "6:15: sub fl parameter $x expects Float, got Int for codegen"},
      {"an Int for a Bool", inMain("{yes(3)}"), New::RefusesAlike, "6:15: sub yes parameter $b expects Bool, got Int"},
  });
}

TEST(LowerPieces5, EnumEqualityInPiecesIsRefusedOnceBothAreComputed) {
  const std::string sig = "enum Sig {\n  Num($v: Float)\n  Dot\n}\n";
  verdicts::expectEach({
      {"a name and a bare variant", sig + "sub main() {\n  $s = Dot\n  print(\"{$s == Dot}\")\n}\n",
       New::RefusesAlike, "7:11: codegen does not support == on Enum values yet"},
      {"a variant built and a bare one", sig + "sub main() {\n  print(\"a {Num(0.1) != Dot}\")\n}\n",
       New::RefusesAlike, "6:13: codegen does not support != on Enum values yet"},
      {"in a sub before main", sig + "sub f(): Str = \"{Dot == Num(1.5)}\"\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "5:18: codegen does not support == on Enum values yet"},
  });
}

// A carrier's callback given as a named sub in a piece is refused once the
// receiver, which the back end types itself there, is computed.
TEST(LowerPieces5, NamedSubsAsCarrierCallbacksInPiecesAreRefused) {
  const std::string subs =
      "sub opt_int($x: Int): Option[Int] = Some($x)\nsub res($x: Int): Result[Int, Str] = Ok($x)\n"
      "sub dflt_int(): Int = 0\nsub dflt_opt($x: Int): Option[Int] = Some($x)\nsub fix($e: Str): Str = $e\n";
  const std::string refused = " requires a lambda written in place for codegen, not a function value or a named sub: "
                              "write a lambda that calls it";
  verdicts::expectEach({
      {"and_then of a name", subs + "sub main() {\n  $o = opt_int(2)\n  print(\"<{$o.and_then(dflt_opt)}>\")\n}\n",
       New::RefusesAlike, "8:12: and_then" + refused},
      {"unwrap_or_else of a call", subs + "sub main() {\n  print(\"<{opt_int(6).unwrap_or_else(dflt_int)}>\")\n}\n",
       New::RefusesAlike, "7:12: unwrap_or_else" + refused},
      {"map_err of a call", subs + "sub f(): Str = \"<{res(1).map_err(fix)}>\"\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "6:19: map_err" + refused},
      // get of a list written or named there gives an Option of its
      // elements.
      {"unwrap_or_else of a list literal's get",
       subs + "sub main() {\n  print(\"<{[23].get(9).unwrap_or_else(dflt_int)}>\")\n}\n", New::RefusesAlike,
       "7:12: unwrap_or_else" + refused},
      {"and_then of a list name's get",
       subs + "sub main() {\n  @l = [4, 5]\n  print(\"{1}<{@l.get(1).and_then(dflt_opt)}>\")\n}\n", New::RefusesAlike,
       "8:15: and_then" + refused},
  });
}

TEST(LowerPieces5, AndThenAndOrElseOfCarriersTypedInPieces) {
  verdicts::expectEach({
      {"and_then of a call by a plain sub", kHalf + "sub main() {\n  print(\"{half(8).and_then({ half($_) })}\")\n}\n",
       New::Builds, ""},
      {"and_then of a name by get",
       kHalf + "sub main() {\n  $h = half(3)\n  $t = 'x'\n"
               "  print(\"{$h.and_then(sub($v: Int): Option[Str] { [$t].get($v) })}\")\n}\n",
       New::Builds, ""},
      {"and_then of a Result", kParse + "sub main() {\n  print(\"{parse(true, 3).and_then({ parse(false, $_) })}\")\n}\n",
       New::Builds, ""},
      {"or_else of a Result",
       kParse + "sub main() {\n  print(\"{parse(false, 3).or_else(sub($e: Str): Result[Int, Str] { parse(true, 7) })}\")\n}\n",
       New::Builds, ""},
      // A lambda run in place there, and an if there, keep the context
      // (the back end has no record of either's type): a constructor
      // it gives no carrier for, or one of the other kind, is refused.
      {"a constructor as the body", kHalf + "sub main() {\n  print(\"{half(8).and_then({ Some($_ + 1) })}\")\n}\n",
       New::RefusesAlike, "3:30: cannot infer the Option/Result type for Some in codegen"},
      {"a constructor in an if of the body, in a sub giving a Result",
       kHalf + "sub f($n: Int): Result[Int, Str] {\n"
               "  print(\"{half($n).and_then(sub($v: Int): Option[Int] { if $v > 1 { Some($v) } else { None } })}\")\n"
               "  Ok($n)\n}\nsub main() {\n  print(f(4))\n}\n",
       New::RefusesAlike, "3:69: codegen expected a Result here, not Some"},
      {"a constructor in an if of a piece, in a sub giving an Option",
       "sub f($n: Int): Option[Int] {\n  print(\"{if $n > 1 { Ok($n) } else { Err('e') }}\")\n  None\n}\n"
       "sub main() {\n  print(f(4))\n}\n",
       New::RefusesAlike, "2:23: codegen expected an Option here, not Ok"},
      {"a constructor in an if of a piece, in a sub giving no carrier",
       "sub f($n: Int): Int {\n  print(\"{if $n > 1 { Some($n) } else { None }}\")\n  $n\n}\n"
       "sub main() {\n  print(f(4))\n}\n",
       New::RefusesAlike, "2:23: cannot infer the Option/Result type for Some in codegen"},
      // The checker leaves a piece's callback giving another error
      // unreported; the back end refuses it, and the receiver's Err
      // has no place in the callback's Result.
      {"and_then giving another error",
       kParse + "sub more($n: Int): Result[Int, Float] = Ok($n)\n"
                "sub main() {\n  $r = parse(false, 1)\n  print(\"{$r.and_then({ more($_) })}\")\n}\n",
       New::RefusesAlike, "7:11: Result.and_then error type Float does not match receiver Str"},
      {"and_then of a map_err's Result giving another error",
       kParse + "sub main() {\n  print(\"{parse(false, 1).map_err({ 1.5 }).and_then({ parse(true, $_) })}\")\n}\n",
       New::RefusesAlike, "5:11: Result.and_then error type Str does not match receiver Float"},
  });
}

}  // namespace
}  // namespace vorn::lower
