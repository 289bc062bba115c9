// Match expressions and patterns, regex literals, the match operator `~~`,
// Match values and capture access.
//
// A pattern's bindings are collected into one small list per match
// expression, in field order, and defined in that order into the guard's
// and the arm's fresh scopes, so a name bound twice keeps its later value.
// A regex literal without splices compiles once per node: its value is
// immutable, so the node's cache slot keeps the finished value (or the
// compile error) and later evaluations hand it out again. A spliced literal
// compiles again only when a splice changed since its last evaluation.
// Tested end to end by tests/programs/match/ (errors: unchecked, through the
// interactive loop).
#include <deque>
#include <vector>

#include "eval/eval.h"
#include "regex/regex.h"

namespace vorn::eval {

using namespace ast;

namespace {

using Bindings = std::vector<std::pair<Sym, Value>>;

enum class Matched : std::uint8_t { kNo, kYes, kError };

Matched matchPattern(Evaluator& ev, const Node* p, const Value& subject, Env* env, Bindings& out);

// The one field pattern of Some, Ok or Err against the payload.
Matched matchPayload(Evaluator& ev, const VariantPattern* p, const Value& payload, Env* env, Bindings& out) {
  if (p->Fields.size() != 1) return Matched::kNo;
  return matchPattern(ev, p->Fields[0], payload, env, out);
}

// Field patterns against the variant's payloads in declared order; the
// first that does not match decides.
Matched matchFields(Evaluator& ev, const VariantPattern* p, const EnumVariantObj& v, Env* env, Bindings& out) {
  if (p->Name != v.Variant || p->Fields.size() != v.Order.size()) return Matched::kNo;
  for (std::size_t i = 0; i < v.Order.size(); ++i) {
    auto it = v.FieldVals.find(v.Order[i]);
    if (it == v.FieldVals.end()) return Matched::kNo;
    const Matched m = matchPattern(ev, p->Fields[i], it->second, env, out);
    if (m != Matched::kYes) return m;
  }
  return Matched::kYes;
}

Matched matchVariant(Evaluator& ev, const VariantPattern* p, const Value& subject, Env* env, Bindings& out) {
  switch (subject.kind()) {
    case Kind::Option:
      if (!subject.isSome()) return p->Name == "None" && p->Fields.empty() ? Matched::kYes : Matched::kNo;
      return p->Name == "Some" ? matchPayload(ev, p, subject.as<OptionObj>().V, env, out) : Matched::kNo;
    case Kind::Result: {
      const ResultObj& r = subject.as<ResultObj>();
      return p->Name == (r.IsOk ? "Ok" : "Err") ? matchPayload(ev, p, r.V, env, out) : Matched::kNo;
    }
    case Kind::EnumVariant: return matchFields(ev, p, subject.as<EnumVariantObj>(), env, out);
    default: return Matched::kNo;
  }
}

Matched matchPattern(Evaluator& ev, const Node* p, const Value& subject, Env* env, Bindings& out) {
  switch (p->kind()) {
    case NodeKind::WildcardPattern: return Matched::kYes;
    case NodeKind::BindingPattern: {
      const auto* b = cast<BindingPattern>(p);
      out.emplace_back(symOf(b, b->Name), subject);
      return Matched::kYes;
    }
    case NodeKind::LiteralPattern: {
      Value lit = ev.evalExpr(cast<LiteralPattern>(p)->Value, env);
      if (lit.stopped()) return Matched::kError;
      return subject.Equal(lit) ? Matched::kYes : Matched::kNo;
    }
    case NodeKind::VariantPattern: return matchVariant(ev, cast<VariantPattern>(p), subject, env, out);
    default: ev.errAt(p, "unsupported pattern type " + kindName(p)); return Matched::kError;
  }
}

// A fresh child scope of env holding the bindings immutably, from the
// pool of emptied scopes.
Ref<Env> bindingScope(Env* env, const Bindings& bindings, std::vector<Ref<Env>>& pool) {
  Ref<Env> scope = env->NewChild(pool);
  for (const auto& [sym, v] : bindings) scope->Define(sym, v);
  return scope;
}

// The bindings list of each nesting level of match expressions (a guard or
// an arm may hold another match), kept for reuse: a match expression runs
// per loop pass or call, and a fresh list would cost an allocation each.
class BindingsLease {
 public:
  BindingsLease() {
    if (level_ == lists().size()) lists().emplace_back();
    list_ = &lists()[level_++];
    list_->clear();
  }
  ~BindingsLease() {
    list_->clear();
    --level_;
  }
  BindingsLease(const BindingsLease&) = delete;
  BindingsLease& operator=(const BindingsLease&) = delete;
  Bindings& get() { return *list_; }

 private:
  static std::deque<Bindings>& lists() {
    static auto* all = new std::deque<Bindings>;  // stable addresses as it grows
    return *all;
  }
  static inline std::size_t level_ = 0;
  Bindings* list_;
};

}  // namespace

// An arm or guard whose pattern bound nothing runs in `env` itself: its own
// scope would stay empty (a block that binds makes its own), so nothing can
// tell the two apart.
Value Evaluator::evalMatchExpr(const MatchExpr* e, Env* env) {
  Value subject = evalExpr(e->Subject, env);
  if (subject.stopped()) return subject;
  BindingsLease lease;
  Bindings& bindings = lease.get();
  for (const MatchArm* arm : e->Arms) {
    bindings.clear();
    const Matched m = matchPattern(*this, arm->Pattern, subject, env, bindings);
    if (m == Matched::kError) return Value::stop();
    if (m == Matched::kNo) continue;
    if (arm->Guard) {
      Value g;
      if (bindings.empty()) {
        g = evalExpr(arm->Guard, env);
      } else {
        Ref<Env> guardScope = bindingScope(env, bindings, callScopes_);
        g = evalExpr(arm->Guard, guardScope.get());
        Env::Recycle(guardScope, callScopes_);
      }
      if (g.stopped()) return g;
      if (!g.is(Kind::Bool)) return errAt(arm->Guard, "match guard must be Bool, got " + g.TypeName());
      if (!g.asBool()) continue;
    }
    if (bindings.empty()) return evalBlock(arm->Body, env);
    Ref<Env> armScope = bindingScope(env, bindings, callScopes_);
    Value v = evalBlock(arm->Body, armScope.get());
    Env::Recycle(armScope, callScopes_);
    return v;
  }
  return errAt(e, "non-exhaustive match: no arm matched " + subject.String());
}

// ---- regex literals -----------------------------------------------------------

namespace {

// Compiled literals, by the node's cache slot (index + 1). A plain literal
// keeps its value, or the compile error's text. A spliced one keeps its last
// value with the splice values it was made from, handed out again while the
// splices stay the same (a loop splicing one separator compiles once).
struct CompiledLiteral {
  Value value;
  std::string error;
  std::vector<Value> splices;
};

// The same splice: a Str of the same text, or the very same compiled regex
// (regexes of one text may differ in the captures they drop).
bool sameSplice(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is(Kind::Str)) return a.strRef() == b.strRef();
  return a.as<RegexObj>().Re == b.as<RegexObj>().Re;
}

bool sameSplices(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameSplice(a[i], b[i])) return false;
  }
  return true;
}

std::vector<CompiledLiteral>& compiledRegexes() {
  static auto* table = new std::vector<CompiledLiteral>;
  return *table;
}

}  // namespace

Value regexValue(std::string pattern, regex::Regexp re) {
  auto* o = new RegexObj;
  o->Pattern = std::move(pattern);
  o->Re = std::make_shared<const regex::Regexp>(std::move(re));
  return Value::object(Kind::Regex, o);
}

Value Evaluator::evalRegexLiteral(const RegexLiteral* e, Env* env) {
  if (!e->Parts.empty()) return evalSplicedRegexLiteral(e, env);
  auto& table = compiledRegexes();
  if (e->evalCache == 0) {
    CompiledLiteral lit;
    auto re = regex::CompileString(e->Pattern);
    if (re) {
      lit.value = regexValue(e->Pattern, std::move(*re));
    } else {
      lit.error = "invalid regex: " + re.error().Error();
    }
    table.push_back(std::move(lit));
    e->evalCache = static_cast<std::uint32_t>(table.size());
  }
  const CompiledLiteral& lit = table[e->evalCache - 1];
  if (!lit.error.empty()) return errAt(e, lit.error);
  return lit.value;
}

Value Evaluator::evalSplicedRegexLiteral(const RegexLiteral* e, Env* env) {
  std::vector<Value> splices;
  for (const RegexPart* rp : e->Parts) {
    if (!rp->Expr) continue;
    Value v = evalExpr(rp->Expr, env);
    if (v.stopped()) return v;
    if (!v.is(Kind::Str) && !v.is(Kind::Regex)) {
      return errAt(e, "regex splice expression must evaluate to Regex or Str, got " + v.TypeName());
    }
    splices.push_back(std::move(v));
  }
  auto& table = compiledRegexes();
  if (e->evalCache != 0 && sameSplices(table[e->evalCache - 1].splices, splices)) {
    return table[e->evalCache - 1].value;
  }
  std::vector<regex::Part> parts(e->Parts.size());
  for (std::size_t i = 0, k = 0; i < parts.size(); ++i) {
    if (!e->Parts[i]->Expr) {
      parts[i].Text = e->Parts[i]->Text;
    } else if (const Value& v = splices[k++]; v.is(Kind::Str)) {
      parts[i].Literal = v.strRef();
      parts[i].IsLiteral = true;
    } else {
      parts[i].Regex = v.as<RegexObj>().Re;
    }
  }
  auto re = regex::CompileSpliced(parts);
  if (!re) return errAt(e, "invalid regex: " + re.error().Error());
  if (e->evalCache == 0) {
    table.emplace_back();
    e->evalCache = static_cast<std::uint32_t>(table.size());
  }
  CompiledLiteral& lit = table[e->evalCache - 1];
  lit.value = regexValue(e->Pattern, std::move(*re));
  lit.splices = std::move(splices);
  return lit.value;
}

Value Evaluator::evalMatchOp(const BinaryExpr* e, const Value& l, const Value& r) {
  if (!l.is(Kind::Str)) return errAt(e, "match operator requires Str left operand, got " + l.TypeName());
  if (!r.is(Kind::Regex)) return errAt(e, "match operator requires Regex right operand, got " + r.TypeName());
  return makeMatch(l.strRef(), *r.as<RegexObj>().Re);
}

// ---- Match values and captures ----------------------------------------------------

Value makeMatch(std::string_view text, const regex::Regexp& re) {
  std::optional<regex::Match> m = re.Find(text, 0);
  if (!m) return Value::none();
  return Value::some(matchValFrom(text, re, *m));
}

Value matchValFrom(std::string_view text, const regex::Regexp& re, const regex::Match& m) {
  auto* o = new MatchObj;
  Value v = Value::object(Kind::Match, o);
  const regex::Span whole = m.Spans[0];
  o->Text.assign(text.substr(whole.start, whole.end - whole.start));
  o->Groups.reserve(m.Spans.size());
  for (const regex::Span& s : m.Spans) {
    if (s.start < 0) {
      o->Groups.emplace_back();
    } else {
      o->Groups.emplace_back(text.substr(s.start, s.end - s.start));
    }
  }
  // The program's own name list: GroupNames() would copy it per match.
  const std::vector<std::string>& names = *re.Prog().Names;
  for (std::size_t i = 1; i < names.size() && i < o->Groups.size(); ++i) {
    if (!names[i].empty()) o->Named.insert_or_assign(names[i], o->Groups[i]);
  }
  return v;
}

// The value of capture access on an evaluated object.
Value captureOf(Evaluator& ev, const CaptureExpr* e, const Value& obj) {
  if (obj.is(Kind::Match)) {
    const auto& named = obj.as<MatchObj>().Named;
    auto it = named.find(e->Name);
    return it == named.end() ? Value::none() : Value::some(Value::str(it->second));
  }
  if (obj.is(Kind::Bush)) {
    const Value* first = obj.as<BushObj>().firstCapture(symOf(e, e->Name));
    return first ? Value::some(*first) : Value::none();
  }
  return ev.errAt(e, "cannot use capture accessor on " + obj.TypeName());
}

Value Evaluator::evalCaptureExpr(const CaptureExpr* e, Env* env) {
  Value obj = evalExpr(e->Object, env);
  if (obj.stopped()) return obj;
  return captureOf(*this, e, obj);
}

}  // namespace vorn::eval
