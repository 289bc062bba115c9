// Binary operators. `&&` and `||` lower their right operand inside the
// branch that needs it, so its statements run only when the left operand did
// not decide; `~~` matches through the runtime's regex engine; every other
// operator lowers both operands first and then picks its C form from the
// operator table by the operand kinds. Int arithmetic is checked (intArith):
// + - * as statements of their own, the rest in line; it panics on overflow
// and division by zero.
#include <array>
#include <cctype>
#include <charconv>

#include "codegen/cgen.h"
#include "text/format.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {

enum class OpClass { Arith, Order, Equality, Concat };

struct BinaryOp {
  std::string_view op;
  OpClass cls;
  std::string_view intFn;    // checked Int arithmetic: runtime macro or function
  std::string_view intCall;  // the runtime function of a macro
};

constexpr std::array<BinaryOp, 13> kBinaryOps{{
    {"+", OpClass::Arith, "VORN_ADD", "vorn_add"},
    {"-", OpClass::Arith, "VORN_SUB", "vorn_sub"},
    {"*", OpClass::Arith, "VORN_MUL", "vorn_mul"},
    {"/", OpClass::Arith, "vorn_div", ""},
    {"%", OpClass::Arith, "vorn_mod", ""},
    {"**", OpClass::Arith, "vorn_pow", ""},
    {"<", OpClass::Order, "", ""},
    {">", OpClass::Order, "", ""},
    {"<=", OpClass::Order, "", ""},
    {">=", OpClass::Order, "", ""},
    {"==", OpClass::Equality, "", ""},
    {"!=", OpClass::Equality, "", ""},
    {"~", OpClass::Concat, "", ""},
}};

const BinaryOp* findOp(std::string_view op) {
  for (const BinaryOp& b : kBinaryOps)
    if (b.op == op) return &b;
  return nullptr;
}

std::string kinds(ctype l, ctype r) { return std::string(name(l)) + " and " + std::string(name(r)); }

// A positive Int literal as the lowering writes it ("7LL"), or 0.
long long positiveLiteral(std::string_view t) {
  if (!t.ends_with("LL")) return 0;
  t.remove_suffix(2);
  long long v = 0;
  if (t.empty() || t[0] < '0' || t[0] > '9') return 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() ? v : 0;
}

// Checked Int arithmetic. + - * are statements of their own, each leaving
// its result in a fresh Int temporary that stands for it: written inside
// one another the macros cost cc time exponential in the depth, so a long
// sum would take minutes to build. A positive literal divisor leaves
// neither division by zero nor the one overflowing quotient (the smallest
// Int by -1), so C's / and %, which truncate as the runtime does, are exact.
// Such a quotient is a statement too: the sanitizer's division check copies
// its operand, so quotients written inside one another cost cc time
// exponential in their number.
std::string intArith(cgen& g, const BinaryOp& op, const std::string& l, const std::string& r) {
  if (op.op == "/" || op.op == "%") {
    if (positiveLiteral(r) > 0) {
      std::string t = g.newScratch();
      g.line(t + " = (" + l + ") " + std::string(op.op) + " " + r + ";");
      return t;
    }
  } else if (op.op != "**") {
    return g.checkedStatement(op.intFn, op.intCall, l + ", " + r);
  }
  return std::string(op.intFn) + "(" + l + ", " + r + ")";
}

Val arith(cgen& g, const ast::BinaryExpr* e, const BinaryOp& op, const Val& l, const Val& r) {
  if (l.kind == kFloat && r.kind == kFloat) {
    std::string t;
    if (op.op == "%") {
      t = "fmod(" + l.text + ", " + r.text + ")";
    } else if (op.op == "**") {
      t = "vorn_fpow(" + l.text + ", " + r.text + ")";
    } else {
      t = "((" + l.text + ") " + std::string(op.op) + " (" + r.text + "))";
    }
    return Val{t, g.checkedScalarType(e, kFloat)};
  }
  if (l.kind == kInt && r.kind == kInt)
    return Val{intArith(g, op, l.text, r.text), g.checkedScalarType(e, kInt)};
  refuse(e, Rule::checked,
         "operator " + text::quote(op.op) + " requires matching Int or Float operands for codegen, got " +
             kinds(l.kind, r.kind));
}

Val order(const cgen& g, const ast::BinaryExpr* e, const BinaryOp& op, const Val& l, const Val& r) {
  std::string o(op.op);
  if (l.kind == kStr && r.kind == kStr)
    return Val{"((strcmp(" + l.text + ", " + r.text + ") " + o + " 0) ? 1LL : 0LL)", g.checkedScalarType(e, kBool)};
  // The interpreter orders Floats by a three-way compare in which a NaN
  // ties with everything, so with a NaN <= and >= hold, and < and > fail.
  if (l.kind == kFloat && r.kind == kFloat && (o == "<=" || o == ">="))
    return Val{"(!((" + l.text + ") " + (o == "<=" ? ">" : "<") + " (" + r.text + ")) ? 1LL : 0LL)",
               g.checkedScalarType(e, kBool)};
  if ((l.kind == kInt && r.kind == kInt) || (l.kind == kFloat && r.kind == kFloat))
    return Val{"((" + l.text + ") " + o + " (" + r.text + ") ? 1LL : 0LL)", g.checkedScalarType(e, kBool)};
  refuse(e, Rule::checked,
         "operator " + text::quote(op.op) + " requires matching Int, Float, or Str operands for codegen, got " +
             kinds(l.kind, r.kind));
}

bool plainComparable(ctype k) {
  return k == kInt || k == kBool || k == kUnit || k == kFloat || k == kRegex || k == kMatch || k == kBush;
}

Val equality(const cgen& g, const ast::BinaryExpr* e, const BinaryOp& op, const Val& l, const Val& r) {
  std::string o(op.op);
  if ((l.kind == kStr) != (r.kind == kStr) || (l.kind == kFloat) != (r.kind == kFloat))
    refuse(e, Rule::checked, "codegen typed the operands of " + o + " as " + kinds(l.kind, r.kind));
  if (l.kind == kFunc || r.kind == kFunc) refuse(e, Rule::equality, "cannot compare function values");
  // Lists and maps the checker typed are compared by collectionEquality;
  // these are the elements of nested ones, or operands it did not type.
  if (l.kind == kList || r.kind == kList || l.kind == kMap || r.kind == kMap)
    refuse(e, Rule::equality, o + " on nested lists or maps is not supported in codegen");
  // A Regex is held as its pattern text, and two are equal when their
  // patterns are, as in the interpreter.
  if (l.kind == kStr || (l.kind == kRegex && r.kind == kRegex))
    return Val{"((strcmp(" + l.text + ", " + r.text + ") " + o + " 0) ? 1LL : 0LL)", g.checkedScalarType(e, kBool)};
  // Parse trees and matches are equal by content, as in the interpreter,
  // not by address.
  if (l.kind == kBush && r.kind == kBush)
    return Val{"((vorn_bush_eq(" + l.text + ", " + r.text + ") " + o + " 1) ? 1LL : 0LL)", g.checkedScalarType(e, kBool)};
  if (l.kind == kMatch && r.kind == kMatch)
    return Val{"((vorn_match_eq(" + l.text + ", " + r.text + ") " + o + " 1) ? 1LL : 0LL)",
               g.checkedScalarType(e, kBool)};
  // Class, enum and carrier values are C structs, which == does not compare.
  if (!plainComparable(l.kind) || !plainComparable(r.kind))
    notSupported(e, Rule::equality, o + " on " + std::string(name(l.kind)) + " values");
  return Val{"((" + l.text + ") " + o + " (" + r.text + ") ? 1LL : 0LL)", g.checkedScalarType(e, kBool)};
}

}  // namespace

Val cgen::binary(const ast::BinaryExpr* e) {
  if (e->Op == "&&" || e->Op == "||") return shortCircuit(e);
  if (e->Op == "~~") return matchOp(e);
  // A node's text tested for being empty reads the node's length rather
  // than making the text.
  if (e->Op == "==" || e->Op == "!=") {
    auto emptyLit = [](const ast::Node* x) {
      auto* s = ast::dynCast<ast::StringLiteral>(x);
      return s && s->Value.empty();
    };
    const ast::Node* other = emptyLit(e->Right) ? e->Left : emptyLit(e->Left) ? e->Right : nullptr;
    if (other)
      if (auto node = bushOfText(other))
        return Val{"((" + *node + "->len " + e->Op + " 0) ? 1LL : 0LL)", checkedScalarType(e, kBool)};
    if (auto v = collectionEquality(e)) return *v;
  }
  std::size_t mark = strTempMark();
  Val l = expr(e->Left);
  // Fresh strings are held at once (the left before the right operand runs,
  // keeping the interpreter's order) and released after the operator.
  if (l.kind == kStr && strInitFresh(e->Left)) l.text = borrowFreshStr(l.text);
  if (mayWriteStatements(e->Right)) pin(l);
  Val r = expr(e->Right);
  if (l.kind == kNever) return l;
  if (r.kind == kNever) return r;
  if (r.kind == kStr && strInitFresh(e->Right)) r.text = borrowFreshStr(r.text);
  const BinaryOp* op = findOp(e->Op);
  if (!op) refuse(e, Rule::checked, "unsupported binary operator " + text::quote(e->Op) + " for codegen");
  // An operand the checker left untyped was taken as Int: where the
  // operator cannot use that, the refusal names the operand.
  auto refused = [&](auto lower) -> Val {
    try {
      return lower();
    } catch (const Refused&) {
      for (const ast::Node* x : {e->Left, e->Right})
        refuseOpenType(x);
      throw;
    }
  };
  Val v;
  switch (op->cls) {
    case OpClass::Arith: return refused([&] { return arith(*this, e, *op, l, r); });
    case OpClass::Order: v = refused([&] { return order(*this, e, *op, l, r); }); break;
    case OpClass::Equality: v = refused([&] { return equality(*this, e, *op, l, r); }); break;
    case OpClass::Concat:
      if (l.kind != kStr || r.kind != kStr)
        return refused(
            [&]() -> Val { refuse(e, Rule::checked, "codegen typed the operands of ~ as " + kinds(l.kind, r.kind)); });
      return concat(e, l, r, mark);
  }
  if (strTemps.size() > mark) {
    // The comparison reads the held strings: its value is taken first.
    std::string t = newTemp();
    line(t + " = " + v.text + ";");
    v.text = t;
  }
  releaseStrTempsFrom(mark);
  return v;
}

namespace {

// The runtime's form of comparing elements of this kind, or none.
std::optional<std::string_view> eqForm(ctype k) {
  switch (k) {
    case kInt:
    case kBool: return "VORN_EQ_INT";
    case kFloat: return "VORN_EQ_FLOAT";
    case kStr: return "VORN_EQ_STR";
    default: return std::nullopt;
  }
}

// The element (or map value) kind the checker gives either operand.
std::optional<ctype> checkedElemKind(const cgen& g, const ast::BinaryExpr* e) {
  namespace tc = typecheck;
  for (const ast::Node* side : {e->Left, e->Right}) {
    const tc::Type* t = g.checkedType(side);
    const tc::Type* elem = nullptr;
    if (auto* l = tc::as<tc::List>(t)) elem = l->Elem;
    if (auto* m = tc::as<tc::Map>(t)) elem = m->Val;
    if (!elem || tc::openType(elem)) continue;
    Found k = ctypeFromCheckedType(elem);
    return k.found ? k.kind : kList;  // a list, map or value of another kind
  }
  return std::nullopt;
}

}  // namespace

// Two lists, or two maps, are equal as the interpreter has them: the same
// length (or keys) and equal elements, a Float by value and a Str by its
// text. Both operands are lowered, left first, and the runtime compares.
std::optional<Val> cgen::collectionEquality(const ast::BinaryExpr* e) {
  namespace tc = typecheck;
  const tc::Type* lt = checkedType(e->Left);
  const tc::Type* rt = checkedType(e->Right);
  // The pieces of an interpolation have no checked types: the back end's
  // own view of the operands tells them.
  const bool lists = isListExpr(e->Left) || isListExpr(e->Right);
  const bool maps = isMapExpr(e->Left) || isMapExpr(e->Right);
  if (lists == maps || tc::isNever(lt) || tc::isNever(rt)) return std::nullopt;
  std::optional<ctype> elem = checkedElemKind(*this, e);
  std::string test;
  if (lists) {
    listRef l = list(e->Left);
    listRef r = list(e->Right);
    if (!elem) elem = l.valT;
    auto form = eqForm(*elem);
    if (!form)
      refuse(e, Rule::equality,
             e->Op + " on lists of lists or of maps is not supported in codegen; compare the inner lists or maps "
                     "one by one");
    test = "vorn_list_eq(" + l.data + ", " + l.len + ", " + r.data + ", " + r.len + ", " + std::string(*form) + ")";
  } else {
    mapRef l = mapExpr(e->Left);
    mapRef r = mapExpr(e->Right);
    if (!elem) elem = l.valT;
    auto form = eqForm(*elem);
    if (!form)
      refuse(e, Rule::equality,
             e->Op + " on maps of lists or of maps is not supported in codegen; compare the inner lists or maps "
                     "one by one");
    test = "vorn_map_eq(" + l.keys + ", " + l.vals + ", " + l.len + ", " + r.keys + ", " + r.vals + ", " + r.len +
           ", " + std::string(*form) + ")";
  }
  std::string t = newTemp();
  line(t + " = " + (e->Op == "==" ? "" : "!") + test + " ? 1LL : 0LL;");
  return Val{t, checkedScalarType(e, kBool)};
}

// A left operand owned here alone is handed to the runtime, which grows it
// in place when nobody else holds it: a fresh string of this expression, or
// the binding this statement rebinds to its own extension (its old value
// would be released by the binding anyway). Building a text by repeated
// appends then costs linear time rather than a copy per append.
Val cgen::concat(const ast::BinaryExpr* e, const Val& l, const Val& r, std::size_t mark) {
  bool target = !appendTarget.empty() && l.text == appendTarget && ast::isa<ast::IdentExpr>(e->Left);
  if (target || transferStrTemp(l.text, mark)) {
    std::string result = materializeStrTemp("vorn_str_append(" + l.text + ", " + r.text + ")");
    if (target) {
      // The binding's reference went with it; the local holds nothing
      // until the binding stores the result.
      line(l.text + " = VORN_EMPTY_STR;");
      appendTarget.clear();
    }
    releaseStrTempsFrom(mark);
    return Val{result, checkedScalarType(e, kStr)};
  }
  std::string result = materializeStrTemp("vorn_concat(" + l.text + ", " + r.text + ")");
  releaseStrTempsFrom(mark);
  return Val{result, checkedScalarType(e, kStr)};
}

bool plainText(std::string_view t) {
  for (char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+'))
      return false;
  return true;
}

// Whether lowering the expression may write statements or stop the program
// (a call, a branch, a string built from pieces, checked Int arithmetic and
// negation); a plain operand does neither. Operands to its left are held
// first either way: C evaluates a call's arguments in no fixed order, so
// `f() % (6 / 0)` could stop before f runs. Float arithmetic is answered the
// same way, which at worst holds an operand in a temporary it did not need.
bool deeperThan(const ast::Node* e, int levels) {
  if (levels == 0) return true;
  bool found = false;
  ast::forEachChild(e, [&](const ast::Node* c) { found = found || deeperThan(c, levels - 1); });
  return found;
}

namespace {

bool mayWriteStatementsBelow(const ast::Node* e, int levels);

}  // namespace

bool mayWriteStatements(const ast::Node* e) { return mayWriteStatementsBelow(e, kHoldEvery); }

namespace {

// `levels`: how many more levels the expression may have before it may be
// held in a temporary (expr).
bool mayWriteStatementsBelow(const ast::Node* e, int levels) {
  using namespace ast;
  if (levels == 0) return true;
  switch (e->kind()) {
    case NodeKind::IntLiteral:
    case NodeKind::FloatLiteral:
    case NodeKind::BoolLiteral:
    case NodeKind::UnitLiteral:
    case NodeKind::IdentExpr: return false;
    case NodeKind::StringLiteral: {
      auto* s = cast<StringLiteral>(e);
      return !s->Raw && s->Value.find_first_of("$%@{") != std::string::npos;
    }
    case NodeKind::UnaryExpr: {
      auto* u = cast<UnaryExpr>(e);
      if (u->Op == "-" && !isa<IntLiteral>(u->Expr) && !isa<FloatLiteral>(u->Expr)) return true;
      return mayWriteStatementsBelow(u->Expr, levels - 1);
    }
    case NodeKind::BinaryExpr: {
      auto* b = cast<BinaryExpr>(e);
      if (b->Op == "&&" || b->Op == "||" || b->Op == "~" || b->Op == "~~") return true;
      if (b->Op == "+" || b->Op == "-" || b->Op == "*" || b->Op == "/" || b->Op == "%" || b->Op == "**")
        return true;
      return mayWriteStatementsBelow(b->Left, levels - 1) || mayWriteStatementsBelow(b->Right, levels - 1);
    }
    default: return true;
  }
}

}  // namespace

// The right operand will write statements of its own: the left value is
// computed into a temporary first, as the interpreter evaluates left to
// right (a call in the left operand runs before the right operand's).
void cgen::pin(Val& v) {
  if (plainText(v.text) || v.kind == kNever) return;
  // A class or enum value built in place (a compound literal whose payloads
  // call subs) is held in a temporary of its struct, entered under its key.
  if (v.kind == kClass || v.kind == kEnum) {
    const std::string* it = structKeyOf(v.text, v.kind);
    if (!it) {
      // A value built in place for a parameter has no key of its own, but
      // its compound literal names the struct: held as that, it is built
      // before a later argument's statements run, as the interpreter does.
      if (!v.text.starts_with("(vt_")) return;
      const std::size_t close = v.text.find(')');
      if (close == std::string::npos || v.text.compare(close, 2, "){") != 0) return;
      std::string t = newTempName();
      declareStruct(decls, v.text.substr(1, close - 1), t);
      line(t + " = " + v.text + ";");
      v.text = t;
      return;
    }
    std::string key = *it;
    v = holdKeyedStruct(key, v.text, v.kind);
    return;
  }
  std::string t = newTempName();
  switch (v.kind) {
    case kInt: case kBool: case kUnit: case kFloat: case kStr: case kRegex: case kMatch: case kBush:
      decls += cDecl(v.kind, t);
      break;
    default: return;
  }
  line(t + " = " + v.text + ";");
  v.text = t;
}

Val cgen::shortCircuit(const ast::BinaryExpr* e) {
  std::string l = condExpr(e->Left);
  std::string t = newTemp();
  line(t + " = ((" + l + ") != 0) ? 1LL : 0LL;");
  line(e->Op == "&&" ? "if (" + t + ") {" : "if (!" + t + ") {");
  indentIn();
  std::string r = condExpr(e->Right);
  line(t + " = ((" + r + ") != 0) ? 1LL : 0LL;");
  indentOut();
  line("}");
  return Val{t, checkedScalarType(e, kBool)};
}

}  // namespace vorn::codegen
