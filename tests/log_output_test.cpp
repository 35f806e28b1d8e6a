/*
 * Tests the installer's log output: percentages, message formatting, and how errors are logged,
 * counted in installerSettings().errorCount and dropped after a cancel. The fixture resets the
 * shared settings around each test and routes output to a TestChannel through ScopedChannel for
 * the test's lifetime.
 */
#include "fs/log_output.h"

#include <gtest/gtest.h>

#include "fs/installer_settings.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "test_channel.h"

namespace zoq {
namespace {

class LogOutputTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps error counts and cancel state from leaking between tests.
  void SetUp() override { installerSettings().reset(); }
  void TearDown() override { installerSettings().reset(); }
  TestChannel channel;
  // Declared after channel, so it is built after the channel exists and destroyed before it.
  ScopedChannel scope{&channel};
};

TEST_F(LogOutputTest, PercentOf) {
  // Total 0 gives 0, done beyond total is capped at 100, and fractions truncate (1/3 is 33). 3e9
  // of 4e9 must give 75 even though 3e9 * 100 overflows 32 bits, and 1000001 of 0xFFFFFFFF rounds
  // down to 0.
  struct Case {
    u32 done, total, percent;
  } cases[] = {{5, 0, 0},
               {7, 5, 100},
               {3000000000u, 4000000000u, 75},
               {1, 3, 33},
               {1000000, 1000000, 100},
               {0, 10, 0},
               {1000001, 0xFFFFFFFFu, 0}};
  for (const Case& c : cases) EXPECT_EQ(percentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST_F(LogOutputTest, ErrorsAreCountedAndDroppedAfterACancel) {
  logMessage(int(Msg::Extracting), "a.txt");
  logError(int(Msg::CrcFailed), "a.txt");
  logError(int(Msg::SeekError), "a.txt");  // no text: nothing
  reportError(int(Msg::CannotCreate), "b.txt");
  // Three lines and a count of 2: the SeekError call neither wrote a line nor counted.
  ASSERT_EQ(channel.lines.size(), 3u);
  EXPECT_EQ(channel.lines[0].text, "Extracting a.txt");
  EXPECT_EQ(channel.lines[1].text, "CRC failed in a.txt");
  EXPECT_EQ(channel.lines[2].kind, TestChannel::Kind::Error);
  EXPECT_EQ(installerSettings().errorCount, 2);

  installerSettings().cancelState = CancelRequested;
  reportError(int(Msg::CannotCreate), "c.txt");
  EXPECT_EQ(channel.lines.size(), 3u);
  EXPECT_EQ(installerSettings().errorCount, 2);
  // logError itself does not look at the cancel state.
  logError(int(Msg::NotEnoughMemory));
  EXPECT_EQ(installerSettings().errorCount, 3);
}

TEST_F(LogOutputTest, ErrorsCountWithoutAChannel) {
  ScopedChannel none(nullptr);
  reportError(int(Msg::CrcFailed), "x");
  EXPECT_EQ(installerSettings().errorCount, 1);
}

TEST_F(LogOutputTest, ReportErrorKeepsTheLastError) {
  sys::setLastError(112);
  reportError(int(Msg::CrcFailed), "x");
  EXPECT_EQ(sys::getLastError(), 112u);
}

TEST_F(LogOutputTest, ReportEntryPumpsAndTellsCancel) {
  EXPECT_TRUE(reportEntry("a.txt", false));
  EXPECT_TRUE(reportEntry("b.txt", true));
  EXPECT_EQ(channel.pumpCount, 2);
  channel.cancelState = true;  // the channel's own cancel counts too
  EXPECT_FALSE(reportEntry("c.txt", false));
  channel.cancelState = false;
  installerSettings().cancelState = CancelRequested;
  EXPECT_FALSE(reportEntry("d.txt", false));
  // Cancelled entries are still written; reportProgress pumps once more, so four entries and one
  // progress call give 5.
  ASSERT_EQ(channel.lines.size(), 4u);
  EXPECT_EQ(channel.lines[0].text, "Extracting a.txt");
  EXPECT_EQ(channel.lines[1].text, "Skipping b.txt");
  reportProgress(5, 10);
  ASSERT_EQ(channel.progress.size(), 1u);
  EXPECT_EQ(channel.pumpCount, 5);
}

TEST_F(LogOutputTest, FormatMessageNeverTreatsTheArgumentAsAFormat) {
  char out[64];
  formatMessage(out, sizeof(out), int(Msg::CrcFailed), "%s%n%x");
  EXPECT_STREQ(out, "CRC failed in %s%n%x");
  // A 10-byte buffer keeps 9 characters and the terminating zero.
  formatMessage(out, 10, int(Msg::CrcFailed), "long-name");
  EXPECT_STREQ(out, "CRC faile");
  // CloseError's text has no place for an argument, so the argument is left out.
  formatMessage(out, sizeof(out), int(Msg::CloseError), "ignored");
  EXPECT_STREQ(out, "File close error");
}

}  // namespace
}  // namespace zoq
