// The child visitor: which children each node kind hands on, in what order,
// and that a visitor returning false stops the walk. Trees come from the
// parser so that the child lists are checked against the shapes it builds.
#include "ast/children.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser.h"
#include "text/format.h"

namespace vorn::ast {
namespace {

// Parses short sources and compares the resulting trees, flattened to text, with expected strings.
// Source goes through programShape to the parser, then shape recurses with forEachChild and writes
// the kind names that shortName trims. bodyShape wraps statements in a sub and cuts the wrapper
// off the result again. The table tests compare such strings, while the last two tests call
// forEachChild directly to check line numbers and early stopping.
std::string shortName(const Node* n) {
  std::string_view k = kindName(n->kind());
  if (k.starts_with("*ast.")) k.remove_prefix(5);
  return std::string(k);
}

// Pre-order, a node's children in parentheses after it.
void shape(const Node* n, std::string& out) {
  out += shortName(n);
  // Children are gathered apart from out, so that a leaf gets no empty parentheses. A call with
  // two identifiers fills inner with "IdentExpr IdentExpr" and ends as "CallExpr(IdentExpr
  // IdentExpr)".
  std::string inner;
  // This visitor returns nothing, and the walk then goes on through all the children.
  forEachChild(n, [&](const Node* c) {
    if (!inner.empty()) inner += ' ';
    shape(c, inner);
  });
  if (!inner.empty()) out += "(" + inner + ")";
}

// The shape of a parsed program, or its parse errors.
std::string programShape(const std::string& src) {
  parser::Parser p = parser::New(src);
  Program* prog = p.ParseProgram();
  // The error text becomes the result, so a source that does not parse shows up as a readable
  // mismatch in the caller's comparison.
  if (p.HasErrors() || !prog) return "parse error: " + p.Errors().at(0).String();
  std::string out;
  shape(prog, out);
  return out;
}

// The shape of the statements of `sub main() { ... }`.
std::string bodyShape(const std::string& inner) {
  const std::string whole = programShape("sub main() {" + inner + "}");
  const std::string head = "Program(SubDecl(Block(";
  // A parse error comes back whole, and so does an empty body: its shape is
  // "Program(SubDecl(Block))", with no parenthesis after Block.
  if (!whole.starts_with(head)) return whole;
  // The 3 drops the parentheses that close Block, SubDecl and Program. For "return" the whole is
  // 35 characters and the head 22, which leaves the 10 of "ReturnStmt".
  return whole.substr(head.size(), whole.size() - head.size() - 3);
}

// In the tests that go through bodyShape, src is only the inside of a sub body and want leaves out
// the wrapper.
struct Case {
  std::string src;
  std::string want;
};

// Names, type parameters such as [T] and import paths are no nodes and do not appear. A sub hands
// on its parameters, then its return type, then its body, which is an expression instead of a
// Block in the "=" form.
TEST(AstChildren, DeclarationsAndTheirParts) {
  const std::vector<Case> cases = {
      {"import a::b\nsub f() {}", "Program(ImportDecl SubDecl(Block))"},
      {"sub f[T](@xs: List[T], $n): Option[T] = first(@xs)",
       "Program(SubDecl(Param(TypeExpr(TypeExpr)) Param TypeExpr(TypeExpr) CallExpr(IdentExpr IdentExpr)))"},
      {"class C { has $.x: Int has @!ys sub get($self) { return $self.x } }",
       "Program(ClassDecl(Field(TypeExpr) Field SubDecl(Param Block(ReturnStmt(FieldExpr(IdentExpr))))))"},
      {"enum E { A, C($v: Int, $w) sub f() = 1 }",
       "Program(EnumDecl(VariantDecl VariantDecl(Param(TypeExpr) Param) SubDecl(IntLiteral)))"},
      {"grammar G {\n  rule word { [a-z]+ }\n  token t { 'x' }\n}", "Program(GrammarDecl(Production Production))"},
  };
  for (const Case& c : cases) EXPECT_EQ(programShape(c.src), c.want) << "source: " << text::quote(c.src);
}

// Loop variables and the name a select arm binds are not children. The else of a select is a bare
// Block after the arms, with no SelectArm around it.
TEST(AstChildren, Statements) {
  const std::vector<Case> cases = {
      {"mut $x: Int = 1", "BindingStmt(TypeExpr IntLiteral)"},
      {"for $k, $v in %m { next($k) }", "ForStmt(IdentExpr Block(ExprStmt(CallExpr(IdentExpr IdentExpr))))"},
      {"while $c { }", "WhileStmt(IdentExpr Block)"},
      {"return", "ReturnStmt"},
      {"sub g($a) = $a", "DeclStmt(SubDecl(Param IdentExpr))"},
      {"hatch { work() }", "HatchStmt(Block(ExprStmt(CallExpr(IdentExpr))))"},
      {"select { $v = recv($c) { print($v) } send($c, 1) {} else { stop() } }",
       "SelectStmt(SelectArm(CallExpr(IdentExpr IdentExpr) Block(ExprStmt(CallExpr(IdentExpr IdentExpr)))) "
       "SelectArm(CallExpr(IdentExpr IdentExpr IntLiteral) Block) Block(ExprStmt(CallExpr(IdentExpr))))"},
  };
  for (const Case& c : cases) EXPECT_EQ(bodyShape(" " + c.src + " "), c.want) << "source: " << text::quote(c.src);
}

// A named argument hands on only its value, after the positional ones. Regex splices give their
// expressions directly, and an else-if chain is flattened into condition and Block pairs under a
// single IfExpr.
TEST(AstChildren, Expressions) {
  const std::vector<Case> cases = {
      {"[1, 2.5, \"s {x}\", true, ()]", "ListLiteral(IntLiteral FloatLiteral StringLiteral BoolLiteral UnitLiteral)"},
      {"{\"a\": $x, b: [1]}", "MapLiteral(MapPair(StringLiteral IdentExpr) MapPair(IdentExpr ListLiteral(IntLiteral)))"},
      {"/a<{$p}>b<{f()}>/", "RegexLiteral(IdentExpr CallExpr(IdentExpr))"},
      {"-$a + $b", "BinaryExpr(UnaryExpr(IdentExpr) IdentExpr)"},
      {"f($a, 2, k: $b)(3)", "CallExpr(CallExpr(IdentExpr IdentExpr IntLiteral IdentExpr) IntLiteral)"},
      {"Point(x: 1, y: Origin)", "CallExpr(PascalExpr IntLiteral PascalExpr)"},
      {"io::print(%m{\"k\"})", "CallExpr(QualifiedExpr IndexExpr(IdentExpr StringLiteral))"},
      {"@xs[0].name", "FieldExpr(IndexExpr(IdentExpr IntLiteral))"},
      {"$m<year>", "CaptureExpr(IdentExpr)"},
      {"0..<$n", "RangeExpr(IntLiteral IdentExpr)"},
      {"f()?", "QuestionExpr(CallExpr(IdentExpr))"},
      {"if $a { 1 } else if $b { 2 } else if $c { } else { 3 }",
       "IfExpr(IdentExpr Block(ExprStmt(IntLiteral)) IdentExpr Block(ExprStmt(IntLiteral)) IdentExpr Block "
       "Block(ExprStmt(IntLiteral)))"},
      {"if $a { }", "IfExpr(IdentExpr Block)"},
      {"sub ($x: Int): Int { return $x }", "LambdaExpr(Param(TypeExpr) TypeExpr Block(ReturnStmt(IdentExpr)))"},
      {"sub ($x) = $x + 1", "LambdaExpr(Param BinaryExpr(IdentExpr IntLiteral))"},
      // The implicit `$_` of a braced lambda is no Param node.
      {"{ print($_) }", "LambdaExpr(Block(ExprStmt(CallExpr(IdentExpr IdentExpr))))"},
  };
  // Each row is an expression used as a statement, so the ExprStmt around it is added here and not
  // repeated in the table.
  for (const Case& c : cases) EXPECT_EQ(bodyShape(" " + c.src + " "), "ExprStmt(" + c.want + ")")
                                  << "source: " << text::quote(c.src);
}

TEST(AstChildren, MatchArmsAndPatterns) {
  // An arm hands on its pattern, then its guard if it has one, then its body. The first arm has a
  // guard, the other two do not.
  EXPECT_EQ(bodyShape(" match $v { Some($x) if $x > 0 { 1 } Pair(_, 2, Some(\"s\")) {} _ { 3 } } "),
            "ExprStmt(MatchExpr(IdentExpr "
            "MatchArm(VariantPattern(BindingPattern) BinaryExpr(IdentExpr IntLiteral) Block(ExprStmt(IntLiteral))) "
            "MatchArm(VariantPattern(WildcardPattern LiteralPattern(IntLiteral) "
            "VariantPattern(LiteralPattern(StringLiteral))) Block) "
            "MatchArm(WildcardPattern Block(ExprStmt(IntLiteral)))))");
}

// Children are handed on as the tree holds them: the visitor sees the same
// nodes, with their own positions.
TEST(AstChildren, PreOrderPositions) {
  parser::Parser p = parser::New("sub main() {\n  $x = [1,\n    f(2)]\n  print($x)\n}\n");
  Program* prog = p.ParseProgram();
  ASSERT_FALSE(p.HasErrors());
  std::vector<std::string> seen;
  // A lambda cannot name itself, so it is passed in as self. The return type is spelled out
  // because the body calls itself before a type could be deduced.
  auto walk = [&](auto& self, const Node* n) -> void {
    // Recording the node before visiting its children is what makes the order pre-order.
    seen.push_back(shortName(n) + "@" + std::to_string(n->Pos.Line));
    forEachChild(n, [&](const Node* c) { self(self, c); });
  };
  walk(walk, prog);
  const std::vector<std::string> want = {"Program@1",    "SubDecl@1",  "Block@1",      "BindingStmt@2",
                                         "ListLiteral@2", "IntLiteral@2", "CallExpr@3",  "IdentExpr@3",
                                         "IntLiteral@3", "ExprStmt@4", "CallExpr@4",   "IdentExpr@4",
                                         "IdentExpr@4"};
  EXPECT_EQ(seen, want);
}

TEST(AstChildren, FalseStopsTheVisit) {
  parser::Parser p = parser::New("sub main() { f(1, 2, 3, k: 4) }");
  Program* prog = p.ParseProgram();
  ASSERT_FALSE(p.HasErrors());
  // Walks down to the call itself: the only declaration, the first statement of its body, and that
  // statement's expression.
  const Node* call = cast<ExprStmt>(cast<SubDecl>(prog->Decls.at(0))->Body->Stmts.at(0))->Expr;
  std::vector<std::string> seen;
  bool finished = forEachChild(call, [&](const Node* c) {
    // The child is recorded before the answer is given, so "2", which stops the visit, is still in
    // seen, while 3 and 4 are not.
    seen.push_back(c->String());
    return c->String() != "2";
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(seen, (std::vector<std::string>{"f", "1", "2"}));
  int all = 0;
  // The counter is above zero after each increment, so this visitor returns true each time and
  // sees all five children: the callee, three positional arguments and the value of k.
  EXPECT_TRUE(forEachChild(call, [&](const Node*) { return ++all > 0; }));
  EXPECT_EQ(all, 5);
}

}  // namespace
}  // namespace vorn::ast
