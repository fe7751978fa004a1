// Output files that appear whole or not at all, and only where the user may write.
//
// A path given on the command line is outside input. The file is written under a name nobody can
// guess, made with exclusive creation beside the file it will replace, and renamed over that file
// only when complete: the folder must be writable, and a new file takes the name, so other hard
// links to the old file keep the old contents. An existing output must be a regular file the
// user may write; a symbolic link is followed and the file it names is replaced, the link staying
// as it was. SIGINT, SIGTERM, SIGHUP and SIGQUIT remove a temporary file in progress, and SIGXFSZ
// is ignored while a file is open, so that a write past the file size limit fails with EFBIG.
// The path "-" is standard output, written as it comes, and never a terminal; /dev/null, named
// or reached through links, is written directly and keeps nothing. In a sticky folder, a file of
// another user's (unless the folder is the user's, or the user is root) is refused before anything
// is written, since the rename would fail.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace texture_demo {

// A path as messages show it, whole, in the shell's quoting, as coreutils shows a file name
// (`ls --quoting-style=shell-escape-always` in the C locale): in single quotes; a run of bytes
// other than printable ASCII as $'...' with C's escapes (\n, \t, \033, \303...); a single
// quote as '\''. What is printed is printable ASCII only, and a shell reads it back as the path:
// 'a'$'\033''[31m.png'.
std::string quoted(const std::string& path);

// The output path that stands for standard output.
inline constexpr const char* standard_output = "-";

// An output path as messages show it: quoted, or "standard output" for "-".
inline std::string shown_name(const std::string& path) {
  return path == standard_output ? std::string("standard output") : quoted(path);
}

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary file being written, if any, end an
// unfinished line on standard error (see partial_line_on_stderr) and exit with 128 + the signal.
// A signal that the process was started with ignored stays ignored, as nohup expects.
void clean_up_on_signals();

// Tells the signal handler whether standard error ends in a line that is still being drawn.
void partial_line_on_stderr(bool open);

// Holds the signals of clean_up_on_signals back on this thread while it exists; threads started
// meanwhile keep them held, so that those signals reach only the thread that writes the file.
class Signals_Held {
 public:
  Signals_Held();
  ~Signals_Held();
  Signals_Held(const Signals_Held&) = delete;
  Signals_Held& operator=(const Signals_Held&) = delete;

 private:
  sigset_t before_;
};

// The file that writing to `path` would replace: `path` itself, or what the symbolic links at
// `path` lead to. Returns an empty string, or why `path` cannot be written (one line, naming
// `path`), an unwritable folder among the reasons; for "-", whether standard output is a
// terminal. Nothing is created.
std::string check_output(const std::string& path, std::string* target = nullptr);

// A temporary file beside the output, renamed over it by commit(). Used from one thread; the
// signal handler of clean_up_on_signals removes the temporary file if that thread is stopped.
class Output_File {
 public:
  Output_File() = default;
  Output_File(const Output_File&) = delete;
  Output_File& operator=(const Output_File&) = delete;
  // Removes the temporary file unless it was committed.
  ~Output_File();

  // Checks `path` as check_output does and creates the temporary file: hidden, in the output's
  // folder, its name the output's, then the program's name and process number and a random
  // ending, the output's part shortened so that the whole is no longer than the folder allows.
  // For "-", writes to standard output instead. Returns an empty string, or what went wrong.
  std::string open(const std::string& path);
  // Appends `size` bytes to the temporary file. Returns an empty string, or what went wrong (the
  // system's reason, such as "No space left on device"); nothing more can be written then.
  std::string write(const void* data, std::size_t size);
  // Flushes the data to the disc and renames the file over the output. Returns an empty string,
  // or what went wrong; the temporary file is gone then, whichever step failed. After a rename
  // that succeeds, the signals of clean_up_on_signals, if it was called, stay held on this thread
  // until the process exits, and SIGPIPE with them: the new file is in place, and a signal no
  // longer ends the run. The hold begins before the rename, so no signal lands between the two.
  // For "-" and the null device, the hold begins once every byte is written.
  std::string commit();

 private:
  void discard();
  void release_file_size_signal();

  std::string path_;       // as the user gave it, for messages
  std::string target_;     // the file to replace
  std::string temporary_;  // beside target_
  int fd_ = -1;
  int error_ = 0;          // the first failed write's errno
  bool ignoring_ = false;  // holds SIGXFSZ ignored
};

}  // namespace texture_demo
