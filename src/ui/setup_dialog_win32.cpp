// SetupDialog: the modal dialog STARTDLG. Its initialisation reads the archive
// comment and runs the early script passes, shows the information text and the
// licence, and in the silent modes starts the installation itself. Install
// enters the destination and runs Presetup, Delete, the extraction and
// Shortcut; errors turn the dialog into a log viewer with a Close button.
// Cancel becomes the cancel request that the extraction polls. The licence
// dialog LICENSEDLG runs the script's licence pass as it opens.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#include <stdlib.h>
#include <string.h>

#include "app/install_script.h"
#include "app/process_end.h"
#include "app/sfx_win32.h"
#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "extract/extract_session.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/growable_array.h"
#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "ui/html_view_win32.h"
#include "ui/message_table.h"

namespace zoq {

namespace {

constexpr DWORD RichEditStyle = 0x50A10844;  // WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP |
                                             // ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE
constexpr int RichEditTextLimit = 4194304;

// Puts a rich-edit control with id 103 in the place of the plain EDIT pane, so
// that error lines can be bold and coloured. Without the control the EDIT stays.
void replacePane(HWND dialog) {
  HWND edit = GetDlgItem(dialog, IdPane);
  if (edit == nullptr) return;
  RECT r;
  GetWindowRect(edit, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  SetWindowLongPtrA(edit, GWLP_ID, 0);
  HWND rich =
      CreateWindowExA(0, "RichEdit", "", RichEditStyle, r.left, r.top, r.right - r.left + 1,
                      r.bottom - r.top + 1, dialog, reinterpret_cast<HMENU>(IdPane), appInstance(), nullptr);
  if (rich == nullptr) {
    SetWindowLongPtrA(edit, GWLP_ID, IdPane);
    return;
  }
  SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  DestroyWindow(edit);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, RichEditTextLimit);
}

// Typed paths complete from the file system (shell 5 and later, when the shell's
// light-weight utility library is in the process anyway).
void enablePathCompletion(HWND box) {
  if (ntVersion() < 5) return;
  HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
  if (shlwapi == nullptr) return;
  typedef HRESULT(WINAPI * AutoComplete)(HWND, DWORD);
  AutoComplete autoComplete =
      reinterpret_cast<AutoComplete>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  if (autoComplete == nullptr) return;
  char className[80];
  HWND target = box;
  if (GetClassNameA(box, className, sizeof(className)) == 0 || lstrcmpiA(className, "EDIT") != 0)
    target = FindWindowExA(box, nullptr, "EDIT", nullptr);
  if (target != nullptr) autoComplete(target, 0x10 /* SHACF_FILESYS_ONLY */);
}

// Reads the archive comment of the module into InstallerSettings; errors while
// opening are logged into the pane.
void readComment() {
  InstallerSettings& settings = installerSettings();
  errorReporter().reset();
  ArchiveReader reader;
  const bool opened = reader.openByName(settings.modulePath, nullptr);
  endIfStopped();
  if (!opened) return;
  ByteArray text;
  const bool found = reader.readComment(text, nullptr);
  endIfStopped();
  if (!found) return;
  const int size = int(strlen(reinterpret_cast<const char*>(text.data())));
  char* copy = static_cast<char*>(malloc(size + 1));
  if (copy == nullptr) endOutOfMemory();
  memcpy(copy, text.data(), size + 1);
  settings.commentText = copy;
  settings.commentSize = size;
}

void showInfo(HWND dialog, const char* text) {
  if (HtmlView* view = htmlViews().infoView) view->showText(appInstance(), GetDlgItem(dialog, IdPane), text);
}

// Returns whether the dialog manager is to give the first control the focus (a
// silent installation that ended with errors has put it on Close already).
bool initDialog(HWND dialog) {
  InstallerSettings& settings = installerSettings();
  settings.dialogWindow = dialog;
  if (appIcon() != nullptr) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon()));
  if (appBitmap() != nullptr)
    SendDlgItemMessageA(dialog, IdPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(appBitmap()));
  replacePane(dialog);

  char folder[PathSize];
  if (GetCurrentDirectoryA(PathSize, folder) == 0) folder[0] = 0;
  SetDlgItemTextA(dialog, IdDestination, folder);
  enablePathCompletion(GetDlgItem(dialog, IdDestination));
  settings.logStarted = false;

  readComment();
  ScriptHost& host = scriptHost();
  if (settings.commentSize > 0) runScriptPass(host, dialog, settings.commentText, PassEarly);

  if (!settings.logStarted) {
    char info[8 * MessageTextSize];
    info[0] = 0;
    for (int id = int(Msg::DefaultInfo1); id <= int(Msg::DefaultInfo6); id++) {
      lstrcatA(info, " ");
      lstrcatA(info, loadMessage(id));
    }
    if (settings.silentMode == SilentOff) showInfo(dialog, info);
  }

  if (settings.commentSize > 0) {
    runScriptPass(host, dialog, settings.commentText, PassSettings);
    if (settings.infoText != nullptr && settings.silentMode == SilentOff) {
      showInfo(dialog, settings.infoText);
      free(settings.infoText);
      settings.infoText = nullptr;
    }
    if (settings.silentMode != SilentFull) {
      flushLogLines();
      if (DialogBoxParamA(appInstance(), "LICENSEDLG", dialog, licenseDialogProc, 0) == 0) {
        settings.cancelState = CancelRequested;
        EndDialog(dialog, 1);
        return true;
      }
    }
    runScriptPass(host, dialog, settings.commentText, PassTempFolder);
  }

  if (settings.silentMode == SilentUnattended) EnableWindow(GetDlgItem(dialog, IdDestination), FALSE);
  if (settings.tempMode) {
    EnableWindow(GetDlgItem(dialog, IdBrowse), FALSE);
    EnableWindow(GetDlgItem(dialog, IdDestination), FALSE);
  }
  // What the script passes logged is in the pane before the dialog shows.
  flushLogLines();
  if (settings.silentMode != SilentOff && settings.cancelState == CancelNone) {
    // Silent: the whole installation runs now, before the dialog is first shown.
    // Otherwise the dialog is put on screen first: the modal loop would show it
    // only once its queue runs empty, which the posted Install never lets happen.
    if (settings.silentMode == SilentFull) {
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      ShowWindow(dialog, SW_SHOWNORMAL);
      RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
  }
  return !settings.finished;
}

void enableControls(HWND dialog, BOOL enable) {
  EnableWindow(GetDlgItem(dialog, IdBrowse), enable);
  EnableWindow(GetDlgItem(dialog, IdDestination), enable);
  EnableWindow(GetDlgItem(dialog, IDOK), enable);
}

void showErrorBox(HWND dialog, const char* text) {
  flushLogLines();
  char caption[MessageTextSize];
  loadMessage(int(Msg::Error), caption, sizeof(caption));
  MessageBoxA(dialog, text, caption, MB_ICONEXCLAMATION);
}

void install(HWND dialog) {
  InstallerSettings& settings = installerSettings();
  char destination[PathSize];
  GetDlgItemTextA(dialog, IdDestination, destination, PathSize);
  if (settings.finished) {
    if (settings.fatalFinish) settings.cancelState = CancelClosed;
    EndDialog(dialog, 1);
    return;
  }
  HWND pane = GetDlgItem(dialog, IdPane);
  flushLogLines();
  if (settings.errorCount == 0) {
    SendMessageA(pane, EM_SETSEL, 0, -1);
    SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  SetFocus(pane);

  createPath(destination, nullptr, false);
  if (!SetCurrentDirectoryA(destination)) {
    char text[PathSize + MessageTextSize + 8];
    wsprintfA(text, "\"%s\"\n%s", destination, loadMessage(int(Msg::FolderNotAccessible)));
    errorReporter().setCode(ExitCode::Warning);
    showErrorBox(dialog, text);
    settings.errorCount++;
    EndDialog(dialog, 0);
    return;
  }
  savePathWrite(destination);

  settings.extracting = true;
  enableControls(dialog, FALSE);
  ScriptHost& host = scriptHost();
  runScriptPass(host, dialog, settings.commentText, PassPresetup);
  runScriptPass(host, dialog, settings.commentText, PassDelete);
  {
    // Codes recorded while the comment was read are dropped: the summary sees
    // only what the extraction records.
    errorReporter().reset();
    ExtractOptions options;
    options.addArchive(settings.modulePath, nullptr);
    ExtractSession session;
    session.run(options);
  }
  endIfStopped();
  flushLogLines();
  runScriptPass(host, dialog, settings.commentText, PassShortcut);
  flushLogLines();
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  settings.extracting = false;

  if (settings.errorCount > 0) {
    settings.finished = true;
    SetDlgItemTextA(dialog, IDOK, loadMessage(int(Msg::Close)));
    int id;
    switch (errorReporter().code) {
      case ExitCode::CreateError:
        id = int(Msg::FilesNotCreated);
        break;
      case ExitCode::CrcError:
        id = int(Msg::FilesCorrupt);
        break;
      default:
        id = int(Msg::ErrorsEncountered);
        break;
    }
    showErrorBox(dialog, loadMessage(id));
    // The log is read from its end; Close has the focus.
    SendMessageA(pane, EM_SETSEL, 100000000, 100000000);
    SetFocus(GetDlgItem(dialog, IDOK));
    return;
  }
  EndDialog(dialog, 1);
}

void cancel(HWND dialog) {
  InstallerSettings& settings = installerSettings();
  if (settings.extracting) settings.cancelState = CancelRequested;
  if (!settings.extracting || settings.errorCount == 0) {
    settings.cancelState = CancelClosed;
    EndDialog(dialog, 0);
  }
}

}  // namespace

INT_PTR CALLBACK setupDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  localizeDialog(window, message, wParam, lParam, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      return initDialog(window) ? TRUE : FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          install(window);
          return TRUE;
        case IDCANCEL:
          cancel(window);
          return TRUE;
        case IdBrowse: {
          char folder[PathSize];
          if (browseFolder(window, loadMessage(int(Msg::SelectDestFolder)), folder))
            SetDlgItemTextA(window, IdDestination, folder);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

void finalWait() {
  InstallerSettings& settings = installerSettings();
  HWND dialog = dialogWindow();
  settings.finished = true;
  if (dialog != nullptr) {
    SetDlgItemTextA(dialog, IDOK, loadMessage(int(Msg::Close)));
    // Close ends the wait as well as Cancel does.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  }
  settings.extracting = false;
  settings.fatalFinish = true;
  if (dialog != nullptr) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (settings.commentSize == 0 && !settings.logStarted) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    while (installerSettings().cancelState != CancelClosed) {
      MSG message;
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        WaitMessage();
        continue;
      }
      pumpOneMessage();
    }
  }
  if (settings.tempMode) removeTempFolder();
}

bool browseFolder(HWND owner, const char* title, char* folder) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info;
  memset(&info, 0, sizeof(info));
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  bool chosen = false;
  if (item != nullptr) {
    char path[MAX_PATH];
    chosen = SHGetPathFromIDListA(item, path) != FALSE;
    if (chosen) lstrcpynA(folder, path, PathSize);
    allocator->Free(item);
  }
  allocator->Release();
  return chosen;
}

INT_PTR CALLBACK licenseDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  localizeDialog(window, message, wParam, lParam, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      InstallerSettings& settings = installerSettings();
      if (appBitmap() != nullptr)
        SendDlgItemMessageA(window, 102, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(appBitmap()));
      runScriptPass(scriptHost(), window, settings.commentText, PassLicense);
      if (settings.licenseText == nullptr) {
        // A script without a licence is accepted silently.
        EndDialog(window, 1);
        return TRUE;
      }
      if (HtmlView* view = htmlViews().licenseView)
        view->showText(appInstance(), GetDlgItem(window, 101), settings.licenseText);
      free(settings.licenseText);
      settings.licenseText = nullptr;
      // Accept has the focus, so the text is not shown selected.
      SetFocus(GetDlgItem(window, IDOK));
      return FALSE;
    }
    case WM_CTLCOLORSTATIC:
      // The read-only text reads like a page: window colours, not the dialog's.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 101) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(window, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace zoq
