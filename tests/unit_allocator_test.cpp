// Unit allocator: list sizes, the layout of a fresh heap, where contexts and state
// arrays come from, splitting, growing and shrinking in place or by moving, merging
// free neighbours when the gap is used up, units taken from the text side, and the
// end of memory.
#include "unpack/unit_allocator.h"

#include <gtest/gtest.h>

namespace zoq {
namespace {

constexpr u32 U = UnitAllocator::UnitSize;

TEST(UnitAllocator, ListIndexOfUnitCounts) {
  struct Case {
    u32 units;
    u32 listUnits;
  } cases[] = {{1, 1},   {4, 4},   {5, 6},   {6, 6},     {9, 10},   {13, 15},
               {16, 18}, {25, 28}, {29, 32}, {127, 128}, {128, 128}};
  for (const Case& c : cases)
    EXPECT_EQ(UnitAllocator::unitsOfIndex[UnitAllocator::indexOfUnits[c.units - 1]], c.listUnits) << c.units;
  EXPECT_EQ(UnitAllocator::indexOfUnits[127], 37);
}

class UnitAllocatorHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    a.startHeap(1);
    a.resetHeap();
  }
  // Uses up the gap between the state arrays and the contexts.
  void fillGap() {
    while (a.hiUnit != a.loUnit) a.allocContext();
  }
  UnitAllocator a;
};

TEST_F(UnitAllocatorHeap, OneMegabyteLayout) {
  EXPECT_EQ(a.heapSize, 1u << 20);
  EXPECT_EQ(a.heapEnd, (1u << 20) / 12 * 12);
  EXPECT_EQ(a.unitsStart, 131128u);
  EXPECT_EQ(a.unitAreaStart, 131128u);
  EXPECT_EQ(a.hiUnit - a.loUnit, 76454u * U);
  EXPECT_EQ(a.hiUnit, 1u << 20);
  EXPECT_EQ(a.textPos, 0u);
  // Contexts from the top down, state arrays from the middle up.
  EXPECT_EQ(a.allocContext(), (1u << 20) - U);
  EXPECT_EQ(a.allocContext(), (1u << 20) - 2 * U);
  EXPECT_EQ(a.allocUnits(3), 131128u);
  EXPECT_EQ(a.allocUnits(5), 131128u + 3 * U);  // a 6-unit block
  EXPECT_EQ(a.allocUnits(1), 131128u + 9 * U);
}

TEST_F(UnitAllocatorHeap, SameSizeKeepsTheHeapAndResetEmptiesIt) {
  const u8* before = a.memory();
  a.allocUnits(7);
  a.freeUnits(a.allocUnits(2), 2);
  a.startHeap(1);
  EXPECT_EQ(a.memory(), before);
  a.resetHeap();
  EXPECT_EQ(a.loUnit, 131128u);
  for (u32 head : a.freeList) EXPECT_EQ(head, 0u);
}

TEST_F(UnitAllocatorHeap, ShrinkSplitsFifteenIntoSixEightAndOne) {
  const u32 b = a.allocUnits(15);
  EXPECT_EQ(a.shrinkUnits(b, 15, 6), b);
  EXPECT_EQ(a.freeList[UnitAllocator::indexOfUnits[7]], b + 6 * U);  // 8 units
  EXPECT_EQ(a.freeList[0], b + 14 * U);                              // 1 unit
  // With a block of the smaller size free, shrinking moves to it instead.
  const u32 c = a.allocUnits(4);
  const u32 spare = a.allocUnits(1);  // from list 0: b + 14 units
  EXPECT_EQ(spare, b + 14 * U);
  a.freeUnits(spare, 1);
  a.memory()[c] = 77;
  EXPECT_EQ(a.shrinkUnits(c, 4, 1), spare);
  EXPECT_EQ(a.memory()[spare], 77);
  EXPECT_EQ(a.freeList[3], c);
}

TEST_F(UnitAllocatorHeap, ExpandInPlaceOrByMoving) {
  const u32 five = a.allocUnits(5);
  EXPECT_EQ(a.expandUnits(five, 5), five);  // 5 and 6 share the 6-unit list
  const u32 four = a.allocUnits(4);
  for (u32 i = 0; i < 4 * U; i++) a.memory()[four + i] = u8(i + 1);
  const u32 moved = a.expandUnits(four, 4);
  EXPECT_NE(moved, four);
  EXPECT_EQ(moved, four + 4 * U);  // the next 6-unit block from the gap
  for (u32 i = 0; i < 4 * U; i++) ASSERT_EQ(a.memory()[moved + i], u8(i + 1));
  EXPECT_EQ(a.freeList[3], four);  // the old block went to the 4-unit list
}

TEST_F(UnitAllocatorHeap, MergesFreeNeighboursWhenTheGapIsUsedUp) {
  const u32 x = a.allocUnits(1);
  const u32 y = a.allocUnits(1);
  const u32 z = a.allocUnits(2);
  ASSERT_EQ(y, x + U);
  ASSERT_EQ(z, y + U);
  fillGap();
  a.freeUnits(x, 1);
  a.freeUnits(y, 1);
  a.freeUnits(z, 2);
  // Nothing of 4 units is free: the first rare allocation merges 1 + 1 + 2.
  EXPECT_EQ(a.allocUnits(4), x);
  EXPECT_EQ(a.glueCountdown, 255);
  for (u32 head : a.freeList) EXPECT_EQ(head, 0u);
}

TEST_F(UnitAllocatorHeap, MergedRunsAreCutIntoListSizes) {
  // 1 + 4 free units in a row make 5: a 4-unit block and one unit behind it.
  const u32 x = a.allocUnits(1);
  const u32 y = a.allocUnits(4);
  fillGap();
  a.freeUnits(x, 1);
  a.freeUnits(y, 4);
  EXPECT_EQ(a.allocUnits(2), x);  // taken from the 4-unit block by splitting
  EXPECT_EQ(a.freeList[1], x + 2 * U);
  EXPECT_EQ(a.freeList[0], x + 4 * U);
}

TEST_F(UnitAllocatorHeap, LargerListsAreSplitAndThenTheTextSideIsUsed) {
  fillGap();
  const u32 free10 = a.allocUnits(10);  // nothing left: from the text side
  EXPECT_EQ(free10, 131128u - 10 * U);
  EXPECT_EQ(a.unitAreaStart, free10);
  a.freeUnits(free10, 10);
  a.glueCountdown = 7;  // no merge now
  EXPECT_EQ(a.allocUnits(3), free10);
  EXPECT_EQ(a.freeList[UnitAllocator::indexOfUnits[5]], free10 + 3 * U);  // 6 units
  EXPECT_EQ(a.freeList[0], free10 + 9 * U);
  EXPECT_EQ(a.glueCountdown, 7);
  // With the lists empty of larger blocks, units come from the text side.
  const u32 before = a.unitsStart;
  EXPECT_EQ(a.allocUnits(12), before - 12 * U);
  EXPECT_EQ(a.glueCountdown, 6);
}

TEST_F(UnitAllocatorHeap, RunsOutWhenTheTextSideIsUsedUp) {
  fillGap();
  a.glueCountdown = 100;
  a.textPos = a.unitAreaStart - 3 * U;
  EXPECT_EQ(a.allocUnits(4), 0u);  // 48 bytes are not below the 36 left
  EXPECT_NE(a.allocUnits(2), 0u);  // 24 are
  EXPECT_EQ(a.allocContext(), 0u);
}

TEST(UnitAllocator, ReleaseAndOtherSizes) {
  UnitAllocator a;
  EXPECT_FALSE(a.hasHeap());
  a.startHeap(3);
  a.resetHeap();
  EXPECT_EQ(a.heapSize, 3u << 20);
  EXPECT_EQ(a.unitsStart, (3u << 20) - 12 * (7 * ((3u << 20) / 8 / 12)));
  EXPECT_TRUE(a.fits(a.heapEnd, U));
  EXPECT_FALSE(a.fits(a.heapEnd + 1, U));
  a.releaseHeap();
  EXPECT_FALSE(a.hasHeap());
  EXPECT_EQ(a.memory(), nullptr);
}

}  // namespace
}  // namespace zoq
