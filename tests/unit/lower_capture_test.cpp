// Closures capturing lists and class values: the environment shares the
// sub's value and holds a reference of its own to each text and list the
// value counts, released with the environment; what the back end
// refuses to capture, or what a shared value would not give as the
// interpreter's scopes do, declines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codegen/lir_print.h"
#include "lower_fixture.h"

namespace vorn::lower {
namespace {

class LowerCaptureTest : public LowerFixture {
 protected:
  // The whole program's C, or "declined: " and the reason.
  std::string programC(std::string_view src) {
    auto l = lowered(src);
    if (!l) return "declined: " + l.error().String();
    return codegen::printProgram(*l);
  }
};

constexpr std::string_view kMeter =
    "class Meter {\n"
    "  has $.n: Int\n"
    "  has $.label: Str\n"
    "  has @.marks: List[Int]\n"
    "}\n";

// The environment takes the list and the class value whole, each with a
// reference of its own (the Retains before MakeClosure); the lambda reads
// them as borrowed slots of its own.
TEST_F(LowerCaptureTest, ClassAndListShared) {
  const std::string src = std::string(kMeter) +
                          "sub main() {\n"
                          "  $m = Meter(n: 3, label: \"m\", marks: [1, 2])\n"
                          "  @ws = [\"a\", \"b\"]\n"
                          "  $f = sub($i: Int): Str { @ws[$i] ~ $m.label ~ \"{$m.n}\" }\n"
                          "  print($f(1))\n"
                          "}\n";
  EXPECT_EQ(lower(src),
            "func main() Int\n"
            "  %0:List[Int] = ListNew 1, 2\n"
            "  %1:Meter = Construct 3, \"m\", %0!\n"
            "  %2($m):Meter = Bind %1!\n"
            "  %3:List[Str] = ListNew \"a\", \"b\"\n"
            "  %4(@ws):List[Str] = Bind %3!\n"
            "  Retain %4(@ws)\n"
            "  Retain %2($m)\n"
            "  %5:Func[Int, Str] = MakeClosure #1, %4(@ws), %2($m)\n"
            "  %6($f):Func[Int, Str] = Bind %5!\n"
            "  %7:Str = CallValue %6($f), 1\n"
            "  Print %7!\n"
            "  Release %7\n"
            "  Release %6($f)\n"
            "  Release %4(@ws)\n"
            "  Release %2($m)\n"
            "  Return 0\n"
            "func lambda_0(%0 $i: Int) Str captures %1 @ws: List[Str], %3 $m: Meter\n"
            "  %2:Str = Index %1(@ws), %0($i)\n"
            "  %4:Str = GetField %3($m), .1\n"
            "  %5:Str = Append %2!, %4!\n"
            "  Release %4\n"
            "  %6:Int = GetField %3($m), .0\n"
            "  %7:Str = Show %6\n"
            "  %8:Str = Append %5!, %7!\n"
            "  Release %7\n"
            "  Return %8!\n");
  // The references the environment holds lie in its leading slots, which
  // the runtime releases with it: the list's elements, then the class's
  // Str field and its list field's elements.
  const std::string c = programC(src);
  for (std::string_view want : {
           "typedef struct {\n\tconst void* vown_0;\n\tconst void* vown_1;\n\tconst void* vown_2;\n"
           "\tvorn_slice_t vv_a_ws;\n\tvt_Meter vv_d_m;\n} venv_vf_lambda_0;\n",
           "vorn_alloc(VORN_KIND_ENV, 3, sizeof(venv_vf_lambda_0));",
           "->vown_0 = (const void*)vt5->vv_a_ws.data;",
           "->vown_1 = (const void*)vt5->vv_d_m.vm_label;",
           "->vown_2 = (const void*)vt5->vv_d_m.vm_marks.data;",
       })
    EXPECT_NE(c.find(want), std::string::npos) << want;
}

// Beside a Str capture and a map's arrays, the held slots follow the map's
// and come before the Str, so the leading slots stay one run; a class of
// scalars alone adds none, and a generic class is held as its instance.
TEST_F(LowerCaptureTest, SlotsBesideOtherCaptures) {
  const std::string src =
      "class Wrap[T] {\n  has $.v: T\n}\n"
      "class P {\n  has $.x: Int\n}\n"
      "sub main() {\n"
      "  $w = Wrap(v: \"w\")\n"
      "  $p = P(x: 2)\n"
      "  %m = {\"k\": 1}\n"
      "  $s = \"s\" ~ \"t\"\n"
      "  @l = [1.5]\n"
      "  $f = sub($k: Str): Str { \"{$w.v}{$p.x}{%m{$k}}{$s}{@l}\" }\n"
      "  print($f(\"k\"))\n"
      "}\n";
  const std::string c = programC(src);
  for (std::string_view want : {
           "typedef struct {\n\tconst void* vv_p_m_keys;\n\tconst void* vv_p_m_vals;\n\tconst void* vown_0;\n"
           "\tconst void* vown_1;\n\tconst char* vv_d_s;\n",
           "vorn_alloc(VORN_KIND_ENV, 5, sizeof(venv_vf_lambda_0));",
           "\tvt_Wrap__Str vv_d_w;\n",
           "\tvt_P vv_d_p;\n",
       })
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c.substr(c.find("venv_vf_lambda_0;") - 300, 300);
}

// A lambda a row expands in place makes no closure: a list the sub binds
// twice and only such a lambda reads needs no cell; once a closure reads
// it too, it does, and a cell of a list
// declines.
TEST_F(LowerCaptureTest, InPlaceLambdasMakeNoCells) {
  const std::string body =
      "  @l = [1, 2]\n"
      "  if true {\n    @l = [3]\n    print(@l)\n  }\n"
      "  print([5].map(sub($x: Int): Int { @l.count() + $x }))\n";
  const std::string taken = "sub main() {\n" + body + "}\n";
  const std::string c = programC(taken);
  EXPECT_EQ(c.find("declined"), std::string::npos) << c.substr(0, 200);
  EXPECT_EQ(c.find("VORN_KIND_ENV, "), std::string::npos);
  EXPECT_EQ(lower("sub main() {\n" + body + "  $f = sub($k: Int): Int { @l[$k] }\n  print($f(0))\n}\n"),
            "refused: 8:8: codegen does not support a closure over @l, a List the function binds more than once yet");
}

// What the back end refuses to capture, and a shared value the
// interpreter's scopes would not give, are refused.
TEST_F(LowerCaptureTest, Declines) {
  const struct {
    std::string src;
    const char* why;
  } cases[] = {
      // A later binding in the lambda's block: the closure would see it.
      {std::string(kMeter) + "sub main() {\n  $m = Meter(n: 1, label: \"a\", marks: [])\n  if true {\n"
                             "    $f = sub($k: Int): Int { $m.n + $k }\n"
                             "    $m = Meter(n: 2, label: \"b\", marks: [])\n    print($f(1))\n  }\n}\n",
       "refused: 7:3: codegen does not support a closure capturing $m, a Class value: pass it to the lambda as a "
       "parameter"},
      // Bound twice in the sub: the back end would need a cell of it.
      {"sub main() {\n  for $i in 0..2 {\n    @l = [$i]\n    $f = sub($k: Int): Int { @l[0] + $k }\n"
       "    print($f(1))\n  }\n  @l = [7]\n  print(@l)\n}\n",
       "refused: 4:10: codegen does not support a closure over @l, a List the function binds more than once yet"},
      {"sub main() {\n  @l = [[1]]\n  $f = sub($k: Int): Int { @l[$k][0] }\n  print($f(0))\n}\n",
       "refused: 3:8: codegen does not support a closure capturing @l, a list of lists or of maps: pass it to the "
       "lambda as a parameter"},
      {"sub main() {\n  $o = Some(\"a\" ~ \"b\")\n  $f = sub($k: Int): Str { $o.unwrap_or(\"z\") }\n  print($f(1))\n}\n",
       "refused: 3:8: codegen does not support a closure capturing $o, an Option or Result: pass it to the lambda as "
       "a parameter"},
      {"enum E {\n  A\n  B($n: Int)\n}\nsub main() {\n  $e = B(1)\n  $f = sub($k: Int): Str { \"{$e}\" }\n  print($f(1))\n}\n",
       "refused: 7:8: codegen does not support a closure capturing $e, an enum value: pass it to the lambda as a "
       "parameter"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.src), stopped(c.why)) << c.src;
}

}  // namespace
}  // namespace vorn::lower
