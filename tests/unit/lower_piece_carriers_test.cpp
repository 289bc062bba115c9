// Interpolating or printing an Option or a Result: the back end writes the
// text of a carrier only where it knows one for its payloads, and refuses
// the literal once the pieces before it are computed, the print once its
// argument is; an if giving a list it refuses alike. The acceptance pass
// decides the same refusal, so the lowering refuses under that rule
// instead of declining; carriers of scalars, texts, Matches and generic
// instances are built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;


const std::string kAcc = "class Acc {\n  has $.n: Int\n}\nenum Dir {\n  Up\n  Down\n}\n";
const std::string kBox = "class Box[T] {\n  has $.v: T\n}\n";
const std::string kRefused = ": codegen cannot interpolate a Option/Result value";

std::vector<Case> cases() {
  return {
      {"an Option of a class by its name", kAcc + "sub main() {\n  $o = Some(Acc(n: 1))\n  print(\"<$o>\")\n}\n",
       New::RefusesAlike, "10:9" + kRefused},
      {"a Result holding an enum in its error, braced",
       kAcc + "sub f(): Result[Int, Dir] = Err(Up)\nsub main() {\n  print(\"a{1 + 2}b{f()}\")\n}\n",
       New::RefusesAlike, "10:9" + kRefused},
      {"a Result of a Regex", "sub main() {\n  $r = Regex.compile(\"a+\")\n  print(\"{$r}\")\n}\n",
       New::RefusesAlike, "3:9" + kRefused},
      // The first piece is refused for its own sake before the carrier.
      {"after a piece refused first",
       kAcc + "sub main() {\n  $o = Some(Acc(n: 1))\n  print(\"{match 1 { _ { 2 } }}$o\")\n}\n",
       New::RefusesAlike, "10:17: codegen expected an enum value here, got an Int literal"},
      {"an if giving a list", "sub main() {\n  $k = \"{1}{if true { [9] } else { [7, 2] }}\"\n  print($k)\n}\n",
       New::RefusesAlike, "2:8: codegen cannot interpolate a List value"},
      // A refusal below the if comes first: the if is computed before the
      // literal is refused.
      {"an if giving a list over a refused piece",
       "sub main() {\n  $k = \"{if true { [1] } else { [match 1 { _ { 2 } }] }}\"\n  print($k)\n}\n", New::RefusesAlike,
       "2:40: codegen expected an enum value here, got an Int literal"},
      // A bare constructor in a piece is built as the sub's result: a
      // payload of another scalar is refused once computed.
      {"a Str for the sub's Option[Int]",
       "sub f(): Option[Int] {\n  $s = \" 7 \"\n  print(\"{Some($s)}!\")\n  None\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "3:11: codegen took this Option to hold Int, but the Some payload is Str"},
      {"a Float for the sub's Result[Int, Str]",
       "sub f(): Result[Int, Str] {\n  print(\"{Ok(2.5)}\")\n  Ok(1)\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "2:11: codegen took this Result to hold Int, but the Ok payload is Float"},
      {"a Str for the sub's Result's error",
       "sub f(): Result[Int, Int] {\n  $s = \"x\"\n  print(\"{Err($s)}\")\n  Ok(1)\n}\nsub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "3:11: codegen took this Result's error to be Int, but the Err payload is Str"},
      {"a payload of the sub's own type",
       "sub f(): Option[Int] {\n  $n = 3\n  print(\"{Some($n)}\")\n  None\n}\nsub main() {\n  print(f())\n}\n",
       New::Builds, ""},
      {"an Option of an Int", "sub main() {\n  $o = Some(4)\n  print(\"<$o>\")\n}\n", New::Builds, ""},
      {"a Result of texts", "sub main() {\n  $r: Result[Str, Str] = Err(\"no\")\n  print(\"<{$r}>\")\n}\n",
       New::Builds, ""},
  };
}

std::vector<Case> printed() {
  return {
      {"an Option of a class", kAcc + "sub main() {\n  print(Some(Acc(n: 1)))\n}\n", New::RefusesAlike,
       "9:3: codegen cannot print a Option/Result value"},
      {"a Result of an enum on its Ok side",
       kAcc + "sub main() {\n  $r: Result[Dir, Str] = Ok(Down)\n  print($r)\n}\n", New::RefusesAlike,
       "10:3: codegen cannot print a Option/Result value"},
      {"an Option of an Int and a Result of texts",
       "sub main() {\n  print(Some(4))\n  $r: Result[Str, Str] = Err(\"no\")\n  print($r)\n}\n", New::Builds, ""},
      {"an Option of a Match and a Result of one",
       "sub main() {\n  print(\"x\" ~~ /x/)\n  print((\"x\" ~~ /x/).ok_or(\"no\"))\n}\n", New::Builds, ""},
      // Never compiled, so nothing in it is met.
      {"in a generic sub nothing calls",
       kAcc + "sub show[T]($v: T) {\n  print(Some(Acc(n: 1)))\n}\nsub main() {\n  print(1)\n}\n", New::Builds, ""},
      // The carrier itself is not built: that comes first.
      {"an Option of a list", "sub main() {\n  @l = [1]\n  print(Some(@l))\n}\n", New::RefusesAlike,
       "3:9: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[List]"},
      // Only the instantiation tells that the payload is a class.
      {"an Option of a type parameter a class is given for",
       kAcc + "sub show[T]($v: T) {\n  print(Some($v))\n}\nsub main() {\n  show(Acc(n: 1))\n}\n", New::Declines,
       "9:3: codegen cannot print a Option/Result value"},
  };
}

TEST(PieceCarriers, RefusedAtTheLiteralOrBuilt) {
  verdicts::expectEach(cases());
}

TEST(PieceCarriers, PrintedRefusedAtThePrintOrBuilt) {
  verdicts::expectEach(printed());
}

}  // namespace
}  // namespace vorn::lower
