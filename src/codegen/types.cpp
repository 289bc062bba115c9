// Value kinds and type mapping (see types.h). One table row per kind gives
// its display name and C forms, so the columns cannot drift apart.
#include "codegen/types.h"

#include <array>

#include "codegen/naming.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {
const TypeKeys* gTypeKeys = nullptr;
}  // namespace

TypeKeysScope::TypeKeysScope(const TypeKeys* keys) : saved_(gTypeKeys) { gTypeKeys = keys; }
TypeKeysScope::~TypeKeysScope() { gTypeKeys = saved_; }

std::string checkedTypeKey(const typecheck::Type* t) {
  if (!t) return "";
  if (gTypeKeys)
    if (auto it = gTypeKeys->find(t); it != gTypeKeys->end()) return it->second;
  if (auto* c = typecheck::as<typecheck::ClassType>(t)) return c->Name;
  if (auto* e = typecheck::as<typecheck::EnumType>(t)) return e->Name;
  return "";
}

namespace {

struct KindRow {
  std::string_view name, scalar, carrier, tag, declType, zero;
};

// Indexed by ctype; declType/zero form the cDecl line.
constexpr std::array<KindRow, 15> kKinds{{
    {"Int", "int64_t", "int64_t", "int", "int64_t", "0"},
    {"Bool", "int64_t", "int64_t", "bool", "int64_t", "0"},
    {"Str", "const char*", "const char*", "str", "const char*", "VORN_EMPTY_STR"},
    {"Float", "double", "double", "float", "double", "0"},
    {"Unit", "int64_t", "int64_t", "x", "int64_t", "0"},
    {"Class", "int64_t", "int64_t", "x", "int64_t", "0"},
    {"Enum", "int64_t", "int64_t", "x", "int64_t", "0"},
    {"Func", "vorn_fn_t", "int64_t", "x", "vorn_fn_t", "{0}"},
    {"Match", "int64_t", "vorn_match_t*", "match", "vorn_match_t*", "NULL"},
    {"Regex", "const char*", "const char*", "regex", "const char*", "VORN_EMPTY_STR"},
    {"Bush", "int64_t", "vorn_bush_t*", "bush", "vorn_bush_t*", "NULL"},
    {"Option/Result", "int64_t", "int64_t", "x", "int64_t", "0"},
    {"Never", "int64_t", "int64_t", "x", "int64_t", "0"},
    {"List", "vorn_slice_t", "int64_t", "x", "vorn_slice_t", "{0}"},
    {"Map", "vorn_map_t", "int64_t", "x", "vorn_map_t", "{0}"},
}};

const KindRow& row(ctype k) {
  int i = static_cast<int>(k);
  return (i >= 0 && i < static_cast<int>(kKinds.size())) ? kKinds[i] : kKinds[kUnit];
}

bool bare(const ast::TypeExpr* t, std::string_view name) {
  return t && t->Params.empty() && t->Name == name;
}

}  // namespace

std::string_view name(ctype k) { return row(k).name; }
std::string_view scalarCType(ctype k) { return row(k).scalar; }
std::string_view carrierCType(ctype k) { return row(k).carrier; }
std::string_view ctypeTag(ctype k) { return row(k).tag; }

std::string cDecl(ctype k, std::string_view cname) {
  const KindRow& r = row(k);
  std::string out = "\t";
  out.append(r.declType).append(" ").append(cname).append(" = ").append(r.zero).append(";\n");
  return out;
}

std::string cArrayDecl(ctype elem, std::string_view cname, long long capacity) {
  if (capacity < 2) capacity = 1;
  std::string out = "\t";
  out.append(scalarCType(elem)).append(" ").append(cname).append("[").append(std::to_string(capacity));
  out.append("] = {0};\n");
  return out;
}

long long cSlotBytes(ctype elem) {
  std::string_view t = scalarCType(elem);
  if (t == "vorn_map_t") return 24;
  if (t == "vorn_slice_t" || t == "vorn_fn_t") return 16;
  return 8;
}

bool annotationNames(const ast::TypeExpr* t, std::string_view name) { return bare(t, name); }

bool funcAnnotation(const ast::TypeExpr* t) { return t && t->Name == "Func"; }

Found ctypeFromTypeExpr(const ast::TypeExpr* t) {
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
  if (e.found && e.kind <= kFloat) return e;
  return {};
}

Found listNestedElemFromType(const ast::TypeExpr* t) {
  if (!t || t->Name != "List" || t->Params.size() != 1) return {};
  return listElemFromType(t->Params[0]);
}

NativeField classFieldNativeType(const ast::TypeExpr* t) {
  if (Found e = listElemFromType(t); e.found) return {kList, e.kind, true};
  Found s = ctypeFromTypeExpr(t);
  if (s.found && s.kind <= kFloat) return {s.kind, kUnit, true};
  return {};
}

NativeField mapValInfoFromType(const ast::TypeExpr* t) {
  if (!t || t->Name != "Map" || t->Params.size() != 2 || !bare(t->Params[0], "Str")) return {};
  const ast::TypeExpr* v = t->Params[1];
  if (Found e = listElemFromType(v); e.found) return {kList, e.kind, true};
  if (v && v->Name == "Map") {
    NativeField inner = mapValInfoFromType(v);
    if (inner.found && inner.kind <= kFloat) return {kMap, inner.kind, true};
  }
  Found s = ctypeFromTypeExpr(v);
  if (s.found && s.kind <= kFloat) return {s.kind, kUnit, true};
  return {};
}

Found ctypeFromCheckedType(const typecheck::Type* t) {
  using namespace typecheck;
  if (const Prim* p = as<Prim>(t)) {
    switch (p->Kind) {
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

Found inferredScalarRet(const typecheck::TypeInfo* info, const ast::SubDecl* sub) {
  if (!sub || sub->RetType) return {};
  const typecheck::Func* sig = typecheck::SubSig(info, sub);
  if (!sig) return {};
  Found k = ctypeFromCheckedType(sig->Ret);
  if (k.found && (k.kind <= kUnit || k.kind == kNever)) return k;
  return {};
}

namespace {

std::string payloadTag(const carrierPayload& p) {
  return p.key.empty() ? std::string(ctypeTag(p.kind)) : cTypeName(p.key);
}

// The key of a declared, non-generic class or enum the name resolves to.
template <class Decl>
std::optional<std::string> declaredKey(const std::map<std::string, Decl*, std::less<>>* table, std::string_view alias,
                                       std::string_view name) {
  if (!table) return std::nullopt;
  auto [key, ok] = resolveDeclKey(*table, alias, name);
  if (!ok) return std::nullopt;
  const Decl* d = table->find(key)->second;
  if (!d || !d->TypeParams.empty()) return std::nullopt;
  return key;
}

std::optional<carrierPayload> checkedPayload(const typecheck::Type* t, const declNames* names) {
  using namespace typecheck;
  if (Found f = ctypeFromCheckedType(t); f.found) return carrierPayload{f.kind, ""};
  if (!names) return std::nullopt;
  if (const ClassType* c = as<ClassType>(t))
    if (auto k = declaredKey(names->classes, names->alias, checkedTypeKey(c))) return carrierPayload{kClass, *k};
  if (const EnumType* e = as<EnumType>(t))
    if (auto k = declaredKey(names->enums, names->alias, checkedTypeKey(e))) return carrierPayload{kEnum, *k};
  return std::nullopt;
}

std::optional<carrierPayload> writtenPayload(const ast::TypeExpr* t, const declNames* names) {
  if (Found f = ctypeFromTypeExpr(t); f.found) return carrierPayload{f.kind, ""};
  if (!names || !t || !t->Params.empty()) return std::nullopt;
  if (auto k = declaredKey(names->classes, names->alias, t->Name)) return carrierPayload{kClass, *k};
  if (auto k = declaredKey(names->enums, names->alias, t->Name)) return carrierPayload{kEnum, *k};
  return std::nullopt;
}

}  // namespace

carrierInfo optionCarrier(const carrierPayload& ok) {
  return carrierInfo{"Option", ok.kind, kUnit, "vorn_opt_" + payloadTag(ok), {}, ok.key, ""};
}

carrierInfo resultCarrier(const carrierPayload& ok, const carrierPayload& err) {
  return carrierInfo{"Result", ok.kind, err.kind, "vorn_res_" + payloadTag(ok) + "_" + payloadTag(err), {},
                     ok.key, err.key};
}

std::string carrierSlotCType(ctype k, const std::string& key) {
  if ((k == kClass || k == kEnum) && !key.empty()) return cTypeName(key);
  return std::string(carrierCType(k));
}

std::optional<carrierInfo> typeToCarrierInfo(const typecheck::Type* t, const declNames* names) {
  using namespace typecheck;
  if (const Option* o = as<Option>(t)) {
    auto e = checkedPayload(o->Elem, names);
    if (!e) return std::nullopt;
    return optionCarrier(*e);
  }
  if (const Result* r = as<Result>(t)) {
    auto ok = checkedPayload(r->Ok, names), err = checkedPayload(r->Err, names);
    if (!ok || !err) return std::nullopt;
    return resultCarrier(*ok, *err);
  }
  return std::nullopt;
}

namespace {

// A payload the checker settled: not Unknown, nor a type parameter (those
// of `Ok`, `Err` and `Some` stand for a side the value does not tell).
std::optional<carrierPayload> settledPayload(const typecheck::Type* t, const declNames* names) {
  if (!t || typecheck::openType(t)) return std::nullopt;
  return checkedPayload(t, names);
}

// The types of the values the branches of an `if` or `match` end in, and of
// the branches of an `if` or `match` that such a value is.
void branchTypes(const typecheck::TypeInfo* info, const ast::Node* n, std::vector<const typecheck::Type*>& out) {
  auto tail = [&](const ast::Block* b) {
    if (!b || b->Stmts.empty()) return;
    auto* last = ast::dynCast<ast::ExprStmt>(b->Stmts.back());
    if (!last) return;
    out.push_back(typecheck::TypeOf(info, last->Expr));
    branchTypes(info, last->Expr, out);
  };
  if (auto* e = ast::dynCast<ast::IfExpr>(n)) {
    tail(e->Then);
    for (const ast::ElseIf* ei : e->ElseIfs) tail(ei->Then);
    tail(e->Else);
  } else if (auto* m = ast::dynCast<ast::MatchExpr>(n)) {
    for (const ast::MatchArm* arm : m->Arms) tail(arm->Body);
  }
}

}  // namespace

std::optional<carrierInfo> branchesCarrierInfo(const typecheck::TypeInfo* info, const ast::Node* ifOrMatch,
                                               const declNames* names) {
  std::vector<const typecheck::Type*> types{typecheck::TypeOf(info, ifOrMatch)};
  branchTypes(info, ifOrMatch, types);
  return settledCarrierInfo(types, std::nullopt, names);
}

std::optional<carrierInfo> settledCarrierInfo(const std::vector<const typecheck::Type*>& types,
                                              const std::optional<carrierInfo>& fill, const declNames* names) {
  using namespace typecheck;
  bool option = false, result = false;
  std::optional<carrierPayload> ok, err;
  for (const Type* t : types) {
    if (const Option* o = as<Option>(t)) {
      option = true;
      if (!ok) ok = settledPayload(o->Elem, names);
    } else if (const Result* r = as<Result>(t)) {
      result = true;
      if (!ok) ok = settledPayload(r->Ok, names);
      if (!err) err = settledPayload(r->Err, names);
    }
  }
  if (option == result) return std::nullopt;  // no carrier, or both families
  if (fill && fill->kind == (option ? "Option" : "Result")) {
    if (!ok) ok = carrierPayload{fill->ok, fill->okKey};
    if (result && !err) err = carrierPayload{fill->err, fill->errKey};
  }
  if (!ok || (result && !err)) return std::nullopt;
  return option ? optionCarrier(*ok) : resultCarrier(*ok, *err);
}

std::optional<carrierInfo> inferredCarrierRet(const typecheck::TypeInfo* info, const ast::SubDecl* sub,
                                              const declNames* names) {
  if (!sub || sub->RetType || !info) return std::nullopt;
  const typecheck::Func* sig = typecheck::SubSig(info, sub);
  if (!sig) return std::nullopt;
  return typeToCarrierInfo(sig->Ret, names);
}

std::expected<std::optional<carrierInfo>, std::string> carrierFromType(const ast::TypeExpr* t,
                                                                       const declNames* names) {
  if (!t) return std::nullopt;
  if (t->Name == "Option" && t->Params.size() == 1) {
    auto e = writtenPayload(t->Params[0], names);
    if (!e)
      return std::unexpected("codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[" +
                             t->Params[0]->Name + "]");
    return optionCarrier(*e);
  }
  if (t->Name == "Result" && t->Params.size() == 2) {
    auto ok = writtenPayload(t->Params[0], names), err = writtenPayload(t->Params[1], names);
    if (!ok || !err)
      return std::unexpected(
          "codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, Int|Bool|Str|Float|Regex|class|enum] only, "
          "got Result[" +
          t->Params[0]->Name + ", " + t->Params[1]->Name + "]");
    return resultCarrier(*ok, *err);
  }
  return std::nullopt;
}


std::expected<enumPayload, std::string> enumPayloadType(const ast::TypeExpr* t, std::string_view alias,
                                                        std::string_view selfKey,
                                                        const Table<ast::EnumDecl*>& declared) {
  Found k = ctypeFromTypeExpr(t);
  if (k.found && (k.kind == kInt || k.kind == kBool || k.kind == kStr || k.kind == kFloat))
    return enumPayload{k.kind, kUnit, "", false};
  if (t && t->Name == "List" && t->Params.size() == 1) {
    Found e = ctypeFromTypeExpr(t->Params[0]);
    if (e.found && (e.kind == kInt || e.kind == kBool || e.kind == kStr || e.kind == kFloat))
      return enumPayload{kList, e.kind, "", false};
    return std::unexpected("");
  }
  if (t && t->Params.empty()) {
    std::string self(selfKey);
    if (auto [key, ok] = resolveDeclKey(declared, alias, t->Name); ok) return enumPayload{kEnum, kUnit, key, false};
    if (t->Name == splitQualifiedKey(self).second) return enumPayload{kEnum, kUnit, self, true};
  }
  return std::unexpected("");
}

}  // namespace vorn::codegen
