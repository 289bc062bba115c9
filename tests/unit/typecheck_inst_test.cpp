// The instantiated records the checker keeps for the back end beside the
// types it checks with (TypeInfo::InstTypeOf): annotations naming generic
// classes and enums with their arguments, constructions, variant calls and
// variants without payload where an annotated type is expected.
#include <string>

#include "typecheck_test_util.h"

namespace vorn::typecheck {
namespace {

using testing::CheckTest;

// A type with its instantiations' arguments written out: "Box[Int]".
std::string spelled(const Type* t) {
  if (!t) return "none";
  auto args = [](const std::string& name, const TypeList& list) {
    std::string out = name + "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + spelled(list[i]);
    return out + "]";
  };
  if (auto* c = as<ClassType>(t); c && c->Generic) return args(c->Name, c->Args);
  if (auto* e = as<EnumType>(t); e && e->Generic) return args(e->Name, e->Args);
  if (auto* l = as<List>(t)) return "List[" + spelled(l->Elem) + "]";
  if (auto* o = as<Option>(t)) return "Option[" + spelled(o->Elem) + "]";
  if (auto* m = as<Map>(t)) return "Map[" + spelled(m->Key) + ", " + spelled(m->Val) + "]";
  if (auto* r = as<Result>(t)) return "Result[" + spelled(r->Ok) + ", " + spelled(r->Err) + "]";
  return t->String();
}

constexpr std::string_view kDecls = R"(class Box[T] {
  has $.v: T
  has $.p: Pair[T, Int]
}
class Pair[A, B] {
  has $.a: A
  has $.b: B
}
class Plain {
  has $.x: Int
}
enum Maybe[T] {
  Nothing
  Just($v: T)
}
enum Dir[T] {
  North($p: T)
  Right($n: Int)
}
sub describe($m: Maybe[Int]): List[Box[Str]] = []
sub made(): Dir[Str] = Right(1)
sub none(): Maybe[Int] {
  Nothing
}
)";

class InstTest : public CheckTest {
 protected:
  std::string run(std::string_view body) { return check(std::string(kDecls) + "sub main() {\n" + std::string(body) + "\n}\n"); }
  std::string instOf(const ast::Node* n) const { return spelled(info->InstTypeOf(n)); }
  const ast::Node* decl(std::string_view name) const {
    for (ast::Node* d : prog->Decls) {
      if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && c->Name == name) return d;
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && e->Name == name) return d;
    }
    return nullptr;
  }
};

TEST_F(InstTest, AnnotationsKeepTheirArguments) {
  ASSERT_EQ(run("$b: Box[Int] = Box(v: 1, p: Pair(a: 1, b: 2))\n$o: Option[Maybe[Str]] = None\n$i: Int = 1"), "");
  const ast::SubDecl* m = sub("main");
  auto* b = ast::cast<ast::BindingStmt>(m->Body->Stmts[0]);
  EXPECT_EQ(instOf(b->TypeAnn), "Box[Int]");
  // The checker still holds the binding as the class itself.
  EXPECT_EQ(info->DeclType(b), info->DeclType(decl("Box")));
  auto* inst = as<ClassType>(info->InstTypeOf(b->TypeAnn));
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->Generic, info->DeclType(decl("Box")));
  EXPECT_EQ(instOf(ast::cast<ast::BindingStmt>(m->Body->Stmts[1])->TypeAnn), "Option[Maybe[Str]]");
  // Nothing generic named: no record.
  EXPECT_EQ(instOf(ast::cast<ast::BindingStmt>(m->Body->Stmts[2])->TypeAnn), "none");

  const ast::SubDecl* d = sub("describe");
  EXPECT_EQ(instOf(d->Params[0]->TypeAnn), "Maybe[Int]");
  EXPECT_EQ(instOf(d->RetType), "List[Box[Str]]");
  // A field's annotation, in terms of the class's own parameter.
  auto* box = ast::cast<ast::ClassDecl>(decl("Box"));
  EXPECT_EQ(instOf(box->Fields[0]->TypeAnn), "none");
  EXPECT_EQ(instOf(box->Fields[1]->TypeAnn), "Pair[T, Int]");
}

TEST_F(InstTest, ConstructionsAndVariantsAreInstantiatedByTheirValues) {
  ASSERT_EQ(run("$b = Box(v: \"s\", p: Pair(a: \"t\", b: 2))\n$q = Pair(a: 1.5, b: true)\n$x = Plain(x: 1)\n"
                "$j = Just(4)\n$r = Right(1)\n$n = North(\"n\")"),
            "");
  EXPECT_EQ(instOf(stmtExpr("main", 0)), "Box[Str]");
  EXPECT_EQ(instOf(stmtExpr("main", 1)), "Pair[Float, Bool]");
  EXPECT_EQ(instOf(stmtExpr("main", 2)), "none");
  EXPECT_EQ(instOf(stmtExpr("main", 3)), "Maybe[Int]");
  // A variant whose payloads do not name T leaves it open.
  EXPECT_EQ(instOf(stmtExpr("main", 4)), "Dir[<?>]");
  EXPECT_EQ(instOf(stmtExpr("main", 5)), "Dir[Str]");
  // The checker's own types are unchanged: the class and the enum.
  EXPECT_EQ(TypeOf(info, stmtExpr("main", 0)), info->DeclType(decl("Box")));
  EXPECT_EQ(TypeOf(info, stmtExpr("main", 3)), info->DeclType(decl("Maybe")));
}

TEST_F(InstTest, AVariantWithoutPayloadTakesTheExpectedInstantiation) {
  ASSERT_EQ(run("$n: Maybe[Int] = Nothing\nprint(describe(Nothing))\n$z = Nothing\n$m: Maybe[Str] = Just(\"s\")"), "");
  EXPECT_EQ(instOf(stmtExpr("main", 0)), "Maybe[Int]");
  auto* call = ast::cast<ast::CallExpr>(ast::cast<ast::CallExpr>(stmtExpr("main", 1))->Args[0]);
  EXPECT_EQ(instOf(call->Args[0]), "Maybe[Int]");
  EXPECT_EQ(instOf(stmtExpr("main", 2)), "none");
  // A variant call keeps its own record.
  EXPECT_EQ(instOf(stmtExpr("main", 3)), "Maybe[Str]");
  // A sub's result: its expression body, its last value.
  EXPECT_EQ(instOf(sub("made")->ExprBody), "Dir[Str]");
  EXPECT_EQ(instOf(stmtExpr("none", 0)), "Maybe[Int]");
}

TEST_F(InstTest, MessagesAreThoseOfTheUninstantiatedCheck) {
  // Arguments an annotation gives are not compared: the class is itself.
  EXPECT_EQ(run("$b: Box[Int] = Box(v: \"s\", p: Pair(a: \"s\", b: 1))"), "");
  EXPECT_EQ(run("$m: Maybe[Int] = 3"), "26:1: binding $m has type Int, expected Maybe\n");
}

}  // namespace
}  // namespace vorn::typecheck
