// Modules, declarations, statements and blocks: tables of (source, printed
// tree) through ParseProgram and ParseStatements, with the statement-end rule
// inside and outside braces.
#include <gtest/gtest.h>

#include "parser_test_util.h"
#include "text/format.h"

namespace vorn::parser {
namespace {

using testing::Case;
using testing::program;
using testing::stmts;

// `program` gives the error lines in place of the tree when parsing fails, so an unexpected error
// appears as a mismatch with its message.
void checkPrograms(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(program(c.src), c.want) << "source: " << text::quote(c.src);
}

// Unlike `program`, `stmts` prints the statements that were parsed and then appends the errors, so
// each expected text ends every statement with a newline.
void checkStmts(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(stmts(c.src), c.want) << "source: " << text::quote(c.src);
}

// The body of `sub main() { ... }` as printed statements.
std::string body(const std::string& inner) {
  // Wraps the text in a `main` so that it is parsed by the rules for a braced block.
  const std::string printed = program("sub main() {" + inner + "}");
  const std::string head = "(program (sub main () (block";
  // `rfind` with position 0 tests only for the prefix. Error lines do not start with the head, so
  // they are returned whole and show in the failure.
  if (printed.rfind(head, 0) != 0) return printed;
  // Drops the head and the three closing parentheses of block, sub and program. The space before
  // each statement stays: ` return ` gives ` (return)`, and an empty body gives an empty string.
  return printed.substr(head.size(), printed.size() - head.size() - 3);
}

// Declarations need no separator between them, and stray newlines and semicolons add nothing.
// Variants may be separated by commas or just line ends, and `B()` prints like a bare `B`. Grammar
// rule bodies are kept as trimmed source text and printed quoted; the brace in `{ '}' }` is inside
// quotes and does not end the body.
TEST(ParserProgram, ModulesAndDeclarations) {
  checkPrograms({
      {"", "(program)"},
      {"\n;\n  ;", "(program)"},
      {"import a::b\n\nimport c;sub main() {}", "(program (import a::b) (import c) (sub main () (block)))"},
      {"class A {} sub f() {}", "(program (class A) (sub f () (block)))"},
      {"sub f() {} sub g() {}", "(program (sub f () (block)) (sub g () (block)))"},
      {"sub f() = 1\nsub g() = 2;", "(program (sub f () 1) (sub g () 2))"},
      {"pub sub f[T](@xs: List[T], $n): Option[T] = first(@xs)",
       "(program (sub pub f [T] ((param @xs List[T]) (param $n)) (ret Option[T]) (call first @xs)))"},
      {"class C { has $.x; }", "(program (class C (field $.x)))"},
      {"class C { sub f() = 1 sub g() = 2 }", "(program (class C (sub f () 1) (sub g () 2)))"},
      {"pub class P[T, U] {\n  has $.a: T\n  has %!m: Map[Str, U]\n  sub get($self): T { return $self.a }\n}",
       "(program (class pub P [T U] (field $.a T) (field %!m Map[Str, U]) "
       "(sub get ((param $self)) (ret T) (block (return (. $self a))))))"},
      {"class C { has @.xs has $!n: Int }", "(program (class C (field @.xs) (field $!n Int)))"},
      {"enum E { A, B(), C($v: Int) sub f() {}, }",
       "(program (enum E A B (C (param $v Int)) (sub f () (block))))"},
      {"pub enum Opt[T] {\n  Some($v: T)\n  None\n}", "(program (enum pub Opt [T] (Some (param $v T)) None))"},
      {"grammar G {\n  rule word { [a-z]+ }\n  token t { '}' }\n  regex Num { \\d+ }\n}",
       "(program (grammar G (rule word \"[a-z]+\") (token t \"'}'\") (regex Num \"\\\\d+\")))"},
      {"pub grammar G { rule Top {} ; }", "(program (grammar pub G (rule Top \"\")))"},
  });
}

// A program starts at its first token even when that is only a line end, and an empty text still
// has the position 1:1. A declaration starts at its keyword, so `pub` moves `sub` to column 5.
TEST(ParserProgram, PositionsOfDeclarations) {
  Parser p = New("\n  ;\npub sub f() {}\n");
  ast::Program* prog = p.ParseProgram();
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(prog->Start(), (token::Position{1, 1}));  // the first token, a NEWLINE
  EXPECT_EQ(prog->Decls.at(0)->Start(), (token::Position{3, 5}));  // at `sub`, after `pub`
  Parser q = New("");
  EXPECT_EQ(q.ParseProgram()->Start(), (token::Position{1, 1}));
}

TEST(ParserProgram, StatementsInBlocks) {
  // Inside braces a line end does not finish a statement that can go on: the `-2` is subtracted
  // from 1, and in the next check `return` takes `$x` from the following line as its value.
  EXPECT_EQ(body("\n  $x = 1\n  -2\n"), " (bind $x (- 1 2))");
  EXPECT_EQ(body("\n  return\n  $x\n"), " (return $x)");
  EXPECT_EQ(body(" return "), " (return)");
  // Statements on one line need no semicolon; one ends where the next token cannot continue it.
  EXPECT_EQ(body(" $x = 1 $y = 2 f() "), " (bind $x 1) (bind $y 2) (call f)");
  // A line that starts with an operator or a postfix form continues the line before.
  EXPECT_EQ(body("\n  $s = \"a\"\n    ~ \"b\"\n  f()\n    .g()\n"), " (bind $s (~ \"a\" \"b\")) (call (. (call f) g))");
  EXPECT_EQ(body("\n  if $a { 1 }\n  else { 2 }\n"), " (if $a (block 1) (block 2))");
  EXPECT_EQ(body(" mut $x: Int = 1; $x = $x + 1 "), " (bind mut $x (type Int) 1) (bind $x (+ $x 1))");
  EXPECT_EQ(body(" $f = { $x: Int = 1 } "), " (bind $f (lambda $_ (block (bind $x (type Int) 1))))");
  // The brace after the iterated expression opens the loop body, so `%m {` is not read as an index
  // and `0..10 {}` is a range followed by an empty block.
  EXPECT_EQ(body(" for $k, $v in %m { print($k) } for $x in 0..10 {} "),
            " (for ($k $v) %m (block (call print $k))) (for ($x) (range .. 0 10) (block))");
  EXPECT_EQ(body(" for $x in @xs { } "), " (for ($x) @xs (block))");
  EXPECT_EQ(body(" while $i < 10 { $i = $i + 1 } "), " (while (< $i 10) (block (bind $i (+ $i 1))))");
  // With no space before it the brace still opens the body, so the loop tests `$m` and runs `"k"`.
  EXPECT_EQ(body(" while $m{\"k\"} "), " (while $m (block \"k\"))");
  EXPECT_EQ(body(" hatch { work() } "), " (hatch (block (call work)))");
  // An arm that binds prints the name before the call, and one that does not prints only the call.
  // The `else` block has no arm wrapper.
  EXPECT_EQ(body(" select { $v = recv($c) { print($v) } send($c, 1) {} else { } } "),
            " (select (select-arm $v (call recv $c) (block (call print $v))) "
            "(select-arm (call send $c 1) (block)) (block))");
  // The `else` block prints last even when it is written first.
  EXPECT_EQ(body(" select { else {} $v = f() {} } "), " (select (select-arm $v (call f) (block)) (block))");
  EXPECT_EQ(body(" pub sub f() {} class C {} enum E { A } sub g() = 1 "),
            " (sub pub f () (block)) (class C) (enum E A) (sub g () 1)");
  EXPECT_EQ(body(" pub class C {} pub enum E {} "), " (class pub C) (enum pub E)");
  // `sub` without a name is a lambda used as an expression statement, and the bare braces checked
  // next are a lambda too, not a nested block.
  EXPECT_EQ(body(" sub ($x) = $x "), " (lambda ((param $x)) $x)");
  EXPECT_EQ(body(" { 1 } "), " (lambda $_ (block 1))");
  EXPECT_EQ(body(" match $v { _ { } }; x "), " (match $v (arm _ (block))) x");
  EXPECT_EQ(body(";;\n;"), "");
}

// Statements and declarations are both accepted here without a surrounding program. Empty
// statements and comments yield no node, so those rows print nothing.
TEST(ParserStatements, InteractiveLines) {
  checkStmts({
      {"", ""},
      {";;\n\n", ""},
      {"# only a comment", ""},
      {"$x = 1; $y = 2", "(bind $x 1)\n(bind $y 2)\n"},
      {"$x = 5\n$x", "(bind $x 5)\n$x\n"},
      {"sub f() = 1; f()", "(sub f () 1)\n(call f)\n"},
      {"class C { has $.x }", "(class C (field $.x))\n"},
      {"return", "(return)\n"},
      {"return 1; 2", "(return 1)\n2\n"},
      {"{ $x }", "(lambda $_ (block $x))\n"},
      {"-1", "(- 1)\n"},
  });
}

}  // namespace
}  // namespace vorn::parser
