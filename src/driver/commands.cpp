// Running and building a program: both load and check the main module with
// its imports first; running then hands the modules to the interpreter,
// building lists the imported modules dependencies first and hands them to
// the C back end (stages.h).
// Tested end to end by tests/programs/.
#include <cstdlib>
#include <cstring>

#include "driver/loader.h"
#include "driver/repl.h"
#include "driver/stages.h"

namespace vorn::driver {

int runFile(const std::string& file, std::FILE* out) {
  ModuleCache cache;
  LoadedModule* root = loadAndCheckFile(file, cache);
  if (!root) return 1;
  return runLoaded(*root, out);
}

int buildFile(const std::vector<std::string>& args) {
  std::string file, output = "a.out";
  if (args.size() == 1 && !(!args[0].empty() && args[0][0] == '-')) {
    file = args[0];
  } else if (args.size() == 3 && args[0] == "-o") {
    output = args[1];
    file = args[2];
  } else {
    std::fputs("usage: vorn build [-o output] file.vorn\n", stderr);
    return 2;
  }
  ModuleCache cache;
  LoadedModule* root = loadAndCheckFile(file, cache);
  if (!root) return 1;
  const std::vector<BuildModule> modules = codegenImports(*root);
  const char* gate = std::getenv("VORN_GATE_SANITIZE");
  const bool sanitize = gate && std::strcmp(gate, "1") == 0;
  if (auto err = compileModules(*root, modules, output, sanitize)) {
    std::fprintf(stderr, "vorn build: %s\n", err->c_str());
    return 1;
  }
  return 0;
}

}  // namespace vorn::driver
