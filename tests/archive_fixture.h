// Archives as byte fixtures, laid out field by field from the block format (not
// made by our writer, so that reader tests cannot share a misreading with it),
// and written to a scratch file for the reader to open.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "archive/block_format.h"
#include "crypt/crc32.h"
#include "crypt/password_cipher.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/aes_encryptor.h"
#include "test_env.h"

namespace zoq {
namespace fixture {

using Bytes = std::vector<u8>;

// The marker as the format fixes it, spelled out here rather than taken from the code.
inline Bytes markerBytes() {
  return {0x5A, 0x6F, 0x71, 0x21, 0x1A, 0x07, 0x00};
}

inline void put8(Bytes& b, u32 v) {
  b.push_back(u8(v));
}
inline void put16(Bytes& b, u32 v) {
  put8(b, v), put8(b, v >> 8);
}
inline void put32(Bytes& b, u32 v) {
  put16(b, v), put16(b, v >> 16);
}
inline void putBytes(Bytes& b, const Bytes& v) {
  b.insert(b.end(), v.begin(), v.end());
}
inline Bytes bytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
inline Bytes operator+(Bytes a, const Bytes& b) {
  putBytes(a, b);
  return a;
}

inline Bytes marker() {
  return markerBytes();
}

// Stores HeaderSize (unless keepSize) and the CRC over [2, crcEnd) (0: the whole
// header); corruptCrc flips the stored CRC.
inline void sealHeader(Bytes& h, size_t crcEnd = 0, bool corruptCrc = false, bool keepSize = false) {
  if (!keepSize) {
    h[5] = u8(h.size());
    h[6] = u8(h.size() >> 8);
  }
  u16 crc = u16(crc32(h.data() + 2, (crcEnd ? crcEnd : h.size()) - 2));
  if (corruptCrc) crc ^= 0x5A5A;
  h[0] = u8(crc);
  h[1] = u8(crc >> 8);
}

inline Bytes prefixBytes(u8 type, u16 flags) {
  Bytes h;
  put16(h, 0);
  put8(h, type);
  put16(h, flags);
  put16(h, 0);
  return h;
}

inline Bytes mainBlock(u16 flags = 0, int encryptVersion = -1, bool corruptCrc = false) {
  Bytes h = prefixBytes(MainBlockType, flags);
  put16(h, 0);
  put32(h, 0);
  if (encryptVersion >= 0) put8(h, u32(encryptVersion));
  sealHeader(h, 0, corruptCrc);
  return h;
}

inline Bytes endBlock(u16 flags = 0x4000) {
  Bytes h = prefixBytes(EndBlockType, flags);
  sealHeader(h);
  return h;
}

// A file (or service) block and its data area.
struct Entry {
  u8 type = FileBlockType;
  u16 flags = FileFlag::LongBlock;
  Bytes name = bytesOf("readme.txt");
  Bytes data;               // the data area as stored
  long long unpSize = -1;   // -1: the size of data
  long long fileCrc = -1;   // -1: the CRC-32 of data
  long long packSize = -1;  // -1: the size of data
  u8 hostOS = 2;
  u8 unpVersion = 29;
  u8 method = 0x30;
  u32 attributes = 0x20;
  u32 packHigh = 0, unpHigh = 0;  // with LargeSizes
  Bytes serviceData;
  bool corruptCrc = false;
};

// A stored file entry named name holding data.
inline Entry file(const std::string& name, const std::string& data) {
  Entry e;
  e.name = bytesOf(name);
  e.data = bytesOf(data);
  return e;
}

inline Bytes entryBlock(const Entry& e) {
  Bytes h = prefixBytes(e.type, e.flags);
  put32(h, e.packSize >= 0 ? u32(e.packSize) : u32(e.data.size()));
  put32(h, e.unpSize >= 0 ? u32(e.unpSize) : u32(e.data.size()));
  put8(h, e.hostOS);
  put32(h, e.fileCrc >= 0 ? u32(e.fileCrc) : crc32(e.data.data(), e.data.size()));
  put32(h, 0x3A8F5A6B);  // 2009-04-15 11:19:22
  put8(h, e.unpVersion);
  put8(h, e.method);
  put16(h, u32(e.name.size()));
  put32(h, e.attributes);
  if (e.flags & FileFlag::LargeSizes) put32(h, e.packHigh), put32(h, e.unpHigh);
  putBytes(h, e.name);
  putBytes(h, e.serviceData);
  if (e.flags & FileFlag::HasSalt) putBytes(h, Bytes(8, 0x11));
  sealHeader(h, 0, e.corruptCrc);
  return h + e.data;
}

// Bytes encrypted as the format stores them: zeros up to whole 16-byte units, then
// AES-128 CBC with the key and vector derived from the password and salt.
inline Bytes encrypt(Bytes plain, const char* password, const u8* salt, bool copyBlocks) {
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  u8 key[16], iv[16];
  derivePasswordKey(password, salt, copyBlocks, key, iv);
  AesEncryptor aes;
  aes.init(key, iv);
  aes.encryptCbc(plain.data(), int(plain.size()), plain.data());
  return plain;
}

// A block of an archive with encrypted headers: the salt, the header encrypted and
// padded, then the block's data area as it stands in e.data.
inline Bytes encryptedBlock(const Bytes& header, const Bytes& data, const char* password, const Bytes& salt,
                            bool copyBlocks) {
  return salt + encrypt(header, password, salt.data(), copyBlocks) + data;
}
inline Bytes encryptedBlock(Entry e, const char* password, const Bytes& salt, bool copyBlocks) {
  const Bytes data = e.data;
  if (e.packSize < 0) e.packSize = (long long)data.size();
  if (e.unpSize < 0) e.unpSize = (long long)data.size();
  if (e.fileCrc < 0) e.fileCrc = crc32(data.data(), data.size());
  e.data.clear();
  return encryptedBlock(entryBlock(e), data, password, salt, copyBlocks);
}

// An entry whose data is encrypted (flag 0x0004) with the password and the entry's
// salt (flag 0x0400, the 8 bytes 0x11 of entryBlock), for its UnpVersion; the packed
// size covers the padding, the unpacked size and the CRC the plain data.
inline Entry encryptedEntry(Entry e, const char* password) {
  const Bytes plain = e.data;
  const Bytes salt(8, 0x11);
  e.flags |= FileFlag::Encrypted | FileFlag::HasSalt;
  e.data = encrypt(plain, password, salt.data(), e.unpVersion >= 36);
  if (e.unpSize < 0) e.unpSize = (long long)plain.size();
  if (e.fileCrc < 0) e.fileCrc = crc32(plain.data(), plain.size());
  return e;
}

// A "CMT" service block holding a stored comment.
inline Entry comment(const Bytes& text, u32 attributes = 0) {
  Entry e;
  e.type = ServiceBlockType;
  e.flags = 0;
  e.name = bytesOf("CMT");
  e.data = text;
  e.attributes = attributes;
  return e;
}

// The name cases assume the western code pages (ANSI 1252, OEM 437): the POSIX
// backend is set to them; on Windows they are the system's, so this tells whether
// they are in force.
inline bool useWesternCodePages() {
#ifndef _WIN32
  return posix::setCodePages(1252, 437);
#else
  char out[2];
  oemToCharText("\x81", out);
  return out[0] == '\xFC';
#endif
}

// An archive file in a scratch folder.
class ArchiveFile {
 public:
  explicit ArchiveFile(const Bytes& bytes, const char* leaf = "test.zoq") : folder("zoq-reader") {
    path = folder.root + "/" + leaf;
    FILE* f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
      if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
  }
  const char* name() const { return path.c_str(); }

 private:
  ScratchFolder folder;
  std::string path;
};

}  // namespace fixture
}  // namespace zoq
