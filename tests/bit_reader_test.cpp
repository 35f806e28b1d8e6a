// BitReader: most-significant-first reads across byte borders, refilling through the
// pipeline (the move of the unread tail, an exhausted source, a failing one), and the
// byte reads of byte-oriented decoders staying inside the buffer.
#include "unpack/bit_reader.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/packed_data_io.h"
#include "test_env.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

TEST(BitReaderTest, ReadsMostSignificantBitFirst) {
  BitReader in;
  const u8 data[] = {0xA5, 0x3C, 0xF0, 0x0F, 0x81};
  in.setData(data, sizeof(data));
  // bitPos 7: the last bit of 0xA5, all of 0x3C, seven bits of 0xF0.
  in.skipBits(7);
  EXPECT_EQ(in.peek16(), 0x9E78u);
  EXPECT_EQ(in.readBits(1), 1u);
  EXPECT_EQ(in.bytePos, 1);
  EXPECT_EQ(in.bitPos, 0);
  EXPECT_EQ(in.readBits(4), 0x3u);
  EXPECT_EQ(in.readBits(12), 0xCF0u);
  EXPECT_EQ(in.readBits(3), 0u);
  in.alignToByte();
  EXPECT_EQ(in.bytePos, 4);
  EXPECT_EQ(in.readBits(16) >> 8, 0x81u);
  in.alignToByte();  // already aligned: no move
  EXPECT_EQ(in.bytePos, 6);
}

TEST(BitReaderTest, MemoryCopiesAreCutAtTheBufferSize) {
  BitReader in;
  Bytes big(BitReader::BufferSize + 100, 0x77);
  in.setData(big.data(), int(big.size()));
  EXPECT_EQ(in.dataEnd, BitReader::BufferSize);
}

class BitReaderFillTest : public ::testing::Test {
 protected:
  // A reader over a file of n bytes whose byte i is i mod 251.
  void open(size_t n) {
    Bytes data(n);
    for (size_t i = 0; i < n; i++) data[i] = u8(i % 251);
    const std::string path = folder.root + "/input.bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, n, f);
    fclose(f);
    ASSERT_TRUE(reader.open(path.c_str(), nullptr));
    io.bind(&reader, nullptr);
    io.packedLeft = n;
  }
  ScratchFolder folder{"zoq-bits"};
  ArchiveReader reader;
  PackedDataIO io;
};

TEST_F(BitReaderFillTest, RefillMovesTheTailOnlyPastHalfTheBuffer) {
  open(100000);
  BitReader in(&io);
  ASSERT_TRUE(in.fillInput());
  EXPECT_EQ(in.dataEnd, BitReader::BufferSize);
  EXPECT_EQ(in.refillMark, BitReader::BufferSize - 30);
  struct Case {
    int bytePos;
    bool moves;
  } cases[] = {{16384, false}, {16385, true}};
  for (const Case& c : cases) {
    in.bytePos = c.bytePos;
    const int before = in.dataEnd;
    const u8 next = in.buffer[c.bytePos];
    ASSERT_TRUE(in.fillInput());
    if (c.moves) {
      EXPECT_EQ(in.bytePos, 0);
      EXPECT_EQ(in.buffer[0], next);
      // The tail and whole 16-byte units behind it.
      EXPECT_EQ(in.dataEnd, before - c.bytePos + ((BitReader::BufferSize - (before - c.bytePos)) & ~15));
    } else {
      EXPECT_EQ(in.bytePos, c.bytePos);
      EXPECT_EQ(in.dataEnd, before);
    }
  }
  // The bytes continue the file where the previous fill stopped.
  const long consumed = long(io.packedRead) - (in.dataEnd - in.bytePos);
  EXPECT_EQ(in.buffer[in.bytePos], u8(consumed % 251));
}

TEST_F(BitReaderFillTest, ExhaustedAndFailingSources) {
  open(40);
  BitReader in(&io);
  ASSERT_TRUE(in.fillInput());
  EXPECT_EQ(in.dataEnd, 40);
  // No more bytes: still true, nothing changes, until the reader is past the data.
  in.bytePos = 40;
  EXPECT_TRUE(in.fillInput());
  EXPECT_EQ(in.dataEnd, 40);
  in.bytePos = 41;
  EXPECT_FALSE(in.fillInput());
  EXPECT_EQ(in.bytePos, 41);
  // A source that fails (here: no archive bound).
  io.bind(nullptr, nullptr);
  io.reader = nullptr;
  in.reset();
  EXPECT_FALSE(in.fillInput());
}

TEST_F(BitReaderFillTest, ByteReadsRefillAndStayInsideTheBuffer) {
  open(BitReader::BufferSize + 5000);
  BitReader in(&io);
  ASSERT_TRUE(in.fillInput());
  for (int i = 0; i < BitReader::BufferSize + 5000; i++) ASSERT_EQ(in.readByte(), u8(i % 251)) << i;
  // Past the data: bytes keep coming from inside the buffer and guard, then zeros
  // without further movement.
  for (int i = 0; i < 3 * BitReader::BufferSize; i++) in.readByte();
  EXPECT_LE(in.bytePos, BitReader::BufferSize + BitReader::GuardSize);
  EXPECT_EQ(in.readByte(), 0);
}

}  // namespace
}  // namespace zoq
