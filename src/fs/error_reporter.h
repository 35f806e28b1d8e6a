// The process-wide error state: the exit code with its precedence rule, the
// standard reports of the file layer, and the stop. No layer below the programs
// ends the process: one that meets an error it cannot go on from reports it and
// records a stop, then returns failure. From then on the library is quiet (no
// more lines, reads fail, writes are dropped, questions are not asked), so the
// call unwinds to the program, which ends the process with the stop's code
// (app/process_end.h).
#pragma once

#include "fs/base.h"

namespace zoq {

enum class ExitCode : int {
  Success = 0,
  Warning = 1,
  FatalError = 2,
  CrcError = 3,
  WriteError = 5,
  OpenError = 6,
  MemoryError = 8,
  CreateError = 9,
  UserBreak = 255,
};

class ErrorReporter {
 public:
  // Back to Success and no stop, at the start of each comment read and each
  // extraction. Only the programs call it, after they have acted on a stop.
  void reset();
  // Run by the program when it ends the process after a stop (after the files are
  // closed): the layers wipe what they hold, such as derived keys. False when all
  // MaxCleanups slots are taken; adding one twice keeps one.
  using Cleanup = void (*)();
  static constexpr int MaxCleanups = 4;
  bool addExitCleanup(Cleanup cleanup);
  void runExitCleanups();
  // A warning or a cancel only fills an empty code; a fatal error replaces only
  // Success or Warning; every other code replaces what was there. Nothing changes
  // after a stop.
  void setCode(ExitCode c);
  // Records c as by setCode and stops: the process is to end with c itself, even
  // when the precedence rule kept an earlier code. The first stop counts.
  void stop(ExitCode c);
  bool stopped() const { return stopCode != ExitCode::Success; }

  // Reports. Error lines go to the user channel unless the user has cancelled;
  // the thread's last error survives them. A memory, read, write, seek or close
  // error also stops.
  void memoryError();
  void openWarning(const char* fileName);
  void createWarning(const char* fileName);
  void readError(const char* fileName);
  void writeError(const char* fileName);
  void seekError(const char* fileName);
  void closeError(const char* fileName);
  // The Retry/Cancel question after a failed write; true for Retry. Without a
  // user channel the answer is Cancel.
  bool askRetryWrite(const char* fileName);

  ExitCode code = ExitCode::Success;
  // The code of the first stop; Success while there is none.
  ExitCode stopCode = ExitCode::Success;

 private:
  void report(int id, const char* arg);

  Cleanup cleanups[MaxCleanups] = {};
};

ErrorReporter& errorReporter();

}  // namespace zoq
