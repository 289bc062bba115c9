// Grammar values: declarations refused with their messages, and parses of
// one table of {grammar, text} run through the matcher, including the
// left-recursion test, the nesting limit, the stack watch and the step budget.
#include <gtest/gtest.h>

#include <string>

#include "eval/eval.h"
#include "parser/parser.h"

namespace vorn::eval {
namespace {

// A program of grammar declarations evaluated into a module scope; the
// refusal's text, or "" with `grammar` set to the last grammar declared.
struct Loaded {
  std::string error;
  Value grammar;
};

Loaded load(Evaluator& ev, const std::string& src) {
  parser::Parser p = parser::New(src);
  ast::Program* prog = p.ParseProgram();
  EXPECT_FALSE(p.HasErrors()) << src;
  Ref<Env> scope = ev.NewModuleEnv();
  if (auto fault = ev.EvalDecls(*prog, *scope)) return {fault->Error(), Value()};
  const auto* g = static_cast<const ast::GrammarDecl*>(prog->Decls.back());
  return {"", *scope->Get(g->Name)};
}

// The printed Option of a parse, or "error: " and the matcher's text.
std::string parse(Evaluator& ev, const Value& g, const std::string& text) {
  Value r = ev.parseGrammar(g.as<GrammarObj>(), text);
  if (r.stopped()) return "error: " + ev.takeFault().Error();
  return r.String();
}

TEST(EvalGrammarTest, RefusedDeclarations) {
  struct Case {
    const char* src;
    const char* error;
  } cases[] = {
      {"grammar G { rule Start { 'x' } }", "1:1: runtime error: grammar G has no TOP production"},
      {"grammar G { rule TOP { <Item> } }", "1:1: runtime error: rule TOP: unknown production reference <Item>"},
      {"grammar G {\n  rule TOP { 'a' | <x> }\n  token x { 'b' <y> }\n}",
       "1:1: runtime error: token x: unknown production reference <y>"},
      {"grammar G { token TOP { a( } }", "1:1: runtime error: token TOP: invalid regex atom \"a(\": missing closing )"},
      {"grammar G { regex TOP { 'a' <> } }", "1:1: runtime error: regex TOP: empty production reference"},
      // A later production of the same name replaces the earlier one.
      {"grammar G { token TOP { <x> } token TOP { 'a' } }", ""},
  };
  for (const Case& c : cases) {
    auto ev = New();
    EXPECT_EQ(load(*ev, c.src).error, c.error) << c.src;
  }
}

TEST(EvalGrammarTest, Parses) {
  struct Case {
    const char* grammar;
    const char* text;
    const char* want;
  } cases[] = {
      {"grammar G { rule TOP { 'a' 'b' } }", "a b", R"(Some(<bush TOP "a b">))"},
      {"grammar G { rule TOP { 'a' 'b' } }", "a\tb", R"(Some(<bush TOP "a\tb">))"},
      {"grammar G { rule TOP { 'a' 'b' } }", "ab", R"(Some(<bush TOP "ab">))"},
      {"grammar G { rule TOP { 'a' 'b' } }", " a b", "None"},
      {"grammar G { rule TOP { 'a' 'b' } }", "a\vb", "None"},  // vertical tab is no white space here
      {"grammar G { token TOP { 'a' 'b' } }", "a b", "None"},
      {"grammar G { token TOP { 'a' | 'ab' } }", "ab", "None"},
      {"grammar G { token TOP { 'ab' | 'a' } }", "ab", R"(Some(<bush TOP "ab">))"},
      {"grammar G { token TOP { | 'a' } }", "", R"(Some(<bush TOP "">))"},
      {"grammar G { token TOP { 'a' } }", "", "None"},
      {"grammar G { token TOP { . } }", "\n", R"(Some(<bush TOP "\n">))"},
      {"grammar G { token TOP { \\d+ } }", "123", R"(Some(<bush TOP "123">))"},
      {"grammar G { token TOP { [a-c]+ 'x' } }", "abcx", R"(Some(<bush TOP "abcx">))"},
      // One class repeated: ASCII runs are scanned, the engine takes over at
      // the first byte of a longer code point.
      {"grammar G { token TOP { \\d+ } }", "", "None"},
      {"grammar G { token TOP { \\d+ } }", "12a", "None"},
      {"grammar G { token TOP { \\d+ } }", "12\u0663", "Some(<bush TOP \"12\u0663\">)"},
      {"grammar G { token TOP { \\w+ } }", "h\u00e9llo_1", "Some(<bush TOP \"h\u00e9llo_1\">)"},
      {"grammar G { token TOP { \\s* 'a' } }", "\t a", R"(Some(<bush TOP "\t a">))"},
      {"grammar G { token TOP { [a-c]* 'x' } }", "x", R"(Some(<bush TOP "x">))"},
      {"grammar G { token TOP { [^a]+ } }", "bc\u00e9", "Some(<bush TOP \"bc\u00e9\">)"},
      {"grammar G { token TOP { [^a]+ } }", "bca", "None"},
      // Recursion after consuming input is fine; at the same position it is refused.
      {"grammar G { token TOP { 'a' <TOP> | 'a' } }", "aaa", R"(Some(<bush TOP "aaa">))"},
      {"grammar G { rule TOP { <E> } rule E { <E> '+' \\d | \\d } }", "1+2",
       "error: left-recursive grammar production E"},
      {"grammar G { token TOP { <A> } token A { <B> 'x' } token B { 'y' | <A> } }", "yx",
       R"(Some(<bush TOP "yx">))"},
      {"grammar G { token TOP { <A> } token A { <B> 'x' } token B { 'z' | <A> } }", "yx",
       "error: left-recursive grammar production A"},
      // The error ends the parse even with alternatives left to try.
      {"grammar G { token TOP { <L> | 'a' } token L { <L> } }", "a", "error: left-recursive grammar production L"},
      // An alternative that cannot start at the next byte is passed over,
      // unless the grammar can recurse before reading: then it is tried and
      // reports that.
      {"grammar G { token TOP { <L> 'x' | 'y' } token L { <L> 'q' } }", "y",
       "error: left-recursive grammar production L"},
      {"grammar G { rule TOP { <n> <more> } rule more { '+' <n> <more> | '-' <n> <more> | } token n { \\d+ } }",
       "1 + 2 -3", R"(Some(<bush TOP "1 + 2 -3">))"},
      {"grammar G { rule TOP { <n> <more> } rule more { '+' <n> <more> | '-' <n> <more> | } token n { \\d+ } }",
       "1 + 2 *3", "None"},
      {"grammar G { rule TOP { 'a' <end> } token end { 'b' | 'c' | } }", "a ", R"(Some(<bush TOP "a ">))"},
  };
  for (const Case& c : cases) {
    auto ev = New();
    Loaded g = load(*ev, c.grammar);
    ASSERT_EQ(g.error, "") << c.grammar;
    EXPECT_EQ(parse(*ev, g.grammar, c.text), c.want) << c.grammar << " on " << c.text;
  }
}

// Atoms the matcher scans byte by byte must parse as the regex engine does:
// each atom against the same atom inside a group, which only the engine
// takes, over texts with ASCII, longer code points and nothing at all; and
// as an alternative beside another, so that the bytes an atom can start
// with, which decide what a choice passes over, are tested too.
TEST(EvalGrammarTest, ScannedAtomsParseAsTheEngineDoes) {
  const char* atoms[] = {
      "\\d+",       "-?\\d+",     "[a-z_]\\w*", "x?y+",    "\\w+",        "a*b*",     "[^a]+",   "\\s*",
      "\\d+\\.\\d+", "\\d*\\.?\\d", "[+\\-]?\\d", ".",       "ab?c",       "\\-?[0-9]", "a?\\d*",  "\\D+\\d",
      "[ab]+c?",    "\\t?x",      "[0-9]+e",    "q*q",     "\\w*[a]",    "=+;?",      "a?a",     "\\S+",   "[é]?a",
  };
  const char* texts[] = {"",   "1",    "123",  "-12",   "-",      "abc_1", "x",      "xyy",   "yy",      "12.5",
                         ".5", "+3",   "a1",   "ab",    "abc",    "ac",    "\t x",   "q",     "qqq",     "5e",
                         "é1", "1é",   "aé",   "ab\u0663", "\u0663", "x\u00e9", "==;",  "aa7",   "ba",      "zzz9"};
  for (const char* atom : atoms) {
    const std::string scanned = std::string("grammar G { token TOP { ") + atom + " } }";
    const std::string engine = std::string("grammar G { token TOP { (?:") + atom + ") } }";
    const std::string choice = std::string("grammar G { token TOP { <a> | 'z' <a> | 'zz' } token a { ") + atom + " } }";
    const std::string choiceEngine =
        std::string("grammar G { token TOP { <a> | 'z' <a> | 'zz' } token a { (?:") + atom + ") } }";
    for (const char* text : texts) {
      auto ev = New();
      Loaded a = load(*ev, scanned), b = load(*ev, engine), c = load(*ev, choice), d = load(*ev, choiceEngine);
      ASSERT_EQ(a.error + b.error + c.error + d.error, "") << atom;
      EXPECT_EQ(parse(*ev, a.grammar, text), parse(*ev, b.grammar, text)) << atom << " on " << text;
      EXPECT_EQ(parse(*ev, c.grammar, text), parse(*ev, d.grammar, text)) << atom << " in a choice on " << text;
    }
  }
}

TEST(EvalGrammarTest, CapturesKeepMatchOrderAndDropFailedSequences) {
  auto ev = New();
  Loaded g = load(*ev,
                  "grammar G {\n"
                  "  rule TOP { <item> <item> 'x' | <item> <item> <item> }\n"
                  "  token item { <d> <d> | <d> }\n"
                  "  token d { \\d }\n"
                  "}");
  ASSERT_EQ(g.error, "");
  Value r = ev->parseGrammar(g.grammar.as<GrammarObj>(), "12 3 4");
  ASSERT_TRUE(r.isSome());
  const BushObj& top = r.as<OptionObj>().V.as<BushObj>();
  const auto table = top.captureTable();
  ASSERT_EQ(table.size(), 1u);  // items only: digits belong to the items
  const auto& items = table.at("item");
  ASSERT_EQ(items.size(), 3u);  // the first alternative's two items were dropped
  EXPECT_EQ(items[0].String(), R"(<bush item "12">)");
  EXPECT_EQ(items[2].String(), R"(<bush item "4">)");
  EXPECT_EQ(items[0].as<BushObj>().captureTable().at("d").size(), 2u);
}

std::string parens(std::size_t n) { return std::string(n, '(') + std::string(n, ')'); }

TEST(EvalGrammarTest, NestingLimit) {
  auto ev = New();
  ev->SetMaxGrammarDepth(50);
  Loaded g = load(*ev, "grammar P { token TOP { '(' <TOP> ')' | '(' ')' } }");
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(parse(*ev, g.grammar, parens(49)).substr(0, 10), "Some(<bush");
  EXPECT_EQ(parse(*ev, g.grammar, parens(50)), "error: grammar depth limit exceeded (50 nested productions)");
}

TEST(EvalGrammarTest, ParseTreesObeyTheNestingLimit) {
  auto ev = New();
  ev->SetMaxNest(4);
  Loaded g = load(*ev, "grammar P { token TOP { '(' <TOP> ')' | '(' ')' } }");
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(parse(*ev, g.grammar, parens(4)), R"x(Some(<bush TOP "(((())))">))x");
  EXPECT_EQ(parse(*ev, g.grammar, parens(5)), "error: value nested too deeply (limit 4 levels)");
}

TEST(EvalGrammarTest, StackWatchEndsADeepParseOnAnOrdinaryStack) {
  auto ev = New();
  ev->SetMaxGrammarDepth(1 << 30);  // only the stack watch can stop it
  Loaded g = load(*ev, "grammar P { token TOP { '(' <TOP> ')' | '(' ')' } }");
  ASSERT_EQ(g.error, "");
  const std::string r = parse(*ev, g.grammar, std::string(4'000'000, '('));
  EXPECT_EQ(r.rfind("error: grammar depth limit exceeded (stack exhausted after ", 0), 0u) << r;
}

TEST(EvalGrammarTest, StepBudget) {
  auto ev = New();
  ev->SetStepBudget(1000);
  // Each level tries <E> twice: exponential in the text's length.
  Loaded g = load(*ev, "grammar G { token TOP { <E> } token E { 'a' <E> 'b' | 'a' <E> 'c' | 'a' } }");
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(parse(*ev, g.grammar, std::string(40, 'a') + "d"), "error: step budget of 1000 exhausted");
}

}  // namespace
}  // namespace vorn::eval
