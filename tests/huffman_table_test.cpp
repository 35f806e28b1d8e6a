// HuffmanTable: canonical codes decode to their symbols with the right lengths, the
// corner cases of empty and degenerate length sets, and the quick table agreeing
// with the plain limit search for every look-ahead value, broken length sets too.
#include "unpack/huffman_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "lz_stream_writer.h"

namespace zoq {
namespace {

using namespace lztest;

// Decodes `count` symbols from the bits of `w`; the consumed bit count goes to bits.
std::vector<u32> decodeAll(const HuffmanTable& t, const BitWriter& w, int count, long* bits) {
  // A fresh reader on each call, so the bit count is that of this decode run alone, taken from its
  // byte and bit position.
  BitReader in;
  in.setData(w.bytes.data(), int(w.bytes.size()));
  std::vector<u32> out;
  for (int i = 0; i < count; i++) out.push_back(t.decodeSymbol(in));
  *bits = long(in.bytePos) * 8 + in.bitPos;
  return out;
}

TEST(HuffmanTableTest, CanonicalCodesDecodeToTheirSymbols) {
  struct Case {
    const char* what;
    std::vector<u8> lengths;
  };
  std::vector<u8> deep(60, 0);
  // Lengths 1 to 15 once each plus a second 15 fill the code space exactly: 1/2 + 1/4 + ... +
  // 1/32768 + 1/32768 = 1.
  for (int i = 0; i < 15; i++) deep[size_t(i)] = u8(i + 1);  // 1, 2, ..., 15 (and one more 15)
  deep[15] = 15;
  std::vector<u8> mixed(299, 0);
  // Every third symbol is unused and the rest take 8 + i % 7, for example i = 1 gives 9, i = 3
  // gives 0, i = 7 gives 8.
  for (int i = 0; i < 299; i++) mixed[size_t(i)] = u8(i % 3 == 0 ? 0 : 8 + i % 7);
  const Case cases[] = {
      {"two symbols of length 1", {1, 1}},
      {"a complete deep code down to 15 bits", deep},
      {"mixed lengths 9..14 with gaps", mixed},
      {"flat 5-bit code of 20 symbols", std::vector<u8>(20, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = int(c.lengths.size());
    HuffmanTable t;
    t.build(c.lengths.data(), n);
    const std::vector<Code> codes = canonicalCodes(c.lengths.data(), n);
    BitWriter w;
    std::vector<u32> sent;
    long expectedBits = 0;
    // Each used symbol goes out three times in falling order, and the summed code lengths check
    // that every decode consumes exactly its own bits and no more.
    for (int round = 0; round < 3; round++)
      for (int s = n - 1; s >= 0; s--)
        if (codes[size_t(s)].length) {
          w.put(codes[size_t(s)].bits, codes[size_t(s)].length);
          sent.push_back(u32(s));
          expectedBits += codes[size_t(s)].length;
        }
    long bits = 0;
    EXPECT_EQ(decodeAll(t, w, int(sent.size()), &bits), sent);
    EXPECT_EQ(bits, expectedBits);
  }
}

TEST(HuffmanTableTest, DegenerateLengthSets) {
  BitWriter w;
  w.put(0xB6D3, 16), w.put(0x5A5A, 16);
  long bits = 0;
  {
    SCOPED_TRACE("all zero: symbol 0 for 15 bits each");
    HuffmanTable t;
    const u8 zeros[10] = {};
    t.build(zeros, 10);
    EXPECT_EQ(decodeAll(t, w, 2, &bits), (std::vector<u32>{0, 0}));
    EXPECT_EQ(bits, 30);
  }
  {
    SCOPED_TRACE("two symbols of length 1: bit 0 the smaller one");
    HuffmanTable t;
    // Symbols 2 and 4 get codes 0 and 1 in symbol order; the first four bits of 0xB6D3 are 1, 0,
    // 1, 1, which decode to 4, 2, 4, 4 in four bits.
    const u8 two[5] = {0, 0, 1, 0, 1};
    t.build(two, 5);
    EXPECT_EQ(decodeAll(t, w, 4, &bits), (std::vector<u32>{4, 2, 4, 4}));  // 1011...
    EXPECT_EQ(bits, 4);
  }
  {
    SCOPED_TRACE("over-subscribed: every code still decodes to some symbol");
    HuffmanTable t;
    // Three codes of length 1 alone overfill the code space, so only the count of decoded symbols
    // is checked, not which ones.
    const u8 over[6] = {1, 1, 1, 2, 2, 3};
    t.build(over, 6);
    EXPECT_EQ(decodeAll(t, w, 5, &bits).size(), 5u);
  }
}

// The limit search exactly as the format states it, without a quick table.
struct PlainTable {
  // lenCount[0] is cleared so unused symbols take no code; limit[L] is the first left-justified
  // 16-bit code beyond length L, clamped to 0xFFFF, and sorted lists used symbols by length, then
  // by number. For lengths {1, 1}: m = 4 and limit[1] = 0x10000, clamped to 0xFFFF.
  PlainTable(const u8* lengths, int n) : count(n), sorted(size_t(n), 0) {
    u32 lenCount[16] = {}, next[16] = {};
    for (int i = 0; i < count; i++) lenCount[lengths[i]]++;
    lenCount[0] = 0;
    u32 m = 0;
    for (int L = 1; L < 16; L++) {
      m = 2 * (m + lenCount[L]);
      limit[L] = (m << (15 - L)) > 0xFFFF ? 0xFFFF : m << (15 - L);
      first[L] = first[L - 1] + lenCount[L - 1];
      next[L] = first[L];
    }
    for (int i = 0; i < count; i++)
      if (lengths[i]) sorted[next[lengths[i]]++] = u32(i);
  }
  // Bit 0 of the look-ahead is ignored; the first length whose limit exceeds v wins, else 15, and
  // the distance from limit[L-1] in L-bit steps indexes sorted from first[L].
  u32 decode(u32 peek, int* used) const {
    const u32 v = peek & 0xFFFE;
    int L = 1;
    while (L < 15 && !(v < limit[L])) L++;
    *used = L;
    const u32 index = first[L] + ((v - limit[L - 1]) >> (16 - L));
    // An index out of range takes slot 0.
    return sorted[index >= u32(count) ? 0 : index];
  }
  int count;
  u32 limit[16] = {}, first[16] = {};
  std::vector<u32> sorted;
};

TEST(HuffmanTableTest, QuickTableMatchesTheLimitSearch) {
  // A fixed-seed linear congruential generator makes every round reproducible; the shift drops its
  // low bits.
  u32 state = 99;
  auto rnd = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int round = 0; round < 60; round++) {
    const int count = 2 + int(rnd() % 298);
    std::vector<u8> lengths(static_cast<size_t>(count), 0);
    // Short, long, sparse and over- or under-subscribed sets.
    const u32 kind = rnd() % 4;
    for (u8& l : lengths) {
      if (kind == 0) l = u8(rnd() % 16);
      if (kind == 1) l = u8(rnd() % 3 ? 0 : 1 + rnd() % 15);
      if (kind == 2) l = u8(9 + rnd() % 7);
      if (kind == 3) l = u8(rnd() % 5 ? 0 : 1 + rnd() % 6);
    }
    HuffmanTable t;
    t.build(lengths.data(), count);
    const PlainTable plain(lengths.data(), count);
    BitReader in;
    // Every 16-bit look-ahead, high byte first with two zero bytes after it, must give the same
    // symbol and the same bit count as the limit search.
    for (u32 peek = 0; peek < 0x10000; peek++) {
      int used = 0;
      const u32 expected = plain.decode(peek, &used);
      const u8 bytes[4] = {u8(peek >> 8), u8(peek), 0, 0};
      in.setData(bytes, 4);
      ASSERT_EQ(t.decodeSymbol(in), expected) << round << " " << peek;
      ASSERT_EQ(in.bytePos * 8 + in.bitPos, used) << round << " " << peek;
    }
  }
}

}  // namespace
}  // namespace zoq
