/*
 * Tests how extracted output is created in a scratch folder: openFile and finishFile for files,
 * makeFolder for folders. A TestChannel queues the answers to replace and rename questions and
 * records every question and message line. openFile may rewrite the name buffer, for example after
 * a rename or when it swaps reserved characters, and it reports whether the file was skipped or is
 * replacing an existing one. finishFile then puts the finished output under its final name. The
 * installer settings and the error reporter are globals, so they are reset before and after each
 * test.
 */
#include "extract/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs/dir_scanner.h"
#include "fs/error_reporter.h"
#include "fs/file_ops.h"
#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "test_channel.h"
#include "test_env.h"

namespace zoq {
namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  // errorCount, the overwrite switches and the exit codes carry over between tests unless reset
  // here.
  void SetUp() override {
    ASSERT_FALSE(scratch.root.empty());
    installerSettings().reset();
    errorReporter().reset();
  }
  void TearDown() override {
    installerSettings().reset();
    errorReporter().reset();
  }
  std::string at(const std::string& rel) const { return scratch.root + "\\" + rel; }
  void makeFile(const std::string& rel, const std::string& content) {
    // Makes the path's folders first, then the file itself.
    createPath(at(rel).c_str(), nullptr, true);
    DiskFile f;
    ASSERT_TRUE(f.create(at(rel).c_str(), nullptr));
    f.write(content.data(), int(content.size()));
    f.close();
  }
  std::string content(const std::string& rel) {
    DiskFile f;
    // "<missing>" distinguishes a file that does not exist from an empty one.
    if (!f.open(at(rel).c_str(), nullptr)) return "<missing>";
    char buffer[256];
    int n = f.read(buffer, sizeof(buffer));
    return std::string(buffer, n > 0 ? size_t(n) : 0);
  }
  bool isDir(const std::string& rel) { return isDirAttr(getFileAttr(at(rel).c_str(), nullptr)); }
  // Opens the output for rel the way the driver does and writes "new" into it.
  bool extractFile(const std::string& rel, std::string* writtenAs = nullptr, bool* skippedOut = nullptr) {
    char name[PathSize];
    snprintf(name, sizeof(name), "%s", at(rel).c_str());
    wchar16 wide[PathSize] = {0};
    DiskFile file;
    bool skipped = false, replacing = false;
    bool ok = openFile(file, name, wide, info, &skipped, &replacing);
    if (ok) {
      file.write("new", 3);
      ok = finishFile(file, name, wide, sys::AttrArchive, replacing);
    }
    if (writtenAs) *writtenAs = std::string(name).substr(scratch.root.size() + 1);
    if (skippedOut) *skippedOut = skipped;
    return ok;
  }

  ScratchFolder scratch{"zoq-output"};
  TestChannel channel;
  ScopedChannel scope{&channel};
  OutputInfo info{0, 3};
};

TEST_F(OutputFileTest, NewFilesGetTheirParentFolders) {
  std::string as;
  // Missing parent folders are created silently, with no question and no message.
  EXPECT_TRUE(extractFile("a\\b\\c.txt", &as));
  EXPECT_EQ(as, "a\\b\\c.txt");
  EXPECT_EQ(content("a\\b\\c.txt"), "new");
  EXPECT_TRUE(channel.replaceQuestions.empty());
  EXPECT_TRUE(channel.lines.empty());
}

TEST_F(OutputFileTest, ExistingFilesFollowTheReplaceAnswer) {
  struct Case {
    const char* what;
    std::deque<int> replace;
    std::deque<TestChannel::Answer> rename;
    bool overwriteAll, skipExisting;
    bool opened, skipped;
    const char* writtenAs;
    const char* oldContent;  // of docs\readme.txt afterwards
    int questions;
  };
  const std::string other = "other\\new.txt";
  // overwriteAll and skipExisting decide without asking. With no answers queued, the question is
  // still asked once, and the file is then skipped. A bare rename keeps the original folder, so
  // the output lands in docs.
  const Case cases[] = {
      {"yes", {ReplaceYes}, {}, false, false, true, false, "docs\\readme.txt", "new", 1},
      {"no", {ReplaceNo}, {}, false, false, false, true, "docs\\readme.txt", "old", 1},
      {"overwrite all, no question", {}, {}, true, false, true, false, "docs\\readme.txt", "new", 0},
      {"skip existing, no question", {}, {}, false, true, false, true, "docs\\readme.txt", "old", 0},
      {"rename to a bare name keeps the folder",
       {ReplaceRename},
       {{1, "new.txt"}},
       false,
       false,
       true,
       false,
       "docs\\new.txt",
       "old",
       1},
      {"no question possible skips", {}, {}, false, false, false, true, "docs\\readme.txt", "old", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the old file, removes the rename case's docs\new.txt and clears the
    // settings and queues, so no case sees what the previous one left.
    makeFile("docs\\readme.txt", "old");
    delFile(at("docs\\new.txt").c_str(), nullptr);
    installerSettings().reset();
    installerSettings().overwriteAll = c.overwriteAll;
    installerSettings().skipExisting = c.skipExisting;
    channel.replaceQuestions.clear();
    channel.replaceAnswers = c.replace;
    channel.renameAnswers = c.rename;
    std::string as;
    bool skipped = false;
    EXPECT_EQ(extractFile("docs\\readme.txt", &as, &skipped), c.opened);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(as, c.writtenAs);
    EXPECT_EQ(content("docs\\readme.txt"), c.oldContent);
    if (c.opened) {
      EXPECT_EQ(content(as), "new");
    }
    EXPECT_EQ(int(channel.replaceQuestions.size()), c.questions);
    EXPECT_TRUE(channel.lines.empty());
    EXPECT_EQ(errorReporter().code, ExitCode::Success);
  }
}

// The new content stays apart from the old file until finishFile, even over a read-only file. If
// the DiskFile is destroyed without finishFile, the old file remains. In every case only one file
// is left in docs.
TEST_F(OutputFileTest, AReplacementTakesThePlaceOfTheOldFileOnlyWhenFinished) {
  struct Case {
    const char* what;
    u32 oldAttributes;
    bool finish;
    const char* afterwards;
  };
  const Case cases[] = {
      {"finished", sys::AttrArchive, true, "new"},
      {"finished over a read-only file", sys::AttrReadOnly, true, "new"},
      {"abandoned (a bad CRC, a cancel, a full disk)", sys::AttrArchive, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeFile("docs\\readme.txt", "old");
    setFileAttr(at("docs\\readme.txt").c_str(), nullptr, c.oldAttributes);
    installerSettings().overwriteAll = true;
    char name[PathSize];
    snprintf(name, sizeof(name), "%s", at("docs\\readme.txt").c_str());
    {
      DiskFile file;
      bool skipped = false, replacing = false;
      ASSERT_TRUE(openFile(file, name, nullptr, info, &skipped, &replacing));
      EXPECT_TRUE(replacing);
      file.write("new", 3);
      // Until the end the old file is what stands under the name.
      EXPECT_EQ(content("docs\\readme.txt"), "old");
      if (c.finish) {
        EXPECT_TRUE(finishFile(file, name, nullptr, sys::AttrArchive, replacing));
      }
    }
    EXPECT_EQ(content("docs\\readme.txt"), c.afterwards);
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(scratch.root + "/docs")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file stays behind";
    // Otherwise the read-only file from the second case would still be read-only when the next
    // iteration's makeFile writes it.
    setFileAttr(at("docs\\readme.txt").c_str(), nullptr, sys::AttrArchive);
  }
  EXPECT_TRUE(channel.lines.empty());
  EXPECT_EQ(errorReporter().code, ExitCode::Success);
}

TEST_F(OutputFileTest, RenameWithAFolderReplacesTheWholeName) {
  makeFile("docs\\readme.txt", "old");
  channel.replaceAnswers = {ReplaceRename};
  channel.renameAnswers = {{1, at("other\\new.txt")}};
  std::string as;
  // The typed name is longer than the rename box holds when the scratch path is long.
  if (at("other\\new.txt").size() > size_t(RenameMaxChars)) GTEST_SKIP() << "scratch path too long";
  EXPECT_TRUE(extractFile("docs\\readme.txt", &as));
  EXPECT_EQ(as, "other\\new.txt");
  EXPECT_EQ(content("other\\new.txt"), "new");
}

// A rename to a name that already exists raises a second replace question about that name.
// Answering No skips the file and leaves taken.txt untouched.
TEST_F(OutputFileTest, ARenamedNameThatExistsIsAskedAboutAgain) {
  makeFile("docs\\readme.txt", "old");
  makeFile("docs\\taken.txt", "taken");
  channel.replaceAnswers = {ReplaceRename, ReplaceNo};
  channel.renameAnswers = {{1, "taken.txt"}};
  bool skipped = false;
  EXPECT_FALSE(extractFile("docs\\readme.txt", nullptr, &skipped));
  EXPECT_TRUE(skipped);
  ASSERT_EQ(channel.replaceQuestions.size(), 2u);
  EXPECT_EQ(channel.replaceQuestions[1], at("docs\\taken.txt"));
  EXPECT_EQ(content("docs\\taken.txt"), "taken");
}

TEST_F(OutputFileTest, CancelInTheReplaceQuestionStopsWith255) {
  makeFile("x.txt", "old");
  channel.replaceAnswers = {ReplaceCancel};
  EXPECT_FALSE(extractFile("x.txt"));
  // Cancel sets the stop code to UserBreak. The reset clears it so the rest of the test and
  // TearDown start clean.
  EXPECT_EQ(int(errorReporter().stopCode), int(ExitCode::UserBreak));
  errorReporter().reset();
  EXPECT_EQ(content("x.txt"), "old");
}

// If the file system rejects '?' and '*', each is replaced by '_'. A "Cannot create" line is
// reported under the original name and the code becomes CreateError, yet the file is still
// written.
TEST_F(OutputFileTest, NamesWithReservedCharacters) {
  std::string as;
  EXPECT_TRUE(extractFile("d\\a?b*c.txt", &as));
  if (as == "d\\a?b*c.txt") {
    // A file system that takes these characters (POSIX) keeps the name.
    EXPECT_TRUE(channel.lines.empty());
    EXPECT_EQ(errorReporter().code, ExitCode::Success);
  } else {
    EXPECT_EQ(as, "d\\a_b_c.txt");
    EXPECT_EQ(channel.linesOf(int(Msg::CannotCreate)),
              std::vector<std::string>{"Cannot create " + at("d\\a?b*c.txt")});
    EXPECT_EQ(errorReporter().code, ExitCode::CreateError);
  }
  EXPECT_EQ(content(as), "new");
}

TEST_F(OutputFileTest, AFileThatCannotBeCreatedIsReported) {
  // The parent "blocker" is a file, so no folder can be made for it.
  makeFile("blocker", "x");
  std::string as;
  EXPECT_FALSE(extractFile("blocker\\f.txt", &as));
  EXPECT_EQ(channel.linesOf(int(Msg::CannotCreate)).size(), 1u);
  EXPECT_EQ(errorReporter().code, ExitCode::CreateError);
  // A single failure produces one message, the CreateError code and an errorCount of 1.
  EXPECT_EQ(installerSettings().errorCount, 1);
}

class FolderTest : public OutputFileTest {
 protected:
  bool folder(const std::string& rel, u32 attributes = sys::AttrDirectory) {
    char name[PathSize];
    snprintf(name, sizeof(name), "%s", at(rel).c_str());
    wchar16 wide[PathSize] = {0};
    // Every folder gets the fixture's fixed time, which later checks compare against.
    return makeFolder(name, wide, attributes, info, time);
  }
  TimeRecord time = [] {
    TimeRecord t;
    // The fields are packed in DOS date-time order: years since 1980 from bit 25, then month, day,
    // hour and minute, and seconds halved in the low five bits.
    t.setDos((u32(2011 - 1980) << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 7u);
    return t;
  }();
};

TEST_F(FolderTest, NewNestedAndExistingFolders) {
  EXPECT_TRUE(folder("a\\b\\c"));
  EXPECT_TRUE(isDir("a\\b\\c"));
  FindEntry e;
  ASSERT_TRUE(findFile(at("a\\b\\c").c_str(), nullptr, &e));
  EXPECT_EQ(e.dosTime, time.getDos());
  // A folder that already exists returns true without any message.
  EXPECT_TRUE(folder("a\\b\\c"));  // exists already: no message
  EXPECT_TRUE(channel.lines.empty());
  EXPECT_EQ(errorReporter().code, ExitCode::Success);
}

TEST_F(FolderTest, AFileInTheWay) {
  struct Case {
    const char* what;
    int answer;
    bool made;
  } cases[] = {{"yes deletes the file", ReplaceYes, true}, {"no keeps it", ReplaceNo, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errorReporter().reset();
    channel.lines.clear();
    makeFile("f", "file");
    channel.replaceAnswers = {c.answer};
    EXPECT_EQ(folder("f"), c.made);
    EXPECT_EQ(isDir("f"), c.made);
    if (c.made) {
      EXPECT_TRUE(channel.lines.empty());
      std::error_code ec;
      // Removes the new folder so the next case can create the file "f" again.
      EXPECT_TRUE(std::filesystem::remove(scratch.path / "f", ec));
    } else {
      EXPECT_EQ(channel.linesOf(int(Msg::CannotCreateFolder)),
                std::vector<std::string>{"Cannot create folder " + at("f")});
      EXPECT_EQ(errorReporter().code, ExitCode::CreateError);
      EXPECT_EQ(content("f"), "file");
      delFile(at("f").c_str(), nullptr);
    }
  }
}

}  // namespace
}  // namespace zoq
