#include "probe.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "coordinate_sources.h"
#include "texel_lookup.h"
#include "toolkit/texture/simple_image_texture.h"

namespace texture_demo {
namespace {

using Data = OV_Complex_Image_Texture_Data;

const char* const channel_names[] = {"red", "green", "blue", "alpha"};
const char* const axis_names[] = {"s", "t", "r"};

using toolkit::texture::bits_of;

std::string hex(std::uint32_t bits, int digits = 8) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, unsigned(bits));
  return text;
}

// The shortest decimal that reads back as the same number, "0.3", "-0", "1e-45", "nan", held
// without an allocation.
struct Decimal {
  char text[40];
  std::size_t length;
  template <class Number>
  explicit Decimal(Number x)
      : length(std::size_t(std::to_chars(text, text + sizeof text, x).ptr - text)) {}
  std::string_view view() const { return {text, length}; }
};

template <class Number>
std::string shortest(Number x) {
  return std::string(Decimal(x).view());
}

// Appends to the end of a string without temporaries and without a call per piece, since the
// probe may print many samples: it writes into room made ahead and trims the string to what was
// written when it goes.
class Out {
 public:
  explicit Out(std::string& text) : text_(text), used_(text.size()) { text_.resize(used_ + 4096); }
  ~Out() { text_.resize(used_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  std::size_t size() const { return used_; }
  Out& operator<<(std::string_view part) {
    if (text_.size() - used_ < part.size()) text_.resize(2 * text_.size() + part.size());
    std::memcpy(&text_[used_], part.data(), part.size());
    used_ += part.size();
    return *this;
  }
  Out& operator<<(char c) { return *this << std::string_view(&c, 1); }
  Out& operator<<(const Decimal& number) { return *this << number.view(); }
  // An index, a size or a count.
  Out& integer(long long value) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return *this << std::string_view(digits, std::size_t(end - digits));
  }
  Out& bits(float x) {
    const std::uint32_t b = bits_of(x);
    char digits[10] = {'0', 'x'};
    for (int i = 0; i < 8; ++i) digits[2 + i] = "0123456789abcdef"[(b >> (28 - 4 * i)) & 15];
    return *this << std::string_view(digits, 10);
  }
  Out& byte(std::uint8_t b) {
    const char digits[4] = {'0', 'x', "0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    return *this << std::string_view(digits, 4);
  }
  // `part` and spaces after it to fill `width` characters.
  Out& padded(std::string_view part, std::size_t width) {
    static constexpr std::string_view spaces = "                                ";
    *this << part;
    return part.size() < width ? *this << spaces.substr(0, width - part.size()) : *this;
  }
  // "0.3 (0x3e99999a)"
  Out& text_float(float x) {
    *this << Decimal(x) << " (";
    return bits(x) << ')';
  }
  // {"value": 0.3, "bits": "0x3e99999a"}: NaN and the infinities, which JSON has no numbers for,
  // as strings.
  Out& json_float(float x) {
    *this << "{\"value\": ";
    if (std::isfinite(x)) {
      *this << Decimal(x);
    } else {
      *this << '"' << Decimal(x) << '"';
    }
    *this << ", \"bits\": \"";
    return bits(x) << "\"}";
  }

 private:
  std::string& text_;
  std::size_t used_;
};

std::string text_float(float x) {
  std::string text;
  Out(text).text_float(x);
  return text;
}

// A double's exact decimal expansion when it is short enough to read (40 characters), else its
// shortest form. A fraction of k bits, F / 2^k, has exactly k decimals, made by multiplying by 10.
std::string exact_or_shortest(double x) {
  constexpr int most_bits = 38;                      // "0." and 38 decimals
  if (!(std::fabs(x) < 0x1p53)) return shortest(x);  // NaN, infinite, or no fraction to show
  const double whole = std::fabs(std::trunc(x));
  double fraction = std::fabs(x) - whole;  // exact, as is each doubling below
  int bits = 0;
  for (; bits <= most_bits && fraction != std::trunc(fraction); ++bits) fraction *= 2;
  if (bits > most_bits) return shortest(x);
  std::string text = std::signbit(x) ? "-" : "";
  text += std::to_string(static_cast<std::uint64_t>(whole));
  if (bits > 0) {
    text += '.';
    std::uint64_t numerator = static_cast<std::uint64_t>(fraction);  // below 2^38
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    for (int i = 0; i < bits; ++i) {
      numerator *= 10;
      text += char('0' + (numerator >> bits));
      numerator &= mask;
    }
  }
  return text.size() <= 40 ? text : shortest(x);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      out += hex(c, 4).replace(0, 2, "\\u");
      ++i;
    } else if (c < 0x80) {
      out += char(c);
      ++i;
    } else {
      // A path's bytes need not be UTF-8: a sequence that is not valid becomes U+FFFD.
      const int length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool valid = length > 0 && c < 0xF5 && i + std::size_t(length) <= text.size();
      for (int k = 1; valid && k < length; ++k) {
        valid = (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0xC0) == 0x80;
      }
      if (valid && length >= 3) {
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        // No overlong forms, no surrogates, nothing above U+10FFFF.
        valid = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0) &&
                !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
      }
      if (valid) {
        out.append(text, i, std::size_t(length));
        i += std::size_t(length);
      } else {
        out += "\\ufffd";
        ++i;
      }
    }
  }
  return out + "\"";
}

bool same_bits(const OV_RGBA& a, const OV_RGBA& b) {
  return bits_of(a.red) == bits_of(b.red) && bits_of(a.green) == bits_of(b.green) &&
         bits_of(a.blue) == bits_of(b.blue) && bits_of(a.alpha) == bits_of(b.alpha);
}

float channel(const OV_RGBA& c, int i) {
  return i == 0 ? c.red : i == 1 ? c.green : i == 2 ? c.blue : c.alpha;
}

// ---------------------------------------------------------------------------------------------
// Explaining: the steps of `value` for one sample, each taken by the module's own helper.

// One axis of the lookup: where its coordinate comes from, and what tiling made of it.
struct Axis {
  const char* from = nullptr;  // the input component, or null when the source feeds no axis here
  float input = 0.0f;
  float tiled = 0.0f;  // +0.0 for an axis that is not fed
  bool outside = false;
};

// The column or the row.
struct Index_Step {
  std::int32_t size = 0;
  double exact = 0;   // (size - 1) × coordinate, exact in double for the images the demo reads
  float product = 0;  // that rounded once to single precision, shown with the index
  std::ptrdiff_t index = 0;  // what the lookup selects
};

struct Explanation {
  long line = 0;  // of standard input; 0 for the sample on the command line
  Sample sample;
  std::array<Axis, 3> axes;
  int rejected_at = -1;                 // the first axis outside [0, 1]
  Index_Step column, row;               // when accepted
  std::array<std::uint8_t, 4> texel{};  // blue, green, red, alpha
  OV_RGBA decoded{};
  std::array<float, 4> mapped{};
  OV_RGBA explained{};  // what the steps give
  OV_RGBA value{};      // what value returns
  bool accepted() const { return rejected_at < 0; }
  bool agrees() const { return same_bits(explained, value); }
};

// The texture and what every explanation of it shares.
struct Probe {
  Texture_Description description;
  Source_Name source;
  OV_Texture texture;
  const OV_Shared_Image_Data& pixels;
  Image_Name image_name;
  std::array<std::string, 4> mapping_names;
  std::string text_head;  // what every block shares
  std::string json_head;  // what every JSON object shares
};

Index_Step index_step(std::int32_t size, float coordinate) {
  // The product only for the explanation; the index is the lookup's.
  const double exact = static_cast<double>(size - 1) * static_cast<double>(coordinate);
  return {size, exact, static_cast<float>(exact), toolkit::texture::texel_index(size, coordinate)};
}

bool is_half(float product) { return product - std::floor(product) == 0.5f; }

Explanation explain(const Probe& probe, const Sample& sample, long line) {
  const OV_Texture_Data& data = *probe.texture.get();
  Explanation e;
  e.line = line;
  e.sample = sample;
  const std::array<float, 3>& in = sample.input;
  const OV_Parameter parameter{in[0], in[1], in[2]};
  const OV_Point point{in[0], in[1], in[2]};
  const OV_Vector vector{in[0], in[1], in[2]};

  const toolkit::texture::Coordinate_Bits tiled =
      toolkit::texture::source_coordinates(data, probe.source.code, &parameter, &point, &vector);
  const std::uint32_t tiled_bits[] = {tiled.s, tiled.t, tiled.r};
  for (int i = 0; i < 3; ++i) {
    Axis& axis = e.axes[std::size_t(i)];
    if (i < probe.source.fed) {
      axis.from = probe.source.components[i];
      axis.input = in[std::size_t(i)];
    }
    axis.tiled = toolkit::texture::from_bits(tiled_bits[i]);
    axis.outside = toolkit::texture::outside_unit_range(tiled_bits[i]);
    if (axis.outside && e.rejected_at < 0) e.rejected_at = i;
  }

  if (e.accepted()) {
    e.column = index_step(probe.pixels.width, e.axes[0].tiled);
    e.row = index_step(probe.pixels.height, e.axes[1].tiled);
    const std::uint8_t* const texel =
        toolkit::texture::texel_address(probe.pixels, e.column.index, e.row.index);
    std::memcpy(e.texel.data(), texel, 4);
    e.decoded = toolkit::texture::to_rgba(toolkit::texture::decode_texel(texel));
    if (probe.description.complex) {
      for (std::size_t i = 0; i < 4; ++i) {
        e.mapped[i] = data.map_value(e.decoded, probe.description.mappings[i]);
      }
      e.explained = OV_RGBA{e.mapped[0], e.mapped[1], e.mapped[2], e.mapped[3]};
    } else {
      e.explained = e.decoded;
    }
  }
  e.value = data.value(&parameter, &point, &vector, nullptr);
  return e;
}

// ---------------------------------------------------------------------------------------------
// Printing text.

std::string_view why_outside(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "negative infinity" : "infinity";
  return x < 0 ? "below 0" : "above 1";
}

const char* const input_names[] = {"S", "T", "R"};

// The lines under the first that every block of the texture shares.
std::string text_head(const Probe& probe) {
  const Texture_Description& d = probe.description;
  std::string text = "  image     " + probe.image_name.text + ", " +
                     std::to_string(probe.pixels.width) + " x " +
                     std::to_string(probe.pixels.height) + " texels\n";
  text += "  tiling    " + tiling_name(d.tiling[0]) + ", " + tiling_name(d.tiling[1]) + ", " +
          tiling_name(d.tiling[2]) + " (s, t, r)\n";
  if (d.complex) {
    text += "  source    " + probe.source.name + "\n  mappings  ";
    for (std::size_t i = 0; i < 4; ++i) text += (i ? ", " : "") + probe.mapping_names[i];
    text += " (red, green, blue, alpha)\n";
  }
  text += "\n1. Coordinates: ";
  if (probe.source.code == Data::parameter_uvw) {
    text += "tile_parameter of the parameter (u, v, w)\n";
  } else if (probe.source.fed == 0) {
    text += "none: " + probe.source.name + " feeds no axis, each is +0\n";
  } else {
    text += std::string("tile_value of ") + probe.source.reads + ", each axis under its own mode\n";
  }
  return text;
}

void print_index(Out& out, std::string_view what, std::string_view axis, const Index_Step& step) {
  out << "   " << what << '(';
  out.integer(step.size) << " - 1) x " << axis << " = " << exact_or_shortest(step.exact)
                         << " exactly\n           in single: " << Decimal(step.product) << " (";
  out.bits(step.product) << ") -> ";
  out.integer(step.index);
  // Against the last index exactly: above 2^24 it need not be a single-precision number.
  if (double(step.product) > double(step.size - 1)) {
    out << " (beyond the last texel: the last)";
  } else if (is_half(step.product)) {
    out << " (a half: to the even neighbour)";
  }
  out << '\n';
}

void print_text(const Probe& probe, const Explanation& e, std::string& text) {
  Out out(text);
  const bool complex = probe.description.complex;
  const std::array<float, 3>& in = e.sample.input;
  out << "Probe of the " << (complex ? "complex" : "simple") << " kind at (" << Decimal(in[0])
      << ", " << Decimal(in[1]) << ", " << Decimal(in[2]) << ')';
  if (e.line > 0) {
    out << ", line ";
    out.integer(e.line);
  }
  out << '\n';
  for (std::size_t i = 0; i < 3; ++i) {
    if (e.sample.reading[i] == Reading::overflowed) {
      out << "  reading   " << input_names[i]
          << " overflowed to infinity: the decimal is beyond the largest float\n";
    } else if (e.sample.reading[i] == Reading::underflowed) {
      out << "  reading   " << input_names[i]
          << " underflowed to zero: the decimal is below the smallest float\n";
    }
  }
  out << probe.text_head;

  for (std::size_t i = 0; i < 3; ++i) {
    const Axis& axis = e.axes[i];
    out << "   " << axis_names[i] << "  ";
    if (axis.from) {
      const std::size_t start = out.size();
      out << axis.from << " = ";
      out.padded(Decimal(axis.input).view(), 14) << ' ';
      out.bits(axis.input);
      out.padded("", 29 - (out.size() - start));
    } else {
      out.padded("not fed by this source", 29);
    }
    out << "  ->  ";
    out.padded(Decimal(axis.tiled).view(), 14) << ' ';
    out.bits(axis.tiled) << '\n';
  }

  out << "2. Range test: 0 <= x <= 1, on the bit pattern (-0 passes; NaN fails)\n";
  for (int i = 0; i < 3; ++i) {
    const Axis& axis = e.axes[std::size_t(i)];
    out << "   " << axis_names[i] << "  ";
    if (axis.outside) {
      out << "outside: " << why_outside(axis.tiled);
    } else {
      out << "inside";
    }
    if (i == e.rejected_at) out << "  <- the lookup stops here";
    if (!e.accepted() && i > e.rejected_at) out << "  (not reached)";
    out << '\n';
  }

  if (!e.accepted()) {
    out << "   The result is transparent black: no texel is read"
        << (complex ? " and no mapping is applied.\n" : ".\n");
  } else {
    out << "3. Nearest texel: round((size - 1) x coordinate), the product rounded once to "
           "single\n   precision, then to an integer with ties to even\n";
    print_index(out, "column  ", "s", e.column);
    print_index(out, "row     ", "t", e.row);
    out << "4. Texel (column ";
    out.integer(e.column.index) << ", row ";
    out.integer(e.row.index) << "), bytes in memory order: blue ";
    out.byte(e.texel[0]) << ", green ";
    out.byte(e.texel[1]) << ", red ";
    out.byte(e.texel[2]) << ", alpha ";
    out.byte(e.texel[3]) << '\n';
    out << "5. Decoded: byte x 0x1.010102p-8 (the single nearest 1/255), rounded once\n";
    const int byte_of_channel[] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
      out << "   ";
      out.padded(channel_names[i], 5) << "  ";
      out.byte(e.texel[std::size_t(byte_of_channel[i])]) << " -> ";
      out.text_float(channel(e.decoded, i)) << '\n';
    }
    if (complex) {
      out << "6. Mappings: map_value of the decoded texel, once per output channel\n";
      for (std::size_t i = 0; i < 4; ++i) {
        out << "   ";
        out.padded(channel_names[i], 5) << "  <- ";
        out.padded(probe.mapping_names[i], 13) << ' ';
        out.text_float(e.mapped[i]) << '\n';
      }
    }
  }
  out << "colour: red ";
  out.text_float(e.value.red) << ", green ";
  out.text_float(e.value.green) << ", blue ";
  out.text_float(e.value.blue) << ", alpha ";
  out.text_float(e.value.alpha) << '\n';
}

// ---------------------------------------------------------------------------------------------
// Printing JSON: one object on one line.

// The members after "line" that every object of the texture shares.
std::string json_head(const Probe& probe) {
  const Texture_Description& d = probe.description;
  std::string out = "\"kind\": \"" + std::string(d.complex ? "complex" : "simple") + "\"";
  out += ", \"source\": ";
  out += d.complex ? "{\"name\": \"" + probe.source.name +
                         "\", \"code\": " + std::to_string(probe.source.code) + "}"
                   : std::string("null");
  out += ", \"image\": {\"name\": " + json_string(probe.image_name.json) +
         ", \"width\": " + std::to_string(probe.pixels.width) +
         ", \"height\": " + std::to_string(probe.pixels.height) + "}";
  out += ", \"tiling\": [";
  for (std::size_t i = 0; i < 3; ++i) {
    out += std::string(i ? ", " : "") + "{\"name\": \"" + tiling_name(d.tiling[i]) +
           "\", \"code\": " + std::to_string(d.tiling[i].code()) + "}";
  }
  out += "], \"mappings\": ";
  if (d.complex) {
    out += "[";
    for (std::size_t i = 0; i < 4; ++i) {
      out += std::string(i ? ", " : "") + "{\"channel\": \"" + channel_names[i] +
             "\", \"name\": \"" + probe.mapping_names[i] +
             "\", \"code\": " + std::to_string(d.mappings[i].code()) + "}";
    }
    out += "]";
  } else {
    out += "null";
  }
  return out;
}

void print_json_colour(Out& out, const OV_RGBA& c) {
  out << '{';
  for (int i = 0; i < 4; ++i) {
    out << (i ? ", \"" : "\"") << channel_names[i] << "\": ";
    out.json_float(channel(c, i));
  }
  out << '}';
}

void print_json_index(Out& out, const Index_Step& step) {
  out << "{\"size\": ";
  out.integer(step.size) << ", \"exact_product\": " << Decimal(step.exact) << ", \"product\": ";
  out.json_float(step.product) << ", \"half\": " << (is_half(step.product) ? "true" : "false")
                               << ", \"index\": ";
  out.integer(step.index) << '}';
}

void print_json(const Probe& probe, const Explanation& e, std::string& text) {
  Out out(text);
  const bool complex = probe.description.complex;
  out << "{\"line\": ";
  if (e.line > 0) {
    out.integer(e.line);
  } else {
    out << "null";
  }
  out << ", " << probe.json_head << ", \"input\": [";
  for (std::size_t i = 0; i < 3; ++i) {
    out << (i ? ", " : "");
    out.json_float(e.sample.input[i]);
  }
  out << "], \"reading\": [";
  for (std::size_t i = 0; i < 3; ++i) {
    const Reading r = e.sample.reading[i];
    out << (i ? ", " : "")
        << (r == Reading::overflowed    ? "\"overflow\""
            : r == Reading::underflowed ? "\"underflow\""
                                        : "\"as_written\"");
  }
  out << "], \"tiled_by\": \""
      << (probe.source.code == Data::parameter_uvw ? "tile_parameter"
          : probe.source.fed == 0                  ? "none"
                                                   : "tile_value")
      << "\", \"axes\": [";
  for (std::size_t i = 0; i < 3; ++i) {
    const Axis& axis = e.axes[i];
    out << (i ? ", " : "") << "{\"axis\": \"" << axis_names[i] << "\", \"from\": ";
    if (axis.from) {
      out << '"' << axis.from << "\", \"input\": ";
      out.json_float(axis.input);
    } else {
      out << "null, \"input\": null";
    }
    out << ", \"tiled\": ";
    out.json_float(axis.tiled) << ", \"inside\": " << (axis.outside ? "false" : "true") << '}';
  }
  out << "], \"accepted\": " << (e.accepted() ? "true" : "false") << ", \"rejected_at\": ";
  if (e.accepted()) {
    out << "null, \"column\": ";
    print_json_index(out, e.column);
    out << ", \"row\": ";
    print_json_index(out, e.row);
    const char* const bytes[] = {
        ", \"texel\": {\"blue\": ", ", \"green\": ", ", \"red\": ", ", \"alpha\": "};
    for (std::size_t i = 0; i < 4; ++i) {
      out << bytes[i];
      out.integer(e.texel[i]);
    }
    out << "}, \"decoded\": ";
    print_json_colour(out, e.decoded);
  } else {
    out << '"' << axis_names[e.rejected_at]
        << "\", \"column\": null, \"row\": null, \"texel\": null, \"decoded\": null";
  }
  out << ", \"mapped\": ";
  if (complex && e.accepted()) {
    out << '[';
    for (std::size_t i = 0; i < 4; ++i) {
      out << (i ? ", " : "") << "{\"channel\": \"" << channel_names[i] << "\", \"mapping\": \""
          << probe.mapping_names[i] << "\", \"value\": ";
      out.json_float(e.mapped[i]) << '}';
    }
    out << ']';
  } else {
    out << "null";
  }
  out << ", \"colour\": ";
  print_json_colour(out, e.value);
  out << ", \"steps_agree_with_value\": " << (e.agrees() ? "true" : "false") << "}\n";
}

// ---------------------------------------------------------------------------------------------
// Reading.

// The lines of a file descriptor, read in blocks.
class Line_Reader {
 public:
  explicit Line_Reader(int fd) : fd_(fd) {}

  // The next line, without its newline (the last may lack one); false at the end of the input, on
  // a read error (error()) or when `before_waiting`, called before each read, returns false.
  template <class Before_Waiting>
  bool next(std::string& line, const Before_Waiting& before_waiting) {
    for (;;) {
      const std::size_t newline = buffer_.find('\n', start_);
      if (newline != std::string::npos) {
        line.assign(buffer_, start_, newline - start_);
        start_ = newline + 1;
        return true;
      }
      if (ended_) {
        if (start_ == buffer_.size()) return false;
        line.assign(buffer_, start_, std::string::npos);
        start_ = buffer_.size();
        return true;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      if (!before_waiting()) return false;
      char block[1 << 16];
      const ssize_t got = read(fd_, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error_ = errno;
        return false;
      }
      if (got == 0) ended_ = true;
      buffer_.append(block, std::size_t(got));
    }
  }
  int error() const { return error_; }

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The run: the one sample, or a line of input after another.

int run_probe(const Probe_Request& request, const OV_Shared_Image& image,
              const Image_Name& image_name, std::FILE* in, std::FILE* out) {
  Probe probe{request.texture,
              source_of(request.texture),
              make_texture(request.texture, image),
              *image.get(),
              image_name,
              {},
              {},
              {}};
  if (!probe.texture) {
    std::fprintf(stderr, "texture_demo: the host has no storage for a texture\n");
    return 1;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    probe.mapping_names[i] = mapping_name(request.texture.mappings[i]);
  }
  probe.text_head = text_head(probe);
  probe.json_head = json_head(probe);

  bool disagreed = false, bad_line = false;
  long printed = 0;
  std::string text;
  // Prints one explanation; false once the output cannot be written.
  const auto emit = [&](const Sample& sample, long line) {
    const Explanation e = explain(probe, sample, line);
    text.clear();
    if (request.json) {
      print_json(probe, e, text);
    } else {
      if (printed > 0) text += "\n";  // a blank line between blocks
      print_text(probe, e, text);
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
    ++printed;
    if (!e.agrees()) {
      disagreed = true;
      std::fprintf(stderr,
                   "texture_demo: %sthe steps above give red %s, green %s, blue %s, alpha %s, "
                   "but value returned the colour shown\n",
                   line > 0 ? ("line " + std::to_string(line) + ": ").c_str() : "",
                   text_float(e.explained.red).c_str(), text_float(e.explained.green).c_str(),
                   text_float(e.explained.blue).c_str(), text_float(e.explained.alpha).c_str());
    }
    return true;
  };

  bool written = true;
  if (!request.from_input) {
    written = emit(request.sample, 0);
  } else {
    Line_Reader reader(fileno(in));
    std::string line;
    long number = 0;
    // Whatever has been answered goes out before the probe waits for more input, so that a
    // program that writes a line and waits for its answer gets it, at the cost of one flush a
    // block of input.
    const auto before_waiting = [&] { return std::fflush(out) == 0; };
    while (written && reader.next(line, before_waiting)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines and comments, from '#' on, are for people: skipped, still counted.
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue;
      Sample sample;
      if (!parse_sample(line, sample)) {
        bad_line = true;
        std::fflush(out);  // the error comes after what the lines before it gave
        std::fprintf(stderr, "texture_demo: line %ld: wants S,T or S,T,R, each a number, got %s\n",
                     number, shown_text(line).c_str());
        continue;
      }
      written = emit(sample, number);
    }
    if (reader.error() != 0) {
      std::fprintf(stderr, "texture_demo: cannot read standard input: %s\n",
                   std::strerror(reader.error()));
      return 1;
    }
  }
  if (!written || std::fflush(out) != 0) {
    std::fprintf(stderr, "texture_demo: cannot write the explanation: %s\n", std::strerror(errno));
    return 1;
  }
  return disagreed ? 2 : bad_line ? 1 : 0;
}

}  // namespace texture_demo
