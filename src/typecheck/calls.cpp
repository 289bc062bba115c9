// Calls and module members. `inferCallExpr` decides what a call is, in a
// fixed order: named arguments make a class construction, a field callee a
// method or associated-function call, a plain name is offered to the prelude
// rules first, and whatever is left is a call of a function value checked by
// `checkCallArgs`. That check binds the call's own type parameters argument
// by argument (the first argument that binds one fixes it) and records the
// instantiated signature for the C back end; constructions and prelude calls
// record none. It also notes the type parameters the call left open, which
// an expected type may fill later (fitExpected); those an argument's own
// type parameter met stand for that one in the call's type.
// Every call also records its callee (`Callee`, info.h): what the call
// reaches when it runs. A sub of the module takes a call of its name before
// the prelude does, in both forms: `trim($s)` and `$s.trim()` with a user
// `sub trim` call that sub, so they are checked against its signature and
// not typed by the prelude's rule of that name. In the method form a
// class's or enum's own method comes first.
// Tested by tests/unit/typecheck2_calls_test.cpp.
#include <algorithm>

#include "typecheck/checker.h"
#include "typecheck/prelude.h"

namespace vorn::typecheck {

namespace {

const FuncTable* assocTable(const Type* owner) {
  if (const ClassType* c = as<ClassType>(owner)) return &c->Assoc;
  if (const EnumType* e = as<EnumType>(owner)) return &e->Assoc;
  return nullptr;
}

Callee made(CalleeKind kind, std::string_view name, const ast::Node* decl = nullptr, const Type* owner = nullptr) {
  Callee c;
  c.Kind = kind;
  c.Name = name;
  c.Decl = decl;
  c.Owner = owner;
  return c;
}

std::string_view ownerName(const Type* owner) {
  if (const ClassType* c = as<ClassType>(owner)) return c->Name;
  if (const EnumType* e = as<EnumType>(owner)) return e->Name;
  return {};
}

}  // namespace

// ---- module members -----------------------------------------------------------

const Type* Checker::inferQualified(const ast::QualifiedExpr& e) {
  auto mod = imports_.find(e.Module);
  if (mod == imports_.end()) {
    if (!importedAliases_.contains(e.Module)) add(e.Pos, "undefined module %s; no import binds it", e.Module);
    return unknownType();
  }
  const ModuleType* iface = mod->second;
  if (iface) {
    if (const Type* t = findIn(iface->Members, e.Member)) return t;
    if (iface->Private.contains(e.Member)) {
      add(e.Pos,
          "%s::%s is private to module %s; only pub declarations are accessible across modules (§16.2)",
          e.Module, e.Member, e.Module);
      return unknownType();
    }
  }
  add(e.Pos, "module %s has no member %s", e.Module, e.Member);
  return unknownType();
}

// ---- calls ------------------------------------------------------------------------

const Type* Checker::inferCallExpr(TypeEnv& scope, const ast::CallExpr& call) {
  if (!call.Named.empty()) return inferConstruction(scope, call);
  if (auto* field = ast::dynCast<ast::FieldExpr>(call.Callee)) return inferMethodCall(scope, call, *field);
  PreludeTyping p;
  if (auto* name = ast::dynCast<ast::IdentExpr>(call.Callee)) {
    p = inferPreludeCall(scope, call, name->Name, nullptr);
    if (p.handled) {
      Callee c = made(CalleeKind::Builtin, name->Name);
      c.Row = p.row;
      c.Sig = p.sig;
      return noteCallee(call, c, p.type);
    }
  }
  const Type* callee = inferExpr(scope, call.Callee);
  const Func* f = as<Func>(callee);
  const Type* t = f ? checkCallArgs(scope, call, *f, p.first) : unknownType();
  if (f) noteOpenLambdaCall(call, f);
  if (f) noteOpenLambdaArgs(call, *f);
  if (!f && !ast::isa<ast::IdentExpr>(call.Callee)) recordOpenArgs(scope, call);
  dropProvisional(p.provisional);
  return noteCallee(call, calleeOfValue(call.Callee, callee), t);
}

// The arguments of a call whose callee is neither a name nor of a known
// function type (`make(5)(2)`, the result of a sub giving a bare Func) are
// checked against nothing; they are typed here for the back end's records
// only, and whatever that inference finds wrong is not reported: the
// program fails, if it does, where it runs.
void Checker::recordOpenArgs(TypeEnv& scope, const ast::CallExpr& call) {
  ++quiet_;
  for (const ast::Node* a : call.Args) inferExpr(scope, a);
  --quiet_;
}

const Type* Checker::noteCallee(const ast::CallExpr& call, Callee c, const Type* result) {
  if (!c.Sig && c.Kind != CalleeKind::Unresolved && c.Kind != CalleeKind::Construction) c.Sig = info_->InPieces() ? info_->PieceCallSig(&call) : info_->CallSig(&call);
  info_->recordCallee(&call, c);
  return result;
}

namespace {

bool isSubDecl(const ast::Node* d) { return d && ast::isa<ast::SubDecl>(d); }

// A local's or parameter's name, as against a sub's or the prelude's.
bool hasSigil(std::string_view name) { return name.find_first_of("$@%") == 0; }

}  // namespace

// What a call of a function value reaches, by the form of the callee: a
// name without sigil is a sub's or the prelude's, a capitalised name a
// constructor, `mod::f` another module's sub; anything else holds a
// function known only at run time, also when its type is open (a parameter
// annotated `Func`), though then no signature checked the call.
Callee Checker::calleeOfValue(const ast::Node* callee, const Type* t) const {
  const Func* f = as<Func>(t);
  auto* id = ast::dynCast<ast::IdentExpr>(callee);
  if (!f) {
    const bool value = id ? hasSigil(id->Name) : !ast::isa<ast::PascalExpr>(callee) && !ast::isa<ast::QualifiedExpr>(callee);
    if (t && openType(t) && value) return made(CalleeKind::FuncValue, id ? std::string_view(id->Name) : "");
    return {};
  }
  if (id) {
    const bool sigil = hasSigil(id->Name);
    if (!sigil && isSubDecl(f->Decl)) return made(CalleeKind::Sub, id->Name, f->Decl);
    if (!sigil && !f->Decl) {
      if (std::optional<prelude::Builtin> b = prelude::builtinNamed(id->Name)) {
        Callee c = made(CalleeKind::Builtin, id->Name);
        c.Row = &prelude::row(*b);
        return c;
      }
    }
    return made(CalleeKind::FuncValue, id->Name);
  }
  if (auto* p = ast::dynCast<ast::PascalExpr>(callee)) {
    // Typed before any scope is consulted, so a variant of the same name
    // does not take these.
    if (p->Name == "Some" || p->Name == "Ok" || p->Name == "Err") return made(CalleeKind::Carrier, p->Name);
    if (f->Decl && ast::isa<ast::VariantDecl>(f->Decl)) {
      return made(CalleeKind::Variant, p->Name, f->Decl, f->Ret);
    }
    return made(CalleeKind::FuncValue, p->Name);
  }
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(callee); q && isSubDecl(f->Decl)) {
    Callee c = made(CalleeKind::Sub, q->Member, f->Decl);
    c.Module = q->Module;
    return c;
  }
  return made(CalleeKind::FuncValue, {});
}

// The module's sub bound to `name`, if that is what the name means here
// (not a prelude function, nor a binding of another kind).
const Func* Checker::userSub(const TypeEnv& scope, std::string_view name) const {
  if (!subNames_.contains(name)) return nullptr;
  const Func* f = as<Func>(scope.Get(name));
  return f && isSubDecl(f->Decl) ? f : nullptr;
}

// The sub `x.name(...)` calls as name(x, ...) once the receiver's own
// methods have not taken it. A receiver of open type may be a value of a
// class or enum whose method of that name would take the call when it runs:
// then the checker cannot tell, and null.
const Func* Checker::methodFormSub(const TypeEnv& scope, const Type* recv, std::string_view name) {
  const Func* f = userSub(scope, name);
  if (!f || !openType(recv)) return f;
  // Classes and enums are complete before any body is checked.
  if (!methodNames_) {
    methodNames_.emplace();
    for (const auto& [_, c] : classes_) {
      for (const auto& [m, _] : c->Methods) methodNames_->insert(m);
    }
    for (const auto& [_, e] : enums_) {
      for (const auto& [m, _] : e->Methods) methodNames_->insert(m);
    }
  }
  return methodNames_->contains(name) ? nullptr : f;
}

// x.f(a) checked as f(x, a): the receiver, already inferred, is the first
// argument, and messages count it as such.
const Type* Checker::checkMethodFormSub(TypeEnv& scope, const ast::CallExpr& call, const ast::FieldExpr& callee,
                                        const Func& f, const Type* recv) {
  std::vector<const ast::Node*> args;
  args.reserve(call.Args.size() + 1);
  args.push_back(callee.Object);
  args.insert(args.end(), call.Args.begin(), call.Args.end());
  std::vector<FirstInference> first(args.size());
  first[0] = {recv, true};
  const Type* t = checkArgs(scope, call, args, f, first);
  Callee c = made(CalleeKind::Sub, callee.Name, f.Decl);
  c.MethodForm = true;
  return noteCallee(call, c, t);
}

// Each argument is inferred against its parameter with the bindings made so
// far substituted, then binds what it can; parameters no argument binds stay
// type parameters in the recorded signature. An argument inferred before
// is not inferred in full again where that would repeat the first
// (FirstInference): without that, nested calls would be inferred twice per
// level, exponentially in the depth.
const Type* Checker::checkCallArgs(TypeEnv& scope, const ast::CallExpr& call, const Func& f,
                                   std::span<const FirstInference> first) {
  return checkArgs(scope, call, std::span<const ast::Node* const>(call.Args.data(), call.Args.size()), f, first);
}

const Type* Checker::checkArgs(TypeEnv& scope, const ast::CallExpr& call, std::span<const ast::Node* const> args,
                               const Func& f, std::span<const FirstInference> first) {
  const std::size_t n = f.Params.size();
  if (args.size() != n) add(call.Pos, "expected %d arguments, got %d", n, args.size());
  Bindings bound;
  Bindings pinned;
  Bindings direct;  // a variant's payloads of a bare type parameter, for the record
  const std::size_t common = std::min(n, args.size());
  for (std::size_t i = 0; i < common; ++i) {
    const ast::Node* arg = args[i];
    const Type* expected = substituteTypeParams(f.Params[i], bound);
    const Type* actual = inferAgain(scope, arg, expected, i < first.size() ? first[i] : FirstInference{});
    const Type* fitted = fitExpected(arg, actual, expected);
    if (auto* sub = ast::dynCast<ast::SubDecl>(f.Decl); sub && sub->Params.size() >= n)
      noteExpectedInst(arg, sub->Params[i + sub->Params.size() - n]->TypeAnn);
    bindTypeParams(expected, fitted, bound);
    pinParams(expected, fitted, pinned);
    if (auto* p = as<TypeParam>(f.Params[i]); p && ast::isa<ast::VariantDecl>(f.Decl)) direct.emplace(p->Name, fitted);
    // From the declared parameter again, not from `expected`: a bound type
    // may hold a type parameter of the same name (T bound to the List[T] of
    // an enclosing generic sub), which a second substitution would replace
    // once more.
    expected = substituteTypeParams(f.Params[i], bound);
    if (!fitted->Equal(expected) && !openType(actual) && !openType(expected) && !isNever(actual)) {
      add(arg->Pos, "argument %d has type %s, expected %s", i + 1, fitted, expected);
    }
  }
  TypeList params;
  params.reserve(n);
  for (const Type* p : f.Params) params.push_back(substituteTypeParams(p, bound));
  const Type* result = substituteTypeParams(f.Ret, bound);
  info_->recordCallSig(&call, newFunc(std::move(params), result));
  // A variant's payloads tell its generic enum's arguments.
  if (ast::isa<ast::VariantDecl>(f.Decl)) {
    direct.merge(Bindings(bound));
    if (const Type* inst = instantiated(f.Ret, direct)) {
      info_->recordInstType(&call, inst);
      noteResultInst(&call, inst);
    }
  }
  noteOpenParams(call, f, bound, pinned);
  if (!result) return unknownType();
  if (pinned.empty()) return result;
  // The value stands for the type parameters its arguments met: Ok($x) with
  // $x of the enclosing sub's K is a Result of that K. One pass over the
  // declared result, so that a bound type is not substituted again.
  return substituteWith(f.Ret, [&](const TypeParam& p) -> const Type* {
    if (auto it = bound.find(p.Name); it != bound.end()) return it->second;
    auto it = pinned.find(p.Name);
    return it != pinned.end() ? it->second : nullptr;
  });
}

// `declared`'s type parameters that meet a type parameter in `actual`, each
// with one it meets (an earlier argument's stays): such a parameter stands
// for that one, which keeps its strict meaning, so the call does not leave
// it open.
void Checker::pinParams(const Type* declared, const Type* actual, Bindings& pinned) {
  pairParams(declared, actual, [&](const TypeParam& p, const Type* a) {
    if (isTypeParam(a)) pinned.try_emplace(p.Name, a);
  });
}

// Keeps, for fitExpected, the type parameter records of `f` that the call
// left open.
void Checker::noteOpenParams(const ast::CallExpr& call, const Func& f, const Bindings& bound,
                             const Bindings& pinned) {
  std::vector<const TypeParam*> open;
  forEachTypeParam(&f, [&](const TypeParam& p) {
    if (bound.contains(p.Name) || pinned.contains(p.Name)) return;
    open.push_back(&p);
  });
  if (open.empty()) {
    openParams_.erase(&call);
    return;
  }
  std::sort(open.begin(), open.end());
  open.erase(std::unique(open.begin(), open.end()), open.end());
  openParams_.insert_or_assign(&call, std::move(open));
}

// ---- class construction -------------------------------------------------------

const Type* Checker::inferConstruction(TypeEnv& scope, const ast::CallExpr& call) {
  if (auto* name = ast::dynCast<ast::PascalExpr>(call.Callee)) {
    if (const ClassType* cls = findIn(classes_, name->Name)) {
      const Type* t = checkConstructionFields(scope, call, *cls);
      return noteCallee(call, made(CalleeKind::Construction, name->Name, nullptr, cls), t);
    }
    add(call.Callee->Pos, "%s is not a class", name->Name);
    return noteCallee(call, {}, unknownType());
  }
  if (const ClassType* cls = as<ClassType>(inferExpr(scope, call.Callee))) {
    const Type* t = checkConstructionFields(scope, call, *cls);
    Callee c = made(CalleeKind::Construction, cls->Name, nullptr, cls);
    if (auto* q = ast::dynCast<ast::QualifiedExpr>(call.Callee)) c.Module = q->Module;
    return noteCallee(call, c, t);
  }
  add(call.Callee->Pos, "named arguments are only valid in class construction");
  return noteCallee(call, {}, unknownType());
}

// Every field, private ones included, must be given by its bare name. The
// bindings only shape the field checks: a generic class constructs as itself.
const Type* Checker::checkConstructionFields(TypeEnv& scope, const ast::CallExpr& call, const ClassType& cls) {
  if (!call.Args.empty()) add(call.Pos, "class construction uses named arguments only");
  std::vector<bool> used(call.Named.size(), false);
  // The first argument of each name, found in constant time: a class may
  // have as many fields as a construction has arguments.
  std::unordered_map<std::string_view, std::size_t> byName;
  byName.reserve(call.Named.size());
  for (std::size_t i = 0; i < call.Named.size(); ++i) byName.try_emplace(call.Named[i].Name, i);
  Bindings bound;
  Bindings direct;
  for (const FieldInfo& field : cls.Fields) {
    auto found = byName.find(field.Name);
    const std::size_t at = found != byName.end() ? found->second : call.Named.size();
    if (at == call.Named.size()) {
      add(call.Pos, "missing field %s for %s construction", field.Name, cls.Name);
      continue;
    }
    used[at] = true;
    const ast::Node* value = call.Named[at].Value;
    const Type* actual = inferExpr(scope, value);
    const Type* declared = field.Type ? field.Type : unknownType();
    const Type* expected = substituteTypeParams(declared, bound);
    bindTypeParams(expected, actual, bound);
    expected = substituteTypeParams(declared, bound);
    // A value of the enclosing sub's own T given to a field of type T binds
    // nothing above; the record takes it as it is.
    if (auto* p = as<TypeParam>(declared)) direct.emplace(p->Name, actual);
    if (!assignable(actual, expected)) {
      add(value->Pos, "field %s has type %s, expected %s", field.Name, actual, expected);
    }
  }
  for (std::size_t i = 0; i < call.Named.size(); ++i) {
    if (!used[i]) add(call.Named[i].Value->Pos, "%s has no field %s", cls.Name, call.Named[i].Name);
  }
  direct.merge(bound);
  if (const Type* inst = instantiated(&cls, direct)) info_->recordInstType(&call, inst);
  return &cls;
}

// ---- methods and associated functions -----------------------------------------

// A class hides an enum of the same name.
const Func* Checker::lookupAssoc(std::string_view type, std::string_view name) const {
  if (const ClassType* c = findIn(classes_, type)) return findIn(c->Assoc, name);
  if (const EnumType* e = findIn(enums_, type)) return findIn(e->Assoc, name);
  return nullptr;
}

const Type* Checker::inferMethodCall(TypeEnv& scope, const ast::CallExpr& call, const ast::FieldExpr& callee) {
  const std::string_view name = callee.Name;
  if (auto* type = ast::dynCast<ast::PascalExpr>(callee.Object)) {
    if (const Type* t = maybeTypeNameCall(scope, call, *type, name)) return t;
  } else if (auto* q = ast::dynCast<ast::QualifiedExpr>(callee.Object)) {
    const Type* owner = inferExpr(scope, callee.Object);
    if (assocTable(owner)) return assocCall(scope, call, owner, name, q->Module);
  }
  const Type* recv = inferExpr(scope, callee.Object);
  if (is<RegexType>(recv)) {
    if (const Func* f = regexAssocType(name)) {
      return noteCallee(call, made(CalleeKind::RegexAssoc, name), checkCallArgs(scope, call, *f));
    }
    add(call.Pos, "Regex has no associated function %s", name);
    return noteCallee(call, {}, unknownType());
  }
  const FuncTable* methods = nullptr;
  if (const ClassType* c = as<ClassType>(recv)) methods = &c->Methods;
  if (const EnumType* e = as<EnumType>(recv)) methods = &e->Methods;
  if (methods) {
    if (const Func* m = findIn(*methods, name)) {
      const Type* t = checkCallArgs(scope, call, *m);
      return noteCallee(call, made(CalleeKind::Method, name, m->Decl, recv), t);
    }
  }
  if (const Func* f = methodFormSub(scope, recv, name)) return checkMethodFormSub(scope, call, callee, *f, recv);
  const PreludeTyping p = inferPreludeCall(scope, call, name, recv);
  if (!p.handled) return noteCallee(call, {}, unknownType());
  Callee c = made(CalleeKind::Builtin, name, nullptr, p.recv);
  c.Row = p.row;
  c.MethodForm = true;
  c.Sig = p.sig;
  return noteCallee(call, c, p.type);
}

// `Type.name(...)` where Type names a class, an enum or a grammar of the
// module; null when it names none of them, so that the caller infers the
// name as an ordinary receiver (the value `Regex`, a variant).
const Type* Checker::maybeTypeNameCall(TypeEnv& scope, const ast::CallExpr& call, const ast::PascalExpr& recv,
                                       std::string_view name) {
  if (const ClassType* c = findIn(classes_, recv.Name)) return assocCall(scope, call, c, name);
  if (const EnumType* e = findIn(enums_, recv.Name)) return assocCall(scope, call, e, name);
  if (const GrammarType* g = findIn(grammars_, recv.Name)) {
    if (name == "parse") {
      const Type* t = checkCallArgs(scope, call, *grammarParseType());
      return noteCallee(call, made(CalleeKind::GrammarParse, name, nullptr, g), t);
    }
    add(call.Pos, "grammar %s has no associated function %s", g->Name, name);
    return noteCallee(call, {}, unknownType());
  }
  return nullptr;
}

const Type* Checker::assocCall(TypeEnv& scope, const ast::CallExpr& call, const Type* owner, std::string_view name,
                               std::string_view module) {
  if (const Func* f = findIn(*assocTable(owner), name)) {
    const Type* t = checkCallArgs(scope, call, *f);
    Callee c = made(CalleeKind::Assoc, name, f->Decl, owner);
    c.Module = module;
    return noteCallee(call, c, t);
  }
  add(call.Pos, "%s has no associated function %s", ownerName(owner), name);
  return noteCallee(call, {}, unknownType());
}

}  // namespace vorn::typecheck
