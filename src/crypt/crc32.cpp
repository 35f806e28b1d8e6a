// Slicing-by-8: eight 256-entry tables, 8 bytes per step with no per-byte
// branch. Table 0 is the plain byte table; table k advances a byte through k
// further zero bytes, so the 8 lookups of one step can be done independently.
#include "crypt/crc32.h"

#include <string.h>

namespace zoq {

static u32 crcTables[8][256];

void crc32Init() {
  for (u32 i = 0; i < 256; i++) {
    u32 c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTables[0][i] = c;
  }
  for (u32 i = 0; i < 256; i++) {
    u32 c = crcTables[0][i];
    for (int t = 1; t < 8; t++) {
      c = crcTables[0][c & 0xFF] ^ (c >> 8);
      crcTables[t][i] = c;
    }
  }
}

// Entry 1 of the byte table is never 0 once the tables are built; the slicing
// tables are written before it is read again by this test in a single thread.
static inline void ensureTables() {
  if (crcTables[0][1] == 0) crc32Init();
}

u32 crc32TableEntry(int i) {
  ensureTables();
  return crcTables[0][i & 0xFF];
}

static inline u32 loadLE32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

u32 crc32Update(u32 crc, const void* data, size_t size) {
  ensureTables();
  const u8* p = static_cast<const u8*>(data);
  while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  while (size >= 8) {
    u32 lo = crc ^ loadLE32(p);
    u32 hi = loadLE32(p + 4);
    crc = crcTables[7][lo & 0xFF] ^ crcTables[6][(lo >> 8) & 0xFF] ^ crcTables[5][(lo >> 16) & 0xFF] ^
          crcTables[4][lo >> 24] ^ crcTables[3][hi & 0xFF] ^ crcTables[2][(hi >> 8) & 0xFF] ^
          crcTables[1][(hi >> 16) & 0xFF] ^ crcTables[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size > 0) {
    crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  return crc;
}

}  // namespace zoq
