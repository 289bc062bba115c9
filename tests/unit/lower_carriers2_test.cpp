// Options and Results holding class and enum values: their ownership (the
// carrier owns its payload, every row handing it out gives a reference of
// its own), the struct the printer writes for them, variant patterns inside
// Some, Ok and Err, carriers typed by a match's arms, and what the back end
// refuses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerCarriers2Test : public LowerFixture {};

constexpr std::string_view kItem =
    "class Item {\n"
    "  has $.name: Str\n"
    "}\n";

// Some takes the Item's reference over; unwrap_or and a Some pattern hand
// out a reference of their own, released where its binding ends.
TEST_F(LowerCarriers2Test, ClassPayloadOwnership) {
  const std::string src = std::string(kItem) +
                          "sub find($n: Str): Option[Item] {\n"
                          "  if $n == \"\" { None } else { Some(Item(name: $n)) }\n"
                          "}\n"
                          "sub main() {\n"
                          "  $o = find(\"a\")\n"
                          "  $i = $o.unwrap_or(Item(name: \"none\"))\n"
                          "  print($i.name)\n"
                          "  match $o {\n"
                          "    Some($x) { print($x.name) }\n"
                          "    None { print(0) }\n"
                          "  }\n"
                          "}\n";
  EXPECT_EQ(lower(src), "func find(%0 $n: Str) Option[Item]\n"
            "  %2:Bool = Equal %0($n), \"\"\n"
            "  If %2\n"
            "    %3:Option[Item] = MakeNone\n"
            "    %1:Option[Item] = Move %3!\n"
            "  Else\n"
            "    Retain %0($n)\n"
            "    %4:Item = Construct %0($n)\n"
            "    %5:Option[Item] = MakeSome %4!\n"
            "    %1:Option[Item] = Move %5!\n"
            "  EndIf\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:Option[Item] = Call #0, \"a\"\n"
            "  %1($o):Option[Item] = Bind %0!\n"
            "  %2:Item = Construct \"none\"\n"
            "  %3:Item = UnwrapOr %1($o), %2!\n"
            "  Release %2\n"
            "  %4($i):Item = Bind %3!\n"
            "  %5:Str = GetField %4($i), .0\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Retain %1($o)\n"
            "  %6:Option[Item] = Bind %1($o)\n"
            "  %7:Bool = Move true\n"
            "  %8:Bool = IsSome %6\n"
            "  If %8\n"
            "    %9:Item = Payload %6\n"
            "    %10($x):Item = Bind %9!\n"
            "    %7:Bool = Move false\n"
            "    %11:Str = GetField %10($x), .0\n"
            "    Print %11!\n"
            "    Release %11\n"
            "    Release %10($x)\n"
            "  EndIf\n"
            "  If %7\n"
            "    %12:Bool = IsNone %6\n"
            "    If %12\n"
            "      %7:Bool = Move false\n"
            "      %13:Str = Show 0\n"
            "      Print %13!\n"
            "      Release %13\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %7\n"
            "    MatchFail\n"
            "  EndIf\n"
            "  Release %6\n"
            "  Release %4($i)\n"
            "  Release %1($o)\n"
            "  Return 0\n");
}

// The carrier's struct names the class's, and its retain and release reach
// the payload only on the side the tag names.
TEST_F(LowerCarriers2Test, ClassPayloadC) {
  const std::string src = std::string(kItem) +
                          "sub find($n: Str): Result[Item, Str] = Ok(Item(name: $n))\n"
                          "sub main() {\n"
                          "  $r = find(\"a\")\n"
                          "  print($r.unwrap().name)\n"
                          "}\n";
  const std::string out = functionC(src, "main");
  EXPECT_NE(out.find("\tvorn_res_vt_Item_str vv_d_r = {0};"), std::string::npos) << out;
  // unwrap's value gains an owner; the binding's release reads the tag.
  EXPECT_NE(out.find("vt1 = (vv_d_r).ok;\n\tvk_retain_vt_Item(vt1);"), std::string::npos) << out;
  EXPECT_NE(out.find("if ((vv_d_r).tag == 0) { vk_release_vt_Item((vv_d_r).ok); } else { "
                     "vorn_release((vv_d_r).err); }"),
            std::string::npos)
      << out;
}

// A variant pattern inside Ok tests the enum payload held once; the
// names it binds read that held payload.
TEST_F(LowerCarriers2Test, VariantPatternInsideOk) {
  EXPECT_EQ(lower("enum Shape {\n"
                  "  Dot\n"
                  "  Circle($r: Int)\n"
                  "}\n"
                  "sub make($r: Int): Result[Shape, Str] = if $r < 0 { Err(\"neg\") } else { Ok(Circle($r)) }\n"
                  "sub main() {\n"
                  "  match make(2) {\n"
                  "    Ok(Circle($r)) { print($r) }\n"
                  "    Ok(_) { print(0) }\n"
                  "    Err($e) { print($e) }\n"
                  "  }\n"
                  "}\n"),
            "func make(%0 $r: Int) Result[Shape, Str]\n"
            "  %2:Bool = Less %0($r), 0\n"
            "  If %2\n"
            "    %3:Result[Shape, Str] = MakeErr \"neg\"\n"
            "    %1:Result[Shape, Str] = Move %3!\n"
            "  Else\n"
            "    %4:Shape = Variant %0($r), part 1\n"
            "    %5:Result[Shape, Str] = MakeOk %4!\n"
            "    %1:Result[Shape, Str] = Move %5!\n"
            "  EndIf\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:Result[Shape, Str] = Call #0, 2\n"
            "  %1:Result[Shape, Str] = Bind %0!\n"
            "  %2:Bool = Move true\n"
            "  %3:Bool = IsSome %1\n"
            "  If %3\n"
            "    %4:Shape = Payload %1\n"
            "    %5:Shape = Bind %4!\n"
            "    %6:Bool = TagIs %5, part 1\n"
            "    If %6\n"
            "      %7:Shape = Payload %1\n"
            "      %8:Shape = Bind %7!\n"
            "      %9:Int = VariantField %8, part 1, index 0\n"
            "      %10($r):Int = Bind %9\n"
            "      %2:Bool = Move false\n"
            "      %11:Str = Show %10($r)\n"
            "      Print %11!\n"
            "      Release %11\n"
            "      Release %8\n"
            "    EndIf\n"
            "    Release %5\n"
            "  EndIf\n"
            "  If %2\n"
            "    %12:Bool = IsSome %1\n"
            "    If %12\n"
            "      %2:Bool = Move false\n"
            "      %13:Str = Show 0\n"
            "      Print %13!\n"
            "      Release %13\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %2\n"
            "    %14:Bool = IsNone %1\n"
            "    If %14\n"
            "      %15:Str = ErrPayload %1\n"
            "      %16($e):Str = Bind %15!\n"
            "      %2:Bool = Move false\n"
            "      Print %16($e)\n"
            "      Release %16($e)\n"
            "    EndIf\n"
            "  EndIf\n"
            "  If %2\n"
            "    MatchFail\n"
            "  EndIf\n"
            "  Release %1\n"
            "  Return 0\n");
}

// A match whose first arm leaves a side of its carrier open is typed by
// the others, as an if is.
TEST_F(LowerCarriers2Test, MatchTypedByItsArms) {
  const std::string got = lower(std::string(kItem) +
                                "sub f($x: Int): Result[Item, Str] {\n"
                                "  $r = match $x {\n"
                                "    0 { Err(\"zero\") }\n"
                                "    _ { Ok(10) }\n"
                                "  }\n"
                                "  $n = $r?\n"
                                "  Ok(Item(name: \"n$n\"))\n"
                                "}\n"
                                "sub main() {\n"
                                "  print(f(1).is_ok())\n"
                                "}\n");
  EXPECT_EQ(got, "func f(%0 $x: Int) Result[Item, Str]\n"
            "  %1:Int = Bind %0($x)\n"
            "  %3:Bool = Move true\n"
            "  %4:Bool = Equal %1, 0\n"
            "  If %4\n"
            "    %3:Bool = Move false\n"
            "    %5:Result[Int, Str] = MakeErr \"zero\"\n"
            "    %2:Result[Int, Str] = Move %5!\n"
            "  EndIf\n"
            "  If %3\n"
            "    %3:Bool = Move false\n"
            "    %6:Result[Int, Str] = MakeOk 10\n"
            "    %2:Result[Int, Str] = Move %6!\n"
            "  EndIf\n"
            "  %7($r):Result[Int, Str] = Bind %2!\n"
            "  %8:Bool = IsNone %7($r)\n"
            "  If %8\n"
            "    %9:Result[Item, Str] = Rewrap %7($r)\n"
            "    Release %7($r)\n"
            "    Return %9!\n"
            "  EndIf\n"
            "  %10:Int = Payload %7($r)\n"
            "  %11($n):Int = Bind %10\n"
            "  %12:Str = Interp \"n\", %11($n)\n"
            "  %13:Item = Construct %12!\n"
            "  %14:Result[Item, Str] = MakeOk %13!\n"
            "  Release %7($r)\n"
            "  Return %14!\n"
            "func main() Int\n"
            "  %0:Result[Item, Str] = Call #0, 1\n"
            "  %1:Bool = IsSome %0!\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2\n"
            "  Return 0\n");
}

// get(k).unwrap_or(d) of a map of lists tests the key, then reads the
// element (fresh) or copies the held default: no Option of a list is made.
TEST_F(LowerCarriers2Test, ElementOrDefault) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  %g = {\"a\": [1, 2]}\n"
                  "  print(%g.get(\"b\").unwrap_or([]))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1, 2\n"
            "  %1:Map[Str, List[Int]] = MapLit \"a\", %0!\n"
            "  %2(%g):Map[Str, List[Int]] = Bind %1!\n"
            "  %3:List[Int] = ListNew\n"
            "  %4:List[Int] = Bind %3!\n"
            "  %6:Bool = MapHas %2(%g), \"b\"\n"
            "  If %6\n"
            "    %7:List[Int] = MapIndex %2(%g), \"b\"\n"
            "    %5:List[Int] = Move %7!\n"
            "  Else\n"
            "    Retain %4\n"
            "    %5:List[Int] = Move %4\n"
            "  EndIf\n"
            "  %8:Str = Show %5!\n"
            "  Release %5\n"
            "  Print %8!\n"
            "  Release %8\n"
            "  Release %4\n"
            "  Release %2(%g)\n"
            "  Return 0\n");
}

// The checker holds an instance of a generic class or enum without its
// arguments: a carrier of one is typed by its annotation (a bare None),
// by its payload's own instance (an unannotated Some), and a bare variant
// inside Some by the side the carrier gives it.
TEST_F(LowerCarriers2Test, GenericPayloadTypedByContext) {
  EXPECT_EQ(lower("class Box[T] {\n  has $.v: T\n}\n"
                  "enum Shape[T] {\n  Dot($at: T)\n  Empty\n}\n"
                  "sub some(): Option[Shape[Int]] = Some(Empty)\n"
                  "sub main() {\n"
                  "  $o: Option[Box[Str]] = None\n"
                  "  $p = Some(Box(v: 1))\n"
                  "  print($p.unwrap().v)\n"
                  "  print($o.is_none() && some().is_some())\n"
                  "}\n"),
            "func some() Option[Shape[Int]]\n"
            "  %0:Option[Shape[Int]] = MakeSome 1\n"
            "  Return %0!\n"
            "func main() Int\n"
            "  %0:Option[Box[Str]] = MakeNone\n"
            "  %1($o):Option[Box[Str]] = Bind %0!\n"
            "  %2:Box[Int] = Construct 1\n"
            "  %3:Option[Box[Int]] = MakeSome %2!\n"
            "  %4($p):Option[Box[Int]] = Bind %3!\n"
            "  %5:Box[Int] = Unwrap %4($p)\n"
            "  %6:Int = GetField %5!, .0\n"
            "  Release %5\n"
            "  %7:Str = Show %6\n"
            "  Print %7!\n"
            "  Release %7\n"
            "  %8:Bool = IsNone %1($o)\n"
            "  %9:Bool = Truth %8\n"
            "  If %9\n"
            "    %10:Option[Shape[Int]] = Call #0\n"
            "    %11:Bool = IsSome %10!\n"
            "    Release %10\n"
            "    %9:Bool = Truth %11\n"
            "  EndIf\n"
            "  %12:Str = Show %9\n"
            "  Print %12\n"
            "  Release %4($p)\n"
            "  Release %1($o)\n"
            "  Return 0\n");
  // A plain sub's parameter tells a bare None given to it.
  const std::string given = lower("class Box[T] {\n  has $.v: T\n}\n"
                                  "sub g($o: Option[Box[Int]]): Bool = $o.is_none()\n"
                                  "sub main() {\n  print(g(None))\n}\n");
  EXPECT_NE(given.find("%0:Option[Box[Int]] = MakeNone\n  %1:Bool = Call #0, %0!\n"), std::string::npos) << given;
}

// A Match beside a scalar is counted on the side the tag names; a Unit
// payload is a word shown as "()", whose carrier is named for it.
TEST_F(LowerCarriers2Test, MatchAndUnitSidesC) {
  const std::string out = functionC("sub main() {\n"
                                    "  $r: Result[Int, Match] = Err((\"ab\" ~~ /b/).unwrap())\n"
                                    "  print(\"{$r}\")\n"
                                    "  $u: Option[Unit] = Some(())\n"
                                    "  print($u)\n"
                                    "}\n",
                                    "main");
  for (std::string_view want : {
           "\tvorn_res_int_match vv_d_r = {0};",
           "vt2 = (vorn_res_int_match){1LL, 0, vt1};",
           "vt7 = vorn_match_show((vv_d_r).err);",
           "vorn_release((vv_d_r.tag != 0 ? vv_d_r.err : NULL));",
           "\tvorn_opt_unit vv_d_u = {0};",
           "vt4 = (vorn_opt_unit){1LL, 0LL};",
           "{{\"Some(\", 0}, {\"()\", 0}, {\")\", 0}}",
       })
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

// What the back end refuses for carriers of classes and enums is refused
// as the build refuses it.
TEST_F(LowerCarriers2Test, RefusedFormsDecline) {
  struct Case {
    std::string_view body, why;
  };
  const std::string decls = std::string(kItem) +
                            "enum E {\n"
                            "  Bad($t: Str)\n"
                            "}\n"
                            "class Box[T] {\n"
                            "  has $.v: T\n"
                            "}\n";
  for (const Case& c : {
           Case{"  print(Some(Item(name: \"a\")))\n", "refused: 11:3: codegen cannot print a Option/Result value"},
           Case{"  $o = Some(Item(name: \"a\"))\n  print(\"{$o}\")\n",
               "refused: 12:9: codegen cannot interpolate a Option/Result value"},
           Case{"  $r: Result[Int, E] = Ok(1)\n  print($r.unwrap())\n",
               "refused: 12:9: codegen does not support unwrap of a Result whose error is a enum E yet"},
           Case{"  $r: Result[Item, Str] = Err(\"x\")\n  print($r.or_else({ Ok(Item(name: $_)) }).is_ok())\n",
                "refused: 12:9: or_else requires scalar Result payloads for codegen"},
           Case{"  $r: Result[Item, Str] = Err(\"x\")\n  print($r.unwrap_or_else({ Item(name: $_) }).name)\n",
                "refused: 12:9: unwrap_or_else requires a scalar payload for codegen, got Class"},
           Case{"  $o = Some(Item(name: \"a\"))\n  print($o == Some(Item(name: \"a\")))\n",
               "refused: 12:9: codegen does not support == on Option/Result values yet"},
       }) {
    const std::string src = decls + "sub main() {\n" + std::string(c.body) + "}\n";
    const std::string got = lower(src);
    EXPECT_TRUE(stopsAs(got, c.why)) << src << got;
  }
}

}  // namespace
}  // namespace vorn::lower
