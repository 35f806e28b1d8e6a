// LzDecoder over hand-made streams fed through the real pipeline: literals and every
// match kind, table blocks (code-length escapes, runs, deltas), end codes and solid
// continuation, the window wrap, the flush margin, the output cap, versions it does
// not read, streams that end in a block header it rejects, and damaged streams.
#include "unpack/lz_decoder.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lz_stream_writer.h"
#include "memory_streams.h"
#include "test_env.h"

namespace zoq {
namespace {

using namespace lztest;

constexpr u32 W = 0x400000;

class LzDecoderTest : public ::testing::Test {
 protected:
  // Decodes `size` packed bytes at `offset` of `file` as one entry of `expected`
  // bytes; returns what was written.
  Bytes decodeAt(const Bytes& file, u64 offset, u64 size, u64 expected, bool solid = false,
                 int version = 29) {
    const Bytes packed(file.begin() + long(offset), file.begin() + long(offset + size));
    Bytes out = decodeEntry(decoder, io, packed, expected, solid, version);
    EXPECT_LE(out.size(), expected);
    return out;
  }
  // Decodes `packed` as one entry of `expected` bytes.
  Bytes run(const Bytes& packed, u64 expected, bool solid = false, int version = 29) {
    return decodeAt(packed, 0, packed.size(), expected, solid, version);
  }
  // Decodes the writer's stream as one entry of exactly its bytes.
  Bytes run(const LzStreamWriter& w, bool solid = false) { return run(w.bytes(), w.data.size(), solid); }

  MemoryStreams io;
  LzDecoder decoder{io, io};
};

// Enough literal history for long distances: text, then runs at distance 1.
void fillTo(LzStreamWriter& w, size_t size) {
  w.literals("seed");
  while (w.data.size() + 258 <= size) w.match(258, 1);
  while (w.data.size() < size) w.literal(u8('a' + w.data.size() % 26));
}

TEST_F(LzDecoderTest, LiteralsAndEveryMatchKind) {
  struct Case {
    const char* what;
    std::function<void(LzStreamWriter&)> body;
  };
  const Case cases[] = {
      {"literals only", [](LzStreamWriter& w) { w.literals("Hello, packed world!"); }},
      {"distance 1 length 10 repeats the last byte",
       [](LzStreamWriter& w) {
         w.literals("xy");
         w.match(10, 1);
       }},
      {"every length 3..40 at distances 1..20 (overlapping and chunked copies)",
       [](LzStreamWriter& w) {
         w.literals("0123456789abcdefghijklmnopqrstuv");
         for (u32 d = 1; d <= 20; d++)
           for (u32 len = 3; len <= 40; len += 1 + len / 8) w.match(len, d);
       }},
      {"every length slot up to 258",
       [](LzStreamWriter& w) {
         w.literals("abcdefgh");
         for (u32 len = 3; len <= 258; len++) w.match(len, 7);
       }},
      {"distance slots with plain extra bits and with low-distance symbols",
       [](LzStreamWriter& w) {
         fillTo(w, 70000);
         for (u32 d : {5u, 8u, 9u, 16u, 17u, 24u, 33u, 48u, 49u, 100u, 1000u, 4097u, 8191u, 65535u, 65536u})
           w.match(5, d);
       }},
      {"low-bits repeat: symbol 16 and the fifteen distances after it",
       [](LzStreamWriter& w) {
         fillTo(w, 5000);
         w.match(4, 0x123 + 1);  // low bits 3 (extra = distance - 1 - base)
         w.match(4, 0x233 + 1, true);
         for (u32 i = 0; i < 15; i++) w.match(3 + i % 5, 0x103 + 0x10 * i + 1);
         w.match(6, 0x345 + 1);
       }},
      {"long distances earn extra length",
       [](LzStreamWriter& w) {
         fillTo(w, 0x40010);
         for (int k = 0; k < 40; k++) w.literal(u8(k * 37));
         for (u32 d : {0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u, 0x40001u}) w.match(d >= 0x40000 ? 5 : 4, d);
       }},
      {"short distances 263..270",
       [](LzStreamWriter& w) {
         fillTo(w, 300);
         for (u32 d : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 256u})
           w.shortMatch(d);
       }},
      {"recent distances rotate",
       [](LzStreamWriter& w) {
         fillTo(w, 2000);
         w.match(3, 10), w.match(3, 200), w.shortMatch(3), w.match(3, 1500);
         w.recentMatch(0, 2), w.recentMatch(3, 7), w.recentMatch(2, 40), w.recentMatch(1, 257),
             w.recentMatch(3, 3);
       }},
      {"symbol 258 repeats the last match, not a repeat-code one",
       [](LzStreamWriter& w) {
         w.repeatLastMatch();  // before any match: nothing
         w.literals("abcdefghijklmnop");
         w.match(5, 12);
         w.repeatLastMatch();
         w.shortMatch(3);
         w.repeatLastMatch();
       }},
      {"codes longer than the quick table",
       [](LzStreamWriter& w) {
         std::vector<u8> l = flatLengths();
         for (int s = 0; s < 256; s++) l[size_t(s)] = (s >= 'a' && s <= 'z') ? 15 : 9;
         for (int s = 256; s < 299; s++) l[size_t(s)] = 12;
         for (int s = 299; s < 359; s++) l[size_t(s)] = 11;
         w.newTables(l);
         w.literals("the quick brown fox jumps over the lazy dog");
         w.match(30, 20), w.match(12, 4000 % 44);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    c.body(w);
    w.endOfEntry();
    EXPECT_TRUE(run(w) == w.data);
  }
}

// A table block written with the escapes and runs of the code-length coding.
struct TableCase {
  const char* what;
  std::function<void(BitWriter&, const std::vector<Code>&)> lengths;  // the 404 lengths
  std::vector<u8> codeLengths;                                        // as decoded
  std::vector<u8> expected;                                           // the 404 lengths
};

TEST_F(LzDecoderTest, TableBlockCoding) {
  // The 404 lengths with the run symbols: 16 and 17 repeat the length before, 18
  // and 19 give zeros; a run never passes the last length.
  LzStreamWriter w;
  BitWriter& out = w.out;
  out.put(0, 2);
  for (int i = 0; i < 20; i++) out.put(5, 4);
  const u8 five[20] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  const std::vector<Code> cl = canonicalCodes(five, 20);
  // Main lengths: 256 literals at 9 by "9" then a run "16" repeating it; the rest
  // with zeros runs (18, 19) and repeats (17).
  std::vector<u8> lengths;
  auto sym = [&](u32 s) { out.put(cl[s].bits, cl[s].length); };
  sym(9);
  lengths.push_back(9);
  sym(17), out.put(127, 7);  // 11 + 127 = 138 copies
  sym(17), out.put(106, 7);  // 117 more: 256 literals
  lengths.insert(lengths.end(), 255, 9);
  sym(9), sym(9), sym(9);  // 256, 257, 258
  sym(16), out.put(5, 3);  // 8 more: up to 266
  lengths.insert(lengths.end(), 11, 9);
  sym(18), out.put(1, 3);  // 4 zeros: 267..270 absent
  lengths.insert(lengths.end(), 4, 0);
  for (int i = 271; i < 299; i++) sym(9), lengths.push_back(9);
  for (int i = 299; i < 359; i++) sym(6), lengths.push_back(6);
  for (int i = 359; i < 376; i++) sym(5), lengths.push_back(5);
  for (int i = 376; i < 394; i++) sym(5), lengths.push_back(5);
  // The last ten: a long zero run asked for 11 + 20 stops at 403.
  sym(19), out.put(20, 7);
  lengths.insert(lengths.end(), 10, 0);
  ASSERT_EQ(lengths.size(), 404u);
  w.useLengths(lengths);
  w.literals("table");
  w.match(4, 2);
  w.shortMatch(2);
  w.endOfEntry();
  EXPECT_TRUE(run(w) == w.data);
}

TEST_F(LzDecoderTest, CodeLengthEscapesAndDeltaTables) {
  // Code-length code with escapes: lengths 15 (15 0), 4 zeros (15 2), then 1..4.
  // Symbol 0 gets 15, symbols 1..4 nothing; that leaves 5..19 as the working set.
  LzStreamWriter w;
  BitWriter& out = w.out;
  out.put(0, 2);
  out.put(15, 4), out.put(0, 4);  // symbol 0: length 15
  out.put(15, 4), out.put(2, 4);  // symbols 1..4: absent
  u8 cl[20] = {15, 0, 0, 0, 0};
  for (int i = 5; i < 20; i++) out.put(4, 4), cl[i] = 4;
  const std::vector<Code> codes = canonicalCodes(cl, 20);
  // Every length as (length - 0) mod 16: only 0 (the 15-bit code) and 5..15 are
  // codable.
  std::vector<u8> lengths = flatLengths(9, 6, 5, 8);
  for (int i = 290; i < 299; i++) lengths[size_t(i)] = 0;
  for (int i = 0; i < 404; i++) {
    const u32 s = lengths[size_t(i)];
    out.put(codes[s].bits, codes[s].length);
  }
  w.useLengths(lengths);
  w.literals("first block");
  w.match(6, 3);
  // A delta block: bit 14 set, lengths coded as differences mod 16 to these.
  std::vector<u8> next = flatLengths(10, 7, 6, 6);
  w.newTables(next, true);
  w.literals("second");
  w.match(9, 17);
  // Bit 14 clear: differences to zero again.
  w.newTables(flatLengths(11, 6, 5, 5), false);
  w.literals("third");
  w.recentMatch(0, 4);
  w.endOfEntry();
  EXPECT_TRUE(run(w) == w.data);
}

TEST_F(LzDecoderTest, RepeatAtTheFirstLengthIsCorrupt) {
  LzStreamWriter w;
  w.out.put(0, 2);
  for (int i = 0; i < 20; i++) w.out.put(5, 4);
  const u8 five[20] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  const std::vector<Code> cl = canonicalCodes(five, 20);
  w.out.put(cl[16].bits, 5), w.out.put(7, 3);
  for (int i = 0; i < 200; i++) w.out.put(cl[9].bits, 5);
  EXPECT_TRUE(run(w.bytes(), 100).empty());
  EXPECT_FALSE(decoder.haveTables);
}

TEST_F(LzDecoderTest, SolidEntriesContinueAndNonSolidOnesStartAfresh) {
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  w.literals("first entry of a solid run");
  w.match(7, 12);
  w.endOfEntry(false);  // tables stay valid
  EXPECT_TRUE(run(w) == w.data);
  EXPECT_TRUE(decoder.haveTables);

  // Second entry: no header; matches and recent distances reach into the first.
  w.moveDataToHistory();
  w.match(10, 30);
  w.recentMatch(1, 5);
  w.repeatLastMatch();
  w.endOfEntry(true);  // the next one brings tables
  EXPECT_TRUE(run(w, true) == w.data);
  EXPECT_FALSE(decoder.haveTables);

  // Third entry: solid, with a (delta) table block first.
  w.moveDataToHistory();
  w.tableBlock(flatLengths(10, 6, 5, 5), true);
  w.match(20, 50);
  w.endOfEntry();
  EXPECT_TRUE(run(w, true) == w.data);

  // A non-solid entry: new window, distances and tables; a match before its first
  // byte reads zeros, whatever earlier entries left.
  LzStreamWriter fresh;
  fresh.tableBlock(flatLengths());
  fresh.match(5, 40);
  fresh.recentMatch(1, 3);  // recent distances start at 0: the byte stays as it is
  fresh.literals("new");
  fresh.endOfEntry();
  const Bytes out = run(fresh);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 'n', 'e', 'w'}));
}

TEST_F(LzDecoderTest, WindowWrap) {
  // More than a window: matches whose source or destination crosses its end.
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  w.literals("The start of a long entry. ");
  u32 k = 0;
  while (w.data.size() < W - 1000) {
    w.match(258, 1 + k % 5000);
    w.literal(u8(k++));
  }
  while (w.data.size() < W - 3) w.literal(u8(w.data.size()));
  w.match(200, 77);     // destination crosses
  w.match(100, 150);    // source crosses
  w.match(258, W - 5);  // far back, reaching ahead of the write position
  w.match(40, W);       // the whole window: the byte written a window ago
  // Sources a lap back that end just before the window end, or overlap the match.
  const u32 lap = u32(w.data.size() - W);
  w.match(100, lap + 100 + 16);
  w.match(100, lap + 200 + 15);
  w.match(258, W - 16);
  w.match(258, W - 15);
  // Short matches, each followed by a far one that reads the bytes just behind it,
  // which the short match's strides ran over.
  for (u32 distance : {100u, 9u, 2u}) {
    w.match(3, distance);
    w.match(40, W - 20);
  }
  for (int i = 0; i < 2000; i++) w.match(5 + i % 250, 1 + (i * 7919) % 300000);
  w.endOfEntry();
  EXPECT_TRUE(run(w) == w.data);
}

TEST_F(LzDecoderTest, LiteralsAcrossTheWindowEnd) {
  // Literal after literal over the window end. The decoder takes literals two at a
  // time where it can, and no pair may straddle the end: a match of odd or even
  // length before the run makes the pairs start at either parity.
  for (u32 length : {3u, 4u}) {
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    fillTo(w, W - 600);
    w.match(length, 1);
    while (w.data.size() < W + 600) w.literal(u8(w.data.size() * 7));
    w.endOfEntry();
    EXPECT_TRUE(run(w) == w.data) << "after a match of " << length;
  }
}

TEST_F(LzDecoderTest, WindowPassedOnComesClean) {
  // A decoder that goes away leaves its window to the next one, which must read
  // zeros before its first byte however far the last one wrote (here: past the end).
  {
    LzStreamWriter full;
    full.tableBlock(flatLengths());
    full.literals("x");
    while (full.data.size() < W + 1000) full.match(258, 1);
    full.endOfEntry();
    MemoryStreams firstIo;
    LzDecoder first{firstIo, firstIo};
    EXPECT_TRUE(decodeEntry(first, firstIo, full.bytes(), full.data.size(), false, 29) == full.data);
  }
  LzStreamWriter fresh;
  fresh.tableBlock(flatLengths());
  fresh.match(5, W);  // far matches are 5 bytes at least
  fresh.match(5, 0x1000);
  fresh.endOfEntry();
  EXPECT_EQ(run(fresh), Bytes(10, 0));
}

TEST_F(LzDecoderTest, FlushMarginKeepsAFullWindowMatch) {
  // A 260-byte match when exactly 260 bytes are free before unwritten data: with a
  // margin of 260 the window would look empty afterwards and its content be lost.
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  fillTo(w, 0x40000 + 10);
  while (w.data.size() + 258 <= W - 260) w.match(258, 1 + w.data.size() % 3);
  while (w.data.size() < W - 260) w.literal(u8(w.data.size()));
  w.match(260, 0x40000);
  w.literals("tail");
  w.endOfEntry();
  EXPECT_TRUE(run(w) == w.data);
}

TEST_F(LzDecoderTest, AMatchAcrossTheWindowEndIsFlushedBeforeTheNextStep) {
  // The first entry leaves the write position at 295. The second runs up to 10 bytes
  // before the window end (305 bytes free, no flush yet), then a match crosses the end
  // and ends 45 bytes before the unwritten data: the next match must not be decoded
  // before those bytes are flushed.
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  fillTo(w, 295);
  w.endOfEntry();
  ASSERT_TRUE(run(w) == w.data);

  w.moveDataToHistory();
  u32 k = 0;
  while (w.history.size() + w.data.size() + 260 < W - 10) {
    w.match(258, 1 + k % 4000);
    w.literal(u8(k++ * 7));
  }
  while (w.history.size() + w.data.size() < W - 10) w.literal(u8(w.data.size() * 13));
  w.match(258, 3001);
  w.match(258, 2999);
  w.literals("the rest of the entry, enough that the input never runs short here");
  w.endOfEntry();
  const Bytes out = run(w, true);
  ASSERT_EQ(out.size(), w.data.size());
  const auto diff = std::mismatch(out.begin(), out.end(), w.data.begin());
  EXPECT_TRUE(diff.first == out.end()) << "first difference at " << (diff.first - out.begin());
}

TEST_F(LzDecoderTest, OutputIsCappedAtTheExpectedSize) {
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  fillTo(w, 100000);
  w.endOfEntry();
  for (u64 expected : {u64(0), u64(10), u64(99999)}) {
    const Bytes out = run(w.bytes(), expected);
    EXPECT_EQ(out.size(), expected);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), w.data.begin()));
  }
}

TEST_F(LzDecoderTest, OtherVersionsProduceNothingAndLeaveTheState) {
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  w.literals("state");
  w.endOfEntry();
  ASSERT_TRUE(run(w) == w.data);
  const u32 pos = decoder.decodePos;
  for (int version : {0, 20, 26, 28, 30, 35, 37}) {
    EXPECT_TRUE(run(w.bytes(), 5, false, version).empty()) << version;
    EXPECT_EQ(decoder.decodePos, pos);
    EXPECT_TRUE(decoder.haveTables);
  }
  EXPECT_TRUE(run(w.bytes(), 5, false, 36) == w.data);
}

TEST_F(LzDecoderTest, StreamsItCannotDecodeEndCleanly) {
  {
    SCOPED_TRACE("a PPM block header asking for order 1, or continuing a model never made");
    EXPECT_TRUE(run(Bytes{0xA0, 0x00, 1, 2, 3, 4, 5, 6}, 100).empty());
    EXPECT_TRUE(run(Bytes{0x85, 1, 2, 3, 4, 5, 6}, 100).empty());
  }
  {
    SCOPED_TRACE("a filter record without code: what came before it is written");
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    w.literals("before");
    w.symbol(257);
    w.out.put(0x80, 8), w.out.put(0, 8);
    w.literals("after");
    w.endOfEntry();
    EXPECT_EQ(run(w), (Bytes{'b', 'e', 'f', 'o', 'r', 'e'}));
  }
  {
    SCOPED_TRACE("a new table block that is a PPM one");
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    w.literals("lz part");
    w.symbol(256);
    w.out.put(1, 1);
    w.out.alignToByte();
    w.out.put(0xA0, 8), w.out.put(0, 8);
    EXPECT_EQ(run(w.bytes(), 100), (Bytes{'l', 'z', ' ', 'p', 'a', 'r', 't'}));
    EXPECT_EQ(decoder.blockKind, LzDecoder::BlockKind::Ppm);
  }
  {
    SCOPED_TRACE("truncated: the data up to the cut (the last steps may read stale bits)");
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    fillTo(w, 20000);
    w.endOfEntry();
    const Bytes full = w.bytes();
    for (size_t cut : {size_t(0), size_t(10), size_t(300), full.size() / 2, full.size() - 1}) {
      const Bytes out = run(Bytes(full.begin(), full.begin() + long(cut)), w.data.size());
      const size_t sure = out.size() > 1100 ? out.size() - 1100 : 0;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(sure), w.data.begin())) << cut;
      if (cut == full.size() / 2) {
        EXPECT_GT(sure, 0u);
      }
    }
  }
}

// Mutated and cut streams: whatever they decode to, the decoder stays inside its
// buffers (checked by the sanitizers) and writes no more than the expected size.
TEST_F(LzDecoderTest, DamagedStreamsStayInBounds) {
  std::vector<Bytes> seeds;
  {
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    w.literals("seed stream with some text in it");
    for (u32 i = 0; i < 120; i++) {
      if (i % 3 == 0) w.match(5 + i % 200, 1 + (i * 31) % (u32(w.data.size()) - 1));
      if (i % 3 == 1) w.recentMatch(int(i % 4), 2 + i % 100);
      if (i % 3 == 2) w.shortMatch(1 + i % 200);
      if (i % 40 == 0) w.newTables(flatLengths(9 + i % 2, 6, 5, 5), true);
    }
    w.endOfEntry();
    seeds.push_back(w.bytes());
  }
  {
    LzStreamWriter w;
    std::vector<u8> l = flatLengths();
    for (int s = 0; s < 256; s++) l[size_t(s)] = u8(s < 16 ? 4 : (s < 128 ? 10 : 14));
    w.tableBlock(l);
    fillTo(w, 3000);
    w.endOfEntry();
    seeds.push_back(w.bytes());
  }
  u32 state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  // All cases in one file, each decoded from its place.
  struct Damaged {
    u64 offset, size, expected;
  };
  std::vector<Damaged> cases;
  Bytes file;
  for (int n = 0; n < 3000; n++) {
    Bytes b = seeds[size_t(n) % seeds.size()];
    const int flips = 1 + int(next() % 8);
    for (int i = 0; i < flips; i++) {
      const size_t at = next() % b.size();
      switch (next() % 3) {
        case 0:
          b[at] ^= u8(1u << (next() % 8));
          break;
        case 1:
          b[at] = u8(next());
          break;
        default:
          b.resize(at + 1);
          break;
      }
    }
    const u64 expected = next() % 2 ? next() % 70000 : next() % 100;
    cases.push_back({file.size(), b.size(), expected});
    file.insert(file.end(), b.begin(), b.end());
  }
  for (size_t n = 0; n < cases.size(); n++) {
    const Bytes out = decodeAt(file, cases[n].offset, cases[n].size, cases[n].expected, n % 7 == 3);
    ASSERT_LE(out.size(), cases[n].expected) << n;
  }
}

}  // namespace
}  // namespace zoq
