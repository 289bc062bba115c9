// The expression dispatcher: the one entry through which a value-producing
// expression is lowered. Literals, names, unary operators and if-expressions
// are lowered here; every other kind goes to the file that owns it. Kinds of
// literals, names and unary results come from the checker where it recorded
// a scalar type for the very node, else from what the lowering knows.
#include "codegen/cgen.h"
#include "text/format.h"
#include "typecheck/info.h"

namespace vorn::codegen {

// Every kHoldEvery levels of nested expressions a scalar value with at
// least kHoldEvery levels below it is held in a temporary, so that no C
// expression nests deeper than a few dozen parentheses however long the
// source's chain of operators or calls: cc takes time and stack by the depth
// of an expression, and crashes on one some ten thousand operators deep. A
// held value is computed where its statements end; mayWriteStatements counts
// any expression that deep as writing statements, so an operand before it
// is held first, as the interpreter's left to right order has it.
Val cgen::expr(const ast::Node* e) {
  struct level {
    int& depth;
    explicit level(int& d) : depth(++d) {}
    ~level() { --depth; }
  } in(exprDepth);
  Val v = lowerExpr(e);
  if (exprDepth % kHoldEvery == 0 && (v.kind == kInt || v.kind == kBool || v.kind == kFloat) &&
      !plainText(v.text) && deeperThan(e, kHoldEvery))
    pin(v);
  return v;
}

Val cgen::lowerExpr(const ast::Node* e) {
  using namespace ast;
  switch (e->kind()) {
    case NodeKind::IntLiteral:
      return Val{std::to_string(cast<IntLiteral>(e)->Value) + "LL", checkedScalarType(e, kInt)};
    case NodeKind::FloatLiteral: return Val{floatLit(cast<FloatLiteral>(e)->Value), checkedScalarType(e, kFloat)};
    case NodeKind::BoolLiteral:
      return Val{cast<BoolLiteral>(e)->Value ? "1LL" : "0LL", checkedScalarType(e, kBool)};
    case NodeKind::StringLiteral: {
      std::string t = stringExpr(cast<StringLiteral>(e));
      return Val{t, checkedScalarType(e, kStr)};
    }
    case NodeKind::UnitLiteral: return Val{"0LL", checkedScalarType(e, kUnit)};
    case NodeKind::IdentExpr: return ident(cast<IdentExpr>(e));
    case NodeKind::UnaryExpr: return unary(cast<UnaryExpr>(e));
    case NodeKind::BinaryExpr: return binary(cast<BinaryExpr>(e));
    case NodeKind::CallExpr: return call(cast<CallExpr>(e));
    case NodeKind::IfExpr: return ifExpr(cast<IfExpr>(e));
    case NodeKind::FieldExpr: return fieldExpr(cast<FieldExpr>(e));
    case NodeKind::IndexExpr: return indexExpr(cast<IndexExpr>(e));
    case NodeKind::ListLiteral:
    case NodeKind::MapLiteral: {
      // A literal where a scalar is wanted: lowered as what it is, for the
      // consumer to refuse by its kind.
      if (e->kind() == NodeKind::ListLiteral) {
        auto l = list(e);
        local(l.data).list = l;
        return Val{l.data, kList};
      }
      auto m = mapExpr(e);
      return Val{m.keys, kMap};
    }
    case NodeKind::MatchExpr: return matchExpr(cast<MatchExpr>(e));
    case NodeKind::PascalExpr: return pascalName(cast<PascalExpr>(e));
    case NodeKind::QualifiedExpr: return enumValue(e);
    case NodeKind::QuestionExpr: return questionExpr(cast<QuestionExpr>(e));
    case NodeKind::LambdaExpr: return lambdaValue(cast<LambdaExpr>(e));
    case NodeKind::CaptureExpr: return captureExpr(cast<CaptureExpr>(e));
    default:
      // Ranges and regex literals out of their places were refused by the
      // acceptance pass; nothing else reaches here from a checked program.
      refuseDecided(shared.decided, e);
      refuse(e, Rule::internal, "codegen does not support " + std::string(constructWords(e)) + " in this position");
  }
}

// A bare capitalised name: an enum variant, or a carrier constructor built
// against the carrier the context expects. A bare None is always the
// Option's, even where an enum declares a variant of that name.
Val cgen::pascalName(const ast::PascalExpr* e) {
  if (e->Name != "None" && lookupVariant(e->Name)) return enumValue(e);
  if (isCarrierCtor(e->Name)) return carrierConstruct(e->Name, {}, expectCarrier, e);
  return enumValue(e);
}

Val cgen::ident(const ast::IdentExpr* e) {
  // An unchecked piece may name a binding whose block has ended: its C
  // local still exists, but must not be read.
  if (pieceLit && !bound(e->Name)) {
    refuseDecided(shared.decided, e);
    refuse(e, Rule::checked, "undefined variable " + e->Name + " for codegen");
  }
  std::string c = resolveName(e->Name);
  if (auto* it = envAliasOf(c)) {
    auto k = kindOf(c);
    return Val{*it, checkedScalarType(e, !k ? kInt : *k)};
  }
  if (auto* it = kindOf(c)) return Val{c, checkedScalarType(e, *it)};
  // List and map locals are known by their handles; their kind lets each
  // consumer refuse them with its own message.
  if (listOf(c)) return Val{c, kList};
  if (mapOf(c)) return Val{c, kMap};
  refuseDecided(shared.decided, e);
  refuse(e, Rule::checked, "undefined variable " + e->Name + " for codegen");
}

Val cgen::unary(const ast::UnaryExpr* e) {
  Val v = expr(e->Expr);
  if (v.kind == kNever) return v;
  if (e->Op == "-") {
    if (v.kind == kFloat) return Val{"(-(" + v.text + "))", checkedScalarType(e, kFloat)};
    if (v.kind == kInt) {
      // A literal is never the smallest Int, so its negation needs no check
      // and stays a literal.
      if (ast::isa<ast::IntLiteral>(e->Expr)) return Val{"-" + v.text, checkedScalarType(e, kInt)};
      // A statement of its own, as binary + - * are.
      return Val{checkedStatement("VORN_NEG", "vorn_neg", v.text), checkedScalarType(e, kInt)};
    }
    refuse(e, Rule::checked, "unary - requires an Int or Float operand, got " + std::string(name(v.kind)));
  }
  if (e->Op == "!") {
    if (v.kind == kStr || v.kind == kFloat)
      refuse(e, Rule::checked, "unary ! requires a Bool operand, got " + std::string(name(v.kind)));
    // A struct has no comparison with 0 in C.
    if (v.kind == kClass || v.kind == kEnum || v.kind == kOptRes || v.kind == kList || v.kind == kMap ||
        v.kind == kFunc)
      refuse(e, Rule::checked, "unary ! requires a Bool operand, got " + std::string(name(v.kind)));
    return Val{"((" + v.text + ") == 0 ? 1LL : 0LL)", checkedScalarType(e, kBool)};
  }
  refuse(e, Rule::checked, "unsupported unary operator " + text::quote(e->Op) + " for codegen");
}

Val cgen::ifExpr(const ast::IfExpr* e) {
  std::string r = newTempName();
  ifValue iv;
  // The branches' values together tell the carrier a bare constructor in
  // one of them builds: `if $bad { Err("x") } else { Ok($n) }` is a
  // Result[Int, Str] whatever the sub around it returns. Where they leave a
  // payload open, the context's carrier stands.
  std::optional<carrierInfo> saved = expectCarrier;
  declNames dn = names();
  if (auto c = branchesCarrierInfo(info, e, &dn)) expectCarrier = *c;
  auto complete = emitIfChain(e->Cond, e->Then, e->ElseIfs, e->Else, iv, r);
  expectCarrier = saved;
  if (iv.mixed) refuse(e, Rule::branchKinds, "if branches yield different types for codegen");
  // Every branch leaves (returns or panics): the if yields nothing, and its
  // placeholder must not be taken for an Int result. The checker gives such
  // an if the returned value's type, not Never.
  auto leaves = [&](const ast::Block* b) {
    if (!b || b->Stmts.empty()) return false;
    const ast::Node* last = b->Stmts.back();
    if (ast::isa<ast::ReturnStmt>(last)) return true;
    auto* es = ast::dynCast<ast::ExprStmt>(last);
    return es && checkedScalarType(es->Expr, kInt) == kNever;
  };
  bool allLeave = e->Else && leaves(e->Then) && leaves(e->Else);
  for (const ast::ElseIf* ei : e->ElseIfs) allLeave = allLeave && leaves(ei->Then);
  if (complete && !iv.set && (allLeave || checkedScalarType(e, kInt) == kNever)) {
    decls += cDecl(kInt, r);
    return Val{r, kNever};
  }
  ctype k = iv.set ? iv.type : kInt;
  ctype d = checkedResultDeclType(e, k);
  if (d == kOptRes) {
    if (!iv.carrier) refuse(e, Rule::internal, "codegen lost track of if-expression Option/Result type");
    declareCarrier(*iv.carrier, r);
    local(r).carrier = *iv.carrier;
  } else if (d == kEnum) {
    if (iv.enumName.empty()) refuse(e, Rule::internal, "codegen lost track of if-expression enum type");
    decls += '\t';
    decls += cTypeName(iv.enumName);
    decls += " " + r + " = {0};\n";
    local(r).kind = kEnum;
    local(r).enumKey = iv.enumName;
  } else if (d == kClass) {
    // The temporary has the struct of the branches' class: an Int one
    // cannot hold a class value.
    if (iv.className.empty()) refuse(e, Rule::internal, "codegen lost track of if-expression class type");
    declareStruct(decls, cTypeName(iv.className), r);
    local(r).kind = kClass;
    local(r).classKey = iv.className;
  } else {
    decls += cDecl(d, r);
  }
  if (!complete && d == kStr) {
    // Without an else the value is Unit: the string a branch made is
    // dropped, and the reset keeps a later pass that runs no branch from
    // releasing it again.
    line("vorn_release(" + r + ");");
    line(r + " = VORN_EMPTY_STR;");
  }
  return Val{r, complete ? d : kUnit};
}

}  // namespace vorn::codegen
