// The console side of `zoq`. Questions read one line from the terminal itself
// (not from stdin, which may carry data), so a piped run never blocks on them.
#include "cli/console_channel.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "cli/terminal.h"
#include "crypt/password_cipher.h"
#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

void onInterrupt(int) {
  installerSettings().cancelState = CancelRequested;
}

void wipeLine(std::string& line) {
  if (!line.empty()) secureWipe(&line[0], line.size());
  line.clear();
}

// A typed line into an ANSI name buffer: the terminal speaks UTF-8 on POSIX systems.
void typedToAnsi(const std::string& line, char* out) {
#ifdef _WIN32
  snprintf(out, PathSize, "%s", line.c_str());
#else
  wchar16 wide[PathSize];
  utf8ToWide(line.c_str(), wide, PathSize);
  if (!wideToAnsi(wide, out, PathSize)) snprintf(out, PathSize, "%s", line.c_str());
#endif
}

// The message text with the argument, names shown as the console shows them.
std::string messageText(int id, const char* arg) {
  const std::string shown = displayName(arg != nullptr ? arg : "");
  char text[4096];
  formatMessage(text, sizeof(text), id, shown.c_str());
  return text;
}

}  // namespace

std::string displayName(const wchar16* wide) {
  std::string out;
  for (const wchar16* p = wide; *p != 0; p++) {
    u32 c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      p++;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    // Control characters in names are shown, never sent to the terminal.
    if (c < 0x20 || c == 0x7F) c = '?';
    u8 bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), size_t(encodeUtf8(c, bytes)));
  }
  return out;
}

std::string displayName(const char* ansi) {
#ifdef _WIN32
  std::string out(ansi);
  for (char& c : out)
    if (u8(c) < 0x20 || c == 0x7F) c = '?';
  return out;
#else
  wchar16 wide[4096];
  if (!ansiToWide(ansi, wide, 4096)) return std::string(ansi);
  return displayName(wide);
#endif
}

ConsoleChannel::ConsoleChannel() {
#ifdef _WIN32
  signal(SIGINT, onInterrupt);
#else
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = onInterrupt;  // no SA_RESTART: a waiting question ends
  sigaction(SIGINT, &action, nullptr);
#endif
}

ConsoleChannel::~ConsoleChannel() = default;

void ConsoleChannel::logMessage(int id, const char* arg) {
  // The lines per entry and per volume only when asked for; other notes unless quiet.
  if (verbosity == Verbosity::Quiet ||
      (verbosity == Verbosity::Normal && (id == int(Msg::Extracting) || id == int(Msg::ExtractingFrom))))
    return;
  progress.clear();
  std::string text;
  if (testMode && id == int(Msg::Extracting))
    text = "Testing " + displayName(arg != nullptr ? arg : "");
  else
    text = messageText(id, arg);
  // Lines reach a terminal at once (line buffering); into a file or pipe they go in
  // blocks. Errors, questions and the exit flush what is pending first.
  printf("%s\n", text.c_str());
}

void ConsoleChannel::logError(int id, const char* arg) {
  const std::string text = messageText(id, arg);
  if (text.empty()) return;
  errorLines++;
  if (id == int(Msg::EncryptedCrcFailed) || id == int(Msg::WrongPassword)) wrongPasswordLines++;
  progress.clear();
  fflush(stdout);
  fprintf(stderr, "%s\n", text.c_str());
}

bool ConsoleChannel::cancelled() {
  return installerSettings().cancelState != CancelNone;
}

bool ConsoleChannel::askRetryWrite(const char* fileName) {
  progress.clear();
  std::string line;
  const std::string prompt = messageText(int(Msg::WriteError), fileName) + "\nRetry? [r]etry, [c]ancel: ";
  return readTerminalLine(prompt.c_str(), true, line) && (line == "r" || line == "R");
}

void ConsoleChannel::finalWait() {
  // The process ends next: no derived key or typed password outlives it in memory.
  clearPasswordKeyCache();
  secureWipe(installerSettings().password, sizeof(installerSettings().password));
  progress.clear();
  fflush(stdout);
  fflush(stderr);
}

void ConsoleChannel::reportProgress(u64 done, u64 total) {
  if (verbosity != Verbosity::Quiet) progress.update(done, total);
}

bool passwordToAnsi(const char* typed, char* out) {
  out[0] = 0;
  if (typed == nullptr || typed[0] == 0 || strlen(typed) > 4 * PasswordSize) return false;
  wchar16 wide[4 * PasswordSize + 1];
  wchar16 back[4 * PasswordSize + 1];
  char ansi[8 * PasswordSize];
  bool ok;
#ifdef _WIN32
  // Already ANSI; it only has to fit.
  ok = strlen(typed) < size_t(PasswordSize);
  if (ok) snprintf(ansi, sizeof(ansi), "%s", typed);
  (void)wide, (void)back;
#else
  utf8ToWide(typed, wide, int(sizeof(wide) / sizeof(wide[0])));
  ok = wideToAnsi(wide, ansi, int(sizeof(ansi))) && strlen(ansi) < size_t(PasswordSize) &&
       ansiToWide(ansi, back, int(sizeof(back) / sizeof(back[0])));
  for (int i = 0; ok; i++) {
    if (wide[i] != back[i]) ok = false;
    if (wide[i] == 0) break;
  }
#endif
  if (ok) memcpy(out, ansi, strlen(ansi) + 1);  // fits: checked above
  secureWipe(wide, sizeof(wide));
  secureWipe(back, sizeof(back));
  secureWipe(ansi, sizeof(ansi));
  return ok;
}

bool askNewPassword(char* out) {
  out[0] = 0;
  std::string first, second;
  if (!readTerminalLine("Enter password: ", false, first)) {
    fprintf(stderr, "zoq: a password is needed and there is no terminal to ask (give it with -p)\n");
    return false;
  }
  const bool typedTwice = readTerminalLine("Enter password again: ", false, second);
  const bool same = typedTwice && first == second;
  const bool usable = same && passwordToAnsi(first.c_str(), out);
  wipeLine(first);
  wipeLine(second);
  if (!typedTwice) return false;
  if (!same) {
    fprintf(stderr, "zoq: the passwords differ\n");
    return false;
  }
  if (!usable) fprintf(stderr, "zoq: the password must have 1 to 127 characters of the ANSI code page\n");
  return usable;
}

int ConsoleChannel::passwordDialog(const char* name, char* password, int size) {
  progress.clear();
  std::string line;
  const std::string prompt = "Enter password for " + displayName(name != nullptr ? name : "") + ": ";
  if (!readTerminalLine(prompt.c_str(), false, line)) {
    fprintf(stderr, "zoq: a password is needed (give it with -p)\n");
    return 0;
  }
  // A password the ANSI code page cannot hold counts as nothing typed.
  char ansi[PasswordSize] = {};
  if (!line.empty() && !passwordToAnsi(line.c_str(), ansi))
    fprintf(stderr, "zoq: the password must have 1 to 127 characters of the ANSI code page\n");
  wipeLine(line);
  snprintf(password, size_t(size), "%s", ansi);
  secureWipe(ansi, sizeof(ansi));
  return 1;
}

int ConsoleChannel::nextVolumeDialog(char* nameBuffer) {
  progress.clear();
  std::string line;
  const std::string prompt = "Next volume is required: " + displayName(nameBuffer) +
                             "\nPress Enter to try again or type another name (Ctrl-D cancels): ";
  if (!readTerminalLine(prompt.c_str(), true, line)) return 0;
  if (!line.empty()) typedToAnsi(line, nameBuffer);
  return 1;
}

int ConsoleChannel::replaceDialog(const char* name, u32 newSize, u32 newDosTime) {
  (void)newDosTime;
  progress.clear();
  const std::string shown = displayName(name);
  char prompt[PathSize + 256];
  snprintf(prompt, sizeof(prompt),
           "The following file already exists: %s\nReplace it with the one of %u bytes? "
           "[y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel: ",
           shown.c_str(), newSize);
  for (;;) {
    std::string line;
    if (!readTerminalLine(prompt, true, line)) {
      fprintf(stderr, "zoq: %s exists and there is no terminal to ask (use -y or -n)\n", shown.c_str());
      return ReplaceCancel;
    }
    if (line == "y") return ReplaceYes;
    if (line == "n") return ReplaceNo;
    if (line == "A") return ReplaceYesToAll;
    if (line == "N") return ReplaceNoToAll;
    if (line == "r") return ReplaceRename;
    if (line == "c") return ReplaceCancel;
  }
}

int ConsoleChannel::renameDialog(char* nameBuffer) {
  std::string line;
  const std::string prompt = "Rename " + displayName(nameBuffer) + " to: ";
  if (!readTerminalLine(prompt.c_str(), true, line) || line.empty()) return 0;
  typedToAnsi(line, nameBuffer);
  return 1;
}

}  // namespace zoq
