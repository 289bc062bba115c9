// Scopes: the symbol table, binding storage and the assignment rule.
// Tested by the scope cases under tests/programs/eval/.
#include "eval/env.h"

#include <deque>
#include <unordered_map>

namespace vorn::eval {

namespace {

struct SymbolTable {
  std::unordered_map<std::string_view, Sym> ids;
  std::deque<std::string> names{""};  // stable addresses; index 0 unused
};

SymbolTable& symbols() {
  static SymbolTable* table = new SymbolTable;  // lives for the process
  return *table;
}

// Freed scopes, reused before asking the allocator.
std::vector<void*>& freeScopes() {
  static auto* list = new std::vector<void*>;
  return *list;
}

}  // namespace

Sym intern(std::string_view name) {
  SymbolTable& t = symbols();
  if (auto it = t.ids.find(name); it != t.ids.end()) return it->second;
  const Sym id = static_cast<Sym>(t.names.size());
  t.names.emplace_back(name);
  t.ids.emplace(t.names.back(), id);
  return id;
}

const std::string& symName(Sym s) { return symbols().names[s]; }

void* Env::operator new(std::size_t size) {
  auto& list = freeScopes();
  if (size == sizeof(Env) && !list.empty()) {
    void* p = list.back();
    list.pop_back();
    return p;
  }
  return ::operator new(size);
}

void Env::operator delete(void* p) {
  auto& list = freeScopes();
  if (list.size() < 4096) {
    list.push_back(p);
    return;
  }
  ::operator delete(p);
}

// A scope is local when it lies below a module's scope (which lies below
// the global one): only code running in it or below sees its bindings.
HeldEnv::HeldEnv(Env* e) : ref_(e), local_(e && e->parent() && e->parent()->parent()) { live_ += local_; }

HeldEnv::HeldEnv(const HeldEnv& o) : ref_(o.ref_), local_(o.local_) { live_ += local_; }

HeldEnv& HeldEnv::operator=(const HeldEnv& o) {
  live_ += o.local_;
  live_ -= local_;
  ref_ = o.ref_;
  local_ = o.local_;
  return *this;
}

HeldEnv::~HeldEnv() { live_ -= local_; }

Env::Env(Env* parent, EnvList* list) : parent_(parent), list_(list) {
  if (list_) {
    next_ = list_->head;
    if (next_) next_->prev_ = this;
    list_->head = this;
  }
}

Env::~Env() {
  if (!list_) return;
  if (prev_) {
    prev_->next_ = next_;
  } else {
    list_->head = next_;
  }
  if (next_) next_->prev_ = prev_;
}

void Env::clearBindings() {
  for (std::uint32_t i = 0; i < n_ && i < kInline; ++i) {
    inline_[i].V = Value();
    syms_[i] = 0;  // local() compares every inline slot
  }
  if (!more_.empty()) more_.clear();
  if (index_) index_.reset();
  n_ = 0;
  mask_ = 0;
}

bool Env::reclaimSlow(std::uint32_t holders) {
  std::uint32_t selfHeld = 0;
  auto count = [&](const Binding& b) {
    if (b.V.is(Kind::Func) && b.V.unique() && b.V.as<FuncObj>().Closure.get() == this) ++selfHeld;
  };
  for (std::uint32_t i = 0; i < n_ && i < kInline; ++i) count(inline_[i]);
  for (const Slot& s : more_) count(s.b);
  if (selfHeld == 0 || rc != holders + selfHeld) return false;
  clearBindings();
  return rc == holders;
}

void Env::recycleSlow(Ref<Env>& scope, std::vector<Ref<Env>>& pool) {
  // Only a listed scope: breakCycles empties those, so a pooled scope holds
  // nothing past its interpreter.
  if (!scope->reclaim(1) || !scope->list_ || pool.size() >= kPoolMax) {
    scope = Ref<Env>();
    return;
  }
  scope->clear();
  pool.push_back(std::move(scope));
}

void Env::clear() {
  clearBindings();
  parent_ = Ref<Env>();
}

void Env::breakCycles(EnvList& list) {
  std::vector<Ref<Env>> live;
  for (Env* e = list.head; e; e = e->next_) live.emplace_back(e);
  for (Ref<Env>& e : live) {
    e->clear();
    e->list_ = nullptr;  // scopes still held elsewhere no longer list themselves
    e->prev_ = e->next_ = nullptr;
  }
  list.head = nullptr;
}

Binding* Env::localMore(Sym name) {
  if (index_) {
    const std::uint32_t pos = name < index_->size() ? (*index_)[name] : 0;
    return pos ? &more_[pos - 1].b : nullptr;
  }
  for (Slot& s : more_) {
    if (s.sym == name) return &s.b;
  }
  return nullptr;
}


Binding* Env::add(Sym name, Value v, bool mut) {
  mask_ |= bitOf(name);
  if (n_ < kInline) {
    syms_[n_] = name;
    inline_[n_] = Binding{std::move(v), mut};
    return &inline_[n_++];
  }
  ++n_;
  more_.push_back(Slot{name, Binding{std::move(v), mut}});
  if (index_) {
    indexSlot(name, static_cast<std::uint32_t>(more_.size() - 1));
  } else if (more_.size() >= kIndexFrom) {
    index_ = std::make_unique<std::vector<std::uint32_t>>();
    for (std::uint32_t i = 0; i < more_.size(); ++i) indexSlot(more_[i].sym, i);
  }
  return &more_.back().b;
}

Binding* Env::putSlow(Sym name, Value&& v, bool mut) {
  if (Binding* b = local(name)) {
    b->V = std::move(v);
    b->Mutable = mut;
    return b;
  }
  return add(name, std::move(v), mut);
}

bool Env::Set(Sym name, Value v, Binding** where) {
  Binding* b = local(name);
  if (b) {
    if (!b->Mutable) return false;
  } else if (parent_) {
    b = parent_->findMutable(name);
  }
  if (b) {
    b->V = std::move(v);
  } else {
    b = add(name, std::move(v), false);
  }
  if (where) *where = b;
  return true;
}

}  // namespace vorn::eval
