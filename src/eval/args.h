// The evaluated arguments of one call, kept on the stack for the usual few.
#pragma once

#include <vector>

#include "eval/value.h"

namespace vorn::eval {

class ArgList {
 public:
  static constexpr std::size_t kInline = 6;
  explicit ArgList(std::size_t n) : n_(n) {
    if (n > kInline) heap_.resize(n);
  }
  Value& operator[](std::size_t i) { return n_ > kInline ? heap_[i] : inline_[i]; }
  Args span() const { return n_ > kInline ? Args(heap_) : Args(inline_, n_); }

 private:
  std::size_t n_;
  Value inline_[kInline];
  std::vector<Value> heap_;
};

}  // namespace vorn::eval
