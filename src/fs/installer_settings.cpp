/*
 * Holds the single settings record, zero-filled on first use and zeroed again by reset.
 */
#include "fs/installer_settings.h"

#include <stdlib.h>
#include <string.h>

namespace zoq {

void InstallerSettings::reset() {
  free(commentText);
  free(infoText);
  free(licenseText);
  // The wipe goes through a volatile pointer so that its stores are kept.
  volatile char* p = password;
  for (int i = 0; i < InstallerPasswordSize; i++) p[i] = 0;
  memset(static_cast<void*>(this), 0, sizeof(*this));
}

InstallerSettings& installerSettings() {
  static InstallerSettings settings = [] {
    InstallerSettings s;
    memset(static_cast<void*>(&s), 0, sizeof(s));
    return s;
  }();
  return settings;
}

}  // namespace zoq
