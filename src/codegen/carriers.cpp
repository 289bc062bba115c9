// Option and Result values: the constructors, built against the carrier the
// context expects; operands that must be carriers; the prelude methods on a
// carrier receiver; `?`; and the six methods that take a lambda, which is
// inlined inside an if on the receiver's tag rather than made a function
// value. Every carrier value is a local or a hoisted temporary of its
// struct, whose C text's descriptor holds its carrier shape.
//
// A carrier holds its Str payload by value. A fresh string stored in one,
// and the Str payloads of a carrier a sub returned (which come with a
// reference of their own), are held by a pending release of the statement;
// a binding that keeps a carrier takes a reference of its own to the
// payload, given back when it is rebound and at the function's returns.
#include "codegen/cgen.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {


bool scalarPayload(ctype k) { return k == kInt || k == kBool || k == kStr || k == kFloat; }
// A parse-tree node or a Match is copied as its pointer; the carrier's counted
// references (countedRefs) say who holds it.
bool plainPayload(ctype k) { return scalarPayload(k) || k == kBush || k == kMatch; }
// A class or enum payload, copied as a struct.
bool structPayload(ctype k) { return k == kClass || k == kEnum; }

std::string kindText(const carrierInfo& c) { return c.kind; }

// A class or enum payload, named by its key in messages.
std::string payloadName(ctype k, const std::string& key) {
  if (!key.empty()) return (k == kEnum ? "enum " : "class ") + key;
  return std::string(name(k));
}

std::string sname(ctype k) { return std::string(name(k)); }

// A carrier as the program writes its type; its C struct name is no word of
// the language.
std::string carrierShown(const carrierInfo& c) {
  auto one = [](ctype k, const std::string& key) { return key.empty() ? sname(k) : key; };
  if (c.kind == "Option") return "Option[" + one(c.ok, c.okKey) + "]";
  return "Result[" + one(c.ok, c.okKey) + ", " + one(c.err, c.errKey) + "]";
}

}  // namespace

bool isCarrierCtor(std::string_view n) { return n == "Ok" || n == "Err" || n == "Some" || n == "None"; }
bool isCarrierPreludeFn(std::string_view n) { return builtinHas(n, kCarrierFn); }
bool isCarrierHigherOrderFn(std::string_view n) { return builtinHas(n, kCarrierHigherOrder); }

std::string carrierZero(ctype k, const std::string& key) {
  if ((k == kClass || k == kEnum) && !key.empty()) return "(" + cTypeName(key) + "){0}";
  switch (k) {
    case kStr:
    case kRegex: return k == kStr ? "VORN_EMPTY_STR" : "NULL";
    case kFloat: return "0.0";
    case kMatch:
    case kBush: return "NULL";
    default: return "0LL";
  }
}

carrierPayload cgen::payloadOf(const Val& v) const {
  const std::string* key = structKeyOf(v.text, v.kind);
  return {v.kind, key ? *key : ""};
}

Val cgen::payloadVal(const std::string& text, ctype k, const std::string& key) {
  if (k == kClass && !key.empty()) local(text).classKey = key;
  if (k == kEnum && !key.empty()) local(text).enumKey = key;
  return Val{text, k};
}

std::string cgen::payloadLocal(std::string_view source, ctype k, const std::string& key, const ast::Node* n) {
  if ((k != kClass && k != kEnum) || key.empty()) return inlineParam(source, k, n);
  std::string c = newTempName();
  local(c).kind = k;
  (k == kClass ? local(c).classKey : local(c).enumKey) = key;
  declareStruct(decls, cTypeName(key), c);
  escapeKeys[c] = mangle(source);
  scopes.back()[std::string(source)] = Local{c, false};
  return c;
}

std::string cgen::newCarrierTemp(const carrierInfo& c) {
  std::string t = newTempName();
  declareCarrier(c, t);
  return t;
}

// Entered in the program's table too: a carrier that only a body's
// lowering puts together (the Ok payload of one branch, the error of
// another) has its struct declared with those the signatures name.
void cgen::declareCarrier(const carrierInfo& c, const std::string& cname) {
  if (shared.carriersMade) shared.carriersMade->try_emplace(c.cName, c);
  decls += "\t" + c.cName + " " + cname + " = {0};\n";
}

// A fresh Str payload leaves the statement's string temporaries and is kept
// by the function instead, so the carrier does not outlive its text.
std::string cgen::keepStrPayload(const Val& v, const ast::Node* e, std::size_t mark) {
  return keepStrPayload(v, e && strInitFresh(e), mark);
}

std::string cgen::keepStrPayload(const Val& v, bool fresh, std::size_t mark) {
  if (v.kind != kStr || !fresh) return v.text;
  std::string t = v.text;
  if (!transferStrTemp(t, mark)) t = materializeStrTemp(t);
  holdCarrierStr(t);
  return t;
}

bool carrierHoldsStr(const carrierInfo& c) { return c.ok == kStr || (c.kind == "Result" && c.err == kStr); }

void cgen::holdCarrierStr(const std::string& t) { registerStrElemTemp(t); }

// The counted storage a payload held at `slot` refers to: the Str, tree or
// Match itself,
// the List and Str fields of a class value, and the Str and List payloads of
// an enum value
// (each under the test of its variant's tag, nested enums looked into; a
// boxed payload lives as long as the program and is left alone).
std::vector<cgen::countedRef> cgen::countedRefs(const std::string& slot, ctype k, const std::string& key,
                                                int depth) const {
  std::vector<countedRef> out;
  if (k == kStr) out.push_back({"", slot, true});
  if (k == kBush || k == kMatch) out.push_back({"", slot, false});
  if (k == kClass) {
    for (const auto& [f, elem] : classListFields(key)) out.push_back({"", slot + "." + f + ".data", false});
    for (const std::string& f : classStrFields(key)) out.push_back({"", slot + "." + f, true});
  }
  if (k != kEnum || depth > 8) return out;
  auto decl = shared.enums->find(key);
  // An enum whose layout cannot be made holds nothing counted here: it is
  // refused where its values are built.
  if (decl == shared.enums->end()) return out;
  std::vector<enumSlot> slots;
  try {
    slots = layoutOf(decl->second, key, *shared.variants);
  } catch (const Refused&) {
    return out;
  }
  for (const ast::VariantDecl* v : decl->second->Variants) {
    const variantInfo* vi = qualifiedVariant(key, v->Name);
    if (!vi) continue;
    std::string test = slot + ".tag == " + std::to_string(vi->tag) + "LL";
    for (std::size_t j = 0; j < vi->payloads.size(); ++j) {
      const enumPayload& p = vi->payloads[j];
      std::string field = slot + ".f" + std::to_string(j);
      if (p.ct == kStr) out.push_back({test, field + (slots[j].isUnion ? ".s" : ""), true});
      if (p.ct == kList) out.push_back({test, field + (slots[j].isUnion ? ".l" : "") + ".data", false});
      if (p.ct != kEnum || p.boxed) continue;
      for (countedRef& inner : countedRefs(field, kEnum, p.enumName, depth + 1)) {
        inner.cond = inner.cond.empty() ? test : test + " && " + inner.cond;
        out.push_back(std::move(inner));
      }
    }
  }
  return out;
}

bool cgen::carrierHoldsCounted(const carrierInfo& c) const {
  return !countedRefs("x", c.ok, c.okKey).empty() ||
         (c.kind == "Result" && !countedRefs("x", c.err, c.errKey).empty());
}

// Calls `each` with the test and the text of every counted reference the
// carrier x holds. Only the slot the tag names holds a payload; the other
// may hold anything a reused temporary left there.
void cgen::carrierRefsDo(const std::string& x, const carrierInfo& c,
                         const std::function<void(const std::string&, const countedRef&)>& each) {
  auto slot = [&](const std::string& field, const std::string& test, ctype k, const std::string& key) {
    for (const countedRef& r : countedRefs(x + "." + field, k, key))
      each(r.cond.empty() ? x + test : x + test + " && " + r.cond, r);
  };
  if (c.kind == "Option") {
    slot("val", ".tag != 0", c.ok, c.okKey);
    return;
  }
  slot("ok", ".tag == 0", c.ok, c.okKey);
  slot("err", ".tag != 0", c.err, c.errKey);
}

void cgen::carrierStrsDo(const std::string& x, const carrierInfo& c, std::string_view fn) {
  std::string f(fn);
  carrierRefsDo(x, c, [&](const std::string& test, const countedRef& r) {
    line("if (" + test + ") " + f + "(" + r.expr + ");");
  });
}

void cgen::retainCarrierStrs(const std::string& x, const carrierInfo& c) { carrierStrsDo(x, c, "vorn_retain"); }

void cgen::releaseCarrierStrs(const std::string& x, const carrierInfo& c) { carrierStrsDo(x, c, "vorn_release"); }

void cgen::adoptCarrierStrs(const std::string& x, const carrierInfo& c) {
  carrierRefsDo(x, c, [&](const std::string& test, const countedRef& r) { adoptRef(test, r); });
}

// The statement holds one counted reference a value it was handed owns: a
// Str as a Str, list storage by its pointer, taken only where its test holds.
void cgen::adoptRef(const std::string& test, const countedRef& r) {
  std::string t = newTempName();
  decls += r.str ? "\tconst char* " + t + " = VORN_EMPTY_STR;\n" : "\tconst void* " + t + " = NULL;\n";
  std::string v = (r.str ? "" : "(const void*)") + r.expr;
  if (test.empty())
    line(t + " = " + v + ";");
  else
    line(t + " = " + test + " ? " + v + " : " + (r.str ? "VORN_EMPTY_STR;" : "NULL;"));
  holdCarrierStr(t);
}

void cgen::enumRefsDo(const std::string& x, const std::string& key, std::string_view fn) {
  std::string f(fn);
  for (const countedRef& r : countedRefs(x, kEnum, key))
    line((r.cond.empty() ? "" : "if (" + r.cond + ") ") + f + "(" + r.expr + ");");
}

bool cgen::enumHoldsCounted(const std::string& key) const { return !countedRefs("x", kEnum, key).empty(); }

void cgen::adoptEnumRefs(const std::string& x, const std::string& key) {
  for (const countedRef& r : countedRefs(x, kEnum, key)) adoptRef(r.cond, r);
}

Val cgen::carrierConstruct(std::string_view ctor, const std::vector<ast::Expr*>& args,
                           const std::optional<carrierInfo>& want, const ast::Node* n) {
  std::string nm(ctor);
  // The checker's type of the construction gives its carrier: Some(3) is
  // an Option[Int] whatever its context expects (a receiver inside a sub
  // returning Option[Str]), and `Ok($n)` has $n's Ok side. The context names
  // only what the checker leaves open: the Err side of that `Ok`, the
  // payload of a bare None.
  declNames dn = names();
  std::optional<carrierInfo> found = settledCarrierInfo({typecheck::TypeOf(info, n)}, want, &dn);
  if (!found) found = want;
  if (!found) refuse(n, Rule::untypedConstructor, "cannot infer the Option/Result type for " + nm + " in codegen");
  const carrierInfo& w = *found;
  int tag = 0;
  std::vector<std::string> payload;
  auto one = [&](ctype expect, const std::string& key, std::string_view what, std::string_view holds) {
    if (args.size() != 1) refuse(n, Rule::checked, nm + " expects 1 payload, got " + std::to_string(args.size()));
    std::size_t mark = strTempMark();
    std::string savedEnum = expectEnum;
    if (expect == kEnum) expectEnum = key;
    Val v = expr(args[0]);
    expectEnum = savedEnum;
    carrierPayload got = payloadOf(v);
    if (v.kind != expect || got.key != key)
      refuse(n, Rule::checked,
             "codegen took this " + std::string(what) + (holds == "holds" ? " to hold " : "'s error to be ") +
                 payloadName(expect, key) + ", but the " + nm + " payload is " + payloadName(got.kind, got.key));
    if (expect == kEnum && deepEnum(key, *shared.enums, *shared.variants)) v.text = nestChecked(v.text, key);
    payload.push_back(keepStrPayload(v, args[0], mark));
  };
  if (w.kind == "Option") {
    if (nm == "None") {
      if (!args.empty()) refuse(n, Rule::checked, "None takes no payload, got " + std::to_string(args.size()));
      payload.push_back(carrierZero(w.ok, w.okKey));
    } else if (nm == "Some") {
      one(w.ok, w.okKey, "Option", "holds");
      tag = 1;
    } else {
      refuse(n, Rule::untypedConstructor, "codegen expected an Option here, not " + nm);
    }
  } else if (w.kind == "Result") {
    if (nm == "Ok") {
      one(w.ok, w.okKey, "Result", "holds");
      payload.push_back(carrierZero(w.err, w.errKey));
    } else if (nm == "Err") {
      one(w.err, w.errKey, "Result", "error is");
      payload.insert(payload.begin(), carrierZero(w.ok, w.okKey));
      tag = 1;
    } else {
      refuse(n, Rule::untypedConstructor, "codegen expected a Result here, not " + nm);
    }
  } else {
    refuse(n, Rule::internal, "unsupported carrier kind \"" + w.kind + "\" for codegen");
  }
  std::string t = newCarrierTemp(w);
  std::string init = t + " = (" + w.cName + "){" + std::to_string(tag) + "LL";
  for (const std::string& p : payload) init += ", " + p;
  line(init + "};");
  local(t).carrier = w;
  return Val{t, kOptRes};
}

std::pair<std::string, carrierInfo> cgen::carrierValue(const ast::Node* e) {
  Val v = expr(e);
  if (v.kind != kOptRes) refuse(e, Rule::checked, "expected an Option/Result value for codegen, got " + sname(v.kind));
  auto it = carrierOf(v.text);
  if (!it) refuse(e, Rule::internal, "codegen lost track of an Option/Result value");
  return std::pair{v.text, *it};
}

// A built-in's result is a carrier when its signature says so, or, for the
// rows that give their receiver's family (map, filter), when the receiver
// is one.
bool cgen::builtinGivesCarrier(Builtin b, const ast::Node* recv) {
  const prelude::BuiltinRow& r = prelude::row(b);
  if (r.flags & kListAsReceiver) return isCarrierExpr(recv);
  const prelude::resultFamily family = prelude::resultOf(r);
  return family == prelude::resultFamily::kOption || family == prelude::resultFamily::kResult;
}

bool cgen::isCarrierExpr(const ast::Node* e) {
  using namespace ast;
  if (!e) return false;
  if (const typecheck::Type* t = checkedType(e)) return typecheck::is<typecheck::Option>(t) || typecheck::is<typecheck::Result>(t);
  // No record: the pieces of an interpolation, which the checker does not
  // enter, and the nodes of cloned generic bodies.
  switch (e->kind()) {
    case NodeKind::CaptureExpr: return true;
    case NodeKind::IdentExpr: {
      auto it = kindOf(resolveName(cast<IdentExpr>(e)->Name));
      return it && *it == kOptRes;
    }
    case NodeKind::PascalExpr: {
      const std::string& n = cast<PascalExpr>(e)->Name;
      return isCarrierCtor(n) && (n == "None" || !lookupVariant(n));
    }
    case NodeKind::BinaryExpr: return cast<BinaryExpr>(e)->Op == "~~";
    case NodeKind::CallExpr: break;
    default: return false;
  }
  auto* c = cast<CallExpr>(e);
  declNames dn = names();
  // A user sub the method form reaches answers by its own result (the
  // checker's record of the call is the built-in method's).
  if (const SubDecl* s = methodFormSub(c)) {
    if (auto r = carrierFromType(s->RetType, &dn); r && *r) return true;
    return !s->RetType && inferredCarrierRet(info, s, &dn).has_value();
  }
  if (const typecheck::Func* sig = typecheck::CallSig(info, c); sig && typeToCarrierInfo(sig->Ret, &dn)) return true;
  if (const typecheck::Type* t = typecheck::TypeOf(info, c); t && typeToCarrierInfo(t, &dn)) return true;
  if (auto* id = dynCast<IdentExpr>(c->Callee)) {
    auto sub = subs.find(resolveFuncKey(id->Name));
    if (std::optional<Builtin> b = prelude::builtinTakes(id->Name, sub != subs.end()))
      return builtinGivesCarrier(*b, c->Args.empty() ? nullptr : c->Args[0]);
    if (sub == subs.end()) return false;
    if (auto r = carrierFromType(sub->second->RetType, &dn); r && *r) return true;
    return inferredCarrierRet(info, sub->second, &dn).has_value();
  }
  if (auto* f = dynCast<FieldExpr>(c->Callee)) {
    if (auto* p = dynCast<PascalExpr>(f->Object); p && f->Name == "parse" && !grammarKey(p->Name).empty()) return true;
    if (!builtinMethodCall(c)) return false;
    std::optional<Builtin> b = prelude::builtinNamed(f->Name);
    return b && builtinGivesCarrier(*b, f->Object);
  }
  if (auto* p = dynCast<PascalExpr>(c->Callee)) return isCarrierCtor(p->Name) && !lookupVariant(p->Name);
  return false;
}

// A method of the one carrier called on the other (`$o.is_ok()` on an
// Option): the checker takes it and the interpreter fails where it calls it,
// after the arguments, with this message; so does the built program.
std::optional<Val> cgen::otherCarrierCall(const std::string& m, const ast::CallExpr* c, bool option) {
  auto b = prelude::builtinNamed(m);
  if (!b) return std::nullopt;
  const unsigned on = prelude::row(*b).recv;
  const char* want = nullptr;
  if (option && on == prelude::kOnResult) want = "a Result";
  if (!option && on == prelude::kOnOption) want = "an Option";
  if (!option && on == (prelude::kOnList | prelude::kOnOption)) want = "a List or Option";
  if (!want) return std::nullopt;
  for (const ast::Expr* a : c->Args)
    if (!ast::isa<ast::LambdaExpr>(a)) expr(a);
  line("vorn_runtime_error(" + cQuote(m + " expects " + want + ", got " + (option ? "Option" : "Result")) + ");");
  return Val{"0LL", kNever};
}

std::optional<Val> cgen::carrierMethodCall(const ast::CallExpr* c, const ast::FieldExpr* f) {
  const std::string& m = f->Name;
  bool prelude = isCarrierPreludeFn(m), higher = isCarrierHigherOrderFn(m);
  if (!prelude && !higher) return std::nullopt;
  if (higher && !isCarrierExpr(f->Object)) return std::nullopt;
  // A class or enum value is no carrier: lowering it here would run its
  // calls once more when its own method (or a sub) takes the call.
  const typecheck::Type* t = typecheck::TypeOf(info, f->Object);
  if (typecheck::as<typecheck::ClassType>(t) || (t && t->kind() == typecheck::TypeKind::Enum)) return std::nullopt;
  Val recv = expr(f->Object);
  if (recv.kind == kNever) return recv;  // the program stops before the call
  if (recv.kind != kOptRes) return std::nullopt;
  auto it = carrierOf(recv.text);
  if (!it) return std::nullopt;
  const carrierInfo rec = *it;
  if (auto v = otherCarrierCall(m, c, rec.kind == "Option")) return v;
  if (higher) return carrierHigherOrder(recv.text, m, c->Args, rec, c);
  std::optional<Val> r = carrierPreludeCall(recv.text, m, c->Args, rec, c);
  if (r && r->kind != kOptRes) r->kind = checkedScalarType(c, r->kind);
  return r;
}

std::optional<Val> cgen::carrierPreludeCall(const std::string& x, std::string_view method,
                                            const std::vector<ast::Expr*>& args, const carrierInfo& rec,
                                            const ast::CallExpr* c) {
  std::string m(method);
  const bool option = rec.kind == "Option";
  auto count = [&](std::size_t want) {
    if (args.size() == want) return;
    std::string n = std::to_string(args.size());
    if (want == 0) {
      if (isBuiltin(m, Builtin::OkOf) || isBuiltin(m, Builtin::ErrOf) || isBuiltin(m, Builtin::Unwrap))
        refuse(c, Rule::checked, m + " expects no arguments, got " + n);
      refuse(c, Rule::checked, m + " expects no arguments, got " + n);
    }
    refuse(c, Rule::checked, m + " expects 1 argument, got " + n);
  };
  auto needResult = [&]() {
    if (option) refuse(c, Rule::checked, m + " requires Result, got " + kindText(rec));
  };
  auto needOption = [&]() {
    if (!option) refuse(c, Rule::checked, m + " requires Option, got " + kindText(rec));
  };
  if (isBuiltin(m, Builtin::OkOf) || isBuiltin(m, Builtin::ErrOf)) {
    count(0);
    needResult();
    ctype k = isBuiltin(m, Builtin::OkOf) ? rec.ok : rec.err;
    const std::string& key = isBuiltin(m, Builtin::OkOf) ? rec.okKey : rec.errKey;
    carrierInfo o = optionCarrier({k, key});
    std::string t = newCarrierTemp(o);
    line(t + ".tag = 0; " + t + ".val = " + carrierZero(k, key) + ";");
    line("if (" + x + ".tag " + (isBuiltin(m, Builtin::OkOf) ? "==" : "!=") + " 0) { " + t + ".tag = 1; " + t +
         ".val = " + x + "." + m + "; }");
    local(t).carrier = o;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::IsOk) || isBuiltin(m, Builtin::IsErr) || isBuiltin(m, Builtin::IsSome) ||
      isBuiltin(m, Builtin::IsNone)) {
    count(0);
    bool wantsResult = isBuiltin(m, Builtin::IsOk) || isBuiltin(m, Builtin::IsErr);
    wantsResult ? needResult() : needOption();
    std::string op = (isBuiltin(m, Builtin::IsOk) || isBuiltin(m, Builtin::IsNone)) ? "==" : "!=";
    return Val{"(" + x + ".tag " + op + " 0 ? 1LL : 0LL)", kBool};
  }
  if (isBuiltin(m, Builtin::OkOr)) {
    count(1);
    needOption();
    std::size_t mark = strTempMark();
    Val e = expr(args[0]);
    // The argument is computed whatever the tag, as the interpreter
    // evaluates it before the call; only its use is chosen.
    if (e.kind != kStr || !strInitFresh(args[0])) pin(e);
    std::string etext = keepStrPayload(e, args[0], mark);
    carrierInfo r = resultCarrier({rec.ok, rec.okKey}, payloadOf(e));
    std::string t = newCarrierTemp(r);
    line("if (" + x + ".tag != 0) { " + t + ".tag = 0; " + t + ".ok = " + x + ".val; } else { " + t + ".tag = 1; " +
         t + ".err = " + etext + "; }");
    local(t).carrier = r;
    return Val{t, kOptRes};
  }
  std::string payload = x + (option ? ".val" : ".ok");
  if (isBuiltin(m, Builtin::Expect)) {
    count(1);
    std::size_t mark = strTempMark();
    Val msg = borrowedExpr(args[0]);
    if (msg.kind != kStr) refuse(c, Rule::checked, "expect requires Str message, got " + sname(msg.kind));
    line("if (" + x + ".tag " + (option ? "==" : "!=") + " 0) { vorn_panic(" + msg.text + "); }");
    releaseStrTempsFrom(mark);
    return payloadVal(payload, rec.ok, rec.okKey);
  }
  if (isBuiltin(m, Builtin::Unwrap)) {
    count(0);
    if (option) {
      line("if (" + x + ".tag == 0) { vorn_panic(\"unwrap on None\"); }");
    } else {
      if (!rec.errKey.empty())
        refuse(c, Rule::carrierPayload,
               "codegen does not support unwrap of a Result whose error is a " + payloadName(rec.err, rec.errKey) +
                   " yet");
      line("if (" + x + ".tag != 0) { vorn_panic(vorn_concat(vorn_concat(\"unwrap on Err(\", " +
           toStr(x + ".err", rec.err) + "), \")\")); }");
    }
    return payloadVal(payload, rec.ok, rec.okKey);
  }
  if (isBuiltin(m, Builtin::UnwrapOr)) {
    count(1);
    Val d = expr(args[0]);
    if (d.kind != rec.ok || payloadOf(d).key != rec.okKey)
      refuse(c, Rule::checked, "unwrap_or default is " + sname(d.kind) + " but the value holds " + sname(rec.ok));
    // The default is computed whatever the tag (the interpreter evaluates
    // every argument first); the choice only picks its text.
    if (d.kind != kStr || !strInitFresh(args[0])) pin(d);
    if (rec.ok == kClass || rec.ok == kEnum) {
      // A struct value is chosen into a temporary of its own.
      std::string t = newTempName();
      declareStruct(decls, cTypeName(rec.okKey), t);
      line(t + " = " + x + (option ? ".tag != 0" : ".tag == 0") + " ? " + payload + " : " + d.text + ";");
      local(t).kind = rec.ok;
      return payloadVal(t, rec.ok, rec.okKey);
    }
    std::string test = x + (option ? ".tag != 0" : ".tag == 0");
    if (rec.ok == kStr && strInitFresh(args[0])) {
      // The default is made whatever the tag; the fresh string is kept to
      // the function's end so that either choice is a borrowed text.
      std::string kept = keepStrPayload(d, args[0], strTempMark());
      return Val{"(" + test + " ? " + payload + " : " + kept + ")", rec.ok};
    }
    return Val{"(" + test + " ? " + payload + " : " + d.text + ")", rec.ok};
  }
  return std::nullopt;
}

Val cgen::questionExpr(const ast::QuestionExpr* q) {
  auto v = carrierValue(q->Expr);
  const auto& [x, rec] = v;
  // Inside an inlined lambda `?` leaves the lambda, as the interpreter's
  // call of it ends there.
  const bool inLambda = !inlineExits.empty();
  const std::string whose = inLambda ? "lambda" : "sub";
  std::optional<carrierInfo> target = retCarrier;
  if (inLambda) {
    auto c = inlineExitCarrier(q);
    if (!c) return inlineQuestionOpen(q, x, rec);
    target = c;
  }
  if (!target) refuse(q, Rule::checked, "`?` requires the enclosing sub to return Option or Result");
  const carrierInfo r = *target;
  if (rec.kind != r.kind)
    refuse(q, Rule::checked, "`?` propagates " + rec.kind + " but the enclosing " + whose + " returns " + r.kind);
  std::string ret;
  if (rec.kind == "Option") {
    ret = "(" + r.cName + "){0LL, " + carrierZero(r.ok, r.okKey) + "}";
  } else if (rec.kind == "Result") {
    if (rec.err != r.err || rec.errKey != r.errKey)
      refuse(q, Rule::checked,
             "`?` error type " + payloadName(rec.err, rec.errKey) + " does not match the enclosing " + whose + "'s " +
                 payloadName(r.err, r.errKey));
    ret = "(" + r.cName + "){1LL, " + carrierZero(r.ok, r.okKey) + ", " + x + ".err}";
  } else {
    refuse(q, Rule::internal, "unsupported carrier for `?` in codegen");
  }
  line("if (" + x + ".tag == " + (rec.kind == "Option" ? "0LL" : "1LL") + ") {");
  indentIn();
  // The early return releases what the function owns, as a return does.
  std::string t = newCarrierTemp(r);
  line(t + " = " + ret + ";");
  local(t).carrier = r;
  if (inLambda) {
    releaseStrTempsOnExit(inlineExits.back().marks.strs);
    leaveInline(Val{t, kOptRes}, nullptr, q);
  } else {
    emitOwnedReturn(t, kOptRes, nullptr, true);
  }
  indentOut();
  line("}");
  return payloadVal(x + (rec.kind == "Option" ? ".val" : ".ok"), rec.ok, rec.okKey);
}

// ---- the lambda methods --------------------------------------------------

const ast::LambdaExpr* carrierLambdaArg(const std::vector<ast::Expr*>& args, std::string_view m, const ast::Node* c) {
  if (args.size() != 1)
    refuse(c, Rule::checked, std::string(m) + " expects 1 function argument, got " + std::to_string(args.size()));
  auto* l = ast::dynCast<ast::LambdaExpr>(args[0]);
  if (!l) refuseCallbackForm(c, m);
  return l;
}

std::string cgen::inlineLambdaParam(const ast::LambdaExpr* l, ctype kind, const ast::Node* n) {
  if (l->Params.size() > 1) refuse(n, Rule::checked, "codegen supports topic or single-parameter lambdas only");
  return inlineParam(l->Params.empty() ? "$_" : l->Params[0]->Name, kind, n);
}

// Closes the branch that applied a lambda with the other one: a None gives
// None, an Err passes its error on.
void cgen::passEmpty(const std::string& t, const std::string& x, bool option, ctype ok, const std::string& okKey) {
  indentOut();
  line("} else {");
  indentIn();
  if (option)
    line(t + ".tag = 0; " + t + ".val = " + carrierZero(ok, okKey) + ";");
  else
    line(t + ".tag = 1; " + t + ".err = " + x + ".err;");
  indentOut();
  line("}");
}

std::optional<Val> cgen::carrierHigherOrder(const std::string& x, std::string_view method,
                                            const std::vector<ast::Expr*>& args, const carrierInfo& rec,
                                            const ast::CallExpr* c) {
  const ast::LambdaExpr* l = carrierLambdaArg(args, method, c);
  std::string m(method);
  const bool option = rec.kind == "Option";
  // Binds the parameter to a payload and lowers the body, one tab deeper.
  bool fresh = false;  // the body's Str value is a new reference
  auto bodyWith = [&](ctype pk, const std::string& field) -> Val {
    indentIn();
    pushScope();
    const std::string& key = field == "err" ? rec.errKey : rec.okKey;
    if (l->Params.size() > 1) refuse(c, Rule::checked, "codegen supports topic or single-parameter lambdas only");
    std::string p = payloadLocal(l->Params.empty() ? "$_" : l->Params[0]->Name, pk, key, c);
    line(p + " = " + x + "." + field + ";");
    Val b = inlineLambdaBody(l, &fresh);
    popScope();
    return b;
  };
  auto callbackCarrier = [&](const Val& b) -> carrierInfo {
    if (b.kind != kOptRes) refuse(c, Rule::checked, m + " callback must return Option/Result, got " + sname(b.kind));
    auto it = carrierOf(b.text);
    if (!it) refuse(c, Rule::internal, "codegen lost track of callback carrier result");
    return *it;
  };

  if (isBuiltin(m, Builtin::Map)) {
    // A Match payload is only lent to the body, like a Str.
    if (!scalarPayload(rec.ok) && !structPayload(rec.ok) && rec.ok != kMatch)
      refuse(c, Rule::carrierPayload, "map requires a scalar Option/Result payload for codegen, got " + sname(rec.ok));
    std::string t = newTempName();
    line("if (" + x + (option ? ".tag != 0) {" : ".tag == 0) {"));
    std::size_t mark = strTempMark();
    Val b = bodyWith(rec.ok, option ? "val" : "ok");
    if (!scalarPayload(b.kind) && !structPayload(b.kind))
      refuse(c, Rule::carrierPayload, "map lambda must yield a scalar for codegen, got " + sname(b.kind));
    carrierPayload got = payloadOf(b);
    if (structPayload(b.kind) && got.key.empty())
      refuse(c, Rule::internal, "codegen lost track of the map lambda's value");
    carrierInfo r = option ? optionCarrier(got) : resultCarrier(got, {rec.err, rec.errKey});
    declareCarrier(r, t);
    std::string val = keepStrPayload(b, fresh, mark);
    line(t + ".tag = " + (option ? "1; " : "0; ") + t + (option ? ".val = " : ".ok = ") + val + ";");
    passEmpty(t, x, option, b.kind, got.key);
    local(t).carrier = r;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::Filter)) {
    if (!option) refuse(c, Rule::checked, "filter requires Option, got " + kindText(rec));
    if (!scalarPayload(rec.ok) && !structPayload(rec.ok))
      refuse(c, Rule::carrierPayload, "filter requires a scalar Option payload for codegen, got " + sname(rec.ok));
    carrierInfo r = optionCarrier({rec.ok, rec.okKey});
    std::string t = newCarrierTemp(r);
    line(t + ".tag = 0; " + t + ".val = " + carrierZero(rec.ok, rec.okKey) + ";");
    line("if (" + x + ".tag != 0) {");
    Val b = bodyWith(rec.ok, "val");
    if (b.kind != kBool && b.kind != kNever)
      refuse(c, Rule::genericBuiltin, "filter predicate must be Bool for codegen");
    line("if (" + b.text + ") { " + t + ".tag = 1; " + t + ".val = " + x + ".val; }");
    indentOut();
    line("}");
    local(t).carrier = r;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::MapErr)) {
    if (option) refuse(c, Rule::checked, "map_err requires Result, got " + kindText(rec));
    if ((!scalarPayload(rec.ok) && !structPayload(rec.ok)) || (!scalarPayload(rec.err) && !structPayload(rec.err)))
      refuse(c, Rule::carrierPayload, "map_err requires scalar Result payloads for codegen");
    std::string t = newTempName();
    line("if (" + x + ".tag != 0) {");
    std::size_t mark = strTempMark();
    Val b = bodyWith(rec.err, "err");
    if (!scalarPayload(b.kind) && !structPayload(b.kind))
      refuse(c, Rule::carrierPayload, "map_err lambda must yield a scalar for codegen, got " + sname(b.kind));
    carrierPayload got = payloadOf(b);
    if (structPayload(b.kind) && got.key.empty())
      refuse(c, Rule::internal, "codegen lost track of the map_err lambda's value");
    carrierInfo r = resultCarrier({rec.ok, rec.okKey}, got);
    declareCarrier(r, t);
    line(t + ".tag = 1; " + t + ".err = " + keepStrPayload(b, fresh, mark) + ";");
    indentOut();
    line("} else {");
    indentIn();
    line(t + ".tag = 0; " + t + ".ok = " + x + ".ok;");
    indentOut();
    line("}");
    local(t).carrier = r;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::AndThen)) {
    if (!plainPayload(rec.ok) && !structPayload(rec.ok))
      refuse(c, Rule::carrierPayload, "and_then requires a scalar payload for codegen, got " + sname(rec.ok));
    if (rec.kind != "Option" && rec.kind != "Result") return std::nullopt;
    std::string t = newTempName();
    line("if (" + x + (option ? ".tag != 0) {" : ".tag == 0) {"));
    Val b = bodyWith(rec.ok, option ? "val" : "ok");
    auto cb = callbackCarrier(b);
    if (option) {
      if (cb.kind != "Option") refuse(c, Rule::checked, "Option.and_then callback must return Option, got " + cb.kind);
      if (!plainPayload(cb.ok) && !structPayload(cb.ok))
        refuse(c, Rule::carrierPayload, "and_then result payload must be scalar for codegen, got " + sname(cb.ok));
    } else {
      if (cb.kind != "Result") refuse(c, Rule::checked, "Result.and_then callback must return Result, got " + cb.kind);
      if (cb.err != rec.err || cb.errKey != rec.errKey)
        refuse(c, Rule::checked,
               "Result.and_then error type " + payloadName(cb.err, cb.errKey) + " does not match receiver " +
                   payloadName(rec.err, rec.errKey));
      if ((!scalarPayload(cb.ok) && !structPayload(cb.ok)) || (!scalarPayload(cb.err) && !structPayload(cb.err)))
        refuse(c, Rule::carrierPayload, "and_then result payloads must be scalar for codegen");
    }
    declareCarrier(cb, t);
    line(t + " = " + b.text + ";");
    passEmpty(t, x, option, cb.ok, cb.okKey);
    local(t).carrier = cb;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::OrElse)) {
    if (option) refuse(c, Rule::checked, "or_else requires Result, got " + kindText(rec));
    if (!scalarPayload(rec.ok) || !scalarPayload(rec.err))
      refuse(c, Rule::carrierPayload, "or_else requires scalar Result payloads for codegen");
    std::string t = newCarrierTemp(rec);
    line("if (" + x + ".tag != 0) {");
    Val b = bodyWith(rec.err, "err");
    if (b.kind != kOptRes) refuse(c, Rule::checked, "or_else callback must return Result, got " + sname(b.kind));
    auto it = carrierOf(b.text);
    if (!it) refuse(c, Rule::internal, "codegen lost track of callback carrier result");
    if (it->kind != "Result") refuse(c, Rule::checked, "or_else callback must return Result, got " + it->kind);
    if (it->ok != rec.ok || it->err != rec.err)
      refuse(c, Rule::checked,
             "or_else callback returns " + carrierShown(*it) + " but receiver is " + carrierShown(rec));
    line(t + " = " + b.text + ";");
    indentOut();
    line("} else {");
    indentIn();
    line(t + " = " + x + ";");
    indentOut();
    line("}");
    local(t).carrier = rec;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::UnwrapOrElse)) {
    if (!scalarPayload(rec.ok))
      refuse(c, Rule::carrierPayload, "unwrap_or_else requires a scalar payload for codegen, got " + sname(rec.ok));
    std::string t = newTempName();
    decls += cDecl(rec.ok, t);
    if (option && !l->Params.empty())
      refuse(c, Rule::checked, "unwrap_or_else on Option takes a zero-parameter fallback");
    line("if (" + x + (option ? ".tag != 0) {" : ".tag == 0) {"));
    indentIn();
    line(t + " = " + x + (option ? ".val;" : ".ok;"));
    indentOut();
    line("} else {");
    Val b;
    // On a Result the fallback is called with the error: a topic lambda
    // binds it as $_, inside a lambda that binds $_ itself too.
    if (!option) {
      b = bodyWith(rec.err, "err");
    } else {
      indentIn();
      b = inlineLambdaBody(l, &fresh);
    }
    if (b.kind != rec.ok)
      refuse(c, Rule::checked,
             "unwrap_or_else fallback yields " + sname(b.kind) + " but the value holds " + sname(rec.ok));
    line(t + " = " + keepStrPayload(b, fresh, strTempMark()) + ";");
    indentOut();
    line("}");
    return Val{t, rec.ok};
  }
  return std::nullopt;
}

std::optional<Val> cgen::carrierFreeCall(const ast::CallExpr* c, const std::string& m) {
  bool prelude = isCarrierPreludeFn(m), higher = isCarrierHigherOrderFn(m);
  if ((!prelude && !higher) || c->Args.empty() || !isCarrierExpr(c->Args[0])) return std::nullopt;
  auto v = carrierValue(c->Args[0]);
  std::vector<ast::Expr*> rest(c->Args.begin() + 1, c->Args.end());
  if (higher) return carrierHigherOrder(v.first, m, rest, v.second, c);
  std::optional<Val> r = carrierPreludeCall(v.first, m, rest, v.second, c);
  if (r && r->kind != kOptRes) r->kind = checkedScalarType(c, r->kind);
  return r;
}

// An argument for a parameter annotated with an Option, a Result or an
// enum; none for every other parameter.
std::optional<std::string> cgen::structArg(const ast::Param* p, const ast::Node* a, const std::string& subName) {
  const ast::TypeExpr* t = p->TypeAnn;
  // A built-in type names no enum: the declaration tables are not searched.
  if (!t || ctypeFromTypeExpr(t).found) return std::nullopt;
  // The annotation names types as the callee's module sees them.
  declNames dn{shared.classes, shared.enums, unitOf(p)};
  auto car = carrierFromType(t, &dn);
  if (!car) refuse(Rule::carrierPayload, car.error());
  auto [key, isEnum] = resolveDeclKey(*shared.enums, unitOf(p), t->Name);
  if (!*car && (!isEnum || !t->Params.empty())) return std::nullopt;
  // An argument that never yields (a panic) stops the program first; the
  // call still needs a value of the parameter's struct to be well-formed C.
  if (checkedScalarType(a, kInt) == kNever) {
    expr(a);
    return "(" + (*car ? (*car)->cName : cTypeName(key)) + "){0}";
  }
  if (*car) {
    std::optional<carrierInfo> saved = expectCarrier;
    expectCarrier = **car;
    auto v = carrierValue(a);
    expectCarrier = saved;
    if (v.second.cName != (*car)->cName)
      refuse(a, Rule::builtinName,
             "sub " + subName + " parameter " + p->Name + " expects " + carrierShown(**car) + ", got " +
                 carrierShown(v.second) + " for codegen");
    return v.first;
  }
  std::string savedEnum = std::exchange(expectEnum, key);
  auto v = enumValueExpr(a);
  expectEnum = savedEnum;
  if (v.second != key)
    refuse(a, Rule::builtinName,
           "sub " + subName + " parameter " + p->Name + " expects enum " + shownKey(key) + ", got " +
               shownKey(v.second) + " for codegen");
  return v.first;
}

}  // namespace vorn::codegen
