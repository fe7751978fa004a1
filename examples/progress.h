// The run's progress on standard error: rows in the file so far, rate and time left, which covers
// rendering and writing alike, since a row counts only once it is written. Shown only when
// standard error is a terminal and the run has taken about a second, redrawn at most ten times a
// second, erased at the end. Once every row is written it says the file is being finished, never
// that nothing is left. It reads a count of rows and nothing of the picture.
#pragma once

#include <chrono>
#include <cstddef>

namespace texture_demo {

class Progress_Bar {
 public:
  // `wanted` is false for --quiet.
  Progress_Bar(int total_rows, bool wanted);
  Progress_Bar(const Progress_Bar&) = delete;
  Progress_Bar& operator=(const Progress_Bar&) = delete;
  ~Progress_Bar() { finish(); }

  // `rows_done` rows are in the file; all of them: it is being flushed to the disc.
  void update(int rows_done);
  // Erases the bar, if it was drawn.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;

  int total_;
  bool shown_;  // on a terminal and wanted
  Clock::time_point start_ = Clock::now(), drawn_at_{};
  std::size_t drawn_length_ = 0;  // of the line on screen; 0 when none is
};

}  // namespace texture_demo
