// The RGB filter's prediction of one colour byte from its left neighbour, the byte
// above and the byte above-left: whichever of the three lies nearest to left + above -
// above-left. Shared by the decoding filter and the writer's transform.
#pragma once

#include "fs/base.h"

namespace zoq {

// Written without branches: on image data which neighbour wins changes from byte
// to byte, and a mispredicted jump costs more than the whole computation.
inline u32 rgbPredict(u32 prev, int up, int upLeft) {
  const int p = int(prev) + up - upLeft;
  const int pa = p > int(prev) ? p - int(prev) : int(prev) - p;
  const int pb = p > up ? p - up : up - p;
  const int pc = p > upLeft ? p - upLeft : upLeft - p;
  const u32 other = pb <= pc ? u32(up) : u32(upLeft);
  return ((pa <= pb) & (pa <= pc)) ? prev : other;
}

}  // namespace zoq
