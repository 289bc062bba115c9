// List and map storage of emitted code and the bindings of "@" and "%"
// names. A list is an element array plus a length, a map a key array, a
// value array and a length; the arrays are fixed stack arrays (literals),
// counted heap arrays, or views of another value's storage.
//
// Every list or map binding holds counted heap storage of its own, owned
// through one reference: it adopts a fresh heap value, shares a heap
// variable by retaining it, and copies anything else (a literal's stack
// arrays, a view) into a new counted array with retained elements. So a
// rebinding may always release the old storage, an alias never sees another
// name's later rebinding, and nothing is ever copied past a stack array's
// capacity. Tested by tests/programs/native/lists*.vorn and maps*.vorn.
#include "codegen/cgen.h"

namespace vorn::codegen {

void declarePtr(std::string& decls, std::string_view elemType, std::string_view cname) {
  decls += '\t';
  decls += elemType;
  decls += "* ";
  decls += cname;
  decls += " = NULL;\n";
}

std::string_view arrKind(ctype k) {
  switch (k) {
    case kFunc: return "VORN_KIND_ARR_FN";
    case kStr:
    case kRegex: return "VORN_KIND_ARR_STR";
    case kList: return "VORN_KIND_ARR_SLICE";
    case kMap: return "VORN_KIND_ARR_MAP";
    default: return "VORN_KIND_ARR_SCALAR";
  }
}

namespace {

std::string ct(ctype k) { return std::string(scalarCType(k)); }

std::string allocLine(const std::string& dst, ctype k, const std::string& n) {
  return dst + " = (" + ct(k) + "*)vorn_arr_alloc(" + std::string(arrKind(k)) + ", sizeof(" + ct(k) + "), " + n +
         ");";
}

// Elements that own nothing are copied in one memcpy rather than a loop of
// slot assignments, which costs an unoptimised build a pass per element.
// The test keeps memcpy from a source that has no array yet.
bool plainCopy(ctype k) { return k == kInt || k == kBool || k == kFloat; }

std::string memcpyLine(const std::string& dst, const std::string& src, const std::string& n, ctype k) {
  return "if (" + n + " > 0) memcpy(" + dst + ", " + src + ", (size_t)" + n + " * sizeof(" + ct(k) + "));";
}

std::string kindPair(ctype outer, ctype inner) {
  if (outer == kList) return "List[" + std::string(name(inner)) + "]";
  if (outer == kMap) return "Map[Str, " + std::string(name(inner)) + "]";
  return std::string(name(outer));
}

}  // namespace

void cgen::keySearch(const mapRef& m, const std::string& key, const std::function<void(const std::string&)>& hit) {
  // The runtime's search uses the key array's index once the map is large;
  // a loop here would make every lookup linear. A literal's stack array has
  // no header to keep an index in, and is searched by a scan.
  std::string j = newTemp();
  line(j + " = " + (m.local ? "vorn_map_scan(" : "vorn_map_find(") + m.keys + ", " + m.len + ", " + key + ");");
  line("if (" + j + " >= 0) {");
  indentIn();
  hit(j);
  closeLoop();
}

void cgen::mapLookup(const mapRef& m, const std::string& key, bool freshKey, const std::string& dst) {
  std::string f = newTemp();
  std::string kt = newTempName();
  decls += "\tconst char* " + kt + " = VORN_EMPTY_STR;\n";
  line(kt + " = " + key + ";");
  line(f + " = 0;");
  keySearch(m, kt, [&](const std::string& j) {
    line(dst + " = " + m.vals + "[" + j + "];");
    line(f + " = 1;");
  });
  if (freshKey) line("vorn_release(" + kt + ");");
  line("if (!" + f + ") { vorn_panic(\"map key not found\"); }");
}

listRef cgen::declareList(const std::string& nm, long long cap, ctype valT, ctype inner) {
  if (auto* it = listOf(nm)) {
    const listRef& d = *it;
    if (d.valT != valT)
      refuse(Rule::rebind, "codegen cannot rebind list " + nm + " value type " + std::string(name(d.valT)) + " to " +
                               std::string(name(valT)));
    if (valT == kList && d.elemT != inner)
      refuse(Rule::rebind, "codegen cannot rebind list " + nm + " element type List[" + std::string(name(d.elemT)) +
                               "] to List[" + std::string(name(inner)) + "]");
    if (valT == kMap && d.mapValT != inner)
      refuse(Rule::rebind, "codegen cannot rebind list " + nm + " element type Map[Str, " +
                               std::string(name(d.mapValT)) + "] to Map[Str, " + std::string(name(inner)) + "]");
    return d;
  }
  listRef l;
  l.data = nm + "_data";
  l.len = nm + "_len";
  l.cap = cap;
  l.capExpr = std::to_string(cap < 1 ? 1 : cap);
  l.valT = valT;
  l.elemT = inner;
  if (valT == kMap) l.mapValT = inner;
  local(nm).list = l;
  declareArray(valT, l.data, cap);
  decls += "\tint64_t " + l.len + " = 0;\n";
  return l;
}

listRef cgen::freshList(long long cap, ctype valT) {
  std::string base = "vl" + std::to_string(tempCounter++);
  listRef l;
  l.data = base + "_data";
  l.len = base + "_len";
  l.cap = cap;
  l.capExpr = std::to_string(cap < 1 ? 1 : cap);
  l.valT = valT;
  declareArray(valT, l.data, cap);
  decls += "\tint64_t " + l.len + " = 0;\n";
  return l;
}

listRef cgen::freshDynamicListVar(const std::string& capExpr, ctype valT) {
  std::string base = "vl" + std::to_string(tempCounter++);
  listRef l;
  l.data = base + "_data";
  l.len = base + "_len";
  l.capExpr = capExpr;
  l.valT = valT;
  l.heap = true;
  declarePtr(decls, scalarCType(valT), l.data);
  decls += "\tint64_t " + l.len + " = 0;\n";
  return l;
}

listRef cgen::freshDynamicList(const std::string& capExpr, ctype valT) {
  listRef l = freshDynamicListVar(capExpr, valT);
  line(allocLine(l.data, valT, capExpr));
  return l;
}

listRef cgen::listAliasView(const listRef& src) {
  listRef l = freshDynamicListVar("", src.valT);
  l.heap = false;
  l.borrowed = true;
  l.capExpr = l.len;
  l.elemT = src.elemT;
  l.mapValT = src.mapValT;
  line(l.data + " = " + src.data + ";");
  line(l.len + " = " + src.len + ";");
  return l;
}

listRef cgen::freshListLike(ctype valT, const listRef& src) {
  listRef l = src.cap != 0 ? freshList(src.cap, valT) : freshDynamicList(src.capacityExpr(), valT);
  if (valT == kList && src.valT == kList) l.elemT = src.elemT;
  if (valT == kMap && src.valT == kMap) l.mapValT = src.mapValT;
  return l;
}

mapRef cgen::declareMap(const std::string& nm, long long cap, ctype valT, ctype elemT) {
  if (auto* it = mapOf(nm)) return *it;
  long long c = cap < 1 ? 1 : cap;
  mapRef m;
  m.keys = nm + "_keys";
  m.vals = nm + "_vals";
  m.len = nm + "_len";
  m.cap = c;
  m.valT = valT;
  m.elemT = elemT;
  m.local = true;
  local(nm).map = m;
  declareArray(kStr, m.keys, c);
  declareArray(valT, m.vals, c);
  decls += "\tint64_t " + m.len + " = 0;\n";
  return m;
}

mapRef cgen::freshMap(long long cap, ctype valT, ctype elemT) {
  return declareMap("vm" + std::to_string(tempCounter++), cap, valT, elemT);
}

mapRef cgen::freshDynamicMap(const std::string& capExpr, ctype valT, ctype elemT) {
  std::string base = "vm" + std::to_string(tempCounter++);
  mapRef m;
  m.keys = base + "_keys";
  m.vals = base + "_vals";
  m.len = base + "_len";
  m.capExpr = capExpr;
  m.valT = valT;
  m.elemT = elemT;
  decls += "\tconst char** " + m.keys + " = NULL;\n";
  declarePtr(decls, scalarCType(valT), m.vals);
  decls += "\tint64_t " + m.len + " = 0;\n";
  line(m.keys + " = vorn_keys_alloc(" + capExpr + ");");
  line(allocLine(m.vals, valT, capExpr));
  return m;
}

mapRef cgen::mapAliasView(const mapRef& src) {
  std::string base = "vm" + std::to_string(tempCounter++);
  mapRef m;
  m.keys = base + "_keys";
  m.vals = base + "_vals";
  m.len = base + "_len";
  m.capExpr = m.len;
  m.valT = src.valT;
  m.elemT = src.elemT;
  m.borrowed = true;
  m.local = src.local;
  decls += "\tconst char** " + m.keys + " = NULL;\n";
  declarePtr(decls, scalarCType(src.valT), m.vals);
  decls += "\tint64_t " + m.len + " = 0;\n";
  line(m.keys + " = " + src.keys + ";");
  line(m.vals + " = " + src.vals + ";");
  line(m.len + " = " + src.len + ";");
  return m;
}

// A by-value copy for a container slot, a call argument or a field: new
// counted storage that retains every counted element. Inner storage is
// retained whatever the source's form, since every inner list or map array
// is counted: the copy then never shares an unowned reference.
std::string cgen::sliceFromList(const listRef& src) {
  std::string t = newTempName();
  decls += "\tvorn_slice_t " + t + " = {0};\n";
  std::string T = ct(src.valT);
  line(t + ".len = " + src.len + ";");
  line(t + ".data = vorn_arr_alloc(" + std::string(arrKind(src.valT)) + ", sizeof(" + T + "), " + src.len + ");");
  if (plainCopy(src.valT)) {
    line(memcpyLine(t + ".data", src.data, src.len, src.valT));
    return t;
  }
  std::string i = openLoop(src.len);
  std::string slot = "((" + T + "*)" + t + ".data)[" + i + "]";
  line(slot + " = " + src.data + "[" + i + "];");
  retainSlot(slot, src.valT);
  closeLoop();
  return t;
}

std::string cgen::mapFromMap(const mapRef& src) {
  std::string t = newTempName();
  decls += "\tvorn_map_t " + t + " = {0};\n";
  std::string T = ct(src.valT);
  line(t + ".len = " + src.len + ";");
  line(t + ".keys = vorn_keys_alloc(" + src.len + ");");
  line(t + ".vals = vorn_arr_alloc(" + std::string(arrKind(src.valT)) + ", sizeof(" + T + "), " + src.len + ");");
  std::string i = openLoop(src.len);
  line(t + ".keys[" + i + "] = " + src.keys + "[" + i + "];");
  line("vorn_retain(" + t + ".keys[" + i + "]);");
  std::string slot = "((" + T + "*)" + t + ".vals)[" + i + "]";
  line(slot + " = " + src.vals + "[" + i + "];");
  retainSlot(slot, src.valT);
  closeLoop();
  return t;
}

listRef sliceListRef(const std::string& x, ctype kind) {
  listRef l;
  l.data = "((" + ct(kind) + "*)" + x + ".data)";
  l.len = x + ".len";
  l.capExpr = x + ".len";
  l.valT = kind;
  l.borrowed = true;
  return l;
}

mapRef mapSliceRef(const std::string& x, ctype kind) {
  mapRef m;
  m.keys = x + ".keys";
  m.vals = "((" + ct(kind) + "*)" + x + ".vals)";
  m.len = x + ".len";
  m.valT = kind;
  m.borrowed = true;
  return m;
}

// ---- bindings of "@" names

namespace {

bool isNameOf(const ast::Node* e) { return ast::isa<ast::IdentExpr>(e); }

}  // namespace

namespace {

// The element kinds an annotation `List[X]` or `List[List[X]]` names.
std::optional<listRef> annotatedList(const ast::TypeExpr* t) {
  listRef l;
  if (Found e = listElemFromType(t); e.found) {
    l.valT = e.kind;
    return l;
  }
  if (Found n = listNestedElemFromType(t); n.found) {
    l.valT = kList;
    l.elemT = n.kind;
    return l;
  }
  return std::nullopt;
}

// Sets a shape for the lowering of one initialiser, and puts it back.
template <class T>
struct ShapeGuard {
  std::optional<T>& slot;
  std::optional<T> saved;
  ShapeGuard(std::optional<T>& s, std::optional<T> v) : slot(s), saved(s) { slot = std::move(v); }
  ~ShapeGuard() { slot = saved; }
};

}  // namespace

void cgen::emitListBinding(const ast::BindingStmt* st, const std::string& c) {
  std::size_t mark = listTempMark();
  std::optional<listRef> shape = annotatedList(st->TypeAnn);
  if (auto* it = listOf(c)) shape = *it;
  ShapeGuard<listRef> guard(emptyListShape, ast::isa<ast::ListLiteral>(st->Init) ? shape : std::nullopt);
  auto s = list(st->Init);
  const listRef& S = s;
  bool rebind = listOf(c);
  if (rebind) {
    const listRef& D = *listOf(c);
    if (D.borrowed) refuse(st, Rule::rebind, "codegen cannot rebind " + st->Name + ", a nested-list element binding");
    if (D.valT != S.valT)
      refuse(st, Rule::rebind,
             "codegen cannot rebind list " + st->Name + " value type " + std::string(name(D.valT)) + " to " +
                 std::string(name(S.valT)));
    if ((S.valT == kList && D.elemT != S.elemT) || (S.valT == kMap && D.mapValT != S.mapValT)) {
      ctype di = S.valT == kList ? D.elemT : D.mapValT, si = S.valT == kList ? S.elemT : S.mapValT;
      refuse(st, Rule::rebind,
             "codegen cannot rebind list " + st->Name + " value type " + kindPair(S.valT, di) + " to " +
                 kindPair(S.valT, si));
    }
  } else {
    listRef probe = S;
    probe.heap = true;
    probe.borrowed = false;
    if (!listStorageReleaseable(probe))
      notSupported(st, Rule::collectionShape,
                   "list bindings of " + kindPair(S.valT, S.valT == kList ? S.elemT : S.mapValT) + " elements");
    listRef d;
    d.heap = true;
    d.valT = S.valT;
    d.data = c + "_data";
    d.len = c + "_len";
    d.capExpr = d.len;
    d.elemT = S.elemT;
    d.mapValT = S.mapValT;
    declarePtr(decls, scalarCType(S.valT), d.data);
    decls += "\tint64_t " + d.len + " = 0;\n";
    local(c).list = d;
    ownedLists.push_back(c);
  }
  const listRef D = *listOf(c);
  // The old value is released once the new one is in hand; a first binding
  // outside loops has none.
  bool releaseOld = rebind || loopDepth > 0;
  if (S.heap && transferListTemp(S.data, mark)) {
    if (releaseOld) emitListBindingRelease(c);
    line(D.data + " = " + S.data + ";");
    line(D.len + " = " + S.len + ";");
    return;
  }
  if (S.heap && isNameOf(st->Init)) {
    // Shares a heap variable's storage: one more reference.
    line("vorn_retain((const void*)" + S.data + ");");
    if (releaseOld) emitListBindingRelease(c);
    line(D.data + " = " + S.data + ";");
    line(D.len + " = " + S.len + ";");
    return;
  }
  std::string t = newTempName();
  declarePtr(decls, scalarCType(S.valT), t);
  if (releaseOld && plainCopy(S.valT) && !S.heap && !S.borrowed && ast::isa<ast::ListLiteral>(st->Init) &&
      listStorageReleaseable(D)) {
    // A literal's elements are on the stack already: the old storage, when
    // only this name holds it, takes them in place of a new array.
    line(t + " = (" + ct(S.valT) + "*)vorn_arr_renew(" + D.data + ", " + std::string(arrKind(S.valT)) + ", sizeof(" +
         ct(S.valT) + "), " + S.len + ");");
    line(memcpyLine(t, S.data, S.len, S.valT));
    line("if (" + t + " != " + D.data + ") {");
    indentIn();
    emitListBindingRelease(c);
    indentOut();
    line("}");
    line(D.data + " = " + t + ";");
    line(D.len + " = " + S.len + ";");
    return;
  }
  line(allocLine(t, S.valT, S.len));
  if (plainCopy(S.valT)) {
    line(memcpyLine(t, S.data, S.len, S.valT));
  } else {
    std::string i = openLoop(S.len);
    line(t + "[" + i + "] = " + S.data + "[" + i + "];");
    retainSlot(t + "[" + i + "]", S.valT);
    closeLoop();
  }
  if (releaseOld) emitListBindingRelease(c);
  line(D.data + " = " + t + ";");
  line(D.len + " = " + S.len + ";");
}

void cgen::emitMapBinding(const ast::BindingStmt* st, const std::string& c) {
  if (mapOf(c))
    if (mapUpdateInPlace(st->Init, c)) return;
  std::size_t mark = mapTempMark();
  std::optional<mapRef> shape;
  if (NativeField mv = mapValInfoFromType(st->TypeAnn); mv.found) {
    shape.emplace();
    shape->valT = mv.kind;
    shape->elemT = mv.elem;
  }
  if (auto* it = mapOf(c)) shape = *it;
  ShapeGuard<mapRef> guard(emptyMapShape, ast::isa<ast::MapLiteral>(st->Init) ? shape : std::nullopt);
  const mapRef S = mapExpr(st->Init);
  bool rebind = mapOf(c);
  if (rebind) {
    const mapRef& D = *mapOf(c);
    if (D.borrowed) refuse(st, Rule::rebind, "codegen cannot rebind " + st->Name + ", a List[Map] element binding");
    if (D.valT != S.valT)
      refuse(st, Rule::rebind,
             "codegen cannot rebind map " + st->Name + " value type " + std::string(name(D.valT)) + " to " +
                 std::string(name(S.valT)));
    if ((S.valT == kList || S.valT == kMap) && D.elemT != S.elemT)
      refuse(st, Rule::rebind,
             "codegen cannot rebind map " + st->Name + " value type " + kindPair(S.valT, D.elemT) + " to " +
                 kindPair(S.valT, S.elemT));
  } else {
    mapRef probe = S;
    probe.borrowed = probe.local = false;
    probe.cap = 0;
    if (!mapStorageReleaseable(probe))
      notSupported(st, Rule::collectionShape, "map bindings of " + kindPair(S.valT, S.elemT) + " values");
    mapRef d;
    d.keys = c + "_keys";
    d.vals = c + "_vals";
    d.len = c + "_len";
    d.capExpr = d.len;
    d.valT = S.valT;
    d.elemT = S.elemT;
    decls += "\tconst char** " + d.keys + " = NULL;\n";
    declarePtr(decls, scalarCType(S.valT), d.vals);
    decls += "\tint64_t " + d.len + " = 0;\n";
    local(c).map = d;
    ownedMaps.push_back(c);
  }
  const mapRef D = *mapOf(c);
  bool releaseOld = rebind || loopDepth > 0;
  auto adopt = [&](const std::string& k, const std::string& v) {
    if (releaseOld) emitMapBindingRelease(c);
    line(D.keys + " = " + k + ";");
    line(D.vals + " = " + v + ";");
    line(D.len + " = " + S.len + ";");
  };
  if (mapStorageReleaseable(S) && transferMapTemp(S.keys, mark)) {
    releaseMapTempsFrom(mark);
    adopt(S.keys, S.vals);
    return;
  }
  if (mapStorageReleaseable(S) && isNameOf(st->Init)) {
    line("vorn_retain((const void*)" + S.keys + ");");
    line("vorn_retain(" + S.vals + ");");
    adopt(S.keys, S.vals);
    return;
  }
  std::string tk = newTempName(), tv = newTempName();
  decls += "\tconst char** " + tk + " = NULL;\n";
  declarePtr(decls, scalarCType(S.valT), tv);
  line(tk + " = vorn_keys_alloc(" + S.len + ");");
  line(allocLine(tv, S.valT, S.len));
  std::string i = openLoop(S.len);
  line(tk + "[" + i + "] = " + S.keys + "[" + i + "];");
  line("vorn_retain(" + tk + "[" + i + "]);");
  line(tv + "[" + i + "] = " + S.vals + "[" + i + "];");
  retainSlot(tv + "[" + i + "]", S.valT);
  closeLoop();
  adopt(tk, tv);
}

// ---- returns of List and Map subs

namespace {

std::string subMessage(const ast::SubDecl* s, const ast::Node* at, std::string_view rest) {
  return pos(at) + ": sub " + s->Name + " " + std::string(rest);
}

}  // namespace

void cgen::emitListReturn(const ast::SubDecl* s, const ast::Node* e) {
  // An empty literal takes its element kind from the declared result.
  std::optional<listRef> shape;
  if (ast::isa<ast::ListLiteral>(e)) {
    shape.emplace();
    shape->valT = retListElem;
    shape->elemT = retListNested;
  }
  ShapeGuard<listRef> guard(emptyListShape, shape);
  auto l = list(e);
  if (l.valT != retListElem)
    refuse(Rule::checked, subMessage(s, e,
                                     "returns List[" + std::string(name(retListElem)) + "] but its body yields List[" +
                                         std::string(name(l.valT)) + "]"));
  if (l.valT == kList && retListNested != kUnit && l.elemT != retListNested)
    refuse(Rule::checked, subMessage(s, e,
                                     "returns List[List[" + std::string(name(retListNested)) +
                                         "]] but its body yields List[List[" + std::string(name(l.elemT)) + "]]"));
  std::string copy = sliceFromList(l);
  // The copy is made before anything is released; every owned binding and
  // pending temporary goes, left pending for a path that goes on.
  emitOwnedReturn(copy, kList, nullptr, true);
}

void cgen::emitMapReturn(const ast::SubDecl* s, const ast::Node* e) {
  std::optional<mapRef> shape;
  if (ast::isa<ast::MapLiteral>(e)) {
    shape.emplace();
    shape->valT = retMapVal;
    shape->elemT = retMapElem;
  }
  ShapeGuard<mapRef> guard(emptyMapShape, shape);
  auto m = mapExpr(e);
  if (m.valT != retMapVal)
    refuse(Rule::checked, subMessage(s, e,
                                     "returns Map[Str, " + std::string(name(retMapVal)) +
                                         "] but its body yields Map[Str, " + std::string(name(m.valT)) + "]"));
  if ((m.valT == kList || m.valT == kMap) && retMapElem != kUnit && m.elemT != retMapElem)
    refuse(Rule::checked, subMessage(s, e,
                                     "returns Map[Str, " + std::string(name(retMapVal)) + "[" +
                                         std::string(name(retMapElem)) + "]] but its body yields Map[Str, " +
                                         std::string(name(m.valT)) + "[" + std::string(name(m.elemT)) + "]]"));
  std::string copy = mapFromMap(m);
  emitOwnedReturn(copy, kMap, nullptr, true);
}

}  // namespace vorn::codegen
