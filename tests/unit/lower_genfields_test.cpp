// The fields of a generic class the back end cannot specialise: it
// refuses the construction (rule classField) at the first such field, in the
// order the fields are declared: an annotation it cannot monomorphise (a
// map, a list of other than scalars) before that field's value is
// computed, a map literal before it is, a value of another kind (a carrier,
// a map, a class) once it is. The acceptance pass decides these where the
// checker's types tell the kinds, and the lowering refuses them under that
// rule; elsewhere it does not build them yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"

namespace vorn::lower {
namespace {

using codegen::Rule;

using verdicts::decide;
using verdicts::Outcome;

constexpr const char* kCell =
    "class Cell[T] {\n"
    "  has $.items: T\n"
    "  has $.label: Option[Int]\n"
    "  has $.total: Int\n"
    "  sub scaled($self, $k: Int): Int = $self.total * $k\n"
    "}\n";

// A sub `make` building `construction` and calling a method on it, called
// from main: the refusal is met in a plain sub.
std::string making(const std::string& decls, const std::string& construction) {
  return decls + "sub make(): Int {\n  $c = " + construction + "\n  $c.scaled(2)\n}\nsub main() {\n  print(make())\n}\n";
}

std::string unsupported(const std::string& cls, const std::string& field, const std::string& what) {
  return "generic class " + cls + " field " + field + " " + what +
         "; codegen supports scalar and List[scalar] generic fields only";
}

TEST(LowerGenericFieldsTest, RefusedAtTheConstructionAlike) {
  const std::string option = unsupported("Cell", "label", "has unsupported type Option/Result for monomorphization");
  struct Case {
    const char* name;
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      // Reduced from a generated program: the fields run in declaration
      // order, whatever order they are written in.
      {"a field annotated Option", making(kCell, "Cell(label: Some(2), total: 3, items: \"s\")"), "8:8: " + option},
      {"a type parameter given a Result",
       making("class Cell[T] {\n  has $.items: T\n  has $.total: Int\n  sub scaled($self, $k: Int): Int = $k\n}\n"
              "sub parsed(): Result[Int, Str] = Ok(1)\n",
              "Cell(total: 1, items: parsed())"),
       "8:8: " + unsupported("Cell", "items", "has unsupported type Option/Result for monomorphization")},
      {"a field annotated with a map, before its value",
       "class Box[T] {\n  has $.v: T\n  has %.m: Map[Str, Int]\n}\n"
       "sub make() {\n  $b = Box(m: {\"a\": 1}, v: 1)\n  print($b.v)\n}\nsub main() {\n  make()\n}\n",
       "6:8: " + unsupported("Box", "m", "has unsupported type Map[Str, Int] for monomorphization")},
      {"a field annotated with a list of lists",
       "class Box[T] {\n  has $.v: T\n  has @.rows: List[List[T]]\n}\n"
       "sub make() {\n  $b = Box(v: 1, rows: [[1]])\n  print($b.v)\n}\nsub main() {\n  make()\n}\n",
       "6:8: " + unsupported("Box", "rows", "has unsupported type List[List[T]] for monomorphization")},
      // A list of lists is refused once it is made, after the fields
      // declared before it.
      {"a list of lists given to a type parameter", making(kCell, "Cell(label: Some(1), total: 3, items: [[1]])"),
       "8:8: " + unsupported("Cell", "items", "binds to List[List]")},
      {"a list of lists given to a list field, after a field",
       "class Box[T] {\n  has $.n: Int\n  has @.items: List[T]\n}\n"
       "sub make() {\n  $b = Box(items: [[\"a\"], []], n: 2)\n  print($b.n)\n}\nsub main() {\n  make()\n}\n",
       "6:8: " + unsupported("Box", "items", "binds to List[List]")},
      {"a map literal given to a type parameter",
       "class Box[T] {\n  has $.v: T\n}\n"
       "sub make() {\n  $b = Box(v: {\"a\": 1})\n  print($b.v)\n}\nsub main() {\n  make()\n}\n",
       "5:8: " + unsupported("Box", "v", "binds to a Map value")},
      {"a map binding given to a type parameter",
       "class Box[T] {\n  has $.v: T\n}\n"
       "sub make() {\n  %m = {\"a\": 1}\n  print(Box(v: %m))\n}\nsub main() {\n  make()\n}\n",
       "6:9: " + unsupported("Box", "v", "has unsupported type Map for monomorphization")},
      {"a class value given to a type parameter of a class without subs",
       "class Box[T] {\n  has $.n: Int\n  has $.v: T\n}\nclass P {\n  has $.x: Int\n}\n"
       "sub make() {\n  print(Box(v: P(x: 2), n: 1))\n}\nsub main() {\n  make()\n}\n",
       "9:9: " + unsupported("Box", "v", "has unsupported type Class for monomorphization")},
      {"a Match given to a type parameter",
       "class Box[T] {\n  has $.v: T\n}\n"
       "sub make() {\n  $b = Box(v: (\"ab\" ~~ /a/).unwrap())\n  print(1)\n}\nsub main() {\n  make()\n}\n",
       "5:8: " + unsupported("Box", "v", "has unsupported type Match for monomorphization")},
      {"a parse tree given to a type parameter",
       "grammar G {\n  token TOP { 'a' }\n}\nclass Box[T] {\n  has $.v: T\n}\n"
       "sub make() {\n  $b = Box(v: G.parse(\"a\").unwrap())\n  print(1)\n}\nsub main() {\n  make()\n}\n",
       "8:8: " + unsupported("Box", "v", "has unsupported type Bush for monomorphization")},
      {"nothing given to a type parameter, after a field",
       "class Box[T] {\n  has $.n: Int\n  has $.v: T\n}\n"
       "sub make() {\n  $b = Box(v: print(\"u\"), n: 2)\n  print($b.n)\n}\nsub main() {\n  make()\n}\n",
       "6:8: " + unsupported("Box", "v", "has unsupported type Unit for monomorphization")},
      // A bare carrier leaving a side open names no kind: the class's
      // annotation of the field tells it nothing.
      {"a bare None given to a field annotated Option", making(kCell, "Cell(label: None, total: 3, items: 1)"),
       "8:20: cannot infer the Option/Result type for None in codegen"},
      {"an Ok leaving its error open",
       making("class Cell[T] {\n  has $.items: T\n  has $.r: Result[Int, Str]\n  has $.total: Int\n"
              "  sub scaled($self, $k: Int): Int = $k\n}\n",
              "Cell(r: Ok(1), total: 3, items: 1)"),
       "8:16: cannot infer the Option/Result type for Ok in codegen"},
      {"a value that never yields, after a field",
       "class Box[T] {\n  has $.n: Int\n  has $.v: T\n}\n"
       "sub make() {\n  $b = Box(v: panic(\"no\"), n: 2)\n  print($b.n)\n}\nsub main() {\n  make()\n}\n",
       "6:8: codegen cannot infer generic class Box field v from diverging expression"},
      // In main, with a generic class, the rest is lowered: a field or a
      // method of the refused construction stands for nothing.
      {"read and called on in main",
       std::string(kCell) + "sub main() {\n  $c = Cell(label: Some(2), total: 3, items: 1)\n"
                            "  print($c.total + 1)\n  print($c.scaled(2))\n}\n",
       "8:8: " + option},
      // A refused node in the value of a field declared earlier is met
      // first, though written later; one in a field declared later is
      // never met.
      {"a refusal in an earlier field's value comes first",
       making(kCell, "Cell(label: Some(2), total: 3, items: \"{1..2}\")"),
       "8:48: codegen does not support a range in this position"},
      {"a refusal in a later field's value is never met",
       making(kCell, "Cell(label: Some(2), total: (if \"{1..2}\" == \"\" { 1 } else { 2 }), items: 1)"),
       "8:8: " + option},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    ASSERT_TRUE(o.refused) << c.source;
    EXPECT_EQ(o.refused->message, c.message);
    EXPECT_TRUE(o.decidedByThePass()) << c.source;
    ASSERT_TRUE(o.newRefused) << c.source << (o.newDeclined ? "\n(declined)" : "\n(built)");
    EXPECT_TRUE(o.refusedAlike());
  }
}

// The values of the fields before the refused one are computed first (the
// verdict names them); a field refused by its annotation computes nothing
// of its own.
TEST(LowerGenericFieldsTest, TheEarlierFieldsAreComputedFirst) {
  Outcome o = decide(making(kCell, "Cell(total: 3, label: Some(2), items: \"s\")"));
  ASSERT_TRUE(o.refusedAlike());
  std::vector<std::string> before;
  for (const auto& [node, values] : o.verdict.before)
    for (const ast::Node* v : values) before.push_back(std::to_string(v->Pos.Line) + ":" + std::to_string(v->Pos.Col));
  EXPECT_EQ(before, (std::vector<std::string>{"8:46", "8:30"}));
  Outcome m = decide("class Box[T] {\n  has %.m: Map[Str, T]\n  has $.v: T\n}\n"
                     "sub make() {\n  print(Box(v: 1, m: {\"a\": 1}))\n}\nsub main() {\n  make()\n}\n");
  ASSERT_TRUE(m.refusedAlike());
  EXPECT_TRUE(m.verdict.before.empty());
}

// Where the back end's own view of a value differs from the checker's
// types, the pass decides nothing and the lowering declines (not built yet): a
// class value where the class has subs (those subs would be compiled first,
// meeting the range in one) and a construction in a generic sub's body.
TEST(LowerGenericFieldsTest, UndecidedIsDeclined) {
  const std::string cases[] = {
      making("class P {\n  has $.x: Int\n}\nclass Cell[T] {\n  has $.items: T\n  has $.total: Int\n"
             "  sub scaled($self, $k: Int): Int {\n    $r = 1..2\n    $k\n  }\n}\n",
             "Cell(items: P(x: 1), total: 3)"),
      std::string(kCell) + "sub make[U]($u: U): Int {\n  $c = Cell(label: Some(2), total: 3, items: $u)\n"
                           "  $c.scaled(2)\n}\nsub main() {\n  print(make(1))\n}\n",
  };
  for (const std::string& src : cases) {
    Outcome o = decide(src);
    EXPECT_TRUE(o.refused) << src;
    EXPECT_FALSE(o.decidedByThePass()) << src;
    EXPECT_TRUE(o.newDeclined) << src << (o.newRefused ? o.newRefused->message : "");
  }
}

// Fields of scalars, lists of scalars and type parameters bound to those
// are specialised and built by both.
TEST(LowerGenericFieldsTest, ScalarFieldsAreBuilt) {
  Outcome o = decide(
      "class Box[T] {\n  has $.v: T\n  has @.xs: List[T]\n  has $.n: Int\n"
      "  sub first($self): T = $self.v\n}\n"
      "sub main() {\n  $b = Box(v: \"s\", xs: [\"a\"], n: 1)\n  print($b.first())\n"
      "  $c = Box(v: 2.5, xs: [1.5], n: 2)\n  print($c.first())\n}\n");
  EXPECT_FALSE(o.refused) << o.refused->message;
  EXPECT_FALSE(o.newRefused);
  EXPECT_FALSE(o.newDeclined);
  EXPECT_TRUE(o.passFoundNothing());
}

// In a piece, which has no records of the checker's but the instantiated
// form of a construction, the back end specialises the class by the kinds
// of the values it computes there, as outside one, and refuses the fields
// it cannot specialise alike.
TEST(LowerGenericFieldsTest, ConstructedInAPiece) {
  using verdicts::Case;
  using verdicts::New;
  const std::string bag = "class Bag[T] {\n  has $.y: T\n  has $.n: Int\n  sub get($self): T = $self.y\n}\n";
  verdicts::expectEach({
      {"given to a sub", bag + "sub show($b: Bag[Float]): Int = $b.n\nsub main() {\n  print(\"{show(Bag(y: 0.5, n: 2))}\")\n}\n",
       New::Builds, ""},
      {"printed and read",
       bag + "sub main() {\n  $s = \"a\"\n  print(\"{Bag(n: 1, y: $s ~ 'b')} {Bag(y: true, n: 3).y}\")\n}\n",
       New::Builds, ""},
      // A method is found only where the instantiation was made
      // before: one a construction outside pieces names is found, one no
      // other construction names is not.
      {"a method called on it, instantiated before",
       bag + "sub main() {\n  $b = Bag(y: 1, n: 1)\n  print(\"{Bag(y: 2, n: 1).get()}\")\n}\n", New::Builds, ""},
      {"a method called on it, instantiated nowhere before",
       bag + "sub main() {\n  $b = Bag(y: 'a', n: 1)\n  print(\"{Bag(y: 2, n: 1).get()}\")\n}\n", New::RefusesAlike,
       "8:11: codegen does not support method get called on this value yet"},
      {"a list field of the parameter",
       "class Two[A] {\n  has $.a: A\n  has $.xs: List[A]\n}\nsub main() {\n  print(\"{Two(xs: [1.5], a: 2.5)}\")\n}\n",
       New::Builds, ""},
      {"a carrier field", "class Bag[T] {\n  has $.y: Option[T]\n}\nsub main() {\n  print(\"{Bag(y: Some(1))}\")\n}\n",
       New::RefusesAlike, "5:18: cannot infer the Option/Result type for Some in codegen"},
      {"a class value", "class P {\n  has $.x: Int\n}\nclass Bag[T] {\n  has $.y: T\n}\n"
                        "sub main() {\n  print(\"{Bag(y: P(x: 1))}\")\n}\n",
       New::RefusesAlike, "8:11: " + unsupported("Bag", "y", "has unsupported type Class for monomorphization")},
  });
}

}  // namespace
}  // namespace vorn::lower
