// Token kinds, keywords and the lexer: tables of sources with their expected
// tokens (kind, lexeme, position) and of malformed sources with their errors.
#include "lexer/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/format.h"
#include "token/token.h"

namespace vorn {
namespace {

using namespace token;

// An expected token. The tables fill it by position, so the order of the fields matters. Lines and
// columns start at 1, and a column counts code points, not bytes.
struct Tok {
  Kind kind;
  std::string lexeme;
  std::int64_t line, col;
};

// The overloads for real and expected tokens both go through this function, so the two sides are
// compared as text of one format and a failure shows the differing line. Quoting the lexeme keeps
// line feeds and control characters visible.
std::string render(Kind k, const std::string& lexeme, std::int64_t line, std::int64_t col) {
  return String(k) + " " + text::quote(lexeme) + " " + std::to_string(line) + ":" + std::to_string(col);
}

std::string render(const std::vector<Token>& toks) {
  std::string out;
  for (const Token& t : toks) out += render(t.Kind, t.Lexeme, t.Pos.Line, t.Pos.Col) + "\n";
  return out;
}

std::string render(const std::vector<Tok>& toks) {
  std::string out;
  for (const Tok& t : toks) out += render(t.kind, t.lexeme, t.line, t.col) + "\n";
  return out;
}

// One "line:col: message" line per error, in the order recorded. No errors give "", which
// checkTokens compares against.
std::string renderErrors(const std::vector<lexer::Error>& errs) {
  std::string out;
  for (const auto& e : errs) out += e.Pos.String() + ": " + e.Msg + "\n";
  return out;
}

// Drops lexemes and positions for tests that only care how the text is split. The closing EOF_ is
// part of the result, so expected lists must end with it.
std::vector<Kind> kindsOf(const std::string& src) {
  std::vector<Kind> kinds;
  for (const Token& t : lexer::New(src).Tokens()) kinds.push_back(t.Kind);
  return kinds;
}

TEST(Token, KindNamesAndPositions) {
  EXPECT_EQ(String(ILLEGAL), "ILLEGAL");
  EXPECT_EQ(String(EOF_), "EOF");
  EXPECT_EQ(String(SIGILNAME), "SIGILNAME");
  EXPECT_EQ(String(DOTDOTLESS), "DOTDOTLESS");
  EXPECT_EQ(String(SEMICOLON), "SEMICOLON");
  EXPECT_EQ(String(REGEXKW), "REGEXKW");
  EXPECT_EQ(String(ORKW), "ORKW");
  // Pins the numbering of the keyword kinds: 47 to 71 makes 25 values, as many as the rows of the
  // table in KeywordTable. Inserting a kind before or among them shifts these numbers.
  EXPECT_EQ(static_cast<int>(SUB), 47);
  EXPECT_EQ(static_cast<int>(ORKW), 71);
  // 72 is the first number after the last kind. Numbers outside the range, negative ones included,
  // must give a readable text instead of indexing past the name table.
  EXPECT_EQ(String(static_cast<Kind>(72)), "Kind(72)");
  EXPECT_EQ(String(static_cast<Kind>(-3)), "Kind(-3)");
  EXPECT_EQ((Position{3, 14}).String(), "3:14");
}

TEST(Token, KeywordTable) {
  const std::vector<std::pair<std::string, Kind>> keywords = {
      {"sub", SUB},       {"class", CLASS},   {"enum", ENUM},     {"has", HAS},
      {"match", MATCH},   {"if", IF},         {"else", ELSE},     {"for", FOR},
      {"while", WHILE},   {"in", IN},         {"mut", MUT},       {"pub", PUB},
      {"import", IMPORT}, {"return", RETURN}, {"grammar", GRAMMAR}, {"rule", RULE},
      {"token", TOKEN},   {"regex", REGEXKW}, {"hatch", HATCH},   {"select", SELECT},
      {"true", TRUE},     {"false", FALSE},   {"and", ANDKW},     {"not", NOTKW},
      {"or", ORKW},
  };
  // Each keyword is checked through the lookup and through the lexer. The words rule, token and
  // regex stay plain keywords here, because no name and brace follow to start a production body.
  for (const auto& [text, kind] : keywords) {
    EXPECT_EQ(LookupIdent(text), kind) << text;
    EXPECT_EQ(kindsOf(text), (std::vector<Kind>{kind, EOF_})) << text;
  }
  // Near misses: a keyword with a letter added or missing, or in another case. Only the lookup is
  // tested, since the lexer does not give IDENT for all of them: "If" lexes as PASCAL because of
  // its capital.
  for (const char* word : {"subs", "su", "If", "x", "_", "returns", "a", "truex", "regexp"}) {
    EXPECT_EQ(LookupIdent(word), IDENT) << word;
  }
}

struct LexCase {
  std::string src;
  std::vector<Tok> toks;
};

// For sources that must lex without errors. Each case gets its own lexer, and Errors() is read
// after Tokens(), since errors are recorded while the text is being lexed.
void checkTokens(const std::vector<LexCase>& cases) {
  for (const LexCase& c : cases) {
    lexer::Lexer lx = lexer::New(c.src);
    EXPECT_EQ(render(lx.Tokens()), render(c.toks)) << "source: " << text::quote(c.src);
    EXPECT_EQ(renderErrors(lx.Errors()), "") << "source: " << text::quote(c.src);
  }
}

// "\r\n" counts as one line end. A lone "\r" also yields NEWLINE but does not start a new line, so
// the y in "x\ry" is at 1:3. Line ends inside brackets or a block comment yield no token, while
// the one after a line comment does. A comment that reaches the end of the text yields just EOF_.
TEST(Lexer, LineEndsAndPositions) {
  checkTokens({
      {"", {{EOF_, "", 1, 1}}},
      {"x\n", {{IDENT, "x", 1, 1}, {NEWLINE, "\n", 1, 2}, {EOF_, "", 2, 1}}},
      {"x\r\ny", {{IDENT, "x", 1, 1}, {NEWLINE, "\n", 1, 2}, {IDENT, "y", 2, 1}, {EOF_, "", 2, 2}}},
      {"x\ry", {{IDENT, "x", 1, 1}, {NEWLINE, "\n", 1, 2}, {IDENT, "y", 1, 3}, {EOF_, "", 1, 4}}},
      {"(a\nb)", {{LPAREN, "(", 1, 1}, {IDENT, "a", 1, 2}, {IDENT, "b", 2, 1}, {RPAREN, ")", 2, 2}, {EOF_, "", 2, 3}}},
      {"a\n\nb", {{IDENT, "a", 1, 1}, {NEWLINE, "\n", 1, 2}, {NEWLINE, "\n", 2, 1}, {IDENT, "b", 3, 1}, {EOF_, "", 3, 2}}},
      {"a # note\nb", {{IDENT, "a", 1, 1}, {NEWLINE, "\n", 1, 9}, {IDENT, "b", 2, 1}, {EOF_, "", 2, 2}}},
      {"a #[ x\ny ]# b", {{IDENT, "a", 1, 1}, {IDENT, "b", 2, 6}, {EOF_, "", 2, 7}}},
      {"a #[x]#b", {{IDENT, "a", 1, 1}, {IDENT, "b", 1, 8}, {EOF_, "", 1, 9}}},
      {"#comment", {{EOF_, "", 1, 9}}},
      {"{\n}\n", {{LBRACE, "{", 1, 1}, {RBRACE, "}", 2, 1}, {NEWLINE, "\n", 2, 2}, {EOF_, "", 3, 1}}},
      // Unbalanced closers leave the depth at 0, so line ends still count.
      {")\nx", {{RPAREN, ")", 1, 1}, {NEWLINE, "\n", 1, 2}, {IDENT, "x", 2, 1}, {EOF_, "", 2, 2}}},
      // Tabs are one column; so is a code point outside the BMP.
      {"\t\xF0\x9F\x99\x82 x", {{IDENT, "\xF0\x9F\x99\x82", 1, 2}, {IDENT, "x", 1, 4}, {EOF_, "", 1, 5}}},
  });
}

// Next() may be called past the end: it keeps returning EOF_ at the same position, so a caller
// looking ahead needs no check of its own.
TEST(Lexer, EofRepeats) {
  lexer::Lexer lx = lexer::New("x");
  EXPECT_EQ(lx.Next().Kind, IDENT);
  EXPECT_EQ(lx.Next().Kind, EOF_);
  const Token again = lx.Next();
  EXPECT_EQ(again.Kind, EOF_);
  EXPECT_EQ(again.Pos, (Position{1, 2}));
}

// A sigil joins the name that directly follows it, even a keyword: "$if" is one SIGILNAME. Spacing
// therefore decides "a % b" (an operator) against "a %b" (a name), and "10%3" stays an operator
// because a digit cannot start a name. An emoji sequence is one name but several columns: man,
// joiner and laptop take columns 1 to 3, which puts EOF_ at 4.
TEST(Lexer, NamesAndSigils) {
  checkTokens({
      {"Foo foo If _x",
       {{PASCAL, "Foo", 1, 1}, {IDENT, "foo", 1, 5}, {PASCAL, "If", 1, 9}, {IDENT, "_x", 1, 12}, {EOF_, "", 1, 14}}},
      {"$if @xs %m", {{SIGILNAME, "$if", 1, 1}, {SIGILNAME, "@xs", 1, 5}, {SIGILNAME, "%m", 1, 9}, {EOF_, "", 1, 11}}},
      {"$ x", {{DOLLAR, "$", 1, 1}, {IDENT, "x", 1, 3}, {EOF_, "", 1, 4}}},
      {"$.x", {{DOLLAR, "$", 1, 1}, {DOT, ".", 1, 2}, {IDENT, "x", 1, 3}, {EOF_, "", 1, 4}}},
      {"@!x", {{AT, "@", 1, 1}, {BANG, "!", 1, 2}, {IDENT, "x", 1, 3}, {EOF_, "", 1, 4}}},
      {"a % b", {{IDENT, "a", 1, 1}, {PERCENT, "%", 1, 3}, {IDENT, "b", 1, 5}, {EOF_, "", 1, 6}}},
      {"a %b", {{IDENT, "a", 1, 1}, {SIGILNAME, "%b", 1, 3}, {EOF_, "", 1, 5}}},
      {"10%3", {{INT, "10", 1, 1}, {PERCENT, "%", 1, 3}, {INT, "3", 1, 4}, {EOF_, "", 1, 5}}},
      {"x1_y2", {{IDENT, "x1_y2", 1, 1}, {EOF_, "", 1, 6}}},
      // Non-ASCII letters; an upper-case first letter makes a PASCAL name.
      {"\xC3\xA9t\xC3\xA9 \xC3\x89t\xC3\xA9 \xCE\xB1\xCE\xB2",
       {{IDENT, "\xC3\xA9t\xC3\xA9", 1, 1}, {PASCAL, "\xC3\x89t\xC3\xA9", 1, 5}, {IDENT, "\xCE\xB1\xCE\xB2", 1, 9},
        {EOF_, "", 1, 11}}},
      // Emoji: a base from the listed blocks, then skin tone, joiner, variation selector.
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD x",  // thumbs up + medium skin tone
       {{IDENT, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1, 1}, {IDENT, "x", 1, 4}, {EOF_, "", 1, 5}}},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB",  // man, joiner, laptop
       {{IDENT, "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB", 1, 1}, {EOF_, "", 1, 4}}},
      {"$\xE2\x9D\xA4\xEF\xB8\x8F = 1",  // $ heart + VS16
       {{SIGILNAME, "$\xE2\x9D\xA4\xEF\xB8\x8F", 1, 1}, {ASSIGN, "=", 1, 5}, {INT, "1", 1, 7}, {EOF_, "", 1, 8}}},
      {"x\xF0\x9F\x9A\x80y", {{IDENT, "x\xF0\x9F\x9A\x80y", 1, 1}, {EOF_, "", 1, 4}}},
  });
}

// A dot or an exponent belongs to the number only if digits follow, so "1..5" is a range and "1e+"
// falls apart into INT, IDENT and PLUS. Binary digits stop at the first other digit: "0B12" gives
// "0B1" and "2". A bare "0x" is still an INT without a lexer error, and underscores stay in the
// lexeme.
TEST(Lexer, Numbers) {
  checkTokens({
      {"1..5", {{INT, "1", 1, 1}, {DOTDOT, "..", 1, 2}, {INT, "5", 1, 4}, {EOF_, "", 1, 5}}},
      {"1.", {{INT, "1", 1, 1}, {DOT, ".", 1, 2}, {EOF_, "", 1, 3}}},
      {"1.5e-3 2e10 2E+1", {{FLOAT, "1.5e-3", 1, 1}, {FLOAT, "2e10", 1, 8}, {FLOAT, "2E+1", 1, 13}, {EOF_, "", 1, 17}}},
      {"1e", {{INT, "1", 1, 1}, {IDENT, "e", 1, 2}, {EOF_, "", 1, 3}}},
      {"1e+", {{INT, "1", 1, 1}, {IDENT, "e", 1, 2}, {PLUS, "+", 1, 3}, {EOF_, "", 1, 4}}},
      {"0x1F 0b101 1_000", {{INT, "0x1F", 1, 1}, {INT, "0b101", 1, 6}, {INT, "1_000", 1, 12}, {EOF_, "", 1, 17}}},
      {"0x", {{INT, "0x", 1, 1}, {EOF_, "", 1, 3}}},
      {"0x_FF 1__0 0B12", {{INT, "0x_FF", 1, 1}, {INT, "1__0", 1, 7}, {INT, "0B1", 1, 12}, {INT, "2", 1, 15},
                          {EOF_, "", 1, 16}}},
      {"1_000.5_0", {{FLOAT, "1_000.5_0", 1, 1}, {EOF_, "", 1, 10}}},
      {"x.0", {{IDENT, "x", 1, 1}, {DOT, ".", 1, 2}, {INT, "0", 1, 3}, {EOF_, "", 1, 4}}},
      // Other decimal digits: Arabic-Indic and Devanagari.
      {"\xD9\xA1\xD9\xA2 \xE0\xA5\xA7\xE0\xA5\xA8", {{INT, "\xD9\xA1\xD9\xA2", 1, 1}, {INT, "\xE0\xA5\xA7\xE0\xA5\xA8", 1, 4},
                                                      {EOF_, "", 1, 6}}},
  });
}

// Lexemes keep their delimiters and escapes exactly as written; nothing is decoded here. A slash
// inside a character class does not end a regex. Inside a <{ }> splice, strings and nested braces
// are skipped, so a "}" in quotes does not close it, while "<{" in a class is plain text. There
// are no flags: the i in "/a/i" is a separate name.
TEST(Lexer, StringsAndRegexes) {
  checkTokens({
      {R"("a\"b" 'c')", {{STRING, R"("a\"b")", 1, 1}, {RAWSTRING, "'c'", 1, 8}, {EOF_, "", 1, 11}}},
      {R"('a\'b')", {{RAWSTRING, R"('a\'b')", 1, 1}, {EOF_, "", 1, 7}}},
      {R"('a\nb')", {{RAWSTRING, R"('a\nb')", 1, 1}, {EOF_, "", 1, 7}}},
      {"\"# not a comment\"", {{STRING, "\"# not a comment\"", 1, 1}, {EOF_, "", 1, 18}}},
      {"\"a\rb\"", {{STRING, "\"a\rb\"", 1, 1}, {EOF_, "", 1, 6}}},
      {"/[/]/", {{REGEX, "/[/]/", 1, 1}, {EOF_, "", 1, 6}}},
      {"/a<{x}>b/", {{REGEX, "/a<{x}>b/", 1, 1}, {EOF_, "", 1, 10}}},
      {R"(/a<{"}"}>b/)", {{REGEX, R"(/a<{"}"}>b/)", 1, 1}, {EOF_, "", 1, 12}}},
      {R"(/<{f('}')}>/)", {{REGEX, R"(/<{f('}')}>/)", 1, 1}, {EOF_, "", 1, 13}}},
      {"/<{ {a: 1}{\"a\"} }>/", {{REGEX, "/<{ {a: 1}{\"a\"} }>/", 1, 1}, {EOF_, "", 1, 20}}},
      {"/[<{]/", {{REGEX, "/[<{]/", 1, 1}, {EOF_, "", 1, 7}}},
      {R"(/a\/b/)", {{REGEX, R"(/a\/b/)", 1, 1}, {EOF_, "", 1, 7}}},
      {"/#x/ y", {{REGEX, "/#x/", 1, 1}, {IDENT, "y", 1, 6}, {EOF_, "", 1, 7}}},
      {"/a/i", {{REGEX, "/a/", 1, 1}, {IDENT, "i", 1, 4}, {EOF_, "", 1, 5}}},
  });
}

// Whether "/" divides depends on the token before it: names, literals, closing brackets, true,
// false and "?" count as operands. A ">" does too, although "<" and ">=" do not. After a line end,
// a keyword such as return, or another operator, the slash opens a regex.
TEST(Lexer, SlashDividesAfterOperandsAndOpensRegexElsewhere) {
  struct Case {
    std::string src;
    bool divides;
  };
  const std::vector<Case> cases = {
      {"a /b/", true},    {"A /b/", true},    {"$a /b/", true},     {"1 /b/", true},
      {"1.5 /b/", true},  {"\"s\" /b/", true}, {"'s' /b/", true},   {"/x/ /b/", true},
      {"true /b/", true}, {"false /b/", true}, {"f() /b/", true},   {"x[1] /b/", true},
      {"{} /b/", true},   {"x? /b/", true},    {"a > /b/", true},   {"$x / 2", true},
      {"/b/", false},     {"a < /b/", false},  {"a >= /b/", false}, {"a = /b/", false},
      {"(/b/)", false},   {"[/b/]", false},    {"f(1, /b/)", false}, {"x\n/b/", false},
      {"return /b/", false}, {"if /b/", false}, {"a ~~ /b/", false}, {"! /b/", false},
      {"a && /b/", false}, {"a & /b/", false},  {"x: /b/", false},  {"a + /b/", false},
  };
  for (const Case& c : cases) {
    const std::vector<Token> toks = lexer::New(c.src).Tokens();
    // Takes the last "/b/", so that "/x/ /b/" tests the second slash, and falls back to the first
    // "/" for "$x / 2", which has no such text.
    const std::size_t slash = c.src.rfind("/b/") != std::string::npos ? c.src.rfind("/b/") : c.src.find('/');
    const Token* at = nullptr;
    for (const Token& t : toks) {
      // Byte offset and column can be compared only because the sources are ASCII; columns start
      // at 1, hence the subtraction.
      if (static_cast<std::size_t>(t.Pos.Col - 1) == slash && t.Pos.Line == 1) at = &t;
      // For "x\n/b/" the slash has byte offset 2 but stands at 2:1, so the check above cannot find
      // it.
      if (t.Pos.Line == 2 && t.Pos.Col == 1) at = &t;
    }
    // Stops the test before at is dereferenced. The message names the source, since the cases
    // share this line.
    ASSERT_NE(at, nullptr) << c.src;
    // Compares the names of the kinds instead of the enum values, so a failure reads SLASH or
    // REGEX and not a number.
    EXPECT_EQ(String(at->Kind), String(c.divides ? SLASH : REGEX)) << c.src;
  }
}

TEST(Lexer, Operators) {
  // The longest operator wins: "**" and "~~" are one token each, next to the single "*" and "~".
  // The slash follows a name, so it divides.
  EXPECT_EQ(kindsOf("a / b ** c ~ d ~~ e * f"),
            (std::vector<Kind>{IDENT, SLASH, IDENT, POWER, IDENT, TILDE, IDENT, MATCHOP, IDENT, STAR, IDENT, EOF_}));
  EXPECT_EQ(kindsOf("= == != < <= > >= && || ! .. ..< ? ( ) [ ] { } , . : :: ; + -"),
            (std::vector<Kind>{ASSIGN, EQ, NEQ, LT, LE, GT, GE, AND, OR, BANG, DOTDOT, DOTDOTLESS, QUESTION,
                               LPAREN, RPAREN, LBRACKET, RBRACKET, LBRACE, RBRACE, COMMA, DOT, COLON,
                               COLONCOLON, SEMICOLON, PLUS, MINUS, EOF_}));
  // No arrows: "->" and "=>" are two tokens each.
  EXPECT_EQ(kindsOf("-> =>"), (std::vector<Kind>{MINUS, GT, ASSIGN, GT, EOF_}));
  // Neighbouring operators that form no longer one are split without needing spaces.
  EXPECT_EQ(kindsOf("+-*"), (std::vector<Kind>{PLUS, MINUS, STAR, EOF_}));
  // Matching goes from left to right and does not look back: ".." is taken first, which leaves "."
  // and "<", although "..<" could have been formed from the last three characters.
  EXPECT_EQ(kindsOf("...<"), (std::vector<Kind>{DOTDOT, DOT, LT, EOF_}));
  EXPECT_EQ(kindsOf(":::"), (std::vector<Kind>{COLONCOLON, COLON, EOF_}));
}

// After rule, token or regex, a name and "{", everything up to the matching "}" becomes one RXBODY
// token. Nested braces are counted, and those that are escaped, in a character class or in single
// quotes are not. The lexeme is trimmed, but its position is right after the opening brace:
// "[a-z]+" is reported at column 12 though it starts at 13. An empty body still yields a token, at
// the column of the closing brace.
TEST(Lexer, ProductionBodies) {
  checkTokens({
      {"rule word { [a-z]+ }", {{RULE, "rule", 1, 1}, {IDENT, "word", 1, 6}, {LBRACE, "{", 1, 11},
                                {RXBODY, "[a-z]+", 1, 12}, {RBRACE, "}", 1, 20}, {EOF_, "", 1, 21}}},
      {"token t { '}' }", {{TOKEN, "token", 1, 1}, {IDENT, "t", 1, 7}, {LBRACE, "{", 1, 9},
                           {RXBODY, "'}'", 1, 10}, {RBRACE, "}", 1, 15}, {EOF_, "", 1, 16}}},
      {"rule r { a { b } c }", {{RULE, "rule", 1, 1}, {IDENT, "r", 1, 6}, {LBRACE, "{", 1, 8},
                                {RXBODY, "a { b } c", 1, 9}, {RBRACE, "}", 1, 20}, {EOF_, "", 1, 21}}},
      {"regex Num {}", {{REGEXKW, "regex", 1, 1}, {PASCAL, "Num", 1, 7}, {LBRACE, "{", 1, 11},
                        {RXBODY, "", 1, 12}, {RBRACE, "}", 1, 12}, {EOF_, "", 1, 13}}},
      {"rule r { [}] \\} # x\n y }", {{RULE, "rule", 1, 1}, {IDENT, "r", 1, 6}, {LBRACE, "{", 1, 8},
                                      {RXBODY, "[}] \\} # x\n y", 1, 9}, {RBRACE, "}", 2, 4}, {EOF_, "", 2, 5}}},
      // Double quotes are not special: the "}" inside ends the body.
      {"rule r { \"}\" }\"", {{RULE, "rule", 1, 1}, {IDENT, "r", 1, 6}, {LBRACE, "{", 1, 8}, {RXBODY, "\"", 1, 9},
                               {RBRACE, "}", 1, 11}, {STRING, "\" }\"", 1, 12}, {EOF_, "", 1, 16}}},
      // Any IDENT or PASCAL after rule/token/regex triggers a body, also inside a grammar.
      {"grammar G {\n token T {a}\n}", {{GRAMMAR, "grammar", 1, 1}, {PASCAL, "G", 1, 9}, {LBRACE, "{", 1, 11},
                                         {TOKEN, "token", 2, 2}, {PASCAL, "T", 2, 8}, {LBRACE, "{", 2, 10},
                                         {RXBODY, "a", 2, 11}, {RBRACE, "}", 2, 12}, {RBRACE, "}", 3, 1},
                                         {EOF_, "", 3, 2}}},
  });
}

// A malformed source with both results: the errors and the tokens that must still come out.
struct ErrCase {
  std::string src;
  std::string errors;  // "pos: msg" lines
  std::vector<Tok> toks;
};

// Runs Tokens() before reading Errors(), because lexing is what records them. Both are compared in
// full, so a case also fails on an extra error or a lost token.
void checkErrors(const std::vector<ErrCase>& cases) {
  for (const ErrCase& c : cases) {
    lexer::Lexer lx = lexer::New(c.src);
    const std::vector<Token> toks = lx.Tokens();
    EXPECT_EQ(renderErrors(lx.Errors()), c.errors) << "source: " << text::quote(c.src);
    EXPECT_EQ(render(toks), render(c.toks)) << "source: " << text::quote(c.src);
  }
}

// Each error leaves one ILLEGAL token in its place. An unterminated string keeps its text up to
// the line end, but a regex is cut to "/" and a splice to "/<{". The line end itself is not
// swallowed, so the next line lexes normally. An unclosed block comment or production body instead
// runs to the end of the text. In "/a<{x}b/" lexing resumes right after the "}", so b is a name
// and the last slash divides.
TEST(Lexer, ErrorsYieldIllegalTokensAndLexingGoesOn) {
  checkErrors({
      {"a & b", "1:3: unexpected '&'; vorn has no bitwise operators (use '&&' for logical and)\n",
       {{IDENT, "a", 1, 1}, {ILLEGAL, "&", 1, 3}, {IDENT, "b", 1, 5}, {EOF_, "", 1, 6}}},
      {"a | b", "1:3: unexpected '|'; vorn has no bitwise operators (use '||' for logical or)\n",
       {{IDENT, "a", 1, 1}, {ILLEGAL, "|", 1, 3}, {IDENT, "b", 1, 5}, {EOF_, "", 1, 6}}},
      {"^ \\", "1:1: unexpected character '^' (U+005E)\n1:3: unexpected character '\\\\' (U+005C)\n",
       {{ILLEGAL, "^", 1, 1}, {ILLEGAL, "\\", 1, 3}, {EOF_, "", 1, 4}}},
      {"a\fb", "1:2: unexpected character '\\f' (U+000C)\n",
       {{IDENT, "a", 1, 1}, {ILLEGAL, "\f", 1, 2}, {IDENT, "b", 1, 3}, {EOF_, "", 1, 4}}},
      {"\xC2\xA0x", "1:1: unexpected character '\\u00a0' (U+00A0)\n",
       {{ILLEGAL, "\xC2\xA0", 1, 1}, {IDENT, "x", 1, 2}, {EOF_, "", 1, 3}}},
      {"\xEF\xBB\xBFx", "1:1: unexpected character '\\ufeff' (U+FEFF)\n",
       {{ILLEGAL, "\xEF\xBB\xBF", 1, 1}, {IDENT, "x", 1, 2}, {EOF_, "", 1, 3}}},
      // An invalid byte reads as U+FFFD, one column, in the lexeme too.
      {"\xFF x", "1:1: unexpected character '\xEF\xBF\xBD' (U+FFFD)\n",
       {{ILLEGAL, "\xEF\xBF\xBD", 1, 1}, {IDENT, "x", 1, 3}, {EOF_, "", 1, 4}}},
      {"a #[ b\nc", "1:3: unterminated block comment: missing closing ]#\n",
       {{IDENT, "a", 1, 1}, {ILLEGAL, "#[", 1, 3}, {EOF_, "", 2, 2}}},
      {"\"abc\nx", "1:1: unterminated string literal: missing closing \"\n",
       {{ILLEGAL, "\"abc", 1, 1}, {NEWLINE, "\n", 1, 5}, {IDENT, "x", 2, 1}, {EOF_, "", 2, 2}}},
      {"\"ab\\\nx", "1:1: unterminated string literal: dangling \\ escape before end of line\n",
       {{ILLEGAL, "\"ab\\", 1, 1}, {NEWLINE, "\n", 1, 5}, {IDENT, "x", 2, 1}, {EOF_, "", 2, 2}}},
      {"\"ab\\", "1:1: unterminated string literal: dangling \\ escape before end of line\n",
       {{ILLEGAL, "\"ab\\", 1, 1}, {EOF_, "", 1, 5}}},
      {"'ab", "1:1: unterminated string literal: missing closing '\n", {{ILLEGAL, "'ab", 1, 1}, {EOF_, "", 1, 4}}},
      // The second backslash escapes the closing quote.
      {"'a\\\\'\nb", "1:1: unterminated string literal: missing closing '\n",
       {{ILLEGAL, "'a\\\\'", 1, 1}, {NEWLINE, "\n", 1, 6}, {IDENT, "b", 2, 1}, {EOF_, "", 2, 2}}},
      {"x = /ab\ny", "1:5: unterminated regex literal: missing closing /\n",
       {{IDENT, "x", 1, 1}, {ASSIGN, "=", 1, 3}, {ILLEGAL, "/", 1, 5}, {NEWLINE, "\n", 1, 8}, {IDENT, "y", 2, 1},
        {EOF_, "", 2, 2}}},
      {"/ab\\\ny", "1:1: unterminated regex literal: dangling \\ escape\n",
       {{ILLEGAL, "/", 1, 1}, {NEWLINE, "\n", 1, 5}, {IDENT, "y", 2, 1}, {EOF_, "", 2, 2}}},
      {"/a<{x\ny", "1:1: unterminated regex splice: missing closing }\n",
       {{ILLEGAL, "/<{", 1, 1}, {NEWLINE, "\n", 1, 6}, {IDENT, "y", 2, 1}, {EOF_, "", 2, 2}}},
      {"/a<{x}b/", "1:1: unterminated regex splice: missing closing >\n",
       {{ILLEGAL, "/<{", 1, 1}, {IDENT, "b", 1, 7}, {SLASH, "/", 1, 8}, {EOF_, "", 1, 9}}},
      {"/<{\"ab}\n", "1:1: unterminated regex splice string\n",
       {{ILLEGAL, "/<{", 1, 1}, {NEWLINE, "\n", 1, 8}, {EOF_, "", 2, 1}}},
      {"/<{'a\\", "1:1: unterminated regex splice string\n", {{ILLEGAL, "/<{", 1, 1}, {EOF_, "", 1, 7}}},
      {"rule r { abc", "1:9: unterminated grammar production body: missing closing }\n",
       {{RULE, "rule", 1, 1}, {IDENT, "r", 1, 6}, {LBRACE, "{", 1, 8}, {ILLEGAL, " abc", 1, 9}, {EOF_, "", 1, 13}}},
      // Two errors on one line are both recorded; line 2 lexes normally.
      {"a & b | c\n$x", "1:3: unexpected '&'; vorn has no bitwise operators (use '&&' for logical and)\n"
                        "1:7: unexpected '|'; vorn has no bitwise operators (use '||' for logical or)\n",
       {{IDENT, "a", 1, 1}, {ILLEGAL, "&", 1, 3}, {IDENT, "b", 1, 5}, {ILLEGAL, "|", 1, 7}, {IDENT, "c", 1, 9},
        {NEWLINE, "\n", 1, 10}, {SIGILNAME, "$x", 2, 1}, {EOF_, "", 2, 3}}},
  });
}

// 0xC3 announces a two-byte character, but "(" cannot continue it. Only the bad byte is replaced
// and the "(" survives. The replacement takes one column, which puts x at column 8.
TEST(Lexer, InvalidUtf8InsideLiteralsBecomesReplacementChar) {
  const std::vector<Token> toks = lexer::New("\"a\xC3(b\" x").Tokens();
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[0].Lexeme, "\"a\xEF\xBF\xBD(b\"");
  EXPECT_EQ(toks[1].Pos, (Position{1, 8}));
}

// An ILLEGAL token is not an operand, so the slash after it is read as the start of a regex and
// not as a division.
TEST(Lexer, SlashAfterIllegalOpensRegex) {
  EXPECT_EQ(kindsOf("^/a/"), (std::vector<Kind>{ILLEGAL, REGEX, EOF_}));
}

// A text of garbage keeps the first kMaxErrors errors and counts the others;
// every byte still yields its ILLEGAL token, so the parser sees them all.
TEST(Lexer, KeepsTheFirstErrorsAndCountsTheRest) {
  struct Case {
    std::size_t bad;  // unexpected characters in the text
    std::size_t kept;
  };
  // Tests one error, exactly the limit, one more than the limit, and far beyond it. The step from
  // kMaxErrors to kMaxErrors + 1 is where the kept list stops growing while the count goes on.
  for (const Case c : {Case{1, 1}, Case{lexer::kMaxErrors, lexer::kMaxErrors},
                       Case{lexer::kMaxErrors + 1, lexer::kMaxErrors}, Case{5000, lexer::kMaxErrors}}) {
    // Adds the number of bad characters to each failure, since the rounds share the same checks.
    SCOPED_TRACE(c.bad);
    const std::string src = std::string(c.bad, '^') + " x";
    lexer::Lexer lx = lexer::New(src);
    const std::vector<Token> toks = lx.Tokens();
    // One token per bad character, plus the name x and EOF_. It must be an ASSERT, as the lines
    // below index by c.bad.
    ASSERT_EQ(toks.size(), c.bad + 2);
    EXPECT_EQ(toks[c.bad - 1].Kind, ILLEGAL);
    EXPECT_EQ(toks[c.bad - 1].Lexeme, "^");
    EXPECT_EQ(toks[c.bad].Kind, IDENT);
    EXPECT_EQ(lx.ErrorCount(), c.bad);
    ASSERT_EQ(lx.Errors().size(), c.kept);
    // The carets start at column 1 without gaps, so the nth error is at column n. Finding the last
    // kept one at column c.kept proves that the first errors were kept and not the latest.
    EXPECT_EQ(lx.Errors().back().Pos, (Position{1, static_cast<std::int64_t>(c.kept)}));
    EXPECT_EQ(lx.Errors().back().Msg, "unexpected character '^' (U+005E)");
  }
  // Errors of every kind count past the limit.
  std::string src;
  // Fills the list exactly to the limit, so that the errors added next can only be counted and not
  // stored.
  for (std::size_t i = 0; i < lexer::kMaxErrors; ++i) src += "& ";
  // Three more errors of different kinds: a bad operator and two unterminated strings. The line
  // feed between the strings matters, because the first one runs to the end of its line and would
  // otherwise swallow the second.
  src += "|\n'open\n\"open";
  lexer::Lexer lx = lexer::New(src);
  // The tokens are not needed; the call is made because lexing is what records and counts the
  // errors.
  lx.Tokens();
  EXPECT_EQ(lx.ErrorCount(), lexer::kMaxErrors + 3);
  EXPECT_EQ(lx.Errors().size(), lexer::kMaxErrors);
}

// The token list is sized by the tokens, not by the text: a long comment
// holds two tokens however long it is.
TEST(Lexer, TokenListGrowsWithTheTokensNotTheText) {
  // The comment body is 64 MiB, or 67108864 bytes. A token list reserved in proportion to the text
  // would be huge here, although the text holds only a line end and a name.
  const std::string comment = "#" + std::string(std::size_t{64} << 20, 'c') + "\nx";
  const std::vector<Token> toks = lexer::New(comment).Tokens();
  ASSERT_EQ(toks.size(), 3u);  // NEWLINE, IDENT, EOF
  // The reservation for ordinary code stops at a fixed count (a few million
  // tokens) instead of following the 64 MiB of text.
  EXPECT_LE(toks.capacity() * sizeof(Token), std::size_t{256} << 20);
  // The text has 67108867 bytes, so the list must have room for fewer than 8388608 tokens. Unlike
  // the byte limit above, this bound does not depend on the size of a Token.
  EXPECT_LT(toks.capacity(), comment.size() / 8);
}

// Strips Unicode spaces as well as ASCII ones, from both ends only; spaces inside stay. Text made
// of nothing but spaces gives "". An invalid byte is neither a space nor replaced: "\xFF" comes
// back unchanged, unlike in the lexer, where it turns into U+FFFD.
TEST(Lexer, TrimSpace) {
  EXPECT_EQ(lexer::trimSpace("  a b \t\n"), "a b");
  EXPECT_EQ(lexer::trimSpace("\xE2\x80\x83x\xC2\xA0"), "x");  // em space, no-break space
  EXPECT_EQ(lexer::trimSpace(" \r\n "), "");
  EXPECT_EQ(lexer::trimSpace("\xFF "), "\xFF");
}

}  // namespace
}  // namespace vorn
