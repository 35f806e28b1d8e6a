// Directory scan over FindFirstFile/FindNextFile. On the NT platform the wide
// calls are used (the ANSI name is derived from the wide result), elsewhere the
// ANSI calls (the wide name is derived from the ANSI result). Entry names are
// the folder part of the search path followed by the found name, cut to fit.
#include "fs/dir_scanner.h"

#include <string.h>

#include "fs/disk_file.h"
#include "fs/file_ops.h"
#include "fs/path_utils.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// Copies at most n units (or bytes) of src, stopping at its terminator; the
// result is terminated within dst[dstSize].
template <typename C>
void appendBounded(C* dst, size_t used, const C* src, size_t n, size_t dstSize) {
  // Stops one unit short of dstSize so the terminator always fits; used must be below dstSize.
  // Example: used 3, dstSize 5 copies one unit to index 3 and ends at index 4.
  size_t i = 0;
  for (; i < n && src[i] != 0 && used + i + 1 < dstSize; i++) dst[used + i] = src[i];
  dst[used + i] = 0;
}

// The fields that both platforms fill the same way.
template <typename FindData>
void fillCommon(const FindData& data, FindEntry* entry) {
  // The size comes from two 32-bit halves: sizeHigh 1 and sizeLow 5 give 4294967301.
  entry->size = (u64(data.sizeHigh) << 32) | data.sizeLow;
  entry->attributes = data.attributes;
  entry->isDir = isDirAttr(data.attributes);
  entry->rawCreateTime = data.creationTime;
  entry->rawAccessTime = data.lastAccessTime;
  entry->rawWriteTime = data.lastWriteTime;
  entry->modTime.setFromFileTime(data.lastWriteTime);
  entry->createTime.setFromFileTime(data.creationTime);
  entry->accessTime.setFromFileTime(data.lastAccessTime);
  // dosTime comes from the converted modification time, so it is in the same local time as
  // modTime.
  entry->dosTime = entry->modTime.getDos();
}

// These counts are the sizes of the fixed name arrays, so copying the found names stops at the
// array end even without a terminator.
const size_t FileNameUnits = sizeof(sys::FindDataW::fileName) / sizeof(wchar16);
const size_t ShortNameUnits = sizeof(sys::FindDataW::alternateFileName) / sizeof(wchar16);

SysHandle findStepWide(SysHandle handle, const char* name, const wchar16* wideName, FindEntry* entry) {
  wchar16 searchPath[PathSize];
  // A non-empty UTF-16 name is searched as given; otherwise the ANSI name is converted, and a
  // failed conversion leaves an empty search path.
  if (wideName != nullptr && *wideName != 0) {
    appendBounded(searchPath, 0, wideName, PathSize, PathSize);
  } else if (!ansiToWide(nonNull(name), searchPath, PathSize)) {
    searchPath[0] = 0;
  }
  sys::FindDataW data;
  if (handle == invalidHandle()) {
    handle = sys::findFirstFileW(searchPath, &data);
    if (handle == invalidHandle()) return handle;
  } else if (!sys::findNextFileW(handle, &data)) {
    return invalidHandle();
  }
  // The entry name keeps the folder part of the search path: "dir\*.txt" with the found "a.txt"
  // gives "dir\a.txt".
  size_t folderLength = size_t(pointToNameW(searchPath) - searchPath);
  appendBounded(entry->wideName, 0, searchPath, folderLength, PathSize);
  appendBounded(entry->wideName, folderLength, data.fileName, FileNameUnits, PathSize);
  if (!wideToAnsi(entry->wideName, entry->name, PathSize)) entry->name[0] = 0;
  // One unit more than the system's array, so a full-length short name still gets its terminator.
  wchar16 shortName[ShortNameUnits + 1];
  appendBounded(shortName, 0, data.alternateFileName, ShortNameUnits, ShortNameUnits + 1);
  if (!wideToAnsi(shortName, entry->shortName, sizeof(entry->shortName))) entry->shortName[0] = 0;
  fillCommon(data, entry);
  // A name that is all printable ASCII keeps no UTF-16 copy; callers then go by the ANSI name.
  if (isPrintableAsciiW(entry->wideName)) entry->wideName[0] = 0;
  return handle;
}

SysHandle findStepAnsi(SysHandle handle, const char* name, const wchar16* wideName, FindEntry* entry) {
  char searchPath[PathSize];
  // The ANSI call takes the ANSI name first and falls back to converting the UTF-16 one.
  if (name != nullptr && *name != 0) {
    appendBounded(searchPath, 0, name, PathSize, PathSize);
  } else if (wideName == nullptr || !wideToAnsi(wideName, searchPath, PathSize)) {
    searchPath[0] = 0;
  }
  sys::FindDataA data;
  if (handle == invalidHandle()) {
    handle = sys::findFirstFileA(searchPath, &data);
    if (handle == invalidHandle()) return handle;
  } else if (!sys::findNextFileA(handle, &data)) {
    return invalidHandle();
  }
  size_t folderLength = size_t(pointToName(searchPath) - searchPath);
  appendBounded(entry->name, 0, searchPath, folderLength, PathSize);
  appendBounded(entry->name, folderLength, data.fileName, sizeof(data.fileName), PathSize);
  if (!ansiToWide(entry->name, entry->wideName, PathSize)) entry->wideName[0] = 0;
  appendBounded(entry->shortName, 0, data.alternateFileName, sizeof(data.alternateFileName),
                sizeof(entry->shortName));
  fillCommon(data, entry);
  if (isPrintableAscii(entry->name)) entry->wideName[0] = 0;
  return handle;
}

// Only the name part counts: "dir\.." is a dot entry, "dir\..x" is not.
bool isDotEntry(const char* name) {
  const char* part = pointToName(name);
  return part[0] == '.' && (part[1] == 0 || (part[1] == '.' && part[2] == 0));
}

}  // namespace

SysHandle findStep(SysHandle handle, const char* name, const wchar16* wideName, FindEntry* entry) {
  return ntVersion() != 0 ? findStepWide(handle, name, wideName, entry)
                          : findStepAnsi(handle, name, wideName, entry);
}

DirScanner::DirScanner() : first(true), findHandle(invalidHandle()) {
  mask[0] = 0;
  wideMask[0] = 0;
}

DirScanner::~DirScanner() {
  if (findHandle != invalidHandle()) sys::findClose(findHandle);
}

void DirScanner::setMask(const char* newMask, const wchar16* newWideMask) {
  // A search still open belongs to the previous mask.
  if (findHandle != invalidHandle()) {
    // The old handle is closed here, so the destructor and getNext never see a handle from another
    // mask.
    sys::findClose(findHandle);
    findHandle = invalidHandle();
  }
  appendBounded(mask, 0, nonNull(newMask), PathSize, PathSize);
  if (newWideMask != nullptr && *newWideMask != 0)
    appendBounded(wideMask, 0, newWideMask, PathSize, PathSize);
  else if (!ansiToWide(mask, wideMask, PathSize))
    wideMask[0] = 0;
  // The next getNext starts with a first-file call.
  first = true;
}

bool DirScanner::getNext(FindEntry* entry) {
  // Without a mask there is no search to start, so no system call is made.
  if (mask[0] == 0) return false;
  for (;;) {
    if (first) {
      findHandle = findStep(invalidHandle(), mask, wideMask, entry);
      if (findHandle == invalidHandle()) return false;
    } else if (findStep(findHandle, mask, wideMask, entry) == invalidHandle()) {
      return false;
    }
    entry->isDir = isDirAttr(entry->attributes);
    first = false;
    // "." and ".." are passed over by looping on to the next step, so a folder holding only them
    // ends the scan with false.
    if (!isDotEntry(entry->name)) return true;
  }
}

bool findFile(const char* name, const wchar16* wideName, FindEntry* entry) {
  // With wildcards the first match could be some other file, so such names are refused before any
  // search.
  if (isWildcard(name, wideName)) return false;
  SysHandle handle = findStep(invalidHandle(), name, wideName, entry);
  if (handle == invalidHandle()) return false;
  // Only the first match is wanted; the handle is closed at once and the entry keeps what that
  // step filled.
  sys::findClose(handle);
  entry->isDir = isDirAttr(entry->attributes);
  return true;
}

}  // namespace zoq
