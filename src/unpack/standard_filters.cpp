// The filters run over every byte of executables, audio and images, so each is a
// plain loop over the memory with its state in locals. Reads the parameters may
// send anywhere (the RGB filter's row width) are masked into the memory.
#include "unpack/standard_filters.h"

#include <string.h>

#include "unpack/audio_predictor.h"
#include "unpack/rgb_predictor.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The residual bytes of one group into lanes 0..C-1.
template <u32 K, u32 C>
__attribute__((always_inline)) inline __m128i gatherResiduals(__m128i v, const u8* mem, u32* src) {
  if constexpr (K == C) {
    return v;
  } else {
    return gatherResiduals<K + 1, C>(_mm_insert_epi16(v, mem[src[K]++], K), mem, src);
  }
}

// The audio predictors of up to 8 channels in the 16-bit lanes of vectors, one
// whole group of samples (one per channel) per step; returns the bytes decoded and
// leaves each channel's state in `predictor` for a last, partial group. Every value
// fits 16 bits: the deltas lie within +-255, the weights within -17..16, so the
// prediction's sum stays within +-12,886; a residual times 8 within +-1,024, and
// a sum of error terms over the 32 samples between two adaptations below 41,000
// (unsigned). Bits 3..10 of the sum are the same whichever shift takes them.
template <u32 C>
u32 audioDecodeLanes(u8* mem, u32 n, u32* src, AudioPredictor* predictor) {
  constexpr u32 c = C;
  const __m128i zero = _mm_setzero_si128(), byteMask = _mm_set1_epi16(0xFF);
  __m128i prevByte = zero, prevDelta = zero, d1 = zero, d2 = zero, d3 = zero;
  __m128i k1 = zero, k2 = zero, k3 = zero;
  __m128i dif[7] = {zero, zero, zero, zero, zero, zero, zero};
  const auto absolute = [](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); };
  u32 count = 0, i = 0;
  for (; i + c <= n; i += c) {
    d3 = d2;
    d2 = _mm_sub_epi16(prevDelta, d1);
    d1 = prevDelta;
    __m128i sum = _mm_add_epi16(_mm_slli_epi16(prevByte, 3), _mm_mullo_epi16(k1, d1));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(k2, d2), _mm_mullo_epi16(k3, d3)));
    const __m128i pred = _mm_and_si128(_mm_srli_epi16(sum, 3), byteMask);
    const __m128i cur = gatherResiduals<0, C>(zero, mem, src);
    const __m128i out = _mm_and_si128(_mm_sub_epi16(pred, cur), byteMask);
    prevDelta = _mm_srai_epi16(_mm_slli_epi16(_mm_sub_epi16(out, prevByte), 8), 8);
    prevByte = out;
    alignas(16) u8 bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(out, zero));
    memcpy(mem + n + i, bytes, c);

    const __m128i v = _mm_slli_epi16(_mm_srai_epi16(_mm_slli_epi16(cur, 8), 8), 3);
    dif[0] = _mm_add_epi16(dif[0], absolute(v));
    dif[1] = _mm_add_epi16(dif[1], absolute(_mm_sub_epi16(v, d1)));
    dif[2] = _mm_add_epi16(dif[2], absolute(_mm_add_epi16(v, d1)));
    dif[3] = _mm_add_epi16(dif[3], absolute(_mm_sub_epi16(v, d2)));
    dif[4] = _mm_add_epi16(dif[4], absolute(_mm_add_epi16(v, d2)));
    dif[5] = _mm_add_epi16(dif[5], absolute(_mm_sub_epi16(v, d3)));
    dif[6] = _mm_add_epi16(dif[6], absolute(_mm_add_epi16(v, d3)));
    if ((count++ & 31) == 0) {
      // The weights move lane by lane, as each channel's predictor moves them.
      alignas(16) u16 sums[7][8];
      alignas(16) int16_t w[3][8];
      for (int j = 0; j < 7; j++) _mm_store_si128(reinterpret_cast<__m128i*>(sums[j]), dif[j]), dif[j] = zero;
      _mm_store_si128(reinterpret_cast<__m128i*>(w[0]), k1);
      _mm_store_si128(reinterpret_cast<__m128i*>(w[1]), k2);
      _mm_store_si128(reinterpret_cast<__m128i*>(w[2]), k3);
      for (u32 k = 0; k < c; k++) {
        u32 best = 0, least = sums[0][k];
        for (u32 j = 1; j < 7; j++)
          if (sums[j][k] < least) least = sums[j][k], best = j;
        if (best == 0) continue;
        int16_t& weight = w[(best - 1) / 2][k];
        if (best & 1) {
          if (weight >= -16) weight--;
        } else if (weight < 16) {
          weight++;
        }
      }
      k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[0]));
      k2 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[1]));
      k3 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[2]));
    }
  }

  alignas(16) int16_t state[8][8];
  alignas(16) u16 sums[7][8];
  const __m128i vectors[8] = {prevByte, prevDelta, d1, d2, d3, k1, k2, k3};
  for (int j = 0; j < 8; j++) _mm_store_si128(reinterpret_cast<__m128i*>(state[j]), vectors[j]);
  for (int j = 0; j < 7; j++) _mm_store_si128(reinterpret_cast<__m128i*>(sums[j]), dif[j]);
  for (u32 k = 0; k < c; k++) {
    AudioPredictor& p = predictor[k];
    p.prevByte = u32(state[0][k]);
    p.prevDelta = state[1][k], p.d1 = state[2][k], p.d2 = state[3][k], p.d3 = state[4][k];
    p.k1 = state[5][k], p.k2 = state[6][k], p.k3 = state[7][k];
    for (int j = 0; j < 7; j++) p.dif[j] = sums[j][k];
    p.count = count;
  }
  return i;
}
#endif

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
    u32 start = 0;
#if defined(__SSE2__)
    switch (c) {
      case 2:
        start = audioDecodeLanes<2>(mem, n, src, predictor);
        break;
      case 3:
        start = audioDecodeLanes<3>(mem, n, src, predictor);
        break;
      case 4:
        start = audioDecodeLanes<4>(mem, n, src, predictor);
        break;
      case 6:
        start = audioDecodeLanes<6>(mem, n, src, predictor);
        break;
      case 8:
        start = audioDecodeLanes<8>(mem, n, src, predictor);
        break;
      default:
        break;
    }
#endif
    for (u32 i = start; i < n; i += c)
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
