// The evaluated arguments of one call, kept on the stack for the usual few.
#pragma once

#include <new>
#include <vector>

#include "eval/value.h"

namespace vorn::eval {

// Only the n inline slots in use are built and destroyed: a call of one
// argument pays for one value, not for kInline.
class ArgList {
 public:
  static constexpr std::size_t kInline = 6;
  explicit ArgList(std::size_t n) : n_(n) {
    if (n > kInline) {
      heap_.resize(n);
    } else {
      for (std::size_t i = 0; i < n; ++i) new (&inline_[i]) Value();
    }
  }
  ~ArgList() {
    if (n_ <= kInline) {
      for (std::size_t i = 0; i < n_; ++i) inline_[i].~Value();
    }
  }
  ArgList(const ArgList&) = delete;
  ArgList& operator=(const ArgList&) = delete;
  Value& operator[](std::size_t i) { return n_ > kInline ? heap_[i] : inline_[i]; }
  Args span() const { return n_ > kInline ? Args(heap_) : Args(inline_, n_); }

 private:
  std::size_t n_;
  union {
    Value inline_[kInline];
  };
  std::vector<Value> heap_;
};

}  // namespace vorn::eval
