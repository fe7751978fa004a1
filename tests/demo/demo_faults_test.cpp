// Promises that only show in rarer conditions: interlaced images, a terminal on standard input, a
// band whose rows come late, sticky folders as another user, a program without the demo's signal
// handlers, the CPU mask, long values in messages, a rename that fails, and chunks that libpng
// would let pass with a warning. A child that could hang is given a time limit, so that a hang
// fails the test instead of the run.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo_support.h"
#include "png_reader.h"
#include "png_writer.h"

namespace {

using namespace demo_test;

// Waits for `pid` for at most `seconds`; a child still running then is killed, and is `hung`.
Ending wait_at_most(pid_t pid, int seconds, bool& hung) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  hung = false;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return ending_of(status);
    if (std::chrono::steady_clock::now() > deadline) {
      hung = true;
      kill(pid, SIGKILL);
      return wait_for(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs `body` in a child process, which exits with what it returns.
pid_t in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// ---------------------------------------------------------------------------------------------
// Interlaced images: each Adam7 pass holds its own rows, so a pass counted wrong is a file
// refused or a picture scrambled.

struct Interlaced {
  const char* name;
  int colour_type, depth;
  friend void PrintTo(const Interlaced& f, std::ostream* out) { *out << f.name; }
};

const Interlaced interlaced_formats[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
};

class DemoInterlaced : public Demo, public testing::WithParamInterface<Interlaced> {};

// libpng's writer makes the passes; the texels read are those given, whatever the size, down to
// images too small for some passes to have any rows or columns.
TEST_P(DemoInterlaced, ReadsEveryPass) {
  const Interlaced& f = GetParam();
  const int channels = f.colour_type == PNG_COLOR_TYPE_RGB          ? 3
                       : f.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : f.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{
           {1, 1}, {2, 3}, {3, 5}, {5, 2}, {8, 8}, {9, 13}, {33, 17}, {64, 61}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    // Each texel's 8-bit channels, different from its neighbours' in every direction.
    std::vector<std::uint8_t> expected, rows;
    std::vector<std::size_t> starts;
    for (int y = 0; y < height; ++y) {
      starts.push_back(rows.size());
      std::uint8_t bits = 0;
      for (int x = 0; x < width; ++x) {
        std::uint8_t c[4];
        for (int k = 0; k < channels; ++k) c[k] = std::uint8_t(x * 37 + y * 91 + k * 71 + 13);
        if (f.depth == 1) c[0] = ((x ^ y ^ (x * y >> 1)) & 1) ? 255 : 0;
        const bool grey = channels <= 2;
        const std::uint8_t alpha = channels == 4 ? c[3] : channels == 2 ? c[1] : 255;
        expected.insert(expected.end(), {c[0], grey ? c[0] : c[1], grey ? c[0] : c[2], alpha});
        if (f.depth == 1) {
          bits = std::uint8_t(bits | (c[0] & 1) << (7 - x % 8));
          if (x % 8 == 7 || x + 1 == width) rows.push_back(std::exchange(bits, 0));
          continue;
        }
        for (int k = 0; k < channels; ++k) {
          if (f.depth == 16) rows.push_back(c[k]);  // c × 257: the nearest 8-bit value is c
          rows.push_back(c[k]);
        }
      }
    }
    const std::string file = path("interlaced.png");
    {
      std::FILE* out = std::fopen(file.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_init_io(png, out);
      png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), f.depth, f.colour_type,
                   PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      std::vector<png_bytep> pointers;
      for (const std::size_t start : starts) pointers.push_back(&rows[start]);
      png_write_image(png, pointers.data());  // all seven passes
      png_write_end(png, nullptr);
      png_destroy_write_struct(&png, &info);
      std::fclose(out);
    }
    ASSERT_EQ(read_file(file).at(28), 1) << "the file is not interlaced";
    texture_demo::Bgra_Image image;
    ASSERT_EQ(texture_demo::read_png(file, image), "");
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_TRUE(rgba_of(image) == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoInterlaced, testing::ValuesIn(interlaced_formats),
                         [](const testing::TestParamInfo<Interlaced>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Chunks that libpng calls benign errors and would pass over with a warning are refused: a tRNS
// chunk in an image that has an alpha channel is invalid.

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  put32(out, std::uint32_t(data.size()));
  out.insert(out.end(), body.begin(), body.end());
  put32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

TEST_F(Demo, RefusesATransparencyChunkBesideAnAlphaChannel) {
  struct Case {
    const char* name;
    int colour_type, channels;
    std::vector<std::uint8_t> transparency;  // the tRNS chunk's data: a grey or an RGB key
  };
  for (const Case& c : {Case{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 4, {0, 1, 0, 2, 0, 3}},
                        Case{"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2, {0, 7}}}) {
    for (const bool with_transparency : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (with_transparency ? " with tRNS" : " without tRNS"));
      std::vector<std::uint8_t> rows;  // 2 × 2, filter None
      for (int y = 0; y < 2; ++y) {
        rows.push_back(0);
        for (int i = 0; i < 2 * c.channels; ++i) rows.push_back(std::uint8_t(40 * y + 9 * i + 1));
      }
      std::vector<std::uint8_t> deflated(compressBound(uLong(rows.size())));
      uLongf deflated_size = uLongf(deflated.size());
      ASSERT_EQ(compress(deflated.data(), &deflated_size, rows.data(), uLong(rows.size())), Z_OK);
      deflated.resize(deflated_size);
      std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header;
      put32(header, 2);
      put32(header, 2);
      header.insert(header.end(), {8, std::uint8_t(c.colour_type), 0, 0, 0});
      put_chunk(file, "IHDR", header);
      if (with_transparency) put_chunk(file, "tRNS", c.transparency);
      put_chunk(file, "IDAT", deflated);
      put_chunk(file, "IEND", {});
      const std::string name = path("in.png");
      std::ofstream(name, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
      texture_demo::Bgra_Image image;
      const std::string error = texture_demo::read_png(name, image);
      if (!with_transparency) {
        EXPECT_EQ(error, "");
        continue;
      }
      EXPECT_NE(error.find("damaged"), std::string::npos) << error;
      EXPECT_NE(error.find("tRNS"), std::string::npos) << error;
      EXPECT_TRUE(image.texels.empty());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Standard input on a terminal holds no PNG: "--image -" is refused at once, not read from the
// keyboard.
TEST_F(Demo, RefusesAnImageFromATerminalWithoutWaiting) {
  const Terminal terminal;
  ASSERT_FALSE(terminal.slave.empty());
  Pipe err;
  const std::string slave = terminal.slave;
  const pid_t pid = start_demo({"--image", "-", "--out", path("out.png"), "--size", "8x8"}, -1,
                               err.writer, slave, [&] {
                                 const int tty = open(slave.c_str(), O_RDWR);
                                 if (tty < 0 || dup2(tty, STDIN_FILENO) < 0) _exit(125);
                               });
  err.close_writer();
  bool hung = false;
  const Ending ending = wait_at_most(pid, 30, hung);
  EXPECT_FALSE(hung) << "the demo waited on the terminal";
  const std::string message = read_all(err.reader);
  EXPECT_EQ(ending, exit_status(1)) << message;
  EXPECT_EQ(message,
            "texture_demo: cannot read standard input: it is a terminal (send a PNG file "
            "through a pipe)\n");
  EXPECT_EQ(files_except({}), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// A band whose rows come late holds back the file, but not the other threads: they run ahead as
// far as the window of bands allows and keep the last rows that the late band needs. 1024 × 4096
// on 3 threads is 16 bands of 256 rows; band 1's rows take 2 s, in which time the other threads
// fill the window.
TEST_F(Demo, WriterFinishesWhenOneBandsRowsComeLate) {
  constexpr int width = 1024, height = 4096, threads = 3;
  const int rows = texture_demo::band_rows(width);
  ASSERT_EQ(rows, 256);
  ASSERT_EQ(texture_demo::writer_threads(width, height, threads), threads);
  const auto colour = [](int x, int y, int k) {
    return std::uint8_t(k == 0 ? x : k == 1 ? y : k == 2 ? x / 256 + y / 256 * 4 : 255);
  };
  const std::string out = path("out.png");
  const pid_t pid = in_child([&] {
    const std::string error = texture_demo::write_png(
        out, width, height, threads, [&](int first, int count, std::vector<std::uint8_t>& rgba) {
          if (first == rows) std::this_thread::sleep_for(std::chrono::seconds(2));
          for (int y = first; y < first + count; ++y) {
            for (int x = 0; x < width; ++x) {
              for (int k = 0; k < 4; ++k) {
                rgba[(std::size_t(y - first) * width + std::size_t(x)) * 4 + std::size_t(k)] =
                    colour(x, y, k);
              }
            }
          }
        });
    return error.empty() ? 0 : 1;
  });
  bool hung = false;
  const Ending ending = wait_at_most(pid, 60, hung);
  ASSERT_FALSE(hung) << "the writer never finished";
  ASSERT_EQ(ending, exit_status(0));
  texture_demo::Bgra_Image image;
  ASSERT_EQ(texture_demo::read_png(out, image), "");
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<int, 4> p = pixel(image, x, y);
      for (int k = 0; k < 4; ++k) wrong += p[std::size_t(k)] != colour(x, y, k);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------------------------
// In a sticky folder, the file's owner, the folder's owner and root may replace a file; anyone
// else is refused before anything is written. The kernel keeps the same rule for the rename.
TEST_F(Demo, ReplacesAFileInAStickyFolderAsTheRuleAllows) {
  if (getuid() != 0) {
    GTEST_SKIP() << "needs root, to give files to another user and to run the demo as nobody: "
                    "the sticky-folder rule goes untested";
  }
  constexpr uid_t root = 0, nobody = 65534;
  struct Case {
    const char* who;
    uid_t user, folder_owner, file_owner;
    bool allowed;
  };
  const Case cases[] = {
      {"nobody in nobody's folder, root's file", nobody, nobody, root, true},
      {"nobody in root's folder, nobody's file", nobody, root, nobody, true},
      {"nobody in nobody's folder, nobody's file", nobody, nobody, nobody, true},
      {"nobody in root's folder, root's file", nobody, root, root, false},
      {"root in nobody's folder, nobody's file", root, nobody, nobody, true},
      {"root in root's folder, nobody's file", root, root, nobody, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const fs::path folder = dir / "shared", out = folder / "out.png";
    fs::remove_all(folder);
    fs::create_directory(folder);
    std::ofstream(out) << "old";
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    ASSERT_EQ(chown(out.c_str(), c.file_owner, c.file_owner), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    Pipe err;
    const pid_t pid = start_demo({"--out", out.string(), "--size", "8x8", "--quiet"}, -1,
                                 err.writer, "", c.user == nobody ? become_nobody : nullptr);
    err.close_writer();
    const std::string message = read_all(err.reader);
    const Ending ending = wait_for(pid);
    if (c.allowed) {
      EXPECT_EQ(ending, exit_status(0)) << message;
      EXPECT_EQ(message, "");
      EXPECT_EQ(slurp(out.string()).substr(0, 4), "\x89PNG");
    } else {
      EXPECT_EQ(ending, exit_status(1));
      EXPECT_NE(message.find("is sticky and the file is another user's"), std::string::npos)
          << message;
      EXPECT_EQ(slurp(out.string()), "old");
    }
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(folder)) {
      inside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(inside, std::vector<std::string>{"out.png"});
  }
}

// ---------------------------------------------------------------------------------------------
// The writer holds signals back only for the demo's handlers: a program that writes a picture
// without clean_up_on_signals is stopped by SIGINT as before.
TEST_F(Demo, WriterLeavesSignalsAloneWithoutTheHandlers) {
  Pipe written;
  const std::string out = path("out.png");
  const pid_t pid = in_child([&] {
    std::signal(SIGINT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const std::string error =
        texture_demo::write_png(out, 64, 64, 2, [](int, int, std::vector<std::uint8_t>& rgba) {
          std::fill(rgba.begin(), rgba.end(), std::uint8_t(200));
        });
    if (!error.empty()) return 2;
    if (write(written.writer, "w", 1) != 1) return 2;
    for (int i = 0; i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 3;  // SIGINT did not stop it
  });
  written.close_writer();
  char byte = 0;
  ASSERT_EQ(read(written.reader, &byte, 1), 1) << "the picture was not written";
  kill(pid, SIGINT);
  bool hung = false;
  EXPECT_EQ(wait_at_most(pid, 60, hung), (Ending{false, SIGINT}));
  EXPECT_TRUE(fs::is_regular_file(out));
}

// ---------------------------------------------------------------------------------------------
// A value echoed in a message is cut after its 60th character, and the cut is marked: a value of
// 60 characters is shown whole.
TEST_F(Demo, CutsAnEchoedValueAfter60Characters) {
  for (const std::size_t length : {1, 59, 60, 61, 62, 200}) {
    std::string value;
    for (std::size_t i = 0; i < length; ++i) value += char('a' + i % 26);
    const std::string shown = length <= 60 ? value : value.substr(0, 60) + "...";
    SCOPED_TRACE(std::to_string(length) + " characters");
    const Outcome r = run("--kind " + value + " --out '" + path("out.png") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "texture_demo: --kind wants simple or complex, got '" + shown + "'\n");
  }
}

// ---------------------------------------------------------------------------------------------
// A rename that fails, after every check before it passed, leaves no temporary file and the old
// file as it was. The rename is made to fail by a library loaded into the demo.
#ifdef ORVIK5_TEXTURE_LAST_STEPS
TEST_F(Demo, LeavesNoTemporaryFileWhenTheRenameFails) {
  for (const bool replaces : {false, true}) {
    SCOPED_TRACE(replaces ? "replacing a file" : "a new file");
    const std::string out = path("out.png");
    fs::remove(out);
    if (replaces) std::ofstream(out) << "old";
    Pipe err;
    const pid_t pid =
        start_demo({"--out", out, "--size", "64x64", "--quiet"}, -1, err.writer, "", [] {
          setenv("ORVIK5_TEXTURE_FAIL_RENAME", std::to_string(EIO).c_str(), 1);
          setenv("LD_PRELOAD", ORVIK5_TEXTURE_LAST_STEPS, 1);
        });
    err.close_writer();
    const std::string message = read_all(err.reader);
    EXPECT_EQ(wait_for(pid), exit_status(1)) << message;
    EXPECT_EQ(message.rfind("texture_demo: cannot write ", 0), 0u) << message;
    EXPECT_NE(message.find(out), std::string::npos) << message;
    const std::string reason = std::string(": ") + std::strerror(EIO) + "\n";
    EXPECT_TRUE(message.size() > reason.size() &&
                message.compare(message.size() - reason.size(), reason.size(), reason) == 0)
        << message;
    EXPECT_EQ(files_except({"out.png"}), std::vector<std::string>{}) << "a temporary file is left";
    if (replaces) {
      EXPECT_EQ(slurp(out), "old");
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
  }
}
#endif

}  // namespace
