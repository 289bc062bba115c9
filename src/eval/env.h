// Scopes of the interpreter. Names are interned once into symbol ids (`Sym`,
// process-wide, never freed) and cached on the syntax node that spells them,
// so a lookup compares small integers instead of hashing text. A scope keeps
// its first few bindings inline and searches them linearly; a scope that
// grows past a handful (the global scope with the prelude, a module with many
// subs) also keeps an index by symbol. Each scope also keeps a 64-bit mask of
// the symbols it binds (bit sym % 64), so a lookup passes over the scopes
// between a use and the binding (a call's scope on the way to a sub or a
// built-in) after one test each.
//
// The rules of Define, SetMut, Set, Get and findMutable are the language's;
// only the representation is ours. Scopes are counted objects: a closure, a
// class, a module value or a child scope keeps its scope alive.
// Tested by the scope cases under tests/programs/eval/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "eval/value.h"

namespace vorn::eval {

using Sym = std::uint32_t;  // 0: not interned yet

// The id of a name as written (sigil included); the same text gives the same id.
Sym intern(std::string_view name);
const std::string& symName(Sym s);

// The symbol of a node's name, interned on first use and cached on the node.
inline Sym symOf(const ast::Node* n, std::string_view name) {
  if (n->evalCache == 0) n->evalCache = intern(name);
  return n->evalCache;
}

struct Binding {
  Value V;
  bool Mutable = false;
};

// Every live scope of one interpreter, so that the scopes closures keep
// alive in cycles (a sub bound in the scope it closes over) can be broken
// when the interpreter goes away.
struct EnvList {
  Env* head = nullptr;
};

class Env : public Obj {
 public:
  // A root scope, listed in `list`.
  static Ref<Env> NewEnv(EnvList* list = nullptr) { return Ref<Env>(new Env(nullptr, list)); }
  Ref<Env> NewChild() { return Ref<Env>(new Env(this, list_)); }
  // NewChild, taking an emptied scope from `pool` when one is there; a call
  // makes and drops a scope, and reusing one spares building and unlinking it.
  Ref<Env> NewChild(std::vector<Ref<Env>>& pool) {
    if (pool.empty() || pool.back()->list_ != list_) return NewChild();
    Ref<Env> scope = std::move(pool.back());
    pool.pop_back();
    scope->parent_ = Ref<Env>(this);
    return scope;
  }
  // Returns a scope to `pool` when nothing else holds it; else just drops it.
  // A call's scope, holding its few parameters in line, is emptied here.
  static void Recycle(Ref<Env>& scope, std::vector<Ref<Env>>& pool) {
    Env* s = scope.get();
    if (s->rc == 1 && s->list_ && pool.size() < kPoolMax && s->n_ <= kInline && !s->index_) {
      // A slot left holding a plain value (an Int parameter) keeps its bits:
      // symbol 0 hides it, and the next binding overwrites it in place.
      for (std::uint32_t i = 0; i < s->n_; ++i) {
        if (s->inline_[i].V.obj()) s->inline_[i].V = Value();
        s->syms_[i] = 0;
      }
      s->n_ = 0;
      s->mask_ = 0;
      s->parent_ = Ref<Env>();
      pool.push_back(std::move(scope));
      return;
    }
    recycleSlow(scope, pool);
  }
  static void recycleSlow(Ref<Env>& scope, std::vector<Ref<Env>>& pool);
  // Whether `holders` references are all that keep this scope, not counting
  // the functions bound in it that close over it and are held nowhere else
  // (`$f = sub ...` in a call or a loop pass). Such a cycle would keep the
  // scope forever, so when it is the only other holder the bindings are
  // dropped here, which breaks it; the scope is then free for reuse.
  bool reclaim(std::uint32_t holders) {
    if (rc == holders) return true;
    return reclaimSlow(holders);
  }
  // A scope's last holder as a guard: on the way out the scope is
  // reclaimed (its self-cycles broken) before the reference is dropped.
  struct Holder {
    Ref<Env> ref;
    ~Holder() {
      if (ref) ref->reclaim(1);
    }
  };
  Env* parent() const { return parent_.get(); }
  ~Env() override;
  // Drops this scope's bindings; for reusing a scope nothing else holds.
  void clearBindings();
  // Drops every binding and the parent link of every scope in the list.
  static void breakCycles(EnvList& list);

  // A new immutable binding in this scope, replacing any of the same name here.
  void Define(Sym name, Value v) { put(name, std::move(v), false); }
  void Define(std::string_view name, Value v) { Define(intern(name), std::move(v)); }
  // The same with a mutable binding.
  void SetMut(Sym name, Value v) { put(name, std::move(v), true); }
  // Assignment or implicit declaration; false (nothing changed) when this
  // scope holds an immutable binding of the name. The binding that now holds
  // the value is returned through `where`.
  bool Set(Sym name, Value v, Binding** where = nullptr);
  // The nearest binding of the name, or null.
  Binding* lookup(Sym name) {
    for (Env* e = this; e; e = e->parent_.get()) {
      if (Binding* b = e->local(name)) return b;
    }
    return nullptr;
  }
  const Value* Get(Sym name) {
    Binding* b = lookup(name);
    return b ? &b->V : nullptr;
  }
  const Value* Get(std::string_view name) { return Get(intern(name)); }
  // The nearest binding of the name when it is mutable, else null.
  Binding* findMutable(Sym name) {
    Binding* b = lookup(name);
    return b && b->Mutable ? b : nullptr;
  }
  // The binding of the name in this scope alone, or null.
  Binding* local(Sym name) {
    if (!(mask_ & bitOf(name))) return nullptr;
    // Inline slots past n_ hold symbol 0, which no name has, so all four
    // are compared without reading n_.
    static_assert(kInline == 4);
    if (syms_[0] == name) return &inline_[0];
    if (syms_[1] == name) return &inline_[1];
    if (syms_[2] == name) return &inline_[2];
    if (syms_[3] == name) return &inline_[3];
    return more_.empty() ? nullptr : localMore(name);
  }

  // A free list keeps scope allocation cheap: loops and calls make many.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

 private:
  Env(Env* parent, EnvList* list);
  void clear();
  // Define and SetMut. A name new to the scope while inline room is left
  // (a call binding its parameters) is stored in line.
  Binding* put(Sym name, Value&& v, bool mut) {
    if (!(mask_ & bitOf(name)) && n_ < kInline) {
      mask_ |= bitOf(name);
      syms_[n_] = name;
      inline_[n_].V = std::move(v);
      inline_[n_].Mutable = mut;
      return &inline_[n_++];
    }
    return putSlow(name, std::move(v), mut);
  }
  Binding* putSlow(Sym name, Value&& v, bool mut);

 public:
  // Parameter i of a call binding its parameters in order into this fresh
  // scope: with room in line and the name not bound yet, it takes slot i
  // directly; otherwise it is an ordinary Define.
  void bindParam(std::uint32_t i, Sym name, Value&& v) {
    if (i == n_ && i < kInline && !(mask_ & bitOf(name))) {
      mask_ |= bitOf(name);
      syms_[i] = name;
      Value& slot = inline_[i].V;
      if (slot.obj()) {
        slot = std::move(v);
      } else {
        // Nothing to drop: the move is a plain copy of the bits.
        std::destroy_at(&slot);
        std::construct_at(&slot, std::move(v));
      }
      inline_[i].Mutable = false;
      n_ = i + 1;
      return;
    }
    put(name, std::move(v), false);
  }

 private:
  bool reclaimSlow(std::uint32_t holders);
  Binding* localMore(Sym name);
  Binding* add(Sym name, Value v, bool mut);

  static constexpr std::uint32_t kInline = 4;
  static constexpr std::size_t kPoolMax = 256;  // emptied call scopes kept
  static constexpr std::size_t kIndexFrom = 12;  // bindings before an index pays off

  Ref<Env> parent_;
  EnvList* list_;
  Env* prev_ = nullptr;
  Env* next_ = nullptr;
  std::uint32_t n_ = 0;  // bindings in inline_, then in more_
  Sym syms_[kInline] = {};
  Binding inline_[kInline];
  struct Slot {
    Sym sym;
    Binding b;
  };
  std::vector<Slot> more_;
  // Position in more_ + 1 by symbol (0: not here); symbols are small dense
  // numbers, so a table indexed by them beats hashing.
  std::unique_ptr<std::vector<std::uint32_t>> index_;
  std::uint64_t mask_ = 0;  // bit sym % 64 of every symbol bound here
  static std::uint64_t bitOf(Sym s) { return std::uint64_t{1} << (s & 63); }
  void indexSlot(Sym s, std::uint32_t pos) {
    if (index_->size() <= s) index_->resize(s + 1u + s / 2, 0);
    (*index_)[s] = pos + 1;
  }
};

}  // namespace vorn::eval
