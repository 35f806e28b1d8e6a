// zoq: the author's tool. Creates, lists, tests and extracts archives and
// makes installers. This file reads the command and hands over to it.
#include <stdio.h>
#include <string.h>

#include <string>

#include "app/process_end.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/help_text.h"
#include "crypt/password_cipher.h"
#include "fs/installer_settings.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"

#ifndef ZOQ_VERSION
#define ZOQ_VERSION "0"
#endif

namespace {

int runCommand(int argc, char** argv);

}  // namespace

// Whatever the command, no derived key or typed password outlives it in memory.
// A command that met a stop of the library has cleaned up what is its own (the
// files it made, its folders) and returns; the process ends with the stop's code.
int main(int argc, char** argv) {
  const int status = runCommand(argc, argv);
  zoq::endIfStopped();
  zoq::clearPasswordKeyCache();
  zoq::secureWipe(zoq::installerSettings().password, sizeof(zoq::installerSettings().password));
  return status;
}

namespace {

int runCommand(int argc, char** argv) {
  zoq::buildLeadByteTable();
  if (argc < 2) return zoq::usageError("", "no command given");
  const char* command = argv[1];
  if (!strcmp(command, "-h") || !strcmp(command, "--help")) {
    zoq::printMainHelp(stdout);
    return 0;
  }
  if (!strcmp(command, "help")) {
    if (argc < 3) {
      zoq::printMainHelp(stdout);
      return 0;
    }
    const char* help = zoq::commandHelp(argv[2]);
    if (help == nullptr) return zoq::usageError("help", std::string("unknown command '") + argv[2] + "'");
    fputs(help, stdout);
    return 0;
  }
  if (!strcmp(command, "--version")) {
    printf("zoq %s\n", ZOQ_VERSION);
    return 0;
  }
  if (!strcmp(command, "x")) return zoq::runExtract(argc - 2, argv + 2);
  if (!strcmp(command, "t")) return zoq::runTest(argc - 2, argv + 2);
  if (!strcmp(command, "l")) return zoq::runList(argc - 2, argv + 2);
  if (!strcmp(command, "d")) return zoq::runDelete(argc - 2, argv + 2);
  if (!strcmp(command, "a")) return runAdd(argc - 1, argv + 1);
  if (!strcmp(command, "check-script")) return zoq::runCheckScript(argc - 2, argv + 2);
  return zoq::usageError("", std::string("unknown command '") + command + "'");
}

}  // namespace
