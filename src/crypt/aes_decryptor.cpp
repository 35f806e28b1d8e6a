// The usual 32-bit table formulation: each of the nine middle rounds is sixteen
// lookups into four 1 KB tables (InvSubBytes, InvShiftRows and InvMixColumns at
// once) and the round key; the last round uses the inverse S-box alone. CBC
// decryption has no dependency between blocks, so on 64-bit machines two blocks
// go through the rounds side by side to keep the load units busy; 32-bit x86 has
// too few registers for that and takes one block at a time.
#include "crypt/aes_decryptor.h"

#include "crypt/aes_tables.h"
#include "fs/secure_wipe.h"

#if UINTPTR_MAX > 0xFFFFFFFFu
#define ZOQ_AES_TWO_BLOCKS 1
#endif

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

// One middle round: row r of output column c comes from input column c - r (InvShiftRows).
// All four tables are reached from one base, which saves registers.
#define AES_DEC_ROUND(k, s0, s1, s2, s3, t0, t1, t2, t3)                                             \
  t0 = T[0][s0 & 0xFF] ^ T[1][(s3 >> 8) & 0xFF] ^ T[2][(s2 >> 16) & 0xFF] ^ T[3][s1 >> 24] ^ (k)[0]; \
  t1 = T[0][s1 & 0xFF] ^ T[1][(s0 >> 8) & 0xFF] ^ T[2][(s3 >> 16) & 0xFF] ^ T[3][s2 >> 24] ^ (k)[1]; \
  t2 = T[0][s2 & 0xFF] ^ T[1][(s1 >> 8) & 0xFF] ^ T[2][(s0 >> 16) & 0xFF] ^ T[3][s3 >> 24] ^ (k)[2]; \
  t3 = T[0][s3 & 0xFF] ^ T[1][(s2 >> 8) & 0xFF] ^ T[2][(s1 >> 16) & 0xFF] ^ T[3][s0 >> 24] ^ (k)[3];
// Output column c of the last round (InvShiftRows, InvSubBytes, round key 0).
#define AES_DEC_LAST(s0, s1, s2, s3, c)                                                         \
  ((u32(inv[s0 & 0xFF]) | u32(inv[(s3 >> 8) & 0xFF]) << 8 | u32(inv[(s2 >> 16) & 0xFF]) << 16 | \
    u32(inv[s1 >> 24]) << 24) ^                                                                 \
   rk[0][c])

int AesDecryptor::decryptCbc(const u8* input, int length, u8* output) {
  if (!input || length <= 0) return 0;
  const int blocks = length / 16;
  const u32(*T)[256] = aesTables.decrypt;
  const u8* inv = aesTables.invSbox;
  const u32(*rk)[4] = roundKeys;
  u32 v0 = aesLoadColumn(chain), v1 = aesLoadColumn(chain + 4), v2 = aesLoadColumn(chain + 8),
      v3 = aesLoadColumn(chain + 12);
  int b = 0;
#ifdef ZOQ_AES_TWO_BLOCKS
  for (; b + 2 <= blocks; b += 2, input += 32, output += 32) {
    u32 s0 = aesLoadColumn(input) ^ rk[10][0], s1 = aesLoadColumn(input + 4) ^ rk[10][1],
        s2 = aesLoadColumn(input + 8) ^ rk[10][2], s3 = aesLoadColumn(input + 12) ^ rk[10][3];
    u32 x0 = aesLoadColumn(input + 16) ^ rk[10][0], x1 = aesLoadColumn(input + 20) ^ rk[10][1],
        x2 = aesLoadColumn(input + 24) ^ rk[10][2], x3 = aesLoadColumn(input + 28) ^ rk[10][3];
    u32 t0, t1, t2, t3, y0, y1, y2, y3;
#pragma GCC unroll 9
    for (int r = 9; r >= 1; r--) {
      AES_DEC_ROUND(rk[r], s0, s1, s2, s3, t0, t1, t2, t3)
      AES_DEC_ROUND(rk[r], x0, x1, x2, x3, y0, y1, y2, y3)
      s0 = t0, s1 = t1, s2 = t2, s3 = t3;
      x0 = y0, x1 = y1, x2 = y2, x3 = y3;
    }
    // The ciphertext is read again before anything is written, so in-place decryption works.
    const u32 c0 = aesLoadColumn(input), c1 = aesLoadColumn(input + 4), c2 = aesLoadColumn(input + 8),
              c3 = aesLoadColumn(input + 12);
    const u32 d0 = aesLoadColumn(input + 16), d1 = aesLoadColumn(input + 20), d2 = aesLoadColumn(input + 24),
              d3 = aesLoadColumn(input + 28);
    aesStoreColumn(output, AES_DEC_LAST(s0, s1, s2, s3, 0) ^ v0);
    aesStoreColumn(output + 4, AES_DEC_LAST(s1, s2, s3, s0, 1) ^ v1);
    aesStoreColumn(output + 8, AES_DEC_LAST(s2, s3, s0, s1, 2) ^ v2);
    aesStoreColumn(output + 12, AES_DEC_LAST(s3, s0, s1, s2, 3) ^ v3);
    aesStoreColumn(output + 16, AES_DEC_LAST(x0, x1, x2, x3, 0) ^ c0);
    aesStoreColumn(output + 20, AES_DEC_LAST(x1, x2, x3, x0, 1) ^ c1);
    aesStoreColumn(output + 24, AES_DEC_LAST(x2, x3, x0, x1, 2) ^ c2);
    aesStoreColumn(output + 28, AES_DEC_LAST(x3, x0, x1, x2, 3) ^ c3);
    v0 = d0, v1 = d1, v2 = d2, v3 = d3;
  }
#endif
  for (; b < blocks; b++, input += 16, output += 16) {
    const u32 c0 = aesLoadColumn(input), c1 = aesLoadColumn(input + 4), c2 = aesLoadColumn(input + 8),
              c3 = aesLoadColumn(input + 12);
    u32 s0 = c0 ^ rk[10][0], s1 = c1 ^ rk[10][1], s2 = c2 ^ rk[10][2], s3 = c3 ^ rk[10][3];
    u32 t0, t1, t2, t3;
    for (int r = 9; r >= 1; r--) {
      AES_DEC_ROUND(rk[r], s0, s1, s2, s3, t0, t1, t2, t3)
      s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    aesStoreColumn(output, AES_DEC_LAST(s0, s1, s2, s3, 0) ^ v0);
    aesStoreColumn(output + 4, AES_DEC_LAST(s1, s2, s3, s0, 1) ^ v1);
    aesStoreColumn(output + 8, AES_DEC_LAST(s2, s3, s0, s1, 2) ^ v2);
    aesStoreColumn(output + 12, AES_DEC_LAST(s3, s0, s1, s2, 3) ^ v3);
    v0 = c0, v1 = c1, v2 = c2, v3 = c3;
  }
  aesStoreColumn(chain, v0);
  aesStoreColumn(chain + 4, v1);
  aesStoreColumn(chain + 8, v2);
  aesStoreColumn(chain + 12, v3);
  return blocks * 16;
}

}  // namespace zoq
