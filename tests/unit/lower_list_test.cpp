// The lowering of lists: the instruction lists of small programs (Dump)
// with the ownership the pass places around list values, the programs it
// declines and why, and the C the printer writes for list instructions.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/arena.h"
#include "codegen/lir_print.h"
#include "lower/lower.h"
#include "lower_fixture.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {
namespace {

class LowerListTest : public LowerFixture {
 protected:
  // The C of the program's main function.
  std::string mainC(std::string_view src) {
    auto l = lowered(src);
    if (!l) return "declined: " + l.error().String();
    long long frame = 0;
    return codegen::printFunction(l->funcs[static_cast<std::size_t>(l->main)], *l, frame);
  }
};

// A literal takes its fresh element over and retains the bound one; the
// binding is released where main ends; an indexed text is a reference of
// its own, released after its use.
TEST_F(LowerListTest, LiteralIndexAndOwnership) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $w = \"w\"\n"
                  "  @l = [$w ~ \"!\", $w]\n"
                  "  print(@l[1])\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($w):Str = Bind \"w\"\n"
            "  %1:Str = Concat %0($w), \"!\"\n"
            "  Retain %0($w)\n"
            "  %2:List[Str] = ListNew %1!, %0($w)\n"
            "  %3(@l):List[Str] = Bind %2!\n"
            "  %4:Str = Index %3(@l), 1\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  Release %3(@l)\n"
            "  Release %0($w)\n"
            "  Return 0\n");
}

// The loop holds its list in a binding of its own for all its passes, so
// the body may bind the list's name again.
TEST_F(LowerListTest, ForOverAList) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  mut @l = [1, 2]\n"
                  "  for $x in @l {\n"
                  "    @l = [$x]\n"
                  "  }\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1, 2\n"
            "  %1(@l):List[Int] = Bind %0!\n"
            "  Retain %1(@l)\n"
            "  %2:List[Int] = Bind %1(@l)\n"
            "  %3($x):Int = ForEach %2\n"
            "    %4:List[Int] = ListNew %3($x)\n"
            "    Release %1(@l)\n"
            "    %1(@l):List[Int] = Move %4!\n"
            "  EndFor\n"
            "  Release %2\n"
            "  Release %1(@l)\n"
            "  Return 0\n");
}

// Lists cross calls as parameters (borrowed) and results (fresh); the
// rows of the prelude lower to their instructions.
TEST_F(LowerListTest, ParametersResultsAndRows) {
  EXPECT_EQ(lower("sub firsts(@l: List[Int]): List[Int] = take(@l, 2)\n"
                  "sub main() {\n"
                  "  @s = split(\"a b\", \" \")\n"
                  "  print(firsts([3, 1, 2]).sort().sum())\n"
                  "  print(@s.join(\"-\"))\n"
                  "}\n"),
            "func firsts(%0 @l: List[Int]) List[Int]\n"
            "  %1:List[Int] = ListTake %0(@l), 2\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:List[Str] = Split \"a b\", \" \"\n"
            "  %1(@s):List[Str] = Bind %0!\n"
            "  %2:List[Int] = ListNew 3, 1, 2\n"
            "  %3:List[Int] = Call #0, %2!\n"
            "  Release %2\n"
            "  %4:List[Int] = Sort %3!\n"
            "  Release %3\n"
            "  %5:Int = ListSum %4!\n"
            "  Release %4\n"
            "  %6:Str = Show %5\n"
            "  Print %6!\n"
            "  Release %6\n"
            "  %7:Str = Join %1(@s), \"-\"\n"
            "  Print %7!\n"
            "  Release %7\n"
            "  Release %1(@s)\n"
            "  Return 0\n");
}

// An empty literal is of the type the checker gave the place it stands
// in: a binding's annotation, a sub's result, a parameter.
TEST_F(LowerListTest, EmptyLiteralsTypedByTheirPlace) {
  EXPECT_EQ(lower("sub none(): List[Float] = []\n"
                  "sub size(@l: List[Str]): Int = @l.count()\n"
                  "sub main() {\n"
                  "  @e: List[Int] = []\n"
                  "  print(size([]))\n"
                  "}\n"),
            "func none() List[Float]\n"
            "  %0:List[Float] = ListNew\n"
            "  Return %0!\n"
            "func size(%0 @l: List[Str]) Int\n"
            "  %1:Int = ListLen %0(@l)\n"
            "  Return %1\n"
            "func main() Int\n"
            "  %0:List[Int] = ListNew\n"
            "  %1(@e):List[Int] = Bind %0!\n"
            "  %2:List[Str] = ListNew\n"
            "  %3:Int = Call #1, %2!\n"
            "  Release %2\n"
            "  %4:Str = Show %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  Release %1(@e)\n"
            "  Return 0\n");
}

// A list of flat maps or of lists may be annotated where it is bound, an
// empty one taking the annotation's type.
TEST_F(LowerListTest, AnnotatedListsOfMapsAndLists) {
  for (std::string_view inner : {"Map[Str, Int]", "Map[Str, Str]", "Map[Str, Float]", "Map[Str, Bool]", "List[Int]",
                                 "List[Str]", "List[Float]", "List[Bool]"}) {
    const std::string ann = "List[" + std::string(inner) + "]";
    const std::string dump = lower("sub main() {\n  @x: " + ann + " = []\n  print(count(@x))\n}\n");
    EXPECT_NE(dump.find("(@x):" + ann + " = Bind"), std::string::npos) << dump;
  }
}

// What the back end refuses of lists is refused as the build refuses it;
// what no family here builds yet is declined.
TEST_F(LowerListTest, Declines) {
  const struct {
    std::string_view src;
    std::string_view why;
  } cases[] = {
      {"sub main() { @l = [[[1]]]\n print(@l) }\n",
       "refused: 1:20: codegen supports one level of list nesting only (List[List[List]] is unsupported)"},
      {"sub main() { print([[1]] == [[1]]) }\n",
       "refused: 1:20: == on lists of lists or of maps is not supported in codegen; compare the inner lists or "
       "maps one by one"},
      {"sub main() { print(sort([true])) }\n",
       "refused: 1:25: sort requires List[Int], List[Float], or List[Str] for codegen, got List[Bool]"},
      {"sub main() { print(sort([[1]])) }\n",
       "refused: 1:25: sort requires List[Int], List[Float], or List[Str] for codegen, got List[List]"},
      {"sub main() { print([1].contains(1) && [[1]].contains([1])) }\n",
       "refused: 1:39: contains is unsupported for List[List] in codegen"},
      {"sub main() { $f = sub($x: Int) { $x + 1 }\n print([1].map($f)) }\n",
       "refused: 2:8: map requires a lambda written in place for codegen, not a function value or a named sub: "
       "write a lambda that calls it"},
      {"sub main() { print([[1]].get(0).is_some()) }\n",
       "refused: 1:20: codegen does not support get on a list of lists other than as get(i).unwrap_or(list): "
       "it gives an Option of a list; write that, or index the element after checking count()"},
      {"sub main() { print([] == []) }\n", "a value whose type the checker left unknown"},
      {"sub main() { $x = [1]\n print($x) }\n",
       "refused: 1:14: codegen does not support a List value bound to a $ name; bind it to an @ name"},
      {"sub main() { @x = 1\n print(@x) }\n",
       "refused: 1:14: codegen supports list bindings from list expressions only"},
      {"sub main() { $c = true\n print(if $c { [1] } else { [2] }) }\n",
       "refused: 2:8: codegen cannot build a list from an if expression"},
  };
  for (const auto& c : cases) {
    const std::string got = lower(c.src);
    EXPECT_TRUE(stopsAs(got, c.why)) << c.src << got;
  }
}

// The printer: a literal's array of the element kind, the bounds check of
// an index, the loop of a for, the runtime's equality and show.
TEST_F(LowerListTest, PrintedC) {
  const std::string c = mainC("sub main() {\n"
                              "  @l = [\"a\", \"b\"]\n"
                              "  for $s in @l { print($s) }\n"
                              "  print(@l[0] == \"a\")\n"
                              "  print(@l == [\"a\"])\n"
                              "  print(@l)\n"
                              "}\n");
  for (std::string_view want : {"vorn_arr_alloc(VORN_KIND_ARR_STR, sizeof(const char*), 2);",
                                "vorn_panic(\"list index out of bounds\")", "vorn_list_eq(", "VORN_EQ_STR",
                                "vorn_show(\"LS\", &", ".len; "})
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c;
}

// A loop over a split cuts one piece per pass from the held text: the
// piece is released at each pass's end and on the way out of a return; a
// count of a split makes no piece at all.
TEST_F(LowerListTest, SplitLoopsAndCountsMakeNoList) {
  const std::string dump = lower("sub main() {\n"
                                 "  for $p in split(\"a;b\", \";\") {\n"
                                 "    if $p == \"b\" { return }\n"
                                 "    print($p)\n"
                                 "  }\n"
                                 "  print(count(\"x,y\".split(\",\")))\n"
                                 "}\n");
  EXPECT_NE(dump.find("= ForSplit %0, %1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("= SplitCount \"x,y\", \",\""), std::string::npos) << dump;
  EXPECT_EQ(dump.find("ListNew"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("= Split "), std::string::npos) << dump;
  // The piece: released before the return inside the body, and at the
  // body's end.
  EXPECT_NE(dump.find("      Release %2($p)\n      Release %1\n      Release %0\n      Return 0"), std::string::npos)
      << dump;
  std::size_t releases = 0;
  for (std::size_t at = 0; (at = dump.find("Release %2($p)", at)) != std::string::npos; ++at) ++releases;
  EXPECT_EQ(releases, 2u) << dump;
}

}  // namespace
}  // namespace vorn::lower
