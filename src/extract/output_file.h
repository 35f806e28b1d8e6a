// Making the outputs of the extraction: a folder, or a file opened for writing.
// Names that already exist go to the replace question; an existing file that
// holds the wanted name only as its short (8.3) alias is moved out of the way;
// missing parent folders are made; a name the system refuses is repaired once.
// A file created here is deleted when its DiskFile goes without being closed.
// An existing file is never truncated for a replacement: the new data goes to a
// temporary file beside it, which takes the old file's place only once it is
// complete and checked, so a damaged entry, a cancel, a full disk or a killed
// process leaves the old file as it was.
#pragma once

#include "fs/base.h"
#include "fs/disk_file.h"
#include "fs/time_record.h"

namespace zoq {

// What the replace question is shown about the new file.
struct OutputInfo {
  u32 dosTime;  // the entry's MS-DOS modification time
  u64 size;     // the entry's unpacked size
};

// Clears the way for name[PathSize] and, with a file, creates it. A rename by the
// user changes name and empties wideName (a buffer of PathSize units, or null).
// False when nothing was made; *skipped tells that the user chose to skip. A
// Cancel is a stop with exit code 255. Without a file (the folder case)
// a file standing under the name is deleted once the user agrees.
// With replacing given, a file the user agreed to replace is kept and the new one
// is created under a temporary name in the same folder (*replacing = true).
bool createOutput(DiskFile* file, char* name, wchar16* wideName, const OutputInfo& info, bool* skipped,
                  bool* replacing = nullptr);

// When name is only the short alias of an existing long-named file, moves that
// file to a temporary "rtmp%d" name and back, so that the system gives it another
// alias and the name becomes free. True when the dance was done.
bool freeShortNameAlias(const char* name, const wchar16* wideName);

// The folder case of the driver: creates the folder with its attributes (an
// existing folder only gets the attributes) and sets its modification time.
// Failure logs "Cannot create folder %s" and records exit code 9. True when the
// folder is the latest output.
bool makeFolder(char* name, wchar16* wideName, u32 attributes, const OutputInfo& info,
                const TimeRecord& modificationTime);

// The file case of the driver: opens the output for writing. Failure logs
// "Cannot create %s" and records exit code 9; a name the system refuses because
// of its characters is then repaired ('_' for each) and tried once more.
// *skipped tells that the user chose to skip the entry; *replacing that the file
// opened is a temporary one which finishFile puts in place of an existing file.
bool openFile(DiskFile& file, char* name, wchar16* wideName, const OutputInfo& info, bool* skipped,
              bool* replacing);

// The output is complete and checked (its times are set): closes it, gives it
// its attributes and, for a replacement, renames it over the file it replaces (a
// read-only one included). A replacement that cannot take the name is deleted,
// logs "Cannot create %s" and records exit code 9. True when the file stands
// under its name.
bool finishFile(DiskFile& file, const char* name, const wchar16* wideName, u32 attributes, bool replacing);

}  // namespace zoq
