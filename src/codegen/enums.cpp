// Enums in generated C: the accepted payload types, the variant table, the
// slot layout of an enum's struct (one slot per payload position, typed when
// every variant stores the same thing there, else a union), the struct text,
// and the lowering of enum values, method calls and associated functions.
// An enum value is a struct copied by value; a payload of the enum's own
// type is boxed in a block that lives as long as the program.
// Values may nest only as deeply as the interpreter lets them (its limit,
// counted the same way): a box records, past the value it holds, how deeply
// values nest beneath that value, so that an enum that can hold boxes (a
// deep enum) has a nesting function reading its payloads' records, and a
// value made with a deep payload is checked against the limit without
// walking what it holds.
#include <algorithm>

#include "codegen/cgen.h"
#include "typecheck/info.h"
#include "typecheck/types.h"
#include "codegen/generics.h"

namespace vorn::codegen {

namespace {

// Whether an annotation names one of the type parameters, at any depth.
bool typeExprNamesParam(const ast::TypeExpr* t, const std::vector<std::string>& params) {
  if (!t) return false;
  if (std::find(params.begin(), params.end(), t->Name) != params.end()) return true;
  return std::any_of(t->Params.begin(), t->Params.end(),
                     [&](const ast::TypeExpr* a) { return typeExprNamesParam(a, params); });
}

const char* kUnionSlot = "union { int64_t i; double f; const char* s; vorn_slice_t l; void* p; }";

// "\t<type> <name> = <zero>;\n", a hoisted declaration.
std::string structDecl(std::string_view type, std::string_view cname, std::string_view zero = "{0}") {
  std::string out = "\t";
  out += type;
  out += ' ';
  out += cname;
  out += " = ";
  out += zero;
  out += ";\n";
  return out;
}

std::string storageKey(const enumPayload& p) {
  switch (p.ct) {
    case kInt: return "int64_t";
    case kBool: return "int";
    case kStr: return "const char*";
    case kFloat: return "double";
    case kList: return "list:" + std::string(name(p.elemT));
    case kEnum: return (p.boxed ? "enumbox:" : "enum:") + p.enumName;
    default: return "?";
  }
}

}  // namespace


void registerEnumVariants(const ast::EnumDecl* e, const std::string& key, std::string_view alias,
                            const Table<ast::ClassDecl*>& classes, Table<ast::EnumDecl*>& declared,
                            Table<variantInfo>& variants) {
  std::vector<variantInfo> infos;
  for (std::size_t i = 0; i < e->Variants.size(); ++i) {
    const ast::VariantDecl* v = e->Variants[i];
    variantInfo vi{key, static_cast<int>(i), static_cast<int>(v->Params.size()), {}};
    for (const ast::Param* p : v->Params) {
      const ast::TypeExpr* t = p->TypeAnn;
      auto pt = enumPayloadType(t, alias, key, declared);
      if (!pt) {
        // The acceptance pass refused the declared enums' payloads; those of
        // a generic enum's specialisation are bound here. A capitalised
        // name that is no accepted kind and no class is an enum that comes
        // later (or this very one at an unboxed position, which cannot be).
        if (t && t->Params.empty() && !ctypeFromTypeExpr(t).found && t->Name != "Match" && t->Name != "Regex" &&
            t->Name != "Bush" && !resolveDeclKey(classes, alias, t->Name).second)
          refuse(v, Rule::enumOrder,
                 "codegen requires enum payload type " + t->Name + " to be declared before enum " + key);
        refuse(v, Rule::enumPayload,
               "codegen requires enum " + key + " variant " + v->Name + " payload " +
                   (t ? t->String() : std::string("(none)")) +
                   " to be Int, Bool, Str, Float, List[scalar], or a declared enum");
      }
      vi.payloads.push_back(*pt);
    }
    infos.push_back(std::move(vi));
  }
  declared[key] = const_cast<ast::EnumDecl*>(e);
  for (std::size_t i = 0; i < infos.size(); ++i) {
    const std::string& vname = e->Variants[i]->Name;
    variants[key + "." + vname] = infos[i];
    if (key.find("__") == std::string::npos) variants[alias.empty() ? vname : std::string(alias) + "." + vname] = infos[i];
  }
}

std::vector<enumSlot> layoutOf(const ast::EnumDecl* e, const std::string& key, const Table<variantInfo>& variants) {
  std::vector<Table<enumPayload>> byPos;
  for (const ast::VariantDecl* v : e->Variants) {
    auto it = variants.find(key + "." + v->Name);
    if (it == variants.end()) continue;
    const variantInfo& vi = it->second;
    if (byPos.size() < vi.payloads.size()) byPos.resize(vi.payloads.size());
    for (std::size_t j = 0; j < vi.payloads.size(); ++j) byPos[j].emplace(storageKey(vi.payloads[j]), vi.payloads[j]);
  }
  std::vector<enumSlot> slots;
  for (std::size_t j = 0; j < byPos.size(); ++j) {
    if (byPos[j].size() == 1) {
      const enumPayload& p = byPos[j].begin()->second;
      slots.push_back(enumSlot{false, p});
      continue;
    }
    for (const auto& [k, p] : byPos[j])
      if (p.ct == kEnum && !p.boxed)
        refuse(e, Rule::enumPayload,
               "codegen does not support enum payload slot " + std::to_string(j) +
                   " mixing enum and non-identical storage types");
    slots.push_back(enumSlot{true, {}});
  }
  return slots;
}

std::string slotCType(const enumSlot& s) {
  if (s.isUnion) return kUnionSlot;
  const enumPayload& p = s.type;
  switch (p.ct) {
    case kInt:
    case kBool: return "int64_t";
    case kStr: return "const char*";
    case kFloat: return "double";
    case kList: return "vorn_slice_t";
    case kEnum: return cTypeName(p.enumName) + (p.boxed ? "*" : "");
    default: return "int64_t";
  }
}

bool deepEnum(const std::string& key, const Table<ast::EnumDecl*>& enums, const Table<variantInfo>& variants) {
  auto e = enums.find(key);
  if (e == enums.end() || !e->second) return false;
  for (const ast::VariantDecl* v : e->second->Variants) {
    auto it = variants.find(key + "." + v->Name);
    if (it == variants.end()) continue;
    for (const enumPayload& p : it->second.payloads)
      // An enum held by value is declared earlier, so this ends.
      if (p.ct == kEnum && (p.boxed || deepEnum(p.enumName, enums, variants))) return true;
  }
  return false;
}

std::string enumNestFn(const std::string& key) { return "vorn_nest_" + cTypeName(key); }

std::string boxNestText(const std::string& box, const std::string& key) {
  return "*(const int64_t *)((const " + cTypeName(key) + " *)" + box + " + 1)";
}

// static int64_t vorn_nest_<E>(const <E> *v): 0 for a variant without
// payloads, else one more than its deepest payload (a scalar is 0 deep, a
// list 1 when it has elements, an enum as deep as its own function or its
// box's record says).
std::string enumNestText(const std::string& key, const ast::EnumDecl* e, const Table<variantInfo>& variants) {
  auto slots = layoutOf(e, key, variants);
  std::string n = cTypeName(key);
  std::string out = "static int64_t " + enumNestFn(key) + "(const " + n + " *v) {\n\tint64_t n = 0;\n";
  out += "\tswitch (v->tag) {\n";
  for (const ast::VariantDecl* var : e->Variants) {
    auto it = variants.find(key + "." + var->Name);
    if (it == variants.end() || it->second.payloads.empty()) continue;
    out += "\tcase " + std::to_string(it->second.tag) + ":\n\t\tn = 1;\n";
    for (std::size_t j = 0; j < it->second.payloads.size(); ++j) {
      const enumPayload& p = it->second.payloads[j];
      const bool u = j < slots.size() && slots[j].isUnion;
      std::string f = "v->f" + std::to_string(j);
      if (p.ct == kList) {
        out += "\t\tif (" + f + (u ? ".l" : "") + ".len > 0) n = vorn_nest_of(n, 2);\n";
      } else if (p.ct == kEnum && p.boxed) {
        out += "\t\tn = vorn_nest_of(n, " + boxNestText(f + (u ? ".p" : ""), p.enumName) + " + 1);\n";
      } else if (p.ct == kEnum) {
        out += "\t\tn = vorn_nest_of(n, " + enumNestFn(p.enumName) + "(&" + f + ") + 1);\n";
      }
    }
    out += "\t\tbreak;\n";
  }
  out += "\t}\n\treturn n;\n}\n\n";
  return out;
}

std::string enumStructText(const std::string& key, const std::vector<enumSlot>& slots) {
  std::string out = "struct ";
  out += cTypeName(key);
  out += " {\n\tint64_t tag;\n";
  for (std::size_t j = 0; j < slots.size(); ++j) {
    out += '\t';
    out += slotCType(slots[j]);
    out += " f";
    out += std::to_string(j);
    out += ";\n";
  }
  out += "};\n\n";
  return out;
}

// Worked out once per enum and function: the layout reads every variant,
// and a match asks for it at each of its arms.
const std::vector<enumSlot>& cgen::enumLayout(const std::string& key) {
  if (auto known = enumLayouts.find(key); known != enumLayouts.end()) return known->second;
  auto it = shared.enums->find(key);
  if (it == shared.enums->end()) refuse(Rule::internal, "codegen: unknown enum " + key);
  return enumLayouts.emplace(key, layoutOf(it->second, key, *shared.variants)).first->second;
}

const variantInfo* cgen::lookupVariant(const std::string& n) const {
  if (!shared.variants) return nullptr;
  // A generic enum of this unit owns the name (genericVariant).
  if (shared.variantTemplates && shared.variantTemplates->contains(qualifyModuleName(moduleAlias, n))) return nullptr;
  if (!moduleAlias.empty())
    if (auto it = shared.variants->find(moduleAlias + "." + n); it != shared.variants->end()) return &it->second;
  if (auto it = shared.variants->find(n); it != shared.variants->end()) return &it->second;
  return nullptr;
}

const variantInfo* cgen::qualifiedVariant(const std::string& prefix, const std::string& n) const {
  if (!shared.variants) return nullptr;
  auto it = shared.variants->find(prefix + "." + n);
  return it == shared.variants->end() ? nullptr : &it->second;
}

// The variant of a generic enum's specialisation that a construction names,
// by the argument types.
const variantInfo* cgen::genericVariant(const ast::CallExpr* c, const std::string& name) {
  if (!shared.variantTemplates) return nullptr;
  const VariantTemplate* vt = variantTemplateFor(c, moduleAlias, shared.imports, *shared.variantTemplates);
  if (!vt) return nullptr;
  Typer typer = [&](const ast::Node* n) { return freshExprType(n); };
  auto* t = typecheck::as<typecheck::EnumType>(
      genericEnumSpecTypeForCall(c, moduleAlias, shared.imports, *shared.variantTemplates, *shared.enums, typer));
  if (t) return qualifiedVariant(t->Name, name);
  // The payloads leave a type parameter open (Two(1, 2) of a Pair[T]): the
  // instance the context expects is the one built.
  if (!expectEnum.empty() && genericOwnerTemplateKey(expectEnum) == vt->enumKey)
    return qualifiedVariant(expectEnum, name);
  // Without such a context a variant that names no type parameter holds
  // nothing of them, and any instance of the enum shows and matches it alike.
  for (const ast::Param* p : vt->variant->Params)
    if (typeExprNamesParam(p->TypeAnn, vt->decl->TypeParams)) return nullptr;
  for (const auto& [key, e] : *shared.enums)
    if (e->TypeParams.empty() && key != vt->enumKey && genericOwnerTemplateKey(key) == vt->enumKey)
      if (const variantInfo* vi = qualifiedVariant(key, name)) return vi;
  return nullptr;
}

bool cgen::isEnumExpr(const ast::Node* e) {
  using namespace ast;
  if (auto* p = dynCast<PascalExpr>(e)) return lookupVariant(p->Name) != nullptr;
  if (auto* q = dynCast<QualifiedExpr>(e)) return qualifiedVariant(moduleKey(q->Module), q->Member) != nullptr;
  if (auto* id = dynCast<IdentExpr>(e)) return enumKeyOf(resolveName(id->Name));
  if (auto* c = dynCast<CallExpr>(e)) {
    if (auto* p = dynCast<PascalExpr>(c->Callee)) return lookupVariant(p->Name) || genericVariant(c, p->Name);
    if (auto* q = dynCast<QualifiedExpr>(c->Callee))
      return qualifiedVariant(moduleKey(q->Module), q->Member) || genericVariant(c, q->Member);
  }
  return false;
}

bool cgen::callsClassOverVariant(const ast::CallExpr* c) const {
  auto* p = ast::dynCast<ast::PascalExpr>(c->Callee);
  const typecheck::Callee* callee = p ? typecheck::CalleeOf(info, c) : nullptr;
  return callee && callee->Kind == typecheck::CalleeKind::Variant && shared.classes &&
         classOverVariant(*shared.classes, moduleAlias, p->Name, callee->Decl);
}

std::pair<std::string, std::string> cgen::enumValueExpr(const ast::Node* e) {
  using namespace ast;
  auto bare = [&](const variantInfo* vi, const std::string& shown) -> std::pair<std::string, std::string> {
    if (!vi) refuse(e, Rule::checked, "unknown enum variant " + shown + " for codegen");
    // The checker takes a payload variant named bare for its constructor.
    if (vi->arity != 0)
      refuse(e, Rule::subAsValue, "variant " + shown + " expects " + std::to_string(vi->arity) + " payload values, got 0");
    std::string text = "(";
    text += cTypeName(vi->enumKey);
    text += "){";
    text += std::to_string(vi->tag);
    text += "LL}";
    return std::pair{text, vi->enumKey};
  };
  if (auto* p = dynCast<PascalExpr>(e)) {
    // A class declared after a variant of its name is what the name is when
    // the program runs; the acceptance pass refuses it as a class.
    refuseDecided(shared.decided, e);
    const variantInfo* vi = lookupVariant(p->Name);
    if (!vi && !expectEnum.empty()) vi = qualifiedVariant(expectEnum, p->Name);
    // The checker lets a class or grammar name stand as a value, which the
    // interpreter prints; a built program has no value for it.
    if (!vi && shared.variantTemplates)
      if (const VariantTemplate* vt = variantTemplateNamed(p->Name, moduleAlias, *shared.variantTemplates))
        refuseUntypedVariant(e, *vt, p->Name);
    if (!vi) refuseDecided(shared.decided, e);
    return bare(vi, p->Name);
  }
  if (auto* q = dynCast<QualifiedExpr>(e)) return bare(qualifiedVariant(moduleKey(q->Module), q->Member), q->Module + "::" + q->Member);
  if (auto* id = dynCast<IdentExpr>(e)) {
    std::string c = resolveName(id->Name);
    auto it = enumKeyOf(c);
    if (!it) {
      // A scalar is matched as such where the checker typed the match; the
      // pieces of an interpolation it did not.
      auto k = kindOf(c);
      const bool scalar = k && (*k == kInt || *k == kBool || *k == kStr || *k == kFloat);
      std::string what = listOf(c) ? "a list"
                         : mapOf(c)  ? "a map"
                         : !k        ? ""
                         : *k == kInt ? "an Int"
                         : *k == kClass ? "a class value"
                         : *k == kFunc  ? "a function value"
                                        : std::string(name(*k));
      refuse(scalar && pieceLit ? static_cast<const ast::Node*>(pieceLit) : e, Rule::matchSubject,
             "codegen does not support a match over " + id->Name + (what.empty() ? "" : ", " + what) +
                 (scalar ? ", inside an interpolation: bind the match's value to a name first"
                         : ": match over an enum, Option, Result, Int, Bool, Float or Str"));
    }
    return std::pair{c, *it};
  }
  auto* call = dynCast<CallExpr>(e);
  // A qualified call that names no variant calls a module's sub.
  bool moduleSub = false;
  if (auto* q = call ? dynCast<QualifiedExpr>(call->Callee) : nullptr)
    moduleSub = !qualifiedVariant(moduleKey(q->Module), q->Member) && !genericVariant(call, q->Member) &&
                subs.contains(moduleKey(q->Module) + "." + q->Member);
  // Any other enum-valued expression (a call of a sub, a method, an if) is
  // lowered as it is and found by its text.
  // A call reaching a class is refused as a call.
  if (!call || moduleSub || !(isa<PascalExpr>(call->Callee) || isa<QualifiedExpr>(call->Callee)) ||
      callsClassOverVariant(call)) {
    Val v = expr(e);
    if (v.kind == kEnum)
      if (auto* it = enumKeyOf(v.text)) return std::pair{v.text, *it};
    if (v.kind == kNever && !expectEnum.empty()) return std::pair{"(" + cTypeName(expectEnum) + "){0}", expectEnum};
    refuse(e, Rule::matchSubject, "codegen expected an enum value here, got " + std::string(constructWords(e)));
  }
  const variantInfo* vi = nullptr;
  std::string shown;
  if (auto* p = dynCast<PascalExpr>(call->Callee)) {
    shown = p->Name;
    vi = lookupVariant(p->Name);
    if (!vi) vi = genericVariant(call, p->Name);
  } else if (auto* q = dynCast<QualifiedExpr>(call->Callee)) {
    shown = q->Module + "::" + q->Member;
    vi = qualifiedVariant(moduleKey(q->Module), q->Member);
    if (!vi) vi = genericVariant(call, q->Member);
  }
  if (!vi && shared.variantTemplates)
    if (const VariantTemplate* vt = variantTemplateFor(call, moduleAlias, shared.imports, *shared.variantTemplates))
      refuseUntypedVariant(e, *vt, shown);
  if (!vi) refuse(e, Rule::checked, "unknown enum variant " + shown + " for codegen");
  if (!call->Named.empty()) refuse(e, Rule::checked, "enum variant construction takes positional payloads only");
  if (call->Args.size() != static_cast<std::size_t>(vi->arity))
    refuse(e, Rule::checked,
           "variant " + shown + " expects " + std::to_string(vi->arity) + " payload values, got " +
               std::to_string(call->Args.size()));
  const variantInfo info = *vi;
  auto slots = enumLayout(info.enumKey);
  std::vector<std::string> parts{std::to_string(info.tag) + "LL"};
  std::vector<Val> lowered;
  for (std::size_t j = 0; j < call->Args.size(); ++j) {
    const ast::Node* a = call->Args[j];
    const enumPayload& pt = info.payloads[j];
    if (mayWriteStatements(a))
      for (Val& earlier : lowered) pin(earlier);
    if (pt.ct == kList) {
      // The value holds a counted copy of its own, held by the statement
      // like the value's other references until something keeps the value.
      auto l = list(a);
      if (l.valT != pt.elemT)
        refuse(e, Rule::checked,
               "variant " + shown + " payload " + std::to_string(j) + " is List[" + std::string(name(l.valT)) +
                   "] but declared List[" + std::string(name(pt.elemT)) + "]");
      std::string copy = sliceFromList(l);
      listRef held = sliceListRef(copy, pt.elemT);
      held.borrowed = false;
      held.heap = true;
      registerListTempStorage(held, copy + ".data");
      lowered.push_back(Val{copy, kList});
      continue;
    }
    std::size_t mark = strTempMark();
    Val v = expr(a);
    if (v.kind != pt.ct)
      refuse(e, Rule::checked,
             "variant " + shown + " payload " + std::to_string(j) + " is " + std::string(name(v.kind)) +
                 " but declared " + std::string(name(pt.ct)));
    std::string text = v.text;
    if (pt.ct == kEnum) {
      auto it = enumKeyOf(text);
      std::string found = !it ? "" : *it;
      if (found != pt.enumName)
        refuse(e, Rule::checked,
               "variant " + shown + " payload " + std::to_string(j) + " is enum " + found + " but declared " +
                   pt.enumName);
    }
    if (pt.ct == kStr && strInitFresh(a)) {
      // A fresh string is the value's reference, held by the statement
      // until a binding, a return or a container takes its own.
      if (!transferStrTemp(text, mark)) text = materializeStrTemp(text);
      holdCarrierStr(text);
    }
    if (pt.boxed) {
      // A box lives as long as the program: it keeps a reference to what
      // the value it holds refers to, and records how deeply it nests.
      std::string b = newTempName();
      std::string sn = cTypeName(pt.enumName);
      decls += structDecl(sn + "*", b, "0");
      line(b + " = (" + sn + "*)vorn_box_alloc(sizeof(" + sn + ") + sizeof(int64_t));");
      line("*" + b + " = " + text + ";");
      line("*(int64_t *)(" + b + " + 1) = " + enumNestFn(pt.enumName) + "(" + b + ");");
      line("if (*(int64_t *)(" + b + " + 1) >= VORN_MAX_NEST) vorn_nest_exceeded();");
      enumRefsDo("(*" + b + ")", pt.enumName, "vorn_retain");
      text = b;
    } else if (pt.ct == kEnum && deepEnum(pt.enumName, *shared.enums, *shared.variants)) {
      text = nestChecked(text, pt.enumName);
    }
    lowered.push_back(Val{text, pt.boxed ? kInt : v.kind});
  }
  for (std::size_t j = 0; j < lowered.size(); ++j) {
    const enumPayload& pt = info.payloads[j];
    const std::string& text = lowered[j].text;
    if (!(slots)[j].isUnion) {
      parts.push_back(text);
    } else if (pt.boxed) {
      parts.push_back("{.p = " + text + "}");
    } else {
      std::string_view m = pt.ct == kFloat ? ".f" : pt.ct == kStr ? ".s" : pt.ct == kList ? ".l" : ".i";
      parts.push_back("{" + std::string(m) + " = " + text + "}");
    }
  }
  std::string out = "(";
  out += cTypeName(info.enumKey);
  out += "){";
  for (std::size_t j = 0; j < parts.size(); ++j) out += (j ? ", " : "") + parts[j];
  out += "}";
  return std::pair{out, info.enumKey};
}

std::string cgen::nestChecked(const std::string& text, const std::string& key) {
  std::string t = text;
  if (!plainText(text)) {
    // Read once, for its depth and for the value.
    t = newTempName();
    declareStruct(decls, cTypeName(key), t);
    line(t + " = " + text + ";");
  }
  line("if (" + enumNestFn(key) + "(&" + t + ") >= VORN_MAX_NEST) vorn_nest_exceeded();");
  return t;
}

Val cgen::enumValue(const ast::Node* e) {
  auto v = enumValueExpr(e);
  local(v.first).enumKey = v.second;
  return Val{v.first, kEnum};
}

namespace {

const ast::SubDecl* enumMethod(const ast::EnumDecl* d, const std::string& n) {
  if (!d) return nullptr;
  for (const ast::SubDecl* s : d->Subs)
    if (s->Name == n && !s->Params.empty() && s->Params[0]->Name == "$self") return s;
  return nullptr;
}

const ast::SubDecl* enumAssoc(const ast::EnumDecl* d, const std::string& n) {
  if (!d) return nullptr;
  for (const ast::SubDecl* s : d->Subs)
    if (s->Name == n && (s->Params.empty() || s->Params[0]->Name != "$self")) return s;
  return nullptr;
}

}  // namespace

Val cgen::enumMethodCall(const std::string& key, const std::string& recv, const std::string& method,
                         const ast::CallExpr* c) {
  auto it = shared.enums->find(key);
  const ast::SubDecl* m = enumMethod(it == shared.enums->end() ? nullptr : it->second, method);
  if (!m) refuse(c, Rule::methodCall, "enum " + key + " has no method " + method);
  if (!m->TypeParams.empty()) {
    // The specialised call lowers its receiver itself: only a name, which
    // reads the same value again, is safe to hand on.
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    if (!f || !ast::isa<ast::IdentExpr>(f->Object)) {
      // A computed receiver was lowered once already: its value is passed.
      if (auto g = genericMethodCallOn(c, Val{recv, kEnum})) return *g;
      refuse(c, Rule::internal, "codegen could not specialize generic method " + key + "." + method);
    }
    if (auto g = maybeGenericCall(c)) return *g;
    refuse(c, Rule::internal, "codegen could not specialize generic method " + key + "." + method);
  }
  if (m->Params.size() != c->Args.size() + 1)
    refuse(c, Rule::checked,
           "method " + key + "." + method + " expects " + std::to_string(m->Params.size() - 1) + " arguments, got " +
               std::to_string(c->Args.size()));
  return emitEnumSubCall(m, key, recv, c);
}

Val cgen::enumAssocCall(const std::string& key, const std::string& fn, const ast::CallExpr* c) {
  auto it = shared.enums->find(key);
  const ast::SubDecl* m = enumAssoc(it == shared.enums->end() ? nullptr : it->second, fn);
  if (!m) refuse(c, Rule::checked, "enum " + key + " has no associated function " + fn);
  if (!m->TypeParams.empty()) refuse(c, Rule::internal, "codegen does not support generic associated functions yet");
  if (m->Params.size() != c->Args.size())
    refuse(c, Rule::checked,
           key + "." + fn + " expects " + std::to_string(m->Params.size()) + " arguments, got " +
               std::to_string(c->Args.size()));
  return emitEnumSubCall(m, key, "", c);
}

// The call of a method (with its receiver) or an associated function: the
// arguments against the parameters after `$self`, the C name of the
// definition, and the result by the declared return. The string temporaries
// the arguments leave are released by the enclosing consumer.
Val cgen::emitEnumSubCall(const ast::SubDecl* m, const std::string& key, const std::string& recv,
                          const ast::CallExpr* c) {
  std::string cname = subCName("", "", key, m->Name);
  std::size_t first = recv.empty() ? 0 : 1;
  // The receiver is computed before the arguments, as the interpreter
  // evaluates it: a value built in place is held first when they run code.
  std::string self = recv;
  if (!plainText(self) && std::ranges::any_of(c->Args, [](const ast::Expr* a) { return mayWriteStatements(a); }))
    self = holdKeyedStruct(key, self, kEnum).text;
  std::string text = cname + "(" + self;
  // The string temporaries of the arguments are released once the call has
  // run, as for sub calls.
  std::size_t mark = strTempMark();
  auto lowered = lowerSubArgs(m, first, c->Args, key + "." + m->Name);
  for (std::size_t i = 0; i < lowered.size(); ++i) text += (i || first ? ", " : "") + (lowered)[i].text;
  text += ")";
  if (auto r = structCallResult(m, text)) return settleArgTemps(*r, mark);
  if (auto [classKey, isClass] = classReturnName(m, unitOf(m), *shared.classes); isClass)
    return settleArgTemps(holdClass(classKey, text, true), mark);
  Found k = ctypeFromTypeExpr(m->RetType);
  if (annotationNames(m->RetType, "Unit")) k = {kUnit, true};
  if (m->RetType && !k.found)
    refuse(c, Rule::methodResult,
           "codegen does not support calls of enum methods returning " + m->RetType->Name + " yet");
  if (!m->RetType) k = inferredScalarRet(infoOf(m), m);
  return settleArgTemps(Val{text, k.found ? k.kind : kInt}, mark);
}

std::optional<Val> cgen::structCallResult(const ast::SubDecl* callee, const std::string& text) {
  std::optional<carrierInfo> car;
  // The callee's result names types as its own module sees them.
  declNames dn{shared.classes, shared.enums, unitOf(callee)};
  if (auto a = carrierFromType(callee->RetType, &dn); a && *a) car = **a;
  if (!car && !callee->RetType) car = inferredCarrierRet(infoOf(callee), callee, &dn);
  if (car) {
    std::string t = newCarrierTemp(*car);
    line(t + " = " + text + ";");
    local(t).carrier = *car;
    local(t).kind = kOptRes;
    adoptCarrierStrs(t, *car);
    return Val{t, kOptRes};
  }
  auto [k, ok] = enumReturnName(callee, unitOf(callee), *shared.enums);
  if (!ok) return std::nullopt;
  return holdEnum(k, text);
}

Val cgen::holdEnum(const std::string& key, const std::string& text) {
  Val v = holdKeyedStruct(key, text, kEnum);
  adoptEnumRefs(v.text, key);
  return v;
}

void cgen::bindEnum(const ast::BindingStmt* st, const std::string& c, const std::string& value) {
  auto it = enumKeyOf(value);
  if (!it || !enumHoldsCounted(*it))
    return bindKeyedStruct(st, c, value, kEnum, "enum value", "enum type");
  const std::string key = *it;
  bool first = !kindOf(c);
  if (!first && ((*kindOf(c)) != kEnum || !enumKeyOf(c) || (*enumKeyOf(c)) != key))
    refuse(st, Rule::rebind, "codegen cannot rebind " + st->Name + " to a different enum type");
  if (first) {
    local(c).kind = kEnum;
    local(c).enumKey = key;
    declareStruct(decls, cTypeName(key), c);
  }
  // The new value's references are taken first (it may share them), then
  // the old value's given back: none the first time, as the zeroed local
  // holds NULLs, nor on a later pass of a loop's first binding.
  std::string v = value[0] == '(' ? holdKeyedStruct(key, value, kEnum).text : value;
  enumRefsDo(v, key, "vorn_retain");
  enumRefsDo(c, key, "vorn_release");
  line(c + " = " + v + ";");
  if (first) ownedEnums.push_back(c);
}

// A class or enum binding: the local takes the struct of the value's key, and
// a later binding of the name must have the same key.
void cgen::bindKeyedStruct(const ast::BindingStmt* st, const std::string& c, const std::string& value, ctype kind,
                           std::string_view lost, std::string_view other) {
  const std::string* it = structKeyOf(value, kind);
  if (!it) refuse(st, Rule::internal, "codegen lost track of the " + std::string(lost));
  const std::string key = *it;
  if (auto* v = kindOf(c)) {
    const std::string* old = structKeyOf(c, kind);
    if (*v != kind || !old || *old != key)
      refuse(st, Rule::rebind, "codegen cannot rebind " + st->Name + " to a different " + std::string(other));
  } else {
    local(c).kind = kind;
    local(c).*structKeyFact(kind) = key;
    declareStruct(decls, cTypeName(key), c);
  }
  line(c + " = " + value + ";");
}

std::optional<Val> cgen::enumCallForm(const ast::CallExpr* c, const ast::FieldExpr* f) {
  if (auto* p = ast::dynCast<ast::PascalExpr>(f->Object)) {
    if (auto [key, ok] = resolveDeclKey(*shared.enums, moduleAlias, p->Name); ok)
      return enumAssocCall(key, f->Name, c);
  }
  if (auto* q = ast::dynCast<ast::QualifiedExpr>(f->Object)) {
    if (std::string key = moduleKey(q->Module) + "." + q->Member; shared.enums->contains(key))
      return enumAssocCall(key, f->Name, c);
  }
  if (!isEnumExpr(f->Object)) {
    // A call that the checker types as an enum (a call in an interpolation
    // by the signature of the sub it reaches).
    if (!ast::isa<ast::CallExpr>(f->Object) || !typecheck::as<typecheck::EnumType>(freshExprType(f->Object)))
      return std::nullopt;
    Val v = expr(f->Object);
    auto it = enumKeyOf(v.text);
    if (v.kind != kEnum || !it) refuse(c, Rule::internal, "codegen does not support method calls yet");
    return enumMethodCall(*it, v.text, f->Name, c);
  }
  auto v = enumValueExpr(f->Object);
  return enumMethodCall(v.second, v.first, f->Name, c);
}

}  // namespace vorn::codegen
