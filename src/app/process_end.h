// The end of the process, which only the programs (the installer module and the
// zoq tool) decide. The library below them records an error it cannot go on from
// as a stop (fs/error_reporter.h) and returns; the program then ends the process
// here, with the stop's code.
#pragma once

#include "fs/error_reporter.h"

namespace zoq {

// Records c, closes every registered file (deleting unfinished outputs and
// temporary files), runs the exit cleanups (the key cache wipes itself), wipes
// the typed password, lets the user read the log, and ends the process with c
// itself even when the precedence rule kept an earlier code.
[[noreturn]] void endProcess(ExitCode c);
// After a stop: endProcess with the stop's code. Otherwise returns.
void endIfStopped();
// An allocation the program cannot go on without failed: "Not enough memory"
// (even after a cancel), then endProcess with the memory error's code.
[[noreturn]] void endOutOfMemory();

}  // namespace zoq
