// Lexical scopes of bindings. A binding without `mut` assigns to the
// nearest enclosing mutable binding of its name, and otherwise makes a new
// binding in its own block that shadows an outer one for the rest of that
// block; `mut` always makes a new binding. Every live binding has its own C
// local: the first binding of a name in a function gets the name's C form
// (`mangle`), a binding that shadows a live outer one a fresh "vt%d" local,
// so the outer value is intact when the inner block ends, as in the
// interpreter. Bindings of sibling blocks reuse one local, whose kind the
// first of them fixes. The lookups are the scopes part's (scopes.h); the
// two targets that may need a fresh local take it from the emitter.
#include "codegen/cgen.h"

namespace vorn::codegen {

std::string localScopes::resolveName(std::string_view source) const {
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (auto found = it->find(source); found != it->end()) return found->second.cname;
  return mangle(source);
}

bool localScopes::bound(std::string_view source) const {
  for (const auto& scope : scopes)
    if (scope.contains(source)) return true;
  return false;
}

cgen::Target cgen::bindingTarget(const std::string& source, bool mut) {
  if (!scopes.empty())
    if (auto here = scopes.back().find(source); here != scopes.back().end())
      return {here->second.cname, true};  // this scope's own binding: replaced or assigned
  const Local* outer = nullptr;
  for (auto it = scopes.rbegin(); it != scopes.rend() && !outer; ++it)
    if (auto found = it->find(source); found != it->end()) outer = &found->second;
  if (!outer) return {mangle(source), true};
  if (!mut && outer->mut) return {outer->cname, false};  // assigns the outer binding
  std::string shadow = newTempName();
  escapeKeys[shadow] = mangle(source);
  return {shadow, true};
}

// A loop variable borrows each element in turn: a C local of its own that
// nothing owns, so no other binding of its name (a sibling block's, one
// after the loop) ever releases the element it last held, and its name
// stays releasable everywhere else.
cgen::Target cgen::loopVarTarget(const std::string& source) {
  std::string c = newTempName();
  escapeKeys[c] = mangle(source) + "#loop";
  return {c, true};
}

std::string localScopes::rebindsLocal(const std::string& source, bool mut) const {
  if (!scopes.empty())
    if (auto here = scopes.back().find(source); here != scopes.back().end()) return here->second.cname;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (auto found = it->find(source); found != it->end()) return !mut && found->second.mut ? found->second.cname : "";
  return "";
}

void localScopes::enterBinding(const std::string& source, const Target& t, bool mut) {
  if (scopes.empty() || !t.own) return;
  Local& l = scopes.back()[source];
  l.cname = t.cname;
  l.mut = mut || l.mut;
}

const std::string& localScopes::escapeKey(const std::string& cname) const {
  auto it = escapeKeys.find(cname);
  return it == escapeKeys.end() ? cname : it->second;
}

// ---- function-value locals

const funcValueSig* localScopes::fnSigOf(const std::string& text) {
  return localFact(text, &localInfo::sig);
}

void localScopes::noteFnLocal(const std::string& cname, const std::string& value) {
  if (const funcValueSig* sig = fnSigOf(value)) {
    local(cname).arity = static_cast<int>(sig->params.size());
    local(cname).paramKinds = sig->params;
    local(cname).retKind = sig->ret;
    if (!sig->retLambda.empty()) local(cname).retLambda = sig->retLambda;
    return;
  }
  if (auto* l = retLambdaOf(value)) local(cname).retLambda = *l;
  if (auto* a = arityOf(value)) local(cname).arity = *a;
  if (auto* p = paramKindsOf(value)) local(cname).paramKinds = *p;
  if (auto* r = retKindOf(value)) local(cname).retKind = *r;
  if (!arityOf(cname)) local(cname).arity = 0;
}

std::string localScopes::resolveFuncRef(const std::string& v) const {
  if (auto* a = envAliasOf(v)) return *a;
  return v;
}

}  // namespace vorn::codegen
