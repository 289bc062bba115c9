// Lambda lifting and function values: which lambdas are lifted and in what
// order, their free variables and capture kinds, the environment structs, the
// C text of calls through function values, the parameters a body calls, and
// the C the whole program gets (names across modules, prototypes, closures,
// refusals).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "codegen/lambdascan.h"
#include "codegen_gen_support.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen {
namespace {

class LambdaTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  const typecheck::TypeInfo* info = nullptr;

  ast::Program* parse(std::string_view src) {
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors()) << src;
    return prog;
  }

  // The lambdas to lift of a checked program.
  std::vector<const ast::LambdaExpr*> lambdas(std::string_view src) {
    ast::Program* prog = parse(src);
    auto checked = typecheck::CheckModule(prog, nullptr);
    EXPECT_TRUE(checked) << src;
    info = checked ? checked->Info : nullptr;
    return collectLambdas(prog);
  }

  std::string generate(std::string_view src) { return testing::generateC(src); }
};

TEST_F(LambdaTest, FreeVariables) {
  struct Case {
    const char* lambda;
    std::vector<std::string> free;
  };
  const Case cases[] = {
      {"sub() { $_ + $x }", {"$x"}},                             // the topic is a parameter
      {"sub($a: Int) { $_ + $a }", {"$_"}},                      // ...unless there are parameters
      {"sub($a: Int) { $b = 1\n $b + $a + $c + $c }", {"$c"}},   // bound names, first use once
      {"sub($a: Int) { $y + $x + $y }", {"$y", "$x"}},           // first-use order
      {"sub($a: Int) { sub($b: Int) { $b + $z } }", {"$z"}},     // what an inner lambda reads from outside
      {"sub($a: Int) { $g = sub($b: Int) { $a + $b + $y }\n $g($x) }", {"$y", "$x"}},
      {"sub($a: Int) { for $i in 1..$n { print($i) }\n 0 }", {"$n"}},
  };
  for (const Case& c : cases) {
    std::string src = "sub main() {\n  $x = 1\n  $y = 2\n  $z = 3\n  $c = 4\n  $n = 5\n  $_ = 6\n  $f = " +
                      std::string(c.lambda) + "\n}\n";
    auto ls = lambdas(src);
    ASSERT_FALSE(ls.empty()) << c.lambda;
    EXPECT_EQ(freeVars(ls[0]), c.free) << c.lambda;
  }
}

// Lambdas written where a built-in expands them are never lifted; an
// enclosing lambda comes before the ones inside it.
TEST_F(LambdaTest, CollectionOrderAndInlinedPositions) {
  auto ls = lambdas(
      "sub main() {\n"
      "  @xs = [1, 2]\n"
      "  @ys = @xs.map(sub($v: Int) { $v + 1 })\n"
      "  $r = reduce(@xs, 0, sub($a: Int, $b: Int) { $a + $b })\n"
      "  $outer = sub($a: Int) { $in = sub($b: Int) { $a + $b }\n $in(1) }\n"
      "  $g = sub($q: Int) { $q }\n"
      "}\n");
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(ls[0]->Params[0]->Name, "$a");
  EXPECT_EQ(ls[1]->Params[0]->Name, "$b");
  EXPECT_EQ(ls[2]->Params[0]->Name, "$q");
}

TEST_F(LambdaTest, ParametersCalledAsFunctions) {
  ast::Program* prog = parse("sub f($g, $h, $k, $n: Int) {\n  $g(1, 2)\n  $g($n)\n  $k()\n  $h\n}\n");
  auto* s = ast::cast<ast::SubDecl>(prog->Decls[0]);
  Table<int> want{{"$g", 2}};
  EXPECT_EQ(subParamFuncArities(s), want);
}

// A match guard and the operand of `?` or of a capture read are walked
// like any other expression: their lambdas are lifted and the parameters
// they call are function parameters.
TEST_F(LambdaTest, GuardsAndPostfixOperandsAreWalked) {
  const char* head =
      "sub apply($f, $x: Int): Bool = $f($x)\n"
      "sub check($f, $x: Int): Result[Int, Str] = if $f($x) { Ok($x) } else { Err(\"no\") }\n";
  const char* bodies[] = {
      "sub main() {\n  $lim = 2\n  match Some(3) {\n"
      "    Some($x) if apply(sub ($y) = $y > $lim, $x) { print($x) }\n    _ {}\n  }\n}\n",
      "sub run(): Result[Int, Str] {\n  $lim = 2\n  $v = check(sub ($y) = $y > $lim, 5)?\n  Ok($v)\n}\n"
      "sub main() { print(run().is_ok()) }\n",
  };
  for (const char* body : bodies) {
    std::string src = std::string(head) + body;
    auto ls = lambdas(src);
    ASSERT_EQ(ls.size(), 1u) << body;
    EXPECT_EQ(freeVars(ls[0]), std::vector<std::string>{"$lim"}) << body;
    std::string c = generate(src);
    EXPECT_FALSE(c.starts_with("error")) << c;
  }
  ast::Program* prog = parse("sub f($g, $n: Int) {\n  match $n {\n    1 if $g(1, 2) {}\n    _ {}\n  }\n}\n");
  EXPECT_EQ(subParamFuncArities(ast::cast<ast::SubDecl>(prog->Decls[0])), (Table<int>{{"$g", 2}}));
}

// A source sub is never taken for a lifted lambda, whatever its name.
TEST_F(LambdaTest, SubNamedLikeALambdaIsOrdinary) {
  std::string c = generate("sub my_lambda_x($n: Int): Int = $n\nsub lambda_ok(): Int = 1\n"
                           "sub main() {\n  print(my_lambda_x(lambda_ok()))\n}\n");
  EXPECT_NE(c.find("static int64_t vf_my_lambda_x(int64_t vv_d_n);\n"), std::string::npos) << c;
  EXPECT_NE(c.find("static int64_t vf_lambda_ok(void);\n"), std::string::npos) << c;
  // A sub whose C name is a lifted lambda's is refused, not left to cc.
  EXPECT_EQ(generate("sub lambda_0(): Int = 1\nsub main() {\n  $f = sub($v: Int) { $v }\n  print($f(lambda_0()))\n}\n"),
            "error: 3:8: codegen cannot name sub lambda_0: its C name vf_lambda_0 is also that of lambda_0");
}

TEST_F(LambdaTest, Refusals) {
  struct Case {
    const char* src;
    const char* error;
  };
  const Case cases[] = {
      {"sub main() {\n  @xs = [[1]]\n  $f = sub($v: Int) { @xs.count() + $v }\n  print($f(1))\n}\n",
       "error: 3:8: codegen does not support a closure capturing @xs, a list of lists or of maps: pass it to the "
       "lambda as a parameter"},
      // A closure reads a map from a copy of its own; one that must see the
      // map's later bindings has nothing to read them from.
      {"sub main() {\n  %m = {\"a\": 1}\n  $f = sub($k: Str): Int { count(keys(%m)) }\n  %m = {\"b\": 2}\n"
       "  print($f(\"a\"))\n}\n",
       "error: 3:8: codegen does not support a closure over %m, a Map the function binds more than once yet"},
  };
  for (const Case& c : cases) EXPECT_EQ(generate(c.src), c.error) << c.src;
}

// A Regex splice is inserted as an atom; a Str splice is escaped and the
// escaped copy released after the match.
TEST_F(LambdaTest, RegexSplices) {
  std::string c = generate(
      "sub f($s: Str, $r: Regex, $w: Str): Bool = ($s ~~ /^<{$r}>-<{$w}>$/).is_some()\nsub main() {}\n");
  EXPECT_NE(c.find("[1].text = NULL; vreparts"), std::string::npos) << c;
  EXPECT_NE(c.find(".pattern = vv_d_r;\n"), std::string::npos) << c;
  EXPECT_NE(c.find(" = vorn_regex_escape_literal(vv_d_w);\n"), std::string::npos) << c;
  std::size_t match = c.find("vorn_regex_match_parts_temp(vreparts");
  std::size_t release = c.find("\tvorn_release(vresc");
  ASSERT_NE(match, std::string::npos) << c;
  EXPECT_LT(match, release);
}

// A call through a function value whose result is no scalar lowers each
// argument once: its side effects run once, as in the interpreter.
TEST_F(LambdaTest, FunctionValueArgumentsLoweredOnce) {
  std::string c = generate(
      "sub one(): Int {\n  print(\"one\")\n  1\n}\n"
      "sub main() {\n  $adder = sub($a: Int) { sub($b: Int) { $a + $b } }\n  $g = $adder(one())\n"
      "  print($g(2))\n}\n");
  std::size_t body = c.find("static int64_t vf_main(void) {");
  ASSERT_NE(body, std::string::npos) << c;
  std::size_t first = c.find("vf_one()", body);
  ASSERT_NE(first, std::string::npos) << c.substr(body);
  EXPECT_EQ(c.find("vf_one()", first + 1), std::string::npos) << c.substr(body);
}

// A class or enum result that only the checker knows is held in a
// temporary of its struct, as a declared one is.
TEST_F(LambdaTest, CheckerTypedStructResults) {
  std::string c = generate(
      "class Point {\n  has $.x: Int\n}\nenum Dir {\n  Up\n  Down\n}\n"
      "sub mk($n: Int) = Point(x: $n)\nsub flip($up: Bool) = if $up { Down } else { Up }\n"
      "sub main() {\n  $p = mk(3)\n  print($p.x)\n  $d = flip(true)\n}\n");
  ASSERT_FALSE(c.starts_with("error: ")) << c;
  EXPECT_NE(c.find(" = vf_mk(3LL);\n"), std::string::npos) << c;
  EXPECT_NE(c.find(" = vf_flip(1LL);\n"), std::string::npos) << c;
}

}  // namespace
}  // namespace vorn::codegen
