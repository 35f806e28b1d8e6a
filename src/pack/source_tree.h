// SourceTree: the files and folders named on the command line, with every folder's
// contents, as a list of entries in archive order. Names are relative to the item's
// parent ("dir" gives "dir", "dir\a.txt", ...; "dir/." gives the contents alone), with
// '\' between folders; the order is fixed by the names alone, not by the order in
// which the system lists a folder.
// Links to folders inside the tree are followed only when asked, and then never into a
// folder that holds them (a loop), so the scan ends and its memory is bounded by the
// number of entries. What cannot be read or stored exactly does not end the scan: it
// becomes a problem in the list, the entry left out or kept as the problem says.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"
#include "fs/error_reporter.h"
#include "pack/archive_writer.h"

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
  u64 size = 0;  // as the scan found it
};

// Something worth a warning: the path as the user's name leads to it, and what happened
// (with the system's reason where it gave one). code: what it is as an error.
struct SourceProblem {
  std::u16string path;
  std::string text;
  ExitCode code = ExitCode::Warning;
};

// Archive order: names compared unit by unit with '\' below every other unit, so a
// folder comes right before its contents and each folder's contents are ordered by name.
bool archiveOrderLess(const std::u16string& a, const std::u16string& b);

// A name as Windows compares names: two names with the same folded form are one there.
// Upper case for the scripts whose case pairs are one offset apart (Latin-1, Greek,
// Cyrillic); other characters compare as they are.
std::u16string foldedName(const std::u16string& name);

// Why Windows cannot hold a name part as it is (a device name such as CON or LPT1, a
// final dot or space, a character it refuses), or null when it can.
const char* windowsNameProblem(const std::u16string& part);

// The entry record the writer takes for a scanned file or folder (its name lives in e).
EntryInfo entryInfoOf(const SourceEntry& e);

class SourceTree {
 public:
  // Links to folders found inside the tree are followed (those named on the command
  // line always are).
  bool followLinks = false;
  // Names (wildcards * and ?) left out wherever they appear: a pattern without '\' or
  // '/' matches the last part of a name, one with them the whole stored name.
  std::vector<std::u16string> excluded;

  // Adds one item given by the user, with everything inside it when it is a folder.
  // An item whose last part is "." or ".." (or a root) adds the folder's contents
  // without an entry for the folder itself. False only when the item itself is missing.
  bool add(const wchar16* path);
  // Sorts the entries into archive order; two entries of the same name fail, two that
  // differ only in case are a problem.
  bool finish();

  std::vector<SourceEntry> entries;
  std::vector<SourceProblem> problems;
  // Links to folders left as they are (not followed), for the user to be told.
  std::vector<std::u16string> linksNotFollowed;

  const char* errorText() const { return error.c_str(); }
  ExitCode errorCode() const { return code; }

 private:
  bool fail(ExitCode c, const char* what, const std::u16string& name);
  void problem(const std::u16string& path, const std::string& text, ExitCode c = ExitCode::Warning);
  void scanFolder(const std::u16string& path, const std::u16string& name);
  bool isExcluded(const std::u16string& name) const;

  std::string error;
  ExitCode code = ExitCode::Success;
};

}  // namespace zoq
