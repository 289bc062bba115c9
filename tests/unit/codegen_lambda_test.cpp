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

// Lifted functions are declared before any body, so an outer lambda can
// build a closure of the one inside it, numbered after it.
TEST_F(LambdaTest, NestedLambdaHasPrototype) {
  std::string c = generate(
      "sub main() {\n  $k = 10\n"
      "  $outer = sub($a: Int) {\n    $inner = sub($b: Int) { $a * $b }\n    $inner(3) + $k\n  }\n"
      "  print($outer(2))\n}\n");
  std::size_t proto = c.find("static int64_t vf_lambda_1(void* v_env, int64_t vv_d_b);\n");
  std::size_t outer = c.find("static int64_t vf_lambda_0(void* v_env, int64_t vv_d_a) {\n");
  ASSERT_NE(proto, std::string::npos) << c;
  ASSERT_NE(outer, std::string::npos) << c;
  EXPECT_LT(proto, outer);
  EXPECT_NE(c.find("\tvenv_lambda_0* venv = (venv_lambda_0*)v_env;\n"), std::string::npos);
  EXPECT_NE(c.find("->cap_a = vv_d_a;\n"), std::string::npos) << c;
  EXPECT_NE(c.find("venv->cap_k"), std::string::npos) << c;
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

// The function a call yields is called at once by its lambda's signature,
// and its environment is released with the statement.
TEST_F(LambdaTest, CallOfCallResult) {
  std::string c = generate("sub main() {\n  $f = sub($a: Int) { sub($b: Int) { $a + $b } }\n  print($f(1)(2))\n}\n");
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, c,
      "vt0 = ((vorn_fn_t (*) (void*, int64_t))vv_d_f.fn)(vv_d_f.env, 1LL);") << c;
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, c, "((int64_t (*) (void*, int64_t))vt0.fn)(vt0.env, 2LL)") << c;
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, c, "vorn_release(vt0.env);") << c;
}

// An inner lambda's capture from the enclosing sub passes through the outer
// lambda's environment.
TEST_F(LambdaTest, NestedCaptureThroughTheOuterEnvironment) {
  std::string c = generate("sub main() {\n  $x = 1\n  $f = sub($a: Int) { sub($b: Int) { $a + $b + $x } }\n}\n");
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, c, "vt0->cap_x = venv->cap_x;\n") << c;
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, c, "vt0->cap_x = vv_d_x;\n") << c;
}

// A captured name that its scope binds again with `mut` lives in a counted
// cell: the environment holds the cell (an owned slot, so it counts), the
// rebinding stores into it, and the function releases its reference when it
// returns.
TEST_F(LambdaTest, RebindingAfterCaptureSharesACell) {
  std::string c = generate("sub main() {\n  $s = \"a\"\n  $n = 1\n  $f = sub($v: Int) { $n + $v }\n"
                           "  $g = sub($t: Str) { $s ~ $t }\n  mut $n = 2\n  mut $s = \"b\"\n"
                           "  print($f(0))\n  print($g(\"c\"))\n}\n");
  EXPECT_NE(c.find("\tint64_t* cap_n;\n} venv_lambda_0;"), std::string::npos) << c;
  EXPECT_NE(c.find("\tconst char** cap_s;\n} venv_lambda_1;"), std::string::npos) << c;
  EXPECT_NE(c.find("vorn_alloc(VORN_KIND_ENV, 1, sizeof(venv_lambda_0))"), std::string::npos) << c;
  EXPECT_NE(c.find("vv_d_n = (int64_t*)vorn_alloc(VORN_KIND_ENV, 0, sizeof(int64_t));"), std::string::npos) << c;
  EXPECT_NE(c.find("vv_d_s = (const char**)vorn_alloc(VORN_KIND_ENV, 1, sizeof(const char*));"), std::string::npos)
      << c;
  EXPECT_NE(c.find("vorn_retain(vv_d_n);"), std::string::npos) << c;
  EXPECT_NE(c.find("*vv_d_n = vt"), std::string::npos) << c;
  EXPECT_NE(c.find("vorn_release(*vv_d_s);"), std::string::npos) << c;
  EXPECT_NE(c.find("vorn_release(vv_d_s);\n\tvorn_release(vv_d_n);\n\tvorn_call_depth--;\n\treturn"), std::string::npos) << c;
  EXPECT_NE(c.find("(*venv->cap_n)"), std::string::npos) << c;
}

// Inside an imported module a bare name is its own sub or a built-in; the
// module's lambdas are named by its alias, numbered after the root's.
TEST_F(LambdaTest, ModulesNameTheirOwn) {
  parser::Parser mp = parser::New(
      "pub sub name(): Str = \"m\"\npub sub show(): Str = name()\n"
      "pub sub twice($n: Int): Int {\n  $f = sub($v: Int) { $v * 2 }\n  $f($n)\n}\n");
  ast::Program* mod = mp.ParseProgram();
  auto modChecked = typecheck::CheckModule(mod, nullptr);
  ASSERT_TRUE(modChecked);
  parser::Parser rp = parser::New(
      "import m\nsub name(): Str = \"root\"\n"
      "sub main() {\n  $f = sub($v: Int) { $v }\n  $g = sub($v: Int) { $v }\n"
      "  print(m::show() ~ name())\n  print(m::twice($f($g(1))))\n}\n");
  ast::Program* root = rp.ParseProgram();
  typecheck::Imports imports{{"m", modChecked->Iface}};
  auto rootChecked = typecheck::CheckModule(root, &imports);
  ASSERT_TRUE(rootChecked);
  auto text = GenerateCMulti(root, rootChecked->Info, {{"m", mod, modChecked->Info}});
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, *text,
      "static const char* vf_1m_show(void) {\n\tconst char* vt0;\n\tVORN_ENTER_CALL();\n"
                       "\tvt0 = vf_1m_name();\n\tvorn_call_depth--;\n\treturn vt0;\n}")
      << *text;
  EXPECT_NE(text->find("static int64_t vf_1m_m_lambda_2(void* v_env, int64_t vv_d_v);\n"), std::string::npos);
  EXPECT_NE(text->find("(vorn_fn_t){ .fn = (void*)vf_1m_m_lambda_2, .env = NULL }"), std::string::npos);
  EXPECT_NE(text->find("static int64_t vf_lambda_1(void* v_env, int64_t vv_d_v);\n"), std::string::npos);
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

// Enum methods are compiled like class methods; their lambdas are lifted.
TEST_F(LambdaTest, EnumMethodLambdasAreLifted) {
  std::string c = generate(
      "enum C {\n  R\n\n  sub scale($self, $k: Int): Int {\n    $f = sub($v: Int) { $v * $k }\n    $f(3)\n  }\n}\n"
      "sub main() {\n  $c = R\n  print($c.scale(5))\n}\n");
  EXPECT_NE(c.find("static int64_t vf_lambda_0(void* v_env, int64_t vv_d_v) {\n"), std::string::npos) << c;
  EXPECT_NE(c.find("->cap_k = vv_d_k;\n"), std::string::npos) << c;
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

// Method calls release the string temporaries of their arguments right
// after the call, as sub calls do: data-first calls of user subs and enum
// methods alike.
TEST_F(LambdaTest, MethodCallsReleaseStrArguments) {
  struct Case {
    const char* src;
    const char* call;
  };
  const Case cases[] = {
      {"sub width($s: Str): Int = 3\nsub main() {\n  $w = \"x\"\n  $n = ($w ~ \"y\").width()\n}\n", "vf_width("},
      {"enum C {\n  R\n\n  sub width($self, $s: Str): Int = 3\n}\n"
       "sub main() {\n  $c = R\n  $w = \"x\"\n  $n = $c.width($w ~ \"y\")\n}\n",
       "_width(vv_d_c, "},
  };
  for (const Case& c : cases) {
    std::string all = generate(c.src);
    std::size_t call = all.find(c.call, all.find("static int64_t vf_main(void) {"));
    ASSERT_NE(call, std::string::npos) << all;
    std::size_t release = all.find("\tvorn_release(vt", call);
    std::size_t bind = all.find("\tvv_d_n = ", call);
    ASSERT_NE(release, std::string::npos) << all.substr(call);
    EXPECT_LT(release, bind) << all.substr(call);
  }
}

}  // namespace
}  // namespace vorn::codegen
