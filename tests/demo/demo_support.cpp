/*
 * Runs the demo as a child process and makes or reads the files and streams around it. Demo::run
 * goes through the shell and waits, while start_demo forks and returns at once, leaving the caller
 * to read a Pipe or Terminal and then reap the child. Test PNGs come from libpng through
 * write_test_png, or chunk by chunk through write_png_of. Results are examined as raw bytes by
 * inflated_idat, by a Python script through decode_outside, or as texels through rgba_of and
 * pixel.
 */
#include "demo_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace demo_test {

void Demo::SetUp() {
  // The test's name is used without its suite, so tests that share a name share a folder and must
  // not run at the same time.
  dir = fs::path(ORVIK5_TEXTURE_TEST_SCRATCH) /
        testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
}

// The arguments reach the shell unquoted, so the caller must quote what it would split or expand.
// The two capture files are removed once read, so files_except does not list them afterwards.
Outcome Demo::run(const std::string& arguments) const {
  const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
  const std::string command = std::string("'") + ORVIK5_TEXTURE_DEMO_PATH + "' " + arguments +
                              " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  fs::remove(out);
  fs::remove(err);
  return result;
}

std::string Demo::slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Subfolders count too, without their contents. The order is the directory's own and unspecified,
// so sort before comparing several names.
std::vector<std::string> Demo::files_except(const std::vector<std::string>& keep) const {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) found.push_back(name);
  }
  return found;
}

void write_test_png(const std::string& path, int width, int height, int colour_type, int depth,
                    const std::vector<std::uint8_t>& samples, const std::vector<png_color>& palette,
                    const std::vector<png_byte>& palette_alpha,
                    const std::function<void(png_structp, png_infop)>& before_header) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_check_for_invalid_index(png, 1);  // a test may want indices past the palette's end
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // rows past libpng's 10^6 too
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  // Runs before png_write_info, so it can still add to info what must come ahead of the pixels.
  if (before_header) before_header(png, info);
  if (!palette_alpha.empty()) {
    png_set_tRNS(png, info, palette_alpha.data(), int(palette_alpha.size()), nullptr);
  }
  png_write_info(png, info);
  // The row length comes from the samples alone, so they must hold exactly `height` rows, and
  // `height` must not be zero. A 2 × 2 RGB image at 8 bits has 12 bytes, 6 to a row.
  const std::size_t row_bytes = samples.size() / std::size_t(height);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, &samples[std::size_t(y) * row_bytes]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void write_quad(const std::string& path) {
  std::vector<std::uint8_t> samples;
  for (const std::uint8_t* c : {c00, c10, c01, c11}) samples.insert(samples.end(), c, c + 3);
  write_test_png(path, 2, 2, PNG_COLOR_TYPE_RGB, 8, samples);
}

std::string read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes = read_all(fd);
  close(fd);
  return bytes;
}

// Swaps the first and third byte of each texel: 20, 10, 200, 255 becomes 200, 10, 20, 255.
std::vector<std::uint8_t> rgba_of(const texture_demo::Bgra_Image& image) {
  std::vector<std::uint8_t> rgba(image.texels.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = image.texels[i + 2];
    rgba[i + 1] = image.texels[i + 1];
    rgba[i + 2] = image.texels[i];
    rgba[i + 3] = image.texels[i + 3];
  }
  return rgba;
}

std::vector<std::uint8_t> inflated_idat(const std::string& path) {
  const std::string file = read_file(path);
  std::string stream;
  // Starts past the signature. Length, type and CRC take 12 bytes beside the data, so an IHDR of
  // 13 bytes at 8 puts the next chunk at 33. CRCs are skipped unchecked.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(file[at + i])); };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (file.compare(at + 4, 4, "IDAT") == 0) stream += file.substr(at + 8, length);
    at += 12 + std::size_t(length);
  }
  std::vector<std::uint8_t> out;
  z_stream z{};
  if (stream.empty() || inflateInit(&z) != Z_OK) return out;
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  std::vector<std::uint8_t> buffer(std::size_t(1) << 16);
  int result = Z_OK;
  // A stream cut short ends the loop with Z_BUF_ERROR once no progress is possible. Only
  // Z_STREAM_END keeps the output, so a partial result is dropped below.
  while (result == Z_OK) {
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) out.clear();
  return out;
}

std::string decode_outside(const std::string& path, std::vector<std::uint8_t>& rgba,
                           std::vector<std::size_t>& idat_lengths) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    return "python3 is missing (./run.sh installs it)";
  }
  const fs::path script = ORVIK5_TEXTURE_PNG_DECODE_SCRIPT;
  const std::string pixels = path + ".rgba", lengths = path + ".idat", errors = path + ".err";
  const std::string command = "python3 '" + script.string() + "' '" + path + "' '" + pixels +
                              "' >'" + lengths + "' 2>'" + errors + "'";
  const int status = std::system(command.c_str());
  std::string problem = read_file(errors);
  // Text on standard error counts as failure even with status 0, and a silent failure gets a
  // message here. The output arguments change only when `problem` stays empty.
  if (status != 0 && problem.empty()) problem = "png_decode.py failed";
  if (problem.empty()) {
    const std::string bytes = read_file(pixels);
    rgba.assign(bytes.begin(), bytes.end());
    std::istringstream list(read_file(lengths));
    idat_lengths.clear();
    for (std::size_t length; list >> length;) idat_lengths.push_back(length);
  }
  for (const std::string& made : {pixels, lengths, errors}) fs::remove(made);
  return problem;
}

// Nothing checks x and y, which must lie inside the image. At a width of 4, texel (1, 2) starts at
// byte (2 * 4 + 1) * 4 = 36.
std::array<int, 4> pixel(const texture_demo::Bgra_Image& image, int x, int y) {
  const std::uint8_t* p = &image.texels[(std::size_t(y) * std::size_t(image.width) + x) * 4];
  return {p[2], p[1], p[0], p[3]};
}

Ending ending_of(int status) {
  return WIFEXITED(status) ? Ending{true, WEXITSTATUS(status)} : Ending{false, WTERMSIG(status)};
}

Ending wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // An interrupted wait is repeated. Other errors, such as a child already reaped, give -1,
    // which is no signal's number.
    if (errno != EINTR) return {false, -1};
  }
  return ending_of(status);
}

Pipe::Pipe() {
  int fds[2];
  // Close-on-exec keeps the demo from inheriting either end; the copies that dup2 makes in
  // start_demo lack the flag and survive exec.
  if (pipe2(fds, O_CLOEXEC) == 0) reader = fds[0], writer = fds[1];
}
Pipe::~Pipe() {
  close_writer();
  if (reader >= 0) close(reader);
}
// The parent must call this before read_all, or its own writer keeps end of file from coming. The
// -1 makes a second call, from the destructor, harmless.
void Pipe::close_writer() {
  if (writer >= 0) close(writer);
  writer = -1;
}

// `master` is declared before `slave`, so it is initialised first and the name can be derived from
// it. grantpt and unlockpt must come before the other side is opened. A failure leaves `slave`
// empty.
Terminal::Terminal()
    : master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)),
      slave(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                ? std::string(ptsname(master))
                : std::string()) {}
Terminal::~Terminal() {
  if (master >= 0) close(master);
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, std::size_t(n));
  }
}

std::string read_terminal_until(int master, const std::string& seen) {
  std::string text;
  char buffer[4096];
  // The whole text is searched after each read, so a match split over two reads is found. The
  // result may run on past `seen`.
  while (text.find(seen) == std::string::npos) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  return text;
}

pid_t start_demo(const std::vector<std::string>& arguments, int out, int err,
                 const std::string& terminal, const std::function<void()>& in_child) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The new session has no controlling terminal, so on Linux the terminal opened below becomes it.
  setsid();
  // The signals as a shell gives them to a command it starts; one ignored here would stay
  // ignored across exec.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) std::signal(signal, SIG_DFL);
  const int null = open("/dev/null", O_RDWR);
  const int tty = terminal.empty() ? -1 : open(terminal.c_str(), O_RDWR);
  // on_terminal is negative too, so it must be tested before negative descriptors are turned into
  // /dev/null.
  const auto pick = [&](int fd) { return fd == on_terminal ? tty : fd < 0 ? null : fd; };
  if (null < 0 || (!terminal.empty() && tty < 0) || dup2(null, 0) < 0 || dup2(pick(out), 1) < 0 ||
      dup2(pick(err), 2) < 0) {
    // _exit skips the exit handlers and the unflushed stdio buffers copied from the test process.
    _exit(125);
  }
  if (in_child) in_child();
  std::vector<char*> argv{const_cast<char*>(ORVIK5_TEXTURE_DEMO_PATH)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(ORVIK5_TEXTURE_DEMO_PATH, argv.data());
  _exit(127);
}

void become_nobody() {
  if (getuid() != 0) return;
  // Groups go first, because after setuid the process may no longer change them. A failure ends
  // the calling process, so call this in a child, for instance as `in_child`.
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

// Names are reported from here on, so construct this before starting the demo. IN_CREATE does not
// cover renames. If either step fails, ready() is false.
Watched_Folder::Watched_Folder(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC)) {
  if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) {
    close(fd_);
    fd_ = -1;
  }
}
Watched_Folder::~Watched_Folder() {
  if (fd_ >= 0) close(fd_);
}
// its ending in `early`.
bool Watched_Folder::wait_for_new_name(pid_t pid, Ending& early) const {
  // Each turn gives the folder 20 ms, then looks at the child. The event stays unread, so a later
  // call returns true at once. Returning false has reaped the child, so wait_for can no longer do
  // so.
  for (;;) {
    pollfd event{fd_, POLLIN, 0};
    if (poll(&event, 1, 20) > 0) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      early = ending_of(status);
      return false;
    }
  }
}

std::string parse_json(const std::string& text, Json& out) {
  // A list for each open object lets a key recur at another depth: {"a":{"a":1}} passes, while
  // {"a":1,"a":2} reports a.
  std::vector<std::vector<std::string>> keys;  // of each object open, innermost last
  std::string duplicate;
  const auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end) keys.pop_back();
    if (event == Json::parse_event_t::key && !keys.empty()) {
      std::vector<std::string>& seen = keys.back();
      const std::string key = parsed.get<std::string>();
      if (std::find(seen.begin(), seen.end(), key) != seen.end() && duplicate.empty()) {
        duplicate = key;
      }
      seen.push_back(key);
    }
    return true;
  };
  try {
    // A syntax error throws before the assignment and leaves `out` as it was; after a duplicate
    // key it holds the parsed value.
    out = Json::parse(text, check);
  } catch (const Json::exception& e) {
    return e.what();
  }
  return duplicate.empty() ? "" : "the key '" + duplicate + "' twice in one object";
}

// The top byte goes first: 13 becomes 0, 0, 0, 13.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void write_png_of(const std::string& path, const std::vector<Chunk>& chunks) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Chunk& c : chunks) {
    // The CRC covers type and data but not the length, so these two are gathered first. `type`
    // needs at least four characters.
    std::vector<std::uint8_t> body(c.type, c.type + 4);
    body.insert(body.end(), c.data.begin(), c.data.end());
    put32(bytes, std::uint32_t(c.data.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    put32(bytes, std::uint32_t(crc32(0, body.data(), uInt(body.size()))) ^ (c.bad_crc ? 1u : 0u));
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> header_chunk(std::uint32_t width, std::uint32_t height, int depth,
                                       int colour_type) {
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  // These five bytes complete the 13 of an IHDR. No value is checked, so impossible headers can be
  // made too.
  header.insert(header.end(), {std::uint8_t(depth), std::uint8_t(colour_type), 0, 0, 0});
  return header;
}

}  // namespace demo_test
