// The end of the process after a stop, or after a failure of the programs' own.
#include "app/process_end.h"

#include "fs/disk_file.h"
#include "fs/installer_settings.h"
#include "fs/platform.h"
#include "fs/secure_wipe.h"
#include "fs/user_channel.h"

namespace zoq {

void endProcess(ExitCode c) {
  errorReporter().setCode(c);
  DiskFile::closeAll();
  // No typed password or derived key outlives the run; the final wait needs neither.
  errorReporter().runExitCleanups();
  secureWipe(installerSettings().password, sizeof(installerSettings().password));
  if (UserChannel* channel = userChannel()) channel->finalWait();
  sys::exitProcess(u32(c));
}

void endIfStopped() {
  if (errorReporter().stopped()) endProcess(errorReporter().stopCode);
}

void endOutOfMemory() {
  errorReporter().memoryError();
  endProcess(errorReporter().stopCode);
}

}  // namespace zoq
