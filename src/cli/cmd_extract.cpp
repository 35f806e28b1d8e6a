// zoq x and zoq t: the extraction driver behind the console channel. The
// destination becomes the current folder, as it does in the installer, so the
// outputs are the entries' relative paths below it. Names after the archive and -x
// patterns choose the entries; the run ends with a summary line.
#include <stdio.h>
#include <string.h>

#include <filesystem>

#include "cli/archive_argument.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_channel.h"
#include "cli/entry_selection.h"
#include "cli/run_report.h"
#include "crypt/secure_wipe.h"
#include "extract/extract_options.h"
#include "extract/extract_session.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

int run(int argc, char** argv, bool testOnly) {
  const char* command = testOnly ? "t" : "x";
  ReadArguments args;
  const int parsed = parseReadArguments(command, testOnly ? "pxq" : "opynxq", argc, argv, args);
  if (parsed >= 0) return parsed;

  ConsoleChannel channel;
  channel.testMode = testOnly;
  channel.verbosity = args.verbosity;
  setUserChannel(&channel);
  installerSettings().reset();
  installerSettings().overwriteAll = args.overwriteAll;
  installerSettings().skipExisting = args.skipExisting;
  errorReporter().reset();

  ExtractOptions options;
  options.testOnly = testOnly;
  ArchiveArgument archive;
  resolveArchive(args.archive, archive);
  options.addArchive(archive.name, archive.wide);
  EntrySelection selection;
  for (const std::string& name : args.names) selection.include(name);
  for (const std::string& pattern : args.excluded) selection.exclude(pattern);
  selection.recordFolders = !testOnly;
  options.selector = &selection;
  RunReport report(command);
  report.verbosity = args.verbosity;

  auto end = [&](int status) {
    secureWipe(options.password, sizeof(options.password));
    setUserChannel(nullptr);
    return status;
  };
  if (args.password != nullptr) {
    const bool usable = passwordToAnsi(args.password, options.password);
    secureWipe(args.password, strlen(args.password));  // not left readable in the command line
    if (!usable)
      return end(usageError(command, "the password must have 1 to 127 characters of the ANSI code page"));
  }
  if (const int status = checkIsArchive(archive)) return end(status);
  settleHeaderPassword(archive, options, args.password != nullptr);
  // What the tries said counts no more: the run says it again if the password is still wrong.
  errorReporter().reset();
  channel.errorLines = channel.wrongPasswordLines = 0;

  if (args.destination != nullptr) {
    std::error_code ec;
    std::filesystem::create_directories(args.destination, ec);
    std::filesystem::current_path(args.destination, ec);
    if (ec) {
      fprintf(stderr, "zoq %s: %s: folder is not accessible\n", command, args.destination);
      return end(int(ExitCode::CreateError));
    }
  }

  {
    ExtractSession session;
    session.run(options);
  }
  selection.restoreFolderTimes();
  if (errorReporter().code == ExitCode::Success && installerSettings().cancelState != CancelNone)
    errorReporter().setCode(ExitCode::UserBreak);
  for (const std::string& name : selection.unmatched()) {
    report.warning(name, "no entry matches this name");
    errorReporter().setCode(ExitCode::Warning);
  }
  channel.finishProgress();
  report.warnings += channel.errorLines;
  // The lines per entry may have scrolled away: the cause is said once more at the end.
  if (channel.wrongPasswordLines > 0)
    report.error("the password is wrong, or the archive is damaged (" +
                 std::to_string(channel.wrongPasswordLines) +
                 (channel.wrongPasswordLines == 1 ? " check" : " checks") + " failed)");
  report.summary(selection.entries, selection.bytes, -1);
  return end(int(errorReporter().code));
}

}  // namespace

int runExtract(int argc, char** argv) {
  return run(argc, argv, false);
}
int runTest(int argc, char** argv) {
  return run(argc, argv, true);
}

}  // namespace zoq
