// Helpers shared by the files of the POSIX backend: UTF-8/UTF-16 conversion,
// the name conversion into native paths, the case fold used for comparisons
// and masks, and the mapping of errno values to the Windows error codes.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include "fs/base.h"
#include "fs/platform.h"

namespace zoq {
namespace posix_detail {

// Native paths are UTF-8 with '/' separators; 4096 bytes including the terminator.
constexpr int NativePathSize = 4096;

// UTF-16 (srcLen -1: up to the terminator, which is not converted) to UTF-8.
// Lone surrogates become U+FFFD. Returns the bytes written (terminator not
// counted, always written) or -1 when the output is too small.
int utf16ToUtf8(const wchar16* src, int srcLen, char* out, int outSize);
// UTF-8 to UTF-16, terminated; an invalid byte becomes U+FFFD. Returns the
// units written (terminator not counted) or -1 when the output is too small.
int utf8ToUtf16(const char* src, wchar16* out, int outUnits);

// Native path from a Windows-style name: '\' becomes '/'. False (and the
// last error set) when the name cannot be converted or is too long.
bool nativePathW(const wchar16* name, char* out);
bool nativePathA(const char* name, char* out);

// Upper case of one UTF-16 unit (Latin, Greek, Cyrillic, Armenian, full-width Latin).
wchar16 upperUnit(wchar16 c);

// Sets the last error from errno after a failed call on `path` (ENOENT becomes
// "path not found" when the parent folder is missing, "file not found" otherwise).
void setErrnoError(int err, const char* path);

// Handles are heap records tagged with a magic number; both kinds start with it.
constexpr u32 FileHandleMagic = 0x4C49465Au, FindHandleMagic = 0x444E465Au;
struct HandleBase {
  u32 magic;
};
// The record behind a handle when it is of the given kind, else null.
HandleBase* handleOf(SysHandle h, u32 magic);

// Attributes of a file as Windows reports them: folder 0x10, file 0x20, read-only
// 0x01 when no write permission bit is set.
u32 attributesOf(const struct stat& st);

// FILETIME (100-ns ticks since 1601 UTC) from and to POSIX time; times before 1601 become 0.
FileTime fileTimeFromTimespec(const timespec& ts);
timespec timespecFromFileTime(const FileTime& ft);

}  // namespace posix_detail
}  // namespace zoq
