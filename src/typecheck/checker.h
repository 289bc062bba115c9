// The type checker of one module: `CheckModule` and the `Checker` that holds
// its state. The checker's rules are methods of `Checker`, spread over files
// by the constructs they type:
//   check.cpp    the module check: passes, declarations, annotations, subs
//   expr.cpp     the expression dispatcher, names, if, indexing, operators
//   stmt.cpp     statements and blocks
//   pattern.cpp  match expressions, patterns and exhaustiveness
//   calls.cpp    calls, construction, methods and module members
//   prelude.cpp  the prelude's root entries and prelude-call typing
//   fields.cpp   field access and lambdas typed against an expected type
//   regexlit.cpp regex literal shapes, replace templates, parse-tree captures
// Every rule reports through `add` and goes on with a fallback type, so one
// run collects all errors of a module. The checker never changes the syntax
// tree; the few nodes it builds (the re-nested `else if` levels) are made in
// the current node arena and so live as long as the tree.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "token/token.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::typecheck {

// Further bindings of a sub body ("$self" and private fields), in order.
using ExtraBindings = std::vector<std::pair<std::string, const Type*>>;

// The shape of a regex literal: group count and capture names (index 0 the
// whole match), with the error text of a literal that failed ("" if none).
struct RegexShape {
  std::int64_t GroupCount = 0;
  std::vector<std::string> Names;
  std::string Error;
};

// The entry of a name in one of the checker's tables (classes, members,
// methods, ...), or null when the table has none.
template <class Table>
auto findIn(const Table& table, std::string_view name) -> typename Table::mapped_type {
  auto it = table.find(name);
  return it != table.end() ? it->second : nullptr;
}

// The value one branch of an if or match gives: the expression of its last
// statement, else that statement's type; no type when the branch returns.
struct BranchTail {
  const ast::Node* expr = nullptr;
  const Type* type = nullptr;
};

// Whether a body's last statement is a `return`, whose value is checked
// where it stands.
bool endsInReturn(const ast::Block* body);

// How deep inferExpr and checkBlock may nest before the checker reports the
// input as too deeply nested instead of exhausting the stack. A level costs
// about 500 bytes of stack in an optimised build, so the limit stays far
// below an ordinary 8 MiB stack, sanitizer builds' larger frames included.
// Everything the parser nests (it stops at 1000 levels, two per nested block)
// fits; what it builds flat and unbounded either does not recurse here
// (operator chains and else-if chains are typed in loops) or is a postfix
// chain (indexing, calls, fields) thousands of links long.
inline constexpr int kMaxCheckDepth = 2048;

// Arguments are inferred twice, each time with their reports, so an error
// nested in n calls' arguments is reported 2^n times: reports past this
// many are dropped, and arguments are no longer inferred twice, so that
// such a program is rejected in time and memory linear in its size.
inline constexpr std::size_t kMaxReports = 10000;

// An argument's first inference (its `type`), as a second one against an
// expected type may use it: `settled` where the second would repeat it
// exactly. A lambda whose parameters and result are all written is typed
// alike against any expected type, which only adds its checks of the
// parameter count and the result: `begin`..`end` are the reports of its
// body, repeated instead of checking the body again.
struct FirstInference {
  const Type* type = nullptr;
  bool settled = false;
  bool fixedLambda = false;
  std::size_t begin = 0, end = 0;
};

class Checker {
 public:
  Checker();

  // The whole check of one module; true when no error was found.
  bool CheckProgramImports(const ast::Program* prog, const Imports* imports);

  const ModuleType* Interface() const { return iface_; }
  const TypeInfo* Info() const { return info_; }
  const std::vector<Error>& Errors() const { return errors_; }

  // Appends an error; the message is `format` with "%s" and "%d" replaced by
  // the printed arguments in order and "%q" by the quoted text.
  template <class... A>
  void add(token::Position pos, std::string_view format, const A&... args) {
    const std::string texts[] = {argText(args)..., std::string()};
    addFormatted(pos, format, std::span<const std::string>(texts, sizeof...(A)));
  }

 private:
  // ---- check.cpp: module check, declarations, annotations, subs ----------------
  void reset(const Imports* imports);
  void addFormatted(token::Position pos, std::string_view format, std::span<const std::string> args);
  static std::string argText(std::string_view s) { return std::string(s); }
  static std::string argText(const Type* t) { return messageString(t); }
  static std::string argText(std::int64_t n) { return std::to_string(n); }
  static std::string argText(int n) { return std::to_string(n); }
  static std::string argText(std::size_t n) { return std::to_string(n); }

  void rejectConcurrency(const ast::Program& prog);
  void rejectConcurrencyDecl(const ast::Node* decl);
  void rejectConcurrencyBlock(const ast::Block* block);
  void rejectConcurrencyStmt(const ast::Node* stmt);
  void registerType(TypeEnv& root, const ast::Node* decl);
  void declareInEnv(TypeEnv& root, const ast::Node* decl);
  void declareClass(const ast::ClassDecl& decl);
  void declareEnum(TypeEnv& root, const ast::EnumDecl& decl);
  void declareSubs(const std::vector<ast::SubDecl*>& subs, FuncTable& methods, FuncTable& assoc);
  void buildInterface(const TypeEnv& root, const ast::Program& prog);

  const Type* resolveType(const ast::TypeExpr* ann);
  // The records' instantiated forms (TypeInfo::InstTypeOf); never used in
  // a check.
  const Type* instAnnotation(const ast::TypeExpr* ann, bool& any);
  bool namesGeneric(const ast::TypeExpr* ann) const;
  static const Type* instantiated(const Type* generic, TypeList args);
  // Null when `generic` is no generic class or enum.
  static const Type* instantiated(const Type* generic, const Bindings& bound);
  // A variant without payload (`Nothing`) where `ann` is expected gets the
  // annotation's instantiation.
  void noteExpectedInst(const ast::Node* value, const ast::TypeExpr* ann);
  void recordFuncParam(const ast::Param* p);
  void recordFuncResult(const ast::TypeExpr* ann);
  const Type* annType(const ast::TypeExpr* ann);
  const Type* resolve(const Type* t);
  const Type* resolveParts(const Type* t, WalkMemo<const Type*, const Type*>& memo);
  const Type* resolveComposite(const Type* t, WalkMemo<const Type*, const Type*>& memo);
  void checkConcurrencyAnn(const ast::TypeExpr* ann);
  void checkMapKeyAnn(const ast::TypeExpr* ann);
  bool concreteNonStrType(std::string_view name) const;

  void checkDecl(TypeEnv& scope, const ast::Node* decl);
  // `member`: a method or associated function, whose inferred result is
  // bound nowhere.
  void checkSub(TypeEnv& scope, const ast::SubDecl* sub, const ExtraBindings* extra, bool member);
  void checkSubDecl(TypeEnv& scope, const ast::SubDecl* sub) { checkSub(scope, sub, nullptr, false); }
  // A sub without a declared result calls itself before its result is
  // known: those calls are recorded at the result once it is.
  void recordSelfCalls(const ast::SubDecl* sub, const Type* result);
  void checkPubSub(const ast::SubDecl& sub);
  void checkMainResult(const ast::SubDecl& sub, const Type* bodyType);
  const Func* subDeclType(const ast::SubDecl* sub);
  const Func* methodFuncType(const ast::SubDecl* sub);
  ExtraBindings methodBindings(const ast::ClassDecl& decl, const ClassType* cls, const ast::SubDecl* sub);

  // ---- expr.cpp: expressions and operators -------------------------------------
  const Type* inferExpr(TypeEnv& scope, const ast::Node* expr);
  const Type* inferExprType(TypeEnv& scope, const ast::Node* expr);
  const Type* inferIdentExpr(TypeEnv& scope, const ast::IdentExpr& e);
  const Type* inferPascalExpr(TypeEnv& scope, const ast::PascalExpr& e);
  const Type* inferIfExpr(TypeEnv& scope, const ast::IfExpr& e);
  const Type* inferElseIfChain(TypeEnv& scope, const ast::IfExpr& e);
  const std::vector<const ast::IfExpr*>& elseIfLevels(const ast::IfExpr& e);
  const Type* inferIfThen(TypeEnv& scope, const ast::Node* cond, const ast::Block* then);
  const Type* joinIfBranches(const ast::IfExpr& e, const Type* thenType, const Type* elseType);
  const Type* inferIndexExpr(TypeEnv& scope, const ast::IndexExpr& e);
  void checkMatchIndex(const ast::IndexExpr& e);
  const Type* inferRangeExpr(TypeEnv& scope, const ast::RangeExpr& e);
  const Type* inferCaptureExpr(TypeEnv& scope, const ast::CaptureExpr& e);
  const Type* inferQuestionExpr(TypeEnv& scope, const ast::QuestionExpr& e);
  const Type* inferQuestionResult(const ast::QuestionExpr& e, const Result& operand);
  const Type* inferListLiteral(TypeEnv& scope, const ast::ListLiteral& e);
  // Records an empty list or map literal `e`, typed `t` with its element
  // open, as `want` where that is the same kind of collection with a known
  // element: the place it stands in tells it (an element beside typed ones,
  // the other operand of == and !=). Only the record changes.
  void recordEmptyAs(const ast::Node* e, const Type* t, const Type* want);
  const Type* inferMapLiteral(TypeEnv& scope, const ast::MapLiteral& e);
  const Type* inferBinaryExpr(TypeEnv& scope, const ast::BinaryExpr& e);
  const Type* binaryResult(const ast::BinaryExpr& e, const Type* l, const Type* r);
  const Type* inferArithmetic(const ast::BinaryExpr& e, const Type* l, const Type* r);
  const Type* inferComparison(const ast::BinaryExpr& e, const Type* l, const Type* r);
  const Type* inferUnaryExpr(TypeEnv& scope, const ast::UnaryExpr& e);
  const Type* inferRegexLiteral(TypeEnv& scope, const ast::RegexLiteral& e);
  void typePieces(TypeEnv& scope, const ast::StringLiteral& lit);

  // ---- stmt.cpp: statements and blocks -------------------------------------------
  const Type* checkStmt(TypeEnv& scope, const ast::Node* stmt);
  const Type* checkBlock(TypeEnv& scope, const ast::Block* block);
  const Type* checkChildBlock(TypeEnv& scope, const ast::Block* block);
  const Type* checkReturn(TypeEnv& scope, const ast::ReturnStmt& s);
  void checkBinding(TypeEnv& scope, const ast::BindingStmt& s);
  void checkFor(TypeEnv& scope, const ast::ForStmt& s);
  void checkWhile(TypeEnv& scope, const ast::WhileStmt& s);

  // ---- pattern.cpp: matches, patterns, exhaustiveness -------------------------
  const Type* inferMatchExpr(TypeEnv& scope, const ast::MatchExpr& e);
  // For the back end (TypeInfo::InstTypeOf), never used in a check: an if
  // or match typed by a branch that leaves a side of its carrier open
  // (`Ok(1)` is Result[Int, E]) is recorded with each open side as the
  // first branch settling it has it.
  void recordSettled(const ast::Node* n, const Type* t, const std::vector<const ast::Block*>& branches);
  void recordBranchesInst(const ast::Node* n, const Type* t, const std::vector<const ast::Block*>& branches);
  void checkPattern(TypeEnv& arm, const ast::Node* pattern, const Type* subject);
  void checkVariantPattern(TypeEnv& arm, const ast::VariantPattern& p, const Type* subject);
  void checkEnumVariantPattern(TypeEnv& arm, const ast::VariantPattern& p, const EnumType& subject);
  const EnumVariantInfo* findVariant(const EnumType& en, std::string_view name);
  void checkOneFieldVariant(TypeEnv& arm, const ast::VariantPattern& p, const Type* payload);
  void matchExhaustive(const Type* subject, const std::vector<ast::MatchArm*>& arms, token::Position pos);

  // ---- calls.cpp: calls, construction, methods, module members ----------------
  const Type* inferCallExpr(TypeEnv& scope, const ast::CallExpr& call);
  void recordOpenArgs(TypeEnv& scope, const ast::CallExpr& call);
  const Type* inferMethodCall(TypeEnv& scope, const ast::CallExpr& call, const ast::FieldExpr& callee);
  const Type* inferQualified(const ast::QualifiedExpr& e);
  // `first` holds, per argument, what an earlier inference of it made
  // (FirstInference), or nothing.
  const Type* checkCallArgs(TypeEnv& scope, const ast::CallExpr& call, const Func& f,
                            std::span<const FirstInference> first = {});
  // The same over an argument list of its own: the method form's receiver
  // followed by the written arguments.
  const Type* checkArgs(TypeEnv& scope, const ast::CallExpr& call, std::span<const ast::Node* const> args,
                        const Func& f, std::span<const FirstInference> first);
  const Func* userSub(const TypeEnv& scope, std::string_view name) const;
  const Func* methodFormSub(const TypeEnv& scope, const Type* recv, std::string_view name);
  const Type* checkMethodFormSub(TypeEnv& scope, const ast::CallExpr& call, const ast::FieldExpr& callee,
                                 const Func& f, const Type* recv);
  Callee calleeOfValue(const ast::Node* callee, const Type* t) const;
  // Records what the call reaches (with the signature checkCallArgs
  // recorded, unless `c` brings its own) and gives `result` back.
  const Type* noteCallee(const ast::CallExpr& call, Callee c, const Type* result);
  static void pinParams(const Type* declared, const Type* actual, Bindings& pinned);
  void noteOpenParams(const ast::CallExpr& call, const Func& f, const Bindings& bound, const Bindings& pinned);
  const Type* inferConstruction(TypeEnv& scope, const ast::CallExpr& call);
  const Type* checkConstructionFields(TypeEnv& scope, const ast::CallExpr& call, const ClassType& cls);
  const Type* maybeTypeNameCall(TypeEnv& scope, const ast::CallExpr& call, const ast::PascalExpr& recv,
                                std::string_view name);
  // `module`: the import alias of `mod::T.name(...)`.
  const Type* assocCall(TypeEnv& scope, const ast::CallExpr& call, const Type* owner, std::string_view name,
                        std::string_view module = {});
  const Func* lookupAssoc(std::string_view type, std::string_view name) const;

  // ---- prelude.cpp: the prelude's entries and prelude-call typing -------------
  // The first inference of a lambda argument whose parameters are not all
  // annotated, made before anything is known of them, and the errors it made
  // (errors_[begin, end)).
  struct Provisional {
    const ast::LambdaExpr* lambda;
    const Type* type;
    std::size_t begin, end;
  };
  FirstInference inferFirst(TypeEnv& scope, const ast::Node* arg);
  const Type* inferAgain(TypeEnv& scope, const ast::Node* arg, const Type* expected, const FirstInference& first);
  struct PreludeTyping {
    const Type* type = nullptr;
    bool handled = false;
    // Of a handled call: the rule's row, the receiver type that chose it and
    // what the rule checked the items against, as a signature.
    const prelude::BuiltinRow* row = nullptr;
    const Type* recv = nullptr;
    const Func* sig = nullptr;
    std::vector<FirstInference> first;  // of a call not handled, for checkCallArgs
    std::vector<Provisional> provisional;
  };
  void dropProvisional(const std::vector<Provisional>& provisional);
  void installBuiltins(TypeEnv& root);
  PreludeTyping inferPreludeCall(TypeEnv& scope, const ast::CallExpr& call, std::string_view name,
                                 const Type* receiver);
  friend class PreludeCall;

  // ---- fields.cpp: field access, expected-type lambdas ------------------------
  const Type* inferFieldExpr(TypeEnv& scope, const ast::FieldExpr& e);
  const Type* maybeAssocValue(const ast::FieldExpr& e, const ast::PascalExpr& owner);
  const Type* inferExprWithExpected(TypeEnv& scope, const ast::Node* expr, const Type* expected);
  const Func* inferLambdaExprWithExpected(TypeEnv& scope, const ast::LambdaExpr& e, const Func* expected);
  void lambdaArity(const ast::LambdaExpr& e, const Func* expected);
  void lambdaResult(const ast::LambdaExpr& e, const Type* result, const Type* expectedRet);
  const Type* fitExpected(const ast::Node* expr, const Type* t, const Type* expected);
  const Type* fitBranches(const ast::Node* expr, const Type* t, std::span<const BranchTail> tails,
                          const Type* expected);
  const Type* fitBody(const ast::Block* body, const ast::Node* exprBody, const Type* t, const Type* expected);
  const Func* inferLambdaExpr(TypeEnv& scope, const ast::LambdaExpr& e) {
    return inferLambdaExprWithExpected(scope, e, nullptr);
  }
  // Lambdas whose parameters are left open, typed again for the back end
  // by their calls' arguments (TypeInfo::RetypedOf); never used in a check.
  void noteOpenLambda(const TypeEnv& scope, const ast::LambdaExpr& e, const Func* f);
  void noteOpenLambdaCall(const ast::CallExpr& call, const Func* f);
  void noteOpenLambdaArgs(const ast::CallExpr& call, const Func& f);
  void retypeOpenLambdas(const TypeEnv& subScope, std::size_t first);
  // A sub whose parameter is annotated with a name of no type of this
  // module, but of a class or enum exactly one import declares, typed again
  // for the back end with that type (TypeInfo::RetypedOf, the parameter's
  // node holding its type); never used in a check.
  void retypeImportedParams(TypeEnv& scope, const ast::SubDecl* sub, const Type* declared);
  const Type* importedType(const ast::TypeExpr* ann) const;

  // ---- regexlit.cpp: regex literal shapes, parse-tree captures ----------------
  RegexShape parseRegexLiteralExpr(TypeEnv& scope, const ast::RegexLiteral& e);
  void checkBushCapture(const ast::CaptureExpr& e);

  // ---- state --------------------------------------------------------------------
  std::vector<Error> errors_;
  // A lambda of the sub being checked whose parameters are left open: the
  // names around it (the sub's own, the sub's scope itself outlives it),
  // and the argument types its function value's calls agree on.
  struct OpenLambda {
    const ast::LambdaExpr* node = nullptr;
    std::vector<std::pair<std::string, binding>> around;
    TypeList args;
    bool called = false;
    bool disagree = false;
    // Written in place as the argument of a generic sub: typed by the
    // sub's calls of that parameter or not at all.
    bool given = false;
  };
  bool retypeOpenLambda(const TypeEnv& subScope, const OpenLambda& l, const TypeList& args);
  std::vector<OpenLambda> openLambdas_;
  // The calls of a sub's parameter its body makes (none: the body binds
  // the name again), found once per parameter (noteOpenLambdaArgs).
  std::map<std::pair<const ast::Node*, std::size_t>, std::optional<std::vector<const ast::CallExpr*>>> paramCalls_;
  // For the back end (TypeInfo::InstTypeOf), never used in a check: the
  // instantiation of a generic enum that the sub being checked declares as
  // its result, every argument known; null in a lambda's body. A variant of
  // that enum whose payloads leave an argument open, anywhere in the body,
  // is recorded as it (the back end builds it so); `resultSettled_`
  // holds those, which an annotation nearer to them replaces.
  const Type* resultInst_ = nullptr;
  std::unordered_set<const ast::Node*> resultSettled_;
  void noteResultInst(const ast::Node* n, const Type* own);
  const Type* knownEnumInst(const ast::TypeExpr* ann) const;
  std::unordered_map<const Func*, std::size_t> openLambdaOf_;
  const TypeEnv* subScope_ = nullptr;  // the scope the sub being checked is declared in
  std::map<std::string, ClassType*, std::less<>> classes_;
  std::map<std::string, EnumType*, std::less<>> enums_;
  std::map<std::string, GrammarType*, std::less<>> grammars_;
  const Type* retType_ = nullptr;  // null outside any sub or lambda body
  // The result the current sub or lambda declares, which every `return` in
  // its body must give; null where none is written.
  const Type* declaredRet_ = nullptr;
  std::set<std::string, std::less<>> mapKeyReported_;
  std::set<std::string, std::less<>> chanReported_;
  Imports imports_;
  std::set<std::string, std::less<>> importedAliases_;
  ModuleType* iface_ = nullptr;
  TypeInfo* info_ = nullptr;

  // Above 0 while the pieces of an interpolation are typed: the language
  // does not check them, so `add` and the too-deep guard only count their
  // reports here instead of making them.
  int quiet_ = 0;
  std::size_t deepTrips_ = 0;  // nestings found too deep so far
  std::size_t quietReports_ = 0;
  int depth_ = 0;              // nesting of inferExpr and checkBlock
  bool depthReported_ = false;  // the too-deep error is made once per module
  // The level whose construct holds one given up as too deep, while the
  // checker returns through it (0: none). What that level itself reports
  // would be a follow-on of the Unknown it got, so `add` drops it: without
  // this a chain of 5,000 indexings reports "cannot index type <?>" once
  // per level. A block ends it at its next statement.
  int unwinding_ = 0;
  // Where in errors_ the too-deep error is, so that dropping the reports of
  // a provisional inference keeps it.
  static constexpr std::size_t kNoError = SIZE_MAX;
  std::size_t depthErrorAt_ = kNoError;
  // The levels built for the else-if branches of each if expression, outer
  // to inner, made once so that a second inference reuses its nodes.
  std::unordered_map<const ast::IfExpr*, std::vector<const ast::IfExpr*>> elseIfLevels_;
  // The type parameters of the function type a call was checked against
  // that its arguments left open (neither bound nor met by a type parameter),
  // ordered by address; fitExpected fills them from an expected type.
  std::unordered_map<const ast::Node*, std::vector<const TypeParam*>> openParams_;
  // Each enum's variants by name, built on first use (enums are complete
  // once declared).
  std::unordered_map<const EnumType*, std::unordered_map<std::string_view, const EnumVariantInfo*>> variantIndex_;
  // The names of every class's and enum's instance methods, built on first
  // use: a method-form call on a receiver of open type may reach one.
  std::optional<std::set<std::string, std::less<>>> methodNames_;
  // The names the module's subs are declared under (a name no sub has is
  // never a user sub's, whatever the scope), viewing the declarations.
  std::unordered_set<std::string_view> subNames_;

  friend class DepthGuard;
  friend class RetTypeScope;
};

// Sets the checker's current result type, and the declared one (null when
// none is written), for one body and puts the previous ones back on every
// way out.
class RetTypeScope {
 public:
  RetTypeScope(Checker& c, const Type* ret, const Type* declared)
      : c_(c), saved_(c.retType_), savedDeclared_(c.declaredRet_) {
    c.retType_ = ret;
    c.declaredRet_ = declared;
  }
  ~RetTypeScope() {
    c_.retType_ = saved_;
    c_.declaredRet_ = savedDeclared_;
  }
  RetTypeScope(const RetTypeScope&) = delete;
  RetTypeScope& operator=(const RetTypeScope&) = delete;

 private:
  Checker& c_;
  const Type* saved_;
  const Type* savedDeclared_;
};

// Counts one level of inferExpr or checkBlock; `tooDeep` tells the caller to
// give up on the construct (the error has been reported).
class DepthGuard {
 public:
  DepthGuard(Checker& c, const ast::Node* at);
  ~DepthGuard() {
    if (c_.depth_ == c_.unwinding_) --c_.unwinding_;
    --c_.depth_;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool tooDeep() const { return tooDeep_; }

 private:
  Checker& c_;
  bool tooDeep_ = false;
};

// A fresh checker with empty tables and a new TypeInfo.
Checker New();

// ---- regexlit.cpp: plain operations --------------------------------------------
// The shape of the regex literal that `expr` syntactically stands for, when
// there is one.
std::optional<RegexShape> regexCapturesFromExpr(const ast::Node* expr);

// The interface and type information of a module that checked cleanly.
struct Checked {
  const ModuleType* Iface = nullptr;
  const TypeInfo* Info = nullptr;
};

// Checks one module against the interfaces of its imports (`imports` may be
// null). Failure gives every error in the order found.
std::expected<Checked, std::vector<Error>> CheckModule(const ast::Program* prog, const Imports* imports);

}  // namespace vorn::typecheck
