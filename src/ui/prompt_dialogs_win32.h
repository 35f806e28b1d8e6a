// The prompt dialogs of the installer (GETPASSWORD1, ASKNEXTVOL, REPLACEFILEDLG,
// RENAMEDLG), owned by the setup dialog. Each returns the raw dialog result that
// the prompt logic (ui/prompts.h) decides on; -1 when it cannot be shown.
#pragma once

#include "fs/base.h"

namespace zoq {

// 1 OK (password[size] holds the typed text), 0 Cancel.
int showPasswordDialog(const char* name, char* password, int size);
// 1 OK (nameBuffer[PathSize] holds the name as it stood in the box), 0 Cancel.
int showNextVolumeDialog(char* nameBuffer);
// A ReplaceResult for the existing file `name`; the new file's size and MS-DOS time.
int showReplaceDialog(const char* name, u32 newSize, u32 newDosTime);
// 1 OK (nameBuffer holds the new name, at most 79 characters), 0 Cancel.
int showRenameDialog(char* nameBuffer);
// A size as the replace prompt shows it: digits grouped by the locale's separator.
void formatLocaleNumber(u32 value, char* out);

}  // namespace zoq
