// Argument helpers of `zoq`.
#include "cli/arguments.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace zoq {

int usageError(const char* command, const std::string& message) {
  fprintf(stderr, "zoq %s: %s\nTry 'zoq %s --help' for more information.\n", command, message.c_str(),
          command);
  return UsageStatus;
}

bool readNameList(const char* arg, std::vector<std::string>& names) {
  const bool fromStdin = strcmp(arg, "@-") == 0;
  FILE* in = fromStdin ? stdin : fopen(arg + 1, "rb");
  if (in == nullptr) return false;
  std::string line;
  int c;
  bool ok = true;
  for (;;) {
    c = getc(in);
    if (c == '\n' || c == EOF) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) names.push_back(line);
      line.clear();
      if (c == EOF) break;
    } else {
      line.push_back(char(c));
    }
  }
  if (ferror(in)) ok = false;
  if (!fromStdin) fclose(in);
  return ok;
}

bool expandOperand(const char* command, const char* arg, std::vector<std::string>& names) {
  if (arg[0] != '@' || arg[1] == 0) {
    names.push_back(arg);
    return true;
  }
  if (readNameList(arg, names)) return true;
  fprintf(stderr, "zoq %s: cannot read the name list %s: %s\n", command, arg + 1, strerror(errno));
  return false;
}

}  // namespace zoq
