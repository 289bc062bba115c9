// Variants of generic enums built in interpolations' pieces, which the
// back end types without the checker's records: by the payloads'
// types where the instance they name exists, else by the parameter of a
// plain sub the variant is given to, else not at all ("cannot tell which
// instance"); and a generic sub's argument in a piece that its scan before
// any body cannot type, a loop's or a pattern's variable. And a name bound
// to a variant fixing no type parameter, which the back end builds as
// the least instance it makes, given to a parameter of another instance.
// The lowering builds, refuses under the listed rule or declines each as
// the table says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;

const std::string kKind = "enum Kind[T] {\n  Up($p0: T)\n  Tag($p0: Str)\n}\n";
// A plain sub taking an instance of Kind.
const std::string kShowInt = "sub show($k: Kind[Int]): Int {\n  print($k)\n  1\n}\n";

std::string untold(const char* at) {
  return std::string(at) +
         ": codegen cannot tell which instance of generic enum Kind the variant Up builds; bind it to a name "
         "annotated with the enum's type first";
}

TEST(LowerPieceVariants, AVariantGivenToAPlainSubIsBuiltAsItsParametersInstance) {
  verdicts::expectEach({
      {"a loop's variable as the payload",
       kKind + kShowInt + "sub main() {\n  for $i in 1..3 {\n    print(\"{show(Up($i))}\")\n  }\n}\n", New::Builds, ""},
      {"an enum's method's value as the payload",
       "enum Shape {\n  Pair($p0: Float)\n  sub size($self, $k: Int): Int = $k + 1\n}\n" + kKind + kShowInt +
           "sub main() {\n  $n = 4\n  print(\"{show(Up(Pair(0.5).size($n)))}\")\n}\n",
       New::Builds, ""},
      // The payloads fix no type parameter: the parameter's instance, not
      // the least one the program makes.
      {"a variant fixing no type parameter",
       kKind + "sub ints(): Kind[Int] = Up(1)\nsub show($k: Kind[Str]): Int {\n  print($k)\n  1\n}\n"
               "sub main() {\n  print(ints())\n  $s = 'a'\n  print(\"{show(Tag($s))}\")\n}\n",
       New::Builds, ""},
  });
}

TEST(LowerPieceVariants, ALoopsVariableNamesTheInstanceWhereTheProgramMakesIt) {
  const std::string loop = "  for $i in 1..3 {\n    print(\"{(match Up($i) { Up($v) { $v } Tag($t) { 0 } })}\")\n  }\n";
  verdicts::expectEach({
      {"made by a variant call", kKind + "sub main() {\n  print(Up(7))\n" + loop + "}\n", New::Builds, ""},
      {"made by a parameter's annotation", kKind + kShowInt + "sub main() {\n  print(show(Tag('x')))\n" + loop + "}\n",
       New::Builds, ""},
      // No annotation names the enum and no construction the scan before
      // the bodies types makes an instance of it.
      {"none made, a match's subject", kKind + "sub main() {\n" + loop + "}\n", New::RefusesAlike, untold("7:20")},
      {"none made, the piece's own value", kKind + "sub main() {\n  for $i in 1..3 {\n    print(\"<{Up($i)}>\")\n  }\n}\n",
       New::RefusesAlike, untold("7:14")},
      {"none made, a pattern's variable",
       kKind + "sub main() {\n  match [3].get(0) {\n    Some($n) { print(\"{Up($n)}\") }\n    None { print(0) }\n  }\n}\n",
       New::RefusesAlike, "7:24: codegen cannot tell which instance of generic enum Kind the variant Up builds; bind it "
                          "to a name annotated with the enum's type first"},
      // Another instance made: the back end looks for the one the
      // payloads name among those it made, and refuses.
      {"another instance made", kKind + "sub show($k: Kind[Str]): Int = 1\nsub main() {\n" + loop + "}\n",
       New::RefusesAlike, untold("8:20")},
      {"another instance made by a construction",
       kKind + "sub main() {\n  print(Up('s'))\n  for $i in 1..3 {\n    print(\"<{Up($i)}>\")\n  }\n}\n",
       New::RefusesAlike, untold("8:14")},
      {"other instances made, a pattern's variable",
       kKind + "sub main() {\n  print(Up(true))\n  match [3].get(0) {\n    Some($n) { print(\"{Up($n)}\") }\n"
               "    None { print(0) }\n  }\n  $k: Kind[Float] = Up(1.5)\n  print($k)\n}\n",
       New::RefusesAlike, untold("8:24")},
      // An instance a generic sub's copy may make is not told.
      {"an instance a generic sub may make",
       kKind + "sub wrap[T]($x: T): Kind[T] = Up($x)\nsub main() {\n  print(wrap(2.5))\n  for $i in 1..3 {\n"
               "    print(\"<{Up($i)}>\")\n  }\n}\n",
       New::Declines, untold("9:14")},
  });
}

TEST(LowerPieceVariants, AGenericSubsArgumentTheScanCannotTypeRefusesTheLiteral) {
  const std::string same = "sub same[T]($a: T, $b: T): Bool = $a == $b\n";
  auto message = [](const char* at) {
    return std::string(at) + ": codegen cannot specialize generic sub same without interpolation argument types";
  };
  verdicts::expectEach({
      {"a loop's variable", same + "sub main() {\n  for $i in 1..2 {\n    print(\"{same($i, 1)}\")\n  }\n}\n",
       New::RefusesAlike, message("4:11")},
      {"a pattern's variable",
       same + "sub main() {\n  match [3].get(0) {\n    Some($n) { print(\"{same($n, 3)}\") }\n    None { print(0) }\n  }\n}\n",
       New::RefusesAlike, message("4:22")},
      {"a list led by a loop's variable",
       "sub first_or[T](@xs: List[T], $d: T): T = @xs.get(0).unwrap_or($d)\n"
       "sub main() {\n  for $i in 1..2 {\n    print(\"{first_or([$i, 2], 0)}\")\n  }\n}\n",
       New::RefusesAlike,
       "4:11: codegen cannot specialize generic sub first_or without interpolation argument types"},
      // A binding the scan types, wherever it stands in the sub.
      {"a binding's name", same + "sub main() {\n  for $i in 1..2 {\n    $j = $i\n    print(\"{same($j, 1)}\")\n  }\n}\n",
       New::Builds, ""},
  });
}

TEST(LowerPieceVariants, AnOpenVariantsNameGivenForAnotherInstanceIsRefusedAtTheArgument) {
  const std::string shape = "enum Shape[T] {\n  Up($p0: T)\n  Num($p0: Int)\n}\n";
  auto calc = [](const char* inst) { return std::string("sub calc($n: Int, $s: Shape[") + inst + "]): Int = $n\n"; };
  const std::string body = "  $t = Num(2)\n  match Up(false) {\n    Up($b) { print(calc(1, $t)) }\n    Num($n) { print($n) }\n  }\n";
  verdicts::expectEach({
      {"the least instance is another", shape + calc("Int") + "sub main() {\n" + body + "}\n", New::RefusesAlike,
       "9:28: sub calc parameter $s expects enum Shape__Int, got Shape__Bool for codegen"},
      {"the least instance is the parameter's", shape + calc("Bool") + "sub main() {\n" + body + "}\n", New::Builds,
       ""},
      {"in a loop's body", shape + calc("Int") + "sub main() {\n  for $i in 1..2 {\n" + body + "  }\n}\n",
       New::RefusesAlike, "10:28: sub calc parameter $s expects enum Shape__Int, got Shape__Bool for codegen"},
      // The sub's result names the instance the variant is built as.
      {"the sub's result names one", shape + calc("Int") + "sub f(): Shape[Str] {\n" + body + "  Num(1)\n}\n" +
           "sub main() {\n  print(f())\n}\n",
       New::RefusesAlike, "9:28: sub calc parameter $s expects enum Shape__Int, got Shape__Str for codegen"},
      {"the sub's result names the parameter's", shape + calc("Str") + "sub f(): Shape[Str] {\n" + body +
           "  Num(1)\n}\nsub main() {\n  print(f())\n}\n",
       New::Builds, ""},
  });
}

}  // namespace
}  // namespace vorn::lower
