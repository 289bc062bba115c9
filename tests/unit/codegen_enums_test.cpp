// The C text of enums and Option/Result values: struct layouts (typed,
// union and boxed slots), variant values, the carrier section, the
// statements of the prelude and lambda methods and of ?, and the refusals
// with their positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen_gen_support.h"

namespace vorn::codegen {
namespace {

class EnumGenTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  // The part of the file after the runtime texts, or "error: " and the
  // refusal.
  std::string program(std::string_view src) { return testing::afterRuntime(testing::generateC(src)); }

  void expectHas(std::string_view src, const std::vector<std::string>& pieces) {
    std::string got = program(src);
    for (const std::string& piece : pieces) EXPECT_PRED_FORMAT2(testing::HasUpToTemps, got, piece);
  }
};

TEST_F(EnumGenTest, VariantValues) {
  // A variant without payloads called is the interpreter's run-time error.
  expectHas("enum Shape {\n  Circle($r: Float)\n  Rect($w: Float, $h: Float)\n  Dot\n}\n"
            "sub mk($w: Float, $h: Float): Shape = Rect($w, $h)\nsub dot(): Shape = Dot()\nsub main() {}\n",
            {"vt0 = (vle0_Shape){.tag = 1LL, .p1_0 = vv_d_w, .p1_1 = vv_d_h};",
             "\tvorn_runtime_error(\"cannot call Shape\");\n"});
  // A boxed payload is copied to a block of its own; the block comes from
  // the runtime, which checks it, and records past the value how deeply
  // that nests, which the limit is tested against.
  expectHas("enum Chain {\n  End\n  Link($x: Int, $rest: Chain)\n}\n"
            "sub push($x: Int, $rest: Chain): Chain = Link($x, $rest)\nsub main() {}\n",
            {"\tvle0_Chain *b = (vle0_Chain *)vorn_box_alloc(sizeof(vle0_Chain) + sizeof(int64_t));\n\t*b = v;\n"
             "\t*(int64_t *)(b + 1) = vle0_Chain_nest(b);\n"
             "\tif (*(int64_t *)(b + 1) >= VORN_MAX_NEST) vorn_nest_exceeded();\n",
             "(vle0_Chain){.tag = 1LL, .p1_0 = vv_d_x, .p1_1 = vle0_Chain_box(vv_d_rest)}",
             "static int64_t vle0_Chain_nest(const vle0_Chain *v) {\n\tint64_t n = 0;\n\tswitch (v->tag) {\n"
             "\tcase 1:\n\t\tn = 1;\n\t\tn = vorn_nest_of(n, *(const int64_t *)(v->p1_1 + 1) + 1);\n"
             "\t\tbreak;\n\t}\n\treturn n;\n}\n"});
  expectHas("enum V {\n  A($x: Int)\n  B($y: Str)\n}\nsub b(): V = B(\"s\")\nsub main() {}\n",
            {"(vle0_V){.tag = 1LL, .p1_0 = vs_0.b}"});
  // A List payload is a counted copy of the list.
  expectHas("enum V {\n  A($x: Int)\n  B($y: List[Str])\n}\nsub b(): V = B([\"s\", \"t\"])\nsub main() {}\n",
            {"vorn_arr_alloc(VORN_KIND_ARR_STR, sizeof(const char*), ", "(vle0_V){.tag = 1LL, .p1_0 = vt"});
}

TEST_F(EnumGenTest, Refusals) {
  struct C {
    std::string src, want;
  };
  const std::vector<C> cases = {
      {"sub main() {\n  $x = None\n}\n", "error: 2:8: cannot infer the Option/Result type for None in codegen"},
      {"enum P {\n  Q($l: L)\n}\nenum L {\n  R\n}\nsub main() {}\n",
       "error: 2:3: codegen requires enum payload type L to be declared before enum P"},
      {"enum P {\n  Q($l: Regex)\n}\nsub main() {}\n",
       "error: 2:3: codegen requires enum P variant Q payload Regex to be Int, Bool, Str, Float, List[scalar], or a "
       "declared enum"},
      {"enum L {\n  R\n}\nenum P {\n  Q($l: L)\n  Z($n: Int)\n}\nsub main() {}\n",
       "error: 4:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types"},
  };
  for (const C& c : cases) {
    std::string got = program(c.src);
    if (!got.starts_with("error: ")) got = "no error";
    EXPECT_EQ(got, c.want) << c.src;
  }
}

// A method of the other carrier, which the checker takes, fails where it is
// called with the interpreter's run-time error.
TEST_F(EnumGenTest, OtherCarrierMethodsFailWhenCalled) {
  const std::pair<std::string, std::string> cases[] = {
      {"sub f($o: Option[Int]): Bool = $o.is_ok()\nsub main() {}\n",
       "vorn_runtime_error(\"is_ok expects a Result, got Option\");"},
      {"sub f($o: Result[Int, Str]): Option[Int] = $o.filter(sub($x) = $x > 1)\nsub main() {}\n",
       "vorn_runtime_error(\"filter expects a List or Option, got Result\");"},
      {"sub f($o: Result[Int, Str]): Bool = $o.is_none()\nsub main() {}\n",
       "vorn_runtime_error(\"is_none expects an Option, got Result\");"},
  };
  for (const auto& [src, want] : cases) {
    std::string got = program(src);
    EXPECT_NE(got.find(want), std::string::npos) << src << got.substr(0, 200);
  }
}

}  // namespace
}  // namespace vorn::codegen
