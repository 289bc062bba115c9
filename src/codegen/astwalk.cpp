// A pre-order walk over every node of a tree, for the program-wide
// collectors that look for a construct wherever it stands (carriers now;
// lambdas, generic calls and grammars as their lowerings arrive).
#include <algorithm>

#include "codegen/cgen.h"
#include "text/utf8.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {

namespace {

template <class T>
void walkAll(const std::vector<T*>& nodes, const std::function<bool(const ast::Node*)>& visit) {
  for (const ast::Node* n : nodes) walkTreeIf(n, visit);
}

}  // namespace

void walkTree(const ast::Node* n, const std::function<void(const ast::Node*)>& visit) {
  walkTreeIf(n, [&](const ast::Node* m) {
    visit(m);
    return true;
  });
}

void anchorPiece(const ast::Node* piece, const ast::Node* lit) {
  // The piece's nodes belong to its literal alone, and the interpreter, which
  // counts their positions from the piece's own text, never runs in a build.
  walkTree(piece, [lit](const ast::Node* n) { const_cast<ast::Node*>(n)->SetPos(lit->Pos); });
}

void walkTreeIf(const ast::Node* n, const std::function<bool(const ast::Node*)>& visit) {
  using namespace ast;
  if (!n || !visit(n)) return;
  auto sub = [&](const Node* c) { walkTreeIf(c, visit); };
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

namespace {

void addScalarOptions(Table<carrierInfo>& table) {
  for (ctype k : {kInt, kBool, kStr, kFloat}) {
    std::string n = "vorn_opt_" + std::string(ctypeTag(k));
    table[n] = carrierInfo{"Option", k, kUnit, n, {}};
  }
}

void addScalarResults(Table<carrierInfo>& table) {
  for (ctype ok : {kInt, kBool, kStr, kFloat})
    for (ctype err : {kInt, kBool, kStr, kFloat}) {
      std::string n = "vorn_res_" + std::string(ctypeTag(ok)) + "_" + std::string(ctypeTag(err));
      table[n] = carrierInfo{"Result", ok, err, n, {}};
    }
}

void addAnnotation(Table<carrierInfo>& table, const ast::TypeExpr* t, const declNames* names) {
  if (auto c = carrierFromType(t, names); c && *c) table[(*c)->cName] = **c;
}

// The carriers a call may build by the name it calls, whatever turns out to
// answer to that name.
void addByCalledName(Table<carrierInfo>& table, const ast::CallExpr* c) {
  std::string_view n;
  if (auto* id = ast::dynCast<ast::IdentExpr>(c->Callee)) n = id->Name;
  if (auto* f = ast::dynCast<ast::FieldExpr>(c->Callee)) {
    n = f->Name;
    if (auto* p = ast::dynCast<ast::PascalExpr>(f->Object); p && p->Name == "Regex" && n == "compile")
      table["vorn_res_regex_str"] = carrierInfo{"Result", kRegex, kStr, "vorn_res_regex_str", {}};
  }
  if (builtinHas(n, kMakesScalarOption)) addScalarOptions(table);
  if (builtinHas(n, kMakesIntResult))
    table["vorn_res_int_str"] = carrierInfo{"Result", kInt, kStr, "vorn_res_int_str", {}};
  if (builtinHas(n, kMakesScalarResult)) addScalarResults(table);
}

}  // namespace

// Walks the expressions of a literal's braced pieces: the carriers they
// build are needed as much as those of the code around them.
void walkInterpolations(const ast::StringLiteral* lit, const std::function<void(const ast::Node*)>& visit) {
  if (lit->Raw) return;
  std::string_view s = lit->Value;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\\') {
      i += 1 + (i + 1 < s.size() ? std::max(1, text::decodeRune(s, i + 1).size) : 0);
      continue;
    }
    if (s[i] == '{') {
      if (auto be = scanBraceExpr(s.substr(i))) {
        if (const ast::InterpPiece* piece = lit->PieceAt(i); piece && piece->Expr) walkTree(piece->Expr, visit);
        i += be->next;
        continue;
      }
    }
    ++i;
  }
}

void collectCarriersFromAST(const ast::Program* prog, Table<carrierInfo>& table, const typecheck::TypeInfo* info,
                            const declNames* names) {
  using namespace ast;
  for (const Node* d : prog->Decls)
    if (isa<GrammarDecl>(d)) table["vorn_opt_bush"] = carrierInfo{"Option", kBush, kUnit, "vorn_opt_bush", {}};
  std::function<void(const Node*)> visit = [&](const Node* n) {
    switch (n->kind()) {
      case NodeKind::StringLiteral: walkInterpolations(cast<StringLiteral>(n), visit); break;
      case NodeKind::SubDecl: addAnnotation(table, cast<SubDecl>(n)->RetType, names); break;
      case NodeKind::Param: addAnnotation(table, cast<Param>(n)->TypeAnn, names); break;
      case NodeKind::BindingStmt: addAnnotation(table, cast<BindingStmt>(n)->TypeAnn, names); break;
      case NodeKind::LambdaExpr: addAnnotation(table, cast<LambdaExpr>(n)->RetType, names); break;
      case NodeKind::IndexExpr:
      case NodeKind::CaptureExpr:
        table["vorn_opt_str"] = carrierInfo{"Option", kStr, kUnit, "vorn_opt_str", {}};
        break;
      case NodeKind::BinaryExpr:
        if (cast<BinaryExpr>(n)->Op == "~~")
          table["vorn_opt_match"] = carrierInfo{"Option", kMatch, kUnit, "vorn_opt_match", {}};
        break;
      case NodeKind::CallExpr: addByCalledName(table, cast<CallExpr>(n)); break;
      default: break;
    }
    if (info)
      if (auto c = typeToCarrierInfo(typecheck::TypeOf(info, n), names)) table[c->cName] = *c;
  };
  walkTree(prog, visit);
}

}  // namespace vorn::codegen
