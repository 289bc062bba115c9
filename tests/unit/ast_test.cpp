// The syntax tree: the printed form of every node kind (later tests compare
// trees by these forms), kind names and categories, and the arena.
#include "ast/ast.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::ast {
namespace {

// Builds syntax tree nodes by hand, without the parser, and checks their printed forms, categories
// and casts. The fixture owns an arena and makes it current, so the nodes its helpers create live
// until the test ends and need no delete. Tests often print a node, set more fields and print it
// again, so later expectations depend on the earlier assignments. The two Arena tests at the end
// do without the fixture and check allocation, destruction and scoping directly.
class AstTest : public ::testing::Test {
 protected:
  // Must stay declared before scope: members are destroyed in reverse order, so the scope ends
  // while its arena still exists.
  Arena arena;
  ArenaScope scope{arena};

  template <class T>
  T* mk() {
    return make<T>();
  }
  // The name is stored as given, sigil included, so the same helper serves "$x", "%m" and plain
  // function names.
  Expr* ident(const std::string& name) {
    auto* e = mk<IdentExpr>();
    e->Name = name;
    return e;
  }
  Expr* num(std::int64_t v) {
    auto* e = mk<IntLiteral>();
    e->Value = v;
    return e;
  }
  TypeExpr* type(const std::string& name, std::vector<TypeExpr*> params = {}) {
    auto* t = mk<TypeExpr>();
    t->Name = name;
    t->Params = std::move(params);
    return t;
  }
  // Without a type the printed form is just "(param $y)".
  Param* param(const std::string& name, TypeExpr* t = nullptr) {
    auto* p = mk<Param>();
    p->Name = name;
    p->TypeAnn = t;
    return p;
  }
  Block* block(std::vector<Stmt*> stmts = {}) {
    auto* b = mk<Block>();
    b->Stmts = std::move(stmts);
    return b;
  }
  // The wrapper leaves no mark in print: the statement reads exactly like its expression.
  Stmt* exprStmt(Expr* e) {
    auto* s = mk<ExprStmt>();
    s->Expr = e;
    return s;
  }
};

TEST_F(AstTest, TypeExprForms) {
  EXPECT_EQ(type("Int")->String(), "Int");
  EXPECT_EQ(type("Map", {type("Str"), type("List", {type("Int")})})->String(), "Map[Str, List[Int]]");
}

TEST_F(AstTest, DeclarationForms) {
  auto* sub = mk<SubDecl>();
  sub->Body = block();
  EXPECT_EQ(sub->String(), "(sub () (block))");
  // Body is still set here, yet only the expression is printed: ExprBody takes precedence over
  // Body.
  sub->ExprBody = num(1);
  EXPECT_EQ(sub->String(), "(sub () 1)");
  sub->Pub = true;
  sub->Name = "f";
  sub->TypeParams = {"T", "U"};
  sub->Params = {param("$x", type("T")), param("$y")};
  sub->RetType = type("List", {type("T")});
  EXPECT_EQ(sub->String(), "(sub pub f [T U] ((param $x T) (param $y)) (ret List[T]) 1)");

  auto* field = mk<Field>();
  field->Name = "$.x";
  field->TypeAnn = type("Int");
  auto* priv = mk<Field>();
  priv->Name = "@!ys";
  auto* method = mk<SubDecl>();
  method->Name = "m";
  method->Body = block();
  auto* cls = mk<ClassDecl>();
  cls->Name = "C";
  cls->Fields = {field, priv};
  // The same method node is put into the enum further down. That works because parents hold plain
  // pointers and the arena does the destroying.
  cls->Subs = {method};
  EXPECT_EQ(cls->String(), "(class C (field $.x Int) (field @!ys) (sub m () (block)))");
  cls->Pub = true;
  cls->TypeParams = {"T"};
  EXPECT_EQ(cls->String(), "(class pub C [T] (field $.x Int) (field @!ys) (sub m () (block)))");

  auto* bare = mk<VariantDecl>();
  bare->Name = "None";
  auto* some = mk<VariantDecl>();
  some->Name = "Some";
  some->Params = {param("$v", type("T")), param("$w")};
  auto* en = mk<EnumDecl>();
  en->Name = "Opt";
  en->TypeParams = {"T"};
  // A variant without parameters prints as its bare name, one with parameters in parentheses.
  en->Variants = {bare, some};
  en->Subs = {method};
  EXPECT_EQ(en->String(), "(enum Opt [T] None (Some (param $v T) (param $w)) (sub m () (block)))");

  auto* prod = mk<Production>();
  prod->Kind = "token";
  prod->Name = "Word";
  // The stored text is [a-z]+ "x"\d. In print it is quoted, with a backslash put before each quote
  // and backslash.
  prod->Body = "[a-z]+ \"x\"\\d";
  auto* gr = mk<GrammarDecl>();
  gr->Name = "G";
  gr->Productions = {prod};
  EXPECT_EQ(gr->String(), "(grammar G (token Word \"[a-z]+ \\\"x\\\"\\\\d\"))");
  gr->Pub = true;
  // Empties the grammar so that the pub form is seen alone. The same node then goes into the
  // program below in this shorter form.
  gr->Productions.clear();
  EXPECT_EQ(gr->String(), "(grammar pub G)");

  auto* imp = mk<ImportDecl>();
  imp->Path = {"util", "text"};
  auto* prog = mk<Program>();
  EXPECT_EQ(prog->String(), "(program)");
  // Imports print ahead of the declarations. Both sub and gr carry the state left by the steps
  // above.
  prog->Imports = {imp};
  prog->Decls = {sub, gr};
  EXPECT_EQ(prog->String(),
            "(program (import util::text) (sub pub f [T U] ((param $x T) (param $y)) (ret List[T]) 1) (grammar pub G))");
}

TEST_F(AstTest, StatementForms) {
  // A binding wraps its type as "(type Int)", whereas a parameter prints the bare "Int". The node
  // is used again in the hatch body below, in its final mut form.
  auto* bind = mk<BindingStmt>();
  bind->Name = "$x";
  bind->Init = num(1);
  EXPECT_EQ(bind->String(), "(bind $x 1)");
  bind->Mut = true;
  bind->TypeAnn = type("Int");
  EXPECT_EQ(bind->String(), "(bind mut $x (type Int) 1)");

  EXPECT_EQ(exprStmt(ident("x"))->String(), "x");
  auto* inner = mk<SubDecl>();
  inner->Name = "g";
  inner->Body = block();
  // Like ExprStmt, a DeclStmt prints only what it holds.
  auto* decl = mk<DeclStmt>();
  decl->Decl = inner;
  EXPECT_EQ(decl->String(), "(sub g () (block))");

  auto* loop = mk<ForStmt>();
  loop->Vars = {"$k", "$v"};
  loop->Iter = ident("%m");
  loop->Body = block({exprStmt(ident("$k"))});
  EXPECT_EQ(loop->String(), "(for ($k $v) %m (block $k))");

  auto* wh = mk<WhileStmt>();
  wh->Cond = ident("$c");
  wh->Body = block();
  EXPECT_EQ(wh->String(), "(while $c (block))");

  auto* ret = mk<ReturnStmt>();
  // A null Value is a plain return and prints no operand.
  EXPECT_EQ(ret->String(), "(return)");
  ret->Value = num(1);
  EXPECT_EQ(ret->String(), "(return 1)");

  auto* hatch = mk<HatchStmt>();
  hatch->Body = block({bind});
  EXPECT_EQ(hatch->String(), "(hatch (block (bind mut $x (type Int) 1)))");

  auto* armBound = mk<SelectArm>();
  armBound->Bind = "$v";
  armBound->Op = ident("f");
  armBound->Body = block();
  // Bind is left empty, so the arm prints without a name slot.
  auto* armPlain = mk<SelectArm>();
  armPlain->Op = ident("g");
  armPlain->Body = block();
  auto* sel = mk<SelectStmt>();
  EXPECT_EQ(sel->String(), "(select)");
  sel->Arms = {armBound, armPlain};
  // The else block prints after the arms without a keyword of its own, so it is told apart by not
  // being a select-arm.
  sel->Else = block();
  EXPECT_EQ(sel->String(), "(select (select-arm $v f (block)) (select-arm g (block)) (block))");
}

TEST_F(AstTest, LiteralForms) {
  auto* f = mk<FloatLiteral>();
  f->Value = 2.5;
  EXPECT_EQ(f->String(), "2.5");
  // A whole float prints without a point, so its form is the same as that of the integer literal
  // 3. Trees that differ only in this print alike.
  f->Value = 3.0;
  EXPECT_EQ(f->String(), "3");
  f->Value = 1e6;
  EXPECT_EQ(f->String(), "1e+06");
  EXPECT_EQ(num(-42)->String(), "-42");

  auto* s = mk<StringLiteral>();
  // The value is five characters: a, a backslash, a double quote, b and a tab. The ordinary form
  // escapes the middle two and the tab. The raw form puts the value between single quotes
  // unchanged.
  s->Value = "a\\\"b\t";
  EXPECT_EQ(s->String(), "\"a\\\\\\\"b\\t\"");
  s->Raw = true;
  EXPECT_EQ(s->String(), "'a\\\"b\t'");

  auto* t = mk<BoolLiteral>();
  t->Value = true;
  EXPECT_EQ(t->String(), "true");
  // A new BoolLiteral is false until it is set.
  EXPECT_EQ(mk<BoolLiteral>()->String(), "false");
  EXPECT_EQ(mk<UnitLiteral>()->String(), "()");

  auto* list = mk<ListLiteral>();
  EXPECT_EQ(list->String(), "[]");
  list->Elems = {num(1), ident("$x"), mk<UnitLiteral>()};
  EXPECT_EQ(list->String(), "[1 $x ()]");

  auto* p1 = mk<MapPair>();
  p1->Key = ident("a");
  p1->Value = num(1);
  auto* p2 = mk<MapPair>();
  p2->Key = ident("b");
  p2->Value = num(2);
  EXPECT_EQ(p1->String(), "(pair a 1)");
  auto* map = mk<MapLiteral>();
  EXPECT_EQ(map->String(), "{}");
  map->Pairs = {p1, p2};
  EXPECT_EQ(map->String(), "{(pair a 1) (pair b 2)}");

  auto* re = mk<RegexLiteral>();
  re->Pattern = "a<{ $n }>b";
  auto* part = make<RegexPart>();
  part->Expr = ident("$n");
  // The parts do not show in print: the splice is seen only because Pattern holds its source text.
  re->Parts = {part};
  EXPECT_EQ(re->String(), "/a<{ $n }>b/");
}

TEST_F(AstTest, ExpressionForms) {
  auto* pascal = mk<PascalExpr>();
  pascal->Name = "Point";
  EXPECT_EQ(pascal->String(), "Point");
  auto* q = mk<QualifiedExpr>();
  q->Module = "io";
  q->Member = "print";
  EXPECT_EQ(q->String(), "(:: io print)");

  // Operators print first and operands nest in parentheses, so grouping can be read off without
  // knowing any precedence.
  auto* bin = mk<BinaryExpr>();
  bin->Op = "**";
  bin->Left = num(2);
  bin->Right = ident("$n");
  EXPECT_EQ(bin->String(), "(** 2 $n)");
  auto* un = mk<UnaryExpr>();
  un->Op = "!";
  un->Expr = bin;
  EXPECT_EQ(un->String(), "(! (** 2 $n))");

  auto* call = mk<CallExpr>();
  call->Callee = ident("f");
  EXPECT_EQ(call->String(), "(call f)");
  call->Args = {num(1), num(2)};
  // Named arguments print after the positional ones, each marked "named".
  call->Named = {{"a", num(3)}};
  EXPECT_EQ(call->String(), "(call f 1 2 (named a 3))");
  // The lookup gives the argument's value node, or null when the call has no such name.
  EXPECT_EQ(call->namedArg("a")->String(), "3");
  EXPECT_EQ(call->namedArg("b"), nullptr);

  auto* idx = mk<IndexExpr>();
  idx->Object = ident("$s");
  idx->Index = num(0);
  EXPECT_EQ(idx->String(), "(index[] $s 0)");
  // The flag changes only the brackets in the head, [] to {}; object and index print as before.
  idx->Map = true;
  EXPECT_EQ(idx->String(), "(index{} $s 0)");

  auto* fld = mk<FieldExpr>();
  fld->Object = ident("$p");
  fld->Name = "x";
  EXPECT_EQ(fld->String(), "(. $p x)");
  auto* cap = mk<CaptureExpr>();
  cap->Object = ident("$m");
  cap->Name = "year";
  EXPECT_EQ(cap->String(), "(< $m year)");

  auto* range = mk<RangeExpr>();
  range->From = num(0);
  range->To = ident("$n");
  EXPECT_EQ(range->String(), "(range .. 0 $n)");
  range->Open = true;
  EXPECT_EQ(range->String(), "(range ..< 0 $n)");

  auto* qm = mk<QuestionExpr>();
  // Reuses the call above with its arguments, to show that the postfix form nests a whole
  // expression.
  qm->Expr = call;
  EXPECT_EQ(qm->String(), "(? (call f 1 2 (named a 3)))");
}

TEST_F(AstTest, ControlForms) {
  auto* ifx = mk<IfExpr>();
  ifx->Cond = ident("$a");
  ifx->Then = block({exprStmt(num(1))});
  EXPECT_EQ(ifx->String(), "(if $a (block 1))");
  // Else-ifs are links in a list on one IfExpr, not nested IfExprs, and print between the first
  // block and the else.
  auto* link = make<ElseIf>();
  link->Cond = ident("$b");
  link->Then = block({exprStmt(num(2))});
  ifx->ElseIfs = {link};
  ifx->Else = block({exprStmt(num(3))});
  EXPECT_EQ(ifx->String(), "(if $a (block 1) (elseif $b (block 2)) (block 3))");

  // With fields a variant pattern prints in parentheses, without any it is the bare name, as None
  // shows below.
  auto* some = mk<VariantPattern>();
  some->Name = "Some";
  auto* bound = mk<BindingPattern>();
  bound->Name = "$x";
  some->Fields = {bound, mk<WildcardPattern>()};
  auto* armGuarded = mk<MatchArm>();
  armGuarded->Pattern = some;
  armGuarded->Guard = ident("$ok");
  armGuarded->Body = block();
  auto* none = mk<VariantPattern>();
  none->Name = "None";
  auto* lit = mk<LiteralPattern>();
  lit->Value = num(7);
  auto* armNone = mk<MatchArm>();
  armNone->Pattern = none;
  armNone->Body = block();
  auto* armLit = mk<MatchArm>();
  armLit->Pattern = lit;
  armLit->Body = block();
  auto* m = mk<MatchExpr>();
  m->Subject = ident("$v");
  m->Arms = {armGuarded, armNone, armLit};
  EXPECT_EQ(m->String(),
            "(match $v (arm (Some $x _) (guard $ok) (block)) (arm None (block)) (arm 7 (block)))");

  // With no Params the printed form shows the implicit $_. Naming parameters replaces it with a
  // parenthesised list.
  auto* lambda = mk<LambdaExpr>();
  lambda->Body = block({exprStmt(num(1))});
  EXPECT_EQ(lambda->String(), "(lambda $_ (block 1))");
  lambda->Params = {param("$x", type("Int")), param("$y")};
  lambda->RetType = type("Int");
  // As with SubDecl, the expression is printed although Body is still set.
  lambda->ExprBody = ident("$x");
  EXPECT_EQ(lambda->String(), "(lambda ((param $x Int) (param $y)) (ret Int) $x)");
}

TEST_F(AstTest, PositionsAndCategories) {
  Node* n = num(1);
  EXPECT_EQ(n->Start(), (Position{0, 0}));
  n->SetPos({3, 7});
  EXPECT_EQ(n->Start(), (Position{3, 7}));

  // A Block belongs to two categories at once, so code that sorts nodes must not assume that a
  // statement cannot also be an expression.
  Node* b = block();
  EXPECT_TRUE(isStmt(b));
  EXPECT_TRUE(isExpr(b));
  EXPECT_FALSE(isDecl(b));
  EXPECT_TRUE(isExpr(n));
  EXPECT_FALSE(isStmt(n));
  EXPECT_TRUE(isDecl(mk<Program>()));
  EXPECT_TRUE(isDecl(mk<ImportDecl>()));
  EXPECT_TRUE(isStmt(mk<SelectStmt>()));
  EXPECT_TRUE(isPattern(mk<WildcardPattern>()));
  // These kinds are parts of other nodes and fall in no category. The kind name is added to the
  // message because all eight share one assertion.
  for (Node* only : std::vector<Node*>{mk<TypeExpr>(), mk<Param>(), mk<Field>(), mk<VariantDecl>(),
                                       mk<Production>(), mk<MapPair>(), mk<MatchArm>(), mk<SelectArm>()}) {
    EXPECT_FALSE(isDecl(only) || isExpr(only) || isStmt(only) || isPattern(only)) << kindName(only->kind());
  }
  // The category test accepts null and answers false.
  EXPECT_FALSE(isExpr(nullptr));

  EXPECT_TRUE(isa<IntLiteral>(n));
  EXPECT_FALSE(isa<FloatLiteral>(n));
  EXPECT_EQ(cast<IntLiteral>(n)->Value, 1);
  // On a kind mismatch dynCast gives null, so its result has to be checked before use.
  EXPECT_EQ(dynCast<FloatLiteral>(n), nullptr);
  EXPECT_EQ(kindName(NodeKind::RangeExpr), "*ast.RangeExpr");
  EXPECT_EQ(kindName(n->kind()), "*ast.IntLiteral");
  EXPECT_EQ(kindName(NodeKind::Program), "*ast.Program");
  EXPECT_EQ(kindName(NodeKind::VariantPattern), "*ast.VariantPattern");
  // Adding a node kind fails here until the number is raised.
  EXPECT_EQ(kNumNodeKinds, 49);  // and the two position-less records ElseIf, RegexPart
}

TEST(Arena, NodesStayPutAndDieWithTheirArena) {
  // Static because a local class cannot use the automatic variables of the function around it, and
  // the destructor below has to count here.
  static int destroyed = 0;
  struct Probe {
    std::string text = std::string(100, 'x');  // forces a heap allocation
    ~Probe() { ++destroyed; }
  };
  std::vector<Probe*> probes;
  {
    // Lives in an inner block so that it is gone, with its Probes, before the count is checked.
    Arena arena;
    for (int i = 0; i < 10000; ++i) probes.push_back(arena.make<Probe>());
    for (std::size_t i = 1; i < probes.size(); ++i) EXPECT_NE(probes[i], probes[i - 1]);
    EXPECT_EQ(probes.front()->text.size(), 100u);  // still valid after many chunks
    // A lower bound only, which leaves the arena free to count padding as well.
    EXPECT_GE(arena.bytesUsed(), 10000 * sizeof(Probe));
    auto* big = arena.make<std::array<char, 100000>>();  // larger than a chunk
    (*big)[99999] = 'z';
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arena.make<double>()) % alignof(double), 0u);
  }
  // Exactly one destructor call for each Probe: a lower count would mean leaked strings, a higher
  // one double destruction. The pointers in probes dangle by now and are not read.
  EXPECT_EQ(destroyed, 10000);
}

TEST(Arena, ScopeChoosesTheArena) {
  Arena mine;
  // Kept as an address, to compare once the inner scope has ended.
  Arena* outer = &currentArena();
  {
    ArenaScope scope(mine);
    EXPECT_EQ(&currentArena(), &mine);
    // The result is dropped on purpose: only the growth of mine matters, and the arena owns the
    // node.
    make<IntLiteral>();
    EXPECT_GT(mine.bytesUsed(), 0u);
  }
  // Leaving the block ended the scope, which put the previous arena back.
  EXPECT_EQ(&currentArena(), outer);
}

}  // namespace
}  // namespace vorn::ast
