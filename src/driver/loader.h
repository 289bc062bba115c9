// The module loader: loads a main file and, depth first, every module it
// imports (resolved against the main file's directory), parses each once,
// detects import cycles by the chain of absolute paths being loaded, and
// type-checks each module after its imports. Records live in a ModuleCache
// owned by the command, so every importer shares one record per file.
// Tested end to end by tests/programs/.
#pragma once

#include <cstdio>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"

// Results of the stages after the front end, held per module (see stages.h).
namespace vorn::typecheck {
class ModuleType;
class TypeInfo;
}  // namespace vorn::typecheck
namespace vorn::eval {
class Env;
}  // namespace vorn::eval

namespace vorn::driver {

struct LoadedModule {
  std::string key;                // absolute path: identity in the cache and the build list
  std::vector<std::string> path;  // import path segments; empty for the main module
  std::string file;               // absolute path
  ast::Program* prog = nullptr;
  std::vector<LoadedModule*> imports;  // in declaration order, repeats kept
  const typecheck::ModuleType* iface = nullptr;  // set by a successful type check
  const typecheck::TypeInfo* info = nullptr;     // set with iface
  eval::Env* env = nullptr;                      // set when first evaluated
};

// Import table of one module: last path segment to the imported interface.
using ImportTable = std::map<std::string, const typecheck::ModuleType*>;

// Owns every module record of one command.
class ModuleCache {
 public:
  LoadedModule* find(const std::string& key) const;
  LoadedModule* add(std::unique_ptr<LoadedModule> m);

 private:
  std::unordered_map<std::string, std::unique_ptr<LoadedModule>> byKey_;
};

// The absolute, lexically cleaned form of a path.
std::expected<std::string, std::string> absolutePath(const std::string& file);

// One module from the cache or freshly loaded with its imports; the error
// text on failure (several lines for several syntax or type errors).
std::expected<LoadedModule*, std::string> loadModuleFile(const std::string& file, const std::string& root,
                                                        std::vector<std::string> stack, ModuleCache& cache);

// The main module with all its imports loaded and checked, or null after
// writing "vorn: %v" on standard error.
LoadedModule* loadAndCheckFile(const std::string& file, ModuleCache& cache);

// One module as the C back end receives it.
struct BuildModule {
  std::string Alias;  // last segment of its import path
  ast::Program* Prog = nullptr;
  const typecheck::TypeInfo* Info = nullptr;
};

// Every imported module once, dependencies first, the main module left out.
std::vector<BuildModule> codegenImports(const LoadedModule& root);

}  // namespace vorn::driver
