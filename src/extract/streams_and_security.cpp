// Restoring "ACL", "STM" and "MODE" service blocks. The descriptor goes to the system
// unchanged once its parts are known to lie inside the block; a stream is
// written beside its file by the name "file" + ":stream", and the file keeps the
// read-only attribute and the times it had before. A mode (POSIX permission bits)
// is set where the system has them, and passed over where it has not.
#include "extract/streams_and_security.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "fs/dir_scanner.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/growable_array.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// OWNER_, GROUP_, DACL_ and SACL_SECURITY_INFORMATION.
constexpr u32 OwnerGroupDacl = 1 | 2 | 4, SaclInformation = 8;
// A stream path and its terminator stay below this many UTF-16 units. The file
// object keeps names of PathSize units, and one it cut short could name the file
// itself when the stream is deleted, so the path must fit there too.
constexpr int StreamPathUnits = 1026;
constexpr int StreamPathLimit = StreamPathUnits < PathSize ? StreamPathUnits : PathSize;

bool privilegesAsked = false;
bool securityPrivilegeGranted = false;

SecurityCalls calls = {sys::setFileSecurityA, sys::setFileSecurityW, sys::openProcessToken,
                       sys::enablePrivilege, sys::closeHandle};

u16 le16(const u8* p) {
  return u16(p[0] | p[1] << 8);
}
u32 le32(const u8* p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// A SID at offset: revision 1, at most 15 sub-authorities, all inside the buffer.
bool sidFits(const u8* data, size_t size, u32 offset) {
  if (offset > size || size - offset < 8) return false;
  const u8* sid = data + offset;
  const u32 count = sid[1];
  return sid[0] == 1 && count <= 15 && size - offset >= 8 + 4 * count;
}

// An ACL at offset: its header and its whole declared size inside the buffer; the
// system checks the entries against that size.
bool aclFits(const u8* data, size_t size, u32 offset) {
  if (offset > size || size - offset < 8) return false;
  const u32 aclSize = le16(data + offset + 2);
  return aclSize >= 8 && size - offset >= aclSize;
}

}  // namespace

SecurityCalls& securityCalls() {
  return calls;
}

void resetPrivilegeState() {
  privilegesAsked = false;
  securityPrivilegeGranted = false;
}

bool isSoundSelfRelativeDescriptor(const u8* data, size_t size) {
  constexpr size_t HeaderSize = 20;
  constexpr u16 SelfRelative = 0x8000, DaclPresent = 0x0004, SaclPresent = 0x0010;
  if (data == nullptr || size < HeaderSize || data[0] != 1) return false;
  const u16 control = le16(data + 2);
  if (!(control & SelfRelative)) return false;
  const u32 owner = le32(data + 4), group = le32(data + 8), sacl = le32(data + 12), dacl = le32(data + 16);
  if (owner != 0 && !sidFits(data, size, owner)) return false;
  if (group != 0 && !sidFits(data, size, group)) return false;
  if ((control & SaclPresent) && sacl != 0 && !aclFits(data, size, sacl)) return false;
  if ((control & DaclPresent) && dacl != 0 && !aclFits(data, size, dacl)) return false;
  return true;
}

void enablePrivileges() {
  if (privilegesAsked) return;
  privilegesAsked = true;
  const SysHandle token = calls.openProcessToken();
  if (token == invalidHandle()) return;
  if (calls.enablePrivilege(token, "SeSecurityPrivilege") && sys::getLastError() == 0)
    securityPrivilegeGranted = true;
  calls.enablePrivilege(token, "SeRestorePrivilege");
  calls.closeHandle(token);
}

void restoreSecurity(ArchiveReader& reader, const char* name, const wchar16* wideName) {
  if (ntVersion() == 0) return;
  ByteArray descriptor;
  if (!reader.readServiceData(nullptr, &descriptor)) return;
  enablePrivileges();
  const u32 information = OwnerGroupDacl | (securityPrivilegeGranted ? SaclInformation : 0);
  // A descriptor whose parts point outside the block would have the system read
  // whatever lies beyond it; such a block fails like a descriptor the system refuses.
  bool set = isSoundSelfRelativeDescriptor(descriptor.data(), descriptor.size());
  if (set) {
    if (wideName != nullptr && wideName[0] != 0)
      set = calls.setFileSecurityW(wideName, information, descriptor.data());
    else
      set = calls.setFileSecurityA(name, information, descriptor.data());
  }
  if (!set) errorReporter().setCode(ExitCode::Warning);
}

void restoreStream(ArchiveReader& reader, const char* name, const wchar16* wideName) {
  if (ntVersion() == 0) return;

  wchar16 path[StreamPathUnits];
  if (wideName != nullptr && wideName[0] != 0) {
    wcsCopyN(path, wideName, StreamPathUnits - 1);
    path[StreamPathUnits - 1] = 0;
  } else if (!ansiToWide(name, path, StreamPathUnits)) {
    path[0] = 0;
  }
  int length = int(wcsLen(path));
  // "a:s" would name drive A; ".\a:s" names stream s of file a.
  if (length == 1) {
    path[2] = path[0];
    path[0] = '.';
    path[1] = '\\';
    path[3] = 0;
    length = 3;
  }

  const int units = reader.service.serviceDataSize / 2;
  if (length + units >= StreamPathLimit) {
    errorReporter().setCode(ExitCode::CrcError);
    return;
  }
  bytesLEToWide(reader.service.ServiceData, path + length, units);
  path[length + units] = 0;
  // Only a stream of this very file: the name begins with ':' and holds no folder
  // separator, so no stored name can reach another file or leave the destination.
  bool streamOnly = units >= 2 && path[length] == ':';
  for (int i = length; i < length + units && streamOnly; i++)
    if (path[i] == '\\' || path[i] == '/' || path[i] == 0) streamOnly = false;
  if (!streamOnly) {
    errorReporter().setCode(ExitCode::CrcError);
    return;
  }

  FindEntry host;
  const bool found = findFile(name, wideName, &host);
  const bool readOnly = found && (host.attributes & sys::AttrReadOnly) != 0;
  if (readOnly) setFileAttr(name, wideName, host.attributes & ~sys::AttrReadOnly);

  char ansiPath[PathSize];
  if (!wideToAnsi(path, ansiPath, int(sizeof(ansiPath)))) ansiPath[0] = 0;
  DiskFile stream;
  if (stream.createWarn(ansiPath, path)) {
    if (reader.readServiceData(&stream, nullptr))
      stream.close();
    else
      stream.deleteFile();
  }

  if (found) {
    // Writing the stream changed the file's times; they go back to what they were.
    DiskFile file;
    if (file.open(name, wideName, true, true)) {
      sys::setFileTime(file.handle, &host.rawCreateTime, &host.rawAccessTime, &host.rawWriteTime);
      file.close();
    }
  }
  if (readOnly) setFileAttr(name, wideName, host.attributes);
}

void restorePosixMode(ArchiveReader& reader, const char* name, const wchar16* wideName) {
  ByteArray data;
  if (reader.service.unpSize != 4 || !reader.readServiceData(nullptr, &data) || data.size() != 4) return;
  sys::setPosixMode(name, wideName, le32(data.data()) & 07777);
}

void restoreServiceData(const ExtractOptions& options, ArchiveReader& reader, const char* name,
                        const wchar16* wideName) {
  const char* kind = reader.service.Name;
  if (strcmp(kind, "MODE") == 0) restorePosixMode(reader, name, wideName);
  if (options.restoreSecurity && strcmp(kind, "ACL") == 0) restoreSecurity(reader, name, wideName);
  if (strcmp(kind, "STM") == 0) restoreStream(reader, name, wideName);
}

}  // namespace zoq
