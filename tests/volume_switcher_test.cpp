// Volume sets laid out by hand from the block format: each volume a marker, a main
// block with the Volume flag, its blocks and an end block that says whether the set
// goes on; an entry split over volumes stored as parts whose FileCrc is the CRC of
// the part's packed bytes, except the last, which carries the CRC of the whole data.
#include "archive/volume_switcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive_fixture.h"
#include "destination_test.h"
#include "extract/extract_session.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "lz_stream_writer.h"
#include "test_channel.h"
#include "test_env.h"

namespace zoq {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

// The parts of an entry whose stored data is whole.data, cut at the given offsets.
// The unpacked size and CRC stay those of the whole entry (unless set already).
std::vector<Entry> split(Entry whole, const std::vector<size_t>& cuts) {
  if (whole.unpSize < 0) whole.unpSize = (long long)whole.data.size();
  if (whole.fileCrc < 0) whole.fileCrc = crc32(whole.data.data(), whole.data.size());
  std::vector<Entry> parts;
  size_t start = 0;
  for (size_t i = 0; i <= cuts.size(); i++) {
    const size_t end = i < cuts.size() ? cuts[i] : whole.data.size();
    Entry part = whole;
    part.data.assign(whole.data.begin() + long(start), whole.data.begin() + long(end));
    part.packSize = -1;
    if (i > 0) part.flags |= FileFlag::ContinuedFromPrevious;
    if (i < cuts.size()) {
      part.flags |= FileFlag::ContinuedInNext;
      part.fileCrc = crc32(part.data.data(), part.data.size());
    }
    parts.push_back(part);
    start = end;
  }
  return parts;
}

// One volume file: its name in the set's folder and its blocks.
struct Volume {
  std::string leaf;
  std::vector<Entry> entries;
};

Bytes volumeBytes(const Volume& v, u16 mainFlags, bool first, bool last) {
  Bytes b = marker() + mainBlock(u16(mainFlags | MainFlag::Volume | (first ? MainFlag::FirstVolume : 0)));
  for (const Entry& e : v.entries) b = b + entryBlock(e);
  return b + endBlock(u16(0x4000 | (last ? 0 : EndFlag::NextVolume)));
}

std::string text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

class VolumeSwitcherTest : public DestinationTest {
 protected:
  VolumeSwitcherTest() : DestinationTest("zoq-volumes") {}
  void SetUp() override {
    DestinationTest::SetUp();
    set = scratch.path / "set";
    fs::create_directory(set);
  }

  // Writes the volumes into the set folder (a leading byte string stands for an
  // installer module in front of the first one); returns the first volume's name.
  std::string writeSet(const std::vector<Volume>& volumes, u16 mainFlags, const Bytes& module = {}) {
    for (size_t i = 0; i < volumes.size(); i++) {
      Bytes bytes = volumeBytes(volumes[i], mainFlags, i == 0, i + 1 == volumes.size());
      if (i == 0) bytes = module + bytes;
      writeFile(set / volumes[i].leaf, bytes);
    }
    return (set / volumes[0].leaf).string();
  }
  static void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  ExitCode extract(const std::string& first, const char* password = nullptr) {
    ExtractOptions options;
    options.addArchive(first.c_str(), nullptr);
    if (password != nullptr) strcpy(options.password, password);
    ExtractSession session;
    session.run(options);
    return errorReporter().code;
  }
  std::string content(const std::string& rel) {
    std::ifstream in(dest / rel, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void clearDest() {
    for (auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
    for (auto& e : fs::directory_iterator(set)) fs::remove_all(e.path());
    channel = TestChannel();
    errorReporter().reset();
    installerSettings().reset();
  }

  fs::path set;
  TestChannel channel;
  ScopedChannel scope{&channel};
};

const std::string Big = "a stored entry long enough to be cut into three parts over three volumes";

TEST_F(VolumeSwitcherTest, StoredEntryAcrossThreeVolumesInBothSchemes) {
  const std::vector<Entry> parts = split(file("big.txt", Big), {10, 40});
  struct Case {
    const char* what;
    u16 mainFlags;
    std::vector<std::string> leaves;
    Bytes module;
  } cases[] = {
      {"numbered parts", MainFlag::NewNaming, {"set.part1.zoq", "set.part2.zoq", "set.part3.zoq"}, {}},
      {"extension counter", 0, {"set.zoq", "set.z00", "set.z01"}, {}},
      {"installer, numbered parts",
       MainFlag::NewNaming,
       {"setup.part1.exe", "setup.part2.zoq", "setup.part3.zoq"},
       bytesOf("MZ an installer module in front")},
      {"installer, extension counter", 0, {"setup.exe", "setup.z00", "setup.z01"}, bytesOf("MZ module")},
      {"past nine", MainFlag::NewNaming, {"s.part9.zoq", "s.part10.zoq", "s.part11.zoq"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDest();
    const std::string first = writeSet({{c.leaves[0], {file("a.txt", "first volume"), parts[0]}},
                                        {c.leaves[1], {parts[1]}},
                                        {c.leaves[2], {parts[2], file("b.txt", "last volume")}}},
                                       c.mainFlags, c.module);
    EXPECT_EQ(extract(first), ExitCode::Success);
    EXPECT_EQ(content("a.txt"), "first volume");
    EXPECT_EQ(content("big.txt"), Big);
    EXPECT_EQ(content("b.txt"), "last volume");
    EXPECT_EQ(channel.linesOf(int(Msg::ExtractingFrom)),
              (std::vector<std::string>{"Extracting from " + c.leaves[1], "Extracting from " + c.leaves[2]}));
    EXPECT_EQ(channel.errorCount(), 0);
    EXPECT_TRUE(channel.nextVolumeQuestions.empty());
  }
}

TEST_F(VolumeSwitcherTest, SetsSplitBetweenEntriesAndEntriesPassedOver) {
  // Volumes that end between entries are left at their end block; a split entry that
  // is not extracted (a reserved name) is followed through its parts by the driver.
  const std::vector<Entry> skipped = split(file("__zoq_skip", Big), {30});
  for (u16 solid : {u16(0), MainFlag::Solid}) {
    SCOPED_TRACE(solid);
    clearDest();
    const std::string first = writeSet({{"v.part1.zoq", {file("a.txt", "one")}},
                                        {"v.part2.zoq", {file("b.txt", "two"), skipped[0]}},
                                        {"v.part3.zoq", {skipped[1], file("c.txt", "three")}}},
                                       u16(MainFlag::NewNaming | solid));
    EXPECT_EQ(extract(first), ExitCode::Success);
    EXPECT_EQ(content("a.txt") + content("b.txt") + content("c.txt"), "onetwothree");
    EXPECT_FALSE(fs::exists(dest / "__zoq_skip"));
    EXPECT_EQ(channel.linesOf(int(Msg::ExtractingFrom)).size(), 2u);
    EXPECT_EQ(channel.errorCount(), 0);
  }
}

TEST_F(VolumeSwitcherTest, NextVolumeUnderTheOtherSchemesNameIsFoundWithoutAsking) {
  const std::vector<Entry> parts = split(file("big.txt", Big), {10, 40});
  // Numbered parts named by the extension counter: set.part1.zoq, set.part1.z00, ...
  const std::string first =
      writeSet({{"set.part1.zoq", {parts[0]}}, {"set.part1.z00", {parts[1]}}, {"set.part1.z01", {parts[2]}}},
               MainFlag::NewNaming);
  EXPECT_EQ(extract(first), ExitCode::Success);
  EXPECT_EQ(content("big.txt"), Big);
  EXPECT_TRUE(channel.nextVolumeQuestions.empty());
  EXPECT_EQ(channel.linesOf(int(Msg::ExtractingFrom)),
            (std::vector<std::string>{"Extracting from set.part1.z00", "Extracting from set.part1.z01"}));
}

TEST_F(VolumeSwitcherTest, MissingVolumeNamedByTheUser) {
  const std::vector<Entry> parts = split(file("big.txt", Big), {10, 40});
  const std::string first =
      writeSet({{"set.part1.zoq", {parts[0]}}, {"set.part2.zoq", {parts[1]}}, {"set.part3.zoq", {parts[2]}}},
               MainFlag::NewNaming);
  fs::create_directory(scratch.path / "elsewhere");
  fs::rename(set / "set.part2.zoq", scratch.path / "elsewhere" / "moved.zoq");
  const std::string moved = (scratch.path / "elsewhere" / "moved.zoq").string();
  // OK on the name as it stands tries it again; then the user types where it went.
  // The volume after the moved one is looked for beside it, by the name that follows
  // "moved.zoq" (which has no number to count); the user names it too.
  const std::string third = (set / "set.part3.zoq").string();
  channel.nextVolumeAnswers = {{1, (set / "set.part2.zoq").string()}, {1, moved}, {1, third}};
  EXPECT_EQ(extract(first), ExitCode::Success);
  EXPECT_EQ(content("big.txt"), Big);
  EXPECT_EQ(channel.nextVolumeQuestions,
            (std::vector<std::string>{(set / "set.part2.zoq").string(), (set / "set.part2.zoq").string(),
                                      (scratch.path / "elsewhere" / "moved.z00").string()}));
  EXPECT_EQ(channel.linesOf(int(Msg::ExtractingFrom)),
            (std::vector<std::string>{"Extracting from moved.zoq", "Extracting from set.part3.zoq"}));
}

TEST_F(VolumeSwitcherTest, GivingUpOnAMissingVolume) {
  const std::vector<Entry> parts = split(file("big.txt", Big), {10, 40});
  struct Case {
    const char* what;
    std::vector<Volume> volumes;
    std::deque<TestChannel::Answer> answers;
    ExitCode code;
  } cases[] = {
      // Between entries: what was written stays; the missing volume is a warning.
      {"cancel between entries",
       {{"g.part1.zoq", {file("a.txt", "kept")}}, {"g.part2.zoq", {file("b.txt", "b")}}},
       {{0, ""}},
       ExitCode::Warning},
      {"no prompt to be had",
       {{"g.part1.zoq", {file("a.txt", "kept")}}, {"g.part2.zoq", {file("b.txt", "b")}}},
       {},
       ExitCode::Warning},
      // Within an entry: the incomplete entry fails its check and leaves no file.
      {"cancel within an entry",
       {{"g.part1.zoq", {file("a.txt", "kept"), parts[0]}},
        {"g.part2.zoq", {parts[1]}},
        {"g.part3.zoq", {parts[2]}}},
       {{0, ""}},
       ExitCode::CrcError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDest();
    const std::string first = writeSet(c.volumes, MainFlag::NewNaming);
    fs::remove(set / "g.part2.zoq");
    channel.nextVolumeAnswers = c.answers;
    EXPECT_EQ(extract(first), c.code);
    EXPECT_EQ(content("a.txt"), "kept");
    EXPECT_FALSE(fs::exists(dest / "b.txt"));
    EXPECT_FALSE(fs::exists(dest / "big.txt"));
    EXPECT_EQ(channel.linesOf(int(Msg::VolumeAbsent)),
              std::vector<std::string>{"The required volume is absent"});
    EXPECT_EQ(channel.nextVolumeQuestions, std::vector<std::string>{(set / "g.part2.zoq").string()});
    EXPECT_TRUE(channel.linesOf(int(Msg::ExtractingFrom)).empty());
  }
}

TEST_F(VolumeSwitcherTest, GivingUpReopensThePreviousVolumeWhereItWas) {
  const std::vector<Entry> parts = split(file("big.txt", Big), {10});
  const std::string first =
      writeSet({{"r.part1.zoq", {parts[0]}}, {"r.part2.zoq", {parts[1]}}}, MainFlag::NewNaming);
  fs::remove(set / "r.part2.zoq");
  ArchiveReader reader;
  ASSERT_TRUE(reader.openByName(first.c_str(), nullptr));
  ASSERT_GT(reader.readHeader(), 0);
  const i64 position = reader.tell();
  channel.nextVolumeAnswers = {{0, ""}};
  EXPECT_FALSE(switchVolume(reader, nullptr));
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(reader.tell(), position);
  EXPECT_EQ(std::string(reader.fileName), first);
  EXPECT_STREQ(reader.file.Name, "big.txt");
}

TEST_F(VolumeSwitcherTest, PackedDataCrcOfFinishedParts) {
  // The check is made on the part that ends in the volume being left, as stored, and
  // only where the part carries such a CRC; a mismatch is reported and the switch goes on.
  struct Case {
    const char* what;
    long long firstPartCrc;  // -1: the right one
    u8 unpVersion;
    size_t reports;
  } cases[] = {
      {"right CRC", -1, 29, 0},
      {"wrong CRC", 0x12345678, 29, 1},
      {"no CRC given", 0xFFFFFFFF, 29, 0},
      {"part of an old version", 0x12345678, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDest();
    Entry whole = file("big.txt", Big);
    whole.unpVersion = c.unpVersion;
    std::vector<Entry> parts = split(whole, {10, 40});
    if (c.firstPartCrc >= 0) parts[0].fileCrc = c.firstPartCrc;
    const std::string first =
        writeSet({{"c.part1.zoq", {parts[0]}}, {"c.part2.zoq", {parts[1]}}, {"c.part3.zoq", {parts[2]}}},
                 MainFlag::NewNaming);
    EXPECT_EQ(extract(first), ExitCode::Success);
    EXPECT_EQ(content("big.txt"), Big);
    EXPECT_EQ(channel.linesOf(int(Msg::PackedCrcFailed)),
              std::vector<std::string>(c.reports, "Packed data CRC failed in big.txt"));
  }
}

TEST_F(VolumeSwitcherTest, PackedAndEncryptedEntriesReadThroughTheSwitch) {
  // The decoder asks for whole buffers; the pipeline fills one from two or three parts.
  lztest::LzStreamWriter w;
  w.tableBlock(lztest::flatLengths());
  w.literals("packed over volumes, ");
  w.match(21, 200);
  w.literals(" and the end");
  w.endOfEntry();
  Entry packed;
  packed.name = bytesOf("packed.txt");
  packed.method = 0x33;
  packed.data = w.bytes();
  packed.unpSize = (long long)w.data.size();
  packed.fileCrc = crc32(w.data.data(), w.data.size());
  const size_t n = packed.data.size();
  ASSERT_GT(n, 8u);
  const std::vector<Entry> packedParts = split(packed, {n / 3, 2 * n / 3});
  // Encrypted data continues its cipher chain across a cut within a 16-byte unit.
  const Entry secret = encryptedEntry(file("secret.txt", Big), "pw");
  const std::vector<Entry> secretParts = split(secret, {7, 40});

  const std::string first = writeSet({{"p.part1.zoq", {packedParts[0]}},
                                      {"p.part2.zoq", {packedParts[1]}},
                                      {"p.part3.zoq", {packedParts[2], secretParts[0]}},
                                      {"p.part4.zoq", {secretParts[1]}},
                                      {"p.part5.zoq", {secretParts[2]}}},
                                     MainFlag::NewNaming);
  EXPECT_EQ(extract(first, "pw"), ExitCode::Success);
  EXPECT_EQ(content("packed.txt"), text(w.data));
  EXPECT_EQ(content("secret.txt"), Big);
  EXPECT_EQ(channel.errorCount(), 0);
  EXPECT_EQ(channel.linesOf(int(Msg::ExtractingFrom)).size(), 4u);
}

TEST_F(VolumeSwitcherTest, NextFileThatIsNoArchiveStopsWith2) {
  const std::vector<Entry> parts = split(file("big.txt", Big), {10});
  const std::string first =
      writeSet({{"d.part1.zoq", {parts[0]}}, {"d.part2.zoq", {parts[1]}}}, MainFlag::NewNaming);
  writeFile(set / "d.part2.zoq", bytesOf("this is no archive at all"));
  extract(first);
  EXPECT_EQ(int(errorReporter().stopCode), int(ExitCode::FatalError));
  // The last line is the reason; the unfinished output is gone.
  ASSERT_FALSE(channel.lines.empty());
  EXPECT_EQ(channel.lines.back().text, "The archive is either in unknown format or damaged");
  EXPECT_EQ(channel.errorCount(), 1);
  EXPECT_EQ(content("big.txt"), "<missing>");
  errorReporter().reset();
}

}  // namespace
}  // namespace zoq
