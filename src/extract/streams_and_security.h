// Metadata that follows an extracted file as service blocks: "ACL" carries the
// file's security descriptor, "STM" one of its alternate data streams. Both
// apply only on the NT platform and never reach outside the file they follow.
#pragma once

#include "fs/base.h"
#include "fs/platform.h"

namespace zoq {

class ArchiveReader;
struct ExtractOptions;

// A "MODE" block (4 bytes, little-endian POSIX permission bits) applied to the file.
void restorePosixMode(ArchiveReader& reader, const char* name, const wchar16* wideName);
// Applies the reader's current service block to the file just extracted (its
// names as it was created; the UTF-16 one may be null): "ACL" when the options
// ask for security, "STM" and "MODE" always; other names are left alone.
void restoreServiceData(const ExtractOptions& options, ArchiveReader& reader, const char* name,
                        const wchar16* wideName);
// Sets owner, group and DACL (and the SACL when the security privilege was
// granted) from the block's descriptor; a failure records exit code 1.
void restoreSecurity(ArchiveReader& reader, const char* name, const wchar16* wideName);
// Writes the block's data into the stream named by its service data, keeping the
// file's read-only attribute and its times as they were.
void restoreStream(ArchiveReader& reader, const char* name, const wchar16* wideName);
// Asks for the security and restore privileges, the first time only.
void enablePrivileges();

// Whether the bytes are a self-relative security descriptor whose owner, group
// and ACLs all lie inside them, so the system reads nothing beyond the buffer.
bool isSoundSelfRelativeDescriptor(const u8* data, size_t size);

// The system calls the security restore stands on; tests put recorders here.
struct SecurityCalls {
  bool (*setFileSecurityA)(const char* name, u32 information, const void* descriptor);
  bool (*setFileSecurityW)(const wchar16* name, u32 information, const void* descriptor);
  SysHandle (*openProcessToken)();
  bool (*enablePrivilege)(SysHandle token, const char* privilegeName);
  bool (*closeHandle)(SysHandle handle);
};
SecurityCalls& securityCalls();
// Forgets that the privileges were asked for (tests start each case afresh).
void resetPrivilegeState();

}  // namespace zoq
