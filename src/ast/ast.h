// The syntax tree: 49 node records under one base `Node` with a kind tag, plus
// the two position-less helper records `ElseIf` and `RegexPart`. The parser
// builds it; the type checker, the interpreter and the C back end read it and
// share its nodes by identity, so nodes live in the arena of ast/arena.h and
// never change after they are built.
//
// Categories: `Decl`, `Expr`, `Stmt` and `Pattern` are predicates on the kind
// (isDecl, isExpr, ...); a Block is both a statement and an expression. Fields
// that hold "any expression" are typed with the alias Expr* (likewise Stmt*,
// Decl*, Pattern*), which is Node*. Downcast with isa<T>/cast<T>/dynCast<T>.
// Optional fields are null when absent.
//
// One X-macro list yields the kind enum, the "*ast.X" names of messages and
// the category table. Tested by tests/unit/ast_test.cpp.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ast/arena.h"
#include "token/token.h"

namespace vorn::peg {
struct Checked;
}

namespace vorn::ast {

using token::Position;

// X(record, categories)
#define VORN_AST_NODES(X)                                            \
  X(Program, kCatDecl)                                               \
  X(ImportDecl, kCatDecl)                                            \
  X(SubDecl, kCatDecl)                                               \
  X(ClassDecl, kCatDecl)                                             \
  X(EnumDecl, kCatDecl)                                              \
  X(GrammarDecl, kCatDecl)                                           \
  X(Param, 0)                                                        \
  X(Field, 0)                                                        \
  X(VariantDecl, 0)                                                  \
  X(Production, 0)                                                   \
  X(TypeExpr, 0)                                                     \
  X(Block, kCatStmt | kCatExpr)                                      \
  X(BindingStmt, kCatStmt)                                           \
  X(ExprStmt, kCatStmt)                                              \
  X(DeclStmt, kCatStmt)                                              \
  X(ForStmt, kCatStmt)                                               \
  X(WhileStmt, kCatStmt)                                             \
  X(ReturnStmt, kCatStmt)                                            \
  X(HatchStmt, kCatStmt)                                             \
  X(SelectStmt, kCatStmt)                                            \
  X(SelectArm, 0)                                                    \
  X(IntLiteral, kCatExpr)                                            \
  X(FloatLiteral, kCatExpr)                                          \
  X(StringLiteral, kCatExpr)                                         \
  X(BoolLiteral, kCatExpr)                                           \
  X(UnitLiteral, kCatExpr)                                           \
  X(ListLiteral, kCatExpr)                                           \
  X(MapLiteral, kCatExpr)                                            \
  X(RegexLiteral, kCatExpr)                                          \
  X(IdentExpr, kCatExpr)                                             \
  X(PascalExpr, kCatExpr)                                            \
  X(QualifiedExpr, kCatExpr)                                         \
  X(BinaryExpr, kCatExpr)                                            \
  X(UnaryExpr, kCatExpr)                                             \
  X(CallExpr, kCatExpr)                                              \
  X(IndexExpr, kCatExpr)                                             \
  X(FieldExpr, kCatExpr)                                             \
  X(CaptureExpr, kCatExpr)                                           \
  X(RangeExpr, kCatExpr)                                             \
  X(IfExpr, kCatExpr)                                                \
  X(MatchExpr, kCatExpr)                                             \
  X(LambdaExpr, kCatExpr)                                            \
  X(QuestionExpr, kCatExpr)                                          \
  X(MapPair, 0)                                                      \
  X(MatchArm, 0)                                                     \
  X(LiteralPattern, kCatPattern)                                     \
  X(WildcardPattern, kCatPattern)                                    \
  X(BindingPattern, kCatPattern)                                     \
  X(VariantPattern, kCatPattern)

enum class NodeKind : std::uint8_t {
#define VORN_AST_ENUM(name, cats) name,
  VORN_AST_NODES(VORN_AST_ENUM)
#undef VORN_AST_ENUM
};

inline constexpr int kNumNodeKinds = static_cast<int>(NodeKind::VariantPattern) + 1;

// "*ast.RangeExpr": how messages name a kind of node.
std::string_view kindName(NodeKind k);

struct Node {
  Position Pos;  // line 0: made without a position

  NodeKind kind() const { return kind_; }
  Position Start() const { return Pos; }
  void SetPos(Position p) { Pos = p; }
  // A slot the interpreter caches one fact of the node in (the symbol id of
  // the name it spells, a cached literal); 0 until set. It is no part of the
  // tree's content, which never changes, and fits in the record's padding.
  mutable std::uint32_t evalCache = 0;
  // The parenthesised prefix form (debugging, tests, TypeExpr in messages).
  std::string String() const;

 protected:
  explicit Node(NodeKind k) : kind_(k) {}
  ~Node() = default;

 private:
  NodeKind kind_;
};

// Category aliases: documentation of what a field may hold.
using Expr = Node;
using Stmt = Node;
using Decl = Node;
using Pattern = Node;

bool isDecl(const Node* n);
bool isExpr(const Node* n);
bool isStmt(const Node* n);
bool isPattern(const Node* n);

template <class T>
bool isa(const Node* n) {
  return n && n->kind() == T::kKind;
}
template <class T>
T* cast(Node* n) {
  assert(isa<T>(n));
  return static_cast<T*>(n);
}
template <class T>
const T* cast(const Node* n) {
  assert(isa<T>(n));
  return static_cast<const T*>(n);
}
template <class T>
T* dynCast(Node* n) {
  return isa<T>(n) ? static_cast<T*>(n) : nullptr;
}
template <class T>
const T* dynCast(const Node* n) {
  return isa<T>(n) ? static_cast<const T*>(n) : nullptr;
}

#define VORN_AST_RECORD(name) \
  static constexpr NodeKind kKind = NodeKind::name; \
  name() : Node(kKind) {}

// ---- declarations and their parts -------------------------------------------

struct TypeExpr : Node {
  VORN_AST_RECORD(TypeExpr)
  std::string Name;
  std::vector<TypeExpr*> Params;  // Name[P1, P2]
};

struct Param : Node {
  VORN_AST_RECORD(Param)
  std::string Name;             // sigil name, "$x"
  TypeExpr* TypeAnn = nullptr;  // optional
};

struct Block;

struct SubDecl : Node {
  VORN_AST_RECORD(SubDecl)
  bool Pub = false;
  std::string Name;
  std::vector<std::string> TypeParams;
  std::vector<Param*> Params;
  TypeExpr* RetType = nullptr;  // optional
  Block* Body = nullptr;        // absent for `sub f() = expr`
  Expr* ExprBody = nullptr;     // present only for `sub f() = expr`
};

struct Field : Node {
  VORN_AST_RECORD(Field)
  std::string Name;  // "$.x" (public) or "$!x" (private)
  TypeExpr* TypeAnn = nullptr;
};

struct VariantDecl : Node {
  VORN_AST_RECORD(VariantDecl)
  std::string Name;
  std::vector<Param*> Params;  // empty for a variant without payload
};

struct Production : Node {
  VORN_AST_RECORD(Production)
  std::string Kind;  // "rule", "token" or "regex"
  std::string Name;
  std::string Body;  // the raw body; the grammar-body parser reads it later
};

struct ImportDecl : Node {
  VORN_AST_RECORD(ImportDecl)
  std::vector<std::string> Path;  // import a::b::c
};

struct Program : Node {
  VORN_AST_RECORD(Program)
  std::vector<ImportDecl*> Imports;
  std::vector<Decl*> Decls;  // sub, class, enum and grammar declarations
};

struct ClassDecl : Node {
  VORN_AST_RECORD(ClassDecl)
  bool Pub = false;
  std::string Name;
  std::vector<std::string> TypeParams;
  std::vector<Field*> Fields;
  std::vector<SubDecl*> Subs;
};

struct EnumDecl : Node {
  VORN_AST_RECORD(EnumDecl)
  bool Pub = false;
  std::string Name;
  std::vector<std::string> TypeParams;
  std::vector<VariantDecl*> Variants;
  std::vector<SubDecl*> Subs;
};

struct GrammarDecl : Node {
  VORN_AST_RECORD(GrammarDecl)
  bool Pub = false;
  std::string Name;
  std::vector<Production*> Productions;
  // The bodies parsed and checked once by the parser that read them, for
  // the interpreter and the back end alike. A grammar at fault keeps what
  // was found instead of failing the module: it is refused when it is
  // declared (or built), as before. Null for a node made by hand. No printed
  // form.
  std::shared_ptr<const peg::Checked> Peg;
};

// ---- statements -------------------------------------------------------------

struct Block : Node {  // a statement and an expression
  VORN_AST_RECORD(Block)
  std::vector<Stmt*> Stmts;
};

struct BindingStmt : Node {
  VORN_AST_RECORD(BindingStmt)
  bool Mut = false;
  std::string Name;
  TypeExpr* TypeAnn = nullptr;
  Expr* Init = nullptr;
};

struct ExprStmt : Node {
  VORN_AST_RECORD(ExprStmt)
  Node* Expr = nullptr;
};

struct DeclStmt : Node {
  VORN_AST_RECORD(DeclStmt)
  Node* Decl = nullptr;  // a nested sub, class or enum
};

struct ForStmt : Node {
  VORN_AST_RECORD(ForStmt)
  std::vector<std::string> Vars;  // one or two sigil names
  Expr* Iter = nullptr;
  Block* Body = nullptr;
};

struct WhileStmt : Node {
  VORN_AST_RECORD(WhileStmt)
  Expr* Cond = nullptr;
  Block* Body = nullptr;
};

struct ReturnStmt : Node {
  VORN_AST_RECORD(ReturnStmt)
  Expr* Value = nullptr;  // optional
};

struct HatchStmt : Node {
  VORN_AST_RECORD(HatchStmt)
  Block* Body = nullptr;
};

struct SelectArm : Node {
  VORN_AST_RECORD(SelectArm)
  std::string Bind;  // sigil name or empty
  Expr* Op = nullptr;
  Block* Body = nullptr;
};

struct SelectStmt : Node {
  VORN_AST_RECORD(SelectStmt)
  std::vector<SelectArm*> Arms;
  Block* Else = nullptr;  // optional
};

// ---- expressions ------------------------------------------------------------

struct IntLiteral : Node {
  VORN_AST_RECORD(IntLiteral)
  std::int64_t Value = 0;
};

struct FloatLiteral : Node {
  VORN_AST_RECORD(FloatLiteral)
  double Value = 0;
};

// One piece of an interpolating string literal that is looked up when the
// literal is built: a sigil name (`$x`, `@l`, `%m`), whose node is the
// IdentExpr of that name, or a braced `{...}` expression. The parser builds
// both once; their nodes carry their own positions in the file, counted as
// the lexer counts (the sigil, or the expression's first token inside the
// braces). A braced piece that does not parse keeps its first error instead
// of failing the module: the literal fails where and when it is used, as a
// program may never reach it. No printed form.
struct InterpPiece {
  std::size_t Begin = 0;  // byte offset in the literal's Value of the sigil or the "{"
  std::size_t End = 0;    // byte offset just after the name or the matching "}"
  bool Braced = false;
  std::string Text;       // a name with its sigil; or the text between the braces
  Node* Expr = nullptr;   // the IdentExpr of a name; the braced expression, null when it does not parse
  // A braced piece that does not parse: its first error, printed "L:C: msg"
  // with the position counted from the piece's own text (line 1, column 1
  // just after the "{"); may be empty when Expr is null.
  std::string Error;
};

struct StringLiteral : Node {
  VORN_AST_RECORD(StringLiteral)
  std::string Value;  // between the quotes, escapes and interpolations as written
  bool Raw = false;   // single-quoted
  // The pieces in source order, up to an unclosed "{"; empty for a raw
  // literal. The text between them is literal text with its escapes.
  std::vector<InterpPiece*> Pieces;
  // The byte offset of a "{" that no "}" closes, where the pieces stop and
  // the literal fails when it is used; npos when there is none.
  std::size_t Unclosed = std::string::npos;

  // The piece that begins at byte `begin` of Value, or null.
  const InterpPiece* PieceAt(std::size_t begin) const;
};

struct BoolLiteral : Node {
  VORN_AST_RECORD(BoolLiteral)
  bool Value = false;
};

struct UnitLiteral : Node {
  VORN_AST_RECORD(UnitLiteral)
};

struct ListLiteral : Node {
  VORN_AST_RECORD(ListLiteral)
  std::vector<Expr*> Elems;
};

struct MapPair : Node {
  VORN_AST_RECORD(MapPair)
  Expr* Key = nullptr;
  Expr* Value = nullptr;
};

struct MapLiteral : Node {
  VORN_AST_RECORD(MapLiteral)
  std::vector<MapPair*> Pairs;
};

// A piece of a spliced regex literal: pattern text (Expr null) or a splice
// <{expr}> (Text empty). No position, no printed form.
struct RegexPart {
  std::string Text;
  Node* Expr = nullptr;
};

struct RegexLiteral : Node {
  VORN_AST_RECORD(RegexLiteral)
  std::string Pattern;             // between the slashes
  std::vector<RegexPart*> Parts;  // empty without splices
};

struct IdentExpr : Node {
  VORN_AST_RECORD(IdentExpr)
  std::string Name;  // "x", "$x" or a private field "$!x"
};

struct PascalExpr : Node {
  VORN_AST_RECORD(PascalExpr)
  std::string Name;
};

struct QualifiedExpr : Node {
  VORN_AST_RECORD(QualifiedExpr)
  std::string Module;
  std::string Member;
};

struct BinaryExpr : Node {
  VORN_AST_RECORD(BinaryExpr)
  std::string Op;  // as written: "||", "+", "**", ...
  Expr* Left = nullptr;
  Expr* Right = nullptr;
};

struct UnaryExpr : Node {
  VORN_AST_RECORD(UnaryExpr)
  std::string Op;  // "!" or "-"
  Node* Expr = nullptr;
};

struct NamedArg {
  std::string Name;
  Expr* Value = nullptr;
};

struct CallExpr : Node {
  VORN_AST_RECORD(CallExpr)
  Expr* Callee = nullptr;
  std::vector<Expr*> Args;
  // The named arguments in source order, names distinct; empty when the call
  // has none (the table is absent).
  std::vector<NamedArg> Named;

  Expr* namedArg(std::string_view name) const;  // null when not given
};

struct IndexExpr : Node {
  VORN_AST_RECORD(IndexExpr)
  Expr* Object = nullptr;
  Expr* Index = nullptr;
  bool Map = false;  // x{k} rather than x[i]
};

struct FieldExpr : Node {
  VORN_AST_RECORD(FieldExpr)
  Expr* Object = nullptr;
  std::string Name;
};

struct CaptureExpr : Node {  // x<name>
  VORN_AST_RECORD(CaptureExpr)
  Expr* Object = nullptr;
  std::string Name;
};

struct RangeExpr : Node {
  VORN_AST_RECORD(RangeExpr)
  Expr* From = nullptr;
  Expr* To = nullptr;
  bool Open = false;  // ..< rather than ..
};

// One `else if` of an IfExpr. No position, no printed form of its own.
struct ElseIf {
  Expr* Cond = nullptr;
  Block* Then = nullptr;
};

struct IfExpr : Node {
  VORN_AST_RECORD(IfExpr)
  Expr* Cond = nullptr;
  Block* Then = nullptr;
  std::vector<ElseIf*> ElseIfs;
  Block* Else = nullptr;  // optional
};

struct MatchArm : Node {
  VORN_AST_RECORD(MatchArm)
  Node* Pattern = nullptr;
  Expr* Guard = nullptr;  // optional
  Block* Body = nullptr;
};

struct MatchExpr : Node {
  VORN_AST_RECORD(MatchExpr)
  Expr* Subject = nullptr;
  std::vector<MatchArm*> Arms;
};

struct LambdaExpr : Node {
  VORN_AST_RECORD(LambdaExpr)
  std::vector<Param*> Params;
  TypeExpr* RetType = nullptr;  // optional
  Block* Body = nullptr;        // exactly one of Body and ExprBody
  Expr* ExprBody = nullptr;
};

struct QuestionExpr : Node {  // postfix ?
  VORN_AST_RECORD(QuestionExpr)
  Node* Expr = nullptr;
};

// ---- patterns ---------------------------------------------------------------

struct LiteralPattern : Node {
  VORN_AST_RECORD(LiteralPattern)
  Expr* Value = nullptr;  // Int, Float, Str, Bool or Unit literal
};

struct WildcardPattern : Node {
  VORN_AST_RECORD(WildcardPattern)
};

struct BindingPattern : Node {
  VORN_AST_RECORD(BindingPattern)
  std::string Name;
};

struct VariantPattern : Node {
  VORN_AST_RECORD(VariantPattern)
  std::string Name;
  std::vector<Pattern*> Fields;  // empty for a bare name
};

#undef VORN_AST_RECORD

}  // namespace vorn::ast
