#include "png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "piece_deflater.h"
#include "safe_output.h"

namespace texture_demo {
namespace {

constexpr std::size_t source_bytes = 4;  // what a Row_Source gives: 8-bit RGBA

// ---------------------------------------------------------------------------------------------
// Row filters, chosen as libpng 1.6's default writer chooses them (png_write_find_filter): each
// of None, Sub, Up, Average and Paeth is applied to the row, each filtered byte counts as its
// distance from zero read as a signed byte (v < 128 ? v : 256 - v), and the filter of the least
// sum wins; on a tie the earlier one in that order. The row above the first is zeros. A picture
// one row high tries None and Sub only, one pixel wide None and Up only. `bpp` is the bytes of a
// pixel: 3 for RGB, 4 for RGBA.

enum Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

inline unsigned weight(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The sum of the weights of `count` bytes. The weight is the lesser of v and 256 - v (for 128,
// both), and SSE2 sums 16 such bytes in two instructions.
inline std::uint64_t weights(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
  }
  std::uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  sum = halves[0] + halves[1];
#endif
  for (; i < count; ++i) sum += weight(bytes[i]);
  return sum;
}

#if defined(__SSE2__)
// Paeth's predictor for 8 bytes widened to 16 bits: a on the left, b above, c above a. The
// compiler vectorizes the loop below in 32-bit lanes, which takes twice the instructions.
inline __m128i paeth_predictor(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i to_a = _mm_sub_epi16(b, c), to_b = _mm_sub_epi16(a, c);
  const __m128i to_c = _mm_add_epi16(to_a, to_b);
  const __m128i pa = _mm_max_epi16(to_a, _mm_sub_epi16(zero, to_a));
  const __m128i pb = _mm_max_epi16(to_b, _mm_sub_epi16(zero, to_b));
  const __m128i pc = _mm_max_epi16(to_c, _mm_sub_epi16(zero, to_c));
  // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
  const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(not_b, b), _mm_and_si128(not_b, c));
  return _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, b_or_c));
}

// Paeth for 16 bytes.
template <std::size_t bpp>
inline void paeth_16(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = load(row - bpp), b = load(above), c = load(above - bpp);
  const __m128i low = paeth_predictor(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                      _mm_unpacklo_epi8(c, zero));
  const __m128i high = paeth_predictor(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                       _mm_unpackhi_epi8(c, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_sub_epi8(load(row), _mm_packus_epi16(low, high)));
}
#endif

// The filtered bytes `row[i] - predictor` of `count` bytes into `out`. Every byte has a pixel to
// its left (row[-bpp], above[-bpp]). The loops in apply() call it with a fixed count, and the
// pointers do not alias, so that the compiler can vectorize it.
template <Filter filter, std::size_t bpp>
inline void filter_span(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
                        std::uint8_t* __restrict out, std::size_t count) {
#if defined(__SSE2__)
  if constexpr (filter == paeth) {
    for (; count >= 16; count -= 16, row += 16, above += 16, out += 16) {
      paeth_16<bpp>(row, above, out);
    }
  }
#endif
  for (std::size_t i = 0; i < count; ++i) {
    int predictor = 0;
    if constexpr (filter == sub) predictor = row[i - bpp];
    if constexpr (filter == up) predictor = above[i];
    if constexpr (filter == average) predictor = (row[i - bpp] + above[i]) >> 1;
    if constexpr (filter == paeth) {
      const int a = row[i - bpp], b = above[i], c = above[i - bpp];
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    out[i] = std::uint8_t(row[i] - predictor);
  }
}

// Writes `row` (n bytes) filtered with `filter` to `out` and returns the sum of weights; `above`
// is the row above, unfiltered. Stops early, with a sum over `limit`, once the sum is past it:
// the filter has lost then, as in libpng.
template <Filter filter, std::size_t bpp>
std::uint64_t apply(const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                    std::uint8_t* out, std::uint64_t limit) {
  constexpr std::size_t block = 64;
  std::uint64_t sum = 0;
  std::size_t i = 0;
  // The first pixel has none to its left: Sub and Paeth predict 0 and the byte above, Average
  // half the byte above.
  for (; i < std::min(n, bpp); ++i) {
    int predictor = 0;
    if constexpr (filter == up || filter == paeth) predictor = above[i];
    if constexpr (filter == average) predictor = above[i] >> 1;
    sum += weight(out[i] = std::uint8_t(row[i] - predictor));
  }
  for (; i + block <= n && sum <= limit; i += block) {
    filter_span<filter, bpp>(row + i, above + i, out + i, block);
    sum += weights(out + i, block);
  }
  if (sum > limit) return sum;
  filter_span<filter, bpp>(row + i, above + i, out + i, n - i);
  return sum + weights(out + i, n - i);
}

template <std::size_t bpp>
std::uint64_t apply(Filter filter, const std::uint8_t* row, const std::uint8_t* above,
                    std::size_t n, std::uint8_t* out, std::uint64_t limit) {
  switch (filter) {
    case none:
      return apply<none, bpp>(row, above, n, out, limit);
    case sub:
      return apply<sub, bpp>(row, above, n, out, limit);
    case up:
      return apply<up, bpp>(row, above, n, out, limit);
    case average:
      return apply<average, bpp>(row, above, n, out, limit);
    case paeth:
      break;
  }
  return apply<paeth, bpp>(row, above, n, out, limit);
}

std::uint64_t apply(std::size_t bpp, Filter filter, const std::uint8_t* row,
                    const std::uint8_t* above, std::size_t n, std::uint8_t* out,
                    std::uint64_t limit) {
  return bpp == 3 ? apply<3>(filter, row, above, n, out, limit)
                  : apply<4>(filter, row, above, n, out, limit);
}

// The last row of each band as the source gave it, for the filters of the band below: the band's
// thread puts it here as soon as the source has made it, before it waits for anything, and the
// next band's thread takes a copy, waiting for it if need be. Every row is made once.
//
// Band b's row is in slot b % slots until band b + slots takes the slot. With one slot more than
// the window of bands, that band is taken only once band b + 1, which needs the row, is in the
// file.
class Band_Edges {
 public:
  Band_Edges(std::size_t slots, std::size_t row_bytes, std::mutex& mutex,
             std::condition_variable& changed, const bool& stop)
      : slots_(slots, Slot{-1, std::vector<std::uint8_t>(row_bytes)}),
        mutex_(mutex),
        changed_(changed),
        stop_(stop) {}

  void put(int band, const std::uint8_t* row) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      Slot& slot = slots_[std::size_t(band) % slots_.size()];
      std::memcpy(slot.row.data(), row, slot.row.size());
      slot.band = band;
    }
    changed_.notify_all();
  }

  // Band `band`'s row into `row`; false if the writer stops first.
  bool take(int band, std::uint8_t* row) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Slot& slot = slots_[std::size_t(band) % slots_.size()];
    changed_.wait(lock, [&] { return stop_ || slot.band == band; });
    if (stop_) return false;
    std::memcpy(row, slot.row.data(), slot.row.size());
    return true;
  }

 private:
  struct Slot {
    int band;
    std::vector<std::uint8_t> row;
  };
  std::vector<Slot> slots_;
  std::mutex& mutex_;
  std::condition_variable& changed_;
  const bool& stop_;
};

// What one thread needs to turn a band into its piece of the deflate stream.
class Band_Encoder {
 public:
  Band_Encoder(int width, int height, int rows_per_band, std::size_t bpp)
      : height_(height),
        rows_per_band_(rows_per_band),
        width_(std::size_t(width)),
        bpp_(bpp),
        stride_(width_ * bpp),
        above_(width_ * source_bytes),
        zeros_(stride_),
        filtered_(std::size_t(paeth) + 1, std::vector<std::uint8_t>(stride_ + 1)),
        band_(std::size_t(rows_per_band) * (stride_ + 1)) {
    for (std::uint8_t f = none; f <= paeth; ++f) filtered_[f][0] = f;
    // Which filters libpng tries for a picture of this shape.
    tried_ = {none, sub, up, average, paeth};
    if (height == 1) tried_ = {none, sub};
    if (width == 1)
      tried_ = height == 1 ? std::vector<Filter>{none} : std::vector<Filter>{none, up};
  }

  struct Piece {
    std::vector<std::uint8_t> deflated;  // raw deflate, ending on a byte boundary
    uLong adler = 1;                     // Adler-32 of the filtered rows
    std::uint64_t length = 0;            // of the filtered rows
  };

  // Band `band` into `piece`: its rows from `source`, filtered (the band above's last row from
  // `edges`) and deflated, ending in a full flush, or in the stream's end for the last band.
  // False if the writer stops while the band waits for the row above.
  bool encode(int band, const Row_Source& source, Band_Edges& edges, Piece& piece) {
    const int first = band * rows_per_band_;
    const int rows = std::min(rows_per_band_, height_ - first);
    const std::size_t row_bytes = width_ * source_bytes;
    pixels_.resize(std::size_t(rows) * row_bytes);
    source(first, rows, pixels_);
    if (first + rows < height_) edges.put(band, &pixels_[std::size_t(rows - 1) * row_bytes]);
    if (first > 0 && !edges.take(band - 1, above_.data())) return false;
    if (bpp_ == 3) {
      drop_alpha(pixels_.data(), std::size_t(rows) * width_);
      drop_alpha(above_.data(), width_);
    }
    const std::size_t line_bytes = stride_ + 1;
    for (int y = first; y < first + rows; ++y) {
      const std::uint8_t* const row = &pixels_[std::size_t(y - first) * stride_];
      const std::uint8_t* const above =
          y == first ? (first > 0 ? above_.data() : zeros_.data()) : row - stride_;
      Filter best = tried_[0];
      std::uint64_t least = apply(bpp_, best, row, above, stride_, &filtered_[best][1], UINT64_MAX);
      for (std::size_t i = 1; i < tried_.size(); ++i) {
        const Filter f = tried_[i];
        const std::uint64_t sum = apply(bpp_, f, row, above, stride_, &filtered_[f][1], least);
        if (sum < least) least = sum, best = f;
      }
      std::memcpy(&band_[std::size_t(y - first) * line_bytes], filtered_[best].data(), line_bytes);
    }
    piece.length = std::size_t(rows) * line_bytes;
    piece.adler = libdeflate_adler32(1, band_.data(), std::size_t(piece.length));
    deflater_.add_piece(band_.data(), std::size_t(piece.length), first + rows == height_,
                        piece.deflated);
    return true;
  }

 private:
  // RGB: the alpha bytes of `pixels` dropped, in place, front to back (a pixel's bytes move down
  // onto those already moved).
  static void drop_alpha(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t r = p[i * source_bytes], g = p[i * source_bytes + 1],
                         b = p[i * source_bytes + 2];
      p[i * 3] = r, p[i * 3 + 1] = g, p[i * 3 + 2] = b;
    }
  }

  int height_, rows_per_band_;
  std::size_t width_, bpp_, stride_;
  std::vector<std::uint8_t> pixels_, above_, zeros_;
  std::vector<std::vector<std::uint8_t>> filtered_;  // one row per filter, its type first
  std::vector<std::uint8_t> band_;                   // the band's rows as filtered
  std::vector<Filter> tried_;
  Piece_Deflater deflater_;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
               std::size_t size) {
  put_u32(out, std::uint32_t(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put_u32(out, std::uint32_t(crc32_z(0, &out[start], size + 4)));
}

// Collects the zlib stream and writes it as IDAT chunks of idat_bytes, the rest at the end.
class Idat_Writer {
 public:
  explicit Idat_Writer(Output_File& file) : file_(file) {}

  std::string add(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const std::size_t taken = std::min(size, idat_bytes - payload_.size());
      payload_.insert(payload_.end(), data, data + taken);
      data += taken;
      size -= taken;
      if (payload_.size() == idat_bytes) {
        if (std::string error = flush(); !error.empty()) return error;
      }
    }
    return {};
  }

  std::string flush() {
    if (payload_.empty()) return {};
    chunk_.clear();
    put_chunk(chunk_, "IDAT", payload_.data(), payload_.size());
    payload_.clear();
    return file_.write(chunk_.data(), chunk_.size());
  }

 private:
  Output_File& file_;
  std::vector<std::uint8_t> payload_, chunk_;
};

}  // namespace

int band_rows(int width) {
  const std::size_t row = std::size_t(std::max(width, 1)) * source_bytes;
  const std::size_t rows = (band_bytes + row - 1) / row;
  return int(std::max<std::size_t>(rows, min_band_rows));
}

namespace {

// A band's filtered rows, and at most what its piece of the stream takes.
std::size_t filtered_bytes(int width) {
  return std::size_t(band_rows(width)) * (std::size_t(width) * 4 + 1);
}
std::size_t piece_bytes(int width) { return Piece_Deflater::bound(filtered_bytes(width)); }

// A thread's buffers: its band and the row above it, the filtered rows, the row of zeros and the
// band as filtered, the compressor's state, and three pieces: the compressor's buffer, and its
// share of the window of pieces made or waiting for the file (two a thread); and two bands' last
// rows, its share of the window's.
std::size_t bytes_a_thread(int width) {
  const std::size_t row = std::size_t(width) * source_bytes;
  return (std::size_t(band_rows(width)) + 1) * row + 6 * (row + 1) + filtered_bytes(width) +
         Piece_Deflater::state_bytes + 3 * piece_bytes(width) + 2 * row;
}

// The calling thread's: the IDAT chunk being filled and the one being written, and the piece
// being copied into them; and the one last row more than the window's.
std::size_t bytes_of_the_file(int width) {
  return 2 * (idat_bytes + 12) + piece_bytes(width) + std::size_t(width) * source_bytes;
}

}  // namespace

int writer_threads(int width, int height, int threads) {
  if (width < 1 || height < 1) return 1;
  const int rows_per_band = band_rows(width);
  const int bands = (height + rows_per_band - 1) / rows_per_band;
  const std::size_t fixed = bytes_of_the_file(width);
  const std::size_t room = writer_memory_bytes > fixed ? writer_memory_bytes - fixed : 0;
  const std::size_t most = std::max<std::size_t>(1, room / bytes_a_thread(width));
  return int(std::min<std::size_t>({std::size_t(std::max(threads, 1)), std::size_t(bands), most}));
}

std::size_t writer_memory(int width, int threads) {
  return bytes_of_the_file(width) + std::size_t(std::max(threads, 1)) * bytes_a_thread(width);
}

std::string write_png(const std::string& path, int width, int height, int threads,
                      const Row_Source& source, const Rows_Written& progress, Colour colour) {
  const std::string cannot = "cannot write " + shown_name(path) + ": ";
  if (width < 1 || height < 1 || width > max_png_side || height > max_png_side) {
    return cannot + "the picture's size is out of range";
  }
  Output_File file;
  if (std::string error = file.open(path); !error.empty()) return error;

  const std::size_t bpp = colour == Colour::rgb ? 3 : 4;
  std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, std::uint32_t(width));
  put_u32(header, std::uint32_t(height));
  // 8 bits, RGB (2) or RGBA (6), deflate, adaptive filtering, no interlace
  header.insert(header.end(), {8, std::uint8_t(bpp == 3 ? 2 : 6), 0, 0, 0});
  put_chunk(head, "IHDR", header.data(), header.size());
  if (std::string error = file.write(head.data(), head.size()); !error.empty()) return error;
  Idat_Writer idat(file);
  if (std::string error = idat.add(Piece_Deflater::zlib_header, 2); !error.empty()) return error;

  const int rows_per_band = band_rows(width);
  const int bands = (height + rows_per_band - 1) / rows_per_band;
  const int workers = writer_threads(width, height, threads);
  // Bands done and waiting for those before them; the window bounds how far the threads run
  // ahead of the file, and so the memory.
  const int window = 2 * workers;
  struct Slot {
    bool done = false;
    Band_Encoder::Piece piece;
  };
  std::vector<Slot> slots(static_cast<std::size_t>(window));
  std::mutex mutex;
  std::condition_variable band_done, room;
  int next_band = 0, next_written = 0;
  bool stop = false;
  Band_Edges edges(std::size_t(window) + 1, std::size_t(width) * source_bytes, mutex, room, stop);
  // A thread's failure, under the mutex. Taking it allocates nothing, so that a thread out of
  // memory can still report; the calling thread throws it again.
  std::exception_ptr failure;

  const auto work = [&] {
    try {
      Band_Encoder encoder(width, height, rows_per_band, bpp);
      for (;;) {
        int band;
        {
          std::unique_lock<std::mutex> lock(mutex);
          room.wait(lock, [&] { return stop || next_band < next_written + window; });
          if (stop || next_band == bands) return;
          band = next_band++;
        }
        Band_Encoder::Piece piece;
        if (!encoder.encode(band, source, edges, piece)) return;
        const std::lock_guard<std::mutex> lock(mutex);
        Slot& slot = slots[std::size_t(band % window)];
        slot.piece = std::move(piece);
        slot.done = true;
        band_done.notify_one();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
      room.notify_all();
      band_done.notify_one();
    }
  };
  // Stops the threads and waits for them, however this function is left.
  struct Pool {
    std::mutex& mutex;
    std::condition_variable& room;
    bool& stop;
    std::vector<std::thread> threads;
    void finish() {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      room.notify_all();
      for (std::thread& thread : threads) thread.join();
      threads.clear();
    }
    ~Pool() { finish(); }
  } pool{mutex, room, stop, {}};
  {
    const Signals_Held held;  // the threads inherit it; the signals come to this thread only
    pool.threads.reserve(std::size_t(workers));
    try {
      for (int i = 0; i < workers; ++i) pool.threads.emplace_back(work);
    } catch (const std::system_error&) {
      // The system has no more threads: those started will do.
      if (pool.threads.empty()) return "cannot start a thread to write " + shown_name(path);
    }
  }

  uLong adler = 1;
  std::string error;
  const auto written = [&] {
    if (progress) progress(std::min(height, next_written * rows_per_band));
  };
  while (error.empty() && next_written < bands) {
    Band_Encoder::Piece piece;
    {
      std::unique_lock<std::mutex> lock(mutex);
      Slot& slot = slots[std::size_t(next_written % window)];
      if (!band_done.wait_for(lock, std::chrono::milliseconds(50),
                              [&] { return slot.done || failure; })) {
        lock.unlock();
        written();
        continue;
      }
      if (failure) break;
      piece = std::move(slot.piece);
      slot = Slot{};
      ++next_written;
    }
    room.notify_all();
    adler = adler32_combine(adler, piece.adler, z_off_t(piece.length));
    error = idat.add(piece.deflated.data(), piece.deflated.size());
    written();
  }
  pool.finish();
  if (failure) std::rethrow_exception(failure);
  if (!error.empty()) return error;

  std::uint8_t trailer[4];
  for (int i = 0; i < 4; ++i) trailer[i] = std::uint8_t(adler >> (24 - 8 * i));
  std::vector<std::uint8_t> end;
  put_chunk(end, "IEND", nullptr, 0);
  if (!(error = idat.add(trailer, 4)).empty() || !(error = idat.flush()).empty() ||
      !(error = file.write(end.data(), end.size())).empty()) {
    return error;
  }
  return file.commit();
}

}  // namespace texture_demo
