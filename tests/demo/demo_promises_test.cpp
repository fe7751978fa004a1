// What the demo promises at its edges: an exit status that tells which file is in place, whatever
// fails or comes after the rename; every file name in a message shown whole and with no control
// byte, as the shell quotes it; and reasons that say what is wrong with a PNG that is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "demo_support.h"
#include "png_reader.h"
#include "safe_output.h"

namespace {

using namespace demo_test;

// What a run of the demo gave: how it ended and what it printed.
struct Demo_Run {
  Ending ending;
  std::string out, err;
};

// Runs the demo with `arguments` as they are, with no shell between to read them.
Demo_Run run_demo(const std::vector<std::string>& arguments,
                  const std::function<void()>& in_child = {}) {
  Pipe out, err;
  const pid_t pid = start_demo(arguments, out.writer, err.writer, "", in_child);
  out.close_writer();
  err.close_writer();
  Demo_Run r{{}, read_all(out.reader), read_all(err.reader)};
  r.ending = wait_for(pid);
  return r;
}

bool is_png(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// Bytes that a terminal would take as anything but a character: all but printable ASCII and the
// newline.
std::size_t first_control_byte(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c >= 0x7F) return i;
  }
  return std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// The exit status: 0, the new file is in place; 1 or 128 + N, the old one is.

#ifdef ORVIK5_TEXTURE_FAIL_ALLOCATIONS
// Every allocation on the thread that writes the file and prints the legend made to fail in turn,
// on a small render that prints the "wrote" line and the legend: the run either succeeds whole
// (status 0, the new picture, the whole legend) or fails whole (status 1, one line, the old file),
// never status 1 with the new file in place.
TEST_F(Demo, TellsTheTruthAboutTheFileWhicheverAllocationFails) {
  write_quad(path("in.png"));
  const fs::path out = dir / "out.png";
  for (const bool from_image : {false, true}) {
    SCOPED_TRACE(from_image ? "with --image" : "the built-in grid");
    std::vector<std::string> arguments = {"--out", out.string(), "--size",
                                          "64x64", "--threads",  "2"};
    if (from_image) arguments.insert(arguments.end(), {"--image", path("in.png")});
    const auto failing = [&](const std::string& mode) {
      return [mode] {
        setenv("ORVIK5_TEXTURE_FAIL_ALLOCATIONS", mode.c_str(), 1);
        setenv("LD_PRELOAD", ORVIK5_TEXTURE_FAIL_ALLOCATIONS, 1);
      };
    };
    const Demo_Run whole = run_demo(arguments, failing("count:" + path("count")));
    ASSERT_EQ(whole.ending, exit_status(0)) << whole.err;
    ASSERT_EQ(whole.err.rfind("texture_demo: wrote '" + out.string() + "' (64 x 64) from ", 0), 0u)
        << whole.err;
    ASSERT_NE(whole.err.find("  bottom right    "), std::string::npos) << whole.err;
    const std::string picture = slurp(out.string());
    ASSERT_TRUE(is_png(picture));
    long all = 0, on_main = 0;
    int threads = 0;
    ASSERT_EQ(std::sscanf(slurp(path("count")).c_str(), "%ld %d %ld", &all, &threads, &on_main), 3);
    ASSERT_GT(on_main, 50);
    fs::remove(path("count"));
    int succeeded = 0, failed = 0;
    for (long n = 1; n <= on_main + 5; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(on_main));
      std::ofstream(out) << "old";
      const Demo_Run r = run_demo(arguments, failing("main_nth:" + std::to_string(n)));
      if (r.ending == exit_status(0)) {
        ++succeeded;
        EXPECT_TRUE(slurp(out.string()) == picture) << "not the picture";
        EXPECT_EQ(r.err, whole.err);
      } else {
        ++failed;
        EXPECT_EQ(r.ending, exit_status(1)) << r.err;
        EXPECT_EQ(r.err.rfind("texture_demo: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(slurp(out.string()) == "old") << "status 1 with the new file in place";
      }
      EXPECT_EQ(files_except({"in.png"}), std::vector<std::string>{"out.png"});
      if (HasFailure()) return;
    }
    // The shim reached the run: most allocations failed it, and the last few came after it.
    EXPECT_GT(failed, 50);
    EXPECT_GT(succeeded, 0);
  }
}
#endif

#ifdef ORVIK5_TEXTURE_LAST_STEPS
// A signal that comes once the picture is complete no longer ends the run: just before the rename
// that puts it in place, as the rename returns, or as the demo says what it wrote, to a file, to
// standard output or to the null device. The signals are held from before the rename, or from
// the last byte written where there is none, until the demo exits, so the status is 0, and the
// new file is in place, the temporary one gone.
TEST_F(Demo, FinishesWhenASignalComesOnceThePictureIsComplete) {
  const fs::path out = dir / "out.png";
  const struct {
    const char* output;
    const char* step;  // see last_steps.cpp
  } cases[] = {{"out.png", "before_rename"},
               {"out.png", "after_rename"},
               {"out.png", "wrote"},
               {"-", "wrote"},
               {"/dev/null", "wrote"}};
  for (const auto& c : cases) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(c.output) + ", at " + c.step + ", signal " + std::to_string(signal));
      const bool to_file = c.output == std::string("out.png");
      std::ofstream(out) << "old";
      const std::string mode = std::string(c.step) + ":" + std::to_string(signal);
      const Demo_Run r =
          run_demo({"--out", to_file ? out.string() : c.output, "--size", "64x64"}, [&] {
            setenv("ORVIK5_TEXTURE_SIGNAL_AT", mode.c_str(), 1);
            setenv("ORVIK5_TEXTURE_SIGNAL_AT_SEEN", path("seen").c_str(), 1);
            setenv("LD_PRELOAD", ORVIK5_TEXTURE_LAST_STEPS, 1);
          });
      EXPECT_TRUE(fs::exists(path("seen"))) << "no signal was sent";
      fs::remove(path("seen"));
      EXPECT_EQ(r.ending, exit_status(0)) << r.err;
      EXPECT_EQ(r.err.rfind("texture_demo: wrote ", 0), 0u) << r.err;
      if (to_file) {
        EXPECT_TRUE(is_png(slurp(out.string())));
      } else {
        EXPECT_EQ(slurp(out.string()), "old");
      }
      if (c.output == std::string("-")) {
        EXPECT_TRUE(is_png(r.out));
        EXPECT_EQ(r.out.substr(r.out.size() - 8), std::string("IEND\xae\x42\x60\x82", 8));
      }
      EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
    }
  }
}
#endif

// Standard error a pipe that nobody reads: the line that names the file written fails, and the
// run still ends with status 0, the new file in place, rather than being ended by SIGPIPE.
TEST_F(Demo, FinishesWhenNobodyReadsTheLegend) {
  const fs::path out = dir / "out.png";
  std::ofstream(out) << "old";
  Pipe err;
  close(err.reader);
  err.reader = -1;
  const pid_t pid = start_demo({"--out", out.string(), "--size", "64x64"}, -1, err.writer, "",
                               [] { std::signal(SIGPIPE, SIG_DFL); });
  err.close_writer();
  EXPECT_EQ(wait_for(pid), exit_status(0));
  EXPECT_TRUE(is_png(slurp(out.string())));
  EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
}

// ---------------------------------------------------------------------------------------------
// Names in messages: whole, quoted as the shell would read them back, no control byte.

// Each written from the rule: single quotes; a run of other bytes than printable ASCII in $'...'
// with C's escapes, octal where C has no letter; a single quote as '\''.
TEST(QuotedName, FollowsTheShellsQuoting) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"plain.png", "'plain.png'"},
      {"", "''"},
      {"a b $x `y` \"z\" \\ * ~ #", "'a b $x `y` \"z\" \\ * ~ #'"},
      {"\x1b[31mX.png", "''$'\\033''[31mX.png'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"cr\r", "'cr'$'\\r'"},
      {std::string("\a\b\t\n\v\f\r", 7), "''$'\\a\\b\\t\\n\\v\\f\\r'"},
      {std::string("n\0", 2) + "\x01\x06\x0e\x1f\x7f", "'n'$'\\000\\001\\006\\016\\037\\177'"},
      {"caf\xc3\xa9.png", "'caf'$'\\303\\251''.png'"},
      {"\xff", "''$'\\377'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"\x01'x", "''$'\\001'\\''x'"},
      {"x'\x01", "'x'\\'''$'\\001'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texture_demo::quoted(c.name), c.shown);
  }
}

// The name "a", a byte, "b", for every byte but NUL and '/', and the byte alone: what is shown is
// printable ASCII only, bash reads it back as the name, and where the name holds no single quote
// (which coreutils puts in double quotes instead) it is what coreutils' ls shows in the C locale.
TEST_F(Demo, QuotesEveryByteAsTheShellReadsItBack) {
  std::vector<std::string> names;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    const std::string b(1, char(byte));
    names.push_back("a" + b + "b");
    names.push_back(b);
  }
  std::string script = "printf '%s\\0'";
  std::string listing =
      "cd '" + dir.string() + "' && LC_ALL=C ls -1 -U -d --quoting-style=shell-escape-always --";
  for (const std::string& name : names) {
    const std::string shown = texture_demo::quoted(name);
    EXPECT_EQ(first_control_byte(shown), std::string::npos) << shown;
    script += " " + shown;
    if (name.find('\'') == std::string::npos) {
      if (name != "." && name != "..") std::ofstream(dir / name);
      listing += " " + shown;
    }
  }
  std::ofstream(path("script.sh")) << script;
  const std::string read_back = path("read_back");
  ASSERT_EQ(std::system(("bash '" + path("script.sh") + "' >'" + read_back + "'").c_str()), 0);
  const std::string back = slurp(read_back);
  std::vector<std::string> got;
  for (std::size_t at = 0, end; (end = back.find('\0', at)) != std::string::npos; at = end + 1) {
    got.push_back(back.substr(at, end - at));
  }
  EXPECT_EQ(got, names);

  const std::string listed = path("listed");
  std::ofstream(path("list.sh")) << listing;
  ASSERT_EQ(std::system(("bash '" + path("list.sh") + "' >'" + listed + "'").c_str()), 0);
  std::ifstream lines(listed);
  for (const std::string& name : names) {
    if (name.find('\'') != std::string::npos) continue;
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, texture_demo::quoted(name));
  }
}

// Every message that names a file, the output or the image, shows the name quoted: no escape or
// carriage return of the name reaches the terminal, and the whole name is there.
TEST_F(Demo, ShowsNamesInMessagesQuoted) {
  const std::string odd = "\x1b[31mX\r\n.png";  // an escape, a carriage return, a newline
  const std::string odd_shown = "'$'\\033''[31mX'$'\\r\\n''.png'";  // after the folder's part
  const std::string folder = "'" + dir.string() + "/";
  write_quad(path(odd.c_str()));
  write_png_of(path("cut\x1b.png"), {{"IHDR", header_chunk(2, 2, 8, PNG_COLOR_TYPE_RGB)}});
  // The probe's explanation names its image as the messages do.
  const Demo_Run probe = run_demo({"--image", path(odd.c_str()), "--probe", "0,0"});
  EXPECT_EQ(probe.ending, exit_status(0)) << probe.err;
  EXPECT_NE(probe.out.find("\n  image     " + folder + odd_shown + ", 2 x 2 texels\n"),
            std::string::npos)
      << probe.out;
  EXPECT_EQ(first_control_byte(probe.out), std::string::npos) << probe.out;
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // the start of standard error
  } cases[] = {
      {"an output in no folder",
       {"--out", "/nonexistent/" + odd, "--size", "8x8"},
       1,
       "texture_demo: cannot write '/nonexistent/" + odd_shown},
      {"an image that is missing",
       {"--image", path("no\x1b.png"), "--size", "8x8", "--out", path("out.png")},
       1,
       "texture_demo: cannot read " + folder + "no'$'\\033''.png': "},
      {"an image that is damaged",
       {"--image", path("cut\x1b.png"), "--size", "8x8", "--out", path("out.png")},
       1,
       "texture_demo: " + folder + "cut'$'\\033''.png' is truncated or damaged ("},
      {"the output and the image written",
       {"--image", path(odd.c_str()), "--size", "8x8", "--out", path(odd.c_str())},
       0,
       "texture_demo: wrote " + folder + odd_shown + " (8 x 8) from " + folder + odd_shown +
           " (2 x 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Demo_Run r = run_demo(c.arguments);
    EXPECT_EQ(r.ending, exit_status(c.status)) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(first_control_byte(r.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// ---------------------------------------------------------------------------------------------
// The reasons for refusing a PNG.

// A 7 × 5 RGBA image's rows, filter type None, as one zlib stream.
std::vector<std::uint8_t> image_stream(std::vector<std::uint8_t>& rgba) {
  constexpr int width = 7, height = 5;
  rgba.clear();
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t texel[4] = {std::uint8_t(30 * x), std::uint8_t(40 * y), 200, 255};
      rows.insert(rows.end(), texel, texel + 4);
      rgba.insert(rgba.end(), texel, texel + 4);
    }
  }
  std::vector<std::uint8_t> out(compressBound(uLong(rows.size())));
  uLongf length = uLongf(out.size());
  EXPECT_EQ(compress2(out.data(), &length, rows.data(), uLong(rows.size()), 9), Z_OK);
  out.resize(length);
  return out;
}

Chunk text_chunk(const char* type = "tEXt") { return {type, {'k', 0, 'v'}}; }

// IDAT chunks must follow one another: another chunk between two of them is named as the fault,
// wherever the stream is cut and whatever the chunk, in a file or through a pipe. A stream that
// stops at another chunk with no IDAT chunk after it is cut short.
TEST_F(Demo, SaysThatIdatChunksMustBeConsecutive) {
  std::vector<std::uint8_t> rgba;
  const std::vector<std::uint8_t> stream = image_stream(rgba);
  const auto part = [&](std::size_t from, std::size_t to) {
    return Chunk{"IDAT", {stream.begin() + long(from), stream.begin() + long(to)}};
  };
  const std::size_t size = stream.size(), half = size / 2;
  const Chunk header{"IHDR", header_chunk(7, 5, 8, PNG_COLOR_TYPE_RGB_ALPHA)}, end{"IEND", {}};
  const char* const apart = "the IDAT chunks are not consecutive: tEXt comes between two of them";
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
    std::string reason;  // empty: a valid file
  } cases[] = {
      {"consecutive", {header, part(0, half), part(half, size), end}, ""},
      {"text in the stream", {header, part(0, half), text_chunk(), part(half, size), end}, apart},
      {"text in the checksum",
       {header, part(0, size - 2), text_chunk(), part(size - 2, size), end},
       apart},
      {"two chunks in the stream",
       {header, part(0, half), text_chunk(), text_chunk("zTXt"), part(half, size), end},
       apart},
      {"a large chunk in the stream",
       {header, part(0, half), Chunk{"tEXt", std::vector<std::uint8_t>(100000, 'x')},
        part(half, size), end},
       apart},
      {"a chunk of no name in the stream",
       {header, part(0, half), text_chunk("t3Xt"), part(half, size), end},
       "the IDAT chunks are not consecutive: another chunk comes between two of them"},
      {"text after the whole stream, then data",
       {header, part(0, size), text_chunk(), part(0, 4), end},
       apart},
      {"text after the whole stream, then an empty IDAT",
       {header, part(0, size), text_chunk(), part(0, 0), end},
       apart},
      {"text after the whole stream", {header, part(0, size), text_chunk(), end}, ""},
      {"the stream cut short at text",
       {header, part(0, half), text_chunk(), end},
       "IDAT: the zlib stream is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_png_of(path("in.png"), c.chunks);
    texture_demo::Bgra_Image image;
    const std::string message = texture_demo::read_png(path("in.png"), image);
    if (c.reason.empty()) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(rgba_of(image), rgba);
      continue;
    }
    EXPECT_EQ(message, "'" + path("in.png") + "' is truncated or damaged (" + c.reason + ")");
    // Through a pipe, which the reader reads on as it comes to find the next IDAT chunk.
    const int status =
        std::system(("cat '" + path("in.png") +
                     "' | '" ORVIK5_TEXTURE_DEMO_PATH "' --probe 0,0 --image - >/dev/null 2>'" +
                     path("err") + "'")
                        .c_str());
    EXPECT_EQ(ending_of(status), exit_status(1));
    EXPECT_EQ(slurp(path("err")),
              "texture_demo: standard input is truncated or damaged (" + c.reason + ")\n");
  }
}

// libpng keeps at most 998 text and sPLT chunks of a file, against files made to exhaust memory:
// a valid file with more is refused for that, in words that say so, and not as damage. Chunks that
// libpng does not keep count for nothing.
TEST_F(Demo, SaysWhenAFileHasTooManyAncillaryChunks) {
  std::vector<std::uint8_t> rgba;
  const std::vector<std::uint8_t> stream = image_stream(rgba);
  const struct {
    const char* name;
    int text, compressed, private_chunks;
    const char* refused_at;  // nullptr: read
  } cases[] = {
      {"998 text chunks", 998, 0, 0, nullptr},
      {"999 text chunks", 999, 0, 0, "tEXt"},
      {"500 text and 499 compressed text chunks", 500, 499, 0, "zTXt"},
      {"2000 private chunks", 0, 0, 2000, nullptr},
  };
  std::vector<std::uint8_t> compressed_text = {'k', 0, 0};
  {
    const std::uint8_t v = 'v';
    std::vector<std::uint8_t> z(compressBound(1));
    uLongf length = uLongf(z.size());
    ASSERT_EQ(compress2(z.data(), &length, &v, 1, 9), Z_OK);
    compressed_text.insert(compressed_text.end(), z.begin(), z.begin() + long(length));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Chunk> chunks = {{"IHDR", header_chunk(7, 5, 8, PNG_COLOR_TYPE_RGB_ALPHA)}};
    for (int i = 0; i < c.text; ++i) chunks.push_back(text_chunk());
    for (int i = 0; i < c.compressed; ++i) chunks.push_back({"zTXt", compressed_text});
    for (int i = 0; i < c.private_chunks; ++i) chunks.push_back({"prVt", {1, 2, 3}});
    chunks.push_back({"IDAT", stream});
    chunks.push_back({"IEND", {}});
    write_png_of(path("in.png"), chunks);
    texture_demo::Bgra_Image image;
    const std::string message = texture_demo::read_png(path("in.png"), image);
    if (!c.refused_at) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(rgba_of(image), rgba);
    } else {
      EXPECT_EQ(message, "'" + path("in.png") +
                             "' has too many ancillary chunks: libpng reads at most 998 text and "
                             "sPLT chunks in a file (" +
                             c.refused_at + ": no space in chunk cache)");
      EXPECT_EQ(image.texels.size(), 0u);
    }
  }
}

}  // namespace
