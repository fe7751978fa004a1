#include "huge_image.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "documented_codes.h"

namespace huge {
namespace {

constexpr std::size_t page = 4096;

[[noreturn]] void fail(const char* what, std::size_t bytes) {
  std::fprintf(stderr, "huge_image: cannot %s %zu bytes of address space\n", what, bytes);
  std::abort();
}

}  // namespace

Sparse_Memory::Sparse_Memory(std::size_t bytes) : size_((bytes + page - 1) / page * page) {
#if defined(_WIN32)
  // Committed as a whole, reads give zero; a system that will not commit so much gets a
  // reservation, committed page by page as it is written.
  begin_ = static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  committed_ = begin_ != nullptr;
  if (!begin_) {
    begin_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size_, MEM_RESERVE, PAGE_NOACCESS));
  }
  if (!begin_) fail("reserve", size_);
#else
  void* const mapping = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) fail("map", size_);
  begin_ = static_cast<std::uint8_t*>(mapping);
#endif
}

Sparse_Memory::~Sparse_Memory() {
#if defined(_WIN32)
  VirtualFree(begin_, 0, MEM_RELEASE);
#else
  munmap(begin_, size_);
#endif
}

void Sparse_Memory::write(std::size_t offset, const void* bytes, std::size_t length) {
  if (length == 0) return;
  assert(offset <= size_ && length <= size_ - offset);
  const std::size_t first = offset / page * page;
  const std::size_t end = (offset + length + page - 1) / page * page;
#if defined(_WIN32)
  if (!committed_ && !VirtualAlloc(begin_ + first, end - first, MEM_COMMIT, PAGE_READWRITE)) {
    fail("commit", end - first);
  }
#endif
  written_.emplace_back(first, end - first);
  std::memcpy(begin_ + offset, bytes, length);
}

void Sparse_Memory::clear() {
  for (const auto& [offset, length] : written_) {
#if defined(_WIN32)
    VirtualFree(begin_ + offset, length, MEM_DECOMMIT);
    if (committed_ && !VirtualAlloc(begin_ + offset, length, MEM_COMMIT, PAGE_READWRITE)) {
      fail("commit", length);
    }
#else
    // A private anonymous page given back reads as zero when next touched.
    if (madvise(begin_ + offset, length, MADV_DONTNEED) != 0) fail("release", length);
#endif
  }
  written_.clear();
}

// Room for the window past the last row and column, so that a pick beyond the image reads a mark.
Sparse_Image::Sparse_Image()
    : table_(std::size_t(largest_side + margin) * sizeof(std::uint8_t*)),
      chosen_row_(std::size_t(largest_side + margin) * 4),
      other_rows_(std::size_t(largest_side + margin) * 4) {
  const std::uint32_t texel = 0;
  image_ = OV_Shared_Image_Data::create(1, 1, texture_test::documented::bgra8_pixel_format, &texel);
  if (!image_) std::abort();
}

void Sparse_Image::place(std::int32_t width, std::int32_t height, std::int64_t column,
                         std::int64_t row, std::uint32_t word) {
  assert(1 <= width && width <= largest_side && 1 <= height && height <= largest_side &&
         0 <= column && column < width && 0 <= row && row < height && word != 0);
  table_.clear();
  chosen_row_.clear();
  other_rows_.clear();

  // The texels of the window, in the chosen row and in the rows about it.
  const std::int64_t first_column = std::max<std::int64_t>(0, column - margin),
                     end_column = column + margin + 1;
  std::vector<std::uint32_t> texels(std::size_t(end_column - first_column), word ^ 0x00FFFFFFu);
  texels[std::size_t(column - first_column)] = word;
  chosen_row_.write(std::size_t(first_column) * 4, texels.data(), texels.size() * 4);
  std::fill(texels.begin(), texels.end(), ~word);
  other_rows_.write(std::size_t(first_column) * 4, texels.data(), texels.size() * 4);

  // The row table's entries for the window.
  const std::int64_t first_row = std::max<std::int64_t>(0, row - margin),
                     end_row = row + margin + 1;
  std::vector<std::uint8_t*> entries(std::size_t(end_row - first_row), other_rows_.data());
  entries[std::size_t(row - first_row)] = chosen_row_.data();
  table_.write(std::size_t(first_row) * sizeof(std::uint8_t*), entries.data(),
               entries.size() * sizeof(std::uint8_t*));

  image_->rows = reinterpret_cast<std::uint8_t**>(table_.data());
  image_->width = width;
  image_->height = height;
  image_->pixel_format = texture_test::documented::bgra8_pixel_format;
}

std::uint64_t multiplier_for_low_bits(std::uint32_t odd_significand, unsigned bits,
                                      std::uint64_t low, std::uint64_t high) {
  assert(odd_significand % 2 == 1 && 0 < bits && bits < 64);
  // Newton's iteration for the inverse modulo 2^64: each step doubles the correct low bits, and
  // an odd number is its own inverse modulo 8.
  std::uint64_t inverse = odd_significand;
  for (int i = 0; i < 5; ++i) inverse *= 2 - std::uint64_t(odd_significand) * inverse;
  assert(std::uint64_t(odd_significand) * inverse == 1);
  const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
  return ((low * inverse) & mask) | high << bits;
}

std::optional<Hard_Case> hard_case(std::uint32_t odd_significand, std::uint32_t biased_exponent,
                                   bool midpoint, int offset, std::uint32_t choice) {
  assert(1u << 23 <= odd_significand && odd_significand < 1u << 24 && odd_significand % 2 == 1);
  assert(1 <= biased_exponent && biased_exponent <= 126);
  // With a last index n from 2^29 to 2^31 - 2 the exact product n × significand has 53 to 55
  // bits, of which the single keeps 24: the low 29 to 31 bits decide the rounding.
  const unsigned dropped = 31 - choice % 3;
  const std::uint64_t unit = std::uint64_t(1) << dropped;
  const std::uint64_t low =
      ((midpoint ? unit / 2 : 0) + unit + std::uint64_t(std::int64_t(offset))) % unit;
  const std::uint64_t last =
      multiplier_for_low_bits(odd_significand, dropped, low, choice / 3 % (4u >> (dropped - 29)));
  if (last < 1u << 29 || last > 0x7FFFFFFEu) return std::nullopt;
  const std::uint64_t product = last * odd_significand;
  if (product >> (dropped + 24) != 0 || product >> (dropped + 23) == 0) return std::nullopt;
  return Hard_Case{std::int32_t(last + 1), biased_exponent << 23 | (odd_significand & 0x7FFFFF)};
}

}  // namespace huge
