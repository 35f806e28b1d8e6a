// The one way every layer below the user interface talks to the user: log
// lines by message id, the write-error question, the final wait after a fatal
// error. The installer implements it with its dialog and log pane, `zoq` on the
// console, the tests with a recording script. The process has one current
// channel; without one, reports go nowhere and questions take their safe answer.
#pragma once

#include "fs/base.h"

namespace zoq {

class UserChannel {
 public:
  virtual ~UserChannel() = default;
  // A plain log line: the text of message `id` formatted with one optional argument.
  virtual void logMessage(int id, const char* arg) = 0;
  // An error line (bold, dark red in the installer). Empty texts are not logged.
  virtual void logError(int id, const char* arg) = 0;
  // True when the user has cancelled (or the dialog is closed): error reports are dropped.
  virtual bool cancelled() = 0;
  // The Retry/Cancel box after a failed write; true for Retry.
  virtual bool askRetryWrite(const char* fileName) = 0;
  // Shown before a fatal exit ends the process: lets the user read the log.
  virtual void finalWait() = 0;
  // Progress of the extraction: `done` of `total` bytes of the current volume. The
  // installer moves its progress bar and lets its window breathe.
  virtual void reportProgress(u64 done, u64 total) { (void)done, (void)total; }
  // Lets the user interface handle what is pending (window messages); called often
  // while data flows.
  virtual void pumpMessages() {}
};

UserChannel* userChannel();
void setUserChannel(UserChannel* channel);

}  // namespace zoq
