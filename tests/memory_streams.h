// An LzDecoder run over packed bytes held in memory, one entry per call.
#pragma once

#include <vector>

#include "unpack/decoder_io.h"
#include "unpack/lz_decoder.h"

namespace zoq {

// Both ends of a decoder in memory, fed anew for every entry: the packed bytes of
// the entry in, everything written out (more than announced shows as a longer out).
class MemoryStreams : public PackedSource, public UnpackedSink {
 public:
  void feed(const std::vector<u8>& packed) {
    in = packed;
    source = MemorySource(in.data(), in.size());
    out.clear();
  }
  int read(u8* buffer, int count) override { return source.read(buffer, count); }
  void write(const u8* data, int count) override { out.insert(out.end(), data, data + count); }

  std::vector<u8> out;

 private:
  std::vector<u8> in;
  MemorySource source{nullptr, 0};
};

// Decodes `packed` as one entry of `expected` bytes; returns what was written.
inline std::vector<u8> decodeEntry(LzDecoder& decoder, MemoryStreams& io, const std::vector<u8>& packed,
                                   u64 expected, bool solid, int version = LzDecoder::Version29) {
  io.feed(packed);
  decoder.expectedSize = expected;
  decoder.unpack(version, solid);
  return io.out;
}

}  // namespace zoq
