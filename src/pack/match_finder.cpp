#include "pack/match_finder.h"

#include <string.h>

#include <new>

namespace zoq {

namespace {

constexpr u32 PairSlots = 0x10000;
constexpr u32 ChainMask = lz::WindowMask;

inline u64 load64(const u8* p) {
  u64 v;
  memcpy(&v, p, 8);
  return v;
}

}  // namespace

u64 MatchFinder::memoryFor(int hashBits) {
  return (u64(1) << hashBits) * 8 + u64(lz::WindowSize) * 4 + PairSlots * 4;
}

bool MatchFinder::init(int hashBits, int searchDepth, u32 niceLength, int hashBytes) {
  hashMask = hashBytes >= 4 ? 0xFFFFFFFFu : 0xFFFFFFu;
  hashSize = u32(1) << hashBits;
  shift = 32 - hashBits;
  depth = searchDepth;
  nice = niceLength;
  head.reset(new (std::nothrow) u32[hashSize]);
  headBytes.reset(new (std::nothrow) u32[hashSize]);
  chain.reset(new (std::nothrow) u32[lz::WindowSize]);
  head2.reset(new (std::nothrow) u32[PairSlots]);
  if (!head || !headBytes || !chain || !head2) return false;
  memset(head.get(), 0, hashSize * sizeof(u32));
  memset(headBytes.get(), 0, hashSize * sizeof(u32));
  memset(head2.get(), 0, PairSlots * sizeof(u32));
  // chain entries are read only for positions found in head, which were written first.
  return true;
}

u32 MatchFinder::matchLength(u32 a, u32 b, u32 limit) const {
  const u8* p = bytes + (a - windowBase);
  const u8* q = bytes + (b - windowBase);
  u32 len = 0;
  while (len + 8 <= limit) {
    const u64 x = load64(p + len) ^ load64(q + len);
    if (x != 0) return len + u32(__builtin_ctzll(x) >> 3);
    len += 8;
  }
  while (len < limit && p[len] == q[len]) len++;
  return len;
}

void MatchFinder::insert(u32 pos) {
  const u8* p = bytes + (pos - windowBase);
  const u32 h = hash(p);
  chain[pos & ChainMask] = head[h];
  head[h] = pos;
  memcpy(&headBytes[h], p, 4);
  head2[u32(p[0]) | u32(p[1]) << 8] = pos;
}

int MatchFinder::find(u32 pos, u32 maxLen, u32 lowest, Match* out) {
  if (maxLen < 4) return 0;
  const u8* p = bytes + (pos - windowBase);
  const u32 h = hash(p);
  u32 cur = head[h];
  u32 here, there = headBytes[h];
  memcpy(&here, p, 4);
  chain[pos & ChainMask] = cur;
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
  const u32 oldest = pos > lz::WindowSize ? pos - lz::WindowSize + 1 : 1;
  const u32 floor = lowest > oldest ? lowest : oldest;
  if (cur != 0 && ((here ^ there) & hashMask) != 0) {
    // The head differs in the bytes hashed: a collision, skipped unread.
    cur = chain[cur & ChainMask] < cur && depth > 1 ? chain[cur & ChainMask] : 0;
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
    const u32 next = chain[cur & ChainMask];
    if (next >= cur) break;
    cur = next;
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
  shiftDown(chain.get(), lz::WindowSize);
}

}  // namespace zoq
