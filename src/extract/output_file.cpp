#include "extract/output_file.h"

#include <stdio.h>
#include <string.h>

#include "fs/dir_scanner.h"
#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/path_utils.h"
#include "fs/text_conv.h"
#include "ui/prompts.h"

namespace zoq {

namespace {

void copyName(char* out, const char* in) {
  size_t n = strlen(in);
  if (n > PathSize - 1) n = PathSize - 1;
  memmove(out, in, n);
  out[n] = 0;
}

// The answer of the rename question: a bare name replaces the name part, a name
// with folders replaces the whole path (relative to the current folder).
void applyRename(char* name, const char* newName) {
  if (pointToName(newName) != newName) {
    copyName(name, newName);
    return;
  }
  char* namePart = pointToName(name);
  const size_t keep = size_t(namePart - name);
  size_t n = strlen(newName);
  if (keep + n > PathSize - 1) n = PathSize - 1 - keep;
  memmove(namePart, newName, n);
  namePart[n] = 0;
}

}  // namespace

bool createOutput(DiskFile* file, char* name, wchar16* wideName, const OutputInfo& info, bool* skipped) {
  *skipped = false;
  bool aliasTried = false;
  while (fileExists(name, wideName)) {
    if (!aliasTried) {
      aliasTried = true;
      if (freeShortNameAlias(name, wideName)) continue;
    }
    char newName[PathSize];
    copyName(newName, name);
    // Skipping is the answer that destroys nothing when no question can be asked.
    char answer = 'N';
    askReplace(answer, newName, u32(info.size), info.dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *skipped = true;
      return false;
    }
    if (answer == 'C') errorReporter().exit(ExitCode::UserBreak);
    // 'R'
    applyRename(name, newName);
    if (wideName != nullptr) wideName[0] = 0;
  }
  if (file != nullptr && file->create(name, wideName)) return true;

  clearFileAttr(name, wideName);
  createPath(name, wideName, true);
  if (file != nullptr) return file->create(name, wideName);
  return delFile(name, wideName);
}

bool freeShortNameAlias(const char* name, const wchar16* wideName) {
  FindEntry found;
  if (!findFile(name, wideName, &found)) return false;
  const char* foundName = pointToName(found.name);
  if (*foundName == 0 || found.shortName[0] == 0) return false;
  if (compareNoCase(foundName, found.shortName) == 0) return false;
  if (compareNoCase(pointToName(name), found.shortName) != 0) return false;

  char folder[PathSize];
  copyPathPart(name, folder);
  char temporary[PathSize];
  bool free = false;
  for (int i = 0; i < 10000 && !free; i += 123) {
    if (snprintf(temporary, sizeof(temporary), "%srtmp%d", folder, i) >= int(sizeof(temporary))) return false;
    free = !fileExists(temporary, nullptr);
  }
  if (!free) return false;
  if (!sys::moveFileA(found.name, temporary)) return false;

  // The placeholder holds the wanted alias while the long file comes back, so
  // the system has to give the long file another one.
  DiskFile placeholder;
  if (!fileExists(name, wideName)) placeholder.create(name, wideName);
  bool back = sys::moveFileA(temporary, found.name);
  if (placeholder.isOpen()) placeholder.deleteFile();
  // Never leave the user's file stranded under the temporary name.
  if (!back) back = sys::moveFileA(temporary, found.name);
  return back;
}

bool makeFolder(char* name, wchar16* wideName, u32 attributes, const OutputInfo& info,
                const TimeRecord& modificationTime) {
  bool made = makeDir(name, wideName, attributes) == MakeDirSuccess;
  bool exists = false;
  if (!made) {
    exists = fileExists(name, wideName);
    if (exists && !isDirAttr(getFileAttr(name, wideName))) {
      bool skipped;
      createOutput(nullptr, name, wideName, info, &skipped);
      exists = false;
    }
    createPath(name, wideName, true);
    made = makeDir(name, wideName, attributes) == MakeDirSuccess;
  }
  bool latest = made;
  if (!made) {
    if (exists) {
      setFileAttr(name, wideName, attributes);
      latest = true;
    } else {
      reportError(int(Msg::CannotCreateFolder), name);
      errorReporter().setCode(ExitCode::CreateError);
    }
  }
  if (latest) setDirTime(name, &modificationTime, nullptr, nullptr);
  return latest;
}

bool openFile(DiskFile& file, char* name, wchar16* wideName, const OutputInfo& info, bool* skipped) {
  if (createOutput(&file, name, wideName, info, skipped)) return true;
  if (*skipped) return false;
  reportError(int(Msg::CannotCreate), name);
  errorReporter().setCode(ExitCode::CreateError);
  if (!isValidFileName(name)) {
    makeValidFileName(name, true);
    createPath(name, nullptr, true);
    if (wideName != nullptr) wideName[0] = 0;
    if (!createOutput(&file, name, nullptr, info, skipped) && !*skipped)
      reportError(int(Msg::CannotCreate), name);
  }
  return file.isOpen();
}

}  // namespace zoq
