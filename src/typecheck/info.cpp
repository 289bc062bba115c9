// The result tables of a module's check and the printed form of an error.
// Tested by tests/unit/typecheck_types_test.cpp.
#include "typecheck/info.h"

namespace vorn::typecheck {

namespace {

template <class V>
V lookup(const std::unordered_map<const ast::Node*, V>& table, const ast::Node* n) {
  auto it = table.find(n);
  return it != table.end() ? it->second : nullptr;
}

}  // namespace

std::string Error::String() const { return Pos.String() + ": " + Msg; }

const Type* TypeInfo::TypeOf(const ast::Node* expr) const { return lookup(exprs_, expr); }
const Func* TypeInfo::CallSig(const ast::Node* call) const { return lookup(callSigs_, call); }
const Func* TypeInfo::SubSig(const ast::Node* sub) const { return lookup(subSigs_, sub); }
const Callee* TypeInfo::CalleeOf(const ast::Node* call) const {
  auto it = callees_.find(call);
  return it != callees_.end() ? &it->second : nullptr;
}
const Type* TypeInfo::DeclType(const ast::Node* decl) const { return lookup(declTypes_, decl); }

void TypeInfo::recordExpr(const ast::Node* expr, const Type* t) {
  if (expr && t) exprs_.insert_or_assign(expr, t);
}
void TypeInfo::recordCallSig(const ast::Node* call, const Func* sig) {
  if (call && sig) callSigs_.insert_or_assign(call, sig);
}
void TypeInfo::recordSubSig(const ast::Node* sub, const Func* sig) {
  if (sub && sig) subSigs_.insert_or_assign(sub, sig);
}
void TypeInfo::recordCallee(const ast::Node* call, const Callee& callee) {
  if (call) callees_.insert_or_assign(call, callee);
}
void TypeInfo::recordDeclType(const ast::Node* decl, const Type* t) {
  if (decl && t) declTypes_.insert_or_assign(decl, t);
}

TypeInfo* newTypeInfo() { return ast::make<TypeInfo>(); }

const Type* TypeOf(const TypeInfo* info, const ast::Node* expr) { return info ? info->TypeOf(expr) : nullptr; }
const Func* CallSig(const TypeInfo* info, const ast::Node* call) { return info ? info->CallSig(call) : nullptr; }
const Func* SubSig(const TypeInfo* info, const ast::Node* sub) { return info ? info->SubSig(sub) : nullptr; }
const Callee* CalleeOf(const TypeInfo* info, const ast::Node* call) { return info ? info->CalleeOf(call) : nullptr; }

}  // namespace vorn::typecheck
