// The rows that take a value of one family and give one of another: `get`
// of a list or a map (an Option of the element), and `keys` and `values` of
// a map (lists). Each is taken only where every type it touches is one its
// families build: an element that is itself a list or a map would make an
// Option of a collection, which the back end refuses (or builds only
// inside `get(k).unwrap_or(list)`), so those are not built here.
// A match over an Option or Result (of the payloads carriers hold here)
// tests its tag with Some(p), None, Ok(p) and Err(p); p is a name, `_` or a
// literal. The payload a pattern reads is a fresh reference of its own.
// Tested by tests/unit/lower_cross_test.cpp and tests/programs/native/cross_*.
#include <optional>
#include <string>
#include <vector>

#include "lower/lowerer.h"

namespace vorn::lower {

// get(list, i) and get(map, k): the receiver, then the index or key; the
// Option the checker gives, holding a fresh reference to the element.
Operand Lowerer::lowerGet(const BuiltinCall& c) {
  if (c.args.size() != 2) return decline(c.call, "a call of get of this form");
  const Ty* ty = tyOf(c.call);
  if (failed()) return {};
  std::vector<Operand> args = builtinArgs(c);
  if (failed()) return {};
  const Ty* recv = args[0].ty;
  const bool list = recv->kind == TyKind::List && ListTyTaken(recv) && PlainTy(recv->args[0]);
  const bool map = FlatMapTy(recv);
  if (!list && !map) return decline(c.args[0], "get of " + recv->String());
  const Ty* elem = list ? recv->args[0] : recv->args[1];
  if (ty->kind != TyKind::Option || ty->args[0] != elem || !CarrierTy(ty))
    return decline(c.call, "get giving " + ty->String());
  const TyKind want = list ? TyKind::Int : TyKind::Str;
  if (args[1].ty->kind != want) return decline(c.args[1], "get by " + args[1].ty->String());
  return made(compute(list ? Op::ListGet : Op::MapGet, c.call, ty, args[0], args[1]));
}

// get(c, k).unwrap_or(d) of a list or a map of lists: the element, or d
// when there is none, with no Option of a list between (the one place an
// Option of a collection is built). Every operand is lowered first, d too (the
// interpreter computes every argument); the element read is fresh, d held
// in a binding that its arm copies. Empty when the receiver is no such get.
std::optional<Operand> Lowerer::elementOr(const BuiltinCall& c) {
  auto* get = c.args.size() == 2 ? ast::dynCast<ast::CallExpr>(c.args[0]) : nullptr;
  const tc::Callee* g = get && !inPiece_ ? tc::CalleeOf(fs_->info, get) : nullptr;
  if (!g || g->Kind != tc::CalleeKind::Builtin || !g->Row || g->Row->name != "get" || !get->Named.empty())
    return std::nullopt;
  auto opt = tys_.FromChecked(recordOf(get), fs_->subst);
  if (!opt || (*opt)->kind != TyKind::Option || (*opt)->args[0]->kind != TyKind::List) return std::nullopt;
  const std::vector<const ast::Node*> from = CallArgs(get, g->MethodForm);
  if (from.size() != 2) return decline(get, "a call of get of this form");
  Operand coll = holdFresh(expr(from[0]), get);
  if (failed()) return Operand{};
  Operand key = holdFresh(expr(from[1]), get);
  if (failed()) return Operand{};
  const bool list = coll.ty->kind == TyKind::List && ListTyTaken(coll.ty) && key.ty->kind == TyKind::Int;
  const bool map = MapTy(coll.ty) && key.ty->kind == TyKind::Str;
  const Ty* ty = coll.ty->args.back();
  if ((!list && !map) || ty != (*opt)->args[0] || !ListTyTaken(ty))
    return decline(get, "get of " + coll.ty->String() + " by " + key.ty->String());
  // An empty default is the element's type, which the checker may leave open.
  expectEmpty(c.args[1], ty);
  Operand dflt = holdFresh(expr(c.args[1]), c.call);
  if (failed()) return Operand{};
  auto record = tys_.FromChecked(recordOf(c.call), fs_->subst);
  if (dflt.ty != ty || (record && *record != ty))
    return decline(c.call, "get(...).unwrap_or of " + ty->String() + " with a default of " + dflt.ty->String());
  const Ty* boolTy = prim(TyKind::Bool);
  const int res = newSlot(SlotKind::Temp, ty);
  if (map) {
    emit(Op::If, c.call, -1, compute(Op::MapHas, c.call, boolTy, coll, key));
    emit(Op::Move, c.call, res, made(compute(Op::MapIndex, c.call, ty, coll, key)));
  } else {
    const int inside = newSlot(SlotKind::Temp, boolTy);
    emit(Op::Move, c.call, inside, constant(TyKind::Bool, 0));
    emit(Op::If, c.call, -1, compute(Op::GreaterEq, c.call, boolTy, key, constant(TyKind::Int, 0)));
    Operand len = compute(Op::ListLen, c.call, prim(TyKind::Int), coll);
    emit(Op::Move, c.call, inside, compute(Op::Less, c.call, boolTy, key, len));
    emit(Op::EndIf, c.call);
    emit(Op::If, c.call, -1, slotOperand(inside));
    emit(Op::Move, c.call, res, made(compute(Op::Index, c.call, ty, coll, key)));
  }
  emit(Op::Else, c.call);
  emit(Op::Move, c.call, res, dflt);
  emit(Op::EndIf, c.call);
  contextTyped_.insert(c.call);
  return made(slotOperand(res));
}

// keys(m) and values(m): fresh lists in byte order of the keys.
Operand Lowerer::mapColumn(const BuiltinCall& c, Op op) {
  if (c.args.size() != 1) return decline(c.call, "a call of " + std::string(c.row->name) + " of this form");
  const Ty* ty = tyOf(c.call);
  if (failed()) return {};
  Operand m = expr(c.args[0]);
  if (failed()) return {};
  if (!MapTy(m.ty)) return decline(c.args[0], std::string(c.row->name) + " of " + m.ty->String());
  const Ty* elem = op == Op::MapKeys ? prim(TyKind::Str) : m.ty->args[1];
  if (ty->kind != TyKind::List || ty->args[0] != elem || !ListTyTaken(ty))
    return decline(c.call, std::string(c.row->name) + " giving " + ty->String());
  return made(compute(op, c.call, ty, m));
}

Operand Lowerer::lowerKeys(const BuiltinCall& c) { return mapColumn(c, Op::MapKeys); }
Operand Lowerer::lowerValues(const BuiltinCall& c) { return mapColumn(c, Op::MapValues); }

// The payload the pattern v names, read out of subject (known to hold it).
Operand Lowerer::carrierPayload(const ast::VariantPattern* v, const Operand& subject) {
  const bool err = v->Name == "Err";
  const Ty* ty = subject.ty->args[err ? 1 : 0];
  return made(compute(err ? Op::ErrPayload : Op::Payload, v->Fields[0], ty, subject));
}

// Some and Ok hold a value, None and Err none: the tag's If, then a
// literal's inside it.
bool Lowerer::carrierArmTest(const ast::Node* p, const Operand& subject, int& opened) {
  auto* v = ast::dynCast<ast::VariantPattern>(p);
  const bool option = subject.ty->kind == TyKind::Option;
  const bool value = v && (v->Name == (option ? "Some" : "Ok"));
  const bool none = v && (v->Name == (option ? "None" : "Err"));
  const std::size_t fields = option && none ? 0 : 1;
  if (!v || (!value && !none) || v->Fields.size() != fields)
    return decline(p, "a pattern of this form on " + subject.ty->String()), false;
  emit(Op::If, p, -1, compute(value ? Op::IsSome : Op::IsNone, p, prim(TyKind::Bool), subject));
  ++opened;
  if (fields == 0 || irrefutable(v->Fields[0])) return true;
  // A variant of an enum payload: the payload, held, is tested as a match
  // over the enum tests it.
  if (ast::isa<ast::VariantPattern>(v->Fields[0]) && subject.ty->args[value ? 0 : 1]->kind == TyKind::Enum)
    return armTest(v->Fields[0], holdFresh(carrierPayload(v, subject), p), opened);
  auto* lp = ast::dynCast<ast::LiteralPattern>(v->Fields[0]);
  if (!lp) return decline(v->Fields[0], "a pattern of this form inside " + v->Name), false;
  Operand pay = carrierPayload(v, subject);
  Operand lit = literalPattern(lp, pay.ty);
  if (failed()) return false;
  emit(Op::If, p, -1, compute(Op::Equal, p, prim(TyKind::Bool), pay, lit));
  ++opened;
  return true;
}

bool Lowerer::carrierArmBindings(const ast::VariantPattern* v, const Operand& subject) {
  if (v->Fields.size() != 1) return true;
  if (ast::isa<ast::VariantPattern>(v->Fields[0]))
    return armBindings(v->Fields[0], holdFresh(carrierPayload(v, subject), v));
  if (!ast::isa<ast::BindingPattern>(v->Fields[0])) return true;
  return armBindings(v->Fields[0], carrierPayload(v, subject));
}

}  // namespace vorn::lower
