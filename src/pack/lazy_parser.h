// LazyParser: the fast levels. At each position it takes the best of the finder's
// longest match and the recent-distance matches by estimated bits saved, and with lazy
// evaluation defers to a better match starting one byte later.
#pragma once

#include "pack/parse_window.h"

namespace zoq {

class LazyParser {
 public:
  // Matches at least lazyLimit long are taken without looking one byte ahead
  // (0: never look ahead).
  void configure(u32 lazyLimitBytes) { lazyLimit = lazyLimitBytes; }
  // Parses from `from` until at least `to`; returns the position reached (a match may end past to).
  u32 parse(const ParseWindow& w, u32 from, u32 to, LzMatchState& st, const LzPrices& prices,
            std::vector<LzToken>& out);

 private:
  struct Choice {
    u32 len;
    u32 dist;
    i32 gain;  // bits saved against literals; <= 0: no match
  };
  Choice best(const ParseWindow& w, u32 pos, const LzMatchState& st, const LzPrices& prices);
  u32 lazyLimit = 0;
};

}  // namespace zoq
