// The program-wide collectors that look for a construct wherever it stands
// (the carriers a unit needs), over the pre-order walk of astwalk.h, the
// walk into a literal's interpolation pieces and the call-site walk.
#include "codegen/astwalk.h"

#include <algorithm>

#include "codegen/prelude_table.h"
#include "text/utf8.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {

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
  forEachPiece(lit, [](const std::string&) {}, [&](const ast::Node* piece) { walkTree(piece, visit); });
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
      case NodeKind::IfExpr:
      case NodeKind::MatchExpr:
        if (auto c = branchesCarrierInfo(info, n, names)) table[c->cName] = *c;
        break;
      default: break;
    }
    if (info)
      if (auto c = typeToCarrierInfo(typecheck::TypeOf(info, n), names)) table[c->cName] = *c;
  };
  walkTree(prog, visit);
}

bool literalInterpolates(const ast::StringLiteral* lit) {
  return !lit->Raw && (!lit->Pieces.empty() || lit->Unclosed != std::string::npos);
}

// ---- call-site walk ----------------------------------------------------------------

void scanCallSites(const ast::SubDecl* s, const CallVisitor& visit) {
  scanCallsExpr(s->ExprBody, visit);
  scanCallsExpr(s->Body, visit);
}

void scanCallsExpr(const ast::Node* e, const CallVisitor& visit) {
  using namespace ast;
  if (!e) return;
  auto children = [&] { return scanChildren(e, [&](const Node* c) { return scanCallsExpr(c, visit); }); };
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

}  // namespace vorn::codegen
