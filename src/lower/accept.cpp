// The acceptance pass (accept.h). The predicates are grouped under the row
// of codegen/refusals.def they decide, each saying what it refuses and why
// a built program cannot have it; none throws: each hands its refusal back.
#include "lower/accept.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <map>
#include <ranges>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ast/children.h"
#include "codegen/astwalk.h"
#include "codegen/subshape.h"
#include "codegen/gentags.h"
#include "codegen/grammar.h"
#include "codegen/lambdascan.h"
#include "codegen/naming.h"
#include "codegen/regexparse.h"
#include "codegen/types.h"
#include "lower/instances.h"
#include "lower/slot_scope.h"
#include "peg/peg.h"
#include "prelude/builtins.h"
#include "regex/regex.h"
#include "text/format.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::lower {

namespace {

namespace tc = typecheck;
using codegen::Refused;
using codegen::Rule;
using Found = std::optional<Refused>;
template <class T>
using Table = std::map<std::string, T, std::less<>>;

// The tag the back end gives a value of a scalar type; empty for
// other types.
std::string_view scalarTag(const tc::Type* t) {
  const codegen::Found k = codegen::ctypeFromCheckedType(t);
  return k.found && k.kind <= codegen::kFloat ? codegen::name(k.kind) : std::string_view{};
}

bool unitType(const tc::Type* t) {
  const codegen::Found k = codegen::ctypeFromCheckedType(t);
  return k.found && k.kind == codegen::kUnit;
}

// Int, Float and Str: their C types are apart, so a value of one read as
// another is read wrongly (a Bool is an Int in C).
bool tagsApart(std::string_view tag) { return tag == "Int" || tag == "Float" || tag == "Str"; }

// The tags of an instantiation's arguments joined by "_" (Int_Str), as the
// back end names its copy; none where an argument is no scalar.
std::optional<std::string> scalarTags(const tc::TypeList& args) {
  std::string tags;
  for (const tc::Type* a : args) {
    const std::string_view tag = scalarTag(a);
    if (tag.empty()) return std::nullopt;
    if (!tags.empty()) tags += '_';
    tags += tag;
  }
  return tags;
}

// The sub the checker recorded a call reaching, where its callee is of
// `kind`; null for another callee and for none.
const ast::SubDecl* subOfKind(const tc::Callee* callee, tc::CalleeKind kind = tc::CalleeKind::Sub) {
  return callee && callee->Kind == kind ? ast::dynCast<ast::SubDecl>(callee->Decl) : nullptr;
}

Refused at(const ast::Node* n, Rule rule, std::string_view msg) {
  std::string text = codegen::pos(n);
  text += ": ";
  text += msg;
  return Refused{rule, std::move(text)};
}

// The refusals of rows met by the kinds of the values they compute:
// decided where the checker's types tell them, and in a
// generic sub's body for each instantiation the pass knows of.
Refused strReceiver(const ast::Node* call, std::string_view row, std::string_view got) {
  return at(call, Rule::genericBuiltin, std::string(row) + " requires a Str receiver, got " + std::string(got));
}

Refused numericElements(const ast::Node* call, std::string_view row, std::string_view elem) {
  return at(call, Rule::elementKind,
            std::string(row) + " requires List[Int] or List[Float] for codegen, got List[" + std::string(elem) + "]");
}

Refused boolPredicate(const ast::Node* call) {
  return at(call, Rule::genericBuiltin, "filter predicate must be Bool for codegen");
}

Refused mapSetKey(const ast::Node* call, std::string_view got) {
  return at(call, Rule::genericBuiltin, "set key must be Str for codegen, got " + std::string(got));
}

Refused mapSetValue(const ast::Node* call, std::string_view got, std::string_view held) {
  return at(call, Rule::genericBuiltin,
            "set value type " + std::string(got) + " does not match Map[Str, " + std::string(held) + "] for codegen");
}

// The refusal of a call of generic sub `key` given an argument of a type
// its copies cannot be made for.
Refused unspecializable(const ast::Node* call, const std::string& key) {
  return at(call, Rule::genericCall,
            "codegen supports generic sub " + key +
                " specialization parameters as Int, Bool, Str, Float, List, Map, Option, Result, a function "
                "value, a class, or an enum only");
}

// The refusal of a copy of sub `s` (generic, or taking a function its
// callers give) whose body yields a value of kind `got` where its result,
// for the types that call gives it, is of kind `want` (Verdict::copyResults).
Refused copyResult(const ast::SubDecl* s, std::string_view want, std::string_view got) {
  const std::string w(want), g(got);
  if (!s->TypeParams.empty())
    return at(s, Rule::returnKind,
              "generic sub " + s->Name + " returns " + w + " for the types a call gives it, but its body yields " +
                  g + "; give its result a type parameter of its own");
  return at(s, Rule::returnKind,
            "sub " + s->Name + " returns " + w + ", but with the function a call gives it its body yields " + g +
                "; give it a function that returns " + w);
}

// The refusal of the text of a value of class `decl` asked for at `where`
// (print, a piece): the text is written field by field, and a field the
// build cannot hold has none. Decided in code that is not generic at the
// node, in a generic sub's copies for the copies (Verdict::inCopies).
std::optional<Refused> classTextRefusal(const ast::Node* where, const ast::ClassDecl* decl) {
  for (const ast::Field* f : decl->Fields)
    if (!codegen::classFieldNativeType(f->TypeAnn).found)
      return at(where, Rule::unprintable, "codegen cannot write the text of " + decl->Name + " field " + f->Name);
  return std::nullopt;
}

// The refusal of an enum whose payload position `slot` holds an enum by
// value and another kind, at its declaration: of an enum that is not
// generic with the sections, of a generic one's instances
// (Verdict::instanceMixes) where the lowering lays one out.
Refused mixedPayload(const ast::Node* decl, std::size_t slot) {
  return at(decl, Rule::enumPayload,
            "codegen does not support enum payload slot " + std::to_string(slot) +
                " mixing enum and non-identical storage types");
}

}  // namespace

bool NamesTypeParam(const ast::TypeExpr* t, const std::vector<std::string>& params) {
  if (!t) return false;
  if (std::ranges::find(params, t->Name) != params.end()) return true;
  return std::ranges::any_of(t->Params, [&](const ast::TypeExpr* p) { return NamesTypeParam(p, params); });
}

namespace {

struct Unit {
  std::string alias;
  const ast::Program* prog;
  const tc::TypeInfo* info;

  // A declaration's key: its name behind the module's alias.
  std::string key(std::string_view name) const { return codegen::qualifyModuleName(alias, name); }
  // Whether `d` is one of the module's top-level declarations.
  bool declares(const ast::Node* d) const { return std::ranges::find(prog->Decls, d) != prog->Decls.end(); }
};

// The subs of a declaration: a sub itself, or a class's or enum's methods.
std::vector<const ast::SubDecl*> subsOf(const ast::Node* d) {
  if (auto* s = ast::dynCast<ast::SubDecl>(d)) return {s};
  if (auto* c = ast::dynCast<ast::ClassDecl>(d)) return {c->Subs.begin(), c->Subs.end()};
  if (auto* e = ast::dynCast<ast::EnumDecl>(d)) return {e->Subs.begin(), e->Subs.end()};
  return {};
}

// The result the checker inferred for a sub compiled as written (no type
// parameters, no function taken or given, every parameter annotated)
// without a result type, which the back end takes as its C result; null
// for another sub.
const tc::Type* inferredResult(const ast::SubDecl* s, const tc::TypeInfo* info) {
  if (s->RetType || !s->TypeParams.empty() || codegen::subReturnsFunc(s) || codegen::openFuncSub(s) ||
      std::ranges::any_of(s->Params, [](const ast::Param* p) { return !p->TypeAnn && p->Name != "$self"; }))
    return nullptr;
  const tc::Func* sig = tc::SubSig(info, s);
  return sig ? sig->Ret : nullptr;
}

// Such a sub whose result the checker could not tell: the back end has no
// C type for it.
bool resultUntold(const ast::SubDecl* s, const tc::TypeInfo* info) { return tc::isUnknown(inferredResult(s, info)); }

// ---- runtimeFault -----------------------------------------------------------

// A built program starts at the root module's `main`, called with nothing;
// the interpreter stops at a missing one, or one with parameters, only when
// it runs. Its result is the exit status, so it is an Int or nothing (the
// checker refuses other results).
Found mainSub(const std::vector<Unit>& units) {
  for (const ast::Node* d : units.front().prog->Decls)
    if (auto* s = ast::dynCast<ast::SubDecl>(d); s && s->Name == "main") {
      if (!s->Params.empty()) return at(s, Rule::runtimeFault, "codegen requires main() to take no parameters");
      assert(!s->RetType || codegen::annotationNames(s->RetType, "Int") ||
             codegen::annotationNames(s->RetType, "Unit"));
      return std::nullopt;
    }
  return Refused{Rule::runtimeFault, "vorn: no main() function defined"};
}

// The interpreter fails on a binding without `mut` of a name its block
// already holds immutably only when it runs it. Refused where the C
// scopes are the interpreter's: the statements of a sub's own block, whose
// names start as its parameters' (elsewhere it is not built yet). Refused
// before the value is computed; a refused binding binds nothing.
void immutableRebindings(const ast::SubDecl* s, std::unordered_map<const ast::Node*, Refused>& out) {
  if (!s->Body) return;
  std::unordered_map<std::string_view, bool> mut;  // the block's names: whether mutable
  for (const ast::Param* p : s->Params) mut[p->Name] = false;
  for (const ast::Stmt* st : s->Body->Stmts) {
    auto* b = ast::dynCast<ast::BindingStmt>(st);
    if (!b) continue;
    auto [it, fresh] = mut.try_emplace(b->Name, b->Mut);
    if (!fresh && !b->Mut && !it->second)
      out.try_emplace(b, at(b, Rule::runtimeFault, "codegen cannot reassign immutable binding " + b->Name));
    it->second = it->second || b->Mut;
  }
}

// ---- nulByte --------------------------------------------------------------

// A Str of a built program is a C string, ended by its first NUL byte. No
// escape makes a NUL and a program reads no input, so the only way one gets
// into a value is a literal holding it, whose text would be cut short
// everywhere it goes.
Found nulByte(const std::vector<Unit>& units) {
  auto hasNul = [](std::string_view t) { return t.find('\0') != std::string_view::npos; };
  Found found;
  auto refuse = [&](const ast::Node* n, std::string_view what) {
    if (!found) found = at(n, Rule::nulByte, "codegen does not support a NUL byte in " + std::string(what));
  };
  for (const Unit& u : units) {
    codegen::walkTreeIf(u.prog, [&](const ast::Node* n) {
      if (found) return false;
      if (auto* s = ast::dynCast<ast::StringLiteral>(n); s && hasNul(s->Value)) refuse(n, "a string literal");
      if (auto* r = ast::dynCast<ast::RegexLiteral>(n)) {
        bool nul = hasNul(r->Pattern);
        for (const ast::RegexPart* p : r->Parts) nul = nul || hasNul(p->Text);
        if (nul) refuse(n, "a regex literal");
      }
      if (auto* g = ast::dynCast<ast::GrammarDecl>(n))
        for (const ast::Production* p : g->Productions)
          if (hasNul(p->Body)) refuse(p->Pos.Line ? static_cast<const ast::Node*>(p) : n, "grammar " + g->Name);
      return !found;
    });
  }
  return found;
}

// ---- nameClash --------------------------------------------------------------

// A specialisation is keyed and named by its generic's name, "__" and type
// tags (Box[T] at Int is Box__Int). A declaration of such a name would share
// its table entry and C name and silently stand in for it, whether or not
// the generic is ever specialised there.
Found nameClashWithSpecialisation(const std::vector<Unit>& units) {
  struct Generic {
    std::string key;
    std::string_view what;
  };
  auto clash = [](const ast::Node* d, std::string_view what, const std::string& key,
                  const std::vector<Generic>& generics) -> Found {
    for (const Generic& g : generics)
      if (key.starts_with(g.key + "__"))
        return at(d, Rule::nameClash,
                  "codegen cannot name " + std::string(what) + " " + key +
                      ": the name is that of a specialisation of generic " + std::string(g.what) + " " + g.key);
    return std::nullopt;
  };
  // A class or an enum: its own name, then its methods' (keyed behind it).
  auto owner = [&](const ast::Node* d, std::string_view what, const std::string& key,
                   const std::vector<Generic>& types, const std::vector<ast::SubDecl*>& subs) -> Found {
    if (Found r = clash(d, what, key, types)) return r;
    std::vector<Generic> generics;
    for (const ast::SubDecl* m : subs)
      if (!m->TypeParams.empty()) generics.push_back({key + "." + m->Name, "method"});
    for (const ast::SubDecl* m : subs)
      if (Found r = clash(m, "method", key + "." + m->Name, generics)) return r;
    return std::nullopt;
  };
  for (const Unit& u : units) {
    std::vector<Generic> types, subs;
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && !c->TypeParams.empty())
        types.push_back({u.key(c->Name), "class"});
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && !e->TypeParams.empty())
        types.push_back({u.key(e->Name), "enum"});
      if (auto* s = ast::dynCast<ast::SubDecl>(d); s && !s->TypeParams.empty())
        subs.push_back({u.key(s->Name), "sub"});
    }
    for (const ast::Node* d : u.prog->Decls) {
      Found r;
      if (auto* c = ast::dynCast<ast::ClassDecl>(d)) r = owner(d, "class", u.key(c->Name), types, c->Subs);
      else if (auto* e = ast::dynCast<ast::EnumDecl>(d)) r = owner(d, "enum", u.key(e->Name), types, e->Subs);
      else if (auto* s = ast::dynCast<ast::SubDecl>(d)) r = clash(d, "sub", u.key(s->Name), subs);
      if (r) return r;
    }
  }
  return std::nullopt;
}

// Every node of a tree, annotations and interpolation pieces included.
void everyNode(const ast::Node* n, const std::function<void(const ast::Node*)>& visit) {
  if (!n) return;
  visit(n);
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces)
      if (p) everyNode(p->Expr, visit);
  ast::forEachChild(n, [&](const ast::Node* k) { everyNode(k, visit); });
}

// The first refusal `refusal` gives at a node of a module the checker
// typed, the root module first and each in the order of its text.
Found firstAtNode(const std::vector<Unit>& units, const std::function<Found(const Unit&, const ast::Node*)>& refusal) {
  for (const Unit& u : units) {
    if (!u.info) continue;
    Found found;
    everyNode(u.prog, [&](const ast::Node* n) {
      if (!found) found = refusal(u, n);
    });
    if (found) return found;
  }
  return std::nullopt;
}

// ---- funcArgument: a function over carriers given to a sub taking one ------

// A plain sub taking a function without a full annotation is copied per
// signature of the functions its callers give, before any body; a
// signature holds Int, Bool, Str and Float parameters and such a result or
// Unit. A function taking or giving an Option or a Result has none: the
// first call giving one, root module first and in the order of the text,
// is refused.
Found carrierFuncArguments(const std::vector<Unit>& units) {
  auto carrier = [](const tc::Type* t) { return tc::is<tc::Option>(t) || tc::is<tc::Result>(t); };
  return firstAtNode(units, [&](const Unit& u, const ast::Node* n) -> Found {
    auto* call = ast::dynCast<ast::CallExpr>(n);
    const ast::SubDecl* d = call ? subOfKind(tc::CalleeOf(u.info, call)) : nullptr;
    if (!d || !d->TypeParams.empty() || !codegen::openFuncSub(d) || !call->Named.empty() ||
        call->Args.size() != d->Params.size())
      return std::nullopt;
    for (std::size_t i = 0; i < d->Params.size(); ++i) {
      auto* f = tc::as<tc::Func>(tc::TypeOf(u.info, call->Args[i]));
      if (!codegen::openFuncParam(d, d->Params[i]) || !f ||
          (std::ranges::none_of(f->Params, carrier) && !carrier(f->Ret)))
        continue;
      const Unit* home = &u;
      for (const Unit& m : units)
        if (m.declares(d)) home = &m;
      return at(call, Rule::funcArgument,
                "codegen supports the function given to " + home->key(d->Name) + " parameter " + d->Params[i]->Name +
                    " only with Int, Bool, Str or Float parameters and an Int, Bool, Str, Float or Unit result");
    }
    return std::nullopt;
  });
}

// ---- genericCall: a copy of a generic sub for arguments it cannot hold ----

// A generic sub's parameter `i` annotated with a generic class of its module
// over type parameters of the sub alone (`$p: Pair[A, B]`) that no other
// parameter names: the checker's class types carry no type arguments, so
// the back end binds none of them from the call and its copy names
// the class's template, which has no struct. Null where any is bound.
const ast::ClassDecl* unboundGenericClass(const Unit& u, const ast::SubDecl* decl, std::size_t i) {
  const ast::TypeExpr* t = decl->Params[i]->TypeAnn;
  if (!t || t->Params.empty()) return nullptr;
  const ast::ClassDecl* cls = nullptr;
  for (const ast::Node* d : u.prog->Decls)
    if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && c->Name == t->Name) cls = c;
  if (!cls || cls->TypeParams.size() != t->Params.size()) return nullptr;
  std::vector<std::string> named;
  for (const ast::TypeExpr* a : t->Params) {
    if (!a->Params.empty() || std::ranges::find(decl->TypeParams, a->Name) == decl->TypeParams.end()) return nullptr;
    named.push_back(a->Name);
  }
  for (std::size_t j = 0; j < decl->Params.size(); ++j)
    if (j != i && NamesTypeParam(decl->Params[j]->TypeAnn, named)) return nullptr;
  return cls;
}

// Whether annotation `t` of a parameter of `decl` is one of its type
// parameters, bare (`$x: T`).
bool namesTypeParamAlone(const ast::SubDecl* decl, const ast::TypeExpr* t) {
  return t && t->Params.empty() && std::ranges::find(decl->TypeParams, t->Name) != decl->TypeParams.end();
}

// A function value whose parameters and result are Int, Bool, Str or
// Float (or nothing, for the result): the kind a copy could be given.
bool heldFunctionArg(const tc::Type* t) {
  auto* f = tc::as<tc::Func>(t);
  return f && std::ranges::all_of(f->Params, [](const tc::Type* p) { return !scalarTag(p).empty(); }) &&
         (!scalarTag(f->Ret).empty() || unitType(f->Ret));
}

// The name of the generic class or enum whose template (the declaration,
// no type arguments) the checker typed a value as; empty for any other.
std::string_view genericTemplate(const tc::Type* t) {
  if (auto* c = tc::as<tc::ClassType>(t); c && !c->TypeParams.empty() && !c->Generic) return c->Name;
  if (auto* e = tc::as<tc::EnumType>(t); e && !e->TypeParams.empty() && !e->Generic) return e->Name;
  return {};
}

// Whether the back end makes its copy for one such call; if not, the
// refusal of the call's parameters where it is told (`r`).
bool genericCallCopied(const Unit& u, const ast::CallExpr* call, Found& r) {
  auto* id = ast::dynCast<ast::IdentExpr>(call->Callee);
  auto* decl = subOfKind(tc::CalleeOf(u.info, call));
  if (!id || !call->Named.empty() || !decl || decl->TypeParams.empty() || !u.declares(decl)) return false;
  const tc::Func* sig = tc::CallSig(u.info, call);
  if (!sig || sig->Params.size() != decl->Params.size() || call->Args.size() != decl->Params.size()) return false;
  // A function given for a type parameter that the result is: no copy
  // gives a function back. Refused once every other parameter is told.
  bool givesFunction = false;
  for (std::size_t i = 0; i < decl->Params.size(); ++i) {
    bool called = false;
    auto calls = [&](const ast::Node* n) {
      auto* c = ast::dynCast<ast::CallExpr>(n);
      auto* f = c ? ast::dynCast<ast::IdentExpr>(c->Callee) : nullptr;
      called = called || (f && f->Name == decl->Params[i]->Name);
      return !called;
    };
    codegen::walkTreeIf(decl->Body, calls);
    codegen::walkTreeIf(decl->ExprBody, calls);
    const tc::Type* arg = tc::TypeOf(u.info, call->Args[i]);
    const tc::Type* param = sig->Params[i];
    // A function given back, bare or in a carrier.
    auto* optOut = tc::as<tc::Option>(sig->Ret);
    auto* resOut = tc::as<tc::Result>(sig->Ret);
    const bool functionOut = tc::is<tc::Func>(sig->Ret) || (optOut && tc::is<tc::Func>(optOut->Elem)) ||
                             (resOut && (tc::is<tc::Func>(resOut->Ok) || tc::is<tc::Func>(resOut->Err)));
    if (!called && param && arg && heldFunctionArg(arg) && functionOut &&
        namesTypeParamAlone(decl, decl->Params[i]->TypeAnn)) {
      givesFunction = true;
      continue;
    }
    // A function of other kinds given for a bare type parameter has no
    // copy either where the copy would hold it: given back, its type left
    // open, or taking a function (one the copy only drops is built).
    auto* fn = tc::as<tc::Func>(arg);
    const bool unheldFunction =
        !called && fn && !heldFunctionArg(arg) && namesTypeParamAlone(decl, decl->Params[i]->TypeAnn) &&
        (tc::is<tc::Func>(sig->Ret) || tc::openType(arg) || std::ranges::any_of(fn->Params, [](const tc::Type* p) {
           // A lambda's parameter annotated `Func[...]` is typed as the bare name Func.
           auto* named = tc::as<tc::TypeParam>(p);
           return tc::is<tc::Func>(p) || (named && named->Name == "Func");
         }));
    if (!unheldFunction && (called || !param || tc::is<tc::Func>(param) || (arg && tc::is<tc::Func>(arg))))
      return false;
    if (unheldFunction || !codegen::specializable(param)) {
      r = unspecializable(call, u.key(decl->Name));
      return false;
    }
    // The generic left unbound: a class no other parameter binds, or the
    // enum of a bare variant fixing none of its parameters, whose type is
    // the enum's template.
    std::string_view unbound;
    auto* en = ast::isa<ast::PascalExpr>(call->Args[i]) ? tc::as<tc::EnumType>(arg) : nullptr;
    if (const ast::ClassDecl* c = unboundGenericClass(u, decl, i)) unbound = c->Name;
    else if (en && (!en->TypeParams.empty() || (en->Generic && std::ranges::any_of(en->Args, tc::openType))))
      unbound = en->Name;
    else if (const ast::TypeExpr* t = decl->Params[i]->TypeAnn;
             namesTypeParamAlone(decl, t) || (t && t->Params.empty() && t->Name == genericTemplate(arg)))
      unbound = genericTemplate(arg);
    if (!unbound.empty()) {
      r = at(call, Rule::genericCall,
             "codegen cannot specialize generic sub " + u.key(decl->Name) + ": parameter " + decl->Params[i]->Name +
                 " names the generic " + std::string(unbound) + " without bound type arguments");
      return false;
    }
  }
  // A function given back, a carrier result it cannot copy (one holding
  // other than Int, Bool, Str or Float, or a side the call does not tell)
  // or a list or map of elements the call does not tell, is refused;
  // another result is refused apart, not told here; one naming a generic
  // class is left out too.
  auto unheld = [](const tc::Type* t) { return scalarTag(t).empty(); };
  auto* optRet = tc::as<tc::Option>(sig->Ret);
  auto* resRet = tc::as<tc::Result>(sig->Ret);
  auto* listRet = tc::as<tc::List>(sig->Ret);
  auto* mapRet = tc::as<tc::Map>(sig->Ret);
  const bool untoldElements = (listRet && tc::openType(listRet->Elem)) || (mapRet && tc::openType(mapRet->Val));
  if (givesFunction || untoldElements || (optRet && unheld(optRet->Elem)) ||
      (resRet && (unheld(resRet->Ok) || unheld(resRet->Err)))) {
    r = at(call, Rule::genericCall,
           "codegen supports generic sub " + u.key(decl->Name) +
               " specialization returns as Int, Bool, Str, Float, Unit, Option, Result, a class, or an enum only");
    return false;
  }
  return sig->Ret && codegen::specializable(sig->Ret, true) && !tc::is<tc::ClassType>(sig->Ret);
}

// The back end makes a copy of a generic sub for each call's types before
// it compiles any body, and refuses a call whose parameter type it has no
// copy for (a Map of enum values, `append(%toks, $tok)`, or a
// generic class it binds no argument of), naming the sub, at the first
// such call in the order it makes the copies. Decided where every call
// naming a generic sub in the program is written in a plain sub of one
// module outside pieces (and lambdas, but for calls of literals and
// variants: a bare variant of a generic enum fixing no parameter gives
// the enum unbound), the copies of the calls before that
// one being made, with no generic method and no sub taking an open
// function (whose copies are made first, or in an order of their own; the
// class and enum copies, made before, refuse nothing; one no name in the
// program reaches has no copies), no piece the scan
// cannot read, and nothing typed apart: no parameter the sub
// calls, no function given.
Found genericCallParams(const std::vector<Unit>& units) {
  std::set<std::string, std::less<>> generic, copiedPerFunction;
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      for (const ast::SubDecl* s : subsOf(d)) {
        if (codegen::openFuncSub(s) && !ast::isa<ast::SubDecl>(d)) return std::nullopt;
        if (codegen::openFuncSub(s)) copiedPerFunction.insert(s->Name);
        if (s->TypeParams.empty()) continue;
        if (!ast::isa<ast::SubDecl>(d)) return std::nullopt;
        generic.insert(s->Name);
      }
  if (generic.empty()) return std::nullopt;
  // The sub a name, a method or a module's member names.
  auto nameOf = [](const ast::Node* n) -> std::string_view {
    if (auto* id = ast::dynCast<ast::IdentExpr>(n)) return id->Name;
    if (auto* f = ast::dynCast<ast::FieldExpr>(n)) return f->Name;
    if (auto* q = ast::dynCast<ast::QualifiedExpr>(n)) return q->Member;
    return {};
  };
  std::unordered_set<const ast::CallExpr*> found;
  const Unit* in = nullptr;
  bool unscanned = false;
  for (const Unit& u : units)
    everyNode(u.prog, [&](const ast::Node* n) {
      if (auto* lit = ast::dynCast<ast::StringLiteral>(n)) {
        unscanned = unscanned || lit->Unclosed != std::string::npos;
        for (const ast::InterpPiece* p : lit->Pieces) unscanned = unscanned || !p || !p->Expr;
      }
      unscanned = unscanned || copiedPerFunction.contains(nameOf(n));
      auto* c = ast::dynCast<ast::CallExpr>(n);
      if (!c || !generic.contains(nameOf(c->Callee))) return;
      unscanned = unscanned || (in && in != &u);
      found.insert(c);
      in = &u;
    });
  if (unscanned || found.empty() || !in->info) return std::nullopt;
  // The calls in the order the copies are made: the plain subs in
  // declaration order, each call before its arguments. Every one must be
  // written outside pieces, and outside lambdas but where its arguments are
  // literals and variants, which the scan types alike wherever they stand.
  std::vector<const ast::CallExpr*> ordered;
  std::unordered_set<const ast::CallExpr*> plain;
  auto constantArgs = [](const ast::CallExpr* c) {
    bool constant = true;
    for (const ast::Node* a : c->Args)
      everyNode(a, [&](const ast::Node* n) {
        constant = constant && !ast::isa<ast::IdentExpr>(n) && !ast::isa<ast::LambdaExpr>(n) &&
                   !ast::isa<ast::FieldExpr>(n) && !ast::isa<ast::StringLiteral>(n);
      });
    return constant;
  };
  // A call in a generic sub's body is met in that sub's copies, after the
  // call making the first of them: the calls are decided up to it.
  std::unordered_set<const ast::CallExpr*> inCopies;
  std::unordered_set<const ast::SubDecl*> calling;
  for (const ast::Node* d : in->prog->Decls) {
    auto* s = ast::dynCast<ast::SubDecl>(d);
    if (!s || s->TypeParams.empty()) continue;
    auto inBody = [&](const ast::Node* n) {
      if (auto* c = ast::dynCast<ast::CallExpr>(n); c && found.contains(c)) {
        inCopies.insert(c);
        calling.insert(s);
      }
    };
    everyNode(s->Body, inBody);
    everyNode(s->ExprBody, inBody);
  }
  for (const ast::Node* d : in->prog->Decls) {
    auto* s = ast::dynCast<ast::SubDecl>(d);
    if (!s || !s->TypeParams.empty()) continue;
    int lambdas = 0;
    std::function<bool(const ast::Node*)> visit = [&](const ast::Node* n) {
      if (auto* c = ast::dynCast<ast::CallExpr>(n); c && found.contains(c) && (lambdas == 0 || constantArgs(c)))
        plain.insert(c);
      if (ast::isa<ast::LambdaExpr>(n)) {
        ++lambdas;
        auto* l = ast::cast<ast::LambdaExpr>(n);
        codegen::walkTreeIf(l->Body, visit);
        codegen::walkTreeIf(l->ExprBody, visit);
        --lambdas;
        return false;
      }
      return !ast::isa<ast::StringLiteral>(n);
    };
    codegen::walkTreeIf(s->Body, visit);
    codegen::walkTreeIf(s->ExprBody, visit);
    codegen::scanCallSites(s, [&](const ast::CallExpr* c) {
      if (found.contains(c)) ordered.push_back(c);
    });
  }
  if (plain.size() + inCopies.size() != found.size() || ordered.size() != plain.size()) return std::nullopt;
  for (const ast::CallExpr* call : ordered) {
    Found r;
    if (!genericCallCopied(*in, call, r)) return r;
    if (calling.contains(subOfKind(tc::CalleeOf(in->info, call)))) return std::nullopt;
  }
  return std::nullopt;
}

// The refusal of `who`, whose C name `cname` another name, `other`, already holds.
Refused cNameTaken(const ast::Node* n, std::string_view who, std::string_view cname, std::string_view other) {
  return at(n, Rule::nameClash,
            "codegen cannot name " + std::string(who) + ": its C name " + std::string(cname) + " is also that of " +
                std::string(other));
}

// Escaping is not one to one ($x🙂 and $xu1f642 both give vv_d_xu1f642),
// and every name of a function is one C local: two names a function binds
// that meet in one C name cannot both be kept apart. The lambdas in a body
// count with it, as their captures are its locals.
Found nameClashOfLocals(const std::vector<Unit>& units) {
  auto check = [](const ast::SubDecl* s) -> Found {
    Table<std::string> seen;
    Found found;
    auto claim = [&](const ast::Node* n, const std::string& name) {
      std::string cname = codegen::mangle(name);
      auto [it, fresh] = seen.emplace(cname, name);
      if (!fresh && it->second != name) found = cNameTaken(n, name, cname, it->second);
    };
    codegen::walkTreeIf(s, [&](const ast::Node* n) {
      if (found) return false;
      codegen::forEachNameBound(n, [&](const std::string& v) {
        if (!found) claim(n, v);
      });
      return !found;
    });
    return found;
  };
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      for (const ast::SubDecl* s : subsOf(d))
        if (Found r = check(s)) return r;
  return std::nullopt;
}

// The subs the build compiles as written, and the generic ones among its
// plain subs, in the order it takes them: module by module (the root
// first), each module's plain subs but the root's main, then the methods of
// its classes, then of its enums, that are not generic, each in
// declaration order. `visit` is given the sub's module and declaration.
void forEachSubInOrder(const std::vector<Unit>& units,
                       const std::function<void(const Unit&, const ast::Node*, const ast::SubDecl*)>& visit) {
  for (const Unit& u : units) {
    for (const ast::Node* d : u.prog->Decls)
      if (auto* s = ast::dynCast<ast::SubDecl>(d); s && !(&u == &units.front() && s->Name == "main")) visit(u, d, s);
    for (const ast::Node* d : u.prog->Decls)
      if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && c->TypeParams.empty())
        for (const ast::SubDecl* m : c->Subs) visit(u, d, m);
    for (const ast::Node* d : u.prog->Decls)
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && e->TypeParams.empty())
        for (const ast::SubDecl* m : e->Subs) visit(u, d, m);
  }
}

// The name of the function the build lifts the lambda it numbers `count`
// into (one count over the modules, behind the module's alias in a module).
std::string lambdaName(const Unit& u, int count) {
  return (u.alias.empty() ? "" : u.alias + "_") + "lambda_" + std::to_string(count);
}

// The build claims the C names of the functions it compiles as written in
// that order (forEachSubInOrder), of two subs of one key only the later
// (the one every call reaches). Escaping keeps "_", so
// two keys can meet in one C name (method b_c of A and c of A_b): the later
// is refused. Then the functions of the lambdas it lifts (lambdaName): one
// named as a sub is refused at the lambda. (An enum
// specialisation's subs are named by its capitalised key, which no other
// name meets.)
Found nameClashOfFunctions(const std::vector<Unit>& units) {
  struct Claim {
    const ast::SubDecl* sub;
    std::string alias, owner, key;
    bool isEnum;
  };
  std::vector<Claim> claims;
  Table<const ast::SubDecl*> current;  // key → the sub the build compiles under it
  forEachSubInOrder(units, [&](const Unit& u, const ast::Node* d, const ast::SubDecl* s) {
    if (codegen::openFuncSub(s)) return;
    auto* e = ast::dynCast<ast::EnumDecl>(d);
    auto* c = ast::dynCast<ast::ClassDecl>(d);
    const std::string owner = e ? u.key(e->Name) : c ? u.key(c->Name) : std::string();
    std::string key = owner.empty() ? u.key(s->Name) : owner + "." + s->Name;
    current.insert_or_assign(key, s);
    if (s->TypeParams.empty()) claims.push_back({s, u.alias, owner, std::move(key), e != nullptr});
  });
  Table<std::string> funcs;  // C name → the key of the sub holding it
  for (const Claim& c : claims) {
    if (current.at(c.key) != c.sub) continue;
    std::string cname = codegen::subCName(c.alias, c.isEnum ? "" : c.owner, c.isEnum ? c.owner : "", c.sub->Name);
    if (auto [it, fresh] = funcs.emplace(cname, c.key); !fresh)
      return cNameTaken(c.sub, "sub " + c.key, cname, it->second);
  }
  int count = 0;
  for (const Unit& u : units)
    for (const ast::LambdaExpr* l : codegen::collectLambdas(u.prog)) {
      std::string name = lambdaName(u, count++);
      std::string cname = codegen::subCName(u.alias, "", "", name);
      if (auto it = funcs.find(cname); it != funcs.end()) return cNameTaken(l, "sub " + u.key(name), cname, it->second);
    }
  return std::nullopt;
}

// Escaping is not one to one (x🙂 and xu1f642 meet): two fields of a class
// that would be one C member cannot both be kept apart. Refused at the
// class, where the C names of the types are claimed.
Found nameClashOfFields(const std::string& key, const ast::ClassDecl* c) {
  Table<std::string> members;
  for (const ast::Field* f : c->Fields) {
    std::string member = codegen::cFieldName(f->Name);
    auto [it, fresh] = members.emplace(member, codegen::bareFieldName(f->Name));
    if (!fresh) return cNameTaken(f, "field " + key + "." + codegen::bareFieldName(f->Name), member, it->second);
  }
  return std::nullopt;
}

// Two classes whose keys escape to one C struct name (Ωx🙂 and Ωxu1f642):
// refused at the later, where the types' C names are claimed, module by
// module in declaration order, before anything else refused at a class.
Found nameClashOfClasses(const std::string& key, const ast::ClassDecl* c, Table<std::string>& types) {
  std::string cname = codegen::cTypeName(key);
  auto [it, fresh] = types.emplace(cname, key);
  if (fresh) return std::nullopt;
  return cNameTaken(c, "class " + key, cname, it->second);
}

// ---- enumOrder, enumPayload -----------------------------------------------

// The refusal of a payload (as written) of a variant of enum or instance `en` with no C layout.
Refused unheldPayloadAt(const ast::Node* where, const std::string& en, const std::string& variant,
                        const std::string& payload) {
  return at(where, Rule::enumPayload,
            "codegen requires enum " + en + " variant " + variant + " payload " + payload +
                " to be Int, Bool, Str, Float, List[scalar], or a declared enum");
}

// An enum's payloads are laid out in its C struct, by value: Int, Bool,
// Str, Float, a List of those, or an enum whose struct is complete by then,
// that is one declared before it (the enum itself is boxed). A payload named
// by a type no module declares yet is an enum declared later (enumOrder);
// anything else has no C layout here (enumPayload). Generic enums are laid
// out per specialisation and are not decided here.
Found enumPayloads(const std::vector<Unit>& units) {
  Table<ast::ClassDecl*> classes;
  Table<ast::EnumDecl*> declared;
  for (const Unit& u : units) {
    // Every class of the unit counts, wherever it is declared.
    for (ast::Node* d : u.prog->Decls)
      if (auto* c = ast::dynCast<ast::ClassDecl>(d)) classes[u.key(c->Name)] = c;
    for (ast::Node* d : u.prog->Decls) {
      auto* e = ast::dynCast<ast::EnumDecl>(d);
      if (!e) continue;
      std::string key = u.key(e->Name);
      if (e->TypeParams.empty())
        for (const ast::VariantDecl* v : e->Variants)
          for (const ast::Param* p : v->Params) {
            const ast::TypeExpr* t = p->TypeAnn;
            if (codegen::enumPayloadType(t, u.alias, key, declared)) continue;
            if (t && t->Params.empty() && !codegen::ctypeFromTypeExpr(t).found && t->Name != "Match" &&
                t->Name != "Regex" && t->Name != "Bush" && !codegen::resolveDeclKey(classes, u.alias, t->Name).second)
              return at(v, Rule::enumOrder,
                        "codegen requires enum payload type " + t->Name + " to be declared before enum " + key);
            return unheldPayloadAt(v, key, v->Name, t ? t->String() : std::string("(none)"));
          }
      declared[key] = e;
    }
  }
  return std::nullopt;
}

// ---- enumPayload: the instances of generic enums ---------------------------

// An argument the checker left open somewhere (`Pair([])`) is not told.
bool openSomewhere(const tc::Type* t) {
  if (!t || tc::openType(t)) return true;
  if (auto* l = tc::as<tc::List>(t)) return openSomewhere(l->Elem);
  if (auto* o = tc::as<tc::Option>(t)) return openSomewhere(o->Elem);
  if (auto* m = tc::as<tc::Map>(t)) return openSomewhere(m->Key) || openSomewhere(m->Val);
  if (auto* r = tc::as<tc::Result>(t)) return openSomewhere(r->Ok) || openSomewhere(r->Err);
  return false;
}

// An argument an instance can lay out as a payload: a scalar, a Str, an
// enum, a list of scalars; one not told is left to the lowering.
bool heldInstanceArg(const tc::Type* a) {
  if (openSomewhere(a) || codegen::typeHasOpenParams(a) || !scalarTag(a).empty() || tc::as<tc::EnumType>(a))
    return true;
  auto* l = tc::as<tc::List>(a);
  return l && !scalarTag(l->Elem).empty();
}

// The name the refusal gives instance `en`: the C key of its
// specialisation (Box__Pt) where every argument is named plainly, else
// as written (Box[Map[Str, Int]]).
std::string instanceName(const tc::EnumType* en) {
  std::string key = en->Name + "_", written = en->Name;
  bool plain = true;
  for (const tc::Type* a : en->Args) {
    const std::string arg = a->String();
    plain = plain && arg.find_first_of("[(, ") == std::string::npos;
    key += "_" + arg;
    written += (written.size() == en->Name.size() ? "[" : ", ") + arg;
  }
  return plain ? key : written + "]";
}

Found unheldInstancePayload(const ast::Node* where, const tc::EnumType* en) {
  const tc::EnumType* g = en->Generic ? en->Generic : en;
  for (const tc::EnumVariantInfo& v : g->Variants)
    for (const tc::Type* p : v.Params) {
      // A payload of the enum's own instance (`$rest: Stack[T]`) names it
      // with type arguments, which no payload is laid out as.
      if (auto* own = tc::as<tc::EnumType>(p);
          own && (own == g || own->Generic == g) &&
          std::ranges::none_of(en->Args, [](const tc::Type* a) { return codegen::typeHasOpenParams(a); })) {
        std::string written = g->Name + "[";
        for (std::size_t i = 0; i < en->Args.size(); ++i) written += (i ? ", " : "") + en->Args[i]->String();
        return unheldPayloadAt(where, instanceName(en), v.Name, written + "]");
      }
      auto* tp = tc::as<tc::TypeParam>(p);
      auto it = tp ? std::ranges::find(g->TypeParams, tp->Name) : g->TypeParams.end();
      const auto i = static_cast<std::size_t>(it - g->TypeParams.begin());
      if (i >= en->Args.size() || heldInstanceArg(en->Args[i])) continue;
      return unheldPayloadAt(where, instanceName(en), v.Name, en->Args[i]->String());
    }
  return std::nullopt;
}

// A generic enum is laid out per instance, its type parameters replaced
// by the instance's arguments: a payload that is a type parameter given a
// class, a Regex, a Match, a parse tree, Unit, a map, a function, an
// Option, a Result or a list of other than scalars has no C layout, as in
// an enum that is not generic. Refused before any body, at the first
// annotation or construction the checker records such an instance for.
Found enumInstancePayloads(const std::vector<Unit>& units) {
  return firstAtNode(units, [](const Unit& u, const ast::Node* n) -> Found {
    if (!ast::isa<ast::TypeExpr>(n) && !ast::isa<ast::CallExpr>(n)) return std::nullopt;
    auto* en = tc::as<tc::EnumType>(u.info->InstTypeOf(n));
    return en && !en->Args.empty() ? unheldInstancePayload(n, en) : std::nullopt;
  });
}

// ---- classField: the file's sections ---------------------------------------

// Every class that is not generic has a C struct of its fields, written
// with the file's sections whether or not the program builds one, so a
// field it cannot hold is refused there at the latest (a body that builds
// the class or reads such a field refuses it first).
Found classFieldSection(const ast::ClassDecl* c) {
  if (!c->TypeParams.empty()) return std::nullopt;
  for (const ast::Field* f : c->Fields)
    if (!codegen::classFieldNativeType(f->TypeAnn).found)
      return at(f, Rule::classField,
                "codegen supports class field " + f->Name + " as Int, Bool, Str, Float, or List[scalar] only");
  return std::nullopt;
}

// The three rules above over the classes of every module, in one walk:
// the C names of a class's fields, of the class, its struct's fields.
void classes(const std::vector<Unit>& units, Verdict& out) {
  Table<std::string> types;  // the C names of the classes before
  bool clashed = false;      // only the first class meeting an earlier one's C name is refused
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      if (auto* c = ast::dynCast<ast::ClassDecl>(d)) {
        const std::string key = u.key(c->Name);
        if (Found r = nameClashOfFields(key, c)) out.atNode.try_emplace(c, std::move(*r));
        if (Found r = clashed ? std::nullopt : nameClashOfClasses(key, c, types)) {
          out.atNode.insert_or_assign(c, std::move(*r));
          clashed = true;
        }
        if (Found r = classFieldSection(c)) out.sections.emplace_back(c, std::move(*r));
      }
}

// ---- enumPayload: payload positions ----------------------------------------

// The variants of an enum share one C struct, a payload position per place
// in their lists: where they store different things at one position, that
// position is a union, which holds no enum by value (its struct is no
// union member the copy and release code can tell apart). Decided for the
// enums that are not generic, after enumPayloads accepted every payload;
// a generic enum's specialisation is laid out by the lowering.
void enumPayloadSlots(const std::vector<Unit>& units, Verdict& out,
                      std::unordered_map<const ast::Node*, std::size_t>* slots = nullptr) {
  Table<ast::EnumDecl*> declared;
  for (const Unit& u : units)
    for (ast::Node* d : u.prog->Decls) {
      auto* e = ast::dynCast<ast::EnumDecl>(d);
      if (!e) continue;
      std::string key = u.key(e->Name);
      if (!e->TypeParams.empty()) {
        declared[key] = e;
        continue;
      }
      // Per position: the storage of each payload there, and whether one is
      // an enum held by value.
      std::vector<std::set<std::string>> stored;
      std::vector<char> byValue;
      for (const ast::VariantDecl* v : e->Variants)
        for (std::size_t j = 0; j < v->Params.size(); ++j) {
          auto p = codegen::enumPayloadType(v->Params[j]->TypeAnn, u.alias, key, declared);
          if (!p) return;  // a guard: enumPayloads refused it
          if (stored.size() <= j) stored.resize(j + 1), byValue.resize(j + 1, 0);
          std::string storage = p->ct == codegen::kList ? "list:" + std::string(codegen::name(p->elemT))
                                : p->ct == codegen::kEnum ? (p->boxed ? "enumbox:" : "enum:") + p->enumName
                                                          : std::string(codegen::name(p->ct));
          stored[j].insert(std::move(storage));
          if (p->ct == codegen::kEnum && !p->boxed) byValue[j] = 1;
        }
      declared[key] = e;
      for (std::size_t j = 0; j < stored.size(); ++j)
        if (stored[j].size() > 1 && byValue[j]) {
          out.sections.emplace_back(e, mixedPayload(e, j));
          if (slots) slots->emplace(e, j);
          break;
        }
    }
}

// A generic enum's instances, each argument Int, Float, Bool, Str or an
// enum that is not generic, as the lowering lays them out: a position is
// mixed where its payloads under the arguments are stored at least two ways
// and one is an enum by value. A position depends only on the type
// parameters its payloads name, so each is decided for every choice of
// those, up to kMaxMixChoices per position.
constexpr std::size_t kMaxMixChoices = 1 << 16;

void genericEnumMixes(const std::vector<Unit>& units, Verdict& out) {
  std::vector<Verdict::EnumArg> domain = {{"Int"}, {"Float"}, {"Bool"}, {"Str"}};
  std::unordered_map<const tc::Type*, std::size_t> enumArg;
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && e->TypeParams.empty() && u.info)
        if (const tc::Type* t = u.info->DeclType(e); t && enumArg.emplace(t, domain.size()).second)
          domain.push_back({{}, e});
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      auto* e = ast::dynCast<ast::EnumDecl>(d);
      auto* et = e && !e->TypeParams.empty() && u.info ? tc::as<tc::EnumType>(u.info->DeclType(e)) : nullptr;
      if (!et) continue;
      Verdict::InstanceMixes& mixes = out.instanceMixes[e];
      auto paramAt = [&](const std::string& name) -> std::size_t {
        return static_cast<std::size_t>(std::ranges::find(e->TypeParams, name) - e->TypeParams.begin());
      };
      std::size_t positions = 0;
      for (const tc::EnumVariantInfo& v : et->Variants) positions = std::max(positions, v.Params.size());
      mixes.params.resize(positions);
      for (const tc::EnumVariantInfo& v : et->Variants)
        for (std::size_t j = 0; j < v.Params.size(); ++j)
          tc::forEachTypeParam(v.Params[j], [&](const tc::TypeParam& p) {
            const std::size_t i = paramAt(p.Name);
            if (i < e->TypeParams.size() && std::ranges::find(mixes.params[j], i) == mixes.params[j].end())
              mixes.params[j].push_back(i);
          });
      for (std::size_t j = 0; j < positions && !mixes.untold; ++j) {
        const std::vector<std::size_t>& named = mixes.params[j];
        std::size_t choices = 1;
        for (std::size_t k = 0; k < named.size() && !mixes.untold; ++k)
          if ((choices *= domain.size()) > kMaxMixChoices) mixes.untold = true;
        if (mixes.untold) break;
        std::vector<std::size_t> pick(named.size(), 0);
        // How a payload is stored under the choice: a scalar or Str by its
        // kind, a list by its element's, an enum by value by its declaration.
        std::function<std::string(const tc::Type*)> storage = [&](const tc::Type* t) -> std::string {
          if (auto* p = tc::as<tc::TypeParam>(t)) {
            const std::size_t at = static_cast<std::size_t>(std::ranges::find(named, paramAt(p->Name)) - named.begin());
            if (at == named.size()) return "other:" + p->Name;
            const Verdict::EnumArg& a = domain[pick[at]];
            return a.decl ? "enum:" + std::to_string(pick[at]) : std::string(a.prim);
          }
          if (std::string_view prim = scalarTag(t); !prim.empty()) return std::string(prim);
          if (auto* l = tc::as<tc::List>(t)) return "list:" + storage(l->Elem);
          if (auto it = enumArg.find(t); it != enumArg.end()) return "enum:" + std::to_string(it->second);
          return "other:" + tc::messageString(t);
        };
        for (std::size_t n = 0; n < choices; ++n) {
          for (std::size_t k = 0, rest = n; k < named.size(); ++k, rest /= domain.size()) pick[k] = rest % domain.size();
          std::set<std::string> stored;
          for (const tc::EnumVariantInfo& v : et->Variants)
            if (j < v.Params.size()) stored.insert(storage(v.Params[j]));
          if (stored.size() < 2 || std::ranges::none_of(stored, [](const std::string& k) { return k.starts_with("enum:"); }))
            continue;
          std::vector<Verdict::EnumArg> args;
          for (std::size_t k : pick) args.push_back(domain[k]);
          mixes.mixed.emplace(std::pair{j, std::move(args)}, mixedPayload(e, j));
        }
      }
    }
}

// ---- grammarFault, grammar, nameClash of productions ----------------------

// Whether a regex can succeed without consuming input somewhere: anchors,
// look-arounds and back references count as empty.
bool regexNullable(const regex::Node* n) {
  using regex::NodeKind;
  auto nullable = [](const auto& s) { return regexNullable(s.get()); };
  if (!n) return true;
  switch (n->kind) {
    case NodeKind::Empty:
    case NodeKind::Anchor:
    case NodeKind::Backref:
    case NodeKind::Lookaround: return true;
    case NodeKind::Literal:
    case NodeKind::AnyChar:
    case NodeKind::Shorthand:
    case NodeKind::Class:
    case NodeKind::UnicodeProperty:
    case NodeKind::Grapheme: return false;
    case NodeKind::Concat:
      return std::ranges::all_of(regex::as<regex::Concat>(*n).Subs, nullable);
    case NodeKind::Alternate: {
      const auto& subs = regex::as<regex::Alternate>(*n).Subs;
      return subs.empty() || std::ranges::any_of(subs, nullable);
    }
    case NodeKind::Quantifier: {
      const auto& q = regex::as<regex::Quantifier>(*n);
      return q.Min == 0 || regexNullable(q.Sub.get());
    }
    case NodeKind::Group: return regexNullable(regex::as<regex::Group>(*n).Sub.get());
    case NodeKind::Atomic: return regexNullable(regex::as<regex::Atomic>(*n).Sub.get());
    case NodeKind::Splice: return regexNullable(regex::as<regex::Splice>(*n).Sub.get());
  }
  return true;
}

// What left recursion is found with, for one grammar whose productions
// have distinct names and whose bodies and atoms the parser checked.
class LeftRecursion {
 public:
  LeftRecursion(const ast::GrammarDecl* d, const peg::Checked& c) : d_(d), c_(c) {
    for (std::size_t i = 0; i < d->Productions.size(); ++i) byName_.emplace(d->Productions[i]->Name, i);
    for (const peg::ExprPtr& body : c.Bodies)
      peg::Walk(body.get(), [&](const peg::Expr* x) {
        if (x && x->kind == peg::ExprKind::Regex)
          atomNull_[x] = regexNullable(c.Atoms.at(static_cast<const peg::Regex*>(x)->Pattern)->Root().get());
      });
    // Least fixed point: a production is nullable once its body is under
    // the productions already known to be.
    nullable_.assign(c.Bodies.size(), 0);
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t i = 0; i < c.Bodies.size(); ++i) {
        if (nullable_[i] || !nullable(c.Bodies[i].get())) continue;
        nullable_[i] = 1;
        changed = true;
      }
    }
  }

  // The first production, in source order, that reaches itself through
  // first references; empty when none does.
  std::string_view first() const {
    const std::size_t n = c_.Bodies.size();
    std::vector<std::vector<std::size_t>> refs(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<std::string_view> names;
      firstRefs(c_.Bodies[i].get(), names);
      for (std::string_view name : names) refs[i].push_back(byName_.at(std::string(name)));
    }
    for (std::size_t s = 0; s < n; ++s) {
      std::vector<char> seen(n, 0);
      std::vector<std::size_t> stack(refs[s].begin(), refs[s].end());
      while (!stack.empty()) {
        std::size_t at = stack.back();
        stack.pop_back();
        if (at == s) return d_->Productions[s]->Name;
        if (seen[at]) continue;
        seen[at] = 1;
        stack.insert(stack.end(), refs[at].begin(), refs[at].end());
      }
    }
    return {};
  }

 private:
  const ast::GrammarDecl* d_;
  const peg::Checked& c_;
  std::unordered_map<std::string, std::size_t> byName_;
  std::unordered_map<const peg::Expr*, bool> atomNull_;
  std::vector<char> nullable_;

  bool nullable(const peg::Expr* x) const {
    auto each = [&](const peg::ExprPtr& e) { return nullable(e.get()); };
    switch (x->kind) {
      case peg::ExprKind::Lit: return static_cast<const peg::Lit*>(x)->Text.empty();
      case peg::ExprKind::Regex: return atomNull_.at(x);
      case peg::ExprKind::Whitespace: return true;
      case peg::ExprKind::Ref: return nullable_[byName_.at(static_cast<const peg::Ref*>(x)->Name)];
      case peg::ExprKind::Seq:
        return std::ranges::all_of(static_cast<const peg::Seq*>(x)->Terms, each);
      case peg::ExprKind::Choice:
        return std::ranges::any_of(static_cast<const peg::Choice*>(x)->Alts, each);
    }
    return true;
  }

  // The productions an expression can call before it has consumed input:
  // those of its first term and, while the terms before them can match the
  // empty text, of the terms after it.
  void firstRefs(const peg::Expr* x, std::vector<std::string_view>& out) const {
    switch (x->kind) {
      case peg::ExprKind::Ref: out.push_back(static_cast<const peg::Ref*>(x)->Name); return;
      case peg::ExprKind::Seq:
        for (const auto& s : static_cast<const peg::Seq*>(x)->Terms) {
          firstRefs(s.get(), out);
          if (!nullable(s.get())) return;
        }
        return;
      case peg::ExprKind::Choice:
        for (const auto& a : static_cast<const peg::Choice*>(x)->Alts) firstRefs(a.get(), out);
        return;
      default: return;
    }
  }
};

Refused productionFault(const ast::GrammarDecl* d, const ast::Production* p, std::string_view why) {
  return Refused{Rule::grammarFault, codegen::pos(d) + ": grammar " + d->Name + " " + p->Kind + " " + p->Name +
                                         ": " + std::string(why)};
}

// A grammar the interpreter fails on only when a parse runs (a body that
// does not parse, no TOP, an unknown reference, a regex atom that does not
// compile) has no later moment to fail at in a built program
// (grammarFault). Of two productions of one name both would be one C
// function, and which a reference means would be a guess; a production that
// reaches itself without consuming input would call itself at one position
// without end, which the interpreter finds only when a parse gets there
// (grammar). Met in this order, production by production.
Found grammarOf(const ast::GrammarDecl* d) {
  if (!d->Peg) return std::nullopt;
  const peg::Checked& c = *d->Peg;
  if (c.What == peg::Fault::Body) return productionFault(d, d->Productions[c.Bad], c.Why);
  std::set<std::string_view> names;
  for (const ast::Production* p : d->Productions)
    if (!names.insert(p->Name).second)
      return at(p, Rule::grammar, "codegen: duplicate production " + p->Name + " in grammar " + d->Name);
  if (c.What == peg::Fault::NoTop) return at(d, Rule::grammarFault, "grammar " + d->Name + " has no TOP production");
  if (c.What == peg::Fault::Term) return productionFault(d, d->Productions[c.Bad], c.Why);
  if (std::string_view s = LeftRecursion(d, c).first(); !s.empty())
    return at(d, Rule::grammar,
              "grammar " + d->Name + ": left-recursive production " + std::string(s) + " is unsupported for codegen");
  return std::nullopt;
}

// Every grammar of every module, then the C names of their productions:
// escaping is not one to one, so production c of grammar A_b and production
// b_c of grammar A would be one C function.
Found grammars(const std::vector<Unit>& units) {
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      if (auto* g = ast::dynCast<ast::GrammarDecl>(d))
        if (Found r = grammarOf(g)) return r;
  Table<std::string> cnames;
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      auto* g = ast::dynCast<ast::GrammarDecl>(d);
      if (!g) continue;
      std::string key = u.key(g->Name);
      for (const ast::Production* p : g->Productions) {
        std::string who = "production " + p->Name + " of grammar " + key;
        auto [it, fresh] = cnames.emplace(codegen::grammarFuncName(key, p->Name), who);
        if (!fresh) return cNameTaken(p, who, it->first, it->second);
      }
    }
  return std::nullopt;
}

// Whether sub `s` of declaration `d` is compiled once as written: a plain
// sub or a sub of a class or enum that is not generic, with no type
// parameters of its own nor a function parameter (specialised per function
// given, as generic subs are).
bool asWritten(const ast::Node* d, const ast::SubDecl* s) {
  return !codegen::genericTypeDecl(d) && s->TypeParams.empty() && !codegen::openFuncSub(s);
}

// ---- funcResult -------------------------------------------------------------

// A caller calls a function value a sub gives by the signature of the one
// lambda the sub writes to give it; a sub annotated to give a function made
// anywhere else gives nothing the caller knows how to call. Refused at the
// sub, where its compilation starts.
void funcResults(const std::vector<Unit>& units, std::unordered_map<const ast::Node*, Refused>& out) {
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      for (const ast::SubDecl* s : subsOf(d))
        if (asWritten(d, s) && codegen::funcAnnotation(s->RetType) && !codegen::subReturnsFunc(s))
          out.try_emplace(s, at(s, Rule::funcResult,
                                "codegen does not support sub " + s->Name +
                                    " returning a function other than closures of one lambda it writes yet"));
}

// ---- statements a sub's compilation meets in order ---------------------------

// Each statement of a sub's body and of its loops' bodies (not of its ifs,
// matches or lambdas, whose contexts differ), in the order of the text, with
// the names bound before it anywhere in the sub (parameters, bindings,
// patterns, loop variables, lambdas' parameters).
void forEachLeadStatement(const ast::SubDecl* s,
                          const std::function<void(const ast::Stmt*, const std::unordered_set<std::string_view>&)>& visit) {
  std::unordered_set<std::string_view> bound;
  for (const ast::Param* p : s->Params) bound.insert(p->Name);
  auto walk = [&](auto& self, const ast::Block* b) -> void {
    for (const ast::Stmt* st : b->Stmts) {
      if (auto* w = ast::dynCast<ast::WhileStmt>(st)) {
        self(self, w->Body);
        continue;
      }
      if (auto* f = ast::dynCast<ast::ForStmt>(st)) {
        for (const std::string& v : f->Vars) bound.insert(v);
        self(self, f->Body);
        continue;
      }
      visit(st, bound);
      codegen::walkTree(st, [&](const ast::Node* n) {
        codegen::forEachLocalBound(n, [&](const std::string& v) { bound.insert(v); });
        if (auto* l = ast::dynCast<ast::LambdaExpr>(n))
          for (const ast::Param* p : l->Params) bound.insert(p->Name);
      });
    }
  };
  if (s->Body) walk(walk, s->Body);
}

// ---- untypedConstructor: a bare None bound ---------------------------------

// A bare None builds the carrier its context expects: an annotation, the
// carrier the name it binds again holds, the branches of an if or match
// around it, the sub's own carrier result. A binding's value with none of
// those (the name bound for the first time, at the top of the sub's body or
// in its loops, in a sub giving no carrier the checker settles) whose
// payload the checker leaves open is no carrier the build can tell. Refused
// at the None, before anything of it is computed.
bool nonesUntold(const Unit& u, const ast::SubDecl* s) {
  const tc::Func* sig = tc::SubSig(u.info, s);
  if (!sig || (s->RetType && (s->RetType->Name == "Option" || s->RetType->Name == "Result"))) return false;
  // An Option or a Result whose payloads are all settled.
  if (auto* o = tc::as<tc::Option>(sig->Ret)) return tc::openType(o->Elem);
  if (auto* r = tc::as<tc::Result>(sig->Ret)) return tc::openType(r->Ok) || tc::openType(r->Err);
  return true;
}

// The name of a bare Some, None, Ok or Err whose checker type leaves a
// side open; empty for any other node.
std::string_view openConstructor(const tc::TypeInfo* info, const ast::Node* n) {
  auto* call = ast::dynCast<ast::CallExpr>(n);
  auto* ctor = ast::dynCast<ast::PascalExpr>(call ? call->Callee : n);
  if (!ctor || (call && ctor->Name == "None") || (!call && ctor->Name != "None")) return {};
  const tc::Type* t = tc::TypeOf(info, n);
  auto* o = tc::as<tc::Option>(t);
  auto* r = tc::as<tc::Result>(t);
  if ((o && (ctor->Name == "Some" || ctor->Name == "None") && tc::openType(o->Elem)) ||
      (r && (ctor->Name == "Ok" || ctor->Name == "Err") && (tc::openType(r->Ok) || tc::openType(r->Err))))
    return ctor->Name;
  return {};
}

void untypedNone(const Unit& u, const ast::Stmt* st, const std::unordered_set<std::string_view>& bound,
                 std::unordered_map<const ast::Node*, Refused>& out) {
  auto* bind = ast::dynCast<ast::BindingStmt>(st);
  auto* none = bind ? ast::dynCast<ast::PascalExpr>(bind->Init) : nullptr;
  auto* t = none ? tc::as<tc::Option>(tc::TypeOf(u.info, none)) : nullptr;
  if (t && none->Name == "None" && !bind->TypeAnn && tc::isUnknown(t->Elem) && !bound.contains(bind->Name))
    out.try_emplace(none,
                    at(none, Rule::untypedConstructor, "cannot infer the Option/Result type for None in codegen"));
}

// So is an Ok or an Err bound so whose other side the checker leaves open:
// the build holds a Result of both sides told. Refused at the constructor,
// before its payload is computed.
void untypedResultSide(const Unit& u, const ast::Stmt* st, const std::unordered_set<std::string_view>& bound,
                       std::unordered_map<const ast::Node*, Refused>& out) {
  auto* bind = ast::dynCast<ast::BindingStmt>(st);
  auto* call = bind && !bind->TypeAnn ? ast::dynCast<ast::CallExpr>(bind->Init) : nullptr;
  const std::string_view ctor = call ? openConstructor(u.info, call) : std::string_view{};
  if ((ctor == "Ok" || ctor == "Err") && !bound.contains(bind->Name))
    out.try_emplace(call, at(call, Rule::untypedConstructor,
                             "cannot infer the Option/Result type for " + std::string(ctor) + " in codegen"));
}

// A payload no carrier's C struct has a slot for: a list, a map, a carrier
// or a function.
bool unheldPayload(const tc::Type* payload) {
  return tc::is<tc::List>(payload) || tc::is<tc::Map>(payload) || tc::is<tc::Option>(payload) ||
         tc::is<tc::Result>(payload) || tc::is<tc::Func>(payload);
}

// Whether the checker's type `t` is an Option or a Result a side of which
// `unheld` holds.
bool carrierSideIs(const tc::Type* t, bool (*unheld)(const tc::Type*)) {
  if (auto* o = tc::as<tc::Option>(t)) return unheld(o->Elem);
  if (auto* r = tc::as<tc::Result>(t)) return unheld(r->Ok) || unheld(r->Err);
  return false;
}

// The value a call of print written `print(x)` writes; null for any other
// node.
const ast::Node* printedValue(const tc::TypeInfo* info, const ast::Node* n) {
  auto* call = ast::dynCast<ast::CallExpr>(n);
  const tc::Callee* callee = call && ast::isa<ast::IdentExpr>(call->Callee) ? tc::CalleeOf(info, call) : nullptr;
  const bool print = callee && callee->Kind == tc::CalleeKind::Builtin && callee->Name == "print";
  return print && call->Args.size() == 1 && call->Named.empty() ? call->Args[0] : nullptr;
}

// A constructor whose checker type leaves a side open given to print, or
// an element of a list or a value of a map such a statement or binding
// makes, in a sub giving no carrier the checker settles: nothing around it
// names the carrier either. Refused at the constructor, before anything of
// it is computed; of a list or a map, as the literal is reached (its type
// is asked for before its elements are computed).
void untypedBareCarriers(const Unit& u, const ast::Stmt* st, std::unordered_map<const ast::Node*, Refused>& out) {
  const ast::Node* value = nullptr;
  if (auto* e = ast::dynCast<ast::ExprStmt>(st)) {
    value = printedValue(u.info, e->Expr);
  } else if (auto* b = ast::dynCast<ast::BindingStmt>(st)) {
    value = ast::isa<ast::ListLiteral>(b->Init) || ast::isa<ast::MapLiteral>(b->Init) ? b->Init : nullptr;
  }
  // An annotation naming a list or a map of carriers tells its elements
  // nothing: a None first among them is as bare.
  auto* bind = ast::dynCast<ast::BindingStmt>(st);
  const ast::TypeExpr* ann = bind ? bind->TypeAnn : nullptr;
  const std::size_t held = ann && ann->Name == "Map" ? 1 : 0;
  if (ann && ((ann->Name != "List" && ann->Name != "Map") || ann->Params.size() != held + 1 ||
              (ann->Params[held]->Name != "Option" && ann->Params[held]->Name != "Result")))
    return;
  // A literal's kind is told by its first element, the first of a literal
  // there (`[[None]]`, `{"a": [None]}`): a carrier settled there refuses
  // the literal as a collection of values, whatever follows it.
  const ast::Node* n = value;
  for (;;) {
    auto* l = ast::dynCast<ast::ListLiteral>(n);
    auto* m = ast::dynCast<ast::MapLiteral>(n);
    if (l && !l->Elems.empty()) n = l->Elems.front();
    else if (m && !m->Pairs.empty()) n = m->Pairs.front()->Value;
    else break;
  }
  auto* none = ast::dynCast<ast::PascalExpr>(n);
  std::string_view name = ann && none && none->Name == "None" ? "None" : openConstructor(u.info, n);
  if (!name.empty())
    out.try_emplace(n == value ? n : value,
                    at(n, Rule::untypedConstructor, "cannot infer the Option/Result type for " + std::string(name) +
                                                        " in codegen"));
}

// The checker's type of what a binding binds: its annotation's, else its
// value's.
const tc::Type* boundType(const tc::TypeInfo* info, const ast::BindingStmt* b) {
  return b->TypeAnn ? info->DeclType(b) : tc::TypeOf(info, b->Init);
}

// A generic sub's copy is named by the checker's records of its arguments
// (instances.cpp): a carrier's whose side it left open (an if typed by its
// first branch, `g(if c { Ok(1) } else { Err("e") })`, a name bound so)
// names none, as the scan of the copies before any body refuses where it
// decides them all (genericCallParams). Elsewhere the call is refused where
// it is met, once the arguments before that one are computed.
void untypedGenericArgument(const std::vector<Unit>& units, const Unit& u, const ast::CallExpr* call,
                            const ast::SubDecl* decl, Verdict& out) {
  auto home = std::ranges::find_if(units, [&](const Unit& m) { return m.declares(decl); });
  if (home == units.end()) return;
  std::vector<const ast::Node*> earlier;
  for (const ast::Node* a : call->Args) {
    const tc::Type* t = tc::TypeOf(u.info, a);
    auto* o = tc::as<tc::Option>(t);
    auto* r = tc::as<tc::Result>(t);
    if ((o && tc::openType(o->Elem)) || (r && (tc::openType(r->Ok) || tc::openType(r->Err)))) {
      if (out.atNode.try_emplace(call, unspecializable(call, home->key(decl->Name))).second && !earlier.empty())
        out.before.try_emplace(call, std::move(earlier));
      return;
    }
    earlier.push_back(a);
  }
}

// A constructor whose checker type leaves a side open, anywhere else in a
// sub's body (`(Ok(true)).ok()`, `Some((Err(1)).unwrap_or(2))`), is built as
// the carrier its context gives: an if's or a match's around it, a binding
// setting a carrier again or annotated with one, a sub's parameter it is
// given to, the sub's own result. Where nothing around it can give a
// carrier of its kind, nothing tells the side. Refused at the constructor,
// before its payload is computed. A lambda's body (typed by its own result,
// or lowered in place in its caller's context) is left to the lowering.
void untypedConstructorsInBody(const std::vector<Unit>& units, const Unit& u, const ast::SubDecl* s, Verdict& out) {
  const tc::Func* sig = tc::SubSig(u.info, s);
  if (!sig || !s->Body) return;
  // The kinds of carrier the context may give, as the walk descends: none
  // set leaves the sub's result to give one.
  struct Context {
    bool option = false, result = false;
    bool set() const { return option || result; }
  };
  auto ofType = [](const tc::Type* t) {
    if (!t || tc::openType(t)) return Context{true, true};
    return Context{tc::is<tc::Option>(t), tc::is<tc::Result>(t)};
  };
  auto either = [](Context a, Context b) { return Context{a.option || b.option, a.result || b.result}; };
  // A context a node sets in place of the one around it, where it gives one.
  auto replaced = [](Context around, Context given) { return given.set() ? given : around; };
  const Context result = ofType(sig->Ret);
  // Of each name bound so far, the carriers its bindings may hold, and
  // whether one is mutable: a binding setting it again expects one of those.
  struct Held {
    Context carriers;
    bool mut = false;
  };
  std::unordered_map<std::string_view, Held> bound;
  for (const ast::Param* p : s->Params) bound[p->Name] = {ofType(u.info->DeclType(p)), false};
  auto walk = [&](auto& self, const ast::Node* n, Context c) -> void {
    if (!n || ast::isa<ast::LambdaExpr>(n) || ast::isa<ast::StringLiteral>(n) || ast::isa<ast::TypeExpr>(n)) return;
    const Context given = c.set() ? c : result;
    // The side a payload gives is told by the payload as computed.
    std::string_view ctor = openConstructor(u.info, n);
    auto* r = tc::as<tc::Result>(tc::TypeOf(u.info, n));
    if (ctor == "Some" || (ctor == "Ok" && !tc::openType(r->Err)) || (ctor == "Err" && !tc::openType(r->Ok)))
      ctor = {};
    if (!ctor.empty() && !((ctor == "Ok" || ctor == "Err") ? given.result : given.option)) {
      out.atNode.try_emplace(n, at(n, Rule::untypedConstructor,
                                   "cannot infer the Option/Result type for " + std::string(ctor) + " in codegen"));
      return;
    }
    Context inner = c;
    if (ast::isa<ast::IfExpr>(n) || ast::isa<ast::MatchExpr>(n)) {
      const tc::Type* t = tc::TypeOf(u.info, n);
      if (!tc::isUnknown(t)) inner = replaced(c, ofType(t));
    } else if (auto* b = ast::dynCast<ast::BindingStmt>(n)) {
      if (auto held = bound.find(b->Name); held != bound.end() && (b->Mut || held->second.mut))
        inner = replaced(c, held->second.carriers);
      if (b->TypeAnn) inner = either(inner, ofType(u.info->DeclType(b)));
    } else if (auto* call = ast::dynCast<ast::CallExpr>(n)) {
      const tc::Callee* callee = tc::CalleeOf(u.info, call);
      auto* decl = callee && callee->Kind == tc::CalleeKind::Sub && !callee->MethodForm
                       ? ast::dynCast<ast::SubDecl>(callee->Decl)
                       : nullptr;
      if (decl && !decl->TypeParams.empty() && !codegen::openFuncSub(decl) && call->Named.empty() &&
          (ast::isa<ast::IdentExpr>(call->Callee) || ast::isa<ast::QualifiedExpr>(call->Callee))) {
        untypedGenericArgument(units, u, call, decl, out);
      } else if (callee && callee->Kind != tc::CalleeKind::Builtin && callee->Kind != tc::CalleeKind::Carrier) {
        // A plain sub's parameter may give its argument the carrier it
        // declares.
        const tc::Func* sub = decl ? callee->Sig : nullptr;
        const bool told = sub && sub->Params.size() == call->Args.size() && call->Named.empty();
        for (std::size_t i = 0; i < call->Args.size(); ++i)
          self(self, call->Args[i], told ? either(c, ofType(sub->Params[i])) : Context{true, true});
        for (const ast::NamedArg& a : call->Named) self(self, a.Value, Context{true, true});
        self(self, call->Callee, c);
        return;
      }
    }
    ast::forEachChild(n, [&](const ast::Node* k) { self(self, k, inner); });
    auto* b = ast::dynCast<ast::BindingStmt>(n);
    codegen::forEachLocalBound(n, [&](const std::string& v) {
      // An unannotated binding's C local holds its value as computed.
      const Context held = !b ? Context{true, true}
                              : ofType(boundType(u.info, b));
      Held& all = bound[v];
      all = {either(all.carriers, held), all.mut || !b || b->Mut};
    });
  };
  walk(walk, s->Body, {});
}

// ---- genericBuiltin: a set on an empty map bound without a type -------------

// An empty map bound to a new name without an annotation is held as a map
// of Ints whatever the checker settles later. `%m = set(%m, k, v)` of such a
// name, with v a name or a literal of another kind (a function, Str, Float,
// Bool), is refused at the call once its receiver, key and value are
// computed. Decided at the statements forEachLeadStatement meets, while no
// other binding of the name came between.
// A lambda whose closure the back end makes without a refusal of its
// own: it captures nothing but parameters and loops' variables of the sub,
// and names the sub binds in a statement of its own block before the
// lambda, of Int, Float, Bool or Str, and writes no piece. A name bound
// there once, without `mut`, is copied; one bound again (in any block,
// with `mut` or not) lives in a cell of its one type, which no closure
// over it refuses, unless it is also a parameter or a loop's variable.
bool plainClosure(const Unit& u, const ast::SubDecl* s, const ast::Node* v) {
  auto* l = ast::dynCast<ast::LambdaExpr>(v);
  if (!l) return false;
  std::vector<std::string> caps = codegen::freeVars(l);
  bool plain = true;
  everyNode(l, [&](const ast::Node* n) {
    if (auto* lit = ast::dynCast<ast::StringLiteral>(n); lit && !lit->Pieces.empty()) plain = false;
    auto* id = ast::dynCast<ast::IdentExpr>(n);
    if (id && std::ranges::find(caps, id->Name) != caps.end() && scalarTag(tc::TypeOf(u.info, id)).empty())
      plain = false;
  });
  // Of each captured name the sub binds: the tag of its first binding's
  // value, and whether it is bound again.
  std::map<std::string_view, std::pair<std::string_view, bool>> bound;
  std::set<std::string_view> others;  // captured names of parameters and loops' variables
  for (const ast::Param* p : s->Params)
    if (std::ranges::find(caps, p->Name) != caps.end()) others.insert(p->Name);
  auto visit = [&](const ast::Node* n) {
    if (auto* f = ast::dynCast<ast::ForStmt>(n))
      for (const std::string& var : f->Vars)
        if (std::ranges::find(caps, var) != caps.end()) others.insert(var);
    if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && std::ranges::find(caps, b->Name) != caps.end()) {
      const std::string_view tag = scalarTag(boundType(u.info, b));
      auto [it, first] = bound.try_emplace(b->Name, tag, b->Mut);
      if (first) {
        const bool lead = s->Body && std::ranges::find(s->Body->Stmts, n) != s->Body->Stmts.end();
        plain = plain && lead && b->Pos < l->Pos && !tag.empty();
      } else {
        plain = plain && it->second.first == tag;
        it->second.second = true;
      }
    }
    return plain;
  };
  codegen::walkTreeIf(s->Body, visit);
  codegen::walkTreeIf(s->ExprBody, visit);
  for (const auto& [name, tagAgain] : bound)
    plain = plain && (!tagAgain.second || !others.contains(name));
  return plain;
}

void untypedMapSet(const Unit& u, const ast::SubDecl* s, const ast::Stmt* st,
                   const std::unordered_set<std::string_view>& bound, std::unordered_set<std::string_view>& intMaps,
                   Verdict& out) {
  auto* b = ast::dynCast<ast::BindingStmt>(st);
  auto* lit = b ? ast::dynCast<ast::MapLiteral>(b->Init) : nullptr;
  auto* rec = lit && lit->Pairs.empty() ? tc::as<tc::Map>(tc::TypeOf(u.info, lit)) : nullptr;
  if (rec && !b->TypeAnn && !bound.contains(b->Name) && tc::isUnknown(rec->Key) && tc::isUnknown(rec->Val))
    return (void)intMaps.insert(b->Name);
  // Annotated as a map of functions, which the back end has no
  // storage for: held as a map of Ints all the same.
  const ast::TypeExpr* ann = b ? b->TypeAnn : nullptr;
  if (lit && lit->Pairs.empty() && ann && !bound.contains(b->Name) && ann->Name == "Map" &&
      ann->Params.size() == 2 && codegen::annotationNames(ann->Params[0], "Str") && ann->Params[1]->Name == "Func") {
    out.intMaps.insert(b);
    return (void)intMaps.insert(b->Name);
  }
  auto* c =
      b && !b->TypeAnn && !b->Mut && intMaps.contains(b->Name) ? ast::dynCast<ast::CallExpr>(b->Init) : nullptr;
  const tc::Callee* callee = c ? tc::CalleeOf(u.info, c) : nullptr;
  if (callee && callee->Kind == tc::CalleeKind::Builtin && callee->Row && callee->Row->name == "set" &&
      !callee->MethodForm && c->Args.size() == 3) {
    auto* recv = ast::dynCast<ast::IdentExpr>(c->Args[0]);
    const ast::Node* v = c->Args[2];
    const bool plain = ast::isa<ast::IdentExpr>(v) || ast::isa<ast::StringLiteral>(v) ||
                       ast::isa<ast::FloatLiteral>(v) || ast::isa<ast::BoolLiteral>(v) || plainClosure(u, s, v);
    // The kind of the value, where it is no Int.
    const tc::Type* t = tc::TypeOf(u.info, v);
    const std::string_view kind = tc::as<tc::Func>(t) ? "Func" : scalarTag(t) == "Int" ? "" : scalarTag(t);
    if (recv && recv->Name == b->Name && plain && !kind.empty() &&
        out.atNode.try_emplace(c, mapSetValue(c, kind, "Int")).second)
      out.before[c] = {c->Args[0], c->Args[1], c->Args[2]};
    if (recv && recv->Name == b->Name) return;
  }
  // Any other binding of the name inside the statement: no longer told.
  codegen::walkTree(st, [&](const ast::Node* n) {
    if (auto* b2 = ast::dynCast<ast::BindingStmt>(n)) intMaps.erase(b2->Name);
  });
}

// ---- returnKind ---------------------------------------------------------------

// A sub without a declared result returns what its paths give it; the
// checker records one result and lets an explicit return give another.
// Int, Float and Str have C types apart, so a return of one from a sub
// whose result is another would be read as the wrong type, and a return of
// nothing from a sub giving a value leaves it nothing to give. Refused at
// the return, once its value is computed. A lambda made into a value is a
// function of its own, held to the checker's result alike; a lambda a row
// expands in place gives its value through one local, so its ways out (its
// returns in order, then its tail) must agree: refused at the lambda once
// its body is lowered.
void returnKinds(const Unit& u, const ast::SubDecl* s, bool isMain, Verdict& out) {
  // The kind a return gives: its value's tag, Unit for none.
  auto given = [](const Unit& u, const ast::ReturnStmt* r) -> std::string_view {
    if (!r->Value) return "Unit";
    const tc::Type* t = tc::TypeOf(u.info, r->Value);
    return unitType(t) ? "Unit" : scalarTag(t);
  };
  // The returns of a function's own body, lambdas and declarations left out.
  auto returnsOf = [](const ast::Node* body) {
    std::vector<const ast::ReturnStmt*> found;
    codegen::walkTreeIf(body, [&](const ast::Node* n) {
      if (ast::isa<ast::LambdaExpr>(n) || ast::isa<ast::DeclStmt>(n)) return false;
      if (auto* r = ast::dynCast<ast::ReturnStmt>(n)) found.push_back(r);
      return true;
    });
    return found;
  };
  auto refuseReturns = [&](const Unit& u, const ast::Node* body, const tc::Type* result, const std::string& of) {
    const std::string_view want = scalarTag(result);
    if (!tagsApart(want) && want != "Bool") return;
    for (const ast::ReturnStmt* r : returnsOf(body)) {
      const std::string_view got = given(u, r);
      if ((tagsApart(want) && tagsApart(got) && got != want) || got == "Unit")
        out.atNode.try_emplace(r, at(r, Rule::returnKind,
                                     "codegen cannot return " + std::string(got) + " from " + of +
                                         ", whose result is " + result->String()));
    }
  };
  auto inlineWays = [&](const Unit& u, const ast::LambdaExpr* l) {
    const ast::Node* tail = l->ExprBody;
    if (!tail && l->Body && !l->Body->Stmts.empty())
      if (auto* last = ast::dynCast<ast::ExprStmt>(l->Body->Stmts.back())) tail = last->Expr;
    std::vector<std::string_view> ways;
    for (const ast::ReturnStmt* r : returnsOf(l->ExprBody ? static_cast<const ast::Node*>(l->ExprBody) : l->Body))
      ways.push_back(given(u, r));
    if (ways.empty() || !tail) return;
    ways.push_back(scalarTag(tc::TypeOf(u.info, tail)));
    if (!tagsApart(ways.front())) return;
    for (std::string_view w : ways)
      if (tagsApart(w) && w != ways.front())
        return (void)out.afterBranches.try_emplace(
            l, at(l, Rule::returnKind,
                  "codegen cannot build an inline lambda whose ways out give " + std::string(ways.front()) + " and " +
                      std::string(w)));
  };
  if (!s->Body) return;
  if (!s->RetType && !isMain)
    if (const tc::Func* sig = tc::SubSig(u.info, s)) refuseReturns(u, s->Body, sig->Ret, "sub " + s->Name);
  // `x?` leaves the sub with x's None or Err, which main, giving an Int or
  // nothing, has no way to give: refused once x is computed. (In a lambda
  // it leaves the lambda.)
  if (isMain)
    codegen::walkTreeIf(s->Body, [&](const ast::Node* n) {
      if (ast::isa<ast::LambdaExpr>(n) || ast::isa<ast::DeclStmt>(n)) return false;
      if (auto* q = ast::dynCast<ast::QuestionExpr>(n); q && !out.atNode.contains(q)) {
        out.atNode.emplace(q, at(q, Rule::returnKind, "`?` requires the enclosing sub to return Option or Result"));
        out.before[q] = {q->Expr};
      }
      return true;
    });
  // The lambdas of the sub, each a function of its own or expanded in
  // place by the row given it.
  std::unordered_set<const ast::Node*> inPlace;
  codegen::walkTreeIf(s->Body, [&](const ast::Node* n) {
    if (ast::isa<ast::DeclStmt>(n)) return false;
    if (auto* c = ast::dynCast<ast::CallExpr>(n))
      if (std::optional<std::size_t> i = codegen::inlinedLambdaIndex(c)) inPlace.insert(c->Args[*i]);
    auto* l = ast::dynCast<ast::LambdaExpr>(n);
    if (!l || l->RetType) return true;
    auto* lt = tc::as<tc::Func>(tc::TypeOf(u.info, l));
    if (!lt) return true;
    if (inPlace.contains(l)) inlineWays(u, l);
    else refuseReturns(u, l->ExprBody ? static_cast<const ast::Node*>(l->ExprBody) : l->Body, lt->Ret, "a lambda");
    return true;
  });
}

// The rules above and immutableRebindings decided for each sub in one
// visit, the others for a sub compiled as written only, its lead
// statements walked once for both the bare Nones and the sets on maps
// held as Ints (their refusals sit at different nodes).
void subRules(const std::vector<Unit>& units, Verdict& out) {
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      for (const ast::SubDecl* s : subsOf(d)) {
        immutableRebindings(s, out.atNode);
        if (!asWritten(d, s)) continue;
        returnKinds(u, s, &u == &units.front() && s->Name == "main" && d == s, out);
        const bool nones = nonesUntold(u, s);
        std::unordered_set<std::string_view> intMaps;
        forEachLeadStatement(s, [&](const ast::Stmt* st, const std::unordered_set<std::string_view>& bound) {
          if (nones) untypedNone(u, st, bound, out.atNode);
          if (nones) untypedResultSide(u, st, bound, out.atNode);
          if (nones) untypedBareCarriers(u, st, out.atNode);
          untypedMapSet(u, s, st, bound, intMaps, out);
        });
        untypedConstructorsInBody(units, u, s, out);
      }
}

// ---- inside bodies ----------------------------------------------------------

// The names the modules declare, by key as their C names are made.
struct Names {
  Table<const ast::SubDecl*> subs;  // top-level subs
  // The copies of generic subs the program makes (instances.cpp).
  Instantiations instances;
  // Of each generic class, the kinds of the field values of its
  // constructions in code that is not generic (tagsOfConstruction): those
  // outside pieces, by which the scan before any body
  // makes its instantiations, and how many constructions of all, pieces
  // included, give each.
  struct ClassInstances {
    std::set<std::string, std::less<>> collected;
    std::map<std::string, int, std::less<>> built;
  };
  std::unordered_map<const ast::ClassDecl*, ClassInstances> classInstances;
  Table<const ast::ClassDecl*> classes;
  Table<const ast::EnumDecl*> enums;
  Table<const ast::GrammarDecl*> grammars;
  std::set<std::string, std::less<>> variants;  // bare variant names of every enum
  // The bare variant names, by key as their module names them, that a
  // class of the module declared after the variant takes back when the
  // program runs, whatever the checker typed them as.
  std::set<std::string, std::less<>> classOverVariants;
  // The methods of classes that are not generic, with their class's key.
  std::unordered_map<const ast::SubDecl*, std::string> methodClass;
  // The methods of generic classes, with their class's key and the class.
  std::unordered_map<const ast::SubDecl*, std::pair<std::string, const ast::ClassDecl*>> genericMethodClass;
  // The variants, by key as their module names them, of generic enums
  // nothing specialises, that fix none of their enum's type parameters.
  Table<const ast::EnumDecl*> untypedVariants;
  // The variants, so keyed, that leave a type parameter of their generic
  // enum open, of an enum whose name ends in `_`: the back end finds
  // the specialisation a context names, or any, by cutting its key at the
  // first `__`, which such a name's keys hold one character early, so a
  // construction of them is refused whatever its context.
  Table<const ast::EnumDecl*> untypedCalls;
  // Generic enums of which the back end makes no instance at all,
  // though variants fixing a type parameter are built (untypedPieceVariants).
  std::unordered_set<const ast::EnumDecl*> uninstancedEnums;
  // Of the other generic enums, the tags of each instance the back end
  // makes before any body, where every annotation naming the enum
  // and every construction fixing a type parameter it types there tells
  // one of scalars or Str (madeInstances); and the constructions in pieces
  // it cannot type there (a payload naming a loop's or a pattern's
  // variable), which make none.
  std::unordered_map<const ast::EnumDecl*, std::set<std::string>> madeInstances;
  std::unordered_set<const ast::CallExpr*> unscannedPieceVariants;
  // Per generic enum of the main module, the tags of the instance the
  // back end builds a variant fixing no type parameter as where no
  // context names one (leastInstances): the least of those it makes.
  std::unordered_map<const ast::EnumDecl*, std::string> leastInstances;
  // The generic enum each bare variant name builds, so keyed: the last of
  // its module declaring it (an enum that is not generic declared later
  // takes the name back).
  Table<const ast::EnumDecl*> bareOwners;
  // The checker's records of the root module's enums.
  std::unordered_set<const tc::Type*> rootEnums;
  // Every module's enums by the checker's record of them.
  std::unordered_map<const tc::Type*, const ast::EnumDecl*> enumDecls;
  // Every module's classes and enums that are not generic, by the
  // checker's record of them, with their keys.
  std::unordered_map<const tc::Type*, std::string> classKeys;
  std::unordered_map<const tc::Type*, std::string> enumKeys;
  // The module of each top-level sub.
  std::unordered_map<const ast::SubDecl*, std::string> subModule;
  // The enums whose payload position holds an enum and another kind, and
  // that position.
  std::unordered_set<const ast::Node*> mixedEnums;
  std::unordered_map<const ast::Node*, std::size_t> mixedSlots;
};

// ---- untypedConstructor ------------------------------------------------------

// Whether each type parameter of `e` is the whole annotation of a payload
// of `v`, so the payloads' types may tell the specialisation built.
bool fixesEveryParam(const ast::EnumDecl* e, const ast::VariantDecl* v) {
  return std::ranges::all_of(e->TypeParams, [&](const std::string& t) {
    return std::ranges::any_of(v->Params, [&](const ast::Param* p) {
      return codegen::annotationNames(p->TypeAnn, t);
    });
  });
}

// The variants of a generic enum that fix a type parameter.
std::set<std::string_view> fixingVariants(const ast::EnumDecl* e) {
  std::set<std::string_view> fixing;
  for (const ast::VariantDecl* v : e->Variants)
    for (const ast::Param* p : v->Params)
      if (NamesTypeParam(p->TypeAnn, e->TypeParams)) fixing.insert(v->Name);
  return fixing;
}

// Whether annotation name `n`, written in module `w`, names enum `e` of
// module `i`: bare in its own module, else by a path.
bool namesEnum(std::string_view n, std::size_t w, std::size_t i, const ast::EnumDecl* e) {
  return (w == i && n == e->Name) || n.ends_with("::" + e->Name) || n.ends_with("." + e->Name);
}

// Whether call `c` of module `u` builds one of the variants `fixing` of
// generic enum `e`: by its bare name, where it is `e`'s there, or named
// with a module's path.
bool buildsFixing(const Unit& u, const Names& names, const ast::EnumDecl* e,
                  const std::set<std::string_view>& fixing, const ast::CallExpr* c) {
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee)) return fixing.contains(q->Member);
  auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
  if (!p || !fixing.contains(p->Name)) return false;
  auto owner = names.bareOwners.find(u.key(p->Name));
  return owner != names.bareOwners.end() && owner->second == e;
}

// A variant of a generic enum is built as one specialisation of it: the one
// its payloads fix, or else one the context names (an annotated binding, a
// sub's result), or else, for a variant fixing no type parameter, any that
// the program makes. Without one the build cannot tell which instance it
// builds. Decided here only for the enums the program certainly never
// specialises: no annotation names the enum and no variant of it fixing a
// type parameter is built (a bare name builds the variant of the last
// generic enum of its module declaring it).
void untypedVariants(const std::vector<Unit>& units, Names& names) {
  for (const Unit& u : units) {
    // The generic enum a bare variant name of the module builds (Names::bareOwners).
    std::map<std::string_view, const ast::EnumDecl*, std::less<>> owners;
    for (const ast::Node* d : u.prog->Decls)
      if (auto* e = ast::dynCast<ast::EnumDecl>(d))
        for (const ast::VariantDecl* v : e->Variants) {
          if (e->TypeParams.empty()) owners.erase(v->Name);
          else owners.insert_or_assign(v->Name, e);
        }
    for (const auto& [name, e] : owners) names.bareOwners[u.key(name)] = e;
  }
  for (std::size_t i = 0; i < units.size(); ++i)
    for (const ast::Node* d : units[i].prog->Decls) {
      auto* e = ast::dynCast<ast::EnumDecl>(d);
      if (!e || e->TypeParams.empty()) continue;
      bool open = true;
      const std::set<std::string_view> fixing = fixingVariants(e);
      for (std::size_t w = 0; w < units.size() && open; ++w)
        everyNode(units[w].prog, [&](const ast::Node* n) {
          auto* t = ast::dynCast<ast::TypeExpr>(n);
          auto* c = ast::dynCast<ast::CallExpr>(n);
          if (open && ((t && namesEnum(t->Name, w, i, e)) || (c && buildsFixing(units[w], names, e, fixing, c))))
            open = false;
        });
      for (const ast::VariantDecl* v : e->Variants) {
        auto owner = names.bareOwners.find(units[i].key(v->Name));
        if (owner == names.bareOwners.end() || owner->second != e) continue;
        if (open && !fixing.contains(v->Name))
          names.untypedVariants[units[i].key(v->Name)] = e;
        if (e->Name.ends_with('_') && !fixesEveryParam(e, v))
          names.untypedCalls[units[i].key(v->Name)] = e;
      }
    }
}

// Every call of a tree, pieces included, with whether it stands in a piece.
void everyCall(const ast::Node* n, bool piece, const std::function<void(const ast::CallExpr*, bool)>& visit) {
  if (!n) return;
  if (auto* c = ast::dynCast<ast::CallExpr>(n)) visit(c, piece);
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces)
      if (p) everyCall(p->Expr, true, visit);
  ast::forEachChild(n, [&](const ast::Node* k) { everyCall(k, piece, visit); });
}

// The constructions of the variants `fixing` of `e` (buildsFixing), in
// pieces of the subs of `u` that are not generic, that the scan before any
// body cannot type: a payload naming what the sub binds by no parameter and
// no binding (a loop's or a pattern's variable). They make no instance.
std::unordered_set<const ast::CallExpr*> unscannedConstructions(
    const Unit& u, const Names& names, const ast::EnumDecl* e, const std::set<std::string_view>& fixing) {
  std::unordered_set<const ast::CallExpr*> out;
  auto site = [&](const ast::SubDecl* s) {
    if (!s->TypeParams.empty()) return;
    std::unordered_set<std::string_view> bound;
    for (const ast::Param* p : s->Params) bound.insert(p->Name);
    everyNode(s, [&](const ast::Node* n) {
      if (auto* b = ast::dynCast<ast::BindingStmt>(n)) bound.insert(b->Name);
    });
    everyCall(s, false, [&](const ast::CallExpr* c, bool piece) {
      if (piece && buildsFixing(u, names, e, fixing, c) && std::ranges::any_of(c->Args, [&](const ast::Node* a) {
            auto* id = ast::dynCast<ast::IdentExpr>(a);
            return id && !bound.contains(id->Name);
          }))
        out.insert(c);
    });
  };
  for (const ast::Node* top : u.prog->Decls)
    if (!codegen::genericTypeDecl(top))
      for (const ast::SubDecl* s : subsOf(top)) site(s);
  return out;
}

// The back end makes the instances of a generic enum before any body:
// those annotations name, and those its constructions fix, a construction
// in a piece typed by its payloads alone: literals and operators over them,
// and names of the sub's parameters and bindings. A payload naming a loop's
// or a pattern's variable it cannot type, and the construction makes none.
// An enum no annotation names and whose every construction fixing a type
// parameter stands in a piece of a sub that is not generic, with such a
// payload, has no instance: a construction of it that no context names an
// instance for is refused ("cannot tell which instance").
bool uninstanced(const std::vector<Unit>& units, const Names& names, std::size_t i, const ast::EnumDecl* e,
                 const std::set<std::string_view>& fixing) {
  bool none = !fixing.empty();
  for (std::size_t w = 0; w < units.size() && none; ++w) {
    everyNode(units[w].prog, [&](const ast::Node* n) {
      auto* t = ast::dynCast<ast::TypeExpr>(n);
      if (t && (t->Name == e->Name || namesEnum(t->Name, w, i, e))) none = false;
    });
    const std::unordered_set<const ast::CallExpr*> untyped = unscannedConstructions(units[w], names, e, fixing);
    everyCall(units[w].prog, false, [&](const ast::CallExpr* c, bool) {
      if (buildsFixing(units[w], names, e, fixing, c) && !untyped.contains(c)) none = false;
    });
  }
  return none;
}

// The instances the back end makes of each generic enum before any
// body (see Names::madeInstances): those its annotations name and those
// its constructions fix, but the constructions of a piece it cannot type
// there. Left out where any of them is not told by the checker's records
// as scalars or Str (a type parameter, a class, an argument left open).
void madeInstances(const std::vector<Unit>& units, Names& names, std::size_t i, const ast::EnumDecl* e,
                   const std::set<std::string_view>& fixing) {
  std::set<std::string> made;
  bool told = true;
  auto note = [&](const tc::Type* t) {
    auto* en = tc::as<tc::EnumType>(t);
    const std::optional<std::string> tags = en ? scalarTags(en->Args) : std::nullopt;
    if (tags) made.insert(*tags);
    told = told && tags.has_value();
  };
  for (std::size_t w = 0; w < units.size() && told; ++w) {
    const tc::TypeInfo* info = units[w].info;
    if (!info) {
      told = false;
      break;
    }
    everyNode(units[w].prog, [&](const ast::Node* n) {
      if (auto* t = ast::dynCast<ast::TypeExpr>(n); told && t && namesEnum(t->Name, w, i, e))
        note(info->InstTypeOf(t));
    });
    const std::unordered_set<const ast::CallExpr*> unscanned = unscannedConstructions(units[w], names, e, fixing);
    everyCall(units[w].prog, false, [&](const ast::CallExpr* c, bool piece) {
      if (!told || !buildsFixing(units[w], names, e, fixing, c) || unscanned.contains(c)) return;
      note(piece ? info->PieceInstTypeOf(c) : info->InstTypeOf(c));
    });
    names.unscannedPieceVariants.insert(unscanned.begin(), unscanned.end());
  }
  if (told) names.madeInstances[e] = std::move(made);
}

// The two above over the generic enums of every module in one pass: an
// enum with no instance is told no instances made.
void enumInstances(const std::vector<Unit>& units, Names& names) {
  for (std::size_t i = 0; i < units.size(); ++i)
    for (const ast::Node* d : units[i].prog->Decls)
      if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && !e->TypeParams.empty() && !e->Name.ends_with('_')) {
        const std::set<std::string_view> fixing = fixingVariants(e);
        if (uninstanced(units, names, i, e, fixing)) names.uninstancedEnums.insert(e);
        else madeInstances(units, names, i, e, fixing);
      }
}

// The instances of the main module's generic enums the checker records
// with every argument known, each argument a scalar or Str: the back end
// makes those, and builds a variant that fixes no type parameter
// and that no context types as the one of the least key. An enum with a
// record of other arguments (a type parameter, which only a generic sub's
// copy settles, a class, a list), or whose least instance only a piece's
// record names (which the back end may not make), is left out.
void leastInstances(const std::vector<Unit>& units, Names& names) {
  if (units.empty() || !units.front().alias.empty()) return;
  struct Least {
    std::string checked, any;
    bool unsure = false;
  };
  std::unordered_map<const ast::EnumDecl*, Least> found;
  std::function<void(const tc::Type*, bool)> walk = [&](const tc::Type* t, bool piece) {
    if (!t) return;
    if (auto* l = tc::as<tc::List>(t)) return walk(l->Elem, piece);
    if (auto* o = tc::as<tc::Option>(t)) return walk(o->Elem, piece);
    if (auto* m = tc::as<tc::Map>(t)) return walk(m->Key, piece), walk(m->Val, piece);
    if (auto* r = tc::as<tc::Result>(t)) return walk(r->Ok, piece), walk(r->Err, piece);
    if (auto* k = tc::as<tc::ClassType>(t); k && k->Generic)
      for (const tc::Type* a : k->Args) walk(a, piece);
    auto* e = tc::as<tc::EnumType>(t);
    if (!e || !e->Generic) return;
    for (const tc::Type* a : e->Args) walk(a, piece);
    auto decl = names.enumDecls.find(e->Generic);
    if (decl == names.enumDecls.end() || std::ranges::any_of(e->Args, tc::isUnknown)) return;
    Least& least = found[decl->second];
    const std::optional<std::string> tags = scalarTags(e->Args);
    if (!tags) {
      least.unsure = true;
      return;
    }
    if (least.any.empty() || *tags < least.any) least.any = *tags;
    if (!piece && (least.checked.empty() || *tags < least.checked)) least.checked = *tags;
  };
  for (const Unit& u : units)
    if (u.info)
      u.info->forEachInstType([&](const ast::Node* n, const tc::Type* t) { walk(t, u.info->PieceInstTypeOf(n) == t); });
  for (const ast::Node* d : units.front().prog->Decls)
    if (auto* e = ast::dynCast<ast::EnumDecl>(d))
      if (auto it = found.find(e); it != found.end() && !it->second.unsure && !it->second.checked.empty() &&
                                   it->second.checked == it->second.any)
        names.leastInstances[e] = it->second.checked;
}

// The generic class a construction builds, by its name in the module.
const ast::ClassDecl* genericClassBuilt(const ast::CallExpr* c, const Names& names, std::string_view alias) {
  auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
  if (!p || c->Named.empty()) return nullptr;
  auto [key, found] = codegen::resolveDeclKey(names.classes, alias, p->Name);
  const ast::ClassDecl* d = found ? names.classes.find(key)->second : nullptr;
  return d && !d->TypeParams.empty() ? d : nullptr;
}

// The expression a block ends with, if it ends with one.
const ast::Node* tailOf(const ast::Block* b) {
  auto* last = b && !b->Stmts.empty() ? ast::dynCast<ast::ExprStmt>(b->Stmts.back()) : nullptr;
  return last ? last->Expr : nullptr;
}

// The branches of an if, its else among them where it has one.
std::vector<const ast::Block*> ifBranches(const ast::IfExpr* e) {
  std::vector<const ast::Block*> branches{e->Then};
  for (const ast::ElseIf* ei : e->ElseIfs) branches.push_back(ei->Then);
  if (e->Else) branches.push_back(e->Else);
  return branches;
}

// The branches of an if (as ifBranches) or the arms' blocks of a match;
// none for another node.
std::vector<const ast::Block*> branchBlocks(const ast::Node* n) {
  if (auto* e = ast::dynCast<ast::IfExpr>(n)) return ifBranches(e);
  std::vector<const ast::Block*> blocks;
  if (auto* m = ast::dynCast<ast::MatchExpr>(n))
    for (const ast::MatchArm* arm : m->Arms) blocks.push_back(arm->Body);
  return blocks;
}

// The value a lambda's body ends with, if it ends with one.
const ast::Node* lambdaTail(const ast::LambdaExpr* l) { return l->ExprBody ? l->ExprBody : tailOf(l->Body); }

// A call's named arguments by name: a construction of thousands of fields
// finds each field's value at once.
class NamedArgs {
 public:
  explicit NamedArgs(const ast::CallExpr* c) {
    byName_.reserve(c->Named.size());
    for (const ast::NamedArg& a : c->Named) byName_.emplace(a.Name, a.Value);
  }
  // The value given for `name`, or null (as CallExpr::namedArg).
  const ast::Node* operator()(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const ast::Node*> byName_;
};

// The kinds of a generic class's construction's field values in the order
// the fields are declared ("Int_List_Str"), as the checker's records type
// them (a piece's, in a piece); empty where one is no scalar nor a list of
// scalars.
std::string tagsOfConstruction(const ast::CallExpr* c, const ast::ClassDecl* d, const tc::TypeInfo* info,
                               bool piece) {
  std::string tags;
  const NamedArgs named(c);
  for (const ast::Field* f : d->Fields) {
    const ast::Node* v = named(codegen::bareFieldName(f->Name));
    const tc::Type* t = v ? (piece ? info->PieceTypeOf(v) : tc::TypeOf(info, v)) : nullptr;
    std::string tag(scalarTag(t));
    if (auto* l = tc::as<tc::List>(t); l && !scalarTag(l->Elem).empty())
      tag = "List_" + std::string(scalarTag(l->Elem));
    if (tag.empty()) return {};
    if (!tags.empty()) tags += '_';
    tags += tag;
  }
  return tags;
}

// Every node of a module in source order, each refusal kept at its node;
// the nodes of interpolation pieces carry their own place in the file.
class BodyWalk {
 public:
  BodyWalk(const Unit& unit, const Names& names, Verdict& out)
      : unit_(unit),
        names_(names),
        out_(out.atNode),
        before_(out.before),
        after_(out.afterBranches),
        expected_(out.expectedEnums),
        madeReceivers_(out.madeReceivers) {}

  void node(const ast::Node* n) {
    if (!n || ast::isa<ast::TypeExpr>(n) || ast::isa<ast::ImportDecl>(n) || ast::isa<ast::Production>(n)) return;
    WantScope inside(want_, wantInside(n));
    switch (n->kind()) {
      case ast::NodeKind::CallExpr: {
        auto* c = ast::cast<ast::CallExpr>(n);
        unknownName(c);
        unresolvedRow(c);
        instanceRows(c);
        pieceMethodOfConstruction(c);
        pieceConstructor(c);
        pieceArgumentKinds(c);
        pieceConcatArgument(c);
        pieceCallbackArity(c);
        positionalClassCall(c);
        // A class of the variant's name is what a call with named
        // arguments builds.
        if (const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
            !callee || callee->Kind != tc::CalleeKind::Construction)
          untypedVariant(c, c->Callee);
        unheldConstructor(c, c->Callee);
        unheldCarrierArgument(c);
        untypedPieceVariant(c);
        notePrintArgument(c);
        classFieldOfConstruction(c);
        methodParam(c);
        pieceMethodCall(c);
        carrierCallbackForm(c);
        noteElementOrDefault(c);
        listRow(c);
        pieceListRow(c);
        carrierMapPayload(c);
        carrierRowPayload(c);
        nestedGet(c);
        resultUnwrap(c);
        setOfUntypedEmpty(c);
        pieceAndThenCarrier(c);
        enumMethodReceiver(c);
        enumMethodFuncResult(c);
        enumMethodCollectionResult(c);
        untypedFuncArgument(c);
        unflatFuncArgument(c);
        notePatternArgument(c);
        replacePattern(c);
        boundCallbackForm(c);
        printOfUnshown(c);
        assocCall(c);
        classArgument(c);
        openVariantArgument(c);
        moduleAssocCall(c);
        moduleGrammarParse(c);
        callOfResultlessSub(c);
        callOfResultlessMethod(c);
        noteCallbackGroups(c);
        // What print prints is built as the value around it expects; the
        // arguments of other calls may be built as their parameters expect.
        const Expected outer = expect_;
        if (!printCall(c)) expect_ = {};
        const Want callWant = wantOfCall(c);
        if (const tc::Callee* row = calleeHere(c);
            row && row->Kind == tc::CalleeKind::Builtin &&
            (inPiece_ ? ast::isa<ast::FieldExpr>(c->Callee) : expandsLambdas(row->Name)))
          for (const ast::Node* a : c->Args)
            if (ast::isa<ast::LambdaExpr>(a)) (inPiece_ ? inPlacePieceLambdas_ : inPlaceLambdas_).insert(a);
        // A name called is no value, nor a type whose associated function
        // is called: only the receiver of a method is.
        // The positional arguments come in their order: each one's index
        // is counted, not looked for (a call may have thousands).
        std::size_t nextArg = 0;
        ast::forEachChild(n, [&](const ast::Node* k) {
          const std::size_t index = nextArg < c->Args.size() && c->Args[nextArg] == k ? nextArg++ : c->Args.size();
          WantScope arg(want_, wantOfArgument(c, index, callWant));
          SlotScope<Expected> argExpect(expect_, scalarArgument(c, index) ? outer : expect_);
          if (k != c->Callee) return node(k);
          if (auto* f = ast::dynCast<ast::FieldExpr>(k)) {
            if (!ast::isa<ast::PascalExpr>(f->Object)) node(f->Object);
          } else if (!ast::isa<ast::IdentExpr>(k) && !ast::isa<ast::PascalExpr>(k)) {
            node(k);
          }
        });
        expect_ = outer;
        return;
      }
      case ast::NodeKind::RangeExpr: rangeValue(n); break;
      case ast::NodeKind::ListLiteral:
        rangeElements(ast::cast<ast::ListLiteral>(n));
        literalOfValues(n);
        deepLiteral(n);
        neverElement(ast::cast<ast::ListLiteral>(n));
        mixedUntypedEmpty(n);
        regexPlaceOfElement(n);
        break;
      case ast::NodeKind::MapLiteral:
        literalOfValues(n);
        deepLiteral(n);
        mixedUntypedEmpty(n);
        regexPlaceOfElement(n);
        break;
      case ast::NodeKind::ExprStmt:
        if (auto* e = ast::cast<ast::ExprStmt>(n)->Expr; !tails_.contains(e)) untypedPlaces_.insert(e);
        break;
      case ast::NodeKind::IfExpr:
        collectionSource(n);
        unheldBranchValue(n);
        pieceBranchKinds(n);
        break;
      case ast::NodeKind::Block: {
        auto* b = ast::cast<ast::Block>(n);
        if (const ast::Node* tail = tailOf(b)) tails_.insert(tail);
        // A name bound in the block is gone after it.
        SlotScope outer(instances_);
        openScope();
        blockLocals_.emplace_back();
        ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
        blockLocals_.pop_back();
        closeScope();
        return;
      }
      case ast::NodeKind::BindingStmt: {
        auto* b = ast::cast<ast::BindingStmt>(n);
        if (!b->TypeAnn) untypedPlaces_.insert(b->Init);
        bindingInits_.insert(b->Init);
        collectionToOtherName(b);
        scalarToCollectionName(b);
        // An annotation of another type than an enum leaves the value
        // expecting what it did.
        const Expected outer = expect_;
        if (b->TypeAnn) expect_ = annotated(b->TypeAnn, unit_.info ? unit_.info->DeclType(b) : nullptr, outer);
        ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
        expect_ = outer;
        bindInScope(b->Name);
        bindInstance(b->Name, b->TypeAnn, b->Init);
        bindOpenVariant(b);
        if (!blockLocals_.empty() && (b->Mut || blockLocals_.back().contains(b->Name)))
          blockLocals_.back()[b->Name] = b;
        return;
      }
      case ast::NodeKind::SubDecl:
      case ast::NodeKind::ClassDecl:
      case ast::NodeKind::EnumDecl: {
        // A generic body is lowered as a copy the checker has no records of.
        auto* s = ast::dynCast<ast::SubDecl>(n);
        auto* cls = ast::dynCast<ast::ClassDecl>(n);
        const std::vector<std::string>& params =
            s ? s->TypeParams : cls ? cls->TypeParams : ast::cast<ast::EnumDecl>(n)->TypeParams;
        SlotScope outerGeneric(generic_, generic_ + !params.empty());
        SlotScope outerInstances(instances_, {});
        SlotScope outerExpect(expect_);
        SlotScope outerBinders(subBinders_);
        SlotScope outerInSub(inSub_);
        SlotScope outerOpen(openVariantNames_);
        SlotScope outerSub(sub_);
        SlotScope outerScopes(scopes_, {});
        SlotScope outerScoped(scoped_, {});
        if (s) {
          openScope();
          for (const ast::Param* p : s->Params) bindInScope(p->Name);
          subBinders_.clear();
          bindersOf(s, subBinders_, 0);
          openVariantNames_.clear();
          sub_ = s;
          inSub_ = true;
          for (const ast::Param* p : s->Params) bindInstance(p->Name, p->TypeAnn, nullptr);
          privateFieldsOfMethod(s);
          rebinds(s);
          // A sub's body expects the enum its declared result names.
          const tc::Func* sig = tc::SubSig(unit_.info, s);
          expect_ = !s->RetType ? Expected{Expected::Kind::None}
                                : annotated(s->RetType, sig ? sig->Ret : nullptr, {Expected::Kind::None});
        }
        ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
        return;
      }
      case ast::NodeKind::RegexLiteral: regexPlaceOfLiteral(n); break;
      case ast::NodeKind::LiteralPattern: strPattern(ast::cast<ast::LiteralPattern>(n)); break;
      case ast::NodeKind::MatchExpr: {
        const Want context = matchContext_;
        collectionSource(n);
        unheldBranchValue(n);
        matchSubject(ast::cast<ast::MatchExpr>(n));
        untypedSubject(ast::cast<ast::MatchExpr>(n), context);
        pieceBranchKinds(n);
        untypedPlaces_.insert(ast::cast<ast::MatchExpr>(n)->Subject);
        SlotScope<const ast::Node*> outer(subject_, ast::cast<ast::MatchExpr>(n)->Subject);
        ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
        pieceMatchConstructor(ast::cast<ast::MatchExpr>(n), context);
        return;
      }
      case ast::NodeKind::MatchArm: {
        auto* arm = ast::cast<ast::MatchArm>(n);
        matchPattern(arm);
        SlotScope outer(arm_, arm);
        SlotScope outerKnown(known_);
        openScope();
        ast::forEachChild(n, [&](const ast::Node* k) {
          if (k == arm->Body) known_ = armGroups(arm);
          node(k);
        });
        closeScope();
        return;
      }
      case ast::NodeKind::CaptureExpr: missingCapture(ast::cast<ast::CaptureExpr>(n)); break;
      case ast::NodeKind::IdentExpr:
        subAsValue(ast::cast<ast::IdentExpr>(n));
        unboundPieceName(ast::cast<ast::IdentExpr>(n));
        break;
      case ast::NodeKind::FieldExpr: {
        auto* f = ast::cast<ast::FieldExpr>(n);
        associatedAsValue(f);
        classFieldRead(f);
        if (ast::isa<ast::PascalExpr>(f->Object)) return;
        break;
      }
      case ast::NodeKind::PascalExpr:
        typeAsValue(ast::cast<ast::PascalExpr>(n));
        untypedVariant(n, n);
        unheldConstructor(n, n);
        if (ast::cast<ast::PascalExpr>(n)->Name == "None") pieceConstructorMet(n, "None");
        break;
      case ast::NodeKind::BindingPattern:
        instances_.erase(ast::cast<ast::BindingPattern>(n)->Name);
        boundNames_[ast::cast<ast::BindingPattern>(n)->Name] = true;
        bindInScope(ast::cast<ast::BindingPattern>(n)->Name);
        break;
      case ast::NodeKind::LambdaExpr: {
        // Its parameters hide the names they share.
        auto* l = ast::cast<ast::LambdaExpr>(n);
        SlotScope outer(instances_);
        instances_.erase("$_");
        for (const ast::Param* p : l->Params) instances_.erase(p->Name);
        // Its function expects the enum its declared result names; one
        // without is given a result the checker's type tells, which is no
        // enum where it is a scalar, a Str or Unit.
        SlotScope outerExpect(expect_);
        auto* fn = tc::as<tc::Func>(tc::TypeOf(unit_.info, l));
        if (l->RetType && fn) expect_ = annotated(l->RetType, fn->Ret, {Expected::Kind::None});
        else if (fn && tc::as<tc::Prim>(fn->Ret) && !tc::isUnknown(fn->Ret)) expect_ = {Expected::Kind::None};
        else expect_ = {};
        const int inPlace = inPlacePieceLambdas_.contains(l) || inPlaceLambdas_.contains(l) ? 1 : 0;
        SlotScope outerPieceDepth(pieceLambdaDepth_, pieceLambdaDepth_ + inPlace);
        SlotScope outerDepth(lambdaDepth_, lambdaDepth_ + 1);
        // A lambda made a function of returns its own result, which is the
        // context of its body (wantInside).
        SlotScope outerSubWant(subWant_, inPlace ? subWant_ : want_);
        SlotScope outerKnown(known_, callbackParamGroups(l));
        ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
        return;
      }
      case ast::NodeKind::HatchStmt:
      case ast::NodeKind::SelectStmt:
        // The checker's walk for these stops at an `if`, a match or a
        // lambda; the interpreter fails on one there only when it runs it.
        refuse(n, n, Rule::runtimeFault,
               "unsupported statement " + std::string(ast::kindName(n->kind())) + " for codegen");
        return;
      case ast::NodeKind::ForStmt: {
        // The range a loop runs over is the one place a range is lowered.
        auto* f = ast::cast<ast::ForStmt>(n);
        for (const std::string& v : f->Vars) instances_.erase(v), boundNames_[v] = true;
        openScope();
        for (const std::string& v : f->Vars) bindInScope(v);
        if (ast::isa<ast::RangeExpr>(f->Iter)) {
          ast::forEachChild(f->Iter, [&](const ast::Node* k) { node(k); });
          node(f->Body);
        } else {
          ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
        }
        closeScope();
        return;
      }
      case ast::NodeKind::BinaryExpr: {
        auto* b = ast::cast<ast::BinaryExpr>(n);
        if (b->Op == "~~") {
          regexPlaceOfMatch(b);
          regexPlaces_.insert(b->Right);
        }
        if (b->Op == "==" || b->Op == "!=") {
          // Each side is computed as it stands, before the operator asks
          // for its type.
          untypedPlaces_.insert(b->Left);
          untypedPlaces_.insert(b->Right);
          structEquality(b);
        }
        pieceOperandKinds(b);
        pieceConcat(b);
        break;
      }
      case ast::NodeKind::StringLiteral: {
        SlotScope inside(inPiece_, inPiece_ + 1);
        SlotScope outer(lit_, ast::cast<ast::StringLiteral>(n));
        for (const ast::InterpPiece* p : lit_->Pieces)
          if (p && p->Expr) {
            // A sigil piece's name is read by the literal itself.
            if (p->Braced) untypedPlaces_.insert(p->Expr);
            if (auto* id = p->Braced ? nullptr : ast::dynCast<ast::IdentExpr>(p->Expr)) {
              subAsValue(id);
              unboundPieceName(id, lit_);
            } else {
              node(p->Expr);
            }
          }
        unshownCarrierPiece(lit_);
        return;
      }
      default: break;
    }
    ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
  }

 private:
  // Refuses `key` as `r` once the nodes `first` are computed; a node
  // refused already keeps its refusal.
  void refuseAfter(const ast::Node* key, Refused r, std::vector<const ast::Node*> first) {
    if (out_.try_emplace(key, std::move(r)).second) before_[key] = std::move(first);
  }

  void refuseAfter(const ast::Node* key, const ast::Node* where, Rule rule, std::string_view msg,
                   std::vector<const ast::Node*> first) {
    refuseAfter(key, at(where, rule, msg), std::move(first));
  }

  // Refuses `key` at `where` once the nodes `earlier` are computed, or
  // before anything of it where there are none; the nodes are noted as
  // the first of `key` unless some are noted already.
  void refuseOnceComputed(const ast::Node* key, const ast::Node* where, Rule rule, std::string_view msg,
                          std::vector<const ast::Node*> earlier) {
    if (!earlier.empty()) before_.try_emplace(key, std::move(earlier));
    refuse(key, where, rule, msg);
  }

  // A method-form call's receiver and its first `n` arguments (all of
  // them by default), computed before a refusal of the call.
  static std::vector<const ast::Node*> receiverAndArgs(const ast::CallExpr* c, std::size_t n = SIZE_MAX) {
    std::vector<const ast::Node*> first{ast::cast<ast::FieldExpr>(c->Callee)->Object};
    n = std::min(n, c->Args.size());
    first.insert(first.end(), c->Args.begin(), c->Args.begin() + static_cast<std::ptrdiff_t>(n));
    return first;
  }

  // What the checker recorded call `c` reaches (a piece's record in a
  // piece).
  const typecheck::Callee* calleeHere(const ast::CallExpr* c) const {
    return inPiece_ ? (unit_.info ? unit_.info->PieceCalleeOf(c) : nullptr) : typecheck::CalleeOf(unit_.info, c);
  }

  // Whether this module declares a sub named `name`.
  bool moduleSub(std::string_view name) const {
    return names_.subs.contains(codegen::qualifyModuleName(unit_.alias, name));
  }

  // The method the checker recorded a call outside pieces reaches.
  const ast::SubDecl* methodCalled(const ast::CallExpr* c) const {
    return subOfKind(tc::CalleeOf(unit_.info, c), tc::CalleeKind::Method);
  }

  // The sub or associated function call `c` reaches by the checker's
  // record (a piece's in a piece), where the callee is of `kind` and not a
  // sub called in method form; null otherwise, and for no call.
  const ast::SubDecl* calledSub(const ast::CallExpr* c, tc::CalleeKind kind) const {
    const tc::Callee* callee = c ? calleeHere(c) : nullptr;
    return callee && callee->Kind == kind && !callee->MethodForm ? ast::dynCast<ast::SubDecl>(callee->Decl) : nullptr;
  }

  // The carrier the back end builds a bare Some, Ok, Err or None of a
  // piece as, where the walk is: as the lowering follows it (PieceWant in
  // lowerer.h), none, an Option or a Result, or not told.
  struct Want {
    enum class Kind { Untold, None, Option, Result } kind = Kind::Untold;
    // The payloads' scalar names (an Option's in `ok`), where told.
    std::string_view ok, err;
  };
  using WantScope = SlotScope<Want>;
  Want want_;
  Want subWant_;  // the sub's own, which a return sets again
  // The names bound so far in the sub, each with whether a binding of it
  // may hold a carrier (a pattern's or a loop's is taken to): a binding of
  // one again may be set to the carrier its binding holds.
  std::unordered_map<std::string, bool> boundNames_;
  // Per block the walk is in, the names a `mut` binding of it made a C
  // local of the block's own for, each with the last binding setting it.
  std::vector<std::unordered_map<std::string, const ast::BindingStmt*>> blockLocals_;

  static bool carrierNamed(const ast::TypeExpr* t) { return t && (t->Name == "Option" || t->Name == "Result"); }

  bool mayHoldCarrier(const ast::BindingStmt* b) const {
    if (b->TypeAnn) return carrierNamed(b->TypeAnn);
    const tc::Type* t = tc::TypeOf(unit_.info, b->Init);
    return !t || tc::isUnknown(t) || tc::as<tc::Option>(t) || tc::as<tc::Result>(t);
  }

  // An Option or a Result written with Int, Float, Bool or Str payloads.
  static Want writtenCarrier(const ast::TypeExpr* t) {
    if (!carrierNamed(t)) return {Want::Kind::None, {}, {}};
    const bool option = t->Name == "Option";
    if (t->Params.size() != (option ? 1u : 2u)) return {};
    std::string_view tags[2];
    for (std::size_t i = 0; i < t->Params.size(); ++i) {
      const ast::TypeExpr* p = t->Params[i];
      if (!p || !p->Params.empty() || !elementKind(p->Name)) return {};
      tags[i] = p->Name;
    }
    return {option ? Want::Kind::Option : Want::Kind::Result, tags[0], tags[1]};
  }

  static Want checkedCarrier(const tc::Type* t) {
    if (auto* o = tc::as<tc::Option>(t))
      return !scalarTag(o->Elem).empty() ? Want{Want::Kind::Option, scalarTag(o->Elem), {}} : Want{};
    if (auto* r = tc::as<tc::Result>(t))
      return !scalarTag(r->Ok).empty() && !scalarTag(r->Err).empty()
                 ? Want{Want::Kind::Result, scalarTag(r->Ok), scalarTag(r->Err)}
                 : Want{};
    return {Want::Kind::None, {}, {}};
  }

  // The binding that made the C local of the block the walk is in for
  // `name` (blockLocals_), if any.
  const ast::BindingStmt* blockLocal(const std::string& name) const {
    if (blockLocals_.empty()) return nullptr;
    auto it = blockLocals_.back().find(name);
    return it == blockLocals_.back().end() ? nullptr : it->second;
  }

  // The carrier the one C local the back end gives the bindings of a
  // name in one block holds, by the binding that made it: its annotation's,
  // else the checker's type of its value; the context where that is no
  // carrier.
  Want heldCarrier(const ast::BindingStmt* b) const {
    if (b->TypeAnn) return carrierNamed(b->TypeAnn) ? writtenCarrier(b->TypeAnn) : want_;
    const tc::Type* t = tc::TypeOf(unit_.info, b->Init);
    if (!t || tc::isUnknown(t)) return {};
    return tc::as<tc::Option>(t) || tc::as<tc::Result>(t) ? checkedCarrier(t) : want_;
  }

  // The carrier an if settles for its condition and branches
  // (SettledBranchesCarrier): the context's where it settles none; not
  // told where it may settle one of other payloads than scalars or Str.
  Want branchesCarrier(const ast::Node* ifOrMatch) const {
    if (!unit_.info) return {};
    const SettledCarrier c = SettledBranchesCarrier(unit_.info, ifOrMatch);
    switch (c.kind) {
      case SettledCarrier::Kind::None: return want_;
      case SettledCarrier::Kind::Unsure: return {};
      case SettledCarrier::Kind::Settled: break;
    }
    return {c.option ? Want::Kind::Option : Want::Kind::Result, scalarTag(c.ok), c.err ? scalarTag(c.err) : ""};
  }

  // The context's carrier for the whole of `n`.
  Want wantInside(const ast::Node* n) {
    switch (n->kind()) {
      case ast::NodeKind::SubDecl: {
        auto* s = ast::cast<ast::SubDecl>(n);
        boundNames_.clear();
        for (const ast::Param* p : s->Params) boundNames_[p->Name] = !p->TypeAnn || carrierNamed(p->TypeAnn);
        const bool plain = s->TypeParams.empty() && generic_ == 0 && names_.subModule.contains(s);
        const tc::Func* sig = tc::SubSig(unit_.info, s);
        subWant_ = !plain ? Want{} : s->RetType ? writtenCarrier(s->RetType) : sig ? checkedCarrier(sig->Ret) : Want{};
        return subWant_;
      }
      case ast::NodeKind::ClassDecl:
      case ast::NodeKind::EnumDecl:
      // An if settling no carrier keeps the context (BranchesSettleCarrier).
      case ast::NodeKind::IfExpr:
        // In a piece, which has no records, every if keeps it.
        return inPiece_ ? want_ : branchesCarrier(n);
      case ast::NodeKind::MatchExpr: matchContext_ = want_; return {};
      // A lambda a row of the prelude runs in place in a piece keeps it
      // (the back end has no record of its type there); a return in
      // it is not followed.
      case ast::NodeKind::LambdaExpr:
        return inPlacePieceLambdas_.contains(n) ? want_ : lambdaWant(ast::cast<ast::LambdaExpr>(n));
      // An annotation's carrier, else the one held by the name the value
      // sets again; an annotation of no carrier and a name that held none
      // keep the context (the lowering's bindingPieceWant).
      case ast::NodeKind::BindingStmt: {
        auto* b = ast::cast<ast::BindingStmt>(n);
        Want w = want_;
        if (carrierNamed(b->TypeAnn)) {
          w = writtenCarrier(b->TypeAnn);
        } else if (const ast::BindingStmt* own = !b->TypeAnn && b->Mut ? blockLocal(b->Name) : nullptr) {
          w = heldCarrier(own);
        } else if (auto held = boundNames_.find(b->Name); !b->TypeAnn && held != boundNames_.end() && held->second) {
          w = {};
        }
        boundNames_[b->Name] = boundNames_[b->Name] || mayHoldCarrier(b);
        return w;
      }
      case ast::NodeKind::ReturnStmt:
        return pieceLambdaDepth_ > 0 ? Want{} : subWant_.kind == Want::Kind::None ? want_ : subWant_;
      default: return want_;
    }
  }

  // The rows whose lambda, written in place, the back end expands
  // where the call stands rather than making a function of it.
  static bool expandsLambdas(std::string_view row) {
    static constexpr std::string_view kRows[] = {"map",     "filter",  "each",    "find",          "reduce",
                                                 "sort_by", "and_then", "map_err", "or_else", "unwrap_or_else"};
    return std::ranges::find(kRows, row) != std::end(kRows);
  }

  // The carrier a lambda's body builds a bare constructor of a piece as.
  // One expanded in place keeps the context around it, unless the checker
  // types its result as a carrier, which it builds then (told here for
  // scalar payloads). Any other becomes a function of its own, whose
  // context is its written result: a carrier there is not told (a copy of
  // it for another signature may take a scalar result), anything else, or
  // none written, is none, as the back end writes the result it does not
  // know as an Int. One giving a lambda, and one in a piece (not made a
  // function of), are not told.
  Want lambdaWant(const ast::LambdaExpr* l) const {
    if (generic_ || !unit_.info) return {};
    auto* fn = tc::as<tc::Func>(tc::TypeOf(unit_.info, l));
    if (inPlaceLambdas_.contains(l)) {
      if (!fn || !fn->Ret) return {};
      return tc::as<tc::Option>(fn->Ret) || tc::as<tc::Result>(fn->Ret) ? checkedCarrier(fn->Ret) : want_;
    }
    if (inPiece_ || carrierNamed(l->RetType)) return {};
    if (l->RetType) return {Want::Kind::None, {}, {}};
    return ast::isa<ast::LambdaExpr>(lambdaTail(l)) ? Want{} : Want{Want::Kind::None, {}, {}};
  }

  // A call's arguments are computed in the context around it where it
  // calls a row of the prelude, a constructor, a variant, a class's
  // construction, a function value or a plain sub by its name; any other
  // call is taken to set one of its own.
  const ast::SubDecl* plainSubCalled(const ast::CallExpr* c) const {
    if (!ast::isa<ast::IdentExpr>(c->Callee)) return nullptr;
    const ast::SubDecl* s = calledSub(c, tc::CalleeKind::Sub);
    return s && s->TypeParams.empty() ? s : nullptr;
  }

  Want wantOfCall(const ast::CallExpr* c) const {
    const tc::Callee* callee = calleeHere(c);
    // A variant's payloads and a class's fields hold no carrier, nor is a
    // function value's call given one: they are computed in the context
    // too.
    if (callee && (callee->Kind == tc::CalleeKind::Builtin || callee->Kind == tc::CalleeKind::Carrier ||
                   callee->Kind == tc::CalleeKind::Variant || callee->Kind == tc::CalleeKind::Construction ||
                   callee->Kind == tc::CalleeKind::FuncValue))
      return want_;
    return plainSubCalled(c) ? want_ : Want{};
  }

  // An argument of a plain sub for a parameter annotated with a carrier is
  // computed expecting that carrier.
  // Of positional argument `index` (the number of arguments: another child).
  Want wantOfArgument(const ast::CallExpr* c, std::size_t index, Want callWant) const {
    const ast::SubDecl* s = plainSubCalled(c);
    if (!s || index >= c->Args.size() || index >= s->Params.size()) return callWant;
    const ast::TypeExpr* t = s->Params[index]->TypeAnn;
    return carrierNamed(t) ? writtenCarrier(t) : callWant;
  }

  // ---- untypedConstructor: a bare carrier in a piece

  // A bare Some, Ok, Err or None in a piece is built as the carrier the
  // context sets (wantInside): where it sets none, or one of the other
  // kind, it is refused before anything of it is computed. A payload of
  // another scalar than the carrier's is refused once computed, where a
  // name or a literal tells its type; other payloads are not built yet.
  void pieceConstructor(const ast::CallExpr* c) {
    auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
    if (!p || !inPiece_ || !unit_.info) return;
    const typecheck::Callee* callee = unit_.info->PieceCalleeOf(c);
    if (!callee || callee->Kind != typecheck::CalleeKind::Carrier || p->Name == "None") return;
    pieceConstructorMet(c, p->Name);
    if (out_.contains(c) || generic_ || c->Args.size() != 1 || !c->Named.empty()) return;
    const bool option = p->Name == "Some";
    if (want_.kind != (option ? Want::Kind::Option : Want::Kind::Result)) return;
    const std::string_view want = p->Name == "Err" ? want_.err : want_.ok;
    const ast::Node* arg = c->Args[0];
    const bool told = ast::isa<ast::IdentExpr>(arg) || !literalKind(arg).empty();
    const std::string_view got = told ? scalarTag(unit_.info->PieceTypeOf(arg)) : std::string_view{};
    if (want.empty() || got.empty() || got == want) return;
    refuseOnceComputed(c, c, Rule::uncheckedPiece,
                       std::string("codegen took this ") + (option ? "Option" : "Result") +
                           (p->Name == "Err" ? "'s error to be " : " to hold ") + std::string(want) + ", but the " +
                           p->Name + " payload is " + std::string(got),
                       {arg});
  }

  // ---- uncheckedPiece, builtinName: a piece's argument of another kind

  // A piece the checker would report something in keeps no records, and
  // the back end finds a plain call's sub there by its name (the
  // module's last of that name, where no row of the prelude bears it). It
  // computes the arguments in order, each held to its parameter's kind:
  // a literal of another kind than a parameter annotated Int, Float, Str
  // or Bool is refused once computed, with the messages of each kind.
  // Told up to the first argument that is no literal.
  void pieceArgumentKinds(const ast::CallExpr* c) {
    auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
    if (!id || !inPiece_ || generic_ || !unit_.info || !c->Named.empty() || unit_.info->PieceCalleeOf(c) ||
        unit_.info->PieceTypeOf(c))
      return;
    for (const prelude::BuiltinRow& row : prelude::kBuiltinRows)
      if (row.name == id->Name) return;
    const ast::SubDecl* decl = nullptr;
    for (const ast::Node* d : unit_.prog->Decls)
      if (auto* s = ast::dynCast<ast::SubDecl>(d); s && s->Name == id->Name) decl = s;
    if (!decl || !decl->TypeParams.empty() || decl->Params.size() != c->Args.size()) return;
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      const ast::Node* a = c->Args[i];
      const std::string_view got = literalKind(a);
      const ast::TypeExpr* t = decl->Params[i]->TypeAnn;
      if (got.empty() || !t || !t->Params.empty()) return;
      const std::string& want = t->Name;
      if (!elementKind(want)) return;
      if (want == got) continue;
      const std::string param = "sub " + decl->Name + " parameter " + decl->Params[i]->Name;
      if (want == "Int")
        return refuse(a, a, Rule::uncheckedPiece, "codegen requires an Int here, got " + std::string(got));
      if (want == "Bool") return refuse(a, a, Rule::uncheckedPiece, param + " expects Bool, got " + std::string(got));
      return refuse(a, a, Rule::builtinName, param + " expects " + want + ", got " + std::string(got) + " for codegen");
    }
  }

  void pieceConstructorMet(const ast::Node* n, const std::string& name) {
    if (inPiece_ && !generic_) refuseBareConstructor(n, n, name, want_);
  }

  // The refusal of a bare Some, None, Ok or Err whose carrier nothing
  // tells.
  static std::string untoldCarrier(std::string_view ctor) {
    return "cannot infer the Option/Result type for " + std::string(ctor) + " in codegen";
  }

  // Refuses `key`, at `where`, a bare constructor `ctor` built as the
  // carrier `context` sets, where that sets none or one of the other
  // family; a context not told refuses nothing.
  void refuseBareConstructor(const ast::Node* key, const ast::Node* where, std::string_view ctor, Want context) {
    if (context.kind == Want::Kind::Untold) return;
    if (context.kind == Want::Kind::None) return refuse(key, where, Rule::untypedConstructor, untoldCarrier(ctor));
    const bool option = ctor == "Some" || ctor == "None";
    if (option != (context.kind == Want::Kind::Option))
      refuse(key, where, Rule::untypedConstructor,
             std::string("codegen expected ") + (option ? "a Result" : "an Option") + " here, not " + std::string(ctor));
  }

  // ---- untypedConstructor: a match in a piece over a bare carrier

  // The lowering builds a match in a piece only over a subject whose type
  // it finds there, and not over a bare Some, None, Ok or Err, nor one
  // whose arms give such a constructor for a carrier's value: those take
  // their sides from the context around the match, as in the piece's own
  // value. Where the context sets no carrier, or one of the other family,
  // the constructor is refused as it is met, before anything of the match
  // is computed; within the context's family it is not built yet. A
  // subject refused before any of it is computed refuses the match where
  // the match stands, as the lowering takes no match apart before that.
  void pieceMatchConstructor(const ast::MatchExpr* m, Want context) {
    if (!inPiece_ || out_.contains(m)) return;
    const ast::Node* s = m->Subject;
    if (auto it = out_.find(s); it != out_.end()) {
      if (!before_.contains(s)) out_.emplace(m, it->second);
      return;
    }
    if (refusedWithin(s)) return;
    // A generic sub has no context here but its declared result, which
    // its tail and its returns are computed in.
    if (context.kind == Want::Kind::Untold && generic_ && lambdaDepth_ == 0 && sub_ && sub_->RetType &&
        !carrierNamed(sub_->RetType))
      context = {Want::Kind::None, {}, {}};
    const ast::Node* ctor = carrierNamedCall(s) ? s : nullptr;
    if (!ctor && unit_.info && !generic_) {
      const tc::Type* t = unit_.info->PieceTypeOf(m);
      if (tc::as<tc::Option>(t) || tc::as<tc::Result>(t))
        for (const ast::MatchArm* arm : m->Arms)
          if (const ast::Node* tail = tailOf(arm->Body); tail && carrierNamedCall(tail)) {
            ctor = tail;
            break;
          }
    }
    if (!ctor) return;
    auto* p = ast::dynCast<ast::PascalExpr>(ctor);
    if (auto* c = ast::dynCast<ast::CallExpr>(ctor)) p = ast::cast<ast::PascalExpr>(c->Callee);
    refuseBareConstructor(m, ctor, p->Name, context);
  }

  // Outside pieces alike, a subject the checker leaves a side of open (a
  // bare Ok): refused at it, before anything of the match is computed (the
  // match's own type may be the open side).
  void untypedSubject(const ast::MatchExpr* m, Want context) {
    if (inPiece_ || generic_) return;
    const std::string_view ctor = openConstructor(unit_.info, m->Subject);
    if (!ctor.empty()) refuseBareConstructor(m, m->Subject, ctor, context);
  }

  // Whether `name` is Some, None, Ok or Err.
  static bool carrierConstructor(std::string_view name) {
    return name == "Some" || name == "None" || name == "Ok" || name == "Err";
  }

  // Whether `n` builds an Option or a Result by the constructor's name
  // alone, as the lowering tells one in a piece.
  static bool carrierNamedCall(const ast::Node* n) {
    auto* c = ast::dynCast<ast::CallExpr>(n);
    auto* p = ast::dynCast<ast::PascalExpr>(c ? c->Callee : n);
    return p && carrierConstructor(p->Name);
  }

  // Whether a node of the tree below `n` is refused.
  bool refusedWithin(const ast::Node* n) const {
    bool found = false;
    ast::forEachChild(n, [&](const ast::Node* k) { found = found || out_.contains(k) || refusedWithin(k); });
    return found;
  }

  Want matchContext_;

  // ---- branchKinds: an if in a piece

  // The checker keeps no records of a piece whose if ends its branches in
  // values of different types, and the build has no C kind to give the if:
  // refused before anything of it is computed, where the values tell their
  // kinds without records (literals, calls of plain subs of a declared
  // scalar result). An if without an else gives Unit, whatever its
  // branches end with.
  // A match over a name alike, its arms' values told so; its subject's own
  // refusal comes first.
  void pieceBranchKinds(const ast::Node* n) {
    auto* e = ast::dynCast<ast::IfExpr>(n);
    auto* m = ast::dynCast<ast::MatchExpr>(n);
    if ((!m || !ast::isa<ast::IdentExpr>(m->Subject)) && (!e || !e->Else)) return;
    if (!inPiece_ || generic_ || !unit_.info || out_.contains(n) || unit_.info->PieceTypeOf(n)) return;
    std::set<std::string_view> kinds;
    for (const ast::Block* b : branchBlocks(n)) {
      const ast::Node* tail = tailOf(b);
      const std::string_view kind = tail ? writtenKind(tail) : std::string_view{};
      if (kind.empty()) return;
      kinds.insert(kind);
    }
    if (kinds.size() > 1)
      refuse(n, n, Rule::branchKinds,
             m ? "match arms yield different types for codegen" : "if branches yield different types for codegen");
  }

  // The kind a piece's value is written with: a literal's, or the declared
  // scalar result of the plain sub a call names; empty where not told so.
  std::string_view writtenKind(const ast::Node* v) const {
    if (std::string_view kind = literalKind(v); !kind.empty()) return kind;
    auto* c = ast::dynCast<ast::CallExpr>(v);
    auto* id = c ? ast::dynCast<ast::IdentExpr>(c->Callee) : nullptr;
    auto sub = id ? names_.subs.find(codegen::qualifyModuleName(unit_.alias, id->Name)) : names_.subs.end();
    if (sub == names_.subs.end() || !sub->second->TypeParams.empty() || !sub->second->RetType) return {};
    const ast::TypeExpr* r = sub->second->RetType;
    return r->Params.empty() && elementKind(r->Name) ? std::string_view(r->Name) : std::string_view{};
  }

  // The kind a scalar's or a Str's literal is written with; empty for any
  // other node.
  static std::string_view literalKind(const ast::Node* v) {
    if (ast::isa<ast::IntLiteral>(v)) return "Int";
    if (ast::isa<ast::FloatLiteral>(v)) return "Float";
    if (ast::isa<ast::BoolLiteral>(v)) return "Bool";
    if (ast::isa<ast::StringLiteral>(v)) return "Str";
    return {};
  }

  const Unit& unit_;
  const Names& names_;
  std::unordered_map<const ast::Node*, Refused>& out_;
  std::unordered_map<const ast::Node*, std::vector<const ast::Node*>>& before_;
  std::unordered_map<const ast::Node*, Refused>& after_;  // the verdict's afterBranches
  std::unordered_map<const ast::Node*, const tc::Type*>& expected_;
  std::unordered_set<const ast::Node*>& madeReceivers_;  // the verdict's
  // The enum the back end builds a bare variant of a generic enum as
  // where the walk is (its expected enum): none, one the context names
  // (the checker's record of it, instantiated for a generic enum), or one
  // not told here.
  struct Expected {
    enum class Kind { Untold, None, Enum } kind = Kind::Untold;
    const tc::Type* type = nullptr;
  };
  Expected expect_;
  // The places where a variant built is met before anything asks for its
  // type: a binding's value without an annotation, a statement that is no
  // block's value, what `print` prints, a match's subject, a side of `==`
  // or `!=`.
  std::unordered_set<const ast::Node*> untypedPlaces_;
  // The lambdas a row of the prelude runs in place in a piece, and how
  // many the walk is in.
  std::unordered_set<const ast::Node*> inPlacePieceLambdas_;
  int pieceLambdaDepth_ = 0;
  // The lambdas written in place as the arguments of rows the back end
  // expands (expandsLambdas), outside pieces.
  std::unordered_set<const ast::Node*> inPlaceLambdas_;
  // The nodes the lowering takes as regex literals in place: the pattern of
  // `~~`, `replace` and `replace_with`.
  std::unordered_set<const ast::Node*> regexPlaces_;
  // The arm whose pattern is being walked, and the subject of its match.
  const ast::MatchArm* arm_ = nullptr;
  const ast::Node* subject_ = nullptr;
  // The Match whose capture names the build knows where the walk is: the
  // name it is bound to and the names of its regex literal's groups.
  struct KnownGroups {
    std::string name;
    std::vector<std::string> groups;
  };
  std::optional<KnownGroups> known_;
  // The in-place callbacks of replace_with calls, by the names of their
  // pattern's groups.
  std::unordered_map<const ast::Node*, std::vector<std::string>> callbackGroups_;
  // Inside an interpolation's pieces, whose nodes the checker types apart,
  // and the innermost literal.
  int inPiece_ = 0;
  const ast::StringLiteral* lit_ = nullptr;
  // Inside a generic sub, class or enum.
  int generic_ = 0;
  // The values of blocks (their last expression statements), and the
  // values of bindings to a name of the other sigil.
  std::unordered_set<const ast::Node*> tails_;
  // The names in scope bound to a generic class's value, with the
  // instantiation the checker gives the value bound (the checker records
  // a name's type as the generic declaration's).
  std::unordered_map<std::string, const tc::ClassType*> instances_;
  // The values of bindings met so far.
  std::unordered_set<const ast::Node*> bindingInits_;
  // Calls print prints whose receiver and arguments are quiet.
  std::unordered_set<const ast::Node*> quietPrinted_;

  // The instantiation of a generic class a value is of, where the checker
  // records one: a construction's, an annotation's, a sub's declared
  // result's, a name's bound so; null otherwise.
  const tc::ClassType* instanceOf(const ast::Node* e) const {
    if (!e || !unit_.info) return nullptr;
    auto generic = [](const tc::Type* t) {
      auto* c = tc::as<tc::ClassType>(t);
      return c && c->Generic ? c : nullptr;
    };
    if (auto* id = ast::dynCast<ast::IdentExpr>(e)) {
      auto it = instances_.find(id->Name);
      return it == instances_.end() ? nullptr : it->second;
    }
    if (auto* c = generic(unit_.info->InstTypeOf(e))) return c;
    if (auto* call = ast::dynCast<ast::CallExpr>(e))
      if (auto* s = subOfKind(tc::CalleeOf(unit_.info, call)); s && s->TypeParams.empty() && s->RetType)
        return generic(unit_.info->InstTypeOf(s->RetType));
    return nullptr;
  }

  // ---- uncheckedPiece: an operator in a piece over a generic class's field

  // A piece's nodes have no records where an operand is a generic class's
  // field of type T; the build types such a field by its specialisation
  // (the name's instantiation) and a literal by its kind, and refuses an
  // arithmetic or an ordering of an Int and a Float once both sides are
  // computed. Decided where each side is such a field or a number literal.
  void pieceOperandKinds(const ast::BinaryExpr* b) {
    static constexpr std::string_view kArith[] = {"+", "-", "*", "/", "%", "**"};
    static constexpr std::string_view kOrder[] = {"<", ">", "<=", ">="};
    if (!inPiece_ || generic_ || lambdaDepth_ > 0 || out_.contains(b)) return;
    const bool arith = std::ranges::find(kArith, b->Op) != std::end(kArith);
    if (!arith && std::ranges::find(kOrder, b->Op) == std::end(kOrder)) return;
    const std::string_view l = pieceNumberKind(b->Left), r = pieceNumberKind(b->Right);
    if (l.empty() || r.empty() || l == r) return;
    if (!ast::isa<ast::FieldExpr>(b->Left) && !ast::isa<ast::FieldExpr>(b->Right)) return;
    refuse(b, b, Rule::uncheckedPiece,
           "operator \"" + b->Op + "\" requires matching " + (arith ? "Int or Float" : "Int, Float, or Str") +
               " operands for codegen, got " + std::string(l) + " and " + std::string(r));
  }

  // `~` joins two Strs; in a piece the checker lets one with an Int, Float
  // or Bool operand pass, and the interpreter stops at it when it builds
  // the string. The message for such a node, empty for any other.
  std::string pieceConcatOfOtherKind(const ast::Node* n) const {
    auto* b = ast::dynCast<ast::BinaryExpr>(n);
    if (!b || b->Op != "~" || !inPiece_ || generic_ || lambdaDepth_ > 0 || !unit_.info) return {};
    // The checker may record no side of such a node: a literal tells its kind.
    auto kind = [&](const ast::Node* side) -> std::string {
      if (auto* p = tc::as<tc::Prim>(unit_.info->PieceTypeOf(side));
          p && (p->Kind == tc::kInt || p->Kind == tc::kFloat || p->Kind == tc::kBool || p->Kind == tc::kStr))
        return p->String();
      return std::string(literalKind(side));
    };
    const std::string l = kind(b->Left), r = kind(b->Right);
    if (l.empty() || r.empty() || (l == "Str" && r == "Str")) return {};
    return "operator \"~\" requires Str operands for codegen, got " + l + " and " + r;
  }

  // Refused before either side is computed. A call given such a node has
  // no record of its callee in the piece either: the call, met first, is
  // refused at the operator.
  void pieceConcat(const ast::BinaryExpr* b) {
    if (std::string msg = pieceConcatOfOtherKind(b); !msg.empty()) refuse(b, b, Rule::uncheckedPiece, msg);
  }
  void pieceConcatArgument(const ast::CallExpr* c) {
    if (!inPiece_ || !unit_.info || unit_.info->PieceCalleeOf(c)) return;
    for (const ast::Node* a : c->Args)
      if (std::string msg = pieceConcatOfOtherKind(a); !msg.empty()) return refuse(c, a, Rule::uncheckedPiece, msg);
  }

  // An Option's unwrap_or_else calls its function with no argument, and
  // every lambda takes one at least (a block, or `sub()`, takes `$_`); a
  // Result's calls it with the error alone, which a block takes. The
  // checker lets such a call in a piece pass with no record of it or of its
  // receiver (it records a Result's), and the interpreter stops at it when
  // it builds the string.
  void pieceCallbackArity(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!f || f->Name != "unwrap_or_else" || !inPiece_ || !unit_.info || c->Args.size() != 1 ||
        unit_.info->PieceCalleeOf(c) || unit_.info->PieceTypeOf(c))
      return;
    auto* l = ast::dynCast<ast::LambdaExpr>(c->Args[0]);
    const tc::Type* recv = unit_.info->PieceTypeOf(f->Object);
    if (!l || (recv && !tc::is<tc::Option>(recv))) return;
    const std::size_t takes = std::max<std::size_t>(1, l->Params.size());
    refuse(c, c, Rule::uncheckedPiece,
           "unwrap_or_else given a lambda taking " + std::to_string(takes) +
               (takes == 1 ? " argument" : " arguments") + ", which its receiver's function does not take, for codegen");
  }

  // "Int" or "Float": a number literal, or a field of a generic class's
  // instance the name holds, declared with a type parameter the instance
  // binds to a number or with a number type. Empty for anything else.
  std::string_view pieceNumberKind(const ast::Node* n) const {
    if (ast::isa<ast::IntLiteral>(n)) return "Int";
    if (ast::isa<ast::FloatLiteral>(n)) return "Float";
    auto* f = ast::dynCast<ast::FieldExpr>(n);
    const tc::ClassType* inst = f && ast::isa<ast::IdentExpr>(f->Object) ? instanceOf(f->Object) : nullptr;
    if (!inst) return {};
    auto [key, found] = codegen::resolveDeclKey(names_.classes, unit_.alias, inst->Generic->Name);
    if (!found) return {};
    const ast::ClassDecl* d = names_.classes.find(key)->second;
    if (d->TypeParams.size() != inst->Args.size()) return {};
    for (const ast::Field* field : d->Fields) {
      if (codegen::bareFieldName(field->Name) != f->Name || !field->TypeAnn || !field->TypeAnn->Params.empty()) continue;
      std::string_view tag = field->TypeAnn->Name;
      if (auto at = std::ranges::find(d->TypeParams, tag); at != d->TypeParams.end())
        tag = scalarTag(inst->Args[static_cast<std::size_t>(at - d->TypeParams.begin())]);
      return tag == "Int" || tag == "Float" ? tag : std::string_view{};
    }
    return {};
  }

  void bindInstance(const std::string& name, const ast::TypeExpr* ann, const ast::Node* init) {
    auto* c = ann ? tc::as<tc::ClassType>(unit_.info ? unit_.info->InstTypeOf(ann) : nullptr) : instanceOf(init);
    if (c && c->Generic) instances_[name] = c;
    else instances_.erase(name);
  }

  void refuse(const ast::Node* key, const ast::Node* where, Rule rule, std::string_view msg) {
    out_.try_emplace(key, at(where, rule, msg));
  }

  // ---- untypedConstructor

  // A variant, built (`Two(1.5, "a")`) or named as a value, of a generic
  // enum nothing specialises (untypedVariants), or built and leaving open a
  // type parameter of an enum named with a trailing `_` (untypedCalls: the
  // back end cuts the key of the instance a context expects at its
  // first `__`, which never names that enum). Refused before anything of
  // it is computed.
  //
  // A bare one is built as the enum the context expects, or refused where
  // none is expected or the one expected declares no variant of its name;
  // the context's enum is noted for the lowering.
  void untypedVariant(const ast::Node* n, const ast::Node* callee) {
    auto* p = ast::dynCast<ast::PascalExpr>(callee);
    if (generic_ || inPiece_ || !p) return;
    const std::string key = codegen::qualifyModuleName(unit_.alias, p->Name);
    auto owner = names_.bareOwners.find(key);
    if (owner == names_.bareOwners.end()) return;
    const ast::EnumDecl* context = expect_.kind == Expected::Kind::Enum ? enumDeclOf(expect_.type) : nullptr;
    if (context) expected_.emplace(n, expect_.type);
    // Such an enum's instance is told by the payloads alone, wherever the
    // call stands.
    const bool payloadsOnly = n != callee && names_.untypedCalls.contains(key);
    if (!untypedPlaces_.contains(n) && !payloadsOnly) return;
    // Another enum expected that declares the name: its variant is built.
    if (context && context != owner->second &&
        std::ranges::any_of(context->Variants, [&](const ast::VariantDecl* v) { return v->Name == p->Name; }))
      return;
    const ast::EnumDecl* e = nullptr;
    if (auto it = names_.untypedVariants.find(key); it != names_.untypedVariants.end()) e = it->second;
    if (auto it = names_.untypedCalls.find(key); !e && n != callee && it != names_.untypedCalls.end()) e = it->second;
    if (!e && n == callee && (expect_.kind == Expected::Kind::None || (context && context != owner->second)))
      e = owner->second;
    if (!e) return;
    refuse(n, n, Rule::untypedConstructor, untoldInstance(e, p->Name));
  }

  // The refusal of a variant of generic enum `e` whose instance nothing
  // tells.
  static std::string untoldInstance(const ast::EnumDecl* e, std::string_view variant) {
    return "codegen cannot tell which instance of generic enum " + e->Name + " the variant " + std::string(variant) +
           " builds; bind it to a name annotated with the enum's type first";
  }

  // Some, None, Ok or Err whose checker type is a carrier of a payload its
  // struct has no slot for (a list, a map, a carrier, a function, or a
  // type parameter written outside generic code: the checker's reading of
  // a `Func[...]` annotation or of a name no type is declared by): no
  // carrier the build holds is that one, whatever the context names, as a
  // signature naming it is refused (carrierSignatures). A payload the
  // checker reads as a name no type is declared by is no kind the build
  // can name: nothing tells that carrier. Refused before anything of it is
  // computed.
  void unheldConstructor(const ast::Node* n, const ast::Node* callee) {
    if (std::optional<Unheld> why = unheldCarrierMade(n, callee)) refuse(n, n, why->rule, why->msg);
  }

  struct Unheld {
    Rule rule;
    std::string msg;
  };

  // The refusal of `n` (built by `callee`) where it is such a carrier; none
  // for any other node.
  std::optional<Unheld> unheldCarrierMade(const ast::Node* n, const ast::Node* callee) const {
    auto* p = ast::dynCast<ast::PascalExpr>(callee);
    if (generic_ || inPiece_ || !p || !carrierConstructor(p->Name)) return std::nullopt;
    // A sub taking a type another module declares is typed again with it
    // (importedParam): the lowering builds the carrier as typed so.
    const tc::Type* again = unit_.info->RetypedOf(n);
    const tc::Type* t = again ? again : tc::TypeOf(unit_.info, n);
    const bool some = p->Name == "Some" || p->Name == "None";
    // A type parameter written in source (`Func[...]`, a name no module
    // declares) is no payload a carrier holds either.
    auto unheld = [](const tc::Type* payload) {
      auto* param = tc::as<tc::TypeParam>(payload);
      return unheldPayload(payload) || (param && !param->Implicit);
    };
    if (!carrierSideIs(t, unheld) || (some ? !tc::is<tc::Option>(t) : !tc::is<tc::Result>(t))) return std::nullopt;
    // Each side by its kind, as a signature's annotation names it; a side
    // left open or named by no declared type has none.
    auto kind = [](const tc::Type* side) -> std::optional<std::string> {
      if (auto* param = tc::as<tc::TypeParam>(side)) {
        if (param->Name == "Func" && !param->Implicit) return param->Name;
        return std::nullopt;
      }
      if (tc::isUnknown(side)) return std::nullopt;
      if (tc::is<tc::List>(side)) return "List";
      if (tc::is<tc::Map>(side)) return "Map";
      if (tc::is<tc::Option>(side)) return "Option";
      if (tc::is<tc::Result>(side)) return "Result";
      if (tc::is<tc::Func>(side)) return "Func";
      if (auto* c = tc::as<tc::ClassType>(side)) return c->Name;
      if (auto* e = tc::as<tc::EnumType>(side)) return e->Name;
      return tc::messageString(side);
    };
    if (auto* o = tc::as<tc::Option>(t))
      if (auto elem = kind(o->Elem))
        return Unheld{Rule::carrierPayload,
                      "codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[" + *elem + "]"};
    if (auto* r = tc::as<tc::Result>(t)) {
      auto ok = kind(r->Ok);
      auto err = kind(r->Err);
      if (ok && err)
        return Unheld{Rule::carrierPayload,
                      "codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, Int|Bool|Str|Float|Regex|class|"
                      "enum] only, got Result[" +
                          *ok + ", " + *err + "]"};
    }
    return Unheld{Rule::untypedConstructor, untoldCarrier(p->Name)};
  }

  // A call of a function value held by a name, given such a carrier: the
  // function's parameter is one no function the build makes takes
  // (lambdaSignatures), so the call is refused at that argument as it is
  // reached, once the arguments before it are computed, without reading
  // the name.
  void unheldCarrierArgument(const ast::CallExpr* c) {
    const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
    if (!callee || callee->Kind != tc::CalleeKind::FuncValue || !ast::isa<ast::IdentExpr>(c->Callee)) return;
    std::vector<const ast::Node*> earlier;
    for (const ast::Node* a : c->Args) {
      auto* made = ast::dynCast<ast::CallExpr>(a);
      if (std::optional<Unheld> why = unheldCarrierMade(a, made ? made->Callee : a)) {
        return refuseOnceComputed(c, a, why->rule, why->msg, std::move(earlier));
      }
      earlier.push_back(a);
    }
  }

  // A variant of a generic enum the back end makes no instance of
  // (uninstancedEnums), or none of the one its payloads name where the
  // passes before any body could not type them (madeInstances), built in
  // a piece where no context names one: the piece's own value, a match's
  // subject, a statement's. Refused before anything of it is computed.
  void untypedPieceVariant(const ast::CallExpr* c) {
    auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
    if (!inPiece_ || generic_ || !p || !c->Named.empty() || !untypedPlaces_.contains(c)) return;
    auto owner = names_.bareOwners.find(codegen::qualifyModuleName(unit_.alias, p->Name));
    if (owner == names_.bareOwners.end()) return;
    const ast::EnumDecl* e = owner->second;
    if (!names_.uninstancedEnums.contains(e)) {
      // Of an enum with instances: one it types by the payloads as it
      // builds it, which its passes before any body could not, names an
      // instance that must be among those made.
      auto made = names_.madeInstances.find(e);
      auto* en = tc::as<tc::EnumType>(unit_.info ? unit_.info->PieceInstTypeOf(c) : nullptr);
      const std::optional<std::string> tags = en ? scalarTags(en->Args) : std::nullopt;
      if (made == names_.madeInstances.end() || !names_.unscannedPieceVariants.contains(c) || !tags ||
          made->second.contains(*tags))
        return;
    }
    auto v = std::ranges::find(e->Variants, p->Name, &ast::VariantDecl::Name);
    if (v == e->Variants.end() || (*v)->Params.size() != c->Args.size() || names_.classOverVariants.contains(owner->first))
      return;
    refuse(c, c, Rule::untypedConstructor, untoldInstance(e, p->Name));
  }

  // Whether positional argument `index` is given to a plain sub's
  // parameter of a scalar, a Str or a type parameter the checker binds to
  // one: the back end computes it in the context around the call,
  // expecting what that does.
  bool scalarArgument(const ast::CallExpr* c, std::size_t index) const {
    if (inPiece_ || !c->Named.empty() || index >= c->Args.size()) return false;
    const ast::SubDecl* s = calledSub(c, tc::CalleeKind::Sub);
    if (!s || s->Params.size() != c->Args.size()) return false;
    const ast::TypeExpr* t = s->Params[index]->TypeAnn;
    if (!t || !t->Params.empty()) return false;
    return elementKind(t->Name) || (std::ranges::find(s->TypeParams, t->Name) != s->TypeParams.end() &&
                                    !scalarTag(tc::TypeOf(unit_.info, c->Args[index])).empty());
  }

  void notePrintArgument(const ast::CallExpr* c) {
    if (printCall(c)) untypedPlaces_.insert(c->Args[0]);
    if (auto* arg = printsItsArgument(c) ? ast::dynCast<ast::CallExpr>(c->Args[0]) : nullptr) {
      auto* f = ast::dynCast<ast::FieldExpr>(arg->Callee);
      if (f && quiet(f->Object, 0) && std::ranges::all_of(arg->Args, [&](const ast::Node* a) { return quiet(a, 0); }))
        quietPrinted_.insert(arg);
    }
  }

  // Whether computing `n` can print nothing nor fail: a name, a literal
  // without pieces, a field of such, a construction of such. Where and
  // whether a refused node computes it first is then nothing anyone sees.
  bool quiet(const ast::Node* n, int depth) const {
    if (!n || depth > 100) return false;
    if (ast::isa<ast::IdentExpr>(n) || ast::isa<ast::IntLiteral>(n) || ast::isa<ast::FloatLiteral>(n) ||
        ast::isa<ast::BoolLiteral>(n))
      return true;
    if (auto* s = ast::dynCast<ast::StringLiteral>(n)) return s->Pieces.empty() && s->Unclosed == std::string::npos;
    if (auto* f = ast::dynCast<ast::FieldExpr>(n)) return quiet(f->Object, depth + 1);
    auto* c = ast::dynCast<ast::CallExpr>(n);
    const tc::Callee* callee = c && !inPiece_ ? tc::CalleeOf(unit_.info, c) : nullptr;
    if (!callee || callee->Kind != tc::CalleeKind::Construction || !c->Args.empty()) return false;
    return std::ranges::all_of(c->Named, [&](const ast::NamedArg& a) { return quiet(a.Value, depth + 1); });
  }

  bool printCall(const ast::CallExpr* c) const {
    const tc::Callee* callee = inPiece_ ? nullptr : tc::CalleeOf(unit_.info, c);
    return callee && callee->Kind == tc::CalleeKind::Builtin && callee->Name == "print" &&
           c->Args.size() == 1 && c->Named.empty() && ast::isa<ast::IdentExpr>(c->Callee);
  }

  const ast::EnumDecl* enumDeclOf(const tc::Type* t) const {
    auto* e = tc::as<tc::EnumType>(t);
    if (!e) return nullptr;
    auto it = names_.enumDecls.find(e->Generic ? e->Generic : e);
    return it == names_.enumDecls.end() ? nullptr : it->second;
  }

  // What annotation `ann`, of the checker's type `checked`, makes the
  // back end expect, once it named each instantiation by its
  // specialisation's key: the enum it names (an instantiation of arguments
  // it tags as bare names, scalars and types that are not generic),
  // `other` where it names no enum.
  Expected annotated(const ast::TypeExpr* ann, const tc::Type* checked, Expected other) const {
    auto* e = tc::as<tc::EnumType>(checked);
    if (!checked || tc::isUnknown(checked)) return {};
    if (!e) return other;
    if (e->TypeParams.empty() && !e->Generic) return {Expected::Kind::Enum, e};
    auto* inst = tc::as<tc::EnumType>(unit_.info->InstTypeOf(ann));
    auto tagged = [](const tc::Type* a) {
      if (!scalarTag(a).empty()) return true;
      if (auto* l = tc::as<tc::List>(a)) return !scalarTag(l->Elem).empty();
      if (auto* x = tc::as<tc::EnumType>(a)) return !x->Generic && x->TypeParams.empty();
      if (auto* x = tc::as<tc::ClassType>(a)) return !x->Generic && x->TypeParams.empty();
      return false;
    };
    if (!inst || !inst->Generic || !std::ranges::all_of(inst->Args, tagged)) return {};
    return {Expected::Kind::Enum, inst};
  }

  // ---- collectionOfValues

  // The name the back end gives the kind of the value `e` computes,
  // where the checker's type tells it: a scalar's, a class's or an enum's
  // that is not generic, a function's, a settled list's or map's, and a
  // carrier's the checker closed made by `Some(...)` or a plain sub (a bare
  // None, Ok or Err needs a carrier its context tells). Empty otherwise.
  std::string_view valueKind(const ast::Node* e) const {
    const tc::Type* t = tc::TypeOf(unit_.info, e);
    if (std::string_view tag = scalarTag(t); !tag.empty()) return tag;
    if (auto* en = tc::as<tc::EnumType>(t); en && !en->Generic && en->TypeParams.empty()) return "Enum";
    if (auto* c = tc::as<tc::ClassType>(t); c && !c->Generic && c->TypeParams.empty()) return "Class";
    if (tc::is<tc::Func>(t)) return "Func";
    if (!t || tc::openType(t) || codegen::typeHasOpenParams(t)) return {};
    if (tc::is<tc::List>(t)) return "List";
    if (tc::is<tc::Map>(t)) return "Map";
    if (!tc::is<tc::Option>(t) && !tc::is<tc::Result>(t)) return {};
    const tc::Callee* callee = ast::isa<ast::CallExpr>(e) ? tc::CalleeOf(unit_.info, e) : nullptr;
    if (callee && ((callee->Kind == tc::CalleeKind::Carrier && callee->Name == "Some") ||
                   (callee->Kind == tc::CalleeKind::Sub && callee->Module.empty() && !callee->MethodForm &&
                    plainSub(callee->Decl))))
      return "Option/Result";
    return {};
  }

  static bool elementKind(std::string_view kind) {
    return kind == "Int" || kind == "Float" || kind == "Bool" || kind == "Str";
  }

  // A list literal's first element, or a map literal's first value with
  // its key; no value for an empty literal or another node.
  struct FirstValue {
    const ast::Node* key = nullptr;
    const ast::Node* value = nullptr;
    // What is computed once the value is: its key first.
    std::vector<const ast::Node*> computed() const {
      return key ? std::vector<const ast::Node*>{key, value} : std::vector<const ast::Node*>{value};
    }
  };
  static FirstValue firstValue(const ast::Node* lit) {
    if (auto* l = ast::dynCast<ast::ListLiteral>(lit); l && !l->Elems.empty()) return {nullptr, l->Elems[0]};
    if (auto* m = ast::dynCast<ast::MapLiteral>(lit); m && !m->Pairs.empty())
      return {m->Pairs[0]->Key, m->Pairs[0]->Value};
    return {};
  }

  // The refusal of a list literal (`list`) or a map literal of values of
  // `kind`.
  static std::string ofValues(bool list, std::string_view kind) {
    return (list ? "codegen does not support List[" : "codegen does not support Map[Str, ") + std::string(kind) +
           (list ? "] elements" : "] values");
  }

  // A list's slots hold scalars and texts; a class, enum, carrier or
  // function value has no slot of its own there. Refused at the first
  // element, once it is computed (the checker gives every element its
  // type). A map's values alike, refused at the first value once it and
  // its key are computed.
  void literalOfValues(const ast::Node* lit) {
    const FirstValue first = firstValue(lit);
    if (generic_ || !first.value) return;
    if (inPiece_) return pieceOfValues(lit, lit);
    const bool list = ast::isa<ast::ListLiteral>(lit);
    const std::string_view kind = literalElementKind(first.value);
    if (kind == "List" || kind == "Map") return innerOfValues(lit, first.value, list);
    if (kind.empty() || elementKind(kind)) return;
    refuseAfter(lit, first.value, Rule::collectionOfValues, ofValues(list, kind), first.computed());
  }

  // In a piece, whose nodes the checker types apart, a literal of classes,
  // enums, function values or regexes, by the piece's record of its first
  // element, is refused as elsewhere but at the string, as the piece's
  // other refusals are, once that element is computed; a literal holding
  // such a literal first (`[[P(x: 1)]]`) is refused so as it is met. A
  // piece the checker could not type keeps no record, and its literal is
  // not decided here.
  void pieceOfValues(const ast::Node* key, const ast::Node* lit, int depth = 0) {
    if (!lit_ || !unit_.info || depth > 1) return;
    const FirstValue first = firstValue(lit);
    if (!first.value) return;
    if (ast::isa<ast::ListLiteral>(first.value) || ast::isa<ast::MapLiteral>(first.value))
      return pieceOfValues(key, first.value, depth + 1);
    const tc::Type* t = unit_.info->PieceTypeOf(first.value);
    std::string_view kind;
    if (tc::is<tc::RegexType>(t)) kind = "Regex";
    else if (tc::is<tc::ClassType>(t)) kind = "Class";
    else if (tc::is<tc::EnumType>(t)) kind = "Enum";
    else if (tc::is<tc::Func>(t)) kind = "Func";
    if (kind.empty()) return;
    refuseAfter(key, lit_, Rule::collectionOfValues, ofValues(ast::isa<ast::ListLiteral>(lit), kind), first.computed());
  }

  // The kind a literal's element is refused as: a generic class's or
  // enum's value is a class's or an enum's there, whatever its arguments;
  // a Regex has no slot either.
  std::string_view literalElementKind(const ast::Node* e) const {
    const tc::Type* t = tc::TypeOf(unit_.info, e);
    if (tc::is<tc::RegexType>(t)) return "Regex";
    if (auto* c = tc::as<tc::ClassType>(t); c && (c->Generic || !c->TypeParams.empty())) return "Class";
    if (auto* en = tc::as<tc::EnumType>(t); en && (en->Generic || !en->TypeParams.empty())) return "Enum";
    return valueKind(e);
  }

  // A list or map literal held in another (`[[P(x: 1)]]`, `{"a": [Some(1)]}`)
  // is refused as it would be alone, at its first element once that is
  // computed; the outer literal, of a type with no C form, is where the
  // refusal is met. A list literal of maps held in a list or a map has no
  // C form either: refused at it once it is computed.
  void innerOfValues(const ast::Node* outer, const ast::Node* inner, bool inList) {
    const FirstValue first = firstValue(inner);
    if (!first.value) return;
    const bool list = ast::isa<ast::ListLiteral>(inner);
    const std::string_view kind = literalElementKind(first.value);
    if (list && kind == "Map")
      return refuseAfter(outer, inner, Rule::collectionOfValues,
                         inList ? "codegen does not support List[List[Map]] elements"
                                : "codegen does not support Map[Str, List[Map]] values",
                         {inner});
    if (kind.empty() || elementKind(kind) || kind == "List" || kind == "Map") return;
    refuseAfter(outer, first.value, Rule::collectionOfValues, ofValues(list, kind), first.computed());
  }

  // ---- deepCollection

  // A list of lists or of maps holds its elements as flat C slices or
  // maps of scalars, and a map's values alike: one level deeper has no C
  // form. Refused at the first element (value) once it, with its key, is
  // computed; all are of one type, but an empty literal there is built
  // from no type (left to decline).
  static bool emptyLiteral(const ast::Node* e) {
    if (auto* l = ast::dynCast<ast::ListLiteral>(e)) return l->Elems.empty();
    if (auto* m = ast::dynCast<ast::MapLiteral>(e)) return m->Pairs.empty();
    return false;
  }

  // The refusal of a collection of values of type `t` one level too
  // deep, held in a list (`list`) or a map; empty where the back end
  // builds it.
  static std::string tooDeep(const tc::Type* t, bool list) {
    if (auto* l = tc::as<tc::List>(t)) {
      if (tc::is<tc::List>(l->Elem))
        return list ? "codegen supports one level of list nesting only (List[List[List]] is unsupported)"
                    : "codegen supports Map[Str, List[T]] values only for scalar T";
    } else if (auto* m = tc::as<tc::Map>(t)) {
      if (tc::is<tc::List>(m->Val))
        return list ? "codegen does not support List[Map[Str, List]] elements"
                    : "codegen does not support Map[Str, Map[Str, List]] values";
      if (tc::is<tc::Map>(m->Val))
        return list ? "codegen supports one level of map-in-list nesting only (List[Map[Str, Map]] is unsupported)"
                    : "codegen supports one level of map nesting only (Map[Str, Map[Str, Map]] is unsupported)";
    }
    return {};
  }

  void deepLiteral(const ast::Node* lit) {
    const FirstValue first = firstValue(lit);
    if (inPiece_ || generic_ || !first.value || emptyLiteral(first.value)) return;
    const std::string msg = tooDeep(tc::TypeOf(unit_.info, first.value), ast::isa<ast::ListLiteral>(lit));
    if (!msg.empty()) refuseAfter(lit, first.value, Rule::deepCollection, msg, first.computed());
  }

  // ---- mixedElements

  // A list of lists or of maps holds each element as a slice or a map: an
  // element that never completes has none. Refused at it once the
  // elements before it are computed (an element of another kind is the
  // checker's to refuse).
  void neverElement(const ast::ListLiteral* l) {
    if (inPiece_ || generic_ || l->Elems.size() < 2) return;
    const tc::Type* first = tc::TypeOf(unit_.info, l->Elems[0]);
    const bool lists = tc::is<tc::List>(first);
    if (!lists && !tc::is<tc::Map>(first)) return;
    for (std::size_t i = 1; i < l->Elems.size(); ++i) {
      if (!tc::isNever(tc::TypeOf(unit_.info, l->Elems[i]))) continue;
      return refuseAfter(l, l->Elems[i], Rule::mixedElements,
                         std::string("codegen does not support a list of ") + (lists ? "lists" : "maps") +
                             " with an element that never completes",
                         {l->Elems.begin(), l->Elems.begin() + static_cast<std::ptrdiff_t>(i)});
    }
  }

  // The binding of name `v` that the back end holds as a list or a
  // map of Ints: the one binding of the name in the sub, a statement of its
  // own block before `v`, of an empty literal (`%e = {}`, `@e = []`) without
  // an annotation whose type the checker left open. Null for any other.
  const ast::BindingStmt* untypedEmpty(const ast::Node* v) const {
    auto* id = ast::dynCast<ast::IdentExpr>(v);
    if (!id || !sub_ || !sub_->Body || generic_) return nullptr;
    const ast::BindingStmt* found = nullptr;
    for (const ast::Stmt* st : sub_->Body->Stmts)
      if (auto* b = ast::dynCast<ast::BindingStmt>(st); b && b->Name == id->Name && b->Start() < v->Start()) found = b;
    if (!found || found->TypeAnn || !onlyBinders(subBinderCounts(), id->Name, 1)) return nullptr;
    const tc::Type* t = tc::TypeOf(unit_.info, found->Init);
    if (auto* m = ast::dynCast<ast::MapLiteral>(found->Init); m && m->Pairs.empty())
      if (auto* rec = tc::as<tc::Map>(t); rec && tc::isUnknown(rec->Key) && tc::isUnknown(rec->Val)) return found;
    if (auto* l = ast::dynCast<ast::ListLiteral>(found->Init); l && l->Elems.empty())
      if (auto* rec = tc::as<tc::List>(t); rec && tc::isUnknown(rec->Elem)) return found;
    return nullptr;
  }

  // What to write where such a name is held with Ints beside a collection
  // of `wanted` elements.
  static std::string untypedEmptyAdvice(const ast::BindingStmt* b, bool map, std::string_view wanted) {
    const std::string type = (map ? "Map[Str, " : "List[") + std::string(wanted) + "]";
    const std::string_view held = map ? "map bound with no value type" : "list bound with no element type";
    return ": " + b->Name + " is an empty " + std::string(held) + ", held as one of Ints; bind it with its type (`" +
           b->Name + ": " + type + " = " + (map ? "{}" : "[]") + "`)";
  }

  // A literal of lists or of maps (its elements, or a map's values) holds
  // them with one inner kind, the first one's that is not an empty literal:
  // such a name beside ones of other kinds is refused at the first value
  // whose kind differs, once it (with its key) is computed.
  void mixedUntypedEmpty(const ast::Node* lit) {
    if (inPiece_ || generic_) return;
    std::vector<const ast::Node*> values;
    auto* map = ast::dynCast<ast::MapLiteral>(lit);
    if (map) std::ranges::transform(map->Pairs, std::back_inserter(values), &ast::MapPair::Value);
    else values.assign(ast::cast<ast::ListLiteral>(lit)->Elems.begin(), ast::cast<ast::ListLiteral>(lit)->Elems.end());
    if (values.size() < 2) return;
    const tc::Type* t = tc::TypeOf(unit_.info, values[0]);
    const bool lists = tc::is<tc::List>(t);
    if (!lists && !tc::is<tc::Map>(t)) return;
    // The inner kind a value is held with: Ints for such a name.
    auto innerOf = [&](const ast::Node* v) -> std::string_view {
      if (untypedEmpty(v)) return "Int";
      const tc::Type* vt = tc::TypeOf(unit_.info, v);
      auto* l = tc::as<tc::List>(vt);
      auto* m = tc::as<tc::Map>(vt);
      return scalarTag(l ? l->Elem : m ? m->Val : nullptr);
    };
    const ast::Node* first = nullptr;
    std::string_view kind;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const ast::Node* v = values[i];
      if (emptyLiteral(v)) continue;
      const std::string_view k = innerOf(v);
      if (k.empty()) return;
      if (!first) {
        first = v;
        kind = k;
        continue;
      }
      if (k == kind) continue;
      const ast::BindingStmt* culprit = untypedEmpty(k == "Int" ? v : first);
      if (!culprit) return;
      const std::string a = lists ? "List[" + std::string(kind) + "]" : "Map[Str, " + std::string(kind) + "]";
      const std::string b = lists ? "List[" + std::string(k) + "]" : "Map[Str, " + std::string(k) + "]";
      const std::string msg =
          map ? "map values must share one " + std::string(lists ? "list element" : "map value") +
                    " type for codegen, got " + a + " and " + b
              : "list literal mixes " + a + " and " + b + " elements for codegen";
      std::vector<const ast::Node*> computed;
      for (std::size_t j = 0; j <= i; ++j) {
        if (map) computed.push_back(map->Pairs[j]->Key);
        computed.push_back(values[j]);
      }
      return refuseAfter(lit, v, Rule::mixedElements, msg + untypedEmptyAdvice(culprit, !lists, k == "Int" ? kind : k),
                         std::move(computed));
    }
  }

  // `set` on a map of maps or of lists given such a name, where the inner
  // values are of another kind than Int. Refused once its receiver, key and
  // value are computed.
  void setOfUntypedEmpty(const ast::CallExpr* c) {
    const std::optional<RowCall> row = rowCall(c);
    if (!row || row->callee->Row->name != "set" || row->args.size() != 2) return;
    auto* recv = tc::as<tc::Map>(tc::TypeOf(unit_.info, row->recv));
    const ast::BindingStmt* b = recv ? untypedEmpty(row->args[1]) : nullptr;
    if (!b) return;
    const bool map = ast::isa<ast::MapLiteral>(b->Init);
    auto* inner = map ? tc::as<tc::Map>(recv->Val) : nullptr;
    auto* innerList = map ? nullptr : tc::as<tc::List>(recv->Val);
    const std::string_view wanted = scalarTag(inner ? inner->Val : innerList ? innerList->Elem : nullptr);
    if (wanted.empty() || wanted == "Int") return;
    const std::string msg = map ? "set value type Map[Str, Int] does not match Map[Str, Map[Str, " +
                                      std::string(wanted) + "]] for codegen"
                                : "set value type List[Int] does not match Map[Str, List[" + std::string(wanted) +
                                      "]] for codegen";
    refuseAfter(c, c, Rule::mixedElements, msg + untypedEmptyAdvice(b, map, wanted),
                {row->recv, row->args[0], row->args[1]});
  }

  static bool plainSub(const ast::Node* d) {
    auto* s = ast::dynCast<ast::SubDecl>(d);
    return s && s->TypeParams.empty() && !codegen::openFuncSub(s);
  }

  // ---- funcArgument

  // The sub taking a function that a call outside pieces and generic copies
  // names directly, given each parameter in order; none for another call.
  const ast::SubDecl* funcTakingSubCalled(const ast::CallExpr* c) {
    if (inPiece_ || generic_ || !sub_ || !c->Named.empty() || out_.contains(c)) return nullptr;
    const ast::SubDecl* d = calledSub(c, tc::CalleeKind::Sub);
    if (!d || !codegen::openFuncSub(d) || c->Args.size() != d->Params.size() ||
        (!ast::isa<ast::IdentExpr>(c->Callee) && !ast::isa<ast::QualifiedExpr>(c->Callee)))
      return nullptr;
    return d;
  }

  // Whether the sub's binders of `name` are binding statements, one at
  // least, each of a value `fits` takes.
  bool onlyBoundTo(std::string_view name, const std::function<bool(const ast::Node*)>& fits) const {
    bool bound = false, other = false;
    everyNode(sub_, [&](const ast::Node* n) {
      auto* b = ast::dynCast<ast::BindingStmt>(n);
      if (!b && codegen::timesBound(n, name) > 0) other = true;
      if (!b || b->Name != name) return;
      if (!fits(b->Init)) other = true;
      bound = true;
    });
    return bound && !other;
  }

  // A sub taking a function is copied per signature of the functions its
  // callers give. A name bound to what a call of a sub annotated to give a
  // function returns is a C local the build typed only as a function,
  // which tells no signature: the call is refused before its arguments are
  // computed.
  void untypedFuncArgument(const ast::CallExpr* c) {
    const ast::SubDecl* d = funcTakingSubCalled(c);
    if (!d) return;
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      auto* id = ast::dynCast<ast::IdentExpr>(c->Args[i]);
      const ast::Param* p = d->Params[i];
      if (!id || !codegen::openFuncParam(d, p)) continue;
      // Every binder of the name in the sub binds such a call.
      const bool made = onlyBoundTo(id->Name, [&](const ast::Node* init) {
        const ast::SubDecl* maker = calledSub(ast::dynCast<ast::CallExpr>(init), tc::CalleeKind::Sub);
        return maker && maker->TypeParams.empty() && !codegen::openFuncSub(maker) &&
               codegen::funcAnnotation(maker->RetType);
      });
      if (!made) continue;
      return refuse(c, c, Rule::funcArgument,
                    "codegen does not know the signature of the function given to " + d->Name + " parameter " +
                        p->Name +
                        ", which the checker typed only as Func; pass a lambda written in place or the call that "
                        "makes the function");
    }
  }

  // A sub taking a function is copied per signature of the functions its
  // callers give, and a copy passes and returns only Int, Bool, Str and
  // Float values (and Unit from a function giving nothing) through one:
  // a function written with a parameter or a result of another type (a
  // list, a class, a carrier, a function) is refused at the call, before
  // its arguments are computed. What the checker left open counts as Int.
  void unflatFuncArgument(const ast::CallExpr* c) {
    const ast::SubDecl* d = funcTakingSubCalled(c);
    if (!d) return;
    // What the checker left open is what the parameter's annotation
    // names, where it names the function's types.
    auto flat = [](const tc::Type* t, const ast::TypeExpr* written, bool result) {
      if (t && !tc::isUnknown(t)) return !scalarTag(t).empty() || (result && unitType(t));
      if (!written || !written->Params.empty()) return !written;
      return elementKind(written->Name) || (result && written->Name == "Unit");
    };
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      const ast::Param* p = d->Params[i];
      auto* f = codegen::openFuncParam(d, p) ? tc::as<tc::Func>(tc::TypeOf(unit_.info, c->Args[i])) : nullptr;
      if (!f) continue;
      const ast::TypeExpr* ann = p->TypeAnn;
      const bool written = codegen::funcAnnotation(ann) && ann->Params.size() == f->Params.size() + 1;
      bool held = flat(f->Ret, written ? ann->Params.back() : nullptr, true);
      for (std::size_t j = 0; j < f->Params.size(); ++j)
        held = held && flat(f->Params[j], written ? ann->Params[j] : nullptr, false);
      if (held) continue;
      return refuse(c, c, Rule::funcArgument,
                    "codegen supports the function given to " + d->Name + " parameter " + p->Name +
                        " only with Int, Bool, Str or Float parameters and an Int, Bool, Str, Float or Unit result");
    }
  }

  // ---- methodResult, of enums

  // The method, itself not generic, that a method-form call outside pieces
  // and generic code reaches by the checker's record, where nothing
  // refused the call yet; null otherwise.
  const ast::SubDecl* plainMethodCalled(const ast::CallExpr* c) const {
    if (inPiece_ || generic_ || !ast::isa<ast::FieldExpr>(c->Callee) || !c->Named.empty() || out_.contains(c))
      return nullptr;
    const ast::SubDecl* m = methodCalled(c);
    return m && m->TypeParams.empty() ? m : nullptr;
  }

  // Whether `m` is a method of an enum that is not generic.
  bool methodOfPlainEnum(const ast::SubDecl* m) const {
    return std::ranges::any_of(names_.enums, [&](const auto& kv) {
      const ast::EnumDecl* e = kv.second;
      return e->TypeParams.empty() && std::ranges::find(e->Subs, m) != e->Subs.end();
    });
  }

  // An enum's method giving a function: its C call gives a value the build
  // has no temporary for. Refused once the receiver and every argument are
  // computed, as a class's method is (methodFuncResult).
  void enumMethodFuncResult(const ast::CallExpr* c) {
    const ast::SubDecl* m = plainMethodCalled(c);
    if (!m || (!codegen::annotationNames(m->RetType, "Func") && !codegen::subReturnsFunc(m)) || !methodOfPlainEnum(m))
      return;
    refuseAfter(c, c, Rule::methodResult, "codegen does not support calls of enum methods returning Func yet",
                receiverAndArgs(c));
  }

  // An enum's method declared to give a list or a map, whose C call the
  // build gives no collection temporary for, as a class's: refused alike,
  // once the receiver and every argument are computed.
  void enumMethodCollectionResult(const ast::CallExpr* c) {
    const ast::SubDecl* m = plainMethodCalled(c);
    const ast::TypeExpr* r = m ? m->RetType : nullptr;
    if (!r || (r->Name != "List" && r->Name != "Map") || !methodOfPlainEnum(m)) return;
    // Names computed first refuse nothing: refused with nothing before it,
    // it is met first also where a row takes the call as its receiver.
    std::vector<const ast::Node*> first = receiverAndArgs(c);
    if (std::ranges::all_of(first, [](const ast::Node* k) { return ast::isa<ast::IdentExpr>(k); })) first.clear();
    const std::string msg = methodReturning(r->Name);
    if (first.empty()) return refuse(c, c, Rule::methodResult, msg);
    refuseAfter(c, c, Rule::methodResult, msg, std::move(first));
  }

  // ---- methodCall

  // `Point.origin()`: an associated function of a class is compiled as a
  // C function of the class (of each of a generic class's copies), but a
  // call naming the class has no C form. Refused before any argument is
  // computed, in a piece at the string. Where a sub of the module bears the
  // name, the call may be taken as that sub's, so it is not refused here:
  // the lowering builds it or finds it not built yet.
  void assocCall(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    auto* p = f ? ast::dynCast<ast::PascalExpr>(f->Object) : nullptr;
    if (!p || generic_ || !c->Named.empty() || (inPiece_ && !lit_)) return;
    const ast::SubDecl* decl = calledSub(c, tc::CalleeKind::Assoc);
    if (!decl || !decl->TypeParams.empty()) return;
    auto [key, isClass] = codegen::resolveDeclKey(names_.classes, unit_.alias, p->Name);
    const ast::ClassDecl* cls = isClass ? names_.classes.at(key) : nullptr;
    if (!cls || std::ranges::find(cls->Subs, decl) == cls->Subs.end()) return;
    if (codegen::resolveDeclKey(names_.enums, unit_.alias, p->Name).second ||
        codegen::resolveDeclKey(names_.grammars, unit_.alias, p->Name).second ||
        moduleSub(f->Name))
      return;
    refuse(c, inPiece_ ? static_cast<const ast::Node*>(lit_) : c, Rule::methodCall,
           "codegen does not support calls of associated function " + p->Name + "." + f->Name +
               ": write it as a sub outside " + p->Name);
  }

  // ---- subSignature

  // A call of a plain sub written without a result type, where the checker
  // could tell none (unknownResult): the build has no C type for its value.
  // Refused once the arguments are computed.
  void callOfResultlessSub(const ast::CallExpr* c) {
    if (generic_ || inPiece_ || !c->Named.empty() || !ast::isa<ast::IdentExpr>(c->Callee)) return;
    const ast::SubDecl* s = calledSub(c, tc::CalleeKind::Sub);
    if (!s || !resultUntold(s, unit_.info)) return;
    const tc::Func* sig = tc::CallSig(unit_.info, c);
    if (!sig || !tc::isUnknown(sig->Ret)) return;
    refuseAfter(c, c, Rule::subSignature,
                "codegen does not support calls of subs returning " + sig->Ret->String() + " yet",
                {c->Args.begin(), c->Args.end()});
  }

  // ---- methodResult

  // The same of a method of a class that is not generic: refused once the
  // receiver and the arguments are computed.
  void callOfResultlessMethod(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (inPiece_ || generic_ || !f || !c->Named.empty()) return;
    const ast::SubDecl* m = methodCalled(c);
    if (!m || m->Params.size() != c->Args.size() + 1 || !names_.methodClass.contains(m) || !resultUntold(m, unit_.info))
      return;
    refuseAfter(c, c, Rule::methodResult, methodReturning(tc::SubSig(unit_.info, m)->Ret->String()),
                receiverAndArgs(c));
  }

  // ---- collectionBinding

  // A list lives in an `@` name's storage and a map in a `%` name's: bound
  // to a name of another sigil it has none. Refused before the value is
  // computed, but for a match, which is refused first for yielding a
  // collection (collectionSource), and a method of a class or an enum,
  // whose call is not built yet and comes first. Where another binder of
  // the name comes before it in a block below the sub's own, the C scopes
  // may hold an immutable binding there: not built yet either.
  void collectionToOtherName(const ast::BindingStmt* b) {
    const std::string_view kind = b->Init ? collectionType(b->Init) : "";
    const bool list = kind == "list";
    if (kind.empty() || b->Name.empty() || b->Name[0] == (list ? '@' : '%')) return;
    if (ast::isa<ast::MatchExpr>(b->Init)) return;
    tails_.insert(b->Init);
    if (const tc::Callee* callee = ast::isa<ast::CallExpr>(b->Init) ? tc::CalleeOf(unit_.info, b->Init) : nullptr;
        callee && callee->Kind == tc::CalleeKind::Method)
      return;
    if (!b->Mut && sub_ && (!sub_->Body || std::ranges::find(sub_->Body->Stmts, b) == sub_->Body->Stmts.end()) &&
        boundBefore(sub_, b))
      return;
    refuse(b, b, Rule::collectionBinding,
           std::string("codegen does not support a ") + (list ? "List" : "Map") + " value bound to " +
               (b->Name[0] == '$' ? "a $" : list ? "a %" : "an @") + " name; bind it to " + (list ? "an @" : "a %") +
               " name");
  }

  // ---- rebind: one C local of two kinds

  // The kind of a `$` binding's value: a scalar's tag, or a class, an enum
  // or a carrier, each with its type (a generic one's checker type tells
  // no arguments, nor does a carrier left open: undecided, empty).
  static std::string valueKind(const tc::Type* t) {
    if (std::string_view tag = scalarTag(t); !tag.empty()) return std::string(tag);
    if (auto* c = tc::as<tc::ClassType>(t); c && c->TypeParams.empty() && !c->Generic) return "class " + c->Name;
    if (auto* e = tc::as<tc::EnumType>(t); e && e->TypeParams.empty() && !e->Generic) return "enum " + e->Name;
    auto told = [](const tc::Type* x) { return valueKind(x).size() > 0; };
    if (auto* o = tc::as<tc::Option>(t); o && told(o->Elem)) return "carrier " + t->String();
    if (auto* r = tc::as<tc::Result>(t); r && told(r->Ok) && told(r->Err)) return "carrier " + t->String();
    return {};
  }
  // What a refusal calls such a kind when a value is bound over another.
  static std::optional<std::string> structKind(std::string_view kind) {
    if (kind.starts_with("class ")) return "class";
    if (kind.starts_with("enum ")) return "enum type";
    if (kind.starts_with("carrier ")) return "Option/Result type";
    return std::nullopt;
  }
  static std::string structShown(std::string_view kind) {
    return kind.starts_with("class ") ? "Class" : kind.starts_with("enum ") ? "Enum" : "Option/Result";
  }

  // The back end gives a binding the C local of its block's own
  // binding of the name, else of the nearest mutable one it sets, else a
  // new one where another binding of the name is live, else the local
  // every such binding of the function shares (sibling blocks' alike).
  // That local takes the kind of the first value bound to it: a scalar or
  // a text of another kind, or a list of other elements (the first, an
  // empty literal aside, lays it out), is refused once its value is
  // computed. Decided for the names whose binders in the sub are all
  // bindings outside lambdas and pieces, read by no lambda (a closure holds
  // them otherwise), their values of Int, Float, Bool or Str (`$` names)
  // or lists of those or of lists or maps of those (`@` names).
  void rebinds(const ast::SubDecl* s) {
    if (generic_ || !s->Body || !unit_.info) return;
    // The kind of a binding's value as the back end names it in the
    // refusal; empty where undecided, "?" for an empty list literal.
    auto kindOf = [&](const ast::BindingStmt* b) -> std::string {
      const tc::Type* t = tc::TypeOf(unit_.info, b->Init);
      if (!t || tc::openType(t)) return {};
      if (b->Name.starts_with('$')) return valueKind(t);
      auto* l = b->Name.starts_with('@') ? tc::as<tc::List>(t) : nullptr;
      if (!l) return {};
      if (emptyLiteral(b->Init)) return "?";
      if (auto* inner = tc::as<tc::List>(l->Elem))
        return scalarTag(inner->Elem).empty() ? "" : "List[" + std::string(scalarTag(inner->Elem)) + "]";
      if (auto* inner = tc::as<tc::Map>(l->Elem))
        return scalarTag(inner->Val).empty() ? "" : "Map[Str, " + std::string(scalarTag(inner->Val)) + "]";
      return std::string(scalarTag(l->Elem));
    };
    // A lambda's bindings are in a function of their own, or in scopes an
    // inlined body opens: their names are left undecided.
    std::map<std::string_view, std::vector<const ast::BindingStmt*>> byName;
    std::unordered_set<std::string_view> inLambdas;
    int lambdas = 0;
    std::function<void(const ast::Node*)> collect = [&](const ast::Node* n) {
      if (!n) return;
      if (auto* b = ast::dynCast<ast::BindingStmt>(n)) {
        if (lambdas > 0 || !b->Init) inLambdas.insert(b->Name);
        else byName[b->Name].push_back(b);
      }
      if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
        for (const ast::InterpPiece* p : lit->Pieces)
          if (p) collect(p->Expr);
      const bool lambda = ast::isa<ast::LambdaExpr>(n) || ast::isa<ast::StringLiteral>(n);
      lambdas += lambda;
      ast::forEachChild(n, collect);
      lambdas -= lambda;
    };
    collect(s->Body);
    std::unordered_set<std::string_view> decided;
    const BinderCounts binders = countBinders(s);
    for (const auto& [name, bindings] : byName)
      if (bindings.size() > 1 && !inLambdas.contains(name) && onlyBinders(binders, name, bindings.size()) &&
          std::ranges::none_of(bindings, [&](const ast::BindingStmt* b) { return kindOf(b).empty(); }))
        decided.insert(name);
    if (decided.empty()) return;
    struct Local {
      int id;
      bool mut;
    };
    std::vector<std::unordered_map<std::string_view, Local>> scopes(1);
    std::unordered_map<std::string_view, int> shared;  // the function's one local of a name
    std::unordered_map<int, std::string> kinds;        // each local's kind, once bound
    int locals = 0;
    std::function<void(const ast::Node*)> walk = [&](const ast::Node* n) {
      if (!n || ast::isa<ast::LambdaExpr>(n)) return;
      if (ast::isa<ast::Block>(n)) {
        scopes.emplace_back();
        ast::forEachChild(n, walk);
        scopes.pop_back();
        return;
      }
      auto* b = ast::dynCast<ast::BindingStmt>(n);
      if (!b) {
        ast::forEachChild(n, walk);
        return;
      }
      walk(b->Init);
      if (!decided.contains(b->Name)) return;
      std::string_view name = b->Name;
      int id = -1;
      bool own = true;
      bool unbound = false;  // no binding of the name in scope
      if (auto here = scopes.back().find(name); here != scopes.back().end()) {
        // Setting an immutable binding of the block is refused first.
        if (!b->Mut && !here->second.mut) return;
        id = here->second.id;
      } else {
        const Local* outer = nullptr;
        for (auto it = scopes.rbegin(); it != scopes.rend() && !outer; ++it)
          if (auto found = it->find(name); found != it->end()) outer = &found->second;
        if (!outer) id = shared.try_emplace(name, locals++).first->second, unbound = true;
        else if (!b->Mut && outer->mut) id = outer->id, own = false;
        else id = locals++;
      }
      std::string kind = kindOf(b);
      // An empty list binding a name nothing in scope binds, without an
      // annotation, is laid out as a List[Int] (the checker leaves its
      // element open, and keeps no later binding's for it).
      if (kind == "?" && unbound && !b->TypeAnn && !kinds.contains(id)) {
        auto* l = tc::as<tc::List>(tc::TypeOf(unit_.info, b->Init));
        if (l && tc::isUnknown(l->Elem)) kind = "Int";
      }
      auto [held, first] = kinds.try_emplace(id, kind);
      if (first || kind == "?") {
      } else if (held->second == "?") {
        held->second = kind;  // an empty list laid out as its context tells: undecided
        decided.erase(name);
        return;
      } else if (held->second != kind && (structKind(held->second) || structKind(kind))) {
        // A class, enum or carrier local of one type takes no other value;
        // a scalar bound where one was is named by the struct's kind.
        if (auto what = structKind(kind))
          refuseAfter(b, b, Rule::rebind, "codegen cannot rebind " + b->Name + " to a different " + *what, {b->Init});
        else
          refuseAfter(b, b, Rule::rebind,
                      "codegen cannot rebind " + b->Name + " from " + structShown(held->second) + " to " + kind +
                          ": give the " + kind + " value a name of its own",
                      {b->Init});
      } else if (held->second != kind) {
        // Lists of other element kinds are named by those kinds alone.
        auto outer = [](std::string_view k) -> std::string {
          return std::string(k.starts_with("List[") ? "List" : k.starts_with("Map[") ? "Map" : k);
        };
        const bool sameOuter = outer(held->second) == outer(kind);
        const std::string msg =
            name.starts_with('$')
                ? "codegen cannot rebind " + b->Name + " from " + held->second + " to " + kind + ": give the " + kind +
                      " value a name of its own"
                : "codegen cannot rebind list " + b->Name + " value type " +
                      (sameOuter ? held->second : outer(held->second)) + " to " + (sameOuter ? kind : outer(kind));
        refuseAfter(b, b, Rule::rebind, msg, {b->Init});
      }
      if (own) {
        Local& l = scopes.back().try_emplace(name, Local{id, false}).first->second;
        l.id = id;
        l.mut = l.mut || b->Mut;
      }
    };
    walk(s->Body);
  }

  // The binders of one sub, gathered in one walk so that a question about
  // each of thousands of names costs no walk of its own: how many binding
  // statements and how many other binders (parameters, patterns, loops'
  // names) each name has, and the names read inside lambdas.
  struct BinderCounts {
    std::unordered_map<std::string_view, int> statements, others;
    std::unordered_set<std::string_view> readInLambdas;
  };
  static BinderCounts countBinders(const ast::SubDecl* s) {
    BinderCounts out;
    int lambdas = 0;
    std::function<void(const ast::Node*)> walk = [&](const ast::Node* n) {
      if (!n) return;
      if (auto* b = ast::dynCast<ast::BindingStmt>(n)) ++out.statements[b->Name];
      else codegen::forEachNameBound(n, [&](std::string_view v) { ++out.others[v]; });
      if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && lambdas > 0) out.readInLambdas.insert(id->Name);
      if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
        for (const ast::InterpPiece* p : lit->Pieces)
          if (p) walk(p->Expr);
      const bool lambda = ast::isa<ast::LambdaExpr>(n);
      lambdas += lambda;
      ast::forEachChild(n, walk);
      lambdas -= lambda;
    };
    walk(s);
    return out;
  }
  // The counts of the sub being walked, made on first use.
  const BinderCounts& subBinderCounts() const {
    if (!binderCounts_ || binderCountsOf_ != sub_) {
      binderCounts_ = countBinders(sub_);
      binderCountsOf_ = sub_;
    }
    return *binderCounts_;
  }

  // Whether `bindings` distinct binding statements of `name` in the sub
  // counted by `c` are all its binders of the name, and no lambda there
  // reads it.
  static bool onlyBinders(const BinderCounts& c, std::string_view name, std::size_t bindings) {
    auto count = [&](const std::unordered_map<std::string_view, int>& m) {
      auto it = m.find(name);
      return it == m.end() ? 0 : it->second;
    };
    return count(c.statements) == static_cast<int>(bindings) && count(c.others) == 0 &&
           !c.readInLambdas.contains(name);
  }

  // The type of the value of the one binding statement of `name` in the
  // sub, where it is the name's only binder and no lambda reads it: what a
  // piece whose typing stopped (its branches of different kinds) reads the
  // name as. Null otherwise.
  const tc::Type* onlyBindingType(const std::string& name) const {
    if (!sub_ || !onlyBinders(subBinderCounts(), name, 1)) return nullptr;
    const ast::BindingStmt* found = nullptr;
    everyNode(sub_, [&](const ast::Node* n) {
      if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == name) found = b;
    });
    const tc::Type* t = found ? (found->TypeAnn ? unit_.info->DeclType(found) : tc::TypeOf(unit_.info, found->Init))
                              : nullptr;
    return t && !tc::openType(t) ? t : nullptr;
  }

  // Whether a binder of `b`'s name in `s` (a parameter, a binding, a
  // loop's or a pattern's name) is written before `b`.
  static bool boundBefore(const ast::SubDecl* s, const ast::BindingStmt* b) {
    bool found = false;
    everyNode(s, [&](const ast::Node* n) {
      if (!found && n != b && n->Start() < b->Start()) found = codegen::timesBound(n, b->Name) > 0;
    });
    return found;
  }

  // An `@` name holds a list and a `%` name a map, in the C of a built
  // program: a scalar or a text bound to one has no place there. Refused
  // before the value is computed.
  void scalarToCollectionName(const ast::BindingStmt* b) {
    if (generic_ || inPiece_ || !b->Init || b->Name.empty() || (b->Name[0] != '@' && b->Name[0] != '%')) return;
    if (scalarTag(tc::TypeOf(unit_.info, b->Init)).empty()) return;
    refuse(b, b, Rule::collectionBinding,
           b->Name[0] == '@' ? "codegen supports list bindings from list expressions only"
                             : "codegen supports map bindings from map expressions only");
  }

  // `geo::Point.at(1, 2)`: an associated function of another module's class
  // named in place, which has no C form as `Point.at(1, 2)` has none.
  // Refused before anything is computed, in the words of that rule: the
  // call is no method called on a value. Decided where nothing else may
  // take the call first: no built-in, no sub and no other method anywhere
  // bears the name.
  void moduleAssocCall(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    auto* q = f ? ast::dynCast<ast::QualifiedExpr>(f->Object) : nullptr;
    if (!q || inPiece_ || generic_ || !c->Named.empty() || out_.contains(c) || prelude::builtinNamed(f->Name)) return;
    const ast::SubDecl* decl = calledSub(c, tc::CalleeKind::Assoc);
    if (!decl || !decl->TypeParams.empty() || !names_.methodClass.contains(decl)) return;
    for (const auto& [key, s] : names_.subs)
      if (s->Name == f->Name) return;
    for (const auto& [m, owner] : names_.genericMethodClass)
      if (m->Name == f->Name) return;
    for (const auto& [m, owner] : names_.methodClass)
      if (m->Name == f->Name && (m != decl || codegen::openFuncSub(m))) return;
    for (const auto& [key, e] : names_.enums)
      if (std::ranges::any_of(e->Subs, [&](const ast::SubDecl* m) { return m->Name == f->Name; })) return;
    refuse(c, c, Rule::methodCall,
           "codegen does not support calls of associated function " + q->Module + "::" + q->Member + "." +
               f->Name + ": write it as a sub outside " + q->Member);
  }

  // `text::Digits.parse(s)`: a parse of another module's grammar named in
  // place; the build finds a grammar to parse with among those of the
  // module it compiles, and the older one took the grammar for a value the
  // method is called on. Refused before anything is computed.
  void moduleGrammarParse(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    auto* q = f ? ast::dynCast<ast::QualifiedExpr>(f->Object) : nullptr;
    if (!q || inPiece_ || generic_ || !unit_.info || out_.contains(c)) return;
    auto* g = tc::as<tc::GrammarType>(tc::TypeOf(unit_.info, q));
    if (!g) return;
    refuse(c, c, Rule::methodCall, methodOnValueRefusal(f->Name, g->Name));
  }

  // The refusal of method `method` called on a value the back end names
  // `what`, which it has no form of the call for.
  static std::string methodOnValueRefusal(std::string_view method, std::string_view what) {
    return "codegen does not support method " + std::string(method) + " called on a " + std::string(what) +
           " value yet";
  }

  // ---- builtinName: an open variant's name given for another instance

  // A name bound once in the sub, without an annotation and outside
  // lambdas, to a variant of a main module's generic enum that fixes no
  // type parameter, where no context names an instance: the back end
  // builds it as the least instance it makes (leastInstances). Noted with
  // that instance's tags.
  void bindOpenVariant(const ast::BindingStmt* b) {
    openVariantNames_.erase(b->Name);
    if (b->TypeAnn || inPiece_ || generic_ || lambdaDepth_ > 0) return;
    auto* c = ast::dynCast<ast::CallExpr>(b->Init);
    const tc::Callee* callee = c ? tc::CalleeOf(unit_.info, c) : nullptr;
    if (!callee || callee->Kind != tc::CalleeKind::Variant || !ast::isa<ast::PascalExpr>(c->Callee)) return;
    const ast::EnumDecl* e = enumDeclOf(callee->Owner);
    auto* v = ast::dynCast<ast::VariantDecl>(callee->Decl);
    if (!e || !v ||
        std::ranges::any_of(v->Params, [&](const ast::Param* p) { return NamesTypeParam(p->TypeAnn, e->TypeParams); }))
      return;
    if (bindingsOf(b->Name) != 1) return;
    auto* own = tc::as<tc::EnumType>(unit_.info->InstTypeOf(c));
    // The sub's declared result names the instance it is built as.
    if (expect_.kind == Expected::Kind::Enum) {
      auto* want = tc::as<tc::EnumType>(expect_.type);
      std::optional<std::string> tags = want && want->Generic ? scalarTags(want->Args) : std::nullopt;
      if (!tags || enumDeclOf(want) != e || !own || !own->Generic || own->Args.size() != want->Args.size()) return;
      for (std::size_t i = 0; i < own->Args.size(); ++i)
        if (!tc::isUnknown(own->Args[i]) && scalarTag(own->Args[i]) != scalarTag(want->Args[i])) return;
      openVariantNames_[b->Name] = {e, *tags};
      return;
    }
    auto least = expect_.kind == Expected::Kind::None ? names_.leastInstances.find(e) : names_.leastInstances.end();
    if (least == names_.leastInstances.end()) return;
    if (!own || !std::ranges::any_of(own->Args, tc::isUnknown)) return;
    openVariantNames_[b->Name] = {e, least->second};
  }

  // How many times the sub being walked binds `name`: parameters,
  // bindings, loops' and patterns' names, lambdas' parameters.
  int bindingsOf(const std::string& name) const {
    const BinderCounts& c = subBinderCounts();
    int count = 0;
    for (const auto* m : {&c.statements, &c.others})
      if (auto it = m->find(name); it != m->end()) count += it->second;
    return count;
  }

  // Such a name given to a plain sub of the main module whose parameter
  // names another instance of the enum, the parameters before it being
  // scalars or Str: refused at the argument once the arguments up to it
  // are computed.
  void openVariantArgument(const ast::CallExpr* c) {
    if (inPiece_ || generic_ || lambdaDepth_ > 0 || !c->Named.empty() || out_.contains(c) ||
        !unit_.alias.empty() || !ast::isa<ast::IdentExpr>(c->Callee))
      return;
    const ast::SubDecl* decl = calledSub(c, tc::CalleeKind::Sub);
    auto module = decl ? names_.subModule.find(decl) : names_.subModule.end();
    if (module == names_.subModule.end() || !module->second.empty() || !decl->TypeParams.empty() ||
        codegen::openFuncSub(decl) || decl->Params.size() != c->Args.size())
      return;
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      const ast::TypeExpr* t = decl->Params[i]->TypeAnn;
      if (!t) return;
      if (t->Params.empty() && elementKind(t->Name)) continue;
      auto* id = ast::dynCast<ast::IdentExpr>(c->Args[i]);
      auto held = id ? openVariantNames_.find(id->Name) : openVariantNames_.end();
      auto* want = tc::as<tc::EnumType>(unit_.info->InstTypeOf(t));
      if (held == openVariantNames_.end() || !want || !want->Generic || enumDeclOf(want) != held->second.first) return;
      const std::optional<std::string> tags = scalarTags(want->Args);
      if (!tags || *tags == held->second.second) return;
      const std::string& name = held->second.first->Name;
      return refuseAfter(c, c->Args[i], Rule::builtinName,
                         "sub " + decl->Name + " parameter " + decl->Params[i]->Name + " expects enum " + name +
                             "__" + *tags + ", got " + name + "__" + held->second.second + " for codegen",
                         {c->Args.begin(), c->Args.begin() + static_cast<std::ptrdiff_t>(i) + 1});
    }
  }
  // The names bound to such variants in the sub being walked, with the
  // enum and the instance's tags.
  std::unordered_map<std::string, std::pair<const ast::EnumDecl*, std::string>> openVariantNames_;
  int lambdaDepth_ = 0;
  const ast::SubDecl* sub_ = nullptr;
  mutable const ast::SubDecl* binderCountsOf_ = nullptr;
  mutable std::optional<BinderCounts> binderCounts_;

  // ---- builtinName: a class or enum argument of another type

  // A plain sub's parameter annotated with a class's or an enum's name
  // takes that type as the callee's module resolves the name; the checker
  // compares them by name, so another module's type of that name gets
  // through. Refused once the arguments up to that one are computed, at the
  // argument. Told where the checker records the argument's type, and for
  // an enum where the argument is a name or a sub's call (a variant is
  // built as the enum the parameter expects); generic subs, subs taking
  // functions and calls in pieces are not decided here.
  void classArgument(const ast::CallExpr* c) {
    if (inPiece_ || generic_ || !c->Named.empty() || out_.contains(c)) return;
    if (!ast::isa<ast::IdentExpr>(c->Callee) && !ast::isa<ast::QualifiedExpr>(c->Callee)) return;
    const ast::SubDecl* decl = calledSub(c, tc::CalleeKind::Sub);
    auto module = decl ? names_.subModule.find(decl) : names_.subModule.end();
    if (module == names_.subModule.end() || !decl->TypeParams.empty() || codegen::openFuncSub(decl) ||
        decl->Params.size() != c->Args.size())
      return;
    // The arguments before it are of scalars, Str, or classes that fit.
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      const ast::TypeExpr* t = decl->Params[i]->TypeAnn;
      if (!t || !t->Params.empty()) return;
      if (elementKind(t->Name)) continue;
      const ast::Node* a = c->Args[i];
      auto [want, isClass] = codegen::resolveDeclKey(names_.classes, module->second, t->Name);
      const auto* keys = &names_.classKeys;
      if (!isClass) {
        auto [key, isEnum] = codegen::resolveDeclKey(names_.enums, module->second, t->Name);
        const ast::SubDecl* maker = calledSub(ast::dynCast<ast::CallExpr>(a), tc::CalleeKind::Sub);
        const bool named = ast::isa<ast::IdentExpr>(a) || (maker && maker->TypeParams.empty());
        if (!isEnum || !named || names_.enums.at(key)->TypeParams.size()) return;
        want = std::move(key);
        keys = &names_.enumKeys;
      }
      auto given = keys->find(tc::TypeOf(unit_.info, a));
      if (given == keys->end()) return;
      if (given->second == want) continue;
      return refuseAfter(c, a, Rule::builtinName,
                         "sub " + decl->Name + " parameter " + decl->Params[i]->Name + " expects " +
                             (isClass ? "" : "enum ") + codegen::shownKey(want) + ", got " +
                             codegen::shownKey(given->second) + " for codegen",
                         {c->Args.begin(), c->Args.begin() + static_cast<std::ptrdiff_t>(i) + 1});
    }
  }

  // ---- unprintable

  // The back end writes the text of a carrier only where it knows one
  // for its payloads: not of one holding a class or an enum that is not
  // generic, a Regex, a list or a map on either side. (A carrier of a
  // generic class or enum, of a list or a map, or of a Regex beside
  // anything but a Str error is not built at all: its value is refused or
  // declined before its text is asked for.)
  static bool unshownCarrier(const typecheck::Type* t) {
    namespace tc = typecheck;
    auto unshownPayload = [](const tc::Type* a) {
      auto* c = tc::as<tc::ClassType>(a);
      auto* e = tc::as<tc::EnumType>(a);
      return (c && !c->Generic && c->TypeParams.empty()) || (e && !e->Generic && e->TypeParams.empty()) ||
             tc::is<tc::RegexType>(a) || tc::is<tc::List>(a) || tc::is<tc::Map>(a);
    };
    if (auto* o = tc::as<tc::Option>(t)) return unshownPayload(o->Elem);
    auto* r = tc::as<tc::Result>(t);
    return r && (unshownPayload(r->Ok) || unshownPayload(r->Err));
  }

  // The refusal of the text of a value of type `t` asked for at `where`,
  // by print or by an interpolation (`piece`): of a class or an enum that
  // has none (unprintableClass, enumTextRefusal), a function value or such
  // a carrier; none where the back end writes one.
  std::optional<Refused> unshownText(const ast::Node* where, const typecheck::Type* t, bool piece) const {
    if (std::optional<Refused> r = unprintableClass(where, t)) return r;
    if (std::optional<Refused> r = enumTextRefusal(where, t)) return r;
    const std::string verb = piece ? "interpolate" : "print";
    // A function value has no text but its name, which a built program
    // no longer has (a lambda written in a piece is the one shown). A
    // piece's record types a value annotated `Func[...]` as the bare
    // name Func, which code that is not generic declares no parameter of.
    auto* named = typecheck::as<typecheck::TypeParam>(t);
    if (typecheck::as<typecheck::Func>(t) || (piece && named && named->Name == "Func"))
      return at(where, Rule::unprintable, "codegen cannot " + verb + " a Func value");
    if (unshownCarrier(t)) return at(where, Rule::unprintable, "codegen cannot " + verb + " a Option/Result value");
    return std::nullopt;
  }

  // print of a value without text: refused once its argument is computed.
  // In a generic sub too, where the checker's type names a carrier whole;
  // one of a type parameter only the instantiation tells, and the lowering
  // declines it there.
  void printOfUnshown(const ast::CallExpr* c) {
    if (!printsItsArgument(c)) return;
    if (std::optional<Refused> r = unshownText(c, typecheck::TypeOf(unit_.info, c->Args[0]), false))
      refuseAfter(c, std::move(*r), {c->Args[0]});
  }

  // A piece of such a value is refused at its literal once the pieces up
  // to it are computed. So is a piece that is an if giving a list or a
  // map, which it builds in no storage it could write from, once the if
  // is computed: where something below it is refused, that comes first,
  // and the if is among the operands computed before the literal (the
  // lowering builds its branches and drops their values); otherwise the
  // if is not computed here, as the lowering does not build its value.
  void unshownCarrierPiece(const ast::StringLiteral* lit) {
    namespace tc = typecheck;
    if (generic_ || !unit_.info) return;
    std::vector<const ast::Node*> computed;
    for (const ast::InterpPiece* p : lit->Pieces) {
      if (!p || !p->Expr) return;
      if (ast::isa<ast::LambdaExpr>(p->Expr)) continue;
      const tc::Type* t = unit_.info->PieceTypeOf(p->Expr);
      if (ast::isa<ast::IfExpr>(p->Expr) && (tc::as<tc::List>(t) || tc::as<tc::Map>(t))) {
        bool below = false;
        everyNode(p->Expr, [&](const ast::Node* n) { below = below || out_.contains(n); });
        if (below) computed.push_back(p->Expr);
        const std::string what = tc::as<tc::List>(t) ? "List" : "Map";
        refuseAfter(lit, lit, Rule::unprintable, "codegen cannot interpolate a " + what + " value",
                    std::move(computed));
        return;
      }
      computed.push_back(p->Expr);
      if (std::optional<Refused> r = unshownText(lit, t, true))
        return refuseAfter(lit, std::move(*r), std::move(computed));
    }
  }

  // The text of a class is written field by field, so a class with a field
  // the back end cannot hold (classFieldSection) has none. Refused
  // where the text is asked for, naming the first such field: by print once
  // its argument is computed, by an interpolation once the pieces up to it
  // are. Decided in code that is not generic, where the checker's type is
  // the class itself.
  std::optional<Refused> unprintableClass(const ast::Node* where, const typecheck::Type* t) const {
    auto* c = typecheck::as<typecheck::ClassType>(t);
    if (!c || generic_) return std::nullopt;
    auto key = names_.classKeys.find(c);
    if (key == names_.classKeys.end()) return std::nullopt;
    auto decl = names_.classes.find(key->second);
    if (decl == names_.classes.end()) return std::nullopt;
    return classTextRefusal(where, decl->second);
  }

  // A call of the built-in print with one argument (printCall); not a
  // method-form call of a user sub that the checker types as the built-in.
  bool printsItsArgument(const ast::CallExpr* c) const {
    if (!printCall(c)) return false;
    if (auto* arg = ast::dynCast<ast::CallExpr>(c->Args[0]))
      if (auto* f = ast::dynCast<ast::FieldExpr>(arg->Callee);
          f && names_.subs.contains(codegen::qualifyModuleName(unit_.alias, f->Name)))
        return false;
    return true;
  }

  // The text of an enum value is written by one switch per enum met on the
  // way down its payloads, so an enum met again has no end. Decided for an
  // enum of the root module that holds itself or reaches one that does (the
  // walk names the first it meets again), printed by `print(x)` or a piece
  // (unshownText). The refusal of the text of a value of type `t` asked for
  // at `where`: where `t` is such an enum, the first refusal its text meets.
  std::optional<Refused> enumTextRefusal(const ast::Node* where, const typecheck::Type* t) const {
    auto* e = typecheck::as<typecheck::EnumType>(t);
    std::unordered_set<const typecheck::EnumType*> seen;
    if (!e || !names_.rootEnums.contains(e) || reachesItself(e, seen) != true) return std::nullopt;
    // The text lays out each enum it reaches as it comes to it: one whose
    // layout is refused may be met before the enum is met again.
    std::vector<const typecheck::EnumType*> path;
    return textRefusal(where, e, path);
  }

  // The first refusal the text of a value of `e` meets, as the build writes
  // it: an enum met again on the way down, else the layout of each enum as
  // it comes to it (one whose payload position mixes an enum and another
  // kind), each variant in turn and its enum payloads in byte order of their
  // names. None where an enum of the walk is not told here.
  std::optional<Refused> textRefusal(const ast::Node* c, const typecheck::EnumType* e,
                                     std::vector<const typecheck::EnumType*>& path) const {
    if (std::ranges::find(path, e) != path.end())
      return at(c, Rule::unprintable, "codegen cannot write the text of a value of the recursive enum " + e->Name);
    auto it = names_.enumDecls.find(e);
    if (it == names_.enumDecls.end() || path.size() > 64) return std::nullopt;
    const ast::EnumDecl* d = it->second;
    if (names_.mixedEnums.contains(d))
      return mixedPayload(d, mixedSlot(e));
    if (d->Variants.size() != e->Variants.size()) return std::nullopt;
    path.push_back(e);
    for (std::size_t i = 0; i < e->Variants.size(); ++i) {
      const ast::VariantDecl* v = d->Variants[i];
      const std::vector<const typecheck::Type*>& params = e->Variants[i].Params;
      if (v->Params.size() != params.size()) return std::nullopt;
      std::vector<std::pair<std::string_view, std::size_t>> fields;
      for (std::size_t j = 0; j < params.size(); ++j) fields.emplace_back(v->Params[j]->Name, j);
      std::ranges::sort(fields);
      for (const auto& [name, j] : fields)
        if (auto* inner = typecheck::as<typecheck::EnumType>(params[j]))
          if (std::optional<Refused> r = textRefusal(c, inner, path)) return r;
    }
    path.pop_back();
    return std::nullopt;
  }

  // The first payload position of `e` holding an enum by value and another
  // kind, as the file's sections find it.
  std::size_t mixedSlot(const typecheck::EnumType* e) const {
    auto it = names_.mixedSlots.find(names_.enumDecls.at(e));
    return it == names_.mixedSlots.end() ? 0 : it->second;
  }

  // Whether an enum reached from `e` by payloads (`e` too) holds itself.
  static std::optional<bool> reachesItself(const typecheck::EnumType* e,
                                           std::unordered_set<const typecheck::EnumType*>& seen) {
    if (e->Generic || !e->TypeParams.empty()) return std::nullopt;
    if (!seen.insert(e).second) return true;
    for (const typecheck::EnumVariantInfo& v : e->Variants)
      for (const typecheck::Type* p : v.Params)
        if (auto* inner = typecheck::as<typecheck::EnumType>(p)) {
          if (inner == e) return true;
          std::optional<bool> r = reachesItself(inner, seen);
          if (!r || *r) return r;
        }
    seen.erase(e);
    return false;
  }

  // ---- runtimeFault

  // The checker lets a class be called with positional arguments alone, and
  // the interpreter fails on the call ("cannot call Class") only when it runs
  // it; a built program has no later moment to fail at.
  void positionalClassCall(const ast::CallExpr* c) {
    auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
    if (!p || !c->Named.empty()) return;
    // One the checker took for a variant builds that variant, unless a
    // class of its name declared later is what it reaches when it runs.
    if (const tc::Callee* callee = tc::CalleeOf(unit_.info, c); callee && callee->Kind == tc::CalleeKind::Variant) {
      if (!codegen::classOverVariant(names_.classes, unit_.alias, p->Name, callee->Decl)) return;
    } else if (!typeName(p->Name) || !codegen::resolveDeclKey(names_.classes, unit_.alias, p->Name).second) {
      return;
    }
    refuse(c, c, Rule::runtimeFault,
           "calling " + p->Name + " with positional arguments, which the interpreter fails on when it runs the "
           "call: name the fields (" + p->Name + "(field: value))");
  }

  // ---- classField

  // A class value of a built program is a C struct of its fields, held by
  // value: a field must be a scalar or a list of scalars, which it can
  // hold and copy. Refused where a class that is not generic is first
  // built (by its name, or a module's, `lib::C(...)`), at its first such
  // field (a class never built is refused with the file's sections, after
  // every body).
  void classFieldOfConstruction(const ast::CallExpr* c) {
    auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
    auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee);
    if (q && !inPiece_) return qualifiedClassFields(c, q);
    if (!p || c->Named.empty() || !typeName(p->Name)) return;
    auto [key, found] = codegen::resolveDeclKey(names_.classes, unit_.alias, p->Name);
    if (!found) return;
    const ast::ClassDecl* d = names_.classes.find(key)->second;
    if (inPiece_) {
      if (!d->TypeParams.empty()) pieceGenericClassFields(c, key, d);
      return;
    }
    if (!d->TypeParams.empty()) return genericClassFields(c, key, d);
    plainClassFields(c, d);
  }

  // A module's class that is not generic, as the checker's record of the
  // construction names it.
  void qualifiedClassFields(const ast::CallExpr* c, const ast::QualifiedExpr* q) {
    const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
    auto* ct = callee && callee->Kind == tc::CalleeKind::Construction ? tc::as<tc::ClassType>(callee->Owner) : nullptr;
    if (!ct || c->Named.empty()) return;
    auto [key, found] = codegen::resolveDeclKey(names_.classes, q->Module, q->Member);
    const ast::ClassDecl* d = found ? names_.classes.find(key)->second : nullptr;
    // A guard against a class of another module of the same name.
    if (d && d->TypeParams.empty() && d->Fields.size() == ct->Fields.size()) plainClassFields(c, d);
  }

  void plainClassFields(const ast::CallExpr* c, const ast::ClassDecl* d) {
    // The values of the fields before it are computed first, in the order
    // the fields are declared.
    std::vector<const ast::Node*> earlier;
    const NamedArgs named(c);
    for (const ast::Field* f : d->Fields) {
      if (!codegen::classFieldNativeType(f->TypeAnn).found)
        return refuseOnceComputed(c, f, Rule::classField, classFieldRefusal(f->Name), std::move(earlier));
      const ast::Node* v = named(codegen::bareFieldName(f->Name));
      if (!v) return;  // a guard: the checker refuses a missing field
      earlier.push_back(v);
    }
  }

  // A generic class is specialised where it is built, by the kinds of its
  // field values as they are computed, in the order the fields are
  // declared; its struct holds scalars and lists of scalars only, so the
  // construction is refused at the first field it cannot name: a field
  // annotated with a map or a list of other elements before its value is
  // computed, a map literal given before it is, and a value of another kind
  // once it is. Decided outside generic bodies and pieces, where the
  // checker's settled type of each value before the refused one tells its
  // kind; elsewhere it is not built yet.
  void genericClassFields(const ast::CallExpr* c, const std::string& key, const ast::ClassDecl* d) {
    if (generic_) return;
    std::vector<const ast::Node*> earlier;
    auto refuseField = [&](const std::string& bare, std::string_view what) {
      refuseOnceComputed(c, c, Rule::classField, genericFieldRefusal(key, bare, what), std::move(earlier));
    };
    const NamedArgs named(c);
    for (const ast::Field* f : d->Fields) {
      const std::string bare = codegen::bareFieldName(f->Name);
      const ast::Node* v = named(bare);
      if (!v) return;  // a guard: the checker refuses a missing field
      if (codegen::unsupportedGenericAnnotation(f->TypeAnn, d->TypeParams))
        return refuseField(bare, "has unsupported type " + f->TypeAnn->String() + " for monomorphization");
      // A bare carrier leaving a side open names no kind either: the
      // class's annotation tells it nothing.
      if (std::string_view ctor = openConstructor(unit_.info, v); !ctor.empty())
        return refuseOnceComputed(c, v, Rule::untypedConstructor, untoldCarrier(ctor), std::move(earlier));
      const tc::Type* t = valueType(v);
      if (!t) return;
      if ((f->TypeAnn && f->TypeAnn->Name == "List") || tc::is<tc::List>(t)) {
        // A list of scalars is copied into the struct; a list of flat
        // lists is refused once it is made; other elements are not decided
        // here.
        auto* l = tc::as<tc::List>(t);
        if (!l) return;
        const bool ofLists = scalarTag(l->Elem).empty();
        if (ofLists && literalRefusedInField(c, v, earlier)) return;
        if (tc::is<tc::Map>(l->Elem)) {
          earlier.push_back(v);
          return refuseField(bare, "binds to List[Map]");
        }
        if (auto* inner = tc::as<tc::List>(l->Elem); ofLists && (!inner || scalarTag(inner->Elem).empty())) return;
        earlier.push_back(v);
        if (ofLists) return refuseField(bare, "binds to List[List]");
        continue;
      }
      if (ast::isa<ast::MapLiteral>(v)) return refuseField(bare, "binds to a Map value");
      // A value that never yields (a panic) names no kind to specialise by.
      if (tc::isNever(t)) {
        earlier.push_back(v);
        return refuseOnceComputed(c, c, Rule::classField,
                                  "codegen cannot infer generic class " + key + " field " + bare +
                                      " from diverging expression",
                                  std::move(earlier));
      }
      std::string_view kind = unmonomorphisedKind(t);
      // The scan before any body specialises the class at
      // a class or an enum value all the same, and compiles that
      // specialisation's subs with the others: what they refuse may come
      // first.
      if (kind.empty() || ((kind == "Class" || kind == "Enum") && !d->Subs.empty())) return;
      earlier.push_back(v);
      if (!scalarTag(t).empty()) continue;
      return refuseField(bare, "has unsupported type " + std::string(kind) + " for monomorphization");
    }
  }

  // The refusal of field `bare` of generic class `key`, of which `what`
  // tells what the struct cannot hold.
  static std::string genericFieldRefusal(const std::string& key, const std::string& bare, std::string_view what) {
    return "generic class " + key + " field " + bare + " " + std::string(what) +
           "; codegen supports scalar and List[scalar] generic fields only";
  }

  // A list literal given to a generic class's field, of elements no list
  // holds: the class has no copy for it, so the literal's own refusal (at
  // its first element) is met at the construction, once the fields before
  // it are computed.
  bool literalRefusedInField(const ast::CallExpr* c, const ast::Node* v, const std::vector<const ast::Node*>& earlier) {
    auto* l = ast::dynCast<ast::ListLiteral>(v);
    if (!l || l->Elems.empty() || out_.contains(c)) return false;
    const ast::Node* e = l->Elems[0];
    const std::string_view kind = literalElementKind(e);
    if (kind == "List" || kind == "Map") {
      const std::string deep = emptyLiteral(e) ? std::string() : tooDeep(tc::TypeOf(unit_.info, e), true);
      if (!deep.empty())
        refuseAfter(c, e, Rule::deepCollection, deep, {e});
      else
        innerOfValues(c, e, true);
    } else if (!kind.empty() && !elementKind(kind)) {
      refuseAfter(c, e, Rule::collectionOfValues, ofValues(true, kind), {e});
    }
    if (!out_.contains(c)) return false;
    std::vector<const ast::Node*>& first = before_[c];
    first.insert(first.begin(), earlier.begin(), earlier.end());
    return true;
  }

  // In a piece the class is specialised alike, by the kinds of the values
  // as the back end computes them there, which expects no carrier: a bare
  // Some, Ok, Err or None has no type and is refused before anything of it
  // is computed, a map literal before it is, and a class value once it is.
  // Decided where the values before the refused one are scalars or lists of
  // scalars the piece's records type.
  void pieceGenericClassFields(const ast::CallExpr* c, const std::string& key, const ast::ClassDecl* d) {
    if (generic_ || out_.contains(c) || !unit_.info) return;
    std::vector<const ast::Node*> earlier;
    const NamedArgs named(c);
    for (const ast::Field* f : d->Fields) {
      const std::string bare = codegen::bareFieldName(f->Name);
      const ast::Node* v = named(bare);
      if (!v || codegen::unsupportedGenericAnnotation(f->TypeAnn, d->TypeParams)) return;
      if (auto* call = ast::dynCast<ast::CallExpr>(v)) {
        auto* p = ast::dynCast<ast::PascalExpr>(call->Callee);
        const tc::Callee* callee = unit_.info->PieceCalleeOf(call);
        if (p && callee && callee->Kind == tc::CalleeKind::Carrier)
          return refuseOnceComputed(c, v, Rule::untypedConstructor, untoldCarrier(p->Name), std::move(earlier));
      }
      if (ast::isa<ast::MapLiteral>(v))
        return refuseOnceComputed(c, c, Rule::classField, genericFieldRefusal(key, bare, "binds to a Map value"),
                                  std::move(earlier));
      const tc::Type* t = unit_.info->PieceTypeOf(v);
      if (auto* l = tc::as<tc::List>(t); l && !scalarTag(l->Elem).empty()) {
        earlier.push_back(v);
        continue;
      }
      if ((f->TypeAnn && f->TypeAnn->Name == "List") || !settled(t)) return;
      if (!scalarTag(t).empty()) {
        earlier.push_back(v);
        continue;
      }
      // A value of a class that is not generic, built in place.
      std::string classKey;
      auto* built = ast::dynCast<ast::CallExpr>(v);
      if (!built || !ast::isa<ast::PascalExpr>(built->Callee) || !plainClassOf(t, classKey)) return;
      earlier.push_back(v);
      return refuseOnceComputed(c, c, Rule::classField,
                                genericFieldRefusal(key, bare, "has unsupported type Class for monomorphization"),
                                std::move(earlier));
    }
  }

  // The checker's type of a field's value, where it is the type the back
  // end builds the value at; null where it may not be (a user's sub called
  // in method form, typed by the sub's result).
  const tc::Type* valueType(const ast::Node* v) const {
    if (auto* call = ast::dynCast<ast::CallExpr>(v); call && ast::isa<ast::FieldExpr>(call->Callee)) {
      const tc::Callee* callee = tc::CalleeOf(unit_.info, call);
      if (!callee || callee->Kind == tc::CalleeKind::Unresolved ||
          (callee->Kind == tc::CalleeKind::Sub && callee->MethodForm))
        return nullptr;
    }
    return tc::TypeOf(unit_.info, v);
  }

  // Whether the checker's type `t` leaves no part open.
  static bool settled(const tc::Type* t) {
    if (!t || tc::openType(t)) return false;
    if (auto* o = tc::as<tc::Option>(t)) return settled(o->Elem);
    if (auto* r = tc::as<tc::Result>(t)) return settled(r->Ok) && settled(r->Err);
    if (auto* l = tc::as<tc::List>(t)) return settled(l->Elem);
    if (auto* m = tc::as<tc::Map>(t)) return settled(m->Key) && settled(m->Val);
    return true;
  }

  // The name the back end gives the kind of a value of the checker's
  // type `t`: a scalar's, or that of a kind a generic class's field cannot
  // hold (a carrier, a class, an enum, a map); empty where it is not told
  // here.
  static std::string_view unmonomorphisedKind(const tc::Type* t) {
    if (std::string_view tag = scalarTag(t); !tag.empty()) return tag;
    if (!settled(t)) return {};
    if (tc::is<tc::Option>(t) || tc::is<tc::Result>(t)) return "Option/Result";
    if (tc::is<tc::ClassType>(t)) return "Class";
    if (tc::is<tc::EnumType>(t)) return "Enum";
    if (tc::is<tc::Map>(t)) return "Map";
    if (tc::is<tc::Func>(t)) return "Func";
    if (t->kind() == tc::TypeKind::Match) return "Match";
    if (t->kind() == tc::TypeKind::Bush) return "Bush";
    if (unitType(t)) return "Unit";
    return {};
  }

  // The class that is not generic a value the checker types `t` is of, as
  // the lowering keys it; null for any other.
  const ast::ClassDecl* plainClassOf(const tc::Type* t, std::string& key) const {
    auto* ct = tc::as<tc::ClassType>(t);
    if (!ct || ct->Generic || !ct->TypeParams.empty()) return nullptr;
    auto [k, found] = codegen::resolveDeclKey(names_.classes, unit_.alias, ct->Name);
    if (!found) return nullptr;
    const ast::ClassDecl* d = names_.classes.find(k)->second;
    // A guard against a class of another module of the same name.
    if (!d->TypeParams.empty() || d->Fields.size() != ct->Fields.size()) return nullptr;
    key = std::move(k);
    return d;
  }

  // A field read from a class value: refused, at the field, where the
  // class cannot hold it, once the value read from is computed (a name is
  // read in place).
  void classFieldRead(const ast::FieldExpr* e) {
    if (generic_ || ast::isa<ast::PascalExpr>(e->Object) || ast::isa<ast::QualifiedExpr>(e->Object)) return;
    const tc::Type* t =
        inPiece_ ? (unit_.info ? unit_.info->PieceTypeOf(e->Object) : nullptr) : tc::TypeOf(unit_.info, e->Object);
    std::string key;
    const ast::ClassDecl* d = plainClassOf(t, key);
    if (!d) return;
    auto [byBare, added] = fieldsByBareName_.try_emplace(d);
    if (added)
      for (const ast::Field* f : d->Fields) byBare->second.try_emplace(codegen::bareFieldName(f->Name), f);
    if (auto found = byBare->second.find(e->Name); found != byBare->second.end()) {
      const ast::Field* f = found->second;
      if (codegen::classFieldNativeType(f->TypeAnn).found) return;
      // A map is built only from what holds one (a name, a call, an index):
      // outside a piece a map field read is refused so, before its object
      // is computed.
      if (!inPiece_ && f->TypeAnn && f->TypeAnn->Name == "Map" && tc::is<tc::Map>(tc::TypeOf(unit_.info, e)))
        return refuse(e, e, Rule::collectionSource,
                      "codegen cannot build a map from " + std::string(codegen::constructWords(e)));
      if (!ast::isa<ast::IdentExpr>(e->Object)) before_.try_emplace(e, std::vector<const ast::Node*>{e->Object});
      return refuse(e, f->Pos.Line ? static_cast<const ast::Node*>(f) : e, Rule::classField,
                    classFieldRefusal(key + "." + e->Name));
    }
  }

  // Each class's fields by their bare names, the first of a name, made on
  // first use: a read of one of thousands of fields costs no scan.
  std::unordered_map<const ast::ClassDecl*, std::unordered_map<std::string, const ast::Field*>> fieldsByBareName_;

  // A method of a class that is not generic binds the private fields its
  // body names (as a name, or in a literal's text) when it starts: one the
  // class cannot hold is refused there, at the method, before its body.
  void privateFieldsOfMethod(const ast::SubDecl* m) {
    auto owner = names_.methodClass.find(m);
    if (owner == names_.methodClass.end() || !m->TypeParams.empty() || m->Params.empty() ||
        m->Params[0]->Name != "$self")
      return;
    const ast::ClassDecl* d = names_.classes.find(owner->second)->second;
    const ast::Node* body = m->ExprBody ? static_cast<const ast::Node*>(m->ExprBody) : m->Body;
    for (const ast::Field* f : d->Fields) {
      if (f->Name.size() < 3 || f->Name[1] != '!' || codegen::classFieldNativeType(f->TypeAnn).found) continue;
      bool used = false;
      codegen::walkTree(body, [&](const ast::Node* n) {
        if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && id->Name == f->Name) used = true;
        if (auto* lit = ast::dynCast<ast::StringLiteral>(n); lit && lit->Value.find(f->Name) != std::string::npos)
          used = true;
      });
      if (!used) continue;
      return refuse(m, m, Rule::classField, classFieldRefusal(owner->second + "." + codegen::bareFieldName(f->Name)));
    }
  }

  // The refusal of a class field the struct cannot hold, named `field`.
  static std::string classFieldRefusal(std::string_view field) {
    return "codegen supports class field " + std::string(field) + " as Int, Bool, Str, Float, or List[scalar] only";
  }

  // ---- methodParam

  // A call of a class's method passes its further arguments as C values of
  // the kinds the back end gives Int and Float; a method taking anything
  // else is refused where it is called, once the receiver and the arguments
  // before the parameter are computed, at the method. A generic class's
  // method is its specialisation's, named by the receiver's instantiation,
  // a parameter of a type parameter taking the argument's type; one with
  // type parameters of its own is specialised apart.
  void methodParam(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (inPiece_ || !f || !c->Named.empty()) return;
    const ast::SubDecl* m = methodCalled(c);
    if (!m || !m->TypeParams.empty() || m->Params.size() != c->Args.size() + 1) return;
    std::string key;
    const ast::ClassDecl* generic = nullptr;
    const tc::ClassType* inst = nullptr;
    if (auto owner = names_.methodClass.find(m); owner != names_.methodClass.end()) {
      key = owner->second;
    } else if (auto g = names_.genericMethodClass.find(m); g != names_.genericMethodClass.end() && !generic_) {
      generic = g->second.second;
      inst = instanceOf(f->Object);
      key = specialisationKey(g->second.first, generic, inst);
    }
    if (key.empty()) return;
    const bool paramsFit = std::ranges::all_of(m->Params | std::views::drop(1),
                                               [&](const ast::Param* p) { return intOrFloat(p->TypeAnn, generic, inst); });
    if (!generic && bindingCollection(c, paramsFit)) return;
    if (refuseMethodParam(c, m, key, generic, inst)) return;
    if (!generic) methodFuncResult(c, m);
    if (!generic) methodCollectionResult(c);
  }

  // Refuses call `c` of method `m` of class `key` at the method, at its
  // first parameter that is no Int or Float (intOrFloat), once the
  // receiver and the arguments before it are computed; whether it did.
  bool refuseMethodParam(const ast::CallExpr* c, const ast::SubDecl* m, std::string_view key,
                         const ast::ClassDecl* generic, const tc::ClassType* inst) {
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      const ast::Param* p = m->Params[i + 1];
      if (intOrFloat(p->TypeAnn, generic, inst)) continue;
      refuseAfter(c, m, Rule::methodParam,
                  "codegen requires method " + std::string(key) + "." + ast::cast<ast::FieldExpr>(c->Callee)->Name +
                      " parameter " + p->Name + " to be Int or Float",
                  receiverAndArgs(c, i));
      return true;
    }
    return false;
  }

  // The refusal of a call of a method returning `what`.
  static std::string methodReturning(std::string_view what) {
    return "codegen does not support calls of methods returning " + std::string(what) + " yet";
  }

  // "List" or "Map" for the checker's type of a list or a map; empty
  // otherwise.
  static std::string_view collectionName(const tc::Type* t) {
    return tc::is<tc::List>(t) ? "List" : tc::is<tc::Map>(t) ? "Map" : "";
  }

  // A method's List or Map result used anywhere else than bound (a
  // receiver, `H(n: 1).pts().count()`) has no collection storage either:
  // refused before anything of the call is computed, as a bound one is.
  void methodCollectionResult(const ast::CallExpr* c) {
    if (generic_ || out_.contains(c)) return;
    if (std::string_view what = collectionName(tc::TypeOf(unit_.info, c)); !what.empty())
      refuse(c, c, Rule::methodResult, methodReturning(what));
  }

  // In a piece a call of a class's method is refused alike: for a
  // parameter other than Int or Float, at the method, once the receiver and
  // the arguments before it are computed; for a List or Map result, at the
  // string, before anything of the call is.
  void pieceMethodCall(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!inPiece_ || !lit_ || generic_ || !f || !c->Named.empty() || out_.contains(c) || !unit_.info) return;
    const ast::SubDecl* m = subOfKind(unit_.info->PieceCalleeOf(c), tc::CalleeKind::Method);
    if (!m || !m->TypeParams.empty() || m->Params.size() != c->Args.size() + 1) return;
    auto owner = names_.methodClass.find(m);
    if (owner == names_.methodClass.end()) return;
    if (refuseMethodParam(c, m, owner->second, nullptr, nullptr)) return;
    const ast::TypeExpr* r = m->RetType;
    if (r && (r->Name == "List" || r->Name == "Map") && !r->Params.empty())
      refuse(c, lit_, Rule::methodResult, methodReturning(r->Name));
  }

  // ---- methodResult

  // A binding's value that is a call of a class's method giving a list or
  // a map: the build holds such a value in collection storage, which it
  // has none of for a method's result. Refused before anything of the call
  // is computed, whatever its parameters. So is print's argument, of a
  // method whose parameters `fit` (Int and Float), where nothing of the
  // call computed first can be seen (the build reaches it by one of two
  // paths, which refuse it at different times).
  bool bindingCollection(const ast::CallExpr* c, bool fit) {
    if (generic_ || (!bindingInits_.contains(c) && !(fit && quietPrinted_.contains(c)))) return false;
    const std::string_view what = collectionName(tc::TypeOf(unit_.info, c));
    if (what.empty()) return false;
    refuse(c, c, Rule::methodResult, methodReturning(what));
    return true;
  }

  // A method giving a function: its C call gives a value the build has no
  // temporary for. Refused once the receiver and every argument are
  // computed (methodParam passed them all).
  void methodFuncResult(const ast::CallExpr* c, const ast::SubDecl* m) {
    if (generic_ || (!codegen::annotationNames(m->RetType, "Func") && !codegen::subReturnsFunc(m))) return;
    const tc::Type* t = tc::TypeOf(unit_.info, c);
    if (tc::is<tc::List>(t) || tc::is<tc::Map>(t)) return;
    refuseAfter(c, c, Rule::methodResult, "codegen does not support calls of methods returning functions yet",
                receiverAndArgs(c));
  }

  // The key of a generic class's specialisation at an instantiation
  // (Box__Int): one tag per field, the kind of its value (a list of
  // scalars: List_Int). Empty where a field is of no such type there, or a
  // type parameter is named by no field (the back end then binds it to
  // nothing).
  static std::string specialisationKey(const std::string& key, const ast::ClassDecl* d, const tc::ClassType* inst) {
    if (!inst || inst->Args.size() != d->TypeParams.size()) return {};
    std::string out = key + "__";
    std::vector<char> bound(d->TypeParams.size(), 0);
    // A type parameter's tag, or a scalar's name; empty for other names.
    auto nameTag = [&](const std::string& name) -> std::string_view {
      if (auto at = std::ranges::find(d->TypeParams, name); at != d->TypeParams.end()) {
        const auto n = static_cast<std::size_t>(at - d->TypeParams.begin());
        bound[n] = 1;
        return scalarTag(inst->Args[n]);
      }
      return elementKind(name) ? name : std::string_view{};
    };
    for (std::size_t i = 0; i < d->Fields.size(); ++i) {
      const ast::TypeExpr* t = d->Fields[i]->TypeAnn;
      if (!t) return {};
      if (i) out += '_';
      // A list field of such a name is tagged by its element (List_Int).
      const bool list = t->Name == "List" && t->Params.size() == 1 && t->Params[0]->Params.empty();
      if (!t->Params.empty() && !list) return {};
      std::string_view tag = nameTag(list ? t->Params[0]->Name : t->Name);
      if (tag.empty()) return {};
      if (list) out += "List_";
      out += tag;
    }
    if (std::ranges::find(bound, 0) != bound.end()) return {};
    return out;
  }

  // Whether a method's parameter is an Int or a Float as the back end
  // reads its annotation; in a generic class's specialisation a type
  // parameter stands for its argument.
  static bool intOrFloat(const ast::TypeExpr* t, const ast::ClassDecl* generic, const tc::ClassType* inst) {
    if (!t || !t->Params.empty()) return false;
    std::string_view name = t->Name;
    if (generic)
      if (auto at = std::ranges::find(generic->TypeParams, t->Name); at != generic->TypeParams.end())
        name = scalarTag(inst->Args[static_cast<std::size_t>(at - generic->TypeParams.begin())]);
    return name == "Int" || name == "Float";
  }

  // ---- callbackForm

  // The callback of an Option's or Result's `map`, `and_then`, `map_err`,
  // `or_else` or `unwrap_or_else` is lowered in place on the payload: a
  // function value or a named sub has no body to lower there. Refused once
  // the receiver is computed. In a piece, where the back end types
  // the receiver itself (pieceCarrier).
  void carrierCallbackForm(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (generic_ || !f || !c->Named.empty() || c->Args.size() != 1 || ast::isa<ast::LambdaExpr>(c->Args[0]) ||
        out_.contains(c) || !unit_.info || (inPiece_ && !pieceCarrier(f->Object) && !pieceListGet(f->Object)))
      return;
    const tc::Callee* callee = calleeHere(c);
    if (!callee || callee->Kind != tc::CalleeKind::Builtin || !callee->MethodForm || !callee->Row ||
        !(callee->Row->flags & prelude::kCarrierHigherOrder))
      return;
    const tc::Type* recv = inPiece_ ? unit_.info->PieceTypeOf(f->Object) : tc::TypeOf(unit_.info, f->Object);
    const bool option = tc::is<tc::Option>(recv);
    if (!option && !tc::is<tc::Result>(recv)) return;
    // A method of the other family fails when it runs.
    const unsigned on = callee->Row->recv;
    if ((option && on == prelude::kOnResult) ||
        (!option && (on == prelude::kOnOption || on == (prelude::kOnList | prelude::kOnOption))))
      return;
    refuseAfter(c, c, Rule::callbackForm, lambdaInPlaceRefusal(f->Name), {f->Object});
  }

  // The refusal of row `row` given a function value or a named sub where
  // it expands a lambda in place.
  static std::string lambdaInPlaceRefusal(std::string_view row) {
    return std::string(row) +
           " requires a lambda written in place for codegen, not a function value or a named sub: write a lambda "
           "that calls it";
  }

  // In a piece the checker leaves unreported an and_then whose callback
  // gives the other carrier, or a Result of another error: the receiver's
  // None or Err has no place in it. The back end types the receiver
  // itself (pieceCarrierChain) and the callback's carrier by a plain sub's
  // declared result, and refuses the call once both are computed. Decided
  // where the body is one call of such a sub over names and literals of
  // its parameters' types, which it computes without a refusal of its own.
  void pieceAndThenCarrier(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!inPiece_ || generic_ || !f || f->Name != "and_then" || !c->Named.empty() || c->Args.size() != 1 ||
        out_.contains(c) || !unit_.info || !pieceCarrierChain(f->Object, 0))
      return;
    const tc::Callee* callee = unit_.info->PieceCalleeOf(c);
    if (!callee || callee->Kind != tc::CalleeKind::Builtin || !callee->MethodForm) return;
    auto* l = ast::dynCast<ast::LambdaExpr>(c->Args[0]);
    if (!l || l->Params.size() > 1) return;
    const ast::Node* body = l->ExprBody;
    if (!body && l->Body && l->Body->Stmts.size() == 1)
      if (auto* st = ast::dynCast<ast::ExprStmt>(l->Body->Stmts[0])) body = st->Expr;
    auto* call = ast::dynCast<ast::CallExpr>(body);
    if (!call || !pieceCarrier(call)) return;
    const tc::Func* sig = tc::SubSig(unit_.info, ast::cast<ast::SubDecl>(unit_.info->PieceCalleeOf(call)->Decl));
    if (!sig || sig->Params.size() != call->Args.size()) return;
    for (std::size_t i = 0; i < call->Args.size(); ++i) {
      const ast::Node* a = call->Args[i];
      const bool plainArg = ast::isa<ast::IdentExpr>(a) || ast::isa<ast::IntLiteral>(a) ||
                            ast::isa<ast::FloatLiteral>(a) || ast::isa<ast::BoolLiteral>(a);
      const std::string_view want = scalarTag(sig->Params[i]);
      if (!plainArg || want.empty() || scalarTag(unit_.info->PieceTypeOf(a)) != want) return;
    }
    // Both carriers of scalars or Str, as the back end holds them.
    const Want recv = checkedCarrier(unit_.info->PieceTypeOf(f->Object)), given = checkedCarrier(sig->Ret);
    auto held = [](const Want& w) { return w.kind == Want::Kind::Option || w.kind == Want::Kind::Result; };
    if (!held(recv) || !held(given)) return;
    const bool option = recv.kind == Want::Kind::Option;
    std::string msg;
    if (recv.kind != given.kind)
      msg = option ? "Option.and_then callback must return Option, got Result"
                   : "Result.and_then callback must return Result, got Option";
    else if (!option && recv.err != given.err)
      msg = "Result.and_then error type " + std::string(given.err) + " does not match receiver " +
            std::string(recv.err);
    if (msg.empty()) return;
    refuseOnceComputed(c, c, Rule::uncheckedPiece, msg, {f->Object});
  }

  // A carrier the back end types in a piece: a name bound to one, a
  // plain sub's declared one, or what map, map_err or filter of such a
  // receiver with a lambda written in place makes.
  bool pieceCarrierChain(const ast::Node* e, int depth) const {
    if (depth > 8) return false;
    if (pieceCarrier(e)) return true;
    auto* c = ast::dynCast<ast::CallExpr>(e);
    auto* f = c ? ast::dynCast<ast::FieldExpr>(c->Callee) : nullptr;
    if (!f || !c->Named.empty() || c->Args.size() != 1 || !ast::isa<ast::LambdaExpr>(c->Args[0]) ||
        (f->Name != "map" && f->Name != "map_err" && f->Name != "filter") || moduleSub(f->Name))
      return false;
    const tc::Callee* callee = unit_.info->PieceCalleeOf(c);
    return callee && callee->Kind == tc::CalleeKind::Builtin && pieceCarrierChain(f->Object, depth + 1);
  }

  // ---- callbackForm, nestedQuery, elementKind: the rows over a list

  // A call of a prelude row, outside pieces and generic bodies, not yet
  // refused: its record, its receiver (a method form's object, else the
  // first argument) and its other arguments.
  struct RowCall {
    const tc::Callee* callee = nullptr;
    const ast::Node* recv = nullptr;
    std::span<ast::Expr* const> args;
  };
  std::optional<RowCall> rowCall(const ast::CallExpr* c) const {
    if (inPiece_ || generic_ || !c->Named.empty() || out_.contains(c) || !unit_.info) return std::nullopt;
    const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
    if (!callee || callee->Kind != tc::CalleeKind::Builtin || !callee->Row) return std::nullopt;
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (callee->MethodForm ? !f : (!ast::isa<ast::IdentExpr>(c->Callee) || c->Args.empty())) return std::nullopt;
    const std::size_t skip = callee->MethodForm ? 0 : 1;
    return RowCall{callee, callee->MethodForm ? f->Object : c->Args[0],
                   std::span<ast::Expr* const>(c->Args.data() + skip, c->Args.size() - skip)};
  }

  // The refusal of sort over a list of `listName`, which C compares no
  // elements of.
  static std::string sortRefusal(std::string_view listName) {
    return "sort requires List[Int], List[Float], or List[Str] for codegen, got " + std::string(listName);
  }

  // The name the back end gives a list's element C kind; empty for a kind
  // these rows leave alone.
  static std::string_view listElemKind(const tc::List* list) { return elemKind(list->Elem); }
  static std::string_view elemKind(const tc::Type* elem) {
    if (tc::is<tc::List>(elem)) return "List";
    if (tc::is<tc::Map>(elem)) return "Map";
    return scalarTag(elem);
  }

  // The back end expands a list's rows into loops over its elements,
  // each element a C scalar: a row given a function value has no body to
  // expand (refused before anything is computed); a list of lists or of
  // maps has no such element for map, filter, each, find, reduce, sort_by
  // and contains, nor sort a C comparison of them or of Bools (refused once
  // the receiver is computed). sort_by's key is of the lambda's result,
  // refused once its body is lowered too (the verdict's afterBranches). In
  // the plain form too (`sort(@xs)`); the checker holds sum, min, max and
  // join to their kinds.
  void listRow(const ast::CallExpr* c) {
    const std::optional<RowCall> row = rowCall(c);
    if (!row) return;
    const auto& [callee, recv, args] = *row;
    auto* list = tc::as<tc::List>(tc::TypeOf(unit_.info, recv));
    if (!list || tc::openType(list) || codegen::typeHasOpenParams(list)) return;
    const std::string name(callee->Row->name);
    const std::string_view elem = listElemKind(list);
    if (elem.empty()) return;
    const bool nested = elem == "List" || elem == "Map";
    const std::string listName = "List[" + std::string(elem) + "]";
    static constexpr std::string_view kExpanded[] = {"map", "filter", "each", "find", "reduce", "sort_by"};
    if (std::ranges::find(kExpanded, name) != std::end(kExpanded)) {
      if (args.empty()) return;
      auto* lam = ast::dynCast<ast::LambdaExpr>(args.back());
      if (!lam)
        return refuse(c, c, Rule::callbackForm, lambdaInPlaceRefusal(name));
      // The lambda's parameters are counted first.
      if (lam->Params.size() != (name == "reduce" ? 2u : lam->Params.empty() ? 0u : 1u)) return;
      if (nested)
        return refuseAfter(c, c, Rule::nestedQuery,
                           name + " is not yet supported for " + listName + " receivers in codegen", {recv});
      // map's list holds what its lambda gives in slots of a scalar's or a
      // Str's kind, refused once the receiver and the body are lowered.
      if (const std::string_view gives = name == "map" ? yieldKind(lam) : "";
          !gives.empty() && !elementKind(gives)) {
        after_.try_emplace(c, at(c, Rule::collectionOfValues,
                                 "codegen does not support map producing List[" + std::string(gives) + "]"));
        return;
      }
      // reduce's accumulator is a C local of a scalar's or a Str's kind,
      // refused once the receiver and the first value are computed.
      if (const std::string_view acc = name == "reduce" ? valueKind(args[0]) : "";
          !acc.empty() && !elementKind(acc))
        return refuseAfter(c, c, Rule::reduceAccumulator,
                           "reduce accumulator must be Int, Bool, Str, or Float for codegen, got " + std::string(acc),
                           {recv, args[0]});
      if (name != "sort_by") return;
      auto* fn = callee->Sig && callee->Sig->Params.size() == 2 ? tc::as<tc::Func>(callee->Sig->Params[1]) : nullptr;
      auto* key = fn ? tc::as<tc::Prim>(fn->Ret) : nullptr;
      if (!key || key->Kind == tc::kInt || key->Kind == tc::kFloat || key->Kind == tc::kStr) return;
      const std::string_view kind = key->Kind == tc::kBool ? "Bool" : key->Kind == tc::kUnit ? "Unit" : "";
      if (!kind.empty())
        after_.try_emplace(c, at(c, Rule::elementKind,
                                 "sort_by key must be Int, Float, or Str for codegen, got " + std::string(kind)));
      return;
    }
    if (name == "sort" && args.empty() && (elem == "Bool" || nested))
      return refuseAfter(c, recv, Rule::elementKind, sortRefusal(listName), {recv});
    if (name == "contains" && args.size() == 1 && nested)
      refuseAfter(c, c, Rule::nestedQuery, "contains is unsupported for " + listName + " in codegen", {recv});
  }

  // The type of what a name holds in a piece: as the checker records it
  // there, else (a piece it could not type, `"{@words.sum()}"`) as the
  // name's last binding before the string in its sub, or its parameter,
  // gives it, which is the local the back end reads.
  const tc::Type* pieceNameType(const ast::Node* recv) const {
    auto* id = ast::dynCast<ast::IdentExpr>(recv);
    if (!id) return nullptr;
    if (const tc::Type* t = unit_.info->PieceTypeOf(id)) return t;
    if (!sub_) return nullptr;
    const tc::Type* found = nullptr;
    if (const tc::Func* sig = tc::SubSig(unit_.info, sub_); sig && sig->Params.size() == sub_->Params.size())
      for (std::size_t i = 0; i < sub_->Params.size(); ++i)
        if (sub_->Params[i]->Name == id->Name) found = sig->Params[i];
    codegen::walkTreeIf(sub_, [&](const ast::Node* n) {
      auto* b = ast::dynCast<ast::BindingStmt>(n);
      if (b && b->Name == id->Name && b->Pos < lit_->Pos)
        found = b->TypeAnn ? unit_.info->DeclType(b) : tc::TypeOf(unit_.info, b->Init);
      return true;
    });
    return found;
  }

  // In a piece the checker does not hold a row to its kinds, and the back
  // end types a name by its binding: a row over a list named there is
  // refused as listRow and nestedGet refuse it elsewhere, and sum, min,
  // max and join over elements they do not take (`"{@words.sum()}"`) too,
  // each at the string once the list is computed.
  void pieceListRow(const ast::CallExpr* c) {
    if (!inPiece_ || generic_ || !lit_ || !unit_.info || !c->Named.empty() || out_.contains(c)) return;
    // A row the checker finds no kinds for (sum over texts) has no record
    // there: the call is the prelude's where no sub takes its name.
    const tc::Callee* callee = unit_.info->PieceCalleeOf(c);
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    auto* plain = ast::dynCast<ast::IdentExpr>(c->Callee);
    std::optional<prelude::Builtin> row;
    if (callee && callee->Kind == tc::CalleeKind::Builtin && callee->Row) row = callee->Row->id;
    if (const std::string& n = f ? f->Name : plain ? plain->Name : ""; !callee && !n.empty() && !moduleSub(n))
      row = prelude::builtinNamed(n);
    if (!row) return;
    const bool methodForm = callee ? callee->MethodForm : f != nullptr;
    if (methodForm ? !f : (!ast::isa<ast::IdentExpr>(c->Callee) || c->Args.empty())) return;
    const ast::Node* recv = methodForm ? f->Object : c->Args[0];
    const std::size_t given = c->Args.size() - (methodForm ? 0 : 1);
    // The values or keys of a map a name holds are a list of the map's
    // values or keys, as the lowering reads them off the map's local.
    auto* ofMap = ast::dynCast<ast::CallExpr>(recv);
    auto* part = ofMap ? ast::dynCast<ast::FieldExpr>(ofMap->Callee) : nullptr;
    if (part && ((part->Name != "values" && part->Name != "keys") || !ofMap->Args.empty() || !ofMap->Named.empty() ||
                 moduleSub(part->Name)))
      part = nullptr;
    const tc::Type* held = pieceNameType(part ? part->Object : recv);
    if (!held || tc::openType(held) || codegen::typeHasOpenParams(held)) return;
    const std::string name(prelude::row(*row).name);
    if (auto* map = tc::as<tc::Map>(held); map && !part && name == "get" && given == 1) {
      if (tc::is<tc::List>(map->Val) || tc::is<tc::Map>(map->Val))
        refuseAfter(c, lit_, Rule::nestedQuery, nestedGetRefusal(true, tc::is<tc::List>(map->Val)), {recv});
      return;
    }
    auto* list = tc::as<tc::List>(held);
    auto* map = part ? tc::as<tc::Map>(held) : nullptr;
    if (part ? !map : !list) return;
    const std::string_view elem = map ? elemKind(part->Name == "values" ? map->Val : map->Key) : listElemKind(list);
    if (elem.empty()) return;
    const bool nested = elem == "List" || elem == "Map";
    const std::string listName = "List[" + std::string(elem) + "]";
    auto refuseHere = [&](Rule rule, const std::string& msg) { refuseAfter(c, lit_, rule, msg, {recv}); };
    static constexpr std::string_view kExpanded[] = {"map", "filter", "each", "find", "reduce", "sort_by"};
    if (std::ranges::find(kExpanded, name) != std::end(kExpanded)) {
      if (given == 0 || !ast::isa<ast::LambdaExpr>(c->Args.back())) return;
      if (nested)
        return refuseHere(Rule::nestedQuery, name + " is not yet supported for " + listName + " receivers in codegen");
      // sort_by's key, refused once the lambda's body is lowered.
      auto* fn = name == "sort_by" && callee && callee->Sig && callee->Sig->Params.size() == 2
                     ? tc::as<tc::Func>(callee->Sig->Params[1])
                     : nullptr;
      if (auto* key = fn ? tc::as<tc::Prim>(fn->Ret) : nullptr; key && key->Kind == tc::kBool)
        after_.try_emplace(c, at(lit_, Rule::elementKind, "sort_by key must be Int, Float, or Str for codegen, got Bool"));
      return;
    }
    if (name == "sort" && given == 0 && (elem == "Bool" || nested))
      return refuseHere(Rule::elementKind, sortRefusal(listName));
    if (name == "contains" && given == 1 && nested)
      return refuseHere(Rule::nestedQuery, "contains is unsupported for " + listName + " in codegen");
    if ((name == "sum" || name == "min" || name == "max") && given == 0 && elem != "Int" && elem != "Float")
      return refuseHere(Rule::elementKind,
                        name + " requires List[Int] or List[Float] for codegen, got " + listName);
    if (name == "join" && given == 1 && elem != "Str")
      return refuseHere(Rule::elementKind, "join requires List[Str] for codegen, got " + listName);
    if (name == "get" && given == 1 && nested)
      refuseHere(Rule::nestedQuery, std::string(nestedGetRefusal(false, elem == "List")));
  }

  // ---- carrierPayload

  // `map` on an Option or Result runs its lambda in place on the payload,
  // bound as a C value of a scalar, a struct or a Match; a parse tree or a
  // Regex payload has no such binding. Refused once the receiver is
  // computed (a callback other than a lambda written in place is refused
  // for that first, by the lowering).
  void carrierMapPayload(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (inPiece_ || generic_ || !f || f->Name != "map" || !c->Named.empty() || c->Args.size() != 1 ||
        !ast::isa<ast::LambdaExpr>(c->Args[0]) || out_.contains(c))
      return;
    const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
    if (!callee || callee->Kind != tc::CalleeKind::Builtin || !callee->MethodForm) return;
    const tc::Type* recv = tc::TypeOf(unit_.info, f->Object);
    const tc::Type* payload = tc::as<tc::Option>(recv)   ? tc::as<tc::Option>(recv)->Elem
                              : tc::as<tc::Result>(recv) ? tc::as<tc::Result>(recv)->Ok
                                                         : nullptr;
    std::string_view got = tc::is<tc::BushType>(payload)    ? "Bush"
                           : tc::is<tc::RegexType>(payload) ? "Regex"
                                                            : "";
    if (got.empty()) {
      // What the lambda gives becomes a payload: a scalar, a Str or a
      // struct. Refused once the body is lowered.
      const std::string_view gives = payload ? yieldKind(ast::cast<ast::LambdaExpr>(c->Args[0])) : "";
      if (!gives.empty() && !elementKind(gives) && gives != "Class" && gives != "Enum")
        after_.try_emplace(c, at(c, Rule::carrierPayload,
                                 "map lambda must yield a scalar for codegen, got " + std::string(gives)));
      return;
    }
    refuseAfter(c, c, Rule::carrierPayload,
                "map requires a scalar Option/Result payload for codegen, got " + std::string(got), {f->Object});
  }

  // The other rows taking a lambda run it in place on a payload bound as a
  // C scalar, Str or struct, and or_else and unwrap_or_else hold their
  // value in a scalar's slot: a Match, a parse tree or a Regex payload has
  // no such binding, and a class or an enum none in those two; and_then
  // binds a Match or a parse tree, not a Regex. Refused once the receiver
  // is computed.
  static std::string_view payloadKind(const tc::Type* t) {
    if (std::string_view tag = scalarTag(t); !tag.empty()) return tag;
    if (auto* e = tc::as<tc::EnumType>(t); e && !e->Generic && e->TypeParams.empty()) return "Enum";
    if (auto* c = tc::as<tc::ClassType>(t); c && !c->Generic && c->TypeParams.empty()) return "Class";
    if (tc::is<tc::MatchType>(t)) return "Match";
    if (tc::is<tc::BushType>(t)) return "Bush";
    if (tc::is<tc::RegexType>(t)) return "Regex";
    return {};
  }

  void carrierRowPayload(const ast::CallExpr* c) {
    const std::optional<RowCall> row = rowCall(c);
    if (!row || row->args.size() != 1 || !ast::isa<ast::LambdaExpr>(row->args[0])) return;
    const std::string_view name = row->callee->Row->name;
    const tc::Type* recv = tc::TypeOf(unit_.info, row->recv);
    auto* opt = tc::as<tc::Option>(recv);
    auto* res = tc::as<tc::Result>(recv);
    const std::string_view ok = payloadKind(opt ? opt->Elem : res ? res->Ok : nullptr);
    const std::string_view err = payloadKind(res ? res->Err : nullptr);
    auto inPlace = [](std::string_view k) { return elementKind(k) || k == "Class" || k == "Enum"; };
    if (ok.empty() || (res && err.empty())) return;
    std::string msg;
    if (name == "filter" && opt && !inPlace(ok))
      msg = "filter requires a scalar Option payload for codegen, got " + std::string(ok);
    else if (name == "map_err" && res && (!inPlace(ok) || !inPlace(err)))
      msg = "map_err requires scalar Result payloads for codegen";
    else if (name == "or_else" && res && (!elementKind(ok) || !elementKind(err)))
      msg = "or_else requires scalar Result payloads for codegen";
    else if (name == "unwrap_or_else" && !elementKind(ok))
      msg = "unwrap_or_else requires a scalar payload for codegen, got " + std::string(ok);
    else if (name == "and_then" && ok == "Regex")
      msg = "and_then requires a scalar payload for codegen, got Regex";
    if (!msg.empty()) refuseAfter(c, c, Rule::carrierPayload, msg, {row->recv});
  }

  // unwrap of a Result panics with its error's text, which a class or an
  // enum held there does not have in a built program. Refused once the
  // receiver is computed.
  void resultUnwrap(const ast::CallExpr* c) {
    const std::optional<RowCall> row = rowCall(c);
    if (!row || row->callee->Row->name != "unwrap" || !row->args.empty()) return;
    auto* res = tc::as<tc::Result>(tc::TypeOf(unit_.info, row->recv));
    if (!res || (payloadKind(res->Err) != "Class" && payloadKind(res->Err) != "Enum")) return;
    const bool isClass = tc::is<tc::ClassType>(res->Err);
    const auto& keys = isClass ? names_.classKeys : names_.enumKeys;
    auto key = keys.find(res->Err);
    if (key == keys.end()) return;
    refuseAfter(c, c, Rule::carrierPayload,
                "codegen does not support unwrap of a Result whose error is a " +
                    std::string(isClass ? "class " : "enum ") + key->second + " yet",
                {row->recv});
  }

  // What a lambda's body gives, as valueKind and payloadKind name it, or
  // Unit; empty where its last value is not told, or it may leave early.
  std::string_view yieldKind(const ast::LambdaExpr* l) const {
    const ast::Node* tail = lambdaTail(l);
    // An if or a match there is built or refused by its branches, not
    // here.
    if (!tail || ast::isa<ast::IfExpr>(tail) || ast::isa<ast::MatchExpr>(tail)) return {};
    bool returns = false;
    codegen::walkTreeIf(l, [&](const ast::Node* n) {
      returns = returns || ast::isa<ast::ReturnStmt>(n) || ast::isa<ast::QuestionExpr>(n);
      return !returns && (n == l || !ast::isa<ast::LambdaExpr>(n));
    });
    if (returns) return {};
    if (std::string_view k = valueKind(tail); !k.empty()) return k;
    const tc::Type* t = tc::TypeOf(unit_.info, tail);
    if (unitType(t)) return "Unit";
    // A bare None, Ok or Err gives a carrier as Some does.
    auto* call = ast::dynCast<ast::CallExpr>(tail);
    auto* ctor = ast::dynCast<ast::PascalExpr>(call ? call->Callee : tail);
    if (ctor && (tc::is<tc::Option>(t) || tc::is<tc::Result>(t)) &&
        (call ? ctor->Name == "Ok" || ctor->Name == "Err" : ctor->Name == "None"))
      return "Option/Result";
    return payloadKind(t);
  }

  // ---- nestedQuery: get of an element that is a collection

  // get gives an Option, which holds no list or map in a built program;
  // of a list or a map of lists it is built only as the receiver of
  // unwrap_or, which reads the element or the default in place. Refused
  // once the receiver is computed.
  void noteElementOrDefault(const ast::CallExpr* c) {
    const std::optional<RowCall> row = rowCall(c);
    if (row && row->callee->Row->name == "unwrap_or" && row->args.size() == 1 && ast::isa<ast::CallExpr>(row->recv))
      elementOrDefault_.insert(row->recv);
  }

  void nestedGet(const ast::CallExpr* c) {
    const std::optional<RowCall> row = rowCall(c);
    if (!row || row->callee->Row->name != "get" || row->args.size() != 1) return;
    const tc::Type* t = tc::TypeOf(unit_.info, row->recv);
    if (!t || tc::openType(t) || codegen::typeHasOpenParams(t)) return;
    auto* list = tc::as<tc::List>(t);
    auto* map = tc::as<tc::Map>(t);
    const tc::Type* elem = list ? list->Elem : map ? map->Val : nullptr;
    const bool ofLists = tc::is<tc::List>(elem);
    if (!elem || (!ofLists && !tc::is<tc::Map>(elem)) || (ofLists && elementOrDefault_.contains(c))) return;
    refuseAfter(c, c, Rule::nestedQuery, nestedGetRefusal(map, ofLists), {row->recv});
  }

  // The refusal of get on a map (`map`) or a list of lists (`ofLists`) or
  // of maps.
  static std::string_view nestedGetRefusal(bool map, bool ofLists) {
    if (map && ofLists)
      return "codegen does not support get on a map of lists other than as get(k).unwrap_or(list): it gives an "
             "Option of a list; write that, or read the element after has_key (%m{k})";
    if (map)
      return "codegen does not support get on a map of maps: it gives an Option of a map; read the element after "
             "has_key (%m{k})";
    if (ofLists)
      return "codegen does not support get on a list of lists other than as get(i).unwrap_or(list): it gives an "
             "Option of a list; write that, or index the element after checking count()";
    return "codegen does not support get on a list of maps: it gives an Option of a map; index the element after "
           "checking count()";
  }
  std::unordered_set<const ast::Node*> elementOrDefault_;  // get calls unwrap_or reads in place

  // ---- methodCall

  // A method of an enum that is not generic is called on a variant, a name
  // or a call; on any other receiver (an if or a match) it is refused
  // before the receiver is computed, unless a built-in of its name takes
  // the call first.
  void enumMethodReceiver(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    const ast::Node* r = f ? f->Object : nullptr;
    if (!r || ast::isa<ast::PascalExpr>(r) || ast::isa<ast::QualifiedExpr>(r) || ast::isa<ast::IdentExpr>(r) ||
        ast::isa<ast::CallExpr>(r))
      return;
    const ast::SubDecl* decl = plainMethodCalled(c);
    if (!decl || prelude::builtinNamed(f->Name) || !methodOfPlainEnum(decl)) return;
    const tc::Type* t = tc::TypeOf(unit_.info, r);
    if (!t) return;
    refuse(c, c, Rule::methodCall, methodOnValueRefusal(f->Name, tc::messageString(t)));
  }

  // ---- genericBuiltin, methodCall: a row the checker resolved no receiver for

  // `1.upper()`, `$s.count()`: the checker resolves no row for a receiver
  // of another kind than the row's (the interpreter stops when it runs
  // it). The back end takes trim, upper and lower by their name and
  // refuses the receiver's kind once it is computed; a row of lists or maps
  // on a scalar or a Str it takes for no row at all, and refuses the call
  // as a method it has no form for, before the receiver is computed, and
  // so a row of lists on a map (`%m.count()`), named by the map's type, and
  // a row of lists or maps on an Option or a Result (`$o.count()`), named
  // by the carrier's type, as trim, upper and lower of one are. (A
  // carrier's method of the other carrier is built as the interpreter's
  // run-time error.) A sub of the module bearing the name takes the call
  // instead.
  void unresolvedRow(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (inPiece_ || generic_ || !f || !c->Named.empty() || out_.contains(c) || !unit_.info ||
        ast::isa<ast::PascalExpr>(f->Object) || ast::isa<ast::QualifiedExpr>(f->Object) || moduleSub(f->Name))
      return;
    if (const tc::Callee* callee = tc::CalleeOf(unit_.info, c); callee && callee->Kind != tc::CalleeKind::Unresolved)
      return;
    const std::optional<prelude::Builtin> id = prelude::builtinNamed(f->Name);
    const tc::Type* receiver = tc::TypeOf(unit_.info, f->Object);
    if (id && prelude::row(*id).sig.starts_with("sub(List[") && tc::is<tc::Map>(receiver)) {
      refuse(c, c, Rule::methodCall, methodOnValueRefusal(f->Name, tc::messageString(receiver)));
      return;
    }
    if (id && (tc::is<tc::Option>(receiver) || tc::is<tc::Result>(receiver))) {
      if (f->Name == "trim" || f->Name == "upper" || f->Name == "lower")
        return refuseAfter(c, strReceiver(c, f->Name, tc::messageString(receiver)), {f->Object});
      // A method of either carrier is no row of lists here: on the other
      // carrier it is built as the interpreter's run-time error.
      const prelude::BuiltinRow& row = prelude::row(*id);
      if ((row.recv & (prelude::kOnOption | prelude::kOnResult)) == 0 &&
          (row.sig.starts_with("sub(List[") || row.sig.starts_with("sub(Map[")))
        refuse(c, c, Rule::methodCall, methodOnValueRefusal(f->Name, tc::messageString(receiver)));
      return;
    }
    const std::string_view kind = scalarTag(receiver);
    if (!id || kind.empty()) return;
    if (f->Name == "trim" || f->Name == "upper" || f->Name == "lower") {
      if (kind != "Str") refuseAfter(c, strReceiver(c, f->Name, kind), {f->Object});
      return;
    }
    if (const std::string_view sig = prelude::row(*id).sig; sig.starts_with("sub(List[") || sig.starts_with("sub(Map["))
      refuse(c, c, Rule::methodCall, methodOnValueRefusal(f->Name, kind));
  }

  // ---- genericBuiltin, elementKind: rows in an instantiation of a generic sub

  // The back end compiles a generic sub once per instantiation, each
  // body with the kinds its type parameters stand for, and refuses a row
  // there by the kinds it computes: trim, upper and lower of other than a
  // Str, sum, min and max of a list of Bools or Strs and sort of a list of
  // Bools once the receiver is computed, filter whose lambda gives other than a Bool once the
  // lambda's body is, set of a key other than a Str once the key is, and
  // of a value of another kind than the map's once the value is. Decided
  // for the copies plain code's calls make, the first refused in the order
  // they are found; the body is lowered once per copy, each meeting the
  // refusal at the call. A copy made only inside another copy's body or
  // by a piece is left to decline, as it has been.
  void instanceRows(const ast::CallExpr* c) {
    if (!generic_ || inPiece_ || lambdaDepth_ > 0 || !sub_ || sub_->TypeParams.empty() || !c->Named.empty() ||
        out_.contains(c) || !unit_.info)
      return;
    const std::vector<const Instantiation*> made = names_.instances.of(sub_);
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (made.empty() || !f || ast::isa<ast::PascalExpr>(f->Object) ||
        ast::isa<ast::QualifiedExpr>(f->Object))
      return;
    const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
    const bool unresolved = !callee || callee->Kind == tc::CalleeKind::Unresolved;
    if (!unresolved && (callee->Kind != tc::CalleeKind::Builtin || !callee->MethodForm || !callee->Row)) return;
    const std::string_view name = unresolved ? std::string_view(f->Name) : callee->Row->name;
    if (moduleSub(f->Name)) return;
    const ast::Node* recv = f->Object;
    for (const Instantiation* copy : made) {
      if (!copy->plain) continue;
      const tc::Bindings& b = copy->bound;
      auto kindOf = [&](const tc::Type* t) { return t ? tc::SubstituteTypeParams(t, b) : nullptr; };
      const tc::Type* r = kindOf(tc::TypeOf(unit_.info, recv));
      if (unresolved) {
        if (name != "trim" && name != "upper" && name != "lower") return;
        // A list or a map is named by its kind, as a scalar is.
        const std::string_view got = tc::is<tc::List>(r)  ? codegen::name(codegen::kList)
                                     : tc::is<tc::Map>(r) ? codegen::name(codegen::kMap)
                                                          : scalarTag(r);
        if (got.empty() || got == "Str") continue;
        return refuseAfter(c, strReceiver(c, name, got), {recv});
      }
      if (name == "sum" || name == "min" || name == "max") {
        auto* l = tc::as<tc::List>(r);
        const std::string_view elem = l ? scalarTag(l->Elem) : std::string_view{};
        if (elem != "Bool" && elem != "Str") continue;
        return refuseAfter(c, numericElements(c, name, elem), {recv});
      }
      if (name == "sort" && c->Args.empty()) {
        auto* l = tc::as<tc::List>(r);
        if (!l || scalarTag(l->Elem) != "Bool") continue;
        return refuseAfter(c, at(c, Rule::elementKind, sortRefusal("List[Bool]")), {recv});
      }
      if (name == "filter" && c->Args.size() == 1 && ast::isa<ast::LambdaExpr>(c->Args[0]) && callee->Sig &&
          callee->Sig->Params.size() == 2 && (tc::is<tc::List>(r) || tc::is<tc::Option>(r))) {
        auto* fn = tc::as<tc::Func>(callee->Sig->Params[1]);
        const std::string_view got = fn ? scalarTag(kindOf(fn->Ret)) : std::string_view{};
        if (got.empty() || got == "Bool") continue;
        return refuseAfter(c, boolPredicate(c), {recv});
      }
      if (name == "set" && c->Args.size() == 2) {
        auto* m = tc::as<tc::Map>(r);
        if (!m) continue;
        const std::string_view key = scalarTag(kindOf(tc::TypeOf(unit_.info, c->Args[0])));
        if (!key.empty() && key != "Str") return refuseAfter(c, mapSetKey(c, key), {recv, c->Args[0]});
        const std::string_view held = scalarTag(m->Val);
        const std::string_view got = scalarTag(kindOf(tc::TypeOf(unit_.info, c->Args[1])));
        if (key != "Str" || held.empty() || got.empty() || got == held) continue;
        return refuseAfter(c, mapSetValue(c, got, held), {recv, c->Args[0], c->Args[1]});
      }
    }
  }

  // ---- methodCall: a method of a generic class's construction in a piece

  // The back end finds the method a piece calls on a construction of
  // a generic class by the instantiation the construction's kinds name,
  // where it made that instantiation before: by its scan before any body
  // (a construction outside pieces), and the method is built; or while
  // compiling, in an order of its own. Where no other construction of the
  // program names it, it has none and refuses the call as a method of no
  // type it knows, before anything is computed.
  void pieceMethodOfConstruction(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    auto* recv = f ? ast::dynCast<ast::CallExpr>(f->Object) : nullptr;
    if (!inPiece_ || generic_ || !recv || !c->Named.empty() || out_.contains(c) || !unit_.info) return;
    const ast::ClassDecl* d = genericClassBuilt(recv, names_, unit_.alias);
    if (!d || std::ranges::none_of(d->Subs, [&](const ast::SubDecl* s) { return s->Name == f->Name; }) ||
        moduleSub(f->Name))
      return;
    const std::string tags = tagsOfConstruction(recv, d, unit_.info, true);
    auto made = names_.classInstances.find(d);
    if (tags.empty() || made == names_.classInstances.end()) return;
    if (made->second.collected.contains(tags)) {
      madeReceivers_.insert(recv);
      return;
    }
    auto built = made->second.built.find(tags);
    if (built != made->second.built.end() && built->second > 1) return;
    refuse(c, c, Rule::methodCall, "codegen does not support method " + f->Name + " called on this value yet");
  }

  // ---- unknownName

  // The prelude has no `len` (a list's length is `count`): the interpreter
  // stops at `x.len()` unless a user sub or the receiver's own method of that
  // name takes the call, and a built program has no later moment to stop at.
  void unknownName(const ast::CallExpr* c) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!f || f->Name != "len" || !c->Named.empty() || moduleSub("len")) return;
    if (const tc::Callee* callee = calleeHere(c); callee && callee->Kind == tc::CalleeKind::Method) return;
    refuse(c, c, Rule::unknownName, "undefined function len (the length of a list is count)");
  }

  // ---- rangeValue, untypedConstructor of a branch bound

  // An if or a match bound to a name is held in one temporary of its type,
  // asked for before its first branch is computed: a range, or a carrier
  // whose every branch is a bare constructor of one name leaving a side
  // open (no branch tells it, nor the sub's result), has none. Refused at the first branch's value, as it is
  // reached (after the condition or subject), where the branch is that
  // value alone.
  bool branchesUntold(const ast::Node* e, std::string_view ctor) const {
    return std::ranges::all_of(branchBlocks(e), [&](const ast::Block* b) {
      const ast::Node* tail = tailOf(b);
      return tail && openConstructor(unit_.info, tail) == ctor;
    });
  }

  void unheldBranchValue(const ast::Node* e) {
    if (inPiece_ || generic_ || !unit_.info || !bindingInits_.contains(e)) return;
    const ast::Block* first = nullptr;
    const ast::Node* computed = nullptr;
    if (auto* i = ast::dynCast<ast::IfExpr>(e); i && i->Else) {
      first = i->Then;
      computed = i->Cond;
    } else if (auto* m = ast::dynCast<ast::MatchExpr>(e); m && !m->Arms.empty() && !m->Arms[0]->Guard) {
      first = m->Arms[0]->Body;
      computed = m->Subject;
    }
    auto* only = first && first->Stmts.size() == 1 ? ast::dynCast<ast::ExprStmt>(first->Stmts[0]) : nullptr;
    const ast::Node* value = only ? only->Expr : nullptr;
    // The type the lowering asks for: the instance the checker settled, if any.
    const tc::Type* inst = unit_.info->InstTypeOf(e);
    const tc::Type* t = inst ? inst : tc::TypeOf(unit_.info, e);
    if (!value || !t) return;
    if (t->kind() == tc::TypeKind::Range && ast::isa<ast::RangeExpr>(value)) {
      refuse(e, value, Rule::rangeValue, kRangeRefusal);
    } else if (std::string_view ctor = openConstructor(unit_.info, value);
               !ctor.empty() && (!settled(t) || codegen::typeHasOpenParams(t)) && branchesUntold(e, ctor) &&
               lambdaDepth_ == 0 && sub_ && nonesUntold(unit_, sub_)) {
      refuse(e, value, Rule::untypedConstructor, untoldCarrier(ctor));
    } else {
      return;
    }
    before_.try_emplace(e, std::vector<const ast::Node*>{computed});
  }

  // ---- collectionSource, branchValue

  // "list" or "map" for a node the checker gives a settled List or Map
  // type, where the lowering has its record; empty otherwise.
  std::string_view collectionType(const ast::Node* e) const {
    if (inPiece_ || generic_) return {};
    const tc::Type* t = tc::TypeOf(unit_.info, e);
    if (!t || tc::openType(t) || codegen::typeHasOpenParams(t)) return {};
    return tc::as<tc::List>(t) ? "list" : tc::as<tc::Map>(t) ? "map" : "";
  }

  // "List" or "Map" for a match that gives the sub's own result of that
  // type: its body's value or that of a branch of an if that gives it. The
  // build returns such an if's branches one by one, but holds no list or
  // map a match's arms give; its record may be left open by an arm's `[]`,
  // so the sub's result tells the kind, in a generic sub too.
  std::string_view subResultMatch(const ast::Node* e) const {
    if (!ast::isa<ast::MatchExpr>(e) || !sub_ || lambdaDepth_ > 0 || inPiece_) return {};
    const tc::Func* sig = tc::SubSig(unit_.info, sub_);
    std::string_view kind = !sig || !sig->Ret             ? ""
                            : tc::as<tc::List>(sig->Ret) ? "List"
                            : tc::as<tc::Map>(sig->Ret)  ? "Map"
                                                         : "";
    if (kind.empty()) return {};
    std::vector<const ast::Node*> todo{sub_->ExprBody ? sub_->ExprBody : tailOf(sub_->Body)};
    while (!todo.empty()) {
      const ast::Node* t = todo.back();
      todo.pop_back();
      if (t == e) return kind;
      if (auto* i = ast::dynCast<ast::IfExpr>(t); i && i->Else)
        for (const ast::Block* b : ifBranches(i)) todo.push_back(tailOf(b));
    }
    return {};
  }

  // A list or map lives in storage that a literal, a name, a call, an index
  // or a field gives; an if or a match has none to hand on where its value
  // is taken as a list or map. Refused before any of it is computed. The
  // value of a block is not decided here: a sub's own tail is returned
  // branch by branch, a loop body's dropped, and a match there is refused
  // only once its arms are computed.
  void collectionSource(const ast::Node* e) {
    if (std::string_view kind = subResultMatch(e); !kind.empty())
      return refuse(e, e, Rule::branchValue, "match arms yielding " + std::string(kind) + " values are unsupported for codegen");
    std::string_view kind = collectionType(e);
    // A generic body's if is held to the same storage under every copy.
    if (kind.empty() && generic_ && !inPiece_ && ast::isa<ast::IfExpr>(e))
      if (const tc::Type* t = tc::TypeOf(unit_.info, e); t && !tc::openType(t))
        kind = tc::as<tc::List>(t) ? "list" : tc::as<tc::Map>(t) ? "map" : "";
    if (kind.empty() || tails_.contains(e)) return;
    if (ast::isa<ast::MatchExpr>(e))
      return refuse(e, e, Rule::branchValue,
                    "match arms yielding " + std::string(kind == "list" ? "List" : "Map") +
                        " values are unsupported for codegen");
    refuse(e, e, Rule::collectionSource,
           "codegen cannot build a " + std::string(kind) + " from " + std::string(codegen::constructWords(e)));
  }

  // ---- rangeValue

  // A range is no value of a built program: the loop that runs over one
  // counts through it without making it.
  static constexpr std::string_view kRangeRefusal = "codegen does not support a range in this position";
  void rangeValue(const ast::Node* n) { refuse(n, n, Rule::rangeValue, kRangeRefusal); }

  // A list literal of ranges has no C slot type for its elements: the
  // back end reaches the first element (through literals of lists,
  // first elements first) and refuses the range there, before anything is
  // computed; the literal's own type is refused at that range.
  void rangeElements(const ast::ListLiteral* l) {
    const ast::Node* first = l;
    for (auto* lit = l; lit && !lit->Elems.empty(); lit = ast::dynCast<ast::ListLiteral>(first)) first = lit->Elems[0];
    if (ast::isa<ast::RangeExpr>(first))
      refuse(l, first, Rule::rangeValue, kRangeRefusal);
  }

  // ---- regexPlace

  // A regex literal is compiled where it is matched, from its pattern text;
  // a built program has no Regex value to hold one elsewhere.
  void notePatternArgument(const ast::CallExpr* c) {
    std::string_view name;
    if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) name = f->Name;
    else if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee)) name = id->Name;
    if (name != "replace" && name != "replace_with") return;
    if (c->Args.size() == 2) regexPlaces_.insert(c->Args[0]);
    if (c->Args.size() == 3) regexPlaces_.insert(c->Args[1]);
  }

  // `replace` and `replace_with` compile their pattern where they are
  // called, from its text: a Regex held in a value is none. Refused once
  // the receiver is computed.
  void replacePattern(const ast::CallExpr* c) {
    const tc::Callee* callee = calleeHere(c);
    if (!callee || callee->Kind != tc::CalleeKind::Builtin || !c->Named.empty() ||
        (callee->Name != "replace" && callee->Name != "replace_with"))
      return;
    const ReplaceArgs args = replaceArgs(c, callee);
    if (!args.recv || ast::isa<ast::RegexLiteral>(args.pattern)) return;
    refuseAfter(c, c, Rule::regexPlace, "codegen " + std::string(callee->Name) + " requires a regex literal",
                {args.recv});
  }

  // A replace or replace_with call's receiver, pattern and third argument
  // (the replacement or the callback), in method form or plain; none where
  // it is given other arguments.
  struct ReplaceArgs {
    const ast::Node* recv = nullptr;
    const ast::Node* pattern = nullptr;
    const ast::Node* third = nullptr;
  };
  static ReplaceArgs replaceArgs(const ast::CallExpr* c, const tc::Callee* callee) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (f && callee->MethodForm && c->Args.size() == 2) return {f->Object, c->Args[0], c->Args[1]};
    if (!f && c->Args.size() == 3) return {c->Args[0], c->Args[1], c->Args[2]};
    return {};
  }

  // ---- callbackForm

  // replace_with calls the callback a name holds as a bare C function of a
  // Match giving a Str, which only a lambda written `sub($m: Match): Str`
  // is made as. A name the sub binds only to other lambdas is refused at
  // the call once the receiver is computed.
  void boundCallbackForm(const ast::CallExpr* c) {
    if (inPiece_ || generic_ || !sub_ || !c->Named.empty() || out_.contains(c)) return;
    const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
    if (!callee || callee->Kind != tc::CalleeKind::Builtin || callee->Name != "replace_with") return;
    const ReplaceArgs args = replaceArgs(c, callee);
    auto* id = ast::dynCast<ast::IdentExpr>(args.third);
    if (!args.recv || !id || !ast::isa<ast::RegexLiteral>(args.pattern)) return;
    const bool otherLambdas = onlyBoundTo(id->Name, [](const ast::Node* init) {
      auto* l = ast::dynCast<ast::LambdaExpr>(init);
      return l && !(l->Params.size() == 1 && codegen::annotationNames(l->Params[0]->TypeAnn, "Match") &&
                    codegen::annotationNames(l->RetType, "Str"));
    });
    if (!otherLambdas) return;
    refuseAfter(c, c, Rule::callbackForm,
                "replace_with callback " + id->Name +
                    " is not a Match\u2192Str function for codegen: write the lambda in place, or bind it as "
                    "sub($m: Match): Str",
                {args.recv});
  }

  // ---- missingCapture

  // The build reads a Match's capture by the group's index where it knows
  // the regex literal the Match came from: the Match a `Some($m)` arm binds
  // out of a `~~` on a literal (or a name bound once to one), and the one
  // an in-place replace_with callback is given. A capture that literal
  // does not name has no index, though the interpreter reads it as None:
  // refused once its Match is computed, in the arm's pieces too. Decided
  // where the name is not bound again in the arm or the callback, and
  // outside the lambdas inside them.
  void missingCapture(const ast::CaptureExpr* e) {
    auto* id = ast::dynCast<ast::IdentExpr>(e->Object);
    if (!known_ || !id || id->Name != known_->name) return;
    if (std::find(known_->groups.begin() + 1, known_->groups.end(), e->Name) != known_->groups.end()) return;
    refuseAfter(e, e, Rule::missingCapture, "Match has no capture named " + text::quote(e->Name), {e->Object});
  }

  // The group names of a regex literal, entry 0 the whole match; none where
  // its pattern is spliced or does not parse.
  static std::optional<std::vector<std::string>> literalGroups(const ast::Node* n) {
    auto* lit = ast::dynCast<ast::RegexLiteral>(n);
    if (!lit || !lit->Parts.empty()) return std::nullopt;
    auto names = codegen::parseRegexLiteralEngine(lit);
    if (!names || names->empty()) return std::nullopt;
    return std::move(*names);
  }

  // Whether `body` binds `name` anew anywhere (a binding, a pattern, a
  // loop, a lambda's parameter).
  static bool bindsAgain(const ast::Node* body, std::string_view name) {
    bool found = false;
    codegen::walkTreeIf(body, [&](const ast::Node* n) {
      if (auto* b = ast::dynCast<ast::BindingStmt>(n)) found = found || b->Name == name;
      if (auto* b = ast::dynCast<ast::BindingPattern>(n)) found = found || b->Name == name;
      if (auto* f = ast::dynCast<ast::ForStmt>(n)) found = found || std::ranges::find(f->Vars, name) != f->Vars.end();
      if (auto* l = ast::dynCast<ast::LambdaExpr>(n))
        found = found || name == "$_" ||
                std::ranges::any_of(l->Params, [&](const ast::Param* p) { return p->Name == name; });
      return !found;
    });
    return found;
  }

  // The Match a `Some($m)` arm binds out of a `~~` on a regex literal.
  std::optional<KnownGroups> armGroups(const ast::MatchArm* arm) const {
    // The pattern first: finding what the subject computes walks the sub,
    // which a match of many arms must not do once per arm.
    auto* v = ast::dynCast<ast::VariantPattern>(arm->Pattern);
    auto* b = v && v->Name == "Some" && v->Fields.size() == 1 ? ast::dynCast<ast::BindingPattern>(v->Fields[0]) : nullptr;
    if (!b) return std::nullopt;
    auto* m = ast::dynCast<ast::BinaryExpr>(matchedInit(subject_));
    if (!m || m->Op != "~~") return std::nullopt;
    auto groups = literalGroups(m->Right);
    if (!groups || bindsAgain(arm->Body, b->Name)) return std::nullopt;
    return KnownGroups{b->Name, std::move(*groups)};
  }

  // What a match's subject computes: the value of the one binding of the
  // sub that a name subject reads, where the sub binds the name once, not
  // `mut`, and the match stands outside any lambda; else the subject.
  const ast::Node* matchedInit(const ast::Node* subject) const {
    auto* id = ast::dynCast<ast::IdentExpr>(subject);
    if (!id || !sub_ || lambdaDepth_ > 0) return subject;
    const ast::BindingStmt* only = nullptr;
    int binders = 0;
    everyNode(sub_, [&](const ast::Node* n) {
      if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == id->Name) only = b, ++binders;
      if (auto* b = ast::dynCast<ast::BindingPattern>(n); b && b->Name == id->Name) ++binders;
      if (auto* f = ast::dynCast<ast::ForStmt>(n); f && std::ranges::find(f->Vars, id->Name) != f->Vars.end())
        ++binders;
    });
    if (binders != 1 || !only || only->Mut || only->TypeAnn ||
        std::ranges::any_of(sub_->Params, [&](const ast::Param* p) { return p->Name == id->Name; }))
      return subject;
    return only->Init;
  }

  // A replace_with call's in-place callback, by its pattern's groups.
  void noteCallbackGroups(const ast::CallExpr* c) {
    const tc::Callee* callee = inPiece_ ? nullptr : tc::CalleeOf(unit_.info, c);
    if (!callee || callee->Kind != tc::CalleeKind::Builtin || callee->Name != "replace_with" || !c->Named.empty() ||
        c->Args.size() < 2)
      return;
    const ast::Node* cb = c->Args.back();
    if (!ast::isa<ast::LambdaExpr>(cb)) return;
    if (auto groups = literalGroups(c->Args[c->Args.size() - 2])) callbackGroups_.emplace(cb, std::move(*groups));
  }

  // The Match an in-place replace_with callback is given, by its one
  // parameter's name (`$_` where it names none).
  std::optional<KnownGroups> callbackParamGroups(const ast::LambdaExpr* l) const {
    auto it = callbackGroups_.find(l);
    if (it == callbackGroups_.end() || l->Params.size() > 1) return std::nullopt;
    const std::string name = l->Params.empty() ? "$_" : l->Params[0]->Name;
    const ast::Node* body = l->Body ? static_cast<const ast::Node*>(l->Body) : l->ExprBody;
    if (bindsAgain(body, name)) return std::nullopt;
    return KnownGroups{name, it->second};
  }

  static constexpr std::string_view kRegexPlaceRefusal =
      "codegen supports regex literals only where they are matched (the right of ~~, the first argument of replace "
      "and replace_with); make a Regex value with Regex.compile";
  void regexPlaceOfLiteral(const ast::Node* n) {
    if (!regexPlaces_.contains(n)) refuse(n, n, Rule::regexPlace, kRegexPlaceRefusal);
  }

  // A list or map literal whose first element (value) is a regex literal
  // is of Regexes, which the lowering takes no list or map of before it
  // computes any element: the literal is refused there, once a map's
  // first key is computed.
  void regexPlaceOfElement(const ast::Node* lit) {
    const FirstValue first = firstValue(lit);
    if (!ast::isa<ast::RegexLiteral>(first.value) || out_.contains(lit)) return;
    if (first.key) before_.try_emplace(lit, std::vector<const ast::Node*>{first.key});
    refuse(lit, first.value, Rule::regexPlace, kRegexPlaceRefusal);
  }

  // `~~` is compiled with its pattern: a Regex held in a variable is no
  // pattern text.
  void regexPlaceOfMatch(const ast::BinaryExpr* b) {
    if (!ast::isa<ast::RegexLiteral>(b->Right))
      refuse(b, b, Rule::regexPlace, "codegen supports regex literals only on the right side of ~~");
  }

  // ---- equality

  // The checker's type of an operand, where the lowering's kind of it is
  // that type's: not in a piece, and not a method-form call that a user
  // sub of the name takes (the checker types it as the built-in).
  const tc::Type* operandType(const ast::Node* e) const {
    if (inPiece_) return nullptr;
    if (auto* c = ast::dynCast<ast::CallExpr>(e))
      if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee); f && moduleSub(f->Name)) return nullptr;
    const tc::Type* t = tc::TypeOf(unit_.info, e);
    if (!t || tc::openType(t) || tc::isNever(t)) return nullptr;
    return t;
  }

  // In a piece the back end types an operand itself: a name by its
  // binding's local, a call of a plain sub by the sub's declared result.
  // Whether it finds an Option or a Result there.
  bool pieceCarrier(const ast::Node* e) const {
    if (!unit_.info) return false;
    if (ast::isa<ast::IdentExpr>(e)) {
      const tc::Type* t = unit_.info->PieceTypeOf(e);
      return tc::as<tc::Option>(t) || tc::as<tc::Result>(t);
    }
    auto* c = ast::dynCast<ast::CallExpr>(e);
    const ast::SubDecl* s = c && c->Named.empty() ? plainSubCalled(c) : nullptr;
    return s && carrierNamed(s->RetType);
  }

  // `get` of a list of scalars or Str named or written there: the back
  // end gives an Option of its elements.
  bool pieceListGet(const ast::Node* e) const {
    auto* c = ast::dynCast<ast::CallExpr>(e);
    auto* f = c ? ast::dynCast<ast::FieldExpr>(c->Callee) : nullptr;
    if (!f || f->Name != "get" || !c->Named.empty() || c->Args.size() != 1 || moduleSub(f->Name) ||
        (!ast::isa<ast::IdentExpr>(f->Object) && !ast::isa<ast::ListLiteral>(f->Object)))
      return false;
    const tc::Callee* callee = unit_.info->PieceCalleeOf(c);
    auto* list = tc::as<tc::List>(unit_.info->PieceTypeOf(f->Object));
    return callee && callee->Kind == tc::CalleeKind::Builtin && list && !scalarTag(list->Elem).empty();
  }

  // In a piece, whether the back end finds a value of an enum that is
  // not generic: a name bound to one, a bare variant, a variant built.
  bool pieceEnum(const ast::Node* e) const {
    auto* t = unit_.info ? tc::as<tc::EnumType>(unit_.info->PieceTypeOf(e)) : nullptr;
    if (!t || !t->TypeParams.empty() || t->Generic) return false;
    if (ast::isa<ast::IdentExpr>(e)) return true;
    if (auto* p = ast::dynCast<ast::PascalExpr>(e)) return !classOverVariantHere(p->Name);
    auto* c = ast::dynCast<ast::CallExpr>(e);
    auto* p = c ? ast::dynCast<ast::PascalExpr>(c->Callee) : nullptr;
    const tc::Callee* callee = p ? unit_.info->PieceCalleeOf(c) : nullptr;
    return callee && callee->Kind == tc::CalleeKind::Variant &&
           !codegen::classOverVariant(names_.classes, unit_.alias, p->Name, callee->Decl);
  }

  // A class, enum, Option or Result value is a C struct of the built
  // program, which C's == does not compare; the interpreter compares them
  // field by field. Refused where the lowering has both operands (an
  // operand that never completes leaves nothing to compare).
  void structEquality(const ast::BinaryExpr* b) {
    if (inPiece_ && !generic_ && pieceCarrier(b->Left) && pieceCarrier(b->Right))
      return refuse(b, b, Rule::equality, "codegen does not support " + b->Op + " on Option/Result values yet");
    if (inPiece_ && !generic_ && pieceEnum(b->Left) && pieceEnum(b->Right))
      return refuse(b, b, Rule::equality, "codegen does not support " + b->Op + " on Enum values yet");
    const tc::Type* l = operandType(b->Left);
    if (!l || !operandType(b->Right)) return;
    std::string_view kind = tc::as<tc::ClassType>(l)                        ? "Class"
                            : tc::as<tc::EnumType>(l)                       ? "Enum"
                            : tc::as<tc::Option>(l) || tc::as<tc::Result>(l) ? "Option/Result"
                                                                            : "";
    if (!kind.empty())
      return refuse(b, b, Rule::equality,
                    "codegen does not support " + b->Op + " on " + std::string(kind) + " values yet");
    // A function value has no equality; a list or map is compared element
    // by element with a C comparison of its elements, which lists and maps
    // as elements do not have.
    if (generic_) return;
    if (tc::as<tc::Func>(l)) return refuse(b, b, Rule::equality, "cannot compare function values");
    auto nested = [](const tc::Type* elem) { return tc::as<tc::List>(elem) || tc::as<tc::Map>(elem); };
    auto* list = tc::as<tc::List>(l);
    auto* map = tc::as<tc::Map>(l);
    if ((list && nested(list->Elem)) || (map && nested(map->Val)))
      refuse(b, b, Rule::equality,
             b->Op + " on " + (list ? "lists" : "maps") +
                 " of lists or of maps is not supported in codegen; compare the inner lists or maps one by one");
  }

  // ---- matchSubject

  // A match tests its subject's tag or compares its value; a list, a map,
  // Unit, a class or a function value has neither. Refused before the
  // subject is lowered, at the subject. A name is refused by the lowering
  // as one holding no enum value; a subject whose type names a type
  // parameter is refused in each instantiation, by its type there.
  void matchSubject(const ast::MatchExpr* m) {
    if (auto* id = ast::dynCast<ast::IdentExpr>(m->Subject)) return matchSubjectName(m, id);
    // In a piece, where nothing types a scalar literal for it, the lowering
    // takes the subject for an enum value, which a literal is not.
    auto* text = ast::dynCast<ast::StringLiteral>(m->Subject);
    if (inPiece_ && (ast::isa<ast::IntLiteral>(m->Subject) || ast::isa<ast::FloatLiteral>(m->Subject) ||
                     ast::isa<ast::BoolLiteral>(m->Subject) ||
                     (text && text->Pieces.empty() && text->Unclosed == std::string::npos)))
      return refuse(m, m->Subject, Rule::matchSubject,
                    "codegen expected an enum value here, got " + std::string(codegen::constructWords(m->Subject)));
    if (inPiece_) return pieceMatchSubject(m);
    const tc::Type* t = operandType(m->Subject);
    if (!t || codegen::typeHasOpenParams(t)) return;
    if (!tc::as<tc::List>(t) && !tc::as<tc::Map>(t) && !tc::as<tc::Func>(t) && !tc::as<tc::ClassType>(t) &&
        !unitType(t))
      return;
    refuse(m, m->Subject, Rule::matchSubject,
           "codegen does not support match over a " + t->String() +
               " value; match over an enum, Option, Result, Int, Bool, Float or Str");
  }

  // In a piece the lowering takes a subject it does not find to be an
  // Option or a Result for an enum value and computes it (a variant named
  // or built aside): a value the piece's record types as a scalar, Str,
  // Unit, a list or a map is none, refused at the subject once it is
  // computed. A method-form call reaching a sub is the sub's value, which
  // a record of the row of its name would not tell (as operandType has it).
  void pieceMatchSubject(const ast::MatchExpr* m) {
    const ast::Node* s = m->Subject;
    if (generic_ || !unit_.info || ast::isa<ast::PascalExpr>(s) || ast::isa<ast::QualifiedExpr>(s)) return;
    if (auto* c = ast::dynCast<ast::CallExpr>(s)) {
      // A call of a capitalised name is taken for a variant's construction
      // and looked up among the variants, before its arguments: a class
      // built there is none.
      if (auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
          p && !names_.variants.contains(p->Name) && !carrierConstructor(p->Name))
        return refuse(m, s, Rule::uncheckedPiece, "unknown enum variant " + p->Name + " for codegen");
      if (ast::isa<ast::PascalExpr>(c->Callee) || ast::isa<ast::QualifiedExpr>(c->Callee)) return;
      if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee); f && moduleSub(f->Name)) return;
    }
    const tc::Type* t = unit_.info->PieceTypeOf(s);
    if (!tc::as<tc::List>(t) && !tc::as<tc::Map>(t) && scalarTag(t).empty() && !unitType(t)) return;
    refuseAfter(m, s, Rule::matchSubject,
                "codegen expected an enum value here, got " + std::string(codegen::constructWords(s)), {s});
  }

  // A name holding a value of none of those kinds, told by its kind as the
  // lowering holds it. In a piece the checker's records of checked code
  // type nothing, so a name the lowering holds as a scalar is not taken
  // for one either: refused at the literal, before any of the match is
  // lowered.
  void matchSubjectName(const ast::MatchExpr* m, const ast::IdentExpr* id) {
    if (generic_) return;
    const tc::Type* t = !inPiece_ ? operandType(id) : unit_.info && lit_ ? unit_.info->PieceTypeOf(id) : nullptr;
    if (!t && inPiece_ && lit_ && unit_.info) t = onlyBindingType(id->Name);
    const std::string_view held = tc::as<tc::ClassType>(t) ? "a class value"
                                  : tc::as<tc::List>(t)      ? "a list"
                                  : tc::as<tc::Map>(t)       ? "a map"
                                  : tc::as<tc::Func>(t)      ? "a function value"
                                  : unitType(t)              ? "Unit"
                                                             : "";
    if (!held.empty())
      return refuse(m, id, Rule::matchSubject,
                    "codegen does not support a match over " + id->Name + ", " + std::string(held) +
                        ": match over an enum, Option, Result, Int, Bool, Float or Str");
    const std::string_view tag = inPiece_ ? scalarTag(t) : "";
    if (!tag.empty())
      refuse(m, lit_, Rule::matchSubject,
             "codegen does not support a match over " + id->Name + ", " + (tag == "Int" ? "an Int" : std::string(tag)) +
                 ", inside an interpolation: bind the match's value to a name first");
  }

  // ---- matchPattern

  // Over an enum, Option or Result the lowering tests the tag of each arm's
  // variant; a bare binding (or a literal) as the whole pattern names no
  // variant to test. Refused at the arm where the subject is one of those.
  void matchPattern(const ast::MatchArm* arm) {
    const ast::Node* p = arm->Pattern;
    if (!p || ast::isa<ast::WildcardPattern>(p) || ast::isa<ast::VariantPattern>(p)) return;
    // A scalar subject takes bindings and literals (a type parameter may be
    // bound to an enum).
    const tc::Type* subject = tc::TypeOf(unit_.info, subject_);
    if (auto* prim = tc::as<tc::Prim>(subject); prim && prim->Kind != tc::kUnit) return;
    // A literal over a value the checker left open (what an if or a match
    // of calls of a call's function gives) is tested as the value is
    // lowered, which the literal's kind types.
    if (tc::isUnknown(subject) && ast::isa<ast::LiteralPattern>(p)) return;
    refuse(arm, arm, Rule::matchPattern,
           "codegen does not support " + std::string(codegen::constructWords(p)) +
               " on an enum, Option or Result value; use a variant pattern or _");
  }

  // ---- uncheckedPiece: a name nothing binds, read in a piece

  // Every name a sub binds anywhere: its parameters, bindings, loops' and
  // patterns' names, and its lambdas' parameters, in pieces too.
  static void bindersOf(const ast::Node* n, std::unordered_set<std::string>& out, int depth) {
    if (!n || depth > 10000) return;
    codegen::forEachNameBound(n, [&](const std::string& v) { out.insert(v); });
    // A piece's lambdas bind their parameters there.
    if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
      for (const ast::InterpPiece* p : lit->Pieces)
        if (p) bindersOf(p->Expr, out, depth + 1);
    ast::forEachChild(n, [&](const ast::Node* k) { bindersOf(k, out, depth + 1); });
  }

  // A piece's nodes are not held to the names in scope by the checker; the
  // interpreter fails on a name nothing binds only when it reads it, and the
  // build has no local for it. Refused where it is read, in a piece of a
  // sub that binds the name nowhere, or only in blocks that ended or after
  // the piece (outside lambdas, whose captures are their own): a braced
  // piece's at the name, a sigil piece's, which the literal reads itself,
  // at the literal.
  void unboundPieceName(const ast::IdentExpr* e, const ast::StringLiteral* sigilOf = nullptr) {
    const std::string& name = e->Name;
    if (!inPiece_ || generic_ || name.size() < 2 || (name[0] != '$' && name[0] != '@' && name[0] != '%')) return;
    if (name == "$_" || name == "$self" || name[1] == '!' || name[1] == '.') return;
    if (!inSub_ || (subBinders_.contains(name) && (lambdaDepth_ > 0 || inScope(name)))) return;
    if (sigilOf) return refuse(e, sigilOf, Rule::interpolation, "undefined binding " + name + " in interpolation for codegen");
    refuse(e, e, Rule::uncheckedPiece, "undefined variable " + name + " for codegen");
  }
  std::unordered_set<std::string> subBinders_;  // of the sub being walked
  bool inSub_ = false;
  // The names bound so far in each block open where the walk is, the
  // sub's parameters first, as the build's scopes hold them; and
  // how many of those scopes hold each name.
  std::vector<std::vector<std::string_view>> scopes_;
  std::unordered_map<std::string_view, int> scoped_;

  void openScope() { scopes_.emplace_back(); }
  void closeScope() {
    for (std::string_view name : scopes_.back()) --scoped_[name];
    scopes_.pop_back();
  }
  void bindInScope(std::string_view name) {
    if (scopes_.empty()) return;
    scopes_.back().push_back(name);
    ++scoped_[name];
  }
  bool inScope(std::string_view name) const {
    auto it = scoped_.find(name);
    return it != scoped_.end() && it->second > 0;
  }

  // ---- subAsValue

  // A built program's function values are closures of lambdas; a named sub,
  // an associated function, a class or a grammar has no such value.
  void subAsValue(const ast::IdentExpr* e) {
    if (e->Name.empty() || e->Name[0] == '$' || e->Name[0] == '@' || e->Name[0] == '%' || !moduleSub(e->Name)) return;
    refuse(e, e, Rule::subAsValue,
           "codegen does not support the sub " + e->Name + " as a function value; write a lambda that calls it");
  }

  bool typeName(std::string_view name) const {
    if (carrierConstructor(name) || names_.variants.contains(name)) return false;
    return codegen::resolveDeclKey(names_.classes, unit_.alias, name).second ||
           codegen::resolveDeclKey(names_.enums, unit_.alias, name).second;
  }

  void associatedAsValue(const ast::FieldExpr* e) {
    auto* p = ast::dynCast<ast::PascalExpr>(e->Object);
    if (!p || !typeName(p->Name)) return;
    refuse(e, e, Rule::subAsValue,
           "codegen does not support the associated function " + p->Name + "." + e->Name +
               " as a function value; write a lambda that calls it");
  }

  void typeAsValue(const ast::PascalExpr* e) {
    if (names_.variants.contains(e->Name) && !classOverVariantHere(e->Name)) return payloadVariantAsValue(e);
    if (names_.grammars.contains(codegen::qualifyModuleName(unit_.alias, e->Name)))
      refuse(e, e, Rule::subAsValue, "codegen does not support the grammar " + e->Name + " as a value");
    else if (codegen::resolveDeclKey(names_.classes, unit_.alias, e->Name).second)
      refuse(e, e, Rule::subAsValue, "codegen does not support the class " + e->Name + " as a value");
    // An enum's name is taken for a bare variant, and there is none of it.
    else if (!inPiece_ && codegen::resolveDeclKey(names_.enums, unit_.alias, e->Name).second)
      refuse(e, e, Rule::subAsValue, "unknown enum variant " + e->Name + " for codegen");
  }

  bool classOverVariantHere(std::string_view name) const {
    return names_.classOverVariants.contains(codegen::qualifyModuleName(unit_.alias, name));
  }

  // A variant with a payload named as a value (the interpreter's
  // constructor) is taken for a bare variant missing its payload. Decided
  // where one enum of the program, declared in this module and not
  // generic, has a variant of the name.
  void payloadVariantAsValue(const ast::PascalExpr* e) {
    if (inPiece_ || generic_) return;
    const ast::VariantDecl* found = nullptr;
    const ast::EnumDecl* owner = nullptr;
    int count = 0;
    for (const auto& [key, d] : names_.enums)
      for (const ast::VariantDecl* v : d->Variants)
        if (v->Name == e->Name) found = v, owner = d, ++count;
    if (count != 1 || !owner->TypeParams.empty() || found->Params.empty()) return;
    if (std::ranges::find(unit_.prog->Decls, static_cast<const ast::Node*>(owner)) == unit_.prog->Decls.end()) return;
    refuse(e, e, Rule::subAsValue,
           "variant " + e->Name + " expects " + std::to_string(found->Params.size()) + " payload values, got 0");
  }

  // ---- strPattern

  // A Str pattern is compared with the subject as fixed text; one that
  // interpolates would have to be built at each test, which the match does
  // not do. Refused at its arm.
  void strPattern(const ast::LiteralPattern* lp) {
    auto* sl = ast::dynCast<ast::StringLiteral>(lp->Value);
    if (!sl || !arm_ || !codegen::literalInterpolates(sl)) return;
    refuse(lp, arm_, Rule::strPattern,
           "codegen does not support the Str pattern \"" + sl->Value +
               "\", which interpolates: bind the subject and compare it in a guard ($s if $s == \"" + sl->Value +
               "\")");
  }
};

// The values an if's or a match's branches end with, in order.
std::vector<const ast::Node*> branchTails(const ast::Node* v) {
  std::vector<const ast::Node*> tails;
  for (const ast::Block* b : branchBlocks(v))
    if (const ast::Node* t = tailOf(b)) tails.push_back(t);
  return tails;
}

// Every sub of the program by its qualified name.
Table<const ast::SubDecl*> subsByName(const std::vector<Unit>& units) {
  Table<const ast::SubDecl*> subs;
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) subs[codegen::qualifyModuleName(u.alias, s->Name)] = s;
  return subs;
}

// A lambda whose parameters are all written with their types.
bool typedParams(const ast::LambdaExpr* l) {
  return !l->Params.empty() && std::ranges::all_of(l->Params, [](const ast::Param* p) { return p->TypeAnn != nullptr; });
}

// ---- lambdaParamTypes, capture ----------------------------------------------

// The lambdas a sub binds to names and makes into closures, and the calls
// of those names, in the sub's own body (a lambda's body is a function of
// its own, compiled after every sub, and is not decided here). Only what
// is decided from the checker's records alone is refused here; anything
// else the lowering builds or finds not built yet.
class ClosureWalk {
 public:
  ClosureWalk(const Unit& unit, const Table<const ast::SubDecl*>& subs, Verdict& out)
      : unit_(unit), subs_(subs), out_(out) {}

  void sub(const ast::SubDecl* s) {
    if (!unit_.info || !s->TypeParams.empty()) return;
    sub_ = s;
    lifted_.clear();
    function(s->Params, false, s->Body, s->ExprBody);
    // The lambdas the back end lifts are compiled as subs of their
    // own: their parameters and their bodies' bindings are theirs, and
    // what they capture is no binding of theirs.
    inLifted_ = true;
    for (std::size_t i = 0; i < lifted_.size(); ++i)
      function(lifted_[i]->Params, true, lifted_[i]->Body, lifted_[i]->ExprBody);
    inLifted_ = false;
  }

 private:
  const Unit& unit_;
  const Table<const ast::SubDecl*>& subs_;
  Verdict& out_;
  std::set<std::string, std::less<>> boxed_;
  const ast::SubDecl* sub_ = nullptr;
  // The names in scope bound once, without `mut`, to a lambda.
  std::unordered_map<std::string, const ast::LambdaExpr*> lambdas_;
  // The sub's bindings of each name, lambdas left out.
  std::unordered_map<std::string, std::vector<const ast::BindingStmt*>> bindingsOf_;
  // Of the function being walked, lambdas left out: its bindings in order,
  // its parameters and loops' variables, and the lambdas it makes closures
  // of (one written in place for a built-in is lowered in place, with no
  // closure and no cells).
  std::vector<const ast::BindingStmt*> bindings_;
  std::set<std::string, std::less<>> paramsAndLoopVars_;
  std::vector<const ast::LambdaExpr*> closures_;
  // The lambdas met that the back end lifts, nested ones included;
  // walking one of them (the rules deciding what its calls and open
  // parameters refuse hold for a sub's own lambdas alone).
  std::vector<const ast::LambdaExpr*> lifted_;
  std::unordered_set<const ast::Node*> inPlace_;
  bool inLifted_ = false;

  // A sub's or a lifted lambda's body (a lambda naming no parameter has `$_`).
  void function(const std::vector<ast::Param*>& ps, bool lambda, const ast::Block* body, const ast::Node* exprBody) {
    std::vector<std::string> params;
    for (const ast::Param* p : ps) params.push_back(p->Name);
    if (lambda && params.empty()) params.emplace_back("$_");
    boxedOf(params, body, exprBody);
    lambdas_.clear();
    node(body, 0);
    node(exprBody, 0);
    cells();
  }

  // The names the back end keeps in cells its closures share, of a
  // function with these parameters and body: one bound with `mut` or more
  // than once, a parameter or a loop's variable counting as a binding,
  // lambdas left out. The same walk notes bindings_, paramsAndLoopVars_
  // and closures_.
  void boxedOf(const std::vector<std::string>& params, const ast::Node* body, const ast::Node* exprBody) {
    boxed_.clear();
    bindingsOf_.clear();
    bindings_.clear();
    paramsAndLoopVars_ = {params.begin(), params.end()};
    closures_.clear();
    std::set<std::string, std::less<>> bound(params.begin(), params.end());
    std::unordered_set<const ast::Node*> inPlace;
    auto visit = [&](const ast::Node* n) {
      if (auto* c = ast::dynCast<ast::CallExpr>(n))
        if (std::optional<std::size_t> i = codegen::inlinedLambdaIndex(c)) inPlace.insert(c->Args[*i]);
      if (auto* l = ast::dynCast<ast::LambdaExpr>(n)) {
        if (!inPlace.contains(l)) closures_.push_back(l);
        return false;
      }
      if (auto* f = ast::dynCast<ast::ForStmt>(n)) {
        bound.insert(f->Vars.begin(), f->Vars.end());
        paramsAndLoopVars_.insert(f->Vars.begin(), f->Vars.end());
      }
      if (auto* b = ast::dynCast<ast::BindingStmt>(n)) {
        if (b->Mut || !bound.insert(b->Name).second) boxed_.insert(b->Name);
        bindingsOf_[b->Name].push_back(b);
        bindings_.push_back(b);
      }
      return true;
    };
    codegen::walkTreeIf(body, visit);
    codegen::walkTreeIf(exprBody, visit);
  }

  void node(const ast::Node* n, int depth) {
    if (!n || depth > 10000 || ast::isa<ast::TypeExpr>(n)) return;
    // A lambda's body is another function; the pieces of an interpolation
    // are typed apart.
    if (auto* l = ast::dynCast<ast::LambdaExpr>(n)) {
      // The closure a sub gives back is made where the sub ends in it.
      if (!inLifted_ && sub_ && l == codegen::returnedLambda(sub_)) closureOf(l);
      if (!inPlace_.contains(l)) lifted_.push_back(l);
      return;
    }
    if (ast::isa<ast::StringLiteral>(n)) return;
    if (ast::isa<ast::Block>(n)) {
      auto outer = lambdas_;
      ast::forEachChild(n, [&](const ast::Node* k) { node(k, depth + 1); });
      lambdas_ = std::move(outer);
      return;
    }
    if (auto* b = ast::dynCast<ast::BindingStmt>(n)) {
      auto* l = b->Name.starts_with('$') ? ast::dynCast<ast::LambdaExpr>(b->Init) : nullptr;
      if (l) closureOf(l);
      else node(b->Init, depth + 1);
      if (l) lifted_.push_back(l);
      if (l && !inLifted_) collectionResult(l);
      if (l && !b->Mut && !b->TypeAnn && !boxed_.contains(b->Name)) {
        lambdas_[b->Name] = l;
        if (!inLifted_) openBody(l, b->Name);
        if (!inLifted_) listBody(l, b->Name);
      } else {
        lambdas_.erase(b->Name);
      }
      return;
    }
    codegen::forEachLocalBound(n, [&](const std::string& v) { lambdas_.erase(v); });
    if (auto* c = ast::dynCast<ast::CallExpr>(n)) {
      // A row's lambda written in place is expanded where it stands.
      if (std::optional<std::size_t> i = codegen::inlinedLambdaIndex(c)) inPlace_.insert(c->Args[*i]);
      if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && !inLifted_)
        if (auto it = lambdas_.find(id->Name); it != lambdas_.end()) paramTypes(c, it->second);
      if (!inLifted_) givenOpenLambdas(c);
      if (!inLifted_) copiedOpenLambdas(c);
      // A lambda given to a sub is a closure made where it stands among the
      // arguments (a generic sub's copy is made for the call, before any
      // body); one given to a generic sub is decided where its parameters
      // are written with their types, as both lowerings then type it alike.
      const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
      if (auto* to = subOfKind(callee))
        for (const ast::Node* a : c->Args)
          if (auto* l = ast::dynCast<ast::LambdaExpr>(a);
              l && (to->TypeParams.empty() || (!callee->MethodForm && typedParams(l))))
            closureOf(l);
    }
    ast::forEachChild(n, [&](const ast::Node* k) { node(k, depth + 1); });
  }

  // The checker's type of an argument, where the back end's kind of it is
  // that type's (not a method-form call a user sub of the name takes,
  // which the checker types as the built-in).
  const tc::Type* argType(const ast::Node* e) const {
    if (methodFormOfSub(e)) return nullptr;
    const tc::Type* t = tc::TypeOf(unit_.info, e);
    return t && !tc::openType(t) ? t : nullptr;
  }

  bool methodFormOfSub(const ast::Node* e) const {
    auto* c = ast::dynCast<ast::CallExpr>(e);
    auto* f = c ? ast::dynCast<ast::FieldExpr>(c->Callee) : nullptr;
    return f && subs_.contains(codegen::qualifyModuleName(unit_.alias, f->Name));
  }

  static bool yieldsLambda(const ast::LambdaExpr* l) {
    return ast::isa<ast::LambdaExpr>(l->ExprBody) || ast::isa<ast::LambdaExpr>(tailOf(l->Body));
  }

  // The sub the checker recorded for a call that is not in method form.
  const ast::SubDecl* subCalledByName(const ast::CallExpr* c) const {
    const tc::Callee* callee = tc::CalleeOf(unit_.info, c);
    return callee && !callee->MethodForm ? subOfKind(callee) : nullptr;
  }

  // ---- lambdaParamTypes

  // A lambda's parameter the checker left open is built as an Int, and so
  // are the calls of the name it is bound to: an argument of another kind
  // would be read as an Int's bits. Refused at the first such argument,
  // once the arguments up to it are computed.
  void paramTypes(const ast::CallExpr* c, const ast::LambdaExpr* l) {
    if (!c->Named.empty() || yieldsLambda(l)) return;
    auto* lt = tc::as<tc::Func>(tc::TypeOf(unit_.info, l));
    if (!lt || tc::is<tc::Func>(lt->Ret)) return;
    const std::size_t arity = l->Params.empty() ? 1 : l->Params.size();
    if (lt->Params.size() != arity || c->Args.size() != arity) return;
    const tc::Func* sig = tc::CallSig(unit_.info, c);
    if (sig && (sig->Params.size() != arity || tc::is<tc::Func>(sig->Ret))) return;
    // A class, enum, Option or Result a function value gives has no C
    // result there (the lambda's function gives a scalar): the call is
    // refused before its arguments are computed. The lambda's function,
    // compiled after every sub, is never made.
    const tc::Type* result = tc::TypeOf(unit_.info, c);
    const bool carrier = tc::is<tc::Option>(result) || tc::is<tc::Result>(result) || tc::is<tc::EnumType>(result) ||
                         tc::is<tc::ClassType>(result);
    if (carrier || tc::is<tc::List>(result) || tc::is<tc::Map>(result)) {
      out_.atNode.try_emplace(
          c, at(c, Rule::funcResult,
                carrier ? "codegen does not support calls of function values that return a class, enum, Option or "
                          "Result yet"
                        : std::string("codegen does not support calls of function values that return a ") +
                              (tc::is<tc::List>(result) ? "list" : "map") + ": call a named sub"));
      if (codegen::freeVars(l).empty()) out_.unmade.insert(l);
      return;
    }
    for (std::size_t i = 0; i < arity; ++i) {
      const tc::Type* p = lt->Params[i];
      const bool open = tc::isUnknown(p);
      // The call's signature and the lambda's must say the same of it.
      if (sig && (tc::isUnknown(sig->Params[i]) != open || (!open && scalarTag(sig->Params[i]) != scalarTag(p))))
        return;
      std::string_view want = open ? "Int" : scalarTag(p);
      if (want.empty()) return;
      const tc::Type* a = argType(c->Args[i]);
      if (!a) return;
      if (tc::isNever(a)) continue;
      std::string_view got = scalarTag(a);
      if (got == want) continue;
      if (!open || got.empty()) return;
      out_.atNode.try_emplace(c, at(c->Args[i], Rule::lambdaParamTypes,
                                    "codegen built this function value to take Int, got " + std::string(got) +
                                        "; annotate the lambda's parameter types"));
      out_.before.try_emplace(c, std::vector<const ast::Node*>(c->Args.begin(), c->Args.begin() + i + 1));
      if (codegen::freeVars(l).empty()) out_.unmade.insert(l);
      return;
    }
  }

  // ---- funcArgument and lambdaParamTypes, of a generic sub's function

  // A lambda written in place, its parameters open, for a generic sub's
  // parameter the sub leaves open (a bare `Func`, or none it calls): the
  // back end types it by the sub's one call of the parameter that the
  // body ends with, building it to give what the call of the sub gives.
  // Where the body calls the parameter more than once, it knows no type for
  // it: the call is refused before its arguments are computed. Where the
  // body as the checker types it again with that call's arguments yields
  // another of Int, Float and Str, the lambda's function, compiled after
  // every sub, is refused at the lambda.
  void givenOpenLambdas(const ast::CallExpr* c) {
    const ast::SubDecl* d = subCalledByName(c);
    if (!d || d->TypeParams.empty() || !c->Named.empty() || c->Args.size() != d->Params.size()) return;
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      auto* l = ast::dynCast<ast::LambdaExpr>(c->Args[i]);
      const ast::Param* p = d->Params[i];
      const bool open = p->TypeAnn ? codegen::annotationNames(p->TypeAnn, "Func")
                                   : codegen::paramFuncArity(d, p->Name) > 0;
      if (!l || !open || typedParams(l)) continue;
      const std::size_t calls = codegen::callCount(d->Body, p->Name) + codegen::callCount(d->ExprBody, p->Name);
      if (calls > 1) {
        out_.atNode.try_emplace(c, at(c, Rule::funcArgument,
                                      "codegen does not know the parameter types of the function given to generic sub " +
                                          d->Name +
                                          ", which the checker left open; annotate the lambda's parameter types"));
        return;
      }
      auto* tailCall = ast::dynCast<ast::CallExpr>(codegen::lastValue(d));
      auto* called = tailCall ? ast::dynCast<ast::IdentExpr>(tailCall->Callee) : nullptr;
      if (calls != 1 || !called || called->Name != p->Name) continue;
      const tc::Func* sig = tc::CallSig(unit_.info, c);
      auto* again = tc::as<tc::Func>(unit_.info->RetypedOf(l));
      if (!sig || !again) continue;
      const std::string_view built = scalarTag(sig->Ret), yields = scalarTag(again->Ret);
      if (!tagsApart(built) || !tagsApart(yields) || built == yields) continue;
      out_.openBodies.try_emplace(l, at(l, Rule::lambdaParamTypes,
                                        "codegen built this lambda to return " + std::string(built) +
                                            ", but its body yields " + std::string(yields) +
                                            "; annotate the lambda's parameter types"));
    }
  }

  // A lambda written in place, its parameters open, for a parameter of a
  // plain sub copied per function given: the back end builds it to
  // take what the sub's call of the parameter that its body ends with (else
  // its first) gives (codegen::filledGivenFunc), and a call of the
  // parameter passing another kind is refused at that argument in the
  // copy, once the arguments up to it are computed. Decided where every
  // call of the sub in its module gives such a lambda of one function, so
  // that the sub has one copy; the lambda's function, compiled after every
  // sub, is never made.
  void copiedOpenLambdas(const ast::CallExpr* c) {
    const ast::SubDecl* d = subCalledByName(c);
    if (!d || !codegen::openFuncSub(d) || !c->Named.empty() || c->Args.size() != d->Params.size() ||
        !unit_.declares(d))
      return;
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      const ast::Param* p = d->Params[i];
      const tc::Type* filled = filledOpenLambda(c->Args[i], d, p);
      if (!filled) continue;
      // Every call of the sub gives such a lambda of that function.
      bool one = true;
      everyCall(unit_.prog, false, [&](const ast::CallExpr* other, bool piece) {
        const tc::Callee* to = piece ? nullptr : tc::CalleeOf(unit_.info, other);
        if (!to || to->Decl != d) return;
        const tc::Type* t = other->Args.size() == d->Params.size() ? filledOpenLambda(other->Args[i], d, p) : nullptr;
        one = one && t && t->Equal(filled);
      });
      if (!one) continue;
      auto* f = tc::as<tc::Func>(filled);
      std::optional<Refused> found;
      const ast::CallExpr* where = nullptr;
      std::size_t upTo = 0;
      bool told = true;
      codegen::scanCallSites(d, [&](const ast::CallExpr* call) {
        auto* id = ast::dynCast<ast::IdentExpr>(call->Callee);
        if (found || !told || !id || id->Name != p->Name) return;
        if (call->Args.size() != f->Params.size() || !call->Named.empty()) return (void)(told = false);
        for (std::size_t j = 0; j < call->Args.size(); ++j) {
          const std::string_view want = scalarTag(f->Params[j]);
          const std::string_view got = scalarTag(tc::TypeOf(unit_.info, call->Args[j]));
          if (want.empty() || got.empty()) return (void)(told = false);
          if (want == got) continue;
          found = at(call->Args[j], Rule::lambdaParamTypes,
                     "codegen built the function given to " + p->Name + " to take " + std::string(want) + ", got " +
                         std::string(got) + "; annotate the lambda's parameter types");
          where = call;
          upTo = j + 1;
          return;
        }
      });
      if (!told || !found) continue;
      out_.atNode.try_emplace(where, std::move(*found));
      out_.before.try_emplace(where, std::vector<const ast::Node*>(where->Args.begin(), where->Args.begin() + upTo));
      out_.unmade.insert(c->Args[i]);
    }
  }

  // The function the back end builds a lambda `arg` written in place
  // with open parameters as, given to the parameter `p` of the plain sub
  // `d` it copies per function given; null for any other argument.
  const tc::Type* filledOpenLambda(const ast::Node* arg, const ast::SubDecl* d, const ast::Param* p) const {
    auto* l = ast::dynCast<ast::LambdaExpr>(arg);
    if (!l || !codegen::openFuncParam(d, p) || !codegen::freeVars(l).empty()) return nullptr;
    auto* given = tc::as<tc::Func>(tc::TypeOf(unit_.info, l));
    if (!given || std::ranges::none_of(given->Params, tc::isUnknown)) return nullptr;
    auto* f = tc::as<tc::Func>(codegen::filledGivenFunc(given, d, p, unit_.info));
    if (!f || std::ranges::any_of(f->Params, [](const tc::Type* t) { return scalarTag(t).empty(); })) return nullptr;
    return f;
  }

  // ---- lambdaParamTypes, in the lambda's function

  // A lambda's parameter the checker left open is built as an Int, and the
  // lambda's function compiled over it after every sub. Where the first
  // node its body computes gives that Int to an operator with a Str or a
  // Float, or to a row taking a Str, that node is refused, naming the
  // parameter. Decided for a lambda capturing nothing, bound to a name the
  // sub only calls, which no call types again.
  void openBody(const ast::LambdaExpr* l, const std::string& name) {
    auto* lt = tc::as<tc::Func>(tc::TypeOf(unit_.info, l));
    // Typed again (TypeInfo::RetypedOf) in full, the body types over an
    // Int or a Bool.
    const tc::Type* again = unit_.info->RetypedOf(l);
    auto* againF = tc::as<tc::Func>(again);
    if (!lt || (again && !(againF && (tc::isUnknown(againF->Ret) || std::ranges::any_of(againF->Params, tc::isUnknown)))) ||
        !codegen::freeVars(l).empty())
      return;
    std::set<std::string, std::less<>> open;
    for (std::size_t i = 0; i < lt->Params.size(); ++i)
      if (tc::isUnknown(lt->Params[i])) open.insert(l->Params.empty() ? std::string("$_") : l->Params[i]->Name);
    if (open.empty() || !onlyCalled(sub_->Body, name, false, 0) || !onlyCalled(sub_->ExprBody, name, false, 0)) return;
    const ast::Node* body = l->ExprBody ? static_cast<const ast::Node*>(l->ExprBody) : l->Body;
    if (Found r = refusedOperand(body, open, 0)) out_.openBodies.try_emplace(l, std::move(*r));
  }

  // ---- lambdaParamTypes, of a lambda's result

  // A lambda written without a result type is compiled, after every sub,
  // as a function giving the checker's result where that is a scalar, a Str
  // or Unit, and else an Int: a body yielding a list is refused at the
  // lambda once its value is computed, asking for the result type when
  // every parameter is written with one. Decided for a lambda capturing
  // nothing, bound to a name the sub never reads (a call of it would be
  // refused first), whose value is a list of scalar literals or an if
  // choosing between two such by a comparison of names and literals:
  // nothing it computes is refused first.
  void listBody(const ast::LambdaExpr* l, const std::string& name) {
    auto* lt = tc::as<tc::Func>(tc::TypeOf(unit_.info, l));
    if (l->RetType || !lt || !tc::is<tc::List>(lt->Ret) || unit_.info->RetypedOf(l) || yieldsLambda(l) ||
        !codegen::freeVars(l).empty() || !literalLists(l->ExprBody ? l->ExprBody : l->Body, 0))
      return;
    bool read = false;
    auto reads = [&](const ast::Node* n) {
      if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && id->Name == name) read = true;
    };
    everyNode(sub_->Body, reads);
    everyNode(sub_->ExprBody, reads);
    if (read) return;
    out_.openBodies.try_emplace(l, at(l, Rule::lambdaParamTypes,
                                      std::string("codegen built this lambda to return Int, but its body yields List; "
                                                  "annotate the lambda's ") +
                                          (typedParams(l) ? "result type" : "parameter types")));
  }

  // ---- funcResult, of a lambda's result

  // A function value's C result is a scalar or a Str: a lambda written to
  // give a list or a map has none. Refused at the lambda as its function is
  // compiled, after every sub (a call of it is refused first); decided for
  // a lambda bound to a `$` name.
  void collectionResult(const ast::LambdaExpr* l) {
    auto* lt = tc::as<tc::Func>(tc::TypeOf(unit_.info, l));
    if (!l->RetType || !lt || (!tc::is<tc::List>(lt->Ret) && !tc::is<tc::Map>(lt->Ret))) return;
    out_.openBodies.try_emplace(l, at(l, Rule::funcResult,
                                      std::string("codegen does not support function values that return a ") +
                                          (tc::is<tc::List>(lt->Ret) ? "list" : "map") + ": call a named sub"));
  }

  // A list literal of Int, Float or Bool literals, or an if with an else
  // choosing between two such by a comparison of names and literals, as a
  // value or the one statement of a block.
  static bool literalLists(const ast::Node* n, int depth) {
    if (depth > 20) return false;
    if (auto* b = ast::dynCast<ast::Block>(n)) return b->Stmts.size() == 1 && literalLists(b->Stmts[0], depth + 1);
    if (auto* s = ast::dynCast<ast::ExprStmt>(n)) return literalLists(s->Expr, depth + 1);
    if (auto* list = ast::dynCast<ast::ListLiteral>(n))
      return !list->Elems.empty() && std::ranges::all_of(list->Elems, [](const ast::Node* e) {
        return ast::isa<ast::IntLiteral>(e) || ast::isa<ast::FloatLiteral>(e) || ast::isa<ast::BoolLiteral>(e);
      });
    auto* i = ast::dynCast<ast::IfExpr>(n);
    if (!i || !i->Else || !i->ElseIfs.empty()) return false;
    auto* cond = ast::dynCast<ast::BinaryExpr>(i->Cond);
    static constexpr std::string_view kCompare[] = {"==", "!=", "<", "<=", ">", ">="};
    auto plain = [](const ast::Node* x) { return ast::isa<ast::IdentExpr>(x) || ast::isa<ast::IntLiteral>(x); };
    return cond && std::ranges::find(kCompare, cond->Op) != std::end(kCompare) && plain(cond->Left) &&
           plain(cond->Right) && literalLists(i->Then, depth + 1) && literalLists(i->Else, depth + 1);
  }

  // Whether every read of `name` in the tree is the callee of a call
  // outside an interpolation.
  static bool onlyCalled(const ast::Node* n, const std::string& name, bool piece, int depth) {
    if (!n) return true;
    if (depth > 10000) return false;
    if (auto* id = ast::dynCast<ast::IdentExpr>(n)) return id->Name != name;
    bool ok = true;
    if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
      for (const ast::InterpPiece* p : lit->Pieces) ok = ok && (!p || onlyCalled(p->Expr, name, true, depth + 1));
    auto* c = ast::dynCast<ast::CallExpr>(n);
    ast::forEachChild(n, [&](const ast::Node* k) {
      if (c && !piece && k == c->Callee && ast::isa<ast::IdentExpr>(k)) return;
      ok = ok && onlyCalled(k, name, piece, depth + 1);
    });
    return ok;
  }

  // The refusal met at the first node computed of `n` over an open
  // parameter, if there is one: down the operands computed
  // first (a block's first statement, a condition, a left operand, a
  // receiver).
  Found refusedOperand(const ast::Node* n, const std::set<std::string, std::less<>>& open, int depth) const {
    if (!n || depth > 100) return std::nullopt;
    auto openName = [&](const ast::Node* x) -> const ast::IdentExpr* {
      auto* id = ast::dynCast<ast::IdentExpr>(x);
      return id && open.contains(id->Name) ? id : nullptr;
    };
    auto unknown = [](const ast::IdentExpr* id) -> Found {
      if (!id) return std::nullopt;
      return at(id, Rule::lambdaParamTypes,
                "codegen does not know the type of " + id->Name +
                    ", which the checker left open; annotate the lambda's parameter types");
    };
    if (auto* b = ast::dynCast<ast::Block>(n))
      return b->Stmts.empty() ? std::nullopt : refusedOperand(b->Stmts[0], open, depth + 1);
    if (auto* s = ast::dynCast<ast::ExprStmt>(n)) return refusedOperand(s->Expr, open, depth + 1);
    if (auto* i = ast::dynCast<ast::IfExpr>(n)) return refusedOperand(i->Cond, open, depth + 1);
    if (auto* u = ast::dynCast<ast::UnaryExpr>(n)) return refusedOperand(u->Expr, open, depth + 1);
    if (auto* b = ast::dynCast<ast::BinaryExpr>(n)) {
      static constexpr std::string_view kApart[] = {"==", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "~"};
      const ast::IdentExpr* id = openName(b->Left);
      if (id && std::ranges::find(kApart, b->Op) != std::end(kApart) && strOrFloat(b->Right)) return unknown(id);
      // `~` takes two Strs, so an open name on either side refuses it once
      // both are computed; the left side is named first.
      if (b->Op == "~") {
        const ast::IdentExpr* right = openName(b->Right);
        const bool inert = right || strOrFloat(b->Right);
        if (id && inert) return unknown(id);
        if (right && strOrFloat(b->Left)) return unknown(right);
      }
      return b->Op == "~~" ? std::nullopt : refusedOperand(b->Left, open, depth + 1);
    }
    auto* c = ast::dynCast<ast::CallExpr>(n);
    if (!c || !c->Named.empty()) return std::nullopt;
    // A row's receiver, in either form, is computed first.
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    auto* callee = ast::dynCast<ast::IdentExpr>(c->Callee);
    const ast::Node* recv = f ? f->Object : callee && !c->Args.empty() ? c->Args[0] : nullptr;
    const std::string& row = f ? f->Name : callee ? callee->Name : std::string();
    if (!recv) return std::nullopt;
    if (auto sub = subs_.find(codegen::qualifyModuleName(unit_.alias, row)); sub != subs_.end())
      return subArgument(sub->second, c->Args.size() + (f ? 1 : 0), recv, openName(recv));
    static constexpr std::string_view kTakesStr[] = {"split", "lines", "trim", "upper", "lower", "parse_int", "replace"};
    static constexpr std::string_view kThrough[] = {"print", "count", "unwrap_or"};
    const bool takesStr = std::ranges::find(kTakesStr, row) != std::end(kTakesStr);
    if (takesStr)
      if (const ast::IdentExpr* id = openName(recv)) return unknown(id);
    if (takesStr || std::ranges::find(kThrough, row) != std::end(kThrough)) return refusedOperand(recv, open, depth + 1);
    return std::nullopt;
  }

  // A plain sub of the module taking the call (a user's `trim` before the
  // row): its first argument, the open parameter built as an Int, is held
  // to the first parameter's annotation once it is computed, a Str or a
  // Float refusing it.
  static Found subArgument(const ast::SubDecl* s, std::size_t args, const ast::Node* arg, const ast::IdentExpr* open) {
    if (!open || !s->TypeParams.empty() || s->Params.size() != args || codegen::openFuncSub(s)) return std::nullopt;
    const codegen::Found k = codegen::ctypeFromTypeExpr(s->Params[0]->TypeAnn);
    if (!k.found || (k.kind != codegen::kStr && k.kind != codegen::kFloat)) return std::nullopt;
    return at(arg, Rule::builtinName,
              "sub " + s->Name + " parameter " + s->Params[0]->Name + " expects " + std::string(codegen::name(k.kind)) +
                  ", got Int for codegen");
  }

  // A Str or Float literal: a Str without pieces, a Float, or a negated one.
  static bool strOrFloat(const ast::Node* n) {
    if (auto* u = ast::dynCast<ast::UnaryExpr>(n); u && u->Op == "-") n = u->Expr;
    if (ast::isa<ast::FloatLiteral>(n)) return true;
    auto* s = ast::dynCast<ast::StringLiteral>(n);
    return s && s->Pieces.empty() && !codegen::literalInterpolates(s);
  }

  // ---- capture

  // The kind of value a closure's environment cannot hold, in the rule's
  // words, for a captured value of type `t`; empty for one it holds;
  // nullopt where its kind is not told by the type alone.
  static std::optional<std::string_view> uncapturable(const tc::Type* t) {
    auto nested = [](const tc::Type* x) { return tc::is<tc::List>(x) || tc::is<tc::Map>(x); };
    if (!scalarTag(t).empty()) return std::string_view{};
    if (auto* list = tc::as<tc::List>(t)) {
      if (!scalarTag(list->Elem).empty()) return std::string_view{};
      if (nested(list->Elem)) return "a list of lists or of maps";
      return std::nullopt;
    }
    if (auto* map = tc::as<tc::Map>(t)) {
      if (!scalarTag(map->Val).empty() && !scalarTag(map->Key).empty()) return std::string_view{};
      if (nested(map->Val)) return "a map of lists or of maps";
      return std::nullopt;
    }
    if (tc::is<tc::Option>(t) || tc::is<tc::Result>(t)) return "an Option or Result";
    // A generic enum's value too, which the checker records without its
    // arguments.
    if (tc::is<tc::EnumType>(t)) return "an enum value";
    if (tc::is<tc::Func>(t)) return "a function value";
    if (tc::is<tc::MatchType>(t)) return "a Match value";
    if (auto* c = tc::as<tc::ClassType>(t); c && !c->Generic && c->TypeParams.empty()) return std::string_view{};
    return std::nullopt;
  }

  // The checker's type of a name a lambda reads (in an interpolation's
  // piece too); null where the lambda binds the name itself anywhere, or
  // the checker left it open.
  const tc::Type* capturedType(const ast::LambdaExpr* l, const std::string& name) const {
    const tc::Type* found = nullptr;
    bool bound = false;
    findName(l, name, false, found, bound, 0);
    if (bound) return nullptr;
    // Read only in pieces whose typing stopped before it (`{sum(@xs)}` of
    // a list of lists): the type of the sub's one binding of the name.
    if (auto b = bindingsOf_.find(name); !found && !inLifted_ && b != bindingsOf_.end() && b->second.size() == 1)
      if (const tc::Type* t = tc::TypeOf(unit_.info, b->second[0]->Init); t && !tc::openType(t)) found = t;
    return found;
  }

  void findName(const ast::Node* n, const std::string& name, bool piece, const tc::Type*& found, bool& bound,
                int depth) const {
    if (!n || bound || depth > 10000) return;
    if (auto* s = ast::dynCast<ast::StringLiteral>(n)) {
      for (const ast::InterpPiece* p : s->Pieces)
        if (p && p->Expr) findName(p->Expr, name, true, found, bound, depth + 1);
      return;
    }
    if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && id->Name == name) {
      if (found) return;
      found = piece ? unit_.info->PieceTypeOf(id) : tc::TypeOf(unit_.info, id);
      if (found && tc::openType(found)) found = nullptr;
      return;
    }
    bound = bound || codegen::timesBound(n, name);
    ast::forEachChild(n, [&](const ast::Node* k) { findName(k, name, piece, found, bound, depth + 1); });
  }

  // A name the function binds only to what calls of subs annotated to give
  // a function return, read but not bound by lambda `l`: the checker types
  // it only as Func, a function value all the same.
  bool madeFunction(const ast::LambdaExpr* l, const std::string& name) const {
    const tc::Type* found = nullptr;
    bool bound = false;
    findName(l, name, false, found, bound, 0);
    auto b = bindingsOf_.find(name);
    if (bound || b == bindingsOf_.end()) return false;
    return std::ranges::all_of(b->second, [&](const ast::BindingStmt* s) {
      auto* c = ast::dynCast<ast::CallExpr>(s->Init);
      const ast::SubDecl* d = c ? subOfKind(tc::CalleeOf(unit_.info, c)) : nullptr;
      return d && codegen::funcAnnotation(d->RetType);
    });
  }

  // The refusal of a closure capturing `name`, a value of kind `what`,
  // which must be passed to it instead.
  static Refused capturing(const ast::Node* where, const std::string& name, std::string_view what) {
    return at(where, Rule::capture,
              "codegen does not support a closure capturing " + name + ", " + std::string(what) +
                  ": pass it to the lambda as a parameter");
  }

  // A closure's environment holds each name it captures by value: a
  // scalar, a Str, a flat list or map, a class value. What else it would
  // read must be passed to it. A `replace_with` callback is a bare C
  // function, with no environment at all. Refused at the lambda, where the
  // closure is made, at its first capture of the kind in the order the
  // lambda reads them, those the sub keeps in cells first.
  void closureOf(const ast::LambdaExpr* l) {
    std::vector<std::string> caps = codegen::freeVars(l);
    if (caps.empty()) return;
    if (l->Params.size() == 1 && codegen::annotationNames(l->Params[0]->TypeAnn, "Match") &&
        codegen::annotationNames(l->RetType, "Str"))
      return (void)out_.atNode.try_emplace(
          l, at(l, Rule::capture,
                "codegen does not support a replace_with callback bound to a name that captures " + caps[0] +
                    ": write the lambda in place in the replace_with call"));
    if (unavailableCapture(l, caps)) return;
    // The captures the sub keeps in cells come first. A flat map or list
    // has no cell to be read through: a closure over one the sub binds
    // again is refused. A cell of a scalar or a Str is read through as it
    // is (a view the lowering does not open alike is not built yet there),
    // so the captures after it decide; a cell of another kind is not
    // refused here: not built yet where the lowering meets it.
    for (const std::string& name : caps) {
      if (!boxed_.contains(name)) continue;
      const tc::Type* t = capturedType(l, name);
      if (!scalarTag(t).empty()) continue;
      auto* map = tc::as<tc::Map>(t);
      auto* list = tc::as<tc::List>(t);
      std::string_view what = map && !scalarTag(map->Key).empty() && !scalarTag(map->Val).empty() ? "Map"
                              : list && !scalarTag(list->Elem).empty()                            ? "List"
                                                                                                   : "";
      if (what.empty()) return;
      out_.atNode.try_emplace(l, at(l, Rule::capture,
                                    "codegen does not support a closure over " + name + ", a " + std::string(what) +
                                        " the function binds more than once yet"));
      if (auto b = bindingsOf_.find(name); b != bindingsOf_.end()) out_.uncelled.insert(b->second.begin(), b->second.end());
      return;
    }
    for (const std::string& name : caps) {
      const tc::Type* t = capturedType(l, name);
      std::optional<std::string_view> what = t                            ? uncapturable(t)
                                             : madeFunction(l, name) ? std::optional<std::string_view>("a function value")
                                                                     : std::nullopt;
      if (!what) return;
      if (what->empty()) continue;
      out_.atNode.try_emplace(l, capturing(l, name, *what));
      return;
    }
  }
  // ---- capture of a name nothing bound before

  // A closure copies what it captures from the C locals the function has
  // made so far: a name the lambda reads that nothing before it binds (bound
  // later, as the interpreter's scopes allow, or never, where it fails when
  // the closure runs) has none. Refused at the lambda. Decided for a sub's
  // own lambda reading one name of its surroundings, which no binder of the
  // sub written before the lambda (a parameter, a binding, a loop's or a
  // pattern's name, another lambda's parameter) names, as C locals go.
  // Among more names, the build copies them in the order the lambda first
  // reads them and refuses the first it finds no local for: decided where
  // each one bound before is copied without a refusal whatever the order
  // (a scalar or a Str, or a flat list or map or a plain class the sub
  // binds once).
  bool unavailableCapture(const ast::LambdaExpr* l, const std::vector<std::string>& caps) {
    if (inLifted_ || caps.empty() || !sub_) return false;
    std::set<std::string, std::less<>> locals;
    auto names = [&](std::string_view n) { locals.insert(codegen::mangle(n)); };
    for (const ast::Param* p : sub_->Params) names(p->Name);
    auto visit = [&](const ast::Node* n) {
      if (!(n->Pos < l->Pos)) return false;
      codegen::forEachLocalBound(n, names);
      if (auto* inner = ast::dynCast<ast::LambdaExpr>(n)) {
        if (inner->Params.empty()) names("$_");
        for (const ast::Param* p : inner->Params) names(p->Name);
      }
      return true;
    };
    codegen::walkTreeIf(sub_->Body, visit);
    codegen::walkTreeIf(sub_->ExprBody, visit);
    const std::string* missing = nullptr;
    for (const std::string& name : caps) {
      if (locals.contains(codegen::mangle(name))) {
        const tc::Type* t = capturedType(l, name);
        if (!scalarTag(t).empty() || boundScalar(name)) continue;
        // A piece the checker could not type (it reads the name bound
        // later) records none of its names: the one binding tells.
        if (auto b = bindingsOf_.find(name); !t && b != bindingsOf_.end() && b->second.size() == 1)
          t = boundType(unit_.info, b->second.front());
        const std::optional<std::string_view> what = t ? uncapturable(t) : std::nullopt;
        if (boxed_.contains(name) || !what || !what->empty()) return false;
        continue;
      }
      if (!missing) missing = &name;
    }
    if (!missing) return false;
    out_.atNode.try_emplace(l, at(l, Rule::capture, "captured variable " + *missing + " not available in this scope"));
    return true;
  }

  // Whether every binder of `name` in the sub being walked is a parameter
  // or a binding of one scalar or Str type, by the checker's records (a
  // piece that reads a name nothing binds keeps none of its own).
  bool boundScalar(const std::string& name) const {
    std::string_view tag;
    bool scalar = true;
    auto agree = [&](const tc::Type* t) {
      const std::string_view got = scalarTag(t);
      scalar = scalar && !got.empty() && (tag.empty() || tag == got);
      tag = got;
    };
    const tc::Func* sig = tc::SubSig(unit_.info, sub_);
    for (std::size_t i = 0; i < sub_->Params.size(); ++i)
      if (sub_->Params[i]->Name == name) agree(sig && i < sig->Params.size() ? sig->Params[i] : nullptr);
    auto visit = [&](const ast::Node* n) {
      if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == name)
        agree(boundType(unit_.info, b));
      if (auto* f = ast::dynCast<ast::ForStmt>(n); f && std::ranges::find(f->Vars, name) != f->Vars.end())
        scalar = false;
      if (auto* p = ast::dynCast<ast::BindingPattern>(n); p && p->Name == name) scalar = false;
      return scalar;
    };
    codegen::walkTreeIf(sub_->Body, visit);
    codegen::walkTreeIf(sub_->ExprBody, visit);
    return scalar && !tag.empty();
  }

  // ---- capture of a name kept in a cell

  // A name a closure captures that the sub binds again is kept in a cell
  // the sub and its closures share, which holds one scalar or Str: every
  // binding of it stores there. Refused at the sub's first binding of the
  // name, once its value is computed, where that value is an Option, a
  // Result, an enum value, a class value or a function value (each later
  // such binding is refused too, where it is reached). A name that is also
  // a parameter or a loop's variable is not refused here: not built yet
  // where the lowering meets it. The closures made after the first are
  // never made.
  void cells() {
    const std::vector<const ast::LambdaExpr*>& inner = closures_;
    if (inner.empty()) return;
    // Every name an inner lambda captures, in one set: a binding's question
    // costs no scan of the lambdas.
    std::vector<std::vector<std::string>> caps;
    std::unordered_set<std::string_view> captured;
    for (const ast::LambdaExpr* l : inner) {
      caps.push_back(codegen::freeVars(l));
      captured.insert(caps.back().begin(), caps.back().end());
    }
    std::set<std::string, std::less<>> decided;
    for (const ast::BindingStmt* b : bindings_) {
      const std::string& name = b->Name;
      if (!boxed_.contains(name) || paramsAndLoopVars_.contains(name) || !name.starts_with('$')) continue;
      if (!captured.contains(name)) continue;
      const tc::Type* t = argType(b->Init);
      std::string_view what = tc::is<tc::Option>(t) || tc::is<tc::Result>(t) ? "an Option or Result"
                              : tc::is<tc::Func>(t)                          ? "a function value"
                                                                             : "";
      if (tc::is<tc::EnumType>(t)) what = "an enum value";
      // A generic enum's value is one whatever instance it is, one its
      // payloads leave open too (the variant, computed first, is refused
      // apart where its instance is not told).
      if (!t && !methodFormOfSub(b->Init) && tc::is<tc::EnumType>(tc::TypeOf(unit_.info, b->Init)))
        what = "an enum value";
      if (tc::is<tc::ClassType>(t)) what = "a Class value";
      if (what.empty()) continue;
      if (out_.atNode.try_emplace(b, capturing(b, name, what)).second) out_.before[b] = {b->Init};
      if (!decided.insert(name).second) continue;
      for (std::size_t i = 0; i < inner.size(); ++i)
        if (std::ranges::find(caps[i], name) != caps[i].end() && inner[i]->Pos > b->Pos) out_.unmade.insert(inner[i]);
    }
  }
};

// ---- subSignature: a parameter's type the back end cannot tell -------------

// An annotation naming Int, Float, Bool or Str.
bool scalarAnnotation(const ast::TypeExpr* t) {
  const codegen::Found k = codegen::ctypeFromTypeExpr(t);
  return k.found && k.kind <= codegen::kFloat;
}

// An annotation without arguments that the back end resolves in the
// module `alias`: Int, Float, Bool, Str, or a class or enum that is not
// generic.
bool plainTypeNamed(const Names& names, const ast::TypeExpr* t, const std::string& alias) {
  if (!t || !t->Params.empty()) return false;
  if (scalarAnnotation(t)) return true;
  auto fits = [&](const auto& table) {
    auto [key, ok] = codegen::resolveDeclKey(table, alias, t->Name);
    return ok && table.at(key)->TypeParams.empty();
  };
  return fits(names.classes) || fits(names.enums);
}

// A sub written without a result whose result the checker tells as a
// scalar, Str, Unit or Never: the back end takes it so.
bool scalarResult(const tc::TypeInfo* info, const ast::SubDecl* s) {
  const tc::Func* sig = tc::SubSig(info, s);
  if (!sig) return false;
  return !scalarTag(sig->Ret).empty() || unitType(sig->Ret) || tc::isNever(sig->Ret);
}

// The refusal at `where` of the result of `who` ("sub f"), or of its
// parameter `p` where one is given, annotated `t` with a List or Map of a
// shape the back end does not hold: it names the shapes it holds.
Refused collectionShape(const ast::Node* where, const std::string& who, const ast::Param* p, const ast::TypeExpr* t) {
  return at(where, Rule::collectionShape,
            "codegen supports " + who + (p ? " parameter " + p->Name : std::string(" result")) + " as " +
                (t->Name == "List" ? "List[Int|Bool|Str|Float] or a List of such lists only, got "
                                   : "Map[Str, V] with V Int, Bool, Str, Float, or a List or Map of those only, got ") +
                t->String());
}

// A List or Map annotation of a shape the back end does not hold.
bool oddCollection(const ast::TypeExpr* t) {
  return t && (t->Name == "List" || t->Name == "Map") && !t->Params.empty() &&
         !codegen::listElemFromType(t).found && !codegen::listNestedElemFromType(t).found &&
         !codegen::mapValInfoFromType(t).found;
}

// A sub refused for the shape of one of its collections (its result where
// `p` is null) is never looked at further: each such annotation of it is
// held as nothing, so that none of them stops the lowering as it declares
// the sub.
void refuseCollectionShape(const ast::SubDecl* s, const ast::Param* p, const ast::TypeExpr* t, Verdict& verdict) {
  if (!verdict.atNode.try_emplace(s, collectionShape(s, "sub " + s->Name, p, t)).second) return;
  if (oddCollection(s->RetType)) verdict.uncopiedAnnotations.insert(s->RetType);
  for (const ast::Param* q : s->Params)
    if (oddCollection(q->TypeAnn)) verdict.uncopiedAnnotations.insert(q->TypeAnn);
}

// Whether a body the build compiles before the plain sub `s` calls it: one
// of those forEachSubInOrder meets before `s`.
bool calledBefore(const std::vector<Unit>& units, const ast::SubDecl* s) {
  bool called = false, reached = false;
  forEachSubInOrder(units, [&](const Unit& u, const ast::Node*, const ast::SubDecl* body) {
    if (body == s) reached = true;
    if (reached || called || !body->TypeParams.empty() || !u.info) return;
    codegen::walkTreeIf(body, [&](const ast::Node* n) {
      const tc::Callee* callee = ast::isa<ast::CallExpr>(n) ? tc::CalleeOf(u.info, n) : nullptr;
      called = called || (callee && callee->Decl == s);
      return !called;
    });
  });
  return called;
}

Refused untoldResult(const ast::SubDecl* s);
bool unheldCarrierType(const tc::Type* t);

// A parameter of a plain sub written without a type, not called as a
// function, that no body compiled before the sub calls: the sub is refused
// for it (subSignature below).
bool untoldParam(const std::vector<Unit>& units, const ast::SubDecl* s) {
  return std::ranges::any_of(s->Params,
                             [&](const ast::Param* p) {
                               return !p->TypeAnn && p->Name != "$self" && codegen::paramFuncArity(s, p->Name) == 0;
                             }) &&
         !calledBefore(units, s);
}

// The built-in types no parameter or result is held of: a sub naming one
// bare is refused as its compilation starts.
bool unheldBuiltin(const ast::TypeExpr* t) {
  static constexpr std::string_view kUnheld[] = {"Unit", "Never", "Range", "Grammar", "Chan"};
  return t && t->Params.empty() && std::ranges::find(kUnheld, t->Name) != std::end(kUnheld);
}

// A parameter's annotation held as it is, with no refusal of its own: a
// Regex, a Match, a parse tree or a function.
bool heldBuiltinParam(const ast::TypeExpr* t) {
  if (codegen::funcAnnotation(t)) return true;
  return t && t->Params.empty() && (t->Name == "Regex" || t->Name == "Match" || t->Name == "Bush");
}

// The first parameter of lambda `l` annotated as a List or Map of a shape
// no parameter is held as, where each before it is held as annotated
// without a refusal of its own (a scalar, a flat collection, a function,
// a Regex, a Match, a parse tree, a class or an enum); null for none. A
// function value takes a list of flat maps too.
const ast::Param* oddCollectionParam(const ast::LambdaExpr* l) {
  for (const ast::Param* p : l->Params) {
    const ast::TypeExpr* t = p->TypeAnn;
    const ast::TypeExpr* elem = t && t->Name == "List" && t->Params.size() == 1 ? t->Params[0] : nullptr;
    if (elem && elem->Name == "Map" && std::ranges::all_of(elem->Params, scalarAnnotation)) continue;
    if (oddCollection(t)) return p;
    const bool held = !t || (t->Params.empty() && !unheldBuiltin(t)) || codegen::funcAnnotation(t) ||
                      codegen::listElemFromType(t).found || codegen::listNestedElemFromType(t).found ||
                      codegen::mapValInfoFromType(t).found;
    if (!held) return nullptr;
  }
  return nullptr;
}

// A lambda is compiled as a function of its own (lambdaName), with its
// parameters and result as annotated: a result of type
// Match, Range or Never, a parameter of type Unit or Never, or either a
// carrier of a payload no carrier has a slot for (unheldPayload; the
// lowering builds a lambda over a carrier of Unit or Never), has no C type
// there. The first in the order the build looks (the result's type, its
// carrier, then the parameters in order) is refused: a type without a C
// type at the lambda, where the closure is made; a carrier as the
// function's compilation starts, after every sub, the closure never made.
// So is a List or Map parameter of another shape than a sub's parameter
// takes (collectionShape); a lambda giving a list or a map is decided by
// its result first (collectionResult).
std::optional<std::string> unheldCarrier(const Names& names, const ast::TypeExpr* t, const std::string& alias);
void lambdaSignatures(const std::vector<Unit>& units, const Names& names, Verdict& out) {
  auto bare = [](const ast::TypeExpr* t, std::string_view name) {
    return t && t->Params.empty() && t->Name == name;
  };
  int count = 0;
  for (const Unit& u : units)
    for (const ast::LambdaExpr* l : codegen::collectLambdas(u.prog)) {
      const std::string sub = "sub " + lambdaName(u, count++);
      const std::string unsupported = "codegen does not support " + sub;
      auto refuse = [&](const std::string& msg) { out.atNode.try_emplace(l, at(l, Rule::subSignature, msg)); };
      auto refuseCarrier = [&](const std::string& msg) {
        out.openBodies.try_emplace(l, at(l, Rule::carrierPayload, msg));
      };
      auto* checked = u.info ? tc::as<tc::Func>(tc::TypeOf(u.info, l)) : nullptr;
      auto unheld = [&](const ast::TypeExpr* t, const tc::Type* typed) {
        return carrierSideIs(typed, unheldPayload) ? unheldCarrier(names, t, u.alias) : std::nullopt;
      };
      if (bare(l->RetType, "Match")) {
        refuse(unsupported + " returning a Match: return an Option[Match], or what the caller reads of it");
        continue;
      }
      if (bare(l->RetType, "Range") || bare(l->RetType, "Never")) {
        refuse(unsupported + " returning a " + l->RetType->Name);
        continue;
      }
      if (auto why = unheld(l->RetType, checked ? checked->Ret : nullptr)) {
        refuseCarrier(sub + ": " + *why);
        continue;
      }
      bool paramRefused = false;
      for (std::size_t i = 0; i < l->Params.size() && !paramRefused; ++i) {
        const ast::Param* p = l->Params[i];
        paramRefused = true;
        if (bare(p->TypeAnn, "Unit") || bare(p->TypeAnn, "Never"))
          refuse(unsupported + " parameter " + p->Name + " of type " + p->TypeAnn->Name +
                 "; parameters may be Int, Bool, Str, Float, Regex, Match, parse trees, functions, lists, maps, "
                 "Options, Results, classes and enums");
        else if (auto why = unheld(p->TypeAnn, checked && i < checked->Params.size() ? checked->Params[i] : nullptr))
          refuseCarrier(sub + " parameter " + p->Name + ": " + *why);
        else
          paramRefused = false;
      }
      if (const ast::Param* p = paramRefused ? nullptr : oddCollectionParam(l);
          p && !(l->RetType && (l->RetType->Name == "List" || l->RetType->Name == "Map")))
        out.openBodies.try_emplace(l, collectionShape(l, sub, p, p->TypeAnn));
    }
}

// A sub's parameter annotated with a name its module declares no type of
// is taken for the type of that name the main module declares, else for
// the only one any module declares. Where several modules declare one and
// the main module none, the sub is refused as its compilation starts,
// naming the modules. A parameter annotated with a generic class's
// instantiation (`Acc[Str]`) is the class's copy for those arguments,
// which is made only where every field's type, the arguments put in,
// is a name or a list of scalars: otherwise the annotation names no type
// and the sub is refused alike, as it is for such a result. Decided for a
// plain sub of a module whose result and earlier parameters the back end
// takes without a refusal of their own (scalars, Str, and types it finds
// or copies).
void subSignatureTypes(const std::vector<Unit>& units, const Names& names, Verdict& verdict) {
  std::unordered_map<const ast::Node*, Refused>& out = verdict.atNode;
  // A generic class's or enum's instantiation with arguments that are
  // names: its copy's name, or none (nullopt) where the class is copied
  // for no such arguments; false where the annotation is no such thing.
  auto copied = [&](const ast::TypeExpr* t, const std::string& alias) -> std::optional<bool> {
    if (!t || t->Params.empty() ||
        std::ranges::any_of(t->Params, [](const ast::TypeExpr* a) { return !a->Params.empty(); }))
      return false;
    if (auto [key, ok] = codegen::resolveDeclKey(names.classes, alias, t->Name); ok) {
      const ast::ClassDecl* c = names.classes.at(key);
      if (c->TypeParams.size() != t->Params.size()) return false;
      return codegen::fieldTagsFor(c, t->Params).second ? std::optional(true) : std::nullopt;
    }
    auto [key, ok] = codegen::resolveDeclKey(names.enums, alias, t->Name);
    return ok && names.enums.at(key)->TypeParams.size() == t->Params.size();
  };
  // An Option or a Result of scalars or Str, which the back end holds as
  // it holds any.
  auto scalarCarrier = [](const ast::TypeExpr* t) {
    return ((t->Name == "Option" && t->Params.size() == 1) || (t->Name == "Result" && t->Params.size() == 2)) &&
           std::ranges::all_of(t->Params, scalarAnnotation);
  };
  auto resolves = [&](const ast::TypeExpr* t, const std::string& alias) {
    if (t && scalarCarrier(t)) return true;
    if (t && !t->Params.empty()) return copied(t, alias) == std::optional<bool>(true);
    return plainTypeNamed(names, t, alias);
  };
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      auto* s = ast::dynCast<ast::SubDecl>(d);
      if (!s || !s->TypeParams.empty() || codegen::openFuncSub(s) || s->Name == "main") continue;
      // The parameters from `first` on are never looked at once the sub is
      // refused: those naming instantiations without a copy have no type
      // here either.
      auto unlooked = [&](std::vector<ast::Param*>::const_iterator first) {
        for (const ast::Param* p : std::ranges::subrange(first, s->Params.end()))
          if (p->TypeAnn && !p->TypeAnn->Params.empty() && !copied(p->TypeAnn, u.alias))
            verdict.uncopiedAnnotations.insert(p->TypeAnn);
      };
      const ast::TypeExpr* r = s->RetType;
      // A result naming an instantiation without a copy is refused first,
      // unless the sub ends in a lambda (its result is that function).
      if (r && !copied(r, u.alias) && !codegen::subReturnsFunc(s)) {
        if (out.try_emplace(s, at(s, Rule::subSignature,
                                  "codegen does not support sub " + s->Name + " returning a " + codegen::annotationText(r)))
                .second) {
          verdict.uncopiedAnnotations.insert(r);
          unlooked(s->Params.begin());
        }
        continue;
      }
      // A List or Map result is held as a flat slice or map of scalars, or
      // of such lists or maps, as a parameter is; the shapes built are
      // named, before any parameter is looked at.
      if (oddCollection(r) && !codegen::subReturnsFunc(s)) {
        refuseCollectionShape(s, nullptr, r, verdict);
        continue;
      }
      // A Match, or a built-in type no value is held of, as a result is
      // refused before the parameters are looked at. The lowering keeps a
      // Match as the sub's result for its callers; the others it holds as
      // nothing.
      const bool matchResult = codegen::annotationNames(r, "Match");
      if (r && (matchResult || (unheldBuiltin(r) && r->Name != "Unit")) && !codegen::subReturnsFunc(s) &&
          !plainTypeNamed(names, r, u.alias)) {
        if (out.try_emplace(s, at(s, Rule::subSignature,
                                  "codegen does not support sub " + s->Name + " returning a " +
                                      codegen::annotationText(r) +
                                      (matchResult ? ": return an Option[Match], or what the caller reads of it" : "")))
                .second &&
            !matchResult)
          verdict.uncopiedAnnotations.insert(r);
        continue;
      }
      if (r ? !resolves(r, u.alias) && (r->Name != "Unit" || !r->Params.empty()) : !scalarResult(u.info, s)) {
        // A sub with a parameter nothing tells the type of is compiled
        // once, as written: an inferred result is then the checker's,
        // and one it leaves open, or a list or map no annotation names,
        // gives the sub no C result before its parameters are looked at. A
        // told class, enum or carrier of held sides has one, and the
        // parameter is refused as with a scalar result.
        if (r || !untoldParam(units, s)) continue;
        const tc::Func* sig = tc::SubSig(u.info, s);
        const tc::Type* ret = sig ? sig->Ret : nullptr;
        const bool told = ret && (tc::is<tc::ClassType>(ret) || tc::is<tc::EnumType>(ret) ||
                                  ((tc::is<tc::Option>(ret) || tc::is<tc::Result>(ret)) && !unheldCarrierType(ret)));
        if (!told) {
          out.try_emplace(s, untoldResult(s));
          continue;
        }
      }
      // A parameter the back end holds as nothing: refused with the sub.
      auto refuseParam = [&](std::vector<ast::Param*>::const_iterator it) {
        const ast::TypeExpr* t = (*it)->TypeAnn;
        const std::string what = !t ? ", whose type nothing tells: annotate it"
                                    : " of type " + codegen::annotationText(t) +
                                          "; parameters may be Int, Bool, Str, Float, Regex, Match, parse trees, "
                                          "functions, lists, maps, Options, Results, classes and enums";
        if (!out.try_emplace(s, at(s, Rule::subSignature,
                                   "codegen does not support sub " + s->Name + " parameter " + (*it)->Name + what))
                 .second)
          return;
        if (t) verdict.uncopiedAnnotations.insert(t);
        unlooked(it + 1);
      };
      for (auto it = s->Params.begin(); it != s->Params.end(); ++it) {
        const ast::Param* p = *it;
        const ast::TypeExpr* t = p->TypeAnn;
        if (resolves(t, u.alias) || heldBuiltinParam(t)) continue;
        // A parameter without a type the body does not call, and one of a
        // built-in type no value is held of: refused, and held as nothing
        // here. A call compiled before the sub computes its argument as an
        // Int, or refuses it, so the sub is decided where nothing compiled
        // before it calls it.
        if ((!t || unheldBuiltin(t)) && codegen::paramFuncArity(s, p->Name) == 0 && !calledBefore(units, s)) {
          refuseParam(it);
          break;
        }
        // A List or a Map is held as a flat slice or map of scalars, or of
        // such lists or maps; the shapes built are named.
        if (t && (t->Name == "List" || t->Name == "Map") && !t->Params.empty() &&
            codegen::paramFuncArity(s, p->Name) == 0) {
          if (!oddCollection(t)) continue;
          refuseCollectionShape(s, p, t, verdict);
          break;
        }
        if (t && codegen::paramFuncArity(s, p->Name) == 0 && !copied(t, u.alias)) {
          refuseParam(it);
          break;
        }
        if (!t || !t->Params.empty() || codegen::builtinTypeName(t->Name) || codegen::paramFuncArity(s, p->Name) > 0 ||
            codegen::resolveDeclKey(names.classes, u.alias, t->Name).second ||
            codegen::resolveDeclKey(names.enums, u.alias, t->Name).second)
          break;
        const std::string suffix = "." + t->Name;
        std::vector<std::string> modules;
        auto scan = [&](const auto& table) {
          for (const auto& [key, decl] : table)
            if (key.ends_with(suffix) && codegen::keyModule(key).size() + suffix.size() == key.size())
              modules.push_back(codegen::keyModule(key));
        };
        scan(names.classes);
        scan(names.enums);
        if (modules.size() < 2) break;
        std::string list;
        for (std::size_t i = 0; i < modules.size(); ++i) {
          if (i) list += i + 1 == modules.size() ? " and " : ", ";
          list += modules[i];
        }
        const std::string here = u.alias.empty() ? std::string("the main module") : "module " + u.alias;
        out.try_emplace(s, at(s, Rule::subSignature,
                              "codegen cannot tell which " + t->Name + " parameter " + p->Name + " of sub " + s->Name +
                                  " names: modules " + list + " each declare one and " + here +
                                  " none; name a type " + here + " declares"));
        break;
      }
    }
}

// A method of a class (generic or not) or of an enum that is not generic,
// or an associated function, holds a List or Map parameter or result as a
// plain sub does: another shape is refused as the method's compilation
// starts, its result before its parameters. The annotation is held as
// nothing there, so the lowering declares the method without declining.
void methodCollectionShapes(const std::vector<Unit>& units, Verdict& verdict) {
  auto decide = [&](const ast::SubDecl* m) {
    if (!m->TypeParams.empty() || codegen::openFuncSub(m)) return;
    if (oddCollection(m->RetType) && !codegen::subReturnsFunc(m))
      return refuseCollectionShape(m, nullptr, m->RetType, verdict);
    for (const ast::Param* p : m->Params)
      if (oddCollection(p->TypeAnn) && codegen::paramFuncArity(m, p->Name) == 0)
        return refuseCollectionShape(m, p, p->TypeAnn, verdict);
  };
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      const auto* c = ast::dynCast<ast::ClassDecl>(d);
      const auto* e = ast::dynCast<ast::EnumDecl>(d);
      if (e && !e->TypeParams.empty()) continue;
      if (c) std::ranges::for_each(c->Subs, decide);
      if (e) std::ranges::for_each(e->Subs, decide);
    }
}

// ---- carrierPayload: an Option or a Result a signature names -------------

// A carrier holds its payloads by value in its C struct: a scalar, a Str,
// a Regex, a Match, a parse tree, or a class or an enum that is not
// generic. A list, a map, another carrier, a function or Unit has no such
// slot. An instantiation of a generic class or enum is left to the
// lowering, which holds the copies it makes.
bool heldPayload(const Names& names, const ast::TypeExpr* t, const std::string& alias) {
  if (!t) return false;
  if (codegen::ctypeFromTypeExpr(t).found) return true;
  auto [classKey, isClass] = codegen::resolveDeclKey(names.classes, alias, t->Name);
  auto [enumKey, isEnum] = codegen::resolveDeclKey(names.enums, alias, t->Name);
  if (!t->Params.empty()) return isClass || isEnum;
  if (isClass) return names.classes.at(classKey)->TypeParams.empty();
  return isEnum && names.enums.at(enumKey)->TypeParams.empty();
}

// The refusal's text for an annotation naming a carrier of a payload it
// cannot hold; none for any other annotation. The payloads are named
// without their arguments (`Option[List]`).
std::optional<std::string> unheldCarrier(const Names& names, const ast::TypeExpr* t, const std::string& alias) {
  if (!t) return std::nullopt;
  auto held = [&](const ast::TypeExpr* p) { return heldPayload(names, p, alias); };
  if (t->Name == "Option" && t->Params.size() == 1 && !held(t->Params[0]))
    return "codegen supports Option[Int|Bool|Str|Float|Regex|class|enum] only, got Option[" + t->Params[0]->Name +
           "]";
  if (t->Name == "Result" && t->Params.size() == 2 && !std::ranges::all_of(t->Params, held))
    return "codegen supports Result[Int|Bool|Str|Float|Regex|class|enum, Int|Bool|Str|Float|Regex|class|enum] "
           "only, got Result[" +
           t->Params[0]->Name + ", " + t->Params[1]->Name + "]";
  return std::nullopt;
}

// A sub, a class's method or an enum's sub, compiled as written, whose
// result or a parameter is such a carrier: its C signature has no type
// for it. Refused as its compilation starts, the result before the
// parameters, the parameters in order, after what subSignatureTypes
// refuses of the result or an earlier parameter (it looks no further than
// such a carrier). The lowering holds each such annotation of a refused
// sub as nothing, so its callers still lower.
void carrierSignatures(const std::vector<Unit>& units, const Names& names, Verdict& verdict) {
  forEachSubInOrder(units, [&](const Unit& u, const ast::Node*, const ast::SubDecl* s) {
    if (!s->TypeParams.empty() || codegen::openFuncSub(s)) return;
    std::vector<std::string> unheld;
    if (auto why = unheldCarrier(names, s->RetType, u.alias)) unheld.push_back("sub " + s->Name + ": " + *why);
    for (const ast::Param* p : s->Params)
      if (auto why = unheldCarrier(names, p->TypeAnn, u.alias))
        unheld.push_back("sub " + s->Name + " parameter " + p->Name + ": " + *why);
    if (unheld.empty()) return;
    verdict.atNode.try_emplace(s, at(s, Rule::carrierPayload, unheld.front()));
    // Nothing of the signature is looked at past the refusal.
    if (s->RetType) verdict.uncopiedAnnotations.insert(s->RetType);
    for (const ast::Param* p : s->Params)
      if (p->TypeAnn) verdict.uncopiedAnnotations.insert(p->TypeAnn);
  });
}

// A module's sub with a parameter annotated with a name the module declares
// no type of, which the main module declares: the back end takes it
// for the main module's type (the checker for the type an import declares).
// Where the body's first nodes are method calls on such parameters, the
// first naming no method of the main module's type is refused there, the
// ones before it calling methods of that type of no other parameter. So
// are pieces of a literal the body computes first (before them, names of
// parameters of scalars or Str). Decided for a plain sub of a module whose
// result and other parameters the back end takes without a refusal
// of their own, that nothing before it in its module calls, and a method no
// sub and no built-in of the program bears the name of (in a piece, the
// back end finds a sub by the name alone). The sub is refused as its
// compilation starts, as subSignatureTypes has it: what comes before the
// call computes nothing the build could refuse.
void methodsOfTheMainType(const std::vector<Unit>& units, const Names& names,
                          std::unordered_map<const ast::Node*, Refused>& out) {
  // The nodes the body computes first: a literal's pieces, or its one
  // expression.
  auto leading = [](const ast::SubDecl* s) -> std::vector<const ast::Node*> {
    const ast::Node* n = s->ExprBody;
    if (s->Body) {
      if (s->Body->Stmts.empty()) return {};
      if (auto* e = ast::dynCast<ast::ExprStmt>(s->Body->Stmts[0])) n = e->Expr;
      else if (auto* b = ast::dynCast<ast::BindingStmt>(s->Body->Stmts[0]); b && !b->TypeAnn) n = b->Init;
      else return {};
    }
    auto* lit = ast::dynCast<ast::StringLiteral>(n);
    if (!lit || lit->Pieces.empty()) return {n};
    std::vector<const ast::Node*> pieces;
    for (const ast::InterpPiece* p : lit->Pieces) pieces.push_back(p ? p->Expr : nullptr);
    return pieces;
  };
  for (std::size_t ui = 1; ui < units.size(); ++ui) {
    const Unit& u = units[ui];
    for (const ast::Node* d : u.prog->Decls) {
      auto* s = ast::dynCast<ast::SubDecl>(d);
      if (!s || !s->TypeParams.empty() || codegen::openFuncSub(s) || s->Name == "main" || !u.info) continue;
      const ast::TypeExpr* r = s->RetType;
      if (!r || (!plainTypeNamed(names, r, u.alias) && (r->Name != "Unit" || !r->Params.empty()))) continue;
      // The checker takes such a name for a type parameter of the sub; the
      // main module's type of it, where the module declares none.
      const tc::Func* sig = tc::SubSig(u.info, s);
      if (!sig || sig->Params.size() != s->Params.size()) continue;
      struct MainType {
        std::string key;
        bool isClass;
        const std::vector<ast::SubDecl*>* subs;
      };
      std::unordered_map<std::string, MainType> mainTyped;
      std::unordered_set<std::string> plain;
      bool others = true;
      for (std::size_t i = 0; i < s->Params.size() && others; ++i) {
        const ast::Param* p = s->Params[i];
        const ast::TypeExpr* t = p->TypeAnn;
        const bool open = tc::as<tc::TypeParam>(sig->Params[i]) != nullptr;
        if (!open && plainTypeNamed(names, t, u.alias)) {
          if (scalarAnnotation(t)) plain.insert(p->Name);
          continue;
        }
        others = open && t && t->Params.empty() && !codegen::builtinTypeName(t->Name);
        if (!others) break;
        auto [classKey, isClass] = codegen::resolveDeclKey(names.classes, u.alias, t->Name);
        auto [enumKey, isEnum] = codegen::resolveDeclKey(names.enums, u.alias, t->Name);
        const std::string& key = isClass ? classKey : enumKey;
        others = isClass != isEnum && key == t->Name && (isEnum || names.classes.at(key)->TypeParams.empty());
        if (others)
          mainTyped.emplace(p->Name, MainType{key, isClass,
                                              isClass ? &names.classes.at(key)->Subs : &names.enums.at(key)->Subs});
      }
      if (!others || mainTyped.empty()) continue;
      const ast::CallExpr* refused = nullptr;
      const MainType* of = nullptr;
      for (const ast::Node* n : leading(s)) {
        if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && plain.contains(id->Name)) continue;
        auto* c = ast::dynCast<ast::CallExpr>(n);
        auto* f = c ? ast::dynCast<ast::FieldExpr>(c->Callee) : nullptr;
        auto* recv = f ? ast::dynCast<ast::IdentExpr>(f->Object) : nullptr;
        auto typed = recv ? mainTyped.find(recv->Name) : mainTyped.end();
        if (typed == mainTyped.end() || !c->Named.empty() || prelude::builtinNamed(f->Name) ||
            std::ranges::any_of(names.subs, [&](const auto& kv) { return kv.second->Name == f->Name; }))
          break;
        auto m = std::ranges::find_if(*typed->second.subs, [&](const ast::SubDecl* m) { return m->Name == f->Name; });
        if (m == typed->second.subs->end()) {
          refused = c;
          of = &typed->second;
          break;
        }
        // A method of the type's own that computes nothing more here.
        if (!c->Args.empty() || !(*m)->TypeParams.empty() || (*m)->Params.size() != 1 ||
            (*m)->Params[0]->Name != "$self")
          break;
      }
      if (!refused) continue;
      // A call of the sub compiled before it would meet its parameter first.
      bool calledBefore = false;
      for (const ast::Node* other : u.prog->Decls) {
        if (other == d) break;
        codegen::walkTreeIf(other, [&](const ast::Node* n) {
          const tc::Callee* callee = ast::isa<ast::CallExpr>(n) ? tc::CalleeOf(u.info, n) : nullptr;
          calledBefore = calledBefore || (callee && callee->Decl == s);
          return !calledBefore;
        });
      }
      if (calledBefore) continue;
      const std::string& method = ast::cast<ast::FieldExpr>(refused->Callee)->Name;
      out.try_emplace(s, at(refused, Rule::methodCall,
                            std::string(of->isClass ? "class " : "enum ") + of->key + " has no method " + method));
    }
  }
}

void classInstancesIn(const ast::Node* root, const Unit& u, Names& names, bool piece) {
  codegen::walkTreeIf(root, [&](const ast::Node* n) {
    if (codegen::genericDecl(n)) return false;
    if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
      codegen::forEachPiece(
          lit, [](std::string_view) {}, [&](const ast::Node* e) { classInstancesIn(e, u, names, true); });
    auto* c = ast::dynCast<ast::CallExpr>(n);
    const ast::ClassDecl* d = c ? genericClassBuilt(c, names, u.alias) : nullptr;
    if (!d) return true;
    const std::string tags = tagsOfConstruction(c, d, u.info, piece);
    if (tags.empty()) return true;
    Names::ClassInstances& made = names.classInstances[d];
    ++made.built[tags];
    if (!piece) made.collected.insert(tags);
    return true;
  });
}

// The text of a class in a copy of a generic sub: print's argument or a
// piece whose checker type is a type parameter, which the copy gives a
// class the sections refuse (one with a field the build cannot hold), is
// refused where the copy reaches it, once the value is computed, as in
// plain code; of a literal, the first such piece names the class. So is
// the text of a function value the copy is given (unprintable). Calls in
// pieces have no record, and a literal inside a piece is not looked at.
void copyClassTexts(const std::vector<Unit>& units, const Names& names, Verdict& out) {
  for (const Instantiation& copy : names.instances.all()) {
    const Unit& u = units[copy.module];
    auto refusalOf = [&](const ast::Node* where, const tc::Type* t) -> std::optional<Refused> {
      if (t && tc::is<tc::TypeParam>(t) && tc::is<tc::Func>(tc::SubstituteTypeParams(t, copy.bound)))
        return at(where, Rule::unprintable,
                  ast::isa<ast::StringLiteral>(where) ? "codegen cannot interpolate a Func value"
                                                       : "codegen cannot print a Func value");
      auto* c = t ? tc::as<tc::ClassType>(tc::SubstituteTypeParams(t, copy.bound)) : nullptr;
      auto key = c ? names.classKeys.find(c) : names.classKeys.end();
      if (key == names.classKeys.end()) return std::nullopt;
      auto decl = names.classes.find(key->second);
      return decl == names.classes.end() ? std::nullopt : classTextRefusal(where, decl->second);
    };
    auto note = [&](const ast::Node* where, std::optional<Refused> r) {
      if (r) out.inCopies[where].push_back({copy.sub, copy.bound, std::move(*r)});
      return r.has_value();
    };
    auto visit = [&](const ast::Node* n) {
      if (auto* lit = ast::dynCast<ast::StringLiteral>(n)) {
        for (const ast::InterpPiece* p : lit->Pieces)
          if (p && p->Expr && !ast::isa<ast::LambdaExpr>(p->Expr) &&
              note(lit, refusalOf(lit, u.info->PieceTypeOf(p->Expr))))
            break;
        return;
      }
      if (const ast::Node* printed = printedValue(u.info, n)) note(n, refusalOf(n, tc::TypeOf(u.info, printed)));
    };
    codegen::walkTree(copy.sub->Body, visit);
    codegen::walkTree(copy.sub->ExprBody, visit);
  }
}

// A copy of a sub made per call, whose body ends in a call of one of its
// function parameters: the copy's value is what the function the call
// gives returns, its result what the call's signature records. Where both
// are Int, Float or Str and differ, the copy is refused as it is compiled.
// Decided for the calls of checked code (a piece's have no record).
void copyResults(const std::vector<Unit>& units, Verdict& out) {
  auto apart = [](const tc::Type* t) { return tagsApart(scalarTag(t)); };
  for (const Unit& u : units) {
    if (!u.info) continue;
    codegen::walkTree(u.prog, [&](const ast::Node* n) {
      auto* call = ast::dynCast<ast::CallExpr>(n);
      const tc::Callee* callee = call ? tc::CalleeOf(u.info, call) : nullptr;
      auto* d = subOfKind(callee);
      if (!d || !callee->Sig || !call->Named.empty() || call->Args.size() != d->Params.size()) return;
      auto* inner = ast::dynCast<ast::CallExpr>(codegen::lastValue(d));
      auto* name = inner ? ast::dynCast<ast::IdentExpr>(inner->Callee) : nullptr;
      if (!name) return;
      auto param = std::ranges::find_if(d->Params, [&](const ast::Param* p) { return p->Name == name->Name; });
      if (param == d->Params.end() || (*param)->Name == "$self") return;
      const std::size_t i = static_cast<std::size_t>(param - d->Params.begin());
      auto* given = tc::as<tc::Func>(tc::TypeOf(u.info, call->Args[i]));
      if (!given || !apart(given->Ret)) given = i < callee->Sig->Params.size() ? tc::as<tc::Func>(callee->Sig->Params[i]) : nullptr;
      const tc::Type* want = callee->Sig->Ret;
      if (!given || !apart(given->Ret) || !apart(want)) return;
      const std::string w = tc::messageString(want), g = tc::messageString(given->Ret);
      if (w == g) return;
      std::vector<Verdict::CopyResult>& made = out.copyResults[d];
      if (std::ranges::none_of(made, [&](const Verdict::CopyResult& r) { return r.want == w && r.got == g; }))
        made.push_back({w, g, copyResult(d, w, g)});
    });
  }
}

void bodies(const std::vector<Unit>& units, Verdict& out) {
  Names names;
  names.subs = subsByName(units);
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) names.subModule.emplace(s, u.alias);
      if (auto* c = ast::dynCast<ast::ClassDecl>(d)) {
        std::string key = codegen::qualifyModuleName(u.alias, c->Name);
        if (const tc::Type* t = u.info ? u.info->DeclType(c) : nullptr; t && c->TypeParams.empty())
          names.classKeys.emplace(t, key);
        for (const ast::SubDecl* m : c->Subs)
          if (c->TypeParams.empty()) names.methodClass.emplace(m, key);
          else names.genericMethodClass.emplace(m, std::pair{key, c});
        names.classes[std::move(key)] = c;
      }
      if (auto* g = ast::dynCast<ast::GrammarDecl>(d)) names.grammars[codegen::qualifyModuleName(u.alias, g->Name)] = g;
      if (auto* e = ast::dynCast<ast::EnumDecl>(d)) {
        std::string key = codegen::qualifyModuleName(u.alias, e->Name);
        if (const tc::Type* t = u.info ? u.info->DeclType(e) : nullptr) {
          names.enumDecls.emplace(t, e);
          if (&u == &units.front()) names.rootEnums.insert(t);
          if (e->TypeParams.empty()) names.enumKeys.emplace(t, key);
        }
        names.enums[std::move(key)] = e;
        for (const ast::VariantDecl* v : e->Variants) names.variants.insert(v->Name);
      }
    }
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      if (auto* e = ast::dynCast<ast::EnumDecl>(d))
        for (const ast::VariantDecl* v : e->Variants)
          if (codegen::classOverVariant(names.classes, u.alias, v->Name, v))
            names.classOverVariants.insert(codegen::qualifyModuleName(u.alias, v->Name));
  Verdict laid;
  enumPayloadSlots(units, laid, &names.mixedSlots);
  for (const auto& [d, r] : laid.sections) names.mixedEnums.insert(d);
  untypedVariants(units, names);
  enumInstances(units, names);
  leastInstances(units, names);
  std::vector<InstanceModule> modules;
  for (const Unit& u : units) modules.push_back({u.alias, u.prog, u.info});
  names.instances = Instantiations::Find(modules);
  copyClassTexts(units, names, out);
  copyResults(units, out);
  for (const Unit& u : units)
    if (u.info) classInstancesIn(u.prog, u, names, false);
  subSignatureTypes(units, names, out);
  methodCollectionShapes(units, out);
  carrierSignatures(units, names, out);
  methodsOfTheMainType(units, names, out.atNode);
  for (const Unit& u : units) BodyWalk(u, names, out).node(u.prog);
  lambdaSignatures(units, names, out);
}

// ---- genericCall in an interpolation's pieces ------------------------------

// Before any body, the build specialises the generic subs (and the subs
// taking an open function) that each sub's interpolations call, typing
// the arguments itself: a piece's nodes have no record among checked
// code's, and it gives a lambda, a field and the like no type (untyped); a
// negation it types by its operand. Such a call with such an argument for a parameter it types
// stops the build at the literal. The subs are scanned
// in declaration order (those it specialises later, generic ones and the
// methods of generic types, are not), each body in the order of its
// statements. A literal is noted only where that refusal is sure: its
// pieces before it parse, the calls met before hold nothing to
// specialise, and the arguments typed before the lambda hold no call
// (typing one may specialise it). A piece that does not parse, and an
// unclosed one, are refused alike where the scan is sure to reach them;
// anything unsure inside a lambda, which the lowering may never look at,
// ends the search.
class PieceSpecScan {
 public:
  PieceSpecScan(const Unit& u, const Table<const ast::SubDecl*>& subs, const std::set<std::string_view>& genericMethods,
                const std::set<std::string_view>& typeNames, Verdict& out, bool& stopped)
      : u_(u), subs_(subs), genericMethods_(genericMethods), typeNames_(typeNames), out_(out), stopped_(stopped) {}

  void sub(const ast::SubDecl* s) {
    // The scan types the names of the sub's parameters and bindings alone
    // (a nested sub's, its own): a loop's or a pattern's variable not.
    std::unordered_set<std::string_view> bound;
    for (const ast::Param* p : s->Params) bound.insert(p->Name);
    everyNode(s->ExprBody ? static_cast<const ast::Node*>(s->ExprBody) : s->Body, [&](const ast::Node* n) {
      if (auto* b = ast::dynCast<ast::BindingStmt>(n)) bound.insert(b->Name);
    });
    SlotScope<std::unordered_set<std::string_view>> scope(bound_, std::move(bound));
    node(s->ExprBody);
    node(s->Body);
  }

 private:
  enum class Met { Nothing, Unsure, Refused };

  void node(const ast::Node* n) {
    using ast::NodeKind;
    if (!n) return;
    switch (n->kind()) {
      case NodeKind::Block:
      case NodeKind::ForStmt:
      case NodeKind::WhileStmt:
      case NodeKind::ExprStmt:
      case NodeKind::ReturnStmt:
      case NodeKind::ListLiteral:
      case NodeKind::MapLiteral:
      case NodeKind::MapPair:
      case NodeKind::UnaryExpr:
      case NodeKind::QuestionExpr:
      case NodeKind::CaptureExpr:
      case NodeKind::FieldExpr:
      case NodeKind::RangeExpr:
      case NodeKind::BinaryExpr:
      case NodeKind::IndexExpr:
      case NodeKind::IfExpr:
      case NodeKind::MatchExpr:
      case NodeKind::MatchArm:
      case NodeKind::CallExpr: ast::forEachChild(n, [&](const ast::Node* k) { node(k); }); return;
      case NodeKind::LambdaExpr:
        ++lambdas_;
        ast::forEachChild(n, [&](const ast::Node* k) { node(k); });
        --lambdas_;
        return;
      case NodeKind::DeclStmt:
        if (auto* s = ast::dynCast<ast::SubDecl>(ast::cast<ast::DeclStmt>(n)->Decl)) sub(s);
        return;
      case NodeKind::BindingStmt: node(ast::cast<ast::BindingStmt>(n)->Init); return;
      case NodeKind::StringLiteral: literal(ast::cast<ast::StringLiteral>(n)); return;
      default: return;
    }
  }

  // A piece that does not parse, met before anything unsure in the
  // literal, and an unclosed `{` after pieces holding nothing to
  // specialise, stop the scan at the literal.
  void literal(const ast::StringLiteral* lit) {
    if (stopped_) return;
    for (const ast::InterpPiece* p : lit->Pieces) {
      if (!p->Braced) continue;
      if (!p->Expr) {
        const std::string err = p->Error.empty() ? "syntax error" : p->Error;
        return unscannable(lit, "in interpolation " + text::quote(p->Text) + ": " + err);
      }
      const Met m = calls(p->Expr, lit);
      if (m == Met::Nothing) continue;
      if (m == Met::Refused) out_.prescanLits.insert(lit);
      else if (!out_.prescan && lambdas_ > 0) stopped_ = true;
      return;
    }
    if (lit->Unclosed != std::string::npos) unscannable(lit, "unterminated { interpolation in string");
  }

  // A literal the scan cannot read its pieces from stops the build there,
  // whether or not anything in it is specialised: it is reached only
  // through the pieces before it, each of which held nothing to refuse.
  void unscannable(const ast::StringLiteral* lit, std::string msg) {
    if (!out_.prescan) out_.prescan = at(lit, Rule::runtimeFault, msg);
    out_.prescanLits.insert(lit);
  }

  // The calls of a piece in the order the scan meets them: a call, then
  // its arguments, then its receiver.
  Met calls(const ast::Node* n, const ast::StringLiteral* lit) {
    using ast::NodeKind;
    if (!n) return Met::Nothing;
    switch (n->kind()) {
      case NodeKind::CallExpr: {
        auto* c = ast::cast<ast::CallExpr>(n);
        if (Met m = call(c, lit); m != Met::Nothing) return m;
        for (const ast::Node* a : c->Args)
          if (Met m = calls(a, lit); m != Met::Nothing) return m;
        for (const ast::NamedArg& a : c->Named)
          if (Met m = calls(a.Value, lit); m != Met::Nothing) return m;
        if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) return calls(f->Object, lit);
        return Met::Nothing;
      }
      case NodeKind::Block:
      case NodeKind::ForStmt:
      case NodeKind::WhileStmt:
      case NodeKind::ExprStmt:
      case NodeKind::ReturnStmt:
      case NodeKind::BindingStmt:
      case NodeKind::IndexExpr:
      case NodeKind::RangeExpr:
      case NodeKind::UnaryExpr:
      case NodeKind::BinaryExpr:
      case NodeKind::CaptureExpr:
      case NodeKind::FieldExpr:
      case NodeKind::QuestionExpr:
      case NodeKind::IfExpr:
      case NodeKind::MatchExpr:
      case NodeKind::MatchArm:
      case NodeKind::LambdaExpr:
      case NodeKind::ListLiteral:
      case NodeKind::MapLiteral:
      case NodeKind::MapPair:
      case NodeKind::RegexLiteral: {
        Met found = Met::Nothing;
        ast::forEachChild(n, [&](const ast::Node* k) {
          found = calls(k, lit);
          return found == Met::Nothing;
        });
        return found;
      }
      case NodeKind::DeclStmt: return Met::Unsure;
      default: return Met::Nothing;
    }
  }

  // One call met: refused for an argument it cannot type given to a
  // parameter it types, nothing for a call of a prelude row or a plain
  // sub, unsure otherwise.
  Met call(const ast::CallExpr* c, const ast::StringLiteral* lit) {
    auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
    if (!id) return plainMethod(c) || unspecialisedMethod(c) ? Met::Nothing : Met::Unsure;
    // A function value's call specialises nothing: its arguments are
    // scanned as a sub's are.
    if (!id->Name.empty() && id->Name[0] == '$') return Met::Nothing;
    if (id->Name.empty() || id->Name[0] == '@' || id->Name[0] == '%') return Met::Unsure;
    std::string key = codegen::qualifyModuleName(u_.alias, id->Name);
    const ast::SubDecl* d = specialised(key);
    if (!d) d = specialised(key = id->Name);
    if (!d) {
      const tc::Callee* callee = u_.info ? u_.info->PieceCalleeOf(c) : nullptr;
      if (!callee) return Met::Unsure;
      const ast::SubDecl* s = subOfKind(callee);
      const bool plain =
          callee->Kind == tc::CalleeKind::Builtin || (s && s->TypeParams.empty() && !codegen::openFuncSub(s));
      return plain ? Met::Nothing : Met::Unsure;
    }
    if (!c->Named.empty() || c->Args.size() != d->Params.size()) return Met::Unsure;
    for (std::size_t i = 0; i < c->Args.size(); ++i) {
      if (d->TypeParams.empty() && !codegen::openFuncParam(d, d->Params[i])) continue;
      if (untyped(c->Args[i]) || builtinCall(c->Args[i]) || openResultCall(c->Args[i])) {
        if (!out_.prescan)
          out_.prescan = at(lit, Rule::genericCall,
                            "codegen cannot specialize generic sub " + key + " without interpolation argument types");
        return Met::Refused;
      }
      if (holdsCall(c->Args[i]) && !plainScalarCall(c->Args[i])) return Met::Unsure;
    }
    return Met::Unsure;
  }

  // A call of a plain sub annotated to give a scalar or Str: the scan
  // types it by that annotation, specialising nothing on the way (its
  // arguments it looks at only after the call holding it).
  bool plainScalarCall(const ast::Node* n) const {
    auto* c = ast::dynCast<ast::CallExpr>(n);
    auto* id = c ? ast::dynCast<ast::IdentExpr>(c->Callee) : nullptr;
    if (!id || id->Name.empty() || id->Name[0] == '$' || id->Name[0] == '@' || id->Name[0] == '%') return false;
    auto it = subs_.find(codegen::qualifyModuleName(u_.alias, id->Name));
    if (it == subs_.end()) it = subs_.find(id->Name);
    if (it == subs_.end()) return false;
    const ast::SubDecl* s = it->second;
    return s->TypeParams.empty() && !codegen::openFuncSub(s) && scalarAnnotation(s->RetType);
  }

  // A call of a generic sub whose result names a type parameter that none
  // of its parameters' annotations names (`none_of[T]($n: Int): Option[T]`):
  // the scan's copy of it has an open result, which it refuses and leaves
  // the call untyped.
  bool openResultCall(const ast::Node* n) const {
    auto* c = ast::dynCast<ast::CallExpr>(n);
    auto* id = c ? ast::dynCast<ast::IdentExpr>(c->Callee) : nullptr;
    if (!id || !c->Named.empty()) return false;
    const ast::SubDecl* d = specialised(codegen::qualifyModuleName(u_.alias, id->Name));
    if (!d) d = specialised(id->Name);
    if (!d || d->TypeParams.empty() || codegen::openFuncSub(d) || !d->RetType || c->Args.size() != d->Params.size())
      return false;
    return std::ranges::any_of(d->TypeParams, [&](const std::string& t) {
      const std::vector<std::string> one{t};
      return NamesTypeParam(d->RetType, one) &&
             std::ranges::none_of(d->Params, [&](const ast::Param* p) { return NamesTypeParam(p->TypeAnn, one); });
    });
  }

  // A call of a prelude row named by no sub of the program: the scan types
  // no such call, whatever its arguments, and types none of them. A piece
  // the checker could not type keeps no records; there a name is a row's
  // where its receiver, if any, is a literal or a list or map name.
  bool builtinCall(const ast::Node* n) const {
    auto* c = ast::dynCast<ast::CallExpr>(n);
    if (!c || !c->Named.empty()) return false;
    auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!id && !f) return false;
    const std::string& name = id ? id->Name : f->Name;
    if (subs_.contains(name) || subs_.contains(codegen::qualifyModuleName(u_.alias, name))) return false;
    if (f && holdsCall(f->Object)) return false;
    if (const tc::Callee* callee = u_.info ? u_.info->PieceCalleeOf(c) : nullptr)
      return callee->Kind == tc::CalleeKind::Builtin;
    if (!prelude::builtinNamed(name)) return false;
    if (!f) return true;
    auto* object = ast::dynCast<ast::IdentExpr>(f->Object);
    return (object && (object->Name.starts_with('@') || object->Name.starts_with('%'))) ||
           ast::isa<ast::ListLiteral>(f->Object) || ast::isa<ast::MapLiteral>(f->Object) ||
           ast::isa<ast::StringLiteral>(f->Object);
  }

  const ast::SubDecl* specialised(const std::string& key) const {
    auto it = subs_.find(key);
    if (it == subs_.end() || (it->second->TypeParams.empty() && !codegen::openFuncSub(it->second))) return nullptr;
    return it->second;
  }

  // x.f(...) on a value of no class or enum, where no sub is named f: the
  // scan finds no method or sub to specialise.
  bool plainMethod(const ast::CallExpr* c) const {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!f || !u_.info || !u_.info->PieceCalleeOf(c)) return false;
    if (ast::isa<ast::PascalExpr>(f->Object) || ast::isa<ast::QualifiedExpr>(f->Object) || holdsCall(f->Object))
      return false;
    if (subs_.contains(codegen::qualifyModuleName(u_.alias, f->Name)) || subs_.contains(f->Name)) return false;
    const tc::Type* t = u_.info->PieceTypeOf(f->Object);
    return t && !tc::isUnknown(t) && !tc::as<tc::ClassType>(t) &&
           !tc::as<tc::EnumType>(t) && !tc::as<tc::TypeParam>(t);
  }

  // x.f(...) where nothing of the program named f is specialised: no sub f
  // generic or taking an open function, no generic method f of a class or
  // an enum. Whatever the scan makes of the receiver (a variant, a type's
  // name, a value), it finds nothing to specialise for the call; the calls
  // the receiver holds it meets after the arguments'. A variant named bare,
  // of no type's name, the scan types as nothing in a piece: a generic
  // method of that name is none of its receiver's.
  bool unspecialisedMethod(const ast::CallExpr* c) const {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!f) return false;
    auto* variant = ast::dynCast<ast::PascalExpr>(f->Object);
    if (genericMethods_.contains(f->Name) && (!variant || typeNames_.contains(variant->Name))) return false;
    return !specialised(f->Name) && !specialised(codegen::qualifyModuleName(u_.alias, f->Name));
  }

  // An argument the scan surely finds no type for, typing no call on the
  // way: a piece's nodes have no record, so it types only literals (a
  // collection by its first element), names, elements of typed values and
  // operators (a negation too) over typed operands; a lambda, a field, an if,
  // a bare carrier (`Some(2)`, `None`, whatever its payload) and the like
  // it leaves untyped.
  bool untyped(const ast::Node* n) const {
    using ast::NodeKind;
    switch (n->kind()) {
      case NodeKind::IdentExpr: return !bound_.contains(ast::cast<ast::IdentExpr>(n)->Name);
      case NodeKind::PascalExpr: return ast::cast<ast::PascalExpr>(n)->Name == "None";
      case NodeKind::CallExpr: {
        auto* p = ast::dynCast<ast::PascalExpr>(ast::cast<ast::CallExpr>(n)->Callee);
        return p && (p->Name == "Some" || p->Name == "Ok" || p->Name == "Err");
      }
      // A negation is of its operand's type, which must be typed as an
      // argument is.
      case NodeKind::UnaryExpr: {
        const ast::Node* e = ast::cast<ast::UnaryExpr>(n)->Expr;
        return untyped(e) || builtinCall(e) || openResultCall(e);
      }
      case NodeKind::LambdaExpr:
      case NodeKind::FieldExpr:
      case NodeKind::IfExpr:
      case NodeKind::MatchExpr:
      case NodeKind::QuestionExpr:
      case NodeKind::CaptureExpr:
      case NodeKind::RangeExpr: return true;
      case NodeKind::ListLiteral: {
        auto* l = ast::cast<ast::ListLiteral>(n);
        return l->Elems.empty() || untyped(l->Elems[0]);
      }
      case NodeKind::MapLiteral: {
        auto* m = ast::cast<ast::MapLiteral>(n);
        return m->Pairs.empty() || untyped(m->Pairs[0]->Value);
      }
      case NodeKind::IndexExpr: return untyped(ast::cast<ast::IndexExpr>(n)->Object);
      case NodeKind::BinaryExpr: {
        auto* b = ast::cast<ast::BinaryExpr>(n);
        static constexpr std::string_view kTyped[] = {"~", "==", "!=", "<", ">", "<=", ">=", "&&", "||"};
        static constexpr std::string_view kArith[] = {"+", "-", "*", "/", "%", "**"};
        if (std::ranges::find(kTyped, b->Op) != std::end(kTyped)) return false;
        if (std::ranges::find(kArith, b->Op) == std::end(kArith)) return true;
        // Both sides are typed, the one that fails or not.
        return (untyped(b->Left) && !holdsCall(b->Right)) || (untyped(b->Right) && !holdsCall(b->Left));
      }
      default: return false;
    }
  }

  static bool holdsCall(const ast::Node* n) {
    if (!n || ast::isa<ast::CallExpr>(n)) return n != nullptr;
    if (ast::isa<ast::LambdaExpr>(n)) return false;
    bool found = false;
    ast::forEachChild(n, [&](const ast::Node* k) { return !(found = holdsCall(k)); });
    return found;
  }

  const Unit& u_;
  const Table<const ast::SubDecl*>& subs_;
  const std::set<std::string_view>& genericMethods_;
  const std::set<std::string_view>& typeNames_;  // of every class and enum, bare
  Verdict& out_;
  bool& stopped_;
  int lambdas_ = 0;
  // The names of the sub being scanned that the scan types.
  std::unordered_set<std::string_view> bound_;
};

// The closures' rules and the scan above over the subs compiled as
// written, in one walk: the scan writes only the prescan, which nothing
// else reads or writes.
void closuresAndPieceSpecs(const std::vector<Unit>& units, Verdict& out) {
  const Table<const ast::SubDecl*> subs = subsByName(units);
  std::set<std::string_view> genericMethods;
  std::set<std::string_view> typeNames;
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* c = ast::dynCast<ast::ClassDecl>(d)) typeNames.insert(c->Name);
      if (auto* e = ast::dynCast<ast::EnumDecl>(d)) typeNames.insert(e->Name);
      if (ast::isa<ast::ClassDecl>(d) || ast::isa<ast::EnumDecl>(d))
        for (const ast::SubDecl* s : subsOf(d))
          if (!s->TypeParams.empty()) genericMethods.insert(s->Name);
    }
  bool stopped = false;
  for (const Unit& u : units) {
    ClosureWalk closures(u, subs, out);
    PieceSpecScan scan(u, subs, genericMethods, typeNames, out, stopped);
    for (const ast::Node* d : u.prog->Decls)
      if (!codegen::genericTypeDecl(d))
        for (const ast::SubDecl* s : subsOf(d)) {
          closures.sub(s);
          if (s->TypeParams.empty() && !codegen::openFuncSub(s)) scan.sub(s);
        }
  }
}

// ---- subSignature of a generic class's subs --------------------------------

// A generic class's sub is compiled once per specialisation, from a copy of
// its declaration the checker has no records of: a result the checker
// inferred (no annotation) is not known there, so the specialisation cannot
// be given a C result type. Refused at the sub, where the build compiles
// it; one with type parameters of its own is specialised apart, and one
// ending in a lambda gives a function whatever its annotation.
bool resultlessGenericClassSub(const ast::Node* d, const ast::SubDecl* s) {
  auto* c = ast::dynCast<ast::ClassDecl>(d);
  return c && !c->TypeParams.empty() && !s->RetType && s->TypeParams.empty() && !codegen::subReturnsFunc(s);
}

// A sub the build has no C result for.
Refused untoldResult(const ast::SubDecl* s) {
  return at(s, Rule::subSignature, "codegen does not support sub " + s->Name + " returning this type");
}

// A sub of no type parameters written without a result type is given the
// C result of the type the checker inferred for its body. Where the checker
// could not tell one (the body ends in a call of a method written without a
// result type), the build has none to give; refused at the sub, where the
// build compiles it. A sub ending in a lambda gives a function, and one with
// parameters left open is compiled per call.
bool unknownResult(const Unit& u, const ast::Node* d, const ast::SubDecl* s) {
  return !codegen::genericTypeDecl(d) && !(u.alias.empty() && s->Name == "main" && ast::isa<ast::SubDecl>(d)) &&
         resultUntold(s, u.info);
}

// A carrier the checker inferred without telling one of its sides
// (`Ok(1)` alone or `return None` leave one open), or holding what no
// carrier's C struct holds: a list, a map, another carrier or a function.
bool unheldCarrierType(const tc::Type* t) {
  return carrierSideIs(t, [](const tc::Type* side) { return !side || tc::openType(side) || unheldPayload(side); });
}

// The same for a sub whose inferred result is told but has no C result
// type: a Match (a caller reads it through an Option), a range, a carrier
// as above, or a list of classes or functions. Only where the result is
// inferred: an annotated one is refused by the annotation's own rules.
bool unheldResult(const Unit& u, const ast::Node* d, const ast::SubDecl* s) {
  if (codegen::genericTypeDecl(d) || (u.alias.empty() && s->Name == "main" && ast::isa<ast::SubDecl>(d))) return false;
  const tc::Type* t = inferredResult(s, u.info);
  if (!t) return false;
  if (auto* l = tc::as<tc::List>(t))
    return tc::is<tc::ClassType>(l->Elem) || tc::is<tc::Func>(l->Elem);
  return tc::is<tc::MatchType>(t) || tc::is<tc::RangeType>(t) || unheldCarrierType(t);
}

// Both rules over every module's subs in one walk, each refusing at the
// sub; gives the generic classes' subs so refused, whose calls the branch
// kinds below are told by.
std::unordered_set<const ast::SubDecl*> untoldResults(const std::vector<Unit>& units,
                                                      std::unordered_map<const ast::Node*, Refused>& out) {
  std::unordered_set<const ast::SubDecl*> resultless;
  for (const Unit& u : units)
    for (const ast::Node* d : u.prog->Decls)
      for (const ast::SubDecl* s : subsOf(d)) {
        const bool generic = resultlessGenericClassSub(d, s);
        if (generic) resultless.insert(s);
        if (generic || unknownResult(u, d, s) || unheldResult(u, d, s)) out.try_emplace(s, untoldResult(s));
      }
  return resultless;
}

// ---- branchKinds of such a sub's calls ----------------------------------------

// A call of such a sub has, to the build, the C kind of the checker's type
// of the call where that is a scalar, and else Int; the checker, which
// leaves the call's type open, takes it beside a branch of any type. So an
// if or a match one of whose branches ends in such a call and another in a
// value of another kind is refused once its branches are compiled. The
// build types the other branches by the checker, except in a generic body,
// which it compiles as a copy the checker has no records of: there, and
// where the checker leaves another branch's type open too, the kinds are
// not told here (`untoldBranches`).
class BranchKinds {
 public:
  BranchKinds(const Unit& unit, const std::unordered_set<const ast::SubDecl*>& resultless, Verdict& out)
      : unit_(unit), resultless_(resultless), out_(out) {}

  // A node of a sub, `generic` where the build compiles the sub as a copy.
  void node(const ast::Node* n, bool generic) {
    if (resultless_.empty()) return;
    if (auto* e = ast::dynCast<ast::IfExpr>(n)) {
      decide(n, ifBranches(e), generic, "if branches yield different types for codegen");
    } else if (auto* m = ast::dynCast<ast::MatchExpr>(n)) {
      // The arms after a wildcard without a guard are not compiled.
      std::vector<const ast::Block*> arms;
      for (const ast::MatchArm* arm : m->Arms) {
        arms.push_back(arm->Body);
        if (ast::isa<ast::WildcardPattern>(arm->Pattern) && !arm->Guard) break;
      }
      decide(n, arms, generic, "match arms yield different types for codegen");
    }
  }

 private:
  // What a branch gives: nothing (it leaves), a C kind, or a kind not told.
  struct Kind {
    bool leaves = false;
    bool told = true;
    bool call = false;  // a call of a sub without a result type
    int kind = codegen::kUnit;  // a ctype, or -1 for a kind no scalar is
  };

  bool resultlessCall(const ast::Node* e) const {
    auto* c = ast::dynCast<ast::CallExpr>(e);
    return c && resultless_.contains(subOfKind(tc::CalleeOf(unit_.info, c), tc::CalleeKind::Method));
  }

  Kind kindOf(const ast::Block* b) const {
    if (std::ranges::any_of(b->Stmts, [](const ast::Stmt* s) { return ast::isa<ast::ReturnStmt>(s); }))
      return Kind{.leaves = true};
    auto* tail = b->Stmts.empty() ? nullptr : ast::dynCast<ast::ExprStmt>(b->Stmts.back());
    if (!tail) return Kind{};
    const tc::Type* t = tc::TypeOf(unit_.info, tail->Expr);
    codegen::Found k = codegen::ctypeFromCheckedType(t);
    if (k.found && k.kind == codegen::kNever) return Kind{.leaves = true};
    if (resultlessCall(tail->Expr)) return Kind{.call = true, .kind = k.found ? k.kind : codegen::kInt};
    // A nested if or match is typed by its own branches; a list or a map
    // ending a branch of the sub's own value is returned from there.
    if (ast::isa<ast::IfExpr>(tail->Expr) || ast::isa<ast::MatchExpr>(tail->Expr) ||
        tc::as<tc::List>(t) || tc::as<tc::Map>(t))
      return Kind{.told = false};
    if (k.found) return Kind{.kind = k.kind};
    if (!t || tc::isUnknown(t)) return Kind{.told = false};
    return Kind{.kind = -1};
  }

  void decide(const ast::Node* n, const std::vector<const ast::Block*>& branches, bool generic, std::string_view msg) {
    std::vector<Kind> kinds;
    for (const ast::Block* b : branches)
      if (b) kinds.push_back(kindOf(b));
    if (std::ranges::none_of(kinds, [](const Kind& k) { return k.call && !k.leaves; })) return;
    if (generic || std::ranges::any_of(kinds, [](const Kind& k) { return !k.told; }))
      return (void)out_.untoldBranches.insert(n);
    std::optional<int> first;
    for (const Kind& k : kinds) {
      if (k.leaves) continue;
      if (first && *first != k.kind) return (void)out_.afterBranches.try_emplace(n, at(n, Rule::branchKinds, msg));
      first = k.kind;
    }
  }

  const Unit& unit_;
  const std::unordered_set<const ast::SubDecl*>& resultless_;
  Verdict& out_;
};


// ---- branchValue of a Match or a parse-tree node

// A match whose arms give a Match or a parse-tree node has no temporary the
// build could hold their value in: refused once its arms are compiled (the
// checker's settled type of the match tells the kind). A generic body is
// compiled as a copy the checker has no records of: left to the lowering,
// which declines such a match where the verdict tells nothing.
void matchOfHandles(const Unit& u, const ast::MatchExpr* m, Verdict& out) {
  codegen::Found k = codegen::ctypeFromCheckedType(tc::TypeOf(u.info, m));
  if (!k.found || (k.kind != codegen::kMatch && k.kind != codegen::kBush)) return;
  out.afterBranches.try_emplace(
      m, at(m, Rule::branchValue,
            "match arms yielding " + std::string(codegen::name(k.kind)) + " values are unsupported for codegen"));
}

// ---- branchKinds of a generic class's instantiations

// An if whose branches end in constructions of one generic class at
// different scalar arguments gives two specialisations, two C structs, to
// the build, which has one temporary for the if's value: refused once the
// branches are compiled. The checker records the if as the class without
// its arguments, so the lowering has no type for it either. Decided in
// code that is not generic, where every type parameter names a field whole
// (so different arguments are different specialisations).
void genericClassBranches(const Unit& u, const ast::IfExpr* e, Verdict& out) {
  if (!e->Else) return;
  const tc::Type* generic = nullptr;
  std::set<std::string> seen;
  for (const ast::Block* b : ifBranches(e)) {
    if (std::ranges::any_of(b->Stmts, [](const ast::Stmt* st) { return ast::isa<ast::ReturnStmt>(st); })) return;
    const ast::Node* tail = tailOf(b);
    auto* c = tail && ast::isa<ast::CallExpr>(tail) ? tc::as<tc::ClassType>(u.info->InstTypeOf(tail)) : nullptr;
    if (!c || !c->Generic || (generic && generic != c->Generic)) return;
    generic = c->Generic;
    std::optional<std::string> tags = scalarTags(c->Args);
    if (!tags) return;
    seen.insert(*tags);
  }
  auto* cls = generic ? tc::as<tc::ClassType>(generic) : nullptr;
  const ast::ClassDecl* decl = nullptr;
  for (const ast::Node* d : u.prog->Decls)
    if (auto* k = ast::dynCast<ast::ClassDecl>(d); k && cls && k->Name == cls->Name) decl = k;
  if (!decl || seen.size() < 2) return;
  for (const std::string& t : decl->TypeParams)
    if (std::ranges::none_of(decl->Fields,
                             [&](const ast::Field* f) { return codegen::annotationNames(f->TypeAnn, t); }))
      return;
  if (!out.untoldBranches.contains(e))
    out.afterBranches.try_emplace(e, at(e, Rule::branchKinds, "if branches yield different types for codegen"));
}

// The three rules above over every sub's nodes in one walk, each node's
// ifs and matches decided by them in that order (the ifs whose kinds
// BranchKinds leaves untold, genericClassBranches leaves alone). The last two decide only in
// code that is not generic, outside generic classes and enums: the code
// the checker's records describe as the build compiles it. Code without
// the checker's records has no types to tell any by.
void branchRules(const std::vector<Unit>& units, const std::unordered_set<const ast::SubDecl*>& resultless,
                 Verdict& out) {
  for (const Unit& u : units) {
    if (!u.info) continue;
    BranchKinds kinds(u, resultless, out);
    for (const ast::Node* d : u.prog->Decls)
      for (const ast::SubDecl* s : subsOf(d)) {
        const bool generic = !s->TypeParams.empty() || codegen::genericTypeDecl(d);
        everyNode(s, [&](const ast::Node* n) {
          kinds.node(n, generic);
          if (generic) return;
          if (auto* m = ast::dynCast<ast::MatchExpr>(n)) matchOfHandles(u, m, out);
          if (auto* e = ast::dynCast<ast::IfExpr>(n)) genericClassBranches(u, e, out);
        });
      }
  }
}

}  // namespace

SettledCarrier SettledBranchesCarrier(const typecheck::TypeInfo* info, const ast::Node* ifOrMatch) {
  SettledCarrier out;
  bool result = false;
  // A payload settles its side where the back end holds it: a scalar
  // or Str is told, one it may hold otherwise is not; an open one, a
  // collection or a carrier settles nothing.
  bool unsure = false;
  auto settle = [&](const tc::Type* p, const tc::Type*& side) {
    if (side || !p || tc::openType(p)) return;
    if (!scalarTag(p).empty()) {
      side = p;
      return;
    }
    if (tc::as<tc::Prim>(p) || tc::as<tc::RegexType>(p) || tc::as<tc::MatchType>(p) || tc::as<tc::BushType>(p) ||
        tc::as<tc::ClassType>(p) || tc::as<tc::EnumType>(p))
      unsure = true;
  };
  // Each value, then the values of its branches, depth first.
  std::vector<const ast::Node*> todo{ifOrMatch};
  while (!todo.empty() && !unsure) {
    const ast::Node* v = todo.back();
    todo.pop_back();
    const tc::Type* t = tc::TypeOf(info, v);
    if (auto* o = tc::as<tc::Option>(t)) {
      out.option = true;
      settle(o->Elem, out.ok);
    } else if (auto* r = tc::as<tc::Result>(t)) {
      result = true;
      settle(r->Ok, out.ok);
      settle(r->Err, out.err);
    }
    std::vector<const ast::Node*> more = branchTails(v);
    todo.insert(todo.end(), more.rbegin(), more.rend());
  }
  if (unsure) {
    out.kind = SettledCarrier::Kind::Unsure;
  } else if (out.option != result && out.ok && (out.option || out.err)) {
    out.kind = SettledCarrier::Kind::Settled;
  } else {
    out = {};
  }
  if (out.option) out.err = nullptr;
  return out;
}

bool BranchesSettleCarrier(const typecheck::TypeInfo* info, const ast::Node* ifOrMatch) {
  std::vector<const ast::Node*> values{ifOrMatch};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const tc::Type* t = tc::TypeOf(info, values[i]);
    if (tc::as<tc::Option>(t) || tc::as<tc::Result>(t)) return true;
    std::ranges::copy(branchTails(values[i]), std::back_inserter(values));
  }
  return false;
}

Verdict Accept(const ast::Program* root, const typecheck::TypeInfo* rootInfo,
               const std::vector<codegen::Module>& modules) {
  std::vector<Unit> units;
  units.push_back({"", root, rootInfo});
  for (const codegen::Module& m : modules) units.push_back({m.Alias, m.Prog, m.Info});
  Verdict v;
  for (auto rule : {mainSub, nulByte, nameClashWithSpecialisation, enumPayloads, enumInstancePayloads, grammars,
                    carrierFuncArguments, genericCallParams})
    if ((v.first = rule(units))) return v;
  v.lambdaNames = nameClashOfFunctions(units);
  v.localNames = nameClashOfLocals(units);
  subRules(units, v);
  bodies(units, v);
  closuresAndPieceSpecs(units, v);
  classes(units, v);
  enumPayloadSlots(units, v);
  genericEnumMixes(units, v);
  const auto resultless = untoldResults(units, v.atNode);
  branchRules(units, resultless, v);
  funcResults(units, v.atNode);
  return v;
}

}  // namespace vorn::lower
