// Bump allocation in growing chunks; objects with destructors are recorded and
// destroyed in reverse order of making. The process arena is never destroyed,
// so a command's trees stay valid until exit and cost nothing to tear down.
// Tested by tests/unit/ast_test.cpp.
#include "ast/arena.h"

#include <algorithm>
#include <cstdint>

namespace vorn::ast {

namespace {

constexpr std::size_t kFirstChunk = 16 * 1024;
constexpr std::size_t kMaxChunk = 4 * 1024 * 1024;

thread_local Arena* current = nullptr;

}  // namespace

Arena::~Arena() {
  for (auto it = dtors_.rbegin(); it != dtors_.rend(); ++it) it->destroy(it->obj);
}

void* Arena::allocate(std::size_t size, std::size_t align) {
  auto aligned = [&](std::byte* p) {
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<std::byte*>((addr + align - 1) & ~(std::uintptr_t{align} - 1));
  };
  std::byte* p = next_ ? aligned(next_) : nullptr;
  if (!p || p + size > end_) {
    const std::size_t last = chunks_.empty() ? kFirstChunk / 2 : std::size_t(end_ - chunks_.back().get());
    const std::size_t chunk = std::max(std::min(last * 2, kMaxChunk), size + align);
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk));
    next_ = chunks_.back().get();
    end_ = next_ + chunk;
    p = aligned(next_);
  }
  next_ = p + size;
  used_ += size;
  return p;
}

ArenaScope::ArenaScope(Arena& arena) : saved_(current) { current = &arena; }

ArenaScope::~ArenaScope() { current = saved_; }

Arena& currentArena() {
  if (current) return *current;
  static Arena* process = new Arena;  // deliberately never destroyed
  return *process;
}

}  // namespace vorn::ast
