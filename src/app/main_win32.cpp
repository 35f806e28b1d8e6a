// Process entry of the installer module. For now it reads its command line and
// ends with exit code 0; the setup dialog takes over here later.
#include <windows.h>

#include "app/command_line.h"
#include "fs/text_conv.h"

using namespace zoq;

static CommandLine commandLine;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  buildLeadByteTable();
  parseCommandLine(GetCommandLineA(), &commandLine);
  char modulePath[PathSize];
  DWORD n = GetModuleFileNameA(nullptr, modulePath, sizeof(modulePath));
  if (n > 0 && n < sizeof(modulePath)) SetEnvironmentVariableA("sfxname", modulePath);
  ExitProcess(0);
}
