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
    case TyKind::Class:
    case TyKind::Enum: {
      if (!t->args.empty()) return std::nullopt;
      if (t->module.empty()) return t->name;
      return t->module + "." + t->name;
    }
    default: return std::nullopt;
  }
}

}  // namespace vorn::lower
