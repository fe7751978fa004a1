// Raw deflate in pieces that join into one stream, as the PNG writer's bands do: each piece starts
// without a dictionary and ends in a full flush, on a byte boundary, or in the stream's end; the
// pieces written one after another are one deflate stream.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texture_demo {

class Piece_Deflater {
 public:
  // libpng's defaults for a filtered image: level 6, a 32 KiB window, Z_FILTERED. Deflate writes
  // into a buffer of `buffer_bytes` at a time, at least 7: with less, zlib may repeat a flush's
  // marker without end. Throws std::bad_alloc when zlib has no memory.
  explicit Piece_Deflater(std::size_t buffer_bytes = std::size_t(1) << 16);
  ~Piece_Deflater();
  Piece_Deflater(const Piece_Deflater&) = delete;
  Piece_Deflater& operator=(const Piece_Deflater&) = delete;

  // Begins a piece, forgetting what came before.
  void start();
  // Compresses `size` bytes onto the end of `out`. Throws std::bad_alloc when zlib fails.
  void add(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
  // Ends the piece onto `out`: a full flush, or the stream's end for the `last` piece. Nothing of
  // the piece stays behind in zlib.
  void finish(bool last, std::vector<std::uint8_t>& out);
  // The most that `size` bytes can take as one piece.
  std::size_t bound(std::size_t size);

 private:
  void deflate_some(const std::uint8_t* data, std::size_t size, int flush,
                    std::vector<std::uint8_t>& out);

  z_stream stream_{};
  std::vector<std::uint8_t> output_;
};

}  // namespace texture_demo
