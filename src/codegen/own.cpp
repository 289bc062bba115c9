// Ownership of strings in emitted code. A Str value reaching a consumer is
// fresh (the consumer owns a reference) or borrowed; `strInitFresh` decides
// from the shape of the expression. Consumers of Str operands note the depth
// of `strTemps`, hold fresh operands in registered temporaries and release
// them right after their operation, newest first; bindings retain borrowed
// values and take fresh ones over; the tail return releases every owned
// binding after storing the value, so the returned text never reads freed
// memory. List, map and closure temporaries join here with their lowerings,
// and so do Match bindings: a name that only reads its Match counts it.
#include <algorithm>
#include <cctype>

#include "codegen/cgen.h"
#include "codegen/generics.h"
#include "typecheck/info.h"
#include "typecheck/types.h"
#include "text/utf8.h"

namespace vorn::codegen {

namespace {

// Built-ins and methods whose Str result is a new reference.
bool freshStrBuiltin(std::string_view n) { return builtinHas(n, kFreshStr); }

}  // namespace

// Inside an imported module a bare name is the module's own sub or a
// built-in, never a root program's sub that happens to share the name: the
// alias-qualified key is given even when no such sub exists.
std::string cgen::resolveFuncKey(std::string_view name) const {
  if (!moduleAlias.empty()) return moduleAlias + "." + std::string(name);
  return std::string(name);
}

bool cgen::strInitFresh(const ast::Node* e) {
  if (!e) return false;
  if (auto* c = ast::dynCast<ast::CallExpr>(e)) return strCallFresh(c);
  if (auto* s = ast::dynCast<ast::StringLiteral>(e)) return !strLiteralYieldsAlias(s);
  if (auto* b = ast::dynCast<ast::BinaryExpr>(e)) return b->Op == "~";
  // A Str if- or match expression owns its result (see emitBranch); for
  // other kinds the answer is never asked.
  if (ast::isa<ast::IfExpr>(e) || ast::isa<ast::MatchExpr>(e)) return true;
  return false;
}

bool cgen::strCallFresh(const ast::CallExpr* call) {
  const ast::Node* callee = call->Callee;
  // A call through a function value, a called call's result among them.
  if (ast::isa<ast::QualifiedExpr>(callee) || ast::isa<ast::CallExpr>(callee)) return true;
  if (auto* id = ast::dynCast<ast::IdentExpr>(callee)) {
    if (id->Name.starts_with('$')) return true;
    if (subs.contains(resolveFuncKey(id->Name))) return true;
    return freshStrBuiltin(id->Name);
  }
  if (auto* f = ast::dynCast<ast::FieldExpr>(callee)) {
    if (freshStrBuiltin(f->Name)) return true;
    if (auto* p = ast::dynCast<ast::PascalExpr>(f->Object); p && p->Name == "Regex") return true;
    if (subs.contains(resolveFuncKey(f->Name))) return true;
    if (auto* obj = ast::dynCast<ast::IdentExpr>(f->Object)) {
      std::string c = resolveName(obj->Name);
      return classKeyOf(c) || enumKeyOf(c);
    }
    // A method of an enum or class value any expression yields (a call, a
    // construction, an unwrapped payload): every such method is a user sub.
    // A variant built in place is known without the checker's type, which
    // an interpolation's pieces lack.
    if (isEnumExpr(f->Object)) return true;
    const typecheck::Type* recv = freshExprType(f->Object);
    if (typecheck::as<typecheck::EnumType>(recv) || typecheck::as<typecheck::ClassType>(recv)) return true;
    // A method of the class a chain of method calls returns.
    return !freshExprClassKey(f->Object).empty();
  }
  return false;
}

bool cgen::strLiteralYieldsAlias(const ast::StringLiteral* lit) {
  if (lit->Raw) return false;
  // A piece that does not parse is refused before the literal is used.
  for (const ast::InterpPiece* piece : lit->Pieces)
    if (piece->Braced && !piece->Expr) return true;
  if (lit->Pieces.size() != 1 || lit->Unclosed != std::string::npos) return false;
  const ast::InterpPiece& only = *lit->Pieces[0];
  if (only.Begin != 0 || only.End != lit->Value.size()) return false;
  if (only.Braced) return bracedYieldsAlias(only.Expr);
  auto it = kindOf(resolveName(only.Text));
  return it && *it == kStr;
}

// A lone braced piece stands for its own value only when that value is a
// borrowed Str: a variable holding a Str, or an expression whose kind is not
// known before lowering (field, index, match). Any other piece is converted
// or built anew, so the literal holds a fresh string; answering "alias" for
// it would leak that string on every evaluation.
bool cgen::bracedYieldsAlias(const ast::Node* e) {
  using namespace ast;
  if (strInitFresh(e)) return false;
  switch (e->kind()) {
    case NodeKind::IdentExpr: {
      auto it = kindOf(resolveName(cast<IdentExpr>(e)->Name));
      return it && *it == kStr;
    }
    case NodeKind::IntLiteral:
    case NodeKind::FloatLiteral:
    case NodeKind::BoolLiteral:
    case NodeKind::UnitLiteral:
    case NodeKind::BinaryExpr:
    case NodeKind::UnaryExpr:
    case NodeKind::ListLiteral:
    case NodeKind::MapLiteral:
    case NodeKind::RangeExpr: return false;
    case NodeKind::FieldExpr: {
      // A class field: only a Str field is read as it is.
      const typecheck::Type* t = freshExprType(e);
      Found k = ctypeFromCheckedType(t);
      return !k.found || k.kind == kStr;
    }
    case NodeKind::CallExpr: {
      // A list's count, sum, extreme or test is never Str: it is converted
      // to new text.
      auto* c = cast<CallExpr>(e);
      // A variant built in the piece, or any call known to give something
      // other than a Str, is shown as new text.
      if (isEnumExpr(c)) return false;
      // So is a list or map, which a piece has no checker type to tell.
      if (isListExpr(c) || isMapExpr(c)) return false;
      if (const typecheck::Type* t = freshExprType(c); t && !typecheck::isUnknown(t)) {
        if (const auto* p = typecheck::as<typecheck::Prim>(t); !p || p->Kind != typecheck::kStr)
          if (!typecheck::as<typecheck::TypeParam>(t)) return false;
      }
      const Node* recv = nullptr;
      std::string_view nm;
      if (auto* f = dynCast<FieldExpr>(c->Callee)) {
        recv = f->Object;
        nm = f->Name;
      } else if (auto* id = dynCast<IdentExpr>(c->Callee); id && !c->Args.empty()) {
        recv = c->Args[0];
        nm = id->Name;
      }
      if (builtinHas(nm, kNotStrOfList)) return !isListExpr(recv);
      return true;
    }
    default: return true;
  }
}

std::string cgen::materializeStrTemp(const std::string& text) {
  std::string t = newTempName();
  decls += "\tconst char* " + t + " = VORN_EMPTY_STR;\n";
  line(t + " = " + text + ";");
  return t;
}

std::string cgen::borrowFreshStr(const std::string& text) {
  for (auto it = strTemps.rbegin(); it != strTemps.rend(); ++it)
    if (*it == text) return text;
  std::string t = materializeStrTemp(text);
  strTemps.push_back(t);
  return t;
}

Val cgen::borrowedExpr(const ast::Node* e) {
  Val v = expr(e);
  if (v.kind == kStr && strInitFresh(e)) v.text = borrowFreshStr(v.text);
  return v;
}

std::string cgen::toStrBorrow(const std::string& x, ctype kind) {
  switch (kind) {
    case kInt:
    case kFloat: return borrowFreshStr(toStr(x, kind));
    case kRegex: {
      std::string t1 = materializeStrTemp("vorn_concat(\"/\", " + x + ")");
      std::string r = borrowFreshStr("vorn_concat(" + t1 + ", \"/\")");
      line("vorn_release(" + t1 + ");");
      return r;
    }
    // A Match and a parse-tree node are written with their quoted text.
    case kMatch: return borrowFreshStr("vorn_match_show(" + x + ")");
    case kBush: return borrowFreshStr("vorn_bush_show(" + x + ")");
    case kBool:
    case kStr:
    case kUnit:
    case kFunc: return toStr(x, kind);
    default: return toStr(x, kind);
  }
}

void cgen::releaseStrTempsFrom(std::size_t mark, bool reset) {
  if (mark > strTemps.size()) return;
  while (strTemps.size() > mark) {
    line("vorn_release(" + strTemps.back() + ");");
    if (reset) line(strTemps.back() + " = VORN_EMPTY_STR;");
    strTemps.pop_back();
  }
}

void cgen::releaseStrTempsOnExit(std::size_t mark, std::string_view except) {
  for (std::size_t i = strTemps.size(); i > mark; --i) {
    const std::string& t = strTemps[i - 1];
    if (t == except) continue;
    line("vorn_release(" + t + ");");
    line(t + " = VORN_EMPTY_STR;");
  }
}

// Binds a counted value to a name, taking a reference of the name's own
// unless the value is fresh. With `giveBack`, the value the name held is
// released after the new one is held, as both may be one object.
void cgen::bindCounted(ctype k, const std::string& cname, const std::string& value, bool fresh, bool giveBack) {
  if (!giveBack) {
    line(cname + " = " + value + ";");
    if (!fresh) line("vorn_retain(" + cname + ");");
    return;
  }
  std::string t = newTempName();
  decls += cDecl(k, t);
  line(t + " = " + value + ";");
  if (!fresh) line("vorn_retain(" + t + ");");
  line("vorn_release(" + cname + ");");
  line(cname + " = " + t + ";");
}

void cgen::emitStrBinding(const ast::BindingStmt* st, const std::string& cname, const std::string& value) {
  declare(cname, st->Name, kStr, st);
  const bool fresh = strInitFresh(st->Init);
  const std::string& key = escapeKey(cname);
  const bool releasable = !strEscaped.contains(key) && !strNoRelease.contains(key);
  if (localFlag(cname, &localInfo::strBound)) {
    bindCounted(kStr, cname, value, fresh, releasable);
    return;
  }
  // A first binding inside a loop runs again on every pass: the value a
  // previous pass bound is released first. The local starts at the immortal
  // empty string, so the first pass releases nothing; parameters hold
  // borrowed values and are never released.
  bindCounted(kStr, cname, value, fresh, loopDepth > 0 && !localFlag(cname, &localInfo::param) && releasable);
  local(cname).strBound = true;
  ownedStrs.push_back(cname);
}

bool cgen::matchNameOwns(const ast::BindingStmt* st) const {
  if (!sub || !st->Name.starts_with('$')) return false;
  for (const ast::Param* p : sub->Params)
    if (p->Name == st->Name) return false;
  return matchOnlyRead(sub, st->Name);
}

const ast::BinaryExpr* cgen::ownedMatchOp(const ast::BindingStmt* st) {
  auto* c = ast::dynCast<ast::CallExpr>(st->Init);
  if (!c) return nullptr;
  const ast::Node* carrier = nullptr;
  if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
      f && (isBuiltin(f->Name, Builtin::Unwrap) || isBuiltin(f->Name, Builtin::Expect)))
    carrier = f->Object;
  else if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
           id && (isBuiltin(id->Name, Builtin::Unwrap) || isBuiltin(id->Name, Builtin::Expect)) && !c->Args.empty())
    carrier = c->Args[0];
  auto* op = ast::dynCast<ast::BinaryExpr>(carrier);
  return op && op->Op == "~~" ? op : nullptr;
}

// Mirrors emitStrBinding: a rebinding, or a first binding that runs again
// on a later loop pass, gives back the Match it held after taking the new
// one (the local starts at NULL); the sub's returns release the rest.
void cgen::emitMatchBinding(const ast::BindingStmt* st, const std::string& cname, const std::string& value,
                            bool fresh) {
  declare(cname, st->Name, kMatch, st);
  bool bound = localFlag(cname, &localInfo::matchBound);
  bindCounted(kMatch, cname, value, fresh, bound || (loopDepth > 0 && !localFlag(cname, &localInfo::param)));
  if (!bound) {
    local(cname).matchBound = true;
    ownedMatches.push_back(cname);
  }
}

// A tree binding owns a reference: it takes the new value's before it gives
// back the old one (both may be one tree). A name bound here for the first
// time held nothing of its own, unless the binding runs again on a later
// loop pass; parameters hold borrowed trees and are never released.
void cgen::emitBushBinding(const ast::BindingStmt* st, const std::string& cname, const std::string& value) {
  declare(cname, st->Name, kBush, st);
  bool owned = std::ranges::find(ownedBushes, cname) != ownedBushes.end();
  bindCounted(kBush, cname, value, false, owned || (loopDepth > 0 && !localFlag(cname, &localInfo::param)));
  if (!owned) ownedBushes.push_back(cname);
}

// A loop's iterable or a match's subject can hold a name's text where no
// count sees it: a literal's stack array, a carrier on the stack. A body
// that binds the name again would release that text, or grow it in place,
// under the loop's element or the arm's payload.
void cgen::holdRebound(const ast::Node* held, const ast::Node* scope) {
  std::vector<const ast::IdentExpr*> reads;
  walkTree(held, [&](const ast::Node* n) {
    auto* id = ast::dynCast<ast::IdentExpr>(n);
    if (!id || !id->Name.starts_with('$')) return;
    if (std::ranges::any_of(reads, [&](const ast::IdentExpr* r) { return r->Name == id->Name; })) return;
    if (auto v = kindOf(resolveName(id->Name)); !v || *v != kStr) return;
    reads.push_back(id);
  });
  if (reads.empty()) return;
  std::vector<std::string> rebound;
  walkTree(scope, [&](const ast::Node* n) {
    if (auto* b = ast::dynCast<ast::BindingStmt>(n)) rebound.push_back(b->Name);
  });
  for (const ast::IdentExpr* id : reads) {
    if (std::ranges::find(rebound, id->Name) == rebound.end()) continue;
    Val v = expr(id);
    std::string t = materializeStrTemp(v.text);
    line("vorn_retain(" + t + ");");
    registerStrElemTemp(t);
  }
}

namespace {

bool setsBinding(const ast::Node* scope, std::string_view name) {
  bool sets = false;
  walkTree(scope, [&](const ast::Node* n) {
    if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && b->Name == name) sets = true;
  });
  return sets;
}

}  // namespace

void cgen::holdSetLater(Val& v, const ast::Node* read, const ast::Node* later) {
  auto* id = ast::dynCast<ast::IdentExpr>(read);
  if (!id || !plainText(v.text) || !setsBinding(later, id->Name)) return;
  switch (v.kind) {
    case kStr: {
      // The setter releases the binding's old value: the hold takes a
      // reference of its own, given back with the statement's temporaries.
      v.text = materializeStrTemp(v.text);
      line("vorn_retain(" + v.text + ");");
      strTemps.push_back(v.text);
      return;
    }
    case kInt:
    case kBool:
    case kFloat: {
      std::string t = newTempName();
      decls += cDecl(v.kind, t);
      line(t + " = " + v.text + ";");
      v.text = t;
      return;
    }
    default: return;
  }
}

// The name a binding extends in place: `$s = $s ~ a ~ b` (a chain whose
// left end reads it) or `$s = "$s..."` (a literal that begins with it and
// holds more); empty otherwise.
std::string cgen::selfAppendTarget(const ast::BindingStmt* st) {
  auto* b = ast::dynCast<ast::BinaryExpr>(st->Init);
  auto* lit = ast::dynCast<ast::StringLiteral>(st->Init);
  if (!st->Name.starts_with('$')) return "";
  const ast::Node* left = b;
  if (lit) {
    const ast::InterpPiece* lead = lit->PieceAt(0);
    if (lit->Raw || lit->Value.size() == st->Name.size() || !lead || lead->Braced || lead->Text != st->Name)
      return "";
  } else {
    if (!b || b->Op != "~") return "";
    while (auto* x = ast::dynCast<ast::BinaryExpr>(left)) {
      if (x->Op != "~") break;
      left = x->Left;
    }
    auto* id = ast::dynCast<ast::IdentExpr>(left);
    if (!id || id->Name != st->Name) return "";
  }
  std::string c = rebindsLocal(st->Name, st->Mut);
  if (c.empty() || c != resolveName(st->Name) || !localFlag(c, &localInfo::strBound) || localFlag(c, &localInfo::param) ||
      envAliasOf(c))
    return "";
  if (auto v = kindOf(c); !v || *v != kStr) return "";
  // A name that may be held elsewhere without a reference of its own keeps
  // its old value; so does one the value reads again after its left end,
  // which would see the grown (or moved) text.
  const std::string& key = escapeKey(c);
  if (strEscaped.contains(key) || strNoRelease.contains(key)) return "";
  int reads = 0;
  bool quoted = false;
  walkTree(st->Init, [&](const ast::Node* n) {
    if (auto* i = ast::dynCast<ast::IdentExpr>(n); i && i->Name == st->Name) ++reads;
    if (auto* s = ast::dynCast<ast::StringLiteral>(n); s && s->Value.find(st->Name, s == lit ? st->Name.size() : 0) != std::string::npos)
      quoted = true;
  });
  if (lit) return reads == 0 && !quoted ? c : "";
  // `$x = $x ~ $x` reads it twice, both before the append: the runtime
  // copies a text appended to itself from where growing has moved it.
  bool doubling = reads == 2 && b->Left == left && ast::isa<ast::IdentExpr>(b->Right) &&
                  ast::dynCast<ast::IdentExpr>(b->Right)->Name == st->Name;
  return (reads == 1 || doubling) && !quoted ? c : "";
}

std::vector<std::string> cgen::releasableStrs() const {
  std::vector<std::string> out;
  for (const std::string& n : ownedStrs)
    if (!strNoRelease.contains(escapeKey(n))) out.push_back(n);
  return out;
}

// Released variables are reset, so that a later release point, or the same
// point on a later loop pass that did not assign them, releases nothing.
void cgen::releaseListTempsFrom(std::size_t mark, bool keep) {
  if (mark > listTemps.size()) return;
  for (std::size_t i = listTemps.size(); i > mark; --i) {
    const listTempRef& r = listTemps[i - 1];
    if (r.str) {
      line("vorn_release(" + r.data + ");");
      line(r.data + " = VORN_EMPTY_STR;");
    } else {
      line("vorn_release((const void*)" + r.data + ");");
      line(r.data + " = NULL;");
    }
  }
  if (!keep) listTemps.resize(mark);
}

void cgen::releaseMapTempsFrom(std::size_t mark, bool keep) {
  if (mark > mapTemps.size()) return;
  for (std::size_t i = mapTemps.size(); i > mark; --i) {
    const mapTempRef& r = mapTemps[i - 1];
    line("vorn_release((const void*)" + r.keys + ");");
    line(r.keys + " = NULL;");
    line("vorn_release(" + r.vals + ");");
    line(r.vals + " = NULL;");
  }
  if (!keep) mapTemps.resize(mark);
}

namespace {

// The "@" names a lambda lifted from the sub captures. Containers and call
// arguments take counted copies of a list, so among the escaping names only
// these may be held past the function without a reference of their own. A
// lambda expanded in place reads the list while the function runs.
std::set<std::string, std::less<>> lambdaListNames(const ast::SubDecl* s, const cgShared& sh) {
  std::set<std::string, std::less<>> out;
  if (!s || !sh.lambdaNames || !sh.lambdaFreeVars) return out;
  walkTree(s, [&](const ast::Node* n) {
    auto named = sh.lambdaNames->find(n);
    if (named == sh.lambdaNames->end()) return;
    auto free = sh.lambdaFreeVars->find(named->second);
    if (free == sh.lambdaFreeVars->end()) return;
    for (const std::string& v : free->second)
      if (v.starts_with('@')) out.insert(mangle(v));
  });
  return out;
}

}  // namespace

std::vector<std::string> cgen::releasableLists() const {
  std::set<std::string, std::less<>> captured = lambdaListNames(sub, shared);
  // A closure takes a copy of its own of a list of scalars it captures.
  auto copiedByClosures = [&](const std::string& n) {
    const listRef* l = listOf(n);
    return l && (l->valT == kInt || l->valT == kBool || l->valT == kStr || l->valT == kFloat);
  };
  std::vector<std::string> out;
  for (const std::string& n : ownedLists)
    if (!listNoRelease.contains(escapeKey(n)) && (!captured.contains(escapeKey(n)) || copiedByClosures(n)))
      out.push_back(n);
  return out;
}

std::vector<std::string> cgen::releasableFns() const {
  std::vector<std::string> out;
  for (const std::string& n : ownedFns)
    if (!strNoRelease.contains(escapeKey(n))) out.push_back(n);
  return out;
}

void cgen::emitListBindingRelease(const std::string& c) {
  auto it = listOf(c);
  if (it && listStorageReleaseable(*it))
    line("vorn_release((const void*)" + it->data + ");");
}

void cgen::emitMapBindingRelease(const std::string& c) {
  auto it = mapOf(c);
  if (it && mapStorageReleaseable(*it)) {
    line("vorn_release((const void*)" + it->keys + ");");
    line("vorn_release(" + it->vals + ");");
  }
}

void cgen::retainSlot(const std::string& slot, ctype kind) {
  switch (kind) {
    case kStr: line("vorn_retain(" + slot + ");"); break;
    case kList: line("vorn_retain(" + slot + ".data);"); break;
    case kMap:
      line("vorn_retain((const void*)" + slot + ".keys);");
      line("vorn_retain(" + slot + ".vals);");
      break;
    default: break;
  }
}

void cgen::returnLine(const std::string& x) {
  std::string leave = inlineFrames == 0 ? "vorn_call_depth--;"
                                        : "vorn_call_depth -= " + std::to_string(1 + inlineFrames) + ";";
  bool plain = std::ranges::all_of(x, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  });
  if (plain) {
    line(leave);
    line("return " + x + ";");
    return;
  }
  std::string t = newTempName();
  decls += "\t" + retCType + " " + t + ";\n";
  line(t + " = " + x + ";");
  line(leave);
  line("return " + t + ";");
}

// The type name the interpreter gives a value of this kind: a class or enum
// by its declared name (a specialisation by its generic's), a carrier by
// whether it is an Option or a Result.
std::string cgen::runtimeTypeName(const std::string& x, ctype kind) const {
  auto declared = [](const std::string& key, const auto& table) {
    std::string generic = genericOwnerTemplateKey(key);
    auto it = table.find(generic);
    bool spec = generic != key && it != table.end() && !it->second->TypeParams.empty();
    return splitQualifiedKey(spec ? generic : key).second;
  };
  if (kind == kClass)
    if (auto* it = classKeyOf(x)) return declared(*it, *shared.classes);
  if (kind == kEnum)
    if (auto* it = enumKeyOf(x)) return declared(*it, *shared.enums);
  if (kind == kOptRes)
    if (auto* it = carrierOf(x)) return it->kind;
  return std::string(name(kind));
}

// `keep` is set for an explicit return: it may sit in a branch, and the
// path that goes on still needs its pending temporaries.
void cgen::emitOwnedReturn(const std::string& x, ctype kind, const ast::Node* e, bool keep) {
  if (isMain && kind != kInt && kind != kUnit && kind != kNever) {
    // No exit status: the program fails as the interpreter's driver fails
    // it, once the value is computed.
    line("(void)(" + x + ");");
    line("vorn_main_returned(" + cQuote(runtimeTypeName(x, kind)) + ");");
    emitOwnedReturn("0LL", kUnit, nullptr, keep);
    return;
  }
  if (loopDepth > 0 && inlineExits.empty()) {
    std::string marker = "/* vorn-loop-return " + std::to_string(loopReturns.size()) + " */";
    loopReturns.push_back({marker, ownedSizes()});
    line(marker);
  }
  std::vector<std::string> strs = releasableStrs(), ls = releasableLists(), ms = releasableMaps(),
                           fs = releasableFns();
  bool nothingOwned = strs.empty() && ls.empty() && ms.empty() && fs.empty() && ownedCells.empty() &&
                      ownedCarriers.empty() && ownedEnums.empty() && ownedMatches.empty() &&
                      ownedBushes.empty();
  // A function value returned fresh is the caller's: its pending closure
  // entry is taken over before the pending ones are released (and given
  // back afterwards for an explicit return, whose other path still holds it).
  std::vector<fnTempRef> savedFns = fnTemps;
  bool fnFresh = kind == kFunc && e && fnInitFresh(e);
  if (fnFresh) transferFnTemp(x, 0);
  // The statement's fresh Strs made before this way out (an earlier operand
  // or argument, when a later one's `?` leaves) are the function's too; the
  // path that goes on still releases them. A Str result taken from among
  // them is the caller's.
  std::string_view strResult = kind == kStr ? std::string_view(x) : std::string_view();
  const bool pendingStrs = std::ranges::any_of(strTemps, [&](const std::string& t) { return t != strResult; });
  bool nothing = nothingOwned && listTemps.empty() && mapTemps.empty() && fnTemps.empty() && !pendingStrs;
  auto releaseAll = [&] {
    releaseStrTempsOnExit(0, strResult);
    for (const std::string& n : strs) line("vorn_release(" + n + ");");
    for (const std::string& n : ls) emitListBindingRelease(n);
    for (const std::string& n : ms) emitMapBindingRelease(n);
    for (const std::string& n : fs) line("vorn_release(" + n + ".env);");
    for (const std::string& n : ownedCells) line("vorn_release(" + n + ");");
    for (const std::string& n : ownedCarriers) releaseCarrierStrs(n, *carrierOf(n));
    for (const std::string& n : ownedBushes) line("vorn_release(" + n + ");");
    for (const std::string& n : ownedEnums) enumRefsDo(n, *enumKeyOf(n), "vorn_release");
    for (const std::string& n : ownedMatches) line("vorn_release(" + n + ");");
    releaseListTempsFrom(0, keep);
    releaseMapTempsFrom(0, keep);
    releaseFnTempsFrom(0, keep);
    if (keep) fnTemps = savedFns;
  };
  if (kind == kStr) {
    bool fresh = e && strInitFresh(e);
    // A literal taken as an alias whose one piece the lowering made new all
    // the same (a carrier or a list shown as text) left that piece among the
    // statement's temporaries, whose release a return never reaches: the
    // result takes it over. The path that goes on past an explicit return
    // still releases it.
    bool tookPending = !fresh && transferStrTemp(x, 0);
    fresh = fresh || tookPending;
    if (fresh && nothing) {
      returnLine(x);
    } else {
      std::string t = newTempName();
      decls += "\tconst char* " + t + " = VORN_EMPTY_STR;\n";
      line(t + " = " + x + ";");
      if (!fresh) line("vorn_retain(" + t + ");");
      releaseAll();
      returnLine(t);
    }
    if (tookPending && keep) strTemps.push_back(x);
    return;
  }
  if (kind == kFunc) {
    if (fnFresh && nothing) {
      returnLine(x);
      if (keep) fnTemps = savedFns;
      return;
    }
    std::string t = newTempName();
    decls += "\tvorn_fn_t " + t + " = {0};\n";
    line(t + " = " + x + ";");
    if (!fnFresh) line("vorn_retain(" + t + ".env);");
    releaseAll();
    returnLine(t);
    return;
  }
  if (kind == kOptRes) {
    // The caller adopts the Str payloads of a returned carrier, so they get
    // a reference of their own before the function's strings go.
    if (auto* it = carrierOf(x)) retainCarrierStrs(x, *it);
    releaseAll();
    returnLine(x);
    return;
  }
  if (kind == kClass && classHasCounted(x)) {
    // The caller takes over a reference to the value's lists and texts,
    // taken before the function's own go.
    Val held = holdClass(*classKeyOf(x), x);
    retainClassCounted(held.text);
    releaseAll();
    returnLine(held.text);
    return;
  }
  if (kind == kEnum || kind == kClass) {
    // A struct value: the caller takes over a reference to what it refers
    // to, taken before the function's own go; the function's bindings are
    // released as for any other result.
    const std::string* key = structKeyOf(x, kind);
    bool counted = key && kind == kEnum && enumHoldsCounted(*key);
    if (!key || (nothing && !counted)) {
      returnLine(x);
      return;
    }
    Val held = holdKeyedStruct(*key, x, kind);
    if (counted) enumRefsDo(held.text, *key, "vorn_retain");
    releaseAll();
    returnLine(held.text);
    return;
  }
  if (kind == kBush || kind == kMatch) {
    // The caller owns a reference to a returned tree or Match, taken before
    // the function's own and the statement's go.
    std::string t = newTempName();
    decls += cDecl(kind, t);
    line(t + " = " + x + ";");
    line("vorn_retain(" + t + ");");
    releaseAll();
    returnLine(t);
    return;
  }
  if (kind == kList || kind == kMap) {
    // The value is a fresh counted copy held in its own temporary.
    if (!nothing) releaseAll();
    returnLine(x);
    return;
  }
  if (nothing || !(kind <= kUnit)) {
    returnLine(x);
    return;
  }
  std::string t = newTempName();
  decls += (kind == kFloat ? "\tdouble " : "\tint64_t ") + t + " = 0;\n";
  line(t + " = " + x + ";");
  releaseAll();
  returnLine(t);
}

}  // namespace vorn::codegen
