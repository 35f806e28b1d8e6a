/*
 * Passes lines, error counts and progress to the current user channel, and says nothing once a
 * stop is recorded. reportError wraps logError: it drops reports after a cancel and keeps the
 * thread's last error across logging.
 */
#include "fs/log_output.h"

#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "fs/user_channel.h"

namespace zoq {

bool userCancelled() {
  if (installerSettings().cancelState != CancelNone) return true;
  UserChannel* channel = userChannel();
  return channel != nullptr && channel->cancelled();
}

namespace {

// After a stop the call unwinds to the program without another line.
bool quiet() {
  return errorReporter().stopped();
}

}  // namespace

void logMessage(int id, const char* arg) {
  if (quiet()) return;
  if (UserChannel* channel = userChannel()) channel->logMessage(id, arg);
}

void logError(int id, const char* arg) {
  if (quiet() || englishText(id)[0] == 0) return;
  if (UserChannel* channel = userChannel()) channel->logError(id, arg);
  installerSettings().errorCount++;
}

void countError() {
  if (quiet()) return;
  installerSettings().errorCount++;
}

void reportError(int id, const char* arg) {
  if (userCancelled() || englishText(id)[0] == 0) return;
  const u32 lastError = sys::getLastError();
  logError(id, arg);
  // A zero last error is not written back, so any code set while logging stays.
  if (lastError != 0) sys::setLastError(lastError);
}

bool reportEntry(const char* name, bool skipping) {
  if (quiet()) return false;
  logMessage(int(skipping ? Msg::Skipping : Msg::Extracting), name);
  if (UserChannel* channel = userChannel()) channel->pumpMessages();
  // The cancel check comes after pumping, so a cancel raised while messages were handled stops the
  // extraction at once.
  return !userCancelled();
}

void reportProgress(u64 done, u64 total) {
  if (quiet()) return;
  if (UserChannel* channel = userChannel()) {
    channel->reportProgress(done, total);
    channel->pumpMessages();
  }
}

u32 percentOf(u32 done, u32 total) {
  // Only done is tested. For example, 2560000 of 5120000 becomes 10000 of 20000, which is 50. A
  // total below 256 becomes 0 and gives 0.
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return u32(u64(done) * 100 / total);
}

}  // namespace zoq
