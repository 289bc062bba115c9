// The C text of match expressions: the if / else-if chain and the guarded
// form with its done flag, the conditions of nested and boxed payload
// patterns, the locals of pattern names, the result temporaries by kind,
// and the refusals with their positions. What the programs print is
// checked end to end by tests/programs/native/match_*.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen_gen_support.h"

namespace vorn::codegen {
namespace {

const char* kShape = "enum Shape {\n  Circle($r: Float)\n  Rect($w: Float, $h: Float)\n  Dot\n}\n";
const char* kTree = "enum Tree {\n  Leaf($v: Int)\n  Node($l: Tree, $r: Tree)\n}\n";

class MatchGenTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  std::string program(std::string_view src) { return testing::afterRuntime(testing::generateC(src)); }

  // The definition of the C function `name`, or the whole text when absent,
  // without the call-depth lines every function has.
  std::string fn(const std::string& src, const std::string& name) {
    std::string all = program(src);
    for (std::string_view depth : {"\tVORN_ENTER_CALL();\n", "\tvorn_call_depth--;\n"})
      for (std::size_t at; (at = all.find(depth)) != std::string::npos;) all.erase(at, depth.size());
    std::string head = " " + name + "(";
    std::size_t at = all.find(head);
    while (at != std::string::npos) {
      std::size_t eol = all.find('\n', at);
      if (eol != std::string::npos && all[eol - 1] == '{') break;
      at = all.find(head, at + 1);
    }
    if (at == std::string::npos) return all;
    return all.substr(all.rfind('\n', at) + 1, all.find("\n}\n", at) - all.rfind('\n', at) + 2);
  }

  void expectHas(const std::string& got, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) EXPECT_PRED_FORMAT2(testing::HasUpToTemps, got, piece);
  }
};

TEST_F(MatchGenTest, ChainWithoutGuards) {
  std::string src = std::string(kShape) +
                    "sub f($s: Shape, $min: Float): Float {\n  match $s {\n    Circle($r) { $r }\n"
                    "    Rect($w, $h) { $w }\n    _ { $min }\n  }\n}\nsub main() {}\n";
  EXPECT_PRED_FORMAT2(testing::SameUpToTemps, fn(src, "vf_f"),
            "static double vf_f(vt_Shape vv_d_s, double vv_d_min) {\n"
            "\tvt_Shape vt0 = {0};\n\tdouble vt2 = 0;\n\tdouble vt3 = 0;\n\tdouble vt4 = 0;\n\tdouble vt1 = 0;\n"
            "\tvt0 = vv_d_s;\n"
            "\tif (vt0.tag == 0LL) {\n\t\tvt2 = vt0.f0;\n\t\tvt1 = vt2;\n"
            "\t} else if (vt0.tag == 1LL) {\n\t\tvt3 = vt0.f0;\n\t\tvt4 = vt0.f1;\n\t\tvt1 = vt3;\n"
            "\t} else if (1) {\n\t\tvt1 = vv_d_min;\n\t}\n"
            "\treturn vt1;\n}\n");
  // Without a wildcard the chain ends in the panic.
  std::string open = std::string(kShape) +
                     "sub f($s: Shape): Int {\n  match $s {\n    Circle(_) { 1 }\n    Rect(_, _) { 2 }\n"
                     "    Dot { 3 }\n  }\n}\nsub main() {}\n";
  expectHas(fn(open, "vf_f"), {"\t} else if (vt0.tag == 2LL) {\n\t\tvt1 = 3LL;\n"
                               "\t} else {\n\t\tvorn_panic(\"non-exhaustive match\");\n\t}\n"});
}

TEST_F(MatchGenTest, GuardsUseTheDoneFlag) {
  std::string src = std::string(kShape) +
                    "sub f($s: Shape, $min: Float): Float {\n  match $s {\n    Circle($r) if $r > $min { $r }\n"
                    "    Rect($w, $h) { $w }\n    _ { $min }\n  }\n}\nsub main() {}\n";
  EXPECT_PRED_FORMAT2(testing::SameUpToTemps, fn(src, "vf_f"),
            "static double vf_f(vt_Shape vv_d_s, double vv_d_min) {\n"
            "\tvt_Shape vt0 = {0};\n\tint64_t vt2 = 0;\n\tdouble vt3 = 0;\n\tdouble vt4 = 0;\n\tdouble vt5 = 0;\n"
            "\tdouble vt1 = 0;\n"
            "\tvt0 = vv_d_s;\n\tvt2 = 0;\n"
            "\tif (!vt2 && vt0.tag == 0LL) {\n\t\tvt3 = vt0.f0;\n"
            "\t\tif (((vt3) > (vv_d_min) ? 1LL : 0LL)) {\n\t\t\tvt1 = vt3;\n\t\t\tvt2 = 1;\n\t\t}\n\t}\n"
            "\tif (!vt2 && vt0.tag == 1LL) {\n\t\tvt4 = vt0.f0;\n\t\tvt5 = vt0.f1;\n\t\tvt1 = vt4;\n\t\tvt2 = 1;\n\t}\n"
            "\tif (!vt2 && 1) {\n\t\tvt1 = vv_d_min;\n\t\tvt2 = 1;\n\t}\n"
            "\tif (!vt2) {\n\t\tvorn_panic(\"non-exhaustive match\");\n\t}\n"
            "\treturn vt1;\n}\n");
}

// A wildcard whose guard fails hands over to the arms after it; an
// unguarded wildcard ends the arms, and what follows it is not looked at.
TEST_F(MatchGenTest, OnlyAnUnguardedWildcardEndsTheArms) {
  std::string src = std::string(kShape) +
                    "sub f($s: Shape, $k: Int): Int {\n  match $s {\n    _ if $k > 1 { 1 }\n"
                    "    Dot { 2 }\n    _ { 3 }\n    Circle(_) { 4 }\n  }\n}\nsub main() {}\n";
  std::string got = fn(src, "vf_f");
  expectHas(got, {"\tif (!vt2 && 1) {\n\t\tif (((vv_d_k) > (1LL) ? 1LL : 0LL)) {\n\t\t\tvt1 = 1LL;\n",
                  "\tif (!vt2 && vt0.tag == 2LL) {\n\t\tvt1 = 2LL;\n",
                  "\tif (!vt2 && 1) {\n\t\tvt1 = 3LL;\n\t\tvt2 = 1;\n\t}\n\tif (!vt2) {\n"});
  EXPECT_EQ(got.find("4LL"), std::string::npos) << got;
  // A binding pattern after the wildcard would be refused, were it looked at.
  std::string after = std::string(kShape) +
                      "sub f($s: Shape): Int {\n  match $s {\n    _ { 3 }\n    $x { 4 }\n  }\n}\nsub main() {}\n";
  expectHas(fn(after, "vf_f"), {"\tif (1) {\n\t\tvt1 = 3LL;\n\t}\n\treturn vt1;\n"});
}

TEST_F(MatchGenTest, NestedAndBoxedPayloads) {
  // Slot 0 of Tree is a union (Leaf's Int, Node's boxed Tree), slot 1 a
  // pointer; one flat condition covers every depth.
  std::string src = std::string(kTree) +
                    "sub f($t: Tree): Int {\n  match $t {\n    Node(Node(_, Leaf($x)), Leaf($y)) { $x + $y }\n"
                    "    Leaf($v) { $v }\n    _ { 0 }\n  }\n}\nsub main() {}\n";
  expectHas(fn(src, "vf_f"),
            {"\tif (vt0.tag == 1LL && (*(vt_Tree*)vt0.f0.p).tag == 1LL && (*(*(vt_Tree*)vt0.f0.p).f1).tag == 0LL && "
             "(*vt0.f1).tag == 0LL) {\n\t\tvt2 = (*(*(vt_Tree*)vt0.f0.p).f1).f0.i;\n\t\tvt3 = (*vt0.f1).f0.i;\n",
             "\t} else if (vt0.tag == 0LL) {\n\t\tvt5 = vt0.f0.i;\n"});
  // An enum payload held by value is tested in place and bound as a copy.
  std::string byValue =
      "enum Color {\n  Red\n  Blue\n}\nenum Paint {\n  Plain($c: Color)\n  Named($c: Color, $s: Str)\n}\n"
      "sub f($p: Paint): Str {\n  match $p {\n    Plain(Red) { \"red\" }\n    Plain($c) { \"other\" }\n"
      "    Named(_, $s) { $s }\n  }\n}\nsub main() {}\n";
  expectHas(fn(byValue, "vf_f"), {"\tif (vt0.tag == 0LL && vt0.f0.tag == 0LL) {\n",
                                  "\tvt_Color vt2 = {0};\n", "\t\tvt2 = vt0.f0;\n", "\t\tvt3 = vt0.f1;\n",
                                  "\t\tvt1 = vt3;\n\t\tvorn_retain(vt1);\n"});
}

// A List payload is bound as a borrowed view of the subject's slice.
TEST_F(MatchGenTest, ListPayloads) {
  std::string src =
      "enum Bag {\n  Empty\n  Items(@xs: List[Int])\n}\n"
      "sub total($b: Bag): Int {\n  match $b {\n    Items(@xs) { @xs.sum() }\n    Empty { 0 }\n  }\n}\n"
      "sub main() {}\n";
  std::string got = fn(src, "vf_total");
  expectHas(got, {"\tvorn_slice_t vt2 = {0};\n", "\t\tvt2 = vt0.f0;\n", "((int64_t*)vt2.data)["});
  EXPECT_EQ(got.find("vorn_release"), std::string::npos) << got;
}

TEST_F(MatchGenTest, CarrierSubjects) {
  std::string src =
      "sub f($o: Option[Str]): Str {\n  match $o {\n    Some($s) if $s == \"x\" { \"ex\" }\n"
      "    Some(_) { \"some\" }\n    None { \"none\" }\n  }\n}\n"
      "sub g($r: Result[Int, Str]): Int {\n  match $r {\n    Ok($v) { $v }\n    Err(_) { 0 }\n  }\n}\n"
      "sub main() {}\n";
  expectHas(fn(src, "vf_f"), {"\tif (!vt1 && vv_d_o.tag == 1LL) {\n\t\tvt2 = vv_d_o.val;\n",
                              "\tif (!vt1 && vv_d_o.tag == 1LL) {\n\t\tvt0 = ", "\tif (!vt1 && vv_d_o.tag == 0LL) {\n"});
  expectHas(fn(src, "vf_g"), {"\tif (vv_d_r.tag == 0LL) {\n\t\tvt1 = vv_d_r.ok;\n\t\tvt0 = vt1;\n"
                              "\t} else if (vv_d_r.tag == 1LL) {\n\t\tvt0 = 0LL;\n"
                              "\t} else {\n\t\tvorn_panic(\"non-exhaustive match\");\n\t}\n"});
}

// A pattern name is a local of the arm: an outer binding of the name keeps
// its own local and value, and two arms may bind the name to two kinds.
TEST_F(MatchGenTest, PatternNamesHaveLocalsOfTheirOwn) {
  std::string src =
      "enum V {\n  A($v: Int)\n  B($v: Str)\n}\n"
      "sub f($e: V): Str {\n  $v = \"outer\"\n  $n = match $e {\n    A($v) { $v }\n    B($v) { 0 }\n  }\n"
      "  $w = match $e {\n    B($v) { $v }\n    _ { $v }\n  }\n  \"$n $w\"\n}\nsub main() {}\n";
  std::string got = fn(src, "vf_f");
  expectHas(got, {"\tint64_t vt2 = 0;\n", "\tconst char* vt3 = VORN_EMPTY_STR;\n", "\t\tvt2 = vt0.f0.i;\n",
                  "\t\tvt1 = vt2;\n", "\t\tvt3 = vt0.f0.s;\n", "\t} else if (1) {\n\t\tvt5 = vv_d_v;\n"});
  EXPECT_FALSE(testing::hasUpToTemps(got, "vv_d_v = vt0")) << got;
}

TEST_F(MatchGenTest, ResultTemporariesByKind) {
  std::string src =
      "class P {\n  has $.x: Int\n}\nenum Dir {\n  Up\n  Step($n: Int)\n}\n"
      "sub opt($d: Dir): Option[Int] {\n  match $d {\n    Step($n) { Some($n) }\n    Up { None }\n  }\n}\n"
      "sub res($o: Option[Int]): Result[Int, Str] {\n  match $o {\n    Some($n) { Ok($n) }\n"
      "    None { Err(\"none\") }\n  }\n}\n"
      "sub flip($d: Dir): Dir {\n  match $d {\n    Up { Step(1) }\n    Step(_) { Up }\n  }\n}\n"
      "sub at($d: Dir): P {\n  match $d {\n    Step($n) { P(x: $n) }\n    _ { P(x: 0) }\n  }\n}\n"
      "sub gone($o: Option[Int]): Int {\n  match $o {\n    Some($n) { return $n }\n    None { return 0 }\n  }\n}\n"
      "sub main() {}\n";
  // An enum match yielding a carrier gets a temporary of the carrier's
  // struct, as does a carrier match yielding one.
  expectHas(fn(src, "vf_opt"), {"\tvorn_opt_int vt1 = {0};\n"});
  expectHas(fn(src, "vf_res"), {"\tvorn_res_int_str vt0 = {0};\n"});
  expectHas(fn(src, "vf_flip"), {"\tvt_Dir vt1 = {0};\n"});
  expectHas(fn(src, "vf_at"), {"\tvt_P vt1 = {0};\n"});
  // Arms that all return assign nothing; the temporary is an Int.
  expectHas(fn(src, "vf_gone"), {"\tint64_t vt0 = 0;\n"});
}

// A sub body that never completes has no value to return: no return of
// the placeholder, which has no C type of the sub's result.
TEST_F(MatchGenTest, BodiesThatNeverComplete) {
  std::string src =
      "sub pick($o: Option[Int]): Option[Int] {\n  match $o {\n    Some($n) { return Some($n) }\n"
      "    None { return None }\n  }\n}\nsub never(): Option[Int] = panic(\"no\")\nsub main() {}\n";
  std::string pick = fn(src, "vf_pick");
  EXPECT_EQ(pick.find("return vt0;"), std::string::npos) << pick;
  expectHas(pick, {"\tint64_t vt0 = 0;\n", "\t} else {\n\t\tvorn_panic(\"non-exhaustive match\");\n\t}\n}\n"});
  std::string never = fn(src, "vf_never");
  EXPECT_EQ(never.find("return"), std::string::npos) << never;
}

TEST_F(MatchGenTest, Refusals) {
  struct C {
    std::string src, want;
  };
  const std::string shape(kShape);
  const std::vector<C> cases = {
      {shape + "sub f($s: Shape): Int {\n  match $s {\n    Dot { 0 }\n    $x { 1 }\n  }\n}\nsub main() {}\n",
       "error: 9:5: codegen does not support a binding pattern on an enum, Option or Result value; use a variant "
       "pattern or _"},
      {"sub f(@xs: List[Int]): Int {\n  match @xs {\n    _ { 1 }\n  }\n}\nsub main() {}\n",
       "error: 2:9: codegen does not support a match over @xs, a list: match over an enum, Option, Result, Int, "
       "Bool, Float or Str"},
      {"sub f($s: Str): Int {\n  $m = match $s ~~ /a/ {\n    Some($m) { $m }\n    None { panic(\"no\") }\n  }\n"
       "  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding Match values are unsupported for codegen"},
      {"sub f($o: Option[Int]): Int {\n  $l = match $o {\n    Some($x) { [$x] }\n    None { [0] }\n  }\n"
       "  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding List values are unsupported for codegen"},
      // Bound to a collection name, the refusal still names the match.
      {"sub f($o: Option[Int]): Int {\n  @l = match $o {\n    Some($x) { [$x] }\n    None { [0] }\n  }\n"
       "  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding List values are unsupported for codegen"},
      {"sub f($o: Option[Int]): Int {\n  %m = match $o {\n    Some($x) { {\"a\": $x} }\n    None { {\"b\": 0} }\n"
       "  }\n  0\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding Map values are unsupported for codegen"},
      {"sub f($o: Option[Int]): Int {\n  $g = match $o {\n    Some($x) { sub($y: Int): Int = $y + $x }\n"
       "    None { sub($y: Int): Int = $y }\n  }\n  $g(1)\n}\nsub main() {}\n",
       "error: 2:8: match arms yielding Func values are unsupported for codegen"},
  };
  for (const C& c : cases) {
    std::string got = program(c.src);
    if (!got.starts_with("error: ")) got = "no error";
    EXPECT_EQ(got, c.want) << c.src;
  }
}

}  // namespace
}  // namespace vorn::codegen
