// The quick table is filled from the limits themselves: for L <= QuickBits every
// limit is a multiple of 2^(16 - QuickBits) (or saturated), so the length and the
// symbol index of a code that short depend on its first QuickBits bits only.
#include "unpack/huffman_table.h"

#include <string.h>

namespace zoq {

namespace {
constexpr u32 Saturated = 0xFFFF;
// A saturated limit lies above every look-ahead value (which has its low bit clear).
inline u32 effectiveLimit(u32 limit) {
  return limit == Saturated ? 0x10000 : limit;
}
}  // namespace

void HuffmanTable::build(const u8* lengths, int count, const u8* extra) {
  extraBits = extra;
  if (count < 0) count = 0;
  if (count > MaxSymbols) count = MaxSymbols;
  u32 lenCount[16] = {};
  for (int i = 0; i < count; i++) lenCount[lengths[i] & 15]++;
  lenCount[0] = 0;
  memset(sortedSymbols, 0, sizeof(sortedSymbols));

  lengthLimit[0] = 0;
  firstIndex[0] = 0;
  u32 nextSlot[16] = {};
  u32 n = 0;
  for (int L = 1; L < 16; L++) {
    n = 2 * (n + lenCount[L]);
    const u32 m = n << (15 - L);
    lengthLimit[L] = m > Saturated ? Saturated : m;
    firstIndex[L] = firstIndex[L - 1] + lenCount[L - 1];
    nextSlot[L] = firstIndex[L];
  }
  for (int i = 0; i < count; i++) {
    const int L = lengths[i] & 15;
    if (L != 0) sortedSymbols[nextSlot[L]++] = u16(i);
  }
  symbolCount = u32(count);

  // Quick entries: prefix p covers the look-ahead values [p << s, (p + 1) << s). The
  // prefixes of length L start at a multiple of 2^(QuickBits - L) (the limits are
  // multiples of 2^(16 - L)), so each code of length L fills a run of that many.
  constexpr int s = 16 - QuickBits;
  u32 p = 0;
  for (int L = 1; L <= QuickBits; L++) {
    const u32 from = effectiveLimit(lengthLimit[L - 1]);
    const u32 end = effectiveLimit(lengthLimit[L]) >> s;
    if (p >= end) continue;
    const u32 run = 1u << (QuickBits - L);
    u32 index = firstIndex[L] + (((p << s) - from) >> (16 - L));
    for (; p < end; p += run, index++) {
      const u32 e = entry(sortedSymbols[index < symbolCount ? index : 0], u32(L));
      for (u32 k = 0; k < run; k++) quick[p + k] = e;
    }
  }
  for (; p < (1u << QuickBits); p++) quick[p] = 0;
}

u32 HuffmanTable::searchLong(u32 v) const {
  u32 L = QuickBits + 1;
  while (L < 15 && v >= lengthLimit[L]) L++;
  u32 index = firstIndex[L] + ((v - lengthLimit[L - 1]) >> (16 - L));
  if (index >= symbolCount) index = 0;
  return entry(sortedSymbols[index], L);
}

}  // namespace zoq
