// MatchFinder: hash chains over the encoder's window. Positions are absolute byte
// counts since the encoder started (1 = first byte); chains link each position to the
// previous one with the same 3-byte hash, a 2-byte table keeps the latest position of
// each byte pair for length-2 matches. Memory: 4 bytes per window position (16 MB)
// plus 8 bytes per hash slot plus 256 KB.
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
  // depth: candidates tried per position; nice: a match this long ends the search;
  // hashBytes: 3, or 4 for fewer false candidates where speed matters more than the
  // 3-byte matches (those then come only from hash collisions and the 2-byte table).
  bool init(int hashBits, int depth, u32 nice, int hashBytes = 3);
  static u64 memoryFor(int hashBits);
  // The bytes: position p is at window[p - base].
  void setWindow(const u8* window, u32 base) {
    bytes = window;
    windowBase = base;
  }
  // Matches at pos of at most maxLen bytes (maxLen <= bytes available; none when
  // fewer than 4 bytes are left), from positions
  // not below lowest and less than the window size back, with lengths rising and each
  // the nearest of its length; a length-2 match only within 256 bytes. Inserts pos.
  int find(u32 pos, u32 maxLen, u32 lowest, Match* out);
  // Inserts pos without searching (4 bytes must be available).
  void insert(u32 pos);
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

  std::unique_ptr<u32[]> head;
  // The 4 bytes at each head position: a false candidate at the head of a chain is
  // rejected without touching the window, far away in memory.
  std::unique_ptr<u32[]> headBytes;
  std::unique_ptr<u32[]> chain;  // by position modulo the window size
  std::unique_ptr<u32[]> head2;  // by the two bytes at a position
  const u8* bytes = nullptr;
  u32 windowBase = 0;
  u32 hashSize = 0;
  int shift = 0;
  u32 hashMask = 0xFFFFFF;  // the bytes hashed, little-endian
  int depth = 0;
  u32 nice = 0;
};

}  // namespace zoq
