// SourceTree: the files and folders named on the command line, with every folder's
// contents, as a list of entries in archive order. Names are relative to the item's
// parent ("dir" gives "dir", "dir\a.txt", ...; "dir/." gives the contents alone), with
// '\' between folders; the order is fixed by the names alone, not by the order in
// which the system lists a folder.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"
#include "fs/error_reporter.h"

namespace zoq {

struct SourceEntry {
  std::u16string name;  // as stored in the archive
  std::u16string path;  // the source, as the file layer takes it
  bool isFolder = false;
  u32 attributes = 0;
  // UTC FILETIME values as the system gave them.
  u64 modificationTime = 0;
  u64 creationTime = 0;
  u64 accessTime = 0;
};

// Archive order: names compared unit by unit with '\' below every other unit, so a
// folder comes right before its contents and each folder's contents are ordered by name.
bool archiveOrderLess(const std::u16string& a, const std::u16string& b);

class SourceTree {
 public:
  // Adds one item given by the user, with everything inside it when it is a folder.
  // An item whose last part is "." or ".." (or a root) adds the folder's contents
  // without an entry for the folder itself.
  bool add(const wchar16* path);
  // Sorts the entries into archive order; two entries of the same name fail.
  bool finish();

  std::vector<SourceEntry> entries;

  const char* errorText() const { return error.c_str(); }
  ExitCode errorCode() const { return code; }

 private:
  bool fail(ExitCode c, const char* what, const std::u16string& name);
  bool scanFolder(const std::u16string& path, const std::u16string& name);

  std::string error;
  ExitCode code = ExitCode::Success;
};

}  // namespace zoq
