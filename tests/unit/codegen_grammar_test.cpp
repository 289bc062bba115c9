// Grammars in the C back end: the refusals made before any C is written
// (bodies that do not parse, no TOP, unknown references, bad regex atoms,
// duplicate productions, left recursion also through prefixes that can
// match the empty text, C names shared by two productions) and the shape
// of the parse functions and of a parse call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen_gen_support.h"

namespace vorn::codegen {
namespace {

class GrammarGenTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  std::string program(std::string_view src) { return testing::afterRuntime(testing::generateC(src)); }
};

// A grammar with the given body lines and an empty main.
std::string grammar(std::string_view lines) { return "grammar G {\n" + std::string(lines) + "}\nsub main() {}\n"; }

TEST_F(GrammarGenTest, Refusals) {
  struct C {
    std::string body, want;
  };
  const std::string lr = "error: 1:1: grammar G: left-recursive production ";
  const std::vector<C> cases = {
      {"  token TOP { <> }\n", "error: 1:1: grammar G token TOP: empty production reference"},
      {"  token top { 'a' }\n", "error: 1:1: grammar G has no TOP production"},
      {"  token TOP { <x> }\n", "error: 1:1: grammar G token TOP: unknown production reference <x>"},
      {"  token TOP { 'a' }\n  regex r { a) }\n", "error: 1:1: grammar G regex r: invalid regex atom \"a)\": "
                                                    "unexpected )"},
      {"  token TOP { <a> }\n  token a { 'x' }\n  token a { 'y' }\n",
       "error: 4:3: codegen: duplicate production a in grammar G"},
      // Left recursion: direct, through another production, through any
      // alternative, and after terms that can match the empty text.
      {"  rule TOP { <sum> }\n  rule sum { <sum> '+' <num> | <num> }\n  token num { \\d+ }\n",
       lr + "sum is unsupported for codegen"},
      {"  token TOP { <a> }\n  token a { 'x' | <b> 'y' }\n  token b { <a> }\n",
       lr + "a is unsupported for codegen"},
      {"  token TOP { '' <TOP> 'x' | 'y' }\n", lr + "TOP is unsupported for codegen"},
      {"  token TOP { a* <TOP> 'x' | 'y' }\n", lr + "TOP is unsupported for codegen"},
      {"  token TOP { (?=a) <TOP> | 'y' }\n", lr + "TOP is unsupported for codegen"},
      {"  token TOP { ^ <TOP> | 'y' }\n", lr + "TOP is unsupported for codegen"},
      {"  token TOP { <opt> <TOP> 'x' | 'y' }\n  token opt { 'a' | }\n", lr + "TOP is unsupported for codegen"},
      {"  token TOP { <e> <TOP> | 'y' }\n  token e { <f> }\n  token f { q? }\n",
       lr + "TOP is unsupported for codegen"},
      // White space between a rule's terms matches the empty text too.
      {"  rule TOP { <s> <x> }\n  rule s { <w> <s> | 'a' }\n  rule w { ' ' <w> | }\n  token x { 'x' }\n",
       lr + "s is unsupported for codegen"},
      // Of two left-recursive productions the first in source order.
      {"  token TOP { <b> }\n  token b { <b> 'x' | 'y' }\n  token a { <a> 'x' | 'y' }\n",
       lr + "b is unsupported for codegen"},
      {"  token TOP { <a> }\n  token a { <a> 'x' | 'y' }\n  token b { <b> 'x' | 'y' }\n",
       lr + "a is unsupported for codegen"},
  };
  for (const C& c : cases) EXPECT_EQ(program(grammar(c.body)), c.want) << c.body;
}

// Consuming input before the reference, or only on a later alternative,
// is no left recursion.
TEST_F(GrammarGenTest, RecursionAfterInputIsAccepted) {
  const std::vector<std::string> bodies = {
      "  token TOP { '(' <TOP> ')' | '(' ')' }\n",
      "  token TOP { a+ <TOP> | 'y' }\n",
      "  token TOP { <opt> 'x' <TOP> | 'y' }\n  token opt { 'a' | }\n",
      "  rule TOP { <num> ',' <TOP> | <num> }\n  token num { \\d+ }\n",
  };
  for (const std::string& b : bodies) EXPECT_FALSE(program(grammar(b)).starts_with("error: ")) << b;
}

TEST_F(GrammarGenTest, ProductionNamesThatMeetInCAreRefused) {
  EXPECT_EQ(program("grammar A { token TOP { <b_c> } token b_c { 'x' } }\n"
                    "grammar A_b { token TOP { 'y' } token c { 'z' } }\nsub main() {}\n"),
            "error: 2:33: codegen cannot name production c of grammar A_b: its C name vp_A_b_c is also that of "
            "production b_c of grammar A");
}

// One function per production: choice locals numbered per function, the
// regex atom a static compiled as the interpreter compiles it, the nodes of
// a failed alternative given back to the tree from the choice's mark before
// the next is tried, children in the order they matched.
TEST_F(GrammarGenTest, ParseFunctions) {
  std::string c = program("grammar G {\n  token TOP { <a> 'x' | [0-9]+ }\n  token a { 'q' }\n}\n"
                          "sub main() {\n  $r = G.parse(\"qx\")\n  print($r.is_some())\n}\n");
  EXPECT_NE(c.find("static int64_t vp_G_TOP(const vorn_peg_in_t* in, int64_t pos0, vorn_bush_t** out);\n"
                   "static int64_t vp_G_a(const vorn_peg_in_t* in, int64_t pos0, vorn_bush_t** out);\n"),
            std::string::npos)
      << c;
  std::string table;  // [0-9] as a table of the 128 ASCII bytes
  for (int b = 0; b < 0x80; ++b) table += std::string(b ? "," : "") + (b >= '0' && b <= '9' ? "1" : "0");
  const std::string top =
      "static int64_t vp_G_TOP(const vorn_peg_in_t* in, int64_t pos0, vorn_bush_t** out) {\n"
      "\tstatic vorn_peg_atom_t re0 = {\"(\\?s:[0-9]+)\"};\n"
      "\tstatic const unsigned char bi0[128] = {" + table + "};\n"
      "\tint64_t ncaps = 0;\n\tint64_t p = pos0;\n\tint64_t q = 0;\n"
      "\tvorn_bush_t* child = NULL;\n\tvorn_bush_t* b = NULL;\n\tint ok = 1;\n\t(void)q; (void)child;\n"
      "\tVORN_PEG_ENTER();\n"
      "\tVORN_BUSH_START(b, in->tree, \"TOP\", pos0, 1);\n"
      "\tif (ok) {\n"
      "\t\tint64_t sp0 = p;\n\t\tint64_t sn0 = ncaps;\n"
      "\t\tint done0 = 0;\n"
      "\t\tvorn_bush_mark_t sm0; vorn_bush_mark(in->tree, &sm0);\n"
      "\t\tif (!done0) {\n"
      "\t\t\tif (ok) {\n"
      "\t\t\t\tq = vp_G_a(in, p, &child);\n"
      "\t\t\t\tif (q < 0) {\n\t\t\t\t\tok = 0;\n\t\t\t\t} else {\n"
      "\t\t\t\t\tb->caps[ncaps] = child;\n\t\t\t\t\tncaps++;\n\t\t\t\t\tp = q;\n"
      "\t\t\t\t}\n"
      "\t\t\t}\n"
      "\t\t\tif (ok) { if (p < in->len && (unsigned char)in->s[p] == 120) { p++; } else { ok = 0; } }\n"
      "\t\t\tif (ok) { done0 = 1; }\n"
      "\t\t}\n"
      "\t\tif (!done0) {\n"
      "\t\t\tp = sp0;\n\t\t\tvorn_bush_undo(in->tree, &sm0);\n\t\t\tncaps = sn0;\n\t\t\tok = 1;\n"
      "\t\t\tif (ok) { q = vorn_peg_run(bi0, 1, -1, in, p); if (q == -2) { q = vorn_peg_regex(&re0, in, p); } "
      "if (q < 0) { ok = 0; } else { p = q; } }\n"
      "\t\t\tif (ok) { done0 = 1; }\n"
      "\t\t}\n"
      "\t\tok = done0;\n"
      "\t}\n"
      "\tvorn_peg_depth--;\n"
      "\tif (!ok) {\n\t\treturn -1;\n\t}\n"
      "\tb->len = p - pos0;\n\tb->ncaps = ncaps;\n"
      "\t*out = b;\n\treturn p;\n}\n";
  EXPECT_NE(c.find(top), std::string::npos) << c;
  // The parse call: the runtime gives NULL unless TOP consumed the whole text.
  EXPECT_NE(c.find(".val = vorn_peg_parse(vp_G_TOP, "), std::string::npos) << c;
}

// Atoms matched byte by byte and atoms left to the regex machine: only a
// sequence of one-character items where no item after a repeated one
// shares a byte with it is taken, so greedy runs never need giving back;
// one item is read through its table of bytes.
TEST_F(GrammarGenTest, ByteMatchedAtoms) {
  const std::pair<std::string_view, bool> cases[] = {
      {"\\d+", true},          {"[a-z_]\\w*", true},  {"[^\"]*", true},     {"-?\\d+", true},
      {"x?y", true},            {"\\s*", true},        {". .", true},         {"\\w+\\d", false},
      {"[a-z]*[a-c]", false},   {"a+?", false},        {"\\d{2}", false},    {"(ab)+", false},
      {"\\d+\\.?\\d", false},   {"\\bx", false},       {"[[:alpha:]]", false}, {"é+", false},
  };
  for (const auto& [atom, fast] : cases) {
    std::string c = program("grammar G { token TOP { " + std::string(atom) + " } }\nsub main() {}\n");
    const bool bytes =
        c.find("vorn_peg_items(bi0") != std::string::npos || c.find("vorn_peg_run(bi0") != std::string::npos;
    EXPECT_EQ(bytes, fast) << atom << "\n" << c;
    EXPECT_NE(c.find("vorn_peg_regex(&re0"), std::string::npos) << atom;
  }
}

// A tree's text is its name and quoted text, a fresh Str released once the
// interpolation holds it.
TEST_F(GrammarGenTest, TreesAreInterpolatedWithTheirQuotedText) {
  std::string c = program("grammar G { token TOP { 'a' } }\n"
                          "sub show($b: Bush): Str = \"<{$b}>\"\nsub main() {}\n");
  std::size_t made = c.find("vt0 = vorn_bush_show(vv_d_b);");
  std::size_t released = c.find("vorn_release(vt0);");
  EXPECT_TRUE(made != std::string::npos && released != std::string::npos && made < released) << c;
}

}  // namespace
}  // namespace vorn::codegen
