// MatchFinder: earlier occurrences of the bytes at a position of the encoder's window.
// Positions are absolute byte counts since the encoder started (1 = first byte); the
// per-position tables are indexed by position modulo the window size, so an entry is
// overwritten by the position one window later, when it is out of reach anyway. A
// 2-byte table keeps the latest position of each byte pair for length-2 matches.
// Two ways to search:
//  - hash chains: each position links to the previous one with the same hash; depth
//    candidates are tried in order, nearest first. Memory: 4 bytes per window position
//    (16 MB) plus 8 bytes per hash slot plus 256 KB.
//  - binary trees: each hash slot roots a tree of the positions with that hash, ordered
//    by the bytes that follow them, newest at the root (every position searched or
//    inserted becomes the root of its tree; the walk down re-links the nodes it meets
//    into its two subtrees). The walk meets, for every length, the nearest position
//    matching that long, so a few dozen steps reach across the whole window, where a
//    chain of as many steps covers only the latest candidates. Two child links per
//    position: 8 bytes per window position (32 MB) plus 4 bytes per hash slot plus
//    256 KB, and with 4-byte roots 256 KB more for a table of 3-byte matches.
#pragma once

#include <string.h>

#include <memory>

#include "fs/base.h"
#include "unpack/lz_tables.h"

namespace zoq {

struct Match {
  u32 len;
  u32 dist;
};

// find() never returns more than this many matches.
constexpr int MaxMatchesPerPosition = 48;

class MatchFinder {
 public:
  enum class Search { HashChains, BinaryTrees };
  // depth: chain candidates or tree nodes tried per position; nice: a match this long
  // ends the search (a tree orders its nodes by at most this many bytes); hashBytes: 3,
  // or 4 for fewer false candidates, where the 3-byte matches then come from hash
  // collisions and the 2-byte table (chains) or from a table of their own (trees).
  bool init(int hashBits, int depth, u32 nice, int hashBytes = 3, Search search = Search::HashChains);
  static u64 memoryFor(int hashBits, int hashBytes = 3, Search search = Search::HashChains);
  // The bytes: position p is at window[p - base].
  void setWindow(const u8* window, u32 base) {
    bytes = window;
    windowBase = base;
  }
  // Matches at pos of at most maxLen bytes (maxLen <= bytes available; none when
  // fewer than 4 bytes are left), from positions
  // not below lowest and less than the window size back, with lengths rising and each
  // the nearest of its length; a length-2 match only within 256 bytes. Inserts pos.
  // lowest never falls between calls (a tree drops the positions below it).
  int find(u32 pos, u32 maxLen, u32 lowest, Match* out);
  // Inserts pos without searching; maxLen as for find, at least 4.
  void insert(u32 pos, u32 maxLen);
  // Subtracts delta, a multiple of the window size, from every stored position
  // (positions at or below it become 0, "none").
  void rebase(u32 delta);
  // Length of the common prefix of positions a and b (b < a), at most limit.
  u32 matchLength(u32 a, u32 b, u32 limit) const;

 private:
  u32 hash(const u8* p) const {
    u32 v;
    memcpy(&v, p, 4);
    return ((v & hashMask) * 2654435761u) >> shift;
  }
  int findInChain(u32 pos, u32 maxLen, u32 lowest, Match* out);
  int findInTree(u32 pos, u32 maxLen, u32 lowest, Match* out);
  // Puts pos at the root of its tree; with Collect, adds the matches longer than best
  // to out[0..n) and returns the new count.
  template <bool Collect>
  int walkTree(u32 pos, u32 limit, u32 floor, u32 best, Match* out, int n);

  Search search = Search::HashChains;
  std::unique_ptr<u32[]> head;  // chain heads or tree roots, by hash
  // Chains: the 4 bytes at each head position, so a false candidate at the head of a
  // chain is rejected without touching the window, far away in memory.
  std::unique_ptr<u32[]> headBytes;
  // Chains: one link per position; trees: two, the smaller and the larger subtree.
  std::unique_ptr<u32[]> links;
  std::unique_ptr<u32[]> head2;  // by the two bytes at a position
  std::unique_ptr<u32[]> head3;  // trees with 4-byte roots: by a hash of 3 bytes
  const u8* bytes = nullptr;
  u32 windowBase = 0;
  u32 hashSize = 0;
  int shift = 0;
  u32 hashMask = 0xFFFFFF;  // the bytes hashed, little-endian
  int depth = 0;
  u32 nice = 0;
  u32 lastLowest = 1;  // of the last find, for the walks of insert
};

}  // namespace zoq
