// The terminal on Windows: the console, in its own code page, turned into ANSI.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on
#include <io.h>
#include <stdio.h>

#include "cli/terminal.h"
#include "fs/installer_settings.h"
#include "fs/secure_wipe.h"

namespace zoq {

bool readTerminalLine(const char* prompt, bool echo, std::string& line) {
  fflush(stdout);  // the lines before the question come first
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!_isatty(_fileno(stdin)) || !GetConsoleMode(in, &mode)) return false;
  fputs(prompt, stderr);
  fflush(stderr);
  if (!echo) SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
  char buffer[1024];
  const bool ok = fgets(buffer, sizeof(buffer), stdin) != nullptr;
  if (!echo) {
    SetConsoleMode(in, mode);
    fputs("\n", stderr);
  }
  if (!ok || installerSettings().cancelState != CancelNone) return false;
  // The console delivers its own code page (usually the OEM one); the rest of the
  // program, the key derivation included, takes ANSI text.
  wchar16 wide[sizeof(buffer)];
  char ansi[4 * sizeof(buffer)];
  const int units = MultiByteToWideChar(GetConsoleCP(), 0, buffer, -1, reinterpret_cast<wchar_t*>(wide),
                                        int(sizeof(buffer)));
  const bool converted = units > 0 && WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(wide),
                                                          -1, ansi, int(sizeof(ansi)), nullptr, nullptr) > 0;
  line.reserve(sizeof(ansi));  // one allocation: no stray copies of a password
  line = converted ? ansi : buffer;
  secureWipe(buffer, sizeof(buffer));
  secureWipe(wide, sizeof(wide));
  secureWipe(ansi, sizeof(ansi));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

}  // namespace zoq
