// filter and map over a list: one pass over the receiver with the lambda's
// body inlined, its parameter bound to a local of its own, the result sized
// once from the receiver. The list, map and closure temporaries a pass makes
// are released at its end, once its value is kept.
#include <string>

#include "codegen/cgen.h"

namespace vorn::codegen {

namespace {

bool elementKind(ctype k) { return k == kInt || k == kBool || k == kStr || k == kFloat; }

}  // namespace

listRef cgen::listTransform(const std::string& nm, const ast::Node* recv,
                            const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (args.size() != 1) refuse(c, Rule::checked, nm + " expects 1 argument, got " + std::to_string(args.size()));
  auto* lam = ast::dynCast<ast::LambdaExpr>(args[0]);
  if (!lam) refuseCallbackForm(c, nm);
  const listRef L = list(recv);
  if (L.valT == kList) refuse(c, Rule::nestedQuery, nm + " is not yet supported for List[List] receivers in codegen");
  if (L.valT == kMap) refuse(c, Rule::nestedQuery, nm + " is not yet supported for List[Map] receivers in codegen");
  if (lam->Params.size() > 1) refuse(c, Rule::checked, "codegen supports topic or single-parameter lambdas only");
  scopeGuard scope = enterScope();
  std::string p = inlineParam(lam->Params.empty() ? "$_" : lam->Params[0]->Name, L.valT, c);
  if (isBuiltin(nm, Builtin::Filter)) {
    listRef R = freshListLike(L.valT, L);
    // Every evaluation starts empty, also on later passes of an outer loop.
    line(R.len + " = 0;");
    std::string i = openLoop(L.len);
    line(p + " = " + L.data + "[" + i + "];");
    const TempMarks marks = tempMarks();
    Val v = inlineLambdaBody(lam);
    if (v.kind != kBool && v.kind != kNever)
      refuse(c, Rule::genericBuiltin, "filter predicate must be Bool for codegen");
    line("if (" + v.text + ") {");
    indentIn();
    line(R.data + "[" + R.len + "] = " + p + ";");
    if (R.heap && R.valT == kStr) line("vorn_retain(" + R.data + "[" + R.len + "]);");
    line(R.len + " = vorn_add(" + R.len + ", 1);");
    closeLoop();
    releaseTempsFrom(marks);
    closeLoop();
    registerListTemp(R);
    return R;
  }
  // The result's kind is known only after the body: its storage line goes
  // in front of the loop once it is.
  const std::size_t before = body.size();
  const std::string at = indent;
  std::string i = openLoop(L.len);
  line(p + " = " + L.data + "[" + i + "];");
  const TempMarks marks = tempMarks();
  bool fresh = false;
  Val v = inlineLambdaBody(lam, &fresh);
  if (!elementKind(v.kind))
    refuse(c, Rule::collectionOfValues,
           "codegen does not support map producing List[" + std::string(name(v.kind)) + "]");
  // A Str result is always counted storage, so the texts it holds are
  // released with it.
  listRef R;
  if (L.cap != 0 && v.kind != kStr) {
    R = freshList(L.cap, v.kind);
  } else {
    R = freshDynamicListVar(L.capacityExpr(), v.kind);
    std::string t(scalarCType(v.kind));
    body.insert(before, at + R.data + " = (" + t + "*)vorn_arr_alloc(" +
                            (v.kind == kStr ? "VORN_KIND_ARR_STR" : "VORN_KIND_ARR_SCALAR") + ", sizeof(" + t +
                            "), " + L.capacityExpr() + ");\n");
  }
  line(R.data + "[" + i + "] = " + v.text + ";");
  if (v.kind == kStr && !fresh) line("vorn_retain(" + R.data + "[" + i + "]);");
  releaseTempsFrom(marks);
  closeLoop();
  line(R.len + " = " + L.len + ";");
  registerListTemp(R);
  return R;
}

}  // namespace vorn::codegen
