// The Ty interner, the mapping of the checker's types onto Tys and the
// layouts of instantiations. A Ty is keyed by its kind, its argument Tys
// (already interned, so compared by pointer) and its declaration; building
// one from its parts is therefore a map lookup, and equality of Tys is
// pointer equality. Layouts substitute the declaration's type parameters by
// the instantiation's arguments in the checker's field and payload types.
// Tested by tests/unit/lower_ty_test.cpp.
#include "lower/ty.h"

#include <algorithm>
#include <iterator>

namespace vorn::lower {

namespace tc = typecheck;

namespace {

// Each kind's name, in TyKind's order; a class, an enum and a grammar are
// named by their declarations.
constexpr std::string_view kKindNames[] = {"Unit",   "Int",  "Float", "Bool", "Str", "Never", "List",  "Map",  "Option",
                                           "Result", "Func", "",      "",     "",    "Regex", "Match", "Bush", "Range"};
// Holds the table to one name for each kind up to Range. It compares lengths only, so kinds that
// trade places in TyKind must trade places here too.
static_assert(std::size(kKindNames) == static_cast<std::size_t>(TyKind::Range) + 1);

// The kind's value is the index, so Class, Enum and Grammar give an empty text; String and
// RuntimeName branch on those three before they come here.
std::string_view primName(TyKind k) { return kKindNames[static_cast<std::size_t>(k)]; }

// The kinds of no arguments and no declaration, which TyKind lists first
// and last.
bool isPrim(TyKind k) { return k <= TyKind::Never || k >= TyKind::Regex; }

// A node that is none of the three declarations gives an empty name.
std::string declName(const ast::Node* decl) {
  if (auto* c = ast::dynCast<ast::ClassDecl>(decl)) return c->Name;
  if (auto* e = ast::dynCast<ast::EnumDecl>(decl)) return e->Name;
  if (auto* g = ast::dynCast<ast::GrammarDecl>(decl)) return g->Name;
  return "";
}

}  // namespace

// The pointer leads into the declaration itself and copies nothing. Null means the declaration
// takes no type parameters at all, which FromChecked counts as an arity of 0.
const std::vector<std::string>* TypeParamsOf(const ast::Node* decl) {
  if (auto* c = ast::dynCast<ast::ClassDecl>(decl)) return &c->TypeParams;
  if (auto* e = ast::dynCast<ast::EnumDecl>(decl)) return &e->TypeParams;
  return nullptr;
}

// An instantiated class or enum leads back to its generic record, with its arguments beside it;
// other types come back as themselves with null arguments. declOf_ is searched by the generic
// record, so each lookup in it goes through here first. The arguments are borrowed from `t`.
InstRecord Instantiated(const tc::Type* t) {
  if (auto* c = tc::as<tc::ClassType>(t); c && c->Generic) return {c->Generic, &c->Args};
  if (auto* e = tc::as<tc::EnumType>(t); e && e->Generic) return {e->Generic, &e->Args};
  return {t, nullptr};
}

// Arguments are written recursively: a Map from Str to a List of Int reads "Map[Str, List[Int]]".
// A Func lists its return type last, so a function of an Int giving a Str reads "Func[Int, Str]".
std::string Ty::String() const {
  std::string out;
  if (kind == TyKind::Class || kind == TyKind::Enum || kind == TyKind::Grammar) {
    if (!module.empty()) out += module + "::";
    out += name;
  } else {
    out += primName(kind);
  }
  if (!args.empty()) {
    out += '[';
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) out += ", ";
      out += args[i]->String();
    }
    out += ']';
  }
  return out;
}

// Unlike String, this leaves out the module and the arguments, so each instantiation of one class
// gives the same name. For a declared type the view points into this Ty.
std::string_view Ty::RuntimeName() const {
  if (kind == TyKind::Class || kind == TyKind::Enum || kind == TyKind::Grammar) return name;
  return primName(kind);
}

// Each Ty is made here at most once per key, which is what makes pointer equality stand for type
// equality. The key takes a copy of `args`, since the originals are moved into the new Ty.
const Ty* TyTable::intern(TyKind k, std::vector<const Ty*> args, const ast::Node* decl, std::string_view module) {
  Key key{k, args, decl};
  auto it = tys_.find(key);
  if (it != tys_.end()) return it->second.get();
  // The module is a fact of the declaration: the key need not hold it.
  auto ty = std::make_unique<Ty>(Ty{k, std::move(args), decl, std::string(module), decl ? declName(decl) : ""});
  // The address is read before the owning pointer moves into the map. The Ty lives on the heap, so
  // the address stays good as tys_ grows.
  const Ty* out = ty.get();
  tys_.emplace(std::move(key), std::move(ty));
  return out;
}

// Null for a kind that needs arguments or a declaration, so no half-made List or Class can be
// interned this way.
const Ty* TyTable::Prim(TyKind k) { return isPrim(k) ? intern(k, {}) : nullptr; }
const Ty* TyTable::List(const Ty* elem) { return intern(TyKind::List, {elem}); }
const Ty* TyTable::Map(const Ty* key, const Ty* val) { return intern(TyKind::Map, {key, val}); }
const Ty* TyTable::Option(const Ty* elem) { return intern(TyKind::Option, {elem}); }
const Ty* TyTable::Result(const Ty* ok, const Ty* err) { return intern(TyKind::Result, {ok, err}); }

// The return type goes last, so `args` is never empty: a function of no parameters giving an Int
// has the arguments {Int}, and the parameters are all but the last.
const Ty* TyTable::Func(const std::vector<const Ty*>& params, const Ty* ret) {
  std::vector<const Ty*> args = params;
  args.push_back(ret);
  return intern(TyKind::Func, std::move(args));
}

const Ty* TyTable::Nominal(TyKind k, const ast::Node* decl, std::string_view module, std::vector<const Ty*> args) {
  return intern(k, std::move(args), decl, module);
}

// Fills both directions: record to declaration, which FromChecked, DeclOf and Admits read, and
// declaration to record and module, which LayoutOf reads. It has to run before a type of the
// declaration is converted, or FromChecked refuses it. `record` must be the generic one, since
// lookups pass through Instantiated.
void TyTable::NameDecl(const tc::Type* record, const ast::Node* decl, std::string module) {
  declOf_[record] = decl;
  named_[decl] = Named{record, std::move(module)};
}

// Converts the parts first and interns the whole from them; the first part that fails ends the
// walk and its message is passed out unchanged. With T standing for Int, a List of T gives the
// very pointer that List(Prim(TyKind::Int)) gives.
std::expected<const Ty*, std::string> TyTable::FromChecked(const tc::Type* t, const Subst& subst) {
  using R = std::expected<const Ty*, std::string>;
  if (!t) return std::unexpected("a value the checker recorded no type for");
  auto sub = [&](const tc::Type* part) { return FromChecked(part, subst); };
  switch (t->kind()) {
    case tc::TypeKind::Prim:
      switch (static_cast<const tc::Prim*>(t)->Kind) {
        case tc::kInt: return Prim(TyKind::Int);
        case tc::kFloat: return Prim(TyKind::Float);
        case tc::kStr: return Prim(TyKind::Str);
        case tc::kBool: return Prim(TyKind::Bool);
        case tc::kUnit: return Prim(TyKind::Unit);
        case tc::kNever: return Prim(TyKind::Never);
        default: return std::unexpected("unknown primitive type");
      }
    case tc::TypeKind::List: {
      R e = sub(tc::as<tc::List>(t)->Elem);
      return e ? R(List(*e)) : e;
    }
    case tc::TypeKind::Option: {
      R e = sub(tc::as<tc::Option>(t)->Elem);
      return e ? R(Option(*e)) : e;
    }
    case tc::TypeKind::Map: {
      auto* m = tc::as<tc::Map>(t);
      R k = sub(m->Key);
      if (!k) return k;
      R v = sub(m->Val);
      return v ? R(Map(*k, *v)) : v;
    }
    case tc::TypeKind::Result: {
      auto* r = tc::as<tc::Result>(t);
      R ok = sub(r->Ok);
      if (!ok) return ok;
      R err = sub(r->Err);
      return err ? R(Result(*ok, *err)) : err;
    }
    case tc::TypeKind::Func: {
      auto* f = tc::as<tc::Func>(t);
      std::vector<const Ty*> params;
      for (const tc::Type* p : f->Params) {
        R pt = sub(p);
        if (!pt) return pt;
        params.push_back(*pt);
      }
      R ret = sub(f->Ret);
      return ret ? R(Func(params, *ret)) : ret;
    }
    case tc::TypeKind::Class:
    case tc::TypeKind::Enum:
    case tc::TypeKind::Grammar: {
      const auto [generic, given] = Instantiated(t);
      auto it = declOf_.find(generic);
      if (it == declOf_.end()) return std::unexpected("no declaration known for type " + t->String());
      const std::vector<std::string>* params = TypeParamsOf(it->second);
      const std::size_t arity = params ? params->size() : 0;
      // A generic named without its arguments is refused here: two parameters against none given
      // is 2 against 0. The check also guards the loop below, which reads through `given` only
      // when the arity, and so the number given, is above zero.
      if (arity != (given ? given->size() : 0))
        return std::unexpected("the checker's type does not tell the type arguments of " + t->String());
      std::vector<const Ty*> args;
      for (std::size_t i = 0; i < arity; ++i) {
        R a = sub((*given)[i]);
        if (!a) return a;
        args.push_back(*a);
      }
      TyKind k = t->kind() == tc::TypeKind::Class ? TyKind::Class
                 : t->kind() == tc::TypeKind::Enum ? TyKind::Enum
                                                   : TyKind::Grammar;
      // The entry exists already, since NameDecl writes named_ whenever it writes declOf_.
      return Nominal(k, it->second, named_[it->second].module, std::move(args));
    }
    case tc::TypeKind::TypeParam: {
      // What a parameter stands for is a finished Ty, so it is returned as it is and not
      // substituted again.
      auto* p = tc::as<tc::TypeParam>(t);
      auto it = subst.find(p->Name);
      if (it != subst.end()) return it->second;
      // The checker reads a `Func[...]` annotation as an open name; the
      // program has no type parameter of that name to speak of.
      if (p->Name == "Func") return std::unexpected("a function value the checker typed only as Func");
      return std::unexpected("a value of type parameter " + p->Name + ", which stands for no type here");
    }
    case tc::TypeKind::Range: return Prim(TyKind::Range);
    case tc::TypeKind::Regex: return Prim(TyKind::Regex);
    case tc::TypeKind::Match: return Prim(TyKind::Match);
    case tc::TypeKind::Bush: return Prim(TyKind::Bush);
    case tc::TypeKind::Unknown: return std::unexpected("a value whose type the checker left unknown");
  }
  return std::unexpected("unknown kind of type");
}

// Takes a generic record or an instantiation of it alike; null when NameDecl was not given the
// type.
const ast::Node* TyTable::DeclOf(const tc::Type* t) const {
  auto it = declOf_.find(Instantiated(t).generic);
  return it == declOf_.end() ? nullptr : it->second;
}

// Matches the checker's type as a pattern against a finished Ty, part by part. A parameter missing
// from `subst` admits whatever stands in its place, and nothing is bound on the way: with K open,
// a Map of K to K admits a Map of Str to Int.
bool TyTable::Admits(const tc::Type* t, const Ty* ty, const Subst& subst) {
  if (!t || !ty) return false;
  switch (t->kind()) {
    case tc::TypeKind::TypeParam: {
      auto it = subst.find(tc::as<tc::TypeParam>(t)->Name);
      return it == subst.end() || it->second == ty;
    }
    case tc::TypeKind::List:
      return ty->kind == TyKind::List && Admits(tc::as<tc::List>(t)->Elem, ty->args[0], subst);
    case tc::TypeKind::Option:
      return ty->kind == TyKind::Option && Admits(tc::as<tc::Option>(t)->Elem, ty->args[0], subst);
    case tc::TypeKind::Map: {
      auto* m = tc::as<tc::Map>(t);
      return ty->kind == TyKind::Map && Admits(m->Key, ty->args[0], subst) && Admits(m->Val, ty->args[1], subst);
    }
    case tc::TypeKind::Result: {
      auto* r = tc::as<tc::Result>(t);
      return ty->kind == TyKind::Result && Admits(r->Ok, ty->args[0], subst) && Admits(r->Err, ty->args[1], subst);
    }
    case tc::TypeKind::Class:
    case tc::TypeKind::Enum: {
      const auto [generic, given] = Instantiated(t);
      auto it = declOf_.find(generic);
      if (it == declOf_.end() || it->second != ty->decl) return false;
      // A record without arguments admits each instantiation of its declaration.
      if (!given) return true;
      if (given->size() != ty->args.size()) return false;
      for (std::size_t i = 0; i < given->size(); ++i)
        if (!Admits((*given)[i], ty->args[i], subst)) return false;
      return true;
    }
    // The remaining kinds are converted whole and compared by pointer. FromChecked refuses an open
    // parameter, so a Func type that mentions one is not admitted.
    default: {
      auto made = FromChecked(t, subst);
      return made && *made == ty;
    }
  }
}

// Joins the module with a dot, where String uses "::". A generic adds two underscores and its
// tags: an enum Pair of Int and Str in no module becomes "Pair__Int_Str".
std::string NominalKey(const Ty* t) {
  std::string key = t->module.empty() ? t->name : t->module + "." + t->name;
  if (t->args.empty()) return key;
  // A generic class is named by its fields' annotations with its arguments
  // put in, a generic enum by its arguments, so each specialisation has a
  // name of its own.
  std::string tags;
  auto add = [&](std::string_view tag) {
    if (!tags.empty()) tags += '_';
    tags += tag;
  };
  // A class or enum argument is tagged by its own key ("compass.Dir"), a
  // list by "List_" and its element's tag ("List_Int").
  auto argTag = [](const Ty* a) {
    std::string lists;
    // Peels nested lists from the outside in, so a List of List of Int gives "List_List_Int".
    for (; a->kind == TyKind::List; a = a->args[0]) lists += "List_";
    return lists + (a->kind == TyKind::Class || a->kind == TyKind::Enum ? NominalKey(a) : a->String());
  };
  if (auto* c = ast::dynCast<ast::ClassDecl>(t->decl)) {
    // A type parameter written alone stands for its argument's tag.
    auto bare = [&](const ast::TypeExpr* ann) {
      auto param = ann && ann->Params.empty() ? std::ranges::find(c->TypeParams, ann->Name) : c->TypeParams.end();
      // The parameter's place in the declaration picks the argument: for parameters K and V given
      // Str and Int, V is at 1 and gives "Int".
      if (param != c->TypeParams.end()) return argTag(t->args[static_cast<std::size_t>(param - c->TypeParams.begin())]);
      return ann ? ann->Name : std::string();
    };
    // Field order decides the name: with K as Str and V as Int, a class Pair with a field of K and
    // then a List of V becomes "Pair__Str_List_Int".
    for (const ast::Field* f : c->Fields) {
      const ast::TypeExpr* ann = f->TypeAnn;
      // A list field is tagged "List_" and its element's tag ("List_Int").
      if (ann && ann->Name == "List" && ann->Params.size() == 1) add("List_" + bare(ann->Params[0]));
      else add(bare(ann));
    }
  } else {
    for (const Ty* a : t->args) add(argTag(a));
  }
  return key + "__" + tags;
}

// Builds a layout once per Ty and keeps it in layouts_, which owns it. Only the Tys of fields and
// payloads are found, not their layouts, so a class with a field of its own type does not recurse
// without end.
std::expected<const Layout*, std::string> TyTable::LayoutOf(const Ty* t, bool untoldAsUnit) {
  if (auto it = layouts_.find(t); it != layouts_.end()) return it->second.get();
  auto layout = std::make_unique<Layout>();
  switch (t->kind) {
    case TyKind::Option:
      // The order of the parts sets their indices in partIndex: None is 0 and Some 1, as below Ok
      // is 0 and Err 1.
      layout->parts = {{"None", {}}, {"Some", {{"val", t->args[0]}}}};
      break;
    case TyKind::Result:
      layout->parts = {{"Ok", {{"ok", t->args[0]}}}, {"Err", {{"err", t->args[1]}}}};
      break;
    case TyKind::Class:
    case TyKind::Enum: {
      auto named = named_.find(t->decl);
      if (named == named_.end()) return std::unexpected("no checker record for " + t->String());
      // The instantiation's arguments stand for the declaration's parameters.
      Subst subst;
      // The record found by declaration still speaks of the parameters, so they are paired with
      // the arguments by position: for a Box of T given Int, a field of type T gets an Int slot.
      if (const std::vector<std::string>* params = TypeParamsOf(t->decl))
        for (std::size_t i = 0; i < params->size() && i < t->args.size(); ++i) subst[(*params)[i]] = t->args[i];
      if (auto* c = tc::as<tc::ClassType>(named->second.record)) {
        Layout::Part part;
        for (const tc::FieldInfo& f : c->Fields) {
          auto ft = FromChecked(f.Type, subst);
          // With `untoldAsUnit` a field whose type cannot be converted still takes a slot, as
          // Unit, so the fields after it keep their indices. Enum payloads have no such fallback
          // and fail below.
          if (!ft && !untoldAsUnit) return std::unexpected("field " + f.Name + " of " + t->String() + ": " + ft.error());
          part.slots.push_back({f.Name, ft ? *ft : Prim(TyKind::Unit)});
        }
        layout->parts.push_back(std::move(part));
        // Read from the stored part, since `part` has just been moved from.
        const std::vector<LayoutSlot>& slots = layout->parts.back().slots;
        layout->fieldIndex.reserve(slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i) layout->fieldIndex.emplace(slots[i].name, static_cast<int>(i));
      } else if (auto* e = tc::as<tc::EnumType>(named->second.record)) {
        // Each variant is one part, in declaration order, and its payloads are named by position:
        // a variant of two has the slots "_0" and "_1".
        for (const tc::EnumVariantInfo& v : e->Variants) {
          Layout::Part part{v.Name, {}};
          for (std::size_t i = 0; i < v.Params.size(); ++i) {
            auto pt = FromChecked(v.Params[i], subst);
            if (!pt) return std::unexpected("variant " + v.Name + " of " + t->String() + ": " + pt.error());
            std::string slot = "_";
            slot += std::to_string(i);
            part.slots.push_back({std::move(slot), *pt});
          }
          layout->parts.push_back(std::move(part));
        }
      } else {
        return std::unexpected("no layout for " + t->String());
      }
      break;
    }
    default: return std::unexpected("no layout for " + t->String());
  }
  layout->partIndex.reserve(layout->parts.size());
  for (std::size_t i = 0; i < layout->parts.size(); ++i)
    layout->partIndex.emplace(layout->parts[i].name, static_cast<int>(i));
  const Layout* out = layout.get();
  // Reached only by a complete layout; the error returns above leave nothing in the cache, so a
  // later call tries again.
  layouts_.emplace(t, std::move(layout));
  return out;
}

}  // namespace vorn::lower
