// What the lowering's tests share: a program parsed, checked, judged by the
// acceptance pass and lowered under its verdict, as the build does: the
// lowered program, its instruction list (Dump) or the C of one of its
// functions.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "ast/arena.h"
#include "codegen/lir_print.h"
#include "lower/accept.h"
#include "lower/lower.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::lower {

class LowerFixture : public ::testing::Test {
 protected:
  ast::Arena arena;
  ast::ArenaScope scope{arena};
  TyTable tys;

  // The program lowered, or why not; a program that does not parse or
  // check fails the test.
  std::expected<Program, Declined> lowered(std::string_view src) {
    parser::Parser p = parser::New(src);
    ast::Program* prog = p.ParseProgram();
    EXPECT_FALSE(p.HasErrors()) << src;
    auto checked = typecheck::CheckModule(prog, nullptr);
    EXPECT_TRUE(checked) << src << (checked ? "" : checked.error()[0].String());
    if (!checked) return std::unexpected(Declined{nullptr, "check error"});
    const Verdict verdict = Accept(prog, checked->Info, {});
    return LowerProgram(prog, checked->Info, tys, {}, verdict);
  }
  // The lowered program's dump, or "declined: " and the reason, or
  // "refused: " and the refusal the build reports.
  std::string lower(std::string_view src) {
    auto l = lowered(src);
    if (!l) return (l.error().refused ? "refused: " : "declined: ") + l.error().String();
    return Dump(*l);
  }
  // What lower() gives for a case's `want`: a refusal ("refused: L:C:
  // message") as it is, else "declined: " and the reason.
  static std::string stopped(std::string_view want) {
    return want.starts_with("refused: ") ? std::string(want) : "declined: " + std::string(want);
  }
  // Whether lower()'s `got` is what a case's `want` names: that refusal
  // exactly, or else a decline whose reason holds `want`.
  static bool stopsAs(std::string_view got, std::string_view want) {
    if (want.starts_with("refused: ")) return got == want;
    return got.starts_with("declined: ") && got.find(want) != std::string_view::npos;
  }
  // The C definition of the program's function `name` (a test that asks
  // links the C printer).
  std::string functionC(std::string_view src, std::string_view name) {
    auto l = lowered(src);
    if (!l) return "declined: " + l.error().String();
    long long frame = 0;
    for (Function& f : l->funcs)
      if (f.name == name) return codegen::printFunction(f, *l, frame);
    return "no function";
  }
};

}  // namespace vorn::lower
