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

// Folds the remaining 16-byte blocks into x1, then reduces 128 bits to 64, 64 to 32,
// and ends with the Barrett reduction.
__attribute__((target("pclmul,sse2"))) static u32 crcFinish(__m128i x1, const u8* p, size_t size) {
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(foldBy1));
  while (size >= 16) {
    x1 = foldInto(x1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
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
  return crcFinish(x1, p, size);
}

#ifdef __x86_64__
// Where the processor multiplies four 128-bit lanes in one instruction: four 64-byte
// registers carried 256 bytes forward, then folded into one 16-byte state.
alignas(16) static const u64 foldBy16[2] = {0x011542778aull, 0x01322d1430ull};
alignas(16) static const u64 foldBy3[2] = {0x003db1ecdcull, 0x0174359406ull};
alignas(16) static const u64 foldBy2[2] = {0x00f1da05aaull, 0x015a546366ull};

#define ZOQ_CRC_WIDE_TARGET "avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse2"

// GCC 12's own 512-bit intrinsics start from a self-initialised "undefined" value,
// which its uninitialised-use warning flags inside every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target(ZOQ_CRC_WIDE_TARGET))) static inline __m512i foldWide(__m512i x, __m512i k,
                                                                            __m512i next) {
  const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

__attribute__((target(ZOQ_CRC_WIDE_TARGET))) static __m512i broadcastPair(const u64* pair) {
  return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(pair)));
}

// Consumes a multiple of 16 bytes, at least 256.
__attribute__((target(ZOQ_CRC_WIDE_TARGET))) static u32 crcFoldWide(u32 crc, const u8* p, size_t size) {
  __m512i x0 = _mm512_loadu_si512(p), x1 = _mm512_loadu_si512(p + 64);
  __m512i x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
  x0 = _mm512_xor_si512(x0, _mm512_castsi128_si512(_mm_cvtsi32_si128(int(crc))));
  __m512i k = broadcastPair(foldBy16);
  p += 256;
  size -= 256;
  while (size >= 256) {
    x0 = foldWide(x0, k, _mm512_loadu_si512(p));
    x1 = foldWide(x1, k, _mm512_loadu_si512(p + 64));
    x2 = foldWide(x2, k, _mm512_loadu_si512(p + 128));
    x3 = foldWide(x3, k, _mm512_loadu_si512(p + 192));
    p += 256;
    size -= 256;
  }
  k = broadcastPair(foldBy4);
  x0 = foldWide(x0, k, x1);
  x0 = foldWide(x0, k, x2);
  x0 = foldWide(x0, k, x3);
  // The four 16-byte parts of the register, 48, 32 and 16 bytes before the last one.
  const __m128i a0 = _mm512_extracti32x4_epi32(x0, 0), a1 = _mm512_extracti32x4_epi32(x0, 1);
  const __m128i a2 = _mm512_extracti32x4_epi32(x0, 2), a3 = _mm512_extracti32x4_epi32(x0, 3);
  __m128i acc = foldInto(a0, _mm_load_si128(reinterpret_cast<const __m128i*>(foldBy3)), a3);
  acc = foldInto(a1, _mm_load_si128(reinterpret_cast<const __m128i*>(foldBy2)), acc);
  acc = foldInto(a2, _mm_load_si128(reinterpret_cast<const __m128i*>(foldBy1)), acc);
  return crcFinish(acc, p, size);
}
#pragma GCC diagnostic pop

static bool haveWideClmul() {
  static int state = -1;
  if (state < 0) {
    unsigned a, b, c, d;
    state = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 16)) && (b & (1u << 30)) && (b & (1u << 31)) &&
        (c & (1u << 10))) {
      // The system must save the vector registers too (XCR0: SSE, AVX, opmask and ZMM state).
      unsigned a1, b1, c1, d1;
      if (__get_cpuid(1, &a1, &b1, &c1, &d1) && (c1 & (1u << 27))) {
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        state = (lo & 0xE6) == 0xE6 ? 1 : 0;
      }
    }
  }
  return state == 1;
}
#endif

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
#ifdef __x86_64__
    if (size >= 1024 && haveWideClmul())
      crc = crcFoldWide(crc, p, folded);
    else
#endif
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
