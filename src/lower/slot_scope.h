// The contexts the lowering and the acceptance pass carry down a walk (the
// carrier a value is built as, the one a piece's constructor takes) are
// slots set for the span of a node and put back after it.
#pragma once

#include <utility>

namespace vorn::lower {

// Sets `slot` to `value` for the scope's life (or keeps it) and puts the
// value before back.
template <class T>
class SlotScope {
 public:
  SlotScope(T& slot, T value) : slot_(slot), saved_(std::exchange(slot, std::move(value))) {}
  explicit SlotScope(T& slot) : slot_(slot), saved_(slot) {}
  SlotScope(const SlotScope&) = delete;
  SlotScope& operator=(const SlotScope&) = delete;
  ~SlotScope() { slot_ = std::move(saved_); }

 private:
  T& slot_;
  T saved_;
};

}  // namespace vorn::lower
