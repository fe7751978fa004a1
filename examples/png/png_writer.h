// Writing an RGBA picture as a PNG while it is being made: the rows come in bands from a source
// that the writer calls on its own threads, each band is filtered and compressed on the thread
// that made it, and the bands go to the file in order as soon as they and all before them are
// done. The whole picture is never held; memory grows with the width and the number of threads,
// not with the height.
//
// The picture is 8-bit RGBA, or RGB when the caller says every pixel is opaque. The file is one
// zlib stream in IDAT chunks of at most idat_bytes each. Each band is deflated on its own
// (libdeflate, see piece_deflater.h), without a dictionary, and every band but the last ends as
// a full flush does, so the bands join into one deflate stream (as parallel gzip tools join
// theirs); the Adler-32 of the whole comes from those of the bands. Band boundaries depend on the
// width alone, so the file is the same, byte for byte, for any number of threads. Each row's
// filter is the one libpng's default writer picks (see png_writer.cpp), so the decoded pixels
// are the same, and the file is about as large as libpng's (a little smaller, on the demo's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace texture_demo {

// The largest side the writer takes: PNG allows 2^31 - 1, but a band holds at least min_band_rows
// rows of the full width on each thread, and 65535 keeps that near 4 MiB a thread.
inline constexpr int max_png_side = 65535;

// The writer's buffers stay within this, whatever number of threads is asked for: it uses fewer
// threads where their buffers would take more (see writer_threads).
inline constexpr std::size_t writer_memory_bytes = std::size_t(512) << 20;

// A band has at least this many rows, and at least band_bytes of pixels.
inline constexpr int min_band_rows = 16;
inline constexpr std::size_t band_bytes = std::size_t(1) << 20;

// The payload of an IDAT chunk is at most this long.
inline constexpr std::size_t idat_bytes = std::size_t(1) << 18;

// Rows per band for a picture `width` pixels wide; the last band may be shorter.
int band_rows(int width);

// The threads that write_png uses for `threads` asked for: at most one a band, and at most as
// many as keep writer_memory(width, threads) within writer_memory_bytes; at least one.
int writer_threads(int width, int height, int threads);

// The most that the writer's buffers take on `threads` threads for a picture `width` wide,
// whatever the pixels: each thread's band, filtered rows, zlib state and pieces of the stream
// made or waiting, and the IDAT chunks on the calling thread.
std::size_t writer_memory(int width, int threads);

enum class Colour : std::uint8_t {
  rgba,
  rgb,  // the source's alpha bytes are not written: the caller vouches that every pixel is opaque
};

// Fills `rgba` with rows [first, first + count) of the picture, 4 bytes a pixel whatever the
// Colour written (red, green, blue, alpha), rows top to bottom; `rgba` is already count × width × 4
// bytes long. Called on the writer's threads, several calls at once for different rows; each row is
// asked for once.
using Row_Source = std::function<void(int first, int count, std::vector<std::uint8_t>& rgba)>;

// Called on the writer's calling thread with the number of rows in the file so far: after each
// band is written, and every 50 ms while it waits for the next band (not during a write that
// blocks); `height` once every row is written, before the file is flushed to the disc and renamed.
using Rows_Written = std::function<void(int rows)>;

// Writes the width × height picture from `source` as an 8-bit PNG of `colour` through an
// Output_File (safe_output.h): the file appears at `path` only when it is complete ("-" is
// standard output). Uses writer_threads(width, height, threads) threads besides the calling one,
// which writes the file; the cleaned signals of safe_output.h are held back on them. Returns an
// empty string, or what went wrong in one line naming `path`. Stops at the first write that
// fails. An exception from `source` or from running out of memory, on any thread, is thrown
// again on the calling thread once the threads have stopped; then, as for an error, the
// temporary file is gone and the file at `path` is as it was.
std::string write_png(const std::string& path, int width, int height, int threads,
                      const Row_Source& source, const Rows_Written& progress = {},
                      Colour colour = Colour::rgba);

}  // namespace texture_demo
