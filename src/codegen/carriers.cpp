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

TextOr cgen::payloadLocal(std::string_view source, ctype k, const std::string& key, const ast::Node* n) {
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
  decls += "\t" + c.cName + " " + t + " = {0};\n";
  return t;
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
  auto slots = layoutOf(decl == shared.enums->end() ? nullptr : decl->second, key, *shared.variants);
  if (decl == shared.enums->end() || !slots) return out;
  for (const ast::VariantDecl* v : decl->second->Variants) {
    const variantInfo* vi = qualifiedVariant(key, v->Name);
    if (!vi) continue;
    std::string test = slot + ".tag == " + std::to_string(vi->tag) + "LL";
    for (std::size_t j = 0; j < vi->payloads.size(); ++j) {
      const enumPayload& p = vi->payloads[j];
      std::string field = slot + ".f" + std::to_string(j);
      if (p.ct == kStr) out.push_back({test, field + ((*slots)[j].isUnion ? ".s" : ""), true});
      if (p.ct == kList) out.push_back({test, field + ((*slots)[j].isUnion ? ".l" : "") + ".data", false});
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

ValOr cgen::carrierConstruct(std::string_view ctor, const std::vector<ast::Expr*>& args,
                             const std::optional<carrierInfo>& want, const ast::Node* n) {
  std::string nm(ctor);
  std::optional<carrierInfo> found = want;
  // Where no context names the carrier (a receiver, an argument of a
  // built-in), the checker's type of the construction does, when it is
  // complete: Some(3) is an Option[Int], a bare None is not known.
  if (!found) {
    declNames dn = names();
    found = typeToCarrierInfo(typecheck::TypeOf(info, n), &dn);
  }
  if (!found) return failAt(n, "cannot infer the Option/Result type for " + nm + " in codegen");
  const carrierInfo& w = *found;
  int tag = 0;
  std::vector<std::string> payload;
  auto one = [&](ctype expect, const std::string& key, std::string_view what, std::string_view holds) -> Status {
    if (args.size() != 1)
      return failAt(n, nm + " expects 1 payload, got " + std::to_string(args.size()));
    std::size_t mark = strTempMark();
    std::string savedEnum = expectEnum;
    if (expect == kEnum) expectEnum = key;
    ValOr v = expr(args[0]);
    expectEnum = savedEnum;
    if (!v) return fail(v.error());
    carrierPayload got = payloadOf(*v);
    if (v->kind != expect || got.key != key)
      return failAt(n, "codegen took this " + std::string(what) + (holds == "holds" ? " to hold " : "'s error to be ") +
                           payloadName(expect, key) + ", but the " +
                           nm + " payload is " + payloadName(got.kind, got.key));
    payload.push_back(keepStrPayload(*v, args[0], mark));
    return {};
  };
  if (w.kind == "Option") {
    if (nm == "None") {
      if (!args.empty()) return failAt(n, "None takes no payload, got " + std::to_string(args.size()));
      payload.push_back(carrierZero(w.ok, w.okKey));
    } else if (nm == "Some") {
      if (auto ok = one(w.ok, w.okKey, "Option", "holds"); !ok) return fail(ok.error());
      tag = 1;
    } else {
      return failAt(n, "codegen expected an Option here, not " + nm);
    }
  } else if (w.kind == "Result") {
    if (nm == "Ok") {
      if (auto ok = one(w.ok, w.okKey, "Result", "holds"); !ok) return fail(ok.error());
      payload.push_back(carrierZero(w.err, w.errKey));
    } else if (nm == "Err") {
      if (auto ok = one(w.err, w.errKey, "Result", "error is"); !ok) return fail(ok.error());
      payload.insert(payload.begin(), carrierZero(w.ok, w.okKey));
      tag = 1;
    } else {
      return failAt(n, "codegen expected a Result here, not " + nm);
    }
  } else {
    return failAt(n, "unsupported carrier kind \"" + w.kind + "\" for codegen");
  }
  std::string t = newCarrierTemp(w);
  std::string init = t + " = (" + w.cName + "){" + std::to_string(tag) + "LL";
  for (const std::string& p : payload) init += ", " + p;
  line(init + "};");
  local(t).carrier = w;
  return Val{t, kOptRes};
}

std::expected<std::pair<std::string, carrierInfo>, std::string> cgen::carrierValue(const ast::Node* e) {
  ValOr v = expr(e);
  if (!v) return fail(v.error());
  if (v->kind != kOptRes) return failAt(e, "expected an Option/Result value for codegen, got " + sname(v->kind));
  auto it = carrierOf(v->text);
  if (!it) return failAt(e, "codegen lost track of an Option/Result value");
  return std::pair{v->text, *it};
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

std::optional<ValOr> cgen::carrierMethodCall(const ast::CallExpr* c, const ast::FieldExpr* f) {
  const std::string& m = f->Name;
  bool prelude = isCarrierPreludeFn(m), higher = isCarrierHigherOrderFn(m);
  if (!prelude && !higher) return std::nullopt;
  if (higher && !isCarrierExpr(f->Object)) return std::nullopt;
  // A class or enum value is no carrier: lowering it here would run its
  // calls once more when its own method (or a sub) takes the call.
  const typecheck::Type* t = typecheck::TypeOf(info, f->Object);
  if (typecheck::as<typecheck::ClassType>(t) || (t && t->kind() == typecheck::TypeKind::Enum)) return std::nullopt;
  ValOr recv = expr(f->Object);
  if (!recv) return recv;
  if (recv->kind != kOptRes) return std::nullopt;
  auto it = carrierOf(recv->text);
  if (!it) return std::nullopt;
  const carrierInfo rec = *it;
  if (higher) return carrierHigherOrder(recv->text, m, c->Args, rec, c);
  std::optional<ValOr> r = carrierPreludeCall(recv->text, m, c->Args, rec, c);
  if (r && *r && (*r)->kind != kOptRes) (*r)->kind = checkedScalarType(c, (*r)->kind);
  return r;
}

std::optional<ValOr> cgen::carrierPreludeCall(const std::string& x, std::string_view method,
                                              const std::vector<ast::Expr*>& args, const carrierInfo& rec,
                                              const ast::CallExpr* c) {
  std::string m(method);
  const bool option = rec.kind == "Option";
  auto count = [&](std::size_t want) -> Status {
    if (args.size() == want) return {};
    std::string n = std::to_string(args.size());
    if (want == 0) {
      if (isBuiltin(m, Builtin::OkOf) || isBuiltin(m, Builtin::ErrOf) || isBuiltin(m, Builtin::Unwrap))
        return failAt(c, m + " expects no arguments, got " + n);
      return failAt(c, m + " expects no arguments, got " + n);
    }
    return failAt(c, m + " expects 1 argument, got " + n);
  };
  auto needResult = [&]() -> Status {
    if (option) return failAt(c, m + " requires Result, got " + kindText(rec));
    return {};
  };
  auto needOption = [&]() -> Status {
    if (!option) return failAt(c, m + " requires Option, got " + kindText(rec));
    return {};
  };
  if (isBuiltin(m, Builtin::OkOf) || isBuiltin(m, Builtin::ErrOf)) {
    if (auto ok = count(0); !ok) return fail(ok.error());
    if (auto ok = needResult(); !ok) return fail(ok.error());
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
    if (auto ok = count(0); !ok) return fail(ok.error());
    bool wantsResult = isBuiltin(m, Builtin::IsOk) || isBuiltin(m, Builtin::IsErr);
    if (auto ok = wantsResult ? needResult() : needOption(); !ok) return fail(ok.error());
    std::string op = (isBuiltin(m, Builtin::IsOk) || isBuiltin(m, Builtin::IsNone)) ? "==" : "!=";
    return Val{"(" + x + ".tag " + op + " 0 ? 1LL : 0LL)", kBool};
  }
  if (isBuiltin(m, Builtin::OkOr)) {
    if (auto ok = count(1); !ok) return fail(ok.error());
    if (auto ok = needOption(); !ok) return fail(ok.error());
    std::size_t mark = strTempMark();
    ValOr e = expr(args[0]);
    if (!e) return e;
    // The argument is computed whatever the tag, as the interpreter
    // evaluates it before the call; only its use is chosen.
    if (e->kind != kStr || !strInitFresh(args[0])) pin(*e);
    std::string etext = keepStrPayload(*e, args[0], mark);
    carrierInfo r = resultCarrier({rec.ok, rec.okKey}, payloadOf(*e));
    std::string t = newCarrierTemp(r);
    line("if (" + x + ".tag != 0) { " + t + ".tag = 0; " + t + ".ok = " + x + ".val; } else { " + t + ".tag = 1; " +
         t + ".err = " + etext + "; }");
    local(t).carrier = r;
    return Val{t, kOptRes};
  }
  std::string payload = x + (option ? ".val" : ".ok");
  if (isBuiltin(m, Builtin::Expect)) {
    if (auto ok = count(1); !ok) return fail(ok.error());
    std::size_t mark = strTempMark();
    ValOr msg = borrowedExpr(args[0]);
    if (!msg) return msg;
    if (msg->kind != kStr) return failAt(c, "expect requires Str message, got " + sname(msg->kind));
    line("if (" + x + ".tag " + (option ? "==" : "!=") + " 0) { vorn_panic(" + msg->text + "); }");
    releaseStrTempsFrom(mark);
    return payloadVal(payload, rec.ok, rec.okKey);
  }
  if (isBuiltin(m, Builtin::Unwrap)) {
    if (auto ok = count(0); !ok) return fail(ok.error());
    if (option) {
      line("if (" + x + ".tag == 0) { vorn_panic(\"unwrap on None\"); }");
    } else {
      if (!rec.errKey.empty())
        return notSupported(c, "unwrap of a Result whose error is a " + payloadName(rec.err, rec.errKey));
      line("if (" + x + ".tag != 0) { vorn_panic(vorn_concat(vorn_concat(\"unwrap on Err(\", " +
           toStr(x + ".err", rec.err) + "), \")\")); }");
    }
    return payloadVal(payload, rec.ok, rec.okKey);
  }
  if (isBuiltin(m, Builtin::UnwrapOr)) {
    if (auto ok = count(1); !ok) return fail(ok.error());
    ValOr d = expr(args[0]);
    if (!d) return d;
    if (d->kind != rec.ok || payloadOf(*d).key != rec.okKey)
      return failAt(c, "unwrap_or default is " + sname(d->kind) + " but the value holds " + sname(rec.ok));
    // The default is computed whatever the tag (the interpreter evaluates
    // every argument first); the choice only picks its text.
    if (d->kind != kStr || !strInitFresh(args[0])) pin(*d);
    if (rec.ok == kClass || rec.ok == kEnum) {
      // A struct value is chosen into a temporary of its own.
      std::string t = newTempName();
      declareStruct(decls, cTypeName(rec.okKey), t);
      line(t + " = " + x + (option ? ".tag != 0" : ".tag == 0") + " ? " + payload + " : " + d->text + ";");
      local(t).kind = rec.ok;
      return payloadVal(t, rec.ok, rec.okKey);
    }
    std::string test = x + (option ? ".tag != 0" : ".tag == 0");
    if (rec.ok == kStr && strInitFresh(args[0])) {
      // The default is made whatever the tag; the fresh string is kept to
      // the function's end so that either choice is a borrowed text.
      std::string kept = keepStrPayload(*d, args[0], strTempMark());
      return Val{"(" + test + " ? " + payload + " : " + kept + ")", rec.ok};
    }
    return Val{"(" + test + " ? " + payload + " : " + d->text + ")", rec.ok};
  }
  return std::nullopt;
}

ValOr cgen::questionExpr(const ast::QuestionExpr* q) {
  auto v = carrierValue(q->Expr);
  if (!v) return fail(v.error());
  const auto& [x, rec] = *v;
  // Inside an inlined lambda `?` leaves the lambda, as the interpreter's
  // call of it ends there.
  const bool inLambda = !inlineExits.empty();
  const std::string whose = inLambda ? "lambda" : "sub";
  std::optional<carrierInfo> target = retCarrier;
  if (inLambda) {
    auto c = inlineExitCarrier(q);
    if (!c) return fail(c.error());
    if (!*c) return inlineQuestionOpen(q, x, rec);
    target = *c;
  }
  if (!target) return failAt(q, "`?` requires the enclosing sub to return Option or Result");
  const carrierInfo r = *target;
  if (rec.kind != r.kind)
    return failAt(q, "`?` propagates " + rec.kind + " but the enclosing " + whose + " returns " + r.kind);
  std::string ret;
  if (rec.kind == "Option") {
    ret = "(" + r.cName + "){0LL, " + carrierZero(r.ok, r.okKey) + "}";
  } else if (rec.kind == "Result") {
    if (rec.err != r.err || rec.errKey != r.errKey)
      return failAt(q, "`?` error type " + payloadName(rec.err, rec.errKey) + " does not match the enclosing " +
                           whose + "'s " + payloadName(r.err, r.errKey));
    ret = "(" + r.cName + "){1LL, " + carrierZero(r.ok, r.okKey) + ", " + x + ".err}";
  } else {
    return failAt(q, "unsupported carrier for `?` in codegen");
  }
  line("if (" + x + ".tag == " + (rec.kind == "Option" ? "0LL" : "1LL") + ") {");
  indentIn();
  // The early return releases what the function owns, as a return does.
  std::string t = newCarrierTemp(r);
  line(t + " = " + ret + ";");
  local(t).carrier = r;
  if (inLambda) {
    if (Status ok = leaveInline(Val{t, kOptRes}, nullptr, q); !ok) return fail(ok.error());
  } else {
    emitOwnedReturn(t, kOptRes, nullptr, true);
  }
  indentOut();
  line("}");
  return payloadVal(x + (rec.kind == "Option" ? ".val" : ".ok"), rec.ok, rec.okKey);
}

// ---- the lambda methods --------------------------------------------------

std::expected<const ast::LambdaExpr*, std::string> carrierLambdaArg(const std::vector<ast::Expr*>& args,
                                                                    std::string_view m, const ast::Node* c) {
  if (args.size() != 1)
    return failAt(c, std::string(m) + " expects 1 function argument, got " + std::to_string(args.size()));
  auto* l = ast::dynCast<ast::LambdaExpr>(args[0]);
  if (!l) return failAt(c, std::string(m) + " requires a lambda argument for codegen");
  return l;
}

TextOr cgen::inlineLambdaParam(const ast::LambdaExpr* l, ctype kind, const ast::Node* n) {
  if (l->Params.size() > 1) return failAt(n, "codegen supports topic or single-parameter lambdas only");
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

std::optional<ValOr> cgen::carrierHigherOrder(const std::string& x, std::string_view method,
                                              const std::vector<ast::Expr*>& args, const carrierInfo& rec,
                                              const ast::CallExpr* c) {
  auto lam = carrierLambdaArg(args, method, c);
  if (!lam) return fail(lam.error());
  const ast::LambdaExpr* l = *lam;
  std::string m(method);
  const bool option = rec.kind == "Option";
  // Binds the parameter to a payload and lowers the body, one tab deeper.
  bool fresh = false;  // the body's Str value is a new reference
  auto bodyWith = [&](ctype pk, const std::string& field) -> ValOr {
    indentIn();
    pushScope();
    const std::string& key = field == "err" ? rec.errKey : rec.okKey;
    TextOr p = l->Params.size() > 1 ? failAt(c, "codegen supports topic or single-parameter lambdas only")
                                    : payloadLocal(l->Params.empty() ? "$_" : l->Params[0]->Name, pk, key, c);
    if (!p) {
      popScope();
      indentOut();
      return fail(p.error());
    }
    line(*p + " = " + x + "." + field + ";");
    ValOr b = inlineLambdaBody(l, &fresh);
    popScope();
    return b;
  };
  auto callbackCarrier = [&](const Val& b) -> std::expected<carrierInfo, std::string> {
    if (b.kind != kOptRes) return failAt(c, m + " callback must return Option/Result, got " + sname(b.kind));
    auto it = carrierOf(b.text);
    if (!it) return failAt(c, "codegen lost track of callback carrier result");
    return *it;
  };

  if (isBuiltin(m, Builtin::Map)) {
    // A Match payload is only lent to the body, like a Str.
    if (!scalarPayload(rec.ok) && !structPayload(rec.ok) && rec.ok != kMatch)
      return failAt(c, "map requires a scalar Option/Result payload for codegen, got " + sname(rec.ok));
    std::string t = newTempName();
    line("if (" + x + (option ? ".tag != 0) {" : ".tag == 0) {"));
    std::size_t mark = strTempMark();
    ValOr b = bodyWith(rec.ok, option ? "val" : "ok");
    if (!b) return b;
    if (!scalarPayload(b->kind) && !structPayload(b->kind))
      return failAt(c, "map lambda must yield a scalar for codegen, got " + sname(b->kind));
    carrierPayload got = payloadOf(*b);
    if (structPayload(b->kind) && got.key.empty()) return failAt(c, "codegen lost track of the map lambda's value");
    carrierInfo r = option ? optionCarrier(got) : resultCarrier(got, {rec.err, rec.errKey});
    decls += "\t" + r.cName + " " + t + " = {0};\n";
    std::string val = keepStrPayload(*b, fresh, mark);
    line(t + ".tag = " + (option ? "1; " : "0; ") + t + (option ? ".val = " : ".ok = ") + val + ";");
    passEmpty(t, x, option, b->kind, got.key);
    local(t).carrier = r;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::Filter)) {
    if (!option) return failAt(c, "filter requires Option, got " + kindText(rec));
    if (!scalarPayload(rec.ok) && !structPayload(rec.ok))
      return failAt(c, "filter requires a scalar Option payload for codegen, got " + sname(rec.ok));
    carrierInfo r = optionCarrier({rec.ok, rec.okKey});
    std::string t = newCarrierTemp(r);
    line(t + ".tag = 0; " + t + ".val = " + carrierZero(rec.ok, rec.okKey) + ";");
    line("if (" + x + ".tag != 0) {");
    ValOr b = bodyWith(rec.ok, "val");
    if (!b) return b;
    if (b->kind == kStr) return failAt(c, "filter predicate must be Bool for codegen");
    line("if (" + b->text + ") { " + t + ".tag = 1; " + t + ".val = " + x + ".val; }");
    indentOut();
    line("}");
    local(t).carrier = r;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::MapErr)) {
    if (option) return failAt(c, "map_err requires Result, got " + kindText(rec));
    if ((!scalarPayload(rec.ok) && !structPayload(rec.ok)) || (!scalarPayload(rec.err) && !structPayload(rec.err)))
      return failAt(c, "map_err requires scalar Result payloads for codegen");
    std::string t = newTempName();
    line("if (" + x + ".tag != 0) {");
    std::size_t mark = strTempMark();
    ValOr b = bodyWith(rec.err, "err");
    if (!b) return b;
    if (!scalarPayload(b->kind) && !structPayload(b->kind))
      return failAt(c, "map_err lambda must yield a scalar for codegen, got " + sname(b->kind));
    carrierPayload got = payloadOf(*b);
    if (structPayload(b->kind) && got.key.empty()) return failAt(c, "codegen lost track of the map_err lambda's value");
    carrierInfo r = resultCarrier({rec.ok, rec.okKey}, got);
    decls += "\t" + r.cName + " " + t + " = {0};\n";
    line(t + ".tag = 1; " + t + ".err = " + keepStrPayload(*b, fresh, mark) + ";");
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
      return failAt(c, "and_then requires a scalar payload for codegen, got " + sname(rec.ok));
    if (rec.kind != "Option" && rec.kind != "Result") return std::nullopt;
    std::string t = newTempName();
    line("if (" + x + (option ? ".tag != 0) {" : ".tag == 0) {"));
    ValOr b = bodyWith(rec.ok, option ? "val" : "ok");
    if (!b) return b;
    auto cb = callbackCarrier(*b);
    if (!cb) return fail(cb.error());
    if (option) {
      if (cb->kind != "Option") return failAt(c, "Option.and_then callback must return Option, got " + cb->kind);
      if (!plainPayload(cb->ok) && !structPayload(cb->ok))
        return failAt(c, "and_then result payload must be scalar for codegen, got " + sname(cb->ok));
    } else {
      if (cb->kind != "Result") return failAt(c, "Result.and_then callback must return Result, got " + cb->kind);
      if (cb->err != rec.err || cb->errKey != rec.errKey)
        return failAt(c, "Result.and_then error type " + payloadName(cb->err, cb->errKey) +
                             " does not match receiver " + payloadName(rec.err, rec.errKey));
      if ((!scalarPayload(cb->ok) && !structPayload(cb->ok)) || (!scalarPayload(cb->err) && !structPayload(cb->err)))
        return failAt(c, "and_then result payloads must be scalar for codegen");
    }
    decls += "\t" + cb->cName + " " + t + " = {0};\n";
    line(t + " = " + b->text + ";");
    passEmpty(t, x, option, cb->ok, cb->okKey);
    local(t).carrier = *cb;
    return Val{t, kOptRes};
  }
  if (isBuiltin(m, Builtin::OrElse)) {
    if (option) return failAt(c, "or_else requires Result, got " + kindText(rec));
    if (!scalarPayload(rec.ok) || !scalarPayload(rec.err))
      return failAt(c, "or_else requires scalar Result payloads for codegen");
    std::string t = newCarrierTemp(rec);
    line("if (" + x + ".tag != 0) {");
    ValOr b = bodyWith(rec.err, "err");
    if (!b) return b;
    if (b->kind != kOptRes) return failAt(c, "or_else callback must return Result, got " + sname(b->kind));
    auto it = carrierOf(b->text);
    if (!it) return failAt(c, "codegen lost track of callback carrier result");
    if (it->kind != "Result") return failAt(c, "or_else callback must return Result, got " + it->kind);
    if (it->ok != rec.ok || it->err != rec.err)
      return failAt(c, "or_else callback returns " + carrierShown(*it) + " but receiver is " +
                           carrierShown(rec));
    line(t + " = " + b->text + ";");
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
      return failAt(c, "unwrap_or_else requires a scalar payload for codegen, got " + sname(rec.ok));
    std::string t = newTempName();
    decls += cDecl(rec.ok, t);
    if (option && !l->Params.empty())
      return failAt(c, "unwrap_or_else on Option takes a zero-parameter fallback");
    line("if (" + x + (option ? ".tag != 0) {" : ".tag == 0) {"));
    indentIn();
    line(t + " = " + x + (option ? ".val;" : ".ok;"));
    indentOut();
    line("} else {");
    ValOr b;
    // On a Result the fallback is called with the error: a topic lambda
    // binds it as $_, inside a lambda that binds $_ itself too.
    if (!option) {
      b = bodyWith(rec.err, "err");
    } else {
      indentIn();
      b = inlineLambdaBody(l, &fresh);
    }
    if (!b) return b;
    if (b->kind != rec.ok)
      return failAt(c, "unwrap_or_else fallback yields " + sname(b->kind) + " but the value holds " + sname(rec.ok));
    line(t + " = " + keepStrPayload(*b, fresh, strTempMark()) + ";");
    indentOut();
    line("}");
    return Val{t, rec.ok};
  }
  return std::nullopt;
}

std::optional<ValOr> cgen::carrierFreeCall(const ast::CallExpr* c, const std::string& m) {
  bool prelude = isCarrierPreludeFn(m), higher = isCarrierHigherOrderFn(m);
  if ((!prelude && !higher) || c->Args.empty() || !isCarrierExpr(c->Args[0])) return std::nullopt;
  auto v = carrierValue(c->Args[0]);
  if (!v) return fail(v.error());
  std::vector<ast::Expr*> rest(c->Args.begin() + 1, c->Args.end());
  if (higher) return carrierHigherOrder(v->first, m, rest, v->second, c);
  std::optional<ValOr> r = carrierPreludeCall(v->first, m, rest, v->second, c);
  if (r && *r && (*r)->kind != kOptRes) (*r)->kind = checkedScalarType(c, (*r)->kind);
  return r;
}

// An argument for a parameter annotated with an Option, a Result or an
// enum; none for every other parameter.
std::optional<TextOr> cgen::structArg(const ast::Param* p, const ast::Node* a, const std::string& subName) {
  const ast::TypeExpr* t = p->TypeAnn;
  // A built-in type names no enum: the declaration tables are not searched.
  if (!t || ctypeFromTypeExpr(t).found) return std::nullopt;
  declNames dn = names();
  auto car = carrierFromType(t, &dn);
  if (!car) return fail(car.error());
  auto [key, isEnum] = resolveDeclKey(*shared.enums, moduleAlias, t->Name);
  if (!*car && (!isEnum || !t->Params.empty())) return std::nullopt;
  // An argument that never yields (a panic) stops the program first; the
  // call still needs a value of the parameter's struct to be well-formed C.
  if (checkedScalarType(a, kInt) == kNever) {
    ValOr v = expr(a);
    if (!v) return fail(v.error());
    return "(" + (*car ? (*car)->cName : cTypeName(key)) + "){0}";
  }
  if (*car) {
    std::optional<carrierInfo> saved = expectCarrier;
    expectCarrier = **car;
    auto v = carrierValue(a);
    expectCarrier = saved;
    if (!v) return fail(v.error());
    if (v->second.cName != (*car)->cName)
      return failAt(a, "sub " + subName + " parameter " + p->Name + " expects " + carrierShown(**car) + ", got " +
                           carrierShown(v->second) + " for codegen");
    return v->first;
  }
  std::string savedEnum = std::exchange(expectEnum, key);
  auto v = enumValueExpr(a);
  expectEnum = savedEnum;
  if (!v) return fail(v.error());
  if (v->second != key)
    return failAt(a, "sub " + subName + " parameter " + p->Name + " expects enum " + key + ", got " + v->second +
                         " for codegen");
  return v->first;
}

}  // namespace vorn::codegen
