// The audio filter's predictor for one channel: a linear prediction from the last
// sample and the last three differences, with three weights that move by one step every
// 32 samples towards the one that would have erred least. The decoding filter and the
// writer's forward transform step it identically, so both sides share this one copy.
#pragma once

#include <string.h>

#include "fs/base.h"

namespace zoq {

struct AudioPredictor {
  u32 prevByte = 0;
  int prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
  u32 dif[7] = {};
  u32 count = 0;

  // The prediction of the next sample; call once per sample, before `update`.
  __attribute__((always_inline)) u32 predict() {
    d3 = d2;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    return ((8 * prevByte + u32(k1 * d1 + k2 * d2 + k3 * d3)) >> 3) & 0xFF;
  }

  // Learns from the sample's value and the residual stored for it.
  __attribute__((always_inline)) void update(u32 value, u32 residual) {
    prevDelta = int(int8_t(u8(value - prevByte)));
    prevByte = value;
    const int v = int(int8_t(u8(residual))) * 8;
    dif[0] += absValue(v);
    dif[1] += absValue(v - d1);
    dif[2] += absValue(v + d1);
    dif[3] += absValue(v - d2);
    dif[4] += absValue(v + d2);
    dif[5] += absValue(v - d3);
    dif[6] += absValue(v + d3);
    if ((count & 31) == 0) adapt();
    count++;
  }

 private:
  static u32 absValue(int v) { return v < 0 ? u32(-v) : u32(v); }

  void adapt() {
    u32 best = 0, least = dif[0];
    for (u32 j = 1; j < 7; j++)
      if (dif[j] < least) least = dif[j], best = j;
    memset(dif, 0, sizeof(dif));
    switch (best) {
      case 1:
        if (k1 >= -16) k1--;
        break;
      case 2:
        if (k1 < 16) k1++;
        break;
      case 3:
        if (k2 >= -16) k2--;
        break;
      case 4:
        if (k2 < 16) k2++;
        break;
      case 5:
        if (k3 >= -16) k3--;
        break;
      case 6:
        if (k3 < 16) k3++;
        break;
      default:
        break;
    }
  }
};

}  // namespace zoq
