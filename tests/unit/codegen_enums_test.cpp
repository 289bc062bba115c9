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

TEST_F(EnumGenTest, SlotLayouts) {
  expectHas("enum Shape {\n  Circle($r: Float)\n  Rect($w: Float, $h: Float)\n}\nsub main() {}\n",
            {"typedef struct vt_Shape vt_Shape;\n", "struct vt_Shape {\n\tint64_t tag;\n\tdouble f0;\n\tdouble f1;\n};\n"});
  // Int and Bool share the C type but not the storage key.
  const std::string un = "union { int64_t i; double f; const char* s; vorn_slice_t l; void* p; }";
  expectHas("enum V {\n  A($x: Int)\n  B($y: Bool)\n}\nsub main() {}\n", {"\tint64_t tag;\n\t" + un + " f0;\n"});
  expectHas("enum V {\n  A($x: Int)\n  B($y: Str)\n}\nsub main() {}\n", {"\t" + un + " f0;\n"});
  expectHas("enum Tree {\n  Leaf($v: Int)\n  Node($l: Tree, $r: Tree)\n}\nsub main() {}\n",
            {"struct vt_Tree {\n\tint64_t tag;\n\t" + un + " f0;\n\tvt_Tree* f1;\n};\n"});
  expectHas("enum E {\n  A\n  B\n}\nsub main() {}\n", {"struct vt_E {\n\tint64_t tag;\n};\n"});
  // An enum held by value is written after the enum it holds.
  expectHas("enum L {\n  R\n}\nenum P {\n  Q($l: L)\n}\nsub main() {}\n",
            {"struct vt_L {\n\tint64_t tag;\n};\n\nstruct vt_P {\n\tint64_t tag;\n\tvt_L f0;\n};\n"});
}

TEST_F(EnumGenTest, VariantValues) {
  expectHas("enum Shape {\n  Circle($r: Float)\n  Rect($w: Float, $h: Float)\n  Dot\n}\n"
            "sub mk($w: Float, $h: Float): Shape = Rect($w, $h)\nsub dot(): Shape = Dot()\nsub main() {}\n",
            {"vt0 = (vt_Shape){1LL, vv_d_w, vv_d_h};", "vt0 = (vt_Shape){2LL};"});
  // A boxed payload is written to its own block before the value that
  // points to it; the block comes from the runtime, which checks it, and
  // records past the value how deeply that nests, which the limit is
  // tested against.
  expectHas("enum Chain {\n  End\n  Link($x: Int, $rest: Chain)\n}\n"
            "sub push($x: Int, $rest: Chain): Chain = Link($x, $rest)\nsub main() {}\n",
            {"\tvt_Chain* vt0 = 0;\n",
             "\tvt0 = (vt_Chain*)vorn_box_alloc(sizeof(vt_Chain) + sizeof(int64_t));\n\t*vt0 = vv_d_rest;\n"
             "\t*(int64_t *)(vt0 + 1) = vorn_nest_vt_Chain(vt0);\n"
             "\tif (*(int64_t *)(vt0 + 1) >= VORN_MAX_NEST) vorn_nest_exceeded();\n",
             "(vt_Chain){1LL, vv_d_x, vt0}",
             "static int64_t vorn_nest_vt_Chain(const vt_Chain *v) {\n\tint64_t n = 0;\n\tswitch (v->tag) {\n"
             "\tcase 1:\n\t\tn = 1;\n\t\tn = vorn_nest_of(n, *(const int64_t *)((const vt_Chain *)v->f1 + 1) + 1);\n"
             "\t\tbreak;\n\t}\n\treturn n;\n}\n"});
  expectHas("enum V {\n  A($x: Int)\n  B($y: Str)\n}\nsub b(): V = B(\"s\")\nsub main() {}\n", {"(vt_V){1LL, {.s = "});
  // A List payload is a counted copy of the list, in a union slot as `.l`.
  expectHas("enum V {\n  A($x: Int)\n  B($y: List[Str])\n}\nsub b(): V = B([\"s\", \"t\"])\nsub main() {}\n",
            {"vorn_arr_alloc(VORN_KIND_ARR_STR, sizeof(const char*), ", "(vt_V){1LL, {.l = vt"});
}

// A generic enum is laid out once per specialisation its constructions
// name, and its methods are compiled for each.
TEST_F(EnumGenTest, GenericEnumSpecialisations) {
  expectHas("enum Maybe[T] {\n  Nothing\n  Just($v: T)\n\n  sub tag($self): Int = 1\n}\n"
            "sub main() {\n  $a = Just(3)\n  $b = Just(\"s\")\n  print($a.tag() + $b.tag())\n}\n",
            {"struct vt_Maybe__Int {\n\tint64_t tag;\n\tint64_t f0;\n};\n",
             "struct vt_Maybe__Str {\n\tint64_t tag;\n\tconst char* f0;\n};\n", "vv_d_a = (vt_Maybe__Int){1LL, 3LL};",
             "static int64_t vf_Maybe__Int_tag(vt_Maybe__Int vv_d_self);\n", "vf_Maybe__Str_tag(vv_d_b)"});
  EXPECT_EQ(program("enum Maybe[T] {\n  Nothing\n  Just($v: T)\n}\nsub main() {}\n").find("struct vt_Maybe"),
            std::string::npos);
}

TEST_F(EnumGenTest, MethodsAndAssociatedFunctions) {
  expectHas("enum E {\n  A\n  B\n\n  sub m($self, $k: Int): Int = $k\n  sub mk(): E = B\n}\n"
            "sub main() {\n  $e = E.mk()\n  print($e.m(3))\n}\n",
            {"static int64_t vf_E_m(vt_E vv_d_self, int64_t vv_d_k);\n", "static vt_E vf_E_mk(void);\n",
             "vt0 = vf_E_mk();", "vf_E_m(vv_d_e, 3LL)"});
}

TEST_F(EnumGenTest, GenericAssociatedFunctionsCallTheirSpecialisation) {
  std::string p = program("enum E {\n  A\n\n  sub wrap[T]($x: T): T = $x\n}\n"
                          "sub main() {\n  print(E.wrap(3))\n  print(E.wrap(\"s\"))\n}\n");
  std::size_t def = p.find("static int64_t vf_E_wrap__");
  ASSERT_NE(def, std::string::npos) << p;
  std::string name = p.substr(def + 15, p.find('(', def) - def - 15);
  EXPECT_NE(p.find(name + "(3LL)"), std::string::npos) << p;
  EXPECT_EQ(p.find("vf_E_wrap("), std::string::npos) << p;
}

TEST_F(EnumGenTest, CarrierStatements) {
  // ? returns the sub's own carrier, after what the sub owns is released.
  expectHas("sub h($n: Int): Option[Int] = None\n"
            "sub q($n: Int): Option[Str] {\n  $s = \"a\" ~ \"b\"\n  $x = h($n)?\n  Some($s)\n}\nsub main() {}\n",
            {"if (vt", ".tag == 0LL) {\n\t\tvt", " = (vorn_opt_str){0LL, VORN_EMPTY_STR};\n\t\tif (vt4.tag != 0) vorn_retain(vt4.val);\n"
             "\t\tvorn_release(vv_d_s);\n\t\tvorn_call_depth--;\n\t\treturn vt4;\n\t}\n"});
  expectHas("sub r(): Result[Int, Str] = Err(\"e\")\nsub q(): Result[Bool, Str] {\n  $x = r()?\n  Ok(true)\n}\n"
            "sub main() {}\n",
            {"= (vorn_res_bool_str){1LL, 0LL, vt0.err};"});
  // A returned carrier gives its Str payload a reference for the caller,
  // who holds it to the end of the statement; a binding that keeps the
  // carrier takes a reference of its own, given back at the return.
  expectHas("sub g(): Option[Str] = Some(\"x\" ~ \"y\")\nsub main() {\n  print(g().unwrap_or(\"\"))\n}\n",
            {"if (vt", ".tag != 0) vorn_retain(vt", "\tvt1 = vt0.tag != 0 ? vt0.val : VORN_EMPTY_STR;\n",
             "\tvorn_release(vt1);\n\tvt1 = VORN_EMPTY_STR;\n\tvorn_call_depth--;\n\treturn vt3;\n"});
  expectHas("sub g(): Option[Str] = Some(\"x\" ~ \"y\")\n"
            "sub main() {\n  $o = g()\n  print($o.unwrap_or(\"-\"))\n}\n",
            {"\tvv_d_o = vt0;\n\tif (vv_d_o.tag != 0) vorn_retain(vv_d_o.val);\n\tvorn_release(vt1);\n",
             "\tvt3 = 0LL;\n\tif (vv_d_o.tag != 0) vorn_release(vv_d_o.val);\n\tvorn_release(vt2);\n"});
  expectHas("sub o(): Option[Int] = None\nsub main() {\n  print(o().map(sub($x) = $x + 1).unwrap_or(0))\n}\n",
            {"if (vt0.tag != 0) {\n\t\tvt2 = vt0.val;\n\t\tVORN_ENTER_CALL();\n\t\tVORN_ADD(vt3, vt2, 1LL);\n"
             "\t\tvorn_call_depth--;\n\t\tvt1.tag = 1; vt1.val = vt3;\n\t} else {\n"
             "\t\tvt1.tag = 0; vt1.val = 0LL;\n\t}\n"});
}

// A bare None is the Option's, as the interpreter has it, even where an enum
// declares a variant of that name.
TEST_F(EnumGenTest, BareNoneIsTheOptions) {
  expectHas("enum Slot {\n  None\n  Full($v: Int)\n}\n"
            "sub main() {\n  $o: Option[Int] = None\n  print($o.is_none())\n}\n",
            {"\tvt0 = (vorn_opt_int){0LL, 0LL};\n\tvv_d_o = vt0;\n"});
}

TEST_F(EnumGenTest, CarrierSection) {
  // Call names bring the scalar carriers: map all twenty, map_err the
  // sixteen Results.
  std::string p = program("sub o(): Option[Int] = None\nsub main() {\n  print(o().map(sub($x) = $x).unwrap_or(0))\n}\n");
  for (std::string n : {"vorn_opt_bool;", "vorn_opt_float;", "vorn_res_str_float;", "vorn_res_bool_bool;"})
    EXPECT_NE(p.find("} " + n), std::string::npos) << n;
  EXPECT_LT(p.find("} vorn_opt_bool;"), p.find("} vorn_opt_int;"));
  std::string none = program("sub main() {\n  print(1)\n}\n");
  EXPECT_EQ(none.find("vorn_opt_"), std::string::npos);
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
