// Argument helpers of `zoq`.
#include "cli/arguments.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "cli/help_text.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/platform.h"

namespace zoq {

namespace {

void closeOpenFiles() {
  DiskFile::closeAll();
}

}  // namespace

// Caps the processor count at MaxThreads: 8 processors give 8 threads, 128 give 64.
int defaultThreads() {
  const u32 processors = sys::processorCount();
  return processors < u32(MaxThreads) ? int(processors) : MaxThreads;
}

// Registers closeOpenFiles as the interrupt cleanup, so open files are closed before the recorded
// files and folders are removed.
void cleanUpOnInterrupt() {
  sys::installInterruptCleanup(closeOpenFiles);
}

// With an empty command the space is dropped too, giving "zoq: MESSAGE" and "Try 'zoq --help'".
int usageError(const char* command, const std::string& message) {
  const char* space = command[0] != 0 ? " " : "";
  fprintf(stderr, "zoq%s%s: %s\nTry 'zoq%s%s --help' for more information.\n", space, command,
          message.c_str(), space, command);
  return UsageStatus;
}

bool readNameList(const char* arg, std::vector<std::string>& names) {
  // The caller has checked the leading '@'; "@-" reads stdin and is never closed here, and any
  // other list opens the path after the '@'.
  const bool fromStdin = strcmp(arg, "@-") == 0;
  FILE* in = fromStdin ? stdin : fopen(arg + 1, "rb");
  if (in == nullptr) return false;
  std::string line;
  int c;
  bool ok = true;
  // Reads byte by byte, so a last line without a newline still counts, and only a CR right before
  // the line end is dropped.
  for (;;) {
    c = getc(in);
    if (c == '\n' || c == EOF) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) names.push_back(line);
      line.clear();
      if (c == EOF) break;
    } else {
      line.push_back(char(c));
    }
  }
  // A read error returns false, but the names read before it stay in names.
  if (ferror(in)) ok = false;
  if (!fromStdin) fclose(in);
  return ok;
}

bool expandOperand(const char* command, const char* arg, std::vector<std::string>& names) {
  // A lone "@" is taken as a plain name, not a list.
  if (arg[0] != '@' || arg[1] == 0) {
    names.push_back(arg);
    return true;
  }
  if (readNameList(arg, names)) return true;
  // errno is whatever the failed fopen or read left.
  fprintf(stderr, "zoq %s: cannot read the name list %s: %s\n", command, arg + 1, strerror(errno));
  return false;
}

int parseReadArguments(const char* command, const char* accepted, int argc, char** argv, ReadArguments& out) {
  auto takes = [&](char letter) { return strchr(accepted, letter) != nullptr; };
  bool optionsEnded = false;
  for (int i = 0; i < argc; i++) {
    char* a = argv[i];
    // -p, -o and -x take their value joined (-pSECRET) or as the next argument.
    auto value = [&]() -> const char* {
      if (a[2] != 0) return a + 2;
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    // A lone "-" counts as an operand; the first operand is the archive, and every later one goes
    // to names.
    if (optionsEnded || a[0] != '-' || a[1] == 0) {
      if (out.archive == nullptr) {
        out.archive = a;
      } else if (!expandOperand(command, a, out.names)) {
        return int(ExitCode::OpenError);
      }
      continue;
    }
    if (!strcmp(a, "--")) {
      optionsEnded = true;
    } else if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
      fputs(commandHelp(command), stdout);
      return 0;
    } else if (a[1] == 'p' && takes('p')) {
      if (a[2] != 0) {
        out.password = a + 2;
      } else if (i + 1 < argc) {
        out.password = argv[++i];
      } else {
        return usageError(command, "-p needs a password");
      }
    } else if (a[1] == 'o' && takes('o')) {
      out.destination = value();
      if (out.destination == nullptr) return usageError(command, "-o needs a folder");
    } else if (a[1] == 'x' && takes('x')) {
      const char* pattern = value();
      if (pattern == nullptr || *pattern == 0) return usageError(command, "-x needs a pattern");
      out.excluded.push_back(pattern);
    } else if (!strcmp(a, "-y") && takes('y')) {
      out.overwriteAll = true;
    } else if (!strcmp(a, "-n") && takes('n')) {
      out.skipExisting = true;
    } else if ((!strcmp(a, "-q") || !strcmp(a, "--quiet")) && takes('q')) {
      out.verbosity = Verbosity::Quiet;
    } else if (!strcmp(a, "--verbose") && takes('q')) {
      out.verbosity = Verbosity::Verbose;
    } else if (!strcmp(a, "--json") && takes('j')) {
      out.json = true;
    } else if ((!strcmp(a, "-c") || !strcmp(a, "--stdout")) && takes('c')) {
      out.toStdout = true;
    } else {
      return usageError(command, std::string("unknown option ") + a);
    }
  }
  // The conflicts are checked only after every argument has been read, so their order on the line
  // does not matter; -1 means go on.
  if (out.archive == nullptr) return usageError(command, "no archive given");
  if (out.overwriteAll && out.skipExisting) return usageError(command, "-y and -n exclude each other");
  if (out.toStdout && out.destination != nullptr)
    return usageError(command, "--stdout and -o exclude each other");
  return -1;
}

}  // namespace zoq
