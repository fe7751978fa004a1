// Images of up to 2^31 - 1 texels a side (2^28 in a 32-bit address space) in a few pages of
// memory, for the huge-image tests and the fuzzer, and sizes built to make the product
// (size - 1) × coordinate as hard to round as it gets. Uses the host's image object only through
// its public fields; nothing of the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "orvik5/image.h"

namespace huge {

// Address space reserved at once and backed only where it is written. Reading what was never
// written gives zero bytes (on Linux an anonymous mapping without swap reserve; on Windows the
// region is committed whole, which costs no memory until a page is touched; where the system
// refuses that, pages are committed as they are written, and reading others faults).
class Sparse_Memory {
 public:
  explicit Sparse_Memory(std::size_t bytes);  // aborts when the system refuses the reservation
  ~Sparse_Memory();
  Sparse_Memory(const Sparse_Memory&) = delete;
  Sparse_Memory& operator=(const Sparse_Memory&) = delete;

  std::uint8_t* data() const { return begin_; }
  std::size_t size() const { return size_; }

  // Copies `length` bytes to `offset` and records the pages for `clear`.
  void write(std::size_t offset, const void* bytes, std::size_t length);
  // Everything written since the last call reads as zero again, and its pages go back to the
  // system, so that the memory in use stays a few pages however much is written over time.
  void clear();

 private:
  std::uint8_t* begin_ = nullptr;
  std::size_t size_ = 0;
#if defined(_WIN32)
  bool committed_ = false;  // committed as a whole, not page by page
#endif
  std::vector<std::pair<std::size_t, std::size_t>> written_;  // page-aligned offset, length
};

// An image of up to largest_side × largest_side texels (BGRA), of which a window around one texel
// is written. `place` describes it through the public fields of a host image object (row table,
// width, height), as the broken-image tests do; the object's own storage stays its own.
//
// Around the texel placed at (column, row), a wrong pick fails cleanly: the other texels of that
// row within `margin` hold other words, and so do those of the rows within `margin` above and
// below (whose table entries point to a second plane), past the image's last column and row too;
// every other texel of those rows reads as 0. Rows further away have null table entries, so
// picking one crashes.
class Sparse_Image {
 public:
  // The row table and the two planes take 4 bytes (8 for a 64-bit row pointer) for each texel of
  // a side, so 2^31 - 1 texels a side reserve 32 GiB. A 32-bit process has 4 GiB of address
  // space (on a 64-bit kernel), its program and libraries among them: 2^28 texels a side take
  // 1 GiB for each of the three, and 2^29 would take all of it.
  static constexpr std::int32_t largest_side = sizeof(void*) >= 8 ? 0x7FFFFFFF : 1 << 28;
  static constexpr std::int64_t margin = 512;

  Sparse_Image();  // reserves the row table and two planes of texels for largest_side

  // Makes the image width × height texels (each 1 to largest_side) with `word` (non-zero,
  // little-endian: blue in the low byte, alpha in the top one) at (column, row), forgetting the
  // previous placement.
  void place(std::int32_t width, std::int32_t height, std::int64_t column, std::int64_t row,
             std::uint32_t word);
  const OV_Shared_Image& image() const { return image_; }

 private:
  Sparse_Memory table_, chosen_row_, other_rows_;
  OV_Shared_Image image_;
};

// n with (n × odd_significand) mod 2^bits == low, plus high × 2^bits: multiplying by the
// inverse of an odd number modulo 2^bits picks any pattern of low bits for the product.
std::uint64_t multiplier_for_low_bits(std::uint32_t odd_significand, unsigned bits,
                                      std::uint64_t low, std::uint64_t high);

// A size from 2^29 + 1 to 2^31 - 1 and a coordinate below 1 whose exact product
// (size - 1) × coordinate lies `offset` units of its last bit from a midpoint between two
// neighbouring singles (`midpoint`), or from a single (not `midpoint`). The coordinate has the
// odd 24-bit significand `odd_significand` and the biased exponent `biased_exponent` (1 to 126);
// `choice` picks among the sizes that qualify. Nothing when `choice` finds none.
struct Hard_Case {
  std::int32_t size;
  std::uint32_t coordinate_bits;
};
std::optional<Hard_Case> hard_case(std::uint32_t odd_significand, std::uint32_t biased_exponent,
                                   bool midpoint, int offset, std::uint32_t choice);

}  // namespace huge
