// Module loading: absolute clean paths, the cycle test on the chain of
// importers, the cache, whole-file reads of bounded size, parsing with the
// errors listed line by line, imports resolved against the import root, and
// the type check after the imports. Also the build's module list
// (codegenImports).
// Tested end to end by tests/programs/imports/, tests/programs/syntax/ and
// tests/limits/.
#include "driver/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

std::string platformError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

std::string fileTooLarge(const std::string& path) {
  return platformError("read", path, EFBIG) + " (over " + std::to_string(kMaxSourceBytes >> 20) + " MiB)";
}

std::string notRegularFile(const std::string& path) { return "open " + path + ": Not a regular file"; }

// Reads the rest of fd into data, straight into its storage (reserved for
// the file's size, so no buffer sits in the frame of the recursive loader);
// a file that grew since it was measured is read on up to kMaxSourceBytes.
std::expected<void, std::string> readAll(int fd, const std::string& path, std::string& data) {
  std::size_t used = 0;
  for (;;) {
    if (used > kMaxSourceBytes) return std::unexpected(fileTooLarge(path));
    if (used == data.size()) data.resize(std::max(data.capacity(), used + 4096));
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platformError("read", path, errno));
    }
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  return {};
}

}  // namespace

std::expected<std::string, std::string> absolutePath(const std::string& file) {
  // An empty path names no file; the platform would call it an invalid
  // argument of the path operation, which says nothing to the user.
  if (file.empty()) return std::unexpected(platformError("open", file, ENOENT));
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  if (ec) return std::unexpected("abs " + file + ": " + ec.message());
  std::string clean = abs.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// Opened without blocking, so that a FIFO is refused rather than waited on.
std::expected<std::string, std::string> readSourceFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(platformError("open", path, errno));
  struct stat st;
  std::expected<std::string, std::string> result;
  if (::fstat(fd, &st) != 0) {
    result = std::unexpected(platformError("read", path, errno));
  } else if (S_ISDIR(st.st_mode)) {
    result = std::unexpected(platformError("read", path, EISDIR));
  } else if (!S_ISREG(st.st_mode)) {
    result = std::unexpected(notRegularFile(path));
  } else if (static_cast<std::uintmax_t>(st.st_size) > kMaxSourceBytes) {
    result = std::unexpected(fileTooLarge(path));
  } else {
    result->reserve(static_cast<std::size_t>(st.st_size) + 1);
    if (auto read = readAll(fd, path, *result); !read) result = std::unexpected(read.error());
  }
  ::close(fd);
  return result;
}

namespace {

// "a -> b -> a": the chain from the first occurrence of path, then path again.
std::string cycleText(const std::vector<std::string>& chain, const std::string& path) {
  std::string text;
  for (auto it = std::find(chain.begin(), chain.end(), path); it != chain.end(); ++it) {
    text += *it;
    text += " -> ";
  }
  return text + path;
}

// root/seg1/.../segN.vorn
std::string importFile(const std::string& root, const std::vector<std::string>& segments) {
  fs::path p(root);
  for (const std::string& s : segments) p /= s;
  p += ".vorn";
  return p.string();
}

}  // namespace

std::string moreErrorsLine(std::size_t more) {
  return "... and " + std::to_string(more) + (more == 1 ? " more error" : " more errors");
}

namespace {

// The module's syntax tree, or the text of its errors. The source text and
// the token list are dropped on return, so a long chain of imports holds one
// file's text at a time.
std::expected<ast::Program*, std::string> parseFile(const std::string& path) {
  auto text = readSourceFile(path);
  if (!text) return std::unexpected(text.error());
  parser::Parser p = parser::New(*text);
  ast::Program* prog = p.ParseProgram();
  if (p.HasErrors()) return std::unexpected(errorListText(p.Errors(), p.ErrorCount()));
  return prog;
}

}  // namespace

// The loader recurses once per level of a chain of imports, with a small
// frame; the command thread's stack holds chains far deeper than any program.
std::expected<LoadedModule*, std::string> loadModuleFile(const std::string& file, const std::string& root,
                                                        ImportStack& stack, ModuleCache& cache) {
  auto abs = absolutePath(file);
  if (!abs) return std::unexpected(abs.error());
  std::string& path = *abs;
  if (stack.onChain.contains(path)) {
    return std::unexpected("import cycle detected: " + cycleText(stack.chain, path));
  }
  if (LoadedModule* cached = cache.find(path)) return cached;

  auto prog = parseFile(path);
  if (!prog) return std::unexpected(std::move(prog.error()));
  auto record = std::make_unique<LoadedModule>();
  record->key = record->file = path;
  record->prog = *prog;
  LoadedModule* module = cache.add(std::move(record));

  stack.onChain.insert(path);
  stack.chain.push_back(std::move(path));
  ImportTable imports;
  std::expected<LoadedModule*, std::string> result = module;
  for (const ast::ImportDecl* imp : module->prog->Imports) {
    auto dep = loadModuleFile(importFile(root, imp->Path), root, stack, cache);
    if (!dep) {
      result = std::move(dep);
      break;
    }
    (*dep)->path = imp->Path;
    module->imports.push_back(*dep);
    imports[imp->Path.back()] = (*dep)->iface;
  }
  stack.onChain.erase(stack.chain.back());
  stack.chain.pop_back();
  if (!result) return result;
  if (auto err = checkModule(*module, imports)) return std::unexpected(std::move(*err));
  return module;
}

LoadedModule* loadAndCheckFile(const std::string& file, ModuleCache& cache) {
  auto abs = absolutePath(file);
  if (!abs) {
    std::fprintf(stderr, "vorn: %s\n", abs.error().c_str());
    return nullptr;
  }
  const std::string root = fs::path(*abs).parent_path().string();
  ImportStack stack;
  auto module = loadModuleFile(*abs, root, stack, cache);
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
    std::string key;
    for (const std::string& seg : dep->path) {
      if (!key.empty()) key += "::";
      key += seg;
    }
    out.push_back({std::move(key), dep->prog, dep->info});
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
