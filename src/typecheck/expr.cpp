// The expression layer: `inferExpr` records the type of every expression it
// infers, `inferExprType` dispatches on the node kind. Literals, names, if
// chains (else-if levels re-nested into nodes of the checker's own), indexing,
// ranges, captures, `?`, collection literals and the operator table are typed
// here; blocks, matches, calls, members, fields, lambdas and regex shapes are
// handed to their own files. Failures are reported and typing goes on with a
// fallback type, so one wrong operand does not cascade.
// Tested by tests/unit/typecheck_expr_test.cpp.
#include "ast/children.h"
#include "typecheck/checker.h"

namespace vorn::typecheck {

namespace {

const Type* known(const Type* t) { return t ? t : unknownType(); }

bool isIntOrFloat(const Type* t) { return t->Equal(intType()) || t->Equal(floatType()); }

enum class OpClass : std::uint8_t {
  Arith,     // + - * / % **: matching Int or Float operands, the left type
  Compare,   // < <= > >=: matching Int, Float or Str operands, Bool
  Equality,  // == !=: matching operands, Bool
  Concat,    // ~: Str operands, Str
  Logic,     // && ||: Bool operands, Bool
  Match,     // ~~: Str and Regex, Option[Match]
};

struct BinaryOp {
  std::string_view op;
  OpClass cls;
};

constexpr BinaryOp kBinaryOps[] = {
    {"+", OpClass::Arith},     {"-", OpClass::Arith},     {"*", OpClass::Arith},     {"/", OpClass::Arith},
    {"%", OpClass::Arith},     {"**", OpClass::Arith},    {"<", OpClass::Compare},   {"<=", OpClass::Compare},
    {">", OpClass::Compare},   {">=", OpClass::Compare},  {"==", OpClass::Equality}, {"!=", OpClass::Equality},
    {"~", OpClass::Concat},    {"&&", OpClass::Logic},    {"||", OpClass::Logic},    {"~~", OpClass::Match},
};

const BinaryOp* findBinaryOp(std::string_view op) {
  for (const BinaryOp& b : kBinaryOps) {
    if (b.op == op) return &b;
  }
  return nullptr;
}

// Operands are the same for an operator when the left accepts the right or
// either does not complete.
bool sameOperands(const Type* l, const Type* r) { return l->Equal(r) || isNever(l) || isNever(r); }

// One `else if` level as a block holding the level's if expression, so that
// the outer level's else branch is an ordinary block.
ast::Block* wrapInBlock(ast::IfExpr* inner) {
  auto* stmt = ast::make<ast::ExprStmt>();
  stmt->Expr = inner;
  stmt->SetPos(inner->Pos);
  auto* block = ast::make<ast::Block>();
  block->Stmts.push_back(stmt);
  block->SetPos(inner->Pos);
  return block;
}

}  // namespace

const Type* Checker::inferExpr(TypeEnv& scope, const ast::Node* expr) {
  if (!expr) return unknownType();
  DepthGuard guard(*this, expr);
  if (guard.tooDeep()) return unknownType();
  const Type* t = known(inferExprType(scope, expr));
  info_->recordExpr(expr, t);
  return t;
}

// The pieces of an interpolating literal are not checked: a string literal
// is Str whatever it holds. Each piece is still typed in the literal's scope
// like any expression, but quietly: what it would report is only counted,
// and a piece that would report anything keeps no record, its nodes'
// records being dropped again, since its types are guesses. The records are
// kept apart from those of checked code (TypeInfo::PieceTypeOf).
void Checker::typePieces(TypeEnv& scope, const ast::StringLiteral& lit) {
  for (const ast::InterpPiece* piece : lit.Pieces) {
    if (!piece->Expr) continue;
    const std::size_t reports = quietReports_;
    const int unwinding = unwinding_;
    ++quiet_;
    info_->enterPieces();
    inferExpr(scope, piece->Expr);
    info_->leavePieces();
    --quiet_;
    // A piece given up as too deep leaves nothing to unwind out here.
    unwinding_ = unwinding;
    if (quietReports_ == reports) continue;
    std::vector<const ast::Node*> todo{piece->Expr};
    while (!todo.empty()) {
      const ast::Node* n = todo.back();
      todo.pop_back();
      info_->forgetPiece(n);
      // No literal inside a piece interpolates: its quote would end the
      // piece's own literal.
      ast::forEachChild(n, [&](const ast::Node* c) { todo.push_back(c); });
    }
  }
}

const Type* Checker::inferExprType(TypeEnv& scope, const ast::Node* expr) {
  using K = ast::NodeKind;
  switch (expr->kind()) {
    case K::IntLiteral: return intType();
    case K::FloatLiteral: return floatType();
    case K::StringLiteral:
      typePieces(scope, *ast::cast<ast::StringLiteral>(expr));
      return strType();
    case K::BoolLiteral: return boolType();
    case K::UnitLiteral: return unitType();
    case K::IdentExpr: return inferIdentExpr(scope, *ast::cast<ast::IdentExpr>(expr));
    case K::PascalExpr: return inferPascalExpr(scope, *ast::cast<ast::PascalExpr>(expr));
    case K::IfExpr: return inferIfExpr(scope, *ast::cast<ast::IfExpr>(expr));
    case K::Block: return checkChildBlock(scope, ast::cast<ast::Block>(expr));
    case K::IndexExpr: return inferIndexExpr(scope, *ast::cast<ast::IndexExpr>(expr));
    case K::RangeExpr: return inferRangeExpr(scope, *ast::cast<ast::RangeExpr>(expr));
    case K::CaptureExpr: return inferCaptureExpr(scope, *ast::cast<ast::CaptureExpr>(expr));
    case K::QuestionExpr: return inferQuestionExpr(scope, *ast::cast<ast::QuestionExpr>(expr));
    case K::ListLiteral: return inferListLiteral(scope, *ast::cast<ast::ListLiteral>(expr));
    case K::MapLiteral: return inferMapLiteral(scope, *ast::cast<ast::MapLiteral>(expr));
    case K::BinaryExpr: return inferBinaryExpr(scope, *ast::cast<ast::BinaryExpr>(expr));
    case K::UnaryExpr: return inferUnaryExpr(scope, *ast::cast<ast::UnaryExpr>(expr));
    case K::RegexLiteral: return inferRegexLiteral(scope, *ast::cast<ast::RegexLiteral>(expr));
    case K::MatchExpr: return inferMatchExpr(scope, *ast::cast<ast::MatchExpr>(expr));
    case K::CallExpr: return inferCallExpr(scope, *ast::cast<ast::CallExpr>(expr));
    case K::QualifiedExpr: return inferQualified(*ast::cast<ast::QualifiedExpr>(expr));
    case K::FieldExpr: return inferFieldExpr(scope, *ast::cast<ast::FieldExpr>(expr));
    case K::LambdaExpr: return inferLambdaExpr(scope, *ast::cast<ast::LambdaExpr>(expr));
    default: add(expr->Pos, "cannot infer type for expression"); return unknownType();
  }
}

// ---- names ----------------------------------------------------------------------

const Type* Checker::inferIdentExpr(TypeEnv& scope, const ast::IdentExpr& e) {
  const TypeEnv::Lookup l = scope.Resolve(e.Name);
  if (!l.found) {
    add(e.Pos, "undefined binding %s", e.Name);
    return unknownType();
  }
  if (l.found->mut && l.crossed) {
    add(e.Pos, "cannot capture mut binding %s in a closure; bind it immutably first (§7.4)", e.Name);
  }
  return known(l.found->ty);
}

// The constructors are typed before any scope is consulted, with fresh type
// parameters per use, so that each call binds its own.
const Type* Checker::inferPascalExpr(TypeEnv& scope, const ast::PascalExpr& e) {
  if (e.Name == "Ok" || e.Name == "Err") {
    const Type* t = newImplicitTypeParam("T");
    const Type* err = newImplicitTypeParam("E");
    return newFunc({e.Name == "Ok" ? t : err}, newResult(t, err));
  }
  if (e.Name == "Some") {
    const Type* t = newImplicitTypeParam("T");
    return newFunc({t}, newOption(t));
  }
  if (e.Name == "None") return newOption(unknownType());
  if (const Type* t = scope.Get(e.Name)) {
    // A bare variant of a generic enum names no instantiation.
    if (auto* en = as<EnumType>(t); en && !en->TypeParams.empty() && !en->Generic) noteResultInst(&e, t);
    return t;
  }
  add(e.Pos, "undefined name %s", e.Name);
  return unknownType();
}

// ---- conditionals ---------------------------------------------------------------

const Type* Checker::inferIfExpr(TypeEnv& scope, const ast::IfExpr& e) {
  if (!e.ElseIfs.empty()) return inferElseIfChain(scope, e);
  const Type* thenType = inferIfThen(scope, e.Cond, e.Then);
  const Type* elseType = e.Else ? checkChildBlock(scope, e.Else) : unitType();
  return joinIfBranches(e, thenType, elseType);
}

// The condition, then the then-branch's type.
const Type* Checker::inferIfThen(TypeEnv& scope, const ast::Node* cond, const ast::Block* then) {
  const Type* c = inferExpr(scope, cond);
  if (!c->Equal(boolType())) add(cond->Pos, "if condition must be Bool, got %s", c);
  return checkChildBlock(scope, then);
}

const Type* Checker::joinIfBranches(const ast::IfExpr& e, const Type* thenType, const Type* elseType) {
  if (!assignable(thenType, elseType) && !assignable(elseType, thenType) && !isNever(thenType) &&
      !isNever(elseType)) {
    add(e.Pos, "if branches have incompatible types: %s and %s", thenType, elseType);
  }
  const Type* t = isNever(thenType) || openType(thenType) ? elseType : thenType;
  std::vector<const ast::Block*> branches{e.Then};
  for (const ast::ElseIf* ei : e.ElseIfs) branches.push_back(ei->Then);
  branches.push_back(e.Else);
  recordSettled(&e, t, branches);
  return t;
}

// An if with else-if branches is typed as its re-nested form, in which each
// else-if level is an if expression standing alone in the else block of the
// level before. A loop gives exactly what the rule applied level by level
// gives (conditions and then-branches outer to inner, then the branch
// reports inner to outer, each level's type being the else type of the one
// outside it), without one stack frame per branch. Conditions bind nothing,
// so all levels can share the scope.
const Type* Checker::inferElseIfChain(TypeEnv& scope, const ast::IfExpr& e) {
  const std::vector<const ast::IfExpr*>& levels = elseIfLevels(e);
  std::vector<const Type*> thenTypes;
  thenTypes.reserve(levels.size() + 1);
  thenTypes.push_back(inferIfThen(scope, e.Cond, e.Then));
  for (const ast::IfExpr* level : levels) thenTypes.push_back(inferIfThen(scope, level->Cond, level->Then));
  const Type* t = e.Else ? checkChildBlock(scope, e.Else) : unitType();
  for (std::size_t i = levels.size(); i-- > 0;) {
    t = joinIfBranches(*levels[i], thenTypes[i + 1], t);
    info_->recordExpr(levels[i], t);
  }
  return joinIfBranches(e, thenTypes[0], t);
}

// The levels for the else-if branches, outer to inner: the innermost holds
// the last branch and the if's own else block; each earlier branch gets a
// level whose else block holds the level after it. The levels have no
// position of their own; each takes its condition's, where its reports go.
const std::vector<const ast::IfExpr*>& Checker::elseIfLevels(const ast::IfExpr& e) {
  auto [it, fresh] = elseIfLevels_.try_emplace(&e);
  std::vector<const ast::IfExpr*>& levels = it->second;
  if (!fresh) return levels;
  levels.resize(e.ElseIfs.size());
  ast::IfExpr* inner = nullptr;
  for (std::size_t i = e.ElseIfs.size(); i-- > 0;) {
    const ast::ElseIf* branch = e.ElseIfs[i];
    auto* level = ast::make<ast::IfExpr>();
    level->Cond = branch->Cond;
    level->Then = branch->Then;
    level->Else = inner ? wrapInBlock(inner) : e.Else;
    level->SetPos(branch->Cond->Pos);
    levels[i] = level;
    inner = level;
  }
  return levels;
}

// ---- indexing, ranges, captures -----------------------------------------------

const Type* Checker::inferIndexExpr(TypeEnv& scope, const ast::IndexExpr& e) {
  const Type* obj = inferExpr(scope, e.Object);
  const Type* idx = inferExpr(scope, e.Index);
  if (const List* l = as<List>(obj)) {
    if (!idx->Equal(intType()) && !isNever(idx)) add(e.Index->Pos, "list index must be Int, got %s", idx);
    return known(l->Elem);
  }
  if (is<MatchType>(obj)) {
    if (!idx->Equal(intType()) && !isNever(idx)) {
      add(e.Index->Pos, "match index must be Int, got %s", idx);
    } else {
      checkMatchIndex(e);
    }
    return newOption(strType());
  }
  if (const Map* m = as<Map>(obj)) {
    if (!idx->Equal(m->Key) && !isNever(idx)) add(e.Index->Pos, "map key must be %s, got %s", m->Key, idx);
    return known(m->Val);
  }
  if (!isNever(obj)) add(e.Object->Pos, "cannot index type %s", obj);
  return unknownType();
}

// A literal index into the match of a regex literal must name a group.
void Checker::checkMatchIndex(const ast::IndexExpr& e) {
  auto* lit = ast::dynCast<ast::IntLiteral>(e.Index);
  if (!lit) return;
  const std::optional<RegexShape> shape = regexCapturesFromExpr(e.Object);
  if (shape && (lit->Value < 0 || lit->Value > shape->GroupCount)) {
    add(e.Index->Pos, "match index %d out of range for regex with %d group(s)", lit->Value, shape->GroupCount);
  }
}

const Type* Checker::inferRangeExpr(TypeEnv& scope, const ast::RangeExpr& e) {
  const Type* from = inferExpr(scope, e.From);
  const Type* to = inferExpr(scope, e.To);
  if (!from->Equal(intType())) add(e.From->Pos, "range bound must be Int, got %s", from);
  if (!to->Equal(intType())) add(e.To->Pos, "range bound must be Int, got %s", to);
  return rangeType();
}

const Type* Checker::inferCaptureExpr(TypeEnv& scope, const ast::CaptureExpr& e) {
  const Type* obj = inferExpr(scope, e.Object);
  if (is<BushType>(obj)) {
    checkBushCapture(e);
    return newOption(bushType());
  }
  if (is<MatchType>(obj)) {
    if (const std::optional<RegexShape> shape = regexCapturesFromExpr(e.Object)) {
      bool named = false;
      for (const std::string& n : shape->Names) named = named || n == e.Name;
      if (!named) add(e.Pos, "regex has no capture group named %q", e.Name);
    }
  } else if (!isUnknown(obj)) {
    add(e.Pos, "capture accessor requires Match or Bush, got %s", obj);
  }
  return newOption(strType());
}

// ---- the ? operator -------------------------------------------------------------

const Type* Checker::inferQuestionExpr(TypeEnv& scope, const ast::QuestionExpr& e) {
  const Type* t = resolve(inferExpr(scope, e.Expr));
  if (isNever(t)) return t;
  if (openType(t)) return unknownType();
  if (const Result* r = as<Result>(t)) return inferQuestionResult(e, *r);
  if (const Option* o = as<Option>(t)) {
    if (!retType_) {
      add(e.Pos, "? used outside of a function");
    } else if (!openType(retType_) && !is<Option>(retType_)) {
      add(e.Pos, "? on Option requires the enclosing sub to return Option, but it returns %s", retType_);
    }
    return known(o->Elem);
  }
  add(e.Pos, "? requires an Option or Result operand, got %s", t);
  return unknownType();
}

const Type* Checker::inferQuestionResult(const ast::QuestionExpr& e, const Result& operand) {
  if (!retType_) {
    add(e.Pos, "? used outside of a function");
  } else if (openType(retType_)) {
    // nothing to compare with
  } else if (const Result* ret = as<Result>(retType_)) {
    if (!openType(operand.Err) && !openType(ret->Err) && !operand.Err->Equal(ret->Err)) {
      add(e.Pos, "? propagates a Result with error type %s, but the enclosing sub returns error type %s",
          operand.Err, ret->Err);
    }
  } else {
    add(e.Pos, "? on Result requires the enclosing sub to return Result, but it returns %s", retType_);
  }
  return known(operand.Ok);
}

// ---- collection literals --------------------------------------------------------

const Type* Checker::inferListLiteral(TypeEnv& scope, const ast::ListLiteral& e) {
  if (e.Elems.empty()) return newList(unknownType());
  const Type* first = inferExpr(scope, e.Elems[0]);
  for (std::size_t i = 1; i < e.Elems.size(); ++i) {
    const Type* t = inferExpr(scope, e.Elems[i]);
    if (!t->Equal(first) && !isNever(t)) {
      add(e.Elems[i]->Pos, "list element %s does not match first element type %s", t, first);
    }
    recordEmptyAs(e.Elems[i], t, first);
  }
  return newList(first);
}

void Checker::recordEmptyAs(const ast::Node* e, const Type* t, const Type* want) {
  const auto* list = ast::dynCast<ast::ListLiteral>(e);
  const auto* map = ast::dynCast<ast::MapLiteral>(e);
  if (list && list->Elems.empty()) {
    const List* have = as<List>(t);
    const List* w = as<List>(want);
    if (have && w && isUnknown(have->Elem) && !openType(w->Elem)) info_->recordExpr(e, want);
  } else if (map && map->Pairs.empty()) {
    const Map* have = as<Map>(t);
    const Map* w = as<Map>(want);
    if (have && w && isUnknown(have->Val) && !openType(w->Val) && !openType(w->Key)) info_->recordExpr(e, want);
  }
}

const Type* Checker::inferMapLiteral(TypeEnv& scope, const ast::MapLiteral& e) {
  if (e.Pairs.empty()) return newMap(unknownType(), unknownType());
  const Type* first = nullptr;
  for (const ast::MapPair* pair : e.Pairs) {
    const Type* k = inferExpr(scope, pair->Key);
    if (!openType(k) && !isNever(k) && !k->Equal(strType())) {
      add(pair->Key->Pos, "map key must be Str (v0 maps are Str-keyed), got %s", k);
    }
    const Type* v = inferExpr(scope, pair->Value);
    if (!first) {
      first = v;
    } else if (!v->Equal(first) && !isNever(v)) {
      add(pair->Value->Pos, "map value %s does not match first value type %s", v, first);
    }
  }
  return newMap(strType(), first);
}

// ---- operators --------------------------------------------------------------------

// A chain such as a + b + c is a spine of binary expressions down the left
// operands. It is typed bottom-up in a loop, in the order the rule gives
// (each left operand completely before its right one), recording every
// link, so that a long chain costs no stack.
const Type* Checker::inferBinaryExpr(TypeEnv& scope, const ast::BinaryExpr& e) {
  if (!ast::isa<ast::BinaryExpr>(e.Left)) {
    const Type* l = inferExpr(scope, e.Left);
    return binaryResult(e, l, inferExpr(scope, e.Right));
  }
  std::vector<const ast::BinaryExpr*> spine{&e};
  while (auto* next = ast::dynCast<ast::BinaryExpr>(spine.back()->Left)) spine.push_back(next);
  const Type* t = inferExpr(scope, spine.back()->Left);
  for (std::size_t i = spine.size(); i-- > 0;) {
    t = binaryResult(*spine[i], t, inferExpr(scope, spine[i]->Right));
    if (i > 0) info_->recordExpr(spine[i], t);  // the top one is recorded by inferExpr
  }
  return t;
}

const Type* Checker::binaryResult(const ast::BinaryExpr& e, const Type* l, const Type* r) {
  const BinaryOp* op = findBinaryOp(e.Op);
  if (!op) {
    add(e.Pos, "unknown binary operator %s", e.Op);
    return unknownType();
  }
  switch (op->cls) {
    case OpClass::Arith: return inferArithmetic(e, l, r);
    case OpClass::Compare: return inferComparison(e, l, r);
    case OpClass::Equality:
      if (!sameOperands(l, r)) add(e.Pos, "operator %s requires matching operand types, got %s and %s", e.Op, l, r);
      recordEmptyAs(e.Left, l, r);
      recordEmptyAs(e.Right, r, l);
      return boolType();
    case OpClass::Concat:
      if (!(l->Equal(strType()) && r->Equal(strType())) && !isNever(l) && !isNever(r)) {
        add(e.Pos, "operator ~ requires Str operands, got %s and %s", l, r);
      }
      return strType();
    case OpClass::Logic:
      if (!l->Equal(boolType()) && !isNever(l)) add(e.Left->Pos, "operator %s requires Bool, got %s", e.Op, l);
      if (!r->Equal(boolType()) && !isNever(r)) add(e.Right->Pos, "operator %s requires Bool, got %s", e.Op, r);
      return boolType();
    case OpClass::Match:
      if (!l->Equal(strType()) && !isNever(l)) {
        add(e.Left->Pos, "match operator requires Str left operand, got %s", l);
      }
      if (!is<RegexType>(r) && !isUnknown(r) && !isNever(r)) {
        add(e.Right->Pos, "match operator requires Regex right operand, got %s", r);
      }
      return newOption(matchType());
  }
  return unknownType();
}

// The result is the left operand's type: Int + Never is Int, and an Unknown
// left operand keeps the result open.
const Type* Checker::inferArithmetic(const ast::BinaryExpr& e, const Type* l, const Type* r) {
  if (!sameOperands(l, r)) {
    add(e.Pos, "operator %s requires matching operand types, got %s and %s", e.Op, l, r);
    return unknownType();
  }
  if (isIntOrFloat(l) || isNever(l)) return l;
  add(e.Pos, "operator %s requires Int or Float, got %s", e.Op, l);
  return unknownType();
}

const Type* Checker::inferComparison(const ast::BinaryExpr& e, const Type* l, const Type* r) {
  if (!sameOperands(l, r)) {
    add(e.Pos, "operator %s requires matching operand types, got %s and %s", e.Op, l, r);
  } else if (!isIntOrFloat(l) && !l->Equal(strType()) && !isNever(l)) {
    add(e.Pos, "operator %s requires Int, Float, or Str, got %s", e.Op, l);
  }
  return boolType();
}

const Type* Checker::inferUnaryExpr(TypeEnv& scope, const ast::UnaryExpr& e) {
  const Type* t = inferExpr(scope, e.Expr);
  if (e.Op == "!") {
    if (!t->Equal(boolType()) && !isNever(t)) add(e.Expr->Pos, "operator ! requires Bool, got %s", t);
    return boolType();
  }
  if (e.Op == "-") {
    if (isIntOrFloat(t) || isNever(t)) return t;
    add(e.Expr->Pos, "operator - requires Int or Float, got %s", t);
    return unknownType();
  }
  add(e.Pos, "unknown unary operator %s", e.Op);
  return unknownType();
}

// ---- regex literals ---------------------------------------------------------------

// The literal's type carries its shape even after an error (then empty, but
// for a duplicate capture name, which keeps both names).
const Type* Checker::inferRegexLiteral(TypeEnv& scope, const ast::RegexLiteral& e) {
  RegexShape shape = parseRegexLiteralExpr(scope, e);
  if (!shape.Error.empty()) add(e.Pos, "%s", shape.Error);
  return newRegexType(std::move(shape.Names), shape.GroupCount);
}

}  // namespace vorn::typecheck
