// `Ty`: the back end's one type. Every type of the language that a lowered
// value can have, monomorphic (a type parameter never reaches a Ty) and
// interned, so two Tys are the same type exactly when they are the same
// pointer. Tys are made only from the checker's types (FromChecked) under a
// substitution of type parameters; that is the one door from the checker's
// type terms into the back end. Classes and enums name their declaration and
// module, so two modules' `Box` are two types. Each class, enum and carrier
// instantiation has one layout: its parts (a class's one part, an enum's
// variants, Option's None/Some, Result's Ok/Err) and their slots with Tys.
// Tested by tests/unit/lower_ty_test.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "typecheck/types.h"

namespace vorn::lower {

// The kinds of no arguments and no declaration stand first (to Never) and
// last (from Regex); ty.cpp names the kinds by a table in this order.
enum class TyKind : std::uint8_t {
  Unit,
  Int,
  Float,
  Bool,
  Str,
  Never,    // no value: the type of what never completes
  List,     // args {Elem}
  Map,      // args {Key, Val}
  Option,   // args {Elem}
  Result,   // args {Ok, Err}
  Func,     // args {Params..., Ret}
  Class,    // decl, module, name; args: the type arguments of a generic class
  Enum,     // as Class
  Grammar,  // decl, module, name
  Regex,
  Match,
  Bush,     // a parse tree
  Range,
};

struct Ty {
  TyKind kind;
  std::vector<const Ty*> args;      // see TyKind
  const ast::Node* decl = nullptr;  // Class, Enum, Grammar: the declaration
  std::string module;               // its module key ("" the main module)
  std::string name;                 // its declared name

  bool scalar() const { return kind == TyKind::Int || kind == TyKind::Float || kind == TyKind::Bool; }
  // "Int", "List[Str]", "Box[Int]", "geo::Box", "Func[Int, Bool]".
  std::string String() const;
  // The name the interpreter gives a value of this type at run time: a
  // class or enum by its declared name alone, anything else by its kind
  // ("List", "Option").
  std::string_view RuntimeName() const;
};

// One slot of a layout part: a field, a variant's payload, a carrier's value.
struct LayoutSlot {
  std::string name;  // a class field's bare name, "val", "ok", "err", or "_<i>" for a payload
  const Ty* ty;
};

// The storage of one class, enum or carrier instantiation.
struct Layout {
  struct Part {
    std::string name;  // the variant ("Some", "Ok", ...); empty for a class's one part
    std::vector<LayoutSlot> slots;
  };
  std::vector<Part> parts;
  // Each part's index by its name, the first of a name: a match with
  // thousands of arms finds each arm's variant at once.
  std::unordered_map<std::string_view, int> partIndex;
  // A class's fields (its one part's slots) by name, the first of a name.
  std::unordered_map<std::string_view, int> fieldIndex;
};

// Type-parameter name to the Ty it stands for in one instantiation.
using Subst = std::map<std::string, const Ty*, std::less<>>;

// A checker record of a class or enum as an instantiation names it: the
// declaration's record and the arguments it is given; a record that is no
// instantiation stands for itself, with no arguments.
struct InstRecord {
  const typecheck::Type* generic;
  const typecheck::TypeList* args;
};
InstRecord Instantiated(const typecheck::Type* t);

// The type parameters of a class or enum declaration; null for any other.
const std::vector<std::string>* TypeParamsOf(const ast::Node* decl);

// Owns every Ty and Layout of one build. Not copyable: Tys are its pointers.
class TyTable {
 public:
  TyTable() = default;
  TyTable(const TyTable&) = delete;
  TyTable& operator=(const TyTable&) = delete;

  const Ty* Prim(TyKind k);  // Unit, Int, Float, Bool, Str, Never, Regex, Match, Bush, Range
  const Ty* List(const Ty* elem);
  const Ty* Map(const Ty* key, const Ty* val);
  const Ty* Option(const Ty* elem);
  const Ty* Result(const Ty* ok, const Ty* err);
  const Ty* Func(const std::vector<const Ty*>& params, const Ty* ret);
  // A class, enum or grammar; `args` one Ty per type parameter of `decl`.
  const Ty* Nominal(TyKind k, const ast::Node* decl, std::string_view module, std::vector<const Ty*> args);

  // Tells the table which declaration (and module) a checker record of a
  // class, enum or grammar stands for: the checker compares them by name
  // only, so this identity is what tells two modules' types apart.
  void NameDecl(const typecheck::Type* record, const ast::Node* decl, std::string module);

  // The Ty of a checker type with `subst` for its type parameters; an error
  // names what has no Ty: a type parameter `subst` lacks, an unknown type, a
  // class or enum not named by NameDecl, a generic one whose arguments the
  // checker's type does not tell.
  std::expected<const Ty*, std::string> FromChecked(const typecheck::Type* t, const Subst& subst = {});

  // The declaration NameDecl gave a checker record of a class or enum (an
  // instantiated record's: its generic one's); null when none.
  const ast::Node* DeclOf(const typecheck::Type* t) const;

  // Whether the checker's type `t` can stand for `ty`: where it holds a
  // generic class or enum without arguments, any instantiation of it, and
  // where it holds a type parameter `subst` lacks (a field or method result
  // of a generic class, typed in terms of the class's own parameters), any
  // Ty; elsewhere exactly FromChecked's.
  bool Admits(const typecheck::Type* t, const Ty* ty, const Subst& subst);

  // The layout of a Class, Enum, Option or Result Ty, made once; an error
  // for other kinds, or a field type FromChecked cannot map. With
  // `untoldAsUnit` such a field of a class is held as Unit (a class the
  // build refuses, whose other fields are read all the same).
  std::expected<const Layout*, std::string> LayoutOf(const Ty* t, bool untoldAsUnit = false);

 private:
  using Key = std::tuple<TyKind, std::vector<const Ty*>, const ast::Node*>;
  const Ty* intern(TyKind k, std::vector<const Ty*> args, const ast::Node* decl = nullptr,
                   std::string_view module = {});

  struct Named {
    const typecheck::Type* record;
    std::string module;
  };
  std::map<Key, std::unique_ptr<Ty>> tys_;
  std::unordered_map<const typecheck::Type*, const ast::Node*> declOf_;
  std::unordered_map<const ast::Node*, Named> named_;
  std::unordered_map<const Ty*, std::unique_ptr<Layout>> layouts_;
};

// The key naming a class or enum in C:
// "Point", "geo.Point"; an instantiation of a generic class "Box__Int_Str"
// (the tags of its fields' Tys), of a generic enum "Opt__Int" (of its
// arguments). Declarations whose fields are other than bare names (a type
// parameter or a type without arguments) are not keyed so.
std::string NominalKey(const Ty* t);

}  // namespace vorn::lower
