// zoq x and zoq t: the extraction driver behind the console channel. The
// destination becomes the current folder, as it does in the installer, so the
// outputs are the entries' relative paths below it.
#include <stdio.h>
#include <string.h>

#include <filesystem>

#include "cli/commands.h"
#include "cli/console_channel.h"
#include "fs/secure_wipe.h"
#include "extract/extract_options.h"
#include "extract/extract_session.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

struct ExtractArgs {
  const char* archive = nullptr;
  const char* destination = nullptr;
  char* password = nullptr;
  bool overwriteAll = false;
  bool skipExisting = false;
};

bool parseArgs(int argc, char** argv, bool testOnly, ExtractArgs& args) {
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "-p") && i + 1 < argc) {
      args.password = argv[++i];
    } else if (!strncmp(a, "-p", 2) && a[2] != 0) {
      args.password = argv[i] + 2;
    } else if (!testOnly && !strcmp(a, "-o") && i + 1 < argc) {
      args.destination = argv[++i];
    } else if (!testOnly && !strcmp(a, "-y")) {
      args.overwriteAll = true;
    } else if (!testOnly && !strcmp(a, "-n")) {
      args.skipExisting = true;
    } else if (a[0] == '-' && a[1] != 0) {
      fprintf(stderr, "zoq: unknown option '%s'\n", a);
      return false;
    } else if (args.archive == nullptr) {
      args.archive = a;
    } else {
      fprintf(stderr, "zoq: unexpected argument '%s'\n", a);
      return false;
    }
  }
  if (args.archive == nullptr) {
    fprintf(stderr, testOnly ? "usage: zoq t ARCHIVE [-p PASSWORD]\n"
                             : "usage: zoq x ARCHIVE [-o DIR] [-p PASSWORD] [-y] [-n]\n");
    return false;
  }
  if (args.overwriteAll && args.skipExisting) {
    fprintf(stderr, "zoq: -y and -n exclude each other\n");
    return false;
  }
  return true;
}

// The archive's absolute name as the backends take it: on POSIX systems the
// command line is UTF-8, which the UTF-16 name carries; on Windows it is ANSI.
void addArchive(ExtractOptions& options, const char* arg) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(arg, ec);
  const std::string name = ec ? std::string(arg) : full.string();
#ifdef _WIN32
  options.addArchive(name.c_str(), nullptr);
#else
  wchar16 wide[PathSize];
  utf8ToWide(name.c_str(), wide, PathSize);
  char ansi[PathSize];
  options.addArchive(wideToAnsi(wide, ansi, PathSize) ? ansi : name.c_str(), wide);
#endif
}

int run(int argc, char** argv, bool testOnly) {
  ExtractArgs args;
  if (!parseArgs(argc, argv, testOnly, args)) return 2;

  ConsoleChannel channel;
  channel.testMode = testOnly;
  setUserChannel(&channel);
  installerSettings().reset();
  installerSettings().overwriteAll = args.overwriteAll;
  installerSettings().skipExisting = args.skipExisting;
  errorReporter().reset();

  ExtractOptions options;
  options.testOnly = testOnly;
  addArchive(options, args.archive);
  if (args.password != nullptr) {
    const bool usable = passwordToAnsi(args.password, options.password);
    secureWipe(args.password, strlen(args.password));  // not left readable in the command line
    if (!usable) {
      fprintf(stderr, "zoq: the password must have 1 to 127 characters of the ANSI code page\n");
      setUserChannel(nullptr);
      return 2;
    }
  }

  if (args.destination != nullptr) {
    std::error_code ec;
    std::filesystem::create_directories(args.destination, ec);
    std::filesystem::current_path(args.destination, ec);
    if (ec) {
      fprintf(stderr, "zoq: %s: folder is not accessible\n", args.destination);
      setUserChannel(nullptr);
      return int(ExitCode::CreateError);
    }
  }

  {
    ExtractSession session;
    session.run(options);
  }
  secureWipe(options.password, sizeof(options.password));
  if (errorReporter().code == ExitCode::Success && installerSettings().cancelState != CancelNone)
    errorReporter().setCode(ExitCode::UserBreak);
  setUserChannel(nullptr);
  return int(errorReporter().code);
}

}  // namespace

int runExtract(int argc, char** argv) { return run(argc, argv, false); }
int runTest(int argc, char** argv) { return run(argc, argv, true); }

}  // namespace zoq
