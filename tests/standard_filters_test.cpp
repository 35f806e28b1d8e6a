// The built-in filters on small blocks whose results are worked out by hand, and on
// parameters a forged record may send (odd channel counts and row widths, blocks
// too short or too long), which must leave them inside the machine's memory.
#include "unpack/standard_filters.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "standard_filter_runner.h"

namespace zoq {
namespace {

using filtertest::runStandard;
using Bytes = std::vector<u8>;

// Audio residuals worked by hand: after samples 0xC0, 0xF8, 0xFF (out 64, 72, 73)
// the error sums of samples 1..32 are 200, 273, 129, 312, 200, 328, 312, so the
// adaptation after sample 32 raises K1 to 1; sample 33 (residual 0, last delta
// 16 after 73 - 0xF0 = 89) is then predicted (8 * 89 + 16) >> 3 = 91, not 89.
Bytes audioResiduals() {
  Bytes in(34, 0);
  in[0] = 0xC0, in[1] = 0xF8, in[2] = 0xFF, in[32] = 0xF0;
  return in;
}
Bytes audioOutput() {
  Bytes out(34, 73);
  out[0] = 64, out[1] = 72, out[32] = 89, out[33] = 91;
  return out;
}
// Two channels: the residuals above, then a silent channel; the output interleaves.
Bytes interleavedWithSilence(const Bytes& channel, bool residuals) {
  Bytes b(2 * channel.size(), 0);
  for (size_t i = 0; i < channel.size(); i++) b[residuals ? i : 2 * i] = channel[i];
  return b;
}

TEST(StandardFiltersTest, KnownResults) {
  FilterVM vm;
  struct Case {
    const char* what;
    StandardFilter type;
    Bytes in;
    u32 r0, r1, offset;
    Bytes want;
  } cases[] = {
      {"x86: E8 10 00 00 00 at 0 gives 0x0F",
       StandardFilter::X86Call,
       {0xE8, 0x10, 0, 0, 0},
       0,
       0,
       0,
       {0xE8, 0x0F, 0, 0, 0}},
      {"x86: the offset counts",
       StandardFilter::X86Call,
       {0xE8, 0x10, 0, 0, 0},
       0,
       0,
       0x10,
       {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"x86: shorter than 5 bytes unchanged",
       StandardFilter::X86Call,
       {0xE8, 0x10, 0, 0},
       0,
       0,
       0,
       {0xE8, 0x10, 0, 0}},
      {"x86: E9 left alone", StandardFilter::X86Call, {0xE9, 0x10, 0, 0, 0}, 0, 0, 0, {0xE9, 0x10, 0, 0, 0}},
      {"x86 with jumps: E9 translated",
       StandardFilter::X86CallJump,
       {0xE9, 0x10, 0, 0, 0},
       0,
       0,
       0,
       {0xE9, 0x0F, 0, 0, 0}},
      {"x86: negative with a + pos >= 0 gets 0x1000000 added",
       StandardFilter::X86Call,
       {0x90, 0xE8, 0xFE, 0xFF, 0xFF, 0xFF},
       0,
       0,
       0,
       {0x90, 0xE8, 0xFE, 0xFF, 0xFF, 0x00}},
      {"x86: negative with a + pos < 0 unchanged",
       StandardFilter::X86Call,
       {0xE8, 0xFE, 0xFF, 0xFF, 0xFF},
       0,
       0,
       0,
       {0xE8, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"x86: at or above 0x1000000 unchanged",
       StandardFilter::X86Call,
       {0xE8, 0, 0, 0, 1},
       0,
       0,
       0,
       {0xE8, 0, 0, 0, 1}},
      {"x86: operand bytes are skipped",
       StandardFilter::X86Call,
       {0xE8, 0xE8, 0, 0, 0, 0xE8, 1, 0, 0, 0},
       0,
       0,
       0,
       {0xE8, 0xE7, 0, 0, 0, 0xE8, 0xFB, 0xFF, 0xFF, 0xFF}},
      {"delta, 2 channels", StandardFilter::Delta, {1, 2, 3, 4}, 2, 0, 0, {0xFF, 0xFD, 0xFD, 0xF9}},
      {"delta, 1 channel", StandardFilter::Delta, {1, 1, 1}, 1, 0, 0, {0xFF, 0xFE, 0xFD}},
      {"case text: 02 61 is A, 02 02 is 02",
       StandardFilter::CaseText,
       {'x', 2, 'a', 2, 2, 'y'},
       0,
       0,
       0,
       {'x', 'A', 2, 'y'}},
      {"rgb: green added to red and blue from posR",
       StandardFilter::RgbImage,
       {0xFF, 0xFE, 0xFD, 0, 0, 0},
       100,
       0,
       0,
       {4, 3, 3, 6, 3, 3}},
      // Width 6, two rows of two pixels. Red of pixel 3: left 15, up 20, up-left 10,
      // estimate 25 is nearest to up (20); green of pixel 3: left 40, up 60, up-left
      // 50, estimate 50 equals up-left (50). Then green is added from posR 0.
      {"rgb: the predictor picks up and up-left",
       StandardFilter::RgbImage,
       {246, 246, 5, 1, 206, 246, 20, 0, 0, 0, 0, 0},
       9,
       0,
       0,
       {60, 50, 50, 80, 60, 60, 55, 40, 40, 69, 50, 50}},
      {"audio, 2 channels, weights 0",
       StandardFilter::Audio,
       {5, 2, 3, 1},
       2,
       0,
       0,
       {0xFB, 0xFD, 0xF9, 0xFC}},
      {"audio: a weight moves after 32 samples", StandardFilter::Audio, audioResiduals(), 1, 0, 0,
       audioOutput()},
      {"audio: the same in the first of two channels", StandardFilter::Audio,
       interleavedWithSilence(audioResiduals(), true), 2, 0, 0, interleavedWithSilence(audioOutput(), false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(runStandard(vm, c.type, c.in, c.r0, c.r1, c.offset), c.want);
  }
}

TEST(StandardFiltersTest, ItaniumBranchSlot) {
  // Template 0x10 (mask 4): slot 2 only; its opcode field (bits 124..127) is 5.
  Bytes bundle(32, 0);
  bundle[0] = 0x10;
  bundle[15] = 0x50;
  // The 20-bit field of slot 2 starts at bit 100: byte 12, bit 4.
  const u32 field = 0x12345;
  bundle[12] = u8((field & 0xF) << 4), bundle[13] = u8(field >> 4), bundle[14] = u8(field >> 12);
  FilterVM vm;
  const Bytes out = runStandard(vm, StandardFilter::ItaniumBranch, bundle, 0, 0, 0x30);  // bundle number 3
  const u32 got = (out[12] >> 4) | (u32(out[13]) << 4) | (u32(out[14] & 0xFF) << 12);
  EXPECT_EQ(got, field - 3);
  EXPECT_EQ(out[15], 0x50);
  EXPECT_EQ(out[12] & 0xF, 0);
  // A template without branch slots is left alone.
  bundle[0] = 0x14;
  EXPECT_EQ(runStandard(vm, StandardFilter::ItaniumBranch, bundle, 0, 0, 0x30), bundle);
}

// Whatever a record sends, the filters read and write inside the memory (the
// sanitizers watch the heap block) and blocks too long are passed through.
TEST(StandardFiltersTest, HostileParametersStayInMemory) {
  FilterVM vm;
  Bytes block(1000);
  for (size_t i = 0; i < block.size(); i++) block[i] = u8(i * 7 + 3);
  const u32 values[] = {0,    1,       2,       3,       4,          5,          999,        1000,
                        1001, 0x1E000, 0x3FFFF, 0x40000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFD, 0xFFFFFFFF};
  for (StandardFilter type : {StandardFilter::RgbImage, StandardFilter::Audio, StandardFilter::Delta}) {
    for (u32 r0 : values)
      for (u32 r1 : {0u, 2u, 998u, 0xFFFFFFFEu, 0xFFFFFFFFu}) runStandard(vm, type, block, r0, r1);
  }
  for (u32 n : {0u, 1u, 2u, 3u, 5u, 21u, 22u})
    for (StandardFilter type :
         {StandardFilter::X86Call, StandardFilter::ItaniumBranch, StandardFilter::RgbImage,
          StandardFilter::Audio, StandardFilter::Delta, StandardFilter::CaseText})
      runStandard(vm, type, Bytes(block.begin(), block.begin() + n), 3, 0, 0xFFFFFFF0);
  // A lone 2 at the end of a case-text block reads one byte past the block.
  EXPECT_EQ(runStandard(vm, StandardFilter::CaseText, Bytes{'a', 2}).size(), 2u);
  // Long blocks pass through unchanged.
  Bytes big(0x1E000, 0xE8);
  EXPECT_EQ(runStandard(vm, StandardFilter::Delta, big, 1), big);
  EXPECT_EQ(runStandard(vm, StandardFilter::CaseText, big), big);
  Bytes huge(0x3C000 - 1, 0x02);
  EXPECT_EQ(runStandard(vm, StandardFilter::Audio, huge, 1), huge);
  Bytes inPlace(0x3C000, 0xE8);
  // Such a block reaches the global area, which the run itself rewrote: only its
  // memory bounds matter here.
  runStandard(vm, StandardFilter::X86Call, inPlace);
}

// Plain readings of the x86, RGB and audio filters, one channel at a time and one
// byte at a time, over a zeroed memory; the built-in routines decode channels side
// by side and skip bytes a word at a time, which must not change a single byte.
namespace plain {
constexpr u32 N = FilterVM::MemorySize;

void x86(std::vector<u8>& m, u32 n, u32 offset, bool jumps) {
  for (u32 i = 0; i + 4 < n;) {
    const u8 b = m[i++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    const u32 pos = i + offset;
    u32 a = u32(m[i]) | u32(m[i + 1]) << 8 | u32(m[i + 2]) << 16 | u32(m[i + 3]) << 24;
    if (i32(a) < 0 && i32(a + pos) >= 0)
      a += 0x1000000;
    else if (i32(a) >= 0 && a < 0x1000000)
      a -= pos;
    else {
      i += 4;
      continue;
    }
    for (int k = 0; k < 4; k++) m[i + k] = u8(a >> (8 * k));
    i += 4;
  }
}

void rgb(std::vector<u8>& m, u32 n, u32 r0, u32 posR) {
  const u32 width = r0 - 3;
  u32 src = 0;
  for (u32 k = 0; k < 3; k++) {
    int prev = 0;
    for (u32 i = k; i < n; i += 3) {
      int pred = prev;
      const i32 up = i32(i - width);
      if (up >= 3) {
        const int U = m[(n + u32(up)) % N], L = m[(n + u32(up) - 3) % N];
        const int p = prev + U - L;
        const int pa = abs(p - prev), pb = abs(p - U), pc = abs(p - L);
        pred = pa <= pb && pa <= pc ? prev : pb <= pc ? U : L;
      }
      prev = (pred - m[src++]) & 0xFF;
      m[n + i] = u8(prev);
    }
  }
  for (u32 i = posR; n >= 3 && i < n - 2; i += 3) {
    m[n + i] = u8(m[n + i] + m[n + i + 1]);
    m[n + i + 2] = u8(m[n + i + 2] + m[n + i + 1]);
  }
}

void audio(std::vector<u8>& m, u32 n, u32 c) {
  u32 src = 0;
  for (u32 k = 0; k < c; k++) {
    int prevByte = 0, prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, K[3] = {0, 0, 0};
    u32 dif[7] = {}, count = 0;
    for (u32 i = k; i < n; i += c) {
      d3 = d2, d2 = prevDelta - d1, d1 = prevDelta;
      const u32 pred = (u32(8 * prevByte + K[0] * d1 + K[1] * d2 + K[2] * d3) >> 3) & 0xFF;
      const u8 cur = m[src++];
      const u8 out = u8(pred - cur);
      m[n + i] = out;
      prevDelta = int8_t(u8(out - prevByte));
      prevByte = out;
      const int v = int8_t(cur) * 8;
      const int against[7] = {0, -d1, d1, -d2, d2, -d3, d3};
      for (int j = 0; j < 7; j++) dif[j] += u32(abs(v + against[j]));
      if (count % 32 == 0) {
        int j = 0;
        for (int t = 1; t < 7; t++)
          if (dif[t] < dif[j]) j = t;
        for (u32& d : dif) d = 0;
        if (j > 0) {
          int& w = K[(j - 1) / 2];
          if (j % 2 == 1 && w >= -16) w--;
          if (j % 2 == 0 && w < 16) w++;
        }
      }
      count++;
    }
  }
}
}  // namespace plain

TEST(StandardFiltersTest, BuiltInRoutinesMatchThePlainReading) {
  u32 seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, u8(seed >> 16); };
  for (u32 n : {0u, 1u, 2u, 4u, 5u, 9u, 13u, 100u, 3001u, 3002u, 60000u, 60001u}) {
    Bytes block(n);
    // Smooth data with noise, and plenty of E8/E9 bytes for the x86 filters; for the
    // odd sizes noise alone, which drives the audio weights and deltas to their ends.
    for (u32 i = 0; i < n; i++) block[i] = i % 7 == 0 ? u8(0xE8 + (next() & 1)) : u8(i / 50 + (next() & 3));
    if (n % 2 == 1)
      for (u32 i = 0; i < n; i++) block[i] = next();
    struct Case {
      StandardFilter type;
      u32 r0, r1;
    } cases[] = {
        {StandardFilter::X86Call, 0, 0},      {StandardFilter::X86CallJump, 0, 0},
        {StandardFilter::RgbImage, 6, 0},     {StandardFilter::RgbImage, 33, 1},
        {StandardFilter::RgbImage, 34, 2},    {StandardFilter::RgbImage, 3, 0},
        {StandardFilter::RgbImage, n + 3, 0}, {StandardFilter::RgbImage, 1, 0},
        {StandardFilter::Audio, 1, 0},        {StandardFilter::Audio, 2, 0},
        {StandardFilter::Audio, 3, 0},        {StandardFilter::Audio, 4, 0},
        {StandardFilter::Audio, 6, 0},        {StandardFilter::Audio, 8, 0},
        {StandardFilter::Audio, 9, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "type " << int(c.type) << " n " << n << " r0 " << c.r0 << " r1 " << c.r1);
      FilterVM vm;
      const Bytes got = runStandard(vm, c.type, block, c.r0, c.r1, 0x12345);
      std::vector<u8> m(plain::N, 0);
      std::copy(block.begin(), block.end(), m.begin());
      if (c.type == StandardFilter::X86Call || c.type == StandardFilter::X86CallJump) {
        plain::x86(m, n, 0x12345, c.type == StandardFilter::X86CallJump);
        EXPECT_EQ(got, Bytes(m.begin(), m.begin() + n));
        continue;
      }
      if (c.type == StandardFilter::RgbImage) plain::rgb(m, n, c.r0, c.r1);
      if (c.type == StandardFilter::Audio) plain::audio(m, n, c.r0 < n ? c.r0 : n);
      EXPECT_EQ(got, Bytes(m.begin() + n, m.begin() + 2 * n));
    }
  }
}

}  // namespace
}  // namespace zoq
