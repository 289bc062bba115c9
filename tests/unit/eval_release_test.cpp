// Where a block lets go of its bindings: the release plan of a sub's body,
// worked out from its text, for each way a name can still be reached (a
// later statement, a loop, a closure, a rebinding, an interpolation piece, a
// capture's subject), and the interactive loop, whose top level keeps its
// bindings between inputs.
#include "eval/release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "eval/eval.h"
#include "eval_test_util.h"
#include "parser/parser.h"

namespace vorn::eval {
namespace {

// The plan of `sub main() { body }` as "name@statement ...", or the parse error.
std::string planOf(const std::string& body) {
  parser::Parser p = parser::New("sub main() {\n" + body + "\n}\n");
  ast::Program* prog = p.ParseProgram();
  if (p.HasErrors() || !prog) return "parse error: " + p.Errors().at(0).String();
  const auto* sub = ast::cast<ast::SubDecl>(prog->Decls.at(0));
  // By statement, then by name: symbol ids depend on what was interned first.
  std::vector<std::pair<std::uint32_t, std::string>> points;
  for (const Release& r : planReleases(*sub->Body)) points.emplace_back(r.after, symName(r.name));
  std::ranges::sort(points);
  std::string out;
  for (const auto& [after, name] : points) {
    if (!out.empty()) out += ' ';
    out += name + "@" + std::to_string(after);
  }
  return out;
}

struct Case {
  const char* what;
  const char* body;
  const char* want;
};

TEST(EvalReleaseTest, PlanOfABody) {
  const Case cases[] = {
      {"declared and dead, then last read", "$a = [1, 2]\n$b = count($a)\nprint($b)\nprint(0)", "$a@1 $b@2"},
      {"bound and never read", "@big = [1, 2]\nprint(1)\nprint(2)", "@big@0"},
      {"nothing after the last statement", "$a = 1\nprint($a)", ""},
      // The loop's own variable is a mention too: over-counting only keeps a
      // value longer (here, nothing: it is not bound in this scope).
      {"read in a later loop lives until the loop ends",
       "@xs = [1]\n$n = 2\nfor $x in 0..<$n { print(@xs) }\nprint(0)", "$n@2 $x@2 @xs@2"},
      {"read in a while condition and a nested if",
       "mut $i = 0\n$lim = 3\nwhile $i < $lim { if $i > 0 { $i = $i + 1 } else { $i = 2 } }\nprint(0)",
       "$i@2 $lim@2"},
      {"read in a lambda: kept for the scope's life",
       "$big = [1]\n$f = sub($u) { count($big) }\nprint(0)\nprint($f(1))", ""},
      {"read in a nested sub: kept", "$big = [1]\nsub g() { count($big) }\nprint(0)\nprint(g())", ""},
      {"a lambda's own parameter counts as a mention inside it",
       "$u = [1]\n$f = sub($u) { $u }\nprint(0)\nprint($f(2))", ""},
      {"rebinding: the name lives to its last mention",
       "$x = [1]\nprint($x)\nmut $x = 2\nprint($x)\nprint(0)", "$x@3"},
      {"read only in an interpolation piece", "$s = \"a\"\nprint(\"v: $s\")\nprint(0)", "$s@1"},
      {"read only in a braced piece", "@xs = [1]\nprint(\"n: {count(@xs)}\")\nprint(0)", "@xs@1"},
      {"the subject of a capture", "$m = \"ab\" ~~ /(?<x>a)/\nprint($m<x>)\nprint(0)", "$m@1"},
      {"a match arm's body", "$o = Some(1)\n$d = 5\nprint(match $o { Some($v) { $v + $d } None { 0 } })\nprint(0)",
       "$d@2 $o@2 $v@2"},
      {"fields and $self are never released",
       "$self = 1\n$k = $self\nprint($!x)\nprint(0)", "$k@1"},
      {"names without a sigil (subs, types) are never released", "sub f() = 1\nprint(f())\nprint(0)", ""},
      {"a one-statement body has nothing to release", "$a = [1]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(planOf(c.body), c.want) << c.what << "\n" << c.body;
}

// Bindings of the interactive loop's top level stay readable by later
// inputs, however the earlier input ended; a scoped block among them
// releases only its own.
TEST(EvalReleaseTest, InteractiveTopLevelKeepsItsBindings) {
  auto ev = New();
  StringOutput out;
  ev->SetOutput(&out);
  EXPECT_EQ(run(*ev, "@big = [1, 2, 3]\n$n = count(@big)\nprint($n)\n$n"), "3");
  EXPECT_EQ(run(*ev, "if true { $inner = @big; print(count($inner)); print(0) }"), "()");
  EXPECT_EQ(run(*ev, "@big"), "[1, 2, 3]");
  EXPECT_EQ(run(*ev, "$n"), "3");
  EXPECT_EQ(out.Text, "3\n3\n0\n");
}

}  // namespace
}  // namespace vorn::eval
