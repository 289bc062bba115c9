// What one module's check hands out: the typing results (`TypeInfo`, keyed by
// the very node of the syntax tree, never an equal copy), the module's
// interface (`ModuleType`) and the error record (`Error`). The C back end
// reads `TypeInfo` through `TypeOf`, `CallSig` and `SubSig`; the free forms of
// those accept an absent `TypeInfo` and then give nothing. `CalleeOf` tells
// what each call reaches, as the checker decided it.
// Tested by tests/unit/typecheck_types_test.cpp and typecheck_module_test.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "prelude/builtins.h"
#include "token/token.h"
#include "typecheck/types.h"

namespace vorn::typecheck {

// A type error: position and message; printed "%d:%d: %s".
struct Error {
  token::Position Pos;
  std::string Msg;
  std::string String() const;
};

// What a call reaches. The kinds, by the form of the call:
//   f(...)       Sub, Builtin, FuncValue (a local or parameter of Func type)
//   mod::f(...)  Sub with Module set
//   x.m(...)     Method, Sub or Builtin with MethodForm set, RegexAssoc
//   T.f(...)     Assoc, GrammarParse, RegexAssoc (`Regex.compile`)
//   V(...)       Variant, Carrier (`Some`, `Ok`, `Err`)
//   C(x: ...)    Construction
//   e(...)       FuncValue (a call result, a lambda, any other expression)
enum class CalleeKind : std::uint8_t {
  Unresolved,    // nothing the checker could tell: a value that is no function,
                 // an unknown member, a method on an open receiver
  Sub,           // a sub of this module or, with Module set, of an imported one
  Builtin,       // a prelude function
  Method,        // a class's or enum's own method; the receiver is no argument
  Assoc,         // a class's or enum's associated function
  Variant,       // an enum variant with a payload
  Carrier,       // the constructor Some, Ok or Err
  Construction,  // a class construction with named arguments
  FuncValue,     // a value of function type; what it holds is known only at run time
  RegexAssoc,    // `compile`, `escape` or `literal` of the built-in Regex
  GrammarParse,  // `parse` of a grammar
};

struct Callee {
  CalleeKind Kind = CalleeKind::Unresolved;
  // The call's own spelling of what it calls: the sub, method, function or
  // variant name (the member of `mod::f`, the `m` of `x.m`).
  std::string_view Name;
  // The declaration called: the SubDecl of Sub, Method and Assoc, the
  // VariantDecl of Variant; null for every other kind, and where the
  // callee's record was made without one.
  const ast::Node* Decl = nullptr;
  // The type the member belongs to: the ClassType or EnumType of Method,
  // Assoc, Variant and Construction, the GrammarType of GrammarParse; for a
  // Builtin in method form, the receiver type that chose its rule.
  const Type* Owner = nullptr;
  // The prelude row of a Builtin; null for every other kind.
  const prelude::BuiltinRow* Row = nullptr;
  // The import alias of `mod::f(...)`; empty for every other call.
  std::string_view Module;
  // `x.m(a)` reaching a Sub or Builtin, which takes x as its first argument:
  // Sig's first parameter is then the receiver's.
  bool MethodForm = false;
  // The signature the call was checked against, the call's own type
  // parameters substituted (those it left open stay): CallSig's record for
  // a call checked against a function type; for a Builtin typed by its
  // receiver's rule, what the rule checked each argument against and its
  // result. Null for Construction and Unresolved.
  const Func* Sig = nullptr;
};

class TypeInfo {
 public:
  // Null when nothing was recorded for the node.
  const Type* TypeOf(const ast::Node* expr) const;
  const Func* CallSig(const ast::Node* call) const;
  const Func* SubSig(const ast::Node* sub) const;
  // Null for a node that is no call the checker typed.
  const Callee* CalleeOf(const ast::Node* call) const;
  // The record a class or enum declaration of this module made: classes
  // and enums compare by name, so a value's type tells which module's
  // declaration it is only by this identity. For a binding with a type
  // annotation, the type the annotation names: what an initial value the
  // checker leaves open (an empty list) is bound as. For a sub's parameter
  // annotated Func[...], which is checked as open, the annotation's
  // function type.
  const Type* DeclType(const ast::Node* decl) const;
  // The instantiated form of a type the checker holds as a generic class or
  // enum without its arguments (`Box[Int]` is checked as Box), for the back
  // end: the same type with each generic class or enum an instantiated
  // record (ClassType::Generic, Args). Kept for annotations (the TypeExpr
  // node: a binding's, a parameter's, a result's, a field's, a payload's),
  // for constructions of a generic class and variant calls of a generic
  // enum (the call node: its arguments as the call's values bound them, an
  // argument they leave open Unknown), and for a variant without payload
  // standing where an annotated type is expected (a binding's value, an
  // argument). Null where the plain record says all.
  const Type* InstTypeOf(const ast::Node* n) const;

  // Each does nothing when the node or the type is absent; a later record of
  // a node replaces the earlier one.
  void recordExpr(const ast::Node* expr, const Type* t);
  void recordCallSig(const ast::Node* call, const Func* sig);
  void recordSubSig(const ast::Node* sub, const Func* sig);
  void recordCallee(const ast::Node* call, const Callee& callee);
  void recordDeclType(const ast::Node* decl, const Type* t);
  void recordInstType(const ast::Node* n, const Type* t);

  // The nodes of interpolation pieces, which the language does not check,
  // are recorded apart: TypeOf and CallSig give the records of checked code
  // alone, which is what the lowerings of the back end take them for;
  // PieceTypeOf and PieceCallSig give those of a piece's nodes. Between
  // enterPieces and leavePieces, expressions and calls are recorded there.
  const Type* PieceTypeOf(const ast::Node* expr) const;
  const Func* PieceCallSig(const ast::Node* call) const;
  // What a piece's call reaches, as CalleeOf tells it for checked code.
  const Callee* PieceCalleeOf(const ast::Node* call) const;
  // A piece's node's instantiated form, as InstTypeOf tells it for checked
  // code (a variant call of a generic enum).
  const Type* PieceInstTypeOf(const ast::Node* n) const;
  bool InPieces() const { return pieces_ > 0; }
  void enterPieces() { ++pieces_; }
  void leavePieces() { --pieces_; }
  // Drops what was recorded for a piece's node.
  void forgetPiece(const ast::Node* n);

  // A lambda whose parameters the checker left open (`{ $_ * 2 }`, an
  // unannotated parameter) is typed once more, for the back end alone, with
  // the argument types of the calls of the function value it makes, when
  // they all agree, or, where no call reaches it, with each open parameter
  // an Int (a Bool where an Int does not type); nothing is reported and
  // nothing checked by that typing. Its records (the lambda's own, and those of every node of its
  // body, pieces included) are kept apart: RetypedOf and RetypedInstOf give
  // them, as TypeOf and InstTypeOf give those of checked code. Between
  // enterRetype and leaveRetype, expressions are recorded there (TypeOf and
  // InstTypeOf read them first) and no call, declaration or sub is.
  const Type* RetypedOf(const ast::Node* n) const;
  const Type* RetypedInstOf(const ast::Node* n) const;
  // What a call in such a lambda reaches as typed again (a method of the
  // prelude on a parameter the check left open), where the typing again
  // recorded one; CalleeOf keeps the check's.
  const Callee* RetypedCalleeOf(const ast::Node* call) const;
  bool Retyping() const { return retyping_ > 0; }
  void enterRetype() { ++retyping_; }
  void leaveRetype() { --retyping_; }
  // Drops what the typing again recorded for a node.
  void forgetRetyped(const ast::Node* n);

  // Every expression with its recorded type, in no particular order.
  template <class F>
  void forEachExpr(F&& f) const {
    for (const auto& [n, t] : exprs_) f(n, t);
  }
  // Every instantiated form recorded (InstTypeOf's and PieceInstTypeOf's,
  // not a typing again's), in no particular order.
  template <class F>
  void forEachInstType(F&& f) const {
    for (const auto& [n, t] : instTypes_) f(n, t);
    for (const auto& [n, t] : pieceInstTypes_) f(n, t);
  }

 private:
  std::unordered_map<const ast::Node*, const Type*> exprs_;
  std::unordered_map<const ast::Node*, const Func*> subSigs_;
  // One entry per call, holding its callee and what CallSig gives (every
  // call checked against a function type records both): a module records
  // one per call, and a table of small entries indexing the records is
  // cheaper to fill than one holding them.
  struct CallRecord {
    Callee callee;
    const Func* sig = nullptr;  // CallSig's answer
  };
  std::uint32_t callIndex(const ast::Node* call);
  std::unordered_map<const ast::Node*, std::uint32_t> calls_;
  std::vector<CallRecord> callRecords_;
  std::unordered_map<const ast::Node*, const Type*> declTypes_;
  std::unordered_map<const ast::Node*, const Type*> instTypes_;
  int pieces_ = 0;
  std::unordered_map<const ast::Node*, const Type*> pieceExprs_;
  std::unordered_map<const ast::Node*, const Func*> pieceCallSigs_;
  std::unordered_map<const ast::Node*, Callee> pieceCallees_;
  std::unordered_map<const ast::Node*, const Type*> pieceInstTypes_;
  int retyping_ = 0;
  std::unordered_map<const ast::Node*, const Type*> retypedExprs_;
  std::unordered_map<const ast::Node*, const Type*> retypedInstTypes_;
  std::unordered_map<const ast::Node*, Callee> retypedCallees_;
};

// A new, empty TypeInfo in the current node arena.
TypeInfo* newTypeInfo();

const Type* TypeOf(const TypeInfo* info, const ast::Node* expr);
const Func* CallSig(const TypeInfo* info, const ast::Node* call);
const Func* SubSig(const TypeInfo* info, const ast::Node* sub);
const Callee* CalleeOf(const TypeInfo* info, const ast::Node* call);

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

// The part of annotation `ann` that names `name` alone, if any: where a
// type only another module declares stands bare within it.
const ast::TypeExpr* BareTypeNamed(const ast::TypeExpr* ann, std::string_view name);

}  // namespace vorn::typecheck
