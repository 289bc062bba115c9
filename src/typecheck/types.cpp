// Type terms: the shared records, the makers, `Equal` and `String` (one switch
// each), `assignable`, binding and substitution of type parameters,
// `typeFromAST` and the scope chain. Every walk here recurses over a type's
// parts; types are as deep as the annotations and expressions they come
// from, which the parser and the checker's depth guard bound. Types share
// parts, so each walk keeps a memo (WalkMemo) and takes time linear in the
// number of distinct records; printing stops at a limit instead.
// Tested by tests/unit/typecheck_types_test.cpp.
#include "typecheck/types.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <unordered_set>

namespace vorn::typecheck {

namespace {

// The records shared process-wide: never freed, never changed.
constinit const Prim kPrims[] = {Prim(kInt), Prim(kFloat), Prim(kStr), Prim(kBool), Prim(kUnit), Prim(kNever)};
constinit const RangeType kRange;
constinit const MatchType kMatch;
constinit const BushType kBush;
constinit const Unknown kUnknown;

constexpr std::array<std::string_view, 6> kPrimNames = {"Int", "Float", "Str", "Bool", "Unit", "Never"};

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
const Func* newFunc(TypeList params, const Type* ret, const ast::Node* decl) {
  return ast::make<Func>(std::move(params), ret, decl);
}
const TypeParam* newTypeParam(std::string name) { return ast::make<TypeParam>(std::move(name)); }
const TypeParam* newImplicitTypeParam(std::string name) { return ast::make<TypeParam>(std::move(name), true); }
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

// Whether `holds` is true of each pair of corresponding parts of a and b,
// two records of one composite kind, first to last (a function's
// parameters, then its result), stopping at the first pair that fails;
// functions must agree in their parameter counts.
template <class Pred>
bool allParts(const Type* a, const Type* b, Pred holds) {
  switch (a->kind()) {
    case TypeKind::List: return holds(static_cast<const List*>(a)->Elem, static_cast<const List*>(b)->Elem);
    case TypeKind::Option: return holds(static_cast<const Option*>(a)->Elem, static_cast<const Option*>(b)->Elem);
    case TypeKind::Map: {
      auto* x = static_cast<const Map*>(a);
      auto* y = static_cast<const Map*>(b);
      return holds(x->Key, y->Key) && holds(x->Val, y->Val);
    }
    case TypeKind::Result: {
      auto* x = static_cast<const Result*>(a);
      auto* y = static_cast<const Result*>(b);
      return holds(x->Ok, y->Ok) && holds(x->Err, y->Err);
    }
    case TypeKind::Func: {
      auto* f = static_cast<const Func*>(a);
      auto* g = static_cast<const Func*>(b);
      if (g->Params.size() != f->Params.size()) return false;
      for (std::size_t i = 0; i < f->Params.size(); ++i) {
        if (!holds(f->Params[i], g->Params[i])) return false;
      }
      return holds(f->Ret, g->Ret);
    }
    default: return false;
  }
}

// Every relation here is a conjunction over the parts, so a pair of records
// met again has been found to hold (had it failed, the walk would have
// ended): the memo settles it at once.
class EqualWalk {
 public:
  // Equal on parts that may be absent: absent accepts only absent.
  bool eq(const Type* a, const Type* b) {
    if (!a) return b == nullptr;
    if (a->kind() == TypeKind::Unknown || a == b) return true;
    if (!b || b->kind() != a->kind()) return false;
    switch (a->kind()) {
      case TypeKind::Prim: return static_cast<const Prim*>(a)->Kind == static_cast<const Prim*>(b)->Kind;
      case TypeKind::List:
      case TypeKind::Option:
      case TypeKind::Map:
      case TypeKind::Result:
      case TypeKind::Func: return composite(a, b);
      case TypeKind::Class: return sameName(static_cast<const ClassType*>(a)->Name, b);
      case TypeKind::Enum: return sameName(static_cast<const EnumType*>(a)->Name, b);
      case TypeKind::Grammar: return sameName(static_cast<const GrammarType*>(a)->Name, b);
      case TypeKind::TypeParam: return sameName(static_cast<const TypeParam*>(a)->Name, b);
      case TypeKind::Range:
      case TypeKind::Regex:
      case TypeKind::Match:
      case TypeKind::Bush:
      case TypeKind::Unknown: return true;
    }
    return false;
  }

 private:
  // a and b of one composite kind.
  bool composite(const Type* a, const Type* b) {
    if (memo_.find({a, b})) return true;
    memo_.store({a, b}, true);
    return allParts(a, b, [this](const Type* x, const Type* y) { return eq(x, y); });
  }

  WalkMemo<TypePair, bool> memo_;
};

class Printer {
 public:
  // `message`: implicit type parameters print as Unknown.
  Printer(std::string& out, std::size_t limit, bool message = false)
      : out_(out), limit_(limit), message_(message) {}

  // Parts that may be absent print as Unknown. Past the limit nothing more
  // is walked, so a type that shares its parts prints in time bounded by
  // the limit.
  void print(const Type* t) {
    if (out_.size() >= limit_) return;
    if (!t) {
      out_ += "<?>";
      return;
    }
    switch (t->kind()) {
      case TypeKind::Prim: {
        const PrimKind k = static_cast<const Prim*>(t)->Kind;
        out_ += k >= 0 && k < 6 ? kPrimNames[k] : "<?>";
        return;
      }
      case TypeKind::List: return wrap("List[", {static_cast<const List*>(t)->Elem}, "]");
      case TypeKind::Option: return wrap("Option[", {static_cast<const Option*>(t)->Elem}, "]");
      case TypeKind::Map: {
        auto* m = static_cast<const Map*>(t);
        return wrap("Map[", {m->Key, m->Val}, "]");
      }
      case TypeKind::Result: {
        auto* r = static_cast<const Result*>(t);
        return wrap("Result[", {r->Ok, r->Err}, "]");
      }
      case TypeKind::Func: {
        auto* f = static_cast<const Func*>(t);
        wrap("sub(", f->Params, "): ");
        return print(f->Ret);
      }
      case TypeKind::Class: out_ += static_cast<const ClassType*>(t)->Name; return;
      case TypeKind::Enum: out_ += static_cast<const EnumType*>(t)->Name; return;
      case TypeKind::Grammar: out_ += static_cast<const GrammarType*>(t)->Name; return;
      case TypeKind::TypeParam: {
        auto* p = static_cast<const TypeParam*>(t);
        out_ += message_ && p->Implicit ? std::string_view("<?>") : std::string_view(p->Name);
        return;
      }
      case TypeKind::Range: out_ += "Range"; return;
      case TypeKind::Regex: out_ += "Regex"; return;
      case TypeKind::Match: out_ += "Match"; return;
      case TypeKind::Bush: out_ += "Bush"; return;
      case TypeKind::Unknown: out_ += "<?>"; return;
    }
  }

 private:
  // open, the parts joined by ", ", close.
  void wrap(std::string_view open, std::span<const Type* const> parts, std::string_view close) {
    out_ += open;
    for (std::size_t i = 0; i < parts.size() && out_.size() < limit_; ++i) {
      if (i) out_ += ", ";
      print(parts[i]);
    }
    out_ += close;
  }
  void wrap(std::string_view open, std::initializer_list<const Type*> parts, std::string_view close) {
    wrap(open, std::span<const Type* const>(parts.begin(), parts.size()), close);
  }

  std::string& out_;
  std::size_t limit_;
  bool message_;
};

}  // namespace

bool Type::Equal(const Type* other) const { return EqualWalk().eq(this, other); }

std::string Type::String() const {
  std::string out;
  appendString(out);
  return out;
}

void Type::appendString(std::string& out, std::size_t limit) const { Printer(out, limit).print(this); }

std::string messageString(const Type* t) {
  std::string out;
  out.reserve(64);
  Printer(out, kMessageTypeLimit, true).print(t);
  if (out.size() <= kMessageTypeLimit) return out;
  // Cut at a character boundary, so that the message stays UTF-8.
  std::size_t cut = kMessageTypeLimit;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out += "…";
  return out;
}

// ---- tests and relations ------------------------------------------------------

bool isNever(const Type* t) { return is<Prim>(t) && static_cast<const Prim*>(t)->Kind == kNever; }
bool isUnknown(const Type* t) { return is<Unknown>(t); }
bool isTypeParam(const Type* t) { return is<TypeParam>(t); }
bool openType(const Type* t) { return isUnknown(t) || isTypeParam(t); }

namespace {

// Structural over Func, Option, List, Map and Result, lenient at every depth;
// like Equal, a conjunction over the parts, so a pair met again holds.
class AssignableWalk {
 public:
  bool fits(const Type* actual, const Type* expected) {
    if (!actual || !expected) return false;
    if (actual == expected) return true;
    if (openType(actual) || openType(expected) || isNever(actual)) return true;
    switch (actual->kind()) {
      case TypeKind::Func:
      case TypeKind::Option:
      case TypeKind::List:
      case TypeKind::Map:
      case TypeKind::Result:
        if (expected->kind() != actual->kind()) return false;
        if (memo_.find({actual, expected})) return true;
        memo_.store({actual, expected}, true);
        return allParts(actual, expected, [this](const Type* a, const Type* e) { return fits(a, e); });
      default: return actual->Equal(expected);
    }
  }

 private:
  WalkMemo<TypePair, bool> memo_;
};

// The pairing of bindTypeParams, walked from the last pair to the first. A
// pair of parts met again is skipped: its leaves were all reached before,
// and, the walk being reversed, at places that come later in the forward
// order, so skipping it changes neither which pairs are seen nor which of
// them comes last. A record paired with itself is skipped too: each of its
// type parameters would only meet itself.
class PairWalk {
 public:
  explicit PairWalk(const std::function<void(const TypeParam&, const Type*)>& leaf) : leaf_(leaf) {}

  void walk(const Type* declared, const Type* actual) {
    if (!declared || !actual || declared == actual) return;
    if (auto* p = as<TypeParam>(declared)) {
      leaf_(*p, actual);
      return;
    }
    if (declared->kind() != actual->kind()) return;
    switch (declared->kind()) {
      case TypeKind::Func:
      case TypeKind::Option:
      case TypeKind::List:
      case TypeKind::Map:
      case TypeKind::Result:
        if (memo_.find({declared, actual})) return;
        memo_.store({declared, actual}, true);
        parts(declared, actual);
        return;
      default: return;
    }
  }

 private:
  void parts(const Type* declared, const Type* actual) {
    switch (declared->kind()) {
      case TypeKind::Func: {
        auto* d = static_cast<const Func*>(declared);
        auto* a = static_cast<const Func*>(actual);
        walk(d->Ret, a->Ret);
        for (std::size_t i = std::min(d->Params.size(), a->Params.size()); i-- > 0;) {
          walk(d->Params[i], a->Params[i]);
        }
        return;
      }
      case TypeKind::Option:
        return walk(static_cast<const Option*>(declared)->Elem, static_cast<const Option*>(actual)->Elem);
      case TypeKind::List:
        return walk(static_cast<const List*>(declared)->Elem, static_cast<const List*>(actual)->Elem);
      case TypeKind::Map: {
        auto* d = static_cast<const Map*>(declared);
        auto* a = static_cast<const Map*>(actual);
        walk(d->Val, a->Val);
        return walk(d->Key, a->Key);
      }
      case TypeKind::Result: {
        auto* d = static_cast<const Result*>(declared);
        auto* a = static_cast<const Result*>(actual);
        walk(d->Err, a->Err);
        return walk(d->Ok, a->Ok);
      }
      default: return;
    }
  }

  const std::function<void(const TypeParam&, const Type*)>& leaf_;
  WalkMemo<TypePair, bool> memo_;
};

// Composite records are made anew, one per distinct record of the input.
class SubstituteWalk {
 public:
  explicit SubstituteWalk(const std::function<const Type*(const TypeParam&)>& lookup) : lookup_(lookup) {}

  const Type* sub(const Type* t) {
    if (!t) return nullptr;
    switch (t->kind()) {
      case TypeKind::TypeParam: {
        const Type* r = lookup_(*static_cast<const TypeParam*>(t));
        return r ? r : t;
      }
      case TypeKind::Func:
      case TypeKind::Option:
      case TypeKind::List:
      case TypeKind::Map:
      case TypeKind::Result: {
        if (const Type* const* done = memo_.find(t)) return *done;
        const Type* r = rebuild(t);
        memo_.store(t, r);
        return r;
      }
      default: return t;
    }
  }

 private:
  const Type* rebuild(const Type* t) {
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
      default: return t;
    }
  }

  const std::function<const Type*(const TypeParam&)>& lookup_;
  WalkMemo<const Type*, const Type*> memo_;
};

}  // namespace

bool assignable(const Type* actual, const Type* expected) { return AssignableWalk().fits(actual, expected); }

void pairParams(const Type* declared, const Type* actual,
                const std::function<void(const TypeParam&, const Type*)>& leaf) {
  PairWalk(leaf).walk(declared, actual);
}

// The walk goes from the last pair to the first, so the first binding a name
// gets in it is the one a forward walk would make last.
void bindTypeParams(const Type* declared, const Type* actual, Bindings& bindings) {
  std::vector<std::string_view> bound;
  pairParams(declared, actual, [&](const TypeParam& p, const Type* a) {
    if (openType(a) || std::find(bound.begin(), bound.end(), p.Name) != bound.end()) return;
    bound.push_back(p.Name);
    bindings.insert_or_assign(p.Name, a);
  });
}

void forEachTypeParam(const Type* t, const std::function<void(const TypeParam&)>& visit) {
  WalkMemo<const Type*, bool> memo;
  auto walk = [&](auto& self, const Type* part) -> void {
    if (!part) return;
    switch (part->kind()) {
      case TypeKind::TypeParam: visit(*static_cast<const TypeParam*>(part)); return;
      case TypeKind::Func:
      case TypeKind::Option:
      case TypeKind::List:
      case TypeKind::Map:
      case TypeKind::Result:
        if (memo.find(part)) return;
        memo.store(part, true);
        // Every part holds of itself: the pairing of a record with itself
        // is a way to visit each part once.
        allParts(part, part, [&](const Type* x, const Type*) {
          self(self, x);
          return true;
        });
        return;
      default: return;
    }
  };
  walk(walk, t);
}

const Type* substituteWith(const Type* t, const std::function<const Type*(const TypeParam&)>& lookup) {
  return SubstituteWalk(lookup).sub(t);
}

const Type* substituteTypeParams(const Type* t, const Bindings& bindings) {
  if (!t) return nullptr;
  return substituteWith(t, [&](const TypeParam& p) -> const Type* {
    auto it = bindings.find(p.Name);
    return it != bindings.end() ? it->second : nullptr;
  });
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

std::vector<std::pair<std::string, binding>> TypeEnv::BindingsUpTo(const TypeEnv* stop) const {
  std::vector<std::pair<std::string, binding>> out;
  std::unordered_set<std::string_view> seen;
  for (const TypeEnv* s = this; s && s != stop; s = s->parent_)
    for (const auto& [name, b] : s->vars_)
      if (seen.insert(name).second) out.emplace_back(name, b);
  return out;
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
