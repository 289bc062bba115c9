// The calls of the prelude's built-ins. Each registry row
// (prelude/builtins.h) names its lowering, a member of Lowerer; `builtin`
// puts the call's arguments in the row's order and hands it over. A family
// that takes a built-in defines the row's member in its own file and takes
// its name off the list of rows not lowered yet at the end of this file.
#include <algorithm>
#include <string>

#include "lower/lowerer.h"

namespace vorn::lower {

Operand Lowerer::builtin(const ast::CallExpr* e, const prelude::BuiltinRow& row, const tc::Func* sig,
                         bool methodForm) {
  using Lowering = Operand (Lowerer::*)(const BuiltinCall&);
  static constexpr Lowering kLowerings[] = {
#define VORN_BUILTIN_LOWERING(id, name, sig, recv, body, lowering, flags) &Lowerer::lowering,
      VORN_BUILTINS(VORN_BUILTIN_LOWERING)
#undef VORN_BUILTIN_LOWERING
  };
  static_assert(std::size(kLowerings) == prelude::kBuiltinCount);
  if (!e->Named.empty()) return decline(e, "a call of " + std::string(row.name) + " with named arguments");
  if (!methodForm && !ast::isa<ast::IdentExpr>(e->Callee) && !ast::isa<ast::PascalExpr>(e->Callee))
    return decline(e, "a call of this form");
  const BuiltinCall c{e, &row, sig, CallArgs(e, methodForm)};
  // A row of a refused receiver: its refusal is met as the receiver is
  // computed, and the row stands for nothing, as its receiver does; what
  // the other arguments call is specialised all the same.
  // So is a name bound to such a stand-in (a call of a sub refused for its
  // signature, compiled later).
  auto* name = methodForm ? ast::dynCast<ast::IdentExpr>(c.args[0]) : nullptr;
  const Binding* held = name ? lookup(name->Name) : nullptr;
  if (methodForm && (refusedReceiver(e) == c.args[0] || (held && !held->capture && fs_->standIns.contains(held->slot)))) {
    Operand v = expr(c.args[0]);
    if (failed()) return {};
    discard(e, v);
    for (std::size_t i = 1; i < c.args.size(); ++i)
      if (!specialisedUnder(c.args[i])) return decline(c.args[i], "a refused receiver over calls of generic subs");
    return standInOf(e);
  }
  Operand v = (this->*kLowerings[static_cast<std::size_t>(row.id)])(c);
  // A built-in over a value the checker left open, in part (a list mapped
  // through a function value it types only as Func), gives what its
  // lowering makes of the operands' Tys, as the language does.
  if (!failed() && !inPiece_ && !tys_.FromChecked(typeRecord(e), fs_->subst) &&
      std::ranges::any_of(c.args, [&](const ast::Node* a) {
        return contextTyped_.contains(a) || !tys_.FromChecked(typeRecord(a), fs_->subst);
      }))
    contextTyped_.insert(e);
  return v;
}

// The checker records the method form only of a call whose callee is a
// field: its object is the receiver.
std::vector<const ast::Node*> CallArgs(const ast::CallExpr* e, bool methodForm) {
  std::vector<const ast::Node*> nodes;
  nodes.reserve(e->Args.size() + 1);
  if (methodForm) nodes.push_back(ast::cast<ast::FieldExpr>(e->Callee)->Object);
  nodes.insert(nodes.end(), e->Args.begin(), e->Args.end());
  return nodes;
}

std::vector<Operand> Lowerer::builtinArgs(const BuiltinCall& c) { return lowerArgs(c.args, c.call); }

// trim, upper and lower: one Str in, a fresh Str out.
Operand Lowerer::textOp(const BuiltinCall& c, Op op) {
  if (c.args.size() != 1) return decline(c.call, "a call of this form");
  Operand v = expr(c.args[0]);
  if (failed()) return {};
  if (v.ty->kind != TyKind::Str) return decline(c.args[0], "a receiver of type " + v.ty->String());
  return made(compute(op, c.call, v.ty, v));
}

Operand Lowerer::lowerTrim(const BuiltinCall& c) { return textOp(c, Op::Trim); }
Operand Lowerer::lowerUpper(const BuiltinCall& c) { return textOp(c, Op::Upper); }
Operand Lowerer::lowerLower(const BuiltinCall& c) { return textOp(c, Op::Lower); }

// print(x): a Str as it is, any other value as its shown text.
Operand Lowerer::lowerPrint(const BuiltinCall& c) {
  if (c.args.size() != 1) return decline(c.call, "print with other than one argument");
  Operand v = expr(c.args[0]);
  if (failed()) return {};
  if (v.ty->kind == TyKind::Str) {
    emit(Op::Print, c.call, -1, v);
    return unit();
  }
  // What never yields stopped the program: nothing is written. Nor is a
  // refused node's stand-in: the program is refused before this runs.
  if (v.ty->kind == TyKind::Never) return v;
  if (standIn(v)) return unit();
  // Unit's one value, once its expression ran.
  if (v.ty->kind == TyKind::Unit) {
    emit(Op::Print, c.call, -1, strConst("()"));
    return unit();
  }
  if (!showable(v.ty) || ((v.ty->kind == TyKind::Option || v.ty->kind == TyKind::Result) && !CarrierTy(v.ty)))
    return refusedInCopy(c.call) ? unit() : decline(c.args[0], "print of " + v.ty->String());
  if (unprintableClass(c.call, v.ty) || unlaidEnumText(c.call, v.ty)) return unit();
  Operand text = compute(Op::Show, c.call, prim(TyKind::Str), v);
  text.fresh = ShowMakesFresh(v.ty);
  emit(Op::Print, c.call, -1, text);
  return unit();
}

}  // namespace vorn::lower
