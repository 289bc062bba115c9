// Slots of the stages after the front end (see stages.h). The type checker,
// the interpreter and the C back end are plugged in.
#include "driver/stages.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "codegen/codegen.h"
#include "typecheck/checker.h"

namespace vorn::driver {

std::optional<std::string> checkModule(LoadedModule& module, const ImportTable& imports) {
  auto checked = typecheck::CheckModule(module.prog, &imports);
  if (!checked) return errorListText(checked.error());
  module.iface = checked->Iface;
  module.info = checked->Info;
  return std::nullopt;
}

namespace {

// The module's scope after its imports and declarations were evaluated, each
// module once per run; the error text on failure. `keep` holds the scopes
// for the run (the records point at them).
std::expected<eval::Env*, std::string> evalLoadedModule(eval::Evaluator& ev, LoadedModule& m,
                                                        std::vector<eval::Ref<eval::Env>>& keep) {
  if (m.env) return m.env;
  keep.push_back(ev.NewModuleEnv());
  eval::Env* env = keep.back().get();
  m.env = env;
  for (LoadedModule* imp : m.imports) {
    auto sub = evalLoadedModule(ev, *imp, keep);
    if (!sub) return sub;
    auto* mod = new eval::ModuleObj;
    for (const std::string& seg : imp->path) {
      if (!mod->Name.empty()) mod->Name += "::";
      mod->Name += seg;
    }
    mod->Env_ = *sub;
    env->Define(imp->path.back(), eval::Value::object(eval::Kind::Module, mod));
  }
  if (auto fault = ev.EvalDecls(*m.prog, *env)) return std::unexpected(fault->Error());
  return env;
}

// The calls of `sum` the checker typed Float, in the module and everything it
// imports: an empty list sums to 0.0 there (Evaluator::emptySum).
void collectFloatSums(const LoadedModule& m, std::unordered_set<const ast::Node*>& out,
                      std::unordered_set<const LoadedModule*>& seen) {
  if (!seen.insert(&m).second) return;
  if (m.info) {
    m.info->forEachExpr([&](const ast::Node* n, const typecheck::Type* t) {
      auto* c = ast::dynCast<ast::CallExpr>(n);
      if (!c || !t || !t->Equal(typecheck::floatType())) return;
      auto* id = ast::dynCast<ast::IdentExpr>(c->Callee);
      auto* f = ast::dynCast<ast::FieldExpr>(c->Callee);
      if ((id && id->Name == "sum") || (f && f->Name == "sum")) out.insert(n);
    });
  }
  for (const LoadedModule* imp : m.imports) collectFloatSums(*imp, out, seen);
}

}  // namespace

int runLoaded(LoadedModule& root, std::FILE* out) {
  auto ev = eval::New();
  eval::FileOutput output(out);
  ev->SetOutput(&output);
  {
    std::unordered_set<const ast::Node*> floatSums;
    std::unordered_set<const LoadedModule*> seen;
    collectFloatSums(root, floatSums, seen);
    ev->SetFloatSums(std::move(floatSums));
  }
  std::vector<eval::Ref<eval::Env>> scopes;
  auto env = evalLoadedModule(*ev, root, scopes);
  if (!env) {
    std::fprintf(stderr, "%s\n", env.error().c_str());
    return 1;
  }
  if (!(*env)->Get("main")) {
    std::fputs("vorn: no main() function defined\n", stderr);
    return 1;
  }
  auto result = ev->EvalMain(**env);
  // What print wrote may still sit in the stream's buffer: failing to write
  // it out fails the run as a failed print would, rather than losing the
  // output behind a success status.
  const bool flushed = std::fflush(out) == 0;
  const int flushError = errno;
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().Error().c_str());
    return 1;
  }
  if (!flushed) {
    std::fprintf(stderr, "runtime error: print failed: %s\n", std::strerror(flushError ? flushError : EIO));
    return 1;
  }
  if (result->is(eval::Kind::Unit)) return 0;
  if (result->is(eval::Kind::Int)) return static_cast<int>(result->asInt());
  std::fprintf(stderr, "vorn: main returned %s, expected Unit or Int\n", result->TypeName().c_str());
  return 1;
}

std::optional<std::string> compileModules(const LoadedModule& root, const std::vector<BuildModule>& modules,
                                          const std::string& output, bool sanitize) {
  std::vector<codegen::Module> units;
  units.reserve(modules.size());
  for (const BuildModule& m : modules) units.push_back({m.Alias, m.Prog, m.Info});
  return codegen::CompileModulesWithOptions(root.prog, root.info, units, output, sanitize);
}

ReplEvaluator::ReplEvaluator(eval::Output& out) : ev_(eval::New()) { ev_->SetOutput(&out); }

std::optional<std::string> ReplEvaluator::evalLine(const std::vector<ast::Stmt*>& stmts) {
  auto result = ev_->EvalStmts(stmts);
  if (!result) return result.error().Error();
  if (result->is(eval::Kind::Unit)) return std::nullopt;
  return result->String();
}

}  // namespace vorn::driver
