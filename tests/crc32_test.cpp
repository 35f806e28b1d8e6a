#include "crypt/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoq {
namespace {

u32 bytewise(u32 crc, const u8* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32, CheckValueAndTable) {
  // Called before crc32Init on purpose: the table fills itself.
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32TableEntry(1), 0x77073096u);
  EXPECT_EQ(crc32Update(0x12345678u, "", 0), 0x12345678u);
}

TEST(Crc32, ChunkingAndAlignmentDoNotMatter) {
  std::vector<u8> data(4099);
  u32 x = 1;
  for (auto& b : data) b = u8((x = x * 1103515245u + 12345u) >> 16);
  const u32 whole = bytewise(0xFFFFFFFFu, data.data(), data.size());
  EXPECT_EQ(crc32Update(0xFFFFFFFFu, data.data(), data.size()), whole);
  for (size_t offset = 0; offset < 8; offset++) {
    std::vector<u8> shifted(offset + data.size());
    std::copy(data.begin(), data.end(), shifted.begin() + offset);
    EXPECT_EQ(crc32Update(0xFFFFFFFFu, shifted.data() + offset, data.size()), whole) << offset;
  }
  for (size_t chunk : {1u, 3u, 7u, 8u, 9u, 64u, 1000u}) {
    u32 crc = 0xFFFFFFFFu;
    for (size_t pos = 0; pos < data.size(); pos += chunk)
      crc = crc32Update(crc, data.data() + pos, std::min(chunk, data.size() - pos));
    EXPECT_EQ(crc, whole) << chunk;
  }
}

// Every length around the 64- and 16-byte folding steps gives the byte-wise value.
// Every length up to a few wide strides, from an odd address: the folding paths (16-byte
// lanes, and 64-byte lanes where the processor has them) must agree with the bytewise CRC.
TEST(Crc32, AllLengthsMatchBytewise) {
  std::vector<u8> data(3001);
  for (size_t i = 0; i < data.size(); i++) data[i] = u8(i * 7 + (i >> 3));
  for (size_t n = 0; n < data.size(); n++)
    ASSERT_EQ(crc32Update(0x89ABCDEFu, data.data() + 1, n), bytewise(0x89ABCDEFu, data.data() + 1, n)) << n;
}

}  // namespace
}  // namespace zoq
