// What the parsers hand to the block coder: literals and (length, distance) matches,
// and the one rule that picks the code of a match from the distances the decoder
// remembers. Parsers price matches by the same rule, so what they price is what is sent.
#pragma once

#include "fs/base.h"
#include "unpack/lz_tables.h"

namespace zoq {

struct LzToken {
  u32 dist;  // 0: a literal; for a filter record, where its bytes start
  u16 len;   // 0: a filter record (symbol 257 and the record's bytes)
  u8 literal;
};

inline LzToken literalToken(u8 c) {
  return LzToken{0, 1, c};
}
inline LzToken matchToken(u32 len, u32 dist) {
  return LzToken{dist, u16(len), 0};
}

// The decoder's match memory: recent distances, most recent first, and the last match
// (symbol 258). Both survive table blocks and solid entries; a non-solid entry clears them.
struct LzMatchState {
  u32 recent[lz::RecentDistanceCount] = {};
  u32 lastLength = 0;  // the last match's distance is always recent[0]
};

enum class MatchCode : u8 { Invalid, LastMatch, Recent, Short, Long };

// Bonus length of a long-coded match at this distance.
inline u32 longDistanceBonus(u32 dist) {
  return u32(dist >= lz::LongDistance1) + u32(dist >= lz::LongDistance2);
}
inline u32 longMinLength(u32 dist) {
  return lz::MatchMinLength + longDistanceBonus(dist);
}
inline u32 longMaxLength(u32 dist) {
  return lz::MatchMinLength + 255 + longDistanceBonus(dist);
}
constexpr u32 RecentMaxLength = lz::RepeatMinLength + 255;  // 257
constexpr u32 ShortMaxDistance = 256;

// Which code carries (len, dist) in state s; `slot` receives the recent-distance index.
inline MatchCode classifyMatch(const LzMatchState& s, u32 len, u32 dist, int* slot) {
  if (dist == 0 || dist > lz::WindowSize || len < 2) return MatchCode::Invalid;
  if (dist == s.recent[0] && len == s.lastLength) return MatchCode::LastMatch;
  if (len <= RecentMaxLength)
    for (int k = 0; k < lz::RecentDistanceCount; k++)
      if (s.recent[k] == dist) {
        *slot = k;
        return MatchCode::Recent;
      }
  if (len == lz::ShortMatchLength && dist <= ShortMaxDistance) return MatchCode::Short;
  if (len >= longMinLength(dist) && len <= longMaxLength(dist)) return MatchCode::Long;
  return MatchCode::Invalid;
}

// The state after sending a match with the given code, as the decoder updates it.
inline void applyMatch(LzMatchState& s, MatchCode code, int slot, u32 len, u32 dist) {
  switch (code) {
    case MatchCode::LastMatch:
    case MatchCode::Invalid:
      return;
    case MatchCode::Recent:
      for (int k = slot; k > 0; k--) s.recent[k] = s.recent[k - 1];
      s.recent[0] = dist;
      break;
    case MatchCode::Short:
    case MatchCode::Long:
      for (int k = lz::RecentDistanceCount - 1; k > 0; k--) s.recent[k] = s.recent[k - 1];
      s.recent[0] = dist;
      break;
  }
  s.lastLength = len;
}

// The state after sending (len, dist) by the code classifyMatch picks from `before`.
inline void advanceMatch(LzMatchState& after, const LzMatchState& before, u32 len, u32 dist) {
  int slot = 0;
  const MatchCode code = classifyMatch(before, len, dist, &slot);
  applyMatch(after, code, slot, len, dist);
}

// Slots of the length and distance alphabets.
inline u32 lengthSlot(u32 value) {  // value 0..255
  u32 slot = value < 8 ? value : 0;
  if (value >= 8) {
    int top = 31 - __builtin_clz(value);  // 3..7
    slot = 8 + (u32(top) - 3) * 4 + ((value >> (top - 2)) & 3);
  }
  return slot;
}
inline u32 distanceSlot(u32 value) {  // value = distance - 1, below WindowSize
  if (value < 4) return value;
  if (value < 0x20000) {
    int top = 31 - __builtin_clz(value);
    return u32(2 * top) + ((value >> (top - 1)) & 1);
  }
  if (value < 0x100000) return 34 + ((value - 0x20000) >> 16);
  return 48 + ((value - 0x100000) >> 18);
}
inline u32 shortDistanceIndex(u32 value) {  // value = distance - 1, below 256
  int i = lz::ShortDistanceCount - 1;
  while (lz::ShortDistanceBase[i] > value) i--;
  return u32(i);
}

}  // namespace zoq
