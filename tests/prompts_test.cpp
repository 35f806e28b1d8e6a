/*
 * Tests the installer's prompts for a password, for replacing an existing file and for the next
 * volume. A scripted TestChannel stands in for the dialogs: it hands out queued answers and
 * records each question it is asked. The prompts read and write the shared installerSettings,
 * including the remembered password, cancelState, overwriteAll and skipExisting. So the fixture
 * resets those settings around every test, and the table-driven tests reset them again for each
 * row.
 */
#include "fs/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/disk_file.h"
#include "fs/file_ops.h"
#include "fs/installer_settings.h"
#include "fs/platform.h"
#include "test_channel.h"
#include "test_env.h"

namespace zoq {
namespace {

class PromptsTest : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown keeps settings that one test leaves behind from reaching
  // the next test or another suite.
  void SetUp() override { installerSettings().reset(); }
  void TearDown() override { installerSettings().reset(); }
  TestChannel channel;
  // Members are built in declaration order and destroyed in reverse, so the channel exists before
  // scope points at it and outlives it.
  ScopedChannel scope{&channel};
};

TEST_F(PromptsTest, PasswordIsAskedOncePerProcess) {
  struct Case {
    const char* what;
    std::deque<TestChannel::Answer> answers;
    // Results of three calls in a row.
    bool results[3];
    const char* lastOut;
    int questions;
    int cancelState;
  };
  // Row trace for "empty OK is not remembered": the first call gets OK with "" and returns false.
  // The second call asks again, gets "later" and returns true. The third call returns true without
  // asking, so two questions are recorded.
  const Case cases[] = {
      {"typed once, then remembered", {{1, "secret"}}, {true, true, true}, "secret", 1, CancelNone},
      {"empty OK is not remembered", {{1, ""}, {1, "later"}}, {false, true, true}, "later", 2, CancelNone},
      {"cancel sets the cancel state",
       {{0, "ignored"}, {1, "x"}},
       {false, true, true},
       "x",
       2,
       CancelRequested},
      {"no dialog counts as OK with nothing typed", {}, {false, false, false}, "", 3, CancelNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset a password remembered by one row would answer the next row's calls, and
    // its question count would come out lower.
    installerSettings().reset();
    channel.passwordQuestions.clear();
    channel.passwordAnswers = c.answers;
    // The output starts out non-empty, so the "no dialog" row, which ends with "", shows that
    // askPassword writes the output even when it returns false.
    char out[InstallerPasswordSize] = "stale";
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(askPassword(PasswordKind::File, "f.txt", out, sizeof(out)), c.results[i]);
    EXPECT_STREQ(out, c.lastOut);
    EXPECT_EQ(int(channel.passwordQuestions.size()), c.questions);
    EXPECT_EQ(installerSettings().cancelState, c.cancelState);
  }
  // The question carries the file name that was passed in.
  EXPECT_EQ(channel.passwordQuestions.back(), "f.txt");
}

TEST_F(PromptsTest, PasswordCancelEmptiesTheOutput) {
  channel.passwordAnswers = {{0, ""}};
  char out[InstallerPasswordSize] = "stale";
  EXPECT_FALSE(askPassword(PasswordKind::Archive, "a.zoq", out, sizeof(out)));
  EXPECT_STREQ(out, "");
}

TEST_F(PromptsTest, ReplaceDecisions) {
  struct Case {
    const char* what;
    bool overwriteAll, skipExisting;
    std::deque<int> replace;
    std::deque<TestChannel::Answer> rename;
    char answer;
    const char* name;
    int questions;  // replace questions shown
    bool overwriteAllAfter, skipExistingAfter;
    int cancelState;
  };
  // A 100-character rename answer; the row whose name is nullptr expects only its first 79
  // characters to land in name.
  const std::string longName(100, 'n');
  const Case cases[] = {
      {"yes", false, false, {ReplaceYes}, {}, 'Y', "docs\\a.txt", 1, false, false, CancelNone},
      {"no", false, false, {ReplaceNo}, {}, 'N', "docs\\a.txt", 1, false, false, CancelNone},
      {"yes to all", false, false, {ReplaceYesToAll}, {}, 'Y', "docs\\a.txt", 1, true, false, CancelNone},
      {"no to all", false, false, {ReplaceNoToAll}, {}, 'N', "docs\\a.txt", 1, false, true, CancelNone},
      {"cancel", false, false, {ReplaceCancel}, {}, 'C', "docs\\a.txt", 1, false, false, CancelRequested},
      {"remembered yes", true, false, {}, {}, 'Y', "docs\\a.txt", 0, true, false, CancelNone},
      {"remembered no", false, true, {}, {}, 'N', "docs\\a.txt", 0, false, true, CancelNone},
      {"rename",
       false,
       false,
       {ReplaceRename},
       {{1, "new.txt"}},
       'R',
       "new.txt",
       1,
       false,
       false,
       CancelNone},
      {"rename cancelled asks again",
       false,
       false,
       {ReplaceRename, ReplaceNo},
       {{0, "x"}},
       'N',
       "docs\\a.txt",
       2,
       false,
       false,
       CancelNone},
      {"rename cut to 79 characters",
       false,
       false,
       {ReplaceRename},
       {{1, longName}},
       'R',
       nullptr,
       1,
       false,
       false,
       CancelNone},
      {"no dialog leaves the answer", false, false, {}, {}, '?', "docs\\a.txt", 1, false, false, CancelNone},
      {"unknown result leaves the answer",
       false,
       false,
       {7},
       {},
       '?',
       "docs\\a.txt",
       1,
       false,
       false,
       CancelNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installerSettings().reset();
    installerSettings().overwriteAll = c.overwriteAll;
    installerSettings().skipExisting = c.skipExisting;
    channel.replaceQuestions.clear();
    channel.replaceAnswers = c.replace;
    channel.renameAnswers = c.rename;
    char name[PathSize] = "docs\\a.txt";
    // '?' is a sentinel: the rows with no dialog and with the unknown result 7 expect it to be
    // left unchanged.
    char answer = '?';
    askReplace(answer, name, 10, 0);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(std::string(name), c.name != nullptr ? std::string(c.name) : longName.substr(0, 79));
    EXPECT_EQ(int(channel.replaceQuestions.size()), c.questions);
    // Every question shows the original name, even in the row where a cancelled rename makes
    // askReplace ask twice.
    for (const std::string& q : channel.replaceQuestions) EXPECT_EQ(q, "docs\\a.txt");
    EXPECT_EQ(installerSettings().overwriteAll, c.overwriteAllAfter);
    EXPECT_EQ(installerSettings().skipExisting, c.skipExistingAfter);
    EXPECT_EQ(installerSettings().cancelState, c.cancelState);
  }
}

TEST_F(PromptsTest, YesClearsTheReadOnlyAttribute) {
  ScratchFolder scratch("zoq-prompts");
  ASSERT_FALSE(scratch.root.empty());
  char name[PathSize];
  snprintf(name, sizeof(name), "%s\\ro.txt", scratch.root.c_str());
  {
    DiskFile f;
    ASSERT_TRUE(f.create(name, nullptr));
    f.close();
  }
  // Setting the attribute and checking that it holds makes the final check meaningful.
  ASSERT_TRUE(setFileAttr(name, nullptr, sys::AttrReadOnly));
  ASSERT_TRUE(getFileAttr(name, nullptr) & sys::AttrReadOnly);
  channel.replaceAnswers = {ReplaceYes};
  char answer = 0;
  askReplace(answer, name, 0, 0);
  EXPECT_EQ(answer, 'Y');
  EXPECT_FALSE(getFileAttr(name, nullptr) & sys::AttrReadOnly);
}

TEST_F(PromptsTest, NextVolumeGivesTheDialogResult) {
  char name[PathSize] = "set.part2.zoq";
  // No answer is queued yet, and that gives -1.
  EXPECT_EQ(askNextVolume(name), -1);
  channel.nextVolumeAnswers = {{1, "other.zoq"}, {0, ""}};
  // On 1 the name is replaced by the typed one; on 0 it is left as it was.
  EXPECT_EQ(askNextVolume(name), 1);
  EXPECT_STREQ(name, "other.zoq");
  EXPECT_EQ(askNextVolume(name), 0);
  EXPECT_STREQ(name, "other.zoq");
  // Installing no channel at all also gives -1.
  ScopedChannel none(nullptr);
  EXPECT_EQ(askNextVolume(name), -1);
}

}  // namespace
}  // namespace zoq
