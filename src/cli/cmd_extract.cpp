// zoq x and zoq t: the extraction driver behind the console channel. The
// destination becomes the current folder, as it does in the installer, so the
// outputs are the entries' relative paths below it. Names after the archive and -x
// patterns choose the entries; the run ends with a summary line.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "cli/archive_argument.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_channel.h"
#include "cli/entry_selection.h"
#include "cli/run_report.h"
#include "extract/extract_options.h"
#include "extract/extract_session.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/platform.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// A folder of this run's own in the system's temporary folder, removed with everything
// in it when the run ends.
struct TemporaryFolder {
  std::string name;
  int slot = -1;  // for removal on interruption
  bool make() {
    std::error_code ec;
    u32 random = 0;
    sys::genRandom(&random, sizeof(random));
    char leaf[48];
    snprintf(leaf, sizeof(leaf), "zoq%u-%08x", unsigned(sys::getCurrentProcessId()), unsigned(random));
    const std::filesystem::path where = std::filesystem::temp_directory_path(ec) / leaf;
    if (ec) return false;
    wchar16 wide[PathSize];
    utf8ToWide(where.u8string().c_str(), wide, PathSize);
    slot = sys::removeFolderOnInterrupt(wide);
    name = where.u8string();
    return std::filesystem::create_directory(where, ec) && !ec;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    if (!name.empty()) std::filesystem::remove_all(std::filesystem::u8path(name), ec);
    sys::keepOnInterrupt(slot);
  }
};

// The extracted files (names relative to the current folder, ANSI) one after another
// on stdout, each deleted once written; false when stdout fails.
bool copyToStdout(const std::vector<std::string>& files) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  fflush(stdout);
  std::vector<u8> buffer(1 << 20);
  for (const std::string& name : files) {
    DiskFile file;
    if (!file.open(name.c_str(), nullptr)) continue;  // not extracted: reported already
    file.reportErrors = false;
    for (int n; (n = file.read(buffer.data(), int(buffer.size()))) > 0;)
      if (fwrite(buffer.data(), 1, size_t(n), stdout) != size_t(n)) return false;
    file.deleteFile();
  }
  return fflush(stdout) == 0;
}

int run(int argc, char** argv, bool testOnly) {
  const char* command = testOnly ? "t" : "x";
  ReadArguments args;
  const int parsed = parseReadArguments(command, testOnly ? "pxq" : "opynxqc", argc, argv, args);
  if (parsed >= 0) return parsed;

  ConsoleChannel channel;
  channel.testMode = testOnly;
  // With the data on stdout, the lines per entry would mix with it.
  channel.verbosity = args.toStdout ? Verbosity::Quiet : args.verbosity;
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
  selection.recordFolders = !testOnly && !args.toStdout;
  selection.recordFiles = args.toStdout;
  installerSettings().overwriteAll |= args.toStdout;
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
  if (errorReporter().stopped()) return end(int(errorReporter().stopCode));
  // What the tries said counts no more: the run says it again if the password is still wrong.
  errorReporter().reset();
  channel.errorLines = channel.wrongPasswordLines = 0;

  // To stdout the files go through a private temporary folder, in archive order.
  const std::filesystem::path back = std::filesystem::current_path();
  TemporaryFolder scratch;
  if (args.toStdout) cleanUpOnInterrupt();
  if (args.toStdout && !scratch.make()) {
    fprintf(stderr, "zoq x: cannot make a temporary folder: %s\n", strerror(errno));
    return end(int(ExitCode::CreateError));
  }
  const char* destination = args.toStdout ? scratch.name.c_str() : args.destination;
  if (destination != nullptr) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(destination), ec);
    std::filesystem::current_path(std::filesystem::u8path(destination), ec);
    if (ec) {
      fprintf(stderr, "zoq %s: %s: folder is not accessible\n", command, destination);
      return end(int(ExitCode::CreateError));
    }
  }

  {
    ExtractSession session;
    session.run(options);
  }
  std::error_code ec;
  if (errorReporter().stopped()) {
    // The unfinished output goes while its relative name still points at it.
    DiskFile::closeAll();
    std::filesystem::current_path(back, ec);
    channel.finishProgress();
    return end(int(errorReporter().stopCode));
  }
  selection.restoreFolderTimes();
  if (args.toStdout && !copyToStdout(selection.files)) errorReporter().setCode(ExitCode::WriteError);
  std::filesystem::current_path(back, ec);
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
