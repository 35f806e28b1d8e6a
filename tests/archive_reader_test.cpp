// ArchiveReader over byte fixtures: finding the marker, walking the chain, the
// failure rows of header reading (messages, exit codes, what is returned), the
// comment in its forms, and service data.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "archive_fixture.h"
#include "crypt/aes_decryptor.h"
#include "crypt/password_cipher.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "lz_stream_writer.h"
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
    installerSettings().reset();
  }
  void TearDown() override {
    errorReporter().reset();
    installerSettings().reset();
  }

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
  EXPECT_EQ(installerSettings().errorCount, 1);  // counted like every logged error
  EXPECT_EQ(errorReporter().code, ExitCode::Warning);
  EXPECT_TRUE(reader->brokenHeader);
  reader->seekToNextBlock();
  EXPECT_EQ(walk(*reader), "{");
}

TEST_F(ArchiveReaderTest, MainBlockCrcMismatch) {
  // A main block with a bad CRC, and a first block that is no main block at all
  // (here a file block, which is passed over): both are the damaged main block.
  Bytes notMain = entryBlock(storedFile("first", "x"));
  const Bytes cases[] = {mainBlock(0, -1, true), notMain};
  for (const Bytes& first : cases) {
    const Bytes bytes = marker() + first + entryBlock(storedFile("a", "x")) + endBlock();
    ArchiveFile file(bytes);
    channel.lines.clear();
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
    EXPECT_STREQ(tolerant.file.Name, "a");
  }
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

// An archive whose headers are encrypted: behind the main block each block is its
// salt and its header in whole AES units, followed by the data area as it stands.
const char LongPassword[] = "forty characters, where the flag matters";  // > 28: copyBlocks changes the key
const Bytes HeaderSalt = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

Bytes encryptedHeadersArchive(int encryptVersion, bool copyBlocks, const char* password = LongPassword) {
  return marker() + mainBlock(MainFlag::HeadersEncrypted | MainFlag::HasEncryptVersion, encryptVersion) +
         encryptedBlock(comment(bytesOf("Title=t")), password, HeaderSalt, copyBlocks) +
         encryptedBlock(storedFile("a.txt", "alpha"), password, HeaderSalt, copyBlocks) +
         encryptedBlock(storedFile("dir/b.txt", "bravo!"), password, HeaderSalt, copyBlocks) +
         encryptedBlock(endBlock(), {}, password, HeaderSalt, copyBlocks);
}

TEST_F(ArchiveReaderTest, EncryptedHeadersAreReadWithTheArchivePassword) {
  struct Case {
    int encryptVersion;
    bool given;  // the password is in the options; else the user is asked
  };
  const Case cases[] = {{29, true}, {36, true}, {36, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encryptVersion);
    installerSettings().reset();
    channel.lines.clear();
    channel.passwordQuestions.clear();
    channel.passwordAnswers = {{1, LongPassword}};
    archive =
        std::make_unique<ArchiveFile>(encryptedHeadersArchive(c.encryptVersion, c.encryptVersion >= 36));
    clearPasswordKeyCache();
    const u32 derivationsBefore = passwordKeyDerivations();
    ReaderOptions options;
    if (c.given) strcpy(options.password, LongPassword);
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.openByName(archive->name(), nullptr));
    EXPECT_TRUE(reader.headersEncrypted);
    EXPECT_EQ(channel.passwordQuestions,
              c.given ? std::vector<std::string>{} : std::vector<std::string>{archive->name()});
    EXPECT_STREQ(options.password, LongPassword);

    ByteArray text;
    EXPECT_TRUE(reader.readComment(text, nullptr));
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "Title=t");
    // The data area follows the padded header.
    ASSERT_NE(reader.findBlock(FileBlockType), 0);
    EXPECT_STREQ(reader.file.Name, "a.txt");
    char data[6] = {};
    EXPECT_EQ(reader.read(data, 5), 5);
    EXPECT_STREQ(data, "alpha");
    reader.seekToNextBlock();
    EXPECT_EQ(walk(reader), "t{");
    EXPECT_STREQ(reader.file.Name, "dir\\b.txt");
    EXPECT_TRUE(channel.lines.empty()) << logged();
    EXPECT_EQ(errorReporter().code, ExitCode::Success);
    // One salt for every header: one derivation, the rest from the cache.
    EXPECT_EQ(passwordKeyDerivations() - derivationsBefore, 1u);
  }
}

// An archive whose first header, decrypted with LongPassword, is a damaged file block,
// as a wrong password would yield.
enum class GarbageKind { BadCrc, NamePastHeader, SizeBelow7 };
Bytes garbageHeaderArchive(GarbageKind kind) {
  Entry e = storedFile("a.txt", "");
  e.corruptCrc = true;
  Bytes h = entryBlock(e);
  if (kind == GarbageKind::NamePastHeader) h[26] = 200;     // NameSize
  if (kind == GarbageKind::SizeBelow7) h[5] = 5, h[6] = 0;  // HeaderSize
  return marker() + mainBlock(MainFlag::HeadersEncrypted | MainFlag::HasEncryptVersion, 36) +
         encryptedBlock(h, {}, LongPassword, HeaderSalt, true) +
         encryptedBlock(endBlock(), {}, LongPassword, HeaderSalt, true);
}

TEST_F(ArchiveReaderTest, WrongHeaderPasswordIsReportedOnceAndClosesTheArchive) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"another password", encryptedHeadersArchive(36, true, "another password")},
      // The key flag comes from EncryptVersion; a key made with the other one is wrong.
      {"the flag of the other version", encryptedHeadersArchive(29, true)},
      // What a wrong key makes of a header is any bytes at all; they fail the header
      // check before anything in them is believed.
      {"garbage with a bad CRC", garbageHeaderArchive(GarbageKind::BadCrc)},
      {"garbage whose name runs past its size", garbageHeaderArchive(GarbageKind::NamePastHeader)},
      {"garbage whose size is below 7", garbageHeaderArchive(GarbageKind::SizeBelow7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channel.lines.clear();
    errorReporter().reset();
    archive = std::make_unique<ArchiveFile>(c.bytes);
    ReaderOptions options;
    strcpy(options.password, LongPassword);
    ArchiveReader reader(&options);
    EXPECT_FALSE(reader.openByName(archive->name(), nullptr));
    EXPECT_EQ(logged(), "112:CRC failed in the encrypted file " + std::string(archive->name()) +
                            " (wrong password ?)\n");
    EXPECT_EQ(errorReporter().code, ExitCode::CrcError);
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_FALSE(reader.isOpen());
    // A closed reader reads nothing more and reports nothing more.
    EXPECT_EQ(reader.readHeader(), 0);
    EXPECT_EQ(channel.lines.size(), 1u);
  }
}

TEST_F(ArchiveReaderTest, DeclinedArchivePasswordStopsWith255) {
  archive = std::make_unique<ArchiveFile>(encryptedHeadersArchive(36, true));
  const std::deque<TestChannel::Answer> answers[] = {{{0, ""}}, {{1, ""}}};  // Cancel; OK with nothing typed
  for (const auto& answer : answers) {
    errorReporter().reset();
    channel.lines.clear();
    channel.passwordAnswers = answer;
    ArchiveReader reader;
    EXPECT_FALSE(reader.openByName(archive->name(), nullptr));
    EXPECT_EQ(int(errorReporter().stopCode), int(ExitCode::UserBreak));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(channel.lines.empty());
  }
  errorReporter().reset();
}

// An end block flagged 0x0004 whose header does not decrypt to a valid CRC is taken
// as the end when the 7 stored bytes before the position reached are zero.
TEST_F(ArchiveReaderTest, EndBlockBehindZeroBytesIsTolerated) {
  // A unit whose last 7 stored bytes are zero and that decrypts to the prefix of an
  // end block with flag 0x0004, a bad CRC and a size beyond the first unit.
  u8 key[16], iv[16];
  derivePasswordKey(LongPassword, HeaderSalt.data(), true, key, iv);
  Bytes unit(16, 0), plain(16);
  size_t headerSize = 0;
  for (u32 n = 0; headerSize == 0; n++) {
    for (int i = 0; i < 4; i++) unit[i] = u8(n >> (8 * i));
    AesDecryptor aes;
    aes.init(key, iv);
    aes.decryptCbc(unit.data(), 16, plain.data());
    const size_t size = plain[5] | (plain[6] << 8);
    const u16 storedCrc = u16(plain[0] | (plain[1] << 8));
    if (plain[2] == EndBlockType && (plain[3] & EndFlag::ZeroTailTolerated) && size > 24 &&
        storedCrc != u16(crc32(plain.data() + 2, 14)))
      headerSize = size;
  }
  Bytes tail = unit + Bytes((headerSize + 15) / 16 * 16 - 16, 0);
  const Bytes front = marker() + mainBlock(MainFlag::HeadersEncrypted | MainFlag::HasEncryptVersion, 36) +
                      encryptedBlock(storedFile("a.txt", "alpha"), LongPassword, HeaderSalt, true) +
                      HeaderSalt;
  struct Case {
    bool zeroTail;
    const char* walked;
    const char* log;
  };
  const Case cases[] = {{true, "t{", ""}, {false, "t", "112"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeroTail);
    channel.lines.clear();
    errorReporter().reset();
    Bytes end = tail;
    if (!c.zeroTail) end.back() = 1;  // a later unit: the first one decrypts the same
    ReaderOptions options;
    strcpy(options.password, LongPassword);
    archive = std::make_unique<ArchiveFile>(front + end);
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.openByName(archive->name(), nullptr));
    EXPECT_EQ(walk(reader), c.walked);
    EXPECT_EQ(channel.lines.empty() ? "" : std::to_string(channel.lines[0].id), c.log);
    EXPECT_EQ(channel.lines.size(), c.zeroTail ? 0u : 1u);
    EXPECT_EQ(errorReporter().code, c.zeroTail ? ExitCode::Success : ExitCode::CrcError);
  }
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
  // A packed comment, unpacked by a decoder of the reader's own.
  lztest::LzStreamWriter w;
  w.tableBlock(lztest::flatLengths());
  w.literals("Text=packed ");
  w.match(24, 7);
  w.endOfEntry();
  Entry packed = comment(w.bytes());
  packed.method = 0x35;
  packed.unpSize = (long long)w.data.size();
  packed.fileCrc = crc32(w.data.data(), w.data.size());
  const std::string packedText(w.data.begin(), w.data.end());
  const std::u16string packedWide(w.data.begin(), w.data.end());
  const Case cases[] = {
      {"single-byte", marker() + mainBlock() + entryBlock(comment(bytesOf("Title=Setup\r\n"))) + endBlock(),
       "Title=Setup\r\n", u"Title=Setup\r\n"},
      {"packed", marker() + mainBlock() + entryBlock(packed) + endBlock(), packedText.c_str(), packedWide},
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
  auto reader = open(cases[5].archive);  // damaged header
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
      {"encrypted, another password", encryptedEntry(comment(bytesOf("text")), "other"), "secret",
       ExitCode::CrcError},
  };
  for (const Case& c : cases) {
    errorReporter().reset();
    archive = std::make_unique<ArchiveFile>(marker() + mainBlock() + entryBlock(c.entry) + endBlock());
    ReaderOptions options;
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

TEST_F(ArchiveReaderTest, EncryptedServiceData) {
  struct Case {
    u8 unpVersion;
    bool read;
  };
  // Versions below 29 get no key: their data is refused, never taken as stored.
  const Case cases[] = {{29, true}, {36, true}, {20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.unpVersion));
    errorReporter().reset();
    Entry cmt = comment(bytesOf("a comment longer than one unit"));
    cmt.unpVersion = c.unpVersion;
    archive = std::make_unique<ArchiveFile>(marker() + mainBlock() + entryBlock(encryptedEntry(cmt, "pw")) +
                                            endBlock());
    ReaderOptions options;
    strcpy(options.password, "pw");
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.openByName(archive->name(), nullptr));
    ByteArray text;
    EXPECT_EQ(reader.readComment(text, nullptr), c.read);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), c.read ? "a comment longer than one unit" : "");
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
