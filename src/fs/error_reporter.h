// The process-wide error state: the exit code with its precedence rule, the
// standard reports of the file layer, and the fatal exit, the one path that ends
// the process after an unrecoverable error (closing and cleaning up all files).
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
  // Back to Success at the start of each comment read and each extraction.
  void reset();
  // Runs before a fatal exit ends the process (after the files are closed): the
  // layers above wipe what they hold, such as derived keys. False when all
  // MaxCleanups slots are taken; adding one twice keeps one.
  using Cleanup = void (*)();
  static constexpr int MaxCleanups = 4;
  bool addExitCleanup(Cleanup cleanup);
  // A warning or a cancel only fills an empty code; a fatal error replaces only
  // Success or Warning; every other code replaces what was there.
  void setCode(ExitCode c);
  // Fatal exit: records c, closes all files (deleting unfinished outputs), lets
  // the user read the log, and ends the process with c itself.
  [[noreturn]] void exit(ExitCode c);

  // Reports. Error lines go to the user channel unless the user has cancelled;
  // the thread's last error survives them.
  [[noreturn]] void memoryError();
  void openWarning(const char* fileName);
  void createWarning(const char* fileName);
  [[noreturn]] void readError(const char* fileName);
  [[noreturn]] void writeError(const char* fileName);
  [[noreturn]] void seekError(const char* fileName);
  [[noreturn]] void closeError(const char* fileName);
  // The Retry/Cancel question after a failed write; true for Retry. Without a
  // user channel the answer is Cancel.
  bool askRetryWrite(const char* fileName);

  ExitCode code = ExitCode::Success;

 private:
  void report(int id, const char* arg);

  Cleanup cleanups[MaxCleanups] = {};
};

ErrorReporter& errorReporter();

}  // namespace zoq
