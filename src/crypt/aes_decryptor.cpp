// The usual 32-bit table formulation: each of the nine middle rounds is sixteen
// lookups into four 1 KB tables (InvSubBytes, InvShiftRows and InvMixColumns at
// once) and the round key; the last round uses the inverse S-box alone.
#include "crypt/aes_decryptor.h"

#include "crypt/aes_tables.h"
#include "crypt/secure_wipe.h"

namespace zoq {

void AesDecryptor::init(const u8 key[16], const u8 initialVector[16]) {
  buildAesTables();
  mode = 1;
  for (int i = 0; i < 16; i++) chain[i] = initialVector[i];
  aesExpandKey(key, roundKeys);
  const u32(*m)[256] = aesTables.invMixColumn;
  for (int r = 1; r <= 9; r++)
    for (int c = 0; c < 4; c++) {
      const u32 w = roundKeys[r][c];
      roundKeys[r][c] = m[0][w & 0xFF] ^ m[1][(w >> 8) & 0xFF] ^ m[2][(w >> 16) & 0xFF] ^ m[3][w >> 24];
    }
}

void AesDecryptor::wipe() {
  secureWipe(roundKeys, sizeof(roundKeys));
  secureWipe(chain, sizeof(chain));
  mode = 0;
}

int AesDecryptor::decryptCbc(const u8* input, int length, u8* output) {
  if (!input || length <= 0) return 0;
  const int blocks = length / 16;
  const u32* T0 = aesTables.decrypt[0];
  const u32* T1 = aesTables.decrypt[1];
  const u32* T2 = aesTables.decrypt[2];
  const u32* T3 = aesTables.decrypt[3];
  const u8* inv = aesTables.invSbox;
  const u32(*rk)[4] = roundKeys;
  u32 v0 = aesLoadColumn(chain), v1 = aesLoadColumn(chain + 4), v2 = aesLoadColumn(chain + 8),
      v3 = aesLoadColumn(chain + 12);
  for (int b = 0; b < blocks; b++, input += 16, output += 16) {
    // The ciphertext is kept before anything is written, so in-place decryption works.
    const u32 c0 = aesLoadColumn(input), c1 = aesLoadColumn(input + 4), c2 = aesLoadColumn(input + 8),
              c3 = aesLoadColumn(input + 12);
    u32 s0 = c0 ^ rk[10][0], s1 = c1 ^ rk[10][1], s2 = c2 ^ rk[10][2], s3 = c3 ^ rk[10][3];
    // Row r of output column c comes from input column c - r (InvShiftRows).
    for (int r = 9; r >= 1; r--) {
      const u32 t0 = T0[s0 & 0xFF] ^ T1[(s3 >> 8) & 0xFF] ^ T2[(s2 >> 16) & 0xFF] ^ T3[s1 >> 24] ^ rk[r][0];
      const u32 t1 = T0[s1 & 0xFF] ^ T1[(s0 >> 8) & 0xFF] ^ T2[(s3 >> 16) & 0xFF] ^ T3[s2 >> 24] ^ rk[r][1];
      const u32 t2 = T0[s2 & 0xFF] ^ T1[(s1 >> 8) & 0xFF] ^ T2[(s0 >> 16) & 0xFF] ^ T3[s3 >> 24] ^ rk[r][2];
      const u32 t3 = T0[s3 & 0xFF] ^ T1[(s2 >> 8) & 0xFF] ^ T2[(s1 >> 16) & 0xFF] ^ T3[s0 >> 24] ^ rk[r][3];
      s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    const u32 p0 = (u32(inv[s0 & 0xFF]) | u32(inv[(s3 >> 8) & 0xFF]) << 8 | u32(inv[(s2 >> 16) & 0xFF]) << 16 |
                    u32(inv[s1 >> 24]) << 24) ^ rk[0][0];
    const u32 p1 = (u32(inv[s1 & 0xFF]) | u32(inv[(s0 >> 8) & 0xFF]) << 8 | u32(inv[(s3 >> 16) & 0xFF]) << 16 |
                    u32(inv[s2 >> 24]) << 24) ^ rk[0][1];
    const u32 p2 = (u32(inv[s2 & 0xFF]) | u32(inv[(s1 >> 8) & 0xFF]) << 8 | u32(inv[(s0 >> 16) & 0xFF]) << 16 |
                    u32(inv[s3 >> 24]) << 24) ^ rk[0][2];
    const u32 p3 = (u32(inv[s3 & 0xFF]) | u32(inv[(s2 >> 8) & 0xFF]) << 8 | u32(inv[(s1 >> 16) & 0xFF]) << 16 |
                    u32(inv[s0 >> 24]) << 24) ^ rk[0][3];
    aesStoreColumn(output, p0 ^ v0);
    aesStoreColumn(output + 4, p1 ^ v1);
    aesStoreColumn(output + 8, p2 ^ v2);
    aesStoreColumn(output + 12, p3 ^ v3);
    v0 = c0, v1 = c1, v2 = c2, v3 = c3;
  }
  aesStoreColumn(chain, v0);
  aesStoreColumn(chain + 4, v1);
  aesStoreColumn(chain + 8, v2);
  aesStoreColumn(chain + 12, v3);
  return blocks * 16;
}

}  // namespace zoq
