// Two compression paths with identical results: the portable one keeps the
// message schedule in the 16 block words (word t mod 16 holds W[t]) and renames
// the five working variables from step to step instead of moving them; the
// other uses the processor's SHA instructions. Both can leave W[64..79] in the
// block, which the key derivation of older archives relies on.
#include "crypt/sha1.h"

#include <string.h>

#include "fs/secure_wipe.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define ZOQ_SHA1_X86 1
#endif

namespace zoq {
namespace {

inline u32 rol(u32 x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline u32 loadBE32(const u8* p) {
  return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

inline void storeLE32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

// W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), stored in word t mod 16.
#define SHA1_W(t) (W[(t)&15] = rol(W[((t) + 13) & 15] ^ W[((t) + 8) & 15] ^ W[((t) + 2) & 15] ^ W[(t)&15], 1))
#define SHA1_R0(v, w, x, y, z, t)                            \
  z += ((w & (x ^ y)) ^ y) + W[t] + 0x5A827999u + rol(v, 5); \
  w = rol(w, 30);
#define SHA1_R1(v, w, x, y, z, t)                                 \
  z += ((w & (x ^ y)) ^ y) + SHA1_W(t) + 0x5A827999u + rol(v, 5); \
  w = rol(w, 30);
#define SHA1_R2(v, w, x, y, z, t)                         \
  z += (w ^ x ^ y) + SHA1_W(t) + 0x6ED9EBA1u + rol(v, 5); \
  w = rol(w, 30);
#define SHA1_R3(v, w, x, y, z, t)                                       \
  z += (((w | x) & y) | (w & x)) + SHA1_W(t) + 0x8F1BBCDCu + rol(v, 5); \
  w = rol(w, 30);
#define SHA1_R4(v, w, x, y, z, t)                         \
  z += (w ^ x ^ y) + SHA1_W(t) + 0xCA62C1D6u + rol(v, 5); \
  w = rol(w, 30);
// Five steps bring the names back to where they started.
#define SHA1_FIVE(R, t)     \
  R(a, b, c, d, e, (t) + 0) \
  R(e, a, b, c, d, (t) + 1) \
  R(d, e, a, b, c, (t) + 2) \
  R(c, d, e, a, b, (t) + 3) \
  R(b, c, d, e, a, (t) + 4)

void compressPortable(u32 H[5], u8* data, bool writeBack) {
  u32 W[16];
  for (int i = 0; i < 16; i++) W[i] = loadBE32(data + 4 * i);
  u32 a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
  SHA1_FIVE(SHA1_R0, 0)
  SHA1_FIVE(SHA1_R0, 5)
  SHA1_FIVE(SHA1_R0, 10)
  SHA1_R0(a, b, c, d, e, 15)
  SHA1_R1(e, a, b, c, d, 16)
  SHA1_R1(d, e, a, b, c, 17)
  SHA1_R1(c, d, e, a, b, 18)
  SHA1_R1(b, c, d, e, a, 19)
  SHA1_FIVE(SHA1_R2, 20)
  SHA1_FIVE(SHA1_R2, 25)
  SHA1_FIVE(SHA1_R2, 30)
  SHA1_FIVE(SHA1_R2, 35)
  SHA1_FIVE(SHA1_R3, 40)
  SHA1_FIVE(SHA1_R3, 45)
  SHA1_FIVE(SHA1_R3, 50)
  SHA1_FIVE(SHA1_R3, 55)
  SHA1_FIVE(SHA1_R4, 60)
  SHA1_FIVE(SHA1_R4, 65)
  SHA1_FIVE(SHA1_R4, 70)
  SHA1_FIVE(SHA1_R4, 75)
  H[0] += a;
  H[1] += b;
  H[2] += c;
  H[3] += d;
  H[4] += e;
  if (writeBack)
    for (int i = 0; i < 16; i++) storeLE32(data + 4 * i, W[i]);
}

#ifdef ZOQ_SHA1_X86
// Four steps per group g (steps 4g..4g+3); M[g % 4] holds W[4g..4g+3] with W[4g]
// in the top lane. The schedule runs three groups ahead (msg1, xor, msg2), and
// stops once W[79] exists, so M0..M3 end holding W[64..79].
#define SHA1_GROUP(g, f, Mg, Mnext, Mnext2, Mprev)                  \
  if ((g)&1) {                                                      \
    E1 = _mm_sha1nexte_epu32(E1, Mg);                               \
    E0 = abcd;                                                      \
  } else {                                                          \
    E0 = _mm_sha1nexte_epu32(E0, Mg);                               \
    E1 = abcd;                                                      \
  }                                                                 \
  if ((g) >= 3 && (g) <= 18) Mnext = _mm_sha1msg2_epu32(Mnext, Mg); \
  abcd = _mm_sha1rnds4_epu32(abcd, ((g)&1) ? E1 : E0, f);           \
  if ((g) >= 1 && (g) <= 16) Mprev = _mm_sha1msg1_epu32(Mprev, Mg); \
  if ((g) >= 2 && (g) <= 17) Mnext2 = _mm_xor_si128(Mnext2, Mg);

__attribute__((target("sha,sse4.1,ssse3"))) void compressHardware(u32 H[5], u8* data, bool writeBack) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)), 0x1B);
  __m128i E0 = _mm_set_epi32(int(H[4]), 0, 0, 0), E1;
  const __m128i abcdSave = abcd, eSave = E0;
  __m128i M0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), byteSwap);
  __m128i M1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byteSwap);
  __m128i M2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byteSwap);
  __m128i M3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byteSwap);

  // Group 0 adds E directly; from group 1 on sha1nexte rotates the previous A into it.
  E0 = _mm_add_epi32(E0, M0);
  E1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, E0, 0);
  SHA1_GROUP(1, 0, M1, M2, M3, M0)
  SHA1_GROUP(2, 0, M2, M3, M0, M1)
  SHA1_GROUP(3, 0, M3, M0, M1, M2)
  SHA1_GROUP(4, 0, M0, M1, M2, M3)
  SHA1_GROUP(5, 1, M1, M2, M3, M0)
  SHA1_GROUP(6, 1, M2, M3, M0, M1)
  SHA1_GROUP(7, 1, M3, M0, M1, M2)
  SHA1_GROUP(8, 1, M0, M1, M2, M3)
  SHA1_GROUP(9, 1, M1, M2, M3, M0)
  SHA1_GROUP(10, 2, M2, M3, M0, M1)
  SHA1_GROUP(11, 2, M3, M0, M1, M2)
  SHA1_GROUP(12, 2, M0, M1, M2, M3)
  SHA1_GROUP(13, 2, M1, M2, M3, M0)
  SHA1_GROUP(14, 2, M2, M3, M0, M1)
  SHA1_GROUP(15, 3, M3, M0, M1, M2)
  SHA1_GROUP(16, 3, M0, M1, M2, M3)
  SHA1_GROUP(17, 3, M1, M2, M3, M0)
  SHA1_GROUP(18, 3, M2, M3, M0, M1)
  SHA1_GROUP(19, 3, M3, M0, M1, M2)

  E0 = _mm_sha1nexte_epu32(E0, eSave);
  abcd = _mm_add_epi32(abcd, abcdSave);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(H), _mm_shuffle_epi32(abcd, 0x1B));
  H[4] = u32(_mm_extract_epi32(E0, 3));
  if (writeBack) {
    // Lanes back to word order; x86 stores each word little-endian.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data), _mm_shuffle_epi32(M0, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16), _mm_shuffle_epi32(M1, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 32), _mm_shuffle_epi32(M2, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 48), _mm_shuffle_epi32(M3, 0x1B));
  }
}

bool detectHardware() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}
#endif

// -1 until the first transform looks at the processor; then 0 or 1.
int hardwareState = -1;

inline void compress(u32 H[5], u8* data, bool writeBack) {
#ifdef ZOQ_SHA1_X86
  if (hardwareState < 0) hardwareState = detectHardware() ? 1 : 0;
  if (hardwareState == 1) {
    compressHardware(H, data, writeBack);
    return;
  }
#endif
  compressPortable(H, data, writeBack);
}

}  // namespace

bool sha1HardwareAvailable() {
#ifdef ZOQ_SHA1_X86
  return detectHardware();
#else
  return false;
#endif
}

void sha1UseHardware(bool use) {
  hardwareState = use && sha1HardwareAvailable() ? 1 : 0;
}

void Sha1::init() {
  H[0] = 0x67452301u;
  H[1] = 0xEFCDAB89u;
  H[2] = 0x98BADCFEu;
  H[3] = 0x10325476u;
  H[4] = 0xC3D2E1F0u;
  bitCountLow = bitCountHigh = 0;
}

void Sha1::transform(u8* data, bool copyBlocks) {
  // Working on a copy and discarding it is the same as not writing back.
  compress(H, data, !copyBlocks);
}

void Sha1::update(u8* data, size_t size, bool copyBlocks) {
  if (size == 0) return;
  size_t used = (bitCountLow >> 3) & 63;
  const u64 bits = ((u64(bitCountHigh) << 32) | bitCountLow) + u64(size) * 8;
  bitCountLow = u32(bits);
  bitCountHigh = u32(bits >> 32);
  if (used + size < 64) {
    memcpy(block + used, data, size);
    return;
  }
  // The first block is always completed in `block`, even when nothing was waiting.
  size_t pos = 64 - used;
  memcpy(block + used, data, pos);
  transform(block, copyBlocks);
  for (; size - pos >= 64; pos += 64) transform(data + pos, copyBlocks);
  memcpy(block, data + pos, size - pos);
}

void Sha1::final(u32 digest[5], bool copyBlocks) {
  // Padding and length go through `block` only, as if hashed byte by byte.
  u8 length[8];
  for (int i = 0; i < 4; i++) {
    length[i] = u8(bitCountHigh >> (24 - 8 * i));
    length[4 + i] = u8(bitCountLow >> (24 - 8 * i));
  }
  size_t used = (bitCountLow >> 3) & 63;
  block[used++] = 0x80;
  if (used > 56) {
    memset(block + used, 0, 64 - used);
    transform(block, copyBlocks);
    used = 0;
  }
  memset(block + used, 0, 56 - used);
  memcpy(block + 56, length, 8);
  transform(block, copyBlocks);
  for (int i = 0; i < 5; i++) digest[i] = H[i];
  secureWipe(this, sizeof(*this));
  secureWipe(length, sizeof(length));
}

void sha1DigestBytes(const u32 digest[5], u8 out[20]) {
  for (int i = 0; i < 5; i++)
    for (int k = 0; k < 4; k++) out[4 * i + k] = u8(digest[i] >> (24 - 8 * k));
}

}  // namespace zoq
