// The rows between families on the typed lowering: get of a list or a map,
// keys and values of a map; what they take, what the ownership pass gives
// the values they make, and what declines (an Option of a collection).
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

class LowerCrossTest : public LowerFixture {};

// get hands out an Option of its own (released after its one use), borrowing
// the collection; keys and values make fresh lists.
TEST_F(LowerCrossTest, RowsBorrowTheirReceiverAndMakeFreshValues) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  @s = [\"a\", \"b\"]\n"
                  "  print(get(@s, 1))\n"
                  "  %m = {\"k\": \"v\"}\n"
                  "  print(%m.get(\"k\").unwrap_or(\"d\"))\n"
                  "  print(values(%m).count())\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:List[Str] = ListNew \"a\", \"b\"\n"
            "  %1(@s):List[Str] = Bind %0!\n"
            "  %2:Option[Str] = ListGet %1(@s), 1\n"
            "  %3:Str = Show %2!\n"
            "  Release %2\n"
            "  Print %3!\n"
            "  Release %3\n"
            "  %4:Map[Str, Str] = MapLit \"k\", \"v\"\n"
            "  %5(%m):Map[Str, Str] = Bind %4!\n"
            "  %6:Option[Str] = MapGet %5(%m), \"k\"\n"
            "  %7:Str = UnwrapOr %6!, \"d\"\n"
            "  Release %6\n"
            "  Print %7!\n"
            "  Release %7\n"
            "  %8:List[Str] = MapValues %5(%m)\n"
            "  %9:Int = ListLen %8!\n"
            "  Release %8\n"
            "  %10:Str = Show %9\n"
            "  Print %10!\n"
            "  Release %10\n"
            "  Release %5(%m)\n"
            "  Release %1(@s)\n"
            "  Return 0\n");
}

// The element a Some holds gains an owner, and the keys of a list made of
// a map are each retained and laid out in the map's byte order.
TEST_F(LowerCrossTest, CountedElementsGainAnOwner) {
  const std::string out = functionC("sub main() {\n"
                            "  @s = [\"a\", \"b\"]\n"
                            "  print(get(@s, 1))\n"
                            "  %m = {\"k\": 1}\n"
                            "  print(keys(%m))\n"
                            "}\n",
                            "main");
  EXPECT_NE(out.find("vt1 = (vorn_opt_str){1LL, ((const char**)vv_a_s.data)[vt"), std::string::npos) << out;
  EXPECT_NE(out.find("vorn_retain((vt1.tag != 0 ? vt1.val : VORN_EMPTY_STR));"), std::string::npos) << out;
  EXPECT_NE(out.find("vorn_map_order(vv_p_m.keys, vv_p_m.len, "), std::string::npos) << out;
  EXPECT_NE(out.find("\t\tvorn_retain(((const char**)"), std::string::npos) << out;
}

// An Option of a collection is refused by the back end (save
// get(i).unwrap_or(list), which reads the element in place).
TEST_F(LowerCrossTest, OptionsOfCollectionsDecline) {
  struct Case {
    std::string_view src, want;
  };
  for (const Case& c : {
           Case{"sub main() {\n  @l = [[1], [2]]\n  print(get(@l, 0).is_some())\n}\n",
                "refused: 3:9: codegen does not support get on a list of lists other than as get(i).unwrap_or(list): "
                "it gives an Option of a list; write that, or index the element after checking count()"},
           Case{"sub main() {\n  %m = {\"a\": [1]}\n  print(get(%m, \"a\").is_some())\n}\n",
                "refused: 3:9: codegen does not support get on a map of lists other than as get(k).unwrap_or(list): "
                "it gives an Option of a list; write that, or read the element after has_key (%m{k})"},
           Case{"sub main() {\n  %m = {\"a\": {\"b\": 1}}\n  print(get(%m, \"a\").is_some())\n}\n",
                "refused: 3:9: codegen does not support get on a map of maps: it gives an Option of a map; read the "
                "element after has_key (%m{k})"},
       })
    EXPECT_EQ(lower(c.src), c.want) << c.src;
}

// A match over an Option tests its tag, then a literal payload inside;
// each payload read is a fresh reference: released after a test, taken
// over by the name an arm binds.
TEST_F(LowerCrossTest, MatchOverACarrier) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $o = Some(\"a\")\n"
                  "  match $o {\n"
                  "    Some(\"b\") { print(1) }\n"
                  "    Some($s) { print($s) }\n"
                  "    None { print(0) }\n"
                  "  }\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Option[Str] = MakeSome \"a\"\n"
            "  %1($o):Option[Str] = Bind %0!\n"
            "  Retain %1($o)\n"
            "  %2:Option[Str] = Bind %1($o)\n"
            "  %3:Bool = Move true\n"
            "  %4:Bool = IsSome %2\n"
            "  If %4\n"
            "    %5:Str = Payload %2\n"
            "    %6:Bool = Equal %5!, \"b\"\n"
            "    Release %5\n"
            "    If %6\n"
            "      %3:Bool = Move false\n"
            "      %7:Str = Show 1\n"
            "      Print %7!\n"
            "      Release %7\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %3\n"
            "    %8:Bool = IsSome %2\n"
            "    If %8\n"
            "      %9:Str = Payload %2\n"
            "      %10($s):Str = Bind %9!\n"
            "      %3:Bool = Move false\n"
            "      Print %10($s)\n"
            "      Release %10($s)\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %3\n"
            "    %11:Bool = IsNone %2\n"
            "    If %11\n"
            "      %3:Bool = Move false\n"
            "      %12:Str = Show 0\n"
            "      Print %12!\n"
            "      Release %12\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %3\n"
            "    MatchFail\n"
            "  EndIf\n"
            "  Release %2\n"
            "  Release %1($o)\n"
            "  Return 0\n");
}

// What the back end refuses is refused, a carrier of a list among it.
TEST_F(LowerCrossTest, MatchesDecline) {
  struct Case {
    std::string_view src, why;
  };
  for (const Case& c : {
           Case{"sub main() {\n  $o = Some(1)\n  match $o {\n    $x { print(1) }\n  }\n}\n",
                "refused: 4:5: codegen does not support a binding pattern on an enum, Option or Result value; use a "
                "variant pattern or _"},
           Case{"sub main() {\n  $o = Some([1])\n  match $o {\n"
                "    Some($x) { print(1) }\n    None { print(0) }\n  }\n}\n",
                "refused: 2:8: codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[List]"},
       }) {
    const std::string got = lower(c.src);
    EXPECT_TRUE(stopsAs(got, c.why)) << c.src << got;
  }
}

}  // namespace
}  // namespace vorn::lower
