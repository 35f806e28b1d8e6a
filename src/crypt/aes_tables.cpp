// Multiplication in GF(2^8) (polynomial 0x11B) goes through powers and
// logarithms of the generator 3; the 255 powers are listed twice so that a sum
// of two logarithms indexes the list without a reduction.
#include "crypt/aes_tables.h"

namespace zoq {

AesTables aesTables;
AesEncryptTables aesEncryptTables;

namespace {

// log 0x0E, 0x09, 0x0D, 0x0B (InvMixColumns) and log 2, 3 (MixColumns).
constexpr int Log0E = 223, Log09 = 199, Log0D = 238, Log0B = 104, Log02 = 25, Log03 = 1;

struct Field {
  u8 power[510];
  u8 log[256];
  // x * g^logFactor.
  u32 mul(u8 x, int logFactor) const { return x ? power[log[x] + logFactor] : 0; }
  u8 inverse(u8 x) const { return x ? power[255 - log[x]] : 0; }
};

void buildField(Field& f) {
  u8 p = 1;
  for (int i = 0; i < 255; i++) {
    f.power[i] = f.power[i + 255] = p;
    f.log[p] = u8(i);
    const u8 twice = u8((p << 1) ^ ((p & 0x80) ? 0x1B : 0));
    p ^= twice;
  }
  f.log[0] = 0;
}

inline u8 rotl8(u8 x, int n) {
  return u8((x << n) | (x >> (8 - n)));
}

inline u32 rotRows(u32 w, int rows) {
  return rows ? (w << (8 * rows)) | (w >> (32 - 8 * rows)) : w;
}

// One column word from the four row bytes.
inline u32 column(u32 r0, u32 r1, u32 r2, u32 r3) {
  return r0 | r1 << 8 | r2 << 16 | r3 << 24;
}

}  // namespace

void buildAesTables() {
  AesTables& t = aesTables;
  if (t.sbox[0] != 0) return;
  Field f;
  buildField(f);
  u8 sbox0 = 0;
  for (int x = 0; x < 256; x++) {
    // The affine map: y and its rotations by 1..4, as shifts into 16 bits folded back into 8.
    const u32 y = f.inverse(u8(x));
    const u32 spread = y ^ (y << 1) ^ (y << 2) ^ (y << 3) ^ (y << 4);
    const u8 s = u8((spread ^ (spread >> 8)) ^ 0x63);
    if (x == 0)
      sbox0 = s;
    else
      t.sbox[x] = s;
    const u8 z = u8(rotl8(u8(x), 1) ^ rotl8(u8(x), 3) ^ rotl8(u8(x), 6) ^ 0x05);
    t.invSbox[x] = f.inverse(z);
  }
  u8 rc = 1;
  for (int i = 0; i < 10; i++) {
    t.roundConstants[i] = rc;
    rc = u8((rc << 1) ^ ((rc & 0x80) ? 0x1B : 0));
  }
  for (int x = 0; x < 256; x++) {
    const u8 s = t.invSbox[x];
    const u32 d = column(f.mul(s, Log0E), f.mul(s, Log09), f.mul(s, Log0D), f.mul(s, Log0B));
    const u32 m = column(f.mul(u8(x), Log0E), f.mul(u8(x), Log09), f.mul(u8(x), Log0D), f.mul(u8(x), Log0B));
    for (int k = 0; k < 4; k++) {
      t.decrypt[k][x] = rotRows(d, k);
      t.invMixColumn[k][x] = rotRows(m, k);
    }
  }
  t.sbox[0] = sbox0;  // the marker goes in last
}

void buildAesEncryptTables() {
  buildAesTables();
  AesEncryptTables& e = aesEncryptTables;
  if (e.encrypt[0][0] != 0) return;  // 2 * sbox[0] is never 0
  Field f;
  buildField(f);
  for (int x = 0; x < 256; x++) {
    const u8 s = aesTables.sbox[x];
    const u32 w = column(f.mul(s, Log02), s, s, f.mul(s, Log03));
    for (int k = 0; k < 4; k++) e.encrypt[k][x] = rotRows(w, k);
  }
}

void aesExpandKey(const u8 key[16], u32 roundKeys[11][4]) {
  buildAesTables();
  const u8* sbox = aesTables.sbox;
  for (int c = 0; c < 4; c++) roundKeys[0][c] = aesLoadColumn(key + 4 * c);
  for (int r = 1; r <= 10; r++) {
    const u32 last = roundKeys[r - 1][3];
    // SubWord(RotWord(last)): rows 1, 2, 3, 0 of the last column move to rows 0..3.
    const u32 sub =
        column(sbox[(last >> 8) & 0xFF], sbox[(last >> 16) & 0xFF], sbox[last >> 24], sbox[last & 0xFF]);
    roundKeys[r][0] = roundKeys[r - 1][0] ^ sub ^ aesTables.roundConstants[r - 1];
    for (int c = 1; c < 4; c++) roundKeys[r][c] = roundKeys[r][c - 1] ^ roundKeys[r - 1][c];
  }
}

}  // namespace zoq
