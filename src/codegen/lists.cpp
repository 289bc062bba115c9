// List values: `list` lowers every list-valued expression to a `listRef`
// (literals flat, of lists and of maps; list variables; calls of
// list-returning subs; elements of lists of lists and values of maps of
// lists; `keys`, `values`, `split` and `lines`; the transforms and orderings
// of transforms.cpp and ordering.cpp), and the predicates tell without
// lowering anything whether an expression is a list.
//
// Literals are fixed stack arrays. Each element is stored as soon as it is
// lowered, so elements run once and left to right; a fresh Str element and
// the counted copies of inner lists and maps are registered for release at
// the end of the statement, whoever keeps the literal copying with retains.
// Tested by tests/programs/native/lists*.vorn.
#include "codegen/cgen.h"
#include "typecheck/info.h"
#include "typecheck/types.h"
#include "text/format.h"

namespace vorn::codegen {

namespace {

bool plainElem(ctype k) { return k == kInt || k == kBool || k == kStr || k == kFloat; }

bool isListProducingMethod(std::string_view n) { return builtinHas(n, kListResult); }

// The receiver, method name and remaining arguments of a call in method
// form (`r.m(a)`) or free form (`m(r, a)`); no receiver for other shapes.
struct MethodCall {
  const ast::Node* recv = nullptr;
  std::string name;
  std::vector<ast::Expr*> args;
};

MethodCall methodCall(const ast::CallExpr* c) {
  MethodCall m;
  if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) {
    m.recv = f->Object;
    m.name = f->Name;
    m.args = c->Args;
  } else if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee)) {
    m.name = id->Name;
    if (!c->Args.empty()) {
      m.recv = c->Args[0];
      m.args.assign(c->Args.begin() + 1, c->Args.end());
    }
  }
  return m;
}

}  // namespace

bool callReturnsList(const cgen& g, const ast::CallExpr* c);

bool cgen::isListExpr(const ast::Node* e) {
  using namespace ast;
  if (!e) return false;
  if (const typecheck::Type* t = checkedType(e)) return typecheck::is<typecheck::List>(t);
  // No record: the pieces of an interpolation (typed apart from checked code) and the
  // nodes of cloned generic bodies.
  switch (e->kind()) {
    case NodeKind::ListLiteral: return true;
    case NodeKind::IdentExpr: return listOf(resolveName(cast<IdentExpr>(e)->Name));
    case NodeKind::CallExpr: {
      auto* c = cast<CallExpr>(e);
      if (callReturnsList(*this, c)) return true;
      if (auto* id = dynCast<IdentExpr>(c->Callee)) {
        if (subs.contains(resolveFuncKey(id->Name))) return false;
        if (!isListProducingMethod(id->Name)) return false;
        if (builtinHas(id->Name, kListAsReceiver) && !c->Args.empty()) return isListExpr(c->Args[0]);
        return true;
      }
      if (auto* f = dynCast<FieldExpr>(c->Callee)) {
        if (!builtinMethodCall(c) || !isListProducingMethod(f->Name)) return false;
        if (builtinHas(f->Name, kListAsReceiver)) return isListExpr(f->Object);
        return true;
      }
      return false;
    }
    case NodeKind::IndexExpr: {
      auto* x = cast<IndexExpr>(e);
      return x->Map ? mapIndexYieldsList(x->Object) : indexYieldsList(x->Object);
    }
    case NodeKind::FieldExpr: {
      // A List field of a class value, by the class's declaration.
      auto* f = cast<FieldExpr>(e);
      std::string key = freshExprClassKey(f->Object);
      if (key.empty() || !shared.classes) return false;
      auto it = shared.classes->find(key);
      if (it == shared.classes->end()) return false;
      for (const ast::Field* fd : it->second->Fields)
        if (bareFieldName(fd->Name) == f->Name) return listElemFromType(fd->TypeAnn).found;
      return false;
    }
    default: return false;
  }
}

bool cgen::indexYieldsList(const ast::Node* x) {
  using namespace ast;
  if (auto* l = dynCast<ListLiteral>(x)) return !l->Elems.empty() && isListExpr(l->Elems[0]);
  if (auto* id = dynCast<IdentExpr>(x)) {
    auto it = listOf(resolveName(id->Name));
    return it && it->valT == kList;
  }
  if (auto* c = dynCast<CallExpr>(x)) {
    MethodCall m = methodCall(c);
    // Cutting or reversing keeps the receiver's elements.
    if (m.recv && builtinHas(m.name, kMapAsReceiver)) return indexYieldsList(m.recv);
  }
  return false;
}

bool cgen::mapIndexYieldsList(const ast::Node* x) {
  using namespace ast;
  if (auto* l = dynCast<MapLiteral>(x)) return !l->Pairs.empty() && isListExpr(l->Pairs[0]->Value);
  if (auto* id = dynCast<IdentExpr>(x)) {
    auto it = mapOf(resolveName(id->Name));
    return it && it->valT == kList;
  }
  if (auto* c = dynCast<CallExpr>(x)) {
    MethodCall m = methodCall(c);
    if (m.recv && builtinHas(m.name, kMapUpdate)) return mapIndexYieldsList(m.recv);
  }
  return false;
}

// A List or Map the checker gives a construct whose value the back end has
// no collection storage for: the refusal names the construct, not the list
// or map lowering that met it.
void cgen::refuseCollection(const ast::Node* e, std::string_view what) {
  if (ast::isa<ast::MatchExpr>(e))
    refuse(e, Rule::branchValue, "match arms yielding " + std::string(what) + " values are unsupported for codegen");
  if (auto* c = ast::dynCast<ast::CallExpr>(e)) {
    auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
    const typecheck::Type* recv = f ? checkedType(f->Object) : nullptr;
    if (recv && (typecheck::is<typecheck::ClassType>(recv) || typecheck::is<typecheck::EnumType>(recv)) &&
        !methodFormSub(c))
      notSupported(c, Rule::methodResult, "calls of methods returning " + std::string(what));
  }
}

bool callReturnsList(const cgen& g, const ast::CallExpr* c) {
  const ast::SubDecl* sub = g.calledPlainSub(c);
  if (!sub) sub = g.calledGenericSub(c);
  if (!sub) return false;
  return listElemFromType(sub->RetType).found || listNestedElemFromType(sub->RetType).found;
}

listRef cgen::list(const ast::Node* e) {
  using namespace ast;
  switch (e->kind()) {
    case NodeKind::ListLiteral: {
      auto* l = cast<ListLiteral>(e);
      if (!l->Elems.empty() && isListExpr(l->Elems[0])) return nestedListLiteral(l);
      if (!l->Elems.empty() && isMapExpr(l->Elems[0])) return mapListLiteral(l);
      return flatListLiteral(l);
    }
    case NodeKind::IdentExpr: {
      auto* id = cast<IdentExpr>(e);
      auto it = listOf(resolveName(id->Name));
      if (!it) refuse(e, Rule::checked, "undefined list " + id->Name + " for codegen");
      return *it;
    }
    case NodeKind::CallExpr: return listCall(cast<CallExpr>(e));
    case NodeKind::IndexExpr: {
      auto* x = cast<IndexExpr>(e);
      if (x->Map) {
        auto m = mapExpr(x->Object);
        return listFromMapRefIndex(x->Index, x, m);
      }
      return listFromIndex(x);
    }
    case NodeKind::FieldExpr: {
      auto* f = cast<FieldExpr>(e);
      Val v = fieldExpr(f);
      if (v.kind != kList)
        refuse(e, Rule::checked, "field " + f->Name + " is a " + std::string(name(v.kind)) + ", not a list");
      auto it = listOf(v.text);
      if (!it) refuse(e, Rule::internal, "list field " + f->Name + " was not materialized for codegen");
      return *it;
    }
    default:
      refuseCollection(e, "List");
      refuse(e, Rule::collectionSource, "codegen cannot build a list from " + std::string(constructWords(e)));
  }
}

listRef cgen::flatListLiteral(const ast::ListLiteral* lit) {
  // The shape is this literal's alone, not that of literals inside it.
  std::optional<listRef> shape = emptyListShape;
  emptyListShape.reset();
  long long n = static_cast<long long>(lit->Elems.size());
  // The kind is known before the array is declared: from the checker, else
  // from the first element that completes.
  ctype kind = kInt;
  bool fixed = false;
  // An empty literal has no element to tell: the checker's type does.
  if (auto* t = lit->Elems.empty() ? typecheck::as<typecheck::List>(typecheck::TypeOf(info, lit)) : nullptr) {
    Found elem = ctypeFromCheckedType(t->Elem);
    if (elem.found && plainElem(elem.kind)) {
      kind = elem.kind;
      fixed = true;
    }
  }
  std::vector<Val> vals;
  listRef l;
  for (long long i = 0; i < n; ++i) {
    const ast::Node* el = lit->Elems[static_cast<std::size_t>(i)];
    if (isListExpr(el)) refuse(el, Rule::checked, "codegen does not support List[List] elements");
    if (isMapExpr(el)) refuse(el, Rule::checked, "codegen does not support List[Map] elements");
    // Elements run left to right: the earlier ones are computed before a
    // later one writes statements of its own.
    if (mayWriteStatements(el))
      for (Val& earlier : vals) pin(earlier);
    Val v = expr(el);
    if (!plainElem(v.kind) && v.kind != kNever)
      refuse(el, Rule::collectionOfValues, "codegen does not support List[" + std::string(name(v.kind)) + "] elements");
    if (v.kind != kNever) {
      if (!fixed) {
        kind = v.kind;
        fixed = true;
      } else if (v.kind != kind) {
        refuse(el, Rule::checked,
               "list literal mixes " + std::string(name(kind)) + " and " + std::string(name(v.kind)) +
                   " elements for codegen");
      }
    }
    if (v.kind == kStr && strInitFresh(el)) {
      // The literal holds a fresh string without owning it: released when
      // the statement ends, after any keeper has retained it.
      v.text = materializeStrTemp(v.text);
      registerStrElemTemp(v.text);
    }
    vals.push_back(v);
  }
  if (!fixed && shape && shape->valT != kList && shape->valT != kMap) kind = shape->valT;
  // A literal that would take the frame's arrays past their budget lives on
  // the heap: every level of a recursive sub holding it would otherwise
  // take its whole array of stack, even where the literal is never reached.
  bool heap = (kind == kInt || kind == kBool || kind == kStr || kind == kFloat) &&
              fixedBytes + n * cSlotBytes(kind) > kFrameArrayBudget;
  l = heap ? freshDynamicList(std::to_string(n), kind) : freshList(n, kind);
  for (long long i = 0; i < n; ++i) {
    const Val& v = vals[static_cast<std::size_t>(i)];
    if (v.kind == kNever) continue;  // the program has stopped before this store
    std::string slot = l.data + "[" + std::to_string(i) + "]";
    line(slot + " = " + v.text + ";");
    if (heap) retainSlot(slot, kind);
  }
  line(l.len + " = " + std::to_string(n) + ";");
  if (heap) registerListTemp(l);
  return l;
}

bool cgen::emptyCollectionLiteral(const ast::Node* e) {
  if (auto* l = ast::dynCast<ast::ListLiteral>(e)) return l->Elems.empty();
  if (auto* m = ast::dynCast<ast::MapLiteral>(e)) return m->Pairs.empty();
  return false;
}

std::string cgen::untypedEmptyAdvice(const ast::Node* culprit, bool isMap, ctype wanted) {
  auto* id = ast::dynCast<ast::IdentExpr>(culprit);
  const std::string type = (isMap ? "Map[Str, " : "List[") + std::string(name(wanted)) + "]";
  const std::string what = isMap ? "map" : "list";
  const std::string held = (isMap ? " bound with no value type" : " bound with no element type");
  const std::string bind = (id ? id->Name : isMap ? "%none" : "@none") + ": " + type + " = " + (isMap ? "{}" : "[]");
  if (id)
    return ": " + id->Name + " is an empty " + what + held + ", held as one of Ints; bind it with its type (`" + bind +
           "`)";
  return ": the " + what + " held with Ints is an empty one" + held + "; bind it to an annotated name first (`" +
         bind + "`)";
}

listRef cgen::nestedListLiteral(const ast::ListLiteral* lit) {
  std::vector<std::string> copies;
  ctype inner = kInt;
  bool innerKnown = false;
  const ast::Node* firstEl = nullptr;
  for (std::size_t i = 0; i < lit->Elems.size(); ++i) {
    const ast::Node* el = lit->Elems[i];
    if (!isListExpr(el))
      refuse(el, Rule::mixedElements,
             checkedScalarType(el, kUnit) == kNever
                 ? "codegen does not support a list of lists with an element that never completes"
                 : "list literal mixes List and non-List elements for codegen");
    auto l = list(el);
    if (l.valT == kList)
      refuse(el, Rule::deepCollection,
             "codegen supports one level of list nesting only (List[List[List]] is unsupported)");
    if (!plainElem(l.valT))
      refuse(el, Rule::collectionOfValues,
             "codegen does not support List[List[" + std::string(name(l.valT)) + "]] elements");
    if (!emptyCollectionLiteral(el)) {
      if (!innerKnown) {
        inner = l.valT;
        firstEl = el;
      } else if (l.valT != inner) {
        refuse(el, Rule::mixedElements,
               "list literal mixes List[" + std::string(name(inner)) + "] and List[" + std::string(name(l.valT)) +
                   "] elements for codegen" +
                   untypedEmptyAdvice(l.valT == kInt ? el : firstEl, false, l.valT == kInt ? inner : l.valT));
      }
      innerKnown = true;
    } else if (!innerKnown) {
      inner = l.valT;
    }
    std::string t = sliceFromList(l);
    listTemps.push_back({t + ".data", t + ".data", false});
    copies.push_back(t);
  }
  long long n = static_cast<long long>(copies.size());
  listRef out = freshList(n, kList);
  out.elemT = inner;
  for (long long i = 0; i < n; ++i) line(out.data + "[" + std::to_string(i) + "] = " + copies[i] + ";");
  line(out.len + " = " + std::to_string(n) + ";");
  return out;
}

listRef cgen::mapListLiteral(const ast::ListLiteral* lit) {
  std::vector<std::string> copies;
  ctype inner = kInt;
  bool innerKnown = false;
  const ast::Node* firstEl = nullptr;
  for (std::size_t i = 0; i < lit->Elems.size(); ++i) {
    const ast::Node* el = lit->Elems[i];
    if (!isMapExpr(el))
      refuse(el, Rule::mixedElements,
             checkedScalarType(el, kUnit) == kNever
                 ? "codegen does not support a list of maps with an element that never completes"
                 : "list literal mixes Map and non-Map elements for codegen");
    auto m = mapExpr(el);
    if (m.valT == kList) refuse(el, Rule::deepCollection, "codegen does not support List[Map[Str, List]] elements");
    if (m.valT == kMap)
      refuse(el, Rule::deepCollection,
             "codegen supports one level of map-in-list nesting only (List[Map[Str, Map]] is unsupported)");
    if (!plainElem(m.valT))
      refuse(el, Rule::collectionOfValues,
             "codegen does not support List[Map[Str, " + std::string(name(m.valT)) + "]] elements");
    if (!emptyCollectionLiteral(el)) {
      if (!innerKnown) {
        inner = m.valT;
        firstEl = el;
      } else if (m.valT != inner) {
        refuse(el, Rule::mixedElements,
               "list literal mixes Map[Str, " + std::string(name(inner)) + "] and Map[Str, " +
                   std::string(name(m.valT)) + "] elements for codegen" +
                   untypedEmptyAdvice(m.valT == kInt ? el : firstEl, true, m.valT == kInt ? inner : m.valT));
      }
      innerKnown = true;
    } else if (!innerKnown) {
      inner = m.valT;
    }
    std::string t = mapFromMap(m);
    mapTemps.push_back({t + ".keys", t + ".vals"});
    copies.push_back(t);
  }
  long long n = static_cast<long long>(copies.size());
  listRef out = freshList(n, kMap);
  out.mapValT = inner;
  out.elemT = inner;
  for (long long i = 0; i < n; ++i) line(out.data + "[" + std::to_string(i) + "] = " + copies[i] + ";");
  line(out.len + " = " + std::to_string(n) + ";");
  return out;
}

listRef cgen::listCall(const ast::CallExpr* c) {
  if (callReturnsList(*this, c)) {
    Val v = call(c);
    if (v.kind != kList) refuse(c, Rule::internal, "expected a list result for codegen");
    auto it = listOf(v.text);
    if (!it) refuse(c, Rule::internal, "list call result was not materialized for codegen");
    return *it;
  }
  MethodCall m = methodCall(c);
  bool method = ast::isa<ast::FieldExpr>(c->Callee);
  if (isBuiltin(m.name, Builtin::UnwrapOr) && m.recv && m.args.size() == 1)
    if (auto l = elementOrDefault(m.recv, m.args[0])) return *l;
  if (!method) {
    if (!ast::isa<ast::IdentExpr>(c->Callee) || !isListProducingMethod(m.name))
      refuse(c, Rule::funcResult,
             "codegen does not support calls of function values that return a list: call a named sub");
    if (!m.recv) refuse(c, Rule::checked, m.name + " expects at least 1 argument");
  }
  if (isBuiltin(m.name, Builtin::Split)) return strSplit(m.recv, m.args, c);
  if (isBuiltin(m.name, Builtin::Lines)) return strLines(m.recv, m.args, c);
  if (isBuiltin(m.name, Builtin::Keys)) return mapKeys(m.recv, c, false);
  if (isBuiltin(m.name, Builtin::Values)) return mapKeys(m.recv, c, true);
  if (isBuiltin(m.name, Builtin::Filter) || isBuiltin(m.name, Builtin::Map))
    return listTransform(m.name, m.recv, m.args, c);
  if (isListOrderingMethod(m.name)) return listOrdering(m.name, m.recv, m.args, c);
  refuseCollection(c, "List");
  // An Option or Result of a list in between (`%m.get(k).unwrap()`) is
  // refused for what made it, which the message then names.
  if (const typecheck::Type* t = m.recv ? checkedType(m.recv) : nullptr) {
    auto* o = typecheck::as<typecheck::Option>(t);
    auto* r = typecheck::as<typecheck::Result>(t);
    const typecheck::Type* held = o ? o->Elem : r ? r->Ok : nullptr;
    if (held && (typecheck::is<typecheck::List>(held) || typecheck::is<typecheck::Map>(held))) expr(m.recv);
  }
  refuse(c, Rule::collectionSource, "method " + text::quote(m.name) + " does not produce a list for codegen");
}

// `get(k).unwrap_or(d)` on a map of lists, or `get(i).unwrap_or(d)` on a
// list of lists: a view of the element when there is one, else of d. The
// Option of a list that `get` gives in between is never made. As in the
// interpreter, d is computed after the look-up whether it is taken or not.
// Tested by tests/programs/native/element_or_default.vorn.
std::optional<listRef> cgen::elementOrDefault(const ast::Node* recv, const ast::Node* fallback) {
  auto* gc = ast::dynCast<ast::CallExpr>(recv);
  if (!gc) return std::nullopt;
  // In the free form a user sub or a local of the name comes first.
  if (auto* id = ast::dynCast<ast::IdentExpr>(gc->Callee);
      id && (subs.contains(resolveFuncKey(id->Name)) || kindOf(resolveName(id->Name))))
    return std::nullopt;
  MethodCall g = methodCall(gc);
  if (!g.recv || !isBuiltin(g.name, Builtin::Get) || g.args.size() != 1) return std::nullopt;
  auto* opt = typecheck::as<typecheck::Option>(checkedType(gc));
  auto* elem = opt ? typecheck::as<typecheck::List>(opt->Elem) : nullptr;
  const bool onMap = isMapExpr(g.recv);
  if (!elem || (!onMap && !isListExpr(g.recv))) return std::nullopt;
  std::string s = newTempName();
  decls += "\tvorn_slice_t " + s + " = {0};\n";
  std::string found = newTemp();
  ctype inner = kInt;
  if (onMap) {
    const mapRef M = mapExpr(g.recv);
    if (M.valT != kList) return std::nullopt;
    inner = M.elemT;
    Val k = expr(g.args[0]);
    if (k.kind != kStr) refuse(gc, Rule::checked, "map get key must be Str for codegen, got " + std::string(name(k.kind)));
    std::string kt = newTempName();
    decls += "\tconst char* " + kt + " = VORN_EMPTY_STR;\n";
    line(kt + " = " + k.text + ";");
    line(found + " = 0;");
    keySearch(M, kt, [&](const std::string& j) {
      line(s + " = " + M.vals + "[" + j + "];");
      line(found + " = 1;");
    });
    if (strInitFresh(g.args[0])) line("vorn_release(" + kt + ");");
  } else {
    const listRef L = list(g.recv);
    if (L.valT != kList) return std::nullopt;
    inner = L.elemT;
    std::string i = newTemp();
    line(i + " = " + intExpr(g.args[0]) + ";");
    line(found + " = " + i + " >= 0 && " + i + " < " + L.len + ";");
    line("if (" + found + ") { " + s + " = " + L.data + "[" + i + "]; }");
  }
  const listRef d = list(fallback);
  if (d.valT != inner && !emptyCollectionLiteral(fallback))
    refuse(fallback, Rule::mixedElements,
           "unwrap_or gives a List[" + std::string(name(d.valT)) + "] where the element is a List[" +
               std::string(name(inner)) + "] for codegen" +
               (d.valT == kInt ? untypedEmptyAdvice(fallback, false, inner) : ""));
  // Whoever takes the view may retain it, as it may an element: d is held
  // as counted storage of the statement's, like an element of a literal.
  std::string t = sliceFromList(d);
  listTemps.push_back({t + ".data", t + ".data", false});
  line("if (!" + found + ") { " + s + " = " + t + "; }");
  return sliceListRef(s, inner);
}

std::string cgen::boundedIndex(const listRef& l, const ast::Node* index) {
  std::string idx = intExpr(index);
  std::string i = newTemp();
  line(i + " = " + idx + ";");
  line("if (" + i + " < 0 || " + i + " >= " + l.len + ") { vorn_panic(\"list index out of bounds\"); }");
  return i;
}

std::pair<std::string, listRef> cgen::collectionElement(const ast::IndexExpr* e, ctype want) {
  auto l = list(e->Object);
  if (l.valT != want)
    refuse(e, Rule::checked,
           "indexing a List[" + std::string(name(l.valT)) + "] yields a " + std::string(name(l.valT)) +
               (want == kList ? ", not a list" : ", not a map"));
  std::string i = boundedIndex(l, e->Index);
  std::string s = newTempName();
  decls += cDecl(want, s);
  line(s + " = " + l.data + "[" + i + "];");
  return std::pair{s, l};
}

listRef cgen::listFromIndex(const ast::IndexExpr* e) {
  if (e->Map) refuse(e, Rule::checked, "map indexing does not produce a list for codegen");
  auto el = collectionElement(e, kList);
  return sliceListRef(el.first, el.second.elemT);
}

listRef cgen::listFromMapRefIndex(const ast::Node* key, const ast::Node* node, const mapRef& m) {
  if (m.valT != kList)
    refuse(node, Rule::checked,
           "indexing a Map[Str, " + std::string(name(m.valT)) + "] yields a " + std::string(name(m.valT)) +
               ", not a list");
  Val k = expr(key);
  if (k.kind != kStr) refuse(node, Rule::checked, "map key must be Str for codegen, got " + std::string(name(k.kind)));
  std::string s = newTempName();
  decls += "\tvorn_slice_t " + s + " = {0};\n";
  mapLookup(m, k.text, strInitFresh(key), s);
  return sliceListRef(s, m.elemT);
}

listRef cgen::mapKeys(const ast::Node* recv, const ast::CallExpr* c, bool values) {
  (void)c;
  const mapRef M = mapExpr(recv);
  bool heap = M.borrowed || M.cap == 0;
  ctype kind = values ? M.valT : kStr;
  listRef l = heap ? freshDynamicList(M.len, kind) : freshList(M.cap, kind);
  if (values && M.valT == kList) l.elemT = M.elemT;
  if (values && M.valT == kMap) l.mapValT = l.elemT = M.elemT;
  std::string o = newTempName();
  decls += "\tint64_t* " + o + " = NULL;\n";
  line(o + " = (int64_t*)vorn_arr_alloc(VORN_KIND_ARR_SCALAR, sizeof(int64_t), " +
       (heap ? M.len : std::to_string(M.cap)) + ");");
  line("vorn_map_order(" + M.keys + ", " + M.len + ", " + o + ");");
  std::string j = openLoop(M.len);
  std::string slot = l.data + "[" + j + "]";
  line(slot + " = " + (values ? M.vals : M.keys) + "[" + o + "[" + j + "]];");
  if (heap) retainSlot(slot, kind);
  closeLoop();
  line("vorn_release((const void*)" + o + ");");
  line(l.len + " = " + M.len + ";");
  registerListTemp(l);
  return l;
}

std::optional<cgen::SplitCall> cgen::splitCall(const ast::Node* e) const {
  auto* c = ast::dynCast<ast::CallExpr>(e);
  if (!c || callReturnsList(*this, c)) return std::nullopt;
  if (!ast::isa<ast::FieldExpr>(c->Callee) && !ast::isa<ast::IdentExpr>(c->Callee)) return std::nullopt;
  MethodCall m = methodCall(c);
  if (!isBuiltin(m.name, Builtin::Split) || !m.recv || m.args.size() != 1) return std::nullopt;
  return SplitCall{c, m.recv, m.args[0]};
}

std::pair<Val, Val> cgen::splitOperands(const SplitCall& sc) {
  Val s = borrowedExpr(sc.text);
  if (s.kind != kStr) {
    refuseOpenType(sc.text);
  }
  if (s.kind != kStr)
    refuse(sc.call, Rule::genericBuiltin, "split requires a Str receiver, got " + std::string(name(s.kind)));
  if (mayWriteStatements(sc.sep)) pin(s);
  Val sep = borrowedExpr(sc.sep);
  if (sep.kind != kStr) {
    refuseOpenType(sc.sep);
  }
  if (sep.kind != kStr)
    refuse(sc.sep, Rule::genericBuiltin, "split separator must be Str, got " + std::string(name(sep.kind)));
  return std::pair{s, sep};
}

// `count` of a prelude `split`: the pieces are counted where they lie,
// none made. Nothing when recv is no such call.
std::optional<Val> cgen::splitCount(const ast::Node* recv) {
  std::optional<SplitCall> sc = splitCall(recv);
  if (!sc) return std::nullopt;
  std::size_t mark = strTempMark();
  auto ops = splitOperands(*sc);
  std::string n = newTemp();
  line(n + " = vorn_split_count(" + ops.first.text + ", " + ops.second.text + ");");
  releaseStrTempsFrom(mark);
  return Val{n, kInt};
}

listRef cgen::strSplit(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (args.size() != 1) refuse(c, Rule::checked, "split expects 1 argument, got " + std::to_string(args.size()));
  std::size_t mark = strTempMark();
  Val s = borrowedExpr(recv);
  if (s.kind != kStr) {
    refuseOpenType(recv);
  }
  if (s.kind != kStr)
    refuse(c, Rule::genericBuiltin, "split requires a Str receiver, got " + std::string(name(s.kind)));
  if (mayWriteStatements(args[0])) pin(s);
  Val sep = borrowedExpr(args[0]);
  if (sep.kind != kStr) {
    refuseOpenType(args[0]);
  }
  if (sep.kind != kStr)
    refuse(args[0], Rule::genericBuiltin, "split separator must be Str, got " + std::string(name(sep.kind)));
  listRef l = freshDynamicListVar("1", kStr);
  line(l.data + " = vorn_split(" + s.text + ", " + sep.text + ", &" + l.len + ");");
  releaseStrTempsFrom(mark);
  l.capExpr = l.len;
  registerListTemp(l);
  return l;
}

listRef cgen::strLines(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (!args.empty()) refuse(c, Rule::checked, "lines expects no arguments, got " + std::to_string(args.size()));
  std::size_t mark = strTempMark();
  Val s = borrowedExpr(recv);
  if (s.kind != kStr) {
    refuseOpenType(recv);
  }
  if (s.kind != kStr)
    refuse(c, Rule::genericBuiltin, "lines requires a Str receiver, got " + std::string(name(s.kind)));
  listRef l = freshDynamicListVar("1", kStr);
  line(l.data + " = vorn_lines(" + s.text + ", &" + l.len + ");");
  releaseStrTempsFrom(mark);
  l.capExpr = l.len;
  registerListTemp(l);
  return l;
}

}  // namespace vorn::codegen
