// The copies of generic subs a program makes, as the checker's records
// tell them: each copy by its sub and what its type parameters stand for,
// whether plain code makes it, and the copies made only inside other
// copies' bodies.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ast/arena.h"
#include "lower/instances.h"
#include "lower_verdicts.h"
#include "parser/parser.h"
#include "typecheck/checker.h"
#include "typecheck/types.h"

namespace vorn::lower {
namespace {

// Each copy as "sub[T=Int, U=Str]", "+" after one no checked call of plain
// code makes (only a copy's body or a piece).
std::vector<std::string> copiesOf(const std::string& source) {
  const verdicts::CheckedSource s(source);
  if (!s.checked) return {};
  const InstanceModule modules[] = {{"", s.prog, s.checked->Info}};
  std::vector<std::string> out;
  const Instantiations found = Instantiations::Find(modules);
  for (const Instantiation& i : found.all()) {
    std::string text = i.sub->Name + "[";
    for (const auto& [name, t] : i.bound)
      text += (text.ends_with("[") ? "" : ", ") + name + "=" + typecheck::messageString(t);
    out.push_back(text + "]" + (i.plain ? "" : "+"));
  }
  return out;
}

struct Case {
  const char* name;
  std::string source;
  std::vector<std::string> copies;
};

TEST(Instances, CopiesTheProgramMakes) {
  const std::string id = "sub id[T]($x: T): T = $x\n";
  const std::string pair = "sub pair[A, B]($a: A, $b: B): Str = \"{$a}{$b}\"\n";
  const Case cases[] = {
      {"one copy per distinct types, in the order the calls are met",
       id + "sub main() {\n  print(id(1))\n  print(id(\"a\"))\n  print(id(2))\n}\n", {"id[T=Int]", "id[T=Str]"}},
      {"a generic sub no call reaches makes none", id + "sub main() {\n  print(1)\n}\n", {}},
      {"each type parameter bound",
       pair + "sub main() {\n  print(pair(1, 2.5))\n  print(pair(\"a\", 1))\n}\n",
       {"pair[A=Int, B=Float]", "pair[A=Str, B=Int]"}},
      {"a type parameter inside a list",
       "sub head[T](@xs: List[T]): T = @xs[0]\nsub main() {\n  print(head([1.5]))\n}\n", {"head[T=Float]"}},
      {"a copy's body makes copies under its types",
       id + "sub twice[T]($x: T): T = id(id($x))\nsub main() {\n  print(twice(\"s\"))\n}\n",
       {"twice[T=Str]", "id[T=Str]+"}},
      {"a copy made both ways is plain code's",
       id + "sub wrap[T]($x: T): T = id($x)\nsub main() {\n  print(wrap(1))\n  print(id(1))\n}\n",
       {"wrap[T=Int]", "id[T=Int]"}},
      {"copies through copies, a list built on the way",
       "sub one[T]($x: T): List[T] = [$x]\nsub two[T]($x: T): List[T] = one($x)\n"
       "sub three[U]($y: U): List[U] = two($y)\nsub main() {\n  print(three(true))\n}\n",
       {"three[U=Bool]", "two[T=Bool]+", "one[T=Bool]+"}},
      {"a copy calling itself at its own types",
       "sub down[T]($x: T, $n: Int): T {\n  if $n > 0 {\n    return down($x, $n - 1)\n  }\n  $x\n}\n"
       "sub main() {\n  print(down(\"a\", 3))\n}\n",
       {"down[T=Str]"}},
      {"a call in a piece, after the checked calls",
       id + "sub main() {\n  print(\"{id(2.5)}\")\n  print(id(true))\n  print(\"{id(true)}\")\n}\n",
       {"id[T=Bool]", "id[T=Float]+"}},
      {"a piece in a copy's body",
       id + "sub show[T]($x: T): Str = \"<{id($x)}>\"\nsub main() {\n  print(show(1))\n}\n",
       {"show[T=Int]", "id[T=Int]+"}},
      {"a method with type parameters of its own, of a plain class",
       "class Box {\n  has $.v: Int\n  sub pick[U]($self, $u: U): U = $u\n}\n"
       "sub main() {\n  $b = Box(v: 1)\n  print($b.pick(\"a\"))\n}\n",
       {"pick[U=Str]+"}},
      {"calls in lambdas of plain code",
       id + "sub main() {\n  $f = sub($n: Int): Int { id($n) }\n  print($f(1))\n}\n", {"id[T=Int]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copiesOf(c.source), c.copies);
  }
}

// A sub calling itself at ever larger types is followed a bounded way.
TEST(Instances, GrowingTypesStop) {
  const std::vector<std::string> copies =
      copiesOf("sub grow[T]($x: T, $n: Int): Int = if $n > 0 { grow([$x], $n - 1) } else { $n }\n"
               "sub main() {\n  print(grow(1, 3))\n}\n");
  ASSERT_GE(copies.size(), 3u);
  EXPECT_EQ(copies[0], "grow[T=Int]");
  EXPECT_EQ(copies[1], "grow[T=List[Int]]+");
  EXPECT_EQ(copies[2], "grow[T=List[List[Int]]]+");
  EXPECT_LT(copies.size(), 64u);
}

// The text of a class the sections refuse, asked for in a generic sub
// where the checker's type is a type parameter: the pass decides it for
// the copies that give the parameter that class, and the build refuses it
// where such a copy reaches the node, whichever copy made it.
TEST(Instances, ClassTextRefusedPerCopy) {
  const std::string meter = "class Meter {\n  has $.n: Int\n  has $.x: Option[Int]\n}\n";
  struct TextCase {
    const char* name;
    std::string source;
    std::string message;  // the build's refusal, "L:C: text"
    std::size_t copies;   // the copies the verdict refuses a node for
  };
  const TextCase cases[] = {
      {"print in the copy the class gives",
       meter + "sub f[T]($m: T) {\n  print($m)\n}\nsub main() {\n  f(1)\n  f(Meter(n: 1, x: None))\n}\n",
       "6:3: codegen cannot write the text of Meter field $.x", 1},
      {"print in a copy a piece's call makes",
       meter + "sub f[T]($m: T): Str {\n  print($m)\n  \"a\"\n}\n"
               "sub main() {\n  $m = Meter(n: 1, x: None)\n  print(\"{f($m)}\")\n}\n",
       "6:3: codegen cannot write the text of Meter field $.x", 1},
      {"print in a copy of a plain class's method",
       meter + "class Box {\n  has $.v: Int\n  sub show[U]($self, $u: U) {\n    print($u)\n  }\n}\n"
               "sub main() {\n  $b = Box(v: 1)\n  $b.show(Meter(n: 1, x: None))\n}\n",
       "8:5: codegen cannot write the text of Meter field $.x", 1},
      {"a piece, the copy made inside another copy",
       meter + "sub f[T]($m: T): Str = \"<{$m}>\"\nsub g[U]($v: U): Str = f($v)\n"
               "sub main() {\n  print(g(Meter(n: 1, x: None)))\n}\n",
       "5:24: codegen cannot write the text of Meter field $.x", 1},
      // The class is refused with the file's sections all the same.
      {"copies of other types only",
       meter + "sub f[T]($m: T) {\n  print($m)\n}\nsub main() {\n  f(1)\n  f(\"a\")\n}\n",
       "3:3: codegen supports class field $.x as Int, Bool, Str, Float, or List[scalar] only", 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    verdicts::Outcome o = verdicts::decide(c.source);
    std::size_t copies = 0;
    for (const auto& [node, refusals] : o.verdict.inCopies) {
      copies += refusals.size();
      for (const Verdict::CopyRefusal& r : refusals) EXPECT_EQ(r.refused.message, c.message);
    }
    EXPECT_EQ(copies, c.copies);
    EXPECT_TRUE(o.refusedAlike());
    EXPECT_EQ(o.refused ? o.refused->message : "(built)", c.message);
  }
}

// A generic enum's instance is refused where a payload position holds an
// enum by value and another kind under its arguments: the pass tells, per
// position, the type parameters it reads and the arguments that mix it.
TEST(Instances, GenericEnumPositionsMixedPerArguments) {
  const std::string dir = "enum Dir {\n  N\n  S\n}\nenum Hue {\n  Red\n}\n";
  const std::string two = "enum Two[A, B] {\n  P($a: A, $x: B)\n  Q($d: Dir, $y: Int)\n}\n";
  verdicts::Outcome o = verdicts::decide(dir + two + "sub main() {\n  print(1)\n}\n");
  ASSERT_EQ(o.verdict.instanceMixes.size(), 1u);
  const Verdict::InstanceMixes& mixes = o.verdict.instanceMixes.begin()->second;
  EXPECT_FALSE(mixes.untold);
  EXPECT_EQ(mixes.params, (std::vector<std::vector<std::size_t>>{{0}, {1}}));
  auto mixedAt = [&](std::size_t j, Verdict::EnumArg a) { return mixes.mixed.contains({j, {a}}); };
  // The enums mixing each position: Hue beside Dir at 0, Dir and Hue
  // beside the Int at 1.
  std::set<const ast::Node*> enums[2];
  for (const auto& [key, r] : mixes.mixed)
    for (const Verdict::EnumArg& a : key.second)
      if (a.decl && key.first < 2) enums[key.first].insert(a.decl);
  ASSERT_EQ(enums[0].size(), 1u);
  EXPECT_EQ(enums[1].size(), 2u);
  EXPECT_TRUE(enums[1].contains(*enums[0].begin()));
  // Every scalar mixes position 0 with the Dir; none mixes position 1.
  for (std::string_view prim : {"Int", "Float", "Bool", "Str"}) {
    EXPECT_TRUE(mixedAt(0, {prim}));
    EXPECT_FALSE(mixedAt(1, {prim}));
  }
  EXPECT_EQ(mixes.mixed.size(), 7u);
  for (const auto& [key, r] : mixes.mixed)
    EXPECT_EQ(r.message, "8:1: codegen does not support enum payload slot " + std::to_string(key.first) +
                             " mixing enum and non-identical storage types");

  struct Built {
    const char* name;
    std::string main;
    std::string message;  // the build's refusal; empty: it builds
  };
  const Built builds[] = {
      {"an instance mixing position 0", "  $t: Two[Int, Str] = P(1, \"a\")\n  print($t)\n",
       "8:1: codegen does not support enum payload slot 0 mixing enum and non-identical storage types"},
      {"an instance mixing position 1 only", "  $t: Two[Dir, Hue] = P(N, Red)\n  print($t)\n",
       "8:1: codegen does not support enum payload slot 1 mixing enum and non-identical storage types"},
      {"an instance mixing none", "  $t: Two[Dir, Str] = P(N, \"a\")\n  print($t)\n", ""},
  };
  for (const Built& b : builds) {
    SCOPED_TRACE(b.name);
    verdicts::Outcome built = verdicts::decide(dir + two + "sub main() {\n" + b.main + "}\n");
    EXPECT_EQ(built.refused ? built.refused->message : "", b.message);
    EXPECT_FALSE(built.newDeclined);
  }
}

// A copy ending in a call of a function parameter yields what the function
// its call gives returns: where that is another of Int, Float and Str than
// the copy's result, the pass refuses the copy, once per kinds.
TEST(Instances, CopiesYieldingAnotherKind) {
  struct ResultCase {
    const char* name;
    std::string source;
    std::vector<std::string> refused;  // each entry's message
    std::string message;               // the build's refusal; empty: it builds
  };
  const std::string g = "sub g($h: Func): Float = $h(2)\n";
  const std::string first = "sub first[T]($f: Func, $x: T): T = $f($x)\n";
  const std::string gWants = "1:1: sub g returns Float, but with the function a call gives it its body yields Int; "
                             "give it a function that returns Float";
  const ResultCase cases[] = {
      {"one of two copies of a sub taking a function",
       g + "sub main() {\n  print(g(sub($v: Int): Float { 0.5 }))\n  print(g(sub($v: Int): Int { $v }))\n"
           "  print(g(sub($w: Int): Int { $w + 1 }))\n}\n",
       {gWants}, gWants},
      {"a generic sub's copy",
       first + "sub main() {\n  print(first(sub($v: Float): Str { \"<{$v}>\" }, 1.5))\n}\n",
       {"1:1: generic sub first returns Float for the types a call gives it, but its body yields Str; give its "
        "result a type parameter of its own"},
       "1:1: generic sub first returns Float for the types a call gives it, but its body yields Str; give its "
       "result a type parameter of its own"},
      {"copies giving their results",
       g + first + "sub main() {\n  print(g(sub($v: Int): Float { 0.5 }))\n"
                   "  print(first(sub($v: Int): Int { $v }, 1))\n}\n",
       {}, ""},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    verdicts::Outcome o = verdicts::decide(c.source);
    std::vector<std::string> refused;
    for (const auto& [sub, copies] : o.verdict.copyResults)
      for (const Verdict::CopyResult& r : copies) refused.push_back(r.refused.message);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(o.refused ? o.refused->message : "", c.message);
    EXPECT_FALSE(o.newDeclined);
  }
}

}  // namespace
}  // namespace vorn::lower
