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
     zoqdrive handle TITLE            prints the window's handle (for xwd)
     zoqdrive enabled TITLE ID        prints 1 when the control is enabled, 0 when not
     zoqdrive clickwhen TITLE FIRST PANE TEXT ID
                                      clicks FIRST, then clicks ID as soon as control
                                      PANE's text holds TEXT (polled every 5 ms for up
                                      to 30 s; exit 1 if it never does)
     zoqdrive formats TITLE ID        for every non-empty line of a rich-edit control:
                                      "bold" or "plain", the colour as RRGGBB or "auto"
                                      (or "mixed" when the line is not uniform), the text
   The rich-edit queries take pointers, so they run on memory lent by the
   control's own process.
   One command needs no window; the installer starts it as a Setup or Presetup
   program to show where and when it ran:
     zoqdrive probe MS OUTFILE NAME...
                                      sleeps MS, then writes into OUTFILE the current
                                      folder and, per NAME, "NAME yes" or "NAME no" for
                                      whether it exists there; a NAME "window:TITLE"
                                      asks whether a window of that title is visible */
#include <richedit.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static int probe(int argc, char** argv) {
  if (argc < 4) return 2;
  Sleep((DWORD)atoi(argv[2]));
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof(folder), folder);
  /* Written under another name and then renamed: the file appears complete. */
  char partial[MAX_PATH + 8];
  snprintf(partial, sizeof(partial), "%s.part", argv[3]);
  FILE* f = fopen(partial, "w");
  if (f == NULL) return 1;
  fprintf(f, "%s\n", folder);
  for (int i = 4; i < argc; i++) {
    BOOL yes;
    if (strncmp(argv[i], "window:", 7) == 0) {
      HWND window = FindWindowA(NULL, argv[i] + 7);
      yes = window != NULL && IsWindowVisible(window);
    } else {
      yes = GetFileAttributesA(argv[i]) != INVALID_FILE_ATTRIBUTES;
    }
    fprintf(f, "%s %s\n", argv[i], yes ? "yes" : "no");
  }
  fclose(f);
  return MoveFileExA(partial, argv[3], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

static BOOL paneHolds(HWND pane, const char* text) {
  static char buffer[1 << 20];
  buffer[0] = 0;
  SendMessageA(pane, WM_GETTEXT, sizeof(buffer), (LPARAM)buffer);
  return strstr(buffer, text) != NULL;
}

/* The character format and text of each line of a rich-edit control in
   another process, through a buffer allocated in that process. */
static int printFormats(HWND pane) {
  DWORD pid = 0;
  GetWindowThreadProcessId(pane, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process == NULL) return 1;
  const SIZE_T size = 65536;
  char* remote = VirtualAllocEx(process, NULL, size, MEM_COMMIT, PAGE_READWRITE);
  if (remote == NULL) return 1;
  int lines = (int)SendMessageA(pane, EM_GETLINECOUNT, 0, 0);
  for (int i = 0; i < lines; i++) {
    int start = (int)SendMessageA(pane, EM_LINEINDEX, i, 0);
    int length = (int)SendMessageA(pane, EM_LINELENGTH, start, 0);
    if (start < 0 || length <= 0 || length >= 4096) continue;
    SendMessageA(pane, EM_SETSEL, start, start + length);
    CHARFORMATA format;
    memset(&format, 0, sizeof(format));
    format.cbSize = sizeof(format);
    WriteProcessMemory(process, remote, &format, sizeof(format), NULL);
    SendMessageA(pane, EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)remote);
    ReadProcessMemory(process, remote, &format, sizeof(format), NULL);
    char text[4096] = "";
    int n = (int)SendMessageA(pane, EM_GETSELTEXT, 0, (LPARAM)(remote + 1024));
    if (n > 0 && n < (int)sizeof(text)) {
      ReadProcessMemory(process, remote + 1024, text, (SIZE_T)n, NULL);
      text[n] = 0;
    }
    char colour[16];
    if (!(format.dwMask & CFM_COLOR))
      strcpy(colour, "mixed");
    else if (format.dwEffects & CFE_AUTOCOLOR)
      strcpy(colour, "auto");
    else
      snprintf(colour, sizeof(colour), "%02X%02X%02X", GetRValue(format.crTextColor),
               GetGValue(format.crTextColor), GetBValue(format.crTextColor));
    const char* weight = !(format.dwMask & CFM_BOLD)     ? "mixed"
                         : (format.dwEffects & CFE_BOLD) ? "bold"
                                                         : "plain";
    printf("%s %s %s\n", weight, colour, text);
  }
  SendMessageA(pane, EM_SETSEL, 100000000, 100000000);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "probe") == 0) return probe(argc, argv);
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
  if (strcmp(command, "enabled") == 0) {
    printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
    return 0;
  }
  if (strcmp(command, "formats") == 0) return printFormats(control);
  if (strcmp(command, "clickwhen") == 0 && argc >= 7) {
    HWND pane = GetDlgItem(w, atoi(argv[4]));
    int second = atoi(argv[6]);
    if (pane == NULL) return 1;
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control);
    for (int i = 0; i < 6000; i++) {
      if (paneHolds(pane, argv[5])) {
        PostMessageA(w, WM_COMMAND, MAKEWPARAM(second, BN_CLICKED), (LPARAM)GetDlgItem(w, second));
        return 0;
      }
      Sleep(5);
    }
    return 1;
  }
  if (strcmp(command, "exstyle") == 0) {
    printf("%08lx\n", (unsigned long)GetWindowLongA(control, GWL_EXSTYLE));
    return 0;
  }
  return 2;
}
