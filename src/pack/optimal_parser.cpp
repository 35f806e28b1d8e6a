// Each pass walks the positions in order. A segment of the search ends where no match
// priced so far reaches past the current position (every path goes through it), at a
// match of the nice length (taken at once, its bytes skipped), or after MaxSegment
// positions. Which positions are searched depends only on the finder's matches, not on
// prices, so the search walks them by itself ahead of the passes, which read the pool.
#include "pack/optimal_parser.h"

#include <string.h>

#include <new>

namespace zoq {

namespace {

constexpr u32 PoolCapacity = 1 << 20;
constexpr u32 MaxSegment = 4096;
constexpr u32 NodeCount = MaxSegment + lz::MaxMatchLength + 1;
constexpr u32 Infinite = ~0u;
constexpr u32 QuietLimit = 256;

// Whether the two bytes at pos are those dist back (both in the data): most recent
// distances fail here, before the call that measures the whole length.
inline bool twoBytesMatch(const ParseWindow& w, u32 pos, u32 dist) {
  u16 a, b;
  memcpy(&a, w.bytes + (pos - w.base), 2);
  memcpy(&b, w.bytes + (pos - dist - w.base), 2);
  return a == b;
}

}  // namespace

u64 OptimalParser::memoryUse(int poolCount) {
  const u64 pool = u64(PoolCapacity) * sizeof(Match) + u64(ChunkPositions + lz::MaxMatchLength) * 5;
  return pool * u64(poolCount) + NodeCount * sizeof(Node);
}

bool OptimalParser::init(u32 niceLength, int passCount, int poolCount) {
  nice = niceLength;
  passes = passCount;
  for (int i = 0; i < 2; i++) {
    MatchPool& mp = pools[i];
    if (i >= poolCount) {
      mp.matches.reset();
      mp.start.reset();
      mp.count.reset();
      continue;
    }
    mp.matches.reset(new (std::nothrow) Match[PoolCapacity]);
    mp.start.reset(new (std::nothrow) u32[ChunkPositions + lz::MaxMatchLength]);
    mp.count.reset(new (std::nothrow) u8[ChunkPositions + lz::MaxMatchLength]);
    if (!mp.matches || !mp.start || !mp.count) return false;
  }
  nodes.reset(new (std::nothrow) Node[NodeCount]);
  return nodes != nullptr;
}

// The positions the first pass visits: each one in turn, but a match of the nice length
// is taken at once, its bytes inserted unsearched; the chunk ends early where the pool
// might not hold the next position's matches.
u32 OptimalParser::search(const ParseWindow& window, u32 from, u32 to, int pool) {
  if (to - from > ChunkPositions) to = from + ChunkPositions;
  MatchPool& mp = pools[pool];
  // Everything the loop reads or counts stays in locals: the passes run on another
  // thread over objects next to these, and a cache line shared with them would keep
  // moving between the two.
  const ParseWindow w = window;
  Match* const matches = mp.matches.get();
  u32* const start = mp.start.get();
  u8* const count = mp.count.get();
  const u32 niceLength = nice;
  u32 used = 0, quietRun = quiet;
  u32 pos = from;
  while (pos < to && used + MaxMatchesPerPosition <= PoolCapacity) {
    const u32 rel = pos - from;
    start[rel] = used;
    // After many positions without a match only every fourth one is searched.
    const bool skip = quietRun >= QuietLimit && (pos & 3) != 0;
    const int n = skip ? 0 : w.finder->find(pos, w.maxLength(pos), w.lowest, matches + used);
    quietRun = n == 0 ? quietRun + 1 : 0;
    count[rel] = u8(n);
    used += u32(n);
    if (n > 0 && matches[used - 1].len >= niceLength) {
      const Match& m = matches[used - 1];
      const u32 len = m.len < longMaxLength(m.dist) ? m.len : longMaxLength(m.dist);
      w.insertRange(pos + 1, pos + len);
      pos += len;
      continue;
    }
    pos++;
  }
  quiet = quietRun;
  mp.used = used;
  mp.from = from;
  mp.reached = pos;
  return pos;
}

void OptimalParser::backtrack(const ParseWindow& w, u32 start, u32 end, std::vector<LzToken>& out) {
  reversed.clear();
  for (u32 k = end; k > 0; k = nodes[k].from) {
    const Node& n = nodes[k];
    if (n.then > 0) {
      reversed.push_back(matchToken(n.then, n.dist));
      reversed.push_back(literalToken(w.at(start + n.from + n.len)));
    }
    reversed.push_back(n.dist == 0 ? literalToken(w.at(start + n.from)) : matchToken(n.len, n.dist));
  }
  for (size_t i = reversed.size(); i-- > 0;) out.push_back(reversed[i]);
}

u32 OptimalParser::runPass(const ParseWindow& w, const MatchPool& mp, LzMatchState& st,
                           const LzPrices& prices, std::vector<LzToken>& out) {
  const u32 from = mp.from, to = mp.reached;
  u32 pos = from;
  u32 touched = NodeCount - 1;  // nodes that may hold prices of an earlier segment
  while (pos < to) {
    // One segment from pos.
    nodes[0].price = 0;
    nodes[0].st = st;
    u32 lenEnd = 1;
    for (u32 k = 1; k <= touched; k++) nodes[k].price = Infinite;
    u32 k = 0;
    u32 cut = 0;
    bool takeNice = false;
    Match niceMatch{0, 0};
    for (;;) {
      const u32 p = pos + k;
      if (k > 0 && (k >= lenEnd || k >= MaxSegment || p >= to)) {
        cut = k;
        break;
      }
      const Node& node = nodes[k];
      const Match* list = mp.matches.get() + mp.start[p - from];
      const int n = mp.count[p - from];
      if (n > 0 && list[n - 1].len >= nice) {
        cut = k;
        takeNice = true;
        niceMatch = list[n - 1];
        break;
      }
      const u32 maxLen = w.maxLength(p);
      // Literal.
      {
        const u32 price = node.price + prices.literal[w.at(p)];
        Node& next = nodes[k + 1];
        if (price < next.price) {
          next.price = price;
          next.from = k;
          next.len = 1;
          next.dist = 0;
          next.then = 0;
          next.st = node.st;
        }
      }
      // A step from node k to node `end` at `price`: `len` bytes at dist (and, with
      // `then`, a literal and `then` more at dist), its last match sent in state `before`.
      auto settle = [&](u32 end, u32 price, u32 len, u32 dist, u32 then, const LzMatchState& before) {
        Node& next = nodes[end];
        if (price < next.price) {
          next.price = price;
          next.from = k;
          next.len = len;
          next.dist = dist;
          next.then = then;
          next.st = before;
          advanceMatch(next.st, before, then > 0 ? then : len, dist);
        }
        if (end > lenEnd) lenEnd = end;
      };
      auto offer = [&](u32 len, u32 dist, u32 cost) {
        settle(k + len, node.price + cost, len, dist, 0, node.st);
      };
      // A match, the byte that breaks it, and the bytes after that again at the same
      // distance, as one step: the path through it keeps the distance for the second
      // match, where the cheapest path to the literal's end may have another.
      auto offerThen = [&](u32 len, u32 dist, u32 cost) {
        if (len + 3 > maxLen || cost == ~0u) return;
        const u32 at = p + len + 1;
        if (!twoBytesMatch(w, at, dist)) return;
        const u32 then = w.finder->matchLength(at, at - dist, maxLen - len - 1);
        if (then < 2) return;
        LzMatchState mid = node.st;
        advanceMatch(mid, node.st, len, dist);
        const u32 second = prices.match(mid, then, dist);
        if (second == ~0u) return;
        const u32 price = node.price + cost + prices.literal[w.at(p + len)] + second;
        settle(k + len + 1 + then, price, len, dist, then, mid);
      };
      // Recent distances and the last match.
      if (maxLen >= 2)
        for (int r = 0; r < lz::RecentDistanceCount; r++) {
          const u32 d = node.st.recent[r];
          if (!w.reachable(p, d)) continue;
          bool seen = false;
          for (int q = 0; q < r; q++) seen |= node.st.recent[q] == d;
          if (seen || !twoBytesMatch(w, p, d)) continue;
          const u32 len = w.finder->matchLength(p, p - d, maxLen);
          const u32 top = len < RecentMaxLength ? len : RecentMaxLength;
          u32 cost = ~0u;
          for (u32 l = 2; l <= top; l++) {
            cost = prices.match(node.st, l, d);
            offer(l, d, cost);
          }
          if (top >= 2) offerThen(top, d, cost);
          if (r == 0 && node.st.lastLength > top && node.st.lastLength <= len)
            offer(node.st.lastLength, d, prices.lastMatch);
        }
      // The finder's matches: each length at the nearest distance that has it.
      u32 shorter = 1;
      for (int i = 0; i < n; i++) {
        const u32 d = list[i].dist;
        u32 top = list[i].len < maxLen ? list[i].len : maxLen;
        bool recent = false;
        for (int q = 0; q < lz::RecentDistanceCount; q++) recent |= node.st.recent[q] == d;
        if (top > longMaxLength(d)) top = longMaxLength(d);
        u32 l = shorter + 1;
        if (recent && l <= RecentMaxLength) l = RecentMaxLength + 1;  // priced above
        if (l == 2) {
          if (d <= ShortMaxDistance) offer(2, d, prices.shortDistance[d - 1]);
          l = 3;
        }
        const u32 minLen = longMinLength(d);
        if (l < minLen) l = minLen;
        if (l <= top) {
          const u32 distPrice = prices.longDistance(d);
          for (; l <= top; l++) offer(l, d, prices.longLength[l - minLen] + distPrice);
          offerThen(top, d, prices.longLength[top - minLen] + distPrice);
        }
        if (list[i].len > shorter) shorter = list[i].len;
      }
      k++;
    }
    touched = lenEnd > cut + 1 ? lenEnd : cut + 1;
    backtrack(w, pos, cut, out);
    st = nodes[cut].st;
    pos += cut;
    if (takeNice) {
      // The length is the finder's, cut to what a code can carry at its distance, so
      // the positions skipped do not depend on prices; a recent distance as long is
      // usually cheaper to send.
      const u32 len =
          niceMatch.len < longMaxLength(niceMatch.dist) ? niceMatch.len : longMaxLength(niceMatch.dist);
      u32 dist = niceMatch.dist;
      for (int r = 0; r < lz::RecentDistanceCount; r++) {
        const u32 d = st.recent[r];
        if (d != dist && w.reachable(pos, d) && w.finder->matchLength(pos, pos - d, len) == len &&
            prices.match(st, len, d) < prices.match(st, len, dist)) {
          dist = d;
          break;
        }
      }
      out.push_back(matchToken(len, dist));
      advanceMatch(st, st, len, dist);
      pos += len;
    }
  }
  return pos;
}

u32 OptimalParser::parseSearched(const ParseWindow& w, int pool, LzMatchState& st, LzPrices& prices,
                                 std::vector<LzToken>& out) {
  const MatchPool& mp = pools[pool];
  const size_t first = out.size();
  const LzMatchState start = st;
  u32 reached = runPass(w, mp, st, prices, out);
  for (int pass = 1; pass < passes; pass++) {
    LzSymbolStats stats;
    stats.clear();
    LzBlockCoder::countSymbols(out.data() + first, out.size() - first, start, stats);
    stats.freq[lz::SymEndOfBlock]++;
    LzCodeLengths lengths;
    LzBlockCoder::fitLengths(stats, lengths);
    prices.setFrom(lengths);
    out.resize(first);
    st = start;
    reached = runPass(w, mp, st, prices, out);
  }
  return reached;
}

}  // namespace zoq
