// Calls, construction and field access on values that programs cannot make
// directly, bound into the global scope before interactive-loop lines run:
// an instance or variant value without its declaration (found by name from
// the calling scope), grammars, parse trees and matches. Also the choice
// between a method and an associated function of the same name, and the
// nesting limit of constructed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval_test_util.h"
#include "parser/parser.h"

namespace vorn::eval {
namespace {

struct Case {
  const char* src;
  const char* want;
};

void runAll(Evaluator& ev, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run(ev, c.src), c.want) << c.src;
}

Value bareInstance(std::string name, std::vector<std::pair<std::string, Value>> fields) {
  return InstanceObj::withFields(std::move(name), fields);
}

Value bareVariant(std::string en, std::string variant) {
  auto* o = new EnumVariantObj;
  o->EnumName = std::move(en);
  o->Variant = std::move(variant);
  return Value::object(Kind::EnumVariant, o);
}

TEST(EvalCallsTest, InstanceWithoutDeclarationFindsItsClassByName) {
  auto ev = New();
  ev->global().Define("$g", bareInstance("Ghost", {{"x", Value::integer(1)}}));
  runAll(*ev, {
                  {"$g.m()", "1:1: runtime error: class Ghost is not in scope"},
                  {"$g.x", "1:1: runtime error: class Ghost is not in scope"},
              });
  ev->global().Define("Ghost", Value::integer(1));
  EXPECT_EQ(run(*ev, "$g.m()"), "1:1: runtime error: Ghost does not name a class");
  auto ev2 = New();
  ev2->global().Define("$g", bareInstance("Ghost", {{"x", Value::integer(1)}}));
  runAll(*ev2, {
                   {"class Ghost { has $.x; has $.extra; has $!secret; sub m($self) = $self.x + 1; "
                    "sub s($self) = $!secret }",
                    "<class Ghost>"},
                   {"$g.m()", "2"},
                   {"$g.x", "1"},
                   {"$g.extra", "1:1: runtime error: Ghost field extra is not initialized"},
                   // At the private name, on the declaration's line.
                   {"$g.s()", "1:94: runtime error: Ghost field secret is not initialized"},
                   {"$g.nope()", "1:1: runtime error: undefined function nope"},
               });
}

TEST(EvalCallsTest, VariantWithoutDeclarationFindsItsEnumByName) {
  auto ev = New();
  ev->global().Define("$v", bareVariant("Shade", "Dim"));
  runAll(*ev, {
                  {"$v.m()", "1:1: runtime error: enum Shade is not in scope"},
              });
  ev->global().Define("Shade", Value::integer(1));
  runAll(*ev, {
                  {"$v.m()", "1:1: runtime error: Shade does not name an enum"},
                  {"enum Shade { Dim; sub m($self) = \"found\" }; $v.m()", "found"},
                  // No method of that name: the uniform call.
                  {"sub n($x) = 5; $v.n()", "5"},
              });
}

TEST(EvalCallsTest, MethodsAndAssociatedFunctionsAreTwoGroups) {
  auto ev = New();
  runAll(*ev, {
                  {"class C { has $.v; sub f($x) = \"assoc\"; sub f($self) = \"method\"; "
                   "sub g($selfish) = $selfish; sub h() = \"h\" }",
                   "<class C>"},
                  {"$c = C(v: 1); $c.f()", "method"},
                  {"C.f(1)", "assoc"},
                  {"C.g(2)", "2"},
                  {"C.h()", "h"},
                  {"C.f", "<func f>"},
                  // An associated function is no method of the instance.
                  {"$c.h()", "1:1: runtime error: undefined function h"},
                  {"$c.g", "1:1: runtime error: C has no public field g"},
                  // The associated function taken as a value keeps the class's scope.
                  {"$f = C.g; $f(3)", "3"},
              });
}

TEST(EvalCallsTest, GrammarMembers) {
  auto ev = New();
  ast::GrammarDecl decl;
  decl.Name = "G";
  auto* g = new GrammarObj;
  g->Decl = &decl;
  ev->global().Define("G", Value::object(Kind::Grammar, g));
  runAll(*ev, {
                  {"G", "<grammar G>"},
                  {"G.parse", "<builtin G.parse>"},
                  {"$r = G.run(\"x\")", "1:6: runtime error: grammar G has no associated function run"},
                  {"$r = G.nope", "1:6: runtime error: grammar G has no associated function nope"},
                  {"$r = G.parse()", "1:6: runtime error: G.parse expects 1 argument, got 0"},
                  {"$r = G.parse(\"a\", \"b\")", "1:6: runtime error: G.parse expects 1 argument, got 2"},
                  {"$r = G.parse(  1)", "1:16: runtime error: G.parse expects Str, got Int"},
                  // Taken as a value, its argument errors are plain texts.
                  {"$p = G.parse; $p(1)", "G.parse expects Str, got Int"},
                  {"$p()", "G.parse expects 1 argument, got 0"},
              });
}

TEST(EvalCallsTest, TextOfParseTreesAndMatches) {
  auto ev = New();
  auto* b = new BushObj;
  b->setName("TOP");
  b->Text = "abc";
  ev->global().Define("$b", Value::object(Kind::Bush, b));
  auto* m = new MatchObj;
  m->Text = "xyz";
  m->Groups = {"xyz"};
  ev->global().Define("$m", Value::object(Kind::Match, m));
  runAll(*ev, {
                  {"$b.text", "abc"},
                  {"$b.name", "1:1: runtime error: Bush has no field name"},
                  {"$m.text", "xyz"},
                  {"$m.groups", "1:1: runtime error: Match has no field groups"},
                  {"Regex.escape", "<builtin Regex.escape>"},
                  {"Regex.compile", "<builtin Regex.compile>"},
                  {"Regex.literal", "<builtin Regex.literal>"},
              });
}

// `$t<name>.unwrap()` hands the node straight over; every other outcome
// must stay what unwrap of the capture's Option gives.
TEST(EvalCallsTest, UnwrapOfACapture) {
  auto ev = New();
  auto* m = new MatchObj;
  m->Text = "xy";
  m->Groups = {"xy", "y"};
  m->Named = {{"g", "y"}};
  ev->global().Define("$m", Value::object(Kind::Match, m));
  parser::Parser p = parser::New("grammar G {\n  rule TOP { <d> <d> }\n  token d { \\d }\n}\n");
  ast::Program* prog = p.ParseProgram();
  ASSERT_FALSE(p.HasErrors());
  ASSERT_FALSE(ev->EvalDecls(*prog, ev->global()));
  runAll(*ev, {
                  {"$t = G.parse(\"1 2\").unwrap(); $t<d>.unwrap()", "<bush d \"1\">"},
                  {"$t<d>.unwrap().text", "1"},
                  {"$t<x>.unwrap()", "panic: unwrap on None"},
                  {"$t<d>.unwrap(1)", "runtime error: unwrap expects 1 argument(s), got 2"},
                  {"$m<g>.unwrap()", "y"},
                  {"$m<h>.unwrap()", "panic: unwrap on None"},
                  {"$n = 3; $n<d>.unwrap()", "1:9: runtime error: cannot use capture accessor on Int"},
                  // A sub of the program named unwrap receives the Option.
                  {"sub unwrap($o: Int): Str { if is_some($o) { \"some\" } else { \"none\" } }; $t<d>.unwrap()", "some"},
                  {"$t<x>.unwrap()", "none"},
              });
}

TEST(EvalCallsTest, ConstructedValuesRespectTheNestingLimit) {
  auto ev = New();
  ev->SetMaxNest(2);
  runAll(*ev, {
                  {"class Box { has $.v }; enum Tree { Leaf($v) }; Box(v: [1])", "Box(v: [1])"},
                  {"$r = Box(v: [[1]])", "1:6: runtime error: value nested too deeply (limit 2 levels)"},
                  {"Leaf([1])", "Leaf($v: [1])"},
                  {"$r = Leaf([[1]])", "runtime error: value nested too deeply (limit 2 levels)"},
              });
}

// Laying out a class and building one finds each field's slot and value
// by name at once: a class of 300,000 fields once took minutes.
TEST(EvalCallsTest, AClassOfThreeHundredThousandFields) {
  constexpr int kFields = 300000;
  std::string decl = "class W {";
  std::string make = "W(";
  for (int i = 0; i < kFields; ++i) {
    const std::string n = std::to_string(i);
    decl.append(" has $.f").append(n).append(";");
    // in reverse, so that no field is found where a scan would start
    const std::string back = std::to_string(kFields - 1 - i);
    make.append(i ? ", f" : "f").append(back).append(": ").append(back);
  }
  decl += " }";
  make += ")";
  auto ev = New();
  EXPECT_EQ(run(*ev, decl), "<class W>");
  // The instance shows its fields in byte order of their names.
  EXPECT_EQ(run(*ev, "$w = " + make).substr(0, 28), "W(f0: 0, f1: 1, f10: 10, f10");
  EXPECT_EQ(run(*ev, "$w.f0 + $w.f" + std::to_string(kFields - 1)), std::to_string(kFields - 1));
}

}  // namespace
}  // namespace vorn::eval
