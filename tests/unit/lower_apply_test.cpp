// Lambdas with open parameters written in place as the argument of a
// generic sub for a parameter it leaves open (`apply[T]($f: Func, $x: T)`):
// typed by the sub's call of that parameter (TypeInfo::RetypedOf) and taken
// where the back end builds them, as the function its specialisation
// takes.
#include <gtest/gtest.h>

#include <string>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerApplyTest : public LowerFixture {};

constexpr const char* kApply = "sub apply[T]($f: Func, $x: T): T = $f($x)\n";

TEST_F(LowerApplyTest, LambdaTakesTheFunctionTheInstantiationCalls) {
  const std::string dump = lower(std::string(kApply) +
                                 "sub main() {\n"
                                 "  $b = true\n"
                                 "  print(apply(sub($s) { !$s }, $b))\n"
                                 "  print(apply({ $_ * 2 }, -16))\n"
                                 "  $k = \"!\"\n"
                                 "  print(apply({ \"<{$_}>\" ~ $k }, \"x\"))\n"
                                 "}\n");
  EXPECT_NE(dump.find("func lambda_0(%0 $s: Bool) Bool"), std::string::npos) << dump;
  EXPECT_NE(dump.find("func lambda_1(%0 $_: Int) Int"), std::string::npos) << dump;
  EXPECT_NE(dump.find("func lambda_2(%0 $_: Str) Str captures"), std::string::npos) << dump;
  // A row of the prelude called on the open parameter, in the method form,
  // is the one the typing again records.
  const std::string trim = lower(std::string(kApply) + "sub main() {\n  print(apply({ $_.trim() }, \" a \"))\n}\n");
  EXPECT_NE(trim.find("func lambda_0(%0 $_: Str) Str\n  %1:Str = Trim %0($_)"), std::string::npos) << trim;
  // One instantiation per function given, named by its tags.
  EXPECT_NE(dump.find("func apply__Func_Bool_Bool_Bool_Bool(%0 $f: Func[Bool, Bool], %1 $x: Bool) Bool"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("func apply__Func_Int_Int_Int_Int("), std::string::npos) << dump;
  EXPECT_NE(dump.find("func apply__Func_Str_Str_Str_Str("), std::string::npos) << dump;
}

// Where the back end does not know the function (the sub's call of
// it is not the value its body ends with, or is one of several) or builds
// it otherwise, the program is declined, or refused where the build
// refuses it; so is a lambda giving another type than the call.
TEST_F(LowerApplyTest, NotBuiltWhereTheFunctionIsNotTold) {
  struct Row {
    std::string src;
    const char* want;
  };
  const Row rows[] = {
      {std::string(kApply) + "sub main() {\n  print(apply({ $_ > 1 }, 2))\n}\n",
       "declined: 3:15: a lambda giving Bool to a call giving Int"},
      {"sub first[T]($f: Func, $x: T): T {\n  $y = $f($x)\n  $y\n}\n"
       "sub main() {\n  print(first({ $_ + 1 }, 2))\n}\n",
       "declined: 6:15: a lambda the generic sub's body does not type as it ends"},
      {"sub both[T]($f: Func, $x: T): T {\n  $f($x)\n  $f($x)\n}\n"
       "sub main() {\n  print(both({ !$_ }, true))\n}\n",
       "refused: 6:9: codegen does not know the parameter types of the function given to generic sub both, which the "
       "checker left open; annotate the lambda's parameter types"},
      {"sub main() {\n  print(later({ !$_ }, true))\n}\nsub later[T]($f: Func, $x: T): T = $f($x)\n",
       "declined: 2:15: a value whose type the checker left unknown"},
  };
  for (const Row& r : rows) EXPECT_EQ(lower(r.src), r.want) << r.src;
}

}  // namespace
}  // namespace vorn::lower
