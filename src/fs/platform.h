// The operating-system calls the support layer stands on. Each function keeps
// the contract of the Windows call of the same name: fs/win32 forwards to it,
// fs/posix provides the same behaviour on Linux (names converted from the ANSI
// code page or from UTF-16 to UTF-8, '\' read as the folder separator, the
// ANSI and OEM code pages as settings). Nothing above fs/ includes <windows.h>.
#pragma once

#include "fs/base.h"

namespace zoq {

using SysHandle = void*;
// INVALID_HANDLE_VALUE.
inline SysHandle invalidHandle() {
  return reinterpret_cast<SysHandle>(intptr_t(-1));
}

namespace sys {

// Constants with the values Windows gives them.
constexpr u32 GenericRead = 0x80000000u;
constexpr u32 GenericWrite = 0x40000000u;
constexpr u32 ShareRead = 1, ShareWrite = 2;
constexpr u32 CreateNew = 1, CreateAlways = 2, OpenExisting = 3;
constexpr u32 FlagSequentialScan = 0x08000000u, FlagBackupSemantics = 0x02000000u;
constexpr u32 FileBegin = 0, FileCurrent = 1, FileEnd = 2;
constexpr u32 InvalidSetFilePointer = 0xFFFFFFFFu;
constexpr u32 InvalidFileAttributes = 0xFFFFFFFFu;
constexpr u32 AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04, AttrVolumeLabel = 0x08,
              AttrDirectory = 0x10, AttrArchive = 0x20, AttrNormal = 0x80, AttrReparsePoint = 0x400;
constexpr u32 FileTypeDisk = 1, FileTypeChar = 2, FileTypePipe = 3;
constexpr u32 ErrorFileNotFound = 2, ErrorPathNotFound = 3, ErrorAccessDenied = 5, ErrorFileExists = 80,
              ErrorAlreadyExists = 183, ErrorNotAllAssigned = 1300;
constexpr u32 PlatformWin32Nt = 2;
constexpr u32 CpAcp = 0, CpOem = 1;

// WIN32_FIND_DATAA / WIN32_FIND_DATAW, the fields this system reads.
struct FindDataA {
  u32 attributes;
  FileTime creationTime, lastAccessTime, lastWriteTime;
  u32 sizeHigh, sizeLow;
  char fileName[260];
  char alternateFileName[14];
};
struct FindDataW {
  u32 attributes;
  FileTime creationTime, lastAccessTime, lastWriteTime;
  u32 sizeHigh, sizeLow;
  wchar16 fileName[260];
  wchar16 alternateFileName[14];
};

// Files and handles.
SysHandle createFileA(const char* name, u32 access, u32 share, u32 disposition, u32 flags);
SysHandle createFileW(const wchar16* name, u32 access, u32 share, u32 disposition, u32 flags);
bool readFile(SysHandle h, void* buf, u32 size, u32* done);
bool writeFile(SysHandle h, const void* buf, u32 size, u32* done);
// Returns the new low part (InvalidSetFilePointer and a non-zero last error on failure);
// *high carries the high part in and out, as SetFilePointer does.
u32 setFilePointer(SysHandle h, i32 low, i32* high, u32 method);
bool setEndOfFile(SysHandle h);
bool closeHandle(SysHandle h);
u32 getFileType(SysHandle h);
// GetFileSizeEx: the file's length in bytes; false (with the last error) on failure.
bool getFileSize(SysHandle h, u64* size);
bool setFileTime(SysHandle h, const FileTime* creation, const FileTime* access, const FileTime* write);

// Names.
bool deleteFileA(const char* name);
bool deleteFileW(const wchar16* name);
// MoveFileEx with MOVEFILE_REPLACE_EXISTING: renames a file, replacing an existing
// target (never a folder); false when either name cannot be used.
bool moveFileReplaceA(const char* from, const char* to);
bool moveFileReplaceW(const wchar16* from, const wchar16* to);
u32 getFileAttributesA(const char* name);
u32 getFileAttributesW(const wchar16* name);
bool setFileAttributesA(const char* name, u32 attributes);
bool setFileAttributesW(const wchar16* name, u32 attributes);
bool createDirectoryA(const char* name);
bool createDirectoryW(const wchar16* name);
// MoveFileA / MoveFileW: renames within one volume; fails when the target exists.
bool moveFileA(const char* from, const char* to);
bool moveFileW(const wchar16* from, const wchar16* to);
SysHandle findFirstFileA(const char* mask, FindDataA* data);
SysHandle findFirstFileW(const wchar16* mask, FindDataW* data);
bool findNextFileA(SysHandle h, FindDataA* data);
bool findNextFileW(SysHandle h, FindDataW* data);
bool findClose(SysHandle h);
// GetFullPathNameA: length copied (without terminator), the needed size when it does not fit, 0 on failure.
u32 getFullPathNameA(const char* name, u32 size, char* out);

u32 getLastError();
void setLastError(u32 code);
// The system's own words for the thread's last error ("Permission denied"), without a
// final period or line break; always terminated.
void lastErrorText(char* out, u32 size);
// The volume and file index (device and inode on POSIX systems) of what a name leads to,
// links followed: two names with the same pair are one file or folder. False (with the
// last error) when it cannot be reached.
bool getFileIdentity(const wchar16* name, u64* volume, u64* index);

// GetVersionExA: false when the call fails.
bool getVersion(u32* platformId, u32* majorVersion);

// Times.
// GetTickCount: milliseconds of a steady clock, wrapping at 2^32.
u32 getTickCount();
bool fileTimeToLocalFileTime(const FileTime* utc, FileTime* local);
bool localFileTimeToFileTime(const FileTime* local, FileTime* utc);
bool fileTimeToSystemTime(const FileTime* ft, SystemTime* st);
bool systemTimeToFileTime(const SystemTime* st, FileTime* ft);

// Code pages (codePage is CpAcp or CpOem).
int multiByteToWideChar(u32 codePage, const char* src, int srcLen, wchar16* out, int outSize);
int wideCharToMultiByte(u32 codePage, const wchar16* src, int srcLen, char* out, int outSize);
bool isDbcsLeadByte(u8 byte);  // in the ANSI code page
u32 ansiMaxCharSize();         // GetCPInfo(CP_ACP).MaxCharSize
u32 ansiCodePage();            // GetACP
// CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, ...): 1 less, 2 equal, 3 greater.
int compareStringNoCase(const char* a, int aLen, const char* b, int bLen);
void charUpperBuff(char* text, u32 len);                  // CharUpperBuffA
void oemToCharBuff(const char* src, char* dst, u32 len);  // OemToCharBuffA
void charToOemBuff(const char* src, char* dst, u32 len);  // CharToOemBuffA

// RtlGenRandom: fills the buffer from the system's cryptographic random source
// (getrandom on Linux), for salts and other values that must not be guessed.
// False when the source fails; the buffer's contents are then not to be used.
bool genRandom(void* buffer, u32 size);

// Security descriptors and privileges.
// SetFileSecurityA / SetFileSecurityW: applies the parts `information` names
// (owner 1, group 2, DACL 4, SACL 8) of a self-relative descriptor.
bool setFileSecurityA(const char* name, u32 information, const void* descriptor);
bool setFileSecurityW(const wchar16* name, u32 information, const void* descriptor);
// OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES): the token, or
// invalidHandle() when it cannot be opened. Closed with closeHandle.
SysHandle openProcessToken();
// LookupPrivilegeValueA (local system) and AdjustTokenPrivileges enabling that one
// privilege; true when both calls succeed. The last error then tells whether the
// privilege was really granted (0) or not (ErrorNotAllAssigned).
bool enablePrivilege(SysHandle token, const char* privilegeName);

// GetCurrentProcessId.
u32 getCurrentProcessId();

// POSIX permission bits (07777) of a file, and setting them (less the process's umask).
// Windows files have none: both return false there.
bool getPosixMode(const wchar16* name, u32* mode);
bool setPosixMode(const char* name, const wchar16* wideName, u32 mode);

// Files the process deletes should it be stopped from outside, so an interrupted run
// leaves no unfinished output: SIGINT, SIGTERM and SIGHUP on POSIX systems, Ctrl+C,
// Ctrl+Break and the console being closed on Windows. The process then ends as the
// signal ends it (on Windows with exit code 255). Names are kept in a few fixed slots,
// so the handler needs neither memory nor locks.
// installInterruptCleanup sets the handlers; beforeRemoving (may be null) runs first in
// them where the system allows it (Windows: closes open files, which cannot be deleted
// while open), and must not return to code the interruption stopped.
void installInterruptCleanup(void (*beforeRemoving)());
// Records a name to delete on interruption; returns its slot, or -1 when every slot is
// taken or the name cannot be used. Registering before creating leaves no gap.
int removeOnInterrupt(const wchar16* name);
// The same for a folder, removed with everything in it.
int removeFolderOnInterrupt(const wchar16* name);
// Forgets the slot (the file was finished, renamed or deleted); -1 is ignored.
void keepOnInterrupt(int slot);

// Threads, for the tool's packing (the installer starts none). createThread starts
// routine(arg) on a new thread and returns its handle, or null when the system gives
// none; joinThread waits for the routine to return and releases the handle. On POSIX
// systems the new thread takes no signals: they go to the threads of the program.
SysHandle createThread(void (*routine)(void*), void* arg);
void joinThread(SysHandle thread);
// An auto-reset event (CreateEvent with bManualReset FALSE, not signalled): setEvent
// signals it, waitEvent waits until it is signalled and resets it, so each set lets one
// wait through. Everything a thread wrote before setEvent is seen by the thread that
// returns from the matching waitEvent. Null when it cannot be made; closeEvent takes null.
SysHandle createEvent();
void setEvent(SysHandle event);
void waitEvent(SysHandle event);
void closeEvent(SysHandle event);
// Processors the process may run on (at least 1).
u32 processorCount();

// Ends the process with the code (ExitProcess).
[[noreturn]] void exitProcess(u32 code);

}  // namespace sys

// Settings that exist only on the POSIX backend: the code pages that stand in
// for the system's, and the version that ntVersion reads (tests set 0 to take
// the ANSI path). Windows takes all of these from the system.
namespace posix {
// Supported: the single-byte pages 437, 737, 775, 850, 852, 855, 857, 862, 866,
// 874 and 1250 to 1258, the double-byte pages 932, 936, 949 and 950, and 65001.
bool setCodePages(u32 ansiCodePage, u32 oemCodePage);
void setVersion(u32 platformId, u32 majorVersion);
}  // namespace posix

}  // namespace zoq
