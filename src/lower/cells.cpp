// Bindings that closures share. The interpreter's closure reads a captured
// name through the scopes it was made in at each call, so it sees every
// later assignment of that binding, by the sub or by any closure, and a
// later binding of the name in a block around it. A name of a sub that a
// lambda in it names (one a row expands in place aside: it makes no
// closure) and that the sub binds with `mut` or more than once
// lives in a counted cell: each
// binding of it is a Cell slot, a binding made again where the
// interpreter's scope holds one already stores into its cell, and a lambda
// capturing it holds the cell (a CapturedCell slot) instead of a copy.
//
// A block that binds a captured name after a closure in it read an outer
// binding of that name gets the cell of its own binding ahead (a view,
// CellOpen at the block's start): the first closure of the pass capturing
// the name fills it with the outer value (CellFill) and the binding stores
// into it (CellStore), so the closure sees the block's binding once made.
// Each pass through the block starts without one. The outer binding is
// then one no statement sets. Where no
// binding of the name is visible (one in a block that closed), the closure
// made just before the binding holds the view filled with the type's zero,
// which nothing reads before the binding stores into it.
//
// Cells hold Int, Float, Bool and Str: a cell of another type is refused.
// Lambdas' own bindings are never cells: a capture of one that is set or
// bound again declines (closure.cpp).
// Tested by tests/unit/lower_cells_test.cpp and the closure_cells cases.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "ast/children.h"
#include "codegen/lambdascan.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// Every name read inside a lambda of the tree, interpolations and regex
// splices included; a lambda's own parameters and bindings count too, which
// only ever makes a cell where a copy would do.
void namesInLambdas(const ast::Node* n, bool inside, std::unordered_set<std::string>& out, int depth) {
  if (!n || depth > 10000) return;
  inside = inside || ast::isa<ast::LambdaExpr>(n);
  if (auto* id = inside ? ast::dynCast<ast::IdentExpr>(n) : nullptr) out.insert(id->Name);
  // A lambda that is a piece's whole expression is shown, never made.
  if (auto* s = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : s->Pieces)
      if (p && !ast::isa<ast::LambdaExpr>(p->Expr)) namesInLambdas(p->Expr, inside, out, depth + 1);
  if (auto* r = inside ? ast::dynCast<ast::RegexLiteral>(n) : nullptr)
    for (const ast::RegexPart* p : r->Parts)
      if (p) namesInLambdas(p->Expr, true, out, depth + 1);
  // A lambda the back end expands in place (a row's callback written
  // in the call) makes no closure and so no cell; the lambdas in its body do.
  const ast::Node* inPlace = nullptr;
  if (auto* call = ast::dynCast<ast::CallExpr>(n); call && !inside)
    if (auto at = codegen::inlinedLambdaIndex(call); at && *at < call->Args.size()) inPlace = call->Args[*at];
  ast::forEachChild(n, [&](const ast::Node* c) {
    if (c != inPlace) return namesInLambdas(c, inside, out, depth + 1);
    auto* l = ast::cast<ast::LambdaExpr>(c);
    namesInLambdas(l->Body, false, out, depth + 1);
    namesInLambdas(l->ExprBody, false, out, depth + 1);
  });
}

bool bindsAt(const ast::Stmt* s, const std::string& name) {
  auto* b = ast::dynCast<ast::BindingStmt>(s);
  return b && b->Name == name;
}

// Whether the lambda, written in `init`, is handed straight to a call that
// gives a scalar, a Str or Unit, outside any other lambda: the closure is
// called, if at all, while `init` is computed and is gone once the call
// returns, so it never runs after the binding `init` makes.
bool spentIn(const ast::Node* n, const ast::LambdaExpr* l, const typecheck::TypeInfo* info, int depth) {
  if (!n || depth > 10000 || ast::isa<ast::LambdaExpr>(n)) return false;
  if (auto* c = ast::dynCast<ast::CallExpr>(n); c && std::ranges::find(c->Args, l) != c->Args.end()) {
    namespace tc = typecheck;
    auto* t = tc::as<tc::Prim>(tc::TypeOf(info, c));
    return t && t->Kind >= tc::kInt && t->Kind <= tc::kUnit;
  }
  bool found = false;
  ast::forEachChild(n, [&](const ast::Node* c) { found = found || spentIn(c, l, info, depth + 1); });
  return found;
}

}  // namespace

bool Lowerer::cellName(const std::string& name) {
  if (fs_->parent || !fs_->root) return false;
  auto [it, fresh] = lambdaNames_.try_emplace(fs_->root);
  if (fresh) {
    namesInLambdas(fs_->root->Body, false, it->second, 0);
    namesInLambdas(fs_->root->ExprBody, false, it->second, 0);
  }
  return it->second.contains(name) && reboundIn(fs_->root, name);
}

// A block's views: a name it binds, with no binding of it before in the
// block, after a statement whose lambda names it, over an outer binding no
// statement sets, or over none (unfilledView). A sub's own block, whose
// outer bindings are its parameters, has only the latter.
void Lowerer::openViews(const std::vector<ast::Stmt*>& stmts, bool unfilledOnly) {
  if (fs_->parent) return;
  std::unordered_set<std::string> seen;
  for (std::size_t j = 1; j < stmts.size() && !failed(); ++j) {
    auto* b = ast::dynCast<ast::BindingStmt>(stmts[j]);
    if (!b || !seen.insert(b->Name).second || !cellName(b->Name)) continue;
    bool earlier = false, named = false;
    for (std::size_t i = 0; i < j && !earlier; ++i) {
      earlier = bindsAt(stmts[i], b->Name);
      std::unordered_set<std::string> names;
      if (!earlier && !named) namesInLambdas(stmts[i], false, names, 0);
      named = named || names.contains(b->Name);
    }
    const Binding* outer = lookup(b->Name);
    if (!earlier && named && !outer) {
      unfilledView(stmts, j);
      continue;
    }
    if (unfilledOnly) continue;
    if (earlier || !named || !outer || !PlainTy(fs_->fn->slots[outer->slot].ty)) continue;
    if (outer->mut) {
      // A mutable outer binding is set by a binding without `mut`; a later
      // `mut` one shadows it, which is not built yet.
      for (std::size_t k = j; k < stmts.size(); ++k)
        if (auto* m = ast::dynCast<ast::BindingStmt>(stmts[k]); m && m->Name == b->Name && m->Mut)
          return (void)decline(m, "a closure over " + b->Name +
                                      " that a later mut binding in its block shadows while an outer mutable " +
                                      b->Name + " is visible");
      continue;
    }
    openView(stmts, b, fs_->fn->slots[outer->slot].ty, b->Mut);
  }
}

// The view's cell, opened at the block's start, a binding of it.
int Lowerer::openView(const std::vector<ast::Stmt*>& stmts, const ast::BindingStmt* b, const Ty* t, bool mut) {
  const int cell = newSlot(SlotKind::Cell, t, b->Name, mut);
  emit(Op::CellOpen, b, cell);
  fs_->scopes.back()["view:" + b->Name] = Binding{cell, mut};
  views_.insert({&stmts, b->Name});
  return cell;
}

// The view of binding `j` of the block where no binding of its name is
// visible, which only a piece of a lambda can read (the checker refuses
// any other read): the closure made by the statement just before,
// `$f = sub ...`, holds the view, filled with the type's zero, and the
// binding stores into it. Opened only where nothing can call the closure
// before the binding is made (nothing but the binding's value comes
// between, and that does not name the closure); elsewhere the name has no
// view, and the closure declines.
void Lowerer::unfilledView(const std::vector<ast::Stmt*>& stmts, std::size_t j) {
  auto* b = ast::cast<ast::BindingStmt>(stmts[j]);
  auto* made = ast::dynCast<ast::BindingStmt>(stmts[j - 1]);
  if (!made || !ast::isa<ast::LambdaExpr>(made->Init) || !made->Name.starts_with('$') || b->Mut) return;
  for (std::size_t i = 0; i + 1 < j; ++i) {
    std::unordered_set<std::string> names;
    namesInLambdas(stmts[i], false, names, 0);
    if (names.contains(b->Name)) return;
  }
  std::unordered_set<std::string> read;
  namesInLambdas(b->Init, true, read, 0);
  if (read.contains(made->Name)) return;
  auto t = tys_.FromChecked(b->TypeAnn ? fs_->info->DeclType(b) : typecheck::TypeOf(fs_->info, b->Init), fs_->subst);
  if (!t || !PlainTy(*t)) return;
  unfilledViews_.insert({fs_->fn, openView(stmts, b, *t, false)});
}

// A binding of a name that lives in cells: into the block's view, into the
// cell of the block's own binding (`mut` again), or a new cell.
bool Lowerer::cellBinding(const ast::BindingStmt* b, const Operand& v, const Binding* own) {
  if (!cellName(b->Name)) return false;
  // Refused, or a closure over it is (accept.cpp): bound as a name outside
  // a cell; the closures made after a refused binding are not lowered.
  if (!PlainTy(v.ty) && (verdict_->atNode.contains(b) || verdict_->uncelled.contains(b))) return false;
  if (!PlainTy(v.ty))
    return decline(b, "a closure capturing " + b->Name + " of type " + v.ty->String() + ", which is bound again"),
           true;
  Scope& here = fs_->scopes.back();
  if (own && fs_->fn->slots[own->slot].kind == SlotKind::Cell) {
    emit(Op::Move, b, own->slot, v);
    fs_->fn->slots[own->slot].mut = true;
    here[b->Name] = Binding{own->slot, true};
    return true;
  }
  if (auto view = here.find("view:" + b->Name); view != here.end()) {
    const int cell = view->second.slot;
    if (fs_->fn->slots[cell].ty != v.ty) return decline(b, "the name " + b->Name + " bound to two types"), true;
    fs_->fn->slots[cell].mut = b->Mut;
    emit(Op::CellStore, b, cell, v);
    here[b->Name] = Binding{cell, b->Mut};
    return true;
  }
  const int cell = newSlot(SlotKind::Cell, v.ty, b->Name, b->Mut);
  emit(Op::Bind, b, cell, v);
  here[b->Name] = Binding{cell, b->Mut};
  return true;
}

// Whether every statement binding `name` after the lambda, in a block
// around it, leaves the closure reading the binding it captures (a cell,
// mutable when `mut`): one in the captured binding's own block sets that
// binding; one in a block with a view is the view's; one elsewhere must
// set the captured binding, which a binding without `mut` does when it is
// mutable.
bool Lowerer::cellSeesItsBinding(const ast::LambdaExpr* l, const std::string& name, bool mut) {
  const std::vector<BlockAt>* around = blocksAroundLambda(fs_->root, l);
  if (!around) return false;
  for (auto a = around->rbegin(); a != around->rend(); ++a) {
    const std::vector<ast::Stmt*>& stmts = a->block->Stmts;
    bool earlier = false;
    for (std::size_t i = 0; i < a->at && !earlier; ++i) earlier = bindsAt(stmts[i], name);
    if (earlier) return true;
    if (views_.contains({&stmts, name}) && !bindsAt(stmts[a->at], name)) return true;
    for (std::size_t i = a->at; i < stmts.size(); ++i)
      if (auto* b = ast::dynCast<ast::BindingStmt>(stmts[i]); b && b->Name == name && (b->Mut || !mut)) {
        // The binding whose value makes the closure binds the name only
        // once the closure is spent: the closure reads the outer binding,
        // as a closure captures the cell visible where it is made.
        if (i == a->at && spentIn(b->Init, l, fs_->info, 0)) continue;
        return false;
      }
  }
  return true;
}

}  // namespace vorn::lower
