// Match finder against a brute-force search: for every position searched, each match
// found is real, in reach and the nearest of its length, and every length the window
// offers (as the nearest position with a longer match than any nearer one) is found.
// Both ways of searching, over repetitive, random and run data, with positions
// inserted without a search or skipped, a rising lowest position, the window edge and
// a rebase in the middle.
#include "pack/match_finder.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "vocabulary_text.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

enum class Step { Find, Insert, Skip };

struct Fixture {
  const char* name;
  Bytes data;
  u32 insertEvery = 1;              // 1: search every position; k: search one in k, insert the rest
  size_t skipFrom = 0, skipTo = 0;  // indexes neither searched nor inserted
  size_t lowestFrom = 0;            // from this index on, lowest is lowestIndex
  size_t lowestIndex = 0;
  size_t rebaseAt = 0;  // 0: none; else the positions move down before this index
};

struct Config {
  const char* name;
  MatchFinder::Search search;
  int hashBytes;
  u32 nice;
};

constexpr u32 W = lz::WindowSize;
// Starting high lets the rebase keep every position.
constexpr u32 HighBase = 2 * W + 1;

Bytes words(size_t n, u32 seed) {
  return vocabularyText(n, seed, {"tree ", "node ", "link ", "the ", "window ", "match\n", "of ", "a "});
}

Bytes fourLetters(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (u8& c : b) c = u8("ACGT"[rng() % 4]);
  return b;
}

// Runs of one byte, some long, broken by a byte or two.
Bytes runs(size_t n) {
  Bytes b;
  for (u32 i = 0; b.size() < n; i++) {
    b.insert(b.end(), (i * 37) % 400 + 1, u8(i % 3 == 0 ? 0 : 'r'));
    b.push_back(u8('0' + i % 5));
  }
  b.resize(n);
  return b;
}

// Prefixes of one string, shorter as they come nearer, then the whole string: more
// lengths than a match list holds, each the nearest of its length.
Bytes staircase() {
  const Bytes s = fourLetters(80, 9);
  Bytes b;
  for (size_t k = 70; k >= 2; k--) {
    b.insert(b.end(), s.begin(), s.begin() + long(k));
    b.push_back('x');
    b.push_back(u8('a' + k % 20));
  }
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// A window and a bit more: the first bytes come back once, dist back. Only the two
// ends are searched.
Fixture windowEdge(const char* name, u32 dist) {
  Fixture f{name, fourLetters(W + 64, 3)};
  for (size_t i = dist; i < f.data.size(); i++) f.data[i] = f.data[i - dist];
  f.skipFrom = 200;
  f.skipTo = W - 200;
  return f;
}

// Common prefix of data at i and j, at most limit.
u32 common(const Bytes& d, size_t i, size_t j, u32 limit) {
  u32 n = 0;
  while (n < limit && d[i + n] == d[j + n]) n++;
  return n;
}

TEST(MatchFinder, AgreesWithBruteForce) {
  const Config configs[] = {
      {"hash chains", MatchFinder::Search::HashChains, 3, lz::MaxMatchLength},
      {"trees, 3-byte roots", MatchFinder::Search::BinaryTrees, 3, lz::MaxMatchLength},
      {"trees, 4-byte roots", MatchFinder::Search::BinaryTrees, 4, lz::MaxMatchLength},
      {"trees, nice 24", MatchFinder::Search::BinaryTrees, 4, 24},
  };
  std::vector<Fixture> fixtures;
  fixtures.push_back({"words", words(6000, 1)});
  fixtures.push_back({"four letters", fourLetters(6000, 2)});
  fixtures.push_back({"runs", runs(3000)});
  fixtures.push_back({"staircase", staircase()});
  fixtures.push_back({"words, three in four inserted", words(6000, 4), 4});
  fixtures.push_back({"runs, three in four inserted", runs(3000), 4});
  fixtures.push_back({"words, a gap skipped", words(6000, 5), 1, 2000, 4000});
  fixtures.push_back({"words, lowest rises", words(6000, 6), 1, 0, 0, 3000, 2500});
  fixtures.push_back({"four letters, rebased", fourLetters(6000, 7), 3, 0, 0, 0, 0, 3000});
  fixtures.push_back(windowEdge("window edge, in reach", W - 1));
  fixtures.push_back(windowEdge("window edge, one too far", W));

  for (const Config& c : configs) {
    for (const Fixture& f : fixtures) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      const Bytes& d = f.data;
      MatchFinder finder;
      ASSERT_TRUE(finder.init(12, 1 << 20, c.nice, c.hashBytes, c.search));
      u32 base = f.rebaseAt > 0 ? HighBase : 1;  // position of d[0]
      finder.setWindow(d.data(), base);
      std::vector<size_t> inserted;
      for (size_t i = 0; i + 4 <= d.size() && !::testing::Test::HasFailure(); i++) {
        if (f.rebaseAt > 0 && i == f.rebaseAt) {
          finder.rebase(HighBase - 1);
          base = 1;
          finder.setWindow(d.data(), base);
        }
        const Step step = i >= f.skipFrom && i < f.skipTo ? Step::Skip
                          : i % f.insertEvery == 0        ? Step::Find
                                                          : Step::Insert;
        const u32 avail = u32(d.size() - i);
        const u32 maxLen = avail < lz::MaxMatchLength ? avail : lz::MaxMatchLength;
        if (step == Step::Skip) continue;
        if (step == Step::Insert) {
          finder.insert(base + u32(i), maxLen);
          inserted.push_back(i);
          continue;
        }
        const size_t lowest = i >= f.lowestFrom ? f.lowestIndex : 0;
        Match m[MaxMatchesPerPosition];
        const int n = finder.find(base + u32(i), maxLen, base + u32(lowest), m);
        // The brute force: the inserted positions in reach, nearest first; nearest[len]
        // is the nearest index matching at least len bytes (2 bytes: within 256).
        std::vector<size_t> nearest(maxLen + 2, SIZE_MAX);
        u32 filled = 2;  // nearest[3..filled] are set
        for (size_t k = inserted.size(); k-- > 0;) {
          const size_t j = inserted[k];
          if (j < lowest || i - j >= W) break;
          const u32 len = common(d, i, j, maxLen);
          if (len >= 2 && nearest[2] == SIZE_MAX && i - j <= 256) nearest[2] = j;
          for (; filled < len; filled++) nearest[filled + 1] = j;
        }
        inserted.push_back(i);
        ASSERT_LE(n, MaxMatchesPerPosition);
        u32 prev = 1;
        for (int k = 0; k < n; k++) {
          const Match& x = m[k];
          SCOPED_TRACE("index " + std::to_string(i) + " match " + std::to_string(k));
          EXPECT_GT(x.len, prev);
          prev = x.len;
          ASSERT_TRUE(x.dist >= 1 && x.dist <= i - lowest && x.dist < W) << x.dist;
          EXPECT_EQ(common(d, i, i - x.dist, maxLen), x.len);
          if (x.len <= c.nice) {
            EXPECT_EQ(i - x.dist, nearest[x.len]) << "not the nearest";
          }
        }
        // Every length where the nearest position changes is found (3-byte matches with
        // 4-byte roots come from a table that a hash collision may overwrite), unless the
        // list is full; a match of the nice length goes on as far as the bytes do.
        std::vector<u32> expected;
        for (u32 l = 2; l <= maxLen; l++)
          if (nearest[l] != SIZE_MAX && nearest[l + 1] != nearest[l] && (l != 3 || c.hashBytes == 3) &&
              l <= c.nice)
            expected.push_back(l);
        if (n == MaxMatchesPerPosition) continue;
        for (u32 l : expected) {
          bool found = false;
          for (int k = 0; k < n; k++) found |= m[k].len == l || (l == c.nice && m[k].len >= l);
          EXPECT_TRUE(found) << "index " << i << ": no match of length " << l;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zoq
