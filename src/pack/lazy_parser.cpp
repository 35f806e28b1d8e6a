/*
 * Parses LZ tokens greedily with one step of lookahead: parse walks positions, asking best for the
 * choice with the most estimated bits saved among the finder's two longest matches and the recent
 * distances. A literal goes out when nothing saves bits; otherwise a better choice one byte later
 * wins over the current one. Taking a match inserts its covered positions into the finder, limited
 * by insertEnd, and advances the match state that best prices the next position with.
 */
#include "pack/lazy_parser.h"

namespace zoq {

namespace {

// Misses in a row before skipping begins.
constexpr u32 SkipAfter = 128;
constexpr u32 MaxSkip = 7;

}  // namespace

LazyParser::Choice LazyParser::best(const ParseWindow& w, u32 pos, const LzMatchState& st,
                                    const LzPrices& prices) {
  Choice c{0, 0, 0};
  const u32 maxLen = w.maxLength(pos);
  const i32 lit = i32(prices.averageLiteral);
  auto consider = [&](u32 len, u32 dist) {
    const u32 price = prices.match(st, len, dist);
    if (price == ~0u) return;
    // Bits saved: the literals the match replaces, at the average literal price, less the match's
    // price.
    const i32 gain = i32(len) * lit - i32(price);
    if (gain > c.gain || (gain == c.gain && len > c.len)) c = Choice{len, dist, gain};
  };
  Match matches[MaxMatchesPerPosition];
  const int n = w.finder->find(pos, maxLen, w.lowest, matches);
  // Only the last two matches, the longest the finder returned, are tried.
  for (int i = n - 1; i >= 0 && i >= n - 2; i--) {
    u32 len = matches[i].len;
    const u32 dist = matches[i].dist;
    if (len > longMaxLength(dist)) len = longMaxLength(dist);
    if (len == 2 || len >= longMinLength(dist)) consider(len, dist);
  }
  if (maxLen >= 2)
    for (int r = 0; r < lz::RecentDistanceCount; r++) {
      const u32 d = st.recent[r];
      if (!w.reachable(pos, d)) continue;
      const u32 len = w.finder->matchLength(
          pos, pos - d, r == 0 ? maxLen : (maxLen < RecentMaxLength ? maxLen : RecentMaxLength));
      if (len < 2) continue;
      // Recent-distance lengths are capped at RecentMaxLength except when the distance-0 length
      // equals lastLength.
      consider(len > RecentMaxLength && !(r == 0 && len == st.lastLength) ? RecentMaxLength : len, d);
      if (r == 0 && st.lastLength >= 2 && len >= st.lastLength) consider(st.lastLength, d);
    }
  return c;
}

u32 LazyParser::parse(const ParseWindow& w, u32 from, u32 to, LzMatchState& st, const LzPrices& prices,
                      std::vector<LzToken>& out) {
  u32 pos = from;
  Choice cur = best(w, pos, st, prices);
  u32 misses = 0;  // positions in a row without a match
  while (pos < to) {
    if (cur.gain <= 0) {
      out.push_back(literalToken(w.at(pos)));
      pos++;
      // Data that does not match (packed or random bytes) is searched ever more
      // sparsely: the positions stepped over are neither searched nor inserted.
      if (++misses > SkipAfter) {
        // Skipping grows by one every 32 misses: 161 misses skip one extra byte, 352 or more skip
        // MaxSkip.
        u32 skip = (misses - SkipAfter) >> 5;
        if (skip > MaxSkip) skip = MaxSkip;
        for (; skip > 0 && pos < to; skip--) {
          out.push_back(literalToken(w.at(pos)));
          pos++;
        }
      }
      if (pos < to) cur = best(w, pos, st, prices);
      continue;
    }
    misses = 0;
    if (cur.len < lazyLimit && pos + 1 < to) {
      const Choice next = best(w, pos + 1, st, prices);
      if (next.gain > cur.gain) {
        out.push_back(literalToken(w.at(pos)));
        pos++;
        cur = next;
        continue;
      }
      // Both pos and pos + 1 have been passed to best, so the insertion starts after them.
      w.insertRange(pos + 2, pos + insertEnd(cur.len));
    } else {
      w.insertRange(pos + 1, pos + insertEnd(cur.len));
    }
    out.push_back(matchToken(cur.len, cur.dist));
    advanceMatch(st, st, cur.len, cur.dist);
    pos += cur.len;
    if (pos < to) cur = best(w, pos, st, prices);
  }
  return pos;
}

}  // namespace zoq
