// Forms the lowering once declined and now builds or refuses under the
// listed rule: operators in a piece the checker left untyped, closures
// over a name nothing bound before them, a module's method call on a
// parameter the back end takes for the main module's type, a generic sub's
// copy for parameters it cannot hold, a set of a function on a map of
// functions the back end holds as a map of Ints, methods
// giving collections or functions, an if giving two instantiations of a
// generic class, and a generic method called on a plain sub's value.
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
      // Operands of two kinds, the field typed by the name's instantiation:
      // the back end refuses them once both are computed.
      {"an Int field and a Float", wrapMain("{$w.int + 1.5}"), New::RefusesAlike,
       "7:11: operator \"+\" requires matching Int or Float operands for codegen, got Int and Float"},
      {"two fields of two kinds", wrapMain("{$w.int + $w.ok}"), New::RefusesAlike,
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
      // Bound before, in a block that closed: the back end builds it
      // (reading the local that binding left); the closure reads the
      // binding made right after it, as the interpreter does.
      {"bound in a closed block before",
       "sub main() {\n  if true {\n    $c = 1\n    print($c)\n  }\n  $g = sub($r: Int): Str { \"{$r + $c}\" }\n  $c = 2\n"
       "  print($g(1))\n}\n",
       New::Builds, ""},
      // Called before that binding, where the interpreter fails: declined.
      {"bound in a closed block before, called before the binding",
       "sub main() {\n  if true {\n    $c = 1\n    print($c)\n  }\n  $g = sub($r: Int): Str { \"{$r + $c}\" }\n"
       "  print($g(1))\n  $c = 2\n}\n",
       New::Declines, ""},
      // Two names read: the other one, bound before to a scalar, is copied
      // whatever the build's order.
      {"beside a name bound before",
       "sub main() {\n  $b = 1\n  $g = sub($r: Int): Str { \"{$r + $b + $c}\" }\n  $c = 2\n  print($g(1))\n}\n",
       New::RefusesAlike, "3:8: captured variable $c not available in this scope"},
      {"beside a name bound before to a list",
       "sub main() {\n  @b = [1]\n  $g = sub($r: Int): Str { \"{$r + @b[0] + $c}\" }\n  $c = 2\n  print($g(1))\n}\n",
       New::RefusesAlike, "3:8: captured variable $c not available in this scope"},
      {"read before a name bound before to a list",
       "sub main() {\n  @b = [1]\n  $g = sub($r: Int): Str { \"{$r + $c + @b[0]}\" }\n  $c = 2\n  print($g(1))\n}\n",
       New::RefusesAlike, "3:8: captured variable $c not available in this scope"},
      // Two names bound later: the first the lambda reads is refused.
      {"beside two names bound later",
       "sub main() {\n  $g = sub($r: Int): Str { \"{$r + $d + $c}\" }\n  $c = 2\n  $d = 1\n  print($g(1))\n}\n",
       New::RefusesAlike, "2:8: captured variable $d not available in this scope"},
  });
}

// The back end makes the copies of generic subs before any body and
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
      // Two calls: the copies are made in the order of the plain subs, each
      // call before its arguments.
      {"two calls", append + "sub main() {\n  mut %m: Map[Str, Tok] = {}\n  %m = append(%m, Num(1))\n"
                             "  %m = append(%m, Word(\"a\"))\n  print(%m.count())\n}\n",
       New::RefusesAlike, "8:8: " + refused},
      {"a call copied before the refused one",
       append + "sub main() {\n  mut %n: Map[Str, Int] = {}\n  %n = append(%n, 1)\n  mut %m: Map[Str, Tok] = {}\n"
                "  %m = append(%m, Num(1))\n  print(%m.count())\n}\n",
       New::RefusesAlike, "10:8: " + refused},
      {"a call nested in the refused one's argument",
       append + "sub main() {\n  mut %m: Map[Str, Tok] = {}\n  %m = append(append(%m, Num(1)), Word(\"b\"))\n"
                "  print(%m.count())\n}\n",
       New::RefusesAlike, "8:8: " + refused},
      {"a map of Ints", append + "sub main() {\n  mut %m: Map[Str, Int] = {}\n  %m = append(%m, 1)\n  print(%m)\n}\n",
       New::Builds, ""},
  });
}

// An empty map annotated as a map of functions is held as a map of Ints by
// the back end, which refuses a function set on it once the set's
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
      // The closure over a binding of the sub, bound once before it to a
      // scalar: its capture refuses nothing.
      {"a lambda capturing a binding",
       "sub main() {\n  mut %fs: Map[Str, Func[Int, Int]] = {}\n  $k = 2\n"
       "  %fs = set(%fs, \"g\", sub ($x: Int): Int { $x * $k })\n  print(1)\n}\n",
       New::RefusesAlike, "4:9: " + refused},
      // Bound again, it lives in a cell of its one scalar type, which
      // refuses nothing either.
      {"a lambda capturing a binding bound twice",
       "sub main() {\n  mut %fs: Map[Str, Func[Int, Int]] = {}\n  $k = 2\n  if true {\n    $k = 5\n    print($k)\n"
       "  }\n  %fs = set(%fs, \"g\", sub ($x: Int): Int { $x * $k })\n  print(1)\n}\n",
       New::RefusesAlike, "8:9: " + refused},
      {"a lambda capturing a binding bound again after it",
       "sub main() {\n  mut %fs: Map[Str, Func[Int, Int]] = {}\n  $k = 2\n"
       "  %fs = set(%fs, \"g\", sub ($x: Int): Int { $x * $k })\n  if true {\n    $k = 3\n    print($k)\n  }\n}\n",
       New::RefusesAlike, "4:9: " + refused},
      // A parameter bound again is not built yet.
      {"a lambda capturing a parameter bound again",
       "sub f($k: Int) {\n  mut %fs: Map[Str, Func[Int, Int]] = {}\n"
       "  %fs = set(%fs, \"g\", sub ($x: Int): Int { $x * $k })\n  if true {\n    $k = 3\n    print($k)\n  }\n}\n"
       "sub main() {\n  f(1)\n}\n",
       New::Declines, "3:9: " + refused},
  });
}

// The build's outcome on a root importing `look`, which imports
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
// declares a Shape of its own, which the back end takes the parameter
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
      // Something computed before the call: not built yet.
      {"after a print", "import shapes\npub sub look($s: Shape): Int {\n  print(1)\n  $s.size()\n}\n",
       mainEnum + callIt, "4:3: enum Shape has no method size", "(declined)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ModulesOutcome o = buildModules(kShapes, r.look, "import shapes\nimport look\n" + r.root);
    EXPECT_EQ(o.byNew, r.byNew);
  }
}

// A module's class with a field it cannot hold, built in the root by the
// module's name: refused at the construction, at the field, once the
// fields before it are computed, as a class of the root is.
TEST(LowerDeclinedForms, AModulesClassBuiltWithAFieldItCannotHold) {
  const std::string shapes = kShapes + "pub class Slot {\n  has $.n: Int\n  has $.o: Option[List[Int]]\n}\n";
  const std::string look = "pub sub look(): Int = 1\n";
  const std::string field = "codegen supports class field $.o as Int, Bool, Str, Float, or List[scalar] only";
  EXPECT_EQ(buildModules(shapes, look, "import shapes\nsub main() {\n  $s = shapes::Slot(n: 1, o: None)\n"
                                       "  print($s.n)\n}\n")
                .byNew,
            "14:3: " + field);
  // Where the root names its own class of that name, the module's is
  // still the one built.
  EXPECT_EQ(buildModules(shapes, look, "import shapes\nclass Slot {\n  has $.k: Int\n}\nsub main() {\n"
                                       "  $s = shapes::Slot(n: 1, o: None)\n  print($s.n)\n}\n")
                .byNew,
            "14:3: " + field);
}

// A class method giving a list, a map or a function has no temporary in
// the back end. A call giving a collection is refused
// before anything of the call is computed, whatever the parameters; one
// giving a function once the receiver and the arguments are, after the
// parameters' check.
TEST(LowerDeclinedForms, MethodsGivingCollectionsOrFunctions) {
  const std::string point = "class P {\n  has $.x: Int\n";
  auto refused = [](const char* at, const char* what) {
    return std::string(at) + ": codegen does not support calls of methods returning " + what + " yet";
  };
  expectEach({
      {"a list", point + "  sub xs($self, $k: Int): List[Int] = [$self.x, $k]\n}\n"
                         "sub main() {\n  $p = P(x: 1)\n  @l = $p.xs(2)\n  print(@l[0])\n}\n",
       New::RefusesAlike, refused("7:8", "List")},
      {"a map bound to a $ name, its receiver built in place",
       point + "  sub m($self): Map[Str, Int] = {\"a\": $self.x}\n}\n"
               "sub main() {\n  $m = P(x: 2).m()\n  print($m)\n}\n",
       New::RefusesAlike, refused("6:8", "Map")},
      // Printed, the call is refused before anything of it is computed, as
      // anywhere else but bound.
      {"a map printed", point + "  sub m($self): Map[Str, Int] = {\"a\": $self.x}\n}\n"
                                "sub main() {\n  print(P(x: 2).m())\n}\n",
       New::RefusesAlike, refused("6:9", "Map")},
      {"a list printed, of a name and a literal", point + "  sub xs($self, $k: Int): List[Int] = [$self.x, $k]\n}\n"
                                                         "sub main() {\n  $p = P(x: 1)\n  print($p.xs(2))\n}\n",
       New::RefusesAlike, refused("7:9", "List")},
      {"a list printed, its argument a call",
       point + "  sub xs($self, $k: Int): List[Int] = [$self.x, $k]\n}\nsub two(): Int {\n  print(2)\n  2\n}\n"
               "sub main() {\n  print(P(x: 1).xs(two()))\n}\n",
       New::RefusesAlike, refused("10:9", "List")},
      {"a lambda", point + "  sub f($self) = sub ($y: Int) { $y + $self.x }\n}\n"
                           "sub main() {\n  $p = P(x: 1)\n  $g = $p.f()\n  print($g(1))\n}\n",
       New::RefusesAlike, refused("7:8", "functions")},
      // A parameter of another kind is no matter to a collection bound, and
      // refused first, at the method, for a function.
      {"a list, a Str parameter", point + "  sub xs($self, $s: Str): List[Int] = [$self.x]\n}\n"
                                          "sub main() {\n  $p = P(x: 1)\n  @l = $p.xs(\"a\")\n  print(@l[0])\n}\n",
       New::RefusesAlike, refused("7:8", "List")},
      {"a function, a Str parameter", point + "  sub f($self, $s: Str) = sub ($y: Int) { $y + $self.x }\n}\n"
                                              "sub main() {\n  $p = P(x: 1)\n  $g = $p.f(\"a\")\n  print($g(1))\n}\n",
       New::RefusesAlike, "3:3: codegen requires method P.f parameter $s to be Int or Float"},
  });
}

// Two instantiations of one generic class are two C structs to the back
// end: an if giving each from a branch is refused once its branches
// are compiled.
TEST(LowerDeclinedForms, AnIfGivingTwoInstantiations) {
  const std::string box = "class Box[T] {\n  has $.v: T\n}\n";
  const std::string refused = "if branches yield different types for codegen";
  expectEach({
      {"bound", box + "sub main() {\n  $c = true\n  $b = if $c { Box(v: 1) } else { Box(v: \"one\") }\n"
                      "  print(\"built\")\n}\n",
       New::RefusesAlike, "6:8: " + refused},
      {"an else-if", box + "sub main() {\n  $n = 2\n  print(if $n == 1 { Box(v: 1) } else if $n == 2 { Box(v: 2) } "
                           "else { Box(v: 2.5) })\n}\n",
       New::RefusesAlike, "6:9: " + refused},
      {"one instantiation", box + "sub main() {\n  $c = true\n  print(if $c { Box(v: 1) } else { Box(v: 2) })\n}\n",
       New::Builds, ""},
  });
}

// A generic sub's parameter naming a generic class over the sub's own type
// parameters, bound by no other parameter: the checker's class types carry
// no arguments, so the back end's copy names the class's template.
TEST(LowerDeclinedForms, AGenericClassParameterWithoutBoundArguments) {
  const std::string pair = "class Pair[A, B] {\n  has $.a: A\n  has $.b: B\n}\n";
  expectEach({
      {"both arguments", pair + "sub swap[A, B]($p: Pair[A, B]): B = $p.b\n"
                                "sub main() {\n  print(swap(Pair(a: 1, b: \"x\")))\n}\n",
       New::RefusesAlike,
       "7:9: codegen cannot specialize generic sub swap: parameter $p names the generic Pair without bound type "
       "arguments"},
      {"after a call copied first", pair + "sub id[T]($x: T): T = $x\nsub first[A, B]($p: Pair[A, B]): A = $p.a\n"
                                           "sub main() {\n  print(id(1))\n  print(first(Pair(a: 1, b: 2)))\n}\n",
       New::RefusesAlike,
       "9:9: codegen cannot specialize generic sub first: parameter $p names the generic Pair without bound type "
       "arguments"},
  });
}

// A method with type parameters of its own of a generic class is
// specialised on a receiver the back end types before any body: a
// plain sub's call whose result annotation names the instantiation, or a
// construction.
TEST(LowerDeclinedForms, AGenericMethodOnAPlainSubsCall) {
  const std::string box = "class Box[T] {\n  has $.v: T\n  sub pick[U]($self, $o: U): U = $o\n}\n";
  expectEach({
      {"a plain sub's call", box + "sub mk(): Box[Int] = Box(v: 1)\nsub main() {\n  print(mk().pick(2))\n}\n",
       New::Builds, ""},
      {"a field of a class", box + "class Holder {\n  has $.n: Int\n}\n"
                                   "sub main() {\n  print(Box(v: 1).pick(Holder(n: 2).n))\n}\n",
       New::Builds, ""},
  });
}

}  // namespace
}  // namespace vorn::lower
