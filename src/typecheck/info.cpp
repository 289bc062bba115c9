// The result tables of a module's check and the printed form of an error.
// Tested by tests/unit/typecheck_types_test.cpp.
#include "typecheck/info.h"

namespace vorn::typecheck {

namespace {

// A node without an entry gives null, so V has to be a pointer type. The tables holding indexes or
// whole Callee values do their own find instead.
template <class V>
V lookup(const std::unordered_map<const ast::Node*, V>& table, const ast::Node* n) {
  auto it = table.find(n);
  return it != table.end() ? it->second : nullptr;
}

}  // namespace

std::string Error::String() const { return Pos.String() + ": " + Msg; }

// The most specific table answers first: retyped, then piece, then checked. A miss falls through,
// so during a retyping a node not yet typed again still answers with its earlier type.
const Type* TypeInfo::TypeOf(const ast::Node* expr) const {
  if (retyping_ > 0)
    if (const Type* t = lookup(retypedExprs_, expr)) return t;
  // While a piece is typed, what it asks of its own nodes (the branches of
  // an if it fits to a lambda's result) is what it recorded.
  if (pieces_ > 0)
    if (const Type* t = lookup(pieceExprs_, expr)) return t;
  return lookup(exprs_, expr);
}
const Func* TypeInfo::CallSig(const ast::Node* call) const {
  auto it = calls_.find(call);
  return it != calls_.end() ? callRecords_[it->second].sig : nullptr;
}
const Func* TypeInfo::SubSig(const ast::Node* sub) const { return lookup(subSigs_, sub); }
const Callee* TypeInfo::CalleeOf(const ast::Node* call) const {
  auto it = calls_.find(call);
  return it != calls_.end() ? &callRecords_[it->second].callee : nullptr;
}
const Type* TypeInfo::DeclType(const ast::Node* decl) const { return lookup(declTypes_, decl); }
const Type* TypeInfo::InstTypeOf(const ast::Node* n) const {
  if (retyping_ > 0)
    if (const Type* t = lookup(retypedInstTypes_, n)) return t;
  return lookup(instTypes_, n);
}

// Exactly one table is written, and retyping wins over pieces when both are active. A later record
// replaces the earlier one, which is how fitExpected swaps an open type for the filled one.
void TypeInfo::recordExpr(const ast::Node* expr, const Type* t) {
  if (expr && t) (retyping_ > 0 ? retypedExprs_ : pieces_ > 0 ? pieceExprs_ : exprs_).insert_or_assign(expr, t);
}
void TypeInfo::recordCallSig(const ast::Node* call, const Func* sig) {
  // Signatures have no retyped table, so one filled during a retyping is dropped here and the
  // checked call keeps its own.
  if (!call || !sig || retyping_ > 0) return;
  if (pieces_ > 0)
    pieceCallSigs_.insert_or_assign(call, sig);
  else
    callRecords_[callIndex(call)].sig = sig;
}
void TypeInfo::recordSubSig(const ast::Node* sub, const Func* sig) {
  if (sub && sig && retyping_ == 0) subSigs_.insert_or_assign(sub, sig);
}
void TypeInfo::recordCallee(const ast::Node* call, const Callee& callee) {
  if (!call) return;
  // Unlike signatures, callees met while retyping are kept, in a table apart from the checked
  // ones.
  if (retyping_ > 0) {
    retypedCallees_.insert_or_assign(call, callee);
    return;
  }
  if (pieces_ > 0)
    pieceCallees_.insert_or_assign(call, callee);
  else
    callRecords_[callIndex(call)].callee = callee;
}

// Gives the slot that a call's signature and callee share, whichever is recorded first. The index
// is taken before the append: with three records a new call gets 3, and emplace_back then creates
// slot 3. The two steps must stay paired, or later indexes would point at the wrong record.
std::uint32_t TypeInfo::callIndex(const ast::Node* call) {
  auto [it, fresh] = calls_.try_emplace(call, static_cast<std::uint32_t>(callRecords_.size()));
  if (fresh) callRecords_.emplace_back();
  return it->second;
}
void TypeInfo::recordDeclType(const ast::Node* decl, const Type* t) {
  if (decl && t && retyping_ == 0) declTypes_.insert_or_assign(decl, t);
}
void TypeInfo::recordInstType(const ast::Node* n, const Type* t) {
  if (n && t) (retyping_ > 0 ? retypedInstTypes_ : pieces_ > 0 ? pieceInstTypes_ : instTypes_).insert_or_assign(n, t);
}

// The Piece lookups read the piece tables alone, with no fall back to the checked records, so null
// means no piece recorded the node.
const Type* TypeInfo::PieceTypeOf(const ast::Node* expr) const { return lookup(pieceExprs_, expr); }
const Type* TypeInfo::PieceInstTypeOf(const ast::Node* n) const { return lookup(pieceInstTypes_, n); }
const Func* TypeInfo::PieceCallSig(const ast::Node* call) const { return lookup(pieceCallSigs_, call); }
const Callee* TypeInfo::PieceCalleeOf(const ast::Node* call) const {
  auto it = pieceCallees_.find(call);
  return it != pieceCallees_.end() ? &it->second : nullptr;
}

void TypeInfo::forgetPiece(const ast::Node* n) {
  // While retyping, records went to the retyped tables, so those are cleared and the piece tables
  // stay untouched.
  if (retyping_ > 0) return forgetRetyped(n);
  pieceExprs_.erase(n);
  pieceCallSigs_.erase(n);
  pieceCallees_.erase(n);
  pieceInstTypes_.erase(n);
}

const Type* TypeInfo::RetypedOf(const ast::Node* n) const { return lookup(retypedExprs_, n); }
const Type* TypeInfo::RetypedInstOf(const ast::Node* n) const { return lookup(retypedInstTypes_, n); }
const Callee* TypeInfo::RetypedCalleeOf(const ast::Node* call) const {
  auto it = retypedCallees_.find(call);
  return it != retypedCallees_.end() ? &it->second : nullptr;
}

// Erasing an absent key does nothing, so a failed retyping can pass every node of a body, recorded
// or not.
void TypeInfo::forgetRetyped(const ast::Node* n) {
  retypedExprs_.erase(n);
  retypedInstTypes_.erase(n);
  retypedCallees_.erase(n);
}

TypeInfo* newTypeInfo() { return ast::make<TypeInfo>(); }

// These free forms accept a null table and answer null, the same as for a node without a record.
const Type* TypeOf(const TypeInfo* info, const ast::Node* expr) { return info ? info->TypeOf(expr) : nullptr; }
const Func* CallSig(const TypeInfo* info, const ast::Node* call) { return info ? info->CallSig(call) : nullptr; }
const Func* SubSig(const TypeInfo* info, const ast::Node* sub) { return info ? info->SubSig(sub) : nullptr; }
const Callee* CalleeOf(const TypeInfo* info, const ast::Node* call) { return info ? info->CalleeOf(call) : nullptr; }

}  // namespace vorn::typecheck
