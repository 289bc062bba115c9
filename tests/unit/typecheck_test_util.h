// Helpers of the checker tests: parse a module, check it, and give its errors
// as "line:col: message" lines; find nodes of the checked tree to ask the
// type information about them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ast/arena.h"
#include "ast/ast.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::typecheck::testing {

struct Case {
  std::string src;
  std::string want;  // the error lines, each ending in "\n"; "" for none
};

class CheckTest : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  ast::Program* prog = nullptr;
  const ModuleType* iface = nullptr;
  const TypeInfo* info = nullptr;

  // The instance recorded for the back end at a node, or "none".
  std::string settled(const ast::Node* n) const {
    const Type* t = info->InstTypeOf(n);
    return t ? t->String() : "none";
  }

  // Parses and checks `src`; the errors one per line ("" when it checks).
  // A syntax error fails the test: the sources here are meant to parse.
  std::string check(std::string_view src, const Imports* imports = nullptr) {
    parser::Parser p = parser::New(src);
    prog = p.ParseProgram();
    iface = nullptr;
    info = nullptr;
    std::string out;
    for (const parser::Error& e : p.Errors()) out += "syntax " + e.String() + "\n";
    EXPECT_EQ(out, "") << src;
    if (!out.empty() || !prog) return out;
    // A Checker rather than CheckModule, to keep the type information of a
    // module with errors as well.
    Checker c = New();
    c.CheckProgramImports(prog, imports);
    iface = c.Interface();
    info = c.Info();
    for (const Error& e : c.Errors()) out += e.String() + "\n";
    return out;
  }

  // Checks every case against its expected error lines.
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(check(c.src), c.want) << c.src;
  }

  const ast::SubDecl* sub(std::string_view name) const {
    for (ast::Node* d : prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d); s && s->Name == name) return s;
    }
    ADD_FAILURE() << "no sub " << name;
    return nullptr;
  }

  // The expression of statement `i` of sub `name` (an expression statement's
  // expression, a binding's initialiser or a return's value).
  const ast::Node* stmtExpr(std::string_view name, std::size_t i) const {
    const ast::SubDecl* s = sub(name);
    if (!s || !s->Body || i >= s->Body->Stmts.size()) {
      ADD_FAILURE() << "no statement " << i << " in " << name;
      return nullptr;
    }
    const ast::Node* st = s->Body->Stmts[i];
    if (auto* e = ast::dynCast<ast::ExprStmt>(st)) return e->Expr;
    if (auto* b = ast::dynCast<ast::BindingStmt>(st)) return b->Init;
    if (auto* r = ast::dynCast<ast::ReturnStmt>(st)) return r->Value;
    return st;
  }

  // The body wrapped in a sub whose parameters have the types the tables use
  // (the body starts on line 2, column 1), with an optional result type.
  static std::string inSub(std::string_view body, std::string_view ret = "") {
    return "sub f($u, $c: Bool, $n: Never, $i: Int, $x: Float, $s: Str, $l: List[Int], "
           "$m: Map[Str, Int], $mt: Match, $b: Bush, $t: T, $o: Option[Int], $r: Result[Int, Str])" +
           std::string(ret) + " {\n" + std::string(body) + "\n}\n";
  }

  // Each case's source is a body for inSub.
  void runBodies(const std::vector<Case>& cases, std::string_view ret = "") {
    for (const Case& c : cases) EXPECT_EQ(check(inSub(c.src, ret)), c.want) << c.src;
  }

  // The printed type recorded for a node, or "none".
  std::string typeOf(const ast::Node* n) const {
    const Type* t = TypeOf(info, n);
    return t ? t->String() : "none";
  }
};

}  // namespace vorn::typecheck::testing
