// The installer's command line: the text after the executable's name (passed
// on to the Setup and Presetup programs) and the silent switch "-s" or "/s".
#pragma once

#include "fs/base.h"

namespace zoq {

struct CommandLine {
  char commandTail[PathSize];  // empty when it holds only blanks
  int silentMode;              // 1 when the switch was found, else 0
  bool silentSwitch;
};

// Splits a full command line (as GetCommandLineA gives it). A tail longer than
// the buffer is cut at 1023 bytes.
void parseCommandLine(const char* commandLine, CommandLine* out);

}  // namespace zoq
