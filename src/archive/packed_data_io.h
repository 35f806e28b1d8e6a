// PackedDataIO: the pipeline between the archive and the decoder. It hands out
// the packed bytes of one entry (decrypting them, keeping the CRC of a split
// entry's parts), takes the unpacked bytes into a file or a memory buffer while
// keeping their CRC, reports progress and keeps the user interface breathing.
#pragma once

#include "archive/block_decryptor.h"
#include "archive/block_format.h"
#include "archive/password_decryptor.h"
#include "fs/base.h"
#include "unpack/decoder_io.h"

namespace zoq {

class ArchiveReader;
class DiskFile;

// Milliseconds from an arbitrary start, wrapping like the system's tick count.
using TickSource = u32 (*)();

class PackedDataIO : public PackedSource, public UnpackedSink {
 public:
  // The step of copyStored.
  static constexpr int StoredCopyStep = 65536;
  // Time after the first hook call from which every call pumps messages.
  static constexpr u32 HookDelayMs = 100;

  PackedDataIO() { reset(); }
  PackedDataIO(const PackedDataIO&) = delete;
  PackedDataIO& operator=(const PackedDataIO&) = delete;

  // Start of an entry: nothing bound, all counters 0, CRC registers 0xFFFFFFFF,
  // progress on, decryption off.
  void reset();
  // Sets either when given.
  void bind(ArchiveReader* reader, DiskFile* outputFile);
  void setMemoryOutput(u8* buffer, int size);
  // Decryption of the packed bytes with a key from the password, the entry's
  // UnpVersion, the new-scheme indicator (UnpVersion >= 36) and the salt (or
  // null). An empty password turns decryption off. False when a key was needed but
  // could not be made; the data must then not be used.
  bool setDecryption(const char* password, int version, bool newScheme, const u8* salt);
  // Decrypts with a ready cipher (null: off); version as for setDecryption.
  void setCipher(BlockDecryptor* cipher, int version);

  // Packed bytes for the decoder: fewer than count when the entry's data ends, 0
  // when none is left, -1 when the archive is closed, a needed volume is missing or
  // after a stop.
  int read(u8* buffer, int count) override;
  // Unpacked bytes from the decoder; dropped after a stop.
  void write(const u8* buffer, int count) override;
  // Moves a stored entry from input to output in StoredCopyStep steps, writing at
  // most `size` bytes; ends when the packed data is exhausted (or its buffer cannot
  // be had: a memory error, a stop).
  void copyStored(u64 size);

  // Called by read, write and the reader's block search. The first call in the
  // process notes the time; once HookDelayMs have passed since then, each call
  // stops with exit code 255 when the user has cancelled, and pumps the user
  // interface's messages otherwise.
  static void periodicHook();
  // Tests: a tick source (null restores the system's) and forgetting the first call.
  static void setTickSource(TickSource source);
  static void resetPeriodicHook();

  ArchiveReader* reader;
  DiskFile* outputFile;
  bool toMemory;
  u8* memoryPtr;
  int memoryLeft;
  u64 packedLeft;
  bool showProgress;
  bool noWrite;
  bool noCrc;
  bool continuesInNextVolume;
  bool volumeSwitchFailed;
  u64 volumeLength;
  u64 packedRead;
  u64 unpackedWritten;
  // Running CRC registers, before the final complement.
  u32 unpackedCrc;
  u32 packedCrc;
  // Whose ContinuedInNext flag decides whether packedCrc is kept; null means the
  // reader's file block.
  const FileBlock* crcHeader;
  BlockDecryptor* inputCipher;
  int decryptVersion;

 private:
  // Opens the next volume of the set and positions it on the entry's next part.
  bool switchToNextVolume();
  // Builds the key for setDecryption; null when there is none to be had (versions
  // below 29 use a cipher this module does not have).
  BlockDecryptor* makeInputCipher(const char* password, int version, bool newScheme, const u8* salt);

  // The key of the current entry, when it is encrypted.
  PasswordDecryptor dataCipher;
};

}  // namespace zoq
