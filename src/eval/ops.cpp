// Operators: logical, checked Int arithmetic, Float arithmetic, orderings,
// equality and concatenation. The operator text of a node is classified once
// and cached on the node. Int overflow is detected with the compiler's
// checked builtins, and the two quotients that do not fit (the smallest Int
// divided by -1, and its remainder) are decided before dividing, so no
// operation here has undefined behaviour.
// Tested end to end by tests/programs/eval/ (operators, overflow cases).
#include <cmath>
#include <limits>

#include "eval/eval.h"
#include "eval/intops.h"
#include "text/format.h"

namespace vorn::eval {

using namespace ast;
using namespace intops;

namespace {

struct OpName {
  std::string_view text;
  Op op;
};

constexpr OpName kOps[] = {
    {"&&", Op::kAnd}, {"||", Op::kOr}, {"+", Op::kAdd},  {"-", Op::kSub},  {"*", Op::kMul},     {"/", Op::kDiv},
    {"%", Op::kMod},  {"**", Op::kPow}, {"<", Op::kLt},  {"<=", Op::kLe},  {">", Op::kGt},      {">=", Op::kGe},
    {"==", Op::kEq},  {"!=", Op::kNe},  {"~", Op::kConcat}, {"~~", Op::kMatch},
};

// Whether an operand gives an Int without effects: a literal, a name (not a
// private field, which is read from the instance), or pure arithmetic.
bool pureOperand(const Expr* e) {
  switch (e->kind()) {
    case NodeKind::IntLiteral: return true;
    case NodeKind::IdentExpr: {
      const auto* id = cast<IdentExpr>(e);
      if (id->Name.size() >= 3 && id->Name[1] == '!') return false;
      symOf(id, id->Name);
      return true;
    }
    case NodeKind::BinaryExpr: {
      const auto* b = cast<BinaryExpr>(e);
      return isPure(b) && isArith(opOf(b));
    }
    default: return false;
  }
}

std::string num(std::int64_t v) { return std::to_string(v); }

}  // namespace

namespace intops {

[[gnu::noinline]] Op classify(const BinaryExpr* e) {
  Op op = Op::kUnknown;
  for (const OpName& o : kOps) {
    if (o.text == e->Op) op = o.op;
  }
  e->evalCache = static_cast<std::uint32_t>(op) + 1;
  const bool pureOp = (isArith(op) && op != Op::kPow) || isComparison(op);
  if (pureOp && pureOperand(e->Left) && pureOperand(e->Right)) e->evalCache |= kPureBit;
  return op;
}

bool pureInt(const Expr* e, Env* env, std::int64_t* out) {
  if (e->kind() != NodeKind::BinaryExpr) return pureLeaf(e, env, out);
  return pureArith(cast<BinaryExpr>(e), env, out);
}

}  // namespace intops

Value Evaluator::evalUnary(const UnaryExpr* e, Env* env) {
  Value v = evalOperand(e->Expr, env);
  if (v.stopped()) return v;
  if (e->Op == "!") {
    if (!v.is(Kind::Bool)) return errAt(e, "unary ! requires Bool, got " + v.TypeName());
    return Value::boolean(!v.asBool());
  }
  if (e->Op == "-") {
    if (v.is(Kind::Float)) return Value::flt(-v.asFloat());
    if (v.is(Kind::Int)) {
      if (v.asInt() == std::numeric_limits<std::int64_t>::min()) {
        return panicAt(e, "integer overflow: negation of " + num(v.asInt()));
      }
      return Value::integer(-v.asInt());
    }
    return errAt(e, "unary - requires Int or Float, got " + v.TypeName());
  }
  return errAt(e, "unknown unary operator " + text::quote(e->Op));
}

namespace {

// The Int an operand gives when reading it has no effects and needs no
// value built: an Int literal, or a name bound to an Int.
inline bool peekInt(Expr* e, Env* env, std::int64_t* out) {
  if (e->kind() == NodeKind::IntLiteral) {
    *out = cast<IntLiteral>(e)->Value;
    return true;
  }
  if (e->kind() != NodeKind::IdentExpr || e->evalCache == 0) return false;
  const Binding* b = env->lookup(e->evalCache);
  if (!b || !b->V.is(Kind::Int)) return false;
  *out = b->V.asInt();
  return true;
}

}  // namespace

bool Evaluator::assignPureInt(const BindingStmt* b, Env* env, Value* out) {
  const auto* e = cast<BinaryExpr>(b->Init);
  std::int64_t v;
  if (b->evalCache == 0 || !isPure(e) || !isArith(opOf(e)) || !pureArith(e, env, &v)) return false;
  // The binding an assignment writes: the nearest of the name, when mutable.
  const Sym name = b->evalCache;
  for (Env* s = env; s; s = s->parent()) {
    if (Binding* found = s->local(name)) {
      if (!found->Mutable) return false;
      found->V = Value::integer(v);
      if (out) *out = Value::integer(v);
      return true;
    }
  }
  return false;
}

Value Evaluator::evalBinary(const BinaryExpr* e, Env* env) {
  const Op op = opOf(e);
  if (e->evalCache & kPureBit) {
    if (isComparison(op)) {
      if (const int c = pureComparison(e, op, env); c >= 0) return Value::boolean(c != 0);
    } else if (std::int64_t v; pureArith(e, env, &v)) {
      return Value::integer(v);
    }
  }
  if (op == Op::kAnd || op == Op::kOr) return evalLogical(e, env);
  // An Int operand read in place (a literal, a name) costs no value copied.
  const auto code = static_cast<std::uint8_t>(op);
  std::int64_t a, b;
  Value l;
  if (!peekInt(e->Left, env, &a)) {
    l = evalOperand(e->Left, env);
    if (l.stopped()) return l;
    if (!l.is(Kind::Int)) {
      Value r = evalOperand(e->Right, env);
      if (r.stopped()) return r;
      return evalBinaryOther(e, code, std::move(l), r);
    }
    a = l.asInt();
  }
  if (peekInt(e->Right, env, &b)) return intBinary(e, code, a, b);
  Value r = evalOperand(e->Right, env);
  if (r.stopped()) return r;
  if (r.is(Kind::Int)) return intBinary(e, code, a, r.asInt());
  return evalBinaryOther(e, code, Value::integer(a), r);
}

// An operator on two Ints; the rare cases (overflow, a quotient by 0 or -1,
// `**`) and the operators that do not take Ints go the long way.
inline Value Evaluator::intBinary(const BinaryExpr* e, std::uint8_t opCode, std::int64_t a, std::int64_t b) {
  const Op op = static_cast<Op>(opCode);
  std::int64_t v;
  switch (op) {
    case Op::kAdd:
      if (__builtin_add_overflow(a, b, &v)) break;
      return Value::integer(v);
    case Op::kSub:
      if (__builtin_sub_overflow(a, b, &v)) break;
      return Value::integer(v);
    case Op::kMul:
      if (__builtin_mul_overflow(a, b, &v)) break;
      return Value::integer(v);
    case Op::kDiv:
      if (b == 0 || b == -1) break;  // a panic, or the smallest Int's quotient
      return Value::integer(a / b);
    case Op::kMod:
      if (b == 0 || b == -1) break;
      return Value::integer(a % b);
    case Op::kLt: return Value::boolean(a < b);
    case Op::kLe: return Value::boolean(a <= b);
    case Op::kGt: return Value::boolean(a > b);
    case Op::kGe: return Value::boolean(a >= b);
    case Op::kEq: return Value::boolean(a == b);
    case Op::kNe: return Value::boolean(a != b);
    default: break;
  }
  if (isArith(op)) return intArith(e, a, b);
  return evalBinaryOther(e, opCode, Value::integer(a), Value::integer(b));
}

// The operators on operands other than two Ints, kept out of evalBinary so
// that its Int path stays small.
Value Evaluator::evalBinaryOther(const BinaryExpr* e, std::uint8_t opCode, Value l, const Value& r) {
  const Op op = static_cast<Op>(opCode);
  switch (op) {
    case Op::kAdd:
    case Op::kSub:
    case Op::kMul:
    case Op::kDiv:
    case Op::kMod:
    case Op::kPow: return evalArith(e, l, r);
    case Op::kLt:
    case Op::kLe:
    case Op::kGt:
    case Op::kGe: return evalOrder(e, l, r);
    case Op::kEq: return Value::boolean(l.Equal(r));
    case Op::kNe: return Value::boolean(!l.Equal(r));
    case Op::kConcat: return evalConcat(e, std::move(l), r);
    case Op::kMatch: return evalMatchOp(e, l, r);
    default: return unknownOperator(e);
  }
}

Value Evaluator::unknownOperator(const BinaryExpr* e) {
  return errAt(e, "binary operator " + text::quote(e->Op) + " is not yet implemented");
}

Value Evaluator::evalLogical(const BinaryExpr* e, Env* env) {
  const bool isAnd = opOf(e) == Op::kAnd;
  Value l = evalOperand(e->Left, env);
  if (l.stopped()) return l;
  if (!l.is(Kind::Bool)) return kindError(e->Left, e->Op + " requires Bool operands, got ", l);
  if (l.asBool() != isAnd) return l;  // false && _, true || _
  Value r = evalOperand(e->Right, env);
  if (r.stopped()) return r;
  if (!r.is(Kind::Bool)) return kindError(e->Right, e->Op + " requires Bool operands, got ", r);
  return r;
}

Value Evaluator::evalArith(const BinaryExpr* e, const Value& l, const Value& r) {
  if (l.is(Kind::Float)) {
    if (r.is(Kind::Float)) return floatArith(e, l.asFloat(), r.asFloat());
    return errAt(e, "arithmetic operands must match: Float " + e->Op + " " + r.TypeName());
  }
  if (l.is(Kind::Int)) {
    if (r.is(Kind::Int)) return intArith(e, l.asInt(), r.asInt());
    return errAt(e, "arithmetic operands must match: Int " + e->Op + " " + r.TypeName());
  }
  return errAt(e, "operator " + text::quote(e->Op) + " requires numeric operands, got " + l.TypeName());
}

Value Evaluator::intArith(const BinaryExpr* e, std::int64_t a, std::int64_t b) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t r = 0;
  switch (opOf(e)) {
    case Op::kAdd:
      if (__builtin_add_overflow(a, b, &r)) return panicAt(e, "integer overflow: " + num(a) + " + " + num(b));
      return Value::integer(r);
    case Op::kSub:
      if (__builtin_sub_overflow(a, b, &r)) return panicAt(e, "integer overflow: " + num(a) + " - " + num(b));
      return Value::integer(r);
    case Op::kMul:
      if (__builtin_mul_overflow(a, b, &r)) return panicAt(e, "integer overflow: " + num(a) + " * " + num(b));
      return Value::integer(r);
    case Op::kDiv:
      if (b == 0) return panicAt(e, "integer division by zero");
      if (a == kMin && b == -1) return panicAt(e, "integer overflow: " + num(a) + " / " + num(b));
      return Value::integer(a / b);
    case Op::kMod:
      if (b == 0) return panicAt(e, "integer modulo by zero");
      if (b == -1) return Value::integer(0);  // also the smallest Int % -1
      return Value::integer(a % b);
    case Op::kPow: return intPow(e, a, b);
    default: return errAt(e, "unknown arithmetic operator " + text::quote(e->Op));
  }
}

Value Evaluator::intPow(const BinaryExpr* e, std::int64_t x, std::int64_t n) {
  if (n < 0) return panicAt(e, "negative exponent " + num(n) + " for integer power");
  const std::int64_t base = x, exp = n;
  std::int64_t result = 1;
  // The base is squared only while exponent bits remain, so a result that
  // fits never fails on a square it does not use.
  while (n > 0) {
    if ((n & 1) && __builtin_mul_overflow(result, x, &result)) {
      return panicAt(e, "integer overflow: " + num(base) + " ** " + num(exp));
    }
    n >>= 1;
    if (n == 0) break;
    if (__builtin_mul_overflow(x, x, &x)) return panicAt(e, "integer overflow: " + num(base) + " ** " + num(exp));
  }
  return Value::integer(result);
}

Value Evaluator::floatArith(const BinaryExpr* e, double a, double b) {
  switch (opOf(e)) {
    case Op::kAdd: return Value::flt(a + b);
    case Op::kSub: return Value::flt(a - b);
    case Op::kMul: return Value::flt(a * b);
    case Op::kDiv: return Value::flt(a / b);
    case Op::kMod: return Value::flt(std::fmod(a, b));
    case Op::kPow: return Value::flt(std::pow(a, b));
    default: return errAt(e, "unknown arithmetic operator " + text::quote(e->Op));
  }
}

Value Evaluator::evalOrder(const BinaryExpr* e, const Value& l, const Value& r) {
  const int c = compare(e, l, r);
  if (c == 2) return Value::stop();
  switch (opOf(e)) {
    case Op::kLt: return Value::boolean(c < 0);
    case Op::kGt: return Value::boolean(c > 0);
    case Op::kLe: return Value::boolean(c <= 0);
    case Op::kGe: return Value::boolean(c >= 0);
    default: return errAt(e, "unknown comparison operator " + text::quote(e->Op));
  }
}

int Evaluator::compare(const BinaryExpr* e, const Value& l, const Value& r) {
  auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  const char* left = nullptr;
  switch (l.kind()) {
    case Kind::Int:
      if (r.is(Kind::Int)) return sign(l.asInt(), r.asInt());
      left = "Int";
      break;
    case Kind::Float:
      if (r.is(Kind::Float)) return sign(l.asFloat(), r.asFloat());  // NaN: 0
      left = "Float";
      break;
    case Kind::Str:
      if (r.is(Kind::Str)) {
        const int c = l.strRef().compare(r.strRef());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
      left = "Str";
      break;
    default:
      errAt(e, "operator " + text::quote(e->Op) + " requires Int, Float, or Str, got " + l.TypeName());
      return 2;
  }
  errAt(e, std::string("cannot compare ") + left + " with " + r.TypeName());
  return 2;
}

Value Evaluator::evalConcat(const BinaryExpr* e, Value l, const Value& r) {
  if (!l.is(Kind::Str)) return errAt(e, "~ requires Str operands, got " + l.TypeName());
  if (!r.is(Kind::Str)) return errAt(e, "~ requires Str operands, got " + r.TypeName());
  if (!chargeBytes(l.strRef().size() + r.strRef().size(), e)) return Value::stop();
  if (l.unique()) {  // a temporary nobody else holds: extend it
    l.as<StrObj>().V += r.strRef();
    return l;
  }
  std::string s;
  s.reserve(l.strRef().size() + r.strRef().size());
  s += l.strRef();
  s += r.strRef();
  return Value::str(std::move(s));
}

}  // namespace vorn::eval
