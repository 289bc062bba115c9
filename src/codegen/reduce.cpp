// The list queries that fold a list to one value: its length, sum,
// extremes, membership and joined text. Each is a C expression over the
// length or one inline loop over the elements.
#include <string>

#include "codegen/cgen.h"

namespace vorn::codegen {

namespace {

bool numeric(ctype k) { return k == kInt || k == kFloat; }
bool comparable(ctype k) { return k == kInt || k == kBool || k == kStr || k == kFloat; }
std::string listName(ctype k) { return "List[" + std::string(name(k)) + "]"; }
std::string got(std::size_t n) { return ", got " + std::to_string(n); }

}  // namespace

bool isListScalarMethod(std::string_view n) { return builtinHas(n, kListScalar); }

std::string listElemLess(ctype k, const std::string& a, const std::string& b) {
  return k == kStr ? "strcmp(" + a + ", " + b + ") < 0" : a + " < " + b;
}

std::string listElemEq(ctype k, const std::string& a, const std::string& b) {
  return k == kStr ? "strcmp(" + a + ", " + b + ") == 0" : a + " == " + b;
}

// An inline lambda's parameter always gets a C local of its own, in a scope
// of its own: sharing the local of an outer binding of the same name would
// overwrite that binding's value on every pass.
std::string cgen::inlineParam(std::string_view source, ctype kind, const ast::Node* node) {
  std::string cname = newTempName();
  declare(cname, source, kind, node);
  escapeKeys[cname] = mangle(source);
  scopes.back()[std::string(source)] = Local{cname, false};
  return cname;
}

// each, find and reduce: one loop with the lambda's body inlined, its
// parameters bound to locals of their own for the loop's passes. The list,
// map and closure temporaries a pass makes are released at its end, once
// its value is kept.
Val cgen::listLambdaQuery(const std::string& nm, const ast::Node* recv, const std::vector<ast::Expr*>& args,
                          const ast::CallExpr* c) {
  const std::size_t want = isBuiltin(nm, Builtin::Reduce) ? 2 : 1;
  if (args.size() != want)
    refuse(c, Rule::checked, nm + (want == 2 ? " expects 2 arguments" : " expects 1 argument") + got(args.size()));
  auto* lam = ast::dynCast<ast::LambdaExpr>(args.back());
  if (!lam) refuseCallbackForm(c, nm);
  const std::size_t params = isBuiltin(nm, Builtin::Reduce) ? 2 : 1;
  if (isBuiltin(nm, Builtin::Reduce) && lam->Params.size() != 2)
    refuse(c, Rule::checked,
           "reduce lambda must take two parameters (accumulator, element), got " + std::to_string(lam->Params.size()));
  if (lam->Params.size() > params) refuse(c, Rule::checked, "codegen supports topic or single-parameter lambdas only");
  const listRef L = list(recv);
  if (L.valT == kList) refuse(c, Rule::nestedQuery, nm + " is not yet supported for List[List] receivers in codegen");
  if (L.valT == kMap) refuse(c, Rule::nestedQuery, nm + " is not yet supported for List[Map] receivers in codegen");
  if (isBuiltin(nm, Builtin::Find) && !comparable(L.valT))
    refuse(c, Rule::nestedQuery, "find is unsupported for List[" + std::string(name(L.valT)) + "] in codegen");
  scopeGuard scope = enterScope();
  Val r = isBuiltin(nm, Builtin::Reduce) ? reduceLoop(L, args[0], lam, c) : eachOrFind(nm, L, lam, c);
  return r;
}

Val cgen::eachOrFind(const std::string& nm, const listRef& L, const ast::LambdaExpr* lam, const ast::CallExpr* c) {
  std::string o;
  carrierInfo info{"Option", L.valT, kUnit, "vorn_opt_" + std::string(ctypeTag(L.valT)), {}};
  if (isBuiltin(nm, Builtin::Find)) {
    o = newCarrierTemp(info);
    line(o + ".tag = 0; " + o + ".val = " + carrierZero(L.valT) + ";");
  }
  std::string x = inlineParam(lam->Params.empty() ? "$_" : lam->Params[0]->Name, L.valT, c);
  std::string i = openLoop(L.len);
  line(x + " = " + L.data + "[" + i + "];");
  const TempMarks marks = tempMarks();
  bool fresh = false;
  Val v = inlineLambdaBody(lam, &fresh);
  if (isBuiltin(nm, Builtin::Each)) {
    // The body's value is dropped; a fresh text it made goes with it.
    if (v.kind == kStr && fresh) line("vorn_release(" + v.text + ");");
    else if (!v.text.empty()) line("(void)(" + v.text + ");");
    releaseTempsFrom(marks);
    closeLoop();
    return Val{"0LL", kUnit};
  }
  if (v.kind != kBool && v.kind != kNever)
    refuse(c, Rule::genericBuiltin, "find predicate must be Bool for codegen");
  // What the pass made is released before the test, also on the pass that
  // finds the element and leaves the loop.
  if (tempsSince(marks)) {
    std::string h = newTemp();
    line(h + " = " + v.text + ";");
    releaseTempsFrom(marks);
    v.text = h;
  }
  line("if (" + v.text + ") {");
  indentIn();
  line(o + ".tag = 1; " + o + ".val = " + x + ";");
  line("break;");
  closeLoop();
  closeLoop();
  local(o).carrier = info;
  return Val{o, kOptRes};
}

// A Str accumulator holds its own reference: the initial value and every
// pass's value are retained unless fresh, and the value a pass replaces is
// released. The caller owns the final text.
Val cgen::reduceLoop(const listRef& L, const ast::Expr* init, const ast::LambdaExpr* lam, const ast::CallExpr* c) {
  Val iv = expr(init);
  const ctype k = iv.kind;
  if (!comparable(k))
    refuse(c, Rule::reduceAccumulator,
           "reduce accumulator must be Int, Bool, Str, or Float for codegen, got " + std::string(name(k)));
  std::string acc = inlineParam(lam->Params[0]->Name, k, c);
  std::string el = inlineParam(lam->Params[1]->Name, L.valT, c);
  line(acc + " = " + iv.text + ";");
  if (k == kStr && !strInitFresh(init)) line("vorn_retain(" + acc + ");");
  std::string i = openLoop(L.len);
  line(el + " = " + L.data + "[" + i + "];");
  const TempMarks marks = tempMarks();
  bool fresh = false;
  Val v = inlineLambdaBody(lam, &fresh);
  if (v.kind != k)
    refuse(c, Rule::checked,
           "reduce lambda must return the accumulator type " + std::string(name(k)) + ", got " +
               std::string(name(v.kind)));
  if (k == kStr) {
    std::string t = materializeStrTemp(v.text);
    if (!fresh) line("vorn_retain(" + t + ");");
    line("vorn_release(" + acc + ");");
    line(acc + " = " + t + ";");
  } else {
    line(acc + " = " + v.text + ";");
  }
  releaseTempsFrom(marks);
  closeLoop();
  return Val{acc, k};
}

Val cgen::listScalar(const std::string& nm, const ast::Node* recv, const std::vector<ast::Expr*>& args,
                     const ast::CallExpr* c) {
  if (isBuiltin(nm, Builtin::Each) || isBuiltin(nm, Builtin::Find) || isBuiltin(nm, Builtin::Reduce))
    return listLambdaQuery(nm, recv, args, c);
  const bool noArgs = isBuiltin(nm, Builtin::Count) || isBuiltin(nm, Builtin::IsEmpty) || isBuiltin(nm, Builtin::Sum) ||
                      isBuiltin(nm, Builtin::Min) || isBuiltin(nm, Builtin::Max);
  if (noArgs && !args.empty()) refuse(c, Rule::checked, nm + " expects no arguments" + got(args.size()));
  if (!noArgs && args.size() != 1) refuse(c, Rule::checked, nm + " expects 1 argument" + got(args.size()));
  if (isBuiltin(nm, Builtin::Count))
    if (std::optional<Val> n = splitCount(recv)) return *n;
  const listRef L = list(recv);
  const std::string elem = L.data + "[";
  if (isBuiltin(nm, Builtin::Count)) return Val{L.len, kInt};
  if (isBuiltin(nm, Builtin::IsEmpty)) return Val{"(" + L.len + " == 0)", kBool};
  if (isBuiltin(nm, Builtin::Sum)) {
    if (!numeric(L.valT))
      refuse(c, Rule::elementKind, "sum requires List[Int] or List[Float] for codegen, got " + listName(L.valT));
    std::string a = newTempName();
    decls += cDecl(L.valT, a);
    line(a + (L.valT == kFloat ? " = 0.0;" : " = 0;"));
    std::string i = openLoop(L.len);
    std::string e = elem + i + "]";
    line(L.valT == kFloat ? a + " = " + a + " + " + e + ";" : a + " = VORN_ADD(" + a + ", " + a + ", " + e + ");");
    closeLoop();
    return Val{a, L.valT};
  }
  if (isBuiltin(nm, Builtin::Min) || isBuiltin(nm, Builtin::Max)) {
    if (!numeric(L.valT))
      refuse(c, Rule::elementKind, nm + " requires List[Int] or List[Float] for codegen, got " + listName(L.valT));
    line("if (" + L.len + " == 0) { vorn_panic(\"" + nm + " of an empty list\"); }");
    std::string b = newTempName();
    decls += cDecl(L.valT, b);
    line(b + " = " + elem + "0];");
    std::string i = newTemp();
    line("for (" + i + " = 1; " + i + " < " + L.len + "; " + i + "++) {");
    indentIn();
    std::string e = elem + i + "]";
    line("if (" + e + (isBuiltin(nm, Builtin::Max) ? " > " : " < ") + b + ") {");
    indentIn();
    line(b + " = " + e + ";");
    closeLoop();
    closeLoop();
    return Val{b, L.valT};
  }
  if (isBuiltin(nm, Builtin::Contains)) {
    if (!comparable(L.valT))
      refuse(c, Rule::nestedQuery, "contains is unsupported for " + listName(L.valT) + " in codegen");
    std::string a = exprOfType(args[0], L.valT, "contains argument");
    std::string n = newTempName();
    decls += cDecl(L.valT, n);
    line(n + " = " + a + ";");
    std::string f = newTemp();
    line(f + " = 0;");
    std::string i = openLoop(L.len);
    line("if (" + listElemEq(L.valT, elem + i + "]", n) + ") { " + f + " = 1; break; }");
    closeLoop();
    // A fresh needle lives only for the search.
    if (L.valT == kStr && strInitFresh(args[0])) line("vorn_release(" + n + ");");
    return Val{f, kBool};
  }
  if (isBuiltin(nm, Builtin::Join)) {
    if (L.valT != kStr) refuse(c, Rule::elementKind, "join requires List[Str] for codegen, got " + listName(L.valT));
    std::string s = exprOfType(args[0], kStr, "join separator");
    std::string p = materializeStrTemp(s);
    // One allocation sized from all the pieces: no intermediate texts.
    std::string r = materializeStrTemp("vorn_join(" + L.data + ", " + L.len + ", " + p + ")");
    if (strInitFresh(args[0])) line("vorn_release(" + p + ");");
    return Val{r, kStr};
  }
  refuse(c, Rule::internal, "method \"" + nm + "\" is unsupported in value position for codegen");
}

}  // namespace vorn::codegen
