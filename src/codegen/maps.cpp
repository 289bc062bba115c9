// Map values: `mapExpr` lowers every map-valued expression to a `mapRef`
// (literals, map variables, calls of map-returning subs, views of an element
// of a list of maps or a value of a map of maps, and the functional updates
// `set` and `remove`), and `isMapExpr` tells without lowering anything
// whether an expression is a map.
//
// A literal keeps one entry per key, the last value winning, as the
// interpreter's map does: keys known when the program is built are merged
// then, others by a search before each store. Its keys and values run in
// source order, each key before its value. Tested by
// tests/programs/native/maps*.vorn.
#include "codegen/cgen.h"
#include "typecheck/types.h"
#include "text/format.h"

#include <algorithm>

namespace vorn::codegen {

namespace {

// Kinds that may sit directly in a value slot or be the element of a nested list or map.
// Collections are left out, so every caller has to handle or refuse them itself.
bool plainElem(ctype k) { return k == kInt || k == kBool || k == kStr || k == kFloat; }

// The key text of a literal without interpolation or escapes, known when
// the program is built.
std::optional<std::string> constKey(const ast::Node* k) {
  // Giving nothing is the cautious answer: the key then goes through the search in the emitted
  // code, which still keeps one entry per key. "ab" is known, while "50%" is not, because any of
  // the listed characters is enough to rule a literal out.
  auto* s = ast::dynCast<ast::StringLiteral>(k);
  if (!s) return std::nullopt;
  if (!s->Raw && s->Value.find_first_of("$%@{\\") != std::string::npos) return std::nullopt;
  // Even a raw literal with a backslash counts as unknown, so known keys can be compared by their
  // source text alone.
  if (s->Raw && s->Value.find('\\') != std::string::npos) return std::nullopt;
  return s->Value;
}

// Plain subs are tried before generic ones, and the declared return type decides. A call that
// resolves to neither gives false and falls to the builtin handling in the callers.
bool callReturnsMap(const cgen& g, const ast::CallExpr* c) {
  const ast::SubDecl* sub = g.calledPlainSub(c);
  if (!sub) sub = g.calledGenericSub(c);
  return sub && mapValInfoFromType(sub->RetType).found;
}

}  // namespace

// Answers from the checker's record where there is one and from the shape of the node otherwise. A
// null node is not a map. Callers use it to choose between `mapExpr`, `list` and `expr`, so it has
// to agree with what `mapExpr` can lower.
bool cgen::isMapExpr(const ast::Node* e) {
  using namespace ast;
  if (!e) return false;
  if (const typecheck::Type* t = checkedType(e)) return typecheck::is<typecheck::Map>(t);
  // No record: the pieces of an interpolation (typed apart from checked code) and the
  // nodes of cloned generic bodies.
  switch (e->kind()) {
    case NodeKind::MapLiteral: return true;
    case NodeKind::IdentExpr: return mapOf(resolveName(cast<IdentExpr>(e)->Name));
    case NodeKind::CallExpr: {
      auto* c = cast<CallExpr>(e);
      if (callReturnsMap(*this, c)) return true;
      if (auto* f = dynCast<FieldExpr>(c->Callee))
        return builtinMethodCall(c) && builtinHas(f->Name, kMapUpdate);
      // A sub with the same name hides the builtin, so a bare call counts as a map update only
      // when no such sub is declared.
      if (auto* id = dynCast<IdentExpr>(c->Callee))
        return !subs.contains(resolveFuncKey(id->Name)) && builtinHas(id->Name, kMapUpdate);
      return false;
    }
    case NodeKind::IndexExpr: {
      auto* x = cast<IndexExpr>(e);
      // `Map` on the node tells a map lookup from a list index. Either way the question becomes
      // whether the values held by the indexed object are maps.
      return x->Map ? mapIndexYieldsMap(x->Object) : indexYieldsMap(x->Object);
    }
    default: return false;
  }
}

// Tells whether the elements of a list expression are maps. Calls of builtins in the
// `kMapAsReceiver` group pass the question on to their receiver, or to their first argument in
// function form, until a variable or a literal answers it.
bool cgen::indexYieldsMap(const ast::Node* o) {
  using namespace ast;
  if (auto* id = dynCast<IdentExpr>(o)) {
    auto it = listOf(resolveName(id->Name));
    return it && it->valT == kMap;
  }
  // The first element speaks for the whole list, and an empty literal gives false.
  if (auto* l = dynCast<ListLiteral>(o)) return !l->Elems.empty() && isMapExpr(l->Elems[0]);
  if (auto* c = dynCast<CallExpr>(o)) {
    if (auto* f = dynCast<FieldExpr>(c->Callee))
      if (builtinHas(f->Name, kMapAsReceiver)) return indexYieldsMap(f->Object);
    if (auto* id = dynCast<IdentExpr>(c->Callee))
      if (builtinHas(id->Name, kMapAsReceiver) && !c->Args.empty())
        return indexYieldsMap(c->Args[0]);
  }
  return false;
}

// Recognizes named maps only; any other object gives false, even where `mapExpr` could lower it.
bool cgen::mapIndexYieldsMap(const ast::Node* o) {
  if (auto* id = ast::dynCast<ast::IdentExpr>(o)) {
    auto it = mapOf(resolveName(id->Name));
    return it && it->valT == kMap;
  }
  return false;
}

// Unlike `isMapExpr`, this needs a non-null node and may write statements while lowering it. Each
// case either returns a ref or refuses, and the code relies on `refuse` not returning: the lookups
// below are dereferenced right after it.
mapRef cgen::mapExpr(const ast::Node* e) {
  using namespace ast;
  switch (e->kind()) {
    case NodeKind::MapLiteral: return mapLiteral(cast<MapLiteral>(e));
    case NodeKind::IdentExpr: {
      auto* id = cast<IdentExpr>(e);
      auto it = mapOf(resolveName(id->Name));
      if (!it) refuse(e, Rule::checked, "undefined map " + id->Name + " for codegen");
      return *it;
    }
    case NodeKind::CallExpr: {
      auto* c = cast<CallExpr>(e);
      if (callReturnsMap(*this, c)) {
        // The call yields the name of a map variable as its text, and `mapOf` turns that name back
        // into the full ref with its keys, values and length.
        Val v = call(c);
        if (v.kind != kMap) refuse(c, Rule::internal, "expected a map result for codegen");
        auto it = mapOf(v.text);
        if (!it) refuse(c, Rule::internal, "map call result was not materialized for codegen");
        return *it;
      }
      const ast::Node* recv = nullptr;
      std::string nm;
      std::vector<Expr*> args;
      // Both call forms are brought to one shape, a receiver plus the remaining arguments:
      // `%m.set(k, v)` and `set(%m, k, v)` both end with two entries in `args`.
      if (auto* f = dynCast<FieldExpr>(c->Callee)) {
        recv = f->Object;
        nm = f->Name;
        args = c->Args;
      } else if (auto* id = dynCast<IdentExpr>(c->Callee)) {
        if (!isBuiltin(id->Name, Builtin::Set) && !isBuiltin(id->Name, Builtin::Remove))
          refuse(c, Rule::funcResult,
                 "codegen does not support calls of function values that return a map: call a named sub");
        // This has to come before the first argument is read as the receiver and the rest are
        // copied from the second on.
        if (c->Args.empty()) refuse(c, Rule::checked, id->Name + " expects at least 1 argument");
        recv = c->Args[0];
        nm = id->Name;
        args.assign(c->Args.begin() + 1, c->Args.end());
      } else {
        refuse(c, Rule::funcResult,
               "codegen does not support calls of function values that return a map: call a named sub");
      }
      if (isBuiltin(nm, Builtin::Set)) return mapSet(recv, args, c);
      if (isBuiltin(nm, Builtin::Remove)) return mapRemove(recv, args, c);
      refuseCollection(c, "Map");
      refuse(c, Rule::collectionSource, "method " + text::quote(nm) + " does not produce a map for codegen");
    }
    case NodeKind::IndexExpr: {
      auto* x = cast<IndexExpr>(e);
      return x->Map ? mapFromMapIndex(x) : mapFromListIndex(x);
    }
    default:
      refuseCollection(e, "Map");
      refuse(e, Rule::collectionSource, "codegen cannot build a map from " + std::string(constructWords(e)));
  }
}

namespace {

// One lowered value of a literal. `elem` is the element type of a list value or the value type of
// a map value; for a scalar it stays kInt and is never compared.
struct LitValue {
  Val v;
  ctype elem = kInt;
};

}  // namespace

// Works in two passes: the first lowers all keys and values and settles the shared type, the
// second writes the stores. The split is needed because the map's arrays cannot be declared before
// the value type is known.
mapRef cgen::mapLiteral(const ast::MapLiteral* lit) {
  // The expected shape is taken and cleared before anything is lowered, so a literal nested in a
  // key or value cannot pick up the shape meant for this one.
  std::optional<mapRef> shape = emptyMapShape;
  emptyMapShape.reset();
  std::vector<Val> keys;
  std::vector<LitValue> vals;
  ctype valT = kInt, elemT = kUnit;
  bool fixed = false, elemKnown = false;
  const ast::Node* elemFrom = nullptr;  // the value that told the element type
  // Lowered keys and values are C text that is used only in the second pass. Before an expression
  // that may write statements, the earlier ones are pinned; otherwise in `{"a": $x, "b": f()}` a
  // change to `$x` made by `f` would show up in the first entry.
  auto pinAll = [&] {
    for (Val& k : keys) pin(k);
    for (LitValue& v : vals) pin(v.v);
  };
  for (const ast::MapPair* p : lit->Pairs) {
    if (mayWriteStatements(p->Key)) pinAll();
    Val k = expr(p->Key);
    if (k.kind != kStr)
      refuse(p->Key, Rule::genericBuiltin, "codegen supports Str map keys only, got " + std::string(name(k.kind)));
    if (strInitFresh(p->Key)) {
      k.text = materializeStrTemp(k.text);
      registerStrElemTemp(k.text);
    }
    keys.push_back(k);
    // The key of this pair is already in `keys`, so it is pinned too and keeps its place before
    // its own value.
    if (mayWriteStatements(p->Value)) pinAll();
    LitValue lv;
    const ast::Node* ve = p->Value;
    if (isListExpr(ve)) {
      auto l = list(ve);
      // A list of lists is tested apart from the check below, which would reject it as well, so
      // that it is refused under the nesting rule.
      if (l.valT == kList)
        refuse(ve, Rule::deepCollection, "codegen supports Map[Str, List[T]] values only for scalar T");
      if (!plainElem(l.valT))
        refuse(ve, Rule::collectionOfValues,
               "codegen does not support Map[Str, List[" + std::string(name(l.valT)) + "]] values");
      std::string t = sliceFromList(l);
      listTemps.push_back({t + ".data", t + ".data", false});
      lv = {Val{t, kList}, l.valT};
    } else if (isMapExpr(ve)) {
      auto m = mapExpr(ve);
      if (m.valT == kList) refuse(ve, Rule::deepCollection, "codegen does not support Map[Str, Map[Str, List]] values");
      if (m.valT == kMap)
        refuse(ve, Rule::deepCollection,
               "codegen supports one level of map nesting only (Map[Str, Map[Str, Map]] is unsupported)");
      if (!plainElem(m.valT))
        refuse(ve, Rule::collectionOfValues,
               "codegen does not support Map[Str, Map[Str, " + std::string(name(m.valT)) + "]] values");
      std::string t = mapFromMap(m);
      mapTemps.push_back({t + ".keys", t + ".vals"});
      lv = {Val{t, kMap}, m.valT};
    } else {
      Val v = expr(ve);
      // A value of kind kNever is accepted because control does not come back from it. It takes no
      // part in settling the type, but still gets an entry in `vals` so that keys, values and
      // pairs share one index.
      if (!plainElem(v.kind) && v.kind != kNever)
        refuse(ve, Rule::collectionOfValues,
               "codegen does not support Map[Str, " + std::string(name(v.kind)) + "] values");
      if (v.kind == kStr && strInitFresh(ve)) {
        v.text = materializeStrTemp(v.text);
        registerStrElemTemp(v.text);
      }
      lv = {v, kInt};
    }
    // An empty `[]` or `{}` takes the element type of the values beside it.
    const bool vague = emptyCollectionLiteral(ve);
    if (lv.v.kind != kNever) {
      // The first value that can complete fixes the value kind. If it is an empty collection, its
      // element type is provisional: `{"a": [], "b": [1.5]}` starts as a list with `elemKnown`
      // false, and the second value then sets the element type to kFloat. In the reverse order the
      // empty list changes nothing.
      if (!fixed) {
        valT = lv.v.kind;
        elemT = lv.elem;
        fixed = true;
        elemKnown = !vague;
      } else if (lv.v.kind != valT) {
        refuse(ve, Rule::checked,
               "map values must share one type for codegen, got " + std::string(name(valT)) + " and " +
                   std::string(name(lv.v.kind)));
      } else if (vague) {
      } else if (!elemKnown) {
        elemT = lv.elem;
        elemKnown = true;
        elemFrom = ve;
      } else if (valT == kList && lv.elem != elemT) {
        // The advice concerns the side whose element type is kInt and names the other side's type.
        // With kStr known and kInt here it points at this value; with kInt known and kStr here it
        // points at `elemFrom`.
        refuse(ve, Rule::mixedElements,
               "map values must share one list element type for codegen, got List[" + std::string(name(elemT)) +
                   "] and List[" + std::string(name(lv.elem)) + "]" +
                   untypedEmptyAdvice(lv.elem == kInt ? ve : elemFrom, false, lv.elem == kInt ? elemT : lv.elem));
      } else if (valT == kMap && lv.elem != elemT) {
        refuse(ve, Rule::mixedElements,
               "map values must share one map value type for codegen, got Map[Str, " + std::string(name(elemT)) +
                   "] and Map[Str, " + std::string(name(lv.elem)) + "]" +
                   untypedEmptyAdvice(lv.elem == kInt ? ve : elemFrom, true, lv.elem == kInt ? elemT : lv.elem));
      }
      if (!vague && !elemFrom) elemFrom = ve;
    }
    vals.push_back(lv);
  }
  // The number of pairs is an upper bound on the entries, since duplicates and skipped values only
  // lower it. It serves as the capacity, so no store needs a bounds check.
  long long n = static_cast<long long>(lit->Pairs.size());
  // The expected shape matters only when no value fixed a type, as in `{}`; otherwise the values
  // decide.
  if (!fixed && shape) {
    valT = shape->valT;
    elemT = shape->elemT;
  }
  mapRef m = freshMap(n, valT, elemT);
  // Keys known now are merged now; from the first other key on, each store
  // searches the entries so far.
  std::vector<std::string> known;
  // This never goes back to false. Once a key is known only to the running program, `known` no
  // longer lists every entry, so even a later constant key has to be searched for.
  bool runtime = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (vals[i].v.kind == kNever) continue;  // the program stopped before this store
    std::optional<std::string> ck = runtime ? std::nullopt : constKey(lit->Pairs[i]->Key);
    if (ck) {
      // A repeated key finds its earlier slot and overwrites it. `{"a": 1, "b": 2, "a": 3}` uses
      // slots 0, 1 and 0, which leaves two entries with "a" at 3, still in first place.
      std::size_t slot = 0;
      while (slot < known.size() && known[slot] != *ck) ++slot;
      if (slot == known.size()) known.push_back(*ck);
      std::string j = std::to_string(slot);
      line(m.keys + "[" + j + "] = " + keys[i].text + ";");
      line(m.vals + "[" + j + "] = " + vals[i].v.text + ";");
      continue;
    }
    if (!runtime) {
      // Stores under known keys do not touch the length, so it has to be written before the first
      // search reads it. After two distinct known keys it is set to 2.
      line(m.len + " = " + std::to_string(known.size()) + ";");
      runtime = true;
    }
    std::string j = newTemp();
    // The slot starts at the length, which is the append position, and a match moves it to the
    // existing entry. After the store, a slot still equal to the length means the key was new, and
    // only then does the length grow.
    line(j + " = " + m.len + ";");
    keySearch(m, keys[i].text, [&](const std::string& at) { line(j + " = " + at + ";"); });
    line(m.keys + "[" + j + "] = " + keys[i].text + ";");
    line(m.vals + "[" + j + "] = " + vals[i].v.text + ";");
    line("if (" + j + " == " + m.len + ") {");
    indentIn();
    line(m.len + " = vorn_add(" + m.len + ", 1);");
    closeLoop();
  }
  if (!runtime) line(m.len + " = " + std::to_string(known.size()) + ";");
  if (n == 0) m.cap = 0;  // the one-slot arrays stay marked local
  return m;
}

mapRef cgen::mapFromListIndex(const ast::IndexExpr* e) {
  auto el = collectionElement(e, kMap);
  return mapSliceRef(el.first, el.second.mapValT);
}

mapRef cgen::mapFromMapIndex(const ast::IndexExpr* e) {
  // The outer map is lowered before the key, in source order.
  auto outer = mapExpr(e->Object);
  if (outer.valT != kMap)
    refuse(e, Rule::checked,
           "indexing a Map[Str, " + std::string(name(outer.valT)) + "] yields a " + std::string(name(outer.valT)) +
               ", not a map");
  Val k = expr(e->Index);
  if (k.kind != kStr) refuse(e, Rule::checked, "map key must be Str for codegen, got " + std::string(name(k.kind)));
  std::string m = newTempName();
  // The zeroed struct is the target that `mapLookup` fills with the inner map.
  decls += "\tvorn_map_t " + m + " = {0};\n";
  mapLookup(outer, k.text, strInitFresh(e->Index), m);
  // The outer map's element type is the inner map's value type: for Map[Str, Map[Str, Float]],
  // `valT` is kMap and `elemT` is kFloat, so the result holds kFloat values.
  return mapSliceRef(m, outer.elemT);
}

namespace {

// Writes the releases for one value slot: one for a string, one for a list's data, two for a map's
// key and value arrays, and none for other kinds. The slot text is pasted in up to twice, so it
// must have no side effects, and this must run before the slot is overwritten.
void releaseValueSlot(cgen& g, const std::string& s, ctype kind) {
  switch (kind) {
    case kStr: g.line("vorn_release(" + s + ");"); break;
    case kList: g.line("vorn_release(" + s + ".data);"); break;
    case kMap:
      g.line("vorn_release((const void*)" + s + ".keys);");
      g.line("vorn_release(" + s + ".vals);");
      break;
    default: break;
  }
}

}  // namespace

// Lowers the new value of a `set` and returns its C text with a flag that is true when the value
// already carries its own hold. Callers retain the value only when the flag is false. List and map
// values are built anew here, so they always give true; a string does so only when fresh.
std::pair<std::string, bool> cgen::setValue(const mapRef& R, const ast::Node* ve, const ast::CallExpr* c) {
  if (R.valT == kList) {
    auto l = list(ve);
    // An empty `[]` passes whatever its own element type, since it has no elements that could
    // disagree with the map's.
    if (l.valT != R.elemT && !emptyCollectionLiteral(ve))
      refuse(c, Rule::mixedElements,
             "set value type List[" + std::string(name(l.valT)) + "] does not match Map[Str, List[" +
                 std::string(name(R.elemT)) + "]] for codegen" +
                 (l.valT == kInt ? untypedEmptyAdvice(ve, false, R.elemT) : ""));
    return std::pair{sliceFromList(l), true};
  }
  if (R.valT == kMap) {
    auto m = mapExpr(ve);
    if (m.valT != R.elemT && !emptyCollectionLiteral(ve))
      refuse(c, Rule::mixedElements,
             "set value type Map[Str, " + std::string(name(m.valT)) + "] does not match Map[Str, Map[Str, " +
                 std::string(name(R.elemT)) + "]] for codegen" +
                 (m.valT == kInt ? untypedEmptyAdvice(ve, true, R.elemT) : ""));
    return std::pair{mapFromMap(m), true};
  }
  Val v = expr(ve);
  if (v.kind != R.valT)
    refuse(c, Rule::genericBuiltin,
           "set value type " + std::string(name(v.kind)) + " does not match Map[Str, " + std::string(name(R.valT)) +
               "] for codegen");
  return std::pair{v.text, v.kind == kStr && strInitFresh(ve)};
}

// Builds a new map and leaves the receiver as it was: copy all entries, then overwrite the
// matching slot or append. Setting "b" in {a, b} gives capacity 3 and length 2; setting "c" fills
// slot 2 and gives length 3.
mapRef cgen::mapSet(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (args.size() != 2)
    refuse(c, Rule::checked, "set expects 2 arguments (key, value), got " + std::to_string(args.size()));
  const mapRef R = mapExpr(recv);
  Val key = expr(args[0]);
  if (key.kind != kStr)
    refuse(c, Rule::genericBuiltin, "set key must be Str for codegen, got " + std::string(name(key.kind)));
  bool kf = strInitFresh(args[0]);
  // The key is held before the value runs: effects in source order.
  std::string k = newTempName();
  decls += "\tconst char* " + k + " = VORN_EMPTY_STR;\n";
  line(k + " = " + key.text + ";");
  auto val = setValue(R, args[1], c);
  const std::string& vtext = val.first;
  bool vf = val.second;
  // The value gets a variable because its text appears in both the overwrite and the append
  // branch, and it has to run once, before the copy.
  std::string v = newTempName();
  decls += cDecl(R.valT, v);
  line(v + " = " + vtext + ";");
  mapRef N = freshDynamicMap(R.len + " + 1", R.valT, R.elemT);
  // Holds are counted only when the new map's storage can be released. Otherwise the retains and
  // releases of its entries are all left out together.
  bool counted = mapStorageReleaseable(N);
  line(N.len + " = " + R.len + ";");
  std::string i = openLoop(R.len);
  line(N.keys + "[" + i + "] = " + R.keys + "[" + i + "];");
  line(N.vals + "[" + i + "] = " + R.vals + "[" + i + "];");
  // Each copied key and value now sits in two maps, so the new one takes its own hold.
  if (counted) {
    line("vorn_retain(" + N.keys + "[" + i + "]);");
    retainSlot(N.vals + "[" + i + "]", R.valT);
  }
  closeLoop();
  std::string f = newTemp();
  line(f + " = 0;");
  keySearch(N, k, [&](const std::string& j) {
    std::string slot = N.vals + "[" + j + "]";
    // This gives up the hold the copy loop took on the old value; without it the overwritten value
    // would be left with one hold too many.
    if (counted) releaseValueSlot(*this, slot, R.valT);
    line(slot + " = " + v + ";");
    if (counted && !vf) retainSlot(slot, R.valT);
    line(f + " = 1;");
  });
  line("if (" + f + " == 0) {");
  indentIn();
  line(N.keys + "[" + N.len + "] = " + k + ";");
  line(N.vals + "[" + N.len + "] = " + v + ";");
  // A fresh key or value hands its hold over to the map, while a borrowed one needs a new hold.
  if (counted && !kf) line("vorn_retain(" + N.keys + "[" + N.len + "]);");
  if (counted && !vf) retainSlot(N.vals + "[" + N.len + "]", R.valT);
  line(N.len + " = vorn_add(" + N.len + ", 1);");
  closeLoop();
  // On an overwrite the map keeps its existing key, so a fresh key was never stored and has to be
  // released here.
  if (kf) line("if (" + f + " != 0) { vorn_release(" + k + "); }");
  registerMapTemp(N, N.keys, N.vals);
  return N;
}

// `%m = set(%m, k, v)` and `%m = remove(%m, k)`, or their method forms, on
// a map binding that owns its storage: the runtime changes the binding's
// arrays in place when the binding is their only owner, and copies them
// first otherwise, so a map held elsewhere as well keeps what it holds. A
// loop of updates is then linear, where a fresh map per update made it
// quadratic. Gives nothing for any other form, which the binding lowers as
// a new map.
bool cgen::mapUpdateInPlace(const ast::Node* init, const std::string& c) {
  using namespace ast;
  auto* call = dynCast<CallExpr>(init);
  // A user's sub that shares a builtin's name is an ordinary call and is left to the normal
  // lowering.
  if (!call || callReturnsMap(*this, call) || calledPlainSub(call)) return false;
  const Node* recv = nullptr;
  std::string nm;
  std::vector<Expr*> args;
  if (auto* f = dynCast<FieldExpr>(call->Callee)) {
    recv = f->Object;
    nm = f->Name;
    args = call->Args;
  } else if (auto* id = dynCast<IdentExpr>(call->Callee); id && !call->Args.empty()) {
    recv = call->Args[0];
    nm = id->Name;
    args.assign(call->Args.begin() + 1, call->Args.end());
  }
  // All the tests that return false come before the first statement is written, so the caller can
  // still lower the expression as a new map. From the key on, the function either finishes or
  // refuses.
  if (!(isBuiltin(nm, Builtin::Set) && args.size() == 2) && !(isBuiltin(nm, Builtin::Remove) && args.size() == 1))
    return false;
  auto* rid = dynCast<IdentExpr>(recv);
  // The receiver must resolve to the very binding being assigned. For `%a = set(%b, k, v)` an
  // in-place change would alter `%b`.
  if (!rid || resolveName(rid->Name) != c) return false;
  auto it = mapOf(c);
  if (!it || !mapStorageReleaseable(*it) || std::ranges::find(ownedMaps, c) == ownedMaps.end())
    return false;
  const mapRef D = *it;
  Val key = expr(args[0]);
  if (key.kind != kStr)
    refuse(call, Rule::genericBuiltin, nm + " key must be Str for codegen, got " + std::string(name(key.kind)));
  bool kf = strInitFresh(args[0]);
  std::string k = newTempName();
  decls += "\tconst char* " + k + " = VORN_EMPTY_STR;\n";
  line(k + " = " + key.text + ";");
  std::string T(scalarCType(D.valT));
  // Both runtime calls take the same tail: the kind of the values, the size of one value and the
  // key.
  std::string shape = std::string(arrKind(D.valT)) + ", sizeof(" + T + "), " + k;
  if (isBuiltin(nm, Builtin::Remove)) {
    // The keys and the length are passed by address and the value array comes back as the result,
    // since the runtime may have to move to copied arrays. Pointers read before the call must not
    // be used after it.
    line(D.vals + " = (" + T + "*)vorn_map_drop(&" + D.keys + ", " + D.vals + ", &" + D.len + ", " + shape + ");");
    if (kf) line("vorn_release(" + k + ");");
    return true;
  }
  // The value is lowered before the slot is requested because it may read the same map, and
  // `vorn_map_slot` may already have changed the arrays and the length.
  auto val = setValue(D, args[1], call);
  std::string v = newTempName();
  decls += cDecl(D.valT, v);
  line(v + " = " + val.first + ";");
  std::string j = newTemp(), found = newTemp();
  line(D.vals + " = (" + T + "*)vorn_map_slot(&" + D.keys + ", " + D.vals + ", &" + D.len + ", " + shape + ", &" + j +
       ", &" + found + ");");
  // The new value is held before the old one goes: they may be one object.
  if (!val.second) retainSlot(v, D.valT);
  std::string slot = D.vals + "[" + j + "]";
  // On a match the old value loses its hold, and so does a fresh key, as the entry keeps the key
  // it has. For a new entry a fresh key passes its hold to the map and a borrowed one is retained.
  line("if (" + found + " != 0) {");
  indentIn();
  releaseValueSlot(*this, slot, D.valT);
  if (kf) line("vorn_release(" + k + ");");
  indentOut();
  if (!kf) {
    line("} else {");
    indentIn();
    line("vorn_retain(" + k + ");");
    indentOut();
  }
  line("}");
  // Both branches share this store, which has to follow the release: that one reads the old value
  // from the same slot.
  line(slot + " = " + v + ";");
  return true;
}

// Copies every entry whose key differs into a new map, keeping their order. Removing "b" from {a,
// b, c} moves c from slot 2 to slot 1 and gives length 2; an absent key gives a full copy.
mapRef cgen::mapRemove(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (args.size() != 1) refuse(c, Rule::checked, "remove expects 1 argument (key), got " + std::to_string(args.size()));
  const mapRef R = mapExpr(recv);
  Val key = expr(args[0]);
  if (key.kind != kStr)
    refuse(c, Rule::genericBuiltin, "remove key must be Str for codegen, got " + std::string(name(key.kind)));
  bool kf = strInitFresh(args[0]);
  std::string k = newTempName();
  decls += "\tconst char* " + k + " = VORN_EMPTY_STR;\n";
  line(k + " = " + key.text + ";");
  // The result never has more entries than the receiver, so its length is enough capacity.
  mapRef N = freshDynamicMap(R.len, R.valT, R.elemT);
  bool counted = mapStorageReleaseable(N);
  line(N.len + " = 0;");
  std::string i = openLoop(R.len);
  line("if (strcmp(" + R.keys + "[" + i + "], " + k + ") != 0) {");
  indentIn();
  line(N.keys + "[" + N.len + "] = " + R.keys + "[" + i + "];");
  line(N.vals + "[" + N.len + "] = " + R.vals + "[" + i + "];");
  if (counted) {
    line("vorn_retain(" + N.keys + "[" + N.len + "]);");
    retainSlot(N.vals + "[" + N.len + "]", R.valT);
  }
  line(N.len + " = vorn_add(" + N.len + ", 1);");
  // The first call closes the `if` around the copy, the second the loop itself.
  closeLoop();
  closeLoop();
  // A fresh key is compared on every turn and never stored, so it is released only after the loop.
  if (kf) line("vorn_release(" + k + ");");
  registerMapTemp(N, N.keys, N.vals);
  return N;
}

}  // namespace vorn::codegen
