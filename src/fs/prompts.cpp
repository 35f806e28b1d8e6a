/*
 * Turns the user's answers into decisions kept in the shared installer settings: the stored
 * password, the overwriteAll and skipExisting choices, and the cancel state. Each entry point
 * first checks errorReporter().stopped() and then asks nothing. The dialogs come from
 * userChannel(), which may be null, and then a question counts as not shown. askReplace loops so
 * that a declined rename brings the replace question back.
 */
#include "fs/prompts.h"

#include <string.h>

#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/installer_settings.h"
#include "fs/user_channel.h"

namespace zoq {

namespace {

void copyBounded(char* out, const char* in, int size) {
  // At most size - 1 bytes are copied and a terminator always follows; a size of 0 or less writes
  // nothing.
  if (size <= 0) return;
  int i = 0;
  for (; i < size - 1 && in[i] != 0; i++) out[i] = in[i];
  out[i] = 0;
}

}  // namespace

bool askPassword(PasswordKind kind, const char* name, char* out, int size) {
  (void)kind;
  if (errorReporter().stopped()) {
    if (size > 0) out[0] = 0;
    return false;
  }
  InstallerSettings& settings = installerSettings();
  // However large the caller's buffer, at most InstallerPasswordSize - 1 characters come back.
  if (size > InstallerPasswordSize) size = InstallerPasswordSize;
  // The user is asked only while no password is stored; an OK answer stays in the settings for
  // later calls.
  if (settings.password[0] == 0) {
    UserChannel* channel = userChannel();
    // A question that cannot be shown counts as OK with the password as it is.
    const int result =
        channel != nullptr ? channel->passwordDialog(name, settings.password, InstallerPasswordSize) : -1;
    // The terminator is forced in case the dialog filled the whole buffer.
    settings.password[InstallerPasswordSize - 1] = 0;
    if (result == 0) {
      memset(settings.password, 0, InstallerPasswordSize);
      if (size > 0) out[0] = 0;
      settings.cancelState = CancelRequested;
      return false;
    }
  }
  copyBounded(out, settings.password, size);
  return size > 0 && out[0] != 0;
}

int askNextVolume(char* nameBuffer) {
  if (errorReporter().stopped()) return -1;
  UserChannel* channel = userChannel();
  return channel != nullptr ? channel->nextVolumeDialog(nameBuffer) : -1;
}

void askReplace(char& answer, char* nameBuffer, u32 newSize, u32 newDosTime) {
  if (errorReporter().stopped()) return;
  InstallerSettings& settings = installerSettings();
  UserChannel* channel = userChannel();
  for (;;) {
    int result;
    // overwriteAll is checked before skipExisting; either one answers without showing the dialog.
    if (settings.overwriteAll)
      result = ReplaceYes;
    else if (settings.skipExisting)
      result = ReplaceNo;
    else
      result = channel != nullptr ? channel->replaceDialog(nameBuffer, newSize, newDosTime) : -1;

    switch (result) {
      case ReplaceYesToAll:
        settings.overwriteAll = true;
        [[fallthrough]];
      case ReplaceYes:
        clearFileAttr(nameBuffer, nullptr);
        answer = 'Y';
        return;
      case ReplaceNoToAll:
        settings.skipExisting = true;
        [[fallthrough]];
      case ReplaceNo:
        answer = 'N';
        return;
      case ReplaceCancel:
        settings.cancelState = CancelRequested;
        answer = 'C';
        return;
      case ReplaceRename: {
        // The dialog edits a copy: a cancelled rename leaves the name untouched
        // and brings the replace question back for it.
        char newName[PathSize];
        copyBounded(newName, nameBuffer, PathSize);
        if (channel->renameDialog(newName) == 1) {
          newName[RenameMaxChars] = 0;
          copyBounded(nameBuffer, newName, PathSize);
          answer = 'R';
          return;
        }
        break;
      }
      // Any result not listed, -1 included, returns with answer untouched.
      default:
        return;
    }
  }
}

}  // namespace zoq
