// Statements of one C function: statement lists and their tail value,
// bindings, returns, conditions, while loops, counting loops over ranges and
// the if chains of if-expressions. A statement list yields the text and kind
// of its last expression statement, which the sub's tail return or an
// enclosing if-expression consumes.
#include <algorithm>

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

Tail cgen::emitStmts(const std::vector<ast::Stmt*>& stmts, bool* tailFresh) {
  ScopeGuard scope(*this);
  Tail tail;
  if (tailFresh) *tailFresh = false;
  declareViews(stmts);
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    const ast::Node* s = stmts[i];
    bool last = i + 1 == stmts.size();
    // Every statement but a block's tail value releases the list, map and
    // closure temporaries it made when it ends; loops too, so the storage
    // their iterable made does not wait for the function's return.
    TempMarks marks = tempMarks();
    const std::size_t strMark = strTempMark();
    switch (s->kind()) {
      case ast::NodeKind::ForStmt:
        emitFor(ast::cast<ast::ForStmt>(s));
        break;
      case ast::NodeKind::WhileStmt:
        emitWhile(ast::cast<ast::WhileStmt>(s));
        break;
      case ast::NodeKind::BindingStmt:
        emitBinding(ast::cast<ast::BindingStmt>(s));
        break;
      case ast::NodeKind::ReturnStmt:
        emitReturn(ast::cast<ast::ReturnStmt>(s));
        return Tail{"0LL", kUnit, true};
      case ast::NodeKind::ExprStmt: {
        const ast::Node* e = ast::cast<ast::ExprStmt>(s)->Expr;
        // A list (map) tail of the sub's own value returns it; in a loop
        // body or a statement it is only a value, as in the interpreter.
        bool subTail = last && (retList || retMap) && tailLists.contains(&stmts);
        if (auto* ie = ast::dynCast<ast::IfExpr>(e); subTail && ie && ie->Else) {
          tailLists.insert(&ie->Then->Stmts);
          for (const ast::ElseIf* ei : ie->ElseIfs) tailLists.insert(&ei->Then->Stmts);
          tailLists.insert(&ie->Else->Stmts);
          expr(e);
          return Tail{"0LL", kUnit, true};
        }
        if (subTail && retList && isListExpr(e)) {
          emitListReturn(sub, e);
          return Tail{"0LL", kUnit, true};
        }
        if (subTail && retMap && isMapExpr(e)) {
          emitMapReturn(sub, e);
          return Tail{"0LL", kUnit, true};
        }
        if (!last && isMapExpr(e)) {
          mapExpr(e);
          break;
        }
        if (!last && isListExpr(e)) {
          list(e);
          break;
        }
        Val v = expr(e);
        if (last) {
          if (tailFresh) *tailFresh = v.kind == kStr && strInitFresh(e);
          return Tail{v.text, v.kind, false, e};
        }
        // A fresh string nobody keeps (a concatenation or a sub's Str result
        // used as a statement) is released at once rather than leaked.
        if (v.kind == kStr && strInitFresh(e))
          line("vorn_release(" + v.text + ");");
        else if (v.kind != kList && v.kind != kMap)
          line("(void)(" + v.text + ");");
        break;
      }
      default:
        refuse(s, Rule::checked, "codegen does not support " + std::string(constructWords(s)) + " as a statement");
    }
    // A text the statement made and no consumer took (a condition's or a
    // number binding's argument shown as new text) ends with it. The reset
    // keeps a later pass that skips the branch making it from releasing it
    // again.
    releaseStrTempsFrom(strMark, /*reset=*/true);
    releaseTempsFrom(marks);
  }
  return tail;
}

namespace {

// Whether a closure made by the statement reads the name from outside.
bool capturesName(const cgen& g, const ast::Node* s, const std::string& name) {
  bool found = false;
  walkTreeIf(s, [&](const ast::Node* n) {
    if (found) return false;
    if (!ast::isa<ast::LambdaExpr>(n)) return true;
    auto lifted = g.shared.lambdaNames->find(n);
    if (lifted == g.shared.lambdaNames->end()) return true;  // expanded in place: no closure
    auto free = g.shared.lambdaFreeVars->find(lifted->second);
    found = free != g.shared.lambdaFreeVars->end() && std::ranges::find(free->second, name) != free->second.end();
    return false;
  });
  return found;
}

}  // namespace

// The interpreter's closure reads its names through the scope it was made
// in: when the block binds a name again after a closure there read an
// outer binding of it, the closure sees the block's binding from then on.
// Such a binding gets its cell ahead (a view), which the first closure of
// the block's pass fills with the outer value and the binding stores into.
// Each pass through the block starts without one.
void cgen::declareViews(const std::vector<ast::Stmt*>& stmts) {
  if (cellNames.empty()) return;
  for (std::size_t j = 1; j < stmts.size(); ++j) {
    auto* b = ast::dynCast<ast::BindingStmt>(stmts[j]);
    if (!b || !cellNames.contains(b->Name)) continue;
    std::string key = "view:" + b->Name;
    if (auto v = scopes.back().find(key); v != scopes.back().end()) {
      v->second.mut = v->second.mut || b->Mut;
      continue;
    }
    bool captured = false;
    for (std::size_t i = 0; i < j; ++i) {
      auto* e = ast::dynCast<ast::BindingStmt>(stmts[i]);
      if (e && e->Name == b->Name) {
        captured = false;  // closures before it read the block's own binding
        break;
      }
      captured = captured || capturesName(*this, stmts[i], b->Name);
    }
    if (!captured) continue;
    auto k = kindOf(resolveName(b->Name));
    if (!k || (*k != kInt && *k != kBool && *k != kStr && *k != kFloat))
      continue;
    std::string vc = newTempName();
    decls += "\t" + std::string(scalarCType(*k)) + "* " + vc + " = NULL;\n";
    local(vc).cell = *k;
    local(vc).kind = *k;
    local(vc).envAlias = "(*" + vc + ")";
    escapeKeys[vc] = mangle(b->Name);
    local(vc).viewCell = true;
    ownedCells.push_back(vc);
    line("vorn_release(" + vc + ");");
    line(vc + " = NULL;");
    scopes.back()[key] = Local{vc, b->Mut};
  }
}

void cgen::emitReturn(const ast::ReturnStmt* r) {
  if (!inlineExits.empty()) return inlineReturn(r);
  if (!r->Value && !retList && !retMap) {
    checkReturnValue(r, Val{"0LL", kUnit});
    emitOwnedReturn("0LL", kUnit, nullptr, true);
    return;
  }
  if (retList) {
    if (!r->Value)
      refuse(r, Rule::checked, "sub returns List[" + std::string(name(retListElem)) + "] but return has no value");
    return emitListReturn(sub, r->Value);
  }
  if (retMap) {
    if (!r->Value)
      refuse(r, Rule::checked, "sub returns Map[Str, " + std::string(name(retMapVal)) + "] but return has no value");
    return emitMapReturn(sub, r->Value);
  }
  // A bare constructor returned builds the sub's own carrier, whatever
  // carrier the expression around the return expects.
  std::optional<carrierInfo> saved = expectCarrier;
  if (retCarrier) expectCarrier = retCarrier;
  Val v = expr(r->Value);
  expectCarrier = saved;
  checkReturnValue(r, v);
  // The tail-return discipline also on explicit returns: the value is stored
  // first, then the owned bindings and every pending temporary are released
  // (left pending for the path that goes on), so an early return inside a
  // loop does not leak, and a Str value reaches the caller as a reference it
  // owns.
  emitOwnedReturn(v.text, v.kind, r->Value, true);
}

std::string cgen::condExpr(const ast::Node* e) {
  Val v = expr(e);
  switch (v.kind) {
    case kStr:
    case kClass:
    case kEnum:
    case kList:
    case kMap:
      refuse(e, Rule::checked, "condition must be Bool, got " + std::string(name(v.kind)));
    case kOptRes:
      // A carrier is a struct, which C does not take as a condition.
      refuse(e, Rule::checked, "condition must be Bool, got " + std::string(name(v.kind)));
    default: return v.text;
  }
}

std::string cgen::intExpr(const ast::Node* e) {
  Val v = expr(e);
  if (v.kind != kInt && v.kind != kNever)
    refuse(e, Rule::checked, "codegen requires an Int here, got " + std::string(name(v.kind)));
  return v.text;
}

std::string cgen::exprOfType(const ast::Node* e, ctype want, std::string_view context) {
  Val v = expr(e);
  if (v.kind != want && v.kind != kNever)
    refuse(e, Rule::checked,
           std::string(context) + " expects " + std::string(name(want)) + ", got " + std::string(name(v.kind)));
  return v.text;
}

// The condition runs on every pass; what it made is released before the
// test, on the pass that leaves the loop too.
void cgen::emitWhile(const ast::WhileStmt* w) {
  line("for (;;) {");
  indentIn();
  TempMarks marks = tempMarks();
  std::string c = condExpr(w->Cond);
  if (tempMarks().lists != marks.lists || tempMarks().maps != marks.maps || tempMarks().fns != marks.fns) {
    std::string t = newTemp();
    line(t + " = " + c + ";");
    releaseTempsFrom(marks);
    c = t;
  }
  line("if (!(" + c + ")) {");
  indentIn();
  line("break;");
  indentOut();
  line("}");
  loopBody(w->Body);
  indentOut();
  line("}");
}

// One pass of a loop body: what its tail statement left pending is released
// at the end of the pass, not once after the loop.
void cgen::loopBody(const ast::Block* b) {
  TempMarks marks = tempMarks();
  ++loopDepth;
  Tail t = emitStmts(b->Stmts);
  --loopDepth;
  if (loopDepth == 0 && inlineExits.empty()) releaseAtLoopReturns();
  // The tail value is dropped, but a call in it must still run.
  if (t.kind == kStr && strInitFresh(t.expr))
    line("vorn_release(" + t.text + ");");
  else if (t.text != "0LL" && t.kind != kList && t.kind != kMap && t.kind != kNever)
    line("(void)(" + t.text + ");");
  releaseTempsFrom(marks);
}

// Each return lowered inside the loop just finished releases the bindings
// owned since it: its marker line becomes those releases, at its indentation.
void cgen::releaseAtLoopReturns() {
  for (const LoopReturn& r : loopReturns) {
    std::size_t at = body.find(r.marker);
    if (at == std::string::npos) continue;
    std::size_t lineStart = body.rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    const std::string lineIndent = body.substr(lineStart, at - lineStart);
    std::string released = lowerAside([&] {
      std::string saved = std::exchange(indent, lineIndent);
      auto from = [](const std::vector<std::string>& v, std::size_t n) {
        return std::span(v).subspan(std::min(n, v.size()));
      };
      // The same bindings a return releases, those owned since this one.
      auto since = [&](const std::vector<std::string>& releasable, const std::vector<std::string>& owned,
                       std::size_t n) {
        std::set<std::string, std::less<>> fresh;
        for (const std::string& name : from(owned, n)) fresh.insert(name);
        std::vector<std::string> out;
        for (const std::string& name : releasable)
          if (fresh.contains(name)) out.push_back(name);
        return out;
      };
      for (const std::string& n : since(releasableStrs(), ownedStrs, r.owned.strs)) line("vorn_release(" + n + ");");
      for (const std::string& n : since(releasableLists(), ownedLists, r.owned.lists)) emitListBindingRelease(n);
      for (const std::string& n : since(releasableMaps(), ownedMaps, r.owned.maps)) emitMapBindingRelease(n);
      for (const std::string& n : since(releasableFns(), ownedFns, r.owned.fns)) line("vorn_release(" + n + ".env);");
      for (const std::string& n : from(ownedCells, r.owned.cells)) line("vorn_release(" + n + ");");
      for (const std::string& n : from(ownedCarriers, r.owned.carriers)) releaseCarrierStrs(n, *carrierOf(n));
      for (const std::string& n : from(ownedBushes, r.owned.bushes)) line("vorn_release(" + n + ");");
      for (const std::string& n : from(ownedEnums, r.owned.enums)) enumRefsDo(n, *enumKeyOf(n), "vorn_release");
      for (const std::string& n : from(ownedMatches, r.owned.matches)) line("vorn_release(" + n + ");");
      indent = std::move(saved);
    });
    std::size_t lineEnd = body.find('\n', at);
    body.replace(lineStart, (lineEnd == std::string::npos ? body.size() : lineEnd + 1) - lineStart, released);
  }
  loopReturns.clear();
}

void cgen::emitFor(const ast::ForStmt* f) {
  holdRebound(f->Iter, f->Body);
  if (f->Vars.size() == 2) return emitForMap(f);
  if (f->Vars.size() != 1)
    refuse(f, Rule::checked, "codegen supports for loops with one Int variable or a two-variable map loop");
  auto* range = ast::dynCast<ast::RangeExpr>(f->Iter);
  if (!range) return emitForList(f);
  // The loop variable is a new immutable binding of the loop's own scope;
  // the range is read in the enclosing one.
  ScopeGuard loopScope(*this);
  Target target = loopVarTarget(f->Vars[0]);
  const std::string& v = target.cname;
  declare(v, f->Vars[0], kInt, f);
  // Both bounds are read once, the start first as in the interpreter. The
  // variable never steps past the last value, so a range that ends at the
  // largest Int, or one that ends before the smallest, is no overflow: an
  // open range steps only below its bound; a closed one keeps a flag for
  // whether another pass follows and steps by it.
  std::string from = intExpr(range->From);
  std::string start = newTemp();
  line(start + " = " + from + ";");
  std::string to = intExpr(range->To);
  std::string end = newTemp();
  line(end + " = " + to + ";");
  enterBinding(f->Vars[0], target, false);
  if (range->Open) {
    line("for (" + v + " = " + start + "; " + v + " < " + end + "; " + v + "++) {");
  } else {
    std::string more = newTemp();
    line("for (" + v + " = " + start + ", " + more + " = " + v + " <= " + end + "; " + more + "; " + more + " = " + v +
         " < " + end + ", " + v + " += " + more + ") {");
  }
  indentIn();
  loopBody(f->Body);
  indentOut();
  line("}");
}

namespace {

// Storage that carries a count header: heap arrays and views of them (a
// parameter's copy, an element of a nested collection). A literal's stack
// arrays have none.
bool counted(const listRef& l) { return l.heap || l.borrowed; }
bool counted(const mapRef& m) { return !m.local; }

// Whether the loop must hold its iterable's storage: a named collection the
// body never mentions can be neither bound again nor changed in place
// while the loop runs (subs reach a caller's collection only as an
// argument), so its own reference is enough.
bool holdsIterable(const ast::ForStmt* f) {
  auto* id = ast::dynCast<ast::IdentExpr>(f->Iter);
  if (!id) return true;
  bool mentioned = false;
  walkTree(f->Body, [&](const ast::Node* n) {
    if (auto* other = ast::dynCast<ast::IdentExpr>(n); other && other->Name == id->Name) mentioned = true;
    if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == id->Name) mentioned = true;
    // An interpolation's pieces are still text here.
    if (auto* s = ast::dynCast<ast::StringLiteral>(n); s && s->Value.find(id->Name) != std::string::npos)
      mentioned = true;
  });
  return mentioned;
}

}  // namespace

// A loop over a list. The collection is fixed when the loop starts, as in
// the interpreter: its data and length are read once into locals, and
// counted storage is held by one more reference for the loop's duration,
// so rebinding the list in the body changes neither the passes nor the
// elements they see.
void cgen::emitForList(const ast::ForStmt* f) {
  if (emitForSplit(f)) return;
  ScopeGuard loopScope(*this);
  Target target = loopVarTarget(f->Vars[0]);
  const std::string& v = target.cname;
  const listRef L = list(f->Iter);
  if (L.valT == kList || L.valT == kMap) {
    ctype inner = L.valT == kList ? L.elemT : L.mapValT;
    bool taken = L.valT == kList ? listOf(v) != nullptr : mapOf(v) != nullptr;
    bool ok = L.valT == kList ? (!taken || (listOf(v)->borrowed && listOf(v)->valT == inner))
                              : (!taken || (mapOf(v)->borrowed && mapOf(v)->valT == inner));
    if (!ok)
      refuse(f, Rule::rebind,
             "codegen cannot reuse " + f->Vars[0] + " as a " + (L.valT == kList ? "nested-list" : "List[Map]") +
                 " loop variable; use a distinct name");
    if (!taken) {
      decls += cDecl(L.valT, v);
      if (L.valT == kList) local(v).list = sliceListRef(v, inner);
      else local(v).map = mapSliceRef(v, inner);
    }
  } else {
    declare(v, f->Vars[0], L.valT, f);
  }
  enterBinding(f->Vars[0], target, false);
  std::string data = newTempName();
  declarePtr(decls, scalarCType(L.valT), data);
  std::string n = newTemp();
  line(data + " = " + L.data + ";");
  line(n + " = " + L.len + ";");
  if (counted(L) && holdsIterable(f)) {
    line("vorn_retain((const void*)" + data + ");");
    listTemps.push_back({data, data, false});
  }
  std::string i = openLoop(n);
  line(v + " = " + data + "[" + i + "];");
  loopBody(f->Body);
  closeLoop();
}

// A loop over the pieces of a split cuts one piece per pass instead of
// making them all first: a long text's pieces never live at once. The text
// and separator are held for the loop, as the list would be, so a body that
// binds their names again still sees the pieces of the text it began with.
// Each pass's piece is released by the next step; one a return leaves
// behind goes with the statement's temporaries.
bool cgen::emitForSplit(const ast::ForStmt* f) {
  std::optional<SplitCall> sc = splitCall(f->Iter);
  if (!sc) return false;
  ScopeGuard loopScope(*this);
  Target target = loopVarTarget(f->Vars[0]);
  const std::string& v = target.cname;
  declare(v, f->Vars[0], kStr, f);
  std::size_t mark = strTempMark();
  auto ops = splitOperands(*sc);
  std::string text = materializeStrTemp(ops.first.text);
  line("vorn_retain(" + text + ");");
  std::string sep = materializeStrTemp(ops.second.text);
  line("vorn_retain(" + sep + ");");
  releaseStrTempsFrom(mark);
  registerStrElemTemp(text);
  registerStrElemTemp(sep);
  std::string at = newTempName(), piece = newTempName();
  decls += "\tconst char* " + at + " = NULL;\n";
  decls += "\tconst char* " + piece + " = NULL;\n";
  registerStrElemTemp(piece);
  enterBinding(f->Vars[0], target, false);
  line(at + " = " + text + ";");
  std::string next = "vorn_split_next(&" + at + ", " + sep + ")";
  line("for (" + piece + " = " + next + "; " + piece + " != NULL; vorn_release(" + piece + "), " + piece + " = " +
       next + ") {");
  indentIn();
  line(v + " = " + piece + ";");
  loopBody(f->Body);
  indentOut();
  line("}");
  return true;
}

// A loop over a map's entries in ascending key order.
void cgen::emitForMap(const ast::ForStmt* f) {
  ScopeGuard loopScope(*this);
  Target kt = loopVarTarget(f->Vars[0]);
  Target vt = loopVarTarget(f->Vars[1]);
  const mapRef M = mapExpr(f->Iter);
  declare(kt.cname, f->Vars[0], kStr, f);
  const std::string& v = vt.cname;
  if (M.valT == kList || M.valT == kMap) {
    bool taken = M.valT == kList ? listOf(v) != nullptr : mapOf(v) != nullptr;
    bool ok = M.valT == kList ? (!taken || (listOf(v)->borrowed && listOf(v)->valT == M.elemT))
                              : (!taken || (mapOf(v)->borrowed && mapOf(v)->valT == M.elemT));
    if (!ok)
      refuse(f, Rule::rebind,
             "codegen cannot reuse " + f->Vars[1] + " as a " + (M.valT == kList ? "Map[Str, List]" : "Map[Str, Map]") +
                 " loop variable; use a distinct name");
    if (!taken) {
      decls += cDecl(M.valT, v);
      if (M.valT == kList) local(v).list = sliceListRef(v, M.elemT);
      else local(v).map = mapSliceRef(v, M.elemT);
    }
  } else {
    declare(v, f->Vars[1], M.valT, f);
  }
  enterBinding(f->Vars[0], kt, false);
  enterBinding(f->Vars[1], vt, false);
  std::string keys = newTempName(), vals = newTempName();
  decls += "\tconst char** " + keys + " = NULL;\n";
  declarePtr(decls, scalarCType(M.valT), vals);
  std::string n = newTemp();
  line(keys + " = " + M.keys + ";");
  line(vals + " = " + M.vals + ";");
  line(n + " = " + M.len + ";");
  if (counted(M) && holdsIterable(f)) {
    line("vorn_retain((const void*)" + keys + ");");
    line("vorn_retain(" + vals + ");");
    mapTemps.push_back({keys, vals});
  }
  std::string order;
  if (!M.borrowed && M.cap != 0) {
    order = "vo" + std::to_string(tempCounter++);
    decls += "\tint64_t " + order + "[" + std::to_string(M.cap) + "] = {0};\n";
  } else {
    order = newTempName();
    decls += "\tint64_t* " + order + " = NULL;\n";
    line(order + " = (int64_t*)vorn_arr_alloc(VORN_KIND_ARR_SCALAR, sizeof(int64_t), " + n + ");");
    listTemps.push_back({order, order, false});
  }
  line("vorn_map_order(" + keys + ", " + n + ", " + order + ");");
  std::string i = openLoop(n);
  line(kt.cname + " = " + keys + "[" + order + "[" + i + "]];");
  line(v + " = " + vals + "[" + order + "[" + i + "]];");
  loopBody(f->Body);
  closeLoop();
}

void cgen::emitBranch(const ast::Block* b, const std::string& result, ifValue& iv) {
  std::size_t mark = strTempMark();
  Tail t = emitStmts(b->Stmts);
  if (t.returned) return;
  // A branch that does not complete assigns nothing: its placeholder text
  // would not convert to a result of another C type.
  if (t.kind == kNever) return;
  // A list or map branch value has no use as a value here (a binding or a
  // return takes such an if only in the sub's tail): it is dropped.
  if (t.kind == kList || t.kind == kMap) {
    iv.add(t.kind);
    return;
  }
  line(result + " = " + t.text + ";");
  // The result of a Str-valued if-expression always owns its reference, so
  // a branch that yields a fresh string does not leak and one that yields a
  // borrowed string does not hand out a reference it does not hold. A value
  // the lowering left among the branch's string temporaries is fresh
  // whatever the tree suggests; the branch's other temporaries end with it.
  if (t.kind == kStr) {
    bool fresh = transferStrTemp(t.text, mark) || strInitFresh(t.expr);
    if (!fresh) line("vorn_retain(" + result + ");");
    releaseStrTempsFrom(mark);
  }
  iv.add(t.kind);
  if (t.kind == kOptRes)
    if (auto* it = carrierOf(t.text)) iv.carrier = *it;
  if (t.kind == kEnum)
    if (auto* it = enumKeyOf(t.text)) iv.enumName = *it;
  if (t.kind == kClass) {
    auto it = classKeyOf(t.text);
    if (!it) refuse(b, Rule::internal, "codegen lost track of the class of this value");
    if (!iv.className.empty() && iv.className != *it) iv.mixed = true;
    iv.className = *it;
  }
}

bool cgen::emitIfChain(const ast::Node* cond, const ast::Block* then,
                       std::span<ast::ElseIf* const> elseIfs, const ast::Block* els,
                       ifValue& iv, const std::string& result) {
  branchChain chain(*this);
  auto branch = [&](const ast::Node* c, const ast::Block* b) {
    std::string test;
    chain.nextCondition();
    std::string stmts = lowerAside([&] { test = condExpr(c); });
    chain.branch(stmts, test);
    emitBranch(b, result, iv);
  };
  branch(cond, then);
  for (const ast::ElseIf* ei : elseIfs)
    branch(ei->Cond, ei->Then);
  if (els) {
    chain.otherwise();
    emitBranch(els, result, iv);
  }
  chain.close();
  return els != nullptr;
}

void cgen::bindCarrier(const ast::BindingStmt* st, const std::string& c, const std::string& value) {
  auto it = carrierOf(value);
  if (!it) notSupported(st, Rule::internal, "this Option or Result value");
  const carrierInfo carrier = *it;
  if (auto* v = kindOf(c)) {
    auto old = carrierOf(c);
    if (*v != kOptRes || !old || old->cName != carrier.cName)
      refuse(st, Rule::rebind, "codegen cannot rebind " + st->Name + " to a different Option/Result type");
  } else {
    local(c).kind = kOptRes;
    local(c).carrier = carrier;
    declareCarrier(carrier, c);
  }
  if (!carrierHoldsCounted(carrier)) {
    line(c + " = " + value + ";");
    return;
  }
  // The binding owns a reference to its Str payload, so the strings the
  // statement made for the value go with the statement. A binding that runs
  // again (the next loop pass, a mutable carrier rebound) gives back what it
  // held, after taking the new value's reference in case both are the same
  // text; a carrier copied from another keeps its text when that one is
  // rebound. The local starts zeroed, which holds no string.
  bool first = std::ranges::find(ownedCarriers, c) == ownedCarriers.end();
  if (first && loopDepth == 0) {
    line(c + " = " + value + ";");
    retainCarrierStrs(c, carrier);
  } else {
    std::string old = newCarrierTemp(carrier);
    line(old + " = " + c + ";");
    line(c + " = " + value + ";");
    retainCarrierStrs(c, carrier);
    releaseCarrierStrs(old, carrier);
  }
  if (first) ownedCarriers.push_back(c);
}

void cgen::emitBinding(const ast::BindingStmt* st) {
  const ast::Node* init = st->Init;
  // A binding without `mut` of a name this block (or, at a sub's top level,
  // its parameter list) already holds immutably is a run-time error in the
  // interpreter; it is refused here rather than giving another result.
  if (!st->Mut && !scopes.empty()) {
    auto immutableIn = [&](const Table<Local>& sc) {
      auto it = sc.find(st->Name);
      return it != sc.end() && !it->second.mut && !it->second.capture;
    };
    // The block's own binding decides; the parameter list only where the
    // block has none (`mut $p = $p + 1` makes a mutable $p of the block).
    bool own = scopes.back().contains(st->Name);
    if (own ? immutableIn(scopes.back()) : scopes.size() == 2 && immutableIn(scopes.front()))
      refuse(st, Rule::runtimeFault, "codegen cannot reassign immutable binding " + st->Name);
  }
  if (isListExpr(init) || isMapExpr(init)) {
    bool isList = isListExpr(init);
    refuseCollection(init, isList ? "List" : "Map");
    std::string what = isList ? "List" : "Map";
    std::string sigil = isList ? "an @" : "a %";
    if (st->Name.starts_with('$'))
      refuse(st, Rule::collectionBinding,
             "codegen does not support a " + what + " value bound to a $ name; bind it to " + sigil + " name");
    if (st->Name.starts_with(isList ? '%' : '@'))
      refuse(st, Rule::collectionBinding,
             "codegen does not support a " + what + " value bound to " + (isList ? "a %" : "an @") +
                 " name; bind it to " + sigil + " name");
    Target target = bindingTarget(st->Name, st->Mut);
    if (isList)
      emitListBinding(st, target.cname);
    else
      emitMapBinding(st, target.cname);
    enterBinding(st->Name, target, st->Mut);
    return;
  }
  if (st->Name.starts_with('@'))
    refuse(st, Rule::collectionBinding, "codegen supports list bindings from list expressions only");
  if (st->Name.starts_with('%'))
    refuse(st, Rule::collectionBinding, "codegen supports map bindings from map expressions only");
  // An annotated Option or Result gives a bare constructor its carrier, and
  // so does the binding a new value replaces: `$o = None` keeps the
  // Option[Int] that `mut $o: Option[Int]` declared.
  std::optional<carrierInfo> saved = expectCarrier;
  declNames dn = names();
  if (auto ann = carrierFromType(st->TypeAnn, &dn); ann && *ann)
    expectCarrier = **ann;
  else if (const std::string old = rebindsLocal(st->Name, st->Mut); !st->TypeAnn && !old.empty())
    if (const carrierInfo* held = carrierOf(old)) expectCarrier = *held;
  std::size_t strMark = strTempMark();
  std::string savedEnum = expectEnum;
  if (st->TypeAnn && st->TypeAnn->Params.empty())
    if (auto [key, ok] = resolveDeclKey(*shared.enums, moduleAlias, st->TypeAnn->Name); ok) expectEnum = key;
  appendTarget = selfAppendTarget(st);
  // A Match that only this name holds is counted by it; the one a `~~`
  // makes for it comes from the unkept builder and is taken over.
  const bool ownsMatch = checkedScalarType(init, kUnit) == kMatch && matchNameOwns(st);
  const ast::BinaryExpr* freshMatch = ownsMatch ? ownedMatchOp(st) : nullptr;
  if (freshMatch) tempMatchOps[freshMatch] = false;
  Val v = expr(init);
  if (freshMatch) tempMatchOps.erase(freshMatch);
  appendTarget.clear();
  expectCarrier = saved;
  expectEnum = savedEnum;
  // The value is computed in the scope before the binding exists.
  Target target = bindingTarget(st->Name, st->Mut);
  if (target.own && !scopes.empty() && !scopes.back().contains(st->Name))
    if (auto view = scopes.back().find("view:" + st->Name); view != scopes.back().end())
      target.cname = view->second.cname;
  if (cellOf(target.cname) || envCellOf(target.cname) ||
      (target.own && cellNames.contains(st->Name))) {
    emitCellBinding(st, target, v, strInitFresh(init));
    enterBinding(st->Name, target, st->Mut);
    return;
  }
  if (v.kind == kMatch)
    emitMatchBinding(st, target.cname, v.text, freshMatch != nullptr);
  else
    bindValue(st, target.cname, v);
  enterBinding(st->Name, target, st->Mut);
  // A Str binding is the consumer of the string temporaries its value left
  // behind: a fresh value now belongs to the binding, a borrowed one was
  // retained by it, so what remains is released here.
  if (v.kind == kStr) {
    if (strInitFresh(init)) transferStrTemp(v.text, strMark);
    releaseStrTempsFrom(strMark);
  }
}

void cgen::bindValue(const ast::BindingStmt* st, const std::string& c, const Val& val) {
  const Val* v = &val;
  switch (v->kind) {
    case kList:
    case kMap:
      refuse(st, Rule::collectionBinding,
             "codegen cannot bind this nested " + std::string(name(v->kind)) +
                 " value; bind the outer collection to a name first");
    case kStr: return emitStrBinding(st, c, v->text);
    case kClass: return bindClass(st, c, v->text);
    case kEnum: return bindEnum(st, c, v->text);
    case kOptRes: return bindCarrier(st, c, v->text);
    case kFunc: return emitFnBinding(st, c, v->text);
    case kBush: return emitBushBinding(st, c, v->text);
    case kMatch: return emitMatchBinding(st, c, v->text, false);
    case kNever:
      // The value never arrives; a name bound before keeps its own kind.
      if (kindOf(c)) return;
      break;
    default: break;
  }
  declare(c, st->Name, v->kind, st);
  line(c + " = " + v->text + ";");
}

}  // namespace vorn::codegen
