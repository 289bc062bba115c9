// Declarations and calls: sub declarations, call expressions, the calling
// protocol of function values (`callFunction`, `callUserFunc`) with the
// catching of `return` and `?`, and lambdas.
//
// Every user-function call counts one level of call depth; past the limit
// the call ends with a run-time error instead of exhausting the host stack.
// Class and enum declarations, methods, associated functions, construction
// and field access are not evaluated yet: they report so.
// Tested end to end by tests/programs/eval/.
#include "eval/args.h"
#include "eval/eval.h"

namespace vorn::eval {

using namespace ast;

namespace {

}  // namespace

// Evaluates args into list starting at slot `from`; false when one stopped.
bool evalArgsInto(Evaluator& ev, const std::vector<Expr*>& args, Env* env, ArgList& list, std::size_t from) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    Value v = ev.evalOperand(args[i], env);
    if (v.stopped()) return false;
    list[from + i] = std::move(v);
  }
  return true;
}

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

Value Evaluator::evalDeclStmt(const DeclStmt* s, Env* env) {
  if (const auto* sub = dynCast<SubDecl>(s->Decl)) {
    auto* fn = new FuncObj;
    fn->Name = sub->Name;
    fn->Params = sub->Params;
    fn->Body = sub->Body;
    fn->ExprBody = sub->ExprBody;
    fn->RetType = sub->RetType;
    fn->Closure = env;
    Value v = Value::object(Kind::Func, fn);
    env->Define(symOf(sub, sub->Name), v);
    return v;
  }
  if (isa<ClassDecl>(s->Decl) || isa<EnumDecl>(s->Decl)) return notSupported(s->Decl);
  if (const auto* g = dynCast<GrammarDecl>(s->Decl)) {
    Value v = newGrammarVal(g, env);
    if (v.stopped()) return v;
    env->Define(symOf(g, g->Name), v);
    return v;
  }
  return errAt(s, kindName(s->Decl) + " evaluation is not yet implemented");
}

Value Evaluator::evalCall(const CallExpr* e, Env* env) {
  if (const auto* f = dynCast<FieldExpr>(e->Callee)) {
    Value recv = evalExpr(f->Object, env);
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
  Value fn = evalExpr(e->Callee, env);
  if (fn.stopped()) return fn;
  if (!e->Named.empty()) {
    if (!fn.is(Kind::Class)) return errAt(e, "named arguments are only valid in class construction");
    if (!e->Args.empty()) return errAt(e, "class construction uses named arguments only");
    return notSupported(e);
  }
  ArgList args(e->Args.size());
  if (!evalArgsInto(*this, e->Args, env, args, 0)) return Value::stop();
  return callFunction(fn, args.span(), e);
}

Value Evaluator::callField(const CallExpr* e, const FieldExpr*, const Value& recv, Env*, bool* handled) {
  if (!e->Named.empty()) {
    *handled = true;
    return errAt(e, "named arguments are only valid in class construction");
  }
  switch (recv.kind()) {
    case Kind::Enum:
    case Kind::EnumVariant:
    case Kind::Class:
    case Kind::Instance:
    case Kind::RegexType:
    case Kind::Grammar: *handled = true; return notSupported(e);
    default: *handled = false; return Value();
  }
}

Value Evaluator::evalField(const FieldExpr* e, Env* env) {
  Value v = evalExpr(e->Object, env);
  if (v.stopped()) return v;
  return notSupported(e);
}

Value Evaluator::evalPrivateField(const IdentExpr* e, Env*) { return notSupported(e); }

Value Evaluator::evalLambda(const LambdaExpr* e, Env* env) {
  auto* fn = new FuncObj;
  fn->Topic = e->Params.empty();
  fn->Params = e->Params;
  fn->Body = e->Body;
  fn->ExprBody = e->ExprBody;
  fn->RetType = e->RetType;
  fn->Closure = env;
  return Value::object(Kind::Func, fn);
}

Value Evaluator::callFunction(const Value& callee, Args args, const Node* call) {
  if (callee.is(Kind::Func)) return callUserFunc(callee.as<FuncObj>(), args, call);
  if (callee.is(Kind::Builtin)) {
    const BuiltinObj& b = callee.as<BuiltinObj>();
    return b.Fn(*this, b, args);
  }
  return errAt(call, "cannot call " + callee.TypeName());
}

Value Evaluator::callUserFunc(const FuncObj& fn, Args args, const Node* call) {
  CallFrame frame(*this);
  if (const char* why = frame.tooDeep()) {
    const int n = *why ? depth_ : maxDepth_;
    return errAt(call, "call depth limit exceeded (" + std::string(why) + std::to_string(n) + " nested calls)");
  }
  if (!step(call)) return Value::stop();
  Ref<Env> scope = fn.Closure->NewChild();
  if (fn.Topic) {
    if (args.size() != 1) return errAt(call, "topic block expects 1 argument, got " + std::to_string(args.size()));
    static const Sym topic = intern("$_");
    scope->Define(topic, args[0]);
  } else {
    if (args.size() != fn.Params.size()) {
      const std::string who = fn.Name.empty() ? "lambda" : "function " + fn.Name;
      return errAt(call, who + " expects " + std::to_string(fn.Params.size()) + " argument(s), got " +
                             std::to_string(args.size()));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Param* p = fn.Params[i];
      scope->Define(symOf(p, p->Name), args[i]);
    }
  }
  Value result;
  if (fn.ExprBody) {
    result = evalOperand(fn.ExprBody, scope.get());
  } else if (fn.Body) {
    result = evalStmts(fn.Body->Stmts, scope.get());
  }
  if (result.stopped() && (fault_.kind == Fault::Kind::kReturn || fault_.kind == Fault::Kind::kQuestion)) {
    return std::move(takeFault().Carried);
  }
  return result;
}

}  // namespace vorn::eval
