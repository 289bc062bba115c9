// Running and building a program: both load and check the main module with
// its imports first; running then hands the modules to the interpreter,
// building lists the imported modules dependencies first and hands them to
// the C back end (stages.h).
// Tested end to end by tests/programs/.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_set>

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

namespace {

// The source file of the program, the main module's or an import's, that
// `output` names under another spelling or through a link; cc would write
// the executable over it.
const LoadedModule* sourceAt(const std::string& output, const LoadedModule& root) {
  std::unordered_set<const LoadedModule*> seen;
  std::vector<const LoadedModule*> todo = {&root};
  while (!todo.empty()) {
    const LoadedModule* m = todo.back();
    todo.pop_back();
    if (!seen.insert(m).second) continue;
    std::error_code ec;
    if (std::filesystem::equivalent(output, m->file, ec)) return m;
    todo.insert(todo.end(), m->imports.begin(), m->imports.end());
  }
  return nullptr;
}

}  // namespace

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
  if (const LoadedModule* source = sourceAt(output, *root)) {
    std::fprintf(stderr, "vorn build: output %s is the source file %s\n", output.c_str(), source->file.c_str());
    return 1;
  }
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
