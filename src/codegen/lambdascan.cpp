// The scans of lambdas and of the names they read, over one walker whose
// modes share which statements they enter: the lambdas to lift, the free
// names of a lambda, and the arity a body calls a parameter with.
#include "codegen/lambdascan.h"

#include <algorithm>
#include <set>

#include "codegen/astwalk.h"
#include "prelude/builtins.h"

namespace vorn::codegen {

namespace {

// The three walks over a body share which statements they enter and differ
// in the expressions they enter and what they note.
enum class Walk { Collect, Free, Arity };

struct Walker {
  explicit Walker(Walk m) : mode(m) {}
  Walk mode;
  std::vector<const ast::LambdaExpr*>* lambdas = nullptr;  // Collect
  std::set<std::string, std::less<>> bound;                // Free
  std::vector<std::string>* free = nullptr;                // Free
  std::string_view param;                                  // Arity
  std::size_t arity = 0;                                   // Arity

  template <class T>
  void all(const std::vector<T*>& ns) {
    for (const ast::Node* n : ns) node(n);
  }
  void named(const ast::CallExpr* c) {
    for (const ast::NamedArg& a : c->Named) node(a.Value);
  }

  void call(const ast::CallExpr* c) {
    using namespace ast;
    auto* field = dynCast<FieldExpr>(c->Callee);
    switch (mode) {
      case Walk::Collect: {
        std::optional<std::size_t> skip = inlinedLambdaIndex(c);
        if (skip && field) node(field->Object);
        for (std::size_t i = 0; i < c->Args.size(); ++i) {
          // An inlined lambda is not lifted, but the lambdas its body
          // makes are, as anywhere else in the sub.
          if (skip && i == *skip) {
            auto* l = cast<LambdaExpr>(c->Args[i]);
            bodies(l->Body, l->ExprBody);
            continue;
          }
          node(c->Args[i]);
        }
        named(c);
        if (!skip && field) node(field->Object);
        return;
      }
      case Walk::Free:
        all(c->Args);
        named(c);
        node(field ? field->Object : c->Callee);
        return;
      case Walk::Arity:
        if (auto* id = dynCast<IdentExpr>(c->Callee); id && id->Name == param)
          arity = std::max(arity, c->Args.size());
        all(c->Args);
        named(c);
        if (field) node(field->Object);
        return;
    }
  }

  void patternNames(const ast::Node* p) {
    if (auto* b = ast::dynCast<ast::BindingPattern>(p)) bound.insert(b->Name);
    if (auto* v = ast::dynCast<ast::VariantPattern>(p))
      for (const ast::Node* f : v->Fields) patternNames(f);
  }

  void freeName(const std::string& n) {
    if (!n.starts_with('$') && !n.starts_with('@') && !n.starts_with('%')) return;
    if (!bound.contains(n) && std::ranges::find(*free, n) == free->end()) free->push_back(n);
  }

  void ident(const ast::IdentExpr* id) {
    if (mode == Walk::Free) freeName(id->Name);
  }

  void node(const ast::Node* n) {
    using namespace ast;
    if (!n) return;
    auto children = [&] { forEachChild(n, [&](const Node* c) { node(c); }); };
    switch (n->kind()) {
      case NodeKind::Block:
      case NodeKind::WhileStmt:
      case NodeKind::ExprStmt:
      case NodeKind::ReturnStmt:
      case NodeKind::IndexExpr:
      case NodeKind::RangeExpr:
      case NodeKind::UnaryExpr:
      case NodeKind::BinaryExpr:
      case NodeKind::FieldExpr:
      case NodeKind::IfExpr:
      case NodeKind::MatchExpr:
      case NodeKind::ListLiteral:
      case NodeKind::MapLiteral:
      case NodeKind::MapPair:
      case NodeKind::RegexLiteral:
      case NodeKind::CaptureExpr:
      case NodeKind::QuestionExpr: return children();
      case NodeKind::ForStmt:
        if (mode == Walk::Free) bound.insert(cast<ForStmt>(n)->Vars.begin(), cast<ForStmt>(n)->Vars.end());
        return children();
      case NodeKind::BindingStmt:
        // The value is computed before its name is bound: `$x = $x + 1`
        // reads the $x from outside.
        children();
        if (mode == Walk::Free) bound.insert(cast<BindingStmt>(n)->Name);
        return;
      case NodeKind::DeclStmt: {
        // A nested class or enum reads nothing from here.
        auto* s = dynCast<SubDecl>(cast<DeclStmt>(n)->Decl);
        if (!s) return;
        return bodies(s->Body, s->ExprBody);
      }
      case NodeKind::CallExpr: return call(cast<CallExpr>(n));
      case NodeKind::MatchArm: {
        // The pattern is not entered: the names it binds are the arm's own
        // locals, no captures.
        auto* a = cast<MatchArm>(n);
        std::set<std::string, std::less<>> outer;
        if (mode == Walk::Free) {
          outer = bound;
          patternNames(a->Pattern);
        }
        node(a->Guard);
        node(a->Body);
        if (mode == Walk::Free) bound = std::move(outer);
        return;
      }
      case NodeKind::LambdaExpr: {
        auto* l = cast<LambdaExpr>(n);
        if (mode == Walk::Collect) lambdas->push_back(l);
        if (mode == Walk::Free) {
          // What a lambda inside reads from outside both is read from
          // outside this one too: the inner closure is built from this
          // lambda's environment.
          for (const std::string& v : freeVars(l)) freeName(v);
        }
        if (mode == Walk::Collect || mode == Walk::Arity) bodies(l->Body, l->ExprBody);
        return;
      }
      case NodeKind::IdentExpr: return ident(cast<IdentExpr>(n));
      // The pieces are parsed from the literal's text, no children.
      case NodeKind::StringLiteral:
        if (mode == Walk::Free || mode == Walk::Arity) interpolated(cast<StringLiteral>(n));
        return;
      // Concurrency is refused by the checker before code is generated.
      default: return;
    }
  }

  // The names an interpolating literal reads are read from outside like
  // any other: its sigil names, and the names in its braced pieces, where a
  // parameter may be called as well.
  void interpolated(const ast::StringLiteral* lit) {
    forEachPiece(
        lit,
        [&](const std::string& name) {
          if (mode == Walk::Free) freeName(name);
        },
        [&](const ast::Node* piece) {
          // A lambda written as a piece is only written as "<func>": it
          // neither runs nor reads anything.
          if (!ast::isa<ast::LambdaExpr>(piece)) node(piece);
        });
  }

  void bodies(const ast::Block* b, const ast::Node* e) {
    node(b);
    node(e);
  }
};

}  // namespace

std::optional<std::size_t> inlinedLambdaIndex(const ast::CallExpr* c) {
  using namespace ast;
  std::string_view name;
  bool method = false;
  if (auto* f = dynCast<FieldExpr>(c->Callee)) {
    name = f->Name;
    method = true;
  } else if (auto* id = dynCast<IdentExpr>(c->Callee)) {
    name = id->Name;
  } else {
    return std::nullopt;
  }
  std::optional<std::size_t> at;
  std::size_t n = c->Args.size();
  if (prelude::namedHas(name, prelude::kInlinesFirst)) {
    if (method && n >= 1) at = 0;
    if (!method && n == 2) at = 1;
  } else if (prelude::namedHas(name, prelude::kInlinesSecond)) {
    if (method && n == 2) at = 1;
    if (!method && n == 3) at = 2;
  }
  if (at && !isa<LambdaExpr>(c->Args[*at])) return std::nullopt;
  return at;
}

std::vector<const ast::LambdaExpr*> collectLambdas(const ast::Program* prog) {
  std::vector<const ast::LambdaExpr*> out;
  Walker w(Walk::Collect);
  w.lambdas = &out;
  for (const ast::Node* d : prog->Decls) {
    if (auto* s = ast::dynCast<ast::SubDecl>(d)) w.bodies(s->Body, s->ExprBody);
    if (auto* c = ast::dynCast<ast::ClassDecl>(d))
      for (const ast::SubDecl* m : c->Subs) w.bodies(m->Body, m->ExprBody);
    // Enum methods are compiled like class methods, so their lambdas are
    // lifted too.
    if (auto* e = ast::dynCast<ast::EnumDecl>(d))
      for (const ast::SubDecl* m : e->Subs) w.bodies(m->Body, m->ExprBody);
  }
  return out;
}

std::vector<std::string> freeVars(const ast::LambdaExpr* l) {
  std::vector<std::string> out;
  Walker w(Walk::Free);
  w.free = &out;
  if (l->Params.empty()) w.bound.insert("$_");
  for (const ast::Param* p : l->Params) w.bound.insert(p->Name);
  w.node(l->ExprBody);
  w.node(l->Body);
  return out;
}

std::size_t paramFuncArity(const ast::SubDecl* s, std::string_view param) {
  Walker w(Walk::Arity);
  w.param = param;
  w.bodies(s->Body, s->ExprBody);
  return w.arity;
}

Table<int> subParamFuncArities(const ast::SubDecl* s) {
  Table<int> out;
  for (const ast::Param* p : s->Params)
    if (std::size_t a = paramFuncArity(s, p->Name); a > 0) out[p->Name] = static_cast<int>(a);
  return out;
}

}  // namespace vorn::codegen
