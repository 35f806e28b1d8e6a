// The two ends of a decoder: a source of packed bytes and a sink for unpacked
// ones. The decoders see nothing else of where their bytes come from or go, so
// they run the same from an archive (through the extraction pipeline) and from
// memory (tests, benchmarks, fuzz targets). Memory forms of both are here.
#pragma once

#include <string.h>

#include "fs/base.h"

namespace zoq {

class PackedSource {
 public:
  // Up to count packed bytes into buffer: fewer when the data ends, 0 when none is
  // left, -1 when the source failed (the decoder then stops).
  virtual int read(u8* buffer, int count) = 0;

 protected:
  ~PackedSource() = default;
};

class UnpackedSink {
 public:
  // Takes count unpacked bytes, in order.
  virtual void write(const u8* data, int count) = 0;

 protected:
  ~UnpackedSink() = default;
};

// Packed bytes held in memory; the data must outlive the source.
class MemorySource final : public PackedSource {
 public:
  MemorySource(const u8* data_, size_t size_) : data(data_), left(size_) {}
  int read(u8* buffer, int count) override {
    const size_t n = size_t(count) < left ? size_t(count) : left;
    if (n > 0) memcpy(buffer, data, n);
    data += n;
    left -= n;
    return int(n);
  }

 private:
  const u8* data;
  size_t left;
};

// Unpacked bytes into a buffer of fixed capacity; bytes beyond it are counted
// but dropped, so an overlong output shows as written > capacity.
class MemorySink final : public UnpackedSink {
 public:
  MemorySink(u8* buffer_, size_t capacity_) : buffer(buffer_), capacity(capacity_) {}
  void write(const u8* data, int count) override {
    const size_t n = size_t(count);
    if (written < capacity) {
      const size_t room = capacity - written;
      memcpy(buffer + written, data, n < room ? n : room);
    }
    written += n;
  }
  size_t written = 0;

 private:
  u8* buffer;
  size_t capacity;
};

}  // namespace zoq
