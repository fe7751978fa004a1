#include "piece_deflater.h"

#include <libdeflate.h>

#include <new>
#include <stdexcept>

namespace texture_demo {
namespace {

constexpr int level = 7;

// Reads a deflate stream's bits, least significant first, as deflate packs them.
class Bit_Reader {
 public:
  Bit_Reader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}

  unsigned bit() {
    if (at_ >= bits_) throw std::logic_error("deflate stream ends early");
    const unsigned b = (data_[at_ >> 3] >> (at_ & 7)) & 1u;
    ++at_;
    return b;
  }
  unsigned bits(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }
  void skip(std::size_t n) {
    if (n > bits_ - at_) throw std::logic_error("deflate stream ends early");
    at_ += n;
  }
  void to_byte() { skip((8 - at_ % 8) % 8); }
  std::size_t at() const { return at_; }

 private:
  const std::uint8_t* data_;
  std::size_t bits_, at_ = 0;
};

// A canonical Huffman code, decoded a bit at a time: count[n] codes of n bits, their symbols in
// code order.
struct Huffman {
  unsigned short count[16] = {};
  unsigned short symbol[288] = {};

  Huffman(const unsigned char* lengths, int n) {
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    unsigned short offset[16] = {};
    for (int len = 1; len < 15; ++len) offset[len + 1] = offset[len] + count[len];
    for (int s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbol[offset[lengths[s]]++] = static_cast<unsigned short>(s);
    }
  }

  int decode(Bit_Reader& in) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= int(in.bit());
      const int n = count[len];
      if (code - n < first) return symbol[index + (code - first)];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    throw std::logic_error("deflate stream has a code of no symbol");
  }
};

// Extra bits of the length symbols 257 to 285 and of the distance symbols 0 to 29.
constexpr unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Steps over the symbols of a Huffman block, through its end-of-block code.
void skip_codes(Bit_Reader& in, const Huffman& lengths, const Huffman& distances) {
  for (;;) {
    const int symbol = lengths.decode(in);
    if (symbol < 256) continue;
    if (symbol == 256) return;
    if (symbol > 285) throw std::logic_error("deflate stream has a bad length");
    in.skip(length_extra[symbol - 257]);
    const int distance = distances.decode(in);
    if (distance > 29) throw std::logic_error("deflate stream has a bad distance");
    in.skip(distance_extra[distance]);
  }
}

}  // namespace

// The stream is the compressor's own: one that cannot be read is a fault here.
Final_Block final_block(const std::uint8_t* data, std::size_t size) {
  Bit_Reader in(data, size);
  for (;;) {
    const std::size_t header = in.at();
    const bool final = in.bit() != 0;
    const unsigned type = in.bits(2);
    if (type == 0) {
      in.to_byte();
      const unsigned length = in.bits(16);
      in.skip(16 + std::size_t(length) * 8);  // the length's complement, then the bytes
    } else if (type == 1) {
      unsigned char lengths[288 + 30];
      for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      for (int s = 0; s < 30; ++s) lengths[288 + s] = 5;
      skip_codes(in, Huffman(lengths, 288), Huffman(lengths + 288, 30));
    } else if (type == 2) {
      const int literals = int(in.bits(5)) + 257, distances = int(in.bits(5)) + 1;
      const int code_lengths = int(in.bits(4)) + 4;
      constexpr unsigned char order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
      unsigned char lengths[288 + 32] = {};
      for (int i = 0; i < code_lengths; ++i)
        lengths[order[i]] = static_cast<unsigned char>(in.bits(3));
      const Huffman code_length_code(lengths, 19);
      for (int i = 0; i < 19; ++i) lengths[i] = 0;
      for (int i = 0; i < literals + distances;) {
        const int symbol = code_length_code.decode(in);
        if (symbol < 16) {
          lengths[i++] = static_cast<unsigned char>(symbol);
          continue;
        }
        unsigned char repeated = 0;
        int times;
        if (symbol == 16) {
          if (i == 0) throw std::logic_error("deflate stream repeats no length");
          repeated = lengths[i - 1];
          times = 3 + int(in.bits(2));
        } else {
          times = symbol == 17 ? 3 + int(in.bits(3)) : 11 + int(in.bits(7));
        }
        if (i + times > literals + distances) throw std::logic_error("deflate lengths overrun");
        while (times-- > 0) lengths[i++] = repeated;
      }
      skip_codes(in, Huffman(lengths, literals), Huffman(lengths + literals, distances));
    } else {
      throw std::logic_error("deflate stream has a block of type 3");
    }
    if (final) return {header, in.at()};
  }
}

Piece_Deflater::Piece_Deflater() : compressor_(libdeflate_alloc_compressor(level)) {
  if (compressor_ == nullptr) throw std::bad_alloc();
}

Piece_Deflater::~Piece_Deflater() { libdeflate_free_compressor(compressor_); }

std::size_t Piece_Deflater::bound(std::size_t size) {
  // The empty stored block: at most 3 bits and padding in a byte more, and 4 bytes.
  return libdeflate_deflate_compress_bound(nullptr, size) + 5;
}

void Piece_Deflater::add_piece(const std::uint8_t* data, std::size_t size, bool last,
                               std::vector<std::uint8_t>& out) {
  // Compressed into a buffer of the thread's own, written over again for each piece, so that the
  // piece itself takes only its own length: a buffer of the bound's size, new for each piece,
  // would fill that many pages.
  if (scratch_.size() < bound(size)) scratch_.resize(bound(size));
  std::uint8_t* const piece = scratch_.data();
  std::size_t length = libdeflate_deflate_compress(compressor_, data, size, piece, scratch_.size());
  if (length == 0) throw std::logic_error("deflate output past its bound");
  if (!last) {
    const Final_Block block = final_block(piece, length);
    piece[block.header_bit / 8] &= std::uint8_t(~(1u << (block.header_bit % 8)));
    // The stored block's header (3 zero bits) where the last block ends, then its zero length
    // and the length's complement from the next byte boundary on. The bits past the end are
    // cleared, whatever the compressor left there.
    const std::size_t end_byte = block.end_bit / 8;
    piece[end_byte] &= std::uint8_t((1u << (block.end_bit % 8)) - 1);
    length = (block.end_bit + 3 + 7) / 8;
    if (length > end_byte + 1) piece[end_byte + 1] = 0;
    for (const std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) piece[length++] = b;
  }
  out.insert(out.end(), piece, piece + length);
}

}  // namespace texture_demo
