// The piece deflater's walk over a deflate stream's blocks, against streams written here bit by
// bit from the format's rules and read back by zlib: stored, fixed and dynamic Huffman blocks,
// every code length from 1 to 15 in both trees, and the code-length alphabet's repeat codes.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piece_deflater.h"

namespace {

// Deflate's bit order: values least significant bit first, Huffman codes most significant first.
class Bit_Writer {
 public:
  void put(unsigned value, int count) {
    for (int i = 0; i < count; ++i, ++bit_) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= std::uint8_t(((value >> i) & 1u) << (bit_ % 8));
    }
  }
  void put_code(unsigned code, int length) {
    for (int i = length - 1; i >= 0; --i) put(code >> i, 1);
  }
  void to_byte() { bit_ = bytes_.size() * 8; }
  std::size_t bit() const { return bit_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bit_ = 0;
};

// A canonical Huffman code from its lengths, assigned as the format describes: shorter codes
// first, and within a length in the order of the symbols.
struct Code {
  std::vector<int> lengths;
  std::vector<unsigned> codes;

  explicit Code(std::vector<int> of) : lengths(std::move(of)), codes(lengths.size()) {
    unsigned count[16] = {}, next[16] = {};
    for (const int length : lengths) ++count[length];
    count[0] = 0;
    unsigned code = 0;
    for (int bits = 1; bits <= 15; ++bits) next[bits] = code = (code + count[bits - 1]) << 1;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
  }
  void put(Bit_Writer& out, int symbol) const {
    ASSERT_NE(lengths.at(std::size_t(symbol)), 0) << "symbol " << symbol << " has no code";
    out.put_code(codes[std::size_t(symbol)], lengths[std::size_t(symbol)]);
  }
};

// The bases and extra bits of the length symbols 257 to 285 and the distance symbols 0 to 29.
constexpr int length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Token {
  int literal;  // a byte, or -1 for a match
  int length, distance;
};
Token literal(int byte) { return {byte, 0, 0}; }
Token match(int length, int distance) { return {-1, length, distance}; }

struct Dynamic {
  std::vector<int> literal_lengths;   // as many as the block sends (HLIT + 257)
  std::vector<int> distance_lengths;  // HDIST + 1
  std::vector<int> length_code;       // of the code-length alphabet's 19 symbols
};

struct Block {
  enum Kind { stored, fixed, dynamic } kind;
  std::vector<std::uint8_t> bytes;  // a stored block's
  Dynamic code;                     // a dynamic block's
  std::vector<Token> tokens;        // a Huffman block's
};

// One code length as the code-length alphabet sends it: a length, or a repeat code with its
// extra bits.
struct Sent_Length {
  int symbol;
  unsigned extra;
  int extra_bits;
};

// The lengths in runs: 16 repeats the length before 3 to 6 times, 17 gives 3 to 10 zeros and 18
// gives 11 to 138.
std::vector<Sent_Length> run_lengths(const std::vector<int>& lengths) {
  std::vector<Sent_Length> out;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 3) {
      const std::size_t n = std::min<std::size_t>(run, 138);
      out.push_back(n >= 11 ? Sent_Length{18, unsigned(n - 11), 7}
                            : Sent_Length{17, unsigned(n - 3), 3});
      i += n;
      continue;
    }
    out.push_back({lengths[i], 0, 0});
    ++i;
    for (--run; lengths[i - 1] != 0 && run >= 3;) {
      const std::size_t n = std::min<std::size_t>(run, 6);
      out.push_back({16, unsigned(n - 3), 2});
      i += n;
      run -= n;
    }
  }
  return out;
}

constexpr int length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

std::vector<int> fixed_literal_lengths() {
  std::vector<int> lengths(288);
  for (int s = 0; s < 288; ++s)
    lengths[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return lengths;
}

// A stream of `blocks`, the last one final, and what it inflates to.
struct Stream {
  Bit_Writer bits;
  std::vector<std::uint8_t> inflated;
  std::size_t final_header = 0, final_end = 0;
  std::vector<int> repeat_codes_sent;  // of 16, 17 and 18
};

void put_tokens(Stream& s, const Code& literals, const Code& distances,
                const std::vector<Token>& tokens) {
  for (const Token& t : tokens) {
    if (t.literal >= 0) {
      literals.put(s.bits, t.literal);
      s.inflated.push_back(std::uint8_t(t.literal));
      continue;
    }
    const int l = int(std::upper_bound(std::begin(length_base), std::end(length_base), t.length) -
                      std::begin(length_base)) -
                  1;
    const int d =
        int(std::upper_bound(std::begin(distance_base), std::end(distance_base), t.distance) -
            std::begin(distance_base)) -
        1;
    literals.put(s.bits, 257 + l);
    s.bits.put(unsigned(t.length - length_base[l]), length_extra[l]);
    distances.put(s.bits, d);
    s.bits.put(unsigned(t.distance - distance_base[d]), distance_extra[d]);
    ASSERT_LE(std::size_t(t.distance), s.inflated.size()) << "a match before the start";
    for (int k = 0; k < t.length; ++k)
      s.inflated.push_back(s.inflated[s.inflated.size() - std::size_t(t.distance)]);
  }
  literals.put(s.bits, 256);
}

void put_block(Stream& s, const Block& b, bool final) {
  if (final) s.final_header = s.bits.bit();
  s.bits.put(final ? 1 : 0, 1);
  s.bits.put(unsigned(b.kind), 2);
  if (b.kind == Block::stored) {
    s.bits.to_byte();
    s.bits.put(unsigned(b.bytes.size()), 16);
    s.bits.put(~unsigned(b.bytes.size()), 16);
    for (const std::uint8_t byte : b.bytes) s.bits.put(byte, 8);
    s.inflated.insert(s.inflated.end(), b.bytes.begin(), b.bytes.end());
  } else if (b.kind == Block::fixed) {
    put_tokens(s, Code(fixed_literal_lengths()), Code(std::vector<int>(30, 5)), b.tokens);
  } else {
    const Dynamic& c = b.code;
    int sent = 19;
    while (sent > 4 && c.length_code[std::size_t(length_order[sent - 1])] == 0) --sent;
    s.bits.put(unsigned(c.literal_lengths.size() - 257), 5);
    s.bits.put(unsigned(c.distance_lengths.size() - 1), 5);
    s.bits.put(unsigned(sent - 4), 4);
    for (int i = 0; i < sent; ++i)
      s.bits.put(unsigned(c.length_code[std::size_t(length_order[i])]), 3);
    // Both trees' lengths are one sequence: a run may cross from one to the other.
    std::vector<int> all = c.literal_lengths;
    all.insert(all.end(), c.distance_lengths.begin(), c.distance_lengths.end());
    const Code length_code(c.length_code);
    for (const Sent_Length& l : run_lengths(all)) {
      length_code.put(s.bits, l.symbol);
      s.bits.put(l.extra, l.extra_bits);
      if (l.symbol >= 16) s.repeat_codes_sent.push_back(l.symbol);
    }
    put_tokens(s, Code(c.literal_lengths), Code(c.distance_lengths), b.tokens);
  }
  if (final) s.final_end = s.bits.bit();
}

// Every length from 1 to 15 in both trees, each code used: the literals a to m take 1 to 13
// bits, the end of the block 14, and the length symbols 257 and 284 15 each; the distance
// symbols 0 to 13 take 1 to 14 bits, 14 and 15 take 15. Every code-length symbol has a code.
Block every_length_block() {
  Block b{Block::dynamic, {}, {}, {}};
  b.code.literal_lengths.assign(285, 0);
  for (int k = 0; k < 13; ++k) b.code.literal_lengths[std::size_t('a' + k)] = k + 1;
  b.code.literal_lengths[256] = 14;
  b.code.literal_lengths[257] = 15;
  b.code.literal_lengths[284] = 15;
  for (int d = 0; d < 16; ++d) b.code.distance_lengths.push_back(std::min(d + 1, 15));
  for (int s = 0; s < 19; ++s) b.code.length_code.push_back(s < 13 ? 4 : 5);
  for (int i = 0; i < 208; ++i) b.tokens.push_back(literal('a' + i % 13));
  for (int d = 0; d < 16; ++d) {
    // The distance code's largest distance, every extra bit set; lengths 3 and up to 257.
    const int distance = distance_base[d] + (1 << distance_extra[d]) - 1;
    b.tokens.push_back(match(d % 2 ? 3 : 227 + d, distance));
  }
  return b;
}

// Runs of equal lengths, sent with 16: the literals 0 to 253 take 8 bits, 254, 255, the end and
// the length symbol 257 9; the distance symbols 0 and 1 take 4, 2 to 29 5. The code-length code
// has 3-bit codes for the eight symbols it needs, and leaves the last seven of its order out.
Block repeats_block() {
  Block b{Block::dynamic, {}, {}, {}};
  b.code.literal_lengths.assign(258, 8);
  for (int s = 254; s < 258; ++s) b.code.literal_lengths[std::size_t(s)] = 9;
  b.code.distance_lengths = {4, 4};
  b.code.distance_lengths.resize(30, 5);
  b.code.length_code.assign(19, 0);
  for (const int s : {16, 17, 18, 0, 8, 9, 5, 4}) b.code.length_code[std::size_t(s)] = 3;
  for (int byte = 0; byte < 256; ++byte) b.tokens.push_back(literal(byte));
  for (const int distance : {1, 2, 5, 24, 200, 256}) b.tokens.push_back(match(3, distance));
  return b;
}

// Literals only: three literals and the end take 2 bits each, and the distance tree is one
// length of 0.
Block literals_block() {
  Block b{Block::dynamic, {}, {}, {}};
  b.code.literal_lengths.assign(257, 0);
  for (const int s : {int('x'), int('y'), int('z'), 256})
    b.code.literal_lengths[std::size_t(s)] = 2;
  b.code.distance_lengths = {0};
  for (int s = 0; s < 19; ++s) b.code.length_code.push_back(s < 13 ? 4 : 5);
  for (const char c : std::string("xyzzy")) b.tokens.push_back(literal(c));
  return b;
}

// Literals of 8 and 9 bits, and lengths of 7 and 8 bits with and without extra bits.
Block fixed_block() {
  Block b{Block::fixed, {}, {}, {}};
  for (const int byte : {int('f'), int('i'), int('x'), int('e'), int('d'), 0, 143, 144, 255})
    b.tokens.push_back(literal(byte));
  for (const Token& t : {match(3, 1), match(10, 5), match(130, 8), match(258, 1), match(240, 100)})
    b.tokens.push_back(t);
  return b;
}

Block stored_block(std::size_t size) {
  Block b{Block::stored, std::vector<std::uint8_t>(size), {}, {}};
  for (std::size_t i = 0; i < size; ++i) b.bytes[i] = std::uint8_t(i * 151 + 7);
  return b;
}

struct Case {
  const char* name;
  std::vector<Block> blocks;
};

std::vector<Case> cases() {
  return {
      {"stored", {stored_block(300)}},
      {"empty_stored", {stored_block(0)}},
      {"fixed", {fixed_block()}},
      {"every_length", {every_length_block()}},
      {"repeats", {repeats_block()}},
      {"literals_only", {literals_block()}},
      // Blocks of every kind before the final one, which ends on many bits of a byte.
      {"all_before_stored",
       {fixed_block(), every_length_block(), stored_block(5), repeats_block(), literals_block(),
        stored_block(70)}},
      {"all_before_every_length",
       {stored_block(1), literals_block(), repeats_block(), fixed_block(), every_length_block()}},
      {"all_before_fixed",
       {every_length_block(), literals_block(), stored_block(0), repeats_block(), fixed_block()}},
  };
}

// zlib inflates each stream to what was written, to its last byte; the walk finds its final
// block where it was put, and a stream cut before that block's last byte cannot be walked.
TEST(DeflateWalker, FindsTheFinalBlockOfStreamsThatZlibReads) {
  std::vector<int> repeat_codes;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Stream s;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      put_block(s, c.blocks[i], i + 1 == c.blocks.size());
      if (testing::Test::HasFatalFailure()) return;
    }
    repeat_codes.insert(repeat_codes.end(), s.repeat_codes_sent.begin(), s.repeat_codes_sent.end());
    std::vector<std::uint8_t> data = s.bits.bytes();

    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<std::uint8_t> back(s.inflated.size() + 1);
    z.next_in = data.data();
    z.avail_in = uInt(data.size());
    z.next_out = back.data();
    z.avail_out = uInt(back.size());
    const int result = inflate(&z, Z_FINISH);
    back.resize(back.size() - z.avail_out);
    const std::string message = z.msg ? z.msg : "";
    const uInt left = z.avail_in;
    inflateEnd(&z);
    ASSERT_EQ(result, Z_STREAM_END) << message;
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(back == s.inflated) << back.size() << " bytes, " << s.inflated.size() << " written";

    texture_demo::Final_Block found{};
    ASSERT_NO_THROW(found = texture_demo::final_block(data.data(), data.size()));
    EXPECT_EQ(found.header_bit, s.final_header);
    EXPECT_EQ(found.end_bit, s.final_end);
    // Bytes after the stream are not read.
    data.insert(data.end(), {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(texture_demo::final_block(data.data(), data.size()).end_bit, s.final_end);
    for (std::size_t size = 0; size < (s.final_end + 7) / 8; ++size) {
      EXPECT_THROW(texture_demo::final_block(data.data(), size), std::logic_error) << size;
    }
  }
  for (const int code : {16, 17, 18}) {
    EXPECT_NE(std::find(repeat_codes.begin(), repeat_codes.end(), code), repeat_codes.end())
        << "no stream sends the repeat code " << code;
  }
}

}  // namespace
