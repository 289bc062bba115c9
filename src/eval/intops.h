// The interpreter's binary operators as codes cached on their nodes, and the
// evaluation of Int arithmetic of literals and names on unboxed Ints: shared
// by the operators (ops.cpp) and the statements that test or assign such
// expressions (eval.cpp), which inline them.
#pragma once

#include <cstdint>

#include "ast/ast.h"
#include "eval/env.h"

namespace vorn::eval::intops {

using ast::BinaryExpr;
using ast::Expr;
using ast::NodeKind;

// The operators by kind: logical, arithmetic (kAdd..kPow), comparisons
// (kLt..kNe), then ~ and ~~. Ranges are tested, so the order matters.
enum class Op : std::uint8_t {
  kUnknown,
  kAnd, kOr,
  kAdd, kSub, kMul, kDiv, kMod, kPow,
  kLt, kLe, kGt, kGe, kEq, kNe,
  kConcat, kMatch,
};

// A node's cache slot holds its operator + 1 in the low byte and, in
// kPureBit, whether it is an Int expression: an arithmetic operator (not
// `**`) or comparison whose operands are Int literals, names and such
// arithmetic, all the way down. Reading such a tree has no effect, so it can
// be tried on unboxed Ints first (pureInt) and, when something does not fit
// (a name bound to a Float, an overflow, a quotient by 0 or -1), evaluated
// again the ordinary way, which then reports exactly what it always did.
constexpr std::uint32_t kOpMask = 0xff, kPureBit = 1u << 8;

inline bool isArith(Op op) { return op >= Op::kAdd && op <= Op::kPow; }
inline bool isComparison(Op op) { return op >= Op::kLt && op <= Op::kNe; }

// Classifies a node on its first evaluation and caches the result on it.
Op classify(const BinaryExpr* e);

inline Op opOf(const BinaryExpr* e) {
  if (e->evalCache == 0) [[unlikely]] return classify(e);
  return static_cast<Op>((e->evalCache & kOpMask) - 1);
}

inline bool isPure(const BinaryExpr* e) {
  if (e->evalCache == 0) [[unlikely]] classify(e);
  return (e->evalCache & kPureBit) != 0;
}

// The Int value of a pure operand, computed on unboxed Ints; false when it
// does not fit the fast path (see kPureBit), with nothing changed.
bool pureInt(const Expr* e, Env* env, std::int64_t* out);

// pureInt with the leaves, most operands, read without a call.
[[gnu::always_inline]] inline bool pureLeaf(const Expr* e, Env* env, std::int64_t* out) {
  if (e->kind() == NodeKind::IntLiteral) {
    *out = ast::cast<ast::IntLiteral>(e)->Value;
    return true;
  }
  if (e->kind() == NodeKind::IdentExpr) {
    const Binding* b = env->lookup(e->evalCache);
    if (!b || !b->V.is(Kind::Int)) return false;
    *out = b->V.asInt();
    return true;
  }
  return pureInt(e, env, out);
}

// One pure arithmetic node on unboxed Ints.
[[gnu::always_inline]] inline bool pureArith(const BinaryExpr* be, Env* env, std::int64_t* out) {
  std::int64_t a, b;
  if (!pureLeaf(be->Left, env, &a) || !pureLeaf(be->Right, env, &b)) return false;
  switch (static_cast<Op>((be->evalCache & kOpMask) - 1)) {
    case Op::kAdd: return !__builtin_add_overflow(a, b, out);
    case Op::kSub: return !__builtin_sub_overflow(a, b, out);
    case Op::kMul: return !__builtin_mul_overflow(a, b, out);
    case Op::kDiv:
      if (b == 0 || b == -1) return false;
      *out = a / b;
      return true;
    case Op::kMod:
      if (b == 0 || b == -1) return false;
      *out = a % b;
      return true;
    default: return false;
  }
}

// A pure comparison decided on unboxed Ints: 1 or 0, -1 when it does not fit.
inline int pureComparison(const BinaryExpr* e, Op op, Env* env) {
  std::int64_t a, b;
  if (!pureLeaf(e->Left, env, &a) || !pureLeaf(e->Right, env, &b)) return -1;
  switch (op) {
    case Op::kLt: return a < b;
    case Op::kLe: return a <= b;
    case Op::kGt: return a > b;
    case Op::kGe: return a >= b;
    case Op::kEq: return a == b;
    default: return a != b;
  }
}

// The Int a pure arithmetic node gives, in *out; false when the node is not
// (or not yet known to be) pure arithmetic or its value does not fit:
// evaluate it the ordinary way then, which reads the same names again.
inline bool pureArithValue(const BinaryExpr* e, Env* env, std::int64_t* out) {
  return (e->evalCache & kPureBit) != 0 && isArith(static_cast<Op>((e->evalCache & kOpMask) - 1)) &&
         pureArith(e, env, out);
}

// A condition that is a pure comparison, decided without values: 1 or 0;
// -1 when it has another shape or does not fit (evaluate it).
inline int peekCondition(Expr* cond, Env* env) {
  if (cond->kind() != NodeKind::BinaryExpr) return -1;
  const auto* e = ast::cast<BinaryExpr>(cond);
  if (!isPure(e)) return -1;
  const Op op = opOf(e);
  return isComparison(op) ? pureComparison(e, op, env) : -1;
}

}  // namespace vorn::eval::intops
