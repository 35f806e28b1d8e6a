// Two paths with the same result. On x86 processors with carry-less multiply,
// long buffers are folded 64 bytes per step and reduced to 32 bits at the end
// (a Barrett reduction); everything else runs slicing-by-8: eight 256-entry
// tables, 8 bytes per step with no per-byte branch. Table 0 is the plain byte
// table; table k advances a byte through k further zero bytes, so the 8
// lookups of one step are independent.
#include "crypt/crc32.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define ZOQ_CRC_CLMUL 1
#endif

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

#ifdef ZOQ_CRC_CLMUL
// Folding constants of the reflected polynomial: x^(L*128+32), x^(L*128-32) for L
// lanes (fold by 16*L bytes), x^(128+32), x^(128-32) (fold by 16 bytes), x^64 for the
// last 64-to-32-bit step, and the Barrett pair (P and floor(x^64 / P)), all
// bit-reflected as the multiplier needs them.
alignas(16) static const u64 foldBy8[2] = {0x01e88ef372ull, 0x014a7fe880ull};
alignas(16) static const u64 foldBy4[2] = {0x0154442bd4ull, 0x01c6e41596ull};
alignas(16) static const u64 foldBy1[2] = {0x01751997d0ull, 0x00ccaa009eull};
alignas(16) static const u64 fold64[2] = {0x0163cd6124ull, 0};
alignas(16) static const u64 barrett[2] = {0x01db710641ull, 0x01f7011641ull};

// Eight lanes keep the multiplier busy where there are registers for them; 32-bit x86
// has eight vector registers in all, so it folds four.
#ifdef __x86_64__
constexpr int Lanes = 8;
static const u64* const foldByLanes = foldBy8;
#else
constexpr int Lanes = 4;
static const u64* const foldByLanes = foldBy4;
#endif
constexpr size_t LaneBytes = 16 * Lanes;

__attribute__((target("pclmul,sse2"))) static inline __m128i foldInto(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), lo);
}

// Consumes a multiple of 16 bytes, at least LaneBytes.
__attribute__((target("pclmul,sse2"))) static u32 crcFold(u32 crc, const u8* p, size_t size) {
  __m128i x[Lanes];  // held in registers: every loop over the lanes is unrolled
#pragma GCC unroll 8
  for (int i = 0; i < Lanes; i++) x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(crc)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(foldByLanes));
  p += LaneBytes;
  size -= LaneBytes;
  // Independent lanes: each 16-byte lane is carried LaneBytes forward.
  while (size >= LaneBytes) {
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; i++)
      x[i] = foldInto(x[i], k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
    p += LaneBytes;
    size -= LaneBytes;
  }
  // The lanes into one, then the remaining 16-byte blocks.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(foldBy1));
  __m128i x1 = x[0];
#pragma GCC unroll 8
  for (int i = 1; i < Lanes; i++) x1 = foldInto(x1, k, x[i]);
  while (size >= 16) {
    x1 = foldInto(x1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64, 64 to 32, then the Barrett reduction.
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(fold64));
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), t);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(barrett));
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return u32(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

// Asked of the processor directly: the compiler's feature query would link its
// whole processor model table into the installer module.
static bool haveClmul() {
  static int state = -1;
  if (state < 0) {
    unsigned a, b, c, d;
    state = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0 && (d & bit_SSE2) != 0 ? 1 : 0;
  }
  return state == 1;
}
#endif

u32 crc32Update(u32 crc, const void* data, size_t size) {
  ensureTables();
  const u8* p = static_cast<const u8*>(data);
#ifdef ZOQ_CRC_CLMUL
  if (size >= 2 * LaneBytes && haveClmul()) {
    size_t folded = size & ~size_t(15);
    crc = crcFold(crc, p, folded);
    p += folded;
    size -= folded;
  }
#endif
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
