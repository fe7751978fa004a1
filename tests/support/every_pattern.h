// The sweeps' loop over every 32-bit pattern, on every core, and their record of mismatches: for
// the module's range sweep (tests/exhaustive_test.cpp) and the host's tiling sweep
// (host/tests/tiling_sweep_test.cpp).
#pragma once

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <thread>
#include <vector>

#include "vocabulary.h"

namespace texture_test {

inline unsigned worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs `body(worker, bits)` for every 32-bit pattern, spread over worker_count() threads, each
// under the rounding mode `rounding`.
template <class Body>
void for_every_pattern(texture_test::Rounding rounding, Body body) {
  const unsigned threads = worker_count();
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      std::fesetround(texture_test::fenv_code(rounding));  // the worker's own environment
      for (std::uint64_t bits = i; bits <= 0xFFFFFFFFu; bits += threads) {
        body(i, std::uint32_t(bits));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
}

// The first of a kind of mismatch, and how many there were.
struct Finding {
  std::uint64_t count = 0;
  std::uint32_t bits = 0;
  texture_test::Rounding rounding = texture_test::Rounding::to_nearest;

  void note(std::uint32_t at) {
    if (count++ == 0) bits = at;
  }
  void add(const Finding& other, texture_test::Rounding at_rounding) {
    if (other.count && count == 0) {
      bits = other.bits;
      rounding = at_rounding;
    }
    count += other.count;
  }
};

}  // namespace texture_test
