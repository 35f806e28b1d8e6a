// Translation coverage: which texts of the installer module a message file
// translates. The module's texts are read from its own resources (the dialog
// templates and the string table), so the check holds for the module actually
// packed; keys that match no text, and texts that no key matches, are reported.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"
#include "pack/message_file.h"

namespace zoq {

struct ModuleText {
  std::string section;  // "messages" or a dialog template name
  std::string text;     // as the installer reads it (ANSI)
};

// The texts of module's dialog templates (titles and controls) and of its string
// table; empty when the module's resources cannot be read.
std::vector<ModuleText> moduleTexts(const std::vector<u8>& module);

struct CoverageReport {
  // One sentence per entry of the file that matches no text, with its line.
  std::vector<std::pair<int, std::string>> unknownKeys;
  // "[SECTION] text" of every module text the file leaves in English.
  std::vector<std::string> untranslated;
};

CoverageReport translationCoverage(const MessageFile& file, const std::vector<ModuleText>& texts);

}  // namespace zoq
