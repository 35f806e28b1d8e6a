// What the fuzz targets share: a stop of the library ends one input, whose call
// returns as it does to the programs, and is cleared for the next; the
// process-wide state is set back before each input so that inputs do not depend
// on each other; a user channel answers every question the same way; and an
// archive input is handed to the reader as a file on memory-backed storage.
#pragma once

#include <stddef.h>

#include <string>

#include "fs/base.h"

namespace zoq {
namespace fuzz {

// The password of encrypted seeds; the channel gives it whenever one is asked.
constexpr const char* Password = "fuzz";

// Steps one run of a filter program may take in the targets (the library allows
// 25 million): a looping program then costs a fraction of a millisecond, and the
// paths of a program that runs out of budget are reached just the same.
constexpr i32 FilterBudget = 100000;

// Installs the channel (first call), then resets the error code and the stop, the installer settings, the
// periodic hook (on a tick source that moves 50 ms per call, so its timed paths run the same for every
// input), the question for the security privilege and the last error. The password key cache stays: it only
// saves work.
void startInput();
// Closes (and for created ones deletes) whatever the input left open.
void finishInput();

// One input: body runs between startInput and finishInput.
template <class Body>
void runInput(Body&& body) {
  startInput();
  body();
  finishInput();
}

// zoq t (testOnly) or zoq x of the archive file at path, with the password given
// and a filter budget of FilterBudget, as one input.
void extractArchive(const std::string& path, bool testOnly);

// A folder of this process's own on memory-backed storage (/dev/shm, else
// TMPDIR or /tmp), made at the first call; empty on failure (the target aborts).
const std::string& scratchRoot();
// Writes data as the file scratchRoot()/name, replacing it; returns the path.
std::string writeScratchFile(const char* name, const u8* data, size_t size);

}  // namespace fuzz
}  // namespace zoq
