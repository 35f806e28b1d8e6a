#include "app/command_line.h"

#include <string.h>

namespace zoq {

static bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

void parseCommandLine(const char* commandLine, CommandLine* out) {
  out->commandTail[0] = 0;
  out->silentMode = 0;
  out->silentSwitch = false;
  const char* p = commandLine ? commandLine : "";

  // A quoted executable name ends at its closing quote; without one there is no tail.
  if (*p == '"') {
    p = strchr(p + 1, '"');
    if (!p) return;
  }
  // The tail starts at the first blank or slash and keeps it.
  while (*p && !isBlank(*p) && *p != '/') p++;
  if (!*p) return;
  size_t n = strlen(p);
  if (n >= size_t(PathSize)) n = PathSize - 1;
  memcpy(out->commandTail, p, n);
  out->commandTail[n] = 0;

  const char* tail = out->commandTail;
  int quotes = 0;
  bool nonBlank = false;
  for (int i = 0; tail[i]; i++) {
    char ch = tail[i];
    if (!isBlank(ch)) nonBlank = true;
    if (ch == '"') quotes++;
    if (quotes & 1) continue;
    bool switchStart = (ch == '-' && (i == 0 || isBlank(tail[i - 1]))) || ch == '/';
    if (switchStart && (tail[i + 1] == 's' || tail[i + 1] == 'S') &&
        (tail[i + 2] == 0 || isBlank(tail[i + 2]))) {
      out->silentMode = 1;
      out->silentSwitch = true;
      break;
    }
  }
  if (!nonBlank) out->commandTail[0] = 0;
}

}  // namespace zoq
