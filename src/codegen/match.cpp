// Match expressions. A match over an Option or Result tests the carrier's
// tag; a match over anything else lowers the subject as an enum value, copies
// it once into a temporary and tests its tag, nested variant patterns adding
// the tags of the payloads they look into. The arms form an if / else-if
// chain; when any arm has a guard they are separate ifs instead, kept apart
// by a done flag, so that an arm whose guard fails hands over to the next
// arm, as in the interpreter. Each arm leaves its value in one result
// temporary; when no arm applies the program panics. A match over `~~`
// whose arms only read the Match they bind frees it after the arm
// (matchFreedAfter); any other keeps it for the rest of the program.
//
// The names a pattern binds live in a scope of the arm: each gets a C local
// of its own, so an outer binding of the same name keeps its value, and the
// same name may be bound to different kinds in different arms. A binding is
// a copy of the payload held in the subject: Str and List bindings borrow
// its storage and are never released (the escape scan marks every pattern
// name so), an Enum binding copies the struct and shares any boxes.
#include "codegen/cgen.h"
#include "typecheck/info.h"

namespace vorn::codegen {

namespace {

// One name bound by a pattern: the source name, the C expression of the
// payload it copies and the payload's type (never boxed: a boxed payload is
// dereferenced in `expr`).
struct patternBinding {
  std::string vornName;
  std::string expr;
  enumPayload payload;
  const std::vector<std::string>* captures = nullptr;  // a Match payload's group names
};

// What one arm's pattern gives: the C condition and the names it binds.
struct armTest {
  std::string cond = "1";
  std::vector<patternBinding> binds;
};

// Joins condition parts with " && ", leaving out the parts that always hold.
void addCond(std::string& cond, const std::string& part) {
  if (part == "1") return;
  cond = cond == "1" ? part : cond + " && " + part;
}

std::string typeOfPattern(const ast::Node* p) { return std::string(constructWords(p)); }

// The tag, C field and payload kind a constructor pattern names in a carrier.
struct carrierArmInfo {
  int tag = 0;
  std::string field;
  ctype payload = kUnit;
  std::string key;  // of a class or enum payload
};

carrierArmInfo carrierArm(const carrierInfo& c, const std::string& n, std::size_t fields, const ast::Node* arm) {
  std::string count = std::to_string(fields);
  if (c.kind == "Option") {
    if (n == "None") {
      if (fields != 0) refuse(arm, Rule::checked, "None pattern binds no fields, got " + count);
      return carrierArmInfo{0, "", kUnit, ""};
    }
    if (n == "Some") {
      if (fields != 1) refuse(arm, Rule::checked, "Some pattern binds 1 field, got " + count);
      return carrierArmInfo{1, "val", c.ok, c.okKey};
    }
  } else if (c.kind == "Result") {
    if (n == "Ok") {
      if (fields != 1) refuse(arm, Rule::checked, "Ok pattern binds 1 field, got " + count);
      return carrierArmInfo{0, "ok", c.ok, c.okKey};
    }
    if (n == "Err") {
      if (fields != 1) refuse(arm, Rule::checked, "Err pattern binds 1 field, got " + count);
      return carrierArmInfo{1, "err", c.err, c.errKey};
    }
  }
  refuse(arm, Rule::checked, n + " is not a variant of " + c.kind);
}

class matchLowering {
 public:
  matchLowering(cgen& g, const ast::MatchExpr* m) : g_(g), m_(m) {}

  // Runs `lower` with the carrier the checker gives the node as the one a
  // bare constructor builds (a subject `Some(3)`, an arm's `None`).
  template <class F>
  auto withCarrierOf(const ast::Node* n, F lower) {
    std::optional<carrierInfo> saved = g_.expectCarrier;
    declNames dn = g_.names();
    if (auto c = typeToCarrierInfo(typecheck::TypeOf(g_.info, n), &dn)) g_.expectCarrier = *c;
    auto r = lower();
    g_.expectCarrier = saved;
    return r;
  }

  // A subject the checker typed as a value no arm lowering takes (a list, a
  // map, Unit, a class or function value) is refused for its type, not as
  // an enum value gone missing. A name keeps the refusal of a name that
  // holds no enum value.
  void refuseUnmatchable() const {
    namespace tc = typecheck;
    const tc::Type* t = ast::isa<ast::IdentExpr>(m_->Subject) ? nullptr : g_.checkedType(m_->Subject);
    if (!t) return;
    auto* prim = tc::as<tc::Prim>(t);
    if (tc::as<tc::List>(t) || tc::as<tc::Map>(t) || tc::as<tc::Func>(t) || tc::as<tc::ClassType>(t) ||
        (prim && prim->Kind == tc::kUnit))
      refuse(m_->Subject, Rule::matchSubject,
             "codegen does not support match over a " + t->String() +
                 " value; match over an enum, Option, Result, Int, Bool, Float or Str");
  }

  Val lower() {
    g_.holdRebound(m_->Subject, m_);
    if (g_.isCarrierExpr(m_->Subject)) {
      const bool freed = matchFreedAfter();
      if (freed) g_.tempMatchOps[m_->Subject] = matchUnread();
      auto v = withCarrierOf(m_->Subject, [&] { return g_.carrierValue(m_->Subject); });
      g_.tempMatchOps.erase(m_->Subject);
      subject_ = v.first;
      carrier_ = v.second;
      Val r = walk();
      if (!freed) return r;
      g_.line("vorn_match_free(" + subject_ + ".val);");
      g_.line(subject_ + ".val = NULL;");
      return r;
    }
    switch (g_.checkedScalarType(m_->Subject, kEnum)) {
      case kInt:
      case kBool:
      case kFloat:
      case kStr: return lowerScalar();
      default: break;
    }
    refuseUnmatchable();
    auto v = g_.enumValueExpr(m_->Subject);
    enumKey_ = v.second;
    // The subject is evaluated once, before any arm: a construction that
    // allocates boxes runs once whatever the arms look at.
    subject_ = g_.newTempName();
    declareStruct(g_.decls, cTypeName(enumKey_), subject_);
    g_.line(subject_ + " = " + v.first + ";");
    return walk();
  }

 private:
  cgen& g_;
  const ast::MatchExpr* m_;
  std::string subject_;
  std::optional<std::optional<carrierInfo>> armsCarrier_;
  std::optional<carrierInfo> carrier_;
  std::string enumKey_;
  ctype scalar_ = kUnit;  // the subject's kind when it is not an enum or carrier

  // Whether the subject is a `~~` whose Match this match frees once an arm
  // has run: the arms only read the Match they bind, none leaves the sub
  // early (which would skip the free), and the match's own value is a
  // scalar. A Str result holds a reference of its own (emitBranch), but
  // this rule leaves it to the kept Match.
  bool matchFreedAfter() const {
    auto* op = ast::dynCast<ast::BinaryExpr>(m_->Subject);
    if (!op || op->Op != "~~") return false;
    switch (g_.checkedScalarType(m_, kEnum)) {
      case kInt:
      case kBool:
      case kFloat:
      case kUnit:
      case kNever: break;
      default: return false;
    }
    for (const ast::MatchArm* arm : m_->Arms) {
      if (mayLeaveEarly(arm->Guard) || mayLeaveEarly(arm->Body)) return false;
      auto* v = ast::dynCast<ast::VariantPattern>(arm->Pattern);
      if (!v || v->Fields.size() != 1) continue;
      auto* b = ast::dynCast<ast::BindingPattern>(v->Fields[0]);
      if (b && !(matchOnlyRead(arm->Guard, b->Name) && matchOnlyRead(arm->Body, b->Name))) return false;
    }
    return true;
  }

  // Whether no arm names the Match it binds: only found or not counts.
  bool matchUnread() const {
    for (const ast::MatchArm* arm : m_->Arms) {
      auto* v = ast::dynCast<ast::VariantPattern>(arm->Pattern);
      if (!v || v->Fields.size() != 1) continue;
      auto* b = ast::dynCast<ast::BindingPattern>(v->Fields[0]);
      if (b && !(nameUnused(arm->Guard, b->Name) && nameUnused(arm->Body, b->Name))) return false;
    }
    return true;
  }

  // A subject of Int, Bool, Float or Str: arms of literals, bindings and
  // wildcards compare or bind the value held once in a temporary. A Str
  // subject is held by a counted reference of its own, so that an arm that
  // rebinds the name it was read from cannot free it under the later tests
  // or under a binding of it.
  Val lowerScalar() {
    std::size_t mark = g_.strTempMark();
    Val v = g_.expr(m_->Subject);
    scalar_ = v.kind;
    subject_ = g_.newTempName();
    g_.decls += cDecl(scalar_, subject_);
    g_.line(subject_ + " = " + v.text + ";");
    if (scalar_ != kStr) return walk();
    // Owned by the sub while the arms run, so that an arm leaving the sub
    // early releases it too; dropped as soon as the match is done. A text
    // the lowering left among the statement's temporaries is new whatever
    // the tree suggests: the match takes it over.
    if (!g_.transferStrTemp(v.text, mark) && !g_.strInitFresh(m_->Subject))
      g_.line("vorn_retain(" + subject_ + ");");
    g_.ownedStrs.push_back(subject_);
    Val r = walk();
    // A Str result owns its reference and a scalar holds none, but any other
    // value (an enum or class built in an arm) may hold a binding's borrow of
    // the subject in its payload, which its consumer retains only later in
    // the statement: the subject's reference then moves to a temporary of
    // the statement, and the local the sub releases at its returns is left
    // empty.
    if (r.kind != kStr && r.kind != kInt && r.kind != kBool && r.kind != kFloat && r.kind != kUnit) {
      std::string held = g_.materializeStrTemp(subject_);
      g_.strTemps.push_back(held);
      g_.line(subject_ + " = VORN_EMPTY_STR;");
      return r;
    }
    g_.line("vorn_release(" + subject_ + ");");
    g_.line(subject_ + " = VORN_EMPTY_STR;");
    return r;
  }

  // A literal or binding pattern against a scalar subject.
  armTest scalarTest(const ast::Node* p, const ast::MatchArm* arm) {
    armTest t;
    if (auto* b = ast::dynCast<ast::BindingPattern>(p)) {
      t.binds.push_back(patternBinding{b->Name, subject_, enumPayload{scalar_, kUnit, "", false}, nullptr});
      return t;
    }
    auto* lp = ast::dynCast<ast::LiteralPattern>(p);
    if (!lp)
      refuse(arm, Rule::checked,
             "codegen does not support " + typeOfPattern(p) + " on a " + std::string(name(scalar_)) +
                 " value; use a literal, a binding or _");
    return literalTest(subject_, scalar_, lp, arm);
  }

  // Whether the value x of kind k equals a literal pattern; Int, Bool, Float
  // (C's == is the interpreter's: NaN equals nothing, -0.0 equals 0.0) and
  // Str values are compared.
  armTest literalTest(const std::string& x, ctype k, const ast::LiteralPattern* lp, const ast::MatchArm* arm) {
    armTest t;
    if (k != kInt && k != kBool && k != kFloat && k != kStr)
      refuse(arm, Rule::checked, "codegen does not support literal patterns on " + std::string(name(k)) + " values");
    // A Str pattern's text is fixed (the acceptance pass refused those that
    // interpolate); escaped sigils and braces (`"\\$5"`) and a `%` before no
    // name look nothing up.
    refuseDecided(g_.shared.decided, lp);
    Val lit = g_.expr(lp->Value);
    if (lit.kind != k)
      refuse(arm, Rule::checked,
             "a " + std::string(name(lit.kind)) + " pattern never matches a " + std::string(name(k)) +
                 " value for codegen");
    t.cond = k == kStr ? "strcmp(" + x + ", " + lit.text + ") == 0" : "(" + x + " == " + lit.text + ")";
    return t;
  }

  Val walk() {
    bool guarded = false;
    for (const ast::MatchArm* arm : m_->Arms) guarded = guarded || arm->Guard;
    const std::string r = g_.newTempName();
    std::string done;
    if (guarded) {
      done = g_.newTempName();
      g_.decls += "\tint64_t " + done + " = 0;\n";
      g_.line(done + " = 0;");
    }
    if (m_->Arms.empty()) refuse(m_, Rule::checked, "match has no compilable arms");
    ifValue iv;
    bool endsInWildcard = false;
    branchChain chain(g_);
    for (const ast::MatchArm* arm : m_->Arms) {
      if (guarded) {
        armTest t = test(arm);
        g_.line("if (!" + done + " && " + t.cond + ") {");
        g_.indentIn();
        armBody(arm, t, r, done, iv);
        g_.indentOut();
        g_.line("}");
      } else {
        armTest t;
        chain.nextCondition();
        std::string stmts = g_.lowerAside([&] { t = test(arm); });
        chain.branch(stmts, t.cond);
        armBody(arm, t, r, done, iv);
      }
      // Only an arm that applies to every value ends the walk: after a
      // wildcard whose guard fails the later arms still get their turn.
      endsInWildcard = ast::isa<ast::WildcardPattern>(arm->Pattern) && !arm->Guard;
      if (endsInWildcard) break;
    }
    const std::string panic = "vorn_panic(\"non-exhaustive match\");";
    if (guarded) {
      g_.line("if (!" + done + ") {");
      g_.indentIn();
      g_.line(panic);
      g_.indentOut();
      g_.line("}");
    } else {
      if (!endsInWildcard) {
        chain.otherwise();
        g_.line(panic);
      }
      chain.close();
    }
    if (iv.mixed) refuse(m_, Rule::branchKinds, "match arms yield different types for codegen");
    return result(r, iv);
  }

  // The bindings, the guard and the body of one arm, in a scope of the arm.
  void armBody(const ast::MatchArm* arm, const armTest& t, const std::string& r, const std::string& done, ifValue& iv) {
    cgen::scopeGuard scope = g_.enterScope();
    for (const patternBinding& b : t.binds)
      bind(arm, b);
    if (arm->Guard) {
      Val guard = g_.expr(arm->Guard);
      if (guard.kind != kBool) refuse(arm, Rule::checked, "guard must be Bool");
      g_.line("if (" + guard.text + ") {");
      g_.indentIn();
    }
    std::optional<carrierInfo> carrier = iv.carrier;
    std::string enumName = iv.enumName;
    std::optional<carrierInfo> saved = g_.expectCarrier;
    if (const std::optional<carrierInfo>& c = armsCarrier()) g_.expectCarrier = *c;
    g_.emitBranch(arm->Body, r, iv);
    g_.expectCarrier = saved;
    // Two carriers (or enums) of different C types cannot share the result.
    if ((carrier && iv.carrier && carrier->cName != iv.carrier->cName) ||
        (!enumName.empty() && enumName != iv.enumName))
      iv.mixed = true;
    if (!done.empty()) g_.line(done + " = 1;");
    if (arm->Guard) {
      g_.indentOut();
      g_.line("}");
    }
  }

  // The carrier a bare constructor in an arm builds: the match's own type,
  // or, where that leaves a payload open (an arm `Err("x")` typed first),
  // the payloads the other arms' values settle. Asked at every arm, worked
  // out at the first.
  const std::optional<carrierInfo>& armsCarrier() {
    if (!armsCarrier_) armsCarrier_ = findArmsCarrier();
    return *armsCarrier_;
  }
  std::optional<carrierInfo> findArmsCarrier() const {
    declNames dn = g_.names();
    return branchesCarrierInfo(g_.info, m_, &dn);
  }

  // The result temporary, declared by the kind of the arms' values.
  Val result(const std::string& r, const ifValue& iv) {
    // Without a value from any arm, every arm returned or stopped: the
    // match never completes, and can end a sub of any result.
    ctype k = iv.set ? g_.checkedResultDeclType(m_, iv.type) : kNever;
    auto unsupported = [&](ctype kind) -> Val {
      refuse(m_, Rule::branchValue,
             "match arms yielding " + std::string(name(kind)) + " values are unsupported for codegen");
    };
    switch (k) {
      case kMatch:
      case kBush:
      // The arms' list and map values are dropped by the branches, so a
      // temporary of them would stay empty.
      case kList:
      case kMap: return unsupported(k);
      case kOptRes:
        if (!iv.carrier) refuse(m_, Rule::internal, "codegen lost track of match Option/Result type");
        g_.declareCarrier(*iv.carrier, r);
        g_.local(r).carrier = *iv.carrier;
        break;
      case kEnum:
        if (iv.enumName.empty()) refuse(m_, Rule::internal, "codegen lost track of match enum result type");
        declareStruct(g_.decls, cTypeName(iv.enumName), r);
        g_.local(r).kind = kEnum;
        g_.local(r).enumKey = iv.enumName;
        break;
      case kClass:
        if (iv.className.empty()) refuse(m_, Rule::internal, "codegen lost track of match class result type");
        declareStruct(g_.decls, cTypeName(iv.className), r);
        g_.local(r).kind = kClass;
        g_.local(r).classKey = iv.className;
        break;
      case kFunc: return unsupported(k);
      default: g_.decls += cDecl(k, r); break;
    }
    return Val{r, k};
  }

  armTest test(const ast::MatchArm* arm) {
    const ast::Node* p = arm->Pattern;
    if (ast::isa<ast::WildcardPattern>(p)) return armTest{};
    if (scalar_ != kUnit) return scalarTest(p, arm);
    auto* v = ast::dynCast<ast::VariantPattern>(p);
    if (!v) {
      // A bare binding or a literal as the whole pattern: refused by the
      // acceptance pass.
      refuseDecided(g_.shared.decided, arm);
      refuse(arm, Rule::internal,
             "codegen does not support " + typeOfPattern(p) + " on an enum, Option or Result value; " +
                 "use a variant pattern or _");
    }
    if (carrier_) return carrierTest(v, arm);
    return enumPatternCond(subject_, enumKey_, v, arm);
  }

  armTest carrierTest(const ast::VariantPattern* v, const ast::MatchArm* arm) {
    auto ci = carrierArm(*carrier_, v->Name, v->Fields.size(), arm);
    armTest t;
    t.cond = subject_ + ".tag == " + std::to_string(ci.tag) + "LL";
    if (v->Fields.size() != 1) return t;
    const ast::Node* f = v->Fields[0];
    const std::string slot = subject_ + "." + ci.field;
    if (auto* b = ast::dynCast<ast::BindingPattern>(f)) {
      patternBinding pb{b->Name, slot, enumPayload{ci.payload, kUnit, ci.key, false}, nullptr};
      if (ci.payload == kMatch) pb.captures = &carrier_->captures;
      t.binds.push_back(std::move(pb));
    } else if (auto* inner = ast::dynCast<ast::VariantPattern>(f)) {
      // A variant of an enum payload: its tag joins the carrier's, and the
      // names it binds are read out of the payload in place.
      if (ci.payload != kEnum || ci.key.empty())
        refuse(arm, Rule::checked, "nested variant pattern " + inner->Name + " requires an enum payload");
      armTest sub = enumPatternCond(slot, ci.key, inner, arm);
      addCond(t.cond, sub.cond);
      for (patternBinding& b : sub.binds) t.binds.push_back(std::move(b));
    } else if (auto* lp = ast::dynCast<ast::LiteralPattern>(f)) {
      armTest sub = literalTest(subject_ + "." + ci.field, ci.payload, lp, arm);
      addCond(t.cond, sub.cond);
    } else if (!ast::isa<ast::WildcardPattern>(f)) {
      refuse(arm, Rule::checked, "codegen does not support " + typeOfPattern(f) + " inside a variant pattern here");
    }
    return t;
  }

  armTest enumPatternCond(const std::string& x, const std::string& key, const ast::VariantPattern* p,
                          const ast::MatchArm* arm) {
    const variantInfo* vi = g_.qualifiedVariant(key, p->Name);
    if (!vi)
      refuse(arm, Rule::checked,
             "codegen took the match subject for enum " + key + ", which has no variant " + p->Name);
    const variantInfo info = *vi;
    if (p->Fields.size() != static_cast<std::size_t>(info.arity))
      refuse(arm, Rule::checked,
             "variant " + p->Name + " has " + std::to_string(info.arity) + " payload fields, pattern names " +
                 std::to_string(p->Fields.size()));
    auto slots = g_.enumLayout(key);
    armTest t;
    t.cond = x + ".tag == " + std::to_string(info.tag) + "LL";
    for (std::size_t i = 0; i < p->Fields.size(); ++i) {
      enumPayload pay = info.payloads[i];
      const enumSlot& s = (slots)[i];
      std::string field = x + ".f" + std::to_string(i);
      std::string e;
      if (pay.boxed) {
        e = s.isUnion ? "(*(" + cTypeName(pay.enumName) + "*)" + field + ".p)" : "(*" + field + ")";
        pay.boxed = false;
      } else if (s.isUnion) {
        e = field + (pay.ct == kFloat ? ".f" : pay.ct == kStr ? ".s" : pay.ct == kList ? ".l" : ".i");
      } else {
        e = field;
      }
      armTest sub = payloadPatternCond(e, pay, p->Fields[i], arm);
      addCond(t.cond, sub.cond);
      for (patternBinding& b : sub.binds) t.binds.push_back(std::move(b));
    }
    return t;
  }

  armTest payloadPatternCond(const std::string& e, const enumPayload& pay, const ast::Node* p,
                             const ast::MatchArm* arm) {
    if (auto* b = ast::dynCast<ast::BindingPattern>(p)) {
      armTest t;
      t.binds.push_back(patternBinding{b->Name, e, pay, nullptr});
      return t;
    }
    if (ast::isa<ast::WildcardPattern>(p)) return armTest{};
    if (auto* lp = ast::dynCast<ast::LiteralPattern>(p)) return literalTest(e, pay.ct, lp, arm);
    if (auto* v = ast::dynCast<ast::VariantPattern>(p)) {
      if (pay.ct != kEnum)
        refuse(arm, Rule::checked, "nested variant pattern " + v->Name + " requires an enum payload");
      return enumPatternCond(e, pay.enumName, v, arm);
    }
    refuse(arm, Rule::checked, "codegen does not support " + typeOfPattern(p) + " inside a variant pattern here");
  }

  // A name bound by the arm's pattern: a C local of its own in the arm's
  // scope, assigned the payload before the guard runs.
  void bind(const ast::MatchArm* arm, const patternBinding& b) {
    const ctype k = b.payload.ct;
    std::string c;
    if (k == kList) {
      c = g_.newTempName();
      g_.declare(c, b.vornName, kList, arm);
      g_.local(c).list = sliceListRef(c, b.payload.elemT);
      g_.escapeKeys[c] = mangle(b.vornName);
      g_.scopes.back()[b.vornName] = cgen::Local{c, false};
    } else if (k == kEnum || k == kClass) {
      // A class payload's List fields stay the subject's: the binding
      // borrows them as it borrows a Str.
      std::string t = g_.payloadLocal(b.vornName, k, b.payload.enumName, arm);
      c = t;
    } else {
      std::string t = g_.inlineParam(b.vornName, k, arm);
      c = t;
    }
    g_.line(c + " = " + b.expr + ";");
    if (b.captures) g_.local(c).matchGroups = *b.captures;
  }
};

}  // namespace

Val cgen::matchExpr(const ast::MatchExpr* e) { return matchLowering(*this, e).lower(); }

}  // namespace vorn::codegen
