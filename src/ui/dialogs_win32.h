// The installer module's Win32 user interface, shared by its files: the window
// handles of the running installer, the setup and licence dialogs, the log
// pane's user channel, the prompts, the localisation hook and the HTML views.
// Only the module's *_win32.cpp files include it.
#pragma once

// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on

#include "fs/base.h"
#include "fs/installer_settings.h"

namespace zoq {

class HtmlView;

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
// Puts the log lines the channel has gathered into the pane; anything that shows
// the pane or asks the user calls it first.
void flushLogLines();

// The licence dialog LICENSEDLG: 1 accepted (or no licence), 0 declined.
INT_PTR CALLBACK licenseDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The hook that every dialog procedure calls first with its template name:
// translates texts and scales the layout from the message block.
void localizeDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* templateName);

}  // namespace zoq
