// Lambdas and function values. A lambda written as the function argument of
// a higher-order built-in is expanded in place by that built-in's lowering;
// every other lambda is lifted to a C function of its own, compiled like a
// sub whose first parameter is its closure environment. The scans that find
// the lambdas to lift, their free variables and the kinds of their captures
// are lambdascan.cpp's; this file makes the sub each one is compiled as,
// builds closure values (of a copy of the lambda where the kinds it captures
// or takes differ at the closure, as in generic code), and lowers calls
// through function values.
#include "codegen/lambda.h"

#include <algorithm>

#include "codegen/generics.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {

// The annotation a lifted lambda's parameter or result is compiled with,
// from the kind the checker inferred; none for a kind no annotation names.
ast::TypeExpr* annotationFor(const typecheck::Type* t, const ast::Node* at) {
  if (!t) return nullptr;
  std::string n;
  if (t->kind() == typecheck::TypeKind::Func) {
    n = "Func";
  } else if (Found k = ctypeFromCheckedType(t); k.found && k.kind != kNever) {
    n = std::string(name(k.kind));
  } else {
    return nullptr;
  }
  auto* te = ast::make<ast::TypeExpr>();
  te->Name = std::move(n);
  te->SetPos(at->Pos);
  return te;
}

}  // namespace


bool envOwns(const captureInfo& c) { return c.boxed || c.kind == kStr; }

int envOwnedSlots(const std::vector<captureInfo>& caps) {
  int n = 0;
  for (const captureInfo& c : caps) n += envOwns(c) ? 1 : static_cast<int>(c.counted.size());
  return n;
}

std::string countedSlotName(const captureInfo& c, std::size_t i) {
  return captureFieldName(c.name) + "__" + std::to_string(i);
}

std::vector<captureInfo> orderedCaptures(const std::vector<captureInfo>& caps) {
  std::vector<captureInfo> out;
  out.reserve(caps.size());
  for (const captureInfo& c : caps)
    if (envOwns(c)) out.push_back(c);
  for (const captureInfo& c : caps)
    if (!envOwns(c)) out.push_back(c);
  return out;
}

std::string captureFieldName(std::string_view name) {
  std::size_t i = name.find_first_not_of("$@%");
  return "cap_" + cIdent(name.substr(i == std::string_view::npos ? name.size() : i));
}

std::string envStruct(std::string_view lifted, const std::vector<captureInfo>& caps) {
  std::string out = "typedef struct {\n";
  std::vector<captureInfo> ordered = orderedCaptures(caps);
  // The slots the environment owns come first, those of captured class
  // values' counted fields after the owned captures, so that the drop of
  // the environment releases exactly them.
  auto field = [&](std::string_view type, std::string_view sep, const std::string& name) {
    out += '\t';
    out += type;
    out += sep;
    out += name;
    out += ";\n";
  };
  for (const captureInfo& c : ordered)
    if (envOwns(c)) field(scalarCType(c.kind), c.boxed ? "* " : " ", captureFieldName(c.name));
  for (const captureInfo& c : ordered)
    for (std::size_t i = 0; i < c.counted.size(); ++i) field("const void*", " ", countedSlotName(c, i));
  for (const captureInfo& c : ordered) {
    if (envOwns(c)) continue;
    if (c.kind == kClass)
      field(cTypeName(c.classKey), " ", captureFieldName(c.name));
    else
      field(scalarCType(c.kind), " ", captureFieldName(c.name));
  }
  out += "} venv_" + cIdent(lifted) + ";\n\n";
  return out;
}

std::string funcValueCall(const std::string& f, ctype ret, std::span<const ctype> params,
                          std::span<const std::string> args) {
  std::string types = "void*";
  for (ctype p : params) {
    types += ", ";
    types += scalarCType(p);
  }
  std::string passed = f + ".env";
  for (const std::string& a : args) passed += ", " + a;
  return "((" + std::string(scalarCType(ret)) + " (*) (" + types + "))" + f + ".fn)(" + passed + ")";
}


ast::SubDecl* liftedSub(const ast::LambdaExpr* l, const std::string& lifted, const typecheck::TypeInfo* info) {
  auto* sig = typecheck::as<typecheck::Func>(typecheck::TypeOf(info, l));
  auto* s = ast::make<ast::SubDecl>();
  s->SetPos(l->Pos);
  s->Name = lifted;
  if (l->Params.empty()) {
    // The topic takes the type the checker gave it from where the lambda
    // is passed (`{ $_ ~ "!" }` for a Func[Str, Str]), else Int.
    auto* p = ast::make<ast::Param>();
    p->SetPos(l->Pos);
    p->Name = "$_";
    if (sig && sig->Params.size() == 1) p->TypeAnn = annotationFor(sig->Params[0], l);
    if (!p->TypeAnn) {
      p->TypeAnn = ast::make<ast::TypeExpr>();
      p->TypeAnn->Name = "Int";
      p->TypeAnn->SetPos(l->Pos);
    }
    s->Params.push_back(p);
  }
  for (std::size_t i = 0; i < l->Params.size(); ++i) {
    const ast::Param* orig = l->Params[i];
    if (orig->TypeAnn || !sig || i >= sig->Params.size()) {
      s->Params.push_back(const_cast<ast::Param*>(orig));
      continue;
    }
    // The checker's inferred type stands in for the missing annotation.
    auto* p = ast::make<ast::Param>();
    p->SetPos(orig->Pos);
    p->Name = orig->Name;
    p->TypeAnn = annotationFor(sig->Params[i], orig);
    if (!p->TypeAnn && sig->Params[i]->kind() == typecheck::TypeKind::Unknown) {
      // A parameter the checker could not type is passed as an Int; callers
      // are held to that kind.
      p->TypeAnn = ast::make<ast::TypeExpr>();
      p->TypeAnn->Name = "Int";
      p->TypeAnn->SetPos(orig->Pos);
    }
    s->Params.push_back(p);
  }
  s->RetType = l->RetType;
  bool yieldsLambda = ast::isa<ast::LambdaExpr>(l->ExprBody) ||
                      (l->Body && !l->Body->Stmts.empty() && ast::isa<ast::ExprStmt>(l->Body->Stmts.back()) &&
                       ast::isa<ast::LambdaExpr>(ast::cast<ast::ExprStmt>(l->Body->Stmts.back())->Expr));
  if (!s->RetType && !yieldsLambda) {
    // A result the checker left open is taken as Int, as for a sub.
    if (sig && sig->Ret) s->RetType = annotationFor(sig->Ret, l);
    if (!s->RetType) {
      s->RetType = ast::make<ast::TypeExpr>();
      s->RetType->Name = "Int";
      s->RetType->SetPos(l->Pos);
    }
  }
  s->Body = l->Body;
  s->ExprBody = l->ExprBody;
  return s;
}

funcValueSig liftedSig(const ast::SubDecl* s) {
  funcValueSig sig;
  for (const ast::Param* p : s->Params) {
    Found k = ctypeFromTypeExpr(p->TypeAnn);
    sig.params.push_back(k.found && (k.kind == kStr || k.kind == kFloat || k.kind == kBool) ? k.kind : kInt);
  }
  Found r = ctypeFromTypeExpr(s->RetType);
  sig.ret = r.found && (r.kind == kStr || r.kind == kFloat || r.kind == kBool) ? r.kind : kInt;
  // A Unit result is an int64_t in C like an Int, but prints as "()".
  if (annotationNames(s->RetType, "Unit")) sig.ret = kUnit;
  if (subReturnsFunc(s)) sig.ret = kFunc;
  return sig;
}

namespace {

std::string scalarCapturesOnly(std::string_view name, ctype k) {
  std::string what = k == kList     ? "a list of lists or of maps"
                     : k == kMap    ? "a map of lists or of maps"
                     : k == kOptRes ? "an Option or Result"
                     : k == kEnum   ? "an enum value"
                     : k == kFunc   ? "a function value"
                                    : "a " + std::string(codegen::name(k)) + " value";
  return "codegen does not support a closure capturing " + std::string(name) + ", " + what +
         ": pass it to the lambda as a parameter";
}

}  // namespace

// ---- closure temporaries ------------------------------------------------------

// `keep` (an explicit return) writes the releases and leaves the entries
// pending for the path that goes on.
void cgen::releaseFnTempsFrom(std::size_t mark, bool keep) {
  if (mark > fnTemps.size()) return;
  for (std::size_t i = fnTemps.size(); i > mark; --i) {
    line("vorn_release(" + fnTemps[i - 1].env + ");");
    line(fnTemps[i - 1].env + " = NULL;");
  }
  if (!keep) fnTemps.resize(mark);
}

// ---- lambda values ------------------------------------------------------------

// In a specialised body, a lambda whose parameters or result are typed by
// the type parameters takes the kinds they stand for here; none elsewhere.
std::optional<funcValueSig> cgen::specialisedLambdaSig(const ast::LambdaExpr* l) {
  auto* t = typecheck::as<typecheck::Func>(typecheck::TypeOf(info, l));
  if (!shared.specBindings || !t || !typeHasOpenParams(t)) return std::nullopt;
  auto* f = typecheck::as<typecheck::Func>(typecheck::SubstituteTypeParams(t, *shared.specBindings));
  auto kind = [](const typecheck::Type* x, bool result) -> std::optional<ctype> {
    Found k = ctypeFromCheckedType(x);
    if (k.found && (k.kind == kInt || k.kind == kBool || k.kind == kStr || k.kind == kFloat)) return k.kind;
    if (result && k.found && k.kind == kUnit) return kUnit;
    return std::nullopt;
  };
  funcValueSig sig;
  std::optional<ctype> r = f ? kind(f->Ret, true) : std::nullopt;
  if (!r || ast::isa<ast::LambdaExpr>(l->ExprBody))
    notSupported(l, Rule::genericCall,
                 "a lambda whose result is typed by a type parameter as anything but Int, Bool, Str, Float "
                 "or Unit");
  sig.ret = *r;
  for (const typecheck::Type* p : f->Params) {
    std::optional<ctype> k = kind(p, false);
    if (!k)
      notSupported(l, Rule::genericCall,
                   "a lambda whose parameters are typed by a type parameter as anything but Int, Bool, "
                   "Str or Float");
    sig.params.push_back(*k);
  }
  if (sig.params.empty()) sig.params = {kInt};  // the lifted "$_"
  return sig;
}

Val cgen::lambdaValue(const ast::LambdaExpr* l, const funcValueSig* given) {
  auto named = shared.lambdaNames->find(l);
  if (named == shared.lambdaNames->end()) refuse(l, Rule::internal, "lambda not found in codegen");
  std::string fn = subCName(moduleAlias, "", "", named->second);
  const std::vector<captureInfo>* caps = nullptr;
  if (auto it = shared.lambdaCaptures->find(named->second); it != shared.lambdaCaptures->end()) caps = &it->second;
  bool matchCallback = l->Params.size() == 1 && annotationNames(l->Params[0]->TypeAnn, "Match") &&
                       annotationNames(l->RetType, "Str");
  if (matchCallback) {
    if (caps && !caps->empty())
      refuse(l, Rule::capture,
             "codegen does not support a replace_with callback bound to a name that captures " + (*caps)[0].name +
                 ": write the lambda in place in the replace_with call");
    if (shared.uses) shared.uses->used.insert(named->second);
    local(fn).matchCallbackFn = true;
    return Val{fn, kFunc};
  }
  // The kinds the captured names hold in this function, and those its
  // parameters and result take where type parameters type them, decide the
  // copy of the lambda this closure is of.
  std::string lifted = named->second;
  std::vector<captureInfo> here;
  std::string tag;
  bool same = true;
  if (caps) {
    here = *caps;
    for (captureInfo& c : here) {
      std::string v = resolveName(c.name);
      auto k = kindOf(v);
      if (k && (*k == kInt || *k == kBool || *k == kStr || *k == kFloat))
        c.kind = *k;
      // A Map the lambda names only inside an interpolation has no checked
      // node to give its kind: the map the name holds here gives it.
      if (auto m = mapOf(v); (!k || *k == kMap) && c.kind != kMap && !c.boxed && m &&
                                 (m->valT == kInt || m->valT == kBool || m->valT == kStr ||
                                  m->valT == kFloat)) {
        c.kind = kMap;
        c.mapVal = m->valT;
        c.counted = {"keys", "vals"};
      }
      // A List of scalars, also one named only inside an interpolation.
      if (auto* l = listOf(v); l && !c.boxed && (!k || *k == kList) &&
                               (l->valT == kInt || l->valT == kBool || l->valT == kStr || l->valT == kFloat)) {
        c.kind = kList;
        c.listElem = l->valT;
        c.counted = {"data"};
      }
      if (k && *k == kClass && classKeyOf(v) && !c.boxed) {
        // A class value is held whole, with a reference of the
        // environment's own to each text and list it refers to.
        c.kind = kClass;
        c.classKey = *classKeyOf(v);
        c.counted.clear();
        for (const std::string& f : classStrFields(c.classKey)) c.counted.push_back(f);
        for (const auto& [f, elem] : classListFields(c.classKey)) c.counted.push_back(f + ".data");
        tag += "_" + cKeyIdent(c.classKey);
        continue;
      }
      tag += "_" + std::string(ctypeTag(c.kind));
    }
    same = std::ranges::equal(here, *caps, [](const captureInfo& a, const captureInfo& b) {
      return a.kind == b.kind && a.classKey == b.classKey;
    });
    caps = &here;
  }
  auto sig = given ? std::optional(*given) : specialisedLambdaSig(l);
  if (sig) {
    same = false;
    for (ctype k : sig->params) tag += "_" + std::string(ctypeTag(k));
    tag += "_" + std::string(sig->ret == kUnit ? "unit" : ctypeTag(sig->ret));
  }
  if (!same && shared.uses) {
    lifted += "__" + (tag.empty() ? std::string("x") : tag.substr(1));
    shared.uses->variants.try_emplace(lifted, lambdaVariant{named->second, moduleAlias, here, sig});
    fn = subCName(moduleAlias, "", "", lifted);
  }
  if (shared.uses) shared.uses->used.insert(lifted);
  std::string env = "NULL";
  if (caps && !caps->empty()) {
    std::string st = "venv_" + cIdent(lifted);
    env = newTempName();
    decls += "\t" + st + "* " + env + " = NULL;\n";
    std::vector<captureInfo> ordered = orderedCaptures(*caps);
    line(env + " = (" + st + "*)vorn_alloc(VORN_KIND_ENV, " + std::to_string(envOwnedSlots(ordered)) + ", sizeof(" +
         st + "));");
    for (const captureInfo& c : ordered) {
      if (c.kind == kClass) {
        std::string v = resolveName(c.name);
        std::string src = v;
        if (auto* a = envAliasOf(v)) src = *a;
        line(env + "->" + captureFieldName(c.name) + " = " + src + ";");
        for (std::size_t i = 0; i < c.counted.size(); ++i) {
          std::string slot = env + "->" + countedSlotName(c, i);
          line(slot + " = (const void*)" + src + "." + c.counted[i] + ";");
          line("vorn_retain(" + slot + ");");
        }
        continue;
      }
      if (c.kind == kMap && !c.boxed) {
        // A copy of the environment's own: the map may sit in storage of
        // the function's frame, and rebinding the name leaves it as it is.
        std::string v = resolveName(c.name);
        auto m = mapOf(v);
        if (!m) refuse(l, Rule::capture, "captured variable " + c.name + " not available in this scope");
        if (m->valT != c.mapVal) refuse(l, Rule::capture, scalarCapturesOnly(c.name, kMap));
        std::string copy = mapFromMap(*m);
        line(env + "->" + captureFieldName(c.name) + " = " + copy + ";");
        line(env + "->" + countedSlotName(c, 0) + " = (const void*)" + copy + ".keys;");
        line(env + "->" + countedSlotName(c, 1) + " = (const void*)" + copy + ".vals;");
        continue;
      }
      if (c.kind == kList && !c.boxed) {
        // A copy of the environment's own, as for a map: the list may sit
        // in storage of the function's frame.
        auto* src = listOf(resolveName(c.name));
        if (!src) refuse(l, Rule::capture, "captured variable " + c.name + " not available in this scope");
        if (src->valT != c.listElem) refuse(l, Rule::capture, scalarCapturesOnly(c.name, kList));
        std::string copy = sliceFromList(*src);
        line(env + "->" + captureFieldName(c.name) + " = " + copy + ";");
        line(env + "->" + countedSlotName(c, 0) + " = (const void*)" + copy + ".data;");
        continue;
      }
      if (c.boxed) {
        std::string cell = cellForCapture(l, c.name, c.kind);
        line(env + "->" + captureFieldName(c.name) + " = " + cell + ";");
        continue;
      }
      std::string v = resolveName(c.name);
      auto k = kindOf(v);
      if (!k && (listOf(v) || mapOf(v))) refuse(l, Rule::capture, scalarCapturesOnly(c.name, listOf(v) ? kList : kMap));
      if (!k) refuse(l, Rule::capture, "captured variable " + c.name + " not available in this scope");
      if (*k != kInt && *k != kBool && *k != kStr && *k != kFloat)
        refuse(l, Rule::capture, scalarCapturesOnly(c.name, *k));
      std::string src = v;
      if (auto* a = envAliasOf(v)) src = *a;
      std::string field = env + "->" + captureFieldName(c.name);
      line(field + " = " + src + ";");
      if (c.kind == kStr) line("vorn_retain(" + field + ");");
    }
  }
  std::string text = "(vorn_fn_t){ .fn = (void*)" + fn + ", .env = " + env + " }";
  if (auto s = shared.liftedSigs->find(named->second); s != shared.liftedSigs->end()) local(text).sig = s->second;
  if (sig) local(text).sig = *sig;
  if (env != "NULL") registerFnTemp(env, text);
  return Val{text, kFunc};
}

bool cgen::fnInitFresh(const ast::Node* e) const {
  // A lambda's closure and a sub's function result are new references; a
  // name or a parameter is borrowed.
  return ast::isa<ast::LambdaExpr>(e) || ast::isa<ast::CallExpr>(e);
}

void cgen::emitFnBinding(const ast::BindingStmt* st, const std::string& c, const std::string& value) {
  // A Match callback is a bare C function pointer, the other function
  // values a closure pair: one local cannot hold both.
  bool callback = localFlag(value, &localInfo::matchCallbackFn) || localFlag(value, &localInfo::matchCallback);
  if (auto k = kindOf(c); k && *k == kFunc && localFlag(c, &localInfo::matchCallback) != callback)
    refuse(st, Rule::rebind,
           "codegen cannot rebind " + st->Name + " between a replace_with callback and another function");
  if (callback) {
    local(c).matchCallback = true;
    declare(c, st->Name, kFunc, st);
    line(c + " = " + value + ";");
    return;
  }
  noteFnLocal(c, value);
  declare(c, st->Name, kFunc, st);
  bool fresh = fnInitFresh(st->Init);
  const std::string& key = escapeKey(c);
  // A rebinding releases the old closure; so does a first binding inside a
  // loop, which runs again on every pass (the local starts with no
  // environment, so the first pass releases nothing).
  bool inLoop = loopDepth > 0 && !localFlag(c, &localInfo::param) && !strEscaped.contains(key) && !strNoRelease.contains(key);
  if (localFlag(c, &localInfo::fnBound) || inLoop) {
    std::string t = newTempName();
    decls += "\tvorn_fn_t " + t + " = {0};\n";
    line(t + " = " + value + ";");
    if (fresh) {
      transferFnTemp(value, 0);
    } else {
      line("vorn_retain(" + t + ".env);");
    }
    if (!strEscaped.contains(key) && !strNoRelease.contains(key)) line("vorn_release(" + c + ".env);");
    line(c + " = " + t + ";");
    if (!localFlag(c, &localInfo::fnBound) && !strNoRelease.contains(key)) {
      local(c).fnBound = true;
      ownedFns.push_back(c);
    }
    return;
  }
  line(c + " = " + value + ";");
  if (fresh) {
    transferFnTemp(value, 0);
  } else {
    line("vorn_retain(" + c + ".env);");
  }
  if (!strNoRelease.contains(key)) {
    local(c).fnBound = true;
    ownedFns.push_back(c);
  }
}

// ---- bindings held in cells --------------------------------------------------

void cgen::emitCellBinding(const ast::BindingStmt* st, const Target& target, const Val& v, bool fresh) {
  const std::string& c = target.cname;
  if (v.kind == kNever) return;
  if (v.kind != kInt && v.kind != kBool && v.kind != kStr && v.kind != kFloat)
    refuse(st, Rule::capture, scalarCapturesOnly(st->Name, v.kind));
  std::string cell;  // the pointer of the cell the name holds now, if any
  if (auto* e = envCellOf(c)) {
    cell = *e;
  } else if (cellOf(c)) {
    cell = c;
  } else if (kindOf(c) || listOf(c) || mapOf(c)) {
    notSupported(st, Rule::capture, "a captured mutable binding whose name another local of the function holds");
  }
  if (!cell.empty() && (*kindOf(c)) != v.kind)
    refuse(st, Rule::rebind,
           "codegen cannot rebind " + st->Name + " from " + std::string(name(*kindOf(c))) + " to " +
               std::string(name(v.kind)));
  // A new binding gets a new cell; the one of an earlier pass through the
  // same statements stays with the closures that captured it. Rebinding a
  // binding that exists stores into its cell.
  bool inScope = !scopes.empty() && scopes.back().contains(st->Name);
  bool newCell = !envCellOf(c) && target.own && !inScope;
  if (localFlag(c, &localInfo::viewCell)) {
    // The binding the block's closures were promised: into their cell,
    // made here when none of them was made on this pass.
    std::string ct(scalarCType(v.kind));
    std::string t = newTempName();
    decls += "\t" + ct + " " + t + (v.kind == kStr ? " = VORN_EMPTY_STR;\n" : " = 0;\n");
    line(t + " = " + v.text + ";");
    if (v.kind == kStr && !fresh) line("vorn_retain(" + t + ");");
    line("if (" + c + " == NULL) " + c + " = (" + ct + "*)vorn_alloc(VORN_KIND_ENV, " + (v.kind == kStr ? "1" : "0") +
         ", sizeof(" + ct + "));");
    if (v.kind == kStr) line("else vorn_release(*" + c + ");");
    line("*" + c + " = " + t + ";");
    return;
  }
  std::string ct(scalarCType(v.kind));
  std::string t = newTempName();
  decls += "	" + ct + " " + t + (v.kind == kStr ? " = VORN_EMPTY_STR;\n" : " = 0;\n");
  line(t + " = " + v.text + ";");
  if (v.kind == kStr && !fresh) line("vorn_retain(" + t + ");");
  if (newCell) {
    if (cell.empty()) {
      decls += "	" + ct + "* " + c + " = NULL;\n";
      local(c).cell = v.kind;
      local(c).kind = v.kind;
      local(c).envAlias = "(*" + c + ")";
      ownedCells.push_back(c);
    }
    line("vorn_release(" + c + ");");
    line(c + " = (" + ct + "*)vorn_alloc(VORN_KIND_ENV, " + (v.kind == kStr ? "1" : "0") + ", sizeof(" + ct + "));");
    line("*" + c + " = " + t + ";");
    return;
  }
  if (v.kind == kStr) line("vorn_release(*" + cell + ");");
  line("*" + cell + " = " + t + ";");
}

std::string cgen::cellForCapture(const ast::Node* at, const std::string& source, ctype kind) {
  // A block around the closure that binds the name later: the closure reads
  // that binding once made, through the block's view cell.
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    if (it->contains(source)) break;
    auto view = it->find("view:" + source);
    if (view == it->end()) continue;
    const std::string& vc = view->second.cname;
    const Local* outer = nullptr;
    for (auto o = std::next(it); o != scopes.rend() && !outer; ++o)
      if (auto f = o->find(source); f != o->end()) outer = &f->second;
    if (!outer) break;
    // An outer mutable binding is assigned, not shadowed, by a binding
    // without `mut`: the closure reads it itself.
    if (outer->mut && !view->second.mut) break;
    if (outer->mut)
      notSupported(at, Rule::capture, "a closure over " + source +
                           " that a later `mut` binding in its block shadows while an outer mutable " + source +
                           " is visible");
    std::string src = outer->cname;
    if (auto* a = envAliasOf(src)) src = *a;
    if ((*kindOf(vc)) != kind) refuse(at, Rule::capture, scalarCapturesOnly(source, *kindOf(vc)));
    std::string ct(scalarCType(kind));
    line("if (" + vc + " == NULL) {");
    indentIn();
    line(vc + " = (" + ct + "*)vorn_alloc(VORN_KIND_ENV, " + (kind == kStr ? "1" : "0") + ", sizeof(" + ct + "));");
    line("*" + vc + " = " + src + ";");
    if (kind == kStr) line("vorn_retain(*" + vc + ");");
    indentOut();
    line("}");
    line("vorn_retain(" + vc + ");");
    return vc;
  }
  std::string v = resolveName(source);
  if (auto* e = envCellOf(v)) {
    line("vorn_retain(" + *e + ");");
    return *e;
  }
  if (cellOf(v)) {
    line("vorn_retain(" + v + ");");
    return v;
  }
  // Bound here outside a cell (a parameter, a loop variable, a binding
  // without `mut`): nothing rebinds it, so a cell of its own holds a copy.
  auto k = kindOf(v);
  // A cell holds one scalar; a closure that must see the later bindings
  // of a collection has none to read them from.
  if (mapOf(v) && (!k || *k == kMap))
    notSupported(at, Rule::capture, "a closure over " + source + ", a Map the function binds more than once");
  if (listOf(v) && (!k || *k == kList))
    notSupported(at, Rule::capture, "a closure over " + source + ", a List the function binds more than once");
  if (!k && (listOf(v) || mapOf(v))) refuse(at, Rule::capture, scalarCapturesOnly(source, listOf(v) ? kList : kMap));
  if (!k) refuse(at, Rule::capture, "captured variable " + source + " not available in this scope");
  if (*k != kind || (kind != kInt && kind != kBool && kind != kStr && kind != kFloat))
    refuse(at, Rule::capture, scalarCapturesOnly(source, *k));
  std::string src = v;
  if (auto* a = envAliasOf(v)) src = *a;
  std::string ct(scalarCType(kind));
  std::string t = newTempName();
  decls += "	" + ct + "* " + t + " = NULL;\n";
  line(t + " = (" + ct + "*)vorn_alloc(VORN_KIND_ENV, " + (kind == kStr ? "1" : "0") + ", sizeof(" + ct + "));");
  line("*" + t + " = " + src + ";");
  if (kind == kStr) line("vorn_retain(*" + t + ");");
  return t;
}

// ---- calls through function values ----------------------------------------------

Val cgen::funcLocalCall(const ast::CallExpr* c, const std::string& v) {
  if (localFlag(v, &localInfo::matchCallback)) {
    if (c->Args.size() != 1)
      refuse(c, Rule::checked, "function expects 1 argument, got " + std::to_string(c->Args.size()));
    Val a = expr(c->Args[0]);
    if (a.kind != kMatch)
      refuse(c, Rule::checked, "function expects a Match argument, got " + std::string(name(a.kind)));
    return Val{v + "(" + a.text + ")", kStr};
  }
  // The kinds are settled before any argument is lowered, so each argument
  // is lowered once whatever the result's kind.
  std::vector<ctype> params;
  ctype ret = kInt;
  const typecheck::Func* sig = typecheck::CallSig(info, c);
  // A function result is known only from a lifted lambda that yields one;
  // the checker's word alone gives no signature to call it by.
  bool funcResult = retKindOf(v) && (*retKindOf(v)) == kFunc;
  if (localFlag(v, &localInfo::sigParam)) sig = nullptr;
  if (!funcResult && sig && sig->Ret && sig->Ret->kind() == typecheck::TypeKind::Func)
    notSupported(c, Rule::funcResult, "calls of function values that return functions");
  if (funcResult) sig = nullptr;
  Found sigRet = sig ? ctypeFromCheckedType(sig->Ret) : Found{};
  // A signature typed by type parameters says less than the closure this
  // function holds.
  if (sig && paramKindsOf(v) && std::ranges::any_of(sig->Params, typeHasOpenParams)) sig = nullptr;
  if (sig && sigRet.found) {
    if (c->Args.size() != sig->Params.size())
      refuse(c, Rule::checked,
             "function expects " + std::to_string(sig->Params.size()) + " arguments, got " +
                 std::to_string(c->Args.size()));
    for (const typecheck::Type* p : sig->Params) {
      Found k = ctypeFromCheckedType(p);
      params.push_back(k.found ? k.kind : kInt);
    }
    ret = sigRet.kind;
  } else {
    int arity = arityOf(v) ? (*arityOf(v)) : 0;
    if (static_cast<int>(c->Args.size()) != arity)
      refuse(c, Rule::checked,
             "function expects " + std::to_string(arity) + " arguments, got " + std::to_string(c->Args.size()));
    if (auto* p = paramKindsOf(v)) params = *p;
    params.resize(c->Args.size(), kInt);
    if (auto* r = retKindOf(v)) ret = *r;
  }
  // A class, enum, Option or Result a function value returns has no
  // storage of its own here: taken as an Int, it would print as a number.
  if (const typecheck::Type* t = checkedType(c)) {
    namespace tc = typecheck;
    bool carrier = tc::is<tc::Option>(t) || tc::is<tc::Result>(t);
    ctype want = carrier ? kOptRes : tc::is<tc::EnumType>(t) ? kEnum : tc::is<tc::ClassType>(t) ? kClass : ret;
    if (ret != want)
      notSupported(c, Rule::funcResult, "calls of function values that return a class, enum, Option or Result");
  }
  // A lambda without parameters was lifted with the one parameter "$_".
  std::vector<ctype> declared = params;
  if (auto p = paramKindsOf(v); p && p->size() > declared.size())
    declared = *p;
  std::size_t mark = strTempMark();
  std::vector<Val> args;
  for (std::size_t i = 0; i < c->Args.size(); ++i) {
    if (mayWriteStatements(c->Args[i]))
      for (Val& earlier : args) pin(earlier);
    Val a = params[i] == kStr ? borrowedExpr(c->Args[i]) : expr(c->Args[i]);
    if (a.kind != params[i] && a.kind != kNever) {
      // A parameter's function was built where the caller wrote it: the
      // lambda to annotate is there, not here.
      auto* callee = ast::dynCast<ast::IdentExpr>(c->Callee);
      std::string what = callee && localFlag(v, &localInfo::sigParam)
                             ? "the function given to " + callee->Name + " to take "
                             : "this function value to take ";
      refuse(c->Args[i], Rule::lambdaParamTypes,
             "codegen built " + what + std::string(name(params[i])) + ", got " + std::string(name(a.kind)) +
                 "; annotate the lambda's parameter types");
    }
    args.push_back(a);
  }
  std::vector<std::string> texts;
  for (const Val& a : args) texts.push_back(a.text);
  for (std::size_t i = texts.size(); i < declared.size(); ++i) texts.push_back(carrierZero(declared[i]));
  Val r{funcValueCall(resolveFuncRef(v), ret, declared, texts), ret};
  if (ret == kFunc) {
    // A closure the caller owns, released when the statement ends unless a
    // binding takes it over.
    std::string t = newTempName();
    decls += "\tvorn_fn_t " + t + " = {0};\n";
    line(t + " = " + r.text + ";");
    local(t).kind = kFunc;
    if (auto in = retLambdaOf(v); in)
      if (auto s = shared.liftedSigs->find(*in); s != shared.liftedSigs->end()) local(t).sig = s->second;
    registerFnTemp(t + ".env", t);
    r.text = t;
  }
  return settleArgTemps(r, mark);
}

}  // namespace vorn::codegen
