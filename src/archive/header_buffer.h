// HeaderBuffer: the raw bytes of one block header while it is read and parsed.
// It fills itself from the archive file (decrypting whole 16-byte units when a
// cipher is attached) and never reads, nor lets a getter read, past what it holds.
#pragma once

#include "archive/block_decryptor.h"
#include "fs/base.h"

namespace zoq {

class DiskFile;

class HeaderBuffer {
 public:
  // A header is at most 65535 bytes; decryption may add up to 15 bytes of padding.
  static constexpr size_t Capacity = 65535 + CipherUnitSize;

  explicit HeaderBuffer(DiskFile* source = nullptr) : source(source) {}
  HeaderBuffer(const HeaderBuffer&) = delete;
  HeaderBuffer& operator=(const HeaderBuffer&) = delete;

  // Starts a new header from the given file; no cipher.
  void reset(DiskFile* file);
  void setCipher(BlockDecryptor* c) { cipher = c; }

  // Appends n bytes from the file and returns how many became valid. With a cipher
  // the shortfall beyond bytes already decrypted is read rounded up to whole units,
  // decrypted, and n bytes count as valid (none when the file yielded nothing).
  size_t fill(size_t n);

  // Little-endian reads at the parse position, which they advance. Bytes beyond the
  // valid count read as zero.
  u8 get8();
  u16 get16();
  u32 get32();
  void getBytes(u8* out, size_t n);

  // CRC-32 of the header rule over bytes 2 up to the parse position (partial) or
  // the valid count; 0 when fewer than 3 bytes count.
  u16 crc(bool partial) const;

  const u8* data() const { return bytes; }
  size_t size() const { return validCount; }
  size_t position() const { return readPos; }
  void setPosition(size_t pos) { readPos = pos; }

 private:
  DiskFile* source;
  BlockDecryptor* cipher = nullptr;
  size_t validCount = 0;
  // Bytes read (and decrypted) so far; beyond validCount only with a cipher.
  size_t loadedCount = 0;
  size_t readPos = 0;
  u8 bytes[Capacity];
};

}  // namespace zoq
