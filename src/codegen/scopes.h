// What the generator knows about the locals of the function being compiled:
// the lexical scopes that map each source name to the C local it reads, and
// the tables that describe a C local (or a temporary's C text) by what it
// holds. A lowering that makes a local enters it here; a lowering that reads
// a name asks here what the name's local is. The tables are keyed by C name
// and kept side by side; each local's entries are written by the lowering
// of its kind (storage.cpp for lists and maps, carriers.cpp for Options and
// Results, classes.cpp, enums.cpp, lambda.cpp for function values) and by
// compileSub for parameters and captures.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/types.h"

namespace vorn::codegen {

template <class V>
using Table = std::map<std::string, V, std::less<>>;

// The function-value signature of a parameter of a specialised body.
struct funcValueSig {
  std::vector<ctype> params;
  ctype ret = kInt;
  std::string retLambda;  // the lifted lambda a Func result is a closure of
};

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
  // scope holds its view cells under "view:" and the name (viewCells).
  std::vector<Table<Local>> scopes;
  // C local of a shadowing binding or loop variable -> its name's key in
  // the escape sets (ownership.h), which know source names only.
  Table<std::string> escapeKeys;

  // ---- locals by C name: what each holds
  // The kind of every declared local (declare); a name declared again must
  // keep its kind.
  Table<ctype> vars;
  // Function-value locals: their arity, parameter kinds and result kind,
  // which calls through them are lowered against.
  Table<int> fnArity;
  Table<std::vector<ctype>> fnParamTypes;
  Table<ctype> fnRetType;
  // Function parameters of a specialised body: their kinds above are those
  // of the function the body was specialised for, whatever the checker
  // recorded for the generic body's calls.
  std::set<std::string, std::less<>> fnSigParams;
  // C text of a function value -> its call kinds.
  Table<funcValueSig> fnSigs;
  // Function local -> the lifted lambda its calls return.
  Table<std::string> fnRetLambda;
  // Class-valued locals and texts -> their class key.
  Table<std::string> classVars;
  // Enum-valued locals and texts -> their enum key.
  Table<std::string> enumVars;
  // Option and Result locals and temporaries -> their carrier shape.
  Table<carrierInfo> carriers;
  // Match locals -> the capture names of the regex that made them (entry 0
  // the whole match), which capture reads are resolved against.
  Table<std::vector<std::string>> matchGroups;
  // Locals bound to a Match-to-Str lambda without captures, held as plain C
  // function pointers, and the texts of such lambdas' values.
  std::set<std::string, std::less<>> matchCallbacks;
  std::set<std::string, std::less<>> matchCallbackFns;
  // C local -> the C text its reads become: a capture's field of the
  // closure environment, or the value behind a cell pointer.
  Table<std::string> envAliases;
  // Bindings held in counted cells (see captureInfo::boxed): the names this
  // function keeps in cells, its cell locals with their value kinds (the
  // local points at the cell, envAliases reads the value through it), and
  // the cells a lifted lambda reaches through its environment (C name ->
  // the pointer's text). The cell locals released at returns are the
  // ownership part's ownedCells.
  std::set<std::string, std::less<>> cellNames;
  Table<ctype> cells;
  Table<std::string> envCells;
  // Cells standing for a binding a block makes later, which closures made
  // earlier in the block read (see declareViews); each scope holds its own
  // under "view:" and the name.
  std::set<std::string, std::less<>> viewCells;
  std::set<std::string, std::less<>> params;  // C names of the parameters
  // List and Map handles of bindings, loop views and named temporaries.
  Table<listRef> lists;
  Table<mapRef> maps;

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
