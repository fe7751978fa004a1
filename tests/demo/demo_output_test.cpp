// Where the picture goes and how: only ever a regular file the user may write, written under a
// name nobody can guess, nothing left behind when the demo is interrupted or the disc is full;
// and the PNG writer itself, against libpng's writer and a decoder without libpng.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "demo_support.h"
#include "piece_deflater.h"
#include "png_writer.h"
#include "safe_output.h"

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

class DemoNotAFile : public Demo, public testing::WithParamInterface<Not_A_File> {};

// Named directly or through a symbolic link, it is refused and stays as it was.
TEST_P(DemoNotAFile, IsRefusedAsOutputAndLeftAsItWas) {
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

INSTANTIATE_TEST_SUITE_P(Outputs, DemoNotAFile, testing::ValuesIn(not_files),
                         [](const testing::TestParamInfo<Not_A_File>& info) {
                           return texture_test::parameter_name(info.param.name);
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

// The temporary file is made beside the output, hidden, under a name that nobody can know ahead:
// two made at once for one output in one process get two names, so the name is neither the
// output's with a fixed ending nor one made of the process number. Nothing is replaced until a
// commit, and both are gone when their files are dropped.
TEST_F(Demo, MakesEachTemporaryFileUnderANameOfItsOwn) {
  const std::string out = path("out.png");
  std::ofstream(dir / "out.png") << "old";
  std::vector<std::string> names;
  {
    texture_demo::Output_File first, second;
    ASSERT_EQ(first.open(out), "");
    ASSERT_EQ(second.open(out), "");
    names = files_except({"out.png"});
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  for (const std::string& name : names) {
    EXPECT_EQ(name.rfind(".out.png", 0), 0u) << "hidden, and named after the output: " << name;
  }
  EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
  EXPECT_EQ(slurp(out), "old");
}

class DemoInterrupted : public Demo, public testing::WithParamInterface<int> {};

// Interrupted while it writes, the demo removes its temporary file, leaves the old picture and
// ends with 128 + the signal's number; the output named by its full path or by its bare name.
// While it writes, the temporary file's name says what it is: the output's, the program's and
// the process's, ".out.png.texture_demo-PID-" and six random characters.
TEST_P(DemoInterrupted, RemovesItsTemporaryFile) {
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
    const std::vector<std::string> writing = files_except({"out.png"});
    const std::string start = ".out.png.texture_demo-" + std::to_string(pid) + "-";
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_EQ(writing[0].rfind(start, 0), 0u) << writing[0];
    EXPECT_EQ(writing[0].size(), start.size() + 6) << writing[0];
    kill(pid, signal);
    EXPECT_EQ(wait_for(pid), exit_status(128 + signal)) << read_all(err.reader);
    EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
    EXPECT_EQ(slurp(out.string()), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoInterrupted,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT    ? "INT"
                                  : info.param == SIGTERM ? "TERM"
                                  : info.param == SIGHUP  ? "HUP"
                                                          : "QUIT";
                         });

// A signal that comes once the new file has its name no longer ends the run: the status is 0,
// and says that the new file is in place. Standard error is a full pipe, so that the demo waits
// in its first write after the rename, with the signal sent, until the pipe is read.
TEST_F(Demo, FinishesWhenASignalComesAfterTheRename) {
  const fs::path out = dir / "out.png";
  std::ofstream(out) << "old";
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO), 0);
  Pipe err;
  const int flags = fcntl(err.writer, F_GETFL);
  fcntl(err.writer, F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, 'x');
  std::size_t filled = 0;
  for (ssize_t n; (n = write(err.writer, filler.data(), filler.size())) > 0;) filled += size_t(n);
  fcntl(err.writer, F_SETFL, flags);
  const pid_t pid = start_demo({"--out", out.string(), "--size", "64x64"}, -1, err.writer);
  err.close_writer();
  pollfd event{watch, POLLIN, 0};
  ASSERT_EQ(poll(&event, 1, 20000), 1) << "no rename seen";
  close(watch);
  kill(pid, SIGINT);
  const std::string said = read_all(err.reader);
  EXPECT_EQ(wait_for(pid), exit_status(0));
  EXPECT_EQ(said.substr(0, filled), std::string(filled, 'x').substr(0, filled));
  EXPECT_NE(said.find("texture_demo: wrote"), std::string::npos);
  EXPECT_EQ(slurp(out.string()).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
}

// ---------------------------------------------------------------------------------------------
// Names, folders and links.

// A name up to the folder's limit of 255 bytes is written, though its temporary name would be
// 8 bytes longer; a longer one is refused as the system refuses it.
TEST_F(Demo, WritesNamesUpToTheLongestTheFolderTakes) {
  const std::string two_bytes = "\xc3\xa9";  // é in UTF-8
  std::string accents;
  while (accents.size() + two_bytes.size() <= 251) accents += two_bytes;
  for (const std::string& name : {std::string(247, 'a') + ".png", std::string(244, 'b') + ".png",
                                  std::string(251, 'c') + ".png", accents + ".png"}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    const Outcome r = run("--out '" + (dir / name).string() + "' --size 8x8");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_except({}), std::vector<std::string>{name});
    fs::remove(dir / name);
  }
  const std::string too_long = std::string(252, 'd') + ".png";
  const Outcome r = run("--out '" + (dir / too_long).string() + "' --size 8x8");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "texture_demo: cannot write '" + (dir / too_long).string() +
                       "': " + std::strerror(ENAMETOOLONG) + "\n");
  EXPECT_EQ(files_except({}), std::vector<std::string>{});
}

// The picture is made beside the file and renamed over it, so a file the user may write in a
// folder the user may not write is refused, and the message says why; so is a new file there.
// Root may write anything, so the demo runs as nobody then.
TEST_F(Demo, SaysThatTheFolderMustBeWritable) {
  const fs::path folder = dir / "locked", out = folder / "out.png";
  fs::create_directory(folder);
  std::ofstream(out) << "old";
  if (getuid() == 0) {
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);  // the folder stays root's
  } else {
    fs::permissions(folder, fs::perms(0555));
  }
  const auto demo = [&](const fs::path& to) {
    Pipe err;
    const pid_t pid =
        start_demo({"--out", to.string(), "--size", "8x8"}, -1, err.writer, "", become_nobody);
    err.close_writer();
    const std::string message = read_all(err.reader);
    EXPECT_EQ(wait_for(pid), exit_status(1));
    return message;
  };
  const std::string denied = " (" + std::string(std::strerror(EACCES)) + ")\n";
  EXPECT_EQ(demo(out), "texture_demo: cannot write '" + out.string() + "': the folder '" +
                           folder.string() +
                           "' must be writable too: the picture is written beside the file, "
                           "then renamed over it" +
                           denied);
  EXPECT_EQ(demo(folder / "new.png"), "texture_demo: cannot write '" +
                                          (folder / "new.png").string() + "': the folder '" +
                                          folder.string() + "' is not writable" + denied);
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(slurp(out.string()), "old");
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator(folder)) {
    inside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(inside, std::vector<std::string>{"out.png"});
}

// The new file takes the mode of the file it replaces, as writing into that file would leave it,
// and otherwise what the umask leaves of 0666, as for any new file (mkstemp's own is 0600).
TEST_F(Demo, GivesThePictureTheReplacedFilesModeOrTheUmasks) {
  struct Case {
    const char* name;
    int existing;  // the mode of the file replaced; -1: none
    mode_t mask;
    mode_t expected;
  };
  const Case cases[] = {{"new, umask 022", -1, 022, 0644},
                        {"new, umask 027", -1, 027, 0640},
                        {"replacing 0640 under umask 022", 0640, 022, 0640},
                        {"replacing 0666 under umask 077", 0666, 077, 0666}};
  const fs::path out = dir / "out.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existing >= 0) {
      std::ofstream(out) << "old";
      fs::permissions(out, fs::perms(c.existing));
    }
    const pid_t pid =
        start_demo({"--out", out.string(), "--size", "8x8"}, -1, -1, "", [&] { umask(c.mask); });
    ASSERT_EQ(wait_for(pid), exit_status(0));
    struct stat status {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected);
    fs::remove(out);
  }
}

// Root replacing another user's file gives the new one back to that user, as writing into the
// file would have left it.
TEST_F(Demo, RootKeepsTheOwnerOfTheFileItReplaces) {
  if (getuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const fs::path out = dir / "out.png";
  std::ofstream(out) << "old";
  ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  const Outcome r = run("--out '" + out.string() + "' --size 8x8");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, uid_t(65534));
  EXPECT_EQ(status.st_gid, gid_t(65534));
  EXPECT_NE(slurp(out.string()), "old");
}

// The name given gets a new file; other hard links to the old one keep the old contents.
TEST_F(Demo, ReplacesOnlyTheGivenNameOfAHardLinkedFile) {
  std::ofstream(dir / "out.png") << "old";
  fs::create_hard_link(dir / "out.png", dir / "other.png");
  const Outcome r = run("--out '" + path("out.png") + "' --size 8x8");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  EXPECT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  EXPECT_EQ(slurp(path("other.png")), "old");
  EXPECT_EQ(fs::hard_link_count(dir / "other.png"), 1u);
}

// ---------------------------------------------------------------------------------------------
// A full disc: the demo says why in one line, as the system says it, and leaves the old file.

// Runs the demo in a process of its own that first calls `prepare`, which may make the
// folder's file system (false: it cannot here), and then, once the demo has ended, checks that
// the folder holds only out.png with "old" in it; exit status 123 if not.
pid_t start_checked(const fs::path& folder, const std::vector<std::string>& arguments, int err,
                    const std::function<bool()>& prepare, const std::function<void()>& in_demo) {
  return start_demo(arguments, -1, err, "", [=] {
    if (!prepare()) _exit(124);
    std::ofstream(folder / "out.png") << "old";
    const pid_t demo = fork();
    if (demo == 0) {
      in_demo();
      return;  // on to exec the demo
    }
    const Ending ending = wait_for(demo);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    const bool clean = names == std::vector<std::string>{"out.png"} &&
                       read_file((folder / "out.png").string()) == "old";
    _exit(!clean ? 123 : ending.exited ? ending.code : 128 + ending.code);
  });
}

// A small tmpfs of a mount namespace of the process's own, as root or, where the system lets
// users have namespaces, as anyone.
bool mount_small_tmpfs(const fs::path& at) {
  if (getuid() != 0) {
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
}

struct Full_Disc {
  const char* name;
  int error;         // what the system says
  bool small_tmpfs;  // a 64 KiB file system; otherwise a file size limit of 64 KiB
  friend void PrintTo(const Full_Disc& c, std::ostream* out) { *out << c.name; }
};

class DemoFullDisc : public Demo, public testing::WithParamInterface<Full_Disc> {};

TEST_P(DemoFullDisc, SaysWhyAndLeavesTheOldFile) {
  const Full_Disc& c = GetParam();
  const fs::path folder = dir / "small", out = folder / "out.png";
  fs::create_directory(folder);
  Pipe err;
  // About 400 KB of picture.
  const pid_t pid = start_checked(
      folder, {"--out", out.string(), "--size", "4096x4096"}, err.writer,
      [&] { return !c.small_tmpfs || mount_small_tmpfs(folder); },
      [&] {
        if (c.small_tmpfs) return;
        // SIGXFSZ as a shell leaves it: the demo itself makes a write past the limit fail.
        const rlimit limit{64 << 10, 64 << 10};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      });
  err.close_writer();
  const std::string message = read_all(err.reader);
  const Ending ending = wait_for(pid);
  if (ending == exit_status(124)) GTEST_SKIP() << "cannot mount a small tmpfs here";
  EXPECT_FALSE(ending == exit_status(123)) << "something else is in the folder, or out.png changed";
  EXPECT_EQ(ending, exit_status(1)) << message;
  EXPECT_EQ(message,
            "texture_demo: cannot write '" + out.string() + "': " + std::strerror(c.error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, DemoFullDisc,
                         testing::Values(Full_Disc{"file_size_limit", EFBIG, false},
                                         Full_Disc{"full_file_system", ENOSPC, true}),
                         [](const testing::TestParamInfo<Full_Disc>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// Standard output past the file size limit, `--out - > file` under `ulimit -f`, fails with the
// system's reason as a file does, rather than the demo being killed by SIGXFSZ.
TEST_F(Demo, SaysWhenStandardOutputPassesTheFileSizeLimit) {
  const int file = open(path("out.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  Pipe err;
  const pid_t pid = start_demo({"--out", "-", "--size", "4096x4096"}, file, err.writer, "", [] {
    const rlimit limit{64 << 10, 64 << 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  });
  close(file);
  err.close_writer();
  const std::string message = read_all(err.reader);
  EXPECT_EQ(wait_for(pid), exit_status(1)) << message;
  EXPECT_EQ(message, "texture_demo: cannot write standard output: " +
                         std::string(std::strerror(EFBIG)) + "\n");
}

// SIGXFSZ is ignored only while an output file is open: once the last is committed or
// discarded, it is as it was, for whatever the process does next.
TEST_F(Demo, GivesSigxfszBackWhenTheLastFileCloses) {
  const auto disposition = [] {
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    return now.sa_handler;
  };
  struct sigaction before {};
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGXFSZ, &fallback, &before);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    {
      texture_demo::Output_File first, second;
      ASSERT_EQ(first.open(path("a.png")), "");
      EXPECT_EQ(disposition(), SIG_IGN);
      ASSERT_EQ(second.open(path("b.png")), "");
      if (commit) {
        EXPECT_EQ(first.commit(), "");
      }
      EXPECT_EQ(disposition(), SIG_IGN) << "one file is still open";
      if (commit) {
        EXPECT_EQ(second.commit(), "");
      }
    }
    EXPECT_EQ(disposition(), SIG_DFL);
  }
  sigaction(SIGXFSZ, &before, nullptr);
}

// A signal that the demo was started with ignored, as nohup leaves SIGHUP, stays ignored: the
// render goes on, and the next signal ends it. Were SIGHUP caught, the lower number would end the
// run first.
TEST_F(Demo, LeavesASignalItWasStartedWithIgnoredIgnored) {
  const fs::path out = dir / "out.png";
  std::ofstream(out) << "old";
  const Watched_Folder folder(dir);
  ASSERT_TRUE(folder.ready());
  Pipe err;
  const pid_t pid = start_demo({"--out", out.string(), "--size", "8192x8192", "--threads", "1"}, -1,
                               err.writer, "", [] { std::signal(SIGHUP, SIG_IGN); });
  err.close_writer();
  Ending early{};
  ASSERT_TRUE(folder.wait_for_new_name(pid, early)) << "it ended before writing: " << early;
  kill(pid, SIGHUP);
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_for(pid), exit_status(128 + SIGTERM)) << read_all(err.reader);
  EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
  EXPECT_EQ(slurp(out.string()), "old");
}

// A temporary name that would fill the signal handler's buffer of 4096 bytes exactly, with no
// room for its terminating zero, is refused as too long, as a longer one is. The name part is cut
// to the folder's limit, so the folders alone set the length; they need not exist.
TEST_F(Demo, RefusesATemporaryNameOfExactlyTheBuffersSize) {
  const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 64);
  for (const std::size_t pattern : {std::size_t(4096), std::size_t(4097)}) {
    SCOPED_TRACE(pattern);
    // Folders of 200 bytes and one to make up the rest, each with its '/'.
    std::string folders;
    const std::size_t folder_bytes = pattern - std::size_t(limit);
    while (folders.size() + 201 < folder_bytes) folders += std::string(200, 'd') + "/";
    folders += std::string(folder_bytes - folders.size() - 1, 'e') + "/";
    ASSERT_EQ(folders.size(), folder_bytes);
    // A name longer than the room its temporary name leaves it, ".texture_demo-PID-XXXXXX" and a
    // dot, yet short enough that the path itself is within the system's limit.
    const std::string out = folders + std::string(std::size_t(limit) - 24, 'n') + ".png";
    ASSERT_LT(out.size(), 4096u);
    Pipe err;
    const pid_t pid = start_demo({"--out", out, "--size", "8x8"}, -1, err.writer, "", [&] {
      if (chdir(dir.c_str()) != 0) _exit(124);
    });
    err.close_writer();
    const std::string message = read_all(err.reader);
    EXPECT_EQ(wait_for(pid), exit_status(1)) << message;
    EXPECT_EQ(message, "texture_demo: cannot write " + texture_demo::quoted(out) + ": " +
                           std::strerror(ENAMETOOLONG) + "\n");
  }
  EXPECT_EQ(files_except({}), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// The writer on pictures of its own: the same file for any number of threads, the pixels back
// from libpng and from a decoder without it, and libpng's own choice of row filters.

// Rows of differing kinds, so that every filter wins somewhere: noise, a horizontal ramp, a
// vertical ramp, a flat colour and a diagonal; alpha varies too.
std::uint8_t mixed(int x, int y, int channel) {
  const std::uint32_t hash = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u) ^
                             (std::uint32_t(channel) * 83492791u);
  switch ((y / 3) % 5) {
    case 0:
      return std::uint8_t((hash * 2654435761u) >> 24);
    case 1:
      return std::uint8_t(x * (channel + 1));
    case 2:
      return std::uint8_t(y * 7 + channel * 50);
    case 3:
      return std::uint8_t(channel == 3 ? 255 : 90);
    default:
      return std::uint8_t((x + y) * 3 + channel);
  }
}

std::uint8_t noise(int x, int y, int channel) { return mixed(x, y * 15 - y % 3, channel); }

std::uint8_t opaque_mixed(int x, int y, int channel) {
  return channel == 3 ? 255 : mixed(x, y, channel);
}
std::uint8_t opaque_noise(int x, int y, int channel) {
  return channel == 3 ? 255 : noise(x, y, channel);
}

struct Picture {
  const char* name;
  int width, height;
  std::uint8_t (*byte)(int x, int y, int channel);
  texture_demo::Colour colour = texture_demo::Colour::rgba;
  friend void PrintTo(const Picture& c, std::ostream* out) { *out << c.name; }
};

constexpr auto rgb = texture_demo::Colour::rgb;

const Picture pictures[] = {
    {"one_pixel", 1, 1, mixed},
    {"one_column", 1, 40, mixed},  // libpng tries none and up only
    {"one_row", 40, 1, mixed},     // none and sub only
    {"small", 5, 17, mixed},
    {"noise_in_several_chunks", 400, 300, noise},
    // Bands of 16 rows, the last one shorter; and of 32768 rows.
    {"wide_in_three_bands", 16384, 40, mixed},
    {"narrow_in_two_bands", 8, 40000, mixed},
    // RGB, 3 bytes a pixel: the filters look 3 bytes to the left.
    {"rgb_one_pixel", 1, 1, opaque_mixed, rgb},
    {"rgb_one_column", 1, 40, opaque_mixed, rgb},
    {"rgb_one_row", 40, 1, opaque_mixed, rgb},
    {"rgb_small", 5, 17, opaque_mixed, rgb},
    {"rgb_noise_in_several_chunks", 400, 300, opaque_noise, rgb},
    {"rgb_wide_in_three_bands", 16384, 40, opaque_mixed, rgb},
};

class Writer : public Demo, public testing::WithParamInterface<Picture> {};

TEST_P(Writer, GivesOneFileForAnyThreadsThatDecodesAsLibpngsDoes) {
  const Picture& c = GetParam();
  std::vector<std::uint8_t> pixels(std::size_t(c.width) * std::size_t(c.height) * 4);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      for (int channel = 0; channel < 4; ++channel) {
        pixels[(std::size_t(y) * std::size_t(c.width) + x) * 4 + channel] = c.byte(x, y, channel);
      }
    }
  }
  const std::size_t stride = std::size_t(c.width) * 4;
  std::string first_file;
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::mutex mutex;
    std::vector<int> asked(std::size_t(c.height), 0);
    const auto source = [&](int first, int count, std::vector<std::uint8_t>& rgba) {
      ASSERT_EQ(rgba.size(), std::size_t(count) * stride);
      std::copy_n(&pixels[std::size_t(first) * stride], rgba.size(), rgba.begin());
      const std::lock_guard<std::mutex> lock(mutex);
      for (int y = first; y < first + count; ++y) ++asked.at(std::size_t(y));
    };
    const std::string out = path("out.png");
    ASSERT_EQ(texture_demo::write_png(out, c.width, c.height, threads, source, {}, c.colour), "");
    EXPECT_EQ(*std::min_element(asked.begin(), asked.end()), 1);
    EXPECT_EQ(*std::max_element(asked.begin(), asked.end()), 1) << "a row made twice";
    const std::string file = slurp(out);
    if (first_file.empty()) {
      first_file = file;
    } else {
      EXPECT_TRUE(file == first_file) << "not the same bytes as on one thread";
    }
  }
  texture_demo::Bgra_Image decoded;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), decoded), "");
  EXPECT_EQ(decoded.width, c.width);
  EXPECT_EQ(decoded.height, c.height);
  EXPECT_TRUE(rgba_of(decoded) == pixels) << "libpng reads other pixels";
  std::vector<std::uint8_t> outside;
  std::vector<std::size_t> chunks;
  ASSERT_EQ(decode_outside(path("out.png"), outside, chunks), "");
  EXPECT_TRUE(outside == pixels) << "the outside decoder reads other pixels";
  for (const std::size_t length : chunks) EXPECT_LE(length, texture_demo::idat_bytes);
  // libpng's default writer: the same rows filtered the same way, and a file about as large.
  const bool opaque = c.colour == rgb;
  std::vector<std::uint8_t> samples;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (!opaque || i % 4 != 3) samples.push_back(pixels[i]);
  }
  write_test_png(path("libpng.png"), c.width, c.height,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, 8, samples);
  const std::vector<std::uint8_t> ours = inflated_idat(path("out.png"));
  EXPECT_EQ(ours.size(), std::size_t(c.height) * (std::size_t(c.width) * (opaque ? 3 : 4) + 1));
  EXPECT_TRUE(ours == inflated_idat(path("libpng.png"))) << "other filters than libpng's";
  const double size = double(first_file.size()),
               libpngs = double(fs::file_size(path("libpng.png")));
  EXPECT_LE(size, 1.1 * libpngs);
  EXPECT_GE(size, 0.9 * libpngs);
}

INSTANTIATE_TEST_SUITE_P(Pictures, Writer, testing::ValuesIn(pictures),
                         [](const testing::TestParamInfo<Picture>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// What the name leads to is looked at again before the rename: a name that has come to lead to
// another file, or to a folder, while the picture was being written is refused, and nothing
// there changes.
TEST_F(Demo, WriterRefusesANameThatChangedWhileItWrote) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& dir);
    const char* error;
  };
  const Case cases[] = {
      {"now a link to another file",
       [](const fs::path& d) {
         fs::remove(d / "out.png");
         fs::create_symlink("other.png", d / "out.png");
       },
       "it changed while the picture was written"},
      {"now a folder",
       [](const fs::path& d) {
         fs::remove(d / "out.png");
         fs::create_directory(d / "out.png");
       },
       "not a regular file (a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "out.png") << "old";
    std::ofstream(dir / "other.png") << "other";
    std::once_flag changed;
    const std::string error = texture_demo::write_png(
        path("out.png"), 8, 8, 1, [&](int, int, std::vector<std::uint8_t>& rgba) {
          std::fill(rgba.begin(), rgba.end(), std::uint8_t(7));
          std::call_once(changed, c.change, dir);
        });
    EXPECT_EQ(error, "cannot write '" + path("out.png") + "': " + c.error);
    EXPECT_EQ(slurp(path("other.png")), "other");
    EXPECT_EQ(files_except({"out.png", "other.png"}), std::vector<std::string>{});
    fs::remove_all(dir / "out.png");
    fs::remove(dir / "other.png");
  }
}

// The thread cap keeps within writer_memory_bytes what the threads hold at the least, whatever
// the pixels: each thread its band of source pixels and the row above it, the band filtered, and
// three pieces of the stream, each as large as the filtered band when the rows do not compress
// (the piece it makes and the two of its share of the window).
TEST(WriterMemory, CapCountsABandAndThreePiecesAThread) {
  for (const int width : {1, 640, 16384, 30000, 65535}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::size_t rows = std::size_t(texture_demo::band_rows(width));
    const std::size_t pixels = (rows + 1) * std::size_t(width) * 4;
    const std::size_t filtered = rows * (std::size_t(width) * 4 + 1);
    const std::size_t least = pixels + filtered + 3 * filtered;
    EXPECT_GE(texture_demo::writer_memory(width, 2) - texture_demo::writer_memory(width, 1), least);
    const int threads = texture_demo::writer_threads(width, texture_demo::max_png_side, 256);
    EXPECT_LE(std::size_t(threads) * least, texture_demo::writer_memory_bytes) << threads;
  }
}

// The threads run at most two bands each ahead of the file, which bounds the memory whatever the
// height: while the first band is held back, the others taken stop short of that. Threads that
// did not wait would render every band meanwhile.
TEST_F(Demo, WriterRunsABoundedWayAheadOfTheFile) {
  constexpr int width = 16384, threads = 3;
  const int height = 40 * texture_demo::band_rows(width);
  std::mutex mutex;
  std::condition_variable made;
  int others = 0, most_while_held = 0;
  const auto source = [&](int first, int, std::vector<std::uint8_t>& rgba) {
    std::fill(rgba.begin(), rgba.end(), std::uint8_t(first));
    std::unique_lock<std::mutex> lock(mutex);
    if (first == 0) {
      made.wait_for(lock, std::chrono::milliseconds(500), [&] { return others > 2 * threads; });
      most_while_held = others;
    } else {
      ++others;
      made.notify_all();
    }
  };
  ASSERT_EQ(texture_demo::write_png(path("out.png"), width, height, threads, source), "");
  EXPECT_LE(most_while_held, 2 * threads) << "bands made while the first was held back";
  EXPECT_EQ(others, 39);
}

// The first write that fails ends the run: the threads stop taking bands, and the file that was
// begun is gone. Under a file size limit in a process of its own, with bands of 1 MiB of noise.
TEST_F(Demo, WriterStopsAtTheFirstFailedWrite) {
  constexpr int width = 16384, height = 4096, threads = 2;
  const int bands = height / texture_demo::band_rows(width);
  Pipe report;
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_DFL);  // the writer itself makes a write past the limit fail
    const rlimit limit{300 << 10, 300 << 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    std::mutex mutex;
    int made = 0;
    const std::string error =
        texture_demo::write_png(path("out.png"), width, height, threads,
                                [&](int first, int count, std::vector<std::uint8_t>& rgba) {
                                  for (int y = 0; y < count; ++y) {
                                    for (int x = 0; x < width * 4; ++x)
                                      rgba[std::size_t(y) * width * 4 + x] = noise(x, first + y, 0);
                                  }
                                  const std::lock_guard<std::mutex> lock(mutex);
                                  ++made;
                                });
    const std::string text = std::to_string(made) + "\n" + error;
    (void)!write(report.writer, text.data(), text.size());
    _exit(0);
  }
  report.close_writer();
  const std::string text = read_all(report.reader);
  ASSERT_EQ(wait_for(pid), exit_status(0));
  const int made = std::stoi(text);
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "cannot write '" + path("out.png") + "': " + std::strerror(EFBIG));
  // A band in the file, the window of bands waiting behind it, one more on each thread.
  EXPECT_LE(made, 1 + 2 * threads + threads) << "of " << bands << " bands";
  EXPECT_EQ(files_except({}), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Memory that runs out, a rename that fails, and the pieces of the deflate stream.

#ifdef ORVIK5_TEXTURE_FAIL_ALLOCATIONS
// Wherever memory runs out while the picture is written, on a band's thread, while the threads
// start or on the thread that writes the file, the demo says so in one line and ends with status
// 1, its temporary file gone and the old picture as it was.
TEST_F(Demo, SaysWhenMemoryRunsOutAndLeavesTheOldFile) {
  struct Case {
    const char* name;
    const char* where;  // see fail_allocations.cpp
  };
  const Case cases[] = {{"on the band threads", "workers"},
                        {"while the threads start", "main:1"},
                        {"on the writing thread", "main:4"}};
  const fs::path out = dir / "out.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(out) << "old";
    Pipe err;
    const pid_t pid = start_demo({"--out", out.string(), "--size", "4096x4096", "--threads", "4"},
                                 -1, err.writer, "", [&] {
                                   setenv("ORVIK5_TEXTURE_FAIL_ALLOCATIONS", c.where, 1);
                                   setenv("LD_PRELOAD", ORVIK5_TEXTURE_FAIL_ALLOCATIONS, 1);
                                 });
    err.close_writer();
    const std::string message = read_all(err.reader);
    EXPECT_EQ(wait_for(pid), exit_status(1)) << message;
    EXPECT_EQ(message, "texture_demo: out of memory writing '" + out.string() + "'\n");
    EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
    EXPECT_EQ(slurp(out.string()), "old");
  }
}

// Runs the demo with the shim in `mode`; its status and what it said on standard error.
Ending run_failing(const std::vector<std::string>& arguments, const std::string& mode,
                   std::string& message) {
  Pipe err;
  const pid_t pid = start_demo(arguments, -1, err.writer, "", [&] {
    setenv("ORVIK5_TEXTURE_FAIL_ALLOCATIONS", mode.c_str(), 1);
    setenv("LD_PRELOAD", ORVIK5_TEXTURE_FAIL_ALLOCATIONS, 1);
  });
  err.close_writer();
  message = read_all(err.reader);
  return wait_for(pid);
}

// Every allocation of a small render, and of a small run from an image, made to fail in turn:
// the demo either copes (status 0, the whole picture) or says so in one line and ends with
// status 1, never aborting, its temporary file gone and the old file as it was.
TEST_F(Demo, SurvivesAnyOneAllocationFailing) {
  write_quad(path("in.png"));
  const fs::path out = dir / "out.png";
  for (const bool from_image : {false, true}) {
    SCOPED_TRACE(from_image ? "with --image" : "the built-in grid");
    std::vector<std::string> arguments = {"--out",     out.string(), "--size", "64x64",
                                          "--threads", "2",          "--quiet"};
    if (from_image) arguments.insert(arguments.end(), {"--image", path("in.png")});
    std::string message;
    ASSERT_EQ(run_failing(arguments, "count:" + path("count"), message), exit_status(0)) << message;
    const std::string picture = slurp(out.string());
    const long count = std::stol(slurp(path("count")));
    ASSERT_GT(count, 20);
    fs::remove(path("count"));
    // The threads make the count vary a little from run to run.
    for (long n = 1; n <= count + 10; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
      std::ofstream(out) << "old";
      const Ending ending = run_failing(arguments, "nth:" + std::to_string(n), message);
      if (ending == exit_status(0)) {
        EXPECT_EQ(slurp(out.string()), picture);
        EXPECT_EQ(message, "");
      } else {
        EXPECT_EQ(ending, exit_status(1)) << message;
        EXPECT_EQ(message.rfind("texture_demo: ", 0), 0u) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_EQ(message.back(), '\n');
        // Memory that runs out while the image is read is not damage.
        EXPECT_EQ(message.find("damaged"), std::string::npos) << message;
        EXPECT_EQ(slurp(out.string()), "old");
      }
      EXPECT_EQ(files_except({"in.png"}), std::vector<std::string>{"out.png"});
      if (HasFailure()) return;
    }
  }
}
#endif

// In a sticky folder, a file the user may write but that is another user's cannot be replaced:
// the rename would fail. That is found before anything is rendered or written, so no temporary
// file is ever made. Only root can give the file to another user; the demo runs as nobody.
TEST_F(Demo, RefusesAnotherUsersFileInAStickyFolderBeforeRendering) {
  if (getuid() != 0)
    GTEST_SKIP() << "needs root, to make a file of another user's: the check before rendering "
                    "goes unchecked";
  const fs::path folder = dir / "shared", out = folder / "out.png";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(01777));
  std::ofstream(out) << "old";
  fs::permissions(out, fs::perms(0666));  // root's, writable by all
  const Watched_Folder watched(folder);
  ASSERT_TRUE(watched.ready());
  Pipe err;
  const pid_t pid =
      start_demo({"--out", out.string(), "--size", "8192x8192"}, -1, err.writer, "", become_nobody);
  err.close_writer();
  Ending ending{};
  EXPECT_FALSE(watched.wait_for_new_name(pid, ending)) << "a temporary file was made";
  const std::string message = read_all(err.reader);
  if (ending == Ending{}) ending = wait_for(pid);
  EXPECT_EQ(ending, exit_status(1));
  EXPECT_EQ(message, "texture_demo: cannot write '" + out.string() + "': the folder '" +
                         folder.string() +
                         "' is sticky and the file is another user's, so it may not be "
                         "replaced (" +
                         std::strerror(EPERM) + ")\n");
  EXPECT_EQ(slurp(out.string()), "old");
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator(folder)) {
    inside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(inside, std::vector<std::string>{"out.png"});
}

#ifdef ORVIK5_TEXTURE_FAIL_ALLOCATIONS
// "One per core" counts the cores that the process may run on; the shim counts the threads. The
// mask is narrowed to one core, and to two where the machine has three or more, so that a count
// of the machine's cores differs from the mask's on any machine of two cores or more.
TEST_F(Demo, StartsAThreadForEachCoreItMayUse) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  std::vector<int> cores = {1};
  if (CPU_COUNT(&mask) >= 3) cores.push_back(2);
  for (const int wanted : cores) {
    SCOPED_TRACE(std::to_string(wanted) + " of " + std::to_string(CPU_COUNT(&mask)) + " cores");
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; taken < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &some), ++taken;
    }
    const std::vector<std::string> arguments = {"--out", path("out.png"), "--size", "1024x1024",
                                                "--quiet"};
    Pipe err;
    const pid_t pid = start_demo(arguments, -1, err.writer, "", [&] {
      if (sched_setaffinity(0, sizeof some, &some) != 0) _exit(124);
      setenv("ORVIK5_TEXTURE_FAIL_ALLOCATIONS", ("count:" + path("count")).c_str(), 1);
      setenv("LD_PRELOAD", ORVIK5_TEXTURE_FAIL_ALLOCATIONS, 1);
    });
    err.close_writer();
    const std::string message = read_all(err.reader);
    ASSERT_EQ(wait_for(pid), exit_status(0)) << message;
    std::istringstream counts(slurp(path("count")));
    long allocations = 0, threads = 0;
    ASSERT_TRUE(counts >> allocations >> threads);
    EXPECT_EQ(threads, wanted);
  }
}
#endif

// /dev/null takes the picture and keeps nothing, named or through a link; the null device made
// anywhere else is a device like any other (see DemoNotAFile).
TEST_F(Demo, WritesToDevNull) {
  fs::create_symlink("/dev/null", dir / "nowhere.png");
  for (const std::string& out : {std::string("/dev/null"), path("nowhere.png")}) {
    const Outcome r = run("--out '" + out + "' --size 64x64");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("texture_demo: wrote '" + out + "' (64 x 64)", 0), 0u) << r.err;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(files_except({"nowhere.png"}), std::vector<std::string>{});
}

// Whether `text` is well-formed UTF-8: no stray continuation byte, no sequence cut short.
bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// An output name too long to take a temporary file's ending whole is shortened, and only between
// characters: for characters of 2, 3 and 4 bytes, with the cut falling at each of their bytes,
// the temporary file's name is UTF-8 still, begins with a whole start of the output's name and is
// as long as the folder allows, less at most the bytes of one character.
TEST_F(Demo, ShortensALongNameBetweenCharacters) {
  const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 64);
  for (const std::string character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x99\x82"}) {
    for (std::size_t shift = 0; shift < character.size(); ++shift) {
      std::string name = std::string(shift, 'a');
      while (name.size() + character.size() + 4 <= std::size_t(limit)) name += character;
      name += ".png";
      SCOPED_TRACE(std::to_string(character.size()) + "-byte characters after " +
                   std::to_string(shift) + " a");
      texture_demo::Output_File file;
      ASSERT_EQ(file.open(path(name.c_str())), "");
      const std::vector<std::string> made = files_except({});
      ASSERT_EQ(made.size(), 1u);
      const std::string& temporary = made[0];
      EXPECT_TRUE(valid_utf8(temporary)) << temporary;
      EXPECT_LE(temporary.size(), std::size_t(limit));
      EXPECT_GT(temporary.size() + character.size(), std::size_t(limit)) << "shortened too far";
      const std::size_t ending = temporary.rfind(".orvik5_texture_demo_tests-");
      ASSERT_NE(ending, std::string::npos) << temporary;
      EXPECT_EQ(name.rfind(temporary.substr(1, ending - 1), 0), 0u) << temporary;
    }
  }
}

// The pieces join into one stream whatever blocks the compressor ends them in: stored blocks
// for noise, fixed codes for a byte or two, codes of their own for the rest, a piece of many
// blocks; and pieces of many sizes, so that their last blocks end on many bits of a byte.
TEST(PieceDeflater, PiecesJoinIntoOneStream) {
  std::vector<std::uint8_t> data(400000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Stretches of noise and of repeats.
    data[i] = (i / 5000) % 2 ? std::uint8_t(i / 7) : std::uint8_t((i * 2654435761u) >> 13);
  }
  std::vector<std::size_t> cuts = {0, 1, 3, 977, 40000, 40001, 123457, 250000};
  for (std::size_t at = 250000; at < 260000; at += 1 + at % 617) cuts.push_back(at + 1);
  cuts.push_back(data.size());
  texture_demo::Piece_Deflater deflater;
  std::vector<std::uint8_t> stream;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::size_t size = cuts[k + 1] - cuts[k], before = stream.size();
    deflater.add_piece(&data[cuts[k]], size, k + 2 == cuts.size(), stream);
    EXPECT_LE(stream.size() - before, texture_demo::Piece_Deflater::bound(size));
  }
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  std::vector<std::uint8_t> back(data.size() + 1);
  z.next_in = stream.data();
  z.avail_in = uInt(stream.size());
  z.next_out = back.data();
  z.avail_out = uInt(back.size());
  const int result = inflate(&z, Z_FINISH);
  const std::size_t got = back.size() - z.avail_out;
  inflateEnd(&z);
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  back.resize(got);
  EXPECT_TRUE(back == data) << got << " bytes of " << data.size() << " in " << cuts.size() - 1
                            << " pieces";
}

// The count the writer reports runs up to the height and never past it, when the last band is
// short, and reaches it once the last row is in the file.
TEST_F(Demo, WriterCountsRowsUpToTheHeight) {
  for (const int width : {8, 1000, 16384}) {
    const int rows = texture_demo::band_rows(width);
    for (const int height : {1, rows - 1, rows, rows + 1, 3 * rows + rows / 2}) {
      if (height < 1 || height > texture_demo::max_png_side) continue;
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      std::vector<int> counts;
      ASSERT_EQ(texture_demo::write_png(
                    path("out.png"), width, height, 3,
                    [](int, int, std::vector<std::uint8_t>& rgba) {
                      std::fill(rgba.begin(), rgba.end(), std::uint8_t(9));
                    },
                    [&](int written) { counts.push_back(written); }),
                "");
      ASSERT_FALSE(counts.empty());
      EXPECT_EQ(counts.back(), height);
      EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
      EXPECT_LE(*std::max_element(counts.begin(), counts.end()), height);
    }
  }
}

}  // namespace
