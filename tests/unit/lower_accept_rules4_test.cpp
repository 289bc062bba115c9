// The acceptance pass on an enum's method called on a receiver the build
// cannot hold as an enum value (an if or a match): refused under the
// listed rule, also where a plain sub shares the method's name (the built
// program once called that sub instead); the same call on a name, a
// variant or a call is built. Also a
// refused value set to a mutable name, the captures of a lambda given to a
// sub, a name nothing binds read in a piece, a piece that does not parse
// and the text of a recursive enum in a piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::decide;
using verdicts::Outcome;

const std::string kPick =
    "enum Eb {\n  Ebv0\n  Ebv1($n: Int)\n"
    "  sub pick($self, $k: Int): Int { match $self { Ebv0 { $k } Ebv1($n) { $n + $k } } }\n}\n";

struct Case {
  const char* name;
  std::string program;
  const char* refused;  // "L:C: message", or null when both build it
};

TEST(AcceptRules4, AnEnumMethodOnAComputedReceiverIsRefusedAlike) {
  const std::vector<Case> cases = {
      {"on an if", kPick + "sub main() {\n  print((if true { Ebv0 } else { Ebv1(2) }).pick(1))\n}\n",
       "7:10: codegen does not support method pick called on a Eb value yet"},
      {"on a match, beside a sub of that name",
       kPick + "sub pick($e: Eb, $k: Int): Int { 100 + $k }\n"
               "sub main() {\n  print((match 3 { 3 { Ebv1(4) } _ { Ebv0 } }).pick(1))\n}\n",
       "8:10: codegen does not support method pick called on a Eb value yet"},
      // The arguments are not computed first: a refusal in one is not met.
      {"before its arguments",
       kPick + "sub main() {\n  $r = (if true { Ebv0 } else { Ebv1(2) }).pick([1][5])\n  print($r)\n}\n",
       "7:9: codegen does not support method pick called on a Eb value yet"},
      {"on a name", kPick + "sub main() {\n  $e = if true { Ebv0 } else { Ebv1(2) }\n  print($e.pick(1))\n}\n",
       nullptr},
      {"on a variant and on a call",
       kPick + "sub mk(): Eb { Ebv1(7) }\nsub pick($e: Eb, $k: Int): Int { 100 + $k }\n"
               "sub main() {\n  print(Ebv1(1).pick(3))\n  print(mk().pick(3))\n}\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.program);
    if (!c.refused) {
      EXPECT_FALSE(o.refused) << o.refused->message;
      EXPECT_FALSE(o.newRefused);
      EXPECT_FALSE(o.newDeclined);
      continue;
    }
    ASSERT_TRUE(o.refused) << "built";
    EXPECT_EQ(o.refused->rule, codegen::Rule::methodCall);
    EXPECT_EQ(o.refused->message, c.refused);
    EXPECT_TRUE(o.refusedAlike()) << (o.newDeclined ? "declined" : "built");
    EXPECT_TRUE(o.decidedByThePass());
  }
}

// A refused value stands as a temporary of what type the lowering can
// give it; set to a mutable name of the type the checker knows, it is no
// reason to decline, as the program is refused anyway.
TEST(AcceptRules4, ARefusedValueSetToAMutableNameIsRefusedAlike) {
  Outcome o = decide(
      "class Bag[T] {\n  has $.next: T\n  has $!first: Int\n"
      "  sub describe($self, $nv: T): Bag[T] = Bag(next: $nv, first: $!first)\n}\n"
      "sub mix(): Bag[Str] {\n  mut $res: Bag[Str] = Bag(next: \"c\", first: 7)\n"
      "  $res = $res.describe(\"a\")\n  $res\n}\nsub main() {\n  print(mix().next)\n}\n");
  ASSERT_TRUE(o.refused) << "built";
  EXPECT_EQ(o.refused->message, "4:3: codegen requires method Bag__Str_Int.describe parameter $nv to be Int or Float");
  EXPECT_TRUE(o.refusedAlike()) << (o.newDeclined ? "declined" : "built");
}

// A lambda given to a plain sub is a closure made among the arguments,
// refused at the lambda for what it captures, after the arguments before
// it; so is one written with its parameters' types given to a generic sub
// taking an open function, or one whose parameter is annotated `Func[T, R]`.
TEST(AcceptRules4, ALambdaGivenToASubIsRefusedForItsCaptures) {
  const std::string subs =
      "sub call_f($n: Int, $f: Func[Int, Str]): Str { $f($n) }\n"
      "sub ap[T]($f: Func[T, Str], $x: T): Str { $f($x) }\n"
      "sub apo[T]($x: T, $f: Func): Str { $f($x) }\n"
      "sub main() {\n  $g = sub($s: Str): Str { $s ~ \"!\" }\n";
  struct Case {
    const char* call;
    const char* refused;
    bool alike;
  };
  const std::vector<Case> cases = {
      {"print(call_f(3, sub($c: Int): Str = $g(\"abc\")))", "6:19: codegen does not support a closure capturing $g, "
                                                           "a function value: pass it to the lambda as a parameter",
       true},
      {"print(call_f([1, 2].count(), sub($c: Int): Str = $g(\"abc\")))",
       "6:32: codegen does not support a closure capturing $g, a function value: pass it to the lambda as a parameter",
       true},
      {"print(ap(sub($c: Int): Str = $g(\"abc\"), 3))",
       "6:12: codegen does not support a closure capturing $g, a function value: pass it to the lambda as a parameter",
       true},
      {"print(apo([3].count(), sub($c: Int): Str = $g(\"abc\")))",
       "6:26: codegen does not support a closure capturing $g, a function value: pass it to the lambda as a parameter",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Outcome o = decide(subs + "  " + c.call + "\n}\n");
    ASSERT_TRUE(o.refused) << "built";
    EXPECT_EQ(o.refused->message, c.refused);
    if (c.alike)
      EXPECT_TRUE(o.refusedAlike()) << (o.newDeclined ? "declined" : "built");
    else
      EXPECT_TRUE(o.newDeclined);
  }
  Outcome built = decide(subs + "  $k = 2\n  print(call_f(3, sub($c: Int): Str = \"{$c + $k}\"))\n}\n");
  EXPECT_FALSE(built.refused) << built.refused->message;
  EXPECT_FALSE(built.newDeclined);
  EXPECT_FALSE(built.newRefused);
}

// The checker leaves a piece's names unchecked; a name the sub binds
// nowhere, or only in a block that ended, read in a piece, has no C local:
// refused where it is read, a sigil piece's at the literal, which reads
// it. One bound in a block still open, or read by a lambda, is built.
TEST(AcceptRules4, ANameNothingBindsReadInAPieceIsRefused) {
  using verdicts::New;
  verdicts::expectEach({
      {"in a plain sub", "sub f($n: Int): Str {\n  $u = \"{$n + 1}{@zz}\"\n  $u\n}\nsub main() {\n  print(f(1))\n}\n",
       New::RefusesAlike, "2:18: undefined variable @zz for codegen"},
      {"after a piece computed first", "sub main() {\n  print(\"{print(1)}{$lo}\")\n}\n", New::RefusesAlike,
       "2:21: undefined variable $lo for codegen"},
      {"a sigil piece", "sub main() {\n  $s = 'x'\n  print(\"a $zz {$s}\")\n}\n", New::RefusesAlike,
       "3:9: undefined binding $zz in interpolation for codegen"},
      {"a sigil piece after a piece computed first",
       "sub f(): Str {\n  $y = \"{print(34)}@s-@s.\"\n  $y\n}\nsub main() {\n  print(f())\n}\n", New::RefusesAlike,
       "2:8: undefined binding @s in interpolation for codegen"},
      {"a sigil piece bound in a block that ended",
       "sub main() {\n  if true {\n    $t = 1\n  }\n  print(\"a $t\")\n}\n", New::RefusesAlike,
       "5:9: undefined binding $t in interpolation for codegen"},
      {"bound in a block that ended", "sub main() {\n  if true {\n    $t = 1\n  }\n  print(\"{$t}\")\n}\n",
       New::RefusesAlike, "5:11: undefined variable $t for codegen"},
      {"bound after the piece", "sub main() {\n  print(\"<$t>\")\n  $t = 1\n  print($t)\n}\n", New::RefusesAlike,
       "2:9: undefined binding $t in interpolation for codegen"},
      {"bound in blocks still open, a loop's and an arm's",
       "sub main() {\n  $n = 1\n  for $i in 1..2 {\n    match $i {\n      1 { $t = 2\n print(\"$n $i {$t}\") }\n"
       "      _ { print(\"$n\") }\n    }\n  }\n}\n",
       New::Builds, ""},
      {"read by a lambda", "sub main() {\n  $t = 3\n  $f = sub($x: Int): Str { \"{$x}:$t\" }\n  print($f(1))\n}\n",
       New::Builds, ""},
  });
}

// A plain sub whose result or parameter is of a type no value is held of
// (a Match or Never result, a Unit or Range parameter, one without a type
// the body does not call) is refused as its compilation starts, after the
// parameters before it that are held as they are. A call compiled before
// the sub meets its argument first: there the lowering declines.
TEST(AcceptRules4, ASubOfATypeNoValueIsHeldOfIsRefusedAsItStarts) {
  using verdicts::New;
  const std::string kMay =
      "; parameters may be Int, Bool, Str, Float, Regex, Match, parse trees, functions, lists, maps, Options, "
      "Results, classes and enums";
  verdicts::expectEach({
      {"a Match result read by its caller",
       "sub first($s: Str): Match = ($s ~~ /a/).unwrap()\nsub main() {\n  print(first(\"ab\").text)\n}\n",
       New::RefusesAlike,
       "1:1: codegen does not support sub first returning a Match: return an Option[Match], or what the caller "
       "reads of it"},
      {"a Never result", "sub stop(): Never = panic(\"x\")\nsub main() {\n  print(1)\n}\n", New::RefusesAlike,
       "1:1: codegen does not support sub stop returning a Never"},
      {"a Unit parameter after a Regex one",
       "sub f($r: Regex, $u: Unit): Int = 1\nsub main() {\n  print(f(Regex.literal(\"a\"), ()))\n}\n",
       New::RefusesAlike, "1:1: codegen does not support sub f parameter $u of type Unit" + kMay},
      {"a parameter without a type", "sub k($x) = 1\nsub main() {\n  print(k(\"s\"))\n}\n", New::RefusesAlike,
       "1:1: codegen does not support sub k parameter $x, whose type nothing tells: annotate it"},
      {"a Range parameter", "sub f($r: Range): Int = 1\nsub main() {\n  print(f(1..2))\n}\n", New::RefusesAlike,
       "1:1: codegen does not support sub f parameter $r of type Range" + kMay},
      {"a Range parameter given by a sub compiled first",
       "sub g(): Int = f(1..2)\nsub f($r: Range): Int = 1\nsub main() {\n  print(g())\n}\n", New::Declines, ""},
      {"a Unit parameter given by a sub compiled first",
       "sub g(): Int = f(())\nsub f($u: Unit): Int = 1\nsub main() {\n  print(g())\n}\n", New::Declines, ""},
  });
}

// A capture the regex literal does not name, read from the Match an arm
// binds out of a `~~` on that literal or an in-place replace_with callback
// is given, is refused once its Match is computed; so is one out of a name
// the sub binds once to such a `~~`.
TEST(AcceptRules4, ACaptureTheLiteralDoesNotNameIsRefused) {
  using verdicts::New;
  verdicts::expectEach({
      {"in an arm, after a capture it names",
       "sub f($s: Str): Str {\n  match $s ~~ /(?<x>a)/ {\n    Some($m) { $m<x>.unwrap_or(\"\") ~ $m<y>.unwrap_or(\"\") }\n"
       "    None { \"\" }\n  }\n}\nsub main() {\n  print(f(\"a\"))\n}\n",
       New::RefusesAlike, "3:38: Match has no capture named \"y\""},
      {"in a callback with a parameter",
       "sub main() {\n  print(\"ab\".replace_with(/(?<x>a)/, sub($m: Match): Str { $m<q>.unwrap_or(\"?\") }))\n}\n",
       New::RefusesAlike, "2:60: Match has no capture named \"q\""},
      {"the names it has",
       "sub main() {\n  print(\"ab\".replace_with(/(?<x>a)/, { $_<x>.unwrap_or(\"?\") }))\n"
       "  match \"ab\" ~~ /(?<x>a)/ {\n    Some($m) { print($m<x>.unwrap_or(\"\")) }\n    None { print(0) }\n  }\n}\n",
       New::Builds, ""},
      {"through a name",
       "sub main() {\n  $r = \"ab\" ~~ /(?<x>a)/\n  match $r {\n    Some($m) { print($m<y>.unwrap_or(\"none\")) }\n"
       "    None { print(0) }\n  }\n}\n",
       New::RefusesAlike, "4:22: Match has no capture named \"y\""},
  });
}

// Before any body the build scans every sub's interpolations for calls to
// specialise, parsing each piece: one that does not parse, or an unclosed
// `{`, stops it at the literal, wherever the literal is, unless something
// met before in the literal may be specialised first.
TEST(AcceptRules4, APieceThatDoesNotParseStopsTheBuildBeforeAnyBody) {
  using verdicts::New;
  const std::string ranged = "sub pairs() {\n  $a = 1..2\n}\n";
  verdicts::expectEach({
      {"in a sub compiled after a refused range", ranged + "sub main() {\n  pairs()\n  print(\"{1 +}\")\n}\n",
       New::RefusesAlike, "6:9: in interpolation \"1 +\": 1:4: unexpected EOF \"\" in expression"},
      {"after a piece calling a plain sub",
       "sub f($n: Int): Int = $n\nsub main() {\n  $x = 1\n  print(\"{f($x)} {$x\")\n}\n", New::RefusesAlike,
       "4:9: unterminated { interpolation in string"},
      {"inside a lambda", "sub main() {\n  $f = sub($v: Int): Str { \"{$v +}\" }\n  print($f(1))\n}\n",
       New::RefusesAlike, "2:28: in interpolation \"$v +\": 1:5: unexpected EOF \"\" in expression"},
  });
}

// The text of an enum that holds itself is refused where it is asked for:
// by print, and by a piece once the pieces before it are computed.
TEST(AcceptRules4, TheTextOfARecursiveEnumInAPiece) {
  using verdicts::New;
  const std::string chain = "enum E {\n  A($e: E)\n  B\n}\n";
  verdicts::expectEach({
      {"a sigil piece", chain + "sub main() {\n  $e = A(B)\n  print(\"v $e\")\n}\n", New::RefusesAlike,
       "7:9: codegen cannot write the text of a value of the recursive enum E"},
      {"after a piece that prints", chain + "sub main() {\n  $e = A(B)\n  $s = \"{print(1)}{$e}\"\n}\n",
       New::RefusesAlike, "7:8: codegen cannot write the text of a value of the recursive enum E"},
  });
}

}  // namespace
}  // namespace vorn::lower
