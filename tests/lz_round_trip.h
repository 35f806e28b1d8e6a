// The LZ round trip of the encoder tests: entries packed by LzEncoder in uneven
// pieces, then unpacked from memory by one LzDecoder and compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "memory_streams.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "packed_decode.h"
#include "unpack/lz_decoder.h"

namespace zoq {

// Packs the entries as one run (solid: each continues the previous one); one
// packed stream per entry. The pieces written grow unevenly, so that entry data,
// filter headers and blocks meet the encoder's buffer in odd places.
inline std::vector<std::vector<u8>> packLzEntries(int level, const std::vector<std::vector<u8>>& entries,
                                                  bool solid, bool filters, int threads = 1) {
  LzEncoder enc;
  EXPECT_TRUE(enc.init(level, threads));
  enc.setFilters(filters);
  std::vector<std::vector<u8>> out;
  for (size_t i = 0; i < entries.size(); i++) {
    CollectSink sink;
    enc.startEntry(solid && i > 0, &sink);
    const std::vector<u8>& e = entries[i];
    size_t at = 0, step = 1;
    while (at < e.size()) {
      const size_t n = std::min(step, e.size() - at);
      EXPECT_TRUE(enc.write(e.data() + at, n));
      at += n;
      step = step * 7 + 3;
    }
    EXPECT_TRUE(enc.finishEntry());
    EXPECT_EQ(enc.packedSize(), sink.bytes.size());
    out.push_back(sink.bytes);
  }
  return out;
}

// Packs the entries, checks that one decoder gives every one back, and returns
// the packed size of them all.
inline size_t checkLzRoundTrip(int level, const std::vector<std::vector<u8>>& entries, bool solid,
                               bool filters) {
  const std::vector<std::vector<u8>> packed = packLzEntries(level, entries, solid, filters);
  MemoryStreams io;
  LzDecoder decoder(io, io);
  size_t total = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    const std::vector<u8> got = decodeEntry(decoder, io, packed[i], entries[i].size(), solid && i > 0);
    EXPECT_EQ(got.size(), entries[i].size()) << "entry " << i;
    EXPECT_TRUE(got == entries[i]) << "entry " << i;
    total += packed[i].size();
  }
  return total;
}

// Packs one entry as a stream of both block kinds (the stretches go to a context
// model of the given order and heap, the rest to LZ), written in uneven pieces.
inline std::vector<u8> packMixedEntry(int level, const std::vector<u8>& data,
                                      const std::vector<EntryStretch>& stretches, bool filters, int order = 8,
                                      u32 heapMB = 4, int threads = 1) {
  LzEncoder enc;
  PpmEncoder ppm;
  EXPECT_TRUE(enc.init(level, threads));
  EXPECT_TRUE(ppm.init(order, heapMB));
  enc.setFilters(filters);
  CollectSink sink;
  enc.startEntry(false, &sink);
  enc.setPpmStretches(&ppm, stretches);
  size_t at = 0, step = 1;
  while (at < data.size()) {
    const size_t n = std::min(step, data.size() - at);
    EXPECT_TRUE(enc.write(data.data() + at, n));
    at += n;
    step = step * 7 + 3;
  }
  EXPECT_TRUE(enc.finishEntry());
  EXPECT_FALSE(enc.ppmFailed());
  EXPECT_EQ(enc.packedSize(), sink.bytes.size());
  return sink.bytes;
}

// The same, checking that a fresh decoder gives the entry back; returns the packed size.
inline size_t checkMixedRoundTrip(int level, const std::vector<u8>& data,
                                  const std::vector<EntryStretch>& stretches, bool filters, int order = 8,
                                  u32 heapMB = 4) {
  const std::vector<u8> packed = packMixedEntry(level, data, stretches, filters, order, heapMB);
  MemoryStreams io;
  LzDecoder decoder(io, io);
  const std::vector<u8> got = decodeEntry(decoder, io, packed, data.size(), false);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_FALSE(decoder.ppmFailed);
  return packed.size();
}

}  // namespace zoq
