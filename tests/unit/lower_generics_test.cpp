// Generic subs instantiated at counted types: the instantiations' names,
// the ownership of a counted
// parameter (borrowed) and result (fresh), and what is still declined.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/arena.h"
#include "lower/lower.h"
#include "lower_fixture.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {
namespace {

class LowerGenericsTest : public LowerFixture {
 protected:
  // The names of the lowered program's functions, one a line.
  std::string names(std::string_view src) {
    std::string dump = lower(src), out;
    for (std::size_t at = dump.find("func "); at != std::string::npos; at = dump.find("\nfunc ", at + 1)) {
      std::size_t from = dump.find("func ", at) + 5;
      out += dump.substr(from, dump.find('(', from) - from);
      out += '\n';
    }
    return out.empty() ? dump : out;
  }
};

TEST_F(LowerGenericsTest, StrParameterIsBorrowedAndResultFresh) {
  EXPECT_EQ(lower("sub keep[T]($a: T, $b: T): T = $a\n"
                  "sub main() {\n"
                  "  print(keep(\"x\" ~ \"y\", \"z\"))\n"
                  "}\n"),
            "func main() Int\n"
            "  %0:Str = Concat \"x\", \"y\"\n"
            "  %1:Str = Call #1, %0!, \"z\"\n"
            "  Release %0\n"
            "  Print %1!\n"
            "  Release %1\n"
            "  Return 0\n"
            "func keep__Str_Str_Str(%0 $a: Str, %1 $b: Str) Str\n"
            "  Retain %0($a)\n"
            "  Return %0($a)\n");
}

// One copy per distinct tuple of types, each tagged by its types: lists,
// maps and carriers by their payloads in lower case, a
// class by its name.
TEST_F(LowerGenericsTest, InstantiationNames) {
  EXPECT_EQ(names("class Point {\n"
                  "  has $.x: Int\n"
                  "}\n"
                  "sub id[T]($x: T): T = $x\n"
                  "sub count[T](@xs: List[T]): Int = 0\n"
                  "sub size[V](%m: Map[Str, V]): Int = 0\n"
                  "sub wrap[T]($x: T): Option[T] = Some($x)\n"
                  "sub flip[T](@xs: List[T]): List[T] = @xs\n"
                  "sub main() {\n"
                  "  print(id(\"a\"))\n"
                  "  print(id(\"b\"))\n"
                  "  print(id(Point(x: 1)).x)\n"
                  "  print(count([\"a\"]))\n"
                  "  print(count([1.5]))\n"
                  "  print(size({\"k\": true}))\n"
                  "  print(wrap(\"s\").unwrap())\n"
                  "  print(id(wrap(2)).unwrap())\n"
                  "  print(flip([\"a\"]))\n"
                  "}\n"),
            "main\n"
            "id__Str_Str\n"
            "id__Point_Point\n"
            "count__List_str_Int\n"
            "count__List_float_Int\n"
            "size__Map_Str_bool_Int\n"
            "wrap__Str_Option_str\n"
            "wrap__Int_Option_int\n"
            "id__Option_int_Option_int\n"
            "flip__List_str_List_str\n");
}

// What the back end makes no copy for stays declined, or refused where the
// build refuses it: a list of lists as result or parameter.
TEST_F(LowerGenericsTest, Declined) {
  struct Case {
    std::string_view src, reason;
  };
  const Case cases[] = {
      {"sub single[T]($x: T): List[T] = [$x]\n"
       "sub main() {\n"
       "  print(single([1])[0][0])\n"
       "}\n",
       "1:1: an instantiation of single returning List[List[Int]]"},
      {"sub count[T](@xs: List[T]): Int = 0\n"
       "sub main() {\n"
       "  print(count([[1]]))\n"
       "}\n",
       "refused: 3:9: codegen supports generic sub count specialization parameters as Int, Bool, Str, Float, List, "
       "Map, Option, Result, a function value, a class, or an enum only"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.src), stopped(c.reason)) << c.src;
}

// A parameter whose function type names the type parameters is tagged by
// the function given; a part of it alone tells a type parameter (B), and
// a copy handing the function on to another generic sub reaches the copy
// of that sub for the same function.
TEST_F(LowerGenericsTest, FunctionParametersTagTheirCopies) {
  EXPECT_EQ(names("sub apply[T]($f: Func[T, T], $x: T): T = $f($x)\n"
                  "sub conv[A, B]($f: Func[A, B], $x: A): B = $f($x)\n"
                  "sub twice[T]($f: Func[T, T], $x: T): T = apply($f, apply($f, $x))\n"
                  "sub main() {\n"
                  "  print(apply(sub($s: Str): Str { $s ~ \"!\" }, \"a\"))\n"
                  "  print(conv(sub($n: Int): Bool { $n > 1 }, 2))\n"
                  "  print(twice(sub($n: Int): Int { $n * 3 }, 1))\n"
                  "}\n"),
            "main\n"
            "lambda_0\n"
            "apply__Func_Str_Str_Str_Str\n"
            "lambda_1\n"
            "conv__Func_Int_Bool_Int_Bool\n"
            "lambda_2\n"
            "twice__Func_Int_Int_Int_Int\n"
            "apply__Func_Int_Int_Int_Int\n");
}

}  // namespace
}  // namespace vorn::lower
