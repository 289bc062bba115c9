// What one module's check hands out: the typing results (`TypeInfo`, keyed by
// the very node of the syntax tree, never an equal copy), the module's
// interface (`ModuleType`) and the error record (`Error`). The C back end
// reads `TypeInfo` through `TypeOf`, `CallSig` and `SubSig`; the free forms of
// those accept an absent `TypeInfo` and then give nothing.
// Tested by tests/unit/typecheck_types_test.cpp and typecheck_module_test.cpp.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "ast/ast.h"
#include "token/token.h"
#include "typecheck/types.h"

namespace vorn::typecheck {

// A type error: position and message; printed "%d:%d: %s".
struct Error {
  token::Position Pos;
  std::string Msg;
  std::string String() const;
};

class TypeInfo {
 public:
  // Null when nothing was recorded for the node.
  const Type* TypeOf(const ast::Node* expr) const;
  const Func* CallSig(const ast::Node* call) const;
  const Func* SubSig(const ast::Node* sub) const;
  // The record a class or enum declaration of this module made: classes
  // and enums compare by name, so a value's type tells which module's
  // declaration it is only by this identity.
  const Type* DeclType(const ast::Node* decl) const;

  // Each does nothing when the node or the type is absent; a later record of
  // a node replaces the earlier one.
  void recordExpr(const ast::Node* expr, const Type* t);
  void recordCallSig(const ast::Node* call, const Func* sig);
  void recordSubSig(const ast::Node* sub, const Func* sig);
  void recordDeclType(const ast::Node* decl, const Type* t);

  // The nodes of interpolation pieces, which the language does not check,
  // are recorded apart: TypeOf and CallSig give the records of checked code
  // alone, which is what the lowerings of the back end take them for;
  // PieceTypeOf and PieceCallSig give those of a piece's nodes. Between
  // enterPieces and leavePieces, expressions and calls are recorded there.
  const Type* PieceTypeOf(const ast::Node* expr) const;
  const Func* PieceCallSig(const ast::Node* call) const;
  void enterPieces() { ++pieces_; }
  void leavePieces() { --pieces_; }
  // Drops what was recorded for a piece's node.
  void forgetPiece(const ast::Node* n);

  // Every expression with its recorded type, in no particular order.
  template <class F>
  void forEachExpr(F&& f) const {
    for (const auto& [n, t] : exprs_) f(n, t);
  }

 private:
  std::unordered_map<const ast::Node*, const Type*> exprs_;
  std::unordered_map<const ast::Node*, const Func*> callSigs_;
  std::unordered_map<const ast::Node*, const Func*> subSigs_;
  std::unordered_map<const ast::Node*, const Type*> declTypes_;
  int pieces_ = 0;
  std::unordered_map<const ast::Node*, const Type*> pieceExprs_;
  std::unordered_map<const ast::Node*, const Func*> pieceCallSigs_;
};

// A new, empty TypeInfo in the current node arena.
TypeInfo* newTypeInfo();

const Type* TypeOf(const TypeInfo* info, const ast::Node* expr);
const Func* CallSig(const TypeInfo* info, const ast::Node* call);
const Func* SubSig(const TypeInfo* info, const ast::Node* sub);

// A module's interface: its public declarations by name with their types,
// and the names declared without `pub`. Not a type of the language: Equal is
// identity and String names the module.
struct ModuleType {
  std::string Name;  // left empty by the checker
  std::map<std::string, const Type*, std::less<>> Members;
  std::set<std::string, std::less<>> Private;

  bool Equal(const ModuleType* other) const { return other == this; }
  std::string String() const { return "module " + Name; }
};

// Import alias (an import's last path segment) to the imported interface.
using Imports = std::map<std::string, const ModuleType*>;

}  // namespace vorn::typecheck
