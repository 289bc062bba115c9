// Generic specialisation, the pure half: clones of generic classes and
// enums (the tags and substitutions they are made by are gentags.cpp's),
// and the finders that
// decide whether a call reaches a generic sub or method and build the
// record of the specialisation it needs. A plain sub with a parameter typed
// only `Func` is specialised the same way, by the signature of the function
// each call gives it. A copy of a generic sub shares the
// body of its declaration, so nothing here changes a body node; the only
// lasting effect of a finder is a class or enum clone entered in the shared
// tables when an annotation names a new instantiation.
// Tested by tests/unit/codegen_generics_test.cpp.
#include "codegen/generics.h"

#include <algorithm>
#include <cctype>

#include "codegen/lambda.h"
#include "typecheck/info.h"

namespace vorn::codegen {

namespace tc = typecheck;

// Null comes back both when no table of checker results was supplied and when the alias has no
// entry in it. The finders below pass the result on without telling the two cases apart.
const tc::TypeInfo* SpecTables::info(std::string_view alias) const {
  if (!infos) return nullptr;
  auto it = infos->find(alias);
  return it == infos->end() ? nullptr : it->second;
}

// ---- annotations ---------------------------------------------------------------

std::string joinTags(const std::vector<std::string>& tags) {
  // The separator goes in once something has been written, so {"Int", "Str"} gives "Int_Str" and a
  // single tag stands alone. An empty list gives an empty string, and a name built from it ends in
  // the bare "__".
  std::string out;
  for (const std::string& t : tags) {
    if (!out.empty()) out += '_';
    out += t;
  }
  return out;
}

// Walks the two annotations in step and records what stands where a type parameter stood. Map[Str,
// T] against Map[Str, Int] agrees on name and count, finds nothing to bind in Str, binds T to Int
// and returns true. False means that this call entered nothing in the table. A parameter met twice
// keeps the later binding.
bool bindTypeParamsFromAnnotation(const ast::TypeExpr* generic, ast::TypeExpr* concrete,
                                  const std::vector<std::string>& typeParams, Substitution& table) {
  if (!generic || !concrete) return false;
  if (generic->Params.empty() && isTypeParamName(generic->Name, typeParams)) {
    table[generic->Name] = concrete;
    return true;
  }
  // A differing name or argument count ends this branch alone; what sibling arguments have already
  // bound stays in the table.
  if (generic->Name != concrete->Name || generic->Params.size() != concrete->Params.size()) return false;
  bool any = false;
  // The recursive call stands to the left of `||` so that it runs for each argument. With the
  // operands swapped, the first success would short-circuit the rest, and in Map[K, V] only K
  // would be bound.
  for (std::size_t i = 0; i < generic->Params.size(); ++i)
    any = bindTypeParamsFromAnnotation(generic->Params[i], concrete->Params[i], typeParams, table) || any;
  return any;
}

// ---- clones --------------------------------------------------------------------

namespace {

// The new sub gets parameters and annotations of its own but points at the same body as the
// declaration, so a change to that body would show in every clone. TypeParams is copied as it is:
// a method with type parameters of its own is still generic inside the clone, and
// genericMethodSpecForCall specialises it later.
ast::SubDecl* cloneSubForClassSpec(const ast::SubDecl* s, const Substitution& table, const Rewriter& rewrite) {
  auto* out = ast::make<ast::SubDecl>();
  out->Pos = s->Pos;
  out->Pub = s->Pub;
  out->Name = s->Name;
  out->TypeParams = s->TypeParams;
  out->Body = s->Body;
  out->ExprBody = s->ExprBody;
  auto ann = [&](ast::TypeExpr* t) {
    // Substitution has to come before the rewrite, which recognises an instantiation by its
    // concrete arguments: Box[T] becomes Box[Int], and that becomes Box__Int. An empty rewriter
    // leaves the substituted annotation as it is.
    ast::TypeExpr* r = substituteTypeExpr(t, table);
    return rewrite ? rewrite(r) : r;
  };
  for (const ast::Param* p : s->Params) {
    auto* q = ast::make<ast::Param>();
    q->Pos = p->Pos;
    q->Name = p->Name;
    q->TypeAnn = ann(p->TypeAnn);
    out->Params.push_back(q);
  }
  out->RetType = ann(s->RetType);
  return out;
}

}  // namespace


namespace {

// Makes a rewriter for mentions of the class within its own methods. Annotations that name another
// type, have the wrong number of arguments or yield no tags pass through unchanged. The lambda
// holds the bare pointer, so the declaration must outlive the rewriter.
Rewriter classSpecAnnotationFlattener(const ast::ClassDecl* c) {
  return [c](ast::TypeExpr* t) -> ast::TypeExpr* {
    if (!t || t->Name != c->Name || c->TypeParams.empty() || t->Params.size() != c->TypeParams.size()) return t;
    auto [tags, ok] = fieldTagsFor(c, t->Params);
    if (!ok) return t;
    return bareTypeExpr(c->Name + "__" + joinTags(tags));
  };
}

}  // namespace

ast::ClassDecl* cloneClassDeclForSpec(const ast::ClassDecl* c, const Substitution& table,
                                      const std::vector<std::string>& tags) {
  // With this flattener a method of Box declared to return Box[T] returns Box__Int in the Int
  // clone, rather than an instantiation still written with brackets.
  return cloneClassDeclForSpecWithFlatten(c, table, tags, classSpecAnnotationFlattener(c));
}

// TypeParams stays empty in the clone, and that is how the lookups below tell a finished clone
// from a template. Fields must be copied one for one and in order, because ownerSpecBindings pairs
// the fields of template and clone by index to recover the type arguments.
ast::ClassDecl* cloneClassDeclForSpecWithFlatten(const ast::ClassDecl* c, const Substitution& table,
                                                 const std::vector<std::string>& tags, const Rewriter& rewrite) {
  auto* out = ast::make<ast::ClassDecl>();
  out->Pos = c->Pos;
  out->Pub = c->Pub;
  out->Name = c->Name + "__" + joinTags(tags);
  for (const ast::Field* f : c->Fields) {
    auto* g = ast::make<ast::Field>();
    g->Name = f->Name;
    // Fields get the substitution but not the rewriter, so a field typed by another instantiation
    // keeps its bracketed form, now with concrete arguments.
    g->TypeAnn = substituteTypeExpr(f->TypeAnn, table);
    out->Fields.push_back(g);
  }
  for (const ast::SubDecl* m : c->Subs) out->Subs.push_back(cloneSubForClassSpec(m, table, rewrite));
  return out;
}

// Variants and their parameters keep their number and order, as ownerSpecBindings walks template
// and clone side by side. As with classes, the clone's TypeParams is left empty, which marks it as
// no longer a template.
ast::EnumDecl* cloneEnumDeclForSpec(const ast::EnumDecl* e, const Substitution& table,
                                    const std::vector<std::string>& tags) {
  auto* out = ast::make<ast::EnumDecl>();
  out->Pos = e->Pos;
  out->Pub = e->Pub;
  out->Name = e->Name + "__" + joinTags(tags);
  for (const ast::VariantDecl* v : e->Variants) {
    auto* w = ast::make<ast::VariantDecl>();
    w->Name = v->Name;
    for (const ast::Param* p : v->Params) {
      auto* q = ast::make<ast::Param>();
      q->Pos = p->Pos;
      q->Name = p->Name;
      q->TypeAnn = substituteTypeExpr(p->TypeAnn, table);
      w->Params.push_back(q);
    }
    out->Variants.push_back(w);
  }
  // Enum[T] in a method annotation names the clone of those arguments.
  Rewriter rewrite = [e](ast::TypeExpr* t) -> ast::TypeExpr* {
    if (!t || t->Name != e->Name || e->TypeParams.empty() || t->Params.size() != e->TypeParams.size()) return t;
    std::vector<std::string> argTags;
    // One argument without a tag leaves the whole annotation as it was, since a name made from the
    // remaining tags would denote some other clone.
    for (const ast::TypeExpr* a : t->Params) {
      auto [tag, ok] = typeExprSpecTag(a);
      if (!ok) return t;
      argTags.push_back(tag);
    }
    return bareTypeExpr(e->Name + "__" + joinTags(argTags));
  };
  for (const ast::SubDecl* m : e->Subs) out->Subs.push_back(cloneSubForClassSpec(m, table, rewrite));
  return out;
}

// Builds a map from module-qualified variant name to the generic enum that declares it. The result
// depends on the order of units and declarations, since a later enum overrides an earlier one with
// the same variant name in the same module. Entries point into the syntax tree, which must outlive
// the map.
VariantTemplates genericEnumVariantTemplates(const std::vector<SpecUnit>& units) {
  VariantTemplates out;
  for (const SpecUnit& u : units)
    for (const ast::Node* d : u.prog->Decls) {
      auto* e = ast::dynCast<ast::EnumDecl>(d);
      if (!e) continue;
      std::string key = qualifyModuleName(u.alias, e->Name);
      for (const ast::VariantDecl* v : e->Variants) {
        std::string at = qualifyModuleName(u.alias, v->Name);
        // A plain enum's variant removes the entry rather than being skipped. If a generic enum
        // and then a plain one in the same module both declare Some, a call of Some must no longer
        // be taken for the generic one.
        if (e->TypeParams.empty()) out.erase(at);
        else out.insert_or_assign(at, VariantTemplate{key, e, v});
      }
    }
  return out;
}

// A bare name is sought in the module of `alias`, a qualified one in the module its import
// resolves to, and any other callee gives null. The result points into `templates`, so it is good
// only while that entry stays in the map.
const VariantTemplate* variantTemplateFor(const ast::CallExpr* c, std::string_view alias, const ImportKeys* imports,
                                          const VariantTemplates& templates) {
  std::string at;
  if (auto* p = ast::dynCast<ast::PascalExpr>(c->Callee)) at = qualifyModuleName(alias, p->Name);
  else if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee))
    at = qualifyModuleName(importedModuleKey(imports, alias, q->Module), q->Member);
  else return nullptr;
  auto it = templates.find(at);
  return it == templates.end() ? nullptr : &it->second;
}

// For a variant known by its name alone, without a call around it. The name is sought only in the
// module of `alias`; imports play no part.
const VariantTemplate* variantTemplateNamed(std::string_view name, std::string_view alias,
                                            const VariantTemplates& templates) {
  auto it = templates.find(qualifyModuleName(alias, std::string(name)));
  return it == templates.end() ? nullptr : &it->second;
}

// Does not return, since refuse throws. The remedy in the message works because an annotation
// supplies the type arguments that the variant's own arguments leave open.
void refuseUntypedVariant(const ast::Node* at, const VariantTemplate& t, std::string_view variant) {
  refuse(at, Rule::untypedConstructor,
         "codegen cannot tell which instance of generic enum " + t.decl->Name + " the variant " +
             std::string(variant) + " builds; bind it to a name annotated with the enum's type first");
}

// Infers the instance from the arguments. With Opt[T] and a variant Some holding one T, Some(3)
// binds T to Int, forms the key Opt__Int and returns that enum type if the table has it. No clone
// is made here, and null means that the call alone does not settle the instance.
const tc::Type* genericEnumSpecTypeForCall(const ast::CallExpr* c, std::string_view alias, const ImportKeys* imports,
                                           const VariantTemplates& templates, const Table<ast::EnumDecl*>& enums,
                                           const Typer& typer) {
  if (!c->Named.empty()) return nullptr;
  const VariantTemplate* t = variantTemplateFor(c, alias, imports, templates);
  if (!t || t->variant->Params.size() != c->Args.size()) return nullptr;
  Substitution bound;
  for (std::size_t i = 0; i < c->Args.size(); ++i) {
    const ast::TypeExpr* ann = t->variant->Params[i]->TypeAnn;
    // Only a parameter typed by a bare type parameter binds anything. One typed List[T] or Int is
    // passed over, so a T that occurs just inside List[T] stays unbound and the next loop gives
    // up.
    if (!ann || !ann->Params.empty() || !isTypeParamName(ann->Name, t->decl->TypeParams)) continue;
    MonoType m = monoSpecializeType(typer(c->Args[i]), false);
    if (!m.found) return nullptr;
    bound[ann->Name] = m.ann;
  }
  std::vector<std::string> tags;
  // Tags follow the order in which the enum declares its type parameters, not the order of the
  // arguments. For Pair[A, B] and a variant that takes a B and then an A, the arguments (1, "x")
  // give Pair__Str_Int. A binding with arguments of its own, such as List[Int], is not turned into
  // a tag here and ends in null.
  for (const std::string& p : t->decl->TypeParams) {
    auto b = bound.find(p);
    if (b == bound.end() || !b->second->Params.empty()) return nullptr;
    tags.push_back(b->second->Name);
  }
  std::string key = t->enumKey + "__" + joinTags(tags);
  return enums.contains(key) ? tc::newEnumType(key) : nullptr;
}

// Cuts a clone's key back to its template: "geo.Box__Int" gives "geo.Box". The search starts after
// the module part, so a "__" in a module's name is not mistaken for the start of the tags. A key
// without "__" comes back whole, and callers compare the result with their input to see whether
// they hold a clone.
std::string genericOwnerTemplateKey(std::string_view name) {
  std::size_t end = keyModuleEnd(name);
  std::size_t from = end == std::string_view::npos ? 0 : end + 1;
  std::size_t cut = name.find("__", from);
  return std::string(name.substr(0, cut));
}


// ---- checker types ---------------------------------------------------------------

MonoType monoTypeExprTag(const tc::Type* t) {
  // The tag is spelled from the annotation instead of being taken from m.tag, so a type that has
  // an annotation but no spelling as a tag counts as not found. The flag is false here because
  // this source passes true only for result types.
  MonoType m = monoSpecializeType(t, false);
  if (!m.found) return {};
  auto [tag, ok] = typeExprSpecTag(m.ann);
  if (!ok) return {};
  return {m.ann, tag, true};
}

namespace {

// The function tag of a function type over scalars: Func_Int_Bool.
std::pair<funcValueSig, std::string> monoFunctionSig(const tc::Type* t, bool& found) {
  // Cleared first so that each early return below reports failure; the pair means something only
  // when found ends up true. A function from Int and Str to Bool gives the kinds {kInt, kStr} with
  // kBool as result, and the tag Func_Int_Str_Bool.
  found = false;
  auto* f = tc::as<tc::Func>(t);
  if (!f) return {};
  funcValueSig sig;
  std::string tag = "Func";
  auto kind = [](const tc::Type* x, ctype& k) {
    std::string_view n = payloadName(x);
    if (n.empty()) return false;
    // Any non-empty name other than Int, Float and Str is taken as Bool. A further name from
    // payloadName would therefore need a case here and in openFunctionSig, or it would be compiled
    // as a Bool.
    k = n == "Int" ? kInt : n == "Float" ? kFloat : n == "Str" ? kStr : kBool;
    return true;
  };
  for (const tc::Type* p : f->Params) {
    ctype k;
    if (!kind(p, k)) return {};
    sig.params.push_back(k);
    tag += '_';
    tag += payloadName(p);
  }
  if (!kind(f->Ret, sig.ret)) return {};
  tag += '_';
  tag += payloadName(f->Ret);
  found = true;
  return {sig, tag};
}

}  // namespace

// Kinds without a case, kFunc among them, come out as Int. A caller that may hold a kFunc has to
// sort it out first, as buildOpenFuncSpec does before it types a result.
const tc::Type* typecheckTypeFromCType(ctype k) {
  switch (k) {
    case kBool: return tc::boolType();
    case kStr: return tc::strType();
    case kFloat: return tc::floatType();
    case kUnit: return tc::unitType();
    case kNever: return tc::neverType();
    default: return tc::intType();
  }
}

// Types an expression by its shape, asking `typer` for the parts instead of calling itself, so
// that the caller decides how names and calls are resolved. Null means that the type is not known,
// and the node itself must not be null.
const tc::Type* literalType(const ast::Node* e, const Typer& typer) {
  switch (e->kind()) {
    case ast::NodeKind::IntLiteral: return tc::intType();
    case ast::NodeKind::FloatLiteral: return tc::floatType();
    case ast::NodeKind::StringLiteral: return tc::strType();
    case ast::NodeKind::BoolLiteral: return tc::boolType();
    case ast::NodeKind::UnitLiteral: return tc::unitType();
    case ast::NodeKind::ListLiteral: {
      auto* l = ast::cast<ast::ListLiteral>(e);
      // The first element stands for the whole list. An empty list has nothing to take a type from
      // and gives null rather than a list of unknowns.
      const tc::Type* el = l->Elems.empty() ? nullptr : typer(l->Elems[0]);
      return el ? tc::newList(el) : nullptr;
    }
    case ast::NodeKind::MapLiteral: {
      auto* m = ast::cast<ast::MapLiteral>(e);
      // Keys are taken to be Str without being looked at, and the first pair's value stands for
      // the rest. An empty map gives null.
      const tc::Type* v = m->Pairs.empty() ? nullptr : typer(m->Pairs[0]->Value);
      return v ? tc::newMap(tc::strType(), v) : nullptr;
    }
    // An interpolated piece has no record among checked code's, so
    // an element read or an operator between typed operands is typed here.
    case ast::NodeKind::IndexExpr: {
      auto* ix = ast::cast<ast::IndexExpr>(e);
      const tc::Type* obj = typer(ix->Object);
      // The node's own Map flag has to agree with the type of the object. A list read through a
      // node marked as a map access, or the reverse, gives null.
      if (auto* l = tc::as<tc::List>(obj); l && !ix->Map) return l->Elem;
      if (auto* m = tc::as<tc::Map>(obj); m && ix->Map) return m->Val;
      return nullptr;
    }
    case ast::NodeKind::BinaryExpr: {
      auto* b = ast::cast<ast::BinaryExpr>(e);
      std::string_view op = b->Op;
      if (op == "~") return tc::strType();
      if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "&&" ||
          op == "||")
        return tc::boolType();
      if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "**") {
        const tc::Type* l = typer(b->Left);
        const tc::Type* r = typer(b->Right);
        // Both operands must have the same type, and it must be Int or Float; nothing is widened.
        // 1 + 2 is Int, while 1 + 2.5 gives null.
        if (l && r && l->Equal(r) && (l->Equal(tc::intType()) || l->Equal(tc::floatType()))) return l;
      }
      return nullptr;
    }
    default: return nullptr;
  }
}

// ---- flattening of class instantiations in sub annotations -----------------------

namespace {

// Opt[Int] becomes Opt__Int when the enum pass made that specialisation
// (an enum clone needs its variants laid out, which happens before).
ast::TypeExpr* flattenEnumAnnotation(std::string_view alias, ast::TypeExpr* s, const SpecTables& tabs) {
  // Each way out that fails returns `s` itself, still with its arguments. The caller sees from the
  // non-empty Params that no flattening took place.
  auto [key, ok] = resolveDeclKey(*tabs.enums, alias, s->Name);
  if (!ok || tabs.enums->at(key)->TypeParams.size() != s->Params.size()) return s;
  std::vector<std::string> tags;
  for (const ast::TypeExpr* a : s->Params) {
    auto [tag, tagged] = typeExprSpecTag(a);
    if (!tagged) return s;
    tags.push_back(tag);
  }
  std::string specKey = key + "__" + joinTags(tags);
  return tabs.enums->contains(specKey) ? bareTypeExpr(specKey) : s;
}

// Box[T] with T bound to Int becomes Box__Int, the clone registered when new.
ast::TypeExpr* flattenGenericSubAnnotation(std::string_view alias, ast::TypeExpr* t, const tc::Bindings& bindings,
                                           const SpecTables& tabs) {
  // Takes a declared annotation to the name of its clone. With T bound to Int, and Box a class
  // whose one field is a T, Box[T] is substituted to Box[Int], Box is found among the classes, and
  // the key Box__Int results. Null or an empty set of bindings returns the input untouched, so
  // callers must test the result before reading it.
  if (!t || bindings.empty()) return t;
  Substitution sub;
  // A binding whose type cannot be written as an annotation is left out of the substitution, and
  // its parameter then stays open in the result.
  for (const auto& [name, type] : bindings)
    if (MonoType m = monoSpecializeType(type, false); m.found) sub[name] = m.ann;
  ast::TypeExpr* s = substituteTypeExpr(t, sub);
  if (s->Params.empty()) return s;
  auto [key, ok] = resolveDeclKey(*tabs.classes, alias, s->Name);
  if (!ok) return flattenEnumAnnotation(alias, s, tabs);
  const ast::ClassDecl* c = tabs.classes->at(key);
  if (c->TypeParams.size() != s->Params.size()) return s;
  auto [tags, tagged] = fieldTagsFor(c, s->Params);
  if (!tagged) return s;
  std::string specKey = key + "__" + joinTags(tags);
  // The clone has to be in the table before its name is handed out, because buildGenericMethodSpec
  // accepts a flattened name only if the tables hold it. A second request finds the entry and
  // reuses the same declaration instead of replacing it.
  if (!tabs.classes->contains(specKey)) {
    Substitution m;
    for (std::size_t i = 0; i < c->TypeParams.size(); ++i) m[c->TypeParams[i]] = s->Params[i];
    (*tabs.classes)[specKey] = cloneClassDeclForSpec(c, m, tags);
  }
  return bareTypeExpr(specKey);
}

// Puts `key` in place of the first "%s" and copies everything else literally; this is no printf
// format. `rest` must contain "%s", since the positions are computed from it unchecked.
[[noreturn]] void specFail(const ast::Node* c, Rule why, std::string_view key, std::string_view rest) {
  refuse(c, why,
         std::string(rest.substr(0, rest.find("%s"))) + std::string(key) +
             std::string(rest.substr(rest.find("%s") + 2)));
}


// Looks for calls whose callee is the bare name, as in f(x). Handing f on to another sub does not
// count as a call. The match is by name alone.
bool bodyCallsParam(const ast::SubDecl* s, std::string_view name) {
  bool found = false;
  scanCallSites(s, [&](const ast::CallExpr* c) {
    if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && id->Name == name) found = true;
  });
  return found;
}

}  // namespace


namespace {

// What a finder has worked out about one call. The parameter types are in the order of the
// declaration, with the receiver first for a method. At most one of className and enumName is set,
// to the key of the owner's clone such as Box__Int, while `key` names the template's method, such
// as Box.map. `call` is where refusals are reported.
struct SpecRequest {
  const ast::CallExpr* call;
  std::string key;
  const ast::SubDecl* decl;
  std::vector<const tc::Type*> params;
  const tc::Type* ret;
  tc::Bindings bindings;
  std::string className, enumName;
};

// Turns a request into a copy of the declaration with concrete annotations, a key and a C name.
// Each parameter adds one tag and the result adds the last. For a sub pick given an Int and a Str
// and returning Int, the key is "pick|Int,Str,Int" and the copy is named pick__Int_Str_Int.
SpecPtr buildGenericMethodSpec(SpecRequest r, const SpecTables& tabs) {
  auto spec = std::make_shared<genericSubSpec>();
  auto [calleeModule, calleeName] = splitQualifiedKey(r.key);
  std::string owner = !r.enumName.empty() ? r.enumName : r.className;
  // In a method's key the part before the name is the owner, not a module, so the module is read
  // from the owner's key. The annotations and checker records below are looked up in that module.
  spec->moduleAlias = owner.empty() ? calleeModule : keyModule(owner);
  auto* copy = ast::make<ast::SubDecl>();
  copy->Pos = r.decl->Pos;
  copy->Body = r.decl->Body;
  copy->ExprBody = r.decl->ExprBody;
  auto declared = [&](const std::string& n) { return tabs.classes->contains(n) || tabs.enums->contains(n); };
  // The checker's class and enum types carry no type arguments: a generic
  // class or enum it names could only be the template, which has no struct.
  auto unspecialised = [&](const ast::TypeExpr* t) {
    if (!t || !t->Params.empty()) return false;
    auto c = tabs.classes->find(t->Name);
    if (c != tabs.classes->end()) return !c->second->TypeParams.empty();
    auto e = tabs.enums->find(t->Name);
    return e != tabs.enums->end() && !e->second->TypeParams.empty();
  };
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < r.decl->Params.size(); ++i) {
    const ast::Param* p = r.decl->Params[i];
    auto* q = ast::make<ast::Param>();
    q->Pos = p->Pos;
    q->Name = p->Name;
    const tc::Type* pt = i < r.params.size() ? r.params[i] : nullptr;
    bool isFunc = false;
    auto [sig, ftag] = monoFunctionSig(pt, isFunc);
    // A lambda whose parameters the checker left open (`{ $_ - 1 }` given
    // to a bare `Func`) is typed, like an unknown argument, by the body's
    // call of it.
    if (!isFunc && bodyCallsParam(r.decl, p->Name) && (!pt || tc::isUnknown(pt) || tc::is<tc::Func>(pt))) {
      // If nothing can be derived, pt keeps the type it had, which lets the refusals below tell a
      // function the checker left open from one whose types are not supported.
      if (const tc::Type* derived = deriveGenericFunctionParamType(r.decl, p->Name, r.bindings, r.ret,
                                                                   tabs.info(spec->moduleAlias))) {
        pt = derived;
        std::tie(sig, ftag) = monoFunctionSig(pt, isFunc);
      }
    }
    // A parameter that the body calls must have a signature by now, as a call through it cannot be
    // compiled without one. One that the body merely stores or passes on goes to the ordinary
    // branch below.
    if (!isFunc && bodyCallsParam(r.decl, p->Name)) {
      if (auto* f = tc::as<tc::Func>(pt); f && (std::ranges::any_of(f->Params, tc::isUnknown) || tc::isUnknown(f->Ret)))
        specFail(r.call, Rule::funcArgument, r.key,
                 "codegen does not know the parameter types of the function given to generic sub %s, which "
                 "the checker left open; annotate the lambda's parameter types");
      specFail(r.call, Rule::funcArgument, r.key,
               "codegen supports generic sub %s function parameters only when their parameter and return "
               "types are Int, Bool, Str, or Float");
    }
    // The annotation becomes a bare Func and the signature travels in funcParams, where
    // genericSubSpecForBodyCall reads it back. The signature is in the tag as well, so calls that
    // give functions of different signatures get different copies.
    if (isFunc) {
      q->TypeAnn = bareTypeExpr("Func");
      spec->funcParams[p->Name] = sig;
      tags.push_back(ftag);
    } else {
      MonoType m = monoSpecializeType(pt, false);
      if (!m.found)
        specFail(r.call, Rule::genericCall, r.key,
                 "codegen supports generic sub %s specialization parameters as Int, Bool, Str, Float, List, "
                 "Map, Option, Result, a function value, a class, or an enum only");
      q->TypeAnn = m.ann;
      std::string tag = m.tag;
      ast::TypeExpr* flat = flattenGenericSubAnnotation(spec->moduleAlias, p->TypeAnn, r.bindings, tabs);
      // The declared annotation can say more than the checker's type: for Box[T] the latter may
      // name just Box, while flattening gives Box__Int. The flattened name is taken only if it is
      // bare, differs from the first choice and stands in the class or enum table.
      if (flat && flat->Params.empty() && flat->Name != m.ann->Name && declared(flat->Name)) {
        q->TypeAnn = flat;
        tag = flat->Name;
      }
      // This test must follow the flattening above. Before it, a parameter declared as Box[T]
      // could still carry the template's bare name and would be refused although its clone is
      // known.
      if (unspecialised(q->TypeAnn))
        specFail(r.call, Rule::genericCall, r.key,
                 "codegen cannot specialize generic sub %s: parameter " + p->Name + " names the generic " +
                     q->TypeAnn->Name + " without bound type arguments");
      tags.push_back(tag);
    }
    copy->Params.push_back(q);
  }
  // Passing true admits what is allowed only as a result, Unit among them, as the message below
  // lists.
  MonoType m = monoSpecializeType(r.ret, true);
  if (!m.found)
    specFail(r.call, Rule::genericCall, r.key,
             "codegen supports generic sub %s specialization returns as Int, Bool, Str, Float, Unit, Option, "
             "Result, a class, or an enum only");
  copy->RetType = m.ann;
  std::string retTag = m.tag;
  ast::TypeExpr* flat = flattenGenericSubAnnotation(spec->moduleAlias, r.decl->RetType, r.bindings, tabs);
  if (flat && flat->Params.empty() && flat->Name != m.ann->Name && declared(flat->Name)) {
    copy->RetType = flat;
    retTag = flat->Name;
  }
  if (unspecialised(copy->RetType))
    specFail(r.call, Rule::genericCall, r.key,
             "codegen cannot specialize generic sub %s: its result names the generic " + copy->RetType->Name +
                 " without bound type arguments");
  // With the result among the tags, two calls whose arguments agree but whose results differ get
  // separate copies.
  tags.push_back(retTag);
  std::string joined;
  // The key is joined by commas where the name uses underscores. A tag such as Func_Int_Bool holds
  // underscores itself, and with commas the tags remain distinguishable in the key.
  for (const std::string& t : tags) {
    if (!joined.empty()) joined += ',';
    joined += t;
  }
  spec->key = r.key + "|" + joined;
  copy->Name = r.decl->Name + "__" + joinTags(tags);
  // Named as its definition is (subCName of the copy): a tag that is the
  // key of a module's type holds a "." and is escaped with the rest.
  spec->cName = subCName(spec->moduleAlias, r.className, r.enumName, copy->Name);
  // The moves have to stay below the last reads: flattening the result still needs the bindings,
  // and subCName needs both owner names.
  spec->className = std::move(r.className);
  spec->enumName = std::move(r.enumName);
  spec->origin = r.decl;
  spec->sub = copy;
  spec->bindings = std::move(r.bindings);
  spec->ret = r.ret;
  return spec;
}

// The key under which a sub stands in the table, together with its declaration. A null declaration
// means that no sub was found, which genericSubSpecForMethodCall tests for.
struct Callee {
  std::string key;
  const ast::SubDecl* decl = nullptr;
};


// The kinds of a function value passed for a parameter typed only `Func`:
// parameters the checker left open are passed as Int and an open result is
// an Int, as the lifted lambda is compiled; a Unit result is an Int in C.
std::pair<funcValueSig, std::string> openFunctionSig(const tc::Type* t, bool& found) {
  // More lenient than monoFunctionSig: a missing or unknown type counts as Int, and Unit is
  // accepted, though as a result only. A lambda with one open parameter and a Unit result gives
  // Func_Int_Unit. It fails for a type that is no function and for a known type outside the
  // scalars, such as a list parameter.
  found = false;
  auto* f = tc::as<tc::Func>(t);
  if (!f) return {};
  auto kind = [](const tc::Type* x, bool result, ctype& k, std::string& tag) {
    if (!x || tc::isUnknown(x)) {
      k = kInt;
      tag = "Int";
      return true;
    }
    tag = std::string(payloadName(x));
    if (tag.empty() && result && tc::as<tc::Prim>(x) && tc::as<tc::Prim>(x)->Kind == tc::kUnit) {
      k = kUnit;
      tag = "Unit";
      return true;
    }
    if (tag.empty()) return false;
    k = tag == "Int" ? kInt : tag == "Float" ? kFloat : tag == "Str" ? kStr : kBool;
    return true;
  };
  funcValueSig sig;
  std::string tag = "Func";
  for (const tc::Type* p : f->Params) {
    ctype k;
    std::string n;
    if (!kind(p, false, k, n)) return {};
    sig.params.push_back(k);
    tag += "_" + n;
  }
  std::string n;
  if (!kind(f->Ret, true, sig.ret, n)) return {};
  tag += "_" + n;
  found = true;
  return {sig, tag};
}

}  // namespace


namespace {

// A plain sub compiled once per signature of the functions given to its
// parameters typed only `Func`: the checker knows nothing of their kinds
// inside the body, and a call through one must take the result as what it is.
SpecPtr buildOpenFuncSpec(const ast::CallExpr* c, const std::string& key, const ast::SubDecl* decl,
                         const std::vector<const tc::Type*>& args, const SpecTables& tabs) {
  // Parameters that are not open functions keep their declared annotation and add no tag, so
  // copies differ by function signature alone. A sub each over a list and a function from Int to
  // Bool gets the key "each|Func_Int_Bool", whatever the list holds. Entries of `args` may be null
  // for those other parameters, as they are not read.
  auto spec = std::make_shared<genericSubSpec>();
  spec->moduleAlias = keyModule(key);
  auto* copy = ast::make<ast::SubDecl>();
  copy->Pos = decl->Pos;
  copy->Body = decl->Body;
  copy->ExprBody = decl->ExprBody;
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < decl->Params.size(); ++i) {
    const ast::Param* p = decl->Params[i];
    auto* q = ast::make<ast::Param>();
    q->Pos = p->Pos;
    q->Name = p->Name;
    q->TypeAnn = p->TypeAnn;
    if (openFuncParam(decl, p)) {
      bool found = false;
      auto [sig, tag] = openFunctionSig(i < args.size() ? filledGivenFunc(args[i], decl, p, tabs.info(spec->moduleAlias)) : nullptr, found);
      // A `Func` annotation leaves the value open: a name bound to a call
      // of a sub that makes a closure is typed only as that open Func.
      if (!found && (i >= args.size() || !tc::as<tc::Func>(args[i])))
        refuse(c, Rule::funcArgument,
               "codegen does not know the signature of the function given to " + key + " parameter " + p->Name +
                   ", which the checker typed only as Func; pass a lambda written in place or the call that makes "
                   "the function");
      // Here the argument is known to be a function, but one of its kinds is not supported, for
      // example a list among its parameters. The refusal above covers arguments that have no
      // function type or are absent.
      if (!found)
        refuse(c, Rule::funcArgument,
               "codegen supports the function given to " + key + " parameter " + p->Name +
                   " only with Int, Bool, Str or Float parameters and an Int, Bool, Str, Float or Unit "
                   "result");
      q->TypeAnn = bareTypeExpr("Func");
      spec->funcParams[p->Name] = sig;
      tags.push_back(tag);
    }
    copy->Params.push_back(q);
  }
  // The result is settled in steps, each tried when the earlier ones gave no annotation: the
  // declared one, then the checker's type for the sub unless the body ends in a lambda, then the
  // result of a function parameter that the body ends by calling. After all three, spec->ret may
  // still be null or unknown.
  const tc::Func* declared = tc::SubSig(tabs.info(spec->moduleAlias), decl);
  spec->ret = declared ? declared->Ret : nullptr;
  copy->RetType = decl->RetType;
  if (!copy->RetType && spec->ret && !ast::isa<ast::LambdaExpr>(tailExpr(decl)))
    if (MonoType m = monoSpecializeType(spec->ret, true); m.found) copy->RetType = m.ann;
  // A body that yields a call of one of these functions yields what that
  // function returns, which the checker could not know.
  if (!copy->RetType && (!spec->ret || tc::isUnknown(spec->ret)))
    if (auto* tail = ast::dynCast<ast::CallExpr>(lastValue(decl)))
      if (auto* id = ast::dynCast<ast::IdentExpr>(tail->Callee))
        if (auto f = spec->funcParams.find(id->Name); f != spec->funcParams.end() && f->second.ret != kFunc) {
          // If the body ends in f(1) and f was given as a function from Int to Str, this copy
          // returns Str. A kFunc result was excluded above because the conversion would turn it
          // into Int.
          spec->ret = typecheckTypeFromCType(f->second.ret);
          copy->RetType = bareTypeExpr(std::string(name(f->second.ret)));
        }
  std::string joined;
  for (const std::string& t : tags) joined += (joined.empty() ? "" : ",") + t;
  // The result adds no tag here, unlike in buildGenericMethodSpec: it follows from the declaration
  // and the signatures that are already in the key.
  spec->key = key + "|" + joined;
  copy->Name = decl->Name + "__" + joinTags(tags);
  spec->cName = subCName(spec->moduleAlias, "", "", copy->Name);
  spec->origin = decl;
  spec->sub = copy;
  return spec;
}

// Finds the sub a call names, provided it has type parameters or open function parameters;
// otherwise the result is empty and the call is left to other lowerings. A qualified name is
// sought in its module only. A bare name is tried in the caller's module first and then as a key
// without a module.
std::optional<Callee> genericSubCallee(const ast::CallExpr* c, std::string_view alias, const SpecTables& tabs) {
  auto generic = [&](const std::string& key) -> std::optional<Callee> {
    auto it = tabs.subs->find(key);
    if (it == tabs.subs->end() || (it->second->TypeParams.empty() && !openFuncSub(it->second))) return std::nullopt;
    return Callee{key, it->second};
  };
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee)) return generic(tabs.moduleKey(alias, q->Module) + "." + q->Member);
  auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
  if (!id || id->Name.empty() || id->Name[0] == '$' || id->Name[0] == '@' || id->Name[0] == '%') return std::nullopt;
  if (!alias.empty())
    if (auto found = generic(qualifyModuleName(alias, id->Name))) return found;
  return generic(id->Name);
}

// The declared signature of a generic declaration, with its arity checked.
const tc::Func* declaredSig(const ast::CallExpr* c, const Callee& callee,
                            const SpecTables& tabs, std::string_view what) {
  // The size check matters to specFromArgs, which indexes the checker's parameters by the position
  // of the argument.
  const tc::Func* sig = tc::SubSig(tabs.info(keyModule(callee.key)), callee.decl);
  if (!sig || sig->Params.size() != callee.decl->Params.size())
    specFail(c, Rule::internal, callee.key,
             "codegen cannot specialize generic " + std::string(what) + " %s without checker declaration types");
  return sig;
}

// The frame shared by the body, fresh and data-first finders: arguments
// typed one by one and bound against the declared parameters.
SpecPtr specFromArgs(const ast::CallExpr* c, const Callee& callee, const std::vector<const ast::Node*>& args,
                    const std::function<const tc::Type*(const ast::Node*)>& argType,
                    const SpecTables& tabs) {
  // Arguments are matched to parameters by position from here on, and named ones have no place in
  // that list.
  if (!c->Named.empty())
    specFail(c, Rule::checked, callee.key, "codegen cannot specialize generic sub %s called with named arguments");
  if (callee.decl->TypeParams.empty()) {
    // Not a call of this sub (a method of the receiver's own, say): left
    // to the call's other lowerings.
    if (args.size() != callee.decl->Params.size()) return nullptr;
    std::vector<const tc::Type*> types;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const tc::Type* t = nullptr;
      // The type is asked for only where it is needed, because argType may refuse the program when
      // it finds none. The other entries stay null, and buildOpenFuncSpec does not read them.
      if (openFuncParam(callee.decl, callee.decl->Params[i])) {
        auto got = argType(args[i]);
        t = got;
      }
      types.push_back(t);
    }
    return buildOpenFuncSpec(c, callee.key, callee.decl, types, tabs);
  }
  auto sig = declaredSig(c, callee, tabs, "sub");
  if (args.size() != callee.decl->Params.size())
    refuse(c, Rule::checked,
           "generic sub " + callee.key + " expects " + std::to_string(callee.decl->Params.size()) + " arguments, got " +
               std::to_string(args.size()));
  // All arguments are bound before anything is substituted, since the last one may bind a
  // parameter that the result or an earlier type mentions. With parameters T and List[U], the
  // arguments Int and List[Str] give T as Int and U as Str, and a result Map[Str, U] becomes
  // Map[Str, Str].
  tc::Bindings b;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto t = argType(args[i]);
    tc::BindTypeParams(sig->Params[i], t, b);
  }
  SpecRequest r{c, callee.key, callee.decl, {}, tc::SubstituteTypeParams(sig->Ret, b), b, "", ""};
  for (const tc::Type* p : sig->Params) r.params.push_back(tc::SubstituteTypeParams(p, b));
  return buildGenericMethodSpec(std::move(r), tabs);
}

std::vector<const ast::Node*> positional(const ast::CallExpr* c) { return {c->Args.begin(), c->Args.end()}; }

}  // namespace

// For calls in code the checker has typed: the concrete signature comes from its record of the
// call instead of being worked out from the arguments as specFromArgs does. Null means that the
// callee is no generic or open-function sub, while a generic one that cannot be specialised is
// refused.
SpecPtr genericSubSpecForCall(const ast::CallExpr* c, std::string_view alias, const SpecTables& tabs) {
  auto callee = genericSubCallee(c, alias, tabs);
  if (!callee) return nullptr;
  const tc::TypeInfo* info = tabs.info(alias);
  if (callee->decl->TypeParams.empty()) {
    std::vector<const tc::Type*> types;
    for (const ast::Node* a : c->Args) {
      const tc::Type* t = tc::TypeOf(info, a);
      // An argument that is itself a call may be typed by the checker as something other than a
      // function even though the sub called returns a closure. plainSubCallType finds the returned
      // lambda's type, and the recorded type is kept when it has no answer.
      if (auto* call = ast::dynCast<ast::CallExpr>(a); call && !tc::as<tc::Func>(t))
        if (const tc::Type* r = plainSubCallType(call, alias, tabs)) t = r;
      types.push_back(t);
    }
    return buildOpenFuncSpec(c, callee->key, callee->decl, types, tabs);
  }
  const tc::Func* call = tc::CallSig(info, c);
  if (!call)
    specFail(c, Rule::internal, callee->key,
             "codegen cannot specialize generic sub %s without checker call-site types");
  // Besides reporting a mismatch, this keeps the index into the declaration's parameters in range
  // in the loop below.
  if (call->Params.size() != callee->decl->Params.size())
    specFail(c, Rule::internal, callee->key,
             "codegen cannot specialize generic sub %s: checker signature arity mismatch");
  std::vector<const tc::Type*> params(call->Params.begin(), call->Params.end());
  // The argument's own type replaces the one in the call signature where the body calls the
  // parameter, or where the signature left it unknown and the argument is a function. The kinds
  // needed for the function's tag are then read from the argument itself.
  for (std::size_t i = 0; i < params.size() && i < c->Args.size(); ++i) {
    const tc::Type* at = tc::TypeOf(info, c->Args[i]);
    if (!at) continue;
    if (bodyCallsParam(callee->decl, callee->decl->Params[i]->Name) ||
        (tc::is<tc::Func>(at) && tc::isUnknown(params[i])))
      params[i] = at;
  }
  // The bindings are recovered by matching the declared signature against the concrete one. The
  // result is matched too, so a type parameter that occurs only there is bound as well. Without a
  // declared signature they stay empty, and flattenGenericSubAnnotation then leaves annotations as
  // they are.
  tc::Bindings b;
  const tc::Func* decl = tc::SubSig(tabs.info(keyModule(callee->key)), callee->decl);
  if (decl && decl->Params.size() == callee->decl->Params.size()) {
    for (std::size_t i = 0; i < params.size(); ++i) tc::BindTypeParams(decl->Params[i], params[i], b);
    tc::BindTypeParams(decl->Ret, call->Ret, b);
  }
  return buildGenericMethodSpec({c, callee->key, callee->decl, std::move(params), call->Ret, std::move(b), "", ""},
                                tabs);
}

// For a call inside the body of a specialised sub. Copies share that body, so the checker's types
// in it may still mention the outer type parameters; outer.bindings says what they stand for in
// this copy. Names are resolved in the module of the outer sub, not in that of its caller.
SpecPtr genericSubSpecForBodyCall(const ast::CallExpr* c, const genericSubSpec& outer, const SpecTables& tabs) {
  auto callee = genericSubCallee(c, outer.moduleAlias, tabs);
  if (!callee) return nullptr;
  const tc::TypeInfo* info = tabs.info(outer.moduleAlias);
  auto argType = [&](const ast::Node* a) -> const tc::Type* {
    const tc::Type* t = tc::TypeOf(info, a);
    if (auto* id = ast::dynCast<ast::IdentExpr>(a)) {
      // A name that is one of the outer copy's function parameters gets its type from the
      // signature recorded for this copy: one Int parameter and a Str result become a function
      // type from Int to Str, in place of the checker's record.
      if (auto it = outer.funcParams.find(id->Name); it != outer.funcParams.end()) {
        tc::TypeList ps;
        for (ctype k : it->second.params) ps.push_back(typecheckTypeFromCType(k));
        t = tc::newFunc(std::move(ps), typecheckTypeFromCType(it->second.ret));
      }
    }
    if (!t)
      specFail(c, Rule::internal, callee->key,
               "codegen cannot specialize generic sub %s without checker argument types");
    t = tc::SubstituteTypeParams(t, outer.bindings);
    // An argument that is itself a generic call, as in g(h(x)), may still be open after
    // substitution. Specialising the inner call first gives its result type. The recursion moves
    // inwards through the arguments, so it ends at the innermost call.
    if ((typeHasOpenParams(t) || tc::isUnknown(t)) && ast::isa<ast::CallExpr>(a)) {
      SpecPtr inner = genericSubSpecForBodyCall(ast::cast<ast::CallExpr>(a), outer, tabs);
      if (inner) t = inner->ret;
    }
    return t;
  };
  return specFromArgs(c, *callee, positional(c), argType, tabs);
}

// For calls the checker holds no record of, such as those in interpolated pieces: `typer` supplies
// the argument types. When the tables name a piece literal, a refusal is reported there instead of
// at the call.
SpecPtr genericSubSpecForFreshCall(const ast::CallExpr* c, std::string_view alias, const Typer& typer,
                                  const SpecTables& tabs) {
  auto callee = genericSubCallee(c, alias, tabs);
  if (!callee) return nullptr;
  auto argType = [&](const ast::Node* a) -> const tc::Type* {
    if (const tc::Type* t = typer(a)) return t;
    specFail(tabs.pieceLit ? static_cast<const ast::Node*>(tabs.pieceLit) : c, Rule::genericCall, callee->key,
             "codegen cannot specialize generic sub %s without interpolation argument types");
  };
  return specFromArgs(c, *callee, positional(c), argType, tabs);
}

// The result type of a call to a sub without type parameters. Null means that nothing definite is
// known, whether the callee is generic, is not in the table or has an open result, and
// genericSubSpecForCall then keeps the type it had.
const tc::Type* plainSubCallType(const ast::CallExpr* c, std::string_view alias, const SpecTables& tabs) {
  std::string key;
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee)) {
    key = tabs.moduleKey(alias, q->Module) + "." + q->Member;
  } else if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && !id->Name.empty() && id->Name[0] != '$' &&
                                                                 id->Name[0] != '@' && id->Name[0] != '%') {
    key = id->Name;
    if (!alias.empty())
      if (std::string q = qualifyModuleName(alias, id->Name); tabs.subs->contains(q)) key = std::move(q);
  } else {
    return nullptr;
  }
  auto it = tabs.subs->find(key);
  if (it == tabs.subs->end() || !it->second->TypeParams.empty()) return nullptr;
  // A function result is typed by the lambda whose closures the sub
  // returns: the checker leaves a `Func` annotation open.
  if (const ast::LambdaExpr* l = returnedLambda(it->second))
    if (auto* f = tc::as<tc::Func>(tc::TypeOf(tabs.info(keyModule(key)), l))) return f;
  const tc::Func* sig = tc::SubSig(tabs.info(keyModule(key)), it->second);
  // An unknown or still open result is turned into null, so that a caller does not replace its own
  // type with one that says nothing.
  if (!sig || !sig->Ret || tc::isUnknown(sig->Ret) || typeHasOpenParams(sig->Ret)) return nullptr;
  return sig->Ret;
}

// Reads x.f(a) as f(x, a) when f is a generic or open-function sub. The plain key is looked up
// first and then overwritten by a sub of that name in the caller's own module, which therefore
// takes precedence.
SpecPtr genericSubSpecForMethodCall(const ast::CallExpr* c, std::string_view alias, const Typer& typer,
                                   const SpecTables& tabs) {
  auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
  if (!f) return nullptr;
  Callee callee;
  if (auto it = tabs.subs->find(f->Name); it != tabs.subs->end()) callee = {f->Name, it->second};
  if (!alias.empty())
    if (auto it = tabs.subs->find(qualifyModuleName(alias, f->Name)); it != tabs.subs->end())
      callee = {it->first, it->second};
  if (!callee.decl || (callee.decl->TypeParams.empty() && !openFuncSub(callee.decl))) return nullptr;
  // A class or enum value's own method of that name comes first; a sub
  // whose parameters are open is never called on such a value.
  if (const tc::Type* recv = typer(f->Object)) {
    auto* k = tc::as<tc::ClassType>(recv);
    auto* e = tc::as<tc::EnumType>(recv);
    if (callee.decl->TypeParams.empty() && (k || e)) return nullptr;
    if ((k && k->Methods.contains(f->Name)) || (e && e->Methods.contains(f->Name))) return nullptr;
  }
  // The receiver becomes the first argument, so the arity check in specFromArgs counts it: x.f(a)
  // fits a sub with two parameters.
  std::vector<const ast::Node*> args{f->Object};
  args.insert(args.end(), c->Args.begin(), c->Args.end());
  auto argType = [&](const ast::Node* a) -> const tc::Type* {
    if (const tc::Type* t = typer(a)) return t;
    if (tabs.pieceLit)
      specFail(tabs.pieceLit, Rule::genericCall, callee.key,
               "codegen cannot specialize generic sub %s without interpolation argument types");
    specFail(c, Rule::internal, callee.key,
             "codegen cannot specialize data-first generic sub %s without argument types");
  };
  return specFromArgs(c, callee, args, argType, tabs);
}

// What the template's type parameters stand for in one of its clones.
tc::Bindings ownerSpecBindings(const std::string& tmpl, const std::string& owner, const SpecTables& tabs) {
  // Recovers the type arguments of a clone by comparing it with its template. A field typed T in
  // Box and Int in Box__Int gives T as Int. A parameter that no field or variant mentions stays
  // unbound, and an owner that is its own template has no bindings.
  tc::Bindings out;
  if (tmpl == owner) return out;
  auto bind = [&out](const ast::TypeExpr* generic, ast::TypeExpr* concrete, const std::vector<std::string>& params) {
    Substitution table;
    bindTypeParamsFromAnnotation(generic, concrete, params, table);
    for (const auto& [name, ann] : table)
      if (const tc::Type* ty = typecheckTypeFromTypeExpr(ann)) out[name] = ty;
  };
  auto t = tabs.classes->find(tmpl), o = tabs.classes->find(owner);
  if (t != tabs.classes->end() && o != tabs.classes->end()) {
    const ast::ClassDecl *g = t->second, *s = o->second;
    // Pairing by index relies on the clone functions copying fields, variants and their parameters
    // in the order of the declaration.
    for (std::size_t i = 0; i < g->Fields.size() && i < s->Fields.size(); ++i)
      bind(g->Fields[i]->TypeAnn, s->Fields[i]->TypeAnn, g->TypeParams);
    return out;
  }
  if (!tabs.enums) return out;
  auto te = tabs.enums->find(tmpl), oe = tabs.enums->find(owner);
  if (te == tabs.enums->end() || oe == tabs.enums->end()) return out;
  const ast::EnumDecl *g = te->second, *s = oe->second;
  for (std::size_t v = 0; v < g->Variants.size() && v < s->Variants.size(); ++v) {
    const auto &gp = g->Variants[v]->Params, &sp = s->Variants[v]->Params;
    for (std::size_t i = 0; i < gp.size() && i < sp.size(); ++i) bind(gp[i]->TypeAnn, sp[i]->TypeAnn, g->TypeParams);
  }
  return out;
}

namespace {

// A generic associated function of an enum or a class, `E.f(args)`:
// specialised by its argument types like a sub, and named like the owner's
// methods.
SpecPtr genericAssocSpecForCall(const ast::CallExpr* c, const std::string& owner, const std::string& name,
                               const Typer& typer, const SpecTables& tabs, bool isEnum) {
  // Associated functions stand in the sub table under their owner, as in "Opt.make". Null leaves
  // the call to other lowerings when the entry is absent or has no type parameters of its own.
  std::string key = owner + "." + name;
  auto it = tabs.subs->find(key);
  if (it == tabs.subs->end() || it->second->TypeParams.empty()) return nullptr;
  const ast::SubDecl* decl = it->second;
  // A first parameter named $self marks a method, which needs a receiver; a call through the
  // type's name has none to give.
  if (!decl->Params.empty() && decl->Params[0]->Name == "$self") return nullptr;
  if (!c->Named.empty())
    specFail(c, Rule::checked, key,
             "codegen cannot specialize generic associated function %s called with named arguments");
  const tc::Func* sig = tc::SubSig(tabs.info(keyModule(owner)), decl);
  if (!sig || sig->Params.size() != decl->Params.size())
    specFail(c, Rule::internal, key,
             "codegen cannot specialize generic associated function %s without checker declaration types");
  if (decl->Params.size() != c->Args.size())
    refuse(c, Rule::checked,
           key + " expects " + std::to_string(decl->Params.size()) + " arguments, got " +
               std::to_string(c->Args.size()));
  tc::Bindings b;
  for (std::size_t i = 0; i < c->Args.size(); ++i) {
    const tc::Type* t = typer(c->Args[i]);
    if (!t)
      specFail(c, Rule::internal, key,
               "codegen cannot specialize generic associated function %s without checker argument types");
    tc::BindTypeParams(sig->Params[i], t, b);
  }
  // The owner goes into just one of the two name fields. buildGenericMethodSpec takes the module
  // from whichever is set, and both go into the C name.
  SpecRequest r{c, key, decl, {}, tc::SubstituteTypeParams(sig->Ret, b), b, isEnum ? "" : owner,
                isEnum ? owner : ""};
  for (const tc::Type* p : sig->Params) r.params.push_back(tc::SubstituteTypeParams(p, b));
  return buildGenericMethodSpec(std::move(r), tabs);
}

}  // namespace

// Tries the forms in which a type is named, E.f(x) and geo::E.f(x), before it asks for the type of
// a receiver. Once the name resolves to an enum or a class, the answer of genericAssocSpecForCall
// is final, even when it is null.
SpecPtr genericMethodSpecForCall(const ast::CallExpr* c, std::string_view alias, const Typer& typer,
                                const SpecTables& tabs) {
  auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
  if (!f) return nullptr;
  if (auto* p = ast::dynCast<ast::PascalExpr>(f->Object); p && tabs.enums)
    if (auto [owner, ok] = resolveDeclKey(*tabs.enums, alias, p->Name); ok)
      return genericAssocSpecForCall(c, owner, f->Name, typer, tabs, true);
  if (auto* p = ast::dynCast<ast::PascalExpr>(f->Object))
    if (auto [owner, ok] = resolveDeclKey(*tabs.classes, alias, p->Name); ok)
      return genericAssocSpecForCall(c, owner, f->Name, typer, tabs, false);
  // A module's type named in place (`geo::E.f(x)`) calls an associated
  // function, as its bare name does in its own module; the checker types
  // the name as the type, which is no receiver.
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(f->Object)) {
    std::string owner = tabs.moduleKey(alias, q->Module) + "." + q->Member;
    if (tabs.enums && tabs.enums->contains(owner)) return genericAssocSpecForCall(c, owner, f->Name, typer, tabs, true);
    if (tabs.classes->contains(owner)) return genericAssocSpecForCall(c, owner, f->Name, typer, tabs, false);
  }
  const tc::Type* recv = typer(f->Object);
  std::string owner;
  bool isEnum = false;
  if (tc::as<tc::ClassType>(recv)) owner = checkedTypeKey(recv);
  else if (tc::as<tc::EnumType>(recv)) owner = checkedTypeKey(recv), isEnum = true;
  else return nullptr;
  // Methods are looked up under the template: for a receiver of type Box__Int the owner is
  // Box__Int, the template is Box, and map is found as "Box.map".
  std::string tmpl = genericOwnerTemplateKey(owner);
  // An owner equal to its template is either a plain type, which goes on, or a generic one whose
  // arguments are unknown. The latter gives null, as there is no clone whose method could be
  // compiled.
  if (tmpl == owner) {
    if (!isEnum) {
      if (auto it = tabs.classes->find(tmpl); it != tabs.classes->end() && !it->second->TypeParams.empty())
        return nullptr;
    } else if (auto it = tabs.enums->find(tmpl); it != tabs.enums->end() && !it->second->TypeParams.empty()) {
      return nullptr;
    }
  }
  std::string key = tmpl + "." + f->Name;
  auto it = tabs.subs->find(key);
  if (it == tabs.subs->end() || it->second->TypeParams.empty()) return nullptr;
  const ast::SubDecl* decl = it->second;
  if (!c->Named.empty())
    specFail(c, Rule::checked, key, "codegen cannot specialize generic method %s called with named arguments");
  const tc::Func* sig = tc::SubSig(tabs.info(keyModule(tmpl)), decl);
  if (!sig || sig->Params.size() != decl->Params.size())
    specFail(c, Rule::internal, key, "codegen cannot specialize generic method %s without checker declaration types");
  // The declaration counts the receiver as its first parameter and the call does not, hence the
  // one added here, the one taken off in the message and the shift by one in the binding loop.
  if (decl->Params.size() != c->Args.size() + 1)
    refuse(c, Rule::checked,
           "generic method " + key + " expects " + std::to_string(decl->Params.size() - 1) + " arguments, got " +
               std::to_string(c->Args.size()));
  // The owner's bindings come first and the arguments add the method's own. For map on a Box__Int,
  // T is Int from the receiver, while a U declared by the method is bound by what is passed.
  tc::Bindings b = ownerSpecBindings(tmpl, owner, tabs);
  for (std::size_t i = 0; i < c->Args.size(); ++i) {
    const tc::Type* t = typer(c->Args[i]);
    if (!t)
      specFail(c, Rule::internal, key, "codegen cannot specialize generic method %s without checker argument types");
    tc::BindTypeParams(sig->Params[i + 1], t, b);
  }
  // The receiver's checked type is used as the first parameter instead of the declared one,
  // because it names the clone. The loop below therefore starts at the second parameter.
  SpecRequest r{c, key, decl, {recv}, tc::SubstituteTypeParams(sig->Ret, b), b, isEnum ? "" : owner,
                isEnum ? owner : ""};
  for (std::size_t i = 1; i < sig->Params.size(); ++i) r.params.push_back(tc::SubstituteTypeParams(sig->Params[i], b));
  return buildGenericMethodSpec(std::move(r), tabs);
}

// ---- class specialisation of a construction -------------------------------------

const tc::Type* genericClassSpecTypeForCall(const ast::CallExpr* c, std::string_view alias, const ImportKeys* imports,
                                            const Table<ast::ClassDecl*>& classes, const Typer& typer) {
  // A construction is recognised by its named arguments, and a call without any gives null. For a
  // class Box with one field value typed T, Box(value: 3) leads to Box__Int.
  if (c->Named.empty()) return nullptr;
  std::string key;
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(c->Callee))
    key = importedModuleKey(imports, alias, q->Module) + "." + q->Member;
  else if (auto* p = ast::dynCast<ast::PascalExpr>(c->Callee)) key = qualifyModuleName(alias, p->Name);
  else return nullptr;
  auto it = classes.find(key);
  if (it == classes.end() || it->second->TypeParams.empty()) return nullptr;
  std::vector<std::string> tags;
  // One tag is taken per field, in the order of the declaration and not of the call, however many
  // type parameters there are: two fields both typed T and given 1 and 2 make Int_Int. A field
  // that the call leaves out, or whose type has no tag, ends in null.
  for (const ast::Field* f : it->second->Fields) {
    const ast::Node* v = c->namedArg(bareFieldName(f->Name));
    if (!v) return nullptr;
    MonoType m = monoTypeExprTag(typer(v));
    if (!m.found) return nullptr;
    tags.push_back(m.tag);
  }
  std::string spec = key + "__" + joinTags(tags);
  // Looks for an existing clone without making one, so a combination of types that was not
  // instantiated earlier gives null.
  if (!classes.contains(spec)) return nullptr;
  return tc::newClassType(spec);
}

}  // namespace vorn::codegen
