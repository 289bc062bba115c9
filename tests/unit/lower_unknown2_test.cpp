// Lambdas whose parameters the checker leaves open, typed by their calls'
// arguments (TypeInfo::RetypedOf): taken where the back end builds
// them, an open parameter and an open result as an Int.
#include <gtest/gtest.h>

#include <string>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerUnknown2Test : public LowerFixture {};

TEST_F(LowerUnknown2Test, OpenLambdaTakesItsCallsArguments) {
  const std::string dump = lower(
      "sub twice($f, $x: Int): Int = $f($f($x))\n"
      "sub main() {\n"
      "  $k = 10\n"
      "  $f = { $_ * 2 + $k }\n"
      "  print($f(4))\n"
      "  print(twice($f, 1))\n"
      "  $g = sub($a, $b) { if $a > $b { 1 } else { 0 } }\n"
      "  print($g(3, 2))\n"
      "}\n");
  EXPECT_NE(dump.find("func lambda_0(%0 $_: Int) Int captures %2 $k: Int\n  %1:Int = MulInt %0($_), 2"), std::string::npos) << dump;
  EXPECT_NE(dump.find(":Func[Int, Int] = MakeClosure #"), std::string::npos) << dump;
  EXPECT_NE(dump.find("%3:Int = CallValue %2($f), 4"), std::string::npos) << dump;
  // The open sub is made for the function the lambda makes.
  EXPECT_NE(dump.find("func twice__Func_Int_Int(%0 $f: Func[Int, Int], %1 $x: Int) Int"), std::string::npos) << dump;
  EXPECT_NE(dump.find("func lambda_1(%0 $a: Int, %1 $b: Int) Int"), std::string::npos) << dump;
}

// The back end builds an open parameter or result as an Int and
// refuses a call passing anything else; calls that disagree leave it open.
TEST_F(LowerUnknown2Test, NotBuiltWhereNothingTellsTheType) {
  struct Row {
    const char* src;
    const char* want;
  };
  const Row rows[] = {
      {"sub main() {\n  $f = { $_ ~ \"!\" }\n  print($f(\"a\"))\n}\n",
       "refused: 3:12: codegen built this function value to take Int, got Str; annotate the lambda's parameter types"},
      {"sub main() {\n  $f = { $_ / 2.0 }\n  print($f(1.5))\n}\n",
       "refused: 3:12: codegen built this function value to take Int, got Float; annotate the lambda's parameter "
       "types"},
      {"sub main() {\n  $f = { $_ }\n  print($f(1))\n  print($f(true))\n}\n",
       "refused: 4:12: codegen built this function value to take Int, got Bool; annotate the lambda's parameter types"},
  };
  for (const Row& r : rows) EXPECT_EQ(lower(r.src), r.want) << r.src;
}

}  // namespace
}  // namespace vorn::lower
