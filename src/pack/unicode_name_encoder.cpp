// Shortest packed coding by dynamic programming. The decoder knows four operations,
// chosen two flag bits at a time from a flag byte that precedes every group of four:
//   0  one byte, the unit is below 0x100
//   1  one byte, the unit's high byte is the form's single high byte
//   2  two bytes, any unit
//   3  a run of 2..129 units taken from the OEM bytes at the same positions, either
//      as they stand (one length byte) or moved by a byte correction and given the
//      high byte (length byte with 0x80, then the correction)
// The cost of a suffix depends on where in its flag group the next operation falls,
// so the table is indexed by position and by the number of operations already in
// the current group. Every candidate high byte is tried; ties keep the smaller one.
#include "pack/unicode_name_encoder.h"

#include <string.h>

#include <vector>

namespace zoq {

namespace {

constexpr int MinRun = 2;
constexpr int MaxRun = 0x7F + MinRun;
constexpr int GroupOps = 4;
constexpr u32 Infinite = 0xFFFFFFFFu;

enum OpCode : u8 { OpLow = 0, OpHigh = 1, OpFull = 2, OpRun = 3 };

struct Step {
  u8 op;
  bool corrected;  // for OpRun
  u16 length;      // units consumed
};

struct Plan {
  std::vector<u32> cost;  // [(j * GroupOps) + r]
  std::vector<Step> step;
};

// The cheapest coding of every suffix for one high byte.
void plan(const u8* oem, size_t oemSize, const wchar16* name, size_t units, u8 high, Plan& p) {
  p.cost.assign((units + 1) * GroupOps, Infinite);
  p.step.assign((units + 1) * GroupOps, Step{0, false, 0});
  for (int r = 0; r < GroupOps; r++) p.cost[units * GroupOps + r] = 0;
  for (size_t j = units; j-- > 0;) {
    // Runs that start here: plain copies, and copies with the correction that the
    // first unit dictates.
    size_t copyRun = 0, correctedRun = 0;
    const u8 correction = u8((name[j] & 0xFF) - (j < oemSize ? oem[j] : 0));
    for (size_t k = j; k < units && k < oemSize && k - j < size_t(MaxRun); k++) {
      if (copyRun == k - j && name[k] == oem[k]) copyRun++;
      if (correctedRun == k - j && (name[k] >> 8) == high && u8(oem[k] + correction) == (name[k] & 0xFF))
        correctedRun++;
      if (copyRun < k - j + 1 && correctedRun < k - j + 1) break;
    }
    for (int r = 0; r < GroupOps; r++) {
      const u32 flagByte = r == 0 ? 1 : 0;
      const int next = (r + 1) % GroupOps;
      u32 best = Infinite;
      Step chosen{0, false, 0};
      auto consider = [&](u32 bytes, size_t length, Step s) {
        const u32 rest = p.cost[(j + length) * GroupOps + next];
        if (rest == Infinite) return;
        const u32 total = flagByte + bytes + rest;
        if (total < best) {
          best = total;
          chosen = s;
        }
      };
      if (name[j] < 0x100) consider(1, 1, Step{OpLow, false, 1});
      if ((name[j] >> 8) == high && high != 0) consider(1, 1, Step{OpHigh, false, 1});
      consider(2, 1, Step{OpFull, false, 1});
      for (size_t len = MinRun; len <= copyRun; len++) consider(1, len, Step{OpRun, false, u16(len)});
      for (size_t len = MinRun; len <= correctedRun; len++) consider(2, len, Step{OpRun, true, u16(len)});
      p.cost[j * GroupOps + r] = best;
      p.step[j * GroupOps + r] = chosen;
    }
  }
}

}  // namespace

size_t encodePackedUnicode(const u8* oem, size_t oemSize, const wchar16* name, size_t units, u8* out,
                           size_t outCapacity) {
  if (units == 0 || units > size_t(PathSize - 1)) return 0;

  // Candidate high bytes: those of the units above 0xFF, or 0 when there are none.
  bool seen[256] = {};
  for (size_t j = 0; j < units; j++)
    if (name[j] >= 0x100) seen[name[j] >> 8] = true;
  bool any = false;
  for (bool s : seen) any = any || s;
  if (!any) seen[0] = true;

  Plan best, trial;
  int bestHigh = -1;
  for (int h = 0; h < 256; h++) {
    if (!seen[h]) continue;
    plan(oem, oemSize, name, units, u8(h), trial);
    if (bestHigh < 0 || trial.cost[0] < best.cost[0]) {
      std::swap(best, trial);
      bestHigh = h;
    }
  }
  const size_t size = 1 + best.cost[0];
  if (size > outCapacity) return 0;

  size_t i = 0;
  out[i++] = u8(bestHigh);
  size_t flagPos = 0;
  int r = 0;
  for (size_t j = 0; j < units;) {
    const Step s = best.step[j * GroupOps + r];
    if (r == 0) {
      flagPos = i;
      out[i++] = 0;
    }
    out[flagPos] |= u8(s.op << (6 - 2 * r));
    switch (s.op) {
      case OpLow:
      case OpHigh:
        out[i++] = u8(name[j]);
        break;
      case OpFull:
        out[i++] = u8(name[j]);
        out[i++] = u8(name[j] >> 8);
        break;
      default:
        if (s.corrected) {
          out[i++] = u8(0x80 | (s.length - MinRun));
          out[i++] = u8((name[j] & 0xFF) - oem[j]);
        } else {
          out[i++] = u8(s.length - MinRun);
        }
        break;
    }
    j += s.length;
    r = (r + 1) % GroupOps;
  }
  return i;
}

}  // namespace zoq
