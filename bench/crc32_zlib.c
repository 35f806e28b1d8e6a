/* The reference side of the CRC-32 figure: zlib's crc32 over the corpus held in
   memory, timed exactly as crc32_bench times ours. */
#include <zlib.h>

#include "bench_util.h"

static unsigned zlibCrc(const unsigned char* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    uInt chunk = size > (1u << 30) ? (1u << 30) : (uInt)size;
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return (unsigned)crc;
}

int main(int argc, char** argv) {
  return benchRun(argc, argv, zlibCrc);
}
