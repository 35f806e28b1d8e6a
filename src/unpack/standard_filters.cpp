// The filters run over every byte of executables, audio and images, so each is a
// plain loop over the memory with its state in locals. Reads the parameters may
// send anywhere (the RGB filter's row width) are masked into the memory.
#include "unpack/standard_filters.h"

#include "unpack/audio_predictor.h"
#include "unpack/rgb_predictor.h"

#include <string.h>

#include "unpack/filter_vm.h"

namespace zoq {

namespace {

constexpr u32 Mask = FilterVM::MemoryMask;

inline u32 load32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline void store32(u8* p, u32 v) {
  p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16), p[3] = u8(v >> 24);
}
inline void setGlobal(u8* memory, u32 offset, u32 v) {
  store32(memory + FilterVM::GlobalAddress + offset, v);
}

// Call (and jump) operands were made relative-to-absolute by the writer: turn them
// back. Addresses in [-pos, 0x1000000) were mapped; all others are as they were.
// Stretches without an opcode byte are skipped a machine word at a time.
void x86Decode(u8* mem, u32 n, u32 offset, bool jumps) {
  if (n >= MaxInPlaceBlock) return;
  // 0xE8 and, with jumps, 0xE9 match under this mask.
  const u8 mask = jumps ? 0xFE : 0xFF;
  using Word = uintptr_t;
  constexpr Word Ones = ~Word(0) / 255;
  const Word wideMask = Ones * mask;
  for (u32 i = 0; i + 4 < n;) {
    if (i + sizeof(Word) <= n) {
      Word w;
      memcpy(&w, mem + i, sizeof(w));
      const Word x = (w & wideMask) ^ (Ones * 0xE8);
      // High bit set in the lowest byte of x that is zero (higher flags may be
      // false ones, the lowest never is).
      const Word zero = (x - Ones) & ~x & (Ones * 0x80);
      if (zero == 0) {
        i += u32(sizeof(Word));
        continue;
      }
      i += u32(__builtin_ctzll(u64(zero))) >> 3;
      if (i + 4 >= n) break;
    }
    if ((mem[i++] & mask) != 0xE8) continue;
    const u32 pos = i + offset;
    const u32 a = load32(mem + i);
    if (a & 0x80000000u) {
      if (((a + pos) & 0x80000000u) == 0) store32(mem + i, a + 0x1000000);
    } else if (a < 0x1000000) {
      store32(mem + i, a - pos);
    }
    i += 4;
  }
}

u32 getBits(const u8* bundle, u32 pos, u32 n) {
  return (load32(bundle + pos / 8) >> (pos & 7)) & ((1u << n) - 1);
}
void setBits(u8* bundle, u32 pos, u32 n, u32 value) {
  u8* p = bundle + pos / 8;
  const u32 mask = ((1u << n) - 1) << (pos & 7);
  store32(p, (load32(p) & ~mask) | ((value << (pos & 7)) & mask));
}

// Branch slots of 16-byte bundles, by the template in the low 5 bits of byte 0.
void itaniumDecode(u8* mem, u32 n, u32 offset) {
  static const u8 SlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (n >= MaxInPlaceBlock) return;
  u32 bundleNo = offset >> 4;
  for (u32 p = 0; p + 21 < n; p += 16, bundleNo++) {
    const int t = int(mem[p] & 31) - 16;
    if (t < 0) continue;
    const u32 slots = SlotMasks[t];
    u8* bundle = mem + p;
    for (u32 s = 0; s < 3; s++) {
      if (!(slots & (1u << s))) continue;
      const u32 base = s * 41 + 5;
      if (getBits(bundle, base + 37, 4) != 5) continue;
      const u32 f = getBits(bundle, base + 13, 20);
      setBits(bundle, base + 13, 20, (f - bundleNo) & 0xFFFFF);
    }
  }
}

// Channels (interleaved every `channels` bytes) were sent one after the other as
// differences.
void deltaDecode(u8* mem, u32 n, u32 channels) {
  // More channels than bytes adds nothing but empty passes.
  const u32 c = channels < n ? channels : n;
  u32 src = 0;
  for (u32 k = 0; k < c; k++) {
    u8 prev = 0;
    for (u32 dest = n + k; dest < 2 * n; dest += c) {
      prev = u8(prev - mem[src++]);
      mem[dest] = prev;
    }
  }
}

void rgbDecode(u8* mem, u32 n, u32 r0, u32 posR) {
  const u32 width = r0 - 3;
  u8* const out = mem + n;
  if (width >= 3 && width <= n && width % 3 == 0) {
    // Rows of whole pixels: the bytes above lie in the same colour, so the three
    // colours can be decoded side by side, and every read stays within the output.
    // Each colour's differences come one after the other: (n + 2) / 3 of the
    // first, (n + 1) / 3 of the second.
    u32 src0 = 0, src1 = (n + 2) / 3, src2 = src1 + (n + 1) / 3;
    u32 prev0 = 0, prev1 = 0, prev2 = 0;
    const u32 whole = n - n % 3;
    u32 i = 0;
    for (; i < whole && i < width + 3; i += 3) {
      prev0 = (prev0 - mem[src0++]) & 0xFF;
      prev1 = (prev1 - mem[src1++]) & 0xFF;
      prev2 = (prev2 - mem[src2++]) & 0xFF;
      out[i] = u8(prev0), out[i + 1] = u8(prev1), out[i + 2] = u8(prev2);
    }
    for (; i < whole; i += 3) {
      const u8* above = out + i - width;
      prev0 = (rgbPredict(prev0, above[0], above[-3]) - mem[src0++]) & 0xFF;
      prev1 = (rgbPredict(prev1, above[1], above[-2]) - mem[src1++]) & 0xFF;
      prev2 = (rgbPredict(prev2, above[2], above[-1]) - mem[src2++]) & 0xFF;
      out[i] = u8(prev0), out[i + 1] = u8(prev1), out[i + 2] = u8(prev2);
    }
    // The last pixel may be cut short: one or two colours.
    if (i < n) {
      const bool hasUp = i >= width + 3;
      const u8* above = out + i - width;
      prev0 = ((hasUp ? rgbPredict(prev0, above[0], above[-3]) : prev0) - mem[src0]) & 0xFF;
      out[i] = u8(prev0);
      if (i + 1 < n) {
        prev1 = ((hasUp ? rgbPredict(prev1, above[1], above[-2]) : prev1) - mem[src1]) & 0xFF;
        out[i + 1] = u8(prev1);
      }
    }
  } else {
    u32 src = 0;
    for (u32 k = 0; k < 3; k++) {
      u32 prev = 0;
      for (u32 i = k; i < n; i += 3) {
        u32 pred = prev;
        const i32 up = i32(i - width);
        if (up >= 3) {
          // The row above, as decoded; a width outside the block reads wherever
          // its masked address falls.
          const int U = mem[(n + u32(up)) & Mask];
          const int L = mem[(n + u32(up) - 3) & Mask];
          pred = rgbPredict(prev, U, L);
        }
        prev = (pred - mem[src++]) & 0xFF;
        out[i] = u8(prev);
      }
    }
  }
  if (n >= 3)
    for (u32 i = posR; i < n - 2; i += 3) {
      const u8 g = out[i + 1];
      out[i] = u8(out[i] + g);
      out[i + 2] = u8(out[i + 2] + g);
    }
}

// An adaptive linear predictor per channel whose three weights move by one step
// every 32 samples towards the one that would have erred least.
void audioDecode(u8* mem, u32 n, u32 channels) {
  const u32 c = channels < n ? channels : n;
  constexpr u32 SideBySide = 8;
  if (c >= 2 && c <= SideBySide) {
    // The channels are independent: decoding them side by side lets their
    // predictors' chains of dependent steps overlap.
    AudioPredictor predictor[SideBySide];
    u32 src[SideBySide];
    for (u32 k = 0, start = 0; k < c; k++) {
      src[k] = start;
      start += (n - k + c - 1) / c;
    }
    for (u32 i = 0; i < n; i += c)
      for (u32 k = 0; k < c && i + k < n; k++) {
        const u32 pred = predictor[k].predict();
        const u32 cur = mem[src[k]++];
        const u32 out = (pred - cur) & 0xFF;
        mem[n + i + k] = u8(out);
        predictor[k].update(out, cur);
      }
    return;
  }
  u32 src = 0;
  for (u32 k = 0; k < c; k++) {
    AudioPredictor predictor;
    for (u32 i = k; i < n; i += c) {
      const u32 pred = predictor.predict();
      const u32 cur = mem[src++];
      const u32 out = (pred - cur) & 0xFF;
      mem[n + i] = u8(out);
      predictor.update(out, cur);
    }
  }
}

// Byte 2 escapes the next byte: 2 itself, or a letter sent 32 higher.
u32 caseTextDecode(u8* mem, u32 n) {
  u32 src = 0, dest = n;
  while (src < n) {
    u8 b = mem[src++];
    if (b == 2) {
      b = mem[src++];
      if (b != 2) b = u8(b - 32);
    }
    mem[dest++] = b;
  }
  return dest - n;
}

}  // namespace

void runStandardFilter(StandardFilter type, u8* memory, const u32* registers) {
  const u32 n = registers[4];
  switch (type) {
    case StandardFilter::X86Call:
    case StandardFilter::X86CallJump:
      x86Decode(memory, n, registers[6], type == StandardFilter::X86CallJump);
      break;
    case StandardFilter::ItaniumBranch:
      itaniumDecode(memory, n, registers[6]);
      break;
    case StandardFilter::Delta:
    case StandardFilter::RgbImage:
    case StandardFilter::Audio:
    case StandardFilter::CaseText:
      // A block too long to leave room for its output passes unchanged: the
      // output position stays 0 and the length the block's.
      if (n >= MaxBlockWithOutput) break;
      setGlobal(memory, FilterVM::GlobalOutputPos, n);
      if (type == StandardFilter::Delta) deltaDecode(memory, n, registers[0]);
      if (type == StandardFilter::RgbImage) rgbDecode(memory, n, registers[0], registers[1]);
      if (type == StandardFilter::Audio) audioDecode(memory, n, registers[0]);
      if (type == StandardFilter::CaseText)
        setGlobal(memory, FilterVM::GlobalBlockLength, caseTextDecode(memory, n));
      break;
    case StandardFilter::None:
      break;
  }
}

}  // namespace zoq
