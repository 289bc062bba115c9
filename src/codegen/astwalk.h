// Walks over the tree the lowering and the acceptance pass share: the
// pre-order walk of a node's code, the pieces of an interpolating literal
// and the call sites of a body.
// Implemented in astwalk.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "ast/children.h"
#include "codegen/types.h"

namespace vorn::typecheck {
class TypeInfo;
}

namespace vorn::codegen {

// Each piece of an interpolating literal in source order, as the parser
// made it: `onName` gets a sigil name, `onBraced` the tree of a braced piece
// that parsed.
template <class OnName, class OnBraced>
void forEachPiece(const ast::StringLiteral* lit, OnName&& onName, OnBraced&& onBraced) {
  for (const ast::InterpPiece* piece : lit->Pieces) {
    if (!piece->Braced) onName(piece->Text);
    else if (piece->Expr) onBraced(piece->Expr);
  }
}

// Whether the literal looks anything up when it is built: a sigil name or
// a braced piece outside an escape. Without one its text is fixed.
bool literalInterpolates(const ast::StringLiteral* lit);

// Visits the node and everything below it, parents first, entering a
// node's children only when `visit` returns true. Type annotations, imports
// and grammar productions are not entered: they hold no code.
template <class F>
void walkTreeIf(const ast::Node* n, F&& visit) {
  if (!n || !visit(n)) return;
  ast::forEachChild(n, [&](const ast::Node* c) {
    if (!ast::isa<ast::TypeExpr>(c) && !ast::isa<ast::ImportDecl>(c) && !ast::isa<ast::Production>(c))
      walkTreeIf(c, visit);
  });
}
// The same walk entering every node.
template <class F>
void walkTree(const ast::Node* n, F&& visit) {
  walkTreeIf(n, [&](const ast::Node* m) {
    visit(m);
    return true;
  });
}

// Each name node `n` itself binds in a body, in the order written: a
// binding's, a pattern's or a loop's names (what its children bind is
// theirs).
template <class F>
void forEachLocalBound(const ast::Node* n, F&& f) {
  if (auto* b = ast::dynCast<ast::BindingStmt>(n)) f(b->Name);
  else if (auto* q = ast::dynCast<ast::BindingPattern>(n)) f(q->Name);
  else if (auto* l = ast::dynCast<ast::ForStmt>(n))
    for (const std::string& v : l->Vars) f(v);
}
// The same, and a parameter's name.
template <class F>
void forEachNameBound(const ast::Node* n, F&& f) {
  if (auto* p = ast::dynCast<ast::Param>(n)) f(p->Name);
  else forEachLocalBound(n, f);
}
// How many times node `n` itself binds `name`.
inline int timesBound(const ast::Node* n, std::string_view name) {
  int times = 0;
  forEachNameBound(n, [&](std::string_view v) { times += v == name; });
  return times;
}

// How many calls of the bare name `name` the tree holds, interpolation
// pieces included.
std::size_t callCount(const ast::Node* n, std::string_view name, int depth = 0);

// A class or enum with type parameters: its code is built per copy, not
// as written. `genericDecl` holds for those and for a generic sub.
bool genericTypeDecl(const ast::Node* d);
bool genericDecl(const ast::Node* d);

// Visits every call the walk reaches, parents before their arguments.
using CallVisitor = std::function<void(const ast::CallExpr*)>;
void scanCallSites(const ast::SubDecl* s, const CallVisitor& visit);
void scanCallsExpr(const ast::Node* e, const CallVisitor& visit);

}  // namespace vorn::codegen
