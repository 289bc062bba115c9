// The lexer: a hand-written scanner over UTF-8 bytes that counts columns in
// code points. `scan` skips blanks, comments and (inside brackets) line ends,
// then dispatches on the first code point; each lex* function reads one token.
// Errors go through `illegal`, which records the error and yields the ILLEGAL
// token; callers leave `pos_` where lexing should go on.
// Tested by tests/unit/lexer_test.cpp.
#include "lexer/lexer.h"

#include <algorithm>
#include <cstdio>

#include "text/format.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::lexer {

using token::Kind;
using token::Position;
using token::Token;

namespace {

constexpr std::int32_t kEnd = -1;

bool isAsciiLetter(std::int32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isAsciiDigit(std::int32_t c) { return c >= '0' && c <= '9'; }

bool isDecimal(std::int32_t c) {
  if (c < 0x80) return isAsciiDigit(c);
  return text::isDecimalDigit(static_cast<char32_t>(c));
}

// Emoji blocks that may begin an identifier.
bool isEmojiBase(std::int32_t c) {
  static constexpr std::int32_t ranges[][2] = {
      {0x2300, 0x23FF},   {0x2600, 0x26FF},   {0x2700, 0x27BF},   {0x2B00, 0x2BFF},
      {0x1F000, 0x1F0FF}, {0x1F100, 0x1F1FF}, {0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F},
      {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA00, 0x1FAFF},
  };
  for (const auto& r : ranges) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

// Joiners, keycap, variation selectors, skin tones and tags that may continue
// an identifier.
bool isEmojiMod(std::int32_t c) {
  return c == 0x200D || c == 0x20E3 || (c >= 0xFE0E && c <= 0xFE0F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

bool isIdentStart(std::int32_t c) {
  if (c < 0x80) return c == '_' || isAsciiLetter(c);
  return text::isLetter(static_cast<char32_t>(c)) || isEmojiBase(c);
}

bool isIdentCont(std::int32_t c) {
  if (c < 0x80) return c == '_' || isAsciiLetter(c) || isAsciiDigit(c);
  return isIdentStart(c) || isDecimal(c) || isEmojiMod(c);
}

bool isHexDigit(std::int32_t c) {
  return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBinaryDigit(std::int32_t c) { return c == '0' || c == '1'; }

bool isSpaceRune(char32_t r) {
  if (r < 0x80) return r == ' ' || (r >= '\t' && r <= '\r');
  return text::isWhiteSpace(r);
}

// The kinds after which "/" divides; after any other token it opens a regex.
bool slashDivides(Kind prev) {
  switch (prev) {
    case token::IDENT: case token::PASCAL: case token::SIGILNAME: case token::INT:
    case token::FLOAT: case token::STRING: case token::RAWSTRING: case token::REGEX:
    case token::TRUE: case token::FALSE: case token::RPAREN: case token::RBRACKET:
    case token::RBRACE: case token::QUESTION: case token::GT:
      return true;
    default:
      return false;
  }
}

// The length of the leading part of the text that is valid UTF-8.
std::size_t validPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) { ++i; continue; }
    const auto d = text::decodeRune(text, i);
    if (!d.valid) break;
    i += d.size;
  }
  return i;
}

// The text with every byte that starts no valid sequence replaced by U+FFFD,
// so that lexemes hold what the code points say; `valid` bytes are known good.
std::string replaceInvalid(std::string_view text, std::size_t valid) {
  std::string out(text.substr(0, valid));
  for (std::size_t i = valid; i < text.size();) {
    const auto d = text::decodeRune(text, i);
    if (d.valid) out.append(text.substr(i, d.size));
    else text::appendRune(out, text::kReplacementChar);
    i += d.size;
  }
  return out;
}

std::string unexpectedCharMessage(std::int32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
  return "unexpected character " + text::quoteRune(static_cast<char32_t>(c)) + " (U+" + hex + ")";
}

}  // namespace

Lexer::Lexer(std::string_view text, Position start) : src_(text), line_(start.Line), col_(start.Col) {
  const std::size_t valid = validPrefix(text);
  if (valid == text.size()) return;
  owned_ = replaceInvalid(text, valid);
  src_ = owned_;
}

Lexer New(std::string_view text, Position start) { return Lexer(text, start); }

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto d = text::decodeRune(s, begin);
    if (!d.valid || !isSpaceRune(d.rune)) break;
    begin += d.size;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const auto d = text::decodeRune(s, i);
    i += d.size;
    if (!d.valid || !isSpaceRune(d.rune)) end = i;
  }
  return s.substr(begin, end - begin);
}

// ---- cursor ----------------------------------------------------------------

std::int32_t Lexer::runeAt(std::size_t i) const {
  if (i >= src_.size()) return kEnd;
  const unsigned char c = static_cast<unsigned char>(src_[i]);
  if (c < 0x80) return c;
  return static_cast<std::int32_t>(text::decodeRune(src_, i).rune);
}

std::size_t Lexer::sizeAt(std::size_t i) const {
  if (static_cast<unsigned char>(src_[i]) < 0x80) return 1;
  return text::decodeRune(src_, i).size;
}

std::int32_t Lexer::peek(int ahead) const {
  std::size_t i = pos_;
  for (int n = 0; n < ahead; ++n) {
    if (i >= src_.size()) return kEnd;
    i += sizeAt(i);
  }
  return runeAt(i);
}

void Lexer::advance() {
  if (pos_ >= src_.size()) return;
  if (src_[pos_] == '\n') {
    ++line_;
    col_ = 1;
    ++pos_;
    return;
  }
  ++col_;
  pos_ += sizeAt(pos_);
}

std::string_view Lexer::textFrom(std::size_t start) const {
  return std::string_view(src_).substr(start, pos_ - start);
}

Token Lexer::illegal(Position p, std::string_view msg, std::string_view lexeme) {
  if (errorCount_++ < kMaxErrors) errors_.push_back({p, std::string(msg)});
  return {token::ILLEGAL, std::string(lexeme), p};
}

// The message is only formatted while errors are still kept: a text of
// garbage bytes lexes at the speed of a valid one.
Token Lexer::unexpectedChar(Position p, std::int32_t c, std::string_view lexeme) {
  if (errorCount_ >= kMaxErrors) return illegal(p, {}, lexeme);
  return illegal(p, unexpectedCharMessage(c), lexeme);
}

// ---- entry points ----------------------------------------------------------

Token Lexer::Next() {
  Token t = scan();
  prev2_ = prev_;
  prev_ = t.Kind;
  return t;
}

// Ordinary code has about one token per four bytes. The list is reserved for
// twice that: reserved pages that are never written cost nothing, while a
// list that moves to a block twice as big writes all its pages twice (which
// doubles the time of a 4 MiB module). The reservation stops at
// kReservedTokens (224 MiB): past that the list grows with the tokens, not
// with the text, as a reservation by text size alone would cost 28 bytes of
// address space per byte of a file that is one long comment, and address
// space is not free under a memory limit.
std::vector<Token> Lexer::Tokens() {
  constexpr std::size_t kReservedTokens = std::size_t{1} << 22;
  std::vector<Token> toks;
  toks.reserve(std::min(src_.size() / 2 + 16, kReservedTokens));
  for (;;) {
    toks.push_back(Next());
    if (toks.back().Kind == token::EOF_) return toks;
  }
}

Token Lexer::scan() {
  if (rxPending_) {
    rxPending_ = false;
    return lexRxBody();
  }
  for (;;) {
    const std::int32_t c = cur();
    if (c == ' ' || c == '\t') {
      advance();
    } else if (c == '#') {
      Token bad;
      if (peek() != '[') skipLineComment();
      else if (!skipBlockComment(bad)) return bad;
    } else if (c == '\r' || c == '\n') {
      const Position p = here();
      if (c == '\r') advance();
      if (cur() == '\n') advance();
      if (depth_ == 0) return {token::NEWLINE, "\n", p};
    } else {
      break;
    }
  }
  const std::int32_t c = cur();
  if (c == kEnd) return {token::EOF_, "", here()};
  if (c == '$' || c == '@' || c == '%') return lexSigil();
  if (isDecimal(c)) return lexNumber();
  if (c == '"') return lexDoubleString();
  if (c == '\'') return lexRawString();
  if (isIdentStart(c)) return lexIdent();
  if (c < 0x80 && std::string_view("+-*/~=!<>&|.?()[]{},:;").find(static_cast<char>(c)) !=
                      std::string_view::npos) {
    return lexOperator();
  }
  const Position p = here();
  const std::size_t start = pos_;
  advance();
  return unexpectedChar(p, c, textFrom(start));
}

// "#[ ... ]#"; false (with the ILLEGAL token in out) when the text ends first.
bool Lexer::skipBlockComment(Token& out) {
  const Position p = here();
  advance();
  advance();
  while (cur() != kEnd) {
    if (cur() == ']' && peek() == '#') {
      advance();
      advance();
      return true;
    }
    advance();
  }
  out = illegal(p, "unterminated block comment: missing closing ]#", "#[");
  return false;
}

void Lexer::skipLineComment() {
  // Comments are ASCII-heavy; count columns by code-point starts directly.
  while (pos_ < src_.size()) {
    const char b = src_[pos_];
    if (b == '\n' || b == '\r') return;
    if ((static_cast<unsigned char>(b) & 0xC0) != 0x80) ++col_;
    ++pos_;
  }
}

// ---- names and numbers -----------------------------------------------------

// sigil: ("$" | "@" | "%") [identStart identCont*]
Token Lexer::lexSigil() {
  const Position p = here();
  const std::size_t start = pos_;
  const std::int32_t sigil = cur();
  advance();
  if (isIdentStart(cur())) {
    while (isIdentCont(cur())) advance();
    return {token::SIGILNAME, std::string(textFrom(start)), p};
  }
  const Kind k = sigil == '$' ? token::DOLLAR : sigil == '@' ? token::AT : token::PERCENT;
  return {k, std::string(textFrom(start)), p};
}

// ident: identStart identCont*; capitalised names are never keywords.
Token Lexer::lexIdent() {
  const Position p = here();
  const std::size_t start = pos_;
  const std::int32_t first = cur();
  while (isIdentCont(cur())) advance();
  std::string_view text = textFrom(start);
  Kind k;
  if (first < 0x80) k = (first >= 'A' && first <= 'Z') ? token::PASCAL : token::LookupIdent(text);
  else k = text::isUpper(static_cast<char32_t>(first)) ? token::PASCAL : token::IDENT;
  return {k, std::string(text), p};
}

void Lexer::consumeDigits(bool (*test)(std::int32_t)) {
  for (std::int32_t c = cur(); c == '_' || test(c); c = cur()) advance();
}

// number: "0x" hex* | "0b" bin* | dec+ ["." dec+] [("e"|"E") ["+"|"-"] dec+]
// with "_" allowed after the first digit; the parser validates the value.
Token Lexer::lexNumber() {
  const Position p = here();
  const std::size_t start = pos_;
  const std::int32_t next = peek();
  if (cur() == '0' && (next == 'x' || next == 'X' || next == 'b' || next == 'B')) {
    advance();
    advance();
    consumeDigits(next == 'x' || next == 'X' ? isHexDigit : isBinaryDigit);
    return {token::INT, std::string(textFrom(start)), p};
  }
  Kind k = token::INT;
  consumeDigits(isDecimal);
  if (cur() == '.' && isDecimal(peek())) {
    advance();
    consumeDigits(isDecimal);
    k = token::FLOAT;
  }
  if (cur() == 'e' || cur() == 'E') {
    const std::int32_t after = peek();
    const bool sign = after == '+' || after == '-';
    if (isDecimal(sign ? peek(2) : after)) {
      advance();
      if (sign) advance();
      consumeDigits(isDecimal);
      k = token::FLOAT;
    }
  }
  return {k, std::string(textFrom(start)), p};
}

// ---- string literals -------------------------------------------------------

// "..." on one line; a backslash takes the next code point with it.
Token Lexer::lexDoubleString() {
  const Position p = here();
  const std::size_t start = pos_;
  advance();
  for (;;) {
    const std::int32_t c = cur();
    if (c == '"') {
      advance();
      return {token::STRING, std::string(textFrom(start)), p};
    }
    if (c == '\n' || c == kEnd) {
      return illegal(p, "unterminated string literal: missing closing \"", textFrom(start));
    }
    if (c == '\\') {
      const std::int32_t n = peek();
      advance();
      if (n == '\n' || n == kEnd) {
        return illegal(p, "unterminated string literal: dangling \\ escape before end of line",
                       textFrom(start));
      }
    }
    advance();
  }
}

// '...' on one line; only \' is an escape.
Token Lexer::lexRawString() {
  const Position p = here();
  const std::size_t start = pos_;
  advance();
  for (;;) {
    const std::int32_t c = cur();
    if (c == '\'') {
      advance();
      return {token::RAWSTRING, std::string(textFrom(start)), p};
    }
    if (c == '\n' || c == kEnd) {
      return illegal(p, "unterminated string literal: missing closing '", textFrom(start));
    }
    if (c == '\\' && peek() == '\'') advance();
    advance();
  }
}

// ---- operators -------------------------------------------------------------

Token Lexer::lexOperator() {
  const Position p = here();
  const std::int32_t c = cur();
  const std::int32_t n = peek();
  auto op = [&](Kind k, int len) -> Token {
    const std::size_t start = pos_;
    for (int i = 0; i < len; ++i) advance();
    return {k, std::string(textFrom(start)), p};
  };
  switch (c) {
    case '+': return op(token::PLUS, 1);
    case '-': return op(token::MINUS, 1);
    case '?': return op(token::QUESTION, 1);
    case ',': return op(token::COMMA, 1);
    case ';': return op(token::SEMICOLON, 1);
    case '*': return n == '*' ? op(token::POWER, 2) : op(token::STAR, 1);
    case '~': return n == '~' ? op(token::MATCHOP, 2) : op(token::TILDE, 1);
    case '=': return n == '=' ? op(token::EQ, 2) : op(token::ASSIGN, 1);
    case '!': return n == '=' ? op(token::NEQ, 2) : op(token::BANG, 1);
    case '<': return n == '=' ? op(token::LE, 2) : op(token::LT, 1);
    case '>': return n == '=' ? op(token::GE, 2) : op(token::GT, 1);
    case ':': return n == ':' ? op(token::COLONCOLON, 2) : op(token::COLON, 1);
    case '.':
      if (n != '.') return op(token::DOT, 1);
      return peek(2) == '<' ? op(token::DOTDOTLESS, 3) : op(token::DOTDOT, 2);
    case '&':
      if (n == '&') return op(token::AND, 2);
      advance();
      return illegal(p, "unexpected '&'; vorn has no bitwise operators (use '&&' for logical and)",
                     "&");
    case '|':
      if (n == '|') return op(token::OR, 2);
      advance();
      return illegal(p, "unexpected '|'; vorn has no bitwise operators (use '||' for logical or)",
                     "|");
    case '/': return slashDivides(prev_) ? op(token::SLASH, 1) : lexRegex();
    case '(': ++depth_; return op(token::LPAREN, 1);
    case '[': ++depth_; return op(token::LBRACKET, 1);
    case '{':
      ++depth_;
      // `rule name {`, `token name {`, `regex name {`: the body comes next, raw.
      if ((prev_ == token::IDENT || prev_ == token::PASCAL) &&
          (prev2_ == token::RULE || prev2_ == token::TOKEN || prev2_ == token::REGEXKW)) {
        rxPending_ = true;
      }
      return op(token::LBRACE, 1);
    default: break;
  }
  if (depth_ > 0) --depth_;
  if (c == ')') return op(token::RPAREN, 1);
  if (c == ']') return op(token::RBRACKET, 1);
  return op(token::RBRACE, 1);
}

// ---- regex literals --------------------------------------------------------

// "/" ... "/" on one line; "[...]" classes hide "/" and "<{", "\" escapes one
// code point, "<{ expr }>" is a splice whose end skipRegexSplice finds.
Token Lexer::lexRegex() {
  const Position p = here();
  const std::size_t start = pos_;
  advance();
  int classDepth = 0;
  for (;;) {
    const std::int32_t c = cur();
    if (c == '\n' || c == kEnd) {
      return illegal(p, "unterminated regex literal: missing closing /", "/");
    }
    if (c == '\\') {
      advance();
      if (cur() == '\n' || cur() == kEnd) {
        return illegal(p, "unterminated regex literal: dangling \\ escape", "/");
      }
      advance();
    } else if (c == '[') {
      ++classDepth;
      advance();
    } else if (c == ']') {
      if (classDepth > 0) --classDepth;
      advance();
    } else if (c == '<' && peek() == '{' && classDepth == 0) {
      Token bad;
      if (!skipRegexSplice(p, bad)) return bad;
    } else if (c == '/' && classDepth == 0) {
      advance();
      return {token::REGEX, std::string(textFrom(start)), p};
    } else {
      advance();
    }
  }
}

// "<{" with balanced braces (quoted texts hidden) and ">"; false with the
// ILLEGAL token in out, reported at the literal's slash.
bool Lexer::skipRegexSplice(Position slash, Token& out) {
  advance();
  advance();
  int braces = 1;
  while (braces > 0) {
    const std::int32_t c = cur();
    if (c == '\n' || c == kEnd) {
      out = illegal(slash, "unterminated regex splice: missing closing }", "/<{");
      return false;
    }
    if (c == '"' || c == '\'') {
      if (!skipRegexSpliceQuoted()) {
        out = illegal(slash, "unterminated regex splice string", "/<{");
        return false;
      }
      continue;
    }
    if (c == '{') ++braces;
    if (c == '}') --braces;
    advance();
  }
  if (cur() != '>') {
    out = illegal(slash, "unterminated regex splice: missing closing >", "/<{");
    return false;
  }
  advance();
  return true;
}

// A quoted text inside a splice, up to the same unescaped quote; stops at a
// line feed or the end of the text (also right after a backslash).
bool Lexer::skipRegexSpliceQuoted() {
  const std::int32_t quote = cur();
  advance();
  for (;;) {
    std::int32_t c = cur();
    if (c == '\\') {
      advance();
      c = cur();
      if (c == '\n' || c == kEnd) return false;
      advance();
      continue;
    }
    if (c == '\n' || c == kEnd) return false;
    advance();
    if (c == quote) return true;
  }
}

// ---- grammar production bodies ----------------------------------------------

// Everything up to the "}" that closes the production, with nested braces
// counted and '...' and [...] hidden; double quotes are not special.
Token Lexer::lexRxBody() {
  const Position p = here();
  const std::size_t start = pos_;
  int braces = 0;
  for (;;) {
    const std::int32_t c = cur();
    if (c == kEnd) {
      return illegal(p, "unterminated grammar production body: missing closing }", textFrom(start));
    }
    if (c == '\'' || c == '[') {
      advance();
      skipRxBodyQuoted(c == '\'' ? '\'' : ']');
    } else if (c == '\\') {
      advance();
      advance();
    } else if (c == '{') {
      ++braces;
      advance();
    } else if (c == '}') {
      if (braces == 0) return {token::RXBODY, std::string(trimSpace(textFrom(start))), p};
      --braces;
      advance();
    } else {
      advance();
    }
  }
}

void Lexer::skipRxBodyQuoted(std::int32_t close) {
  for (std::int32_t c = cur(); c != kEnd; c = cur()) {
    advance();
    if (c == close) return;
    if (c == '\\') advance();
  }
}

}  // namespace vorn::lexer
