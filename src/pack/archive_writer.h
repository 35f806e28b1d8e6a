// ArchiveWriter: writes a new archive (optionally behind an installer module) to a
// temporary file beside the target and renames it into place only when the archive
// is complete, so a failed or abandoned run leaves no half-written archive behind.
// The temporary file is this process's alone and recorded for removal should the
// process be interrupted (sys::removeOnInterrupt).
// Entries are packed by the LZ encoder at the chosen level (method 0x30 + level), or by
// the PPM encoder when asked, or stored (0x30); an entry that packing would not shrink
// is stored. Times, attributes and names as the format keeps them.
// With a password the entries' data (and with encrypted headers every header behind the
// main block) is encrypted with AES-128 in CBC mode under keys derived from it.
#pragma once

#include <memory>
#include <vector>

#include "archive/block_format.h"
#include "fs/base.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "pack/aes_encryptor.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

namespace zoq {

// How entry times are fixed for reproducible archives.
enum class TimePolicy {
  AsIs,   // times as the source gives them
  Clamp,  // times later than timeLimit become timeLimit
  Fixed,  // every time becomes timeLimit
};

// The marker must lie within the first 524,279 bytes of an installer, so a module may
// have at most this many bytes; one of 1 to 6 bytes would hide the marker from the search.
constexpr size_t MaxSfxModuleSize = 524279 - MarkerSize;
constexpr size_t MinSfxModuleSize = MarkerSize;

// Largest comment the reader can take: it reads only the low 32 bits of its size.
constexpr u64 MaxCommentSize = 0xFFFFFFFFu;

// Told of the source bytes as they are read, for a progress display.
class WriterProgress {
 public:
  virtual void advance(u64 bytes) = 0;

 protected:
  ~WriterProgress() = default;
};

struct WriterOptions {
  // 0: store every entry; 1 (fastest) .. 5 (smallest): pack with the LZ encoder.
  int level = 0;
  // Packed entries go into PPM blocks of this order (PpmEncoder::validOrder) over a
  // model heap of ppmMemoryMB; 0: LZ. Method and level stay as above.
  int ppmOrder = 0;
  u32 ppmMemoryMB = PpmEncoder::DefaultMemoryMB;
  // At the best level with ppmOrder 0: each stream of at least AutoModelMinSize bytes
  // goes to the context model when a trial on samples of it comes out clearly
  // smaller than LZ; its order is AutoModelOrder and its heap grows with the data up
  // to AutoModelMaxMB. A stream of two MixedUnitSize units or more that the samples
  // leave to LZ is judged unit by unit and may switch between LZ and the model
  // inside (the heap then sized by the model's part). A stream is judged
  // and sized by the entry it starts with, so this is for streams of one entry:
  // non-solid entries, or a solid run of one file.
  bool chooseModel = false;
  // Standard filters (x86 code, audio, bitmaps) where the content calls for them, at
  // the levels that use them (LzEncoder::FilterLevel and up).
  bool filters = true;
  // The main block's Solid flag; packed entries continue the stream of the one before.
  bool solid = false;
  bool forceLargeSizes = false;  // LargeSizes on every file block, not only at 4 GiB and above
  // Non-ASCII names whose OEM form converts back exactly carry no Unicode form. Off by
  // default: the OEM bytes name the right characters only where the OEM code page is ours.
  bool oemNamesSuffice = false;
  bool storeCreationTime = true;
  // Off by default: reading a file for the archive may change its access time, so two
  // runs over the same files would differ.
  bool storeAccessTime = false;
  TimePolicy timePolicy = TimePolicy::AsIs;
  u64 timeLimit = 0;  // UTC FILETIME for Clamp and Fixed
  // ANSI password (at most 127 bytes count); null or empty: nothing is encrypted. The
  // writer keeps only the keys derived from it, never the password.
  const char* password = nullptr;
  // Every header behind the main block is encrypted too (needs a password); the
  // comment's data is then encrypted as well, as reading it needs the password anyway.
  bool encryptHeaders = false;
  // Threads that pack: at the best level the unit trials of a stream share up to 8 of
  // them (a level-3 LZ encoder, a trial model and 4 units each: 48 MB a thread), and at
  // levels 4 and 5 the LZ encoder searches on a second one (LzEncoder::memoryUse). The
  // archive's bytes are the same for any count.
  int threads = 1;
  // Null: no one is told.
  WriterProgress* progress = nullptr;
  // Installer module written in front of the archive; at most MaxSfxModuleSize bytes.
  const u8* sfxModule = nullptr;
  size_t sfxModuleSize = 0;
};

// One entry. Times are UTC FILETIME values, 0 when absent.
struct EntryInfo {
  const wchar16* name = nullptr;  // relative path, '\' or '/' between folders, <= 1023 units
  bool isFolder = false;
  u32 attributes = 0;  // Windows attributes; 0 gives 0x20 for a file, 0x10 for a folder
  u64 modificationTime = 0;
  u64 creationTime = 0;
  u64 accessTime = 0;
};

// HostOS of every entry: attributes are Windows attributes (mapped from the mode on
// POSIX systems), which the reader keeps only for codes 0 to 2.
constexpr u8 WriterHostOS = 2;
// Format version written into UnpVersion: accepted by the reader for stored data
// and service data alike.
constexpr u8 WriterUnpVersion = 29;
constexpr u8 StoredMethod = 0x30;
// The service block behind a file that keeps its POSIX permission bits: 4 bytes,
// little-endian. The entry's Attributes stay Windows attributes, so an installer
// (which passes over service blocks it does not know) gets what it always got.
constexpr char ModeServiceName[] = "MODE";
// Written into the main block with a password: the header keys are derived with the
// copy-blocks flag of this version (the entries' keys with that of their UnpVersion).
constexpr u8 WriterEncryptVersion = 36;
// The automatic model choice (WriterOptions::chooseModel). The heap bound is what
// the installer must allocate in one piece to unpack such a stream: a 32-bit
// process has 2 GB of address space, of which the module, its heap and the system
// libraries take a few tens of MB at that point, so 192 MB is always there to be
// had. Ten times the data is about what the model fills in a run through text;
// twelve leave it room, so it restarts less (17 MB of text: 0.1% smaller than
// with ten).
constexpr u64 AutoModelMinSize = 65536;
constexpr int AutoModelOrder = 19;
constexpr u32 AutoModelMaxMB = 192;
constexpr u32 AutoModelHeapPerByte = 12;
// A stream of at least two of these units is judged per unit: it may switch between
// LZ and the context model at unit borders (ArchiveWriter::planStretches).
constexpr u64 MixedUnitSize = 1 << 20;

// A solid successor smaller than this stays packed even when packing does not shrink
// it: storing it would cost the next entry the solid stream.
constexpr u64 SolidStoreThreshold = 65536;

class ArchiveWriter {
 public:
  ArchiveWriter();
  // An archive not finished is abandoned.
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Opens the temporary file beside the target and writes the module, the marker and
  // the main block. Either name may be null; the wide one is used when present.
  bool create(const char* name, const wchar16* wideName, const WriterOptions& options);
  // The "CMT" service block; only before the first entry. utf16: the text is UTF-16LE
  // (Attributes bit 0x01), else single-byte text in the ANSI code page.
  bool addComment(const u8* text, size_t size, bool utf16);
  // A service block behind the latest entry (name of 1 to 4 ASCII letters), stored,
  // encrypted with the headers; readers that do not know the name pass it over.
  bool addServiceData(const char* name, const u8* data, size_t size);
  bool addFolder(const EntryInfo& entry);
  // A file whose contents are given in memory.
  bool addData(const EntryInfo& entry, const void* data, u64 size);
  // A file whose contents are read from the named file (either name may be null). A file
  // that cannot be opened fails with OpenError and leaves the archive usable (usable()).
  bool addFile(const EntryInfo& entry, const char* source, const wchar16* wideSource);
  // Blocks of another archive copied as they are stored: the comment block (before any
  // entry) or an entry's blocks (counted as one entry). Copied blocks must be able to
  // stand in this archive: not continuing a solid stream, and with encrypted headers
  // exactly when this archive has them, under the same password.
  bool copyStored(DiskFile& from, u64 pos, u64 size, bool isEntry);
  // Writes the end block, closes the file and renames it to the target name.
  bool finish();
  // Deletes the temporary file; nothing is left behind.
  void abandon();

  // After a failed call: what went wrong, and the exit code it calls for.
  const char* errorText() const { return error; }
  ExitCode errorCode() const { return code; }
  // The temporary file's name while the archive is being written.
  const char* temporaryName() const { return output.fileName; }
  const wchar16* temporaryWideName() const { return output.wideFileName; }
  u32 entryCount() const { return entries; }
  // False after a failure that ended the archive; true after one that only skipped an entry.
  bool usable() const { return state == State::Open || state == State::HasEntries; }
  // Bytes stored for the last file added (what was read, whatever its size was before).
  u64 lastEntrySize() const { return entrySize; }
  // After a file was skipped: what went wrong without the name ("cannot open: reason").
  const char* skipText() const { return skipped; }

 private:
  struct DataSource;
  struct EncoderSink;
  bool packEntry(DataSource& source, u32& crc, u64& count, bool& stored);
  bool packFailed(bool ppm);
  bool fail(ExitCode c, const char* format, const char* arg = "");
  // An entry that cannot be added, the archive left as it was; the system's reason is added.
  bool skip(const char* what, const char* name, const wchar16* wideName);
  bool readFailed(DataSource& source);
  bool put(const void* data, size_t size);
  // A stored service block; attributes as the block's Attributes field.
  bool writeService(const char* name, const u8* data, size_t size, u32 attributes);
  // A header as it is stored: behind the main block of an archive with encrypted
  // headers, the salt and the header encrypted in whole units; else as it is.
  bool putHeader(const u8* data, size_t size);
  size_t storedHeaderSize(size_t size) const;
  // An entry's data area: encrypted when the entry is, in whole units; startData
  // restarts the chain, finishData pads the last unit with zeros and writes it.
  void startData(bool encrypted);
  bool putData(const u8* data, size_t size);
  bool finishData();
  // Packed size of `size` data bytes as stored (whole units when encrypted).
  u64 storedDataSize(u64 size) const;
  u64 packedSize() const { return streamIsPpm ? ppmEncoder->packedSize() : encoder->packedSize(); }
  bool makeKeys(const char* password);
  void wipeKeys();
  bool prepareEntry(const EntryInfo& entry, bool folder, u64 size);
  bool writeEntry(const EntryInfo& entry, DataSource& source, u64 expectedSize);
  void setTime(int index, u64 utc);

  enum class State { Closed, Open, HasEntries, Failed };
  State state = State::Closed;
  WriterOptions options;
  DiskFile output;
  int interruptSlot = -1;  // the temporary file's slot for removal on interruption
  char targetName[PathSize];
  wchar16 wideTargetName[PathSize];
  std::unique_ptr<FileBlock> block;
  std::unique_ptr<ServiceBlock> service;
  std::unique_ptr<u8[]> header;
  std::unique_ptr<u8[]> buffer;
  u32 entries = 0;
  u64 entrySize = 0;
  // Encryption: one random salt for the entries' data and one for the headers, each
  // with its key and vector; the cipher of the data area being written.
  bool encryptData = false;
  bool encryptHeaders = false;
  u8 dataSalt[SaltSize] = {};
  u8 headerSalt[HeaderSaltSize] = {};
  u8 dataKey[16] = {}, dataIv[16] = {};
  u8 headerKey[16] = {}, headerIv[16] = {};
  AesEncryptor dataCipher;
  bool dataEncrypted = false;
  u8 carry[16] = {};
  size_t carryCount = 0;
  std::unique_ptr<u8[]> cryptBuffer;
  std::unique_ptr<LzEncoder> encoder;
  std::unique_ptr<PpmEncoder> ppmEncoder;
  bool solidStream = false;  // the next packed entry may continue the encoder's stream
  bool streamIsPpm = false;  // the current stream goes through ppmEncoder
  // The method of a stream that starts with this entry: the context model with its
  // order and heap, or LZ (order 0). False when the source cannot be read back.
  bool chooseStreamModel(DataSource& source, u64 size, int& order, u32& memoryMB);
  // The stretches of a stream that go to the context model; false when the source
  // cannot be read back.
  bool planStretches(DataSource& source, u64 size, std::vector<EntryStretch>& stretches);
  // The current stream's PPM stretches when it has both kinds, else empty.
  std::vector<EntryStretch> ppmStretches;
  char error[2 * PathSize];
  char skipped[512] = {};
  ExitCode code = ExitCode::Success;
};

}  // namespace zoq
