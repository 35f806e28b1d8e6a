// Folder searches of the POSIX backend with the contract of FindFirstFile:
// the name part of the mask is matched case-insensitively with '*' and '?'
// ("*.*" matches every name), "." and ".." are listed, there are no short names.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "fs/platform.h"
#include "fs/posix/posix_internal.h"

namespace zoq {

using namespace posix_detail;

namespace {

constexpr u32 ErrorNoMoreFiles = 18, ErrorInvalidHandle = 6, ErrorFilenameTooLong = 206;
constexpr int NameUnits = 260;

struct FindObj {
  HandleBase base;
  DIR* dir;  // null for a search without wildcards: its one entry was returned at once
  size_t folderLen;
  char folder[NativePathSize];
  wchar16 pattern[NameUnits];
};

FindObj* findOf(SysHandle h) {
  return reinterpret_cast<FindObj*>(handleOf(h, FindHandleMagic));
}

bool globMatch(const wchar16* p, const wchar16* pEnd, const wchar16* n, const wchar16* nEnd) {
  const wchar16* starP = nullptr;
  const wchar16* starN = nullptr;
  while (n < nEnd) {
    if (p < pEnd && *p == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pEnd && (*p == '?' || upperUnit(*p) == upperUnit(*n))) {
      p++;
      n++;
    } else if (starP) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pEnd && *p == '*') p++;
  return p == pEnd;
}

size_t unitLen(const wchar16* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// The Windows reading of a mask: a final ".*" also matches names without the
// extension ("*.*" matches everything) and a final "." matches names without a dot.
bool maskMatches(const wchar16* pattern, const wchar16* name) {
  size_t pLen = unitLen(pattern), nLen = unitLen(name);
  if (globMatch(pattern, pattern + pLen, name, name + nLen)) return true;
  if (pLen >= 2 && pattern[pLen - 2] == '.' && pattern[pLen - 1] == '*' &&
      globMatch(pattern, pattern + pLen - 2, name, name + nLen))
    return true;
  if (pLen >= 1 && pattern[pLen - 1] == '.' && !(pLen >= 2 && pattern[pLen - 2] == '.')) {
    for (size_t i = 0; i < nLen; i++)
      if (name[i] == '.') return false;
    return globMatch(pattern, pattern + pLen - 1, name, name + nLen);
  }
  return false;
}

// The creation time is the birth time where the file system keeps one, else the last status change.
FileTime creationTimeOf(const char* path, const struct stat& st) {
  struct statx sx;
  if (statx(AT_FDCWD, path, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    timespec ts;
    ts.tv_sec = time_t(sx.stx_btime.tv_sec);
    ts.tv_nsec = long(sx.stx_btime.tv_nsec);
    return fileTimeFromTimespec(ts);
  }
  return fileTimeFromTimespec(st.st_ctim);
}

void fillData(const char* path, const struct stat& st, const wchar16* name, sys::FindDataW* data) {
  memset(data, 0, sizeof(*data));
  data->attributes = attributesOf(st);
  data->lastWriteTime = fileTimeFromTimespec(st.st_mtim);
  data->lastAccessTime = fileTimeFromTimespec(st.st_atim);
  data->creationTime = creationTimeOf(path, st);
  u64 size = S_ISDIR(st.st_mode) ? 0 : u64(st.st_size);
  data->sizeHigh = u32(size >> 32);
  data->sizeLow = u32(size);
  size_t i = 0;
  for (; name[i] && i < NameUnits - 1; i++) data->fileName[i] = name[i];
  data->fileName[i] = 0;
}

// A symbolic link is listed as Windows lists one: with the reparse-point attribute,
// and with the folder attribute when it leads to a folder. Sizes and times are those of
// what it leads to (a link that leads nowhere gives its own).
bool statEntry(const char* path, struct stat& st, const wchar16* name, sys::FindDataW* data) {
  if (lstat(path, &st) != 0) return false;
  const bool link = S_ISLNK(st.st_mode);
  struct stat target;
  if (link && stat(path, &target) == 0) st = target;
  fillData(path, st, name, data);
  if (link) data->attributes |= sys::AttrReparsePoint;
  return true;
}

// Reads on until an entry matches; false at the end of the folder.
bool nextMatch(FindObj* f, sys::FindDataW* data) {
  while (dirent* e = readdir(f->dir)) {
    wchar16 name[NameUnits];
    if (utf8ToUtf16(e->d_name, name, NameUnits) < 0 || !maskMatches(f->pattern, name)) continue;
    size_t len = strlen(e->d_name);
    if (f->folderLen + len >= NativePathSize) continue;
    memcpy(f->folder + f->folderLen, e->d_name, len + 1);
    struct stat st;
    bool found = statEntry(f->folder, st, name, data);
    f->folder[f->folderLen] = 0;
    if (found) return true;
  }
  return false;
}

void release(FindObj* f) {
  if (f->dir) closedir(f->dir);
  f->base.magic = 0;
  free(f);
}

SysHandle findFirstNative(const char* path, sys::FindDataW* data) {
  const char* slash = strrchr(path, '/');
  const char* namePart = slash ? slash + 1 : path;
  if (!*namePart) {
    sys::setLastError(sys::ErrorFileNotFound);
    return invalidHandle();
  }
  FindObj* f = static_cast<FindObj*>(malloc(sizeof(FindObj)));
  if (!f) {
    sys::setLastError(8);
    return invalidHandle();
  }
  f->base.magic = FindHandleMagic;
  f->dir = nullptr;
  f->folderLen = size_t(namePart - path);
  memcpy(f->folder, path, f->folderLen);
  f->folder[f->folderLen] = 0;
  if (utf8ToUtf16(namePart, f->pattern, NameUnits) < 0) {
    release(f);
    sys::setLastError(ErrorFilenameTooLong);
    return invalidHandle();
  }
  bool wildcards = strpbrk(namePart, "*?") != nullptr;
  if (!wildcards) {
    // An exact name is looked up directly; the search then has nothing more.
    struct stat st;
    if (!statEntry(path, st, f->pattern, data)) {
      setErrnoError(errno, path);
      release(f);
      return invalidHandle();
    }
    return f;
  }
  f->dir = opendir(f->folderLen ? f->folder : ".");
  if (!f->dir) {
    if (errno == ENOENT || errno == ENOTDIR)
      sys::setLastError(sys::ErrorPathNotFound);
    else
      setErrnoError(errno, f->folder);
    release(f);
    return invalidHandle();
  }
  if (!nextMatch(f, data)) {
    release(f);
    sys::setLastError(sys::ErrorFileNotFound);
    return invalidHandle();
  }
  return f;
}

bool findNextNative(SysHandle h, sys::FindDataW* data) {
  FindObj* f = findOf(h);
  if (!f) {
    sys::setLastError(ErrorInvalidHandle);
    return false;
  }
  if (!f->dir || !nextMatch(f, data)) {
    sys::setLastError(ErrorNoMoreFiles);
    return false;
  }
  return true;
}

// The ANSI form of a found entry; characters the ANSI page lacks become '?'.
void toAnsi(const sys::FindDataW& w, sys::FindDataA* a) {
  a->attributes = w.attributes;
  a->creationTime = w.creationTime;
  a->lastAccessTime = w.lastAccessTime;
  a->lastWriteTime = w.lastWriteTime;
  a->sizeHigh = w.sizeHigh;
  a->sizeLow = w.sizeLow;
  if (sys::wideCharToMultiByte(sys::CpAcp, w.fileName, -1, a->fileName, sizeof(a->fileName)) == 0)
    a->fileName[0] = 0;
  a->alternateFileName[0] = 0;
}

}  // namespace

namespace sys {

SysHandle findFirstFileA(const char* mask, FindDataA* data) {
  char path[NativePathSize];
  FindDataW wide;
  if (!nativePathA(mask, path)) return invalidHandle();
  SysHandle h = findFirstNative(path, &wide);
  if (h != invalidHandle()) toAnsi(wide, data);
  return h;
}

SysHandle findFirstFileW(const wchar16* mask, FindDataW* data) {
  char path[NativePathSize];
  return nativePathW(mask, path) ? findFirstNative(path, data) : invalidHandle();
}

bool findNextFileA(SysHandle h, FindDataA* data) {
  FindDataW wide;
  if (!findNextNative(h, &wide)) return false;
  toAnsi(wide, data);
  return true;
}

bool findNextFileW(SysHandle h, FindDataW* data) {
  return findNextNative(h, data);
}

bool findClose(SysHandle h) {
  FindObj* f = findOf(h);
  if (!f) {
    setLastError(ErrorInvalidHandle);
    return false;
  }
  release(f);
  return true;
}

}  // namespace sys
}  // namespace zoq
