// OptimalParser: the best levels. Over a chunk of positions it finds the cheapest way
// to send the bytes as literals, matches at the finder's distances, recent-distance
// matches, the last match again and short matches, priced with the code lengths of
// recent tables; each node of the search keeps the decoder's match memory of its path.
// A match followed by one literal and a match at the same distance is also tried as a
// single step, since the path it gives may not be the cheapest to the literal's end.
// With two passes the chunk is parsed again with prices fitted to the first result,
// reusing the matches found (kept in a pool, so the second pass does no searching).
// Memory: 8 MB of match pool, 0.5 MB of per-position indexes, 0.2 MB of nodes.
#pragma once

#include <memory>

#include "pack/parse_window.h"

namespace zoq {

class OptimalParser {
 public:
  bool init(u32 niceLength, int passCount);
  static u64 memoryUse();
  // Parses from `from` until at least `to` (fewer positions when the match pool is
  // full); returns the position reached. prices: in, those to start with; out, those of
  // the last pass.
  u32 parse(const ParseWindow& w, u32 from, u32 to, LzMatchState& st, LzPrices& prices,
            std::vector<LzToken>& out);

  // Most positions one call parses.
  static constexpr u32 ChunkPositions = 1 << 16;

 private:
  struct Node {
    u32 price;
    u32 from;  // node index the step starts at
    u32 len;   // 1: literal
    u32 dist;
    u32 then;  // > 0: the match is followed by a literal and then bytes at the same distance
    LzMatchState st;
  };
  u32 runPass(const ParseWindow& w, u32 from, u32 to, LzMatchState& st, const LzPrices& prices, bool search,
              std::vector<LzToken>& out);
  int matchesAt(const ParseWindow& w, u32 rel, u32 pos, bool search, const Match** list);
  void backtrack(const ParseWindow& w, u32 start, u32 end, std::vector<LzToken>& out);

  u32 nice = 0;
  int passes = 1;
  std::unique_ptr<Match[]> pool;
  std::unique_ptr<u32[]> poolStart;  // by position - chunk start
  std::unique_ptr<u8[]> poolCount;
  std::unique_ptr<Node[]> nodes;
  u32 poolUsed = 0;
  u32 quiet = 0;  // positions in a row where the finder found nothing
  std::vector<LzToken> reversed;
};

}  // namespace zoq
