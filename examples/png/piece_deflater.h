// Raw deflate in pieces that join into one stream, as the PNG writer's bands do: each piece starts
// without a dictionary and ends as a full flush would, in an empty stored block that ends on a
// byte boundary, or in the stream's final block; the pieces written one after another are one
// deflate stream.
//
// A piece is compressed whole by libdeflate, which makes complete streams only: its last block is
// marked final and ends anywhere in a byte. The piece's blocks are walked (without inflating) to
// find that block; its final bit is cleared and the empty stored block is put after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace texture_demo {

// Where the final block of a complete raw deflate stream lies, in bits from the stream's start
// (least significant bit of each byte first, as deflate packs them): the bit that marks it final,
// and the bit after its end (its end-of-block code, or its stored bytes). The blocks before it are
// walked without inflating them. Throws std::logic_error for a stream that ends before its final
// block or that no inflater could read.
struct Final_Block {
  std::size_t header_bit, end_bit;
};
Final_Block final_block(const std::uint8_t* data, std::size_t size);

class Piece_Deflater {
 public:
  // libdeflate's level 7: on the demo's filtered rows, smaller files than zlib's level 6 (with
  // Z_FILTERED, libpng's default) in two thirds of the time. Throws std::bad_alloc when there is
  // no memory for the compressor's state.
  Piece_Deflater();
  ~Piece_Deflater();
  Piece_Deflater(const Piece_Deflater&) = delete;
  Piece_Deflater& operator=(const Piece_Deflater&) = delete;

  // Compresses `size` bytes as one piece onto the end of `out`, the stream's `last` piece or one
  // that others follow.
  void add_piece(const std::uint8_t* data, std::size_t size, bool last,
                 std::vector<std::uint8_t>& out);

  // The most that `size` bytes can take as one piece, for any data.
  static std::size_t bound(std::size_t size);

  // At most what the compressor's state takes (652 KiB with libdeflate 1.14); the compressor also
  // holds a buffer of bound(size) for the largest piece so far.
  static constexpr std::size_t state_bytes = std::size_t(1) << 20;

  // The zlib header that names this compression (deflate, a 32 KiB window, level "maximum").
  static constexpr std::uint8_t zlib_header[2] = {0x78, 0xDA};

 private:
  libdeflate_compressor* compressor_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace texture_demo
