// The lowering of Option and Result values: constructors typed by the
// checker, the rows on a carrier receiver, `?`, the ownership of a carrier
// holding a Str, the C the printer writes for them, and what declines.
#include <gtest/gtest.h>

#include <expected>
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

class LowerCarrierTest : public LowerFixture {};

// A Some of a borrowed Str retains it, the constructors' values are fresh,
// and a row reading a carrier borrows it and hands out a value of its own.
TEST_F(LowerCarrierTest, StrPayloadOwnership) {
  EXPECT_EQ(lower("sub pick($s: Str): Option[Str] {\n"
                  "  if $s == \"\" { None } else { Some($s) }\n"
                  "}\n"
                  "sub main() {\n"
                  "  $o = pick(\"a\")\n"
                  "  print($o.unwrap_or(\"none\"))\n"
                  "  print($o)\n"
                  "}\n"),
            "func pick(%0 $s: Str) Option[Str]\n"
            "  %2:Bool = Equal %0($s), \"\"\n"
            "  If %2\n"
            "    %3:Option[Str] = MakeNone\n"
            "    %1:Option[Str] = Move %3!\n"
            "  Else\n"
            "    Retain %0($s)\n"
            "    %4:Option[Str] = MakeSome %0($s)\n"
            "    %1:Option[Str] = Move %4!\n"
            "  EndIf\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:Option[Str] = Call #0, \"a\"\n"
            "  %1($o):Option[Str] = Bind %0!\n"
            "  %2:Str = UnwrapOr %1($o), \"none\"\n"
            "  Print %2!\n"
            "  Release %2\n"
            "  %3:Str = Show %1($o)\n"
            "  Print %3!\n"
            "  Release %3\n"
            "  Release %1($o)\n"
            "  Return 0\n");
}

// `?` holds a fresh operand in a binding of its own, so the early return
// and the way on release it once each; the early return rewraps the Err as
// the sub's result.
TEST_F(LowerCarrierTest, QuestionLeavesWithTheError) {
  EXPECT_EQ(lower("sub twice($s: Str): Result[Int, Str] {\n"
                  "  $n = $s.parse_int()?\n"
                  "  Ok($n * 2)\n"
                  "}\n"
                  "sub main() { print(twice(\"4\").is_ok()) }\n"),
            "func twice(%0 $s: Str) Result[Int, Str]\n"
            "  %1:Result[Int, Str] = ParseInt %0($s)\n"
            "  %2:Result[Int, Str] = Bind %1!\n"
            "  %3:Bool = IsNone %2\n"
            "  If %3\n"
            "    %4:Result[Int, Str] = Rewrap %2\n"
            "    Release %2\n"
            "    Return %4!\n"
            "  EndIf\n"
            "  %5:Int = Payload %2\n"
            "  %6($n):Int = Bind %5\n"
            "  %7:Int = MulInt %6($n), 2\n"
            "  %8:Result[Int, Str] = MakeOk %7\n"
            "  Release %2\n"
            "  Return %8!\n"
            "func main() Int\n"
            "  %0:Result[Int, Str] = Call #0, \"4\"\n"
            "  %1:Bool = IsSome %0!\n"
            "  Release %0\n"
            "  %2:Str = Show %1\n"
            "  Print %2\n"
            "  Return 0\n");
}

// A None or Ok whose other side only the context gives takes the
// checker's type of the construction; a carrier of an Int is not counted.
TEST_F(LowerCarrierTest, ContextTypedConstructors) {
  EXPECT_EQ(lower("sub f($n: Int): Result[Int, Str] = if $n > 0 { Ok($n) } else { Err(\"neg\") }\n"
                  "sub main() {\n"
                  "  $o: Option[Int] = None\n"
                  "  print($o.ok_or(\"none\"))\n"
                  "  print(f(1).ok())\n"
                  "}\n"),
            "func f(%0 $n: Int) Result[Int, Str]\n"
            "  %2:Bool = Greater %0($n), 0\n"
            "  If %2\n"
            "    %3:Result[Int, Str] = MakeOk %0($n)\n"
            "    %1:Result[Int, Str] = Move %3!\n"
            "  Else\n"
            "    %4:Result[Int, Str] = MakeErr \"neg\"\n"
            "    %1:Result[Int, Str] = Move %4!\n"
            "  EndIf\n"
            "  Return %1!\n"
            "func main() Int\n"
            "  %0:Option[Int] = MakeNone\n"
            "  %1($o):Option[Int] = Bind %0\n"
            "  %2:Option[Int] = Move %1($o)\n"
            "  %3:Result[Int, Str] = OkOr %2, \"none\"\n"
            "  %4:Str = Show %3!\n"
            "  Release %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  %5:Result[Int, Str] = Call #0, 1\n"
            "  %6:Option[Int] = OkOf %5!\n"
            "  Release %5\n"
            "  %7:Str = Show %6\n"
            "  Print %7!\n"
            "  Release %7\n"
            "  Return 0\n");
}

// A fresh value still waiting for its user when a later argument's `?` may
// leave is bound first, so the early return releases it.
TEST_F(LowerCarrierTest, PendingValuesOutliveAQuestion) {
  const std::string dump = lower("sub pick($n: Int): Option[Str] = if $n > 0 { Some(\"v\") } else { None }\n"
                                 "sub join($a: Str, $b: Str): Str = $a ~ $b\n"
                                 "sub both($s: Str): Option[Str] = Some(join($s ~ \"x\", pick(1)?))\n"
                                 "sub main() { print(both(\"a\")) }\n");
  const std::size_t from = dump.find("func both"), to = dump.find("func main");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << dump;
  EXPECT_EQ(dump.substr(from, to - from),
            "func both(%0 $s: Str) Option[Str]\n"
            "  %1:Str = Concat %0($s), \"x\"\n"
            "  %2:Str = Bind %1!\n"
            "  %3:Option[Str] = Call #0, 1\n"
            "  %4:Option[Str] = Bind %3!\n"
            "  %5:Bool = IsNone %4\n"
            "  If %5\n"
            "    %6:Option[Str] = Rewrap %4\n"
            "    Release %4\n"
            "    Release %2\n"
            "    Return %6!\n"
            "  EndIf\n"
            "  %7:Str = Payload %4\n"
            "  %8:Str = Call #1, %2, %7!\n"
            "  Release %7\n"
            "  %9:Option[Str] = MakeSome %8!\n"
            "  Release %4\n"
            "  Release %2\n"
            "  Return %9!\n");
}

// The checker types an if by its first branch and leaves a None set into a
// binding open: the binding's Ty, and the sides the branches' records
// tell, type them; so does a later read of the binding.
TEST_F(LowerCarrierTest, SidesTheContextGives) {
  EXPECT_EQ(lower("sub main() {\n"
                  "  $m = if true { Ok(2) } else { Err(\"neg\") }\n"
                  "  print($m.err())\n"
                  "  mut $o = Some(1)\n"
                  "  $o = None\n"
                  "}\n"),
            "func main() Int\n"
            "  If true\n"
            "    %1:Result[Int, Str] = MakeOk 2\n"
            "    %0:Result[Int, Str] = Move %1!\n"
            "  Else\n"
            "    %2:Result[Int, Str] = MakeErr \"neg\"\n"
            "    %0:Result[Int, Str] = Move %2!\n"
            "  EndIf\n"
            "  %3($m):Result[Int, Str] = Bind %0!\n"
            "  %4:Option[Str] = ErrOf %3($m)\n"
            "  %5:Str = Show %4!\n"
            "  Release %4\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  %6:Option[Int] = MakeSome 1\n"
            "  %7($o):Option[Int] = Bind %6\n"
            "  %8:Option[Int] = MakeNone\n"
            "  %7($o):Option[Int] = Move %8\n"
            "  Release %3($m)\n"
            "  Return 0\n");
}

// Where neither the node's record nor its branches tell a side, the
// context's carrier fills it: the sub's
// result, an if whose nested branches tell it (also for its condition).
TEST_F(LowerCarrierTest, FillsOpenSidesFromContext) {
  struct Case {
    std::string src;
    std::string line;  // a line the dump holds
  } cases[] = {
      {"sub f(): Result[Bool, Str] {\n  $r = Ok(true)\n  $r\n}\nsub main() { print(f()) }\n",
       "%0:Result[Bool, Str] = MakeOk true\n"},
      {"sub main() {\n  $v = if true { if false { Err(\"e\") } else { Ok(5) } } else { Err(\"f\") }\n  print($v)\n}\n",
       "= MakeOk 5\n"},
      {"sub main() {\n"
       "  print(if (Ok(true)).is_err() { if true { Ok(14) } else { Err(\"p\") } } else { Err(\"q\") })\n}\n",
       ":Result[Bool, Str] = MakeOk true\n"},
      {"sub f(): Result[Str, Int] {\n  $v = (if true { Err(2) } else { Ok(\"a\") })?\n  print($v)\n  Ok(\"b\")\n}\n"
       "sub main() { print(f()) }\n",
       ":Str = Payload "},
  };
  for (const Case& c : cases) {
    const std::string dump = lower(c.src);
    EXPECT_NE(dump.find(c.line), std::string::npos) << c.src << dump;
  }
}

// What the back end refuses is refused as the build refuses it; what
// another family owns is not built yet.
TEST_F(LowerCarrierTest, Declines) {
  struct Case {
    std::string src;
    std::string why;
  } cases[] = {
      {"sub main() { print(Some(1) == Some(1)) }\n",
       "refused: 1:20: codegen does not support == on Option/Result values yet"},
      {"sub main() { $o: Option[Int] = None\n $o?\n print(1) }\n",
       "refused: 2:2: `?` requires the enclosing sub to return Option or Result"},
      {"sub main() { $a = Some(Some(3))\n }\n",
       "refused: 1:19: "
       "codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[Option]"},
      {"sub main() { $f = sub($x: Int) { $x + 1 }\n print(Some(1).map($f)) }\n",
       "refused: 2:8: map requires a lambda written in place for codegen, not a function value or a named sub: write "
       "a lambda that calls it"},
      // Nothing tells the Err side either.
      {"sub main() { print(Ok(true).unwrap_or(false)) }\n",
       "refused: 1:20: cannot infer the Option/Result type for Ok in codegen"},
      {"sub main() { print(Some(1..3).is_some()) }\n", "1:20: a value of type Option[Range]"},
      // A constructor inside a piece is not typed there.
      {"sub main() { print(\"{Some(2)}\") }\n",
       "refused: 1:22: cannot infer the Option/Result type for Some in codegen"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

// The printer lays carriers out as structs, tags
// included, and releases a Str payload only where the tag puts one.
TEST_F(LowerCarrierTest, PrintedC) {
  auto p = lowered("sub main() {\n"
                   "  $o = Some(\"a\" ~ \"b\")\n"
                   "  print($o.unwrap())\n"
                   "  $r = \"7\".parse_int()\n"
                   "  print($r.unwrap())\n"
                   "}\n");
  ASSERT_TRUE(p) << p.error().String();
  const std::string c = codegen::printProgram(*p);
  for (std::string_view want : {
           std::string_view("typedef struct {\n\tint64_t tag;\n\tconst char* val;\n} vorn_opt_str;"),
           std::string_view("typedef struct {\n\tint64_t tag;\n\tint64_t ok;\n\tconst char* err;\n} vorn_res_int_str;"),
           std::string_view("vorn_panic(\"unwrap on None\")"),
           std::string_view("{\"unwrap on Err(\", 0}, {(vv_d_r).err, 0}, {\")\", 0}"),
           std::string_view("vorn_release((vv_d_o.tag != 0 ? vv_d_o.val : VORN_EMPTY_STR));"),
           std::string_view("vorn_parse_int("),
       })
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c;
}

}  // namespace
}  // namespace vorn::lower
