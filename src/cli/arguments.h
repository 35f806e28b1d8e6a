// What the commands of `zoq` share in reading their arguments: the one-line usage
// error with its hint, and name lists read from a file (@FILE) or stdin (@-).
#pragma once

#include <string>
#include <vector>

#include "cli/run_report.h"

namespace zoq {

// Stopping the run from outside (Ctrl+C, kill, a closed terminal or console) deletes the
// files and folders the run recorded for it (sys::removeOnInterrupt); on Windows the open
// files are closed first. Called again after anything that takes SIGINT over.
void cleanUpOnInterrupt();

// Usage errors exit with this status, whatever the command.
constexpr int UsageStatus = 2;

// The most threads a command packs on (-mt), and the default: one per processor.
constexpr int MaxThreads = 64;
int defaultThreads();

// Prints "zoq COMMAND: MESSAGE" and the hint where the help is; returns UsageStatus.
// An empty command stands for zoq itself.
int usageError(const char* command, const std::string& message);

// The names of @FILE, one a line (@-: stdin); blank lines are skipped and a final CR
// is dropped, so lists written on Windows read the same. False when FILE cannot be read.
bool readNameList(const char* arg, std::vector<std::string>& names);

// The operand as one or more names: an @FILE list, or the operand itself.
// False (after saying why on stderr) when a list cannot be read.
bool expandOperand(const char* command, const char* arg, std::vector<std::string>& names);

// The arguments of the commands that read an archive (d, l, t, x).
struct ReadArguments {
  const char* archive = nullptr;
  char* password = nullptr;  // in argv, wiped once taken
  const char* destination = nullptr;
  bool overwriteAll = false;
  bool skipExisting = false;
  bool json = false;
  bool toStdout = false;
  Verbosity verbosity = Verbosity::Normal;
  std::vector<std::string> names;  // after the archive, @LIST files read
  std::vector<std::string> excluded;
};

// Reads the arguments after the command word. accepted: the options the command takes,
// by letter: o (-o DIR), p (-p PASSWORD), y, n, x (-x PATTERN), q (-q, --quiet,
// --verbose), j (--json), c (-c, --stdout). Returns -1 to go on, else the exit status to end with: 0
// after --help (printed), UsageStatus after a usage error (said).
int parseReadArguments(const char* command, const char* accepted, int argc, char** argv, ReadArguments& out);

}  // namespace zoq
