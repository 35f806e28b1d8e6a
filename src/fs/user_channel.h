// The one way every layer below the user interface talks to the user: log
// lines by message id, progress, message pumping, the cancel state, and the raw
// questions (password, next volume, replace, rename, write error, final wait).
// The installer implements it with its dialogs and log pane, `zoq` on the
// console, the tests with a recording script. The process has one current
// channel; without one, reports go nowhere and questions take their safe answer.
// The decisions around the questions (asked once, remembered "all" answers) are
// not made here but by the prompt logic (ui/prompts.h).
#pragma once

#include "fs/base.h"

namespace zoq {

// Results of replaceDialog (the dialog results of the replace question).
enum ReplaceResult : int {
  ReplaceYes = 1,
  ReplaceNo = 2,
  ReplaceYesToAll = 3,
  ReplaceRename = 4,
  ReplaceCancel = 5,
  ReplaceNoToAll = 6,
};

// The rename question's edit box holds this many characters at most.
constexpr int RenameMaxChars = 79;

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

  // The raw questions. Each returns the dialog result; -1 means it could not be shown.
  //
  // Password for `name` (an archive or a file): 1 OK with the typed text in
  // password[size] (possibly empty), 0 Cancel.
  virtual int passwordDialog(const char* name, char* password, int size) {
    (void)name, (void)password, (void)size;
    return -1;
  }
  // The next volume, named in nameBuffer[PathSize]: 1 OK with the name as the user
  // left it in the buffer, 0 Cancel.
  virtual int nextVolumeDialog(char* nameBuffer) {
    (void)nameBuffer;
    return -1;
  }
  // `name` exists; the new file has newSize bytes and the MS-DOS time newDosTime.
  // A ReplaceResult, or anything else when the question could not be shown.
  virtual int replaceDialog(const char* name, u32 newSize, u32 newDosTime) {
    (void)name, (void)newSize, (void)newDosTime;
    return -1;
  }
  // A new name for nameBuffer[PathSize]: 1 OK with the new name in the buffer, 0 Cancel.
  virtual int renameDialog(char* nameBuffer) {
    (void)nameBuffer;
    return 0;
  }
};

UserChannel* userChannel();
void setUserChannel(UserChannel* channel);

}  // namespace zoq
