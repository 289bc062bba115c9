// The C printer of lowered programs: the per-type table (and its agreement
// with what the ownership pass assumes), the C of instructions whose form
// depends on their operands, the budget of overflow macros, and the file's
// assembly.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/arena.h"
#include "codegen/lir_print.h"
#include "lower/accept.h"
#include "lower/lower.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen {
namespace {

using lower::TyKind;

class PrintTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  lower::TyTable tys;

  lower::Program lowered(std::string_view src) {
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors()) << src;
    auto checked = typecheck::CheckModule(prog, nullptr);
    EXPECT_TRUE(checked) << src;
    const lower::Verdict verdict = lower::Accept(prog, checked->Info, {});
    auto l = lower::LowerProgram(prog, checked->Info, tys, {}, verdict);
    EXPECT_TRUE(l) << src << (l ? "" : l.error().String());
    return l ? std::move(*l) : lower::Program{};
  }
  // The C definition of the program's function `name`.
  std::string function(std::string_view src, std::string_view name) {
    lower::Program p = lowered(src);
    long long frame = 0;
    for (lower::Function& f : p.funcs)
      if (f.name == name) return printFunction(f, p, frame);
    return "no function";
  }
};

TEST_F(PrintTest, TableAgreesWithTheOwnershipPass) {
  for (TyKind k : {TyKind::Int, TyKind::Float, TyKind::Bool, TyKind::Unit, TyKind::Str}) {
    const TyRow* row = tyRowOf(k);
    ASSERT_NE(row, nullptr);
    const lower::Ty* t = tys.Prim(k);
    EXPECT_FALSE(row->cType.empty()) << t->String();
    EXPECT_FALSE(row->zero.empty()) << t->String();
    EXPECT_FALSE(row->equal.empty()) << t->String();
    // The pass releases what it takes for counted; the table must say how.
    EXPECT_EQ(!row->release.empty(), lower::Counted(t)) << t->String();
    EXPECT_EQ(!row->retain.empty(), lower::Counted(t)) << t->String();
    if (t->scalar()) {
      EXPECT_FALSE(row->show.empty()) << t->String();
      EXPECT_EQ(row->showFresh, lower::ShowMakesFresh(t)) << t->String();
    }
  }
  // A parse-tree node is counted on its tree.
  const TyRow* bush = tyRowOf(TyKind::Bush);
  ASSERT_NE(bush, nullptr);
  EXPECT_FALSE(bush->retain.empty());
  EXPECT_FALSE(bush->release.empty());
}

TEST_F(PrintTest, FillForm) {
  EXPECT_EQ(fillForm("(({a}) == ({b}) ? 1LL : 0LL)", "x", "vt3"), "((x) == (vt3) ? 1LL : 0LL)");
  EXPECT_EQ(fillForm("vorn_int_str({a})", "vv_d_n"), "vorn_int_str(vv_d_n)");
  EXPECT_EQ(fillForm("{a}{a}{", "q"), "qq{");
}

// A value read only by the next instruction is written into its C; the
// quotient by a variable is read later, and gets a statement of its own.
TEST_F(PrintTest, OneFunction) {
  EXPECT_EQ(function("sub f($a: Int, $b: Int): Int = $a / $b + $a % 2\nsub main() { }\n", "f"),
            "static int64_t vf_f(int64_t vv_d_a, int64_t vv_d_b) {\n"
            "\tint64_t vt0;\n"
            "\tint64_t vt2;\n"
            "\tVORN_ENTER_CALL();\n"
            "\tvt0 = vorn_div(vv_d_a, vv_d_b);\n"
            "\tVORN_ADD(vt2, vt0, ((vv_d_a) % 2LL));\n"
            "\tvorn_call_depth--;\n"
            "\treturn vt2;\n"
            "}");
}

TEST_F(PrintTest, FormsByOperand) {
  struct Case {
    std::string body;  // of `sub f($x: Int, $y: Float): Bool`
    std::string want;  // in its C
  } cases[] = {
      {"$x / -2 > 0", "vorn_div(vt0, -2LL)"},  // a negative divisor may overflow
      {"$x % 0 > 0", "vorn_mod(vv_d_x, 0LL)"},
      {"$x ** 2 > 0", "vorn_pow(vv_d_x, 2LL)"},
      {"$y <= 1.0", "(!((vv_d_y) > (1.0)) ? 1LL : 0LL)"},  // NaN ties
      {"$y < 1.0", "((vv_d_y) < (1.0) ? 1LL : 0LL)"},
      {"$y % 2.0 == $y", "fmod(vv_d_y, 2.0)"},
      {"-$y != 0.25", "(-(vv_d_y))"},
      {"-$x == -9223372036854775807", "\tVORN_NEG(vt0, vv_d_x);\n"},
      {"!($x == 1)", "== 0 ? 1LL : 0LL)"},
      // Read after the if-expression's statements, which may set $x: the
      // comparison is a statement of its own, before them.
      {"($x < 1) == (if $x > 0 { true } else { false })", "\tvt0 = ((vv_d_x) < (1LL) ? 1LL : 0LL);\n"},
  };
  for (const Case& c : cases) {
    std::string text = function("sub f($x: Int, $y: Float): Bool = " + c.body + "\nsub main() { }\n", "f");
    EXPECT_NE(text.find(c.want), std::string::npos) << c.body << "\n" << text;
  }
}

// Written in line, values nest at most a few levels deep in one C
// expression, however long the chain.
TEST_F(PrintTest, InlineDepthIsBounded) {
  std::string sum = "$y";
  for (int i = 0; i < 100; ++i) sum += " + $y";
  std::string text = function("sub f($y: Float): Float = " + sum + "\nsub main() { }\n", "f");
  int deepest = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    int depth = 0;
    for (std::size_t i = at; i < end; ++i) {
      if (text[i] == '(') deepest = std::max(deepest, ++depth);
      if (text[i] == ')') --depth;
    }
    at = end + 1;
  }
  EXPECT_LE(deepest, 30);
  EXPECT_GE(deepest, 10);  // and they are written in line
}

TEST_F(PrintTest, OverflowMacrosUpToABudget) {
  std::string sum = "$x";
  for (int i = 0; i < 1100; ++i) sum += " + $x";
  std::string text = function("sub f($x: Int): Int = " + sum + "\nsub main() { }\n", "f");
  auto count = [&](std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("VORN_ADD("), 1024);
  EXPECT_EQ(count("= vorn_add("), 1100 - 1024);
}

// Str values: constants are the program's interned statics (the empty one
// the runtime's), a binding's reference moves out before an append, and
// interpolation passes an Int piece as a number.
TEST_F(PrintTest, StrForms) {
  lower::Program p = lowered(
      "sub f($p: Str, $n: Int): Str {\n"
      "  mut $s = \"\"\n"
      "  $s = $s ~ $p\n"
      "  $s = \"$s[{$n}]\"\n"
      "  while $s >= \"[\" && $s == $p { return $p.lower() }\n"
      "  $s\n"
      "}\n"
      "sub main() { print(f(\"a\", 1)) }\n");
  std::string c = printProgram(p);
  for (std::string_view want : {
           "static const struct { vorn_obj_t h; char b[2]; } vs_0 = { {0, VORN_KIND_STR, VORN_IMMORTAL, 1}, \"[\" };\n",
           "\tconst char* vv_d_s = VORN_EMPTY_STR;\n",
           "\tvt0 = vv_d_s;\n\tvv_d_s = VORN_EMPTY_STR;\n\tvt1 = vorn_str_append(vt0, vv_d_p);\n",
           "\tvorn_release(vv_d_s);\n\tvv_d_s = vt1;\n",
           "vorn_interp((vorn_piece_t[]){{vs_0.b, 0}, {NULL, vv_d_n}, {vs_1.b, 0}}, 3)",
           "((strcmp(vv_d_s, vs_0.b) >= 0) ? 1LL : 0LL)",
           "((strcmp(vv_d_s, vv_d_p) == 0) ? 1LL : 0LL)",
           "\tvt8 = vorn_lower(vv_d_p);\n\t\tvorn_release(vv_d_s);\n\t\tvorn_call_depth--;\n\t\treturn vt8;\n",
           "\tvorn_retain(vv_d_s);\n\tvorn_release(vv_d_s);\n\tvorn_call_depth--;\n\treturn vv_d_s;\n",
           "\tvorn_print(vt",
       })
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c.substr(c.find("static const char* vf_f("));
}

TEST_F(PrintTest, ProgramAssembly) {
  lower::Program p = lowered("sub two(): Float = 2.0\nsub main(): Int { print(two()) \n 3 }\n");
  std::string c = printProgram(p);
  std::size_t proto = c.find("static double vf_two(void);\n");
  std::size_t def = c.find("static double vf_two(void) {\n");
  std::size_t main = c.find("static int64_t vf_main(void) {\n");
  ASSERT_NE(proto, std::string::npos);
  ASSERT_NE(def, std::string::npos);
  ASSERT_NE(main, std::string::npos);
  EXPECT_LT(proto, def);
  EXPECT_LT(def, main);
  EXPECT_NE(c.find("\tvorn_release(vt1);\n"), std::string::npos);  // the shown Float
  EXPECT_TRUE(c.ends_with("\treturn vorn_run_main(vf_main, 16384);\n}\n"));
}

// An instantiation's definition and its calls carry the name of the copy:
// the sub's name and the tags of its parameters and result.
TEST_F(PrintTest, InstantiationsAreNamedByTheirTags) {
  const std::string src =
      "sub first[T, U]($a: T, $b: U): T = $a\n"
      "sub main() { print(first(1.5, true)) }\n";
  EXPECT_NE(function(src, "first__Float_Bool_Float").find("static double vf_first__Float_Bool_Float(double vv_d_a, "
                                                            "int64_t vv_d_b) {"),
            std::string::npos);
  EXPECT_NE(function(src, "main").find("vf_first__Float_Bool_Float(1.5, 1LL)"), std::string::npos);
}

// A module's sub is named with its module key's C form, each segment behind
// its length, so a::util and b::util never meet.
TEST_F(PrintTest, ModuleSubsCarryTheirKey) {
  lower::Program p;
  lower::Function f;
  f.name = "f";
  f.module = "a::util";
  f.ret = tys.Prim(TyKind::Int);
  f.code.push_back(lower::Inst{lower::Op::Return, -1, {}, {}, {}, -1, false, nullptr});
  f.code.back().a.kind = lower::Operand::Kind::Const;
  f.code.back().a.ty = f.ret;
  p.funcs.push_back(f);
  long long frame = 0;
  EXPECT_TRUE(printFunction(p.funcs[0], p, frame).starts_with("static int64_t vf_1a4util_f(void) {\n"));
}

}  // namespace
}  // namespace vorn::codegen
