// The archive named on the command line of zoq d, l, t and x: its names as the file
// layer takes them, and the check that it is an archive at all, so every command says
// the same thing about a file that is not one.
#pragma once

#include "fs/base.h"

namespace zoq {

struct ArchiveArgument {
  char name[PathSize];     // absolute, ANSI code page
  wchar16 wide[PathSize];  // the same in UTF-16; empty on Windows (the command line is ANSI)
};

// Fills out from the argument (UTF-8 on POSIX systems, ANSI on Windows).
void resolveArchive(const char* arg, ArchiveArgument& out);

// 0 when the file holds an archive marker where the readers look for one; otherwise,
// after the message of the installer module through the user channel ("cannot open",
// or "unknown format or damaged"), the exit status: 6 or 2.
int checkIsArchive(const ArchiveArgument& archive);

struct ExtractOptions;

// With encrypted headers and no password given (given: -p was), asks for it on the
// terminal again, up to three times in all, until one opens the headers; the password
// that did is left in options. Without a terminal the first question ends the run, as
// the reader does.
void settleHeaderPassword(const ArchiveArgument& archive, ExtractOptions& options, bool given);

}  // namespace zoq
