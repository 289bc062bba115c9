// The evaluator core below the language's surface: the scope rules on every
// storage shape of a scope, the texts of failures and signals, values the
// interactive loop cannot spell (module values, matches) reached through
// qualified names and indexing, and the in-place updates that keep text
// building and map updates linear.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval_test_util.h"
#include "parser/parser.h"

namespace vorn::eval {
namespace {

struct Case {
  const char* src;
  const char* want;  // the printed value or the error text
};

void expectRuns(Evaluator& ev, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run(ev, c.src), c.want) << c.src;
}

std::string valueOf(Env& env, std::string_view name) {
  const Value* v = env.Get(name);
  return v ? v->String() : "<unbound>";
}

// A scope crosses three storage shapes as it grows (inline slots, a list,
// an index); the rules must read the same on each.
TEST(EvalEnvTest, RulesHoldForEveryScopeSize) {
  for (int filler : {0, 3, 10, 40}) {
    SCOPED_TRACE("filler bindings: " + std::to_string(filler));
    Ref<Env> root = Env::NewEnv();
    Ref<Env> child = root->NewChild();
    for (int i = 0; i < filler; ++i) {
      root->Define("$r" + std::to_string(i), Value::integer(i));
      child->Define("$c" + std::to_string(i), Value::integer(-i));
    }
    root->Define("$imm", Value::integer(1));
    root->SetMut(intern("$mut"), Value::integer(2));

    // Get walks to the parents; absence is reported, not invented.
    EXPECT_EQ(valueOf(*child, "$imm"), "1");
    EXPECT_EQ(valueOf(*child, "$nope"), "<unbound>");
    EXPECT_EQ(valueOf(*child, "@imm"), "<unbound>");  // the sigil is part of the name

    // An immutable binding of an enclosing scope is shadowed, not changed.
    EXPECT_TRUE(child->Set(intern("$imm"), Value::integer(10)));
    EXPECT_EQ(valueOf(*child, "$imm"), "10");
    EXPECT_EQ(valueOf(*root, "$imm"), "1");
    // The new binding is immutable in its own scope.
    EXPECT_FALSE(child->Set(intern("$imm"), Value::integer(11)));
    EXPECT_EQ(valueOf(*child, "$imm"), "10");

    // A mutable binding of an enclosing scope is assigned through.
    EXPECT_TRUE(child->Set(intern("$mut"), Value::integer(20)));
    EXPECT_EQ(valueOf(*root, "$mut"), "20");
    EXPECT_EQ(child->local(intern("$mut")), nullptr);

    // In the scope that holds it, an immutable binding refuses assignment.
    EXPECT_FALSE(root->Set(intern("$imm"), Value::integer(3)));
    EXPECT_EQ(valueOf(*root, "$imm"), "1");

    // SetMut and Define replace whatever this scope holds, either way round.
    root->SetMut(intern("$imm"), Value::str("m"));
    EXPECT_TRUE(root->Set(intern("$imm"), Value::str("n")));
    EXPECT_EQ(valueOf(*root, "$imm"), "n");
    root->Define("$imm", Value::str("d"));
    EXPECT_FALSE(root->Set(intern("$imm"), Value::str("e")));
    EXPECT_EQ(valueOf(*root, "$imm"), "d");

    // findMutable sees only the nearest binding of the name.
    child->Define("$mut", Value::integer(0));
    EXPECT_EQ(child->findMutable(intern("$mut")), nullptr);
    EXPECT_NE(root->findMutable(intern("$mut")), nullptr);

    // Every filler binding is still where it was put.
    for (int i = 0; i < filler; ++i) {
      EXPECT_EQ(valueOf(*child, "$r" + std::to_string(i)), std::to_string(i));
      EXPECT_EQ(valueOf(*child, "$c" + std::to_string(i)), std::to_string(-i));
    }

    // A cleared scope forgets its bindings and can be filled again.
    child->clearBindings();
    EXPECT_EQ(child->local(intern("$c0")), nullptr);
    EXPECT_EQ(valueOf(*child, "$imm"), "d");
    child->Define("$c0", Value::integer(7));
    EXPECT_EQ(valueOf(*child, "$c0"), "7");
  }
}

TEST(EvalErrorTest, Texts) {
  RuntimeError panic{{3, 7}, "integer division by zero", true};
  EXPECT_EQ(panic.Error(), "3:7: panic: integer division by zero");
  RuntimeError bare{{}, "integer division by zero", true};
  EXPECT_EQ(bare.Error(), "panic: integer division by zero");
  RuntimeError err{{1, 1}, "undefined binding $x", false};
  EXPECT_EQ(err.Error(), "1:1: runtime error: undefined binding $x");
  RuntimeError builtin{{}, "print expects 1 argument(s), got 2", false};
  EXPECT_EQ(builtin.Error(), "runtime error: print expects 1 argument(s), got 2");

  Fault plain;
  plain.kind = Fault::Kind::kPlain;
  plain.Err = RuntimeError{{2, 2}, "Shape.Circle expects 1 argument(s), got 0", false};
  EXPECT_EQ(plain.Error(), "Shape.Circle expects 1 argument(s), got 0");
  Fault ret;
  ret.kind = Fault::Kind::kReturn;
  EXPECT_EQ(ret.Error(), "return used outside of a function");
  Fault question;
  question.kind = Fault::Kind::kQuestion;
  EXPECT_EQ(question.Error(), "? used outside of a function");
}

Value moduleVal(const char* name, Ref<Env> env) {
  auto* m = new ModuleObj;
  m->Name = name;
  m->Env_ = std::move(env);
  return Value::object(Kind::Module, m);
}

// Qualified names: the module value's scope and, through its parent, the
// global scope; every failure names what it could not find.
TEST(EvalCoreTest, QualifiedNames) {
  auto ev = New();
  Ref<Env> modEnv = ev->NewModuleEnv();
  modEnv->Define("area", Value::integer(12));
  modEnv->Define("hidden", Value::str("private members are reachable"));
  ev->global().Define("geo", moduleVal("lib::geo", modEnv));
  ev->global().Define("$n", Value::integer(1));
  expectRuns(*ev, {
      {"geo", "<module lib::geo>"},
      {"geo::area", "12"},
      {"geo::hidden", "private members are reachable"},
      {"geo::count == count", "true"},  // the prelude through the module's parent
      {"geo::nope", "1:1: runtime error: module geo has no member nope"},
      {"nowhere::area", "1:1: runtime error: undefined module nowhere"},
      {"$n::area", "1:1: runtime error: $n is Int, not a module"},
      {"print::x", "1:1: runtime error: print is Builtin, not a module"},
      {"[geo::area, geo::area]", "[12, 12]"},  // a node evaluated twice reads alike
  });
  // Names are resolved per evaluation, not fixed on the node's first use.
  parser::Parser p = parser::New("geo::area");
  auto stmts = p.ParseStatements();
  ASSERT_FALSE(p.HasErrors());
  EXPECT_EQ(ev->EvalStmts(stmts)->String(), "12");
  modEnv->Define("area", Value::integer(13));
  EXPECT_EQ(ev->EvalStmts(stmts)->String(), "13");
}

Value matchVal(std::vector<std::string> groups) {
  auto* m = new MatchObj;
  m->Text = groups[0];
  m->Groups = std::move(groups);
  return Value::object(Kind::Match, m);
}

TEST(EvalCoreTest, IndexingAMatch) {
  auto ev = New();
  ev->global().Define("$m", matchVal({"ab", "a", ""}));
  expectRuns(*ev, {
      {"$m[0]", "Some(ab)"},
      {"$m[1]", "Some(a)"},
      {"$m[2]", "Some()"},  // a group that did not take part
      {"$m[3]", "None"},
      {"$m[5]", "None"},
      {"$m[-1]", "None"},
      {"$m[\"a\"]", "1:1: runtime error: match index must be Int, got Str"},
      {"$m{\"a\"}", "1:1: runtime error: cannot index Match with {}"},
  });
}

// Operator texts and node kinds the parser never produces still end in the
// dispatchers' own messages, at the node.
TEST(EvalCoreTest, DispatchGuards) {
  auto ev = New();
  ast::IntLiteral one, two;
  one.Value = 1, two.Value = 2;
  auto text = [&](ast::Stmt* s) {
    ast::Stmt* list[] = {s};
    auto r = ev->EvalStmts(list);
    return r ? r->String() : r.error().Error();
  };
  auto exprText = [&](ast::Expr* e) {
    ast::ExprStmt stmt;
    stmt.Expr = e;
    return text(&stmt);
  };
  ast::BinaryExpr shift;
  shift.SetPos({2, 5});
  shift.Op = "<<", shift.Left = &one, shift.Right = &two;
  EXPECT_EQ(exprText(&shift), "2:5: runtime error: binary operator \"<<\" is not yet implemented");
  ast::UnaryExpr tilde;
  tilde.SetPos({1, 3});
  tilde.Op = "~", tilde.Expr = &one;
  EXPECT_EQ(exprText(&tilde), "1:3: runtime error: unknown unary operator \"~\"");
  ast::WildcardPattern pattern;  // neither a statement nor an expression
  pattern.SetPos({4, 1});
  EXPECT_EQ(exprText(&pattern), "4:1: runtime error: cannot evaluate expression *ast.WildcardPattern");
  ast::MapPair pair;  // no statement
  pair.SetPos({4, 2});
  EXPECT_EQ(text(&pair), "4:2: runtime error: cannot evaluate statement *ast.MapPair");
}

// Assigning a value that lives inside the very object the assignment drops
// (a payload taken out of its Option) must read it before the drop; the
// sanitizer build reports the use after free otherwise.
TEST(EvalValueAssignTest, FromInsideTheDroppedObject) {
  Value v = Value::some(Value::str("inner"));
  v = v.as<OptionObj>().V;
  EXPECT_EQ(v.String(), "inner");
  Value w = Value::ok(Value::list({Value::integer(1)}));
  w = std::move(w.as<ResultObj>().V);
  EXPECT_EQ(w.String(), "[1]");
  Value self = Value::str("same");
  const Value& alias = self;
  self = alias;
  EXPECT_EQ(self.String(), "same");
}

// A binding rebound to its own extension, or to `set` of itself, is updated
// in place when it is the only holder, and copied when anything else holds
// the value.
TEST(EvalCoreTest, InPlaceUpdatesOfASingleHolder) {
  auto ev = New();
  Env& g = ev->global();
  ASSERT_EQ(run(*ev, "mut $s = \"a\" ~ \"b\""), "ab");
  const Obj* text = g.Get("$s")->obj();
  EXPECT_EQ(run(*ev, "$s = $s ~ \"c\""), "abc");
  EXPECT_EQ(g.Get("$s")->obj(), text);
  EXPECT_EQ(run(*ev, "if true { $s = $s ~ \"d\" }"), "abcd");  // through an enclosing scope
  EXPECT_EQ(g.Get("$s")->obj(), text);
  // A second holder keeps its value: the update copies.
  EXPECT_EQ(run(*ev, "$keep = $s; $s = $s ~ \"e\"; $keep"), "abcd");
  EXPECT_NE(g.Get("$s")->obj(), text);
  EXPECT_EQ(run(*ev, "$s"), "abcde");

  ASSERT_EQ(run(*ev, "mut %m = set({}, \"a\", 1)"), "{\"a\": 1}");
  const Obj* map = g.Get("%m")->obj();
  EXPECT_EQ(run(*ev, "mut %m = set(%m, \"b\", 2)"), "{\"a\": 1, \"b\": 2}");
  EXPECT_EQ(g.Get("%m")->obj(), map);
  EXPECT_EQ(run(*ev, "%old = %m; %m = set(%m, \"c\", 3); %old"), "{\"a\": 1, \"b\": 2}");
  EXPECT_NE(g.Get("%m")->obj(), map);
  // A failing update leaves the binding as it was.
  EXPECT_EQ(run(*ev, "%m = set(%m, 1, 2)"), "runtime error: set expects a Str, got Int");
  EXPECT_EQ(run(*ev, "%m"), "{\"a\": 1, \"b\": 2, \"c\": 3}");
  // An immutable binding is never updated, in place or otherwise.
  ASSERT_EQ(run(*ev, "$fixed = \"x\" ~ \"y\""), "xy");
  EXPECT_EQ(run(*ev, "$fixed = $fixed ~ \"z\""), "1:1: runtime error: cannot reassign immutable binding $fixed");
  EXPECT_EQ(run(*ev, "$fixed"), "xy");
}

// A braced piece is evaluated as the node the parser stored in the literal:
// the interpreter's facts about it (here the shape of the if's blocks) land
// on that node, and every pass of a loop reads the same one. A piece that
// does not parse fails only when the literal is reached, after the pieces
// before it ran, with the parser's position inside the piece.
TEST(EvalInterpolationTest, PiecesAreTheParsersNodes) {
  auto ev = New();
  StringOutput out;
  ev->SetOutput(&out);
  parser::Parser p = parser::New(
      "for $i in 0..<3 { print(\"$i:{if $i > 0 { 'pos' } else { 'zero' }}\") }\n"
      "print(\"before\")\n"
      "print(\"{print('ran')} {$i +}\")\n");
  auto stmts = p.ParseStatements();
  ASSERT_FALSE(p.HasErrors());
  const auto* loop = ast::cast<ast::ForStmt>(stmts.at(0));
  const auto* call = ast::cast<ast::CallExpr>(ast::cast<ast::ExprStmt>(loop->Body->Stmts.at(0))->Expr);
  const auto* lit = ast::cast<ast::StringLiteral>(call->Args.at(0));
  ASSERT_EQ(lit->Pieces.size(), 2u);
  EXPECT_EQ(lit->Pieces[0]->Text, "$i");
  const auto* branch = ast::cast<ast::IfExpr>(lit->Pieces[1]->Expr);
  EXPECT_EQ(branch->Then->evalCache, 0u);

  auto r = ev->EvalStmts(stmts);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Error(), "3:7: runtime error: in interpolation \"$i +\": 1:5: unexpected EOF \"\" in expression");
  EXPECT_EQ(out.Text, "0:zero\n1:pos\n2:pos\nbefore\nran\n");
  EXPECT_NE(branch->Then->evalCache, 0u);
}

}  // namespace
}  // namespace vorn::eval
