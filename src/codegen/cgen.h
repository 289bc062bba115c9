// The per-function generator state `cgen` and the program-wide tables
// `cgShared` it is filled from. Every lowering of the back end is an
// operation of `cgen`: it appends hoisted declarations to `decls` and
// statement lines to `body` (through `line`), takes numbered names from the
// one counter, records the kind of every local it creates, and returns the C
// text of its value with its kind. A construct the back end cannot lower is
// refused by throwing a `refusal` (refuse below); GenerateCMulti, the
// package's entry point, is the one place that catches it and hands its
// message back as a value, so no exception leaves the package and no
// lowering passes errors up by hand.
//
// The state is split into parts, each in its own header with a comment on
// every field, and each with the operations that touch nothing else:
//   emitter.h    the function's text: declarations, body, indentation, the
//                name counter
//   scopes.h     lexical scopes and the tables describing each local
//   ownership.h  escape sets, owned bindings and pending temporaries
//   fncontext.h  the sub being compiled, its return shape and the constructs
//                around the node being lowered
// cgen derives from the parts rather than holding them as members: the
// thirty lowering files read and write the parts' fields by their bare
// names, and inheritance keeps every one of those call sites as it is, so
// the split is a move of declarations that other work on the lowerings
// merges over. What stays here is the module context and the operations
// that need more than one part.
//
// Where the operations live:
//   emitter.cpp  lines, indentation, temporaries, fixed arrays (emitter.h)
//   scope.cpp    scope lookups and function-value locals (scopes.h), and
//                the targets of bindings
//   ownership.cpp the stacks of pending temporaries (ownership.h)
//   gen.cpp      declare, interning, toStr, the checker's kinds
//   own.cpp      ownership of strings and temporaries, the escape scan, returns
//   sub.cpp      compileSub, subSignature, checkReturnType and return predicates
//   stmt.cpp     statement lists, bindings, conditions, loops, if chains
//   expr.cpp     the expression dispatcher: literals, names, unary, if, lambdas
//   binary.cpp   binary operators
//   strings.cpp  string literals and interpolation, and the printed text of
//                lists, maps, class and enum values (runtime: c/vorn_show.c)
//   calls.cpp    call dispatch and the calls of user subs
//   builtins.cpp print, panic and the other built-in calls
//   reduce.cpp   list queries: count, is_empty, sum, min, max, contains, join,
//                each, find, reduce, with their lambdas inlined
//   transforms.cpp filter and map of a list, their lambdas inlined
//   inline.cpp   the body of an inlined lambda and the ways out of it
//                (`return` and `?` leave the lambda, not the function)
//   ordering.cpp sort, sort_by, reverse, take and drop of a list: an index
//                permutation from the runtime's stable sort, then one copy
//   textcalls.cpp parse_int, trim, upper, lower and capture access x<name>
//   regexcalls.cpp Regex.escape/literal/compile, replace and the replace_with loop
//   generate.cpp the program-wide tables and the file of the older
//                lowering (GenerateCMulti, build.cpp, falls back to it)
//   lir_print.cpp the C of programs the typed lowering (src/lower/) takes;
//                no part of cgen, which lowers every other program
//   grammarcalls.cpp G.parse and capture access on parse trees (grammar.cpp,
//                shared with the printer: validation and parse functions)
//   classes.cpp  class construction, fields, methods, class bindings
//   match.cpp    match expressions over enums, Options and Results
//   generics.cpp / genscan.cpp / generics_cg.cpp  generic specialisation:
//                clones and finders, the collection passes, calls while
//                compiling (the tags are gentags.cpp's)
// Later lowerings (lists, maps, classes, enums, carriers, matches, regexes,
// grammars, generic specialisation) slot in as further files whose entry
// points the dispatchers above already name in their refusals.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "ast/children.h"
#include "codegen/assembly.h"
#include "codegen/astwalk.h"
#include "codegen/emitter.h"
#include "codegen/fncontext.h"
#include "codegen/naming.h"
#include "codegen/lambdascan.h"
#include "codegen/ownership.h"
#include "codegen/prelude_table.h"
#include "codegen/refuse.h"
#include "codegen/refusals.h"
#include "codegen/regexparse.h"
#include "codegen/scopes.h"
#include "codegen/subshape.h"
#include "codegen/types.h"

namespace vorn::typecheck {
class TypeInfo;
}

namespace vorn::codegen {

// A lowered value: its C text and kind.
struct Val {
  std::string text;
  ctype kind = kUnit;
};




// The storage of one payload position in an enum's struct: a union when the
// variants store different things there, else the type they share.
struct enumSlot {
  bool isUnion = false;
  enumPayload type;
};

// An enum variant (filled by the enum layout, enums.cpp).
struct variantInfo {
  std::string enumKey;
  int tag = 0;
  int arity = 0;
  std::vector<enumPayload> payloads;
};

struct genericSubSpec;
struct VariantTemplate;

// A copy of a lifted lambda for closures whose captured names hold other
// kinds than the lambda was lifted with: a lambda in a generic body, whose
// captures are typed by type parameters, or one that reads a name only in
// an interpolation, which the checker typed nowhere.
struct lambdaVariant {
  std::string base;   // the lifted name it copies
  std::string alias;  // the unit the lambda is in
  std::vector<captureInfo> caps;
  // The kinds its parameters and result take where the lambda's own are
  // typed by type parameters; empty when they are the lambda's.
  std::optional<funcValueSig> sig;
};
// The lifted lambdas closures were made of, and the variants they asked
// for; only these are compiled.
struct liftedUses {
  std::set<std::string, std::less<>> used;
  Table<lambdaVariant> variants;
};

// Program-wide tables handed to every body's compilation.
struct cgShared {
  Table<ast::ClassDecl*>* classes = nullptr;
  Table<ast::EnumDecl*>* enums = nullptr;
  Table<variantInfo>* variants = nullptr;
  // The generic enums' variants the bare names of each unit denote, worked
  // out once (VariantTemplates): only a construction of one of these looks
  // for a specialisation.
  const Table<VariantTemplate>* variantTemplates = nullptr;
  std::unordered_map<const ast::Node*, std::string>* lambdaNames = nullptr;
  Table<std::vector<std::string>>* lambdaFreeVars = nullptr;
  Table<std::vector<captureInfo>>* lambdaCaptures = nullptr;
  // Per function body (a sub's or a lifted lambda's Body, else ExprBody):
  // the names whose bindings live in cells, being `mut` and captured by a
  // lambda lifted there.
  const std::unordered_map<const ast::Node*, std::set<std::string, std::less<>>>* cellNames = nullptr;
  std::set<std::string, std::less<>>* grammars = nullptr;
  Table<const typecheck::TypeInfo*>* infos = nullptr;  // by module key
  const ImportKeys* imports = nullptr;
  // The module key of the unit each declaration (sub, method, class, enum,
  // specialised copy, lifted lambda) belongs to: a callee's result names
  // types as its own module sees them.
  const std::unordered_map<const ast::Node*, std::string>* declUnits = nullptr;
  std::unordered_map<const ast::Node*, genericSubSpec*>* genericCalls = nullptr;
  Table<genericSubSpec*>* genericSpecs = nullptr;
  const std::unordered_map<const ast::Node*, genericSubSpec*>* specCalls = nullptr;
  const Table<funcValueSig>* funcParams = nullptr;
  // What the type parameters stand for in the specialised body being
  // compiled (a generic sub's copy, a method of a generic class's clone).
  const std::map<std::string, const typecheck::Type*, std::less<>>* specBindings = nullptr;
  strIntern* strs = nullptr;
  // Lifted lambdas: the sub each is compiled as -> its lifted name, and the
  // kinds its closures are called with, by lifted name.
  const std::unordered_map<const ast::SubDecl*, std::string>* liftedSubs = nullptr;
  const Table<funcValueSig>* liftedSigs = nullptr;
  liftedUses* uses = nullptr;
  // The most stack one call of any compiled function may take (frameBytes),
  // raised by every body compiled.
  long long* frameBytes = nullptr;
  const ast::SubDecl* mainDecl = nullptr;
  // The refusals the acceptance pass decided inside bodies, by the node the
  // lowering meets each at (lower::Verdict::atNode).
  const std::unordered_map<const ast::Node*, Refused>* decided = nullptr;
  // The generic sub or method the body being compiled specialises.
  const ast::SubDecl* specOrigin = nullptr;
  // Every carrier a body declares a local of, by struct name.
  Table<carrierInfo>* carriersMade = nullptr;
};

// The collecting record of a value-producing if (or of a match's arms).
struct ifValue {
  ctype type = kUnit;
  bool set = false;
  bool mixed = false;
  std::optional<carrierInfo> carrier;
  std::string enumName;
  std::string className;  // the class key of class-valued branches
  void add(ctype k) {
    if (k == kNever) return;
    if (!set) {
      type = k;
      set = true;
    } else if (k != type) {
      mixed = true;
    }
  }
};

// A regex literal lowered for the runtime's engines: the quoted pattern, or
// the hoisted part array of a literal with splices.
struct regexPatternSource {
  std::string literalText;
  std::string siteVar;  // the program slot of a literal without splices
  std::string partsVar;
  int partCount = 0;
  std::vector<std::string> escaped;  // escaped Str splices, released after use
  std::string compileExpr() const;
  // The program of a literal without splices, compiled once per call site.
  std::string siteProgram() const { return "vorn_re_site(&" + siteVar + ", " + literalText + ")"; }
};

// The tail of a statement list.
struct Tail {
  std::string text = "0LL";
  ctype kind = kUnit;
  bool returned = false;
  const ast::Node* expr = nullptr;  // the last expression statement's expression
};

class cgen : public emitter, public localScopes, public ownership, public fnContext {
 public:
  cgen(std::string alias, const typecheck::TypeInfo* info, const Table<ast::SubDecl*>& subs, const cgShared& sh);

  // ---- module context and program-wide tables, fixed for the whole body
  std::string moduleAlias;  // the module key of the unit being compiled; empty for the root program
  const typecheck::TypeInfo* info = nullptr;  // the checker's types of this unit
  const Table<ast::SubDecl*>& subs;  // the subs callable from this unit, by key
  cgShared shared;  // the program-wide tables (copied pointers, shared by every body)

  void declareViews(const std::vector<ast::Stmt*>& stmts);

  // ---- lexical scopes (scope.cpp; the lookups are localScopes')
  // The class and enum tables carrier payload names are looked up in.
  declNames names() const { return {shared.classes, shared.enums, moduleAlias}; }
  // The module key a qualified name written here (`util::f`) names.
  std::string moduleKey(const std::string& written) const {
    return importedModuleKey(shared.imports, moduleAlias, written);
  }
  // The module key of the unit a declaration belongs to; this unit's when
  // it is not recorded.
  const std::string& unitOf(const ast::Node* decl) const {
    if (shared.declUnits)
      if (auto it = shared.declUnits->find(decl); it != shared.declUnits->end()) return it->second;
    return moduleAlias;
  }
  // The checker's types of the unit a declaration belongs to.
  const typecheck::TypeInfo* infoOf(const ast::Node* decl) const;
  // The targets of a binding and of a loop variable (see localScopes::Target),
  // a fresh local when the binding shadows a live one.
  Target bindingTarget(const std::string& source, bool mut);
  Target loopVarTarget(const std::string& source);
  // A binding whose name lives in a cell: a new cell for a new binding,
  // else a store into the cell the name holds.
  void emitCellBinding(const ast::BindingStmt* st, const Target& target, const Val& v, bool fresh);
  // The text of a cell pointer for a boxed capture of the name, retained
  // or new (a reference the environment takes over).
  std::string cellForCapture(const ast::Node* at, const std::string& source, ctype kind);

  // ---- emission core beyond the emitter (gen.cpp)
  // Declares a local of the kind once (its descriptor's kind); a later declaration must keep
  // the kind.
  void declare(const std::string& cname, std::string_view source, ctype kind, const ast::Node* node);
  std::string internStr(std::string_view text);
  std::string toStr(const std::string& x, ctype kind);
  // The checker's type of e, read through the bindings of the specialisation
  // being compiled; null where the checker recorded nothing (nodes the back
  // end makes, the pieces of an interpolation) or nothing the back end can tell apart (an open
  // type). A method-form call that reaches a user sub has that sub's result.
  const typecheck::Type* checkedType(const ast::Node* e) const;
  ctype checkedScalarType(const ast::Node* e, ctype fallback) const;
  // The refusal for an operand whose type the checker left open (a lambda
  // parameter it could not type, which the back end takes as Int), for a
  // lowering that needed another kind; nothing for other operands.
  void refuseOpenType(const ast::Node* e) const;
  ctype checkedResultDeclType(const ast::Node* e, ctype fallback) const;

  // ---- ownership (own.cpp)
  void initStrOwnership(const ast::SubDecl* s);
  bool strInitFresh(const ast::Node* e);
  bool strCallFresh(const ast::CallExpr* call);
  bool strLiteralYieldsAlias(const ast::StringLiteral* lit);
  bool bracedYieldsAlias(const ast::Node* e);
  std::string materializeStrTemp(const std::string& text);
  std::string borrowFreshStr(const std::string& text);
  Val borrowedExpr(const ast::Node* e);
  std::string toStrBorrow(const std::string& x, ctype kind);
  // With reset, each released temporary is set back to the empty text, for
  // code that may run again on a path that does not make it anew.
  void releaseStrTempsFrom(std::size_t mark, bool reset = false);
  // On a way out of the function or of an inlined lambda that the statement
  // goes on past: releases the fresh Strs pending since mark (all but
  // `except`) and empties their temporaries, leaving them pending for the
  // path that goes on.
  void releaseStrTempsOnExit(std::size_t mark, std::string_view except = {});
  void bindCounted(ctype k, const std::string& cname, const std::string& value, bool fresh, bool giveBack);
  void emitStrBinding(const ast::BindingStmt* st, const std::string& cname, const std::string& value);
  // Whether the "$" name a binding of a Match takes is the Match's counted
  // holder: the name is no parameter, and every use of it in the sub only
  // reads it, so no holder that does not count the Match can get it from
  // the name.
  bool matchNameOwns(const ast::BindingStmt* st) const;
  // The `~~` whose new Match such a binding takes over (its value is the
  // operator's Option unwrapped), or null: any other value is retained.
  static const ast::BinaryExpr* ownedMatchOp(const ast::BindingStmt* st);
  void emitMatchBinding(const ast::BindingStmt* st, const std::string& cname, const std::string& value, bool fresh);
  void emitBushBinding(const ast::BindingStmt* st, const std::string& cname, const std::string& value);
  // A Str binding `$s = $s ~ ...` whose old value the binding alone owns
  // and nothing else in the value reads: the local its concatenation may
  // grow in place (appendTarget while the value is lowered); empty otherwise.
  std::string selfAppendTarget(const ast::BindingStmt* st);
  // A value of a deep enum (deepEnum) about to be held one level down, as a
  // payload of an enum or an Option/Result: tested against the nesting
  // limit, read once into a temporary unless it is a name. Gives the text to
  // hold.
  std::string nestChecked(const std::string& text, const std::string& key);
  // Gives the Str names `held` reads, and `scope` binds again, one more
  // reference until the statement ends.
  void holdRebound(const ast::Node* held, const ast::Node* scope);
  // A Str or scalar argument read from a binding that a later argument
  // `later` sets is held in a temporary first, as the interpreter has read
  // it before the later argument runs.
  void holdSetLater(Val& v, const ast::Node* read, const ast::Node* later);
  void emitOwnedReturn(const std::string& x, ctype kind, const ast::Node* e, bool keep = false);
  std::string runtimeTypeName(const std::string& x, ctype kind) const;
  // "return x;" after the function's levels of call depth are given back;
  // x is computed first, so calls in it still run inside the function.
  void returnLine(const std::string& x);
  std::vector<std::string> releasableStrs() const;
  std::string resolveFuncKey(std::string_view name) const;
  // The non-generic user sub a plain or module-qualified call names; null
  // for built-ins, function values and generic subs (calls.cpp).
  const ast::SubDecl* calledPlainSub(const ast::CallExpr* c) const;
  // The user sub a call in method form reaches before any built-in method
  // of that name, as the interpreter looks it up; null for other calls.
  const ast::SubDecl* methodFormSub(const ast::CallExpr* c) const;
  bool receiverMayOwn(const ast::FieldExpr* f) const;
  bool untypedUserValue(const ast::Node* o) const;
  // Whether a call in method form reaches the built-in method of its name
  // (no method of the receiver's own, no user sub takes it first).
  bool builtinMethodCall(const ast::CallExpr* c) const;
  // The specialised copy a call of a generic sub reaches, as the collection
  // passes registered it for this body or the program; null for other calls
  // (generics_cg.cpp).
  const ast::SubDecl* calledGenericSub(const ast::CallExpr* c) const;

  // ---- list, map and closure temporaries (own.cpp; the stacks are ownership's)
  // `keep` writes the releases without taking the entries off their stacks:
  // an explicit return inside a branch leaves them pending for the other path.
  void releaseListTempsFrom(std::size_t mark, bool keep = false);
  void releaseMapTempsFrom(std::size_t mark, bool keep = false);
  void releaseTempsFrom(TempMarks m) {
    releaseListTempsFrom(m.lists);
    releaseMapTempsFrom(m.maps);
    releaseFnTempsFrom(m.fns);
  }
  std::vector<std::string> releasableLists() const;
  std::vector<std::string> releasableFns() const;
  void emitListBindingRelease(const std::string& c);
  void emitMapBindingRelease(const std::string& c);
  // A Str, list or map value stored in a heap slot takes its own reference.
  void retainSlot(const std::string& slot, ctype kind);

  // ---- list and map storage (storage.cpp)
  listRef declareList(const std::string& name, long long cap, ctype valT, ctype inner);
  listRef freshList(long long cap, ctype valT);
  listRef freshDynamicListVar(const std::string& capExpr, ctype valT);
  listRef freshDynamicList(const std::string& capExpr, ctype valT);
  listRef listAliasView(const listRef& src);
  listRef freshListLike(ctype valT, const listRef& src);
  mapRef declareMap(const std::string& name, long long cap, ctype valT, ctype elemT);
  mapRef freshMap(long long cap, ctype valT, ctype elemT);
  mapRef freshDynamicMap(const std::string& capExpr, ctype valT, ctype elemT);
  mapRef mapAliasView(const mapRef& src);
  std::string sliceFromList(const listRef& src);
  std::string mapFromMap(const mapRef& src);
  // Runs `hit` (given the entry) when m holds `key`, at its first entry
  // equal to it.
  void keySearch(const mapRef& m, const std::string& key, const std::function<void(const std::string&)>& hit);
  // The map form of indexing into `dst`: the key held, the search, the
  // key released when fresh, "map key not found" when absent.
  void mapLookup(const mapRef& m, const std::string& key, bool freshKey, const std::string& dst);
  void emitListBinding(const ast::BindingStmt* st, const std::string& c);
  // The returns of List and Map subs: a fresh counted copy, after every
  // owned binding and pending temporary is released.
  void emitListReturn(const ast::SubDecl* s, const ast::Node* e);
  void emitMapReturn(const ast::SubDecl* s, const ast::Node* e);
  void emitMapBinding(const ast::BindingStmt* st, const std::string& c);

  // ---- list and map values (lists.cpp, maps.cpp, index.cpp)
  listRef list(const ast::Node* e);
  bool isListExpr(const ast::Node* e);
  // `[]` or `{}`: a value whose element type is whatever the collection
  // around it holds, however the checker left its own type.
  static bool emptyCollectionLiteral(const ast::Node* e);
  // What to change where collections the checker takes for one type are
  // held with two element kinds: the one held with Ints is an empty list
  // (or map, `isMap`) bound where nothing told its element type
  // (`@e = []`); `wanted` is the other's.
  static std::string untypedEmptyAdvice(const ast::Node* culprit, bool isMap, ctype wanted);
  void refuseCollection(const ast::Node* e, std::string_view what);
  bool indexYieldsList(const ast::Node* x);
  bool mapIndexYieldsList(const ast::Node* x);
  listRef flatListLiteral(const ast::ListLiteral* lit);
  listRef nestedListLiteral(const ast::ListLiteral* lit);
  listRef mapListLiteral(const ast::ListLiteral* lit);
  listRef listCall(const ast::CallExpr* c);
  std::optional<listRef> elementOrDefault(const ast::Node* recv, const ast::Node* fallback);
  listRef listFromIndex(const ast::IndexExpr* e);
  // The index temporary after the bounds check against the list's length.
  std::string boundedIndex(const listRef& l, const ast::Node* index);
  // An element of a list of lists (`want` List) or of maps (Map) copied into
  // a handle temporary, with the outer list.
  std::pair<std::string, listRef> collectionElement(const ast::IndexExpr* e, ctype want);
  listRef listFromMapRefIndex(const ast::Node* key, const ast::Node* node, const mapRef& m);
  listRef mapKeys(const ast::Node* recv, const ast::CallExpr* c, bool values);
  // A call of the prelude's split: its text and separator operands.
  struct SplitCall {
    const ast::CallExpr* call;
    const ast::Node* text;
    const ast::Node* sep;
  };
  std::optional<SplitCall> splitCall(const ast::Node* e) const;
  std::pair<Val, Val> splitOperands(const SplitCall& sc);
  std::optional<Val> splitCount(const ast::Node* recv);
  bool emitForSplit(const ast::ForStmt* f);
  listRef strSplit(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  listRef strLines(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  mapRef mapExpr(const ast::Node* e);
  bool isMapExpr(const ast::Node* e);
  bool indexYieldsMap(const ast::Node* o);
  bool mapIndexYieldsMap(const ast::Node* o);
  mapRef mapLiteral(const ast::MapLiteral* lit);
  mapRef mapFromListIndex(const ast::IndexExpr* e);
  mapRef mapFromMapIndex(const ast::IndexExpr* e);
  mapRef mapSet(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  mapRef mapRemove(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  // The value of `set` on R: its C text and whether it is fresh.
  std::pair<std::string, bool> setValue(const mapRef& R, const ast::Node* ve, const ast::CallExpr* c);
  bool mapUpdateInPlace(const ast::Node* init, const std::string& c);
  Val indexExpr(const ast::IndexExpr* e);
  Val collectionGet(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  Val mapHasKey(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  // The list queries folding a list to one value (reduce.cpp).
  Val listScalar(const std::string& nm, const ast::Node* recv, const std::vector<ast::Expr*>& args,
                 const ast::CallExpr* c);
  Val listLambdaQuery(const std::string& nm, const ast::Node* recv, const std::vector<ast::Expr*>& args,
                      const ast::CallExpr* c);
  Val eachOrFind(const std::string& nm, const listRef& L, const ast::LambdaExpr* lam, const ast::CallExpr* c);
  Val reduceLoop(const listRef& L, const ast::Expr* init, const ast::LambdaExpr* lam, const ast::CallExpr* c);
  std::string inlineParam(std::string_view source, ctype kind, const ast::Node* node);
  // filter and map of a list (transforms.cpp).
  listRef listTransform(const std::string& nm, const ast::Node* recv,
                        const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  // sort, sort_by, reverse, take and drop of a list (ordering.cpp).
  listRef listOrdering(const std::string& nm, const ast::Node* recv,
                       const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  listRef listSort(const ast::Node* recv, const std::vector<ast::Expr*>& args);
  listRef listSortBy(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c);
  listRef listReverse(const ast::Node* recv, const std::vector<ast::Expr*>& args);
  listRef listTakeDrop(bool take, const ast::Node* recv, const std::vector<ast::Expr*>& args);
  // The permutation array (a counted int64_t array) ordering `n` keys of
  // the kind stably.
  std::string freshOrder(ctype keyKind, const std::string& keys, const std::string& n);
  // The copying pass into a fresh list shaped like the receiver, registered
  // as a temporary; `permutedCopy` reads through a permutation and releases it.
  listRef orderedCopy(const listRef& L, const std::string& count,
                      const std::function<std::string(const std::string&)>& from);
  listRef permutedCopy(const listRef& L, const std::string& o);
  // The collection built-ins this file set lowers when `call` meets them
  // (get, has_key); none when the call is someone else's.
  std::optional<Val> collectionCall(const ast::CallExpr* c);

  // ---- sub compilation (sub.cpp)
  void checkReturnType(const ast::SubDecl* s, const std::optional<carrierInfo>& carrier, const std::string& text,
                       ctype kind);
  void checkReturnValue(const ast::ReturnStmt* r, const Val& v);

  // ---- statements (stmt.cpp)
  // `tailFresh`, when given, is set to whether a Str tail value is a new
  // reference, told while the list's own bindings are in scope.
  Tail emitStmts(const std::vector<ast::Stmt*>& stmts, bool* tailFresh = nullptr);
  std::string condExpr(const ast::Node* e);
  std::string intExpr(const ast::Node* e);
  std::string exprOfType(const ast::Node* e, ctype want, std::string_view context);
  void emitWhile(const ast::WhileStmt* w);
  void emitFor(const ast::ForStmt* f);
  void emitForList(const ast::ForStmt* f);
  void loopBody(const ast::Block* b);
  void releaseAtLoopReturns();
  void emitForMap(const ast::ForStmt* f);
  void emitBranch(const ast::Block* b, const std::string& result, ifValue& iv);
  bool emitIfChain(const ast::Node* cond, const ast::Block* then,
                   std::span<ast::ElseIf* const> elseIfs, const ast::Block* els,
                   ifValue& iv, const std::string& result);
  void emitBinding(const ast::BindingStmt* st);
  void bindValue(const ast::BindingStmt* st, const std::string& c, const Val& v);
  void bindCarrier(const ast::BindingStmt* st, const std::string& c, const std::string& value);
  void emitReturn(const ast::ReturnStmt* r);

  // ---- expressions (expr.cpp, binary.cpp, strings.cpp, calls.cpp, builtins.cpp)
  Val expr(const ast::Node* e);
  Val lowerExpr(const ast::Node* e);  // expr's dispatch, below its holding of deep values
  Val ident(const ast::IdentExpr* e);
  Val pascalName(const ast::PascalExpr* e);
  Val unary(const ast::UnaryExpr* e);
  Val ifExpr(const ast::IfExpr* e);
  Val matchExpr(const ast::MatchExpr* e);  // match.cpp
  Val binary(const ast::BinaryExpr* e);
  Val concat(const ast::BinaryExpr* e, const Val& l, const Val& r, std::size_t mark);
  Val shortCircuit(const ast::BinaryExpr* e);
  // `==` or `!=` of two lists or two maps; none when neither side is one.
  std::optional<Val> collectionEquality(const ast::BinaryExpr* e);
  Val matchOp(const ast::BinaryExpr* e);
  regexPatternSource lowerRegexPattern(const ast::RegexLiteral* lit, const ast::Node* node);
  // The capture names of a regex literal the lowering gives its Match; a
  // literal the engine rejects has none, and lowerRegexPattern makes it fail
  // where it is evaluated.
  static std::vector<std::string> regexLiteralNames(const ast::RegexLiteral* lit);
  regexPatternSource lowerRegexParts(const ast::RegexLiteral* lit, const ast::Node* node);
  void releaseEscapedParts(const regexPatternSource& src);
  void pin(Val& v);
  std::string stringExpr(const ast::StringLiteral* lit);
  // A piece's text; an Int piece, when `intPiece` is given, is held as the
  // Int itself (set true) for the literal's one-buffer build to write.
  std::string sigilPiece(const ast::StringLiteral* lit, const std::string& source, bool* intPiece = nullptr);
  std::string bracePiece(const ast::StringLiteral* lit, const ast::InterpPiece& piece, bool* intPiece = nullptr);
  std::string heldIntPiece(const std::string& x, bool* intPiece);
  std::optional<std::string> carrierStrBorrow(const std::string& x);
  // The printed text of a List or Map value ("[1, 2]", "{"k": 3}"), a fresh
  // Str the statement holds; refused for element kinds the runtime's shapes
  // do not describe. `collectionStrBorrow` lowers the expression when it is
  // a list or map and gives nothing for any other expression.
  std::string showList(const listRef& l, const ast::Node* at);
  std::string showMap(const mapRef& m, const ast::Node* at);
  std::pair<std::string, std::string> heldTextBuilder(const std::string& x, const std::string& typeKey);
  // "Name(f: v, ...)" of the class value x, fields in byte order of their
  // names, as the interpreter writes an instance.
  std::string showClass(const std::string& x, const ast::Node* at);
  // "Variant" or "Variant($f: v, ...)" of the enum value x, payloads in byte
  // order of their names; a recursive enum is refused.
  std::string showEnum(const std::string& x, const ast::Node* at);
  void appendEnumText(const std::string& t, const std::string& v, const std::string& key, const ast::Node* at,
                      std::vector<std::string>& path);
  std::optional<std::string> collectionStrBorrow(const ast::Node* e);
  std::string joinPieces(const std::vector<std::string>& pieces, const std::vector<bool>& ints, std::size_t mark);
  std::string interpCall(const std::vector<std::string>& pieces, const std::vector<bool>& ints);
  std::string appendPieces(const std::string& onto, const std::vector<std::string>& pieces,
                           const std::vector<bool>& ints, std::size_t mark);
  Val call(const ast::CallExpr* c);
  void refuseReceiver(const ast::CallExpr* c);
  // `recv`, when given: the receiver already lowered, passed for the first
  // parameter ahead of `args`.
  // `funcSigs`, for a specialised callee: the signatures of the functions
  // it was specialised for, by parameter name.
  Val emitSubCall(const ast::SubDecl* callee, const std::string& cname, const std::vector<ast::Expr*>& args,
                  const ast::CallExpr* c, const Val* recv = nullptr, const Table<funcValueSig>* funcSigs = nullptr);
  // `fnParams`: the callee's parameters that its body calls as functions.
  std::string lowerCallArg(const ast::Param* p, const ast::Node* a, const std::string& subName,
                      const Table<int>& fnParams = {}, const Table<funcValueSig>* funcSigs = nullptr);
  Val printCall(const ast::CallExpr* c);
  // The arguments of a user sub, method or enum method against its
  // parameters from `first` on, left to right.
  std::vector<Val> lowerSubArgs(const ast::SubDecl* callee, std::size_t first,
                                const std::vector<ast::Expr*>& args,
                                const std::string& subName, const Table<funcValueSig>* funcSigs = nullptr);
  // Releases the string temporaries the arguments left, once the call's
  // value is safe from them.
  Val settleArgTemps(Val r, std::size_t mark);
  std::optional<std::string> collectionArg(const ast::Param* p, const ast::Node* a, const std::string& subName);
  Val emitDataFirstSubCall(const ast::SubDecl* callee, const std::string& cname, const ast::FieldExpr* f,
                           const ast::CallExpr* c);
  std::string subDefName(std::string_view key, std::string_view name) const;

  // ---- text and regex built-ins, capture access (textcalls.cpp, regexcalls.cpp); the
  // dispatchers give none for a call that is none of them
  std::optional<Val> textMethodCall(const ast::CallExpr* c, const ast::FieldExpr* f);
  std::optional<Val> textFreeCall(const ast::CallExpr* c, const std::string& name);
  Val parseIntCall(const ast::CallExpr* c, const ast::Node* s);
  // For `x.text` with x a parse tree node: x held in a temporary, whose
  // bytes (`->at`, `->len`) are then read in place of a new Str.
  std::optional<std::string> bushOfText(const ast::Node* e);
  Val strUnaryCall(const std::string& method, const ast::CallExpr* c, const ast::Node* recv, std::size_t nargs);
  Val regexAssocCall(const std::string& fn, const ast::CallExpr* c);
  Val replaceCall(const ast::CallExpr* c, const ast::Node* recv);
  Val replaceWithCall(const ast::CallExpr* c, const ast::Node* recv);
  std::string matchCallbackCallee(const ast::IdentExpr* id, const ast::CallExpr* c);
  void callMatchCallback(const ast::LambdaExpr* lam, const std::string& callee,
                         const std::vector<std::string>& names, const std::string& m, const std::string& r,
                         const std::string& subj, const std::string& append, const ast::CallExpr* c);
  Val captureExpr(const ast::CaptureExpr* e);

  // ---- lambdas and function values (lambda.cpp)
  // `given`: the signature to lift it with where the checker left its
  // parameters open.
  Val lambdaValue(const ast::LambdaExpr* l, const funcValueSig* given = nullptr);
  Val calledResultCall(const ast::CallExpr* c);
  std::optional<funcValueSig> specialisedLambdaSig(const ast::LambdaExpr* l);
  Val funcLocalCall(const ast::CallExpr* c, const std::string& v);
  bool fnInitFresh(const ast::Node* e) const;
  void emitFnBinding(const ast::BindingStmt* st, const std::string& c, const std::string& value);
  void releaseFnTempsFrom(std::size_t mark, bool keep = false);
  Val panicCall(const ast::CallExpr* c);

  // ---- classes (classes.cpp)
  Val classConstruction(const std::string& key, const ast::ClassDecl* d, const ast::CallExpr* c);
  Val classMethodCall(const std::string& key, const std::string& recv, const ast::CallExpr* c);
  Val fieldExpr(const ast::FieldExpr* e);
  Val classFieldAccess(const std::string& key, const std::string& recv, const std::string& field, const ast::Node* n);
  std::pair<std::string, std::string> classValueExpr(const ast::Node* e);
  // The call of a class name with named arguments, or of a method on a class
  // value; nothing when the call is neither.
  std::optional<Val> maybeClassCall(const ast::CallExpr* c);
  void bindClass(const ast::BindingStmt* st, const std::string& c, const std::string& value);
  // Inside an instance method: the class's private fields ($!x, @!xs) read
  // as borrowed names of the receiver's members.
  void bindPrivateFields(const std::string& classKey, const ast::SubDecl* method);
  // A class-typed value held in a temporary of its struct; a `fresh` one
  // (a call's result) hands its List fields to the statement.
  Val holdClass(const std::string& key, const std::string& text, bool fresh = false);
  // Before a class value is returned: its List and Str fields get the
  // reference the caller takes over. Nothing for other values.
  void retainClassCounted(const std::string& x);
  bool classHasCounted(const std::string& x) const;
  // The List fields of a class: bare name and element kind.
  std::vector<std::pair<std::string, ctype>> classListFields(const std::string& key) const;
  // The Str fields of a class, each holding a reference of the value's own.
  std::vector<std::string> classStrFields(const std::string& key) const;
  Val holdKeyedStruct(const std::string& key, const std::string& text, ctype kind);

  // ---- generic specialisation in code being compiled (generics_cg.cpp)
  const typecheck::Type* freshExprType(const ast::Node* e);
  std::string freshExprClassKey(const ast::Node* e);
  // The call of a generic sub or method, lowered against its specialised
  // copy; nothing when the callee is not generic.
  std::optional<Val> maybeGenericCall(const ast::CallExpr* c);
  // A generic method's call on a receiver already lowered (a call result).
  std::optional<Val> genericMethodCallOn(const ast::CallExpr* c, const Val& recv);

  // ---- enums (enums.cpp)
  const std::vector<enumSlot>& enumLayout(const std::string& key);
  Table<std::vector<enumSlot>> enumLayouts;  // enumLayout's, by enum key
  const variantInfo* lookupVariant(const std::string& n) const;
  const variantInfo* qualifiedVariant(const std::string& prefix, const std::string& n) const;
  bool isEnumExpr(const ast::Node* e);
  // A positional call the checker took for a variant that, when it runs,
  // reaches the class of its name declared after the variant.
  bool callsClassOverVariant(const ast::CallExpr* c) const;
  const variantInfo* genericVariant(const ast::CallExpr* c, const std::string& name);
  // The C text of an enum value and its enum key.
  std::pair<std::string, std::string> enumValueExpr(const ast::Node* e);
  Val enumValue(const ast::Node* e);  // enumValueExpr, the text whose descriptor holds its enum key
  Val enumMethodCall(const std::string& key, const std::string& recv, const std::string& method,
                     const ast::CallExpr* c);
  Val enumAssocCall(const std::string& key, const std::string& fn, const ast::CallExpr* c);
  Val emitEnumSubCall(const ast::SubDecl* m, const std::string& key, const std::string& recv, const ast::CallExpr* c);
  // A user call's result held in a temporary when the callee returns a
  // carrier or an enum; none for other results.
  std::optional<Val> structCallResult(const ast::SubDecl* callee, const std::string& text);
  // An enum a call returned, held in a temporary; the statement holds the
  // references the caller was handed.
  Val holdEnum(const std::string& key, const std::string& text);
  void bindEnum(const ast::BindingStmt* st, const std::string& c, const std::string& value);
  void bindKeyedStruct(const ast::BindingStmt* st, const std::string& c, const std::string& value, ctype kind,
                       std::string_view lost, std::string_view other);
  // Method calls on enum values and associated calls on enum names; none
  // when the callee is neither.
  std::optional<Val> enumCallForm(const ast::CallExpr* c, const ast::FieldExpr* f);

  // ---- Option and Result (carriers.cpp)
  std::string newCarrierTemp(const carrierInfo& c);
  // "\t%s %s = {0};\n" with the carrier's struct and the C name.
  void declareCarrier(const carrierInfo& c, const std::string& cname);
  // A value's kind with the class or enum key it is entered under.
  carrierPayload payloadOf(const Val& v) const;
  // The text of a payload read out of a carrier, entered under its key.
  Val payloadVal(const std::string& text, ctype k, const std::string& key);
  // A local of the arm or lambda scope for a payload: a struct of its class
  // or enum, else a scalar local as an inlined parameter gets.
  std::string payloadLocal(std::string_view source, ctype k, const std::string& key, const ast::Node* n);
  std::string keepStrPayload(const Val& v, const ast::Node* e, std::size_t mark);
  std::string keepStrPayload(const Val& v, bool fresh, std::size_t mark);
  void holdCarrierStr(const std::string& t);
  // One counted reference a payload holds: its C text, whether it is a Str
  // (else list storage), and the test under which it is there ("" always).
  struct countedRef {
    std::string cond, expr;
    bool str = false;
  };
  std::vector<countedRef> countedRefs(const std::string& slot, ctype k, const std::string& key, int depth = 0) const;
  bool carrierHoldsCounted(const carrierInfo& c) const;
  void carrierRefsDo(const std::string& x, const carrierInfo& c,
                     const std::function<void(const std::string&, const countedRef&)>& each);
  void carrierStrsDo(const std::string& x, const carrierInfo& c, std::string_view fn);
  void retainCarrierStrs(const std::string& x, const carrierInfo& c);
  void releaseCarrierStrs(const std::string& x, const carrierInfo& c);
  void adoptCarrierStrs(const std::string& x, const carrierInfo& c);
  void adoptRef(const std::string& test, const countedRef& r);
  bool enumHoldsCounted(const std::string& key) const;
  void enumRefsDo(const std::string& x, const std::string& key, std::string_view fn);
  void adoptEnumRefs(const std::string& x, const std::string& key);
  Val carrierConstruct(std::string_view ctor, const std::vector<ast::Expr*>& args,
                       const std::optional<carrierInfo>& want, const ast::Node* n);
  std::pair<std::string, carrierInfo> carrierValue(const ast::Node* e);
  bool isCarrierExpr(const ast::Node* e);
  bool builtinGivesCarrier(Builtin b, const ast::Node* recv);
  // None: not a carrier method call, left to the other method forms.
  std::optional<Val> otherCarrierCall(const std::string& m, const ast::CallExpr* c, bool option);
  std::optional<Val> carrierMethodCall(const ast::CallExpr* c, const ast::FieldExpr* f);
  std::optional<Val> carrierPreludeCall(const std::string& x, std::string_view method,
                                        const std::vector<ast::Expr*>& args, const carrierInfo& rec,
                                        const ast::CallExpr* c);
  std::optional<Val> carrierHigherOrder(const std::string& x, std::string_view method,
                                        const std::vector<ast::Expr*>& args, const carrierInfo& rec,
                                        const ast::CallExpr* c);
  // The free forms m(x, ...) of the carrier methods; none when the first
  // argument is no carrier.
  std::optional<Val> carrierFreeCall(const ast::CallExpr* c, const std::string& m);
  Val questionExpr(const ast::QuestionExpr* q);
  std::optional<std::string> structArg(const ast::Param* p, const ast::Node* a, const std::string& subName);
  std::string inlineLambdaParam(const ast::LambdaExpr* l, ctype kind, const ast::Node* n);

  // ---- inlined lambda bodies and the ways out of them (inline.cpp)
  // `fresh`, when given, is set to whether a Str value is a new reference.
  Val inlineLambdaBody(const ast::LambdaExpr* l, bool* fresh = nullptr);
  void storeInlineExit(inlineExit& ex, const Val& v, const ast::Node* e, const ast::Node* at);
  void leaveInline(const Val& v, const ast::Node* e, const ast::Node* at);
  void inlineReturn(const ast::ReturnStmt* r);
  std::optional<carrierInfo> inlineExitCarrier(const ast::Node* at);
  Val inlineQuestionOpen(const ast::QuestionExpr* q, const std::string& x, const carrierInfo& rec);
  void passEmpty(const std::string& t, const std::string& x, bool option, ctype ok, const std::string& okKey = {});

  // ---- grammars (grammar.cpp)
  // The `grammars` key a bare grammar name means here; empty for none.
  std::string grammarKey(std::string_view name) const;
  // `G.parse(text)` on a grammar of this module; none for other calls.
  std::optional<Val> maybeGrammarParse(const ast::CallExpr* c, const ast::FieldExpr* f);
  Val grammarParseCall(const std::string& g, const std::string& key, const ast::CallExpr* c);
};

// Borrowed views of a `vorn_slice_t` or `vorn_map_t` C expression.
listRef sliceListRef(const std::string& x, ctype kind);
mapRef mapSliceRef(const std::string& x, ctype kind);
// "\t<T>* <name> = NULL;\n": a pointer local to elements of C type T.
void declarePtr(std::string& decls, std::string_view elemType, std::string_view cname);
// The array kind of a counted array of elements of the kind.
std::string_view arrKind(ctype k);
// "\t<type> <name> = {0};\n": a struct local with its zero value.
void declareStruct(std::string& decls, std::string_view type, std::string_view cname);

// Whether an Option or Result may hold a Str payload.
bool carrierHoldsStr(const carrierInfo& c);
bool isCarrierCtor(std::string_view n);
bool isCarrierPreludeFn(std::string_view n);
bool isCarrierHigherOrderFn(std::string_view n);
// The value of an empty carrier payload slot of the kind.
std::string carrierZero(ctype k, const std::string& key = {});
bool isListScalarMethod(std::string_view n);
bool isListOrderingMethod(std::string_view n);
std::string listElemLess(ctype k, const std::string& a, const std::string& b);
std::string listElemEq(ctype k, const std::string& a, const std::string& b);

// Enum layout (enums.cpp): the registration of an enum's variants (with
// the payload types of types.h), its slots and its struct text.
void registerEnumVariants(const ast::EnumDecl* e, const std::string& key, std::string_view alias,
                            const Table<ast::ClassDecl*>& classes, Table<ast::EnumDecl*>& declared,
                            Table<variantInfo>& variants);
std::vector<enumSlot> layoutOf(const ast::EnumDecl* e, const std::string& key, const Table<variantInfo>& variants);
std::string enumStructText(const std::string& key, const std::vector<enumSlot>& slots);
// Whether values of the enum can hold boxes (a payload of its own type, or
// of a deep enum held by value): only those can nest without bound.
bool deepEnum(const std::string& key, const Table<ast::EnumDecl*>& enums, const Table<variantInfo>& variants);
// The nesting function of a deep enum (and of the enums it holds by value),
// and its name.
std::string enumNestText(const std::string& key, const ast::EnumDecl* e, const Table<variantInfo>& variants);
std::string enumNestFn(const std::string& key);


// A built-in that inlines its callback given something else than a lambda
// written in place.
[[noreturn]] void refuseCallbackForm(const ast::Node* n, std::string_view builtin);

// "%s: codegen does not support %s" for a construct whose lowering is not
// built.
[[noreturn]] void notSupported(const ast::Node* n, Rule why, std::string_view what);


// One sub, method, lifted lambda or `main` as one C function (no line feed
// after its closing brace).
std::string compileSub(const ast::SubDecl* s, std::string_view alias, std::string_view classKey,
                       std::string_view enumKey, const Table<ast::SubDecl*>& subs, const cgShared& shared);
// "static <ret> <name>(<params>)".
// `lifted`: the sub is a lifted lambda, whose first C parameter is its
// closure environment.
std::string subSignature(const ast::SubDecl* s, std::string_view alias, std::string_view classKey,
                    std::string_view enumKey, const Table<ast::EnumDecl*>& enums,
                    const Table<ast::ClassDecl*>& classes, const typecheck::TypeInfo* info, bool lifted = false);
std::pair<std::string, bool> classReturnName(const ast::SubDecl* s, std::string_view alias,
                                             const Table<ast::ClassDecl*>& classes);
std::pair<std::string, bool> enumReturnName(const ast::SubDecl* s, std::string_view alias,
                                            const Table<ast::EnumDecl*>& enums);

// Whether every use of the Match bound to `name` under `root` only reads it
// (.text, a capture, an index), so that nothing can hold it past the
// construct that bound it. Passing it on, binding it, yielding it, naming it
// in a lambda or in a braced interpolation counts as keeping it.
bool matchOnlyRead(const ast::Node* root, std::string_view name);
// Whether nothing under `root` names `name`, in code or in a string literal.
bool nameUnused(const ast::Node* root, std::string_view name);
// Whether the nodes under `root` may leave the function early (a return or
// a postfix `?`), skipping code emitted after them.
bool mayLeaveEarly(const ast::Node* root);


// Whether lowering the expression may write statements (a call, a branch, a
// string built from pieces, an expression deep enough for expr to hold a
// part of it in a temporary); literals, names and arithmetic on them write
// none.
bool mayWriteStatements(const ast::Node* e);
// How many levels of nested expressions expr lowers between two it may hold
// in temporaries.
inline constexpr int kHoldEvery = 8;
// Whether the tree below e is more than `levels` levels deep.
bool deeperThan(const ast::Node* e, int levels);
// Whether a C text reads no state a statement could change and calls
// nothing (a name, a member, a literal): it may be dropped or repeated.
bool plainText(std::string_view t);


}  // namespace vorn::codegen
