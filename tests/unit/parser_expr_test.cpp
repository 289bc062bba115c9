// Expressions, patterns and literals: tables of (source, printed tree), the
// regex-literal parts, number conversion and positions.
#include <gtest/gtest.h>

#include <functional>

#include "ast/children.h"
#include "parser_test_util.h"
#include "text/format.h"

namespace vorn::parser {
namespace {

using testing::Case;
using testing::expr;

// Runs each row through `testing::expr`, which returns the error lines instead of a tree when the
// parser reports an error, so a row that fails to parse shows up as an ordinary mismatch. The
// helper reads one expression with `ParseExpr` and does not check what follows it. EXPECT lets the
// remaining rows run after a failure.
void checkExprs(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(expr(c.src), c.want) << "source: " << text::quote(c.src);
}

// Most rows put two operators side by side, so a change of strength or associativity regroups the
// printed tree. `<=` binds tighter than `!=`, `~` shares the level of `+` and `-`, and `..` is
// looser than `+`. `**` groups to the right while `..` and `-` group to the left. A prefix minus
// binds tighter than `**`: `-2 ** 2` is `(** (- 2) 2)`.
TEST(ParserExpr, BindingStrengths) {
  checkExprs({
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"a || b && c", "(|| a (&& b c))"},
      {"a && b || c", "(|| (&& a b) c)"},
      {"$s ~~ $r == true", "(== (~~ $s $r) true)"},
      {"a != b <= c", "(!= a (<= b c))"},
      {"1 + 2 .. 10", "(range .. (+ 1 2) 10)"},
      {"0..<$n", "(range ..< 0 $n)"},
      {"a .. b .. c", "(range .. (range .. a b) c)"},
      {"a < b < c", "(< (< a b) c)"},
      {"a >= b > c", "(> (>= a b) c)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a ~ b + c - d", "(- (+ (~ a b) c) d)"},
      {"a * b / c % d", "(% (/ (* a b) c) d)"},
      {"2 ** 3 ** 2", "(** 2 (** 3 2))"},
      {"2 * 3 ** 2", "(* 2 (** 3 2))"},
      {"-2 ** 2", "(** (- 2) 2)"},
      {"- -x", "(- (- x))"},
      {"!-x", "(! (- x))"},
      {"!$a && -$b", "(&& (! $a) (- $b))"},
      {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
      {"1 + 2;\n", "(+ 1 2)"},
      {"1\n;\n", "1"},
  });
}

// A subscript such as `$m<year>` prints with the same `<` head as a comparison, so the second row
// guards the other reading: `$x < $y > 0` must stay two comparisons. Calls print positional
// arguments before named ones, whatever the written order: `f(a: 1, 2, b: 3)` gives `2`, then `a`,
// then `b`. Chained forms nest with the leftmost one innermost.
TEST(ParserExpr, PostfixForms) {
  checkExprs({
      {"$m<year>", "(< $m year)"},
      {"$x < $y > 0", "(> (< $x $y) 0)"},
      {"f()?", "(? (call f))"},
      {"f()", "(call f)"},
      {"f(a: 1, 2, b: 3)", "(call f 2 (named a 1) (named b 3))"},
      {"f(g(1), [2])(3)", "(call (call f (call g 1) [2]) 3)"},
      {"x[1][2]", "(index[] (index[] x 1) 2)"},
      {"$m{\"k\"}", "(index{} $m \"k\")"},
      {"$m{\"k\"}{\"j\"}", "(index{} (index{} $m \"k\") \"j\")"},
      {"$p.x.y", "(. (. $p x) y)"},
      {"io::print(\"x\")", "(call (:: io print) \"x\")"},
      {"io::Point", "(:: io Point)"},
      {"$x::y", "(:: $x y)"},
      {"$!count", "$!count"},
      {"@!items.size", "(. @!items size)"},
      {"%!m{\"k\"}", "(index{} %!m \"k\")"},
      {"$r?.name<first>", "(< (. (? $r) name) first)"},
      {"Point(x: 1.5, y: 2)", "(call Point (named x 1.5) (named y 2))"},
  });
}

// An opening brace can start a map or a block lambda, and these rows fix the plain cases of each.
// Empty braces are an empty map, and a trailing comma adds no element. A lambda written as bare
// braces gets the single parameter `$_`. In `{ f(a: 1) }` the colon sits inside the call's
// parentheses, so it does not make the braces a map.
TEST(ParserExpr, PrimariesAndBraces) {
  checkExprs({
      {"()", "()"},
      {"true", "true"},
      {"[]", "[]"},
      {"[1, 2, ]", "[1 2]"},
      {"[[1], [$m{\"k\"}]]", "[[1] [(index{} $m \"k\")]]"},
      {"{}", "{}"},
      {"{ \"a\": 1, }", "{(pair \"a\" 1)}"},
      {"{a: 1, \"b\": [1, 2]}", "{(pair a 1) (pair \"b\" [1 2])}"},
      {"{ {a: 1}: 2 }", "{(pair {(pair a 1)} 2)}"},
      {"{\"k\": $m{\"j\"}}", "{(pair \"k\" (index{} $m \"j\"))}"},
      // Block lambdas: no ":" at the brace's own level, or an "=" or ";" there.
      {"{ print(1) }", "(lambda $_ (block (call print 1)))"},
      {"{ f(a: 1) }", "(lambda $_ (block (call f (named a 1))))"},
      {"{ $x: Int = 1 }", "(lambda $_ (block (bind $x (type Int) 1)))"},
      {"{ $x }", "(lambda $_ (block $x))"},
  });
}

// Harder cases of the same choice. `{ f(x: 1): 2 }` has a second colon outside the parentheses, so
// it is a map whose key is a call. `{ "a" 1 }` has no colon and becomes a block of two statements.
// `{ {} }` is a block holding an empty map, since only directly empty braces are a map.
// Parentheses around a key leave no trace in the tree.
TEST(ParserExpr, MapOrBlockDecision) {
  checkExprs({
      {"{ $x }", "(lambda $_ (block $x))"},
      {"{ if $c { 1 } }", "(lambda $_ (block (if $c (block 1))))"},
      {"{ return 1 }", "(lambda $_ (block (return 1)))"},
      {"{ mut $x = 1; $x }", "(lambda $_ (block (bind mut $x 1) $x))"},
      {"{ (a): 1 }", "{(pair a 1)}"},
      {"{ f(x: 1): 2 }", "{(pair (call f (named x 1)) 2)}"},
      {"{ \"a\" 1 }", "(lambda $_ (block \"a\" 1))"},
      {"{ {} }", "(lambda $_ (block {}))"},
      {"{ { $x } }", "(lambda $_ (block (lambda $_ (block $x))))"},
  });
}

// In an `if` or `match` header a brace after the subject opens the body, so `match $v {}` has no
// arms and is not an index. Inside brackets or parentheses the index form is available again, as
// `if [$m{"k"}] { 1 }` shows. Each `else if` prints as an `elseif` of the one `if` node, not as a
// nested `if`. `sub ()` without parameters gets `$_`, as bare braces do, and the pattern `Point()`
// prints like `Point`.
TEST(ParserExpr, LambdasIfAndMatch) {
  checkExprs({
      {"sub ($x) = $x + 1", "(lambda ((param $x)) (+ $x 1))"},
      {"sub () = 1", "(lambda $_ 1)"},
      {"sub ($x: Int, @ys: List[Str]): Int { return $x }",
       "(lambda ((param $x Int) (param @ys List[Str])) (ret Int) (block (return $x)))"},
      {"sub (%m: Map[Str, List[Int]]) {}", "(lambda ((param %m Map[Str, List[Int]])) (block))"},
      {"if $a { 1 } else if $b { 2 } else { 3 }", "(if $a (block 1) (elseif $b (block 2)) (block 3))"},
      {"if $a { 1 }", "(if $a (block 1))"},
      {"if $a { } else if $b { } else if $c { }", "(if $a (block) (elseif $b (block)) (elseif $c (block)))"},
      {"if [$m{\"k\"}] { 1 }", "(if [(index{} $m \"k\")] (block 1))"},
      {"if f({\"a\": $m{\"k\"}}) { 1 }", "(if (call f {(pair \"a\" (index{} $m \"k\"))}) (block 1))"},
      {"match $v { Some($x) if $x > 0 { 1 } None { 2 } _ { 3 } }",
       "(match $v (arm (Some $x) (guard (> $x 0)) (block 1)) (arm None (block 2)) (arm _ (block 3)))"},
      {"match $v {}", "(match $v)"},
      {"match f($m) { $y { $y }; _ {} }", "(match (call f $m) (arm $y (block $y)) (arm _ (block)))"},
      {"match $v { 1 {} 2.5 {} \"s\" {} 's' {} () {} true {} false {} }",
       "(match $v (arm 1 (block)) (arm 2.5 (block)) (arm \"s\" (block)) (arm 's' (block)) (arm () (block)) "
       "(arm true (block)) (arm false (block)))"},
      {"match $v { Point() {} Pair($a, Some(_)) {} E {} }",
       "(match $v (arm Point (block)) (arm (Pair $a (Some _)) (block)) (arm E (block)))"},
  });
}

// Numbers print after conversion, so the rows check values and not spelling. Underscores vanish,
// and a leading zero means octal: `017` is 1 * 8 + 7 = 15. The largest signed 64-bit integer must
// survive in decimal and in hex. `1e-400` is below the double range and becomes 0 without an
// error, while the subnormal `4e-320` is kept.
TEST(ParserExpr, Literals) {
  checkExprs({
      {"1_000", "1000"},
      {"0x_FF", "255"},
      {"0XfF", "255"},
      {"0b1010", "10"},
      {"0B1_1", "3"},
      {"017", "15"},
      {"0", "0"},
      {"00", "0"},
      {"1__0", "10"},
      {"9223372036854775807", "9223372036854775807"},
      {"0x7fffffffffffffff", "9223372036854775807"},
      {"1_000.5", "1000.5"},
      {"1.5e-3", "0.0015"},
      {"2e10", "2e+10"},
      {"1e-400", "0"},
      {"4e-320", "4e-320"},
      {"0.1", "0.1"},
      {"\"a\\\"b\"", "\"a\\\\\\\"b\""},
      {"'it\\'s'", "'it\\'s'"},
      {"\"{$x} and {1 + 2}\"", "\"{$x} and {1 + 2}\""},
      {"/a+b/", "/a+b/"},
  });
  // The printed form escapes the text again, which hides what the node holds. `Value` is the four
  // characters between the outer quotes exactly as written, backslash included; escapes are not
  // resolved at this stage.
  Parser p = New("\"a\\\"b\"");
  auto* s = ast::cast<ast::StringLiteral>(p.ParseExpr());
  EXPECT_EQ(s->Value, "a\\\"b");
  EXPECT_FALSE(s->Raw);
}

TEST(ParserExpr, RegexParts) {
  struct PartsCase {
    std::string src;
    std::vector<std::string> parts;  // text parts as written, splices as "<expr>"
  };
  // A pattern without splices has no parts at all, not one text part. Empty text is left out, so
  // adjacent splices, or a splice at either end, add nothing between or around them. The end of a
  // splice is found past braces in quoted strings and past nested braces, as the last two rows
  // need. An escaped `\<{` opens no splice.
  const std::vector<PartsCase> cases = {
      {"/abc/", {}},
      {"/a<{ $n }>b/", {"a", "<$n>", "b"}},
      {"/<{$x}>/", {"<$x>"}},
      {"/a\\<{b/", {}},
      {"/\\d+<{ f(\"}\", '{') }>[<{$c}>]$/", {"\\d+", "<(call f \"}\" '{')>", "[", "<$c>", "]$"}},
      {"/<{ {\"k\": 1}{\"k\"} }><{$y}>/", {"<(index{} {(pair \"k\" 1)} \"k\")>", "<$y>"}},
  };
  for (const PartsCase& c : cases) {
    Parser p = New(c.src);
    ast::Expr* e = p.ParseExpr();
    // ASSERT leaves the whole test here, because the cast and the loop over the parts below need a
    // tree that parsed.
    ASSERT_FALSE(p.HasErrors()) << c.src << "\n" << testing::errorLines(p);
    auto* re = ast::cast<ast::RegexLiteral>(e);
    // `Pattern` keeps the source between the slashes unchanged, splices included; dropping one
    // character at each end removes only the delimiters.
    EXPECT_EQ(re->Pattern, c.src.substr(1, c.src.size() - 2));
    std::vector<std::string> got;
    for (const ast::RegexPart* part : re->Parts) {
      // A part is one of two kinds: a splice has `Expr` set and an empty `Text`, a text part has a
      // null `Expr`.
      if (part->Expr) {
        EXPECT_EQ(part->Text, "");
        got.push_back(std::string("<").append(part->Expr->String()).append(">"));
      } else {
        got.push_back(part->Text);
      }
    }
    EXPECT_EQ(got, c.parts) << c.src;
  }
  // Splice positions count from 1:1 of the trimmed splice text.
  Parser p = New("\n  $x = /ab<{  $n + 1 }>/");
  auto* re = ast::cast<ast::RegexLiteral>(
      ast::cast<ast::BindingStmt>(p.ParseStatements().at(0))->Init);
  EXPECT_EQ(re->Start(), (token::Position{2, 8}));
  // Part 0 is the text `ab`, so the splice is part 1. Its trimmed text is `$n + 1`, where `$n` is
  // at column 1 and the `1` at column 6.
  const auto* sum = ast::cast<ast::BinaryExpr>(re->Parts.at(1)->Expr);
  EXPECT_EQ(sum->Start(), (token::Position{1, 1}));
  EXPECT_EQ(sum->Right->Start(), (token::Position{1, 6}));
}

// The pieces of an interpolating literal, made by the parser with the
// literal: a sigil name is the IdentExpr of that name, a braced piece its
// tree or its first error. Every piece's node stands where it stands in the
// file, counted in code points as the lexer counts; the error of a piece
// that does not parse counts from the piece's own 1:1, as it is reported.
// Each case is the text of statements; its first string literal is taken.
// A literal holds no line end (the lexer ends it there), so the later lines
// of a text and the escapes \n and \t are what "more lines" can mean.
TEST(ParserExpr, InterpolationPieces) {
  struct PiecesCase {
    std::string src;
    // "text Kind L:C" of a name; "{text} Kind L:C" of a braced piece, or
    // "{text} !! error" when it does not parse.
    std::vector<std::string> pieces;
    // Offset in `Value` of a brace that is never closed; npos means there is none. In `$a {open
    // $b` it is 3, and no piece is made from there on, so `$b` is not listed.
    std::size_t unclosed = std::string::npos;
  };
  // A bare name stops at the first character that is not an ASCII letter, digit or underscore, so
  // `$x.field` yields only `$x` and `$café` yields `$caf`. Braces inside a braced piece are
  // counted but quotes are not: `{f('}')}` ends at the quoted brace and fails to parse. In `"é$x
  // {$n}"` the name is at column 3 because `é` counts once, though it takes two bytes.
  const std::vector<PiecesCase> cases = {
      {R"("a $x b")", {"$x IdentExpr 1:4"}},
      {R"("@l and %m")", {"@l IdentExpr 1:2", "%m IdentExpr 1:9"}},
      {R"("$x.field")", {"$x IdentExpr 1:2"}},
      {R"("$x_1y!")", {"$x_1y IdentExpr 1:2"}},
      {R"("${$x} ${x}")", {"{$x} IdentExpr 1:4", "{x} IdentExpr 1:10"}},
      {R"("{$p.name.upper()} {  $s.len() + 1}")", {"{$p.name.upper()} CallExpr 1:3", "{  $s.len() + 1} BinaryExpr 1:23"}},
      {R"("\$x \@l \{$y} \\$z \%m")", {"$y IdentExpr 1:12", "$z IdentExpr 1:18"}},
      {R"("50% off $5 a@b $")", {"@b IdentExpr 1:14"}},
      {R"("é$x {$n}")", {"$x IdentExpr 1:3", "{$n} IdentExpr 1:7"}},
      {R"("日本 $x $café")", {"$x IdentExpr 1:5", "$caf IdentExpr 1:8"}},
      {"\"a\t$x\"", {"$x IdentExpr 1:4"}},
      {"sub f() {\n\n  print(\"a\\tb\\n{1 + $n} $m\")\n}", {"{1 + $n} BinaryExpr 3:17", "$m IdentExpr 3:25"}},
      {R"("{{ $x }} {sub($a) = $a}")", {"{{ $x }} LambdaExpr 1:3", "{sub($a) = $a} LambdaExpr 1:12"}},
      {R"("{if $b { 1 } else { 2 }}")", {"{if $b { 1 } else { 2 }} IfExpr 1:3"}},
      {R"("x {1 +} y {2}")", {"{1 +} !! 1:4: unexpected EOF \"\" in expression", "{2} IntLiteral 1:13"}},
      {R"("{f('}')} {")", {"{f('} !! 1:3: unterminated string literal: missing closing '"}, 9},
      {R"("{} z")", {"{} !! 1:1: unexpected EOF \"\" in expression"}},
      {R"("$a {open $b")", {"$a IdentExpr 1:2"}, 3},
      {R"('raw $x {a}')", {}},
  };
  for (const PiecesCase& c : cases) {
    Parser p = New(c.src);
    auto stmts = p.ParseStatements();
    // A piece that does not parse leaves the parser itself without errors; its message is kept
    // only in the piece's `Error`.
    ASSERT_FALSE(p.HasErrors()) << c.src << "\n" << testing::errorLines(p);
    const ast::StringLiteral* lit = nullptr;
    // Depth-first search that keeps the first string literal it meets. It is a `std::function`
    // because the lambda passes itself on to `forEachChild`.
    std::function<void(const ast::Node*)> find = [&](const ast::Node* n) {
      if (!lit) lit = ast::dynCast<ast::StringLiteral>(n);
      ast::forEachChild(n, find);
    };
    for (const ast::Stmt* st : stmts) find(st);
    ASSERT_NE(lit, nullptr) << c.src;
    std::vector<std::string> got;
    for (const ast::InterpPiece* piece : lit->Pieces) {
      std::string text(lit->Value.substr(piece->Begin, piece->End - piece->Begin));
      // `Begin` and `End` span the braces of a braced piece, but its `Text` leaves them out, so
      // they are put back for the comparison. A bare name's `Text` includes its sigil.
      EXPECT_EQ(text, piece->Braced ? "{" + piece->Text + "}" : piece->Text) << c.src;
      EXPECT_EQ(lit->PieceAt(piece->Begin), piece);
      // A null `Expr` marks a piece that failed to parse. It still holds its place in `Pieces`, so
      // later pieces keep their index.
      if (!piece->Expr) {
        got.push_back(text + " !! " + piece->Error);
        continue;
      }
      std::string kind(ast::kindName(piece->Expr->kind()));
      // Keeps the part of the kind name after the dot. Without a dot, `find` gives npos, which
      // wraps to 0 when 1 is added, so the whole name would be kept.
      got.push_back(text + " " + kind.substr(kind.find('.') + 1) + " " + piece->Expr->Start().String());
    }
    EXPECT_EQ(got, c.pieces) << c.src;
    EXPECT_EQ(lit->Unclosed, c.unclosed) << c.src;
  }
  // The nodes inside a braced piece stand where they are written too.
  Parser p = New("\n  $s = \"a {1 +} b {  $n * 2}\"");
  auto stmts = p.ParseStatements();
  ASSERT_FALSE(p.HasErrors()) << testing::errorLines(p);
  auto* lit = ast::cast<ast::StringLiteral>(ast::cast<ast::BindingStmt>(stmts.at(0))->Init);
  EXPECT_EQ(lit->Start(), (token::Position{2, 8}));
  // Offset 1 is the space after `a`, which belongs to no piece.
  EXPECT_EQ(lit->PieceAt(1), nullptr);
  // The failed `{1 +}` is piece 0, so the product is piece 1. The literal opens at column 8 and
  // this piece's brace is at column 19; two spaces later `$n` is at 22, and the `2` is at 27.
  const auto* prod = ast::cast<ast::BinaryExpr>(lit->Pieces.at(1)->Expr);
  EXPECT_EQ(prod->Start(), (token::Position{2, 22}));
  EXPECT_EQ(prod->Right->Start(), (token::Position{2, 27}));
}

// Parentheses have no node of their own, so `(1 + 2) * 3` starts at its leftmost operand, column
// 2. A prefix expression starts at its operator and a postfix chain at its base.
TEST(ParserExpr, Positions) {
  auto start = [](const std::string& src) { return New(src).ParseExpr()->Start().String(); };
  EXPECT_EQ(start("(1 + 2) * 3"), "1:2");
  EXPECT_EQ(start("  io::print"), "1:3");
  EXPECT_EQ(start("- x"), "1:1");
  EXPECT_EQ(start("x.y(1)[2]"), "1:1");
  Parser p = New("f(\n  a: [1,\n    2])");
  auto* call = ast::cast<ast::CallExpr>(p.ParseExpr());
  const auto* list = ast::cast<ast::ListLiteral>(call->Named.at(0).Value);
  EXPECT_EQ(list->Start(), (token::Position{2, 6}));
  EXPECT_EQ(list->Elems.at(1)->Start(), (token::Position{3, 5}));
  Parser m = New("{ \"k\": 1,\n  (2): 3 }");
  auto* map = ast::cast<ast::MapLiteral>(m.ParseExpr());
  EXPECT_EQ(map->Pairs.at(1)->Start(), (token::Position{2, 3}));       // the pair at its first token
  EXPECT_EQ(map->Pairs.at(1)->Key->Start(), (token::Position{2, 4}));  // the key inside the parentheses
}

}  // namespace
}  // namespace vorn::parser
