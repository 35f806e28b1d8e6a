// Free blocks carry nothing while they sit in a list but the link in their first 4
// bytes. Merging gives every free block a header (stamp 0xFFFF, size, ring links) so
// that a block can tell whether its right neighbour is free too; in-use blocks start
// with a state count (at most 256) or a state (whose frequency never reaches 255), and
// the unused gap between loUnit and hiUnit is marked by a zero byte.
//
// The model may write through stale or garbage positions when a stream is hostile,
// and those writes can land on free blocks. So every position taken from the heap is
// checked to lie inside the allocation, and every walk over lists and the ring is
// bounded by the number of units there are: a damaged heap gives wrong statistics,
// never an access outside it or a hang.
#include "unpack/unit_allocator.h"

#include <stdlib.h>
#include <string.h>

#include "fs/error_reporter.h"
#include "fs/heap_blocks.h"

namespace zoq {

namespace {

// Header of a free block while blocks are merged.
constexpr u32 FreeStamp = 0xFFFF;
constexpr u32 StampAt = 0, SizeAt = 2, NextAt = 4, PrevAt = 8;
// The ring's head is not in the heap; this position stands for it.
constexpr u32 RingHead = 0xFFFFFFFFu;
// Merged blocks stay below this many units.
constexpr u32 MergeLimit = 0x10000;

}  // namespace

const u8 UnitAllocator::unitsOfIndex[ListCount] = {1,  2,  3,  4,  6,   8,   10,  12,  15,  18,  21,  24, 28,
                                                   32, 36, 40, 44, 48,  52,  56,  60,  64,  68,  72,  76, 80,
                                                   84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

const u8 UnitAllocator::indexOfUnits[MaxBlockUnits] = {
    0,  1,  2,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10, 10, 11, 11, 11, 12, 12,
    12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17, 18, 18, 18, 18,
    19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23, 24, 24, 24, 24, 25, 25,
    25, 25, 26, 26, 26, 26, 27, 27, 27, 27, 28, 28, 28, 28, 29, 29, 29, 29, 30, 30, 30, 30, 31, 31, 31, 31,
    32, 32, 32, 32, 33, 33, 33, 33, 34, 34, 34, 34, 35, 35, 35, 35, 36, 36, 36, 36, 37, 37, 37, 37};

UnitAllocator::~UnitAllocator() {
  releaseHeap();
}

bool UnitAllocator::startHeap(u32 mb) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Fuzz builds only: at most 1 MB, because every input that starts a model pays for
  // its heap; the writer of that build (which makes the seeds) has the same limit.
  if (mb > 1) mb = 1;
#endif
  const u32 size = mb << 20;
  if (size == heapSize) return true;
  releaseHeap();
  // One spare unit behind the heap: a context at heapEnd passes the model's checks,
  // and the block after the highest one reads as not free.
  const u32 end = size / UnitSize * UnitSize;
  heap = static_cast<u8*>(allocateZeroedBlock(size_t(end) + UnitSize));
  if (heap == nullptr) {
    errorReporter().memoryError();
    return false;
  }
  heapEnd = end;
  allocSize = end + UnitSize;
  heapSize = size;
  return true;
}

void UnitAllocator::releaseHeap() {
  if (heapSize == 0) return;
  free(heap);
  heap = nullptr;
  heapSize = heapEnd = allocSize = 0;
}

void UnitAllocator::resetHeap() {
  memset(freeList, 0, sizeof(freeList));
  textPos = 0;
  const u32 units2 = 7 * (heapSize / 8 / UnitSize);
  const u32 size2 = UnitSize * units2;
  const u32 size1 = heapSize - size2;
  unitsStart = loUnit = unitAreaStart = size1;
  hiUnit = unitTop = loUnit + size2;
  glueCountdown = 0;
  // The top block's right neighbour lies here (up to 11 bytes above heapEnd).
  if (heap != nullptr) memset(heap + heapEnd, 0, allocSize - heapEnd);
}

void UnitAllocator::push(u32 block, int i) {
  // A block from a damaged model that does not fit is dropped rather than handed out.
  if (block == 0 || !fits(block, unitsOfIndex[i] * UnitSize)) return;
  heapStore32(heap + block, freeList[i]);
  freeList[i] = block;
}

u32 UnitAllocator::pop(int i) {
  const u32 block = freeList[i];
  u32 next = heapLoad32(heap + block);
  if (next != 0 && !fits(next, unitsOfIndex[i] * UnitSize)) next = 0;
  freeList[i] = next;
  return block;
}

void UnitAllocator::copyUnits(u32 to, u32 from, u32 n) {
  const u32 bytes = n * UnitSize;
  if (!fits(from, bytes) || !fits(to, bytes)) return;
  memmove(heap + to, heap + from, bytes);
}

u32 UnitAllocator::allocContext() {
  if (hiUnit != loUnit) return hiUnit -= UnitSize;
  if (freeList[0] != 0) return pop(0);
  return allocRare(0);
}

u32 UnitAllocator::allocUnits(u32 n) {
  const int i = indexOfUnits[n - 1];
  if (freeList[i] != 0) return pop(i);
  const u32 block = loUnit;
  const u32 bytes = unitsOfIndex[i] * UnitSize;
  if (hiUnit - loUnit >= bytes) {
    loUnit += bytes;
    return block;
  }
  return allocRare(i);
}

u32 UnitAllocator::allocRare(int i) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    glueFreeBlocks();
    if (freeList[i] != 0) return pop(i);
  }
  for (int j = i + 1; j < ListCount; j++) {
    if (freeList[j] == 0) continue;
    const u32 block = pop(j);
    split(block, j, i);
    return block;
  }
  glueCountdown--;
  const u32 bytes = unitsOfIndex[i] * UnitSize;
  if (bytes < unitAreaStart - textPos) {
    unitAreaStart -= bytes;
    unitsStart -= bytes;
    return unitsStart;
  }
  return 0;
}

void UnitAllocator::split(u32 block, int from, int to) {
  u32 d = unitsOfIndex[from] - unitsOfIndex[to];
  u32 rest = block + unitsOfIndex[to] * UnitSize;
  int k = indexOfUnits[d - 1];
  if (unitsOfIndex[k] != d) {
    k--;
    push(rest, k);
    rest += unitsOfIndex[k] * UnitSize;
    d -= unitsOfIndex[k];
  }
  push(rest, indexOfUnits[d - 1]);
}

u32 UnitAllocator::expandUnits(u32 block, u32 n) {
  const int i0 = indexOfUnits[n - 1];
  if (i0 == indexOfUnits[n]) return block;
  const u32 grown = allocUnits(n + 1);
  if (grown != 0) {
    copyUnits(grown, block, n);
    push(block, i0);
  }
  return grown;
}

u32 UnitAllocator::shrinkUnits(u32 block, u32 n, u32 m) {
  const int i0 = indexOfUnits[n - 1], i1 = indexOfUnits[m - 1];
  if (i0 == i1) return block;
  if (freeList[i1] != 0) {
    const u32 smaller = pop(i1);
    copyUnits(smaller, block, m);
    push(block, i0);
    return smaller;
  }
  split(block, i0, i1);
  return block;
}

void UnitAllocator::freeUnits(u32 block, u32 n) {
  push(block, indexOfUnits[n - 1]);
}

void UnitAllocator::glueFreeBlocks() {
  // Ring links; the head's live outside the heap.
  u32 headNext = RingHead, headPrev = RingHead;
  auto next = [&](u32 p) { return p == RingHead ? headNext : heapLoad32(heap + p + NextAt); };
  auto prev = [&](u32 p) { return p == RingHead ? headPrev : heapLoad32(heap + p + PrevAt); };
  auto setNext = [&](u32 p, u32 v) {
    p == RingHead ? void(headNext = v) : heapStore32(heap + p + NextAt, v);
  };
  auto setPrev = [&](u32 p, u32 v) {
    p == RingHead ? void(headPrev = v) : heapStore32(heap + p + PrevAt, v);
  };
  // A ring member always fits one unit; anything else ends the walk.
  auto member = [&](u32 p) { return p != RingHead && fits(p, UnitSize); };
  auto unlink = [&](u32 p) {
    const u32 n = next(p), b = prev(p);
    if ((n != RingHead && !fits(n, UnitSize)) || (b != RingHead && !fits(b, UnitSize))) return;
    setNext(b, n);
    setPrev(n, b);
  };
  // No sound heap has more free blocks than units.
  const u32 budget = allocSize / UnitSize + 1;

  if (loUnit != hiUnit) heap[loUnit] = 0;
  u32 steps = 0;
  for (int i = 0; i < ListCount; i++) {
    while (freeList[i] != 0 && steps++ < budget) {
      const u32 p = pop(i);
      const u32 first = headNext;
      setPrev(p, RingHead);
      setNext(p, first);
      setPrev(first, p);
      headNext = p;
      heapStore16(heap + p + StampAt, FreeStamp);
      heapStore16(heap + p + SizeAt, unitsOfIndex[i]);
    }
    freeList[i] = 0;
  }

  steps = 0;
  for (u32 p = headNext; member(p) && steps++ < budget; p = next(p)) {
    for (;;) {
      const u32 size = heapLoad16(heap + p + SizeAt);
      const u32 q = p + size * UnitSize;
      if (q >= unitTop || !fits(q, UnitSize)) break;
      const u32 qSize = heapLoad16(heap + q + SizeAt);
      if (heapLoad16(heap + q + StampAt) != FreeStamp || qSize == 0 || size + qSize >= MergeLimit) break;
      unlink(q);
      heapStore16(heap + p + SizeAt, size + qSize);
    }
  }

  steps = 0;
  while (member(headNext) && steps++ < budget) {
    u32 p = headNext;
    unlink(p);
    if (headNext == p) break;  // a damaged ring that does not let go of p
    u32 size = heapLoad16(heap + p + SizeAt);
    for (; size > MaxBlockUnits; size -= MaxBlockUnits, p += MaxBlockUnits * UnitSize) push(p, ListCount - 1);
    if (size == 0) continue;
    int i = indexOfUnits[size - 1];
    if (unitsOfIndex[i] != size) {
      i--;
      const u32 k = size - unitsOfIndex[i];
      push(p + (size - k) * UnitSize, int(k) - 1);
    }
    push(p, i);
  }
}

}  // namespace zoq
