// The marker check reads no more than the readers search (MarkerSearchLimit bytes), so
// it agrees with them on what is an archive, and asks no password.
#include "cli/archive_argument.h"

#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/block_format.h"
#include "extract/extract_options.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"

namespace zoq {

void resolveArchive(const char* arg, ArchiveArgument& out) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(arg, ec);
  const std::string name = ec ? std::string(arg) : full.string();
#ifdef _WIN32
  snprintf(out.name, sizeof(out.name), "%s", name.c_str());
  out.wide[0] = 0;
#else
  utf8ToWide(name.c_str(), out.wide, PathSize);
  if (!wideToAnsi(out.wide, out.name, PathSize)) snprintf(out.name, sizeof(out.name), "%s", name.c_str());
#endif
}

int checkIsArchive(const ArchiveArgument& archive) {
  DiskFile file;
  if (!file.openWarn(archive.name, archive.wide)) return int(ExitCode::OpenError);
  file.reportErrors = false;
  std::vector<u8> head(MarkerSearchLimit);
  size_t have = 0;
  while (have < head.size()) {
    const int n = file.read(head.data() + have, int(head.size() - have));
    if (n <= 0) break;
    have += size_t(n);
  }
  for (size_t i = 0; i + MarkerSize <= have; i++)
    if (isArchiveMarker(head.data() + i)) return 0;
  reportError(int(Msg::UnknownFormat));
  return int(ExitCode::FatalError);
}

void settleHeaderPassword(const ArchiveArgument& archive, ExtractOptions& options, bool given) {
  constexpr int Attempts = 3;
  if (given) return;  // a wrong one is reported by the run, once
  for (int attempt = 1;; attempt++) {
    ArchiveReader reader(&options);
    if (!reader.open(archive.name, archive.wide)) return;  // the run reports it
    reader.reportErrors = false;
    // The look-ahead behind the main block reads the first header, which only the
    // right password opens.
    const bool opened = reader.openArchive(false);
    // A wrong password has been reported by the reader.
    if (opened || !(reader.main.Flags & MainFlag::HeadersEncrypted) || attempt == Attempts) return;
    // Both the run's password and the one remembered from the question go, so it is asked again.
    secureWipe(options.password, sizeof(options.password));
    secureWipe(installerSettings().password, sizeof(installerSettings().password));
  }
}

}  // namespace zoq
