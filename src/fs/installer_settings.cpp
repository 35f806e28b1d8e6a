#include "fs/installer_settings.h"

#include <string.h>

namespace zoq {

void InstallerSettings::reset() {
  volatile char* p = password;
  for (int i = 0; i < InstallerPasswordSize; i++) p[i] = 0;
  overwriteAll = false;
  skipExisting = false;
  cancelState = CancelNone;
  errorCount = 0;
}

InstallerSettings& installerSettings() {
  static InstallerSettings settings = [] {
    InstallerSettings s;
    memset(&s, 0, sizeof(s));
    return s;
  }();
  return settings;
}

}  // namespace zoq
