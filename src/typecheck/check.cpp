// The module check: `CheckModule` runs the passes in their fixed order (import
// aliases, concurrency rejection, the prelude's root scope, type
// registration, declarations, the interface, then each declaration's bodies),
// so a module's errors come out in that order. Also here: the annotation
// checks of `resolveType`, the declaration of classes, enums, grammars and
// subs, and `checkSub` with its pub and main rules.
// Tested by tests/unit/typecheck_module_test.cpp.
#include <algorithm>
#include <utility>
#include <array>

#include "ast/children.h"
#include "text/format.h"
#include "typecheck/checker.h"

namespace vorn::typecheck {

namespace {

constexpr std::string_view kConcurrencyMsg =
    "concurrency is reserved for post-v0; hatch, select, Chan[T], and channel operations are not "
    "implemented in v0 (§17, §21)";
constexpr std::string_view kChanMsg =
    "Chan[T] is reserved for post-v0 concurrency and is not implemented in v0 (§17, §21)";

// Annotation names that can never be a map key: every built-in but Str.
constexpr std::array<std::string_view, 15> kNonStrBuiltins = {
    "Int",   "Map",   "Bool",  "Bush",  "Chan",  "List",   "Unit",    "Float",
    "Match", "Never", "Range", "Regex", "Option", "Result", "Grammar",
};

// Field names are a sigil, a visibility mark ('.' public, '!' private) and
// an identifier, as in "$.x" and "@!items".
bool fieldIsPublic(std::string_view name) { return name.size() >= 2 && name[1] == '.'; }
bool isPrivateFieldName(std::string_view name) { return name.size() >= 2 && name[1] == '!'; }
std::string bareFieldName(std::string_view name) {
  if (name.size() >= 3 && (name[1] == '.' || name[1] == '!')) return std::string(name.substr(2));
  return std::string(name);
}

bool isMethodSub(const ast::SubDecl& sub) { return !sub.Params.empty() && sub.Params[0]->Name == "$self"; }

}  // namespace

// ---- state and errors -----------------------------------------------------------

Checker::Checker() : info_(newTypeInfo()) {}

Checker New() { return Checker(); }

void Checker::reset(const Imports* imports) {
  errors_.clear();
  classes_.clear();
  enums_.clear();
  grammars_.clear();
  mapKeyReported_.clear();
  chanReported_.clear();
  openLambdas_.clear();
  openLambdaOf_.clear();
  paramCalls_.clear();
  subScope_ = nullptr;
  importedAliases_.clear();
  imports_ = imports ? *imports : Imports{};
  iface_ = nullptr;
  info_ = newTypeInfo();
  depth_ = 0;
  depthReported_ = false;
  unwinding_ = 0;
  depthErrorAt_ = kNoError;
  elseIfLevels_.clear();
  variantIndex_.clear();
  openParams_.clear();
  methodNames_.reset();
  subNames_.clear();
}

void Checker::addFormatted(token::Position pos, std::string_view format, std::span<const std::string> args) {
  if (quiet_ > 0) {
    ++quietReports_;
    return;
  }
  if (unwinding_ > 0 && depth_ == unwinding_) return;
  if (errors_.size() >= kMaxReports) return;
  std::string msg;
  msg.reserve(format.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      msg += c;
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      msg += '%';
    } else if (next < args.size()) {
      msg += verb == 'q' ? text::quote(args[next]) : args[next];
      ++next;
    }
  }
  errors_.push_back({pos, std::move(msg)});
}

DepthGuard::DepthGuard(Checker& c, const ast::Node* at) : c_(c) {
  if (++c.depth_ <= kMaxCheckDepth) return;
  tooDeep_ = true;
  ++c.deepTrips_;
  if (c.quiet_ > 0) {
    ++c.quietReports_;
  } else if (!c.depthReported_ && c.errors_.size() < kMaxReports) {
    c.depthReported_ = true;
    c.depthErrorAt_ = c.errors_.size();
    c.add(at ? at->Pos : token::Position{}, "nesting too deep to type-check (more than %d levels)",
          kMaxCheckDepth);
  }
  c.unwinding_ = c.depth_;
}

// ---- the passes -------------------------------------------------------------------

bool Checker::CheckProgramImports(const ast::Program* prog, const Imports* imports) {
  reset(imports);
  if (!prog) {
    add(token::Position{0, 0}, "cannot type-check a nil program");
    return false;
  }
  for (const ast::ImportDecl* imp : prog->Imports) {
    if (!imp->Path.empty()) importedAliases_.insert(imp->Path.back());
  }
  rejectConcurrency(*prog);
  TypeEnv root;
  installBuiltins(root);
  for (const ast::Node* d : prog->Decls) registerType(root, d);
  for (const ast::Node* d : prog->Decls) declareInEnv(root, d);
  buildInterface(root, *prog);
  for (const ast::Node* d : prog->Decls) checkDecl(root, d);
  return errors_.empty();
}

std::expected<Checked, std::vector<Error>> CheckModule(const ast::Program* prog, const Imports* imports) {
  Checker c = New();
  if (!c.CheckProgramImports(prog, imports)) return std::unexpected(c.Errors());
  return Checked{c.Interface(), c.Info()};
}

// Statements inside expressions (if branches, match arms, lambdas) are not
// searched: the walk follows only statement nesting.
void Checker::rejectConcurrency(const ast::Program& prog) {
  for (const ast::Node* d : prog.Decls) rejectConcurrencyDecl(d);
}

void Checker::rejectConcurrencyDecl(const ast::Node* decl) {
  if (auto* sub = ast::dynCast<ast::SubDecl>(decl)) {
    rejectConcurrencyBlock(sub->Body);
  } else if (auto* cls = ast::dynCast<ast::ClassDecl>(decl)) {
    for (const ast::SubDecl* s : cls->Subs) rejectConcurrencyBlock(s->Body);
  } else if (auto* en = ast::dynCast<ast::EnumDecl>(decl)) {
    for (const ast::SubDecl* s : en->Subs) rejectConcurrencyBlock(s->Body);
  }
}

void Checker::rejectConcurrencyBlock(const ast::Block* block) {
  if (!block) return;
  for (const ast::Node* s : block->Stmts) rejectConcurrencyStmt(s);
}

void Checker::rejectConcurrencyStmt(const ast::Node* stmt) {
  if (!stmt) return;
  switch (stmt->kind()) {
    case ast::NodeKind::ForStmt: rejectConcurrencyBlock(ast::cast<ast::ForStmt>(stmt)->Body); return;
    case ast::NodeKind::WhileStmt: rejectConcurrencyBlock(ast::cast<ast::WhileStmt>(stmt)->Body); return;
    case ast::NodeKind::Block: rejectConcurrencyBlock(ast::cast<ast::Block>(stmt)); return;
    case ast::NodeKind::HatchStmt:
      add(stmt->Pos, kConcurrencyMsg);
      rejectConcurrencyBlock(ast::cast<ast::HatchStmt>(stmt)->Body);
      return;
    case ast::NodeKind::SelectStmt: {
      add(stmt->Pos, kConcurrencyMsg);
      auto* sel = ast::cast<ast::SelectStmt>(stmt);
      for (const ast::SelectArm* arm : sel->Arms) rejectConcurrencyBlock(arm->Body);
      rejectConcurrencyBlock(sel->Else);
      return;
    }
    case ast::NodeKind::DeclStmt: rejectConcurrencyDecl(ast::cast<ast::DeclStmt>(stmt)->Decl); return;
    default: return;
  }
}

// Pass 1: a record per class, enum and grammar, bound in the root scope. A
// later declaration of a name replaces the earlier one.
void Checker::registerType(TypeEnv& root, const ast::Node* decl) {
  if (auto* d = ast::dynCast<ast::ClassDecl>(decl)) {
    ClassType* cls = newClassType(d->Name);
    cls->TypeParams = d->TypeParams;
    classes_.insert_or_assign(d->Name, cls);
    root.Set(d->Name, cls);
    info_->recordDeclType(d, cls);
  } else if (auto* d = ast::dynCast<ast::EnumDecl>(decl)) {
    EnumType* en = newEnumType(d->Name);
    en->TypeParams = d->TypeParams;
    enums_.insert_or_assign(d->Name, en);
    root.Set(d->Name, en);
    info_->recordDeclType(d, en);
  } else if (auto* d = ast::dynCast<ast::GrammarDecl>(decl)) {
    GrammarType* g = newGrammarType(d->Name);
    grammars_.insert_or_assign(d->Name, g);
    root.Set(d->Name, g);
  }
}

// Pass 2: fill the records and bind subs and enum variants.
void Checker::declareInEnv(TypeEnv& root, const ast::Node* decl) {
  if (auto* d = ast::dynCast<ast::ClassDecl>(decl)) {
    declareClass(*d);
  } else if (auto* d = ast::dynCast<ast::EnumDecl>(decl)) {
    declareEnum(root, *d);
  } else if (auto* d = ast::dynCast<ast::GrammarDecl>(decl)) {
    if (GrammarType* g = findIn(grammars_, d->Name)) {
      for (const ast::Production* p : d->Productions) g->Productions.push_back(p->Name);
    }
  } else if (auto* d = ast::dynCast<ast::SubDecl>(decl)) {
    root.Set(d->Name, subDeclType(d));
    subNames_.insert(d->Name);
  }
}

void Checker::declareClass(const ast::ClassDecl& decl) {
  ClassType* cls = findIn(classes_, decl.Name);
  if (!cls) return;
  for (const ast::Field* f : decl.Fields) {
    cls->Fields.push_back({bareFieldName(f->Name), annType(f->TypeAnn), fieldIsPublic(f->Name)});
  }
  declareSubs(decl.Subs, cls->Methods, cls->Assoc);
}

void Checker::declareEnum(TypeEnv& root, const ast::EnumDecl& decl) {
  EnumType* en = findIn(enums_, decl.Name);
  if (!en) return;
  for (const ast::VariantDecl* v : decl.Variants) {
    EnumVariantInfo info{v->Name, {}};
    for (const ast::Param* p : v->Params) info.Params.push_back(annType(p->TypeAnn));
    en->Variants.push_back(std::move(info));
  }
  declareSubs(decl.Subs, en->Methods, en->Assoc);
  for (const ast::VariantDecl* v : decl.Variants) {
    if (v->Params.empty()) {
      root.Set(v->Name, en);
      continue;
    }
    TypeList payload;
    for (const ast::Param* p : v->Params) payload.push_back(annType(p->TypeAnn));
    root.Set(v->Name, newFunc(std::move(payload), en, v));
  }
}

void Checker::declareSubs(const std::vector<ast::SubDecl*>& subs, FuncTable& methods, FuncTable& assoc) {
  for (const ast::SubDecl* s : subs) {
    if (isMethodSub(*s)) {
      methods.insert_or_assign(s->Name, methodFuncType(s));
    } else {
      assoc.insert_or_assign(s->Name, subDeclType(s));
    }
  }
}

// The interface is taken before any body is checked, so a sub without a
// declared result is exported with its declaration's Unknown result.
void Checker::buildInterface(const TypeEnv& root, const ast::Program& prog) {
  iface_ = ast::make<ModuleType>();
  for (const ast::Node* decl : prog.Decls) {
    std::string_view name;
    bool pub = false;
    if (auto* d = ast::dynCast<ast::ClassDecl>(decl)) {
      name = d->Name, pub = d->Pub;
    } else if (auto* d = ast::dynCast<ast::GrammarDecl>(decl)) {
      name = d->Name, pub = d->Pub;
    } else if (auto* d = ast::dynCast<ast::EnumDecl>(decl)) {
      name = d->Name, pub = d->Pub;
    } else if (auto* d = ast::dynCast<ast::SubDecl>(decl)) {
      name = d->Name, pub = d->Pub;
    }
    if (name.empty()) continue;
    if (!pub) {
      iface_->Private.emplace(name);
    } else if (const Type* t = root.Get(name)) {
      iface_->Members.insert_or_assign(std::string(name), t);
    }
  }
}

// ---- annotations ------------------------------------------------------------------

const Type* Checker::resolveType(const ast::TypeExpr* ann) {
  checkConcurrencyAnn(ann);
  checkMapKeyAnn(ann);
  const Type* t = resolve(typeFromAST(ann));
  if (namesGeneric(ann)) {
    bool any = false;
    const Type* inst = instAnnotation(ann, any);
    if (any) info_->recordInstType(ann, inst);
  }
  return t;
}

// Whether the annotation names a class or enum with arguments anywhere: the
// only annotations with an instantiated form, so the others cost nothing.
bool Checker::namesGeneric(const ast::TypeExpr* ann) const {
  if (!ann || ann->Params.empty()) return false;
  if (findIn(classes_, ann->Name) || findIn(enums_, ann->Name)) return true;
  return std::ranges::any_of(ann->Params, [&](const ast::TypeExpr* p) { return namesGeneric(p); });
}

// The annotation with each generic class or enum named with arguments as an
// instantiated record; `any` is set when there is one. Only the parts the
// checker's own conversion keeps are walked: the collections and carriers.
const Type* Checker::instAnnotation(const ast::TypeExpr* ann, bool& any) {
  if (!ann) return unknownType();
  const auto& p = ann->Params;
  auto part = [&](std::size_t i) { return instAnnotation(p[i], any); };
  if (ann->Name == "List" && p.size() == 1) return newList(part(0));
  if (ann->Name == "Option" && p.size() == 1) return newOption(part(0));
  if (ann->Name == "Map" && p.size() == 2) return newMap(part(0), part(1));
  if (ann->Name == "Result" && p.size() == 2) return newResult(part(0), part(1));
  const ClassType* cls = findIn(classes_, ann->Name);
  const EnumType* en = cls ? nullptr : findIn(enums_, ann->Name);
  const std::vector<std::string>* params = cls ? &cls->TypeParams : en ? &en->TypeParams : nullptr;
  if (!params || params->empty() || params->size() != p.size()) return resolve(typeFromAST(ann));
  TypeList args;
  for (std::size_t i = 0; i < p.size(); ++i) args.push_back(part(i));
  any = true;
  return instantiated(cls ? static_cast<const Type*>(cls) : en, std::move(args));
}

const Type* Checker::instantiated(const Type* generic, TypeList args) {
  if (const ClassType* c = as<ClassType>(generic)) {
    ClassType* out = newClassType(c->Name);
    out->Generic = c;
    out->Args = std::move(args);
    return out;
  }
  const EnumType* e = as<EnumType>(generic);
  if (!e) return generic;
  EnumType* out = newEnumType(e->Name);
  out->Generic = e;
  out->Args = std::move(args);
  return out;
}

void Checker::noteExpectedInst(const ast::Node* value, const ast::TypeExpr* ann) {
  const Type* inst = ann ? info_->InstTypeOf(ann) : nullptr;
  const Type* plain = info_->TypeOf(value);
  const Type* own = info_->InstTypeOf(value);
  auto parts = [](const Type* t) -> std::pair<const Type*, const TypeList*> {
    if (auto* c = as<ClassType>(t); c && c->Generic) return {c->Generic, &c->Args};
    if (auto* e = as<EnumType>(t); e && e->Generic) return {e->Generic, &e->Args};
    return {nullptr, nullptr};
  };
  auto [generic, args] = parts(inst);
  if (!generic || !plain || generic != plain) return;
  const bool bare = ast::isa<ast::PascalExpr>(value) || ast::isa<ast::QualifiedExpr>(value);
  // What the sub's result settled (noteResultInst) a nearer annotation
  // settles again.
  const bool byResult = resultSettled_.contains(value);
  if (bare && is<EnumType>(plain) && (!own || byResult)) return info_->recordInstType(value, inst);
  // A variant call or construction whose values leave some argument open
  // (the R of Left("x"), a type parameter no field names) takes the
  // annotation's.
  auto [ownGeneric, ownArgs] = parts(own);
  if (ast::isa<ast::CallExpr>(value) && ownGeneric == plain && (byResult || std::ranges::any_of(*ownArgs, isUnknown)))
    info_->recordInstType(value, inst);
}

// The instantiated form of annotation `ann` when it names a generic enum
// with every argument known (no type parameter anywhere), else null.
const Type* Checker::knownEnumInst(const ast::TypeExpr* ann) const {
  const Type* inst = ann ? info_->InstTypeOf(ann) : nullptr;
  auto* e = as<EnumType>(inst);
  if (!e || !e->Generic || std::ranges::any_of(e->Args, isUnknown)) return nullptr;
  bool open = false;
  forEachTypeParam(inst, [&](const TypeParam&) { open = true; });
  return open ? nullptr : inst;
}

void Checker::noteResultInst(const ast::Node* n, const Type* own) {
  auto* want = as<EnumType>(resultInst_);
  auto* e = as<EnumType>(own);
  if (!want || !e) return;
  if (e->Generic ? e->Generic != want->Generic || std::ranges::none_of(e->Args, isUnknown) : e != want->Generic) return;
  info_->recordInstType(n, resultInst_);
  resultSettled_.insert(n);
}

const Type* Checker::instantiated(const Type* generic, const Bindings& bound) {
  const std::vector<std::string>* params = nullptr;
  if (const ClassType* c = as<ClassType>(generic)) params = &c->TypeParams;
  if (const EnumType* e = as<EnumType>(generic)) params = &e->TypeParams;
  if (!params || params->empty()) return nullptr;
  TypeList args;
  for (const std::string& name : *params) {
    auto it = bound.find(name);
    args.push_back(it != bound.end() && it->second ? it->second : unknownType());
  }
  return instantiated(generic, std::move(args));
}

const Type* Checker::annType(const ast::TypeExpr* ann) { return ann ? resolveType(ann) : unknownType(); }

// A record whose parts resolve to themselves is returned as it is: nothing
// depends on the identity of a collection or carrier type. A part shared by
// many places is resolved once.
const Type* Checker::resolve(const Type* t) {
  WalkMemo<const Type*, const Type*> memo;
  return resolveParts(t, memo);
}

const Type* Checker::resolveParts(const Type* t, WalkMemo<const Type*, const Type*>& memo) {
  if (!t) return t;
  switch (t->kind()) {
    case TypeKind::Option:
    case TypeKind::List:
    case TypeKind::Map:
    case TypeKind::Result: {
      if (const Type* const* done = memo.find(t)) return *done;
      const Type* r = resolveComposite(t, memo);
      memo.store(t, r);
      return r;
    }
    case TypeKind::TypeParam: {
      const std::string& name = static_cast<const TypeParam*>(t)->Name;
      if (const Type* cls = findIn(classes_, name)) return cls;
      if (const Type* en = findIn(enums_, name)) return en;
      return t;
    }
    default: return t;
  }
}

const Type* Checker::resolveComposite(const Type* t, WalkMemo<const Type*, const Type*>& memo) {
  auto part = [&](const Type* p) { return resolveParts(p, memo); };
  switch (t->kind()) {
    case TypeKind::Option: {
      const Type* elem = static_cast<const Option*>(t)->Elem;
      const Type* r = part(elem);
      return r == elem ? t : newOption(r);
    }
    case TypeKind::List: {
      const Type* elem = static_cast<const List*>(t)->Elem;
      const Type* r = part(elem);
      return r == elem ? t : newList(r);
    }
    case TypeKind::Map: {
      auto* m = static_cast<const Map*>(t);
      const Type* key = part(m->Key);
      const Type* val = part(m->Val);
      return key == m->Key && val == m->Val ? t : newMap(key, val);
    }
    case TypeKind::Result: {
      auto* r = static_cast<const Result*>(t);
      const Type* ok = part(r->Ok);
      const Type* err = part(r->Err);
      return ok == r->Ok && err == r->Err ? t : newResult(ok, err);
    }
    default: return t;
  }
}

// Each annotation error is reported once per position, however often the
// annotation is resolved (declarations are resolved in pass 2 and again when
// their bodies are checked).
void Checker::checkConcurrencyAnn(const ast::TypeExpr* ann) {
  if (!ann) return;
  if (ann->Name == "Chan" && chanReported_.insert(ann->Pos.String()).second) add(ann->Pos, kChanMsg);
  for (const ast::TypeExpr* p : ann->Params) checkConcurrencyAnn(p);
}

void Checker::checkMapKeyAnn(const ast::TypeExpr* ann) {
  if (!ann) return;
  if (ann->Name == "Map" && ann->Params.size() == 2) {
    const ast::TypeExpr* key = ann->Params[0];
    if (concreteNonStrType(key->Name) && mapKeyReported_.insert(key->Pos.String()).second) {
      add(key->Pos, "map key type must be Str (v0 maps are Str-keyed), got %s", key->String());
    }
  }
  for (const ast::TypeExpr* p : ann->Params) checkMapKeyAnn(p);
}

bool Checker::concreteNonStrType(std::string_view name) const {
  for (std::string_view b : kNonStrBuiltins) {
    if (b == name) return true;
  }
  return classes_.contains(name) || enums_.contains(name) || grammars_.contains(name);
}

// ---- declarations' bodies -----------------------------------------------------

void Checker::checkDecl(TypeEnv& scope, const ast::Node* decl) {
  if (auto* d = ast::dynCast<ast::ClassDecl>(decl)) {
    const ClassType* cls = findIn(classes_, d->Name);
    for (const ast::SubDecl* s : d->Subs) {
      if (!isMethodSub(*s)) {
        checkSub(scope, s, nullptr, true);
        continue;
      }
      const ExtraBindings extra = methodBindings(*d, cls, s);
      checkSub(scope, s, &extra, true);
    }
  } else if (auto* d = ast::dynCast<ast::EnumDecl>(decl)) {
    // A nested enum has no record of its own; its methods see "$self" open.
    const EnumType* en = findIn(enums_, d->Name);
    const ExtraBindings self = {{"$self", en ? static_cast<const Type*>(en) : unknownType()}};
    for (const ast::SubDecl* s : d->Subs) checkSub(scope, s, isMethodSub(*s) ? &self : nullptr, true);
  } else if (auto* d = ast::dynCast<ast::SubDecl>(decl)) {
    checkSubDecl(scope, d);
  }
}

// "$self" and the private fields by their written names. A nested class has
// no record of its own; its methods see "$self" open.
ExtraBindings Checker::methodBindings(const ast::ClassDecl& decl, const ClassType* cls, const ast::SubDecl* sub) {
  ExtraBindings extra;
  if (!isMethodSub(*sub)) return extra;
  extra.emplace_back("$self", cls ? static_cast<const Type*>(cls) : unknownType());
  for (const ast::Field* f : decl.Fields) {
    if (isPrivateFieldName(f->Name)) extra.emplace_back(f->Name, annType(f->TypeAnn));
  }
  return extra;
}

// A parameter annotated `Func[P..., R]` is checked as a function of open
// type, but the annotation still says what the sub takes: its function
// type is recorded for the back end (DeclType), which holds every call to
// it. Records only: nothing here reports.
void Checker::recordFuncParam(const ast::Param* p) {
  const ast::TypeExpr* ann = p->TypeAnn;
  if (!ann || ann->Name != "Func" || ann->Params.empty()) return;
  TypeList parts;
  parts.reserve(ann->Params.size() - 1);
  for (std::size_t i = 0; i + 1 < ann->Params.size(); ++i) parts.push_back(resolve(typeFromAST(ann->Params[i])));
  info_->recordDeclType(p, newFunc(std::move(parts), resolve(typeFromAST(ann->Params.back()))));
}

// A result annotated `Func[P..., R]` is likewise recorded at the annotation
// for the back end, which gives callers that function type where it refuses
// the sub itself. Records only: nothing here reports.
void Checker::recordFuncResult(const ast::TypeExpr* ann) {
  if (!ann || ann->Name != "Func" || ann->Params.empty()) return;
  TypeList parts;
  parts.reserve(ann->Params.size() - 1);
  for (std::size_t i = 0; i + 1 < ann->Params.size(); ++i) parts.push_back(resolve(typeFromAST(ann->Params[i])));
  info_->recordDeclType(ann, newFunc(std::move(parts), resolve(typeFromAST(ann->Params.back()))));
}

void Checker::checkSub(TypeEnv& scope, const ast::SubDecl* sub, const ExtraBindings* extra, bool member) {
  if (sub->Pub) checkPubSub(*sub);
  const TypeEnv* outerScope = std::exchange(subScope_, &scope);
  const std::size_t firstLambda = openLambdas_.size();
  TypeEnv body = scope.NewFuncChild();
  TypeList params;
  params.reserve(sub->Params.size());
  for (const ast::Param* p : sub->Params) {
    const Type* t = p->TypeAnn ? resolveType(p->TypeAnn) : unknownType();
    params.push_back(t);
    body.Set(p->Name, t);
    recordFuncParam(p);
  }
  if (extra) {
    for (const auto& [name, t] : *extra) body.Set(name, t);
  }
  const Type* declared = sub->RetType ? resolveType(sub->RetType) : nullptr;
  recordFuncResult(sub->RetType);
  const Type* bodyType = nullptr;
  const Type* outerInst = std::exchange(resultInst_, sub->TypeParams.empty() ? knownEnumInst(sub->RetType) : nullptr);
  {
    RetTypeScope ret(*this, declared ? declared : unknownType(), declared);
    if (sub->Body) {
      bodyType = checkBlock(body, sub->Body);
    } else if (sub->ExprBody) {
      bodyType = inferExpr(body, sub->ExprBody);
    }
  }
  resultInst_ = outerInst;
  // A body that ends in a return was checked there.
  if (declared && bodyType && !endsInReturn(sub->Body)) {
    const Type* fitted = fitBody(sub->Body, sub->ExprBody, bodyType, declared);
    if (!assignable(fitted, declared)) {
      add(sub->Pos, "sub %s body returns %s, expected %s", sub->Name, fitted, declared);
    }
  }
  // The value the body ends in is expected to be the declared result.
  if (sub->RetType) {
    const ast::Node* tail = sub->ExprBody;
    if (sub->Body && !sub->Body->Stmts.empty()) {
      const ast::Node* last = sub->Body->Stmts.back();
      if (auto* e = ast::dynCast<ast::ExprStmt>(last)) tail = e->Expr;
      if (auto* r = ast::dynCast<ast::ReturnStmt>(last)) tail = r->Value;
    }
    if (tail) noteExpectedInst(tail, sub->RetType);
  }
  // Without a declared result, later bodies see the inferred one. A member
  // is reached through its type, never through a name of the scope: looking
  // its bare name up would find, and retype, a top-level sub or prelude
  // function that merely shares the name.
  if (!declared && bodyType && !member) {
    if (const Func* f = as<Func>(scope.Get(sub->Name))) scope.Set(sub->Name, newFunc(f->Params, bodyType, f->Decl));
  }
  const Type* result = declared ? declared : bodyType ? bodyType : unknownType();
  info_->recordSubSig(sub, newFunc(std::move(params), result));
  if (!declared && !openType(result)) recordSelfCalls(sub, result);
  if (sub->Name == "main" && bodyType && !isNever(bodyType)) checkMainResult(*sub, declared ? declared : bodyType);
  retypeOpenLambdas(scope, firstLambda);
  if (!extra && !member) retypeImportedParams(scope, sub, declared);
  subScope_ = outerScope;
}

void Checker::recordSelfCalls(const ast::SubDecl* sub, const Type* result) {
  std::vector<const ast::Node*> todo;
  if (sub->Body) todo.push_back(sub->Body);
  if (sub->ExprBody) todo.push_back(sub->ExprBody);
  while (!todo.empty()) {
    const ast::Node* n = todo.back();
    todo.pop_back();
    if (ast::isa<ast::CallExpr>(n) && isUnknown(info_->TypeOf(n)))
      if (const Callee* c = info_->CalleeOf(n); c && c->Kind == CalleeKind::Sub && c->Decl == sub)
        info_->recordExpr(n, result);
    ast::forEachChild(n, [&](const ast::Node* child) {
      if (child) todo.push_back(child);
    });
  }
}

void Checker::checkPubSub(const ast::SubDecl& sub) {
  if (!sub.RetType) add(sub.Pos, "pub sub %s must declare a return type", sub.Name);
  for (const ast::Param* p : sub.Params) {
    if (!p->TypeAnn) add(p->Pos, "pub sub %s parameter %s must declare a type", sub.Name, p->Name);
  }
}

void Checker::checkMainResult(const ast::SubDecl& sub, const Type* result) {
  if (!result->Equal(unitType()) && !result->Equal(intType())) {
    add(sub.Pos, "main must return Unit or Int, got %s", result);
  }
}

const Func* Checker::subDeclType(const ast::SubDecl* sub) {
  TypeList params;
  params.reserve(sub->Params.size());
  for (const ast::Param* p : sub->Params) params.push_back(annType(p->TypeAnn));
  return newFunc(std::move(params), annType(sub->RetType), sub);
}

const Func* Checker::methodFuncType(const ast::SubDecl* sub) {
  TypeList params;
  for (std::size_t i = 1; i < sub->Params.size(); ++i) params.push_back(annType(sub->Params[i]->TypeAnn));
  return newFunc(std::move(params), annType(sub->RetType), sub);
}

}  // namespace vorn::typecheck
