// HeaderBuffer: filling from the file with and without a cipher (whole units read
// and decrypted, padding kept for the next fill of the same header), bounded
// getters and the header CRC over the full or the parsed range.
#include "archive/header_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "archive_fixture.h"
#include "fs/disk_file.h"

namespace zoq {
namespace {

using namespace fixture;

// Stands in for the password cipher: XOR with 0x5A, and records each call's size.
class XorCipher : public BlockDecryptor {
 public:
  void decryptBlocks(u8* data, size_t size) override {
    calls.push_back(size);
    for (size_t i = 0; i < size; i++) data[i] ^= 0x5A;
  }
  std::vector<size_t> calls;
};

Bytes sequence(size_t n, u8 x = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = u8((i + 1) ^ x);
  return b;
}

TEST(HeaderBufferTest, PlainFillsAndBoundedGetters) {
  ArchiveFile archive(sequence(10));
  DiskFile file;
  ASSERT_TRUE(file.open(archive.name(), nullptr));
  auto buffer = std::make_unique<HeaderBuffer>();
  buffer->reset(&file);
  EXPECT_EQ(buffer->fill(7), 7u);
  EXPECT_EQ(buffer->get16(), 0x0201);
  EXPECT_EQ(buffer->get8(), 3);
  EXPECT_EQ(buffer->get32(), 0x07060504u);
  // Only 3 bytes are left in the file; reads beyond them give zero.
  EXPECT_EQ(buffer->fill(6), 3u);
  EXPECT_EQ(buffer->size(), 10u);
  EXPECT_EQ(buffer->get32(), 0x0A0908u);
  u8 tail[3] = {0xFF, 0xFF, 0xFF};
  buffer->getBytes(tail, 3);
  EXPECT_EQ(tail[0] | tail[1] | tail[2], 0);
}

TEST(HeaderBufferTest, CrcOverFullOrParsedRange) {
  Bytes header = fixture::mainBlock();
  ArchiveFile archive(header + Bytes(20, 0xEE));
  DiskFile file;
  ASSERT_TRUE(file.open(archive.name(), nullptr));
  auto buffer = std::make_unique<HeaderBuffer>(&file);
  EXPECT_EQ(buffer->crc(false), 0);  // nothing held yet
  buffer->fill(2);
  EXPECT_EQ(buffer->crc(false), 0);  // fewer than 3 bytes
  buffer->fill(11);
  EXPECT_EQ(buffer->crc(false), 0x90CF);  // the CRC field of a main block without flags
  buffer->setPosition(9);
  EXPECT_EQ(buffer->crc(true), u16(crc32(header.data() + 2, 7)));
  buffer->setPosition(100);  // beyond what is held: the held bytes count
  EXPECT_EQ(buffer->crc(true), 0x90CF);
}

TEST(HeaderBufferTest, CipherReadsWholeUnitsAndReusesDecryptedPadding) {
  ArchiveFile archive(sequence(48, 0x5A));  // decrypts to 1, 2, 3, ...
  DiskFile file;
  ASSERT_TRUE(file.open(archive.name(), nullptr));
  XorCipher cipher;
  auto buffer = std::make_unique<HeaderBuffer>();
  buffer->reset(&file);
  buffer->setCipher(&cipher);
  EXPECT_EQ(buffer->fill(7), 7u);
  EXPECT_EQ(buffer->size(), 7u);
  EXPECT_EQ(file.tell(), 16);      // one whole unit was read
  EXPECT_EQ(buffer->fill(6), 6u);  // from the unit already decrypted: no read
  EXPECT_EQ(file.tell(), 16);
  EXPECT_EQ(buffer->fill(10), 10u);  // 23 bytes: one more unit
  EXPECT_EQ(file.tell(), 32);
  EXPECT_EQ(cipher.calls, (std::vector<size_t>{16, 16}));
  for (size_t i = 0; i < 23; i++) EXPECT_EQ(buffer->data()[i], u8(i + 1)) << i;
  // The file ends inside the next request: what it yielded is used, the rest is zero.
  EXPECT_EQ(buffer->fill(30), 30u);
  EXPECT_EQ(buffer->size(), 53u);
  EXPECT_EQ(buffer->data()[47], 48);
  EXPECT_EQ(buffer->data()[48], 0);
  // Nothing left at all: no byte counts.
  EXPECT_EQ(buffer->fill(16), 0u);
  EXPECT_EQ(buffer->size(), 53u);
}

}  // namespace
}  // namespace zoq
