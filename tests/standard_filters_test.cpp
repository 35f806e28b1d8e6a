// The built-in filters on small blocks whose results are worked out by hand, and on
// parameters a forged record may send (odd channel counts and row widths, blocks
// too short or too long), which must leave them inside the machine's memory.
#include "unpack/standard_filters.h"

#include <gtest/gtest.h>

#include "standard_filter_runner.h"

namespace zoq {
namespace {

using filtertest::runStandard;
using Bytes = std::vector<u8>;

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

}  // namespace
}  // namespace zoq
