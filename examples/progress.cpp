#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "safe_output.h"

namespace texture_demo {
namespace {

constexpr auto delay = std::chrono::seconds(1);
constexpr auto redraw_every = std::chrono::milliseconds(100);

int terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Rounded up, so that a time still to run never shows as 0.
std::string duration(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", std::max(0.1, std::ceil(seconds * 10) / 10));
  } else {
    const long whole = long(std::ceil(seconds));
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

Progress_Bar::Progress_Bar(int total_rows, bool wanted)
    : total_(total_rows > 0 ? total_rows : 1), shown_(wanted && isatty(STDERR_FILENO)) {}

void Progress_Bar::update(int rows_done) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  // The last state always shows: it stays on screen while the file is flushed.
  const bool last = rows_done >= total_;
  if (now - start_ < delay || (drawn_length_ > 0 && now - drawn_at_ < redraw_every && !last)) {
    return;
  }
  drawn_at_ = now;

  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = rows_done / elapsed;
  const std::string left = last            ? std::string("finishing the file")
                           : rows_done > 0 ? duration((total_ - rows_done) / rate) + " left"
                                           : std::string("starting");
  char counts[128];
  std::snprintf(counts, sizeof counts, " %d/%d rows written, %.0f rows/s, %s", rows_done, total_,
                rate, left.c_str());
  constexpr int bar_width = 16;
  std::string bar = "rendering [";
  const int filled = int(std::int64_t(bar_width) * rows_done / total_);
  bar.append(std::size_t(filled), '#').append(std::size_t(bar_width - filled), '.') += ']';
  std::string line = bar + counts;
  // A line longer than the terminal would wrap, and \r would no longer return over it.
  const std::size_t room = std::size_t(terminal_columns() - 1);
  if (line.size() > room) line = std::string("rendering") + counts;
  if (line.size() > room) line.resize(room);
  const std::size_t length = line.size();
  if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  drawn_length_ = std::max(drawn_length_, length);
  partial_line_on_stderr(true);
}

void Progress_Bar::finish() {
  if (drawn_length_ == 0) return;
  // Without an allocation: the bar is also erased on the way out when memory has run out.
  std::fputc('\r', stderr);
  for (std::size_t i = 0; i < drawn_length_; ++i) std::fputc(' ', stderr);
  std::fputc('\r', stderr);
  std::fflush(stderr);
  drawn_length_ = 0;
  partial_line_on_stderr(false);
}

}  // namespace texture_demo
