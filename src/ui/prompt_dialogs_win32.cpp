// The prompt dialogs and the open-file browser. The dialogs are modal and owned
// by the setup dialog; each procedure passes every message to the localisation
// hook first.
#include "ui/prompt_dialogs_win32.h"

// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <commdlg.h>
#include <shellapi.h>
#include <string.h>

#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/path_utils.h"
#include "fs/user_channel.h"
#include "ui/dialogs_win32.h"
#include "ui/message_table.h"
#include "ui/number_format.h"

namespace zoq {

namespace {

// What a dialog works on while it is open (the prompts are modal, one at a time).
struct PromptState {
  // The file name shown by the password and replace dialogs; showPasswordDialog never leaves it
  // null.
  const char* name;
  // The caller's buffer, which the next-volume and rename dialogs show and then fill in on OK.
  char* buffer;
  // Receives the typed password on OK: at most passwordSize - 1 characters plus a terminator.
  char* password;
  int passwordSize;
  // The size of the archive's file, shown beside the existing file's size in the replace dialog.
  u32 newSize;
  // MS-DOS date in the high word, time in the low word.
  u32 newDosTime;
};
// The show functions fill this just before the dialog opens, and the procedures read it; one
// instance is enough because only one modal prompt is open at a time.
PromptState prompt;

// Flushes pending log lines first, then runs the modal loop owned by the setup dialog;
// DialogBoxParamA returns -1 when the dialog cannot be created.
INT_PTR showDialog(const char* templateName, DLGPROC procedure) {
  flushLogLines();
  return DialogBoxParamA(appInstance(), templateName, dialogWindow(), procedure, 0);
}

// Control 102 shows the file name and edit 101 supplies the password on OK; localizeDialog sees
// every message before the switch does.
INT_PTR CALLBACK passwordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  localizeDialog(window, message, wParam, lParam, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(window, 102, prompt.name);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        GetDlgItemTextA(window, 101, prompt.password, prompt.passwordSize);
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

INT_PTR CALLBACK nextVolumeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  localizeDialog(window, message, wParam, lParam, "ASKNEXTVOL");
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(window, 101, prompt.buffer);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(window, 101, prompt.buffer, PathSize);
          EndDialog(window, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(window, 0);
          return TRUE;
        case 102: {
          // The filter shows files of the volume's own name first.
          char filterName[PathSize];
          // The name part of the current entry serves as both the filter's label and its pattern;
          // if browsing is cancelled, the box keeps its text.
          lstrcpynA(filterName, pointToName(prompt.buffer), PathSize);
          if (browseFile(window, loadMessage(int(Msg::NextVolume)), prompt.buffer, filterName))
            SetDlgItemTextA(window, 101, prompt.buffer);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

// "modified on <date> <time>" of a local file time.
void modifiedLine(const FILETIME& localTime, char* out) {
  SYSTEMTIME st;
  char date[50] = "", time[50] = "";
  // If the conversion fails, date and time stay empty and the line shows only the label.
  if (FileTimeToSystemTime(&localTime, &st)) {
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, date, sizeof(date));
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, sizeof(time));
  }
  wsprintfA(out, "%s %s %s", loadMessage(int(Msg::ModifiedOn)), date, time);
}

void sizeLine(u32 size, char* out) {
  char number[NumberTextSize];
  formatLocaleNumber(size, number);
  wsprintfA(out, "%s %s", number, loadMessage(int(Msg::Bytes)));
}

void initReplace(HWND window) {
  char name[PathSize];
  lstrcpynA(name, prompt.name, PathSize);
  // Forward slashes become backslashes before the shell and find calls receive the name.
  for (char* p = name; *p != 0; p++)
    if (*p == '/') *p = '\\';
  SetDlgItemTextA(window, 101, name);

  SHFILEINFOA info;
  memset(&info, 0, sizeof(info));
  // info is zeroed beforehand, so a failed lookup leaves hIcon null and the icon controls empty.
  SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON);
  SendDlgItemMessageA(window, 102, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(name, &found);
  // When the name cannot be found, only the name and the icon are shown, without the date and size
  // lines.
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  char line[1100];  // wsprintfA writes at most 1,024 characters
  FILETIME local;
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  modifiedLine(local, line);
  SetDlgItemTextA(window, 106, line);
  const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder) {
    // Only the low 32 bits of the existing file's size are shown.
    sizeLine(found.nFileSizeLow, line);
    SetDlgItemTextA(window, 104, line);
  }
  SendDlgItemMessageA(window, 103, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
  FILETIME newTime;
  // The archive's time is local time already.
  if (DosDateTimeToFileTime(HIWORD(prompt.newDosTime), LOWORD(prompt.newDosTime), &newTime)) {
    modifiedLine(newTime, line);
    SetDlgItemTextA(window, 107, line);
  }
  // The new size is left out only when the existing entry is a folder and the new size is 0.
  if (!(isFolder && prompt.newSize == 0)) {
    sizeLine(prompt.newSize, line);
    SetDlgItemTextA(window, 105, line);
  }
}

// Buttons 108–113 map to ReplaceResult values; 113 and Escape both cancel, and any other command
// returns FALSE without ending the dialog.
INT_PTR CALLBACK replaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  localizeDialog(window, message, wParam, lParam, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      initReplace(window);
      return TRUE;
    case WM_COMMAND: {
      int result;
      switch (LOWORD(wParam)) {
        case 108:
          result = ReplaceYes;
          break;
        case 109:
          result = ReplaceNo;
          break;
        case 111:
          result = ReplaceYesToAll;
          break;
        case 110:
          result = ReplaceRename;
          break;
        case 112:
          result = ReplaceNoToAll;
          break;
        case 113:
        case IDCANCEL:
          result = ReplaceCancel;
          break;
        default:
          return FALSE;
      }
      // Controls 102 and 103 share the one icon.
      HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(window, 102, STM_GETICON, 0, 0));
      // The icon is destroyed for every result, before the dialog ends.
      if (icon != nullptr) DestroyIcon(icon);
      EndDialog(window, result);
      return TRUE;
    }
  }
  return FALSE;
}

// Both controls start with the current name; on OK, control 102 is read back into the caller's
// buffer, at most RenameMaxChars characters plus a terminator.
INT_PTR CALLBACK renameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  localizeDialog(window, message, wParam, lParam, "RENAMEDLG");
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(window, 101, prompt.buffer);
      SetDlgItemTextA(window, 102, prompt.buffer);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        SendDlgItemMessageA(window, 102, WM_GETTEXT, RenameMaxChars + 1,
                            reinterpret_cast<LPARAM>(prompt.buffer));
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

}  // namespace

int showPasswordDialog(const char* name, char* password, int size) {
  // A null name is shown as empty text.
  prompt.name = name != nullptr ? name : "";
  prompt.password = password;
  prompt.passwordSize = size;
  return int(showDialog("GETPASSWORD1", passwordProc));
}

int showNextVolumeDialog(char* nameBuffer) {
  prompt.buffer = nameBuffer;
  return int(showDialog("ASKNEXTVOL", nextVolumeProc));
}

int showReplaceDialog(const char* name, u32 newSize, u32 newDosTime) {
  prompt.name = name;
  prompt.newSize = newSize;
  prompt.newDosTime = newDosTime;
  return int(showDialog("REPLACEFILEDLG", replaceProc));
}

int showRenameDialog(char* nameBuffer) {
  prompt.buffer = nameBuffer;
  return int(showDialog("RENAMEDLG", renameProc));
}

void formatLocaleNumber(u32 value, char* out) {
  // Fetched at the first call, and again while the locale gives none.
  static char separator[8];
  // formatNumber uses only the first byte of the separator.
  if (separator[0] == 0) GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof(separator));
  formatNumber(value, separator[0], out);
}

// The filter gets filterName as both label and pattern, then the all-files entry with pattern "*";
// add drops any text that would leave no room for the final terminator. Example: "data.r01" gives
// data.r01, data.r01, the all-files label, *, then an empty entry.
bool browseFile(HWND owner, const char* title, char* file, const char* filterName) {
  // Pairs of name and pattern, ended by an empty entry.
  char filter[PathSize * 2 + 64];
  int n = 0;
  auto add = [&](const char* text) {
    const int length = lstrlenA(text);
    if (n + length + 2 > int(sizeof(filter))) return;
    memcpy(filter + n, text, length + 1);
    n += length + 1;
  };
  if (filterName != nullptr) {
    add(filterName);
    add(filterName);
  }
  add(loadMessage(int(Msg::AllFiles)));
  add("*");
  filter[n] = 0;

  char currentFolder[PathSize];
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof(ofn));
  ofn.lStructSize = 76;  // the size every system version accepts
  ofn.hwndOwner = owner;
  ofn.hInstance = appInstance();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = PathSize;
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  // When file holds only a name, the dialog opens in the current folder.
  if (pointToName(file) == file && GetCurrentDirectoryA(PathSize, currentFolder) > 0)
    ofn.lpstrInitialDir = currentFolder;
  if (GetOpenFileNameA(&ofn)) return true;
  // If the dialog rejects the preset name as invalid, the name is cleared and the dialog is shown
  // once more; a cancel or any other error returns false.
  if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
  file[0] = 0;
  return GetOpenFileNameA(&ofn) != FALSE;
}

}  // namespace zoq
