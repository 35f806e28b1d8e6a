// The derivation feeds the hash, 262 144 times over, the password as UTF-16
// little-endian units (with the salt behind it) followed by a 3-byte
// little-endian counter; a copy of the state is finalised every 16 384 rounds
// for one byte of the initial vector, and the final state gives the key.
// Without copyBlocks the hash may overwrite parts of the input between rounds,
// and later rounds hash those altered bytes: older archives were made that way.
#include "crypt/password_cipher.h"

#include <string.h>

#include "crypt/sha1.h"
#include "fs/error_reporter.h"
#include "fs/secure_wipe.h"
#include "fs/text_conv.h"

namespace zoq {
namespace {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz builds only: 64 rounds, so that inputs with ever new salts still run
// thousands a second. Their encrypted archives are made by a writer of that build.
constexpr u32 Rounds = 0x40;
#else
constexpr u32 Rounds = 0x40000;
#endif
// Sixteen steps: one byte of the initial vector each.
constexpr u32 IvStep = Rounds / 16;
constexpr int CacheSize = 4;

struct KeyCacheEntry {
  u8 key[16];
  u8 iv[16];
  char password[PasswordSize];  // empty: the entry is unused and never matches
  bool saltGiven;
  u8 Salt[PasswordSaltSize];
  bool copyBlocks;
};

KeyCacheEntry keyCache[CacheSize];
int nextSlot = 0;
u32 derivations = 0;

// The first 127 bytes of the password, terminated.
void boundedCopy(const char* password, char out[PasswordSize]) {
  size_t n = 0;
  while (n < PasswordSize - 1 && password[n]) {
    out[n] = password[n];
    n++;
  }
  out[n] = 0;
}

void derive(const char* password, const u8* salt, bool copyBlocks, u8 key[16], u8 iv[16]) {
  derivations++;
  // At most 127 UTF-16 units; 127 ANSI bytes never give more than that plus the terminator.
  wchar16 wide[PasswordSize];
  if (!ansiToWide(password, wide, PasswordSize)) wide[0] = 0;
  wide[PasswordSize - 1] = 0;
  u8 input[2 * (PasswordSize - 1) + PasswordSaltSize];
  size_t n = 0;
  for (int i = 0; wide[i]; i++) {
    input[n++] = u8(wide[i]);
    input[n++] = u8(wide[i] >> 8);
  }
  if (salt) {
    memcpy(input + n, salt, PasswordSaltSize);
    n += PasswordSaltSize;
  }
  Sha1 sha;
  sha.init();
  u8 counter[3];
  u32 digest[5];
  for (u32 i = 0; i < Rounds; i++) {
    sha.update(input, n, copyBlocks);
    counter[0] = u8(i);
    counter[1] = u8(i >> 8);
    counter[2] = u8(i >> 16);
    sha.update(counter, 3, copyBlocks);
    if (i % IvStep == 0) {
      Sha1 copy = sha;
      copy.final(digest, copyBlocks);  // also wipes the copy
      iv[i / IvStep] = u8(digest[4]);
    }
  }
  sha.final(digest, copyBlocks);
  for (int w = 0; w < 4; w++)
    for (int b = 0; b < 4; b++) key[4 * w + b] = u8(digest[w] >> (8 * b));
  secureWipe(wide, sizeof(wide));
  secureWipe(input, sizeof(input));
  secureWipe(counter, sizeof(counter));
  secureWipe(digest, sizeof(digest));
}

const KeyCacheEntry* findCached(const char* password, const u8* salt, bool copyBlocks) {
  for (const KeyCacheEntry& e : keyCache) {
    if (e.password[0] == 0 || strcmp(e.password, password) != 0) continue;
    if (e.saltGiven != (salt != nullptr) || e.copyBlocks != copyBlocks) continue;
    if (salt && memcmp(e.Salt, salt, PasswordSaltSize) != 0) continue;
    return &e;
  }
  return nullptr;
}

}  // namespace

void derivePasswordKey(const char* password, const u8* salt, bool copyBlocks, u8 key[16], u8 iv[16]) {
  char bounded[PasswordSize];
  boundedCopy(password ? password : "", bounded);
  derive(bounded, salt, copyBlocks, key, iv);
  secureWipe(bounded, sizeof(bounded));
}

PasswordCipher::~PasswordCipher() {
  aes.wipe();
  secureWipe(key, sizeof(key));
  secureWipe(iv, sizeof(iv));
}

void PasswordCipher::setKey(const char* password, const u8* salt, bool copyBlocks, bool noKey) {
  if (!password || password[0] == 0 || noKey) return;
  char bounded[PasswordSize];
  boundedCopy(password, bounded);
  if (const KeyCacheEntry* hit = findCached(bounded, salt, copyBlocks)) {
    memcpy(key, hit->key, sizeof(key));
    memcpy(iv, hit->iv, sizeof(iv));
  } else {
    derive(bounded, salt, copyBlocks, key, iv);
    // No derived key outlives a fatal exit either.
    static bool cleanupAdded = false;
    if (!cleanupAdded) cleanupAdded = errorReporter().addExitCleanup(clearPasswordKeyCache);
    KeyCacheEntry& e = keyCache[nextSlot];
    memcpy(e.key, key, sizeof(key));
    memcpy(e.iv, iv, sizeof(iv));
    memcpy(e.password, bounded, sizeof(bounded));
    e.saltGiven = salt != nullptr;
    if (salt)
      memcpy(e.Salt, salt, PasswordSaltSize);
    else
      memset(e.Salt, 0, PasswordSaltSize);
    e.copyBlocks = copyBlocks;
    nextSlot = (nextSlot + 1) % CacheSize;
  }
  secureWipe(bounded, sizeof(bounded));
  aes.init(key, iv);
}

void clearPasswordKeyCache() {
  secureWipe(keyCache, sizeof(keyCache));
  nextSlot = 0;
}

u32 passwordKeyDerivations() {
  return derivations;
}

}  // namespace zoq
