// CRC-32, the reflected polynomial 0xEDB88320 (the common "CRC-32" with check
// value 0xCBF43926). crc32Update applies no initial value and no final
// complement: callers start from 0xFFFFFFFF and complement the result.
#pragma once

#include "fs/base.h"

namespace zoq {

void crc32Init();
u32 crc32Update(u32 crc, const void* data, size_t size);

// The whole-buffer CRC as headers and data checks use it: start 0xFFFFFFFF, complemented.
inline u32 crc32(const void* data, size_t size) {
  return ~crc32Update(0xFFFFFFFFu, data, size);
}

// Entry i of the byte table (for tests and for code that must match it).
u32 crc32TableEntry(int i);

}  // namespace zoq
