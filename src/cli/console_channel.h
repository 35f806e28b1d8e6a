// ConsoleChannel: the user channel of `zoq`. Messages are printed in English,
// plain lines on stdout and errors on stderr; progress is a line on a terminal; questions are asked on the
// terminal (the password without echo). Without a terminal every question counts as Cancel. Ctrl-C requests a
// cancel, which the extraction honours at its next step.
#pragma once

#include <string>

#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "fs/user_channel.h"

namespace zoq {

class ConsoleChannel : public UserChannel {
 public:
  ConsoleChannel();
  ~ConsoleChannel() override;

  // `zoq t`: the line of an entry says "Testing" instead of "Extracting".
  bool testMode = false;
  // Quiet: errors only; normal: no line per entry; verbose: every line.
  Verbosity verbosity = Verbosity::Normal;
  // Error lines printed so far, and those of them that blame the password.
  int errorLines = 0;
  int wrongPasswordLines = 0;
  // Ends the progress line before the summary.
  void finishProgress() { progress.clear(); }

  void logMessage(int id, const char* arg) override;
  void logError(int id, const char* arg) override;
  bool cancelled() override;
  bool askRetryWrite(const char* fileName) override;
  void finalWait() override;
  void reportProgress(u64 done, u64 total) override;

  int passwordDialog(const char* name, char* password, int size) override;
  int nextVolumeDialog(char* nameBuffer) override;
  int replaceDialog(const char* name, u32 newSize, u32 newDosTime) override;
  int renameDialog(char* nameBuffer) override;

 private:
  ProgressLine progress{true};
};

// A typed password (command line or terminal: UTF-8 on POSIX systems, ANSI on
// Windows) as the ANSI text the key derivation takes, into out[PasswordSize]. False,
// with out empty, when it is empty, longer than 127 bytes in the ANSI code page, or
// holds characters that code page lacks (the key would depend on a substitute).
bool passwordToAnsi(const char* typed, char* out);
// zoq a: a new password, typed twice on the terminal without echo, into
// out[PasswordSize]. False, after saying why on stderr, without a terminal, when the
// two differ or when the password cannot be used.
bool askNewPassword(char* out);

// A name in the ANSI code page as the console shows it (UTF-8 on POSIX systems).
std::string displayName(const char* ansi);
// A UTF-16 name as the console shows it.
std::string displayName(const wchar16* wide);

}  // namespace zoq
