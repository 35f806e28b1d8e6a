// Directory scan: DirScanner walks the entries of one folder that match a
// wildcard mask (no recursion, "." and ".." never returned); findFile looks up
// one exact name. Both fill a FindEntry with full names, size, attributes, times.
#pragma once

#include "fs/base.h"
#include "fs/platform.h"
#include "fs/time_record.h"

namespace zoq {

struct FindEntry {
  char name[PathSize];         // folder part of the mask or name + the found name
  wchar16 wideName[PathSize];  // the same in UTF-16; empty when all of it is printable ASCII
  u64 size;
  u32 attributes;
  u32 dosTime;  // modTime in MS-DOS form
  bool isDir;
  TimeRecord modTime;  // local times
  TimeRecord createTime;
  TimeRecord accessTime;
  char shortName[14];      // the 8.3 alternate name, empty when there is none
  FileTime rawCreateTime;  // as the system gave them (UTC)
  FileTime rawAccessTime;
  FileTime rawWriteTime;
};

class DirScanner {
 public:
  DirScanner();
  ~DirScanner();
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;

  // Starts a new search for the mask (a path whose name part may hold * and ?).
  // The UTF-16 mask, when given and not empty, is used on the NT platform;
  // otherwise it is converted from the ANSI mask.
  void setMask(const char* mask, const wchar16* wideMask = nullptr);
  // The next matching entry; false when there is none (or no mask).
  bool getNext(FindEntry* entry);

 private:
  char mask[PathSize];
  wchar16 wideMask[PathSize];
  bool first;
  SysHandle findHandle;
};

// The entry of exactly this file or folder; false when it is missing and always
// for a name with wildcards.
bool findFile(const char* name, const wchar16* wideName, FindEntry* entry);
// One FindFirstFile (handle invalid) or FindNextFile step; the search handle, or
// invalidHandle() when nothing (more) was found.
SysHandle findStep(SysHandle handle, const char* name, const wchar16* wideName, FindEntry* entry);

}  // namespace zoq
