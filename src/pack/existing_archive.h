// ExistingArchive: an archive that `zoq a` updates or `zoq d` edits, read for what the
// new archive keeps of it: the bytes in front of its marker (an installer module and
// its message block), its flags, its comment block, and each entry's blocks (the file
// block and the service blocks behind it) as byte ranges. In an archive that is not
// solid these ranges stand alone, so they are copied into the new archive unchanged:
// packed data, encryption (each block carries its own salt) and all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fs/base.h"
#include "fs/error_reporter.h"

namespace zoq {

class ArchiveReader;
class DiskFile;
struct ExtractOptions;
struct FileBlock;

// An entry's name as stored, in UTF-16: its Unicode form, else its OEM name converted.
std::u16string storedEntryName(const FileBlock& block);

// The blocks of one entry, from its file block to the block after its last service block.
struct StoredEntry {
  std::u16string name;  // as stored, '\' between folders
  bool folder = false;
  u64 pos = 0, size = 0;
};

class ExistingArchive {
 public:
  ExistingArchive();
  ~ExistingArchive();

  // Reads the archive's blocks. password (ANSI, may be empty) opens encrypted headers;
  // without one it is asked for through the user channel. False, with errorText and
  // errorCode, for a file that is no archive, a damaged one and a volume of a set.
  bool open(const wchar16* name, const char* password);

  bool solid = false;
  bool headersEncrypted = false;
  std::vector<u8> module;
  u64 commentPos = 0, commentSize = 0;  // the "CMT" block; size 0 when there is none
  std::vector<StoredEntry> entries;
  // The password the headers opened with (asked for or given), ANSI.
  const char* password() const;
  // The open archive file, for copying ranges out of it.
  DiskFile& file();
  // Closes the file (Windows cannot rename over an open one).
  void close();

  const char* errorText() const { return error.c_str(); }
  ExitCode errorCode() const { return code; }

 private:
  bool fail(ExitCode c, const std::string& text);
  std::unique_ptr<ExtractOptions> options;
  std::unique_ptr<ArchiveReader> reader;
  std::string error;
  ExitCode code = ExitCode::Success;
};

}  // namespace zoq
