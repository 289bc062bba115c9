// The table of refusal rules against programs: each file under
// tests/unit/refusals/ is a checked program that `vorn build` refuses, named
// after the rule it falls under (`capture.vorn`, `capture-list.vorn`), whose
// leading "# " lines are the whole message. Every rule the README lists has
// such a program, so a listed limit that the back end no longer has, or a
// refusal filed under the wrong rule, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "codegen/refusals.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string rule;  // the file name up to its first '-'
  std::string path;
  std::string message;  // the leading "# " lines, joined by newlines
  std::string source;
};

std::vector<Example> examples() {
  std::vector<Example> out;
  for (const auto& entry : fs::directory_iterator(fs::path(VORN_SOURCE_DIR) / "tests/unit/refusals")) {
    if (entry.path().extension() != ".vorn") continue;
    Example e;
    std::string stem = entry.path().stem().string();
    e.rule = stem.substr(0, stem.find('-'));
    e.path = entry.path().string();
    std::ifstream in(entry.path());
    std::stringstream whole;
    whole << in.rdbuf();
    e.source = whole.str();
    std::istringstream lines(e.source);
    for (std::string line; std::getline(lines, line) && line.starts_with("# ");) {
      if (!e.message.empty()) e.message += '\n';
      e.message.append(line, 2);
    }
    out.push_back(std::move(e));
  }
  std::ranges::sort(out, {}, &Example::path);
  return out;
}

const RuleRow* rowNamed(std::string_view id) {
  for (const RuleRow& row : Rules())
    if (row.id == id) return &row;
  return nullptr;
}

TEST(RefusalRules, EachExampleIsRefusedByItsRuleWithItsMessage) {
  std::vector<Example> all = examples();
  ASSERT_FALSE(all.empty());
  for (const Example& e : all) {
    SCOPED_TRACE(e.path);
    const RuleRow* row = rowNamed(e.rule);
    ASSERT_NE(row, nullptr) << "no rule named " << e.rule;
    ast::Arena arena;
    ast::ArenaScope scope(arena);
    parser::Parser p = parser::New(e.source);
    ast::Program* prog = p.ParseProgram();
    ASSERT_FALSE(p.HasErrors());
    auto checked = typecheck::CheckModule(prog, nullptr);
    ASSERT_TRUE(checked) << checked.error()[0].String();
    auto text = GenerateCMulti(prog, checked->Info, {});
    ASSERT_FALSE(text) << "the back end built it";
    EXPECT_EQ(RowOf(text.error().rule).id, row->id) << text.error().message;
    EXPECT_EQ(text.error().message, e.message);
  }
}

// A listed rule is a limit users meet, so some program meets it; a guard is
// one no checked program reaches, so none may claim it.
TEST(RefusalRules, ListedRulesHaveExamplesAndGuardsNone) {
  std::set<std::string> named;
  for (const Example& e : examples()) named.insert(e.rule);
  for (const RuleRow& row : Rules()) {
    if (row.text.empty())
      EXPECT_FALSE(named.contains(std::string(row.id))) << row.id << " is a guard";
    else
      EXPECT_TRUE(named.contains(std::string(row.id))) << row.id << " has no example under tests/unit/refusals/";
  }
}

// The one guard a program can meet before the acceptance pass: a hatch or
// select statement wherever the back end's walk looks for one (a body, the
// statement nesting inside it, a nested sub, a class's or an enum's
// method). The checker rejects each at the same statement, so no checked
// program reaches the guard.
TEST(RefusalRules, ConcurrencyTheBackEndFindsTheCheckerRejectsFirst) {
  struct Case {
    const char* source;
    const char* at;  // "L:C" of the statement
  };
  const Case cases[] = {
      {"sub main() {\n  hatch {\n    print(1)\n  }\n}\n", "2:3"},
      {"sub main() {\n  select {\n    1 {\n      print(1)\n    }\n  }\n}\n", "2:3"},
      {"sub main() {\n  for $i in 1..2 {\n    while $i > 5 {\n      hatch {\n        print(1)\n      }\n    }\n  }\n}\n",
       "4:7"},
      {"sub main() {\n  sub inner() {\n    hatch {\n      print(1)\n    }\n  }\n  print(2)\n}\n", "3:5"},
      {"class C {\n  has $.n: Int\n  sub go($self) {\n    hatch {\n      print(1)\n    }\n  }\n}\n"
       "sub main() {\n  print(1)\n}\n",
       "4:5"},
      {"enum E {\n  A\n  sub go($self) {\n    hatch {\n      print(1)\n    }\n  }\n}\nsub main() {\n  print(1)\n}\n",
       "4:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ast::Arena arena;
    ast::ArenaScope scope(arena);
    parser::Parser p = parser::New(c.source);
    ast::Program* prog = p.ParseProgram();
    ASSERT_FALSE(p.HasErrors());
    auto checked = typecheck::CheckModule(prog, nullptr);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error()[0].String().starts_with(std::string(c.at) + ": concurrency is reserved"))
        << checked.error()[0].String();
    // Unchecked, the back end stops at the guard, naming the same statement.
    std::optional<Refused> r = checkConcurrency(prog, {});
    ASSERT_TRUE(r);
    EXPECT_TRUE(RowOf(r->rule).text.empty()) << RowOf(r->rule).id;
    EXPECT_TRUE(r->message.starts_with(std::string(c.at) + ": codegen does not support concurrency")) << r->message;
  }
}

// The guards are for input the checker never lets through; a program of the
// end-to-end suite, the examples or the benchmarks that reaches one shows a
// refusal filed under the wrong rule, or a back-end fault.
TEST(RefusalRules, NoProgramOfTheSuitesReachesAGuard) {
  int refused = 0;
  for (std::string_view dir : {"tests/programs", "examples", "bench/programs"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VORN_SOURCE_DIR) / dir)) {
      if (entry.path().extension() != ".vorn") continue;
      std::ifstream in(entry.path());
      std::stringstream whole;
      whole << in.rdbuf();
      const std::string source = whole.str();
      // Programs with imports need the driver's loader; their refusals are
      // the root's constructs, met again by the single-module cases.
      if (source.find("import ") != std::string::npos) continue;
      ast::Arena arena;
      ast::ArenaScope scope(arena);
      parser::Parser p = parser::New(source);
      ast::Program* prog = p.ParseProgram();
      if (p.HasErrors() || !prog) continue;
      auto checked = typecheck::CheckModule(prog, nullptr);
      if (!checked) continue;
      auto text = GenerateCMulti(prog, checked->Info, {});
      if (text) continue;
      ++refused;
      EXPECT_FALSE(RowOf(text.error().rule).text.empty())
          << entry.path().string() << " reaches the guard " << RowOf(text.error().rule).id << ": "
          << text.error().message;
    }
  }
  EXPECT_GT(refused, 0) << "the suites hold programs the back end refuses";
}

}  // namespace
}  // namespace vorn::codegen
