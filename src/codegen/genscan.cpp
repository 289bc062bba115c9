// The collection passes of generic specialisation, run before any body is
// compiled: the class specialisations of constructions
// with named field values, and the sub and method specialisations, found
// from the calls of non-generic code (interpolation pieces included) and
// then through a worklist over the generic bodies being specialised, each
// key registered once. Records come back sorted by key so the emitted C is
// the same for the same program.
// Tested by tests/unit/codegen_generics_test.cpp and the native programs
// under tests/programs/native/generic*.vorn.
#include <deque>
#include <set>

#include "codegen/generics.h"
#include "text/format.h"
#include "typecheck/info.h"

namespace vorn::codegen {

namespace tc = typecheck;


namespace {

// Every sub and method of the units, in the order the passes visit them.
void forEachSite(const std::vector<SpecUnit>& units,
                 const std::function<void(const SpecUnit&, const ast::SubDecl*)>& each) {
  for (const SpecUnit& u : units) {
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) each(u, s);
      if (auto* c = ast::dynCast<ast::ClassDecl>(d))
        for (const ast::SubDecl* m : c->Subs) each(u, m);
      if (auto* e = ast::dynCast<ast::EnumDecl>(d))
        for (const ast::SubDecl* m : e->Subs) each(u, m);
    }
  }
}

// The checker's type of a construction argument, or the type of a scalar
// literal when the checker recorded none.
const tc::Type* exprTypeForClassSpec(const tc::TypeInfo* info, const ast::Node* e) {
  if (const tc::Type* t = tc::TypeOf(info, e)) return t;
  if (ast::isa<ast::ListLiteral>(e) || ast::isa<ast::MapLiteral>(e)) return nullptr;
  return literalType(e, [](const ast::Node*) -> const tc::Type* { return nullptr; });
}

}  // namespace

namespace {

// The specialisation a construction of the variant with payloads of these
// types names, entered in `specs` once; nothing when a type is not known or
// a type parameter stays open.
void addEnumSpec(const VariantTemplate& t, const std::vector<const tc::Type*>& args, Table<ast::EnumDecl*>& specs) {
  if (t.variant->Params.size() != args.size()) return;
  Substitution bound;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i]) return;
    MonoType m = monoTypeExprTag(args[i]);
    if (!m.found) return;
    bindTypeParamsFromAnnotation(t.variant->Params[i]->TypeAnn, m.ann, t.decl->TypeParams, bound);
  }
  std::vector<std::string> tags;
  for (const std::string& p : t.decl->TypeParams) {
    auto b = bound.find(p);
    if (b == bound.end()) return;
    auto [tag, ok] = typeExprSpecTag(b->second);
    if (!ok) return;
    tags.push_back(tag);
  }
  std::string key = t.enumKey + "__" + joinTags(tags);
  if (!specs.contains(key)) specs[key] = cloneEnumDeclForSpec(t.decl, bound, tags);
}

// The constructions inside a sub's interpolated pieces, which have no
// record among checked code's: their payloads are typed by literals
// and by the checker's types of the sub's parameters and bindings (a name
// bound twice with different types may name a specialisation not used).
void addInterpolatedEnumSpecs(const SpecUnit& u, const ast::SubDecl* s, const tc::TypeInfo* info,
                              const SpecTables& tabs, Table<ast::EnumDecl*>& specs) {
  Table<const tc::Type*> vars;
  if (const tc::Func* sig = tc::SubSig(info, s))
    for (std::size_t i = 0; i < s->Params.size() && i < sig->Params.size(); ++i) vars[s->Params[i]->Name] = sig->Params[i];
  bool anyPiece = false;
  walkTree(s, [&](const ast::Node* n) {
    if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Init)
      if (const tc::Type* t = tc::TypeOf(info, b->Init)) vars[b->Name] = t;
    if (auto* l = ast::dynCast<ast::StringLiteral>(n); l && !l->Raw && l->Value.find('{') != std::string::npos)
      anyPiece = true;
  });
  if (!anyPiece) return;
  Typer typer = [&](const ast::Node* e) -> const tc::Type* {
    if (auto* id = ast::dynCast<ast::IdentExpr>(e)) {
      auto it = vars.find(id->Name);
      return it == vars.end() ? nullptr : it->second;
    }
    return literalType(e, typer);
  };
  walkTree(s, [&](const ast::Node* n) {
    auto* l = ast::dynCast<ast::StringLiteral>(n);
    if (!l) return;
    walkInterpolations(l, [&](const ast::Node* x) {
      auto* c = ast::dynCast<ast::CallExpr>(x);
      if (!c || !c->Named.empty()) return;
      const VariantTemplate* t = variantTemplateFor(c, u.alias, tabs.imports, *tabs.variantTemplates);
      if (!t) return;
      std::vector<const tc::Type*> args;
      for (const ast::Node* a : c->Args) args.push_back(typer(a));
      addEnumSpec(*t, args, specs);
    });
  });
}

// The instance of a generic enum that a generic sub's result names
// (Maybe[T] of wrap[T]) at a call whose argument types bind T: the
// specialised sub returns it, though nothing outside builds it.
void addGenericResultEnumSpec(const SpecUnit& u, const ast::CallExpr* c, const tc::Func* sig, const SpecTables& tabs,
                              Table<ast::EnumDecl*>& specs) {
  std::string key, calleeAlias;
  if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee)) {
    key = qualifyModuleName(u.alias, id->Name);
    calleeAlias = u.alias;
    if (!tabs.subs->contains(key)) {
      key = id->Name;
      calleeAlias.clear();
    }
  } else if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee)) {
    calleeAlias = tabs.moduleKey(u.alias, q->Module);
    key = calleeAlias + "." + q->Member;
  } else {
    return;
  }
  auto it = tabs.subs->find(key);
  if (it == tabs.subs->end()) return;
  const ast::SubDecl* d = it->second;
  if (d->TypeParams.empty() || !d->RetType || d->RetType->Params.empty() || d->Params.size() != sig->Params.size())
    return;
  auto [enumKey, found] = resolveDeclKey(*tabs.enums, calleeAlias, d->RetType->Name);
  if (!found) return;
  const ast::EnumDecl* e = tabs.enums->at(enumKey);
  if (e->TypeParams.size() != d->RetType->Params.size()) return;
  Substitution bound;
  for (std::size_t i = 0; i < sig->Params.size(); ++i)
    if (MonoType m = monoTypeExprTag(sig->Params[i]); m.found)
      bindTypeParamsFromAnnotation(d->Params[i]->TypeAnn, m.ann, d->TypeParams, bound);
  ast::TypeExpr* ret = substituteTypeExpr(d->RetType, bound);
  Substitution own;
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < e->TypeParams.size(); ++i) {
    auto [tag, ok] = typeExprSpecTag(ret->Params[i]);
    if (!ok) return;
    tags.push_back(tag);
    own[e->TypeParams[i]] = ret->Params[i];
  }
  std::string specKey = enumKey + "__" + joinTags(tags);
  if (!specs.contains(specKey)) specs[specKey] = cloneEnumDeclForSpec(e, own, tags);
}

}  // namespace

Table<ast::EnumDecl*> collectGenericEnumSpecs(const std::vector<SpecUnit>& units, const SpecTables& tabs) {
  Table<ast::EnumDecl*> specs;
  forEachSite(units, [&](const SpecUnit& u, const ast::SubDecl* s) {
    const tc::TypeInfo* info = tabs.info(u.alias);
    if (!info) return;
    scanCallSites(s, [&](const ast::CallExpr* c) {
      if (!c->Named.empty()) return;
      const VariantTemplate* t = variantTemplateFor(c, u.alias, tabs.imports, *tabs.variantTemplates);
      const tc::Func* sig = tc::CallSig(info, c);
      if (!sig) return;
      if (!t) {
        addGenericResultEnumSpec(u, c, sig, tabs, specs);
        return;
      }
      addEnumSpec(*t, std::vector<const tc::Type*>(sig->Params.begin(), sig->Params.end()), specs);
    });
    addInterpolatedEnumSpecs(u, s, info, tabs, specs);
  });
  return specs;
}

void collectGenericClassSpecs(const std::vector<SpecUnit>& units, const SpecTables& tabs) {
  forEachSite(units, [&](const SpecUnit& u, const ast::SubDecl* s) {
    const tc::TypeInfo* info = tabs.info(u.alias);
    scanCallSites(s, [&](const ast::CallExpr* c) {
      if (c->Named.empty()) return;
      std::string key;
      if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee)) key = tabs.moduleKey(u.alias, q->Module) + "." + q->Member;
      else if (auto* p = ast::dynCast<ast::PascalExpr>(c->Callee)) key = qualifyModuleName(u.alias, p->Name);
      else return;
      auto it = tabs.classes->find(key);
      if (it == tabs.classes->end() || it->second->TypeParams.empty()) return;
      const ast::ClassDecl* decl = it->second;
      std::vector<std::string> tags;
      Substitution bindings;
      for (const ast::Field* f : decl->Fields) {
        const ast::Node* v = c->namedArg(bareFieldName(f->Name));
        if (!v) return;
        MonoType m = monoTypeExprTag(exprTypeForClassSpec(info, v));
        if (!m.found) return;
        tags.push_back(m.tag);
        bindTypeParamsFromAnnotation(f->TypeAnn, m.ann, decl->TypeParams, bindings);
      }
      std::string spec = key + "__" + joinTags(tags);
      if (!tabs.classes->contains(spec))
        (*tabs.classes)[spec] =
            cloneClassDeclForSpecWithFlatten(decl, bindings, tags, genericClassAnnotationFlattener(u.alias, tabs));
    });
  });
}

// A clone's method annotation that names an instantiation of a generic
// class (its own or another, Pair[T, Int] with T bound) names that class's
// specialisation, made here when new.
Rewriter genericClassAnnotationFlattener(std::string_view alias, const SpecTables& tabs) {
  return [alias = std::string(alias), tabs](ast::TypeExpr* t) -> ast::TypeExpr* {
    if (!t || t->Params.empty()) return t;
    auto [key, ok] = resolveDeclKey(*tabs.classes, alias, t->Name);
    if (!ok) return t;
    const ast::ClassDecl* c = tabs.classes->at(key);
    if (c->TypeParams.empty() || c->TypeParams.size() != t->Params.size()) return t;
    auto [tags, tagged] = fieldTagsFor(c, t->Params);
    if (!tagged) return t;
    std::string spec = key + "__" + joinTags(tags);
    if (!tabs.classes->contains(spec)) {
      Substitution m;
      for (std::size_t i = 0; i < c->TypeParams.size(); ++i) m[c->TypeParams[i]] = t->Params[i];
      (*tabs.classes)[spec] = cloneClassDeclForSpec(c, m, tags);
    }
    return bareTypeExpr(spec);
  };
}

namespace {

// Maybe[Int] or Pair[Int, Str] written in plain code: the specialisation's
// key, its clone made when new (enum clones into `enumSpecs`, which the
// caller lays out). Arguments first, so that Option[Maybe[Int]] names the
// flat enum. Anything else is returned as it is.
ast::TypeExpr* flattenInstantiation(std::string_view alias, ast::TypeExpr* t, const SpecTables& tabs,
                                    Table<ast::EnumDecl*>& enumSpecs) {
  if (!t || t->Params.empty()) return t;
  ast::TypeExpr* s = t;
  for (std::size_t i = 0; i < t->Params.size(); ++i) {
    ast::TypeExpr* a = flattenInstantiation(alias, t->Params[i], tabs, enumSpecs);
    if (a == t->Params[i]) continue;
    if (s == t) {
      s = bareTypeExpr(t->Name);
      s->Pos = t->Pos;
      s->Params = t->Params;
    }
    s->Params[i] = a;
  }
  auto flat = [&](std::string key) {
    ast::TypeExpr* out = bareTypeExpr(std::move(key));
    out->Pos = t->Pos;
    return out;
  };
  if (auto [key, ok] = resolveDeclKey(*tabs.classes, alias, s->Name); ok) {
    const ast::ClassDecl* c = tabs.classes->at(key);
    if (c->TypeParams.empty() || c->TypeParams.size() != s->Params.size()) return s;
    auto [tags, tagged] = fieldTagsFor(c, s->Params);
    if (!tagged) return s;
    std::string spec = key + "__" + joinTags(tags);
    if (!tabs.classes->contains(spec)) {
      Substitution m;
      for (std::size_t i = 0; i < c->TypeParams.size(); ++i) m[c->TypeParams[i]] = s->Params[i];
      (*tabs.classes)[spec] =
          cloneClassDeclForSpecWithFlatten(c, m, tags, genericClassAnnotationFlattener(alias, tabs));
    }
    return flat(spec);
  }
  auto [key, ok] = resolveDeclKey(*tabs.enums, alias, s->Name);
  if (!ok) return s;
  const ast::EnumDecl* e = tabs.enums->at(key);
  if (e->TypeParams.empty() || e->TypeParams.size() != s->Params.size()) return s;
  std::vector<std::string> tags;
  Substitution m;
  for (std::size_t i = 0; i < e->TypeParams.size(); ++i) {
    auto [tag, tagged] = typeExprSpecTag(s->Params[i]);
    if (!tagged) return s;
    tags.push_back(tag);
    m[e->TypeParams[i]] = s->Params[i];
  }
  std::string spec = key + "__" + joinTags(tags);
  if (!tabs.enums->contains(spec) && !enumSpecs.contains(spec)) enumSpecs[spec] = cloneEnumDeclForSpec(e, m, tags);
  return flat(spec);
}

void flattenSubAnnotations(std::string_view alias, ast::SubDecl* s, const SpecTables& tabs,
                           Table<ast::EnumDecl*>& enumSpecs);

// The annotations in a plain body: bindings, lambdas and nested subs.
void flattenBodyAnnotations(std::string_view alias, const ast::Node* body, const SpecTables& tabs,
                            Table<ast::EnumDecl*>& enumSpecs) {
  walkTree(body, [&](const ast::Node* n) {
    if (auto* b = ast::dynCast<ast::BindingStmt>(n)) {
      auto* m = const_cast<ast::BindingStmt*>(b);
      m->TypeAnn = flattenInstantiation(alias, m->TypeAnn, tabs, enumSpecs);
    } else if (auto* l = ast::dynCast<ast::LambdaExpr>(n)) {
      auto* m = const_cast<ast::LambdaExpr*>(l);
      for (ast::Param* p : m->Params) p->TypeAnn = flattenInstantiation(alias, p->TypeAnn, tabs, enumSpecs);
      m->RetType = flattenInstantiation(alias, m->RetType, tabs, enumSpecs);
    } else if (auto* d = ast::dynCast<ast::DeclStmt>(n)) {
      if (auto* sub = ast::dynCast<ast::SubDecl>(d->Decl); sub && sub->TypeParams.empty()) {
        auto* m = const_cast<ast::SubDecl*>(sub);
        for (ast::Param* p : m->Params) p->TypeAnn = flattenInstantiation(alias, p->TypeAnn, tabs, enumSpecs);
        m->RetType = flattenInstantiation(alias, m->RetType, tabs, enumSpecs);
      }
    }
  });
}

void flattenSubAnnotations(std::string_view alias, ast::SubDecl* s, const SpecTables& tabs,
                           Table<ast::EnumDecl*>& enumSpecs) {
  if (!s->TypeParams.empty()) return;  // specialised with its own bindings
  for (ast::Param* p : s->Params) p->TypeAnn = flattenInstantiation(alias, p->TypeAnn, tabs, enumSpecs);
  s->RetType = flattenInstantiation(alias, s->RetType, tabs, enumSpecs);
  flattenBodyAnnotations(alias, s->ExprBody ? static_cast<const ast::Node*>(s->ExprBody) : s->Body, tabs,
                         enumSpecs);
}

}  // namespace

void flattenDeclaredInstantiations(const std::vector<SpecUnit>& units, const SpecTables& tabs,
                                   Table<ast::EnumDecl*>& enumSpecs) {
  for (const SpecUnit& u : units)
    for (ast::Node* d : u.prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) flattenSubAnnotations(u.alias, s, tabs, enumSpecs);
      if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && c->TypeParams.empty())
        for (ast::SubDecl* m : c->Subs) flattenSubAnnotations(u.alias, m, tabs, enumSpecs);
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && e->TypeParams.empty())
        for (ast::SubDecl* m : e->Subs) flattenSubAnnotations(u.alias, m, tabs, enumSpecs);
    }
}

// ---- sub and method specialisations -------------------------------------------------

namespace {

class SubCollector {
 public:
  explicit SubCollector(const SpecTables& tabs) : tabs_(tabs) {}

  genericSubSpec* registerSpec(const SpecPtr& s) {
    auto [it, fresh] = registry_.emplace(s->key, s);
    if (fresh) work_.push_back(s.get());
    return it->second.get();
  }

  // The typer of non-generic code: its own variable table first, then the
  // checker's record, then literals and generic calls (registering them).
  const tc::Type* typeOf(const SpecUnit& u, Table<const tc::Type*>& vars, const ast::Node* e) {
    const tc::TypeInfo* info = tabs_.info(u.alias);
    Typer self = [&](const ast::Node* x) { return typeOf(u, vars, x); };
    if (auto* c = ast::dynCast<ast::CallExpr>(e)) {
      if (const tc::Type* t = genericClassSpecTypeForCall(c, u.alias, tabs_.imports, *tabs_.classes, self)) return t;
      if (const tc::Type* t = genericEnumSpecTypeForCall(c, u.alias, tabs_.imports, *tabs_.variantTemplates, *tabs_.enums, self))
        return t;
      // A plain sub whose result annotation names a specialisation.
      if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee)) {
        auto it = u.alias.empty() ? tabs_.subs->end() : tabs_.subs->find(qualifyModuleName(u.alias, id->Name));
        if (it == tabs_.subs->end()) it = tabs_.subs->find(id->Name);
        if (it != tabs_.subs->end() && it->second->TypeParams.empty())
          if (const tc::Type* t = specAnnotationType(it->second->RetType)) return t;
      }
    }
    if (auto* id = ast::dynCast<ast::IdentExpr>(e)) {
      if (auto it = vars.find(id->Name); it != vars.end()) return it->second;
    }
    const tc::Type* recorded = tc::TypeOf(info, e);
    if (recorded && bindings_) recorded = tc::SubstituteTypeParams(recorded, *bindings_);
    if (recorded && !tc::isUnknown(recorded) && !typeHasOpenParams(recorded)) return recorded;
    if (const tc::Type* t = literalType(e, self)) return t;
    auto* c = ast::dynCast<ast::CallExpr>(e);
    if (!c) return nullptr;
    if (const tc::Type* t = plainSubCallType(c, u.alias, tabs_)) return t;
    for (auto finder : {&genericSubSpecForFreshCall, &genericMethodSpecForCall, &genericSubSpecForMethodCall}) {
      SpecPtr s;
      try {
        s = finder(c, u.alias, self, tabs_);
      } catch (const Refused&) {
        return nullptr;  // a finder's refusal leaves the call untyped
      }
      if (s) return registerSpec(s)->ret;
    }
    return nullptr;
  }

  void root(const SpecUnit& u, const ast::SubDecl* s, std::unordered_map<const ast::Node*, genericSubSpec*>& sites) {
    Table<const tc::Type*> vars = paramTypes(u, s);
    Typer typer = [&](const ast::Node* x) { return typeOf(u, vars, x); };
    scanCallSites(s, [&](const ast::CallExpr* c) {
      SpecPtr spec = genericSubSpecForCall(c, u.alias, tabs_);
      if (!spec) spec = genericMethodSpecForCall(c, u.alias, typer, tabs_);
      if (!spec) spec = genericSubSpecForMethodCall(c, u.alias, typer, tabs_);
      if (spec) sites[c] = registerSpec(spec);
    });
    Table<const tc::Type*> ownVars = paramTypes(u, s);
    interpolationScan(u, s, ownVars);
  }

  void drain() {
    while (!work_.empty()) {
      genericSubSpec* spec = work_.front();
      work_.pop_front();
      scanCallSites(spec->origin, [&](const ast::CallExpr* c) {
        if (SpecPtr found = genericSubSpecForBodyCall(c, *spec, tabs_)) spec->calls[c] = registerSpec(found);
      });
      // The pieces of the body's string literals and its generic method
      // calls, typed with the specialisation's parameters and bindings, so
      // that they need no other site to register their keys.
      Table<const tc::Type*> vars;
      for (const ast::Param* p : spec->sub->Params)
        if (const tc::Type* t = spec->funcParams.contains(p->Name) ? nullptr : typecheckTypeFromTypeExpr(p->TypeAnn))
          vars[p->Name] = t;
      bindings_ = &spec->bindings;
      interpolationScan(SpecUnit{spec->moduleAlias, nullptr}, spec->origin, vars);
      bindings_ = nullptr;
    }
  }

  // The methods of class specialisations: their bodies are those of the
  // generic class, typed with what its type parameters stand for in the
  // clone. Each clone once; a specialisation found may name a new clone.
  void cloneMethods(std::set<std::string, std::less<>>& done) {
    std::vector<std::pair<std::string, const ast::ClassDecl*>> fresh;
    for (const auto& [key, c] : *tabs_.classes)
      if (isClone(key, c) && done.insert(key).second) fresh.emplace_back(key, c);
    for (const auto& [key, c] : fresh) {
      genericSubSpec frame;
      frame.moduleAlias = keyModule(key);
      frame.bindings = ownerSpecBindings(genericOwnerTemplateKey(key), key, tabs_);
      for (const ast::SubDecl* m : c->Subs) {
        if (!m->TypeParams.empty()) continue;
        scanCallSites(m, [&](const ast::CallExpr* call) {
          if (SpecPtr found = genericSubSpecForBodyCall(call, frame, tabs_)) registerSpec(found);
        });
        Table<const tc::Type*> vars;
        for (const ast::Param* p : m->Params)
          if (const tc::Type* t = typecheckTypeFromTypeExpr(p->TypeAnn)) vars[p->Name] = t;
        if (!m->Params.empty() && m->Params[0]->Name == "$self") vars["$self"] = tc::newClassType(key);
        bindings_ = &frame.bindings;
        interpolationScan(SpecUnit{frame.moduleAlias, nullptr}, m, vars);
        bindings_ = nullptr;
      }
    }
  }

  bool idle() const { return work_.empty(); }
  bool hasUnscannedClone(const std::set<std::string, std::less<>>& done) const {
    for (const auto& [key, c] : *tabs_.classes)
      if (isClone(key, c) && !done.contains(key)) return true;
    return false;
  }

  std::vector<SpecPtr> sorted() const {
    std::vector<SpecPtr> out;
    out.reserve(registry_.size());
    for (const auto& [key, s] : registry_) out.push_back(s);
    return out;
  }

 private:
  Table<const tc::Type*> paramTypes(const SpecUnit& u, const ast::SubDecl* s) const {
    Table<const tc::Type*> vars;
    if (const tc::Func* sig = tc::SubSig(tabs_.info(u.alias), s))
      for (std::size_t i = 0; i < s->Params.size() && i < sig->Params.size(); ++i)
        vars[s->Params[i]->Name] = sig->Params[i];
    for (const ast::Param* p : s->Params)
      if (const tc::Type* t = specAnnotationType(p->TypeAnn)) vars[p->Name] = t;
    return vars;
  }

  // An annotation flattened to a class or enum specialisation (Maybe__Int):
  // the checker typed it as the generic type, this names the clone.
  const tc::Type* specAnnotationType(const ast::TypeExpr* t) const {
    if (!t || !t->Params.empty() || t->Name.find("__") == std::string::npos) return nullptr;
    if (tabs_.classes->contains(t->Name)) return tc::newClassType(t->Name);
    if (tabs_.enums && tabs_.enums->contains(t->Name)) return tc::newEnumType(t->Name);
    return nullptr;
  }

  void interpolationScan(const SpecUnit& u, const ast::SubDecl* s, Table<const tc::Type*>& vars) {
    if (s->ExprBody) return interp(u, vars, s->ExprBody);
    interp(u, vars, s->Body);
  }

  // Statements in order, so that a binding's type is known to the calls
  // after it.
  void interp(const SpecUnit& u, Table<const tc::Type*>& vars, const ast::Node* e) {
    using namespace ast;
    if (!e) return;
    auto children = [&] { return scanChildren(e, [&](const Node* c) { return interp(u, vars, c); }); };
    switch (e->kind()) {
      case NodeKind::Block:
      case NodeKind::ForStmt:
      case NodeKind::WhileStmt:
      case NodeKind::ExprStmt:
      case NodeKind::ReturnStmt:
      case NodeKind::ListLiteral:
      case NodeKind::MapLiteral:
      case NodeKind::MapPair:
      case NodeKind::UnaryExpr:
      case NodeKind::QuestionExpr:
      case NodeKind::CaptureExpr:
      case NodeKind::FieldExpr:
      case NodeKind::RangeExpr:
      case NodeKind::BinaryExpr:
      case NodeKind::IndexExpr:
      case NodeKind::IfExpr:
      case NodeKind::MatchExpr:
      case NodeKind::MatchArm:
      case NodeKind::LambdaExpr: return children();
      case NodeKind::DeclStmt:
        if (auto* s = dynCast<SubDecl>(cast<DeclStmt>(e)->Decl)) {
          Table<const tc::Type*> own = paramTypes(u, s);
          interpolationScan(u, s, own);
        }
        return;
      case NodeKind::BindingStmt: {
        auto* b = cast<BindingStmt>(e);
        interp(u, vars, b->Init);
        if (const tc::Type* t = specAnnotationType(b->TypeAnn)) vars[b->Name] = t;
        else if (const tc::Type* t = b->Init ? typeOf(u, vars, b->Init) : nullptr) vars[b->Name] = t;
        return;
      }
      case NodeKind::CallExpr: {
        children();
        Typer typer = [&](const Node* x) { return typeOf(u, vars, x); };
        if (SpecPtr s = genericMethodSpecForCall(cast<CallExpr>(e), u.alias, typer, tabs_)) registerSpec(s);
        return;
      }
      case NodeKind::StringLiteral: return pieces(u, vars, cast<StringLiteral>(e));
      // Not entered: patterns, regex splices, concurrency (refused by the
      // checker).
      default: return;
    }
  }

  // The calls of each `{...}` piece: nothing is noted against their nodes,
  // and compiling the piece finds the key once more.
  void pieces(const SpecUnit& u, Table<const tc::Type*>& vars, const ast::StringLiteral* lit) {
    Typer typer = [&](const ast::Node* x) { return typeOf(u, vars, x); };
    SpecTables tabs = tabs_;
    tabs.pieceLit = lit;
    scanInterpolationExprs(lit, [&](const ast::Node* piece) {
      scanCallsExpr(piece, [&](const ast::CallExpr* c) {
        SpecPtr s = genericSubSpecForFreshCall(c, u.alias, typer, tabs);
        if (!s) s = genericMethodSpecForCall(c, u.alias, typer, tabs);
        // x.m(...) of a generic user sub m: the interpreter calls the sub,
        // unless x is a class or enum value with a method m of its own.
        if (!s && !ownsMethod(c, typer)) s = genericSubSpecForMethodCall(c, u.alias, typer, tabs);
        if (s) registerSpec(s);
      });
    });
  }

  static bool ownsMethod(const ast::CallExpr* c, const Typer& typer) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!f) return false;
    const tc::Type* recv = typer(f->Object);
    if (auto* k = tc::as<tc::ClassType>(recv)) return k->Methods.contains(f->Name);
    if (auto* e = tc::as<tc::EnumType>(recv)) return e->Methods.contains(f->Name);
    return false;
  }

  static void scanInterpolationExprs(const ast::StringLiteral* lit,
                                     const std::function<void(const ast::Node*)>& visit) {
    for (const ast::InterpPiece* piece : lit->Pieces) {
      if (!piece->Braced) continue;
      if (!piece->Expr) {
        std::string err = !piece->Error.empty() ? piece->Error : "syntax error";
        refuse(lit, Rule::runtimeFault, "in interpolation " + text::quote(piece->Text) + ": " + err);
      }
      visit(piece->Expr);
    }
    if (lit->Unclosed != std::string::npos) refuse(lit, Rule::runtimeFault, "unterminated { interpolation in string");
  }

  static bool isClone(const std::string& key, const ast::ClassDecl* c) {
    return c->TypeParams.empty() && key.find("__") != std::string::npos;
  }

  const SpecTables& tabs_;
  const tc::Bindings* bindings_ = nullptr;  // of the specialised body being scanned
  Table<SpecPtr> registry_;
  std::deque<genericSubSpec*> work_;
};

}  // namespace

SubSpecs collectGenericSubSpecs(const std::vector<SpecUnit>& units, const SpecTables& tabs) {
  SubCollector col(tabs);
  SubSpecs out;
  // Methods of generic classes and enums are typed with open type
  // parameters: they are scanned per specialisation instead.
  std::set<const ast::SubDecl*> templated;
  for (const SpecUnit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && !c->TypeParams.empty())
        templated.insert(c->Subs.begin(), c->Subs.end());
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && !e->TypeParams.empty())
        templated.insert(e->Subs.begin(), e->Subs.end());
    }
  forEachSite(units, [&](const SpecUnit& u, const ast::SubDecl* s) {
    if (!s->TypeParams.empty() || openFuncSub(s) || templated.contains(s)) return;
    col.root(u, s, out.calls);
  });
  std::set<std::string, std::less<>> scannedClones;
  do {
    col.cloneMethods(scannedClones);
    col.drain();
  } while (!col.idle() || col.hasUnscannedClone(scannedClones));
  out.list = col.sorted();
  return out;
}

}  // namespace vorn::codegen
