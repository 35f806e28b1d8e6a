// DiskFile over the sys:: handle calls, the open-file table and ntVersion.
// Failures of read, write, seek and close go to the error reporter when
// reportErrors is on (which records a stop); either way they are returned. After
// a stop a reporting file reads nothing and writes nothing.
#include "fs/disk_file.h"

#include <stdlib.h>
#include <string.h>

#include "fs/error_reporter.h"
#include "fs/heap_blocks.h"
#include "fs/text_conv.h"
#include "fs/time_record.h"

namespace zoq {

namespace {

bool versionKnown = false;
u32 versionPlatform = 0;
u32 versionMajor = 0;

// Registered open files; a file takes the first empty slot.
DiskFile* openFiles[OpenFileSlots];
// Non-zero while closeAll runs: a file whose close fails then stays registered,
// so that closeAll can tell that not everything was closed.
int closingAllDepth = 0;

// Bounded copies that also work when source and destination are the same
// buffer (a reader reopening itself passes its own stored names).
void copyName(char* dst, const char* src) {
  int i = 0;
  for (; i < PathSize - 1 && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
}

void copyName(wchar16* dst, const wchar16* src) {
  int i = 0;
  for (; i < PathSize - 1 && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
}

bool useWide(const wchar16* wideName) {
  return ntVersion() != 0 && wideName != nullptr && wideName[0] != 0;
}

// The ANSI name to use when only a UTF-16 one was given (or none at all).
const char* ansiName(const char* name, const wchar16* wideName, char* buffer) {
  if (name != nullptr) return name;
  buffer[0] = 0;
  if (wideName != nullptr) wideToAnsi(wideName, buffer, PathSize);
  return buffer;
}

SysHandle createByName(const char* name, const wchar16* wideName, u32 access, u32 share, u32 disposition,
                       u32 flags) {
  if (useWide(wideName)) return sys::createFileW(wideName, access, share, disposition, flags);
  char buffer[PathSize];
  return sys::createFileA(ansiName(name, wideName, buffer), access, share, disposition, flags);
}

}  // namespace

int ntVersion() {
  if (!versionKnown) {
    versionKnown = true;
    if (!sys::getVersion(&versionPlatform, &versionMajor)) versionPlatform = versionMajor = 0;
  }
  return versionPlatform == sys::PlatformWin32Nt ? int(versionMajor) : 0;
}

void resetNtVersionCache() {
  versionKnown = false;
}

DiskFile::DiskFile() : handle(invalidHandle()), created(false), reportErrors(true), closeCount(0) {
  fileName[0] = 0;
  wideFileName[0] = 0;
}

DiskFile::~DiskFile() {
  if (isOpen()) {
    if (created)
      deleteFile();
    else
      close();
  }
  // A file whose close failed during closeAll is still registered; the table
  // must not keep a pointer to a destroyed object.
  unregister();
  free(ahead);
}

void DiskFile::storeNames(const char* name, const wchar16* wideName) {
  if (wideName != nullptr)
    copyName(wideFileName, wideName);
  else
    wideFileName[0] = 0;
  if (name != nullptr) {
    copyName(fileName, name);
  } else {
    fileName[0] = 0;
    wideToAnsi(wideFileName, fileName, PathSize);
    fileName[PathSize - 1] = 0;
  }
}

void DiskFile::registerOpen() {
  int freeSlot = -1;
  for (int i = 0; i < OpenFileSlots; i++) {
    if (openFiles[i] == this) return;
    if (openFiles[i] == nullptr && freeSlot < 0) freeSlot = i;
  }
  if (freeSlot >= 0) openFiles[freeSlot] = this;
}

void DiskFile::unregister() {
  for (int i = 0; i < OpenFileSlots; i++) {
    if (openFiles[i] == this) {
      openFiles[i] = nullptr;
      return;
    }
  }
}

bool DiskFile::open(const char* name, const wchar16* wideName, bool forUpdate, bool shareWrite) {
  const u32 access = sys::GenericRead | (forUpdate ? sys::GenericWrite : 0);
  const u32 share = sys::ShareRead | (shareWrite ? sys::ShareWrite : 0);
  SysHandle h = createByName(name, wideName, access, share, sys::OpenExisting, sys::FlagSequentialScan);
  created = false;
  if (h == invalidHandle()) return false;
  handle = h;
  // Nothing but this object moves the pointer of a file opened for reading only,
  // so its position can be kept here once the system has told it.
  keepsPosition = !forUpdate;
  knownPosition = -1;
  aheadPos = aheadEnd = 0;
  storeNames(name, wideName);
  registerOpen();
  return true;
}

bool DiskFile::openWarn(const char* name, const wchar16* wideName) {
  if (open(name, wideName)) return true;
  char buffer[PathSize];
  errorReporter().openWarning(ansiName(name, wideName, buffer));
  return false;
}

bool DiskFile::create(const char* name, const wchar16* wideName, bool exclusive) {
  keepsPosition = false;
  knownPosition = -1;
  aheadPos = aheadEnd = 0;
  handle = createByName(name, wideName, sys::GenericRead | sys::GenericWrite, sys::ShareRead,
                        exclusive ? sys::CreateNew : sys::CreateAlways, 0);
  // Only a file this call made is ours to delete: after a failed exclusive create the
  // name belongs to someone else.
  created = isOpen();
  storeNames(name, wideName);
  if (!isOpen()) return false;
  registerOpen();
  return true;
}

bool DiskFile::createWarn(const char* name, const wchar16* wideName) {
  if (create(name, wideName)) return true;
  errorReporter().setCode(ExitCode::CreateError);
  errorReporter().createWarning(fileName);
  return false;
}

bool DiskFile::close() {
  bool success = true;
  if (isOpen()) {
    success = sys::closeHandle(handle);
    if (success || closingAllDepth == 0) unregister();
    handle = invalidHandle();
    knownPosition = -1;
    aheadPos = aheadEnd = 0;
    if (!success && reportErrors) errorReporter().closeError(fileName);
  }
  closeCount++;
  return success;
}

bool DiskFile::deleteFile() {
  if (isOpen()) close();
  if (useWide(wideFileName)) return sys::deleteFileW(wideFileName);
  return sys::deleteFileA(fileName);
}

int DiskFile::read(void* buffer, int size) {
  if (reportErrors && errorReporter().stopped()) return -1;
  const int n = bufferedRead(static_cast<u8*>(buffer), size);
  if (n == -1 && reportErrors) errorReporter().readError(fileName);
  return n;
}

int DiskFile::bufferedRead(u8* out, int size) {
  if (size < 0) return -1;
  int total = 0;
  if (aheadPos < aheadEnd) {
    const u32 take = u32(size) < aheadEnd - aheadPos ? u32(size) : aheadEnd - aheadPos;
    memcpy(out, ahead + aheadPos, take);
    aheadPos += take;
    total = int(take);
    if (total == size) return total;
  }
  // A small request (a block header, a small entry's data) takes the bytes behind
  // it along; a large one goes straight into the caller's buffer. Either way what
  // was read ahead before is behind the system's pointer from here on.
  aheadPos = aheadEnd = 0;
  const int rest = size - total;
  if (keepsPosition && rest < AheadSmallRead &&
      (ahead != nullptr || (ahead = static_cast<u8*>(allocateBlock(AheadSize))) != nullptr)) {
    const int n = systemRead(ahead, int(AheadSize));
    if (n < 0) return total > 0 ? total : -1;
    aheadEnd = u32(n);
    aheadPos = u32(rest) < aheadEnd ? u32(rest) : aheadEnd;
    memcpy(out + total, ahead, aheadPos);
    return total + int(aheadPos);
  }
  const int n = systemRead(out + total, rest);
  if (n < 0) return total > 0 ? total : -1;
  return total + n;
}

int DiskFile::directRead(void* buffer, int size) {
  if (!dropAhead()) return -1;
  return systemRead(buffer, size);
}

int DiskFile::systemRead(void* buffer, int size) {
  if (size < 0) return -1;
  u32 done = 0;
  if (sys::readFile(handle, buffer, u32(size), &done)) {
    if (knownPosition >= 0) knownPosition += i64(done);
    return int(done);
  }
  knownPosition = -1;
  // Consoles and pipes may refuse large requests; try once with a small one.
  if (size > 20000 && isDevice()) return systemRead(buffer, 20000);
  return -1;
}

bool DiskFile::dropAhead() {
  const u32 unread = aheadEnd - aheadPos;
  aheadPos = aheadEnd = 0;
  if (unread == 0) return true;
  // The system's pointer stands behind the bytes read ahead: back to the caller's.
  i32 high = -1;
  const u32 low = sys::setFilePointer(handle, -i32(unread), &high, sys::FileCurrent);
  const bool moved = !(low == sys::InvalidSetFilePointer && sys::getLastError() != 0);
  knownPosition = moved && keepsPosition ? i64((u64(u32(high)) << 32) | low) : -1;
  return moved;
}

u8 DiskFile::readByte() {
  u8 byte = 0;
  read(&byte, 1);
  return byte;
}

bool DiskFile::write(const void* buffer, int size) {
  if (reportErrors && errorReporter().stopped()) return false;
  if (size <= 0) return true;
  if (!dropAhead()) return false;
  for (;;) {
    u32 written = 0;
    if (sys::writeFile(handle, buffer, u32(size), &written)) return true;
    if (!reportErrors) return false;
    if (!errorReporter().askRetryWrite(fileName)) {
      errorReporter().writeError(fileName);
      return false;
    }
    // The whole block is written again: step back over a partial write so
    // the block lands once, at its own offset.
    if (written > 0 && written < u32(size) && !seek(tell() - i64(written), sys::FileBegin)) return false;
  }
}

bool DiskFile::rawSeek(i64 offset, u32 method) {
  if (!isOpen()) return true;
  if ((offset < 0 || aheadPos < aheadEnd) && method == sys::FileCurrent) {
    offset += tell();
    method = sys::FileBegin;
  } else if (offset < 0 && method == sys::FileEnd) {
    offset += fileLength();
    method = sys::FileBegin;
  }
  // Within the bytes read ahead (a header and its entry's data, mostly) no call is
  // needed; nor where reading stopped.
  if (method == sys::FileBegin && knownPosition >= 0) {
    const i64 start = knownPosition - i64(aheadEnd);
    if (aheadEnd > 0 && offset >= start && offset <= knownPosition) {
      aheadPos = u32(offset - start);
      return true;
    }
    aheadPos = aheadEnd = 0;
    if (offset == knownPosition) return true;
  }
  aheadPos = aheadEnd = 0;
  i32 high = i32(u64(offset) >> 32);
  const u32 low = sys::setFilePointer(handle, i32(u32(u64(offset))), &high, method);
  const bool moved = !(low == sys::InvalidSetFilePointer && sys::getLastError() != 0);
  knownPosition = moved && keepsPosition ? i64((u64(u32(high)) << 32) | low) : -1;
  return moved;
}

bool DiskFile::seek(i64 offset, u32 method) {
  if (rawSeek(offset, method)) return true;
  if (reportErrors) errorReporter().seekError(fileName);
  return false;
}

i64 DiskFile::tell() {
  if (knownPosition >= 0) return knownPosition - i64(aheadEnd - aheadPos);
  i32 high = 0;
  const u32 low = sys::setFilePointer(handle, 0, &high, sys::FileCurrent);
  if (low == sys::InvalidSetFilePointer && sys::getLastError() != 0) {
    if (reportErrors) errorReporter().seekError(fileName);
    return -1;
  }
  const i64 position = i64((u64(u32(high)) << 32) | low);
  if (keepsPosition) knownPosition = position;
  return position - i64(aheadEnd - aheadPos);
}

i64 DiskFile::fileLength() {
  // One query instead of a seek to the end and back: the reader asks for every entry.
  u64 size = 0;
  if (sys::getFileSize(handle, &size)) return i64(size);
  FilePositionGuard saved(*this);
  seek(0, sys::FileEnd);
  return tell();
}

bool DiskFile::truncate() {
  return dropAhead() && sys::setEndOfFile(handle);
}

void DiskFile::prealloc(u64 size) {
  if (rawSeek(i64(size), sys::FileBegin)) truncate();
  seek(0, sys::FileBegin);
}

void DiskFile::setTimes(const TimeRecord* modification, const TimeRecord* creation,
                        const TimeRecord* access) {
  FileTime times[3];
  const TimeRecord* records[3] = {modification, creation, access};
  const FileTime* given[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; i++) {
    if (records[i] != nullptr && records[i]->year != 0) {
      records[i]->toFileTime(&times[i]);
      given[i] = &times[i];
    }
  }
  sys::setFileTime(handle, given[1], given[2], given[0]);
}

bool DiskFile::setAttributes(u32 attributes) {
  if (useWide(wideFileName)) return sys::setFileAttributesW(wideFileName, attributes);
  return sys::setFileAttributesA(fileName, attributes);
}

bool DiskFile::isDevice() {
  if (!isOpen()) return false;
  const u32 type = sys::getFileType(handle);
  return type == sys::FileTypeChar || type == sys::FileTypePipe;
}

bool DiskFile::closeAll() {
  closingAllDepth++;
  bool allClosed = true;
  for (int i = 0; i < OpenFileSlots; i++) {
    DiskFile* file = openFiles[i];
    if (file == nullptr) continue;
    file->reportErrors = false;
    const bool done = file->created ? file->deleteFile() : file->close();
    if (done)
      openFiles[i] = nullptr;
    else
      allClosed = false;
  }
  closingAllDepth--;
  return allClosed;
}

FilePositionGuard::FilePositionGuard(DiskFile& f) : file(f), position(f.tell()), closeCount(f.closeCount) {}

FilePositionGuard::~FilePositionGuard() {
  if (file.closeCount == closeCount) file.seek(position, sys::FileBegin);
}

}  // namespace zoq
