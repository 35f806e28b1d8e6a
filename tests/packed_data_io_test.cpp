// PackedDataIO: unpacked bytes into memory (oversize blocks dropped but counted)
// and files, stored copies, the packed CRC of split parts, the volume seam,
// decryption in whole units, progress, and the periodic hook with a fake clock.
#include "archive/packed_data_io.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive_fixture.h"
#include "crypt/crc32.h"
#include "fs/error_reporter.h"
#include "test_channel.h"

namespace zoq {
namespace {

using namespace fixture;

class ProgressChannel : public TestChannel {
 public:
  void reportProgress(u64 done, u64 total) override { progress.push_back({done, total}); }
  void pumpMessages() override { pumps++; }
  std::vector<std::pair<u64, u64>> progress;
  int pumps = 0;
};

u32 fakeTick = 0;
u32 fakeTicks() {
  return fakeTick;
}

class PackedDataIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorReporter().reset();
    // The hook only notes the time until 100 ms have passed on this clock.
    fakeTick = 0;
    PackedDataIO::setTickSource(fakeTicks);
    PackedDataIO::resetPeriodicHook();
  }
  void TearDown() override {
    PackedDataIO::setTickSource(nullptr);
    PackedDataIO::resetPeriodicHook();
  }
  // A reader standing at the start of `data`, the packed bytes of one entry.
  std::unique_ptr<ArchiveReader> readerOn(const Bytes& data) {
    source = std::make_unique<ArchiveFile>(data, "packed.bin");
    auto reader = std::make_unique<ArchiveReader>();
    EXPECT_TRUE(reader->open(source->name(), nullptr));
    return reader;
  }

  ProgressChannel channel;
  ScopedChannel scope{&channel};
  std::unique_ptr<ArchiveFile> source;
  PackedDataIO io;
};

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = u8(i * 7 + (i >> 9));
  return b;
}

TEST_F(PackedDataIOTest, MemoryOutputDropsBlocksThatDoNotFit) {
  u8 memory[8] = {};
  io.setMemoryOutput(memory, 8);
  io.write(reinterpret_cast<const u8*>("abcde"), 5);
  io.write(reinterpret_cast<const u8*>("fghi"), 4);  // 3 bytes left: dropped whole
  io.write(reinterpret_cast<const u8*>("jkl"), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory), 8), "abcdejkl");
  EXPECT_EQ(io.memoryLeft, 0);
  EXPECT_EQ(io.unpackedWritten, 12u);
  EXPECT_EQ(~io.unpackedCrc, crc32("abcdefghijkl", 12));
}

TEST_F(PackedDataIOTest, FileOutputAndItsSwitches) {
  struct Case {
    bool noWrite, noCrc;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    ScratchFolder folder("zoq-pipe");
    const std::string name = folder.root + "/out.bin";
    DiskFile out;
    ASSERT_TRUE(out.create(name.c_str(), nullptr));
    io.reset();
    io.bind(nullptr, &out);
    io.noWrite = c.noWrite;
    io.noCrc = c.noCrc;
    io.write(reinterpret_cast<const u8*>("payload"), 7);
    EXPECT_EQ(out.fileLength(), c.noWrite ? 0 : 7);
    EXPECT_EQ(io.unpackedWritten, 7u);
    EXPECT_EQ(io.unpackedCrc, c.noCrc ? 0xFFFFFFFFu : ~crc32("payload", 7));
    out.close();
  }
}

TEST_F(PackedDataIOTest, StoredCopies) {
  struct Case {
    const char* what;
    size_t fileSize;
    u64 packed;
    u64 size;
    u64 written;
  };
  const Case cases[] = {
      {"empty entry", 100, 0, 0, 0},
      {"several steps", 200000, 200000, 200000, 200000},
      {"packed bytes beyond the size are read but not written", 200000, 200000, 150000, 150000},
      {"the entry ends before the file", 200000, 70000, 70000, 70000},
      {"the file ends before the entry", 1000, 5000, 5000, 1000},
  };
  for (const Case& c : cases) {
    const Bytes data = pattern(c.fileSize);
    auto reader = readerOn(data);
    std::vector<u8> memory(c.fileSize + 1);
    io.reset();
    io.bind(reader.get(), nullptr);
    io.setMemoryOutput(memory.data(), int(memory.size()));
    io.packedLeft = c.packed;
    io.volumeLength = c.fileSize;
    channel.progress.clear();
    io.copyStored(c.size);
    EXPECT_EQ(io.unpackedWritten, c.written) << c.what;
    EXPECT_EQ(~io.unpackedCrc, crc32(data.data(), size_t(c.written))) << c.what;
    EXPECT_EQ(memcmp(memory.data(), data.data(), size_t(c.written)), 0) << c.what;
    ASSERT_FALSE(channel.progress.empty()) << c.what;
    EXPECT_EQ(channel.progress.back().first, io.packedRead) << c.what;
    EXPECT_EQ(channel.progress.back().second, u64(c.fileSize)) << c.what;
    // Packed CRC is kept only for parts that continue in the next volume.
    EXPECT_EQ(io.packedCrc, 0xFFFFFFFFu) << c.what;
  }
  // The empty entry: nothing copied, the CRC register still at its start (CRC-32 0).
  io.reset();
  auto reader = readerOn(pattern(10));
  io.bind(reader.get(), nullptr);
  io.copyStored(0);
  EXPECT_EQ(io.unpackedWritten, 0u);
  EXPECT_EQ(io.unpackedCrc, 0xFFFFFFFFu);
}

TEST_F(PackedDataIOTest, SplitPartsKeepThePackedCrcAndStopAtTheVolumeEnd) {
  const Bytes data = pattern(100);
  auto reader = readerOn(data);
  FileBlock part{};
  part.Flags = FileFlag::ContinuedInNext;
  io.reset();
  io.bind(reader.get(), nullptr);
  io.crcHeader = &part;
  io.packedLeft = 40;
  u8 buffer[64];
  EXPECT_EQ(io.read(buffer, 32), 32);
  EXPECT_FALSE(io.volumeSwitchFailed);
  // The part ends after 8 more bytes and continues in a volume that cannot be opened.
  io.continuesInNextVolume = true;
  EXPECT_EQ(io.read(buffer, 32), -1);
  EXPECT_TRUE(io.volumeSwitchFailed);
  EXPECT_EQ(io.packedCrc, crc32Update(0xFFFFFFFFu, data.data(), 40));

  // Without a crcHeader the reader's own file block decides.
  io.reset();
  io.bind(reader.get(), nullptr);
  reader->seek(0, sys::FileBegin);
  reader->file.Flags = FileFlag::ContinuedInNext;
  io.packedLeft = 16;
  EXPECT_EQ(io.read(buffer, 16), 16);
  EXPECT_EQ(io.packedCrc, crc32Update(0xFFFFFFFFu, data.data(), 16));

  reader->close();
  EXPECT_EQ(io.read(buffer, 16), -1);
}

// XOR with 0x5A in whole units; records each call's size.
class XorCipher : public BlockDecryptor {
 public:
  void decryptBlocks(u8* data, size_t size) override {
    calls.push_back(size);
    for (size_t i = 0; i < size; i++) data[i] ^= 0x5A;
  }
  std::vector<size_t> calls;
};

TEST_F(PackedDataIOTest, DecryptsWholeUnitsAfterTakingThePackedCrc) {
  Bytes stored = pattern(20);
  for (u8& b : stored) b ^= 0x5A;
  auto reader = readerOn(stored);
  reader->file.Flags = FileFlag::ContinuedInNext;
  XorCipher cipher;
  io.reset();
  io.bind(reader.get(), nullptr);
  io.setCipher(&cipher, 29);
  io.packedLeft = 20;
  u8 buffer[32] = {};
  EXPECT_EQ(io.read(buffer, 32), 20);
  EXPECT_EQ(cipher.calls, std::vector<size_t>{32});
  EXPECT_EQ(memcmp(buffer, pattern(20).data(), 20), 0);
  EXPECT_EQ(io.packedCrc, crc32Update(0xFFFFFFFFu, stored.data(), 20));

  // An empty password turns decryption off; versions below 29 get no key at all.
  EXPECT_TRUE(io.setDecryption("", 29, false, nullptr));
  EXPECT_EQ(io.decryptVersion, 0);
  EXPECT_FALSE(io.setDecryption("secret", 28, false, nullptr));
  EXPECT_EQ(io.decryptVersion, 0);
}

TEST_F(PackedDataIOTest, PasswordKeysDecryptEachEntryFromTheStart) {
  // Two entries encrypted alike: each setDecryption restarts the chain, so the
  // second decrypts as the first did. Reads of odd sizes still decrypt whole units.
  const Bytes salt(8, 0x11);
  const Bytes plain = pattern(40);
  Bytes stored = encrypt(plain, "pw", salt.data(), true);  // 48 bytes
  auto reader = readerOn(stored + stored);
  for (int entry = 0; entry < 2; entry++) {
    SCOPED_TRACE(entry);
    io.reset();
    io.bind(reader.get(), nullptr);
    EXPECT_TRUE(io.setDecryption("pw", 36, true, salt.data()));
    EXPECT_EQ(io.decryptVersion, 36);
    io.packedLeft = 48;
    u8 buffer[48] = {};
    EXPECT_EQ(io.read(buffer, 32), 32);
    EXPECT_EQ(io.read(buffer + 32, 16), 16);
    EXPECT_EQ(memcmp(buffer, plain.data(), 40), 0);
  }
}

TEST_F(PackedDataIOTest, HookPumpsOnlyAfter100Ms) {
  fakeTick = 5000;
  PackedDataIO::periodicHook();  // notes the time
  fakeTick = 5100;
  PackedDataIO::periodicHook();
  EXPECT_EQ(channel.pumps, 0);
  fakeTick = 5101;
  PackedDataIO::periodicHook();
  PackedDataIO::periodicHook();
  EXPECT_EQ(channel.pumps, 2);
  // write calls the hook as well.
  io.write(reinterpret_cast<const u8*>("x"), 1);
  EXPECT_EQ(channel.pumps, 3);
}

TEST_F(PackedDataIOTest, HookStopsACancelledRunWith255) {
  fakeTick = 0;
  PackedDataIO::periodicHook();
  channel.cancelState = true;
  fakeTick = 50;
  PackedDataIO::periodicHook();  // too early: goes on
  EXPECT_FALSE(errorReporter().stopped());
  fakeTick = 200;
  PackedDataIO::periodicHook();
  EXPECT_EQ(int(errorReporter().stopCode), int(ExitCode::UserBreak));
  // The pipeline gives and takes nothing more.
  u8 buffer[16] = {};
  const u64 written = io.unpackedWritten;
  EXPECT_EQ(io.read(buffer, 16), -1);
  io.write(buffer, 16);
  EXPECT_EQ(io.unpackedWritten, written);
  errorReporter().reset();
}

}  // namespace
}  // namespace zoq
