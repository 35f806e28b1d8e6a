// RangeDecoder: the carry-less range decoder of PPM blocks. It takes whole bytes from
// the packed input, four at the start and one per normalisation shift, and turns
// them into counts within the scale the model gives for each step.
#pragma once

#include "fs/base.h"
#include "unpack/bit_reader.h"

namespace zoq {

class RangeDecoder {
 public:
  static constexpr u32 Top = 1u << 24, Bottom = 1u << 15;

  void start(BitReader& in) {
    low = code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) code = (code << 8) | in.readByte();
  }
  // The count of a step coded out of scale; false when the scale leaves no room
  // (a damaged model), which a sound stream never asks for.
  bool currentCount(u32 scale, u32& count) {
    if (scale == 0 || range / scale == 0) return false;
    range /= scale;
    count = (code - low) / range;
    return true;
  }
  // The count of a single-state step, out of 2^shift; false when range has no room
  // for it. A step that follows a normalised one always has room, but a step that
  // failed half-way leaves range where it was, and a solid entry that continues the
  // stream starts from there.
  bool currentShiftCount(u32 shift, u32& count) {
    if ((range >> shift) == 0) return false;
    range >>= shift;
    count = (code - low) / range;
    return true;
  }
  void decode(u32 lowCount, u32 highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void normalize(BitReader& in) {
    for (;;) {
      if ((low ^ (low + range)) >= Top) {
        if (range >= Bottom) break;
        range = (0u - low) & (Bottom - 1);
      }
      code = (code << 8) | in.readByte();
      range <<= 8;
      low <<= 8;
    }
  }

  u32 low = 0, code = 0, range = 0;
};

}  // namespace zoq
