// Files, names and attributes of the POSIX backend with the contract of the
// Windows calls: handles wrap file descriptors, names arrive in the ANSI code
// page or UTF-16 with '\' separators, failures leave Windows error codes, and
// the read-only attribute is the absence of every write permission bit.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/platform.h"
#include "fs/posix/posix_internal.h"

namespace zoq {

using namespace posix_detail;

namespace {

// Error codes set by the calls below; lastErrorText turns only some of them back into readable
// text.
constexpr u32 ErrorInvalidHandle = 6, ErrorInvalidParameter = 87, ErrorNegativeSeek = 131,
              ErrorInvalidName = 123, ErrorFilenameTooLong = 206, ErrorDiskFull = 112, ErrorNotSupported = 50;
// Dispositions handled in createNative next to the sys constants CreateNew, CreateAlways and
// OpenExisting.
constexpr u32 OpenAlways = 4, TruncateExisting = 5;

// The code getLastError returns: one plain global for all callers, overwritten by each failing
// call and also reset by createNative on success.
u32 lastError = 0;
// The errno behind the last error, while lastError is still the code it was mapped to.
int lastErrno = 0;
// Set together with lastErrno by setErrnoError; once setLastError stores a different code,
// lastErrorText stops using the errno text.
u32 lastErrnoCode = 0;
// Reported by getVersion; posix::setVersion replaces both values.
u32 versionPlatform = sys::PlatformWin32Nt;
u32 versionMajor = 10;

// The object behind a file SysHandle: base carries FileHandleMagic so handleOf can reject handles
// of other kinds, and fd is the descriptor that closeHandle closes.
struct FileObj {
  HandleBase base;
  int fd;
};

FileObj* fileOf(SysHandle h) {
  return reinterpret_cast<FileObj*>(handleOf(h, FileHandleMagic));
}

// No write bit for owner, group or others: mode 0444 is read-only, 0644 is not.
bool isReadOnly(const struct stat& st) {
  return (st.st_mode & 0222) == 0;
}

// Maps a CreateFile request onto open(). Folders need FlagBackupSemantics and an open-only
// disposition. Read-only files refuse write access and truncation. Access picks O_RDONLY, O_WRONLY
// or O_RDWR, and the disposition adds O_CREAT, O_EXCL or O_TRUNC. On success the last error is 0
// or ErrorAlreadyExists.
SysHandle createNative(const char* path, u32 access, u32 disposition, u32 flags) {
  struct stat st;
  // Taken before open so the folder check, the read-only check and the already-exists result can
  // use it; when the file is missing, st is left unused.
  bool exists = stat(path, &st) == 0;
  // Truncating dispositions need write access even when the caller asked only for GenericRead.
  bool truncates = disposition == sys::CreateAlways || disposition == TruncateExisting;
  int oflags = O_CLOEXEC;
  if (exists && S_ISDIR(st.st_mode)) {
    // Folders open only for their times and only with backup semantics, as on Windows.
    if (!(flags & sys::FlagBackupSemantics) ||
        (disposition != sys::OpenExisting && disposition != OpenAlways)) {
      sys::setLastError(sys::ErrorAccessDenied);
      return invalidHandle();
    }
    // O_DIRECTORY makes the open fail if the path is no longer a folder by the time open runs.
    oflags |= O_RDONLY | O_DIRECTORY;
  } else {
    if (exists && isReadOnly(st) && ((access & sys::GenericWrite) || truncates)) {
      sys::setLastError(sys::ErrorAccessDenied);
      return invalidHandle();
    }
    bool write = (access & sys::GenericWrite) || truncates;
    // With neither access bit, the file still opens for reading. Example: access 0 with
    // OpenExisting gives O_RDONLY, and GenericRead with TruncateExisting gives O_RDWR | O_TRUNC.
    bool read = (access & sys::GenericRead) || !write;
    oflags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
      case sys::CreateNew:
        oflags |= O_CREAT | O_EXCL;
        break;
      case sys::CreateAlways:
        oflags |= O_CREAT | O_TRUNC;
        break;
      case sys::OpenExisting:
        break;
      case OpenAlways:
        oflags |= O_CREAT;
        break;
      case TruncateExisting:
        oflags |= O_TRUNC;
        break;
      default:
        sys::setLastError(ErrorInvalidParameter);
        return invalidHandle();
    }
  }
  int fd;
  // Retried while a signal interrupts it; 0666 is narrowed by the process umask when a file is
  // created.
  do fd = open(path, oflags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // CreateNew reports the file-exists code rather than the already-exists code that
    // setErrnoError gives for EEXIST.
    if (disposition == sys::CreateNew && errno == EEXIST)
      sys::setLastError(sys::ErrorFileExists);
    else
      setErrnoError(errno, path);
    return invalidHandle();
  }
  // Freed by closeHandle.
  FileObj* obj = static_cast<FileObj*>(malloc(sizeof(FileObj)));
  if (!obj) {
    close(fd);
    sys::setLastError(8);
    return invalidHandle();
  }
  obj->base.magic = FileHandleMagic;
  obj->fd = fd;
  // Windows tells a caller that CREATE_ALWAYS or OPEN_ALWAYS found the file already there.
  bool always = disposition == sys::CreateAlways || disposition == OpenAlways;
  sys::setLastError(always && exists ? sys::ErrorAlreadyExists : 0);
  return obj;
}

// lstat, so a symbolic link is checked and removed itself rather than its target. Folders and
// read-only files are refused with access denied, while a link's own mode is not looked at.
bool deleteNative(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    setErrnoError(errno, path);
    return false;
  }
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && isReadOnly(st))) {
    sys::setLastError(sys::ErrorAccessDenied);
    return false;
  }
  if (unlink(path) != 0) {
    setErrnoError(errno, path);
    return false;
  }
  return true;
}

// rename() replaces files as MoveFileEx does; a folder as the target is refused the
// way Windows refuses it, so a file never silently takes a folder's place.
bool moveReplacingNative(const char* from, const char* to) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder; a missing target just lets
  // rename create it.
  if (stat(to, &st) == 0 && S_ISDIR(st.st_mode)) {
    sys::setLastError(sys::ErrorAccessDenied);
    return false;
  }
  if (rename(from, to) != 0) {
    // Errors are mapped against the source path, so ENOENT becomes file or path not found
    // depending on whether the source's folder exists.
    setErrnoError(errno, from);
    return false;
  }
  return true;
}

u32 getAttributesNative(const char* path) {
  struct stat st;
  // stat follows links, so a link reports its target's attributes and a dangling link fails.
  if (stat(path, &st) != 0) {
    setErrnoError(errno, path);
    return sys::InvalidFileAttributes;
  }
  return attributesOf(st);
}

// The umask can only be read by setting it, so it is set to 0 and put back at once.
u32 currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return u32(mask);
}

bool setAttributesNative(const char* path, u32 attributes) {
  struct stat st;
  if (stat(path, &st) != 0) {
    setErrnoError(errno, path);
    return false;
  }
  // Only permission, setuid, setgid and sticky bits; the file type bits must not reach chmod.
  mode_t mode = st.st_mode & 07777;
  // Setting ReadOnly clears every write bit, so 0664 becomes 0444. Clearing it on a read-only file
  // adds the write bits the umask allows plus the owner's, so 0444 with umask 022 becomes 0644.
  // Other attribute bits are ignored.
  if (attributes & sys::AttrReadOnly)
    mode &= ~mode_t(0222);
  else if (isReadOnly(st))
    mode |= mode_t((0222 & ~currentUmask()) | 0200);
  // chmod runs only when the mode actually changes, so a request that changes nothing succeeds
  // without it.
  if (mode != (st.st_mode & 07777) && chmod(path, mode) != 0) {
    setErrnoError(errno, path);
    return false;
  }
  return true;
}

bool createDirectoryNative(const char* path) {
  // 0777 is narrowed by the umask, as for new files.
  if (mkdir(path, 0777) != 0) {
    setErrnoError(errno, path);
    return false;
  }
  return true;
}

// Makes path absolute against the current folder and resolves ".", ".." and
// repeated separators in place; a trailing separator is kept.
bool normalizePath(const char* path, char* out, size_t outSize) {
  // Twice the native size so the current folder plus a relative path fits before normalizing; the
  // result is still bounded by outSize.
  char joined[NativePathSize * 2];
  if (path[0] == '/') {
    if (strlen(path) >= sizeof(joined)) return false;
    strcpy(joined, path);
  } else {
    if (!getcwd(joined, NativePathSize)) return false;
    size_t n = strlen(joined);
    if (n + 1 + strlen(path) >= sizeof(joined)) return false;
    joined[n] = '/';
    strcpy(joined + n + 1, path);
  }
  // out is built as a stack of components, each followed by '/', with out[0] the root. Example:
  // cwd /home/u with a/./b/../c grows to /home/u/a/b/, drops back to /home/u/a/, reaches
  // /home/u/a/c/ and ends as /home/u/a/c.
  size_t len = 0;
  out[len++] = '/';
  const char* p = joined;
  while (*p) {
    while (*p == '/') p++;
    const char* start = p;
    while (*p && *p != '/') p++;
    size_t n = size_t(p - start);
    // Empty pieces come from repeated or trailing separators; they and '.' add nothing.
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      // Back to the previous separator; the root stays.
      if (len > 1) {
        // Steps over the separator that ends the last component and back to the one before it, so
        // /a/b/ becomes /a/.
        len--;
        while (len > 1 && out[len - 1] != '/') len--;
      }
      continue;
    }
    // Room for the component, its separator and the terminator.
    if (len + n + 1 >= outSize) return false;
    memcpy(out + len, start, n);
    len += n;
    out[len++] = '/';
  }
  // joined is never empty here, since it starts with '/' or with the current folder.
  bool trailing = joined[strlen(joined) - 1] == '/';
  // Drops the separator added after the last component unless the input ended with one; "/" alone
  // keeps its only character.
  if (len > 1 && !trailing) len--;
  out[len] = 0;
  return true;
}

// Decides whether ENOENT means a missing file or a missing folder. Trailing separators are cut
// first, so /a/b/ tests /a. A name without '/', or one directly under the root, counts as having
// its folder.
bool parentFolderExists(const char* path) {
  char parent[NativePathSize];
  // For this test, longer paths are cut at NativePathSize - 1 characters.
  size_t n = strnlen(path, NativePathSize - 1);
  if (n == 0) return false;
  memcpy(parent, path, n);
  parent[n] = 0;
  while (n > 1 && parent[n - 1] == '/') parent[--n] = 0;
  char* slash = strrchr(parent, '/');
  if (!slash) return true;           // the current folder
  if (slash == parent) return true;  // the root
  *slash = 0;
  struct stat st;
  return stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace posix_detail {

// Null for a null or invalid handle and for any object whose magic differs, so a handle of another
// kind is not taken as a file.
HandleBase* handleOf(SysHandle h, u32 magic) {
  if (!h || h == invalidHandle()) return nullptr;
  HandleBase* base = static_cast<HandleBase*>(h);
  return base->magic == magic ? base : nullptr;
}

u32 attributesOf(const struct stat& st) {
  // Files always report Archive and folders Directory; ReadOnly follows the write bits for both.
  u32 attributes = S_ISDIR(st.st_mode) ? sys::AttrDirectory : sys::AttrArchive;
  if (isReadOnly(st)) attributes |= sys::AttrReadOnly;
  return attributes;
}

bool nativePathW(const wchar16* name, char* out) {
  if (!name) {
    sys::setLastError(ErrorInvalidParameter);
    return false;
  }
  // A failed conversion is reported as a too-long name.
  if (utf16ToUtf8(name, -1, out, NativePathSize) < 0) {
    sys::setLastError(ErrorFilenameTooLong);
    return false;
  }
  // Every backslash becomes '/', so a\b names a/b; existing '/' characters stay.
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
  return true;
}

bool nativePathA(const char* name, char* out) {
  if (!name) {
    sys::setLastError(ErrorInvalidParameter);
    return false;
  }
  // Through UTF-16, so a trail byte 0x5C of a double-byte character is never taken for a separator.
  wchar16 wide[NativePathSize];
  // An empty name skips the code page conversion and goes on as an empty path.
  if (name[0] == 0) {
    wide[0] = 0;
  } else if (sys::multiByteToWideChar(sys::CpAcp, name, -1, wide, NativePathSize) == 0) {
    sys::setLastError(ErrorFilenameTooLong);
    return false;
  }
  return nativePathW(wide, out);
}

// Maps errno to a Windows code and remembers both, so lastErrorText can show the system text. path
// matters only for ENOENT, and a null path there means file not found.
void setErrnoError(int err, const char* path) {
  u32 code;
  switch (err) {
    case ENOENT:
      // The file is missing when its folder exists; otherwise the path is.
      code = !path || parentFolderExists(path) ? sys::ErrorFileNotFound : sys::ErrorPathNotFound;
      break;
    case ENOTDIR:
      code = sys::ErrorPathNotFound;
      break;
    case EEXIST:
      code = sys::ErrorAlreadyExists;
      break;
    case ENOTEMPTY:
      code = 145;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
      code = sys::ErrorAccessDenied;
      break;
    case ENOSPC:
    case EDQUOT:
      code = ErrorDiskFull;
      break;
    case ENAMETOOLONG:
      code = ErrorFilenameTooLong;
      break;
    case EROFS:
      code = 19;
      break;
    case EMFILE:
    case ENFILE:
      code = 4;
      break;
    case ENOMEM:
      code = 8;
      break;
    case EINVAL:
    case ESPIPE:
      code = ErrorInvalidParameter;
      break;
    case EBUSY:
    case ETXTBSY:
      code = 32;
      break;
    case EXDEV:
      code = 17;
      break;
    case ELOOP:
      code = 1921;
      break;
    case EIO:
      code = 1117;
      break;
    default:
      code = 31;
      break;
  }
  sys::setLastError(code);
  lastErrno = err;
  lastErrnoCode = code;
}

}  // namespace posix_detail

namespace sys {

// share is ignored; a failed name conversion leaves its own last error.
SysHandle createFileA(const char* name, u32 access, u32 /*share*/, u32 disposition, u32 flags) {
  char path[NativePathSize];
  return nativePathA(name, path) ? createNative(path, access, disposition, flags) : invalidHandle();
}

SysHandle createFileW(const wchar16* name, u32 access, u32 /*share*/, u32 disposition, u32 flags) {
  char path[NativePathSize];
  return nativePathW(name, path) ? createNative(path, access, disposition, flags) : invalidHandle();
}

bool readFile(SysHandle h, void* buf, u32 size, u32* done) {
  // done is zeroed first so it is valid on every return; after a read error it holds the bytes
  // read before that error.
  if (done) *done = 0;
  FileObj* f = fileOf(h);
  if (!f) {
    setLastError(ErrorInvalidHandle);
    return false;
  }
  u32 total = 0;
  while (total < size) {
    ssize_t n = read(f->fd, static_cast<char*>(buf) + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      setErrnoError(errno, nullptr);
      if (done) *done = total;
      return false;
    }
    // End of file ends the loop with success and a short count.
    if (n == 0) break;
    total += u32(n);
    // Disk files fill the request up to the end; devices and pipes return what they have.
    struct stat st;
    // After each short read, only regular files keep reading; a terminal that returns 5 of 100
    // bytes stops there.
    if (total < size && (fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode))) break;
  }
  if (done) *done = total;
  return true;
}

// Loops until all size bytes are written; a write that returns zero bytes is taken as a full disk.
bool writeFile(SysHandle h, const void* buf, u32 size, u32* done) {
  if (done) *done = 0;
  FileObj* f = fileOf(h);
  if (!f) {
    setLastError(ErrorInvalidHandle);
    return false;
  }
  u32 total = 0;
  while (total < size) {
    ssize_t n = write(f->fd, static_cast<const char*>(buf) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0)
        setLastError(ErrorDiskFull);
      else
        setErrnoError(errno, nullptr);
      if (done) *done = total;
      return false;
    }
    total += u32(n);
  }
  if (done) *done = total;
  return true;
}

u32 setFilePointer(SysHandle h, i32 low, i32* high, u32 method) {
  FileObj* f = fileOf(h);
  if (!f) {
    setLastError(ErrorInvalidHandle);
    return InvalidSetFilePointer;
  }
  // With high, the two halves form a signed 64-bit distance: high -1 and low -16 give -16. Without
  // high, low alone is sign-extended, so low 0x80000000 moves backwards.
  i64 distance = high ? i64(u64(u32(*high)) << 32 | u32(low)) : i64(low);
  i64 base = 0;
  // FileCurrent asks the descriptor, FileEnd takes the size from fstat, and FileBegin keeps base
  // 0.
  if (method == FileCurrent) {
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0) {
      setErrnoError(errno, nullptr);
      return InvalidSetFilePointer;
    }
    base = pos;
  } else if (method == FileEnd) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
      setErrnoError(errno, nullptr);
      return InvalidSetFilePointer;
    }
    base = st.st_size;
  } else if (method != FileBegin) {
    setLastError(ErrorInvalidParameter);
    return InvalidSetFilePointer;
  }
  // Rejects a sum past INT64_MAX and any target before the start with the negative-seek code.
  if ((distance > 0 && base > INT64_MAX - distance) || base + distance < 0) {
    setLastError(ErrorNegativeSeek);
    return InvalidSetFilePointer;
  }
  i64 target = base + distance;
  // Without a high part the caller can only take a 32-bit position.
  if (!high && target > i64(0xFFFFFFFF)) {
    setLastError(ErrorInvalidParameter);
    return InvalidSetFilePointer;
  }
  if (lseek(f->fd, off_t(target), SEEK_SET) < 0) {
    setErrnoError(errno, nullptr);
    return InvalidSetFilePointer;
  }
  // The high half goes back to the caller: target 0x100000010 gives high 1 and returns 0x10.
  if (high) *high = i32(u32(u64(target) >> 32));
  // A position whose low part looks like the failure value is told apart by a zero last error.
  if (u32(target) == InvalidSetFilePointer) setLastError(0);
  return u32(target);
}

bool setEndOfFile(SysHandle h) {
  FileObj* f = fileOf(h);
  if (!f) {
    setLastError(ErrorInvalidHandle);
    return false;
  }
  // Cuts or extends the file to the current position, so seeking past the end and then calling
  // this grows the file.
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) {
    setErrnoError(errno, nullptr);
    return false;
  }
  return true;
}

bool closeHandle(SysHandle h) {
  FileObj* f = fileOf(h);
  if (!f) {
    setLastError(ErrorInvalidHandle);
    return false;
  }
  int rc = close(f->fd);
  // errno is saved at once so the later calls cannot change what is reported.
  int err = errno;
  // Cleared before free so the memory no longer carries the file magic.
  f->base.magic = 0;
  free(f);
  // The descriptor is gone even when close reports an error (as on Linux), so is the handle.
  if (rc != 0 && err != EINTR) {
    setErrnoError(err, nullptr);
    return false;
  }
  return true;
}

// Character devices count as char, FIFOs and sockets as pipe, and anything else, folders included,
// as disk. Failure returns 0 with ErrorInvalidHandle.
u32 getFileType(SysHandle h) {
  FileObj* f = fileOf(h);
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) {
    setLastError(ErrorInvalidHandle);
    return 0;
  }
  if (S_ISCHR(st.st_mode)) return FileTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileTypePipe;
  return FileTypeDisk;
}

// size is written only on success; an fstat failure is also reported as an invalid handle.
bool getFileSize(SysHandle h, u64* size) {
  FileObj* f = fileOf(h);
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) {
    setLastError(ErrorInvalidHandle);
    return false;
  }
  *size = u64(st.st_size);
  return true;
}

bool setFileTime(SysHandle h, const FileTime* /*creation*/, const FileTime* access, const FileTime* write) {
  FileObj* f = fileOf(h);
  if (!f) {
    setLastError(ErrorInvalidHandle);
    return false;
  }
  // No creation time exists here. A null pointer, a zero time and the all-ones "no change" value leave a time
  // as it is.
  auto pick = [](const FileTime* t) {
    timespec ts;
    // fileTimeValue turns the structure into one 64-bit count so the two skip values can be
    // tested.
    u64 v = t ? fileTimeValue(*t) : 0;
    if (v == 0 || v == ~u64(0)) {
      ts.tv_sec = 0;
      ts.tv_nsec = UTIME_OMIT;
      return ts;
    }
    return timespecFromFileTime(*t);
  };
  // futimens takes the access time first, then the modification time; tv_sec is ignored when
  // tv_nsec is UTIME_OMIT.
  timespec times[2] = {pick(access), pick(write)};
  if (futimens(f->fd, times) != 0) {
    setErrnoError(errno, nullptr);
    return false;
  }
  return true;
}

// MoveFile refuses an existing target, unlike rename(2); the test and the
// rename are not atomic, which is enough for a single-threaded caller.
static bool moveNative(const char* from, const char* to) {
  struct stat st;
  // lstat, so even a dangling link at the target blocks the move.
  if (lstat(to, &st) == 0) {
    sys::setLastError(ErrorAlreadyExists);
    return false;
  }
  if (rename(from, to) != 0) {
    setErrnoError(errno, from);
    return false;
  }
  return true;
}

bool moveFileA(const char* from, const char* to) {
  char a[NativePathSize], b[NativePathSize];
  // Both names are converted before anything moves; the first failing conversion sets the last
  // error and stops the chain.
  return nativePathA(from, a) && nativePathA(to, b) && moveNative(a, b);
}

bool moveFileW(const wchar16* from, const wchar16* to) {
  char a[NativePathSize], b[NativePathSize];
  return nativePathW(from, a) && nativePathW(to, b) && moveNative(a, b);
}

bool deleteFileA(const char* name) {
  char path[NativePathSize];
  return nativePathA(name, path) && deleteNative(path);
}

bool deleteFileW(const wchar16* name) {
  char path[NativePathSize];
  return nativePathW(name, path) && deleteNative(path);
}

bool moveFileReplaceA(const char* from, const char* to) {
  char fromPath[NativePathSize], toPath[NativePathSize];
  return nativePathA(from, fromPath) && nativePathA(to, toPath) && moveReplacingNative(fromPath, toPath);
}

bool moveFileReplaceW(const wchar16* from, const wchar16* to) {
  char fromPath[NativePathSize], toPath[NativePathSize];
  return nativePathW(from, fromPath) && nativePathW(to, toPath) && moveReplacingNative(fromPath, toPath);
}

u32 getFileAttributesA(const char* name) {
  char path[NativePathSize];
  return nativePathA(name, path) ? getAttributesNative(path) : InvalidFileAttributes;
}

u32 getFileAttributesW(const wchar16* name) {
  char path[NativePathSize];
  return nativePathW(name, path) ? getAttributesNative(path) : InvalidFileAttributes;
}

bool setFileAttributesA(const char* name, u32 attributes) {
  char path[NativePathSize];
  return nativePathA(name, path) && setAttributesNative(path, attributes);
}

bool setFileAttributesW(const wchar16* name, u32 attributes) {
  char path[NativePathSize];
  return nativePathW(name, path) && setAttributesNative(path, attributes);
}

bool createDirectoryA(const char* name) {
  char path[NativePathSize];
  return nativePathA(name, path) && createDirectoryNative(path);
}

bool createDirectoryW(const wchar16* name) {
  char path[NativePathSize];
  return nativePathW(name, path) && createDirectoryNative(path);
}

// Returns the length without the terminator when it fits, otherwise the size needed with it. For
// 10 characters, size 11 gets the text and returns 10, and size 5 returns 11.
u32 getFullPathNameA(const char* name, u32 size, char* out) {
  if (!name || !*name) {
    setLastError(ErrorInvalidName);
    return 0;
  }
  char path[NativePathSize];
  char full[NativePathSize];
  wchar16 wide[NativePathSize];
  if (!nativePathA(name, path)) return 0;
  // The result goes back through UTF-16 so it reaches the caller in the ANSI code page.
  if (!normalizePath(path, full, sizeof(full)) || utf8ToUtf16(full, wide, NativePathSize) < 0) {
    setLastError(ErrorFilenameTooLong);
    return 0;
  }
  // A first call with no buffer measures the converted length, terminator included.
  int needed = wideCharToMultiByte(CpAcp, wide, -1, nullptr, 0);
  if (needed <= 0) return 0;
  // A null out with enough size also gets only the needed size.
  if (u32(needed) > size || !out) return u32(needed);
  wideCharToMultiByte(CpAcp, wide, -1, out, int(size));
  return u32(needed - 1);
}

u32 getLastError() {
  return lastError;
}
void setLastError(u32 code) {
  lastError = code;
}

void lastErrorText(char* out, u32 size) {
  if (size == 0) return;
  const char* text;
  // The system text is used only while the current code still comes from setErrnoError. Codes set
  // directly fall back to a few mapped texts or to a numbered message.
  if (lastErrno != 0 && lastError == lastErrnoCode) {
    text = strerror(lastErrno);
  } else {
    switch (lastError) {
      case ErrorFileNotFound:
      case ErrorPathNotFound:
        text = strerror(ENOENT);
        break;
      case ErrorAccessDenied:
        text = strerror(EACCES);
        break;
      case ErrorFilenameTooLong:
        text = strerror(ENAMETOOLONG);
        break;
      case ErrorFileExists:
      case ErrorAlreadyExists:
        text = strerror(EEXIST);
        break;
      default:
        // Written straight into out, since no strerror text applies.
        snprintf(out, size, "system error %u", unsigned(lastError));
        return;
    }
  }
  snprintf(out, size, "%s", text);
}

// Returns only the permission and special bits; a stat failure sets no last error.
bool getPosixMode(const wchar16* name, u32* mode) {
  char path[NativePathSize];
  struct stat st;
  if (!nativePathW(name, path) || stat(path, &st) != 0) return false;
  *mode = u32(st.st_mode) & 07777;
  return true;
}

// The wide name wins when it is non-empty, otherwise the narrow one is used. The mode is narrowed
// by the umask: 0666 with umask 022 gives 0644.
bool setPosixMode(const char* name, const wchar16* wideName, u32 mode) {
  char path[NativePathSize];
  const bool named =
      wideName != nullptr && wideName[0] != 0 ? nativePathW(wideName, path) : nativePathA(name, path);
  return named && chmod(path, mode_t(mode & 07777 & ~currentUmask())) == 0;
}

// Device and inode together identify a file, so two names with equal pairs, as with hard links,
// name the same file.
bool getFileIdentity(const wchar16* name, u64* volume, u64* index) {
  char path[NativePathSize];
  if (!nativePathW(name, path)) return false;
  struct stat st;
  if (stat(path, &st) != 0) {
    setErrnoError(errno, path);
    return false;
  }
  *volume = u64(st.st_dev);
  *index = u64(st.st_ino);
  return true;
}

// Always succeeds; either pointer may be null.
bool getVersion(u32* platformId, u32* majorVersion) {
  if (platformId) *platformId = versionPlatform;
  if (majorVersion) *majorVersion = versionMajor;
  return true;
}

// Linux files carry no Windows security descriptor: setting one fails as it does
// on Windows without the rights, so the caller records its warning.
bool setFileSecurityA(const char*, u32, const void*) {
  setLastError(ErrorNotSupported);
  return false;
}

bool setFileSecurityW(const wchar16*, u32, const void*) {
  setLastError(ErrorNotSupported);
  return false;
}

// No token exists here: callers get an invalid handle and the not-supported code.
SysHandle openProcessToken() {
  setLastError(ErrorNotSupported);
  return invalidHandle();
}

bool enablePrivilege(SysHandle, const char*) {
  setLastError(ErrorNotSupported);
  return false;
}

void exitProcess(u32 code) {
  // stdio buffers are flushed by hand because _exit skips atexit handlers and stdio cleanup.
  fflush(nullptr);
  _exit(int(code));
}

}  // namespace sys

namespace posix {

// Changes what getVersion reports from then on.
void setVersion(u32 platformId, u32 majorVersion) {
  versionPlatform = platformId;
  versionMajor = majorVersion;
}

}  // namespace posix
}  // namespace zoq
