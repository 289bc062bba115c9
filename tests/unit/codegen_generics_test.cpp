// Generic specialisation through whole programs: the C names of
// specialisations, the struct of each class specialisation, and the
// refusals of what the back end does not specialise (with positions).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "parser/parser.h"
#include "typecheck/checker.h"
#include "codegen_gen_support.h"

namespace vorn::codegen {
namespace {


class GenericsTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  std::string generate(std::string_view src) { return testing::generateC(src); }
};

// The call-site scan enters list and map literals: a generic call met only
// as an element, key or value is specialised like any other.
TEST_F(GenericsTest, CallsInsideCollectionLiteralsAreSpecialised) {
  std::string c = generate(
      "sub id[T]($x: T): T = $x\n"
      "sub main() {\n  @a = [id(1), 2]\n  %m = {\"k\": id(\"v\"), id(\"w\"): \"x\"}\n"
      "  print(@a[0])\n  print(%m{\"w\"})\n}\n");
  EXPECT_NE(c.find("static int64_t vf_id__Int_Int(int64_t vv_d_x) {\n"), std::string::npos) << c;
  EXPECT_NE(c.find("static const char* vf_id__Str_Str(const char* vv_d_x) {\n"), std::string::npos) << c;
}

// A class-valued if-expression's result has the class's struct type, and
// each field value of a generic construction is lowered once.
TEST_F(GenericsTest, ClassValuesInIfExpressionsAndConstructions) {
  std::string c = generate(
      "class P {\n  has $.x: Int\n}\nclass Box[T] {\n  has $.v: T\n}\nsub n(): Int = 3\n"
      "sub main(): Int {\n  $p = P(x: 1)\n  $r = if $p.x > 0 { $p } else { P(x: 2) }\n"
      "  $b = Box(v: n())\n  $r.x\n}\n");
  EXPECT_NE(c.find("\tvt_P vt"), std::string::npos);
  EXPECT_FALSE(testing::hasUpToTemps(c, "int64_t vt0 = 0;\n\tif"));
  std::size_t first = c.find("vf_n()");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(c.find("vf_n()", first + 1), std::string::npos) << c.substr(c.find("static int64_t vf_main"));
  EXPECT_NE(c.find("(vt_Box__Int){"), std::string::npos);
}

TEST_F(GenericsTest, Refusals) {
  struct Case {
    std::string src, want;
  } cases[] = {
      {"class Box[T] {\n  has @.items: List[T]\n}\nsub main() {\n  $b = Box(items: [[1]])\n}\n",
       "error: 5:8: generic class Box field items binds to List[List]; codegen supports scalar and List[scalar] "
       "generic fields only"},
      {"class Box[T] {\n  has %.m: Map[Str, T]\n}\nsub main() {\n  $b = Box(m: {\"a\": 1})\n}\n",
       "error: 5:8: generic class Box field m has unsupported type Map[Str, T] for monomorphization; codegen "
       "supports scalar and List[scalar] generic fields only"},
      {"class P {\n  has $.x: Int\n  sub f($self, $s: Str): Int = 1\n}\nsub main() {\n  $p = P(x: 1)\n  "
       "print($p.f(\"a\"))\n}\n",
       "error: 3:3: codegen requires method P.f parameter $s to be Int or Float"},
      {"sub k[T]($x: T): Int = 1\nsub main() {\n  print(k(/a/))\n}\n",
       "error: 3:9: codegen supports generic sub k specialization parameters as Int, Bool, Str, Float, List, Map, "
       "Option, Result, a function value, a class, or an enum only"},
      {"class P {\n  has $.x: Int\n  sub f($self) = sub ($y: Int) { $y + 1 }\n}\nsub main() {\n  $p = P(x: 1)\n  "
       "$g = $p.f()\n}\n",
       "error: 7:8: codegen does not support calls of methods returning functions yet"},
      // Methods returning collections are refused, never passed off as Int.
      {"class P {\n  has $.x: Int\n  sub m($self): Map[Str, Int] = {\"a\": $self.x}\n}\nsub main() {\n  "
       "$p = P(x: 1)\n  $q = $p.m()\n}\n",
       "error: 7:8: codegen does not support calls of methods returning Map yet"},
      {"class P {\n  has $.x: Int\n  sub xs($self): List[Int] = [$self.x]\n}\nsub main() {\n  $p = P(x: 1)\n  "
       "@l = $p.xs()\n  print(@l[0])\n}\n",
       "error: 7:8: codegen does not support calls of methods returning List yet"},
      {"class P {\n  has $.x: Int\n  sub m($self): Map[Str, Int] = {\"a\": $self.x}\n}\nsub main() {\n  "
       "$p = P(x: 1)\n  %q = $p.m()\n  print(%q)\n}\n",
       "error: 7:8: codegen does not support calls of methods returning Map yet"},
      // The checker's class types carry no type arguments: a generic sub
      // over Pair[A, B] cannot learn A and B.
      {"class Pair[A, B] {\n  has $.a: A\n  has $.b: B\n}\nsub swap[A, B]($p: Pair[A, B]): B = $p.b\n"
       "sub main() {\n  print(swap(Pair(a: 1, b: \"x\")))\n}\n",
       "error: 7:9: codegen cannot specialize generic sub swap: parameter $p names the generic Pair without bound "
       "type arguments"},
      // A braced piece is parsed again from its own text: a refusal inside
      // it points at its string literal, not at the piece's first column.
      {"sub cell[T]($v: T): Str = \"$v\"\nsub main() {\n  print(\"a {cell(if true { 1 } else { 2 })}\")\n}\n",
       "error: 3:9: codegen cannot specialize generic sub cell without interpolation argument types"},
      // A computed receiver is lowered once and its value handed to the
      // specialised method.
      {"class Box[T] {\n  has $.v: T\n  sub pick[U]($self, $o: U): U = $o\n}\nsub mk(): Box[Int] = Box(v: 1)\n"
       "sub main() {\n  print(mk().pick(2))\n}\n",
       "no error"},
      {"class Pair[A, B] {\n  has $.a: A\n  has $.b: B\n}\nclass Box[T] {\n  has $.v: T\n}\nsub main() {\n  "
       "$b: Box[Pair[Int, Str]] = Box(v: Pair(a: 1, b: \"x\"))\n}\n",
       "error: 9:29: generic class Box field v has unsupported type Class for monomorphization; codegen supports "
       "scalar and List[scalar] generic fields only"},
      {"sub k[T]($x: T) = $x\nsub main() {\n  k(())\n}\n",
       "error: 3:3: codegen supports generic sub k specialization parameters as Int, Bool, Str, Float, List, Map, "
       "Option, Result, a function value, a class, or an enum only"},
  };
  for (const Case& c : cases) {
    ast::Arena local;
    ast::ArenaScope in{local};
    std::string got = generate(c.src);
    if (!got.starts_with("error: ")) got = "no error";
    EXPECT_EQ(got, c.want) << c.src;
  }
}

}  // namespace
}  // namespace vorn::codegen
