// Function values given to parameters whose type the sub leaves open: a
// parameter without annotation that the body calls with arguments, or one
// annotated `Func` (bare, or, in a sub that is not generic, with parts the
// annotation names but nothing holds the caller to). The checker types such
// a parameter, and every call of it, as open; the back end compiles the sub
// once per signature of the functions its calls hand it: such a sub is
// lowered like a generic one, each open parameter standing for a type
// parameter that the argument's Ty, as lowered, fixes. A parameter's Ty
// then tells what a call of it in the body takes and gives.
//
// An argument is taken where its Ty is the function built for it: the
// checker's record, its open parts filled from the sub's calls of the
// parameter or else its annotation, Int for what stays open (one typed only
// as `Func` is refused); a call in the body passing other than the
// function's parameters declines, as the acceptance pass refuses it.
// Tested by tests/unit/lower_funcs_test.cpp.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "ast/children.h"
#include "codegen/astwalk.h"
#include "codegen/subshape.h"
#include "codegen/gentags.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// The most arguments a call of `name` in the tree passes, its lambdas and
// the pieces of its interpolations included.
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

// The expression a sub's body ends with, when it ends with one.
const ast::Node* tailValue(const ast::SubDecl* s) { return s->ExprBody ? s->ExprBody : blockTail(s->Body); }

}  // namespace

// The lambdas whose closures a sub returns: the last expression statement's
// (kept first) and every return's (lambdas and nested declarations aside),
// all written alike, their parameters and result annotated; none when the sub
// also returns another value or ends with one.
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
      if (!l || (!found.empty() && l != found[0] && !alike(found[0], l))) other = true;
      else if (found.empty() || l != found[0]) found.push_back(l);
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

// The function a call gives a parameter annotated `Func[P..., R]` of a sub
// that is not generic is taken as an open one is, whatever the annotation
// says: the checker leaves it open too.
bool CopiedFuncParam(const ast::SubDecl* s, const ast::Param* p) {
  return OpenFuncParam(s, p) || (s->TypeParams.empty() && p->TypeAnn && p->TypeAnn->Name == "Func");
}

bool OpenFuncSub(const ast::SubDecl* s) {
  return s && s->TypeParams.empty() &&
         std::ranges::any_of(s->Params, [&](const ast::Param* p) { return CopiedFuncParam(s, p); });
}

bool OpenFuncMember(const ast::SubDecl* s) {
  return s && s->TypeParams.empty() &&
         std::ranges::any_of(s->Params, [&](const ast::Param* p) { return OpenFuncParam(s, p); });
}

bool SpecialisedCall(const tc::Callee& c, const ast::SubDecl* d) {
  return !d->TypeParams.empty() || (c.Kind == tc::CalleeKind::Sub ? OpenFuncSub(d) : OpenFuncMember(d));
}

std::string FuncTag(const Ty* t) {
  std::string tag = "Func";
  for (const Ty* a : t->args) {
    tag += '_';
    tag += a->String();
  }
  return tag;
}

// A class's or an enum's sub is compiled once, by either lowering.
bool Lowerer::openSub(const ast::SubDecl* s) {
  if (!s) return false;
  auto [it, fresh] = openSubs_.try_emplace(s, false);
  if (fresh)
    it->second =
        OpenFuncSub(s) && !classOfSub_.contains(s) && !methodOwner_.contains(s) && !genericOwner_.contains(s);
  return it->second;
}

// The arguments given to the open parameters: each a function value of a
// signature the back end compiles (a generic sub's: no Unit result), typed
// so: a generic sub's as the checker typed it in full; another's as its
// open parts are filled (copiedFuncTy), or, where the arguments are typed
// apart from the checker's records (in an interpolation's piece, and in the
// method form on a value of no class or enum, `5.twice($f)`), a closure
// the checker typed in full. Their Tys join the substitution under the
// parameters' names, which no type parameter bears.
bool Lowerer::openFuncArgs(const ast::CallExpr* e, const ast::SubDecl* decl,
                           std::span<const ast::Node* const> argNodes, const std::vector<Operand>& args) {
  const bool methodForm = !ast::isa<ast::IdentExpr>(e->Callee) && !ast::isa<ast::QualifiedExpr>(e->Callee);
  const bool onValue = methodForm && !inPiece_ && ast::isa<ast::FieldExpr>(e->Callee) && !args.empty() &&
                       args[0].ty->kind != TyKind::Class && args[0].ty->kind != TyKind::Enum;
  if (((inPiece_ || methodForm) && !decl->TypeParams.empty()) || (methodForm && !onValue))
    return decline(e, "a call of " + decl->Name + " of this form"), false;
  for (std::size_t i = 0; i < decl->Params.size(); ++i) {
    const ast::Param* p = decl->Params[i];
    if (!CopiedFuncParam(decl, p)) continue;
    bool typed = false;
    if (inPiece_ || methodForm) {
      typed = namedClosure(argNodes[i], args[i].ty) || closureCall(argNodes[i], args[i].ty) ||
              (methodForm && writtenClosure(argNodes[i], args[i].ty));
    } else if (decl->TypeParams.empty()) {
      typed = copiedFuncTy(argNodes[i], decl, p) == args[i].ty;
    } else if (const tc::Type* rec = tc::TypeOf(fs_->info, argNodes[i]); tc::as<tc::Func>(rec)) {
      // A lambda's open parts its calls filled (closure.cpp) fit the record.
      auto t = tys_.FromChecked(rec, fs_->subst);
      typed = t ? *t == args[i].ty : openFuncFits(rec, args[i].ty) || refusedGivenLambda(argNodes[i], args[i].ty);
    }
    // A function handed on from a parameter of this sub that takes one is
    // the function this instantiation was given, its Ty the slot's.
    if ((!typed && (inPiece_ || methodForm || !handedOnFunc(argNodes[i], args[i]))) || !FlatFuncTy(args[i].ty))
      return decline(argNodes[i], "a function value the checker did not type for parameter " + p->Name), false;
    if (!decl->TypeParams.empty() && args[i].ty->args.back()->kind == TyKind::Unit)
      return decline(argNodes[i], "a function of Unit result given to generic " + decl->Name), false;
  }
  return true;
}

// A lambda given in place to a generic sub whose function is refused
// (Verdict::openBodies): it stands for the function the sub's call of it
// takes, whatever its body yields (unmade).
bool Lowerer::refusedGivenLambda(const ast::Node* arg, const Ty* ty) const {
  auto* l = ast::dynCast<ast::LambdaExpr>(arg);
  auto given = l ? givenLambdas_.find(l) : givenLambdas_.end();
  return given != givenLambdas_.end() && given->second && verdict_->openBodies.contains(l) &&
         FlatFuncTy(ty) && ty->args.back() == given->second;
}

// The function taken for the argument `arg` of the parameter `p` of a sub
// that is not generic: the checker's record of it (of a call of a sub that
// ends in the lambda it writes, whose `Func[...]` result the checker leaves
// open, that lambda's), the parts the checker left open filled from the
// sub's calls of `p`, else from its annotation (codegen::filledGivenFunc),
// and any part still open an Int. Null where there is no such function.
const Ty* Lowerer::copiedFuncTy(const ast::Node* arg, const ast::SubDecl* decl, const ast::Param* p) {
  const tc::Type* given = tc::TypeOf(fs_->info, arg);
  if (auto* call = ast::dynCast<ast::CallExpr>(arg); call && !tc::as<tc::Func>(given))
    if (const tc::Type* t = closureOfCall(call)) given = t;
  auto unit = unitOf_.find(decl);
  if (unit == unitOf_.end()) return nullptr;
  auto* f = tc::as<tc::Func>(codegen::filledGivenFunc(given, decl, p, unit->second->info));
  return f ? openPartsInt(f) : nullptr;
}

// The checker's type of the lambda whose closures the plain sub `call`
// names gives, by which such a call is typed; null for another call.
const tc::Type* Lowerer::closureOfCall(const ast::CallExpr* call) {
  const tc::Callee* c = calleeRecord(call);
  auto* s = c && c->Kind == tc::CalleeKind::Sub && !c->MethodForm ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
  const bool named = ast::isa<ast::IdentExpr>(call->Callee) || ast::isa<ast::QualifiedExpr>(call->Callee);
  if (!s || !s->TypeParams.empty() || !named) return nullptr;
  const ast::LambdaExpr* l = codegen::returnedLambda(s);
  auto unit = unitOf_.find(s);
  if (!l || unit == unitOf_.end()) return nullptr;
  return tc::as<tc::Func>(tc::TypeOf(unit->second->info, l));
}

// Whether `arg` is such a call of a lambda the checker typed in full as the
// function `ty`: it is typed by that lambda wherever the argument is typed
// apart from the checker's records.
bool Lowerer::closureCall(const ast::Node* arg, const Ty* ty) {
  auto* call = ast::dynCast<ast::CallExpr>(arg);
  auto t = tys_.FromChecked(call ? closureOfCall(call) : nullptr, fs_->subst);
  return t && *t == ty;
}

// The function type `f`, each part the checker left open an Int; null
// where a part is of no Ty.
const Ty* Lowerer::openPartsInt(const tc::Func* f) {
  auto part = [&](const tc::Type* t) -> const Ty* {
    if (tc::isUnknown(t)) return prim(TyKind::Int);
    auto made = tys_.FromChecked(t, fs_->subst);
    return made ? *made : nullptr;
  };
  std::vector<const Ty*> params;
  for (const tc::Type* t : f->Params)
    if (params.push_back(part(t)); !params.back()) return nullptr;
  const Ty* ret = part(f->Ret);
  return ret ? tys_.Func(params, ret) : nullptr;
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
    if (CopiedFuncParam(decl, decl->Params[i])) {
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
    if (p->Name == id->Name && CopiedFuncParam(s, p)) {
      auto it = subst.find(p->Name);
      return it == subst.end() ? nullptr : it->second->args.back();
    }
  return nullptr;
}

// A sub annotated to give a `Func` (bare or with its parts, which the
// checker leaves open) that ends with the lambda it makes its closure of
// gives that lambda's function, as the checker typed it.
const Ty* Lowerer::lambdaResult(const ast::SubDecl* s, const Unit& u, const Subst& subst) {
  if (!s->RetType || s->RetType->Name != "Func" || !s->TypeParams.empty()) return nullptr;
  const std::vector<const ast::LambdaExpr*> ls = ReturnedLambdas(s);
  const ast::LambdaExpr* l = ls.empty() ? nullptr : ls[0];
  if (!l || !funcResultTaken(s)) return nullptr;
  auto t = tys_.FromChecked(tc::TypeOf(u.info, l), subst);
  if (t) return FlatFuncTy(*t) ? *t : nullptr;
  // A lambda whose parts the checker left open (`{ $_ + 1 }`) is the
  // function the annotation names, as the checker records it apart.
  auto named = tys_.FromChecked(u.info->DeclType(s->RetType), subst);
  if (!named || !FlatFuncTy(*named)) return nullptr;
  annotatedLambdas_[l] = *named;
  return *named;
}

// A lambda whose parameters the checker left open, written in place as the
// argument of a generic sub for a parameter it leaves open: the checker
// types it again by the sub's calls of that parameter (TypeInfo::RetypedOf).
// It is built by the same calls, as the function the specialisation takes:
// taken where that function is known, the body's one call of the parameter
// being the value the body ends with, so the lambda gives what the call of
// the sub gives. Lambdas noted here are checked against that result when they
// are lowered (openLambdaTaken).
void Lowerer::noteGivenLambdas(const ast::SubDecl* decl, const tc::Func* sig,
                               std::span<const ast::Node* const> argNodes) {
  if (!decl || decl->TypeParams.empty() || !sig || inPiece_) return;
  for (std::size_t i = 0; i < argNodes.size() && i < decl->Params.size(); ++i) {
    auto* l = ast::dynCast<ast::LambdaExpr>(argNodes[i]);
    const ast::Param* p = decl->Params[i];
    if (!l || !OpenFuncParam(decl, p) || !fs_->info->RetypedOf(l)) continue;
    // Null: a function not known yet.
    givenLambdas_[l] = nullptr;
    auto [atTail, fresh] = calledAtTail_.try_emplace({decl, i}, false);
    if (fresh) {
      auto* tail = ast::dynCast<ast::CallExpr>(tailValue(decl));
      auto* id = tail ? ast::dynCast<ast::IdentExpr>(tail->Callee) : nullptr;
      atTail->second = id && id->Name == p->Name &&
                       codegen::callCount(decl->Body, p->Name) + codegen::callCount(decl->ExprBody, p->Name) == 1;
    }
    if (!atTail->second) continue;
    auto ret = tys_.FromChecked(sig->Ret, fs_->subst);
    if (ret) givenLambdas_[l] = *ret;
  }
}

// Lambdas with open parameters written in place for a parameter a sub that
// is not generic is instantiated for: each is typed by the function filled
// for that parameter (copiedFuncTy), which the call
// holds it to once it is lowered, as the checker typed it again by the
// sub's calls of the parameter.
void Lowerer::noteCopiedLambdas(const ast::SubDecl* decl, std::span<const ast::Node* const> argNodes) {
  for (std::size_t i = 0; i < argNodes.size() && i < decl->Params.size(); ++i)
    if (auto* l = ast::dynCast<ast::LambdaExpr>(argNodes[i]); l && CopiedFuncParam(decl, decl->Params[i]))
      copiedLambdas_.insert(l);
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
