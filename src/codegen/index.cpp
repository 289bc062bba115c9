// Element access: positional indexing of lists and Match values, the map
// form of indexing, and the built-ins `get` and `has_key`. Every map access
// is a linear `strcmp` search in insertion order; every list access checks
// the index against the run-time length. An indexed receiver is lowered
// once, whatever its form, so a call there runs once. Accesses borrow: they
// retain nothing and register nothing. Tested by
// tests/programs/native/lists*.vorn and maps*.vorn.
#include "codegen/cgen.h"

namespace vorn::codegen {

namespace {

carrierInfo optionInfoFor(ctype k) {
  return carrierInfo{"Option", k, kUnit, "vorn_opt_" + std::string(ctypeTag(k)), {}};
}

}  // namespace

Val cgen::indexExpr(const ast::IndexExpr* e) {
  if (e->Map) {
    const mapRef M = mapExpr(e->Object);
    if (M.valT == kList) {
      auto l = listFromMapRefIndex(e->Index, e, M);
      std::string s = newTempName();
      decls += "\tvorn_slice_t " + s + " = {0};\n";
      line(s + ".data = " + l.data + ";");
      line(s + ".len = " + l.len + ";");
      return Val{s, kList};
    }
    Val k = expr(e->Index);
    if (k.kind == kNever) return Val{k.text, kNever};
    if (k.kind != kStr) refuse(e, Rule::checked, "map key must be Str for codegen, got " + std::string(name(k.kind)));
    std::string r = newTempName();
    decls += cDecl(M.valT, r);
    mapLookup(M, k.text, strInitFresh(e->Index), r);
    return Val{r, M.valT};
  }
  // A Match receiver is known by its kind; a name is looked up, anything
  // else is decided by the checker's type, so the receiver is lowered once.
  bool isMatch = false;
  if (auto* id = ast::dynCast<ast::IdentExpr>(e->Object)) {
    auto it = kindOf(resolveName(id->Name));
    isMatch = it && *it == kMatch;
  } else if (!isListExpr(e->Object)) {
    isMatch = checkedScalarType(e->Object, kUnit) == kMatch;
  }
  if (isMatch) {
    Val m = expr(e->Object);
    std::string idx = intExpr(e->Index);
    std::string i = newTemp();
    line(i + " = " + idx + ";");
    std::string o = newTempName();
    decls += "\tvorn_opt_str " + o + " = {0};\n";
    line(o + ".tag = 0; " + o + ".val = VORN_EMPTY_STR;");
    const std::string& x = m.text;
    // A group that did not take part gives the empty text, as the
    // interpreter gives it; only an index past the groups gives None.
    line("if (" + i + " == 0) { " + o + ".tag = 1; " + o + ".val = " + x + "->text; } else if (" + i + " > 0 && " +
         i + " <= " + x + "->group_count) { " + o + ".tag = 1; " + o + ".val = vorn_match_group_text(" + x + ", (int)" +
         i + " - 1); }");
    local(o).carrier = optionInfoFor(kStr);
    return Val{o, kOptRes};
  }
  if (isListExpr(e) || isMapExpr(e)) {
    auto el = collectionElement(e, isListExpr(e) ? kList : kMap);
    return Val{el.first, isListExpr(e) ? kList : kMap};
  }
  auto l = list(e->Object);
  std::string i = boundedIndex(l, e->Index);
  return Val{l.data + "[" + i + "]", l.valT};
}

Val cgen::collectionGet(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (args.size() != 1) refuse(c, Rule::checked, "get expects 1 argument, got " + std::to_string(args.size()));
  if (isMapExpr(recv)) {
    const mapRef M = mapExpr(recv);
    if (M.valT == kList)
      refuse(c, Rule::nestedQuery,
             "codegen does not support get on a map of lists other than as get(k).unwrap_or(list): it gives an "
             "Option of a list; write that, or read the element after has_key (%m{k})");
    if (M.valT == kMap)
      refuse(c, Rule::nestedQuery,
             "codegen does not support get on a map of maps: it gives an Option of a map; read the element after "
             "has_key (%m{k})");
    Val k = expr(args[0]);
    if (k.kind != kStr)
      refuse(c, Rule::genericBuiltin, "map get key must be Str for codegen, got " + std::string(name(k.kind)));
    carrierInfo info = optionInfoFor(M.valT);
    std::string o = newTempName();
    declareCarrier(info, o);
    std::string kt = newTempName();
    decls += "\tconst char* " + kt + " = VORN_EMPTY_STR;\n";
    line(kt + " = " + k.text + ";");
    line(o + ".tag = 0; " + o + ".val = " + carrierZero(M.valT) + ";");
    keySearch(M, kt,
              [&](const std::string& j) { line(o + ".tag = 1; " + o + ".val = " + M.vals + "[" + j + "];"); });
    if (strInitFresh(args[0])) line("vorn_release(" + kt + ");");
    local(o).carrier = info;
    return Val{o, kOptRes};
  }
  auto l = list(recv);
  if (l.valT == kList)
    refuse(c, Rule::nestedQuery,
           "codegen does not support get on a list of lists other than as get(i).unwrap_or(list): it gives an "
           "Option of a list; write that, or index the element after checking count()");
  if (l.valT == kMap)
    refuse(c, Rule::nestedQuery,
           "codegen does not support get on a list of maps: it gives an Option of a map; index the element after "
           "checking count()");
  std::string idx = intExpr(args[0]);
  carrierInfo info = optionInfoFor(l.valT);
  std::string o = newTempName();
  declareCarrier(info, o);
  std::string i = newTemp();
  line(i + " = " + idx + ";");
  line("if (" + i + " >= 0 && " + i + " < " + l.len + ") {");
  indentIn();
  line(o + ".tag = 1; " + o + ".val = " + l.data + "[" + i + "];");
  indentOut();
  line("} else {");
  indentIn();
  line(o + ".tag = 0; " + o + ".val = " + carrierZero(l.valT) + ";");
  closeLoop();
  local(o).carrier = info;
  return Val{o, kOptRes};
}

Val cgen::mapHasKey(const ast::Node* recv, const std::vector<ast::Expr*>& args, const ast::CallExpr* c) {
  if (args.size() != 1) refuse(c, Rule::checked, "has_key expects 1 argument, got " + std::to_string(args.size()));
  const mapRef M = mapExpr(recv);
  Val k = expr(args[0]);
  if (k.kind != kStr)
    refuse(c, Rule::genericBuiltin, "has_key key must be Str for codegen, got " + std::string(name(k.kind)));
  std::string b = newTemp();
  line(b + " = 0;");
  std::string kt = newTempName();
  decls += "\tconst char* " + kt + " = VORN_EMPTY_STR;\n";
  line(kt + " = " + k.text + ";");
  keySearch(M, kt, [&](const std::string&) { line(b + " = 1;"); });
  if (strInitFresh(args[0])) line("vorn_release(" + kt + ");");
  return Val{b, kBool};
}

std::optional<Val> cgen::collectionCall(const ast::CallExpr* c) {
  const ast::Node* recv = nullptr;
  std::string nm;
  std::vector<ast::Expr*> args;
  if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) {
    recv = f->Object;
    nm = f->Name;
    args = c->Args;
    // A class or enum value's own methods come first.
    if (auto* id = ast::dynCast<ast::IdentExpr>(recv)) {
      std::string cn = resolveName(id->Name);
      if (classKeyOf(cn) || enumKeyOf(cn)) return std::nullopt;
    }
  } else if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee)) {
    if (subs.contains(resolveFuncKey(id->Name)) || kindOf(resolveName(id->Name))) return std::nullopt;
    nm = id->Name;
    if (c->Args.empty()) return std::nullopt;
    recv = c->Args[0];
    args.assign(c->Args.begin() + 1, c->Args.end());
  } else {
    return std::nullopt;
  }
  if (isBuiltin(nm, Builtin::Get) && (isListExpr(recv) || isMapExpr(recv))) return collectionGet(recv, args, c);
  if (isBuiltin(nm, Builtin::HasKey) && isMapExpr(recv)) return mapHasKey(recv, args, c);
  if (isListScalarMethod(nm) && isListExpr(recv)) return listScalar(nm, recv, args, c);
  // A list or map value where `expr` was asked: lowered once as what it is,
  // its handle recorded under its text for the consumer to refuse or use.
  if (isListExpr(c)) {
    auto l = list(c);
    local(l.data).list = l;
    return Val{l.data, kList};
  }
  if (isMapExpr(c)) {
    auto m = mapExpr(c);
    local(m.keys).map = m;
    return Val{m.keys, kMap};
  }
  return std::nullopt;
}

}  // namespace vorn::codegen
