// The build's verdict on one program, for the tests that hold the typed
// lowering to the listed refusals: the acceptance pass's verdict, the
// refusal the build gives, and whether that refusal is of a form the
// lowering does not build yet.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/arena.h"
#include "codegen/codegen.h"
#include "codegen/refusals.h"
#include "lower/accept.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower::verdicts {

struct Outcome {
  Verdict verdict;
  // The refusal the build gives, if any: a listed one, or one of a form not
  // built yet (`newDeclined`).
  std::optional<codegen::Refused> refused;
  // The same refusal where it is a listed one.
  std::optional<codegen::Refused> newRefused;
  bool newDeclined = false;

  // Whether the build refused the program by a listed rule.
  bool refusedAlike() const { return newRefused.has_value(); }

  // Whether the pass decided the refusal the build gave, wherever it
  // placed it.
  bool decidedByThePass() const {
    if (!newRefused) return false;
    auto same = [&](const codegen::Refused& r) {
      return r.rule == newRefused->rule && r.message == newRefused->message;
    };
    if (verdict.first) return same(*verdict.first);
    if (verdict.prescan && same(*verdict.prescan)) return true;
    if (verdict.localNames && same(*verdict.localNames)) return true;
    for (const auto& [node, r] : verdict.atNode)
      if (same(r)) return true;
    for (const auto& [node, r] : verdict.afterBranches)
      if (same(r)) return true;
    for (const auto& [node, r] : verdict.openBodies)
      if (same(r)) return true;
    return false;
  }
  bool passFoundNothing() const {
    return !verdict.first && !verdict.localNames && verdict.atNode.empty() && verdict.afterBranches.empty();
  }
};

// One module parsed and checked, its tree alive as long as this is;
// `checked` is empty, and the test failed, where either found an error.
struct CheckedSource {
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  ast::Program* prog = nullptr;
  std::optional<typecheck::Checked> checked;

  explicit CheckedSource(const std::string& source) {
    parser::Parser p = parser::New(source);
    prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors()) << source;
    auto c = typecheck::CheckModule(prog, nullptr);
    EXPECT_TRUE(c) << source << (c || c.error().empty() ? "" : c.error()[0].String());
    if (c) checked = *c;
  }
};

// Checks and builds one program: the pass's verdict and the build's refusal.
inline Outcome decide(const std::string& source) {
  const CheckedSource s(source);
  if (!s.checked) return {};
  Outcome o;
  o.verdict = Accept(s.prog, s.checked->Info, {});
  if (auto text = codegen::GenerateCMulti(s.prog, s.checked->Info, {}); !text) {
    o.refused = text.error();
    o.newDeclined = text.error().rule == codegen::Rule::notYetBuilt;
    if (!o.newDeclined) o.newRefused = text.error();
  }
  return o;
}

// What the build does with a case's program: builds it, refuses it by a
// listed rule, or refuses it as a form not built yet.
enum class New { Builds, RefusesAlike, Declines };

// Holds the build to a case: built, refused with `message` ("L:C: text"),
// or refused as a form not built yet. For the last, `message` is the listed
// refusal the form comes under once it is decided, which the build does not
// give yet.
inline void expectAs(const Outcome& o, New byNew, std::string_view message) {
  const std::string said = o.newDeclined ? "(declined)" : o.refused ? o.refused->message : "(built)";
  switch (byNew) {
    case New::Builds: EXPECT_EQ(said, "(built)"); break;
    case New::Declines: EXPECT_EQ(said, "(declined)"); break;
    case New::RefusesAlike: EXPECT_EQ(said, message); break;
  }
}

// A program and what the build does with it.
struct Case {
  const char* name;
  std::string source;
  New byNew;
  std::string message;  // the listed refusal "L:C: text"; empty: it builds
};

// Holds the build to each case; where it refuses by a listed rule, the
// acceptance pass decided the refusal.
inline void expectEach(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decide(c.source);
    expectAs(o, c.byNew, c.message);
    if (c.byNew == New::RefusesAlike) {
      EXPECT_TRUE(o.decidedByThePass());
    }
  }
}

}  // namespace vorn::lower::verdicts
