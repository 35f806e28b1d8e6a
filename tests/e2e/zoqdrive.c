/* A small driver for the installer's dialogs under Wine: finds a visible
   top-level window by its exact title (waiting up to 30 s for it) and clicks a
   button, sets or reads a control's text. Messages go to the window directly,
   so no keyboard focus is needed.
     zoqdrive wait TITLE              exit 0 when the window shows, 1 otherwise
     zoqdrive click TITLE ID          WM_COMMAND with the button's id
     zoqdrive settext TITLE ID TEXT   WM_SETTEXT on the control
     zoqdrive gettext TITLE ID        prints the control's text (UTF-8; ID 0: the title)
     zoqdrive rect TITLE ID           prints the window rectangle (screen) and the client
                                      size of the control (ID 0: the window itself):
                                      LEFT TOP RIGHT BOTTOM CLIENTWIDTH CLIENTHEIGHT
     zoqdrive exstyle TITLE ID        prints the extended style in hex (ID 0: the window)
     zoqdrive texts TITLE             prints the text of every control, one a line
     zoqdrive handle TITLE            prints the window's handle (for xwd) */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static HWND waitWindow(const char* title) {
  for (int i = 0; i < 300; i++) {
    HWND w = FindWindowA(NULL, title);
    if (w != NULL && IsWindowVisible(w)) {
      Sleep(300); /* let it finish painting */
      return w;
    }
    Sleep(100);
  }
  return NULL;
}

/* The window's text in UTF-8 on its own line. */
static void printUtf8(HWND window) {
  static WCHAR text[65536];
  static char utf8[3 * 65536];
  text[0] = 0;
  SendMessageW(window, WM_GETTEXT, 65536, (LPARAM)text);
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), NULL, NULL);
  printf("%s\n", utf8);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HWND w = waitWindow(argv[2]);
  if (w == NULL) {
    fprintf(stderr, "no window \"%s\"\n", argv[2]);
    return 1;
  }
  const char* command = argv[1];
  if (strcmp(command, "wait") == 0) return 0;
  if (strcmp(command, "handle") == 0) {
    printf("%lu\n", (unsigned long)(ULONG_PTR)w);
    return 0;
  }
  if (strcmp(command, "texts") == 0) {
    for (HWND c = GetWindow(w, GW_CHILD); c != NULL; c = GetWindow(c, GW_HWNDNEXT)) {
      printUtf8(c);
    }
    return 0;
  }
  if (argc < 4) return 2;
  int id = atoi(argv[3]);
  HWND control = id == 0 ? w : GetDlgItem(w, id);
  if (strcmp(command, "click") == 0) {
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control);
    return 0;
  }
  if (control == NULL) return 1;
  if (strcmp(command, "settext") == 0 && argc >= 5) {
    SendMessageA(control, WM_SETTEXT, 0, (LPARAM)argv[4]);
    return 0;
  }
  if (strcmp(command, "gettext") == 0) {
    printUtf8(control);
    return 0;
  }
  if (strcmp(command, "rect") == 0) {
    RECT r, c;
    GetWindowRect(control, &r);
    GetClientRect(control, &c);
    printf("%ld %ld %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom, c.right, c.bottom);
    return 0;
  }
  if (strcmp(command, "exstyle") == 0) {
    printf("%08lx\n", (unsigned long)GetWindowLongA(control, GWL_EXSTYLE));
    return 0;
  }
  return 2;
}
