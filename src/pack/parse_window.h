// What a parser sees of the encoder's window: the bytes, where valid data ends, the
// oldest position a match may reach (the start of a non-solid entry) and the finder.
#pragma once

#include <vector>

#include "pack/lz_prices.h"
#include "pack/match_finder.h"

namespace zoq {

struct ParseWindow {
  MatchFinder* finder;
  const u8* bytes;  // position p at bytes[p - base]
  u32 base;
  u32 dataEnd;  // first position with no data
  u32 lowest;   // first position a match may copy from
  u8 at(u32 pos) const { return bytes[pos - base]; }
  u32 available(u32 pos) const { return dataEnd - pos; }
  // Longest match length the format allows from pos, within the data.
  u32 maxLength(u32 pos) const {
    const u32 a = available(pos);
    return a < lz::MaxMatchLength ? a : lz::MaxMatchLength;
  }
  // Whether a match at pos may use distance dist.
  bool reachable(u32 pos, u32 dist) const {
    return dist != 0 && dist <= pos - lowest && dist < lz::WindowSize;
  }
  // Inserts positions [from, to) into the finder where four bytes are there to hash.
  void insertRange(u32 from, u32 to) const {
    for (u32 p = from; p < to && p + 4 <= dataEnd; p++) finder->insert(p, maxLength(p));
  }
};

}  // namespace zoq
