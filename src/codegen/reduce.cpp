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

bool isListScalarMethod(std::string_view n) {
  static constexpr std::string_view kNames[] = {"len", "count", "is_empty", "sum", "min", "max", "contains", "join"};
  for (std::string_view k : kNames)
    if (k == n) return true;
  return false;
}

std::string listElemLess(ctype k, const std::string& a, const std::string& b) {
  return k == kStr ? "strcmp(" + a + ", " + b + ") < 0" : a + " < " + b;
}

std::string listElemEq(ctype k, const std::string& a, const std::string& b) {
  return k == kStr ? "strcmp(" + a + ", " + b + ") == 0" : a + " == " + b;
}

ValOr cgen::listScalar(const std::string& nm, const ast::Node* recv, const std::vector<ast::Expr*>& args,
                       const ast::CallExpr* c) {
  const bool noArgs = nm == "len" || nm == "count" || nm == "is_empty" || nm == "sum" || nm == "min" || nm == "max";
  if (noArgs && !args.empty()) return failAt(c, nm + " expects no arguments" + got(args.size()));
  if (!noArgs && args.size() != 1) return failAt(c, nm + " expects 1 argument" + got(args.size()));
  auto lr = list(recv);
  if (!lr) return fail(lr.error());
  const listRef L = *lr;
  const std::string elem = L.data + "[";
  if (nm == "len" || nm == "count") return Val{L.len, kInt};
  if (nm == "is_empty") return Val{"(" + L.len + " == 0)", kBool};
  if (nm == "sum") {
    if (!numeric(L.valT))
      return failAt(c, "sum requires List[Int] or List[Float] for codegen, got " + listName(L.valT));
    std::string a = newTempName();
    decls += cDecl(L.valT, a);
    line(a + (L.valT == kFloat ? " = 0.0;" : " = 0;"));
    std::string i = openLoop(L.len);
    std::string e = elem + i + "]";
    line(L.valT == kFloat ? a + " = " + a + " + " + e + ";" : a + " = vorn_add(" + a + ", " + e + ");");
    closeLoop();
    return Val{a, L.valT};
  }
  if (nm == "min" || nm == "max") {
    if (!numeric(L.valT))
      return failAt(c, nm + " requires List[Int] or List[Float] for codegen, got " + listName(L.valT));
    line("if (" + L.len + " == 0) { vorn_panic(\"" + nm + " of an empty list\"); }");
    std::string b = newTempName();
    decls += cDecl(L.valT, b);
    line(b + " = " + elem + "0];");
    std::string i = newTemp();
    line("for (" + i + " = 1; " + i + " < " + L.len + "; " + i + " = vorn_add(" + i + ", 1)) {");
    indentIn();
    std::string e = elem + i + "]";
    line("if (" + e + (nm == "max" ? " > " : " < ") + b + ") {");
    indentIn();
    line(b + " = " + e + ";");
    closeLoop();
    closeLoop();
    return Val{b, L.valT};
  }
  if (nm == "contains") {
    if (!comparable(L.valT)) return failAt(c, "contains is unsupported for " + listName(L.valT) + " in codegen");
    TextOr a = exprOfType(args[0], L.valT, "contains argument");
    if (!a) return fail(a.error());
    std::string n = newTempName();
    decls += cDecl(L.valT, n);
    line(n + " = " + *a + ";");
    std::string f = newTemp();
    line(f + " = 0;");
    std::string i = openLoop(L.len);
    line("if (" + listElemEq(L.valT, elem + i + "]", n) + ") { " + f + " = 1; break; }");
    closeLoop();
    // A fresh needle lives only for the search.
    if (L.valT == kStr && strInitFresh(args[0])) line("vorn_release(" + n + ");");
    return Val{f, kBool};
  }
  if (nm == "join") {
    if (L.valT != kStr) return failAt(c, "join requires List[Str] for codegen, got " + listName(L.valT));
    TextOr s = exprOfType(args[0], kStr, "join separator");
    if (!s) return fail(s.error());
    std::string p = materializeStrTemp(*s);
    // One allocation sized from all the pieces: no intermediate texts.
    std::string r = materializeStrTemp("vorn_join(" + L.data + ", " + L.len + ", " + p + ")");
    if (strInitFresh(args[0])) line("vorn_release(" + p + ");");
    return Val{r, kStr};
  }
  return failAt(c, "method \"" + nm + "\" is unsupported in value position for codegen");
}

}  // namespace vorn::codegen
