// The lexical vocabulary every stage shares: source positions, the 72 token
// kinds with their printed names, tokens, and the keyword table. One X-macro
// list yields the enum and the names, so the two cannot drift apart.
// Tested by tests/unit/lexer_test.cpp.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::token {

// A place in a source text; line and column count from 1, the column in code
// points. Line 0 means "no position".
struct Position {
  std::int64_t Line = 0;
  std::int64_t Col = 0;

  std::string String() const;  // "%d:%d"
  // In the text's order: by line, then by column.
  auto operator<=>(const Position&) const = default;
};

// X(enumerator, printed name). The order fixes the numeric values; EOF is
// spelled EOF_ in code because <cstdio> owns the macro EOF.
#define VORN_TOKEN_KINDS(X)                                                   \
  X(ILLEGAL, "ILLEGAL")       /* bad input; its lexeme is the bad text */     \
  X(EOF_, "EOF")              /* end of the text, empty lexeme */             \
  X(NEWLINE, "NEWLINE")       /* line end outside all brackets */             \
  X(COMMENT, "COMMENT")       /* never produced */                            \
  X(IDENT, "IDENT")           /* identifier, no keyword, not capitalised */   \
  X(PASCAL, "PASCAL")         /* identifier starting with an upper letter */  \
  X(SIGILNAME, "SIGILNAME")   /* $x @x %x */                                  \
  X(INT, "INT")                                                               \
  X(FLOAT, "FLOAT")                                                           \
  X(STRING, "STRING")         /* "..." as written */                          \
  X(RAWSTRING, "RAWSTRING")   /* '...' as written */                          \
  X(REGEX, "REGEX")           /* /.../ as written, splices included */        \
  X(RXBODY, "RXBODY")         /* trimmed body of a grammar production */      \
  X(DOLLAR, "DOLLAR")         /* sigils standing alone */                     \
  X(AT, "AT")                                                                 \
  X(PERCENT, "PERCENT")                                                       \
  X(PLUS, "PLUS")                                                             \
  X(MINUS, "MINUS")                                                           \
  X(STAR, "STAR")                                                             \
  X(SLASH, "SLASH")                                                           \
  X(POWER, "POWER")           /* ** */                                        \
  X(TILDE, "TILDE")           /* ~ */                                         \
  X(MATCHOP, "MATCHOP")       /* ~~ */                                        \
  X(ASSIGN, "ASSIGN")                                                         \
  X(EQ, "EQ")                                                                 \
  X(NEQ, "NEQ")                                                               \
  X(LT, "LT")                                                                 \
  X(LE, "LE")                                                                 \
  X(GT, "GT")                                                                 \
  X(GE, "GE")                                                                 \
  X(AND, "AND")               /* && */                                        \
  X(OR, "OR")                 /* || */                                        \
  X(BANG, "BANG")                                                             \
  X(DOTDOT, "DOTDOT")                                                         \
  X(DOTDOTLESS, "DOTDOTLESS") /* ..< */                                       \
  X(QUESTION, "QUESTION")                                                     \
  X(LPAREN, "LPAREN")                                                         \
  X(RPAREN, "RPAREN")                                                         \
  X(LBRACKET, "LBRACKET")                                                     \
  X(RBRACKET, "RBRACKET")                                                     \
  X(LBRACE, "LBRACE")                                                         \
  X(RBRACE, "RBRACE")                                                         \
  X(COMMA, "COMMA")                                                           \
  X(DOT, "DOT")                                                               \
  X(COLON, "COLON")                                                           \
  X(COLONCOLON, "COLONCOLON")                                                 \
  X(SEMICOLON, "SEMICOLON")                                                   \
  X(SUB, "SUB")               /* keywords from here on */                     \
  X(CLASS, "CLASS")                                                           \
  X(ENUM, "ENUM")                                                             \
  X(HAS, "HAS")                                                               \
  X(MATCH, "MATCH")                                                           \
  X(IF, "IF")                                                                 \
  X(ELSE, "ELSE")                                                             \
  X(FOR, "FOR")                                                               \
  X(WHILE, "WHILE")                                                           \
  X(IN, "IN")                                                                 \
  X(MUT, "MUT")                                                               \
  X(PUB, "PUB")                                                               \
  X(IMPORT, "IMPORT")                                                         \
  X(RETURN, "RETURN")                                                         \
  X(GRAMMAR, "GRAMMAR")                                                       \
  X(RULE, "RULE")                                                             \
  X(TOKEN, "TOKEN")                                                           \
  X(REGEXKW, "REGEXKW")       /* the keyword regex */                         \
  X(HATCH, "HATCH")                                                           \
  X(SELECT, "SELECT")                                                         \
  X(TRUE, "TRUE")                                                             \
  X(FALSE, "FALSE")                                                           \
  X(ANDKW, "ANDKW")           /* and, not, or: reserved, never operators */   \
  X(NOTKW, "NOTKW")                                                           \
  X(ORKW, "ORKW")

enum Kind : int {
#define VORN_KIND_ENUM(id, name) id,
  VORN_TOKEN_KINDS(VORN_KIND_ENUM)
#undef VORN_KIND_ENUM
};

inline constexpr int kNumKinds = ORKW + 1;
static_assert(kNumKinds == 72);

// The printed name of a kind ("RBRACE"), or "Kind(%d)" outside the list.
std::string String(Kind k);

// The name of a listed kind, without allocating; "" outside the list.
std::string_view Name(Kind k);

struct Token {
  token::Kind Kind = ILLEGAL;
  std::string Lexeme;  // the source text; see the lexer for what each kind holds
  Position Pos;        // of the first character (RXBODY: after the brace)
};

// The keyword kind of a text, or IDENT when it is no keyword.
Kind LookupIdent(std::string_view text);

}  // namespace vorn::token
