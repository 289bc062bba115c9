// The body of a lambda inlined where it is applied (the list transforms and
// queries, sort_by, the Option/Result lambda methods, replace_with), and the
// ways out of it. As in the interpreter, where such a lambda is a function
// called by the built-in, a `return` or a failing `?` in its body ends the
// lambda's call, not the enclosing sub: the value is stored in a result
// local of the lambda and a jump goes to the end of its inlined body, where
// the value it yields by its tail lands in the same local. Such a result
// owns a Str it holds (the lambda's value counts as fresh) and whatever
// counted payloads a carrier it holds refers to; what the body left pending
// is released on every way out.
// Tested by tests/programs/native/inline_exits.vorn.
#include "codegen/cgen.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {

// The expression that gives an inline lambda its value by its tail.
const ast::Node* lambdaTail(const ast::LambdaExpr* l) {
  if (l->ExprBody) return l->ExprBody;
  if (!l->Body || l->Body->Stmts.empty()) return nullptr;
  if (auto* es = ast::dynCast<ast::ExprStmt>(l->Body->Stmts.back())) return es->Expr;
  return nullptr;
}

bool exitKind(ctype k) { return k == kInt || k == kBool || k == kFloat || k == kStr || k == kUnit || k == kOptRes; }

}  // namespace

// An inlined body counts a level of call depth, as the call of the lambda
// would; its value is computed before the level is given back.
Val cgen::inlineLambdaBody(const ast::LambdaExpr* l, bool* fresh) {
  if (!l->ExprBody && !l->Body) refuse(l, Rule::checked, "empty lambda body for codegen");
  inlineExit ex;
  ex.marks = tempMarks();
  if (auto* fn = typecheck::as<typecheck::Func>(typecheck::TypeOf(info, l))) {
    declNames dn = names();
    ex.carrier = typeToCarrierInfo(fn->Ret, &dn);
  }
  // A bare constructor the body yields builds the lambda's own carrier.
  std::optional<carrierInfo> savedCarrier = expectCarrier;
  if (ex.carrier) expectCarrier = ex.carrier;
  inlineExits.push_back(std::move(ex));
  line("VORN_ENTER_CALL();");
  ++inlineFrames;
  // The body runs once per element of the loop it is inlined into: a
  // binding in it gives back what the previous pass bound.
  ++loopDepth;
  Val v;
  bool returned = false;
  // Whether the value is a new reference is told by its tail expression
  // while the names it reads (the parameter, the body's own bindings) are
  // still in scope: a lone "$_" piece is the parameter's own text.
  if (l->ExprBody) {
    v = expr(l->ExprBody);
    if (fresh) *fresh = strInitFresh(l->ExprBody);
  } else {
    pushScope();
    Tail t = emitStmts(l->Body->Stmts, fresh);
    popScope();
    returned = t.returned;
    v = Val{t.text, t.kind};
  }
  --loopDepth;
  --inlineFrames;
  expectCarrier = savedCarrier;
  ex = std::move(inlineExits.back());
  inlineExits.pop_back();
  if (!ex.result.empty()) {
    // Some way out jumped to the end: the tail's value joins it in the
    // result, and what the body left pending goes before the paths meet.
    if (!returned)
      storeInlineExit(ex, v, lambdaTail(l), l);
    if (!ex.declared)
      refuse(ex.open.front().second, Rule::untypedConstructor,
             "codegen cannot tell the Option/Result type of the lambda `?` leaves");
    releaseTempsFrom(ex.marks);
    line(ex.result + "_end:;");
    if (ex.kind == kOptRes) adoptCarrierStrs(ex.result, *carrierOf(ex.result));
    if (fresh) *fresh = true;
    v = Val{ex.result, ex.declared ? ex.kind : kNever};
  }
  pin(v);
  line("vorn_call_depth--;");
  return v;
}

// The value stored in the lambda's result local, which takes a reference
// of its own to a Str or to the counted payloads of a carrier; the local is
// declared by the first value stored.
void cgen::storeInlineExit(inlineExit& ex, const Val& v, const ast::Node* e, const ast::Node* at) {
  if (v.kind == kNever) return;
  if (!exitKind(v.kind))
    refuse(at, Rule::returnKind,
           "codegen does not support an inline lambda that returns early with a " + std::string(name(v.kind)) +
               " value");
  const carrierInfo* car = nullptr;
  if (v.kind == kOptRes) {
    auto it = carrierOf(v.text);
    if (!it) refuse(at, Rule::internal, "codegen lost track of an Option/Result value");
    car = it;
  }
  if (!ex.declared) {
    for (const auto& [rec, q] : ex.open) {
      bool fits = car && car->kind == rec.kind &&
                  (rec.kind == "Option" || (car->err == rec.err && car->errKey == rec.errKey));
      if (!fits)
        refuse(at, Rule::returnKind,
               "codegen cannot build an inline lambda whose ways out give " +
                   (car ? car->cName : std::string(name(v.kind))) + " and the " + rec.kind + " a `?` leaves with");
    }
    if (car) {
      declareCarrier(*car, ex.result);
      local(ex.result).kind = kOptRes;
      local(ex.result).carrier = *car;
    } else {
      decls += cDecl(v.kind, ex.result);
    }
    ex.kind = v.kind;
    ex.declared = true;
  } else if (v.kind != ex.kind || (car && carrierOf(ex.result)->cName != car->cName)) {
    std::string got = car ? car->cName : std::string(name(v.kind));
    std::string held = ex.kind == kOptRes ? carrierOf(ex.result)->cName : std::string(name(ex.kind));
    refuse(at, Rule::returnKind, "codegen cannot build an inline lambda whose ways out give " + held + " and " + got);
  }
  line(ex.result + " = " + v.text + ";");
  if (car) {
    retainCarrierStrs(ex.result, *car);
  } else if (v.kind == kStr) {
    if (!e || !strInitFresh(e)) line("vorn_retain(" + ex.result + ");");
    else transferStrTemp(v.text, 0);
  }
}

// A way out of the innermost inlined lambda: the value is stored, what the
// body left pending is released (and stays pending for the path that goes
// on), and the jump goes to the lambda's end.
void cgen::leaveInline(const Val& v, const ast::Node* e, const ast::Node* at) {
  if (v.kind == kNever) return;  // it leaves by a panic already
  inlineExit& ex = inlineExits.back();
  if (ex.result.empty()) ex.result = newTempName();
  storeInlineExit(ex, v, e, at);
  releaseListTempsFrom(ex.marks.lists, true);
  releaseMapTempsFrom(ex.marks.maps, true);
  releaseFnTempsFrom(ex.marks.fns, true);
  line("goto " + ex.result + "_end;");
}

// `return` inside an inlined lambda. A bare constructor builds the
// lambda's own carrier, as far as it is known.
void cgen::inlineReturn(const ast::ReturnStmt* r) {
  if (!r->Value) return leaveInline(Val{"0LL", kUnit}, nullptr, r);
  const inlineExit& ex = inlineExits.back();
  std::optional<carrierInfo> saved = expectCarrier;
  if (ex.declared && ex.kind == kOptRes) expectCarrier = *carrierOf(ex.result);
  else if (ex.carrier) expectCarrier = ex.carrier;
  Val v = expr(r->Value);
  expectCarrier = saved;
  return leaveInline(v, r->Value, r);
}

// The carrier a failing `?` inside an inlined lambda leaves it with: the one
// its other ways out gave, else the lambda's result as the checker typed it;
// none while neither is known (the checker leaves the Ok kind of an
// and_then callback open until its tail).
std::optional<carrierInfo> cgen::inlineExitCarrier(const ast::Node* at) {
  const inlineExit& ex = inlineExits.back();
  if (ex.declared) {
    if (ex.kind != kOptRes)
      refuse(at, Rule::checked,
             "`?` requires the enclosing lambda to return Option or Result, but it returns " +
                 std::string(name(ex.kind)));
    return *carrierOf(ex.result);
  }
  return ex.carrier;
}

// A failing `?` whose lambda's carrier is not known yet: it sets the tag
// (and the error of a Result) of the result local, which a later way out
// declares; that one must be a carrier of the same kind and error.
Val cgen::inlineQuestionOpen(const ast::QuestionExpr* q, const std::string& x, const carrierInfo& rec) {
  inlineExit& ex = inlineExits.back();
  if (ex.result.empty()) ex.result = newTempName();
  ex.open.push_back({rec, q});
  const bool option = rec.kind == "Option";
  const std::string& r = ex.result;
  line("if (" + x + ".tag == " + (option ? "0LL" : "1LL") + ") {");
  indentIn();
  if (option) {
    line(r + ".tag = 0;");
  } else {
    line(r + ".tag = 1; " + r + ".err = " + x + ".err;");
    for (const countedRef& c : countedRefs(r + ".err", rec.err, rec.errKey))
      line((c.cond.empty() ? "" : "if (" + c.cond + ") ") + "vorn_retain(" + c.expr + ");");
  }
  releaseListTempsFrom(ex.marks.lists, true);
  releaseMapTempsFrom(ex.marks.maps, true);
  releaseFnTempsFrom(ex.marks.fns, true);
  line("goto " + r + "_end;");
  indentOut();
  line("}");
  return payloadVal(x + (option ? ".val" : ".ok"), rec.ok, rec.okKey);
}

}  // namespace vorn::codegen
