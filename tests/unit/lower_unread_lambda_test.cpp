// Lambdas whose parameters the checker leaves open and that no call
// reaches: the checker types them again with Ints (or, where those do not
// type, with Bools), and the back end builds each such parameter as the
// checker types it again, an Int wherever that types.
#include <gtest/gtest.h>

#include <string>

#include "lower_fixture.h"
#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using verdicts::decide;
using verdicts::Outcome;

class LowerUnreadLambdaTest : public LowerFixture {};

// `$b` is a Bool the lambda may capture.
std::string inMain(const std::string& lambda, const std::string& after = "") {
  return "sub main() {\n  $b = true\n  $f = " + lambda + "\n" + after + "  print(\"b\")\n}\n";
}

// The lambda is made, its function built over an Int.
TEST_F(LowerUnreadLambdaTest, NeverCalledIsBuiltOverAnInt) {
  const std::string dump = lower(inMain("{ \"<{$_}>\" }"));
  EXPECT_NE(dump.find("func lambda_0(%0 $_: Int) Str\n  %1:Str = Interp \"<\", %0($_), \">\""), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("($f):Func[Int, Str] = Bind"), std::string::npos) << dump;
  // Given in place to a sub of an open parameter that calls it with an Int.
  const std::string given = lower("sub apply($f, $x: Int): Int = $f($x)\nsub main() {\n  print(apply({ $_ + 1 }, 2))\n}\n");
  EXPECT_NE(given.find("func apply__Func_Int_Int(%0 $f: Func[Int, Int], %1 $x: Int) Int"), std::string::npos) << given;
}

// Bound to a name nothing reads: built, the ones only testing their
// parameter typed over a Bool, which no run can tell apart from an Int.
TEST_F(LowerUnreadLambdaTest, UnreadFormsBuild) {
  const char* forms[] = {
      "{ \"{$_}\" }",
      "{ $_ + $_ }",
      "{ $_ }",
      "{ $_ == $_ }",
      "{ -$_ }",
      "{ if $_ == 3 { return true } else { $_ % 2 == 0 } }",
      "{ if $_ { 1 } else { 0 } }",
      "{ if $_ { 0.1 } else { 2.0 } }",
      "{ !$_ }",
      "{ $_ && true }",
      "{ $_ != true }",
      "{ if !$_ && $_ { \"a\" } else { \"b\" } }",
      "{ if $_ == true { return \"r\" } else { \"{$_}!\" } }",
      "{ if false { 1 } else if $_ { 2 } else { 3 } }",
      "{ while $_ { print(1) } }",
      "{ \"{!$_}\" }",
      "{ $_ == $b }",
      "{ if $_ != ($b && true) { 1 } else { 2 } }",
      // Compared with itself where a test makes it a Bool.
      "{ if $_ == true { return true } else { $_ == $_ } }",
      "{ $_ != $_ || $_ }",
      "sub($v) { !($v == $v) && $v }",
      "{ if $_ { $_ == $_ } else { false } }",
  };
  for (const char* form : forms) {
    const std::string src = inMain(form);
    Outcome o = decide(src);
    EXPECT_FALSE(o.refused) << src << o.refused->message;
    EXPECT_FALSE(o.newDeclined) << src << lower(src);
    EXPECT_FALSE(o.newRefused) << src;
  }
}

// The back end refuses the function of such a lambda at its first node
// giving the Int to an operator with a Str or a Float, or to a row taking
// a Str, naming the parameter; also with the closure called with an Int,
// and a call with a Str first.
TEST_F(LowerUnreadLambdaTest, BodiesRefusedAlike) {
  const std::string kOpen =
      "codegen does not know the type of $_, which the checker left open; annotate the lambda's parameter types";
  struct Row {
    std::string src;
    const char* at;
    std::string message;
  };
  const Row rows[] = {
      {inMain("{ $_ != \"\" }"), "3:10", kOpen},
      {inMain("{ $_ < 0.5 }"), "3:10", kOpen},
      {inMain("{ $_ > -0.5 }"), "3:10", kOpen},
      {inMain("{ $_ * 2.0 }"), "3:10", kOpen},
      {inMain("{ $_ ~ \"x\" }"), "3:10", kOpen},
      {inMain("{ $_ ~ $_ }"), "3:10", kOpen},
      {inMain("{ \"x\" ~ $_ }"), "3:16", kOpen},
      {"sub main() {\n  $f = sub($a, $b) = $a ~ $b\n  print(1)\n}\n", "2:22",
       "codegen does not know the type of $a, which the checker left open; annotate the lambda's parameter types"},
      {inMain("{ $_ < 'raw $x {y}' }"), "3:10", kOpen},
      {inMain("{ if $_ == \"r\" { return 1.5 } else { -0.5 } }"), "3:13", kOpen},
      {inMain("{ !($_ == \"a\") }"), "3:12", kOpen},
      {inMain("{ $_ == \"a\" && true }"), "3:10", kOpen},
      {inMain("{ print($_ == \"a\") }"), "3:16", kOpen},
      {inMain("{ $_.split(\"\").count() }"), "3:10", kOpen},
      {inMain("{ $_.trim().upper() }"), "3:10", kOpen},
      {inMain("{ $_.lines().count() }"), "3:10", kOpen},
      {inMain("{ parse_int($_).unwrap_or(-1) }"), "3:20", kOpen},
      {inMain("{ trim($_) }"), "3:15", kOpen},
      {inMain("{ $_.replace(/a/, \"b\") }"), "3:10", kOpen},
      {inMain("{ $_ != \"\" }", "  print($f(3))\n"), "3:10", kOpen},
      {inMain("{ $_ != \"\" }", "  print($f(\"a\"))\n"), "4:12",
       "codegen built this function value to take Int, got Str; annotate the lambda's parameter types"},
      // Of two such lambdas, the one lifted first: module by module in the
      // order they are written, whatever calls them first.
      {"sub main() {\n  $f = { $_ != \"\" }\n  $g = { $_ < 0.5 }\n}\n", "2:10", kOpen},
      {"sub main() {\n  $g = { $_ < 0.5 }\n  $f = { $_ != \"\" }\n}\n", "2:10", kOpen},
      {"sub main() {\n  $f = { $_ != \"\" }\n  g()\n}\nsub g() {\n  $h = { $_ < 0.5 }\n}\n", "2:10", kOpen},
      {"sub g() {\n  $h = { $_ < 0.5 }\n}\nsub main() {\n  $f = { $_ != \"\" }\n  g()\n}\n", "2:10", kOpen},
  };
  for (const Row& r : rows) {
    Outcome o = decide(r.src);
    ASSERT_TRUE(o.refused) << r.src;
    EXPECT_EQ(o.refused->message, std::string(r.at) + ": " + r.message) << r.src;
    EXPECT_TRUE(o.refusedAlike()) << r.src << (o.newDeclined ? lower(r.src) : "");
  }
}

// Where the lambda's function value is read otherwise, it captures, or the
// refused node is not the first the body computes, the lowering declines
// (not built yet).
TEST_F(LowerUnreadLambdaTest, RefusedBodiesDeclinedOtherwise) {
  const std::string rows[] = {
      inMain("{ $_ != \"\" }", "  $g = $f\n"),
      inMain("{ $_ != \"\" }", "  print(\"{$f(3)}\")\n"),
      "sub main() {\n  $s = \"x\"\n  $f = { $_ != $s }\n}\n",
      inMain("{ $_ == \"{1}\" }"),
      inMain("{ -$_ < 0.5 }"),
      inMain("{ $_.count() }"),
  };
  for (const std::string& src : rows) {
    Outcome o = decide(src);
    EXPECT_TRUE(o.refused) << src;
    EXPECT_TRUE(o.newDeclined) << src;
  }
}

// A Bool parameter is taken only where nothing reads the function value
// and the body only tests it; what types neither way stays open.
TEST_F(LowerUnreadLambdaTest, Declines) {
  struct Row {
    std::string src;
    const char* why;
  };
  const Row rows[] = {
      {inMain("{ if $_ { 1 } else { 0 } }", "  $g = $f\n"), "3:8: a lambda whose open parameter is typed as a Bool"},
      {inMain("{ if $_ { 1 } else { 0 } }", "  print(\"{$f}\")\n"),
       "3:8: a lambda whose open parameter is typed as a Bool"},
      {inMain("{ if $_ { $_ } else { false } }"), "3:8: a lambda whose open parameter is typed as a Bool"},
      {inMain("{ if $_ == 3 { 1 } else if $_ { 2 } else { 3 } }"), "3:8: a value whose type the checker left unknown"},
      {inMain("sub($a, $b) { if $a { $b } else { 0 } }"), "3:8: a value whose type the checker left unknown"},
  };
  for (const Row& r : rows) EXPECT_EQ(lower(r.src), std::string("declined: ") + r.why) << r.src;
}

}  // namespace
}  // namespace vorn::lower
