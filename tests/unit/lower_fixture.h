// What the lowering's tests share: a program parsed, checked and lowered,
// as the lowered program, its instruction list (Dump) or the C of one of
// its functions.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "ast/arena.h"
#include "codegen/lir_print.h"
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
    return LowerProgram(prog, checked->Info, tys);
  }
  // The lowered program's dump, or "declined: " and the reason.
  std::string lower(std::string_view src) {
    auto l = lowered(src);
    if (!l) return "declined: " + l.error().String();
    return Dump(*l);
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
