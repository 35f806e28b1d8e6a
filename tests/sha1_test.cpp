#include "crypt/sha1.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace zoq {
namespace {

// A plain textbook SHA-1 over a whole message, with the 80-word schedule kept
// apart; it also reports the last 16 schedule words of every block.
struct Reference {
  u8 digest[20];
  std::vector<std::vector<u32>> lastWords;  // per block: W[64..79]
};

u32 rotl(u32 x, int n) {
  return (x << n) | (x >> (32 - n));
}

Reference referenceSha1(const std::vector<u8>& message) {
  std::vector<u8> m = message;
  const u64 bits = u64(message.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; i--) m.push_back(u8(bits >> (8 * i)));
  u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  Reference r;
  for (size_t off = 0; off < m.size(); off += 64) {
    u32 w[80];
    for (int t = 0; t < 16; t++)
      w[t] = u32(m[off + 4 * t]) << 24 | u32(m[off + 4 * t + 1]) << 16 | u32(m[off + 4 * t + 2]) << 8 |
             m[off + 4 * t + 3];
    for (int t = 16; t < 80; t++) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; t++) {
      u32 f, k;
      if (t < 20)
        f = (b & c) | (~b & d), k = 0x5A827999u;
      else if (t < 40)
        f = b ^ c ^ d, k = 0x6ED9EBA1u;
      else if (t < 60)
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
      else
        f = b ^ c ^ d, k = 0xCA62C1D6u;
      u32 tmp = rotl(a, 5) + f + e + k + w[t];
      e = d, d = c, c = rotl(b, 30), b = a, a = tmp;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    r.lastWords.emplace_back(w + 64, w + 80);
  }
  for (int i = 0; i < 20; i++) r.digest[i] = u8(h[i / 4] >> (24 - 8 * (i % 4)));
  return r;
}

std::string hex(const u8* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += digits[p[i] >> 4], s += digits[p[i] & 15];
  return s;
}

std::vector<u8> bytesOf(const std::string& s) {
  return std::vector<u8>(s.begin(), s.end());
}

std::vector<u8> pseudoRandom(size_t n, u32 seed) {
  std::vector<u8> v(n);
  for (auto& b : v) b = u8((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

// The portable and the instruction-based transforms must agree in every test;
// each test runs once per path available on this processor.
class Sha1Paths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !sha1HardwareAvailable()) GTEST_SKIP() << "no SHA instructions on this processor";
    sha1UseHardware(GetParam());
  }
  void TearDown() override { sha1UseHardware(true); }

  // Hashes `message` in pieces of `chunk` bytes, each copied to a fresh buffer first
  // (so in-place transforms never feed back into the input).
  static std::string digestOf(const std::vector<u8>& message, size_t chunk, bool copyBlocks) {
    Sha1 sha;
    sha.init();
    std::vector<u8> piece;
    for (size_t pos = 0; pos < message.size(); pos += chunk) {
      piece.assign(message.begin() + pos, message.begin() + std::min(message.size(), pos + chunk));
      sha.update(piece.data(), piece.size(), copyBlocks);
    }
    u32 h[5];
    sha.final(h, copyBlocks);
    u8 out[20];
    sha1DigestBytes(h, out);
    return hex(out, 20);
  }
};

TEST_P(Sha1Paths, PublishedVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    const std::vector<u8> m = bytesOf(c.message);
    for (bool copyBlocks : {true, false}) {
      EXPECT_EQ(digestOf(m, m.size() + 1, copyBlocks), c.digest) << c.message.size() << " " << copyBlocks;
      EXPECT_EQ(digestOf(m, 1000, copyBlocks), c.digest) << c.message.size() << " " << copyBlocks;
    }
  }
}

// Lengths around the padding boundaries (55 needs one padding block, 56 two) and
// many ways of cutting the message give the reference digest.
TEST_P(Sha1Paths, LengthsAndChunkingMatchReference) {
  const std::vector<u8> data = pseudoRandom(300, 7);
  for (size_t n = 0; n <= data.size(); n++) {
    const std::vector<u8> m(data.begin(), data.begin() + n);
    const std::string want = hex(referenceSha1(m).digest, 20);
    for (size_t chunk : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(200), n + 1})
      ASSERT_EQ(digestOf(m, chunk, chunk % 2 == 0), want) << n << " " << chunk;
  }
}

// Without copyBlocks the first block of a call goes through the state's own buffer
// and every further complete block is transformed where it lies, leaving W[64..79]
// there as little-endian words. With copyBlocks the caller's bytes never change.
TEST_P(Sha1Paths, InPlaceTransformOverwritesCallerBlocks) {
  const std::vector<u8> original = pseudoRandom(64 * 4 + 10, 99);
  const Reference ref = referenceSha1(original);
  for (size_t lead : {size_t(0), size_t(5)}) {
    std::vector<u8> buf = original;
    Sha1 sha;
    sha.init();
    std::vector<u8> head(lead, 'x');
    if (lead) sha.update(head.data(), lead, false);
    sha.update(buf.data(), buf.size(), false);
    // The first 64 - lead bytes complete the waiting block; the whole blocks that follow are the caller's.
    const size_t first = 64 - lead;
    EXPECT_EQ(0, memcmp(buf.data(), original.data(), first)) << lead;
    if (lead == 0) {
      for (size_t blk = 1; blk < 4; blk++)
        for (int w = 0; w < 16; w++) {
          const u32 want = ref.lastWords[blk][w];
          const u8* p = buf.data() + 64 * blk + 4 * w;
          ASSERT_EQ(u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24, want) << blk << " " << w;
        }
      EXPECT_EQ(0, memcmp(buf.data() + 256, original.data() + 256, 10)) << "the tail only waits in the state";
    } else {
      EXPECT_NE(0, memcmp(buf.data() + first, original.data() + first, 64));
      EXPECT_EQ(0, memcmp(buf.data() + first + 192, original.data() + first + 192, buf.size() - first - 192));
    }
  }
  // 63 bytes never complete a block; with copyBlocks nothing is ever written.
  std::vector<u8> small = original;
  Sha1 sha;
  sha.init();
  sha.update(small.data(), 63, false);
  EXPECT_EQ(small, original);
  std::vector<u8> kept = original;
  sha.init();
  sha.update(kept.data(), kept.size(), true);
  u32 h[5];
  sha.final(h, true);
  EXPECT_EQ(kept, original);
}

// Re-hashing a buffer that an earlier update overwrote: the second pass sees the
// schedule words, so the digest is that of the altered bytes, not a textbook one.
TEST_P(Sha1Paths, RehashingAnOverwrittenBufferHashesTheNewBytes) {
  std::vector<u8> buf = pseudoRandom(130, 3);
  const std::vector<u8> original = buf;
  Sha1 sha;
  sha.init();
  sha.update(buf.data(), buf.size(), false);
  const std::vector<u8> altered = buf;
  sha.update(buf.data(), buf.size(), false);
  u32 h[5];
  sha.final(h, false);
  u8 got[20];
  sha1DigestBytes(h, got);
  std::vector<u8> message = original;
  message.insert(message.end(), altered.begin(), altered.end());
  EXPECT_EQ(hex(got, 20), hex(referenceSha1(message).digest, 20));
  EXPECT_NE(altered, original);
}

TEST_P(Sha1Paths, FinalClearsTheState) {
  Sha1 sha;
  sha.init();
  sha.update("abc", 3);
  u32 h[5];
  sha.final(h, true);
  const Sha1 zero{};
  EXPECT_EQ(0, memcmp(&sha, &zero, sizeof sha));
}

INSTANTIATE_TEST_SUITE_P(, Sha1Paths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Hardware" : "Portable";
                         });

// Random blocks through both transforms directly: the same chaining values and the same bytes left behind.
TEST(Sha1, HardwareAndPortableTransformsAgree) {
  if (!sha1HardwareAvailable()) GTEST_SKIP() << "no SHA instructions on this processor";
  for (u32 seed = 1; seed <= 200; seed++) {
    const std::vector<u8> block = pseudoRandom(64, seed);
    std::vector<u8> a = block, b = block;
    Sha1 x, y;
    x.init();
    y.init();
    x.H[seed % 5] ^= seed * 0x9E3779B9u;
    y.H[seed % 5] ^= seed * 0x9E3779B9u;
    sha1UseHardware(false);
    x.transform(a.data(), false);
    sha1UseHardware(true);
    y.transform(b.data(), false);
    ASSERT_EQ(0, memcmp(x.H, y.H, sizeof x.H)) << seed;
    ASSERT_EQ(a, b) << seed;
  }
}

}  // namespace
}  // namespace zoq
