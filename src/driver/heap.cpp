// The vorn executable's operator new: the C library's allocator, with the
// memory of large blocks and of the growing heap marked for transparent
// huge pages. A program run fills hundreds of MiB with fresh lists and texts,
// and touching fresh memory a 4 KiB page at a time (a fault per page) costs
// more than the work done in it; a 2 MiB page takes one fault. Marking is
// advice only: where the system does not offer huge pages nothing changes.
// The blocks still come from malloc, so the library's delete (free) stays
// right for them.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// Advises the whole huge pages inside [from, to).
void adviseHuge(std::uintptr_t from, std::uintptr_t to) {
  from = (from + kHugePage - 1) & ~(kHugePage - 1);
  to &= ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The end of the heap last advised; small blocks come from there, and it
// grows in steps of at least a huge page (see keepFreedMemory in main.cpp),
// so each step is advised once when the next allocation sees it.
std::atomic<std::uintptr_t> advisedTop{0};

void adviseNewHeap() {
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));  // no system call
  std::uintptr_t seen = advisedTop.load(std::memory_order_relaxed);
  if (top <= seen) return;
  if (!advisedTop.compare_exchange_strong(seen, top, std::memory_order_relaxed)) return;
  if (seen != 0) adviseHuge(seen, top);
}

}  // namespace

void* operator new(std::size_t size) {
  const std::size_t n = size ? size : 1;
  void* p;
  while ((p = std::malloc(n)) == nullptr) {
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
  if (n >= kHugePage) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    adviseHuge(at, at + n);
  }
  // The heap's end is looked at every 64th allocation: it grows by a huge
  // page or more a step, so the few blocks placed before the look cost a
  // handful of small pages at most, and most allocations skip the call.
  thread_local unsigned count = 0;
  if ((++count & 63) == 0) adviseNewHeap();
  return p;
}
