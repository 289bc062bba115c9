// Both lowerings' verdicts on one program, for the tests that hold the new
// lowering to the older one's refusals: the acceptance pass's verdict, what
// the older lowering refused, and whether the new one refused or declined.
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
  std::optional<codegen::Refused> refused;     // the older lowering's; none: it made C
  std::optional<codegen::Refused> newRefused;  // the new lowering's
  bool newDeclined = false;

  // Whether the new lowering refused the program as the older one did.
  bool refusedAlike() const {
    return refused && newRefused && newRefused->rule == refused->rule && newRefused->message == refused->message;
  }

  // Whether the pass decided the refusal the build gave, wherever it
  // placed it.
  bool decidedByThePass() const {
    if (!refused) return false;
    auto same = [&](const codegen::Refused& r) { return r.rule == refused->rule && r.message == refused->message; };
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

// The new lowering refuses what the older one refuses, with its rule,
// message and position, or declines it; it refuses nothing else.
inline Outcome decide(const std::string& source) {
  ast::Arena arena;
  ast::ArenaScope scope(arena);
  parser::Parser p = parser::New(source);
  ast::Program* prog = p.ParseProgram();
  EXPECT_FALSE(p.HasErrors()) << source;
  auto checked = typecheck::CheckModule(prog, nullptr);
  EXPECT_TRUE(checked) << source;
  if (!checked) return {};
  Outcome o;
  o.verdict = Accept(prog, checked->Info, {});
  // The new lowering first: the older one rewrites parts of the tree.
  if (auto text = codegen::GenerateCMulti(prog, checked->Info, {}, codegen::Lowering::New); !text) {
    o.newDeclined = text.error().message.starts_with("the new lowering does not take this program");
    if (!o.newDeclined) o.newRefused = text.error();
  }
  if (auto text = codegen::GenerateCMulti(prog, checked->Info, {}); !text) o.refused = text.error();
  if (o.newRefused) {
    EXPECT_TRUE(o.refusedAlike()) << source << "\nnew: " << o.newRefused->message
                                  << "\nold: " << (o.refused ? o.refused->message : "(built)");
  }
  return o;
}

// What the new lowering does with a case's program.
enum class New { Builds, RefusesAlike, Declines };

// Holds both lowerings to a case: the older one refuses with `message`
// ("L:C: text") or, where it is empty, builds the program; the new one does
// `byNew`, refusing with the same message where it refuses.
inline void expectAs(const Outcome& o, New byNew, std::string_view message) {
  auto said = [](const std::optional<codegen::Refused>& r, bool declined) -> std::string {
    return r ? r->message : declined ? "(declined)" : "(built)";
  };
  EXPECT_EQ(said(o.refused, false), message.empty() ? "(built)" : message);
  const std::string byTheNew = said(o.newRefused, o.newDeclined);
  switch (byNew) {
    case New::Builds: EXPECT_EQ(byTheNew, "(built)"); break;
    case New::Declines: EXPECT_EQ(byTheNew, "(declined)"); break;
    case New::RefusesAlike: EXPECT_EQ(byTheNew, message); break;
  }
}

// A program and what each lowering does with it.
struct Case {
  const char* name;
  std::string source;
  New byNew;
  std::string message;  // the older lowering's "L:C: text"; empty: it builds
};

// Holds both lowerings to each case; where the new one refuses, the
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
