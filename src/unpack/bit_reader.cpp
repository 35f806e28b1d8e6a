// Refilling keeps the unread tail: it is moved to the front only once more than
// half the buffer has been consumed, so a refill near the start costs no copy.
#include "unpack/bit_reader.h"

#include <stdlib.h>
#include <string.h>

#include "fs/error_reporter.h"
#include "fs/heap_blocks.h"
#include "unpack/decoder_io.h"

namespace zoq {

namespace {
constexpr int AllocatedSize = BitReader::BufferSize + BitReader::GuardSize + 4;
}

BitReader::BitReader(PackedSource* source_) : source(source_) {
  buffer = static_cast<u8*>(allocateBlock(AllocatedSize));
  if (buffer == nullptr)
    errorReporter().memoryError();
  else
    memset(buffer, 0, AllocatedSize);
  reset();
}

BitReader::~BitReader() {
  free(buffer);
}

bool BitReader::fillInput() {
  if (buffer == nullptr) return false;
  const i32 remaining = dataEnd - bytePos;
  if (remaining < 0) return false;
  if (bytePos > MoveThreshold) {
    // The tail may be longer than the distance moved; memmove handles overlap.
    if (remaining > 0) memmove(buffer, buffer + bytePos, size_t(remaining));
    bytePos = 0;
    dataEnd = remaining;
  }
  int got = 0;
  if (source != nullptr) {
    // Whole 16-byte units, as the pipeline decrypts them.
    const int wanted = (BufferSize - dataEnd) & ~15;
    got = source->read(buffer + dataEnd, wanted);
  }
  if (got > 0) dataEnd += got;
  refillMark = dataEnd - RefillGap;
  return got != -1;
}

u8 BitReader::readByte() {
  if (bytePos > ByteRefillAt) fillInput();
  if (bytePos >= BufferSize + GuardSize) return 0;
  return buffer[bytePos++];
}

void BitReader::setData(const u8* data, int size) {
  if (size > BufferSize) size = BufferSize;
  if (size < 0 || buffer == nullptr) size = 0;
  if (size > 0) memcpy(buffer, data, size_t(size));
  bytePos = bitPos = 0;
  dataEnd = size;
  refillMark = dataEnd - RefillGap;
}

}  // namespace zoq
