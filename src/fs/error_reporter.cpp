// The process-wide error state and the stop. Reports are lines of the
// current user channel; a cancelled channel gets no more error lines, and no
// channel at all means nothing is shown and every question is answered Cancel.
#include "fs/error_reporter.h"

#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "fs/user_channel.h"

namespace zoq {

ErrorReporter& errorReporter() {
  static ErrorReporter reporter;
  return reporter;
}

void ErrorReporter::reset() {
  code = ExitCode::Success;
  stopCode = ExitCode::Success;
}

bool ErrorReporter::addExitCleanup(Cleanup cleanup) {
  for (Cleanup& slot : cleanups) {
    if (slot == cleanup) return true;
    if (slot == nullptr) {
      slot = cleanup;
      return true;
    }
  }
  return false;
}

void ErrorReporter::runExitCleanups() {
  for (Cleanup cleanup : cleanups)
    if (cleanup != nullptr) cleanup();
}

void ErrorReporter::setCode(ExitCode c) {
  if (stopped()) return;
  switch (c) {
    case ExitCode::Warning:
    case ExitCode::UserBreak:
      if (code == ExitCode::Success) code = c;
      break;
    case ExitCode::FatalError:
      if (code == ExitCode::Success || code == ExitCode::Warning) code = c;
      break;
    default:
      code = c;
      break;
  }
}

void ErrorReporter::stop(ExitCode c) {
  if (stopped()) return;
  setCode(c);
  stopCode = c;
}

void ErrorReporter::report(int id, const char* arg) {
  reportError(id, arg);
}

void ErrorReporter::memoryError() {
  // Logged even after a cancel (not after a stop: the log functions are quiet then).
  logError(int(Msg::NotEnoughMemory));
  stop(ExitCode::MemoryError);
}

void ErrorReporter::openWarning(const char* fileName) {
  report(int(Msg::CannotOpen), fileName);
}

void ErrorReporter::createWarning(const char* fileName) {
  report(int(Msg::CannotCreate), fileName);
}

void ErrorReporter::readError(const char* fileName) {
  report(int(Msg::ReadError), fileName);
  stop(ExitCode::FatalError);
}

void ErrorReporter::writeError(const char* fileName) {
  report(int(Msg::WriteError), fileName);
  stop(ExitCode::WriteError);
}

void ErrorReporter::seekError(const char*) {
  // A seek failure has no text of its own: nothing is logged.
  stop(ExitCode::FatalError);
}

void ErrorReporter::closeError(const char* fileName) {
  report(int(Msg::CloseError), fileName);
  stop(ExitCode::FatalError);
}

bool ErrorReporter::askRetryWrite(const char* fileName) {
  UserChannel* channel = userChannel();
  if (channel == nullptr || stopped()) return false;
  const u32 lastError = sys::getLastError();
  const bool retry = channel->askRetryWrite(fileName);
  sys::setLastError(lastError);
  return retry;
}

}  // namespace zoq
