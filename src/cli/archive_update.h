// ArchiveUpdate: what `zoq a` over an existing archive and `zoq d` keep of it. The old
// archive's entries that stay are either copied as they are stored (an archive that is
// not solid) or, for a solid archive, whose entries cannot be taken out of its stream,
// extracted into a temporary folder beside it and packed again. Its installer module,
// its comment and the encryption of its headers carry over.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/existing_archive.h"
#include "pack/source_tree.h"

namespace zoq {

class ArchiveUpdate {
 public:
  ~ArchiveUpdate();

  // Reads the archive (asking for the password of encrypted headers on the terminal
  // when password is empty; the one that opened them is then left in it, ANSI,
  // password[PasswordSize]). False after saying why on stderr; status then holds the
  // exit status.
  bool open(const char* command, const char* shownName, const std::u16string& archive, char* password);
  // Keeps every entry whose name is not in `dropped` (folded names, see foldedName).
  // For a solid archive the kept entries are extracted into `rebuilt`'s folder.
  bool keep(const std::unordered_set<std::u16string>& dropped);
  // Sets what the old archive decides in the options: its module (unless one is given),
  // encrypted headers with the password, and its solidity unless solidGiven.
  bool adjust(WriterOptions& options, char* password, bool moduleGiven, bool solidGiven);
  // Writes the comment block (when keepComment) and the kept entries that are copied.
  bool copyInto(ArchiveWriter& writer, bool keepComment);
  // Packs the kept entries of a solid archive again, from its temporary folder; bytes
  // grows by what was read.
  bool packRebuilt(ArchiveWriter& writer, u64& bytes);
  // Closes the old archive, so it can be replaced.
  void close() { old.close(); }

  bool solid() const { return old.solid; }
  const std::vector<StoredEntry>& entries() const { return old.entries; }
  // The kept entries of a solid archive, extracted, with paths inside the temporary folder.
  SourceTree rebuilt;
  int status = 0;

 private:
  bool fail(int code, const std::string& text);
  bool extractKept(const std::unordered_set<std::u16string>& dropped);

  const char* command = "";
  std::string shown;
  std::u16string archiveName;
  ExistingArchive old;
  std::vector<const StoredEntry*> kept;
  std::vector<u8> module;
  std::string folder;   // the temporary folder of a rebuild, removed at the end
  int folderSlot = -1;  // its slot for removal on interruption
};

}  // namespace zoq
