// The prelude as the checker sees it: the root entries (the signature text
// of each prelude row, prelude/builtins.h, read into type terms at
// installation) and the rules, one per row and receiver the row names,
// that type a prelude call by the kind of its first argument of known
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

#include "prelude/builtins.h"
#include "typecheck/checker.h"
#include "typecheck/regexlit.h"

namespace vorn::typecheck {

namespace {

// The root entries: every built-in's row, then the value `Regex`. T, U and
// E stand for the three type parameters shared by all entries; every Regex
// is a record of its own.
constexpr auto kPrelude = [] {
  std::array<PreludeEntry, prelude::kBuiltinCount + 1> out{};
  for (std::size_t i = 0; i < prelude::kBuiltinCount; ++i) {
    out[i] = {prelude::kBuiltinRows[i].name, prelude::kBuiltinRows[i].sig};
  }
  out.back() = {"Regex", "Regex"};
  return out;
}();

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
  const Type* type;  // null for a lambda whose first inference was not made
  const ast::Node* expr;  // null for the object of the method form
  FirstInference first;  // what a second inference may take from the first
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
    checked_.reserve(items_.size());
    for (const Item& it : items_) checked_.push_back(known(it.type));
  }

  // Reports a wrong count; true when the rule's checks may run.
  bool count(std::size_t n) {
    counted_ = items_.size() == n + 1;
    if (!counted_) c_.add(call_.Pos, "expected %d arguments, got %d", methodForm_ ? n : n + 1, call_.Args.size());
    return counted_;
  }

  void arg(std::size_t k, const Type* want);
  const Type* callback(std::size_t k, TypeList params, const Type* ret);
  // The type of item k from the first inference, Unknown when skipped; a
  // deferred lambda's is inferred now, once.
  const Type* itemType(std::size_t k) {
    if (!counted_ || k >= items_.size()) return unknownType();
    if (!items_[k].type) checked_[k] = items_[k].type = c_.inferExpr(scope_, items_[k].expr);
    return items_[k].type;
  }
  // What each item was checked against (its own type where no check
  // addressed it), then `result`.
  // Once, at the end.
  const Func* signature(const Type* result) { return newFunc(std::move(checked_), result); }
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
  TypeList checked_;  // per item, for signature()
};

void PreludeCall::arg(std::size_t k, const Type* want) {
  const ast::Node* e = itemExpr(k);
  if (!e) return;
  checked_[k] = want;
  const Type* got = c_.inferAgain(scope_, e, want, items_[k].first);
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
  checked_[k] = want;
  const Type* got = c_.inferAgain(scope_, e, want, items_[k].first);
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
  // The callback as the call uses it: the parameters it is given, the
  // result it gave.
  checked_[k] = newFunc(want->Params, r);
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

using prelude::Builtin;

struct Rule {
  Recv kind;
  Builtin id;
  std::size_t n;                 // items after the receiver
  const Type* (*type)(P& c);     // the checks in order, then the result
};

const Type* regexArg() { return newRegexType(); }

// clang-format off
constexpr Rule kRules[] = {
    {Recv::Str, Builtin::Trim, 0, [](P&) { return strType(); }},
    {Recv::Str, Builtin::Upper, 0, [](P&) { return strType(); }},
    {Recv::Str, Builtin::Lower, 0, [](P&) { return strType(); }},
    {Recv::Str, Builtin::Lines, 0, [](P&) -> const Type* { return newList(strType()); }},
    {Recv::Str, Builtin::ParseInt, 0, [](P&) -> const Type* { return newResult(intType(), strType()); }},
    {Recv::Str, Builtin::Split, 1, [](P& c) -> const Type* { c.arg(1, strType()); return newList(strType()); }},
    {Recv::Str, Builtin::Replace, 2, [](P& c) {
       c.arg(1, regexArg()); c.arg(2, strType()); c.replaceTemplate(); return strType(); }},
    {Recv::Str, Builtin::ReplaceWith, 2, [](P& c) {
       c.arg(1, regexArg()); c.callback(2, {matchType()}, strType()); return strType(); }},

    {Recv::Option, Builtin::IsSome, 0, [](P&) { return boolType(); }},
    {Recv::Option, Builtin::IsNone, 0, [](P&) { return boolType(); }},
    {Recv::Option, Builtin::Unwrap, 0, [](P& c) { return c.T; }},
    {Recv::Option, Builtin::Expect, 1, [](P& c) { c.arg(1, strType()); return c.T; }},
    {Recv::Option, Builtin::UnwrapOr, 1, [](P& c) { c.arg(1, c.T); return c.T; }},
    {Recv::Option, Builtin::UnwrapOrElse, 1, [](P& c) { c.callback(1, {}, c.T); return c.T; }},
    {Recv::Option, Builtin::Or, 1, [](P& c) { c.arg(1, c.recv()); return c.recv(); }},
    {Recv::Option, Builtin::OkOr, 1, [](P& c) -> const Type* { return newResult(c.T, c.itemType(1)); }},
    {Recv::Option, Builtin::Map, 1, [](P& c) -> const Type* { return newOption(c.callback(1, {c.T}, unknownType())); }},
    {Recv::Option, Builtin::Filter, 1, [](P& c) { c.callback(1, {c.T}, boolType()); return c.recv(); }},
    {Recv::Option, Builtin::AndThen, 1, [](P& c) {
       const Type* r = c.callback(1, {c.T}, unknownType());
       c.resultCheck(r, is<Option>(r), "callback returns %s, expected Option");
       return r; }},

    {Recv::List, Builtin::Count, 0, [](P&) { return intType(); }},
    {Recv::List, Builtin::IsEmpty, 0, [](P&) { return boolType(); }},
    {Recv::List, Builtin::Sort, 0, [](P& c) { return c.recv(); }},
    {Recv::List, Builtin::Reverse, 0, [](P& c) { return c.recv(); }},
    {Recv::List, Builtin::Sum, 0, [](P& c) { c.elementCheck(); return c.T; }},
    {Recv::List, Builtin::Min, 0, [](P& c) { c.elementCheck(); return c.T; }},
    {Recv::List, Builtin::Max, 0, [](P& c) { c.elementCheck(); return c.T; }},
    {Recv::List, Builtin::Get, 1, [](P& c) -> const Type* { c.arg(1, intType()); return newOption(c.T); }},
    {Recv::List, Builtin::Take, 1, [](P& c) { c.arg(1, intType()); return c.recv(); }},
    {Recv::List, Builtin::Drop, 1, [](P& c) { c.arg(1, intType()); return c.recv(); }},
    {Recv::List, Builtin::Contains, 1, [](P& c) { c.arg(1, c.T); return boolType(); }},
    {Recv::List, Builtin::Join, 1, [](P& c) { c.joinCheck(); c.arg(1, strType()); return strType(); }},
    {Recv::List, Builtin::Map, 1, [](P& c) -> const Type* { return newList(c.callback(1, {c.T}, unknownType())); }},
    {Recv::List, Builtin::Filter, 1, [](P& c) { c.callback(1, {c.T}, boolType()); return c.recv(); }},
    {Recv::List, Builtin::Find, 1, [](P& c) -> const Type* {
       c.callback(1, {c.T}, boolType()); return newOption(c.T); }},
    {Recv::List, Builtin::Each, 1, [](P& c) { c.callback(1, {c.T}, unknownType()); return unitType(); }},
    {Recv::List, Builtin::SortBy, 1, [](P& c) { c.callback(1, {c.T}, unknownType()); return c.recv(); }},
    {Recv::List, Builtin::Reduce, 2, [](P& c) {
       const Type* u = c.itemType(1); c.callback(2, {u, c.T}, u); return u; }},

    {Recv::Result, Builtin::IsOk, 0, [](P&) { return boolType(); }},
    {Recv::Result, Builtin::IsErr, 0, [](P&) { return boolType(); }},
    {Recv::Result, Builtin::Unwrap, 0, [](P& c) { return c.T; }},
    {Recv::Result, Builtin::OkOf, 0, [](P& c) -> const Type* { return newOption(c.T); }},
    {Recv::Result, Builtin::ErrOf, 0, [](P& c) -> const Type* { return newOption(c.E); }},
    {Recv::Result, Builtin::Expect, 1, [](P& c) { c.arg(1, strType()); return c.T; }},
    {Recv::Result, Builtin::UnwrapOr, 1, [](P& c) { c.arg(1, c.T); return c.T; }},
    {Recv::Result, Builtin::UnwrapOrElse, 1, [](P& c) { c.callback(1, {c.E}, c.T); return c.T; }},
    {Recv::Result, Builtin::Map, 1, [](P& c) -> const Type* {
       return newResult(c.callback(1, {c.T}, unknownType()), c.E); }},
    {Recv::Result, Builtin::MapErr, 1, [](P& c) -> const Type* {
       return newResult(c.T, c.callback(1, {c.E}, unknownType())); }},
    {Recv::Result, Builtin::AndThen, 1, [](P& c) {
       const Type* r = c.callback(1, {c.T}, unknownType());
       c.resultCheck(r, is<Result>(r), "callback returns %s, expected Result");
       return r; }},
    {Recv::Result, Builtin::OrElse, 1, [](P& c) {
       const Type* r = c.callback(1, {c.E}, c.recv());
       c.resultCheck(r, r->Equal(c.recv()), "callback returns %s, expected %s", c.recv());
       return c.recv(); }},

    {Recv::Map, Builtin::Keys, 0, [](P& c) -> const Type* { return newList(c.K); }},
    {Recv::Map, Builtin::Values, 0, [](P& c) -> const Type* { return newList(c.V); }},
    {Recv::Map, Builtin::Get, 1, [](P& c) -> const Type* { c.arg(1, c.K); return newOption(c.V); }},
    {Recv::Map, Builtin::HasKey, 1, [](P& c) { c.arg(1, c.K); return boolType(); }},
    {Recv::Map, Builtin::Remove, 1, [](P& c) { c.arg(1, c.K); return c.recv(); }},
    {Recv::Map, Builtin::Set, 2, [](P& c) { c.arg(1, c.K); c.arg(2, c.V); return c.recv(); }},
};
// clang-format on

constexpr unsigned recvBit(Recv kind) { return 1u << static_cast<unsigned>(kind); }
static_assert(recvBit(Recv::Str) == prelude::kOnStr && recvBit(Recv::Option) == prelude::kOnOption &&
              recvBit(Recv::List) == prelude::kOnList && recvBit(Recv::Result) == prelude::kOnResult &&
              recvBit(Recv::Map) == prelude::kOnMap);

// Each receiver a row names has exactly one rule, and each rule's receiver
// is one its row names: a row and its rules cannot drift apart.
constexpr bool rulesMatchRows() {
  for (const prelude::BuiltinRow& row : prelude::kBuiltinRows) {
    unsigned seen = 0;
    for (const Rule& r : kRules) {
      if (r.id != row.id) continue;
      if ((row.recv & recvBit(r.kind)) == 0 || (seen & recvBit(r.kind)) != 0) return false;
      seen |= recvBit(r.kind);
    }
    if (seen != row.recv) return false;
  }
  return true;
}
static_assert(rulesMatchRows(), "a prelude row and the checker's rules name different receivers");

const Rule* findRule(Recv kind, std::string_view name) {
  const std::optional<Builtin> id = prelude::builtinNamed(name);
  if (!id) return nullptr;
  for (const Rule& r : kRules) {
    if (r.kind == kind && r.id == *id) return &r;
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
// lambda is inferred again. Where that second inference is sure to come (a
// rule already known for this many arguments, or a callee taking exactly
// these arguments), the first is not made at all: the lambda is inferred
// once, and lambdas nested in each other's bodies cost time linear in the
// depth rather than doubling at each level. Such a deferred lambda stands
// where the receiver is sought as what it would be, a function.
Checker::PreludeTyping Checker::inferPreludeCall(TypeEnv& scope, const ast::CallExpr& call, std::string_view name,
                                                 const Type* receiver) {
  std::vector<Item> items;
  items.reserve(call.Args.size() + 1);
  const std::size_t itemCount = call.Args.size() + (receiver ? 1 : 0);
  bool recvFound = false;
  const Type* recv = nullptr;
  const Rule* rule = nullptr;
  const Func* callee = receiver ? nullptr : as<Func>(scope.Get(name));
  // A sub of the module takes the call before the prelude does (the
  // method form asks only once the sub has declined).
  const bool rulesApply = receiver || !callee || !callee->Decl || !ast::isa<ast::SubDecl>(callee->Decl);
  auto seek = [&](const Type* t) {
    if (recvFound || (t && openType(t))) return;
    recvFound = true;
    recv = t;  // null for a deferred lambda
    const std::optional<Recv> kind = t ? receiverKind(t) : std::nullopt;
    rule = kind && rulesApply ? findRule(*kind, name) : nullptr;
  };
  const bool calleeTakesAll = callee && callee->Params.size() == call.Args.size();
  if (receiver) {
    items.push_back({receiver, nullptr, {}});
    seek(receiver);
  }
  std::vector<Provisional> provisional;
  for (const ast::Node* a : call.Args) {
    const ast::LambdaExpr* l = provisionalLambda(a);
    if (l && (calleeTakesAll || (rule && itemCount == rule->n + 1))) {
      items.push_back({nullptr, a, {}});
      seek(nullptr);
      continue;
    }
    const std::size_t reported = errors_.size();
    const FirstInference first = inferFirst(scope, a);
    items.push_back({first.type, a, first});
    if (l) provisional.push_back({l, first.type, reported, errors_.size()});
    seek(first.type);
  }
  if (!rule) {
    PreludeTyping declined;
    if (receiver) return declined;  // the method form goes no further
    declined.first.reserve(items.size());
    for (const Item& it : items) declined.first.push_back(it.first);
    declined.provisional = std::move(provisional);
    return declined;
  }
  PreludeCall pc(*this, scope, call, name, receiver != nullptr, std::move(items), recv);
  pc.count(rule->n);
  const Type* t = rule->type(pc);
  dropProvisional(provisional);
  PreludeTyping handled;
  handled.type = t;
  handled.handled = true;
  handled.row = &prelude::row(rule->id);
  handled.recv = recv;
  handled.sig = pc.signature(t);
  return handled;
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
