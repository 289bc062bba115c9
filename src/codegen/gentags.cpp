// The type tags of generic specialisation: tags of annotations, the
// checker's types a specialisation can be made at, and the function types
// given to parameters typed only `Func`.
#include "codegen/gentags.h"

#include <algorithm>

#include "codegen/astwalk.h"
#include "codegen/lambdascan.h"
#include "codegen/subshape.h"
#include "typecheck/info.h"

namespace vorn::codegen {

namespace tc = typecheck;

// ---- annotations ---------------------------------------------------------------

namespace {

bool scalarName(std::string_view n) { return n == "Int" || n == "Str" || n == "Bool" || n == "Float"; }

bool scalarAnnotation(const ast::TypeExpr* t) { return t && t->Params.empty() && scalarName(t->Name); }

using Substitution = Table<const ast::TypeExpr*>;

// "Int", "List_Int", a class name, a type parameter; nothing for the rest.
// The type parameters of `table` are replaced by their arguments first.
std::pair<std::string, bool> typeExprSpecTag(const ast::TypeExpr* t, const Substitution& table = {}) {
  auto replaced = [&](const ast::TypeExpr* u) {
    if (u && u->Params.empty())
      if (auto it = table.find(u->Name); it != table.end()) return it->second;
    return u;
  };
  if (!t) return {"", false};
  if (t->Params.empty()) return replaced(t) == t ? std::pair{t->Name, true} : typeExprSpecTag(replaced(t));
  const ast::TypeExpr* elem = t->Params.size() == 1 ? replaced(t->Params[0]) : nullptr;
  if (t->Name == "List" && scalarAnnotation(elem)) return {"List_" + elem->Name, true};
  return {"", false};
}

}  // namespace

bool unsupportedGenericAnnotation(const ast::TypeExpr* t, const std::vector<std::string>& typeParams) {
  if (!t) return false;
  if (t->Name == "Map") return true;
  if (t->Name != "List") return false;
  if (t->Params.size() != 1) return true;
  const ast::TypeExpr* e = t->Params[0];
  return !e->Params.empty() || !(std::ranges::find(typeParams, e->Name) != typeParams.end() || scalarName(e->Name));
}

// The tags of a class's fields with its type parameters mapped to `args`.
std::pair<std::vector<std::string>, bool> fieldTagsFor(const ast::ClassDecl* c,
                                                       const std::vector<ast::TypeExpr*>& args) {
  Substitution m;
  for (std::size_t i = 0; i < c->TypeParams.size(); ++i) {
    if (!typeExprSpecTag(args[i]).second) return {{}, false};
    m[c->TypeParams[i]] = args[i];
  }
  std::vector<std::string> tags;
  for (const ast::Field* f : c->Fields) {
    auto [tag, ok] = typeExprSpecTag(f->TypeAnn, m);
    if (!ok) return {{}, false};
    tags.push_back(tag);
  }
  return {tags, true};
}

// ---- checker types ---------------------------------------------------------------

namespace {

// The scalar name of a checker primitive Int, Float, Str or Bool; empty for
// any other type.
std::string_view payloadName(const tc::Type* t) {
  if (const tc::Prim* p = tc::as<tc::Prim>(t)) {
    switch (p->Kind) {
      case tc::kInt: return "Int";
      case tc::kFloat: return "Float";
      case tc::kStr: return "Str";
      case tc::kBool: return "Bool";
      default: return "";
    }
  }
  return "";
}

}  // namespace

bool specializable(const tc::Type* t, bool result) {
  if (const tc::Prim* p = tc::as<tc::Prim>(t)) return !payloadName(t).empty() || (result && p->Kind == tc::kUnit);
  if (tc::as<tc::ClassType>(t) || tc::as<tc::EnumType>(t)) return true;
  if (auto* o = tc::as<tc::Option>(t)) return !payloadName(o->Elem).empty();
  if (auto* r = tc::as<tc::Result>(t)) return !payloadName(r->Ok).empty() && !payloadName(r->Err).empty();
  if (auto* l = tc::as<tc::List>(t)) return !payloadName(l->Elem).empty();
  if (auto* m = tc::as<tc::Map>(t)) return payloadName(m->Key) == "Str" && !payloadName(m->Val).empty();
  return false;
}

namespace {

const tc::Type* typecheckTypeFromTypeExpr(const ast::TypeExpr* t) {
  if (!t) return nullptr;
  const std::string& n = t->Name;
  if (n == "Int") return tc::intType();
  if (n == "Str") return tc::strType();
  if (n == "Bool") return tc::boolType();
  if (n == "Float") return tc::floatType();
  if (n == "Unit") return tc::unitType();
  auto arg = [&](std::size_t i) { return typecheckTypeFromTypeExpr(t->Params[i]); };
  if (n == "List" || n == "Option") {
    if (t->Params.size() != 1) return nullptr;
    const tc::Type* e = arg(0);
    if (!e) return nullptr;
    if (n == "List") return tc::newList(e);
    return tc::newOption(e);
  }
  if (n == "Map" || n == "Result") {
    if (t->Params.size() != 2) return nullptr;
    const tc::Type *a = arg(0), *b = arg(1);
    if (!a || !b) return nullptr;
    if (n == "Map") return tc::newMap(a, b);
    return tc::newResult(a, b);
  }
  if (!t->Params.empty()) return nullptr;
  return tc::newClassType(n);
}

}  // namespace

bool typeHasOpenParams(const tc::Type* t) {
  if (!t) return false;
  switch (t->kind()) {
    case tc::TypeKind::TypeParam: return true;
    case tc::TypeKind::Func: {
      auto* f = tc::as<tc::Func>(t);
      for (const tc::Type* p : f->Params)
        if (typeHasOpenParams(p)) return true;
      return typeHasOpenParams(f->Ret);
    }
    case tc::TypeKind::Option: return typeHasOpenParams(tc::as<tc::Option>(t)->Elem);
    case tc::TypeKind::List: return typeHasOpenParams(tc::as<tc::List>(t)->Elem);
    case tc::TypeKind::Map:
      return typeHasOpenParams(tc::as<tc::Map>(t)->Val) || typeHasOpenParams(tc::as<tc::Map>(t)->Key);
    case tc::TypeKind::Result:
      return typeHasOpenParams(tc::as<tc::Result>(t)->Ok) || typeHasOpenParams(tc::as<tc::Result>(t)->Err);
    default: return false;
  }
}

bool openFuncParam(const ast::SubDecl* s, const ast::Param* p) {
  if (funcAnnotation(p->TypeAnn)) return true;
  return !p->TypeAnn && paramFuncArity(s, p->Name) > 0;
}

bool openFuncSub(const ast::SubDecl* s) {
  if (!s->TypeParams.empty()) return false;
  return std::ranges::any_of(s->Params, [&](const ast::Param* p) { return openFuncParam(s, p); });
}

namespace {

// The type of the function a parameter the body calls is given: by the
// call the body yields (`= $f($x)`), else by its first call whose arguments
// the checker typed. Only the parameters are read.
const tc::Type* calledParamType(const ast::SubDecl* decl, std::string_view param, const tc::TypeInfo* info) {
  if (!decl || !info) return nullptr;
  const ast::Node* tail = lastValue(decl);
  const tc::Type* found = nullptr;
  bool atTail = false;
  scanCallSites(decl, [&](const ast::CallExpr* c) {
    auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
    if (atTail || !id || id->Name != param || (found && c != tail)) return;
    tc::TypeList ps;
    for (const ast::Node* a : c->Args) {
      const tc::Type* t = tc::TypeOf(info, a);
      if (!t) return;
      ps.push_back(t);
    }
    atTail = c == tail;
    found = tc::newFunc(std::move(ps), tc::unknownType());
  });
  return found;
}

}  // namespace

// The function type given to a parameter the sub types `Func`, with the
// parameters the checker left open in it (the topic of `{ $_ ~ "!" }`:
// `Func[...]` is no type the checker knows) taken from the arguments of the
// body's first call of it, which are what the lambda meets when it runs,
// else from the annotation `Func[P..., R]`.
const tc::Type* filledGivenFunc(const tc::Type* given, const ast::SubDecl* decl, const ast::Param* p,
                                const tc::TypeInfo* info) {
  auto* f = tc::as<tc::Func>(given);
  if (!f || std::ranges::none_of(f->Params, tc::isUnknown)) return given;
  const ast::TypeExpr* ann = p->TypeAnn;
  const bool written = funcAnnotation(ann) && ann->Params.size() == f->Params.size() + 1;
  auto* called = tc::as<tc::Func>(calledParamType(decl, p->Name, info));
  if (called && called->Params.size() != f->Params.size()) called = nullptr;
  auto fill = [](const tc::Type* t, const tc::Type* other) { return t && !tc::isUnknown(t) ? t : other ? other : t; };
  tc::TypeList params;
  for (std::size_t i = 0; i < f->Params.size(); ++i) {
    const tc::Type* t = fill(f->Params[i], called ? called->Params[i] : nullptr);
    params.push_back(written ? fill(t, typecheckTypeFromTypeExpr(ann->Params[i])) : t);
  }
  const tc::Type* ret = written ? fill(f->Ret, typecheckTypeFromTypeExpr(ann->Params.back())) : f->Ret;
  return tc::newFunc(std::move(params), ret);
}

}  // namespace vorn::codegen
