// InstallerSettings: the one record of the installer's settings and run state,
// shared by the start-up, the script, the setup dialog, the prompts, the log and
// the extraction. Every field starts zero, false, null or empty. The heap texts
// (commentText, infoText, licenseText) are owned by the record and come from malloc.
#pragma once

#include "fs/base.h"

namespace zoq {

constexpr int InstallerPasswordSize = 128;

// cancelState values.
enum CancelState : int { CancelNone = 0, CancelRequested = 1, CancelClosed = 2 };

// silentMode values.
enum SilentMode : int { SilentOff = 0, SilentFull = 1, SilentUnattended = 2 };

// Window, instance, icon and bitmap handles as the platform gives them.
using UiHandle = void*;

struct InstallerSettings {
  // Full path of the module's own executable.
  char modulePath[PathSize];
  // The command-line text after the executable's name; empty when it holds only
  // blanks. Appended to the Setup and Presetup commands.
  char commandTail[PathSize];
  // SilentMode: 0 interactive, 1 silent, 2 unattended.
  int silentMode;
  // The silent switch stood on the command line; no TempMode question is asked.
  bool silentSwitch;
  // "Yes to All" / "No to All" of the replace prompt, or the Overwrite setting.
  bool overwriteAll;
  bool skipExisting;
  // Extraction goes to a new temporary folder, deleted at the end.
  bool tempMode;
  bool tempModeDeclined;
  // The script holds SavePath: the chosen destination is remembered.
  bool savePathEnabled;
  // The destination as the Path command resolved it; key of the remembered one.
  char scriptPath[PathSize];
  // The archive comment (the installer script), zero-terminated; commentSize bytes.
  char* commentText;
  int commentSize;
  // Text of the Text commands joined by "<br>"; null until the first one.
  char* infoText;
  // Text of the License block; null when there is none.
  char* licenseText;
  // CancelState: set by Cancel buttons and declined prompts, never cleared during a run.
  int cancelState;
  // Error lines logged so far; the end-of-run summary is shown when it is not 0.
  int errorCount;
  bool extracting;
  bool finished;
  bool fatalFinish;
  // The first log line has replaced the information text in the pane.
  bool logStarted;
  // The setup dialog while it exists: owner of prompts and message boxes.
  UiHandle dialogWindow;
  // Asked once per process; later prompts return it without asking again.
  char password[InstallerPasswordSize];
  UiHandle appInstance;
  UiHandle appIcon;
  UiHandle appBitmap;

  // Back to the state at process start: the heap texts freed, the password wiped.
  void reset();
};

InstallerSettings& installerSettings();

}  // namespace zoq
