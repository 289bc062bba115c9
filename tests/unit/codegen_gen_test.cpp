// Generation of C text for scalar programs, checked textually: the C forms
// of operators, strings and interpolation with their temporaries and
// releases, statements and if-expressions, the program layout, the
// refusals of constructs the back end does not compile (with positions),
// byte-identical output for the same program, the table of built-ins against
// the checker's prelude, and the comparison that ignores temporary numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "codegen/c_texts.h"
#include "parser/parser.h"
#include "typecheck/checker.h"
#include "typecheck/prelude.h"
#include "codegen_gen_support.h"

namespace vorn::codegen {
namespace {

using namespace std::string_view_literals;

class GenTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  // The whole generated file, or "error: " and the refusal.
  std::string generate(std::string_view src) { return testing::generateC(src); }

  // "error: " and the refusal, or "no error" when the program builds.
  std::string verdict(std::string_view src) {
    std::string got = generate(src);
    return got.starts_with("error: ") ? got : "no error";
  }

  // The part written after the runtime texts.
  std::string program(std::string_view src) { return testing::afterRuntime(generate(src)); }

  // One C function of the program, from its signature to its closing brace.
  std::string function(std::string_view src, std::string_view signature) {
    std::string all = program(src);
    if (all.starts_with("error: ")) return all;
    std::string head = std::string(signature) + " {\n";
    std::size_t at = all.find(head);
    if (at == std::string::npos) return "no function " + std::string(signature) + " in:\n" + all;
    std::size_t end = all.find("\n}", at);
    return all.substr(at + head.size(), end + 1 - at - head.size());
  }
};

// The golden comparisons below ignore how temporaries are numbered, but not
// which uses share one.
TEST(TempNumbering, ComparesTheSharingOfTemporariesOnly) {
  struct C {
    std::string_view a, b;
    bool same;
  };
  const C cases[] = {
      {"vt3 = vt7 + vt3;", "vt0 = vt1 + vt0;", true},
      {"vt3 = vt7 + vt3;", "vt0 = vt1 + vt1;", false},
      {"vt3 = vt7 + vt7;", "vt0 = vt0 + vt0;", false},
      // Each prefix counts on its own; a changed prefix is a change.
      {"vm4 = vt9; vlen5 = vm4_len;", "vm0 = vt0; vlen0 = vm0_len;", true},
      {"vm4 = vt9;", "vt0 = vm0;", false},
      // vt1 is not a part of vt12, nor of a longer name.
      {"vt1 + vt12", "vt0 + vt0", false},
      {"avt1 = vt_Shape; vv_d_vt1 = vt1;", "avt1 = vt_Shape; vv_d_vt1 = vt8;", true},
      {"avt1 = vt2;", "avt5 = vt2;", false},
  };
  for (const C& c : cases)
    EXPECT_EQ(testing::renumberTemps(c.a) == testing::renumberTemps(c.b), c.same) << c.a << " / " << c.b;
  struct H {
    std::string_view text, piece;
    bool has;
  };
  const H finds[] = {
      {"\tvt4 = vt0;\n\tvorn_release(vt4);\n", "vt9 = vt2;\n\tvorn_release(vt9);", true},
      {"\tvt4 = vt0;\n\tvorn_release(vt4);\n", "vt9 = vt2;\n\tvorn_release(vt2);", false},
      // Two names of the piece never meet one of the text.
      {"vt4 = vt4;", "vt1 = vt2;", false},
      {"vt14 = 1;", "vt1 = 1;", true},
      {"xvt14 = 1;", "vt1 = 1;", false},
      {"vm3 = 1;", "vt3 = 1;", false},
      {"f(vt0)", "", true},
  };
  for (const H& h : finds) EXPECT_EQ(testing::hasUpToTemps(h.text, h.piece), h.has) << h.text << " / " << h.piece;
}

// main without a declared result may return any value from inside a loop;
// one that is no exit status fails the program, named as the interpreter's
// driver names its type (a specialisation by its generic's name).
TEST_F(GenTest, MainResultOfNoStatusKind) {
  struct C {
    std::string decls, value, name;
  };
  const std::vector<C> cases = {
      {"", "true", "Bool"},
      {"", "1.5", "Float"},
      {"", "\"s\" ~ \"t\"", "Str"},
      {"", "[1, 2]", "List"},
      {"class P {\n  has $.x: Int\n}\n", "P(x: 1)", "P"},
      {"class Box[T] {\n  has $.v: T\n}\n", "Box(v: 1)", "Box"},
      {"enum Color {\n  Red\n  Green\n}\n", "Green", "Color"},
      {"enum Opt[T] {\n  Has($v: T)\n  Nothing\n}\n", "Has(2)", "Opt"},
  };
  for (const C& c : cases) {
    std::string src = c.decls + "sub main() {\n  for $i in 0..<2 {\n    if $i == 1 {\n      return " + c.value +
                      "\n      print(0)\n    }\n  }\n}\n";
    std::string body = function(src, "static int64_t vf_main(void)");
    EXPECT_NE(body.find("\tvorn_main_returned(\"" + c.name + "\");\n"), std::string::npos) << src << body;
  }
}

// C signatures: every parameter kind by its annotation, declared and
// inferred results, and the carrier structs the signatures name.
TEST_F(GenTest, Signatures) {
  std::string all = program(
      "sub f($a: Str, $b: Bool, $c: Float, $d: Regex, $e: Match, $g: Bush, $h: Int, $i: Option[Str], "
      "$j: Result[Int, Str]): Float = 1.0\n"
      "sub g() = \"s\"\n"
      "sub u(): Unit = print(\"u\")\n"
      "sub main() {}\n");
  EXPECT_NE(all.find("static double vf_f(const char* vv_d_a, int64_t vv_d_b, double vv_d_c, const char* vv_d_d, "
                     "vorn_match_t* vv_d_e, vorn_bush_t* vv_d_g, int64_t vv_d_h, vorn_opt_str vv_d_i, "
                     "vorn_res_int_str vv_d_j);\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("static const char* vf_g(void);\n"), std::string::npos) << all;
  EXPECT_NE(all.find("static int64_t vf_u(void);\n"), std::string::npos) << all;
  EXPECT_NE(all.find("typedef struct {\n\tint64_t tag;\n\tconst char* val;\n} vorn_opt_str;\n\n"
                     "typedef struct {\n\tint64_t tag;\n\tint64_t ok;\n\tconst char* err;\n} vorn_res_int_str;\n"),
            std::string::npos)
      << all;
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, generate("sub o(): Option[Bool] = None\nsub main() {}\n"), "\tvt0 = (vorn_opt_bool){0LL, 0};\n");
  EXPECT_EQ(generate("sub k($x) = 1\nsub main() {}\n"),
            "error: 1:1: codegen does not support sub k parameter $x, whose type nothing tells: annotate it");
}

// Of two subs with one name only the later is compiled; two keys that
// escape to one C name are refused.
TEST_F(GenTest, OneCFunctionPerName) {
  std::string all = program("sub f(): Int = 1\nsub f(): Int = 2\nsub main() {\n  print(f())\n}\n");
  EXPECT_EQ(all.find("static int64_t vf_f(void) {\n\tVORN_ENTER_CALL();\n\tvorn_call_depth--;\n\treturn 1LL;"), std::string::npos) << all;
  EXPECT_NE(all.find("static int64_t vf_f(void) {\n\tVORN_ENTER_CALL();\n\tvorn_call_depth--;\n\treturn 2LL;"), std::string::npos) << all;

  parser::Parser mp = parser::New("pub sub b_c(): Int = 2\n");
  ast::Program* mod = mp.ParseProgram();
  auto modChecked = typecheck::CheckModule(mod, nullptr);
  ASSERT_TRUE(modChecked);
  parser::Parser rp = parser::New("import a\nsub a_b_c(): Int = 1\nsub main() {\n  print(a::b_c() + a_b_c())\n}\n");
  ast::Program* root = rp.ParseProgram();
  typecheck::Imports imports{{"a", modChecked->Iface}};
  auto rootChecked = typecheck::CheckModule(root, &imports);
  ASSERT_TRUE(rootChecked);
  // A module's names carry its path, so they never meet the main module's.
  auto text = GenerateCMulti(root, rootChecked->Info, {{"a", mod, modChecked->Info}});
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("static int64_t vf_1a_b_c(void)"), std::string::npos);
  EXPECT_NE(text->find("static int64_t vf_a_b_c(void)"), std::string::npos);

  // Two names of one module that escaping makes one are refused by name.
  EXPECT_EQ(testing::generateC("class A {\n  has $.x: Int\n  sub b_c($self): Int = 1\n}\n"
                               "class A_b {\n  has $.x: Int\n  sub c($self): Int = 2\n}\n"
                               "sub main() {\n  print(A(x: 1).b_c() + A_b(x: 1).c())\n}\n"),
            "error: 7:3: codegen cannot name sub A_b.c: its C name vf_A_b_c is also that of A.b_c");
}

// Two modules whose paths end in util, each called where it is imported:
// every function, struct and specialisation of one has a C name of its own,
// and a specialisation whose tag is a module's type is named by escaped
// pieces only.
TEST_F(GenTest, ModulesOfOneLastSegmentKeepTheirNames) {
  struct Unit {
    ast::Program* prog = nullptr;
    const typecheck::TypeInfo* info = nullptr;
    const typecheck::ModuleType* iface = nullptr;
  };
  auto check = [](const char* src, const typecheck::Imports* imports) {
    parser::Parser p = parser::New(src);
    Unit u{p.ParseProgram()};
    EXPECT_FALSE(p.HasErrors()) << src;
    auto checked = typecheck::CheckModule(u.prog, imports);
    EXPECT_TRUE(checked) << src << (checked ? "" : checked.error()[0].String());
    if (checked) u.info = checked->Info, u.iface = checked->Iface;
    return u;
  };
  const char* util =
      "pub class Box[T] {\n  has $.v: T\n}\n"
      "pub sub f(): Int = 1\npub sub boxit[T]($x: T): Box[T] = Box(v: $x)\n";
  Unit a = check(util, nullptr), b = check(util, nullptr);
  typecheck::Imports xImports{{"util", a.iface}};
  Unit x = check("import a::util\npub sub g(): Int = util::f()\npub sub h(): Str = \"{util::boxit(2)}\"\n",
                 &xImports);
  typecheck::Imports rootImports{{"x", x.iface}, {"util", b.iface}};
  Unit root = check("import x\nimport b::util\nsub main() {\n  print(x::g() + util::f())\n  print(x::h())\n"
                    "  print(util::boxit(3))\n}\n",
                    &rootImports);
  ASSERT_TRUE(a.info && b.info && x.info && root.info);
  auto text = GenerateCMulti(root.prog, root.info,
                             {{"a::util", a.prog, a.info}, {"x", x.prog, x.info}, {"b::util", b.prog, b.info}});
  ASSERT_TRUE(text) << text.error().message;
  for (std::string_view name :
       {"static int64_t vf_1a4util_f(void)", "static int64_t vf_1b4util_f(void)", "} vt_1a4util_Box__Int;",
        "} vt_1b4util_Box__Int;", "vf_1a4util_boxit__Int_au3au3autilu2eBox__Int(int64_t vv_d_x)",
        "vf_1b4util_boxit__Int_bu3au3autilu2eBox__Int(int64_t vv_d_x)", "= vf_1a4util_f();"})
    EXPECT_NE(text->find(name), std::string::npos) << name;
}

TEST_F(GenTest, SameProgramSameText) {
  const char* src =
      "sub f($s: Str): Str = \"<$s>\"\n"
      "sub main() {\n  mut $t = \"a\"\n  for $i in 1..3 { $t = $t ~ f(\"{$i}\") }\n  print($t)\n}\n";
  std::string first = generate(src);
  EXPECT_EQ(generate(src), first);
}

TEST_F(GenTest, IfExpressionNeverBranchAssignsNothing) {
  std::string body = function(
      "sub main() {\n  $c = 1 > 0\n  $s = if $c { \"yes\" } else { panic(\"no\") }\n  print($s)\n}\n",
      "static int64_t vf_main(void)");
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, body,
      "\tif (vv_d_c) {\n\t\tvt0 = vs_0.b;\n\t} else {\n\t\tvorn_panic(vs_1.b);\n\t}\n")
      << body;
  EXPECT_PRED_FORMAT2(testing::HasUpToTemps, body, "\tconst char* vt0;\n") << body;
}

TEST_F(GenTest, EachNodeIsLoweredOnce) {
  std::string all = program(
      "sub main() {\n  $c = 1 > 0\n  print(if $c { print(\"a\")\n 1 } else { 2 })\n  print(\"{$c}\")\n}\n");
  std::size_t count = 0;
  for (std::size_t at = all.find("vorn_print("); at != std::string::npos; at = all.find("vorn_print(", at + 1))
    ++count;
  EXPECT_EQ(count, 3u) << all;
}

// The regex calls the back end cannot lower, refused before any file is
// written: a Regex held in a variable, a capture name the literal lacks, a
// callback that is no Match-to-Str function, a receiver that is no Str.
TEST_F(GenTest, RegexCallRefusals) {
  struct C {
    std::string body, want;
  };
  const std::vector<C> cases = {
      {"$re = Regex.literal(\"a\")\n  print(\"a\".replace($re, \"b\"))",
       "error: 3:9: codegen replace requires a regex literal"},
      {"$re = Regex.literal(\"a\")\n  print(\"a\".replace_with($re, { \"b\" }))",
       "error: 3:9: codegen replace_with requires a regex literal"},
      {"print(\"a\".replace_with(/(?<x>a)/, { $_<y>.unwrap_or(\"\") }))",
       "error: 2:39: Match has no capture named \"y\""},
      {"$f = { \"x\" }\n  print(\"a\".replace_with(/a/, $f))",
       "error: 3:9: replace_with callback $f is not a Match\u2192Str function for codegen: write the lambda in place, "
       "or bind it as sub($m: Match): Str"},
      {"print(1.upper())", "error: 2:9: upper requires a Str receiver, got Int"},
  };
  for (const C& c : cases) EXPECT_EQ(generate("sub main() {\n  " + c.body + "\n}\n"), c.want) << c.body;
}

// Two topic lambdas over lists of different element kinds: each topic is a
// local of its own, so the second does not clash with the first.
TEST_F(GenTest, InlineLambdaParametersHaveTheirOwnLocals) {
  std::string all = program(
      "sub main() {\n  $x = 1\n  @a = [2]\n  @b = [\"s\"]\n  @a.each({ print($_) })\n"
      "  @b.each(sub($x: Str) { print($x) })\n  print($x)\n}\n");
  ASSERT_FALSE(all.starts_with("error: ")) << all;
  EXPECT_EQ(all.find("vv_d_x = vv_a_b_data"), std::string::npos) << all;
}

// The type checker turns away the other element kinds; a list of lists
// passes it but has no C equality.
TEST_F(GenTest, ListQueryRefusals) {
  struct C {
    std::string src, want;
  };
  const std::vector<C> cases = {
      {"sub main() {\n  @xs = [[1]]\n  @ys = [1]\n  print(@xs.contains(@ys))\n}\n",
       "error: 4:9: contains is unsupported for List[List] in codegen"},
      {"sub main() {\n  @xs = [[1]]\n  @xs.each({ print(\"row\") })\n}\n",
       "error: 3:3: each is not yet supported for List[List] receivers in codegen"},
      {"sub main() {\n  @xs = [[1]]\n  print(@xs.filter({ true }).count())\n}\n",
       "error: 3:9: filter is not yet supported for List[List] receivers in codegen"},
      {"sub main() {\n  @xs = [[1]]\n  print(@xs.reduce(0, sub($a: Int, @r: List[Int]) { $a }))\n}\n",
       "error: 3:9: reduce is not yet supported for List[List] receivers in codegen"},
  };
  for (const C& c : cases) EXPECT_EQ(generate(c.src), c.want) << c.src;
}

// Orderings the checker passes but that have no C comparison, or whose
// key lambda is not written in place.
TEST_F(GenTest, ListOrderingRefusals) {
  struct C {
    std::string src, want;
  };
  const std::vector<C> cases = {
      {"sub main() {\n  @xs = [true, false]\n  print(@xs.sort().count())\n}\n",
       "error: 3:9: sort requires List[Int], List[Float], or List[Str] for codegen, got List[Bool]"},
      {"sub main() {\n  @xs = [[1], [2]]\n  print(@xs.sort().count())\n}\n",
       "error: 3:9: sort requires List[Int], List[Float], or List[Str] for codegen, got List[List]"},
      {"sub main() {\n  @xs = [1, 2]\n  print(@xs.sort_by({ $_ > 1 }).count())\n}\n",
       "error: 3:9: sort_by key must be Int, Float, or Str for codegen, got Bool"},
      {"sub main() {\n  @xs = [[1], [2]]\n  print(@xs.sort_by({ 1 }).count())\n}\n",
       "error: 3:9: sort_by is not yet supported for List[List] receivers in codegen"},
      {"sub main() {\n  $f = sub($x: Int) { 0 - $x }\n  @xs = [1, 2]\n  print(@xs.sort_by($f).count())\n}\n",
       "error: 4:9: sort_by requires a lambda written in place for codegen, not a function value or a named sub: "
       "write a lambda that calls it"},
  };
  for (const C& c : cases) EXPECT_EQ(generate(c.src), c.want) << c.src;
}

TEST_F(GenTest, Refusals) {
  struct C {
    std::string src, want;
  };
  const std::vector<C> cases = {
      {"sub f() = 1\n", "error: vorn: no main() function defined"},
      {"sub main($x: Int) {}\n", "error: 1:1: codegen requires main() to take no parameters"},
      {"sub f($x: Int): Int {\n  $x = $x + 1\n  $x\n}\nsub main() {\n  print(f(1))\n}\n",
       "error: 2:3: codegen cannot reassign immutable binding $x"},
      {"sub main() {\n  $a = 1\n  $a = 2\n  print($a)\n}\n", "error: 3:3: codegen cannot reassign immutable binding $a"},
      // The text of a recursive enum's value is not written inline.
      {"enum E {\n  A($e: E)\n  B\n}\nsub main() {\n  $e = A(B)\n  print($e)\n}\n",
       "error: 7:3: codegen cannot write the text of a value of the recursive enum E"},
      {"enum E {\n  A($e: E)\n  B\n}\nsub main() {\n  $e = A(B)\n  print(\"v $e\")\n}\n",
       "error: 7:9: codegen cannot write the text of a value of the recursive enum E"},
      // Function values are written by name by the interpreter.
      {"sub main() {\n  $f = sub($x: Int): Int { $x }\n  print($f)\n}\n", "error: 3:3: codegen cannot print a Func value"},

      {"sub main() {\n  mut @xs = [1]\n  @xs = [\"a\"]\n}\n",
       "error: 3:3: codegen cannot rebind list @xs value type Int to Str"},
      {"sub main() {\n  @xs = [[[1], [2]]]\n}\n",
       "error: 2:10: codegen supports one level of list nesting only (List[List[List]] is unsupported)"},
      // C compares no structs: class, enum and carrier values are refused.
      {"class P {\n  has $.x: Int\n}\nsub same($a: P, $b: P): Bool = $a == $b\nsub main() {}\n",
       "error: 4:32: codegen does not support == on Class values yet"},
      // A carrier of a Regex is not written by the runtime.
      {"sub show($o: Option[Regex]): Str = \"<{$o}>\"\nsub main() {}\n",
       "error: 1:36: codegen cannot interpolate a Option/Result value"},
      // Two fields that escape alike would be one C member.
      {"class P {\n  has $.x\xf0\x9f\x99\x82: Int\n  has $!xu1f642: Int\n}\nsub main() {}\n",
       "error: 3:3: codegen cannot name field P.xu1f642: its C name vm_xu1f642 is also that of x\xf0\x9f\x99\x82"},
      // One C result type per function: a return of another kind than the
      // result (the checker lets it pass where no result is declared).
      {"sub f($x: Int) {\n  if $x > 1 {\n    return\n  } else {\n    ()\n  }\n  5\n}\nsub main() {\n  print(f(1))\n}\n",
       "error: 3:5: codegen cannot return Unit from sub f, whose result is Int"},
      {"sub main() {\n  $f = sub($x: Int) {\n    if $x > 1 {\n      return \"big\"\n    } else {\n      \"\"\n    }\n"
       "    $x\n  }\n  print($f(1))\n}\n",
       "error: 4:7: codegen cannot return Str from a lambda, whose result is Int"},
      // An inlined lambda's early return and its tail share one result local.
      {"sub main() {\n  @xs = [1, 2].map({\n    if $_ > 1 {\n      return \"x\"\n    } else {\n      \"\"\n    }\n"
       "    5\n  })\n  print(@xs)\n}\n",
       "error: 2:20: codegen cannot build an inline lambda whose ways out give Str and Int"},
      // Names the back end would make one: a local escaped like another,
      // a declaration named like a specialisation.
      {"sub main() {\n  $x\xf0\x9f\x99\x82 = 1\n  for $xu1f642 in [2] { print($xu1f642) }\n}\n",
       "error: 3:3: codegen cannot name $xu1f642: its C name vv_d_xu1f642 is also that of $x\xf0\x9f\x99\x82"},
      {"class Box[T] {\n  has $.v: T\n}\nclass Box__Int {\n  has $.v: Int\n}\nsub main() {}\n",
       "error: 4:1: codegen cannot name class Box__Int: the name is that of a specialisation of generic class Box"},
      {"enum Opt[T] {\n  Has($v: T)\n}\nclass Opt__Str {\n  has $.v: Str\n}\nsub main() {}\n",
       "error: 4:1: codegen cannot name class Opt__Str: the name is that of a specialisation of generic enum Opt"},
      {"sub id[T]($x: T): T = $x\nsub id__Int_Int($x: Int): Int = $x\nsub main() {}\n",
       "error: 2:1: codegen cannot name sub id__Int_Int: the name is that of a specialisation of generic sub id"},
      {"class C {\n  sub f[T]($self, $x: T): T = $x\n  sub f__Int_Int($self, $x: Int): Int = $x\n}\nsub main() {}\n",
       "error: 3:3: codegen cannot name method C.f__Int_Int: the name is that of a specialisation of generic method "
       "C.f"},
      // A Str of a built program ends at its first NUL byte.
      {std::string("sub main() {\n  print(\"a\0b\")\n}\n"sv),
       "error: 2:9: codegen does not support a NUL byte in a string literal"},
      {std::string("sub main() {\n  print(\"ab\" ~~ /a\0/)\n}\n"sv),
       "error: 2:17: codegen does not support a NUL byte in a regex literal"},
      // A refusal names the construct as written and its real cause.
      {"sub n(@xs: List[Str]): Int = @xs.count()\nsub main() {\n  print(n([]))\n}\n", "no error"},
      {"sub n(%m: Map[Str, Str]): Int = %m.keys().count()\nsub main() {\n  print(n({}))\n}\n", "no error"},
      {"class Bag {\n  has %.tags: Map[Str, Int]\n}\nsub main() {\n  $b = Bag(tags: {\"a\": 1})\n}\n",
       "error: 2:3: codegen supports class field %.tags as Int, Bool, Str, Float, or List[scalar] only"},
      {"class Point {\n  has $.x: Int\n  sub origin(): Point = Point(x: 0)\n}\nsub main() {\n"
       "  $make = Point.origin\n  print($make().x)\n}\n",
       "error: 6:11: codegen does not support the associated function Point.origin as a function value; write a "
       "lambda that calls it"},
      {"sub d($x: Int): Int = $x * 2\nsub main() {\n  $f = d\n  print($f(3))\n}\n",
       "error: 3:8: codegen does not support the sub d as a function value; write a lambda that calls it"},
      // A List or Map of class values: the shapes that are built, and the
      // one written.
      {"class A {\n  has $.x: Int\n}\nsub f(%m: Map[Str, A]): Int = 1\nsub main() {}\n",
       "error: 4:1: codegen supports sub f parameter %m as Map[Str, V] with V Int, Bool, Str, Float, or a List or "
       "Map of those only, got Map[Str, A]"},
      {"class P {\n  has $.x: Int\n}\nsub mk(): List[P] = [P(x: 1)]\nsub main() {}\n",
       "error: 4:1: codegen supports sub mk result as List[Int|Bool|Str|Float] or a List of such lists only, got "
       "List[P]"},
      // A lambda binds a name it also reads from outside: a new binding.
      {"sub main() {\n  $x = 1\n  $f = sub($y: Int): Int {\n    $t = $x\n    $x = $y\n    $t + $x\n  }\n"
       "  print($f(2))\n}\n",
       "no error"},
      // A query over a list the back end cannot build names that list.
      {"sub main() {\n  print(sum(if true { [1] } else { [2] }))\n}\n",
       "error: 2:13: codegen cannot build a list from an if expression"},
      {"sub main() {\n  print((if true { [1] } else { [2] }).count())\n}\n",
       "error: 2:10: codegen cannot build a list from an if expression"},
      // An if whose branches all leave yields no value of its own.
      {"sub f($x: Int): Result[Int, Str] {\n  if $x > 0 {\n    return Ok($x)\n  } else {\n    return Err(\"n\")\n  }\n}\n"
       "sub main() {\n  print(f(1))\n}\n",
       "no error"},
      // An argument that never yields still gives the call a well-formed value.
      {"enum E {\n  A\n}\nsub f($e: E): Int = 1\nsub main() {\n  print(f(panic(\"x\")))\n}\n", "no error"},
      {"sub f($o: Option[Int]): Int = 1\nsub main() {\n  print(f(panic(\"x\")))\n}\n", "no error"},
      {"sub f(@xs: List[Int]): Int = 1\nsub main() {\n  print(f(panic(\"x\")))\n}\n", "no error"},
      {"sub f(%m: Map[Str, Int]): Int = 1\nsub main() {\n  print(f(panic(\"x\")))\n}\n", "no error"},
      // A lambda without parameter types is built for Int arguments.
      {"sub main() {\n  $f = sub($x) { \"<{$x}>\" }\n  print($f(\"a\"))\n}\n",
       "error: 3:12: codegen built this function value to take Int, got Str; annotate the lambda's parameter types"},
      {"sub main() {\n  $x = 1\n  print(\"{$x\")\n}\n", "error: 3:9: unterminated { interpolation in string"},
      {"sub main() {\n  print(\"{1 +}\")\n}\n",
       "error: 2:9: in interpolation \"1 +\": 1:4: unexpected EOF \"\" in expression"},
  };
  for (const C& c : cases) EXPECT_EQ(verdict(c.src), c.want) << c.src;
}

// A lambda parameter the checker could not type is built as an Int; where
// the body needs another kind of it, the refusal names that parameter, not
// the operation that met the Int. An annotated parameter builds.
TEST_F(GenTest, UntypedLambdaParameterRefusals) {
  const std::string open = ", which the checker left open; annotate the lambda's parameter types";
  struct C {
    std::string body, want;
  };
  const std::vector<C> cases = {
      {"$f = { $_.trim() }", "error: 2:10: codegen does not know the type of $_" + open},
      {"$f = { parse_int($_).unwrap_or(-1) }", "error: 2:20: codegen does not know the type of $_" + open},
      {"$f = { $_.split(\",\").count() }", "error: 2:10: codegen does not know the type of $_" + open},
      {"$f = { $_.replace(/a/, \"b\") }", "error: 2:10: codegen does not know the type of $_" + open},
      {"$f = { $_ != \"\" }", "error: 2:10: codegen does not know the type of $_" + open},
      {"$f = { if $_ == 1.5 { 3 } else { 0 } }", "error: 2:13: codegen does not know the type of $_" + open},
      {"$f = { $_ ~ \"!\" }", "error: 2:10: codegen does not know the type of $_" + open},
      {"$f = sub($s: Str): Str { $s.trim() ~ \"!\" }\n  print($f(\" a \"))", "no error"},
      {"$f = { $_ * 2 }\n  print($f(4))", "no error"},
  };
  for (const C& c : cases) {
    std::string src = "sub main() {\n  " + c.body + "\n}\n";
    EXPECT_EQ(verdict(src), c.want) << src;
  }
}

// Refusals that once named a cause the program did not have: a class payload
// of an enum taken for an enum declared later, a function value the checker
// typed only as `Func` taken for one of unsupported kinds or a lambda with
// open parameters given to a generic sub taken for one of unsupported kinds
// (it now builds where the body's call types it), a variant of a generic
// enum whose instance nothing tells taken for a constructor call, and a match
// over a list or Unit taken for a match over an enum value gone missing.
TEST_F(GenTest, RefusalsNameTheRealCause) {
  struct C {
    std::string src, want;
  };
  const std::string adder =
      "sub twice($f: Func[Int, Int], $x: Int): Int { $f($f($x)) }\n"
      "sub adder($n: Int): Func[Int, Int] { sub($x: Int): Int { $x + $n } }\n";
  const std::string apply = "sub apply[T]($f: Func, $x: T): T = $f($x)\nsub twice[T]($f: Func, $x: T): T = $f($f($x))\n";
  const std::string shape = "enum Shape[T] {\n  Circle($p: T)\n  Word($n: Int)\n}\n";
  const std::vector<C> cases = {
      {"class Pt {\n  has $.x: Int\n}\nenum Shape {\n  Dot($p: Pt)\n}\nsub main() {\n  print(1)\n}\n",
       "error: 5:3: codegen requires enum Shape variant Dot payload Pt to be Int, Bool, Str, Float, List[scalar], or "
       "a declared enum"},
      {"enum Shape {\n  Dot($p: Pt)\n}\nclass Pt {\n  has $.x: Int\n}\nsub main() {\n  print(1)\n}\n",
       "error: 2:3: codegen requires enum Shape variant Dot payload Pt to be Int, Bool, Str, Float, List[scalar], or "
       "a declared enum"},
      {"enum Shape {\n  Dot($p: Later)\n}\nenum Later {\n  L\n}\nsub main() {\n  print(1)\n}\n",
       "error: 2:3: codegen requires enum payload type Later to be declared before enum Shape"},
      {adder + "sub main() {\n  $a = adder(5)\n  print(twice($a, 1))\n}\n",
       "error: 5:9: codegen does not know the signature of the function given to twice parameter $f, which the "
       "checker typed only as Func; pass a lambda written in place or the call that makes the function"},
      {adder + "sub main() {\n  print(twice(adder(5), 1))\n  print(twice({ $_ * 3 }, 2))\n}\n", "no error"},
      {shape + "sub main() {\n  print(Word([1].get(0).unwrap_or(-1)))\n}\n",
       "error: 6:9: codegen cannot tell which instance of generic enum Shape the variant Word builds; bind it to a "
       "name annotated with the enum's type first"},
      {shape + "sub main() {\n  $w: Shape[Int] = Word([1].get(0).unwrap_or(-1))\n  print($w)\n}\n", "no error"},
      {apply + "sub main() {\n  print(apply({ $_ - 1 }, 10))\n  print(apply({ !$_ }, true))\n}\n", "no error"},
      {apply + "sub main() {\n  print(twice({ $_ - 1 }, 10))\n}\n",
       "error: 4:9: codegen does not know the parameter types of the function given to generic sub twice, which the "
       "checker left open; annotate the lambda's parameter types"},
      {apply + "sub main() {\n  print(twice(sub($v: Int): Int { $v - 1 }, 10))\n}\n", "no error"},
      {"sub main() {\n  print(match [\"a\"] { $l { 1 } _ { 2 } })\n}\n",
       "error: 2:15: codegen does not support match over a List[Str] value; match over an enum, Option, Result, Int, "
       "Bool, Float or Str"},
      {"sub main() {\n  print(match print(1) { _ { 2 } })\n}\n",
       "error: 2:15: codegen does not support match over a Unit value; match over an enum, Option, Result, Int, Bool, "
       "Float or Str"},
  };
  for (const C& c : cases) EXPECT_EQ(verdict(c.src), c.want) << c.src;
}

// Every built-in of the prelude has a deliberate answer in the back end: a
// call of it in its usual form either builds or is refused with the message
// written here. A new row without an entry fails the test, and so does a row
// whose call falls through to the generic call paths (an undefined sub, an
// unsupported method call). Two rows are named by keywords, so no program
// can call them; should that change, their calls need a lowering too.
TEST_F(GenTest, EveryBuiltinRowHasALowering) {
  struct C {
    prelude::Builtin id;
    std::string body, want = "no error";
  };
  const std::string kKeyword = "(a keyword)";
  const std::string opt = "$o: Option[Int] = Some(1)\n  ";
  const std::string res = "$r: Result[Int, Str] = Ok(1)\n  ";
  const std::string map = "%m = {\"a\": 1}\n  ";
  const std::vector<C> cases = {
      {prelude::Builtin::Panic, "panic(\"stop\")"},
      {prelude::Builtin::Map, "print([1, 2].map({ $_ * 2 }).count())"},
      {prelude::Builtin::Filter, "print([1, 2].filter({ $_ > 1 }).count())"},
      {prelude::Builtin::Reduce, "print([1, 2].reduce(0, sub($a: Int, $b: Int): Int { $a + $b }))"},
      {prelude::Builtin::Each, "[1, 2].each({ print($_) })"},
      {prelude::Builtin::Find, "print([1, 2].find({ $_ > 1 }).unwrap_or(0))"},
      {prelude::Builtin::Sort, "print([2, 1].sort().count())"},
      {prelude::Builtin::SortBy, "print([2, 1].sort_by({ 0 - $_ }).count())"},
      {prelude::Builtin::Reverse, "print([1, 2].reverse().count())"},
      {prelude::Builtin::Take, "print([1, 2].take(1).count())"},
      {prelude::Builtin::Drop, "print([1, 2].drop(1).count())"},
      {prelude::Builtin::Contains, "print([1, 2].contains(2))"},
      {prelude::Builtin::Join, "print([\"a\", \"b\"].join(\",\"))"},
      {prelude::Builtin::Sum, "print([1, 2].sum())"},
      {prelude::Builtin::Min, "print([1, 2].min())"},
      {prelude::Builtin::Max, "print([1, 2].max())"},
      {prelude::Builtin::Count, "print(count([1, 2]))"},
      {prelude::Builtin::IsEmpty, "print([1, 2].is_empty())"},
      {prelude::Builtin::Get, "print([1, 2].get(0).unwrap_or(0))"},
      {prelude::Builtin::Set, map + "%n = %m.set(\"b\", 2)\n  print(%n.keys().count())"},
      {prelude::Builtin::Remove, map + "%n = %m.remove(\"a\")\n  print(%n.keys().count())"},
      {prelude::Builtin::Keys, map + "print(%m.keys().count())"},
      {prelude::Builtin::Values, map + "print(%m.values().sum())"},
      {prelude::Builtin::HasKey, map + "print(%m.has_key(\"a\"))"},
      {prelude::Builtin::Split, "print(\"a,b\".split(\",\").count())"},
      {prelude::Builtin::Lines, "print(\"a\\nb\".lines().count())"},
      {prelude::Builtin::Trim, "print(\" a \".trim())"},
      {prelude::Builtin::Upper, "print(upper(\"a\"))"},
      {prelude::Builtin::Lower, "print(\"A\".lower())"},
      {prelude::Builtin::ParseInt, "print(\"12\".parse_int().unwrap_or(0))"},
      {prelude::Builtin::Print, "print(1)"},
      {prelude::Builtin::Some, opt + "print($o.unwrap_or(0))"},
      {prelude::Builtin::Ok, res + "print($r.unwrap_or(0))"},
      {prelude::Builtin::Err, "$r: Result[Int, Str] = Err(\"e\")\n  print($r.unwrap_or(0))"},
      {prelude::Builtin::IsSome, opt + "print($o.is_some())"},
      {prelude::Builtin::IsNone, opt + "print(is_none($o))"},
      {prelude::Builtin::IsOk, res + "print($r.is_ok())"},
      {prelude::Builtin::IsErr, res + "print($r.is_err())"},
      {prelude::Builtin::Unwrap, opt + "print($o.unwrap())"},
      {prelude::Builtin::Expect, opt + "print($o.expect(\"none\"))"},
      {prelude::Builtin::UnwrapOr, res + "print($r.unwrap_or(0))"},
      {prelude::Builtin::UnwrapOrElse, res + "print($r.unwrap_or_else({ 0 }))"},
      {prelude::Builtin::AndThen, opt + "print($o.and_then({ Some($_ + 1) }).unwrap_or(0))"},
      {prelude::Builtin::Or, kKeyword},
      {prelude::Builtin::OkOr, opt + "print($o.ok_or(\"e\").is_ok())"},
      {prelude::Builtin::MapErr, res + "print($r.map_err({ $_ ~ \"!\" }).is_ok())"},
      {prelude::Builtin::OrElse, res + "print($r.or_else({ Ok(0) }).unwrap_or(0))"},
      {prelude::Builtin::OkOf, res + "print($r.ok().unwrap_or(0))"},
      {prelude::Builtin::ErrOf, res + "print($r.err().unwrap_or(\"\"))"},
      {prelude::Builtin::Match, kKeyword},
      {prelude::Builtin::Replace, "print(\"abc\".replace(/b/, \"x\"))"},
      {prelude::Builtin::ReplaceWith, "print(\"abc\".replace_with(/b/, { \"x\" }))"},
  };
  for (const prelude::BuiltinRow& row : prelude::kBuiltinRows) {
    auto c = std::ranges::find(cases, row.id, &C::id);
    if (c == cases.end()) {
      ADD_FAILURE() << "no back-end case for the built-in " << row.name;
      continue;
    }
    if (c->body == kKeyword) {
      for (std::string call : {std::string(row.name) + "(1)", "$x." + std::string(row.name) + "()"}) {
        parser::Parser p = parser::New("sub main() {\n  print(" + call + ")\n}\n");
        p.ParseProgram();
        EXPECT_TRUE(p.HasErrors()) << call << " parses: the back end needs a lowering for it";
      }
      continue;
    }
    std::string src = "sub main() {\n  " + c->body + "\n}\n";
    EXPECT_EQ(verdict(src), c->want) << row.name << "\n" << src;
  }
}

// A collection bound to a "$" name is refused for that name; only an element
// read out of a collection is called nested.
TEST_F(GenTest, CollectionBoundToScalarNameRefusals) {
  struct C {
    std::string body, want;
  };
  const std::vector<C> cases = {
      {"$parts = \"a,b\".split(\",\")",
       "error: 2:3: codegen does not support a List value bound to a $ name; bind it to an @ name"},
      {"$m = {\"k\": 1}", "error: 2:3: codegen does not support a Map value bound to a $ name; bind it to a % name"},
      {"@g = [[1, 2], [3]]\n  $row = @g[0]",
       "error: 3:3: codegen does not support a List value bound to a $ name; bind it to an @ name"},
      {"@parts = \"a,b\".split(\",\")\n  print(@parts.count())", "no error"},
  };
  for (const C& c : cases) {
    std::string src = "sub main() {\n  " + c.body + "\n}\n";
    EXPECT_EQ(verdict(src), c.want) << src;
  }
}

}  // namespace
}  // namespace vorn::codegen
