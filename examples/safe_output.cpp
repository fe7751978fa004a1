#include "safe_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace texture_demo {
namespace {

// What the signal handler reads: the temporary file's name while one exists. The name is set
// and cleared with the signals blocked, so that the handler never sees half of it.
char pending_name[4096];
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t line_open = 0;

constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int signal) {
  // Only async-signal-safe calls here.
  if (pending) unlink(pending_name);
  if (line_open) {
    const char newline = '\n';
    (void)!write(STDERR_FILENO, &newline, 1);
  }
  _exit(128 + signal);
}

// Holds the cleaned signals back on this thread while it exists. The demo writes its file on
// its one remaining thread, so they cannot arrive elsewhere meanwhile.
class Signals_Held {
 public:
  Signals_Held() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : cleaned_signals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~Signals_Held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  Signals_Held(const Signals_Held&) = delete;
  Signals_Held& operator=(const Signals_Held&) = delete;

 private:
  sigset_t before_;
};

const char* what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

void clean_up_on_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal : cleaned_signals) sigaddset(&action.sa_mask, signal);
  for (const int signal : cleaned_signals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void partial_line_on_stderr(bool open) { line_open = open ? 1 : 0; }

std::string check_output(const std::string& path, std::string* target) {
  const std::string cannot = "cannot write " + quoted(path) + ": ";
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    // A new file; whether its folder takes one shows when the temporary file is made.
    if (errno != ENOENT) return cannot + std::strerror(errno);
    if (target) *target = path;
    return {};
  }
  std::string file = path;
  if (S_ISLNK(status.st_mode)) {
    // As cp: the link stays, the file it leads to is replaced, and a link to nothing is refused.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
      return cannot + (errno == ENOENT ? "a symbolic link to nothing" : std::strerror(errno));
    }
    file = resolved;
    std::free(resolved);
    if (stat(file.c_str(), &status) != 0) return cannot + std::strerror(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return cannot + "not a regular file (" + what_it_is(status.st_mode) + ")";
  }
  // Renaming needs only the folder's permission, but replacing a file the user may not write is
  // what cp refuses too. The effective user decides, as it would for open().
  if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
    return cannot + std::strerror(errno);
  }
  if (target) *target = file;
  return {};
}

Output_File::~Output_File() { discard(); }

std::string Output_File::open(const std::string& path) {
  discard();
  path_ = path;
  const std::string cannot = "cannot write " + quoted(path) + ": ";
  if (std::string error = check_output(path, &target_); !error.empty()) return error;

  const std::size_t slash = target_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "./" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (name.empty()) return cannot + "no file name";
  // Hidden, beside the output so that the rename stays on one file system, and unpredictable:
  // mkstemp creates it exclusively (O_EXCL), so a link planted in the folder is never followed.
  const std::string pattern = folder + "." + name + ".XXXXXX";
  if (pattern.size() >= sizeof pending_name) return cannot + std::strerror(ENAMETOOLONG);

  struct stat replaced;
  const bool replaces = stat(target_.c_str(), &replaced) == 0;
  int fd;
  {
    const Signals_Held held;
    std::memcpy(pending_name, pattern.c_str(), pattern.size() + 1);
    fd = mkstemp(pending_name);
    if (fd < 0) return cannot + std::strerror(errno);
    temporary_ = pending_name;
    pending = 1;
  }
  // mkstemp gives mode 0600. The new file takes the mode of the file it replaces, as cp leaves
  // it, or what a newly created file gets under the umask.
  mode_t mode;
  if (replaces) {
    mode = replaced.st_mode & 0777;
    // Root writing another user's file gives it back to that user, as writing in place would.
    if (geteuid() == 0 && fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      // Kept as root's: the picture is still right.
    }
  } else {
    const mode_t mask = umask(0);  // read it; nothing else creates files at this point
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    discard();
    return cannot + std::strerror(error);
  }
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int error = errno;
    close(fd);
    discard();
    return cannot + std::strerror(error);
  }
  return {};
}

std::string Output_File::commit() {
  const std::string cannot = "cannot write " + quoted(path_) + ": ";
  std::FILE* const stream = std::exchange(stream_, nullptr);
  if (!stream) return cannot + "not open";
  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream) || fsync(fileno(stream)) != 0) {
    error = errno ? errno : EIO;
  }
  if (std::fclose(stream) != 0 && error == 0) error = errno;
  if (error != 0) {
    discard();
    return cannot + std::strerror(error);
  }
  // What the path names may have changed while the picture was written: look again.
  std::string target;
  if (std::string problem = check_output(path_, &target); !problem.empty()) {
    discard();
    return problem;
  }
  if (target != target_) {
    discard();
    return cannot + "it changed while the picture was written";
  }
  const Signals_Held held;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
    unlink(temporary_.c_str());
    error = error ? error : EIO;
  }
  pending = 0;
  temporary_.clear();
  return error ? cannot + std::strerror(error) : std::string();
}

void Output_File::discard() {
  if (stream_) std::fclose(std::exchange(stream_, nullptr));
  if (temporary_.empty()) return;
  const Signals_Held held;
  unlink(temporary_.c_str());
  pending = 0;
  temporary_.clear();
}

}  // namespace texture_demo
