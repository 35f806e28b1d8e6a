// ScriptHost: every effect of the installer script that reaches the platform
// (dialog controls, questions, environment, registry, shell folders, links,
// programs, folder deletion). The installer implements it over the Win32 calls;
// tests record the calls. The file-system calls have defaults over the fs layer,
// which keeps the Windows contract on both platforms.
#pragma once

#include <stdio.h>

#include "fs/base.h"
#include "fs/installer_settings.h"

namespace zoq {

struct ProgramCommand;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // ExpandEnvironmentStringsA of text into out[size]; a result that does not fit
  // is cut so that it and its terminator fit (out is always terminated).
  virtual void expandEnvironment(const char* text, char* out, int size) = 0;

  // The window's title (SetWindowTextA). window may be null (nothing to do).
  virtual void setWindowTitle(UiHandle window, const char* text) = 0;
  // The text of the destination box (control 101) of the setup dialog.
  virtual void setDestinationText(UiHandle window, const char* text) = 0;
  // Adds an entry to the destination box's list (CB_ADDSTRING).
  virtual void addDestinationChoice(UiHandle window, const char* text) = 0;
  // MessageBoxA(window, question, caption, MB_YESNO | MB_ICONQUESTION): true for Yes.
  virtual bool askYesNo(UiHandle window, const char* question, const char* caption) = 0;
  // EndDialog(window, result).
  virtual void endDialog(UiHandle window, int result) = 0;

  // "ProgramFilesDir" under HKLM "Software\Microsoft\Windows\CurrentVersion" into
  // out[size]; false when the key or value is missing.
  virtual bool programFilesDir(char* out, int size) = 0;
  // Replaces path[PathSize] by the remembered destination for it, if the registry
  // holds one (see savePathValueName); called only while SavePath is in force.
  virtual void savePathRead(char* path) = 0;
  // GetCurrentDirectoryA into out[PathSize]; empty on failure.
  virtual void currentDirectory(char* out) = 0;
  // GetTempPathA into out[PathSize]; false on failure.
  virtual bool tempPath(char* out) = 0;
  // The path of the shell special folder csidl into out[PathSize]; false when it
  // cannot be resolved.
  virtual bool specialFolderPath(int csidl, char* out) = 0;
  // A shell link at linkPath to target; description, arguments and iconFile may be null.
  virtual bool createShortcut(const char* target, const char* linkPath, const char* description,
                              const char* arguments, const char* iconFile) = 0;
  // SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, null).
  virtual void notifyFolderUpdated(const char* folder) = 0;
  // Starts the program of a Setup or Presetup command whose file and parameters
  // have been worked out (post_actions.h) and waits as those rules say.
  virtual void startProgram(const ProgramCommand& command, bool isPresetup) = 0;
  // Deletes a folder with everything in it (SHFileOperationA, FO_DELETE,
  // FOF_NOCONFIRMATION | FOF_SILENT, no window).
  virtual bool deleteFolderTree(const char* path) = 0;
  // MoveFileExA(name, null, MOVEFILE_DELAY_UNTIL_REBOOT).
  virtual bool deleteAtReboot(const char* name) = 0;

  // File-system calls; the defaults go to the fs layer.
  // GetFileAttributesA: sys::InvalidFileAttributes when the name does not exist.
  virtual u32 fileAttributes(const char* name);
  virtual bool setFileAttributes(const char* name, u32 attributes);
  virtual bool deleteFile(const char* name);
  // MoveFileA: fails when the target exists.
  virtual bool moveFile(const char* from, const char* to);
  // GetFullPathNameA into out[PathSize] (relative to the current folder).
  virtual void fullPath(const char* name, char* out);
  // Creates the missing folders of path; its last component is a file name.
  virtual void createFoldersFor(const char* path);
  // The NT version test: 0 outside the NT family, else the major version.
  virtual int ntVersion();
};

// A host whose effects do nothing and whose questions find nothing (no
// expansion, no folders, Yes to every question): the base of hosts that answer
// only the file calls, such as the author's script check and tests.
class InertScriptHost : public ScriptHost {
 public:
  void expandEnvironment(const char* text, char* out, int size) override {
    snprintf(out, size_t(size), "%s", text);
  }
  void setWindowTitle(UiHandle, const char*) override {}
  void setDestinationText(UiHandle, const char*) override {}
  void addDestinationChoice(UiHandle, const char*) override {}
  bool askYesNo(UiHandle, const char*, const char*) override { return true; }
  void endDialog(UiHandle, int) override {}
  bool programFilesDir(char*, int) override { return false; }
  void savePathRead(char*) override {}
  void currentDirectory(char* out) override { out[0] = 0; }
  bool tempPath(char*) override { return false; }
  bool specialFolderPath(int, char*) override { return false; }
  bool createShortcut(const char*, const char*, const char*, const char*, const char*) override {
    return false;
  }
  void notifyFolderUpdated(const char*) override {}
  void startProgram(const ProgramCommand&, bool) override {}
  bool deleteFolderTree(const char*) override { return false; }
  bool deleteAtReboot(const char*) override { return false; }
};

}  // namespace zoq
