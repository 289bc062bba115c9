// Bindings and the sub's own value, where the refusal rules decide what the
// lowering may take: an if whose value is a list or a map is built only as
// the sub's result.
#include "lower/lowerer.h"

namespace vorn::lower {

// The back end returns a list or map from the branches of an if that
// is the last statement of a sub's block, or the last of a branch of such an
// if (each with an else), and refuses an if of those types anywhere else.
// An empty list a branch ends with is typed by the sub's recorded result,
// as the checker leaves its element open; so is such an if whose record the
// open branch left open (the checker keeps the then-branch's type).
void Lowerer::noteTailIfs(const ast::SubDecl* s, const Ty* ret) {
  if (s && (ret->kind == TyKind::Enum || ret->kind == TyKind::Class) && !ret->args.empty())
    return noteNominalTailIfs(s, ret);
  if (!s || !s->Body || (ret->kind != TyKind::List && ret->kind != TyKind::Map)) return;
  std::vector<const ast::Node*> todo{blockTail(s->Body)};
  while (!todo.empty()) {
    auto* e = ast::dynCast<ast::IfExpr>(todo.back());
    todo.pop_back();
    if (!e || !e->Else) continue;
    tailIfs_.insert(e);
    if (!tys_.FromChecked(tc::TypeOf(fs_->info, e), fs_->subst)) emptyTys_[e] = ret;
    std::vector<const ast::Block*> arms{e->Then};
    for (const ast::ElseIf* ei : e->ElseIfs) arms.push_back(ei->Then);
    arms.push_back(e->Else);
    for (const ast::Block* b : arms)
      if (const ast::Node* t = blockTail(b)) {
        expectEmpty(t, ret);
        todo.push_back(t);
      }
  }
}

// Whether the checker's record `rec` stands for the instantiation `t`,
// its arguments the record leaves unknown taken as any.
bool Lowerer::untoldInstanceOf(const tc::Type* rec, const Ty* t) {
  if (tc::isUnknown(rec)) return true;
  if (!tc::is<tc::EnumType>(rec) && !tc::is<tc::ClassType>(rec)) return false;
  if (tys_.DeclOf(rec) != t->decl) return false;
  const auto [generic, given] = Instantiated(rec);
  if (!given) return true;
  if (given->size() != t->args.size()) return false;
  for (std::size_t i = 0; i < given->size(); ++i)
    if (!tc::isUnknown((*given)[i]) && !tys_.Admits((*given)[i], t->args[i], fs_->subst)) return false;
  return true;
}

// An if a sub ends with, giving an instantiation of a generic enum or
// class: in a copy of a generic sub the checker records the if, and a
// variant of a branch that names none of the enum's parameters
// (`Fail("no")`), by the bare declaration. The copy's result tells both, if
// the records stand for it.
void Lowerer::noteNominalTailIfs(const ast::SubDecl* s, const Ty* ret) {
  std::vector<const ast::Node*> todo{s->ExprBody ? s->ExprBody : s->Body ? blockTail(s->Body) : nullptr};
  while (!todo.empty()) {
    auto* e = ast::dynCast<ast::IfExpr>(todo.back());
    todo.pop_back();
    if (!e || !e->Else) continue;
    const tc::Type* rec = tc::TypeOf(fs_->info, e);
    // One the checker left open is typed by its branches' values.
    if (tys_.FromChecked(rec, fs_->subst) || (!tc::isUnknown(rec) && !tys_.Admits(rec, ret, fs_->subst))) continue;
    if (!tc::isUnknown(rec)) emptyTys_[e] = ret;
    std::vector<const ast::Block*> arms{e->Then};
    for (const ast::ElseIf* ei : e->ElseIfs) arms.push_back(ei->Then);
    arms.push_back(e->Else);
    for (const ast::Block* b : arms)
      if (const ast::Node* t = blockTail(b)) {
        // A variant whose payloads tell none of the enum's parameters the
        // checker records with them unknown: the result tells them.
        auto* call = ast::dynCast<ast::CallExpr>(t);
        if (call && ast::isa<ast::PascalExpr>(call->Callee) && ret->kind == TyKind::Enum &&
            !tys_.FromChecked(recordOf(t), fs_->subst) && untoldInstanceOf(recordOf(t), ret) && useEnum(t, ret))
          emptyTys_[t] = ret;
        expectVariantCall(t, ret);
        todo.push_back(t);
      }
  }
}

// A loop's body gives no value, so an if ending it is a statement whatever
// its branches end with, and so is an if ending one of its branches. The
// back end builds such ifs of lists and maps (and refuses them as any other
// statement): their branches' values are dropped.
void Lowerer::loopBody(const ast::Block* body) {
  std::vector<const ast::Block*> todo{body};
  while (!todo.empty()) {
    const ast::Block* b = todo.back();
    todo.pop_back();
    auto* e = ast::dynCast<ast::IfExpr>(blockTail(b));
    if (!e) continue;
    unusedIfs_.insert(e);
    todo.push_back(e->Then);
    for (const ast::ElseIf* ei : e->ElseIfs) todo.push_back(ei->Then);
    if (e->Else) todo.push_back(e->Else);
  }
  Tail t = block(body->Stmts, true);
  if (!failed() && !t.left) discard(body, t.value);
}

}  // namespace vorn::lower
