// Code is judged in units of 32 KB: a unit is x86 code when enough of its E8 bytes
// (call) are followed by a 32-bit operand that reaches less than 4 MB away, which in
// other data happens for about one E8 in 500. E9 (jump) operands are translated too
// when most E9 bytes of the unit look like jumps. Neighbouring code units of the same
// kind make one block, up to the in-place limit.
#include "pack/filter_planner.h"

#include <math.h>
#include <string.h>

namespace zoq {

namespace {

constexpr u32 CodeUnit = 0x8000;
constexpr u32 MinCodeUnit = 0x1000;  // smaller stretches are not worth a record
constexpr u32 MaxCodeBlock = MaxInPlaceBlock - 1;
constexpr u32 MinMediaBlock = 256;
// Enough bytes after a header's start to decide whether it is one.
constexpr u32 HeaderLookahead = 8192;
constexpr u32 MaxChunkWalk = 4096;

inline u32 load16(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8);
}
inline u32 load32(const u8* p) {
  return load16(p) | (load16(p + 2) << 16);
}

// Nearby relative target: the operand is within +-4 MB.
inline bool nearOperand(const u8* p) {
  return load32(p) + 0x400000u < 0x800000u;
}

// Order-0 size in bits of the bytes counted in freq.
double entropyBits(const u32* freq, u32 total) {
  double bits = 0;
  for (int i = 0; i < 256; i++)
    if (freq[i] != 0) bits += double(freq[i]) * log2(double(total) / double(freq[i]));
  return bits;
}

// Tables of numbers and interleaved samples: the channel count (1 to 4) for which the
// differences of bytes that far apart have clearly fewer bits than the bytes
// themselves, or 0. Differences keep repeats repeats, so LZ loses little where the
// guess is wrong.
u32 deltaChannels(const u8* p, u32 n) {
  constexpr u32 MaxChannels = 4;
  u32 freq[MaxChannels + 1][256] = {};
  for (u32 j = 0; j < n; j++) {
    freq[0][p[j]]++;
    for (u32 c = 1; c <= MaxChannels; c++) freq[c][u8(p[j] - (j >= c ? p[j - c] : 0))]++;
  }
  const double raw = entropyBits(freq[0], n);
  u32 best = 0;
  double bestBits = raw * 0.5;
  for (u32 c = 1; c <= MaxChannels; c++) {
    const double bits = entropyBits(freq[c], n);
    if (bits < bestBits) best = c, bestBits = bits;
  }
  return best;
}

u32 largestMultipleBelow(u32 limit, u32 unit) {
  return (limit - 1) / unit * unit;
}

}  // namespace

void FilterPlanner::startEntry() {
  region = Region();
  skipLeft = 0;
}

int FilterPlanner::parseHeader(const u8* data, u32 size, u32 at, Region& r, u32& skip) {
  const u8* h = data + at;
  const u32 avail = size - at;
  if (h[0] == 'R') {
    if (avail < 12) return -1;
    if (memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVE", 4) != 0) return 0;
    u32 blockAlign = 0;
    bool pcm = false;
    for (u32 p = 12; p <= MaxChunkWalk;) {
      if (p + 8 > avail) return -1;
      const u32 len = load32(h + p + 4);
      if (memcmp(h + p, "fmt ", 4) == 0) {
        if (len < 16) return 0;
        if (p + 24 > avail) return -1;
        const u32 tag = load16(h + p + 8), channels = load16(h + p + 10);
        const u32 bits = load16(h + p + 22);
        blockAlign = load16(h + p + 20);
        pcm = (tag == 1 || tag == 0xFFFE) && channels >= 1 && (bits == 8 || bits == 16 || bits == 24) &&
              blockAlign == channels * (bits / 8) && blockAlign <= 32;
      } else if (memcmp(h + p, "data", 4) == 0) {
        if (!pcm) return 0;
        r.type = StandardFilter::Audio;
        r.param = blockAlign;
        r.unit = blockAlign;
        r.maxBlock = largestMultipleBelow(MaxBlockWithOutput, blockAlign);
        r.left = len;
        skip = p + 8;
        return 1;
      }
      if (len > MaxChunkWalk) return 0;
      p += 8 + len + (len & 1);
    }
    return 0;
  }
  if (h[0] != 'B') return 0;
  if (avail < 54) return -1;
  if (h[1] != 'M') return 0;
  const u32 dataOffset = load32(h + 10), infoSize = load32(h + 14);
  const i32 width = i32(load32(h + 18)), height = i32(load32(h + 22));
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) return 0;
  if (load16(h + 26) != 1 || load16(h + 28) != 24 || load32(h + 30) != 0) return 0;
  if (width <= 0 || width > 0xFFFF || height == 0 || height < -0xFFFF || height > 0xFFFF) return 0;
  if (dataOffset < 14 + infoSize || dataOffset > 0x10000) return 0;
  const u32 rowBytes = (u32(width) * 3 + 3) & ~3u;
  const u32 rows = u32(height < 0 ? -height : height);
  const bool rowsFit = rowBytes <= (MaxBlockWithOutput - 1) / 2;
  if (rowBytes % 3 == 0) {
    r.type = StandardFilter::RgbImage;
    r.param = rowBytes;
    r.unit = rowsFit ? rowBytes : 3;
  } else {
    r.type = StandardFilter::Delta;
    r.param = 3;
    r.unit = rowsFit ? rowBytes : 3;
  }
  r.maxBlock = largestMultipleBelow(MaxBlockWithOutput, r.unit);
  r.left = u64(rowBytes) * rows;
  skip = dataOffset;
  return 1;
}

u32 FilterPlanner::planRegion(u32 size, bool final, std::vector<PlannedFilter>& out) {
  u32 done = 0;
  while (done < size && region.left > 0) {
    const u32 avail = region.left < u64(size - done) ? u32(region.left) : size - done;
    u32 take = avail < region.maxBlock ? avail : region.maxBlock;
    const bool cut = take == avail && region.left > avail;  // the data ends inside the region
    if (cut && !final) break;                               // wait for the rest of the block
    take -= take % region.unit;
    if (take >= MinMediaBlock) out.push_back(PlannedFilter{done, take, region.type, region.param});
    if (take == 0) take = avail;  // a last partial unit goes unfiltered
    done += take;
    region.left -= take;
    if (cut && done == size) region.left = 0;  // a header that promised more than there is
  }
  if (region.left == 0) region.type = StandardFilter::None;
  return done;
}

void FilterPlanner::planCode(const u8* data, u32 from, u32 to, std::vector<PlannedFilter>& out) {
  PlannedFilter open{0, 0, StandardFilter::None, 0};
  const u32 maxDelta = largestMultipleBelow(MaxBlockWithOutput, CodeUnit);
  auto close = [&]() {
    if (open.type != StandardFilter::None) out.push_back(open);
    open.type = StandardFilter::None;
  };
  for (u32 at = from; at < to;) {
    const u32 n = to - at < CodeUnit ? to - at : CodeUnit;
    StandardFilter type = StandardFilter::None;
    u32 param = 0;
    if (n >= MinCodeUnit) {
      u32 calls = 0, nearCalls = 0, jumps = 0, nearJumps = 0;
      const u8* p = data + at;
      for (u32 j = 0; j + 5 <= n; j++) {
        if ((p[j] & 0xFE) != 0xE8) continue;
        const bool isNear = nearOperand(p + j + 1);
        if (p[j] == 0xE8)
          calls++, nearCalls += isNear;
        else
          jumps++, nearJumps += isNear;
      }
      if (nearCalls * 1024 >= n && nearCalls * 4 >= calls)
        type = nearJumps * 2 >= jumps && nearJumps * 8 >= nearCalls ? StandardFilter::X86CallJump
                                                                    : StandardFilter::X86Call;
      else if ((param = deltaChannels(p, n)) != 0)
        type = StandardFilter::Delta;
    }
    const u32 limit = type == StandardFilter::Delta ? maxDelta : MaxCodeBlock;
    if (type != open.type || param != open.param || open.size + n > limit) close();
    if (type != StandardFilter::None) {
      if (open.type == StandardFilter::None) open = PlannedFilter{at, 0, type, param};
      open.size += n;
    }
    at += n;
  }
  close();
}

u32 FilterPlanner::plan(const u8* data, u32 size, bool final, std::vector<PlannedFilter>& out) {
  u32 i = 0;
  while (i < size) {
    if (skipLeft > 0) {
      const u32 n = skipLeft < u64(size - i) ? u32(skipLeft) : size - i;
      i += n;
      skipLeft -= n;
      continue;
    }
    if (region.type != StandardFilter::None) {
      const size_t first = out.size();
      const u32 used = planRegion(size - i, final, out);
      for (size_t k = first; k < out.size(); k++) out[k].at += i;
      if (used == 0 && region.type != StandardFilter::None) return i;
      i += used;
      continue;
    }
    // Code up to the next header, or up to where a header could still be cut off.
    u32 h = i;
    int found = 0;
    Region next;
    u32 skip = 0;
    for (; h < size; h++) {
      if ((data[h] != 'R' && data[h] != 'B')) continue;
      if (!final && size - h < HeaderLookahead) break;
      found = parseHeader(data, size, h, next, skip);
      if (found == 1) break;
      found = 0;  // at the end of all data, a header that needs more is none
    }
    planCode(data, i, h, out);
    i = h;
    if (found == 1) {
      region = next;
      skipLeft = skip;
    } else if (h < size) {
      return i;  // not final: the rest could hold a header; decide it with more data
    }
  }
  return i;
}

}  // namespace zoq
