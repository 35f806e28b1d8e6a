// ArchiveReader over byte fixtures: finding the marker, walking the chain, the
// failure rows of header reading (messages, exit codes, what is returned), the
// comment in its forms, and service data.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "archive_fixture.h"
#include "fs/error_reporter.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "test_channel.h"

namespace zoq {
namespace {

using namespace fixture;

Entry storedFile(const std::string& name, const std::string& data) {
  Entry e;
  e.name = bytesOf(name);
  e.data = bytesOf(data);
  return e;
}

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    western = useWesternCodePages();
    errorReporter().reset();
  }
  void TearDown() override { errorReporter().reset(); }

  // A reader opened on the bytes (the open must succeed).
  std::unique_ptr<ArchiveReader> open(const Bytes& bytes) {
    archive = std::make_unique<ArchiveFile>(bytes);
    auto reader = std::make_unique<ArchiveReader>();
    EXPECT_TRUE(reader->openByName(archive->name(), nullptr));
    return reader;
  }
  // The kinds of the blocks readHeader returns from the current position on.
  std::string walk(ArchiveReader& reader) {
    std::string kinds;
    while (reader.readHeader() != 0) {
      kinds += char(reader.lastType);
      reader.seekToNextBlock();
    }
    return kinds;
  }
  std::string logged() const {
    std::string all;
    for (const TestChannel::Line& line : channel.lines)
      all += std::to_string(line.id) + ":" + line.text + "\n";
    return all;
  }

  TestChannel channel;
  ScopedChannel scope{&channel};
  std::unique_ptr<ArchiveFile> archive;
  // Names with characters beyond ASCII need the western code pages.
  bool western = false;
};

const Bytes simpleArchive =
    marker() + mainBlock() + entryBlock(storedFile("readme.txt", "hello")) + endBlock();

TEST_F(ArchiveReaderTest, MarkerAtTheStartIsReadWithoutSearch) {
  auto reader = open(simpleArchive);
  EXPECT_EQ(reader->archiveStart, 0u);
  EXPECT_EQ(reader->tell(), 20);  // on the first block behind the main block
  EXPECT_EQ(walk(*reader), "t{");
  EXPECT_TRUE(channel.lines.empty()) << logged();
  EXPECT_EQ(errorReporter().code, ExitCode::Success);
}

TEST_F(ArchiveReaderTest, MarkerIsFoundBehindAnExecutable) {
  // An executable-like prefix that holds the marker's first byte here and there.
  Bytes prefix = bytesOf("MZ");
  for (int i = 0; i < 3000; i++) prefix.push_back(u8(i % 7 == 0 ? 'Z' : i));
  auto reader = open(prefix + simpleArchive);
  EXPECT_EQ(reader->archiveStart, prefix.size());
  EXPECT_EQ(reader->findBlock(FileBlockType), 32 + 10);
  EXPECT_STREQ(reader->file.Name, "readme.txt");
  EXPECT_EQ(reader->tell(), i64(prefix.size()) + 20 + 42);  // on the data
}

TEST_F(ArchiveReaderTest, MarkerSearchWindow) {
  struct Case {
    size_t start;
    bool found;
  };
  const Case cases[] = {{MarkerSearchLimit - MarkerSize, true}, {MarkerSearchLimit - MarkerSize + 1, false}};
  for (const Case& c : cases) {
    channel.lines.clear();
    ArchiveFile file(Bytes(c.start, 'M') + simpleArchive);
    ArchiveReader reader;
    EXPECT_EQ(reader.openByName(file.name(), nullptr), c.found) << c.start;
    if (c.found) {
      EXPECT_EQ(reader.archiveStart, c.start);
      EXPECT_EQ(walk(reader), "t{");
    } else {
      ASSERT_EQ(channel.lines.size(), 1u);
      EXPECT_EQ(channel.lines[0].id, int(Msg::UnknownFormat));
      EXPECT_FALSE(reader.isOpen());
    }
  }
}

TEST_F(ArchiveReaderTest, FilesThatAreNoArchive) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"shorter than a marker", bytesOf("Zoq!")},
      {"no marker", Bytes(1000, 'x')},
      {"marker without a main block", marker()},
      {"first block not a main block", marker() + endBlock()},
  };
  for (const Case& c : cases) {
    channel.lines.clear();
    ArchiveFile file(c.bytes);
    ArchiveReader reader;
    EXPECT_FALSE(reader.openByName(file.name(), nullptr)) << c.what;
    EXPECT_EQ(logged(), "120:The archive is either in unknown format or damaged\n") << c.what;
  }
  ArchiveReader reader;
  EXPECT_FALSE(reader.openByName("/no/such/archive.zoq", nullptr));
  EXPECT_EQ(channel.lines.back().id, int(Msg::CannotOpen));
}

TEST_F(ArchiveReaderTest, EndOfArchive) {
  // Ending right after a complete block, without an end block, is quiet.
  auto reader = open(marker() + mainBlock() + entryBlock(storedFile("a", "abc")));
  EXPECT_EQ(walk(*reader), "t");
  EXPECT_TRUE(channel.lines.empty()) << logged();

  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Bytes file = entryBlock(storedFile("a", "abcdef"));
  const Case cases[] = {
      {"data runs beyond the file", Bytes(file.begin(), file.end() - 2)},
      {"header cut inside its prefix", Bytes(file.begin(), file.begin() + 4)},
      {"header cut after its prefix", Bytes(file.begin(), file.begin() + 20)},
  };
  for (const Case& c : cases) {
    channel.lines.clear();
    errorReporter().reset();
    auto r = open(marker() + mainBlock() + c.bytes);
    walk(*r);
    EXPECT_EQ(logged(), "103:Unexpected end of archive\n") << c.what;
    EXPECT_EQ(errorReporter().code, ExitCode::Warning) << c.what;
    EXPECT_TRUE(r->brokenHeader) << c.what;
  }
}

TEST_F(ArchiveReaderTest, CorruptChainStopsWithCode3) {
  Bytes shortHeader = prefixBytes(0x7C, 0);
  shortHeader[5] = 5;  // HeaderSize below 7
  Entry huge = storedFile("big", "");
  huge.flags |= FileFlag::LargeSizes;
  huge.packSize = 0xFFFFFFFF;
  huge.packHigh = 0xFFFFFFFF;  // the next block would lie before this one
  Entry overrun = storedFile("x", "");
  Bytes overrunBytes = entryBlock(overrun);
  overrunBytes[26] = 200;  // NameSize runs past HeaderSize
  sealHeader(overrunBytes);
  const Bytes cases[] = {shortHeader, entryBlock(huge), overrunBytes};
  for (const Bytes& block : cases) {
    channel.lines.clear();
    errorReporter().reset();
    auto reader = open(marker() + mainBlock() + block + endBlock());
    EXPECT_EQ(reader->readHeader(), 0);
    EXPECT_EQ(logged(), "104:The file \"???\" header is corrupt\n");
    EXPECT_EQ(errorReporter().code, ExitCode::CrcError);
    EXPECT_TRUE(reader->brokenHeader);
  }
}

TEST_F(ArchiveReaderTest, FileBlockCrcMismatchIsReportedAndReturned) {
  if (!western) GTEST_SKIP() << "the name needs code pages 1252 and 437";
  Entry e = storedFile("dir/caf\x82.txt", "data");  // OEM 0x82 is e-acute
  e.corruptCrc = true;
  auto reader = open(marker() + mainBlock() + entryBlock(e) + endBlock());
  EXPECT_EQ(reader->readHeader(), 32 + 12);
  EXPECT_EQ(reader->lastType, FileBlockType);
  EXPECT_STREQ(reader->file.Name, "dir\\caf\x82.txt");
  EXPECT_EQ(logged(), "104:The file \"dir\\caf\xE9.txt\" header is corrupt\n");
  EXPECT_EQ(errorReporter().code, ExitCode::Warning);
  EXPECT_TRUE(reader->brokenHeader);
  reader->seekToNextBlock();
  EXPECT_EQ(walk(*reader), "{");
}

TEST_F(ArchiveReaderTest, MainBlockCrcMismatch) {
  const Bytes bytes = marker() + mainBlock(0, -1, true) + entryBlock(storedFile("a", "x")) + endBlock();
  ArchiveFile file(bytes);
  ArchiveReader strict;
  EXPECT_FALSE(strict.openByName(file.name(), nullptr));
  EXPECT_EQ(logged(),
            "124:The archive header is corrupt\n120:The archive is either in unknown format or damaged\n");

  channel.lines.clear();
  ArchiveReader tolerant;
  ASSERT_TRUE(tolerant.open(file.name(), nullptr));
  EXPECT_TRUE(tolerant.openArchive(true));
  EXPECT_EQ(logged(), "124:The archive header is corrupt\n");
  EXPECT_EQ(walk(tolerant), "t{");
}

TEST_F(ArchiveReaderTest, EncryptVersionLimit) {
  auto reader = open(marker() + mainBlock(MainFlag::HasEncryptVersion, 36) + endBlock());
  EXPECT_EQ(reader->main.EncryptVersion, 36);

  ArchiveFile tooNew(marker() + mainBlock(MainFlag::HasEncryptVersion, 37) + endBlock());
  ArchiveReader refused;
  ASSERT_TRUE(refused.open(tooNew.name(), nullptr));
  channel.lines.clear();
  EXPECT_FALSE(refused.openArchive(true));
  EXPECT_TRUE(channel.lines.empty()) << logged();
  EXPECT_EQ(errorReporter().code, ExitCode::Warning);
}

TEST_F(ArchiveReaderTest, EncryptedHeadersAreRefusedCleanly) {
  ArchiveFile file(marker() + mainBlock(MainFlag::HeadersEncrypted) + Bytes(64, 0x33));
  ArchiveReader reader;
  EXPECT_FALSE(reader.openByName(file.name(), nullptr));
  EXPECT_EQ(logged(), "120:The archive is either in unknown format or damaged\n");
  EXPECT_EQ(errorReporter().code, ExitCode::FatalError);
  EXPECT_FALSE(reader.isOpen());
}

TEST_F(ArchiveReaderTest, OtherBlocksAreSkippedByTheirSizes) {
  Bytes other = prefixBytes(0x77, LongBlock);
  put32(other, 5);  // DataSize
  sealHeader(other);
  Bytes oldComment = prefixBytes(CommentBlockType, 0);
  putBytes(oldComment, Bytes(10, 0));
  sealHeader(oldComment, 13);  // 17 bytes, of which 13 are read
  Entry withNames = storedFile("x", "");
  withNames.flags |= FileFlag::UnicodeName;
  withNames.name = bytesOf("a/b") + Bytes{0, 0x00, 0x00, 'a', '\\', 'B'};  // OEM "a/b", Unicode "a\B"
  withNames.hostOS = 9;
  withNames.attributes = 0x07;
  auto reader =
      open(marker() + mainBlock() + other + Bytes(5, 0xEE) + oldComment + entryBlock(withNames) + endBlock());
  EXPECT_EQ(reader->findBlock(FileBlockType), 32 + 9);
  EXPECT_STREQ(reader->file.Name, "a\\b");
  EXPECT_EQ(std::u16string(reader->file.WideName), u"a\\B");
  EXPECT_EQ(reader->file.Attributes, AttrArchive);  // host 9: attributes replaced
  EXPECT_TRUE(channel.lines.empty()) << logged();
}

// Counts the periodic hook's calls through its tick source.
int tickCalls = 0;
u32 countingTicks() {
  tickCalls++;
  return 0;
}

TEST_F(ArchiveReaderTest, FindBlockCallsTheHookEvery128Blocks) {
  Bytes skipped = prefixBytes(0x77, 0);
  sealHeader(skipped);
  Bytes blocks;
  for (int i = 0; i < 300; i++) putBytes(blocks, skipped);
  auto reader = open(marker() + mainBlock() + blocks + entryBlock(storedFile("last", "")) + endBlock());
  PackedDataIO::setTickSource(countingTicks);
  tickCalls = 0;
  EXPECT_NE(reader->findBlock(FileBlockType), 0);
  EXPECT_EQ(tickCalls, 2);                         // after 128 and 256 blocks
  EXPECT_EQ(reader->findBlock(FileBlockType), 0);  // only the end block is left
  PackedDataIO::setTickSource(nullptr);
  PackedDataIO::resetPeriodicHook();
}

TEST_F(ArchiveReaderTest, Comments) {
  struct Case {
    const char* what;
    Bytes archive;
    const char* text;  // null: no comment
    std::u16string wide;
  };
  Bytes utf16 = {'H', 0, 'i', 0, 0xE9, 0, '!', 0, '?', 0};  // 10 bytes, 5 characters
  Entry damaged = comment(bytesOf("hidden"));
  damaged.corruptCrc = true;
  Bytes oldComment = prefixBytes(MainBlockType, MainFlag::OldComment);
  put16(oldComment, 0);
  put32(oldComment, 0);
  putBytes(oldComment, Bytes{0, 0, 0x75, 0, 0, 13, 0, 'x', 'y'});
  sealHeader(oldComment, 13);
  const Case cases[] = {
      {"single-byte", marker() + mainBlock() + entryBlock(comment(bytesOf("Title=Setup\r\n"))) + endBlock(),
       "Title=Setup\r\n", u"Title=Setup\r\n"},
      {"UTF-16", marker() + mainBlock() + entryBlock(comment(utf16, 0x01)) + endBlock(), "Hi\xE9!?",
       u"Hi\u00E9!?"},
      {"behind file blocks",
       marker() + mainBlock() + entryBlock(storedFile("a", "1")) + entryBlock(comment(bytesOf("late"))) +
           endBlock(),
       nullptr, u""},
      {"old style", marker() + oldComment + endBlock(), nullptr, u""},
      {"damaged header", marker() + mainBlock() + entryBlock(damaged) + endBlock(), nullptr, u""},
      {"none", simpleArchive, nullptr, u""},
      {"empty", marker() + mainBlock() + entryBlock(comment({})) + endBlock(), nullptr, u""},
      {"empty UTF-16", marker() + mainBlock() + entryBlock(comment({}, 0x01)) + endBlock(), nullptr, u""},
      {"cut at a zero",
       marker() + mainBlock() + entryBlock(comment(bytesOf(std::string("ab\0cd", 5)))) + endBlock(), "ab",
       u"ab"},
  };
  for (const Case& c : cases) {
    channel.lines.clear();
    auto reader = open(c.archive);
    const i64 position = reader->tell();
    ByteArray text;
    WideArray wide;
    EXPECT_EQ(reader->readComment(text, &wide), c.text != nullptr) << c.what;
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), c.text ? c.text : "") << c.what;
    EXPECT_EQ(text.size(), strlen(c.text ? c.text : "")) << c.what;
    EXPECT_EQ(std::u16string(wide.data()), c.wide) << c.what;
    EXPECT_EQ(reader->tell(), position) << c.what;
  }
  // Opening looks ahead quietly; reading the damaged block reports it, with the
  // suffix that keeps it from matching.
  channel.lines.clear();
  auto reader = open(cases[4].archive);  // damaged header
  EXPECT_TRUE(channel.lines.empty()) << logged();
  EXPECT_FALSE(reader->brokenHeader);
  EXPECT_NE(reader->findBlock(ServiceBlockType), 0);
  EXPECT_STREQ(reader->service.Name, "CMT- ???");
  EXPECT_EQ(logged(), "104:The file \"CMT- ???\" header is corrupt\n");
  EXPECT_EQ(reader->findService("CMT"), 0);
}

TEST_F(ArchiveReaderTest, ServiceDataFailures) {
  struct Case {
    const char* what;
    Entry entry;
    const char* password;
    ExitCode code;
  };
  Entry badData = comment(bytesOf("text"));
  badData.fileCrc = 0x12345678;
  Entry badHeader = comment(bytesOf("text"));
  badHeader.corruptCrc = true;
  Entry packed = comment(bytesOf("text"));
  packed.method = 0x33;
  Entry unknownMethod = comment(bytesOf("text"));
  unknownMethod.method = 0x36;
  Entry tooNew = comment(bytesOf("text"));
  tooNew.unpVersion = 37;
  Entry encrypted = comment(bytesOf("text"));
  encrypted.flags |= FileFlag::Encrypted;
  const Case cases[] = {
      {"data CRC", badData, "", ExitCode::CrcError},
      {"header CRC", badHeader, "", ExitCode::CrcError},
      {"compressed, not a packed stream", packed, "", ExitCode::CrcError},
      {"method", unknownMethod, "", ExitCode::Success},
      {"version", tooNew, "", ExitCode::Success},
      {"encrypted without password", encrypted, "", ExitCode::Success},
      {"encrypted without a key", encrypted, "secret", ExitCode::Success},
  };
  for (const Case& c : cases) {
    errorReporter().reset();
    archive = std::make_unique<ArchiveFile>(marker() + mainBlock() + entryBlock(c.entry) + endBlock());
    ExtractOptions options;
    strcpy(options.password, c.password);
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.openByName(archive->name(), nullptr));
    ASSERT_NE(reader.findBlock(ServiceBlockType), 0) << c.what;
    errorReporter().reset();
    ByteArray data;
    EXPECT_FALSE(reader.readServiceData(nullptr, &data)) << c.what;
    EXPECT_TRUE(data.empty()) << c.what;
    EXPECT_EQ(errorReporter().code, c.code) << c.what;
  }
}

TEST_F(ArchiveReaderTest, ServiceDataIntoAFile) {
  Entry acl = comment(bytesOf(std::string(70000, 'q')));
  acl.name = bytesOf("ACL");
  auto reader =
      open(marker() + mainBlock() + entryBlock(storedFile("f", "1")) + entryBlock(acl) + endBlock());
  ASSERT_NE(reader->findService("ACL"), 0);
  ScratchFolder folder("zoq-service");
  const std::string target = folder.root + "/acl.bin";
  DiskFile out;
  ASSERT_TRUE(out.create(target.c_str(), nullptr));
  EXPECT_TRUE(reader->readServiceData(&out, nullptr));
  EXPECT_EQ(out.fileLength(), 70000);
  out.close();
}

}  // namespace
}  // namespace zoq
