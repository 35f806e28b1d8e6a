#include "extract/output_file.h"

#include <stdio.h>
#include <string.h>

#include "fs/dir_scanner.h"
#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/path_utils.h"
#include "fs/prompts.h"
#include "fs/text_conv.h"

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

// Creates file under a name of its own in the folder of name: "~zoqXXXXXXXX.tmp",
// made exclusively, so that neither an existing file nor a leftover of an earlier
// run is ever opened. The wide name gets the same file name when there is one.
bool createBeside(DiskFile& file, const char* name, const wchar16* wideName) {
  const bool wide = wideName != nullptr && wideName[0] != 0;
  const size_t folder = size_t(pointToName(name) - name);
  const size_t wideFolder = wide ? size_t(pointToNameW(wideName) - wideName) : 0;
  u32 seed = 0;
  if (!sys::genRandom(&seed, sizeof(seed))) seed = sys::getTickCount();
  for (int attempt = 0; attempt < 16; attempt++) {
    char leaf[24];
    snprintf(leaf, sizeof(leaf), "~zoq%08x.tmp", unsigned(seed + u32(attempt) * 0x9E3779B9u));
    const size_t leafLength = strlen(leaf);
    if (folder + leafLength >= size_t(PathSize) || wideFolder + leafLength >= size_t(PathSize)) return false;
    char temporary[PathSize];
    memcpy(temporary, name, folder);
    memcpy(temporary + folder, leaf, leafLength + 1);
    wchar16 wideTemporary[PathSize];
    if (wide) {
      memcpy(wideTemporary, wideName, wideFolder * sizeof(wchar16));
      for (size_t i = 0; i <= leafLength; i++) wideTemporary[wideFolder + i] = wchar16(u8(leaf[i]));
    }
    if (file.create(temporary, wide ? wideTemporary : nullptr, true)) return true;
    if (sys::getLastError() != sys::ErrorFileExists && sys::getLastError() != sys::ErrorAlreadyExists)
      return false;
  }
  return false;
}

}  // namespace

bool createOutput(DiskFile* file, char* name, wchar16* wideName, const OutputInfo& info, bool* skipped,
                  bool* replacing) {
  *skipped = false;
  if (replacing != nullptr) *replacing = false;
  bool aliasTried = false;
  u32 existing;
  while ((existing = getFileAttr(name, wideName)) != sys::InvalidFileAttributes) {
    if (!aliasTried) {
      aliasTried = true;
      if (freeShortNameAlias(name, wideName)) continue;
    }
    char newName[PathSize];
    copyName(newName, name);
    // Skipping is the answer that destroys nothing when no question can be asked.
    char answer = 'N';
    askReplace(answer, newName, u32(info.size), info.dosTime);
    if (answer == 'Y') {
      // A file to replace stays until its successor is complete; a folder in the
      // way takes the plain path below, which reports it.
      if (file != nullptr && replacing != nullptr && !isDirAttr(existing) &&
          createBeside(*file, name, wideName)) {
        *replacing = true;
        return true;
      }
      break;
    }
    if (answer == 'N') {
      *skipped = true;
      return false;
    }
    if (answer == 'C') {
      errorReporter().stop(ExitCode::UserBreak);
      return false;
    }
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

bool openFile(DiskFile& file, char* name, wchar16* wideName, const OutputInfo& info, bool* skipped,
              bool* replacing) {
  if (createOutput(&file, name, wideName, info, skipped, replacing)) return true;
  if (*skipped || errorReporter().stopped()) return false;
  reportError(int(Msg::CannotCreate), name);
  errorReporter().setCode(ExitCode::CreateError);
  if (!isValidFileName(name)) {
    makeValidFileName(name, true);
    createPath(name, nullptr, true);
    if (wideName != nullptr) wideName[0] = 0;
    if (!createOutput(&file, name, nullptr, info, skipped, replacing) && !*skipped)
      reportError(int(Msg::CannotCreate), name);
  }
  return file.isOpen();
}

bool finishFile(DiskFile& file, const char* name, const wchar16* wideName, u32 attributes, bool replacing) {
  file.close();
  if (!replacing) {
    setFileAttr(name, wideName, attributes);
    return true;
  }
  const wchar16* wideTemporary = file.wideFileName[0] != 0 ? file.wideFileName : nullptr;
  setFileAttr(file.fileName, wideTemporary, attributes);
  bool moved = renameFile(file.fileName, wideTemporary, name, wideName);
  if (!moved) {
    // A read-only file is replaced like any other, as creating over it would.
    clearFileAttr(name, wideName);
    moved = renameFile(file.fileName, wideTemporary, name, wideName);
  }
  if (moved) return true;
  clearFileAttr(file.fileName, wideTemporary);
  delFile(file.fileName, wideTemporary);
  reportError(int(Msg::CannotCreate), name);
  errorReporter().setCode(ExitCode::CreateError);
  return false;
}

}  // namespace zoq
