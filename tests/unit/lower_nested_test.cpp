// Collections inside collections and inside class values: maps of lists
// and of maps, lists of maps, class fields of lists. What each holds is
// shared by its reference count: an element or a field read out gains an
// owner, a value put in is taken over.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codegen/lir_print_classes.h"
#include "codegen/lir_print_enums.h"
#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerNestedTest : public LowerFixture {};

// A list read out of a map is a reference of its own; set takes a bound
// list over after it gains an owner; a loop's list variable holds each
// value of the sorted copy for one pass. An empty `[]` beside typed lists
// takes their type.
TEST_F(LowerNestedTest, MapOfListsSharesItsLists) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  %m = {\"a\": [1], \"b\": []}\n"
                  "  @l = %m{\"a\"}\n"
                  "  %n = %m.set(\"c\", @l)\n"
                  "  for $k, @v in %n { print(@v) }\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1\n"
            "  %1:List[Int] = ListNew\n"
            "  %2:Map[Str, List[Int]] = MapLit \"a\", %0!, \"b\", %1!\n"
            "  %3(%m):Map[Str, List[Int]] = Bind %2!\n"
            "  %4:List[Int] = MapIndex %3(%m), \"a\"\n"
            "  %5(@l):List[Int] = Bind %4!\n"
            "  Retain %3(%m)\n"
            "  Retain %5(@l)\n"
            "  %6:Map[Str, List[Int]] = MapSet %3(%m), \"c\", %5(@l)\n"
            "  %7(%n):Map[Str, List[Int]] = Bind %6!\n"
            "  %8:Map[Str, List[Int]] = MapSorted %7(%n)\n"
            "  %9:Map[Str, List[Int]] = Bind %8!\n"
            "  %10:Int = MapLen %9\n"
            "  %11:Int = ForRange 0, %10 open\n"
            "    %14:Str = MapKeyAt %9, %11\n"
            "    Retain %14\n"
            "    %12($k):Str = Bind %14\n"
            "    %15:List[Int] = MapValAt %9, %11\n"
            "    Retain %15\n"
            "    %13(@v):List[Int] = Bind %15\n"
            "    %16:Str = Show %13(@v)\n"
            "    Print %16!\n"
            "    Release %16\n"
            "    Release %13(@v)\n"
            "    Release %12($k)\n"
            "  EndFor\n"
            "  Release %9\n"
            "  Release %7(%n)\n"
            "  Release %5(@l)\n"
            "  Release %3(%m)\n"
            "  Return 0\n");
}

// A list field read out is fresh; a construction takes a bound list over
// after it gains an owner; `[]` takes the field's type.
TEST_F(LowerNestedTest, ListFieldsAreShared) {
  EXPECT_EQ(lower("class B { has @.v: List[Str] }\n"
                  "sub main() {\n"
                  "  $b = B(v: [])\n"
                  "  @w = $b.v\n"
                  "  print(B(v: @w))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:List[Str] = ListNew\n"
            "  %1:B = Construct %0!\n"
            "  %2($b):B = Bind %1!\n"
            "  %3:List[Str] = GetField %2($b), .0\n"
            "  %4(@w):List[Str] = Bind %3!\n"
            "  Retain %4(@w)\n"
            "  %5:B = Construct %4(@w)\n"
            "  %6:Str = Show %5!\n"
            "  Release %5\n"
            "  Print %6!\n"
            "  Release %6\n"
            "  Release %4(@w)\n"
            "  Release %2($b)\n"
            "  Return 0\n");
}

// The C: a map's value array is of the values' kind, so the runtime's drop
// releases inner maps; a value or field read out is retained by its row's
// form; a class's helpers retain and release its list fields.
TEST_F(LowerNestedTest, InnerValuesByTheirRows) {
  const std::string src =
      "class B { has @.v: List[Str]\n has $.n: Int }\n"
      "sub main() {\n"
      "  $b = B(v: [\"x\"], n: 1)\n"
      "  print($b.v)\n"
      "  %m = {\"a\": {\"b\": 1}}\n"
      "  print(%m{\"a\"})\n"
      "  @l = [{\"a\": 1}]\n"
      "}\n";
  const std::string out = functionC(src, "main");
  EXPECT_NE(out.find(".vals = vorn_arr_alloc(VORN_KIND_ARR_MAP, sizeof(vorn_map_t), 1);"), std::string::npos) << out;
  EXPECT_NE(out.find("vorn_retain((const void*)vt6.keys); vorn_retain(vt6.vals);"), std::string::npos) << out;
  EXPECT_NE(out.find("vt2 = vv_d_b.vm_v;\n\tvorn_retain((vt2).data);\n\tvt3 = vorn_show(\"LS\", &vt2);"),
            std::string::npos)
      << out;
  auto l = lowered(src);
  ASSERT_TRUE(l);
  const std::string defs = codegen::classDefinitions(*l);
  EXPECT_NE(defs.find("vorn_slice_t vm_v;"), std::string::npos) << defs;
  EXPECT_NE(defs.find("vorn_retain((v.vm_v).data);"), std::string::npos) << defs;
  EXPECT_NE(defs.find("vorn_release((v.vm_v).data);"), std::string::npos) << defs;
  EXPECT_NE(defs.find("vorn_show_into(&t, \"LS\", &v.vm_v);"), std::string::npos) << defs;
}

// An enum owns its list payloads: a variant takes a bound list over after
// it gains an owner, a pattern binding one gains an owner of its own. In
// C, the enum's retain and release touch the list's array, its text shows
// the list, and a chain's depth counts a list with elements one level past
// its scalars.
TEST_F(LowerNestedTest, ListPayloads) {
  const std::string src =
      "enum T {\n  Bare\n  Tag(@xs: List[Int], $rest: T)\n}\n"
      "sub main() {\n"
      "  @l = [1]\n"
      "  $t = Tag(@l, Bare)\n"
      "  match $t { Tag(@ys, $r) { print(@ys) } Bare { print(0) } }\n"
      "}\n";
  const std::string out = lower(src);
  EXPECT_NE(out.find("  Retain %1(@l)\n  %2:T = Variant %1(@l), 0, part 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("VariantField %4, part 1, index 0\n    Retain %7\n    %8(@ys):List[Int] = Bind %7\n"), std::string::npos) << out;
  auto l = lowered(src);
  ASSERT_TRUE(l);
  const std::string defs = codegen::EnumRows(*l).definitions();
  EXPECT_NE(defs.find("\tvorn_slice_t p1_0;"), std::string::npos) << defs;
  EXPECT_NE(defs.find("vorn_retain(v.p1_0.data);"), std::string::npos) << defs;
  EXPECT_NE(defs.find("vorn_release(v.p1_0.data);"), std::string::npos) << defs;
  EXPECT_NE(defs.find("vorn_show_into(t, \"LI\", &v.p1_0);"), std::string::npos) << defs;
  EXPECT_NE(defs.find("if (v->p1_0.len > 0) n = vorn_nest_of(n, 2);"), std::string::npos) << defs;
}

// What the back end refuses of nested values is refused as the build
// refuses it.
TEST_F(LowerNestedTest, Declines) {
  struct Case {
    const char* src;
    const char* why;
  };
  const Case cases[] = {
      {"sub main() {\n  @l = [{\"a\": 1}]\n  print(@l == @l)\n}\n",
       "refused: 3:9: == on lists of lists or of maps is not supported in codegen; compare the inner lists or "
       "maps one by one"},
      {"sub rows(): List[Map[Str, Int]] = [{\"a\": 1}]\nsub main() { print(rows()) }\n",
       "refused: 1:1: codegen supports sub rows result as List[Int|Bool|Str|Float] or a List of such lists "
       "only, got List[Map[Str, Int]]"},
      {"sub n(@l: List[Map[Str, Int]]): Int = 1\nsub main() { print(n([])) }\n",
       "refused: 1:1: codegen supports sub n parameter @l as List[Int|Bool|Str|Float] or a List of such lists "
       "only, got List[Map[Str, Int]]"},
      {"sub main() {\n  @l = [[[1]]]\n  print(1)\n}\n",
       "refused: 2:9: codegen supports one level of list nesting only (List[List[List]] is unsupported)"},
      {"sub main() {\n  %m = {\"a\": [\"b\"]}\n  print(%m.get(\"a\").is_some())\n}\n",
       "refused: 3:9: codegen does not support get on a map of lists other than as get(k).unwrap_or(list): it gives "
       "an Option of a list; write that, or read the element after has_key (%m{k})"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

}  // namespace
}  // namespace vorn::lower
