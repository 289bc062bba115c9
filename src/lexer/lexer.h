// The lexer turns one source text into its tokens, ending with EOF, and
// collects its lexical errors. It decides three things the parser relies on:
// line ends are NEWLINE tokens only outside brackets, a slash divides or starts
// a regex literal depending on the token before it, and the body of a grammar
// production is one raw RXBODY token. Every error yields one ILLEGAL token and
// lexing goes on, so a text always lexes to the end.
//
// Memory stays proportional to what the text holds, not to its size: past a
// fixed reservation the token list grows with the tokens, a valid text is
// read in place, and only the first kMaxErrors errors are kept (the rest are
// counted), so a file of garbage bytes does not cost a message per byte.
// Tested by tests/unit/lexer_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "token/token.h"

namespace vorn::lexer {

struct Error {
  token::Position Pos;
  std::string Msg;
};

// How many errors one lexer keeps; ErrorCount still counts every error.
inline constexpr std::size_t kMaxErrors = 1000;

class Lexer {
 public:
  // The next token; EOF at the end of the text and on every call after it.
  token::Token Next();
  // Every remaining token in order, EOF last.
  std::vector<token::Token> Tokens();
  // The lexical errors in the order found, the first kMaxErrors of them.
  const std::vector<Error>& Errors() const { return errors_; }
  // The errors kept, for a caller that takes over the list.
  std::vector<Error> TakeErrors() { return std::move(errors_); }
  // Every error found, those past kMaxErrors included.
  std::size_t ErrorCount() const { return errorCount_; }

  // src_ may point into owned_, so a lexer stays where New made it.
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

 private:
  friend Lexer New(std::string_view text, token::Position start);
  Lexer(std::string_view text, token::Position start);

  std::int32_t runeAt(std::size_t i) const;
  std::size_t sizeAt(std::size_t i) const;
  std::int32_t cur() const { return runeAt(pos_); }
  std::int32_t peek(int ahead = 1) const;
  void advance();
  token::Position here() const { return {line_, col_}; }
  std::string_view textFrom(std::size_t start) const;

  token::Token scan();
  bool skipBlockComment(token::Token& out);
  void skipLineComment();
  token::Token illegal(token::Position p, std::string_view msg, std::string_view lexeme);
  token::Token unexpectedChar(token::Position p, std::int32_t c, std::string_view lexeme);
  token::Token lexSigil();
  token::Token lexIdent();
  token::Token lexNumber();
  void consumeDigits(bool (*test)(std::int32_t));
  token::Token lexDoubleString();
  token::Token lexRawString();
  token::Token lexOperator();
  token::Token lexRegex();
  bool skipRegexSplice(token::Position start, token::Token& out);
  bool skipRegexSpliceQuoted();
  token::Token lexRxBody();
  void skipRxBodyQuoted(std::int32_t close);

  std::string owned_;     // the text with invalid bytes replaced, when it had any
  std::string_view src_;  // valid UTF-8: the caller's text, or owned_
  std::size_t pos_ = 0;  // byte index of the current code point
  std::int64_t line_ = 1;
  std::int64_t col_ = 1;
  int depth_ = 0;  // open brackets of all three kinds, never below 0
  std::vector<Error> errors_;  // the first kMaxErrors errors
  std::size_t errorCount_ = 0;
  token::Kind prev_ = token::ILLEGAL;
  token::Kind prev2_ = token::ILLEGAL;
  bool rxPending_ = false;  // the next token is a production body
};

// A lexer over the text; each byte that starts no valid UTF-8 sequence reads
// as U+FFFD, in lexemes too. A valid text is not copied: it must outlive the
// lexer (tokens own their lexemes, so it need not outlive them), which is why
// a temporary string is refused.
// `start` is where the text stands in a larger one (a piece of a string
// literal in its file): positions count on from there.
Lexer New(std::string_view text, token::Position start = {1, 1});
inline Lexer New(const char* text) { return New(std::string_view(text)); }
Lexer New(std::string&& text, token::Position start = {1, 1}) = delete;

// The text without leading and trailing Unicode white space. Production bodies
// are trimmed this way; the parser and the driver trim with it too.
std::string_view trimSpace(std::string_view s);

}  // namespace vorn::lexer
