// Test helpers for packed streams: a sink that collects what an encoder writes, and
// an LzDecoder run over packed bytes through the real pipeline (a file read by an
// ArchiveReader, output into memory), one entry per call.
#pragma once

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/packed_data_io.h"
#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"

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

// Decodes `packed` as one entry of `expected` bytes; returns what was written.
inline std::vector<u8> decodeEntry(LzDecoder& decoder, PackedDataIO& io, const std::string& folder,
                                   const std::vector<u8>& packed, u64 expected, bool solid) {
  const std::string path = folder + "/packed.bin";
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  if (!packed.empty()) fwrite(packed.data(), 1, packed.size(), f);
  fclose(f);
  ArchiveReader reader;
  if (!reader.open(path.c_str(), nullptr)) return {};
  io.reset();
  io.bind(&reader, nullptr);
  std::vector<u8> out(size_t(expected) + 1);
  io.setMemoryOutput(out.data(), int(out.size()));
  io.packedLeft = packed.size();
  decoder.expectedSize = expected;
  decoder.unpack(LzDecoder::Version29, solid);
  io.bind(nullptr, nullptr);
  out.resize(size_t(io.memoryPtr - out.data()));
  return out;
}

}  // namespace zoq
