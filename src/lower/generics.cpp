// The names of a generic sub's instantiations, and which instantiations are
// taken. An instantiation is named by the sub's name, "__" and one tag per
// parameter and for the result, joined by "_", spelled as the older lowering
// spells its copies: a user sub of the same name clashes the same way on
// both paths (and is declined here), so the tags must match byte for byte.
// Tested by tests/unit/lower_generics_test.cpp and
// tests/programs/native/generics_*.
#include <optional>
#include <string>
#include <string_view>

#include <unordered_set>

#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// A payload the older lowering names in a carrier's, list's or map's tag:
// Int, Float, Bool or Str, in lower case ("Option_str").
std::optional<std::string> payloadTag(const Ty* t) {
  if (!t || !(t->scalar() || t->kind == TyKind::Str)) return std::nullopt;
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
    // A Unit parameter has no copy in the older lowering; a Unit result does.
    case TyKind::Unit: return result ? std::optional<std::string>("Unit") : std::nullopt;
    case TyKind::Option: {
      if (!CarrierTy(t)) return std::nullopt;
      return "Option_" + *payloadTag(t->args[0]);
    }
    case TyKind::Result: {
      if (!CarrierTy(t)) return std::nullopt;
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
    case TyKind::Class:
    case TyKind::Enum: {
      if (!t->args.empty()) return std::nullopt;
      if (t->module.empty()) return t->name;
      return t->module + "." + t->name;
    }
    default: return std::nullopt;
  }
}

const tc::Type* Lowerer::annotated(const Unit& u, const ast::TypeExpr* ann, const tc::Type* plain) {
  const tc::Type* inst = ann && u.info ? u.info->InstTypeOf(ann) : nullptr;
  return inst ? inst : plain;
}

// A sub of a generic class or enum is lowered once per instantiation of its
// owner, under the substitution of the owner's type parameters by the
// instantiation's arguments: its body is never copied.
int Lowerer::memberFunction(const ast::Node* at, const ast::SubDecl* s, const Ty* owner) {
  auto g = genericOwner_.find(s);
  if (g == genericOwner_.end() || !owner || owner->decl != g->second)
    return decline(at, "a sub of a generic type called on " + (owner ? owner->String() : std::string("nothing"))), -1;
  if (auto it = members_.find({s, owner}); it != members_.end()) {
    if (it->second < 0) return decline(at, "a sub of " + owner->String() + " named by its own header"), -1;
    return it->second;
  }
  const std::vector<std::string>& params = ast::isa<ast::ClassDecl>(g->second)
                                               ? ast::cast<ast::ClassDecl>(g->second)->TypeParams
                                               : ast::cast<ast::EnumDecl>(g->second)->TypeParams;
  if (params.size() != owner->args.size()) return decline(at, "an instantiation of another arity"), -1;
  Subst subst;
  for (std::size_t i = 0; i < params.size(); ++i) subst[params[i]] = owner->args[i];
  // Known before its header is made: the header's own types may name the
  // owner again.
  members_[{s, owner}] = -1;
  const int index = declareFunction(s, *unitOf_.at(s), std::move(subst), owner->args);
  if (index < 0) return -1;
  members_[{s, owner}] = index;
  return index;
}

// Two instantiations of one C name: a generic class's specialisations are
// named by their fields, so two of the same fields (a type parameter no
// field uses) are one struct to the older lowering.
bool Lowerer::distinctKeys() {
  std::unordered_set<std::string> seen;
  for (const auto& [t, layout] : out_.classes)
    if (!seen.insert(NominalKey(t)).second) return decline(t->decl, "two instantiations of " + t->name + " of one name"), false;
  return true;
}

}  // namespace vorn::lower
