// The archive writer; the layout it writes is drawn at the top of
// archive/block_format.h. A file block is written before its data with the sizes expected and rewritten
// in place once the data has passed (its CRC is known only then); the header's
// size does not change, because its flags do not.
// Encryption: entry data is padded with zeros to whole 16-byte units, which the
// packed size counts; the reader stops at the unpacked size. With encrypted headers
// each header behind the main block is preceded by the header salt and padded too.
#include "pack/archive_writer.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>
#include <string>

#include "crypt/crc32.h"
#include "crypt/password_cipher.h"
#include "fs/file_ops.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"
#include "fs/time_record.h"
#include "fs/worker_thread.h"
#include "pack/block_writer.h"
#include "pack/filter_planner.h"
#include "pack/name_field.h"

namespace zoq {

namespace {

constexpr size_t CopyBufferSize = 1 << 20;
constexpr size_t HeaderBufferSize = 0x10000;
constexpr size_t CipherUnit = 16;
// ERROR_FILE_EXISTS: an exclusive create found the name taken.
constexpr u32 ErrorFileExists = 80;
// Attribute bits worth carrying to another system; the volume-label bit is never
// stored (the reader would take the entry for a label and skip it).
constexpr u32 KeptAttributes = sys::AttrReadOnly | sys::AttrHidden | sys::AttrSystem | sys::AttrDirectory |
                               sys::AttrArchive | sys::AttrNormal | 0x100 /* temporary */ |
                               0x2000 /* not content indexed */;
// Service blocks carry no meaningful time: 1980-01-01 00:00:00, the first DOS time.
constexpr u32 FirstDosTime = (1u << 21) | (1u << 16);
const char CommentServiceName[] = "CMT";

// DOS times span 1980 to 2107; a time outside is moved to the nearest end.
void clampToDosRange(TimeRecord& t) {
  if (t.year < 1980) {
    t.year = 1980, t.month = 1, t.day = 1, t.hour = 0, t.minute = 0, t.second = 0, t.remainder = 0;
  } else if (t.year > 2107) {
    t.year = 2107, t.month = 12, t.day = 31, t.hour = 23, t.minute = 59, t.second = 59, t.remainder = 9999999;
  }
}

// Names for messages: UTF-8 of the wide name when there is one.
const char* displayName(const char* name, const wchar16* wideName, char* out, size_t outSize) {
  if (wideName != nullptr && wideName[0] != 0) {
    wideToUtf8(wideName, out, int(outSize));
    return out;
  }
  return nonNull(name);
}

}  // namespace

// Where an entry's bytes come from: an open file or a block of memory.
struct ArchiveWriter::DataSource {
  DiskFile* file = nullptr;
  const u8* memory = nullptr;
  u64 size = 0;
  u64 pos = 0;

  // Back to the first byte; false when the file cannot seek.
  bool rewind() { return seekTo(0); }
  bool seekTo(u64 at) {
    pos = at < size ? at : size;
    return file == nullptr || file->rawSeek(i64(at), sys::FileBegin);
  }
  // Bytes read, 0 at the end, -1 on a read error.
  int read(u8* out, int n) {
    if (file != nullptr) return file->read(out, n);
    const u64 left = size - pos;
    const int take = left < u64(n) ? int(left) : n;
    if (take > 0) memcpy(out, memory + pos, size_t(take));
    pos += u64(take);
    return take;
  }
};

// The encoder's packed bytes go into the entry's data area (encrypted when it is).
struct ArchiveWriter::EncoderSink : PackedSink {
  explicit EncoderSink(ArchiveWriter& w) : writer(w) {}
  bool put(const u8* data, size_t size) override { return writer.putData(data, size); }
  ArchiveWriter& writer;
};

ArchiveWriter::ArchiveWriter() {
  targetName[0] = 0;
  wideTargetName[0] = 0;
  error[0] = 0;
}

ArchiveWriter::~ArchiveWriter() {
  if (state != State::Closed) abandon();
  wipeKeys();
}

bool ArchiveWriter::makeKeys(const char* password) {
  if (!sys::genRandom(dataSalt, sizeof(dataSalt)) || !sys::genRandom(headerSalt, sizeof(headerSalt)))
    return false;
  derivePasswordKey(password, dataSalt, WriterUnpVersion >= 36, dataKey, dataIv);
  derivePasswordKey(password, headerSalt, WriterEncryptVersion >= 36, headerKey, headerIv);
  return true;
}

void ArchiveWriter::wipeKeys() {
  secureWipe(dataKey, sizeof(dataKey));
  secureWipe(dataIv, sizeof(dataIv));
  secureWipe(headerKey, sizeof(headerKey));
  secureWipe(headerIv, sizeof(headerIv));
  secureWipe(carry, sizeof(carry));
  dataCipher.wipe();
  if (cryptBuffer) secureWipe(cryptBuffer.get(), CopyBufferSize);
}

size_t ArchiveWriter::storedHeaderSize(size_t size) const {
  return encryptHeaders ? HeaderSaltSize + (size + CipherUnit - 1) / CipherUnit * CipherUnit : size;
}

bool ArchiveWriter::putHeader(const u8* data, size_t size) {
  if (!encryptHeaders) return put(data, size);
  // Each header restarts the chain from the vector, as the reader restarts it.
  const size_t padded = storedHeaderSize(size) - HeaderSaltSize;
  u8* unit = cryptBuffer.get();
  memcpy(unit, data, size);
  memset(unit + size, 0, padded - size);
  AesEncryptor cipher;
  cipher.init(headerKey, headerIv);
  cipher.encryptCbc(unit, int(padded), unit);
  cipher.wipe();
  return put(headerSalt, HeaderSaltSize) && put(unit, padded);
}

u64 ArchiveWriter::storedDataSize(u64 size) const {
  return encryptData ? (size + CipherUnit - 1) / CipherUnit * CipherUnit : size;
}

void ArchiveWriter::startData(bool encrypted) {
  dataEncrypted = encrypted;
  carryCount = 0;
  if (encrypted) dataCipher.init(dataKey, dataIv);
}

bool ArchiveWriter::putData(const u8* data, size_t size) {
  if (!dataEncrypted) return put(data, size);
  while (size > 0) {
    if (carryCount > 0 || size < CipherUnit) {
      const size_t take = CipherUnit - carryCount < size ? CipherUnit - carryCount : size;
      memcpy(carry + carryCount, data, take);
      carryCount += take;
      data += take;
      size -= take;
      if (carryCount == CipherUnit) {
        dataCipher.encryptCbc(carry, int(CipherUnit), carry);
        carryCount = 0;
        if (!put(carry, CipherUnit)) return false;
      }
      continue;
    }
    size_t chunk = size & ~(CipherUnit - 1);
    if (chunk > CopyBufferSize) chunk = CopyBufferSize;
    dataCipher.encryptCbc(data, int(chunk), cryptBuffer.get());
    if (!put(cryptBuffer.get(), chunk)) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

bool ArchiveWriter::finishData() {
  if (!dataEncrypted || carryCount == 0) return true;
  memset(carry + carryCount, 0, CipherUnit - carryCount);
  dataCipher.encryptCbc(carry, int(CipherUnit), carry);
  carryCount = 0;
  return put(carry, CipherUnit);
}

bool ArchiveWriter::skip(const char* what, const char* name, const wchar16* wideName) {
  char shown[PathSize], reason[256];
  sys::lastErrorText(reason, sizeof(reason));
  snprintf(error, sizeof(error), "%s %s: %s", what, displayName(name, wideName, shown, sizeof(shown)),
           reason);
  snprintf(skipped, sizeof(skipped), "%s: %s", what, reason);
  code = ExitCode::OpenError;
  return false;
}

bool ArchiveWriter::fail(ExitCode c, const char* format, const char* arg) {
  snprintf(error, sizeof(error), format, arg);
  code = c;
  abandon();
  state = State::Failed;
  return false;
}

void ArchiveWriter::abandon() {
  if (output.isOpen() || output.created) {
    output.deleteFile();
    output.created = false;
  }
  sys::keepOnInterrupt(interruptSlot);
  interruptSlot = -1;
  state = State::Closed;
}

bool ArchiveWriter::put(const void* data, size_t size) {
  const u8* p = static_cast<const u8*>(data);
  while (size > 0) {
    const u32 chunk = size < CopyBufferSize ? u32(size) : u32(CopyBufferSize);
    u32 done = 0;
    if (!sys::writeFile(output.handle, p, chunk, &done) || done != chunk) {
      char shown[PathSize];
      return fail(ExitCode::WriteError, "write error in %s",
                  displayName(output.fileName, output.wideFileName, shown, sizeof(shown)));
    }
    p += chunk;
    size -= chunk;
  }
  return true;
}

bool ArchiveWriter::create(const char* name, const wchar16* wideName, const WriterOptions& newOptions) {
  if (state == State::Open || state == State::HasEntries) abandon();
  options = newOptions;
  entries = 0;
  code = ExitCode::Success;
  error[0] = 0;
  state = State::Closed;
  if (options.sfxModuleSize > 0 &&
      (options.sfxModuleSize > MaxSfxModuleSize || options.sfxModuleSize < MinSfxModuleSize))
    return fail(ExitCode::FatalError, "%s", "the installer module does not fit in front of an archive");

  wideTargetName[0] = 0;
  if (wideName != nullptr) wcsCopyN(wideTargetName, wideName, PathSize - 1), wideTargetName[PathSize - 1] = 0;
  // The narrow name serves only systems without wide calls; derive it when not given.
  if (name != nullptr)
    snprintf(targetName, sizeof(targetName), "%s", name);
  else if (!wideToAnsi(wideTargetName, targetName, PathSize))
    targetName[0] = 0;
  if (targetName[0] == 0 && wideTargetName[0] == 0)
    return fail(ExitCode::CreateError, "%s", "no archive name");

  encryptData = options.password != nullptr && options.password[0] != 0;
  encryptHeaders = encryptData && options.encryptHeaders;
  if (options.encryptHeaders && !encryptData)
    return fail(ExitCode::FatalError, "%s", "encrypted headers need a password");
  if (encryptData && !makeKeys(options.password))
    return fail(ExitCode::FatalError, "%s", "the system's random source failed");
  options.password = nullptr;  // only the keys are kept

  block.reset(new FileBlock());
  service.reset(new ServiceBlock());
  header.reset(new u8[HeaderBufferSize]);
  buffer.reset(new u8[CopyBufferSize]);
  if (encryptData) cryptBuffer.reset(new u8[CopyBufferSize]);

  // The temporary name: the target's name, the process id and a random part, created
  // exclusively, so it is this run's alone. A file left by a run that was killed is never
  // taken for ours: not written into, not removed. The name is recorded for removal on
  // interruption before the file exists, so no moment leaves it behind.
  char tempName[PathSize];
  wchar16 wideTempName[PathSize];
  const size_t narrow = strlen(targetName), wide = wcsLen(wideTargetName);
  bool opened = false;
  for (int attempt = 0; attempt < 16 && !opened; attempt++) {
    u32 random;
    if (!sys::genRandom(&random, sizeof(random)))
      return fail(ExitCode::FatalError, "%s", "the system's random source failed");
    char suffix[40];
    snprintf(suffix, sizeof(suffix), ".zoqtmp%u-%08x", unsigned(sys::getCurrentProcessId()),
             unsigned(random));
    const size_t extra = strlen(suffix);
    if (narrow + extra >= size_t(PathSize) || wide + extra >= size_t(PathSize))
      return fail(ExitCode::CreateError, "archive name too long: %s", targetName);
    memcpy(tempName, targetName, narrow);
    memcpy(tempName + narrow, suffix, extra + 1);
    wcsCopy(wideTempName, wideTargetName);
    for (size_t i = 0; wide > 0 && i <= extra; i++) wideTempName[wide + i] = wchar16(u8(suffix[i]));
    wchar16 converted[PathSize];
    if (wide == 0 && !ansiToWide(tempName, converted, PathSize)) converted[0] = 0;
    interruptSlot = sys::removeOnInterrupt(wide > 0 ? wideTempName : converted);
    opened = output.create(tempName, wide > 0 ? wideTempName : nullptr, true);
    if (opened) break;
    const u32 why = sys::getLastError();
    sys::keepOnInterrupt(interruptSlot);
    interruptSlot = -1;
    if (why != ErrorFileExists && why != sys::ErrorAlreadyExists) break;
  }
  char shown[PathSize];
  if (!opened)
    return fail(ExitCode::CreateError, "cannot create %s",
                displayName(tempName, wide > 0 ? wideTempName : nullptr, shown, sizeof(shown)));
  output.reportErrors = false;
  state = State::Open;

  if (options.sfxModuleSize > 0 && !put(options.sfxModule, options.sfxModuleSize)) return false;
  u8 marker[MarkerSize];
  copyArchiveMarker(marker);
  if (!put(marker, MarkerSize)) return false;
  MainBlock main{};
  main.Flags = options.solid ? MainFlag::Solid : 0;
  if (encryptData) {
    main.Flags |= MainFlag::HasEncryptVersion;
    main.EncryptVersion = WriterEncryptVersion;
  }
  if (encryptHeaders) main.Flags |= MainFlag::HeadersEncrypted;
  const size_t size = writeMainBlock(main, header.get(), HeaderBufferSize);
  return put(header.get(), size);
}

bool ArchiveWriter::addComment(const u8* text, size_t size, bool utf16) {
  if (state != State::Open) return fail(ExitCode::FatalError, "%s", "the comment must precede every entry");
  if (u64(size) > MaxCommentSize) return fail(ExitCode::FatalError, "%s", "the comment is too large");
  // A second comment would no longer follow the main block.
  return writeService(CommentServiceName, text, size, utf16 ? 0x01 : 0);
}

bool ArchiveWriter::addServiceData(const char* name, const u8* data, size_t size) {
  if (state != State::HasEntries || entries == 0)
    return fail(ExitCode::FatalError, "%s", "service data must follow an entry");
  return writeService(name, data, size, 0);
}

bool ArchiveWriter::writeService(const char* name, const u8* text, size_t size, u32 attributes) {
  ServiceBlock& b = *service;
  b.Flags = FileFlag::LongBlock;
  // Plain unless the headers are encrypted: the installer reads its script before
  // any password is known.
  const bool encrypted = encryptHeaders;
  if (encrypted) {
    b.Flags |= FileFlag::Encrypted | FileFlag::HasSalt;
    memcpy(b.Salt, dataSalt, SaltSize);
  }
  b.unpSize = size;
  b.packSize = encrypted ? storedDataSize(size) : size;
  b.HostOS = WriterHostOS;
  b.FileCrc = crc32(text, size);
  b.FileTime = FirstDosTime;
  b.UnpVersion = WriterUnpVersion;
  b.Method = StoredMethod;
  b.Attributes = attributes;
  b.nameFieldSize = u16(strlen(name));
  memcpy(b.nameField, name, b.nameFieldSize);
  b.serviceDataSize = 0;
  const size_t headerSize = writeServiceBlock(b, header.get(), HeaderBufferSize);
  startData(encrypted);
  if (!putHeader(header.get(), headerSize) || !putData(text, size) || !finishData()) return false;
  state = State::HasEntries;
  return true;
}

void ArchiveWriter::setTime(int index, u64 utc) {
  TimeRecord& t = block->times[index];
  t = TimeRecord();
  if (options.timePolicy == TimePolicy::Fixed && (utc != 0 || index == ModificationTime))
    utc = options.timeLimit;
  if (options.timePolicy == TimePolicy::Clamp && utc > options.timeLimit) utc = options.timeLimit;
  if (utc == 0) return;
  t.setFromFileTime(makeFileTime(utc));
  if (t.year != 0) clampToDosRange(t);
}

// Fills the block record for an entry: name field, flags, attributes and times.
bool ArchiveWriter::prepareEntry(const EntryInfo& entry, bool folder, u64 size) {
  if (state != State::Open && state != State::HasEntries)
    return fail(ExitCode::FatalError, "%s", "the archive is not open");

  // The stored name: '\' between folders, relative, nothing the reader would strip.
  wchar16 name[PathSize];
  size_t units = 0;
  const wchar16* src = entry.name != nullptr ? entry.name : u"";
  for (; src[units] != 0; units++) {
    if (units >= size_t(PathSize - 1)) {
      char shown[PathSize];
      return fail(ExitCode::FatalError, "name longer than 1023 characters: %s",
                  displayName(nullptr, src, shown, sizeof(shown)));
    }
    name[units] = src[units] == '/' ? u'\\' : src[units];
  }
  name[units] = 0;
  if (folder)
    while (units > 0 && name[units - 1] == '\\') name[--units] = 0;
  bool valid = units > 0 && stripUnsafePrefixW(name, nullptr) == name;
  for (size_t start = 0; valid && start <= units;) {
    size_t end = start;
    while (end < units && name[end] != '\\') end++;
    const size_t len = end - start;
    valid = len > 0 && !(len == 1 && name[start] == '.') &&
            !(len == 2 && name[start] == '.' && name[start + 1] == '.');
    start = end + 1;
  }
  char shown[PathSize];
  if (!valid)
    return fail(ExitCode::FatalError, "not a relative entry name: %s",
                displayName(nullptr, name, shown, sizeof(shown)));

  NameField field;
  const NameFieldStatus status = buildNameField(name, units, options.oemNamesSuffice, field);
  if (status != NameFieldStatus::Ok)
    return fail(ExitCode::FatalError, "cannot store the name %s",
                displayName(nullptr, name, shown, sizeof(shown)));

  FileBlock& b = *block;
  b.Flags = FileFlag::LongBlock | FileFlag::HasExtendedTime;
  if (folder) b.Flags |= FileFlag::DirectoryCode;
  if (field.unicode) b.Flags |= FileFlag::UnicodeName;
  // Without the high parts an unpacked size of 0xFFFFFFFF reads as "size not known",
  // so that size already needs them.
  if (options.forceLargeSizes || storedDataSize(size) >= u64(UnknownSizeLow)) b.Flags |= FileFlag::LargeSizes;
  // Files are encrypted, even empty ones; folders have no data to protect.
  if (encryptData && !folder) {
    b.Flags |= FileFlag::Encrypted | FileFlag::HasSalt;
    memcpy(b.Salt, dataSalt, SaltSize);
  }
  b.unpSize = size;
  b.packSize = folder ? 0 : storedDataSize(size);
  b.HostOS = WriterHostOS;
  b.FileCrc = 0;
  b.UnpVersion = WriterUnpVersion;
  b.Method = StoredMethod;
  u32 attributes = entry.attributes & KeptAttributes;
  if (attributes == 0) attributes = folder ? sys::AttrDirectory : sys::AttrArchive;
  b.Attributes = folder ? (attributes | sys::AttrDirectory) : (attributes & ~sys::AttrDirectory);
  memcpy(b.nameField, field.bytes, field.size);
  b.nameFieldSize = field.size;

  setTime(ModificationTime, entry.modificationTime);
  setTime(CreationTime, options.storeCreationTime ? entry.creationTime : 0);
  setTime(AccessTime, options.storeAccessTime ? entry.accessTime : 0);
  block->times[ArchivingTime] = TimeRecord();
  if (b.times[ModificationTime].year == 0) {
    b.FileTime = FirstDosTime;
  } else {
    b.FileTime = b.times[ModificationTime].getDos();
  }
  // Nothing to say beyond the DOS time: leave the extended field out.
  const TimeRecord& m = b.times[ModificationTime];
  const bool plainDos = (m.year == 0 || (m.second % 2 == 0 && m.remainder == 0)) &&
                        b.times[CreationTime].year == 0 && b.times[AccessTime].year == 0;
  if (plainDos) b.Flags &= u16(~FileFlag::HasExtendedTime);
  return true;
}

// Packs the source through the encoder into the archive. stored: packing did not
// shrink the entry and it may be stored instead (the caller rewrites it).
// A failed sink has reported already; the PPM model alone can also give up (on
// statistics it cannot code, which sound ones never are).
bool ArchiveWriter::packFailed(bool ppm) {
  if (state == State::Failed) return false;
  if (ppm) return fail(ExitCode::FatalError, "%s", "the PPM model cannot code this data");
  return fail(ExitCode::WriteError, "%s", "write error");
}

bool ArchiveWriter::readFailed(DataSource& source) {
  char shown[PathSize], reason[256];
  sys::lastErrorText(reason, sizeof(reason));
  const char* name = source.file
                         ? displayName(source.file->fileName, source.file->wideFileName, shown, sizeof(shown))
                         : "memory";
  const std::string text = std::string(name) + ": " + reason;
  return fail(ExitCode::OpenError, "cannot read %s", text.c_str());
}

namespace {

// Counts what a trial packs.
struct CountingSink : PackedSink {
  bool put(const u8*, size_t size) override {
    bytes += size;
    return true;
  }
  u64 bytes = 0;
};

// The trial: both coders on pieces spread evenly over the entry (enough of them
// that a stream of mixed kinds is seen in its proportions), the context model
// at a modest order and heap, LZ at the default level. The model must win by a
// margin: it unpacks many times slower than LZ, and LZ at the best level gains more
// over the default level on code (8 MB of ELF programs that a 5% margin gave the
// model came out 7% larger than with LZ); a stream the model wins by less is
// judged unit by unit.
constexpr int SamplePieces = 16;
constexpr size_t SamplePieceSize = 64 * 1024;
constexpr int TrialOrder = 8;
constexpr u32 TrialMemoryMB = 16;
constexpr double ModelMargin = 0.85;
// A unit's trial flatters the model more: LZ at the best level gains more over the
// default level on code and tables than the model's long orders gain there, so
// units of ELF code that the trial gives the model by 5 to 14% pack no smaller in
// the stream. Text wins by 15 to 25%.
constexpr double UnitModelMargin = 0.85;
// A unit is judged by both coders on four pieces of 64 KB spread over it: on the
// benchmark corpus the same verdicts as on whole units in a quarter of the time.
constexpr size_t UnitTrialPieces = 4;
constexpr size_t UnitTrialPieceSize = 64 * 1024;
// Threads beyond this many would add their coders' memory for little: the trials are
// a small part of the work.
constexpr int MaxTrialThreads = 8;

}  // namespace

// A stream of at least two units that the samples leave to LZ is judged unit by
// unit: both trial coders on each unit by itself, the unit to the context model
// when it wins by the unit margin. Units that hold media a filter serves (audio,
// bitmaps, tables) stay LZ: the trial sees a unit without the header that makes the
// filter, and a PPM stretch takes no filter.
// The units for the model make the PPM stretches of the stream (several in a row one
// stretch); the heap is sized by their bytes.
bool ArchiveWriter::planStretches(DataSource& source, u64 size, std::vector<EntryStretch>& stretches) {
  stretches.clear();
  // One pair of trial coders per thread; the units of a batch are handed out in order
  // to whichever thread is free. A unit's trial does not depend on what its coders
  // packed before, so the verdicts are the same for any number of threads.
  struct Trial {
    LzEncoder lz;
    PpmEncoder ppm;
    WorkerThread worker;
  };
  const int threads = options.threads < 1                 ? 1
                      : options.threads > MaxTrialThreads ? MaxTrialThreads
                                                          : options.threads;
  std::vector<std::unique_ptr<Trial>> trials;
  for (int t = 0; t < threads; t++) {
    std::unique_ptr<Trial> trial(new (std::nothrow) Trial);
    if (!trial || !trial->lz.init(LzEncoder::DefaultLevel) || !trial->ppm.init(TrialOrder, TrialMemoryMB) ||
        (t > 0 && !trial->worker.start())) {
      if (t == 0) return true;
      break;
    }
    trial->lz.setFilters(options.filters);
    // The model's heap is taken here, so a thread never reports a shortage.
    CountingSink none;
    trial->ppm.startEntry(false, &none);
    if (errorReporter().stopped()) return true;
    trials.push_back(std::move(trial));
  }
  // The tables are built before two threads could both find them missing.
  crc32Init();
  FilterPlanner planner;
  planner.startEntry();
  const size_t units = size_t((size + MixedUnitSize - 1) / MixedUnitSize);
  std::vector<char> toModel(units, 0), media(units, 0);
  const size_t batchUnits = trials.size() * 4;
  std::vector<u8> batch(batchUnits * MixedUnitSize), undecided;
  std::vector<size_t> got(batchUnits);
  std::vector<char> judged(batchUnits);
  std::vector<PlannedFilter> blocks;
  u64 undecidedAt = 0;
  if (!source.rewind()) return false;
  bool ended = false;
  for (size_t first = 0; first < units && !ended;) {
    size_t count = 0;
    while (count < batchUnits && first + count < units) {
      u8* unit = batch.data() + count * MixedUnitSize;
      size_t n = 0;
      while (n < MixedUnitSize) {
        const int r = source.read(unit + n, int(MixedUnitSize - n));
        if (r <= 0) break;
        n += size_t(r);
      }
      if (n == 0) {
        ended = true;
        break;
      }
      got[count++] = n;
    }
    std::atomic<size_t> next{0};
    auto judge = [&](Trial& trial) {
      for (size_t k; (k = next.fetch_add(1)) < count;) {
        const u8* unit = batch.data() + k * MixedUnitSize;
        CountingSink lzCount, ppmCount;
        judged[k] = 0;
        // Four pieces spread over the unit, or all of a short one.
        const size_t pieces = got[k] > UnitTrialPieces * UnitTrialPieceSize ? UnitTrialPieces : 1;
        const size_t piece = pieces > 1 ? UnitTrialPieceSize : got[k];
        const size_t step = got[k] / pieces;
        bool packed = true;
        trial.lz.startEntry(false, &lzCount);
        for (size_t q = 0; q < pieces && packed; q++) packed = trial.lz.write(unit + q * step, piece);
        if (!packed || !trial.lz.finishEntry()) continue;
        trial.ppm.startEntry(false, &ppmCount);
        for (size_t q = 0; q < pieces && packed; q++) packed = trial.ppm.write(unit + q * step, piece);
        if (!packed || !trial.ppm.finishEntry()) continue;
        judged[k] = 1;
        toModel[first + k] = double(ppmCount.bytes) < UnitModelMargin * double(lzCount.bytes);
      }
    };
    struct Call {
      decltype(judge)* run;
      Trial* trial;
      void operator()() { (*run)(*trial); }
    };
    std::vector<Call> calls(trials.size(), Call{&judge, nullptr});
    for (size_t t = 1; t < trials.size(); t++) {
      calls[t].trial = trials[t].get();
      trials[t]->worker.runCall(calls[t]);
    }
    judge(*trials[0]);
    for (size_t t = 1; t < trials.size(); t++) trials[t]->worker.wait();
    for (size_t k = 0; k < count && options.filters; k++) {
      if (!judged[k]) continue;
      const size_t i = first + k;
      const u8* unit = batch.data() + k * MixedUnitSize;
      undecided.insert(undecided.end(), unit, unit + got[k]);
      blocks.clear();
      const u32 used = planner.plan(undecided.data(), u32(undecided.size()), i + 1 == units, blocks);
      for (const PlannedFilter& b : blocks) {
        if (b.type == StandardFilter::X86Call || b.type == StandardFilter::X86CallJump) continue;
        const u64 from = undecidedAt + b.at, to = from + b.size;
        for (u64 u = from / MixedUnitSize; u < units && u * MixedUnitSize < to; u++) media[size_t(u)] = 1;
      }
      undecided.erase(undecided.begin(), undecided.begin() + ptrdiff_t(used));
      undecidedAt += used;
    }
    first += count;
  }
  if (!source.rewind()) return false;
  for (size_t i = 0; i < units; i++) {
    if (!toModel[i] || media[i]) continue;
    const u64 start = u64(i) * MixedUnitSize,
              end = start + MixedUnitSize < size ? start + MixedUnitSize : size;
    if (!stretches.empty() && stretches.back().end == start)
      stretches.back().end = end;
    else
      stretches.push_back(EntryStretch{start, end});
  }
  return true;
}

bool ArchiveWriter::chooseStreamModel(DataSource& source, u64 size, int& order, u32& memoryMB) {
  order = 0;
  ppmStretches.clear();
  if (options.ppmOrder > 0) {
    order = options.ppmOrder;
    memoryMB = options.ppmMemoryMB;
    return true;
  }
  if (!options.chooseModel || options.level < LzEncoder::BestLevel || size < AutoModelMinSize) return true;
  std::vector<u8> sample;
  const size_t whole = SamplePieces * SamplePieceSize;
  sample.reserve(size < whole ? size_t(size) : whole);
  for (int i = 0; i < SamplePieces && sample.size() < size; i++) {
    const u64 at = size <= whole ? sample.size() : size / SamplePieces * u64(i);
    if (!source.seekTo(at)) return false;
    const size_t want = size <= whole ? size_t(size) - sample.size() : SamplePieceSize;
    const size_t start = sample.size();
    sample.resize(start + want);
    size_t got = 0;
    while (got < want) {
      const int n = source.read(sample.data() + start + got, int(want - got));
      if (n <= 0) break;
      got += size_t(n);
    }
    sample.resize(start + got);
  }
  if (!source.rewind()) return false;

  CountingSink lzCount, ppmCount;
  LzEncoder lz;
  if (!lz.init(LzEncoder::DefaultLevel)) return true;
  lz.setFilters(options.filters);
  bool lzPacked = false;
  auto lzTrial = [&] {
    lz.startEntry(false, &lzCount);
    lzPacked = lz.write(sample.data(), sample.size()) && lz.finishEntry();
  };
  // With a second thread LZ packs the samples there while the model packs them here
  // (the model, which takes its heap as it starts, stays on the caller).
  WorkerThread worker;
  const bool apart = options.threads > 1 && worker.start();
  crc32Init();
  if (apart)
    worker.runCall(lzTrial);
  else
    lzTrial();
  PpmEncoder ppm;
  bool ppmPacked = false;
  if (ppm.init(TrialOrder, TrialMemoryMB)) {
    ppm.startEntry(false, &ppmCount);
    ppmPacked = ppm.write(sample.data(), sample.size()) && ppm.finishEntry();
  }
  worker.wait();
  if (!lzPacked || !ppmPacked) return true;
  u64 modelBytes = size;
  if (double(ppmCount.bytes) >= ModelMargin * double(lzCount.bytes)) {
    // Not the model as a whole; a large stream may still have stretches for it.
    if (size < 2 * MixedUnitSize) return true;
    if (!planStretches(source, size, ppmStretches)) return false;
    modelBytes = 0;
    for (const EntryStretch& s : ppmStretches) modelBytes += s.end - s.start;
    if (modelBytes == 0) return true;
    // All of it after all: a plain PPM stream.
    if (modelBytes == size) ppmStretches.clear();
  }
  order = AutoModelOrder;
  const u64 wanted = (modelBytes * AutoModelHeapPerByte + (1u << 20) - 1) >> 20;
  memoryMB = wanted > AutoModelMaxMB ? AutoModelMaxMB : u32(wanted);
  if (memoryMB < PpmEncoder::DefaultMemoryMB) memoryMB = PpmEncoder::DefaultMemoryMB;
  return true;
}

bool ArchiveWriter::packEntry(DataSource& source, u32& crc, u64& count, bool& stored) {
  const bool continues = (block->Flags & FileFlag::SolidEntry) != 0;
  EncoderSink sink(*this);
  PpmEncoder* ppm = streamIsPpm ? ppmEncoder.get() : nullptr;
  if (ppm != nullptr) {
    ppm->startEntry(continues, &sink);
  } else {
    encoder->startEntry(continues, &sink);
    if (!ppmStretches.empty()) encoder->setPpmStretches(ppmEncoder.get(), ppmStretches);
  }
  for (;;) {
    const int n = source.read(buffer.get(), int(CopyBufferSize));
    if (n < 0) return readFailed(source);
    if (n == 0) break;
    crc = crc32Update(crc, buffer.get(), size_t(n));
    count += u64(n);
    if (options.progress != nullptr) options.progress->advance(u64(n));
    const bool written =
        ppm != nullptr ? ppm->write(buffer.get(), size_t(n)) : encoder->write(buffer.get(), size_t(n));
    if (!written) return packFailed(ppm != nullptr || encoder->ppmFailed());
  }
  const bool finished = ppm != nullptr ? ppm->finishEntry() : encoder->finishEntry();
  if (!finished) return packFailed(ppm != nullptr || encoder->ppmFailed());
  if (!finishData()) return state == State::Failed ? false : fail(ExitCode::WriteError, "%s", "write error");
  stored = packedSize() >= count && (!continues || count >= SolidStoreThreshold);
  // A stored entry leaves the decoder's stream where it was, but not the encoder's:
  // the next packed entry starts a new stream.
  // A stream of both kinds is planned for its one entry alone.
  solidStream = options.solid && !stored && ppmStretches.empty();
  return true;
}

bool ArchiveWriter::writeEntry(const EntryInfo& entry, DataSource& source, u64 expectedSize) {
  if (!prepareEntry(entry, false, expectedSize)) return false;
  FileBlock& b = *block;
  if (options.level > 0 && expectedSize > 0) {
    if (!solidStream) {
      int order = 0;
      u32 memoryMB = 0;
      if (!chooseStreamModel(source, expectedSize, order, memoryMB))
        return fail(ExitCode::FatalError, "%s", "cannot go back to the start of an entry");
      streamIsPpm = order > 0 && ppmStretches.empty();
      if (order > 0) {
        if (!ppmEncoder) ppmEncoder.reset(new (std::nothrow) PpmEncoder);
        if (!ppmEncoder) return fail(ExitCode::MemoryError, "%s", "not enough memory to pack");
        if (!ppmEncoder->init(order, memoryMB)) {
          ppmEncoder.reset();
          return fail(ExitCode::FatalError, "%s", "PPM order or memory out of range");
        }
      }
    }
    if (!streamIsPpm && !encoder) {
      encoder.reset(new (std::nothrow) LzEncoder);
      if (!encoder || !encoder->init(options.level, options.threads)) {
        encoder.reset();
        return fail(ExitCode::MemoryError, "%s", "not enough memory to pack");
      }
      if (!options.filters) encoder->setFilters(false);
    }
    b.Method = u8(StoredMethod + options.level);
    if (solidStream) b.Flags |= FileFlag::SolidEntry;
  }
  const i64 headerPos = output.tell();
  const size_t headerSize = writeFileBlock(b, header.get(), HeaderBufferSize);
  if (headerPos < 0 || headerSize == 0)
    return fail(ExitCode::FatalError, "%s", "cannot place the entry header");
  if (!putHeader(header.get(), headerSize)) return false;

  startData((b.Flags & FileFlag::Encrypted) != 0);
  u32 crc = 0xFFFFFFFFu;
  u64 count = 0;
  char shown[PathSize];
  bool stored = true;
  // Bytes read a second time (to be stored after all) were told of the first time.
  const bool packedFirst = b.Method != StoredMethod;
  if (b.Method != StoredMethod) {
    if (!packEntry(source, crc, count, stored)) return false;
    if (stored) {
      // Packing did not pay: the data goes again, stored, over the packed bytes.
      b.Method = StoredMethod;
      b.Flags &= u16(~FileFlag::SolidEntry);
      crc = 0xFFFFFFFFu;
      count = 0;
      if (!source.rewind() || !output.rawSeek(headerPos + i64(storedHeaderSize(headerSize)), sys::FileBegin))
        return fail(ExitCode::FatalError, "%s", "cannot go back to store an entry");
      startData((b.Flags & FileFlag::Encrypted) != 0);
    }
  }
  while (stored) {
    const int n = source.read(buffer.get(), int(CopyBufferSize));
    if (n < 0) return readFailed(source);
    if (n == 0) break;
    crc = crc32Update(crc, buffer.get(), size_t(n));
    count += u64(n);
    if (!packedFirst && options.progress != nullptr) options.progress->advance(u64(n));
    if (!putData(buffer.get(), size_t(n))) return false;
  }
  if (!finishData()) return false;
  if (stored) {
    b.packSize = storedDataSize(count);
    if (!output.truncate())
      return fail(ExitCode::WriteError, "write error in %s",
                  displayName(output.fileName, output.wideFileName, shown, sizeof(shown)));
  } else {
    b.packSize = storedDataSize(packedSize());
  }
  // A file that grew past what its header can say changed while it was read.
  if (!(b.Flags & FileFlag::LargeSizes) &&
      (count >= u64(UnknownSizeLow) || b.packSize >= u64(UnknownSizeLow)))
    return fail(ExitCode::FatalError, "%s changed while it was read",
                displayName(nullptr, entry.name, shown, sizeof(shown)));
  b.unpSize = count;
  b.FileCrc = ~crc;
  entrySize = count;
  if (writeFileBlock(b, header.get(), HeaderBufferSize) != headerSize)
    return fail(ExitCode::FatalError, "%s", "entry header changed size");
  if (!output.rawSeek(headerPos, sys::FileBegin) || !putHeader(header.get(), headerSize) ||
      !output.rawSeek(0, sys::FileEnd))
    return state == State::Failed
               ? false
               : fail(ExitCode::WriteError, "seek error in %s",
                      displayName(output.fileName, output.wideFileName, shown, sizeof(shown)));
  entries++;
  state = State::HasEntries;
  return true;
}

bool ArchiveWriter::addFolder(const EntryInfo& entry) {
  if (!prepareEntry(entry, true, 0)) return false;
  const size_t headerSize = writeFileBlock(*block, header.get(), HeaderBufferSize);
  if (headerSize == 0) return fail(ExitCode::FatalError, "%s", "cannot place the entry header");
  if (!putHeader(header.get(), headerSize)) return false;
  entries++;
  state = State::HasEntries;
  return true;
}

bool ArchiveWriter::addData(const EntryInfo& entry, const void* data, u64 size) {
  DataSource source;
  source.memory = static_cast<const u8*>(data);
  source.size = size;
  return writeEntry(entry, source, size);
}

bool ArchiveWriter::addFile(const EntryInfo& entry, const char* sourceName, const wchar16* wideSource) {
  if (state != State::Open && state != State::HasEntries)
    return fail(ExitCode::FatalError, "%s", "the archive is not open");
  DiskFile file;
  // Nothing is written yet: the archive stays usable without this entry.
  if (!file.open(sourceName, wideSource)) return skip("cannot open", sourceName, wideSource);
  file.reportErrors = false;
  const i64 length = file.fileLength();
  if (length < 0) return skip("cannot read", sourceName, wideSource);
  DataSource source;
  source.file = &file;
  return writeEntry(entry, source, u64(length));
}

bool ArchiveWriter::copyStored(DiskFile& from, u64 pos, u64 size, bool isEntry) {
  if (state != State::Open && state != State::HasEntries)
    return fail(ExitCode::FatalError, "%s", "the archive is not open");
  if (!isEntry && state != State::Open)
    return fail(ExitCode::FatalError, "%s", "the comment must precede every entry");
  if (!from.rawSeek(i64(pos), sys::FileBegin))
    return fail(ExitCode::OpenError, "%s", "cannot read the old archive");
  while (size > 0) {
    const int chunk = size < CopyBufferSize ? int(size) : int(CopyBufferSize);
    const int n = from.directRead(buffer.get(), chunk);
    if (n != chunk) return fail(ExitCode::OpenError, "%s", "cannot read the old archive");
    if (!put(buffer.get(), size_t(n))) return false;
    size -= u64(n);
  }
  // A packed entry written next starts a stream of its own.
  solidStream = false;
  if (isEntry) entries++;
  state = State::HasEntries;
  return true;
}

bool ArchiveWriter::finish() {
  if (state != State::Open && state != State::HasEntries)
    return fail(ExitCode::FatalError, "%s", "the archive is not open");
  EndBlock end{};
  const size_t size = writeEndBlock(end, header.get(), HeaderBufferSize);
  if (!putHeader(header.get(), size)) return false;
  wipeKeys();
  char shown[PathSize];
  if (!output.close())
    return fail(ExitCode::WriteError, "write error in %s",
                displayName(output.fileName, output.wideFileName, shown, sizeof(shown)));
  if (!renameFile(output.fileName, output.wideFileName[0] ? output.wideFileName : nullptr, targetName,
                  wideTargetName[0] ? wideTargetName : nullptr))
    return fail(ExitCode::CreateError, "cannot create %s",
                displayName(targetName, wideTargetName, shown, sizeof(shown)));
  output.created = false;
  sys::keepOnInterrupt(interruptSlot);
  interruptSlot = -1;
  state = State::Closed;
  return true;
}

}  // namespace zoq
