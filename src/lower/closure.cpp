// Lambdas and function values. A lambda is lowered where it is written, as
// a function of its own (Function::lambda) whose body sees the scopes around
// it: a name the body reads from outside becomes a Capture slot of the
// lambda's function, read from the closure's environment, and the closure
// is made (MakeClosure) right after the body, from the slots the captured
// names hold at that point. A call of a function value (CallValue) calls
// the closure's function with its environment.
//
// The interpreter's closure keeps the scope it was made in and reads a
// captured name there each time it runs, so it sees every later change of
// that binding, and a later binding of the name in a block around the
// lambda. A copy is the same value only while neither happens: a captured
// binding must not be `mut`, and no statement from the lambda's on in a
// block around it may bind the name. A binding in a loop's body is bound
// anew on every pass, and each closure keeps its own pass's value, as the
// copy does. Besides Int, Float, Bool and Str, a flat list or map and a
// class value of such fields are captured, shared with the environment,
// which holds a reference of its own to what they count; other captures
// (Options, Results, enums, function values, collections of collections)
// decline, as the acceptance pass refuses them (capture).
// Tested by tests/unit/lower_closure_test.cpp.
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/children.h"
#include "codegen/lambdascan.h"
#include "codegen/types.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// A Match or a parse tree is one counted C record whatever it holds, so a
// function passes and gives it as it does a Str.
bool recordTy(const Ty* t) { return t->kind == TyKind::Match || t->kind == TyKind::Bush; }

// A class, enum or carrier is passed by value as a sub passes it, its
// counted parts borrowed; a list or map as its one counted handle.
bool byValueTy(const Ty* t) {
  return t->kind == TyKind::Class || t->kind == TyKind::Enum || CarrierTy(t) || ListTyTaken(t) || MapTy(t);
}

// A replace_with callback (a Match to a Str) is a bare C function of its
// own, never such a function value.
bool takesValues(const Ty* t) {
  if (!t || t->kind != TyKind::Func || t->args.empty() || MatchCallbackTy(t)) return false;
  for (std::size_t i = 0; i + 1 < t->args.size(); ++i)
    if (!PlainTy(t->args[i]) && !recordTy(t->args[i]) && !byValueTy(t->args[i])) return false;
  return true;
}

bool valueResult(const Ty* ret) {
  return PlainTy(ret) || recordTy(ret) || byValueTy(ret) || ret->kind == TyKind::Unit;
}

// Every lambda of the tree with the blocks around it, outermost first,
// each with the place in it of the statement holding the lambda: one walk
// of the sub, however many lambdas and captures it has.
void blocksAround(const ast::Node* n, std::vector<BlockAt>& path,
                  std::unordered_map<const ast::Node*, std::vector<BlockAt>>& out) {
  if (!n) return;
  if (ast::isa<ast::LambdaExpr>(n)) out.emplace(n, path);
  if (auto* b = ast::dynCast<ast::Block>(n)) {
    for (std::size_t i = 0; i < b->Stmts.size(); ++i) {
      path.push_back({b, i});
      blocksAround(b->Stmts[i], path, out);
      path.pop_back();
    }
    return;
  }
  ast::forEachChild(n, [&](const ast::Node* c) { blocksAround(c, path, out); });
}

// Every initialiser the tree gives a binding of `name`.
void initsOf(const ast::Node* n, const std::string& name, std::vector<const ast::Node*>& out) {
  if (!n) return;
  if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == name) out.push_back(b->Init);
  ast::forEachChild(n, [&](const ast::Node* c) { initsOf(c, name, out); });
}

// Whether every binding of `name` in the sub holds a closure whose lambda
// is known where the name is called inside an interpolation, which records
// no signature for it: a lambda, a call, or another such name.
bool knownClosure(const ast::SubDecl* root, const std::string& name, int depth) {
  std::vector<const ast::Node*> inits;
  initsOf(root, name, inits);
  if (inits.empty() || depth > 4) return false;
  for (const ast::Node* init : inits) {
    if (ast::isa<ast::LambdaExpr>(init) || ast::isa<ast::CallExpr>(init)) continue;
    auto* id = ast::dynCast<ast::IdentExpr>(init);
    if (!id || id->Name == name || !knownClosure(root, id->Name, depth + 1)) return false;
  }
  return true;
}

// Whether the lambda is written as a replace_with callback is: one
// parameter annotated Match, its result Str.
bool matchCallbackLambda(const ast::LambdaExpr* e) {
  return e->Params.size() == 1 && codegen::annotationNames(e->Params[0]->TypeAnn, "Match") &&
         codegen::annotationNames(e->RetType, "Str");
}

// Whether the tree holds a return outside the lambdas in it.
bool returns(const ast::Node* n) {
  if (!n || ast::isa<ast::LambdaExpr>(n)) return false;
  if (ast::isa<ast::ReturnStmt>(n)) return true;
  bool found = false;
  ast::forEachChild(n, [&](const ast::Node* c) { found = found || returns(c); });
  return found;
}

// Whether a lambda's or a sub's value is the lambda its body ends with,
// nothing returned before: a lambda's calls are known to give closures of
// that lambda only so (a lambda yielding a lambda), and are called by it.
bool yieldsItsLambda(const ast::Node* exprBody, const ast::Block* body) {
  const ast::Node* tail = exprBody ? exprBody : blockTail(body);
  return ast::isa<ast::LambdaExpr>(tail) && !returns(body);
}

// Whether the function value `callee` holds is known as one whose calls
// give closures: a name every binding of which in the sub is a lambda
// yielding its lambda, another such name or a call of such a value, all of
// one type; or such a call itself. Any other function value giving a
// function (one an if chose) has no signature to be called by, and its
// call is refused; a name bound to closures of two types would be called
// by the one whose binding was compiled last, which need not be the one a
// run holds.
bool yieldKnown(const ast::SubDecl* root, const tc::TypeInfo* info, const ast::Node* callee, int depth) {
  if (depth > 8) return false;
  if (auto* c = ast::dynCast<ast::CallExpr>(callee)) return yieldKnown(root, info, c->Callee, depth + 1);
  auto* id = ast::dynCast<ast::IdentExpr>(callee);
  if (!id) return false;
  std::vector<const ast::Node*> inits;
  initsOf(root, id->Name, inits);
  if (inits.empty()) return false;
  const tc::Type* first = tc::TypeOf(info, inits[0]);
  for (const ast::Node* init : inits) {
    const tc::Type* t = tc::TypeOf(info, init);
    if (!first || !t || !t->Equal(first)) return false;
    if (auto* l = ast::dynCast<ast::LambdaExpr>(init)) {
      if (!yieldsItsLambda(l->ExprBody, l->Body)) return false;
    } else if (auto* other = ast::dynCast<ast::IdentExpr>(init)) {
      if (other->Name == id->Name || !yieldKnown(root, info, other, depth + 1)) return false;
    } else if (auto* c = ast::dynCast<ast::CallExpr>(init)) {
      if (!yieldKnown(root, info, c->Callee, depth + 1)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void collectRebound(const ast::Node* n, std::unordered_set<std::string>& bound,
                    std::unordered_set<std::string>& rebound, int depth) {
  if (!n || depth > 10000 || ast::isa<ast::LambdaExpr>(n)) return;
  if (auto* f = ast::dynCast<ast::ForStmt>(n)) bound.insert(f->Vars.begin(), f->Vars.end());
  if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && (b->Mut || !bound.insert(b->Name).second))
    rebound.insert(b->Name);
  ast::forEachChild(n, [&](const ast::Node* c) { collectRebound(c, bound, rebound, depth + 1); });
}

bool openParts(const tc::Func* f) {
  return tc::isUnknown(f->Ret) || std::ranges::any_of(f->Params, [](const tc::Type* p) { return tc::isUnknown(p); });
}

// Whether the tree reads `name`, interpolations' pieces included.
bool reads(const ast::Node* n, const std::string& name, int depth) {
  if (!n || depth > 10000) return n != nullptr;
  if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && id->Name == name) return true;
  bool found = false;
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces) found = found || (p && reads(p->Expr, name, depth + 1));
  ast::forEachChild(n, [&](const ast::Node* c) { found = found || reads(c, name, depth + 1); });
  return found;
}

bool named(const ast::Node* n, const std::string& name) {
  auto* id = ast::dynCast<ast::IdentExpr>(n);
  return id && id->Name == name;
}

// Whether the tree reads `name` only where a value is tested: as a
// condition, an operand of `!`, `&&` or `||`, the left of `==` or `!=`
// against a Bool (the checker's type of the right) or both sides of one
// comparing it with itself, or a piece's whole value. All of these are
// built over the Int an open parameter is made, and much else is refused
// (an Int compared with a Str).
bool testedOnly(const ast::Node* n, const std::string& name, const tc::TypeInfo* info, int depth) {
  if (!n) return true;
  if (depth > 10000 || ast::isa<ast::LambdaExpr>(n)) return false;
  if (named(n, name)) return false;
  std::vector<const ast::Node*> tests;
  if (auto* i = ast::dynCast<ast::IfExpr>(n)) {
    tests.push_back(i->Cond);
    for (const ast::ElseIf* e : i->ElseIfs) tests.push_back(e->Cond);
  } else if (auto* w = ast::dynCast<ast::WhileStmt>(n)) {
    tests.push_back(w->Cond);
  } else if (auto* u = ast::dynCast<ast::UnaryExpr>(n); u && u->Op == "!") {
    tests.push_back(u->Expr);
  } else if (auto* b = ast::dynCast<ast::BinaryExpr>(n)) {
    if (b->Op == "&&" || b->Op == "||") tests = {b->Left, b->Right};
    const tc::Type* right = tc::TypeOf(info, b->Right);
    if (b->Op == "==" || b->Op == "!=") {
      if (named(b->Left, name) && named(b->Right, name)) tests = {b->Left, b->Right};
      else if (right && right->Equal(tc::boolType())) tests.push_back(b->Left);
    }
  }
  bool ok = true;
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces)
      ok = ok && (!p || named(p->Expr, name) || testedOnly(p->Expr, name, info, depth + 1));
  ast::forEachChild(n, [&](const ast::Node* c) {
    ok = ok && ((named(c, name) && std::ranges::find(tests, c) != tests.end()) || testedOnly(c, name, info, depth + 1));
  });
  return ok;
}

}  // namespace

bool FlatFuncTy(const Ty* t) { return takesValues(t) && valueResult(t->args.back()); }

bool FuncValueTy(const Ty* t) {
  if (!takesValues(t)) return false;
  const Ty* ret = t->args.back();
  return valueResult(ret) || (ret->kind == TyKind::Func && FuncValueTy(ret));
}

bool MatchCallbackTy(const Ty* t) {
  return t && t->kind == TyKind::Func && t->args.size() == 2 && t->args[0]->kind == TyKind::Match &&
         t->args[1]->kind == TyKind::Str;
}

// A sub returning a function is built only as the closure of the one
// lambda it ends with: that lambda as the sub's last value, without a
// return elsewhere.
bool Lowerer::funcResultTaken(const ast::SubDecl* s) {
  if (yieldsItsLambda(s->ExprBody, s->Body)) return true;
  // Lambdas given by returns, all of one function type as the checker
  // types them: the callers call each closure as the first.
  const std::vector<const ast::LambdaExpr*> ls = ReturnedLambdas(s);
  auto unit = unitOf_.find(s);
  if (ls.empty() || unit == unitOf_.end() || !s->TypeParams.empty()) return false;
  const Ty* first = nullptr;
  for (const ast::LambdaExpr* l : ls) {
    auto t = tys_.FromChecked(tc::TypeOf(unit->second->info, l), {});
    if (!t || !FlatFuncTy(*t) || (first && *t != first)) return false;
    first = *t;
  }
  return true;
}

// The blocks around the lambda, outermost first, each with the place of the
// statement holding it; null for a lambda the sub does not hold.
const std::vector<BlockAt>* Lowerer::blocksAroundLambda(const ast::SubDecl* root, const ast::LambdaExpr* l) {
  if (walkedRoots_.insert(root).second) {
    std::vector<BlockAt> path;
    blocksAround(root, path, aroundLambda_);
  }
  auto it = aroundLambda_.find(l);
  return it == aroundLambda_.end() ? nullptr : &it->second;
}

// Whether `name` is bound, once the lambda is made, in a block around it:
// that binding is in a scope the closure reads its names through, so the
// closure would see it. A binding in a block the lambda is not in, or in a
// later pass of a loop, is in a scope of its own.
bool Lowerer::boundAfter(const ast::SubDecl* root, const ast::LambdaExpr* l, const std::string& name) {
  const std::vector<BlockAt>* around = blocksAroundLambda(root, l);
  if (!around) return true;
  for (const BlockAt& a : *around)
    for (std::size_t i = a.at; i < a.block->Stmts.size(); ++i)
      if (auto* b = ast::dynCast<ast::BindingStmt>(a.block->Stmts[i]); b && b->Name == name) return true;
  return false;
}
// Whether the sub binds `name` with `mut` or more than once anywhere in its
// body (a parameter or a loop variable counts as a binding), lambdas left
// out. Such a name lives in a cell its closures share, wherever the
// bindings stand, and a cell of other than a scalar or a Str is refused: a
// closure capturing it declines.
bool Lowerer::reboundIn(const ast::SubDecl* root, const std::string& name) {
  if (!root) return false;
  auto [it, fresh] = rebound_.try_emplace(root);
  if (fresh) {
    std::unordered_set<std::string> bound;
    for (const ast::Param* p : root->Params) bound.insert(p->Name);
    collectRebound(root->Body, bound, it->second, 0);
    collectRebound(root->ExprBody, bound, it->second, 0);
  }
  return it->second.contains(name);
}

// A value the environment may hold beside the sub's binding: a flat map or
// list, or a class whose fields are scalars, Str or flat lists (the
// environment keeps a reference to each of its texts and lists). Options,
// Results, enums and function values are not: they are refused (capture).
// A class with a field the file's sections refuse is captured as any
// other, the class being refused only once every body is compiled (the
// file's sections, last in the compile order): the closure is lowered for
// what its body meets first, and never built.
bool Lowerer::sharedCaptureTy(const Ty* t) {
  if (FlatMapTy(t) || FlatListTy(t)) return true;
  if (t->kind != TyKind::Class) return false;
  if (refusedBySections(t->decl)) return true;
  auto layout = tys_.LayoutOf(t);
  if (!layout) return false;
  for (const LayoutSlot& s : (*layout)->parts[0].slots)
    if (!FieldTy(s.ty)) return false;
  return true;
}

// What a closure's environment cannot hold is refused where the closure is
// made, before any lambda's body.
int Lowerer::captureDecline(const ast::Node* at, const std::string& why) {
  captureDeclined_ = true;
  decline(at, why);
  return -1;
}

int Lowerer::capture(const std::string& name, const ast::Node* at) {
  FnState* here = fs_;
  FnState* parent = here->parent;
  if (!parent) return -1;
  fs_ = parent;
  // The binding the lambda reads, or the view of a block between that
  // binds the name later: the sub's scopes, innermost first.
  int outer = -1, view = -1;
  for (auto s = parent->scopes.rbegin(); s != parent->scopes.rend() && outer < 0; ++s) {
    if (auto b = s->find(name); b != s->end()) outer = b->second.slot;
    else if (auto v = s->find("view:" + name); v != s->end() && view < 0) view = v->second.slot;
  }
  if (outer < 0 && parent->parent) outer = capture(name, at);
  fs_ = here;
  if (failed()) return -1;
  // No binding is visible, but the block binds the name after the closure
  // (openViews): the closure reads that binding once it is made.
  const bool unfilled = outer < 0 && view >= 0 && unfilledViews_.contains({parent->fn, view});
  if (outer < 0 && !unfilled) return -1;
  const Ty* ty = parent->fn->slots[unfilled ? view : outer].ty;
  // A flat map, a flat list or a class value the sub binds once is shared
  // with the environment, which holds a reference of its own to what it
  // counts, as the environment holds a copy of it; one bound again has no
  // cell there.
  const bool shared = sharedCaptureTy(ty) && view < 0 && !reboundIn(here->root, name);
  if (!PlainTy(ty) && !shared)
    return captureDecline(at, "a closure capturing " + name + " of type " + ty->String());
  if (view >= 0) {
    if (parent->fn->slots[view].ty != ty) return captureDecline(at, "the name " + name + " bound to two types");
    here->fills.emplace_back(view, unfilled ? -1 : outer);
    outer = view;
  }
  const Slot& from = parent->fn->slots[outer];
  const bool cell = from.kind == SlotKind::Cell || from.kind == SlotKind::CapturedCell;
  // A binding of the sub that is no cell is one nothing sets: a parameter,
  // a loop's variable, a pattern's name or a binding made once, which a
  // copy holds while no later binding shadows it. A lambda's own bindings
  // are never cells: one set or bound again anywhere declines.
  const bool copied = !cell && !parent->parent && !from.mut;
  if (cell || copied ? !cellSeesItsBinding(here->fn->lambda, name, from.mut)
                     : from.mut || boundAfter(here->root, here->fn->lambda, name) || reboundIn(here->root, name))
    return captureDecline(at, "a closure capturing " + name + ", which is bound again");
  auto [it, fresh] = here->nameTys.emplace(name, ty);
  if (!fresh && it->second != ty) return captureDecline(at, "the name " + name + " bound to two types");
  const bool mut = cell && from.mut;
  const int slot = newSlot(cell ? SlotKind::CapturedCell : SlotKind::Capture, ty, name, mut);
  here->scopes.front()[name] = Binding{slot, mut, false, true};
  here->captured.emplace_back(outer, slot);
  return slot;
}

// The lambda's function is lowered here, in the scopes around it, and
// joins the program; the closure is made of it and of the captured values.
Operand Lowerer::lambda(const ast::LambdaExpr* e) {
  if (inPiece_) return decline(e, "a lambda inside an interpolation");
  if (verdict_->unmade.contains(e)) return unmade(e);
  if (auto body = verdict_->openBodies.find(e); body != verdict_->openBodies.end()) {
    refusedLambda(e, body->second);
    return unmade(e);
  }
  auto t = tys_.FromChecked(recordOf(e), fs_->subst);
  if (auto named = annotatedLambdas_.find(e); !t && named != annotatedLambdas_.end()) t = named->second;
  if (!t) return decline(e, t.error());
  const Ty* ty = *t;
  // A lambda written sub($m: Match): Str is a bare C function of its own,
  // a replace_with callback, and no other lambda of that type is one that
  // can be called so.
  const bool callback = MatchCallbackTy(ty);
  if (callback ? !matchCallbackLambda(e) : !FuncValueTy(ty)) return decline(e, "a lambda of type " + ty->String());
  if (ty->args.back()->kind == TyKind::Func && !yieldsItsLambda(e->ExprBody, e->Body))
    return decline(e, "a lambda giving a function other than the lambda it ends with");
  if (!openLambdaTaken(e, ty)) return {};
  const std::size_t arity = ty->args.size() - 1;
  // A lambda without parameters takes its one argument as `$_`.
  if (e->Params.empty() ? arity != 1 : e->Params.size() != arity)
    return decline(e, "a lambda whose parameters its type does not tell");
  Function f;
  f.lambda = e;
  f.module = fs_->unit->key;
  f.name = "lambda_" + std::to_string(lambdas_++);
  f.ret = ty->args.back();
  FnState state(&f, fs_->unit, fs_->subst);
  state.scopes.emplace_back();
  state.parent = fs_;
  state.root = fs_->root;
  state.depth = fs_->depth;
  for (std::size_t i = 0; i < arity; ++i) {
    const std::string name = lambdaParam(e, i);
    const ast::Node* at = e->Params.empty() ? static_cast<const ast::Node*>(e) : e->Params[i];
    if (state.scopes[0].contains(name)) return decline(at, "two parameters named " + name);
    f.slots.push_back(Slot{SlotKind::Param, ty->args[i], name, false, false, {}});
    f.params.push_back(static_cast<int>(f.slots.size()) - 1);
    state.scopes[0][name] = Binding{f.params.back(), false};
    state.nameTys[name] = ty->args[i];
  }
  FnState* outer = fs_;
  fs_ = &state;
  for (int p : f.params)
    if (!bindName(e, f.slots[p].source, f.slots[p].ty)) break;
  const auto outerAppend = std::tuple(std::exchange(appendInit_, nullptr), std::exchange(appendSlot_, -1));
  if (!failed() && e->ExprBody) {
    Operand v = expr(e->ExprBody);
    if (!failed()) leave(e->ExprBody, v);
  } else if (!failed()) {
    Tail tail = block(e->Body->Stmts, false);
    if (!failed() && !tail.left) leave(e->Body, tail.value);
  }
  std::tie(appendInit_, appendSlot_) = outerAppend;
  fs_ = outer;
  if (failed() && deferredInBody(e)) return unmade(e);
  if (failed()) return {};
  // Such a function has no environment: the acceptance pass refuses one
  // capturing a name where it is bound to one or given to a sub.
  if (callback && (!state.captured.empty() || !state.fills.empty()))
    return decline(e, "a replace_with callback capturing a name");
  // The environment holds its Str captures and its cells first, then its
  // maps: the printer lays the counted pointers of each out ahead of the
  // rest, and the runtime releases that many leading slots when it drops one.
  std::vector<Operand> args;
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& [from, slot] : state.captured) {
      const bool cell = f.slots[slot].kind == SlotKind::CapturedCell;
      const int rank = cell || f.slots[slot].ty->kind == TyKind::Str ? 0 : f.slots[slot].ty->kind == TyKind::Map ? 1 : 2;
      if (rank == pass) {
        f.captures.push_back(slot);
        args.push_back(slotOperand(from));
        args.back().cell = cell;
      }
    }
  for (const auto& [view, from] : state.fills) {
    const Ty* t = fs_->fn->slots[view].ty;
    emit(Op::CellFill, e, view, from >= 0 ? slotOperand(from) : t->kind == TyKind::Str ? strConst("") : constant(t->kind, 0));
  }
  PlaceOwnership(f);
  const int index = static_cast<int>(out_.funcs.size());
  out_.funcs.push_back(std::move(f));
  jobs_.push_back(Job{fs_->unit, fs_->subst, {ty->args.begin(), ty->args.end() - 1}, ty->args.back()});
  int d = newSlot(SlotKind::Temp, ty);
  Inst& in = emit(Op::MakeClosure, e, d);
  in.callee = index;
  in.args = std::move(args);
  return made(slotOperand(d));
}

// Whether `arg` is a name every binding of which in the sub is a lambda the
// checker typed in full as the function `ty`: such a name inside an
// interpolation is typed by the closure bound to it, where the checker's
// records of the piece type nothing a sub is instantiated for.
bool Lowerer::namedClosure(const ast::Node* arg, const Ty* ty) {
  auto* id = ast::dynCast<ast::IdentExpr>(arg);
  if (!id || !fs_->root) return false;
  std::vector<const ast::Node*> inits;
  initsOf(fs_->root, id->Name, inits);
  return !inits.empty() &&
         std::ranges::all_of(inits, [&](const ast::Node* init) { return writtenClosure(init, ty); });
}

// Whether `arg` is a lambda the checker typed in full as the function `ty`.
bool Lowerer::writtenClosure(const ast::Node* arg, const Ty* ty) {
  if (!ast::isa<ast::LambdaExpr>(arg)) return false;
  auto t = tys_.FromChecked(tc::TypeOf(fs_->info, arg), fs_->subst);
  return t && *t == ty;
}

// A mutable binding set to a function of another signature holds, in its
// one C local, whatever function was stored last; a read of it is of the
// type the checker gives that read, as it is called by the checker's
// signature of the call. Inside an interpolation it would be called by the
// last closure seen stored, which may not be the one the run stores:
// declined.
Operand Lowerer::funcRead(const ast::Node* e, Operand v) {
  if (!FuncValueTy(v.ty) || v.kind != Operand::Kind::Slot || !fs_->fn->slots[v.slot].mut) return v;
  if (inPiece_) {
    if (fs_->resigned.contains(v.slot))
      return decline(e, "a function value set to another signature, read inside an interpolation");
    return v;
  }
  auto t = tys_.FromChecked(tc::TypeOf(fs_->info, e), fs_->subst);
  if (t && *t != v.ty && FuncValueTy(*t)) v.ty = *t;
  return v;
}

// The compile order reaches a lambda's function after every sub,
// instantiation and main: a decline in its body matters only where nothing
// refused is met before that. The first such decline is kept for the end
// of the run (`deferred_`, weighed in `run`), the closure left unmade,
// where the body is inert to the checks made before any body and the
// decline is not one of making the closure (a capture).
bool Lowerer::deferredInBody(const ast::LambdaExpr* e) {
  if (captureDeclined_ || inPiece_ || !inert(e)) return false;
  if (!deferred_) deferred_ = std::move(declined_);
  declined_.reset();
  return true;
}

// A lambda whose function is never compiled, as a refusal before it in the
// sub stops it (Verdict::unmade): the program is refused wherever it is
// made. It stands for a closure of its type, each part the checker left
// open an Int (its calls' types may disagree), and nothing of it is
// lowered.
Operand Lowerer::unmade(const ast::LambdaExpr* e) {
  auto* checked = tc::as<tc::Func>(tc::TypeOf(fs_->info, e));
  if (!checked) return decline(e, "a lambda the checker did not type");
  const Ty* ty = openPartsInt(checked);
  // Of a type with no Ty (a generic class's instance the checker's type
  // does not tell), it stands as Unit: nothing calls it, the program being
  // refused.
  if (!ty) ty = prim(TyKind::Unit);
  // Given in place to a generic sub, it is built to take what the sub's
  // call of it passes, as the checker typed it again, and to give what
  // that call gives, whatever its body yields.
  if (auto given = givenLambdas_.find(e); given != givenLambdas_.end() && given->second && FlatFuncTy(ty)) {
    std::vector<const Ty*> params(ty->args.begin(), ty->args.end() - 1);
    if (auto* again = tc::as<tc::Func>(fs_->info->RetypedOf(e)); again && again->Params.size() == params.size())
      for (std::size_t i = 0; i < params.size(); ++i)
        if (auto t = tys_.FromChecked(again->Params[i], fs_->subst)) params[i] = *t;
    ty = tys_.Func(params, given->second);
  }
  contextTyped_.insert(e);
  if (!unmadeAt_) unmadeAt_ = e;
  // One of a type no closure has is a refused node's stand-in.
  const int slot = newSlot(SlotKind::Temp, ty);
  if (!FuncValueTy(ty)) fs_->standIns.insert(slot);
  return slotOperand(slot);
}

bool Lowerer::unreadLambda(const ast::LambdaExpr* e) {
  const std::vector<BlockAt>* around = fs_->root ? blocksAroundLambda(fs_->root, e) : nullptr;
  if (!around || around->empty()) return false;
  auto* b = ast::dynCast<ast::BindingStmt>(around->back().block->Stmts[around->back().at]);
  return b && b->Init == e && b->Name.starts_with('$') && !reads(fs_->root, b->Name, 0);
}

// A lambda whose parameters the checker left open is typed by its calls'
// arguments (TypeInfo::RetypedOf). Such a parameter is built as an Int,
// and a result left open too, a call that passes anything else being
// refused: only those are taken. One no call reaches the
// checker types with Ints, or, where those do not type, with Bools: a body
// that only tests them is built over Ints, which shows nothing while
// nothing reads the function value.
bool Lowerer::openLambdaTaken(const ast::LambdaExpr* e, const Ty* ty) {
  auto* checked = tc::as<tc::Func>(tc::TypeOf(fs_->info, e));
  if (!checked || !openParts(checked)) return true;
  // Given in place to a sub instantiated per function given, the call holds
  // it to the function the instantiation fills (openFuncArgs).
  if (copiedLambdas_.contains(e)) return true;
  // Given in place to a generic sub, it is the function the sub's call of
  // it takes: its parameters are those, its result what that call gives.
  if (auto given = givenLambdas_.find(e); given != givenLambdas_.end()) {
    if (!given->second) return decline(e, "a lambda the generic sub's body does not type as it ends"), false;
    if (ty->args.back() != given->second)
      return decline(e, "a lambda giving " + ty->args.back()->String() + " to a call giving " + given->second->String()),
             false;
    return true;
  }
  const Ty* intTy = prim(TyKind::Int);
  const Ty* boolTy = prim(TyKind::Bool);
  for (std::size_t i = 0; i < checked->Params.size() && i + 1 < ty->args.size(); ++i) {
    if (!tc::isUnknown(checked->Params[i]) || ty->args[i] == intTy) continue;
    const std::string name = lambdaParam(e, i);
    const ast::Node* body = e->ExprBody ? static_cast<const ast::Node*>(e->ExprBody) : e->Body;
    if (ty->args[i] != boolTy || !testedOnly(body, name, fs_->info, 0) || !unreadLambda(e))
      return decline(e, "a lambda whose open parameter is typed as a " + ty->args[i]->String()), false;
  }
  if (tc::isUnknown(checked->Ret) && ty->args.back() != intTy)
    return decline(e, "a lambda whose open result is a " + ty->args.back()->String()), false;
  return true;
}

// Whether the checker's record of a function value, a Func whose open parts
// a lambda typed again by its calls fills, stands for `ty`: its parts known
// to the record are the same.
bool Lowerer::openFuncFits(const tc::Type* rec, const Ty* ty) {
  auto* f = tc::as<tc::Func>(rec);
  if (!f || !openParts(f) || !FlatFuncTy(ty) || f->Params.size() + 1 != ty->args.size()) return false;
  auto fits = [&](const tc::Type* part, const Ty* t) {
    if (tc::isUnknown(part)) return true;
    auto made = tys_.FromChecked(part, fs_->subst);
    return made && *made == t;
  };
  for (std::size_t i = 0; i < f->Params.size(); ++i)
    if (!fits(f->Params[i], ty->args[i])) return false;
  return fits(f->Ret, ty->args.back());
}

// Whether `name` is, where it is read, a parameter of the sub itself (no
// lambda's) taking a function: such a sub is compiled once per function
// given, and the parameter is called by that function's signature, inside
// an interpolation too.
bool Lowerer::funcParamOfSub(const std::string& name) const {
  const ast::SubDecl* s = fs_->fn->decl;
  const Binding* b = lookup(name);
  // A class's or an enum's method is compiled once, its parameter's calls
  // typed otherwise.
  if (fs_->parent || !s || !fs_->fn->classKey.empty() || methodOwner_.contains(s) || genericOwner_.contains(s) || !b ||
      !b->param)
    return false;
  for (const ast::Param* p : s->Params)
    if (p->Name == name)
      return CopiedFuncParam(s, p);
  return false;
}

// Whether `name` is, where it is read, a parameter of a method compiled
// once (of a class or an enum that is not generic) annotated with a
// function of Int, Float, Bool and Str parts that the body calls with as
// many arguments as it names parameters: inside an interpolation, where the
// checker types no call, it is called by the kinds the annotation names.
bool Lowerer::funcParamOfMethod(const std::string& name) const {
  const ast::SubDecl* s = fs_->fn->decl;
  const Binding* b = lookup(name);
  if (fs_->parent || !s || !b || !b->param || !s->TypeParams.empty() || genericOwner_.contains(s) ||
      (fs_->fn->classKey.empty() && !methodOwner_.contains(s)))
    return false;
  for (const ast::Param* p : s->Params) {
    if (p->Name != name) continue;
    const ast::TypeExpr* t = p->TypeAnn;
    if (!t || t->Name != "Func" || t->Params.size() != codegen::paramFuncArity(s, name) + 1) return false;
    return std::ranges::all_of(t->Params, [](const ast::TypeExpr* part) {
      static constexpr std::string_view kParts[] = {"Int", "Float", "Bool", "Str"};
      return part->Params.empty() && std::ranges::find(kParts, part->Name) != std::end(kParts);
    });
  }
  return false;
}

// f(args): f a binding, parameter or capture holding a function value, or
// a call that gives one. Its Ty tells the parameters and the result the
// closure's function has.
Operand Lowerer::callValue(const ast::CallExpr* e) {
  const bool named = ast::isa<ast::IdentExpr>(e->Callee) || ast::isa<ast::CallExpr>(e->Callee);
  if (!named || !e->Named.empty()) return decline(e, "a call of this form");
  // Inside an interpolation a name is called by what is known of the closure
  // bound to it; a closure not seen made is refused. A call giving the
  // function is typed by its own callee as it is lowered.
  if (auto* id = ast::dynCast<ast::IdentExpr>(e->Callee);
      inPiece_ && !ast::isa<ast::CallExpr>(e->Callee) && !(id && (knownClosure(fs_->root, id->Name, 0) || funcParamOfSub(id->Name) ||
                           funcParamOfMethod(id->Name))))
    return decline(e, "a call of a function value inside an interpolation");
  Operand f = expr(e->Callee);
  if (failed()) return {};
  // A replace_with callback held by a name is a function called directly
  // too, given a Match. An unmade closure of a type no closure has is
  // never called, the program being refused: its arguments are lowered
  // for what they refuse.
  if (!FuncValueTy(f.ty) && !MatchCallbackTy(f.ty)) {
    if (!standIn(f)) return decline(e, "a call of a value of type " + f.ty->String());
    lowerArgs(e->Args, e);
    return failed() ? Operand{} : standInOf(e);
  }
  if (f.ty->args.back()->kind == TyKind::Func && !yieldKnown(fs_->root, fs_->info, e->Callee, 0))
    return decline(e, "a call of a function value giving a function whose type is not told here");
  const std::size_t arity = f.ty->args.size() - 1;
  if (e->Args.size() != arity) return decline(e, "a call with another number of arguments");
  if (arity > 0) f = hold(f, e, e->Args[0]);
  std::vector<Operand> args = lowerArgs(e->Args, e);
  if (failed()) return {};
  for (std::size_t i = 0; i < arity; ++i)
    if (args[i].ty != f.ty->args[i]) return decline(e->Args[i], "an argument of another type");
  // A parameter annotated Func[...] is open to the checker, and so is what
  // its calls give: their type is the parameter's recorded one's result.
  // So is a parameter left without annotation (funcs.cpp).
  // A piece has records of its own.
  const tc::Type* calleeRec = inPiece_ ? recordOf(e->Callee) : tc::TypeOf(fs_->info, e->Callee);
  const tc::Type* callRec = inPiece_ ? recordOf(e) : tc::TypeOf(fs_->info, e);
  auto* open = tc::as<tc::TypeParam>(calleeRec);
  // A generic sub's parameter annotated `Func[...]` is open to the checker
  // too; its instantiation holds the function given under "Func", a name
  // only a type parameter of that name would hold otherwise.
  const ast::SubDecl* decl = fs_->fn->decl;
  const bool funcNamed =
      fs_->subst.contains("Func") && (!decl || std::ranges::find(decl->TypeParams, "Func") != decl->TypeParams.end());
  if (((open && open->Name == "Func" && !funcNamed) || (calleeRec && tc::isUnknown(calleeRec)) ||
       openFuncFits(calleeRec, f.ty)) &&
      !tys_.FromChecked(callRec, fs_->subst))
    contextTyped_.insert(e);
  int d = newSlot(SlotKind::Temp, f.ty->args.back());
  Inst& in = emit(Op::CallValue, e, d, f);
  in.args = std::move(args);
  return made(slotOperand(d));
}

}  // namespace vorn::lower
