// The platform-free parts of the actions around the extraction: how a Setup or
// Presetup command splits into a file and its parameters, how long the installer
// pauses after starting it, the registry value name of a remembered destination,
// and which current folder is a TempMode folder that may be removed.
#pragma once

#include "fs/base.h"

namespace zoq {

constexpr int ProgramCommandSize = 4096;

// A Setup or Presetup command taken apart for ShellExecuteExA.
struct ProgramCommand {
  // The file to start: the full path when the file exists, else as written.
  char file[ProgramCommandSize];
  // The file as written in the command, a leading double quote included (the
  // second attempt uses it).
  char writtenFile[ProgramCommandSize];
  // Parameters; empty for none.
  char parameters[ProgramCommandSize];
  // The verb "Install" (for an ".inf" file) instead of none.
  bool installVerb;
};

class ScriptHost;

// Steps 1 to 6 of starting a program: appends commandTail (after a blank unless
// it begins with one) to command, cut to fit ProgramCommandSize, splits it, picks
// the verb and makes the file's full path. False when nothing is to be started (a
// Presetup whose file is missing, also with ".exe" appended).
bool prepareProgram(ScriptHost& host, const char* command, const char* commandTail, bool isPresetup,
                    ProgramCommand* out);

// Whether the installer waits for the started program to end.
inline bool programWaits(bool isPresetup, bool tempMode) {
  return isPresetup || tempMode;
}
// The pause after the program has been started (and waited for), in ms: 0 for an
// ".exe" file, else 200 for Presetup, 7,000 for Setup in TempMode, 1,000 otherwise.
u32 programPauseMs(const char* file, bool isPresetup, bool tempMode);

// The registry value name of a script path: every ':', '\' and '/' becomes '%'.
// out[PathSize].
void savePathValueName(const char* scriptPath, char* out);

// The folder's name part begins with "ZoqSFX" (case-insensitive).
bool isTempFolderName(const char* folder);
// "%s%s%d" of the temporary folder (a backslash added when missing), "ZoqSFX", n.
void tempFolderName(const char* tempPath, int n, char* out);

}  // namespace zoq
