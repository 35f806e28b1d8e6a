/*
 * Default file-system members of ScriptHost, each passing straight to an fs-layer or sys call, the
 * attribute and deletion ones with null as their second argument. A host that overrides none of
 * them acts through the fs layer.
 */
#include "app/script_host.h"

#include "fs/disk_file.h"
#include "fs/file_ops.h"
#include "fs/path_utils.h"
#include "fs/platform.h"

namespace zoq {

u32 ScriptHost::fileAttributes(const char* name) {
  return getFileAttr(name, nullptr);
}

bool ScriptHost::setFileAttributes(const char* name, u32 attributes) {
  return setFileAttr(name, nullptr, attributes);
}

bool ScriptHost::deleteFile(const char* name) {
  return delFile(name, nullptr);
}

bool ScriptHost::moveFile(const char* from, const char* to) {
  return sys::moveFileA(from, to);
}

void ScriptHost::fullPath(const char* name, char* out) {
  getFullPath(name, out);
}

void ScriptHost::createFoldersFor(const char* path) {
  createPath(path, nullptr, true);
}

int ScriptHost::ntVersion() {
  return zoq::ntVersion();
}

}  // namespace zoq
