// DiskFile: the one file object, a system handle plus the file's ANSI and UTF-16
// names. Every open file sits in a process-wide table so that the end of the
// process after a stop can close them all and delete outputs that were created
// but never finished.
#pragma once

#include "fs/base.h"
#include "fs/platform.h"

namespace zoq {

struct TimeRecord;

// Major version of Windows on the NT platform, 0 otherwise; read once and cached.
// A non-zero value selects the wide (UTF-16) variant of the name-taking calls.
int ntVersion();
// Drops the cached version so that the next ntVersion() asks the system again
// (tests switch the POSIX backend between the ANSI and the wide path).
void resetNtVersionCache();

// Number of slots of the open-file table; a file opened when all are taken
// works normally but is not closed (or deleted) by closeAll.
constexpr int OpenFileSlots = 256;

class DiskFile {
 public:
  DiskFile();
  // A file still open here is closed; if it was made by create it is also deleted,
  // so an output abandoned half-written does not stay on disk.
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Names come as a pair; either may be null, the UTF-16 one may be empty.
  bool open(const char* name, const wchar16* wideName, bool forUpdate = false, bool shareWrite = false);
  // open for reading; a failure logs "Cannot open %s" and sets no exit code.
  bool openWarn(const char* name, const wchar16* wideName);
  // Creates or truncates a file for reading and writing; exclusive: fails (last error
  // ErrorFileExists or ErrorAlreadyExists) when the name exists, so the file is ours alone.
  bool create(const char* name, const wchar16* wideName, bool exclusive = false);
  // create; a failure records exit code 9 and logs "Cannot create %s".
  bool createWarn(const char* name, const wchar16* wideName);
  // True when nothing was open. Counts every call in closeCount.
  bool close();
  // Closes (if open) and deletes the file by its stored names.
  bool deleteFile();

  // Bytes read, 0 at end of file, -1 on error (reported and a stop when
  // reportErrors is on; then also -1 after any stop).
  int read(void* buffer, int size);
  // One read on the handle, never reported; -1 on error.
  int directRead(void* buffer, int size);
  // One byte through read; 0 when nothing was read.
  u8 readByte();
  // Writes all bytes, asking Retry/Cancel on failure; false on Cancel (a write
  // error and a stop) or, with reportErrors off, on any failure. A reporting file
  // writes nothing after a stop.
  bool write(const void* buffer, int size);

  // Moves the file pointer (method sys::FileBegin/FileCurrent/FileEnd); never reports.
  bool rawSeek(i64 offset, u32 method);
  // rawSeek; a failure is a stop when reportErrors is on.
  bool seek(i64 offset, u32 method);
  // Current position; -1 on error when reportErrors is off.
  i64 tell();
  // Length of the file; the position is kept.
  i64 fileLength();
  // Ends the file at the current position.
  bool truncate();
  // Gives the file its final length, then returns to offset 0.
  void prealloc(u64 size);
  // Each time counts when given and its year is not 0; absent ones are left unchanged.
  void setTimes(const TimeRecord* modification, const TimeRecord* creation, const TimeRecord* access);
  bool setAttributes(u32 attributes);
  // The handle is a character device or a pipe.
  bool isDevice();
  bool isOpen() const { return handle != invalidHandle(); }

  // Closes every registered file with reporting off, deleting created ones;
  // true when all of them closed.
  static bool closeAll();

  SysHandle handle;
  bool created;
  bool reportErrors;
  char fileName[PathSize];
  wchar16 wideFileName[PathSize];
  // Raised by every close, so a saved position can tell the file was closed
  // (and perhaps reopened on another volume) in between.
  u32 closeCount;

 private:
  // A file opened for reading only keeps its position once the system has told
  // it (-1 until then, and for other files), which spares the seeks and position
  // queries of reading an archive block after block; knownPosition is the
  // system's pointer, which stands behind the bytes read ahead.
  bool keepsPosition = false;
  i64 knownPosition = -1;
  // Such a file reads ahead for small requests: ahead[aheadPos, aheadEnd) are the
  // next bytes of the file.
  static constexpr u32 AheadSize = 32768;
  static constexpr int AheadSmallRead = 2048;
  u8* ahead = nullptr;
  u32 aheadPos = 0;
  u32 aheadEnd = 0;

  int bufferedRead(u8* out, int size);
  int systemRead(void* buffer, int size);
  // Gives up the bytes read ahead, moving the system's pointer back to them.
  bool dropAhead();

  void storeNames(const char* name, const wchar16* wideName);
  void registerOpen();
  void unregister();
};

// Saves a file's position; on destruction seeks back to it, unless the file was
// closed meanwhile (its position then belongs to whatever was opened since).
class FilePositionGuard {
 public:
  explicit FilePositionGuard(DiskFile& file);
  ~FilePositionGuard();
  FilePositionGuard(const FilePositionGuard&) = delete;
  FilePositionGuard& operator=(const FilePositionGuard&) = delete;

 private:
  DiskFile& file;
  i64 position;
  u32 closeCount;
};

}  // namespace zoq
