// Test helpers for packed streams: a sink that collects what an encoder writes,
// and pseudo-random data; memory_streams.h decodes what it packed.
#pragma once

#include <random>
#include <vector>

#include "memory_streams.h"
#include "pack/lz_encoder.h"

namespace zoq {

// n bytes of a fixed pseudo-random sequence: data no coder can shrink.
inline std::vector<u8> randomBytes(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> b(n);
  for (u8& c : b) c = u8(rng());
  return b;
}

class CollectSink : public PackedSink {
 public:
  bool put(const u8* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<u8> bytes;
};

}  // namespace zoq
