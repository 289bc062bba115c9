// The module loader: loads a main file and, depth first, every module it
// imports (resolved against the main file's directory), parses each once,
// detects import cycles by the chain of absolute paths being loaded, and
// type-checks each module after its imports. Records live in a ModuleCache
// owned by the command, so every importer shares one record per file.
// Hostile input is bounded: only regular files up to kMaxSourceBytes are read,
// the chain of importers is one stack pushed and popped (a chain of n modules
// loads in linear time), and an error list prints at most kMaxListedErrors.
// Tested end to end by tests/programs/ and tests/limits/.
#pragma once

#include <algorithm>
#include <cstdio>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"

// Results of the stages after the front end, held per module (see stages.h).
namespace vorn::typecheck {
struct ModuleType;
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

// The modules being loaded, from the main module down to the current one.
// Each load pushes its path and pops it when done, so a module sees exactly
// its own chain of importers.
struct ImportStack {
  std::vector<std::string> chain;
  std::unordered_set<std::string> onChain;  // the paths of chain, for the cycle test
};

// The largest source file read, far above any real program: past it a file
// is refused instead of exhausting memory on a mistaken path.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{256} << 20;

// The absolute, lexically cleaned form of a path.
std::expected<std::string, std::string> absolutePath(const std::string& file);

// A whole source file; only regular files up to kMaxSourceBytes are read.
// The error is the platform's ("open %s: ...", "read %s: ...").
std::expected<std::string, std::string> readSourceFile(const std::string& path);

// One module from the cache or freshly loaded with its imports; the error
// text on failure (several lines for several syntax or type errors).
std::expected<LoadedModule*, std::string> loadModuleFile(const std::string& file, const std::string& root,
                                                        ImportStack& stack, ModuleCache& cache);

// How many errors of one module are printed; a last line counts the others.
inline constexpr std::size_t kMaxListedErrors = 100;

// "... and N more errors" (N at least 1).
std::string moreErrorsLine(std::size_t more);

// The first kMaxListedErrors errors "%d:%d: %s", one per line, then the
// moreErrorsLine when `total` (all errors found) is larger; no final line feed.
template <class Error>
std::string errorListText(const std::vector<Error>& errors, std::size_t total) {
  std::string text;
  const std::size_t listed = std::min(errors.size(), kMaxListedErrors);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) text += '\n';
    text += errors[i].String();
  }
  if (total > listed) {
    if (listed > 0) text += '\n';
    text += moreErrorsLine(total - listed);
  }
  return text;
}

template <class Error>
std::string errorListText(const std::vector<Error>& errors) {
  return errorListText(errors, errors.size());
}

// The main module with all its imports loaded and checked, or null after
// writing "vorn: %v" on standard error.
LoadedModule* loadAndCheckFile(const std::string& file, ModuleCache& cache);

// One module as the C back end receives it.
struct BuildModule {
  std::string Alias;  // its import path, the segments joined by "::"
  ast::Program* Prog = nullptr;
  const typecheck::TypeInfo* Info = nullptr;
};

// Every imported module once, dependencies first, the main module left out.
std::vector<BuildModule> codegenImports(const LoadedModule& root);

}  // namespace vorn::driver
