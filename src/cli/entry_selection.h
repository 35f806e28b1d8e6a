// EntrySelection: the entries a command of `zoq` works on, chosen by the names and
// patterns after the archive (none: all) and the -x patterns that leave entries out.
// It also counts what it let through, for the run's summary, and remembers which
// names chose nothing, so the user can be told.
#pragma once

#include <string>
#include <vector>

#include "extract/extract_options.h"
#include "fs/base.h"
#include "fs/time_record.h"

namespace zoq {

class EntrySelection : public EntrySelector {
 public:
  // Names as typed (UTF-8 on POSIX systems, ANSI on Windows).
  void include(const std::string& name);
  void exclude(const std::string& pattern);

  // For a stored name in UTF-16 ('\' between folders).
  bool selectsName(const std::u16string& name);
  bool selects(const FileBlock& block, const char* name, const wchar16* wideName) override;

  // The names given that chose no entry, as typed.
  std::vector<std::string> unmatched() const;

  u64 entries = 0;  // selected, each counted once however many volumes it spans
  u64 bytes = 0;    // their unpacked sizes

  // The folders selected, by their output names, with their modification times: a
  // folder's time changes as files are written into it, so it is set once more at the
  // end (restoreFolderTimes).
  bool recordFolders = false;
  void restoreFolderTimes() const;
  // The files selected, by their output names in archive order (for extraction to stdout).
  bool recordFiles = false;
  std::vector<std::string> files;

 private:
  struct Pattern {
    std::string typed;
    std::u16string text;
    bool used = false;
  };
  std::vector<Pattern> included;
  std::vector<std::u16string> excluded;
  struct FolderTime {
    std::string name;
    TimeRecord time;
  };
  std::vector<FolderTime> folders;
};

// The name a selector is given, in UTF-16: the wide form when there is one, else the
// ANSI one converted.
std::u16string selectorName(const char* name, const wchar16* wideName);

// An argument as UTF-16 (from UTF-8 on POSIX systems, from ANSI on Windows).
std::u16string argumentText(const std::string& arg);

}  // namespace zoq
