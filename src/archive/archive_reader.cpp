// The archive reader. Headers are read into one HeaderBuffer and parsed by the
// block-format parsers, which never read past the bytes held; the reader adds the
// name decoding, the CRC checks, the walk along the chain and the reports.
#include "archive/archive_reader.h"

#include <stdlib.h>
#include <string.h>

#include "archive/entry_name.h"
#include "crypt/crc32.h"
#include "fs/error_reporter.h"
#include "fs/heap_blocks.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/prompts.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"
#include "unpack/lz_decoder.h"

namespace zoq {

namespace {

// Appended to the name of a service block whose header CRC fails, so that it no
// longer matches any service name.
const char DamagedServiceSuffix[] = "- ???";
const char UnknownName[] = "???";

// The highest format versions whose service data can be unpacked.
constexpr u8 MaxServiceUnpVersion = 36;
constexpr u8 StoredMethod = 0x30;
constexpr u8 LastMethod = 0x35;

// Comment attribute bit: the text is UTF-16LE.
constexpr u32 CommentIsUtf16 = 0x01;

}  // namespace

ArchiveReader::ArchiveReader(ReaderOptions* opts) : options(opts != nullptr ? *opts : defaultOptions) {
  main.BlockType = MainBlockType;
  main.HeaderSize = MainBlockSize;
}

ArchiveReader::~ArchiveReader() {
  close();
  // A password asked for on the reader's own options goes with it.
  secureWipe(defaultOptions.password, sizeof(defaultOptions.password));
}

void ArchiveReader::logHeaderError(int id, const char* arg) {
  if (quiet) return;
  // Through the error report of the lower layers, so that header faults count
  // among the logged errors and are dropped once the user has cancelled.
  reportError(id, arg);
}

void ArchiveReader::noteHeaderFault(ExitCode code) {
  if (quiet) return;
  brokenHeader = true;
  errorReporter().setCode(code);
}

bool ArchiveReader::openByName(const char* name, const wchar16* wideName) {
  if (!openWarn(name, wideName)) return false;
  if (!openArchive(false)) {
    // A wrong header password has been reported and has closed the file already.
    if (isOpen()) logHeaderError(int(Msg::UnknownFormat), nullptr);
    close();
    return false;
  }
  return true;
}

bool ArchiveReader::openArchiveOrStop(bool tolerateBadMainCrc) {
  if (openArchive(tolerateBadMainCrc)) return true;
  logHeaderError(int(Msg::UnknownFormat), nullptr);
  errorReporter().stop(ExitCode::FatalError);
  return false;
}

// The marker is at offset 0 of a plain archive; behind an executable it is found by
// a search of one buffer, so it must lie within the first MarkerSearchLimit bytes.
bool ArchiveReader::findMarker() {
  if (read(markerBytes, MarkerSize) < MarkerSize) return false;
  if (isArchiveMarker(markerBytes)) {
    archiveStart = 0;
    return true;
  }
  const i64 searchStart = tell();
  u8* buffer = static_cast<u8*>(allocateBlock(MarkerSearchSize));
  if (buffer == nullptr) {
    errorReporter().memoryError();
    return false;
  }
  const int n = read(buffer, MarkerSearchSize);
  bool found = false;
  for (int i = 0; i + MarkerSize <= n; i++) {
    const void* candidate = memchr(buffer + i, MarkerFirstByte, size_t(n - MarkerSize + 1 - i));
    if (candidate == nullptr) break;
    i = int(static_cast<const u8*>(candidate) - buffer);
    if (isArchiveMarker(buffer + i)) {
      archiveStart = u32(searchStart + i);
      found = true;
      break;
    }
  }
  free(buffer);
  if (!found) return false;
  seek(archiveStart, sys::FileBegin);
  return read(markerBytes, MarkerSize) == MarkerSize && isArchiveMarker(markerBytes);
}

bool ArchiveReader::openArchive(bool tolerateBadMainCrc) {
  headersEncrypted = false;
  if (!findMarker()) return false;

  if (readHeader() == 0) return false;
  seekToNextBlock();
  // A first block of another type is taken as a damaged main block: reported like
  // a bad CRC and, when tolerated, passed over; the main record then keeps what it
  // held (its preset, or the previous volume's main block).
  if (lastType != MainBlockType || lastHeaderCrc != main.HeaderCrc) {
    logHeaderError(int(Msg::ArchiveHeaderCorrupt), nullptr);
    if (!tolerateBadMainCrc) return false;
  }
  isSolid = (main.Flags & MainFlag::Solid) != 0;
  hasComment = (main.Flags & MainFlag::OldComment) != 0;
  headersEncrypted = (main.Flags & MainFlag::HeadersEncrypted) != 0;
  if (main.EncryptVersion > MaxEncryptVersion) {
    errorReporter().setCode(ExitCode::Warning);
    return false;
  }
  // Service blocks right behind the main block tell whether there is a comment.
  // This look-ahead reports nothing: whoever reads these blocks next reports their
  // faults, once.
  const u64 savedBlockPos = blockPos;
  const u64 savedNextBlockPos = nextBlockPos;
  const i64 savedPosition = tell();
  quiet = true;
  while (readHeader() != 0 && lastType == ServiceBlockType) {
    if (strcmp(service.Name, "CMT") == 0) hasComment = true;
    seekToNextBlock();
  }
  quiet = false;
  if (!isOpen()) return false;
  blockPos = savedBlockPos;
  nextBlockPos = savedNextBlockPos;
  seek(savedPosition, sys::FileBegin);
  return true;
}

bool ArchiveReader::prepareHeaderDecryption() {
  if (options.password[0] == 0 &&
      !askPassword(PasswordKind::Archive, fileName, options.password, int(sizeof(options.password)))) {
    close();
    errorReporter().stop(ExitCode::UserBreak);
    return false;
  }
  // Every header has its own salt field; the key cache makes repeated salts free.
  if (!headerKey.setKey(options.password, headerSalt, main.EncryptVersion >= CopyBlocksVersion)) return false;
  headerCipher = &headerKey;
  return true;
}

int ArchiveReader::corruptHeader() {
  logHeaderError(int(Msg::FileHeaderCorrupt), UnknownName);
  noteHeaderFault(ExitCode::CrcError);
  return 0;
}

int ArchiveReader::readHeader() {
  // A reader closed after a wrong header password stays closed without further errors.
  if (!isOpen()) return 0;
  blockPos = u64(tell());
  header.reset(this);

  const bool encrypted = headersEncrypted && blockPos >= u64(archiveStart) + EncryptedHeadersStart;
  if (encrypted) {
    if (read(headerSalt, HeaderSaltSize) < HeaderSaltSize) return 0;
    if (!prepareHeaderDecryption()) {
      logHeaderError(int(Msg::UnknownFormat), nullptr);
      noteHeaderFault(ExitCode::FatalError);
      return 0;
    }
    header.setCipher(headerCipher);
  }

  // Reported only when the file ends before a block the chain points to; an archive
  // that just ends after its last complete block ends quietly.
  auto unexpectedEnd = [this]() {
    logHeaderError(int(Msg::UnexpectedEnd), nullptr);
    noteHeaderFault(ExitCode::Warning);
    return 0;
  };
  if (header.fill(BlockPrefixSize) == 0) {
    const u64 length = u64(fileLength());
    if (blockPos > length || nextBlockPos > length) return unexpectedEnd();
    return 0;
  }
  BlockHeader head;
  const ParseStatus prefixStatus = parseBlockPrefix(header.data(), header.size(), head);
  if (prefixStatus == ParseStatus::Truncated) return unexpectedEnd();
  // With encrypted headers the CRC over the decrypted bytes is the password check. A
  // wrong key turns a header into any bytes at all, so that check comes before
  // anything else in them is believed or reported.
  if (prefixStatus == ParseStatus::Corrupt)
    return encrypted && !encryptedHeaderValid(head) ? wrongPassword() : corruptHeader();

  // Of a main block with an embedded old-style comment, and of an old-style comment
  // block, only the first 13 bytes are read.
  header.fill(headerBytesToRead(head) - BlockPrefixSize);
  // A header the file ends within is not parsed from whatever bytes happen to be
  // there: it is the end of a truncated archive.
  if (header.size() < headerBytesToRead(head)) return unexpectedEnd();
  if (encrypted && !encryptedHeaderValid(head)) return wrongPassword();

  const u8* bytes = header.data();
  const size_t held = header.size();
  ParseStatus status = ParseStatus::Ok;
  const BlockHeader* record = nullptr;
  switch (head.BlockType) {
    case MainBlockType:
      status = parseMainBlock(bytes, held, main);
      record = &main;
      break;
    case FileBlockType:
      status = parseFileBlock(bytes, held, file);
      record = &file;
      if (status != ParseStatus::Ok) break;
      decodeStoredName(file);
      if (file.HostOS > 5) file.Attributes = isDirectory() ? AttrDirectory : AttrArchive;
      fixNameSeparators(file.Name, file.WideName);
      if (!headerCrcMatches(bytes, held, file)) {
        noteHeaderFault(ExitCode::Warning);
        logHeaderError(int(Msg::FileHeaderCorrupt), oemToCharStatic(file.Name));
      }
      break;
    case ServiceBlockType:
      status = parseServiceBlock(bytes, held, service);
      record = &service;
      if (status != ParseStatus::Ok) break;
      if (!headerCrcMatches(bytes, held, service)) {
        const size_t length = strlen(service.Name);
        const size_t room = PathSize - 1 - length;
        strncat(service.Name, DamagedServiceSuffix, room);
        noteHeaderFault(ExitCode::Warning);
        logHeaderError(int(Msg::FileHeaderCorrupt), oemToCharStatic(service.Name));
      }
      break;
    case EndBlockType:
      status = parseEndBlock(bytes, held, end);
      record = &end;
      break;
    default:
      status = parseOtherBlock(bytes, held, head);
      record = &head;
      break;
  }
  if (status == ParseStatus::Truncated) return unexpectedEnd();
  if (status == ParseStatus::Corrupt) return corruptHeader();
  prefix = *record;
  const bool chainOk = nextBlockPosition(blockPos, prefix, encrypted, nextBlockPos);

  lastHeaderCrc = header.crc(false);
  lastType = prefix.BlockType;
  if (!chainOk) return corruptHeader();
  return prefix.HeaderSize;
}

bool ArchiveReader::encryptedHeaderValid(const BlockHeader& head) {
  if (header.crc(false) == head.HeaderCrc) return true;
  // An end block may be stored behind zero padding that does not decrypt to a
  // valid header; it is accepted when the flag says so and the padding is zero.
  if (head.BlockType != EndBlockType || !(head.Flags & EndFlag::ZeroTailTolerated)) return false;
  const i64 here = tell();
  u8 tail[MarkerSize];
  bool tolerated = false;
  if (here >= MarkerSize && rawSeek(here - MarkerSize, sys::FileBegin)) {
    tolerated = read(tail, MarkerSize) == MarkerSize;
    for (int i = 0; i < MarkerSize && tolerated; i++) tolerated = tail[i] == 0;
    seek(here, sys::FileBegin);
  }
  return tolerated;
}

int ArchiveReader::wrongPassword() {
  // Reported even during the look-ahead for a comment: the file is closed here, so
  // no later reader of these blocks will report it. Everything after the close
  // must see a closed file and stop quietly, without a seek or read error.
  reportError(int(Msg::EncryptedCrcFailed), fileName);
  close();
  brokenHeader = true;
  errorReporter().setCode(ExitCode::CrcError);
  return 0;
}

void ArchiveReader::seekToNextBlock() {
  seek(i64(nextBlockPos), sys::FileBegin);
}

int ArchiveReader::findBlock(u8 type) {
  for (int passed = 1;; passed++) {
    const int size = readHeader();
    if (size == 0) return 0;
    if (lastType == type) return size;
    if (lastType == EndBlockType) return 0;
    seekToNextBlock();
    if (passed % BlocksPerHook == 0) PackedDataIO::periodicHook();
  }
}

int ArchiveReader::findService(const char* name) {
  for (;;) {
    const int size = findBlock(ServiceBlockType);
    if (size == 0) return 0;
    if (strcmp(service.Name, name) == 0) return size;
    seekToNextBlock();
  }
}

bool ArchiveReader::readComment(ByteArray& text, WideArray* wideText) {
  text.clear();
  text.terminate();
  if (wideText != nullptr) {
    wideText->clear();
    wideText->terminate();
  }
  if (!hasComment) return false;
  FilePositionGuard keep(*this);

  if (main.Flags & MainFlag::OldComment) {
    // The embedded old-style comment is passed over: such archives yield no comment.
    seek(i64(archiveStart) + MarkerSize + MainBlockSize, sys::FileBegin);
    readHeader();
    return false;
  }

  seek(i64(archiveStart) + MarkerSize + main.HeaderSize, sys::FileBegin);
  if (findService("CMT") == 0) return false;
  ByteArray data;
  if (!readServiceData(nullptr, &data)) return false;

  // Out of memory on the way (a stop), the comment is dropped whole.
  auto dropped = [&]() {
    text.clear();
    if (wideText != nullptr) wideText->clear();
    return false;
  };
  if (service.Attributes & CommentIsUtf16) {
    const size_t units = data.size() / 2;
    WideArray wide;
    if (!wide.resize(units) || !wide.terminate()) return dropped();
    bytesLEToWide(data.data(), wide.data(), int(units));
    wide.resize(wcsLen(wide.data()));
    const size_t ansiSize = wide.size() * 4 + 1;
    if (!text.resize(ansiSize)) return dropped();
    char* ansi = reinterpret_cast<char*>(text.data());
    if (!wideToAnsi(wide.data(), ansi, int(ansiSize))) ansi[0] = 0;
    text.resize(strlen(ansi));
    if (wideText != nullptr) {
      wideText->clear();
      if (!wideText->append(wide.data(), wide.size()) || !wideText->terminate()) return dropped();
    }
  } else {
    // Single-byte text ends at its first zero like every other string here.
    const void* zero = data.empty() ? nullptr : memchr(data.data(), 0, data.size());
    const size_t length = zero ? size_t(static_cast<const u8*>(zero) - data.data()) : data.size();
    if (!text.append(data.data(), length) || !text.terminate()) return dropped();
    if (wideText != nullptr) {
      if (!wideText->resize(length + 1)) return dropped();
      if (!ansiToWide(reinterpret_cast<const char*>(text.data()), wideText->data(), int(length + 1)))
        (*wideText)[0] = 0;
      wideText->resize(wcsLen(wideText->data()));
      wideText->terminate();
    }
  }
  text.terminate();
  return !text.empty();
}

bool ArchiveReader::unpackServiceData(u64 size) {
  // A decoder of its own, not solid: the comment is read before any entry and must
  // not disturb an extraction's stream. Versions it does not read produce nothing,
  // which the CRC check then reports.
  LzDecoder decoder(serviceIO, serviceIO);
  decoder.initWindow();
  decoder.expectedSize = size;
  decoder.unpack(service.UnpVersion, false);
  return !decoder.dataRefused();
}

bool ArchiveReader::readServiceData(DiskFile* targetFile, ByteArray* buffer) {
  if (buffer != nullptr) buffer->clear();
  if (lastHeaderCrc != service.HeaderCrc) {
    errorReporter().setCode(ExitCode::CrcError);
    return false;
  }
  if (service.Method < StoredMethod || service.Method > LastMethod ||
      service.UnpVersion > MaxServiceUnpVersion)
    return false;
  if (service.PackSizeLow == 0 && !(service.Flags & FileFlag::ContinuedInNext)) return true;

  serviceIO.reset();
  serviceIO.bind(this, targetFile);
  if (service.Flags & FileFlag::Encrypted) {
    if (options.password[0] == 0) return false;
    const u8* salt = (service.Flags & FileFlag::HasSalt) ? service.Salt : nullptr;
    if (!serviceIO.setDecryption(options.password, service.UnpVersion, service.UnpVersion >= 36, salt))
      return false;
  }
  const u64 unpSize = service.UnpSizeLow;
  if (targetFile == nullptr) {
    if (buffer == nullptr) return false;
    // Stored data cannot unpack to more than its packed bytes, so a damaged size
    // field does not make the reader claim memory the data could never fill.
    u64 room = unpSize;
    if (service.Method == StoredMethod && room > service.PackSizeLow) room = service.PackSizeLow;
    if (room > u64(0x7FFFFFFF)) room = 0x7FFFFFFF;
    if (!buffer->resize(size_t(room))) return false;
    serviceIO.setMemoryOutput(buffer->data(), int(room));
  }
  serviceIO.packedLeft = service.PackSizeLow;
  serviceIO.continuesInNextVolume = (service.Flags & FileFlag::ContinuedInNext) != 0;
  serviceIO.showProgress = false;
  serviceIO.crcHeader = &service;

  bool unpacked = true;
  if (service.Method == StoredMethod)
    serviceIO.copyStored(unpSize);
  else
    unpacked = unpackServiceData(unpSize);
  if (!unpacked) {
    if (buffer != nullptr) buffer->clear();
    return false;
  }
  if (~serviceIO.unpackedCrc != service.FileCrc) {
    errorReporter().setCode(ExitCode::CrcError);
    if (buffer != nullptr) buffer->clear();
    return false;
  }
  // Blocks that did not fit were dropped; the buffer holds what was really stored.
  if (targetFile == nullptr) buffer->resize(size_t(serviceIO.memoryPtr - buffer->data()));
  return true;
}

void ArchiveReader::normalizeAttributes() {
  if (file.HostOS > 2) file.Attributes = isDirectory() ? AttrDirectory : AttrArchive;
}

}  // namespace zoq
