// Header bytes as the reader holds them. The decrypted padding of the last unit
// is kept beyond the valid count, so a later fill of the same header uses it
// instead of reading on into the next block's bytes.
#include "archive/header_buffer.h"

#include <string.h>

#include "archive/block_format.h"
#include "fs/disk_file.h"

namespace zoq {

void HeaderBuffer::reset(DiskFile* file) {
  source = file;
  cipher = nullptr;
  validCount = 0;
  loadedCount = 0;
  readPos = 0;
}

size_t HeaderBuffer::fill(size_t n) {
  if (n > Capacity - validCount) n = Capacity - validCount;
  if (n == 0 || source == nullptr) return 0;
  if (cipher == nullptr) {
    const int got = source->read(bytes + validCount, int(n));
    const size_t added = got > 0 ? size_t(got) : 0;
    validCount += added;
    loadedCount = validCount;
    return added;
  }
  const size_t wanted = validCount + n;
  if (wanted > loadedCount) {
    size_t shortfall = wanted - loadedCount;
    shortfall = (shortfall + CipherUnitSize - 1) & ~size_t(CipherUnitSize - 1);
    if (shortfall > Capacity - loadedCount)
      shortfall = (Capacity - loadedCount) & ~size_t(CipherUnitSize - 1);
    const int got = source->read(bytes + loadedCount, int(shortfall));
    if (got <= 0) return 0;
    // A partial last unit cannot be decrypted; its bytes are dropped as zero.
    const size_t units = size_t(got) & ~size_t(CipherUnitSize - 1);
    memset(bytes + loadedCount + units, 0, shortfall - units);
    cipher->decryptBlocks(bytes + loadedCount, units);
    loadedCount += shortfall;
  }
  validCount = wanted <= loadedCount ? wanted : loadedCount;
  return n;
}

u8 HeaderBuffer::get8() {
  const u8 v = readPos < validCount ? bytes[readPos] : 0;
  readPos++;
  return v;
}

u16 HeaderBuffer::get16() {
  const u16 lo = get8();
  return u16(lo | (get8() << 8));
}

u32 HeaderBuffer::get32() {
  const u32 lo = get16();
  return lo | (u32(get16()) << 16);
}

void HeaderBuffer::getBytes(u8* out, size_t n) {
  for (size_t i = 0; i < n; i++) out[i] = get8();
}

u16 HeaderBuffer::crc(bool partial) const {
  size_t end = partial ? readPos : validCount;
  if (end > validCount) end = validCount;
  return headerCrc16(bytes, end);
}

}  // namespace zoq
