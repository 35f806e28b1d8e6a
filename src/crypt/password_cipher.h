// Password-based decryption of headers and entry data: an AES-128 key and
// initial vector derived from the password and an optional 8-byte salt by
// 262 144 rounds of SHA-1, a process-wide cache of the last four derivations
// (replaced oldest first), and CBC decryption in place with them.
#pragma once

#include "crypt/aes_decryptor.h"
#include "fs/base.h"

namespace zoq {

// Salts are 8 bytes (the archive format's salt fields).
constexpr int PasswordSaltSize = 8;

class PasswordCipher {
 public:
  PasswordCipher() = default;
  ~PasswordCipher();
  PasswordCipher(const PasswordCipher&) = delete;
  PasswordCipher& operator=(const PasswordCipher&) = delete;

  // Derives the key and initial vector (or takes them from the cache) and restarts
  // `aes` with them. salt is 8 bytes or null; copyBlocks is the hash flag (set for
  // version 36 and later). With an empty password, or noKey set (entries of versions
  // below 29), nothing happens and `aes` keeps its previous state.
  void setKey(const char* password, const u8* salt, bool copyBlocks, bool noKey);
  // Decrypts floor(length / 16) blocks in place, continuing the chain of earlier calls.
  int decrypt(u8* buffer, int length) { return aes.decryptCbc(buffer, length, buffer); }

  AesDecryptor aes;
  u8 key[16] = {};
  u8 iv[16] = {};
};

// The derivation without the cache, for the writer (it encrypts with the same key
// and vector). An empty password derives from an empty input.
void derivePasswordKey(const char* password, const u8* salt, bool copyBlocks, u8 key[16], u8 iv[16]);

// Wipes every cache entry (passwords included) and starts the replacement order afresh.
void clearPasswordKeyCache();
// Derivations run so far, i.e. cache misses; lets tests see where a key came from.
u32 passwordKeyDerivations();

}  // namespace zoq
