// InstallerSettings: the one record of the installer's run state that the user
// side and the extraction share: the typed password, the remembered answers of
// the replace prompt, the cancel state and the count of logged errors. The
// installer's start-up adds its own settings to this record.
#pragma once

#include "fs/base.h"

namespace zoq {

constexpr int InstallerPasswordSize = 128;

// cancelState values.
enum CancelState : int { CancelNone = 0, CancelRequested = 1, CancelClosed = 2 };

struct InstallerSettings {
  // Asked once per process; later prompts return it without asking again.
  char password[InstallerPasswordSize];
  // "Yes to All" / "No to All" of the replace prompt, or the Overwrite setting.
  bool overwriteAll;
  bool skipExisting;
  // CancelState: set by Cancel buttons and declined prompts, never cleared during a run.
  int cancelState;
  // Error lines logged so far; the end-of-run summary is shown when it is not 0.
  int errorCount;

  // Back to the state at process start (the password buffer wiped).
  void reset();
};

InstallerSettings& installerSettings();

}  // namespace zoq
