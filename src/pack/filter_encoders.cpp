// Each encoder walks the block in the order its decoder does and keeps the same
// state, computed from the original bytes (which the decoder reproduces), so the
// decoder's predictions, and with them its output, come out equal.
#include "pack/filter_encoders.h"

#include <string.h>

#include <vector>

#include "unpack/audio_predictor.h"
#include "unpack/rgb_predictor.h"
#include "unpack/standard_filter_ids.h"

namespace zoq {

namespace {

inline u32 load32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline void store32(u8* p, u32 v) {
  p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16), p[3] = u8(v >> 24);
}

// What the reader makes of operand a at position pos.
inline u32 x86Decoded(u32 a, u32 pos) {
  if (a & 0x80000000u) return ((a + pos) & 0x80000000u) == 0 ? a + 0x1000000 : a;
  return a < 0x1000000 ? a - pos : a;
}

}  // namespace

bool encodeX86(u8* data, u32 size, u32 offset, bool jumps) {
  if (size >= MaxInPlaceBlock) return true;
  bool exact = true;
  for (u32 i = 0; i + 4 < size;) {
    const u8 b = data[i++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    const u32 pos = i + offset;
    const u32 x = load32(data + i);
    // The reader's map is one to one on [-pos, 0x1000000) and the identity
    // elsewhere; one of these is the preimage.
    const u32 candidates[3] = {x + pos, x - 0x1000000, x};
    bool found = false;
    for (u32 a : candidates)
      if (x86Decoded(a, pos) == x) {
        store32(data + i, a);
        found = true;
        break;
      }
    exact = exact && found;
    i += 4;
  }
  return exact;
}

void encodeItanium(u8* data, u32 size, u32 offset) {
  static const u8 SlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size >= MaxInPlaceBlock) return;
  u32 bundleNo = offset >> 4;
  for (u32 p = 0; p + 21 < size; p += 16, bundleNo++) {
    const int t = int(data[p] & 31) - 16;
    if (t < 0) continue;
    for (u32 s = 0; s < 3; s++) {
      if (!(SlotMasks[t] & (1u << s))) continue;
      const u32 base = s * 41 + 5;
      const u32 opPos = base + 37, fieldPos = base + 13;
      if (((load32(data + p + opPos / 8) >> (opPos & 7)) & 15) != 5) continue;
      u8* w = data + p + fieldPos / 8;
      const u32 shift = fieldPos & 7, mask = 0xFFFFFu << shift;
      const u32 word = load32(w);
      const u32 f = (word & mask) >> shift;
      store32(w, (word & ~mask) | ((((f + bundleNo) & 0xFFFFF) << shift) & mask));
    }
  }
}

bool encodeDelta(const u8* in, u32 size, u32 channels, u8* out) {
  if (channels == 0) return false;
  if (size >= MaxBlockWithOutput) {
    memcpy(out, in, size);
    return true;
  }
  const u32 c = channels < size ? channels : size;
  u32 dest = 0;
  for (u32 k = 0; k < c; k++) {
    u8 prev = 0;
    for (u32 i = k; i < size; i += c) {
      out[dest++] = u8(prev - in[i]);
      prev = in[i];
    }
  }
  return true;
}

bool encodeRgb(const u8* in, u32 size, u32 rowBytes, u32 posR, u8* out) {
  if (rowBytes == 0 || rowBytes % 3 != 0) return false;
  if (size >= MaxBlockWithOutput) {
    memcpy(out, in, size);
    return true;
  }
  // The predictor works on the bytes as they are before red and blue get green
  // added.
  std::vector<u8> plain(in, in + size);
  if (size >= 3)
    for (u32 i = posR; i < size - 2; i += 3) {
      plain[i] = u8(plain[i] - in[i + 1]);
      plain[i + 2] = u8(plain[i + 2] - in[i + 1]);
    }
  u32 dest = 0;
  for (u32 k = 0; k < 3; k++) {
    u32 prev = 0;
    for (u32 i = k; i < size; i += 3) {
      u32 pred = prev;
      if (i >= rowBytes + 3) {
        const u32 up = i - rowBytes;
        const int U = plain[up], L = plain[up - 3];
        pred = rgbPredict(prev, U, L);
      }
      out[dest++] = u8(pred - plain[i]);
      prev = plain[i];
    }
  }
  return true;
}

bool encodeAudio(const u8* in, u32 size, u32 channels, u8* out) {
  if (channels == 0) return false;
  if (size >= MaxBlockWithOutput) {
    memcpy(out, in, size);
    return true;
  }
  const u32 c = channels < size ? channels : size;
  u32 dest = 0;
  for (u32 k = 0; k < c; k++) {
    AudioPredictor predictor;
    for (u32 i = k; i < size; i += c) {
      const u32 pred = predictor.predict();
      const u32 value = in[i];
      const u32 cur = (pred - value) & 0xFF;
      out[dest++] = u8(cur);
      predictor.update(value, cur);
    }
  }
  return true;
}

u32 encodeCaseText(const u8* in, u32 size, u8* out) {
  u32 n = 0;
  for (u32 i = 0; i < size; i++) {
    const u8 b = in[i];
    if (b >= 'A' && b <= 'Z') {
      out[n++] = 2;
      out[n++] = u8(b + 32);
    } else if (b == 2) {
      out[n++] = 2;
      out[n++] = 2;
    } else {
      out[n++] = b;
    }
  }
  return n < MaxBlockWithOutput ? n : 0;
}

}  // namespace zoq
