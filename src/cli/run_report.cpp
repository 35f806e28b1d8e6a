// The lines of a run's report. Every line starts with "zoq COMMAND:", so a line in a
// log names the run it came from.
#include "cli/run_report.h"

#include <stdio.h>
#include <string.h>

#include "cli/progress_line.h"
#include "fs/text_conv.h"

namespace zoq {

// Each UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair becomes four bytes from
// two units. So size*3 bytes plus one for the terminator always suffice. The string is then cut at
// the terminator. On POSIX, u"a\\b" comes out as "a/b".
std::string displayPath(const std::u16string& path) {
  std::string out(path.size() * 3 + 1, '\0');
  wideToUtf8(path.c_str(), &out[0], int(out.size()));
  out.resize(strlen(out.c_str()));
#ifndef _WIN32
  for (char& c : out)
    if (c == '\\') c = '/';
#endif
  return out;
}

// Commas go before each digit whose count of remaining digits is a multiple of three. For 1234567
// (seven digits), commas come before index 1 (six left) and index 4 (three left), giving
// "1,234,567".
std::string groupedNumber(u64 value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// The counter feeds the summary line. The progress line is cleared first, so the warning starts at
// the line's beginning.
void RunReport::warning(const std::string& path, const std::string& text) {
  warnings++;
  if (progress != nullptr) progress->clear();
  fprintf(stderr, "zoq %s: warning: %s: %s\n", command, path.c_str(), text.c_str());
}

void RunReport::error(const std::string& text) {
  if (progress != nullptr) progress->clear();
  fprintf(stderr, "zoq %s: %s\n", command, text.c_str());
}

void RunReport::note(const std::string& text) {
  if (verbosity != Verbosity::Quiet) fprintf(stderr, "zoq %s: %s\n", command, text.c_str());
}

void RunReport::entry(const std::string& path) {
  if (verbosity != Verbosity::Verbose) return;
  if (progress != nullptr) progress->clear();
  fprintf(stderr, "%s\n", path.c_str());
}

// The progress line is cleared even when quiet, so no partial line is left on the terminal. The
// time is measured from construction.
void RunReport::summary(u64 entries, u64 bytes, i64 packed) {
  if (progress != nullptr) progress->clear();
  if (verbosity == Verbosity::Quiet) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string line = groupedNumber(entries) + (entries == 1 ? " entry, " : " entries, ") +
                     groupedNumber(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (packed >= 0) {
    // The ratio uses integer division. 555,555 packed of 1,234,567 gives 55,555,500 / 1,234,567 =
    // 45, so "45%". Zero bytes give 100 rather than dividing by zero.
    const u64 ratio = bytes == 0 ? 100 : u64(packed) * 100 / bytes;
    line += ", packed to " + std::to_string(ratio) + "% (" + groupedNumber(u64(packed)) + " bytes)";
  }
  char time[32];
  snprintf(time, sizeof(time), ", %.1f s, ", seconds);
  line += time + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  fprintf(stderr, "zoq %s: %s\n", command, line.c_str());
}

}  // namespace zoq
