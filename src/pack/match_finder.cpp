#include "pack/match_finder.h"

#include <string.h>

#include <new>

namespace zoq {

namespace {

constexpr u32 PairSlots = 0x10000;
constexpr u32 TripleBits = 16;
constexpr u32 ChainMask = lz::WindowMask;

inline u64 load64(const u8* p) {
  u64 v;
  memcpy(&v, p, 8);
  return v;
}

// Length of the common prefix of p and q, known to be at least len, at most limit.
inline u32 commonLength(const u8* p, const u8* q, u32 len, u32 limit) {
  while (len + 8 <= limit) {
    const u64 x = load64(p + len) ^ load64(q + len);
    if (x != 0) return len + u32(__builtin_ctzll(x) >> 3);
    len += 8;
  }
  while (len < limit && p[len] == q[len]) len++;
  return len;
}

// The lowest position a match at pos may start from: within the window, not below lowest.
inline u32 reachFloor(u32 pos, u32 lowest) {
  const u32 oldest = pos > lz::WindowSize ? pos - lz::WindowSize + 1 : 1;
  return lowest > oldest ? lowest : oldest;
}

inline u32 hash3(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return ((v & 0xFFFFFF) * 2654435761u) >> (32 - TripleBits);
}

}  // namespace

u64 MatchFinder::memoryFor(int hashBits, int hashBytes, Search kind) {
  const u64 slots = u64(1) << hashBits;
  if (kind == Search::HashChains) return slots * 8 + u64(lz::WindowSize) * 4 + PairSlots * 4;
  const u64 triples = hashBytes >= 4 ? (u64(1) << TripleBits) * 4 : 0;
  return slots * 4 + u64(lz::WindowSize) * 8 + PairSlots * 4 + triples;
}

bool MatchFinder::init(int hashBits, int searchDepth, u32 niceLength, int hashBytes, Search kind) {
  search = kind;
  const bool tree = kind == Search::BinaryTrees;
  hashMask = hashBytes >= 4 ? 0xFFFFFFFFu : 0xFFFFFFu;
  hashSize = u32(1) << hashBits;
  shift = 32 - hashBits;
  depth = searchDepth;
  nice = niceLength;
  lastLowest = 1;
  head.reset(new (std::nothrow) u32[hashSize]);
  headBytes.reset(tree ? nullptr : new (std::nothrow) u32[hashSize]);
  links.reset(new (std::nothrow) u32[tree ? 2 * lz::WindowSize : lz::WindowSize]);
  head2.reset(new (std::nothrow) u32[PairSlots]);
  head3.reset(tree && hashBytes >= 4 ? new (std::nothrow) u32[u32(1) << TripleBits] : nullptr);
  if (!head || (!tree && !headBytes) || !links || !head2 || (tree && hashBytes >= 4 && !head3)) return false;
  memset(head.get(), 0, hashSize * sizeof(u32));
  if (headBytes) memset(headBytes.get(), 0, hashSize * sizeof(u32));
  memset(head2.get(), 0, PairSlots * sizeof(u32));
  if (head3) memset(head3.get(), 0, (u32(1) << TripleBits) * sizeof(u32));
  // links are read only for positions found in head, which were written first.
  return true;
}

u32 MatchFinder::matchLength(u32 a, u32 b, u32 limit) const {
  return commonLength(bytes + (a - windowBase), bytes + (b - windowBase), 0, limit);
}

void MatchFinder::insert(u32 pos, u32 maxLen) {
  if (search == Search::BinaryTrees) {
    const u8* p = bytes + (pos - windowBase);
    head2[u32(p[0]) | u32(p[1]) << 8] = pos;
    if (head3) head3[hash3(p)] = pos;
    walkTree<false>(pos, maxLen < nice ? maxLen : nice, reachFloor(pos, lastLowest), 0, nullptr, 0);
    return;
  }
  const u8* p = bytes + (pos - windowBase);
  const u32 h = hash(p);
  links[pos & ChainMask] = head[h];
  head[h] = pos;
  memcpy(&headBytes[h], p, 4);
  head2[u32(p[0]) | u32(p[1]) << 8] = pos;
}

int MatchFinder::find(u32 pos, u32 maxLen, u32 lowest, Match* out) {
  if (maxLen < 4) return 0;
  return search == Search::BinaryTrees ? findInTree(pos, maxLen, lowest, out)
                                       : findInChain(pos, maxLen, lowest, out);
}

int MatchFinder::findInChain(u32 pos, u32 maxLen, u32 lowest, Match* out) {
  const u8* p = bytes + (pos - windowBase);
  const u32 h = hash(p);
  u32 cur = head[h];
  u32 here, there = headBytes[h];
  memcpy(&here, p, 4);
  links[pos & ChainMask] = cur;
  head[h] = pos;
  headBytes[h] = here;
  const u32 pair = u32(p[0]) | u32(p[1]) << 8;
  const u32 near = head2[pair];
  head2[pair] = pos;

  int n = 0;
  u32 best = 1;
  if (near != 0 && near >= lowest && pos - near <= 256) {
    best = matchLength(pos, near, maxLen);
    out[n++] = Match{best, pos - near};
    if (best >= nice || best == maxLen) return n;
  }
  const u32 floor = reachFloor(pos, lowest);
  if (cur != 0 && ((here ^ there) & hashMask) != 0) {
    // The head differs in the bytes hashed: a collision, skipped unread.
    cur = links[cur & ChainMask] < cur && depth > 1 ? links[cur & ChainMask] : 0;
  }
  for (int tries = depth; tries > 0 && cur >= floor && cur != 0; tries--) {
    const u8* q = bytes + (cur - windowBase);
    if (q[best] == p[best] && q[0] == p[0] && q[1] == p[1]) {
      const u32 len = matchLength(pos, cur, maxLen);
      if (len > best) {
        best = len;
        out[n++] = Match{len, pos - cur};
        if (len >= nice || len == maxLen || n == MaxMatchesPerPosition) break;
      }
    }
    const u32 next = links[cur & ChainMask];
    if (next >= cur) break;
    cur = next;
  }
  return n;
}

int MatchFinder::findInTree(u32 pos, u32 maxLen, u32 lowest, Match* out) {
  // Stored only when it changes: the parser reads this object's window fields from
  // another thread while this one searches.
  if (lastLowest != lowest) lastLowest = lowest;
  const u8* p = bytes + (pos - windowBase);
  const u32 floor = reachFloor(pos, lowest);
  const u32 pair = u32(p[0]) | u32(p[1]) << 8;
  const u32 near = head2[pair];
  head2[pair] = pos;
  int n = 0;
  u32 best = 1;
  if (near >= floor && pos - near <= 256) {
    best = matchLength(pos, near, maxLen);
    out[n++] = Match{best, pos - near};
  }
  if (head3) {
    const u32 h3 = hash3(p);
    const u32 three = head3[h3];
    head3[h3] = pos;
    if (three >= floor) {
      const u8* q = bytes + (three - windowBase);
      if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
        const u32 len = matchLength(pos, three, maxLen);
        if (len > best) {
          best = len;
          out[n++] = Match{len, pos - three};
        }
      }
    }
  }
  const u32 limit = maxLen < nice ? maxLen : nice;
  n = walkTree<true>(pos, limit, floor, best, out, n);
  // A match that reached the nice length goes on as far as it can.
  if (n > 0 && out[n - 1].len == limit && limit < maxLen)
    out[n - 1].len = matchLength(pos, pos - out[n - 1].dist, maxLen);
  return n;
}

// The new position becomes the root. Walking down from the old root, each node goes to
// the new root's smaller or larger subtree by how its bytes compare; `smaller` is the
// link where the next smaller node goes, the larger child of the last node put there
// (or the root's own smaller link), likewise `larger`. Every node below a link shares
// with pos at least the bytes it shared with the node the link leaves, so a comparison
// starts after the lesser of the two.
template <bool Collect>
int MatchFinder::walkTree(u32 pos, u32 limit, u32 floor, u32 best, Match* out, int n) {
  const u8* p = bytes + (pos - windowBase);
  const u32 h = hash(p);
  u32 cur = head[h];
  head[h] = pos;
  if (limit > 4) {
    // The next position's walk starts at its root: fetched while this walk goes on.
    const u32 next = head[hash(p + 1)];
    __builtin_prefetch(&links[2 * (next & lz::WindowMask)]);
    if (next >= windowBase) __builtin_prefetch(bytes + (next - windowBase));
  }
  u32* smaller = &links[2 * (pos & lz::WindowMask)];
  u32* larger = smaller + 1;
  u32 lenSmaller = 0, lenLarger = 0;
  for (int cycles = depth;; cycles--) {
    if (cur < floor || cycles == 0) {
      // Nodes out of reach (or past the depth) and all older ones under them are dropped.
      *smaller = *larger = 0;
      break;
    }
    u32* node = &links[2 * (cur & lz::WindowMask)];
    const u8* q = bytes + (cur - windowBase);
    u32 len = lenSmaller < lenLarger ? lenSmaller : lenLarger;
    // The walk goes on to one of the two children: their links are fetched while the
    // bytes here are compared.
    __builtin_prefetch(&links[2 * (node[0] & lz::WindowMask)]);
    __builtin_prefetch(&links[2 * (node[1] & lz::WindowMask)]);
    if (q[len] == p[len]) {
      len = commonLength(p, q, len + 1, limit);
      if (Collect && len > best) {
        best = len;
        if (n == MaxMatchesPerPosition) n--;  // the longest is worth more than the one before
        out[n++] = Match{len, pos - cur};
      }
      if (len >= limit) {
        // As far as the tree orders, cur is pos: pos takes its place and its subtrees.
        *smaller = node[0];
        *larger = node[1];
        break;
      }
    }
    if (q[len] < p[len]) {
      *smaller = cur;
      smaller = &node[1];
      cur = *smaller;
      lenSmaller = len;
    } else {
      *larger = cur;
      larger = &node[0];
      cur = *larger;
      lenLarger = len;
    }
  }
  return n;
}

void MatchFinder::rebase(u32 delta) {
  // delta is a multiple of the window size, so every position keeps its chain slot.
  auto shiftDown = [delta](u32* v, u32 count) {
    for (u32 i = 0; i < count; i++) v[i] = v[i] > delta ? v[i] - delta : 0;
  };
  shiftDown(head.get(), hashSize);
  shiftDown(head2.get(), PairSlots);
  shiftDown(links.get(), search == Search::BinaryTrees ? 2 * lz::WindowSize : lz::WindowSize);
  if (head3) shiftDown(head3.get(), u32(1) << TripleBits);
  lastLowest = lastLowest > delta ? lastLowest - delta : 1;
}

}  // namespace zoq
