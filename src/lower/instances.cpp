// The instantiation set (instances.h). The walk over a module's plain code
// does not enter generic subs, classes or enums: their calls are read only
// under a copy's bindings, once the copy is found. A sub calling itself at
// ever larger types (`f[T]` calling `f[List[T]]`) would make copies without
// end; past kMaxDepth copies made one through another the search stops
// following, so such a program is left to the lowering's own limits.
#include "lower/instances.h"

#include <algorithm>
#include <unordered_map>

#include "codegen/astwalk.h"
#include "codegen/gentags.h"
#include "typecheck/info.h"

namespace vorn::lower {

namespace tc = typecheck;

namespace {

constexpr int kMaxDepth = 32;

bool genericDecl(const ast::Node* n) {
  if (auto* s = ast::dynCast<ast::SubDecl>(n)) return !s->TypeParams.empty();
  if (auto* c = ast::dynCast<ast::ClassDecl>(n)) return !c->TypeParams.empty();
  if (auto* e = ast::dynCast<ast::EnumDecl>(n)) return !e->TypeParams.empty();
  return false;
}

class Search {
 public:
  explicit Search(std::span<const InstanceModule> modules) : modules_(modules) {
    for (std::size_t m = 0; m < modules.size(); ++m)
      for (const ast::Node* d : modules[m].prog->Decls)
        if (auto* s = ast::dynCast<ast::SubDecl>(d)) moduleOf_.emplace(s, m);
  }

  void run(std::vector<Instantiation>& all, std::unordered_map<const ast::SubDecl*, std::vector<std::size_t>>& bySub) {
    all_ = &all;
    bySub_ = &bySub;
    for (std::size_t m = 0; m < modules_.size(); ++m) {
      if (!modules_[m].info) continue;
      codegen::walkTreeIf(modules_[m].prog, [&](const ast::Node* n) {
        if (genericDecl(n)) return false;
        call(m, n, nullptr, 0);
        return true;
      });
    }
    // Each copy's body, in the order the copies are found; the copies it
    // makes join the end.
    for (std::size_t i = 0; i < all_->size(); ++i) {
      const std::size_t m = (*all_)[i].module;
      const ast::SubDecl* s = (*all_)[i].sub;
      const int depth = depths_[i];
      if (depth >= kMaxDepth) continue;
      // Copied: the vector may grow while the body is walked.
      const tc::Bindings bound = (*all_)[i].bound;
      auto visit = [&](const ast::Node* n) {
        call(m, n, &bound, depth + 1);
        return true;
      };
      codegen::walkTreeIf(s->Body, visit);
      codegen::walkTreeIf(s->ExprBody, visit);
    }
  }

 private:
  // The copy a call `n` of module `m` makes, if it is one of a generic sub
  // of that module whose types it settles; `outer` the bindings of the copy
  // whose body holds it, null in plain code.
  void call(std::size_t m, const ast::Node* n, const tc::Bindings* outer, int depth) {
    const tc::TypeInfo* info = modules_[m].info;
    auto* c = ast::dynCast<ast::CallExpr>(n);
    const tc::Callee* callee = c ? tc::CalleeOf(info, c) : nullptr;
    auto* d = callee && callee->Kind == tc::CalleeKind::Sub ? ast::dynCast<ast::SubDecl>(callee->Decl) : nullptr;
    if (!d || d->TypeParams.empty() || !callee->Sig) return;
    auto home = moduleOf_.find(d);
    if (home == moduleOf_.end() || home->second != m) return;
    const tc::Func* own = tc::SubSig(info, d);
    if (!own || own->Params.size() != callee->Sig->Params.size()) return;
    // In a copy's body the record names a parameter it left open by the
    // callee's own name, which the copy's bindings would take for its own:
    // there the arguments' types tell the parameters, as the lowering's
    // worklist takes them.
    const bool byArgs = outer && c->Args.size() == own->Params.size() && c->Named.empty();
    tc::Bindings b;
    for (std::size_t i = 0; i < own->Params.size(); ++i) {
      const tc::Type* arg = byArgs ? tc::TypeOf(info, c->Args[i]) : nullptr;
      const tc::Type* given = arg ? arg : callee->Sig->Params[i];
      tc::BindTypeParams(own->Params[i], outer ? tc::SubstituteTypeParams(given, *outer) : given, b);
    }
    for (const std::string& p : d->TypeParams) {
      auto it = b.find(p);
      if (it == b.end() || tc::openType(it->second) || codegen::typeHasOpenParams(it->second)) return;
    }
    // Only the sub's own type parameters name the copy.
    std::erase_if(b, [&](const auto& kv) { return std::ranges::find(d->TypeParams, kv.first) == d->TypeParams.end(); });
    auto same = [&](std::size_t k) {
      const tc::Bindings& o = (*all_)[k].bound;
      return std::ranges::all_of(d->TypeParams, [&](const std::string& p) {
        return tc::messageString(o.at(p)) == tc::messageString(b.at(p));
      });
    };
    std::vector<std::size_t>& made = (*bySub_)[d];
    if (auto it = std::ranges::find_if(made, same); it != made.end()) {
      (*all_)[*it].plain = (*all_)[*it].plain || !outer;
      return;
    }
    made.push_back(all_->size());
    all_->push_back(Instantiation{d, m, std::move(b), !outer});
    depths_.push_back(depth);
  }

  std::span<const InstanceModule> modules_;
  std::unordered_map<const ast::SubDecl*, std::size_t> moduleOf_;
  std::vector<Instantiation>* all_ = nullptr;
  std::unordered_map<const ast::SubDecl*, std::vector<std::size_t>>* bySub_ = nullptr;
  std::vector<int> depths_;  // per copy, how many copies made it one through another
};

}  // namespace

Instantiations Instantiations::Find(std::span<const InstanceModule> modules) {
  Instantiations out;
  Search(modules).run(out.all_, out.bySub_);
  return out;
}

std::vector<const Instantiation*> Instantiations::of(const ast::SubDecl* s) const {
  std::vector<const Instantiation*> out;
  if (auto it = bySub_.find(s); it != bySub_.end())
    for (std::size_t k : it->second) out.push_back(&all_[k]);
  return out;
}

}  // namespace vorn::lower
