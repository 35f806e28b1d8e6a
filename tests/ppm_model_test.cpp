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

// A range coder for hand-made streams, written from the coding rules only: it takes
// the intervals worked out for each step (a single-state step is one of 2^14) and
// normalises after each one, as the decoder does.
struct IntervalCoder {
  struct Step {
    u32 lowCount, highCount, scale;
  };
  u32 low = 0, range = 0xFFFFFFFFu;
  Bytes out;

  void put(const Step& s) {
    range /= s.scale;
    low += range * s.lowCount;
    range *= s.highCount - s.lowCount;
    for (;;) {
      if ((low ^ (low + range)) >= (1u << 24)) {
        if (range >= (1u << 15)) break;
        range = (0u - low) & ((1u << 15) - 1);
      }
      out.push_back(u8(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // A block header, the intervals and the final four bytes of low (and some slack).
  static Bytes stream(Bytes header, const std::vector<Step>& steps) {
    IntervalCoder c;
    for (const Step& s : steps) c.put(s);
    for (int i = 0; i < 4; i++, c.low <<= 8) c.out.push_back(u8(c.low >> 24));
    header.insert(header.end(), c.out.begin(), c.out.end());
    header.insert(header.end(), 8, 0);
    return header;
  }
};
using Step = IntervalCoder::Step;

// The first four steps of handStream, from FourSymbolsWorkedOutByHand.
const std::vector<Step> aaab = {
    {97, 98, 257}, {96, 101, 261}, {0, 14006, 16384}, {15718, 16384, 16384}, {97, 98, 256}};

TEST(PpmModel, IntervalCoderMakesTheHandStream) {
  const Bytes made = IntervalCoder::stream({0xA1, 0x00}, aaab);
  BitReader in;
  in.setData(made.data(), int(made.size()));
  PpmModel m(in);
  int escape = 2;
  ASSERT_TRUE(m.startBlock(escape));
  EXPECT_EQ(Bytes(made.begin(), made.begin() + 6), Bytes(handStream.begin(), handStream.begin() + 6));
  for (char ch : std::string("aaab")) EXPECT_EQ(m.nextSymbol(), ch);
}

// "aaab" (above), then "acaa" and a ninth symbol that escapes from the order-2
// context "aa" {a, b} into the order-1 context "a" {a, b, c}: the first escape into a
// context of fewer than 256 states, so the first real SEE context. By hand:
//  5. 'a' in order 0: [94, 105) of 271; freq 15, one place up (index 93). The order-1
//     context "a" is its child, so the text grows by one and orderDrop becomes 1.
//  6. 'c' in "a" {a 22, b 4} of 29: escape [26, 29), highBitFlag 8 (after 'a'); in
//     order 0 the 254 unmasked states and escape 1: [97, 98) of 255. The update adds
//     c to "a": 29 + 1 (2m < 256) = 30, cf = 2 * 5 * 36 = 360 >= 6 * (19 + 30): 4,
//     total 34.
//  7. 'a' in order 0: [93, 108) of 279, up to index 92; to "a" (orderDrop 1).
//  8. 'a' in "a" {a 22, b 4, c 4} of 34: [0, 22); freq 26, total 38; to "aa".
//  9. In "aa" {a 22, b 4} of 29: escape [26, 29); a and b masked, so in "a" d = 1:
//     seeContexts[diffIndex[0] = 0][1 (1 < 256 - 3) + 0 (38 >= 11 * 3) + 4 (2 > 1)
//     + 8] = [0][13], with seeSum 80, shift 3, count 4: escape frequency 80 >> 3 = 10,
//     seeSum 70; c alone is unmasked, so the scale is 4 + 10 = 14.
//     'c': [0, 4) of 14, count 4 -> 3. 'd': [4, 14) of 14, seeSum 70 + 14 = 84; then in
//     order 0 the 253 unmasked states: [97, 98) of 254.
TEST(PpmModel, EscapeIntoASeeContextWorkedOutByHand) {
  std::vector<Step> prefix = aaab;
  prefix.insert(prefix.end(),
                {{94, 105, 271}, {26, 29, 29}, {97, 98, 255}, {93, 108, 279}, {0, 22, 34}, {26, 29, 29}});
  using Preset = void (*)(PpmContextModel&, u32 order1);
  struct Case {
    const char* what;
    Preset preset;
    char symbol;
    std::vector<Step> steps;
    int row, col;  // the SEE context
    ppm::SeeContext after;
    u32 order1Total;   // after the step
    bool checkUpdate;  // the model before the step is the one worked out above
  } cases[] = {
      {"a hit counts down", nullptr, 'c', {{0, 4, 14}}, 0, 13, {70, 3, 3}, 42, true},
      // 70 * 2, the period 3 + 1, and a count of 3 << 3 (the old period).
      {"the hit that ends the count doubles the sum and the period",
       [](PpmContextModel& md, u32) { md.seeContexts[0][13].seeCount = 1; },
       'c',
       {{0, 4, 14}},
       0,
       13,
       {140, 4, 24},
       42,
       true},
      // 80 >> 7 = 0 counts as 1; a context at the longest period no longer adapts.
      {"at shift 7 nothing changes",
       [](PpmContextModel& md, u32) { md.seeContexts[0][13].seeShift = 7; },
       'c',
       {{0, 4, 5}},
       0,
       13,
       {80, 7, 4},
       42,
       true},
      {"a total below 11 per state picks the next slot",
       [](PpmContextModel& md, u32 order1) { md.setFreqTotal(order1, 32); },
       'c',
       {{0, 4, 14}},
       0,
       15,
       {70, 3, 3},
       36,
       false},
      {"a total of 11 per state does not",
       [](PpmContextModel& md, u32 order1) { md.setFreqTotal(order1, 33); },
       'c',
       {{0, 4, 14}},
       0,
       13,
       {70, 3, 3},
       37,
       false},
      // With a fourth state e (freq 4, total 42) two are left: d = 2 is not above
      // the 2 masked ones, and 42 < 44: seeContexts[diffIndex[1] = 1][1 + 2 + 0 + 8],
      // seeSum 15 * 8 = 120, escape 15, scale 4 + 4 + 15.
      {"as many masked states as left ones",
       [](PpmContextModel& md, u32 order1) {
         md.storeState(md.states(order1) + 3 * ppm::StateSize, {'e', 4, 0});
         md.setCount(order1, 4);
         md.setFreqTotal(order1, 42);
       },
       'c',
       {{0, 4, 23}},
       1,
       11,
       {105, 3, 3},
       46,
       false},
      {"an escape adds the scale", nullptr, 'd', {{4, 14, 14}, {97, 98, 254}}, 0, 13, {84, 3, 4}, 43, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Step> steps = prefix;
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    const Bytes stream = IntervalCoder::stream({0xA1, 0x00}, steps);
    BitReader in;
    in.setData(stream.data(), int(stream.size()));
    PpmModel m(in);
    PpmContextModel& md = m.model;
    int escape = 2;
    ASSERT_TRUE(m.startBlock(escape));
    const u32 order0 = md.currentContext;
    auto stateAt = [&](u32 ctx, u32 i) { return md.loadState(md.states(ctx) + i * ppm::StateSize); };
    for (char ch : std::string("aaaba")) ASSERT_EQ(m.nextSymbol(), ch);
    const u32 order1 = md.currentContext;
    EXPECT_EQ(md.orderDrop, 1);
    EXPECT_EQ(stateAt(order0, 93).symbol, 'a');
    EXPECT_EQ(stateAt(order0, 93).freq, 15);
    ASSERT_EQ(m.nextSymbol(), 'c');
    EXPECT_EQ(md.currentContext, order0);
    EXPECT_EQ(md.count(order1), 3u);
    EXPECT_EQ(md.freqTotal(order1), 34u);
    EXPECT_EQ(stateAt(order1, 2).symbol, 'c');
    EXPECT_EQ(stateAt(order1, 2).freq, 4);
    EXPECT_EQ(stateAt(order1, 2).child, 6u);
    ASSERT_EQ(m.nextSymbol(), 'a');
    ASSERT_EQ(m.nextSymbol(), 'a');
    const u32 order2 = md.currentContext;
    EXPECT_EQ(md.orderDrop, 0);
    EXPECT_EQ(md.shorter(order2), order1);
    EXPECT_EQ(md.freqTotal(order1), 38u);
    EXPECT_EQ(md.freqTotal(order2), 29u);
    // No step has used a SEE context yet.
    const int cells[][2] = {{0, 13}, {0, 15}, {1, 11}};
    for (const auto& cell : cells) {
      const ppm::SeeContext& see = md.seeContexts[cell[0]][cell[1]];
      EXPECT_EQ(see.seeSum, (5 * cell[0] + 10) * 8);
      EXPECT_EQ(see.seeShift, 3);
      EXPECT_EQ(see.seeCount, 4);
    }
    if (c.preset) c.preset(md, order1);

    ASSERT_EQ(m.nextSymbol(), c.symbol);
    EXPECT_EQ(md.highBitFlag, 8);
    for (const auto& cell : cells) {
      const bool used = cell[0] == c.row && cell[1] == c.col;
      const ppm::SeeContext& see = md.seeContexts[cell[0]][cell[1]];
      SCOPED_TRACE(testing::Message() << cell[0] << "," << cell[1]);
      EXPECT_EQ(see.seeSum, used ? c.after.seeSum : (5 * cell[0] + 10) * 8);
      EXPECT_EQ(see.seeShift, used ? c.after.seeShift : 3);
      EXPECT_EQ(see.seeCount, used ? c.after.seeCount : 4);
    }
    EXPECT_EQ(md.escapeStamp, 4);
    EXPECT_EQ(md.runLength, md.runInit);
    EXPECT_EQ(md.freqTotal(order1), c.order1Total);
    if (c.checkUpdate) {
      // c in "a" got 4; in order 0 it passed b (5 >= 5) and got 2. Its text successor
      // became "c" {a} and "ac" {a}, both with freq 1 + (40 + 33 - 1) / 22 = 4 from
      // order-0 a (21, of 287): the text moved back to 8. "aa" got c with
      // cf = 2 * 8 * (29 + 6) = 560 against sf = (42 - 3 - 7) + 29 = 61: 4 + 1.
      EXPECT_EQ(stateAt(order1, 2).freq, 8);
      EXPECT_EQ(md.freqTotal(order0), 287u);
      EXPECT_EQ(stateAt(order0, 98).symbol, 'c');
      EXPECT_EQ(stateAt(order0, 98).freq, 7);
      EXPECT_EQ(stateAt(order0, 99).symbol, 'b');
      EXPECT_EQ(md.alloc.textPos, 8u);
      const u32 ac = md.currentContext, cc = md.shorter(ac);
      EXPECT_EQ(md.orderDrop, 0);
      EXPECT_EQ(md.shorter(cc), order0);
      EXPECT_EQ(stateAt(order0, 98).child, cc);
      EXPECT_EQ(stateAt(order1, 2).child, ac);
      for (u32 ctx : {ac, cc}) {
        EXPECT_EQ(md.count(ctx), 1u);
        const ppm::StateValue only = md.loadState(ctx + ppm::OnlyStateAt);
        EXPECT_EQ(only.symbol, 'a');
        EXPECT_EQ(only.freq, 4);
        EXPECT_EQ(only.child, 7u);
      }
      EXPECT_EQ(md.count(order2), 3u);
      EXPECT_EQ(md.freqTotal(order2), 34u);
      EXPECT_EQ(stateAt(order2, 2).symbol, 'c');
      EXPECT_EQ(stateAt(order2, 2).freq, 5);
      EXPECT_EQ(stateAt(order2, 2).child, ac);
    }
    if (c.symbol == 'd') {
      // d (freq 5 of 289 in order 0) is added to "a" (38 + 1 = 39, cf = 450 against
      // sf = 29 + 39: 4) and to "aa" (29 + 1 = 30, cf = 360 against 29 + 30: 4).
      EXPECT_EQ(md.currentContext, order0);
      EXPECT_EQ(md.orderDrop, 2);
      EXPECT_EQ(md.freqTotal(order0), 289u);
      EXPECT_EQ(stateAt(order0, 100).symbol, 'd');
      EXPECT_EQ(stateAt(order0, 100).freq, 5);
      EXPECT_EQ(stateAt(order0, 100).child, 9u);
      struct Expect {
        u32 context, count, total;
      } grown[] = {{order1, 4, 43}, {order2, 3, 34}};
      for (const Expect& g : grown) {
        EXPECT_EQ(md.count(g.context), g.count);
        EXPECT_EQ(md.freqTotal(g.context), g.total);
        const ppm::StateValue d = stateAt(g.context, g.count - 1);
        EXPECT_EQ(d.symbol, 'd');
        EXPECT_EQ(d.freq, 4);
        EXPECT_EQ(d.child, 9u);
      }
    }
  }
}

// Rescaling, worked out by hand in contexts laid out by hand over a fresh order-2
// model. Every state's successor is the context itself, so at orderDrop 0 no update
// follows the step; at orderDrop 1 the update only writes the text byte.
//  - x (121) coded first: 125 > 124, then 129 in the rescale, and the escape share is
//    what the total held beyond the freqs. Halving rounds down at orderDrop 0
//    (x 64, y 3, z 1, u 0, w 3, v 0): w moves up past u and z but not past y, its
//    equal; u and v go and give their number to the escape: the total is
//    71 + 7 - 7 / 2 = 75, and the state array shrinks from 3 to 2 units: the third
//    goes to the 1-unit list, or, when a 2-unit block is free, the states move there
//    and the 3 units go to their list. At orderDrop 1 halving rounds up
//    (65, 3, 1, 1, 3, 1): nothing goes, 74 + 5 - 2.
//  - {x 121, y 1}: y goes, and x alone halves with the escape until that is 1:
//    escape 1 + 1: 64 -> 32; escape 20 + 1: 64 -> 32 -> 16 -> 8 -> 4. Its one unit
//    goes to the 1-unit list.
//  - z, fourth of {x 123, y 122, u 122, z 121, w 2}, coded: 125 passes u, then moves
//    to the front past y and x for the rescale, which keeps their order: z 64, then
//    x, y and u all 61, w 1; total 248 + 6 - 3 = 251.
TEST(PpmModel, RescaleWorkedOutByHand) {
  struct Sf {
    char symbol;
    u8 freq;
  };
  struct Case {
    const char* what;
    std::vector<Sf> states;
    u32 escape;  // the total beyond the freqs
    int orderDrop;
    char symbol;
    Step step;
    bool spareBlock;  // a free 2-unit block
    std::vector<Sf> after;
    u32 total;
    int freedList;  // the list that gets the freed block (-1: none)
    u32 freedUnit;  // the block, in units from the old state array
  } cases[] = {
      {"states go, the array shrinks in place",
       {{'x', 121}, {'y', 6}, {'z', 2}, {'u', 1}, {'w', 6}, {'v', 1}},
       5,
       0,
       'x',
       {0, 121, 142},
       false,
       {{'x', 64}, {'y', 3}, {'w', 3}, {'z', 1}},
       75,
       0,
       2},
      {"states go, the array moves to a free block",
       {{'x', 121}, {'y', 6}, {'z', 2}, {'u', 1}, {'w', 6}, {'v', 1}},
       5,
       0,
       'x',
       {0, 121, 142},
       true,
       {{'x', 64}, {'y', 3}, {'w', 3}, {'z', 1}},
       75,
       2,
       0},
      {"below the highest order halving rounds up",
       {{'x', 121}, {'y', 6}, {'z', 2}, {'u', 1}, {'w', 6}, {'v', 1}},
       5,
       1,
       'x',
       {0, 121, 142},
       false,
       {{'x', 65}, {'y', 3}, {'w', 3}, {'z', 1}, {'u', 1}, {'v', 1}},
       77,
       -1,
       0},
      {"one state left, escape 2",
       {{'x', 121}, {'y', 1}},
       1,
       0,
       'x',
       {0, 121, 123},
       false,
       {{'x', 32}},
       0,
       0,
       0},
      {"one state left, escape 21",
       {{'x', 121}, {'y', 1}},
       20,
       0,
       'x',
       {0, 121, 142},
       false,
       {{'x', 4}},
       0,
       0,
       0},
      {"a later state passes one and moves to the front",
       {{'x', 123}, {'y', 122}, {'u', 122}, {'z', 121}, {'w', 2}},
       6,
       0,
       'z',
       {367, 488, 496},
       false,
       {{'z', 64}, {'x', 61}, {'y', 61}, {'u', 61}, {'w', 1}},
       251,
       -1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = IntervalCoder::stream({0xA1, 0x00}, {c.step});
    BitReader in;
    in.setData(stream.data(), int(stream.size()));
    PpmModel m(in);
    PpmContextModel& md = m.model;
    int escape = 2;
    ASSERT_TRUE(m.startBlock(escape));
    const u32 order0 = md.currentContext;

    const u32 ctx = md.alloc.allocContext();
    const u32 n = u32(c.states.size());
    const u32 st = md.alloc.allocUnits((n + 1) / 2);
    u32 sum = 0;
    for (u32 i = 0; i < n; i++) {
      md.storeState(st + i * ppm::StateSize, {u8(c.states[i].symbol), c.states[i].freq, ctx});
      sum += c.states[i].freq;
    }
    md.setCount(ctx, n);
    md.setFreqTotal(ctx, sum + c.escape);
    md.setStates(ctx, st);
    md.setShorter(ctx, order0);
    md.currentContext = md.topContext = ctx;
    md.orderDrop = c.orderDrop;
    u32 spare = 0;
    if (c.spareBlock) {
      spare = md.alloc.allocUnits(2);
      md.alloc.freeUnits(spare, 2);
    }

    ASSERT_EQ(m.nextSymbol(), c.symbol);
    EXPECT_EQ(md.currentContext, ctx);
    EXPECT_EQ(md.orderDrop, 0);
    EXPECT_EQ(md.alloc.textPos, c.orderDrop == 0 ? 0u : 1u);
    ASSERT_EQ(md.count(ctx), c.after.size());
    const u32 now = c.after.size() == 1 ? ctx + ppm::OnlyStateAt : md.states(ctx);
    EXPECT_EQ(md.lastState, now);
    if (c.after.size() > 1) {
      EXPECT_EQ(md.freqTotal(ctx), c.total);
      EXPECT_EQ(now, c.spareBlock ? spare : st);
    }
    for (u32 i = 0; i < c.after.size(); i++) {
      const ppm::StateValue s = md.loadState(now + i * ppm::StateSize);
      EXPECT_EQ(s.symbol, c.after[i].symbol) << i;
      EXPECT_EQ(s.freq, c.after[i].freq) << i;
      EXPECT_EQ(s.child, ctx) << i;
    }
    for (int i = 0; i < UnitAllocator::ListCount; i++) {
      const u32 head = i == c.freedList ? st + c.freedUnit * UnitAllocator::UnitSize : 0;
      EXPECT_EQ(md.alloc.freeList[i], head) << i;
    }
  }
}

class PpmStreams : public ::testing::Test {
 protected:
  Bytes run(const Bytes& packed, u64 expected, bool solid = false) {
    return decodeEntry(decoder, io, packed, expected, solid);
  }
  MemoryStreams io;
  LzDecoder decoder{io, io};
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
