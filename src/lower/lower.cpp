// The lowering of checked trees to the instruction list (lir.h), for the
// families built so far: scalars (Int, Float, Bool, Unit), Str (literals,
// ~, interpolation, comparisons, trim/upper/lower) and control flow
// (literals, operators, bindings, if, while, for over a range, return, subs
// with scalar and Str parameters and results, calls between them, across
// modules and into generic subs, print). Functions come from a worklist:
// every sub that is not generic, then each instantiation of a generic sub
// as a call first reaches it (README.md). One switch per node kind; a node
// outside the families is refused as not built yet (notYetBuilt).
//
// Every operand's type is the checker's, read through Ty; the lowering
// guesses no type from the tree. Each operation writes a fresh temporary,
// so the C printed from the list nests no expression and keeps the
// interpreter's left-to-right order by construction. A failure is sticky
// (declined_): the first one wins, later steps check failed() and stop.
// Tested by tests/unit/lower_test.cpp.
#include "lower/lower.h"
#include "lower/lowerer.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ast/children.h"
#include "codegen/lambdascan.h"
#include "codegen/naming.h"
#include "codegen/types.h"
#include "codegen/astwalk.h"
#include "codegen/subshape.h"
#include "lower/accept.h"

namespace vorn::lower {

namespace {

// The parser refuses trees deeper than this after the parse; the guard
// keeps a tree made otherwise from going past the driver's stack, which
// holds this many levels of the lowering's recursion with room to spare.
constexpr int kMaxDepth = 200000;

// A node that may stop the program before it has a value: a call (of
// panic, or given an argument that never yields), an operation on one, an
// if or a match every branch of which stops it, and a name bound to one of
// these.
bool MayNeverYield(const ast::Node* e) {
  return ast::isa<ast::CallExpr>(e) || ast::isa<ast::BinaryExpr>(e) || ast::isa<ast::IfExpr>(e) ||
         ast::isa<ast::MatchExpr>(e) || ast::isa<ast::IdentExpr>(e);
}

// A sub the back end lowers once per instantiation or per signature of the
// functions it is given, never as written.
bool specialisedSub(const ast::SubDecl* s) { return !s->TypeParams.empty() || OpenFuncSub(s); }

// An annotation that may name a class; the value's Ty must then be named
// so (the binding checks), as no built-in type is.
bool classAnnotation(const ast::TypeExpr* t) {
  static constexpr std::string_view kBuiltin[] = {"Unit", "Never", "List", "Map",   "Option", "Result", "Func",
                                                  "Regex", "Match", "Bush", "Range", "Grammar", "Chan"};
  return t->Params.empty() && !t->Name.empty() && std::isupper(static_cast<unsigned char>(t->Name[0])) &&
         std::ranges::find(kBuiltin, t->Name) == std::end(kBuiltin);
}

bool valueTy(const Ty* t) {
  return t && (t->kind == TyKind::Int || t->kind == TyKind::Float || t->kind == TyKind::Bool ||
               t->kind == TyKind::Unit || t->kind == TyKind::Str || t->kind == TyKind::Class ||
               t->kind == TyKind::Enum || t->kind == TyKind::Regex || t->kind == TyKind::Match || ListTyTaken(t) ||
               MapTy(t) || CarrierTy(t) || FuncValueTy(t) || MatchCallbackTy(t) || t->kind == TyKind::Bush);
}

// A type a parameter or a binding's annotation may name here.
bool paramTy(const Ty* t) {
  return t->scalar() || t->kind == TyKind::Str || t->kind == TyKind::Class || t->kind == TyKind::Enum ||
         t->kind == TyKind::Regex || t->kind == TyKind::Match || ListTyTaken(t) || MapTy(t) || CarrierTy(t) ||
         FlatFuncTy(t) || t->kind == TyKind::Bush;
}

// Whether lowering `e` may set a binding: only a block inside it (a branch
// of an if) binds. Looks at `budget` nodes at most, and says yes past them.
bool maySet(const ast::Node* e, int& budget) {
  if (!e || --budget < 0) return budget < 0;
  if (e->kind() == ast::NodeKind::IfExpr || e->kind() == ast::NodeKind::MatchExpr) return true;
  if (auto* lit = ast::dynCast<ast::StringLiteral>(e)) {
    for (const ast::InterpPiece* p : lit->Pieces)
      if (maySet(p->Expr, budget)) return true;
    return false;
  }
  bool found = false;
  ast::forEachChild(e, [&](const ast::Node* c) { found = found || maySet(c, budget); });
  return found;
}

// Whether a call in an interpolation's piece is one the passes before any
// body find nothing to specialise in: a call in the
// method form on a value (of any type: those passes look a method up by
// its name alone where they cannot type the receiver) whose name no sub
// that is specialised bears, Some, Ok or Err, or a plain call of a prelude
// function or of a sub (of the module or named with its module's path)
// that is not generic and takes no function value.
bool plainPieceCall(const ast::CallExpr* c, const tc::TypeInfo* info, const SubNames& specialised) {
  const tc::Callee* callee = info ? info->PieceCalleeOf(c) : nullptr;
  // In a piece without records, a plain call is found by its name there
  // too: none those passes specialise.
  if (!callee) {
    auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
    return info && id && !info->PieceTypeOf(c) && !specialised.contains(id->Name);
  }
  if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) {
    // Regex.escape(s) and its kin are found by the name, as a method is.
    if (callee->Kind != tc::CalleeKind::RegexAssoc &&
        (ast::isa<ast::PascalExpr>(f->Object) || ast::isa<ast::QualifiedExpr>(f->Object)))
      return false;
    return !specialised.contains(f->Name);
  }
  if (callee->Kind == tc::CalleeKind::Carrier) return ast::isa<ast::PascalExpr>(c->Callee);
  // Those passes look for constructions outside pieces only.
  if (callee->Kind == tc::CalleeKind::Construction)
    return ast::isa<ast::PascalExpr>(c->Callee) || ast::isa<ast::QualifiedExpr>(c->Callee);
  // A variant of an enum that is not generic names no specialisation.
  if (callee->Kind == tc::CalleeKind::Variant) {
    auto* en = tc::as<tc::EnumType>(callee->Owner);
    return en && !en->Generic && en->TypeParams.empty() && ast::isa<ast::PascalExpr>(c->Callee);
  }
  if (!ast::isa<ast::IdentExpr>(c->Callee) && !ast::isa<ast::QualifiedExpr>(c->Callee)) return false;
  if (callee->Kind == tc::CalleeKind::Builtin) return ast::isa<ast::IdentExpr>(c->Callee);
  auto* d = ast::dynCast<ast::SubDecl>(callee->Decl);
  return callee->Kind == tc::CalleeKind::Sub && d && d->TypeParams.empty() && !OpenFuncSub(d);
}

// Whether an interpolation's pieces all parse, hold no interpolation of
// their own, and every call in them passes `callTaken`: the passes before
// any body refuse a piece that does not parse and specialise the generic
// calls of the others (a lambda's among them; the lambda itself is neither
// lifted nor typed there), and find nothing else there.
template <class CallTaken>
bool piecesTaken(const ast::StringLiteral* s, CallTaken callTaken) {
  if (s->Unclosed != std::string::npos) return false;
  std::vector<const ast::Node*> todo;
  for (const ast::InterpPiece* p : s->Pieces) {
    if (p->Braced && !p->Expr) return false;
    todo.push_back(p->Expr);
  }
  while (!todo.empty()) {
    const ast::Node* n = todo.back();
    todo.pop_back();
    if (!n) continue;
    if (auto* c = ast::dynCast<ast::CallExpr>(n); c && !callTaken(c)) return false;
    if (auto* inner = ast::dynCast<ast::StringLiteral>(n); inner && !inner->Pieces.empty()) return false;
    ast::forEachChild(n, [&](const ast::Node* c) { todo.push_back(c); });
  }
  return true;
}

}  // namespace

// A lambda counts by its body: lifting it refuses nothing, and a closure
// never made is never compiled.
bool Inert(const ast::Node* n, const tc::TypeInfo* info, const SubNames& specialised) {
  if (!n) return true;
  if (auto* s = ast::dynCast<ast::StringLiteral>(n); s && !s->Pieces.empty())
    return piecesTaken(s, [&](const ast::CallExpr* c) { return plainPieceCall(c, info, specialised); });
  if (ast::isa<ast::CallExpr>(n)) {
    const tc::Callee* c = tc::CalleeOf(info, n);
    if (!c) return false;
    if (auto* d = ast::dynCast<ast::SubDecl>(c->Decl); d && SpecialisedCall(*c, d)) return false;
  }
  bool inert = true;
  ast::forEachChild(n, [&](const ast::Node* k) { inert = inert && Inert(k, info, specialised); });
  return inert;
}

bool MaySetBinding(const ast::Node* e) {
  int budget = 64;
  return maySet(e, budget);
}

Operand Lowerer::strConst(std::string_view text) {
  Operand o;
  o.kind = Operand::Kind::Const;
  o.ty = prim(TyKind::Str);
  auto [it, added] = strIndex_.emplace(std::string(text), static_cast<int>(out_.strs.size()));
  if (added) out_.strs.emplace_back(text);
  o.str = it->second;
  return o;
}

const Ty* Lowerer::tyOf(const ast::Node* e) {
  if (auto it = emptyTys_.find(e); it != emptyTys_.end()) return it->second;
  auto t = tys_.FromChecked(recordOf(e), fs_->subst);
  if (!expectedVariant(e, t)) return nullptr;
  if (!t)
    if (const tc::Type* inst = openVariantInst(e)) t = tys_.FromChecked(inst);
  if (!t) {
    decline(e, t.error());
    return nullptr;
  }
  // A call of panic gives Never, which only a statement or a function's
  // tail takes (leave); so does an operation on it.
  const bool never = (*t)->kind == TyKind::Never && MayNeverYield(e);
  if (!valueTy(*t) && !never) {
    decline(e, "a value of type " + (*t)->String());
    return nullptr;
  }
  if (!useNominal(e, *t)) return nullptr;
  // A replace_with callback held by a name is called only where every
  // value bound to the name was such a lambda or such a name; elsewhere it
  // is not built yet.
  if (MatchCallbackTy(*t) && !ast::isa<ast::LambdaExpr>(e) && !ast::isa<ast::IdentExpr>(e)) {
    decline(e, "a replace_with callback given by other than a name or a lambda");
    return nullptr;
  }
  return *t;
}

const tc::Type* Lowerer::typeRecord(const ast::Node* e) const {
  return inPiece_ ? fs_->info->PieceTypeOf(e) : tc::TypeOf(fs_->info, e);
}

const tc::Callee* Lowerer::calleeRecord(const ast::Node* e) const {
  return inPiece_ ? fs_->info->PieceCalleeOf(e) : tc::CalleeOf(fs_->info, e);
}

const tc::Type* Lowerer::recordOf(const ast::Node* e) const {
  const tc::TypeInfo* info = fs_->info;
  // A node of a lambda the checker typed again by its calls' arguments.
  if (const tc::Type* inst = info->RetypedInstOf(e)) return inst;
  if (const tc::Type* t = info->RetypedOf(e)) return t;
  if (inPiece_) {
    if (const tc::Type* inst = info->PieceInstTypeOf(e)) return inst;
    return info->PieceTypeOf(e);
  }
  if (const tc::Type* inst = info->InstTypeOf(e)) return inst;
  return tc::TypeOf(info, e);
}

// ---- program -------------------------------------------------------------------

// What each module must be for the lowering: subs with plain names. A
// root without main and a literal holding a NUL byte never get here: the
// verdict refuses them before anything is lowered (Verdict::first). Calls
// reach subs by the checker's record of their declaration, so every sub is
// known here by its node.
bool Lowerer::checkUnit(const Unit& u) {
  if (!u.prog || !u.info) return decline(u.prog, "no type information"), false;
  std::unordered_map<std::string_view, const ast::SubDecl*> names;
  for (const ast::Node* d : u.prog->Decls) {
    auto* c = ast::dynCast<ast::ClassDecl>(d);
    auto* en = ast::dynCast<ast::EnumDecl>(d);
    auto* g = ast::dynCast<ast::GrammarDecl>(d);
    if ((c && !checkClass(c, u)) || (en && !enumDecl(u, en)) || (g && !grammarDecl(u, g))) return false;
    if (c || en || g) continue;
    auto* s = ast::cast<ast::SubDecl>(d);  // the one other declaration the parser makes
    if (s->Name == "print") return decline(d, "the sub name " + s->Name), false;
    // Of two subs of one name the later is the one every call reaches. Both
    // compiled as written only: a generic one is specialised by its name.
    if (auto [it, fresh] = names.try_emplace(s->Name, s); !fresh) {
      if (s->Name == "main" || specialisedSub(s) || specialisedSub(it->second))
        return decline(d, "two subs named " + s->Name), false;
      replaced_.insert(it->second);
      it->second = s;
    }
    if (!u.key.empty() && s->Name == "main") return decline(d, "a main in module " + u.key), false;
    unitOf_[s] = &u;
  }
  return true;
}

// A parameter annotated with a type only another module declares is open
// to the checker, which types the sub again for the back end with the type
// its imports declare of that name (TypeInfo::RetypedOf of the parameter),
// where one does. The back end takes the annotation for the type of that
// name the module declares, else the main module, else the only module
// declaring one. So is the main module's type taken (not generic: the
// sub's body typed for the other holds what is then not built, and a call
// giving it the other is refused), and else the
// checker's where that is the same declaration, one of all the program
// bears that name.
const tc::Type* Lowerer::importedParam(const Unit& u, const ast::Param* p) const {
  return importedType(u, p->TypeAnn, u.info->RetypedOf(p));
}

// A sub's result annotated so is open to the checker alike, and nothing
// types it again: the one class or enum of the program bearing that name.
const tc::Type* Lowerer::importedType(const Unit& u, const ast::TypeExpr* ann, const tc::Type* retyped) const {
  // A class or an enum of the annotation's name, and whether it is generic.
  auto named = [&](const ast::Node* d, bool& generic) {
    auto* c = ast::dynCast<ast::ClassDecl>(d);
    auto* e = ast::dynCast<ast::EnumDecl>(d);
    generic = c ? !c->TypeParams.empty() : e && !e->TypeParams.empty();
    return (c && c->Name == ann->Name) || (e && e->Name == ann->Name);
  };
  bool generic = false;
  if (ann && ann->Params.empty() && !u.key.empty())
    for (const ast::Node* d : units_.front().prog->Decls)
      if (named(d, generic) && !generic) return units_.front().info->DeclType(d);
  if (!ann) return nullptr;
  const ast::Node* decl = retyped ? tys_.DeclOf(retyped) : nullptr;
  const Unit* owner = nullptr;
  int count = 0;
  for (const Unit& other : units_)
    for (const ast::Node* d : other.prog->Decls)
      if (named(d, generic)) {
        if (!retyped && !generic && ann->Params.empty()) decl = d, owner = &other;
        count += d == decl ? 1 : 2;
      }
  if (count != 1) return nullptr;
  return retyped ? retyped : owner->info->DeclType(decl);
}

// The checker's type of an annotation that names, bare, a type only another
// module declares within it (`Result[Acct, Str]`, `List[Acct]`): each part
// it holds open by that name taken for the type importedType finds for it.
const tc::Type* Lowerer::importedParts(const Unit& u, const ast::TypeExpr* ann, const tc::Type* checked) const {
  if (!ann || !checked) return checked;
  return tc::substituteWith(checked, [&](const tc::TypeParam& p) -> const tc::Type* {
    const ast::TypeExpr* named = tc::BareTypeNamed(ann, p.Name);
    return named ? importedType(u, named, nullptr) : nullptr;
  });
}

// Whether the function lowered is a sub the checker typed again for its
// parameters of types another module declares.
bool Lowerer::importedRetype() const {
  const Function& f = *fs_->fn;
  return !f.lambda && f.decl && std::ranges::any_of(f.decl->Params, [&](const ast::Param* p) {
    return fs_->info->RetypedOf(p) != nullptr;
  });
}

// The function's header: its parameters' slots and its result under
// `subst`, before its body is lowered, so calls find every callee's
// signature. An instantiation is named by the sub's name and the tags of its
// parameters' and result's Tys.
// Gives the function's index, or -1 when declined.
int Lowerer::declareFunction(const ast::SubDecl* s, const Unit& u, Subst subst, std::vector<const Ty*> typeArgs) {
  Function f;
  f.decl = s;
  // A method or associated function of an enum is named by the enum too.
  auto owner = methodOwner_.find(s);
  f.name = owner == methodOwner_.end() ? s->Name : owner->second->name + "." + s->Name;
  f.module = u.key;
  // A class's or an enum's sub named main is a member like any other: the
  // program's main is the root's top-level sub.
  f.isMain = u.key.empty() && s->Name == "main" && !classOfSub_.contains(s) && !methodOwner_.contains(s) &&
             !genericOwner_.contains(s);
  // A sub of a generic enum, of one instantiation: named by it ("Opt__Int.tag").
  const Ty* genericEnum = nullptr;
  if (auto g = genericOwner_.find(s); g != genericOwner_.end() && ast::isa<ast::EnumDecl>(g->second)) {
    const std::size_t n = ast::cast<ast::EnumDecl>(g->second)->TypeParams.size();
    genericEnum = tys_.Nominal(TyKind::Enum, g->second, u.key, {typeArgs.begin(), typeArgs.begin() + n});
    std::string key = NominalKey(genericEnum);
    f.name = key.substr(u.key.empty() ? 0 : u.key.size() + 1) + "." + s->Name;
  }
  f.typeArgs = std::move(typeArgs);
  // A sub compiled as written (no copy of a generic one) that the verdict
  // refuses as its compilation starts.
  const bool plainCopy = s->TypeParams.empty() && f.typeArgs.empty();
  const bool refusedHere = verdict_->atNode.contains(s);
  const Ty* self = memberOf(s, f);
  if (failed()) return -1;
  Job job{&u, std::move(subst), {}, nullptr};
  const tc::Func* sig = tc::SubSig(u.info, s);
  if (!sig || sig->Params.size() != s->Params.size()) return decline(s, "no recorded signature"), -1;
  auto param = [&](const ast::Param* p, const Ty* t) {
    f.slots.push_back(Slot{SlotKind::Param, t, p->Name, false, false, {}});
    f.params.push_back(static_cast<int>(f.slots.size()) - 1);
    job.params.push_back(t);
  };
  for (std::size_t i = 0; i < s->Params.size(); ++i) {
    const ast::Param* p = s->Params[i];
    // `$self` of a class's method, or of an enum's.
    const Ty* selfTy = i != 0                                                        ? nullptr
                       : self                                                        ? self
                       : p->Name == "$self" && owner != methodOwner_.end() ? owner->second
                       : p->Name == "$self" && genericEnum                 ? genericEnum
                                                                                     : nullptr;
    const bool isSelf = selfTy != nullptr;
    if (!isSelf && (OpenFuncParam(s, p) || (openSub(s) && CopiedFuncParam(s, p)))) {
      const Ty* ft = openParamTy(p, job.subst);
      if (!ft) return decline(p, "parameter " + p->Name), -1;
      param(p, ft);
      continue;
    }
    // A parameter annotated Func[...] is open to the checker, which records
    // the annotation's function type apart.
    const tc::Type* funcAnn = u.info->DeclType(p);
    const tc::Type* checked = funcAnn ? funcAnn : annotated(u, p->TypeAnn, sig->Params[i]);
    if (!isSelf && s->TypeParams.empty() && tc::as<tc::TypeParam>(checked)) {
      if (const tc::Type* imported = importedParam(u, p)) checked = imported;
    } else if (!isSelf && s->TypeParams.empty() && !funcAnn) {
      const tc::Type* again = u.info->RetypedOf(p);
      checked = again ? again : importedParts(u, p->TypeAnn, checked);
    }
    auto t = isSelf ? selfTy : tys_.FromChecked(checked, job.subst);
    // A plain sub refused as its compilation starts (a parameter's type
    // the back end cannot tell, or a generic class's instantiation it
    // makes no copy of) has no body lowered; its callers
    // lower their arguments whatever their types.
    // So is one without a type, or of a built-in type no value is held of.
    // A generic class's method refused for the shape of a collection
    // parameter is alike in each of its copies.
    const bool untyped = !isSelf && refusedHere &&
                         ((plainCopy && ((!t && tc::as<tc::TypeParam>(checked)) || !p->TypeAnn)) ||
                          ((plainCopy || s->TypeParams.empty()) && verdict_->uncopiedAnnotations.contains(p->TypeAnn)));
    if (untyped) {
      t = prim(TyKind::Unit);
      untypedParams_.insert(s);
    }
    // An instantiation takes the parameters the back end makes copies for,
    // as they are tagged (InstanceTag), and a function its type parameters
    // name the parts of (`$f: Func[T, T]`), tagged by its signature.
    const bool taken = untyped || (t && paramTy(*t) && SignatureTy(*t) &&
                       (s->TypeParams.empty() || ((*t)->kind == TyKind::Func && FlatFuncTy(*t)) ||
                        (InstanceTag(*t, false) && (isSelf || GenericAnnotation(u.info, p->TypeAnn, *t, false)))));
    if ((!p->TypeAnn && !isSelf && !untyped) || !taken) return decline(p, "parameter " + p->Name), -1;
    if (!useNominal(p, *t)) return -1;
    param(p, *t);
  }
  if (f.isMain) {
    // The verdict refuses a main with parameters before any body; the
    // checker, one giving other than an Int or nothing.
    assert(s->Params.empty());
    f.ret = prim(TyKind::Int);
  } else {
    const tc::Type* checkedRet = annotated(u, s->RetType, sig->Ret);
    if (s->TypeParams.empty() && tc::as<tc::TypeParam>(checkedRet)) {
      if (const tc::Type* imported = importedType(u, s->RetType, nullptr)) checkedRet = imported;
    } else if (s->TypeParams.empty()) {
      checkedRet = importedParts(u, s->RetType, checkedRet);
    }
    auto r = tys_.FromChecked(checkedRet, job.subst);
    if (const Ty* given = !r ? openFuncResult(s, job.subst) : nullptr) r = given;
    if (const Ty* given = !r ? lambdaResult(s, u, job.subst) : nullptr) r = given;
    // A plain sub annotated `Func[...]` refused for its
    // result (below): its callers get the function its annotation names, as
    // the checker records it for the back end.
    if (!r && plainCopy && codegen::funcAnnotation(s->RetType) && !codegen::subReturnsFunc(s) && !funcResultTaken(s))
      if (auto given = tys_.FromChecked(u.info->DeclType(s->RetType), job.subst)) r = given;
    // A sub refused as its compilation starts for a result the checker
    // left unknown, or gave a type no value is held of, lowers no body; its
    // callers' calls give nothing anyone reads.
    if ((!r || !valueTy(*r)) && refusedHere && !s->RetType) r = prim(TyKind::Unit);
    // So does one whose result names a generic class's instantiation the
    // back end makes no copy of; a call of it is not built yet, the checker
    // typing it as that class.
    if (s->TypeParams.empty() && refusedHere && verdict_->uncopiedAnnotations.contains(s->RetType))
      r = prim(TyKind::Unit);
    // A sub giving a Match is refused; a replace_with callback is given only
    // as a name's value, and no function giving a function is given.
    // A plain sub refused as its compilation starts for its Match result
    // keeps it: its callers read what they read of a Match.
    const bool refusedMatch = r && (*r)->kind == TyKind::Match && plainCopy && refusedHere;
    // So does one refused for an inferred result no value is held of (a
    // range, a carrier of a function).
    if (r && plainCopy && refusedHere && !s->RetType && !refusedMatch && (!valueTy(*r) || !SignatureTy(*r)))
      r = prim(TyKind::Unit);
    // And one refused for giving a function it does not make (funcResult),
    // of a type no function value is held of.
    if ((!r || ((*r)->kind == TyKind::Func && !valueTy(*r))) && plainCopy && refusedHere &&
        codegen::funcAnnotation(s->RetType) && !codegen::subReturnsFunc(s))
      r = prim(TyKind::Unit);
    // One without an annotation whose every path stops the program gives
    // Never: its C function returns a value no caller reads.
    const bool stops = r && (*r)->kind == TyKind::Never && !s->RetType && plainCopy;
    if ((!stops && (!r || !valueTy(*r) || !SignatureTy(*r))) || ((*r)->kind == TyKind::Match && !refusedMatch) ||
        MatchCallbackTy(*r) || ((*r)->kind == TyKind::Func && !FlatFuncTy(*r)))
      return decline(s, "the result of sub " + s->Name), -1;
    if (!useNominal(s, *r)) return -1;
    // A sub annotated to give a function that does not end in a lambda it
    // writes is the verdict's (funcResult), refused as its compilation
    // starts, its body never looked at (lowerFunction). One without an
    // annotation gives the function the checker typed its body by, whatever
    // made it: a closure is called by its Ty, not by the lambda it came from.
    // Any other declines.
    const bool inferredFunc = !s->RetType && f.typeArgs.empty() && FlatFuncTy(*r);
    if ((*r)->kind == TyKind::Func && !funcResultTaken(s) && !inferredFunc &&
        (!f.typeArgs.empty() || !refusedHere || !FlatFuncTy(*r)))
      return decline(s, "the result of sub " + s->Name), -1;
    f.ret = *r;
  }
  job.ret = f.ret;
  if (!s->TypeParams.empty()) {
    std::string tags;
    for (const Ty* t : job.params) {
      tags += tags.empty() ? "" : "_";
      tags += t->kind == TyKind::Func ? FuncTag(t) : *InstanceTag(t, false);
    }
    auto retTag = InstanceTag(f.ret, true);
    if (!retTag || !GenericAnnotation(u.info, s->RetType, f.ret, true))
      return decline(s, "an instantiation of " + s->Name + " returning " + f.ret->String()), -1;
    tags += tags.empty() ? "" : "_";
    tags += *retTag;
    f.name += "__";
    f.name += tags;
  } else if (openSub(s)) {
    f.name += "_";
    for (const Ty* t : job.params)
      if (t->kind == TyKind::Func) f.name += "_" + FuncTag(t);
  }
  const int index = static_cast<int>(out_.funcs.size());
  if (f.isMain) out_.main = index;
  out_.funcs.push_back(std::move(f));
  jobs_.push_back(std::move(job));
  return index;
}

// The function a call of the generic sub `decl` reaches, and its
// substitution. A type parameter that is a parameter's whole declared type
// takes the Ty of the argument as lowered: the checker typed that argument,
// and inside an instantiation its record is in terms of the caller's type
// parameters, read under the caller's substitution, so the two compose. The
// signature recorded for the call (`sig`) gives the rest, read the same way
// — but not when the caller is generic and the recorded type names a type
// parameter the callee has too: the checker records a parameter it left
// open by the callee's own name, which would be read as the caller's. Each
// distinct pair of sub and type arguments is declared once and joins the
// worklist.
int Lowerer::instance(const ast::CallExpr* e, const ast::SubDecl* decl, const Unit& u, const tc::Func* sig,
                      const std::vector<Operand>& args) {
  const tc::Func* declared = tc::SubSig(u.info, decl);
  if (!sig || !declared || sig->Params.size() != declared->Params.size() || args.size() != declared->Params.size())
    return decline(e, "a call of generic " + decl->Name + " without its signature"), -1;
  Subst subst;
  auto put = [&](const std::string& name, const Ty* t) {
    auto [it, fresh] = subst.emplace(name, t);
    if (!fresh && it->second != t) decline(e, "type parameter " + name + " given two types");
  };
  // A parameter declared T, List[T], List[List[T]] or Map[K, V] tells T
  // (K, V) by its argument.
  std::vector<std::pair<const tc::Type*, const Ty*>> todo;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!CopiedFuncParam(decl, decl->Params[i])) {
      todo.emplace_back(annotated(u, decl->Params[i]->TypeAnn, declared->Params[i]), args[i].ty);
      // A parameter annotated `Func[A, B]`, open to the checker, tells A
      // and B by the parts of the function given.
      if (const tc::Type* fn = u.info->DeclType(decl->Params[i]); tc::as<tc::Func>(fn))
        todo.emplace_back(fn, args[i].ty);
    }
  while (!todo.empty()) {
    auto [want, given] = todo.back();
    todo.pop_back();
    if (auto* p = tc::as<tc::TypeParam>(want)) {
      put(p->Name, given);
    } else if (auto* l = tc::as<tc::List>(want); l && given->kind == TyKind::List) {
      todo.emplace_back(l->Elem, given->args[0]);
    } else if (auto* m = tc::as<tc::Map>(want); m && given->kind == TyKind::Map) {
      todo.emplace_back(m->Key, given->args[0]);
      todo.emplace_back(m->Val, given->args[1]);
    } else if (auto* o = tc::as<tc::Option>(want); o && given->kind == TyKind::Option) {
      todo.emplace_back(o->Elem, given->args[0]);
    } else if (auto* r = tc::as<tc::Result>(want); r && given->kind == TyKind::Result) {
      todo.emplace_back(r->Ok, given->args[0]);
      todo.emplace_back(r->Err, given->args[1]);
    } else if (auto* fn = tc::as<tc::Func>(want); fn && given->kind == TyKind::Func &&
                                                     fn->Params.size() + 1 == given->args.size()) {
      for (std::size_t k = 0; k < fn->Params.size(); ++k) todo.emplace_back(fn->Params[k], given->args[k]);
      todo.emplace_back(fn->Ret, given->args.back());
    } else if (auto* c = tc::as<tc::ClassType>(want); c && c->Generic && c->Args.size() == given->args.size()) {
      // `Box[T]` of an instantiated annotation tells T by the argument's
      // instantiation.
      for (std::size_t k = 0; k < c->Args.size(); ++k) todo.emplace_back(c->Args[k], given->args[k]);
    } else if (auto* en = tc::as<tc::EnumType>(want); en && en->Generic && en->Args.size() == given->args.size()) {
      for (std::size_t k = 0; k < en->Args.size(); ++k) todo.emplace_back(en->Args[k], given->args[k]);
    }
  }
  const bool callerGeneric = !fs_->subst.empty();
  auto ambiguous = [&](const tc::Type* t) {
    auto* p = tc::as<tc::TypeParam>(t);
    return callerGeneric && p && std::ranges::find(decl->TypeParams, p->Name) != decl->TypeParams.end();
  };
  auto fromSig = [&](const tc::Type* want, const tc::Type* given) {
    auto* p = tc::as<tc::TypeParam>(want);
    if (!p || failed() || subst.contains(p->Name)) return;
    if (ambiguous(given)) return (void)decline(e, "type parameter " + p->Name + " the call's record leaves open");
    auto t = tys_.FromChecked(given, fs_->subst);
    if (!t) return (void)decline(e, t.error());
    put(p->Name, *t);
  };
  fromSig(declared->Ret, sig->Ret);
  if (failed()) return -1;
  std::vector<const Ty*> typeArgs;
  for (const std::string& name : decl->TypeParams) {
    auto it = subst.find(name);
    if (it == subst.end()) return decline(e, "type parameter " + name + " the call does not tell"), -1;
    typeArgs.push_back(it->second);
  }
  openFuncSubst(decl, args, subst, typeArgs);
  auto key = std::make_pair(decl, typeArgs);
  if (auto it = instances_.find(key); it != instances_.end()) return it->second;
  const int index = declareFunction(decl, u, std::move(subst), std::move(typeArgs));
  if (index >= 0) instances_.emplace(std::move(key), index);
  return index;
}

// Whether the checker's signature of a call of generic `decl` states the
// Ty `ty` for its parameter `i`: by the parameter's type there, or, for one
// annotated `Func[...]` (open to the checker), by the annotation read with
// the type parameters the signature binds. An argument the checker typed
// only as a function or left open (a closure a sub returns, the result of
// calling a function value) is taken as lowered where the signature agrees.
bool Lowerer::sigStates(const ast::SubDecl* decl, const Unit& u, const tc::Func* sig, std::size_t i, const Ty* ty) {
  const tc::Func* declared = tc::SubSig(u.info, decl);
  if (!sig || !declared || sig->Params.size() != declared->Params.size() || i >= sig->Params.size()) return false;
  if (auto t = tys_.FromChecked(sig->Params[i], fs_->subst)) return *t == ty;
  auto* fn = tc::as<tc::Func>(u.info->DeclType(decl->Params[i]));
  if (!fn) return false;
  tc::Bindings bound;
  for (std::size_t k = 0; k < sig->Params.size(); ++k) tc::BindTypeParams(declared->Params[k], sig->Params[k], bound);
  auto t = tys_.FromChecked(tc::SubstituteTypeParams(fn, bound), fs_->subst);
  return t && *t == ty;
}

// Two functions of one module with one name would be one C function: a sub
// whose own name looks like an instantiation's. Not built yet.
bool Lowerer::distinctNames() {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const Function& f : out_.funcs)
    if (f.classKey.empty() && !seen.emplace(f.module, f.name).second)
      return decline(f.decl, "two functions named " + f.name), false;
  return true;
}

// Every sub that is not generic is declared up front; the worklist is the
// tail of out_.funcs, which calls of generic subs grow while bodies are
// lowered, each new instantiation lowered in its turn.
std::expected<Program, Declined> Lowerer::run() {
  if (verdict_->first) return std::unexpected(Declined{nullptr, {}, verdict_->first});
  for (const Unit& u : units_)
    for (const ast::Node* d : u.prog->Decls) {
      auto* c = ast::dynCast<ast::ClassDecl>(d);
      auto* e = ast::dynCast<ast::EnumDecl>(d);
      auto* s = ast::dynCast<ast::SubDecl>(d);
      const std::vector<ast::SubDecl*> none;
      const std::vector<ast::SubDecl*>& subs = c ? c->Subs : e ? e->Subs : none;
      auto member = [](const ast::SubDecl* sub) { return !sub->TypeParams.empty() || OpenFuncMember(sub); };
      const bool genericMember = std::ranges::any_of(subs, member);
      const bool genericType = (c && (!c->TypeParams.empty() || genericMember)) ||
                               (e && (!e->TypeParams.empty() || genericMember));
      // A generic enum without subs has no copy compiled before main.
      if ((c && genericMember) || (e && genericType && !e->Subs.empty())) genericOtherTypes_.insert(d);
      if (genericType || (s && specialisedSub(s))) nothingToInstantiate_ = false;
      if (s && specialisedSub(s)) specialisedNames_.insert(s->Name);
      for (const ast::SubDecl* m : subs)
        if (!m->TypeParams.empty()) specialisedNames_.insert(m->Name);
    }
  for (const Unit& u : units_)
    if (!checkUnit(u)) return std::unexpected(*declined_);
  if (!enumCNames()) return std::unexpected(*declined_);
  for (const Unit& u : units_)
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && !declareClass(c, u)) return std::unexpected(*declined_);
      auto* s = ast::dynCast<ast::SubDecl>(d);
      auto* en = ast::dynCast<ast::EnumDecl>(d);
      std::vector<const ast::SubDecl*> subs;
      if (s) subs.push_back(s);
      if (en && en->TypeParams.empty()) subs.assign(en->Subs.begin(), en->Subs.end());
      for (const ast::SubDecl* sub : subs) {
        if (!sub->TypeParams.empty() || (s && openSub(sub)) || replaced_.contains(sub)) continue;
        const int index = declareFunction(sub, u, {}, {});
        if (index < 0) return std::unexpected(*declined_);
        plain_[sub] = index;
      }
    }
  // Main's functions are laid out before the modules', but compiled after
  // them: a decline in main waits for what the modules' subs meet.
  std::optional<std::size_t> mainDeclined;
  std::optional<Declined> mainDecline;
  for (std::size_t i = 0; i < out_.funcs.size(); ++i) {
    if (out_.funcs[i].lambda) continue;  // lowered where the closure is made
    Function f = std::move(out_.funcs[i]);
    const std::size_t met = met_.size();
    lowerFunction(f, jobs_[i].unit, jobs_[i].subst);
    const bool declined = failed() && !stoppedAtRefusal(f, *jobs_[i].unit, met) && !refusedBefore(f, *jobs_[i].unit);
    if (declined && !(f.isMain && units_.size() > 1)) return std::unexpected(*declined_);
    if (declined) {
      mainDeclined = i;
      mainDecline = std::exchange(declined_, std::nullopt);
    } else if (!f.code.empty()) {
      PlaceOwnership(f);
    }
    out_.funcs[i] = std::move(f);
  }
  if (mainDeclined) {
    declined_ = std::move(mainDecline);
    if (!refusedBefore(out_.funcs[*mainDeclined], *jobs_[*mainDeclined].unit)) return std::unexpected(*declined_);
  }
  // A lambda's function named as a sub is refused (the verdict's
  // lambdaNames), whatever the lowering named it.
  const bool lambdaRefused = verdict_->lambdaNames.has_value();
  if ((!lambdaRefused && (!distinctNames() || !distinctCNames())) || !distinctKeys())
    return std::unexpected(*declined_);
  std::optional<codegen::Refused> refused = verdictRefusal();
  // A decline in a lambda's body stands unless the refusal comes before
  // any lambda's function in the compile order.
  if (deferred_ && !failed() && (!refused || refusalPhase_ >= 3)) declined_ = std::move(deferred_);
  // An unmade lambda stands for a closure nothing built: only a refused
  // program may hold one.
  if (!refused && unmadeAt_) decline(unmadeAt_, "a lambda left unmade in a program refusing nothing");
  if (failed()) return std::unexpected(*declined_);
  if (refused) return std::unexpected(Declined{nullptr, {}, std::move(refused)});
  return std::move(out_);
}

// Takes its module and substitution by value: lowering the body may grow
// jobs_.
void Lowerer::lowerFunction(Function& f, const Unit* unit, Subst subst) {
  FnState state(&f, unit, std::move(subst));
  state.scopes.emplace_back();
  state.root = f.decl;
  fs_ = &state;
  for (int p : f.params) {
    const Slot& s = f.slots[p];
    state.scopes[0][s.source] = Binding{p, false, true};
    state.nameTys[s.source] = s.ty;
  }
  const ast::SubDecl* s = f.decl;
  state.subWant = subPieceWant(f);
  state.want = state.subWant;
  // A sub refused as it starts (a private field of its class it names that
  // the class cannot hold, a generic class's sub without a result type) has
  // no body lowered: its refusal stops it as it starts.
  if (!f.lambda && refusedAt(s)) {
    const ast::Node* body = s->ExprBody ? static_cast<const ast::Node*>(s->ExprBody) : s->Body;
    if (!specialisedUnder(body) && !failed())
      decline(s, "a refused method over calls of generic subs or interpolations");
    fs_ = nullptr;
    return;
  }
  if (const ast::Node* tail = s->ExprBody ? s->ExprBody : blockTail(s->Body); tail && !f.isMain) {
    expectEmpty(tail, f.ret);
    expectVariantCall(tail, f.ret);
  }
  if (!f.isMain) noteTailIfs(s, f.ret);
  if (s->ExprBody) {
    Operand v = expr(s->ExprBody);
    if (!failed()) leave(s->ExprBody, v);
  } else {
    Tail t = block(s->Body->Stmts, false);
    if (!failed() && !t.left) leave(s->Body, t.value);
  }
  fs_ = nullptr;
}

// Leaves the function with `v`: a result of the function's type, or, for
// main, the exit status (Int), 0 (Unit), or the failure of a value that is
// no status.
void Lowerer::leave(const ast::Node* at, Operand v) {
  Function& f = *fs_->fn;
  // What gave Never ended the program; the C function still returns a
  // value of its type.
  if (v.ty->kind == TyKind::Never) {
    const Ty* r = f.ret;
    if (r->kind == TyKind::Str) return (void)emit(Op::Return, at, -1, strConst(""));
    if (r->scalar() || r->kind == TyKind::Unit || r->kind == TyKind::Never)
      return (void)emit(Op::Return, at, -1, constant(r->kind, 0));
    // A carrier, class or enum: a binding holding its type's zero, which
    // the program never reaches. A list or map is not built yet.
    if (!CarrierTy(r) && r->kind != TyKind::Class && r->kind != TyKind::Enum)
      return (void)decline(at, "a " + r->String() + " sub ending in Never");
    return (void)emit(Op::Return, at, -1, slotOperand(newSlot(SlotKind::Local, r)));
  }
  if (f.isMain) {
    if (v.ty->kind != TyKind::Int && v.ty->kind != TyKind::Unit) emit(Op::MainNotStatus, at, -1, v);
    return (void)emit(Op::Return, at, -1, v.ty->kind == TyKind::Int ? v : constant(TyKind::Int, 0));
  }
  // A result of another kind than the sub's is refused: a
  // return the verdict refuses (returnKind) once its value is computed, any
  // other declines; so does a refused return of the sub's own type, which
  // the two passes do not see alike.
  const bool refused = ast::isa<ast::ReturnStmt>(at) && verdict_->atNode.contains(at);
  if (v.ty != f.ret || refused) {
    if (v.ty != f.ret && refused) return (void)refusedAt(at);
    // A refused node's stand-in, whose type the checker may not tell: the
    // program is refused, and nothing reads what the sub gives.
    if (standIn(v) && !refused) return (void)emit(Op::Return, at, -1, slotOperand(newSlot(SlotKind::Local, f.ret)));
    if (!refused && copyResultRefused(at, v.ty)) return;
    decline(at, "a result of type " + v.ty->String() + " from a sub returning " + f.ret->String());
    return;
  }
  emit(Op::Return, at, -1, v);
}

// A copy of a generic sub, or of a sub taking a function its callers give,
// whose body ends in a value of another of Int, Float and Str than its
// result for that copy: the sub is refused where the copy is compiled, where
// the verdict refuses such a copy (copyResults); any other declines. A
// return leaving with one is not told here.
bool Lowerer::copyResultRefused(const ast::Node* at, const Ty* got) {
  const Function& f = *fs_->fn;
  if (f.lambda || f.isMain || !f.decl || ast::isa<ast::ReturnStmt>(at)) return false;
  auto apart = [](const Ty* t) { return t->kind == TyKind::Int || t->kind == TyKind::Float || t->kind == TyKind::Str; };
  if (!apart(got) || !apart(f.ret) || (f.decl->TypeParams.empty() && !OpenFuncSub(f.decl))) return false;
  auto made = verdict_->copyResults.find(f.decl);
  if (made == verdict_->copyResults.end()) return false;
  auto r = std::ranges::find_if(made->second, [&](const Verdict::CopyResult& c) {
    return c.want == f.ret->String() && c.got == got->String();
  });
  if (r == made->second.end()) return false;
  meet(r->refused, f.decl);
  return true;
}

// ---- the acceptance pass's verdict -------------------------------------------
//
// A program the acceptance pass refuses something in is lowered all the
// same, each refused node noted where it is met, and the first refusal in
// the compile order is reported: a node the lowering declines (not built
// yet) is reported only where no refusal of the verdict comes first. The
// classes' names are refused before the locals' names, and those before
// any body; then come the subs, methods and enum subs of each module (the
// root first) in declaration order, then the instantiations, then main,
// then the lambdas' functions, and the first refused node met is reported.

const codegen::Refused* Lowerer::refusedBySections(const ast::Node* d) const {
  auto it = std::ranges::find_if(verdict_->sections, [&](const auto& r) { return r.first == d; });
  return it == verdict_->sections.end() ? nullptr : &it->second;
}

void Lowerer::meet(const codegen::Refused& r, const ast::Node* n) {
  const Function& f = *fs_->fn;
  const int phase = f.lambda                                               ? 3
                    : f.isMain                                             ? 2
                    : lateClasses_.contains(f.classKey)                    ? kLatePhase
                    : f.asWritten()                                        ? 0
                                                                           : 1;
  met_.push_back(
      Met{&r, n, f.decl, phase, 0, f.module + "::" + f.name, f.typeArgs.empty() ? "" : f.classKey, f.lambda});
  fs_->refusalMet = true;
}

const codegen::Refused* Lowerer::refusedAt(const ast::Node* n) {
  auto it = verdict_->atNode.find(n);
  if (it == verdict_->atNode.end()) return nullptr;
  meet(it->second, n);
  return &it->second;
}

bool Lowerer::endsInRefusedResult(const ast::Block* b) const {
  auto* tail = b->Stmts.empty() ? nullptr : ast::dynCast<ast::ExprStmt>(b->Stmts.back());
  return tail && refusedResults_.contains(tail->Expr);
}

void Lowerer::branchesLowered(const ast::Node* e) {
  if (verdict_->untoldBranches.contains(e))
    return (void)decline(e, "branches that may give different kinds");
  if (auto it = verdict_->afterBranches.find(e); it != verdict_->afterBranches.end()) meet(it->second, e);
}

const codegen::Refused* Lowerer::refusedInCopy(const ast::Node* n) {
  if (!fs_->root) return nullptr;
  auto it = verdict_->inCopies.find(n);
  if (it == verdict_->inCopies.end()) return nullptr;
  for (const Verdict::CopyRefusal& c : it->second) {
    if (c.sub != fs_->root) continue;
    const bool same = std::ranges::all_of(c.bound, [&](const auto& b) {
      auto mine = fs_->subst.find(b.first);
      auto t = tys_.FromChecked(b.second);
      return mine != fs_->subst.end() && t && *t == mine->second;
    });
    if (!same) continue;
    meet(c.refused, n);
    return &c.refused;
  }
  return nullptr;
}

// A class with a field the back end cannot hold has no text; the pass
// refuses where it is asked for, at the node in code that is not generic,
// and in the copies of a generic sub that give the node's type parameter
// such a class.
bool Lowerer::unprintableClass(const ast::Node* at, const Ty* t) {
  if (t->kind != TyKind::Class || !refusedBySections(t->decl)) return false;
  if (!refusedInCopy(at)) decline(at, "the text of " + t->String());
  return true;
}

// The refused node `n` stands on as the first receiver of its rows: a
// method-form call's receiver, a field's or an index's object, down to a
// node the verdict refuses with no operand computed before it. Null when
// the chain meets none.
const ast::Node* Lowerer::refusedReceiver(const ast::Node* n) const {
  for (int depth = 0; n && depth < 64; ++depth) {
    if (auto it = verdict_->atNode.find(n); it != verdict_->atNode.end())
      return verdict_->before.contains(n) || ast::isa<ast::BinaryExpr>(n) ? nullptr : n;
    if (auto* c = ast::dynCast<ast::CallExpr>(n)) {
      auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
      n = f && !ast::isa<ast::PascalExpr>(f->Object) && !ast::isa<ast::QualifiedExpr>(f->Object) ? f->Object : nullptr;
    } else if (auto* f = ast::dynCast<ast::FieldExpr>(n)) {
      n = f->Object;
    } else if (auto* i = ast::dynCast<ast::IndexExpr>(n)) {
      n = i->Object;
    } else {
      n = nullptr;
    }
  }
  return nullptr;
}

// A plain sub compiled up to a refused node and no further: what the
// lowering declines after that node in the sub does not matter (that node
// is reported, or one met in a sub compiled earlier, each of which the
// lowering lowers whole). The passes before any body still look at what
// follows, so the rest of the body must be inert but for calls of generic
// subs, whose instantiations are made as theirs (specialisedUnder). The
// sub's code is dropped, as the program is refused.
bool Lowerer::stoppedAtRefusal(Function& f, const Unit& u, std::size_t metBefore) {
  const ast::Node* at = declined_->at;
  if (!f.asWritten() || !at || at->Pos.Line == 0) return false;
  const int phase = f.isMain ? 2 : 0;
  auto first = std::ranges::find_if(met_.begin() + static_cast<std::ptrdiff_t>(metBefore), met_.end(),
                                    [&](const Met& m) { return m.phase == phase && m.decl == f.decl; });
  // A decline asking the type of a row whose receiver (followed down the
  // receivers) is a refused node computing nothing first: that receiver is
  // computed, and the refusal met, before anything of the rows around it.
  const bool noneMet = first == met_.end() && metBefore == met_.size();
  if (const ast::Node* r = noneMet ? refusedReceiver(at) : nullptr) {
    FnState state(&f, &u);
    FnState* outer = std::exchange(fs_, &state);
    meet(verdict_->atNode.at(r), r);
    fs_ = outer;
    first = met_.end() - 1;
    if (first->phase != phase) {
      met_.pop_back();
      return false;
    }
  }
  if (first == met_.end() || !first->at || first->at->Pos.Line == 0) return false;
  // Met first in the compile order too: the decline lies after it
  // in the text, or is a use of its stand-in written where it is (the
  // receiver of a row: met before, it is reached first).
  const token::Position& r = first->at->Pos;
  // A decline at a node holding the refused one, met on the way to it,
  // comes after it too (an if's type once its branches are lowered).
  auto holds = [&](auto& self, const ast::Node* n) -> bool {
    if (n == first->at) return true;
    bool found = false;
    ast::forEachChild(n, [&](const ast::Node* c) { found = found || self(self, c); });
    return found;
  };
  if (at->Pos < r && !holds(holds, at)) return false;
  // The copies of generic subs compiled before main are made from the rest
  // of its body too (setAsideRest), and so are its generic classes' copies,
  // from every construction it scans there; but not the copies of generic
  // enums and of classes with generic subs a rest naming them makes.
  if (!(f.isMain && restNamesGenericOtherTypes(f, u, first->at)) && setAsideRest(f, u, first->at)) return true;
  if (noneMet) met_.resize(metBefore);
  return false;
}

// A plain function the compile order never reaches: one after a function
// refused in, or any, main too, of a program refused before any body (the
// scan of the pieces' generic calls, two locals of one C name, a lambda's
// function named as a sub). What the lowering declined in it does not
// matter but to the passes before any body, so the statements from the one
// holding the decline on must be
// inert to them but for calls of generic subs (as after a refusal in the
// function itself); those before it were lowered.
bool Lowerer::refusedBefore(Function& f, const Unit& u) {
  if (!declined_ || !f.asWritten()) return false;
  const auto& rank = compileRanks();
  auto mine = rank.find(f.decl);
  // Main is compiled after every plain sub: a refusal met in any of them
  // comes first.
  const bool earlier = (f.isMain || mine != rank.end()) && std::ranges::any_of(met_, [&](const Met& m) {
    auto r = m.phase == 0 ? rank.find(m.decl) : rank.end();
    return r != rank.end() && (f.isMain || r->second < mine->second);
  });
  const bool beforeBodies = verdict_->prescan || verdict_->localNames || verdict_->lambdaNames;
  if (!beforeBodies && !earlier) return false;
  return setAsideRest(f, u, declined_->at);
}

namespace {

// The index of the statement of `f`'s body holding `at`: the last one
// starting at or before it; 0 where `at` has no place.
std::size_t StmtHolding(const Function& f, const ast::Node* at) {
  const auto* body = f.decl->Body;
  if (!body || !at || at->Pos.Line == 0) return 0;
  auto it = std::ranges::find_if(body->Stmts, [&](const ast::Stmt* s) { return at->Pos < s->Pos; });
  return static_cast<std::size_t>(it - body->Stmts.begin() - (it != body->Stmts.begin()));
}

}  // namespace

// Whether a node of the statements from the one holding `at` on has a
// type naming one of genericOtherTypes_, as the checker records it.
bool Lowerer::restNamesGenericOtherTypes(const Function& f, const Unit& u, const ast::Node* at) const {
  if (genericOtherTypes_.empty()) return false;
  auto names = [&](auto& self, const tc::Type* t) -> bool {
    if (auto* o = tc::as<tc::Option>(t)) return self(self, o->Elem);
    if (auto* r = tc::as<tc::Result>(t)) return self(self, r->Ok) || self(self, r->Err);
    if (auto* l = tc::as<tc::List>(t)) return self(self, l->Elem);
    if (auto* m = tc::as<tc::Map>(t)) return self(self, m->Key) || self(self, m->Val);
    if (auto* fn = tc::as<tc::Func>(t))
      return self(self, fn->Ret) || std::ranges::any_of(fn->Params, [&](const tc::Type* p) { return self(self, p); });
    if (!tc::is<tc::ClassType>(t) && !tc::is<tc::EnumType>(t)) return false;
    if (genericOtherTypes_.contains(tys_.DeclOf(t))) return true;
    const tc::TypeList* args = Instantiated(t).args;
    return args && std::ranges::any_of(*args, [&](const tc::Type* a) { return self(self, a); });
  };
  bool found = false;
  auto walk = [&](auto& self, const ast::Node* n) -> void {
    if (found || !n) return;
    found = names(names, tc::TypeOf(u.info, n));
    ast::forEachChild(n, [&](const ast::Node* k) { self(self, k); });
  };
  if (!f.decl->Body) return walk(walk, f.decl->ExprBody), found;
  const auto& stmts = f.decl->Body->Stmts;
  for (std::size_t i = StmtHolding(f, at); i < stmts.size(); ++i) walk(walk, stmts[i]);
  return found;
}

// Whether the plain sub's statements from the one holding `at` on (all of
// them where `at` has no place; its one expression, for a sub written
// `= expr`) are inert to the passes before any body but for calls of
// generic subs, whose instantiations are made. Read as the plain sub it
// is: no substitution, its own module's check. If so, the decline is set
// aside and the body, lowered in part, dropped: the program is refused.
bool Lowerer::setAsideRest(Function& f, const Unit& u, const ast::Node* at) {
  const std::size_t from = StmtHolding(f, at);
  Declined why = *std::exchange(declined_, std::nullopt);
  FnState state(&f, &u);
  state.root = f.decl;
  FnState* outer = std::exchange(fs_, &state);
  const bool inert =
      f.decl->Body ? std::all_of(f.decl->Body->Stmts.begin() + static_cast<std::ptrdiff_t>(from),
                                 f.decl->Body->Stmts.end(), [&](const ast::Stmt* s) { return specialisedUnder(s); })
                   : specialisedUnder(f.decl->ExprBody);
  fs_ = outer;
  if (!inert) {
    declined_ = std::move(why);
    return false;
  }
  f.code.clear();
  inPiece_ = false;
  appendInit_ = nullptr;
  appendSlot_ = -1;
  expectTy_ = nullptr;
  inlineExit_ = -1;
  inlineExitFs_ = nullptr;
  inlineLeft_ = -1;
  return true;
}

namespace {

// A lambda whose parameters and result are all annotated.
bool typedLambda(const ast::Node* n) {
  auto* l = ast::dynCast<ast::LambdaExpr>(n);
  return l && l->RetType && !l->Params.empty() &&
         std::ranges::all_of(l->Params, [](const ast::Param* p) { return p->TypeAnn != nullptr; });
}

}  // namespace

// Whether what lies below a refused node is inert to the passes before any
// body (Inert), but for calls of generic subs, whose
// instantiations those passes make from the checker's records of the call
// and compile with the others: each is made here too, its body lowered in
// its turn so that what it refuses is met, though no call reaches it (the
// program is refused). Declines what such a call cannot be made of.
bool Lowerer::specialisedUnder(const ast::Node* n) {
  if (!n || failed()) return !failed();
  // A literal the scan of the pieces refuses is refused before any body.
  if (auto* s = ast::dynCast<ast::StringLiteral>(n); s && !s->Pieces.empty())
    return inert(s) || verdict_->prescanLits.contains(s) || piecesSpecialised(s);
  if (auto* e = ast::dynCast<ast::CallExpr>(n)) {
    // Below a node refused in a piece, the piece's records.
    const tc::Callee* c = calleeRecord(e);
    auto* d = c ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
    // In main, a generic class's construction its scan finds makes the
    // copy, every sub of which is compiled before main (those of a plain
    // sub come after it anyway).
    auto* ct = c && c->Kind == tc::CalleeKind::Construction && fs_->fn->isMain
                   ? tc::as<tc::ClassType>(tc::TypeOf(fs_->info, e))
                   : nullptr;
    if (auto* cls = ct ? ast::dynCast<ast::ClassDecl>(tys_.DeclOf(ct->Generic ? ct->Generic : ct)) : nullptr;
        cls && !cls->TypeParams.empty() && collectedBeforeBodies(e, cls)) {
      const Ty* t = tyOf(e);
      if (failed() || t->kind != TyKind::Class) return false;
    }
    if (d && SpecialisedCall(*c, d)) {
      auto unit = unitOf_.find(d);
      // x.f(a) of a generic sub is f(x, a), as its passes type it.
      auto* f = c->MethodForm ? ast::dynCast<ast::FieldExpr>(e->Callee) : nullptr;
      const std::vector<const ast::Node*> argNodes = CallArgs(e, f != nullptr);
      if (c->Kind != tc::CalleeKind::Sub || (c->MethodForm && (!f || d->TypeParams.empty())) || !e->Named.empty() ||
          unit == unitOf_.end() || argNodes.size() != d->Params.size() || (d->TypeParams.empty() && plain_.contains(d)))
        return false;
      // A call the verdict refuses is never made: where its arguments tell
      // no copy, it makes none, and what lies below it is walked as any node.
      const bool refusedCall = verdict_->atNode.contains(e);
      bool copy = true;
      std::vector<Operand> args;
      noteGivenLambdas(d, c->Sig, argNodes);
      for (std::size_t i = 0; copy && i < argNodes.size(); ++i) {
        const ast::Node* a = argNodes[i];
        // A lambda of open parameters given to a generic sub that ends
        // with its one call of it is the function both lowerings build
        // from the checker's typing of it by that call (openLambdaTaken).
        // An open function parameter is told by a lambda written with
        // every type, as the checker's record of it and the specialisation
        // type it alike.
        auto* l = ast::dynCast<ast::LambdaExpr>(a);
        auto given = l ? givenLambdas_.find(l) : givenLambdas_.end();
        const bool byCall = given != givenLambdas_.end();
        auto t = tys_.FromChecked(byCall ? fs_->info->RetypedOf(l) : tc::TypeOf(fs_->info, a), fs_->subst);
        if (byCall)
          copy = given->second && t && FlatFuncTy(*t) && (*t)->args.back() == given->second &&
                 given->second->kind != TyKind::Unit;
        else
          copy = t && valueTy(*t) &&
                 (!CopiedFuncParam(d, d->Params[i]) ||
                  (typedLambda(a) && FlatFuncTy(*t) &&
                   (d->TypeParams.empty() || (*t)->args.back()->kind != TyKind::Unit)));
        if (copy) args.push_back(slotOperand(newSlot(SlotKind::Temp, *t)));
      }
      if (!copy && !refusedCall) return false;
      if (copy && instance(e, d, *unit->second, c->Sig, args) < 0) return false;
    } else if (!c) {
      return false;
    }
  }
  bool inert = true;
  ast::forEachChild(n, [&](const ast::Node* k) { inert = inert && specialisedUnder(k); });
  return inert && !failed();
}

// The pieces of an interpolation below a refused node whose calls are
// plain but for calls of generic subs in the plain form, each argument one
// typed in the piece itself (pieceArgTyped): the passes before any body
// make their instantiations by those types, which the
// checker's records of the pieces tell too; each is made here.
bool Lowerer::piecesSpecialised(const ast::StringLiteral* s) {
  const bool outer = std::exchange(inPiece_, true);
  const bool taken = piecesTaken(s, [&](const ast::CallExpr* e) {
    return !failed() && (plainPieceCall(e, fs_->info, specialisedNames_) || unfixedPieceVariant(e) ||
                         pieceInstance(e) || pieceMethodOfTypedName(e));
  });
  inPiece_ = outer;
  return taken && !failed();
}

// A piece's variant of a generic enum, by its bare name, where no generic
// enum of the module declaring a variant of that name (the name is taken
// for the last one) gives it a payload naming a type parameter: the
// passes before any body make an instance of a piece's
// variant only where the payloads bind every parameter, so they make none.
bool Lowerer::unfixedPieceVariant(const ast::CallExpr* e) const {
  const tc::Callee* c = fs_->info->PieceCalleeOf(e);
  auto* p = ast::dynCast<ast::PascalExpr>(e->Callee);
  if (!c || c->Kind != tc::CalleeKind::Variant || !p || !e->Named.empty()) return false;
  bool declared = false;
  for (const ast::Node* d : fs_->unit->prog->Decls) {
    auto* en = ast::dynCast<ast::EnumDecl>(d);
    if (!en || en->TypeParams.empty()) continue;
    for (const ast::VariantDecl* v : en->Variants) {
      if (v->Name != p->Name) continue;
      declared = true;
      if (std::ranges::any_of(v->Params, [&](const ast::Param* q) { return NamesTypeParam(q->TypeAnn, en->TypeParams); }))
        return false;
    }
  }
  return declared;
}

// A piece's call of a generic sub as `piecesSpecialised` takes it, its
// instantiation made.
bool Lowerer::pieceInstance(const ast::CallExpr* e) {
  const tc::Callee* c = fs_->info->PieceCalleeOf(e);
  auto* d = c && c->Kind == tc::CalleeKind::Sub && !c->MethodForm ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
  if (!d || d->TypeParams.empty() || !e->Named.empty() || e->Args.size() != d->Params.size() ||
      (!ast::isa<ast::IdentExpr>(e->Callee) && !ast::isa<ast::QualifiedExpr>(e->Callee)) ||
      std::ranges::any_of(d->Params, [&](const ast::Param* p) { return OpenFuncParam(d, p); }))
    return false;
  auto unit = unitOf_.find(d);
  if (unit == unitOf_.end()) return false;
  std::vector<Operand> args;
  for (const ast::Node* a : e->Args) {
    if (!pieceArgTyped(a)) return false;
    auto t = tys_.FromChecked(fs_->info->PieceTypeOf(a), fs_->subst);
    if (!t || !valueTy(*t)) return false;
    args.push_back(slotOperand(newSlot(SlotKind::Temp, *t)));
  }
  return instance(e, d, *unit->second, c->Sig, args) >= 0;
}

// x.m(a) in a piece, m a method of x's class that is not generic and the
// name of a generic sub too: those passes type a name of the sub as the
// checker does, find the class's method and specialise nothing.
bool Lowerer::pieceMethodOfTypedName(const ast::CallExpr* e) {
  const tc::Callee* c = fs_->info->PieceCalleeOf(e);
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  if (!c || c->Kind != tc::CalleeKind::Method || !f || !e->Named.empty() || !ast::isa<ast::IdentExpr>(f->Object) ||
      !pieceArgTyped(f->Object))
    return false;
  auto owner = classOfSub_.find(c->Decl);
  return owner != classOfSub_.end() && owner->second->TypeParams.empty();
}

void Lowerer::refusedLambda(const ast::LambdaExpr* e, const codegen::Refused& r) {
  met_.push_back(Met{&r, e, fs_->fn->decl, 3, 0, fs_->unit->key + "::lambda@" + codegen::pos(e), "", e});
}

Operand Lowerer::refusedValue(const ast::Node* e) {
  // `~~` is refused once its left side is lowered, `==` and `!=` once both
  // are; other nodes once the operands the verdict names are.
  auto* b = ast::dynCast<ast::BinaryExpr>(e);
  std::vector<const ast::Node*> lowered{b ? b->Left : nullptr, b && b->Op != "~~" ? b->Right : nullptr};
  if (auto it = verdict_->before.find(e); it != verdict_->before.end()) lowered = it->second;
  // A refused construction's values are computed as its class declares its
  // fields: an empty literal given one takes the field's type.
  if (auto* c = ast::dynCast<ast::CallExpr>(e); c && !c->Named.empty() && !inPiece_)
    if (auto t = tys_.FromChecked(typeRecord(e), fs_->subst); t && (*t)->kind == TyKind::Class)
      if (auto layout = classLayouts_.find(*t); layout != classLayouts_.end())
        for (const ast::NamedArg& a : c->Named)
          if (auto i = layout->second->fieldIndex.find(a.Name); i != layout->second->fieldIndex.end())
            expectEmpty(a.Value, layout->second->parts[0].slots[i->second].ty);
  // A literal's pieces, which the checker types apart.
  const bool outer = inPiece_;
  const bool pieces = ast::isa<ast::StringLiteral>(e);
  const Ty* firstSide = nullptr;
  bool intMapSide = false;
  for (const ast::Node* side : lowered) {
    if (!side) continue;
    inPiece_ = outer || pieces;
    refusedSide_ = side;
    Operand v = expr(side);
    refusedSide_ = nullptr;
    inPiece_ = outer;
    if (failed()) return {};
    if (!firstSide) {
      firstSide = v.ty;
      intMapSide = v.kind == Operand::Kind::Slot && fs_->intMaps.contains(v.slot);
    }
    discard(e, v);
  }
  refusedAt(e);
  // What is never compiled below a refused node the passes before any
  // body still look at: a call of a generic sub or an interpolation there
  // may be what is refused first.
  // A method-form call's receiver lowered is its callee's whole value.
  auto isLowered = [&](const ast::Node* k) {
    if (std::ranges::find(lowered, k) != lowered.end()) return true;
    auto* c = ast::dynCast<ast::CallExpr>(e);
    auto* f = c && c->Callee == k ? ast::dynCast<ast::FieldExpr>(k) : nullptr;
    return f && std::ranges::find(lowered, f->Object) != lowered.end();
  };
  bool inert = true;
  ast::forEachChild(e, [&](const ast::Node* k) {
    if (!isLowered(k)) inert = inert && specialisedUnder(k);
  });
  if (failed()) return {};
  if (!inert) return decline(e, "a refused node over calls of generic subs or interpolations");
  // A value of no type built here (a range, what the checker left unknown)
  // stands as Unit: any use of it that matters declines.
  auto checked = tys_.FromChecked(typeRecord(e), fs_->subst);
  const Ty* t = checked && valueTy(*checked) ? tyOf(e) : prim(TyKind::Unit);
  // A set on a map the checker left open is of its receiver's map.
  if (!checked && firstSide && openCollectionFits(e, firstSide)) t = firstSide;
  // And on a map of functions held as a map of Ints.
  if (!checked && intMapSide) t = firstSide;
  if (!t) return {};
  const int slot = newSlot(SlotKind::Temp, t);
  fs_->standIns.insert(slot);
  return slotOperand(slot);
}

Operand Lowerer::standInOf(const ast::Node* e) {
  auto checked = tys_.FromChecked(recordOf(e), fs_->subst);
  const int slot = newSlot(SlotKind::Temp, checked && valueTy(*checked) ? *checked : prim(TyKind::Unit));
  fs_->standIns.insert(slot);
  return slotOperand(slot);
}

// `$x.trim()` or `$x.count()` on a value of a type parameter: the checker
// resolves no row for it, and the back end takes the row by the name, as
// the interpreter does, and holds the receiver's kind of the instantiation
// to it. Plain code meets such a value as a payload of a generic enum's
// instance bound by a pattern, or a generic class's field read: the checker
// types both by the declaration's parameter. Only rows whose value is of
// one type whatever the receiver's are taken so.
std::optional<Operand> Lowerer::unresolvedTextRow(const ast::CallExpr* e, const tc::Callee* c) {
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  if ((c && c->Kind != tc::CalleeKind::Unresolved) || !f || !e->Named.empty() ||
      ast::isa<ast::PascalExpr>(f->Object) || ast::isa<ast::QualifiedExpr>(f->Object) || subNamed(f->Name))
    return std::nullopt;
  auto* param = tc::as<tc::TypeParam>(recordOf(f->Object));
  if (fs_->fn->typeArgs.empty() && (!param || fs_->subst.contains(param->Name))) return std::nullopt;
  static constexpr std::string_view kRows[] = {"trim", "upper", "lower", "count", "is_empty", "join"};
  if (std::ranges::find(kRows, f->Name) == std::end(kRows)) return std::nullopt;
  // Its value is the row's, which the checker's record leaves open.
  if (tc::isUnknown(inPiece_ ? recordOf(e) : tc::TypeOf(fs_->info, e))) contextTyped_.insert(e);
  return builtin(e, prelude::row(*prelude::builtinNamed(f->Name)), nullptr, true);
}

// The compile order of the functions that are neither generic nor
// lambdas, main aside: each module's subs, then its
// classes' methods, then its enums'.
const std::unordered_map<const ast::SubDecl*, std::size_t>& Lowerer::compileRanks() {
  if (!compileRanks_.empty()) return compileRanks_;
  auto& rank = compileRanks_;
  for (const Unit& u : units_) {
    auto add = [&](const ast::SubDecl* s) {
      if (s->TypeParams.empty()) rank.emplace(s, rank.size());
    };
    for (const ast::Node* d : u.prog->Decls)
      if (auto* s = ast::dynCast<ast::SubDecl>(d); s && !(u.key.empty() && s->Name == "main")) add(s);
    for (const ast::Node* d : u.prog->Decls)
      if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && c->TypeParams.empty())
        for (const ast::SubDecl* s : c->Subs) add(s);
    for (const ast::Node* d : u.prog->Decls)
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && e->TypeParams.empty())
        for (const ast::SubDecl* s : e->Subs) add(s);
  }
  return rank;
}

// The lambdas' functions come in the compile order as they are written:
// module by module, each lambda before those inside it and after those
// written before it; the first refusal met in the first of them is the one
// reported. Null where one met is in a lambda the lowering made two
// functions of (its copies come later in the compile order).
const Lowerer::Met* Lowerer::firstLifted() const {
  std::unordered_map<const ast::LambdaExpr*, std::size_t> lifted;
  for (const Unit& u : units_)
    for (const ast::LambdaExpr* l : codegen::collectLambdas(u.prog)) lifted.emplace(l, lifted.size());
  std::unordered_map<const ast::LambdaExpr*, int> functions;
  for (const Function& f : out_.funcs)
    if (f.lambda) ++functions[f.lambda];
  const Met* first = nullptr;
  std::size_t firstAt = 0;
  for (const Met& m : met_) {
    if (m.phase != 3) continue;
    auto it = m.lambda ? lifted.find(m.lambda) : lifted.end();
    if (it == lifted.end() || functions[m.lambda] > 1) return nullptr;
    if (!first || it->second < firstAt) first = &m, firstAt = it->second;
  }
  return first;
}

std::optional<codegen::Refused> Lowerer::verdictRefusal() {
  refusalPhase_ = -1;
  // The scan of the interpolations' generic calls comes before the C names
  // and bodies; what would be refused before it is not built yet.
  if (verdict_->prescan) return verdict_->prescan;
  if (verdict_->lambdaNames) return verdict_->lambdaNames;
  for (const Unit& u : units_)
    for (const ast::Node* d : u.prog->Decls)
      if (auto it = verdict_->atNode.find(d); ast::isa<ast::ClassDecl>(d) && it != verdict_->atNode.end())
        return it->second;
  if (verdict_->localNames) return verdict_->localNames;
  // A generic enum laid out with a position holding an enum and another
  // kind is refused where a body first lays out one of its specialisations
  // (met there, unlaidEnum), and else with the file's sections, in an order
  // of their own among them, not told here.
  if (!mixedEnums_.empty() && met_.empty()) {
    const auto& [e, r] = *mixedEnums_.begin();
    if (!verdict_->sections.empty() || mixedEnums_.size() > 1)
      return decline(e, "a generic enum's payload position holding an enum and another kind, and another refusal"),
             std::nullopt;
    return *r;
  }
  if (!verdict_->sections.empty()) {
    // An enum the sections refuse is refused where a body first lays it
    // out (met there), and else with the sections, in an order of their
    // own among them. The classes' structs are written
    // before any enum's, so a class the sections refuse comes first.
    const bool enums = std::ranges::any_of(verdict_->sections,
                                           [](const auto& r) { return ast::isa<ast::EnumDecl>(r.first); });
    const bool classFirst = ast::isa<ast::ClassDecl>(verdict_->sections.front().first);
    if (enums && !classFirst && met_.empty() && verdict_->sections.size() > 1)
      return decline(verdict_->sections.front().first, "a refusal of the file's sections and another"), std::nullopt;
    if (met_.empty()) return verdict_->sections.front().second;
  }
  if (met_.empty()) return std::nullopt;
  const auto& rank = compileRanks();
  for (Met& m : met_) {
    if (m.phase != 0) continue;
    auto it = rank.find(m.decl);
    if (it == rank.end())
      return decline(m.at, "a refusal in a function of no known place in the compile order"), std::nullopt;
    m.rank = it->second;
  }
  // Of one function, the first met.
  const Met* best = &met_.front();
  for (const Met& m : met_)
    if (m.phase < best->phase || (m.phase == best->phase && m.rank < best->rank)) best = &m;
  // The subs of a class instantiation first made late come after the plain
  // subs, in an order of their own among the rest: that
  // order matters only where one refuses otherwise than the first met (the
  // same sub's header refused for two instantiations is one refusal).
  if (best->phase != 0)
    for (const Met& m : met_)
      if (m.phase == kLatePhase &&
          (m.refused->rule != best->refused->rule || m.refused->message != best->refused->message))
        return decline(m.at, "a refusal in the subs of an instantiation a lambda or a piece makes"), std::nullopt;
  // Instantiations and lambdas' functions come in an order of their own
  // (the instantiations' keys, the lambdas' lifting): of two that first meet
  // different nodes, which is reported is not known here. Two
  // instantiations of one sub meet the same node, and the subs of one
  // class instantiation are compiled in declaration order, as they are
  // lowered here.
  auto sameInstance = [&](const Met& m) {
    if (m.owner.empty() || m.owner != best->owner || !m.decl->TypeParams.empty() || !best->decl->TypeParams.empty())
      return false;
    auto* c = ast::dynCast<ast::ClassDecl>(genericOwner_.at(m.decl));
    return c && std::ranges::find(c->Subs, best->decl) < std::ranges::find(c->Subs, m.decl);
  };
  refusalPhase_ = best->phase;
  if (best->phase == 3)
    if (const Met* first = firstLifted()) return *first->refused;
  if (best->phase == 1 || best->phase == 3) {
    std::unordered_set<std::string_view> seen;
    for (const Met& m : met_)
      if (m.phase == best->phase && seen.insert(m.fn).second && m.at != best->at && !sameInstance(m))
        return decline(m.at, "refusals in two functions of no known order"), std::nullopt;
  }
  return *best->refused;
}

// ---- statements ----------------------------------------------------------------

Tail Lowerer::block(const std::vector<ast::Stmt*>& stmts, bool ownScope) {
  if (ownScope) {
    fs_->scopes.emplace_back();
    openViews(stmts);
  } else if (!fs_->parent && fs_->root && fs_->root->Body && &fs_->root->Body->Stmts == &stmts) {
    openViews(stmts, true);
  }
  Tail tail{unit(), false};
  for (std::size_t i = 0; i < stmts.size() && !failed(); ++i) {
    const ast::Node* s = stmts[i];
    const bool last = i + 1 == stmts.size();
    tail.value = unit();
    switch (s->kind()) {
      case ast::NodeKind::BindingStmt: binding(ast::cast<ast::BindingStmt>(s)); break;
      case ast::NodeKind::ExprStmt: {
        const ast::Node* e = ast::cast<ast::ExprStmt>(s)->Expr;
        if (!last) dropped_ = e;
        Operand v = expr(e);
        if (failed()) break;
        if (last) tail.value = v;
        else discard(s, v);
        break;
      }
      case ast::NodeKind::WhileStmt:
        whileStmt(ast::cast<ast::WhileStmt>(s));
        afterInlineLoop(s);
        break;
      case ast::NodeKind::ForStmt:
        forStmt(ast::cast<ast::ForStmt>(s));
        afterInlineLoop(s);
        break;
      case ast::NodeKind::ReturnStmt: {
        auto* r = ast::cast<ast::ReturnStmt>(s);
        // A return leaving a lambda lowered in place ends its body.
        const bool inlined = inInlineLambda();
        if (inlined && !last) {
          decline(stmts[i + 1], "a statement after a return");
          break;
        }
        if (!inlined && r->Value && !fs_->fn->isMain) {
          expectEmpty(r->Value, fs_->fn->ret);
          expectVariantCall(r->Value, fs_->fn->ret);
        }
        const Ty* want = inlined ? fs_->fn->slots[inlineExit_].ty : fs_->fn->ret;
        ExpectScope context(expectTy_, CarrierTy(want) ? want : nullptr);
        const PieceWant own = fs_->subWant.known && !fs_->subWant.ty ? fs_->want : fs_->subWant;
        PieceWantScope returned(fs_->want, inlined ? PieceWant{} : own);
        Operand v = r->Value ? expr(r->Value) : unit();
        if (!failed() && inlined) leaveInline(s, v);
        if (!failed() && !inlined) leave(s, v);
        tail.left = true;
        // What follows never runs. The passes before any body scan all of
        // it (lambdas, specialisations) and may refuse what they find there,
        // so it is lowered as any code is: a program whose dead code holds
        // what is not built yet is refused.
        if (!last && !failed()) {
          const std::vector<ast::Stmt*> rest(stmts.begin() + static_cast<std::ptrdiff_t>(i) + 1, stmts.end());
          Tail dead = block(rest, false);
          if (!failed() && !dead.left) discard(stmts.back(), dead.value);
        }
        i = stmts.size();
        break;
      }
      default:
        if (!refusedAt(s)) decline(s, "a statement of kind " + std::string(ast::kindName(s->kind())));
        break;
    }
    if (!last && !failed() && !tail.left && restNeverLowered(stmts, i + 1)) {
      tail.left = true;
      break;
    }
  }
  if (ownScope) fs_->scopes.pop_back();
  return tail;
}

// A function's compilation stops at the first refusal met, so after one met
// in a function, the statements that follow are never compiled: where the
// passes before any body find nothing in them (Inert), and no function
// compiled before this one is made by them, they are not lowered (as if
// the block had left). That holds for a plain sub, compiled before every
// instantiation, and for main where the program has nothing to
// instantiate; an in-place lambda's body or a piece goes on.
bool Lowerer::restNeverLowered(const std::vector<ast::Stmt*>& stmts, std::size_t from) const {
  const Function& f = *fs_->fn;
  if (!fs_->refusalMet || inPlaceBodies_ > 0 || inPiece_ || f.lambda) return false;
  if (f.isMain ? !nothingToInstantiate_ : !f.asWritten()) return false;
  return std::all_of(stmts.begin() + static_cast<std::ptrdiff_t>(from), stmts.end(),
                     [&](const ast::Stmt* st) { return inert(st); });
}

const Binding* Lowerer::lookup(const std::string& name) const {
  for (auto it = fs_->scopes.rbegin(); it != fs_->scopes.rend(); ++it)
    if (auto found = it->find(name); found != it->end()) return &found->second;
  return nullptr;
}

// A binding that no live binding of its name encloses is the one C local
// of the name that every such binding of the function shares; that local
// bound at two kinds is refused.
bool Lowerer::bindName(const ast::Node* at, const std::string& name, const Ty* ty) {
  freshName(at, name);
  auto [it, fresh] = fs_->nameTys.emplace(name, ty);
  // Every function value has one C type there, whatever its signature.
  const bool oneCType = FuncValueTy(it->second) && FuncValueTy(ty);
  if (!fresh && it->second != ty && !oneCType) return decline(at, "the name " + name + " bound to two types"), false;
  return true;
}

// Every name bound is a sigil and a name (the lexer's, or a lambda's
// `$_`). Its C name is `mangle`'s, which escapes every letter it cannot
// write; escaping is not one to one, and two names of one sub that meet in
// one C name are the acceptance pass's to refuse (`localNames`), so any
// such name is taken.
bool Lowerer::freshName(const ast::Node*, [[maybe_unused]] const std::string& name) {
  assert(name.size() > 1 && (name[0] == '$' || name[0] == '%' || name[0] == '@'));
  return true;
}

// `mut $x = v` binds $x in this block. `$x = v` sets the nearest mutable
// $x, else binds an immutable $x in this block; setting an immutable
// binding of this block is a fault the interpreter finds only when it runs,
// which is not built yet. Every new binding is a slot of its own, also
// one that replaces a binding of this block (`mut $x` again) or shadows an
// outer one at another type, as the interpreter's scopes have it. Where the
// binding's C local is one already given another binding (one of this
// block, or the name's shared local), a second type is not built yet.
void Lowerer::binding(const ast::BindingStmt* b) {
  // A binding the verdict refuses before its value is computed (setting an
  // immutable binding of the sub's own block) binds nothing; one refused
  // once its value is (`before` names it) is noted below.
  if (verdict_->atNode.contains(b) && !verdict_->before.contains(b)) return (void)refusedAt(b);
  static constexpr std::string_view kPlain[] = {"Int", "Float", "Bool", "Str", "Regex"};
  const bool carrierAnn = b->TypeAnn && (b->TypeAnn->Name == "Option" || b->TypeAnn->Name == "Result");
  const bool mapAnn = b->TypeAnn && b->TypeAnn->Name == "Map" && b->TypeAnn->Params.size() == 2;
  // An annotation naming a class or an enum must name the value's.
  const bool namedAnn =
      b->TypeAnn && b->TypeAnn->Params.empty() &&
      (classAnnotation(b->TypeAnn) || std::ranges::find(kPlain, b->TypeAnn->Name) == std::end(kPlain));
  // An annotation naming a generic class or enum with its arguments: the
  // value must be of that instantiation.
  const tc::Type* instAnn = b->TypeAnn ? fs_->info->InstTypeOf(b->TypeAnn) : nullptr;
  // A list annotation of elements no list holds, or one whose list literal
  // is refused once its first element is computed, meets the refusal of its
  // value as the value is lowered.
  const bool refusedList = b->TypeAnn && verdict_->atNode.contains(b->Init) &&
                           (b->TypeAnn->Name == "List" || ast::isa<ast::ListLiteral>(b->Init));
  if (!instAnn && b->TypeAnn && !carrierAnn && !mapAnn && !b->TypeAnn->Params.empty() &&
      !ListAnnotation(b->TypeAnn) && !refusedList)
    return (void)decline(b, "a binding's annotation");
  // A mutable binding set to its own text extended may give that text to
  // the append, which grows it in place when nobody else holds it.
  // (Not a text in a cell: a closure the rest calls may read it.)
  if (const Binding* nearest = lookup(b->Name);
      !b->Mut && nearest && nearest->mut && fs_->fn->slots[nearest->slot].kind != SlotKind::Cell &&
      fs_->fn->slots[nearest->slot].kind != SlotKind::CapturedCell) {
    appendInit_ = b->Init;
    appendSlot_ = nearest->slot;
  }
  // An empty map annotated as a map of functions, held as a map of Ints
  // (the verdict's intMaps).
  const bool intMap = verdict_->intMaps.contains(b);
  if (intMap) {
    emptyTys_[b->Init] = tys_.Map(prim(TyKind::Str), prim(TyKind::Int));
  } else if (b->TypeAnn) {
    if (auto declared = tys_.FromChecked(fs_->info->DeclType(b), fs_->subst)) expectEmpty(b->Init, *declared);
    if (instAnn)
      if (auto inst = tys_.FromChecked(instAnn, fs_->subst)) expectVariantCall(b->Init, *inst);
  } else if (const Binding* nearest = lookup(b->Name); !b->Mut && nearest && nearest->mut) {
    expectEmpty(b->Init, fs_->fn->slots[nearest->slot].ty);
  } else if (!nearest) {
    bindingEmptyMap(b);
  }
  // The carrier a value sets again gives a bare constructor what its
  // checker's record leaves open: a mutable binding's, or, for `mut` of a
  // name this block bound, that binding's (the block's one C local of the
  // name).
  const Binding* set = b->Mut ? nullptr : lookup(b->Name);
  if (auto own = fs_->scopes.back().find(b->Name); b->Mut && own != fs_->scopes.back().end() &&
                                                    !own->second.param && !own->second.capture)
    set = &own->second;
  // An annotation naming a carrier of a generic class or enum gives what
  // the checker's record of a bare None or a variant leaves open.
  const Ty* annotatedCarrier = nullptr;
  if (carrierAnn && instAnn)
    if (auto declared = tys_.FromChecked(instAnn, fs_->subst); declared && CarrierTy(*declared))
      annotatedCarrier = *declared;
  ExpectScope context(expectTy_, set && (set->mut || b->Mut) && CarrierTy(fs_->fn->slots[set->slot].ty)
                                     ? fs_->fn->slots[set->slot].ty
                                     : annotatedCarrier);
  PieceWantScope bound(fs_->want, bindingPieceWant(b));
  Operand v = expr(b->Init);
  appendInit_ = nullptr;
  appendSlot_ = -1;
  if (failed()) return;
  // Refused once its value is computed; one refused for its C local's
  // other kind binds nothing there (its own slot, where a new one).
  const codegen::Refused* refusal = refusedAt(b);
  const bool rebound = refusal && refusal->rule == codegen::Rule::rebind;
  // A refused value's stand-in is of the type the annotation declares.
  if (standIn(v) && b->TypeAnn)
    if (auto declared = tys_.FromChecked(instAnn ? instAnn : fs_->info->DeclType(b), fs_->subst);
        declared && valueTy(*declared)) {
      v.ty = *declared;
      fs_->fn->slots[v.slot].ty = *declared;
    }
  // What gave Never ended the program: nothing is bound. A name bound here
  // first stands for a slot holding no value, for the reads the checker
  // typed after it, which are never reached.
  if (v.ty->kind == TyKind::Never) {
    if (!lookup(b->Name)) {
      const int slot = newSlot(SlotKind::Local, v.ty, b->Name, b->Mut);
      emit(Op::Bind, b, slot, v);
      fs_->scopes.back()[b->Name] = Binding{slot, b->Mut};
    }
    return;
  }
  // A list is bound to an `@` name only, and an `@` name to a list only; a
  // map to a `%` name only, and a `%` name to a map only.
  // A refused value's stand-in (a match yielding a list) binds nothing.
  if ((v.ty->kind == TyKind::List) != (b->Name[0] == '@') || (v.ty->kind == TyKind::Map) != (b->Name[0] == '%')) {
    if (standIn(v)) return;
    return (void)decline(b, "a value of type " + v.ty->String() + " bound to " + b->Name);
  }
  auto annotationFits = [&] {
    if (instAnn) {
      auto want = tys_.FromChecked(instAnn, fs_->subst);
      if (!want || *want != v.ty) return false;
    }
    if (mapAnn && v.ty->kind != TyKind::Map) return false;
    // A class of any letters is named so, as the checker's record of the
    // annotation says (or the one class of that name an import declares).
    auto declaredClass = [&] {
      const tc::Type* declared = fs_->info->DeclType(b);
      if (tc::as<tc::TypeParam>(declared) && fs_->subst.empty())
        if (const tc::Type* imported = importedType(*fs_->unit, b->TypeAnn, nullptr)) declared = imported;
      auto d = tys_.FromChecked(declared, fs_->subst);
      return v.ty->kind == TyKind::Class && d && *d == v.ty;
    };
    // A built-in type named alone (Unit, Match) names the value's own.
    const bool ownBuiltin = b->TypeAnn && (v.ty->kind == TyKind::Unit || v.ty->kind == TyKind::Match) &&
                            !classAnnotation(b->TypeAnn) && b->TypeAnn->Name == v.ty->String();
    const bool isDeclared = declaredClass();
    if (!instAnn && namedAnn && !classAnnotation(b->TypeAnn) && v.ty->kind != TyKind::Enum &&
        v.ty->kind != TyKind::Bush && !ownBuiltin && !isDeclared)
      return false;
    // A carrier's annotation is the checker's to hold to the value's type.
    if (!instAnn && b->TypeAnn && !carrierAnn && !mapAnn && !isDeclared && AnnotationText(b->TypeAnn) != v.ty->String())
      return false;
    return !carrierAnn || (CarrierTy(v.ty) && (b->TypeAnn->Name == "Option") == (v.ty->kind == TyKind::Option));
  };
  if (!annotationFits()) return (void)decline(b, "an annotation of another type");
  Scope& here = fs_->scopes.back();
  auto own = here.find(b->Name);
  if (own != here.end() && own->second.capture) own = here.end();
  const Binding* nearest = lookup(b->Name);
  if (!b->Mut && own != here.end() && !own->second.mut)
    return (void)decline(b, "setting the immutable " + b->Name);
  if (!b->Mut && nearest && nearest->mut) {
    // Every function value is one C type, whatever its signature: a mutable
    // one set to a function of another, as its one C local holds it; each
    // read takes the checker's type at its place.
    const Ty* held = fs_->fn->slots[nearest->slot].ty;
    if (held != v.ty && !(FuncValueTy(held) && FuncValueTy(v.ty))) {
      if (standIn(v) || rebound) return;
      return (void)decline(b, "the name " + b->Name + " bound to two types");
    }
    if (held != v.ty) fs_->resigned.insert(nearest->slot);
    emit(Op::Move, b, nearest->slot, v);
    return;
  }
  if (own != here.end() && !own->second.param) {
    // `mut $x` again in one block: the same C local.
    if (fs_->fn->slots[own->second.slot].ty != v.ty && !rebound)
      return (void)decline(b, "the name " + b->Name + " bound to two types");
  } else if (!nearest && !rebound && !bindName(b, b->Name, v.ty)) {
    return;
  }
  if (cellBinding(b, v, own != here.end() && !own->second.param ? &own->second : nullptr)) return;
  int slot = newSlot(SlotKind::Local, v.ty, b->Name, b->Mut);
  emit(Op::Bind, b, slot, v);
  here[b->Name] = Binding{slot, b->Mut};
  if (intMap) fs_->intMaps.insert(slot);
  // A name bound to a refused node's stand-in stands for it too: the
  // function is never compiled past the refusal, and a read of the name
  // (a range's, of no type built here) is no use that matters.
  if (standIn(v)) fs_->standIns.insert(slot);
}

void Lowerer::whileStmt(const ast::WhileStmt* w) {
  emit(Op::Loop, w);
  Operand c = condition(w->Cond);
  if (failed()) return;
  emit(Op::BreakUnless, w, -1, c);
  loopBody(w->Body);
  emit(Op::EndLoop, w);
}

// Both bounds are read once, the start first, into temporaries of their
// own: the body may set a variable a bound names.
void Lowerer::forStmt(const ast::ForStmt* f) {
  if (f->Vars.size() == 2) return mapFor(f);
  auto* range = ast::dynCast<ast::RangeExpr>(f->Iter);
  if (!range) return forList(f);
  const Ty* intTy = prim(TyKind::Int);
  Operand from = expr(range->From);
  if (failed()) return;
  if (from.ty != intTy) return (void)decline(range->From, "a range bound of another type");
  Operand start = compute(Op::Move, f, intTy, from);
  Operand to = expr(range->To);
  if (failed()) return;
  if (to.ty != intTy) return (void)decline(range->To, "a range bound of another type");
  Operand end = compute(Op::Move, f, intTy, to);
  const std::string& name = f->Vars[0];
  // The variable is a binding of the loop's own scope, around the body's:
  // the body may bind the name again, as the interpreter's scopes have it.
  fs_->scopes.emplace_back();
  int var = newSlot(SlotKind::Local, intTy, name, false);
  fs_->scopes.back()[name] = Binding{var, false};
  emit(Op::ForRange, f, var, start, end).open = range->Open;
  loopBody(f->Body);
  fs_->scopes.pop_back();
  emit(Op::EndFor, f);
}

// ---- expressions ---------------------------------------------------------------

Operand Lowerer::expr(const ast::Node* e) {
  if (failed()) return {};
  if (verdict_->atNode.contains(e)) return refusedValue(e);
  if (++fs_->depth > kMaxDepth) {
    --fs_->depth;
    return decline(e, "an expression nested too deeply");
  }
  auto given = argWants_.empty() ? argWants_.end() : argWants_.find(e);
  PieceWantScope argWant(fs_->want, given != argWants_.end() ? given->second : fs_->want);
  auto carried = argCarriers_.empty() ? argCarriers_.end() : argCarriers_.find(e);
  ExpectScope argCarrier(expectTy_, carried != argCarriers_.end() ? carried->second : nullptr);
  Operand v = lowerExpr(e);
  --fs_->depth;
  if (failed()) return {};
  if (ast::isa<ast::IdentExpr>(e) && standIn(v)) return v;
  // A name of a map of functions held as a map of Ints, given to the set
  // refused on it: the checker's record is of functions. (Any other use is
  // built or refused by the rules of its own.)
  if (e == refusedSide_ && v.kind == Operand::Kind::Slot && fs_->intMaps.contains(v.slot)) return v;
  // The operand's type is the checker's type of the node, or the program
  // is not what the lowering takes it for.
  if (contextTyped_.contains(e) || unusedIfs_.contains(e) || openCollectionFits(e, v.ty)) return v;
  if (ast::isa<ast::IdentExpr>(e) && recordFits(e, v.ty)) {
    // A name the checker left open holds what its binding was lowered as:
    // an operation on it is typed by it, as on a value open to the checker.
    if (tc::isUnknown(typeRecord(e))) contextTyped_.insert(e);
    return v;
  }
  if (openParamRead(e, v)) return v;
  // A call that stopped the program before it was made has no value, nor
  // has an operation on one.
  if (v.ty->kind == TyKind::Never && v.kind == Operand::Kind::Const && MayNeverYield(e)) return v;
  // A value of a generic class or enum, or of one's type parameter, is
  // recorded without its arguments: the value's own Ty, made from the
  // records of what built it, must be one the record stands for.
  if (generics_) {
    const tc::Type* rec = recordOf(e);
    if (rec && !tys_.FromChecked(rec, fs_->subst) && tys_.Admits(rec, v.ty, fs_->subst)) return v;
  }
  if (inferredResult(e, v.ty)) return v;
  if (untypedPieceNode(e)) return v;
  const Ty* want = tyOf(e);
  if (failed()) return {};
  if (v.ty != want) return decline(e, "a value typed " + want->String() + " lowered as " + v.ty->String());
  return v;
}

// The checker types a call of a sub, method or associated function declared
// without a result by the declaration (Unknown) where the call is checked
// before the callee's body; the callee's signature (SubSig) holds the type
// its body gave. It is taken where it is a scalar, Str or Unit, as the
// function's header here takes it.
bool Lowerer::inferredResult(const ast::Node* e, const Ty* lowered) const {
  const tc::Type* rec = typeRecord(e);
  if (!ast::isa<ast::CallExpr>(e) || !tc::isUnknown(rec)) return false;
  const tc::Callee* c = calleeRecord(e);
  if (!c || (c->Kind != tc::CalleeKind::Sub && c->Kind != tc::CalleeKind::Method && c->Kind != tc::CalleeKind::Assoc))
    return false;
  auto* decl = ast::dynCast<ast::SubDecl>(c->Decl);
  auto unit = decl ? unitOf_.find(decl) : unitOf_.end();
  if (!decl || decl->RetType || unit == unitOf_.end()) return false;
  const tc::Func* sig = tc::SubSig(unit->second->info, decl);
  if (!sig || !tc::as<tc::Prim>(sig->Ret)) return false;
  auto t = tys_.FromChecked(sig->Ret, {});
  return t && *t == lowered && (lowered->scalar() || lowered->kind == TyKind::Str || lowered->kind == TyKind::Unit);
}

Operand Lowerer::lowerExpr(const ast::Node* e) {
  using ast::NodeKind;
  switch (e->kind()) {
    case NodeKind::IntLiteral: return constant(TyKind::Int, ast::cast<ast::IntLiteral>(e)->Value);
    case NodeKind::FloatLiteral: return constant(TyKind::Float, 0, ast::cast<ast::FloatLiteral>(e)->Value);
    case NodeKind::BoolLiteral: return constant(TyKind::Bool, ast::cast<ast::BoolLiteral>(e)->Value ? 1 : 0);
    case NodeKind::UnitLiteral: return unit();
    case NodeKind::IdentExpr: {
      auto* id = ast::cast<ast::IdentExpr>(e);
      if (id->Name.size() >= 3 && id->Name[1] == '!') return privateField(id);
      const Binding* b = lookup(id->Name);
      if (const int captured = !b && fs_->parent ? capture(id->Name, e) : -1; captured >= 0)
        return slotOperand(captured);
      if (!b) return decline(e, "the name " + id->Name);
      return funcRead(e, slotOperand(b->slot));
    }
    case NodeKind::UnaryExpr: return unary(ast::cast<ast::UnaryExpr>(e));
    case NodeKind::BinaryExpr: return binary(ast::cast<ast::BinaryExpr>(e));
    case NodeKind::CallExpr: return call(ast::cast<ast::CallExpr>(e));
    case NodeKind::IfExpr: return ifExpr(ast::cast<ast::IfExpr>(e));
    case NodeKind::StringLiteral: return stringLit(ast::cast<ast::StringLiteral>(e));
    case NodeKind::ListLiteral: return listLit(ast::cast<ast::ListLiteral>(e));
    case NodeKind::MapLiteral: return mapLiteral(ast::cast<ast::MapLiteral>(e));
    case NodeKind::IndexExpr: {
      auto* ix = ast::cast<ast::IndexExpr>(e);
      if (!ix->Map && matchTyped(ix->Object)) return matchIndex(ix);
      return ix->Map ? mapIndex(ix) : index(ix);
    }
    case NodeKind::PascalExpr: {
      auto* pe = ast::cast<ast::PascalExpr>(e);
      return pe->Name == "None" ? noneExpr(pe) : bareVariant(e, pe->Name);
    }
    case NodeKind::QualifiedExpr: return bareVariant(e, ast::cast<ast::QualifiedExpr>(e)->Member);
    case NodeKind::MatchExpr: return matchExpr(ast::cast<ast::MatchExpr>(e));
    case NodeKind::QuestionExpr: return question(ast::cast<ast::QuestionExpr>(e));
    case NodeKind::FieldExpr:
      if (matchTyped(ast::cast<ast::FieldExpr>(e)->Object)) return matchText(ast::cast<ast::FieldExpr>(e));
      return fieldRead(ast::cast<ast::FieldExpr>(e));
    case NodeKind::CaptureExpr: {
      // `$t<name>` reads a parse-tree node's child or a Match's capture.
      const auto* c = ast::cast<ast::CaptureExpr>(e);
      const Ty* subject = tyOf(c->Object);
      if (failed()) return {};
      return subject->kind == TyKind::Bush ? bushCapture(c) : matchCapture(c);
    }
    case NodeKind::LambdaExpr: return lambda(ast::cast<ast::LambdaExpr>(e));
    default: return decline(e, "an expression of kind " + std::string(ast::kindName(e->kind())));
  }
}

Operand Lowerer::condition(const ast::Node* e) {
  Operand c = expr(e);
  if (!failed() && c.ty->kind != TyKind::Bool) return decline(e, "a condition of type " + c.ty->String());
  return c;
}

// The arguments lowered left to right; each one any later argument could
// change is held first, so every argument is read as it stood when the
// interpreter would read it.
std::vector<Operand> Lowerer::lowerArgs(std::span<const ast::Node* const> nodes, const ast::Node* at) {
  std::vector<Operand> args;
  args.reserve(nodes.size());
  const Later later = laterOf(nodes);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    Operand v = expr(nodes[i]);
    if (failed()) return {};
    v = holdAcross(v, at, later, i + 1);
    args.push_back(v);
  }
  return args;
}

std::vector<Operand> Lowerer::lowerArgs(const std::vector<ast::Expr*>& nodes, const ast::Node* at) {
  const std::vector<const ast::Node*> all(nodes.begin(), nodes.end());
  return lowerArgs(all, at);
}

namespace {

// A node whose lowering sets no binding and makes nothing: a value read
// before it needs no holding across it.
bool plainRead(const ast::Node* n) {
  switch (n->kind()) {
    case ast::NodeKind::IntLiteral:
    case ast::NodeKind::FloatLiteral:
    case ast::NodeKind::BoolLiteral:
    case ast::NodeKind::UnitLiteral:
    case ast::NodeKind::IdentExpr: return true;
    default: return false;
  }
}

}  // namespace

// A binding's value read before an expression that may set the binding (a
// branch of an if-expression may) is held in a temporary first, as the
// interpreter reads left to right.
Operand Lowerer::hold(Operand v, const ast::Node* at, const ast::Node* next) {
  // A value made for a user that a `?` in `next` may never reach.
  if (v.fresh && mayLeave(next)) return holdFresh(v, at);
  if (v.kind != Operand::Kind::Slot || fs_->fn->slots[v.slot].kind == SlotKind::Temp) return v;
  // A counted value is held by a Retain, and a held text is no longer
  // appended to in place: it is held only when `next` may set a binding.
  if (Counted(v.ty)) return MaySetBinding(next) ? made(compute(Op::Move, at, v.ty, v)) : v;
  return plainRead(next) ? v : made(compute(Op::Move, at, v.ty, v));
}

Lowerer::Later Lowerer::laterOf(std::span<const ast::Node* const> nodes) {
  const std::size_t n = nodes.size();
  Later l{std::vector<std::size_t>(n + 1, n), std::vector<std::size_t>(n + 1, n), std::vector<std::size_t>(n + 1, n)};
  for (std::size_t k = n; k-- > 0;) {
    l.leave[k] = mayLeave(nodes[k]) ? k : l.leave[k + 1];
    l.set[k] = MaySetBinding(nodes[k]) ? k : l.set[k + 1];
    l.unplain[k] = !plainRead(nodes[k]) ? k : l.unplain[k + 1];
  }
  return l;
}

// As `hold` across each of the nodes from `from` on in turn, jumping to the
// next node that changes anything: a long list of names or literals is
// held in time linear in its length.
Operand Lowerer::holdAcross(Operand v, const ast::Node* at, const Later& later, std::size_t from) {
  const std::size_t n = later.leave.size() - 1;
  for (std::size_t k = from; k < n;) {
    const bool bound = v.kind == Operand::Kind::Slot && fs_->fn->slots[v.slot].kind != SlotKind::Temp;
    const std::size_t leaves = v.fresh ? later.leave[k] : n;
    const std::size_t changes = !bound ? n : Counted(v.ty) ? later.set[k] : later.unplain[k];
    if (leaves == n && changes == n) break;
    if (leaves <= changes) return holdFresh(v, at);
    v = made(compute(Op::Move, at, v.ty, v));
    k = changes + 1;
  }
  return v;
}

Operand Lowerer::unary(const ast::UnaryExpr* e) {
  Operand v = expr(e->Expr);
  if (failed()) return {};
  const bool isConst = v.kind == Operand::Kind::Const;
  if (e->Op == "-" && v.ty->kind == TyKind::Int) {
    if (isConst && v.i != std::numeric_limits<std::int64_t>::min()) return constant(TyKind::Int, -v.i);
    return compute(Op::NegInt, e, v.ty, v);
  }
  if (e->Op == "-" && v.ty->kind == TyKind::Float) {
    if (isConst) return constant(TyKind::Float, 0, -v.f);
    return compute(Op::NegFloat, e, v.ty, v);
  }
  if (e->Op == "!" && v.ty->kind == TyKind::Bool) return compute(Op::Not, e, v.ty, v);
  return decline(e, "unary " + e->Op + " on " + v.ty->String());
}

namespace {

// The operators of two values: the Int form, the Float form (Move: none),
// whether the result is Bool.
struct BinaryRow {
  std::string_view op;
  Op intOp;
  Op floatOp;
  bool compares;
};

constexpr BinaryRow kBinary[] = {
    {"+", Op::AddInt, Op::AddFloat, false},   {"-", Op::SubInt, Op::SubFloat, false},
    {"*", Op::MulInt, Op::MulFloat, false},   {"/", Op::DivInt, Op::DivFloat, false},
    {"%", Op::ModInt, Op::ModFloat, false},   {"**", Op::PowInt, Op::PowFloat, false},
    {"<", Op::Less, Op::Less, true},          {"<=", Op::LessEq, Op::LessEq, true},
    {">", Op::Greater, Op::Greater, true},    {">=", Op::GreaterEq, Op::GreaterEq, true},
    {"==", Op::Equal, Op::Equal, true},       {"!=", Op::NotEqual, Op::NotEqual, true},
};

}  // namespace

// The checker leaves an operation open where an operand is open to it (a
// call of a parameter annotated Func[...]); the operands' Tys, known from
// the context that typed them, give the operation's as the language does.
Operand Lowerer::binary(const ast::BinaryExpr* e) {
  Operand v = binaryOp(e);
  if (!failed() && (contextTyped_.contains(e->Left) || contextTyped_.contains(e->Right)) &&
      !tys_.FromChecked(tc::TypeOf(fs_->info, e), fs_->subst))
    contextTyped_.insert(e);
  return v;
}

Operand Lowerer::binaryOp(const ast::BinaryExpr* e) {
  if (e->Op == "&&" || e->Op == "||") return shortCircuit(e);
  if (e->Op == "~~") return matchOp(e, e->Left, e->Right);
  if (std::optional<Operand> v = nodeTextCompare(e)) return *v;
  const BinaryRow* row = nullptr;
  for (const BinaryRow& r : kBinary)
    if (r.op == e->Op) row = &r;
  if (!row && e->Op != "~") return decline(e, "the operator " + e->Op);
  Operand l = expr(e->Left);
  if (failed()) return {};
  l = hold(l, e, e->Right);
  Operand r = expr(e->Right);
  if (failed()) return {};
  if (!row) return concat(e, l, r);
  // Over a refused node's stand-in nothing is computed: the program is
  // refused.
  if (standIn(l) || standIn(r)) return standInOf(e);
  // An operand that never yields (a panic) leaves nothing to compute: the
  // program stops there, as the interpreter does.
  if (l.ty->kind == TyKind::Never || r.ty->kind == TyKind::Never) {
    discard(e, l);
    discard(e, r);
    return constant(TyKind::Never, 0);
  }
  if (l.ty != r.ty) return decline(e, "operands of two types");
  if (l.ty->kind == TyKind::Func) return decline(e, "the operator " + e->Op + " on function values");
  const TyKind k = l.ty->kind;
  if (k == TyKind::Class || k == TyKind::Enum) return decline(e, "the operator " + e->Op + " on " + l.ty->String());
  const bool equality = row->op == "==" || row->op == "!=";
  if (equality && k == TyKind::List) return listEquality(e, row->intOp, l, r);
  if (equality && (CarrierTy(l.ty) || (k == TyKind::Map && !FlatMapTy(l.ty))))
    return decline(e, e->Op + " on " + l.ty->String());
  if (equality || (k == TyKind::Str && row->compares)) return compute(row->intOp, e, prim(TyKind::Bool), l, r);
  if (k == TyKind::Int) return compute(row->intOp, e, row->compares ? prim(TyKind::Bool) : l.ty, l, r);
  if (k == TyKind::Float) return compute(row->floatOp, e, row->compares ? prim(TyKind::Bool) : l.ty, l, r);
  return decline(e, "the operator " + e->Op + " on " + l.ty->String());
}

// The checker records no type for the nodes of a piece whose operands it
// could not match (`{$w.int + 1}`, a generic class's field of type T): the
// lowering types a literal by itself, a name by its local, a field by its
// class and an operator by its operands' kinds (unary and binaryOp take an
// operator only on operands of a kind it computes on, both sides lowered to
// one Ty).
bool Lowerer::untypedPieceNode(const ast::Node* e) const {
  if (!inPiece_ || recordOf(e)) return false;
  if (namedPieceCalls_.contains(e)) return true;
  if (ast::isa<ast::IdentExpr>(e) || ast::isa<ast::FieldExpr>(e) || ast::isa<ast::IntLiteral>(e) ||
      ast::isa<ast::FloatLiteral>(e) || ast::isa<ast::BoolLiteral>(e) || ast::isa<ast::UnaryExpr>(e))
    return true;
  auto* b = ast::dynCast<ast::BinaryExpr>(e);
  return b && std::ranges::any_of(kBinary, [&](const BinaryRow& r) { return r.op == b->Op; });
}

// d = l != 0; if d (|| : if !d) { d = r != 0 }: the right operand runs only
// when the left did not decide.
Operand Lowerer::shortCircuit(const ast::BinaryExpr* e) {
  Operand l = condition(e->Left);
  if (failed()) return {};
  const Ty* boolTy = prim(TyKind::Bool);
  Operand d = compute(Op::Truth, e, boolTy, l);
  emit(e->Op == "&&" ? Op::If : Op::IfNot, e, -1, d);
  Operand r = condition(e->Right);
  if (failed()) return {};
  emit(Op::Truth, e, d.slot, r);
  emit(Op::EndIf, e);
  return d;
}

// A plain call in a piece the checker left without records (it would
// report something there): the sub is found by its name,
// the module's last of that name, where no row of the prelude bears it.
// Taken for a sub that is not generic and takes no function.
const ast::SubDecl* Lowerer::namedPieceSub(const ast::CallExpr* e) {
  auto* id = ast::dynCast<ast::IdentExpr>(e->Callee);
  if (!id || !e->Named.empty() || fs_->info->PieceTypeOf(e) || fs_->info->PieceCalleeOf(e) ||
      prelude::builtinNamed(id->Name))
    return nullptr;
  const ast::SubDecl* found = nullptr;
  for (const ast::Node* d : fs_->unit->prog->Decls)
    if (auto* s = ast::dynCast<ast::SubDecl>(d); s && s->Name == id->Name) found = s;
  if (!found || !found->TypeParams.empty() || !plain_.contains(found) || openSub(found)) return nullptr;
  return found;
}

bool Lowerer::subNamed(std::string_view name) const {
  return std::ranges::any_of(fs_->unit->prog->Decls, [&](const ast::Node* d) {
    auto* s = ast::dynCast<ast::SubDecl>(d);
    return s && s->Name == name;
  });
}

// A call of a built-in Str function, or of a sub, of this module or another
// (`mod::f(...)`), reaches the declaration the checker recorded for it; a
// generic one, the instantiation its recorded signature gives.
Operand Lowerer::call(const ast::CallExpr* e) {
  const tc::Callee* c = tc::CalleeOf(fs_->info, e);
  // A row of the prelude on a lambda's parameter the check left open and
  // its calls typed again (closure.cpp).
  // So is a method of a sub's parameter of a type another module declares
  // (importedParam).
  if (const tc::Callee* again = fs_->info->RetypedCalleeOf(e);
      again &&
      (again->Kind == tc::CalleeKind::Builtin || (again->Kind == tc::CalleeKind::Method && importedRetype())) &&
      (!c || c->Kind == tc::CalleeKind::Unresolved))
    c = again;
  // In a piece, the checker's record of a call of a sub; the piece's other
  // calls go by the rules below.
  if (inPiece_) c = pieceSubCallee(e);
  PieceWantScope callWant(fs_->want, keepsPieceWant(e, c) ? fs_->want : PieceWant{});
  if (c && c->Kind == tc::CalleeKind::Builtin && c->Row) return builtin(e, *c->Row, c->Sig, c->MethodForm);
  // Some, Ok and Err are rows of the prelude too.
  if (auto row = c && c->Kind == tc::CalleeKind::Carrier ? prelude::builtinNamed(c->Name) : std::nullopt)
    return builtin(e, prelude::row(*row), c->Sig, false);
  if (c && c->Kind == tc::CalleeKind::Construction) return construct(e);
  if (c && c->Kind == tc::CalleeKind::Variant) return variantCall(e, *c);
  if (c && (c->Kind == tc::CalleeKind::Method || c->Kind == tc::CalleeKind::Assoc)) {
    auto* decl = ast::dynCast<ast::SubDecl>(c->Decl);
    if (c->Kind == tc::CalleeKind::Assoc && decl && !decl->TypeParams.empty() && genericOwner_.contains(decl))
      return genericAssocCall(e, decl);
    if (decl && methodOwner_.contains(decl)) return enumSubCall(e, *c);
    if (auto g = decl ? genericOwner_.find(decl) : genericOwner_.end();
        g != genericOwner_.end() && ast::isa<ast::EnumDecl>(g->second))
      return enumSubCall(e, *c);
    if (c->Kind == tc::CalleeKind::Method) return methodCall(e, decl);
  }
  if (c && c->Kind == tc::CalleeKind::RegexAssoc) return regexAssoc(e, c->Name);
  if (c && c->Kind == tc::CalleeKind::GrammarParse) return grammarParse(e, *c);
  if (c && c->Kind == tc::CalleeKind::FuncValue) return callValue(e);
  // A piece's calls have no record: there a name no sub of the module (nor,
  // in the plain form, a binding) bears is the built-in's.
  if (inPiece_ && !c) {
    if (std::optional<Operand> m = pieceMethodCall(e)) return *m;
    if (failed()) return {};
    if (std::optional<Operand> o = unresolvedTextRow(e, c)) return *o;
    auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
    auto* id = ast::dynCast<ast::IdentExpr>(e->Callee);
    const std::string_view name = f ? std::string_view(f->Name) : id ? std::string_view(id->Name) : "";
    if (const ast::SubDecl* decl = id && !lookup(id->Name) ? namedPieceSub(e) : nullptr) {
      namedPieceCalls_.insert(e);
      return subCall(e, decl, nullptr, CallArgs(e, false));
    }
    if (auto row = !name.empty() && !subNamed(name) && !(id && lookup(id->Name)) ? prelude::builtinNamed(name)
                                                                                    : std::nullopt)
      return builtin(e, prelude::row(*row), nullptr, f != nullptr);
    // A binding called there holds a function value.
    if (id && lookup(id->Name)) return callValue(e);
  }
  if (c && c->Kind == tc::CalleeKind::Sub && c->MethodForm) return methodFormSubCall(e, *c);
  const bool unresolved = !c || c->Kind == tc::CalleeKind::Unresolved;
  // A method of a value whose type only an import declares, which the
  // checker holds as a type parameter where a sub's result names it.
  if (auto* f = unresolved ? ast::dynCast<ast::FieldExpr>(e->Callee) : nullptr; f && !inPiece_ && fs_->subst.empty())
    if (auto* recv = tc::as<tc::TypeParam>(tc::TypeOf(fs_->info, f->Object)))
      if (std::optional<Operand> m = methodOfReceiver(e, recv)) return *m;
  if (failed()) return {};
  if (std::optional<Operand> o = unresolved ? otherCarrierCall(e) : std::nullopt) return *o;
  if (unresolved && !inPiece_ && ast::isa<ast::PascalExpr>(e->Callee) && e->Args.empty() && e->Named.empty())
    return callOfNoFunction(e);
  if (std::optional<Operand> o = unresolvedTextRow(e, c)) return *o;
  auto* id = ast::dynCast<ast::IdentExpr>(e->Callee);
  if ((!id && !ast::isa<ast::QualifiedExpr>(e->Callee)) || !e->Named.empty())
    return decline(e, "a call of this form");
  auto* decl = c && c->Kind == tc::CalleeKind::Sub && !c->MethodForm ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
  return subCall(e, decl, c ? c->Sig : nullptr, CallArgs(e, false));
}

// A call of the sub `decl` (null: none the checker found) with the
// arguments `argNodes`, in the sub's order.
Operand Lowerer::subCall(const ast::CallExpr* e, const ast::SubDecl* decl, const tc::Func* sig,
                         std::span<const ast::Node* const> argNodes) {
  auto unit = decl ? unitOf_.find(decl) : unitOf_.end();
  if (unit == unitOf_.end()) return decline(e, "a call of other than a sub of the program");
  if (argNodes.size() != decl->Params.size()) return decline(e, "a call with another number of arguments");
  if (inPiece_ && !decl->TypeParams.empty())
    for (const ast::Node* a : argNodes)
      if (!pieceArgTyped(a)) return decline(a, "an argument of generic " + decl->Name + " in a piece");
  const bool open = openSub(decl) && plain_.find(decl) == plain_.end();
  if (decl->TypeParams.empty() && !open)
    for (std::size_t i = 0; i < argNodes.size(); ++i) {
      const Ty* param = jobs_[plain_.at(decl)].params[i];
      expectEmpty(argNodes[i], param);
      // The checker types a bare None given for a carrier of a generic
      // instance without the instance's arguments: the parameter tells them.
      if (!inPiece_ && CarrierTy(param) &&
          std::ranges::any_of(param->args, [](const Ty* a) { return a->decl && !a->args.empty(); }))
        argCarriers_[argNodes[i]] = param;
      if (inPiece_) {
        pieceCarrierArg(argNodes[i], param);
        pieceVariantArg(argNodes[i], param);
      }
      // The back end builds a bare constructor in a piece of an
      // argument for a parameter annotated with a carrier as that carrier.
      const ast::TypeExpr* ann = decl->Params[i]->TypeAnn;
      if (ann && (ann->Name == "Option" || ann->Name == "Result") && ast::isa<ast::IdentExpr>(e->Callee))
        argWants_[argNodes[i]] = PieceWant{PlainCarrier(param), param};
    }
  noteGivenLambdas(decl, sig, argNodes);
  if (open) noteCopiedLambdas(decl, argNodes);
  std::vector<Operand> args = lowerArgs(argNodes, e);
  if (failed()) return {};
  if (std::ranges::any_of(args, [](const Operand& a) { return a.ty->kind == TyKind::Never; }))
    return neverArgs(e, decl, args);
  // A lambda whose function is never made stands for the function the
  // back end fills for the parameter, which the copy is made for.
  if (open)
    for (std::size_t i = 0; i < args.size(); ++i)
      if (verdict_->unmade.contains(argNodes[i]) && CopiedFuncParam(decl, decl->Params[i]))
        if (const Ty* t = copiedFuncTy(argNodes[i], decl, decl->Params[i])) args[i] = slotOperand(newSlot(SlotKind::Temp, t));
  if ((open || (!decl->TypeParams.empty() && std::ranges::any_of(decl->Params, [&](const ast::Param* p) {
                  return OpenFuncParam(decl, p);
                }))) &&
      !openFuncArgs(e, decl, argNodes, args))
    return {};
  // A generic sub is specialised by the checker's records of its
  // arguments: one with a side the checker left open is refused there. A
  // lambda's function whose open parts its calls filled is known by the
  // closure lifted for it. A name bound with an instantiation of a generic
  // class or enum (`$c: Check[Int]`) the checker records as the bare
  // declaration: the binding's Ty, as lowered, is the instantiation.
  if (!decl->TypeParams.empty() || open)
    for (std::size_t i = 0; i < argNodes.size(); ++i) {
      const ast::Node* a = argNodes[i];
      const tc::Type* rec = typeRecord(a);
      const bool bareNominal = (tc::is<tc::ClassType>(rec) || tc::is<tc::EnumType>(rec)) &&
                               tys_.Admits(rec, args[i].ty, fs_->subst);
      // openFuncArgs held the functions given a sub that is not generic.
      if (!bareNominal && !tys_.FromChecked(rec, fs_->subst) && !(open && CopiedFuncParam(decl, decl->Params[i])) &&
          !(OpenFuncParam(decl, decl->Params[i]) && (openFuncFits(rec, args[i].ty) || handedOnFunc(a, args[i]) ||
                                                     refusedGivenLambda(a, args[i].ty))) &&
          !(!decl->TypeParams.empty() && !standIn(args[i]) && sigStates(decl, *unit->second, sig, i, args[i].ty)))
        return decline(a, "an argument the checker left open");
    }
  // The callee's header is read from jobs_ after the arguments are lowered:
  // lowering them may add instantiations to it.
  const int index = decl->TypeParams.empty() && !open ? plain_.at(decl) : instance(e, decl, *unit->second, sig, args);
  if (index < 0) return {};
  // What a sub of open parameters gives may be open to the checker too, and
  // so may a generic sub's whose parameters a function's parts tell.
  const bool funcTells = !decl->TypeParams.empty() && std::ranges::any_of(decl->Params, [&](const ast::Param* p) {
    return tc::as<tc::Func>(unit->second->info->DeclType(p)) != nullptr;
  });
  // So is a sub's whose result names a type only an import declares: the
  // checker holds the name as a type parameter (importedType).
  // Within the result too (`Option[Acct]`): each name held open is one the
  // annotation writes bare.
  bool imported = false;
  if (const tc::Type* rec = typeRecord(e); rec && decl->TypeParams.empty() && decl->RetType) {
    auto* named = tc::as<tc::TypeParam>(rec);
    if (named) {
      imported = decl->RetType->Name == named->Name && jobs_[index].ret->decl;
    } else {
      bool open = false, bare = true;
      tc::forEachTypeParam(rec, [&](const tc::TypeParam& p) {
        open = true;
        bare = bare && tc::BareTypeNamed(decl->RetType, p.Name);
      });
      imported = open && bare;
    }
  }
  if ((open || funcTells || imported || jobs_[index].ret->kind == TyKind::Func) &&
      !tys_.FromChecked(tc::TypeOf(fs_->info, e), fs_->subst))
    contextTyped_.insert(e);
  // A refused argument's stand-in is no value the call is made with.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].ty != jobs_[index].params[i] && !untypedParams_.contains(decl) && !standIn(args[i]))
      return decline(argNodes[i], "an argument of another type");
  int d = newSlot(SlotKind::Temp, jobs_[index].ret);
  Inst& in = emit(Op::Call, e, d);
  in.callee = index;
  in.args = std::move(args);
  // A sub refused for a carrier its signature cannot hold gives nothing
  // (carrierSignatures): what its call gives stands in for the checker's
  // type, so the caller is lowered on to the refusal met first.
  if (decl->TypeParams.empty() && decl->RetType && verdict_->atNode.contains(decl) &&
      verdict_->uncopiedAnnotations.contains(decl->RetType)) {
    fs_->standIns.insert(d);
    contextTyped_.insert(e);
  }
  return made(slotOperand(d));
}

// A ~ b. A left operand owned here alone (a fresh text, or the binding this
// statement sets again, whose reference moves out with Take) is appended
// to in place when nobody else holds it, so a text built by repeated
// appends costs linear time; any other left operand is copied.
Operand Lowerer::concat(const ast::BinaryExpr* e, Operand l, Operand r) {
  if (l.ty->kind != TyKind::Str || r.ty->kind != TyKind::Str) return decline(e, "~ of other than Str");
  const Ty* str = prim(TyKind::Str);
  auto isTarget = [&](const Operand& o) { return o.kind == Operand::Kind::Slot && o.slot == appendSlot_; };
  if (appendInit_ == e && isTarget(l) && !l.fresh && !isTarget(r)) l = made(compute(Op::Take, e, str, l));
  if (l.fresh) return made(compute(Op::Append, e, str, l, r));
  return made(compute(Op::Concat, e, str, l, r));
}

namespace {

// One backslash pair at s[i] decoded onto `run`; gives the bytes read. A
// backslash before anything else stays, and what follows is read as text.
std::size_t escapePair(std::string_view s, std::size_t i, std::string& run) {
  switch (const char n = s[i + 1]) {
    case '"':
    case '$':
    case '%':
    case '@':
    case '\\':
    case '{': run += n; return 2;
    case 'n': run += '\n'; return 2;
    case 't': run += '\t'; return 2;
    default: run += '\\'; return 1;
  }
}

std::string decodeRaw(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\'') ++i;
    out += v[i];
  }
  return out;
}

}  // namespace

// A literal: its text as an immortal constant, or its pieces written into
// one new text (Interp). A piece is lowered where it stands, typed by the
// checker's records of pieces; an Int goes to Interp as a number, a Float
// or Bool as its shown text. `$s = "$s..."` appends the other pieces to
// the binding's own text, as `$s = $s ~ ...` does.
Operand Lowerer::stringLit(const ast::StringLiteral* lit) {
  if (lit->Raw) return strConst(decodeRaw(lit->Value));
  // The program is refused before any body is compiled: the text is never
  // made.
  if (verdict_->prescanLits.contains(lit)) return strConst("");
  if (lit->Unclosed != std::string::npos) return decline(lit, "an unclosed interpolation");
  std::string_view s = lit->Value;
  std::vector<Operand> pieces;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) pieces.push_back(strConst(run));
    run.clear();
  };
  auto text = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to;) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        i += escapePair(s, i, run);
      } else {
        run += s[i++];
      }
    }
  };
  const Ty* str = prim(TyKind::Str);
  std::size_t first = 0, at = 0;
  Operand onto;
  if (const ast::InterpPiece* lead = lit->PieceAt(0); appendInit_ == lit && lead && !lead->Braced && lead->Expr) {
    if (auto* id = ast::dynCast<ast::IdentExpr>(lead->Expr); id && lookup(id->Name) && lookup(id->Name)->slot == appendSlot_) {
      onto = slotOperand(appendSlot_);
      first = 1;
      at = lead->End;
    }
  }
  // Which later piece changes what, found once: holding each piece's value
  // across every piece after it costs linear time in the pieces.
  const PartExprs parts = partExprs(lit->Pieces);
  const Later later = laterOf(parts.exprs);
  const bool outer = inPiece_;
  for (std::size_t k = first; k < lit->Pieces.size() && !failed(); ++k) {
    const ast::InterpPiece& piece = *lit->Pieces[k];
    text(at, piece.Begin);
    // A lambda written as the piece is made there and never called: the
    // text shows a function value, and nothing in it runs or is read.
    if (piece.Expr && ast::isa<ast::LambdaExpr>(piece.Expr)) {
      run += "<func>";
      at = piece.End;
      continue;
    }
    flush();
    at = piece.End;
    if (!piece.Expr) return decline(lit, "an interpolation that does not parse");
    inPiece_ = true;
    Operand v = expr(piece.Expr);
    inPiece_ = outer;
    if (failed()) return {};
    v = holdAcross(v, lit, later, parts.after[k]);
    if (v.ty->kind == TyKind::Int || v.ty->kind == TyKind::Str || v.ty->kind == TyKind::Unit) {
      pieces.push_back(v.ty->kind == TyKind::Unit ? strConst("()") : v);
      continue;
    }
    if (!showable(v.ty) && !refusedInCopy(lit)) return decline(piece.Expr, "a piece of type " + v.ty->String());
    if (!showable(v.ty) || unprintableClass(lit, v.ty) || unlaidEnumText(lit, v.ty)) {
      pieces.push_back(strConst(""));
      continue;
    }
    Operand shown = compute(Op::Show, lit, str, v);
    shown.fresh = ShowMakesFresh(v.ty);
    // A text a later piece's `?` may never let Interp read.
    if (later.leave[parts.after[k]] < parts.exprs.size()) shown = holdFresh(shown, lit);
    pieces.push_back(shown);
  }
  text(at, s.size());
  flush();
  Operand tail;
  if (pieces.empty()) {
    tail = strConst("");
  } else if (pieces.size() == 1 && pieces[0].ty->kind == TyKind::Str) {
    tail = pieces[0];
  } else if (pieces.size() == 1) {
    tail = made(compute(Op::Show, lit, str, pieces[0]));
  } else {
    int d = newSlot(SlotKind::Temp, str);
    emit(Op::Interp, lit, d).args = std::move(pieces);
    tail = made(slotOperand(d));
  }
  if (!onto.present()) return tail;
  if (tail.kind == Operand::Kind::Slot && tail.slot == appendSlot_) {
    // "$s$s": the text is read twice, so its binding keeps it.
    return made(compute(Op::Concat, lit, str, onto, tail));
  }
  Operand taken = made(compute(Op::Take, lit, str, onto));
  return made(compute(Op::Append, lit, str, taken, tail));
}

bool Lowerer::showable(const Ty* t) {
  const bool kind = t->scalar() || t->kind == TyKind::List || t->kind == TyKind::Map || t->kind == TyKind::Class ||
                    t->kind == TyKind::Regex || t->kind == TyKind::Enum || t->kind == TyKind::Bush ||
                    t->kind == TyKind::Match || t->kind == TyKind::Option || t->kind == TyKind::Result;
  // Showing a carrier of a Regex, a class or an enum is not built yet.
  return kind && !recursiveEnum(t) && !(RegexCarrier(t) && t->kind == TyKind::Result) && !RegexPayload(t) &&
         !StructCarrier(t);
}

// The branches write the value into one temporary; a branch that returned
// writes nothing. A plain if/else is one C if. A chain with else-ifs is
// flat: a flag says no branch was taken yet, and each later arm, its
// condition's statements included, runs under it. Nested elses would nest
// the C as deep as the chain is long, and cc's time with it.
Operand Lowerer::ifExpr(const ast::IfExpr* e) {
  PieceWantScope branches(fs_->want, branchesPieceWant(e));
  bool unused = unusedIfs_.contains(e);
  // The checker leaves an if open where its branches' values are open to
  // it (calls of a parameter left open): each branch's value, typed by the
  // context that lowered it, tells the if's, once the first one giving a
  // value is lowered; the others must agree.
  const bool open = !unused && !inPiece_ && e->Else && tc::isUnknown(recordOf(e));
  // No one reads an unused if's value, so a type the checker left without
  // its arguments (a branch returns, another gives a generic class) asks
  // for nothing of it; nor the value of one refused once its branches are
  // lowered (two instantiations of a generic class).
  const bool refusedAfter = verdict_->afterBranches.contains(e);
  const bool untold = (unused || refusedAfter) && !tys_.FromChecked(recordOf(e), fs_->subst);
  if (untold && refusedAfter) contextTyped_.insert(e);
  const Ty* ty = open ? nullptr : (untold || droppedUntold(e)) ? prim(TyKind::Unit) : ifTyOf(e);
  if (failed()) return {};
  if (!open && !e->Else && ty->kind != TyKind::Unit) return decline(e, "an if without else of type " + ty->String());
  // One giving a list or a map in a piece is computed only before its
  // literal is refused (its text cannot be written): its
  // value is one no one reads.
  if (!open && (ty->kind == TyKind::List || ty->kind == TyKind::Map) && !tailIfs_.contains(e) && !unused) {
    if (!inPiece_ || e != refusedSide_) return decline(e, "an if of type " + ty->String());
    unused = true;
  }
  // Every branch of one typed Never stops the program: none gives a value.
  const bool never = !open && ty->kind == TyKind::Never;
  bool valued = !open && e->Else && ty->kind != TyKind::Unit && !never && !unused;
  int result = valued ? newSlot(SlotKind::Temp, ty) : -1;
  ExpectScope context(expectTy_, !open && CarrierTy(ty) ? ty : nullptr);
  auto branch = [&](const ast::Block* b) {
    Tail t = block(b->Stmts, true);
    if (failed() || t.left) return;
    // A panic ended the program: the branch has no value to keep.
    if (t.value.ty->kind == TyKind::Never) return;
    if (!ty) {
      ty = t.value.ty;
      if (!ty->scalar() && ty->kind != TyKind::Str && ty->kind != TyKind::Unit)
        return (void)decline(b, "an open if of type " + ty->String());
      valued = ty->kind != TyKind::Unit;
      if (valued) result = newSlot(SlotKind::Temp, ty);
    }
    if (!valued || (t.value.ty != ty && endsInRefusedResult(b))) return discard(b, t.value);
    if (t.value.ty != ty) return (void)decline(b, "a branch of type " + t.value.ty->String());
    emit(Op::Move, b, result, t.value);
  };
  if (e->ElseIfs.empty()) {
    Operand c = condition(e->Cond);
    if (failed()) return {};
    emit(Op::If, e, -1, c);
    branch(e->Then);
    if (e->Else) {
      emit(Op::Else, e);
      branch(e->Else);
    }
    emit(Op::EndIf, e);
  } else {
    chain(e, branch);
  }
  if (failed()) return {};
  if (!ty) return decline(e, "an open if none of whose branches gives a value");
  if (open) contextTyped_.insert(e);
  branchesLowered(e);
  if (failed()) return {};
  if (never) return constant(TyKind::Never, 0);
  return valued ? made(slotOperand(result)) : unit();
}

template <class Branch>
void Lowerer::chain(const ast::IfExpr* e, Branch& branch) {
  const Ty* boolTy = prim(TyKind::Bool);
  const int open = newSlot(SlotKind::Temp, boolTy);
  emit(Op::Move, e, open, constant(TyKind::Bool, 1));
  std::vector<std::pair<const ast::Node*, const ast::Block*>> arms{{e->Cond, e->Then}};
  for (const ast::ElseIf* ei : e->ElseIfs) arms.emplace_back(ei->Cond, ei->Then);
  for (std::size_t i = 0; i < arms.size() && !failed(); ++i) {
    if (i > 0) emit(Op::If, e, -1, slotOperand(open));
    Operand c = condition(arms[i].first);
    if (failed()) return;
    emit(Op::If, e, -1, c);
    emit(Op::Move, e, open, constant(TyKind::Bool, 0));
    branch(arms[i].second);
    emit(Op::EndIf, e);
    if (i > 0) emit(Op::EndIf, e);
  }
  if (failed() || !e->Else) return;
  emit(Op::If, e, -1, slotOperand(open));
  branch(e->Else);
  emit(Op::EndIf, e);
}


std::string Declined::String() const {
  if (refused) return refused->message;
  if (!at || at->Pos.Line == 0) return why;
  return at->Pos.String() + ": " + why;
}

std::expected<Program, Declined> LowerProgram(const ast::Program* prog, const typecheck::TypeInfo* info,
                                              TyTable& tys, const std::vector<ModuleIn>& modules,
                                              const Verdict& verdict) {
  // Every checker record of a declaration this program makes, so that Tys
  // of classes and enums can name their declarations.
  if (info)
    for (const ast::Node* d : prog->Decls)
      if (const tc::Type* t = info->DeclType(d)) tys.NameDecl(t, d, "");
  for (const ModuleIn& m : modules)
    if (m.info && m.prog)
      for (const ast::Node* d : m.prog->Decls)
        if (const tc::Type* t = m.info->DeclType(d)) tys.NameDecl(t, d, m.key);
  return Lowerer(prog, info, tys, modules, verdict).run();
}

}  // namespace vorn::lower
