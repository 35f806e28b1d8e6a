// File-system operations that need no open file: folders, whole paths of
// folders, attributes, existence, deletion and folder times. Each takes an
// (ANSI, UTF-16) name pair and reports nothing: results go to the caller.
#pragma once

#include "fs/base.h"
#include "fs/time_record.h"

namespace zoq {

// Results of makeDir.
enum MakeDirResult { MakeDirSuccess = 0, MakeDirError = 1, MakeDirBadPath = 2 };

// Divisible by 4 and either not by 100 or by 400.
bool isLeapYear(int year);

// Creates one folder and, on success, gives it the attributes. 2 when the
// parent folder does not exist, 1 for any other failure (an existing folder too).
int makeDir(const char* name, const wchar16* wideName, u32 attributes);
// Creates every missing folder along the path (only '\' separates here). With
// pathEndsInFileName the last part is taken for a file name and not created.
void createPath(const char* path, const wchar16* widePath, bool pathEndsInFileName);

bool fileExists(const char* name, const wchar16* wideName);
// sys::InvalidFileAttributes when the file is missing.
u32 getFileAttr(const char* name, const wchar16* wideName);
bool setFileAttr(const char* name, const wchar16* wideName, u32 attributes);
inline bool clearFileAttr(const char* name, const wchar16* wideName) {
  return setFileAttr(name, wideName, 0);
}
bool isDirAttr(u32 attributes);
bool delFile(const char* name, const wchar16* wideName);
// Renames a file, replacing an existing file of the target name.
bool renameFile(const char* from, const wchar16* wideFrom, const char* to, const wchar16* wideTo);

// Sets the times of a folder (each may be null or hold no time, then it is
// left alone). A read-only folder is made writable for the call and then
// read-only again. Does nothing on a system without the NT platform.
void setDirTime(const char* name, const TimeRecord* modification, const TimeRecord* creation,
                const TimeRecord* access);

}  // namespace zoq
