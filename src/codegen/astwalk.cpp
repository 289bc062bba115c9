// What the walks of astwalk.h do not hold inline: whether a literal
// interpolates, and the call-site walk.
#include "codegen/astwalk.h"

namespace vorn::codegen {

bool literalInterpolates(const ast::StringLiteral* lit) {
  return !lit->Raw && (!lit->Pieces.empty() || lit->Unclosed != std::string::npos);
}

// ---- call-site walk ----------------------------------------------------------------

void scanCallSites(const ast::SubDecl* s, const CallVisitor& visit) {
  scanCallsExpr(s->ExprBody, visit);
  scanCallsExpr(s->Body, visit);
}

std::size_t callCount(const ast::Node* n, std::string_view name, int depth) {
  if (!n || depth > 10000) return 0;
  std::size_t count = 0;
  if (auto* c = ast::dynCast<ast::CallExpr>(n))
    if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee); id && id->Name == name) ++count;
  if (auto* lit = ast::dynCast<ast::StringLiteral>(n))
    for (const ast::InterpPiece* p : lit->Pieces)
      if (p) count += callCount(p->Expr, name, depth + 1);
  ast::forEachChild(n, [&](const ast::Node* c) { count += callCount(c, name, depth + 1); });
  return count;
}

void scanCallsExpr(const ast::Node* e, const CallVisitor& visit) {
  using namespace ast;
  if (!e) return;
  auto children = [&] { forEachChild(e, [&](const Node* c) { scanCallsExpr(c, visit); }); };
  switch (e->kind()) {
    case NodeKind::Block:
    case NodeKind::ForStmt:
    case NodeKind::WhileStmt:
    case NodeKind::ExprStmt:
    case NodeKind::ReturnStmt:
    case NodeKind::BindingStmt:
    case NodeKind::IndexExpr:
    case NodeKind::RangeExpr:
    case NodeKind::UnaryExpr:
    case NodeKind::BinaryExpr:
    case NodeKind::CaptureExpr:
    case NodeKind::FieldExpr:
    case NodeKind::QuestionExpr:
    case NodeKind::IfExpr:
    case NodeKind::MatchExpr:
    case NodeKind::MatchArm:
    case NodeKind::LambdaExpr:
    case NodeKind::ListLiteral:
    case NodeKind::MapLiteral:
    case NodeKind::MapPair:
    case NodeKind::RegexLiteral: return children();
    case NodeKind::DeclStmt:
      // A nested sub's calls are its own; a nested class or enum is
      // collected with the declarations.
      if (auto* sub = dynCast<SubDecl>(cast<DeclStmt>(e)->Decl)) scanCallSites(sub, visit);
      return;
    case NodeKind::CallExpr: {
      // The callee is a name, or a receiver (entered after the arguments)
      // and a method name; a called expression of another form is left out.
      auto* c = cast<CallExpr>(e);
      visit(c);
      for (const Node* a : c->Args) scanCallsExpr(a, visit);
      for (const NamedArg& a : c->Named) scanCallsExpr(a.Value, visit);
      if (auto* f = dynCast<FieldExpr>(c->Callee)) scanCallsExpr(f->Object, visit);
      return;
    }
    // Not entered: patterns, string literals (their interpolation pieces
    // are scanned on their own), concurrency, which the checker refuses.
    default: return;
  }
}

bool genericTypeDecl(const ast::Node* d) {
  auto* c = ast::dynCast<ast::ClassDecl>(d);
  auto* e = ast::dynCast<ast::EnumDecl>(d);
  return (c && !c->TypeParams.empty()) || (e && !e->TypeParams.empty());
}

bool genericDecl(const ast::Node* d) {
  auto* s = ast::dynCast<ast::SubDecl>(d);
  return (s && !s->TypeParams.empty()) || genericTypeDecl(d);
}

}  // namespace vorn::codegen
