#include "safe_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace texture_demo {
namespace {

// What the signal handler reads: the temporary file's name while one exists. The name is set
// and cleared with the signals blocked, so that the handler never sees half of it.
char pending_name[4096];
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t line_open = 0;

constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr const char* null_device = "/dev/null";
bool handlers_installed = false;

void cleaned_signal_set(sigset_t& set) {
  sigemptyset(&set);
  for (const int signal : cleaned_signals) sigaddset(&set, signal);
}

// Holds the cleaned signals on this thread, and SIGPIPE with them, for a run that has succeeded;
// `before` gets the mask to restore should it fail after all.
void hold_signals_of_a_run_done(sigset_t& before) {
  sigset_t set;
  cleaned_signal_set(set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, &before);
}

// SIGXFSZ is ignored while any Output_File is open, so that a write past the file size limit
// fails with EFBIG, which is reported and cleaned up, instead of ending the process.
std::mutex file_size_signal_mutex;
int files_open = 0;
struct sigaction file_size_signal_before {};

void ignore_file_size_signal() {
  const std::lock_guard<std::mutex> lock(file_size_signal_mutex);
  if (files_open++ > 0) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &file_size_signal_before);
}

void restore_file_size_signal() {
  const std::lock_guard<std::mutex> lock(file_size_signal_mutex);
  if (--files_open == 0) sigaction(SIGXFSZ, &file_size_signal_before, nullptr);
}

// The longest start of `text` of at most `most` bytes that does not cut a UTF-8 character.
std::size_t utf8_prefix(const std::string& text, std::size_t most) {
  std::size_t kept = std::min(text.size(), most);
  while (kept > 0 && kept < text.size() &&
         (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  return kept;
}

void on_signal(int signal) {
  // Only async-signal-safe calls here.
  if (pending) unlink(pending_name);
  if (line_open) {
    const char newline = '\n';
    (void)!write(STDERR_FILENO, &newline, 1);
  }
  _exit(128 + signal);
}

const char* what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// The folder that holds `file`, for creating files in it ("." for a bare name).
std::string folder_of(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Why a file cannot be made in `folder`, from the errno of trying. A folder the user may not write
// is named: for a file that exists, the cause is not the file itself.
std::string folder_problem(const std::string& cannot, const std::string& folder, bool replaces,
                           int error) {
  if (error != EACCES && error != EPERM) return cannot + std::strerror(error);
  const std::string reason = " (" + std::string(std::strerror(error)) + ")";
  if (!replaces) return cannot + "the folder " + quoted(folder) + " is not writable" + reason;
  return cannot + "the folder " + quoted(folder) +
         " must be writable too: the picture is written beside the file, then renamed over it" +
         reason;
}

}  // namespace

std::string quoted(const std::string& path) {
  std::string out = "'";
  bool escaping = false;  // inside $'...'
  for (const char byte : path) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c == '\'') {
      // Closes the quotes, whichever kind is open, and opens single quotes again.
      out += "'\\''";
      escaping = false;
    } else if (c >= 0x20 && c < 0x7F) {
      if (escaping) out += "''";
      escaping = false;
      out += byte;
    } else {
      if (!escaping) out += "'$'";
      escaping = true;
      static constexpr char named[] = "abtnvfr";  // \a (7) to \r (13)
      if (c >= 7 && c <= 13) {
        out += '\\';
        out += named[c - 7];
      } else {
        const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                              char('0' + (c & 7))};
        out.append(octal, sizeof octal);
      }
    }
  }
  return out + "'";
}

Signals_Held::Signals_Held() {
  sigset_t set;
  cleaned_signal_set(set);
  pthread_sigmask(SIG_BLOCK, &set, &before_);
}

Signals_Held::~Signals_Held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void clean_up_on_signals() {
  handlers_installed = true;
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
  if (path == standard_output) {
    if (isatty(STDOUT_FILENO)) {
      return "cannot write standard output: it is a terminal (send it to a file or a pipe)";
    }
    if (target) *target = path;
    return {};
  }
  const std::string cannot = "cannot write " + quoted(path) + ": ";
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return cannot + std::strerror(errno);
    // A new file. A missing folder shows when the temporary file is made.
    const std::string folder = folder_of(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT) {
      return folder_problem(cannot, folder, false, errno);
    }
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
  // The null device takes the picture and keeps nothing, as the habit of timing a run has it;
  // any other device is refused.
  if (S_ISCHR(status.st_mode) && file == null_device) {
    if (target) *target = file;
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    return cannot + "not a regular file (" + what_it_is(status.st_mode) + ")";
  }
  // Renaming needs only the folder's permission, but replacing a file the user may not write is
  // what cp refuses too. The effective user decides, as it would for open().
  if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
    return cannot + std::strerror(errno);
  }
  // The new file is made in the folder, and renamed there.
  const std::string folder = folder_of(file);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return folder_problem(cannot, folder, true, errno);
  }
  // In a sticky folder (/tmp) only the file's owner, the folder's or root may replace the file:
  // the rename would fail, after the whole picture was made.
  struct stat folder_status;
  const uid_t user = geteuid();
  if (stat(folder.c_str(), &folder_status) == 0 && (folder_status.st_mode & S_ISVTX) && user != 0 &&
      status.st_uid != user && folder_status.st_uid != user) {
    return cannot + "the folder " + quoted(folder) +
           " is sticky and the file is another user's, so it may not be replaced (" +
           std::strerror(EPERM) + ")";
  }
  if (target) *target = file;
  return {};
}

Output_File::~Output_File() { discard(); }

std::string Output_File::open(const std::string& path) {
  discard();
  path_ = path;
  const std::string cannot = "cannot write " + shown_name(path) + ": ";
  if (std::string error = check_output(path, &target_); !error.empty()) return error;
  if (path == standard_output) {
    ignore_file_size_signal();
    ignoring_ = true;
    fd_ = STDOUT_FILENO;
    error_ = 0;
    return {};
  }
  if (target_ == null_device) {
    fd_ = ::open(null_device, O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return cannot + std::strerror(errno);
    error_ = 0;
    return {};
  }

  const std::size_t slash = target_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "./" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (name.empty()) return cannot + "no file name";
  // Hidden, beside the output so that the rename stays on one file system, and unpredictable:
  // mkstemp creates it exclusively (O_EXCL), so a link planted in the folder is never followed.
  // Named after the output, the program and its process, ".out.png.texture_demo-1234-a8Xk2P",
  // so that a person who finds one left by a process that was killed can tell what it is and
  // whether that process still runs. A name near the folder's limit is shortened, at a character
  // boundary of UTF-8.
  const std::string program = program_invocation_short_name;
  const std::string ending = "." + program.substr(0, utf8_prefix(program, 32)) + "-" +
                             std::to_string(getpid()) + "-XXXXXX";
  const std::size_t added = 1 + ending.size();  // "." before
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t longest = limit > 0 ? std::size_t(limit) : NAME_MAX;
  const std::size_t room = longest > added ? longest - added : 0;
  const std::string pattern = folder + "." + name.substr(0, utf8_prefix(name, room)) + ending;
  if (pattern.size() >= sizeof pending_name) return cannot + std::strerror(ENAMETOOLONG);

  struct stat replaced;
  const bool replaces = stat(target_.c_str(), &replaced) == 0;
  // The name's room is made before the file: nothing between creating the file and marking it
  // for removal may allocate, or fail.
  temporary_ = pattern;
  int fd;
  {
    const Signals_Held held;
    std::memcpy(pending_name, pattern.c_str(), pattern.size() + 1);
    fd = mkstemp(pending_name);
    if (fd >= 0) {
      std::memcpy(&temporary_[0], pending_name, pattern.size());
      pending = 1;
    }
  }
  if (fd < 0) {
    const int error = errno;
    temporary_.clear();
    return folder_problem(cannot, folder_of(target_), replaces, error);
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
  fd_ = fd;
  error_ = 0;
  ignore_file_size_signal();
  ignoring_ = true;
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    discard();
    return cannot + std::strerror(error);
  }
  return {};
}

std::string Output_File::write(const void* data, std::size_t size) {
  if (fd_ < 0) return "cannot write " + shown_name(path_) + ": not open";
  if (error_ != 0) return "cannot write " + shown_name(path_) + ": " + std::strerror(error_);
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of nothing, which a regular file should not give, counts as an I/O error.
      error_ = written < 0 ? errno : EIO;
      return "cannot write " + shown_name(path_) + ": " + std::strerror(error_);
    }
    at += written;
    size -= std::size_t(written);
  }
  return {};
}

std::string Output_File::commit() {
  const std::string cannot = "cannot write " + shown_name(path_) + ": ";
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return cannot + "not open";
  if (path_ == standard_output || target_ == null_device) {
    // A pipe cannot be synced; what the reader does with the data is the reader's. The picture
    // is complete once written: as after a rename, a signal no longer ends the run.
    const int error = error_;
    if (fd != STDOUT_FILENO) close(fd);
    discard();
    if (error == 0 && handlers_installed) {
      sigset_t before;
      hold_signals_of_a_run_done(before);
    }
    return error ? cannot + std::strerror(error) : std::string();
  }
  int error = error_;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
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
  // Once the new file has the name, the run has succeeded: under clean_up_on_signals the signals
  // stay held from just before the rename until the process exits, so that a signal can no
  // longer end it with 128 + N and the status tells which file is there. SIGPIPE is held with
  // them: a message about the file, written to a pipe nobody reads, fails then instead of ending
  // the process. A failed rename lets them through again.
  sigset_t before;
  hold_signals_of_a_run_done(before);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
    unlink(temporary_.c_str());
    error = error ? error : EIO;
  }
  pending = 0;
  if (error != 0 || !handlers_installed) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  temporary_.clear();
  release_file_size_signal();
  return error ? cannot + std::strerror(error) : std::string();
}

void Output_File::release_file_size_signal() {
  if (std::exchange(ignoring_, false)) restore_file_size_signal();
}

void Output_File::discard() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && fd != STDOUT_FILENO) close(fd);
  if (!temporary_.empty()) {
    const Signals_Held held;
    unlink(temporary_.c_str());
    pending = 0;
    temporary_.clear();
  }
  release_file_size_signal();
}

}  // namespace texture_demo
