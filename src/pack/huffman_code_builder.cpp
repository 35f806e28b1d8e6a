// Package-merge: at each of `limit` levels the list holds the leaves merged with the
// packages (pairs) of the level below, by weight. The first 2n-2 items of the top list
// make the code; each leaf gains one bit of length for every level it is taken at.
// Because the packages of a level are formed from consecutive items, the packages
// among the first t items of a list are made of exactly the first 2p items below,
// so the walk down needs counts only.
#include "pack/huffman_code_builder.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace zoq {

namespace {

struct Leaf {
  u32 freq;
  u16 symbol;
};

struct Item {
  u64 weight;
  i32 leaf;  // index into the sorted leaves, -1 for a package
};

}  // namespace

void buildCodeLengths(const u32* freqs, int count, int limit, u8* lengths) {
  memset(lengths, 0, size_t(count));
  Leaf leaves[MaxHuffmanSymbols];
  int n = 0;
  for (int i = 0; i < count && i < MaxHuffmanSymbols; i++)
    if (freqs[i] != 0) leaves[n++] = Leaf{freqs[i], u16(i)};
  if (n == 0) return;
  if (n == 1) {
    lengths[leaves[0].symbol] = 1;
    return;
  }
  std::sort(leaves, leaves + n, [](const Leaf& a, const Leaf& b) {
    return a.freq != b.freq ? a.freq < b.freq : a.symbol < b.symbol;
  });

  // lists[level] for level 0 (deepest) .. limit-1 (top); each at most 2n-1 items.
  const int width = 2 * n;
  int sizes[16];
  if (limit > 16) limit = 16;
  // The lists, on the heap: encoders on several threads build codes at once.
  std::vector<Item> lists(size_t(limit) * size_t(width));
  Item* const storage = lists.data();
  for (int i = 0; i < n; i++) storage[i] = Item{leaves[i].freq, i};
  sizes[0] = n;
  for (int level = 1; level < limit; level++) {
    const Item* below = storage + (level - 1) * width;
    Item* list = storage + level * width;
    const int packages = sizes[level - 1] / 2;
    int li = 0, pi = 0, k = 0;
    while (li < n || pi < packages) {
      const u64 pw = pi < packages ? below[2 * pi].weight + below[2 * pi + 1].weight : ~u64(0);
      if (li < n && leaves[li].freq <= pw) {
        list[k++] = Item{leaves[li].freq, li};
        li++;
      } else {
        list[k++] = Item{pw, -1};
        pi++;
      }
    }
    sizes[level] = k;
  }

  int take = 2 * n - 2;
  for (int level = limit - 1; level >= 0 && take > 0; level--) {
    const Item* list = storage + level * width;
    int packages = 0;
    for (int i = 0; i < take && i < sizes[level]; i++) {
      if (list[i].leaf >= 0)
        lengths[leaves[list[i].leaf].symbol]++;
      else
        packages++;
    }
    take = 2 * packages;
  }
}

void assignCanonicalCodes(const u8* lengths, int count, u16* codes) {
  u32 lenCount[17] = {};
  for (int i = 0; i < count; i++) lenCount[lengths[i]]++;
  lenCount[0] = 0;
  u32 next[17] = {};
  u32 code = 0;
  for (int len = 1; len <= 16; len++) {
    code = (code + lenCount[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < count; i++) codes[i] = lengths[i] != 0 ? u16(next[lengths[i]]++) : 0;
}

}  // namespace zoq
