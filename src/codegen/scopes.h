// What the generator knows about the locals of the function being compiled:
// the lexical scopes that map each source name to the C local it reads, and
// one descriptor per C local (or per C text of a temporary or closure
// environment) saying what it holds. A lowering that makes a local enters it
// here; a lowering that reads a name asks here what the name's local is.
// Each descriptor's facts are written by the lowering of its kind
// (storage.cpp for lists and maps, carriers.cpp for Options and Results,
// classes.cpp, enums.cpp, lambda.cpp for function values) and by compileSub
// for parameters and captures. One cgen compiles one function, so the table
// lives and dies with the function; nothing saves or restores it.
//
// Kept outside the descriptors, because they are not facts of one C name:
// the scopes (source name -> C local, per lexical scope, including the
// "view:" entries of declareViews), escapeKeys (C local -> the source name
// the escape sets know), cellNames (source names this function keeps in
// cells) and, in ownership.h, the escape sets (keyed by source name) and the
// ordered owned* lists and temporary stacks, whose order is the release
// order.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/types.h"

namespace vorn::codegen {

// The handle of one list value: the C expressions of its element array and
// length, its capacity and element kinds, and whose storage it is. A handle
// with neither flag set is fixed local storage (a stack array).
struct listRef {
  std::string data, len;
  long long cap = 0;     // static capacity of a fixed array, 0 otherwise
  std::string capExpr;   // C capacity expression
  ctype valT = kInt;     // element kind
  ctype elemT = kInt;    // inner element kind of a list of lists
  ctype mapValT = kInt;  // value kind of the maps of a list of maps
  bool borrowed = false;
  bool heap = false;
  std::string capacityExpr() const {
    if (!capExpr.empty()) return capExpr;
    return std::to_string(cap < 1 ? 1 : cap);
  }
};

// The handle of one map value with Str keys. `local` marks stack arrays (a
// literal's storage, also the one-slot arrays of an empty literal, whose
// cap is 0 like heap storage's): they are never retained or released.
struct mapRef {
  std::string keys, vals, len;
  long long cap = 0;
  ctype valT = kInt;
  ctype elemT = kInt;
  std::string capExpr;
  bool borrowed = false;
  bool local = false;
};

// What the generator knows of one C local, or of the C text of a value a
// temporary or a closure environment holds. Each fact is recorded by the
// lowering that makes the value and is absent (an empty optional, a false
// flag) otherwise; a name may carry several facts at once (a class-valued
// capture has its kind, class key and environment alias; a Match-callback
// local its kind, arity and callback flag).
struct localInfo {
  // The kind of the declared local (declare); a name declared again must
  // keep its kind.
  std::optional<ctype> kind;
  // ---- storage
  std::optional<listRef> list;  // List handle of a binding, loop view or named temporary
  std::optional<mapRef> map;    // Map handle, likewise
  // The carrier shape of an Option or Result local or temporary.
  std::optional<carrierInfo> carrier;
  std::optional<std::string> classKey;  // class of a class-valued local or text
  std::optional<std::string> enumKey;   // enum of an enum-valued local or text
  // The capture names of the regex that made a Match local (entry 0 the
  // whole match), which capture reads are resolved against.
  std::optional<std::vector<std::string>> matchGroups;
  // ---- function values: what calls through the local are lowered against
  std::optional<int> arity;
  std::optional<std::vector<ctype>> paramKinds;
  std::optional<ctype> retKind;
  std::optional<std::string> retLambda;  // the lifted lambda its calls return
  // The call kinds of a function value's C text.
  std::optional<funcValueSig> sig;
  // A function parameter of a specialised body: its kinds above are those
  // of the function the body was specialised for, whatever the checker
  // recorded for the generic body's calls.
  bool sigParam = false;
  // A local bound to a Match-to-Str lambda without captures, held as a plain
  // C function pointer; and the text of such a lambda's value.
  bool matchCallback = false;
  bool matchCallbackFn = false;
  // ---- where the value lives
  // The C text reads of the local become: a capture's field of the closure
  // environment, or the value behind a cell pointer.
  std::optional<std::string> envAlias;
  // A cell local (the local points at a counted cell holding a value of
  // this kind; envAlias reads through it). Released at returns as one of
  // the ownership part's ownedCells.
  std::optional<ctype> cell;
  // A cell a lifted lambda reaches through its environment: the pointer's
  // text.
  std::optional<std::string> envCell;
  // A cell standing for a binding a block makes later, which closures made
  // earlier in the block read (see declareViews).
  bool viewCell = false;
  bool param = false;  // a parameter of the function
  // ---- ownership: a Str, function or Match local bound once already, so a
  // rebinding releases the old value first. Reset with the escape sets at
  // the start of each function.
  bool strBound = false;
  bool fnBound = false;
  bool matchBound = false;
};

struct localScopes {
  // ---- lexical scopes (scope.cpp): the C local each source name reads
  struct Local {
    std::string cname;
    bool mut = false;
    // A lambda's capture: it lives in the closure's environment, outside
    // the lambda's parameter list, so a binding of its name is a new one.
    bool capture = false;
  };
  // Innermost last; the first holds the parameters. Besides source names a
  // scope holds its view cells under "view:" and the name (localInfo::viewCell).
  std::vector<Table<Local>> scopes;
  // C local of a shadowing binding or loop variable -> its name's key in
  // the escape sets (ownership.h), which know source names only.
  Table<std::string> escapeKeys;

  // ---- locals by C name (or by a temporary's C text): what each holds
  Table<localInfo> locals;
  // The descriptor of a C name or text, null when nothing was recorded.
  localInfo* lookupLocal(std::string_view cname) {
    auto it = locals.find(cname);
    return it == locals.end() ? nullptr : &it->second;
  }
  const localInfo* lookupLocal(std::string_view cname) const {
    auto it = locals.find(cname);
    return it == locals.end() ? nullptr : &it->second;
  }
  // The descriptor to record into, made empty on first use.
  localInfo& local(std::string_view cname) {
    auto it = locals.find(cname);
    if (it == locals.end()) it = locals.emplace(std::string(cname), localInfo{}).first;
    return it->second;
  }
  // One recorded fact of a name, null when that fact was not recorded.
  template <class T>
  T* localFact(std::string_view cname, std::optional<T> localInfo::*fact) {
    localInfo* l = lookupLocal(cname);
    return l && (l->*fact) ? &*(l->*fact) : nullptr;
  }
  template <class T>
  const T* localFact(std::string_view cname, std::optional<T> localInfo::*fact) const {
    const localInfo* l = lookupLocal(cname);
    return l && (l->*fact) ? &*(l->*fact) : nullptr;
  }
  bool localFlag(std::string_view cname, bool localInfo::*flag) const {
    const localInfo* l = lookupLocal(cname);
    return l && l->*flag;
  }
  const ctype* kindOf(std::string_view c) const { return localFact(c, &localInfo::kind); }
  const std::string* classKeyOf(std::string_view c) const { return localFact(c, &localInfo::classKey); }
  const std::string* enumKeyOf(std::string_view c) const { return localFact(c, &localInfo::enumKey); }
  // The class or enum key of a struct value of that kind.
  static std::optional<std::string> localInfo::*structKeyFact(ctype kind) {
    return kind == kClass ? &localInfo::classKey : &localInfo::enumKey;
  }
  const std::string* structKeyOf(std::string_view c, ctype kind) const {
    if (kind != kClass && kind != kEnum) return nullptr;
    return localFact(c, structKeyFact(kind));
  }
  const carrierInfo* carrierOf(std::string_view c) const { return localFact(c, &localInfo::carrier); }
  listRef* listOf(std::string_view c) { return localFact(c, &localInfo::list); }
  const listRef* listOf(std::string_view c) const { return localFact(c, &localInfo::list); }
  mapRef* mapOf(std::string_view c) { return localFact(c, &localInfo::map); }
  const mapRef* mapOf(std::string_view c) const { return localFact(c, &localInfo::map); }
  const std::string* envAliasOf(std::string_view c) const { return localFact(c, &localInfo::envAlias); }
  const ctype* cellOf(std::string_view c) const { return localFact(c, &localInfo::cell); }
  const std::string* envCellOf(std::string_view c) const { return localFact(c, &localInfo::envCell); }
  const int* arityOf(std::string_view c) const { return localFact(c, &localInfo::arity); }
  const std::vector<ctype>* paramKindsOf(std::string_view c) const { return localFact(c, &localInfo::paramKinds); }
  const ctype* retKindOf(std::string_view c) const { return localFact(c, &localInfo::retKind); }
  const std::string* retLambdaOf(std::string_view c) const { return localFact(c, &localInfo::retLambda); }
  const std::vector<std::string>* matchGroupsOf(std::string_view c) const {
    return localFact(c, &localInfo::matchGroups);
  }
  // The names this function keeps in counted cells (see captureInfo::boxed):
  // source names, set once from the lambda scan, so they stay outside the
  // C-name descriptors.
  std::set<std::string, std::less<>> cellNames;

  void pushScope() { scopes.emplace_back(); }
  void popScope() { scopes.pop_back(); }
  // A scope entered now and left when the guard goes, on every return path.
  struct scopeGuard {
    localScopes& g;
    explicit scopeGuard(localScopes& owner) : g(owner) {}
    scopeGuard(const scopeGuard&) = delete;
    ~scopeGuard() { g.popScope(); }
  };
  [[nodiscard]] scopeGuard enterScope() {
    pushScope();
    return scopeGuard{*this};
  }
  std::string resolveName(std::string_view source) const;
  // Whether a binding of the name is visible here. A piece is not checked,
  // so it may name a binding whose block has ended: its C local still
  // exists, but the interpreter no longer sees it.
  bool bound(std::string_view source) const;
  // The C local a binding writes; `own` when the binding belongs to the
  // current scope (a new binding, or the scope's own one again) rather than
  // assigning a mutable binding of an enclosing scope.
  struct Target {
    std::string cname;
    bool own = true;
  };
  // The local a binding of the name would write when it is the one the
  // name reads now; empty when the binding would make a new local.
  std::string rebindsLocal(const std::string& source, bool mut) const;
  void enterBinding(const std::string& source, const Target& t, bool mut);
  const std::string& escapeKey(const std::string& cname) const;

  // ---- function-value locals
  // The text a function value's calls read: the environment's field of a
  // capture, else the value itself.
  std::string resolveFuncRef(const std::string& v) const;
  const funcValueSig* fnSigOf(const std::string& text);
  // A function local bound to `value` takes over the call kinds recorded
  // for the value (its signature, arity, parameter and result kinds).
  void noteFnLocal(const std::string& cname, const std::string& value);
};

}  // namespace vorn::codegen
