// Folders, attributes, existence, deletion and folder times. The wide call is
// made when the system is of the NT family and a UTF-16 name is given and not
// empty, the ANSI call otherwise. Nothing here logs or sets an exit code.
#include "fs/file_ops.h"

#include <string.h>

#include "fs/disk_file.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

bool useWide(const wchar16* wideName) {
  return wideName != nullptr && *wideName != 0 && ntVersion() != 0;
}

}  // namespace

bool isLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int makeDir(const char* name, const wchar16* wideName, u32 attributes) {
  bool wide = useWide(wideName);
  bool made = wide ? sys::createDirectoryW(wideName) : sys::createDirectoryA(name);
  if (made) {
    if (wide)
      sys::setFileAttributesW(wideName, attributes);
    else
      sys::setFileAttributesA(name, attributes);
    return MakeDirSuccess;
  }
  u32 error = sys::getLastError();
  return error == sys::ErrorFileNotFound || error == sys::ErrorPathNotFound ? MakeDirBadPath : MakeDirError;
}

// Every '\' of the walked form ends a prefix that is made a folder; failures
// (existing folders, a drive prefix) are expected and ignored.
void createPath(const char* path, const wchar16* widePath, bool pathEndsInFileName) {
  char prefix[PathSize];
  if (widePath != nullptr && *widePath != 0) {
    wchar16 widePrefix[PathSize];
    size_t i = 0;
    for (; widePath[i] != 0 && i < size_t(PathSize); i++) {
      if (widePath[i] != '\\') continue;
      memcpy(widePrefix, widePath, i * sizeof(wchar16));
      widePrefix[i] = 0;
      // The ANSI prefix is the conversion of the UTF-16 one: unit and byte
      // positions differ as soon as a character takes two bytes.
      if (!wideToAnsi(widePrefix, prefix, PathSize)) prefix[0] = 0;
      makeDir(prefix, widePrefix, 0);
    }
    if (!pathEndsInFileName && i > 0 && !isPathSeparator(widePath[i - 1])) makeDir(path, widePath, 0);
    return;
  }
  if (path == nullptr) return;
  const char* last = path;
  for (const char* p = path; *p != 0 && p - path < PathSize; p = nextChar(p)) {
    last = p;
    if (*p != '\\') continue;
    size_t n = size_t(p - path);
    memcpy(prefix, path, n);
    prefix[n] = 0;
    makeDir(prefix, nullptr, 0);
  }
  if (!pathEndsInFileName && *path != 0 && !isPathSeparator(*last)) makeDir(path, nullptr, 0);
}

bool fileExists(const char* name, const wchar16* wideName) {
  return getFileAttr(name, wideName) != sys::InvalidFileAttributes;
}

u32 getFileAttr(const char* name, const wchar16* wideName) {
  return useWide(wideName) ? sys::getFileAttributesW(wideName) : sys::getFileAttributesA(name);
}

bool setFileAttr(const char* name, const wchar16* wideName, u32 attributes) {
  return useWide(wideName) ? sys::setFileAttributesW(wideName, attributes)
                           : sys::setFileAttributesA(name, attributes);
}

bool isDirAttr(u32 attributes) {
  return attributes != sys::InvalidFileAttributes && (attributes & sys::AttrDirectory) != 0;
}

bool delFile(const char* name, const wchar16* wideName) {
  return useWide(wideName) ? sys::deleteFileW(wideName) : sys::deleteFileA(name);
}

// Both names must take the same path: the wide one only when both have a wide form.
bool renameFile(const char* from, const wchar16* wideFrom, const char* to, const wchar16* wideTo) {
  if (useWide(wideFrom) && useWide(wideTo)) return sys::moveFileReplaceW(wideFrom, wideTo);
  return sys::moveFileReplaceA(from, to);
}

// The folder is addressed by its ANSI name only. A read-only folder cannot be
// opened for writing, so its attributes are cleared around the call.
void setDirTime(const char* name, const TimeRecord* modification, const TimeRecord* creation,
                const TimeRecord* access) {
  if (ntVersion() == 0) return;
  bool setModification = modification != nullptr && modification->year != 0;
  bool setCreation = creation != nullptr && creation->year != 0;
  bool setAccess = access != nullptr && access->year != 0;

  u32 attributes = sys::getFileAttributesA(name);
  bool cleared = attributes != sys::InvalidFileAttributes && (attributes & sys::AttrReadOnly) != 0;
  if (cleared) sys::setFileAttributesA(name, 0);

  SysHandle handle = sys::createFileA(name, sys::GenericWrite, sys::ShareRead | sys::ShareWrite,
                                      sys::OpenExisting, sys::FlagBackupSemantics);
  if (handle != invalidHandle()) {
    FileTime modificationTime, creationTime, accessTime;
    if (setModification) modification->toFileTime(&modificationTime);
    if (setCreation) creation->toFileTime(&creationTime);
    if (setAccess) access->toFileTime(&accessTime);
    sys::setFileTime(handle, setCreation ? &creationTime : nullptr, setAccess ? &accessTime : nullptr,
                     setModification ? &modificationTime : nullptr);
    sys::closeHandle(handle);
  }
  if (cleared) sys::setFileAttributesA(name, attributes);
}

}  // namespace zoq
