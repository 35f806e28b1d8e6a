// The writer's forward transforms against the reader's built-in filters: every
// block of real executables, audio and images (the benchmark corpus, when it has
// been built) and of synthetic data comes back exactly, block positions included;
// and the transforms do change the data, so the round trip is not the identity.
#include "pack/filter_encoders.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "standard_filter_runner.h"
#include "test_env.h"

namespace zoq {
namespace {

using filtertest::runStandard;
using Bytes = std::vector<u8>;

Bytes synthetic(size_t n, u32 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245 + 12345;
    b[i] = u8(seed >> 16);
  }
  return b;
}

// Code-like bytes: calls and jumps with operands near and far, both signs.
Bytes syntheticCode(size_t n) {
  Bytes b = synthetic(n, 7);
  for (size_t i = 0; i + 5 < n; i += 11) {
    b[i] = (i % 3 == 0) ? 0xE9 : 0xE8;
    const u32 op = (i % 7 == 0) ? u32(-i32(i % 5000)) : u32(i * 13 % 0x1800000);
    b[i + 1] = u8(op), b[i + 2] = u8(op >> 8), b[i + 3] = u8(op >> 16), b[i + 4] = u8(op >> 24);
  }
  return b;
}

// Sound-like bytes: 16-bit samples of a slow wave in `channels` interleaved channels.
Bytes syntheticWave(size_t frames, int channels) {
  Bytes b;
  for (size_t f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++) {
      const int v = int(8000 * ((f * (c + 3)) % 400) / 400.0) - 4000;
      b.push_back(u8(v)), b.push_back(u8(v >> 8));
    }
  return b;
}

struct Params {
  u32 r0 = 0, r1 = 0;
};

// Splits data into blocks of at most blockSize, encodes each at its position and
// checks that the reader's filter gives it back; returns how many bytes changed.
size_t roundTrip(StandardFilter type, const Bytes& data, u32 blockSize, Params p) {
  FilterVM vm;
  size_t changed = 0;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const size_t n = std::min<size_t>(blockSize, data.size() - at);
    const Bytes block(data.begin() + long(at), data.begin() + long(at + n));
    Bytes coded(2 * n + 1);
    switch (type) {
      case StandardFilter::X86Call:
      case StandardFilter::X86CallJump:
        coded = block;
        EXPECT_TRUE(encodeX86(coded.data(), u32(n), u32(at), type == StandardFilter::X86CallJump));
        break;
      case StandardFilter::ItaniumBranch:
        coded = block;
        encodeItanium(coded.data(), u32(n), u32(at));
        break;
      case StandardFilter::Delta:
        EXPECT_TRUE(encodeDelta(block.data(), u32(n), p.r0, coded.data()));
        coded.resize(n);
        break;
      case StandardFilter::RgbImage:
        EXPECT_TRUE(encodeRgb(block.data(), u32(n), p.r0 - 3, p.r1, coded.data()));
        coded.resize(n);
        break;
      case StandardFilter::Audio:
        EXPECT_TRUE(encodeAudio(block.data(), u32(n), p.r0, coded.data()));
        coded.resize(n);
        break;
      case StandardFilter::CaseText:
        coded.resize(encodeCaseText(block.data(), u32(n), coded.data()));
        EXPECT_FALSE(coded.empty());
        break;
      case StandardFilter::None:
        break;
    }
    const Bytes back = runStandard(vm, type, coded, p.r0, p.r1, u32(at));
    if (back != block) {
      ADD_FAILURE() << "block at " << at << " of " << n << " bytes does not come back";
      return changed;
    }
    for (size_t i = 0; i < std::min(n, coded.size()); i++) changed += coded[i] != block[i];
  }
  return changed;
}

TEST(FilterEncodersTest, SyntheticRoundTrips) {
  const Bytes code = syntheticCode(300000);
  EXPECT_GT(roundTrip(StandardFilter::X86Call, code, 0x3C000 - 1, {}), 1000u);
  EXPECT_GT(roundTrip(StandardFilter::X86CallJump, code, 65536, {}), 1000u);
  // Bundles of every template, with branch slots of opcode 5 here and there.
  Bytes bundles = synthetic(200000, 11);
  for (size_t i = 0; i + 16 <= bundles.size(); i += 16)
    if (i % 48 == 0) bundles[i + 15] = u8((bundles[i + 15] & 0x0F) | 0x50);
  EXPECT_GT(roundTrip(StandardFilter::ItaniumBranch, bundles, 0x10000, {}), 1000u);
  // The predictors over smooth and random data, channel counts 1..5.
  for (int channels = 1; channels <= 5; channels++) {
    const Bytes wave = syntheticWave(30000, channels);
    EXPECT_GT(roundTrip(StandardFilter::Delta, wave, 0x1E000 - 1, {u32(channels), 0}), 0u);
    EXPECT_GT(roundTrip(StandardFilter::Audio, wave, 50000, {u32(2 * channels), 0}), 0u);
  }
  const Bytes noise = synthetic(100000, 3);
  roundTrip(StandardFilter::Audio, noise, 0x1E000 - 1, {3, 0});
  for (u32 row : {3u, 12u, 300u, 3000u})
    for (u32 posR : {0u, 1u, 2u, 5u})
      EXPECT_GT(roundTrip(StandardFilter::RgbImage, noise, 40000, {row + 3, posR}), 0u);
  const char* text = "Some Text With Capitals, and a \002 control byte; ALL CAPS HERE. ";
  Bytes prose;
  while (prose.size() < 100000) prose.insert(prose.end(), text, text + strlen(text));
  EXPECT_GT(roundTrip(StandardFilter::CaseText, prose, 0x8000, {}), 0u);
}

TEST(FilterEncodersTest, CorpusRoundTrips) {
  const Bytes dll = corpusFile("win32/kernel32.dll", 3 << 20);
  const Bytes elf = corpusFile("elf/as", 1 << 20);
  const Bytes wav = corpusFile("audio/chords.wav", 1 << 20);
  const Bytes chirp = corpusFile("audio/chirp.wav", 1 << 20);
  const Bytes bmp = corpusFile("image/scene.bmp", 2 << 20);
  const Bytes noise = corpusFile("image/noise.bmp", 1 << 20);
  if (dll.empty() || elf.empty() || wav.empty() || bmp.empty())
    GTEST_SKIP() << "corpus not built (bench/make-corpus build/corpus)";

  for (const Bytes* exe : {&dll, &elf}) {
    EXPECT_GT(roundTrip(StandardFilter::X86Call, *exe, 0x3C000 - 1, {}), 1000u);
    EXPECT_GT(roundTrip(StandardFilter::X86CallJump, *exe, 0x20000, {}), 1000u);
  }
  // 16-bit stereo: four byte channels.
  for (const Bytes* w : {&wav, &chirp}) {
    const Bytes samples(w->begin() + 44, w->end());
    EXPECT_GT(roundTrip(StandardFilter::Audio, samples, 0x1E000 - 1, {4, 0}), 1000u);
    EXPECT_GT(roundTrip(StandardFilter::Delta, samples, 0x10000, {4, 0}), 1000u);
  }
  // 24-bit images: rows of width * 3 bytes (padded to 4) after the 54-byte header.
  for (const Bytes* b : {&bmp, &noise}) {
    if (b->size() < 54) continue;
    const u32 width = u32((*b)[18]) | (u32((*b)[19]) << 8);
    const u32 row = (width * 3 + 3) & ~3u;
    const Bytes pixels(b->begin() + 54, b->end());
    if (row % 3 == 0) {
      EXPECT_GT(roundTrip(StandardFilter::RgbImage, pixels, 0x1E000 - 1, {row + 3, 0}), 1000u);
    }
    EXPECT_GT(roundTrip(StandardFilter::RgbImage, pixels, 0x1E000 - 1, {width * 3 + 3, 1}), 1000u);
  }
}

TEST(FilterEncodersTest, ParametersTheReaderCannotInvert) {
  u8 out[16];
  const u8 in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(encodeDelta(in, 8, 0, out));
  EXPECT_FALSE(encodeAudio(in, 8, 0, out));
  EXPECT_FALSE(encodeRgb(in, 8, 0, 0, out));
  EXPECT_FALSE(encodeRgb(in, 8, 4, 0, out));
  Bytes caps(0x10000, 'A');
  Bytes coded(2 * caps.size());
  EXPECT_EQ(encodeCaseText(caps.data(), u32(caps.size()), coded.data()), 0u);
}

}  // namespace
}  // namespace zoq
