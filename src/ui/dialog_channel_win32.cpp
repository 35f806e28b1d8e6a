// The installer's user channel: log lines into the rich-edit pane of the setup
// dialog (errors bold and dark red), the progress bar, one dispatched window
// message per report, the cancel state of InstallerSettings, the write-error
// box and the prompt dialogs. Without a setup dialog, lines and progress go
// nowhere.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <commctrl.h>
#include <richedit.h>
#include <string.h>

#include "app/sfx_win32.h"
#include "fs/installer_settings.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/user_channel.h"
#include "ui/html_view_win32.h"
#include "ui/message_table.h"
#include "ui/prompt_dialogs_win32.h"

namespace zoq {

namespace {

constexpr COLORREF ErrorColour = RGB(160, 0, 0);
constexpr int LogLineSize = 1024;

// The text of message id with its "%s" replaced by arg, into a log line.
void formatLine(char* out, int id, const char* arg) {
  formatLoadedMessage(out, LogLineSize, id, arg);
}

void setSelectionFormat(HWND pane, CHARFORMATA& format) {
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void logLine(const char* text, bool isError) {
  InstallerSettings& settings = installerSettings();
  HWND dialog = dialogWindow();
  if (dialog == nullptr) return;
  HWND pane = GetDlgItem(dialog, IdPane);
  if (pane == nullptr) return;
  if (!settings.logStarted) {
    // The first line uncovers the pane for good: the information text goes.
    if (HtmlView* view = htmlViews().infoView) view->destroyWindow();
    ShowWindow(pane, SW_SHOW);
    SetWindowTextA(pane, "");
    settings.logStarted = true;
  }
  SendMessageA(pane, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format;
  memset(&format, 0, sizeof(format));
  format.cbSize = sizeof(format);
  SendMessageA(pane, EM_GETCHARFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = ErrorColour;
    format.dwMask |= CFM_COLOR;
  }
  setSelectionFormat(pane, format);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(pane, EM_SETSEL, 100000000, 100000000);
  if (isError) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    setSelectionFormat(pane, format);
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

class DialogChannel : public UserChannel {
 public:
  void logMessage(int id, const char* arg) override {
    char line[LogLineSize];
    formatLine(line, id, arg);
    logLine(line, false);
  }

  void logError(int id, const char* arg) override {
    char line[LogLineSize];
    formatLine(line, id, arg);
    if (line[0] != 0) logLine(line, true);
  }

  bool cancelled() override { return installerSettings().cancelState != CancelNone; }

  bool askRetryWrite(const char* fileName) override {
    char text[1280];
    formatLine(text, int(Msg::WriteError), fileName);
    char caption[MessageTextSize];
    loadMessage(int(Msg::Error), caption, sizeof(caption));
    return MessageBoxA(dialogWindow(), text, caption, MB_ICONEXCLAMATION | MB_RETRYCANCEL) == IDRETRY;
  }

  void finalWait() override { zoq::finalWait(); }

  void reportProgress(u64 done, u64 total) override {
    if (HWND dialog = dialogWindow())
      SendDlgItemMessageA(dialog, IdProgress, PBM_SETPOS, percentOf(u32(done), u32(total)), 0);
  }

  void pumpMessages() override { pumpOneMessage(); }

  int passwordDialog(const char* name, char* password, int size) override {
    return showPasswordDialog(name, password, size);
  }
  int nextVolumeDialog(char* nameBuffer) override { return showNextVolumeDialog(nameBuffer); }
  int replaceDialog(const char* name, u32 newSize, u32 newDosTime) override {
    return showReplaceDialog(name, newSize, newDosTime);
  }
  int renameDialog(char* nameBuffer) override { return showRenameDialog(nameBuffer); }
};

}  // namespace

void pumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

void installDialogChannel() {
  static DialogChannel channel;
  setUserChannel(&channel);
}

}  // namespace zoq
