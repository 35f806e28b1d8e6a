// ProgressLine: one line on a terminal that says how far a run is: percentage, bytes
// done of the total, speed and time left. It is redrawn at most ten times a second and
// never shown when stderr is not a terminal (or the run is quiet), so logs and pipes
// get no carriage returns.
#pragma once

#include <chrono>

#include "fs/base.h"

namespace zoq {

// Whether stderr is a terminal; asked once.
bool stderrIsTerminal();

class ProgressLine {
 public:
  explicit ProgressLine(bool wanted);
  ~ProgressLine() { clear(); }

  void update(u64 done, u64 total);
  // Erases the line, so the next output starts on a clean one.
  void clear();
  bool shown() const { return visible; }

 private:
  bool enabled;
  bool visible = false;
  std::chrono::steady_clock::time_point start, last;
};

// 1536 as "1.5 KiB"; small values in bytes.
void formatBytes(u64 bytes, char* out, size_t size);

}  // namespace zoq
