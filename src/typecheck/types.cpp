// Type terms: the shared records, the makers, `Equal` and `String` (one switch
// each), `assignable`, binding and substitution of type parameters,
// `typeFromAST` and the scope chain. Every walk here recurses over a type's
// parts; types are as deep as the annotations and expressions they come
// from, which the parser and the checker's depth guard bound.
// Tested by tests/unit/typecheck_types_test.cpp.
#include "typecheck/types.h"

#include <array>

namespace vorn::typecheck {

namespace {

// The records shared process-wide: never freed, never changed.
constinit const Prim kPrims[] = {Prim(kInt), Prim(kFloat), Prim(kStr), Prim(kBool), Prim(kUnit), Prim(kNever)};
constinit const RangeType kRange;
constinit const MatchType kMatch;
constinit const BushType kBush;
constinit const Unknown kUnknown;

constexpr std::array<std::string_view, 6> kPrimNames = {"Int", "Float", "Str", "Bool", "Unit", "Never"};

// Equal on parts that may be absent: absent accepts only absent.
bool eq(const Type* a, const Type* b) { return a ? a->Equal(b) : b == nullptr; }

bool sameName(std::string_view a, const Type* b);

bool funcEqual(const Func& f, const Type* other) {
  const Func* g = as<Func>(other);
  if (!g || g->Params.size() != f.Params.size()) return false;
  for (std::size_t i = 0; i < f.Params.size(); ++i) {
    if (!eq(f.Params[i], g->Params[i])) return false;
  }
  return eq(f.Ret, g->Ret);
}

void appendPart(std::string& out, const Type* t) {
  if (t) {
    t->appendString(out);
  } else {
    out += "<?>";
  }
}

}  // namespace

// ---- shared records and makers ------------------------------------------------

const Type* primType(PrimKind k) { return k >= 0 && k < 6 ? &kPrims[k] : nullptr; }
const Type* intType() { return &kPrims[kInt]; }
const Type* floatType() { return &kPrims[kFloat]; }
const Type* strType() { return &kPrims[kStr]; }
const Type* boolType() { return &kPrims[kBool]; }
const Type* unitType() { return &kPrims[kUnit]; }
const Type* neverType() { return &kPrims[kNever]; }
const Type* unknownType() { return &kUnknown; }
const Type* rangeType() { return &kRange; }
const Type* matchType() { return &kMatch; }
const Type* bushType() { return &kBush; }

const List* newList(const Type* elem) { return ast::make<List>(elem); }
const Map* newMap(const Type* key, const Type* val) { return ast::make<Map>(key, val); }
const Option* newOption(const Type* elem) { return ast::make<Option>(elem); }
const Result* newResult(const Type* ok, const Type* err) { return ast::make<Result>(ok, err); }
const Func* newFunc(TypeList params, const Type* ret) { return ast::make<Func>(std::move(params), ret); }
const TypeParam* newTypeParam(std::string name) { return ast::make<TypeParam>(std::move(name)); }
const RegexType* newRegexType(std::vector<std::string> names, std::int64_t groups) {
  return ast::make<RegexType>(std::move(names), groups);
}
ClassType* newClassType(std::string name) { return ast::make<ClassType>(std::move(name)); }
EnumType* newEnumType(std::string name) { return ast::make<EnumType>(std::move(name)); }
GrammarType* newGrammarType(std::string name) { return ast::make<GrammarType>(std::move(name)); }

// ---- Equal and String -----------------------------------------------------------

namespace {

bool sameName(std::string_view a, const Type* b) {
  switch (b->kind()) {
    case TypeKind::Class: return static_cast<const ClassType*>(b)->Name == a;
    case TypeKind::Enum: return static_cast<const EnumType*>(b)->Name == a;
    case TypeKind::Grammar: return static_cast<const GrammarType*>(b)->Name == a;
    case TypeKind::TypeParam: return static_cast<const TypeParam*>(b)->Name == a;
    default: return false;
  }
}

}  // namespace

// Every relation here holds between a type and itself, so a record met on
// both sides is settled at once. That matters: a generic result such as
// Result[T, T] makes types whose parts are one shared record, and walking
// them as trees would take time exponential in their depth.
bool Type::Equal(const Type* other) const {
  if (kind_ == TypeKind::Unknown || other == this) return true;
  if (!other || other->kind() != kind_) return false;
  switch (kind_) {
    case TypeKind::Prim:
      return static_cast<const Prim*>(this)->Kind == static_cast<const Prim*>(other)->Kind;
    case TypeKind::List:
      return eq(static_cast<const List*>(this)->Elem, static_cast<const List*>(other)->Elem);
    case TypeKind::Option:
      return eq(static_cast<const Option*>(this)->Elem, static_cast<const Option*>(other)->Elem);
    case TypeKind::Map: {
      auto* a = static_cast<const Map*>(this);
      auto* b = static_cast<const Map*>(other);
      return eq(a->Key, b->Key) && eq(a->Val, b->Val);
    }
    case TypeKind::Result: {
      auto* a = static_cast<const Result*>(this);
      auto* b = static_cast<const Result*>(other);
      return eq(a->Ok, b->Ok) && eq(a->Err, b->Err);
    }
    case TypeKind::Func: return funcEqual(*static_cast<const Func*>(this), other);
    case TypeKind::Class: return sameName(static_cast<const ClassType*>(this)->Name, other);
    case TypeKind::Enum: return sameName(static_cast<const EnumType*>(this)->Name, other);
    case TypeKind::Grammar: return sameName(static_cast<const GrammarType*>(this)->Name, other);
    case TypeKind::TypeParam: return sameName(static_cast<const TypeParam*>(this)->Name, other);
    case TypeKind::Range:
    case TypeKind::Regex:
    case TypeKind::Match:
    case TypeKind::Bush:
    case TypeKind::Unknown: return true;
  }
  return false;
}

std::string Type::String() const {
  std::string out;
  appendString(out);
  return out;
}

void Type::appendString(std::string& out) const {
  switch (kind_) {
    case TypeKind::Prim: {
      const PrimKind k = static_cast<const Prim*>(this)->Kind;
      out += k >= 0 && k < 6 ? kPrimNames[k] : "<?>";
      return;
    }
    case TypeKind::List:
      out += "List[";
      appendPart(out, static_cast<const List*>(this)->Elem);
      out += ']';
      return;
    case TypeKind::Option:
      out += "Option[";
      appendPart(out, static_cast<const Option*>(this)->Elem);
      out += ']';
      return;
    case TypeKind::Map:
      out += "Map[";
      appendPart(out, static_cast<const Map*>(this)->Key);
      out += ", ";
      appendPart(out, static_cast<const Map*>(this)->Val);
      out += ']';
      return;
    case TypeKind::Result:
      out += "Result[";
      appendPart(out, static_cast<const Result*>(this)->Ok);
      out += ", ";
      appendPart(out, static_cast<const Result*>(this)->Err);
      out += ']';
      return;
    case TypeKind::Func: {
      auto* f = static_cast<const Func*>(this);
      out += "sub(";
      for (std::size_t i = 0; i < f->Params.size(); ++i) {
        if (i) out += ", ";
        appendPart(out, f->Params[i]);
      }
      out += "): ";
      appendPart(out, f->Ret);
      return;
    }
    case TypeKind::Class: out += static_cast<const ClassType*>(this)->Name; return;
    case TypeKind::Enum: out += static_cast<const EnumType*>(this)->Name; return;
    case TypeKind::Grammar: out += static_cast<const GrammarType*>(this)->Name; return;
    case TypeKind::TypeParam: out += static_cast<const TypeParam*>(this)->Name; return;
    case TypeKind::Range: out += "Range"; return;
    case TypeKind::Regex: out += "Regex"; return;
    case TypeKind::Match: out += "Match"; return;
    case TypeKind::Bush: out += "Bush"; return;
    case TypeKind::Unknown: out += "<?>"; return;
  }
}

// ---- tests and relations ------------------------------------------------------

bool isNever(const Type* t) { return is<Prim>(t) && static_cast<const Prim*>(t)->Kind == kNever; }
bool isUnknown(const Type* t) { return is<Unknown>(t); }
bool isTypeParam(const Type* t) { return is<TypeParam>(t); }
bool openType(const Type* t) { return isUnknown(t) || isTypeParam(t); }

bool assignable(const Type* actual, const Type* expected) {
  if (!actual || !expected) return false;
  if (actual == expected) return true;  // see Equal
  if (openType(actual) || openType(expected) || isNever(actual)) return true;
  switch (actual->kind()) {
    case TypeKind::Func: {
      auto* a = static_cast<const Func*>(actual);
      const Func* e = as<Func>(expected);
      if (!e || e->Params.size() != a->Params.size()) return false;
      for (std::size_t i = 0; i < a->Params.size(); ++i) {
        if (!assignable(a->Params[i], e->Params[i])) return false;
      }
      return assignable(a->Ret, e->Ret);
    }
    case TypeKind::Option: {
      const Option* e = as<Option>(expected);
      return e && assignable(static_cast<const Option*>(actual)->Elem, e->Elem);
    }
    case TypeKind::List: {
      const List* e = as<List>(expected);
      return e && assignable(static_cast<const List*>(actual)->Elem, e->Elem);
    }
    case TypeKind::Map: {
      auto* a = static_cast<const Map*>(actual);
      const Map* e = as<Map>(expected);
      return e && assignable(a->Key, e->Key) && assignable(a->Val, e->Val);
    }
    case TypeKind::Result: {
      auto* a = static_cast<const Result*>(actual);
      const Result* e = as<Result>(expected);
      return e && assignable(a->Ok, e->Ok) && assignable(a->Err, e->Err);
    }
    default: return actual->Equal(expected);
  }
}

void bindTypeParams(const Type* declared, const Type* actual, Bindings& bindings) {
  // A record matched against itself pairs every type parameter with itself,
  // which binds nothing.
  if (!declared || !actual || declared == actual) return;
  if (auto* p = as<TypeParam>(declared)) {
    if (!openType(actual)) bindings.insert_or_assign(p->Name, actual);
    return;
  }
  if (declared->kind() != actual->kind()) return;
  switch (declared->kind()) {
    case TypeKind::Func: {
      auto* d = static_cast<const Func*>(declared);
      auto* a = static_cast<const Func*>(actual);
      for (std::size_t i = 0; i < d->Params.size() && i < a->Params.size(); ++i) {
        bindTypeParams(d->Params[i], a->Params[i], bindings);
      }
      bindTypeParams(d->Ret, a->Ret, bindings);
      return;
    }
    case TypeKind::Option:
      bindTypeParams(static_cast<const Option*>(declared)->Elem, static_cast<const Option*>(actual)->Elem,
                     bindings);
      return;
    case TypeKind::List:
      bindTypeParams(static_cast<const List*>(declared)->Elem, static_cast<const List*>(actual)->Elem,
                     bindings);
      return;
    case TypeKind::Map: {
      auto* d = static_cast<const Map*>(declared);
      auto* a = static_cast<const Map*>(actual);
      bindTypeParams(d->Key, a->Key, bindings);
      bindTypeParams(d->Val, a->Val, bindings);
      return;
    }
    case TypeKind::Result: {
      auto* d = static_cast<const Result*>(declared);
      auto* a = static_cast<const Result*>(actual);
      bindTypeParams(d->Ok, a->Ok, bindings);
      bindTypeParams(d->Err, a->Err, bindings);
      return;
    }
    default: return;
  }
}

const Type* substituteTypeParams(const Type* t, const Bindings& bindings) {
  if (!t) return nullptr;
  auto sub = [&](const Type* part) { return substituteTypeParams(part, bindings); };
  switch (t->kind()) {
    case TypeKind::Func: {
      auto* f = static_cast<const Func*>(t);
      TypeList params;
      params.reserve(f->Params.size());
      for (const Type* p : f->Params) params.push_back(sub(p));
      return newFunc(std::move(params), sub(f->Ret));
    }
    case TypeKind::Option: return newOption(sub(static_cast<const Option*>(t)->Elem));
    case TypeKind::List: return newList(sub(static_cast<const List*>(t)->Elem));
    case TypeKind::Map: return newMap(sub(static_cast<const Map*>(t)->Key), sub(static_cast<const Map*>(t)->Val));
    case TypeKind::Result:
      return newResult(sub(static_cast<const Result*>(t)->Ok), sub(static_cast<const Result*>(t)->Err));
    case TypeKind::TypeParam: {
      auto it = bindings.find(static_cast<const TypeParam*>(t)->Name);
      return it != bindings.end() ? it->second : t;
    }
    default: return t;
  }
}

// ---- annotations ------------------------------------------------------------------

namespace {

enum class Ann : std::uint8_t { Prim, List, Map, Option, Result, Range, Regex, Match, Bush, Grammar, Chan };

struct AnnRule {
  std::string_view name;
  Ann ann;
  int arity;  // -1: any number
  PrimKind prim;
};

constexpr AnnRule kAnnRules[] = {
    {"Int", Ann::Prim, 0, kInt},       {"Float", Ann::Prim, 0, kFloat},   {"Str", Ann::Prim, 0, kStr},
    {"Bool", Ann::Prim, 0, kBool},     {"Unit", Ann::Prim, 0, kUnit},     {"Never", Ann::Prim, 0, kNever},
    {"List", Ann::List, 1, 0},         {"Map", Ann::Map, 2, 0},           {"Option", Ann::Option, 1, 0},
    {"Result", Ann::Result, 2, 0},     {"Range", Ann::Range, 0, 0},       {"Regex", Ann::Regex, 0, 0},
    {"Match", Ann::Match, 0, 0},       {"Bush", Ann::Bush, 0, 0},         {"Grammar", Ann::Grammar, 0, 0},
    {"Chan", Ann::Chan, -1, 0},
};

const Type* builtinAnn(const AnnRule& r, const ast::TypeExpr& ann) {
  const auto& p = ann.Params;
  switch (r.ann) {
    case Ann::Prim: return primType(r.prim);
    case Ann::List: return newList(typeFromAST(p[0]));
    case Ann::Map: return newMap(typeFromAST(p[0]), typeFromAST(p[1]));
    case Ann::Option: return newOption(typeFromAST(p[0]));
    case Ann::Result: return newResult(typeFromAST(p[0]), typeFromAST(p[1]));
    case Ann::Range: return rangeType();
    case Ann::Regex: return newRegexType();
    case Ann::Match: return matchType();
    case Ann::Bush: return bushType();
    case Ann::Grammar: return newGrammarType("");
    case Ann::Chan: return unknownType();
  }
  return unknownType();
}

}  // namespace

const Type* typeFromAST(const ast::TypeExpr* ann) {
  if (!ann) return nullptr;
  for (const AnnRule& r : kAnnRules) {
    if (r.name != ann->Name) continue;
    if (r.arity >= 0 && std::size_t(r.arity) != ann->Params.size()) return unknownType();
    return builtinAnn(r, *ann);
  }
  return newTypeParam(ann->Name);
}

// ---- scopes ---------------------------------------------------------------------

TypeEnv::Lookup TypeEnv::Resolve(std::string_view name) const {
  Lookup l;
  for (const TypeEnv* s = this; s; s = s->parent_) {
    auto it = s->vars_.find(name);
    if (it != s->vars_.end()) {
      l.found = &it->second;
      return l;
    }
    if (s->boundary_) l.crossed = true;
  }
  return l;
}

const Type* TypeEnv::Get(std::string_view name) const {
  const binding* b = Resolve(name).found;
  return b ? b->ty : nullptr;
}

void TypeEnv::put(std::string_view name, binding b) {
  auto it = vars_.find(name);
  if (it != vars_.end()) {
    it->second = b;
  } else {
    vars_.emplace(std::string(name), b);
  }
}

}  // namespace vorn::typecheck
