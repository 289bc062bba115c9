// The lowering's own state, shared by the files that lower one family each
// (lower.cpp: functions, statements and the scalar and Str expressions;
// builtins.cpp: the calls of the prelude's rows). Not a public header:
// callers use lower.h.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lower/lower.h"
#include "prelude/builtins.h"

namespace vorn::lower {

namespace tc = typecheck;

// A call of a built-in as its row's lowering sees it: the arguments in the
// order of the row's signature (a method-form call's receiver first), the
// checker's instantiated signature (null for a call inside an
// interpolation's piece, which the checker records apart).
struct BuiltinCall {
  const ast::CallExpr* call = nullptr;
  const prelude::BuiltinRow* row = nullptr;
  const tc::Func* sig = nullptr;
  std::vector<const ast::Node*> args;
};

struct Binding {
  int slot;
  bool mut;
};

// The bindings of one block, by source name.
using Scope = std::unordered_map<std::string, Binding>;

// A module's tree and check; the root program's has the key "".
struct Unit {
  std::string key;
  const ast::Program* prog;
  const tc::TypeInfo* info;
};

// What lowering a function and calling it take beyond its code: its module,
// its substitution, and its header (kept apart from the Function, which is
// moved out of the program while its body is written).
struct Job {
  const Unit* unit;
  Subst subst;
  std::vector<const Ty*> params;
  const Ty* ret;
};

// The state of the function being lowered.
struct FnState {
  Function* fn = nullptr;       // the function being written
  const Unit* unit = nullptr;   // its module
  const tc::TypeInfo* info = nullptr;  // its module's check
  Subst subst;                  // its type parameters' Tys (an instantiation's)
  std::vector<Scope> scopes;    // innermost last; [0] holds the parameters and the body's own bindings
  std::unordered_map<std::string, const Ty*> nameTys;  // each source name's one Ty in this function
  int depth = 0;                // nesting of the expression being lowered
};

// A block's value: its tail operand, or that every path through it left the
// function (a return), so nothing follows it.
struct Tail {
  Operand value;
  bool left = false;
};

class Lowerer {
 public:
  Lowerer(const ast::Program* prog, const tc::TypeInfo* info, TyTable& tys, const std::vector<ModuleIn>& modules)
      : tys_(tys) {
    units_.reserve(modules.size() + 1);
    units_.push_back(Unit{"", prog, info});
    for (const ModuleIn& m : modules) units_.push_back(Unit{m.key, m.prog, m.info});
  }

  std::expected<Program, Declined> run();

 private:
  // ---- failure and small helpers
  Operand decline(const ast::Node* at, std::string why) {
    if (!declined_) declined_ = Declined{at, std::move(why)};
    return {};
  }
  bool failed() const { return declined_.has_value(); }
  const Ty* prim(TyKind k) { return tys_.Prim(k); }
  Operand constant(TyKind k, std::int64_t i, double f = 0) {
    Operand o;
    o.kind = Operand::Kind::Const;
    o.ty = prim(k);
    o.i = i;
    o.f = f;
    return o;
  }
  Operand unit() { return constant(TyKind::Unit, 0); }
  Operand slotOperand(int slot) {
    Operand o;
    o.kind = Operand::Kind::Slot;
    o.ty = fs_->fn->slots[slot].ty;
    o.slot = slot;
    return o;
  }
  int newSlot(SlotKind k, const Ty* ty, std::string source = {}, bool mut = false) {
    fs_->fn->slots.push_back(Slot{k, ty, std::move(source), mut, false, {}});
    return static_cast<int>(fs_->fn->slots.size()) - 1;
  }
  Inst& emit(Op op, const ast::Node* at, int dst = -1, Operand a = {}, Operand b = {}) {
    fs_->fn->code.push_back(Inst{op, dst, a, b, {}, -1, false, at});
    return fs_->fn->code.back();
  }
  // d = op(a, b) into a fresh temporary of type `ty`.
  Operand compute(Op op, const ast::Node* at, const Ty* ty, Operand a, Operand b = {}) {
    int d = newSlot(SlotKind::Temp, ty);
    emit(op, at, d, a, b);
    return slotOperand(d);
  }
  // The checker's type of an expression, when it is one of the value types
  // built here; null (and declined) otherwise.
  const Ty* tyOf(const ast::Node* e);
  // A Str constant of the text, interned in the program.
  Operand strConst(std::string_view text);
  // Marks a value made here for one owner: fresh when its type is counted.
  Operand made(Operand v) {
    v.fresh = Counted(v.ty);
    return v;
  }
  // A value no one reads: a fresh one is released (Drop).
  void discard(const ast::Node* at, const Operand& v) {
    if (v.fresh) emit(Op::Drop, at, -1, v);
  }

  // ---- program and functions
  bool checkUnit(const Unit& u);
  int declareFunction(const ast::SubDecl* s, const Unit& u, Subst subst, std::vector<const Ty*> typeArgs);
  int instance(const ast::CallExpr* e, const ast::SubDecl* decl, const Unit& u, const tc::Func* sig,
               const std::vector<Operand>& args);
  bool distinctNames();
  void lowerFunction(Function& f, const Unit* unit, Subst subst);
  void leave(const ast::Node* at, Operand v);

  // ---- statements
  Tail block(const std::vector<ast::Stmt*>& stmts, bool ownScope);
  void binding(const ast::BindingStmt* b);
  void whileStmt(const ast::WhileStmt* w);
  void forStmt(const ast::ForStmt* f);
  bool bindName(const ast::Node* at, const std::string& name, const Ty* ty);

  // ---- expressions
  Operand expr(const ast::Node* e);
  Operand lowerExpr(const ast::Node* e);
  Operand condition(const ast::Node* e);
  Operand unary(const ast::UnaryExpr* e);
  Operand binary(const ast::BinaryExpr* e);
  Operand shortCircuit(const ast::BinaryExpr* e);
  Operand call(const ast::CallExpr* e);
  // Whether a sub of the module being lowered bears the name.
  bool subNamed(std::string_view name) const;
  Operand stringLit(const ast::StringLiteral* lit);
  Operand concat(const ast::BinaryExpr* e, Operand l, Operand r);
  Operand ifExpr(const ast::IfExpr* e);
  template <class Branch>
  void chain(const ast::IfExpr* e, Branch& branch);
  Operand hold(Operand v, const ast::Node* at, const ast::Node* next);
  const Binding* lookup(const std::string& name) const;

  // ---- enums and match (enums.cpp)
  bool enumDecl(const Unit& u, const ast::EnumDecl* e);
  bool recursiveEnum(const Ty* t);
  bool enumCNames();
  Operand bareVariant(const ast::Node* e, const std::string& name);
  Operand variantCall(const ast::CallExpr* e, const tc::Callee& c);
  Operand enumSubCall(const ast::CallExpr* e, const tc::Callee& c);
  Operand matchExpr(const ast::MatchExpr* m);
  bool armTest(const ast::Node* p, const Operand& subject, int& opened);
  bool armBindings(const ast::Node* p, const Operand& subject);
  Operand literalPattern(const ast::LiteralPattern* lp, const Ty* want);

  // ---- built-ins (builtins.cpp): a call of a registry row goes to the
  // row's lowering, one member per row. A row that names an operation of
  // one Str goes through textOp.
  Operand builtin(const ast::CallExpr* e, const prelude::BuiltinRow& row, const tc::Func* sig, bool methodForm);
  std::vector<Operand> builtinArgs(const BuiltinCall& c);
  Operand textOp(const BuiltinCall& c, Op op);
#define VORN_BUILTIN_LOWERING(id, name, sig, recv, body, lowering, flags) Operand lowering(const BuiltinCall& c);
  VORN_BUILTINS(VORN_BUILTIN_LOWERING)
#undef VORN_BUILTIN_LOWERING

  TyTable& tys_;
  Program out_;
  std::vector<Unit> units_;                                   // the root first, then the modules
  std::unordered_map<const ast::Node*, const Unit*> unitOf_;  // each sub → its module
  std::vector<Job> jobs_;                                     // one per function of out_.funcs
  std::unordered_map<const ast::SubDecl*, int> plain_;        // a sub that is not generic → its function
  std::unordered_map<const ast::SubDecl*, const Ty*> methodOwner_;  // an enum's sub → the enum
  // A generic sub and its type arguments → the function lowered for them.
  std::map<std::pair<const ast::SubDecl*, std::vector<const Ty*>>, int> instances_;
  std::optional<Declined> declined_;
  FnState* fs_ = nullptr;  // the function being lowered
  std::unordered_map<std::string, int> strIndex_;  // text → index in out_.strs
  bool inPiece_ = false;   // lowering an interpolation's piece: its nodes' types are recorded apart
  // `$s = $s ~ x` and `$s = "$s..."`: the binding set again and the
  // expression that may append to it in place, taking its reference.
  const ast::Node* appendInit_ = nullptr;
  int appendSlot_ = -1;
};

}  // namespace vorn::lower
