// The log functions: the only way the extraction and the layers below it write
// to the user. They go to the current user channel, count logged errors in
// InstallerSettings::errorCount and drop error reports once the user has
// cancelled. Without a channel lines go nowhere, but errors still count. After a
// stop (fs/error_reporter.h) nothing more is logged or counted.
#pragma once

#include "fs/base.h"

namespace zoq {

// The user has asked to cancel: InstallerSettings::cancelState is set, or the
// current channel says so.
bool userCancelled();

// A plain line: the text of message `id` with `arg` for its "%s".
void logMessage(int id, const char* arg = nullptr);
// An error line; counts it. An id without text logs nothing and counts nothing.
void logError(int id, const char* arg = nullptr);
// Counts an error that has no line of its own.
void countError();
// The error report of the archive, extraction and file layers: logError, unless
// the user has cancelled (then nothing is shown or counted). The system's last
// error code survives the call.
void reportError(int id, const char* arg = nullptr);
// "Extracting %s" or "Skipping %s" for the entry; lets the user interface breathe.
// False when the user has cancelled or after a stop: the extraction stops.
bool reportEntry(const char* name, bool skipping);
// Progress of the current volume; lets the user interface breathe.
void reportProgress(u64 done, u64 total);
// Percentage 0..100 of two 32-bit sizes; large values are scaled down first so
// that done * 100 cannot overflow.
u32 percentOf(u32 done, u32 total);

}  // namespace zoq
