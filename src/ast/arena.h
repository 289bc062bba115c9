// The node arena. Node identity (the address) keys the type checker's and the
// back end's tables, so a node must never move and never die while a command
// runs: every node, the synthetic ones later stages make included, is made
// with `make<T>` in an Arena. Objects are bump-allocated in chunks and
// destroyed, newest first, with their arena.
//
// Which arena `ast::make` uses: the innermost ArenaScope of the calling thread,
// else the process arena, which lives until the process ends. The driver runs a
// command on the process arena; tests and fuzzers that make many trees install
// a scope so that each tree's memory goes back when they are done with it.
// Not thread-safe: one thread makes nodes at a time, as one command runs.
// Tested by tests/unit/ast_test.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorn::ast {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  template <class T, class... Args>
  T* make(Args&&... args) {
    void* mem = allocate(sizeof(T), alignof(T));
    T* obj = ::new (mem) T(std::forward<Args>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      dtors_.push_back({obj, [](void* p) { static_cast<T*>(p)->~T(); }});
    }
    return obj;
  }

  // Bytes handed out so far (for tests and benchmarks).
  std::size_t bytesUsed() const { return used_; }

 private:
  void* allocate(std::size_t size, std::size_t align);

  struct Dtor {
    void* obj;
    void (*destroy)(void*);
  };
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t used_ = 0;
  std::vector<Dtor> dtors_;
};

// Installs an arena as the calling thread's current one until the scope ends.
class ArenaScope {
 public:
  explicit ArenaScope(Arena& arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena* saved_;
};

// The arena `make` allocates in (see the head of this file).
Arena& currentArena();

template <class T, class... Args>
T* make(Args&&... args) {
  return currentArena().make<T>(std::forward<Args>(args)...);
}

}  // namespace vorn::ast
