// The decisions around the user's answers: the password is asked once per
// process, the replace question remembers "Yes to All" and "No to All", and
// declined questions set the cancel state. The dialogs themselves belong to the
// current UserChannel; this logic holds no platform code. After a stop nothing is
// asked (as when no question can be shown; a password is empty).
#pragma once

#include "fs/base.h"

namespace zoq {

enum class PasswordKind { Archive, File };

// The password for `name` into out[size] (at most PasswordSize bytes are used):
// the one typed earlier in this process, else the user is asked. False when the
// result is empty; Cancel also sets the cancel state. An empty answer is not
// remembered, so the next call asks again.
bool askPassword(PasswordKind kind, const char* name, char* out, int size);

// Asks for the next volume, named in nameBuffer[PathSize]: 1 OK (the buffer holds
// the name the user left), 0 Cancel, -1 when no question can be asked.
int askNextVolume(char* nameBuffer);

// `nameBuffer`[PathSize] exists. Sets answer to 'Y' (overwrite; the existing
// file's attributes are cleared), 'N' (skip), 'R' (nameBuffer now holds the new
// name, at most RenameMaxChars characters) or 'C' (cancel; the cancel state is
// set). Leaves answer alone when the question cannot be shown.
void askReplace(char& answer, char* nameBuffer, u32 newSize, u32 newDosTime);

}  // namespace zoq
