// The range test over every bit pattern: 2^32 samples, for optimised builds (CTest label
// "exhaustive", which the ThreadSanitizer and valgrind runs leave out).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using texture_test::from_bits;
using texture_test::opaque_white;
using texture_test::Sampler;

// Every bit pattern of s against the IEEE comparison 0 <= s <= 1, spread over the cores.
TEST(Range_Test, AllBitPatterns) {
#if !defined(__OPTIMIZE__)
  GTEST_SKIP() << "2^32 samples: optimised builds only";
#endif
  const Sampler sample(opaque_white());
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint32_t> first_mismatch{0};
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      std::uint64_t local = 0;
      for (std::uint64_t bits = i; bits <= 0xFFFFFFFFu; bits += threads) {
        const float s = from_bits(std::uint32_t(bits));
        const bool accepted = sample(s, 0.0f).alpha != 0.0f;
        if (accepted != (s >= 0.0f && s <= 1.0f)) {
          if (local++ == 0) first_mismatch = std::uint32_t(bits);
        }
      }
      mismatches += local;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first at bits 0x" << std::hex << first_mismatch.load();
}

}  // namespace
