// The installer's user channel: log lines into the rich-edit pane of the setup
// dialog (errors bold and dark red), the progress bar, the window messages that
// wait, the cancel state of InstallerSettings, the write-error box and the
// prompt dialogs. Without a setup dialog, lines and progress go nowhere.
//
// The per-file path stays cheap: one insertion into the rich edit, one progress
// message or one look at the queue costs more than creating a small file (a
// round trip to the window system each), so plain lines are gathered and
// inserted together at most every UpdateMs, the bar is told only when its
// position changes, and the queue is emptied at most every PumpMs. The user
// sees the same log, bar and responsiveness; everything gathered is in the pane
// before anything else is shown (a question, a box, the end of the extraction).
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <commctrl.h>
#include <richedit.h>
#include <string.h>

#include "fs/installer_settings.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/user_channel.h"
#include "ui/dialogs_win32.h"
#include "ui/html_view_win32.h"
#include "ui/message_table.h"
#include "ui/prompt_dialogs_win32.h"

namespace zoq {

namespace {

constexpr COLORREF ErrorColour = RGB(160, 0, 0);
constexpr int LogLineSize = 1024;
constexpr DWORD UpdateMs = 100, PumpMs = 25;

// Plain log lines not yet in the pane, each with its line break.
struct PendingLines {
  char text[16 * 1024];
  int size = 0;
  DWORD since = 0;  // when the first of them came
};
PendingLines pending;
DWORD lastPump = 0;
int progressShown = -1;
HWND progressDialog = nullptr;

// The text of message id with its "%s" replaced by arg, into a log line.
void formatLine(char* out, int id, const char* arg) {
  formatLoadedMessage(out, LogLineSize, id, arg);
}

void setSelectionFormat(HWND pane, CHARFORMATA& format) {
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

HWND logPane() {
  HWND dialog = dialogWindow();
  return dialog != nullptr ? GetDlgItem(dialog, IdPane) : nullptr;
}

// Appends text at the end of the pane, plain or in the error format (the line
// break behind an error line is plain again).
void insertText(HWND pane, const char* text, bool isError) {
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
  if (!isError) return;
  SendMessageA(pane, EM_SETSEL, 100000000, 100000000);
  format.dwEffects |= CFE_AUTOCOLOR;
  format.dwEffects &= ~CFE_BOLD;
  setSelectionFormat(pane, format);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void logLine(const char* text, bool isError) {
  InstallerSettings& settings = installerSettings();
  HWND pane = logPane();
  if (pane == nullptr) return;
  if (!settings.logStarted) {
    // The first line uncovers the pane for good: the information text goes.
    if (HtmlView* view = htmlViews().infoView) view->destroyWindow();
    ShowWindow(pane, SW_SHOW);
    SetWindowTextA(pane, "");
    settings.logStarted = true;
  }
  if (isError) {
    flushLogLines();
    insertText(pane, text, true);
    return;
  }
  // A line is at most LogLineSize long, far below the buffer's size.
  const int length = lstrlenA(text);
  if (pending.size + length + 3 > int(sizeof(pending.text))) flushLogLines();
  if (pending.size == 0) pending.since = GetTickCount();
  memcpy(pending.text + pending.size, text, size_t(length));
  memcpy(pending.text + pending.size + length, "\r\n", 3);
  pending.size += length + 2;
  if (GetTickCount() - pending.since >= UpdateMs) flushLogLines();
}

// Dispatches what waits in the queue (a bounded number, so that a flood of
// messages cannot hold the extraction up). A quit message is put back for the
// dialog's own loop, which ends on it.
void pumpWaitingMessages() {
  MSG message;
  for (int i = 0; i < 64 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); i++) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(int(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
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
    flushLogLines();
    char text[1280];
    formatLine(text, int(Msg::WriteError), fileName);
    char caption[MessageTextSize];
    loadMessage(int(Msg::Error), caption, sizeof(caption));
    return MessageBoxA(dialogWindow(), text, caption, MB_ICONEXCLAMATION | MB_RETRYCANCEL) == IDRETRY;
  }

  void finalWait() override {
    flushLogLines();
    zoq::finalWait();
  }

  void reportProgress(u64 done, u64 total) override {
    HWND dialog = dialogWindow();
    if (dialog == nullptr) return;
    const int position = int(percentOf(u32(done), u32(total)));
    if (position == progressShown && dialog == progressDialog) return;
    progressShown = position;
    progressDialog = dialog;
    SendDlgItemMessageA(dialog, IdProgress, PBM_SETPOS, WPARAM(position), 0);
  }

  void pumpMessages() override {
    const DWORD now = GetTickCount();
    if (now - lastPump < PumpMs) return;
    lastPump = now;
    if (pending.size > 0 && now - pending.since >= UpdateMs) flushLogLines();
    pumpWaitingMessages();
  }

  // The prompt dialogs put the gathered lines into the pane before they show.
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

void flushLogLines() {
  if (pending.size == 0) return;
  pending.text[pending.size] = 0;
  pending.size = 0;
  if (HWND pane = logPane()) insertText(pane, pending.text, false);
}

void installDialogChannel() {
  static DialogChannel channel;
  setUserChannel(&channel);
}

}  // namespace zoq
