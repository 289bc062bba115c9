// Declarations and calls: sub, class, enum and grammar declarations; call
// expressions with the uniform call `x.f(a)` = `f(x, a)`, methods and
// associated functions, class construction and enum variant constructors;
// field access; and the calling protocol of function values with the
// catching of `return` and `?`.
//
// Calls are the hot path, so a call builds no text and no table unless it
// fails: names are compared as interned symbols cached on the nodes, the
// arguments of the usual few-argument call sit on the stack, and a method
// or associated function runs straight from its declaration (`UserFunc`)
// without making a function value. Every user-function call counts one
// level of call depth; past the limit it ends with a run-time error instead
// of exhausting the host stack.
// Tested end to end by tests/programs/calls/ and by
// tests/unit/eval_calls_test.cpp.
#include <deque>
#include <string_view>
#include <unordered_map>

#include "eval/args.h"
#include "eval/builtins.h"
#include "eval/eval.h"
#include "eval/intops.h"

namespace vorn::eval {

using namespace ast;

// Evaluates args into list starting at slot `from`; false when one stopped.
bool evalArgsInto(Evaluator& ev, const std::vector<Expr*>& args, Env* env, ArgList& list, std::size_t from) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    Value v = ev.evalOperand(args[i], env);
    if (v.stopped()) return false;
    list[from + i] = std::move(v);
  }
  return true;
}

namespace {

const Sym& selfSym() {
  static const Sym s = intern("$self");
  return s;
}

// A method takes the receiver as its first parameter, named "$self".
bool isMethod(const SubDecl* s) {
  return !s->Params.empty() && symOf(s->Params[0], s->Params[0]->Name) == selfSym();
}

// findMethodSub (method true) and findAssocSub (method false): the first
// sub of the group with the name, or null.
const SubDecl* findSub(const std::vector<SubDecl*>& subs, Sym name, bool method) {
  for (const SubDecl* s : subs) {
    if (symOf(s, s->Name) == name && isMethod(s) == method) return s;
  }
  return nullptr;
}

// "$.x" and "$!x" store as "x"; any other name stays as it is.
std::string_view bareFieldName(std::string_view name) {
  if (name.size() >= 3 && (name[1] == '.' || name[1] == '!')) return name.substr(2);
  return name;
}

// The declared field whose bare name is `name` and whose mark is `mark`.
const Field* findField(const ClassDecl* d, std::string_view name, char mark) {
  for (const Field* f : d->Fields) {
    if (f->Name.size() >= 3 && f->Name[1] == mark && bareFieldName(f->Name) == name) return f;
  }
  return nullptr;
}

// Whether the class declares a public field of the bare name `name`, as a
// symbol (each field's node caches the symbol of its bare name).
bool hasPublicField(const ClassDecl* d, Sym name) {
  for (const Field* f : d->Fields) {
    if (symOf(f, bareFieldName(f->Name)) == name && f->Name.size() >= 3 && f->Name[1] == '.') return true;
  }
  return false;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

std::string count(std::size_t n) { return std::to_string(n); }

// The built-in a payload variant is bound to: Data holds the enum value,
// Decl the variant's declaration.
Value variantCtor(Evaluator& ev, const BuiltinObj& self, Args args) {
  return ev.constructEnumVariant(self.Data.as<EnumObj>(), cast<VariantDecl>(self.Decl), args);
}

// The built-in `G.parse` taken as a value: Data holds the grammar. Its
// argument errors are plain texts; the matcher's errors pass up unchanged.
Value grammarParse(Evaluator& ev, const BuiltinObj& self, Args args) {
  if (args.size() != 1) return ev.plainError(cat({self.Name, " expects 1 argument, got ", count(args.size())}));
  if (!args[0].is(Kind::Str)) return ev.plainError(cat({self.Name, " expects Str, got ", args[0].TypeName()}));
  return ev.parseGrammar(self.Data.as<GrammarObj>(), args[0]);
}

// The member of Regex with the given name, or a Unit value when it has none.
Value regexMember(std::string_view name) {
  BuiltinFn fn = nullptr;
  if (name == "escape") fn = Evaluator::biRegexEscape;
  if (name == "compile") fn = Evaluator::biRegexCompile;
  if (name == "literal") fn = Evaluator::biRegexLiteral;
  if (!fn) return Value();
  auto* b = new BuiltinObj;
  b->Name = cat({"Regex.", name});
  b->Fn = fn;
  return Value::object(Kind::Builtin, b);
}

// The ClassVal or EnumVal (`T`) of a declaration and the scope it was made in.
template <class T, class D>
Value typeValue(Kind kind, const D* d, Env* env) {
  auto* o = new T;
  o->Decl = d;
  o->Env_ = env;
  return Value::object(kind, o);
}

// A function value of a sub or lambda node closing over `env`.
template <class N>
FuncObj* newFunc(const N* n, Env* env) {
  auto* fn = new FuncObj;
  fn->Params = n->Params;
  fn->Body = n->Body;
  fn->ExprBody = n->ExprBody;
  fn->RetType = n->RetType;
  fn->Closure = env;
  if (n->ExprBody) {
    fn->OneExpr = n->ExprBody;
  } else if (n->Body && n->Body->Stmts.size() == 1 && isa<ExprStmt>(n->Body->Stmts[0])) {
    fn->OneExpr = cast<ExprStmt>(n->Body->Stmts[0])->Expr;
  }
  for (std::size_t i = 0; i < n->Params.size() && i < FuncObj::kParamSyms; ++i) {
    fn->ParamSyms[i] = symOf(n->Params[i], n->Params[i]->Name);
  }
  return fn;
}

// A value of the variant without its payload yet.
EnumVariantObj* newVariant(const EnumObj& en, const VariantDecl* var) {
  auto* o = new EnumVariantObj;
  o->EnumName = en.Decl->Name;
  o->Variant = var->Name;
  o->Decl = en.Decl;
  o->Env_ = en.Env_;
  return o;
}

}  // namespace

// One level of user-function nesting for as long as it lives.
struct CallFrame {
  explicit CallFrame(Evaluator& ev) : ev_(ev) { ++ev_.depth_; }
  ~CallFrame() { --ev_.depth_; }
  // The limit's message, or null while calls may nest further. Besides the
  // count, the stack itself is watched: a body with deeply nested
  // expressions uses more of it per call.
  const char* tooDeep() const {
    if (ev_.depth_ > ev_.maxDepth_) return "";
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < ev_.stackLimit_) return "stack exhausted after ";
    return nullptr;
  }
  Evaluator& ev_;
};

// ---- declarations ------------------------------------------------------------

Value Evaluator::funcFromSub(const SubDecl* sub, Env* env) {
  FuncObj* fn = newFunc(sub, env);
  fn->Name = sub->Name;
  return Value::object(Kind::Func, fn);
}

Value Evaluator::evalDeclStmt(const DeclStmt* s, Env* env) {
  switch (s->Decl->kind()) {
    case NodeKind::SubDecl: {
      const auto* sub = cast<SubDecl>(s->Decl);
      Value v = funcFromSub(sub, env);
      env->Define(symOf(sub, sub->Name), v);
      return v;
    }
    case NodeKind::ClassDecl: {
      const auto* d = cast<ClassDecl>(s->Decl);
      Value v = typeValue<ClassObj>(Kind::Class, d, env);
      ClassObj& c = v.as<ClassObj>();
      std::vector<std::string> names;
      for (const Field* f : d->Fields) names.emplace_back(bareFieldName(f->Name));
      c.Layout = FieldLayout::of(names);
      for (const std::string& n : names) c.Slots.push_back(c.Layout->slot(n));
      env->Define(symOf(d, d->Name), v);
      return v;
    }
    case NodeKind::EnumDecl: {
      const auto* d = cast<EnumDecl>(s->Decl);
      Value v = typeValue<EnumObj>(Kind::Enum, d, env);
      env->Define(symOf(d, d->Name), v);
      for (const VariantDecl* var : d->Variants) env->Define(symOf(var, var->Name), variantValue(v, var));
      return v;
    }
    case NodeKind::GrammarDecl: {
      const auto* g = cast<GrammarDecl>(s->Decl);
      Value v = newGrammarVal(g, env);
      // A refused grammar stops the module at its declaration.
      if (v.stopped() && fault_.kind == Fault::Kind::kPlain) return errAt(g, takeFault().Err.Msg);
      if (v.stopped()) return v;
      env->Define(symOf(g, g->Name), v);
      return v;
    }
    default: return errAt(s, kindName(s->Decl) + " evaluation is not yet implemented");
  }
}

Value Evaluator::variantValue(const Value& en, const VariantDecl* var) {
  const EnumObj& e = en.as<EnumObj>();
  if (var->Params.empty()) return Value::object(Kind::EnumVariant, newVariant(e, var));
  auto* b = new BuiltinObj;
  b->Name = var->Name;
  b->Fn = variantCtor;
  b->Data = en;
  b->Decl = var;
  return Value::object(Kind::Builtin, b);
}

Value Evaluator::constructEnumVariant(const EnumObj& en, const VariantDecl* var, Args args) {
  if (args.size() != var->Params.size()) {
    return plainError(
        cat({var->Name, " expects ", count(var->Params.size()), " argument(s), got ", count(args.size())}));
  }
  EnumVariantObj* o = newVariant(en, var);
  Value v = Value::object(Kind::EnumVariant, o);
  o->Order.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = var->Params[i]->Name;
    o->nest = std::max(o->nest, args[i].nest() + 1);
    o->FieldVals.insert_or_assign(name, args[i]);
    o->Order.push_back(name);
  }
  return checkNest(nullptr, std::move(v));
}

namespace {

// How a construction written at one call node fills a class's slots: each
// declared field's slot with its named argument, in declaration order.
// Made after the first construction there that found every field and no
// extra name; the call node's cache slot holds its place + 1.
struct ConstructPlan {
  const ClassDecl* decl;
  const FieldLayout* layout;
  std::vector<std::pair<int, Expr*>> steps;
};

std::deque<ConstructPlan>& constructPlans() {
  static auto* plans = new std::deque<ConstructPlan>;
  return *plans;
}

}  // namespace

Value Evaluator::constructClass(const ClassObj& c, const CallExpr* call, Env* env) {
  const ClassDecl* d = c.Decl;
  auto* inst = new InstanceObj;
  Value v = Value::object(Kind::Instance, inst);
  inst->setLayout(c.Layout);
  Value* slots = inst->slots();
  if (call->evalCache != 0) {
    const ConstructPlan& plan = constructPlans()[call->evalCache - 1];
    if (plan.decl == d && plan.layout == c.Layout) {
      for (const auto& [slot, arg] : plan.steps) {
        Value fv = evalOperand(arg, env);
        if (fv.stopped()) return fv;
        inst->nest = std::max(inst->nest, fv.nest() + 1);
        slots[slot] = std::move(fv);
      }
      inst->ClassName = d->Name;
      inst->Decl = d;
      inst->Env_ = c.Env_;
      return checkNest(call, std::move(v));
    }
  }
  // The named arguments by name, so that a class of thousands of fields
  // finds each value at once.
  std::unordered_map<std::string_view, Expr*> named;
  named.reserve(call->Named.size());
  for (const NamedArg& a : call->Named) named.emplace(a.Name, a.Value);
  auto namedArg = [&](std::string_view bare) -> Expr* {
    auto it = named.find(bare);
    return it == named.end() ? nullptr : it->second;
  };
  for (std::size_t i = 0; i < d->Fields.size(); ++i) {
    const std::string_view bare = bareFieldName(d->Fields[i]->Name);
    Expr* arg = namedArg(bare);
    if (!arg) return errAt(call, cat({"missing field ", bare, " for ", d->Name, " construction"}));
    Value fv = evalOperand(arg, env);
    if (fv.stopped()) return fv;
    inst->nest = std::max(inst->nest, fv.nest() + 1);
    slots[c.Slots[i]] = std::move(fv);
  }
  // Every declared field is set now: a name no field has is extra.
  for (const NamedArg& a : call->Named) {
    if (c.Layout->slot(a.Name) < 0) return errAt(call, cat({d->Name, " has no field ", a.Name}));
  }
  if (call->evalCache == 0) {
    ConstructPlan plan{d, c.Layout, {}};
    for (std::size_t i = 0; i < d->Fields.size(); ++i) {
      plan.steps.emplace_back(c.Slots[i], namedArg(bareFieldName(d->Fields[i]->Name)));
    }
    constructPlans().push_back(std::move(plan));
    call->evalCache = static_cast<std::uint32_t>(constructPlans().size());
  }
  inst->ClassName = d->Name;
  inst->Decl = d;
  inst->Env_ = c.Env_;
  return checkNest(call, std::move(v));
}

// The declaration and scope of the type `name` is bound to from `env` (a
// ClassObj or EnumObj, `T`, of kind `kind`): how a value that does not carry
// its own finds it.
template <class T, class D>
bool declByName(Evaluator& ev, const std::string& name, Kind kind, std::string_view word, Env* env, const Node* n,
                const D** d, Env** declEnv) {
  const Value* t = env->Get(name);
  if (!t) return ev.errAt(n, cat({word, " ", name, " is not in scope"})), false;
  if (!t->is(kind)) return ev.errAt(n, cat({name, " does not name ", word == "enum" ? "an " : "a ", word})), false;
  *d = t->as<T>().Decl;
  *declEnv = t->as<T>().Env_.get();
  return true;
}

// classForInstance (O an InstanceObj) and enumForVariant (an
// EnumVariantObj), kept inline for the usual value that carries its own.
template <class O, class D>
bool declOfValue(Evaluator& ev, const O& v, Env* env, const Node* n, const D** d, Env** declEnv) {
  if (v.Decl && v.Env_) [[likely]] {
    *d = v.Decl;
    *declEnv = v.Env_.get();
    return true;
  }
  if constexpr (std::is_same_v<O, InstanceObj>) {
    return declByName<ClassObj>(ev, v.ClassName, Kind::Class, "class", env, n, d, declEnv);
  } else {
    return declByName<EnumObj>(ev, v.EnumName, Kind::Enum, "enum", env, n, d, declEnv);
  }
}

bool Evaluator::classForInstance(const InstanceObj& inst, Env* env, const Node* n, const ClassDecl** d,
                                 Env** declEnv) {
  return declOfValue(*this, inst, env, n, d, declEnv);
}

bool Evaluator::enumForVariant(const EnumVariantObj& v, Env* env, const Node* n, const EnumDecl** d,
                               Env** declEnv) {
  return declOfValue(*this, v, env, n, d, declEnv);
}

// ---- calls -------------------------------------------------------------------

namespace {

// Whether evaluating the arguments runs no code of the program: each is a
// literal Int, a name or Int arithmetic of those. Decided once per call
// node and kept in its cache slot (a positional call uses it for nothing
// else): kArgsPlain or kArgsOther.
constexpr std::uint32_t kArgsPlain = 1, kArgsOther = 2;

[[gnu::noinline]] bool classifyArgs(const CallExpr* e) {
  bool plain = true;
  for (const Expr* a : e->Args) {
    const NodeKind k = a->kind();
    if (k == NodeKind::BinaryExpr ? !intops::isPure(cast<BinaryExpr>(a))
                                  : k != NodeKind::IntLiteral && k != NodeKind::IdentExpr) {
      plain = false;
    }
  }
  e->evalCache = plain ? kArgsPlain : kArgsOther;
  return plain;
}

inline bool plainArgs(const CallExpr* e) {
  if (e->evalCache == 0) [[unlikely]] return classifyArgs(e);
  return e->evalCache == kArgsPlain;
}

}  // namespace

Value Evaluator::evalCall(const CallExpr* e, Env* env) {
  if (isa<FieldExpr>(e->Callee) || !e->Named.empty()) return evalCallOther(e, env);
  // f(args) of a sub named in scope, with arguments that run no code: the
  // function is read from its binding without taking a reference. Nothing
  // can rebind the name before the body starts, callDirect reads the
  // function only until then, and its scope holds the closure; a reference
  // taken and dropped per call would be a write to the function's count in
  // every call, which a recursion makes a chain of.
  if (e->Callee->kind() == NodeKind::IdentExpr && e->Callee->evalCache != 0 && plainArgs(e)) {
    if (const Binding* b = env->lookup(e->Callee->evalCache); b && b->V.is(Kind::Func)) {
      const FuncObj& f = b->V.as<FuncObj>();
      if (!f.Topic && f.Params.size() == e->Args.size()) return callDirect(f, e, env);
    }
  }
  Value fn = evalOperand(e->Callee, env);
  if (fn.stopped()) return fn;
  if (fn.is(Kind::Func)) {
    const FuncObj& f = fn.as<FuncObj>();
    if (!f.Topic && f.Params.size() == e->Args.size()) return callDirect(f, e, env);
  }
  return callWithArgs(fn, e, env);
}

// Capture access on an evaluated object (match.cpp).
Value captureOf(Evaluator& ev, const CaptureExpr* e, const Value& obj);

Value Evaluator::callWithArgs(const Value& fn, const CallExpr* e, Env* env) {
  ArgList args(e->Args.size());
  const bool unwrapOfCapture = e->Args.size() == 1 && fn.is(Kind::Builtin) &&
                               fn.as<BuiltinObj>().Fn == biUnwrap && isa<CaptureExpr>(e->Args[0]);
  if (unwrapOfCapture) {
    // `unwrap($t<name>)` on a parse tree holding such a node: that node,
    // which the Some of the capture would carry to unwrap only to be taken
    // apart there; otherwise the capture's value is the argument.
    const auto* c = cast<CaptureExpr>(e->Args[0]);
    Value obj = evalExpr(c->Object, env);
    if (obj.stopped()) return obj;
    if (obj.is(Kind::Bush)) {
      if (const Value* node = obj.as<BushObj>().firstCapture(symOf(c, c->Name))) return *node;
    }
    args[0] = captureOf(*this, c, obj);
    if (args[0].stopped()) return Value::stop();
  } else if (!evalArgsInto(*this, e->Args, env, args, 0)) {
    return Value::stop();
  }
  if (fn.is(Kind::Func)) return callUserFunc(UserFunc::of(fn.as<FuncObj>()), args.span(), e);
  if (fn.is(Kind::Builtin)) {
    // The list is this call's alone: the built-in may take its arguments
    // over (takeableArg) until it returns or calls anything else, which
    // clears the mark.
    const BuiltinObj& b = fn.as<BuiltinObj>();
    ownedArgs_ = args.span().data();
    builtinCall_ = e;
    Value r = b.Fn(*this, b, args.span());
    ownedArgs_ = nullptr;
    return r;
  }
  return callFunction(fn, args.span(), e);
}

namespace {

// For `$t<name>.unwrap()` where unwrap is the prelude's and the parse tree
// holds such a node: that node, which the Some of the capture would carry to
// unwrap only to be taken apart there. Null when the call has another shape
// (the uniform call then runs as written, on the capture's value).
const Value* unwrappedCapture(const CallExpr* e, const FieldExpr* f, const CaptureExpr* c, const Value& obj,
                              Env* env) {
  if (!obj.is(Kind::Bush) || !e->Args.empty() || !e->Named.empty()) return nullptr;
  const Value* callee = env->Get(symOf(f, f->Name));
  if (!callee || !callee->is(Kind::Builtin) || callee->as<BuiltinObj>().Fn != biUnwrap) return nullptr;
  return obj.as<BushObj>().firstCapture(symOf(c, c->Name));
}

}  // namespace

Value Evaluator::evalCallOther(const CallExpr* e, Env* env) {
  if (const auto* f = dynCast<FieldExpr>(e->Callee)) {
    Value recv;
    if (const auto* c = dynCast<CaptureExpr>(f->Object)) {
      Value obj = evalExpr(c->Object, env);
      if (obj.stopped()) return obj;
      if (const Value* node = unwrappedCapture(e, f, c, obj, env)) return *node;
      recv = captureOf(*this, c, obj);
    } else {
      recv = evalOperand(f->Object, env);
    }
    if (recv.stopped()) return recv;
    bool handled = false;
    Value v = callField(e, f, recv, env, &handled);
    if (handled) return v;
    // Uniform call: x.f(args) is f(x, args).
    const Value* callee = env->Get(symOf(f, f->Name));
    if (!callee) return errAt(e, "undefined function " + f->Name);
    Value fn = *callee;
    ArgList args(e->Args.size() + 1);
    args[0] = std::move(recv);
    if (!evalArgsInto(*this, e->Args, env, args, 1)) return Value::stop();
    return callFunction(fn, args.span(), e);
  }
  Value fn = evalOperand(e->Callee, env);
  if (fn.stopped()) return fn;
  if (!e->Named.empty()) {
    if (!fn.is(Kind::Class)) return errAt(e, "named arguments are only valid in class construction");
    if (!e->Args.empty()) return errAt(e, "class construction uses named arguments only");
    const ClassObj& c = fn.as<ClassObj>();
    return constructClass(c, e, env);
  }
  return callWithArgs(fn, e, env);
}

// The subs of an instance's class or of a variant's enum, and the scope
// they close over; false after setting the fault.
bool Evaluator::subsOf(const Value& recv, Env* env, const Node* n, const std::vector<SubDecl*>** subs,
                       Env** declEnv) {
  if (recv.is(Kind::Instance)) {
    const ClassDecl* d = nullptr;
    if (!declOfValue(*this, recv.as<InstanceObj>(), env, n, &d, declEnv)) return false;
    *subs = &d->Subs;
    return true;
  }
  const EnumDecl* d = nullptr;
  if (!declOfValue(*this, recv.as<EnumVariantObj>(), env, n, &d, declEnv)) return false;
  *subs = &d->Subs;
  return true;
}

// Runs a class's or enum's sub found for a call: the arguments are evaluated
// only now, after the receiver `self` (null for an associated function).
Value Evaluator::callSub(const CallExpr* e, const SubDecl* sub, Env* declEnv, const Value* self, Env* env) {
  const std::size_t first = self ? 1 : 0;
  ArgList args(e->Args.size() + first);
  if (self) args[0] = *self;
  if (!evalArgsInto(*this, e->Args, env, args, first)) return Value::stop();
  return callUserFunc(UserFunc::of(sub, declEnv), args.span(), e);
}

Value Evaluator::callField(const CallExpr* e, const FieldExpr* f, const Value& recv, Env* env, bool* handled) {
  *handled = true;
  if (!e->Named.empty()) return errAt(e, "named arguments are only valid in class construction");
  const Sym name = symOf(f, f->Name);
  switch (recv.kind()) {
    case Kind::Instance:
    case Kind::EnumVariant: {
      const std::vector<SubDecl*>* subs = nullptr;
      Env* declEnv = nullptr;
      if (!subsOf(recv, env, e, &subs, &declEnv)) return Value::stop();
      if (const SubDecl* sub = findSub(*subs, name, true)) return callSub(e, sub, declEnv, &recv, env);
      break;
    }
    case Kind::Class: {
      const ClassObj& c = recv.as<ClassObj>();
      if (const SubDecl* sub = findSub(c.Decl->Subs, name, false)) return callSub(e, sub, c.Env_.get(), nullptr, env);
      return errAt(e, cat({"class ", c.Decl->Name, " has no associated function ", f->Name}));
    }
    case Kind::Enum: {
      const EnumObj& en = recv.as<EnumObj>();
      if (const SubDecl* sub = findSub(en.Decl->Subs, name, false)) {
        return callSub(e, sub, en.Env_.get(), nullptr, env);
      }
      return errAt(e, cat({"enum ", en.Decl->Name, " has no associated function ", f->Name}));
    }
    case Kind::RegexType: {
      Value member = regexMember(f->Name);
      if (member.is(Kind::Unit)) return errAt(f, "Regex has no associated function " + f->Name);
      ArgList args(e->Args.size());
      if (!evalArgsInto(*this, e->Args, env, args, 0)) return Value::stop();
      return callFunction(member, args.span(), e);
    }
    case Kind::Grammar: return callGrammarParse(e, f, recv.as<GrammarObj>(), env);
    default: break;
  }
  *handled = false;
  return Value();
}

// G.parse(text) as a call: its errors are positioned.
Value Evaluator::callGrammarParse(const CallExpr* e, const FieldExpr* f, const GrammarObj& g, Env* env) {
  const std::string& gname = g.Decl->Name;
  if (f->Name != "parse") return errAt(e, cat({"grammar ", gname, " has no associated function ", f->Name}));
  ArgList args(e->Args.size());
  if (!evalArgsInto(*this, e->Args, env, args, 0)) return Value::stop();
  if (e->Args.size() != 1) return errAt(e, cat({gname, ".parse expects 1 argument, got ", count(e->Args.size())}));
  const Value& text = args.span()[0];
  if (!text.is(Kind::Str)) return errAt(e->Args[0], cat({gname, ".parse expects Str, got ", text.TypeName()}));
  Value r = parseGrammar(g, text);
  if (r.stopped()) return errAt(e, cat({gname, ".parse: ", takeFault().Error()}));
  return r;
}

Value Evaluator::callFunction(const Value& callee, Args args, const Node* call) {
  ownedArgs_ = nullptr;  // a built-in calling back gives up its arguments
  if (callee.is(Kind::Func)) return callUserFunc(callee.as<FuncObj>(), args, call);
  if (callee.is(Kind::Builtin)) {
    const BuiltinObj& b = callee.as<BuiltinObj>();
    builtinCall_ = call;
    return b.Fn(*this, b, args);
  }
  return errAt(call, "cannot call " + callee.TypeName());
}

// A call's own scope, taken from the pool; it goes back there on every way
// out, unless the result or a closure made in the call kept it.
struct CallScope {
  CallScope(Env* closure, std::vector<Ref<Env>>& pool) : ref(closure->NewChild(pool)), pool(pool) {}
  ~CallScope() { Env::Recycle(ref, pool); }
  Env* get() const { return ref.get(); }
  Ref<Env> ref;
  std::vector<Ref<Env>>& pool;
};

[[gnu::cold, gnu::noinline]] Value Evaluator::depthExceeded(const Node* call, const char* why) {
  const int n = *why ? depth_ : maxDepth_;
  return errAt(call, "call depth limit exceeded (" + std::string(why) + std::to_string(n) + " nested calls)");
}

// f(args) of a function value whose parameters match the arguments in
// number, the commonest call: each argument is evaluated straight into the
// new scope, with no argument list in between. Arguments are evaluated
// before the depth is counted, as for every other call.
Value Evaluator::callDirect(const FuncObj& fn, const CallExpr* e, Env* env) {
  CallScope owned(fn.Closure.get(), callScopes_);
  Env* scope = owned.get();
  const std::size_t n = e->Args.size();
  Expr* const* args = e->Args.data();
  for (std::size_t i = 0; i < n; ++i) {
    // An Int argument such as `$n - 1` is computed in line and bound with
    // no value in between.
    std::int64_t x;
    if (i < FuncObj::kParamSyms && args[i]->kind() == NodeKind::BinaryExpr &&
        intops::pureArithValue(cast<BinaryExpr>(args[i]), env, &x)) {
      scope->bindParam(static_cast<std::uint32_t>(i), fn.ParamSyms[i], Value::integer(x));
      continue;
    }
    Value v = evalOperand(args[i], env);
    if (v.stopped()) return v;
    if (i < FuncObj::kParamSyms) {
      scope->bindParam(static_cast<std::uint32_t>(i), fn.ParamSyms[i], std::move(v));
    } else {
      const Param* p = fn.Params[i];
      scope->Define(symOf(p, p->Name), std::move(v));
    }
  }
  CallFrame frame(*this);
  if (const char* why = frame.tooDeep()) return depthExceeded(e, why);
  if (!step(e)) return Value::stop();
  if (!fn.OneExpr) return runBody(fn.Body, fn.ExprBody, scope);
  // A recursive sub's body is most often one `if`: it is tried first.
  Value result = fn.OneExpr->kind() == NodeKind::IfExpr ? evalIfExpr(cast<IfExpr>(fn.OneExpr), scope)
                                                        : evalOperand(fn.OneExpr, scope);
  if (result.stopped()) [[unlikely]] return endSignal(std::move(result));
  return result;
}

Value Evaluator::endSignal(Value result) {
  // `return` and `?` leave the rest of the fault empty (evalReturn and
  // evalQuestion reset it), so taking the carried value is all there is.
  if (fault_.kind == Fault::Kind::kReturn || fault_.kind == Fault::Kind::kQuestion) {
    result = std::move(fault_.Carried);
    fault_.Carried = Value();
    fault_.kind = Fault::Kind::kNone;
  }
  return result;
}

Value Evaluator::callUserFunc(const UserFunc& fn, Args args, const Node* call, bool takeArgs) {
  CallFrame frame(*this);
  if (const char* why = frame.tooDeep()) return depthExceeded(call, why);
  if (!step(call)) return Value::stop();
  CallScope owned(fn.Closure, callScopes_);
  Env* scope = owned.get();
  if (fn.Topic) {
    if (args.size() != 1) return errAt(call, "topic block expects 1 argument, got " + count(args.size()));
    static const Sym topic = intern("$_");
    scope->Define(topic, takeArgs ? std::move(const_cast<Value&>(args[0])) : args[0]);
  } else {
    if (args.size() != fn.Params.size()) {
      const std::string who = fn.Name.empty() ? std::string("lambda") : cat({"function ", fn.Name});
      return errAt(call, cat({who, " expects ", count(fn.Params.size()), " argument(s), got ", count(args.size())}));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Param* p = fn.Params[i];
      scope->Define(symOf(p, p->Name), takeArgs ? std::move(const_cast<Value&>(args[i])) : args[i]);
    }
  }
  return runBody(fn.Body, fn.ExprBody, scope);
}

Value Evaluator::runBody(const Block* body, Expr* exprBody, Env* scope) {
  // The commonest body, one expression, goes without the statement loop.
  const bool oneExpr = !exprBody && body && body->Stmts.size() == 1 && isa<ExprStmt>(body->Stmts[0]);
  Value result = exprBody ? evalOperand(exprBody, scope)
                 : oneExpr ? evalOperand(cast<ExprStmt>(body->Stmts[0])->Expr, scope)
                           : runStmtsBody(body, scope);
  if (result.stopped()) return endSignal(std::move(result));
  return result;
}

Value Evaluator::runStmtsBody(const Block* body, Env* scope) {
  if (!body) return Value();
  Value result = evalOwnBlock(body, scope);
  // A body ending in a binding gives Unit, as the checker types it; the
  // binding's value is what the interactive loop echoes, not a result.
  if (!result.stopped() && !body->Stmts.empty() && isa<BindingStmt>(body->Stmts.back())) result = Value();
  return result;
}

Value Evaluator::evalLambda(const LambdaExpr* e, Env* env) {
  FuncObj* fn = newFunc(e, env);
  fn->Topic = e->Params.empty();
  return Value::object(Kind::Func, fn);
}

// ---- field access ------------------------------------------------------------

Value Evaluator::evalField(const FieldExpr* e, Env* env) {
  Value v = evalOperand(e->Object, env);
  if (v.stopped()) return v;
  const std::string& name = e->Name;
  switch (v.kind()) {
    case Kind::Instance: {
      const InstanceObj& inst = v.as<InstanceObj>();
      const ClassDecl* d = nullptr;
      Env* declEnv = nullptr;
      if (!declOfValue(*this, inst, env, e, &d, &declEnv)) return Value::stop();
      const Sym sym = symOf(e, name);
      if (!hasPublicField(d, sym)) return errAt(e, cat({inst.ClassName, " has no public field ", name}));
      const int slot = inst.Layout ? inst.Layout->slot(sym) : -1;
      if (slot < 0 || inst.slots()[slot].stopped()) {
        return errAt(e, cat({inst.ClassName, " field ", name, " is not initialized"}));
      }
      return inst.slots()[slot];
    }
    case Kind::Bush:
      if (name == "text") return Value::str(v.as<BushObj>().Text);
      return errAt(e, "Bush has no field " + name);
    case Kind::Match:
      if (name == "text") return Value::str(v.as<MatchObj>().Text);
      return errAt(e, "Match has no field " + name);
    case Kind::Class: {
      const ClassObj& c = v.as<ClassObj>();
      if (const SubDecl* sub = findSub(c.Decl->Subs, symOf(e, name), false)) return funcFromSub(sub, c.Env_.get());
      return errAt(e, cat({"class ", c.Decl->Name, " has no associated function ", name}));
    }
    case Kind::Enum: {
      const EnumObj& en = v.as<EnumObj>();
      if (const SubDecl* sub = findSub(en.Decl->Subs, symOf(e, name), false)) return funcFromSub(sub, en.Env_.get());
      return errAt(e, cat({"enum ", en.Decl->Name, " has no associated function ", name}));
    }
    case Kind::RegexType: {
      Value member = regexMember(name);
      if (member.is(Kind::Unit)) return errAt(e, "Regex has no associated function " + name);
      return member;
    }
    case Kind::Grammar: {
      const std::string& gname = v.as<GrammarObj>().Decl->Name;
      if (name != "parse") return errAt(e, cat({"grammar ", gname, " has no associated function ", name}));
      auto* b = new BuiltinObj;
      b->Name = gname + ".parse";
      b->Fn = grammarParse;
      b->Data = v;
      return Value::object(Kind::Builtin, b);
    }
    default: return errAt(e, cat({"cannot access field ", name, " on ", v.TypeName()}));
  }
}

Value Evaluator::evalPrivateField(const IdentExpr* e, Env* env) {
  const Value* self = env->Get(selfSym());
  if (!self) return errAt(e, e->Name + " can only be used inside a method");
  if (!self->is(Kind::Instance)) return errAt(e, "$self is " + self->TypeName() + ", not a class instance");
  const InstanceObj& inst = self->as<InstanceObj>();
  const ClassDecl* d = nullptr;
  Env* declEnv = nullptr;
  if (!declOfValue(*this, inst, env, e, &d, &declEnv)) return Value::stop();
  const std::string_view bare = bareFieldName(e->Name);
  if (!findField(d, bare, '!')) return errAt(e, cat({inst.ClassName, " has no private field ", bare}));
  const Value* v = inst.field(bare);
  if (!v) return errAt(e, cat({inst.ClassName, " field ", bare, " is not initialized"}));
  return *v;
}

}  // namespace vorn::eval
