// The generated C of a one-module program, for the back end's unit tests:
// parsed, checked and generated in the caller's arena; "error: " and the
// refusal when the back end refuses it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codegen/codegen.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen {

inline std::string generateProgram(std::string_view src) {
  parser::Parser p = parser::New(src);
  ast::Program* prog = p.ParseProgram();
  EXPECT_FALSE(p.HasErrors()) << src;
  if (!prog) return "parse error";
  auto checked = typecheck::CheckModule(prog, nullptr);
  EXPECT_TRUE(checked) << src << (checked ? "" : checked.error()[0].String());
  if (!checked) return "check error";
  auto text = GenerateCMulti(prog, checked->Info, {});
  if (!text) return "error: " + text.error();
  return *text;
}

}  // namespace vorn::codegen
