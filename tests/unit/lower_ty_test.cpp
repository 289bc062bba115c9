// Ty on its own: interning (one pointer per type), the mapping of the
// checker's types with a substitution, its errors, nominal types of two
// modules, and layouts of classes, enums and carriers.
#include <gtest/gtest.h>

#include "ast/arena.h"
#include "lower/ty.h"
#include "typecheck/types.h"

namespace vorn::lower {
namespace {

namespace tc = typecheck;

// Gives each test a fresh arena and type table, so no interned pointer, named declaration or
// cached layout passes from one test to another. Members are built in the order declared: the
// arena before the scope that refers to it, and the table before the three primitives taken from
// it.
class TyTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  TyTable tys;
  const Ty* I = tys.Prim(TyKind::Int);
  const Ty* S = tys.Prim(TyKind::Str);
  const Ty* B = tys.Prim(TyKind::Bool);

  // Sets only the name and the type parameters. Fields go on the checker's class type instead, and
  // two calls with one name make two distinct declarations.
  ast::ClassDecl* classDecl(std::string name, std::vector<std::string> params = {}) {
    auto* c = ast::make<ast::ClassDecl>();
    c->Name = std::move(name);
    c->TypeParams = std::move(params);
    return c;
  }
};

TEST_F(TyTest, SamePartsSamePointer) {
  EXPECT_EQ(tys.List(I), tys.List(tys.Prim(TyKind::Int)));
  // The inner lists intern to one pointer first, which lets the two maps around them match as
  // well.
  EXPECT_EQ(tys.Map(S, tys.List(I)), tys.Map(S, tys.List(I)));
  EXPECT_EQ(tys.Func({I, S}, B), tys.Func({I, S}, B));
  EXPECT_NE(tys.List(I), tys.List(S));
  EXPECT_NE(tys.Option(I), tys.List(I));
  // The order of the arguments is part of the identity, not just which types occur.
  EXPECT_NE(tys.Result(I, S), tys.Result(S, I));
  EXPECT_NE(tys.Func({I}, B), tys.Func({}, B));
  // A list needs an element type, so asking for it as a primitive yields null, not a type.
  EXPECT_EQ(tys.Prim(TyKind::List), nullptr);  // not a primitive
}

TEST_F(TyTest, FromCheckedWithSubstitution) {
  const tc::Type* T = tc::newTypeParam("T");
  // The substitution is keyed by the parameter's name, so T becomes Int at any depth: Map[Str,
  // List[T]] comes out as Map[Str, List[Int]].
  Subst subst{{"T", I}};
  struct Case {
    const tc::Type* checked;
    const Ty* want;
    std::string printed;
  } cases[] = {
      {tc::intType(), I, "Int"},
      {tc::unitType(), tys.Prim(TyKind::Unit), "Unit"},
      {tc::newList(tc::strType()), tys.List(S), "List[Str]"},
      {tc::newMap(tc::strType(), tc::newList(T)), tys.Map(S, tys.List(I)), "Map[Str, List[Int]]"},
      {tc::newOption(T), tys.Option(I), "Option[Int]"},
      {tc::newResult(T, tc::strType()), tys.Result(I, S), "Result[Int, Str]"},
      {tc::newFunc({T, tc::boolType()}, T), tys.Func({I, B}, I), "Func[Int, Bool, Int]"},
      {tc::newRegexType(), tys.Prim(TyKind::Regex), "Regex"},
      {tc::matchType(), tys.Prim(TyKind::Match), "Match"},
  };
  for (const Case& c : cases) {
    auto got = tys.FromChecked(c.checked, subst);
    // Stops the test on an error, since the lines below dereference the result.
    ASSERT_TRUE(got) << c.printed << ": " << got.error();
    // Comparing pointers is enough here, because both sides are interned in the same table.
    EXPECT_EQ(*got, c.want) << c.printed;
    EXPECT_EQ((*got)->String(), c.printed);
  }
}

TEST_F(TyTest, WhatHasNoTy) {
  struct Case {
    const tc::Type* checked;
    std::string error;
  } cases[] = {
      {nullptr, "a value the checker recorded no type for"},
      {tc::newList(tc::newTypeParam("T")), "a value of type parameter T, which stands for no type here"},
      {tc::newTypeParam("Func"), "a function value the checker typed only as Func"},
      {tc::unknownType(), "a value whose type the checker left unknown"},
      {tc::newClassType("Point"), "no declaration known for type Point"},
  };
  for (const Case& c : cases) {
    // No substitution is passed, which leaves T unbound. The parameter named Func gets a message
    // of its own, and Point fails because NameDecl was never called for it.
    auto got = tys.FromChecked(c.checked);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
  // A generic class's record does not say which instance it is.
  tc::ClassType* box = tc::newClassType("Box");
  // The declared parameter T is what makes the conversion fail; a Box declared without parameters
  // converts, as the next test shows.
  tys.NameDecl(box, classDecl("Box", {"T"}), "");
  auto got = tys.FromChecked(box);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the checker's type does not tell the type arguments of Box");
}

TEST_F(TyTest, TwoModulesBoxesDiffer) {
  tc::ClassType* mine = tc::newClassType("Box");
  tc::ClassType* theirs = tc::newClassType("Box");
  tys.NameDecl(mine, classDecl("Box"), "");
  // The last argument qualifies the printed name: "geo" gives geo::Box, while an empty one leaves
  // plain Box.
  tys.NameDecl(theirs, classDecl("Box"), "geo");
  auto a = tys.FromChecked(mine), b = tys.FromChecked(theirs);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ((*a)->String(), "Box");
  EXPECT_EQ((*b)->String(), "geo::Box");
  EXPECT_EQ(*tys.FromChecked(tc::newList(mine)), tys.List(*a));
}

TEST_F(TyTest, Layouts) {
  // class Pair[T] { has $.a: T  has $.n: Int }, at Str
  tc::ClassType* pair = tc::newClassType("Pair");
  pair->Fields = {{"a", tc::newTypeParam("T")}, {"n", tc::intType()}};
  ast::ClassDecl* decl = classDecl("Pair", {"T"});
  tys.NameDecl(pair, decl, "");
  // Built directly from the declaration and its arguments, because FromChecked cannot tell the
  // instance of a generic class.
  const Ty* pairStr = tys.Nominal(TyKind::Class, decl, "", {S});
  EXPECT_EQ(pairStr->String(), "Pair[Str]");
  auto layout = tys.LayoutOf(pairStr);
  ASSERT_TRUE(layout) << layout.error();
  ASSERT_EQ((*layout)->parts.size(), 1u);
  // The slots follow the order of the checker's fields, with T replaced by the instance's
  // argument: a: T becomes Str, and n stays Int.
  const auto& slots = (*layout)->parts[0].slots;
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].name, "a");
  EXPECT_EQ(slots[0].ty, S);
  EXPECT_EQ(slots[1].ty, I);
  EXPECT_EQ(*tys.LayoutOf(pairStr), *layout);  // made once
  EXPECT_NE(*tys.LayoutOf(tys.Nominal(TyKind::Class, decl, "", {I})), *layout);

  // enum Shape { Dot  Line($a: Int, $b: Int) }
  tc::EnumType* shape = tc::newEnumType("Shape");
  shape->Variants = {{"Dot", {}}, {"Line", {tc::intType(), tc::intType()}}};
  auto* edecl = ast::make<ast::EnumDecl>();
  edecl->Name = "Shape";
  tys.NameDecl(shape, edecl, "");
  auto e = tys.LayoutOf(*tys.FromChecked(shape));
  ASSERT_TRUE(e) << e.error();
  // An enum has one part per variant, in order, where a class has a single part.
  ASSERT_EQ((*e)->parts.size(), 2u);
  EXPECT_EQ((*e)->parts[0].name, "Dot");
  EXPECT_TRUE((*e)->parts[0].slots.empty());
  EXPECT_EQ((*e)->parts[1].slots.size(), 2u);

  auto opt = tys.LayoutOf(tys.Option(B));
  ASSERT_TRUE(opt);
  EXPECT_EQ((*opt)->parts[1].name, "Some");
  EXPECT_EQ((*opt)->parts[1].slots[0].ty, B);
  auto res = tys.LayoutOf(tys.Result(I, S));
  ASSERT_TRUE(res);
  // Part 1 of Result[Int, Str] holds the second argument, Str.
  EXPECT_EQ((*res)->parts[1].slots[0].ty, S);
  // A primitive has no layout, so the lookup fails.
  EXPECT_FALSE(tys.LayoutOf(I));
}

}  // namespace
}  // namespace vorn::lower
