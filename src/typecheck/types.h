// The checker's type terms: fifteen kinds under one base `Type` with a kind
// tag, compared by `Equal` (the receiver decides, so Unknown accepts every
// type while no other kind accepts Unknown) and printed by `String`. Also the
// lenient `assignable`, the binding and substitution of type parameters, the
// conversion of a written annotation (`typeFromAST`) and the scopes
// (`TypeEnv`).
//
// Ownership: types are plain `const Type*` made in the node arena of
// ast/arena.h (`ast::currentArena()`), so they live exactly as long as the
// trees whose tables refer to them, cost no reference counting and may refer
// to each other in cycles (a class whose field holds the class). The six
// primitives and the field-less kinds are shared process-wide records. Class,
// enum and grammar records are made empty and filled once, by the pass that
// declares them; every other record is immutable from its construction.
// Tested by tests/unit/typecheck_types_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.h"

namespace vorn::typecheck {

enum class TypeKind : std::uint8_t {
  Prim,       // Int, Float, Str, Bool, Unit, Never
  List,       // List[Elem]
  Map,        // Map[Key, Val]
  Option,     // Option[Elem]
  Result,     // Result[Ok, Err]
  Func,       // sub(Params): Ret
  Class,      // ClassType, nominal
  Enum,       // EnumType, nominal
  Grammar,    // GrammarType, nominal
  TypeParam,  // a type parameter, by name
  Range,      // RangeType
  Regex,      // RegexType (captures not compared)
  Match,      // MatchType
  Bush,       // BushType
  Unknown,    // no type information: "<?>"
};

// PrimKind values; any other value prints "<?>".
using PrimKind = std::int32_t;
inline constexpr PrimKind kInt = 0;
inline constexpr PrimKind kFloat = 1;
inline constexpr PrimKind kStr = 2;
inline constexpr PrimKind kBool = 3;
inline constexpr PrimKind kUnit = 4;
inline constexpr PrimKind kNever = 5;

struct Type {
  TypeKind kind() const { return kind_; }
  // Does this type accept `other`? Not symmetric (see the file head). An
  // absent `other` is accepted only by Unknown.
  bool Equal(const Type* other) const;
  std::string String() const;
  // Appends the printed form; stops once `out` has reached `limit` bytes,
  // possibly in the middle of a name.
  void appendString(std::string& out, std::size_t limit = std::string::npos) const;

 protected:
  constexpr explicit Type(TypeKind k) : kind_(k) {}
  ~Type() = default;

 private:
  TypeKind kind_;
};

// is<T>(t): t is present and of T's kind. as<T>(t): t as a T, or null.
template <class T>
bool is(const Type* t) {
  return t && t->kind() == T::kKind;
}
template <class T>
const T* as(const Type* t) {
  return is<T>(t) ? static_cast<const T*>(t) : nullptr;
}

using TypeList = std::vector<const Type*>;

struct Prim : Type {
  static constexpr TypeKind kKind = TypeKind::Prim;
  constexpr explicit Prim(PrimKind k) : Type(kKind), Kind(k) {}
  PrimKind Kind;
};

struct List : Type {
  static constexpr TypeKind kKind = TypeKind::List;
  explicit List(const Type* elem) : Type(kKind), Elem(elem) {}
  const Type* Elem;
};

struct Map : Type {
  static constexpr TypeKind kKind = TypeKind::Map;
  Map(const Type* key, const Type* val) : Type(kKind), Key(key), Val(val) {}
  const Type* Key;
  const Type* Val;
};

struct Option : Type {
  static constexpr TypeKind kKind = TypeKind::Option;
  explicit Option(const Type* elem) : Type(kKind), Elem(elem) {}
  const Type* Elem;
};

struct Result : Type {
  static constexpr TypeKind kKind = TypeKind::Result;
  Result(const Type* ok, const Type* err) : Type(kKind), Ok(ok), Err(err) {}
  const Type* Ok;
  const Type* Err;
};

struct Func : Type {
  static constexpr TypeKind kKind = TypeKind::Func;
  Func(TypeList params, const Type* ret, const ast::Node* decl = nullptr)
      : Type(kKind), Params(std::move(params)), Ret(ret), Decl(decl) {}
  TypeList Params;
  const Type* Ret;
  // The declaration this is the declared signature of (a sub, a method, an
  // associated function, a variant with a payload), so that a call reached
  // through a name, a member table or another module's interface knows what
  // it calls; null for every other function type, substitutions included.
  // Not part of the type: Equal and String ignore it.
  const ast::Node* Decl;
};

// Method and associated-function tables, ordered by name.
using FuncTable = std::map<std::string, const Func*, std::less<>>;

struct FieldInfo {
  std::string Name;  // without the two-character prefix ("$." or "$!")
  const typecheck::Type* Type = nullptr;
  bool Public = false;
};

struct ClassType : Type {
  static constexpr TypeKind kKind = TypeKind::Class;
  explicit ClassType(std::string name) : Type(kKind), Name(std::move(name)) {}
  std::string Name;
  std::vector<FieldInfo> Fields;  // declaration order
  FuncTable Methods;              // instance methods, "$self" left out
  FuncTable Assoc;                // associated functions, every parameter
  std::vector<std::string> TypeParams;  // the declaration's, in order
  // An instantiation made for the records alone (TypeInfo::InstTypeOf): the
  // declaration's record and one argument per type parameter. The checker
  // never compares with it; its other members stay empty.
  const ClassType* Generic = nullptr;
  TypeList Args;
};

struct EnumVariantInfo {
  std::string Name;
  TypeList Params;  // empty for a variant without payload
};

struct EnumType : Type {
  static constexpr TypeKind kKind = TypeKind::Enum;
  explicit EnumType(std::string name) : Type(kKind), Name(std::move(name)) {}
  std::string Name;
  std::vector<EnumVariantInfo> Variants;  // declaration order
  FuncTable Methods;
  FuncTable Assoc;
  std::vector<std::string> TypeParams;  // as ClassType's
  const EnumType* Generic = nullptr;    // as ClassType's
  TypeList Args;
};

struct GrammarType : Type {
  static constexpr TypeKind kKind = TypeKind::Grammar;
  explicit GrammarType(std::string name) : Type(kKind), Name(std::move(name)) {}
  std::string Name;  // empty for the bare annotation "Grammar"
  std::vector<std::string> Productions;
};

struct TypeParam : Type {
  static constexpr TypeKind kKind = TypeKind::TypeParam;
  explicit TypeParam(std::string name, bool implicit = false)
      : Type(kKind), Name(std::move(name)), Implicit(implicit) {}
  std::string Name;
  // Made by the checker (the constructors' and the prelude's parameters),
  // not written in the source: a message prints it as Unknown.
  bool Implicit = false;
};

struct RangeType : Type {
  static constexpr TypeKind kKind = TypeKind::Range;
  constexpr RangeType() : Type(kKind) {}
};

struct RegexType : Type {
  static constexpr TypeKind kKind = TypeKind::Regex;
  RegexType() : Type(kKind) {}
  RegexType(std::vector<std::string> names, std::int64_t groups)
      : Type(kKind), CaptureNames(std::move(names)), GroupCount(groups) {}
  std::vector<std::string> CaptureNames;  // index 0 the whole match; "" unnamed
  std::int64_t GroupCount = 0;            // the whole match not counted
};

struct MatchType : Type {
  static constexpr TypeKind kKind = TypeKind::Match;
  constexpr MatchType() : Type(kKind) {}
};

struct BushType : Type {
  static constexpr TypeKind kKind = TypeKind::Bush;
  constexpr BushType() : Type(kKind) {}
};

struct Unknown : Type {
  static constexpr TypeKind kKind = TypeKind::Unknown;
  constexpr Unknown() : Type(kKind) {}
};

// ---- shared records and makers ------------------------------------------------

const Type* primType(PrimKind k);  // the shared record; null outside 0..5
const Type* intType();
const Type* floatType();
const Type* strType();
const Type* boolType();
const Type* unitType();
const Type* neverType();
const Type* unknownType();
const Type* rangeType();
const Type* matchType();
const Type* bushType();

// Records made in the current node arena.
const List* newList(const Type* elem);
const Map* newMap(const Type* key, const Type* val);
const Option* newOption(const Type* elem);
const Result* newResult(const Type* ok, const Type* err);
const Func* newFunc(TypeList params, const Type* ret, const ast::Node* decl = nullptr);
const TypeParam* newTypeParam(std::string name);
const TypeParam* newImplicitTypeParam(std::string name);
const RegexType* newRegexType(std::vector<std::string> names = {}, std::int64_t groups = 0);
ClassType* newClassType(std::string name);
EnumType* newEnumType(std::string name);
GrammarType* newGrammarType(std::string name);

// The printed form for a message: cut after kMessageTypeLimit bytes and
// ended with "…". A type that shares its parts can print exponentially long
// (Result[T, T] applied to itself thirty times prints a billion leaves). A
// type parameter the source never wrote (the E of Ok(1) that nothing
// decided) prints as "<?>": the user cannot know what a name of the
// checker's own stands for.
inline constexpr std::size_t kMessageTypeLimit = 1000;
std::string messageString(const Type* t);

// ---- tests and relations ------------------------------------------------------

bool isNever(const Type* t);
bool isUnknown(const Type* t);
bool isTypeParam(const Type* t);
bool openType(const Type* t);  // Unknown or a type parameter

// May a value of `actual` stand where `expected` is required? Lenient: open
// types on either side and an actual Never pass; structural for Func,
// Option, List, Map and Result; Equal otherwise.
bool assignable(const Type* actual, const Type* expected);

// Type-parameter name to what it stands for.
using Bindings = std::map<std::string, const Type*, std::less<>>;

// Records in `bindings` what each type parameter of `declared` stands for in
// `actual`; a later binding of a name replaces an earlier one.
void bindTypeParams(const Type* declared, const Type* actual, Bindings& bindings);
// `t` with every bound type parameter replaced; composite records are made
// anew, class and enum types are not looked into.
const Type* substituteTypeParams(const Type* t, const Bindings& bindings);

// The walks under the two above, for the checker's own uses. `pairParams`
// pairs each type parameter of `declared` with the part of `actual` at the
// same place, as the binding does, and calls `leaf` for each pair: the last
// pair first, every pair whose actual part is open included, and a pair of
// parts met before only once (a record paired with itself not at all). `substituteWith` replaces each type parameter
// for which `lookup` gives a type (null: keep it).
void pairParams(const Type* declared, const Type* actual,
                const std::function<void(const TypeParam&, const Type*)>& leaf);
const Type* substituteWith(const Type* t, const std::function<const Type*(const TypeParam&)>& lookup);
// Calls `visit` for each type parameter record in `t`, each shared part once.
void forEachTypeParam(const Type* t, const std::function<void(const TypeParam&)>& visit);

// The exported forms, for the C back end's specialisation.
inline void BindTypeParams(const Type* declared, const Type* actual, Bindings& bindings) {
  bindTypeParams(declared, actual, bindings);
}
inline const Type* SubstituteTypeParams(const Type* t, const Bindings& bindings) {
  return substituteTypeParams(t, bindings);
}

// The type of a written annotation; null (absent) for no annotation. Names
// that are not built in become type parameters; the checker's `resolve`
// turns those naming a class or enum into that type.
const Type* typeFromAST(const ast::TypeExpr* ann);

// ---- walks over shared parts ----------------------------------------------------

// What a walk over types has already handled, so that a part shared by many
// places (the two halves of Result[T, T]) is handled once and a walk takes
// time linear in the number of distinct records, not in the printed size.
// The first kFreeSteps steps remember nothing, so that the small types of
// everyday checks cost no allocation; from then on every key is kept. Types
// are immutable and acyclic, so a key met again was handled completely.
template <class Key, class Value>
class WalkMemo {
 public:
  static constexpr int kFreeSteps = 64;

  // The value stored for `key`, or null.
  const Value* find(const Key& key) const {
    if (done_.empty()) return nullptr;
    auto it = done_.find(key);
    return it != done_.end() ? &it->second : nullptr;
  }
  void store(const Key& key, Value v) {
    if (steps_ < kFreeSteps) {
      ++steps_;
      return;
    }
    done_.emplace(key, std::move(v));
  }

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      if constexpr (std::is_pointer_v<Key>) {
        return std::hash<Key>{}(k);
      } else {
        return std::hash<const void*>{}(k.first) * 31 + std::hash<const void*>{}(k.second);
      }
    }
  };
  int steps_ = 0;
  std::unordered_map<Key, Value, KeyHash> done_;
};

using TypePair = std::pair<const Type*, const Type*>;

// ---- scopes ---------------------------------------------------------------------

struct binding {
  const Type* ty = nullptr;
  bool mut = false;
};

// One scope. Children are made on the C++ stack by the construct they belong
// to (`TypeEnv child = scope.NewChild();`) and point at their parent, so a
// scope can be neither copied nor moved.
class TypeEnv {
 public:
  TypeEnv() : TypeEnv(nullptr, false) {}
  TypeEnv(const TypeEnv&) = delete;
  TypeEnv& operator=(const TypeEnv&) = delete;

  TypeEnv NewChild() const { return TypeEnv(this, false); }
  TypeEnv NewFuncChild() const { return TypeEnv(this, true); }

  struct Lookup {
    const binding* found = nullptr;  // null: not bound
    bool crossed = false;            // a function boundary was left on the way
  };
  Lookup Resolve(std::string_view name) const;
  const Type* Get(std::string_view name) const;  // null when unbound
  void Set(std::string_view name, const Type* t) { put(name, {t, false}); }
  void SetMut(std::string_view name, const Type* t) { put(name, {t, true}); }
  // The names this scope and its parents bind, up to `stop` (itself not
  // included), each with its nearest binding: what a lambda typed again
  // later sees around it.
  std::vector<std::pair<std::string, binding>> BindingsUpTo(const TypeEnv* stop) const;

 private:
  TypeEnv(const TypeEnv* parent, bool boundary) : parent_(parent), boundary_(boundary) {}
  void put(std::string_view name, binding b);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const TypeEnv* parent_;
  std::unordered_map<std::string, binding, NameHash, std::equal_to<>> vars_;
  bool boundary_;
};

inline TypeEnv NewTypeEnv() { return TypeEnv(); }

}  // namespace vorn::typecheck
