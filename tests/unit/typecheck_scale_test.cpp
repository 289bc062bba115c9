// Inputs that once took the checker minutes, or all memory, each built in
// memory: generic results that share their parts, a class construction with
// 200,000 named arguments, a match with 200,000 arms, huge regex literals
// and runaway nesting. The process runs under a cap on its address space,
// so a blow-up fails as an allocation failure instead of exhausting the
// machine; CTest's timeout catches one in time.

#include <algorithm>
#include <string>

#include "address_cap.h"
#include "typecheck/regexlit.h"
#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::CheckTest;

const auto* const kCap =
    ::testing::AddGlobalTestEnvironment(new testing_support::AddressSpaceCap(2));

using ScaleTest = CheckTest;

// twice(a, a) has the type Result[A, A]: 40 levels make 80 records that
// print as a tree of 2^40 leaves. Binding, substituting and comparing must
// follow the records, and a message must not print the tree.
TEST_F(ScaleTest, GenericResultsThatShareTheirParts) {
  std::string src =
      "sub twice[T]($x: T, $y: T): Result[T, T] = Ok($x)\n"
      "sub main(): Int {\n"
      "  $a0 = 1\n"
      "  $b0 = 1\n";
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i), p = std::to_string(i - 1);
    src += "  $a" + n + " = twice($a" + p + ", $a" + p + ")\n";
    src += "  $b" + n + " = twice($b" + p + ", $b" + p + ")\n";
  }
  src += "  $same = $a40 == $b40\n";  // line 85
  src += "  $ok = $a40?\n";           // line 86
  src += "  $x: Int = $a40\n";        // line 87
  src += "  0\n}\n";
  const std::string out = check(src);
  const std::string question = "86:9: ? on Result requires the enclosing sub to return Result, but it returns Int\n";
  ASSERT_EQ(out.substr(0, question.size()), question);
  const std::string binding = out.substr(question.size());
  EXPECT_EQ(binding.substr(0, 47), "87:3: binding $x has type Result[Result[Result[");
  const std::string tail = "…, expected Int\n";
  ASSERT_GT(binding.size(), tail.size());
  EXPECT_EQ(binding.substr(binding.size() - tail.size()), tail);
  EXPECT_LE(binding.size(), std::string_view("87:3: binding $x has type ").size() + kMessageTypeLimit + tail.size());
  EXPECT_EQ(typeOf(stmtExpr("main", 82)), "Bool");
}

TEST_F(ScaleTest, AConstructionWithTwoHundredThousandNamedArguments) {
  constexpr int kFields = 200000;
  std::string src = "class Wide {\n";
  for (int i = 0; i < kFields; ++i) src.append(" has $.f").append(std::to_string(i)).append(": Int\n");
  src += "}\nsub main() {\n  $w = Wide(";
  // every field but the last, then one the class lacks
  for (int i = 0; i < kFields - 1; ++i) {
    const std::string n = std::to_string(i);
    src.append("f").append(n).append(": ").append(n).append(", ");
  }
  src += "nope: 1)\n}\n";
  const int line = kFields + 4;
  const std::size_t lineStart = src.rfind("  $w = Wide(");
  const std::string nope = std::to_string(src.rfind("nope: ") + 6 - lineStart + 1);  // the value's column
  EXPECT_EQ(check(src), std::to_string(line) + ":8: missing field f199999 for Wide construction\n" +
                            std::to_string(line) + ":" + nope + ": Wide has no field nope\n");
}

TEST_F(ScaleTest, AMatchWithTwoHundredThousandArms) {
  constexpr int kVariants = 200000;
  std::string src = "enum Many { ";
  for (int i = 0; i < kVariants; ++i) src += (i ? ", V" : "V") + std::to_string(i);
  src += " }\nsub main($m: Many): Int {\n  match $m {\n";
  for (int i = 0; i < kVariants; ++i) {
    if (i != 7) src += "    V" + std::to_string(i) + " { " + std::to_string(i) + " }\n";
  }
  src += "    Zed { 0 }\n  }\n}\n";
  const std::string zed = std::to_string(kVariants + 3);
  EXPECT_EQ(check(src), zed + ":5: Many has no variant Zed\n3:3: non-exhaustive match: missing V7\n");
}

// RE2 is asked only about patterns up to 4 KB: its parser keeps every
// Unicode class as a tree of ranges, and its walks give up after a million
// nodes with a line on standard error. Longer patterns are the system
// parser's to decide.
TEST(ScaleRegexTest, HugeLiteralsAreLeftToTheSystemParser) {
  std::string letters;
  for (int i = 0; i < 60000; ++i) letters += "\\p{L}";
  const RegexShape s = parseRegexLiteral(letters);
  EXPECT_EQ(s.Error, "");
  EXPECT_EQ(s.GroupCount, 0);

  std::string alternatives = "a";
  for (int i = 1; i < 1000000; ++i) alternatives += "|a";
  ::testing::internal::CaptureStderr();
  const RegexShape alt = parseRegexLiteral(alternatives);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(alt.Error, "");

  // A repeated name: RE2 accepts it and the checker reports it; past the
  // guard the system parser refuses it with its own message.
  const std::string twice = "(?<y>a)(?<y>b)";
  EXPECT_EQ(parseRegexLiteral(twice).Error, "duplicate capture name \"y\" in regex literal");
  EXPECT_EQ(parseRegexLiteral(twice + std::string(5000, 'c')).Error,
            "invalid regex literal: duplicate capture name \"y\"");
}

TEST_F(ScaleTest, NoFollowOnErrorsAfterRunawayNesting) {
  std::string deep = "$l";
  for (int i = 0; i < 5000; ++i) deep += "[0]";
  EXPECT_EQ(check("sub main() {\n"
                  "  $l = [1]\n"
                  "  $v = " + deep + "\n"
                  "  $w: Int = \"s\"\n"
                  "  $z = " + deep + "\n"
                  "}\n"
                  "sub g() {\n"
                  "  $y: Str = 1\n"
                  "}\n"),
            "3:8: nesting too deep to type-check (more than 2048 levels)\n"
            "4:3: binding $w has type Str, expected Int\n"
            "8:3: binding $y has type Int, expected Str\n");
  // A lambda whose rule is known is inferred once, its reports in the
  // order of its body.
  EXPECT_EQ(check("sub main() {\n"
                  "  $l = [1]\n"
                  "  $v = [2].map({ $_[0]; " + deep + " })\n"
                  "}\n"),
            "3:18: cannot index type Int\n"
            "3:25: nesting too deep to type-check (more than 2048 levels)\n");
}

// Lambdas whose parameters and result are all written, nested in each
// other's bodies: each is inferred once as an argument and again against
// the callback's type, which for such a lambda only adds the checks of its
// parameter count and result. Checking the body again at every level took
// time doubling with the depth (20 levels of `map` took 18 s).
TEST_F(ScaleTest, WrittenLambdasNestedSixtyDeep) {
  std::string viaMap = "sub main() {\n  print([1].map(";
  std::string viaSub = "sub ap($f: Func[Int, Int], $x: Int): Int = $f($x)\nsub main() {\n  print(ap(";
  std::string close;
  for (int i = 0; i < 60; ++i) {
    const std::string v = "$v" + std::to_string(i);
    viaMap += "sub(" + v + ": Int): Int { [" + v + " + 1].map(";
    viaSub += "sub(" + v + ": Int): Int { ap(";
    close = ", " + v + ") }" + close;
  }
  std::string mapClose;
  for (int i = 0; i < 60; ++i) mapClose += ").count() }";
  EXPECT_EQ(check(viaMap + "sub($w: Int): Int { $w }" + mapClose + "))\n}\n"), "");
  EXPECT_EQ(check(viaSub + "sub($w: Int): Int { $w }" + close + ", 1))\n}\n"), "");
}

// Their reports stay those of two full inferences: the body's twice (four
// times where print's argument is itself inferred twice), and the checks
// against the expected type each time they are made.
TEST_F(ScaleTest, WrittenLambdasReportAsIfInferredTwice) {
  EXPECT_EQ(check("sub main() {\n"
                  "  print([1].map(sub($x: Int): Int { $x + \"a\" }))\n"
                  "  print([1].map(sub($x: Int): Str { $x + 1 }))\n"
                  "  print([1].map(sub($x: Int, $y: Int): Int { 1 }))\n"
                  "}\n"),
            "2:37: operator + requires matching operand types, got Int and Str\n"
            "2:37: operator + requires matching operand types, got Int and Str\n"
            "2:37: operator + requires matching operand types, got Int and Str\n"
            "2:37: operator + requires matching operand types, got Int and Str\n"
            "3:17: lambda body returns Int, expected Str\n"
            "3:17: lambda body returns Int, expected Str\n"
            "3:17: lambda body returns Int, expected Str\n"
            "3:17: lambda body returns Int, expected Str\n"
            "4:17: lambda expects 2 parameter(s), expected 1\n"
            "4:17: callback expects 2 parameter(s), expected 1\n"
            "4:17: lambda expects 2 parameter(s), expected 1\n"
            "4:17: callback expects 2 parameter(s), expected 1\n");
  EXPECT_EQ(check("sub ap($f: Func[Int, Str], $x: Int): Str = $f($x)\n"
                  "sub main() {\n"
                  "  print(ap(sub($x: Int): Int { $x + true }, 1))\n"
                  "}\n"),
            "3:32: operator + requires matching operand types, got Int and Bool\n"
            "3:32: operator + requires matching operand types, got Int and Bool\n"
            "3:32: operator + requires matching operand types, got Int and Bool\n"
            "3:32: operator + requires matching operand types, got Int and Bool\n");

}

// Each argument with an error in it is inferred twice, reports and all, so
// an error under 40 nested calls would be reported 2^40 times: the reports
// stop at kMaxReports, and the checker with them stops inferring twice.
TEST_F(ScaleTest, ReportsDoublingThroughNestedArgumentsStopAtTheCap) {
  auto nested = [](int depth) {
    std::string calls, close;
    for (int i = 0; i < depth; ++i) calls += "id(", close += ")";
    return "sub id($x: Int): Int = $x\nsub main() {\n  print(" + calls + "1 + \"a\"" + close + ")\n}\n";
  };
  const std::string out = check(nested(40));
  const std::string first = "3:" + std::to_string(9 + 3 * 40) +
                            ": operator + requires matching operand types, got Int and Str\n";
  ASSERT_TRUE(out.starts_with(first)) << out.substr(0, 200);
  EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(out, '\n')), kMaxReports);
  // Below the cap every report is kept: print's argument too is inferred
  // twice, so 2^11 of them under 10 calls.
  EXPECT_EQ(std::ranges::count(check(nested(10)), '\n'), 2048);
}

}  // namespace
}  // namespace vorn::typecheck
