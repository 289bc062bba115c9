// The tree-walking interpreter. `Evaluator` holds the global scope (with the
// prelude) and the output `print` writes to; its evaluation steps take a node
// and a scope and give a Value.
//
// Failures and the `return`/`?` signals do not unwind with C++ exceptions:
// a step that stops answers Value::stop() and leaves the reason (`Fault`) in
// the evaluator; every caller passes a stopped value straight up, and the
// user-function call that runs a body turns a signal back into its result.
//
// The evaluator's operations are spread over one file per concern, each
// defining its own members of this class:
//   eval.cpp     entry points, statements, names, literals, if, loops,
//                return and ?, indexing, the expression dispatch
//   ops.cpp      unary and binary operators, checked arithmetic
//   calls.cpp    declarations, calls, the calling protocol, lambdas,
//                classes, enums, field access
//   match.cpp    match expressions and patterns, regex literals, ~~,
//                capture access
//   interp.cpp   interpolating string literals
//   grammar.cpp  grammar values and the grammar matcher
//   release.cpp  where a block's own scope drops the bindings the rest of
//                the block no longer mentions, and the statement loop
//                that does it
//   prelude.cpp  the built-ins' registration, argument checks, ordering
//                and the collection built-ins
//   prelude_text.cpp  the text, output, Option/Result and regex built-ins
//                and the members of Regex
// Tested end to end by tests/programs/eval/ and tests/programs/repl/, with
// unit tables in tests/unit/eval_*_test.cpp.
#pragma once

#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ast/ast.h"
#include "eval/env.h"
#include "eval/release.h"
#include "eval/value.h"

namespace vorn::regex {
struct Match;
}

namespace vorn::eval {

// An interpreter failure: "%d:%d: %s: %s" with the kind word, or "%s: %s"
// without a position (line 0).
struct RuntimeError {
  token::Position Pos;
  std::string Msg;
  bool Panic = false;
  std::string Error() const;
};

// Why an evaluation step stopped.
struct Fault {
  enum class Kind : std::uint8_t {
    kNone,
    kRuntime,   // a RuntimeError in Err
    kPlain,     // a text without position or kind word, in Err.Msg
    kReturn,    // `return` travelling to its function; Carried is the value
    kQuestion,  // a failing `?` travelling to its function; Carried is the None or Err
  };
  Kind kind = Kind::kNone;
  RuntimeError Err;
  Value Carried;
  std::string Error() const;
};

// Where `print` writes. Write reports a failure as its text.
class Output {
 public:
  virtual ~Output() = default;
  virtual std::optional<std::string> Write(std::string_view text) = 0;
};

// Writes to a C stream; a short write reports the system's error text.
class FileOutput : public Output {
 public:
  explicit FileOutput(std::FILE* f) : f_(f) {}
  std::optional<std::string> Write(std::string_view text) override;

 private:
  std::FILE* f_;
};

// Collects everything written (tests, fuzzing).
class StringOutput : public Output {
 public:
  std::optional<std::string> Write(std::string_view text) override {
    Text.append(text);
    return std::nullopt;
  }
  std::string Text;
};

// What running user code needs of a function: a FuncVal's fields, or those
// of a class's or enum's sub with the type's scope, so that calling a method
// makes no FuncVal.
struct UserFunc {
  std::string_view Name;  // empty for a lambda
  bool Topic = false;
  std::span<ast::Param* const> Params;
  const ast::Block* Body = nullptr;
  ast::Expr* ExprBody = nullptr;
  Env* Closure = nullptr;

  static UserFunc of(const FuncObj& f) { return {f.Name, f.Topic, f.Params, f.Body, f.ExprBody, f.Closure.get()}; }
  static UserFunc of(const ast::SubDecl* s, Env* closure) {
    return {s->Name, false, s->Params, s->Body, s->ExprBody, closure};
  }
};

class Evaluator;
class ArgList;
// A new interpreter: the global scope holds the prelude; output goes to
// standard output until SetOutput.
std::unique_ptr<Evaluator> New();

class Evaluator {
 public:
  Evaluator();
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // ---- entry points of the driver
  void SetOutput(Output* out) { out_ = out; }
  Output& output() { return *out_; }
  Ref<Env> NewModuleEnv() { return global_->NewChild(); }
  Env& global() { return *global_; }
  std::expected<Value, Fault> EvalStmts(std::span<ast::Stmt* const> stmts);
  std::optional<Fault> EvalDecls(const ast::Program& prog, Env& scope);
  std::expected<Value, Fault> EvalMain(Env& scope);

  // Calls nested deeper than this end with a run-time error at the call
  // (the default suits the driver's 512 MiB stack; tests on a small stack
  // lower it).
  static constexpr int kDefaultMaxCallDepth = 100000;
  void SetMaxCallDepth(int depth) { maxDepth_ = depth; }
  // Values nested deeper than this are refused where they are built.
  static constexpr std::uint32_t kDefaultMaxNest = 100000;
  void SetMaxNest(std::uint32_t levels) { maxNest_ = levels; }
  // Every loop pass and call counts one step; past the budget (0: none)
  // evaluation ends with a run-time error. Fuzzing sets one.
  void SetStepBudget(std::uint64_t steps) { budget_ = steps; }

  // ---- failures (every one answers Value::stop())
  Value errAt(const ast::Node* n, std::string msg);    // "runtime error"
  Value panicAt(const ast::Node* n, std::string msg);  // "panic"
  Value plainError(std::string msg);                   // text alone
  // The failures of the hot paths, kept out of line so that building their
  // text costs the paths nothing: "<what><type of v>", "<what><name>", and
  // a node kind or operator the evaluator does not know.
  [[gnu::cold, gnu::noinline]] Value kindError(const ast::Node* n, std::string_view what, const Value& v);
  [[gnu::cold, gnu::noinline]] Value undefinedName(const ast::Node* n, std::string_view what, std::string_view name);
  [[gnu::cold, gnu::noinline]] Value cannotEvaluate(const ast::Node* e);
  [[gnu::cold, gnu::noinline]] Value unknownOperator(const ast::BinaryExpr* e);
  Fault& fault() { return fault_; }
  Fault takeFault();
  // The nesting check of a freshly built container value.
  Value checkNest(const ast::Node* n, Value v);
  // One step of the budget; false (after setting the fault) when spent.
  bool step(const ast::Node* n) { return budget_ == 0 || ++steps_ <= budget_ || budgetSpent(n); }
  // Text made counts against the budget too, a step per 16 bytes, so that a
  // text doubled in a loop cannot outgrow a budgeted run.
  bool chargeBytes(std::size_t bytes, const ast::Node* n) {
    if (budget_ == 0) return true;
    steps_ += bytes / 16;
    return steps_ <= budget_ || budgetSpent(n);
  }

  // ---- core (eval.cpp)
  Value evalStmts(std::span<ast::Stmt* const> stmts, Env* env);
  Value evalStmt(ast::Stmt* s, Env* env);
  Value evalBlock(const ast::Block* b, Env* env);
  Value evalScopedBlock(const ast::Block* b, Env* env);  // a block with its own scope
  Value evalLoopBody(const ast::Block* b, Env* env, Ref<Env>& scope);
  // A block's statements in a scope made for it alone (a scoped block, a
  // call), which drops each binding the rest of the block no longer
  // mentions (release.h).
  Value evalOwnBlock(const ast::Block* b, Env* scope);
  Value evalStmtsReleasing(std::span<ast::Stmt* const> stmts, Env* env, const Release* next);
  // A loop body that only assigns bindings outside it, run in the loop's
  // scope; false when a statement stopped.
  bool runAssigningBody(const ast::Block* b, Env* env);
  Value evalExpr(ast::Expr* e, Env* env);
  // evalExpr with the commonest leaves (names, Int literals) handled at the
  // call site and the commonest inner nodes (operators, calls) sent straight
  // to their step, sparing the dispatch for operands and arguments.
  [[gnu::always_inline]] Value evalOperand(ast::Expr* e, Env* env) {
    const ast::NodeKind k = e->kind();
    if (k == ast::NodeKind::IntLiteral) return Value::integer(ast::cast<ast::IntLiteral>(e)->Value);
    if (k == ast::NodeKind::IdentExpr && e->evalCache != 0) {
      if (const Binding* b = env->lookup(e->evalCache)) return b->V;
    }
    if (k == ast::NodeKind::BinaryExpr) return evalBinary(ast::cast<ast::BinaryExpr>(e), env);
    if (k == ast::NodeKind::CallExpr) return evalCall(ast::cast<ast::CallExpr>(e), env);
    if (k == ast::NodeKind::IfExpr) return evalIfExpr(ast::cast<ast::IfExpr>(e), env);
    return evalExpr(e, env);
  }
  Value evalBinding(const ast::BindingStmt* b, Env* env);
  Value evalIdent(const ast::IdentExpr* e, Env* env);
  Value evalPascal(const ast::PascalExpr* e, Env* env);
  Value evalQualified(const ast::QualifiedExpr* e, Env* env);
  Value evalList(const ast::ListLiteral* e, Env* env);
  Value evalMap(const ast::MapLiteral* e, Env* env);
  Value evalRange(const ast::RangeExpr* e, Env* env);
  Value evalString(const ast::StringLiteral* e, Env* env);
  Value evalIfExpr(const ast::IfExpr* e, Env* env);
  Value evalBranch(const ast::Block* b, Env* env);
  Value evalForStmt(const ast::ForStmt* s, Env* env);
  Value evalWhileStmt(const ast::WhileStmt* s, Env* env);
  Value evalReturn(const ast::ReturnStmt* s, Env* env);
  Value evalQuestion(const ast::QuestionExpr* e, Env* env);
  Value evalIndexExpr(const ast::IndexExpr* e, Env* env);

  // ---- operators (ops.cpp)
  Value evalUnary(const ast::UnaryExpr* e, Env* env);
  // `$i = $i + 1`: an assignment (no `mut`) of Int arithmetic of literals
  // and names (intops.h) to a mutable binding in scope, done at once on
  // unboxed Ints, its value in *out unless null; false (nothing done) for
  // every other case, which evalBinding then takes.
  bool assignPureInt(const ast::BindingStmt* b, Env* env, Value* out);
  Value evalBinary(const ast::BinaryExpr* e, Env* env);
  Value intBinary(const ast::BinaryExpr* e, std::uint8_t op, std::int64_t a, std::int64_t b);
  [[gnu::noinline]] Value evalBinaryOther(const ast::BinaryExpr* e, std::uint8_t op, Value l, const Value& r);
  Value evalLogical(const ast::BinaryExpr* e, Env* env);
  Value evalArith(const ast::BinaryExpr* e, const Value& l, const Value& r);
  Value intArith(const ast::BinaryExpr* e, std::int64_t a, std::int64_t b);
  Value intPow(const ast::BinaryExpr* e, std::int64_t x, std::int64_t n);
  Value floatArith(const ast::BinaryExpr* e, double a, double b);
  Value evalOrder(const ast::BinaryExpr* e, const Value& l, const Value& r);
  // -1, 0 or 1; 2 when it failed (the fault is set).
  int compare(const ast::BinaryExpr* e, const Value& l, const Value& r);
  Value evalConcat(const ast::BinaryExpr* e, Value l, const Value& r);
  Value appendOnto(const ast::BindingStmt* b, Env* env, Value l, std::string_view tail, const ast::Node* at,
                   bool* bound);
  Value evalAppendChain(const ast::BindingStmt* b, const ast::BinaryExpr* cat, const ast::IdentExpr* head, Env* env,
                        bool* handled, bool* bound);
  Value evalAppendInterp(const ast::BindingStmt* b, const ast::StringLiteral* lit, Env* env, bool* handled,
                         bool* bound);

  // ---- calls, declarations, classes and enums (calls.cpp)
  Value evalDeclStmt(const ast::DeclStmt* s, Env* env);
  // A FuncVal of a sub closing over `env` (a class's or enum's scope).
  Value funcFromSub(const ast::SubDecl* sub, Env* env);
  // What an enum declaration binds under a variant's name: the value itself
  // without payload, else its constructor.
  Value variantValue(const Value& en, const ast::VariantDecl* v);
  Value evalCall(const ast::CallExpr* e, Env* env);
  // The calls evalCall leaves to these: x.f(args) and named arguments
  // (evalCallOther), and a callee value called with an argument list.
  [[gnu::noinline]] Value evalCallOther(const ast::CallExpr* e, Env* env);
  [[gnu::noinline]] Value callWithArgs(const Value& fn, const ast::CallExpr* e, Env* env);
  // x.f(args) on receivers with members of their own; *handled false: use
  // the uniform call.
  Value callField(const ast::CallExpr* e, const ast::FieldExpr* f, const Value& recv, Env* env, bool* handled);
  // A method (`self` the receiver) or associated function (`self` null)
  // found for x.f(args), closing over its type's scope `declEnv`.
  Value callSub(const ast::CallExpr* e, const ast::SubDecl* sub, Env* declEnv, const Value* self, Env* env);
  // The subs of an instance's class or a variant's enum and their scope.
  bool subsOf(const Value& recv, Env* env, const ast::Node* n, const std::vector<ast::SubDecl*>** subs,
              Env** declEnv);
  // G.parse(text) written as a call.
  Value callGrammarParse(const ast::CallExpr* e, const ast::FieldExpr* f, const GrammarObj& g, Env* env);
  Value evalField(const ast::FieldExpr* e, Env* env);
  // $!x. Leaves the node's cache slot alone: a set slot marks a plain name
  // for evalOperand.
  Value evalPrivateField(const ast::IdentExpr* e, Env* env);
  Value evalLambda(const ast::LambdaExpr* e, Env* env);
  // The calling protocol of every value that can be called; `call` may be
  // null (calls made by built-ins).
  Value callFunction(const Value& callee, Args args, const ast::Node* call);
  // With takeArgs the arguments are the caller's own list, moved into the
  // call's scope (so that a map handed over stays unshared there).
  Value callUserFunc(const UserFunc& fn, Args args, const ast::Node* call, bool takeArgs = false);
  Value callUserFunc(const FuncObj& fn, Args args, const ast::Node* call) {
    return callUserFunc(UserFunc::of(fn), args, call);
  }
  // f(args) of a function value taking as many parameters as there are
  // arguments, evaluating the arguments straight into the call's scope.
  Value callDirect(const FuncObj& fn, const ast::CallExpr* e, Env* env);
  // A function body run in its call's scope; `return` and `?` end here.
  Value runBody(const ast::Block* body, ast::Expr* exprBody, Env* scope);
  [[gnu::noinline]] Value runStmtsBody(const ast::Block* body, Env* scope);
  // A stopped body's result: the value a `return` or `?` carried (the
  // signal ends at its function), or the stop of a failure unchanged.
  [[gnu::noinline]] Value endSignal(Value result);
  Value depthExceeded(const ast::Node* call, const char* why);
  // An instance of the class from the named arguments of `call`, each
  // evaluated in `env` in field order.
  Value constructClass(const ClassObj& c, const ast::CallExpr* call, Env* env);
  // The value of a variant with payload; a wrong argument count is a plain error.
  Value constructEnumVariant(const EnumObj& en, const ast::VariantDecl* v, Args args);
  // The class of an instance and the enum of a variant value, with the scope
  // they were declared in; false after setting the fault (at `n`).
  bool classForInstance(const InstanceObj& inst, Env* env, const ast::Node* n, const ast::ClassDecl** d,
                        Env** declEnv);
  bool enumForVariant(const EnumVariantObj& v, Env* env, const ast::Node* n, const ast::EnumDecl** d,
                      Env** declEnv);

  // ---- matching, regexes and captures (match.cpp)
  Value evalMatchExpr(const ast::MatchExpr* e, Env* env);
  Value evalRegexLiteral(const ast::RegexLiteral* e, Env* env);
  Value evalSplicedRegexLiteral(const ast::RegexLiteral* e, Env* env);
  Value evalMatchOp(const ast::BinaryExpr* e, const Value& l, const Value& r);
  Value evalCaptureExpr(const ast::CaptureExpr* e, Env* env);

  // ---- interpolation (interp.cpp): the decoded text of a double-quoted
  // literal, or Value::stop(). A literal's cache slot holds either a
  // constant text (evalString) or, with this tag bit, its cut pieces.
  static constexpr std::uint32_t kInterpCacheTag = 1u << 31;
  Value interpolate(const ast::StringLiteral* e, Env* env);
  // The name a literal begins with (`"$s..."`), or 0.
  Sym leadingName(const ast::StringLiteral* e);
  // Appends the text of the literal's pieces from the from-th on to out; a
  // stop when one fails, else a null value.
  Value interpolateFrom(const ast::StringLiteral* e, Env* env, std::size_t from, std::string& out);

  // ---- grammars (grammar.cpp): the value a grammar declaration binds.
  Value newGrammarVal(const ast::GrammarDecl* d, Env* env);
  // Some parse tree when "TOP" matches the whole text, else None; a
  // matching error (left recursion, nesting past the limit) stops with its
  // plain text in the fault.
  Value parseGrammar(const GrammarObj& g, const std::string& text);
  // The same on a Str value, whose text the nodes share.
  Value parseGrammar(const GrammarObj& g, const Value& text);
  // Productions nested deeper than this end a parse with an error (each
  // level costs a few host frames; tests on a small stack lower it).
  static constexpr int kDefaultMaxGrammarDepth = 100000;
  void SetMaxGrammarDepth(int depth) { maxGrammarDepth_ = depth; }

  // ---- prelude (prelude.cpp, prelude_text.cpp)
  // Argument i of the built-in now running, when it may be taken over: the
  // arguments are the call's own temporaries (a call written in the
  // program, its arguments evaluated into a list of its own) and nothing
  // else holds that one, so the built-in can update it in place and answer
  // it rather than build a copy (`reverse(split($t, ""))`). Null otherwise.
  // Valid only before the built-in calls back into the program.
  Value* takeableArg(Args args, std::size_t i) {
    if (args.data() != ownedArgs_ || i >= args.size() || !args[i].unique()) return nullptr;
    return const_cast<Value*>(&args[i]);
  }
  // The sum of an empty list: the zero of the list's element type, which a
  // value cannot tell, so the checker's type of the call decides (the calls
  // it typed Float, SetFloatSums); Int 0 where it did not say.
  Value emptySum() const {
    return builtinCall_ && floatSums_.contains(builtinCall_) ? Value::flt(0.0) : Value::integer(0);
  }
  void SetFloatSums(std::unordered_set<const ast::Node*> calls) { floatSums_ = std::move(calls); }
  // `mut %m = set(%m, $k, $v)`: the call of a built-in marked InPlace whose
  // first argument is the name being rebound (in either written form);
  // *handled false when the statement does not have that shape.
  Value evalInPlaceCall(const ast::BindingStmt* b, const ast::CallExpr* call, Env* env, bool* handled);
  Value callLent(Binding* target, const Value& fn, ArgList& args, const ast::CallExpr* call);
  // The same for `%m = %m.set($k, $v)`, the method form of such a call.
  Value evalInPlaceMethod(const ast::BindingStmt* b, const ast::CallExpr* call, const ast::FieldExpr* f, Env* env,
                          bool* handled);
  void installPrelude();
  // Registers one built-in in the global scope.
  BuiltinObj& defineBuiltin(std::string_view name, BuiltinFn fn);
  // The operations behind Regex.compile, Regex.escape and Regex.literal.
  static Value biRegexCompile(Evaluator& ev, const BuiltinObj& self, Args args);
  static Value biRegexEscape(Evaluator& ev, const BuiltinObj& self, Args args);
  static Value biRegexLiteral(Evaluator& ev, const BuiltinObj& self, Args args);

  // A kind this build cannot evaluate yet: a run-time error naming it.
  Value notSupported(const ast::Node* n);

 private:
  bool budgetSpent(const ast::Node* n);
  Value stopWith(Fault::Kind kind, const ast::Node* n, std::string msg, bool panic);

  EnvList scopes_;  // before global_: outlives it
  Ref<Env> global_;
  std::vector<Ref<Env>> callScopes_;  // emptied call scopes for reuse
  Output* out_;
  Fault fault_;
  int depth_ = 0;
  int maxDepth_ = kDefaultMaxCallDepth;
  int maxGrammarDepth_ = kDefaultMaxGrammarDepth;
  std::uint32_t maxNest_ = kDefaultMaxNest;
  // The lowest stack address calls may reach (the thread's stack end plus
  // a reserve), found when an entry point starts; 0: unknown.
  std::uintptr_t stackLimit_ = 0;
  void findStackLimit();
  std::uint64_t budget_ = 0;
  std::uint64_t steps_ = 0;
  // The arguments of the built-in callWithArgs is running (takeableArg).
  const Value* ownedArgs_ = nullptr;
  // The call node of the built-in now running, when it has one (emptySum).
  const ast::Node* builtinCall_ = nullptr;
  std::unordered_set<const ast::Node*> floatSums_;
  friend struct CallFrame;
};

// "*ast.X" of a node, for messages.
std::string kindName(const ast::Node* n);

// ---- Match values (match.cpp), shared with the regex built-ins
// A leftmost-first search of re in text from its start: Some Match or None.
Value makeMatch(std::string_view text, const regex::Regexp& re);
// The Match value of one match's spans.
Value matchValFrom(std::string_view text, const regex::Regexp& re, const regex::Match& m);
// A Regex value printing as /pattern/.
Value regexValue(std::string pattern, regex::Regexp re);

}  // namespace vorn::eval
