// Expressions, written types, patterns and literals. Binary operators go
// through one precedence-climbing loop over the binding-power table `binPrec`;
// postfix forms chain in parsePostfix; a "{" in operand position is a map
// literal or a block lambda by the decision precomputed in braceMapOf. Regex
// literals are split into text and splices, each splice parsed by a nested
// Parser over its own text (positions from 1:1 of the splice).
// Tested by tests/unit/parser_expr_test.cpp and parser_error_test.cpp.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "lexer/lexer.h"
#include "parser/grammar.h"
#include "text/format.h"
#include "text/utf8.h"

namespace vorn::parser {

using namespace token;

namespace {

// Binding strength of each binary operator; -1 ends a binary expression.
constexpr std::array<std::int8_t, kNumKinds> binPrec = [] {
  std::array<std::int8_t, kNumKinds> p{};
  p.fill(-1);
  p[OR] = 1;
  p[AND] = 2;
  p[MATCHOP] = p[EQ] = p[NEQ] = 3;
  p[LT] = p[LE] = p[GT] = p[GE] = 4;
  p[DOTDOT] = p[DOTDOTLESS] = 5;
  p[PLUS] = p[MINUS] = p[TILDE] = 6;
  p[STAR] = p[SLASH] = p[PERCENT] = 7;
  p[POWER] = 8;  // the only right-associative one
  return p;
}();

std::string withoutUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;  // not a digit of any base (non-ASCII bytes included)
}

// Converts integer text with the base taken from its prefix; the error says
// which text failed and why.
std::string convertInt(const std::string& s, std::int64_t& out) {
  int base = 10;
  std::string_view digits = s;
  if (s.size() >= 2 && s[0] == '0') {
    if (s[1] == 'x' || s[1] == 'X') base = 16, digits.remove_prefix(2);
    else if (s[1] == 'b' || s[1] == 'B') base = 2, digits.remove_prefix(2);
    else base = 8, digits.remove_prefix(1);
  }
  const std::string what = "parsing " + text::quote(s) + ": ";
  if (digits.empty()) return what + "invalid syntax";
  for (char c : digits) {
    if (digitValue(c) >= base) return what + "invalid syntax";
  }
  constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
  std::uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(digitValue(c));
    if (v > (max - d) / static_cast<std::uint64_t>(base)) return what + "value out of range";
    v = v * static_cast<std::uint64_t>(base) + d;
  }
  out = static_cast<std::int64_t>(v);
  return {};
}

// Decimal text to the nearest double; too large is an error, too small
// rounds to zero or a subnormal.
std::string convertFloat(const std::string& s, double& out) {
  const std::string what = "parsing " + text::quote(s) + ": ";
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return what + "invalid syntax";
  }
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow like overflow; strtod tells them apart.
    out = std::strtod(s.c_str(), nullptr);
    if (std::isinf(out)) return what + "value out of range";
    return {};
  }
  if (ec != std::errc() || ptr != s.data() + s.size()) return what + "invalid syntax";
  return {};
}

bool isBlockStarter(Kind k) {
  return k == SUB || k == MATCH || k == IF || k == FOR || k == WHILE || k == MUT || k == RETURN;
}

}  // namespace

// A "{" begins a map literal when the token after it is "}", or, unless that
// token starts a statement form, when a ":" stands at the brace's own level
// before the first "=", ";" or closing "}" there. Levels count every bracket
// kind without matching them, as the scan this replaces did; computing all
// braces right to left keeps the whole decision linear in the tokens.
std::vector<unsigned char> braceMapOf(const std::vector<Token>& toks) {
  const std::size_t n = toks.size();
  std::vector<int> level(n);
  int l = 0, lo = 0, hi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    level[i] = l;
    lo = std::min(lo, l);
    hi = std::max(hi, l);
    switch (toks[i].Kind) {
      case LPAREN: case LBRACKET: case LBRACE: ++l; break;
      case RPAREN: case RBRACKET: case RBRACE: --l; break;
      default: break;
    }
  }
  std::vector<unsigned char> isMap(n, 0);
  const std::size_t span = static_cast<std::size_t>(hi - lo) + 2;
  std::vector<std::int64_t> nextStop(span, -1), nextColon(span, -1);
  for (std::size_t i = n; i-- > 0;) {
    const Kind k = toks[i].Kind;
    const std::size_t at = static_cast<std::size_t>(level[i] - lo);
    if (k == LBRACE) {
      const Kind first = i + 1 < n ? toks[i + 1].Kind : EOF_;
      if (first == RBRACE) {
        isMap[i] = 1;
      } else if (!isBlockStarter(first)) {
        const std::int64_t stop = nextStop[at + 1], colon = nextColon[at + 1];
        const bool found = colon >= 0 && (stop < 0 || colon < stop);
        isMap[i] = found && (stop < 0 || toks[static_cast<std::size_t>(stop)].Kind == RBRACE);
      }
    }
    if (k == RBRACE || k == ASSIGN || k == SEMICOLON) nextStop[at] = static_cast<std::int64_t>(i);
    if (k == COLON) nextColon[at] = static_cast<std::int64_t>(i);
  }
  return isMap;
}

bool Grammar::braceIsMap() { return p_.braceMap_[p_.pos_] != 0; }

// ---- expressions ---------------------------------------------------------------

// expr: matchExpr | ifExpr | binary(1)
ast::Expr* Grammar::parseExpr() {
  Nested level(*this);
  if (is(MATCH)) return parseMatchExpr();
  if (is(IF)) return parseIfExpr();
  return parseBinary(1);
}

// An expression that a block follows: "{" after an operand ends it.
ast::Expr* Grammar::parseExprBeforeBlock() {
  CounterScope stop(p_.stopAtBlockBrace_, p_.stopAtBlockBrace_ + 1);
  return parseExpr();
}

// An element, key or value inside [ ] or { }: brace indexing is back.
ast::Expr* Grammar::parseBracketedExpr() {
  CounterScope stop(p_.stopAtBlockBrace_, 0);
  return parseExpr();
}

// binary(min): unary (op binary(prec(op) + 1, or prec for **))*
ast::Expr* Grammar::parseBinary(int minPrec) {
  ast::Expr* left = parseUnary();
  for (;;) {
    const int prec = binPrec[curKind()];
    if (prec < minPrec) return left;
    const Token& op = next();
    ast::Expr* right;
    if (op.Kind == POWER) {
      Nested level(*this);
      right = parseBinary(prec);
    } else {
      right = parseBinary(prec + 1);
    }
    if (op.Kind == DOTDOT || op.Kind == DOTDOTLESS) {
      auto* r = node<ast::RangeExpr>(left->Start());
      r->From = left;
      r->To = right;
      r->Open = op.Kind == DOTDOTLESS;
      left = r;
    } else {
      auto* b = node<ast::BinaryExpr>(left->Start());
      b->Op = op.Lexeme;
      b->Left = left;
      b->Right = right;
      left = b;
    }
  }
}

// unary: ("!" | "-") unary | postfix
ast::Expr* Grammar::parseUnary() {
  if (!is(BANG) && !is(MINUS)) return parsePostfix();
  Nested level(*this);
  const Token& op = next();
  auto* u = node<ast::UnaryExpr>(op.Pos);
  u->Op = op.Lexeme;
  u->Expr = parseUnary();
  return u;
}

// postfix: primary ("<" IDENT ">" | "?" | "(" args ")" | "[" expr "]"
//                   | "{" expr "}" | "." IDENT | "::" (IDENT | PASCAL))*
ast::Expr* Grammar::parsePostfix() {
  ast::Expr* e = parsePrimary();
  for (;;) {
    const Position at = e->Start();
    switch (curKind()) {
      case LT: {
        if (peekKind(1) != IDENT || peekKind(2) != GT) return e;  // a comparison
        next();
        auto* c = node<ast::CaptureExpr>(at);
        c->Object = e;
        c->Name = next().Lexeme;
        next();
        e = c;
        break;
      }
      case QUESTION: {
        next();
        auto* q = node<ast::QuestionExpr>(at);
        q->Expr = e;
        e = q;
        break;
      }
      case LPAREN: {
        next();
        auto* call = node<ast::CallExpr>(at);
        call->Callee = e;
        parseArgs(call);
        expect(RPAREN);
        e = call;
        break;
      }
      case LBRACKET:
      case LBRACE: {
        if (is(LBRACE) && p_.stopAtBlockBrace_ > 0) return e;  // the block's brace
        const bool map = next().Kind == LBRACE;
        auto* x = node<ast::IndexExpr>(at);
        x->Object = e;
        x->Index = parseExpr();
        x->Map = map;
        expect(map ? RBRACE : RBRACKET);
        e = x;
        break;
      }
      case DOT: {
        next();
        auto* f = node<ast::FieldExpr>(at);
        f->Object = e;
        f->Name = expect(IDENT).Lexeme;
        e = f;
        break;
      }
      case COLONCOLON: {
        auto* module = ast::dynCast<ast::IdentExpr>(e);
        if (!module) fail(cur().Pos, "left side of :: must be an imported module name");
        next();
        if (!is(IDENT) && !is(PASCAL)) fail(cur().Pos, "expected module member after ::, found " + describe(cur()));
        auto* q = node<ast::QualifiedExpr>(at);
        q->Module = module->Name;
        q->Member = next().Lexeme;
        e = q;
        break;
      }
      default:
        return e;
    }
  }
}

// args: [arg ("," arg)*]   arg: IDENT ":" expr | expr
// The names seen so far are kept in a set, so that a call with very many named
// arguments is still checked for repeats in linear time.
void Grammar::parseArgs(ast::CallExpr* call) {
  if (is(RPAREN)) return;
  std::unordered_set<std::string_view> names;  // views into the token list
  do {
    if (is(IDENT) && peekKind(1) == COLON) {
      const Token& name = next();
      next();
      ast::Expr* value = parseExpr();
      if (!names.insert(name.Lexeme).second) fail(name.Pos, "duplicate named argument " + text::quote(name.Lexeme));
      call->Named.push_back({name.Lexeme, value});
    } else {
      call->Args.push_back(parseExpr());
    }
  } while (accept(COMMA));
}

// primary: IDENT | SIGILNAME | PASCAL | INT | FLOAT | STRING | RAWSTRING | REGEX
//        | sigil "!" IDENT | "(" ")" | "(" expr ")" | list | map | "{" block lambda
//        | subLambda | "true" | "false"
ast::Expr* Grammar::parsePrimary() {
  const Token& t = cur();
  switch (t.Kind) {
    case IDENT:
    case SIGILNAME: {
      auto* id = node<ast::IdentExpr>(next().Pos);
      id->Name = t.Lexeme;
      return id;
    }
    case PASCAL: {
      auto* p = node<ast::PascalExpr>(next().Pos);
      p->Name = t.Lexeme;
      return p;
    }
    case INT: return intLiteral(next());
    case FLOAT: return floatLiteral(next());
    case STRING:
    case RAWSTRING: return parseStringLiteral(next());
    case REGEX: return parseRegexLiteral(next());
    case DOLLAR:
    case AT:
    case PERCENT: return parseSigilPrimary();
    case LPAREN: {
      next();
      if (is(RPAREN)) {
        next();
        return node<ast::UnitLiteral>(t.Pos);
      }
      ast::Expr* inner = parseExpr();
      expect(RPAREN);
      return inner;
    }
    case LBRACKET: return parseListLiteral();
    case LBRACE: {
      if (braceIsMap()) return parseMapLiteral();
      auto* lambda = node<ast::LambdaExpr>(t.Pos);
      lambda->Body = parseBlock();
      return lambda;
    }
    case SUB: return parseLambdaExpr();
    case TRUE:
    case FALSE: {
      auto* b = node<ast::BoolLiteral>(next().Pos);
      b->Value = t.Kind == TRUE;
      return b;
    }
    default:
      fail(t.Pos, "unexpected " + describe(t) + " in expression");
  }
}

// A sigil standing alone begins a private field name: "$" "!" IDENT.
ast::Expr* Grammar::parseSigilPrimary() {
  const Token& sigil = cur();
  if (peekKind(1) != BANG || peekKind(2) != IDENT) {
    fail(sigil.Pos, "expected private field name after " + sigil.Lexeme);
  }
  auto* id = node<ast::IdentExpr>(next().Pos);
  next();
  id->Name = sigil.Lexeme + "!" + next().Lexeme;
  return id;
}

// list: "[" [elem ("," elem)* [","]] "]"
ast::Expr* Grammar::parseListLiteral() {
  auto* list = node<ast::ListLiteral>(next().Pos);
  while (!is(RBRACKET) && !is(EOF_)) {
    list->Elems.push_back(parseBracketedExpr());
    if (!accept(COMMA)) break;
  }
  expect(RBRACKET);
  return list;
}

// map: "{" [key ":" value ("," key ":" value)* [","]] "}"
ast::Expr* Grammar::parseMapLiteral() {
  auto* map = node<ast::MapLiteral>(next().Pos);
  while (!is(RBRACE) && !is(EOF_)) {
    auto* pair = node<ast::MapPair>(cur().Pos);
    pair->Key = parseBracketedExpr();
    expect(COLON);
    pair->Value = parseBracketedExpr();
    map->Pairs.push_back(pair);
    if (!accept(COMMA)) break;
  }
  expect(RBRACE);
  return map;
}

// subLambda: "sub" "(" params ")" [":" type] ("=" expr | block)
ast::Expr* Grammar::parseLambdaExpr() {
  auto* lambda = node<ast::LambdaExpr>(next().Pos);
  expect(LPAREN);
  lambda->Params = parseParams();
  expect(RPAREN);
  if (accept(COLON)) lambda->RetType = parseType();
  if (accept(ASSIGN)) lambda->ExprBody = parseExpr();
  else lambda->Body = parseBlock();
  return lambda;
}

// if: "if" exprBeforeBlock block ("else" "if" exprBeforeBlock block)* ["else" block]
ast::Expr* Grammar::parseIfExpr() {
  auto* ifx = node<ast::IfExpr>(next().Pos);
  ifx->Cond = parseExprBeforeBlock();
  ifx->Then = parseBlock();
  while (accept(ELSE)) {
    if (!accept(IF)) {
      ifx->Else = parseBlock();
      break;
    }
    auto* link = ast::make<ast::ElseIf>();
    link->Cond = parseExprBeforeBlock();
    link->Then = parseBlock();
    ifx->ElseIfs.push_back(link);
  }
  return ifx;
}

// match: "match" exprBeforeBlock "{" (pattern ["if" exprBeforeBlock] block separators*)* "}"
ast::Expr* Grammar::parseMatchExpr() {
  auto* m = node<ast::MatchExpr>(next().Pos);
  m->Subject = parseExprBeforeBlock();
  expect(LBRACE);
  while (!is(RBRACE) && !is(EOF_)) {
    auto* arm = node<ast::MatchArm>(cur().Pos);
    arm->Pattern = parsePattern();
    if (accept(IF)) arm->Guard = parseExprBeforeBlock();
    arm->Body = parseBlock();
    m->Arms.push_back(arm);
    skipSeparators();
  }
  expect(RBRACE);
  return m;
}

// ---- types and patterns -------------------------------------------------------

// type: PASCAL ["[" type ("," type)* "]"]
ast::TypeExpr* Grammar::parseType() {
  Nested level(*this);
  const Token& name = expect(PASCAL);
  auto* t = node<ast::TypeExpr>(name.Pos);
  t->Name = name.Lexeme;
  if (accept(LBRACKET)) {
    do {
      t->Params.push_back(parseType());
    } while (accept(COMMA));
    expect(RBRACKET);
  }
  return t;
}

// pattern: "_" | PASCAL ["(" [pattern ("," pattern)*] ")"] | SIGILNAME
//        | INT | FLOAT | STRING | RAWSTRING | "(" ")" | "true" | "false"
ast::Pattern* Grammar::parsePattern() {
  Nested level(*this);
  const Token& t = cur();
  auto literal = [&](ast::Expr* value) {
    auto* lit = node<ast::LiteralPattern>(t.Pos);
    lit->Value = value;
    return lit;
  };
  switch (t.Kind) {
    case IDENT:
      if (t.Lexeme != "_") break;
      next();
      return node<ast::WildcardPattern>(t.Pos);
    case PASCAL: {
      auto* v = node<ast::VariantPattern>(next().Pos);
      v->Name = t.Lexeme;
      if (accept(LPAREN)) {
        if (!is(RPAREN)) {
          do {
            v->Fields.push_back(parsePattern());
          } while (accept(COMMA));
        }
        expect(RPAREN);
      }
      return v;
    }
    case SIGILNAME: {
      auto* b = node<ast::BindingPattern>(next().Pos);
      b->Name = t.Lexeme;
      return b;
    }
    case INT: return literal(intLiteral(next()));
    case FLOAT: return literal(floatLiteral(next()));
    case STRING:
    case RAWSTRING: return literal(parseStringLiteral(next()));
    case LPAREN:
      next();
      expect(RPAREN);
      return literal(node<ast::UnitLiteral>(t.Pos));
    case TRUE:
    case FALSE: {
      auto* b = node<ast::BoolLiteral>(next().Pos);
      b->Value = t.Kind == TRUE;
      return literal(b);
    }
    default: break;
  }
  fail(t.Pos, "unexpected " + describe(t) + " in pattern");
}

// ---- literals ---------------------------------------------------------------------

ast::Expr* Grammar::parseStringLiteral(const Token& t) {
  auto* s = node<ast::StringLiteral>(t.Pos);
  s->Value = t.Lexeme.substr(1, t.Lexeme.size() - 2);
  s->Raw = t.Kind == RAWSTRING;
  if (!s->Raw) parseInterpPieces(*s, t.Pos);
  return s;
}

namespace {

bool interpNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool interpNameCont(char c) { return interpNameStart(c) || (c >= '0' && c <= '9'); }

// Positions of byte offsets in a literal's Value, counted as the lexer
// counts them (code points; a line feed starts the next line), for offsets
// asked in increasing order.
class ValuePositions {
 public:
  ValuePositions(std::string_view value, Position quote) : value_(value), pos_{quote.Line, quote.Col + 1} {}
  Position at(std::size_t offset) {
    while (done_ < offset && done_ < value_.size()) {
      if (value_[done_] == '\n') {
        ++pos_.Line;
        pos_.Col = 1;
        ++done_;
        continue;
      }
      ++pos_.Col;
      done_ += static_cast<std::size_t>(std::max(1, text::decodeRune(value_, done_).size));
    }
    return pos_;
  }

 private:
  std::string_view value_;
  Position pos_;
  std::size_t done_ = 0;
};

// `at` as counted from `origin`, which counts as line 1, column 1.
Position relativeTo(Position at, Position origin) {
  if (at.Line == 0) return at;
  if (at.Line != origin.Line) return {at.Line - origin.Line + 1, at.Col};
  return {1, at.Col - origin.Col + 1};
}

}  // namespace

// The pieces of an interpolating literal. A backslash takes the next code
// point with it, so an escaped sigil or "{" opens no piece. A sigil followed
// by an ASCII letter or "_" names a binding, up to the first code point that
// is no ASCII letter, digit or "_". Inside braces, nested braces are counted
// and nothing else is special. The scan stops at a "{" without its "}",
// where the literal will fail when it is used. A braced piece is parsed on
// its own, its positions counted on from where it stands in the file; its
// error keeps the position within the piece, which is how it is reported.
// A piece cannot hold a double-quoted literal (its quote would end the outer
// one), so this never nests more than one level.
void Grammar::parseInterpPieces(ast::StringLiteral& lit, Position quote) {
  const std::string_view s = lit.Value;
  ValuePositions where(s, quote);
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\\') {
      i += 1 + (i + 1 < s.size() ? std::max(1, text::decodeRune(s, i + 1).size) : 0);
      continue;
    }
    if ((c == '$' || c == '%' || c == '@') && i + 1 < s.size() && interpNameStart(s[i + 1])) {
      std::size_t j = i + 2;
      while (j < s.size() && interpNameCont(s[j])) ++j;
      auto* piece = ast::make<ast::InterpPiece>();
      piece->Begin = i;
      piece->End = j;
      piece->Text = std::string(s.substr(i, j - i));
      auto* name = node<ast::IdentExpr>(where.at(i));
      name->Name = piece->Text;
      piece->Expr = name;
      lit.Pieces.push_back(piece);
      i = j;
      continue;
    }
    if (c != '{') {
      ++i;
      continue;
    }
    int depth = 0;
    std::size_t j = i;
    for (; j < s.size(); ++j) {
      if (s[j] == '{') ++depth;
      if (s[j] == '}' && --depth == 0) break;
    }
    if (j == s.size()) {
      lit.Unclosed = i;
      return;
    }
    auto* piece = ast::make<ast::InterpPiece>();
    piece->Begin = i;
    piece->End = j + 1;
    piece->Braced = true;
    piece->Text = std::string(s.substr(i + 1, j - i - 1));
    const Position origin = where.at(i + 1);
    Parser inner = New(piece->Text, origin);
    ast::Expr* e = inner.ParseExpr();
    if (inner.HasErrors()) {
      const Error& first = inner.Errors().front();
      piece->Error = Error{relativeTo(first.Pos, origin), first.Msg}.String();
    } else {
      piece->Expr = e;
    }
    lit.Pieces.push_back(piece);
    i = j + 1;
  }
}

ast::Expr* Grammar::parseRegexLiteral(const Token& t) {
  auto* r = node<ast::RegexLiteral>(t.Pos);
  r->Pattern = t.Lexeme.substr(1, t.Lexeme.size() - 2);
  r->Parts = parseRegexParts(r->Pattern, t.Pos);
  return r;
}

ast::Expr* Grammar::intLiteral(const Token& t) {
  std::int64_t v = 0;
  const std::string err = convertInt(withoutUnderscores(t.Lexeme), v);
  if (!err.empty()) fail(t.Pos, "invalid integer literal " + text::quote(t.Lexeme) + ": " + err);
  auto* lit = node<ast::IntLiteral>(t.Pos);
  lit->Value = v;
  return lit;
}

ast::Expr* Grammar::floatLiteral(const Token& t) {
  double v = 0;
  const std::string err = convertFloat(withoutUnderscores(t.Lexeme), v);
  if (!err.empty()) fail(t.Pos, "invalid float literal " + text::quote(t.Lexeme) + ": " + err);
  auto* lit = node<ast::FloatLiteral>(t.Pos);
  lit->Value = v;
  return lit;
}

SpliceEnd findRegexSpliceEnd(std::string_view p, std::size_t from) {
  int depth = 1;
  for (std::size_t i = from; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < p.size() && p[j] != c) j += p[j] == '\\' ? 2 : 1;
      if (j >= p.size()) return {};
      i = j;
    } else if (c == '\\') {
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) {
        if (i + 1 < p.size() && p[i + 1] == '>') return {i, i + 1, true};
        return {};
      }
      --depth;
    }
  }
  return {};
}

// The pattern as text parts and spliced expressions; empty without splices.
// Every error is reported at the literal.
std::vector<ast::RegexPart*> Grammar::parseRegexParts(std::string_view p, Position pos) {
  std::vector<ast::RegexPart*> parts;
  auto addText = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    auto* part = ast::make<ast::RegexPart>();
    part->Text = std::string(p.substr(from, to - from));
    parts.push_back(part);
  };
  bool spliced = false;
  std::size_t pending = 0;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] == '\\') {
      i += 2;
      continue;
    }
    if (p[i] != '<' || i + 1 >= p.size() || p[i + 1] != '{') {
      ++i;
      continue;
    }
    spliced = true;
    addText(pending, i);
    const SpliceEnd end = findRegexSpliceEnd(p, i + 2);
    if (!end.found) fail(pos, "unterminated regex splice: missing closing }>");
    auto* part = ast::make<ast::RegexPart>();
    part->Expr = parseSplice(lexer::trimSpace(p.substr(i + 2, end.close - i - 2)), pos);
    parts.push_back(part);
    i = pending = end.gt + 1;
  }
  if (spliced) addText(pending, p.size());
  return parts;
}

// One splice's text as an expression of its own, positions from its 1:1.
// Each level of splices inside splices lexes its text again and quotes it in
// its error message, so a splice counts as a sixteenth of the nesting budget:
// that keeps the work and the message within 16 times the input's size.
ast::Expr* Grammar::parseSplice(std::string_view text, Position pos) {
  if (text.empty()) fail(pos, "empty regex splice");
  constexpr int kSpliceLevels = kMaxNesting / 16;
  if (p_.nesting_ + kSpliceLevels >= kMaxNesting) {
    fail(pos, "nesting too deep: more than " + std::to_string(kMaxNesting) + " levels");
  }
  Parser inner(text, p_.nesting_ + kSpliceLevels);
  ast::Expr* e = inner.ParseExpr();
  if (inner.HasErrors()) {
    fail(pos, "invalid regex splice " + text::quote(text) + ": " + inner.Errors().front().String());
  }
  return e;
}

}  // namespace vorn::parser
