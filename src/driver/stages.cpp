// Slots of the stages after the front end (see stages.h). The type checker
// is plugged in; the interpreter and the C back end are not built yet:
// running, building and evaluating interactive lines end with a message
// saying they are not available.
#include "driver/stages.h"

#include "typecheck/checker.h"

namespace vorn::driver {

std::optional<std::string> checkModule(LoadedModule& module, const ImportTable& imports) {
  auto checked = typecheck::CheckModule(module.prog, &imports);
  if (!checked) return errorListText(checked.error());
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

std::optional<std::string> compileModules(const LoadedModule&, const std::vector<BuildModule>&,
                                          const std::string&, bool) {
  // C back end slot: CompileModulesWithOptions(root prog, root info, modules,
  // output, sanitize).
  return "building executables is not available yet";
}

std::optional<std::string> ReplEvaluator::evalLine(const std::vector<ast::Stmt*>&) {
  // Interpreter slot: EvalStmts on the loop's evaluator (made with New and
  // SetOutput(out_)); write the value's String unless it is Unit, or the
  // error's text.
  (void)out_;
  return "vorn: evaluation is not available yet";
}

}  // namespace vorn::driver
