// OptimalParser: the best levels. Over a chunk of positions it finds the cheapest way
// to send the bytes as literals, matches at the finder's distances, recent-distance
// matches, the last match again and short matches, priced with the code lengths of
// recent tables; each node of the search keeps the decoder's match memory of its path.
// A match followed by one literal and a match at the same distance is also tried as a
// single step, since the path it gives may not be the cheapest to the literal's end.
// With two passes the chunk is parsed again with prices fitted to the first result.
// The search (the finder over the chunk's positions) comes first and keeps the matches
// in a pool; the passes only read the pool, so the search of the next chunk can run
// on another thread while the passes of this one run.
// Memory: 8.3 MB per match pool (its matches and per-position indexes), one pool, or
// two with the search on its own thread; 0.2 MB of nodes.
#pragma once

#include <memory>

#include "pack/parse_window.h"

namespace zoq {

class OptimalParser {
 public:
  // pools: 1, or 2 to search one chunk while the passes of another run.
  bool init(u32 niceLength, int passCount, int pools = 1);
  static u64 memoryUse(int pools = 1);
  // Parses from `from` until at least `to` (fewer positions when the match pool is
  // full); returns the position reached. prices: in, those to start with; out, those of
  // the last pass.
  u32 parse(const ParseWindow& w, u32 from, u32 to, LzMatchState& st, LzPrices& prices,
            std::vector<LzToken>& out) {
    search(w, from, to, 0);
    return parseSearched(w, 0, st, prices, out);
  }
  // The two halves of parse. search: the finder over the positions the passes will
  // visit from `from` until at least `to`, into match pool `pool`; returns the position
  // the chunk reaches. Which positions those are depends only on the finder (and on
  // the search of the chunks before), never on prices. parseSearched: the passes over
  // the chunk last searched into `pool`, with w as it was for the search; they read
  // the window's bytes but not the finder's tables. Searches must come in the order of
  // the chunks; one search and the passes of an earlier chunk may run at once.
  u32 search(const ParseWindow& w, u32 from, u32 to, int pool);
  u32 parseSearched(const ParseWindow& w, int pool, LzMatchState& st, LzPrices& prices,
                    std::vector<LzToken>& out);
  // The position the last search into pool reached.
  u32 searchedReach(int pool) const { return pools[pool].reached; }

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
  struct MatchPool {
    std::unique_ptr<Match[]> matches;
    std::unique_ptr<u32[]> start;  // by position - chunk start
    std::unique_ptr<u8[]> count;
    u32 used = 0;
    u32 from = 0, reached = 0;  // the chunk searched
  };
  u32 runPass(const ParseWindow& w, const MatchPool& mp, LzMatchState& st, const LzPrices& prices,
              std::vector<LzToken>& out);
  void backtrack(const ParseWindow& w, u32 start, u32 end, std::vector<LzToken>& out);

  u32 nice = 0;
  int passes = 1;
  MatchPool pools[2];
  std::unique_ptr<Node[]> nodes;
  u32 quiet = 0;  // positions in a row where the finder found nothing (the search's)
  std::vector<LzToken> reversed;
};

}  // namespace zoq
