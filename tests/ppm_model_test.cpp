// PPM decoding: block headers (orders, heap sizes, escape bytes, order 1), the first
// symbol of a fresh model and four symbols through single-state contexts worked out
// by hand, a step left without range, PPM blocks between LZ blocks with
// every escape code, and hostile streams (random bytes, mutations, cuts) that must
// stay inside the heap and the window whatever they decode to.
#include "unpack/ppm_model.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "lz_stream_writer.h"
#include "pack/ppm_encoder.h"
#include "packed_decode.h"
#include "test_env.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

TEST(PpmModel, BlockHeaders) {
  struct Case {
    const char* what;
    Bytes header;
    bool ok;
    int order;
    u32 heapMB;
    int escape;
  } cases[] = {
      {"order 6, 1 MB", {0xA5, 0x00}, true, 6, 1, 2},
      {"order 2", {0xA1, 0x02}, true, 2, 3, 2},
      {"order 16", {0xAF, 0x00}, true, 16, 1, 2},
      {"flags 16: order 19", {0xB0, 0x00}, true, 19, 1, 2},
      {"flags 31: order 64", {0xBF, 0x0F}, true, 64, 16, 2},
      {"escape byte", {0xE5, 0x01, 0x41}, true, 6, 2, 0x41},
      {"order 1", {0xA0, 0x00}, false, 0, 0, 2},
      {"no model to continue", {0x85}, false, 0, 0, 2},
      {"no model to continue, escape flag: the byte is not taken", {0xC5, 0x07}, false, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = c.header;
    stream.insert(stream.end(), {1, 2, 3, 4});
    BitReader in;
    in.setData(stream.data(), int(stream.size()));
    PpmModel m(in);
    int escape = 2;
    EXPECT_EQ(m.startBlock(escape), c.ok);
    EXPECT_EQ(escape, c.escape);
    EXPECT_EQ(m.model.hasModel(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(m.model.maxOrder, c.order);
    EXPECT_EQ(m.model.alloc.heapSize, c.heapMB << 20);
    EXPECT_EQ(in.bytePos, int(stream.size()));  // the range decoder took four bytes
    EXPECT_EQ(m.coder.code, 0x01020304u);
    EXPECT_EQ(m.model.runInit, -(c.order < 12 ? c.order : 12) - 1);
  }
}

TEST(PpmModel, OrderOneReleasesTheModel) {
  const Bytes stream = {0xA5, 0x00, 0, 0, 0, 0, 0xA0, 0x00, 0, 0, 0, 0, 0x85, 0, 0, 0, 0};
  BitReader in;
  in.setData(stream.data(), int(stream.size()));
  PpmModel m(in);
  int escape = 2;
  ASSERT_TRUE(m.startBlock(escape));
  EXPECT_EQ(m.nextSymbol(), 0);
  in.bytePos = 6;
  EXPECT_FALSE(m.startBlock(escape));
  EXPECT_FALSE(m.model.hasModel());
  EXPECT_EQ(m.nextSymbol(), -1);  // nothing is read from the released heap
  EXPECT_FALSE(m.startBlock(escape));
  EXPECT_EQ(m.nextSymbol(), -1);
}

// A fresh model codes its first byte in the order-0 context: 256 states of freq 1
// out of 257, so byte s is the count s of range 0xFFFFFFFF / 257.
TEST(PpmModel, FirstByteOfAFreshModel) {
  for (u32 s : {0u, 1u, 2u, 97u, 200u, 255u}) {
    const u32 code = s * (0xFFFFFFFFu / 257);
    const Bytes stream = {0xA5, 0x00, u8(code >> 24), u8(code >> 16), u8(code >> 8), u8(code), 0, 0, 0, 0};
    BitReader in;
    in.setData(stream.data(), int(stream.size()));
    PpmModel m(in);
    int escape = 2;
    ASSERT_TRUE(m.startBlock(escape));
    const u32 order0 = m.model.currentContext;
    EXPECT_EQ(m.model.count(order0), 256u);
    EXPECT_EQ(m.model.freqTotal(order0), 257u);
    EXPECT_EQ(m.nextSymbol(), int(s)) << s;
    // Its freq grew by 4, so it passed its one predecessor (if any), no further.
    EXPECT_EQ(m.model.freqTotal(order0), 261u);
    const u32 at = m.model.states(order0) + (s > 0 ? s - 1 : 0) * ppm::StateSize;
    EXPECT_EQ(m.model.symbol(at), s);
    EXPECT_EQ(m.model.freq(at), 5u);
    if (s > 0) {
      EXPECT_EQ(m.model.symbol(at + ppm::StateSize), s - 1);
    }
  }
}

// Four symbols of an order-2 model over 1 MB, with every interval and table value
// worked out by hand from the coding rules; the range bytes come from a range coder
// run over those intervals outside this code base.
//  1. 'a' in the fresh order-0 context: [97, 98) of 257. Its state (freq 5) passes
//     0x60; the text gets 'a' and the state the successor 1.
//  2. 'a' again, now at index 96: [96, 101) of 261 (freq 9, passes 0x5F). Its text
//     successor becomes the order-1 context {a: freq 1 + (16 + 3 - 1) / 2 = 10}.
//  3. 'a' in that single-state context, prevHit 0, 'a' after 'a' (8 + 16), run still
//     at its start (0x20), 256 states below (6): hitProbs[9][62] = 16384 - 0x6632 / 11
//     = 14006; a hit: [0, 14006) of 2^14, the entry becomes 14006 + 128 - 109 = 14025,
//     and the order-2 context {a: 11} is made from the order-1 state's freq.
//  4. 'b': the order-2 context gives hitProbs[10][1 + 0 + 8 + 16 + 32] = 16384 - 0x1F3F
//     / 12 = 15718; a miss, [15718, 2^14), leaves 15718 - 123 = 15595 and escapeInit
//     escapeExpansion[15] = 2. The order-1 context (one masked state) is passed over;
//     at order 0 the 255 unmasked states plus escape 1 give 'b' as [97, 98) of 256.
//     Both single-state contexts get a state array: a's freq 11 doubles to 22, total
//     22 + 2 + 1 = 25; then cf = 2 * 5 * 31 = 310 against sf = (271 - 256 - 4) + 25 = 36
//     adds b with freq 4 and brings the total to 29.
const Bytes handStream = {0xA1, 0x00, 0x61, 0x01, 0x12, 0x04, 0xA0, 0x00, 0x00, 0, 0, 0, 0};

TEST(PpmModel, FourSymbolsWorkedOutByHand) {
  BitReader in;
  in.setData(handStream.data(), int(handStream.size()));
  PpmModel m(in);
  PpmContextModel& md = m.model;
  int escape = 2;
  ASSERT_TRUE(m.startBlock(escape));
  const u32 order0 = md.currentContext;
  const u8* mem = md.alloc.memory();
  auto stateAt = [&](u32 c, u32 i) { return md.loadState(md.states(c) + i * ppm::StateSize); };

  ASSERT_EQ(m.nextSymbol(), 'a');
  EXPECT_EQ(md.currentContext, order0);
  EXPECT_EQ(md.orderDrop, 2);
  EXPECT_EQ(md.alloc.textPos, 1u);
  EXPECT_EQ(mem[0], 'a');
  EXPECT_EQ(stateAt(order0, 96).symbol, 'a');
  EXPECT_EQ(stateAt(order0, 96).child, 1u);

  ASSERT_EQ(m.nextSymbol(), 'a');
  const u32 order1 = md.currentContext;
  EXPECT_EQ(md.orderDrop, 1);
  EXPECT_EQ(md.count(order1), 1u);
  EXPECT_EQ(md.shorter(order1), order0);
  const ppm::StateValue a1 = md.loadState(order1 + ppm::OnlyStateAt);
  EXPECT_EQ(a1.symbol, 'a');
  EXPECT_EQ(a1.freq, 10);
  EXPECT_EQ(a1.child, 2u);
  EXPECT_EQ(stateAt(order0, 95).child, order1);

  EXPECT_EQ(md.hitProbs[9][62], 14006);
  ASSERT_EQ(m.nextSymbol(), 'a');
  EXPECT_EQ(md.hitProbs[9][62], 14025);
  EXPECT_EQ(md.hitProbs[9][54], 14006);  // same initial value, other slot
  const u32 order2 = md.currentContext;
  EXPECT_EQ(md.orderDrop, 0);
  EXPECT_EQ(md.alloc.textPos, 3u);
  EXPECT_EQ(md.shorter(order2), order1);
  const ppm::StateValue a2 = md.loadState(order2 + ppm::OnlyStateAt);
  EXPECT_EQ(a2.freq, 11);
  EXPECT_EQ(a2.child, 3u);
  EXPECT_EQ(md.freq(order1 + ppm::OnlyStateAt), 11);
  // The order-0 state of 'a' got +2 in the update and moved up once more.
  EXPECT_EQ(md.freqTotal(order0), 267u);
  EXPECT_EQ(stateAt(order0, 94).symbol, 'a');
  EXPECT_EQ(stateAt(order0, 94).freq, 11);
  EXPECT_EQ(md.binarySlot(), &md.hitProbs[10][57]);
  EXPECT_EQ(md.hitProbs[10][57], 15718);

  ASSERT_EQ(m.nextSymbol(), 'b');
  EXPECT_EQ(md.hitProbs[10][57], 15595);
  EXPECT_EQ(md.escapeInit, 2u);
  EXPECT_EQ(md.currentContext, order0);
  EXPECT_EQ(md.topContext, order0);
  EXPECT_EQ(md.orderDrop, 2);
  EXPECT_EQ(md.escapeStamp, 2);
  EXPECT_EQ(md.runLength, md.runInit);
  EXPECT_EQ(md.freqTotal(order0), 271u);
  EXPECT_EQ(stateAt(order0, 98).symbol, 'b');
  EXPECT_EQ(stateAt(order0, 98).freq, 5);
  EXPECT_EQ(stateAt(order0, 98).child, 4u);
  struct Expect {
    u32 context;
    u32 aChild;
  } grown[] = {{order2, 3}, {order1, order2}};
  for (const Expect& g : grown) {
    SCOPED_TRACE(g.context == order2 ? "order 2" : "order 1");
    EXPECT_EQ(md.count(g.context), 2u);
    EXPECT_EQ(md.freqTotal(g.context), 29u);
    const ppm::StateValue a = stateAt(g.context, 0), b = stateAt(g.context, 1);
    EXPECT_EQ(a.symbol, 'a');
    EXPECT_EQ(a.freq, 22);
    EXPECT_EQ(a.child, g.aChild);
    EXPECT_EQ(b.symbol, 'b');
    EXPECT_EQ(b.freq, 4);
    EXPECT_EQ(b.child, 4u);
  }
}

// A symbol that fails half-way leaves the range where it was; a solid entry that
// continues the stream then starts a single-state step with less range than the
// 2^14 it divides. That is a corrupt stream, not a division by zero.
TEST(PpmModel, SingleStateStepWithoutRangeFails) {
  BitReader in;
  in.setData(handStream.data(), int(handStream.size()));
  PpmModel m(in);
  int escape = 2;
  ASSERT_TRUE(m.startBlock(escape));
  for (int i = 0; i < 3; i++) ASSERT_EQ(m.nextSymbol(), 'a');
  ASSERT_TRUE(m.model.singleState());
  m.coder.range = (1u << ppm::ProbBits) - 1;
  EXPECT_EQ(m.nextSymbol(), -1);
}

class PpmStreams : public ::testing::Test {
 protected:
  Bytes run(const Bytes& packed, u64 expected, bool solid = false) {
    return decodeEntry(decoder, io, folder.root, packed, expected, solid);
  }
  ScratchFolder folder{"zoq-ppm"};
  PackedDataIO io;
  LzDecoder decoder{io};
};

// Appends the encoder's bytes to the LZ writer's bit stream (at a byte boundary).
void appendPpm(lztest::LzStreamWriter& w, PpmEncoder& enc) {
  for (u8 b : enc.takeBytes()) w.out.putByte(b);
}

void putText(PpmEncoder& enc, lztest::LzStreamWriter& w, const std::string& text) {
  for (char ch : text) {
    ASSERT_TRUE(enc.putByte(u8(ch)));
    w.data.push_back(u8(ch));
  }
}

TEST_F(PpmStreams, BlocksOfBothKindsAndEveryEscapeCode) {
  lztest::LzStreamWriter w;
  PpmEncoder enc;
  ASSERT_TRUE(enc.init(6, 1));
  w.tableBlock(lztest::flatLengths());
  w.literals("An LZ block first. ");
  w.symbol(256);
  w.out.put(1, 1);  // new tables: a PPM block
  w.out.alignToByte();

  enc.startBlock(true);
  putText(enc, w, "Then PPM, with the escape byte \x02 and \x02\x02 twice. ");
  // A match: distance 2 + (0, 0, 5), length 32 + 3.
  ASSERT_TRUE(enc.putEscape(4));
  for (u8 b : {0, 0, 5, 3}) ASSERT_TRUE(enc.putRaw(b));
  for (int i = 0; i < 35; i++) w.data.push_back(w.data[w.data.size() - 7]);
  // A run: length 4 + 6 at distance 1.
  ASSERT_TRUE(enc.putEscape(5));
  ASSERT_TRUE(enc.putRaw(6));
  for (int i = 0; i < 10; i++) w.data.push_back(w.data.back());
  // Codes 1 and 6..255 stand for the escape byte itself.
  for (u8 code : {1, 6, 200, 255}) {
    ASSERT_TRUE(enc.putEscape(code));
    w.data.push_back(2);
  }
  putText(enc, w, " End of the first PPM part.");
  ASSERT_TRUE(enc.putEscape(0));  // a block header follows
  enc.endBlock();
  appendPpm(w, enc);

  // Back to LZ, with a match into the PPM bytes.
  w.tableBlock(lztest::flatLengths());
  w.literals(" LZ again:");
  w.match(12, 40);
  w.symbol(256);
  w.out.put(1, 1);
  w.out.alignToByte();

  // The model goes on (no new-model flag), now with 'Z' as the escape byte.
  const size_t contextsBefore = enc.contextModel().alloc.hiUnit;
  ASSERT_TRUE(enc.init(6, 1, 'Z'));
  enc.startBlock(false);
  EXPECT_EQ(enc.contextModel().alloc.hiUnit, contextsBefore);
  putText(enc, w, " PPM again, Zig-Zag, then the end, with \x02 plain.");
  ASSERT_TRUE(enc.putEscape(2));
  enc.endBlock();
  appendPpm(w, enc);

  const Bytes got = run(w.bytes(), w.data.size());
  EXPECT_EQ(std::string(got.begin(), got.end()), std::string(w.data.begin(), w.data.end()));
  EXPECT_EQ(decoder.escapeSymbol, 'Z');
  EXPECT_FALSE(decoder.ppmFailed);
}

// A PPM stream of text with a small heap and the highest order.
Bytes textStream(size_t size, Bytes& text) {
  std::mt19937 rng(11);
  const char* words[] = {"model ", "context ", "escape ", "the ", "of ",
                         "state ", "range ",   "byte ",   "\n",   "0123 "};
  while (text.size() < size) {
    const char* wd = words[rng() % 10];
    text.insert(text.end(), wd, wd + strlen(wd));
  }
  PpmEncoder enc;
  EXPECT_TRUE(enc.init(64, 1));
  enc.startBlock(true);
  for (u8 b : text) EXPECT_TRUE(enc.putByte(b));
  EXPECT_TRUE(enc.putEscape(2));
  enc.endBlock();
  return enc.takeBytes();
}

TEST_F(PpmStreams, DamagedStreamsStayInBounds) {
  Bytes text;
  const Bytes good = textStream(40000, text);
  ASSERT_EQ(run(good, text.size()), text);
  std::mt19937 rng(5);
  for (int round = 0; round < 150; round++) {
    Bytes bad = good;
    if (round % 3 == 0) {
      bad.resize(rng() % bad.size());
    } else {
      for (int k = 0; k < 1 + round % 4; k++) bad[2 + rng() % (bad.size() - 2)] ^= u8(1 + rng() % 255);
    }
    // Some rounds change the header: other orders and heap sizes over the same bytes.
    if (round % 5 == 1) bad[0] = u8(0xA0 | (rng() % 32));
    if (round % 7 == 1) bad[1] = u8(rng() % 3);
    const Bytes out = run(bad, text.size(), round % 4 == 3);
    EXPECT_LE(out.size(), text.size());
  }
}

// Random input decodes to random symbols until a count falls beyond its scale (about
// every thousand symbols); then a new-model header starts again over the same heap.
TEST(PpmModel, RandomInputStaysInTheHeap) {
  std::mt19937 rng(9);
  Bytes chunk(32768);
  BitReader in;
  PpmModel m(in);
  long decoded = 0;
  while (decoded < 200000) {
    for (u8& b : chunk) b = u8(rng());
    chunk[0] = 0xBF, chunk[1] = 0x00;
    in.setData(chunk.data(), int(chunk.size()));
    int escape = 2;
    ASSERT_TRUE(m.startBlock(escape));
    while (in.bytePos < 30000 && m.nextSymbol() >= 0) decoded++;
    EXPECT_EQ(m.model.alloc.heapSize, 1u << 20);
  }
}

}  // namespace
}  // namespace zoq
