// `zoq check-script`: checks an installer script without packing anything. The
// findings are those `zoq a --sfx` prints; with FILES, programs and shortcut
// targets are looked for among what those files would make of the archive.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/help_text.h"
#include "fs/text_conv.h"
#include "pack/installer_code_page.h"
#include "pack/script_check.h"
#include "pack/source_tree.h"

namespace zoq {

// Checks an installer script without packing anything: it reads the options, loads the first
// operand as the script, and, when more operands follow, scans them into a SourceTree whose entry
// names the script is checked against. Each finding is printed in the format zoq a uses, never as
// strict. Returns 0 with no findings, 1 with any, and 2 on a bad code page, an unreadable script
// or a failed scan.
int runCheckScript(int argc, char** argv) {
  std::vector<const char*> operands;
  for (int i = 0; i < argc; i++) {
    std::string why;
    if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
      fputs(commandHelp("check-script"), stdout);
      return 0;
    } else if (!strcmp(argv[i], "--code-page") && i + 1 < argc) {
      if (!selectInstallerCodePage(u32(strtoul(argv[++i], nullptr, 10)), why)) {
        fprintf(stderr, "zoq check-script: %s\n", why.c_str());
        return 2;
      }
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.empty()) return usageError("check-script", "which script? (SCRIPT is missing)");
  FILE* f = fopen(operands[0], "rb");
  std::vector<u8> script;
  if (f != nullptr) {
    u8 buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) script.insert(script.end(), buffer, buffer + n);
    fclose(f);
  }
  if (f == nullptr) {
    fprintf(stderr, "zoq check-script: cannot read %s\n", operands[0]);
    return 2;
  }
  std::vector<std::u16string> names;
  if (operands.size() > 1) {
    SourceTree tree;
    for (size_t i = 1; i < operands.size(); i++) {
      std::vector<wchar16> wide(strlen(operands[i]) + 2);
#ifdef _WIN32
      ansiToWide(operands[i], wide.data(), int(wide.size()));  // the system's ANSI code page
#else
      utf8ToWide(operands[i], wide.data(), int(wide.size()));
#endif
      if (!tree.add(wide.data())) {
        fprintf(stderr, "zoq check-script: %s\n", tree.errorText());
        return 2;
      }
    }
    if (!tree.finish()) {
      fprintf(stderr, "zoq check-script: %s\n", tree.errorText());
      return 2;
    }
    // Entry names, not disk paths, are what programs and shortcut targets are matched against, as
    // in zoq a.
    for (const SourceEntry& e : tree.entries) names.push_back(e.name);
  }
  // With FILES given, the list is passed even when it is empty; only a script given alone passes
  // null.
  const std::vector<ScriptFinding> findings =
      checkScriptBytes(script.data(), script.size(), operands.size() > 1 ? &names : nullptr);
  for (const ScriptFinding& finding : findings)
    fprintf(stderr, "%s\n", formatFinding(operands[0], finding, false).c_str());
  return findings.empty() ? 0 : 1;
}

}  // namespace zoq
