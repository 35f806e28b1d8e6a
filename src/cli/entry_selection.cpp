// Entry names are matched in UTF-16 with '\' between folders, the form stored names take;
// exclusions are tried first, so -x wins over a name that chooses the same entry.
#include "cli/entry_selection.h"

#include "archive/block_format.h"
#include "archive/entry_name.h"
#include "fs/file_ops.h"
#include "fs/text_conv.h"
#include "pack/name_pattern.h"

namespace zoq {

std::u16string argumentText(const std::string& arg) {
  std::vector<wchar16> wide(arg.size() + 2);
#ifdef _WIN32
  if (!ansiToWide(arg.c_str(), wide.data(), int(wide.size()))) wide[0] = 0;
#else
  utf8ToWide(arg.c_str(), wide.data(), int(wide.size()));
#endif
  return std::u16string(wide.data());
}

void EntrySelection::include(const std::string& name) {
  included.push_back({name, argumentText(name), false});
}

void EntrySelection::exclude(const std::string& pattern) {
  excluded.push_back(argumentText(pattern));
}

bool EntrySelection::selectsName(const std::u16string& name) {
  for (const std::u16string& pattern : excluded)
    if (patternMatchesEntry(pattern, name)) return false;
  if (included.empty()) return true;
  bool chosen = false;
  // Every pattern is tried, so each one that chooses something is marked as used.
  for (Pattern& pattern : included) {
    if (!patternMatchesEntry(pattern.text, name)) continue;
    pattern.used = true;
    chosen = true;
  }
  return chosen;
}

std::u16string selectorName(const char* name, const wchar16* wideName) {
  if (wideName != nullptr && wideName[0] != 0) return wideName;
  wchar16 converted[PathSize];
  return ansiToWide(name, converted, PathSize) ? std::u16string(converted) : std::u16string();
}

bool EntrySelection::selects(const FileBlock& block, const char* name, const wchar16* wideName) {
  if (!selectsName(selectorName(name, wideName))) return false;
  // The later parts of an entry split over volumes come back here; count it once.
  if (!(block.Flags & FileFlag::ContinuedFromPrevious)) {
    entries++;
    if (!isDirectory(block)) bytes += block.unpSize;
  }
  const bool folder = isDirectory(block);
  if ((recordFolders && folder) ||
      (recordFiles && !folder && !(block.Flags & FileFlag::ContinuedFromPrevious))) {
    char output[PathSize];
    wchar16 wideOutput[PathSize];
    makeOutputName(block, output, wideOutput);
    if (folder)
      folders.push_back({output, block.times[ModificationTime]});
    else
      files.push_back(output);
  }
  return true;
}

void EntrySelection::restoreFolderTimes() const {
  // Inner folders first; setting a folder's time leaves its parent's alone anyway.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f)
    setDirTime(f->name.c_str(), &f->time, nullptr, nullptr);
}

std::vector<std::string> EntrySelection::unmatched() const {
  std::vector<std::string> names;
  for (const Pattern& pattern : included)
    if (!pattern.used) names.push_back(pattern.typed);
  return names;
}

}  // namespace zoq
