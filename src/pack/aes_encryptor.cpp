// The forward cipher in the same 32-bit table formulation as the decryptor:
// nine rounds of lookups that do SubBytes, ShiftRows and MixColumns at once,
// then SubBytes and ShiftRows alone.
#include "pack/aes_encryptor.h"

#include "crypt/aes_tables.h"
#include "fs/secure_wipe.h"

namespace zoq {

// The tables are built first because encryptCbc reads aesEncryptTables and aesTables. The vector
// becomes the first chaining value, and the key is expanded into the 11 round keys.
void AesEncryptor::init(const u8 key[16], const u8 initialVector[16]) {
  buildAesEncryptTables();
  for (int i = 0; i < 16; i++) chain[i] = initialVector[i];
  aesExpandKey(key, roundKeys);
}

void AesEncryptor::wipe() {
  secureWipe(roundKeys, sizeof(roundKeys));
  secureWipe(chain, sizeof(chain));
}

// Only whole blocks are encrypted. For a length of 40, blocks is 2, so 32 bytes are encrypted and
// the last 8 are left untouched. The chain is loaded once and carried from block to block in v0 to
// v3.
int AesEncryptor::encryptCbc(const u8* input, int length, u8* output) {
  if (!input || length <= 0) return 0;
  const int blocks = length / 16;
  const u32(*T)[256] = aesEncryptTables.encrypt;
  const u8* sbox = aesTables.sbox;
  const u32(*rk)[4] = roundKeys;
  u32 v0 = aesLoadColumn(chain), v1 = aesLoadColumn(chain + 4), v2 = aesLoadColumn(chain + 8),
      v3 = aesLoadColumn(chain + 12);
  for (int b = 0; b < blocks; b++, input += 16, output += 16) {
    // This is CBC: the plaintext is XORed with the previous ciphertext and with round key 0 in one
    // step.
    u32 s0 = aesLoadColumn(input) ^ v0 ^ rk[0][0], s1 = aesLoadColumn(input + 4) ^ v1 ^ rk[0][1],
        s2 = aesLoadColumn(input + 8) ^ v2 ^ rk[0][2], s3 = aesLoadColumn(input + 12) ^ v3 ^ rk[0][3];
    // Row r of output column c comes from input column c + r (ShiftRows).
    for (int r = 1; r <= 9; r++) {
      const u32 t0 =
          T[0][s0 & 0xFF] ^ T[1][(s1 >> 8) & 0xFF] ^ T[2][(s2 >> 16) & 0xFF] ^ T[3][s3 >> 24] ^ rk[r][0];
      const u32 t1 =
          T[0][s1 & 0xFF] ^ T[1][(s2 >> 8) & 0xFF] ^ T[2][(s3 >> 16) & 0xFF] ^ T[3][s0 >> 24] ^ rk[r][1];
      const u32 t2 =
          T[0][s2 & 0xFF] ^ T[1][(s3 >> 8) & 0xFF] ^ T[2][(s0 >> 16) & 0xFF] ^ T[3][s1 >> 24] ^ rk[r][2];
      const u32 t3 =
          T[0][s3 & 0xFF] ^ T[1][(s0 >> 8) & 0xFF] ^ T[2][(s1 >> 16) & 0xFF] ^ T[3][s2 >> 24] ^ rk[r][3];
      s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    // The last round has no MixColumns, so the bytes come straight from the sbox, using the same
    // ShiftRows pattern. Each result is both this block's output and the next block's chaining
    // value.
    v0 = (u32(sbox[s0 & 0xFF]) | u32(sbox[(s1 >> 8) & 0xFF]) << 8 | u32(sbox[(s2 >> 16) & 0xFF]) << 16 |
          u32(sbox[s3 >> 24]) << 24) ^
         rk[10][0];
    v1 = (u32(sbox[s1 & 0xFF]) | u32(sbox[(s2 >> 8) & 0xFF]) << 8 | u32(sbox[(s3 >> 16) & 0xFF]) << 16 |
          u32(sbox[s0 >> 24]) << 24) ^
         rk[10][1];
    v2 = (u32(sbox[s2 & 0xFF]) | u32(sbox[(s3 >> 8) & 0xFF]) << 8 | u32(sbox[(s0 >> 16) & 0xFF]) << 16 |
          u32(sbox[s1 >> 24]) << 24) ^
         rk[10][2];
    v3 = (u32(sbox[s3 & 0xFF]) | u32(sbox[(s0 >> 8) & 0xFF]) << 8 | u32(sbox[(s1 >> 16) & 0xFF]) << 16 |
          u32(sbox[s2 >> 24]) << 24) ^
         rk[10][3];
    // In-place use works because all of the block's input was read into s0 to s3 before any store.
    aesStoreColumn(output, v0);
    aesStoreColumn(output + 4, v1);
    aesStoreColumn(output + 8, v2);
    aesStoreColumn(output + 12, v3);
  }
  // The final ciphertext is saved so the next call continues the same chain.
  aesStoreColumn(chain, v0);
  aesStoreColumn(chain + 4, v1);
  aesStoreColumn(chain + 8, v2);
  aesStoreColumn(chain + 12, v3);
  return blocks * 16;
}

}  // namespace zoq
