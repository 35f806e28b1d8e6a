// The writer's filters: what the planner finds in content (WAV, BMP, x86 code,
// smooth tables; headers inside a container; headers that lie), and round trips
// of filtered entries through the decoder: corpus files, tiny and cut media files,
// padded bitmap rows, data beyond the window, solid runs that reuse programs across
// entries, code past 16 MB of an entry, streams whose PPM stretches cut filter blocks. A filtered entry must
// come back exactly and, for media, smaller.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/packed_data_io.h"
#include "lz_round_trip.h"
#include "pack/filter_planner.h"
#include "pack/lz_encoder.h"
#include "pack/standard_filter_code.h"
#include "packed_decode.h"
#include "test_env.h"
#include "unpack/lz_decoder.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

u32 lcg(u32& seed) {
  seed = seed * 1103515245 + 12345;
  return seed >> 8;
}

void put16(Bytes& b, u32 v) {
  b.push_back(u8(v)), b.push_back(u8(v >> 8));
}
void put32(Bytes& b, u32 v) {
  put16(b, v & 0xFFFF), put16(b, v >> 16);
}
void putTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; i++) b.push_back(u8(tag[i]));
}

// A 16-bit PCM WAV of `frames` frames; the data chunk claims `claimed` bytes
// (0: the true size). A LIST chunk sits before the data, as editors write it.
Bytes wav(u32 frames, u32 channels, u32 claimed = 0) {
  Bytes b;
  const u32 align = channels * 2, dataSize = frames * align;
  putTag(b, "RIFF"), put32(b, 36 + 12 + dataSize), putTag(b, "WAVE");
  putTag(b, "fmt "), put32(b, 16), put16(b, 1), put16(b, channels), put32(b, 44100), put32(b, 44100 * align);
  put16(b, align), put16(b, 16);
  putTag(b, "LIST"), put32(b, 4), putTag(b, "INFO");
  putTag(b, "data"), put32(b, claimed ? claimed : dataSize);
  u32 seed = 5;
  for (u32 i = 0; i < frames; i++)
    for (u32 c = 0; c < channels; c++) {
      const double t = double(i) / 44100.0;
      const int s = int(8000 * __builtin_sin(6.283 * (220.0 + 110 * c) * t)) + int(lcg(seed) % 64) - 32;
      put16(b, u32(s) & 0xFFFF);
    }
  return b;
}

// A 24-bit bottom-up BMP with smooth colours and a little noise; rows padded to 4.
Bytes bmp(u32 width, u32 height) {
  const u32 row = (width * 3 + 3) & ~3u;
  Bytes b;
  b.push_back('B'), b.push_back('M');
  put32(b, 54 + row * height), put32(b, 0), put32(b, 54);
  put32(b, 40), put32(b, width), put32(b, height), put16(b, 1), put16(b, 24), put32(b, 0);
  put32(b, row * height), put32(b, 2835), put32(b, 2835), put32(b, 0), put32(b, 0);
  u32 seed = 9;
  for (u32 y = 0; y < height; y++) {
    for (u32 x = 0; x < width; x++) {
      const u32 n = lcg(seed) % 5;
      b.push_back(u8(x * 2 + n)), b.push_back(u8(y + x + n)), b.push_back(u8(200 - y + n));
    }
    for (u32 k = width * 3; k < row; k++) b.push_back(0);
  }
  return b;
}

// Code-like bytes: short instructions from a small set and calls to a few hundred
// functions, so the calls' absolute targets repeat while their relative operands do not.
Bytes code(size_t n, u32 seed) {
  static const u8 ops[][3] = {{0x8B, 0x45, 0x08}, {0x89, 0xC1, 0x90}, {0x83, 0xC4, 0x10},
                              {0x50, 0x51, 0x52}, {0x85, 0xC0, 0x74}, {0x5D, 0xC3, 0x55}};
  Bytes b;
  while (b.size() < n) {
    const u32 r = lcg(seed);
    if (r % 3 == 0) {
      const u32 target = (r >> 4) % 300 * 997;
      b.push_back(0xE8);
      put32(b, target - u32(b.size()) - 4);
    } else {
      const u8* op = ops[r % 6];
      b.insert(b.end(), op, op + 3);
    }
  }
  b.resize(n);
  return b;
}

// A table of 32-bit counters with small steps: bytes that differ little four apart.
Bytes counters(size_t n) {
  Bytes b;
  u32 seed = 3, v = 1000;
  while (b.size() < n) put32(b, v += lcg(seed) % 50);
  b.resize(n);
  return b;
}

Bytes noise(size_t n, u32 seed) {
  Bytes b(n);
  for (auto& c : b) c = u8(lcg(seed));
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// ---- detection ----

std::vector<PlannedFilter> planAll(const Bytes& data) {
  FilterPlanner planner;
  planner.startEntry();
  std::vector<PlannedFilter> out;
  EXPECT_EQ(planner.plan(data.data(), u32(data.size()), true, out), data.size());
  return out;
}

u64 covered(const std::vector<PlannedFilter>& blocks, StandardFilter type) {
  u64 n = 0;
  for (const PlannedFilter& f : blocks) n += f.type == type ? f.size : 0;
  return n;
}

TEST(FilterPlanner, FindsContentByItsHeadersAndStatistics) {
  struct Case {
    const char* name;
    Bytes data;
    StandardFilter type;
    u32 param;     // expected for every block of the type
    u64 from, to;  // the blocks lie within [from, to)
    u64 atLeast;   // and cover this much of it
  };
  const Bytes inContainer = concat({noise(512, 1), wav(40000, 2), noise(3000, 2)});
  const Case cases[] = {
      {"wav stereo 16-bit", wav(50000, 2), StandardFilter::Audio, 4, 56, 56 + 200000, 200000 - 256},
      {"wav mono", wav(30000, 1), StandardFilter::Audio, 2, 56, 56 + 60000, 60000 - 256},
      {"wav inside a container", inContainer, StandardFilter::Audio, 4, 512 + 56, 512 + 56 + 160000,
       160000 - 256},
      {"wav claiming more than there is", wav(10000, 2, 1 << 30), StandardFilter::Audio, 4, 56, 56 + 40000,
       40000 - 256},
      {"bmp rows a multiple of 3", bmp(200, 300), StandardFilter::RgbImage, 600, 54, 54 + 600 * 300,
       600 * 300},
      {"bmp padded rows, multiple of 3", bmp(199, 300), StandardFilter::RgbImage, 600, 54, 54 + 600 * 300,
       600 * 300},
      {"bmp padded rows, not a multiple of 3", bmp(201, 300), StandardFilter::Delta, 3, 54, 54 + 604 * 300,
       604 * 300 - 604 * 4},
      {"x86 code", code(300000, 1), StandardFilter::X86Call, 0, 0, 300000, 300000 - 0x8000},
      {"counters", counters(200000), StandardFilter::Delta, 4, 0, 200000, 200000 - 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = planAll(c.data);
    for (const PlannedFilter& f : blocks) {
      if (f.type != c.type) continue;
      EXPECT_EQ(f.param, c.param);
      EXPECT_GE(f.at, c.from);
      EXPECT_LE(f.at + f.size, c.to);
    }
    EXPECT_GE(covered(blocks, c.type), c.atLeast);
  }
}

TEST(FilterPlanner, LeavesOtherContentAlone) {
  Bytes text;
  const char* line = "Blocks, Rows, RIFF and BM: words that only look like headers.\n";
  while (text.size() < 200000) text.insert(text.end(), line, line + strlen(line));
  Bytes fakeBmp = bmp(10, 10);
  fakeBmp[28] = 8;  // 8 bits per pixel
  const Bytes cases[] = {noise(300000, 4), text, fakeBmp, wav(10, 2), Bytes{0xE8, 1, 0, 0, 0}, Bytes{'R'}};
  for (const Bytes& c : cases) {
    const auto blocks = planAll(c);
    for (const PlannedFilter& f : blocks) ADD_FAILURE() << "type " << int(f.type) << " at " << f.at;
  }
}

TEST(FilterPlanner, BlocksStayBelowTheLimitsAndWholeUnits) {
  const Bytes data = concat({code(1 << 20, 2), wav(100000, 3), bmp(332, 400), counters(300000)});
  for (const PlannedFilter& f : planAll(data)) {
    const bool inPlace = f.type == StandardFilter::X86Call || f.type == StandardFilter::X86CallJump;
    EXPECT_LT(f.size, inPlace ? MaxInPlaceBlock : MaxBlockWithOutput);
    if (f.type == StandardFilter::Audio) {
      EXPECT_EQ(f.size % 6, 0u);
    } else if (f.type == StandardFilter::RgbImage) {
      EXPECT_EQ(f.size % 996, 0u);
    }
  }
}

TEST(FilterPlanner, WaitsForAHeaderCutByTheEndOfTheData) {
  const Bytes data = concat({noise(20000, 5), wav(20000, 2)});
  FilterPlanner planner;
  planner.startEntry();
  std::vector<PlannedFilter> out;
  const u32 cut = 20000 + 30;  // inside the header
  const u32 used = planner.plan(data.data(), cut, false, out);
  EXPECT_LE(used, 20000u);
  const u32 rest = planner.plan(data.data() + used, u32(data.size()) - used, true, out);
  EXPECT_EQ(used + rest, data.size());
  EXPECT_GE(covered(out, StandardFilter::Audio), 80000u - 256);
}

// ---- round trips ----

class LzFilterRoundTrip : public ::testing::Test {
 protected:
  // Packs with filters, checks the decoder gives every entry back; returns the packed
  // size of all entries.
  size_t roundTrip(int level, const std::vector<Bytes>& entries, bool solid) {
    return checkLzRoundTrip(level, entries, solid, true);
  }
  size_t unfilteredSize(int level, const std::vector<Bytes>& entries, bool solid) {
    size_t total = 0;
    for (const Bytes& b : packLzEntries(level, entries, solid, false)) total += b.size();
    return total;
  }
};

TEST_F(LzFilterRoundTrip, EdgeCasesComeBackExactly) {
  Bytes cutWav = wav(5000, 2);
  cutWav.resize(cutWav.size() - 3);  // ends inside a frame, short of what it claims
  Bytes oddWav = wav(5000, 2);
  oddWav[oddWav.size() - 20001] ^= 1;  // any byte change must survive too
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one E8", {0xE8}},
      {"five bytes of call", {0xE8, 0x10, 0, 0, 0}},
      {"header-only wav", wav(0, 2)},
      {"one-pixel bmp", bmp(1, 1)},
      {"wav cut short", cutWav},
      {"wav lying about its size", wav(20000, 2, 1 << 30)},
      {"wav claiming less than there is", wav(20000, 2, 1000)},
      {"bmp with padded rows", bmp(101, 150)},
      {"bmp wider than a block", bmp(50000, 2)},
      {"code then audio then noise", concat({code(100000, 3), oddWav, noise(5000, 6)})},
      {"counters", counters(150000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int level : {3, 5}) roundTrip(level, {c.data}, false);
  }
}

TEST_F(LzFilterRoundTrip, MediaAndCodePackSmallerWithFilters) {
  const struct {
    const char* name;
    Bytes data;
    double atMost;  // filtered / unfiltered
  } cases[] = {
      {"wav", wav(100000, 2), 0.85},
      {"bmp", bmp(300, 300), 0.85},
      {"code", code(400000, 7), 0.90},
      {"counters", counters(300000), 0.85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t filtered = roundTrip(3, {c.data}, false);
    EXPECT_LE(double(filtered), c.atMost * double(unfilteredSize(3, {c.data}, false)));
  }
}

// Filters continue across solid entries: the second use of a program names it by
// number, a block may start in the first bytes of an entry, and the x86 offset is the
// position in the entry, not in the stream.
TEST_F(LzFilterRoundTrip, SolidRunsReuseProgramsAcrossEntries) {
  const std::vector<Bytes> entries = {wav(30000, 2),   code(150000, 1), bmp(120, 100),    Bytes{1, 2, 3},
                                      code(150000, 2), wav(20000, 1),   counters(100000), bmp(120, 90)};
  for (int level : {3, 4, 5}) {
    SCOPED_TRACE(level);
    roundTrip(level, entries, true);
  }
  roundTrip(3, entries, false);
}

// Over 4 MB of code: blocks keep being filtered once the window wraps, and the
// decoder keeps its pending blocks in step over flushes.
TEST_F(LzFilterRoundTrip, DataBeyondTheWindow) {
  const Bytes big = concat({code(3 << 20, 4), wav(400000, 2), code(1 << 20, 5)});
  roundTrip(3, {big}, false);
  roundTrip(5, {code(200000, 6), big}, true);
}

// The reader's built-in x86 filters translate nothing from 16 MB into an entry on;
// at the best level code there goes to a program of the writer's own, which the
// reader interprets, and still packs smaller (a block may straddle the 16 MB mark).
// The program runs far slower than a built-in filter, so the other levels keep
// the built-in one there, which gains little.
TEST_F(LzFilterRoundTrip, CodePast16MBOfAnEntry) {
  const Bytes past = concat({Bytes(FarX86From, 0), code(400000, 7)});
  const int best = LzEncoder::BestLevel;
  EXPECT_LE(double(roundTrip(best, {past}, false)), 0.95 * double(unfilteredSize(best, {past}, false)));
  EXPECT_GE(double(roundTrip(3, {past}, false)), 0.98 * double(unfilteredSize(3, {past}, false)));
  const Bytes across = concat({Bytes(FarX86From - 100000, 0), code(400000, 7)});
  roundTrip(best, {Bytes(100, 1), across}, true);
}

// A stream of both block kinds: no filter block may cover a PPM stretch. x86 blocks
// are cut around one, a media block that meets one is dropped, and a block that ends
// just before a stretch is still pending in the decoder when the stretch starts.
TEST_F(LzFilterRoundTrip, PpmStretchesCutFilterBlocks) {
  const Bytes data = concat({code(300000, 1), wav(60000, 2), code(200000, 2), noise(3000, 7), bmp(200, 100)});
  const u64 n = data.size();
  const std::vector<EntryStretch> cases[] = {
      {{100000, 150000}},                    // inside code
      {{250000, 330000}},                    // code into audio
      {{300100, 300200}, {600000, 610000}},  // inside audio; code into noise
      {{0, 40000}, {n - 20000, n}},          // at both ends, one in the bitmap
  };
  for (const auto& stretches : cases) {
    SCOPED_TRACE(stretches[0].start);
    for (int level : {3, 5}) checkMixedRoundTrip(level, data, stretches, true);
  }
}

TEST_F(LzFilterRoundTrip, CorpusFiles) {
  const char* names[] = {"win32/user32.dll", "elf/as", "audio/chords.wav", "image/scene.bmp"};
  int found = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const Bytes data = corpusFile(name, 3 << 20);
    if (data.empty()) continue;
    found++;
    roundTrip(3, {data}, false);
  }
  if (found == 0) GTEST_SKIP() << "no corpus (bench/make-corpus build/corpus)";
}

}  // namespace
}  // namespace zoq
