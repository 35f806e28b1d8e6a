// Our side of the CRC-32 figure: crc32Update over the corpus held in memory, timed
// exactly as crc32_zlib times the reference, printing the same one-line result.
#include "bench_util.h"
#include "crypt/crc32.h"

static unsigned zoqCrc(const unsigned char* data, size_t size) {
  return zoq::crc32(data, size);
}

int main(int argc, char** argv) {
  zoq::crc32Init();
  return benchRun(argc, argv, zoqCrc);
}
