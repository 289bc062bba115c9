// Match expressions: each arm's pattern is checked against the subject's
// type and binds its names in the arm's own scope; the arms' body types are
// joined (arms that do not complete take no part); exhaustiveness looks only
// at the top-level patterns: a catch-all arm, or every variant of an enum,
// Option or Result named.
// Tested by tests/unit/typecheck_pattern_test.cpp.
#include <set>

#include <algorithm>
#include <array>

#include "typecheck/checker.h"

namespace vorn::typecheck {

namespace {

const Type* literalPatternType(const ast::Node* value) {
  switch (value ? value->kind() : ast::NodeKind::Program) {
    case ast::NodeKind::IntLiteral: return intType();
    case ast::NodeKind::FloatLiteral: return floatType();
    case ast::NodeKind::StringLiteral: return strType();
    case ast::NodeKind::BoolLiteral: return boolType();
    case ast::NodeKind::UnitLiteral: return unitType();
    default: return unknownType();
  }
}

bool isCatchAll(const ast::Node* pattern) {
  return ast::isa<ast::WildcardPattern>(pattern) || ast::isa<ast::BindingPattern>(pattern);
}

}  // namespace

const Type* Checker::inferMatchExpr(TypeEnv& scope, const ast::MatchExpr& e) {
  const Type* subject = inferExpr(scope, e.Subject);
  const Type* result = nullptr;
  for (const ast::MatchArm* arm : e.Arms) {
    TypeEnv armScope = scope.NewChild();
    checkPattern(armScope, arm->Pattern, subject);
    if (arm->Guard) {
      const Type* g = inferExpr(armScope, arm->Guard);
      if (!g->Equal(boolType()) && !isUnknown(g)) add(arm->Guard->Pos, "guard must be Bool, got %s", g);
    }
    const Type* body = checkBlock(armScope, arm->Body);
    if (isNever(body)) continue;
    if (!result) {
      result = body;
    } else if (!assignable(body, result)) {
      add(arm->Pos, "match arm returns %s, expected %s", body, result);
    } else if (openType(result) && !openType(body)) {
      result = body;
    }
  }
  matchExhaustive(subject, e.Arms, e.Pos);
  if (result) {
    std::vector<const ast::Block*> bodies;
    for (const ast::MatchArm* arm : e.Arms) bodies.push_back(arm->Body);
    recordSettled(&e, result, bodies);
  }
  return result ? result : neverType();
}

namespace {

// The carrier's sides, Ok (or an Option's element) first; none for a type
// that is no carrier.
std::array<const Type*, 2> sidesOf(const Type* t) {
  if (auto* o = as<Option>(t)) return {o->Elem, nullptr};
  if (auto* r = as<Result>(t)) return {r->Ok, r->Err};
  return {nullptr, nullptr};
}

}  // namespace

void Checker::recordSettled(const ast::Node* n, const Type* t, const std::vector<const ast::Block*>& branches) {
  if (is<ClassType>(t) || is<EnumType>(t)) return recordBranchesInst(n, t, branches);
  const bool option = as<Option>(t) != nullptr;
  std::array<const Type*, 2> sides = sidesOf(t);
  if (!sides[0] || !(openType(sides[0]) || (!option && openType(sides[1])))) return;
  for (const ast::Block* b : branches) {
    auto* tail = b && !b->Stmts.empty() ? ast::dynCast<ast::ExprStmt>(b->Stmts.back()) : nullptr;
    if (!tail) continue;
    // A branch's value settled the same way (an inner if or match) counts
    // as settled.
    const Type* v = info_->InstTypeOf(tail->Expr);
    if (!v) v = info_->TypeOf(tail->Expr);
    if ((as<Option>(v) != nullptr) != option || (!option && !as<Result>(v))) continue;
    std::array<const Type*, 2> got = sidesOf(v);
    for (std::size_t i = 0; i < 2; ++i)
      if (sides[i] && openType(sides[i]) && got[i] && !openType(got[i])) sides[i] = got[i];
  }
  const Type* settled = option ? static_cast<const Type*>(newOption(sides[0])) : newResult(sides[0], sides[1]);
  if (!settled->Equal(t)) info_->recordInstType(n, settled);
}

void Checker::checkPattern(TypeEnv& arm, const ast::Node* pattern, const Type* subject) {
  if (auto* b = ast::dynCast<ast::BindingPattern>(pattern)) {
    arm.Set(b->Name, subject);
  } else if (auto* lit = ast::dynCast<ast::LiteralPattern>(pattern)) {
    // The literal is typed by its kind alone; it is not inferred or
    // recorded. The pieces of an interpolating one are typed as anywhere.
    const Type* t = literalPatternType(lit->Value);
    if (auto* str = ast::dynCast<ast::StringLiteral>(lit->Value)) typePieces(arm, *str);
    if (!t->Equal(subject) && !isUnknown(t) && !isUnknown(subject) && !isNever(subject)) {
      add(lit->Pos, "pattern has type %s, expected %s", t, subject);
    }
  } else if (auto* v = ast::dynCast<ast::VariantPattern>(pattern)) {
    checkVariantPattern(arm, *v, subject);
  }
}

// Where a report is made, the sub-patterns are not checked and their names
// stay unbound in the arm.
void Checker::checkVariantPattern(TypeEnv& arm, const ast::VariantPattern& p, const Type* subject) {
  const std::size_t n = p.Fields.size();
  if (const EnumType* en = as<EnumType>(subject)) {
    checkEnumVariantPattern(arm, p, *en);
  } else if (const Option* o = as<Option>(subject)) {
    if (p.Name == "None") {
      if (n != 0) add(p.Pos, "variant None expects 0 fields, got %d", n);
    } else if (p.Name == "Some") {
      checkOneFieldVariant(arm, p, o->Elem);
    } else {
      add(p.Pos, "Option has no variant %s", p.Name);
    }
  } else if (const Result* r = as<Result>(subject)) {
    if (p.Name == "Ok") {
      checkOneFieldVariant(arm, p, r->Ok);
    } else if (p.Name == "Err") {
      checkOneFieldVariant(arm, p, r->Err);
    } else {
      add(p.Pos, "Result has no variant %s", p.Name);
    }
  } else if (!isNever(subject)) {
    add(p.Pos, "cannot match variant pattern against type %s", subject);
  }
}

void Checker::checkEnumVariantPattern(TypeEnv& arm, const ast::VariantPattern& p, const EnumType& subject) {
  const EnumVariantInfo* v = findVariant(subject, p.Name);
  if (!v) {
    add(p.Pos, "%s has no variant %s", subject.Name, p.Name);
    return;
  }
  if (v->Params.size() != p.Fields.size()) {
    add(p.Pos, "variant %s expects %d field(s), got %d", p.Name, v->Params.size(), p.Fields.size());
    return;
  }
  for (std::size_t i = 0; i < v->Params.size(); ++i) checkPattern(arm, p.Fields[i], v->Params[i]);
}

// The first variant of that name. A match may have an arm per variant, so
// an enum's variants are indexed by name once, on first use.
const EnumVariantInfo* Checker::findVariant(const EnumType& en, std::string_view name) {
  auto [it, fresh] = variantIndex_.try_emplace(&en);
  if (fresh) {
    it->second.reserve(en.Variants.size());
    for (const EnumVariantInfo& v : en.Variants) it->second.try_emplace(v.Name, &v);
  }
  return findIn(it->second, name);
}

// Some, Ok and Err: exactly one sub-pattern, matched against the payload.
void Checker::checkOneFieldVariant(TypeEnv& arm, const ast::VariantPattern& p, const Type* payload) {
  if (p.Fields.size() == 1) {
    checkPattern(arm, p.Fields[0], payload);
  } else {
    add(p.Pos, "variant %s expects 1 field, got %d", p.Name, p.Fields.size());
  }
}

// Guards are not considered: a guarded catch-all arm still makes the match
// exhaustive. Nested variant patterns are not looked at either.
void Checker::matchExhaustive(const Type* subject, const std::vector<ast::MatchArm*>& arms, token::Position pos) {
  std::set<std::string_view> covered;
  for (const ast::MatchArm* arm : arms) {
    if (isCatchAll(arm->Pattern)) return;
    if (auto* v = ast::dynCast<ast::VariantPattern>(arm->Pattern)) covered.insert(v->Name);
  }
  std::vector<std::string_view> all;
  if (const EnumType* en = as<EnumType>(subject)) {
    for (const EnumVariantInfo& v : en->Variants) all.push_back(v.Name);
  } else if (is<Option>(subject)) {
    all = {"Some", "None"};
  } else if (is<Result>(subject)) {
    all = {"Ok", "Err"};
  } else {
    if (!isNever(subject)) add(pos, "non-exhaustive match: add a wildcard _ arm");
    return;
  }
  std::string missing;
  for (std::string_view name : all) {
    if (covered.contains(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (!missing.empty()) add(pos, "non-exhaustive match: missing %s", missing);
}

}  // namespace vorn::typecheck

namespace vorn::typecheck {

namespace {

// Classes and enums compare by name: two instantiations are the same only
// with the same arguments.
bool sameInst(const Type* a, const Type* b) {
  const TypeList* as_ = nullptr;
  const TypeList* bs = nullptr;
  if (auto* c = as<ClassType>(a); c && c->Generic) as_ = &c->Args;
  if (auto* e = as<EnumType>(a); e && e->Generic) as_ = &e->Args;
  if (auto* c = as<ClassType>(b); c && c->Generic) bs = &c->Args;
  if (auto* e = as<EnumType>(b); e && e->Generic) bs = &e->Args;
  if (!as_ || !bs) return !as_ && !bs && a->Equal(b);
  if (!a->Equal(b) || as_->size() != bs->size()) return false;
  for (std::size_t i = 0; i < as_->size(); ++i)
    if (!sameInst((*as_)[i], (*bs)[i])) return false;
  return true;
}

}  // namespace

// A generic class or enum is checked without its arguments; the branches'
// values, each recorded with its instantiation, tell the if's or match's
// when they all agree and leave none open.
void Checker::recordBranchesInst(const ast::Node* n, const Type* t, const std::vector<const ast::Block*>& branches) {
  const Type* inst = nullptr;
  for (const ast::Block* b : branches) {
    if (!b || b->Stmts.empty()) continue;
    auto* tail = ast::dynCast<ast::ExprStmt>(b->Stmts.back());
    if (!tail) {
      if (ast::isa<ast::ReturnStmt>(b->Stmts.back())) continue;  // the branch leaves
      return;
    }
    if (isNever(info_->TypeOf(tail->Expr))) continue;
    const Type* v = info_->InstTypeOf(tail->Expr);
    auto* c = as<ClassType>(v);
    auto* e = as<EnumType>(v);
    const bool own = (c && c->Generic == t) || (e && e->Generic == t);
    const TypeList* args = c ? &c->Args : e ? &e->Args : nullptr;
    if (!own || std::ranges::any_of(*args, openType) || (inst && !sameInst(inst, v))) return;
    inst = v;
  }
  if (inst) info_->recordInstType(n, inst);
}

}  // namespace vorn::typecheck
