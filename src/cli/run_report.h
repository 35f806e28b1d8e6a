// RunReport: what a command of `zoq` says besides its data. Warnings and notes go to
// stderr, one line each, with the path as the user's name leads to it; the run ends
// with one summary line (entries, bytes, ratio, time, warnings) unless it is quiet.
// -q keeps only warnings and errors; --verbose adds a line per entry.
#pragma once

#include <chrono>
#include <string>

#include "fs/base.h"

namespace zoq {

class ProgressLine;

enum class Verbosity { Quiet, Normal, Verbose };

// A path as the user reads it: UTF-8, with '/' between folders on POSIX systems.
std::string displayPath(const std::u16string& path);

class RunReport {
 public:
  explicit RunReport(const char* command) : command(command), start(std::chrono::steady_clock::now()) {}

  Verbosity verbosity = Verbosity::Normal;
  // Cleared before each line, so no line is written over the progress (may be null).
  ProgressLine* progress = nullptr;

  // Counted; printed whatever the verbosity.
  void warning(const std::string& path, const std::string& text);
  // An error line, printed whatever the verbosity.
  void error(const std::string& text);
  // Not counted; left out when quiet.
  void note(const std::string& text);
  // One line per entry when verbose.
  void entry(const std::string& path);
  // "7 entries, 1,234,567 bytes, packed to 45% (555,555 bytes), 0.4 s, 2 warnings".
  // packed < 0: no packed size to compare (tests and extraction).
  void summary(u64 entries, u64 bytes, i64 packed);

  int warnings = 0;

 private:
  const char* command;
  std::chrono::steady_clock::time_point start;
};

// 1234567 as "1,234,567".
std::string groupedNumber(u64 value);

}  // namespace zoq
