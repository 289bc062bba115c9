// The type model on its own: printed forms, the asymmetric Equal,
// assignable, binding and substitution of type parameters, annotations,
// scopes and the result tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/arena.h"
#include "ast/ast.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::typecheck {
namespace {

class TypesTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};

  const Type* I = intType();
  const Type* F = floatType();
  const Type* S = strType();
  const Type* B = boolType();
  const Type* U = unitType();
  const Type* N = neverType();
  const Type* Q = unknownType();
  const Type* T = newTypeParam("T");

  ast::TypeExpr* ann(std::string name, std::vector<ast::TypeExpr*> params = {}) {
    auto* t = ast::make<ast::TypeExpr>();
    t->Name = std::move(name);
    t->Params = std::move(params);
    return t;
  }
};

TEST_F(TypesTest, PrintedForms) {
  ClassType* point = newClassType("Point");
  EnumType* color = newEnumType("Color");
  struct Case {
    const Type* t;
    std::string want;
  } cases[] = {
      {I, "Int"},
      {F, "Float"},
      {S, "Str"},
      {B, "Bool"},
      {U, "Unit"},
      {N, "Never"},
      {ast::make<Prim>(9), "<?>"},
      {Q, "<?>"},
      {newList(I), "List[Int]"},
      {newMap(S, newList(Q)), "Map[Str, List[<?>]]"},
      {newOption(T), "Option[T]"},
      {newResult(I, S), "Result[Int, Str]"},
      {newFunc({}, U), "sub(): Unit"},
      {newFunc({I, S}, newOption(I)), "sub(Int, Str): Option[Int]"},
      {newFunc({newFunc({I}, B)}, newList(point)), "sub(sub(Int): Bool): List[Point]"},
      {point, "Point"},
      {color, "Color"},
      {newGrammarType("Calc"), "Calc"},
      {newGrammarType(""), ""},
      {rangeType(), "Range"},
      {newRegexType({"", "y"}, 1), "Regex"},
      {matchType(), "Match"},
      {bushType(), "Bush"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.t->String(), c.want);
}

TEST_F(TypesTest, EqualIsDecidedByTheReceiver) {
  struct Case {
    const Type* a;
    const Type* b;
    bool want;
  } cases[] = {
      {Q, I, true},
      {I, Q, false},
      {I, I, true},
      {I, F, false},
      {ast::make<Prim>(kInt), I, true},  // primitives compare by kind
      {newMap(S, Q), newMap(S, I), true},
      {newMap(S, I), newMap(S, Q), false},
      {newList(Q), newList(I), true},
      {newList(I), newList(Q), false},
      {newList(I), newOption(I), false},
      {newResult(I, Q), newResult(I, S), true},
      {newResult(I, S), newResult(I, B), false},
      {newRegexType({"", "a"}, 1), newRegexType({"", "b", "c"}, 2), true},
      {newClassType("P"), newClassType("P"), true},
      {newClassType("P"), newEnumType("P"), false},
      {newEnumType("E"), newEnumType("F"), false},
      {newGrammarType(""), newGrammarType("Calc"), false},
      {T, newTypeParam("T"), true},
      {T, newTypeParam("U"), false},
      {T, I, false},
      {T, Q, false},
      {newFunc({I}, B), newFunc({I}, B), true},
      {newFunc({Q}, B), newFunc({I}, B), true},
      {newFunc({I}, B), newFunc({Q}, B), false},
      {newFunc({I}, B), newFunc({I, I}, B), false},
      {newFunc({I}, Q), newFunc({I}, S), true},
      {rangeType(), ast::make<RangeType>(), true},
      {matchType(), bushType(), false},
      {Q, nullptr, true},
      {I, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->Equal(c.b), c.want) << c.a->String() << " accepting " << (c.b ? c.b->String() : "absent");
  }
}

TEST_F(TypesTest, Assignable) {
  struct Case {
    const Type* actual;
    const Type* expected;
    bool want;
  } cases[] = {
      {N, I, true},
      {I, N, false},
      {N, N, true},
      {Q, N, true},
      {T, N, true},
      {I, T, true},
      {T, I, true},
      {I, Q, true},
      {Q, I, true},
      {I, S, false},
      {newList(N), newList(I), true},
      {newList(I), newList(N), false},
      {newOption(T), newOption(S), true},
      {newOption(I), newList(I), false},
      {newMap(S, N), newMap(S, I), true},
      {newMap(S, I), newMap(S, S), false},
      {newResult(N, S), newResult(I, S), true},
      {newResult(I, I), newResult(I, S), false},
      {newList(I), newList(Q), true},  // unlike Equal
      {newFunc({I}, B), newFunc({I, I}, B), false},
      {newFunc({I}, B), newFunc({Q}, B), true},
      {newFunc({I}, B), newFunc({I}, I), false},
      {newFunc({I}, N), newFunc({I}, S), true},
      {newFunc({I}, B), I, false},
      {newClassType("P"), newClassType("P"), true},
      {newClassType("P"), newClassType("Q"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assignable(c.actual, c.expected), c.want) << c.actual->String() << " to " << c.expected->String();
  }
}

// A generic sub returning Result[T, T], applied to its own result again and
// again, builds a type whose two parts are one record: a tree of 2^depth
// leaves in 2 * depth records. Comparing such a type with itself must not
// walk the tree.
TEST_F(TypesTest, SharedPartsAreNotWalkedTwice) {
  const Type* shared = T;
  for (int i = 0; i < 200; ++i) shared = newResult(shared, shared);
  const Type* f = newFunc({shared}, newList(shared));
  EXPECT_TRUE(shared->Equal(shared));
  EXPECT_TRUE(f->Equal(f));
  EXPECT_TRUE(assignable(shared, shared));
  EXPECT_TRUE(assignable(f, f));
  Bindings b;
  BindTypeParams(f, f, b);
  EXPECT_TRUE(b.empty());
  // Another record of the same shape is still compared part by part.
  EXPECT_FALSE(newResult(shared, I)->Equal(newResult(shared, S)));
  EXPECT_FALSE(assignable(newOption(newResult(shared, I)), newOption(newResult(shared, S))));
}

// Each level doubles the last: `depth` records that print as 2^depth leaves.
const Type* doubling(const Type* leaf, int depth) {
  const Type* t = leaf;
  for (int i = 0; i < depth; ++i) t = newResult(t, newFunc({t}, t));
  return t;
}

// Two such types built apart share no record with each other, so every walk
// must remember the pairs it has settled, not just stop at one record met
// on both sides.
TEST_F(TypesTest, WalksOverSharedPartsTakeTimeInTheirRecords) {
  const Type* a = doubling(I, 60);
  const Type* b = doubling(I, 60);
  EXPECT_TRUE(a->Equal(b));
  EXPECT_TRUE(assignable(a, b));
  const Type* c = newResult(a, doubling(S, 60));
  EXPECT_FALSE(newResult(b, b)->Equal(c));
  EXPECT_FALSE(assignable(newResult(b, b), c));
  EXPECT_TRUE(assignable(newResult(b, doubling(N, 60)), newResult(a, a)));  // Never at every leaf

  // Binding and substitution follow the records too.
  const Type* overT = doubling(T, 60);
  Bindings bound;
  BindTypeParams(overT, a, bound);
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound.at("T"), I);
  const Type* sub = SubstituteTypeParams(overT, bound);
  EXPECT_NE(sub, a);
  EXPECT_TRUE(sub->Equal(a));
  EXPECT_TRUE(a->Equal(sub));

  // A message prints at most kMessageTypeLimit bytes of a type, then "…".
  const std::string text = messageString(a);
  EXPECT_EQ(text.substr(0, 14), "Result[Result[");
  EXPECT_EQ(text.size(), kMessageTypeLimit + std::string_view("…").size());
  EXPECT_EQ(text.substr(kMessageTypeLimit), "…");
  EXPECT_EQ(messageString(newList(I)), "List[Int]");
  EXPECT_EQ(messageString(nullptr), "<?>");
}

// The binding walk settles pairs met again and goes from the last pair to
// the first; the last binding of a name must still win, as in a forward
// walk that visits every pair.
TEST_F(TypesTest, TheLastBindingWinsOverSharedParts) {
  const Type* pairT = newResult(T, T);
  const Type* actual = newResult(I, S);  // T is Int, then Str
  // Enough other pairs around them that a walk in either direction
  // remembers what it settles by the time it reaches them.
  const Type* V = newTypeParam("V");
  TypeList declared, given;
  auto pad = [&] {
    for (int i = 0; i < 200; ++i) {
      declared.push_back(newList(V));
      given.push_back(newList(newList(I)));
    }
  };
  pad();
  declared.insert(declared.end(), {pairT, newOption(T), pairT});
  given.insert(given.end(), {actual, newOption(B), actual});
  pad();
  Bindings b;
  BindTypeParams(newFunc(declared, V), newFunc(given, F), b);
  EXPECT_EQ(b.at("T"), S);  // the second pairT's Err, after Option's Bool
  EXPECT_EQ(b.at("V"), F);  // the result comes last
}

TEST_F(TypesTest, BindTypeParams) {
  const Type* U2 = newTypeParam("U");
  Bindings b;
  // The result's binding of T replaces the parameter's; U has no partner.
  BindTypeParams(newFunc({T, U2}, T), newFunc({I}, S), b);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b.at("T"), S);

  Bindings open;
  BindTypeParams(T, Q, open);
  BindTypeParams(T, newTypeParam("X"), open);
  BindTypeParams(newList(T), newOption(I), open);  // kinds differ
  BindTypeParams(nullptr, I, open);
  EXPECT_TRUE(open.empty());

  Bindings deep;
  BindTypeParams(newMap(S, newResult(T, U2)), newMap(S, newResult(newList(I), B)), deep);
  EXPECT_EQ(deep.at("T")->String(), "List[Int]");
  EXPECT_EQ(deep.at("U"), B);
}

TEST_F(TypesTest, SubstituteTypeParams) {
  Bindings b{{"T", I}};
  EXPECT_EQ(SubstituteTypeParams(nullptr, b), nullptr);
  EXPECT_EQ(SubstituteTypeParams(T, b), I);
  EXPECT_EQ(SubstituteTypeParams(newFunc({T, newTypeParam("U")}, newOption(T)), b)->String(),
            "sub(Int, U): Option[Int]");

  // An unbound parameter stays, in a new record; class types are returned
  // as they are, fields not looked into.
  const List* listOfT = newList(newTypeParam("E"));
  const Type* same = SubstituteTypeParams(listOfT, b);
  EXPECT_NE(same, listOfT);
  EXPECT_EQ(same->String(), "List[E]");
  ClassType* box = newClassType("Box");
  box->Fields.push_back({"v", T, true});
  EXPECT_EQ(SubstituteTypeParams(box, b), box);
}

TEST_F(TypesTest, TypeFromAST) {
  EXPECT_EQ(typeFromAST(nullptr), nullptr);
  struct Case {
    ast::TypeExpr* a;
    std::string want;
    TypeKind kind;
  } cases[] = {
      {ann("Int"), "Int", TypeKind::Prim},
      {ann("Never"), "Never", TypeKind::Prim},
      {ann("List", {ann("Int")}), "List[Int]", TypeKind::List},
      {ann("Map", {ann("Str"), ann("List", {ann("Bool")})}), "Map[Str, List[Bool]]", TypeKind::Map},
      {ann("Option", {ann("T")}), "Option[T]", TypeKind::Option},
      {ann("Result", {ann("Int"), ann("Str")}), "Result[Int, Str]", TypeKind::Result},
      {ann("Range"), "Range", TypeKind::Range},
      {ann("Regex"), "Regex", TypeKind::Regex},
      {ann("Match"), "Match", TypeKind::Match},
      {ann("Bush"), "Bush", TypeKind::Bush},
      {ann("Grammar"), "", TypeKind::Grammar},
      {ann("Chan", {ann("Int")}), "<?>", TypeKind::Unknown},
      {ann("Chan"), "<?>", TypeKind::Unknown},
      {ann("Option"), "<?>", TypeKind::Unknown},
      {ann("List"), "<?>", TypeKind::Unknown},
      {ann("Int", {ann("Str")}), "<?>", TypeKind::Unknown},
      {ann("Map", {ann("Str")}), "<?>", TypeKind::Unknown},
      {ann("Box", {ann("Int")}), "Box", TypeKind::TypeParam},
      {ann("int"), "int", TypeKind::TypeParam},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    const Type* t = typeFromAST(c.a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->String(), c.want) << c.a->String();
    EXPECT_EQ(t->kind(), c.kind) << c.a->String();
  }
  EXPECT_EQ(typeFromAST(ann("Str")), strType());  // the shared record
  // The bare "Grammar" equals no declared grammar.
  EXPECT_FALSE(typeFromAST(ann("Grammar"))->Equal(newGrammarType("Calc")));
}

TEST_F(TypesTest, OpennessTests) {
  EXPECT_TRUE(openType(Q));
  EXPECT_TRUE(openType(T));
  EXPECT_FALSE(openType(N));
  EXPECT_TRUE(isNever(N));
  EXPECT_FALSE(isNever(ast::make<Prim>(kUnit)));
  EXPECT_FALSE(isNever(nullptr));
  EXPECT_FALSE(isUnknown(nullptr));
}

TEST_F(TypesTest, ScopesResolveOutwardAndTellBoundaries) {
  TypeEnv root = NewTypeEnv();
  root.Set("f", I);
  root.SetMut("$n", I);
  TypeEnv sub = root.NewFuncChild();
  sub.Set("$p", S);
  TypeEnv block = sub.NewChild();
  TypeEnv lambda = block.NewFuncChild();

  auto own = sub.Resolve("$p");
  ASSERT_NE(own.found, nullptr);
  EXPECT_FALSE(own.crossed);  // bound in the boundary scope itself

  auto fromBlock = block.Resolve("$p");
  EXPECT_FALSE(fromBlock.crossed);
  auto fromLambda = lambda.Resolve("$p");
  EXPECT_TRUE(fromLambda.crossed);
  auto outer = block.Resolve("$n");
  ASSERT_NE(outer.found, nullptr);
  EXPECT_TRUE(outer.found->mut);
  EXPECT_TRUE(outer.crossed);

  EXPECT_EQ(lambda.Resolve("$zz").found, nullptr);
  EXPECT_EQ(lambda.Get("$zz"), nullptr);

  // Set replaces in its own scope only; the child's binding shadows.
  block.Set("f", S);
  EXPECT_EQ(block.Get("f"), S);
  EXPECT_EQ(root.Get("f"), I);
  block.SetMut("f", B);
  EXPECT_EQ(block.Get("f"), B);
  EXPECT_TRUE(block.Resolve("f").found->mut);
}

TEST_F(TypesTest, TypeInfoTablesAreKeyedByNodeIdentity) {
  auto* a = ast::make<ast::IntLiteral>();
  auto* b = ast::make<ast::IntLiteral>();  // an equal copy is another key
  TypeInfo* info = newTypeInfo();
  info->recordExpr(a, I);
  EXPECT_EQ(info->TypeOf(a), I);
  EXPECT_EQ(info->TypeOf(b), nullptr);
  info->recordExpr(a, S);  // the later inference wins
  EXPECT_EQ(info->TypeOf(a), S);
  info->recordExpr(a, nullptr);
  info->recordExpr(nullptr, I);
  EXPECT_EQ(info->TypeOf(a), S);

  const Func* sig = newFunc({I}, B);
  info->recordCallSig(b, sig);
  info->recordSubSig(a, sig);
  info->recordCallSig(a, nullptr);
  EXPECT_EQ(info->CallSig(b), sig);
  EXPECT_EQ(info->CallSig(a), nullptr);
  EXPECT_EQ(info->SubSig(a), sig);

  EXPECT_EQ(TypeOf(nullptr, a), nullptr);
  EXPECT_EQ(CallSig(nullptr, b), nullptr);
  EXPECT_EQ(SubSig(nullptr, a), nullptr);
  EXPECT_EQ(TypeOf(info, a), S);
}

TEST_F(TypesTest, ErrorText) {
  Error e{{3, 14}, "undefined binding $x"};
  EXPECT_EQ(e.String(), "3:14: undefined binding $x");
}

}  // namespace
}  // namespace vorn::typecheck
