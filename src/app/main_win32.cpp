// Process entry of the installer module: reads the command line, publishes the
// module's path as "sfxname", loads what the dialogs need and the message block,
// runs the setup dialog STARTDLG, then runs the script's Setup pass, cleans up
// and ends the process with the error reporter's code.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <stdlib.h>

#include <new>

#include "app/command_line.h"
#include "app/install_script.h"
#include "app/process_end.h"
#include "app/sfx_win32.h"
#include "crypt/password_cipher.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"
#include "ui/html_view_win32.h"
#include "ui/message_table.h"

using namespace zoq;

namespace {

// What the start-up loads for the controls, released at the end.
struct UiLibraries {
  HMODULE richEdit1;
  HMODULE richEdit2;
  IMalloc* shellAllocator;
};
UiLibraries libraries;

int loadStringTableText(int id, char* out, int size) {
  return LoadStringA(appInstance(), UINT(id), out, size);
}

void loadUiLibraries() {
  libraries.richEdit1 = LoadLibraryA("riched32.dll");
  libraries.richEdit2 = LoadLibraryA("riched20.dll");
  InitCommonControls();
  if (HMODULE comctl = LoadLibraryA("COMCTL32.DLL")) {
    typedef BOOL(WINAPI * InitEx)(const INITCOMMONCONTROLSEX*);
    InitEx initEx =
        reinterpret_cast<InitEx>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    if (initEx != nullptr) {
      INITCOMMONCONTROLSEX controls = {8, 0x7FF};
      initEx(&controls);
    }
    FreeLibrary(comctl);
  }
  if (FAILED(SHGetMalloc(&libraries.shellAllocator))) libraries.shellAllocator = nullptr;
}

void destroyView(HtmlView* view) {
  if (view == nullptr) return;
  view->~HtmlView();
  free(view);
}

void freeUiLibraries() {
  if (libraries.richEdit1 != nullptr) FreeLibrary(libraries.richEdit1);
  if (libraries.richEdit2 != nullptr) FreeLibrary(libraries.richEdit2);
  if (libraries.shellAllocator != nullptr) libraries.shellAllocator->Release();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  InstallerSettings& settings = installerSettings();
  buildLeadByteTable();

  CommandLine commandLine;
  parseCommandLine(GetCommandLineA(), &commandLine);
  lstrcpynA(settings.commandTail, commandLine.commandTail, PathSize);
  settings.silentMode = commandLine.silentMode;
  settings.silentSwitch = commandLine.silentSwitch;

  const DWORD n = GetModuleFileNameA(nullptr, settings.modulePath, PathSize);
  if (n == 0 || n >= DWORD(PathSize)) settings.modulePath[0] = 0;
  SetEnvironmentVariableA("sfxname", settings.modulePath);

  HINSTANCE instance = GetModuleHandleA(nullptr);
  settings.appInstance = instance;
  settings.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
  settings.appBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(101));

  loadUiLibraries();
  setStringTableLookup(loadStringTableText);
  loadMessageBlock(settings.modulePath, settings.modulePath,
                   FindResourceA(instance, "RTL", RT_DIALOG) != nullptr);

  HtmlView* infoView = static_cast<HtmlView*>(malloc(sizeof(HtmlView)));
  HtmlView* licenseView = static_cast<HtmlView*>(malloc(sizeof(HtmlView)));
  if (infoView != nullptr) infoView = new (infoView) HtmlView;
  if (licenseView != nullptr) licenseView = new (licenseView) HtmlView;
  htmlViews().infoView = infoView;
  htmlViews().licenseView = licenseView;

  installDialogChannel();
  // Without the dialog nothing ran (the installation starts from it, silent or not):
  // that is a failure, and Setup must not run over files that are not there.
  if (DialogBoxParamA(instance, "STARTDLG", nullptr, setupDialogProc, 0) == -1) {
    errorReporter().setCode(ExitCode::FatalError);
    settings.errorCount++;
  }
  endIfStopped();

  settings.dialogWindow = nullptr;
  htmlViews().infoView = nullptr;
  htmlViews().licenseView = nullptr;
  if (settings.cancelState == CancelNone && settings.errorCount == 0)
    runScriptPass(scriptHost(), nullptr, settings.commentText, PassSetup);
  destroyView(licenseView);
  destroyView(infoView);
  freeUiLibraries();
  if (settings.tempMode) removeTempFolder();
  clearPasswordKeyCache();
  secureWipe(settings.password, sizeof(settings.password));
  if (settings.commentSize > 0) {
    free(settings.commentText);
    settings.commentText = nullptr;
  }
  if (appIcon() != nullptr) DestroyIcon(appIcon());
  if (appBitmap() != nullptr) DeleteObject(appBitmap());
  if (errorReporter().code == ExitCode::Success && settings.cancelState != CancelNone)
    errorReporter().setCode(ExitCode::UserBreak);
  settings.cancelState = CancelClosed;
  ExitProcess(UINT(errorReporter().code));
}

namespace zoq {

HtmlViews& htmlViews() {
  static HtmlViews views;
  return views;
}

}  // namespace zoq
