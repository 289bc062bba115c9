// Slots of the stages after the front end (see stages.h). The type checker
// and the C back end are plugged in; the interpreter is not built yet:
// running and evaluating interactive lines end with a message saying they
// are not available.
#include "driver/stages.h"

#include "codegen/codegen.h"
#include "typecheck/checker.h"

namespace vorn::driver {

std::optional<std::string> checkModule(LoadedModule& module, const ImportTable& imports) {
  auto checked = typecheck::CheckModule(module.prog, &imports);
  if (!checked) {
    std::string text;
    for (const typecheck::Error& e : checked.error()) {
      if (!text.empty()) text += '\n';
      text += e.String();
    }
    return text;
  }
  module.iface = checked->Iface;
  module.info = checked->Info;
  return std::nullopt;
}

int runLoaded(LoadedModule&, std::FILE*) {
  // Interpreter slot: an Evaluator with SetOutput(out), evalLoadedModule on
  // the root, Get("main") in its scope, EvalMain, and the status from the
  // result (Unit 0, Int its value, else "vorn: main returned %s, ...").
  std::fputs("vorn: running programs is not available yet\n", stderr);
  return 1;
}

std::optional<std::string> compileModules(const LoadedModule& root, const std::vector<BuildModule>& modules,
                                          const std::string& output, bool sanitize) {
  std::vector<codegen::Module> units;
  units.reserve(modules.size());
  for (const BuildModule& m : modules) units.push_back({m.Alias, m.Prog, m.Info});
  return codegen::CompileModulesWithOptions(root.prog, root.info, units, output, sanitize);
}

std::optional<std::string> ReplEvaluator::evalLine(const std::vector<ast::Stmt*>&) {
  // Interpreter slot: EvalStmts on the loop's evaluator (made with New and
  // SetOutput(out_)); write the value's String unless it is Unit, or the
  // error's text.
  (void)out_;
  return "vorn: evaluation is not available yet";
}

}  // namespace vorn::driver
