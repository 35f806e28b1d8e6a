// The installer module's Win32 user interface, shared by its files: the window
// handles of the running installer, the setup dialog and its helpers, the log
// pane's user channel, the prompts, the HTML view and the shell actions. Only
// the *_win32.cpp files of the module include it.
#pragma once

#include <windows.h>

#include "fs/base.h"
#include "fs/installer_settings.h"

namespace zoq {

class HtmlView;
class ScriptHost;

// Control ids of STARTDLG.
enum SetupControl : int {
  IdDestination = 101,
  IdBrowse = 102,
  IdPane = 103,
  IdProgress = 104,
  IdPicture = 105,
};

// The handles that InstallerSettings keeps for the user interface.
inline HWND dialogWindow() {
  return static_cast<HWND>(installerSettings().dialogWindow);
}
inline HINSTANCE appInstance() {
  return static_cast<HINSTANCE>(installerSettings().appInstance);
}
inline HBITMAP appBitmap() {
  return static_cast<HBITMAP>(installerSettings().appBitmap);
}
inline HICON appIcon() {
  return static_cast<HICON>(installerSettings().appIcon);
}

// The two HTML views that the start-up owns while the setup dialog runs: the
// information pane of STARTDLG and the text of LICENSEDLG. Null outside that time.
struct HtmlViews {
  HtmlView* infoView;
  HtmlView* licenseView;
};
HtmlViews& htmlViews();

// The script's window on the system: dialog controls, questions, registry,
// shell folders, links and programs over the Win32 calls.
ScriptHost& scriptHost();

// The setup dialog STARTDLG.
INT_PTR CALLBACK setupDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Lets the user read the log before a fatal exit: waits until the dialog is closed.
void finalWait();
// The shell's folder browser; folder[PathSize] receives the choice.
bool browseFolder(HWND owner, const char* title, char* folder);
// The open-file dialog; file[PathSize] holds the start name and receives the choice.
bool browseFile(HWND owner, const char* title, char* file, const char* filterName);

// Installs the log pane's user channel (log lines, progress, message pumping,
// cancel state, prompt dialogs) as the process's channel.
void installDialogChannel();
// Dispatches at most one waiting window message.
void pumpOneMessage();

// The licence dialog LICENSEDLG: 1 accepted (or no licence), 0 declined.
INT_PTR CALLBACK licenseDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The hook that every dialog procedure calls first with its template name:
// translates texts and scales the layout from the message block.
void localizeDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* templateName);

// Shell actions around the extraction.
void removeTempFolder();
void savePathWrite(const char* chosenFolder);
void savePathRead(char* path);
bool specialFolderPath(char* buffer, int csidl);
bool createShortcut(const char* target, const char* linkPath, const char* description, const char* arguments,
                    const char* iconFile);

}  // namespace zoq
