// Generic specialisation inside code being compiled: the types of
// expressions the checker did not type for this use (specialised bodies
// share the generic body; interpolation pieces are typed apart), and the
// lowering of a call of a generic sub or method against the specialised copy
// that the collection passes registered. A call finds its specialisation in
// the table of the body being compiled, then in the program's table, and
// only then by resolving it again, which must give a registered key.
// Tested by the native programs under tests/programs/native/generic*.vorn.
#include "codegen/generics.h"
#include "typecheck/info.h"

namespace vorn::codegen {

namespace tc = typecheck;

namespace {

SpecTables tablesOf(const cgen& g) {
  SpecTables t;
  t.subs = &g.subs;
  t.classes = g.shared.classes;
  t.enums = g.shared.enums;
  t.infos = g.shared.infos;
  t.imports = g.shared.imports;
  t.pieceLit = g.pieceLit;
  return t;
}

const ast::ClassDecl* findClass(const cgen& g, const std::string& key) {
  auto it = g.shared.classes->find(key);
  return it == g.shared.classes->end() ? nullptr : it->second;
}

// The class a chain of method calls on a class variable returns.
std::string methodChainClassKey(const cgen& g, const ast::CallExpr* c) {
  auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
  if (!f) return "";
  std::string recv;
  if (auto* inner = ast::dynCast<ast::CallExpr>(f->Object)) {
    recv = methodChainClassKey(g, inner);
  } else if (auto* id = ast::dynCast<ast::IdentExpr>(f->Object)) {
    if (auto* it = g.classKeyOf(g.resolveName(id->Name))) recv = *it;
  }
  const ast::ClassDecl* d = recv.empty() ? nullptr : findClass(g, recv);
  if (!d) return "";
  for (const ast::SubDecl* m : d->Subs) {
    if (m->Name != f->Name || m->Params.empty() || m->Params[0]->Name != "$self") continue;
    auto [key, ok] = classReturnName(m, g.unitOf(m), *g.shared.classes);
    return ok ? key : "";
  }
  return "";
}

}  // namespace

std::string cgen::freshExprClassKey(const ast::Node* e) {
  if (auto* c = ast::dynCast<ast::CallExpr>(e)) return methodChainClassKey(*this, c);
  if (auto* id = ast::dynCast<ast::IdentExpr>(e)) {
    if (auto* it = classKeyOf(resolveName(id->Name))) return *it;
  }
  return "";
}

const tc::Type* cgen::freshExprType(const ast::Node* e) {
  if (auto* id = ast::dynCast<ast::IdentExpr>(e)) {
    std::string c = resolveName(id->Name);
    if (auto* f = arityOf(c)) {
      auto ps = paramKindsOf(c);
      if (ps && static_cast<int>(ps->size()) == *f) {
        tc::TypeList params;
        for (ctype k : *ps) params.push_back(typecheckTypeFromCType(k));
        auto r = retKindOf(c);
        return tc::newFunc(std::move(params), typecheckTypeFromCType(!r ? kInt : *r));
      }
    }
    if (auto* it = listOf(c)) return tc::newList(typecheckTypeFromCType(it->valT));
    if (auto it = mapOf(c); it)
      return tc::newMap(tc::strType(), typecheckTypeFromCType(it->valT));
    if (auto* it = carrierOf(c)) {
      if (it->kind == "Option") return tc::newOption(typecheckTypeFromCType(it->ok));
      return tc::newResult(typecheckTypeFromCType(it->ok), typecheckTypeFromCType(it->err));
    }
    if (auto* it = classKeyOf(c)) return tc::newClassType(*it);
    if (auto* it = enumKeyOf(c)) return tc::newEnumType(*it);
    if (auto* it = kindOf(c)) return typecheckTypeFromCType(*it);
    return nullptr;
  }
  Typer self = [this](const ast::Node* x) { return freshExprType(x); };
  if (auto* f = ast::dynCast<ast::FieldExpr>(e)) {
    std::string key = freshExprClassKey(f->Object);
    if (const ast::ClassDecl* d = key.empty() ? nullptr : findClass(*this, key)) {
      for (const ast::Field* fd : d->Fields)
        if (bareFieldName(fd->Name) == f->Name) return typecheckTypeFromTypeExpr(fd->TypeAnn);
    }
  }
  if (auto* c = ast::dynCast<ast::CallExpr>(e)) {
    if (const tc::Type* t = genericClassSpecTypeForCall(c, moduleAlias, shared.imports, *shared.classes, self)) return t;
    if (shared.variantTemplates)
      if (const tc::Type* t = genericEnumSpecTypeForCall(c, moduleAlias, shared.imports, *shared.variantTemplates, *shared.enums, self))
        return t;
  }
  if (const tc::Type* t = tc::TypeOf(info, e)) return t;
  if (const tc::Type* t = literalType(e, self)) return t;
  auto* c = ast::dynCast<ast::CallExpr>(e);
  if (!c) return nullptr;
  SpecTables tabs = tablesOf(*this);
  if (const tc::Type* t = plainSubCallType(c, moduleAlias, tabs)) return t;
  for (auto finder : {&genericSubSpecForFreshCall, &genericMethodSpecForCall}) {
    SpecPtr s;
    try {
      s = finder(c, moduleAlias, self, tabs);
    } catch (const Refused&) {
      return nullptr;  // the call is left untyped
    }
    if (!s) continue;
    auto it = shared.genericSpecs->find(s->key);
    return it != shared.genericSpecs->end() ? it->second->ret : s->ret;
  }
  return nullptr;
}

const ast::SubDecl* cgen::calledGenericSub(const ast::CallExpr* c) const {
  if (shared.specCalls)
    if (auto it = shared.specCalls->find(c); it != shared.specCalls->end()) return it->second->sub;
  if (shared.genericCalls)
    if (auto it = shared.genericCalls->find(c); it != shared.genericCalls->end()) return it->second->sub;
  // A piece's x.m(...) has no record: a generic user sub m takes it before
  // the built-in method, as in checked code, unless x may have a method m
  // of its own. The pre-pass registered its specialisation.
  auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
  if (!f || !pieceLit || !c->Named.empty() || typecheck::CalleeOf(info, c)) return nullptr;
  auto it = subs.find(resolveFuncKey(f->Name));
  if (it == subs.end() || it->second->TypeParams.empty() || receiverMayOwn(f)) return nullptr;
  return it->second;
}

namespace {

// The registered specialisation of a call: recorded for the body being
// compiled, recorded for the program, or resolved again by its key.
genericSubSpec* specOfCall(cgen& g, const ast::CallExpr* c) {
  if (g.shared.specCalls)
    if (auto it = g.shared.specCalls->find(c); it != g.shared.specCalls->end()) return it->second;
  if (g.shared.genericCalls)
    if (auto it = g.shared.genericCalls->find(c); it != g.shared.genericCalls->end()) return it->second;
  Typer typer = [&g](const ast::Node* x) { return g.freshExprType(x); };
  SpecTables tabs = tablesOf(g);
  SpecPtr s = ast::isa<ast::FieldExpr>(c->Callee) ? genericMethodSpecForCall(c, g.moduleAlias, typer, tabs)
                                                 : genericSubSpecForFreshCall(c, g.moduleAlias, typer, tabs);
  if (!s && ast::isa<ast::FieldExpr>(c->Callee)) s = genericSubSpecForMethodCall(c, g.moduleAlias, typer, tabs);
  if (!s) return nullptr;
  auto it = g.shared.genericSpecs->find(s->key);
  if (it == g.shared.genericSpecs->end())
    refuse(c, Rule::internal, "codegen did not pre-emit specialization " + s->key);
  return it->second;
}

}  // namespace

std::optional<Val> cgen::maybeGenericCall(const ast::CallExpr* c) {
  genericSubSpec* s = specOfCall(*this, c);
  if (!s) return std::nullopt;
  auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
  if (!f) return emitSubCall(s->sub, s->cName, c->Args, c, nullptr, &s->funcParams);
  // An associated function of an enum or a class takes no receiver.
  if (auto* p = ast::dynCast<ast::PascalExpr>(f->Object)) {
    if (!s->enumName.empty() && resolveDeclKey(*shared.enums, moduleAlias, p->Name).second)
      return emitSubCall(s->sub, s->cName, c->Args, c);
    if (!s->className.empty() && resolveDeclKey(*shared.classes, moduleAlias, p->Name).second)
      return emitSubCall(s->sub, s->cName, c->Args, c);
  }
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(f->Object)) {
    std::string owner = moduleKey(q->Module) + "." + q->Member;
    if ((!s->enumName.empty() && shared.enums->contains(owner)) ||
        (!s->className.empty() && shared.classes->contains(owner)))
      return emitSubCall(s->sub, s->cName, c->Args, c);
  }
  // A data-first call of a generic sub passes its receiver as the first
  // argument; a method call passes the receiver's struct.
  std::vector<ast::Expr*> args{f->Object};
  args.insert(args.end(), c->Args.begin(), c->Args.end());
  if (s->className.empty() && s->enumName.empty())
    return emitSubCall(s->sub, s->cName, args, c, nullptr, &s->funcParams);
  std::string owner = s->className.empty() ? s->enumName : s->className;
  if (s->sub->Params.size() != args.size())
    refuse(c, Rule::checked,
           "method " + owner + "." + s->origin->Name + " expects " + std::to_string(s->sub->Params.size() - 1) +
               " arguments, got " + std::to_string(c->Args.size()));
  return emitSubCall(s->sub, s->cName, args, c);
}

std::optional<Val> cgen::genericMethodCallOn(const ast::CallExpr* c, const Val& recv) {
  genericSubSpec* s = specOfCall(*this, c);
  if (!s || (s->className.empty() && s->enumName.empty())) return std::nullopt;
  if (s->sub->Params.size() != c->Args.size() + 1)
    refuse(c, Rule::checked,
           "method " + (s->className.empty() ? s->enumName : s->className) + "." + s->origin->Name + " expects " +
               std::to_string(s->sub->Params.size() - 1) + " arguments, got " + std::to_string(c->Args.size()));
  return emitSubCall(s->sub, s->cName, c->Args, c, &recv);
}

}  // namespace vorn::codegen
