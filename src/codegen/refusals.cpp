// The table of refusal rules, made from refusals.def; the words of
// constructs in refusals; the concurrency check both lowerings start with.
#include "codegen/refusals.h"

#include <array>

#include "codegen/codegen.h"
#include "codegen/naming.h"

namespace vorn::codegen {

namespace {

// Each REFUSAL entry of the .def file expands to one row: the enumerator, its spelling turned into
// a string by #, and the text. The array's size is deduced from the entries, so a new rule needs
// no count changed here.
constexpr std::array kRows = {
#define REFUSAL(id, text) RuleRow{Rule::id, #id, text},
#include "codegen/refusals.def"
#undef REFUSAL
};

}  // namespace

std::span<const RuleRow> Rules() { return kRows; }

// The enumerator's value is the index, with no search. This holds only while the entries of
// refusals.def stand in the order of Rule's values, counted from 0 without gaps.
const RuleRow& RowOf(Rule rule) { return kRows[static_cast<std::size_t>(rule)]; }

// The phrases carry their own article, ready to stand inside a sentence, and are views of string
// literals, so they outlive the node. The node must not be null.
std::string_view constructWords(const ast::Node* n) {
  using ast::NodeKind;
  switch (n->kind()) {
    case NodeKind::Block: return "a block";
    case NodeKind::IntLiteral: return "an Int literal";
    case NodeKind::FloatLiteral: return "a Float literal";
    case NodeKind::StringLiteral: return "a string literal";
    case NodeKind::BoolLiteral: return "a Bool literal";
    case NodeKind::UnitLiteral: return "()";
    case NodeKind::ListLiteral: return "a list literal";
    case NodeKind::MapLiteral: return "a map literal";
    case NodeKind::RegexLiteral: return "a regex literal";
    case NodeKind::IdentExpr: return "a variable";
    case NodeKind::PascalExpr: return "a capitalised name";
    case NodeKind::QualifiedExpr: return "a qualified name";
    case NodeKind::BinaryExpr: return "an operator expression";
    case NodeKind::UnaryExpr: return "a unary operator expression";
    case NodeKind::CallExpr: return "a call";
    case NodeKind::IndexExpr: return "an index expression";
    case NodeKind::FieldExpr: return "a field access";
    case NodeKind::CaptureExpr: return "a capture read";
    case NodeKind::RangeExpr: return "a range";
    case NodeKind::IfExpr: return "an if expression";
    case NodeKind::MatchExpr: return "a match expression";
    case NodeKind::LambdaExpr: return "a lambda";
    case NodeKind::QuestionExpr: return "a ? expression";
    case NodeKind::LiteralPattern: return "a literal pattern";
    case NodeKind::WildcardPattern: return "a wildcard pattern";
    case NodeKind::BindingPattern: return "a binding pattern";
    case NodeKind::VariantPattern: return "a variant pattern";
    case NodeKind::HatchStmt: return "a hatch statement";
    case NodeKind::SelectStmt: return "a select statement";
    case NodeKind::ForStmt: return "a for loop";
    case NodeKind::WhileStmt: return "a while loop";
    case NodeKind::ReturnStmt: return "a return";
    case NodeKind::DeclStmt: return "a declaration";
    // A kind without a phrase of its own still gets usable words, so a new node kind needs no
    // change here to compile.
    default: return "this construct";
  }
}

namespace {

// ---- concurrency check ------------------------------------------------------

const ast::Node* firstConcurrencyInBlock(const ast::Block* b);

// Classes and enums are searched through their subs; any other declaration yields null. It and the
// block walk call each other, so a sub declared inside another sub's body is reached too.
const ast::Node* firstConcurrencyDecl(const ast::Node* d) {
  if (auto* s = ast::dynCast<ast::SubDecl>(d)) return firstConcurrencyInBlock(s->Body);
  // The return type is spelt out because the two returns, a node pointer and nullptr, would
  // otherwise deduce different types.
  auto inSubs = [](const std::vector<ast::SubDecl*>& subs) -> const ast::Node* {
    for (const ast::SubDecl* s : subs)
      if (const ast::Node* n = firstConcurrencyInBlock(s->Body)) return n;
    return nullptr;
  };
  if (auto* c = ast::dynCast<ast::ClassDecl>(d)) return inSubs(c->Subs);
  if (auto* e = ast::dynCast<ast::EnumDecl>(d)) return inSubs(e->Subs);
  return nullptr;
}

// Depth first in source order, so the earliest match is the one reported: for a while loop holding
// a for loop that holds a hatch, two nested calls hand that hatch back up. A null block counts as
// empty.
const ast::Node* firstConcurrencyInBlock(const ast::Block* b) {
  if (!b) return nullptr;
  for (const ast::Node* s : b->Stmts) {
    const ast::Node* found = nullptr;
    switch (s->kind()) {
      case ast::NodeKind::HatchStmt:
      case ast::NodeKind::SelectStmt: return s;
      case ast::NodeKind::ForStmt: found = firstConcurrencyInBlock(ast::cast<ast::ForStmt>(s)->Body); break;
      case ast::NodeKind::WhileStmt: found = firstConcurrencyInBlock(ast::cast<ast::WhileStmt>(s)->Body); break;
      case ast::NodeKind::Block: found = firstConcurrencyInBlock(ast::cast<ast::Block>(s)); break;
      case ast::NodeKind::DeclStmt: found = firstConcurrencyDecl(ast::cast<ast::DeclStmt>(s)->Decl); break;
      // Other statements are not entered, so a block inside an expression, such as a lambda's
      // body, is not searched.
      default: break;
    }
    if (found) return found;
  }
  return nullptr;
}

const ast::Node* firstConcurrencyStmt(const ast::Program* p) {
  for (const ast::Node* d : p->Decls)
    if (const ast::Node* n = firstConcurrencyDecl(d)) return n;
  return nullptr;
}

// The walk above follows the statements the checker's own rejection of
// concurrency follows, so a program that reaches this was never checked.
Refused concurrencyRefusal(const ast::Node* n) {
  // The literal is split after each \xa7 because a hex escape takes in every hex digit that
  // follows: joined to 17 it would read as \xa717. The two bytes are the section sign in UTF-8.
  return Refused{Rule::internal, pos(n) +
                                     ": codegen does not support concurrency; hatch, select, Chan[T], and channel "
                                     "operations are post-v0 (\xc2\xa7"
                                     "17, \xc2\xa7"
                                     "21)"};
}

}  // namespace

// The root program comes before the modules, and the first match ends the search, so one refusal
// is returned however many statements would qualify.
std::optional<Refused> checkConcurrency(const ast::Program* root, const std::vector<Module>& modules) {
  if (const ast::Node* n = firstConcurrencyStmt(root)) return concurrencyRefusal(n);
  for (const Module& m : modules)
    if (const ast::Node* n = firstConcurrencyStmt(m.Prog)) return concurrencyRefusal(n);
  return std::nullopt;
}

}  // namespace vorn::codegen
