// Internal to the parser: the grammar functions over one Parser's state, shared
// by statements.cpp (modules, declarations, statements, blocks) and
// expressions.cpp (expressions, types, patterns, literals). Not installed for
// other packages.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "parser/parser.h"
#include "token/token.h"

namespace vorn::parser {

// Raised to abandon the construct being parsed; caught only by the recovery
// points of the entry functions.
struct Bailout {
  Error err;
};

// Sets a counter for one scope and puts the old value back on every way out,
// unwinding included.
class CounterScope {
 public:
  CounterScope(int& counter, int value) : counter_(counter), saved_(counter) { counter = value; }
  ~CounterScope() { counter_ = saved_; }
  CounterScope(const CounterScope&) = delete;
  CounterScope& operator=(const CounterScope&) = delete;

 private:
  int& counter_;
  int saved_;
};

class Grammar {
 public:
  explicit Grammar(Parser& p) : p_(p) {}

  // ---- cursor (statements.cpp) ----
  const token::Token& cur() const { return p_.toks_[p_.pos_]; }
  token::Kind curKind() const { return cur().Kind; }
  bool is(token::Kind k) const { return curKind() == k; }
  token::Kind peekKind(int ahead) const;
  const token::Token& next();
  bool accept(token::Kind k);
  const token::Token& expect(token::Kind k);
  [[noreturn]] void fail(token::Position pos, std::string msg) const;
  void skipSeparators();
  static std::string describe(const token::Token& t);  // "%s %q" of kind and text

  template <class T>
  T* node(token::Position pos) {
    T* n = ast::make<T>();
    n->Pos = pos;
    return n;
  }

  // One more level of nesting for the scope's life; fails past kMaxNesting.
  class Nested {
   public:
    explicit Nested(Grammar& g);
    ~Nested() { --g_.p_.nesting_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Grammar& g_;
  };

  // ---- modules, declarations, statements (statements.cpp) ----
  ast::Program* parseProgram();
  ast::ImportDecl* parseImport();
  ast::Decl* parseTopDecl();
  ast::SubDecl* parseSubDecl(bool pub);
  std::vector<std::string> parseTypeParams();
  std::vector<ast::Param*> parseParams();
  ast::ClassDecl* parseClassDecl(bool pub);
  ast::Field* parseField();
  ast::EnumDecl* parseEnumDecl(bool pub);
  ast::VariantDecl* parseVariant();
  ast::GrammarDecl* parseGrammarDecl(bool pub);
  ast::Production* parseProduction();
  bool startsDeclStmt() const;
  ast::Stmt* parseStmt();
  ast::Stmt* parseBinding();
  ast::Stmt* parseFor();
  ast::Stmt* parseWhile();
  ast::Stmt* parseReturn();
  ast::Stmt* parseSelect();
  ast::Block* parseBlock();
  void endStmt();
  static bool startsStmt(token::Kind k);
  void synchronize();

  // ---- expressions, types, patterns, literals (expressions.cpp) ----
  ast::Expr* parseExpr();
  ast::Expr* parseExprBeforeBlock();
  ast::Expr* parseBracketedExpr();
  ast::Expr* parseBinary(int minPrec);
  ast::Expr* parseUnary();
  ast::Expr* parsePostfix();
  ast::Expr* parsePrimary();
  ast::Expr* parseSigilPrimary();
  void parseArgs(ast::CallExpr* call);
  bool braceIsMap();
  ast::Expr* parseListLiteral();
  ast::Expr* parseMapLiteral();
  ast::Expr* parseLambdaExpr();
  ast::Expr* parseIfExpr();
  ast::Expr* parseMatchExpr();
  ast::TypeExpr* parseType();
  ast::Pattern* parsePattern();
  ast::Expr* parseStringLiteral(const token::Token& t);
  void parseInterpPieces(ast::StringLiteral& lit, token::Position quote);
  ast::Expr* parseRegexLiteral(const token::Token& t);
  std::vector<ast::RegexPart*> parseRegexParts(std::string_view pattern, token::Position pos);
  ast::Expr* parseSplice(std::string_view text, token::Position pos);
  ast::Expr* intLiteral(const token::Token& t);
  ast::Expr* floatLiteral(const token::Token& t);

 private:
  Parser& p_;
};

// Where the splice <{ ... }> that starts before `from` ends: the index of the
// closing "}" and of the ">" after it; found false when there is none.
struct SpliceEnd {
  std::size_t close = 0;
  std::size_t gt = 0;
  bool found = false;
};
SpliceEnd findRegexSpliceEnd(std::string_view pattern, std::size_t from);

// The map-or-block decision for every "{" of a token list (1: map literal).
std::vector<unsigned char> braceMapOf(const std::vector<token::Token>& toks);

}  // namespace vorn::parser
