// The support layer's system calls on Windows: each one forwards to the Win32
// call of the same name with the arguments the contract names; find data and
// times are copied field by field into the system-neutral records.
#include <string.h>
#include <windows.h>
// After windows.h: RtlGenRandom (SystemFunction036 of advapi32).
#include <ntsecapi.h>

#include "fs/platform.h"

namespace zoq {
namespace {

static_assert(sizeof(wchar16) == sizeof(WCHAR), "UTF-16 units have the layout of WCHAR");

// Reinterprets UTF-16 buffers as WCHAR in place, which the size check above allows; nothing is
// copied or converted.
LPCWSTR wide(const wchar16* s) {
  return reinterpret_cast<LPCWSTR>(s);
}
LPWSTR wide(wchar16* s) {
  return reinterpret_cast<LPWSTR>(s);
}

FileTime fromFileTime(const FILETIME& ft) {
  return FileTime{ft.dwLowDateTime, ft.dwHighDateTime};
}
FILETIME toFileTime(const FileTime& ft) {
  FILETIME r;
  r.dwLowDateTime = ft.low;
  r.dwHighDateTime = ft.high;
  return r;
}

// Serves both widths, the narrow record into FindDataA and the wide one into FindDataW; the static
// asserts keep the element-by-element loops from running past either name array.
template <class Src, class Dst>
void copyFindData(const Src& src, Dst* dst) {
  dst->attributes = src.dwFileAttributes;
  dst->creationTime = fromFileTime(src.ftCreationTime);
  dst->lastAccessTime = fromFileTime(src.ftLastAccessTime);
  dst->lastWriteTime = fromFileTime(src.ftLastWriteTime);
  dst->sizeHigh = src.nFileSizeHigh;
  dst->sizeLow = src.nFileSizeLow;
  static_assert(sizeof(dst->fileName) == sizeof(src.cFileName), "name field sizes agree");
  static_assert(sizeof(dst->alternateFileName) == sizeof(src.cAlternateFileName), "short name sizes agree");
  // Copies every element, including whatever follows the terminator, instead of stopping at the
  // first null.
  for (size_t i = 0; i < sizeof(src.cFileName) / sizeof(src.cFileName[0]); i++)
    dst->fileName[i] = src.cFileName[i];
  for (size_t i = 0; i < sizeof(src.cAlternateFileName) / sizeof(src.cAlternateFileName[0]); i++)
    dst->alternateFileName[i] = src.cAlternateFileName[i];
}

// Windows refuses names of MAX_PATH characters and more (folders from MAX_PATH - 12)
// unless a wide call gets them as absolute paths behind the "\\?\" prefix. Names that
// long are turned into that form, narrow ones through the ANSI code page; shorter names go
// to the calls exactly as they stand.
class LongName {
 public:
  // Counts units by hand; below Threshold the object stays short and only isLong() is consulted.
  explicit LongName(const wchar16* name) {
    size_t n = 0;
    while (name[n]) n++;
    if (n >= Threshold) make(wide(name));
  }
  // The test is in bytes, so a double-byte name of fewer than Threshold characters can still take
  // the long form.
  explicit LongName(const char* name) {
    if (strlen(name) < Threshold) return;
    // converted holds PathSize units; a name needing more fails to convert and stays short, to be
    // passed on unchanged.
    WCHAR converted[PathSize];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, converted, PathSize) > 0) make(converted);
  }
  bool isLong() const { return long_; }
  LPCWSTR get() const { return buf_; }

 private:
  // With MAX_PATH at 260 this is 248: a 247-unit name stays as it is, a 248-unit one is rewritten.
  static constexpr size_t Threshold = MAX_PATH - 12;
  // The prefix works only on absolute paths, so the name is resolved first; C:\x becomes \\?\C:\x
  // and \\srv\sh\x becomes \\?\UNC\srv\sh\x. Any refusal below leaves the object short.
  void make(LPCWSTR name) {
    WCHAR full[Capacity];
    DWORD n = GetFullPathNameW(name, Capacity, full, nullptr);
    // GetFullPathNameW returns the size it needs when Capacity is too small, so that case lands
    // here too; results within 8 units of Capacity are refused as well.
    if (n == 0 || n >= Capacity - 8) return;
    const WCHAR* rest = full;
    const WCHAR* prefix = L"\\\\?\\";
    if (full[0] == '\\' && full[1] == '\\') {        // a share: \\?\UNC\server\share
      if (full[2] == '?' || full[2] == '.') return;  // already a device or long path
      prefix = L"\\\\?\\UNC\\";
      rest = full + 2;
    }
    // buf_ has Capacity + 16 units, enough for a prefix of at most 8 units plus a path shorter
    // than Capacity - 8 and its terminator.
    lstrcpyW(buf_, prefix);
    lstrcatW(buf_, rest);
    long_ = true;
  }
  static constexpr DWORD Capacity = 4 * PathSize;
  WCHAR buf_[Capacity + 16];
  bool long_ = false;
};

// A name for a wide call: its long form when it has one.
LPCWSTR wideFor(const LongName& n, const wchar16* name) {
  return n.isLong() ? n.get() : wide(name);
}
// A narrow name for a wide call: its long form, or the name converted as it stands.
LPCWSTR wideFor(const LongName& n, const char* name, WCHAR* buf) {
  if (n.isLong()) return n.get();
  // Returns null when a short name does not convert into buf's PathSize units; the two-name calls
  // then fail.
  return MultiByteToWideChar(CP_ACP, 0, name, -1, buf, PathSize) > 0 ? buf : nullptr;
}

// A failed conversion, including one whose result exceeds size bytes, leaves an empty name rather
// than a partial one.
void narrowName(const WCHAR* from, char* to, int size) {
  if (WideCharToMultiByte(CP_ACP, 0, from, -1, to, size, nullptr, nullptr) == 0) to[0] = 0;
}

// Long-form searches produce wide records; times and sizes pass through the wide copy, and the
// names are narrowed through the ANSI code page.
void copyFindData(const WIN32_FIND_DATAW& src, sys::FindDataA* dst) {
  sys::FindDataW w;
  copyFindData(src, &w);
  dst->attributes = w.attributes;
  dst->creationTime = w.creationTime;
  dst->lastAccessTime = w.lastAccessTime;
  dst->lastWriteTime = w.lastWriteTime;
  dst->sizeHigh = w.sizeHigh;
  dst->sizeLow = w.sizeLow;
  narrowName(src.cFileName, dst->fileName, int(sizeof(dst->fileName)));
  narrowName(src.cAlternateFileName, dst->alternateFileName, int(sizeof(dst->alternateFileName)));
}

}  // namespace

namespace sys {

// Like the other narrow calls built on LongName: the ANSI call for short names, the wide call with
// the long form otherwise.
SysHandle createFileA(const char* name, u32 access, u32 share, u32 disposition, u32 flags) {
  LongName n(name);
  if (n.isLong()) return CreateFileW(n.get(), access, share, nullptr, disposition, flags, nullptr);
  return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

// Wide names always use the wide call; LongName only swaps in the prefixed form when the name is
// long.
SysHandle createFileW(const wchar16* name, u32 access, u32 share, u32 disposition, u32 flags) {
  LongName n(name);
  return CreateFileW(wideFor(n, name), access, share, nullptr, disposition, flags, nullptr);
}

// done receives the count even when the call fails, and may be null.
bool readFile(SysHandle h, void* buf, u32 size, u32* done) {
  DWORD n = 0;
  BOOL ok = ReadFile(h, buf, size, &n, nullptr);
  if (done) *done = n;
  return ok != FALSE;
}

bool writeFile(SysHandle h, const void* buf, u32 size, u32* done) {
  DWORD n = 0;
  BOOL ok = WriteFile(h, buf, size, &n, nullptr);
  if (done) *done = n;
  return ok != FALSE;
}

// With high given, the position is the 64-bit value high:low and *high gets the new upper half; a
// 5 GiB position is high 1, low 0x40000000. A returned INVALID_SET_FILE_POINTER is a failure only
// when the last error is set.
u32 setFilePointer(SysHandle h, i32 low, i32* high, u32 method) {
  LONG hi = high ? LONG(*high) : 0;
  DWORD r = SetFilePointer(h, LONG(low), high ? &hi : nullptr, method);
  if (high) *high = i32(hi);
  return r;
}

bool setEndOfFile(SysHandle h) {
  return SetEndOfFile(h) != FALSE;
}
bool closeHandle(SysHandle h) {
  return CloseHandle(h) != FALSE;
}
bool getFileSize(SysHandle h, u64* size) {
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  // A low half of INVALID_FILE_SIZE can be a real size (4 GiB - 1 gives high 0, low 0xFFFFFFFF),
  // so only a set last error counts as failure.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  *size = (u64(high) << 32) | low;
  return true;
}

u32 getFileType(SysHandle h) {
  return GetFileType(h);
}

// A null pointer leaves that time as it is on disk; only the given times are converted.
bool setFileTime(SysHandle h, const FileTime* creation, const FileTime* access, const FileTime* write) {
  FILETIME c, a, w;
  if (creation) c = toFileTime(*creation);
  if (access) a = toFileTime(*access);
  if (write) w = toFileTime(*write);
  return SetFileTime(h, creation ? &c : nullptr, access ? &a : nullptr, write ? &w : nullptr) != FALSE;
}

bool deleteFileA(const char* name) {
  LongName n(name);
  return (n.isLong() ? DeleteFileW(n.get()) : DeleteFileA(name)) != FALSE;
}
bool deleteFileW(const wchar16* name) {
  LongName n(name);
  return DeleteFileW(wideFor(n, name)) != FALSE;
}
// Stays narrow unless either name is long; then both go wide, the short one converted as it
// stands, and a failed conversion fails the move.
bool moveFileReplaceA(const char* from, const char* to) {
  LongName f(from), t(to);
  if (!f.isLong() && !t.isLong()) return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
  WCHAR a[PathSize], b[PathSize];
  LPCWSTR wf = wideFor(f, from, a), wt = wideFor(t, to, b);
  return wf && wt && MoveFileExW(wf, wt, MOVEFILE_REPLACE_EXISTING) != FALSE;
}
bool moveFileReplaceW(const wchar16* from, const wchar16* to) {
  LongName f(from), t(to);
  return MoveFileExW(wideFor(f, from), wideFor(t, to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}
u32 getFileAttributesA(const char* name) {
  LongName n(name);
  return n.isLong() ? GetFileAttributesW(n.get()) : GetFileAttributesA(name);
}
u32 getFileAttributesW(const wchar16* name) {
  LongName n(name);
  return GetFileAttributesW(wideFor(n, name));
}
bool setFileAttributesA(const char* name, u32 attributes) {
  LongName n(name);
  return (n.isLong() ? SetFileAttributesW(n.get(), attributes) : SetFileAttributesA(name, attributes)) !=
         FALSE;
}
bool setFileAttributesW(const wchar16* name, u32 attributes) {
  LongName n(name);
  return SetFileAttributesW(wideFor(n, name), attributes) != FALSE;
}
bool createDirectoryA(const char* name) {
  LongName n(name);
  return (n.isLong() ? CreateDirectoryW(n.get(), nullptr) : CreateDirectoryA(name, nullptr)) != FALSE;
}
bool createDirectoryW(const wchar16* name) {
  LongName n(name);
  return CreateDirectoryW(wideFor(n, name), nullptr) != FALSE;
}
// Same conversion rule as moveFileReplaceA, but an existing target makes the move fail.
bool moveFileA(const char* from, const char* to) {
  LongName f(from), t(to);
  if (!f.isLong() && !t.isLong()) return MoveFileA(from, to) != FALSE;
  WCHAR a[PathSize], b[PathSize];
  LPCWSTR wf = wideFor(f, from, a), wt = wideFor(t, to, b);
  return wf && wt && MoveFileW(wf, wt) != FALSE;
}
bool moveFileW(const wchar16* from, const wchar16* to) {
  LongName f(from), t(to);
  return MoveFileW(wideFor(f, from), wideFor(t, to)) != FALSE;
}

// For a long mask the wide search runs and the overload above narrows its record; on failure data
// is untouched and INVALID_HANDLE_VALUE comes back.
SysHandle findFirstFileA(const char* mask, FindDataA* data) {
  LongName n(mask);
  if (n.isLong()) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(n.get(), &fd);
    if (h != INVALID_HANDLE_VALUE) copyFindData(fd, data);
    return h;
  }
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(mask, &fd);
  if (h != INVALID_HANDLE_VALUE) copyFindData(fd, data);
  return h;
}

SysHandle findFirstFileW(const wchar16* mask, FindDataW* data) {
  WIN32_FIND_DATAW fd;
  LongName n(mask);
  HANDLE h = FindFirstFileW(wideFor(n, mask), &fd);
  if (h != INVALID_HANDLE_VALUE) copyFindData(fd, data);
  return h;
}

// On false data is untouched; the end of a listing shows as ERROR_NO_MORE_FILES in the last error.
bool findNextFileA(SysHandle h, FindDataA* data) {
  WIN32_FIND_DATAA fd;
  if (!FindNextFileA(h, &fd)) return false;
  copyFindData(fd, data);
  return true;
}

bool findNextFileW(SysHandle h, FindDataW* data) {
  WIN32_FIND_DATAW fd;
  if (!FindNextFileW(h, &fd)) return false;
  copyFindData(fd, data);
  return true;
}

bool findClose(SysHandle h) {
  return FindClose(h) != FALSE;
}

// No long-name handling here; the result is the length without terminator, the size needed when
// out is too small, or 0 on failure.
u32 getFullPathNameA(const char* name, u32 size, char* out) {
  return GetFullPathNameA(name, size, out, nullptr);
}

u32 getLastError() {
  return GetLastError();
}
void setLastError(u32 code) {
  SetLastError(code);
}

void lastErrorText(char* out, u32 size) {
  if (size == 0) return;
  // Read before FormatMessageA, which could change it.
  const DWORD code = GetLastError();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, out,
                           size, nullptr);
  if (n == 0) {
    // Without system text the number is shown, for example "system error 12345".
    wsprintfA(out, "system error %lu", code);
    return;
  }
  while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == '.' || out[n - 1] == ' ')) n--;
  // Trailing line breaks, periods and spaces are cut back, so "Access is denied.\r\n" ends as
  // "Access is denied".
  out[n] = 0;
}

// Opens with no access rights and every share mode, with backup semantics so folders open too;
// volume serial plus file index form one pair per file, so equal pairs mean two names reach the
// same file.
bool getFileIdentity(const wchar16* name, u64* volume, u64* index) {
  LongName n(name);
  HANDLE h = CreateFileW(wideFor(n, name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  // The error is saved across CloseHandle so a failed query still reports its own cause.
  const DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  if (!ok) return false;
  *volume = info.dwVolumeSerialNumber;
  *index = (u64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Either output may be null; false leaves both unchanged.
bool getVersion(u32* platformId, u32* majorVersion) {
  OSVERSIONINFOA info;
  ZeroMemory(&info, sizeof(info));
  info.dwOSVersionInfoSize = 148;
  static_assert(sizeof(OSVERSIONINFOA) == 148, "the size field names the whole record");
  if (!GetVersionExA(&info)) return false;
  if (platformId) *platformId = info.dwPlatformId;
  if (majorVersion) *majorVersion = info.dwMajorVersion;
  return true;
}

bool fileTimeToLocalFileTime(const FileTime* utc, FileTime* local) {
  FILETIME in = toFileTime(*utc), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *local = fromFileTime(out);
  return true;
}

bool localFileTimeToFileTime(const FileTime* local, FileTime* utc) {
  FILETIME in = toFileTime(*local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = fromFileTime(out);
  return true;
}

bool fileTimeToSystemTime(const FileTime* ft, SystemTime* st) {
  static_assert(sizeof(SystemTime) == sizeof(SYSTEMTIME), "SystemTime has the layout of SYSTEMTIME");
  FILETIME in = toFileTime(*ft);
  SYSTEMTIME out;
  if (!FileTimeToSystemTime(&in, &out)) return false;
  st->year = out.wYear;
  st->month = out.wMonth;
  st->dayOfWeek = out.wDayOfWeek;
  st->day = out.wDay;
  st->hour = out.wHour;
  st->minute = out.wMinute;
  st->second = out.wSecond;
  st->milliseconds = out.wMilliseconds;
  return true;
}

// dayOfWeek is copied, but SystemTimeToFileTime ignores it, so a record holding 0 there converts
// as well.
bool systemTimeToFileTime(const SystemTime* st, FileTime* ft) {
  SYSTEMTIME in;
  in.wYear = st->year;
  in.wMonth = st->month;
  in.wDayOfWeek = st->dayOfWeek;
  in.wDay = st->day;
  in.wHour = st->hour;
  in.wMinute = st->minute;
  in.wSecond = st->second;
  in.wMilliseconds = st->milliseconds;
  FILETIME out;
  if (!SystemTimeToFileTime(&in, &out)) return false;
  *ft = fromFileTime(out);
  return true;
}

// srcLen -1 converts through the terminator and counts it; outSize 0 only returns the units
// needed; 0 means failure.
int multiByteToWideChar(u32 codePage, const char* src, int srcLen, wchar16* out, int outSize) {
  return MultiByteToWideChar(codePage, 0, src, srcLen, wide(out), outSize);
}

int wideCharToMultiByte(u32 codePage, const wchar16* src, int srcLen, char* out, int outSize) {
  return WideCharToMultiByte(codePage, 0, wide(src), srcLen, out, outSize, nullptr, nullptr);
}

bool isDbcsLeadByte(u8 byte) {
  return IsDBCSLeadByte(byte) != FALSE;
}

// Falls back to 1, single-byte, if GetCPInfo fails; a double-byte ANSI code page gives 2.
u32 ansiMaxCharSize() {
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) ? info.MaxCharSize : 1;
}

u32 ansiCodePage() {
  return GetACP();
}

// Returns CompareStringA's result, 1 less, 2 equal, 3 greater and 0 on failure, not the sign
// convention of strcmp.
int compareStringNoCase(const char* a, int aLen, const char* b, int bLen) {
  return CompareStringA(0x400, 0x1001, a, aLen, b, bLen);
}

void charUpperBuff(char* text, u32 len) {
  CharUpperBuffA(text, len);
}
void oemToCharBuff(const char* src, char* dst, u32 len) {
  OemToCharBuffA(src, dst, len);
}
void charToOemBuff(const char* src, char* dst, u32 len) {
  CharToOemBuffA(src, dst, len);
}

// A zero-length request succeeds without calling RtlGenRandom.
bool genRandom(void* buffer, u32 size) {
  return size == 0 || RtlGenRandom(buffer, size) != FALSE;
}

// Names reach SetFileSecurityA as they stand, with no long form.
bool setFileSecurityA(const char* name, u32 information, const void* descriptor) {
  return SetFileSecurityA(name, information, PSECURITY_DESCRIPTOR(descriptor)) != FALSE;
}

bool setFileSecurityW(const wchar16* name, u32 information, const void* descriptor) {
  return SetFileSecurityW(wide(name), information, PSECURITY_DESCRIPTOR(descriptor)) != FALSE;
}

// Opened only for adjusting privileges; failure returns invalidHandle(), not null.
SysHandle openProcessToken() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return invalidHandle();
  return token;
}

// true means the call succeeded; a privilege the token lacks still shows as ERROR_NOT_ALL_ASSIGNED
// in the last error.
bool enablePrivilege(SysHandle token, const char* privilegeName) {
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid)) return false;
  return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

void exitProcess(u32 code) {
  ExitProcess(code);
}

u32 getCurrentProcessId() {
  return GetCurrentProcessId();
}

// Windows keeps no POSIX mode bits: both calls report failure and change nothing.
bool getPosixMode(const wchar16*, u32*) {
  return false;
}
bool setPosixMode(const char*, const wchar16*, u32) {
  return false;
}

namespace {

// Interrupt cleanup: the console runs the handler on a thread of its own, so it first
// stops the main thread (the one that installed it) where it stands, lets the caller
// close open files (an open file cannot be deleted), deletes the recorded names and
// ends the process with the user-break code. A slot's name is complete before its
// flag is set.
constexpr int InterruptSlots = 8;
struct InterruptSlot {
  // Written last by recordOnInterrupt and cleared by keepOnInterrupt; the handler, on its own
  // thread, skips slots at 0.
  volatile LONG used;
  bool folder;
  WCHAR name[4 * PathSize + 16];  // room for a name's long form
};
// Eight names at most are pending at once; recording a ninth fails with -1.
InterruptSlot interruptSlots[InterruptSlots];
// Duplicated with suspend/resume rights by the first successful installInterruptCleanup; while
// null, the handler cleans up without stopping the main thread.
HANDLE mainThread = nullptr;
void (*closeBeforeRemoving)() = nullptr;

// Everything below a folder (path of at most 4 * PathSize units), then the folder.
void removeTree(const WCHAR* folder) {
  // One buffer for every recursion level: it serves only FindFirstFileW, before this level
  // recurses, so deeper calls may overwrite it.
  static WCHAR mask[4 * PathSize + 16];
  WCHAR path[4 * PathSize + 16];
  // A folder whose mask would not fit is left untouched, not even removed.
  if (lstrlenW(folder) + 3 >= int(sizeof(mask) / sizeof(mask[0]))) return;
  lstrcpyW(mask, folder);
  lstrcatW(mask, L"\\*");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(mask, &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L"..")) continue;
      // Entries whose path would not fit are skipped, and RemoveDirectoryW then fails on the
      // folder they keep non-empty.
      if (lstrlenW(folder) + lstrlenW(found.cFileName) + 2 >= int(sizeof(path) / sizeof(path[0]))) continue;
      lstrcpyW(path, folder);
      lstrcatW(path, L"\\");
      lstrcatW(path, found.cFileName);
      // Clears read-only first, since DeleteFileW and RemoveDirectoryW refuse read-only entries.
      SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(path);
      else
        DeleteFileW(path);
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  RemoveDirectoryW(folder);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      // Other events go on to the next handler in the chain.
      return FALSE;
  }
  if (mainThread != nullptr) SuspendThread(mainThread);
  if (closeBeforeRemoving != nullptr) closeBeforeRemoving();
  for (InterruptSlot& s : interruptSlots) {
    if (!s.used) continue;
    if (s.folder)
      removeTree(s.name);
    else
      DeleteFileW(s.name);
  }
  // ExitProcess does not return; the TRUE only satisfies the signature.
  ExitProcess(255);
  return TRUE;
}

// Takes the first free slot and returns its index; -1 for a null or empty name, a form longer than
// the slot holds, or a full table.
int recordOnInterrupt(const wchar16* name, bool folder) {
  if (name == nullptr || name[0] == 0) return -1;
  for (int i = 0; i < InterruptSlots; i++) {
    if (interruptSlots[i].used) continue;
    // The long form when there is one, so the handler needs no conversion.
    LongName n(name);
    LPCWSTR w = wideFor(n, name);
    if (w == nullptr || lstrlenW(w) >= 4 * PathSize + 16) return -1;
    lstrcpyW(interruptSlots[i].name, w);
    interruptSlots[i].folder = folder;
    interruptSlots[i].used = 1;
    return i;
  }
  return -1;
}

}  // namespace

// Repeat calls replace the callback; the thread captured is the caller of the first call whose
// DuplicateHandle succeeds.
void installInterruptCleanup(void (*beforeRemoving)()) {
  closeBeforeRemoving = beforeRemoving;
  if (mainThread == nullptr && !DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                                                &mainThread, THREAD_SUSPEND_RESUME, FALSE, 0))
    mainThread = nullptr;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int removeOnInterrupt(const wchar16* name) {
  return recordOnInterrupt(name, false);
}
int removeFolderOnInterrupt(const wchar16* name) {
  return recordOnInterrupt(name, true);
}

// Frees the slot so the name survives an interrupt; indexes out of range, such as -1 from a failed
// record, are ignored.
void keepOnInterrupt(int slot) {
  if (slot >= 0 && slot < InterruptSlots) interruptSlots[slot].used = 0;
}

// Milliseconds since startup, wrapping to 0 after about 49.7 days; differences taken in u32 stay
// right across the wrap.
u32 getTickCount() {
  return GetTickCount();
}

}  // namespace sys

// The code pages and the version come from the system here.
namespace posix {
// Reports that nothing was set; setVersion likewise ignores its values.
bool setCodePages(u32, u32) {
  return false;
}
void setVersion(u32, u32) {}
}  // namespace posix

}  // namespace zoq
