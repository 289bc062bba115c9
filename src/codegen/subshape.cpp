// The shape of a sub as written: an annotation's text, the value its body
// ends in, and the lambda whose closures it returns.
#include "codegen/subshape.h"

#include "codegen/astwalk.h"
#include "codegen/types.h"

namespace vorn::codegen {

namespace {

void appendAnnotation(std::string& out, const ast::TypeExpr* t) {
  out += t->Name;
  if (t->Params.empty()) return;
  out += '[';
  for (std::size_t i = 0; i < t->Params.size(); ++i) {
    if (i) out += ", ";
    appendAnnotation(out, t->Params[i]);
  }
  out += ']';
}

}  // namespace

std::string annotationText(const ast::TypeExpr* t) {
  std::string out;
  appendAnnotation(out, t);
  return out;
}

const ast::Node* lastValue(const ast::SubDecl* s) {
  if (s->ExprBody) return s->ExprBody;
  if (!s->Body || s->Body->Stmts.empty()) return nullptr;
  auto* e = ast::dynCast<ast::ExprStmt>(s->Body->Stmts.back());
  return e ? e->Expr : nullptr;
}

namespace {

// The expression body, or the last expression statement of the block.
const ast::Node* tailExpr(const ast::SubDecl* s) {
  if (s->ExprBody) return s->ExprBody;
  if (!s->Body) return nullptr;
  for (auto it = s->Body->Stmts.rbegin(); it != s->Body->Stmts.rend(); ++it)
    if (auto* e = ast::dynCast<ast::ExprStmt>(*it)) return e->Expr;
  return nullptr;
}

// Lambdas written alike are called alike: the callers of the sub call each
// closure by the first one's signature.
bool sameShape(const ast::LambdaExpr* a, const ast::LambdaExpr* b) {
  auto ann = [](const ast::TypeExpr* t) { return t ? t->String() : std::string(); };
  if (a->Params.size() != b->Params.size() || !a->RetType || ann(a->RetType) != ann(b->RetType)) return false;
  for (std::size_t i = 0; i < a->Params.size(); ++i)
    if (!a->Params[i]->TypeAnn || ann(a->Params[i]->TypeAnn) != ann(b->Params[i]->TypeAnn)) return false;
  return true;
}

}  // namespace

const ast::LambdaExpr* returnedLambda(const ast::SubDecl* s) {
  const ast::LambdaExpr* found = ast::dynCast<ast::LambdaExpr>(tailExpr(s));
  // A body that ends in a value of another kind returns that as well.
  const ast::Node* last = lastValue(s);
  bool other = last && !ast::isa<ast::LambdaExpr>(last) && funcAnnotation(s->RetType);
  walkTreeIf(s->Body, [&](const ast::Node* n) {
    if (ast::isa<ast::LambdaExpr>(n) || ast::isa<ast::DeclStmt>(n)) return false;
    if (auto* r = ast::dynCast<ast::ReturnStmt>(n)) {
      auto* l = ast::dynCast<ast::LambdaExpr>(r->Value);
      if (!l) {
        other = true;
      } else if (!found) {
        found = l;
      } else if (l != found && !sameShape(found, l)) {
        other = true;
      }
    }
    return true;
  });
  return other ? nullptr : found;
}

bool subReturnsFunc(const ast::SubDecl* s) { return returnedLambda(s) != nullptr; }

}  // namespace vorn::codegen
