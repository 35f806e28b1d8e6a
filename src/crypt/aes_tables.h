// The AES-128 tables and key schedule shared by the decryptor and the writer's
// encryptor. The tables are computed at run time from GF(2^8) arithmetic, once
// per process; columns are 32-bit words with row 0 in the low byte.
#pragma once

#include "fs/base.h"

namespace zoq {

struct AesTables {
  u8 sbox[256];  // sbox[0] (0x63 once built) doubles as the "built" marker
  u8 invSbox[256];
  u8 roundConstants[10];
  u32 decrypt[4][256];       // InvSubBytes with InvMixColumns; table k is table 0 rotated k rows
  u32 invMixColumn[4][256];  // InvMixColumns alone, for turning round keys around
};
extern AesTables aesTables;

// Forward round tables (SubBytes with MixColumns), only the writer needs them.
struct AesEncryptTables {
  u32 encrypt[4][256];
};
extern AesEncryptTables aesEncryptTables;

// Fills the tables when the marker is 0; calling it again changes nothing.
void buildAesTables();
// Builds the shared tables if needed, then the forward ones.
void buildAesEncryptTables();

// Round keys 0..10 of the standard AES-128 schedule, as column words.
void aesExpandKey(const u8 key[16], u32 roundKeys[11][4]);

inline u32 aesLoadColumn(const u8* p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
inline void aesStoreColumn(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

}  // namespace zoq
