// Call dispatch and the calls of user subs. `call` decides what a call
// expression is and hands it to its lowering; calls of user subs end in
// `emitSubCall`, which lowers each argument against its parameter, forms the
// C call and releases the string temporaries the arguments left once the
// call has run. Calls through function values go to lambda.cpp. Method calls
// other than data-first calls of user subs, constructors and the collection
// and carrier built-ins are refused until their lowerings exist.
#include <algorithm>

#include "codegen/cgen.h"
#include "codegen/generics.h"
#include "codegen/lambda.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {

bool hasOwnMethod(const std::vector<ast::SubDecl*>& subs, std::string_view m) {
  for (const ast::SubDecl* s : subs)
    if (s->Name == m && !s->Params.empty() && s->Params[0]->Name == "$self") return true;
  return false;
}

}  // namespace

// Untyped code (a specialised body, a piece of an interpolation):
// whether a computed value may be of a class or enum, by what makes it. A
// field or an element holds no such value.
bool cgen::untypedUserValue(const ast::Node* o) const {
  using namespace ast;
  auto* c = dynCast<CallExpr>(o);
  if (!c) return false;
  if (isa<PascalExpr>(c->Callee) || isa<QualifiedExpr>(c->Callee)) return true;
  auto names = [&](const ast::TypeExpr* t) {
    return !t || (t->Params.empty() && (resolveDeclKey(*shared.classes, moduleAlias, t->Name).second ||
                                        resolveDeclKey(*shared.enums, moduleAlias, t->Name).second));
  };
  if (auto* id = dynCast<IdentExpr>(c->Callee)) {
    auto it = subs.find(resolveFuncKey(id->Name));
    return it != subs.end() && names(it->second->RetType);
  }
  auto* f = dynCast<FieldExpr>(c->Callee);
  if (!f) return false;
  if (auto it = subs.find(resolveFuncKey(f->Name)); it != subs.end() && names(it->second->RetType)) return true;
  // A method of a class or enum, on a value that may be of one.
  bool method = false;
  for (const auto& [key, d] : *shared.classes) method = method || hasOwnMethod(d->Subs, f->Name);
  for (const auto& [key, d] : *shared.enums) method = method || hasOwnMethod(d->Subs, f->Name);
  if (!method) return false;
  const Node* r = f->Object;
  if (auto* id = dynCast<IdentExpr>(r)) {
    std::string cn = resolveName(id->Name);
    return classKeyOf(cn) || enumKeyOf(cn);
  }
  if (auto* p = dynCast<PascalExpr>(r)) return lookupVariant(p->Name) != nullptr;
  const typecheck::Type* t = typecheck::TypeOf(info, r);
  if (t) return typecheck::as<typecheck::ClassType>(t) || t->kind() == typecheck::TypeKind::Enum;
  return untypedUserValue(r);
}

// Whether the receiver of x.m(...) may have a method m of its own: a class
// or enum value whose declaration has it, one whose declaration is not
// found, a type name (its associated functions, Regex, a grammar), or, in
// untyped code, a computed value that may be of such a type.
bool cgen::receiverMayOwn(const ast::FieldExpr* f) const {
  using namespace ast;
  const Node* o = f->Object;
  if (isa<QualifiedExpr>(o)) return true;
  std::string classKey, enumKey;
  if (auto* p = dynCast<PascalExpr>(o)) {
    const variantInfo* v = lookupVariant(p->Name);
    if (!v) return true;
    enumKey = v->enumKey;
  } else if (auto* id = dynCast<IdentExpr>(o)) {
    std::string cn = resolveName(id->Name);
    if (auto* k = classKeyOf(cn)) classKey = *k;
    if (auto* k = enumKeyOf(cn)) enumKey = *k;
  }
  if (classKey.empty() && enumKey.empty()) {
    const typecheck::Type* t = typecheck::TypeOf(info, o);
    if (typecheck::as<typecheck::ClassType>(t)) classKey = checkedTypeKey(t);
    else if (t && t->kind() == typecheck::TypeKind::Enum) enumKey = checkedTypeKey(t);
    else if (!t) return untypedUserValue(o);
  }
  if (!classKey.empty()) {
    auto d = shared.classes->find(classKey);
    return d == shared.classes->end() || hasOwnMethod(d->second->Subs, f->Name);
  }
  if (!enumKey.empty()) {
    auto d = shared.enums->find(enumKey);
    return d == shared.enums->end() || hasOwnMethod(d->second->Subs, f->Name);
  }
  return false;
}

// A built-in method is what x.m(...) reaches only when neither the
// receiver's own method nor a user sub of that name takes it.
bool cgen::builtinMethodCall(const ast::CallExpr* c) const {
  auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
  return f && !methodFormSub(c) && !calledGenericSub(c) && !receiverMayOwn(f);
}

// The interpreter calls x.m(args) as m(x, args) whenever x is no class or
// enum value with a method m of its own (nor a type name), and looks m up
// in scope first: a user sub of that name takes the call before the
// built-in method does. The checker has recorded which it is; code it never
// saw (a specialised body, a piece parsed again) and receivers it could not
// tell are decided here the same way. A receiver whose class or enum is not
// known here keeps the other lowerings.
const ast::SubDecl* cgen::methodFormSub(const ast::CallExpr* c) const {
  auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
  if (!f || !c->Named.empty()) return nullptr;
  using typecheck::CalleeKind;
  if (const typecheck::Callee* k = typecheck::CalleeOf(info, c); k && k->Kind != CalleeKind::Unresolved) {
    if (k->Kind != CalleeKind::Sub || !k->MethodForm) return nullptr;
    auto* s = ast::cast<ast::SubDecl>(k->Decl);
    return s->TypeParams.empty() ? s : nullptr;
  }
  auto it = subs.find(resolveFuncKey(f->Name));
  if (it == subs.end() || !it->second->TypeParams.empty() || receiverMayOwn(f)) return nullptr;
  return it->second;
}

const ast::SubDecl* cgen::calledPlainSub(const ast::CallExpr* c) const {
  if (const ast::SubDecl* s = methodFormSub(c)) return s;
  if (ast::isa<ast::FieldExpr>(c->Callee)) return nullptr;
  // The sub the checker found for the name; a call it never saw is looked
  // up by name.
  using typecheck::CalleeKind;
  if (const typecheck::Callee* k = typecheck::CalleeOf(info, c); k && k->Kind != CalleeKind::Unresolved) {
    if (k->Kind != CalleeKind::Sub) return nullptr;
    auto* s = ast::cast<ast::SubDecl>(k->Decl);
    return s->TypeParams.empty() ? s : nullptr;
  }
  std::string key;
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee)) {
    key = moduleKey(q->Module) + "." + q->Member;
  } else if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee)) {
    if (id->Name.starts_with('$') || id->Name.starts_with('@') || id->Name.starts_with('%')) return nullptr;
    key = resolveFuncKey(id->Name);
  } else {
    return nullptr;
  }
  auto it = subs.find(key);
  if (it == subs.end() || !it->second->TypeParams.empty()) return nullptr;
  return it->second;
}

// A built-in query whose list or map the back end cannot build is refused
// for that list or map, not for the query: the receiver is lowered for its
// own refusal. Returns when the receiver is no collection or lowers.
void cgen::refuseReceiver(const ast::CallExpr* c) {
  const ast::Node* recv = nullptr;
  if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee))
    recv = f->Object;
  else if (!c->Args.empty())
    recv = c->Args[0];
  if (!recv) return;
  const typecheck::Type* t = typecheck::TypeOf(info, recv);
  if (typecheck::as<typecheck::List>(t))
    list(recv);
  else if (typecheck::as<typecheck::Map>(t))
    mapExpr(recv);
}

Val cgen::call(const ast::CallExpr* c) {
  using namespace ast;
  if (const SubDecl* s = methodFormSub(c)) {
    auto* f = cast<FieldExpr>(c->Callee);
    return emitDataFirstSubCall(s, subDefName(resolveFuncKey(f->Name), f->Name), f, c);
  }
  if (auto k = maybeClassCall(c)) return *k;
  if (auto g = maybeGenericCall(c)) return *g;
  if (!c->Named.empty()) notSupported(c, Rule::checked, "named arguments");
  if (std::optional<Val> v = collectionCall(c)) return std::move(*v);
  if (auto* f = dynCast<FieldExpr>(c->Callee)) {
    if (auto r = carrierMethodCall(c, f)) return *r;
    if (auto r = maybeGrammarParse(c, f)) return *r;
    if (auto r = enumCallForm(c, f)) return *r;
    if (auto r = textMethodCall(c, f)) return *r;
    // The built-in methods come before a user sub of the same name.
    std::string key = resolveFuncKey(f->Name);
    auto it = subs.find(key);
    // A receiver's own method the forms above did not take is no call of a
    // plain sub that happens to share its name.
    if (const typecheck::Callee* k = typecheck::CalleeOf(info, c);
        it != subs.end() && k && k->Kind == typecheck::CalleeKind::Method && k->Decl != it->second)
      it = subs.end();
    if (it == subs.end()) refuseDecided(shared.decided, c);
    if (it == subs.end() || builtinHas(f->Name, kPlainCallRefused)) {
      refuseReceiver(c);
      if (auto* p = dynCast<PascalExpr>(f->Object))
        refuse(c, Rule::methodCall,
               "codegen does not support calls of associated function " + p->Name + "." + f->Name +
                   ": write it as a sub outside " + p->Name);
      const typecheck::Type* t = typecheck::TypeOf(info, f->Object);
      notSupported(c, Rule::methodCall,
                   "method " + f->Name + " called on " +
                       (t ? "a " + typecheck::messageString(t) + " value" : std::string("this value")));
    }
    if (!it->second->TypeParams.empty())
      refuse(c, Rule::internal, "codegen could not specialize generic sub " + f->Name + " for a data-first call");
    return emitDataFirstSubCall(it->second, subDefName(key, f->Name), f, c);
  }
  if (auto* q = dynCast<QualifiedExpr>(c->Callee); q && isEnumExpr(c)) return enumValue(c);
  if (auto* q = dynCast<QualifiedExpr>(c->Callee)) {
    std::string key = moduleKey(q->Module) + "." + q->Member;
    auto it = subs.find(key);
    if (it == subs.end()) refuse(c, Rule::checked, "undefined sub " + key + " for codegen");
    return emitSubCall(it->second, qualCName(moduleKey(q->Module), q->Member), c->Args, c);
  }
  if (auto* p = dynCast<PascalExpr>(c->Callee)) {
    if (!callsClassOverVariant(c)) {
      if (lookupVariant(p->Name) || genericVariant(c, p->Name)) return enumValue(c);
      if (isCarrierCtor(p->Name)) return carrierConstruct(p->Name, c->Args, expectCarrier, c);
      if (shared.variantTemplates)
        if (const VariantTemplate* vt = variantTemplateFor(c, moduleAlias, shared.imports, *shared.variantTemplates))
          refuseUntypedVariant(c, *vt, p->Name);
      refuseDecided(shared.decided, c);
    }
    refuse(c, Rule::runtimeFault,
           "calling " + p->Name + " with positional arguments, which the interpreter fails on when it runs the "
           "call: name the fields (" + p->Name + "(field: value))");
  }
  auto* id = dynCast<IdentExpr>(c->Callee);
  if (!id && isa<CallExpr>(c->Callee)) return calledResultCall(c);
  if (!id) refuse(c, Rule::checked, "codegen supports ordinary user-defined sub calls only");
  std::string local = resolveName(id->Name);
  if (localFlag(local, &localInfo::matchCallback) || arityOf(local)) return funcLocalCall(c, local);
  if (id->Name.starts_with('$') || id->Name.starts_with('@') || id->Name.starts_with('%'))
    refuse(c, Rule::checked, "codegen supports ordinary user-defined sub calls only");
  std::string key = resolveFuncKey(id->Name);
  auto it = subs.find(key);
  // Whether a user sub takes the call is the checker's finding; a call it
  // never saw asks the table of subs.
  bool userSub = it != subs.end();
  if (const typecheck::Callee* k = typecheck::CalleeOf(info, c);
      k && (k->Kind == typecheck::CalleeKind::Sub || k->Kind == typecheck::CalleeKind::Builtin))
    userSub = k->Kind == typecheck::CalleeKind::Sub;
  if (std::optional<Builtin> b = prelude::builtinTakes(id->Name, userSub)) {
    if (*b == Builtin::Print) return printCall(c);
    if (*b == Builtin::Panic) return panicCall(c);
    if (auto r = carrierFreeCall(c, id->Name)) return *r;
    if (auto r = textFreeCall(c, id->Name)) return *r;
    if (prelude::row(*b).flags & kPlainCallRefused) {
      refuseReceiver(c);
      notSupported(c, Rule::internal, "the built-in " + id->Name);
    }
  }
  if (it == subs.end()) refuse(c, Rule::checked, "undefined sub " + id->Name + " for codegen");
  if (!it->second->TypeParams.empty()) notSupported(c, Rule::genericCall, "calls of generic subs");
  return emitSubCall(it->second, subDefName(key, id->Name), c->Args, c);
}

// f(a)(b): the function a call yields, called by the signature of the
// closures it makes, before its statement releases it.
Val cgen::calledResultCall(const ast::CallExpr* c) {
  Val f = expr(c->Callee);
  if (f.kind == kNever) return f;
  if (f.kind != kFunc) refuse(c, Rule::checked, "codegen cannot call a value of kind " + std::string(name(f.kind)));
  if (!fnSigOf(f.text) && !arityOf(f.text))
    notSupported(c, Rule::lambdaParamTypes, "calls of a function whose signature codegen cannot tell");
  noteFnLocal(f.text, f.text);
  return funcLocalCall(c, f.text);
}

// The C name a sub's definition bears: of the root program's sub, or of the
// module's own when found under the alias-qualified key.
std::string cgen::subDefName(std::string_view key, std::string_view name) const {
  return key == name ? "vf_" + cIdent(name) : qualCName(moduleAlias, name);
}

Val cgen::emitDataFirstSubCall(const ast::SubDecl* callee, const std::string& cname, const ast::FieldExpr* f,
                               const ast::CallExpr* c) {
  std::vector<ast::Expr*> args;
  args.reserve(c->Args.size() + 1);
  args.push_back(f->Object);
  args.insert(args.end(), c->Args.begin(), c->Args.end());
  return emitSubCall(callee, cname, args, c);
}

namespace {

// The kind a user sub's call yields; results not built yet are refused.
Val subCallResult(cgen& g, const ast::SubDecl* callee, const std::string& text, const ast::CallExpr* c) {
  const ast::TypeExpr* t = callee->RetType;
  // A declared Unit holds where the checker recorded nothing (a call
  // inside an interpolation), so its value prints as ().
  static constexpr std::pair<std::string_view, ctype> kDeclared[] = {
      {"Str", kStr}, {"Regex", kRegex}, {"Float", kFloat}, {"Bool", kBool}, {"Bush", kBush}, {"Unit", kUnit}};
  for (auto [n, k] : kDeclared)
    if (annotationNames(t, n)) return Val{text, k};
  // A List or Map result is a counted copy the caller owns: held in a
  // temporary, released when the statement ends unless a binding adopts it.
  Found le = listElemFromType(t), ln = listNestedElemFromType(t);
  if (le.found || ln.found) {
    std::string tmp = g.newTempName();
    g.decls += "\tvorn_slice_t " + tmp + " = {0};\n";
    g.line(tmp + " = " + text + ";");
    listRef l = sliceListRef(tmp, le.found ? le.kind : kList);
    l.borrowed = false;
    l.heap = true;
    if (ln.found) l.elemT = ln.kind;
    g.local(tmp).list = l;
    g.registerListTempStorage(l, tmp + ".data");
    return Val{tmp, kList};
  }
  if (NativeField mv = mapValInfoFromType(t); mv.found) {
    std::string tmp = g.newTempName();
    g.decls += "\tvorn_map_t " + tmp + " = {0};\n";
    g.line(tmp + " = " + text + ";");
    mapRef m = mapSliceRef(tmp, mv.kind);
    m.borrowed = false;
    m.elemT = mv.elem;
    g.local(tmp).map = m;
    g.registerMapTemp(m, m.keys, tmp + ".vals");
    return Val{tmp, kMap};
  }
  if (const ast::LambdaExpr* l = returnedLambda(callee)) {
    // A closure the caller owns: its environment is released when the
    // statement ends unless a binding takes the value over.
    auto lifted = g.shared.lambdaNames->find(l);
    if (lifted == g.shared.lambdaNames->end()) refuse(c, Rule::internal, "lambda not found in codegen");
    std::string tmp = g.newTempName();
    g.decls += "\tvorn_fn_t " + tmp + " = {0};\n";
    g.line(tmp + " = " + text + ";");
    g.local(tmp).kind = kFunc;
    if (auto sig = g.shared.liftedSigs->find(lifted->second); sig != g.shared.liftedSigs->end())
      g.local(tmp).sig = sig->second;
    g.registerFnTemp(tmp + ".env", tmp);
    return Val{tmp, kFunc};
  }
  if (t && !annotationNames(t, "Int") && !annotationNames(t, "Unit"))
    notSupported(c, Rule::subSignature, "calls of subs returning " + t->Name);
  // The signature the checker checked the call against; a call in method
  // form that it never saw (in a specialised body) takes the sub's own.
  const typecheck::Func* sig = c ? typecheck::CallSig(g.info, c) : nullptr;
  if (!sig && c && g.methodFormSub(c) == callee) sig = typecheck::SubSig(g.infoOf(callee), callee);
  // A call inside the body of a sub with an inferred result (a recursive
  // one) was checked before that result was known; the sub's signature has it.
  if (sig && typecheck::isUnknown(sig->Ret) && !t)
    if (const typecheck::Func* own = typecheck::SubSig(g.infoOf(callee), callee); own && !typecheck::isUnknown(own->Ret))
      sig = own;
  if (sig) {
    if (Found k = ctypeFromCheckedType(sig->Ret); k.found) return Val{text, k.kind};
    // A class or enum result known only to the checker is held in a
    // temporary of its struct, as a declared one is.
    if (typecheck::as<typecheck::ClassType>(sig->Ret) && !t) return g.holdClass(checkedTypeKey(sig->Ret), text, true);
    if (sig->Ret && sig->Ret->kind() == typecheck::TypeKind::Enum && !t)
      return g.holdEnum(checkedTypeKey(sig->Ret), text);
    if (!t) notSupported(c, Rule::subSignature, "calls of subs returning " + sig->Ret->String());
  }
  Found k = inferredScalarRet(g.infoOf(callee), callee);
  return Val{text, k.found ? k.kind : kInt};
}

}  // namespace

namespace {

// The kind an argument is passed as (see lowerCallArg).
ctype paramKind(const ast::Param* p, const Table<int>& fnParams) {
  if (funcAnnotation(p->TypeAnn) || fnParams.contains(p->Name)) return kFunc;
  Found k = ctypeFromTypeExpr(p->TypeAnn);
  if (k.found && (k.kind == kMatch || k.kind == kBush || k.kind == kStr || k.kind == kFloat || k.kind == kBool))
    return k.kind;
  // Carriers and enums are passed as struct texts, which are never pinned.
  if (p->TypeAnn && !k.found) return kEnum;
  return kInt;
}

}  // namespace

// One argument against its parameter: a Str borrowed (a fresh one held in a
// string temporary), Bool, Float, Match and Bush by their kind, everything
// else as an Int; parameters of the kinds not built yet are refused.
std::string cgen::lowerCallArg(const ast::Param* p, const ast::Node* a, const std::string& subName,
                          const Table<int>& fnParams, const Table<funcValueSig>* funcSigs) {
  const ast::TypeExpr* t = p->TypeAnn;
  if (funcAnnotation(t) || fnParams.contains(p->Name)) {
    // A lambda whose parameters the checker left open (`{ "<{$_}>" }`) is
    // lifted with the signature the callee was specialised for: lifted on
    // its own, its open parameters would be Ints.
    const funcValueSig* given = nullptr;
    auto* lam = ast::dynCast<ast::LambdaExpr>(a);
    auto* checked = lam ? typecheck::as<typecheck::Func>(typecheck::TypeOf(info, lam)) : nullptr;
    if (checked && funcSigs && std::ranges::any_of(checked->Params, typecheck::isUnknown))
      if (auto s = funcSigs->find(p->Name); s != funcSigs->end()) given = &s->second;
    Val v = given ? lambdaValue(lam, given) : expr(a);
    if (v.kind != kFunc && v.kind != kNever)
      refuse(a, Rule::builtinName,
             "sub " + subName + " parameter " + p->Name + " expects a function, got " + std::string(name(v.kind)) +
                 " for codegen");
    // A callback is a bare C function without the closure's environment
    // parameter: only replace_with calls it.
    if (localFlag(v.text, &localInfo::matchCallback) || localFlag(v.text, &localInfo::matchCallbackFn))
      notSupported(a, Rule::callbackForm,
                   "passing a replace_with callback (sub($m: Match): Str) to a function parameter");
    return v.text;
  }
  Found k = ctypeFromTypeExpr(t);
  if (k.found && (k.kind == kMatch || k.kind == kBush || k.kind == kStr || k.kind == kFloat || k.kind == kRegex)) {
    Val v = k.kind == kStr ? borrowedExpr(a) : expr(a);
    if (v.kind != k.kind && v.kind != kNever) {
      std::string want = k.kind == kMatch ? "a Match" : k.kind == kBush ? "a Bush" : std::string(name(k.kind));
      refuse(a, Rule::builtinName,
             "sub " + subName + " parameter " + p->Name + " expects " + want + ", got " + std::string(name(v.kind)) +
                 " for codegen");
    }
    return v.text;
  }
  if (k.found && k.kind == kBool) return exprOfType(a, kBool, "sub " + subName + " parameter " + p->Name);
  // The annotation names a type as the callee's module sees it.
  if (t && t->Params.empty())
    if (auto [key, ok] = resolveDeclKey(*shared.classes, unitOf(p), t->Name); ok) {
      auto v = classValueExpr(a);
      if (v.second != key)
        refuse(a, Rule::builtinName,
               "sub " + subName + " parameter " + p->Name + " expects " + shownKey(key) + ", got " +
                   shownKey(v.second) + " for codegen");
      return v.first;
    }
  if (auto r = structArg(p, a, subName)) return *r;
  if (auto r = collectionArg(p, a, subName)) return *r;
  bool intLike = !t || annotationNames(t, "Int") || annotationNames(t, "Unit");
  if (!intLike) notSupported(a, Rule::subSignature, "arguments for a parameter of type " + t->Name);
  return intExpr(a);
}

// A List or Map argument: the callee borrows a fresh counted copy that the
// statement's temporaries own, so it never sees the caller's storage.
std::optional<std::string> cgen::collectionArg(const ast::Param* p, const ast::Node* a, const std::string& subName) {
  const ast::TypeExpr* t = p->TypeAnn;
  auto mismatch = [&](const std::string& want, const std::string& got) -> std::string {
    refuse(a, Rule::builtinName,
           "sub " + subName + " parameter " + p->Name + " expects " + want + ", got " + got + " for codegen");
  };
  // An argument that never yields stops the program before the call, which
  // still needs a value of the parameter's C type.
  auto never = [&](std::string_view zero) -> std::string {
    expr(a);
    return std::string(zero);
  };
  bool yields = checkedScalarType(a, kInt) != kNever;
  Found flat = listElemFromType(t);
  Found nested = listNestedElemFromType(t);
  if (flat.found || nested.found) {
    if (!yields) return never("(vorn_slice_t){0}");
    // An empty literal has no element of its own to give its kind: the
    // parameter gives it, as the checker let it.
    if (flat.found && ast::isa<ast::ListLiteral>(a)) {
      emptyListShape.emplace();
      emptyListShape->valT = flat.kind;
    }
    auto l = list(a);
    emptyListShape.reset();
    if (nested.found) {
      std::string x(name(nested.kind));
      if (l.valT != kList) return mismatch("List[List[" + x + "]]", "List[" + std::string(name(l.valT)) + "]");
      if (l.elemT != nested.kind && l.elemT != kUnit)
        return mismatch("List[List[" + x + "]]", "List[List[" + std::string(name(l.elemT)) + "]]");
    } else if (l.valT != flat.kind) {
      return mismatch("List[" + std::string(name(flat.kind)) + "]", "List[" + std::string(name(l.valT)) + "]");
    }
    // List arrays never change once built, so counted storage is lent to
    // the callee under a reference of the call's own, where a copy made every
    // call of a sub over a large list as slow as the list is long. The
    // reference keeps the array alive should the callee rebind the caller's
    // name through a closure; the callee copies what it keeps.
    listRef counted = l;
    counted.heap = true;
    std::string copy;
    if ((l.heap || l.borrowed) && listStorageReleaseable(counted)) {
      copy = newTempName();
      decls += "\tvorn_slice_t " + copy + " = {0};\n";
      line(copy + ".data = (void*)" + l.data + ";");
      line(copy + ".len = " + l.len + ";");
      line("vorn_retain(" + copy + ".data);");
    } else {
      copy = sliceFromList(l);
    }
    listRef r;
    r.data = copy + ".data";
    r.len = r.capExpr = copy + ".len";
    r.valT = l.valT;
    r.elemT = l.elemT;
    r.mapValT = l.mapValT;
    r.heap = true;
    registerListTemp(r);
    return copy;
  }
  NativeField mv = mapValInfoFromType(t);
  if (!mv.found) return std::nullopt;
  if (!yields) return never("(vorn_map_t){0}");
  if (ast::isa<ast::MapLiteral>(a)) {
    emptyMapShape.emplace();
    emptyMapShape->valT = mv.kind;
    emptyMapShape->elemT = mv.elem;
  }
  auto m = mapExpr(a);
  emptyMapShape.reset();
  if (m.valT != mv.kind)
    return mismatch("Map[Str, " + std::string(name(mv.kind)) + "]", "Map[Str, " + std::string(name(m.valT)) + "]");
  if ((mv.kind == kList || mv.kind == kMap) && m.elemT != mv.elem)
    return mismatch("Map[Str, " + std::string(name(mv.kind)) + "[" + std::string(name(mv.elem)) + "]]",
                  "Map[Str, " + std::string(name(m.valT)) + "[" + std::string(name(m.elemT)) + "]]");
  // Lent like a list: `set` changes a map's arrays in place only while its
  // binding holds the one reference, which the call's own reference rules
  // out until the call is over.
  mapRef counted = m;
  counted.borrowed = false;
  std::string copy;
  if (!m.local && m.cap == 0 && mapStorageReleaseable(counted)) {
    copy = newTempName();
    decls += "\tvorn_map_t " + copy + " = {0};\n";
    line(copy + ".keys = (const char**)" + m.keys + ";");
    line(copy + ".vals = (void*)" + m.vals + ";");
    line(copy + ".len = " + m.len + ";");
    line("vorn_retain(" + copy + ".keys);");
    line("vorn_retain(" + copy + ".vals);");
  } else {
    copy = mapFromMap(m);
  }
  mapRef r;
  r.keys = copy + ".keys";
  r.vals = copy + ".vals";
  r.len = r.capExpr = copy + ".len";
  r.valT = m.valT;
  r.elemT = m.elemT;
  registerMapTemp(r, r.keys, r.vals);
  return copy;
}

std::vector<Val> cgen::lowerSubArgs(const ast::SubDecl* callee, std::size_t first,
                                     const std::vector<ast::Expr*>& args,
                                     const std::string& subName, const Table<funcValueSig>* funcSigs) {
  Table<int> fnParams = subParamFuncArities(callee);
  std::vector<Val> lowered;
  lowered.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Arguments run left to right: the earlier ones are computed before a
    // later one writes statements of its own, and a binding read by an
    // earlier one keeps the value it had when read even if this one sets it.
    if (mayWriteStatements(args[i])) {
      for (Val& earlier : lowered) pin(earlier);
      for (std::size_t k = 0; k < lowered.size(); ++k) holdSetLater(lowered[k], args[k], args[i]);
    }
    const ast::Param* p = callee->Params[i + first];
    std::string arg = lowerCallArg(p, args[i], subName, fnParams, funcSigs);
    lowered.push_back(Val{arg, paramKind(p, fnParams)});
  }
  return lowered;
}

Val cgen::settleArgTemps(Val r, std::size_t mark) {
  // A returned tree or Match is a reference the caller owns: the statement
  // holds it until a binding takes one of its own.
  if (r.kind == kBush || r.kind == kMatch) {
    std::string tmp = newTempName();
    decls += cDecl(r.kind, tmp);
    line(tmp + " = " + r.text + ";");
    r.text = tmp;
    adoptRef("", countedRef{"", tmp, false});
  }
  // The call runs before its arguments' strings go: a scalar result is
  // computed into a temporary first. Struct and function results already
  // sit in theirs.
  if (strTemps.size() > mark) {
    if (r.kind == kStr) {
      r.text = materializeStrTemp(r.text);
    } else if (r.kind <= kUnit || r.kind == kMatch || r.kind == kRegex || r.kind == kBush) {
      std::string tmp = newTempName();
      decls += cDecl(r.kind, tmp);
      line(tmp + " = " + r.text + ";");
      r.text = tmp;
    }
  }
  releaseStrTempsFrom(mark);
  return r;
}

Val cgen::emitSubCall(const ast::SubDecl* callee, const std::string& cname, const std::vector<ast::Expr*>& args,
                      const ast::CallExpr* c, const Val* recv, const Table<funcValueSig>* funcSigs) {
  // Messages name the sub as written; cname is only its C spelling.
  std::size_t first = recv ? 1 : 0;
  if (args.size() + first != callee->Params.size())
    refuse(callee, Rule::checked,
           "sub " + callee->Name + " expects " + std::to_string(callee->Params.size()) + " arguments, got " +
               std::to_string(args.size() + first));
  std::size_t mark = strTempMark();
  auto lowered = lowerSubArgs(callee, first, args, callee->Name, funcSigs);
  if (recv) lowered.insert(lowered.begin(), *recv);
  std::string text = cname + "(";
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (i) text += ", ";
    text += (lowered)[i].text;
  }
  text += ")";
  if (auto [classKey, isClass] = classReturnName(callee, unitOf(callee), *shared.classes); isClass)
    return settleArgTemps(holdClass(classKey, text, true), mark);
  if (auto st = structCallResult(callee, text)) return settleArgTemps(*st, mark);
  return settleArgTemps(subCallResult(*this, callee, text, c), mark);
}

}  // namespace vorn::codegen
