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
  // Of a match longer than insertLimit only the first insertLimit positions go into
  // the finder (0: all), which saves time on long repeats at a small cost in matches.
  void configure(u32 lazyLimitBytes, u32 insertLimitBytes) {
    lazyLimit = lazyLimitBytes;
    insertLimit = insertLimitBytes;
  }
  // Parses from `from` until at least `to`; returns the position reached (a match may end past to).
  u32 parse(const ParseWindow& w, u32 from, u32 to, LzMatchState& st, const LzPrices& prices,
            std::vector<LzToken>& out);

 private:
  struct Choice {
    u32 len;
    u32 dist;
    i32 gain;  // bits saved against literals; <= 0: no match
  };
  u32 insertEnd(u32 len) const { return insertLimit == 0 || len <= insertLimit ? len : insertLimit; }
  Choice best(const ParseWindow& w, u32 pos, const LzMatchState& st, const LzPrices& prices);
  u32 lazyLimit = 0;
  u32 insertLimit = 0;
};

}  // namespace zoq
