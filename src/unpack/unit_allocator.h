// UnitAllocator: the one heap of the PPM context model, addressed by 32-bit positions
// from its start so that the model's link fields have the same size on every host. A
// text area grows up from the start; the rest is cut into 12-byte units for contexts
// (from the top) and state arrays (from the middle), recycled through 38 free lists.
// Its exact policy decides when the model runs out of memory and restarts, so it is
// part of the format. Whatever the model writes, no access leaves the allocation.
#pragma once

#include "fs/base.h"

namespace zoq {

// Fields in the heap are little-endian whatever the host, so that a context read
// through the other view of its union (a single state where a total is expected)
// yields the same number everywhere.
inline u32 heapLoad16(const u8* p) {
  return u32(p[0]) | u32(p[1]) << 8;
}
inline u32 heapLoad32(const u8* p) {
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
inline void heapStore16(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}
inline void heapStore32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

class UnitAllocator {
 public:
  static constexpr u32 UnitSize = 12;
  static constexpr int ListCount = 38;
  static constexpr u32 MaxBlockUnits = 128;

  // Block size of each free list, and for n = 1..128 units (at n - 1) the smallest
  // list whose blocks hold n.
  static const u8 unitsOfIndex[ListCount];
  static const u8 indexOfUnits[MaxBlockUnits];

  UnitAllocator() = default;
  ~UnitAllocator();
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  // A heap of mb MB (cleared), unless one of that size exists already. False when
  // there is no memory for it (a memory error, a stop); there is no heap then.
  bool startHeap(u32 mb);
  void releaseHeap();
  bool hasHeap() const { return heapSize != 0; }
  // Empties the heap: no text, no units handed out, every list empty.
  void resetHeap();

  // Positions of new blocks, 0 when the heap cannot give one.
  u32 allocContext();
  u32 allocUnits(u32 n);
  // The block grown from n to n + 1 units (contents kept): the same one when its
  // list has room, else a new one (the old is freed); 0 leaves the old in use.
  u32 expandUnits(u32 block, u32 n);
  // The block cut from n to m < n units, contents kept.
  u32 shrinkUnits(u32 block, u32 n, u32 m);
  void freeUnits(u32 block, u32 n);

  // Whether [pos, pos + size) lies in the allocation: the heap and one spare unit.
  bool fits(u32 pos, u32 size) const { return u64(pos) + size <= allocSize; }
  u8* memory() const { return heap; }

  // Positions; heapStart is 0. The units occupy [unitsStart, unitTop).
  u32 heapSize = 0;
  u32 heapEnd = 0;
  u32 textPos = 0;
  u32 unitsStart = 0;
  u32 unitAreaStart = 0;
  u32 loUnit = 0;
  u32 hiUnit = 0;
  u32 unitTop = 0;
  u8 glueCountdown = 0;
  // Heads of the free lists; 0 is an empty list (no block starts at 0).
  u32 freeList[ListCount] = {};

 private:
  u32 allocRare(int i);
  void split(u32 block, int from, int to);
  void glueFreeBlocks();
  void push(u32 block, int i);
  u32 pop(int i);
  void copyUnits(u32 to, u32 from, u32 n);

  u8* heap = nullptr;
  u32 allocSize = 0;
};

}  // namespace zoq
