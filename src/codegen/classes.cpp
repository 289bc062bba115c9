// Classes: construction (a generic class specialised by the kinds of its
// field values), field access, method calls and class values in bindings.
// A class value is a C struct held by value; the descriptor of the C text of
// every class value the function knows (locals, parameters, call results,
// compound literals) holds its class key. Each field value of a construction is
// lowered once: the kinds that pick the specialisation are those of the
// very values the literal holds, so side effects run once.
// Tested by the native programs under tests/programs/native/classes*.vorn.
#include "codegen/generics.h"
#include "typecheck/info.h"

namespace vorn::codegen {

namespace {

const ast::SubDecl* classMethod(const ast::ClassDecl* d, std::string_view m) {
  for (const ast::SubDecl* s : d->Subs)
    if (s->Name == m && !s->Params.empty() && s->Params[0]->Name == "$self") return s;
  return nullptr;
}

const ast::ClassDecl* classDecl(const cgen& g, const std::string& key) {
  auto it = g.shared.classes->find(key);
  return it == g.shared.classes->end() ? nullptr : it->second;
}

std::string kindName(ctype k) { return std::string(name(k)); }

}  // namespace

void declareStruct(std::string& decls, std::string_view type, std::string_view cname) {
  decls += '\t';
  decls += type;
  decls += ' ';
  decls += cname;
  decls += " = {0};\n";
}

namespace {

}  // namespace

namespace {

// The List fields of a class: C member and element kind.
std::vector<std::pair<std::string, ctype>> listFields(const cgen& g, const std::string& key) {
  std::vector<std::pair<std::string, ctype>> out;
  if (const ast::ClassDecl* d = classDecl(g, key))
    for (const ast::Field* f : d->Fields)
      if (NativeField nf = classFieldNativeType(f->TypeAnn); nf.found && nf.kind == kList)
        out.emplace_back(cFieldName(f->Name), nf.elem);
  return out;
}

// The Str fields of a class, by C member.
std::vector<std::string> strFields(const cgen& g, const std::string& key) {
  std::vector<std::string> out;
  if (const ast::ClassDecl* d = classDecl(g, key))
    for (const ast::Field* f : d->Fields)
      if (NativeField nf = classFieldNativeType(f->TypeAnn); nf.found && nf.kind == kStr)
        out.push_back(cFieldName(f->Name));
  return out;
}

bool hasCounted(const cgen& g, const std::string& key) {
  return !listFields(g, key).empty() || !strFields(g, key).empty();
}

// The counted storage of one List field of a class value, as a handle the
// temporaries and bindings of lists release.
listRef heapSlice(const std::string& x, ctype elem) {
  listRef l = sliceListRef(x, elem);
  l.borrowed = false;
  l.heap = true;
  return l;
}

listRef fieldStorage(const std::string& x, const std::string& field, ctype elem) {
  return heapSlice(x + "." + field, elem);
}

}  // namespace

Val cgen::holdClass(const std::string& key, const std::string& text, bool fresh) {
  Val v = holdKeyedStruct(key, text, kClass);
  const std::string& t = v.text;
  // A returned class value carries a reference to its lists and texts for
  // the caller.
  if (fresh) {
    for (const auto& [f, elem] : listFields(*this, key))
      registerListTempStorage(fieldStorage(t, f, elem), t + "." + f + ".data");
    for (const std::string& f : strFields(*this, key)) registerStrElemTemp(t + "." + f);
  }
  return v;
}

// A class or enum value held in a fresh temporary of its struct, entered
// under its key.
Val cgen::holdKeyedStruct(const std::string& key, const std::string& text, ctype kind) {
  std::string t = newTempName();
  declareStruct(decls, cTypeName(key), t);
  line(t + " = " + text + ";");
  local(t).kind = kind;
  local(t).*structKeyFact(kind) = key;
  return Val{t, kind};
}

std::vector<std::pair<std::string, ctype>> cgen::classListFields(const std::string& key) const {
  return listFields(*this, key);
}

std::vector<std::string> cgen::classStrFields(const std::string& key) const { return strFields(*this, key); }

bool cgen::classHasCounted(const std::string& x) const {
  auto it = classKeyOf(x);
  return it && hasCounted(*this, *it);
}

void cgen::retainClassCounted(const std::string& x) {
  auto it = classKeyOf(x);
  if (!it) return;
  for (const auto& [f, elem] : listFields(*this, *it)) line("vorn_retain(" + x + "." + f + ".data);");
  for (const std::string& f : strFields(*this, *it)) line("vorn_retain(" + x + "." + f + ");");
}

// Lowers each field value once, picks the specialisation from their kinds
// when the class is generic, and forms the compound literal.
Val cgen::classConstruction(const std::string& key, const ast::ClassDecl* d, const ast::CallExpr* c) {
  bool generic = !d->TypeParams.empty();
  std::vector<Val> values;
  std::vector<ctype> listElems;  // of the List fields, in order
  std::vector<std::string> tags;
  Substitution bindings;
  for (const ast::Field* f : d->Fields) {
    std::string bare = bareFieldName(f->Name);
    const ast::Node* v = c->namedArg(bare);
    if (!v) refuse(c, Rule::checked, "missing field " + bare + " in construction of " + key);
    // The field's own kind is the cause, not the value given for it.
    if (!generic && !classFieldNativeType(f->TypeAnn).found)
      refuse(f, Rule::classField,
             "codegen supports class field " + f->Name + " as Int, Bool, Str, Float, or List[scalar] only");
    if (generic && unsupportedGenericAnnotation(f->TypeAnn, d->TypeParams))
      refuse(c, Rule::classField,
             "generic class " + key + " field " + bare + " has unsupported type " +
                 (f->TypeAnn ? f->TypeAnn->String() : std::string("?")) +
                 " for monomorphization; codegen supports scalar and List[scalar] generic fields only");
    // Fields run in declaration order, as the interpreter evaluates them
    // (not in the order written): the earlier values are computed before
    // this one runs code of its own.
    if (mayWriteStatements(v))
      for (Val& earlier : values)
        if (earlier.kind != kList) pin(earlier);
    if ((f->TypeAnn && f->TypeAnn->Name == "List") || isListExpr(v)) {
      // The class value keeps a copy of its own, owned like a list value:
      // held by the statement, taken over by a binding, handed to a caller.
      // An empty literal takes its element type from the field.
      if (auto* e = ast::dynCast<ast::ListLiteral>(v); e && e->Elems.empty() && !generic)
        if (NativeField nf = classFieldNativeType(f->TypeAnn); nf.found && nf.kind == kList) {
          listRef shape;
          shape.valT = nf.elem;
          emptyListShape = shape;
        }
      auto l = list(v);
      if (l.valT > kFloat)
        refuse(c, Rule::classField,
               "generic class " + key + " field " + bare + " binds to List[" + kindName(l.valT) +
                   "]; codegen supports scalar and List[scalar] generic fields only");
      if (generic) {
        ast::TypeExpr* concrete = bareTypeExpr("List");
        concrete->Params.push_back(bareTypeExpr(kindName(l.valT)));
        tags.push_back("List_" + kindName(l.valT));
        bindTypeParamsFromAnnotation(f->TypeAnn, concrete, d->TypeParams, bindings);
      }
      std::string copy = sliceFromList(l);
      registerListTempStorage(heapSlice(copy, l.valT), copy + ".data");
      values.push_back(Val{copy, kList});
      listElems.push_back(l.valT);
      continue;
    }
    if (ast::isa<ast::MapLiteral>(v))
      refuse(c, Rule::classField,
             "generic class " + key + " field " + bare +
                 " binds to a Map value; codegen supports scalar and List[scalar] generic fields only");
    // A Str field holds a reference of its own, like a List field's copy:
    // held by the statement, retained by a binding, handed to a caller.
    std::size_t mark = strTempMark();
    Val val = expr(v);
    if (val.kind == kStr) {
      std::string t = materializeStrTemp(val.text);
      if (strInitFresh(v))
        transferStrTemp(val.text, mark);
      else
        line("vorn_retain(" + t + ");");
      releaseStrTempsFrom(mark);
      registerStrElemTemp(t);
      val.text = t;
    }
    if (generic) {
      if (val.kind == kNever)
        refuse(c, Rule::classField,
               "codegen cannot infer generic class " + key + " field " + bare + " from diverging expression");
      if (val.kind > kFloat)
        refuse(c, Rule::classField,
               "generic class " + key + " field " + bare + " has unsupported type " + kindName(val.kind) +
                   " for monomorphization; codegen supports scalar and List[scalar] generic fields only");
      ast::TypeExpr* concrete = bareTypeExpr(kindName(val.kind));
      tags.push_back(concrete->Name);
      bindTypeParamsFromAnnotation(f->TypeAnn, concrete, d->TypeParams, bindings);
    }
    values.push_back(val);
  }
  std::string k = key;
  const ast::ClassDecl* decl = d;
  if (generic) {
    k = key + "__" + joinTags(tags);
    if (auto it = shared.classes->find(k); it != shared.classes->end()) {
      decl = it->second;
    } else {
      ast::ClassDecl* clone = cloneClassDeclForSpec(d, bindings, tags);
      (*shared.classes)[k] = clone;
      decl = clone;
    }
  }
  std::size_t listIndex = 0;
  std::string lit = "(";
  lit += cTypeName(k);
  lit += "){";
  for (std::size_t i = 0; i < decl->Fields.size(); ++i) {
    const ast::Field* f = decl->Fields[i];
    NativeField nf = classFieldNativeType(f->TypeAnn);
    if (!nf.found)
      refuse(d->Fields[i], Rule::classField,
             "codegen supports class field " + f->Name + " as Int, Bool, Str, Float, or List[scalar] only");
    const Val& v = values[i];
    if (nf.kind == kList && v.kind == kList && nf.elem != listElems[listIndex++])
      refuse(c->namedArg(bareFieldName(f->Name)), Rule::checked,
             "class field " + k + "." + bareFieldName(f->Name) + " expects List[" + kindName(nf.elem) + "], got List[" +
                 kindName(listElems[listIndex - 1]) + "]");
    if (v.kind != nf.kind && v.kind != kNever)
      refuse(c->namedArg(bareFieldName(f->Name)), Rule::checked,
             "class field " + k + "." + bareFieldName(f->Name) + " expects " + kindName(nf.kind) + ", got " +
                 kindName(v.kind));
    if (i) lit += ", ";
    lit += v.kind == kNever ? std::string(nf.kind == kStr ? "VORN_EMPTY_STR" : nf.kind == kFloat ? "0.0" : "0LL")
                            : v.text;
  }
  lit += "}";
  if (!c->Args.empty()) refuse(c, Rule::checked, "class construction does not support positional args for codegen");
  local(lit).classKey = k;
  return Val{lit, kClass};
}

std::pair<std::string, std::string> cgen::classValueExpr(const ast::Node* e) {
  Val v = expr(e);
  if (v.kind != kClass) refuse(e, Rule::checked, "codegen requires a class instance here, got " + kindName(v.kind));
  auto it = classKeyOf(v.text);
  if (!it) refuse(e, Rule::internal, "codegen lost track of the class of this value");
  return std::pair{v.text, *it};
}

Val cgen::classMethodCall(const std::string& key, const std::string& recv, const ast::CallExpr* c) {
  const std::string& m = ast::cast<ast::FieldExpr>(c->Callee)->Name;
  const ast::ClassDecl* d = classDecl(*this, key);
  const ast::SubDecl* method = d ? classMethod(d, m) : nullptr;
  if (!method) refuse(c, Rule::methodCall, "class " + key + " has no method " + m);
  if (!method->TypeParams.empty()) {
    // The specialised call lowers its receiver itself: only a name, which
    // reads the same value again, is safe to hand on.
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!f || !ast::isa<ast::IdentExpr>(f->Object)) {
      // A computed receiver was lowered once already: its value is passed.
      if (auto g = genericMethodCallOn(c, Val{recv, kClass})) return *g;
      refuse(c, Rule::genericCall, "codegen could not specialize generic method " + key + "." + m);
    }
    if (auto g = maybeGenericCall(c)) return *g;
    refuse(c, Rule::internal, "codegen could not specialize generic method " + key + "." + m);
  }
  if (method->Params.size() != c->Args.size() + 1)
    refuse(c, Rule::checked,
           "method " + key + "." + m + " expects " + std::to_string(method->Params.size() - 1) + " arguments, got " +
               std::to_string(c->Args.size()));
  // The receiver, then the arguments left to right: an earlier one is
  // computed before a later one runs code of its own.
  std::vector<Val> lowered{Val{recv, kClass}};
  for (std::size_t i = 0; i < c->Args.size(); ++i) {
    const ast::Param* p = method->Params[i + 1];
    Found k = ctypeFromTypeExpr(p->TypeAnn);
    if (!p->TypeAnn || !p->TypeAnn->Params.empty() || !k.found || (k.kind != kInt && k.kind != kFloat) ||
        (p->TypeAnn->Name != "Int" && p->TypeAnn->Name != "Float"))
      refuse(method, Rule::methodParam,
             "codegen requires method " + key + "." + m + " parameter " + p->Name + " to be Int or Float");
    if (mayWriteStatements(c->Args[i]))
      for (Val& earlier : lowered) pin(earlier);
    std::string a = exprOfType(c->Args[i], k.kind, "method parameter " + key + "." + m + "." + p->Name);
    lowered.push_back(Val{a, k.kind});
  }
  std::string text = subCName("", key, "", m) + "(";
  for (std::size_t i = 0; i < lowered.size(); ++i) text += (i ? ", " : "") + lowered[i].text;
  text += ")";
  const ast::TypeExpr* ret = method->RetType;
  if (auto [ck, ok] = classReturnName(method, unitOf(method), *shared.classes); ok) return holdClass(ck, text, true);
  // Carriers and enums are held in temporaries of their structs.
  if (auto st = structCallResult(method, text)) return *st;
  static constexpr std::pair<std::string_view, ctype> kPlain[] = {
      {"Str", kStr}, {"Float", kFloat}, {"Unit", kUnit}, {"Bush", kBush}};
  for (auto [n, k] : kPlain)
    if (annotationNames(ret, n)) return Val{text, k};
  // Lists, maps and functions need storage of their own: refused rather
  // than passed off as Int.
  if (ret && (ret->Name == "List" || ret->Name == "Map" || ret->Name == "Option" || ret->Name == "Result"))
    notSupported(c, Rule::methodResult, "calls of methods returning " + ret->Name);
  if (annotationNames(ret, "Func") || subReturnsFunc(method))
    notSupported(c, Rule::methodResult, "calls of methods returning functions");
  if (!ret) {
    const typecheck::Func* sig = typecheck::SubSig(info, method);
    if (sig && !ctypeFromCheckedType(sig->Ret).found)
      notSupported(c, Rule::methodResult, "calls of methods returning " + sig->Ret->String());
  }
  if (annotationNames(ret, "Bool")) return Val{text, checkedScalarType(c, kBool)};
  Found inferred = inferredScalarRet(info, method);
  return Val{text, checkedScalarType(c, inferred.found ? inferred.kind : kInt)};
}

Val cgen::fieldExpr(const ast::FieldExpr* e) {
  if (auto* id = ast::dynCast<ast::IdentExpr>(e->Object)) {
    std::string c = resolveName(id->Name);
    if (auto* it = classKeyOf(c)) {
      // A class value a closure captured is read through its environment.
      auto alias = envAliasOf(c);
      return classFieldAccess(*it, !alias ? c : *alias, e->Name, e);
    }
  }
  // A type's name before a dot names its associated function, which the
  // interpreter makes a function value of (refused by the acceptance pass).
  refuseDecided(shared.decided, e);
  Val o = expr(e->Object);
  switch (o.kind) {
    case kClass: {
      auto it = classKeyOf(o.text);
      if (!it) refuse(e, Rule::internal, "codegen lost track of the class of this value");
      return classFieldAccess(*it, o.text, e->Name, e);
    }
    case kMatch:
    case kBush:
      if (e->Name != "text")
        refuse(e, Rule::checked, std::string(o.kind == kMatch ? "Match" : "Bush") + " has no field " + e->Name);
      // A node's text is made on first use and kept with the node.
      if (o.kind == kBush) return Val{"vorn_bush_text(" + o.text + ")", kStr};
      return Val{o.text + "->text", kStr};
    case kNever: return o;
    default:
      refuse(e, Rule::checked, "unsupported field access for codegen");
  }
}

Val cgen::classFieldAccess(const std::string& key, const std::string& recv, const std::string& field,
                           const ast::Node* n) {
  const ast::ClassDecl* d = classDecl(*this, key);
  const ast::Field* found = nullptr;
  if (d)
    for (const ast::Field* f : d->Fields)
      if (bareFieldName(f->Name) == field) {
        found = f;
        break;
      }
  if (!found) refuse(n, Rule::checked, "class " + key + " has no field " + field);
  NativeField nf = classFieldNativeType(found->TypeAnn);
  if (!nf.found)
    refuse(found->Pos.Line ? static_cast<const ast::Node*>(found) : n, Rule::classField,
           "codegen supports class field " + key + "." + field + " as Int, Bool, Str, Float, or List[scalar] only");
  // A field of a compound literal is read from a temporary: C cannot take a
  // member of the literal text where the receiver is reused.
  std::string r = recv;
  if (!r.empty() && r[0] == '(') r = holdClass(key, recv).text;
  std::string text = r + "." + cFieldName(field);
  if (nf.kind == kList) local(text).list = sliceListRef(text, nf.elem);  // a borrowed view
  return Val{text, nf.kind};
}

std::optional<Val> cgen::maybeClassCall(const ast::CallExpr* c) {
  using namespace ast;
  if (!c->Named.empty()) {
    std::string key;
    if (auto* q = dynCast<QualifiedExpr>(c->Callee)) key = moduleKey(q->Module) + "." + q->Member;
    else if (auto* p = dynCast<PascalExpr>(c->Callee)) key = resolveDeclKey(*shared.classes, moduleAlias, p->Name).first;
    if (auto it = shared.classes->find(key); !key.empty() && it != shared.classes->end())
      return classConstruction(key, it->second, c);
    return std::nullopt;
  }
  auto* f = dynCast<FieldExpr>(c->Callee);
  if (!f) return std::nullopt;
  if (auto* id = dynCast<IdentExpr>(f->Object)) {
    std::string cn = resolveName(id->Name);
    if (auto* it = classKeyOf(cn)) {
      auto alias = envAliasOf(cn);
      return classMethodCall(*it, !alias ? cn : *alias, c);
    }
    return std::nullopt;
  }
  // A module's class named in place (`geo::Point.at(1, 2)`) is no value:
  // the call is of an associated function.
  if (auto* q = dynCast<QualifiedExpr>(f->Object); q && shared.classes->contains(moduleKey(q->Module) + "." + q->Member))
    return std::nullopt;
  // A receiver that is itself a call or a field: taken only when its type
  // is known to be a class, so other receivers are lowered once, elsewhere.
  if (!typecheck::as<typecheck::ClassType>(freshExprType(f->Object))) return std::nullopt;
  Val o = expr(f->Object);
  if (o.kind != kClass) notSupported(c, Rule::internal, "method calls on a " + kindName(o.kind) + " value");
  auto it = classKeyOf(o.text);
  if (!it) refuse(c, Rule::internal, "codegen lost track of the class of this value");
  std::string key = *it;
  std::string recv = o.text[0] == '(' ? holdClass(key, o.text).text : o.text;
  return classMethodCall(key, recv, c);
}

void cgen::bindPrivateFields(const std::string& classKey, const ast::SubDecl* method) {
  if (method->Params.empty() || method->Params[0]->Name != "$self") return;
  const ast::ClassDecl* d = classDecl(*this, classKey);
  if (!d) return;
  std::string self = mangle("$self");
  for (const ast::Field* f : d->Fields) {
    if (f->Name.size() < 3 || f->Name[1] != '!') continue;
    // Only fields the body names: an unused field of a kind the back end
    // cannot store must not refuse the method.
    bool used = false;
    walkTree(method->ExprBody ? static_cast<const ast::Node*>(method->ExprBody) : method->Body,
             [&](const ast::Node* n) {
               if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && id->Name == f->Name) used = true;
               if (auto* lit = ast::dynCast<ast::StringLiteral>(n); lit && lit->Value.find(f->Name) != std::string::npos)
                 used = true;  // read by an interpolated piece
             });
    if (!used) continue;
    std::string bare = bareFieldName(f->Name);
    NativeField nf = classFieldNativeType(f->TypeAnn);
    if (!nf.found)
      refuse(method, Rule::classField,
             "codegen supports class field " + classKey + "." + bare +
                 " as Int, Bool, Str, Float, or List[scalar] only");
    // The member is read in place, like a parameter: borrowed, never
    // owned or released by the method.
    std::string c = self + "." + cFieldName(bare);
    local(c).param = true;
    local(c).kind = nf.kind;
    if (nf.kind == kList) local(c).list = sliceListRef(c, nf.elem);
    enterBinding(f->Name, {c, true}, false);
  }
}

void cgen::bindClass(const ast::BindingStmt* st, const std::string& c, const std::string& value) {
  auto it = classKeyOf(value);
  if (!it || !hasCounted(*this, *it))
    return bindKeyedStruct(st, c, value, kClass, "class of this value", "class");
  const std::string key = *it;
  auto fields = listFields(*this, key);
  auto texts = strFields(*this, key);
  if (auto* v = kindOf(c)) {
    auto old = classKeyOf(c);
    if (*v != kClass || !old || *old != key)
      refuse(st, Rule::rebind, "codegen cannot rebind " + st->Name + " to a different class");
  } else {
    local(c).kind = kClass;
    local(c).classKey = key;
    declareStruct(decls, cTypeName(key), c);
    // The binding owns a reference to each List field until the function
    // returns; the returns release it like a list binding's storage.
    // Entered under a key no C text spells: reads of the field register
    // their borrowed view under the field's own text.
    for (const auto& [f, elem] : fields) {
      std::string owner = c + "." + f + "#owned";
      local(owner).list = fieldStorage(c, f, elem);
      ownedLists.push_back(owner);
    }
    for (const std::string& f : texts) ownedStrs.push_back(c + "." + f);
  }
  // A new reference first, then the old one goes (a later pass of a loop,
  // or a rebinding; the first binding releases the zeroed NULL: nothing).
  std::string v = value[0] == '(' ? holdClass(key, value).text : value;
  for (const auto& [f, elem] : fields) line("vorn_retain(" + v + "." + f + ".data);");
  for (const std::string& f : texts) line("vorn_retain(" + v + "." + f + ");");
  for (const auto& [f, elem] : fields) line("vorn_release(" + c + "." + f + ".data);");
  for (const std::string& f : texts) line("vorn_release(" + c + "." + f + ");");
  line(c + " = " + v + ";");
}

}  // namespace vorn::codegen
