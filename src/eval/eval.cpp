// Evaluator core: the entry points, the statement and expression dispatch,
// bindings, names, literals, if, for, while, return, ? and indexing.
//
// Two shortcuts keep the common paths cheap without changing what a program
// can observe. A block whose own statements bind nothing (no binding or
// declaration statement at its top level) runs in the enclosing scope: its
// scope would stay empty, and a closure made inside sees the same names
// through it. A binding `$s = $s ~ a ~ b` or `$s = "$s..."` whose target
// holds the only other reference to the string appends in place, so building
// a text in a loop takes linear time; likewise a binding rebound to set or
// remove of its own map (`%m = %m.set(k, v)`, `%m = set(%m, k, v)`, with or
// without mut) lends the map to the call, which then updates it in place, and so does
// `%m = f(%m, ...)` for a sub of the program when nothing else could read
// the binding while f runs.
// Tested end to end by tests/programs/eval/.
#include "eval/eval.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>

#include "eval/args.h"
#include "eval/intops.h"
#include "eval/release.h"
#include "text/format.h"

namespace vorn::eval {

using namespace ast;

std::string kindName(const Node* n) { return std::string(ast::kindName(n->kind())); }

// ---- errors ------------------------------------------------------------------

std::string RuntimeError::Error() const {
  const char* word = Panic ? "panic" : "runtime error";
  if (Pos.Line >= 1) {
    return std::to_string(Pos.Line) + ":" + std::to_string(Pos.Col) + ": " + word + ": " + Msg;
  }
  return std::string(word) + ": " + Msg;
}

std::string Fault::Error() const {
  switch (kind) {
    case Kind::kRuntime: return Err.Error();
    case Kind::kPlain: return Err.Msg;
    case Kind::kReturn: return "return used outside of a function";
    case Kind::kQuestion: return "? used outside of a function";
    case Kind::kNone: break;
  }
  return "";
}

std::optional<std::string> FileOutput::Write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), f_) != text.size()) {
    const int e = errno;
    std::clearerr(f_);
    return std::string(std::strerror(e ? e : EIO));
  }
  return std::nullopt;
}

Value Evaluator::stopWith(Fault::Kind kind, const Node* n, std::string msg, bool panic) {
  fault_.kind = kind;
  fault_.Err.Pos = n ? n->Start() : token::Position{};
  fault_.Err.Msg = std::move(msg);
  fault_.Err.Panic = panic;
  fault_.Carried = Value();
  return Value::stop();
}

Value Evaluator::errAt(const Node* n, std::string msg) {
  return stopWith(Fault::Kind::kRuntime, n, std::move(msg), false);
}

Value Evaluator::panicAt(const Node* n, std::string msg) {
  return stopWith(Fault::Kind::kRuntime, n, std::move(msg), true);
}

Value Evaluator::plainError(std::string msg) { return stopWith(Fault::Kind::kPlain, nullptr, std::move(msg), false); }

Fault Evaluator::takeFault() {
  Fault f = std::move(fault_);
  fault_ = Fault{};
  return f;
}

Value Evaluator::kindError(const Node* n, std::string_view what, const Value& v) {
  return errAt(n, std::string(what) + v.TypeName());
}

Value Evaluator::notSupported(const Node* n) {
  return errAt(n, "evaluation of " + kindName(n) + " is not supported yet");
}

Value Evaluator::checkNest(const Node* n, Value v) {
  if (v.nest() > maxNest_) {
    return errAt(n, "value nested too deeply (limit " + std::to_string(maxNest_) + " levels)");
  }
  return v;
}

bool Evaluator::budgetSpent(const Node* n) {
  errAt(n, "step budget of " + std::to_string(budget_) + " exhausted");
  return false;
}

// ---- entry points ----------------------------------------------------------------

std::unique_ptr<Evaluator> New() { return std::make_unique<Evaluator>(); }

Evaluator::Evaluator() : global_(Env::NewEnv(&scopes_)) {
  static FileOutput stdoutOutput(stdout);
  out_ = &stdoutOutput;
  installPrelude();
}

Evaluator::~Evaluator() {
  fault_ = Fault{};
  Env::breakCycles(scopes_);
  global_ = Ref<Env>();
  callScopes_.clear();
}

void Evaluator::findStackLimit() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0) {
    // Room left below the limit for the deepest evaluation between two calls
    // (an expression nested as deeply as the parser allows, a built-in).
    const std::size_t reserve = std::min(size / 4, std::size_t{8} << 20);
    stackLimit_ = reinterpret_cast<std::uintptr_t>(low) + reserve;
  }
  pthread_attr_destroy(&attr);
}

std::expected<Value, Fault> Evaluator::EvalStmts(std::span<Stmt* const> stmts) {
  findStackLimit();
  Value v = evalStmts(stmts, global_.get());
  if (v.stopped()) return std::unexpected(takeFault());
  return v;
}

std::optional<Fault> Evaluator::EvalDecls(const Program& prog, Env& scope) {
  findStackLimit();
  for (Decl* d : prog.Decls) {
    DeclStmt wrapper;
    wrapper.Decl = d;
    if (evalStmt(&wrapper, &scope).stopped()) return takeFault();
  }
  return std::nullopt;
}

std::expected<Value, Fault> Evaluator::EvalMain(Env& scope) {
  findStackLimit();
  IdentExpr callee;
  callee.Name = "main";
  CallExpr call;
  call.Callee = &callee;
  Value v = evalExpr(&call, &scope);
  if (v.stopped()) return std::unexpected(takeFault());
  return v;
}

// ---- statements ------------------------------------------------------------------

Value Evaluator::evalStmts(std::span<Stmt* const> stmts, Env* env) {
  Value last;
  for (Stmt* s : stmts) {
    last = Value();  // not held while the next statement runs (in-place updates)
    if (s->kind() == NodeKind::BindingStmt) {
      const auto* b = cast<BindingStmt>(s);
      if (!b->Mut && b->Init->kind() == NodeKind::BinaryExpr && assignPureInt(b, env, &last)) continue;
    }
    last = evalStmt(s, env);
    if (last.stopped()) break;
  }
  return last;
}

Value Evaluator::evalStmt(Stmt* s, Env* env) {
  switch (s->kind()) {
    case NodeKind::ExprStmt: return evalExpr(cast<ExprStmt>(s)->Expr, env);
    case NodeKind::BindingStmt: return evalBinding(cast<BindingStmt>(s), env);
    case NodeKind::DeclStmt: return evalDeclStmt(cast<DeclStmt>(s), env);
    case NodeKind::ForStmt: return evalForStmt(cast<ForStmt>(s), env);
    case NodeKind::WhileStmt: return evalWhileStmt(cast<WhileStmt>(s), env);
    case NodeKind::ReturnStmt: return evalReturn(cast<ReturnStmt>(s), env);
    case NodeKind::Block: return evalBlock(cast<Block>(s), env);
    case NodeKind::HatchStmt:
    case NodeKind::SelectStmt:
      return errAt(s,
                   "concurrency is reserved for post-v0; hatch, select, Chan[T], and channel operations are not "
                   "implemented in v0 (\u00a717, \u00a721)");
    default: return errAt(s, "cannot evaluate statement " + kindName(s));
  }
}

namespace {

// Whether a block's own statements can bind a name in its scope, in the low
// bits of the node's cache slot (1: no, 2: yes, 3: no, the block being one
// expression statement, 4: only by assignments without `mut`, which bind
// nothing when their names are bound mutably outside); above them, the
// place + 1 of its release plan (release.h), 0 when it has none.
constexpr std::uint32_t kBlockPlain = 1, kBlockBinds = 2, kBlockOneExpr = 3, kBlockAssigns = 4;
constexpr std::uint32_t kShapeBits = 3, kShapeMask = (1u << kShapeBits) - 1;

// The release plans of the blocks that have one, each closed by an end
// mark no statement index reaches, for the process's life as the nodes'
// other cached facts.
auto* const releasePlans = new std::vector<std::vector<Release>>;
constexpr Release kPlanEnd{~std::uint32_t{0}, 0};

[[gnu::noinline]] std::uint32_t classifyBlock(const Block* b) {
  bool binds = false, declares = false;
  for (const Stmt* s : b->Stmts) {
    if (const auto* bs = dynCast<BindingStmt>(s)) {
      binds = true;
      declares = declares || bs->Mut;
    } else if (isa<DeclStmt>(s)) {
      binds = declares = true;
    }
  }
  const bool one = b->Stmts.size() == 1 && isa<ExprStmt>(b->Stmts[0]);
  std::uint32_t cache = declares ? kBlockBinds : binds ? kBlockAssigns : one ? kBlockOneExpr : kBlockPlain;
  if (std::vector<Release> plan = planReleases(*b); !plan.empty()) {
    plan.push_back(kPlanEnd);
    releasePlans->push_back(std::move(plan));
    cache |= static_cast<std::uint32_t>(releasePlans->size()) << kShapeBits;
  }
  b->evalCache = cache;
  return cache;
}

inline std::uint32_t blockCache(const Block* b) { return b->evalCache != 0 ? b->evalCache : classifyBlock(b); }

inline std::uint32_t blockShape(const Block* b) { return blockCache(b) & kShapeMask; }

bool blockBinds(const Block* b) {
  const std::uint32_t shape = blockShape(b);
  return shape == kBlockBinds || shape == kBlockAssigns;
}

}  // namespace

Value Evaluator::evalOwnBlock(const Block* b, Env* scope) {
  const std::uint32_t plan = blockCache(b) >> kShapeBits;
  if (plan == 0) return evalStmts(b->Stmts, scope);
  return evalStmtsReleasing(b->Stmts, scope, (*releasePlans)[plan - 1].data());
}

// Inside a function, a block ending in a binding gives Unit, as the checker
// types it and as a body ending in one does; at the interactive loop's top
// level (no call running) a block still gives its last statement's value,
// which the loop echoes.
Value Evaluator::evalBlock(const Block* b, Env* env) {
  if (!blockBinds(b)) {
    // The commonest such block, one expression (an if's branch), without
    // the statement loop.
    if (b->Stmts.size() == 1 && isa<ExprStmt>(b->Stmts[0])) {
      return evalOperand(cast<ExprStmt>(b->Stmts[0])->Expr, env);
    }
    return evalStmts(b->Stmts, env);
  }
  return evalScopedBlock(b, env);
}

Value Evaluator::evalScopedBlock(const Block* b, Env* env) {
  Env::Holder scope{env->NewChild()};
  Value v = evalOwnBlock(b, scope.ref.get());
  if (depth_ > 0 && !v.stopped() && isa<BindingStmt>(b->Stmts.back())) return Value();
  return v;
}

// A loop body: like evalBlock, but the scope of the previous pass is reused
// (emptied) when nothing kept it, sparing an allocation per pass. Its
// bindings are not released one by one (release.h): the next pass empties
// the scope anyway, and a pass is short while the check costs each pass.
Value Evaluator::evalLoopBody(const Block* b, Env* env, Ref<Env>& scope) {
  if (!blockBinds(b)) return evalStmts(b->Stmts, env);
  if (scope && scope->parent() == env && scope->reclaim(1)) {
    scope->clearBindings();
  } else {
    scope = env->NewChild();
  }
  return evalStmts(b->Stmts, scope.get());
}

namespace {

// The two names of a node that spells two (a qualified name's module and
// member, a for loop's variables), interned on its first evaluation; the
// node's cache slot holds their place + 1. The second is 0 when absent.
struct SymPair {
  Sym first, second;
};

const SymPair& symPair(const Node* n, std::string_view first, std::string_view second) {
  static auto* pairs = new std::deque<SymPair>;
  if (n->evalCache == 0) {
    pairs->push_back({intern(first), second.empty() ? Sym{0} : intern(second)});
    n->evalCache = static_cast<std::uint32_t>(pairs->size());
  }
  return (*pairs)[n->evalCache - 1];
}

// $!x: read from the current method's instance, never from a scope.
bool isPrivateName(std::string_view name) { return name.size() >= 3 && name[1] == '!'; }

}  // namespace

// For `name = name ~ a ~ b ...` (a left-leaning chain of any length, walked
// without recursion): the leftmost operand when it reads the name; else null.
static const IdentExpr* appendChainHead(const BinaryExpr* cat, std::string_view name) {
  const Expr* e = cat;
  while (const auto* c = dynCast<BinaryExpr>(e)) {
    if (c->Op != "~") return nullptr;
    e = c->Left;
  }
  const auto* id = dynCast<IdentExpr>(e);
  return id && id->Name == name && !isPrivateName(id->Name) ? id : nullptr;
}

// The binding `Set` (or `SetMut` with mut) would write for `name` in `env`,
// when it exists and may be written; *where is set to its scope.
static Binding* assignTarget(Env* env, Sym name, bool mut, Env** where = nullptr) {
  Binding* b = env->local(name);
  if (where) *where = env;
  if (mut) return b;
  if (b) return b->Mutable ? b : nullptr;
  for (Env* e = env->parent(); e; e = e->parent()) {
    if (Binding* found = e->local(name)) {
      if (where) *where = e;
      return found->Mutable ? found : nullptr;
    }
  }
  return nullptr;
}

// For `x = f(x, ...)`, in either written form, with the arguments evaluated
// (the first one x's value): the binding that gives its reference up for the
// call, so that f finds the value unshared and may update it in place, or
// null. A built-in marked InPlace reads no binding. A function of the
// program may run code that reads x, so it is lent only when x lies in a
// local scope and no value holding a local scope exists: then only code
// running in x's scope sees x, and that code waits for the call.
static Binding* lender(Env* env, const BindingStmt* b, const Value& fn, const Value& first) {
  const bool builtin = fn.is(Kind::Builtin) && fn.as<BuiltinObj>().InPlace;
  if (!builtin && !(fn.is(Kind::Func) && HeldEnv::liveLocal() == 0)) return nullptr;
  if (!first.obj() || first.obj()->rc != 2) return nullptr;
  Env* where = nullptr;
  Binding* target = assignTarget(env, symOf(b, b->Name), b->Mut, &where);
  if (!target || target->V.obj() != first.obj()) return nullptr;
  if (!builtin && !(where->parent() && where->parent()->parent())) return nullptr;
  return target;
}

// Calls fn with args, x's binding (target, may be null) lending it the first.
Value Evaluator::callLent(Binding* target, const Value& fn, ArgList& args, const CallExpr* call) {
  if (!target) return callFunction(fn, args.span(), call);
  target->V = Value();
  Value v = fn.is(Kind::Func) ? callUserFunc(UserFunc::of(fn.as<FuncObj>()), args.span(), call, true)
                              : callFunction(fn, args.span(), call);
  // A failed call gives the value back (a failure inside a function of the
  // program ends the run, so what it changed is seen by nobody).
  if (v.stopped() && args[0].obj()) target->V = args[0];
  return v;
}

// `$s = $s ~ a ~ b` and `$s = "$s..."`, with $s's text read into `l` and
// what follows it made into `tail`: the operands ran before anything was
// appended, so whatever they read or rebound saw $s as it was. When the
// binding still holds l and nobody else does, the tail is appended in place
// and the binding keeps its text (linear time for a text built in a loop);
// otherwise the two are joined into a new text, as `~` would. *bound tells
// whether the binding was written here.
Value Evaluator::appendOnto(const BindingStmt* b, Env* env, Value l, std::string_view tail, const Node* at,
                            bool* bound) {
  Binding* target = assignTarget(env, symOf(b, b->Name), b->Mut);
  if (target && target->V.obj() == l.obj() && l.obj()->rc == 2) {
    target->V = Value();
    l.as<StrObj>().V += tail;
    target->V = l;
    if (b->Mut) target->Mutable = true;
    *bound = true;
    return l;
  }
  if (!chargeBytes(l.strRef().size(), at)) return Value::stop();
  std::string s;
  s.reserve(l.strRef().size() + tail.size());
  s += l.strRef();
  s += tail;
  return Value::str(std::move(s));
}

// `$s = $s ~ a ~ b ...` when $s holds a text the binding would write: the
// operands are evaluated and checked link by link, innermost first, as the
// chain would be, and gathered into one tail. A null value (not handled)
// when $s holds no such text.
Value Evaluator::evalAppendChain(const BindingStmt* b, const BinaryExpr* cat, const IdentExpr* head, Env* env,
                                 bool* handled, bool* bound) {
  Value l = evalIdent(head, env);
  *handled = true;
  if (l.stopped()) return l;
  Binding* target = l.is(Kind::Str) ? assignTarget(env, symOf(b, b->Name), b->Mut) : nullptr;
  if (!target || target->V.obj() != l.obj()) {
    *handled = false;  // reading a name again has no effect
    return Value();
  }
  // The links, innermost first; short chains need no allocation.
  const BinaryExpr* few[8];
  std::vector<const BinaryExpr*> spilled;
  std::size_t n = 0;
  for (const Expr* e = cat; e != head; e = cast<BinaryExpr>(e)->Left) ++n;
  const BinaryExpr** links = few;
  if (n > std::size(few)) {
    spilled.resize(n);
    links = spilled.data();
  }
  std::size_t k = n;
  for (const Expr* e = cat; e != head; e = cast<BinaryExpr>(e)->Left) links[--k] = cast<BinaryExpr>(e);
  Value only;  // the one operand of `$s = $s ~ x`, appended without a copy
  std::string tail;
  for (std::size_t i = 0; i < n; ++i) {
    Value r = evalOperand(links[i]->Right, env);
    if (r.stopped()) return r;
    if (!r.is(Kind::Str)) return errAt(links[i], "~ requires Str operands, got " + r.TypeName());
    if (!chargeBytes(r.strRef().size(), links[i])) return Value::stop();
    if (n == 1) {
      only = std::move(r);
    } else {
      tail += r.strRef();
    }
  }
  return appendOnto(b, env, std::move(l), n == 1 ? only.strRef() : std::string_view(tail), cat, bound);
}

// `$s = "$s..."`, a literal whose first piece is the name it is bound to,
// when $s holds a text the binding would write; not handled otherwise.
Value Evaluator::evalAppendInterp(const BindingStmt* b, const StringLiteral* lit, Env* env, bool* handled,
                                  bool* bound) {
  const Sym name = symOf(b, b->Name);
  const Value* cur = leadingName(lit) == name ? env->Get(name) : nullptr;
  if (!cur || !cur->is(Kind::Str)) return Value();
  Binding* target = assignTarget(env, name, b->Mut);
  if (!target || target->V.obj() != cur->obj()) return Value();
  *handled = true;
  Value l = *cur;
  std::string tail;
  Value done = interpolateFrom(lit, env, 1, tail);
  if (done.stopped()) return done;
  if (!chargeBytes(tail.size(), lit)) return Value::stop();
  return appendOnto(b, env, std::move(l), tail, lit, bound);
}

[[gnu::noinline]] Value Evaluator::evalBinding(const BindingStmt* b, Env* env) {
  const Sym name = symOf(b, b->Name);
  Value v;
  const auto* cat = dynCast<BinaryExpr>(b->Init);
  const auto* lit = dynCast<StringLiteral>(b->Init);
  bool handled = false, bound = false;
  std::int64_t n;
  if (cat && intops::pureArithValue(cat, env, &n)) {
    // `$i = $i + 1`: an Int computed without values, stored straight into
    // the binding an assignment writes when there is one.
    v = Value::integer(n);
    if (!b->Mut) {
      if (Binding* target = assignTarget(env, name, false)) {
        target->V = v;
        return v;
      }
    }
  } else if (const IdentExpr* head = cat && cat->Op == "~" ? appendChainHead(cat, b->Name) : nullptr) {
    v = evalAppendChain(b, cat, head, env, &handled, &bound);
    if (!handled) v = evalExpr(b->Init, env);
    if (bound) return v;
  } else if (lit && !lit->Raw && lit->Value.starts_with(b->Name)) {
    v = evalAppendInterp(b, lit, env, &handled, &bound);
    if (!handled) v = evalExpr(b->Init, env);
    if (bound) return v;
  } else if (const auto* call = dynCast<CallExpr>(b->Init)) {
    v = evalInPlaceCall(b, call, env, &handled);
    if (!handled) v = evalExpr(b->Init, env);
  } else {
    v = evalOperand(b->Init, env);
  }
  if (v.stopped()) return v;
  if (b->Mut) {
    env->SetMut(name, v);
  } else if (!env->Set(name, v)) {
    return errAt(b, "cannot reassign immutable binding " + b->Name);
  }
  return v;
}

[[gnu::noinline]] bool evalArgsInto(Evaluator& ev, const std::vector<Expr*>& args, Env* env, ArgList& list, std::size_t from);

Value Evaluator::evalInPlaceCall(const BindingStmt* b, const CallExpr* call, Env* env, bool* handled) {
  if (const auto* f = dynCast<FieldExpr>(call->Callee)) return evalInPlaceMethod(b, call, f, env, handled);
  const auto* callee = dynCast<IdentExpr>(call->Callee);
  const auto* first = call->Args.empty() ? nullptr : dynCast<IdentExpr>(call->Args[0]);
  // Names compared as text first: a private field name ($!x) never names a
  // binding, and its node must keep an empty cache slot (evalOperand).
  if (!callee || !first || !call->Named.empty() || first->Name != b->Name || isPrivateName(callee->Name)) {
    return Value();
  }
  const Value* fn = env->Get(symOf(callee, callee->Name));
  if (!fn || !(fn->is(Kind::Func) || (fn->is(Kind::Builtin) && fn->as<BuiltinObj>().InPlace))) return Value();
  *handled = true;
  const Value fnv = *fn;
  ArgList args(call->Args.size());
  if (!evalArgsInto(*this, call->Args, env, args, 0)) return Value::stop();
  return callLent(lender(env, b, fnv, args[0]), fnv, args, call);
}

// `%m = %m.set(k, v)`: the steps of evalCallOther's x.f(args), with the
// binding handing its reference over when f is an in-place built-in reached
// by the uniform call.
Value Evaluator::evalInPlaceMethod(const BindingStmt* b, const CallExpr* call, const FieldExpr* f, Env* env,
                                   bool* handled) {
  const auto* recvName = dynCast<IdentExpr>(f->Object);
  if (!recvName || !call->Named.empty() || recvName->Name != b->Name || isPrivateName(recvName->Name)) {
    return Value();
  }
  *handled = true;
  Value recv = evalOperand(f->Object, env);
  if (recv.stopped()) return recv;
  bool own = false;
  Value v = callField(call, f, recv, env, &own);
  if (own) return v;
  const Value* callee = env->Get(symOf(f, f->Name));
  if (!callee) return errAt(call, "undefined function " + f->Name);
  const Value fn = *callee;
  ArgList args(call->Args.size() + 1);
  args[0] = std::move(recv);
  if (!evalArgsInto(*this, call->Args, env, args, 1)) return Value::stop();
  return callLent(lender(env, b, fn, args[0]), fn, args, call);
}

static bool assignsOutside(const Block* b, Env* env);

// The body's statements one by one in `env`, their values dropped at once;
// in line in both loops, as a call per pass is a measurable share of a
// small body.
[[gnu::always_inline]] inline bool Evaluator::runAssigningBody(const Block* body, Env* env) {
  for (Stmt* st : body->Stmts) {
    if (st->kind() == NodeKind::BindingStmt) {
      const auto* b = cast<BindingStmt>(st);
      if (!b->Mut && b->Init->kind() == NodeKind::BinaryExpr && assignPureInt(b, env, nullptr)) continue;
    }
    if (evalStmt(st, env).stopped()) return false;
  }
  return true;
}

Value Evaluator::evalForStmt(const ForStmt* s, Env* env) {
  Value iter = evalExpr(s->Iter, env);
  if (iter.stopped()) return iter;
  const SymPair& vars = symPair(s, s->Vars[0], s->Vars.size() > 1 ? std::string_view(s->Vars[1]) : std::string_view());
  const Sym first = vars.first;
  Env::Holder scope, body;
  // Whether the body runs straight in the pass's scope (assignsOutside);
  // decided on the first pass, as every pass's scope binds the same names.
  int direct = -1;
  // One scope per pass; a scope no closure kept is reused for the next pass,
  // so a closure made in the body still keeps its own pass's variables.
  auto pass = [&](Value v, const Value* second, Sym secondSym) -> bool {
    if (!step(s)) return false;
    const bool bodyOnly = body.ref && body.ref->parent() == scope.ref.get() && body.ref->reclaim(1);
    if (!scope.ref || !scope.ref->reclaim(1u + bodyOnly)) scope.ref = env->NewChild();
    scope.ref->Define(first, std::move(v));
    if (second) scope.ref->Define(secondSym, *second);
    if (direct < 0) direct = assignsOutside(s->Body, scope.ref.get());
    if (direct) return runAssigningBody(s->Body, scope.ref.get());
    return !evalLoopBody(s->Body, scope.ref.get(), body.ref).stopped();
  };
  switch (iter.kind()) {
    case Kind::Map: {
      if (s->Vars.size() != 2) return errAt(s, "for over Map requires two loop variables");
      const Sym second = vars.second;
      for (const auto& [k, v] : iter.as<MapObj>().V) {
        if (!pass(Value::str(k), &v, second)) return Value::stop();
      }
      return Value();
    }
    case Kind::List:
      for (const Value& v : iter.as<ListObj>().V) {
        if (!pass(v, nullptr, 0)) return Value::stop();
      }
      return Value();
    case Kind::Range: {
      // Produced one at a time, without overflow at the ends of the Int range.
      const RangeObj& r = iter.as<RangeObj>();
      if (r.Open && r.To == std::numeric_limits<std::int64_t>::min()) return Value();
      const std::int64_t last = r.Open ? r.To - 1 : r.To;
      if (r.From > last) return Value();
      for (std::int64_t i = r.From;; ++i) {
        if (!pass(Value::integer(i), nullptr, 0)) return Value::stop();
        if (i == last) break;
      }
      return Value();
    }
    default: return errAt(s, "cannot iterate over " + iter.TypeName());
  }
}

// Whether a loop body that binds only by assignments (kBlockAssigns) can run
// in the loop's own scope: when every name it assigns is bound mutably there
// or outside, each of its assignments writes that binding, so the body's
// scope would stay empty. That holds for the whole loop: while it runs, only
// the body's own statements could bind a name in the loop's scope or those
// around it, and they only assign.
static bool assignsOutside(const Block* b, Env* env) {
  if (blockShape(b) != kBlockAssigns) return false;
  for (const Stmt* s : b->Stmts) {
    if (const auto* bs = dynCast<BindingStmt>(s)) {
      if (isPrivateName(bs->Name) || !assignTarget(env, symOf(bs, bs->Name), false)) return false;
    }
  }
  return true;
}

[[gnu::noinline]] Value Evaluator::evalWhileStmt(const WhileStmt* s, Env* env) {
  Env::Holder body;
  const bool direct = assignsOutside(s->Body, env);
  for (;;) {
    if (const int known = intops::peekCondition(s->Cond, env); known == 0) {
      return Value();
    } else if (known < 0) {
      Value c = evalOperand(s->Cond, env);
      if (c.stopped()) return c;
      if (!c.is(Kind::Bool)) return kindError(s->Cond, "while condition must be Bool, got ", c);
      if (!c.asBool()) return Value();
    }
    if (!step(s)) return Value::stop();
    if (direct) {
      if (!runAssigningBody(s->Body, env)) return Value::stop();
    } else if (evalLoopBody(s->Body, env, body.ref).stopped()) {
      return Value::stop();
    }
  }
}


[[gnu::noinline]] Value Evaluator::evalReturn(const ReturnStmt* s, Env* env) {
  Value v;
  if (s->Value) {
    v = evalExpr(s->Value, env);
    if (v.stopped()) return v;
  }
  fault_ = Fault{};
  fault_.kind = Fault::Kind::kReturn;
  fault_.Carried = std::move(v);
  return Value::stop();
}

// ---- expressions -----------------------------------------------------------------

Value Evaluator::evalExpr(Expr* e, Env* env) {
  switch (e->kind()) {
    case NodeKind::IntLiteral: return Value::integer(cast<IntLiteral>(e)->Value);
    case NodeKind::FloatLiteral: return Value::flt(cast<FloatLiteral>(e)->Value);
    case NodeKind::BoolLiteral: return Value::boolean(cast<BoolLiteral>(e)->Value);
    case NodeKind::UnitLiteral: return Value();
    case NodeKind::StringLiteral: return evalString(cast<StringLiteral>(e), env);
    case NodeKind::RegexLiteral: return evalRegexLiteral(cast<RegexLiteral>(e), env);
    case NodeKind::ListLiteral: return evalList(cast<ListLiteral>(e), env);
    case NodeKind::MapLiteral: return evalMap(cast<MapLiteral>(e), env);
    case NodeKind::RangeExpr: return evalRange(cast<RangeExpr>(e), env);
    case NodeKind::IdentExpr: return evalIdent(cast<IdentExpr>(e), env);
    case NodeKind::PascalExpr: return evalPascal(cast<PascalExpr>(e), env);
    case NodeKind::QualifiedExpr: return evalQualified(cast<QualifiedExpr>(e), env);
    case NodeKind::UnaryExpr: return evalUnary(cast<UnaryExpr>(e), env);
    case NodeKind::BinaryExpr: return evalBinary(cast<BinaryExpr>(e), env);
    case NodeKind::CallExpr: return evalCall(cast<CallExpr>(e), env);
    case NodeKind::FieldExpr: return evalField(cast<FieldExpr>(e), env);
    case NodeKind::CaptureExpr: return evalCaptureExpr(cast<CaptureExpr>(e), env);
    case NodeKind::IndexExpr: return evalIndexExpr(cast<IndexExpr>(e), env);
    case NodeKind::IfExpr: return evalIfExpr(cast<IfExpr>(e), env);
    case NodeKind::MatchExpr: return evalMatchExpr(cast<MatchExpr>(e), env);
    case NodeKind::Block: return evalBlock(cast<Block>(e), env);
    case NodeKind::QuestionExpr: return evalQuestion(cast<QuestionExpr>(e), env);
    case NodeKind::LambdaExpr: return evalLambda(cast<LambdaExpr>(e), env);
    default: return cannotEvaluate(e);
  }
}

Value Evaluator::cannotEvaluate(const Node* e) { return errAt(e, "cannot evaluate expression " + kindName(e)); }

[[gnu::noinline]] Value Evaluator::evalIdent(const IdentExpr* e, Env* env) {
  const std::string& name = e->Name;
  if (isPrivateName(name)) return evalPrivateField(e, env);
  if (const Value* v = env->Get(symOf(e, name))) return *v;
  return undefinedName(e, "undefined binding ", name);
}

Value Evaluator::undefinedName(const Node* e, std::string_view what, std::string_view name) {
  return errAt(e, std::string(what) + std::string(name));
}

[[gnu::noinline]] Value Evaluator::evalPascal(const PascalExpr* e, Env* env) {
  if (e->Name == "None") return Value::none();
  if (const Value* v = env->Get(symOf(e, e->Name))) return *v;
  return errAt(e, "undefined name " + e->Name);
}

[[gnu::noinline]] Value Evaluator::evalQualified(const QualifiedExpr* e, Env* env) {
  const SymPair& names = symPair(e, e->Module, e->Member);
  const Value* m = env->Get(names.first);
  if (!m) return errAt(e, "undefined module " + e->Module);
  if (!m->is(Kind::Module)) return errAt(e, e->Module + " is " + m->TypeName() + ", not a module");
  if (const Value* v = m->as<ModuleObj>().Env_->Get(names.second)) return *v;
  return errAt(e, "module " + e->Module + " has no member " + e->Member);
}

[[gnu::noinline]] Value Evaluator::evalList(const ListLiteral* e, Env* env) {
  std::vector<Value> elems;
  elems.reserve(e->Elems.size());
  for (Expr* x : e->Elems) {
    Value v = evalOperand(x, env);
    if (v.stopped()) return v;
    elems.push_back(std::move(v));
  }
  return checkNest(e, Value::list(std::move(elems)));
}

[[gnu::noinline]] Value Evaluator::evalMap(const MapLiteral* e, Env* env) {
  auto* m = new MapObj;
  Value result = Value::object(Kind::Map, m);
  for (const MapPair* p : e->Pairs) {
    Value k = evalExpr(p->Key, env);
    if (k.stopped()) return k;
    if (!k.is(Kind::Str)) return errAt(p->Key, "map key must be Str, got " + k.TypeName());
    Value v = evalExpr(p->Value, env);
    if (v.stopped()) return v;
    m->nest = std::max(m->nest, v.nest() + 1);
    m->V.insert_or_assign(k.strRef(), std::move(v));
  }
  return checkNest(e, std::move(result));
}

[[gnu::noinline]] Value Evaluator::evalRange(const RangeExpr* e, Env* env) {
  Value from = evalOperand(e->From, env);
  if (from.stopped()) return from;
  Value to = evalOperand(e->To, env);
  if (to.stopped()) return to;
  if (!from.is(Kind::Int)) return errAt(e->From, "range bound must be Int, got " + from.TypeName());
  if (!to.is(Kind::Int)) return errAt(e->To, "range bound must be Int, got " + to.TypeName());
  return Value::range(from.asInt(), to.asInt(), e->Open);
}

namespace {

// Texts of literals that need no work at run time, made once per node;
// the node's cache holds the index + 1.
std::vector<Value>& literalTexts() {
  static auto* texts = new std::vector<Value>;
  return *texts;
}

// A double-quoted literal with nothing to decode: ASCII without sigils,
// backslashes or braces.
bool plainText(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80 || c == '$' || c == '%' || c == '@' || c == '\\' || c == '{') return false;
  }
  return true;
}

}  // namespace

[[gnu::noinline]] Value Evaluator::evalString(const StringLiteral* e, Env* env) {
  if (e->evalCache & kInterpCacheTag) return interpolate(e, env);
  if (e->evalCache != 0) return literalTexts()[e->evalCache - 1];
  std::string text;
  if (e->Raw) {
    text.reserve(e->Value.size());
    for (std::size_t i = 0; i < e->Value.size(); ++i) {
      if (e->Value[i] == '\\' && i + 1 < e->Value.size() && e->Value[i + 1] == '\'') ++i;
      text += e->Value[i];
    }
  } else if (plainText(e->Value)) {
    text = e->Value;
  } else {
    return interpolate(e, env);
  }
  auto& texts = literalTexts();
  texts.push_back(Value::str(std::move(text)));
  e->evalCache = static_cast<std::uint32_t>(texts.size());
  return texts.back();
}

// A branch of an if: evalBlock, with the commonest branch, one expression
// binding nothing, taken here.
[[gnu::always_inline]] inline Value Evaluator::evalBranch(const Block* b, Env* env) {
  if (blockShape(b) == kBlockOneExpr) return evalOperand(cast<ExprStmt>(b->Stmts[0])->Expr, env);
  return evalBlock(b, env);
}

[[gnu::noinline]] Value Evaluator::evalIfExpr(const IfExpr* e, Env* env) {
  // The branch taken is found first, so that one site runs it.
  const Block* taken = nullptr;
  if (const int known = intops::peekCondition(e->Cond, env); known > 0) {
    taken = e->Then;
  } else if (known == 0 && e->ElseIfs.empty()) {
    taken = e->Else;
  } else {
    Value c = evalOperand(e->Cond, env);
    if (c.stopped()) return c;
    if (!c.is(Kind::Bool)) return kindError(e->Cond, "if condition must be Bool, got ", c);
    if (c.asBool()) {
      taken = e->Then;
    } else {
      taken = e->Else;
      for (const ElseIf* ei : e->ElseIfs) {
        c = evalOperand(ei->Cond, env);
        if (c.stopped()) return c;
        if (!c.is(Kind::Bool)) return kindError(ei->Cond, "else if condition must be Bool, got ", c);
        if (c.asBool()) {
          taken = ei->Then;
          break;
        }
      }
    }
  }
  if (!taken) return Value();
  return evalBranch(taken, env);
}

[[gnu::noinline]] Value Evaluator::evalQuestion(const QuestionExpr* e, Env* env) {
  Value v = evalExpr(e->Expr, env);
  if (v.stopped()) return v;
  if (v.is(Kind::Result)) {
    const ResultObj& r = v.as<ResultObj>();
    if (r.IsOk) return r.V;
    Value carried = Value::err(r.V);
    fault_ = Fault{};
    fault_.kind = Fault::Kind::kQuestion;
    fault_.Carried = std::move(carried);
    return Value::stop();
  }
  if (v.is(Kind::Option)) {
    if (v.isSome()) return v.as<OptionObj>().V;
    fault_ = Fault{};
    fault_.kind = Fault::Kind::kQuestion;
    fault_.Carried = Value::none();
    return Value::stop();
  }
  return errAt(e, "? requires Option or Result, got " + v.TypeName());
}

[[gnu::noinline]] Value Evaluator::evalIndexExpr(const IndexExpr* e, Env* env) {
  // `@xs[$i]` in a loop: a list and an index that are names, read where
  // they are bound, without holding the list for the read. Naming has no
  // effects, so the general path below may still run after a miss.
  if (!e->Map && e->Object->kind() == NodeKind::IdentExpr && e->Object->evalCache != 0 &&
      e->Index->kind() == NodeKind::IdentExpr && e->Index->evalCache != 0) {
    const Binding* lb = env->lookup(e->Object->evalCache);
    const Binding* ib = lb ? env->lookup(e->Index->evalCache) : nullptr;
    if (ib && lb->V.is(Kind::List) && ib->V.is(Kind::Int)) {
      const auto& elems = lb->V.as<ListObj>().V;
      const std::int64_t i = ib->V.asInt();
      if (i >= 0 && i < static_cast<std::int64_t>(elems.size())) return elems[static_cast<std::size_t>(i)];
    }
  }
  Value obj = evalOperand(e->Object, env);
  if (obj.stopped()) return obj;
  Value idx = evalOperand(e->Index, env);
  if (idx.stopped()) return idx;
  if (e->Map) {
    if (!obj.is(Kind::Map)) return errAt(e, "cannot index " + obj.TypeName() + " with {}");
    if (!idx.is(Kind::Str)) return errAt(e, "map index must be Str, got " + idx.TypeName());
    const auto& m = obj.as<MapObj>().V;
    auto it = m.find(idx.strRef());
    if (it == m.end()) return panicAt(e, "map key " + text::quote(idx.strRef()) + " not found");
    return it->second;
  }
  if (obj.is(Kind::Match)) {
    if (!idx.is(Kind::Int)) return errAt(e, "match index must be Int, got " + idx.TypeName());
    const auto& groups = obj.as<MatchObj>().Groups;
    const std::int64_t i = idx.asInt();
    if (i < 0 || i >= static_cast<std::int64_t>(groups.size())) return Value::none();
    return Value::some(Value::str(groups[i]));
  }
  if (obj.is(Kind::List)) {
    if (!idx.is(Kind::Int)) return errAt(e, "list index must be Int, got " + idx.TypeName());
    const auto& elems = obj.as<ListObj>().V;
    const std::int64_t i = idx.asInt();
    const auto n = static_cast<std::int64_t>(elems.size());
    if (i < 0 || i >= n) {
      return panicAt(e, "index " + std::to_string(i) + " out of bounds (len " + std::to_string(n) + ")");
    }
    return elems[i];
  }
  return errAt(e, "cannot index " + obj.TypeName() + " with []");
}

}  // namespace vorn::eval
