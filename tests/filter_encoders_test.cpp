// The writer's forward transforms against the reader's built-in filters: every
// block of real executables, audio and images (the benchmark corpus, when it has
// been built) and of synthetic data comes back exactly, block positions included;
// and the transforms do change the data, so the round trip is not the identity.
// The x86 programs for blocks 16 MB or more into an entry are the listing in their
// source, and invert the transform at the offset modulo 16 MB.
#include "pack/filter_encoders.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "filter_assembler.h"
#include "pack/standard_filter_code.h"
#include "standard_filter_runner.h"
#include "test_env.h"

namespace zoq {
namespace {

using filtertest::runStandard;
using Bytes = std::vector<u8>;

Bytes synthetic(size_t n, u32 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245 + 12345;
    b[i] = u8(seed >> 16);
  }
  return b;
}

// Code-like bytes: calls and jumps with operands near and far, both signs.
Bytes syntheticCode(size_t n) {
  Bytes b = synthetic(n, 7);
  for (size_t i = 0; i + 5 < n; i += 11) {
    b[i] = (i % 3 == 0) ? 0xE9 : 0xE8;
    const u32 op = (i % 7 == 0) ? u32(-i32(i % 5000)) : u32(i * 13 % 0x1800000);
    b[i + 1] = u8(op), b[i + 2] = u8(op >> 8), b[i + 3] = u8(op >> 16), b[i + 4] = u8(op >> 24);
  }
  return b;
}

// Sound-like bytes: 16-bit samples of a slow wave in `channels` interleaved channels.
Bytes syntheticWave(size_t frames, int channels) {
  Bytes b;
  for (size_t f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++) {
      const int v = int(8000 * ((f * (c + 3)) % 400) / 400.0) - 4000;
      b.push_back(u8(v)), b.push_back(u8(v >> 8));
    }
  return b;
}

struct Params {
  u32 r0 = 0, r1 = 0;
};

// Splits data into blocks of at most blockSize, encodes each at its position and
// checks that the reader's filter gives it back; returns how many bytes changed.
size_t roundTrip(StandardFilter type, const Bytes& data, u32 blockSize, Params p) {
  FilterVM vm;
  size_t changed = 0;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const size_t n = std::min<size_t>(blockSize, data.size() - at);
    const Bytes block(data.begin() + long(at), data.begin() + long(at + n));
    Bytes coded(2 * n + 1);
    switch (type) {
      case StandardFilter::X86Call:
      case StandardFilter::X86CallJump:
        coded = block;
        EXPECT_TRUE(encodeX86(coded.data(), u32(n), u32(at), type == StandardFilter::X86CallJump));
        break;
      case StandardFilter::ItaniumBranch:
        coded = block;
        encodeItanium(coded.data(), u32(n), u32(at));
        break;
      case StandardFilter::Delta:
        EXPECT_TRUE(encodeDelta(block.data(), u32(n), p.r0, coded.data()));
        coded.resize(n);
        break;
      case StandardFilter::RgbImage:
        EXPECT_TRUE(encodeRgb(block.data(), u32(n), p.r0 - 3, p.r1, coded.data()));
        coded.resize(n);
        break;
      case StandardFilter::Audio:
        EXPECT_TRUE(encodeAudio(block.data(), u32(n), p.r0, coded.data()));
        coded.resize(n);
        break;
      case StandardFilter::CaseText:
        coded.resize(encodeCaseText(block.data(), u32(n), coded.data()));
        EXPECT_FALSE(coded.empty());
        break;
      case StandardFilter::None:
        break;
    }
    const Bytes back = runStandard(vm, type, coded, p.r0, p.r1, u32(at));
    if (back != block) {
      ADD_FAILURE() << "block at " << at << " of " << n << " bytes does not come back";
      return changed;
    }
    for (size_t i = 0; i < std::min(n, coded.size()); i++) changed += coded[i] != block[i];
  }
  return changed;
}

TEST(FilterEncodersTest, SyntheticRoundTrips) {
  const Bytes code = syntheticCode(300000);
  EXPECT_GT(roundTrip(StandardFilter::X86Call, code, 0x3C000 - 1, {}), 1000u);
  EXPECT_GT(roundTrip(StandardFilter::X86CallJump, code, 65536, {}), 1000u);
  // Bundles of every template, with branch slots of opcode 5 here and there.
  Bytes bundles = synthetic(200000, 11);
  for (size_t i = 0; i + 16 <= bundles.size(); i += 16)
    if (i % 48 == 0) bundles[i + 15] = u8((bundles[i + 15] & 0x0F) | 0x50);
  EXPECT_GT(roundTrip(StandardFilter::ItaniumBranch, bundles, 0x10000, {}), 1000u);
  // The predictors over smooth and random data, channel counts 1..5.
  for (int channels = 1; channels <= 5; channels++) {
    const Bytes wave = syntheticWave(30000, channels);
    EXPECT_GT(roundTrip(StandardFilter::Delta, wave, 0x1E000 - 1, {u32(channels), 0}), 0u);
    EXPECT_GT(roundTrip(StandardFilter::Audio, wave, 50000, {u32(2 * channels), 0}), 0u);
  }
  const Bytes noise = synthetic(100000, 3);
  roundTrip(StandardFilter::Audio, noise, 0x1E000 - 1, {3, 0});
  for (u32 row : {3u, 12u, 300u, 3000u})
    for (u32 posR : {0u, 1u, 2u, 5u})
      EXPECT_GT(roundTrip(StandardFilter::RgbImage, noise, 40000, {row + 3, posR}), 0u);
  const char* text = "Some Text With Capitals, and a \002 control byte; ALL CAPS HERE. ";
  Bytes prose;
  while (prose.size() < 100000) prose.insert(prose.end(), text, text + strlen(text));
  EXPECT_GT(roundTrip(StandardFilter::CaseText, prose, 0x8000, {}), 0u);
}

TEST(FilterEncodersTest, CorpusRoundTrips) {
  const Bytes dll = corpusFile("win32/kernel32.dll", 3 << 20);
  const Bytes elf = corpusFile("elf/as", 1 << 20);
  const Bytes wav = corpusFile("audio/chords.wav", 1 << 20);
  const Bytes chirp = corpusFile("audio/chirp.wav", 1 << 20);
  const Bytes bmp = corpusFile("image/scene.bmp", 2 << 20);
  const Bytes noise = corpusFile("image/noise.bmp", 1 << 20);
  if (dll.empty() || elf.empty() || wav.empty() || bmp.empty())
    GTEST_SKIP() << "corpus not built (bench/make-corpus build/corpus)";

  for (const Bytes* exe : {&dll, &elf}) {
    EXPECT_GT(roundTrip(StandardFilter::X86Call, *exe, 0x3C000 - 1, {}), 1000u);
    EXPECT_GT(roundTrip(StandardFilter::X86CallJump, *exe, 0x20000, {}), 1000u);
  }
  // 16-bit stereo: four byte channels.
  for (const Bytes* w : {&wav, &chirp}) {
    const Bytes samples(w->begin() + 44, w->end());
    EXPECT_GT(roundTrip(StandardFilter::Audio, samples, 0x1E000 - 1, {4, 0}), 1000u);
    EXPECT_GT(roundTrip(StandardFilter::Delta, samples, 0x10000, {4, 0}), 1000u);
  }
  // 24-bit images: rows of width * 3 bytes (padded to 4) after the 54-byte header.
  for (const Bytes* b : {&bmp, &noise}) {
    if (b->size() < 54) continue;
    const u32 width = u32((*b)[18]) | (u32((*b)[19]) << 8);
    const u32 row = (width * 3 + 3) & ~3u;
    const Bytes pixels(b->begin() + 54, b->end());
    if (row % 3 == 0) {
      EXPECT_GT(roundTrip(StandardFilter::RgbImage, pixels, 0x1E000 - 1, {row + 3, 0}), 1000u);
    }
    EXPECT_GT(roundTrip(StandardFilter::RgbImage, pixels, 0x1E000 - 1, {width * 3 + 3, 1}), 1000u);
  }
}

// The far x86 programs as their source lists them.
Bytes assembleFarX86(bool jumps) {
  using namespace filtertest;
  // Two passes: the first learns where the labels fall.
  u32 scan = 0, convert = 0, negative = 0, next = 0, end = 0;
  Bytes code;
  for (int pass = 0; pass < 2; pass++) {
    Assembler a;
    a.op(AND, reg(6), imm(0xFFFFFF));  // R6: offset of the block, modulo 16 MB
    a.op(CMP, reg(4), imm(5));         // R4: block length
    a.op(JB, to(end));
    a.op(CMP, reg(4), imm(MaxInPlaceBlock));  // as the built-in: longer blocks stay as they are
    a.op(JAE, to(end));
    a.op(MOV, reg(1), reg(4));
    a.op(SUB, reg(1), imm(4));      // R1: past the last opcode position
    a.opb(MOV, mem(4), imm(0xE8));  // a stop behind the block: no bound test per byte
    a.op(MOV, reg(0), imm(0));      // R0: just past the byte tested
    scan = a.next();
    a.op(INC, reg(0));
    a.opb(CMP, mem(0, 0xFFFFFFFFu), imm(0xE8));
    if (jumps) {
      a.op(JZ, to(convert));
      a.opb(CMP, mem(0, 0xFFFFFFFFu), imm(0xE9));
    }
    a.op(JNZ, to(scan));
    convert = a.next();
    a.op(CMP, reg(0), reg(1));  // an opcode within the last four bytes (or the stop)
    a.op(JA, to(end));
    a.op(MOV, reg(3), mem(0));  // R3: the operand
    a.op(MOV, reg(5), reg(0));
    a.op(ADD, reg(5), reg(6));  // R5: its position
    a.op(TEST, reg(3), imm(0x80000000u));
    a.op(JNZ, to(negative));
    a.op(CMP, reg(3), imm(0x1000000));
    a.op(JAE, to(next));
    a.op(SUB, reg(3), reg(5));
    a.op(MOV, mem(0), reg(3));
    a.op(JMP, to(next));
    negative = a.next();
    a.op(ADD, reg(5), reg(3));
    a.op(TEST, reg(5), imm(0x80000000u));
    a.op(JNZ, to(next));
    a.op(ADD, reg(3), imm(0x1000000));
    a.op(MOV, mem(0), reg(3));
    next = a.next();
    a.op(ADD, reg(0), imm(4));
    a.op(JMP, to(scan));
    end = a.next();
    code = a.code();
  }
  return code;
}

// Runs a filter program over a block as the reader does (R3 the global area, R4 the
// block length, R6 its offset in the entry) and returns the block afterwards.
Bytes runProgram(FilterVM& vm, FilterProgram& program, const Bytes& block, u32 offset) {
  vm.allocate();
  if (!block.empty()) memcpy(vm.memory, block.data(), block.size());
  const u32 n = u32(block.size());
  const u32 regs[8] = {0, 0, 0, FilterVM::GlobalAddress, n, 0, offset, FilterVM::MemorySize};
  memcpy(vm.R, regs, sizeof(regs));
  vm.flags = 0;
  vm.writeWord(FilterVM::GlobalAddress + FilterVM::GlobalBlockLength, n);
  vm.writeWord(FilterVM::GlobalAddress + FilterVM::GlobalOutputPos, 0);
  EXPECT_TRUE(vm.interpret(program));
  EXPECT_EQ(vm.readWord(FilterVM::GlobalAddress + FilterVM::GlobalBlockLength), n);
  return Bytes(vm.memory, vm.memory + n);
}

TEST(FilterEncodersTest, FarX86ProgramsInvertTheTransformModulo16MB) {
  const Bytes code = syntheticCode(100000);
  for (bool jumps : {false, true}) {
    SCOPED_TRACE(jumps);
    const StandardFilter type = jumps ? StandardFilter::X86CallJump : StandardFilter::X86Call;
    u8 sent[MaxStandardFilterCode];
    const u32 length = farX86Code(jumps, sent);
    ASSERT_EQ(Bytes(sent, sent + length), assembleFarX86(jumps));
    FilterVM vm;
    vm.allocate();
    FilterProgram program;
    vm.parse(sent, length, program);
    ASSERT_EQ(program.standard, StandardFilter::None);
    const struct {
      u32 offset, size;
    } cases[] = {
        {0, 0},          {FarX86From, 4},          {FarX86From, 5},      {FarX86From + 7, 6},
        {FarX86From, 9}, {FarX86From, 100000},     {0x1FFFF000, 65536},  {0xFFFFFF00u, 70001},
        {12345, 65536},  {FarX86From - 300, 5000}, {0x3000000, 0x3BFFF}, {0x3000000, MaxInPlaceBlock},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.offset);
      SCOPED_TRACE(c.size);
      Bytes block(code.begin(), code.begin() + std::min<size_t>(c.size, code.size()));
      while (block.size() < c.size) block.push_back(u8(block.size() * 7));
      // Calls in the last bytes, with and without room for their operand.
      if (c.size >= 9) block[c.size - 5] = 0xE8, block[c.size - 9] = 0xE9;
      Bytes coded = block;
      EXPECT_TRUE(encodeX86(coded.data(), c.size, c.offset % FarX86From, jumps));
      EXPECT_EQ(runProgram(vm, program, coded, c.offset), block);
      // Below 16 MB the program is the built-in filter.
      if (c.offset < FarX86From) {
        EXPECT_EQ(runStandard(vm, type, coded, 0, 0, c.offset), block);
      }
    }
  }
}

TEST(FilterEncodersTest, ParametersTheReaderCannotInvert) {
  u8 out[16];
  const u8 in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(encodeDelta(in, 8, 0, out));
  EXPECT_FALSE(encodeAudio(in, 8, 0, out));
  EXPECT_FALSE(encodeRgb(in, 8, 0, 0, out));
  EXPECT_FALSE(encodeRgb(in, 8, 4, 0, out));
  Bytes caps(0x10000, 'A');
  Bytes coded(2 * caps.size());
  EXPECT_EQ(encodeCaseText(caps.data(), u32(caps.size()), coded.data()), 0u);
}

}  // namespace
}  // namespace zoq
