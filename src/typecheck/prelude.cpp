// The prelude as the checker sees it: the root entries (one signature per
// name, written as text and read into type terms at installation) and the
// rules that type a prelude call by the kind of its first argument of known
// type, in both call forms. A call is seen as items: item 0 in the
// receiver's place, then the further arguments; in the method form item 0
// is the object and has no expression of its own. Arguments are numbered by
// their place among the written arguments in both forms.
// Tested by tests/unit/typecheck2_prelude_test.cpp.
#include "typecheck/prelude.h"

#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "typecheck/checker.h"
#include "typecheck/regexlit.h"

namespace vorn::typecheck {

namespace {

// T, U and E stand for the three type parameters shared by all entries;
// every Regex is a record of its own.
constexpr PreludeEntry kPrelude[] = {
    {"panic", "sub(Str): Never"},
    {"map", "sub(List[T], sub(T): U): List[U]"},
    {"filter", "sub(List[T], sub(T): Bool): List[T]"},
    {"reduce", "sub(List[T], U, sub(U, T): U): U"},
    {"each", "sub(List[T], sub(T): <?>): Unit"},
    {"find", "sub(List[T], sub(T): Bool): Option[T]"},
    {"sort", "sub(List[T]): List[T]"},
    {"sort_by", "sub(List[T], sub(T): U): List[T]"},
    {"reverse", "sub(List[T]): List[T]"},
    {"take", "sub(List[T], Int): List[T]"},
    {"drop", "sub(List[T], Int): List[T]"},
    {"contains", "sub(List[T], T): Bool"},
    {"join", "sub(List[Str], Str): Str"},
    {"sum", "sub(List[T]): T"},
    {"min", "sub(List[T]): T"},
    {"max", "sub(List[T]): T"},
    {"count", "sub(List[T]): Int"},
    {"is_empty", "sub(List[T]): Bool"},
    {"get", "sub(List[T], Int): Option[T]"},
    {"set", "sub(Map[Str, T], Str, T): Map[Str, T]"},
    {"remove", "sub(Map[Str, T], Str): Map[Str, T]"},
    {"keys", "sub(Map[Str, T]): List[Str]"},
    {"values", "sub(Map[Str, T]): List[T]"},
    {"has_key", "sub(Map[Str, T], Str): Bool"},
    {"split", "sub(Str, Str): List[Str]"},
    {"lines", "sub(Str): List[Str]"},
    {"trim", "sub(Str): Str"},
    {"upper", "sub(Str): Str"},
    {"lower", "sub(Str): Str"},
    {"parse_int", "sub(Str): Result[Int, Str]"},
    {"print", "sub(<?>): Unit"},
    {"Some", "sub(<?>): Option[<?>]"},
    {"Ok", "sub(<?>): Result[<?>, <?>]"},
    {"Err", "sub(<?>): Result[<?>, <?>]"},
    {"is_some", "sub(Option[T]): Bool"},
    {"is_none", "sub(Option[T]): Bool"},
    {"is_ok", "sub(Result[T, E]): Bool"},
    {"is_err", "sub(Result[T, E]): Bool"},
    {"unwrap", "sub(Option[T]): T"},
    {"expect", "sub(Option[T], Str): T"},
    {"unwrap_or", "sub(Option[T], T): T"},
    {"unwrap_or_else", "sub(Option[T], sub(): T): T"},
    {"and_then", "sub(Option[T], sub(T): Option[U]): Option[U]"},
    {"or", "sub(Option[T], Option[T]): Option[T]"},
    {"ok_or", "sub(Option[T], E): Result[T, E]"},
    {"map_err", "sub(Result[T, E], sub(E): U): Result[T, U]"},
    {"or_else", "sub(Result[T, E], sub(E): Result[T, E]): Result[T, E]"},
    {"ok", "sub(Result[T, E]): Option[T]"},
    {"err", "sub(Result[T, E]): Option[E]"},
    {"match", "sub(Str, Regex): Option[Match]"},
    {"replace", "sub(Str, Regex, Str): Str"},
    {"replace_with", "sub(Str, Regex, sub(Match): Str): Str"},
    {"Regex", "Regex"},
};
static_assert(std::size(kPrelude) == 53);

// Reads the printed form of a type back: "sub(P, ...): R", "Name[P, ...]",
// "<?>". The table above is its only input.
class SigReader {
 public:
  SigReader(std::string_view text, const std::array<const Type*, 3>& params) : s_(text), params_(params) {}

  // type := "sub(" [type {", " type}] "): " type | "<?>" | Name ["[" type {", " type} "]"]
  const Type* type() {
    if (eat("sub(")) {
      TypeList ps = list(')');
      eat(": ");
      return newFunc(std::move(ps), type());
    }
    if (eat("<?>")) return unknownType();
    std::size_t end = i_;
    while (end < s_.size() && std::isalpha(static_cast<unsigned char>(s_[end]))) ++end;
    const std::string_view name = s_.substr(i_, end - i_);
    i_ = end;
    TypeList ps = eat("[") ? list(']') : TypeList{};
    return named(name, ps);
  }

 private:
  bool eat(std::string_view word) {
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }

  TypeList list(char close) {
    TypeList out;
    while (i_ < s_.size() && s_[i_] != close) {
      out.push_back(type());
      eat(", ");
    }
    ++i_;
    return out;
  }

  const Type* named(std::string_view name, const TypeList& ps) const {
    static constexpr std::string_view kPrims[] = {"Int", "Float", "Str", "Bool", "Unit", "Never"};
    for (PrimKind k = 0; k < 6; ++k) {
      if (kPrims[k] == name) return primType(k);
    }
    if (name == "T") return params_[0];
    if (name == "U") return params_[1];
    if (name == "E") return params_[2];
    if (name == "Regex") return newRegexType();
    if (name == "Match") return matchType();
    if (name == "List") return newList(ps.at(0));
    if (name == "Option") return newOption(ps.at(0));
    if (name == "Map") return newMap(ps.at(0), ps.at(1));
    if (name == "Result") return newResult(ps.at(0), ps.at(1));
    return unknownType();
  }

  std::string_view s_;
  std::size_t i_ = 0;
  const std::array<const Type*, 3>& params_;
};

const Type* known(const Type* t) { return t ? t : unknownType(); }

// The receiver kinds that have rules.
enum class Recv : std::uint8_t { Str, Option, List, Result, Map };

std::optional<Recv> receiverKind(const Type* t) {
  switch (t->kind()) {
    case TypeKind::Prim: return t->Equal(strType()) ? std::optional(Recv::Str) : std::nullopt;
    case TypeKind::Option: return Recv::Option;
    case TypeKind::List: return Recv::List;
    case TypeKind::Result: return Recv::Result;
    case TypeKind::Map: return Recv::Map;
    default: return std::nullopt;
  }
}

// A lambda argument typed before anything is known of its unannotated
// parameters (a block with the implicit `$_` included), or null.
const ast::LambdaExpr* provisionalLambda(const ast::Node* arg) {
  auto* l = ast::dynCast<ast::LambdaExpr>(arg);
  if (!l || l->Params.empty()) return l;
  for (const ast::Param* p : l->Params) {
    if (!p->TypeAnn) return l;
  }
  return nullptr;
}

struct Item {
  const Type* type;
  const ast::Node* expr;  // null for the object of the method form
  // A second inference would repeat the first exactly, reports and records
  // included: it reported nothing, and no expected type can reshape it.
  bool settled = false;
};

}  // namespace

// One prelude call being typed by a rule. With a wrong argument count the
// rule's checks do nothing and whatever they would have supplied is Unknown,
// so one rule body gives the result in both cases.
class PreludeCall {
 public:
  PreludeCall(Checker& c, TypeEnv& scope, const ast::CallExpr& call, std::string_view name, bool methodForm,
              std::vector<Item> items, const Type* recv)
      : c_(c), scope_(scope), call_(call), name_(name), methodForm_(methodForm), items_(std::move(items)),
        recv_(recv) {
    if (const Option* o = as<Option>(recv)) T = known(o->Elem);
    if (const List* l = as<List>(recv)) T = known(l->Elem);
    if (const Result* r = as<Result>(recv)) T = known(r->Ok), E = known(r->Err);
    if (const Map* m = as<Map>(recv)) K = known(m->Key), V = known(m->Val);
  }

  // Reports a wrong count; true when the rule's checks may run.
  bool count(std::size_t n) {
    counted_ = items_.size() == n + 1;
    if (!counted_) c_.add(call_.Pos, "expected %d arguments, got %d", methodForm_ ? n : n + 1, call_.Args.size());
    return counted_;
  }

  void arg(std::size_t k, const Type* want);
  const Type* callback(std::size_t k, TypeList params, const Type* ret);
  // The type of item k from the first inference, Unknown when skipped.
  const Type* itemType(std::size_t k) const { return counted_ && k < items_.size() ? items_[k].type : unknownType(); }
  void elementCheck();
  void joinCheck();
  void resultCheck(const Type* got, bool ok, std::string_view format, const Type* want = nullptr);
  void replaceTemplate();

  const Type* recv() const { return recv_; }

  const Type* T = unknownType();  // element of Option and List, Ok of Result
  const Type* E = unknownType();  // Err of Result
  const Type* K = unknownType();  // key of Map
  const Type* V = unknownType();  // value of Map

 private:
  int argNumber(std::size_t k) const { return static_cast<int>(methodForm_ ? k : k + 1); }
  const ast::Node* itemExpr(std::size_t k) const {
    return counted_ && k < items_.size() ? items_[k].expr : nullptr;
  }

  Checker& c_;
  TypeEnv& scope_;
  const ast::CallExpr& call_;
  std::string_view name_;
  bool methodForm_;
  std::vector<Item> items_;
  const Type* recv_;
  bool counted_ = false;
};

void PreludeCall::arg(std::size_t k, const Type* want) {
  const ast::Node* e = itemExpr(k);
  if (!e) return;
  const Type* got = items_[k].settled ? items_[k].type : c_.inferExprWithExpected(scope_, e, want);
  const Type* fitted = c_.fitExpected(e, got, want);
  if (fitted->Equal(want) || openType(got) || openType(want) || isNever(got)) return;
  c_.add(e->Pos, "argument %d has type %s, expected %s", argNumber(k), fitted, want);
}

// The callback's own result, also after a report; Unknown when it is no
// function. Never passes here as in every argument check: an argument that
// does not complete is never called.
const Type* PreludeCall::callback(std::size_t k, TypeList params, const Type* ret) {
  const ast::Node* e = itemExpr(k);
  if (!e) return unknownType();
  const Func* want = newFunc(std::move(params), ret);
  const Type* got = items_[k].settled ? items_[k].type : c_.inferExprWithExpected(scope_, e, want);
  const Func* f = as<Func>(got);
  if (!f) {
    if (!openType(got) && !isNever(got)) {
      c_.add(e->Pos, "argument %d has type %s, expected %s", argNumber(k), got, want);
    }
    return unknownType();
  }
  if (f->Params.size() != want->Params.size()) {
    c_.add(e->Pos, "callback expects %d parameter(s), expected %d", f->Params.size(), want->Params.size());
  }
  for (std::size_t i = 0; i < std::min(f->Params.size(), want->Params.size()); ++i) {
    const Type* p = known(f->Params[i]);
    const Type* w = want->Params[i];
    if (!p->Equal(w) && !openType(p) && !openType(w) && !isNever(p)) {
      c_.add(e->Pos, "callback parameter %d has type %s, expected %s", i + 1, p, w);
    }
  }
  const Type* r = known(f->Ret);
  if (!r->Equal(ret) && !openType(r) && !openType(ret) && !isNever(r)) {
    c_.add(e->Pos, "callback returns %s, expected %s", r, ret);
  }
  return r;
}

// sum, min and max: made whatever the argument count.
void PreludeCall::elementCheck() {
  if (T->Equal(intType()) || T->Equal(floatType()) || openType(T)) return;
  c_.add(call_.Pos, "%s receiver has element type %s, expected Int or Float", name_, T);
}

void PreludeCall::joinCheck() {
  if (!counted_ || T->Equal(strType()) || openType(T)) return;
  c_.add(call_.Pos, "join receiver has element type %s, expected Str", T);
}

// The result tests of and_then and or_else on item 1's callback result.
void PreludeCall::resultCheck(const Type* got, bool ok, std::string_view format, const Type* want) {
  const ast::Node* e = itemExpr(1);
  if (!e || ok || openType(got)) return;
  if (want) {
    c_.add(e->Pos, format, got, want);
  } else {
    c_.add(e->Pos, format, got);
  }
}

// A literal template against a literal regex; anything else is not checked.
void PreludeCall::replaceTemplate() {
  const ast::RegexLiteral* lit = regexLiteralFromExpr(itemExpr(1));
  auto* tmpl = ast::dynCast<ast::StringLiteral>(itemExpr(2));
  if (!lit || !tmpl) return;
  const RegexShape shape = parseRegexLiteralShape(*lit);
  checkReplaceTemplate(tmpl->Value, shape.Names, shape.GroupCount, tmpl->Pos, c_);
}

namespace {

using P = PreludeCall;

struct Rule {
  Recv kind;
  std::string_view name;
  std::size_t n;                 // items after the receiver
  const Type* (*type)(P& c);     // the checks in order, then the result
};

const Type* regexArg() { return newRegexType(); }

// clang-format off
const Rule kRules[] = {
    {Recv::Str, "trim", 0, [](P&) { return strType(); }},
    {Recv::Str, "upper", 0, [](P&) { return strType(); }},
    {Recv::Str, "lower", 0, [](P&) { return strType(); }},
    {Recv::Str, "lines", 0, [](P&) -> const Type* { return newList(strType()); }},
    {Recv::Str, "parse_int", 0, [](P&) -> const Type* { return newResult(intType(), strType()); }},
    {Recv::Str, "split", 1, [](P& c) -> const Type* { c.arg(1, strType()); return newList(strType()); }},
    {Recv::Str, "replace", 2, [](P& c) {
       c.arg(1, regexArg()); c.arg(2, strType()); c.replaceTemplate(); return strType(); }},
    {Recv::Str, "replace_with", 2, [](P& c) {
       c.arg(1, regexArg()); c.callback(2, {matchType()}, strType()); return strType(); }},

    {Recv::Option, "is_some", 0, [](P&) { return boolType(); }},
    {Recv::Option, "is_none", 0, [](P&) { return boolType(); }},
    {Recv::Option, "unwrap", 0, [](P& c) { return c.T; }},
    {Recv::Option, "expect", 1, [](P& c) { c.arg(1, strType()); return c.T; }},
    {Recv::Option, "unwrap_or", 1, [](P& c) { c.arg(1, c.T); return c.T; }},
    {Recv::Option, "unwrap_or_else", 1, [](P& c) { c.callback(1, {}, c.T); return c.T; }},
    {Recv::Option, "or", 1, [](P& c) { c.arg(1, c.recv()); return c.recv(); }},
    {Recv::Option, "ok_or", 1, [](P& c) -> const Type* { return newResult(c.T, c.itemType(1)); }},
    {Recv::Option, "map", 1, [](P& c) -> const Type* { return newOption(c.callback(1, {c.T}, unknownType())); }},
    {Recv::Option, "filter", 1, [](P& c) { c.callback(1, {c.T}, boolType()); return c.recv(); }},
    {Recv::Option, "and_then", 1, [](P& c) {
       const Type* r = c.callback(1, {c.T}, unknownType());
       c.resultCheck(r, is<Option>(r), "callback returns %s, expected Option");
       return r; }},

    {Recv::List, "count", 0, [](P&) { return intType(); }},
    {Recv::List, "is_empty", 0, [](P&) { return boolType(); }},
    {Recv::List, "sort", 0, [](P& c) { return c.recv(); }},
    {Recv::List, "reverse", 0, [](P& c) { return c.recv(); }},
    {Recv::List, "sum", 0, [](P& c) { c.elementCheck(); return c.T; }},
    {Recv::List, "min", 0, [](P& c) { c.elementCheck(); return c.T; }},
    {Recv::List, "max", 0, [](P& c) { c.elementCheck(); return c.T; }},
    {Recv::List, "get", 1, [](P& c) -> const Type* { c.arg(1, intType()); return newOption(c.T); }},
    {Recv::List, "take", 1, [](P& c) { c.arg(1, intType()); return c.recv(); }},
    {Recv::List, "drop", 1, [](P& c) { c.arg(1, intType()); return c.recv(); }},
    {Recv::List, "contains", 1, [](P& c) { c.arg(1, c.T); return boolType(); }},
    {Recv::List, "join", 1, [](P& c) { c.joinCheck(); c.arg(1, strType()); return strType(); }},
    {Recv::List, "map", 1, [](P& c) -> const Type* { return newList(c.callback(1, {c.T}, unknownType())); }},
    {Recv::List, "filter", 1, [](P& c) { c.callback(1, {c.T}, boolType()); return c.recv(); }},
    {Recv::List, "find", 1, [](P& c) -> const Type* { c.callback(1, {c.T}, boolType()); return newOption(c.T); }},
    {Recv::List, "each", 1, [](P& c) { c.callback(1, {c.T}, unknownType()); return unitType(); }},
    {Recv::List, "sort_by", 1, [](P& c) { c.callback(1, {c.T}, unknownType()); return c.recv(); }},
    {Recv::List, "reduce", 2, [](P& c) {
       const Type* u = c.itemType(1); c.callback(2, {u, c.T}, u); return u; }},

    {Recv::Result, "is_ok", 0, [](P&) { return boolType(); }},
    {Recv::Result, "is_err", 0, [](P&) { return boolType(); }},
    {Recv::Result, "unwrap", 0, [](P& c) { return c.T; }},
    {Recv::Result, "ok", 0, [](P& c) -> const Type* { return newOption(c.T); }},
    {Recv::Result, "err", 0, [](P& c) -> const Type* { return newOption(c.E); }},
    {Recv::Result, "expect", 1, [](P& c) { c.arg(1, strType()); return c.T; }},
    {Recv::Result, "unwrap_or", 1, [](P& c) { c.arg(1, c.T); return c.T; }},
    {Recv::Result, "unwrap_or_else", 1, [](P& c) { c.callback(1, {c.E}, c.T); return c.T; }},
    {Recv::Result, "map", 1, [](P& c) -> const Type* {
       return newResult(c.callback(1, {c.T}, unknownType()), c.E); }},
    {Recv::Result, "map_err", 1, [](P& c) -> const Type* {
       return newResult(c.T, c.callback(1, {c.E}, unknownType())); }},
    {Recv::Result, "and_then", 1, [](P& c) {
       const Type* r = c.callback(1, {c.T}, unknownType());
       c.resultCheck(r, is<Result>(r), "callback returns %s, expected Result");
       return r; }},
    {Recv::Result, "or_else", 1, [](P& c) {
       const Type* r = c.callback(1, {c.E}, c.recv());
       c.resultCheck(r, r->Equal(c.recv()), "callback returns %s, expected %s", c.recv());
       return c.recv(); }},

    {Recv::Map, "keys", 0, [](P& c) -> const Type* { return newList(c.K); }},
    {Recv::Map, "values", 0, [](P& c) -> const Type* { return newList(c.V); }},
    {Recv::Map, "get", 1, [](P& c) -> const Type* { c.arg(1, c.K); return newOption(c.V); }},
    {Recv::Map, "has_key", 1, [](P& c) { c.arg(1, c.K); return boolType(); }},
    {Recv::Map, "remove", 1, [](P& c) { c.arg(1, c.K); return c.recv(); }},
    {Recv::Map, "set", 2, [](P& c) { c.arg(1, c.K); c.arg(2, c.V); return c.recv(); }},
};
// clang-format on

const Rule* findRule(Recv kind, std::string_view name) {
  for (const Rule& r : kRules) {
    if (r.kind == kind && r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace

std::span<const PreludeEntry> preludeEntries() { return kPrelude; }

const Func* regexAssocType(std::string_view name) {
  if (name == "compile") return newFunc({strType()}, newResult(newRegexType(), strType()));
  if (name == "escape") return newFunc({strType()}, strType());
  if (name == "literal") return newFunc({strType()}, newRegexType());
  return nullptr;
}

const Func* grammarParseType() { return newFunc({strType()}, newOption(bushType())); }

void Checker::installBuiltins(TypeEnv& root) {
  const std::array<const Type*, 3> params = {newImplicitTypeParam("T"), newImplicitTypeParam("U"),
                                             newImplicitTypeParam("E")};
  for (const PreludeEntry& e : kPrelude) root.Set(e.name, SigReader(e.type, params).type());
}

// Every written argument is inferred once here, before the rule is known;
// the checks infer the arguments they address again, against the type the
// receiver implies, unless the first inference is settled. A call left to
// the general check hands the settled types on. For a lambda whose
// parameters are not all annotated this first inference is provisional:
// its parameters are still Unknown, and its reports are dropped once the
// lambda is inferred again.
Checker::PreludeTyping Checker::inferPreludeCall(TypeEnv& scope, const ast::CallExpr& call, std::string_view name,
                                                 const Type* receiver) {
  std::vector<Item> items;
  items.reserve(call.Args.size() + 1);
  if (receiver) items.push_back({receiver, nullptr});
  std::vector<Provisional> provisional;
  for (const ast::Node* a : call.Args) {
    const std::size_t reported = errors_.size();
    const Type* t = inferExpr(scope, a);
    items.push_back({t, a, errors_.size() == reported && !ast::isa<ast::LambdaExpr>(a)});
    if (const ast::LambdaExpr* l = provisionalLambda(a)) provisional.push_back({l, t, reported, errors_.size()});
  }
  const Type* recv = nullptr;
  for (const Item& it : items) {
    if (!openType(it.type)) {
      recv = it.type;
      break;
    }
  }
  const std::optional<Recv> kind = recv ? receiverKind(recv) : std::nullopt;
  const Rule* rule = kind ? findRule(*kind, name) : nullptr;
  if (!rule) {
    PreludeTyping declined;
    if (receiver) return declined;  // the method form goes no further
    declined.settled.reserve(items.size());
    for (const Item& it : items) declined.settled.push_back(it.settled ? it.type : nullptr);
    declined.provisional = std::move(provisional);
    return declined;
  }
  PreludeCall pc(*this, scope, call, name, receiver != nullptr, std::move(items), recv);
  pc.count(rule->n);
  const Type* t = rule->type(pc);
  dropProvisional(provisional);
  return {t, true, {}, {}};
}

// The errors of a provisional inference go once the lambda has been
// inferred again (its recorded type is then another): that inference saw
// the parameter types and has reported what is really wrong. A lambda no
// rule inferred again keeps them. Later ranges go first, so earlier indexes
// stay valid.
// The too-deep error stays wherever it is: it is made once per module, so
// the second inference did not make it again.
void Checker::dropProvisional(const std::vector<Provisional>& provisional) {
  auto erase = [this](std::size_t from, std::size_t to) {
    errors_.erase(errors_.begin() + static_cast<std::ptrdiff_t>(from), errors_.begin() + static_cast<std::ptrdiff_t>(to));
    if (depthErrorAt_ != kNoError && depthErrorAt_ >= to) depthErrorAt_ -= to - from;
  };
  for (auto p = provisional.rbegin(); p != provisional.rend(); ++p) {
    if (info_->TypeOf(p->lambda) == p->type) continue;
    if (depthErrorAt_ != kNoError && depthErrorAt_ >= p->begin && depthErrorAt_ < p->end) {
      const std::size_t keep = depthErrorAt_;
      erase(keep + 1, p->end);
      erase(p->begin, keep);
      depthErrorAt_ = p->begin;
      continue;
    }
    erase(p->begin, p->end);
  }
}

}  // namespace vorn::typecheck
