// The escape scan, run once per sub before its body is lowered: it finds the
// "$" and "@" names whose values may be held elsewhere than in their own
// binding (stored in a literal, handed to a user sub,
// a constructor or a function value). Loop variables and names bound by
// match patterns are not marked: each such binding has a C local of its own
// that borrows an element or the subject's payload and is never owned, and
// marking the name would keep every other binding of it in the sub from
// being released. Two modes: consuming, where a value is
// used where it is computed, and escaping, where every name met is recorded.
#include <algorithm>
#include <unordered_map>

#include "codegen/cgen.h"
#include "typecheck/info.h"
#include "typecheck/types.h"
#include "text/utf8.h"

namespace vorn::codegen {

namespace {

// Built-ins whose arguments do not escape. `set` and `remove` are among
// them: the maps they build retain what they store.
bool builtinName(std::string_view n) { return builtinHas(n, kArgsStay); }

class strEscapeScanner {
 public:
  explicit strEscapeScanner(cgen& g) : g_(g) {}

  // Consuming (esc false) and escaping (esc true) walks share one switch;
  // over statements the two differ only in how a binding's own name counts.
  void walk(const ast::Node* e, bool esc) {
    using namespace ast;
    if (!e) return;
    switch (e->kind()) {
      // Statements, and expressions whose operands' texts go where the
      // whole goes, walk every child in the same mode. A literal's elements
      // stay with their names: whoever keeps the literal (a binding, a
      // container, a call) stores counted copies that retain them, so the
      // names may release their old values.
      case NodeKind::Block:
      case NodeKind::ForStmt:
      case NodeKind::WhileStmt:
      case NodeKind::ReturnStmt:
      case NodeKind::ExprStmt:
      case NodeKind::FieldExpr:
      case NodeKind::CaptureExpr:
      case NodeKind::QuestionExpr:
      case NodeKind::UnaryExpr:
      case NodeKind::BinaryExpr:
      case NodeKind::IndexExpr:
      case NodeKind::RangeExpr:
      case NodeKind::IfExpr:
      case NodeKind::MatchExpr:
      case NodeKind::MatchArm:
      case NodeKind::ListLiteral:
      case NodeKind::MapLiteral:
      case NodeKind::MapPair:
      case NodeKind::RegexLiteral:
        ast::forEachChild(e, [&](const Node* c) { walk(c, esc); });
        return;
      case NodeKind::BindingStmt: {
        auto* b = cast<BindingStmt>(e);
        if (b->Name.starts_with('$')) noteBinding(b);
        if (esc) markName(b->Name);
        return walk(b->Init, esc);
      }
      case NodeKind::LambdaExpr: {
        // A closure's environment retains the Str values it captures, so a
        // captured name does not escape through the capture itself.
        auto* l = cast<LambdaExpr>(e);
        walk(l->Body, false);
        return walk(l->ExprBody, false);
      }
      // The pieces are parsed from the literal's text, no children.
      case NodeKind::StringLiteral: return interp(cast<StringLiteral>(e), esc);
      case NodeKind::IdentExpr:
        if (esc) markName(cast<IdentExpr>(e)->Name);
        return;
      case NodeKind::CallExpr: {
        auto* c = cast<CallExpr>(e);
        // A number or truth value carries no text along, so where such a
        // result goes only the callee decides what its arguments keep.
        if (!esc || carriesNoText(typecheck::TypeOf(g_.info, c))) return call(c);
        mark(c->Callee);
        for (const Node* a : c->Args) mark(a);
        for (const NamedArg& a : c->Named) mark(a.Value);
        return;
      }
      // Not entered: names bound by patterns (see the head comment); a
      // nested sub, scanned as a sub of its own; concurrency, which the
      // checker refuses before code is generated; literals and type names,
      // which hold no text of a name.
      default: return;
    }
  }
  void expr(const ast::Node* e) { walk(e, false); }
  void mark(const ast::Node* e) { walk(e, true); }

  // A user sub keeps no argument past its call without a reference of its
  // own: whatever may hold one afterwards (its result, a list, map, class,
  // enum or carrier value, a closure's environment, a cell) retains it.
  // Only a result that points into a text without counting it, a Match or a
  // parse tree, is left to the escaping rule.
  bool keepsNoArgument(const ast::CallExpr* c) const {
    const ast::SubDecl* s = g_.calledPlainSub(c);
    if (!s)
      if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) s = ownMethod(f);
    if (!s) {
      // Another module's generic sub is judged as a local one is: its
      // specialisation's result, not the callee's spelling, tells.
      if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee))
        return genericKeepsNoArgument(c, g_.moduleKey(q->Module) + "." + q->Member);
      auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
      if (!id) return false;
      // A function value keeps its arguments as a sub does. A call inside
      // an interpolation was not typed by the checker; the name's bindings
      // were.
      if (id->Name.starts_with('$')) {
        const typecheck::Type* t = typecheck::TypeOf(g_.info, id);
        if (!t)
          if (auto it = bindingTypes_.find(id->Name); it != bindingTypes_.end()) t = it->second;
        auto* fn = typecheck::as<typecheck::Func>(t);
        return fn && fn->Ret && !pointsIntoText(fn->Ret);
      }
      // So does a generic sub's specialisation.
      return genericKeepsNoArgument(c, g_.resolveFuncKey(id->Name));
    }
    if (s->RetType) return !namesTextPointer(s->RetType);
    const typecheck::Func* sig = plainSubSig(c, s);
    return sig && sig->Ret && !pointsIntoText(sig->Ret);
  }

  // A generic sub's call: its own type is the specialisation's result, with
  // the type arguments in. A call the checker did not type (a piece of an
  // interpolation) has only the declared result, which tells when it names
  // no type parameter.
  bool genericKeepsNoArgument(const ast::CallExpr* c, const std::string& key) const {
    auto it = g_.subs.find(key);
    if (it == g_.subs.end()) return false;
    if (const typecheck::Type* t = typecheck::TypeOf(g_.info, c)) return !pointsIntoText(t);
    const ast::SubDecl* s = it->second;
    return s->RetType && !namesTextPointer(s->RetType) && !namesAnyOf(s->RetType, s->TypeParams);
  }

  static bool namesAnyOf(const ast::TypeExpr* t, const std::vector<std::string>& names) {
    if (!t) return false;
    if (std::ranges::find(names, t->Name) != names.end()) return true;
    return std::ranges::any_of(t->Params, [&](const ast::TypeExpr* p) { return namesAnyOf(p, names); });
  }

  // The method x.m(...) reaches on a class or enum value whose declaration
  // is known without the lowering: by the checker's type, or by the variant
  // or class built in place (an interpolation's pieces have no type). A
  // generic declaration is left out, its methods' results may be anything.
  const ast::SubDecl* ownMethod(const ast::FieldExpr* f) const {
    using namespace ast;
    std::string classKey, enumKey;
    const typecheck::Type* t = typecheck::TypeOf(g_.info, f->Object);
    const Node* built = f->Object;
    if (auto* c = dynCast<CallExpr>(built)) built = c->Callee;
    if (typecheck::as<typecheck::ClassType>(t)) {
      classKey = checkedTypeKey(t);
    } else if (t && t->kind() == typecheck::TypeKind::Enum) {
      enumKey = checkedTypeKey(t);
    } else if (auto* p = t ? nullptr : dynCast<PascalExpr>(built)) {
      if (const variantInfo* v = g_.lookupVariant(p->Name)) enumKey = v->enumKey;
      else if (auto [key, ok] = resolveDeclKey(*g_.shared.classes, g_.moduleAlias, p->Name); ok) classKey = key;
    }
    const std::vector<SubDecl*>* methods = nullptr;
    if (auto d = g_.shared.classes->find(classKey); !classKey.empty() && d != g_.shared.classes->end()) {
      if (d->second->TypeParams.empty()) methods = &d->second->Subs;
    } else if (auto e = g_.shared.enums->find(enumKey); !enumKey.empty() && e != g_.shared.enums->end()) {
      if (e->second->TypeParams.empty()) methods = &e->second->Subs;
    }
    if (!methods) return nullptr;
    for (const SubDecl* m : *methods)
      if (m->Name == f->Name && !m->Params.empty() && m->Params[0]->Name == "$self") return m;
    return nullptr;
  }

  // The signature the checker gave a plain sub, in the module it is in.
  const typecheck::Func* plainSubSig(const ast::CallExpr* c, const ast::SubDecl* s) const {
    const typecheck::TypeInfo* info = g_.info;
    if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee)) {
      auto it = g_.shared.infos->find(g_.moduleKey(q->Module));
      info = it == g_.shared.infos->end() ? nullptr : it->second;
    }
    return typecheck::SubSig(info, s);
  }

  static bool carriesNoText(const typecheck::Type* t) {
    auto* p = typecheck::as<typecheck::Prim>(t);
    return p && p->Kind != typecheck::kStr;
  }

  // A Regex is no such pointer: the text of one made at run time is a copy,
  // or a reference the Regex keeps for the rest of the program.
  static bool namesTextPointer(const ast::TypeExpr* t) {
    if (!t) return false;
    if (t->Name == "Match" || t->Name == "Bush" || t->Name == "Func") return true;
    return std::ranges::any_of(t->Params, [](const ast::TypeExpr* p) { return namesTextPointer(p); });
  }

  static bool pointsIntoText(const typecheck::Type* t) {
    namespace tc = typecheck;
    if (!t) return false;
    switch (t->kind()) {
      case tc::TypeKind::Match:
      case tc::TypeKind::Bush:
      case tc::TypeKind::Unknown:
      case tc::TypeKind::TypeParam: return true;
      case tc::TypeKind::Option: return pointsIntoText(tc::as<tc::Option>(t)->Elem);
      case tc::TypeKind::List: return pointsIntoText(tc::as<tc::List>(t)->Elem);
      case tc::TypeKind::Map: return pointsIntoText(tc::as<tc::Map>(t)->Val);
      case tc::TypeKind::Result: {
        auto* r = tc::as<tc::Result>(t);
        return pointsIntoText(r->Ok) || pointsIntoText(r->Err);
      }
      case tc::TypeKind::Func: return pointsIntoText(tc::as<tc::Func>(t)->Ret);
      default: return false;
    }
  }

  void call(const ast::CallExpr* c) {
    using namespace ast;
    // Whether the callee only reads its arguments.
    bool consumes = false;
    if (auto* id = dynCast<IdentExpr>(c->Callee)) {
      consumes = !id->Name.starts_with('$') && !g_.subs.contains(g_.resolveFuncKey(id->Name)) && builtinName(id->Name);
    } else if (auto* f = dynCast<FieldExpr>(c->Callee)) {
      // G.parse(text): a tree retains the text it points into.
      // A user sub of a built-in method's name takes the call (and the
      // receiver as its first argument) before the built-in does.
      if (g_.methodFormSub(c) || ownMethod(f)) consumes = keepsNoArgument(c);
      else consumes = (builtinName(f->Name) && !receiverIsUserType(f->Object)) || grammarParse(f) || regexKeepsNoArgument(f);
      walk(f->Object, !consumes);
    } else if (isa<PascalExpr>(c->Callee) || isa<QualifiedExpr>(c->Callee)) {
      // An Option or Result, an enum value and a class value (built with
      // named arguments) hold references of their own to the texts they
      // keep, taken by whoever keeps them: a binding, a return, an
      // enclosing value.
      consumes = !c->Named.empty() || isa<PascalExpr>(c->Callee);
    } else {
      mark(c->Callee);
    }
    consumes = consumes || keepsNoArgument(c);
    for (const Node* a : c->Args) walk(a, !consumes);
    for (const NamedArg& a : c->Named) walk(a.Value, !consumes);
  }

  // Regex.escape(text) and Regex.literal(text) build a new text from their
  // argument, and the Regex of Regex.compile(text) holds a counted
  // reference to its pattern: none keeps the argument uncounted.
  static bool regexKeepsNoArgument(const ast::FieldExpr* f) {
    auto* p = ast::dynCast<ast::PascalExpr>(f->Object);
    return p && p->Name == "Regex" && (f->Name == "escape" || f->Name == "literal" || f->Name == "compile");
  }

  bool grammarParse(const ast::FieldExpr* f) {
    auto* p = ast::dynCast<ast::PascalExpr>(f->Object);
    return p && f->Name == "parse" && !g_.grammarKey(p->Name).empty();
  }

  bool receiverIsUserType(const ast::Node* e) {
    using namespace ast;
    if (!e) return true;
    // The checker's type tells an ordinary receiver (a user sub's Option,
    // Result or Str, an if- or match expression's value) from a class or
    // enum value; a piece of an interpolation has none.
    auto ordinary = [](const typecheck::Type* t) {
      using typecheck::TypeKind;
      TypeKind k = t->kind();
      return k != TypeKind::Class && k != TypeKind::Enum && k != TypeKind::TypeParam && k != TypeKind::Unknown;
    };
    if (const typecheck::Type* t = typecheck::TypeOf(g_.info, e))
      if (ordinary(t)) return false;
    switch (e->kind()) {
      case NodeKind::BinaryExpr:
      case NodeKind::IndexExpr:
      case NodeKind::StringLiteral:
      case NodeKind::ListLiteral:
      case NodeKind::MapLiteral:
      case NodeKind::CaptureExpr: return false;
      case NodeKind::IdentExpr: {
        std::string c = mangle(cast<IdentExpr>(e)->Name);
        return g_.classKeyOf(c) || g_.enumKeyOf(c);
      }
      case NodeKind::CallExpr: {
        auto* c = cast<CallExpr>(e);
        // Inside an interpolation a plain sub's call has no type of its
        // own, but the sub's signature tells its result.
        if (const SubDecl* s = g_.calledPlainSub(c))
          if (const typecheck::Func* sig = plainSubSig(c, s); sig && sig->Ret) return !ordinary(sig->Ret);
        const Node* callee = c->Callee;
        if (auto* f = dynCast<FieldExpr>(callee)) return !builtinName(f->Name) && !grammarParse(f);
        if (auto* id = dynCast<IdentExpr>(callee)) {
          if (id->Name.starts_with('$')) return true;
          if (g_.subs.contains(g_.resolveFuncKey(id->Name))) return true;
          return !builtinName(id->Name);
        }
        return true;
      }
      default: return true;
    }
  }

  void interp(const ast::StringLiteral* lit, bool esc) {
    forEachPiece(
        lit,
        [&](const std::string& name) {
          if (esc) markName(name);
        },
        [&](const ast::Node* piece) { walk(piece, esc); });
  }

  // The type of every binding of a "$" name, or null once two bindings of
  // it disagree on whether a call's result may point into a text.
  void noteBinding(const ast::BindingStmt* b) {
    const typecheck::Type* t = typecheck::TypeOf(g_.info, b->Init);
    auto [it, fresh] = bindingTypes_.try_emplace(b->Name, t);
    if (fresh || it->second == t) return;
    auto* a = typecheck::as<typecheck::Func>(it->second);
    auto* n = typecheck::as<typecheck::Func>(t);
    bool same = a && n && a->Ret && n->Ret && pointsIntoText(a->Ret) == pointsIntoText(n->Ret);
    if (!same) it->second = nullptr;
  }

  void markName(std::string_view n) {
    if (n.starts_with('$')) g_.strEscaped.insert(mangle(n));
    if (n.starts_with('@')) g_.listEscaped.insert(mangle(n));
  }

 private:
  cgen& g_;
  std::unordered_map<std::string, const typecheck::Type*> bindingTypes_;
};

}  // namespace

void cgen::initStrOwnership(const ast::SubDecl* s) {
  for (auto& [name, l] : locals) l.strBound = l.fnBound = l.matchBound = false;
  strEscaped.clear();
  strNoRelease.clear();
  listEscaped.clear();
  listNoRelease.clear();
  ownedStrs.clear();
  ownedFns.clear();
  ownedMatches.clear();
  ownedCarriers.clear();
  ownedBushes.clear();
  ownedEnums.clear();
  strEscapeScanner scan(*this);
  scan.expr(s->ExprBody);
  scan.expr(s->Body);
}

}  // namespace vorn::codegen
