// The lowering's own state, shared by the files that lower one family each
// (lower.cpp: functions, statements and the scalar and Str expressions;
// builtins.cpp: the calls of the prelude's rows). Not a public header:
// callers use lower.h.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lower/accept.h"
#include "lower/lower.h"
#include "lower/slot_scope.h"
#include "prelude/builtins.h"

namespace vorn::lower {

namespace tc = typecheck;

// A block around a lambda and the place in it of the statement holding it.
struct BlockAt {
  const ast::Block* block;
  std::size_t at;
};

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

// Whether lists of the type are built here: of Int, Float, Bool or Str,
// or of lists or maps of those (lists.cpp).
bool ListTyTaken(const Ty* t);
// Whether a sub's parameter or result may be of the type: a list of maps
// may not: it is refused there (lists.cpp).
bool SignatureTy(const Ty* t);
// Whether a class field or an enum payload may be of the type: Int, Float,
// Bool, Str or a flat list of those, the ones the back end stores there
// (lists.cpp).
bool FieldTy(const Ty* t);
// Whether a binding's annotation names a list type, and its text as a Ty's
// String() writes it ("List[List[Int]]").
bool ListAnnotation(const ast::TypeExpr* t);
std::string AnnotationText(const ast::TypeExpr* t);
// A Map the back end holds: Str keys and Int, Float, Bool or Str values,
// or lists or maps of those (maps.cpp).
bool MapTy(const Ty* t);
// A Map of Str keys to Int, Float, Bool or Str values.
bool FlatMapTy(const Ty* t);
// A List of Int, Float, Bool or Str (lists.cpp).
bool FlatListTy(const Ty* t);
// The tag naming `t` in an instantiation's name ("Str", "List_int",
// "Option_str", "geo.Point"), or none when the back end makes no copy with
// such a parameter or result (generics.cpp).
std::optional<std::string> InstanceTag(const Ty* t, bool result);
// Whether an instantiation's parameter or result of Ty `t` is one the back
// end specialises: an instantiation of a generic class or enum only
// as a result whose annotation names it with its arguments (`Box[T]`),
// not as a bare type parameter (generics.cpp).
bool GenericAnnotation(const tc::TypeInfo* info, const ast::TypeExpr* ann, const Ty* t, bool result);

// A sub's parameter whose function type the checker leaves open: one
// without annotation that the body calls with arguments, or annotated with
// a bare `Func` (funcs.cpp).
bool OpenFuncParam(const ast::SubDecl* s, const ast::Param* p);
// A parameter whose function type the caller's argument tells: an open one,
// or, in a sub that is not generic, one annotated `Func[P..., R]`; and a
// module's sub, not generic, with such a parameter, lowered once per
// signature of the functions given.
bool CopiedFuncParam(const ast::SubDecl* s, const ast::Param* p);
bool OpenFuncSub(const ast::SubDecl* s);
// A class's or an enum's sub, not generic, with an open parameter: not
// built yet.
bool OpenFuncMember(const ast::SubDecl* s);
// Whether the call recorded `c`, reaching `d`, reaches a sub of those or a
// generic one: one the passes before any body specialise (or, a member,
// one not built yet).
bool SpecialisedCall(const tc::Callee& c, const ast::SubDecl* d);
// The lambdas whose closures a sub returns, the one its callers call by
// first; none when it returns other values too (funcs.cpp).
std::vector<const ast::LambdaExpr*> ReturnedLambdas(const ast::SubDecl* s);
// A function Ty's tag in an instantiation's name ("Func_Int_Str").
std::string FuncTag(const Ty* t);

// A call's arguments as its callee takes them: a method-form call's
// receiver first (builtins.cpp).
std::vector<const ast::Node*> CallArgs(const ast::CallExpr* e, bool methodForm);

// Whether the tree holds no interpolation but of plain pieces and no call
// of a generic sub (or one the checker has no record of). `specialised`:
// the names of the subs the back end specialises (generic, taking an open
// function, or a method with type parameters of its own), by which a
// piece's method-form call may be found.
using SubNames = std::unordered_set<std::string>;
bool Inert(const ast::Node* n, const tc::TypeInfo* info, const SubNames& specialised);

// The enum a variant callee builds, its declaration's record for an
// instantiation's; null for a callee of another kind (enums.cpp).
const tc::EnumType* VariantEnum(const tc::Callee* c);

// A pattern every value matches: a wildcard or a bare name.
inline bool irrefutable(const ast::Node* p) {
  return ast::isa<ast::WildcardPattern>(p) || ast::isa<ast::BindingPattern>(p);
}

// The expression block `b` ends with, when its last statement is one.
inline const ast::Node* blockTail(const ast::Block* b) {
  auto* e = b && !b->Stmts.empty() ? ast::dynCast<ast::ExprStmt>(b->Stmts.back()) : nullptr;
  return e ? e->Expr : nullptr;
}

// The name of a lambda's parameter `i`; `$_` for a lambda naming none.
inline std::string lambdaParam(const ast::LambdaExpr* l, std::size_t i) {
  return l->Params.empty() ? std::string("$_") : l->Params[i]->Name;
}

// Whether lowering `e` may set a binding (a branch of an if inside it may);
// past a small budget of nodes, yes.
bool MaySetBinding(const ast::Node* e);

// Sets a context's carrier (Lowerer::expectTy_) for a scope of lowering,
// where `t` gives one, and puts the one before back.
class ExpectScope {
 public:
  ExpectScope(const Ty*& slot, const Ty* t) : scope_(slot, t ? t : slot) {}

 private:
  SlotScope<const Ty*> scope_;
};

// The carrier the context gives a bare Some, Ok, Err or None inside an
// interpolation's piece, where there are none of the checker's records:
// known where the lowering can tell it (the sub's own carrier result, a
// plain sub's parameter annotated with a carrier), with that carrier or
// none. Any other context (an if, a match, a binding, a lambda, other
// calls) leaves it unknown.
struct PieceWant {
  bool known = false;
  const Ty* ty = nullptr;
};

// Sets the piece context's carrier for a scope of lowering.
using PieceWantScope = SlotScope<PieceWant>;

struct Binding {
  int slot;
  bool mut;
  // A parameter of the function: the back end holds parameters in a
  // scope around the body's block, so a `mut` binding of the name there is
  // a C local of its own.
  bool param = false;
  // A lambda's capture: a binding of the scopes around the lambda, which
  // the body's own bindings of the name shadow.
  bool capture = false;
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
  // Function `f` of module `u`, read by that module's check.
  FnState(Function* f, const Unit* u, Subst s = {}) : fn(f), unit(u), info(u->info), subst(std::move(s)) {}
  Function* fn = nullptr;       // the function being written
  const Unit* unit = nullptr;   // its module
  const tc::TypeInfo* info = nullptr;  // its module's check
  Subst subst;                  // its type parameters' Tys (an instantiation's)
  std::vector<Scope> scopes;    // innermost last; [0] holds the parameters and the body's own bindings
  // Per source name, the Ty of the one C local the back end gives every
  // binding of the name that no live binding of it encloses (a parameter,
  // the first binding, bindings of sibling blocks after it): such a local
  // bound at two types is refused.
  std::unordered_map<std::string, const Ty*> nameTys;
  int depth = 0;                // nesting of the expression being lowered
  // A lambda's body: the function whose scopes it sees (its captures are
  // read there when the closure is made) and, per captured slot there, the
  // Capture slot here.
  FnState* parent = nullptr;
  std::vector<std::pair<int, int>> captured;  // (slot in parent, Capture slot here)
  // Views of the parent's blocks the captures read (cells.cpp): (the view's
  // cell, the outer binding that fills it, or -1 where none is visible and
  // the cell starts with its type's zero), in the parent.
  std::vector<std::pair<int, int>> fills;
  const ast::SubDecl* root = nullptr;  // the sub whose body holds it, lambdas and all
  bool refusalMet = false;  // a refusal of the verdict was met here (refusedAt)
  // The temporaries standing for refused nodes (refusedValue): a program
  // with one is never built, so what would only use one is not lowered.
  std::unordered_set<int> standIns;
  // The slots of empty maps annotated as maps of functions, held as maps
  // of Ints (Verdict::intMaps).
  std::unordered_set<int> intMaps;
  // Mutable function values set to a function of another signature.
  std::unordered_set<int> resigned;
  PieceWant want;     // the context's carrier for a constructor in a piece, here
  PieceWant subWant;  // the sub's own (a return's), as the body starts
};

// A block's value: its tail operand, or that every path through it left the
// function (a return), so nothing follows it.
struct Tail {
  Operand value;
  bool left = false;
};

// An Option or Result the back end holds: its payloads Int, Float, Bool,
// Str, a parse-tree node or a class or enum that is not generic
// (carriers.cpp); or one of the regex family's: Option[Match] and
// Result[Regex, Str].
bool CarrierTy(const Ty* t);
// An Option or Result of Int, Float, Bool or Str only.
bool PlainCarrier(const Ty* t);
// Int, Float, Bool or Str (lists.cpp).
bool PlainTy(const Ty* t);
// Whether a carrier holds a class or an enum on some side: none is
// printed, and fewer rows of them are built (carriers.cpp).
bool StructCarrier(const Ty* t);
// Whether a carrier holds a parse-tree node on some side (carriers.cpp).
bool HoldsBush(const Ty* t);
// Option[Match] or Result[Regex, Str] (regex.cpp): rows that call a
// function on them, their printing (a Regex payload) and branches giving
// them are built or refused by rules of their own.
bool RegexCarrier(const Ty* t);
// An Option of a Regex: a carrier with no text and no callback rows.
bool RegexPayload(const Ty* t);

class Lowerer {
 public:
  Lowerer(const ast::Program* prog, const tc::TypeInfo* info, TyTable& tys, const std::vector<ModuleIn>& modules,
          const Verdict& verdict)
      : tys_(tys), verdict_(&verdict) {
    units_.reserve(modules.size() + 1);
    units_.push_back(Unit{"", prog, info});
    for (const ModuleIn& m : modules) units_.push_back(Unit{m.key, m.prog, m.info});
  }

  std::expected<Program, Declined> run();

 private:
  // ---- failure and small helpers
  bool stoppedAtRefusal(Function& f, const Unit& u, std::size_t metBefore);
  bool refusedBefore(Function& f, const Unit& u);
  bool setAsideRest(Function& f, const Unit& u, const ast::Node* at);
  bool restNamesGenericOtherTypes(const Function& f, const Unit& u, const ast::Node* at) const;
  const std::unordered_map<const ast::SubDecl*, std::size_t>& compileRanks();
  const ast::Node* refusedReceiver(const ast::Node* n) const;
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
  Operand slotOperand(int slot) { return Operand::OfSlot(slot, fs_->fn->slots[slot].ty); }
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
  // The checker's record of `e`: its instantiated form (TypeInfo::InstTypeOf)
  // where the checker keeps one, else its type (a piece's, in a piece).
  const tc::Type* recordOf(const ast::Node* e) const;
  // The checker's type and callee of `e` as written, without recordOf's
  // instantiated form: a piece's records in a piece.
  const tc::Type* typeRecord(const ast::Node* e) const;
  const tc::Callee* calleeRecord(const ast::Node* e) const;
  // A Str constant of the text, interned in the program.
  Operand strConst(std::string_view text);
  // useClass or useEnum for a class or an enum Ty, and for a generic one's
  // instance a carrier holds; true for any other.
  bool useNominal(const ast::Node* at, const Ty* t) {
    if (t->kind == TyKind::Option || t->kind == TyKind::Result) return useCarried(at, t);
    return t->kind == TyKind::Class ? useClass(at, t) : t->kind != TyKind::Enum || useEnum(at, t);
  }
  bool useCarried(const ast::Node* at, const Ty* t);
  // Marks a value made here for one owner: fresh when its type is counted.
  Operand made(Operand v) {
    v.fresh = Counted(v.ty);
    return v;
  }
  // A value no one reads: a fresh one is released (Drop).
  void discard(const ast::Node* at, const Operand& v) {
    if (v.fresh) emit(Op::Drop, at, -1, v);
  }

  // ---- the acceptance pass's verdict (lower.cpp)
  // The refusal the verdict holds at `n`, noted as met in the function being
  // lowered; null when it holds none.
  const codegen::Refused* refusedAt(const ast::Node* n);
  // An if or match whose branches are lowered: refused there where the
  // verdict says so (afterBranches), declined where it cannot tell.
  void branchesLowered(const ast::Node* e);
  // Whether the text of a value of `t` asked for at `at` is refused: a
  // class the file's sections refuse (noted as met there).
  bool unprintableClass(const ast::Node* at, const Ty* t);
  // Whether laying out enum `t` at `at` is refused: one the file's
  // sections refuse (noted as met there); unlaidEnumText, for its text.
  bool unlaidEnum(const ast::Node* at, const Ty* t);
  bool unlaidEnumText(const ast::Node* at, const Ty* t);
  const Ty* unlaidInText(const Ty* t, std::vector<const Ty*>& path, bool& again);
  // The refusal the verdict holds at `n` for the copy of a generic sub
  // being lowered (Verdict::inCopies), noted as met; null when none.
  const codegen::Refused* refusedInCopy(const ast::Node* n);
  // Notes refusal `r` of node `n` as met in the function being lowered.
  void meet(const codegen::Refused& r, const ast::Node* n);
  // The refusal of declaration `d` with the file's sections, null when the
  // verdict holds none: such a declaration is lowered without a layout of
  // its own, as the program is refused.
  const codegen::Refused* refusedBySections(const ast::Node* d) const;
  // A refusal in the function of lambda `e`, which is not lowered, noted
  // as met there (Verdict::openBodies).
  void refusedLambda(const ast::LambdaExpr* e, const codegen::Refused& r);
  // An expression the verdict refuses: noted, and stood for by a temporary
  // of its type, so that what follows is lowered too (it may decline, or
  // make instantiations the compile order reaches first).
  Operand refusedValue(const ast::Node* e);
  // What stands for `e` over a refused node's stand-in (a field or a method
  // of one): a temporary of the checker's type of `e` where it has a Ty,
  // else of Unit.
  Operand standInOf(const ast::Node* e);
  std::optional<Operand> unresolvedTextRow(const ast::CallExpr* e, const tc::Callee* c);
  bool specialisedUnder(const ast::Node* n);
  bool piecesSpecialised(const ast::StringLiteral* s);
  bool pieceInstance(const ast::CallExpr* e);
  bool pieceMethodOfTypedName(const ast::CallExpr* e);
  bool unfixedPieceVariant(const ast::CallExpr* e) const;
  bool restNeverLowered(const std::vector<ast::Stmt*>& stmts, std::size_t from) const;
  // Inert, in the function being lowered.
  bool inert(const ast::Node* n) const { return Inert(n, fs_->info, specialisedNames_); }
  // Whether `v` is refusedValue's stand-in in the function being lowered.
  bool standIn(const Operand& v) const {
    return v.kind == Operand::Kind::Slot && fs_ && fs_->standIns.contains(v.slot);
  }
  // The first in the compile order of the refusals met, if any; a decline
  // where their order is not known here.
  std::optional<codegen::Refused> verdictRefusal();

  // ---- program and functions
  bool checkUnit(const Unit& u);
  const tc::Type* importedParam(const Unit& u, const ast::Param* p) const;
  const tc::Type* importedType(const Unit& u, const ast::TypeExpr* ann, const tc::Type* retyped) const;
  const tc::Type* importedParts(const Unit& u, const ast::TypeExpr* ann, const tc::Type* checked) const;
  bool importedRetype() const;
  int declareFunction(const ast::SubDecl* s, const Unit& u, Subst subst, std::vector<const Ty*> typeArgs);
  int instance(const ast::CallExpr* e, const ast::SubDecl* decl, const Unit& u, const tc::Func* sig,
               const std::vector<Operand>& args);
  bool sigStates(const ast::SubDecl* decl, const Unit& u, const tc::Func* sig, std::size_t i, const Ty* ty);
  bool distinctNames();
  void lowerFunction(Function& f, const Unit* unit, Subst subst);
  void leave(const ast::Node* at, Operand v);

  // ---- statements
  Tail block(const std::vector<ast::Stmt*>& stmts, bool ownScope);
  void binding(const ast::BindingStmt* b);
  void whileStmt(const ast::WhileStmt* w);
  void forStmt(const ast::ForStmt* f);
  void forList(const ast::ForStmt* f);
  bool bindName(const ast::Node* at, const std::string& name, const Ty* ty);
  // A name bound where the back end gives it a C local of its own (a
  // loop's variable, a pattern's name, a parameter of a lambda lowered in
  // place): of any type.
  bool freshName(const ast::Node* at, const std::string& name);
  // ---- the sub's own value (locals.cpp)
  // Notes each if whose value is the sub's result of a list or map type
  // (tailIfs_), and types the empty lists its branches end with.
  void noteTailIfs(const ast::SubDecl* s, const Ty* ret);
  void noteNominalTailIfs(const ast::SubDecl* s, const Ty* ret);
  bool untoldInstanceOf(const tc::Type* rec, const Ty* t);
  // Lowers a loop's body, whose value no one reads; notes the ifs that end
  // it (unusedIfs_).
  void loopBody(const ast::Block* body);

  // ---- expressions
  Operand expr(const ast::Node* e);
  Operand lowerExpr(const ast::Node* e);
  Operand condition(const ast::Node* e);
  Operand unary(const ast::UnaryExpr* e);
  Operand binary(const ast::BinaryExpr* e);
  Operand binaryOp(const ast::BinaryExpr* e);
  Operand shortCircuit(const ast::BinaryExpr* e);
  Operand call(const ast::CallExpr* e);
  bool inferredResult(const ast::Node* e, const Ty* lowered) const;
  bool untypedPieceNode(const ast::Node* e) const;
  const ast::SubDecl* namedPieceSub(const ast::CallExpr* e);
  // The calls of a piece without records made of the sub their name finds
  // (namedPieceSub): typed by its header.
  std::unordered_set<const ast::Node*> namedPieceCalls_;
  // The operand of a refused node being lowered (refusedValue).
  const ast::Node* refusedSide_ = nullptr;
  // The checker's record of a piece's call when it reaches a sub of the
  // program in the plain, module or method form, or an enum's method
  // called on a binding; null otherwise (calls.cpp).
  const tc::Callee* pieceSubCallee(const ast::CallExpr* e);
  Operand subCall(const ast::CallExpr* e, const ast::SubDecl* decl, const tc::Func* sig,
                  std::span<const ast::Node* const> argNodes);
  // Whether `a`, an argument of a generic sub called in a piece, is typed
  // there (calls.cpp).
  bool pieceArgTyped(const ast::Node* a);
  bool pieceCarrierCallbackTaken(const BuiltinCall& c, const ast::LambdaExpr* l);
  bool pieceCarrierReceiver(const ast::Node* recv, int depth);
  bool holdsRefusal(const ast::Node* n) const;
  bool pieceLambdaTyped(const ast::LambdaExpr* l);
  bool pieceListGet(const ast::Node* n);
  bool pieceReceiverCallTyped(const ast::CallExpr* recv);
  bool pieceCarrierTyped(const ast::Node* n, int depth);
  void pieceCarrierArg(const ast::Node* a, const Ty* param);
  void pieceVariantArg(const ast::Node* a, const Ty* param);
  PieceWant subPieceWant(const Function& f) const;
  PieceWant bindingPieceWant(const ast::BindingStmt* b);
  PieceWant branchesPieceWant(const ast::IfExpr* e) const;
  PieceWant inPlacePieceWant(const ast::LambdaExpr* l);
  bool keepsPieceWant(const ast::CallExpr* e, const tc::Callee* c) const;
  bool pieceListReceiver(const ast::Node* recv, int depth);
  bool pieceBuiltin(const ast::CallExpr* c) const;
  bool pieceBodyExpr(const ast::Node* n, int depth);
  bool pieceBodyStmt(const ast::Node* st, int depth);
  // Whether a variant construction in a piece is typed there (calls.cpp).
  bool pieceVariantTyped(const ast::CallExpr* e, const tc::Callee& c);
  bool madeVariantInst(const Ty* t);
  // The instance a piece's variant given to a plain sub is built as, where
  // its payloads leave it to the parameter (enums.cpp); null otherwise.
  const Ty* pieceArgVariantTy(const ast::CallExpr* e, const tc::Callee& c);
  // Whether the match `m` in a piece is built, where the subject's kind is
  // found from the piece alone (calls.cpp).
  bool pieceMatchTaken(const ast::MatchExpr* m);
  PieceWant pieceSubjectWant(const ast::MatchExpr* m);
  // `x.f(a)` reaching the sub f, x its first argument (calls.cpp).
  Operand methodFormSubCall(const ast::CallExpr* e, const tc::Callee& c);
  // `$o.is_ok()` on an Option, or an Option's method on a Result, which
  // the checker leaves unresolved: the call fails when it runs, after its
  // arguments; none for any other call (calls.cpp).
  std::optional<Operand> otherCarrierCall(const ast::CallExpr* e);
  // A call of a sub an argument of which never yields (a panic): the
  // program stops before the call, which is not made (calls.cpp).
  Operand neverArgs(const ast::CallExpr* e, const ast::SubDecl* decl, const std::vector<Operand>& args);
  // `Dot()`: a call of a value that is no function, without arguments,
  // which the checker leaves untyped; the program stops there, as the
  // interpreter does (calls.cpp).
  Operand callOfNoFunction(const ast::CallExpr* e);
  // Whether a sub of the module being lowered bears the name.
  bool subNamed(std::string_view name) const;
  Operand stringLit(const ast::StringLiteral* lit);
  // Whether print and a piece show a value of `t` (besides Str, Unit and Int).
  bool showable(const Ty* t);
  Operand concat(const ast::BinaryExpr* e, Operand l, Operand r);
  Operand ifExpr(const ast::IfExpr* e);
  template <class Branch>
  void chain(const ast::IfExpr* e, Branch& branch);
  Operand hold(Operand v, const ast::Node* at, const ast::Node* next);
  // For each node of a sequence, the first node from it on that may leave
  // through a `?`, that may set a binding, and that is more than a literal
  // or a name (the sequence's length where none is).
  struct Later {
    std::vector<std::size_t> leave, set, unplain;
  };
  Later laterOf(std::span<const ast::Node* const> nodes);
  // The expressions of an interpolation's pieces or a regex's splices in
  // order (the sequence laterOf reads), and for each piece the index among
  // them of the first expression after it (where holdAcross starts).
  struct PartExprs {
    std::vector<const ast::Node*> exprs;
    std::vector<std::size_t> after;
  };
  template <class Part>
  static PartExprs partExprs(const std::vector<Part*>& parts) {
    PartExprs out{{}, std::vector<std::size_t>(parts.size())};
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (parts[k]->Expr) out.exprs.push_back(parts[k]->Expr);
      out.after[k] = out.exprs.size();
    }
    return out;
  }
  Operand holdAcross(Operand v, const ast::Node* at, const Later& later, std::size_t from);
  std::vector<Operand> lowerArgs(std::span<const ast::Node* const> nodes, const ast::Node* at);
  std::vector<Operand> lowerArgs(const std::vector<ast::Expr*>& nodes, const ast::Node* at);
  const Binding* lookup(const std::string& name) const;

  // ---- lists (lists.cpp)
  // Declines a row's call given another number of arguments than the row
  // takes; the rows of every family share it.
  Operand declineForm(const BuiltinCall& c);
  Operand listLit(const ast::ListLiteral* e);
  bool forSplit(const ast::ForStmt* f);
  void loopWithVar(const ast::ForStmt* f, const Ty* elem, Op op, Operand a, Operand b = {});
  std::vector<const ast::Node*> splitArgs(const ast::Node* e);
  // `e`, when it is an empty list literal, is of the list type `t` that the
  // checker gave the place it stands in (a binding's annotation, a sub's
  // result, a parameter), where the checker leaves its element type open.
  void expectEmpty(const ast::Node* e, const Ty* t);
  Operand index(const ast::IndexExpr* e);
  Operand listEquality(const ast::BinaryExpr* e, Op op, Operand l, Operand r);
  // The receiver of a list row, lowered and checked to be a list; with the
  // row's other arguments after it.
  std::vector<Operand> listArgs(const BuiltinCall& c, std::size_t count);
  Operand listQuery(const BuiltinCall& c, Op op, std::size_t count, const Ty* result);
  Operand numericFold(const BuiltinCall& c, Op op);
  Operand listCut(const BuiltinCall& c, Op op);
  Operand textPieces(const BuiltinCall& c, Op op);
  // ---- carriers (carriers.cpp): Option and Result values
  Operand noneExpr(const ast::PascalExpr* e);
  Operand question(const ast::QuestionExpr* q);
  Operand carrierMake(const BuiltinCall& c, Op op);
  Operand carrierRead(const BuiltinCall& c, Op op, bool option, std::size_t extra);
  Operand holdFresh(Operand v, const ast::Node* at);
  // `v` bound to a temporary of its own, read from there.
  Operand bindTemp(const ast::Node* at, Operand v);
  bool mayLeave(const ast::Node* e);
  const Ty* carrierTyOf(const ast::Node* e);
  bool untoldCarrier(const ast::Node* e);
  void expectVariant(const ast::Node* e, const Ty* t);
  void expectVariantCall(const ast::Node* e, const Ty* t);
  bool freeParamRecord(const typecheck::Type* rec);
  const Ty* payloadCarrier(const ast::Node* e, Op op, const Ty* payload);
  const Ty* receiverSides(const ast::Node* e, const Ty* recv);
  TyKind receiverKind(const ast::Node* recv);
  const Ty* ifTyOf(const ast::Node* e);  // an if or a match
  bool droppedUntold(const ast::Node* e);
  bool recordFits(const ast::Node* e, const Ty* ty);
  bool openCollectionFits(const ast::Node* e, const Ty* ty);
  void bindingEmptyMap(const ast::BindingStmt* b);
  bool openLambdaTaken(const ast::LambdaExpr* e, const Ty* ty);
  // Whether the lambda is bound to a `$` name the sub never reads.
  bool unreadLambda(const ast::LambdaExpr* e);
  Operand unmade(const ast::LambdaExpr* e);
  Operand funcRead(const ast::Node* e, Operand v);
  bool funcParamOfSub(const std::string& name) const;
  bool funcParamOfMethod(const std::string& name) const;
  void afterInlineLoop(const ast::Node* loop);
  bool handedOnFunc(const ast::Node* arg, const Operand& v) const;
  bool openFuncFits(const typecheck::Type* rec, const Ty* ty);
  // ---- maps of Str keys (maps.cpp)
  Operand mapLiteral(const ast::MapLiteral* e);
  Operand mapIndex(const ast::IndexExpr* e);
  void mapFor(const ast::ForStmt* f);
  Operand mapUpdate(const BuiltinCall& c, Op op);
  Operand mapColumn(const BuiltinCall& c, Op op);
  bool carrierArmTest(const ast::Node* p, const Operand& subject, int& opened);
  bool carrierArmBindings(const ast::VariantPattern* v, const Operand& subject);
  Operand carrierPayload(const ast::VariantPattern* v, const Operand& subject);
  const Ty* expected() const;
  // ---- closures (closure.cpp): lambdas, function values and their calls
  Operand lambda(const ast::LambdaExpr* e);
  Operand callValue(const ast::CallExpr* e);
  // The slot a name the lambda being lowered reads from outside stands for
  // there: a Capture slot, made on the first read; -1 when none.
  int capture(const std::string& name, const ast::Node* at);
  bool sharedCaptureTy(const Ty* t);
  // Whether a statement from the lambda's on, in a block around it, binds
  // the name (closure.cpp).
  bool boundAfter(const ast::SubDecl* root, const ast::LambdaExpr* l, const std::string& name);
  bool reboundIn(const ast::SubDecl* root, const std::string& name);
  const std::vector<BlockAt>* blocksAroundLambda(const ast::SubDecl* root, const ast::LambdaExpr* l);
  // ---- bindings closures share (cells.cpp)
  bool cellName(const std::string& name);
  void openViews(const std::vector<ast::Stmt*>& stmts, bool unfilledOnly = false);
  void unfilledView(const std::vector<ast::Stmt*>& stmts, std::size_t j);
  int openView(const std::vector<ast::Stmt*>& stmts, const ast::BindingStmt* b, const Ty* t, bool mut);
  bool cellBinding(const ast::BindingStmt* b, const Operand& v, const Binding* own);
  bool cellSeesItsBinding(const ast::LambdaExpr* l, const std::string& name, bool mut);
  // Whether a sub returning a function is one the back end builds.
  bool funcResultTaken(const ast::SubDecl* s);
  // ---- open function parameters (funcs.cpp)
  bool openSub(const ast::SubDecl* s);
  bool openFuncArgs(const ast::CallExpr* e, const ast::SubDecl* decl, std::span<const ast::Node* const> argNodes,
                    const std::vector<Operand>& args);
  void openFuncSubst(const ast::SubDecl* decl, const std::vector<Operand>& args, Subst& subst,
                     std::vector<const Ty*>& typeArgs);
  bool namedClosure(const ast::Node* arg, const Ty* ty);
  bool closureCall(const ast::Node* arg, const Ty* ty);
  bool writtenClosure(const ast::Node* arg, const Ty* ty);
  const Ty* copiedFuncTy(const ast::Node* arg, const ast::SubDecl* decl, const ast::Param* p);
  const tc::Type* closureOfCall(const ast::CallExpr* call);
  const Ty* openPartsInt(const tc::Func* f);
  void noteCopiedLambdas(const ast::SubDecl* decl, std::span<const ast::Node* const> argNodes);
  const Ty* openParamTy(const ast::Param* p, const Subst& subst);
  const Ty* openFuncResult(const ast::SubDecl* s, const Subst& subst);
  const Ty* lambdaResult(const ast::SubDecl* s, const Unit& u, const Subst& subst);
  bool openParamRead(const ast::Node* e, const Operand& v);
  void noteGivenLambdas(const ast::SubDecl* decl, const tc::Func* sig, std::span<const ast::Node* const> argNodes);
  bool refusedGivenLambda(const ast::Node* arg, const Ty* ty) const;

  // ---- list rows taking a lambda written in place (callbacks.cpp)
  const ast::LambdaExpr* inPlaceLambda(const BuiltinCall& c, std::size_t at, std::size_t arity);
  Operand inPlaceBody(const ast::LambdaExpr* l, const std::vector<int>& slots);
  // Whether a return or `?` here leaves a lambda lowered in place; and the
  // leaving with `v` (callbacks.cpp).
  bool inInlineLambda() const { return inlineExit_ >= 0 && inlineExitFs_ == fs_; }
  void leaveInline(const ast::Node* at, Operand v);
  int eachElement(const BuiltinCall& c, const ast::LambdaExpr* l, std::size_t param, Operand held);
  Operand heldList(const BuiltinCall& c);
  void endEach(const BuiltinCall& c, Operand held);
  Operand listFromEach(const BuiltinCall& c, bool keepOnly);
  // A row refused once its lambda's body is lowered (Verdict::afterBranches):
  // the body runs over the held list's elements, or on the held carrier's
  // payload, and the call stands as a refused node of type `t` (refusedStandIn).
  // The lambda of `each` (or of a row refused once it ran) over the list,
  // its values dropped; false where that failed. dropEach: the same over
  // the held list with the lambda already found.
  bool eachOver(const BuiltinCall& c);
  bool dropEach(const BuiltinCall& c, const ast::LambdaExpr* l, Operand held);
  Operand refusedOverCarrier(const BuiltinCall& c, Operand held, bool onValue);
  Operand refusedStandIn(const BuiltinCall& c, const Ty* t);
  Operand heldCarrier(const BuiltinCall& c);
  Operand payloadBody(const BuiltinCall& c, const ast::LambdaExpr* l, Operand held, bool err);
  void armResult(const ast::Node* at, int res, Operand v);
  Operand carrierCallback(const BuiltinCall& c, bool onValue, Op wrap);
  Operand optionFilter(const BuiltinCall& c);
  // ---- enums and match (enums.cpp)
  bool enumDecl(const Unit& u, const ast::EnumDecl* e);
  bool enumSubs(const Unit& u, const ast::EnumDecl* e);
  bool recursiveEnum(const Ty* t);
  bool deepCarrier(const Ty* t);
  std::optional<Operand> elementOr(const BuiltinCall& c);
  bool enumCNames();
  Operand bareVariant(const ast::Node* e, const std::string& name);
  Operand variantCall(const ast::CallExpr* e, const tc::Callee& c);
  const tc::Type* openVariantInst(const ast::Node* e);
  bool expectedVariant(const ast::Node* e, std::expected<const Ty*, std::string>& t);
  const Ty* branchesEnumTy(const ast::Node* e);
  const Ty* plainCallResult(const ast::Node* v) const;  // a call of a plain sub: its result's Ty
  const Ty* genericCallResult(const ast::Node* v);
  bool payloadsFixAll(const ast::CallExpr* call);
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
  // ---- the regex family (regex.cpp)
  int regexSite(const ast::Node* pattern, const ast::Node* next, std::vector<Operand>& parts);
  Operand regexAssoc(const ast::CallExpr* e, std::string_view name);
  Operand matchOp(const ast::Node* at, const ast::Node* subject, const ast::Node* pattern, Op op = Op::MatchRegex);
  // (s ~~ /re/).is_some() and is_none(): whether it matches, no Match made.
  Operand matchTest(const ast::BinaryExpr* e, bool none);
  // Whether the checker types `e` a Match (the object of .text, [i], <name>).
  bool matchTyped(const ast::Node* e);
  Operand matchText(const ast::FieldExpr* e);
  Operand matchIndex(const ast::IndexExpr* e);
  Operand matchCapture(const ast::CaptureExpr* e);
  // Whether a regex literal known to have made the Match in `slot` names no
  // group `name` (reading it is refused).
  bool knownWithout(int slot, const std::string& name);
  // The function of the sub a replace_with call names as its callback.
  int matchCallbackSub(const BuiltinCall& c);
  // Whether its callback is a name bound to a Func[Match, Str].
  bool boundMatchCallback(const BuiltinCall& c);
#define VORN_BUILTIN_LOWERING(id, name, sig, recv, body, lowering, flags) Operand lowering(const BuiltinCall& c);
  VORN_BUILTINS(VORN_BUILTIN_LOWERING)
#undef VORN_BUILTIN_LOWERING

  // ---- grammars and parse trees (grammar.cpp)
  bool grammarDecl(const Unit& u, const ast::GrammarDecl* g);
  Operand grammarParse(const ast::CallExpr* e, const tc::Callee& c);
  Operand bushText(const ast::FieldExpr* e, Operand node);
  Operand bushCapture(const ast::CaptureExpr* e);
  // parse_int of a node's `.text`, read in place; none when the argument
  // is no node's text.
  std::optional<Operand> nodeTextParse(const BuiltinCall& c);
  // `.text == s` and `!=` with a node's text on a side, compared in place;
  // none when neither side is one.
  std::optional<Operand> nodeTextCompare(const ast::BinaryExpr* e);
  const ast::FieldExpr* nodeTextOf(const ast::Node* e);
  // parse_int(unwrap(m<name>)) of a Match whose group `name` is known,
  // read where it lies (regex.cpp); none otherwise.
  std::optional<Operand> matchGroupParse(const BuiltinCall& c);
  // The group every literal that may have made the Match in `slot` gives
  // `name` (the last so named), or -1 when they differ or one is unknown.
  int knownGroup(int slot, const std::string& name);

  // ---- classes (classes.cpp): class values, their construction, fields,
  // methods and associated functions.
  bool checkClass(const ast::ClassDecl* c, const Unit& u);
  bool declareClass(const ast::ClassDecl* c, const Unit& u);
  // A class's sub gets its class's key; a method's `$self` the class's Ty
  // (the checker records `$self` unannotated). Null for a sub of no class.
  const Ty* memberOf(const ast::SubDecl* s, Function& f);
  // Whether the program may hold values of the class `t`: its layout's
  // fields are all of types built here. Records the class for the printer.
  bool useClass(const ast::Node* at, const Ty* t);
  // Whether the sub of a generic class, without a result type, is one
  // refused at its header for the instantiation now laid out.
  bool resultRefusedHere(const ast::SubDecl* s) const;
  bool lateInstance() const;
  bool collectedBeforeBodies(const ast::Node* at, const ast::ClassDecl* decl) const;
  // The keys of the class instantiations first made late so
  // (lateInstance): what their subs refuse is met in phase kLatePhase.
  std::unordered_set<std::string> lateClasses_;
  static constexpr int kLatePhase = 4;
  Operand construct(const ast::CallExpr* e);
  Operand methodCall(const ast::CallExpr* e, const ast::SubDecl* m);
  Operand genericMethodCall(const ast::CallExpr* e, const ast::SubDecl* m);
  // A call of function `index`, each argument of its parameter's Ty.
  Operand callFunction(const ast::Node* at, int index, const std::vector<const ast::Node*>& nodes,
                       std::vector<Operand> args);
  // Whether a receiver that is no name is a call of a plain sub of the
  // module whose result annotation names a generic class's instantiation:
  // it is typed by that annotation to specialise a method.
  bool annotatedInstanceCall(const ast::Node* recv) const;
  // Whether such a receiver is a class's construction outside a piece.
  bool constructionReceiver(const ast::Node* recv) const;
  // A call in an interpolation's piece, which has no record: a class's
  // construction, or a method of the receiver's class when it has one by
  // that name; None otherwise.
  std::optional<Operand> pieceMethodCall(const ast::CallExpr* e);
  std::optional<Operand> methodOfReceiver(const ast::CallExpr* e, const tc::Type* recv);
  const Ty* heldReceiver(const ast::Node* recv);
  Operand fieldRead(const ast::FieldExpr* e);
  Operand privateField(const ast::IdentExpr* e);
  Operand getField(const ast::Node* at, Operand obj, std::string_view name, char mark);
  // The field of class `c` with the bare name, written with `mark` ('.'
  // public, '!' private); null when none. Found by a table made once per
  // class, so reading each of thousands of fields costs no scan.
  const ast::Field* declaredField(const ast::ClassDecl* c, std::string_view bare, char mark);
  std::unordered_map<const ast::ClassDecl*, std::unordered_map<std::string, const ast::Field*>> declaredFields_;
  // Two functions with one C name (a sub `P_m` beside the method m of P).
  bool distinctCNames();

  // ---- generic classes and enums (generics.cpp)
  // The checker's type of an annotation: its instantiated form where it
  // names a generic class or enum with arguments, else `plain`.
  static const tc::Type* annotated(const Unit& u, const ast::TypeExpr* ann, const tc::Type* plain);
  // Whether the program may hold values of the enum `t`; an instantiation
  // of a generic enum is laid out on its first use, and its subs declared.
  bool useEnum(const ast::Node* at, const Ty* t);
  // The function of the sub `s` of a generic class or enum for the
  // receiver's (or owner's) instantiation `owner`, or -1.
  // A sub with type parameters of its own (`sub with[U]($self, $u: U)`)
  // takes them from the call's arguments as lowered, the receiver first.
  int memberFunction(const ast::Node* at, const ast::SubDecl* s, const Ty* owner,
                     const std::vector<Operand>* args = nullptr);
  // `T.f(args)` of an associated function with type parameters of its own.
  Operand genericAssocCall(const ast::CallExpr* e, const ast::SubDecl* decl);
  // Whether no two instantiations share a C name.
  bool distinctKeys();

  TyTable& tys_;
  Program out_;
  const Verdict* verdict_;  // never null: the lowering always obeys a verdict
  // A refusal of the verdict met while lowering: where it sits in the
  // compile order (its phase: 0 the subs, methods and enum subs of each
  // module in declaration order, 1 the instantiations, 2 main, 3 the
  // lambdas' functions, kLatePhase the subs of a class instantiation first
  // made late; the rank in phase 0), the function it is met in,
  // and the order it was met in.
  struct Met {
    const codegen::Refused* refused;
    const ast::Node* at;
    const ast::SubDecl* decl;
    int phase;
    std::size_t rank;
    std::string fn;
    std::string owner;  // a class instantiation's key, for its subs
    const ast::LambdaExpr* lambda = nullptr;  // the lambda whose function it is met in
  };
  std::vector<Met> met_;
  const Met* firstLifted() const;
  std::unordered_map<const ast::SubDecl*, std::size_t> compileRanks_;  // compileRanks, made once
  // Plain subs refused as they start, with a parameter of no type here
  // (declareFunction).
  std::unordered_set<const ast::SubDecl*> untypedParams_;
  std::vector<Unit> units_;                                   // the root first, then the modules
  std::unordered_map<const ast::Node*, const Unit*> unitOf_;  // each sub → its module
  std::vector<Job> jobs_;                                     // one per function of out_.funcs
  std::unordered_map<const ast::SubDecl*, int> plain_;        // a sub that is not generic → its function
  // Subs a later sub of the same name in their module replaces: the checker
  // and the interpreter take the later, and nothing compiles these.
  std::unordered_set<const ast::SubDecl*> replaced_;
  std::unordered_map<const ast::SubDecl*, const Ty*> methodOwner_;  // an enum's sub → the enum
  // The subs of generic classes and enums: their declaration, and per
  // instantiation of it, each sub's function.
  std::unordered_map<const ast::SubDecl*, const ast::Node*> genericOwner_;
  std::map<std::tuple<const ast::SubDecl*, const Ty*, std::vector<const Ty*>>, int> members_;
  std::unordered_set<const Ty*> enumsUsed_;  // instantiations of generic enums laid out
  // Generic enums with an instantiation laid out that the verdict refuses
  // for a payload position holding an enum and another kind, with the
  // refusal of the first so laid out.
  std::map<const ast::EnumDecl*, const codegen::Refused*> mixedEnums_;
  // Of those, each instantiation so laid out (and its refusal), and the
  // refusal met where a body first lays one of an enum out (unlaidEnum).
  std::unordered_map<const Ty*, const codegen::Refused*> mixedTys_;
  std::map<const ast::Node*, const codegen::Refused*> mixedRefusals_;
  // The verdict's refusal of instance `t`, at its first mixed position;
  // null where none is (enums.cpp).
  const codegen::Refused* mixedInstance(const Verdict::InstanceMixes& mixes, const Ty* t) const;
  // Whether a copy ending in a value of another kind than its result is
  // one the verdict refuses (noted as met there).
  bool copyResultRefused(const ast::Node* at, const Ty* got);
  // Per generic enum declaration, the instantiation a variant call settles
  // that nothing else settles (openVariantInst); null when there is none.
  std::unordered_map<const ast::Node*, const tc::Type*> openInst_;
  // The instantiations of generic enums the back end makes before any
  // body, as far as the checker's records tell them (madeVariantInst);
  // filled on first use.
  std::optional<std::unordered_set<const Ty*>> madeVariantInsts_;
  bool generics_ = false;  // the program declares a generic class or enum
  // No sub, class or enum of the program is generic, nor does a sub take a
  // function: no instantiation is compiled.
  bool nothingToInstantiate_ = true;
  // The generic enums with subs, and the classes and enums with a generic
  // member.
  std::unordered_set<const ast::Node*> genericOtherTypes_;
  SubNames specialisedNames_;  // see Inert
  int inPlaceBodies_ = 0;  // nesting of in-place lambdas' bodies (inPlaceBody)
  // A generic sub and its type arguments → the function lowered for them.
  std::map<std::pair<const ast::SubDecl*, std::vector<const Ty*>>, int> instances_;
  std::optional<Declined> declined_;
  // The first decline met in a lambda's body that comes after every
  // function but the lambdas' in the compile order (deferredInBody).
  std::optional<Declined> deferred_;
  bool captureDeclined_ = false;  // the decline is one of making a closure
  int refusalPhase_ = -1;         // verdictRefusal's: its Met's phase, -1 before any body
  int captureDecline(const ast::Node* at, const std::string& why);
  bool deferredInBody(const ast::LambdaExpr* e);
  FnState* fs_ = nullptr;  // the function being lowered
  std::unordered_map<std::string, int> strIndex_;  // text → index in out_.strs
  std::unordered_map<const ast::Node*, const Ty*> emptyTys_;  // expectEmpty's
  bool inPiece_ = false;   // lowering an interpolation's piece: its nodes' types are recorded apart
  // `$s = $s ~ x` and `$s = "$s..."`: the binding set again and the
  // expression that may append to it in place, taking its reference.
  const ast::Node* appendInit_ = nullptr;
  int appendSlot_ = -1;
  // The carrier the context of the expression being lowered gives a bare
  // constructor whose other side the checker left open: the binding set
  // again, the if whose branches tell it, else the sub's result
  // (expected()). And the nodes typed so.
  const Ty* expectTy_ = nullptr;
  // In a piece, the carrier constructors given straight to a plain sub's
  // parameter, typed by it (calls.cpp).
  std::unordered_map<const ast::Node*, const Ty*> pieceCarrierArgs_;
  // In a piece, the variant calls of a generic enum given straight to a
  // plain sub's parameter of an instance of that enum (calls.cpp).
  std::unordered_map<const ast::Node*, const Ty*> pieceVariantArgs_;
  // A plain sub's argument → the piece context's carrier while it is lowered.
  std::unordered_map<const ast::Node*, PieceWant> argWants_;
  // A plain sub's argument → its parameter's carrier of a generic class's or
  // enum's instance, the context (expectTy_) while it is lowered.
  std::unordered_map<const ast::Node*, const Ty*> argCarriers_;
  std::unordered_set<const ast::Node*> contextTyped_;
  // The first lambda left unmade (Verdict::unmade): the program must be
  // refused, or it is declined.
  const ast::Node* unmadeAt_ = nullptr;
  // The calls of a generic class's sub refused at its header: their value,
  // of the result the checker's signature records, is never built.
  std::unordered_set<const ast::Node*> refusedResults_;
  // Whether block `b` ends in such a call.
  bool endsInRefusedResult(const ast::Block* b) const;
  std::unordered_map<const ast::Node*, const ast::ClassDecl*> classOfSub_;  // a class's sub → the class
  std::unordered_map<const Ty*, const Layout*> classLayouts_;             // each class used → its layout
  int lambdas_ = 0;  // lambdas lowered so far: their functions' numbers
  // A lambda lowered in place whose body may leave it early (a return, a
  // `?`): the slot its value goes to before the one-pass Loop around the
  // body is left, in the function fs_ was then (callbacks.cpp).
  int inlineExit_ = -1;
  const FnState* inlineExitFs_ = nullptr;
  // The in-place lambda whose body is being lowered.
  const ast::LambdaExpr* inlineLambda_ = nullptr;
  int inlineLeft_ = -1;            // the flag an exit from inside a loop of the body sets, or -1
  std::size_t inlineLoopAt_ = 0;   // the one-pass Loop's place in the function's code
  // The value a carrier's row takes from the in-place lambda it is about
  // to lower, for a lambda left early whose result the checker left open.
  const Ty* inPlaceResult_ = nullptr;
  // The blocks around each lambda of the subs walked so far (boundAfter).
  std::unordered_map<const ast::Node*, std::vector<BlockAt>> aroundLambda_;
  std::unordered_set<const ast::SubDecl*> walkedRoots_;
  // Per sub: the names it binds with `mut` or more than once (closure.cpp).
  std::unordered_map<const ast::SubDecl*, std::unordered_set<std::string>> rebound_;
  // Per sub, every name read inside its lambdas (cellName); the blocks with
  // a view of a name (openViews), by their statements.
  std::unordered_map<const ast::SubDecl*, std::unordered_set<std::string>> lambdaNames_;
  std::set<std::pair<const void*, std::string>> views_;
  // The views (function, cell) opened where no binding of the name is
  // visible: filled with the type's zero, as nothing reads it before the
  // block's binding.
  std::set<std::pair<const Function*, int>> unfilledViews_;
  std::unordered_map<const ast::GrammarDecl*, int> grammarIndex_;  // each grammar → Program::grammars
  // The ifs of a list or map type that are a sub's own value (locals.cpp).
  std::unordered_set<const ast::Node*> tailIfs_;
  // Ifs whose value no one reads: ending a loop's body, or a branch of such an if.
  std::unordered_set<const ast::Node*> unusedIfs_;
  // The value the statement being lowered drops, where it is not a block's last.
  const ast::Node* dropped_ = nullptr;
  std::unordered_map<const ast::SubDecl*, bool> openSubs_;  // openSub's answers
  // Lambdas with open parameters written in place as an argument of a
  // generic sub, each with the result the sub's call of it gives (funcs.cpp).
  std::unordered_map<const ast::LambdaExpr*, const Ty*> givenLambdas_;
  // Lambdas with open parts a sub gives as the function its annotation names.
  std::unordered_map<const ast::LambdaExpr*, const Ty*> annotatedLambdas_;
  // Whether a generic sub's parameter is called once, as the value its body
  // ends with (noteGivenLambdas), by the sub and the parameter's place.
  std::map<std::pair<const ast::SubDecl*, std::size_t>, bool> calledAtTail_;
  // Lambdas with open parameters written in place as an argument of a sub
  // that is not generic for a parameter it is copied for: held at the call
  // to the function the back end fills (openFuncArgs), not to the
  // Ints it gives a lambda no call reaches (funcs.cpp).
  std::unordered_set<const ast::LambdaExpr*> copiedLambdas_;
};

}  // namespace vorn::lower
