// A cap on a test binary's own address space, so that a pass whose memory
// grows faster than its input fails the test rather than exhausting the
// machine. Register it once per binary:
//   const auto* const kCap = ::testing::AddGlobalTestEnvironment(new AddressSpaceCap(2));
#pragma once

#include <sys/resource.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define VORN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_ASAN 1
#endif
#endif

namespace vorn::testing_support {

class AddressSpaceCap : public ::testing::Environment {
 public:
  explicit AddressSpaceCap(rlim_t gib) : cap_(gib << 30) {}
  void SetUp() override {
    // The address sanitizer reserves far more than any cap up front.
#ifndef VORN_ASAN
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) == 0 && (r.rlim_max == RLIM_INFINITY || r.rlim_max > cap_)) {
      r.rlim_cur = cap_;
      setrlimit(RLIMIT_AS, &r);
    }
#endif
  }

 private:
  rlim_t cap_;
};

}  // namespace vorn::testing_support
