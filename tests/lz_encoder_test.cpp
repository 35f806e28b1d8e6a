// LZ encoder: length-limited code lengths and canonical codes, the match finder over
// small buffers, and round trips through the decoder at every level, one entry at a
// time and solid, over edge data: empty, one byte, runs, short periods, text, data
// larger than the window with matches across its end and at the longest distances,
// aligned records (the low-distance repeat code), incompressible bytes; streams
// that switch between LZ and PPM stretches.
#include "pack/lz_encoder.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/packed_data_io.h"
#include "lz_round_trip.h"
#include "pack/huffman_code_builder.h"
#include "pack/match_finder.h"
#include "packed_decode.h"
#include "test_env.h"
#include "unpack/lz_decoder.h"
#include "vocabulary_text.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

// ---- code lengths ----

struct LengthCase {
  const char* name;
  std::vector<u32> freqs;
  int limit;
};

std::vector<u32> fibonacci(int n) {
  std::vector<u32> f(size_t(n), 1);
  for (int i = 2; i < n; i++) f[size_t(i)] = f[size_t(i - 1)] + f[size_t(i - 2)];
  return f;
}

TEST(HuffmanCodeBuilder, LengthsObeyTheLimitAndFormACompleteCode) {
  std::vector<u32> wide(299);
  std::mt19937 rng(7);
  for (auto& f : wide) f = rng() % 1000 == 0 ? 0 : u32(1) << (rng() % 20);
  const LengthCase cases[] = {
      {"two symbols", {5, 9}, 15},
      {"one dominant", {1000000, 1, 1, 1}, 15},
      {"fibonacci 30 under 15", fibonacci(30), 15},
      {"fibonacci 25 under 7", fibonacci(25), 7},
      {"flat 20 under 5", std::vector<u32>(20, 3), 5},
      {"299 skewed under 15", wide, 15},
      {"zeros between", {0, 4, 0, 0, 4, 0, 8}, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> len(c.freqs.size());
    buildCodeLengths(c.freqs.data(), int(c.freqs.size()), c.limit, len.data());
    double kraft = 0;
    int longest = 0;
    for (size_t i = 0; i < len.size(); i++) {
      EXPECT_EQ(len[i] == 0, c.freqs[i] == 0) << i;
      if (len[i] != 0) kraft += 1.0 / double(1 << len[i]);
      longest = std::max(longest, int(len[i]));
    }
    EXPECT_LE(longest, c.limit);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
}

TEST(HuffmanCodeBuilder, LimitedCodeIsOptimal) {
  // Fibonacci weights would take 29 bits unlimited; the best code under 15 bits
  // costs what an exhaustive check of the package-merge result against a plain
  // Huffman code (here unlimited, 16 symbols, longest 15) gives: equal when the limit
  // does not bind.
  const std::vector<u32> f = fibonacci(16);
  std::vector<u8> limited(16), loose(16);
  buildCodeLengths(f.data(), 16, 15, limited.data());
  buildCodeLengths(f.data(), 16, 16, loose.data());
  u64 a = 0, b = 0;
  for (int i = 0; i < 16; i++)
    a += u64(f[size_t(i)]) * limited[size_t(i)], b += u64(f[size_t(i)]) * loose[size_t(i)];
  EXPECT_EQ(a, b);
  EXPECT_EQ(*std::max_element(limited.begin(), limited.end()), 15);
}

TEST(HuffmanCodeBuilder, SingleSymbolAndEmpty) {
  u32 one[5] = {0, 0, 7, 0, 0};
  u8 len[5];
  buildCodeLengths(one, 5, 15, len);
  EXPECT_EQ(std::vector<u8>(len, len + 5), (std::vector<u8>{0, 0, 1, 0, 0}));
  u32 none[3] = {};
  buildCodeLengths(none, 3, 15, len);
  EXPECT_EQ(std::vector<u8>(len, len + 3), (std::vector<u8>{0, 0, 0}));
}

TEST(HuffmanCodeBuilder, CanonicalCodesAreOrderedByLengthThenSymbol) {
  const u8 len[6] = {3, 2, 0, 3, 2, 2};
  u16 code[6];
  assignCanonicalCodes(len, 6, code);
  // length 2: symbols 1, 4, 5 -> 00, 01, 10; length 3: symbols 0, 3 -> 110, 111
  EXPECT_EQ(code[1], 0b00);
  EXPECT_EQ(code[4], 0b01);
  EXPECT_EQ(code[5], 0b10);
  EXPECT_EQ(code[0], 0b110);
  EXPECT_EQ(code[3], 0b111);
}

// ---- match finder ----

TEST(MatchFinder, FindsTheLongestMatchAtTheNearestDistance) {
  struct Case {
    const char* text;
    u32 pos;  // index in text
    std::vector<Match> expected;
  };
  const Case cases[] = {
      {"abcdeXabcdeYabcdZ", 12, {{4, 6}}},
      {"abcXabcdYabcdeZabcde", 15, {{5, 6}}},
      {"xyzxyzxyzxyz", 3, {{9, 3}}},  // overlapping: the match runs into itself
      {"aaaaaaaaaaaaaaaa", 1, {{15, 1}}},
      {"qrs123qr456qrs!", 11, {{2, 5}, {3, 11}}},  // 2 bytes nearby, 3 farther
      {"abcdefgh", 4, {}},
      {"abcabc", 3, {}},  // fewer than 4 bytes left: no search
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string s = c.text;
    MatchFinder f;
    ASSERT_TRUE(f.init(12, 64, 300));
    f.setWindow(reinterpret_cast<const u8*>(s.data()), 1);
    for (u32 p = 0; p < c.pos; p++) f.insert(1 + p, u32(s.size()) - p);
    Match m[MaxMatchesPerPosition];
    const int n = f.find(1 + c.pos, u32(s.size()) - c.pos, 1, m);
    ASSERT_EQ(size_t(n), c.expected.size());
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(m[i].len, c.expected[size_t(i)].len) << i;
      EXPECT_EQ(m[i].dist, c.expected[size_t(i)].dist) << i;
    }
  }
}

// ---- round trips ----

class LzRoundTrip : public ::testing::Test {
 protected:
  void roundTrip(int level, const std::vector<Bytes>& entries, bool solid) {
    SCOPED_TRACE("level " + std::to_string(level) + (solid ? " solid" : ""));
    checkLzRoundTrip(level, entries, solid, false);
  }
  std::vector<Bytes> pack(int level, const std::vector<Bytes>& entries, bool solid) {
    return packLzEntries(level, entries, solid, false);
  }
};

Bytes periodic(size_t n, const char* period) {
  const std::string p = period;
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = u8(p[i % p.size()]);
  return b;
}

// Words from a small vocabulary: matches of every length at many distances.
Bytes text(size_t n, u32 seed) {
  return vocabularyText(n, seed,
                        {"the ", "window ", "slides ", "over ", "bytes ", "and ", "tables ", "change ",
                         "when ", "statistics ", "do; ", "a ", "match\n", "of ", "length ", "distance "});
}

// 16-byte records with a counter: long matches whose distances share low bits.
Bytes records(size_t n) {
  Bytes b;
  const Bytes noise = randomBytes(4096, 3);
  for (u32 i = 0; b.size() < n; i++) {
    const u8* r = noise.data() + (i * 16) % 4096;
    b.insert(b.end(), r, r + 12);
    for (int k = 0; k < 4; k++) b.push_back(u8(i >> (8 * k)));
  }
  b.resize(n);
  return b;
}

// Short copies from a few alternating distances with a byte of noise between them:
// matches at the second to fourth recent distance, which move to the front.
Bytes alternating(size_t n) {
  Bytes b = randomBytes(4000, 21);
  std::mt19937 rng(22);
  const u32 dists[] = {1000, 2000, 3000, 3999};
  while (b.size() < n) {
    const u32 d = dists[rng() % 4];
    const size_t len = 2 + rng() % 6;
    for (size_t i = 0; i < len; i++) b.push_back(b[b.size() - d]);
    b.push_back(u8(rng()));
  }
  b.resize(n);
  return b;
}

// Larger than the window: a random block, text, the block again nearly a window
// later, then a repeat of everything at distance 1 MB, so matches cross the window end.
Bytes beyondWindow() {
  const Bytes r = randomBytes(300000, 11);
  Bytes b = r;
  const Bytes t = text(0x400000 - 300000 - 1000, 12);
  b.insert(b.end(), t.begin(), t.end());
  b.insert(b.end(), r.begin(), r.end());
  const size_t back = b.size() - (1 << 20);
  for (size_t i = 0; i < 400000; i++) b.push_back(b[back + i]);
  return b;
}

TEST_F(LzRoundTrip, EdgeDataAtEveryLevel) {
  struct Data {
    const char* name;
    Bytes bytes;
  };
  const Data data[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"two bytes", {0, 0}},
      {"run", Bytes(200000, 0x55)},
      {"period 2", periodic(70000, "ab")},
      {"period 3", periodic(70001, "xyz")},
      {"text", text(300000, 1)},
      {"records", records(200000)},
      {"alternating distances", alternating(100000)},
      {"incompressible", randomBytes(150000, 2)},
      {"short mixed", text(100, 4)},
  };
  for (int level = LzEncoder::FastestLevel; level <= LzEncoder::BestLevel; level++)
    for (const auto& d : data) {
      SCOPED_TRACE(d.name);
      roundTrip(level, {d.bytes}, false);
    }
}

TEST_F(LzRoundTrip, SolidRunsAtEveryLevel) {
  std::vector<Bytes> entries = {
      text(5000, 1),  {},          {7}, text(5000, 1), randomBytes(3000, 5), periodic(10000, "abc"),
      records(50000), text(200, 9)};
  for (int level = LzEncoder::FastestLevel; level <= LzEncoder::BestLevel; level++) {
    roundTrip(level, entries, true);
    roundTrip(level, entries, false);
  }
}

TEST_F(LzRoundTrip, DataLargerThanTheWindow) {
  const Bytes big = beyondWindow();
  for (int level : {1, 3, 5}) roundTrip(level, {big}, false);
  // Solid: the second entry reaches back into the first across the window end.
  roundTrip(4, {big, Bytes(big.begin(), big.begin() + 500000)}, true);
}

TEST_F(LzRoundTrip, CompressesWhatItShould) {
  struct Expect {
    const char* name;
    Bytes bytes;
    double atMost;  // packed / unpacked at level 5
  };
  const Expect cases[] = {
      {"run", Bytes(1 << 20, 0), 0.001},
      {"text", text(1 << 20, 2), 0.35},
      {"incompressible", randomBytes(1 << 18, 9), 1.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int level = 1; level <= 5; level++) {
      const auto packed = pack(level, {c.bytes}, false);
      EXPECT_LE(double(packed[0].size()), c.atMost * double(c.bytes.size())) << "level " << level;
    }
  }
}

// ---- streams of both block kinds ----

// Text, noise (with escape bytes), records and text again; stretches for the context
// model at the start, inside, at the end, of one byte, and the whole entry, so that
// the stream switches both ways at every kind of place.
TEST(LzMixedStream, SwitchesBothWaysComeBackExactly) {
  Bytes data = text(300000, 1);
  for (const Bytes& part : {randomBytes(200000, 2), records(200000), text(300000, 3), randomBytes(100000, 4)})
    data.insert(data.end(), part.begin(), part.end());
  const u64 n = data.size();
  const struct {
    const char* name;
    std::vector<EntryStretch> stretches;
  } cases[] = {
      {"none", {}},
      {"at the start", {{0, 300000}}},
      {"in the middle", {{300000, 500000}}},
      {"at the end", {{700000, n}}},
      {"the whole entry", {{0, n}}},
      {"one byte in, one byte short", {{1, n - 1}}},
      {"several, one of a byte",
       {{0, 1000}, {300000, 500000}, {700000, 700001}, {900000, 1000000}, {n - 10, n}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int level : {3, 5}) checkMixedRoundTrip(level, data, c.stretches, false);
  }
}

// The LZ side keeps the bytes of PPM stretches in its window: a copy of them packs to
// almost nothing (noise, so that the only matches are those of the copy), and
// distances reach back across a stretch.
TEST(LzMixedStream, LzMatchesReachIntoPpmStretches) {
  const Bytes once = randomBytes(200000, 5);
  Bytes twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  const size_t alone = checkMixedRoundTrip(5, once, {{0, once.size()}}, false);
  const size_t copied = checkMixedRoundTrip(5, twice, {{0, once.size()}}, false);
  EXPECT_LT(copied, alone + alone / 50);
  // Records, a stretch of text, the records again: their distances come back after
  // the stretch.
  Bytes around = records(100000);
  const Bytes middle = text(50000, 6);
  around.insert(around.end(), middle.begin(), middle.end());
  around.insert(around.end(), around.begin(), around.begin() + 100000);
  checkMixedRoundTrip(5, around, {{100000, 150000}}, false);
}

// LZ matches stop where a stretch starts, also a stretch just behind the end of a
// parsed chunk (65536 positions): noise repeated every 40000 bytes costs little more
// than its first period with a one-byte stretch anywhere in the repeats.
TEST(LzMixedStream, MatchesStopAtEveryStretch) {
  const Bytes period = randomBytes(40000, 8);
  Bytes data;
  while (data.size() < 200000) data.insert(data.end(), period.begin(), period.end());
  for (u64 at : {u64(50000), u64(65536 + 5), u64(131072 + 200)}) {
    SCOPED_TRACE(at);
    EXPECT_LT(checkMixedRoundTrip(5, data, {{at, at + 1}}, false), 43000u);
  }
}

// ---- the search on a thread of its own ----

// At the best levels the next chunk is searched on a second thread while this one is
// parsed; the bytes must be those of one thread: across buffer slides, solid and
// non-solid entries, chunks cut short at a stretch, stretches just behind a chunk end,
// a nice-length run that jumps past a chunk end, and quiet (matchless) stretches.
TEST(LzEncoderThreads, SameBytesAsOneThread) {
  const Bytes big = beyondWindow();
  Bytes runs = randomBytes(70000, 30);
  runs.insert(runs.end(), 200000, 0x20);
  const Bytes tail = text(100000, 31);
  runs.insert(runs.end(), tail.begin(), tail.end());
  const struct {
    const char* name;
    int level;
    bool solid;
    std::vector<Bytes> entries;
  } cases[] = {
      {"larger than the window", 5, false, {big}},
      {"entries", 4, false, {text(5000, 1), {}, {7}, randomBytes(300000, 5), records(150000), runs}},
      {"solid entries", 5, true, {text(5000, 1), {}, {7}, randomBytes(300000, 5), records(150000), runs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = packLzEntries(c.level, c.entries, c.solid, true, 1);
    const auto two = packLzEntries(c.level, c.entries, c.solid, true, 2);
    ASSERT_EQ(one.size(), two.size());
    for (size_t i = 0; i < one.size(); i++) EXPECT_TRUE(one[i] == two[i]) << "entry " << i;
  }
  Bytes data = text(300000, 1);
  for (const Bytes& part : {randomBytes(200000, 2), records(200000), text(100000, 3)})
    data.insert(data.end(), part.begin(), part.end());
  const struct {
    const char* name;
    std::vector<EntryStretch> stretches;
  } mixed[] = {
      {"stretches", {{0, 1000}, {250000, 400000}, {700000, data.size()}}},
      {"one byte behind chunk ends", {{65536 + 5, 65536 + 6}, {131072, 131073}, {500000, 500001}}},
  };
  for (const auto& m : mixed) {
    SCOPED_TRACE(m.name);
    EXPECT_TRUE(packMixedEntry(5, data, m.stretches, true, 8, 4, 1) ==
                packMixedEntry(5, data, m.stretches, true, 8, 4, 2));
  }
}

// Over 4 MB: the encoder's buffer slides during stretches and the decoder's window
// wraps inside one.
TEST(LzMixedStream, DataLargerThanTheWindow) {
  const Bytes big = beyondWindow();
  checkMixedRoundTrip(5, big, {{200000, 1300000}, {0x3F0000, 0x410000}, {big.size() - 300000, big.size()}},
                      false);
}

}  // namespace
}  // namespace zoq

namespace zoq {
namespace {

TEST(LzEncoderMemory, FixedAtInitAndBoundedAtEveryLevel) {
  for (int level = LzEncoder::FastestLevel; level <= LzEncoder::BestLevel; level++) {
    EXPECT_GT(LzEncoder::memoryUse(level), u64(lz::WindowSize)) << level;
    EXPECT_LE(LzEncoder::memoryUse(level), u64(56) << 20) << level;
  }
  // A search thread adds the second match pool at the best levels only.
  EXPECT_EQ(LzEncoder::memoryUse(3, 2), LzEncoder::memoryUse(3));
  EXPECT_GT(LzEncoder::memoryUse(5, 2), LzEncoder::memoryUse(5) + (u64(8) << 20));
  EXPECT_LE(LzEncoder::memoryUse(5, 2), u64(64) << 20);
  EXPECT_EQ(LzEncoder::memoryUse(0), 0u);
  EXPECT_EQ(LzEncoder::memoryUse(6), 0u);
  LzEncoder enc;
  EXPECT_FALSE(enc.init(6));
}

}  // namespace
}  // namespace zoq
