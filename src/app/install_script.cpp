/*
 * Interprets the installer script. runScriptPass reads the text one line at a time with
 * readScriptLine and splits each value into six fields with splitField. It then looks up the name
 * in scriptCommandNames and calls the matching run helper, but only when the pass fits that
 * command; Silent and Overwrite act in every pass. Effects land in installerSettings(), while
 * files, windows, shortcuts and processes are reached only through ScriptHost. A single malloc'ed
 * LineBuffers holds the current line, and the TempMode and Shortcut helpers reuse its name and
 * value buffers as scratch because the next line overwrites them anyway.
 */
#include "app/install_script.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/post_actions.h"
#include "app/process_end.h"
#include "fs/dir_scanner.h"
#include "fs/installer_settings.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {

// findScriptCommand returns the index into this table, so the order must match the ScriptCommand
// enum exactly.
const char* const scriptCommandNames[ScriptCommandCount] = {
    "Delete",   "Text",    "Title",    "Path",    "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath"};

namespace {

// The buffers of one pass: a line, its value and the value's fields.
struct LineBuffers {
  // All eight buffers of 4096 bytes come to 32 KB, so runScriptPass puts this struct on the heap
  // rather than the stack.
  char name[ScriptValueSize];
  char value[ScriptValueSize];
  char fields[ScriptFieldCount][ScriptValueSize];
};

// dst must already be terminated and size must be at least 1; text that does not fit is cut
// silently. Example: dst "ab", src "cdef", size 4 gives "abc".
void appendBounded(char* dst, const char* src, size_t size) {
  size_t n = strlen(dst);
  while (*src != 0 && n + 1 < size) dst[n++] = *src++;
  dst[n] = 0;
}

// Empties dst first, so the result is src cut to size - 1 characters.
void copyBounded(char* dst, const char* src, size_t size) {
  dst[0] = 0;
  appendBounded(dst, src, size);
}

// An empty path becomes a single backslash; a path that already ends in one is left as it is.
void addBackslash(char* path, size_t size) {
  size_t n = strlen(path);
  if (n == 0 || path[n - 1] != '\\') appendBounded(path, "\\", size);
}

bool exists(ScriptHost& host, const char* name) {
  return host.fileAttributes(name) != sys::InvalidFileAttributes;
}

// Matches current folder + '\' + value through DirScanner and clears each entry's attributes
// before deleting it. A value that could leave the current folder is ignored entirely.
void runDelete(ScriptHost& host, const char* value) {
  if (!deleteValueStaysInside(value)) return;
  char current[PathSize];
  host.currentDirectory(current);
  char mask[PathSize];
  copyBounded(mask, current, sizeof(mask));
  addBackslash(mask, sizeof(mask));
  // Refuses a mask that would not fit instead of cutting it, because a cut mask would match
  // something other than what the script named.
  if (strlen(mask) + strlen(value) >= sizeof(mask)) return;
  appendBounded(mask, value, sizeof(mask));

  // Decided once, before the scan: at a root with a wildcard, the first matched folder ends the
  // whole command (return, not continue).
  const bool stopAtFolder = deleteStopsAtFolder(current, value);

  DirScanner scanner;
  scanner.setMask(mask);
  FindEntry entry;
  while (scanner.getNext(&entry)) {
    host.setFileAttributes(entry.name, 0);
    if (entry.isDir && host.ntVersion() != 4) {
      if (stopAtFolder) return;
      host.deleteFolderTree(entry.name);
    }
    // Entries already gone, for example inside a removed tree, and entries deleted normally need
    // nothing more. Only a failed delete of something still present falls through to renaming.
    if (!exists(host, entry.name) || host.deleteFile(entry.name)) continue;
    // In use: move it aside and let the system remove it at the next start.
    char aside[PathSize];
    bool found = false;
    // Tries name.0.tmp, name.1.tmp, and so on up to the first free name. If snprintf would
    // truncate, the search stops, found stays false and the entry is left in place.
    for (int n = 0; n < 100000 && !found; n++) {
      if (snprintf(aside, sizeof(aside), "%s.%d.tmp", entry.name, n) >= int(sizeof(aside))) break;
      found = !exists(host, aside);
    }
    if (found && host.moveFile(entry.name, aside) && host.ntVersion() != 0) host.deleteAtReboot(aside);
  }
}

// With a value, that value is the text; a Text line without '=' takes the block that follows
// instead. Successive Text commands are joined with "<br>": "A" then "B" gives "A<br>B" in a
// 7-byte allocation.
void runText(const char* value, bool hasValue, const char* followingText) {
  InstallerSettings& settings = installerSettings();
  char* block = nullptr;
  const char* text = value;
  if (!hasValue) {
    block = readTextBlock(followingText);
    if (block == nullptr) endOutOfMemory();
    text = block;
  }
  const char* separator = settings.infoText != nullptr ? "<br>" : "";
  const size_t oldLength = settings.infoText != nullptr ? strlen(settings.infoText) : 0;
  char* grown =
      static_cast<char*>(realloc(settings.infoText, oldLength + strlen(separator) + strlen(text) + 1));
  if (grown == nullptr) endOutOfMemory();
  // The first call reallocs a null pointer and gets uninitialised memory, so it must be terminated
  // before strcat; for existing text this byte is already the terminator.
  grown[oldLength] = 0;
  strcat(grown, separator);
  strcat(grown, text);
  settings.infoText = grown;
  free(block);
}

// ".\Tools" becomes "Tools" (relative), "\X" and "C:\X" are kept as written, and a bare "Tools"
// goes under the Program Files folder when the host knows one. A leading quote is skipped and a
// trailing one dropped.
void runPath(ScriptHost& host, UiHandle window, const char* value) {
  InstallerSettings& settings = installerSettings();
  const char* rest = value[0] == '"' ? value + 1 : value;
  char path[PathSize];
  path[0] = 0;
  if (rest[0] == '.' && rest[1] == '\\') {
    copyBounded(path, rest + 2, sizeof(path));
  } else if (rest[0] == '\\' || (rest[0] != 0 && rest[1] == ':')) {
    copyBounded(path, rest, sizeof(path));
  } else {
    char programFiles[PathSize];
    if (host.programFilesDir(programFiles, sizeof(programFiles)) && programFiles[0] != 0) {
      copyBounded(path, programFiles, sizeof(path));
      addBackslash(path, sizeof(path));
    }
    appendBounded(path, rest, sizeof(path));
  }
  const size_t n = strlen(path);
  if (n > 0 && path[n - 1] == '"') path[n - 1] = 0;

  copyBounded(settings.scriptPath, path, sizeof(settings.scriptPath));
  // savePathRead may replace path, while scriptPath keeps the script's value; both are offered as
  // choices when they differ.
  if (settings.savePathEnabled) host.savePathRead(path);
  host.setDestinationText(window, path);
  host.addDestinationChoice(window, settings.scriptPath);
  if (strcmp(path, settings.scriptPath) != 0) host.addDestinationChoice(window, path);
}

// Never lowers SilentFull. Only the first character counts: "Silent=2" sets 2, "Silent=12" sets 1,
// and "Silent" or "Silent=x" sets SilentUnattended.
void runSilent(const char* value) {
  InstallerSettings& settings = installerSettings();
  if (settings.silentMode == SilentFull) return;
  settings.silentMode = isdigit(u8(value[0])) ? value[0] - '0' : SilentUnattended;
}

// An empty value or '1' overwrites everything, '0' clears both flags, '2' skips existing files,
// and any other character leaves the settings unchanged.
void runOverwrite(const char* value) {
  InstallerSettings& settings = installerSettings();
  switch (value[0]) {
    case 0:
    case '1':
      settings.overwriteAll = true;
      settings.skipExisting = false;
      break;
    case '0':
      settings.overwriteAll = false;
      settings.skipExisting = false;
      break;
    case '2':
      settings.overwriteAll = false;
      settings.skipExisting = true;
      break;
    default:
      break;
  }
}

// The command is started only when prepareProgram fills it successfully; the buffer is freed in
// either case.
void runProgramCommand(ScriptHost& host, const char* value, bool isPresetup) {
  ProgramCommand* command = static_cast<ProgramCommand*>(malloc(sizeof(ProgramCommand)));
  if (command == nullptr) endOutOfMemory();
  if (prepareProgram(host, value, installerSettings().commandTail, isPresetup, command)) {
    host.startProgram(*command, isPresetup);
  }
  free(command);
}

// Probes tempFolderName(temp, n) for n = 0, 1, ... and takes the first name that does not exist.
// At n = 1000000 it stops and uses that name even if it exists.
void runTempFolder(ScriptHost& host, UiHandle window, LineBuffers& line) {
  InstallerSettings& settings = installerSettings();
  char temp[PathSize];
  if (!host.tempPath(temp)) temp[0] = 0;
  char folder[PathSize];
  for (int n = 0;; n++) {
    tempFolderName(temp, n, folder);
    if (!exists(host, folder) || n == 1000000) break;
  }
  host.setDestinationText(window, folder);

  const char* value = line.value;
  // With no value, or under the silent switch, no question is asked and the folder is accepted.
  if (value[0] == 0 || settings.silentSwitch) return;
  // The question and its caption: "question@caption" when the value holds no
  // comma, else the first two fields. The name buffer is free by now.
  char* question = line.name;
  const char* caption = line.fields[1];
  const char* at = strchr(value, '@');
  // "Continue?@Setup" gives question "Continue?" and caption "Setup"; the size at - value + 1
  // copies exactly the characters before '@'. With a comma, "Continue?,Setup" uses fields 0 and 1
  // instead.
  if (strchr(value, ',') == nullptr && at != nullptr) {
    copyBounded(question, value, size_t(at - value) + 1);
    caption = at + 1;
  } else {
    copyBounded(question, line.fields[0], ScriptValueSize);
  }
  unescapeMessage(question);
  // A "no" records the refusal, requests cancellation and closes the dialog with result 1.
  if (!host.askYesNo(window, question, caption)) {
    settings.tempModeDeclined = true;
    settings.cancelState = CancelRequested;
    host.endDialog(window, 1);
  }
}

// A non-empty value becomes the window title; the following block replaces any earlier licence
// text.
void runLicense(ScriptHost& host, UiHandle window, const char* value, const char* followingText) {
  InstallerSettings& settings = installerSettings();
  if (value[0] != 0) host.setWindowTitle(window, value);
  char* block = readTextBlock(followingText);
  if (block == nullptr) endOutOfMemory();
  free(settings.licenseText);
  settings.licenseText = block;
}

// Special folders of the shell (CSIDL numbers).
constexpr int CsidlDesktop = 16, CsidlPrograms = 2, CsidlStartMenu = 11, CsidlStartup = 7;

// The fields in order are kind, target, subfolder, description, link name and icon. The kind's
// first letter, in any case, picks the folder: P, S or T, with the desktop for anything else.
void runShortcut(ScriptHost& host, LineBuffers& line) {
  const char* kind = line.fields[0];
  const char* targetField = line.fields[1];
  const char* subfolder = line.fields[2];
  const char* description = line.fields[3];
  const char* linkName = line.fields[4];
  const char* iconFile = line.fields[5];

  int csidl = CsidlDesktop;
  switch (toupper(u8(kind[0]))) {
    case 'P':
      csidl = CsidlPrograms;
      break;
    case 'S':
      csidl = CsidlStartMenu;
      break;
    case 'T':
      csidl = CsidlStartup;
      break;
    default:
      break;
  }

  // The target and its arguments. The value and name buffers are free by now.
  char* target = line.value;
  char* arguments = line.name;
  splitShortcutTarget(host, targetField, target, arguments);
  // A target too long for a path makes no shortcut.
  if (strlen(target) >= size_t(PathSize)) return;
  char fullTarget[PathSize];
  host.fullPath(target, fullTarget);

  char linkPath[PathSize];
  if (!host.specialFolderPath(csidl, linkPath) || linkPath[0] == 0) return;
  addBackslash(linkPath, sizeof(linkPath));
  if (subfolder[0] != 0) {
    appendBounded(linkPath, subfolder, sizeof(linkPath));
    addBackslash(linkPath, sizeof(linkPath));
  }
  char linkFolder[PathSize];
  copyBounded(linkFolder, linkPath, sizeof(linkFolder));

  // The link is named after field 4, else after the target as written (without
  // its arguments, whose slashes would otherwise be read as folders).
  const char* name = pointToName(linkName[0] != 0 ? linkName : target);
  // The extra 4 reserves room for ".lnk"; a link path that would not fit is dropped rather than
  // cut.
  const size_t needed = strlen(linkPath) + strlen(name) + 4;
  if (needed >= sizeof(linkPath)) return;
  appendBounded(linkPath, name, sizeof(linkPath));
  // "Tool" becomes "Tool.lnk", while "Tool.lnk" stays as it is.
  if (!hasExtension(name, "lnk")) appendBounded(linkPath, ".lnk", sizeof(linkPath));

  host.createFoldersFor(linkPath);
  host.createShortcut(fullTarget, linkPath, description[0] != 0 ? description : nullptr,
                      arguments[0] != 0 ? arguments : nullptr, iconFile[0] != 0 ? iconFile : nullptr);
  if (linkFolder[0] != 0) host.notifyFolderUpdated(linkFolder);
}

}  // namespace

// Case-insensitive linear search, so the first matching name in table order wins.
int findScriptCommand(const char* name) {
  for (int i = 0; i < ScriptCommandCount; i++) {
    if (compareNoCase(name, scriptCommandNames[i]) == 0) return i;
  }
  return -1;
}

// Quoted example: "\"C:\a b.exe\" -x" gives target "C:\a b.exe" and arguments " -x", keeping the
// blank. Unquoted, each blank or '/' whose prefix exists replaces the previous split, so the last
// such split wins. If no prefix exists, the whole field is the target and the arguments stay
// empty.
void splitShortcutTarget(ScriptHost& host, const char* targetField, char* target, char* arguments) {
  arguments[0] = 0;
  copyBounded(target, targetField, ScriptValueSize);
  if (targetField[0] == '"') {
    copyBounded(target, targetField + 1, ScriptValueSize);
    char* close = target[0] != 0 ? findCharMb(target + 1, '"') : nullptr;
    if (close != nullptr) {
      copyBounded(arguments, close + 1, ScriptValueSize);
      *close = 0;
    }
  } else if (!exists(host, target)) {
    // The longest leading part that names an existing file, ended by a blank or a '/'.
    size_t end = 0;
    for (size_t i = 0; target[i] != 0; i++) {
      if (target[i] != ' ' && target[i] != '/') continue;
      const char c = target[i];
      target[i] = 0;
      const bool found = exists(host, target);
      target[i] = c;
      if (!found) continue;
      end = i;
      // A slash split keeps the '/' as the start of the arguments; a blank split drops the blanks.
      if (c == '/') {
        copyBounded(arguments, target + i, ScriptValueSize);
      } else {
        const char* rest = target + i;
        while (*rest == ' ') rest++;
        copyBounded(arguments, rest, ScriptValueSize);
      }
    }
    if (end > 0) target[end] = 0;
  }
}

// Rejects an empty value, a leading separator, and any ':' (drive or stream). "a\..\b" and "a\.
// .\b" fail because a component is only dots and blanks with two or more dots; "..x" passes.
bool deleteValueStaysInside(const char* value) {
  if (value[0] == 0 || isPathSeparator(value[0]) || strchr(value, ':') != nullptr) return false;
  // The system reads a component of dots and blanks with two or more dots as "..".
  const char* p = value;
  while (true) {
    const char* end = p;
    while (*end != 0 && !isPathSeparator(*end)) end++;
    int dots = 0;
    bool onlyDotsAndBlanks = true;
    for (const char* c = p; c < end; c++) {
      if (*c == '.') {
        dots++;
      } else if (*c != ' ') {
        onlyDotsAndBlanks = false;
      }
    }
    if (onlyDotsAndBlanks && dots >= 2) return false;
    if (*end == 0) return true;
    p = end + 1;
  }
}

// Example: "C:\" is 3 characters and so not below its root, and a wildcard value there stops at a
// folder. "C:\Work" is longer than its root "C:\", so folders are removed.
bool deleteStopsAtFolder(const char* currentFolder, const char* value) {
  char root[PathSize];
  getPathRoot(currentFolder, root);
  addBackslash(root, sizeof(root));
  const size_t length = strlen(currentFolder);
  const bool belowRoot = length >= 4 && length > strlen(root);
  return !belowRoot && strpbrk(value, "*?") != nullptr;
}

// The value's characters are gathered into nameBuffer with only the first '=' skipped. "Path=C:\X"
// collects "PathC:\X" with valueStart 4, expands "C:\X" into valueBuffer, then cuts the name to
// "Path". Name and value together share the 4095-character limit, and a line ends at CR, LF or CR
// LF.
const char* readScriptLine(const char* text, char* nameBuffer, char* valueBuffer, bool* hasValue,
                           ScriptHost* host) {
  if (hasValue != nullptr) *hasValue = false;
  // Null comes back only when no text is left; an empty line still returns an empty name.
  if (text == nullptr || *text == 0) return nullptr;
  int n = 0;
  int valueStart = -1;
  const char* p = text;
  for (; *p != 0 && *p != '\r' && *p != '\n'; p++) {
    if (*p == '=' && valueBuffer != nullptr && valueStart < 0) {
      valueStart = n;
      if (hasValue != nullptr) *hasValue = true;
      continue;
    }
    if (n < ScriptValueSize - 1) nameBuffer[n++] = *p;
  }
  nameBuffer[n] = 0;
  if (*p == '\r') {
    p++;
    if (*p == '\n') p++;
  } else if (*p == '\n') {
    p++;
  }
  if (valueBuffer != nullptr) {
    valueBuffer[0] = 0;
    if (valueStart >= 0) {
      if (host != nullptr) {
        host->expandEnvironment(nameBuffer + valueStart, valueBuffer, ScriptValueSize);
      } else {
        copyBounded(valueBuffer, nameBuffer + valueStart, ScriptValueSize);
      }
      nameBuffer[valueStart] = 0;
    }
  }
  return p;
}

// Example: "\"a,b\",c" gives field "a,b" and returns at "c". A doubled quote at the start that
// ends the field is read as an empty quoted field, and a quote with no later partner is kept
// literally. At the end of the text the returned pointer is at the terminator, so the next call
// returns null and leaves its field empty.
const char* splitField(const char* text, char* field) {
  field[0] = 0;
  if (text == nullptr || *text == 0) return nullptr;
  int n = 0;
  auto put = [&](char c) {
    if (n < ScriptValueSize - 1) field[n++] = c;
  };
  bool inQuotes = false;
  const char* p = text;
  while (*p != 0) {
    if (p[0] == '"' && p[1] == '"' && !(p == text && !inQuotes && (p[2] == ',' || p[2] == 0))) {
      put('"');
      p += 2;
    } else if (*p == '"') {
      if (!inQuotes && strchr(p + 1, '"') == nullptr) {
        put('"');
      } else {
        inQuotes = !inQuotes;
      }
      p++;
    } else if (*p == ',' && !inQuotes) {
      field[n] = 0;
      p++;
      while (*p == ' ' || *p == '\t') p++;
      return p;
    } else {
      put(*p++);
    }
  }
  field[n] = 0;
  return p;
}

// Stops at a '}' line, at the end of the text, or when the block is full; '{' lines are skipped
// only while nothing has been added yet.
char* readTextBlock(const char* text) {
  char* block = static_cast<char*>(malloc(ScriptBlockSize));
  if (block == nullptr) return nullptr;
  block[0] = 0;
  char* line = static_cast<char*>(malloc(ScriptValueSize));
  if (line == nullptr) {
    free(block);
    return nullptr;
  }
  size_t length = 0;
  const char* p = text;
  while ((p = readScriptLine(p, line, nullptr, nullptr, nullptr)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    appendBounded(block, line, ScriptBlockSize);
    length = strlen(block);
    while (length > 0 && block[length - 1] == ' ') block[--length] = 0;
    appendBounded(block, "\r\n", ScriptBlockSize);
    length = strlen(block);
    if (length + 1 >= size_t(ScriptBlockSize)) break;
  }
  free(line);
  return block;
}

// Works in place because the output is never longer than the input. Any other backslash sequence
// is copied unchanged.
void unescapeMessage(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

// Every line is split into fields whatever its command, so the fields are ready for Shortcut and
// TempMode.
void runScriptPass(ScriptHost& host, UiHandle window, const char* scriptText, int pass) {
  if (scriptText == nullptr) return;
  LineBuffers* line = static_cast<LineBuffers*>(malloc(sizeof(LineBuffers)));
  if (line == nullptr) endOutOfMemory();
  InstallerSettings& settings = installerSettings();
  bool hasValue = false;
  const char* next = scriptText;
  while ((next = readScriptLine(next, line->name, line->value, &hasValue, &host)) != nullptr) {
    const char* field = line->value;
    // Each call consumes one field; once the value runs out, the remaining fields are left empty.
    for (int i = 0; i < ScriptFieldCount; i++) field = splitField(field, line->fields[i]);
    const char* value = line->value;
    switch (findScriptCommand(line->name)) {
      case CmdDelete:
        if (pass == PassDelete) runDelete(host, value);
        break;
      case CmdText:
        // next points just after the Text line, which is where the block begins. The loop then
        // goes on reading those block lines as commands, and names that match none are skipped.
        if (pass == PassSettings) runText(value, hasValue, next);
        break;
      case CmdTitle:
        if (pass == PassSettings) host.setWindowTitle(window, value);
        break;
      case CmdPath:
        if (pass == PassSettings) runPath(host, window, value);
        break;
      case CmdSilent:
        runSilent(value);
        break;
      case CmdOverwrite:
        runOverwrite(value);
        break;
      case CmdSetup:
        if (pass == PassSetup) runProgramCommand(host, value, false);
        break;
      case CmdTempMode:
        if (pass == PassTempFolder) {
          runTempFolder(host, window, *line);
        } else if (pass == PassEarly) {
          // In the early pass TempMode makes an interactive run unattended but leaves any silent
          // mode already set unchanged.
          if (settings.silentMode == SilentOff) settings.silentMode = SilentUnattended;
          settings.tempMode = true;
        }
        break;
      case CmdLicense:
        if (pass == PassLicense) runLicense(host, window, value, next);
        break;
      case CmdPresetup:
        if (pass == PassPresetup) runProgramCommand(host, value, true);
        break;
      case CmdShortcut:
        if (pass == PassShortcut) runShortcut(host, *line);
        break;
      case CmdSavePath:
        if (pass == PassEarly) settings.savePathEnabled = true;
        break;
      default:  // ExtSign and unknown names
        break;
    }
  }
  free(line);
}

}  // namespace zoq
