// Classes on the typed lowering: the instruction lists of construction,
// field reads and method calls with what the ownership pass places for class
// values, the programs declined because the back end refuses them or does
// not build them yet, and the C of a class's struct and helpers.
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

class LowerClassesTest : public LowerFixture {};

constexpr std::string_view kPoint =
    "class P {\n"
    "  has $.x: Int\n"
    "  has $!tag: Str\n"
    "  sub moved($self, $d: Int): P = P(x: $self.x + $d, tag: $!tag)\n"
    "}\n";

TEST_F(LowerClassesTest, ConstructionFieldsAndMethods) {
  EXPECT_EQ(lower(std::string(kPoint) +
                  "sub main() {\n"
                  "  $p = P(tag: \"t\", x: 1)\n"
                  "  print($p.moved(2).x)\n"
                  "  print($p)\n"
                  "}\n"),
            "func moved(%0 $self: P, %1 $d: Int) P\n"
            "  %2:Int = GetField %0($self), .0\n"
            "  %3:Int = AddInt %2, %1($d)\n"
            "  %4:Str = GetField %0($self), .1\n"
            "  %5:P = Construct %3, %4!\n"
            "  Return %5!\n"
            "func main() Int\n"
            "  %0:P = Construct 1, \"t\"\n"
            "  %1($p):P = Bind %0!\n"
            "  %2:P = Call #0, %1($p), 2\n"
            "  %3:Int = GetField %2!, .0\n"
            "  Release %2\n"
            "  %4:Str = Show %3\n"
            "  Print %4!\n"
            "  Release %4\n"
            "  %5:Str = Show %1($p)\n"
            "  Print %5!\n"
            "  Release %5\n"
            "  Release %1($p)\n"
            "  Return 0\n");
}

// Methods of two classes with one name are two functions, named by their
// classes in C.
TEST_F(LowerClassesTest, MethodsOfOneNameInTwoClasses) {
  auto l = lowered("class A {\n  has $.n: Int\n  sub get($self): Int = $self.n\n}\n"
                   "class B {\n  has $.s: Str\n  sub get($self): Str = $self.s\n}\n"
                   "sub main() {\n  $b = B(s: \"b\")\n  print(\"{A(n: 1).get()}{$b.get()}\")\n}\n");
  ASSERT_TRUE(l) << l.error().String();
  const std::string c = codegen::printProgram(*l);
  EXPECT_NE(c.find("static int64_t vf_A_get(vt_A vv_d_self)"), std::string::npos);
  EXPECT_NE(c.find("static const char* vf_B_get(vt_B vv_d_self)"), std::string::npos);
}

// The field values run in the order the fields are declared, whatever the
// order written; a value a later one may change is held first. A class
// binding set again in a loop gives up its old value; one taken from a
// binding gains an owner.
TEST_F(LowerClassesTest, OrderAndOwnership) {
  EXPECT_EQ(lower("class Q {\n  has $.a: Str\n  has $.b: Int\n}\n"
                  "sub main() {\n"
                  "  mut $s = \"x\"\n"
                  "  mut $q = Q(b: 2, a: $s)\n"
                  "  for $i in 1..2 {\n"
                  "    $q = $q\n"
                  "  }\n"
                  "  $k = Q(b: if true { 1 } else { 2 }, a: $s)\n"
                  "  print($k.a)\n"
                  "}\n"),
            "func main() Int\n"
            "  %0($s):Str = Bind \"x\"\n"
            "  Retain %0($s)\n"
            "  %1:Q = Construct %0($s), 2\n"
            "  %2($q):Q = Bind %1!\n"
            "  %3:Int = Move 1\n"
            "  %4:Int = Move 2\n"
            "  %5($i):Int = ForRange %3, %4\n"
            "    Retain %2($q)\n"
            "    Release %2($q)\n"
            "    %2($q):Q = Move %2($q)\n"
            "  EndFor\n"
            "  Retain %0($s)\n"
            "  %6:Str = Move %0($s)\n"
            "  If true\n"
            "    %7:Int = Move 1\n"
            "  Else\n"
            "    %7:Int = Move 2\n"
            "  EndIf\n"
            "  %8:Q = Construct %6!, %7\n"
            "  %9($k):Q = Bind %8!\n"
            "  %10:Str = GetField %9($k), .0\n"
            "  Print %10!\n"
            "  Release %10\n"
            "  Release %9($k)\n"
            "  Release %2($q)\n"
            "  Release %0($s)\n"
            "  Return 0\n");
}

// What the back end refuses is refused as the build refuses it; what it
// does not build yet declines.
TEST_F(LowerClassesTest, Declines) {
  struct Case {
    std::string src;
    std::string why;
  } cases[] = {
      // A positional call of a class passes the checker and fails when run.
      {"class B { has $.v: Int }\nsub main() { $x = 1\n $b = B($x) }\n",
       "refused: 3:7: calling B with positional arguments, which the interpreter fails on when it runs the "
       "call: name the fields (B(field: value))"},
      {"class B { has $.v: Int }\nsub main() { print(B(v: 1) == B(v: 1)) }\n",
       "refused: 2:20: codegen does not support == on Class values yet"},
      // The back end refuses calls of associated functions, and of
      // methods taking other than Int and Float.
      {"class B {\n has $.v: Int\n sub mk(): B = B(v: 1)\n}\nsub main() { print(B.mk()) }\n",
       "refused: 5:20: codegen does not support calls of associated function B.mk: write it as a sub outside B"},
      {"class B {\n has $.v: Int\n sub f($self, $s: Str): Int = 1\n}\nsub main() { print(B(v: 1).f(\"a\")) }\n",
       "refused: 3:2: codegen requires method B.f parameter $s to be Int or Float"},
      {"class B {\n has $.v: Int\n sub f($self, $o: B): Int = 1\n}\nsub main() { $b = B(v: 1)\n print($b.f($b)) }\n",
       "refused: 3:2: codegen requires method B.f parameter $o to be Int or Float"},
      // Fields of lists of lists and of maps, and calls of methods giving
      // lists.
      {"class B { has @.v: List[List[Int]] }\nsub main() { }\n",
       "refused: 1:11: codegen supports class field @.v as Int, Bool, Str, Float, or List[scalar] only"},
      {"class B { has %.v: Map[Str, Int] }\nsub main() { }\n",
       "refused: 1:11: codegen supports class field %.v as Int, Bool, Str, Float, or List[scalar] only"},
      {"class B {\n has @.v: List[Int]\n sub all($self): List[Int] = $self.v\n}\n"
       "sub main() { print(B(v: [1]).all()) }\n",
       "refused: 5:20: codegen does not support calls of methods returning List yet"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

// A class is a struct of its fields by value; its helpers retain and
// release the Str fields and write the interpreter's text of an instance,
// the fields in byte order of their names.
TEST_F(LowerClassesTest, PrintedStructAndHelpers) {
  auto l = lowered(std::string(kPoint) + "sub main() { print(P(x: 1, tag: \"t\").moved(1)) }\n");
  ASSERT_TRUE(l) << l.error().String();
  const std::string c = codegen::printProgram(*l);
  for (std::string_view want : {
           "typedef struct {\n\tint64_t vm_x;\n\tconst char* vm_tag;\n} vt_P;\n",
           "static inline void vk_retain_vt_P(vt_P v) {\n\tvorn_retain(v.vm_tag);\n",
           "static inline void vk_release_vt_P(vt_P v) {\n\tvorn_release(v.vm_tag);\n",
           "\tvorn_text_adds(&t, \"P(tag: \");\n\tvorn_show_into(&t, \"S\", &v.vm_tag);\n"
           "\tvorn_text_adds(&t, \", x: \");\n\tvorn_show_into(&t, \"I\", &v.vm_x);\n",
           "static vt_P vf_P_moved(vt_P vv_d_self, int64_t vv_d_d)",
           " = (vt_P){1LL, vs_0.b};",
       })
    EXPECT_NE(c.find(want), std::string::npos) << want;
}

}  // namespace
}  // namespace vorn::lower
