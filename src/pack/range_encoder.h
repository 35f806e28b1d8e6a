// RangeEncoder: the carry-less range encoder that matches the PPM blocks' decoder:
// the same divisions and the same normalisation, emitting the byte the decoder will
// take at each shift, and four bytes of low at the end of a block.
#pragma once

#include <vector>

#include "fs/base.h"

namespace zoq {

class RangeEncoder {
 public:
  static constexpr u32 Top = 1u << 24, Bottom = 1u << 15;

  void start() {
    low = 0;
    range = 0xFFFFFFFFu;
  }
  // False, coding nothing, when the scale leaves no room (the decoder would fail).
  bool encode(u32 lowCount, u32 highCount, u32 scale) {
    if (scale == 0 || range / scale == 0) return false;
    range /= scale;
    low += range * lowCount;
    range *= highCount - lowCount;
    return true;
  }
  void encodeShift(u32 lowCount, u32 highCount, u32 shift) {
    range >>= shift;
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void normalize(std::vector<u8>& out) {
    for (;;) {
      if ((low ^ (low + range)) >= Top) {
        if (range >= Bottom) break;
        range = (0u - low) & (Bottom - 1);
      }
      out.push_back(u8(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // The decoder holds four bytes ahead: low as it stands ends the block.
  void flush(std::vector<u8>& out) {
    for (int i = 0; i < 4; i++, low <<= 8) out.push_back(u8(low >> 24));
  }

  u32 low = 0, range = 0xFFFFFFFFu;
};

}  // namespace zoq
