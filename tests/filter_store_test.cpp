// Filter records inside hand-made LZ streams, decoded through the real pipeline:
// each standard filter with the writer's transform and code, records with their
// start, size, registers and extra data, chained blocks, deferred blocks, blocks
// across the window end, reuse and reset of stored programs, programs that run out
// of budget; and hostile records that must keep every access inside the machine.
#include "unpack/filter_store.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "filter_assembler.h"
#include "lz_stream_writer.h"
#include "memory_streams.h"
#include "pack/filter_encoders.h"
#include "pack/standard_filter_code.h"
#include "standard_filter_runner.h"
#include "test_env.h"
#include "unpack/lz_decoder.h"

namespace zoq {
namespace {

using namespace lztest;
using namespace filtertest;

constexpr u32 W = 0x400000;

class FilterStoreTest : public ::testing::Test {
 protected:
  // Decodes `packed` as one entry of `expected` bytes; returns what was written.
  Bytes run(const Bytes& packed, u64 expected, bool solid = false) {
    Bytes out = decodeEntry(decoder, io, packed, expected, solid);
    EXPECT_LE(out.size(), expected);
    return out;
  }

  MemoryStreams io;
  LzDecoder decoder{io, io};
};

Bytes standardCode(StandardFilter type) {
  u8 c[MaxStandardFilterCode];
  const u32 n = makeStandardFilterCode(type, c);
  return Bytes(c, c + n);
}

// Window bytes sent as plain literals, without counting them as output.
void rawLiterals(LzStreamWriter& w, const Bytes& bytes) {
  for (u8 b : bytes) w.symbol(b);
}

Bytes sample(size_t n, u32 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 69069 + 1;
    b[i] = (i % 9 == 0) ? 0xE8 : u8("Sample Text 0123"[(seed >> 20) % 16]);
  }
  return b;
}

// A program that stores its run count (R5) in the block's first byte and leaves the
// block in place as its output.
Bytes runCountProgram() {
  Assembler a;
  a.opb(MOV, absMem(0), reg(5));
  return a.code();
}

TEST_F(FilterStoreTest, EachStandardFilterThroughTheStream) {
  const Bytes prefix = sample(700, 1);
  const Bytes block = sample(3000, 2);
  struct Case {
    StandardFilter type;
    u32 r0, r1;
  } cases[] = {
      {StandardFilter::X86Call, 0, 0},       {StandardFilter::X86CallJump, 0, 0},
      {StandardFilter::ItaniumBranch, 0, 0}, {StandardFilter::Delta, 3, 0},
      {StandardFilter::RgbImage, 63, 1},     {StandardFilter::Audio, 4, 0},
      {StandardFilter::CaseText, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    Bytes coded(2 * block.size());
    const u32 at = u32(prefix.size());  // the block's output position (R6)
    switch (c.type) {
      case StandardFilter::X86Call:
      case StandardFilter::X86CallJump:
        coded = block;
        ASSERT_TRUE(encodeX86(coded.data(), u32(block.size()), at, c.type == StandardFilter::X86CallJump));
        break;
      case StandardFilter::ItaniumBranch:
        coded = block;
        for (size_t i = 0; i + 16 <= coded.size(); i += 16) coded[i] = 0x10, coded[i + 15] |= 0x50;
        encodeItanium(coded.data(), u32(coded.size()), at);
        break;
      case StandardFilter::Delta:
        encodeDelta(block.data(), u32(block.size()), c.r0, coded.data());
        coded.resize(block.size());
        break;
      case StandardFilter::RgbImage:
        encodeRgb(block.data(), u32(block.size()), c.r0 - 3, c.r1, coded.data());
        coded.resize(block.size());
        break;
      case StandardFilter::Audio:
        encodeAudio(block.data(), u32(block.size()), c.r0, coded.data());
        coded.resize(block.size());
        break;
      default:
        coded.resize(encodeCaseText(block.data(), u32(block.size()), coded.data()));
        break;
    }
    Bytes original = block;
    if (c.type == StandardFilter::ItaniumBranch) {
      original = block;
      for (size_t i = 0; i + 16 <= original.size(); i += 16) original[i] = 0x10, original[i + 15] |= 0x50;
    }
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    Record r;
    r.hasNumber = true, r.number = 0;
    r.start = u32(prefix.size());
    r.hasSize = true, r.blockSize = u32(coded.size());
    r.regs = {{0, c.r0}, {1, c.r1}};
    r.code = standardCode(c.type);
    putRecord(w, r);
    rawLiterals(w, prefix);
    rawLiterals(w, coded);
    rawLiterals(w, Bytes{'e', 'n', 'd'});
    w.endOfEntry();
    Bytes want = prefix;
    want.insert(want.end(), original.begin(), original.end());
    want.insert(want.end(), {'e', 'n', 'd'});
    EXPECT_TRUE(run(w.bytes(), want.size()) == want);
  }
}

TEST_F(FilterStoreTest, ChainedBlocksRunOneAfterTheOther) {
  const Bytes block = sample(5000, 3);
  Bytes x86 = block;
  encodeX86(x86.data(), u32(x86.size()), 0, false);
  Bytes coded(block.size());
  encodeDelta(x86.data(), u32(x86.size()), 2, coded.data());
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  Record delta;
  delta.hasNumber = true, delta.number = 0;
  delta.hasSize = true, delta.blockSize = u32(block.size());
  delta.regs = {{0, 2}};
  delta.code = standardCode(StandardFilter::Delta);
  putRecord(w, delta);
  Record call;
  call.hasNumber = true, call.number = 2;
  call.hasSize = true, call.blockSize = u32(block.size());
  call.code = standardCode(StandardFilter::X86Call);
  putRecord(w, call);
  rawLiterals(w, coded);
  w.endOfEntry();
  EXPECT_TRUE(run(w.bytes(), block.size()) == block);
  EXPECT_EQ(decoder.filters.stored.size(), 2u);
}

TEST_F(FilterStoreTest, ReuseAndResetOfStoredPrograms) {
  const Bytes text = sample(40, 4);
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  Bytes want;
  // Four blocks of 10 bytes, each marked with its run count: the program sent,
  // reused by the last number, reused by its number; then, in a solid entry (stored
  // programs carry over), sent again after a reset.
  const u8 counts[4] = {0, 1, 2, 0};
  for (int k = 0; k < 4; k++) {
    if (k == 3) {
      w.endOfEntry();
      ASSERT_TRUE(run(w.bytes(), want.size()) == want);
      EXPECT_EQ(decoder.filters.stored[0]->execCount, 2u);
      w.moveDataToHistory();
      want.clear();
    }
    Record r;
    r.hasSize = k != 1;  // the second takes the remembered length
    r.blockSize = 10;
    if (k == 0 || k == 3) r.hasNumber = true, r.number = k == 0 ? 1 : 0, r.code = runCountProgram();
    if (k == 2) r.hasNumber = true, r.number = 1;
    putRecord(w, r);
    const Bytes part(text.begin() + 10 * k, text.begin() + 10 * k + 10);
    rawLiterals(w, part);
    want.insert(want.end(), part.begin(), part.end());
    want[want.size() - 10] = counts[k];
  }
  // Filter 1 was never sent after the reset: the record needs code and has none,
  // so decoding stops before the last literals.
  Record stale;
  stale.hasNumber = true, stale.number = 2, stale.hasSize = true, stale.blockSize = 4;
  putRecord(w, stale);
  rawLiterals(w, Bytes{'l', 'o', 's', 't'});
  w.endOfEntry();
  EXPECT_TRUE(run(w.bytes(), want.size() + 4, true) == want);
}

TEST_F(FilterStoreTest, GlobalAreaRegistersExtraAndStaticData) {
  // Output: the block with byte 0 = first extra byte, byte 1 = R0, byte 2 = the
  // first static data byte (after the 64 fixed bytes and 3 extra bytes), byte 3 =
  // the low byte of the output position so far (R6), byte 4 = the block length
  // from the global area.
  Assembler a;
  a.staticData(Bytes{0x5D});
  a.opb(MOV, absMem(0), absMem(0x3C040));
  a.opb(MOV, absMem(1), reg(0));
  a.opb(MOV, absMem(2), absMem(0x3C043));
  a.opb(MOV, absMem(3), reg(6));
  a.opb(MOV, absMem(4), absMem(0x3C01C));
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  rawLiterals(w, Bytes{'a', 'b', 'c'});
  Record r;
  r.hasNumber = true, r.number = 1;
  r.hasSize = true, r.blockSize = 8;
  r.regs = {{0, 0x77}};
  r.code = a.code();
  r.hasExtra = true, r.extra = {0xE1, 0xE2, 0xE3};
  putRecord(w, r);
  rawLiterals(w, Bytes{'1', '2', '3', '4', '5', '6', '7', '8'});
  w.endOfEntry();
  EXPECT_EQ(run(w.bytes(), 11), (Bytes{'a', 'b', 'c', 0xE1, 0x77, 0x5D, 3, 8, '6', '7', '8'}));
}

TEST_F(FilterStoreTest, ProgramOutOfBudgetIsDisabled) {
  // Marks byte 0, then loops forever on its first run (run count 0) only.
  Assembler a;
  a.opb(MOV, absMem(0), imm('X'));
  a.op(CMP, reg(5), imm(0));
  a.op(JZ, to(1));
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  Record first;
  first.hasNumber = true, first.number = 1, first.hasSize = true, first.blockSize = 4;
  first.code = a.code();
  putRecord(w, first);
  rawLiterals(w, Bytes{'a', 'b', 'c', 'd'});
  putRecord(w, Record());
  rawLiterals(w, Bytes{'e', 'f', 'g', 'h'});
  w.endOfEntry();
  decoder.filters.vm.budgetPerRun = 1000;
  // The first run's output is what it left; the second run does nothing.
  EXPECT_EQ(run(w.bytes(), 8), (Bytes{'X', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
}

TEST_F(FilterStoreTest, InterpretedWorkIsBoundedPerEntry) {
  // 1024 programs that never end: the first run already spends the entry's whole
  // allowance, and the entry is refused instead of costing 1024 full budgets.
  const LzStreamWriter runaway = runawayPrograms(FilterStore::MaxStoredFilters, 64);
  const Bytes out = run(runaway.bytes(), runaway.data.size());
  EXPECT_TRUE(decoder.dataRefused());
  EXPECT_LT(out.size(), runaway.data.size());
  EXPECT_LE(decoder.filters.workSpent,
            FilterStore::WorkBase + FilterStore::WorkPerByte * runaway.data.size());

  // A program that spends about 40 steps on every byte of ten 16 KB blocks, beyond
  // the fixed part of the allowance, is paid for by its data.
  Assembler a;
  a.op(MOV, reg(0), imm(0));
  const u32 loop = a.opb(INC, mem(0));
  for (int k = 0; k < 36; k++) a.op(NOP);
  a.op(INC, reg(0));
  a.op(CMP, reg(0), reg(4));
  a.op(JB, to(loop));
  const u32 blockSize = 16384;
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  Bytes want;
  for (int b = 0; b < 10; b++) {
    Record r;
    r.hasNumber = true, r.number = 1, r.hasSize = true, r.blockSize = blockSize;
    if (b == 0) r.code = a.code();
    putRecord(w, r);
    const Bytes block = sample(blockSize, u32(b));
    rawLiterals(w, block);
    for (u8 c : block) want.push_back(u8(c + 1));
  }
  w.endOfEntry();
  EXPECT_EQ(run(w.bytes(), want.size()), want);
  EXPECT_FALSE(decoder.dataRefused());
  EXPECT_GT(decoder.filters.workSpent, FilterStore::WorkBase);
}

TEST_F(FilterStoreTest, BlockAcrossTheWindowEnd) {
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  w.literals("seed");
  while (w.data.size() + 258 <= W - 100) w.match(258, 1);
  while (w.data.size() < W - 100) w.literal('q');
  const Bytes block = sample(300, 5);
  Bytes coded(block.size());
  encodeDelta(block.data(), u32(block.size()), 1, coded.data());
  Record r;
  r.hasNumber = true, r.number = 1, r.hasSize = true, r.blockSize = u32(block.size());
  r.regs = {{0, 1}};
  r.code = standardCode(StandardFilter::Delta);
  putRecord(w, r);
  rawLiterals(w, coded);
  w.endOfEntry();
  Bytes want = w.data;
  want.insert(want.end(), block.begin(), block.end());
  const Bytes out = run(w.bytes(), want.size());
  ASSERT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want);
}

TEST_F(FilterStoreTest, DeferredBlockWaitsForTheNextWindowCycle) {
  // Recorded 100 bytes into the window with a start a whole window ahead minus 50:
  // its data is at window position 50 of the next cycle, not of this one.
  LzStreamWriter w;
  w.tableBlock(flatLengths());
  for (int i = 0; i < 100; i++) w.literal(u8('A' + i % 26));
  Record r;
  r.hasNumber = true, r.number = 1, r.hasSize = true, r.blockSize = 10;
  r.start = W - 50;
  r.regs = {{0, 1}};
  r.code = standardCode(StandardFilter::Delta);
  putRecord(w, r);
  while (w.data.size() + 258 <= W + 200) w.match(258, 1 + w.data.size() % 50);
  w.endOfEntry();
  Bytes want = w.data;
  FilterVM vm;
  const Bytes segment(w.data.begin() + W + 50, w.data.begin() + W + 60);
  const Bytes filtered = runStandard(vm, StandardFilter::Delta, segment, 1);
  std::copy(filtered.begin(), filtered.end(), want.begin() + W + 50);
  ASSERT_NE(filtered, segment);
  const Bytes out = run(w.bytes(), want.size());
  ASSERT_EQ(out.size(), want.size());
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, want.begin()));
  EXPECT_TRUE(out == want);
}

// Mutated records and random programs: whatever they decode to, the decoder and
// the machine stay inside their memory (the sanitizers check) and the output stays
// within the expected size. Deterministic seed, bounded work per case.
TEST_F(FilterStoreTest, HostileRecordsStayInBounds) {
  u32 seed = 20240611;
  const auto rnd = [&seed]() {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
  };
  std::vector<Bytes> seeds;
  {
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    const Bytes body = sample(2000, 6);
    for (int k = 0; k < 6; k++) {
      Record r;
      r.hasNumber = k < 3, r.number = u32(k + 1);
      r.hasSize = true, r.blockSize = 200 + u32(k) * 30;
      r.start = u32(k * 7);
      r.regs = {{0, u32(k + 1)}, {1, 2}};
      if (k < 3) r.code = k == 1 ? runCountProgram() : standardCode(StandardFilter(1 + k * 3));
      r.hasExtra = k == 2, r.extra = {1, 2, 3};
      putRecord(w, r);
      rawLiterals(w, Bytes(body.begin() + k * 300, body.begin() + k * 300 + 300));
    }
    w.endOfEntry();
    seeds.push_back(w.bytes());
  }
  decoder.filters.vm.budgetPerRun = 20000;
  for (int round = 0; round < 400; round++) {
    Bytes packed = seeds[0];
    const int flips = 1 + int(rnd() % 6);
    for (int k = 0; k < flips; k++) packed[2 + rnd() % (packed.size() - 2)] ^= u8(1 << (rnd() % 8));
    run(packed, 3000);
  }
  for (int round = 0; round < 300; round++) {
    LzStreamWriter w;
    w.tableBlock(flatLengths());
    rawLiterals(w, sample(50 + rnd() % 500, rnd()));
    Record r;
    r.hasNumber = true, r.number = rnd() % 3;
    r.hasSize = (rnd() & 3) != 0, r.blockSize = rnd() % 4 == 0 ? rnd() : rnd() % 700;
    r.farStart = rnd() & 1, r.start = rnd() % 4 == 0 ? rnd() : rnd() % 600;
    for (int k = 0; k < 7; k++)
      if (rnd() & 1) r.regs.push_back({k, (rnd() & 1) ? rnd() << 8 : rnd() % 2000});
    Bytes code(1 + rnd() % 120);
    for (u8& c : code) c = u8(rnd());
    u8 x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
    if (rnd() % 4 == 0) code = standardCode(StandardFilter(1 + rnd() % 7));
    r.code = code;
    r.hasExtra = rnd() % 4 == 0;
    r.extra = sample(rnd() % 100, rnd());
    putRecord(w, r);
    rawLiterals(w, sample(rnd() % 1500, rnd()));
    if (rnd() & 1) putRecord(w, Record());
    rawLiterals(w, sample(rnd() % 500, rnd()));
    w.endOfEntry();
    run(w.bytes(), 1 + rnd() % 4000, (round & 7) == 7);
  }
}

}  // namespace
}  // namespace zoq
