// Statements of one C function: statement lists and their tail value,
// bindings, returns, conditions, while loops, counting loops over ranges and
// the if chains of if-expressions. A statement list yields the text and kind
// of its last expression statement, which the sub's tail return or an
// enclosing if-expression consumes.
#include "codegen/cgen.h"

namespace vorn::codegen {

namespace {

// A block's own scope, left on every way out.
struct ScopeGuard {
  cgen& g;
  explicit ScopeGuard(cgen& g) : g(g) { g.pushScope(); }
  ~ScopeGuard() { g.popScope(); }
};

}  // namespace

TailOr cgen::emitStmts(const std::vector<ast::Stmt*>& stmts) {
  ScopeGuard scope(*this);
  Tail tail;
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    const ast::Node* s = stmts[i];
    bool last = i + 1 == stmts.size();
    switch (s->kind()) {
      case ast::NodeKind::ForStmt:
        if (auto ok = emitFor(ast::cast<ast::ForStmt>(s)); !ok) return fail(ok.error());
        break;
      case ast::NodeKind::WhileStmt:
        if (auto ok = emitWhile(ast::cast<ast::WhileStmt>(s)); !ok) return fail(ok.error());
        break;
      case ast::NodeKind::BindingStmt: {
        std::size_t fnMark = fnTemps.size();
        if (auto ok = emitBinding(ast::cast<ast::BindingStmt>(s)); !ok) return fail(ok.error());
        releaseFnTempsFrom(fnMark);
        break;
      }
      case ast::NodeKind::ReturnStmt:
        if (auto ok = emitReturn(ast::cast<ast::ReturnStmt>(s)); !ok) return fail(ok.error());
        return Tail{"0LL", kUnit, true};
      case ast::NodeKind::ExprStmt: {
        std::size_t fnMark = fnTemps.size();
        ValOr v = expr(ast::cast<ast::ExprStmt>(s)->Expr);
        if (!v) return fail(v.error());
        if (last) return Tail{v->text, v->kind, false, ast::cast<ast::ExprStmt>(s)->Expr};
        // A fresh string nobody keeps (a concatenation or a sub's Str result
        // used as a statement) is released at once rather than leaked.
        if (v->kind == kStr && strInitFresh(ast::cast<ast::ExprStmt>(s)->Expr))
          line("vorn_release(" + v->text + ");");
        else
          line("(void)(" + v->text + ");");
        releaseFnTempsFrom(fnMark);
        break;
      }
      default:
        return failAt(s, "unsupported statement " + std::string(ast::kindName(s->kind())) + " for codegen");
    }
    (void)last;
  }
  return tail;
}

Status cgen::emitReturn(const ast::ReturnStmt* r) {
  if (!r->Value) {
    emitOwnedReturn("0LL", kUnit, nullptr);
    return {};
  }
  ValOr v = expr(r->Value);
  if (!v) return fail(v.error());
  // The tail-return discipline also on explicit returns: the value is stored
  // first, then the owned strings are released, so an early return inside a
  // loop of the caller does not leak, and a Str value reaches the caller as a
  // reference it owns.
  emitOwnedReturn(v->text, v->kind, r->Value);
  return {};
}

TextOr cgen::condExpr(const ast::Node* e) {
  ValOr v = expr(e);
  if (!v) return fail(v.error());
  switch (v->kind) {
    case kStr:
    case kClass:
    case kEnum:
    case kList:
    case kMap: return failAt(e, "condition must be Bool, got " + std::string(name(v->kind)));
    case kOptRes:
      // A carrier is a struct, which C does not take as a condition.
      return failAt(e, "condition must be Bool, got " + std::string(name(v->kind)));
    default: return v->text;
  }
}

TextOr cgen::intExpr(const ast::Node* e) {
  ValOr v = expr(e);
  if (!v) return fail(v.error());
  if (v->kind != kInt && v->kind != kNever)
    return failAt(e, "codegen requires an Int here, got " + std::string(name(v->kind)));
  return v->text;
}

TextOr cgen::exprOfType(const ast::Node* e, ctype want, std::string_view context) {
  ValOr v = expr(e);
  if (!v) return fail(v.error());
  if (v->kind != want && v->kind != kNever)
    return failAt(e, std::string(context) + " expects " + std::string(name(want)) + ", got " +
                         std::string(name(v->kind)));
  return v->text;
}

Status cgen::emitWhile(const ast::WhileStmt* w) {
  line("for (;;) {");
  indentIn();
  TextOr c = condExpr(w->Cond);
  if (!c) return fail(c.error());
  line("if (!(" + *c + ")) {");
  indentIn();
  line("break;");
  indentOut();
  line("}");
  ++loopDepth;
  TailOr t = emitStmts(w->Body->Stmts);
  --loopDepth;
  indentOut();
  line("}");
  if (!t) return fail(t.error());
  return {};
}

Status cgen::emitFor(const ast::ForStmt* f) {
  if (f->Vars.size() == 2) return notSupported(f, "map loops");
  if (f->Vars.size() != 1)
    return failAt(f, "codegen supports for loops with one Int variable or a two-variable map loop");
  auto* range = ast::dynCast<ast::RangeExpr>(f->Iter);
  if (!range) return notSupported(f, "loops over lists");
  // The loop variable is a new immutable binding of the loop's own scope;
  // the range is read in the enclosing one.
  ScopeGuard loopScope(*this);
  Target target = bindingTarget(f->Vars[0], true);
  const std::string& v = target.cname;
  if (auto ok = declare(v, f->Vars[0], kInt, f); !ok) return ok;
  TextOr from = intExpr(range->From);
  if (!from) return fail(from.error());
  TextOr to = intExpr(range->To);
  if (!to) return fail(to.error());
  enterBinding(f->Vars[0], target, false);
  std::string end = newTemp();
  line(end + " = " + *to + ";");
  if (range->Open) line(end + " = vorn_sub(" + end + ", 1);");
  line("for (" + v + " = " + *from + "; " + v + " <= " + end + "; " + v + " = vorn_add(" + v + ", 1)) {");
  indentIn();
  ++loopDepth;
  TailOr t = emitStmts(f->Body->Stmts);
  --loopDepth;
  indentOut();
  line("}");
  if (!t) return fail(t.error());
  return {};
}

Status cgen::emitBranch(const ast::Block* b, const std::string& result, ifValue& iv) {
  TailOr t = emitStmts(b->Stmts);
  if (!t) return fail(t.error());
  if (t->returned) return {};
  // A branch that does not complete assigns nothing: its placeholder text
  // would not convert to a result of another C type.
  if (t->kind == kNever) return {};
  line(result + " = " + t->text + ";");
  // The result of a Str-valued if-expression always owns its reference, so
  // a branch that yields a fresh string does not leak and one that yields a
  // borrowed string does not hand out a reference it does not hold.
  if (t->kind == kStr && !strInitFresh(t->expr)) line("vorn_retain(" + result + ");");
  iv.add(t->kind);
  if (t->kind == kOptRes)
    if (auto it = carriers.find(t->text); it != carriers.end()) iv.carrier = it->second;
  if (t->kind == kEnum)
    if (auto it = enumVars.find(t->text); it != enumVars.end()) iv.enumName = it->second;
  if (t->kind == kClass) {
    auto it = classVars.find(t->text);
    if (it == classVars.end()) return failAt(b, "codegen lost track of the class of this value");
    if (!iv.className.empty() && iv.className != it->second) iv.mixed = true;
    iv.className = it->second;
  }
  return {};
}

std::expected<bool, std::string> cgen::emitIfChain(const ast::Node* cond, const ast::Block* then,
                                                   std::span<ast::ElseIf* const> elseIfs, const ast::Block* els,
                                                   ifValue& iv, const std::string& result) {
  TextOr c = condExpr(cond);
  if (!c) return fail(c.error());
  line("if (" + *c + ") {");
  indentIn();
  if (auto ok = emitBranch(then, result, iv); !ok) return fail(ok.error());
  indentOut();
  if (elseIfs.empty() && !els) {
    line("}");
    return false;
  }
  line("} else {");
  indentIn();
  std::expected<bool, std::string> complete = true;
  if (!elseIfs.empty()) {
    complete = emitIfChain(elseIfs[0]->Cond, elseIfs[0]->Then, elseIfs.subspan(1), els, iv, result);
  } else if (auto ok = emitBranch(els, result, iv); !ok) {
    complete = fail(ok.error());
  }
  indentOut();
  line("}");
  return complete;
}

Status cgen::bindCarrier(const ast::BindingStmt* st, const std::string& c, const std::string& value) {
  auto it = carriers.find(value);
  if (it == carriers.end()) return notSupported(st, "this Option or Result value");
  const carrierInfo carrier = it->second;
  if (auto v = vars.find(c); v != vars.end()) {
    auto old = carriers.find(c);
    if (v->second != kOptRes || old == carriers.end() || old->second.cName != carrier.cName)
      return failAt(st, "codegen cannot rebind " + st->Name + " to a different Option/Result type");
  } else {
    vars[c] = kOptRes;
    carriers[c] = carrier;
    decls += "\t" + carrier.cName + " " + c + " = {0};\n";
  }
  line(c + " = " + value + ";");
  return {};
}

Status cgen::emitBinding(const ast::BindingStmt* st) {
  const ast::Node* init = st->Init;
  if (st->Name.starts_with('@') || ast::isa<ast::ListLiteral>(init)) return notSupported(st, "list bindings");
  if (st->Name.starts_with('%') || ast::isa<ast::MapLiteral>(init)) return notSupported(st, "map bindings");
  // An annotated Option or Result gives a bare constructor its carrier.
  std::optional<carrierInfo> saved = expectCarrier;
  if (auto ann = carrierFromType(st->TypeAnn); ann && *ann) expectCarrier = **ann;
  ValOr v = expr(init);
  expectCarrier = saved;
  if (!v) return fail(v.error());
  // The value is computed in the scope before the binding exists.
  Target target = bindingTarget(st->Name, st->Mut);
  Status bound = bindValue(st, target.cname, *v);
  if (bound) enterBinding(st->Name, target, st->Mut);
  return bound;
}

Status cgen::bindValue(const ast::BindingStmt* st, const std::string& c, const Val& val) {
  const Val* v = &val;
  switch (v->kind) {
    case kList:
    case kMap:
      return failAt(st, "codegen cannot bind this nested " + std::string(name(v->kind)) +
                            " value; bind the outer collection to a name first");
    case kStr: return emitStrBinding(st, c, v->text);
    case kClass: return bindClass(st, c, v->text);
    case kEnum: return bindEnum(st, c, v->text);
    case kOptRes: return bindCarrier(st, c, v->text);
    case kFunc: return emitFnBinding(st, c, v->text);
    case kNever:
      // The value never arrives; a name bound before keeps its own kind.
      if (vars.contains(c)) return {};
      break;
    default: break;
  }
  if (auto ok = declare(c, st->Name, v->kind, st); !ok) return ok;
  line(c + " = " + v->text + ";");
  return {};
}

}  // namespace vorn::codegen
