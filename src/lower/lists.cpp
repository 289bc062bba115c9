// The lowering of lists: literals, indexing, `for` over a list, equality,
// and the list rows of the prelude that take no function (count, is_empty,
// sum, min, max, contains, join, reverse, take, drop, sort) with split and
// lines, which make lists of texts. A list is a value: no operation changes
// one in place, so a list is shared by its reference count alone.
//
// Taken are lists of Int, Float, Bool and Str and lists of those lists or
// of maps of those; deeper lists, and what the back end refuses of
// the shallower ones (equality and sorting of lists of lists or maps, lists
// of maps as parameters and results, the sums and extremes of lists that
// are not numbers, joining other than texts), decline the program. An
// element that is a list or a map is shared with the list holding it, by
// its reference count.
// Tested by tests/unit/lower_list_test.cpp and, end to end, by the list
// programs of tests/programs/native/.
#include <algorithm>
#include <array>

#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

bool plainAnnotation(const ast::TypeExpr* t) {
  return t && t->Params.empty() && (t->Name == "Int" || t->Name == "Float" || t->Name == "Bool" || t->Name == "Str");
}

bool numeric(const Ty* t) { return t->kind == TyKind::Int || t->kind == TyKind::Float; }

}  // namespace

bool PlainTy(const Ty* t) { return t->scalar() || t->kind == TyKind::Str; }

bool FlatListTy(const Ty* t) { return t->kind == TyKind::List && PlainTy(t->args[0]); }

bool ListTyTaken(const Ty* t) {
  if (!t || t->kind != TyKind::List) return false;
  const Ty* e = t->args[0];
  return PlainTy(e) || FlatListTy(e) || FlatMapTy(e);
}

bool FieldTy(const Ty* t) { return PlainTy(t) || FlatListTy(t); }

bool SignatureTy(const Ty* t) { return t->kind != TyKind::List || t->args[0]->kind != TyKind::Map; }

bool ListAnnotation(const ast::TypeExpr* t) {
  if (!t || t->Name != "List" || t->Params.size() != 1) return false;
  // A list of flat maps: Str keys and scalar or Str values.
  const ast::TypeExpr* e = t->Params[0];
  const bool flatMap = e->Name == "Map" && e->Params.size() == 2 && e->Params[0]->Name == "Str" &&
                       e->Params[0]->Params.empty() && plainAnnotation(e->Params[1]);
  return plainAnnotation(e) || flatMap || ListAnnotation(e);
}

std::string AnnotationText(const ast::TypeExpr* t) {
  std::string out = t->Name;
  if (t->Params.empty()) return out;
  out += '[';
  for (std::size_t i = 0; i < t->Params.size(); ++i) {
    if (i) out += ", ";
    out += AnnotationText(t->Params[i]);
  }
  out += ']';
  return out;
}

// An empty `[]` where the checker left the element open takes the list
// type its place gives (an annotated binding, a name set again, a result,
// a parameter, an element), a list of lists too. An empty `{}` takes a map
// type of flat values the same way.
// In an interpolation's piece too (`"{total([])}"`): the piece's own
// record is the one read.
void Lowerer::expectEmpty(const ast::Node* e, const Ty* t) {
  if (!t) return;
  if (auto* m = ast::dynCast<ast::MapLiteral>(e)) {
    if (m->Pairs.empty() && FlatMapTy(t) && !tys_.FromChecked(typeRecord(e), fs_->subst)) emptyTys_[e] = t;
    return;
  }
  auto* lit = ast::dynCast<ast::ListLiteral>(e);
  if (!lit || !lit->Elems.empty() || !ListTyTaken(t)) return;
  // Only where the checker left the element open: its own type stands.
  if (tys_.FromChecked(typeRecord(e), fs_->subst)) return;
  emptyTys_[e] = t;
}

// Whether the checker's record of a literal names, as an element or a
// value of its lists and maps, a type parameter the function being lowered
// has no type for (a generic class's field read), so that only the values
// typed by their lowering tell the type. A parameter a carrier or a variant
// leaves open is not told so.
bool Lowerer::freeParamRecord(const tc::Type* rec) {
  if (auto* l = tc::as<tc::List>(rec)) return freeParamRecord(l->Elem);
  if (auto* m = tc::as<tc::Map>(rec)) return tys_.FromChecked(m->Key, fs_->subst) && freeParamRecord(m->Val);
  auto* p = tc::as<tc::TypeParam>(rec);
  return p && !fs_->subst.contains(p->Name);
}

// Each element lowered left to right, each held before a later element
// that may set a binding; the list takes every element's reference over.
Operand Lowerer::listLit(const ast::ListLiteral* e) {
  // The checker leaves the element open where the elements' values are
  // open to it (calls of a function value whose type it does not keep):
  // the first element, typed by the context that lowered it, tells it, and
  // the others must agree.
  auto* rec = inPiece_ ? nullptr : tc::as<tc::List>(recordOf(e));
  // So it does where the record names a type parameter this function has
  // no type for: a generic class's field read outside the class (`[$b.v]`).
  const bool freeParam = rec && !e->Elems.empty() && freeParamRecord(rec);
  const bool open = rec && (tc::isUnknown(rec->Elem) || freeParam) && !e->Elems.empty();
  const Ty* ty = open ? nullptr : tyOf(e);
  if (failed()) return {};
  if (ty && !ListTyTaken(ty)) return decline(e, "a list of type " + ty->String());
  std::vector<Operand> elems;
  elems.reserve(e->Elems.size());
  const std::vector<const ast::Node*> nodes(e->Elems.begin(), e->Elems.end());
  const Later later = laterOf(nodes);
  for (std::size_t i = 0; i < e->Elems.size(); ++i) {
    if (ty) expectEmpty(e->Elems[i], ty->args[0]);
    Operand v = expr(e->Elems[i]);
    if (failed()) return {};
    if (!ty) {
      ty = tys_.List(v.ty);
      if (!ListTyTaken(ty) || !PlainTy(v.ty) || (freeParam && !tys_.Admits(rec, ty, fs_->subst)))
        return decline(e, "an open list of type " + ty->String());
      contextTyped_.insert(e);
    }
    if (v.ty != ty->args[0]) return decline(e->Elems[i], "an element of type " + v.ty->String());
    v = holdAcross(v, e, later, i + 1);
    elems.push_back(v);
  }
  int d = newSlot(SlotKind::Temp, ty);
  emit(Op::ListNew, e, d).args = std::move(elems);
  return made(slotOperand(d));
}

// @l[i]: the list first, then the index; out of bounds panics as the
// interpreter does. A text or inner list read out is a reference of its
// own, so it outlives a list made for this one read.
Operand Lowerer::index(const ast::IndexExpr* e) {
  if (e->Map) return decline(e, "indexing a map");
  Operand l = expr(e->Object);
  if (failed()) return {};
  if (!ListTyTaken(l.ty)) return decline(e->Object, "indexing a value of type " + l.ty->String());
  l = hold(l, e, e->Index);
  Operand i = expr(e->Index);
  if (failed()) return {};
  if (i.ty->kind != TyKind::Int) return decline(e->Index, "an index of type " + i.ty->String());
  return made(compute(Op::Index, e, l.ty->args[0], l, i));
}

// Only flat lists are compared; the others are refused (equality).
Operand Lowerer::listEquality(const ast::BinaryExpr* e, Op op, Operand l, Operand r) {
  if (!PlainTy(l.ty->args[0])) return decline(e, e->Op + " on lists of lists or of maps");
  return compute(op, e, prim(TyKind::Bool), l, r);
}

// for $x in @l: the list is read once and held by a binding of its own for
// the whole loop, so the body may bind @l again without changing the passes;
// the variable borrows each element from it.
void Lowerer::forList(const ast::ForStmt* f) {
  if (f->Vars.size() != 1) return (void)decline(f, "a for loop of two variables");
  if (forSplit(f)) return;
  Operand l = expr(f->Iter);
  if (failed()) return;
  // A refused node's stand-in is never iterated, the program being refused
  // before: the body is not lowered where the checks made before any body
  // find nothing in it either.
  if (standIn(l)) {
    if (!inert(f->Body)) decline(f->Body, "a loop over a refused node over calls of generic subs or interpolations");
    return;
  }
  if (!ListTyTaken(l.ty)) return (void)decline(f->Iter, "a for loop over a value of type " + l.ty->String());
  loopWithVar(f, l.ty->args[0], Op::ForEach, bindTemp(f, l));
}

// The loop `op` over `a` and `b`, its variable of type `elem` bound in a
// scope of its own around the body.
void Lowerer::loopWithVar(const ast::ForStmt* f, const Ty* elem, Op op, Operand a, Operand b) {
  const std::string& name = f->Vars[0];
  if (!freshName(f, name)) return;
  fs_->scopes.emplace_back();
  const int var = newSlot(SlotKind::Local, elem, name, false);
  fs_->scopes.back()[name] = Binding{var, false};
  emit(op, f, var, a, b);
  loopBody(f->Body);
  fs_->scopes.pop_back();
  emit(Op::EndFor, f);
}

// The text and the separator of a call of the prelude's split, in either
// form; none when `e` is no such call.
std::vector<const ast::Node*> Lowerer::splitArgs(const ast::Node* e) {
  auto* call = ast::dynCast<ast::CallExpr>(e);
  const tc::Callee* c = call ? tc::CalleeOf(fs_->info, call) : nullptr;
  if (!c || c->Kind != tc::CalleeKind::Builtin || !c->Row || c->Row->id != prelude::Builtin::Split ||
      !call->Named.empty())
    return {};
  std::vector<const ast::Node*> args = CallArgs(call, c->MethodForm);
  if (args.size() != 2) return {};
  return args;
}

// for $x in split(t, sep): one piece cut per pass, so a long text's pieces
// never live at once. The text and the separator are held for the loop, as
// the list would be, so a body that binds their names again still sees the
// pieces of the text it began with. False when the loop is not one.
bool Lowerer::forSplit(const ast::ForStmt* f) {
  const std::vector<const ast::Node*> args = splitArgs(f->Iter);
  if (args.empty()) return false;
  const Ty* str = prim(TyKind::Str);
  std::array<Operand, 2> held;
  for (std::size_t i = 0; i < 2; ++i) {
    Operand v = expr(args[i]);
    if (failed()) return true;
    if (v.ty != str) return decline(args[i], "a split of a value of type " + v.ty->String()), true;
    held[i] = bindTemp(f, v);
  }
  loopWithVar(f, str, Op::ForSplit, held[0], held[1]);
  return true;
}

// ---- the prelude's list rows ---------------------------------------------------

Operand Lowerer::declineForm(const BuiltinCall& c) {
  return decline(c.call, "a call of " + std::string(c.row->name) + " of this form");
}

std::vector<Operand> Lowerer::listArgs(const BuiltinCall& c, std::size_t count) {
  if (c.args.size() != count) return declineForm(c), std::vector<Operand>{};
  std::vector<Operand> args = builtinArgs(c);
  if (!failed() && !ListTyTaken(args[0].ty)) decline(c.args[0], "a receiver of type " + args[0].ty->String());
  if (failed()) return {};
  return args;
}

// A row of the list and its `count - 1` further arguments, of the result
// type given, or of the receiver's type when null.
Operand Lowerer::listQuery(const BuiltinCall& c, Op op, std::size_t count, const Ty* result) {
  std::vector<Operand> args = listArgs(c, count);
  if (failed()) return {};
  Operand b = count > 1 ? args[1] : Operand{};
  return made(compute(op, c.call, result ? result : args[0].ty, args[0], b));
}

// count(split(t, sep)) counts the pieces where they lie, making none.
Operand Lowerer::lowerCount(const BuiltinCall& c) {
  if (c.args.size() == 1)
    if (std::vector<const ast::Node*> split = splitArgs(c.args[0]); !split.empty()) {
      Operand text = expr(split[0]);
      if (failed()) return {};
      text = hold(text, c.call, split[1]);
      Operand sep = expr(split[1]);
      if (failed()) return {};
      if (text.ty->kind != TyKind::Str || sep.ty->kind != TyKind::Str)
        return decline(c.args[0], "a split of other than texts");
      return compute(Op::SplitCount, c.call, prim(TyKind::Int), text, sep);
    }
  return listQuery(c, Op::ListLen, 1, prim(TyKind::Int));
}

Operand Lowerer::lowerIsEmpty(const BuiltinCall& c) {
  Operand n = listQuery(c, Op::ListLen, 1, prim(TyKind::Int));
  if (failed()) return {};
  return compute(Op::Equal, c.call, prim(TyKind::Bool), n, constant(TyKind::Int, 0));
}

// sum, min and max: one number of a list of numbers, of the elements' type.
Operand Lowerer::numericFold(const BuiltinCall& c, Op op) {
  std::vector<Operand> args = listArgs(c, 1);
  if (failed()) return {};
  const Ty* elem = args[0].ty->args[0];
  if (!numeric(elem)) return decline(c.call, std::string(c.row->name) + " of " + args[0].ty->String());
  return compute(op, c.call, elem, args[0]);
}

Operand Lowerer::lowerSum(const BuiltinCall& c) { return numericFold(c, Op::ListSum); }
Operand Lowerer::lowerMin(const BuiltinCall& c) { return numericFold(c, Op::ListMin); }
Operand Lowerer::lowerMax(const BuiltinCall& c) { return numericFold(c, Op::ListMax); }

Operand Lowerer::lowerContains(const BuiltinCall& c) {
  std::vector<Operand> args = listArgs(c, 2);
  if (failed()) return {};
  const Ty* elem = args[0].ty->args[0];
  if (!PlainTy(elem) || args[1].ty != elem) return decline(c.call, "contains on " + args[0].ty->String());
  return compute(Op::ListContains, c.call, prim(TyKind::Bool), args[0], args[1]);
}

Operand Lowerer::lowerJoin(const BuiltinCall& c) {
  std::vector<Operand> args = listArgs(c, 2);
  if (failed()) return {};
  if (args[0].ty->args[0]->kind != TyKind::Str || args[1].ty->kind != TyKind::Str)
    return decline(c.call, "join of " + args[0].ty->String());
  return made(compute(Op::Join, c.call, prim(TyKind::Str), args[0], args[1]));
}

Operand Lowerer::lowerReverse(const BuiltinCall& c) { return listQuery(c, Op::Reverse, 1, nullptr); }

Operand Lowerer::lowerSort(const BuiltinCall& c) {
  std::vector<Operand> args = listArgs(c, 1);
  if (failed()) return {};
  const TyKind k = args[0].ty->args[0]->kind;
  if (k != TyKind::Int && k != TyKind::Float && k != TyKind::Str) return decline(c.call, "sort of " + args[0].ty->String());
  return made(compute(Op::Sort, c.call, args[0].ty, args[0]));
}

// take and drop: a list of the receiver's type, cut by a count.
Operand Lowerer::listCut(const BuiltinCall& c, Op op) {
  std::vector<Operand> args = listArgs(c, 2);
  if (failed()) return {};
  if (args[1].ty->kind != TyKind::Int) return decline(c.args[1], "a count of type " + args[1].ty->String());
  return made(compute(op, c.call, args[0].ty, args[0], args[1]));
}

Operand Lowerer::lowerTake(const BuiltinCall& c) { return listCut(c, Op::ListTake); }
Operand Lowerer::lowerDrop(const BuiltinCall& c) { return listCut(c, Op::ListDrop); }

// split(t, sep) and lines(t): texts in, a list of texts out.
Operand Lowerer::textPieces(const BuiltinCall& c, Op op) {
  const std::string name(c.row->name);
  const std::size_t n = op == Op::Split ? 2 : 1;
  if (c.args.size() != n) return declineForm(c);
  std::vector<Operand> args = builtinArgs(c);
  if (failed()) return {};
  if (std::ranges::any_of(args, [](const Operand& a) { return a.ty->kind != TyKind::Str; }))
    return decline(c.call, name + " of other than Str");
  return made(compute(op, c.call, tys_.List(prim(TyKind::Str)), args[0], n == 2 ? args[1] : Operand{}));
}

Operand Lowerer::lowerSplit(const BuiltinCall& c) { return textPieces(c, Op::Split); }
Operand Lowerer::lowerLines(const BuiltinCall& c) { return textPieces(c, Op::Lines); }

}  // namespace vorn::lower
