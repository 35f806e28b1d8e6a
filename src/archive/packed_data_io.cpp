// The data pipeline. Progress and message pumping happen once per read call, not
// per byte; the CRC of the packed bytes is taken as stored, before decryption,
// because that is what a split entry's part carries in its header.
#include "archive/packed_data_io.h"

#include <stdlib.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/volume_switcher.h"
#include "crypt/crc32.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/heap_blocks.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "fs/user_channel.h"

namespace zoq {

namespace {

// Default tick source; its u32 value wraps, which the unsigned subtraction in periodicHook
// tolerates.
u32 steadyTicks() {
  return sys::getTickCount();
}

// Shared by every PackedDataIO in the process, because periodicHook is static; tests replace the
// source and clear the start mark.
TickSource tickSource = steadyTicks;
bool hookStarted = false;
u32 hookStartTick = 0;

}  // namespace

void PackedDataIO::reset() {
  reader = nullptr;
  outputFile = nullptr;
  toMemory = false;
  memoryPtr = nullptr;
  memoryLeft = 0;
  packedLeft = 0;
  showProgress = true;
  noWrite = false;
  noCrc = false;
  continuesInNextVolume = false;
  volumeSwitchFailed = false;
  volumeLength = 0;
  packedRead = 0;
  unpackedWritten = 0;
  // CRC registers begin all ones; the final complement is applied by whoever reads them.
  unpackedCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
  crcHeader = nullptr;
  inputCipher = nullptr;
  decryptVersion = 0;
}

// A null argument keeps the earlier binding, so the reader and the output can be bound in separate
// calls.
void PackedDataIO::bind(ArchiveReader* r, DiskFile* output) {
  if (r != nullptr) reader = r;
  if (output != nullptr) outputFile = output;
}

void PackedDataIO::setMemoryOutput(u8* buffer, int size) {
  toMemory = true;
  memoryPtr = buffer;
  memoryLeft = size;
}

// An empty password is not an error: decryption is simply off. Only a failed key setup returns
// false, and it also leaves decryption off.
bool PackedDataIO::setDecryption(const char* password, int version, bool newScheme, const u8* salt) {
  if (password == nullptr || password[0] == 0) {
    setCipher(nullptr, 0);
    return true;
  }
  BlockDecryptor* cipher = makeInputCipher(password, version, newScheme, salt);
  if (cipher == nullptr) {
    setCipher(nullptr, 0);
    return false;
  }
  setCipher(cipher, version);
  return true;
}

void PackedDataIO::setCipher(BlockDecryptor* cipher, int version) {
  inputCipher = cipher;
  decryptVersion = cipher != nullptr ? version : 0;
}

// Entries of versions below 29 get no key: their data is refused rather than passed
// on undecrypted or decrypted with the key of another entry.
BlockDecryptor* PackedDataIO::makeInputCipher(const char* password, int version, bool newScheme,
                                              const u8* salt) {
  if (version < FirstPasswordCipherVersion) return nullptr;
  if (!dataCipher.setKey(password, salt, newScheme)) return nullptr;
  return &dataCipher;
}

bool PackedDataIO::switchToNextVolume() {
  return reader != nullptr && switchVolume(*reader, this);
}

int PackedDataIO::read(u8* buffer, int count) {
  if (errorReporter().stopped()) return -1;
  int total = 0;
  while (count > 0) {
    // Asks for at most what is left of this part. With count 100 and packedLeft 40, chunk is 40;
    // with packedLeft 0, chunk is 0 and nothing is read.
    const int chunk = u64(count) < packedLeft ? count : int(packedLeft);
    if (reader == nullptr || !reader->isOpen()) return -1;
    const int n = chunk > 0 ? reader->read(buffer + total, chunk) : 0;
    if (n < 0) return -1;
    // The CRC of a part is kept only while the chosen block says the entry goes on in the next
    // volume.
    const FileBlock& crcBlock = crcHeader != nullptr ? *crcHeader : reader->file;
    if (crcBlock.Flags & FileFlag::ContinuedInNext)
      packedCrc = crc32Update(packedCrc, buffer + total, size_t(n));
    packedRead += u64(n);
    total += n;
    count -= n;
    packedLeft -= u64(n);
    // Only a drained part that continues in another volume loops to fill the rest of count. Any
    // other read, even a short one, ends the call.
    if (packedLeft == 0 && continuesInNextVolume) {
      if (!switchToNextVolume()) {
        volumeSwitchFailed = true;
        return -1;
      }
      continue;
    }
    break;
  }
  // Position is the block's start plus the packed bytes consumed so far, measured against
  // volumeLength.
  if (showProgress && reader != nullptr)
    if (UserChannel* channel = userChannel())
      channel->reportProgress(reader->blockPos + packedRead, volumeLength);
  if (decryptVersion != 0 && inputCipher != nullptr && total > 0) {
    // Whole cipher units: a total of 20 bytes decrypts 32 bytes of buffer.
    const size_t rounded = (size_t(total) + CipherUnitSize - 1) & ~size_t(CipherUnitSize - 1);
    inputCipher->decryptBlocks(buffer, rounded);
  }
  periodicHook();
  return total;
}

void PackedDataIO::write(const u8* buffer, int count) {
  if (count < 0 || errorReporter().stopped()) return;
  // Bytes dropped here still count in unpackedWritten and the CRC.
  if (toMemory) {
    // A block that does not fit is dropped whole; it still counts below, so the
    // CRC check tells that the buffer does not hold the data.
    if (count > 0 && count <= memoryLeft) {
      memcpy(memoryPtr, buffer, size_t(count));
      memoryPtr += count;
      memoryLeft -= count;
    }
  } else if (!noWrite && outputFile != nullptr) {
    outputFile->write(buffer, count);
  }
  unpackedWritten += u64(count);
  if (!noCrc) unpackedCrc = crc32Update(unpackedCrc, buffer, size_t(count));
  periodicHook();
}

void PackedDataIO::copyStored(u64 size) {
  u8* buffer = static_cast<u8*>(allocateBlock(StoredCopyStep));
  if (buffer == nullptr) {
    errorReporter().memoryError();
    return;
  }
  for (;;) {
    const int n = read(buffer, StoredCopyStep);
    if (n <= 0) break;
    // Once size reaches 0, part is 0, so the rest of the packed data is still read but nothing
    // more is written. With size 70000, the first step writes 65536 and the second writes 4464.
    const int part = u64(n) < size ? n : int(size);
    write(buffer, part);
    size -= u64(part);
  }
  free(buffer);
}

void PackedDataIO::periodicHook() {
  const u32 now = tickSource();
  if (!hookStarted) {
    hookStarted = true;
    hookStartTick = now;
    return;
  }
  // Wrap-safe. A start at 0xFFFFFFF0 and a now of 0x60 give 0x70, which is 112 ms, so messages are
  // pumped.
  if (now - hookStartTick <= HookDelayMs) return;
  UserChannel* channel = userChannel();
  if (channel == nullptr) return;
  // A cancel takes effect through the reporter's stop, which makes later read calls return -1 and
  // later write calls drop their bytes.
  if (channel->cancelled()) {
    errorReporter().stop(ExitCode::UserBreak);
    return;
  }
  channel->pumpMessages();
}

void PackedDataIO::setTickSource(TickSource source) {
  tickSource = source != nullptr ? source : steadyTicks;
}

void PackedDataIO::resetPeriodicHook() {
  hookStarted = false;
  hookStartTick = 0;
}

}  // namespace zoq
