// Module loading: absolute clean paths, the cycle test on the chain of
// importers, the cache, whole-file reads, parsing with every error joined
// line by line, imports resolved against the import root, and the type check
// after the imports. Also the build's module list (codegenImports).
// Tested end to end by tests/programs/imports/ and tests/programs/syntax/.
#include "driver/loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "driver/stages.h"
#include "parser/parser.h"

namespace vorn::driver {

namespace fs = std::filesystem;

LoadedModule* ModuleCache::find(const std::string& key) const {
  const auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : it->second.get();
}

LoadedModule* ModuleCache::add(std::unique_ptr<LoadedModule> m) {
  LoadedModule* raw = m.get();
  byKey_[raw->key] = std::move(m);
  return raw;
}

std::expected<std::string, std::string> absolutePath(const std::string& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  if (ec) return std::unexpected("abs " + file + ": " + ec.message());
  std::string clean = abs.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

namespace {

std::string platformError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

std::expected<std::string, std::string> readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(platformError("open", path, errno));
  std::string data;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(platformError("read", path, err));
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// "a -> b -> a": the stack from the first occurrence of path, then path again.
std::string cycleText(const std::vector<std::string>& stack, const std::string& path) {
  std::string text;
  for (auto it = std::find(stack.begin(), stack.end(), path); it != stack.end(); ++it) text += *it + " -> ";
  return text + path;
}

// Every error "%d:%d: %s", one per line, no final line feed.
std::string joinErrors(const std::vector<parser::Error>& errors) {
  std::string text;
  for (const parser::Error& e : errors) {
    if (!text.empty()) text += '\n';
    text += e.String();
  }
  return text;
}

// root/seg1/.../segN.vorn
std::string importFile(const std::string& root, const std::vector<std::string>& segments) {
  fs::path p(root);
  for (const std::string& s : segments) p /= s;
  p += ".vorn";
  return p.string();
}

}  // namespace

std::expected<LoadedModule*, std::string> loadModuleFile(const std::string& file, const std::string& root,
                                                        std::vector<std::string> stack, ModuleCache& cache) {
  auto abs = absolutePath(file);
  if (!abs) return std::unexpected(abs.error());
  const std::string& path = *abs;
  if (std::find(stack.begin(), stack.end(), path) != stack.end()) {
    return std::unexpected("import cycle detected: " + cycleText(stack, path));
  }
  if (LoadedModule* cached = cache.find(path)) return cached;

  auto text = readWholeFile(path);
  if (!text) return std::unexpected(text.error());
  parser::Parser p = parser::New(*text);
  ast::Program* prog = p.ParseProgram();
  if (p.HasErrors()) return std::unexpected(joinErrors(p.Errors()));

  auto record = std::make_unique<LoadedModule>();
  record->key = record->file = path;
  record->prog = prog;
  LoadedModule* module = cache.add(std::move(record));
  stack.push_back(path);

  ImportTable imports;
  for (const ast::ImportDecl* imp : prog->Imports) {
    auto dep = loadModuleFile(importFile(root, imp->Path), root, stack, cache);
    if (!dep) return dep;
    (*dep)->path = imp->Path;
    module->imports.push_back(*dep);
    imports[imp->Path.back()] = (*dep)->iface;
  }
  if (auto err = checkModule(*module, imports)) return std::unexpected(*err);
  return module;
}

LoadedModule* loadAndCheckFile(const std::string& file, ModuleCache& cache) {
  auto abs = absolutePath(file);
  if (!abs) {
    std::fprintf(stderr, "vorn: %s\n", abs.error().c_str());
    return nullptr;
  }
  const std::string root = fs::path(*abs).parent_path().string();
  auto module = loadModuleFile(*abs, root, {}, cache);
  if (!module) {
    std::fprintf(stderr, "vorn: %s\n", module.error().c_str());
    return nullptr;
  }
  return *module;
}

namespace {

// Post-order: a module is listed after everything it imports. A module listed
// already needs no second walk, as everything below it is listed too.
void listImports(const LoadedModule& m, std::unordered_set<std::string>& listed, std::vector<BuildModule>& out) {
  for (const LoadedModule* dep : m.imports) {
    if (listed.contains(dep->key)) continue;
    listImports(*dep, listed, out);
    listed.insert(dep->key);
    out.push_back({dep->path.back(), dep->prog, dep->info});
  }
}

}  // namespace

std::vector<BuildModule> codegenImports(const LoadedModule& root) {
  std::unordered_set<std::string> listed;
  std::vector<BuildModule> out;
  listImports(root, listed, out);
  return out;
}

}  // namespace vorn::driver
