// Where the picture goes: only ever a regular file the user may write, written under a name
// nobody can guess, and nothing left behind when the demo is interrupted.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "demo_support.h"

namespace {

using namespace demo_test;

struct Not_A_File {
  const char* name;
  bool (*make)(const fs::path& at);  // false when this system does not let the test make one
  fs::file_type type;
  friend void PrintTo(const Not_A_File& c, std::ostream* out) { *out << c.name; }
};

bool make_socket(const fs::path& at) {
  // A socket's path is short (108 bytes): bind the bare name from inside its folder.
  const int here = open(".", O_RDONLY | O_CLOEXEC);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = at.filename().string();
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  bool made = here >= 0 && s >= 0 && chdir(at.parent_path().c_str()) == 0 &&
              bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (here >= 0 && fchdir(here) != 0) made = false;
  if (s >= 0) close(s);
  if (here >= 0) close(here);
  return made;
}

const Not_A_File not_files[] = {
    {"fifo", [](const fs::path& at) { return mkfifo(at.c_str(), 0644) == 0; }, fs::file_type::fifo},
    {"character_device",
     [](const fs::path& at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
     fs::file_type::character},
    {"socket", make_socket, fs::file_type::socket},
    {"folder", [](const fs::path& at) { return mkdir(at.c_str(), 0755) == 0; },
     fs::file_type::directory},
};

class Demo_Not_A_File : public Demo, public testing::WithParamInterface<Not_A_File> {};

// Named directly or through a symbolic link, it is refused and stays as it was.
TEST_P(Demo_Not_A_File, IsRefusedAsOutputAndLeftAsItWas) {
  const Not_A_File& c = GetParam();
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a symbolic link" : "named directly");
    const fs::path thing = dir / (through_link ? "thing" : "out.png");
    if (!c.make(thing)) GTEST_SKIP() << "cannot make a " << c.name << ": " << std::strerror(errno);
    if (through_link) fs::create_symlink("thing", dir / "out.png");
    const Outcome r = run("--out '" + path("out.png") + "' --size 8x8");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("texture_demo: cannot write '" + path("out.png") + "': not a regular file"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(fs::symlink_status(thing).type(), c.type);
    EXPECT_EQ(fs::is_symlink(dir / "out.png"), through_link);
    EXPECT_EQ(files_except({"out.png", "thing"}), std::vector<std::string>{});
    fs::remove(dir / "out.png");
    fs::remove(thing);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, Demo_Not_A_File, testing::ValuesIn(not_files),
                         [](const testing::TestParamInfo<Not_A_File>& info) {
                           return info.param.name;
                         });

// As cp does: the link stays, and the file it names, in another folder here, is replaced.
TEST_F(Demo, ReplacesTheFileThatASymbolicLinkNames) {
  fs::create_directory(dir / "pictures");
  std::ofstream(dir / "pictures" / "real.png") << "old";
  fs::create_symlink("pictures/real.png", dir / "out.png");
  const Outcome r = run("--out '" + path("out.png") + "' --size 8x8");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::is_symlink(dir / "out.png"));
  EXPECT_EQ(fs::read_symlink(dir / "out.png"), fs::path("pictures/real.png"));
  texture_demo::Bgra_Image picture;
  EXPECT_EQ(texture_demo::read_png((dir / "pictures" / "real.png").string(), picture), "");
  EXPECT_EQ(picture.width, 8);
  EXPECT_EQ(files_except({"out.png", "pictures"}), std::vector<std::string>{});
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir / "pictures")) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"real.png"}) << "no temporary file left there";
}

// Whether an existing file may be replaced is the user's permission to write it, as for cp.
// Root may write anything, so the demo runs as nobody then.
TEST_F(Demo, ReplacesOnlyAFileTheUserMayWrite) {
  for (const fs::perms mode : {fs::perms(0644), fs::perms(0444)}) {
    const bool writable = (mode & fs::perms::owner_write) != fs::perms::none;
    SCOPED_TRACE(writable ? "writable" : "read-only");
    const fs::path out = dir / "out.png";
    std::ofstream(out) << "old";
    fs::permissions(out, mode);
    if (getuid() == 0) {
      ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    Pipe err;
    const pid_t pid =
        start_demo({"--out", out.string(), "--size", "8x8"}, -1, err.writer, "", become_nobody);
    err.close_writer();
    const std::string message = read_all(err.reader);
    if (writable) {
      EXPECT_EQ(wait_for(pid), exit_status(0)) << message;
      texture_demo::Bgra_Image picture;
      EXPECT_EQ(texture_demo::read_png(out.string(), picture), "");
    } else {
      EXPECT_EQ(wait_for(pid), exit_status(1));
      EXPECT_EQ(message, "texture_demo: cannot write '" + out.string() +
                             "': " + std::strerror(EACCES) + "\n");
      EXPECT_EQ(slurp(out.string()), "old");
    }
    EXPECT_EQ(files_except({"out.png"}), std::vector<std::string>{});
    fs::remove(out);
  }
}

// A link planted under the name that the output's temporary file once had (the output's name,
// ".tmp." and the process number, which exec keeps) is neither followed nor replaced.
TEST_F(Demo, WritesNothingThroughALinkPlantedBesideTheOutput) {
  std::ofstream(dir / "victim") << "victim";
  const fs::path out = dir / "out.png", victim = dir / "victim";
  const pid_t pid = start_demo({"--out", out.string(), "--size", "8x8"}, -1, -1, "", [&] {
    const std::string name = out.string() + ".tmp." + std::to_string(getpid());
    if (symlink(victim.c_str(), name.c_str()) != 0) _exit(124);
  });
  ASSERT_EQ(wait_for(pid), exit_status(0));
  EXPECT_EQ(slurp(victim.string()), "victim");
  EXPECT_FALSE(fs::is_symlink(out));
  texture_demo::Bgra_Image picture;
  EXPECT_EQ(texture_demo::read_png(out.string(), picture), "");
  const std::vector<std::string> others = files_except({"out.png", "victim"});
  ASSERT_EQ(others.size(), 1u) << "the planted link";
  EXPECT_TRUE(fs::is_symlink(dir / others[0]));
}

class Demo_Interrupted : public Demo, public testing::WithParamInterface<int> {};

// Interrupted while it writes, the demo removes its temporary file, leaves the old picture and
// ends with 128 + the signal's number; the output named by its full path or by its bare name.
TEST_P(Demo_Interrupted, RemovesItsTemporaryFile) {
  const int signal = GetParam();
  const fs::path out = dir / "out.png";
  for (const bool bare_name : {false, true}) {
    SCOPED_TRACE(bare_name ? "--out out.png from its folder" : "--out with the full path");
    std::ofstream(out) << "old";
    const Watched_Folder folder(dir);
    ASSERT_TRUE(folder.ready());
    Pipe err;
    const pid_t pid =
        start_demo({"--out", bare_name ? "out.png" : out.string(), "--size", "4096x4096"}, -1,
                   err.writer, "", [&] {
                     if (bare_name && chdir(dir.c_str()) != 0) _exit(124);
                   });
    err.close_writer();
    Ending early{};
    ASSERT_TRUE(folder.wait_for_new_name(pid, early)) << "it ended before writing: " << early;
    kill(pid, signal);
    EXPECT_EQ(wait_for(pid), exit_status(128 + signal)) << read_all(err.reader);
    EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
    EXPECT_EQ(slurp(out.string()), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Demo_Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT    ? "INT"
                                  : info.param == SIGTERM ? "TERM"
                                                          : "HUP";
                         });
}  // namespace
