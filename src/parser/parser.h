// The parser: recursive descent over the whole token list of one text, built
// into the syntax tree of ast/ast.h (nodes in the current ast arena). A syntax
// error abandons the construct being parsed; the three entry points are the
// recovery points: ParseProgram stops at the first error, ParseStatements
// drops the failing statement and resynchronises, ParseExpr gives up. The
// lexer's errors come first in the error list.
//
// Nesting depth is bounded (kMaxNesting): deeper input is a syntax error, not
// a stack overflow, on an ordinary 8 MiB stack.
// Tested by tests/unit/parser_*_test.cpp and fuzz/parser_fuzz.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "token/token.h"

namespace vorn::parser {

struct Error {
  token::Position Pos;
  std::string Msg;

  std::string String() const;  // "%d:%d: %s"
};

// How many nested constructs (expressions, blocks, types, patterns, regex
// splices) one parse accepts; see the depth guard in parser.cpp.
inline constexpr int kMaxNesting = 1000;
// How deep one syntax tree may be. A chain of binary operators or of
// postfix calls and fields is parsed by a loop, not by nesting, yet it
// builds a tree as deep as the chain is long, which the checker, the
// interpreter and the back end walk recursively: a deeper tree is refused
// after the parse, at the start of the expression that goes too deep.
inline constexpr int kMaxTreeDepth = 200000;

class Parser {
 public:
  // A whole module; null on a syntax error (the Program is still returned when
  // only the lexer reported errors).
  ast::Program* ParseProgram();
  // The statements of one interactive line, leaving out those that failed.
  std::vector<ast::Stmt*> ParseStatements();
  // One expression followed only by separators; null on a syntax error.
  ast::Expr* ParseExpr();

  bool HasErrors() const { return !errors_.empty(); }
  // The lexer's errors (as many as it keeps), then the syntax errors.
  const std::vector<Error>& Errors() const { return errors_; }
  // Every error, the lexer's errors that it did not keep included.
  std::size_t ErrorCount() const { return errors_.size() + omitted_; }

 private:
  friend Parser New(std::string_view text, token::Position start);
  friend class Grammar;
  Parser(std::string_view text, int nesting, token::Position start = {1, 1});

  std::vector<token::Token> toks_;  // EOF last
  std::size_t pos_ = 0;
  std::vector<Error> errors_;
  std::size_t omitted_ = 0;   // lexical errors counted but not kept
  int blockDepth_ = 0;        // open blocks and bodies: lets startsStmt end a statement
  int stopAtBlockBrace_ = 0;  // a "{" after an operand opens the following block
  int nesting_ = 0;           // depth guard
  // Per token: 1 where a "{" would begin a map literal (the map-or-block
  // decision, computed for all braces in one pass).
  std::vector<unsigned char> braceMap_;
};

// Lexes the whole text; its errors start the error list. `start` is where
// the text stands in a larger one: positions count on from there.
Parser New(std::string_view text, token::Position start = {1, 1});

}  // namespace vorn::parser
