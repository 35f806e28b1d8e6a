// zoq: the author's tool. Creates, lists, tests and extracts archives and
// makes installers. This file reads the command and hands over to it.
#include <stdio.h>
#include <string.h>

#include "cli/commands.h"
#include "crypt/password_cipher.h"
#include "fs/secure_wipe.h"
#include "fs/installer_settings.h"
#include "fs/text_conv.h"

#ifndef ZOQ_VERSION
#define ZOQ_VERSION "0"
#endif

namespace {

const char usageText[] =
    "usage: zoq COMMAND [OPTIONS] ARCHIVE [FILES...]\n"
    "\n"
    "commands:\n"
    "  a ARCHIVE FILES...   add files to a new archive\n"
    "  l ARCHIVE            list the entries and the comment\n"
    "  t ARCHIVE            test the entries\n"
    "  x ARCHIVE            extract the entries\n"
    "  check-script SCRIPT [FILES...]  check an installer script without packing\n"
    "\n"
    "options:\n"
    "  -m0 .. -m5           method: stored .. best compression (a)\n"
    "  --solid              solid archive (a)\n"
    "  --ppm[=ORDER[:MB]]   pack with the context model instead of LZ (a)\n"
    "  -p PASSWORD          password (a, x, t, l)\n"
    "  --encrypt            encrypt, asking for the password (a)\n"
    "  --encrypt-headers    encrypt the headers too (a)\n"
    "  -v SIZE              make volumes of SIZE bytes (a)\n"
    "  --comment FILE       archive comment, the installer script (a)\n"
    "  --sfx MODULE         prepend the installer module (a)\n"
    "  -o DIR               destination folder (x)\n"
    "  -y                   replace existing files (x)\n"
    "  -n                   keep existing files (x)\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n";

int usage(FILE* to, int status) {
  fputs(usageText, to);
  return status;
}

}  // namespace

namespace {

int runCommand(int argc, char** argv);

}  // namespace

// Whatever the command, no derived key or typed password outlives it in memory.
int main(int argc, char** argv) {
  const int status = runCommand(argc, argv);
  zoq::clearPasswordKeyCache();
  zoq::secureWipe(zoq::installerSettings().password, sizeof(zoq::installerSettings().password));
  return status;
}

namespace {

int runCommand(int argc, char** argv) {
  zoq::buildLeadByteTable();
  if (argc < 2) return usage(stderr, 2);
  const char* command = argv[1];
  if (!strcmp(command, "-h") || !strcmp(command, "--help") || !strcmp(command, "help"))
    return usage(stdout, 0);
  if (!strcmp(command, "--version")) {
    printf("zoq %s\n", ZOQ_VERSION);
    return 0;
  }
  if (!strcmp(command, "x")) return zoq::runExtract(argc - 2, argv + 2);
  if (!strcmp(command, "t")) return zoq::runTest(argc - 2, argv + 2);
  if (!strcmp(command, "l")) return zoq::runList(argc - 2, argv + 2);
  if (!strcmp(command, "a")) return runAdd(argc - 1, argv + 1);
  if (!strcmp(command, "check-script")) return zoq::runCheckScript(argc - 2, argv + 2);
  fprintf(stderr, "zoq: unknown command '%s'\n", command);
  return usage(stderr, 2);
}

}  // namespace
