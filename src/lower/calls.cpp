// Calls that are neither a family's row nor a closure's: `panic`, and the
// calls inside an interpolation's piece, which reach what the checker
// recorded for the piece (TypeInfo::PieceCalleeOf).
// Tested by tests/unit/lower_calls_test.cpp.
#include <string>
#include <vector>

#include "lower/lowerer.h"

namespace vorn::lower {

// panic(msg): the program ends with the message, so the call gives a
// Never value, which its statement discards or a function's tail leaves
// behind (leave).
Operand Lowerer::lowerPanic(const BuiltinCall& c) {
  if (c.args.size() != 1) return decline(c.call, "panic with other than one argument");
  Operand msg = expr(c.args[0]);
  if (failed()) return {};
  if (msg.ty->kind != TyKind::Str) return decline(c.args[0], "panic of " + msg.ty->String());
  emit(Op::Panic, c.call, -1, msg);
  return constant(TyKind::Never, 0);
}

// The older lowering calls, in a piece, the sub of the module or of the
// import that the call names; the checker's record names the same sub
// when it found one. A record of any other kind is left to the rules that
// read a piece's calls by name (call).
const tc::Callee* Lowerer::pieceSubCallee(const ast::CallExpr* e) {
  const tc::Callee* c = fs_->info->PieceCalleeOf(e);
  if (!c || c->Kind != tc::CalleeKind::Sub || c->MethodForm || !e->Named.empty()) return nullptr;
  if (!ast::isa<ast::IdentExpr>(e->Callee) && !ast::isa<ast::QualifiedExpr>(e->Callee)) return nullptr;
  return c;
}

// The receiver is the sub's first argument. The older lowering calls a
// generic sub in this form by no instantiation: it refuses the call.
Operand Lowerer::methodFormSubCall(const ast::CallExpr* e, const tc::Callee& c) {
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  auto* decl = ast::dynCast<ast::SubDecl>(c.Decl);
  if (!f || !decl || !e->Named.empty()) return decline(e, "a call of this form");
  if (!decl->TypeParams.empty()) return decline(e, "a generic sub called in the method form");
  std::vector<const ast::Node*> args{f->Object};
  args.insert(args.end(), e->Args.begin(), e->Args.end());
  return subCall(e, decl, c.Sig, args);
}

}  // namespace vorn::lower
