// The names of a generic sub's instantiations, and which instantiations are
// taken. An instantiation is named by the sub's name, "__" and one tag per
// parameter and for the result, joined by "_", spelled as the acceptance
// pass spells them when it checks names before any body (gentags.cpp): a
// user sub of the same name clashes the same way in both (and is declined
// here), so the tags must match byte for byte.
// Tested by tests/unit/lower_generics_test.cpp and
// tests/programs/native/generics_*.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// A payload named in a carrier's, list's or map's tag:
// Int, Float, Bool or Str, in lower case ("Option_str").
std::optional<std::string> payloadTag(const Ty* t) {
  if (!t || !PlainTy(t)) return std::nullopt;
  std::string out = t->String();
  out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string> InstanceTag(const Ty* t, bool result) {
  if (!t) return std::nullopt;
  switch (t->kind) {
    case TyKind::Int:
    case TyKind::Float:
    case TyKind::Bool:
    case TyKind::Str: return t->String();
    // A Unit parameter has no tag, so no instantiation; a Unit result does.
    case TyKind::Unit: return result ? std::optional<std::string>("Unit") : std::nullopt;
    case TyKind::Option: {
      if (!CarrierTy(t) || RegexCarrier(t) || !payloadTag(t->args[0])) return std::nullopt;
      return "Option_" + *payloadTag(t->args[0]);
    }
    case TyKind::Result: {
      if (!CarrierTy(t) || RegexCarrier(t) || !payloadTag(t->args[0]) || !payloadTag(t->args[1])) return std::nullopt;
      return "Result_" + *payloadTag(t->args[0]) + "_" + *payloadTag(t->args[1]);
    }
    case TyKind::List: {
      auto elem = payloadTag(t->args[0]);
      if (!elem) return std::nullopt;
      return "List_" + *elem;
    }
    case TyKind::Map: {
      auto val = MapTy(t) ? payloadTag(t->args[1]) : std::nullopt;
      if (!val) return std::nullopt;
      return "Map_Str_" + *val;
    }
    // A class or enum by its key: "Point", "geo.Point". A generic one is
    // named by its own specialisation there, which is not spelled here.
    // An instantiation of a generic one by its specialisation's key
    // ("Box__Int", "geo.Opt__Str"), which a parameter or result annotated
    // with the class or enum and its arguments is given (GenericAnnotation).
    case TyKind::Class:
    case TyKind::Enum: return NominalKey(t);
    default: return std::nullopt;
  }
}

bool GenericAnnotation(const tc::TypeInfo* info, const ast::TypeExpr* ann, const Ty* t, bool result) {
  if (t->kind != TyKind::Class && t->kind != TyKind::Enum) return true;
  if (t->args.empty()) return true;
  // A parameter `Box[T]` is specialised by the arguments' Tys as lowered
  // (Lowerer::instance): the checker's records of them may name Box alone.
  if (!result) return true;
  return info && ann && Instantiated(info->InstTypeOf(ann)).args;
}

const tc::Type* Lowerer::annotated(const Unit& u, const ast::TypeExpr* ann, const tc::Type* plain) {
  const tc::Type* inst = ann && u.info ? u.info->InstTypeOf(ann) : nullptr;
  return inst ? inst : plain;
}

namespace {

// Binds the type parameters `names` that the checker's declared type
// `want` names, by the Ty `given` at the same place.
bool bindParams(const tc::Type* want, const Ty* given, const std::vector<std::string>& names, Subst& out) {
  if (auto* p = tc::as<tc::TypeParam>(want)) {
    if (std::ranges::find(names, p->Name) == names.end()) return true;
    auto [it, fresh] = out.emplace(p->Name, given);
    return fresh || it->second == given;
  }
  auto each = [&](const tc::TypeList& args) {
    if (args.size() != given->args.size()) return true;
    for (std::size_t i = 0; i < args.size(); ++i)
      if (!bindParams(args[i], given->args[i], names, out)) return false;
    return true;
  };
  if (auto* l = tc::as<tc::List>(want); l && given->kind == TyKind::List) return bindParams(l->Elem, given->args[0], names, out);
  if (auto* o = tc::as<tc::Option>(want); o && given->kind == TyKind::Option)
    return bindParams(o->Elem, given->args[0], names, out);
  if (auto* m = tc::as<tc::Map>(want); m && given->kind == TyKind::Map)
    return bindParams(m->Key, given->args[0], names, out) && bindParams(m->Val, given->args[1], names, out);
  const tc::TypeList* args = Instantiated(want).args;
  return !args || each(*args);
}

}  // namespace

// A sub of a generic class or enum is lowered once per instantiation of its
// owner, under the substitution of the owner's type parameters by the
// instantiation's arguments: its body is never copied. A sub with type
// parameters of its own, of any class or enum, once per owner and the
// Tys its call's arguments give them.
int Lowerer::memberFunction(const ast::Node* at, const ast::SubDecl* s, const Ty* owner,
                            const std::vector<Operand>* args) {
  auto g = genericOwner_.find(s);
  if (g == genericOwner_.end() || !owner || owner->decl != g->second)
    return decline(at, "a sub of a generic type called on " + (owner ? owner->String() : std::string("nothing"))), -1;
  const std::vector<std::string>& params = *TypeParamsOf(g->second);
  if (params.size() != owner->args.size()) return decline(at, "an instantiation of another arity"), -1;
  Subst subst;
  for (std::size_t i = 0; i < params.size(); ++i) subst[params[i]] = owner->args[i];
  std::vector<const Ty*> own;
  if (!s->TypeParams.empty()) {
    const Unit& u = *unitOf_.at(s);
    const tc::Func* declared = tc::SubSig(u.info, s);
    if (!args || !declared || declared->Params.size() != s->Params.size() || args->size() != s->Params.size())
      return decline(at, "a call of generic " + s->Name + " without its arguments"), -1;
    for (const std::string& p : s->TypeParams)
      if (std::ranges::find(params, p) != params.end()) return decline(s, "the type parameter " + p + " twice"), -1;
    Subst mine;
    // A method's receiver is the owner's; an associated function has none.
    const std::size_t first = s->Params[0]->Name == "$self" ? 1 : 0;
    for (std::size_t i = first; i < args->size(); ++i)
      if (!bindParams(annotated(u, s->Params[i]->TypeAnn, declared->Params[i]), (*args)[i].ty, s->TypeParams, mine))
        return decline(at, "a type parameter of " + s->Name + " given two types"), -1;
    for (const std::string& p : s->TypeParams) {
      auto it = mine.find(p);
      if (it == mine.end()) return decline(at, "type parameter " + p + " the call does not tell"), -1;
      own.push_back(it->second);
      subst[p] = it->second;
    }
  }
  auto key = std::make_tuple(s, owner, own);
  if (auto it = members_.find(key); it != members_.end()) {
    if (it->second < 0) return decline(at, "a sub of " + owner->String() + " named by its own header"), -1;
    return it->second;
  }
  // Known before its header is made: the header's own types may name the
  // owner again.
  members_[key] = -1;
  std::vector<const Ty*> typeArgs = owner->args;
  typeArgs.insert(typeArgs.end(), own.begin(), own.end());
  const int index = declareFunction(s, *unitOf_.at(s), std::move(subst), std::move(typeArgs));
  if (index < 0) return -1;
  members_[key] = index;
  return index;
}

// An associated function with type parameters of its own, of a class or
// enum that is not generic, is specialised by the types of the call's
// arguments, as a generic sub is; of a generic type, the call names no
// instantiation of the owner, and is not built yet.
Operand Lowerer::genericAssocCall(const ast::CallExpr* e, const ast::SubDecl* decl) {
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  if (!f || !e->Named.empty() || (!ast::isa<ast::PascalExpr>(f->Object) && !ast::isa<ast::QualifiedExpr>(f->Object)))
    return decline(e, "a call of this form");
  const ast::Node* ownerDecl = genericOwner_.at(decl);
  if (!TypeParamsOf(ownerDecl)->empty()) return decline(e, "an associated function of a generic type");
  if (decl->Params.size() != e->Args.size()) return decline(e, "a call with another number of arguments");
  auto owner = tys_.FromChecked(unitOf_.at(decl)->info->DeclType(ownerDecl));
  if (!owner) return decline(e, owner.error());
  const std::vector<const ast::Node*> nodes = CallArgs(e, false);
  std::vector<Operand> args = lowerArgs(nodes, e);
  if (failed()) return {};
  const int index = memberFunction(e, decl, *owner, &args);
  if (index < 0) return {};
  if (const Ty* ret = jobs_[index].ret; ret->kind == TyKind::List || ret->kind == TyKind::Map)
    return decline(e, "an associated function giving " + ret->String());
  return callFunction(e, index, nodes, std::move(args));
}

// Two instantiations of one C name: a generic class's specialisations are
// named by their fields, so two of the same fields (a type parameter no
// field uses) would be one struct in C, and are not built yet.
bool Lowerer::distinctKeys() {
  std::unordered_set<std::string> seen;
  for (const auto& [t, layout] : out_.classes)
    if (!seen.insert(NominalKey(t)).second) return decline(t->decl, "two instantiations of " + t->name + " of one name"), false;
  return true;
}

}  // namespace vorn::lower
