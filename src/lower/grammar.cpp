// Grammars and parse trees: the grammar declarations of every module (the
// printer writes their parse functions, codegen/grammar.cpp),
// `G.parse(text)` (an Option of the tree's root), a node's `.text` and its
// children by production name (`$t<name>`, an Option of the first such
// child). A node (Bush) is counted on its tree: the tree lives while any
// node or text taken out of it has an owner, so a child or a text outlives
// the node it came from. Nodes are printed, interpolated and compared with
// `==` and `!=` by the per-type table; Options and Results holding them are
// carriers (carriers.cpp), of which the rows that take a function decline
// a node payload, save `and_then` of an Option, as the acceptance pass
// refuses them (carrierPayload). A node's text compared or parsed is read
// where it lies in the parsed text; what is read out of a tree a binding or
// parameter holds is borrowed from it, decided by the ownership pass
// (own.cpp).
// Tested by tests/unit/lower_grammar_test.cpp, lower_fused_test.cpp and
// tests/programs/native/grammar*.
#include <cassert>
#include <optional>
#include <string>

#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

// The acceptance pass refused the grammars the back end does not build (a
// fault the parser found, a production named twice, left recursion, two
// productions with one C name), so every one met here is built.
bool Lowerer::grammarDecl(const Unit& u, const ast::GrammarDecl* g) {
  assert(g->Peg);  // the parser checks every grammar it reads
  grammarIndex_[g] = static_cast<int>(out_.grammars.size());
  out_.grammars.emplace_back(g, u.key);
  return true;
}

// `G.parse(text)`, G a grammar of the module being lowered, written by its
// bare name (the only form the back end builds): the checker's record
// names the grammar it found among the module's own.
Operand Lowerer::grammarParse(const ast::CallExpr* e, const tc::Callee& c) {
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  auto* owner = tc::as<tc::GrammarType>(c.Owner);
  if (!f || !ast::isa<ast::PascalExpr>(f->Object) || !owner || e->Args.size() != 1 || !e->Named.empty())
    return decline(e, "a parse of this form");
  const ast::GrammarDecl* decl = nullptr;
  for (const ast::Node* d : fs_->unit->prog->Decls) {
    auto* g = ast::dynCast<ast::GrammarDecl>(d);
    if (!g || g->Name != owner->Name) continue;
    if (decl) return decline(e, "two grammars named " + g->Name);
    decl = g;
  }
  auto index = decl ? grammarIndex_.find(decl) : grammarIndex_.end();
  if (index == grammarIndex_.end()) return decline(e, "a parse of a grammar of another module");
  const Ty* t = tyOf(e);
  if (failed()) return {};
  if (t != tys_.Option(prim(TyKind::Bush))) return decline(e, "a parse typed " + t->String());
  Operand text = expr(e->Args[0]);
  if (failed()) return {};
  if (text.ty->kind != TyKind::Str) return decline(e->Args[0], "a parse of " + text.ty->String());
  const int d = newSlot(SlotKind::Temp, t);
  emit(Op::ParseGrammar, e, d, text).grammar = index->second;
  return made(slotOperand(d));
}

// `.text` of a node: a Bush has no other field.
Operand Lowerer::bushText(const ast::FieldExpr* e, Operand node) {
  if (e->Name != "text") return decline(e, "the field " + e->Name + " of a Bush");
  return made(compute(Op::BushText, e, prim(TyKind::Str), node));
}

// `$t<name>` of a node; of a Match it belongs to the regex family.
Operand Lowerer::bushCapture(const ast::CaptureExpr* e) {
  Operand node = expr(e->Object);
  if (failed()) return {};
  if (node.ty->kind != TyKind::Bush) return decline(e, "a capture of " + node.ty->String());
  const Ty* t = tys_.Option(node.ty);
  return made(compute(Op::BushCap, e, t, node, strConst(e->Name)));
}

// `.text` of a node as the checker types it, none for any other node.
const ast::FieldExpr* Lowerer::nodeTextOf(const ast::Node* e) {
  auto* f = ast::dynCast<ast::FieldExpr>(e);
  if (!f || f->Name != "text" || verdict_->atNode.contains(f)) return nullptr;
  const tc::Type* object = typeRecord(f->Object);
  return tc::as<tc::BushType>(object) ? f : nullptr;
}

// The text is read where it lies in the parsed text: no Str is made for it.
// parse_int of a Match's named group is read where it lies too (regex.cpp).
std::optional<Operand> Lowerer::nodeTextParse(const BuiltinCall& c) {
  const ast::FieldExpr* f = c.args.size() == 1 ? nodeTextOf(c.args[0]) : nullptr;
  if (!f) return c.args.size() == 1 ? matchGroupParse(c) : std::nullopt;
  const Ty* t = tyOf(c.call);
  if (failed()) return Operand{};
  if (t != tys_.Result(prim(TyKind::Int), prim(TyKind::Str))) return decline(c.call, "parse_int typed " + t->String());
  Operand node = expr(f->Object);
  if (failed()) return Operand{};
  if (node.ty->kind != TyKind::Bush) return decline(f->Object, "a text of " + node.ty->String());
  return made(compute(Op::BushParseInt, c.call, t, node));
}

// `n.text == s` and `!=`, either side the node's text: compared where the
// text lies in the parsed text, so no Str is made for the node. Sides run
// left to right as any comparison's.
std::optional<Operand> Lowerer::nodeTextCompare(const ast::BinaryExpr* e) {
  if (e->Op != "==" && e->Op != "!=") return std::nullopt;
  const ast::FieldExpr* left = nodeTextOf(e->Left);
  const ast::FieldExpr* right = left ? nullptr : nodeTextOf(e->Right);
  if (!left && !right) return std::nullopt;
  Operand first = expr(left ? left->Object : e->Left);
  if (failed()) return Operand{};
  first = hold(first, e, e->Right);
  Operand second = expr(left ? e->Right : right->Object);
  if (failed()) return Operand{};
  const Operand& node = left ? first : second;
  const Operand& text = left ? second : first;
  if (node.ty->kind != TyKind::Bush) return decline(e, "a text of " + node.ty->String());
  if (text.ty->kind != TyKind::Str) return decline(e, "operands of two types");
  const Ty* boolTy = prim(TyKind::Bool);
  Operand eq = compute(Op::BushTextEq, e, boolTy, node, text);
  return e->Op == "==" ? eq : compute(Op::Not, e, boolTy, eq);
}

}  // namespace vorn::lower
