#include "extract/extract_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "archive_fixture.h"
#include "destination_test.h"
#include "filter_assembler.h"
#include "fs/dir_scanner.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/heap_blocks.h"
#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "lz_stream_writer.h"
#include "test_channel.h"
#include "test_env.h"
#include "unpack/decoder_io.h"

namespace zoq {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

Entry folder(const std::string& name) {
  Entry e;
  e.name = bytesOf(name);
  e.flags |= FileFlag::DirectoryCode;
  e.attributes = AttrDirectory;
  return e;
}

Bytes archive(const std::vector<Entry>& entries, u16 mainFlags = 0) {
  Bytes b = marker() + mainBlock(mainFlags);
  for (const Entry& e : entries) b = b + entryBlock(e);
  return b + endBlock();
}

// Runs the driver over an archive with a fresh destination as the current folder.
class ExtractSessionTest : public DestinationTest {
 protected:
  ExtractSessionTest() : DestinationTest("zoq-extract") {}

  ExitCode extract(const Bytes& bytes, bool testOnly = false, const char* leaf = "test.zoq") {
    ArchiveFile file(bytes, leaf);
    ExtractOptions options;
    options.addArchive(file.name(), nullptr);
    options.testOnly = testOnly;
    ExtractSession session;
    session.run(options);
    extractedCount = session.extractedCount;
    return errorReporter().code;
  }

  // Every file and folder below the scratch root, relative to it, with '/'.
  std::set<std::string> tree() {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(scratch.path))
      out.insert(fs::relative(e.path(), scratch.path).generic_string());
    return out;
  }
  std::string content(const std::string& rel) {
    std::ifstream in(dest / rel, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TestChannel channel;
  ScopedChannel scope{&channel};
  int extractedCount = 0;
};

TEST_F(ExtractSessionTest, StoredFilesAndFolders) {
  Entry ro = file("dir\\ro.txt", "read only");
  ro.attributes = 0x21;
  EXPECT_EQ(extract(archive({file("a.txt", "hello"), folder("dir"), file("dir/b.txt", ""), ro})),
            ExitCode::Success);
  EXPECT_EQ(extractedCount, 4);
  EXPECT_EQ(tree(),
            (std::set<std::string>{"dest", "dest/a.txt", "dest/dir", "dest/dir/b.txt", "dest/dir/ro.txt"}));
  EXPECT_EQ(content("a.txt"), "hello");
  EXPECT_EQ(content("dir/b.txt"), "");
  EXPECT_EQ(channel.linesOf(int(Msg::Extracting)),
            (std::vector<std::string>{"Extracting a.txt", "Extracting dir", "Extracting dir\\b.txt",
                                      "Extracting dir\\ro.txt"}));
  EXPECT_EQ(channel.errorCount(), 0);
  // The entry's modification time and attributes are applied.
  FindEntry e;
  ASSERT_TRUE(findFile("a.txt", nullptr, &e));
  EXPECT_EQ(e.dosTime, 0x3A8F5A6Bu);
  EXPECT_EQ(e.size, 5u);
  EXPECT_TRUE(getFileAttr("dir\\ro.txt", nullptr) & sys::AttrReadOnly);
  EXPECT_FALSE(getFileAttr("a.txt", nullptr) & sys::AttrReadOnly);
  setFileAttr("dir\\ro.txt", nullptr, 0);  // so the scratch folder can go
}

TEST_F(ExtractSessionTest, FolderEntriesWithADataAreaAreFollowedByTheChain) {
  // A folder entry that carries packed bytes anyway: the next block starts behind them.
  Entry odd = folder("odd");
  odd.data = bytesOf("not a header, just bytes");
  Entry unknown = odd;  // refused by the method check: nothing is created for it
  unknown.name = bytesOf("unknown");
  unknown.method = 0x33;
  unknown.unpVersion = 20;
  for (u16 mainFlags : {u16(0), MainFlag::Solid}) {
    SCOPED_TRACE(mainFlags);
    for (auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
    channel.lines.clear();
    errorReporter().reset();
    EXPECT_EQ(extract(archive({odd, unknown, file("after.txt", "after")}, mainFlags)), ExitCode::Warning);
    EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/odd", "dest/after.txt"}));
    EXPECT_EQ(channel.linesOf(int(Msg::FileHeaderCorrupt)).size(), 0u);
    EXPECT_EQ(channel.linesOf(int(Msg::UnknownMethod)),
              std::vector<std::string>{"Unknown method in unknown"});
  }
}

TEST_F(ExtractSessionTest, EntryContinuedInAMissingVolumeEndsTheArchive) {
  // No next volume and no one to ask: the first part of a split entry says why it stops.
  Entry split = file("split.bin", "first part");
  split.flags |= FileFlag::ContinuedInNext;
  split.fileCrc = 0x01020304;  // a part's CRC is that of its packed bytes
  EXPECT_EQ(extract(archive({file("a.txt", "a"), split, file("b.txt", "b")}, MainFlag::Volume)),
            ExitCode::CrcError);
  EXPECT_EQ(channel.linesOf(int(Msg::VolumeAbsent)).size(), 1u);
  EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/a.txt"}));
}

TEST_F(ExtractSessionTest, BadDataCrcLeavesNoFileAndGoesOn) {
  Entry bad = file("bad.txt", "damaged");
  bad.fileCrc = 0x12345678;
  EXPECT_EQ(extract(archive({bad, file("good.txt", "fine")})), ExitCode::CrcError);
  EXPECT_EQ(channel.linesOf(int(Msg::CrcFailed)), std::vector<std::string>{"CRC failed in bad.txt"});
  EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/good.txt"}));
  EXPECT_EQ(installerSettings().errorCount, 1);
}

TEST_F(ExtractSessionTest, ADamagedEntryLeavesTheFileItWouldReplace) {
  std::ofstream(dest / "a.txt") << "installed before";
  installerSettings().overwriteAll = true;
  Entry bad = file("a.txt", "damaged");
  bad.fileCrc = 0x12345678;
  EXPECT_EQ(extract(archive({bad})), ExitCode::CrcError);
  EXPECT_EQ(content("a.txt"), "installed before");
  EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/a.txt"}));
  errorReporter().reset();
  EXPECT_EQ(extract(archive({file("a.txt", "good")})), ExitCode::Success);
  EXPECT_EQ(content("a.txt"), "good");
  EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/a.txt"}));
}

TEST_F(ExtractSessionTest, AnnouncedSizeLargerThanTheDataLeavesNoPreallocatedTail) {
  Entry shortData = file("short.txt", "abc");  // the CRC is that of the three bytes
  shortData.unpSize = 1000;
  EXPECT_EQ(extract(archive({shortData})), ExitCode::Success);
  EXPECT_EQ(content("short.txt"), "abc");
}

TEST_F(ExtractSessionTest, HostileNamesStayInTheDestination) {
  Entry unicode = file("x", "u");
  unicode.name = bytesOf("../../unicode.txt");  // UTF-8 form: no zero byte in the field
  unicode.flags |= FileFlag::UnicodeName;
  EXPECT_EQ(extract(archive({file("..\\up.txt", "1"), file("/abs/root.txt", "2"), file("C:\\drive.txt", "3"),
                             file("a\\..\\..\\..\\deep.txt", "4"), file("\\\\server\\share\\unc.txt", "5"),
                             unicode})),
            ExitCode::Success);
  for (const std::string& path : tree()) EXPECT_EQ(path.rfind("dest", 0), 0u) << path;
  EXPECT_EQ(content("up.txt"), "1");
  EXPECT_EQ(content("abs/root.txt"), "2");
  EXPECT_EQ(content("drive.txt"), "3");
  EXPECT_EQ(content("deep.txt"), "4");
  EXPECT_EQ(content("unicode.txt"), "u");
}

TEST_F(ExtractSessionTest, NamesTooLongToKeepAreNotExtracted) {
  // Folders of ten characters, so that no single part is too long for the system.
  const auto longName = [](size_t parts, const std::string& part, const std::string& last) {
    std::string s;
    for (size_t i = 0; i < parts; i++) s += part + "/";
    return s + last;
  };
  const std::string e2 = "\xC3\xA9";  // é: two bytes, one unit
  std::string wideFolder;
  for (int i = 0; i < 9; i++) wideFolder += e2;
  struct Case {
    const char* what;
    std::string name;
    bool utf8;
  };
  const Case cases[] = {
      {"stored name beyond 1023 bytes", longName(110, "abcdefghi", "one.txt"), false},
      {"the same up to the cut", longName(110, "abcdefghi", "two.txt"), false},
      {"UTF-8 name beyond 1023 units", longName(110, wideFolder, "three.txt"), true},
  };
  std::vector<Entry> entries;
  for (const Case& c : cases) {
    Entry e = file("x", c.what);
    e.name = bytesOf(c.name);
    if (c.utf8) e.flags |= FileFlag::UnicodeName;
    entries.push_back(e);
  }
  // 600 units in 1,300 bytes: long as stored, short enough as a name.
  Entry fits = file("x", "fits");
  fits.name = bytesOf(longName(60, wideFolder, "fits.txt"));
  fits.flags |= FileFlag::UnicodeName;
  entries.push_back(fits);
  installerSettings().overwriteAll = true;
  EXPECT_EQ(extract(archive(entries)), ExitCode::CrcError);
  const std::vector<std::string> lines = channel.linesOf(int(Msg::FileHeaderCorrupt));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      "The file \"abcdefghi\\abcdefghi\\abcdefghi\\abcdefghi\\abcdefghi\\abcdefghi\\...\" header is corrupt");
  // Nothing under the cut names (1023 units), the short enough name whole.
  const std::string cutPlain = cases[0].name.substr(0, 1023);
  std::string cutWide;
  for (size_t units = 0, i = 0; units < 1023; units++) {
    const size_t n = (u8(cases[2].name[i]) & 0x80) ? 2 : 1;
    cutWide += cases[2].name.substr(i, n);
    i += n;
  }
  EXPECT_FALSE(fs::exists(dest / cutPlain));
  EXPECT_FALSE(fs::exists(dest / cutWide));
  // Read back through the file layer, which reaches past the system's short-path limit.
  std::string fitsName = longName(60, wideFolder, "fits.txt");
  std::replace(fitsName.begin(), fitsName.end(), '/', '\\');
  wchar16 wide[PathSize];
  utf8ToWide(fitsName.c_str(), wide, PathSize);
  DiskFile fitsFile;
  char got[8] = {};
  ASSERT_TRUE(fitsFile.open(nullptr, wide));
  EXPECT_EQ(fitsFile.read(got, sizeof(got)), 4);
  EXPECT_STREQ(got, "fits");
}

TEST_F(ExtractSessionTest, ReservedNamesOldVersionsAndLabels) {
  Entry label = file("LABEL", "");
  label.hostOS = 0;
  label.attributes = AttrVolumeLabel;
  Entry old = file("old.txt", "old");
  old.flags |= FileFlag::OldVersion;
  const std::vector<Entry> entries = {file("__zoq_setup.txt", "x"), file("sub\\__ZOQ_cfg", "y"),  label, old,
                                      file("kept.txt", "k"),        file("__zoq", "not reserved")};
  struct Case {
    const char* what;
    u16 mainFlags;
    std::vector<std::string> skipped;
  } cases[] = {
      {"non-solid: passed over silently", 0, {}},
      {"solid: decoded without output",
       MainFlag::Solid,
       {"Skipping __zoq_setup.txt", "Skipping sub\\__ZOQ_cfg", "Skipping old.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest / "kept.txt");
    fs::remove_all(dest / "__zoq");
    channel.lines.clear();
    errorReporter().reset();
    EXPECT_EQ(extract(archive(entries, c.mainFlags)), ExitCode::Success);
    EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/kept.txt", "dest/__zoq"}));
    EXPECT_EQ(channel.linesOf(int(Msg::Skipping)), c.skipped);
    EXPECT_EQ(channel.linesOf(int(Msg::Extracting)),
              (std::vector<std::string>{"Extracting kept.txt", "Extracting __zoq"}));
    EXPECT_EQ(extractedCount, 2);
  }
}

TEST_F(ExtractSessionTest, MethodCheck) {
  struct Case {
    const char* what;
    u8 version, method;
    ExitCode code;
    bool extracted;
    bool unknown;
  } cases[] = {
      {"stored, old version", 20, 0x30, ExitCode::Success, true, false},
      {"compressed, old version", 20, 0x33, ExitCode::Warning, false, true},
      {"compressed, version 29: plain text is no packed stream", 29, 0x33, ExitCode::CrcError, false, false},
      {"method byte beyond the compressed ones", 29, 0x36, ExitCode::Warning, false, true},
      {"stored, version 36", 36, 0x30, ExitCode::Success, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest / "m.txt");
    channel.lines.clear();
    errorReporter().reset();
    Entry e = file("m.txt", "data");
    e.unpVersion = c.version;
    e.method = c.method;
    EXPECT_EQ(extract(archive({e, file("next.txt", "n")})), c.code);
    EXPECT_EQ(fs::exists(dest / "m.txt"), c.extracted);
    EXPECT_EQ(content("next.txt"), "n");
    EXPECT_EQ(channel.linesOf(int(Msg::UnknownMethod)).size(), c.unknown ? 1u : 0u);
  }
}

// A packed entry: data of the stream, its unpacked bytes for size and CRC.
Entry packedFile(const std::string& name, const lztest::LzStreamWriter& w, u16 flags = 0) {
  Entry e;
  e.name = bytesOf(name);
  e.flags |= flags;
  e.method = 0x33;
  e.data = w.bytes();
  e.unpSize = (long long)w.data.size();
  e.fileCrc = crc32(w.data.data(), w.data.size());
  return e;
}

TEST_F(ExtractSessionTest, PackedEntriesSolidAndNot) {
  // Three entries of a solid archive: the second continues the first's stream; the
  // third is skipped by name but still decoded, so the fourth can go on.
  lztest::LzStreamWriter w;
  w.tableBlock(lztest::flatLengths());
  w.literals("solid one, ");
  w.match(22, 11);
  w.endOfEntry();
  const Entry one = packedFile("one.txt", w);
  w.moveDataToHistory();
  w.literals("two reaches back: ");
  w.match(30, 40);
  w.endOfEntry();
  const Entry two = packedFile("two.txt", w, FileFlag::SolidEntry);
  const std::string twoText(w.data.begin(), w.data.end());
  w.moveDataToHistory();
  w.literals("skipped");
  w.endOfEntry();
  const Entry skipped = packedFile("__zoq_skip", w, FileFlag::SolidEntry);
  w.moveDataToHistory();
  w.match(25, 60);
  w.endOfEntry();
  const Entry four = packedFile("four.txt", w, FileFlag::SolidEntry);
  const std::string fourText(w.data.begin(), w.data.end());
  EXPECT_EQ(extract(archive({one, two, skipped, four}, MainFlag::Solid)), ExitCode::Success);
  EXPECT_EQ(content("one.txt"), "solid one, solid one, solid one, ");
  EXPECT_EQ(content("two.txt"), twoText);
  EXPECT_EQ(content("four.txt"), fourText);
  EXPECT_FALSE(fs::exists(dest / "__zoq_skip"));

  // A damaged packed entry fails its CRC and leaves no file; the next one is fine.
  Entry broken = one;
  broken.name = bytesOf("broken.txt");
  broken.data.resize(broken.data.size() / 2);
  EXPECT_EQ(extract(archive({broken, file("after.txt", "ok")})), ExitCode::CrcError);
  EXPECT_FALSE(fs::exists(dest / "broken.txt"));
  EXPECT_EQ(content("after.txt"), "ok");
}

// What goes wrong inside the library comes back to the driver as values: a damaged
// stream is the entry's CRC error and the run goes on; no memory for the window is
// a stop, whose code the program ends the process with, and the run ends at once
// with nothing more logged and no output left behind.
TEST_F(ExtractSessionTest, DamagedStreamsAndLackOfMemoryComeBackAsValues) {
  lztest::LzStreamWriter w;
  w.tableBlock(lztest::flatLengths());
  w.literals("a stream of some length, ");
  w.match(25, 50);
  w.endOfEntry();
  Entry damaged = packedFile("packed.txt", w);
  damaged.data.resize(damaged.data.size() / 2);
  const Entry whole = packedFile("packed.txt", w);
  struct Case {
    const char* name;
    const Entry& entry;
    size_t blockLimit;
    bool stopped;
    ExitCode code;
    std::vector<std::string> errors;
    bool nextExtracted;
  };
  const Case cases[] = {
      {"damaged stream", damaged, 0, false, ExitCode::CrcError, {"CRC failed in packed.txt"}, true},
      {"no memory for the window", whole, 1 << 20, true, ExitCode::MemoryError, {"Not enough memory"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errorReporter().reset();
    channel.lines.clear();
    for (auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
    // A window given back by an earlier decoder would be taken instead of a new one.
    MemorySource none(nullptr, 0);
    MemorySink nowhere(nullptr, 0);
    LzDecoder holder(none, nowhere);
    ASSERT_TRUE(holder.initWindow());
    setBlockLimit(c.blockLimit);
    const ExitCode code = extract(archive({c.entry, file("next.txt", "ok")}));
    setBlockLimit(0);
    EXPECT_EQ(errorReporter().stopped(), c.stopped);
    EXPECT_EQ(int(c.stopped ? errorReporter().stopCode : code), int(c.code));
    std::vector<std::string> errors;
    for (const TestChannel::Line& line : channel.lines)
      if (line.kind == TestChannel::Kind::Error) errors.push_back(line.text);
    EXPECT_EQ(errors, c.errors);
    EXPECT_FALSE(fs::exists(dest / "packed.txt"));
    EXPECT_EQ(fs::exists(dest / "next.txt"), c.nextExtracted);
  }
  errorReporter().reset();
}

TEST_F(ExtractSessionTest, RunawayFilterProgramsFailTheEntry) {
  // Every program is stopped and leaves its block as it was, so the output matches
  // the CRC; the entry still fails, quickly, and the next one is extracted.
  const Entry runaway =
      packedFile("runaway.bin", filtertest::runawayPrograms(FilterStore::MaxStoredFilters, 16));
  EXPECT_EQ(extract(archive({runaway, file("after.txt", "ok")})), ExitCode::CrcError);
  EXPECT_EQ(channel.linesOf(int(Msg::CrcFailed)), std::vector<std::string>{"CRC failed in runaway.bin"});
  EXPECT_FALSE(fs::exists(dest / "runaway.bin"));
  EXPECT_EQ(content("after.txt"), "ok");
}

TEST_F(ExtractSessionTest, NothingExtractedIsAWarning) {
  EXPECT_EQ(extract(archive({file("__zoq_only", "x")})), ExitCode::Warning);
  EXPECT_EQ(extractedCount, 0);
}

TEST_F(ExtractSessionTest, TestModeWritesNothing) {
  Entry bad = file("bad.txt", "damaged");
  bad.fileCrc = 1;
  EXPECT_EQ(extract(archive({folder("d"), file("d\\ok.txt", "ok"), bad}), true), ExitCode::CrcError);
  EXPECT_EQ(tree(), std::set<std::string>{"dest"});
  EXPECT_EQ(channel.linesOf(int(Msg::CrcFailed)), std::vector<std::string>{"CRC failed in bad.txt"});
  EXPECT_EQ(extractedCount, 3);
}

TEST_F(ExtractSessionTest, EncryptedEntries) {
  // Stored entries of both key flags and a packed one, all with the password "pw".
  Entry v29 = file("s29.txt", "stored, version 29, longer than one unit");
  Entry v36 = file("s36.txt", "stored, version 36");
  v36.unpVersion = 36;
  lztest::LzStreamWriter w;
  w.tableBlock(lztest::flatLengths());
  w.literals("packed and encrypted, ");
  w.match(22, 44);
  w.endOfEntry();
  const Entry packed = packedFile("packed.txt", w);
  const std::vector<Entry> entries = {encryptedEntry(v29, "pw"), encryptedEntry(v36, "pw"),
                                      encryptedEntry(packed, "pw"), file("plain.txt", "p")};
  const std::set<std::string> all = {"dest", "dest/s29.txt", "dest/s36.txt", "dest/packed.txt",
                                     "dest/plain.txt"};
  struct Case {
    const char* what;
    std::deque<TestChannel::Answer> answers;
    ExitCode code;
    size_t wrongPassword, crcFailed;
    std::set<std::string> files;
  } cases[] = {
      {"right password", {{1, "pw"}}, ExitCode::Success, 0, 0, all},
      // Every encrypted entry fails alone, without a second question; the rest goes on.
      {"wrong password", {{1, "pW"}}, ExitCode::CrcError, 0, 3, {"dest", "dest/plain.txt"}},
      {"prompt cancelled", {{0, ""}}, ExitCode::UserBreak, 1, 0, {"dest"}},
      {"nothing typed", {{1, ""}}, ExitCode::Warning, 1, 0, {"dest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());  // dest is the current folder
    installerSettings().reset();
    errorReporter().reset();
    channel.lines.clear();
    channel.passwordAnswers = c.answers;
    channel.passwordQuestions.clear();
    EXPECT_EQ(extract(archive(entries)), c.code);
    EXPECT_EQ(channel.linesOf(int(Msg::WrongPassword)).size(), c.wrongPassword);
    EXPECT_EQ(channel.linesOf(int(Msg::EncryptedCrcFailed)).size(), c.crcFailed);
    EXPECT_EQ(channel.passwordQuestions, std::vector<std::string>{"s29.txt"});  // asked once
    EXPECT_EQ(tree(), c.files);
  }
  errorReporter().reset();
  installerSettings().reset();
  channel.passwordAnswers = {{1, "pw"}};
  EXPECT_EQ(extract(archive(entries)), ExitCode::Success);
  EXPECT_EQ(content("s29.txt"), "stored, version 29, longer than one unit");
  EXPECT_EQ(content("packed.txt"), std::string(w.data.begin(), w.data.end()));
}

TEST_F(ExtractSessionTest, EncryptedEntriesBelowVersion29AreAnUnknownMethod) {
  // No password could open them: refused without a question, the rest goes on.
  Entry old = file("old.txt", "old cipher");
  old.unpVersion = 20;
  EXPECT_EQ(extract(archive({encryptedEntry(old, "pw"), file("plain.txt", "p")})), ExitCode::Warning);
  EXPECT_TRUE(channel.passwordQuestions.empty());
  EXPECT_EQ(channel.linesOf(int(Msg::UnknownMethod)), std::vector<std::string>{"Unknown method in old.txt"});
  EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/plain.txt"}));
}

TEST_F(ExtractSessionTest, WrongHeaderPasswordExtractsNothing) {
  // Encrypted headers with another password: one report, exit code 3, no seek or
  // read error on the closed archive, nothing extracted.
  const Bytes salt(8, 0x42);
  const Bytes bytes = marker() + mainBlock(MainFlag::HeadersEncrypted | MainFlag::HasEncryptVersion, 36) +
                      encryptedBlock(file("a.txt", "a"), "right", salt, true) +
                      encryptedBlock(endBlock(), {}, "right", salt, true);
  channel.passwordAnswers = {{1, "wrong"}};
  EXPECT_EQ(extract(bytes), ExitCode::CrcError);
  EXPECT_EQ(channel.passwordQuestions.size(), 1u);
  ASSERT_EQ(channel.lines.size(), 1u);
  EXPECT_EQ(channel.lines[0].id, int(Msg::EncryptedCrcFailed));
  EXPECT_EQ(tree(), std::set<std::string>{"dest"});

  // The right one: the entries behind encrypted headers come out as usual.
  errorReporter().reset();
  installerSettings().reset();
  channel.lines.clear();
  channel.passwordAnswers = {{1, "right"}};
  EXPECT_EQ(extract(bytes), ExitCode::Success);
  EXPECT_EQ(content("a.txt"), "a");
}

TEST_F(ExtractSessionTest, ServiceBlocksAndStops) {
  // A block of a kind the driver doesn't know is passed over; "AV" ends the archive
  // at the next file.
  Entry other = file("XYZ", "data");
  other.type = ServiceBlockType;
  other.flags = 0;
  Entry av = other;
  av.name = bytesOf("AV");
  EXPECT_EQ(extract(archive({file("a.txt", "a"), other, file("b.txt", "b"), av, file("c.txt", "c")})),
            ExitCode::Success);
  EXPECT_EQ(tree(), (std::set<std::string>{"dest", "dest/a.txt", "dest/b.txt"}));
}

TEST_F(ExtractSessionTest, ArchivesThatCannotBeRead) {
  ExtractOptions options;
  options.addArchive((scratch.root + "\\missing.zoq").c_str(), nullptr);
  ExtractSession session;
  session.run(options);
  EXPECT_EQ(errorReporter().code, ExitCode::OpenError);
  EXPECT_EQ(channel.linesOf(int(Msg::CannotOpen)).size(), 1u);

  struct Case {
    const char* leaf;
    ExitCode code;
  } cases[] = {{"notes.ZOQ", ExitCode::Warning}, {"notes.txt", ExitCode::Warning}};
  for (const Case& c : cases) {
    errorReporter().reset();
    // No marker: the ".zoq" extension gives the warning, every name the one of an empty run.
    EXPECT_EQ(extract(bytesOf("just some text, no archive here"), false, c.leaf), c.code) << c.leaf;
  }
}

TEST_F(ExtractSessionTest, ExistingFilesFollowTheRememberedAnswers) {
  std::ofstream(dest / "a.txt") << "old";
  installerSettings().skipExisting = true;
  EXPECT_EQ(extract(archive({file("a.txt", "new")})), ExitCode::Warning);  // nothing extracted
  EXPECT_EQ(content("a.txt"), "old");
  installerSettings().skipExisting = false;
  installerSettings().overwriteAll = true;
  errorReporter().reset();
  EXPECT_EQ(extract(archive({file("a.txt", "new")})), ExitCode::Success);
  EXPECT_EQ(content("a.txt"), "new");
}

}  // namespace
}  // namespace zoq
