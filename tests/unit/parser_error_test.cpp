// Syntax errors: tables of (source, error list) for each entry point, the
// recovery of ParseStatements with its counters restored, the depth guard on
// deep input, and the map-or-block decision against the plain scan it
// replaces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lexer/lexer.h"
#include "parser/grammar.h"
#include "parser_test_util.h"
#include "text/format.h"

namespace vorn::parser {
namespace {

using testing::Case;
using testing::expr;
using testing::program;
using testing::stmts;

// Each case runs through program() and gives the whole error text, one "line:column: message" per
// line with both numbers counted from 1. An error at the end of input points one past the last
// character: "import a::" has 10 characters, so its EOF is at 1:11. Some messages name one token
// and point at another: for a pub with no declaration after it, the position is that of pub (1:3)
// while the token found is the newline behind it.
TEST(ParserErrors, Programs) {
  // Several cases show where a construct stops being allowed. An index, a field or a private name
  // on the left leaves the ASSIGN as an unexpected token after a complete statement, so the error
  // asks for a separator there and says nothing about assignment.
  const std::vector<Case> cases = {
      {"sub f() = 1 sub g() = 2", "1:13: expected end of statement (newline or ';'), found SUB \"sub\"\n"},
      {"sub f() {}\nimport a::b", "2:1: expected top-level declaration, found IMPORT \"import\"\n"},
      {"pub import a", "1:1: expected declaration after pub, found IMPORT \"import\"\n"},
      {"  pub\n  42", "1:3: expected declaration after pub, found NEWLINE \"\\n\"\n"},
      {"sub (", "1:1: expected sub name after pub\n"},
      {"pub sub (", "1:5: expected sub name after pub\n"},
      {"$x = 1", "1:1: expected top-level declaration, found SIGILNAME \"$x\"\n"},
      {"import a::", "1:11: expected IDENT, found EOF \"\"\n"},
      {"import a b", "1:10: expected end of statement (newline or ';'), found IDENT \"b\"\n"},
      {"class C { pub sub f() {} }", "1:11: expected class field or sub declaration, found PUB \"pub\"\n"},
      {"class C { sub (", "1:15: expected IDENT, found LPAREN \"(\"\n"},
      {"class C { has $x }", "1:15: expected field sigil, found SIGILNAME \"$x\"\n"},
      {"class C { has $:x }", "1:16: expected field visibility '.' or '!', found COLON \":\"\n"},
      {"class C { has $.1 }", "1:17: expected IDENT, found INT \"1\"\n"},
      {"class C {", "1:10: expected RBRACE, found EOF \"\"\n"},
      {"class c {}", "1:7: expected PASCAL, found IDENT \"c\"\n"},
      {"enum E { a }", "1:10: expected PASCAL, found IDENT \"a\"\n"},
      {"grammar G { rule 1 { x } }", "1:18: expected production name after rule, found INT \"1\"\n"},
      {"grammar G { foo }", "1:13: expected rule, token, or regex in grammar body, found IDENT \"foo\"\n"},
      {"sub f[]() {}", "1:7: expected PASCAL, found RBRACKET \"]\"\n"},
      {"sub main(): List[] {}", "1:18: expected PASCAL, found RBRACKET \"]\"\n"},
      {"sub main($x, 1) {}", "1:14: expected SIGILNAME, found INT \"1\"\n"},
      {"sub main() { select { else {} else {} } }", "1:36: duplicate select else arm\n"},
      {"sub main() { mut $x }", "1:21: expected ASSIGN, found RBRACE \"}\"\n"},
      {"sub main() { for $k, $v, $w in %m {} }", "1:24: expected IN, found COMMA \",\"\n"},
      {"sub main() { x.y = 1 }", "1:18: expected end of statement (newline or ';'), found ASSIGN \"=\"\n"},
      {"sub main() { $a and $b }", "1:17: expected end of statement (newline or ';'), found ANDKW \"and\"\n"},
      {"sub main() { $x = 1 +\n}", "2:1: unexpected RBRACE \"}\" in expression\n"},
      {"sub main() { grammar G { } }", "1:14: unexpected GRAMMAR \"grammar\" in expression\n"},
      {"sub main() { $a[0] = 1 }", "1:20: expected end of statement (newline or ';'), found ASSIGN \"=\"\n"},
      {"sub main() { $!n = 1 }", "1:18: expected end of statement (newline or ';'), found ASSIGN \"=\"\n"},
      {"sub main() { { a: 1; } }", "1:17: expected end of statement (newline or ';'), found COLON \":\"\n"},
      {"sub main() { if $x < limit > 0 { 1 } }", "1:30: expected LBRACE, found INT \"0\"\n"},
      {"sub main() { if $m{\"k\"} { 1 } }", "1:25: expected end of statement (newline or ';'), found LBRACE \"{\"\n"},
      {"sub main() { if f($m{\"k\"}) { 1 } }", "1:21: expected RPAREN, found LBRACE \"{\"\n"},
      // In operand position a brace is a block lambda even in a condition.
      {"sub main() {\n  if $a { 1 }\n  else if { 2 }\n}", "4:1: expected LBRACE, found RBRACE \"}\"\n"},
      // Only the first syntax error of a module is reported.
      {"sub f( {}\nsub g( {}", "1:8: expected SIGILNAME, found LBRACE \"{\"\n"},
      // Lexical errors come first, then the syntax error at the ILLEGAL token.
      {"sub main() { $a & $b }",
       "1:17: unexpected '&'; vorn has no bitwise operators (use '&&' for logical and)\n"
       "1:17: expected end of statement (newline or ';'), found ILLEGAL \"&\"\n"},
      {"sub main() { print(\"x) }\n^",
       "1:20: unterminated string literal: missing closing \"\n2:1: unexpected character '^' (U+005E)\n"
       "1:20: unexpected ILLEGAL \"\\\"x) }\" in expression\n"},
  };
  // The comparison is on the full text, so an extra error, a lost one or a changed order fails the
  // case as surely as a wrong message.
  for (const Case& c : cases) EXPECT_EQ(program(c.src), c.want) << "source: " << text::quote(c.src);
}

// Here the source must be exactly one expression. A token that cannot start an operand gives "in
// expression", while one left over after a complete expression gives "after expression": "1 2"
// stops at the second number, 1:3. Leading newlines are not skipped, so "\n1" already fails at
// 1:1.
TEST(ParserErrors, Expressions) {
  // Three groups need care. Duplicate argument names count per call: the a inside g(a: 4) does not
  // clash, the outer second a at 1:27 does. A splice error carries two positions, the regex's own
  // and one counted within the trimmed splice text, so "  /a<{ f(1 2) }>/" gives 1:3 and then 1:5.
  // Bad numbers are quoted as written and again without underscores, as "0_9" and "09";
  // 9223372036854775808 is one past the largest signed 64-bit integer.
  const std::vector<Case> cases = {
      {"", "1:1: unexpected EOF \"\" in expression\n"},
      {"\n1", "1:1: unexpected NEWLINE \"\\n\" in expression\n"},
      {"1 2", "1:3: unexpected INT \"2\" after expression\n"},
      {"$x < limit > 0", "1:14: unexpected INT \"0\" after expression\n"},
      {"not $a", "1:1: unexpected NOTKW \"not\" in expression\n"},
      {"$a and $b", "1:4: unexpected ANDKW \"and\" after expression\n"},
      {"$a or $b", "1:4: unexpected ORKW \"or\" after expression\n"},
      {"1 + if $c { 1 } else { 2 }", "1:5: unexpected IF \"if\" in expression\n"},
      {"-match $v {}", "1:2: unexpected MATCH \"match\" in expression\n"},
      {"f(1,)", "1:5: unexpected RPAREN \")\" in expression\n"},
      {"f(a: 1, a: 2)", "1:9: duplicate named argument \"a\"\n"},
      {"f(a: 1, 2, b: 3, g(a: 4), a: 5)", "1:27: duplicate named argument \"a\"\n"},
      {"f(a: 1, a: )", "1:12: unexpected RPAREN \")\" in expression\n"},
      {"f(1", "1:4: expected RPAREN, found EOF \"\"\n"},
      {"a::b::c", "1:5: left side of :: must be an imported module name\n"},
      {"f()::b", "1:4: left side of :: must be an imported module name\n"},
      {"A::b", "1:2: left side of :: must be an imported module name\n"},
      {"a::1", "1:4: expected module member after ::, found INT \"1\"\n"},
      {"$.count", "1:1: expected private field name after $\n"},
      {"@ + 1", "1:1: expected private field name after @\n"},
      {"x.1", "1:3: expected IDENT, found INT \"1\"\n"},
      {"x.Y", "1:3: expected IDENT, found PASCAL \"Y\"\n"},
      {"[1, 2", "1:6: expected RBRACKET, found EOF \"\"\n"},
      {"[1 2]", "1:4: expected RBRACKET, found INT \"2\"\n"},
      {"{\"a\": 1 \"b\": 2}", "1:9: expected RBRACE, found STRING \"\\\"b\\\"\"\n"},
      {"{\"a\": }", "1:7: unexpected RBRACE \"}\" in expression\n"},
      {"(1", "1:3: expected RPAREN, found EOF \"\"\n"},
      {"sub ($x: List[]) = 1", "1:15: expected PASCAL, found RBRACKET \"]\"\n"},
      {"sub $x = 1", "1:5: expected LPAREN, found SIGILNAME \"$x\"\n"},
      {"match $v { -1 { } }", "1:12: unexpected MINUS \"-\" in pattern\n"},
      {"match $v { x { } }", "1:12: unexpected IDENT \"x\" in pattern\n"},
      {"match $v { ; 1 {} }", "1:12: unexpected SEMICOLON \";\" in pattern\n"},
      {"match $v { io::X {} }", "1:12: unexpected IDENT \"io\" in pattern\n"},
      {"match $v { A(1 {} }", "1:16: expected RPAREN, found LBRACE \"{\"\n"},
      {"match $v { (1) {} }", "1:13: expected RPAREN, found INT \"1\"\n"},
      {"match $v { 1 }", "1:14: expected LBRACE, found RBRACE \"}\"\n"},
      {"match $v { 1 {}", "1:16: expected RBRACE, found EOF \"\"\n"},
      {"if $a { 1 } else 2", "1:18: expected LBRACE, found INT \"2\"\n"},
      {"/<{ }>/", "1:1: empty regex splice\n"},
      {"/[<{]/", "1:1: unterminated regex splice: missing closing }>\n"},
      {"x = /<{ \"}>\" /", "1:5: unterminated regex splice: missing closing }\n"
                          "1:3: unexpected ASSIGN \"=\" after expression\n"},
      {"/<{ 1 + }>/", "1:1: invalid regex splice \"1 +\": 1:4: unexpected EOF \"\" in expression\n"},
      {"  /a<{ f(1 2) }>/", "1:3: invalid regex splice \"f(1 2)\": 1:5: expected RPAREN, found INT \"2\"\n"},
      {"/<{ $a & $b }>/",
       "1:1: invalid regex splice \"$a & $b\": 1:4: unexpected '&'; vorn has no bitwise operators (use '&&' for "
       "logical and)\n"},
      {"09", "1:1: invalid integer literal \"09\": parsing \"09\": invalid syntax\n"},
      {"0_9", "1:1: invalid integer literal \"0_9\": parsing \"09\": invalid syntax\n"},
      {"0x", "1:1: invalid integer literal \"0x\": parsing \"0x\": invalid syntax\n"},
      {"0b_", "1:1: invalid integer literal \"0b_\": parsing \"0b\": invalid syntax\n"},
      {"9223372036854775808", "1:1: invalid integer literal \"9223372036854775808\": parsing "
                              "\"9223372036854775808\": value out of range\n"},
      {"0x1_0000_0000_0000_0000", "1:1: invalid integer literal \"0x1_0000_0000_0000_0000\": parsing "
                                  "\"0x10000000000000000\": value out of range\n"},
      {"\xD9\xA1\xD9\xA2", "1:1: invalid integer literal \"\xD9\xA1\xD9\xA2\": parsing \"\xD9\xA1\xD9\xA2\": invalid syntax\n"},
      {"1e400", "1:1: invalid float literal \"1e400\": parsing \"1e400\": value out of range\n"},
      {"1_0.5e3_09", "1:1: invalid float literal \"1_0.5e3_09\": parsing \"10.5e309\": value out of range\n"},
      {"1.\xD9\xA1", "1:1: invalid float literal \"1.\xD9\xA1\": parsing \"1.\xD9\xA1\": invalid syntax\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(expr(c.src), c.want) << "source: " << text::quote(c.src);
}

// Unlike a module, a statement list goes on after a syntax error: the failing statement is
// dropped, parsing resumes behind the next separator, and each failure adds its own error. The
// expected text lists the statements that survived first, then the errors.
TEST(ParserErrors, StatementsRecoverPerStatement) {
  // In "1 +; 2 +; 3" both additions fail at their semicolons, 1:4 and 1:9, and only 3 is left. A
  // missing separator drops the statement before it as well: "$x = 1 $y = 2" yields no binding at
  // all.
  const std::vector<Case> cases = {
      {"$x = 1 $y = 2", "1:8: expected end of statement (newline or ';'), found SIGILNAME \"$y\"\n"},
      {"1 +\n2", "2\n1:4: unexpected NEWLINE \"\\n\" in expression\n"},
      {"1 +; 2 +; 3", "3\n1:4: unexpected SEMICOLON \";\" in expression\n"
                      "1:9: unexpected SEMICOLON \";\" in expression\n"},
      {"import x", "1:1: unexpected IMPORT \"import\" in expression\n"},
      {"pub $x = 1", "1:1: unexpected PUB \"pub\" in expression\n"},
      {"if $a { 1 }\nelse { 2 }", "(if $a (block 1))\n2:1: unexpected ELSE \"else\" in expression\n"},
      {"$a & $b", "1:4: unexpected '&'; vorn has no bitwise operators (use '&&' for logical and)\n"
                  "1:4: expected end of statement (newline or ';'), found ILLEGAL \"&\"\n"},
      // A failure inside braces must not leave blockDepth raised: $b still needs a separator.
      {"sub ($x) { 1 + }; $a = 1 $b = 2; $c = 3",
       "(bind $c 3)\n1:16: unexpected RBRACE \"}\" in expression\n"
       "1:26: expected end of statement (newline or ';'), found SIGILNAME \"$b\"\n"},
      // ... nor stopAtBlockBrace: the brace index works again after the failed while.
      {"while f(1 + ) {}; $m{\"k\"}", "(index{} $m \"k\")\n1:13: unexpected RPAREN \")\" in expression\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(stmts(c.src), c.want) << "source: " << text::quote(c.src);
}

// The lexer keeps only its first errors; the parser's count still includes
// the others, and its own syntax errors follow the kept ones.
TEST(ParserErrors, CountIncludesLexicalErrorsNotKept) {
  // Every ^ is one lexical error, so the source makes five more than the lexer keeps.
  const std::string src = std::string(lexer::kMaxErrors + 5, '^');
  Parser p = New(src);
  // A module that fails to parse gives a null program, not a partial tree.
  EXPECT_EQ(p.ParseProgram(), nullptr);
  // The list holds the kMaxErrors kept lexical errors and one syntax error; the count below adds
  // the five dropped ones, giving kMaxErrors + 6. This must be an ASSERT, since back() on an empty
  // list would be undefined.
  ASSERT_EQ(p.Errors().size(), lexer::kMaxErrors + 1);
  EXPECT_EQ(p.ErrorCount(), lexer::kMaxErrors + 6);
  EXPECT_EQ(p.Errors().back().String(), "1:1: expected top-level declaration, found ILLEGAL \"^\"");

  // With so few errors none is dropped, so the count and the list must agree, recovery's own
  // syntax errors included.
  Parser few = New("^ ^");
  few.ParseStatements();
  EXPECT_EQ(few.ErrorCount(), few.Errors().size());
}

// Deep input is a syntax error, never a crash, for every recursive construct.
TEST(ParserErrors, NestingIsBounded) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Only the start of the message is matched, because the position in front of it differs per
  // construct and a regex splice wraps the inner message in its own.
  const std::string tooDeep = std::string("nesting too deep: more than ").append(std::to_string(kMaxNesting));
  // This has to stay well above kMaxNesting, or the sources below would parse or fail for another
  // reason.
  const int n = 20000;
  // Each source drives a different recursive path, including those without brackets: prefix minus,
  // and ** whose right side nests. Some are never closed or lack a body, as the run of "if " is,
  // so the depth error has to be raised on the way down, before the parser reaches the point where
  // something is missing.
  const std::vector<std::string> deep = {
      repeat("(", n) + "1" + repeat(")", n),
      repeat("-", n) + "1",
      std::string("2") + repeat(" ** 2", n),
      repeat("[", n) + repeat("]", n),
      repeat("{\"a\": ", n) + "1" + repeat("}", n),
      repeat("{", n) + repeat("}", n),
      repeat("if 1 {", n) + repeat("}", n),
      repeat("if ", n) + "1",
      repeat("sub () = ", n) + "1",
      repeat("f(", n) + repeat(")", n),
      std::string("match 1 { ") + repeat("A(", n) + repeat(")", n),
      std::string("sub ($x: ") + repeat("List[", n) + "Int" + repeat("]", n) + ") = 1",
      repeat("/<{", 3000) + "1" + repeat("}>/", 3000),
  };
  for (const std::string& src : deep) {
    // A stack overflow would end the whole test program here, so merely returning is part of what
    // is tested.
    const std::string got = expr(src);
    EXPECT_NE(got.find(tooDeep), std::string::npos) << src.substr(0, 40) << "...: " << got.substr(0, 200);
  }
  // Declarations and statements nest through other entry points than expressions do, so subs
  // holding classes and while bodies are tried through program() and stmts().
  EXPECT_NE(program(repeat("sub f() { class C { ", n)).find(tooDeep), std::string::npos);
  EXPECT_NE(stmts(repeat("while 1 {", n) + "\n1").find(tooDeep), std::string::npos);

  // Just inside the limit is fine: each parenthesis holds one expression.
  EXPECT_EQ(expr(repeat("(", kMaxNesting - 1) + "7" + repeat(")", kMaxNesting - 1)), "7");
  // One more pair crosses the limit, because the innermost 7 takes a level too: kMaxNesting - 1
  // parentheses and the 7 just fit, kMaxNesting parentheses and the 7 do not.
  EXPECT_NE(expr(repeat("(", kMaxNesting) + "7" + repeat(")", kMaxNesting)).find(tooDeep), std::string::npos);
}

// The map-or-block decision as a plain forward scan from the brace.
bool naiveBraceIsMap(const std::vector<token::Token>& toks, std::size_t at) {
  using namespace token;
  // A brace that is the last token counts as followed by the end of input, which keeps the
  // lookahead inside the vector.
  const Kind first = at + 1 < toks.size() ? toks[at + 1].Kind : EOF_;
  // An empty pair of braces is a map, not an empty block.
  if (first == RBRACE) return true;
  // These kinds decide only as the first token, and they do so at once: a colon further on cannot
  // turn the block back into a map.
  if (first == SUB || first == MATCH || first == IF || first == FOR || first == WHILE || first == MUT ||
      first == RETURN) {
    return false;
  }
  // The scan starts on the brace itself, which raises depth to 1, so depth 1 means directly inside
  // this brace.
  int depth = 0;
  // A colon is only remembered, not returned at once, because a later ASSIGN or SEMICOLON at depth
  // 1 overrules it: { a: 1; } is a block.
  bool found = false;
  for (std::size_t i = at; i < toks.size(); ++i) {
    switch (toks[i].Kind) {
      case LPAREN: case LBRACKET: case LBRACE: ++depth; break;
      // Closers are not matched by kind, and depth may fall to 0 or below on unbalanced input. In
      // "{ ) }" the closing brace meets depth 0, so it does not end the scan, which runs on to the
      // end of input.
      case RPAREN: case RBRACKET: --depth; break;
      case RBRACE:
        // Only a brace closing at depth 1 settles the answer. In { a: { ; } } the inner semicolon
        // is at depth 2 and the inner brace brings depth back to 1, so the outer one returns true.
        if (depth == 1) return found;
        --depth;
        break;
      // A deeper colon belongs to something nested: in { f(a: 1) } it sits at depth 2, so the
      // braces are a block.
      case COLON: if (depth == 1) found = true; break;
      case ASSIGN: case SEMICOLON: if (depth == 1) return false; break;
      // A brace that is never closed is judged by what was seen up to the end.
      case EOF_: return found;
      default: break;
    }
  }
  // Reached only when the tokens do not end in EOF_.
  return found;
}

// Compares braceMapOf, which answers for a whole token list in one call, with a separate scan from
// each brace, over random lists that are mostly not valid source. Both must agree on unbalanced
// input too, since the decision is made before the syntax is known to be right.
TEST(ParserErrors, BraceDecisionMatchesTheScan) {
  using namespace token;
  // Kinds listed twice are drawn twice as often: each brace kind comes up 2 times in 16, which
  // makes nesting and closing frequent in short lists. IDENT and INT are neutral filler, and IF
  // exercises the first-token rule.
  const std::vector<Kind> alphabet = {LBRACE, LBRACE, RBRACE, RBRACE, LPAREN, RPAREN, LBRACKET, RBRACKET,
                                      COLON,  COLON,  ASSIGN, SEMICOLON, IDENT, IDENT, IF, INT};
  // The fixed seed gives the same lists on every run, so the round number in a failure is enough
  // to find its list again.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::vector<Token> toks;
    // Lengths run from 1 to 14, before the end token is added.
    const int len = 1 + static_cast<int>(rng() % 14);
    // Text and position stay empty because the scan looks at kinds alone.
    for (int i = 0; i < len; ++i) toks.push_back({alphabet[rng() % alphabet.size()], "", {}});
    // Without this end token an unclosed brace would leave the scan by running out of tokens
    // instead of by its EOF_ case.
    toks.push_back({EOF_, "", {}});
    const std::vector<unsigned char> fast = braceMapOf(toks);
    for (std::size_t i = 0; i < toks.size(); ++i) {
      // Results are indexed by token position, and only the entries at opening braces are
      // compared; the others are left unchecked.
      if (toks[i].Kind != LBRACE) continue;
      // Any nonzero entry means a map. The first mismatch ends the test, so one fault does not
      // repeat over thousands of rounds.
      ASSERT_EQ(fast[i] != 0, naiveBraceIsMap(toks, i)) << "round " << round << " brace " << i;
    }
  }
}

}  // namespace
}  // namespace vorn::parser
