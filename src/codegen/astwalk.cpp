// A pre-order walk over every node of a tree, for the program-wide
// collectors that look for a construct wherever it stands (carriers now;
// lambdas, generic calls and grammars as their lowerings arrive).
#include "codegen/cgen.h"

namespace vorn::codegen {

namespace {

template <class T>
void walkAll(const std::vector<T*>& nodes, const std::function<void(const ast::Node*)>& visit) {
  for (const ast::Node* n : nodes) walkTree(n, visit);
}

}  // namespace

void walkTree(const ast::Node* n, const std::function<void(const ast::Node*)>& visit) {
  using namespace ast;
  if (!n) return;
  visit(n);
  auto sub = [&](const Node* c) { walkTree(c, visit); };
  switch (n->kind()) {
    case NodeKind::Program: return walkAll(cast<Program>(n)->Decls, visit);
    case NodeKind::SubDecl: {
      auto* s = cast<SubDecl>(n);
      walkAll(s->Params, visit);
      sub(s->Body);
      return sub(s->ExprBody);
    }
    case NodeKind::ClassDecl:
      walkAll(cast<ClassDecl>(n)->Fields, visit);
      return walkAll(cast<ClassDecl>(n)->Subs, visit);
    case NodeKind::EnumDecl:
      walkAll(cast<EnumDecl>(n)->Variants, visit);
      return walkAll(cast<EnumDecl>(n)->Subs, visit);
    case NodeKind::VariantDecl: return walkAll(cast<VariantDecl>(n)->Params, visit);
    case NodeKind::Block: return walkAll(cast<Block>(n)->Stmts, visit);
    case NodeKind::BindingStmt: return sub(cast<BindingStmt>(n)->Init);
    case NodeKind::ExprStmt: return sub(cast<ExprStmt>(n)->Expr);
    case NodeKind::DeclStmt: return sub(cast<DeclStmt>(n)->Decl);
    case NodeKind::ForStmt:
      sub(cast<ForStmt>(n)->Iter);
      return sub(cast<ForStmt>(n)->Body);
    case NodeKind::WhileStmt:
      sub(cast<WhileStmt>(n)->Cond);
      return sub(cast<WhileStmt>(n)->Body);
    case NodeKind::ReturnStmt: return sub(cast<ReturnStmt>(n)->Value);
    case NodeKind::HatchStmt: return sub(cast<HatchStmt>(n)->Body);
    case NodeKind::SelectStmt:
      walkAll(cast<SelectStmt>(n)->Arms, visit);
      return sub(cast<SelectStmt>(n)->Else);
    case NodeKind::SelectArm:
      sub(cast<SelectArm>(n)->Op);
      return sub(cast<SelectArm>(n)->Body);
    case NodeKind::ListLiteral: return walkAll(cast<ListLiteral>(n)->Elems, visit);
    case NodeKind::MapLiteral: return walkAll(cast<MapLiteral>(n)->Pairs, visit);
    case NodeKind::MapPair:
      sub(cast<MapPair>(n)->Key);
      return sub(cast<MapPair>(n)->Value);
    case NodeKind::RegexLiteral:
      for (const RegexPart* p : cast<RegexLiteral>(n)->Parts) sub(p->Expr);
      return;
    case NodeKind::BinaryExpr:
      sub(cast<BinaryExpr>(n)->Left);
      return sub(cast<BinaryExpr>(n)->Right);
    case NodeKind::UnaryExpr: return sub(cast<UnaryExpr>(n)->Expr);
    case NodeKind::CallExpr: {
      auto* c = cast<CallExpr>(n);
      sub(c->Callee);
      walkAll(c->Args, visit);
      for (const NamedArg& a : c->Named) sub(a.Value);
      return;
    }
    case NodeKind::IndexExpr:
      sub(cast<IndexExpr>(n)->Object);
      return sub(cast<IndexExpr>(n)->Index);
    case NodeKind::FieldExpr: return sub(cast<FieldExpr>(n)->Object);
    case NodeKind::CaptureExpr: return sub(cast<CaptureExpr>(n)->Object);
    case NodeKind::RangeExpr:
      sub(cast<RangeExpr>(n)->From);
      return sub(cast<RangeExpr>(n)->To);
    case NodeKind::IfExpr: {
      auto* i = cast<IfExpr>(n);
      sub(i->Cond);
      sub(i->Then);
      for (const ElseIf* e : i->ElseIfs) {
        sub(e->Cond);
        sub(e->Then);
      }
      return sub(i->Else);
    }
    case NodeKind::MatchExpr:
      sub(cast<MatchExpr>(n)->Subject);
      return walkAll(cast<MatchExpr>(n)->Arms, visit);
    case NodeKind::MatchArm: {
      auto* a = cast<MatchArm>(n);
      sub(a->Pattern);
      sub(a->Guard);
      return sub(a->Body);
    }
    case NodeKind::LambdaExpr: {
      auto* l = cast<LambdaExpr>(n);
      walkAll(l->Params, visit);
      sub(l->Body);
      return sub(l->ExprBody);
    }
    case NodeKind::QuestionExpr: return sub(cast<QuestionExpr>(n)->Expr);
    case NodeKind::LiteralPattern: return sub(cast<LiteralPattern>(n)->Value);
    case NodeKind::VariantPattern: return walkAll(cast<VariantPattern>(n)->Fields, visit);
    default: return;
  }
}

void collectCarriersFromAST(const ast::Program* prog, Table<carrierInfo>& table) {
  walkTree(prog, [&](const ast::Node* n) {
    if (auto* b = ast::dynCast<ast::BinaryExpr>(n); b && b->Op == "~~")
      table["vorn_opt_match"] = carrierInfo{"Option", kMatch, kUnit, "vorn_opt_match", {}};
    // Indexing a Match gives an Option of Str; `get` an Option of the
    // element or value kind.
    if (ast::isa<ast::IndexExpr>(n)) table["vorn_opt_str"] = carrierInfo{"Option", kStr, kUnit, "vorn_opt_str", {}};
    if (auto* c = ast::dynCast<ast::CallExpr>(n)) {
      auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
      auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
      if ((f && f->Name == "get") || (id && id->Name == "get"))
        for (ctype k : {kInt, kBool, kStr, kFloat}) {
          std::string cn = "vorn_opt_" + std::string(ctypeTag(k));
          table[cn] = carrierInfo{"Option", k, kUnit, cn, {}};
        }
    }
  });
}

}  // namespace vorn::codegen
