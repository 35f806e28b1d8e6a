// The input form of the decoder targets and the run they share. An input is
//   [mode] [expected size: 3 bytes, little-endian] [packed stream...]
// (of the size, 13 bits are used; see decodeInput). mode bit 0 picks version 36
// (else 29); bit 1 decodes the same bytes a second time as a solid entry
// continuing the first.
#pragma once

#include <stdlib.h>

#include "fuzz_support.h"
#include "unpack/decoder_io.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_decoder.h"

namespace zoq {
namespace fuzz {

constexpr size_t DecoderInputPrefix = 4;

// A memory source that is given each input's bytes, and again for the solid second entry.
class ReplaySource final : public PackedSource {
 public:
  void set(const u8* data_, size_t size_) {
    data = data_;
    size = size_;
    pos = 0;
  }
  void rewind() { pos = 0; }
  int read(u8* buffer, int count) override {
    const size_t n = size_t(count) < size - pos ? size_t(count) : size - pos;
    if (n > 0) memcpy(buffer, data + pos, n);
    pos += n;
    return int(n);
  }

 private:
  const u8* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

// Decodes the stream of an input (prefix removed by the caller). The expected size
// is cut to 13 bits: a damaged stream often runs on to it, and 8 KB of PPM symbols
// already take some milliseconds in this build; the seeds are smaller. The decoder
// promises to deliver no more than it is asked for.
//
// One decoder serves all inputs, because a new 4 MB window costs more than most
// inputs (the sanitizer's bookkeeping of large blocks). Each input finds it as a new
// one would be: initWindow's full reset (window cleared where written, tables,
// distances, filters), the PPM model released, the filter machine's memory cleared.
inline void decodeInput(u8 mode, u32 expected, const u8* stream, size_t size) {
  static u8 output[1 << 13];
  static ReplaySource source;
  static MemorySink sink(output, sizeof(output));
  static LzDecoder decoder(source, sink);
  expected &= sizeof(output) - 1;
  source.set(stream, size);
  runInput([&] {
    decoder.model.model.release();
    decoder.initWindow();
    FilterVM& vm = decoder.filters.vm;
    if (vm.allocated()) memset(vm.memory, 0, FilterVM::MemorySize + FilterVM::GuardSize);
    vm.budgetPerRun = FilterBudget;
    const int version = (mode & 1) ? LzDecoder::Version36 : LzDecoder::Version29;
    for (int entry = 0; entry < ((mode & 2) ? 2 : 1); entry++) {
      source.rewind();
      sink.written = 0;
      decoder.expectedSize = expected;
      decoder.unpack(version, entry > 0);
      if (sink.written > expected) abort();
    }
  });
}

inline u32 expectedSizeOf(const u8* prefix) {
  return prefix[1] | u32(prefix[2]) << 8 | u32(prefix[3]) << 16;
}

}  // namespace fuzz
}  // namespace zoq
