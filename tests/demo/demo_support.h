// What the demo's tests share: a fixture that runs the demo in a scratch folder of its own, PNG
// writing, child processes with their standard streams on pipes or a pseudo-terminal, and the
// probe's JSON read with nlohmann::json.
#pragma once

#include <png.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "png_reader.h"
#include "test_names.h"

namespace demo_test {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

// Each test gets an empty folder of its own under the scratch folder.
class Demo : public testing::Test {
 protected:
  void SetUp() override;

  // Runs the demo through the shell with `arguments`, its output and errors captured.
  Outcome run(const std::string& arguments) const;

  static std::string slurp(const std::string& path);

  // Files in the scratch folder other than `keep`.
  std::vector<std::string> files_except(const std::vector<std::string>& keep) const;

  std::string path(const char* name) const { return (dir / name).string(); }

  fs::path dir;
};

// Writes a PNG of the given colour type and depth with libpng. `samples` holds the channel values
// row by row (palette indices for a palette image), each 8 or 16 bits big-endian as PNG stores it.
// `before_header` may add chunks before the header is written.
void write_test_png(const std::string& path, int width, int height, int colour_type, int depth,
                    const std::vector<std::uint8_t>& samples,
                    const std::vector<png_color>& palette = {},
                    const std::vector<png_byte>& palette_alpha = {},
                    const std::function<void(png_structp, png_infop)>& before_header = {});

// A chunk of a PNG made byte by byte; `bad_crc` gives it a CRC that does not match.
struct Chunk {
  const char* type;
  std::vector<std::uint8_t> data;
  bool bad_crc = false;
};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v);  // big-endian, as PNG has it

// Writes the PNG signature and `chunks`, each with its length and CRC.
void write_png_of(const std::string& path, const std::vector<Chunk>& chunks);

// An IHDR chunk's data: deflate, adaptive filtering, no interlace.
std::vector<std::uint8_t> header_chunk(std::uint32_t width, std::uint32_t height, int depth,
                                       int colour_type);

// A 2 × 2 opaque RGB image with four distinct colours.
constexpr std::uint8_t c00[3] = {200, 10, 20}, c10[3] = {30, 220, 40}, c01[3] = {50, 60, 230},
                       c11[3] = {250, 250, 5};

void write_quad(const std::string& path);

// A file's bytes; empty if it cannot be read.
std::string read_file(const std::string& path);

// The texels of a decoded image as RGBA, 4 bytes each, as the demo writes them.
std::vector<std::uint8_t> rgba_of(const texture_demo::Bgra_Image& image);

// A PNG's IDAT chunks joined and inflated with zlib: each row's filter type and filtered bytes.
// Empty when there is no such stream.
std::vector<std::uint8_t> inflated_idat(const std::string& path);

// Decodes an 8-bit RGB or RGBA PNG with png_decode.py, which uses Python's zlib and no libpng: it
// checks the chunks, their CRCs and the zlib stream's Adler-32, and gives the pixels as RGBA
// (alpha 255 for RGB) and
// each IDAT chunk's length. Returns an empty string, or what went wrong.
std::string decode_outside(const std::string& path, std::vector<std::uint8_t>& rgba,
                           std::vector<std::size_t>& idat_lengths);

// Texel (x, y) of a decoded image as red, green, blue, alpha.
std::array<int, 4> pixel(const texture_demo::Bgra_Image& image, int x, int y);
inline std::array<int, 4> opaque(const std::uint8_t* c) { return {c[0], c[1], c[2], 255}; }

// Child processes with their standard streams where a test wants them: a pipe, a terminal, or
// nothing.
constexpr int on_terminal = -2;

struct Ending {
  bool exited;
  int code;  // the exit status, or the signal that ended the process
  friend bool operator==(const Ending& a, const Ending& b) {
    return a.exited == b.exited && a.code == b.code;
  }
  friend std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << (e.exited ? "exit status " : "killed by signal ") << e.code;
  }
};

inline Ending exit_status(int code) { return {true, code}; }
Ending ending_of(int status);
Ending wait_for(pid_t pid);

struct Pipe {
  int reader = -1, writer = -1;
  Pipe();
  ~Pipe();
  void close_writer();
};

// The far side of a pseudo-terminal, which a child opens as its controlling terminal.
struct Terminal {
  Terminal();
  ~Terminal();
  int master;
  std::string slave;
};

// Everything up to end of file; a terminal whose child side is closed reads as an error, EIO.
std::string read_all(int fd);

// Everything a terminal shows until `seen` appears or the child closes it.
std::string read_terminal_until(int master, const std::string& seen);

// Starts the demo with `arguments`, standard input from /dev/null and standard output and error
// on `out` and `err` (descriptors, -1 for /dev/null, or on_terminal). `in_child` runs in the child
// just before the demo replaces it.
pid_t start_demo(const std::vector<std::string>& arguments, int out, int err,
                 const std::string& terminal = "", const std::function<void()>& in_child = {});

// Drops root to the user nobody, so that file permissions apply to the demo as to any user.
void become_nobody();

// Reports names made in a folder.
class Watched_Folder {
 public:
  explicit Watched_Folder(const fs::path& folder);
  ~Watched_Folder();
  Watched_Folder(const Watched_Folder&) = delete;
  Watched_Folder& operator=(const Watched_Folder&) = delete;
  bool ready() const { return fd_ >= 0; }

  // Waits until a name appears in the folder and returns true, or until `pid` ends: false, with
  // its ending in `early`.
  bool wait_for_new_name(pid_t pid, Ending& early) const;

 private:
  int fd_;
};

// The probe's JSON, read by nlohmann::json.
using Json = nlohmann::json;

// `text` as one JSON value, read strictly: an empty string, or what is wrong with it. A key given
// twice in one object, which the library would take silently, is wrong too.
std::string parse_json(const std::string& text, Json& out);

}  // namespace demo_test
