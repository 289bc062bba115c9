// The children of every node kind, in source order: the one place that knows
// the shape of the tree, for the walks that enter every child and keep only
// their own decisions (what to note at a node, where to stop, which scopes
// to open). `forEachChild` switches over the kinds of the X-macro in ast.h
// and calls one `kids` overload per record, so a new kind without a child
// list fails to compile. Children are handed on as `const Node*`, absent
// optional fields are left out, and the helper records without a kind of
// their own (ElseIf, RegexPart, NamedArg) are flattened into their owner's
// list. Header-only and allocation-free: the visitor is a template, so the
// walks that run over every node of every program pay no indirect call.
// Tested by tests/unit/ast_children_test.cpp.
#pragma once

#include <type_traits>
#include <vector>

#include "ast/ast.h"

namespace vorn::ast {

namespace children_detail {

// Hands a present child to f; false once f asked to stop.
template <class F>
bool one(const Node* c, F& f) {
  if (!c) return true;
  if constexpr (std::is_void_v<std::invoke_result_t<F&, const Node*>>) {
    f(c);
    return true;
  } else {
    return static_cast<bool>(f(c));
  }
}

template <class T, class F>
bool all(const std::vector<T*>& cs, F& f) {
  for (const Node* c : cs)
    if (!one(c, f)) return false;
  return true;
}

// Kinds whose content is names, values or raw text, never nodes. A string
// literal's interpolation pieces and a production's body are text here.
#define VORN_AST_LEAF(name) \
  template <class F>        \
  bool kids(const name&, F&) { return true; }
VORN_AST_LEAF(ImportDecl)
VORN_AST_LEAF(Production)
VORN_AST_LEAF(IntLiteral)
VORN_AST_LEAF(FloatLiteral)
VORN_AST_LEAF(StringLiteral)
VORN_AST_LEAF(BoolLiteral)
VORN_AST_LEAF(UnitLiteral)
VORN_AST_LEAF(IdentExpr)
VORN_AST_LEAF(PascalExpr)
VORN_AST_LEAF(QualifiedExpr)
VORN_AST_LEAF(WildcardPattern)
VORN_AST_LEAF(BindingPattern)
#undef VORN_AST_LEAF

// ---- declarations and their parts

template <class F>
bool kids(const Program& n, F& f) { return all(n.Imports, f) && all(n.Decls, f); }
template <class F>
bool kids(const SubDecl& n, F& f) {
  return all(n.Params, f) && one(n.RetType, f) && one(n.Body, f) && one(n.ExprBody, f);
}
template <class F>
bool kids(const ClassDecl& n, F& f) { return all(n.Fields, f) && all(n.Subs, f); }
template <class F>
bool kids(const EnumDecl& n, F& f) { return all(n.Variants, f) && all(n.Subs, f); }
template <class F>
bool kids(const GrammarDecl& n, F& f) { return all(n.Productions, f); }
template <class F>
bool kids(const Param& n, F& f) { return one(n.TypeAnn, f); }
template <class F>
bool kids(const Field& n, F& f) { return one(n.TypeAnn, f); }
template <class F>
bool kids(const VariantDecl& n, F& f) { return all(n.Params, f); }
template <class F>
bool kids(const TypeExpr& n, F& f) { return all(n.Params, f); }

// ---- statements

template <class F>
bool kids(const Block& n, F& f) { return all(n.Stmts, f); }
template <class F>
bool kids(const BindingStmt& n, F& f) { return one(n.TypeAnn, f) && one(n.Init, f); }
template <class F>
bool kids(const ExprStmt& n, F& f) { return one(n.Expr, f); }
template <class F>
bool kids(const DeclStmt& n, F& f) { return one(n.Decl, f); }
template <class F>
bool kids(const ForStmt& n, F& f) { return one(n.Iter, f) && one(n.Body, f); }
template <class F>
bool kids(const WhileStmt& n, F& f) { return one(n.Cond, f) && one(n.Body, f); }
template <class F>
bool kids(const ReturnStmt& n, F& f) { return one(n.Value, f); }
template <class F>
bool kids(const HatchStmt& n, F& f) { return one(n.Body, f); }
template <class F>
bool kids(const SelectStmt& n, F& f) { return all(n.Arms, f) && one(n.Else, f); }
template <class F>
bool kids(const SelectArm& n, F& f) { return one(n.Op, f) && one(n.Body, f); }

// ---- expressions

template <class F>
bool kids(const ListLiteral& n, F& f) { return all(n.Elems, f); }
template <class F>
bool kids(const MapLiteral& n, F& f) { return all(n.Pairs, f); }
template <class F>
bool kids(const MapPair& n, F& f) { return one(n.Key, f) && one(n.Value, f); }
template <class F>
bool kids(const RegexLiteral& n, F& f) {
  for (const RegexPart* p : n.Parts)
    if (!one(p->Expr, f)) return false;
  return true;
}
template <class F>
bool kids(const BinaryExpr& n, F& f) { return one(n.Left, f) && one(n.Right, f); }
template <class F>
bool kids(const UnaryExpr& n, F& f) { return one(n.Expr, f); }
template <class F>
bool kids(const CallExpr& n, F& f) {
  if (!one(n.Callee, f) || !all(n.Args, f)) return false;
  for (const NamedArg& a : n.Named)
    if (!one(a.Value, f)) return false;
  return true;
}
template <class F>
bool kids(const IndexExpr& n, F& f) { return one(n.Object, f) && one(n.Index, f); }
template <class F>
bool kids(const FieldExpr& n, F& f) { return one(n.Object, f); }
template <class F>
bool kids(const CaptureExpr& n, F& f) { return one(n.Object, f); }
template <class F>
bool kids(const RangeExpr& n, F& f) { return one(n.From, f) && one(n.To, f); }
template <class F>
bool kids(const IfExpr& n, F& f) {
  if (!one(n.Cond, f) || !one(n.Then, f)) return false;
  for (const ElseIf* e : n.ElseIfs)
    if (!one(e->Cond, f) || !one(e->Then, f)) return false;
  return one(n.Else, f);
}
template <class F>
bool kids(const MatchExpr& n, F& f) { return one(n.Subject, f) && all(n.Arms, f); }
template <class F>
bool kids(const MatchArm& n, F& f) { return one(n.Pattern, f) && one(n.Guard, f) && one(n.Body, f); }
template <class F>
bool kids(const LambdaExpr& n, F& f) {
  return all(n.Params, f) && one(n.RetType, f) && one(n.Body, f) && one(n.ExprBody, f);
}
template <class F>
bool kids(const QuestionExpr& n, F& f) { return one(n.Expr, f); }

// ---- patterns

template <class F>
bool kids(const LiteralPattern& n, F& f) { return one(n.Value, f); }
template <class F>
bool kids(const VariantPattern& n, F& f) { return all(n.Fields, f); }

}  // namespace children_detail

// Calls f(child) for each present child of n in source order. f returns
// void, or bool where false stops the visit; the result is false when f
// stopped it.
template <class F>
bool forEachChild(const Node* n, F&& f) {
  switch (n->kind()) {
#define VORN_AST_CHILDREN(name, cats) \
  case NodeKind::name: return children_detail::kids(static_cast<const name&>(*n), f);
    VORN_AST_NODES(VORN_AST_CHILDREN)
#undef VORN_AST_CHILDREN
  }
  return true;
}

}  // namespace vorn::ast
