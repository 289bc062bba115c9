// The module check: pass order, declarations, annotations, the interface,
// sub signatures and the pub and main rules, through CheckModule on parsed
// sources.
#include <string>
#include <vector>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::Case;
using testing::CheckTest;

using ModuleTest = CheckTest;

std::string fields(const ClassType& c) {
  std::string out;
  for (const FieldInfo& f : c.Fields) out += f.Name + ":" + f.Type->String() + (f.Public ? " pub; " : " priv; ");
  return out;
}

std::string table(const FuncTable& t) {
  std::string out;
  for (const auto& [name, f] : t) out += name + " " + f->String() + "; ";
  return out;
}

TEST_F(ModuleTest, NilProgram) {
  auto r = CheckModule(nullptr, nullptr);
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].String(), "0:0: cannot type-check a nil program");
}

TEST_F(ModuleTest, CheckModuleGivesResultsOnlyOnSuccess) {
  parser::Parser good = parser::New("pub sub f(): Int = 1\n");
  ast::Program* prog = good.ParseProgram();
  auto ok = CheckModule(prog, nullptr);
  ASSERT_TRUE(ok);
  ASSERT_NE(ok->Iface, nullptr);
  ASSERT_NE(ok->Info, nullptr);
  EXPECT_EQ(ok->Iface->Members.at("f")->String(), "sub(): Int");
  EXPECT_EQ(ok->Info->SubSig(prog->Decls[0])->String(), "sub(): Int");

  parser::Parser bad = parser::New("sub f(): Int = \"s\"\nsub g(): Str = 1\n");
  auto failed = CheckModule(bad.ParseProgram(), nullptr);
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().size(), 2u);
  EXPECT_EQ(failed.error()[1].String(), "2:1: sub g body returns Int, expected Str");
}

TEST_F(ModuleTest, EmptyModuleHasAnEmptyInterface) {
  EXPECT_EQ(check(""), "");
  ASSERT_NE(iface, nullptr);
  EXPECT_TRUE(iface->Members.empty());
  EXPECT_TRUE(iface->Private.empty());
  EXPECT_TRUE(iface->Name.empty());
}

TEST_F(ModuleTest, InterfaceHoldsPubDeclarationsAndNamesTheOthers) {
  ASSERT_EQ(check("pub class P { has $.x: Int }\n"
                  "pub enum E { A, B($v: Int) }\n"
                  "pub grammar G { rule start { \"x\" } }\n"
                  "pub sub f($a: Int): Str = \"s\"\n"
                  "class Q { sub m($self) { } }\n"
                  "enum F { C }\n"
                  "grammar H { rule r { \"y\" } }\n"
                  "sub g() = 1\n"),
            "");
  std::string members;
  for (const auto& [name, t] : iface->Members) members += name + "=" + t->String() + " ";
  EXPECT_EQ(members, "E=E G=G P=P f=sub(Int): Str ");
  std::string priv;
  for (const std::string& n : iface->Private) priv += n + " ";
  EXPECT_EQ(priv, "F H Q g ");
  // The members are the declared records themselves.
  auto* g = as<GrammarType>(iface->Members.at("G"));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Productions.size(), 1u);
  EXPECT_EQ(g->Productions[0], "start");
  auto* e = as<EnumType>(iface->Members.at("E"));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Variants.size(), 2u);
  EXPECT_EQ(e->Variants[1].Name, "B");
  ASSERT_EQ(e->Variants[1].Params.size(), 1u);
  EXPECT_EQ(e->Variants[1].Params[0], intType());
}

TEST_F(ModuleTest, ClassRecordFieldsMethodsAndAssociatedFunctions) {
  ASSERT_EQ(check("pub class P {\n"
                  "  has $.x: Int\n"
                  "  has @!items: List[Str]\n"
                  "  has %.tags\n"
                  "  sub get($self, $k: Int): Str { \"s\" }\n"
                  "  sub make(): Int { 0 }\n"
                  "  sub other($me) { }\n"
                  "  sub none() = 1\n"
                  "}\n"),
            "");
  auto* p = as<ClassType>(iface->Members.at("P"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(fields(*p), "x:Int pub; items:List[Str] priv; tags:<?> pub; ");
  EXPECT_EQ(table(p->Methods), "get sub(Int): Str; ");
  EXPECT_EQ(table(p->Assoc), "make sub(): Int; none sub(): <?>; other sub(<?>): <?>; ");
}

TEST_F(ModuleTest, TwoClassesOfOneNameShareTheLaterRecord) {
  ASSERT_EQ(check("pub class A { has $.x: Int }\npub class A { has $.y: Str }\n"), "");
  auto* a = as<ClassType>(iface->Members.at("A"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(fields(*a), "x:Int pub; y:Str pub; ");
}

TEST_F(ModuleTest, MethodScopes) {
  run({
      // Private fields are names in instance methods, not in associated
      // functions; "$self" is the class.
      {"class P {\n"
       "  has @!items: List[Int]\n"
       "  has $.x: Int\n"
       "  sub m($self) { $a: Str = @!items; $b: Int = $self }\n"
       "  sub make() { @!items }\n"
       "}\n",
       "4:18: binding $a has type List[Int], expected Str\n"
       "4:37: binding $b has type P, expected Int\n"
       "5:16: undefined binding @!items\n"},
      {"enum E {\n  A\n  sub m($self) { $b: Int = $self }\n}\n",
       "3:18: binding $b has type E, expected Int\n"},
      // A class declared in a body has no record: "$self" is open there.
      {"sub f() {\n  class Inner { sub m($self) { $b: Int = $self } }\n  1\n}\n", ""},
  });
}

TEST_F(ModuleTest, EnumVariantsAreBoundInTheRootScope) {
  run({
      {"enum Shape { Dot, Pair($a: Int, $b: Str) }\n"
       "sub f() { $d: Int = Dot; $p: Int = Pair }\n",
       "2:11: binding $d has type Shape, expected Int\n"
       "2:26: binding $p has type sub(Int, Str): Shape, expected Int\n"},
  });
}

TEST_F(ModuleTest, AnnotationsResolveDeclaredClassesAndEnums) {
  run({
      {"class P { }\nenum E { A }\nsub f($p: P, $e: Option[E]) { $x: Int = $p; $y: Int = $e }\n",
       "3:31: binding $x has type P, expected Int\n"
       "3:45: binding $y has type Option[E], expected Int\n"},
      // Other names stay type parameters.
      {"sub f($t: Box[Int]) { $x: Int = $t }\n", "1:23: binding $x has type Box, expected Int\n"},
  });
}

TEST_F(ModuleTest, AnnotationErrorsAreReportedOncePerPosition) {
  run({
      // Resolved in pass 2 and again in pass 3: one report.
      {"sub f($m: Map[Int, Str]) { }\n",
       "1:15: map key type must be Str (v0 maps are Str-keyed), got Int\n"},
      {"sub f($m: Map[K, Str], $n: Map[Str, Int]) { }\n", ""},
      {"sub f($m: Map[Chan[Int], Str]) { }\n",
       "1:15: Chan[T] is reserved for post-v0 concurrency and is not implemented in v0 (§17, §21)\n"
       "1:15: map key type must be Str (v0 maps are Str-keyed), got Chan[Int]\n"},
      {"class P { }\nsub f($m: Map[P, Int], $g: Map[List[Int], Int]) { }\n",
       "2:15: map key type must be Str (v0 maps are Str-keyed), got P\n"
       "2:32: map key type must be Str (v0 maps are Str-keyed), got List[Int]\n"},
      // Each position once, even when the same text appears twice.
      {"sub f($a: Chan[Int], $b: Chan[Int]) { }\n",
       "1:11: Chan[T] is reserved for post-v0 concurrency and is not implemented in v0 (§17, §21)\n"
       "1:26: Chan[T] is reserved for post-v0 concurrency and is not implemented in v0 (§17, §21)\n"},
      // A binding's annotation is resolved when the binding is checked.
      {"sub f() { $m: Map[Bool, Int] = {} }\n",
       "1:19: map key type must be Str (v0 maps are Str-keyed), got Bool\n"},
  });
}

TEST_F(ModuleTest, ConcurrencyIsRejectedBeforeEverythingElse) {
  const std::string msg =
      "concurrency is reserved for post-v0; hatch, select, Chan[T], and channel operations are not "
      "implemented in v0 (§17, §21)\n";
  run({
      // Found first although it stands after the annotation error; the
      // statements inside are not type-checked.
      {"sub f($m: Map[Int, Str]) { hatch { $x: Int = \"a\" } }\n",
       "1:28: " + msg + "1:15: map key type must be Str (v0 maps are Str-keyed), got Int\n"},
      {"class C { sub m($self) { while true { hatch { } } } }\n", "1:39: " + msg},
      {"sub f() { hatch { hatch { } } }\n", "1:11: " + msg + "1:19: " + msg},
      {"sub f() { select { else { hatch { } } } }\n", "1:11: " + msg + "1:27: " + msg},
      {"sub f() { for $i in 0..3 { hatch { } } }\n", "1:28: " + msg},
      {"sub f() { sub g() { hatch { } } }\n", "1:21: " + msg},
      // Not searched inside expressions.
      {"sub f($c: Bool) { if $c { hatch { } } }\n", ""},
      {"sub f() = 1\n", ""},
  });
}

TEST_F(ModuleTest, PubSubsDeclareTheirTypes) {
  run({
      {"pub sub f($x, $y: Int, $z) { 1 }\n",
       "1:5: pub sub f must declare a return type\n"
       "1:11: pub sub f parameter $x must declare a type\n"
       "1:24: pub sub f parameter $z must declare a type\n"},
      {"pub sub f($x: Int): Int { $x }\n", ""},
      // A pub sub inside a body is checked by the same rule.
      {"sub f() { pub sub g() { } }\n", "1:15: pub sub g must declare a return type\n"},
  });
}

TEST_F(ModuleTest, BodiesAreComparedWithTheDeclaredResult) {
  run({
      {"sub f(): Int = \"x\"\n", "1:1: sub f body returns Str, expected Int\n"},
      {"sub f(): Int { }\n", "1:1: sub f body returns Unit, expected Int\n"},
      {"sub f(): List[Int] = []\n", ""},
      {"sub f($n: Never): Int { $n }\n", ""},
      {"sub f($u): Str { $u }\n", ""},
      {"sub f(): Option[Int] = None\n", ""},
      {"sub f(): T = 1\n", ""},
      {"class C { sub m($self): Int { \"s\" } }\n", "1:11: sub m body returns Str, expected Int\n"},
  });
}

TEST_F(ModuleTest, InferredResultsAreSeenByLaterBodies) {
  EXPECT_EQ(check("sub a() { $v: Int = b }\n"
                  "sub b() { 1 }\n"
                  "sub c() { $v: Int = b }\n"),
            "1:11: binding $v has type sub(): <?>, expected Int\n"
            "3:11: binding $v has type sub(): Int, expected Int\n");
  // A method or associated function sharing the name of a top-level sub or
  // of a prelude function leaves that binding as it was.
  EXPECT_EQ(check("sub name(): Str = \"x\"\n"
                  "class P { sub name($self) { 42 }\nsub make() { 1.5 } }\n"
                  "enum E { A\nsub name($self) { true }\nsub count() { \"s\" } }\n"
                  "sub make(): List[Int] = [1]\n"
                  "sub c($u) { $a: Str = name(); $b: List[Int] = make(); $n: Int = count($u) }\n"),
            "");
  // The interface keeps the declared (open) result.
  EXPECT_EQ(check("pub sub a(): Int { 1 }\nsub b() { 1 }\n"), "");
  EXPECT_EQ(iface->Members.at("a")->String(), "sub(): Int");
}

TEST_F(ModuleTest, SubSignaturesAreRecorded) {
  ASSERT_EQ(check("sub f($x: Int, $y) { \"s\" }\n"
                  "sub g(): Option[Int] = None\n"
                  "class C { sub m($self, $k: Int): Bool { true } }\n"
                  "sub h() { sub inner($z: Str) { $z } }\n"),
            "");
  EXPECT_EQ(SubSig(info, sub("f"))->String(), "sub(Int, <?>): Str");
  EXPECT_EQ(SubSig(info, sub("g"))->String(), "sub(): Option[Int]");
  auto* cls = ast::cast<ast::ClassDecl>(prog->Decls[2]);
  // "$self" is written without a type: open in the signature.
  EXPECT_EQ(SubSig(info, cls->Subs[0])->String(), "sub(<?>, Int): Bool");
  auto* inner = ast::cast<ast::DeclStmt>(sub("h")->Body->Stmts[0])->Decl;
  EXPECT_EQ(SubSig(info, inner)->String(), "sub(Str): Str");
}

TEST_F(ModuleTest, NestedSubsAreCheckedButNotBound) {
  run({
      {"sub f() {\n  sub g(): Int = \"s\"\n  $x = g\n}\n",
       "2:3: sub g body returns Str, expected Int\n"
       "3:8: undefined binding g\n"},
      // The enclosing body's bindings are visible, under the capture rules.
      {"sub f() {\n  mut $n = 1\n  $k = 2\n  sub g() { $n; $k }\n}\n",
       "4:13: cannot capture mut binding $n in a closure; bind it immutably first (§7.4)\n"},
  });
}

TEST_F(ModuleTest, MainReturnsUnitOrInt) {
  run({
      {"sub main() { 1.5 }\n", "1:1: main must return Unit or Int, got Float\n"},
      {"sub main() { }\n", ""},
      {"sub main() { 3 }\n", ""},
      {"sub main(): Int { 0 }\n", ""},
      {"sub main($n: Never) { $n }\n", ""},
      {"sub main($u) { $u }\n", ""},
      {"sub main(): Str { \"s\" }\n", "1:1: main must return Unit or Int, got Str\n"},
      // A type parameter accepts neither Unit nor Int.
      {"sub main(): T { 0 }\n", "1:1: main must return Unit or Int, got T\n"},
      // A declared Int is compared with the body by the result rule alone.
      {"sub main(): Int { \"s\" }\n", "1:1: sub main body returns Str, expected Int\n"},
      // Any sub named main, wherever it is declared.
      {"sub f() { sub main() { \"s\" } }\n", "1:11: main must return Unit or Int, got Str\n"},
  });
}

TEST_F(ModuleTest, ErrorsOfOneModuleComeInPassOrder) {
  EXPECT_EQ(check("sub b(): Int = \"s\"\n"
                  "sub a($m: Map[Int, Str]) { select { else { } } }\n"),
            "2:28: concurrency is reserved for post-v0; hatch, select, Chan[T], and channel operations are not "
            "implemented in v0 (§17, §21)\n"
            "2:15: map key type must be Str (v0 maps are Str-keyed), got Int\n"
            "1:1: sub b body returns Str, expected Int\n");
}

TEST_F(ModuleTest, ImportsTableIsAccepted) {
  ModuleType util;
  util.Members.emplace("tool", newFunc({}, intType()));
  Imports imports{{"util", &util}};
  EXPECT_EQ(check("import lib::util\nsub f() { 1 }\n", &imports), "");
}

// A parameter annotated with a class only an import declares is a type
// parameter to the check, and what the body reads of it Unknown; the sub is
// typed again for the back end with the import's class, apart from the
// check's records and reporting nothing. Where two imports declare the
// name, or that typing finds a fault, it leaves no records.
TEST_F(ModuleTest, ImportedTypeNamedInAnAnnotationIsTypedAgainForTheBackEnd) {
  const std::string lib = "pub class Item {\n  has $.n: Int\n  sub twice($self): Int = $self.n * 2\n}\n";
  parser::Parser one = parser::New(lib);
  auto item = CheckModule(one.ParseProgram(), nullptr);
  parser::Parser two = parser::New(lib);
  auto other = CheckModule(two.ParseProgram(), nullptr);
  ASSERT_TRUE(item && other);
  const Type* itemType = item->Iface->Members.at("Item");

  Imports imports{{"item", item->Iface}};
  EXPECT_EQ(check("import item\nsub f($i: Item): Int {\n  $k = $i.twice()\n  $k + $i.n\n}\n", &imports), "");
  const ast::SubDecl* f = sub("f");
  const ast::Node* call = stmtExpr("f", 0);
  ASSERT_TRUE(f && call);
  EXPECT_NE(as<TypeParam>(info->SubSig(f)->Params[0]), nullptr);
  EXPECT_TRUE(isUnknown(info->TypeOf(call)));
  EXPECT_EQ(info->RetypedOf(f->Params[0]), itemType);
  ASSERT_NE(info->RetypedOf(call), nullptr);
  EXPECT_EQ(info->RetypedOf(call)->String(), "Int");
  ASSERT_NE(info->RetypedCalleeOf(call), nullptr);
  EXPECT_EQ(info->RetypedCalleeOf(call)->Kind, CalleeKind::Method);

  // An Int field joined as a Str: the check lets it through, the typing
  // again drops what it recorded.
  EXPECT_EQ(check("import item\nsub f($i: Item): Int {\n  $k = $i.n ~ \"x\"\n  1\n}\n", &imports), "");
  EXPECT_EQ(info->RetypedOf(sub("f")->Params[0]), nullptr);
  EXPECT_EQ(info->RetypedOf(stmtExpr("f", 0)), nullptr);

  Imports both{{"item", item->Iface}, {"other", other->Iface}};
  EXPECT_EQ(check("import item\nimport other\nsub f($i: Item): Int = 1\n", &both), "");
  EXPECT_EQ(info->RetypedOf(sub("f")->Params[0]), nullptr);
}

}  // namespace
}  // namespace vorn::typecheck
