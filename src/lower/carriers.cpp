// Option and Result values: Some, None, Ok and Err, `?`, and the prelude's
// rows that read or build a carrier without calling a function. A carrier
// is a value of its own Ty, laid out as TyTable::LayoutOf says (a struct of
// a tag and the payload slots); its payloads are scalars, Str, a Match, a
// Regex or a parse tree, a class or an enum (a generic one's instance too),
// or Unit and Never held as one unread word. A carrier holding a counted
// payload is counted: constructors take their payload's reference over,
// and every row that hands a payload out gives a fresh reference, so a
// value read out of a carrier outlives the carrier.
// Rows that call a function (map, and_then, unwrap_or_else, ...), `get` and
// `match` belong to other families and are not built here.
// Tested by tests/unit/lower_carrier_test.cpp.
#include <algorithm>
#include <functional>
#include <string>

#include "ast/children.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// A class or enum payload is held by value, in the struct the back end
// writes for it (a generic one's instantiation has a struct of its own).
bool structTy(const Ty* t) { return t->kind == TyKind::Class || t->kind == TyKind::Enum; }

// Unit's one value, and Never's none, are held as a constant word.
bool payloadTy(const Ty* t) {
  return t && (PlainTy(t) || t->kind == TyKind::Bush || structTy(t) || t->kind == TyKind::Unit ||
               t->kind == TyKind::Never);
}

bool isOption(const Ty* t) { return t->kind == TyKind::Option; }

// An Option or a Result, whatever its sides hold.
bool carrierKind(const Ty* t) { return t && (t->kind == TyKind::Option || t->kind == TyKind::Result); }

// A Result holding a Match on its Ok side and a scalar or Str error (what
// `ok_or` of a `~~` gives), which the back end builds as it builds an
// Option[Match].
bool matchOk(const Ty* t) { return t->args[0]->kind == TyKind::Match && PlainTy(t->args[1]); }

// A Result holding a Match or a Regex on either side and a scalar or a Str
// on the other: a Match is a counted record and a Regex its pattern text,
// so either is a payload held by value as any other.
bool regexSide(const Ty* t) {
  auto regex = [](const Ty* a) { return a->kind == TyKind::Match || a->kind == TyKind::Regex; };
  return (regex(t->args[0]) && PlainTy(t->args[1])) || (PlainTy(t->args[0]) && regex(t->args[1]));
}

bool hasQuestion(const ast::Node* e, int& budget) {
  if (!e || --budget < 0) return budget < 0;
  if (e->kind() == ast::NodeKind::QuestionExpr) return true;
  bool found = false;
  ast::forEachChild(e, [&](const ast::Node* c) { found = found || hasQuestion(c, budget); });
  // A literal's pieces are no children of it.
  if (auto* lit = ast::dynCast<ast::StringLiteral>(e))
    for (const ast::InterpPiece* p : lit->Pieces) found = found || hasQuestion(p->Expr, budget);
  return found;
}

// The checker's type of a constructor with its open sides filled from the
// context's carrier of the same kind; null when the kinds differ. It is the
// context's own carrier exactly when each side the checker knows fits it.
const Ty* filled(TyTable& tys, const tc::Type* t, const Ty* want, const Subst& subst) {
  auto side = [&](const tc::Type* part, const Ty* w) {
    auto known = tys.FromChecked(part, subst);
    return known ? *known : w;
  };
  if (auto* o = tc::as<tc::Option>(t); o && want->kind == TyKind::Option)
    return tys.Option(side(o->Elem, want->args[0]));
  if (auto* r = tc::as<tc::Result>(t); r && want->kind == TyKind::Result)
    return tys.Result(side(r->Ok, want->args[0]), side(r->Err, want->args[1]));
  return nullptr;
}

// The blocks whose values an if or a match gives, in order; an if without
// an else ends with a null one.
std::vector<const ast::Block*> branchBlocks(const ast::Node* n) {
  std::vector<const ast::Block*> arms;
  if (auto* x = ast::dynCast<ast::IfExpr>(n)) {
    arms.push_back(x->Then);
    for (const ast::ElseIf* ei : x->ElseIfs) arms.push_back(ei->Then);
    arms.push_back(x->Else);
  } else if (auto* m = ast::dynCast<ast::MatchExpr>(n)) {
    for (const ast::MatchArm* arm : m->Arms) arms.push_back(arm->Body);
  }
  return arms;
}

}  // namespace

bool CarrierTy(const Ty* t) {
  if (!t) return false;
  if (RegexCarrier(t) || RegexPayload(t)) return true;
  if (t->kind == TyKind::Option) return payloadTy(t->args[0]);
  if (t->kind == TyKind::Result)
    return ((payloadTy(t->args[0]) || matchOk(t)) && payloadTy(t->args[1])) || regexSide(t);
  return false;
}

// An Option of a Regex (what `ok` of Regex.compile gives), its payload
// held as the pattern text any Regex is. Its text is refused, and no
// callback runs on its payload.
bool RegexPayload(const Ty* t) { return t && t->kind == TyKind::Option && t->args[0]->kind == TyKind::Regex; }

bool PlainCarrier(const Ty* t) { return carrierKind(t) && std::ranges::all_of(t->args, PlainTy); }

bool StructCarrier(const Ty* t) { return carrierKind(t) && std::ranges::any_of(t->args, structTy); }

bool HoldsBush(const Ty* t) {
  return carrierKind(t) && std::ranges::any_of(t->args, [](const Ty* a) { return a->kind == TyKind::Bush; });
}

// A carrier's instance of a generic class or enum is used where the
// carrier is: its struct and its subs may be met first in a signature.
bool Lowerer::useCarried(const ast::Node* at, const Ty* t) {
  for (const Ty* a : t->args)
    if ((a->kind == TyKind::Class || a->kind == TyKind::Enum) && !a->args.empty() && !useNominal(at, a)) return false;
  return true;
}

// A carrier holding an enum that nests through a box: the payload a row
// wraps is checked against the nesting limit only where Some, Ok and Err
// (MakeSome, MakeOk, MakeErr) wrap it.
bool Lowerer::deepCarrier(const Ty* t) {
  return carrierKind(t) && std::ranges::any_of(t->args, [&](const Ty* a) { return recursiveEnum(a); });
}

// A fresh value read more than once (`?` tests a carrier, then rewraps or
// opens it), or still waiting for its user when a `?` may leave the
// function, is bound to a temporary of the innermost region first: it is
// released once, where that region closes or where the function returns.
Operand Lowerer::holdFresh(Operand v, const ast::Node* at) { return v.fresh ? bindTemp(at, v) : v; }

Operand Lowerer::bindTemp(const ast::Node* at, Operand v) {
  const int s = newSlot(SlotKind::Temp, v.ty);
  emit(Op::Bind, at, s, v);
  return slotOperand(s);
}

// Whether lowering `e` may leave the function through a `?`: looks at a
// bounded number of nodes, and says yes past them.
bool Lowerer::mayLeave(const ast::Node* e) {
  int budget = 256;
  return hasQuestion(e, budget);
}

// The type of a constructor: the checker's, or where it left a side open,
// the one its context gives. Inside an interpolation's piece, whose nodes
// the checker records apart, one is typed by its context alone: a plain
// sub's parameter it is given to, else the carrier the walk around it set
// (FnState::want); one whose context is not told is not built yet.
const Ty* Lowerer::carrierTyOf(const ast::Node* e) {
  if (inPiece_) {
    if (auto arg = pieceCarrierArgs_.find(e); arg != pieceCarrierArgs_.end()) return arg->second;
    if (!fs_->want.known || !fs_->want.ty) return decline(e, "a carrier made in an interpolation"), nullptr;
    contextTyped_.insert(e);
    return fs_->want.ty;
  }
  const tc::Type* t = tc::TypeOf(fs_->info, e);
  auto known = tys_.FromChecked(t, fs_->subst);
  const Ty* want = expected();
  const Ty* ty = known || !want ? nullptr : filled(tys_, t, want, fs_->subst);
  if (!CarrierTy(ty)) return tyOf(e);
  contextTyped_.insert(e);
  return ty;
}

// A row's carrier whose sides the checker left open where its receiver's
// were (`Ok(3).map(...)`, the receiver typed by its context): those sides
// are the receiver's, carried through. Null
// where the record is settled, in a piece, or of another kind.
const Ty* Lowerer::receiverSides(const ast::Node* e, const Ty* recv) {
  if (inPiece_) return nullptr;
  const tc::Type* t = tc::TypeOf(fs_->info, e);
  if (!t || tys_.FromChecked(t, fs_->subst)) return nullptr;
  const Ty* ty = filled(tys_, t, recv, fs_->subst);
  if (!CarrierTy(ty)) return nullptr;
  contextTyped_.insert(e);
  return ty;
}

// The carrier the back end builds a bare constructor of a piece as
// while the sub's body starts: its result's when that is written as or
// settled to an Option or a Result of scalars or Str, none when it is no
// carrier. A lambda's, a method's and an instantiation's are not told.
PieceWant Lowerer::subPieceWant(const Function& f) const {
  const ast::SubDecl* s = f.decl;
  if (f.lambda || !s || !f.classKey.empty() || !s->TypeParams.empty() || methodOwner_.contains(s) ||
      genericOwner_.contains(s) || !plain_.contains(s))
    return {};
  auto carrierNamed = [](std::string_view n) { return n == "Option" || n == "Result"; };
  if (s->RetType) {
    if (!carrierNamed(s->RetType->Name)) return {true, nullptr};
    return PlainCarrier(f.ret) ? PieceWant{true, f.ret} : PieceWant{};
  }
  const tc::Func* sig = tc::SubSig(fs_->info, s);
  if (!sig) return {};
  if (!tc::as<tc::Option>(sig->Ret) && !tc::as<tc::Result>(sig->Ret)) return {true, nullptr};
  auto t = tys_.FromChecked(sig->Ret, {});
  return t && PlainCarrier(*t) ? PieceWant{true, *t} : PieceWant{};
}

// The carrier the back end builds a bare constructor of a piece in a
// binding's value as: the carrier an annotation writes, else the one held
// by the binding the value sets again; an annotation of no carrier, and a
// name holding none, keep the context around the binding; so does `mut`
// of a name this block bound, by the carrier of that binding (the block's
// one C local of the name). A binding that may set a carrier again only
// where the C locals' scopes differ from the source's (`mut` of an outer
// name, a binding of an inner block) is not told.
PieceWant Lowerer::bindingPieceWant(const ast::BindingStmt* b) {
  if (b->TypeAnn) {
    if (b->TypeAnn->Name != "Option" && b->TypeAnn->Name != "Result") return fs_->want;
    auto t = tys_.FromChecked(fs_->info->DeclType(b), fs_->subst);
    return t && PlainCarrier(*t) ? PieceWant{true, *t} : PieceWant{};
  }
  // `mut` of a name this block bound: its C local, whose carrier it holds.
  const Scope& here = fs_->scopes.back();
  if (auto own = here.find(b->Name); b->Mut && own != here.end() && !own->second.param && !own->second.capture) {
    const Ty* held = fs_->fn->slots[own->second.slot].ty;
    if (!CarrierTy(held)) return fs_->want;
    return PlainCarrier(held) ? PieceWant{true, held} : PieceWant{};
  }
  const Binding* nearest = lookup(b->Name);
  if (!nearest) return fs_->want;
  const Ty* held = fs_->fn->slots[nearest->slot].ty;
  if (!CarrierTy(held)) return fs_->want;
  return !b->Mut && nearest->mut && PlainCarrier(held) ? PieceWant{true, held} : PieceWant{};
}

// The carrier the back end builds a bare constructor of a piece in
// an if's condition or branches as: the one the checker's types of the if
// and of its branches' values settle (SettledBranchesCarrier), else the
// context's. Not told inside a piece or an instantiation where they may
// settle one.
PieceWant Lowerer::branchesPieceWant(const ast::IfExpr* e) const {
  if (inPiece_ || !fs_->subst.empty()) return BranchesSettleCarrier(fs_->info, e) ? PieceWant{} : fs_->want;
  const SettledCarrier c = SettledBranchesCarrier(fs_->info, e);
  if (c.kind == SettledCarrier::Kind::None) return fs_->want;
  if (c.kind == SettledCarrier::Kind::Unsure) return {};
  auto ok = tys_.FromChecked(c.ok, {});
  if (!ok) return {};
  if (c.option) return {true, tys_.Option(*ok)};
  auto err = tys_.FromChecked(c.err, {});
  return err ? PieceWant{true, tys_.Result(*ok, *err)} : PieceWant{};
}

// Whether the back end computes a call's arguments in the context around it:
// a row of the prelude, a constructor, a variant, a class's construction, a
// function value, a plain sub (whose arguments for carrier parameters have
// their own, argWants_). Any other call is taken to set one of its own.
bool Lowerer::keepsPieceWant(const ast::CallExpr* e, const tc::Callee* c) const {
  if (!c) return false;
  // A variant's payloads and a class's fields hold no carrier, nor does a
  // function value's call give its arguments one.
  if (c->Kind == tc::CalleeKind::Builtin || c->Kind == tc::CalleeKind::Carrier || c->Kind == tc::CalleeKind::Variant ||
      c->Kind == tc::CalleeKind::Construction || c->Kind == tc::CalleeKind::FuncValue)
    return true;
  auto* decl = c->Kind == tc::CalleeKind::Sub && !c->MethodForm ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
  return decl && decl->TypeParams.empty() && plain_.contains(decl) && ast::isa<ast::IdentExpr>(e->Callee);
}

const Ty* Lowerer::expected() const {
  if (expectTy_) return expectTy_;
  return CarrierTy(fs_->fn->ret) ? fs_->fn->ret : nullptr;
}

// An if's or a match's type: the checker's, or, for a carrier whose side
// the checker left open (it types them by their first branch: `if c {
// Ok(1) } else { Err("e") }`), its context's, else each side as some
// branch's value has it recorded; the branches' records must agree.
const Ty* Lowerer::ifTyOf(const ast::Node* e) {
  const tc::Type* t = tc::TypeOf(fs_->info, e);
  auto known = tys_.FromChecked(t, fs_->subst);
  const bool option = tc::as<tc::Option>(t) != nullptr;
  if (auto* en = tc::as<tc::EnumType>(t); en && !inPiece_ && (en->Generic || !en->TypeParams.empty()))
    if (const Ty* agreed = branchesEnumTy(e)) {
      contextTyped_.insert(e);
      return agreed;
    }
  // Of a generic class's values given by calls the checker records the
  // declaration, which tells no instance: the branches' values tell it.
  if (auto* c = tc::as<tc::ClassType>(t); c && !known && !inPiece_ && !c->Generic && !c->TypeParams.empty())
    if (const Ty* agreed = branchesEnumTy(e); agreed && agreed->kind == TyKind::Class) {
      contextTyped_.insert(e);
      return agreed;
    }
  if (inPiece_ || known || (!option && !tc::as<tc::Result>(t))) return tyOf(e);
  const Ty* sides[2] = {nullptr, nullptr};
  bool agree = true;
  auto note = [&](const tc::Type* part, const Ty*& side) {
    auto s = tys_.FromChecked(part, fs_->subst);
    if (!s) return;
    if (side && side != *s) agree = false;
    side = *s;
  };
  auto take = [&](const tc::Type* v) {
    if (auto* o = tc::as<tc::Option>(v); o && option) note(o->Elem, sides[0]);
    if (auto* r = tc::as<tc::Result>(v); r && !option) {
      note(r->Ok, sides[0]);
      note(r->Err, sides[1]);
    }
  };
  // The branches' values, and those of an if or a match that is a branch's
  // value, down to a bounded number of them.
  std::vector<const ast::Node*> ifs{e};
  for (std::size_t i = 0; i < ifs.size() && i < 64; ++i) {
    const ast::Node* at = ifs[i];
    take(tc::TypeOf(fs_->info, at));
    for (const ast::Block* b : branchBlocks(at)) {
      const ast::Node* tail = blockTail(b);
      if (!tail) continue;
      take(tc::TypeOf(fs_->info, tail));
      if (ast::isa<ast::IfExpr>(tail) || ast::isa<ast::MatchExpr>(tail)) ifs.push_back(tail);
    }
  }
  const Ty* merged = nullptr;
  if (agree && sides[0] && option) merged = tys_.Option(sides[0]);
  if (agree && sides[0] && sides[1] && !option) merged = tys_.Result(sides[0], sides[1]);
  // Where the branches leave a side open, the context's carrier stands.
  if (const Ty* want = expected(); !merged && want) merged = filled(tys_, t, want, fs_->subst);
  if (!CarrierTy(merged)) return tyOf(e);
  contextTyped_.insert(e);
  return merged;
}

// Where a branch returns, the checker types an if or a match over a generic
// class's values as the declaration's record, which tells no instance. A
// statement that drops the value needs none: each branch's value is dropped
// as the type it has.
bool Lowerer::droppedUntold(const ast::Node* e) {
  if (e != dropped_ || inPiece_) return false;
  auto* c = tc::as<tc::ClassType>(tc::TypeOf(fs_->info, e));
  if (!c || c->Generic || c->TypeParams.empty()) return false;
  contextTyped_.insert(e);
  return true;
}

const Ty* Lowerer::plainCallResult(const ast::Node* v) const {
  auto* call = ast::dynCast<ast::CallExpr>(v);
  const tc::Callee* c = call ? tc::CalleeOf(fs_->info, call) : nullptr;
  if (!c || c->Kind != tc::CalleeKind::Sub || c->MethodForm || !ast::isa<ast::IdentExpr>(call->Callee)) return nullptr;
  auto* decl = ast::dynCast<ast::SubDecl>(c->Decl);
  auto it = decl && decl->TypeParams.empty() ? plain_.find(decl) : plain_.end();
  return it == plain_.end() ? nullptr : jobs_[static_cast<std::size_t>(it->second)].ret;
}

// A generic sub's call: its declared result under the substitution the
// checker's records of its arguments give, where each type parameter is
// some parameter's whole type (`taken[T]($who: T): Slot[T]`); null
// otherwise. The checker keeps such a result as the generic declaration,
// which tells no instance.
const Ty* Lowerer::genericCallResult(const ast::Node* v) {
  auto* call = ast::dynCast<ast::CallExpr>(v);
  const tc::Callee* c = call ? tc::CalleeOf(fs_->info, call) : nullptr;
  if (!c || c->Kind != tc::CalleeKind::Sub || c->MethodForm || !call->Named.empty() ||
      (!ast::isa<ast::IdentExpr>(call->Callee) && !ast::isa<ast::QualifiedExpr>(call->Callee)))
    return nullptr;
  auto* decl = ast::dynCast<ast::SubDecl>(c->Decl);
  auto unit = decl ? unitOf_.find(decl) : unitOf_.end();
  if (unit == unitOf_.end() || decl->TypeParams.empty() || decl->Params.size() != call->Args.size()) return nullptr;
  const tc::Func* declared = tc::SubSig(unit->second->info, decl);
  if (!declared || declared->Params.size() != decl->Params.size()) return nullptr;
  Subst subst;
  for (std::size_t i = 0; i < decl->Params.size(); ++i) {
    auto* p = tc::as<tc::TypeParam>(annotated(*unit->second, decl->Params[i]->TypeAnn, declared->Params[i]));
    if (!p) continue;
    auto t = tys_.FromChecked(recordOf(call->Args[i]), fs_->subst);
    if (!t) return nullptr;
    if (auto [it, fresh] = subst.emplace(p->Name, *t); !fresh && it->second != *t) return nullptr;
  }
  if (!std::ranges::all_of(decl->TypeParams, [&](const std::string& p) { return subst.contains(p); })) return nullptr;
  auto r = tys_.FromChecked(annotated(*unit->second, decl->RetType, declared->Ret), subst);
  return r ? *r : nullptr;
}

// The instantiation of a generic enum an if or a match gives where the
// checker leaves its arguments open (a branch returns a variant its context
// settles, another gives a binding): the one its branches' values agree on,
// each as the lowering will type it, a branch that leaves giving none.
// Null where a value's type is not told before it is lowered. So is a
// generic class's instantiation, where the branches' values agree on one.
const Ty* Lowerer::branchesEnumTy(const ast::Node* e) {
  const Ty* agreed = nullptr;
  bool told = true;
  std::function<void(const ast::Node*, int)> value = [&](const ast::Node* v, int depth) {
    if (!told) return;
    if (const std::vector<const ast::Block*> arms = branchBlocks(v); !arms.empty()) {
      if (depth > 8) return void(told = false);
      for (const ast::Block* b : arms) {
        if (!b || b->Stmts.empty()) return void(told = false);
        const ast::Stmt* last = b->Stmts.back();
        if (ast::isa<ast::ReturnStmt>(last)) continue;
        auto* tail = ast::dynCast<ast::ExprStmt>(last);
        if (!tail) return void(told = false);
        value(tail->Expr, depth + 1);
      }
      return;
    }
    const Ty* ty = nullptr;
    if (auto* id = ast::dynCast<ast::IdentExpr>(v)) {
      // A binding of the scopes around the if: one made in a branch is not
      // bound yet.
      const Binding* b = lookup(id->Name);
      if (b && tys_.Admits(recordOf(v), fs_->fn->slots[b->slot].ty, fs_->subst)) ty = fs_->fn->slots[b->slot].ty;
    } else {
      auto t = tys_.FromChecked(recordOf(v), fs_->subst);
      if (!expectedVariant(v, t)) return void(told = false);
      if (t && (*t)->kind == TyKind::Never) return;
      if (t) ty = *t;
      // A plain sub's call gives its declared result, which may be a
      // generic class's or enum's instantiation the checker's record of
      // the call leaves without arguments (a recursive call, whose record is
      // made before the sub's result is known).
      else if (const Ty* ret = plainCallResult(v); ret && (ret->kind == TyKind::Class || ret->kind == TyKind::Enum))
        ty = ret;
      else if (const Ty* inst = genericCallResult(v);
               inst && (inst->kind == TyKind::Class || inst->kind == TyKind::Enum))
        ty = inst;
    }
    if (!ty || (agreed && agreed != ty)) return void(told = false);
    agreed = ty;
  };
  value(e, 0);
  return told && agreed && (agreed->kind == TyKind::Enum || agreed->kind == TyKind::Class) ? agreed : nullptr;
}

// Whether the checker's record of the node is a carrier with a side left
// open that fits `ty` (a binding made from a constructor typed by its
// context, read again), or a type parameter it left open.
bool Lowerer::recordFits(const ast::Node* e, const Ty* ty) {
  const tc::Type* t = typeRecord(e);
  if (!t || tys_.FromChecked(t, fs_->subst)) return false;
  // A payload read out of such a carrier by `?` and bound: the checker's
  // record is the parameter it left open.
  if (tc::as<tc::TypeParam>(t) && !fs_->subst.contains(tc::as<tc::TypeParam>(t)->Name)) return true;
  // So is one bound from a `?` on a binding the checker typed by an if's
  // first branch (`None`): it leaves the payload unknown.
  if (t->kind() == tc::TypeKind::Unknown) return true;
  if (openFuncFits(t, ty)) return true;
  if (openCollectionFits(e, ty)) return true;
  return CarrierTy(ty) && filled(tys_, t, ty, fs_->subst) == ty;
}

// Whether the checker's record of the node is a map it left open where it
// comes from an empty map (bindingEmptyMap), each side it knows being
// `ty`'s: a name bound to it, a set or remove of it. Or, of a name, a list
// whose element it left open, bound to a list literal whose elements gave
// it (listLit).
bool Lowerer::openCollectionFits(const ast::Node* e, const Ty* ty) {
  const tc::Type* rec = typeRecord(e);
  bool open = false;
  auto side = [&](const tc::Type* part, const Ty* w) {
    if (tc::isUnknown(part)) return open = true;
    auto known = tys_.FromChecked(part, fs_->subst);
    return known && *known == w;
  };
  if (auto* l = tc::as<tc::List>(rec); l && ty->kind == TyKind::List && ast::isa<ast::IdentExpr>(e))
    return side(l->Elem, ty->args[0]) && open;
  auto* m = tc::as<tc::Map>(rec);
  if (!m || ty->kind != TyKind::Map) return false;
  return side(m->Key, ty->args[0]) && side(m->Val, ty->args[1]) && open;
}

// A bare None: the checker's record of the node gives its Option.
Operand Lowerer::noneExpr(const ast::PascalExpr* e) {
  if (e->Name != "None") return decline(e, "the name " + e->Name);
  const Ty* t = carrierTyOf(e);
  if (failed()) return {};
  if (!isOption(t) || !CarrierTy(t)) return decline(e, "a None of type " + t->String());
  return made(compute(Op::MakeNone, e, t, {}));
}

// The carrier a constructor makes where the checker's record holds a
// generic class or enum without its arguments (`Some($b)` of a `Box[Int]`)
// and no context fills it: the payload's Ty, as lowered, for its side, the
// record's (or the context's) for the other. Null where the record tells
// the type, or the sides so made are not what the record stands for.
const Ty* Lowerer::payloadCarrier(const ast::Node* e, Op op, const Ty* payload) {
  if (inPiece_) return nullptr;
  const tc::Type* t = tc::TypeOf(fs_->info, e);
  if (tys_.FromChecked(t, fs_->subst)) return nullptr;
  const Ty* want = expected();
  auto side = [&](const tc::Type* part, std::size_t i) -> const Ty* {
    if (auto known = tys_.FromChecked(part, fs_->subst)) return *known;
    return want && want->kind == TyKind::Result ? want->args[i] : nullptr;
  };
  const Ty* ty = nullptr;
  if (tc::as<tc::Option>(t) && op == Op::MakeSome) ty = tys_.Option(payload);
  if (auto* r = tc::as<tc::Result>(t); r && op == Op::MakeOk)
    if (const Ty* err = side(r->Err, 1)) ty = tys_.Result(payload, err);
  if (auto* r = tc::as<tc::Result>(t); r && op == Op::MakeErr)
    if (const Ty* ok = side(r->Ok, 0)) ty = tys_.Result(ok, payload);
  if (!ty || !CarrierTy(ty) || !tys_.Admits(t, ty, fs_->subst)) return nullptr;
  contextTyped_.insert(e);
  return ty;
}

// Whether a constructor's type is told by its payload alone: the checker's
// record names a generic class or enum without its arguments, and no
// context fills it.
bool Lowerer::untoldCarrier(const ast::Node* e) {
  if (inPiece_) return false;
  const tc::Type* t = tc::TypeOf(fs_->info, e);
  if (!tc::as<tc::Option>(t) && !tc::as<tc::Result>(t)) return false;
  auto known = tys_.FromChecked(t, fs_->subst);
  if (known) return false;
  const Ty* want = expected();
  return !want || !CarrierTy(filled(tys_, t, want, fs_->subst));
}

// A bare variant of a generic enum tells no instance: given where a
// carrier's side expects one (`Some(Empty)` of an Option[Shape[Int]]), it
// is built as that one, unless the acceptance pass names another.
void Lowerer::expectVariant(const ast::Node* e, const Ty* t) {
  if (inPiece_ || t->kind != TyKind::Enum || t->args.empty() || verdict_->expectedEnums.contains(e)) return;
  if (!ast::isa<ast::PascalExpr>(e) && !ast::isa<ast::QualifiedExpr>(e)) return;
  const tc::Type* rec = tc::TypeOf(fs_->info, e);
  if (!tys_.FromChecked(rec, fs_->subst) && tys_.Admits(rec, t, fs_->subst)) emptyTys_[e] = t;
}

// Some(x), Ok(x), Err(x): the construction's type is the checker's; the
// payload must be of the slot's Ty.
Operand Lowerer::carrierMake(const BuiltinCall& c, Op op) {
  if (c.args.size() != 1) return declineForm(c);
  if (untoldCarrier(c.call)) {
    Operand v = expr(c.args[0]);
    if (failed()) return {};
    const Ty* t = payloadCarrier(c.call, op, v.ty);
    // The record's own failure names what it does not tell.
    if (!t && tyOf(c.call)) return decline(c.call, std::string(c.row->name) + " of type " + v.ty->String());
    if (!t) return {};
    return made(compute(op, c.call, t, v));
  }
  const Ty* t = carrierTyOf(c.call);
  if (failed()) return {};
  if (!CarrierTy(t) || isOption(t) != (op == Op::MakeSome))
    return decline(c.call, std::string(c.row->name) + " of type " + t->String());
  const Ty* slot = op == Op::MakeErr ? t->args[1] : t->args[0];
  expectVariant(c.args[0], slot);
  Operand v = expr(c.args[0]);
  if (failed()) return {};
  if (v.ty != slot) return decline(c.args[0], "a payload of type " + v.ty->String() + " for " + t->String());
  return made(compute(op, c.call, t, v));
}

Operand Lowerer::lowerSome(const BuiltinCall& c) { return carrierMake(c, Op::MakeSome); }
Operand Lowerer::lowerOk(const BuiltinCall& c) { return carrierMake(c, Op::MakeOk); }
Operand Lowerer::lowerErr(const BuiltinCall& c) { return carrierMake(c, Op::MakeErr); }

// A row on a carrier receiver (first) and `extra` more arguments, all
// lowered before the row runs, as the interpreter evaluates them. The row
// of the other carrier (is_ok of an Option) is a fault the interpreter
// finds only when it runs: codegen does not build it yet.
Operand Lowerer::carrierRead(const BuiltinCall& c, Op op, bool option, std::size_t extra) {
  if (c.args.size() != extra + 1) return declineForm(c);
  // `(s ~~ /re/).is_some()` only tests: no Match is made (regex.cpp).
  if ((op == Op::IsSome || op == Op::IsNone) && option)
    if (auto* b = ast::dynCast<ast::BinaryExpr>(c.args[0]); b && b->Op == "~~") return matchTest(b, op == Op::IsNone);
  std::vector<Operand> args = builtinArgs(c);
  if (failed()) return {};
  const Ty* recv = args[0].ty;
  if (!CarrierTy(recv)) return decline(c.args[0], "a receiver of type " + recv->String());
  if (isOption(recv) != option && !(op == Op::Unwrap || op == Op::Expect || op == Op::UnwrapOr))
    return decline(c.call, std::string(c.row->name) + " of " + recv->String());
  // The error is shown in unwrap's message, which has no form yet for an
  // error that is a class or an enum: not built yet.
  if (op == Op::Unwrap && !isOption(recv) && structTy(recv->args[1]))
    return decline(c.call, "unwrap of " + recv->String());
  if (op == Op::OrElseOf && StructCarrier(recv)) return decline(c.call, "or of " + recv->String());
  if (op == Op::OkOr && deepCarrier(tys_.Result(recv->args[0], args[1].ty)))
    return decline(c.call, "ok_or of " + args[1].ty->String());
  const Ty* value = recv->args[0];
  const Ty* want = nullptr;  // the result's Ty, as the row gives it
  switch (op) {
    case Op::IsSome:
    case Op::IsNone: want = prim(TyKind::Bool); break;
    case Op::Unwrap:
    case Op::Expect:
    case Op::UnwrapOr: want = value; break;
    case Op::OrElseOf: want = recv; break;
    case Op::OkOr: want = tys_.Result(value, args[1].ty); break;
    case Op::OkOf: want = tys_.Option(value); break;
    case Op::ErrOf: want = tys_.Option(recv->args[1]); break;
    default: break;
  }
  // The row's result as the checker recorded it; a carrier with a side it
  // left open (`$o.ok()` of a Result it typed by one branch) is the one the
  // receiver's Ty gives. A type parameter the checker left open (`unwrap_or`
  // of an Err made first) is the one the receiver's Ty gives too, and so is
  // a generic class or enum the record holds without its arguments.
  const tc::Type* record = tc::TypeOf(fs_->info, c.call);
  const bool open = record && !tys_.FromChecked(record, fs_->subst) &&
                    (tc::as<tc::TypeParam>(record) || record->kind() == tc::TypeKind::Unknown ||
                     (want && tys_.Admits(record, want, fs_->subst)));
  const Ty* t = nullptr;
  if (want && !inPiece_ && (open || recordFits(c.call, want))) {
    contextTyped_.insert(c.call);
    t = want;
  } else {
    t = tyOf(c.call);
  }
  if (failed()) return {};
  if (want != t) return decline(c.call, std::string(c.row->name) + " typed " + t->String());
  if (op == Op::Expect && args[1].ty->kind != TyKind::Str) return decline(c.args[1], "a message of other than Str");
  if (op == Op::UnwrapOr && args[1].ty != value) return decline(c.args[1], "a default of another type");
  if (op == Op::OrElseOf && args[1].ty != recv) return decline(c.args[1], "an alternative of another type");
  if (op == Op::OkOr && args[1].ty != t->args[1]) return decline(c.args[1], "an error of another type");
  int d = newSlot(SlotKind::Temp, t);
  emit(op, c.call, d, args[0], extra ? args[1] : Operand{});
  return made(slotOperand(d));
}

Operand Lowerer::lowerIsSome(const BuiltinCall& c) { return carrierRead(c, Op::IsSome, true, 0); }
Operand Lowerer::lowerIsNone(const BuiltinCall& c) { return carrierRead(c, Op::IsNone, true, 0); }
Operand Lowerer::lowerIsOk(const BuiltinCall& c) { return carrierRead(c, Op::IsSome, false, 0); }
Operand Lowerer::lowerIsErr(const BuiltinCall& c) { return carrierRead(c, Op::IsNone, false, 0); }
Operand Lowerer::lowerUnwrap(const BuiltinCall& c) { return carrierRead(c, Op::Unwrap, true, 0); }
Operand Lowerer::lowerExpect(const BuiltinCall& c) { return carrierRead(c, Op::Expect, true, 1); }
Operand Lowerer::lowerUnwrapOr(const BuiltinCall& c) {
  if (std::optional<Operand> v = elementOr(c)) return *v;
  return carrierRead(c, Op::UnwrapOr, true, 1);
}
Operand Lowerer::lowerOr(const BuiltinCall& c) { return carrierRead(c, Op::OrElseOf, true, 1); }
Operand Lowerer::lowerOkOr(const BuiltinCall& c) { return carrierRead(c, Op::OkOr, true, 1); }
Operand Lowerer::lowerOkOption(const BuiltinCall& c) { return carrierRead(c, Op::OkOf, false, 0); }
Operand Lowerer::lowerErrOption(const BuiltinCall& c) { return carrierRead(c, Op::ErrOf, false, 0); }

// parse_int(s): a Result[Int, Str] whose error text is new.
Operand Lowerer::lowerParseInt(const BuiltinCall& c) {
  if (c.args.size() != 1) return declineForm(c);
  if (std::optional<Operand> v = nodeTextParse(c)) return *v;
  const Ty* t = tyOf(c.call);
  if (failed()) return {};
  Operand v = expr(c.args[0]);
  if (failed()) return {};
  if (v.ty->kind != TyKind::Str) return decline(c.args[0], "parse_int of " + v.ty->String());
  if (t != tys_.Result(prim(TyKind::Int), prim(TyKind::Str))) return decline(c.call, "parse_int typed " + t->String());
  return made(compute(Op::ParseInt, c.call, t, v));
}

// x?: a None or an Err leaves the enclosing sub at once, as a carrier of
// the sub's result; otherwise the value is x's payload. `?` outside a sub
// returning the same carrier (and a Result of another error type) is not
// built yet.
Operand Lowerer::question(const ast::QuestionExpr* q) {
  const Function& f = *fs_->fn;
  Operand v = expr(q->Expr);
  if (failed()) return {};
  if (!CarrierTy(v.ty)) return decline(q->Expr, "? on " + v.ty->String());
  // Inside a lambda lowered in place, `?` leaves the lambda only.
  const bool inline_ = inInlineLambda();
  const Ty* ret = inline_ ? f.slots[inlineExit_].ty : f.ret;
  if ((f.isMain && !inline_) || !CarrierTy(ret) || ret->kind != v.ty->kind ||
      (v.ty->kind == TyKind::Result && ret->args[1] != v.ty->args[1]))
    return decline(q, "? on " + v.ty->String() + " in a sub returning " + ret->String());
  v = holdFresh(v, q);
  Operand none = compute(Op::IsNone, q, prim(TyKind::Bool), v);
  emit(Op::If, q, -1, none);
  if (inline_)
    leaveInline(q, made(compute(Op::Rewrap, q, ret, v)));
  else
    leave(q, made(compute(Op::Rewrap, q, ret, v)));
  emit(Op::EndIf, q);
  // The checker types `x?` by x's record: one it left open is x's Ty here.
  if (!tys_.FromChecked(tc::TypeOf(fs_->info, q), fs_->subst)) contextTyped_.insert(q);
  return made(compute(Op::Payload, q, v.ty->args[0], v));
}

}  // namespace vorn::lower
