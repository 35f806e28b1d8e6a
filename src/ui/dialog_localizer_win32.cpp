// The localisation hook of every dialog: mirrors the layout for right-to-left
// translations, scales the dialog and its controls by the percentages of the
// message block, and translates the title and every control text with the
// template name as context.
#include <string.h>

#include "ui/dialogs_win32.h"
#include "ui/message_table.h"

namespace zoq {

namespace {

constexpr int MaxChildren = 512;

ScreenRect screenRect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return ScreenRect{r.left, r.top, r.right, r.bottom};
}

void initDialog(HWND window, const char* templateName) {
  const DialogScale scale = dialogScale(templateName);
  const ScreenRect outer = screenRect(window);
  RECT client;
  GetClientRect(window, &client);
  int dx = (outer.right - outer.left + 1) - client.right;
  int dy = (outer.bottom - outer.top + 1) - client.bottom;
  if (scale.on()) {
    int width, height;
    scaledDialogSize(scale, client.right, client.bottom, dx, dy, &width, &height);
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  }

  char text[DialogTextSize];
  GetWindowTextA(window, text, sizeof(text));
  translateText(text, text, sizeof(text), DialogKind, templateName);
  SetWindowTextA(window, text);

  dy -= GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(window, GW_CHILD);
  HWND child = first;
  for (int i = 0; child != nullptr && i < MaxChildren; i++) {
    if (GetWindowTextA(child, text, sizeof(text)) > 0) {
      translateText(text, text, sizeof(text), DialogKind, templateName);
      SetWindowTextA(child, text);
    }
    if (scale.on()) {
      const ChildPlacement p = scaledChildPlacement(scale, outer, screenRect(child), dx, dy);
      SetWindowPos(child, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

void localizeDialog(HWND window, UINT message, WPARAM, LPARAM, const char* templateName) {
  switch (message) {
    case WM_SETFONT:
      if (messageTable().rtl)
        SetWindowLongPtrA(window, GWL_EXSTYLE, GetWindowLongPtrA(window, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
      break;
    case WM_INITDIALOG:
      initDialog(window, templateName);
      break;
  }
}

}  // namespace zoq
