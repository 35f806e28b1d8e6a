// The support layer's system calls on Windows: each one forwards to the Win32
// call of the same name with the arguments the contract names; find data and
// times are copied field by field into the system-neutral records.
#include <windows.h>

#include "fs/platform.h"

namespace zoq {
namespace {

static_assert(sizeof(wchar16) == sizeof(WCHAR), "UTF-16 units have the layout of WCHAR");

LPCWSTR wide(const wchar16* s) { return reinterpret_cast<LPCWSTR>(s); }
LPWSTR wide(wchar16* s) { return reinterpret_cast<LPWSTR>(s); }

FileTime fromFileTime(const FILETIME& ft) { return FileTime{ft.dwLowDateTime, ft.dwHighDateTime}; }
FILETIME toFileTime(const FileTime& ft) {
  FILETIME r;
  r.dwLowDateTime = ft.low;
  r.dwHighDateTime = ft.high;
  return r;
}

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
  for (size_t i = 0; i < sizeof(src.cFileName) / sizeof(src.cFileName[0]); i++) dst->fileName[i] = src.cFileName[i];
  for (size_t i = 0; i < sizeof(src.cAlternateFileName) / sizeof(src.cAlternateFileName[0]); i++)
    dst->alternateFileName[i] = src.cAlternateFileName[i];
}

}  // namespace

namespace sys {

SysHandle createFileA(const char* name, u32 access, u32 share, u32 disposition, u32 flags) {
  return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

SysHandle createFileW(const wchar16* name, u32 access, u32 share, u32 disposition, u32 flags) {
  return CreateFileW(wide(name), access, share, nullptr, disposition, flags, nullptr);
}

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

u32 setFilePointer(SysHandle h, i32 low, i32* high, u32 method) {
  LONG hi = high ? LONG(*high) : 0;
  DWORD r = SetFilePointer(h, LONG(low), high ? &hi : nullptr, method);
  if (high) *high = i32(hi);
  return r;
}

bool setEndOfFile(SysHandle h) { return SetEndOfFile(h) != FALSE; }
bool closeHandle(SysHandle h) { return CloseHandle(h) != FALSE; }
u32 getFileType(SysHandle h) { return GetFileType(h); }

bool setFileTime(SysHandle h, const FileTime* creation, const FileTime* access, const FileTime* write) {
  FILETIME c, a, w;
  if (creation) c = toFileTime(*creation);
  if (access) a = toFileTime(*access);
  if (write) w = toFileTime(*write);
  return SetFileTime(h, creation ? &c : nullptr, access ? &a : nullptr, write ? &w : nullptr) != FALSE;
}

bool deleteFileA(const char* name) { return DeleteFileA(name) != FALSE; }
bool deleteFileW(const wchar16* name) { return DeleteFileW(wide(name)) != FALSE; }
bool moveFileReplaceA(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}
bool moveFileReplaceW(const wchar16* from, const wchar16* to) {
  return MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}
u32 getFileAttributesA(const char* name) { return GetFileAttributesA(name); }
u32 getFileAttributesW(const wchar16* name) { return GetFileAttributesW(wide(name)); }
bool setFileAttributesA(const char* name, u32 attributes) { return SetFileAttributesA(name, attributes) != FALSE; }
bool setFileAttributesW(const wchar16* name, u32 attributes) {
  return SetFileAttributesW(wide(name), attributes) != FALSE;
}
bool createDirectoryA(const char* name) { return CreateDirectoryA(name, nullptr) != FALSE; }
bool createDirectoryW(const wchar16* name) { return CreateDirectoryW(wide(name), nullptr) != FALSE; }
bool moveFileA(const char* from, const char* to) { return MoveFileA(from, to) != FALSE; }
bool moveFileW(const wchar16* from, const wchar16* to) { return MoveFileW(wide(from), wide(to)) != FALSE; }

SysHandle findFirstFileA(const char* mask, FindDataA* data) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(mask, &fd);
  if (h != INVALID_HANDLE_VALUE) copyFindData(fd, data);
  return h;
}

SysHandle findFirstFileW(const wchar16* mask, FindDataW* data) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(wide(mask), &fd);
  if (h != INVALID_HANDLE_VALUE) copyFindData(fd, data);
  return h;
}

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

bool findClose(SysHandle h) { return FindClose(h) != FALSE; }

u32 getFullPathNameA(const char* name, u32 size, char* out) { return GetFullPathNameA(name, size, out, nullptr); }

u32 getLastError() { return GetLastError(); }
void setLastError(u32 code) { SetLastError(code); }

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

int multiByteToWideChar(u32 codePage, const char* src, int srcLen, wchar16* out, int outSize) {
  return MultiByteToWideChar(codePage, 0, src, srcLen, wide(out), outSize);
}

int wideCharToMultiByte(u32 codePage, const wchar16* src, int srcLen, char* out, int outSize) {
  return WideCharToMultiByte(codePage, 0, wide(src), srcLen, out, outSize, nullptr, nullptr);
}

bool isDbcsLeadByte(u8 byte) { return IsDBCSLeadByte(byte) != FALSE; }

u32 ansiMaxCharSize() {
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) ? info.MaxCharSize : 1;
}

int compareStringNoCase(const char* a, int aLen, const char* b, int bLen) {
  return CompareStringA(0x400, 0x1001, a, aLen, b, bLen);
}

void charUpperBuff(char* text, u32 len) { CharUpperBuffA(text, len); }
void oemToCharBuff(const char* src, char* dst, u32 len) { OemToCharBuffA(src, dst, len); }
void charToOemBuff(const char* src, char* dst, u32 len) { CharToOemBuffA(src, dst, len); }

void exitProcess(u32 code) { ExitProcess(code); }

}  // namespace sys

// The code pages and the version come from the system here.
namespace posix {
bool setCodePages(u32, u32) { return false; }
void setVersion(u32, u32) {}
}  // namespace posix

}  // namespace zoq
