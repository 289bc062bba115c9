// Value kinds and type mapping (see types.h).
#include "codegen/types.h"

#include <iterator>
#include <utility>

#include "codegen/naming.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {

// Indexed by the numeric value of `ctype`, so the order must follow the enum: kOptRes is 11 and
// reads "Option/Result". A kind added there needs its name at the same position here, or the later
// names shift.
constexpr std::string_view kNames[] = {"Int",   "Bool",  "Str",  "Float",         "Unit",  "Class", "Enum", "Func",
                                       "Match", "Regex", "Bush", "Option/Result", "Never", "List",  "Map"};

}  // namespace

std::string_view name(ctype k) {
  const int i = static_cast<int>(k);
  return i >= 0 && i < static_cast<int>(std::size(kNames)) ? kNames[i] : kNames[kUnit];
}

bool annotationNames(const ast::TypeExpr* t, std::string_view name) {
  return t && t->Params.empty() && t->Name == name;
}

bool funcAnnotation(const ast::TypeExpr* t) { return t && t->Name == "Func"; }

Found ctypeFromTypeExpr(const ast::TypeExpr* t) {
  // This local table hides the display names above. `Unit` is not in it, so an annotation `Unit`
  // is not found.
  static constexpr std::pair<std::string_view, ctype> kNames[] = {
      {"Int", kInt},     {"Bool", kBool},   {"Str", kStr},  {"Float", kFloat},
      {"Match", kMatch}, {"Regex", kRegex}, {"Bush", kBush},
  };
  if (!t || !t->Params.empty()) return {};
  for (auto [n, k] : kNames)
    if (t->Name == n) return {k, true};
  return {};
}

Found listElemFromType(const ast::TypeExpr* t) {
  if (!t || t->Name != "List" || t->Params.size() != 1) return {};
  Found e = ctypeFromTypeExpr(t->Params[0]);
  // The comparison relies on the scalars being numbered 0 to 3. `List[Regex]` finds kRegex, which
  // is 9, and is turned down here.
  if (e.found && e.kind <= kFloat) return e;
  return {};
}

Found listNestedElemFromType(const ast::TypeExpr* t) {
  if (!t || t->Name != "List" || t->Params.size() != 1) return {};
  // Peels one List and leaves the rest to listElemFromType: `List[List[Int]]` gives kInt, while a
  // third level is not found.
  return listElemFromType(t->Params[0]);
}

NativeField mapValInfoFromType(const ast::TypeExpr* t) {
  if (!t || t->Name != "Map" || t->Params.size() != 2 || !annotationNames(t->Params[0], "Str")) return {};
  const ast::TypeExpr* v = t->Params[1];
  if (Found e = listElemFromType(v); e.found) return {kList, e.kind, true};
  if (v && v->Name == "Map") {
    NativeField inner = mapValInfoFromType(v);
    // The recursion could go deeper, but this test stops it at one inner Map. `Map[Str, Map[Str,
    // Int]]` gives {kMap, kInt}; with `List[Int]` innermost, the inner kind is kList, 13, and
    // nothing is found.
    if (inner.found && inner.kind <= kFloat) return {kMap, inner.kind, true};
  }
  Found s = ctypeFromTypeExpr(v);
  if (s.found && s.kind <= kFloat) return {s.kind, kUnit, true};
  return {};
}

NativeField classFieldNativeType(const ast::TypeExpr* t) {
  if (Found e = listElemFromType(t); e.found) return {kList, e.kind, true};
  Found s = ctypeFromTypeExpr(t);
  if (s.found && s.kind <= kFloat) return {s.kind, kUnit, true};
  return {};
}

Found ctypeFromCheckedType(const typecheck::Type* t) {
  using namespace typecheck;
  if (const Prim* p = as<Prim>(t)) {
    switch (p->Kind) {
      // Both namespaces have a kInt. Unqualified, the name would mean codegen's, so the checker's
      // kinds must be spelled out in these labels.
      case typecheck::kInt: return {codegen::kInt, true};
      case typecheck::kFloat: return {codegen::kFloat, true};
      case typecheck::kStr: return {codegen::kStr, true};
      case typecheck::kBool: return {codegen::kBool, true};
      case typecheck::kUnit: return {codegen::kUnit, true};
      case typecheck::kNever: return {codegen::kNever, true};
      default: return {};
    }
  }
  if (t && t->kind() == TypeKind::Regex) return {kRegex, true};
  if (t && t->kind() == TypeKind::Match) return {kMatch, true};
  if (t && t->kind() == TypeKind::Bush) return {kBush, true};
  return {};
}

std::expected<enumPayload, std::string> enumPayloadType(const ast::TypeExpr* t, std::string_view alias,
                                                        std::string_view selfKey,
                                                        const Table<ast::EnumDecl*>& declared) {
  Found k = ctypeFromTypeExpr(t);
  if (k.found && k.kind <= kFloat) return enumPayload{k.kind, kUnit, "", false};
  if (t && t->Name == "List" && t->Params.size() == 1) {
    Found e = ctypeFromTypeExpr(t->Params[0]);
    if (e.found && e.kind <= kFloat) return enumPayload{kList, e.kind, "", false};
    // Both failures carry an empty text, so the caller has to word its own message.
    return std::unexpected("");
  }
  if (t && t->Params.empty()) {
    std::string self(selfKey);
    // The declared enums come first and are held unboxed. The enum's own name counts as a self
    // reference, and is boxed, only when this lookup fails.
    if (auto [key, ok] = resolveDeclKey(declared, alias, t->Name); ok) return enumPayload{kEnum, kUnit, key, false};
    if (t->Name == splitQualifiedKey(self).second) return enumPayload{kEnum, kUnit, self, true};
  }
  return std::unexpected("");
}

}  // namespace vorn::codegen
