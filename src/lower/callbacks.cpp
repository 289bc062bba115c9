// The rows that take a function: map, filter, each, find, reduce and sort_by
// of lists, and map, and_then, map_err, or_else and unwrap_or_else of Options
// and Results, filter of an Option. The back end takes them only with a
// lambda written in place, which it expands into a loop over the list, and
// refuses a function value there: the lambda's body is lowered in the loop,
// in a scope of its own whose parameters are the element (and, for reduce,
// the accumulator), with no closure and no call. Its body sees the scopes
// around it as the interpreter's closure does, and runs right away. The list
// is held before the loop, as `for` holds it, and the interpreter stops
// calling find's lambda at the first hit, as the loop's flag does.
//
// Declined: a function value in place of the lambda, a return inside it
// (it would leave the lambda, not the loop), lists of lists, and results
// not built yet (map giving lists, reduce to other than Int, Float, Bool or
// Str), but where the acceptance pass refuses them under a listed rule (a
// function value, lists of lists, sort_by by Bool, met once the body is
// lowered).
// Tested by tests/unit/lower_closure_test.cpp.
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ast/children.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// Whether the tree holds a return or a `?` outside the lambdas in it.
bool holdsExit(const ast::Node* n) {
  if (!n || ast::isa<ast::LambdaExpr>(n)) return false;
  if (ast::isa<ast::ReturnStmt>(n) || ast::isa<ast::QuestionExpr>(n)) return true;
  bool found = false;
  ast::forEachChild(n, [&](const ast::Node* c) { found = found || holdsExit(c); });
  return found;
}

// Whether an exit of the tree stands inside a loop of the tree: leaving
// the lambda from there would leave that loop only.
bool exitInLoop(const ast::Node* n) {
  if (!n || ast::isa<ast::LambdaExpr>(n)) return false;
  if (ast::isa<ast::WhileStmt>(n) || ast::isa<ast::ForStmt>(n)) return holdsExit(n);
  bool found = false;
  ast::forEachChild(n, [&](const ast::Node* c) { found = found || exitInLoop(c); });
  return found;
}

}  // namespace

// Whether the acceptance pass refuses a node of the tree.
bool Lowerer::holdsRefusal(const ast::Node* n) const {
  if (!n) return false;
  if (verdict_->atNode.contains(n)) return true;
  bool found = false;
  ast::forEachChild(n, [&](const ast::Node* c) { found = found || holdsRefusal(c); });
  return found;
}

// The lambda written in place as the row's argument `at`, taking `arity`
// arguments (one: `$_` when it names none).
const ast::LambdaExpr* Lowerer::inPlaceLambda(const BuiltinCall& c, std::size_t at, std::size_t arity) {
  const std::string name(c.row->name);
  auto* l = at < c.args.size() ? ast::dynCast<ast::LambdaExpr>(c.args[at]) : nullptr;
  if (!l) return decline(c.call, "a call of " + name + " without a lambda written in place"), nullptr;
  // In a piece, the rows over a list that the back end expands by
  // the receiver's elements and the body's operands, never by the
  // checker's records (map, filter, each, find, reduce, sort_by), over the
  // lambdas it builds there alike, and those of a carrier it types there
  // (pieceCarrierCallbackTaken); any other row declines.
  if (inPiece_) {
    const Ty* recv = tyOf(c.args[0]);
    if (failed()) return nullptr;
    static constexpr std::string_view kOverList[] = {"map", "filter", "each", "find", "reduce", "sort_by"};
    const bool row = std::ranges::find(kOverList, name) != std::end(kOverList);
    // reduce's accumulator starts as its first argument, typed there by its
    // operands alike.
    const bool init = name != "reduce" || (c.args.size() == 3 && pieceBodyExpr(c.args[1], 0));
    const bool taken = recv->kind == TyKind::Option || recv->kind == TyKind::Result
                           ? pieceCarrierCallbackTaken(c, l)
                           : row && recv->kind == TyKind::List && init && pieceListReceiver(c.args[0], 0) &&
                                 pieceLambdaTyped(l);
    // A body holding what the back end refuses (a bare constructor
    // its context gives no carrier for) is lowered up to that refusal.
    if (!taken && !holdsRefusal(l)) return decline(c.call, "a call of " + name + " inside an interpolation"), nullptr;
  }
  if (l->Params.empty() ? arity != 1 : l->Params.size() != arity)
    return decline(l, "a lambda of another number of parameters given to " + name), nullptr;
  return l;
}

// The carrier the back end builds a bare constructor of a piece in
// the body of a lambda it expands in place as: the context around the
// call, unless the checker types the lambda's result as a carrier, which
// is then the body's. In a piece, whose nodes have no such record, the
// context; in an instantiation, whose copy has none either, not told.
PieceWant Lowerer::inPlacePieceWant(const ast::LambdaExpr* l) {
  if (inPiece_) return fs_->want;
  if (!fs_->subst.empty()) return {};
  auto* fn = tc::as<tc::Func>(recordOf(l));
  if (!fn || !fn->Ret) return {};
  if (!tc::as<tc::Option>(fn->Ret) && !tc::as<tc::Result>(fn->Ret)) return fs_->want;
  auto t = tys_.FromChecked(fn->Ret, fs_->subst);
  return t && PlainCarrier(*t) ? PieceWant{true, *t} : PieceWant{};
}

// The lambda's body, its parameters bound to `slots` (in their order) in a
// scope of its own. A parameter is a name of that scope alone: the back
// end gives it a C local of its own, so it may have another type than a
// binding of the same name around the call.
Operand Lowerer::inPlaceBody(const ast::LambdaExpr* l, const std::vector<int>& slots) {
  PieceWantScope body(fs_->want, inPlacePieceWant(l));
  const Ty* rowTakes = std::exchange(inPlaceResult_, nullptr);
  fs_->scopes.emplace_back();
  for (std::size_t i = 0; i < slots.size() && !failed(); ++i) {
    const std::string name = lambdaParam(l, i);
    if (fs_->scopes.back().contains(name)) decline(l, "two parameters named " + name);
    if (!freshName(l, name)) break;
    fs_->scopes.back()[name] = Binding{slots[i], false};
  }
  auto restore = [&] { fs_->scopes.pop_back(); };
  if (failed()) return restore(), Operand{};
  // A body that may leave the lambda early runs in a Loop of one pass,
  // which a return or a `?` leaves with the lambda's value in `res`.
  const bool exits = holdsExit(l->Body) || holdsExit(l->ExprBody);
  int res = -1;
  // The in-place lambda around this one, restored once the body is lowered.
  const auto outer = std::tuple(inlineExit_, inlineExitFs_, inlineLeft_, inlineLambda_, inlineLoopAt_);
  inlineLeft_ = -1;
  inlineLambda_ = l;
  if (exits) {
    // Where the checker leaves the lambda's result open until its tail
    // (`Ok($v + $_)` after a `?`), a carrier's row tells what it takes.
    auto ft = tys_.FromChecked(recordOf(l), fs_->subst);
    const Ty* ret = ft && (*ft)->kind == TyKind::Func && !(*ft)->args.empty() ? (*ft)->args.back() : rowTakes;
    if (!ret) return restore(), decline(l, "a lambda left early whose type the checker left open");
    res = newSlot(SlotKind::Temp, ret);
    // An exit inside a loop of the body leaves that loop, and each loop
    // around it, by a flag tested after each (afterInlineLoop).
    if (exitInLoop(l->Body) || exitInLoop(l->ExprBody)) {
      inlineLeft_ = newSlot(SlotKind::Temp, prim(TyKind::Bool));
      emit(Op::Move, l, inlineLeft_, constant(TyKind::Bool, 0));
    }
    inlineLoopAt_ = fs_->fn->code.size();
    emit(Op::Loop, l);
    inlineExit_ = res;
    inlineExitFs_ = fs_;
  }
  Operand v;
  bool left = false;
  ++inPlaceBodies_;
  if (l->ExprBody) {
    v = expr(l->ExprBody);
  } else {
    Tail t = block(l->Body->Stmts, false);
    v = t.value;
    left = t.left;
  }
  --inPlaceBodies_;
  std::tie(inlineExit_, inlineExitFs_, inlineLeft_, inlineLambda_, inlineLoopAt_) = outer;
  // Ways out of kinds that disagree are refused once the body is lowered.
  const bool waysRefused = verdict_->afterBranches.contains(l);
  if (exits && !failed()) {
    if (!left) {
      if (v.ty == fs_->fn->slots[res].ty) emit(Op::Move, l, res, v);
      else if (!waysRefused) decline(l, "a lambda giving " + v.ty->String());
    }
    emit(Op::Break, l);
    emit(Op::EndLoop, l);
    v = made(slotOperand(res));
  }
  if (waysRefused && !failed()) branchesLowered(l);
  restore();
  return failed() ? Operand{} : v;
}

void Lowerer::leaveInline(const ast::Node* at, Operand v) {
  if (v.ty != fs_->fn->slots[inlineExit_].ty) {
    // The lambda is refused once its body is lowered: this way out gives
    // it nothing.
    if (inlineLambda_ && verdict_->afterBranches.contains(inlineLambda_))
      return (void)emit(Op::Break, at);
    return (void)decline(at, "a lambda left with a value of type " + v.ty->String());
  }
  // The loops of the body the exit stands in, innermost first: a Break
  // leaves the innermost only.
  int loops = 0, depth = 0;
  const std::vector<Inst>& code = fs_->fn->code;
  for (std::size_t i = code.size(); i-- > inlineLoopAt_ + 1;) {
    const Op op = code[i].op;
    if (op == Op::EndIf || op == Op::EndLoop || op == Op::EndFor) {
      ++depth;
    } else if (op == Op::If || op == Op::IfNot || op == Op::Loop || op == Op::ForRange || op == Op::ForEach ||
               op == Op::ForSplit || op == Op::ReplaceWithNext) {
      if (depth > 0) {
        --depth;
        continue;
      }
      // A split's or a replacement's pass holds more than a Break leaves.
      if (op == Op::ForSplit || op == Op::ReplaceWithNext)
        return (void)decline(at, "a lambda left from inside a loop over pieces or matches");
      if (op != Op::If && op != Op::IfNot) ++loops;
    }
  }
  emit(Op::Move, at, inlineExit_, v);
  if (loops > 0) {
    if (inlineLeft_ < 0) return (void)decline(at, "a lambda left from inside a loop");
    emit(Op::Move, at, inlineLeft_, constant(TyKind::Bool, 1));
  }
  emit(Op::Break, at);
}

// After a loop of an in-place lambda's body that an exit of the lambda
// stands in: a pass that left the lambda leaves the loop around it too.
void Lowerer::afterInlineLoop(const ast::Node* loop) {
  if (failed() || !inInlineLambda() || inlineLeft_ < 0 || !holdsExit(loop)) return;
  emit(Op::If, loop, -1, slotOperand(inlineLeft_));
  emit(Op::Break, loop);
  emit(Op::EndIf, loop);
}

// The receiver, held, and a loop over it whose variable is the lambda's
// parameter named as the lambda names it: the slot of the element.
int Lowerer::eachElement(const BuiltinCall& c, const ast::LambdaExpr* l, std::size_t param, Operand held) {
  const Ty* elem = held.ty->args[0];
  const std::string name = lambdaParam(l, param);
  const int var = newSlot(SlotKind::Local, elem, name, false);
  emit(Op::ForEach, c.call, var, held);
  return var;
}

// The receiver lowered and held for the loop; its elements Int, Float,
// Bool or Str: these rows over others are not built yet.
Operand Lowerer::heldList(const BuiltinCall& c) {
  Operand l = expr(c.args[0]);
  if (failed()) return {};
  if (!FlatListTy(l.ty))
    return decline(c.args[0], "a " + std::string(c.row->name) + " over a value of type " + l.ty->String());
  return bindTemp(c.call, l);
}

// Ends the loop over the held receiver and lets go of it there, not where
// its block ends: a long list a statement made and read once (the pieces
// of a split) is gone before the next statement runs.
void Lowerer::endEach(const BuiltinCall& c, Operand held) {
  emit(Op::EndFor, c.call);
  discard(c.call, made(compute(Op::Take, c.call, held.ty, held)));
}

Operand Lowerer::refusedStandIn(const BuiltinCall& c, const Ty* t) {
  branchesLowered(c.call);
  const int slot = newSlot(SlotKind::Temp, t);
  fs_->standIns.insert(slot);
  return slotOperand(slot);
}

bool Lowerer::eachOver(const BuiltinCall& c) {
  Operand held = heldList(c);
  if (failed()) return false;
  const ast::LambdaExpr* l = inPlaceLambda(c, 1, 1);
  return l && dropEach(c, l, held);
}

bool Lowerer::dropEach(const BuiltinCall& c, const ast::LambdaExpr* l, Operand held) {
  discard(l, inPlaceBody(l, {eachElement(c, l, 0, held)}));
  if (failed()) return false;
  endEach(c, held);
  return true;
}

Operand Lowerer::refusedOverCarrier(const BuiltinCall& c, Operand held, bool onValue) {
  const ast::LambdaExpr* l = inPlaceLambda(c, 1, 1);
  if (!l) return {};
  Operand has = compute(Op::IsSome, c.call, prim(TyKind::Bool), held);
  emit(onValue ? Op::If : Op::IfNot, c.call, -1, has);
  discard(l, payloadBody(c, l, held, !onValue));
  if (failed()) return {};
  emit(Op::EndIf, c.call);
  return refusedStandIn(c, prim(TyKind::Unit));
}

// map and filter: a new list with room for every element, filled in the
// loop. A map whose lambda gives what no list slot holds is refused once
// the body is lowered.
Operand Lowerer::listFromEach(const BuiltinCall& c, bool keepOnly) {
  if (c.args.size() != 2) return declineForm(c);
  if (!keepOnly && verdict_->afterBranches.contains(c.call))
    return eachOver(c) ? refusedStandIn(c, prim(TyKind::Unit)) : Operand{};
  // Where the lambda calls a function the checker typed only as Func
  // (`{ $f($_) }` in a sub taking one), the checker leaves the element of
  // map's list open: the body's value tells it.
  auto* rec = keepOnly || inPiece_ ? nullptr : tc::as<tc::List>(recordOf(c.call));
  const bool open = rec && tc::isUnknown(rec->Elem);
  const Ty* out = open ? tys_.List(prim(TyKind::Int)) : tyOf(c.call);
  if (failed()) return {};
  if (!FlatListTy(out)) return decline(c.call, "a list of type " + out->String());
  Operand held = heldList(c);
  if (failed()) return {};
  const ast::LambdaExpr* l = inPlaceLambda(c, 1, 1);
  if (!l) return {};
  Operand room = compute(Op::ListLen, c.call, prim(TyKind::Int), held);
  const int res = newSlot(SlotKind::Temp, out);
  emit(Op::ListReserve, c.call, res, room);
  const int var = eachElement(c, l, 0, held);
  Operand v = inPlaceBody(l, {var});
  if (failed()) return {};
  Operand pushed = slotOperand(var);
  if (keepOnly) {
    if (v.ty->kind != TyKind::Bool) return decline(l, "a filter of type " + v.ty->String());
    emit(Op::If, c.call, -1, v);
  } else {
    if (open && PlainTy(v.ty)) {
      fs_->fn->slots[res].ty = out = tys_.List(v.ty);
      contextTyped_.insert(c.call);
    }
    if (v.ty != out->args[0]) return decline(l, "a lambda giving " + v.ty->String());
    pushed = v;
  }
  emit(Op::ListPush, c.call, -1, slotOperand(res)).args = {pushed};
  if (keepOnly) emit(Op::EndIf, c.call);
  endEach(c, held);
  return made(slotOperand(res));
}

// A receiver's family, by the checker's record: a carrier it leaves a side
// of open (`Ok(3)`) takes that side from its context once lowered.
TyKind Lowerer::receiverKind(const ast::Node* recv) {
  const tc::Type* t = inPiece_ ? nullptr : recordOf(recv);
  if (tc::as<tc::Option>(t)) return TyKind::Option;
  if (tc::as<tc::Result>(t)) return TyKind::Result;
  const Ty* ty = tyOf(recv);
  return ty ? ty->kind : TyKind::Unit;
}

Operand Lowerer::lowerMap(const BuiltinCall& c) {
  const TyKind recv = c.args.empty() ? TyKind::Unit : receiverKind(c.args[0]);
  if (failed()) return {};
  if (recv == TyKind::Option || recv == TyKind::Result)
    return carrierCallback(c, true, recv == TyKind::Option ? Op::MakeSome : Op::MakeOk);
  return listFromEach(c, false);
}
Operand Lowerer::lowerFilter(const BuiltinCall& c) {
  const TyKind recv = c.args.empty() ? TyKind::Unit : receiverKind(c.args[0]);
  if (failed()) return {};
  if (recv == TyKind::Option) return optionFilter(c);
  return listFromEach(c, true);
}

Operand Lowerer::lowerEach(const BuiltinCall& c) {
  if (c.args.size() != 2) return declineForm(c);
  return eachOver(c) ? unit() : Operand{};
}

// find: the first element the lambda holds to, as Some; None when none
// does. Once found, the loop runs on without calling the lambda.
Operand Lowerer::lowerFind(const BuiltinCall& c) {
  if (c.args.size() != 2) return declineForm(c);
  const Ty* out = tyOf(c.call);
  if (failed()) return {};
  Operand held = heldList(c);
  if (failed()) return {};
  if (out->kind != TyKind::Option || out->args[0] != held.ty->args[0] || !CarrierTy(out))
    return decline(c.call, "a find of type " + out->String());
  const ast::LambdaExpr* l = inPlaceLambda(c, 1, 1);
  if (!l) return {};
  const int res = newSlot(SlotKind::Temp, out);
  emit(Op::MakeNone, c.call, res);
  const int open = newSlot(SlotKind::Temp, prim(TyKind::Bool));
  emit(Op::Move, c.call, open, constant(TyKind::Bool, 1));
  const int var = eachElement(c, l, 0, held);
  emit(Op::If, c.call, -1, slotOperand(open));
  Operand v = inPlaceBody(l, {var});
  if (failed()) return {};
  if (v.ty->kind != TyKind::Bool) return decline(l, "a find of type " + v.ty->String());
  emit(Op::If, c.call, -1, v);
  Operand some = made(compute(Op::MakeSome, c.call, out, slotOperand(var)));
  emit(Op::Move, c.call, res, some);
  emit(Op::Move, c.call, open, constant(TyKind::Bool, 0));
  emit(Op::EndIf, c.call);
  emit(Op::EndIf, c.call);
  endEach(c, held);
  return made(slotOperand(res));
}

// reduce: the accumulator is a binding the loop sets again with each
// value of the lambda; its last value is the result.
Operand Lowerer::lowerReduce(const BuiltinCall& c) {
  if (c.args.size() != 3) return declineForm(c);
  const Ty* accTy = tyOf(c.call);
  if (failed()) return {};
  if (!PlainTy(accTy)) return decline(c.call, "a reduce to " + accTy->String());
  Operand held = heldList(c);
  if (failed()) return {};
  Operand init = expr(c.args[1]);
  if (failed()) return {};
  if (init.ty != accTy) return decline(c.args[1], "an accumulator of type " + init.ty->String());
  const ast::LambdaExpr* l = inPlaceLambda(c, 2, 2);
  if (!l) return {};
  const std::string& accName = l->Params[0]->Name;
  const int acc = newSlot(SlotKind::Local, accTy, accName, false);
  emit(Op::Bind, c.call, acc, init);
  const int var = eachElement(c, l, 1, held);
  Operand v = inPlaceBody(l, {acc, var});
  if (failed()) return {};
  if (v.ty != accTy) return decline(l, "a lambda giving " + v.ty->String());
  emit(Op::Move, c.call, acc, v);
  endEach(c, held);
  return made(compute(Op::Move, c.call, accTy, slotOperand(acc)));
}

// sort_by: the keys the lambda gives, one per element in a list of their
// own, then the elements in the stable order of their keys, Int, Float or
// Str, the keys the back end sorts by (the row's signature tells the key's
// type before the body is lowered).
Operand Lowerer::lowerSortBy(const BuiltinCall& c) {
  // A piece's call has no signature of its own: the key's type is the
  // result the piece's record gives the lambda.
  const tc::Func* fn = nullptr;
  if (c.args.size() == 2 && c.sig && c.sig->Params.size() == 2) fn = tc::as<tc::Func>(c.sig->Params[1]);
  else if (c.args.size() == 2 && !c.sig && inPiece_ && ast::isa<ast::LambdaExpr>(c.args[1]))
    fn = tc::as<tc::Func>(recordOf(c.args[1]));
  if (!fn) return declineForm(c);
  const Ty* out = tyOf(c.call);
  if (failed()) return {};
  auto key = tys_.FromChecked(fn->Ret, fs_->subst);
  // A key the checker leaves open (the lambda calls a function value it
  // types only as Func) is of the type the body gives.
  const bool openKey = !key && !inPiece_ && tc::isUnknown(fn->Ret);
  if (!key && !openKey) return decline(c.call, key.error());
  const Ty* keyTy = key ? *key : nullptr;
  auto sortable = [](const Ty* k) {
    return k->kind == TyKind::Int || k->kind == TyKind::Float || k->kind == TyKind::Str;
  };
  // Keys the back end cannot sort are refused once the body that
  // gives them is lowered.
  const bool refused = verdict_->afterBranches.contains(c.call);
  if (!refused && keyTy && !sortable(keyTy)) return decline(c.call, "sort_by keys of type " + keyTy->String());
  Operand held = heldList(c);
  if (failed()) return {};
  if (out != held.ty) return decline(c.call, "a sort_by of type " + out->String());
  const ast::LambdaExpr* l = inPlaceLambda(c, 1, 1);
  if (!l) return {};
  if (refused) return dropEach(c, l, held) ? refusedStandIn(c, out) : Operand{};
  Operand room = compute(Op::ListLen, c.call, prim(TyKind::Int), held);
  const int keys = newSlot(SlotKind::Temp, tys_.List(keyTy ? keyTy : prim(TyKind::Int)));
  emit(Op::ListReserve, c.call, keys, room);
  const int var = eachElement(c, l, 0, held);
  Operand v = inPlaceBody(l, {var});
  if (failed()) return {};
  if (openKey) {
    if (!sortable(v.ty)) return decline(c.call, "sort_by keys of type " + v.ty->String());
    keyTy = v.ty;
    fs_->fn->slots[keys].ty = tys_.List(keyTy);
  }
  if (v.ty != keyTy) return decline(l, "a key of type " + v.ty->String());
  emit(Op::ListPush, c.call, -1, slotOperand(keys)).args = {v};
  emit(Op::EndFor, c.call);
  return made(compute(Op::SortBy, c.call, out, held, made(slotOperand(keys))));
}

// ---- Option and Result -------------------------------------------------------
// The receiver is held in a temporary and tested once (IsSome: Some or Ok);
// each arm writes the result. The lambda's parameter is a binding of the
// arm that reads the payload out (a fresh reference, released where the arm
// ends).

// The receiver, lowered and held; of a carrier Ty the back end builds.
Operand Lowerer::heldCarrier(const BuiltinCall& c) {
  if (c.args.size() != 2) return declineForm(c);
  Operand v = expr(c.args[0]);
  if (failed()) return {};
  // Of the regex family's carriers, only map and and_then of an
  // Option[Match] are built.
  const bool match = v.ty->kind == TyKind::Option && v.ty->args[0]->kind == TyKind::Match &&
                     (c.row->name == "map" || c.row->name == "and_then");
  if (!CarrierTy(v.ty) || (RegexCarrier(v.ty) && !match) || RegexPayload(v.ty))
    return decline(c.args[0], "a receiver of type " + v.ty->String());
  return bindTemp(c.call, v);
}

// Binds the lambda's one parameter to the payload of the held carrier on
// this arm (its Err payload when `err`), and lowers the body.
Operand Lowerer::payloadBody(const BuiltinCall& c, const ast::LambdaExpr* l, Operand held, bool err) {
  Operand from = held;
  if (err) from = made(compute(Op::ErrOf, c.call, tys_.Option(held.ty->args[1]), held));
  const Ty* ty = from.ty->args[0];
  Operand payload = made(compute(Op::Payload, c.call, ty, from));
  const std::string name = lambdaParam(l, 0);
  const int param = newSlot(SlotKind::Local, ty, name, false);
  emit(Op::Bind, c.call, param, payload);
  return inPlaceBody(l, {param});
}

// d = the value one arm writes, a fresh one of the call's type.
void Lowerer::armResult(const ast::Node* at, int res, Operand v) {
  if (failed()) return;
  if (v.ty != fs_->fn->slots[res].ty) return (void)decline(at, "a lambda giving " + v.ty->String());
  emit(Op::Move, at, res, v);
}

// map, and_then, map_err, or_else, unwrap_or_else and filter of a carrier.
// `onValue`: the lambda runs on Some or Ok (else on Err); `wrap`: what its
// value becomes (MakeSome, MakeOk or MakeErr; Move to keep it as it is).
Operand Lowerer::carrierCallback(const BuiltinCall& c, bool onValue, Op wrap) {
  Operand held = heldCarrier(c);
  if (failed()) return {};
  // A lambda giving what no payload holds is refused once its body is.
  if (verdict_->afterBranches.contains(c.call)) return refusedOverCarrier(c, held, onValue);
  const Ty* out = receiverSides(c.call, held.ty);
  if (!out) out = tyOf(c.call);
  if (failed()) return {};
  const bool option = held.ty->kind == TyKind::Option;
  if (!onValue && option) return decline(c.call, "a call of " + std::string(c.row->name) + " on an Option");
  // A parse tree in these rows is not built yet, save in and_then.
  if ((HoldsBush(held.ty) || HoldsBush(out)) && c.row->name != "and_then")
    return decline(c.call, "a call of " + std::string(c.row->name) + " on " + held.ty->String());
  // or_else and unwrap_or_else of a class or an enum are not built yet.
  if (!onValue && wrap == Op::Move && StructCarrier(held.ty))
    return decline(c.call, "a call of " + std::string(c.row->name) + " on " + held.ty->String());
  const ast::LambdaExpr* l = inPlaceLambda(c, 1, 1);
  if (!l) return {};
  const bool carrierOut = out->kind == TyKind::Option || out->kind == TyKind::Result;
  if (carrierOut ? !CarrierTy(out) || RegexPayload(out) : !PlainTy(out))
    return decline(c.call, "a result of type " + out->String());
  // The receiver's None or Err passes on as it is: a callback giving
  // another carrier or another error (which the checker leaves unreported
  // in a piece) is not built yet.
  if (onValue && carrierOut && (out->kind != held.ty->kind || (!option && out->args[1] != held.ty->args[1])))
    return decline(c.call, "a call of " + std::string(c.row->name) + " giving " + out->String() + " on " +
                               held.ty->String());
  // A map yielding a Match, a Result's and_then giving one, and the rows
  // running on the error of a Result holding one are not built yet.
  const bool matchOut = carrierOut && out->args[0]->kind == TyKind::Match;
  if ((matchOut && (wrap != Op::Move || !option)) || (!onValue && held.ty->args[0]->kind == TyKind::Match))
    return decline(c.call, "a call of " + std::string(c.row->name) + " giving " + out->String());
  const int res = newSlot(SlotKind::Temp, out);
  Operand has = compute(Op::IsSome, c.call, prim(TyKind::Bool), held);
  emit(onValue ? Op::If : Op::IfNot, c.call, -1, has);
  inPlaceResult_ = wrap == Op::Move ? out : !carrierOut ? nullptr : wrap == Op::MakeErr ? out->args[1] : out->args[0];
  Operand v = payloadBody(c, l, held, !onValue);
  inPlaceResult_ = nullptr;
  if (failed()) return {};
  if (wrap != Op::Move) {
    const Ty* slot = wrap == Op::MakeErr ? out->args[1] : out->args[0];
    if (v.ty != slot) return decline(l, "a lambda giving " + v.ty->String());
    v = made(compute(wrap, c.call, out, v));
  }
  armResult(l, res, v);
  emit(Op::Else, c.call);
  // The other arm: the receiver itself, or its None or Err (or Ok) in the
  // result's type; unwrap_or_else's Ok gives its value.
  if (!carrierOut) {
    armResult(c.call, res, made(compute(Op::Payload, c.call, held.ty->args[0], held)));
  } else if (held.ty == out) {
    armResult(c.call, res, held);
  } else if (onValue) {
    armResult(c.call, res, made(compute(Op::Rewrap, c.call, out, held)));
  } else {
    Operand ok = made(compute(Op::Payload, c.call, held.ty->args[0], held));
    if (ok.ty != out->args[0]) return decline(c.call, "a map_err of type " + out->String());
    armResult(c.call, res, made(compute(Op::MakeOk, c.call, out, ok)));
  }
  emit(Op::EndIf, c.call);
  if (failed()) return {};
  return made(slotOperand(res));
}

// filter of an Option: the Option itself when it holds a value the lambda
// holds to, else None.
Operand Lowerer::optionFilter(const BuiltinCall& c) {
  Operand held = heldCarrier(c);
  if (failed()) return {};
  const Ty* out = receiverSides(c.call, held.ty);
  if (!out) out = tyOf(c.call);
  if (failed()) return {};
  if (out != held.ty || HoldsBush(out)) return decline(c.call, "a filter of type " + out->String());
  const ast::LambdaExpr* l = inPlaceLambda(c, 1, 1);
  if (!l) return {};
  const int res = newSlot(SlotKind::Temp, out);
  Operand has = compute(Op::IsSome, c.call, prim(TyKind::Bool), held);
  const int keep = newSlot(SlotKind::Temp, prim(TyKind::Bool));
  emit(Op::Move, c.call, keep, constant(TyKind::Bool, 0));
  emit(Op::If, c.call, -1, has);
  Operand v = payloadBody(c, l, held, false);
  if (failed()) return {};
  if (v.ty->kind != TyKind::Bool) return decline(l, "a filter of type " + v.ty->String());
  emit(Op::Move, c.call, keep, v);
  emit(Op::EndIf, c.call);
  emit(Op::If, c.call, -1, slotOperand(keep));
  armResult(c.call, res, held);
  emit(Op::Else, c.call);
  armResult(c.call, res, made(compute(Op::MakeNone, c.call, out, {})));
  emit(Op::EndIf, c.call);
  if (failed()) return {};
  return made(slotOperand(res));
}

Operand Lowerer::lowerAndThen(const BuiltinCall& c) { return carrierCallback(c, true, Op::Move); }
Operand Lowerer::lowerMapErr(const BuiltinCall& c) { return carrierCallback(c, false, Op::MakeErr); }
Operand Lowerer::lowerOrElse(const BuiltinCall& c) { return carrierCallback(c, false, Op::Move); }
Operand Lowerer::lowerUnwrapOrElse(const BuiltinCall& c) { return carrierCallback(c, false, Op::Move); }

}  // namespace vorn::lower
