// Bare variants of a generic enum (no payload fixes its type parameter)
// where the program makes instances of the enum: the back end builds
// one as the instance its context expects (the sub's or lambda's declared
// result, an annotated binding around it) and refuses it where nothing is
// expected (untypedConstructor), or where the enum expected declares no
// variant of its name. The lowering refuses under that rule, builds the
// same instance, or declines (not built yet) where the context names
// another enum that declares the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;


// Kind[Int] is made by `made`, whatever else a case makes.
const std::string kKind = "enum Kind[T] {\n  Up($p: T)\n  Down\n}\nsub made(): Kind[Int] = Up(1)\n";

std::string untyped(const char* at) {
  return std::string(at) +
         ": codegen cannot tell which instance of generic enum Kind the variant Down builds; bind it to a name "
         "annotated with the enum's type first";
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"printed in a sub of another result", kKind + "sub f(): Int {\n  print(Down)\n  1\n}\nsub main() {\n"
                                                     "  print(made())\n  print(f())\n}\n",
       New::RefusesAlike, untyped("7:9")},
      {"bound in a sub without a declared result",
       kKind + "sub f() {\n  $d = Down\n  print($d)\n}\nsub main() {\n  print(made())\n  f()\n}\n", New::RefusesAlike,
       untyped("7:8")},
      {"a match's subject in a sub of another result",
       kKind + "sub f(): Str {\n  match Down {\n    Down { \"d\" }\n    _ { \"u\" }\n  }\n}\nsub main() {\n"
               "  print(made())\n  print(f())\n}\n",
       New::RefusesAlike, untyped("7:9")},
      {"in a lambda giving an Int in a sub giving an instance",
       kKind + "sub f(): Kind[Str] {\n  $g = sub($y: Int): Int { print(Down); $y }\n  print($g(1))\n  Up(\"a\")\n}\n"
               "sub main() {\n  print(made())\n  print(f())\n}\n",
       New::RefusesAlike, untyped("7:34")},
      // The enum expected holds no Down.
      {"in a sub giving another enum",
       "enum Sig {\n  Dot\n}\n" + kKind + "sub f(): Sig {\n  print(Down)\n  Dot\n}\nsub main() {\n  print(made())\n"
                                          "  print(f())\n}\n",
       New::RefusesAlike, untyped("10:9")},
      // The enum expected holds a Down of its own, which the back end
      // builds, where the checker's Down is Kind's.
      {"in a sub giving another enum declaring the name",
       "enum Sig {\n  Down\n  Dot\n}\n" + kKind + "sub f(): Sig {\n  print(Down)\n  Dot\n}\nsub main() {\n"
                                                  "  print(made())\n  print(f())\n}\n",
       New::Builds, ""},
      {"printed and bound in a sub giving an instance",
       kKind + "sub f(): Kind[Str] {\n  print(Down)\n  $z = Down\n  print($z)\n  Up(\"a\")\n}\nsub main() {\n"
               "  print(made())\n  print(f())\n}\n",
       New::Builds, ""},
      {"in a method giving an instance",
       kKind + "class Box {\n  has $.n: Int\n  sub pick($self): Kind[Bool] {\n    print(Down)\n    Up(true)\n  }\n}\n"
               "sub main() {\n  print(made())\n  print(Box(n: 1).pick())\n}\n",
       New::Builds, ""},
      // The binding's annotation is nearer than the sub's result.
      {"in an if bound to an annotated name",
       kKind + "sub f($x: Int): Kind[Str] {\n  $k: Kind[Bool] = if $x > 0 { Down } else { Up(true) }\n  print($k)\n"
               "  Up(\"a\")\n}\nsub main() {\n  print(made())\n  print(f(1))\n}\n",
       New::Builds, ""},
      // The if's value is dropped; its branches agree on Kind[Str].
      {"an if of a returned variant and a binding",
       kKind + "sub f($x: Int): Kind[Str] {\n  mut $r: Kind[Str] = Up(\"a\")\n  if $x > 1 {\n    return Down\n"
               "  } else {\n    $r\n  }\n  $r\n}\nsub main() {\n  print(made())\n  print(f(2))\n}\n",
       New::Builds, ""},
  };
  return all;
}

TEST(OpenInstances, BareVariantsBuiltAsTheirContextExpects) {
  verdicts::expectEach(cases());
}

}  // namespace
}  // namespace vorn::lower
