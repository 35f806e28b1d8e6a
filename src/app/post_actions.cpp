/*
 * Turns a Setup or Presetup command into the file, written form and parameters that a host starts,
 * and picks the pause after it. The command and its tail are joined in one bounded buffer. That
 * buffer is split at the first blank, slash or closing quote outside quotes. The file becomes a
 * full path through the ScriptHost when it exists. The other helpers derive a registry value name
 * from a script path, build the TempMode folder name and test a folder's name for its prefix.
 */
#include "app/post_actions.h"

#include <stdio.h>
#include <string.h>

#include "app/script_host.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// Appends src to dst[size], cut so that the terminator fits.
void appendBounded(char* dst, const char* src, size_t size) {
  // The test n + 1 < size keeps one byte for the terminator. With size 8 and dst "abc", at most
  // four characters are added.
  size_t n = strlen(dst);
  while (*src != 0 && n + 1 < size) dst[n++] = *src++;
  dst[n] = 0;
}

void copyBounded(char* dst, const char* src, size_t n, size_t size) {
  // A length that does not fit is cut to size - 1, so size must not be zero.
  if (n >= size) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

bool exists(ScriptHost& host, const char* name) {
  return host.fileAttributes(name) != sys::InvalidFileAttributes;
}

}  // namespace

bool prepareProgram(ScriptHost& host, const char* command, const char* commandTail, bool isPresetup,
                    ProgramCommand* out) {
  char cmd[ProgramCommandSize];
  cmd[0] = 0;
  appendBounded(cmd, command, sizeof(cmd));
  if (commandTail != nullptr && commandTail[0] != 0) {
    if (commandTail[0] != ' ') appendBounded(cmd, " ", sizeof(cmd));
    appendBounded(cmd, commandTail, sizeof(cmd));
  }

  // The file name ends at the first blank, or before a '/', outside a quoted
  // part; a closing quote counts as a blank.
  size_t fileEnd = strlen(cmd);
  const char* parameters = "";
  // Example: "My App.exe" -x has its closing quote at 11 turned into a blank. That gives fileEnd
  // 11 and parameters -x. writtenFile keeps the leading quote, while file is My App.exe.
  for (size_t i = 0; cmd[i] != 0;) {
    if (cmd[i] == '"') {
      char* close = strchr(cmd + i + 1, '"');
      // An unclosed quote leaves the whole command as the file with no parameters.
      if (close == nullptr) break;
      *close = ' ';
      i = size_t(close - cmd);
      continue;
    }
    if (cmd[i] == ' ') {
      fileEnd = i;
      parameters = cmd + i + 1;
      break;
    }
    // Before a slash: run/q gives file run and parameters /q, with the slash kept in the
    // parameters.
    if (cmd[i + 1] == '/') {
      fileEnd = i + 1;
      parameters = cmd + i + 1;
      break;
    }
    i++;
  }
  const size_t fileStart = cmd[0] == '"' ? 1 : 0;
  if (fileEnd < fileStart) fileEnd = fileStart;
  copyBounded(out->parameters, parameters, strlen(parameters), sizeof(out->parameters));
  copyBounded(out->writtenFile, cmd, fileEnd, sizeof(out->writtenFile));
  copyBounded(out->file, cmd + fileStart, fileEnd - fileStart, sizeof(out->file));

  out->installVerb = hasExtension(out->file, "inf");
  if (exists(host, out->file)) {
    if (strlen(out->file) < size_t(PathSize)) {
      char full[PathSize];
      host.fullPath(out->file, full);
      if (full[0] != 0) copyBounded(out->file, full, strlen(full), sizeof(out->file));
    }
  } else if (isPresetup) {
    char withExe[ProgramCommandSize + 4];
    snprintf(withExe, sizeof(withExe), "%s.exe", out->file);
    // A missing Setup file still returns true; only Presetup gives up.
    if (!exists(host, withExe)) return false;
  }
  return true;
}

u32 programPauseMs(const char* file, bool isPresetup, bool tempMode) {
  if (hasExtension(file, "exe")) return 0;
  if (isPresetup) return 200;
  return tempMode ? 7000 : 1000;
}

void savePathValueName(const char* scriptPath, char* out) {
  int n = 0;
  for (; scriptPath[n] != 0 && n < PathSize - 1; n++) {
    char c = scriptPath[n];
    out[n] = (c == ':' || c == '\\' || c == '/') ? '%' : c;
  }
  out[n] = 0;
}

bool isTempFolderName(const char* folder) {
  const char* name = pointToName(folder);
  return strlen(name) >= 6 && compareNoCaseN(name, "ZoqSFX", 6) == 0;
}

void tempFolderName(const char* tempPath, int n, char* out) {
  size_t len = strlen(tempPath);
  const char* sep = (len == 0 || tempPath[len - 1] == '\\') ? "" : "\\";
  snprintf(out, PathSize, "%s%s%s%d", tempPath, sep, "ZoqSFX", n);
}

}  // namespace zoq
