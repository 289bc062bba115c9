// Field access and lambdas typed against an expected type. A field of a
// capitalised name may be an associated function taken as a value (of a
// class, an enum, a grammar or `Regex`); otherwise the object is inferred and
// only public class fields and the `text` of matches and parse trees have a
// type. `inferExprWithExpected` is where a context's function type flows into
// a lambda: its parameters (or the implicit `$_`) and its result come from
// the expected type unless annotated. A lambda body is a function boundary
// and has its own current result type for `?`. Also here: `fitExpected`,
// which fills the type parameters a call left open (the E of Ok(1)) from
// the type its context expects, down every branch of an if or a match.
// Tested by tests/unit/typecheck2_fields_test.cpp.
#include <algorithm>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "ast/children.h"
#include "typecheck/checker.h"
#include "typecheck/prelude.h"

namespace vorn::typecheck {

const Type* Checker::inferFieldExpr(TypeEnv& scope, const ast::FieldExpr& e) {
  if (auto* owner = ast::dynCast<ast::PascalExpr>(e.Object)) {
    if (const Type* t = maybeAssocValue(e, *owner)) return t;
  }
  const Type* obj = inferExpr(scope, e.Object);
  if (isNever(obj)) return obj;
  if (const ClassType* cls = as<ClassType>(obj)) {
    for (const FieldInfo& f : cls->Fields) {
      if (f.Name != e.Name) continue;
      if (f.Public) return f.Type ? f.Type : unknownType();
      add(e.Pos, "%s has no public field %s", cls->Name, e.Name);
      return unknownType();
    }
    return unknownType();  // methods are typed only where they are called
  }
  if (is<MatchType>(obj) || is<BushType>(obj)) {
    if (e.Name == "text") return strType();
    add(e.Pos, is<MatchType>(obj) ? "Match has no field %s" : "Bush has no field %s", e.Name);
  }
  return unknownType();
}

// `Owner.name` as a function value, or null when Owner is no class, enum or
// grammar with such a member and not `Regex` (then the owner is inferred as
// a value, so a class name followed by a public field gives the field).
const Type* Checker::maybeAssocValue(const ast::FieldExpr& e, const ast::PascalExpr& owner) {
  if (const Func* f = lookupAssoc(owner.Name, e.Name)) return f;
  if (owner.Name == "Regex") {
    if (const Func* f = regexAssocType(e.Name)) return f;
    add(e.Pos, "Regex has no associated function %s", e.Name);
    return unknownType();
  }
  if (const GrammarType* g = findIn(grammars_, owner.Name)) {
    if (e.Name == "parse") return grammarParseType();
    add(e.Pos, "grammar %s has no associated function %s", g->Name, e.Name);
    return unknownType();
  }
  return nullptr;
}

const Type* Checker::inferExprWithExpected(TypeEnv& scope, const ast::Node* expr, const Type* expected) {
  auto* lambda = ast::dynCast<ast::LambdaExpr>(expr);
  const Func* f = as<Func>(expected);
  if (lambda && f) return inferLambdaExprWithExpected(scope, *lambda, f);
  return inferExpr(scope, expr);
}

// Parameters: the annotation, else the expected parameter at that place,
// else Unknown; a lambda without written parameters has `$_` alone. The
// result is the annotation when there is one, compared with the body, and
// then with the expected result unless either is open.
const Func* Checker::inferLambdaExprWithExpected(TypeEnv& scope, const ast::LambdaExpr& e, const Func* expected) {
  TypeEnv lambda = scope.NewFuncChild();
  if (!e.Params.empty()) lambdaArity(e, expected);
  auto expectedParam = [&](std::size_t i) -> const Type* {
    const Type* t = expected && i < expected->Params.size() ? expected->Params[i] : nullptr;
    return t ? t : unknownType();
  };
  TypeList params;
  params.reserve(std::max<std::size_t>(e.Params.size(), 1));
  for (std::size_t i = 0; i < e.Params.size(); ++i) {
    const ast::Param* p = e.Params[i];
    const Type* t = p->TypeAnn ? resolveType(p->TypeAnn) : expectedParam(i);
    params.push_back(t);
    lambda.Set(p->Name, t);
  }
  if (e.Params.empty()) {
    params.push_back(expectedParam(0));
    lambda.Set("$_", params.back());
  }
  const Type* annotated = e.RetType ? resolveType(e.RetType) : nullptr;
  const Type* expectedRet = expected ? expected->Ret : nullptr;
  const Type* body = unitType();
  {
    RetTypeScope ret(*this, annotated ? annotated : expectedRet ? expectedRet : unknownType(), annotated);
    // A lambda's body is a function of its own to the back end.
    const Type* outerInst = std::exchange(resultInst_, nullptr);
    if (e.Body) {
      body = checkBlock(lambda, e.Body);
    } else if (e.ExprBody) {
      body = inferExpr(lambda, e.ExprBody);
    }
    resultInst_ = outerInst;
  }
  // The body is fitted to the result it must give: a body that fits only
  // once filled gives the filled type, and one that does not fit is
  // reported as far as filling took it (never with a type parameter of the
  // checker's own in place of what the result decides). A body that ends
  // in a return was checked there against the annotation.
  const Type* target = annotated ? annotated : expectedRet;
  const Type* result = target ? fitBody(e.Body, e.ExprBody, body, target) : body;
  if (annotated) {
    if (!result->Equal(annotated) && !isNever(body) && !endsInReturn(e.Body)) {
      add(e.Pos, "lambda body returns %s, expected %s", result, annotated);
    }
    result = annotated;
  }
  lambdaResult(e, result, expectedRet);
  const Func* f = newFunc(std::move(params), result);
  info_->recordExpr(&e, f);
  noteOpenLambda(scope, e, f);
  return f;
}

// The two checks of a lambda against the function type expected of it.
void Checker::lambdaArity(const ast::LambdaExpr& e, const Func* expected) {
  if (expected && e.Params.size() != expected->Params.size()) {
    add(e.Pos, "lambda expects %d parameter(s), expected %d", e.Params.size(), expected->Params.size());
  }
}

void Checker::lambdaResult(const ast::LambdaExpr& e, const Type* result, const Type* expectedRet) {
  if (expectedRet && !result->Equal(expectedRet) && !openType(result) && !openType(expectedRet) &&
      !isNever(result)) {
    add(e.Pos, "lambda body returns %s, expected %s", result, expectedRet);
  }
}

// ---- arguments inferred twice ------------------------------------------------

// A first inference that reported nothing is settled, as is every one once
// the reports are full (kMaxReports). A lambda's is not otherwise: an
// expected type may reshape it. One whose parameters and result are all
// written it cannot, so its body's reports are kept to be repeated; not
// where the first inference met a nesting too deep, or reported quietly,
// as a second would not report alike.
FirstInference Checker::inferFirst(TypeEnv& scope, const ast::Node* arg) {
  const std::size_t begin = errors_.size(), quiet = quietReports_, trips = deepTrips_;
  FirstInference first;
  first.type = inferExpr(scope, arg);
  auto* l = ast::dynCast<ast::LambdaExpr>(arg);
  if (!l || errors_.size() >= kMaxReports) {
    first.settled = errors_.size() == begin || errors_.size() >= kMaxReports;
    return first;
  }
  const Func* f = as<Func>(first.type);
  const bool written = !l->Params.empty() && l->RetType &&
                       std::ranges::all_of(l->Params, [](const ast::Param* p) { return p->TypeAnn != nullptr; });
  if (!written || !f || quietReports_ != quiet || deepTrips_ != trips ||
      std::ranges::any_of(f->Params, [](const Type* p) { return isUnknown(p); }))
    return first;
  return {f, false, true, begin, errors_.size()};
}

// What inferLambdaExprWithExpected adds to the body's reports against an
// expected type, around a copy of them.
const Type* Checker::inferAgain(TypeEnv& scope, const ast::Node* arg, const Type* expected,
                                const FirstInference& first) {
  if (first.settled) return first.type;
  if (!first.fixedLambda) return inferExprWithExpected(scope, arg, expected);
  const auto& e = *ast::cast<ast::LambdaExpr>(arg);
  const Func* f = as<Func>(first.type);
  const Func* want = as<Func>(expected);
  lambdaArity(e, want);
  for (std::size_t i = first.begin; i < first.end && errors_.size() < kMaxReports; ++i) {
    Error again = errors_[i];
    errors_.push_back(std::move(again));
  }
  lambdaResult(e, f->Ret, want ? want->Ret : nullptr);
  info_->recordExpr(&e, f);
  return f;
}

// ---- lambdas with open parameters, typed again for the back end ---------------

// The checker types a lambda's parameter it is given no type for as
// Unknown, and so every node of the body that reads it. The calls of the
// function value the lambda makes, seen by the very Func record, tell what
// the parameters are given; once the sub is checked, the lambda is typed
// again with those (TypeInfo::RetypedOf), and one no call reaches as the
// back end builds it, its open parameters Ints. That typing reports
// nothing and changes no record of checked code: whatever it finds wrong
// drops its records, and the lambda stays as the check left it.
void Checker::noteOpenLambda(const TypeEnv& scope, const ast::LambdaExpr& e, const Func* f) {
  if (info_->Retyping() || info_->InPieces() || !subScope_) return;
  if (std::ranges::none_of(f->Params, [](const Type* p) { return isUnknown(p); })) return;
  openLambdaOf_[f] = openLambdas_.size();
  openLambdas_.push_back({&e, scope.BindingsUpTo(subScope_), {}, false, false});
}

void Checker::noteOpenLambdaCall(const ast::CallExpr& call, const Func* f) {
  if (info_->Retyping() || info_->InPieces()) return;
  auto it = openLambdaOf_.find(f);
  if (it == openLambdaOf_.end()) return;
  OpenLambda& l = openLambdas_[it->second];
  TypeList args;
  for (const ast::Node* a : call.Args) {
    const Type* t = info_->TypeOf(a);
    args.push_back(t ? t : unknownType());
  }
  if (!l.called) {
    l.called = true;
    l.args = std::move(args);
    return;
  }
  const bool same = std::ranges::equal(l.args, args, [](const Type* a, const Type* b) { return a->Equal(b); });
  if (!same) l.disagree = true;
}

namespace {

// Every node below `root`, the pieces of interpolations included.
template <class F>
void everyNodeOf(const ast::Node* root, F&& visit) {
  if (!root) return;
  std::vector<const ast::Node*> todo{root};
  while (!todo.empty()) {
    const ast::Node* n = todo.back();
    todo.pop_back();
    visit(n);
    if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
      for (const ast::InterpPiece* p : lit->Pieces)
        if (p && p->Expr) todo.push_back(p->Expr);
    ast::forEachChild(n, [&](const ast::Node* c) {
      if (c) todo.push_back(c);
    });
  }
}

// The calls of `name` in a sub's body, pieces included; false when the body
// binds the name again, so a call of it may reach another value.
bool callsOf(const ast::Node* n, const std::string& name, std::vector<const ast::CallExpr*>& out, int depth) {
  if (!n) return true;
  if (depth > 10000) return false;
  if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == name) return false;
  if (auto* c = ast::dynCast<ast::CallExpr>(n))
    if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && id->Name == name) out.push_back(c);
  bool ok = true;
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces)
      if (p) ok = ok && callsOf(p->Expr, name, out, depth + 1);
  ast::forEachChild(n, [&](const ast::Node* c) { ok = ok && callsOf(c, name, out, depth + 1); });
  return ok;
}

bool sameTypes(const TypeList& a, const TypeList& b) {
  return std::ranges::equal(a, b, [](const Type* x, const Type* y) { return x->Equal(y); });
}

// What a generic sub's calls of its parameter give: every argument known,
// read with the type parameters the call binds, and every call alike.
std::optional<TypeList> agreedArgs(const TypeInfo& info, std::span<const ast::CallExpr* const> calls,
                                   const Bindings& bindings) {
  std::optional<TypeList> agreed;
  for (const ast::CallExpr* c : calls) {
    TypeList args;
    for (const ast::Node* a : c->Args) {
      const Type* t = info.TypeOf(a);
      t = t ? substituteTypeParams(t, bindings) : nullptr;
      if (!t || openType(t)) return std::nullopt;
      args.push_back(t);
    }
    if (!agreed) agreed = std::move(args);
    else if (!sameTypes(*agreed, args)) return std::nullopt;
  }
  return agreed;
}

// What the calls of a parameter of a sub that is not generic give, place
// by place: the known types of that place, all alike, or where no call
// tells it (an argument that is itself such a call, `$f($f($x))`), the
// part the annotation names, as the back end fills it. An argument
// without a record (of a body not checked yet) tells nothing.
std::optional<TypeList> filledArgs(const TypeInfo& info, std::span<const ast::CallExpr* const> calls,
                                   const Func* annotated) {
  TypeList args(calls.front()->Args.size(), nullptr);
  for (const ast::CallExpr* c : calls) {
    if (c->Args.size() != args.size()) return std::nullopt;
    for (std::size_t k = 0; k < args.size(); ++k) {
      const Type* t = info.TypeOf(c->Args[k]);
      if (!t) return std::nullopt;
      if (openType(t)) continue;
      if (args[k] && !args[k]->Equal(t)) return std::nullopt;
      args[k] = t;
    }
  }
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (!args[k] && annotated && annotated->Params.size() == args.size()) args[k] = annotated->Params[k];
    if (!args[k] || openType(args[k])) return std::nullopt;
  }
  return args;
}

}  // namespace

// A lambda with open parameters written in place as the argument of a sub,
// for a parameter whose function the back end takes from the call:
// one left open (bare `Func`, or none), or, in a sub that is not generic,
// one annotated `Func[...]`, which the checker leaves open too. The sub's
// body calls that parameter, and those calls' arguments (read with the
// type parameters this call binds) are what the lambda is given. They
// count as calls of the lambda's function value, so the lambda is typed
// again with them when they agree; a sub whose body is not checked yet, or
// another module's, tells nothing. A generic sub's lambda is typed by those
// calls or not at all; another's as one no call reaches where they tell
// nothing.
void Checker::noteOpenLambdaArgs(const ast::CallExpr& call, const Func& f) {
  if (info_->Retyping() || info_->InPieces()) return;
  auto* decl = ast::dynCast<ast::SubDecl>(f.Decl);
  const Func* sig = info_->CallSig(&call);
  if (!decl || decl->Params.size() != f.Params.size() || call.Args.size() != f.Params.size()) return;
  const bool generic = !decl->TypeParams.empty();
  if (generic && (!sig || sig->Params.size() != f.Params.size())) return;
  Bindings bindings;
  if (generic)
    for (std::size_t i = 0; i < f.Params.size(); ++i) bindTypeParams(f.Params[i], sig->Params[i], bindings);
  for (std::size_t i = 0; i < call.Args.size(); ++i) {
    auto* lambda = ast::dynCast<ast::LambdaExpr>(call.Args[i]);
    auto it = lambda ? openLambdaOf_.find(as<Func>(info_->TypeOf(lambda))) : openLambdaOf_.end();
    if (it == openLambdaOf_.end() || openLambdas_[it->second].node != lambda) continue;
    if (generic) openLambdas_[it->second].given = true;
    const ast::Param* p = decl->Params[i];
    if (p->TypeAnn && (p->TypeAnn->Name != "Func" || (generic && !p->TypeAnn->Params.empty()))) continue;
    auto [found, fresh] = paramCalls_.try_emplace({decl, i});
    if (fresh) {
      std::vector<const ast::CallExpr*> calls;
      if (callsOf(decl->Body, p->Name, calls, 0) && callsOf(decl->ExprBody, p->Name, calls, 0))
        found->second = std::move(calls);
    }
    if (!found->second || found->second->empty()) continue;
    std::optional<TypeList> agreed = generic ? agreedArgs(*info_, *found->second, bindings)
                                             : filledArgs(*info_, *found->second, as<Func>(info_->DeclType(p)));
    if (!agreed) continue;
    OpenLambda& l = openLambdas_[it->second];
    if (!l.called) {
      l.called = true;
      l.args = std::move(*agreed);
    } else if (!sameTypes(l.args, *agreed)) {
      l.disagree = true;
    }
  }
}

void Checker::retypeOpenLambdas(const TypeEnv& subScope, std::size_t first) {
  for (std::size_t i = first; i < openLambdas_.size(); ++i) {
    const OpenLambda& l = openLambdas_[i];
    if (l.called) {
      if (!l.disagree && std::ranges::none_of(l.args, [](const Type* a) { return openType(a); }))
        retypeOpenLambda(subScope, l, l.args);
      continue;
    }
    // A function value no call here reaches: the back end builds each
    // open parameter as an Int, and where that body does not type, as a
    // Bool (a value only tested; the back end takes that only for a
    // function value nothing reads).
    auto* f = as<Func>(info_->TypeOf(l.node));
    if (l.given || !f) continue;
    for (const Type* open : {intType(), boolType()}) {
      TypeList args;
      for (const Type* p : f->Params) args.push_back(isUnknown(p) ? open : p);
      if (retypeOpenLambda(subScope, l, args)) break;
    }
  }
  std::erase_if(openLambdaOf_, [first](const auto& entry) { return entry.second >= first; });
  openLambdas_.resize(first);
}

// Types the lambda again with `args`; false, with its records of that
// typing dropped, where the typing would report anything.
bool Checker::retypeOpenLambda(const TypeEnv& subScope, const OpenLambda& l, const TypeList& args) {
  TypeEnv around = subScope.NewFuncChild();
  for (const auto& [name, b] : l.around) {
    if (b.mut)
      around.SetMut(name, b.ty);
    else
      around.Set(name, b.ty);
  }
  const std::size_t reports = quietReports_;
  const int unwinding = unwinding_;
  ++quiet_;
  info_->enterRetype();
  inferLambdaExprWithExpected(around, *l.node, newFunc(args, nullptr));
  info_->leaveRetype();
  --quiet_;
  unwinding_ = unwinding;
  if (quietReports_ == reports) return true;
  everyNodeOf(l.node, [&](const ast::Node* n) { info_->forgetRetyped(n); });
  return false;
}

// ---- subs taking a type another module declares, typed again for the back end ----

const ast::TypeExpr* BareTypeNamed(const ast::TypeExpr* ann, std::string_view name) {
  if (ann->Params.empty()) return ann->Name == name ? ann : nullptr;
  for (const ast::TypeExpr* part : ann->Params)
    if (const ast::TypeExpr* found = BareTypeNamed(part, name)) return found;
  return nullptr;
}

// A module names no other module's types in its annotations: a parameter
// annotated `Item` where only an import declares Item is a type parameter
// to the checker, which lets the sub take any value there and types what
// the body reads of it as Unknown. The back end takes the annotation for
// the one type of that name, so the sub is typed again, once checked, with
// each such parameter of the type the imports declare, where exactly one
// does (a class or enum that is not generic). That typing reports nothing
// and changes no record of checked code: whatever it finds wrong drops its
// records. A body making lambdas is left as checked, as those are typed
// again apart.
const Type* Checker::importedType(const ast::TypeExpr* ann) const {
  if (!ann || !ann->Params.empty()) return nullptr;
  const Type* found = nullptr;
  for (const auto& [alias, mod] : imports_) {
    if (!mod) continue;
    auto it = mod->Members.find(ann->Name);
    if (it == mod->Members.end()) continue;
    const Type* t = it->second;
    auto* c = as<ClassType>(t);
    auto* e = as<EnumType>(t);
    if ((!c || !c->TypeParams.empty()) && (!e || !e->TypeParams.empty())) continue;
    if (found && found != t) return nullptr;
    found = t;
  }
  return found;
}

void Checker::retypeImportedParams(TypeEnv& scope, const ast::SubDecl* sub, const Type* declared) {
  if (info_->Retyping() || info_->InPieces() || !sub->TypeParams.empty()) return;
  const Func* sig = as<Func>(info_->SubSig(sub));
  if (!sig || sig->Params.size() != sub->Params.size()) return;
  TypeList params = sig->Params;
  bool any = false;
  // Such a name may stand within the annotation too (`Option[Item]`,
  // `List[Item]`), where the checker holds it open alike.
  bool unresolved = false;
  auto within = [&](const ast::TypeExpr* ann) {
    return [&unresolved, ann, this](const TypeParam& p) -> const Type* {
      const ast::TypeExpr* named = BareTypeNamed(ann, p.Name);
      const Type* t = named ? importedType(named) : nullptr;
      unresolved = unresolved || !t;
      return t;
    };
  };
  for (std::size_t i = 0; i < params.size(); ++i) {
    const ast::TypeExpr* ann = sub->Params[i]->TypeAnn;
    bool held = false;
    forEachTypeParam(params[i], [&](const TypeParam&) { held = true; });
    if (!ann || !held) continue;
    if (as<TypeParam>(params[i])) {
      const Type* t = importedType(ann);
      if (!t) return;
      params[i] = t;
      any = true;
      continue;
    }
    // One holding a part nothing resolves is kept as checked.
    unresolved = false;
    const Type* t = substituteWith(params[i], within(ann));
    if (unresolved) continue;
    params[i] = t;
    any = true;
  }
  unresolved = false;
  if (any && declared && sub->RetType) {
    const Type* t = substituteWith(declared, within(sub->RetType));
    if (!unresolved) declared = t;
  }
  if (!any) return;
  bool lambdas = false;
  everyNodeOf(sub->Body, [&](const ast::Node* n) { lambdas = lambdas || ast::isa<ast::LambdaExpr>(n); });
  everyNodeOf(sub->ExprBody, [&](const ast::Node* n) { lambdas = lambdas || ast::isa<ast::LambdaExpr>(n); });
  if (lambdas) return;
  TypeEnv body = scope.NewFuncChild();
  for (std::size_t i = 0; i < params.size(); ++i) body.Set(sub->Params[i]->Name, params[i]);
  const std::size_t reports = quietReports_;
  const int unwinding = unwinding_;
  ++quiet_;
  info_->enterRetype();
  for (std::size_t i = 0; i < params.size(); ++i) info_->recordExpr(sub->Params[i], params[i]);
  const Type* outerInst = std::exchange(resultInst_, knownEnumInst(sub->RetType));
  {
    RetTypeScope ret(*this, declared ? declared : unknownType(), declared);
    if (sub->Body)
      checkBlock(body, sub->Body);
    else if (sub->ExprBody)
      inferExpr(body, sub->ExprBody);
  }
  resultInst_ = outerInst;
  info_->leaveRetype();
  --quiet_;
  unwinding_ = unwinding;
  if (quietReports_ == reports) return;
  for (const ast::Param* p : sub->Params) info_->forgetRetyped(p);
  everyNodeOf(sub->Body, [&](const ast::Node* n) { info_->forgetRetyped(n); });
  everyNodeOf(sub->ExprBody, [&](const ast::Node* n) { info_->forgetRetyped(n); });
}

// ---- open type parameters filled from the expected type -----------------------

namespace {

// What a block gives as its value. A block that ends in a `return` gives
// nothing where it stands: its value goes to the sub's result, which the
// return is fitted to and checked against.
BranchTail blockTail(const TypeInfo& info, const ast::Block* b) {
  while (b && !b->Stmts.empty()) {
    const ast::Node* last = b->Stmts.back();
    if (auto* e = ast::dynCast<ast::ExprStmt>(last)) {
      const Type* t = info.TypeOf(e->Expr);
      return {e->Expr, t ? t : unknownType()};
    }
    if (ast::isa<ast::ReturnStmt>(last)) return {};
    b = ast::dynCast<ast::Block>(last);
    if (!b) return {nullptr, unitType()};
  }
  return {nullptr, unitType()};
}

}  // namespace

// A call leaves open the type parameters its arguments do not decide: the E
// of Ok(1), the T of Err("x"); None is an Option of Unknown, `{}` a Map of
// Unknown. Where the context expects a type, those take the parts of it at
// the same places, so Ok(1) where Result[Int, Str] is expected is that
// type, recorded as such.
// Nothing else is changed: a type parameter of the enclosing sub, or one the
// call's arguments met, keeps its strict meaning, and a real mismatch stays
// one. The expected type reaches the value of every branch of an if, every
// arm of a match and the end of a block the same way.
const Type* Checker::fitExpected(const ast::Node* expr, const Type* t, const Type* expected) {
  if (!expr || !t || !expected || openType(expected)) return t;
  switch (expr->kind()) {
    case ast::NodeKind::IfExpr: {
      auto* e = ast::cast<ast::IfExpr>(expr);
      std::vector<BranchTail> tails;
      tails.reserve(e->ElseIfs.size() + 2);
      tails.push_back(blockTail(*info_, e->Then));
      for (const ast::ElseIf* branch : e->ElseIfs) tails.push_back(blockTail(*info_, branch->Then));
      tails.push_back(e->Else ? blockTail(*info_, e->Else) : BranchTail{nullptr, unitType()});
      return fitBranches(expr, t, tails, expected);
    }
    case ast::NodeKind::MatchExpr: {
      auto* e = ast::cast<ast::MatchExpr>(expr);
      std::vector<BranchTail> tails;
      tails.reserve(e->Arms.size());
      for (const ast::MatchArm* arm : e->Arms) tails.push_back(blockTail(*info_, arm->Body));
      return fitBranches(expr, t, tails, expected);
    }
    case ast::NodeKind::Block: {
      const BranchTail tail = blockTail(*info_, ast::cast<ast::Block>(expr));
      return fitBranches(expr, t, std::span<const BranchTail>(&tail, 1), expected);
    }
    case ast::NodeKind::MapLiteral: {
      // `{}` has no entries to type it: where a map is expected it is one
      // of that type, recorded for the back end.
      const Map* m = as<Map>(t);
      if (!ast::cast<ast::MapLiteral>(expr)->Pairs.empty() || !m || !isUnknown(m->Val) || !is<Map>(expected))
        return t;
      info_->recordExpr(expr, expected);
      return expected;
    }
    case ast::NodeKind::PascalExpr: {
      if (ast::cast<ast::PascalExpr>(expr)->Name != "None") return t;
      const Option* o = as<Option>(t);
      if (!o || !isUnknown(o->Elem) || !is<Option>(expected)) return t;
      info_->recordExpr(expr, expected);
      return expected;
    }
    default: break;
  }
  auto it = openParams_.find(expr);
  if (it == openParams_.end()) return t;
  const std::vector<const TypeParam*>& open = it->second;
  std::vector<std::pair<const TypeParam*, const Type*>> fills;
  pairParams(t, expected, [&](const TypeParam& p, const Type* part) {
    if (!std::binary_search(open.begin(), open.end(), &p)) return;
    for (const auto& f : fills) {
      if (f.first == &p) return;
    }
    fills.emplace_back(&p, part);
  });
  if (fills.empty()) return t;
  auto lookup = [&](const TypeParam& p) -> const Type* {
    for (const auto& [param, part] : fills) {
      if (param == &p) return part;
    }
    return nullptr;
  };
  const Type* filled = substituteWith(t, lookup);
  info_->recordExpr(expr, filled);
  if (const Func* sig = info_->CallSig(expr)) info_->recordCallSig(expr, as<Func>(substituteWith(sig, lookup)));
  return filled;
}

// Each branch's value is fitted on its own. The construct then has the type
// its branches join to (the first that is neither Never nor open), recorded
// for the back end; but a branch that does not fit is what the caller must
// see and report: the first one not assignable to the expected type, else
// the first one not equal to it. Branches that give nothing here (they
// return) take no part; when none is left the construct stays as inferred.
const Type* Checker::fitBranches(const ast::Node* expr, const Type* t, std::span<const BranchTail> tails,
                                 const Type* expected) {
  const Type* joined = nullptr;
  const Type* unfit = nullptr;    // not assignable
  const Type* unequal = nullptr;  // assignable, but not equal
  for (const BranchTail& tail : tails) {
    if (!tail.type) continue;
    const Type* f = tail.expr ? fitExpected(tail.expr, tail.type, expected) : tail.type;
    if (isNever(f)) continue;
    if (!joined || (openType(joined) && !openType(f))) joined = f;
    if (!unfit && !assignable(f, expected)) unfit = f;
    if (!unequal && !f->Equal(expected)) unequal = f;
  }
  if (!joined) return t;
  if (unfit) return unfit;
  info_->recordExpr(expr, joined);
  return unequal ? unequal : joined;
}

// A body's type is its last statement's: the expression or returned value
// there is fitted.
const Type* Checker::fitBody(const ast::Block* body, const ast::Node* exprBody, const Type* t, const Type* expected) {
  if (!body) return fitExpected(exprBody, t, expected);
  if (body->Stmts.empty()) return t;
  const ast::Node* last = body->Stmts.back();
  if (auto* e = ast::dynCast<ast::ExprStmt>(last)) return fitExpected(e->Expr, t, expected);
  if (auto* r = ast::dynCast<ast::ReturnStmt>(last)) return fitExpected(r->Value, t, expected);
  return t;
}

bool endsInReturn(const ast::Block* body) {
  return body && !body->Stmts.empty() && ast::isa<ast::ReturnStmt>(body->Stmts.back());
}

}  // namespace vorn::typecheck
