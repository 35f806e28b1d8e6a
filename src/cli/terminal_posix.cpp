// The terminal on POSIX systems: /dev/tty, echo switched off for passwords.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "cli/terminal.h"
#include "fs/installer_settings.h"

namespace zoq {

bool readTerminalLine(const char* prompt, bool echo, std::string& line) {
  fflush(stdout);  // the lines before the question come first
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  // Echo goes off before the prompt shows: what is typed after the prompt is never
  // shown, and the flush only drops what was typed before it.
  termios saved;
  const bool restore = !echo && tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  if (write(tty, prompt, strlen(prompt)) < 0) {
    if (restore) tcsetattr(tty, TCSANOW, &saved);
    close(tty);
    return false;
  }
  line.clear();
  line.reserve(1024);  // one allocation: no stray copies of a password
  bool ok = false;
  for (char c; line.size() < 1023;) {
    const ssize_t n = read(tty, &c, 1);
    if (n <= 0) break;  // end of input, or Ctrl-C
    if (c == '\n') {
      ok = true;
      break;
    }
    line += c;
  }
  if (restore) {
    tcsetattr(tty, TCSANOW, &saved);
    if (write(tty, "\n", 1) < 0) ok = false;
  }
  close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ok && installerSettings().cancelState == CancelNone;
}

}  // namespace zoq
