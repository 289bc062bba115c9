// The instantiation set (instances.h). The walk over a module's plain code
// does not enter generic subs, classes or enums: their calls are read only
// under a copy's bindings, once the copy is found. A sub calling itself at
// ever larger types (`f[T]` calling `f[List[T]]`) would make copies without
// end; past kMaxDepth copies made one through another the search stops
// following, so such a program is left to the lowering's own limits.
#include "lower/instances.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "codegen/astwalk.h"
#include "codegen/gentags.h"
#include "typecheck/info.h"

namespace vorn::lower {

namespace tc = typecheck;

namespace {

constexpr int kMaxDepth = 32;

class Search {
 public:
  explicit Search(std::span<const InstanceModule> modules) : modules_(modules) {
    for (std::size_t m = 0; m < modules.size(); ++m)
      for (const ast::Node* d : modules[m].prog->Decls) {
        if (auto* s = ast::dynCast<ast::SubDecl>(d)) moduleOf_.emplace(s, m);
        // A member with type parameters of its own, of a class or enum that
        // is not generic, is copied per call as a generic sub is.
        std::vector<ast::SubDecl*> subs;
        if (auto* c = ast::dynCast<ast::ClassDecl>(d); c && c->TypeParams.empty()) subs = c->Subs;
        if (auto* e = ast::dynCast<ast::EnumDecl>(d); e && e->TypeParams.empty()) subs = e->Subs;
        for (const ast::SubDecl* s : subs) members_.emplace(s, m);
      }
  }

  void run(std::vector<Instantiation>& all, std::unordered_map<const ast::SubDecl*, std::vector<std::size_t>>& bySub) {
    all_ = &all;
    bySub_ = &bySub;
    // Plain code's checked calls first, then its pieces' calls, so that the
    // copies checked code makes come in the order its calls are met.
    for (const bool inPieces : {false, true})
      for (std::size_t m = 0; m < modules_.size(); ++m) {
        if (!modules_[m].info) continue;
        codegen::walkTreeIf(modules_[m].prog, [&](const ast::Node* n) {
          if (codegen::genericDecl(n)) return false;
          if (!inPieces) call(m, n, nullptr, 0, false);
          else if (auto* lit = ast::dynCast<ast::StringLiteral>(n)) pieces(m, lit, nullptr, 0);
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
        call(m, n, &bound, depth + 1, false);
        if (auto* lit = ast::dynCast<ast::StringLiteral>(n)) pieces(m, lit, &bound, depth + 1);
        return true;
      };
      codegen::walkTreeIf(s->Body, visit);
      codegen::walkTreeIf(s->ExprBody, visit);
    }
  }

 private:
  // The calls in the pieces of `lit`, by the pieces' own records; a
  // literal inside a piece is one more.
  void pieces(std::size_t m, const ast::StringLiteral* lit, const tc::Bindings* outer, int depth) {
    codegen::forEachPiece(
        lit, [](std::string_view) {},
        [&](const ast::Node* e) {
          codegen::walkTreeIf(e, [&](const ast::Node* n) {
            call(m, n, outer, depth, true);
            if (auto* inner = ast::dynCast<ast::StringLiteral>(n)) pieces(m, inner, outer, depth);
            return true;
          });
        });
  }

  // The copy a call `n` of module `m` makes, if it is one of a generic sub
  // of that module whose types it settles; `outer` the bindings of the copy
  // whose body holds it, null in plain code; `piece`, a call in a piece.
  void call(std::size_t m, const ast::Node* n, const tc::Bindings* outer, int depth, bool piece) {
    const tc::TypeInfo* info = modules_[m].info;
    auto* c = ast::dynCast<ast::CallExpr>(n);
    const tc::Callee* callee = !c ? nullptr : piece ? info->PieceCalleeOf(c) : tc::CalleeOf(info, c);
    const bool member = callee && (callee->Kind == tc::CalleeKind::Method || callee->Kind == tc::CalleeKind::Assoc);
    auto* d = callee && (member || callee->Kind == tc::CalleeKind::Sub) ? ast::dynCast<ast::SubDecl>(callee->Decl)
                                                                         : nullptr;
    if (!d || d->TypeParams.empty() || !callee->Sig) return;
    const auto& homes = member ? members_ : moduleOf_;
    auto home = homes.find(d);
    if (home == homes.end() || home->second != m) return;
    const tc::Func* own = tc::SubSig(info, d);
    // A method's record leaves its receiver out.
    const std::size_t skip = own ? own->Params.size() - std::min(own->Params.size(), callee->Sig->Params.size()) : 0;
    if (!own || own->Params.size() - skip != callee->Sig->Params.size() || skip > (member ? 1u : 0u)) return;
    // In a copy's body the record names a parameter it left open by the
    // callee's own name, which the copy's bindings would take for its own:
    // there the arguments' types tell the parameters, as the lowering's
    // worklist takes them.
    const bool byArgs = outer && c->Args.size() == callee->Sig->Params.size() && c->Named.empty();
    tc::Bindings b;
    for (std::size_t i = 0; i < callee->Sig->Params.size(); ++i) {
      const tc::Type* arg = !byArgs ? nullptr : piece ? info->PieceTypeOf(c->Args[i]) : tc::TypeOf(info, c->Args[i]);
      const tc::Type* given = arg ? arg : callee->Sig->Params[i];
      tc::BindTypeParams(own->Params[i + skip], outer ? tc::SubstituteTypeParams(given, *outer) : given, b);
    }
    for (const std::string& p : d->TypeParams) {
      auto it = b.find(p);
      if (it == b.end() || tc::openType(it->second) || codegen::typeHasOpenParams(it->second)) return;
    }
    // Only the sub's own type parameters name the copy.
    std::erase_if(b, [&](const auto& kv) { return std::ranges::find(d->TypeParams, kv.first) == d->TypeParams.end(); });
    // Two copies are one where their parameters' types print alike.
    std::string key;
    for (const std::string& p : d->TypeParams) key.append(tc::messageString(b.at(p))).push_back('\0');
    const bool plain = !outer && !piece && !member;
    auto [found, added] = made_[d].try_emplace(std::move(key), all_->size());
    if (!added) {
      (*all_)[found->second].plain = (*all_)[found->second].plain || plain;
      return;
    }
    (*bySub_)[d].push_back(all_->size());
    all_->push_back(Instantiation{d, m, std::move(b), plain});
    depths_.push_back(depth);
  }

  std::span<const InstanceModule> modules_;
  std::unordered_map<const ast::SubDecl*, std::size_t> moduleOf_;  // each top-level sub → its module
  std::unordered_map<const ast::SubDecl*, std::size_t> members_;   // each member of a plain type → its module
  std::vector<Instantiation>* all_ = nullptr;
  std::unordered_map<const ast::SubDecl*, std::vector<std::size_t>>* bySub_ = nullptr;
  std::vector<int> depths_;  // per copy, how many copies made it one through another
  // Per sub, each copy's index by its parameters' types as printed, so
  // that finding whether a call's copy is made costs no scan of the copies.
  std::unordered_map<const ast::SubDecl*, std::unordered_map<std::string, std::size_t>> made_;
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
