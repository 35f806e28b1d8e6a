// LzPrices: the cost in bits of every code the parsers can choose, taken from the code
// lengths of recent tables (symbols absent from them priced a little above the longest
// code), so parsing decisions follow what the block coder will actually send.
#pragma once

#include "pack/lz_block_coder.h"

namespace zoq {

struct LzPrices {
  u32 literal[256];
  u32 lastMatch;
  u32 recent[lz::RecentDistanceCount];
  u32 recentLength[256];                // by length - 2
  u32 shortDistance[ShortMaxDistance];  // by distance - 1
  u32 longLength[256];                  // by length - minimum length
  u32 slotPrice[lz::DistanceSymbols];   // slot symbol and plain bits
  u32 lowBits[16];
  u32 averageLiteral;  // expected literal cost under the code

  // Guesses for a stream with no tables yet.
  void setDefaults();
  void setFrom(const LzCodeLengths& lengths);

  u32 longDistance(u32 dist) const {
    const u32 v = dist - 1;
    const u32 slot = distanceSlot(v);
    return slotPrice[slot] + (slot >= u32(lz::LowBitsSlot) ? lowBits[v & 15] : 0);
  }
  // Cost of (len, dist) in state s; ~0u when no code carries it.
  u32 match(const LzMatchState& s, u32 len, u32 dist) const {
    int slot = 0;
    switch (classifyMatch(s, len, dist, &slot)) {
      case MatchCode::LastMatch:
        return lastMatch;
      case MatchCode::Recent:
        return recent[slot] + recentLength[len - lz::RepeatMinLength];
      case MatchCode::Short:
        return shortDistance[dist - 1];
      case MatchCode::Long:
        return longLength[len - longMinLength(dist)] + longDistance(dist);
      case MatchCode::Invalid:
        break;
    }
    return ~0u;
  }
};

}  // namespace zoq
