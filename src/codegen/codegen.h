// The C back end's entry points: GenerateCMulti turns a checked program (the
// root module and its imports, dependencies first) into one C translation
// unit that carries its own runtime; CompileModulesWithOptions writes that
// text into a fresh temporary directory and runs cc on it.
// Tested by tests/unit/codegen_*_test.cpp and the native cases of
// tests/programs/.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "codegen/refusals.h"

namespace vorn::typecheck {
class TypeInfo;
}

namespace vorn::codegen {

// One imported module as the driver hands it over.
struct Module {
  // The module key: its import path, the segments joined by "::" (see
  // moduleKeyOf). Two modules whose paths end in the same segment are two
  // modules, with C names of their own.
  std::string Alias;
  ast::Program* Prog = nullptr;
  const typecheck::TypeInfo* Info = nullptr;
};

// The whole program as C text, or the first refusal: its rule and its
// message ("%s: ..." with the source position where there is one).
std::expected<std::string, Refused> GenerateCMulti(ast::Program* root, const typecheck::TypeInfo* rootInfo,
                                                   const std::vector<Module>& modules);

// Generates the program and compiles it with cc into `output`; the error text
// on failure. No file but the executable outlives the call.
std::optional<std::string> CompileModulesWithOptions(ast::Program* root, const typecheck::TypeInfo* rootInfo,
                                                     const std::vector<Module>& modules, const std::string& output,
                                                     bool sanitize);

// Runs cc on an existing C file: the argument vector CompileModulesWithOptions
// uses, without a shell; the error text on failure. Exposed for the build
// benchmark, which compares generation against cc alone.
std::optional<std::string> runCC(const std::string& cfile, const std::string& output, bool sanitize);

}  // namespace vorn::codegen
