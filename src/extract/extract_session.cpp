// The extraction driver. Per file block: name, select, ask the password, create
// the output, unpack through the pipeline, compare the CRC, finish the output.
// In a solid archive every entry's data passes through the decoder, even when
// nothing is written, so that the decoder's state stays in step with the writer's.
#include "extract/extract_session.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "archive/entry_name.h"
#include "archive/volume_switcher.h"
#include "extract/output_file.h"
#include "extract/streams_and_security.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/installer_settings.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/path_utils.h"
#include "fs/prompts.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

constexpr u8 MethodStored = 0x30;
// Versions whose compressed data the decoder reads.
constexpr u8 DecoderVersion29 = 29, DecoderVersion36 = 36;
// Names whose last component begins with this are never extracted.
const char ReservedEntryPrefix[] = "__zoq_";

// A name too long to be kept is shown by its start: this many bytes at most, then "...".
constexpr size_t NameStartShown = 60;

void nameStart(const char* name, char* out, size_t bytes) {
  const char* end = name;
  while (*end != 0 && nextChar(end) <= name + bytes) end = nextChar(end);
  memcpy(out, name, size_t(end - name));
  strcpy(out + (end - name), *end != 0 ? "..." : "");
}

void copyBounded(char* out, const char* in, size_t size) {
  size_t i = 0;
  for (; i + 1 < size && in[i] != 0; i++) out[i] = in[i];
  out[i] = 0;
}

// Compressed methods; the decoder reads them for the versions of the method check.
constexpr u8 FirstPackedMethod = 0x31, LastPackedMethod = 0x35;

// Runs the session's decoder over the entry's packed data with the version and the
// solid indicator; it pulls through the pipeline's read and pushes through its write.
void runDecoder(LzDecoder& decoder, u64 unpackedSize, int version, bool solid) {
  decoder.expectedSize = unpackedSize;
  decoder.unpack(version, solid);
}

}  // namespace

bool isEntrySelected(const char* name, u16 flags) {
  if (flags & FileFlag::OldVersion) return false;
  return compareNoCaseN(pointToName(name), ReservedEntryPrefix, int(sizeof(ReservedEntryPrefix) - 1)) != 0;
}

bool canUnpackMethod(u8 method) {
  return method == MethodStored || (method >= FirstPackedMethod && method <= LastPackedMethod);
}

ExtractSession::ExtractSession()
    : decoder(*this, *this), extractedCount(0), lastItemWritten(false), stopAtNextFile(false) {
  archiveName[0] = 0;
  archiveWideName[0] = 0;
  password[0] = 0;
  outputName[0] = 0;
  outputWideName[0] = 0;
}

ExtractSession::~ExtractSession() {
  secureWipe(password, sizeof(password));
}

void ExtractSession::run(ExtractOptions& options) {
  for (size_t i = 0; i < options.archiveNames.size() && !errorReporter().stopped(); i++) {
    const ArchiveName& archive = options.archiveNames[i];
    extractArchive(options, archive.name, archive.wideName[0] != 0 ? archive.wideName : nullptr);
  }
  if (extractedCount == 0) errorReporter().setCode(ExitCode::Warning);
}

bool ExtractSession::extractArchive(ExtractOptions& options, const char* name, const wchar16* wideName) {
  copyBounded(archiveName, name != nullptr ? name : "", sizeof(archiveName));
  archiveWideName[0] = 0;
  if (wideName != nullptr) {
    wcsCopyN(archiveWideName, wideName, PathSize - 1);
    archiveWideName[PathSize - 1] = 0;
  }

  ArchiveReader reader(&options);
  if (!reader.openWarn(archiveName, archiveWideName)) {
    errorReporter().setCode(ExitCode::OpenError);
    return false;
  }
  if (!reader.openArchive(true)) {
    if (hasExtension(archiveName, "zoq")) errorReporter().setCode(ExitCode::Warning);
    return false;
  }
  reset();
  volumeLength = readerLength = u64(reader.fileLength());
  lengthOfClose = reader.closeCount;
  if (options.password[0] != 0) copyBounded(password, options.password, sizeof(password));
  continuesInNextVolume = false;
  lastItemWritten = false;
  stopAtNextFile = false;

  int h = reader.readHeader();
  while (processBlock(options, reader, h)) h = reader.readHeader();
  return !errorReporter().stopped();
}

bool ExtractSession::processNonFileBlock(ExtractOptions& options, ArchiveReader& reader) {
  switch (reader.lastType) {
    case OldBlock76Type:
    case OldBlock79Type:
      stopAtNextFile = true;
      break;
    case ServiceBlockType:
      if (strcmp(reader.service.Name, "AV") == 0) stopAtNextFile = true;
      if (lastItemWritten) restoreEntryMetadata(options, reader);
      break;
    case EndBlockType:
      if (!(reader.end.Flags & EndFlag::NextVolume)) return false;
      if (!switchVolume(reader, nullptr)) {
        errorReporter().setCode(ExitCode::Warning);
        return false;
      }
      stopAtNextFile = false;
      reader.seek(i64(reader.blockPos), sys::FileBegin);
      return true;
    default:
      break;
  }
  reader.seekToNextBlock();
  return true;
}

bool ExtractSession::processBlock(ExtractOptions& options, ArchiveReader& reader, int headerSize) {
  if (errorReporter().stopped()) return false;
  if (headerSize <= 0) {
    if (!continuesInNextVolume) return false;
    int next = 0;
    if (!switchVolume(reader, nullptr, &next)) {
      errorReporter().setCode(ExitCode::Warning);
      return false;
    }
    stopAtNextFile = false;
    // The block found there (the entry's continuation) is handled like any other; a
    // volume without one ends the archive rather than asking for yet another volume.
    continuesInNextVolume = false;
    return processBlock(options, reader, next);
  }
  if (reader.lastType != FileBlockType) return processNonFileBlock(options, reader);

  FileBlock& block = reader.file;
  lastItemWritten = false;
  if (stopAtNextFile) return false;

  // The entry name: the Unicode form when it makes a valid ANSI name, then made
  // safe, so that no output lands outside the current folder.
  char plainName[PathSize];
  oemToCharText(block.Name, plainName);
  makeOutputName(block, outputName, outputWideName);
  // Both forms are checked, so a harmless-looking Unicode name cannot carry a
  // refused stored name in, nor the other way round.
  bool selected = isEntrySelected(plainName, block.Flags) && isEntrySelected(outputName, block.Flags) &&
                  (options.selector == nullptr ||
                   options.selector->selects(block, plainName,
                                             (block.Flags & FileFlag::UnicodeName) ? block.WideName : u""));
  // A name that had to be cut names another file (two entries that differ only
  // beyond the cut would land on one output): the entry is not written, and the
  // archive counts as damaged.
  if (block.nameCut && selected && !reader.isVolumeLabel()) {
    char shown[NameStartShown + 4];
    nameStart(outputName, shown, NameStartShown);
    reportError(int(Msg::FileHeaderCorrupt), shown);
    errorReporter().setCode(ExitCode::CrcError);
    selected = false;
  }

  if (reader.isVolumeLabel()) {
    // Labels carry no data; the chain is followed anyway, in case one does.
    reader.seekToNextBlock();
    return true;
  }
  reader.normalizeAttributes();
  continuesInNextVolume = (block.Flags & FileFlag::ContinuedInNext) != 0;
  volumeSwitchFailed = false;
  reader.seek(i64(reader.nextBlockPos - block.packSize), sys::FileBegin);

  bool process = selected;
  bool skipOnly = false;
  if (!selected && reader.isSolid) {
    process = true;
    skipOnly = true;
  }

  if (process) {
    if (!reportEntry(outputName, skipOnly)) return false;

    // Entries of versions below 29 are encrypted with a cipher this module does not
    // have: they are refused as an unknown method before any password is asked for,
    // since no password could open them and "wrong password" would mislead.
    const bool encrypted = (block.Flags & FileFlag::Encrypted) != 0;
    const bool knownCipher = !encrypted || block.UnpVersion >= FirstPasswordCipherVersion;
    if (encrypted && knownCipher && password[0] == 0) {
      if (!askPassword(PasswordKind::File, outputName, password, sizeof(password))) {
        logError(int(Msg::WrongPassword), outputName);
        // A cancelled prompt is the user's break, unless something else was recorded.
        if (installerSettings().cancelState != CancelNone) errorReporter().setCode(ExitCode::UserBreak);
        return false;
      }
    }

    bool create = !skipOnly && !(block.Flags & FileFlag::ContinuedFromPrevious);
    const bool knownMethod = block.UnpVersion == DecoderVersion29 || block.UnpVersion == DecoderVersion36 ||
                             block.Method == MethodStored;
    bool unpackable = knownMethod && knownCipher && canUnpackMethod(block.Method);
    if (!unpackable) {
      logError(int(Msg::UnknownMethod), outputName);
      errorReporter().setCode(ExitCode::Warning);
      create = false;
    }

    if (reader.isDirectory()) {
      if (create) {
        extractedCount++;
        if (!options.testOnly) {
          const OutputInfo info{block.FileTime, block.unpSize};
          makeFolder(outputName, outputWideName, block.Attributes, info, block.times[ModificationTime]);
        }
      }
      // Folders are stored without data, but one that carries some is passed over
      // by the chain rather than read from its data as the next header.
      reader.seekToNextBlock();
      return true;
    }

    DiskFile output;
    bool written = false;
    if (create && !options.testOnly) {
      const OutputInfo info{block.FileTime, block.unpSize};
      bool skipped = false;
      if (!openFile(output, outputName, outputWideName, info, &skipped, &outputReplaces)) create = false;
    }
    if (!create && reader.isSolid) skipOnly = true;
    if (create) {
      if (output.isOpen() && output.isDevice()) {
        errorReporter().writeError(outputName);
        return false;
      }
      extractedCount++;
      written = output.isOpen();
    }
    if (create || skipOnly) unpackEntry(options, reader, written ? &output : nullptr, skipOnly, outputName);
    // After a stop the unfinished output goes with its DiskFile.
    if (errorReporter().stopped()) return false;
    if (output.isOpen()) {
      // The CRC failed: the output goes with its DiskFile, which deletes it.
      return !volumeSwitchFailed && reader.isOpen();
    }
    if (volumeSwitchFailed || !reader.isOpen()) return false;
    if (!(create || skipOnly)) reader.seekToNextBlock();
    return true;
  }

  if (volumeSwitchFailed || !reader.isOpen()) return false;
  reader.seekToNextBlock();
  return true;
}

void ExtractSession::restoreEntryMetadata(ExtractOptions& options, ArchiveReader& reader) {
  // Encrypted service data opens with the password of the entries, which may have
  // been asked for here rather than given with the options.
  const bool lendPassword = options.password[0] == 0 && password[0] != 0;
  if (lendPassword) copyBounded(options.password, password, sizeof(options.password));
  restoreServiceData(options, reader, outputName, outputWideName[0] != 0 ? outputWideName : nullptr);
  if (lendPassword) secureWipe(options.password, sizeof(options.password));
}

void ExtractSession::unpackEntry(ExtractOptions& options, ArchiveReader& reader, DiskFile* output,
                                 bool skipOnly, const char* entryName) {
  (void)options;
  FileBlock& block = reader.file;
  reset();
  // Asked once per volume: the reader's file changes only by a close (a volume switch).
  if (lengthOfClose != reader.closeCount) {
    readerLength = u64(reader.fileLength());
    lengthOfClose = reader.closeCount;
  }
  volumeLength = readerLength;
  continuesInNextVolume = (block.Flags & FileFlag::ContinuedInNext) != 0;
  bool keyReady = true;
  if (block.Flags & FileFlag::Encrypted)
    keyReady = setDecryption(password, block.UnpVersion, block.UnpVersion >= 36,
                             (block.Flags & FileFlag::HasSalt) ? block.Salt : nullptr);
  packedLeft = block.packSize;
  bind(&reader, output);
  noWrite = skipOnly || output == nullptr;
  noCrc = skipOnly;

  bool preallocated = false;
  if (output != nullptr && !reader.brokenHeader) {
    const u64 unp = block.unpSize, packed = block.packSize;
    if (unp / 2048 < packed && (unp < 100000000 || volumeLength > packed)) {
      output->prealloc(unp);
      preallocated = true;
    }
  }

  // Without a key the data must not be taken for the entry's: nothing is unpacked
  // and the check below fails.
  bool refused = false;
  if (!(block.Flags & FileFlag::ContinuedFromPrevious) && keyReady) {
    if (block.Method == MethodStored) {
      copyStored(block.unpSize);
    } else {
      runDecoder(decoder, block.unpSize, block.UnpVersion, (block.Flags & FileFlag::SolidEntry) != 0);
      refused = decoder.dataRefused();
    }
  }
  // A stop on the way (a read or write error, no memory, a cancel) ends the
  // extraction here: the entry is neither judged nor finished.
  if (errorReporter().stopped()) return;
  if (reader.isOpen()) reader.seekToNextBlock();

  bool crcOk = true;
  if (!skipOnly) {
    crcOk = keyReady && !refused && (unpackedCrc ^ 0xFFFFFFFFu) == block.FileCrc;
    if (!crcOk) {
      logError(int((block.Flags & FileFlag::Encrypted) ? Msg::EncryptedCrcFailed : Msg::CrcFailed),
               entryName);
      errorReporter().setCode(ExitCode::CrcError);
    }
  }
  if (output == nullptr) return;
  // A failed output stays open; the caller's DiskFile deletes it.
  if (!crcOk) return;
  // Data shorter than announced leaves no preallocated tail behind.
  if (preallocated && unpackedWritten < block.unpSize) output->truncate();
  output->setTimes(&block.times[ModificationTime], nullptr, nullptr);
  lastItemWritten = finishFile(*output, outputName, outputWideName, block.Attributes, outputReplaces);
}

}  // namespace zoq
