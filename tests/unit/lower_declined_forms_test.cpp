// Forms the new lowering once declined and now builds or refuses as the
// older lowering does: operators in a piece the checker left untyped,
// closures over a name nothing bound before them, a module's method call on
// a parameter the older lowering takes for the main module's type, a
// generic sub's copy for parameters it cannot hold, and a set of a function
// on a map of functions the older lowering holds as a map of Ints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lower_verdicts.h"
#include "typecheck/info.h"

namespace vorn::lower {
namespace {

using verdicts::Case;
using verdicts::expectEach;
using verdicts::New;

const std::string kWrap = "class Wrap[T] {\n  has $.int: T\n  has $.ok: Float\n}\n";

std::string wrapMain(const std::string& piece) {
  return kWrap + "sub main() {\n  $w = Wrap(int: 5, ok: 1.5)\n  print(\"" + piece + "\")\n}\n";
}

// The checker types a piece apart and records nothing where an operand is
// the generic field: the build types the operator by what the field holds.
TEST(LowerDeclinedForms, PieceOperatorsOnGenericFields) {
  expectEach({
      {"arithmetic on an Int field", wrapMain("{$w.int * 3 - 1}"), New::Builds, ""},
      {"a comparison", wrapMain("{$w.int < 7} {$w.int == 5}"), New::Builds, ""},
      {"a negation", wrapMain("{-$w.int}"), New::Builds, ""},
      {"the field beside a Float field", wrapMain("{$w.ok + 1.0}"), New::Builds, ""},
      // Operands of two kinds: the older lowering refuses them, this one
      // leaves the program to it.
      {"an Int field and a Float", wrapMain("{$w.int + 1.5}"), New::Declines,
       "7:11: operator \"+\" requires matching Int or Float operands for codegen, got Int and Float"},
      {"two fields of two kinds", wrapMain("{$w.int + $w.ok}"), New::Declines,
       "7:11: operator \"+\" requires matching Int or Float operands for codegen, got Int and Float"},
  });
}

// A closure is made from the locals made so far: a name its lambda reads
// that nothing before it binds has none, and the build refuses the lambda.
TEST(LowerDeclinedForms, ClosuresOverNamesBoundLater) {
  expectEach({
      {"bound later with mut",
       "sub main() {\n  $g = sub($r: Str): Str { \"{$c}:{$r}\" }\n  mut $c = \"x\"\n  print($g(\"a\"))\n}\n",
       New::RefusesAlike, "2:8: captured variable $c not available in this scope"},
      {"bound later without mut",
       "sub main() {\n  $g = sub($r: Int): Str { \"{$r + $c}\" }\n  $c = 2\n  print($g(1))\n}\n", New::RefusesAlike,
       "2:8: captured variable $c not available in this scope"},
      {"a map named only in a piece, bound nowhere",
       "sub show_f($f: Func, $x: Int): Unit {\n  print($f($x))\n}\n"
       "sub main() {\n  show_f(sub($a: Int): Str = \"{$a}50%m\", 4)\n}\n",
       New::RefusesAlike, "5:10: captured variable %m not available in this scope"},
      {"given to a plain sub, before a refusal later in the sub",
       "sub call($f: Func[Int, Str]): Str = $f(1)\n"
       "sub main() {\n  print(call(sub($r: Int): Str { \"{$r + $c}\" }))\n  $c = 2\n  $x = 1..3\n}\n",
       New::RefusesAlike, "3:14: captured variable $c not available in this scope"},
      // Bound before, in a block that closed: the older lowering reads the
      // local that binding left.
      {"bound in a closed block before",
       "sub main() {\n  if true {\n    $c = 1\n    print($c)\n  }\n  $g = sub($r: Int): Str { \"{$r + $c}\" }\n  $c = 2\n"
       "  print($g(1))\n}\n",
       New::Declines, ""},
      // Two names read: which the build meets first is its own order.
      {"beside a name bound before",
       "sub main() {\n  $b = 1\n  $g = sub($r: Int): Str { \"{$r + $b + $c}\" }\n  $c = 2\n  print($g(1))\n}\n",
       New::Declines, "3:8: captured variable $c not available in this scope"},
  });
}

// The older lowering makes the copies of generic subs before any body and
// refuses a call whose parameter type it has no copy for.
TEST(LowerDeclinedForms, GenericCopiesForParametersTheyCannotHold) {
  const std::string append =
      "enum Tok {\n  Num($n: Int)\n  Word($w: Str)\n}\n"
      "sub append[T](%seq: Map[Str, T], $x: T): Map[Str, T] = %seq.set(\"k\", $x)\n";
  const std::string refused =
      "codegen supports generic sub append specialization parameters as Int, Bool, Str, Float, List, Map, Option, "
      "Result, a function value, a class, or an enum only";
  expectEach({
      {"a map of enum values", append +
           "sub main() {\n  mut %m: Map[Str, Tok] = {}\n  %m = append(%m, Num(1))\n  print(%m.count())\n}\n",
       New::RefusesAlike, "8:8: " + refused},
      {"before a refusal in a body",
       append + "sub early(): Int {\n  $r = 1..2\n  1\n}\n"
                "sub main() {\n  mut %m: Map[Str, Tok] = {}\n  %m = append(%m, Num(1))\n  print(early())\n}\n",
       New::RefusesAlike, "12:8: " + refused},
      // Two calls: which the copies meet first is that lowering's order.
      {"two calls", append + "sub main() {\n  mut %m: Map[Str, Tok] = {}\n  %m = append(%m, Num(1))\n"
                             "  %m = append(%m, Word(\"a\"))\n  print(%m.count())\n}\n",
       New::Declines, "8:8: " + refused},
      {"a map of Ints", append + "sub main() {\n  mut %m: Map[Str, Int] = {}\n  %m = append(%m, 1)\n  print(%m)\n}\n",
       New::Builds, ""},
  });
}

// An empty map annotated as a map of functions is held as a map of Ints by
// the older lowering, which refuses a function set on it once the set's
// arguments are computed (the closure made).
TEST(LowerDeclinedForms, FunctionsSetOnAMapOfFunctions) {
  const std::string refused = "set value type Func does not match Map[Str, Int] for codegen";
  expectEach({
      {"a lambda capturing a loop's variable",
       "sub main() {\n  mut %fs: Map[Str, Func[Int, Int]] = {}\n  mut $sum = 0\n  for $i in 1..4 {\n"
       "    %fs = set(%fs, \"k\", sub ($x: Int): Int { $x * $i })\n    $sum = $sum + $i\n  }\n"
       "  for $k, $f in %fs { print($f(10)) }\n}\n",
       New::RefusesAlike, "5:11: " + refused},
      {"a function value bound before",
       "sub main() {\n  mut %fs: Map[Str, Func[Int, Int]] = {}\n  $g = sub ($x: Int): Int { $x + 1 }\n"
       "  %fs = set(%fs, \"g\", $g)\n  print(1)\n}\n",
       New::RefusesAlike, "4:9: " + refused},
      // The closure over a binding of the sub: its capture is that
      // lowering's to decide first.
      {"a lambda capturing a binding",
       "sub main() {\n  mut %fs: Map[Str, Func[Int, Int]] = {}\n  $k = 2\n"
       "  %fs = set(%fs, \"g\", sub ($x: Int): Int { $x * $k })\n  print(1)\n}\n",
       New::Declines, "4:9: " + refused},
  });
}

// The outcome of both lowerings on a root importing `look`, which imports
// `shapes`, each checked as the driver checks them (dependencies first).
struct ModulesOutcome {
  std::string byNew;  // the build's refusal, "(declined)" or "(built)"
};

ModulesOutcome buildModules(const std::string& shapes, const std::string& look, const std::string& root) {
  ast::Arena arena;
  ast::ArenaScope scope(arena);
  auto checkOne = [](const std::string& src, const typecheck::Imports* imports) {
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors()) << src;
    auto checked = typecheck::CheckModule(prog, imports);
    EXPECT_TRUE(checked) << src << (checked ? "" : checked.error()[0].String());
    return std::pair{prog, checked ? std::optional(*checked) : std::nullopt};
  };
  auto [shapesProg, shapesChecked] = checkOne(shapes, nullptr);
  if (!shapesChecked) return {};
  typecheck::Imports lookImports{{"shapes", shapesChecked->Iface}};
  auto [lookProg, lookChecked] = checkOne(look, &lookImports);
  if (!lookChecked) return {};
  typecheck::Imports rootImports{{"shapes", shapesChecked->Iface}, {"look", lookChecked->Iface}};
  auto [rootProg, rootChecked] = checkOne(root, &rootImports);
  if (!rootChecked) return {};
  std::vector<codegen::Module> modules{{"shapes", shapesProg, shapesChecked->Info},
                                       {"look", lookProg, lookChecked->Info}};
  ModulesOutcome o;
  auto text = codegen::GenerateCMulti(rootProg, rootChecked->Info, modules);
  o.byNew = text ? "(built)" : text.error().rule == codegen::Rule::notYetBuilt ? "(declined)" : text.error().message;
  return o;
}

const std::string kShapes =
    "pub enum Shape {\n  Square($side: Int)\n  sub size($self): Int = match $self { Square($s) { $s * $s } }\n"
    "  sub label($self): Str = \"sq\"\n}\npub sub sq($n: Int): Shape = Square($n)\n"
    "pub class Box {\n  has $.n: Int\n  sub size($self): Int = $self.n\n}\npub sub box($n: Int): Box = Box(n: $n)\n";

// A module names Shape, which only its import declares; the main module
// declares a Shape of its own, which the older lowering takes the parameter
// for, and refuses the method it lacks where the body computes it first.
TEST(LowerDeclinedForms, MethodsOfTheMainModulesType) {
  struct Row {
    const char* name;
    std::string look;
    std::string root;  // after its imports
    std::string old;  // the listed refusal, or "(built)"
    std::string byNew;
  };
  const std::string mainEnum = "enum Shape {\n  Dot\n  sub label($self): Str = \"dot\"\n}\n";
  const std::string mainClass = "class Box {\n  has $.n: Int\n  sub label($self): Str = \"c\"\n}\n";
  const std::string callIt = "sub main() {\n  print(look::look(shapes::sq(3)))\n}\n";
  const std::vector<Row> rows = {
      {"in a piece, of the main module's enum", "import shapes\npub sub look($s: Shape): Str = \"{$s.size()}\"\n",
       mainEnum + callIt, "2:34: enum Shape has no method size", "2:34: enum Shape has no method size"},
      {"as the body, of the main module's class", "import shapes\npub sub look($b: Box): Int = $b.size()\n",
       mainClass + "sub main() {\n  print(look::look(shapes::box(3)))\n}\n", "2:30: class Box has no method size",
       "2:30: class Box has no method size"},
      {"a first statement binding it", "import shapes\npub sub look($s: Shape): Int {\n  $n = $s.size()\n  $n\n}\n",
       mainEnum + callIt, "3:8: enum Shape has no method size", "3:8: enum Shape has no method size"},
      {"after a piece calling a method both types declare",
       "import shapes\npub sub look($s: Shape, $d: Int): Str = \"{$s.label()} {$d} {$s.size()}\"\n",
       mainEnum + "sub main() {\n  print(look::look(shapes::sq(3), 1))\n}\n", "2:61: enum Shape has no method size",
       "2:61: enum Shape has no method size"},
      // The main module's type has the method: both build the sub for it,
      // and refuse a call giving it the import's type.
      {"a method both types declare", "import shapes\npub sub look($s: Shape): Str = \"{$s.label()}\"\n",
       mainEnum + "sub main() {\n  print(1)\n}\n", "(built)", "(built)"},
      {"a method both types declare, called", "import shapes\npub sub look($s: Shape): Str = \"{$s.label()}\"\n",
       mainEnum + callIt, "8:20: sub look parameter $s expects enum Shape, got shapes::Shape for codegen",
       "8:20: sub look parameter $s expects enum Shape, got shapes::Shape for codegen"},
      // Something computed before the call: left to the older lowering.
      {"after a print", "import shapes\npub sub look($s: Shape): Int {\n  print(1)\n  $s.size()\n}\n",
       mainEnum + callIt, "4:3: enum Shape has no method size", "(declined)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ModulesOutcome o = buildModules(kShapes, r.look, "import shapes\nimport look\n" + r.root);
    EXPECT_EQ(o.byNew, r.byNew);
  }
}

}  // namespace
}  // namespace vorn::lower
