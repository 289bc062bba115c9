// Maps of Str keys to Int, Float, Bool or Str values, or to lists or maps
// of those (shared with the map by their reference counts; such maps are
// not compared, which the back end refuses): literals (the empty
// one typed by the checker, or by the typed values beside it), `%name` bindings, parameters and results,
// `m{k}`, `for $k, $v in m` in byte order of keys, equality, print and
// interpolation (through Show), and the rows set, remove and has_key.
//
// A map is one counted value (a key array and a value array); set and
// remove take their receiver over and change it in place when nobody else
// holds its arrays, copying them first otherwise, which is what keeps them
// functional. `%m = %m.set(k, v)` on a mutable binding moves the binding's
// reference into the call (Take), so a map grown in a loop is not copied
// on every pass. A loop runs over a sorted copy made before its first
// pass: the body may set the map it walks, and sees the entries it began
// with, as the interpreter's loop does.
// Tested by tests/unit/lower_map_test.cpp and tests/programs/native/maps*.
#include <string>
#include <utility>
#include <vector>

#include "lower/lowerer.h"

namespace vorn::lower {

bool FlatMapTy(const Ty* t) {
  return t && t->kind == TyKind::Map && t->args.size() == 2 && t->args[0]->kind == TyKind::Str &&
         PlainTy(t->args[1]);
}

// Two levels at most, as the back end stores them: a map's values may
// be flat lists or flat maps.
bool MapTy(const Ty* t) {
  if (!t || t->kind != TyKind::Map || t->args.size() != 2 || t->args[0]->kind != TyKind::Str) return false;
  const Ty* v = t->args[1];
  return PlainTy(v) || FlatMapTy(v) || FlatListTy(v);
}

namespace {

bool bindingRead(const Function& f, const Operand& o) {
  return o.kind == Operand::Kind::Slot && f.slots[o.slot].kind != SlotKind::Temp;
}

}  // namespace

// Keys and values run in source order, each key before its value; the
// literal takes every one of them over. A binding read before a later
// pair that may set it is held first.
Operand Lowerer::mapLiteral(const ast::MapLiteral* e) {
  // A record naming a type parameter the function has no type for (a
  // generic class's field read outside the class, in a value) is told by
  // the first value as lowered; the others must agree.
  auto* rec = inPiece_ || e->Pairs.empty() ? nullptr : tc::as<tc::Map>(recordOf(e));
  const bool open = rec && freeParamRecord(rec);
  const Ty* ty = open ? nullptr : tyOf(e);
  if (failed()) return {};
  if (ty && !MapTy(ty)) return decline(e, "a map literal of type " + ty->String());
  std::vector<const ast::Node*> nodes;  // keys and values, in source order
  for (const ast::MapPair* p : e->Pairs) nodes.insert(nodes.end(), {p->Key, p->Value});
  const std::size_t n = nodes.size();
  const Later later = laterOf(nodes);
  std::vector<Operand> args;
  args.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 2 == 1 && ty) expectEmpty(nodes[i], ty->args[1]);
    Operand v = expr(nodes[i]);
    if (failed()) return {};
    if (!ty && i == 1) {
      ty = tys_.Map(prim(TyKind::Str), v.ty);
      if (!MapTy(ty) || !tys_.Admits(rec, ty, fs_->subst)) return decline(e, "an open map of type " + ty->String());
      contextTyped_.insert(e);
    }
    const Ty* want = i % 2 == 0 ? prim(TyKind::Str) : ty->args[1];
    if (v.ty != want) return decline(nodes[i], "a map entry of type " + v.ty->String());
    if (later.set[i + 1] < n && bindingRead(*fs_->fn, v)) v = made(compute(Op::Move, e, v.ty, v));
    // A value made for the literal that a later `?` may never let it take.
    if (v.fresh && later.leave[i + 1] < n) v = holdFresh(v, e);
    args.push_back(v);
  }
  int d = newSlot(SlotKind::Temp, ty);
  emit(Op::MapLit, e, d).args = std::move(args);
  return made(slotOperand(d));
}

// m{k}: the map, then the key. A Str value is the caller's own reference,
// so it outlives a map made for this one look-up.
Operand Lowerer::mapIndex(const ast::IndexExpr* e) {
  if (!e->Map) return decline(e, "an index by position");
  Operand m = expr(e->Object);
  if (failed()) return {};
  if (!MapTy(m.ty)) return decline(e->Object, "an index of " + m.ty->String());
  m = hold(m, e, e->Index);
  Operand k = expr(e->Index);
  if (failed()) return {};
  if (k.ty->kind != TyKind::Str) return decline(e->Index, "a map key of type " + k.ty->String());
  return made(compute(Op::MapIndex, e, m.ty->args[1], m, k));
}

// for $k, $v in m { ... }: the entries of a sorted copy, bound before the
// loop (it lives as long as the block around the loop), by position; the
// two variables and the body's bindings share one block, and end on every
// pass.
void Lowerer::mapFor(const ast::ForStmt* f) {
  Operand m = expr(f->Iter);
  if (failed()) return;
  if (!MapTy(m.ty)) return (void)decline(f->Iter, "a for loop over " + m.ty->String());
  const Ty* strTy = prim(TyKind::Str);
  const Ty* valTy = m.ty->args[1];
  const Ty* intTy = prim(TyKind::Int);
  if (!freshName(f, f->Vars[0]) || !freshName(f, f->Vars[1])) return;
  // A list or map value may be named with its kind's sigil, or with `$`.
  const char sigil = valTy->kind == TyKind::List ? '@' : valTy->kind == TyKind::Map ? '%' : '$';
  const char own = f->Vars[1][0];
  if (f->Vars[0][0] != '$' || (own != '$' && own != sigil) || f->Vars[0] == f->Vars[1])
    return (void)decline(f, "the loop variables " + f->Vars[0] + ", " + f->Vars[1]);
  const Operand snap = bindTemp(f, made(compute(Op::MapSorted, f, m.ty, m)));
  Operand len = compute(Op::MapLen, f, intTy, snap);
  fs_->scopes.emplace_back();
  const int at = newSlot(SlotKind::Temp, intTy);
  emit(Op::ForRange, f, at, constant(TyKind::Int, 0), len).open = true;
  const int key = newSlot(SlotKind::Local, strTy, f->Vars[0], false);
  const int val = newSlot(SlotKind::Local, valTy, f->Vars[1], false);
  emit(Op::Bind, f, key, compute(Op::MapKeyAt, f, strTy, snap, slotOperand(at)));
  emit(Op::Bind, f, val, compute(Op::MapValAt, f, valTy, snap, slotOperand(at)));
  fs_->scopes.back()[f->Vars[0]] = Binding{key, false};
  fs_->scopes.back()[f->Vars[1]] = Binding{val, false};
  loopBody(f->Body);
  fs_->scopes.pop_back();
  emit(Op::EndFor, f);
}

// set(m, k, v) and remove(m, k): the receiver, the key, then the value,
// each held when a later argument may set it. The receiver is taken over;
// on `%m = %m.set(...)` (or remove) of the mutable binding the statement
// sets, the binding's own reference moves in after the arguments ran, so
// nothing else holds the arrays unless something else really does.
Operand Lowerer::mapUpdate(const BuiltinCall& c, Op op) {
  const std::size_t n = op == Op::MapSet ? 3 : 2;
  if (c.args.size() != n) return declineForm(c);
  Operand m = expr(c.args[0]);
  if (failed()) return {};
  if (!MapTy(m.ty)) return decline(c.args[0], "a receiver of type " + m.ty->String());
  bool later = false;
  for (std::size_t i = 1; i < n && !later; ++i) later = MaySetBinding(c.args[i]);
  const bool take = appendInit_ == c.call && m.kind == Operand::Kind::Slot && m.slot == appendSlot_ && !later;
  if (later && bindingRead(*fs_->fn, m)) m = made(compute(Op::Move, c.call, m.ty, m));
  Operand k = expr(c.args[1]);
  if (failed()) return {};
  if (k.ty->kind != TyKind::Str) return decline(c.args[1], "a map key of type " + k.ty->String());
  Operand v;
  if (n == 3) {
    k = hold(k, c.call, c.args[2]);
    expectEmpty(c.args[2], m.ty->args[1]);
    v = expr(c.args[2]);
    if (failed()) return {};
    if (v.ty != m.ty->args[1]) return decline(c.args[2], "a map value of type " + v.ty->String());
  }
  if (take) m = made(compute(Op::Take, c.call, m.ty, m));
  if (op == Op::MapRemove) return made(compute(Op::MapRemove, c.call, m.ty, m, k));
  int d = newSlot(SlotKind::Temp, m.ty);
  emit(Op::MapSet, c.call, d).args = {m, k, v};
  return made(slotOperand(d));
}

// `%m = {}` binding a name no binding in scope holds, without an
// annotation: the checker leaves the map's key and value open where no
// later use settles them, and the back end holds such a map as one of
// Ints whatever the uses (refusing those that give it other values), so it
// is built as Map[Str, Int]. A later use of another type declines (a set of
// another value, a binding again of another map).
// `@l = []` alike is a List[Int].
void Lowerer::bindingEmptyMap(const ast::BindingStmt* b) {
  if (inPiece_) return;
  if (auto* l = ast::dynCast<ast::ListLiteral>(b->Init); l && l->Elems.empty()) {
    auto* rec = tc::as<tc::List>(tc::TypeOf(fs_->info, l));
    if (rec && tc::isUnknown(rec->Elem)) emptyTys_[l] = tys_.List(prim(TyKind::Int));
    return;
  }
  auto* m = ast::dynCast<ast::MapLiteral>(b->Init);
  auto* rec = m && m->Pairs.empty() ? tc::as<tc::Map>(tc::TypeOf(fs_->info, m)) : nullptr;
  if (!rec || !tc::isUnknown(rec->Key) || !tc::isUnknown(rec->Val)) return;
  emptyTys_[m] = tys_.Map(prim(TyKind::Str), prim(TyKind::Int));
}

Operand Lowerer::lowerSet(const BuiltinCall& c) { return mapUpdate(c, Op::MapSet); }
Operand Lowerer::lowerRemove(const BuiltinCall& c) { return mapUpdate(c, Op::MapRemove); }

Operand Lowerer::lowerHasKey(const BuiltinCall& c) {
  if (c.args.size() != 2) return declineForm(c);
  std::vector<Operand> args = builtinArgs(c);
  if (failed()) return {};
  if (!MapTy(args[0].ty) || args[1].ty->kind != TyKind::Str) return decline(c.call, "has_key of these types");
  return compute(Op::MapHas, c.call, prim(TyKind::Bool), args[0], args[1]);
}

}  // namespace vorn::lower
