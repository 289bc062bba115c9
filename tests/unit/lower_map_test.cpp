// The lowering of maps of Str keys: the instruction lists of small programs
// (Dump), where the ownership pass gives and takes the references a map
// holds, what is declined, and the C of the map instructions.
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

class LowerMapTest : public LowerFixture {};

// A literal takes its keys and values over: a binding among them gains an
// owner first, a fresh text passes its own. A Str looked up is the
// caller's own reference, released after its one use.
TEST_F(LowerMapTest, LiteralsAndLookups) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $x = \"a\"\n"
                  "  %m = {\"k\": $x, $x: \"v\" ~ $x}\n"
                  "  print(%m{\"k\"} ~ \"!\")\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($x):Str = Bind \"a\"\n"
            "  %1:Str = Concat \"v\", %0($x)\n"
            "  Retain %0($x)\n"
            "  Retain %0($x)\n"
            "  %2:Map[Str, Str] = MapLit \"k\", %0($x), %0($x), %1!\n"
            "  %3(%m):Map[Str, Str] = Bind %2!\n"
            "  %4:Str = MapIndex %3(%m), \"k\"\n"
            "  %5:Str = Append %4!, \"!\"\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Release %3(%m)\n"
            "  Release %0($x)\n"
            "  Return 0\n");
}

// `%m = %m.set(...)` on the mutable binding it sets moves the binding's
// reference into the update after the arguments ran; any other receiver
// is kept by its holder (Retain), so the update copies; and a receiver a
// later argument may set is held before that argument runs.
TEST_F(LowerMapTest, UpdatesInPlaceOnlyOnTheirOwnBinding) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  mut %m: Map[Str, Int] = {}\n"
                  "  %m = %m.set(\"a\", 1)\n"
                  "  %n = remove(%m, \"a\")\n"
                  "  %m = %m.set(\"b\", if true { %m = {\"z\": 0}\n 2 } else { 3 })\n"
                  "  print(%n.has_key(\"a\"))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Map[Str, Int] = MapLit\n"
            "  %1(%m):Map[Str, Int] = Bind %0!\n"
            "  %2:Map[Str, Int] = Take %1(%m)\n"
            "  %3:Map[Str, Int] = MapSet %2!, \"a\", 1\n"
            "  Release %1(%m)\n"
            "  %1(%m):Map[Str, Int] = Move %3!\n"
            "  Retain %1(%m)\n"
            "  %4:Map[Str, Int] = MapRemove %1(%m), \"a\"\n"
            "  %5(%n):Map[Str, Int] = Bind %4!\n"
            "  Retain %1(%m)\n"
            "  %6:Map[Str, Int] = Move %1(%m)\n"
            "  If true\n"
            "    %8:Map[Str, Int] = MapLit \"z\", 0\n"
            "    Release %1(%m)\n"
            "    %1(%m):Map[Str, Int] = Move %8!\n"
            "    %7:Int = Move 2\n"
            "  Else\n"
            "    %7:Int = Move 3\n"
            "  EndIf\n"
            "  %9:Map[Str, Int] = MapSet %6!, \"b\", %7\n"
            "  Release %1(%m)\n"
            "  %1(%m):Map[Str, Int] = Move %9!\n"
            "  %10:Bool = MapHas %5(%n), \"a\"\n"
            "  %11:Str = Show %10\n"
            "  Print %11\n"
            "  Release %5(%n)\n"
            "  Release %1(%m)\n"
            "  Return 0\n");
}

// A loop walks a sorted copy bound before it; the variables hold their own
// references and end on every pass; a return from the body lets go of the
// copy, the variables and the map.
TEST_F(LowerMapTest, LoopOverASortedCopy) {
  EXPECT_EQ(lower("sub first(%m: Map[Str, Str]): Str {\n"
                  "  for $k, $v in %m { return $v }\n"
                  "  \"\"\n"
                  "}\n"
                  "sub main() { print(first({\"b\": \"2\", \"a\": \"1\"})) }\n"),
            "func first(%0 %m: Map[Str, Str]) Str\n"
            "  %1:Map[Str, Str] = MapSorted %0(%m)\n"
            "  %2:Map[Str, Str] = Bind %1!\n"
            "  %3:Int = MapLen %2\n"
            "  %4:Int = ForRange 0, %3 open\n"
            "    %7:Str = MapKeyAt %2, %4\n"
            "    Retain %7\n"
            "    %5($k):Str = Bind %7\n"
            "    %8:Str = MapValAt %2, %4\n"
            "    Retain %8\n"
            "    %6($v):Str = Bind %8\n"
            "    Retain %6($v)\n"
            "    Release %6($v)\n"
            "    Release %5($k)\n"
            "    Release %2\n"
            "    Return %6($v)\n"
            "    Release %6($v)\n"
            "    Release %5($k)\n"
            "  EndFor\n"
            "  Release %2\n"
            "  Return \"\"\n"
            "func main() Int\n"
            "  %0:Map[Str, Str] = MapLit \"b\", \"2\", \"a\", \"1\"\n"
            "  %1:Str = Call #0, %0!\n"
            "  Release %0\n"
            "  Print %1!\n"
            "  Release %1\n"
            "  Return 0\n");
}

// `{}` is typed by the map it is expected to be: a binding's annotation, a
// parameter, a result.
TEST_F(LowerMapTest, EmptyLiteralsTypedByTheirPlace) {
  const std::string out = lower("sub none(): Map[Str, Float] = {}\n"
                                "sub size(%m: Map[Str, Bool]): Int = 0\n"
                                "sub main() {\n"
                                "  %s: Map[Str, Float] = {}\n"
                                "  print(size({}))\n"
                                "  print(%s == none().set(\"a\", 1.5).remove(\"a\"))\n"
                                "}\n");
  EXPECT_NE(out.find("func none() Map[Str, Float]\n  %0:Map[Str, Float] = MapLit\n"), std::string::npos) << out;
  EXPECT_NE(out.find("%2:Map[Str, Bool] = MapLit\n  %3:Int = Call #1, %2!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("%0:Map[Str, Float] = MapLit\n  %1(%s):Map[Str, Float] = Bind %0!\n"), std::string::npos) << out;
}

// An empty map bound to a new name without a type, which the checker
// leaves open where no later use settles it, is held as one of Ints: read
// again, set, and walked with its values Ints.
TEST_F(LowerMapTest, EmptyMapBoundWithoutTypeHoldsInts) {
  const std::string out = lower("sub main() {\n"
                                "  mut %m = {}\n"
                                "  %m = set(%m, \"a\", 1)\n"
                                "  for $k, $v in %m { print($v) }\n"
                                "}\n");
  EXPECT_NE(out.find("%0:Map[Str, Int] = MapLit\n  %1(%m):Map[Str, Int] = Bind %0!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("%3:Map[Str, Int] = MapSet %2!, \"a\", 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("%9($v):Int = Bind %11\n"), std::string::npos) << out;
}

TEST_F(LowerMapTest, Declines) {
  struct Case {
    const char* src;
    const char* why;
  };
  const Case cases[] = {
      {"sub main() {\n  $m = {\"a\": 1}\n  print($m)\n}\n",
       "refused: 2:3: codegen does not support a Map value bound to a $ name; bind it to a % name"},
      {"sub main() {\n  %x = 1\n  print(%x)\n}\n",
       "refused: 2:3: codegen supports map bindings from map expressions only"},
      // An empty map bound without a type is held as one of Ints: a use
      // giving it other values declines, as the back end refuses it.
      {"sub main() {\n  %e = {}\n  %f = set(%e, \"a\", \"x\")\n  print(%f)\n}\n", "3:21: a map value of type Str"},
      {"sub main() {\n  mut %e = {}\n  %e = {\"a\": 1.5}\n  print(%e)\n}\n", "3:3: the name %e bound to two types"},
      {"sub main() {\n  %m = if true { {\"a\": 1} } else { {\"b\": 2} }\n  print(%m)\n}\n",
       "refused: 2:8: codegen cannot build a map from an if expression"},
      // The back end compares no maps of collections and holds
      // collections two deep at most.
      {"sub main() {\n  %m = {\"a\": [1]}\n  print(%m == %m)\n}\n",
       "refused: 3:9: == on maps of lists or of maps is not supported in codegen; compare the inner lists or "
       "maps one by one"},
      {"sub main() {\n  %m = {\"a\": {\"b\": [1]}}\n  print(1)\n}\n",
       "refused: 2:14: codegen does not support Map[Str, Map[Str, List]] values"},
      {"sub main() {\n  for $k, %v in {\"a\": [1]} { print(1) }\n}\n", "2:3: the loop variables $k, %v"},
      {"sub main() {\n  for %k, $v in {\"a\": 1} { print(1) }\n}\n", "2:3: the loop variables %k, $v"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

// The printer's row of a map says how the ownership pass's Retain and
// Release of one are written, and that Show makes a fresh text.
TEST_F(LowerMapTest, PrinterRowAgreesWithTheOwnershipPass) {
  const Ty* map = tys.Map(tys.Prim(TyKind::Str), tys.Prim(TyKind::Int));
  const codegen::TyRow* row = codegen::tyRowOf(TyKind::Map);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(Counted(map));
  EXPECT_FALSE(row->retain.empty());
  EXPECT_FALSE(row->release.empty());
  EXPECT_EQ(row->showFresh, ShowMakesFresh(map));
  EXPECT_EQ(codegen::fillForm(row->release, "vv_p_m"),
            "vorn_release((const void*)vv_p_m.keys); vorn_release(vv_p_m.vals);");
}

// Keys all known and distinct are stored straight; a repeated or computed
// key is looked for among those before it, and a key found keeps its first
// text while the value is replaced. An absent key looked up panics.
TEST_F(LowerMapTest, PrintedC) {
  const std::string straight = functionC("sub main() { print({\"a\": 1, \"b\": 2}{\"b\"}) }\n", "main");
  EXPECT_NE(straight.find("vt0.keys[1] = vs_1.b;\n\t\tvorn_vals[1] = 2LL;\n\t}\n\tvt0.len = 2;\n"),
            std::string::npos)
      << straight;
  EXPECT_NE(straight.find(" = vorn_map_find(vt0.keys, vt0.len, vs_1.b);\n"), std::string::npos) << straight;
  EXPECT_NE(straight.find("vorn_panic(\"map key not found\");"), std::string::npos) << straight;
  const std::string repeated = functionC("sub main() { print({\"a\": \"x\", \"a\": \"y\"}) }\n", "main");
  EXPECT_NE(repeated.find("vorn_map_slot(&vt0.keys, vt0.vals, &vt0.len, VORN_KIND_ARR_STR, sizeof(const char*), vs_0.b, "
                          "&vt4, &vt5);\n\tif (vt5) {\n\t\tvorn_release(vs_0.b);\n"
                          "\t\tvorn_release(((const char**)vt0.vals)[vt4]);\n\t}\n\t((const char**)vt0.vals)[vt4] = vs_2.b;\n"),
            std::string::npos)
      << repeated;
  EXPECT_NE(repeated.find("vorn_show(\"MS\", &vt0)"), std::string::npos) << repeated;
  const std::string taken = functionC("sub main() {\n  mut %m = {\"a\": 1.5}\n  %m = %m.remove(\"a\")\n  print(%m)\n}\n",
                              "main");
  EXPECT_NE(taken.find("vv_p_m = (vorn_map_t){0};\n"), std::string::npos) << taken;
  EXPECT_NE(taken.find("vorn_map_drop(&vt2.keys, vt2.vals, &vt2.len, VORN_KIND_ARR_SCALAR, sizeof(double), vs_0.b)"),
            std::string::npos)
      << taken;
}

}  // namespace
}  // namespace vorn::lower
