// Text made of words drawn at random from a small vocabulary: repeats of every length
// at many distances, the kind of data both LZ and the context model are tried on.
#pragma once

#include <string.h>

#include <initializer_list>
#include <random>
#include <vector>

#include "fs/base.h"

namespace zoq {

inline std::vector<u8> vocabularyText(size_t n, u32 seed, std::initializer_list<const char*> words) {
  const std::vector<const char*> list(words);
  std::mt19937 rng(seed);
  std::vector<u8> b;
  while (b.size() < n) {
    const char* w = list[rng() % list.size()];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

}  // namespace zoq
