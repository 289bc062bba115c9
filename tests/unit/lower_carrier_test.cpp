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
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {
namespace {

class LowerCarrierTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  TyTable tys;

  std::expected<Program, Declined> lowered(std::string_view src) {
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors()) << src;
    auto checked = typecheck::CheckModule(prog, nullptr);
    EXPECT_TRUE(checked) << src << (checked ? "" : checked.error()[0].String());
    if (!checked) return std::unexpected(Declined{nullptr, "check error"});
    return LowerProgram(prog, checked->Info, tys);
  }
  // The lowered program's dump, or "declined: " and the reason.
  std::string lower(std::string_view src) {
    auto p = lowered(src);
    if (!p) return "declined: " + p.error().String();
    return Dump(*p);
  }
};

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

// What the older lowering refuses or another family owns declines.
TEST_F(LowerCarrierTest, Declines) {
  struct Case {
    std::string src;
    std::string why;
  } cases[] = {
      {"sub main() { print(Some(1) == Some(1)) }\n", "1:20: == on Option[Int]"},
      {"sub main() { $o: Option[Int] = None\n $o?\n print(1) }\n", "2:2: ? on Option[Int] in a sub returning Int"},
      {"sub main() { $o: Option[Int] = Some(1)\n print($o.is_ok()) }\n", "2:8: a call of this form"},
      {"sub main() { $a = Some(Some(3))\n }\n", "1:19: a value of type Option[Option[Int]]"},
      {"sub main() { $f = sub($x: Int) { $x + 1 }\n print(Some(1).map($f)) }\n",
       "2:8: a call of map without a lambda written in place"},
      // The older lowering cannot tell the Err side either.
      {"sub main() { print(Ok(true).unwrap_or(false)) }\n", "1:20: type parameter E has no type here"},
      {"sub main() { print(Some(()).is_some()) }\n", "1:20: a value of type Option[Unit]"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), "declined: " + c.why) << c.src;
}

// The printer lays carriers out as the older lowering's structs, tags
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
