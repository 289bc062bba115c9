// The driver's calls into the stages that follow the front end: the type
// checker, the interpreter and the C back end. Each function below is the one
// place where its stage plugs in (stages.cpp). Until a stage is built, its
// function says so and fails, so that no command reports a success it did
// not achieve (the C back end, for now).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "driver/loader.h"
#include "eval/eval.h"

namespace vorn::driver {

// Type-checks one module against the interfaces of its imports and sets its
// iface and info; on failure the error text, one line per type error.
std::optional<std::string> checkModule(LoadedModule& module, const ImportTable& imports);

// Runs a loaded program: evaluates the modules, imports first, then calls
// `main` of the root module; writes its failures on standard error and gives
// the exit status. `out` receives what the program prints.
int runLoaded(LoadedModule& root, std::FILE* out);

// Translates the program to C and compiles it with cc into `output`; the
// error text on failure.
std::optional<std::string> compileModules(const LoadedModule& root, const std::vector<BuildModule>& modules,
                                          const std::string& output, bool sanitize);

// The interactive loop's evaluator: one global scope for the whole loop.
class ReplEvaluator {
 public:
  // `out` receives what `print` writes; it outlives the evaluator.
  explicit ReplEvaluator(eval::Output& out);

  // Runs one parsed line and gives what the loop writes after it: the printed
  // value of the last statement or the error text; nothing for Unit.
  std::optional<std::string> evalLine(const std::vector<ast::Stmt*>& stmts);

 private:
  std::unique_ptr<eval::Evaluator> ev_;
};

}  // namespace vorn::driver
