// Function values given to parameters whose type the sub leaves open: a
// parameter without annotation that the body calls with arguments, or one
// annotated with a bare `Func`. The checker types such a parameter, and
// every call of it, as open; the older lowering compiles the sub once per
// signature of the functions its calls hand it. So does this lowering: such
// a sub is lowered like a generic one, each open parameter standing for a
// type parameter that the argument's Ty, as lowered, fixes. A parameter's
// Ty then tells what a call of it in the body takes and gives.
//
// Only arguments the checker typed as a function of known parameters and
// result are taken (the older lowering refuses one it typed only as `Func`,
// and guesses Int for a side the checker left open); a call in the body
// passing other than the function's parameters declines, as that lowering
// refuses it.
// Tested by tests/unit/lower_funcs_test.cpp.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "ast/children.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// The most arguments a call of `name` in the tree passes, its lambdas and
// the pieces of its interpolations included, as the older lowering counts
// them.
void callArity(const ast::Node* n, const std::string& name, std::size_t& arity, int depth) {
  if (!n || depth > 10000) return;
  if (auto* c = ast::dynCast<ast::CallExpr>(n))
    if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && id->Name == name)
      arity = std::max(arity, c->Args.size());
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces)
      if (p) callArity(p->Expr, name, arity, depth + 1);
  ast::forEachChild(n, [&](const ast::Node* c) { callArity(c, name, arity, depth + 1); });
}

// How many calls of `name` the tree holds, pieces included.
std::size_t callCount(const ast::Node* n, const std::string& name, int depth) {
  if (!n || depth > 10000) return 0;
  std::size_t count = 0;
  if (auto* c = ast::dynCast<ast::CallExpr>(n))
    if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && id->Name == name) ++count;
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces)
      if (p) count += callCount(p->Expr, name, depth + 1);
  ast::forEachChild(n, [&](const ast::Node* c) { count += callCount(c, name, depth + 1); });
  return count;
}

// The expression a sub's body ends with, when it ends with one.
const ast::Node* tailValue(const ast::SubDecl* s) {
  if (s->ExprBody) return s->ExprBody;
  if (s->Body && !s->Body->Stmts.empty())
    if (auto* e = ast::dynCast<ast::ExprStmt>(s->Body->Stmts.back())) return e->Expr;
  return nullptr;
}

}  // namespace

// The lambdas whose closures a sub returns, as the older lowering finds
// them: the last expression statement's (kept first) and every return's
// (lambdas and nested declarations aside), all written alike, their
// parameters and result annotated; none when the sub also returns another
// value or ends with one.
std::vector<const ast::LambdaExpr*> ReturnedLambdas(const ast::SubDecl* s) {
  std::vector<const ast::LambdaExpr*> found;
  const ast::Node* tail = s->ExprBody;
  if (!tail && s->Body)
    for (auto it = s->Body->Stmts.rbegin(); it != s->Body->Stmts.rend() && !tail; ++it)
      if (auto* e = ast::dynCast<ast::ExprStmt>(*it)) tail = e->Expr;
  if (auto* l = ast::dynCast<ast::LambdaExpr>(tail)) found.push_back(l);
  const ast::Node* last = tailValue(s);
  bool other = last && !ast::isa<ast::LambdaExpr>(last);
  auto annotation = [](const ast::TypeExpr* t) { return t ? t->String() : std::string(); };
  auto alike = [&](const ast::LambdaExpr* a, const ast::LambdaExpr* b) {
    if (a->Params.size() != b->Params.size() || !a->RetType || annotation(a->RetType) != annotation(b->RetType))
      return false;
    for (std::size_t i = 0; i < a->Params.size(); ++i)
      if (!a->Params[i]->TypeAnn || annotation(a->Params[i]->TypeAnn) != annotation(b->Params[i]->TypeAnn))
        return false;
    return true;
  };
  std::vector<const ast::Node*> todo{s->Body};
  while (!todo.empty() && !other) {
    const ast::Node* n = todo.back();
    todo.pop_back();
    if (!n || ast::isa<ast::LambdaExpr>(n) || ast::isa<ast::DeclStmt>(n)) continue;
    if (auto* r = ast::dynCast<ast::ReturnStmt>(n)) {
      auto* l = ast::dynCast<ast::LambdaExpr>(r->Value);
      if (!l)
        other = true;
      else if (found.empty())
        found.push_back(l);
      else if (l != found[0] && !alike(found[0], l))
        other = true;
      else if (l != found[0])
        found.push_back(l);
    }
    ast::forEachChild(n, [&](const ast::Node* c) { todo.push_back(c); });
  }
  if (other) found.clear();
  return found;
}

bool OpenFuncParam(const ast::SubDecl* s, const ast::Param* p) {
  if (p->Name == "$self") return false;
  if (p->TypeAnn) return p->TypeAnn->Name == "Func" && p->TypeAnn->Params.empty();
  std::size_t arity = 0;
  callArity(s->Body, p->Name, arity, 0);
  callArity(s->ExprBody, p->Name, arity, 0);
  return arity > 0;
}

bool OpenFuncSub(const ast::SubDecl* s) {
  if (!s || !s->TypeParams.empty()) return false;
  for (const ast::Param* p : s->Params)
    if (OpenFuncParam(s, p)) return true;
  return false;
}

std::string FuncTag(const Ty* t) {
  std::string tag = "Func";
  for (const Ty* a : t->args) {
    tag += '_';
    tag += a->String();
  }
  return tag;
}

bool Lowerer::openSub(const ast::SubDecl* s) {
  if (!s) return false;
  auto [it, fresh] = openSubs_.try_emplace(s, false);
  if (fresh) it->second = OpenFuncSub(s);
  return it->second;
}

// The arguments given to the open parameters: each a function value the
// checker typed in full, of a signature the older lowering compiles (a
// generic sub's: no Unit result). Their Tys join the substitution under
// the parameters' names, which no type parameter bears.
bool Lowerer::openFuncArgs(const ast::CallExpr* e, const ast::SubDecl* decl,
                           std::span<const ast::Node* const> argNodes, const std::vector<Operand>& args) {
  if (inPiece_ || (!ast::isa<ast::IdentExpr>(e->Callee) && !ast::isa<ast::QualifiedExpr>(e->Callee)))
    return decline(e, "a call of " + decl->Name + " of this form"), false;
  for (std::size_t i = 0; i < decl->Params.size(); ++i) {
    if (!OpenFuncParam(decl, decl->Params[i])) continue;
    const tc::Type* rec = tc::TypeOf(fs_->info, argNodes[i]);
    auto t = tys_.FromChecked(rec, fs_->subst);
    // A lambda's open parts its calls filled (closure.cpp) fit the record.
    const bool typed = t ? *t == args[i].ty : openFuncFits(rec, args[i].ty);
    // A function handed on from a parameter of this sub that takes one is
    // the function this instantiation was given, its Ty the slot's.
    if (!handedOnFunc(argNodes[i], args[i]) && (!tc::as<tc::Func>(rec) || !typed))
      return decline(argNodes[i], "a function value the checker did not type for parameter " + decl->Params[i]->Name),
             false;
    if (!FlatFuncTy(args[i].ty))
      return decline(argNodes[i], "a function value the checker did not type for parameter " + decl->Params[i]->Name),
             false;
    if (!decl->TypeParams.empty() && args[i].ty->args.back()->kind == TyKind::Unit)
      return decline(argNodes[i], "a function of Unit result given to generic " + decl->Name), false;
  }
  return true;
}

// A function handed on from a parameter of this sub that takes one: the
// function this instantiation was given, its Ty the slot's.
bool Lowerer::handedOnFunc(const ast::Node* arg, const Operand& v) const {
  auto* id = ast::dynCast<ast::IdentExpr>(arg);
  return id && FlatFuncTy(v.ty) && funcParamOfSub(id->Name) && v.kind == Operand::Kind::Slot &&
         lookup(id->Name)->slot == v.slot;
}

void Lowerer::openFuncSubst(const ast::SubDecl* decl, const std::vector<Operand>& args, Subst& subst,
                            std::vector<const Ty*>& typeArgs) {
  for (std::size_t i = 0; i < decl->Params.size() && i < args.size(); ++i)
    if (OpenFuncParam(decl, decl->Params[i])) {
      subst[decl->Params[i]->Name] = args[i].ty;
      typeArgs.push_back(args[i].ty);
    }
}

// The Ty of an open parameter in the instantiation being declared; null
// (and declined) when the substitution has none (a class's method).
const Ty* Lowerer::openParamTy(const ast::Param* p, const Subst& subst) {
  auto it = subst.find(p->Name);
  if (it == subst.end() || !FlatFuncTy(it->second)) return decline(p, "parameter " + p->Name), nullptr;
  return it->second;
}

// A sub that declares no result and whose body ends with a call of one of
// its open parameters gives what that function gives; the checker could
// not know it. None otherwise.
const Ty* Lowerer::openFuncResult(const ast::SubDecl* s, const Subst& subst) {
  if (s->RetType || !s->TypeParams.empty()) return nullptr;
  auto* call = ast::dynCast<ast::CallExpr>(tailValue(s));
  auto* id = call ? ast::dynCast<ast::IdentExpr>(call->Callee) : nullptr;
  if (!id) return nullptr;
  for (const ast::Param* p : s->Params)
    if (p->Name == id->Name && OpenFuncParam(s, p)) {
      auto it = subst.find(p->Name);
      return it == subst.end() ? nullptr : it->second->args.back();
    }
  return nullptr;
}

// A sub annotated to give a `Func` (bare or with its parts, which the
// checker leaves open) that ends with the lambda the older lowering makes
// its closure of gives that lambda's function, as the checker typed it.
const Ty* Lowerer::lambdaResult(const ast::SubDecl* s, const Unit& u, const Subst& subst) {
  if (!s->RetType || s->RetType->Name != "Func" || !s->TypeParams.empty()) return nullptr;
  const std::vector<const ast::LambdaExpr*> ls = ReturnedLambdas(s);
  const ast::LambdaExpr* l = ls.empty() ? nullptr : ls[0];
  if (!l || !funcResultTaken(s)) return nullptr;
  auto t = tys_.FromChecked(tc::TypeOf(u.info, l), subst);
  return t && FlatFuncTy(*t) ? *t : nullptr;
}

// A lambda whose parameters the checker left open, written in place as the
// argument of a generic sub for a parameter it leaves open: the checker
// types it again by the sub's calls of that parameter (TypeInfo::RetypedOf).
// The older lowering builds it by the same calls, as the function the
// specialisation takes: taken where that function is known to it, the
// body's one call of the parameter being the value the body ends with, so
// the lambda gives what the call of the sub gives. Lambdas noted here are
// checked against that result when they are lowered (openLambdaTaken).
void Lowerer::noteGivenLambdas(const ast::SubDecl* decl, const tc::Func* sig,
                               std::span<const ast::Node* const> argNodes) {
  if (!decl || decl->TypeParams.empty() || !sig || inPiece_) return;
  for (std::size_t i = 0; i < argNodes.size() && i < decl->Params.size(); ++i) {
    auto* l = ast::dynCast<ast::LambdaExpr>(argNodes[i]);
    const ast::Param* p = decl->Params[i];
    if (!l || !OpenFuncParam(decl, p) || !fs_->info->RetypedOf(l)) continue;
    // Null: a function the older lowering does not know.
    givenLambdas_[l] = nullptr;
    auto [atTail, fresh] = calledAtTail_.try_emplace({decl, i}, false);
    if (fresh) {
      auto* tail = ast::dynCast<ast::CallExpr>(tailValue(decl));
      auto* id = tail ? ast::dynCast<ast::IdentExpr>(tail->Callee) : nullptr;
      atTail->second = id && id->Name == p->Name &&
                       callCount(decl->Body, p->Name, 0) + callCount(decl->ExprBody, p->Name, 0) == 1;
    }
    if (!atTail->second) continue;
    auto ret = tys_.FromChecked(sig->Ret, fs_->subst);
    if (ret) givenLambdas_[l] = *ret;
  }
}

// A read of an open parameter: the checker's record of it is open, its
// slot's Ty the function given.
bool Lowerer::openParamRead(const ast::Node* e, const Operand& v) {
  auto* id = ast::dynCast<ast::IdentExpr>(e);
  if (!id || !FlatFuncTy(v.ty) || inPiece_) return false;
  const Binding* b = lookup(id->Name);
  if (!b || !b->param || b->slot != v.slot) return false;
  const tc::Type* rec = tc::TypeOf(fs_->info, e);
  return rec && tc::isUnknown(rec);
}

}  // namespace vorn::lower
