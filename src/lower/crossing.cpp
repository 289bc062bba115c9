// The rows that take a value of one family and give one of another: `get`
// of a list or a map (an Option of the element), and `keys` and `values` of
// a map (lists). Each is taken only where every type it touches is one its
// families build: an element that is itself a list or a map would make an
// Option of a collection, which the older lowering refuses (or builds only
// inside `get(k).unwrap_or(list)`), so those decline.
// Tested by tests/unit/lower_cross_test.cpp and tests/programs/native/cross_*.
#include <string>
#include <vector>

#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

bool plain(const Ty* t) { return t->scalar() || t->kind == TyKind::Str; }

}  // namespace

// get(list, i) and get(map, k): the receiver, then the index or key; the
// Option the checker gives, holding a fresh reference to the element.
Operand Lowerer::lowerGet(const BuiltinCall& c) {
  if (c.args.size() != 2) return decline(c.call, "a call of get of this form");
  const Ty* ty = tyOf(c.call);
  if (failed()) return {};
  std::vector<Operand> args = builtinArgs(c);
  if (failed()) return {};
  const Ty* recv = args[0].ty;
  const bool list = recv->kind == TyKind::List && ListTyTaken(recv) && plain(recv->args[0]);
  const bool map = MapTy(recv);
  if (!list && !map) return decline(c.args[0], "get of " + recv->String());
  const Ty* elem = list ? recv->args[0] : recv->args[1];
  if (ty->kind != TyKind::Option || ty->args[0] != elem || !CarrierTy(ty))
    return decline(c.call, "get giving " + ty->String());
  const TyKind want = list ? TyKind::Int : TyKind::Str;
  if (args[1].ty->kind != want) return decline(c.args[1], "get by " + args[1].ty->String());
  return made(compute(list ? Op::ListGet : Op::MapGet, c.call, ty, args[0], args[1]));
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

}  // namespace vorn::lower
