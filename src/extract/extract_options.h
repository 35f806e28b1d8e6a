// ExtractOptions: what the user asked of one extraction run. The archive reader
// takes its part (the password); the extraction driver takes the archives to
// extract and the switches of the run from it.
#pragma once

#include "archive/reader_options.h"
#include "fs/base.h"
#include "fs/growable_array.h"

namespace zoq {

struct FileBlock;

// Chooses among the entries the driver's own rule lets through (zoq x NAMES...).
class EntrySelector {
 public:
  // name: the entry's stored name in the ANSI code page; wideName: its UTF-16 form
  // (empty when the entry has none).
  virtual bool selects(const FileBlock& block, const char* name, const wchar16* wideName) = 0;

 protected:
  ~EntrySelector() = default;
};

// One archive to extract; the UTF-16 name may be empty.
struct ArchiveName {
  char name[PathSize];
  wchar16 wideName[PathSize];
};

struct ExtractOptions : ReaderOptions {
  // Extracted in order. Every entry is selected (the installer's one mask "*"),
  // except the rules of the driver (old versions, "__zoq_" names).
  GrowableArray<ArchiveName> archiveNames;
  // "ACL" service blocks are applied; "STM" blocks are applied whatever its value.
  bool restoreSecurity = true;
  // Entries are unpacked and checked, nothing is written.
  bool testOnly = false;
  // Null: every entry the driver's rule lets through.
  EntrySelector* selector = nullptr;

  // Appends an archive; either name may be null.
  void addArchive(const char* name, const wchar16* wideName);
};

}  // namespace zoq
