// The parser's entry points with their recovery points, the token cursor, and
// the grammar of modules, declarations, statements and blocks. A syntax error
// is a thrown Bailout; the CounterScope and Nested guards put blockDepth,
// stopAtBlockBrace and the nesting count back as it unwinds, and only the
// entry points below catch it, so no exception leaves the package.
// Tested by tests/unit/parser_stmt_test.cpp and parser_error_test.cpp.
#include <algorithm>
#include <optional>
#include <utility>

#include "ast/children.h"
#include "lexer/lexer.h"
#include "parser/grammar.h"
#include "peg/peg.h"
#include "text/format.h"

namespace vorn::parser {

using namespace token;  // kinds read as in the grammar: IDENT, LBRACE, ...

std::string Error::String() const { return Pos.String() + ": " + Msg; }

Parser::Parser(std::string_view text, int nesting, token::Position start) : nesting_(nesting) {
  lexer::Lexer lx = lexer::New(text, start);
  toks_ = lx.Tokens();
  std::vector<lexer::Error> lexical = lx.TakeErrors();
  errors_.reserve(lexical.size());
  for (lexer::Error& e : lexical) errors_.push_back({e.Pos, std::move(e.Msg)});
  omitted_ = lx.ErrorCount() - lexical.size();
  braceMap_ = braceMapOf(toks_);
}

Parser New(std::string_view text, token::Position start) { return Parser(text, 0, start); }

namespace {

// The error at the first node found below kMaxTreeDepth levels of the
// root, if any. The walk keeps its own stack, so it is the one walk that no
// depth of tree can overflow.
std::optional<Error> treeTooDeep(const ast::Node* root) {
  if (!root) return std::nullopt;
  std::vector<std::pair<const ast::Node*, int>> todo{{root, 0}};
  while (!todo.empty()) {
    auto [n, depth] = todo.back();
    todo.pop_back();
    if (depth > kMaxTreeDepth)
      return Error{n->Start(), "expression nested too deeply: more than " + std::to_string(kMaxTreeDepth) + " levels"};
    // The first child is taken first, so a left-leaning chain is reported
    // at its start.
    const std::size_t first = todo.size();
    ast::forEachChild(n, [&](const ast::Node* c) { todo.emplace_back(c, depth + 1); });
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(first), todo.end());
  }
  return std::nullopt;
}

}  // namespace

// Recovery point: the first syntax error ends the module.
ast::Program* Parser::ParseProgram() {
  Grammar g(*this);
  try {
    ast::Program* prog = g.parseProgram();
    if (std::optional<Error> deep = treeTooDeep(prog)) {
      errors_.push_back(std::move(*deep));
      return nullptr;
    }
    return prog;
  } catch (Bailout& b) {
    errors_.push_back(std::move(b.err));
    return nullptr;
  }
}

// Recovery point per statement: record the error, skip to the next separator.
std::vector<ast::Stmt*> Parser::ParseStatements() {
  Grammar g(*this);
  std::vector<ast::Stmt*> stmts;
  g.skipSeparators();
  while (!g.is(EOF_)) {
    try {
      ast::Stmt* st = g.parseStmt();
      if (std::optional<Error> deep = treeTooDeep(st)) errors_.push_back(std::move(*deep));
      else stmts.push_back(st);
    } catch (Bailout& b) {
      errors_.push_back(std::move(b.err));
      g.synchronize();
    }
    g.skipSeparators();
  }
  return stmts;
}

// Recovery point: one expression, then nothing but separators.
ast::Expr* Parser::ParseExpr() {
  Grammar g(*this);
  try {
    ast::Expr* e = g.parseExpr();
    g.skipSeparators();
    if (!g.is(EOF_)) g.fail(g.cur().Pos, "unexpected " + Grammar::describe(g.cur()) + " after expression");
    if (std::optional<Error> deep = treeTooDeep(e)) {
      errors_.push_back(std::move(*deep));
      return nullptr;
    }
    return e;
  } catch (Bailout& b) {
    errors_.push_back(std::move(b.err));
    return nullptr;
  }
}

// ---- cursor ----------------------------------------------------------------

Kind Grammar::peekKind(int ahead) const {
  const std::size_t i = p_.pos_ + static_cast<std::size_t>(ahead);
  return i < p_.toks_.size() ? p_.toks_[i].Kind : EOF_;
}

const Token& Grammar::next() {
  const Token& t = p_.toks_[p_.pos_];
  if (p_.pos_ + 1 < p_.toks_.size()) ++p_.pos_;
  return t;
}

bool Grammar::accept(Kind k) {
  if (!is(k)) return false;
  next();
  return true;
}

const Token& Grammar::expect(Kind k) {
  if (!is(k)) fail(cur().Pos, "expected " + String(k) + ", found " + describe(cur()));
  return next();
}

void Grammar::fail(Position pos, std::string msg) const { throw Bailout{{pos, std::move(msg)}}; }

std::string Grammar::describe(const Token& t) { return String(t.Kind) + " " + text::quote(t.Lexeme); }

void Grammar::skipSeparators() {
  while (is(NEWLINE) || is(SEMICOLON)) next();
}

// The depth guard: each recursive construct holds one level while it parses.
// kMaxNesting levels take well under 8 MiB of stack (a level is a few frames
// of a few hundred bytes), so the guard fires before the stack runs out.
Grammar::Nested::Nested(Grammar& g) : g_(g) {
  if (g.p_.nesting_ >= kMaxNesting) {
    g.fail(g.cur().Pos, "nesting too deep: more than " + std::to_string(kMaxNesting) + " levels");
  }
  ++g.p_.nesting_;
}

// ---- statement ends ----------------------------------------------------------

bool Grammar::startsStmt(Kind k) {
  switch (k) {
    case IDENT: case PASCAL: case SIGILNAME: case INT: case FLOAT: case STRING:
    case RAWSTRING: case DOLLAR: case AT: case PERCENT: case MINUS: case BANG:
    case LPAREN: case SUB: case CLASS: case ENUM: case HAS: case MATCH: case IF:
    case FOR: case WHILE: case MUT: case PUB: case RETURN: case HATCH: case SELECT:
    case TRUE: case FALSE:
      return true;
    default:
      return false;
  }
}

// A statement ends at EOF or "}" (kept), at a separator (consumed), or, inside
// a block or body, where the next statement begins (kept).
void Grammar::endStmt() {
  if (is(EOF_) || is(RBRACE)) return;
  if (is(NEWLINE) || is(SEMICOLON)) {
    next();
    return;
  }
  if (p_.blockDepth_ > 0 && startsStmt(curKind())) return;
  fail(cur().Pos, "expected end of statement (newline or ';'), found " + describe(cur()));
}

void Grammar::synchronize() {
  while (!is(EOF_)) {
    const bool sep = is(NEWLINE) || is(SEMICOLON);
    next();
    if (sep) return;
  }
}

// ---- modules and declarations ------------------------------------------------

// program: separators* (import separators*)* (topDecl separators*)* EOF
ast::Program* Grammar::parseProgram() {
  auto* prog = node<ast::Program>(cur().Pos);
  skipSeparators();
  while (is(IMPORT)) {
    prog->Imports.push_back(parseImport());
    skipSeparators();
  }
  while (!is(EOF_)) {
    prog->Decls.push_back(parseTopDecl());
    skipSeparators();
  }
  return prog;
}

// import: "import" IDENT ("::" IDENT)* end
ast::ImportDecl* Grammar::parseImport() {
  auto* imp = node<ast::ImportDecl>(next().Pos);
  imp->Path.push_back(expect(IDENT).Lexeme);
  while (accept(COLONCOLON)) imp->Path.push_back(expect(IDENT).Lexeme);
  endStmt();
  return imp;
}

// topDecl: ["pub"] (subDecl | classDecl | enumDecl | grammarDecl)
ast::Decl* Grammar::parseTopDecl() {
  const Position start = cur().Pos;
  const bool pub = accept(PUB);
  switch (curKind()) {
    case SUB:
      if (peekKind(1) != IDENT) fail(cur().Pos, "expected sub name after pub");
      return parseSubDecl(pub);
    case CLASS: return parseClassDecl(pub);
    case ENUM: return parseEnumDecl(pub);
    case GRAMMAR: return parseGrammarDecl(pub);
    default: break;
  }
  if (pub) fail(start, "expected declaration after pub, found " + describe(cur()));
  fail(cur().Pos, "expected top-level declaration, found " + describe(cur()));
}

// subDecl: "sub" IDENT typeParams "(" params ")" [":" type] ("=" expr end | block)
// The declaration is positioned at its keyword, the one after any "pub".
ast::SubDecl* Grammar::parseSubDecl(bool pub) {
  auto* sub = node<ast::SubDecl>(next().Pos);
  sub->Pub = pub;
  sub->Name = expect(IDENT).Lexeme;
  sub->TypeParams = parseTypeParams();
  expect(LPAREN);
  sub->Params = parseParams();
  expect(RPAREN);
  if (accept(COLON)) sub->RetType = parseType();
  if (accept(ASSIGN)) {
    sub->ExprBody = parseExpr();
    endStmt();
  } else {
    sub->Body = parseBlock();
  }
  return sub;
}

// typeParams: ["[" PASCAL ("," PASCAL)* "]"]
std::vector<std::string> Grammar::parseTypeParams() {
  std::vector<std::string> names;
  if (!accept(LBRACKET)) return names;
  do {
    names.push_back(expect(PASCAL).Lexeme);
  } while (accept(COMMA));
  expect(RBRACKET);
  return names;
}

// params: [SIGILNAME [":" type] ("," SIGILNAME [":" type])*]
std::vector<ast::Param*> Grammar::parseParams() {
  std::vector<ast::Param*> params;
  if (is(RPAREN)) return params;
  do {
    const Token& name = expect(SIGILNAME);
    auto* param = node<ast::Param>(name.Pos);
    param->Name = name.Lexeme;
    if (accept(COLON)) param->TypeAnn = parseType();
    params.push_back(param);
  } while (accept(COMMA));
  return params;
}

// classDecl: "class" PASCAL typeParams "{" (separators | "sub" subDecl | field)* "}"
ast::ClassDecl* Grammar::parseClassDecl(bool pub) {
  auto* cls = node<ast::ClassDecl>(next().Pos);
  cls->Pub = pub;
  cls->Name = expect(PASCAL).Lexeme;
  cls->TypeParams = parseTypeParams();
  expect(LBRACE);
  CounterScope body(p_.blockDepth_, p_.blockDepth_ + 1);
  for (skipSeparators(); !is(RBRACE) && !is(EOF_); skipSeparators()) {
    if (is(SUB)) {
      cls->Subs.push_back(parseSubDecl(false));
    } else if (is(HAS)) {
      cls->Fields.push_back(parseField());
    } else {
      fail(cur().Pos, "expected class field or sub declaration, found " + describe(cur()));
    }
  }
  expect(RBRACE);
  return cls;
}

// field: "has" ("$" | "@" | "%") ("." | "!") IDENT [":" type]
ast::Field* Grammar::parseField() {
  auto* field = node<ast::Field>(next().Pos);
  if (!is(DOLLAR) && !is(AT) && !is(PERCENT)) fail(cur().Pos, "expected field sigil, found " + describe(cur()));
  field->Name = next().Lexeme;
  if (!is(DOT) && !is(BANG)) {
    fail(cur().Pos, "expected field visibility '.' or '!', found " + describe(cur()));
  }
  field->Name += next().Lexeme;
  field->Name += expect(IDENT).Lexeme;
  if (accept(COLON)) field->TypeAnn = parseType();
  return field;
}

// enumDecl: "enum" PASCAL typeParams "{" (separators | ("sub" subDecl | variant) [","])* "}"
ast::EnumDecl* Grammar::parseEnumDecl(bool pub) {
  auto* en = node<ast::EnumDecl>(next().Pos);
  en->Pub = pub;
  en->Name = expect(PASCAL).Lexeme;
  en->TypeParams = parseTypeParams();
  expect(LBRACE);
  CounterScope body(p_.blockDepth_, p_.blockDepth_ + 1);
  for (skipSeparators(); !is(RBRACE) && !is(EOF_); skipSeparators()) {
    if (is(SUB)) en->Subs.push_back(parseSubDecl(false));
    else en->Variants.push_back(parseVariant());
    accept(COMMA);
  }
  expect(RBRACE);
  return en;
}

// variant: PASCAL ["(" params ")"]
ast::VariantDecl* Grammar::parseVariant() {
  const Token& name = expect(PASCAL);
  auto* v = node<ast::VariantDecl>(name.Pos);
  v->Name = name.Lexeme;
  if (accept(LPAREN)) {
    v->Params = parseParams();
    expect(RPAREN);
  }
  return v;
}

// grammarDecl: "grammar" PASCAL "{" (separators | production)* "}"
ast::GrammarDecl* Grammar::parseGrammarDecl(bool pub) {
  auto* gr = node<ast::GrammarDecl>(next().Pos);
  gr->Pub = pub;
  gr->Name = expect(PASCAL).Lexeme;
  expect(LBRACE);
  CounterScope body(p_.blockDepth_, p_.blockDepth_ + 1);
  for (skipSeparators(); !is(RBRACE) && !is(EOF_); skipSeparators()) {
    gr->Productions.push_back(parseProduction());
  }
  expect(RBRACE);
  std::vector<peg::ProdText> prods;
  prods.reserve(gr->Productions.size());
  for (const ast::Production* p : gr->Productions) prods.push_back({p->Kind, p->Name, p->Body});
  gr->Peg = std::make_shared<const peg::Checked>(peg::Check(prods));
  return gr;
}

// production: ("rule" | "token" | "regex") (IDENT | PASCAL) "{" RXBODY "}"
ast::Production* Grammar::parseProduction() {
  if (!is(RULE) && !is(TOKEN) && !is(REGEXKW)) {
    fail(cur().Pos, "expected rule, token, or regex in grammar body, found " + describe(cur()));
  }
  const Token& keyword = next();
  auto* prod = node<ast::Production>(keyword.Pos);
  prod->Kind = keyword.Lexeme;
  if (!is(IDENT) && !is(PASCAL)) {
    fail(cur().Pos, "expected production name after " + prod->Kind + ", found " + describe(cur()));
  }
  prod->Name = next().Lexeme;
  expect(LBRACE);
  prod->Body = expect(RXBODY).Lexeme;
  expect(RBRACE);
  return prod;
}

// ---- statements ----------------------------------------------------------------

// Declaration statements: `pub sub name`, `pub class`, `pub enum`, `sub name`,
// `class`, `enum`. Any other `pub` or `sub` is left to the expression parser.
bool Grammar::startsDeclStmt() const {
  const Kind k1 = peekKind(1);
  switch (curKind()) {
    case PUB: return (k1 == SUB && peekKind(2) == IDENT) || k1 == CLASS || k1 == ENUM;
    case SUB: return k1 == IDENT;
    case CLASS: case ENUM: return true;
    default: return false;
  }
}

// stmt: declaration | binding | for | while | return | hatch | select | expr end
ast::Stmt* Grammar::parseStmt() {
  switch (curKind()) {
    case MUT: return parseBinding();
    case SIGILNAME:
      if (peekKind(1) == ASSIGN || peekKind(1) == COLON) return parseBinding();
      break;
    case FOR: return parseFor();
    case WHILE: return parseWhile();
    case RETURN: return parseReturn();
    case HATCH: {
      auto* h = node<ast::HatchStmt>(next().Pos);
      h->Body = parseBlock();
      return h;
    }
    case SELECT: return parseSelect();
    default: break;
  }
  if (startsDeclStmt()) {
    auto* d = node<ast::DeclStmt>(cur().Pos);
    d->Decl = parseTopDecl();
    return d;
  }
  auto* s = ast::make<ast::ExprStmt>();
  s->Expr = parseExpr();
  s->Pos = s->Expr->Start();
  endStmt();
  return s;
}

// binding: ["mut"] SIGILNAME [":" type] "=" expr end
ast::Stmt* Grammar::parseBinding() {
  auto* b = node<ast::BindingStmt>(cur().Pos);
  b->Mut = accept(MUT);
  b->Name = expect(SIGILNAME).Lexeme;
  if (accept(COLON)) b->TypeAnn = parseType();
  expect(ASSIGN);
  b->Init = parseExpr();
  endStmt();
  return b;
}

// for: "for" SIGILNAME ["," SIGILNAME] "in" exprBeforeBlock block
ast::Stmt* Grammar::parseFor() {
  auto* f = node<ast::ForStmt>(next().Pos);
  f->Vars.push_back(expect(SIGILNAME).Lexeme);
  if (accept(COMMA)) f->Vars.push_back(expect(SIGILNAME).Lexeme);
  expect(IN);
  f->Iter = parseExprBeforeBlock();
  f->Body = parseBlock();
  return f;
}

// while: "while" exprBeforeBlock block
ast::Stmt* Grammar::parseWhile() {
  auto* w = node<ast::WhileStmt>(next().Pos);
  w->Cond = parseExprBeforeBlock();
  w->Body = parseBlock();
  return w;
}

// return: "return" [expr] end
ast::Stmt* Grammar::parseReturn() {
  auto* r = node<ast::ReturnStmt>(next().Pos);
  if (!is(EOF_) && !is(NEWLINE) && !is(RBRACE) && !is(SEMICOLON)) r->Value = parseExpr();
  endStmt();
  return r;
}

// select: "select" "{" (separators | "else" block | [SIGILNAME "="] exprBeforeBlock block)* "}"
ast::Stmt* Grammar::parseSelect() {
  auto* sel = node<ast::SelectStmt>(next().Pos);
  expect(LBRACE);
  CounterScope body(p_.blockDepth_, p_.blockDepth_ + 1);
  for (skipSeparators(); !is(RBRACE) && !is(EOF_); skipSeparators()) {
    if (accept(ELSE)) {
      if (sel->Else) fail(cur().Pos, "duplicate select else arm");
      sel->Else = parseBlock();
      continue;
    }
    auto* arm = node<ast::SelectArm>(cur().Pos);
    if (is(SIGILNAME) && peekKind(1) == ASSIGN) {
      arm->Bind = next().Lexeme;
      next();
    }
    arm->Op = parseExprBeforeBlock();
    arm->Body = parseBlock();
    sel->Arms.push_back(arm);
  }
  expect(RBRACE);
  return sel;
}

// block: "{" (separators | stmt)* "}"
ast::Block* Grammar::parseBlock() {
  Nested level(*this);
  auto* block = node<ast::Block>(expect(LBRACE).Pos);
  CounterScope body(p_.blockDepth_, p_.blockDepth_ + 1);
  for (skipSeparators(); !is(RBRACE) && !is(EOF_); skipSeparators()) {
    block->Stmts.push_back(parseStmt());
  }
  expect(RBRACE);
  return block;
}

}  // namespace vorn::parser
