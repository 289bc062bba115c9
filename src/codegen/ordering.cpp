// sort, sort_by, reverse, take and drop: a reordered or shortened copy of a
// list, made when the program runs. The orderings work on an index
// permutation that the runtime's stable merge sort gives (vorn_order_int,
// _float, _str: the interpreter's own steps, so equal elements and Float
// NaNs land where they land there); no element moves until the one copying
// pass. sort_by evaluates its key lambda once per element, before sorting.
// Tested by tests/programs/native/ordering*.vorn.
#include <functional>
#include <string>

#include "codegen/cgen.h"

namespace vorn::codegen {

namespace {

bool sortable(ctype k) { return k == kInt || k == kFloat || k == kStr; }

std::string orderFn(ctype k) {
  switch (k) {
    case kFloat: return "vorn_order_float";
    case kStr: return "vorn_order_str";
    default: return "vorn_order_int";
  }
}

std::string got(std::size_t n) { return ", got " + std::to_string(n); }

}  // namespace

bool isListOrderingMethod(std::string_view n) { return builtinHas(n, kListOrdering); }

listRef cgen::listOrdering(const std::string& nm, const ast::Node* recv,
                           const std::vector<ast::Expr*>& args,
                           const ast::CallExpr* c) {
  if (isBuiltin(nm, Builtin::Sort)) return listSort(recv, args);
  if (isBuiltin(nm, Builtin::SortBy)) return listSortBy(recv, args, c);
  if (isBuiltin(nm, Builtin::Reverse)) return listReverse(recv, args);
  return listTakeDrop(isBuiltin(nm, Builtin::Take), recv, args);
}

// The one copying pass of every operation: `count` elements into storage
// shaped like the receiver's, element i read from `from(i)`. A heap result
// takes its own reference to what it holds; a fixed one borrows the
// receiver's elements for the statement, as literals do.
listRef cgen::orderedCopy(const listRef& L, const std::string& count,
                          const std::function<std::string(const std::string&)>& from) {
  listRef R = freshListLike(L.valT, L);
  std::string i = openLoop(count);
  std::string slot = R.data + "[" + i + "]";
  line(slot + " = " + from(i) + ";");
  if (R.heap) retainSlot(slot, R.valT);
  closeLoop();
  line(R.len + " = " + count + ";");
  registerListTemp(R);
  return R;
}

// The receiver's elements in the order of the permutation `o`, which is
// released after the copy.
listRef cgen::permutedCopy(const listRef& L, const std::string& o) {
  listRef R = orderedCopy(L, L.len, [&](const std::string& i) { return L.data + "[" + o + "[" + i + "]]"; });
  line("vorn_release((const void*)" + o + ");");
  return R;
}

std::string cgen::freshOrder(ctype keyKind, const std::string& keys, const std::string& n) {
  std::string o = "vo" + std::to_string(tempCounter++);
  declarePtr(decls, "int64_t", o);
  line(o + " = " + orderFn(keyKind) + "(" + keys + ", " + n + ");");
  return o;
}

listRef cgen::listSort(const ast::Node* recv, const std::vector<ast::Expr*>& args) {
  if (!args.empty()) refuse(recv, Rule::checked, "sort expects no arguments" + got(args.size()));
  const listRef L = list(recv);
  if (!sortable(L.valT))
    refuse(recv, Rule::elementKind,
           "sort requires List[Int], List[Float], or List[Str] for codegen, got List[" +
               std::string(name(L.valT)) + "]");
  return permutedCopy(L, freshOrder(L.valT, L.data, L.len));
}

// The keys go into an array of their own, one per element. Str keys sit in
// a counted Str array holding a reference to each (a fresh key is taken
// over, a borrowed one retained), so releasing the array after the sort
// frees every key the lambda made and none that it did not.
listRef cgen::listSortBy(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (args.size() != 1) refuse(c, Rule::checked, "sort_by expects 1 argument" + got(args.size()));
  auto* lam = ast::dynCast<ast::LambdaExpr>(args[0]);
  if (!lam) refuseCallbackForm(c, "sort_by");
  const listRef L = list(recv);
  if (L.valT == kList) refuse(c, Rule::nestedQuery, "sort_by is not yet supported for List[List] receivers in codegen");
  if (L.valT == kMap) refuse(c, Rule::nestedQuery, "sort_by is not yet supported for List[Map] receivers in codegen");
  if (lam->Params.size() > 1) refuse(c, Rule::checked, "codegen supports topic or single-parameter lambdas only");
  scopeGuard scope = enterScope();
  std::string p = inlineParam(lam->Params.empty() ? "$_" : lam->Params[0]->Name, L.valT, c);
  const std::string ks = "vk" + std::to_string(tempCounter++);
  // The key kind is known only after the body: the key array's allocation
  // goes in front of the loop once it is, so every evaluation (also on later
  // passes of an outer loop) starts with storage of its own.
  const std::size_t before = body.size();
  const std::string at = indent;
  std::string i = openLoop(L.len);
  line(p + " = " + L.data + "[" + i + "];");
  const TempMarks marks = tempMarks();
  bool fresh = false;
  Val v = inlineLambdaBody(lam, &fresh);
  if (!sortable(v.kind))
    refuse(c, Rule::elementKind,
           "sort_by key must be Int, Float, or Str for codegen, got " + std::string(name(v.kind)));
  const std::string t(scalarCType(v.kind));
  const bool heapKeys = v.kind == kStr || L.cap == 0;
  if (heapKeys) {
    declarePtr(decls, t, ks);
    body.insert(before, at + ks + " = (" + t + "*)vorn_arr_alloc(" + std::string(arrKind(v.kind)) + ", sizeof(" +
                            t + "), " + L.len + ");\n");
  } else {
    declareArray(v.kind, ks, L.cap);
  }
  const std::string slot = ks + "[" + i + "]";
  line(slot + " = " + v.text + ";");
  if (v.kind == kStr && !fresh) line("vorn_retain(" + slot + ");");
  // What the pass made goes once its key is kept.
  releaseTempsFrom(marks);
  closeLoop();
  std::string o = freshOrder(v.kind, ks, L.len);
  if (heapKeys) line("vorn_release((const void*)" + ks + ");");
  return permutedCopy(L, o);
}

listRef cgen::listReverse(const ast::Node* recv, const std::vector<ast::Expr*>& args) {
  if (!args.empty()) refuse(recv, Rule::checked, "reverse expects no arguments" + got(args.size()));
  const listRef L = list(recv);
  return orderedCopy(L, L.len, [&](const std::string& i) { return L.data + "[" + L.len + " - 1 - " + i + "]"; });
}

// The count is evaluated once and clamped to 0 .. length, as the
// interpreter does: a negative count takes nothing and drops nothing, one
// past the end takes or drops everything.
listRef cgen::listTakeDrop(bool take, const ast::Node* recv, const std::vector<ast::Expr*>& args) {
  const std::string nm(prelude::row(take ? Builtin::Take : Builtin::Drop).name);
  if (args.size() != 1) refuse(recv, Rule::checked, nm + " expects 1 argument" + got(args.size()));
  const listRef L = list(recv);
  std::string n = intExpr(args[0]);
  std::string a = newTemp();
  line(a + " = " + n + ";");
  line("if (" + a + " < 0) { " + a + " = 0; }");
  line("if (" + a + " > " + L.len + ") { " + a + " = " + L.len + "; }");
  if (take) return orderedCopy(L, a, [&](const std::string& i) { return L.data + "[" + i + "]"; });
  std::string b = newTemp();
  line(b + " = " + L.len + " - " + a + ";");
  return orderedCopy(L, b, [&](const std::string& i) { return L.data + "[" + a + " + " + i + "]"; });
}

}  // namespace vorn::codegen
