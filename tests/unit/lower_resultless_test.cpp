// A sub written without a result type whose body ends where the checker
// can tell no type (a call of a method written without one): the back end
// refuses the sub as it compiles it, and a call of it compiled before
// that. The acceptance pass decides both, so the lowering refuses under
// the listed rule, with the one met first in the compile order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::New;


const std::string kP = "class P {\n  has $.n: Int\n  sub show($self, $k: Int) {\n    print($k + $self.n)\n  }\n";

std::vector<Case> cases() {
  return {
      {"a sub compiled before its call", kP + "}\nsub f() {\n  $p = P(n: 1)\n  $p.show(2)\n}\nsub main() {\n  f()\n}\n",
       New::RefusesAlike, "7:1: codegen does not support sub f returning this type"},
      {"its value bound in main",
       kP + "}\nsub f($k: Int) {\n  P(n: $k).show(2)\n}\nsub main() {\n  $x = f(3)\n  print(\"done\")\n}\n",
       New::RefusesAlike, "7:1: codegen does not support sub f returning this type"},
      {"a call compiled before the sub",
       kP + "}\nsub g(): Int {\n  f(1)\n  5\n}\nsub f($k: Int) {\n  P(n: $k).show(2)\n}\nsub main() {\n"
            "  print(g())\n}\n",
       New::RefusesAlike, "8:3: codegen does not support calls of subs returning <?> yet"},
      {"a method of the class", kP + "  sub twice($self) {\n    $self.show(1)\n  }\n}\nsub main() {\n  P(n: 1).twice()\n}\n",
       New::RefusesAlike, "6:3: codegen does not support sub twice returning this type"},
      {"a call of such a method compiled before it",
       kP + "  sub twice($self) {\n    $self.show(1)\n  }\n}\nsub g(): Int {\n  P(n: 1).twice()\n  5\n}\n"
            "sub main() {\n  print(g())\n}\n",
       New::RefusesAlike, "11:3: codegen does not support calls of methods returning <?> yet"},
      {"a body ending in a value after the call",
       kP + "}\nsub f() {\n  $p = P(n: 1)\n  $p.show(2)\n  7\n}\nsub main() {\n  print(f())\n}\n", New::Builds, ""},
  };
}

TEST(ResultlessSubs, RefusedAtTheSubOrItsCallOrBuilt) {
  verdicts::expectEach(cases());
}

}  // namespace
}  // namespace vorn::lower
