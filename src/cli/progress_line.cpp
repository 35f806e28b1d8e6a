// The line is rewritten in place with a carriage return and padded at its end; the time
// left is the bytes still to go at the average speed so far.
#include "cli/progress_line.h"

#include <stdio.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zoq {

namespace {

constexpr auto MinInterval = std::chrono::milliseconds(100);

}  // namespace

bool stderrIsTerminal() {
#ifdef _WIN32
  static const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
  static const bool terminal = isatty(2) != 0;
#endif
  return terminal;
}

void formatBytes(u64 bytes, char* out, size_t size) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) value /= 1024, unit++;
  if (unit == 0)
    snprintf(out, size, "%llu B", (unsigned long long)bytes);
  else
    snprintf(out, size, "%.1f %s", value, units[unit]);
}

ProgressLine::ProgressLine(bool wanted) : enabled(wanted && stderrIsTerminal()) {
  start = std::chrono::steady_clock::now();
  last = start - MinInterval;
}

void ProgressLine::update(u64 done, u64 total) {
  if (!enabled || total == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last < MinInterval) return;
  last = now;
  if (done > total) done = total;
  const double seconds = std::chrono::duration<double>(now - start).count();
  const double speed = seconds > 0 ? double(done) / seconds : 0;
  char doneText[32], totalText[32], speedText[32], left[32];
  formatBytes(done, doneText, sizeof(doneText));
  formatBytes(total, totalText, sizeof(totalText));
  formatBytes(u64(speed), speedText, sizeof(speedText));
  if (speed > 0) {
    const u64 remaining = u64(double(total - done) / speed);
    snprintf(left, sizeof(left), "%llu:%02llu left", (unsigned long long)(remaining / 60),
             (unsigned long long)(remaining % 60));
  } else {
    snprintf(left, sizeof(left), "--:-- left");
  }
  // Padded, so a shorter line covers the one before.
  fprintf(stderr, "\r%3d%%  %s of %s  %s/s  %s   ", int(done * 100 / total), doneText, totalText, speedText,
          left);
  fflush(stderr);
  visible = true;
}

void ProgressLine::clear() {
  if (!visible) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  visible = false;
}

}  // namespace zoq
