// Records the checker keeps for the back end alone: a sub's result
// annotated `Func[P..., R]`, which the checker checks as a function of open
// type, is recorded as that function type at the annotation (DeclType).
// The record reports nothing and changes no message.
#include <string>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

class Records6Test : public CheckTest {
 protected:
  std::string declared(std::string_view name) const {
    const ast::SubDecl* s = sub(name);
    if (!s || !s->RetType) return "no annotation";
    const Type* t = info->DeclType(s->RetType);
    return t ? t->String() : "none";
  }
};

TEST_F(Records6Test, FunctionResultsAreRecordedAtTheirAnnotation) {
  ASSERT_EQ(check("sub mk($n: Int): Func[Int, Int] {\n  $g = sub($x: Int): Int { $x + $n }\n  $g\n}\n"
                  "sub two(): Func[Str, Float, Bool] = sub($s: Str, $f: Float): Bool { $f > 0.0 }\n"
                  "sub bare(): Func = sub($x: Int): Int { $x }\n"
                  "sub plain(): Int = 1\n"
                  "sub main() {\n  print(mk(1)(2))\n}\n"),
            "");
  EXPECT_EQ(declared("mk"), newFunc({intType()}, intType())->String());
  EXPECT_EQ(declared("two"), newFunc({strType(), floatType()}, boolType())->String());
  // A bare `Func` names no parts; other results are the check's own.
  EXPECT_EQ(declared("bare"), "none");
  EXPECT_EQ(declared("plain"), "none");
}

// The messages and verdicts of programs whose subs give functions are the
// check's alone: the record adds none and drops none, an unknown name in
// the annotation included.
TEST_F(Records6Test, NoMessageChanges) {
  run({
      {"sub mk(): Func[Int, Int] {\n  5\n}\nsub main() {\n  print(mk()(1))\n}\n", ""},
      {"sub mk(): Func[Nope, Int] {\n  $g = sub($x: Int): Int { $x }\n  $g\n}\nsub main() {\n  print(mk()(1))\n}\n", ""},
      {"sub mk(): Func[Int, Int] {\n  $g = sub($x: Int): Int { $x }\n  $g\n}\n"
       "sub main() {\n  $u: Int = \"s\"\n  print(mk()(1))\n}\n",
       "6:3: binding $u has type Str, expected Int\n"},
      {"sub mk(): Func[Int, Int] {\n  $g = sub($x: Int): Int { $x }\n  $g\n}\n"
       "sub main() {\n  $u: Str = mk()(1)\n  print($u)\n}\n",
       ""},
  });
}

}  // namespace
}  // namespace vorn::typecheck
