// The release points of a block (release.h): one walk over each statement
// notes the sigil names it mentions, and those mentioned inside a lambda or
// a nested declaration, which are kept for the scope's whole life. The walk
// over-counts on purpose (a loop variable or a pattern binding of the same
// spelling in a nested scope is a mention too): a mention too many only
// keeps a value longer, a mention missed would release it too early.
// The statement loop that applies a plan is here too.
// Tested by tests/unit/eval_release_test.cpp.
#include "eval/release.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ast/children.h"
#include "eval/eval.h"

namespace vorn::eval {

using namespace ast;

namespace {

// Deeper than the parser nests; a walk that gets there gives up, and the
// block then releases nothing.
constexpr int kMaxDepth = 10000;

bool hasSigil(std::string_view name) {
  return name.size() >= 2 && (name[0] == '$' || name[0] == '@' || name[0] == '%');
}

// Whether the scope may drop a binding of the name: `$self` is read by
// `$!x` and method calls without being spelled, and `$.x` / `$!x` name
// fields, not bindings.
bool releasable(std::string_view name) {
  return hasSigil(name) && name[1] != '.' && name[1] != '!' && name != "$self";
}

class Mentions {
 public:
  Mentions(std::vector<Sym>& out, std::unordered_set<Sym>& pinned) : out_(out), pinned_(pinned) {}

  // False when the statement nests too deeply to be read.
  bool statement(const Node* s) { return visit(s, false, 0); }

 private:
  void note(std::string_view name, bool closure) {
    if (!hasSigil(name)) return;
    const Sym s = intern(name);
    out_.push_back(s);
    if (closure) pinned_.insert(s);
  }

  bool visit(const Node* n, bool closure, int depth) {
    if (depth > kMaxDepth) return false;
    switch (n->kind()) {
      case NodeKind::IdentExpr: note(cast<IdentExpr>(n)->Name, closure); break;
      case NodeKind::BindingStmt: note(cast<BindingStmt>(n)->Name, closure); break;
      case NodeKind::Param: note(cast<Param>(n)->Name, closure); break;
      case NodeKind::BindingPattern: note(cast<BindingPattern>(n)->Name, closure); break;
      case NodeKind::FieldExpr: note(cast<FieldExpr>(n)->Name, closure); break;
      case NodeKind::SelectArm: note(cast<SelectArm>(n)->Bind, closure); break;
      case NodeKind::ForStmt:
        for (const std::string& v : cast<ForStmt>(n)->Vars) note(v, closure);
        break;
      case NodeKind::LambdaExpr:
      case NodeKind::DeclStmt: closure = true; break;
      case NodeKind::StringLiteral:
        // The pieces are no children of the literal in the tree's walks.
        for (const InterpPiece* p : cast<StringLiteral>(n)->Pieces) {
          if (!p->Braced) note(p->Text, closure);
          if (p->Expr && !visit(p->Expr, closure, depth + 1)) return false;
        }
        break;
      default: break;
    }
    return forEachChild(n, [&](const Node* c) { return visit(c, closure, depth + 1); });
  }

  std::vector<Sym>& out_;
  std::unordered_set<Sym>& pinned_;
};

}  // namespace

std::vector<Release> planReleases(const Block& b) {
  if (b.Stmts.size() < 2) return {};
  std::unordered_map<Sym, std::uint32_t> last;
  std::unordered_set<Sym> pinned;
  std::vector<Sym> names;
  for (std::uint32_t i = 0; i < b.Stmts.size(); ++i) {
    names.clear();
    if (!Mentions(names, pinned).statement(b.Stmts[i])) return {};
    for (Sym s : names) last[s] = i;
  }
  const auto end = static_cast<std::uint32_t>(b.Stmts.size() - 1);
  std::vector<Release> plan;
  for (const auto& [sym, i] : last) {
    if (i < end && !pinned.contains(sym) && releasable(symName(sym))) plan.push_back(Release{i, sym});
  }
  std::ranges::sort(plan, [](const Release& x, const Release& y) {
    return x.after != y.after ? x.after < y.after : x.name < y.name;
  });
  return plan;
}

// evalStmts, the scope also dropping its own bindings that `next` lists
// for each statement once it completed, up to the plan's end mark. Kept
// out of eval.cpp: beside evalStmts it changed how the compiler inlines
// that hot loop.
Value Evaluator::evalStmtsReleasing(std::span<Stmt* const> stmts, Env* env, const Release* next) {
  Value last;
  for (std::uint32_t i = 0; i < stmts.size(); ++i) {
    Stmt* s = stmts[i];
    last = Value();
    const auto* b = dynCast<BindingStmt>(s);
    if (!(b && !b->Mut && b->Init->kind() == NodeKind::BinaryExpr && assignPureInt(b, env, &last))) {
      last = evalStmt(s, env);
      if (last.stopped()) break;
    }
    for (; next->after == i; ++next) {
      Binding* held = env->local(next->name);
      if (held && held->V.obj()) held->V = Value();
    }
  }
  return last;
}

}  // namespace vorn::eval
