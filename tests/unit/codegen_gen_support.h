// What the generator tests share: a program checked and turned into C, with
// the refusal as "error: " and its text, and the part of the file after the
// runtime texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codegen/c_texts.h"
#include "codegen/codegen.h"
#include "parser/parser.h"
#include "typecheck/checker.h"

namespace vorn::codegen::testing {

// The whole generated file, or "error: " and the refusal; the program must
// parse and check. Call with an arena in scope.
inline std::string generateC(std::string_view src) {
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

// The part of a generated file written after the runtime texts.
inline std::string afterRuntime(const std::string& all) {
  if (all.starts_with("error: ")) return all;
  std::size_t at = all.find(showText);
  if (at == std::string::npos) return "no runtime texts";
  return all.substr(at + showText.size() + 2);
}

}  // namespace vorn::codegen::testing
