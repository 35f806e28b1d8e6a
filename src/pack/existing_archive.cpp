// Walks the block chain once with the archive reader. A service block belongs to the
// entry before it (security descriptors, streams); one before every entry is the
// comment, or, for any other name, kept with the first entry. The reader has reported
// a damaged header through the user channel by the time the walk ends early.
#include "pack/existing_archive.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"

namespace zoq {

std::u16string storedEntryName(const FileBlock& block) {
  if ((block.Flags & FileFlag::UnicodeName) && block.WideName[0] != 0) return block.WideName;
  char ansi[PathSize];
  oemToCharText(block.Name, ansi);
  wchar16 wide[PathSize];
  return ansiToWide(ansi, wide, PathSize) ? std::u16string(wide) : std::u16string();
}

ExistingArchive::ExistingArchive() : options(new ExtractOptions) {}

ExistingArchive::~ExistingArchive() {
  reader.reset();
  secureWipe(options->password, sizeof(options->password));
}

const char* ExistingArchive::password() const {
  return options->password;
}

DiskFile& ExistingArchive::file() {
  return *reader;
}

void ExistingArchive::close() {
  if (reader) reader->close();
}

bool ExistingArchive::fail(ExitCode c, const std::string& text) {
  error = text;
  code = c;
  return false;
}

bool ExistingArchive::open(const wchar16* name, const char* givenPassword) {
  if (givenPassword != nullptr) snprintf(options->password, sizeof(options->password), "%s", givenPassword);
  reader.reset(new ArchiveReader(options.get()));
  char ansi[PathSize];
  if (!wideToAnsi(name, ansi, PathSize)) ansi[0] = 0;
  if (!reader->open(ansi, name)) return fail(ExitCode::OpenError, "cannot open it");
  reader->reportErrors = false;
  if (!reader->openArchive(false)) {
    if (errorReporter().stopped())
      return fail(errorReporter().stopCode, "its headers are encrypted and no password was given");
    // The main block was read: the first encrypted header did not open.
    if (reader->main.Flags & MainFlag::HeadersEncrypted)
      return fail(ExitCode::CrcError, "its headers are damaged or the password is wrong");
    return fail(ExitCode::FatalError, "it is not an archive, or it is damaged (--fresh replaces it)");
  }
  if (reader->main.Flags & MainFlag::Volume)
    return fail(ExitCode::FatalError,
                "it is a volume of a set, which cannot be updated (--fresh replaces it)");
  solid = reader->isSolid;
  headersEncrypted = reader->headersEncrypted;

  // The module: everything in front of the marker.
  module.resize(reader->archiveStart);
  if (!module.empty()) {
    if (!reader->rawSeek(0, sys::FileBegin) ||
        reader->read(module.data(), int(module.size())) != int(module.size()))
      return fail(ExitCode::OpenError, "cannot read its installer module");
  }
  reader->seek(i64(reader->archiveStart) + MarkerSize + reader->main.HeaderSize, sys::FileBegin);

  bool ended = false;
  for (int h = reader->readHeader(); h > 0; h = reader->readHeader()) {
    if (reader->lastType == EndBlockType) {
      ended = true;
      break;
    }
    const u64 size = reader->nextBlockPos - reader->blockPos;
    if (reader->lastType == FileBlockType) {
      if (reader->file.Flags & (FileFlag::ContinuedInNext | FileFlag::ContinuedFromPrevious))
        return fail(ExitCode::FatalError,
                    "it is a volume of a set, which cannot be updated (--fresh replaces it)");
      StoredEntry e;
      e.name = storedEntryName(reader->file);
      e.folder = isDirectory(reader->file);
      e.pos = reader->blockPos;
      e.size = size;
      entries.push_back(e);
    } else if (reader->lastType == ServiceBlockType && entries.empty() && commentSize == 0 &&
               strcmp(reader->service.Name, "CMT") == 0) {
      commentPos = reader->blockPos;
      commentSize = size;
    } else if (!entries.empty() && entries.back().pos + entries.back().size == reader->blockPos) {
      entries.back().size += size;  // service data behind its entry
    }
    reader->seekToNextBlock();
  }
  // A chain that stops before its end block would lose the entries behind the fault.
  if (!ended && (reader->brokenHeader || !reader->isOpen() || errorReporter().code != ExitCode::Success))
    return fail(errorReporter().code == ExitCode::Success ? ExitCode::FatalError : errorReporter().code,
                "its headers are damaged or the password is wrong");
  return true;
}

}  // namespace zoq
