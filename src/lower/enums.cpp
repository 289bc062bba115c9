// The lowering of user enums and of `match`. An enum value is one C struct
// per enum (printer): its variant's index and every variant's payloads in
// slots of their own, held by value. Payloads are Int, Bool, Float, Str, a
// flat list of those (shared by its reference count) or an enum declared
// before in the same module; anything else (deeper lists, maps, generic
// enums) declines, as does a payload position the back end cannot lay out. A
// payload of the enum itself is boxed (printer); such values are never
// printed. An enum's subs (methods with `$self` first, associated functions)
// are functions of their own, called by the checker's record of the call; a
// call of one giving a list or a map declines, as the acceptance pass refuses
// it (methodResult).
//
// A match holds its subject once (a Bind of a temporary, so a counted one
// lives until its region closes), then walks its arms in order, flat: a
// flag says no arm was taken yet, and each later arm runs under it. An
// arm's test is a nest of Ifs (a payload is read only once its variant is
// known); the names it binds, its guard and its body run inside the
// innermost, so the bindings end with the arm. No arm taken: the program
// panics, as the interpreter does. An arm costs its test and its body in
// C, no more: a match of many arms is as large as an else-if chain.
// Tested by tests/unit/lower_enum_test.cpp and, end to end, by the
// native cases of tests/programs/.
#include <algorithm>
#include <cassert>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "codegen/naming.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// What is stored at each payload position, by kind: two variants storing
// different things at one position share a union there, which is refused
// when one of them is an enum (enumPayload).
struct Positions {
  std::vector<std::vector<std::string>> kinds;
  void add(std::size_t j, std::string key) {
    if (kinds.size() <= j) kinds.resize(j + 1);
    if (std::ranges::find(kinds[j], key) == kinds[j].end()) kinds[j].push_back(std::move(key));
  }
  // An enum by value is keyed by its type; the enum's own type is "box".
  void add(std::size_t j, const Ty* t) {
    switch (t->kind) {
      case TyKind::Int: return add(j, "int64_t");
      case TyKind::Bool: return add(j, "int");
      case TyKind::Float: return add(j, "double");
      case TyKind::Str: return add(j, "str");
      case TyKind::List: return add(j, "list:" + t->String());
      default: return add(j, "enum:" + t->String());
    }
  }
  bool mixed() const {
    return std::ranges::any_of(kinds, [](const std::vector<std::string>& keys) {
      return keys.size() > 1 && std::ranges::any_of(keys, [](const std::string& k) { return k.starts_with("enum:"); });
    });
  }
};

// Whether pattern `p` binds a name, at any depth.
bool binds(const ast::Node* p) {
  if (ast::isa<ast::BindingPattern>(p)) return true;
  auto* v = ast::dynCast<ast::VariantPattern>(p);
  return v && std::ranges::any_of(v->Fields, binds);
}

// The index of the layout part named `name`, or -1.
int partNamed(const Layout& l, std::string_view name) {
  auto it = l.partIndex.find(name);
  return it == l.partIndex.end() ? -1 : it->second;
}

// Whether each of the enum's type parameters is the whole annotation of
// one of the variant's payloads: its payloads alone tell its instance.
bool fixesEveryParam(const ast::EnumDecl* en, const ast::VariantDecl* v) {
  return std::ranges::all_of(en->TypeParams, [&](const std::string& p) {
    return std::ranges::any_of(v->Params, [&](const ast::Param* q) {
      return q->TypeAnn && q->TypeAnn->Params.empty() && q->TypeAnn->Name == p;
    });
  });
}

}  // namespace

const tc::EnumType* VariantEnum(const tc::Callee* c) {
  auto* owner = c && c->Kind == tc::CalleeKind::Variant ? tc::as<tc::EnumType>(c->Owner) : nullptr;
  return owner && owner->Generic ? owner->Generic : owner;
}

// Whether printing a value of the enum would print a value of the same
// enum inside it: no text is written for such values (unprintable).
bool Lowerer::recursiveEnum(const Ty* t) {
  if (t->kind != TyKind::Enum) return false;
  auto layout = tys_.LayoutOf(t);
  if (!layout) return true;
  for (const Layout::Part& part : (*layout)->parts)
    for (const LayoutSlot& s : part.slots)
      if (s.ty == t || recursiveEnum(s.ty)) return true;
  return false;
}

// Subs, class and enum methods and the structs of classes and enums are
// named in C by their keys, escaping what C cannot write, and two
// declarations whose C names meet are refused (method `b_c` of `A` and `c`
// of `A_b`; class `Ωx🙂` and `Ωxu1f642`: nameClash); so is such a program
// declined, but for two classes of one C name and two subs of one, which the
// verdict refuses.
bool Lowerer::enumCNames() {
  std::set<std::string> subs;
  const bool subsRefused = verdict_->lambdaNames.has_value();
  std::map<std::string, bool> types;  // whether the type of the name is a class
  auto owned = [&](const ast::Node* d, const std::string& key, const std::vector<ast::SubDecl*>& members) {
    const bool klass = ast::isa<ast::ClassDecl>(d);
    if (auto [it, fresh] = types.emplace(codegen::cTypeName(key), klass); !fresh && !(klass && it->second))
      return decline(d, "two types of one C name"), false;
    for (const ast::SubDecl* sub : members)
      if (!subs.insert(codegen::subCName("", "", key, sub->Name)).second && !subsRefused)
        return decline(sub, "two subs of one C name"), false;
    return true;
  };
  for (const Unit& u : units_)
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) {
        if (replaced_.contains(s)) continue;
        if (!subs.insert(codegen::subCName(u.key, "", "", s->Name)).second && !subsRefused)
          return decline(d, "two subs of one C name"), false;
      } else if (auto* e = ast::dynCast<ast::EnumDecl>(d)) {
        if (!owned(d, codegen::qualifyModuleName(u.key, e->Name), e->Subs)) return false;
      } else if (auto* c = ast::dynCast<ast::ClassDecl>(d)) {
        if (!owned(d, codegen::qualifyModuleName(u.key, c->Name), c->Subs)) return false;
      }
    }
  return true;
}

// An enum declaration of module `u`, before any body is lowered: its Ty and
// layout join the program's list, after the enums its payloads name; its
// subs are known as its own.
bool Lowerer::enumDecl(const Unit& u, const ast::EnumDecl* e) {
  // A generic enum's instantiations are named "E__Int": a declared name of
  // that form may be one.
  if (e->Name.find("__") != std::string::npos) return decline(e, "the enum name " + e->Name), false;
  // A variant name two enums share is no matter here: a bare variant is
  // the one the checker recorded (its type, or its callee), and a pattern's
  // the one of its subject's enum, as the interpreter has them. A bare
  // `None` is the Option's wherever an enum declares one, so an enum's None
  // is a variant no value holds. A bare `Some`, `Ok` or `Err` is the
  // enum's variant to the interpreter but the carrier's to the checker:
  // such an enum declines.
  for (const ast::VariantDecl* v : e->Variants)
    if (v->Name == "Some" || v->Name == "Ok" || v->Name == "Err")
      return decline(v, "the variant name " + v->Name), false;
  // A generic enum is laid out per instantiation, where a value of it is
  // first met (useEnum); its subs are functions of each instantiation.
  if (!e->TypeParams.empty()) {
    generics_ = true;
    if (!enumSubs(u, e)) return false;
    for (const ast::SubDecl* sub : e->Subs) genericOwner_[sub] = e;
    return true;
  }
  const Ty* t = tys_.Nominal(TyKind::Enum, e, u.key, {});
  auto layout = tys_.LayoutOf(t);
  if (!layout) return decline(e, layout.error()), false;
  Positions stored;
  for (const Layout::Part& part : (*layout)->parts) {
    for (std::size_t j = 0; j < part.slots.size(); ++j) {
      const Ty* p = part.slots[j].ty;
      if (p == t) {
        // The enum itself, held in a box that lives as long as the program.
      } else if (p->kind == TyKind::Enum) {
        // Only an enum of this module that came before is laid out by then;
        // one the file's sections refuse is never laid out, and refuses the
        // program at the latest with them.
        bool earlier = p->module == u.key &&
                       (refusedBySections(p->decl) ||
                        std::ranges::any_of(out_.enums, [&](const auto& en) { return en.first == p; }));
        if (!earlier) return decline(e, "the payload " + p->String() + " of enum " + e->Name), false;
      } else if (!FieldTy(p)) {
        return decline(e, "the payload " + p->String() + " of enum " + e->Name), false;
      }
      if (p == t) stored.add(j, "box");
      else stored.add(j, p);
    }
  }
  if (stored.mixed() && !refusedBySections(e))
    return decline(e, "a payload position of enum " + e->Name + " holding an enum and another kind"), false;
  if (!refusedBySections(e)) out_.enums.emplace_back(t, *layout);
  // Its methods and associated functions are functions of the module named
  // by the enum too; one without a declared result is not built yet.
  if (!enumSubs(u, e)) return false;
  for (const ast::SubDecl* sub : e->Subs) {
    methodOwner_[sub] = t;
    if (!sub->TypeParams.empty()) genericOwner_[sub] = e;
  }
  return true;
}

bool Lowerer::enumSubs(const Unit& u, const ast::EnumDecl* e) {
  for (const ast::SubDecl* sub : e->Subs) {
    if (!sub->RetType) return decline(sub, "the sub " + sub->Name + " of enum " + e->Name + " without a result type"), false;
    for (std::size_t i = 1; i < sub->Params.size(); ++i)
      if (sub->Params[i]->Name == "$self") return decline(sub, "a parameter $self past the first"), false;
    unitOf_[sub] = &u;
  }
  return true;
}

// An instantiation of a generic enum: arguments and payloads Int, Float,
// Bool or Str or flat lists of those, as its specialisations are named (by
// the arguments' tags) and laid out. Every sub of the enum is declared for it, as each sub of
// each specialisation is compiled.
bool Lowerer::useEnum(const ast::Node* at, const Ty* t) {
  if (t->args.empty() || enumsUsed_.contains(t)) return true;
  // An enum that is not generic and is laid out already: the
  // specialisations are laid out after every declared enum. Or an
  // instantiation laid out already.
  auto laidOut = [&](const Ty* p) {
    if (p->kind == TyKind::Enum && !p->args.empty()) return enumsUsed_.contains(p);
    return p->kind == TyKind::Enum && p->args.empty() && !recursiveEnum(p) &&
           std::ranges::any_of(out_.enums, [&](const auto& en) { return en.first == p; });
  };
  // An argument that is itself an instantiation is laid out first, so its
  // struct comes before the one holding it.
  for (const Ty* a : t->args) {
    if (a->kind == TyKind::Enum && !a->args.empty() && !useEnum(at, a)) return false;
    if (!FieldTy(a) && !laidOut(a))
      return decline(at, "an instantiation " + t->String()), false;
  }
  auto layout = tys_.LayoutOf(t);
  if (!layout) return decline(at, layout.error()), false;
  // Payloads as a specialisation is laid out: Int, Float,
  // Bool, Str, a flat list of those, or an enum by value, one that an
  // argument names or one declared in the enum's own module; a position
  // holding an enum in one variant and another kind in another is refused.
  const auto* decl = ast::cast<ast::EnumDecl>(t->decl);
  Positions stored;
  for (std::size_t k = 0; k < (*layout)->parts.size(); ++k) {
    const Layout::Part& part = (*layout)->parts[k];
    for (std::size_t j = 0; j < part.slots.size(); ++j) {
      const Ty* p = part.slots[j].ty;
      const bool named = std::ranges::find(t->args, p) != t->args.end() || p->module == t->module;
      if (!FieldTy(p) && !(laidOut(p) && named))
        return decline(at, "the payload " + p->String() + " of " + t->String()), false;
      // A payload written as another type than a type parameter or a type
      // without arguments is resolved otherwise, and is not built yet.
      const ast::TypeExpr* ann = k < decl->Variants.size() && j < decl->Variants[k]->Params.size()
                                     ? decl->Variants[k]->Params[j]->TypeAnn
                                     : nullptr;
      if (p->kind == TyKind::Enum && (!ann || !ann->Params.empty() || ann->Name.find("::") != std::string::npos))
        return decline(at, "the payload " + p->String() + " of " + t->String()), false;
      stored.add(j, p);
    }
  }
  // A position holding an enum and another kind is refused (enumPayload)
  // where the specialisation is laid out, at the latest with the file's
  // sections, as the verdict tells: this one is laid out all the same,
  // and the refusal ordered with the others once every body is lowered
  // (verdictRefusal). Of an enum with more arguments than the pass tries
  // the verdict tells nothing; where it tells nothing or the layout here
  // disagrees with it, an instance mixing a position is not built.
  const bool mixed = stored.mixed();
  auto mixes = verdict_->instanceMixes.find(decl);
  const bool told = mixes != verdict_->instanceMixes.end() && !mixes->second.untold;
  const codegen::Refused* refused = told ? mixedInstance(mixes->second, t) : nullptr;
  if (mixed != (refused != nullptr))
    return decline(at, "a payload position of " + t->String() + " holding an enum and another kind"), false;
  if (refused) {
    mixedEnums_.try_emplace(decl, refused);
    mixedTys_.try_emplace(t, refused);
  }
  enumsUsed_.insert(t);
  out_.enums.emplace_back(t, *layout);
  for (const ast::SubDecl* sub : ast::cast<ast::EnumDecl>(t->decl)->Subs)
    if (sub->TypeParams.empty() && memberFunction(at, sub, t) < 0) return false;
  return true;
}

const codegen::Refused* Lowerer::mixedInstance(const Verdict::InstanceMixes& mixes, const Ty* t) const {
  for (std::size_t j = 0; j < mixes.params.size(); ++j) {
    std::vector<Verdict::EnumArg> args;
    for (std::size_t i : mixes.params[j]) {
      const Ty* a = i < t->args.size() ? t->args[i] : nullptr;
      if (a && PlainTy(a)) args.push_back({a->RuntimeName()});
      else if (a && a->kind == TyKind::Enum) args.push_back({{}, a->decl});
      else return nullptr;
    }
    if (auto it = mixes.mixed.find({j, args}); it != mixes.mixed.end()) return &it->second;
  }
  return nullptr;
}

// A variant with payloads bound to a name annotated with an instance of
// its generic enum, returned or a sub's last value: where the checker's
// record leaves an argument open (`One($i)` of a `Two[Two[Int]]`, the
// payload an instance itself; `return Leaf(1)` of a `Tree[Int]`), the
// annotation tells it, if the record stands for it.
void Lowerer::expectVariantCall(const ast::Node* e, const Ty* t) {
  auto* call = ast::dynCast<ast::CallExpr>(e);
  if (inPiece_ || !call || !ast::isa<ast::PascalExpr>(call->Callee) || t->kind != TyKind::Enum || t->args.empty())
    return;
  const tc::Type* rec = recordOf(e);
  if (!tc::as<tc::EnumType>(rec) || tys_.FromChecked(rec, fs_->subst) || openVariantInst(e)) return;
  if (tys_.Admits(rec, t, fs_->subst) && useEnum(e, t)) emptyTys_[e] = t;
}

// A variant without payloads named as a value (`Dot`, `geo::Dot`): a
// constant of its enum.
Operand Lowerer::bareVariant(const ast::Node* e, const std::string& name) {
  const Ty* t = tyOf(e);
  if (failed()) return {};
  if (t->kind != TyKind::Enum) return decline(e, "the name " + name + " as a value of type " + t->String());
  auto layout = tys_.LayoutOf(t);
  if (!layout) return decline(e, layout.error());
  const int part = partNamed(**layout, name);
  if (part < 0 || !(*layout)->parts[part].slots.empty()) return decline(e, "the variant " + name + " as a value");
  Operand o = constant(TyKind::Int, part);
  o.ty = t;
  return o;
}

// `V(a, b)`: the variant the checker recorded, its payloads lowered left to
// right and handed over to the new value.
Operand Lowerer::variantCall(const ast::CallExpr* e, const tc::Callee& c) {
  const Ty* t = pieceArgVariantTy(e, c);
  if (t && !useEnum(e, t)) return {};
  if (t) contextTyped_.insert(e);
  else t = tyOf(e);
  if (failed()) return {};
  auto* decl = t->kind == TyKind::Enum ? ast::dynCast<ast::EnumDecl>(t->decl) : nullptr;
  if (!decl || !e->Named.empty() || !ast::isa<ast::PascalExpr>(e->Callee))
    return decline(e, "a variant construction of this form");
  auto variant = std::ranges::find(decl->Variants, c.Decl);
  if (variant == decl->Variants.end()) return decline(e, "a variant of another enum");
  // The specialisation of an enum named with a trailing `_` is told by the
  // payloads alone (the acceptance pass's untypedCalls): one they leave
  // open, or that is not of scalars, is refused.
  if (decl->Name.ends_with('_') && !decl->TypeParams.empty()) {
    if (!std::ranges::all_of(t->args, PlainTy) || !fixesEveryParam(decl, *variant))
      return decline(e, "a variant of " + decl->Name + " its payloads do not specialise");
  }
  const int part = static_cast<int>(variant - decl->Variants.begin());
  auto layout = tys_.LayoutOf(t);
  if (!layout) return decline(e, layout.error());
  const std::vector<LayoutSlot>& slots = (*layout)->parts[part].slots;
  if (slots.size() != e->Args.size()) return decline(e, "a variant construction with another number of payloads");
  // Refused before its payloads are computed.
  if (unlaidEnum(e, t)) {
    if (!std::ranges::all_of(e->Args, [&](const ast::Node* a) { return inert(a); }))
      return decline(e, "a refused variant over calls of generic subs or interpolations");
    return slotOperand(newSlot(SlotKind::Temp, t));
  }
  for (std::size_t i = 0; i < slots.size(); ++i) expectEmpty(e->Args[i], slots[i].ty);
  std::vector<Operand> args = lowerArgs(e->Args, e);
  if (failed()) return {};
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].ty != slots[i].ty) return decline(e->Args[i], "a payload of type " + args[i].ty->String());
  const int d = newSlot(SlotKind::Temp, t);
  Inst& in = emit(Op::Variant, e, d);
  in.args = std::move(args);
  in.part = part;
  return made(slotOperand(d));
}

// In a piece, a variant given straight to a plain sub's parameter of an
// instance of its enum (pieceVariantArg) whose payloads leave a type
// parameter open: they tell no instance, and the parameter's is built.
const Ty* Lowerer::pieceArgVariantTy(const ast::CallExpr* e, const tc::Callee& c) {
  auto it = inPiece_ ? pieceVariantArgs_.find(e) : pieceVariantArgs_.end();
  if (it == pieceVariantArgs_.end()) return nullptr;
  auto* en = ast::dynCast<ast::EnumDecl>(tys_.DeclOf(c.Owner));
  auto* v = ast::dynCast<ast::VariantDecl>(c.Decl);
  if (!en || !v) return nullptr;
  return fixesEveryParam(en, v) ? nullptr : it->second;
}

// A variant call of a generic enum whose payloads leave a type argument
// open and that nothing around settles (the checker's record keeps the
// argument unknown). It is built only where the variant holds nothing of the
// enum's type parameters, as the instantiation of the enum with the least key
// among those the program makes; those are the ones the checker recorded with
// every argument known. An instantiation that only a generic sub's copy could
// make (a record naming a type parameter), one of arguments the lowering does
// not take, or none at all leaves the call open: declined (the acceptance
// pass refuses the last).
const tc::Type* Lowerer::openVariantInst(const ast::Node* e) {
  auto* call = ast::dynCast<ast::CallExpr>(e);
  if (!call || !fs_->subst.empty()) return nullptr;
  const tc::Callee* c = calleeRecord(call);
  const tc::EnumType* owner = VariantEnum(c);
  auto* own = tc::as<tc::EnumType>(recordOf(e));
  if (!owner || owner->TypeParams.empty() || !own || !own->Generic || !std::ranges::any_of(own->Args, tc::isUnknown))
    return nullptr;
  const ast::Node* decl = tys_.DeclOf(owner);
  auto variant = std::ranges::find(owner->Variants, c->Name, &tc::EnumVariantInfo::Name);
  if (!decl || variant == owner->Variants.end()) return nullptr;
  bool names = false;
  for (const tc::Type* p : variant->Params) tc::forEachTypeParam(p, [&](const tc::TypeParam&) { names = true; });
  if (names) return nullptr;
  if (auto it = openInst_.find(decl); it != openInst_.end()) return it->second;
  const tc::Type* best = nullptr;
  std::string bestKey;
  bool open = false;
  // Every record of the enum, at any depth of the recorded types.
  std::function<void(const tc::Type*)> walk = [&](const tc::Type* t) {
    if (!t || open) return;
    if (auto* l = tc::as<tc::List>(t)) return walk(l->Elem);
    if (auto* o = tc::as<tc::Option>(t)) return walk(o->Elem);
    if (auto* m = tc::as<tc::Map>(t)) return walk(m->Key), walk(m->Val);
    if (auto* r = tc::as<tc::Result>(t)) return walk(r->Ok), walk(r->Err);
    const tc::TypeList* args = Instantiated(t).args;
    if (!args) return;
    for (const tc::Type* a : *args) walk(a);
    if (tys_.DeclOf(t) != decl || std::ranges::any_of(*args, tc::isUnknown)) return;
    auto ty = tys_.FromChecked(t);
    const bool taken = ty && std::ranges::all_of((*ty)->args, [](const Ty* a) {
      return PlainTy(a) || (a->kind == TyKind::Enum && a->args.empty());
    });
    if (!taken) return void(open = true);
    std::string key = NominalKey(*ty);
    if (!best || key < bestKey) best = t, bestKey = std::move(key);
  };
  for (const Unit& u : units_)
    if (u.info) u.info->forEachInstType([&](const ast::Node*, const tc::Type* t) { walk(t); });
  return openInst_[decl] = open ? nullptr : best;
}

// Whether each type parameter of the generic enum the call builds a variant
// of is the whole type of one of its payloads, which then tell it.
bool Lowerer::payloadsFixAll(const ast::CallExpr* call) {
  const tc::Callee* c = fs_->info->CalleeOf(call);
  const tc::EnumType* owner = VariantEnum(c);
  if (!owner) return true;
  auto variant = std::ranges::find(owner->Variants, c->Name, &tc::EnumVariantInfo::Name);
  if (variant == owner->Variants.end()) return true;
  return std::ranges::all_of(owner->TypeParams, [&](const std::string& p) {
    return std::ranges::any_of(variant->Params, [&](const tc::Type* t) {
      auto* q = tc::as<tc::TypeParam>(t);
      return q && q->Name == p;
    });
  });
}

// A variant of a generic enum is built as the instantiation its context
// expects (the acceptance pass tells it: the
// sub's result, an annotated binding around it), whatever the checker
// recorded; a bare one where none is expected is refused. A call whose
// payloads tell every type argument is of those (the checker's record),
// and one of another enum than the expected one is the instantiation it
// would be without a context. `t` becomes the expected instantiation; a
// bare variant a context expects as another enum is that enum's variant of
// its name, and declines where it declares none without payloads.
bool Lowerer::expectedVariant(const ast::Node* e, std::expected<const Ty*, std::string>& t) {
  if (inPiece_ || !fs_->subst.empty()) return true;
  auto it = verdict_->expectedEnums.find(e);
  if (it == verdict_->expectedEnums.end()) return true;
  auto* call = ast::dynCast<ast::CallExpr>(e);
  if (call && payloadsFixAll(call)) return true;
  auto want = tys_.FromChecked(it->second);
  if (!want) return decline(e, want.error()), false;
  auto* own = tc::as<tc::EnumType>(tc::TypeOf(fs_->info, e));
  if (!own || (*want)->decl != tys_.DeclOf(own)) {
    if (call) return true;
    // A bare variant is the expected enum's own of its name, where that
    // enum declares one without payloads.
    auto* bare = ast::dynCast<ast::PascalExpr>(e);
    auto* decl = (*want)->kind == TyKind::Enum ? ast::dynCast<ast::EnumDecl>((*want)->decl) : nullptr;
    if (!bare || !decl || std::ranges::none_of(decl->Variants, [&](const ast::VariantDecl* v) {
          return v->Name == bare->Name && v->Params.empty();
        }))
      return decline(e, "a variant built as another enum its context expects"), false;
  }
  t = *want;
  return true;
}

// `x.m(args)` of an enum's method, the receiver first; `E.f(args)` of its
// associated function. Both call the function declared for the sub.
Operand Lowerer::enumSubCall(const ast::CallExpr* e, const tc::Callee& c) {
  auto* decl = ast::dynCast<ast::SubDecl>(c.Decl);
  const bool generic = decl && genericOwner_.contains(decl);
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  if (!decl || (!generic && !methodOwner_.contains(decl)) || !f || !e->Named.empty())
    return decline(e, "a call of this form");
  const bool method = c.Kind == tc::CalleeKind::Method;
  const bool self = !decl->Params.empty() && decl->Params[0]->Name == "$self";
  if (method != self) return decline(e, "a call of this form");
  // An associated function of a generic enum names no instantiation.
  if (generic && !method) return decline(e, "an associated function of a generic enum");
  // A sub with type parameters of its own is specialised on a receiver
  // that can be read again, a name, or, of an enum that is not generic, on
  // any receiver the checker types.
  if (!decl->TypeParams.empty() && !ast::isa<ast::IdentExpr>(f->Object) && !methodOwner_.contains(decl))
    return decline(e, "a generic method called on a receiver of this form");
  if (!method && !ast::isa<ast::PascalExpr>(f->Object) && !ast::isa<ast::QualifiedExpr>(f->Object))
    return decline(e, "an associated function reached so");
  // A method is called on a variant, a name or a call; any other receiver
  // (an if or a match) is refused.
  if (method && !ast::isa<ast::PascalExpr>(f->Object) && !ast::isa<ast::QualifiedExpr>(f->Object) &&
      !ast::isa<ast::IdentExpr>(f->Object) && !ast::isa<ast::CallExpr>(f->Object))
    return decline(e, "a method called on a receiver of this form");
  if (decl->Params.size() != e->Args.size() + (method ? 1 : 0))
    return decline(e, "a call with another number of arguments");
  const std::vector<const ast::Node*> nodes = CallArgs(e, method);
  std::vector<Operand> args = lowerArgs(nodes, e);
  if (failed()) return {};
  const int index = generic ? memberFunction(e, decl, args[0].ty, &args) : plain_.at(decl);
  if (index < 0) return {};
  // A method or an associated function giving a list or a map is refused
  // (methodResult).
  if (const TyKind k = jobs_[index].ret->kind; k == TyKind::List || k == TyKind::Map)
    return decline(e, "a method giving " + jobs_[index].ret->String());
  return callFunction(e, index, nodes, std::move(args));
}

// A literal pattern's value: the checker types a pattern's literal by its
// kind alone and records nothing, so it is read here as written.
Operand Lowerer::literalPattern(const ast::LiteralPattern* lp, const Ty* want) {
  // A Str pattern that interpolates, refused: stood for by a Str.
  if (refusedAt(lp))
    return want->kind == TyKind::Str ? slotOperand(newSlot(SlotKind::Temp, want)) : decline(lp, "a refused pattern");
  // A pattern's grammar has no sign: its numbers are the literals as written.
  const ast::Node* v = lp->Value;
  Operand o;
  if (auto* i = ast::dynCast<ast::IntLiteral>(v)) {
    o = constant(TyKind::Int, i->Value);
  } else if (auto* f = ast::dynCast<ast::FloatLiteral>(v)) {
    o = constant(TyKind::Float, 0, f->Value);
  } else if (auto* b = ast::dynCast<ast::BoolLiteral>(v)) {
    o = constant(TyKind::Bool, b->Value ? 1 : 0);
  } else if (auto* s = ast::dynCast<ast::StringLiteral>(v); s && s->Pieces.empty()) {
    o = stringLit(s);
    if (failed()) return {};
    if (o.kind != Operand::Kind::Const) return decline(lp, "a Str pattern of this form");
  } else {
    return decline(lp, "a literal pattern of this form");
  }
  if (o.ty != want) return decline(lp, "a pattern of type " + o.ty->String() + " against " + want->String());
  return o;
}

// The tests of pattern `p` against `subject`, each an If opened here
// (counted in `opened`), innermost last.
bool Lowerer::armTest(const ast::Node* p, const Operand& subject, int& opened) {
  if (irrefutable(p)) return true;
  if (CarrierTy(subject.ty)) return carrierArmTest(p, subject, opened);
  const Ty* boolTy = prim(TyKind::Bool);
  if (auto* lp = ast::dynCast<ast::LiteralPattern>(p)) {
    if (subject.ty->kind == TyKind::Enum) return decline(p, "a literal pattern on an enum"), false;
    Operand lit = literalPattern(lp, subject.ty);
    if (failed()) return false;
    Operand c = compute(Op::Equal, p, boolTy, subject, lit);
    emit(Op::If, p, -1, c);
    ++opened;
    return true;
  }
  auto* v = ast::dynCast<ast::VariantPattern>(p);
  if (!v || subject.ty->kind != TyKind::Enum) return decline(p, "a pattern of this form"), false;
  unlaidEnum(p, subject.ty);
  auto layout = tys_.LayoutOf(subject.ty);
  if (!layout) return decline(p, layout.error()), false;
  const int part = partNamed(**layout, v->Name);
  if (part < 0 || (*layout)->parts[part].slots.size() != v->Fields.size())
    return decline(p, "the pattern " + v->Name + " on " + subject.ty->String()), false;
  int d = newSlot(SlotKind::Temp, boolTy);
  emit(Op::TagIs, p, d, subject).part = part;
  emit(Op::If, p, -1, slotOperand(d));
  ++opened;
  for (std::size_t j = 0; j < v->Fields.size(); ++j) {
    if (irrefutable(v->Fields[j])) continue;
    int pay = newSlot(SlotKind::Temp, (*layout)->parts[part].slots[j].ty);
    Inst& in = emit(Op::VariantField, v->Fields[j], pay, subject);
    in.part = part;
    in.index = static_cast<int>(j);
    if (!armTest(v->Fields[j], slotOperand(pay), opened)) return false;
  }
  return true;
}

// The names pattern `p` binds, in the arm's scope.
bool Lowerer::armBindings(const ast::Node* p, const Operand& subject) {
  if (auto* b = ast::dynCast<ast::BindingPattern>(p)) {
    // A name the pattern binds twice holds the later field, as in the
    // interpreter, where both fields are of one type.
    if (auto it = fs_->scopes.back().find(b->Name); it != fs_->scopes.back().end()) {
      if (fs_->fn->slots[it->second.slot].ty != subject.ty)
        return decline(p, "the name " + b->Name + " bound twice"), false;
      emit(Op::Move, p, it->second.slot, subject);
      return true;
    }
    if (!freshName(p, b->Name)) return false;
    const int slot = newSlot(SlotKind::Local, subject.ty, b->Name, false);
    emit(Op::Bind, p, slot, subject);
    fs_->scopes.back()[b->Name] = Binding{slot, false};
    return true;
  }
  auto* v = ast::dynCast<ast::VariantPattern>(p);
  if (!v) return true;
  if (CarrierTy(subject.ty)) return carrierArmBindings(v, subject);
  auto layout = tys_.LayoutOf(subject.ty);
  if (!layout) return decline(p, layout.error()), false;
  const int part = partNamed(**layout, v->Name);
  for (std::size_t j = 0; j < v->Fields.size(); ++j) {
    const ast::Node* f = v->Fields[j];
    if (!binds(f)) continue;
    int pay = newSlot(SlotKind::Temp, (*layout)->parts[part].slots[j].ty);
    Inst& in = emit(Op::VariantField, f, pay, subject);
    in.part = part;
    in.index = static_cast<int>(j);
    if (!armBindings(f, slotOperand(pay))) return false;
  }
  return true;
}

Operand Lowerer::matchExpr(const ast::MatchExpr* m) {
  PieceWantScope arms(fs_->want, {});
  // Some matches in an interpolation's piece are refused (matchSubject).
  if (inPiece_ && !pieceMatchTaken(m)) return decline(m, "a match inside an interpolation");
  // The checker leaves a match open, as it does an if, where its arms'
  // values are open to it (calls of the function a call gives): each arm's
  // value, typed by the context that lowered it, tells the match's, once
  // the first one giving a value is lowered; the others must agree.
  const bool openTy = !inPiece_ && tc::isUnknown(recordOf(m)) && !droppedUntold(m);
  // A carrier the checker typed by the first arm is settled by the others.
  if (openTy) contextTyped_.insert(m);
  const Ty* ty = openTy ? nullptr : droppedUntold(m) ? prim(TyKind::Unit) : ifTyOf(m);
  if (failed()) return {};
  // A match whose value is a list or a map is refused (branchValue).
  if (ty && (ty->kind == TyKind::List || ty->kind == TyKind::Map))
    return decline(m, "a match of type " + ty->String());
  if (m->Arms.empty()) return decline(m, "a match without arms");
  // Arms giving a Match or a parse-tree node are refused (branchValue) once
  // they are compiled, as the acceptance pass tells where the checker's
  // record is plain.
  if (ty && (ty->kind == TyKind::Match || ty->kind == TyKind::Bush) && !verdict_->afterBranches.contains(m))
    return decline(m, "a match of type " + ty->String());
  Operand sv;
  {
    PieceWantScope subjectWant(fs_->want, pieceSubjectWant(m));
    sv = expr(m->Subject);
  }
  if (failed()) return {};
  // A refused subject is final for the function before any arm, and so is
  // a name bound to a refused node (met at its binding): either gives a
  // stand-in. The checks made before any body still look at the arms.
  if (standIn(sv)) {
    discard(m, sv);
    for (const ast::MatchArm* arm : m->Arms)
      if (!specialisedUnder(arm))
        return decline(arm, "a refused subject over calls of generic subs or interpolations");
    if (!ty) return decline(m, "a match whose type the checker left open over a refused subject");
    return slotOperand(newSlot(SlotKind::Temp, ty));
  }
  if (!PlainTy(sv.ty) && sv.ty->kind != TyKind::Enum && !CarrierTy(sv.ty))
    return decline(m->Subject, "a match over " + sv.ty->String());
  const Operand subject = bindTemp(m, sv);
  ExpectScope context(expectTy_, ty && CarrierTy(ty) ? ty : nullptr);
  const Ty* boolTy = prim(TyKind::Bool);
  // A match every arm of which stops the program gives no value.
  bool valued = ty && ty->kind != TyKind::Unit && ty->kind != TyKind::Never;
  int result = valued ? newSlot(SlotKind::Temp, ty) : -1;
  const int open = newSlot(SlotKind::Temp, boolTy);
  emit(Op::Move, m, open, constant(TyKind::Bool, 1));
  bool covered = false;
  for (std::size_t i = 0; i < m->Arms.size() && !failed(); ++i) {
    const ast::MatchArm* arm = m->Arms[i];
    if (i > 0) emit(Op::If, arm, -1, slotOperand(open));
    // The arm runs inside the innermost If of its test; an arm without a
    // test that binds a name runs in an If of its own, where the binding ends.
    int opened = 0;
    if (refusedAt(arm)) {
      // A bare binding or literal over an enum or carrier, refused: lowered
      // as taking every value, so that what follows is lowered too.
      if (ast::isa<ast::BindingPattern>(arm->Pattern)) {
        emit(Op::If, arm, -1, constant(TyKind::Bool, 1));
        opened = 1;
      }
    } else if (!irrefutable(arm->Pattern)) {
      if (!armTest(arm->Pattern, subject, opened)) return {};
    } else if (ast::isa<ast::BindingPattern>(arm->Pattern)) {
      // Over a subject the checker types as other than a scalar or Str, the
      // verdict refuses such an arm (matchPattern), so it names a scalar or
      // Str here.
      assert(sv.ty->kind != TyKind::Enum && !CarrierTy(sv.ty));
      emit(Op::If, arm, -1, constant(TyKind::Bool, 1));
      opened = 1;
    }
    fs_->scopes.emplace_back();
    if (!armBindings(arm->Pattern, subject)) return {};
    if (arm->Guard) {
      Operand g = condition(arm->Guard);
      if (failed()) return {};
      emit(Op::If, arm, -1, g);
    }
    emit(Op::Move, arm, open, constant(TyKind::Bool, 0));
    // A bare constructor in an arm builds the match's carrier.
    ExpectScope context(expectTy_, ty && CarrierTy(ty) ? ty : nullptr);
    Tail t = block(arm->Body->Stmts, true);
    if (failed()) return {};
    if (!t.left && !ty && t.value.ty->kind != TyKind::Never) {
      ty = t.value.ty;
      if (!ty->scalar() && ty->kind != TyKind::Str && ty->kind != TyKind::Unit)
        return decline(arm->Body, "an open match of type " + ty->String());
      valued = ty->kind != TyKind::Unit;
      if (valued) result = newSlot(SlotKind::Temp, ty);
    }
    if (!t.left) {
      if (!valued || (t.value.ty != ty && endsInRefusedResult(arm->Body))) {
        discard(arm->Body, t.value);
      } else if (t.value.ty->kind == TyKind::Never) {
        // A panic ended the program: no value to keep.
      } else if (t.value.ty != ty) {
        return decline(arm->Body, "an arm of type " + t.value.ty->String());
      } else {
        emit(Op::Move, arm->Body, result, t.value);
      }
    }
    if (arm->Guard) emit(Op::EndIf, arm);
    fs_->scopes.pop_back();
    for (; opened > 0; --opened) emit(Op::EndIf, arm);
    if (i > 0) emit(Op::EndIf, arm);
    // The arms after a wildcard without a guard are never reached, and are
    // not lowered.
    covered = covered || (irrefutable(arm->Pattern) && !arm->Guard);
    if (ast::isa<ast::WildcardPattern>(arm->Pattern) && !arm->Guard) {
      // The instantiations the calls in them ask for are still made in the
      // compile order, and may hold what the acceptance pass refuses.
      if (!verdict_->atNode.empty() && i + 1 < m->Arms.size())
        return decline(m->Arms[i + 1], "an arm after a wildcard in a program the acceptance pass refuses some of");
      break;
    }
  }
  if (failed()) return {};
  branchesLowered(m);
  if (failed()) return {};
  if (!covered) {
    emit(Op::If, m, -1, slotOperand(open));
    emit(Op::MatchFail, m);
    emit(Op::EndIf, m);
  }
  // An open match none of whose arms gave a value stops the program or
  // leaves the function in each.
  if (!ty || ty->kind == TyKind::Never) return constant(TyKind::Never, 0);
  return valued ? made(slotOperand(result)) : unit();
}

// ---- enums the file's sections refuse ---------------------------------------
//
// An enum is laid out where a body first builds a variant of it with
// payloads, tests a pattern of it, or writes its text (the enums of its
// payloads too, as its text writes them); one whose payload position holds
// an enum and another kind is refused there, with its section's refusal.

bool Lowerer::unlaidEnum(const ast::Node* at, const Ty* t) {
  if (t->kind != TyKind::Enum) return false;
  // An instantiation of a generic enum whose payload position holds an
  // enum and another kind is refused alike, with the enum's position.
  if (auto mixed = mixedTys_.find(t); mixed != mixedTys_.end()) {
    auto [r, fresh] = mixedRefusals_.try_emplace(t->decl, mixed->second);
    meet(*r->second, at);
    return true;
  }
  const codegen::Refused* r = refusedBySections(t->decl);
  if (r) meet(*r, at);
  return r != nullptr;
}

// The enum the text of a value of `t` lays out first among those the
// sections refuse: each variant in turn, its payloads in byte order of
// their names, an enum payload written (and laid out) where it is met.
// Null when there is none or the walk meets an enum again (that is refused
// as a recursive enum, which decides first).
const Ty* Lowerer::unlaidInText(const Ty* t, std::vector<const Ty*>& path, bool& again) {
  if (std::ranges::find(path, t) != path.end()) return again = true, nullptr;
  if (refusedBySections(t->decl) || mixedTys_.contains(t)) return t;
  auto layout = tys_.LayoutOf(t);
  auto* decl = ast::dynCast<ast::EnumDecl>(t->decl);
  if (!layout || !decl) return nullptr;
  path.push_back(t);
  for (const ast::VariantDecl* v : decl->Variants) {
    const int part = partNamed(**layout, v->Name);
    if (part < 0) continue;
    const std::vector<LayoutSlot>& slots = (*layout)->parts[part].slots;
    std::vector<std::pair<std::string_view, std::size_t>> fields;
    for (std::size_t j = 0; j < v->Params.size() && j < slots.size(); ++j) fields.emplace_back(v->Params[j]->Name, j);
    std::ranges::sort(fields);
    for (const auto& [name, j] : fields)
      if (slots[j].ty->kind == TyKind::Enum)
        if (const Ty* found = unlaidInText(slots[j].ty, path, again); found || again) return found;
  }
  path.pop_back();
  return nullptr;
}

bool Lowerer::unlaidEnumText(const ast::Node* at, const Ty* t) {
  if (t->kind != TyKind::Enum || (verdict_->sections.empty() && mixedTys_.empty())) return false;
  std::vector<const Ty*> path;
  bool again = false;
  const Ty* found = unlaidInText(t, path, again);
  if (again) return decline(at, "the text of an enum holding itself beside one the file's sections refuse"), true;
  return found && unlaidEnum(at, found);
}

}  // namespace vorn::lower
