// The installer script's host over the Win32 calls: the setup dialog's
// controls, the TempMode question, the environment, the registry, the shell's
// folders and links, starting the Setup and Presetup programs, and deleting
// folders.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <shellapi.h>
#include <shlobj.h>
#include <string.h>

#include "app/post_actions.h"
#include "app/script_host.h"
#include "app/sfx_win32.h"
#include "fs/installer_settings.h"

namespace zoq {

namespace {

HWND asWindow(UiHandle window) {
  return static_cast<HWND>(window);
}

// Waits for a started program to end. The dialog is hidden meanwhile and gets
// no messages: they are taken from the queue without being dispatched.
void waitForProgram(HANDLE process) {
  // The dialog is hidden only when it is visible, and shown again only if it was hidden here.
  HWND dialog = dialogWindow();
  const bool hidden = dialog != nullptr && IsWindowVisible(dialog);
  if (hidden) ShowWindow(dialog, SW_HIDE);
  // Gives the program up to 2000 ms to reach its first wait for input before the polling starts.
  WaitForInputIdle(process, 2000);
  // Polls every 100 ms. Each round removes at most one queued message, so the queue keeps draining
  // while the dialog stays silent.
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
  if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
}

class Win32ScriptHost : public ScriptHost {
 public:
  void expandEnvironment(const char* text, char* out, int size) override {
    // n is the size needed including the terminator, or 0 on failure.
    const DWORD n = ExpandEnvironmentStringsA(text, out, DWORD(size));
    // A result that does not fit is cut, never left unterminated.
    if (n == 0 || n > DWORD(size)) lstrcpynA(out, text, size);
    out[size - 1] = 0;
  }
  void setWindowTitle(UiHandle window, const char* text) override {
    if (window != nullptr) SetWindowTextA(asWindow(window), text);
  }
  void setDestinationText(UiHandle window, const char* text) override {
    if (window != nullptr) SetDlgItemTextA(asWindow(window), IdDestination, text);
  }
  void addDestinationChoice(UiHandle window, const char* text) override {
    if (window != nullptr)
      SendDlgItemMessageA(asWindow(window), IdDestination, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  bool askYesNo(UiHandle window, const char* question, const char* caption) override {
    flushLogLines();
    return MessageBoxA(asWindow(window), question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void endDialog(UiHandle window, int result) override {
    if (window != nullptr) EndDialog(asWindow(window), result);
  }
  bool programFilesDir(char* out, int size) override {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
      return false;
    // One byte is held back for the terminator written below. A value larger than size - 1 bytes
    // fails the query, and the method returns false.
    DWORD bytes = DWORD(size - 1);
    const bool found = RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(out), &bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!found) return false;
    // On success bytes is at most size - 1, so a value stored without its own terminator still
    // ends here.
    out[bytes < DWORD(size) ? bytes : DWORD(size - 1)] = 0;
    return true;
  }
  void savePathRead(char* path) override { zoq::savePathRead(path); }
  void currentDirectory(char* out) override {
    const DWORD n = GetCurrentDirectoryA(PathSize, out);
    // A result of PathSize or more is the size needed, meaning nothing was copied.
    if (n == 0 || n >= DWORD(PathSize)) out[0] = 0;
  }
  bool tempPath(char* out) override {
    const DWORD n = GetTempPathA(PathSize, out);
    // On success the length is returned without the terminator, so only 1 to PathSize - 1 counts
    // as success.
    return n > 0 && n < DWORD(PathSize);
  }
  bool specialFolderPath(int csidl, char* out) override { return zoq::specialFolderPath(out, csidl); }
  bool createShortcut(const char* target, const char* linkPath, const char* description,
                      const char* arguments, const char* iconFile) override {
    return zoq::createShortcut(target, linkPath, description, arguments, iconFile);
  }
  void notifyFolderUpdated(const char* folder) override {
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
  }
  void startProgram(const ProgramCommand& command, bool isPresetup) override {
    SHELLEXECUTEINFOA info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    // NOCLOSEPROCESS asks for the process handle that is closed below. FLAG_NO_UI keeps the shell
    // silent on the first attempt.
    info.fMask =
        SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
    // Null asks for the file's default verb.
    info.lpVerb = command.installVerb ? "Install" : nullptr;
    info.lpFile = command.file;
    // Empty parameters are passed as null rather than as an empty string.
    info.lpParameters = command.parameters[0] != 0 ? command.parameters : nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) {
      // The second attempt lets the shell tell the user what went wrong.
      info.fMask &= ~SEE_MASK_FLAG_NO_UI;
      info.lpFile = command.writtenFile;
      // When both attempts fail there is no wait and no pause.
      if (!ShellExecuteExA(&info)) return;
    }
    // hProcess may come back null; then nothing is waited for.
    if (info.hProcess != nullptr) {
      if (programWaits(isPresetup, installerSettings().tempMode)) waitForProgram(info.hProcess);
      CloseHandle(info.hProcess);
    }
    // The pause follows even without a handle: a Setup readme.txt in TempMode sleeps 7000 ms, and
    // any .exe file sleeps not at all.
    const u32 pause = programPauseMs(command.file, isPresetup, installerSettings().tempMode);
    if (pause > 0) Sleep(pause);
  }
  bool deleteFolderTree(const char* path) override {
    char list[PathSize + 1];
    // Copies at most PathSize - 1 characters, so the second zero at strlen + 1 stays within
    // list[PathSize + 1]. That second zero ends the double-zero list that FO_DELETE reads.
    lstrcpynA(list, path, PathSize);
    list[strlen(list) + 1] = 0;
    SHFILEOPSTRUCTA operation;
    memset(&operation, 0, sizeof(operation));
    operation.wFunc = FO_DELETE;
    operation.pFrom = list;
    operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
    return SHFileOperationA(&operation) == 0;
  }
  bool deleteAtReboot(const char* name) override {
    return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
  }
};

}  // namespace

ScriptHost& scriptHost() {
  // One host for the whole process, built on the first call.
  static Win32ScriptHost host;
  return host;
}

}  // namespace zoq
