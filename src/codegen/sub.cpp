// Sub compilation: the C signature of a sub (`subSignature`), the fresh
// generator state with every parameter registered under its kind, the body
// through the statement layer, the check that the value the body yields fits
// the declared or recorded return type, and the implicit tail return.
// The signature is computed first, so a bad return or parameter type is
// reported before any error of the body.
#include <algorithm>

#include "codegen/cgen.h"
#include "codegen/lambda.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {


namespace {

bool bareName(const ast::TypeExpr* t, std::string_view n) { return annotationNames(t, n); }

std::string subMsg(const ast::SubDecl* s, std::string_view rest) {
  return pos(s) + ": sub " + s->Name + " " + std::string(rest);
}

// Whether the body calls the parameter as a function with arguments; one
// called only without arguments is an Int parameter, as callers pass it.
bool bodyCalls(const ast::SubDecl* s, std::string_view name) { return paramFuncArity(s, name) > 0; }

bool subIsMatchCallback(const ast::SubDecl* s) {
  return s->Params.size() == 1 && bareName(s->Params[0]->TypeAnn, "Match") && bareName(s->RetType, "Str");
}

// The C type of one parameter, or none when no rule applies.
// The List or Map shapes a parameter or result can take, and the one
// written, for an annotation of a List or Map of another shape (of class,
// enum, Option or Result values, or nested deeper); none for other
// annotations.
std::optional<std::string> collectionShapeRefusal(const ast::TypeExpr* t) {
  if (!t) return std::nullopt;
  if (t->Name == "List")
    return "List[Int|Bool|Str|Float] or a List of such lists only, got " + t->String();
  if (t->Name == "Map")
    return "Map[Str, V] with V Int, Bool, Str, Float, or a List or Map of those only, got " + t->String();
  return std::nullopt;
}

// A type name the unit does not declare stands for the one module's type of
// that name; when several modules declare it, which one the annotation
// means is not known, and the refusal names them.
void refuseAmbiguousTypeName(const ast::SubDecl* s, std::string_view what, const ast::TypeExpr* t,
                             std::string_view alias, const Table<ast::EnumDecl*>& enums,
                             const Table<ast::ClassDecl*>& classes) {
  if (!t || !t->Params.empty() || builtinTypeName(t->Name)) return;
  std::string suffix = "." + t->Name;
  std::vector<std::string> modules;
  auto scan = [&](const auto& table) {
    for (const auto& [key, decl] : table)
      if (key.ends_with(suffix) && keyModule(key).size() + suffix.size() == key.size())
        modules.push_back(keyModule(key));
  };
  scan(classes);
  scan(enums);
  if (modules.size() < 2) return;
  std::string list;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (i) list += i + 1 == modules.size() ? " and " : ", ";
    list += modules[i];
  }
  std::string here = alias.empty() ? std::string("the main module") : "module " + std::string(alias);
  refuse(Rule::subSignature, pos(s) + ": codegen cannot tell which " + t->Name + " " + std::string(what) + " of sub " +
                                 s->Name + " names: modules " + list + " each declare one and " + here +
                                 " none; name a type " + here + " declares");
}

std::string paramCType(const ast::SubDecl* s, const ast::Param* p,
                       std::string_view alias, std::string_view classKey,
                       std::string_view enumKey, const Table<ast::EnumDecl*>& enums,
                       const Table<ast::ClassDecl*>& classes) {
  const ast::TypeExpr* t = p->TypeAnn;
  if (p->Name == "$self" && !classKey.empty()) return cTypeName(classKey);
  if (p->Name == "$self" && !enumKey.empty()) return cTypeName(enumKey);
  if (t && t->Params.empty()) {
    if (auto [k, ok] = resolveDeclKey(enums, alias, t->Name); ok) return cTypeName(k);
    if (auto [k, ok] = resolveDeclKey(classes, alias, t->Name); ok) return cTypeName(k);
  }
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"Match", "vorn_match_t*"}, {"Regex", "const char*"}, {"Str", "const char*"}, {"Bush", "vorn_bush_t*"},
      {"Bool", "int64_t"},        {"Float", "double"},      {"Func", "vorn_fn_t"},
  };
  for (auto [n, c] : kNamed)
    if (bareName(t, n)) return std::string(c);
  if (funcAnnotation(t)) return std::string("vorn_fn_t");
  if (listElemFromType(t).found || listNestedElemFromType(t).found) return std::string("vorn_slice_t");
  if (mapValInfoFromType(t).found) return std::string("vorn_map_t");
  declNames names{&classes, &enums, alias};
  auto carrier = carrierFromType(t, &names);
  if (!carrier)
    refuse(Rule::carrierPayload, pos(s) + ": sub " + s->Name + " parameter " + p->Name + ": " + carrier.error());
  if (*carrier) return (*carrier)->cName;
  if (bodyCalls(s, p->Name)) return std::string("vorn_fn_t");
  if (bareName(t, "Int")) return std::string("int64_t");
  if (auto why = collectionShapeRefusal(t))
    refuse(Rule::collectionShape,
           pos(s) + ": codegen supports sub " + s->Name + " parameter " + p->Name + " as " + *why);
  if (!t)
    refuse(Rule::subSignature, pos(s) + ": codegen does not support sub " + s->Name + " parameter " + p->Name +
                                   ", whose type nothing tells: annotate it");
  refuseAmbiguousTypeName(s, "parameter " + p->Name, t, alias, enums, classes);
  refuse(Rule::subSignature,
         pos(s) + ": codegen does not support sub " + s->Name + " parameter " + p->Name + " of type " +
             annotationText(t) +
             "; parameters may be Int, Bool, Str, Float, Regex, Match, parse trees, functions, lists, maps, "
             "Options, Results, classes and enums");
}

std::string retCType(const ast::SubDecl* s, std::string_view alias, const Table<ast::EnumDecl*>& enums,
                const Table<ast::ClassDecl*>& classes, const typecheck::TypeInfo* info) {
  const ast::TypeExpr* t = s->RetType;
  declNames names{&classes, &enums, alias};
  auto carrier = carrierFromType(t, &names);
  if (!carrier) refuse(Rule::carrierPayload, pos(s) + ": sub " + s->Name + ": " + carrier.error());
  if (*carrier) return (*carrier)->cName;
  if (listElemFromType(t).found || listNestedElemFromType(t).found) return std::string("vorn_slice_t");
  if (mapValInfoFromType(t).found) return std::string("vorn_map_t");
  if (bareName(t, "Str") || bareName(t, "Regex")) return std::string("const char*");
  if (bareName(t, "Float")) return std::string("double");
  if (bareName(t, "Unit") || bareName(t, "Bool")) return std::string("int64_t");
  if (bareName(t, "Bush")) return std::string("vorn_bush_t*");
  if (auto [k, ok] = classReturnName(s, alias, classes); ok) return cTypeName(k);
  if (auto [k, ok] = enumReturnName(s, alias, enums); ok) return cTypeName(k);
  if (subReturnsFunc(s)) return std::string("vorn_fn_t");
  // Callers call the closure by the lambda's own signature; nothing else
  // tells them how to call a function the sub got from elsewhere.
  if (funcAnnotation(t))
    notSupported(s, Rule::funcResult,
                 "sub " + s->Name + " returning a function other than closures of one lambda it writes");
  refuseAmbiguousTypeName(s, "the result", t, alias, enums, classes);
  std::string msg = pos(s) + ": codegen does not support sub " + s->Name + " returning " +
                    (t ? "a " + annotationText(t) : std::string("this type")) +
                    (bareName(t, "Match") ? ": return an Option[Match], or what the caller reads of it" : "");
  Rule rule = Rule::subSignature;
  if (auto why = collectionShapeRefusal(t)) {
    msg = pos(s) + ": codegen supports sub " + s->Name + " result as " + *why;
    rule = Rule::collectionShape;
  }
  if (t) {
    if (bareName(t, "Int")) return std::string("int64_t");
    refuse(rule, msg);
  }
  if (Found k = inferredScalarRet(info, s); k.found) return std::string(scalarCType(k.kind));
  if (auto c = inferredCarrierRet(info, s, &names)) return c->cName;
  if (const typecheck::Func* sig = typecheck::SubSig(info, s)) {
    if (typecheck::as<typecheck::ClassType>(sig->Ret) || typecheck::as<typecheck::EnumType>(sig->Ret))
      return cTypeName(checkedTypeKey(sig->Ret));
  }
  refuse(rule, msg);
}

}  // namespace


std::pair<std::string, bool> classReturnName(const ast::SubDecl* s, std::string_view alias,
                                             const Table<ast::ClassDecl*>& classes) {
  if (!s->RetType || !s->RetType->Params.empty()) return {"", false};
  return resolveDeclKey(classes, alias, s->RetType->Name);
}

std::pair<std::string, bool> enumReturnName(const ast::SubDecl* s, std::string_view alias,
                                            const Table<ast::EnumDecl*>& enums) {
  if (!s->RetType || !s->RetType->Params.empty()) return {"", false};
  return resolveDeclKey(enums, alias, s->RetType->Name);
}

std::string subSignature(const ast::SubDecl* s, std::string_view alias, std::string_view classKey,
                    std::string_view enumKey, const Table<ast::EnumDecl*>& enums,
                    const Table<ast::ClassDecl*>& classes, const typecheck::TypeInfo* info, bool lifted) {
  std::string ret = retCType(s, alias, enums, classes, info);
  std::string params;
  // A lifted lambda is known by the node it was made from, never by its
  // name: a source sub may be called like one.
  if (lifted && !subIsMatchCallback(s)) params = "void* v_env";
  for (const ast::Param* p : s->Params) {
    auto t = paramCType(s, p, alias, classKey, enumKey, enums, classes);
    if (!params.empty()) params += ", ";
    params += t + " " + mangle(p->Name);
  }
  if (params.empty()) params = "void";
  return "static " + ret + " " + subCName(alias, classKey, enumKey, s->Name) + "(" + params + ")";
}

namespace {

// Records one parameter in the fresh state; parameters are never declared,
// owned or released by the function.
void registerParam(cgen& g, const ast::SubDecl* s, const ast::Param* p, std::string_view classKey,
                   std::string_view enumKey) {
  std::string c = mangle(p->Name);
  g.local(c).param = true;
  const ast::TypeExpr* t = p->TypeAnn;
  if (p->Name == "$self" && !classKey.empty()) {
    g.local(c).kind = kClass;
    g.local(c).classKey = std::string(classKey);
    return;
  }
  if (p->Name == "$self" && !enumKey.empty()) {
    g.local(c).kind = kEnum;
    g.local(c).enumKey = std::string(enumKey);
    return;
  }
  if (t && t->Params.empty()) {
    if (auto [k, ok] = resolveDeclKey(*g.shared.enums, g.moduleAlias, t->Name); ok) {
      g.local(c).kind = kEnum;
      g.local(c).enumKey = k;
      return;
    }
    if (auto [k, ok] = resolveDeclKey(*g.shared.classes, g.moduleAlias, t->Name); ok) {
      g.local(c).kind = kClass;
      g.local(c).classKey = k;
      return;
    }
  }
  if (Found k = ctypeFromTypeExpr(t); k.found && k.kind != kInt) {
    g.local(c).kind = k.kind;
    return;
  }
  if (funcAnnotation(t) || (!t && bodyCalls(s, p->Name))) {
    g.local(c).kind = kFunc;
    // A specialised body knows the signature of the function it was
    // specialised for; the body calls it by that.
    if (g.shared.funcParams)
      if (auto f = g.shared.funcParams->find(p->Name); f != g.shared.funcParams->end()) {
        g.local(c).arity = static_cast<int>(f->second.params.size());
        g.local(c).paramKinds = f->second.params;
        g.local(c).retKind = f->second.ret;
        g.local(c).sigParam = true;
        return;
      }
    auto arities = subParamFuncArities(s);
    auto a = arities.find(p->Name);
    g.local(c).arity = a == arities.end() ? 0 : a->second;
    // The checker types no call in an interpolation's piece: there the
    // function is called by the kinds its annotation names (a Str result
    // taken for an Int would be written as its address).
    if (t && t->Params.size() == static_cast<std::size_t>(g.local(c).arity.value_or(0)) + 1) {
      std::vector<ctype> kinds;
      for (const ast::TypeExpr* part : t->Params) {
        Found k = ctypeFromTypeExpr(part);
        if (!k.found || (k.kind != kInt && k.kind != kFloat && k.kind != kBool && k.kind != kStr)) return;
        kinds.push_back(k.kind);
      }
      g.local(c).retKind = kinds.back();
      kinds.pop_back();
      g.local(c).paramKinds = std::move(kinds);
    }
    return;
  }
  // List and Map parameters are borrowed views of the copy the caller made.
  if (Found e = listElemFromType(t); e.found) {
    g.local(c).kind = kList;
    g.local(c).list = sliceListRef(c, e.kind);
    return;
  }
  if (Found e = listNestedElemFromType(t); e.found) {
    g.local(c).kind = kList;
    listRef l = sliceListRef(c, kList);
    l.elemT = e.kind;
    g.local(c).list = l;
    return;
  }
  if (NativeField m = mapValInfoFromType(t); m.found) {
    g.local(c).kind = kMap;
    mapRef r = mapSliceRef(c, m.kind);
    r.elemT = m.elem;
    g.local(c).map = r;
    return;
  }
  declNames names = g.names();
  auto carrier = carrierFromType(t, &names);
  if (!carrier)
    refuse(Rule::carrierPayload, pos(s) + ": sub " + s->Name + " parameter " + p->Name + ": " + carrier.error());
  if (*carrier) {
    g.local(c).kind = kOptRes;
    g.local(c).carrier = **carrier;
    return;
  }
  if (bodyCalls(s, p->Name)) notSupported(s, Rule::funcArgument, "function-valued parameters of this type");
  g.local(c).kind = kInt;
}

}  // namespace

void cgen::checkReturnType(const ast::SubDecl* s, const std::optional<carrierInfo>& carrier,
                           const std::string& text, ctype kind) {
  auto yields = [&](std::string_view declared) {
    // A lifted lambda's result is the back end's guess where the checker
    // left its types open (a lambda given to a generic sub), not the user's.
    if (shared.liftedSubs && shared.liftedSubs->contains(s)) {
      // With every parameter written, the guess was of the result alone.
      const std::string& lifted = shared.liftedSubs->at(s);
      bool paramsWritten = false;
      for (const auto& [node, n] : *shared.lambdaNames)
        if (n == lifted)
          if (auto* l = ast::dynCast<ast::LambdaExpr>(node))
            paramsWritten = !l->Params.empty() && std::ranges::all_of(l->Params, [](const ast::Param* p) {
              return p->TypeAnn != nullptr;
            });
      refuse(Rule::lambdaParamTypes, pos(s) + ": codegen built this lambda to return " + std::string(declared) +
                                         ", but its body yields " + std::string(name(kind)) + "; annotate the lambda's " +
                                         (paramsWritten ? "result type" : "parameter types"));
    }
    // The checker lets a call through a `Func` parameter give anything, so
    // a specialised body may yield other than the result its call binds.
    if (const ast::SubDecl* origin = shared.specOrigin) {
      const std::string got = std::string(name(kind)), want(declared);
      if (origin->TypeParams.empty())
        refuse(Rule::returnKind, pos(s) + ": sub " + origin->Name + " returns " + want +
                                     ", but with the function a call gives it its body yields " + got +
                                     "; give it a function that returns " + want);
      refuse(Rule::returnKind, pos(s) + ": generic sub " + origin->Name + " returns " + want +
                                   " for the types a call gives it, but its body yields " + got +
                                   "; give its result a type parameter of its own");
    }
    refuse(Rule::checked,
           subMsg(s, "returns " + std::string(declared) + " but its body yields " + std::string(name(kind))));
  };
  if (kind == kNever || isMain) return;
  if (carrier) {
    if (kind == kOptRes) return;
    return yields(carrier->kind);
  }
  static constexpr std::pair<std::string_view, ctype> kExact[] = {
      {"Str", kStr}, {"Regex", kRegex}, {"Float", kFloat}, {"Bool", kBool}, {"Bush", kBush}};
  for (auto [n, k] : kExact) {
    if (bareName(s->RetType, n)) {
      if (kind == k) return;
      return yields(n);
    }
  }
  auto keyed = [&](const std::string& key, ctype want, bool isEnum) {
    if (kind == want) {
      const std::string* it = structKeyOf(text, want);
      std::string got = it ? *it : "";
      if (got == key) return;
      refuse(Rule::checked, subMsg(s, "returns " + std::string(isEnum ? "enum " : "") + key +
                                          " but its body yields a " + got + (isEnum ? " value" : " instance")));
    }
    refuse(Rule::checked, subMsg(s, "returns " + std::string(isEnum ? "enum " : "") + key + " but its body yields " +
                                        std::string(name(kind))));
  };
  if (auto [k, ok] = classReturnName(s, moduleAlias, *shared.classes); ok) return keyed(k, kClass, false);
  if (auto [k, ok] = enumReturnName(s, moduleAlias, *shared.enums); ok) return keyed(k, kEnum, true);
  if (subReturnsFunc(s)) {
    if (kind == kFunc) return;
    refuse(Rule::checked, subMsg(s, "returns a function but its body yields " + std::string(name(kind))));
  }
  if (!s->RetType) {
    if (Found r = inferredScalarRet(info, s); r.found) {
      if (kind == r.kind) return;
      return yields(name(r.kind));
    }
    declNames dn = names();
    if (auto c = inferredCarrierRet(info, s, &dn)) {
      if (kind == kOptRes) return;
      return yields(c->kind);
    }
    if (const typecheck::Func* sig = typecheck::SubSig(info, s)) {
      if (typecheck::as<typecheck::ClassType>(sig->Ret)) return keyed(checkedTypeKey(sig->Ret), kClass, false);
      if (sig->Ret && sig->Ret->kind() == typecheck::TypeKind::Enum)
        return keyed(checkedTypeKey(sig->Ret), kEnum, true);
    }
  }
  switch (kind) {
    case kStr:
    case kFloat:
    case kFunc:
    case kOptRes:
    case kMatch:
    case kBush:
    case kClass:
    case kEnum:
    case kList:
    case kMap: return yields("Int");
    default: return;
  }
}

// An explicit return's value against the function's result: a value of
// another kind would be read as the result's C type (a pointer made of an
// Int), so such a return is refused where the checker let it pass (a sub
// without a declared result returns what each path gives it). `main` is
// left alone: what it returns becomes the exit status either way.
void cgen::checkReturnValue(const ast::ReturnStmt* r, const Val& v) {
  if (!sub || v.kind == kNever) return;
  if (auto m = subs.find("main"); m != subs.end() && m->second == sub && moduleAlias.empty()) return;
  std::string result;
  if (retCarrier) {
    result = retCarrier->kind;
  } else if (sub->RetType) {
    result = sub->RetType->String();
  } else if (const typecheck::Func* sig = typecheck::SubSig(info, sub); sig && sig->Ret) {
    result = sig->Ret->String();
  }
  auto cannotReturn = [&] {
    std::string got = v.kind == kOptRes && carrierOf(v.text) ? carrierOf(v.text)->kind : std::string(name(v.kind));
    bool lifted = shared.liftedSubs && shared.liftedSubs->contains(sub);
    refuse(r, Rule::returnKind,
           "codegen cannot return " + got + " from " + (lifted ? std::string("a lambda") : "sub " + sub->Name) +
               (result.empty() ? std::string() : ", whose result is " + result));
  };
  if (retCarrier) {
    auto it = carrierOf(v.text);
    if (v.kind != kOptRes || !it || it->cName != retCarrier->cName) cannotReturn();
    return;
  }
  // The one C type of Int, Bool and Unit results tells them apart no more.
  if (bareName(sub->RetType, "Int") && v.kind != kInt) cannotReturn();
  if (bareName(sub->RetType, "Unit") && v.kind != kUnit) cannotReturn();
  // Any mismatch with the declared result is told as this return's.
  try {
    checkReturnType(sub, retCarrier, v.text, v.kind);
  } catch (const Refused&) {
    cannotReturn();
  }
}

std::string compileSub(const ast::SubDecl* s, std::string_view alias, std::string_view classKey,
                       std::string_view enumKey, const Table<ast::SubDecl*>& subs, const cgShared& shared) {
  const typecheck::TypeInfo* info = nullptr;
  if (auto it = shared.infos->find(alias); it != shared.infos->end()) info = it->second;
  auto liftedIt = shared.liftedSubs ? shared.liftedSubs->find(s) : decltype(shared.liftedSubs->end()){};
  bool lifted = shared.liftedSubs && liftedIt != shared.liftedSubs->end();
  const bool isMain = s == shared.mainDecl;
  // main's C result is the exit status whatever the checker recorded for it.
  std::string sig = isMain ? std::string("static int64_t vf_main(void)")
                      : subSignature(s, alias, classKey, enumKey, *shared.enums, *shared.classes, info, lifted);
  cgen g(std::string(alias), info, subs, shared);
  std::string ret = isMain ? std::string("int64_t") : retCType(s, alias, *shared.enums, *shared.classes, info);
  g.retCType = ret;
  g.isMain = isMain;
  declNames names = g.names();
  auto carrier = carrierFromType(s->RetType, &names);
  if (!carrier) refuse(Rule::carrierPayload, pos(s) + ": sub " + s->Name + ": " + carrier.error());
  g.retCarrier = *carrier;
  if (!g.retCarrier && !s->RetType) g.retCarrier = inferredCarrierRet(info, s, &names);
  g.expectCarrier = g.retCarrier;
  // Likewise a returned variant of a generic enum whose payloads leave its
  // type parameter open is built as the declared instance.
  if (auto [k, ok] = enumReturnName(s, alias, *shared.enums); ok) g.expectEnum = k;
  g.sub = s;
  if (Found e = listElemFromType(s->RetType); e.found) {
    g.retList = true;
    g.retListElem = e.kind;
  } else if (Found n = listNestedElemFromType(s->RetType); n.found) {
    g.retList = true;
    g.retListElem = kList;
    g.retListNested = n.kind;
  } else if (NativeField m = mapValInfoFromType(s->RetType); m.found) {
    g.retMap = true;
    g.retMapVal = m.kind;
    g.retMapElem = m.elem;
  }
  g.pushScope();  // the parameters: immutable bindings around the body's block
  for (const ast::Param* p : s->Params) {
    registerParam(g, s, p, classKey, enumKey);
    g.enterBinding(p->Name, {mangle(p->Name), true}, false);
  }
  if (!classKey.empty())
    g.bindPrivateFields(std::string(classKey), s);
  g.initStrOwnership(s);
  if (shared.cellNames) {
    const ast::Node* key = s->Body ? static_cast<const ast::Node*>(s->Body) : s->ExprBody;
    if (auto it = shared.cellNames->find(key); it != shared.cellNames->end()) g.cellNames = it->second;
  }
  if (lifted) {
    // The captures are read through the environment, which owns them.
    auto caps = shared.lambdaCaptures->find(liftedIt->second);
    if (caps != shared.lambdaCaptures->end() && !caps->second.empty()) {
      std::string st = "venv_" + cIdent(liftedIt->second);
      g.decls += "	" + st + "* venv = (" + st + "*)v_env;\n";
      for (const captureInfo& cap : caps->second) {
        std::string c = mangle(cap.name);
        std::string field = "venv->" + captureFieldName(cap.name);
        g.local(c).kind = cap.kind;
        if (cap.kind == kList) {
          // Borrowed from the environment's copy, like a List parameter.
          g.local(c).kind = kList;
          g.local(c).list = sliceListRef(field, cap.listElem);
          g.local(c).param = true;
          g.enterBinding(cap.name, {c, true}, false);
        } else if (cap.kind == kMap) {
          // Borrowed from the environment's copy, like a Map parameter.
          g.local(c).kind = kMap;
          g.local(c).map = mapSliceRef(field, cap.mapVal);
          g.local(c).param = true;
          g.enterBinding(cap.name, {c, true}, false);
        } else if (cap.kind == kClass) {
          // Read in place through the environment, like a parameter.
          g.local(c).classKey = cap.classKey;
          g.local(field).classKey = cap.classKey;
          g.local(c).envAlias = field;
          g.local(c).param = true;
          g.enterBinding(cap.name, {c, true}, false);
          g.scopes.back()[cap.name].capture = true;
        } else if (cap.boxed) {
          // The enclosing function's binding itself, reached through the
          // shared cell: the lambda may rebind it.
          g.local(c).envAlias = "(*" + field + ")";
          g.local(c).envCell = field;
          g.enterBinding(cap.name, {c, true}, true);
        } else {
          g.local(c).envAlias = field;
          g.enterBinding(cap.name, {c, true}, false);
          g.scopes.back()[cap.name].capture = true;
        }
      }
    }
  }
  // A function value's C result is a scalar, a text or a closure (liftedSig):
  // a lambda giving a list or a map would return it through the wrong C
  // type. A call of one is refused where it stands, before this.
  if (lifted && s->RetType && (s->RetType->Name == "List" || s->RetType->Name == "Map"))
    refuse(Rule::funcResult, pos(s) + ": codegen does not support function values that return a " +
                                 (s->RetType->Name == "List" ? "list" : "map") + ": call a named sub");
  // Each call counts a level of depth until it returns (returnLine).
  g.line("VORN_ENTER_CALL();");
  if (s->ExprBody && (g.retList || g.retMap)) {
    if (g.retList)
      g.emitListReturn(s, s->ExprBody);
    else
      g.emitMapReturn(s, s->ExprBody);
  } else if (s->ExprBody) {
    Val v = g.expr(s->ExprBody);
    g.checkReturnType(s, g.retCarrier, v.text, v.kind);
    // A body that never completes (a panic, a match whose arms all return)
    // has no value to return, and its placeholder has no C type of the result.
    if (v.kind != kNever) g.emitOwnedReturn(v.text, v.kind, s->ExprBody);
  } else if (!s->Body) {
    refuse(Rule::checked, subMsg(s, "has no body"));
  } else {
    g.tailLists.insert(&s->Body->Stmts);
    Tail tail = g.emitStmts(s->Body->Stmts);
    if (!tail.returned && g.retList)
      refuse(Rule::checked,
             subMsg(s, "returns List[" + std::string(name(g.retListElem)) + "] but its body does not yield a list"));
    if (!tail.returned && g.retMap)
      refuse(Rule::checked,
             subMsg(s, "returns Map[Str, " + std::string(name(g.retMapVal)) + "] but its body does not yield a map"));
    if (!tail.returned && tail.kind != kNever) {
      g.checkReturnType(s, g.retCarrier, tail.text, tail.kind);
      const ast::Node* last = s->Body->Stmts.empty() ? nullptr : s->Body->Stmts.back();
      const ast::ExprStmt* es = ast::dynCast<ast::ExprStmt>(last);
      g.emitOwnedReturn(tail.text, tail.kind, es ? es->Expr : nullptr);
    }
  }
  if (shared.frameBytes) {
    // Its arrays, a slot for each hoisted local with room for the odd
    // struct, and the call's own bookkeeping.
    long long locals = static_cast<long long>(std::count(g.decls.begin(), g.decls.end(), '\n'));
    *shared.frameBytes = std::max(*shared.frameBytes, g.fixedBytes + 24 * locals + 4096);
  }
  std::string out;
  out.reserve(sig.size() + g.decls.size() + g.body.size() + 8);
  out += sig;
  out += " {\n";
  out += g.decls;
  out += g.body;
  out += "}";
  return out;
}

}  // namespace vorn::codegen
