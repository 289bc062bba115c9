// The lowering of grammars and parse trees: a parse, a node's text and
// children, nodes in carriers, what is declined, and the C the printer
// writes for them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codegen/lir_print.h"
#include "lower/lower.h"
#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerGrammarTest : public LowerFixture {};

constexpr std::string_view kPair =
    "grammar Pair {\n"
    "  rule TOP { <key> '=' <val> }\n"
    "  token key { [a-z]+ }\n"
    "  token val { \\d+ }\n"
    "}\n";

std::string withPair(std::string_view rest) { return std::string(kPair) + std::string(rest); }

// A parse borrows its text (the tree keeps a reference of its own, so a
// fresh text goes at once); the tree is fresh, and a child and a text read
// from the node a binding holds are borrowed from it (Held forms, counting
// nothing). Every grammar is listed, used or not.
TEST_F(LowerGrammarTest, ParseChildAndText) {
  EXPECT_EQ(lower(withPair("grammar Unused { token TOP { 'x' } }\n"
                           "sub main() {\n"
                           "  $t = Pair.parse(\"a\" ~ \"=1\").unwrap()\n"
                           "  print($t<key>)\n"
                           "  print($t.text)\n"
                           "}\n")),
            "func main() Int\n"
            "  %0:Str = Concat \"a\", \"=1\"\n"
            "  %1:Option[Bush] = ParseGrammar %0!, grammar#0\n"
            "  Release %0\n"
            "  %2:Bush = Unwrap %1!\n"
            "  Release %1\n"
            "  %3($t):Bush = Bind %2!\n"
            "  %4:Option[Bush] = BushCapHeld %3($t), \"key\"\n"
            "  %5:Str = Show %4\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  %6:Str = BushTextHeld %3($t)\n"
            "  Print %6\n"
            "  Release %3($t)\n"
            "  Return 0\n"
            "grammar#0 Pair\n"
            "grammar#1 Unused\n");
}

// Nodes as parameters and results, compared with == and shown in a piece;
// `?` on a parse leaves with the Option's None, the tree held until the
// sub returns.
TEST_F(LowerGrammarTest, NodesAsValues) {
  EXPECT_EQ(lower(withPair("sub key($s: Str): Option[Bush] {\n"
                           "  $t = Pair.parse($s)?\n"
                           "  $t<key>\n"
                           "}\n"
                           "sub same($a: Bush, $b: Bush): Str = \"{$a == $b} $a\"\n"
                           "sub main() { }\n")),
            "func key(%0 $s: Str) Option[Bush]\n"
            "  %1:Option[Bush] = ParseGrammar %0($s), grammar#0\n"
            "  %2:Option[Bush] = Bind %1!\n"
            "  %3:Bool = IsNone %2\n"
            "  If %3\n"
            "    %4:Option[Bush] = Rewrap %2\n"
            "    Release %2\n"
            "    Return %4!\n"
            "  EndIf\n"
            "  %5:Bush = BushPayloadHeld %2\n"
            "  %6($t):Bush = Bind %5\n"
            "  %7:Option[Bush] = BushCapHeld %6($t), \"key\"\n"
            "  Retain %7\n"
            "  Release %2\n"
            "  Return %7\n"
            "func same(%0 $a: Bush, %1 $b: Bush) Str\n"
            "  %2:Bool = Equal %0($a), %1($b)\n"
            "  %3:Str = Show %2\n"
            "  %4:Str = Show %0($a)\n"
            "  %5:Str = Interp %3, \" \", %4!\n"
            "  Release %4\n"
            "  Return %5!\n"
            "func main() Int\n"
            "  Return 0\n"
            "grammar#0 Pair\n");
}

// parse_int of a node's text reads it in place; of any other text (a
// node's text bound first) it makes the Str.
TEST_F(LowerGrammarTest, ParseIntOfANodesText) {
  EXPECT_EQ(lower(withPair("sub f($t: Bush): Int {\n"
                           "  $s = $t.text\n"
                           "  parse_int($t<val>.unwrap().text).unwrap_or(0) + parse_int($s).unwrap_or(1)\n"
                           "}\n"
                           "sub main() { }\n")),
            "func f(%0 $t: Bush) Int\n"
            "  %1:Str = BushTextHeld %0($t)\n"
            "  %2($s):Str = Bind %1\n"
            "  %3:Option[Bush] = BushCapHeld %0($t), \"val\"\n"
            "  %4:Bush = BushUnwrapHeld %3\n"
            "  %5:Result[Int, Str] = BushParseInt %4\n"
            "  %6:Int = UnwrapOr %5!, 0\n"
            "  Release %5\n"
            "  %7:Result[Int, Str] = ParseInt %2($s)\n"
            "  %8:Int = UnwrapOr %7!, 1\n"
            "  Release %7\n"
            "  %9:Int = AddInt %6, %8\n"
            "  Return %9\n"
            "func main() Int\n"
            "  Return 0\n"
            "grammar#0 Pair\n");
  const std::string c = functionC(withPair("sub f($t: Bush): Int = parse_int($t.text).unwrap_or(0)\nsub main() { }\n"), "f");
  EXPECT_NE(c.find("= vorn_parse_int_span((vv_d_t)->at, (vv_d_t)->len, &"), std::string::npos) << c;
}

// What the back end refuses for nodes is refused as the build refuses it;
// what it holds in no storage is declined with the reason.
TEST_F(LowerGrammarTest, Declines) {
  struct Case {
    std::string_view src;
    std::string_view why;
  };
  const Case cases[] = {
      // the rows taking a function refuse a node payload, save and_then
      {"sub main() { print(Pair.parse(\"a=1\").map({ $_.text })) }\n",
       "refused: 6:20: map requires a scalar Option/Result payload for codegen, got Bush"},
      {"sub main() { print(Pair.parse(\"a=1\").filter({ $_.text == \"\" })) }\n",
       "refused: 6:20: filter requires a scalar Option payload for codegen, got Bush"},
      {"sub main() { print(Some(1).map({ Pair.parse(\"a=1\").unwrap() })) }\n",
       "refused: 6:20: map lambda must yield a scalar for codegen, got Bush"},
      {"sub main() { print(Pair.parse(\"a=1\").ok_or(1).map_err({ $_ + 1 })) }\n",
       "refused: 6:20: map_err requires scalar Result payloads for codegen"},
      // lists of nodes, and nodes in generic subs
      {"sub main() { @l = [Pair.parse(\"a=1\").unwrap()]\nprint(@l) }\n", "List[Bush]"},
      {"sub id[T]($x: T): T = $x\nsub main() { print(id(Pair.parse(\"a=1\").unwrap())) }\n",
       "refused: 7:20: codegen supports generic sub id specialization parameters as Int, Bool, Str, Float, "
       "List, Map, "
       "Option, Result, a function value, a class, or an enum only"},
  };
  for (const Case& c : cases) {
    const std::string got = lower(withPair(c.src));
    EXPECT_TRUE(stopsAs(got, c.why)) << c.src << got;
  }
}

// A node is counted (on its tree) and shows as a new text; equality
// compares the trees.
TEST_F(LowerGrammarTest, TableRowAgreesWithTheOwnershipPass) {
  const codegen::TyRow* row = codegen::tyRowOf(TyKind::Bush);
  ASSERT_NE(row, nullptr);
  const Ty* t = tys.Prim(TyKind::Bush);
  EXPECT_TRUE(Counted(t));
  EXPECT_TRUE(Counted(tys.Option(t)));
  EXPECT_EQ(codegen::fillForm(row->retain, "x"), "vorn_retain(x);");
  EXPECT_EQ(codegen::fillForm(row->release, "x"), "vorn_release(x);");
  EXPECT_EQ(row->showFresh, ShowMakesFresh(t));
  EXPECT_EQ(codegen::fillForm(row->equal, "x", "y"), "(vorn_bush_eq(x, y) ? 1LL : 0LL)");
}

// The parse calls the grammar's TOP function; a child and a text gain an
// owner on the tree; the file holds every production's function, and the
// carriers of nodes retain and release the side their tag names.
TEST_F(LowerGrammarTest, PrintedC) {
  const std::string src = withPair(
      "sub f($s: Str): Result[Bush, Str] {\n"
      "  $t = Pair.parse($s).unwrap()\n"
      "  print($t.text)\n"
      "  print(Pair.parse($s).unwrap().text)\n"
      "  $t<val>.ok_or($s)\n"
      "}\n"
      "sub main() { }\n");
  const std::string c = functionC(src, "f");
  EXPECT_NE(c.find(".val = vorn_peg_parse(vp_Pair_TOP, vv_d_s); "), std::string::npos) << c;
  // $t holds its tree for the rest of f: its text and child are borrowed.
  EXPECT_NE(c.find(" = vorn_bush_text(vv_d_t);\n"), std::string::npos) << c;
  const std::size_t cap = c.find(".val = vorn_bush_cap(vv_d_t, \"val\"); ");
  ASSERT_NE(cap, std::string::npos) << c;
  EXPECT_EQ(c.substr(cap, c.find('\n', cap) - cap).find("vorn_retain"), std::string::npos) << c;
  // The text of a tree no binding holds gains an owner on it.
  EXPECT_NE(c.find(" = (const char*)vorn_retain(vorn_bush_text(vt"), std::string::npos) << c;

  auto l = lowered(src);
  ASSERT_TRUE(l);
  const std::string file = codegen::printProgram(*l);
  for (std::string_view want : {"static int64_t vp_Pair_TOP(const vorn_peg_in_t* in, int64_t pos0, vorn_bush_t** out) {",
                                "static int64_t vp_Pair_key(", "static int64_t vp_Pair_val(",
                                "\tvorn_bush_t* val;\n} vorn_opt_bush;", "} vorn_res_bush_str;"})
    EXPECT_NE(file.find(want), std::string::npos) << want;
  EXPECT_NE(c.find(".tag == 0 ? (const void*)vt"), std::string::npos) << c;
}

}  // namespace
}  // namespace vorn::lower
