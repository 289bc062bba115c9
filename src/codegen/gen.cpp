// Emission core of the generator state beyond the emitter's own text:
// hoisted declarations of locals by kind, interned Str literals, the Str form
// of a value and the kinds the checker recorded. Everything a lowering
// writes goes through `line` or into `decls` (emitter.h), so declarations
// always precede the statements of a function whatever order they were made
// in.
#include <charconv>

#include "codegen/cgen.h"
#include "codegen/generics.h"
#include "text/format.h"
#include "typecheck/info.h"

namespace vorn::codegen {

cgen::cgen(std::string alias, const typecheck::TypeInfo* info, const Table<ast::SubDecl*>& subs, const cgShared& sh)
    : moduleAlias(std::move(alias)), info(info), subs(subs), shared(sh) {}

const typecheck::TypeInfo* cgen::infoOf(const ast::Node* decl) const {
  const std::string& unit = unitOf(decl);
  if (unit == moduleAlias || !shared.infos) return info;
  auto it = shared.infos->find(unit);
  return it == shared.infos->end() ? info : it->second;
}

void cgen::declare(const std::string& cname, std::string_view source, ctype kind, const ast::Node* node) {
  if (auto* it = kindOf(cname)) {
    if (*it != kind)
      refuse(node, Rule::rebind,
             "codegen cannot rebind " + std::string(source) + " from " + std::string(name(*it)) + " to " +
                 std::string(name(kind)) + ": give the " + std::string(name(kind)) + " value a name of its own");
    return;
  }
  local(cname).kind = kind;
  if (kind != kFunc) {
    decls += cDecl(kind, cname);
    return;
  }
  if (localFlag(cname, &localInfo::matchCallback)) {
    decls += "\tconst char* (*" + cname + ")(vorn_match_t*) = NULL;\n";
  } else if (paramKindsOf(cname) || arityOf(cname)) {
    decls += "\tvorn_fn_t " + cname + " = {0};\n";
  } else {
    refuse(node, Rule::internal, "function variable " + std::string(source) + " has unknown arity");
  }
}

std::string cgen::internStr(std::string_view text) {
  if (text.empty()) return "VORN_EMPTY_STR";
  return shared.strs->ref(text);
}

std::string cgen::toStr(const std::string& x, ctype kind) {
  // A text these kinds print without reading is still run when it calls
  // something: `print(f())` of a Unit sub calls f, as the interpreter does.
  if ((kind == kUnit || kind == kFunc || kind == kMatch || kind == kBush) && !plainText(x))
    line("(void)(" + x + ");");
  switch (kind) {
    case kBool: return "vorn_bool_str(" + x + ")";
    case kStr: return x;
    case kFloat: return "vorn_float_str(" + x + ")";
    case kUnit: return internStr("()");
    case kFunc: return internStr("<function>");
    case kMatch: return internStr("<match>");
    case kBush: return internStr("<bush>");
    case kRegex: return "vorn_concat(vorn_concat(\"/\", " + x + "), \"/\")";
    default: return "vorn_int_str(" + x + ")";
  }
}

const typecheck::Type* cgen::checkedType(const ast::Node* e) const {
  namespace tc = typecheck;
  if (!e) return nullptr;
  const tc::Type* t = nullptr;
  // The checker records a method-form call against the built-in method of
  // its name; the back end calls the user sub, whose result holds.
  const ast::SubDecl* sub = nullptr;
  if (auto* c = ast::dynCast<ast::CallExpr>(e)) sub = methodFormSub(c);
  if (sub) {
    const tc::Func* sig = tc::SubSig(info, sub);
    t = sig ? sig->Ret : nullptr;
  } else {
    t = tc::TypeOf(info, e);
  }
  if (t && shared.specBindings && typeHasOpenParams(t)) t = tc::SubstituteTypeParams(t, *shared.specBindings);
  if (!t || tc::openType(t)) return nullptr;
  return t;
}

void cgen::refuseOpenType(const ast::Node* e) const {
  if (!e || !typecheck::isUnknown(typecheck::TypeOf(info, e))) return;
  auto* id = ast::dynCast<ast::IdentExpr>(e);
  std::string what = id ? id->Name : std::string(constructWords(e));
  refuse(e, Rule::lambdaParamTypes,
         "codegen does not know the type of " + what +
             ", which the checker left open; annotate the lambda's parameter types");
}

ctype cgen::checkedScalarType(const ast::Node* e, ctype fallback) const {
  Found k = ctypeFromCheckedType(checkedType(e));
  return k.found ? k.kind : fallback;
}

ctype cgen::checkedResultDeclType(const ast::Node* e, ctype fallback) const {
  Found k = ctypeFromCheckedType(checkedType(e));
  if (!k.found || (k.kind == kUnit && fallback != kUnit)) return fallback;
  return k.kind;
}



[[noreturn]] void refuseCallbackForm(const ast::Node* n, std::string_view builtin) {
  refuse(n, Rule::callbackForm,
         std::string(builtin) + " requires a lambda written in place for codegen, not a function value or a named "
                                "sub: write a lambda that calls it");
}

[[noreturn]] void notSupported(const ast::Node* n, Rule why, std::string_view what) {
  refuse(n, why, "codegen does not support " + std::string(what) + " yet");
}

}  // namespace vorn::codegen
