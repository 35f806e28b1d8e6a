// ErrorReporter: the exit-code precedence, the reports and what reaches the log,
// the stop (its code, the quiet that follows) and the program's end of the
// process (exit code, final wait, nothing logged after a cancel).
#include "fs/error_reporter.h"

#include <gtest/gtest.h>
#include <string.h>

#include "app/process_end.h"
#include "crypt/password_cipher.h"
#include "fs/installer_settings.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/platform.h"
#include "test_channel.h"

namespace zoq {
namespace {

class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { errorReporter().reset(); }
  void TearDown() override { errorReporter().reset(); }
};

TEST_F(ErrorReporterTest, PrecedenceRule) {
  struct Case {
    ExitCode before, incoming, after;
  };
  using E = ExitCode;
  const Case cases[] = {
      {E::Success, E::Warning, E::Warning},
      {E::Success, E::UserBreak, E::UserBreak},
      {E::Success, E::FatalError, E::FatalError},
      {E::Warning, E::FatalError, E::FatalError},
      {E::CrcError, E::Warning, E::CrcError},
      {E::CrcError, E::UserBreak, E::CrcError},
      {E::CreateError, E::CrcError, E::CrcError},
      {E::CreateError, E::FatalError, E::CreateError},
      {E::FatalError, E::Warning, E::FatalError},
      {E::FatalError, E::MemoryError, E::MemoryError},
      {E::WriteError, E::CreateError, E::CreateError},
      {E::Warning, E::UserBreak, E::Warning},
      {E::UserBreak, E::Warning, E::UserBreak},
      {E::UserBreak, E::FatalError, E::UserBreak},
      {E::UserBreak, E::OpenError, E::OpenError},
      {E::Warning, E::Warning, E::Warning},
  };
  for (const Case& c : cases) {
    ErrorReporter reporter;
    reporter.setCode(c.before);
    reporter.setCode(c.incoming);
    EXPECT_EQ(int(reporter.code), int(c.after))
        << "before " << int(c.before) << ", incoming " << int(c.incoming);
  }
  errorReporter().setCode(ExitCode::CrcError);
  errorReporter().reset();
  EXPECT_EQ(errorReporter().code, ExitCode::Success);
}

TEST_F(ErrorReporterTest, WarningsLogTheirTextAndSetNoCode) {
  TestChannel channel;
  ScopedChannel scope(&channel);
  errorReporter().openWarning("a.bin");
  errorReporter().createWarning("b\\c.txt");
  ASSERT_EQ(channel.lines.size(), 2u);
  EXPECT_EQ(channel.lines[0].id, int(Msg::CannotOpen));
  EXPECT_EQ(channel.lines[0].text, "Cannot open a.bin");
  EXPECT_EQ(channel.lines[1].text, "Cannot create b\\c.txt");
  EXPECT_EQ(channel.errorCount(), 2);
  EXPECT_EQ(errorReporter().code, ExitCode::Success);
}

TEST_F(ErrorReporterTest, NothingIsLoggedAfterCancelOrWithoutChannel) {
  TestChannel channel;
  channel.cancelState = true;
  {
    ScopedChannel scope(&channel);
    errorReporter().openWarning("a.bin");
    errorReporter().createWarning("a.bin");
  }
  EXPECT_TRUE(channel.lines.empty());
  {
    ScopedChannel none(nullptr);
    errorReporter().openWarning("a.bin");
    EXPECT_FALSE(errorReporter().askRetryWrite("a.bin"));  // no one to ask: Cancel
  }
}

// A channel whose own calls clobber the thread's last error, as a dialog would.
class ClobberingChannel : public TestChannel {
 public:
  void logError(int id, const char* arg) override {
    sys::setLastError(31);
    TestChannel::logError(id, arg);
  }
  bool askRetryWrite(const char* fileName) override {
    sys::setLastError(31);
    return TestChannel::askRetryWrite(fileName);
  }
};

TEST_F(ErrorReporterTest, LastErrorSurvivesReportsAndTheRetryQuestion) {
  ClobberingChannel channel;
  channel.retryAnswers = {true, false};
  ScopedChannel scope(&channel);
  sys::setLastError(112);
  errorReporter().createWarning("x");
  EXPECT_EQ(sys::getLastError(), 112u);
  EXPECT_TRUE(errorReporter().askRetryWrite("x"));
  EXPECT_EQ(sys::getLastError(), 112u);
  EXPECT_FALSE(errorReporter().askRetryWrite("y"));
  ASSERT_EQ(channel.retryQuestions.size(), 2u);
  EXPECT_EQ(channel.retryQuestions[1], "y");
}

// Reports that stop: each logs its line (or none), records its code as the stop's
// and leaves the library quiet; the process goes on until the program ends it.
TEST_F(ErrorReporterTest, StoppingReportsRecordTheirCodeAndQuietTheRest) {
  struct Case {
    const char* name;
    void (*report)();
    bool cancelled;
    ExitCode stopCode;
    const char* line;  // null: nothing logged
  };
  const Case cases[] = {
      // The code already holds 3; the stop is the read error's 2.
      {"read error over a CRC error",
       [] {
         errorReporter().setCode(ExitCode::CrcError);
         errorReporter().readError("data.bin");
       },
       false, ExitCode::FatalError, "Read error in the file data.bin"},
      {"write error", [] { errorReporter().writeError("out.txt"); }, false, ExitCode::WriteError,
       "Write error in the file out.txt. Probably the disk is full"},
      {"seek error logs nothing", [] { errorReporter().seekError("data.bin"); }, false, ExitCode::FatalError,
       nullptr},
      {"close error hides the name", [] { errorReporter().closeError("data.bin"); }, false,
       ExitCode::FatalError, "File close error"},
      {"read error after cancel", [] { errorReporter().readError("data.bin"); }, true, ExitCode::FatalError,
       nullptr},
      {"memory error is logged even after cancel", [] { errorReporter().memoryError(); }, true,
       ExitCode::MemoryError, "Not enough memory"},
      {"user break", [] { errorReporter().stop(ExitCode::UserBreak); }, false, ExitCode::UserBreak, nullptr},
      {"the first stop counts",
       [] {
         errorReporter().writeError("out.txt");
         errorReporter().memoryError();
         errorReporter().stop(ExitCode::UserBreak);
       },
       false, ExitCode::WriteError, "Write error in the file out.txt. Probably the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errorReporter().reset();
    TestChannel channel;
    channel.cancelState = c.cancelled;
    ScopedChannel scope(&channel);
    c.report();
    EXPECT_TRUE(errorReporter().stopped());
    EXPECT_EQ(int(errorReporter().stopCode), int(c.stopCode));
    ASSERT_EQ(channel.lines.size(), c.line != nullptr ? 1u : 0u);
    if (c.line != nullptr) {
      EXPECT_EQ(channel.lines[0].text, c.line);
    }
    // Quiet from here on: no line, no count, no code, no question.
    const ExitCode code = errorReporter().code;
    const int errors = installerSettings().errorCount;
    channel.cancelState = false;
    logMessage(int(Msg::Extracting), "a.txt");
    logError(int(Msg::CrcFailed), "a.txt");
    reportError(int(Msg::CrcFailed), "a.txt");
    errorReporter().setCode(ExitCode::CrcError);
    EXPECT_FALSE(errorReporter().askRetryWrite("out.txt"));
    EXPECT_EQ(channel.lines.size(), c.line != nullptr ? 1u : 0u);
    EXPECT_EQ(installerSettings().errorCount, errors);
    EXPECT_EQ(int(errorReporter().code), int(code));
    EXPECT_TRUE(channel.retryQuestions.empty());
  }
  errorReporter().reset();
  EXPECT_FALSE(errorReporter().stopped());
}

// The program ends the process after a stop, in a child process here; the test
// channel echoes the log to stderr in finalWait, so the matcher sees what was
// logged and that the wait happened.
TEST(ErrorReporterDeathTest, TheProgramEndsWithTheStopsCode) {
  EXPECT_EXIT(
      {
        TestChannel channel;
        setUserChannel(&channel);
        errorReporter().setCode(ExitCode::CrcError);
        errorReporter().readError("data.bin");
        endIfStopped();
      },
      ::testing::ExitedWithCode(2), "LOG error 117: Read error in the file data.bin\nFINALWAIT lines=1");
  EXPECT_EXIT(
      {
        setUserChannel(nullptr);
        errorReporter().memoryError();
        endIfStopped();
      },
      ::testing::ExitedWithCode(8), "");
}

// The typed password and the derived keys are gone by the time the user reads
// the log as the process ends: a key for the same password must be derived afresh.
void endAfterPasswordUse() {
  static const u8 salt[PasswordSaltSize] = {1, 2, 3, 4, 5, 6, 7, 8};
  TestChannel channel;
  setUserChannel(&channel);
  strcpy(installerSettings().password, "secret");
  {
    PasswordCipher cipher;
    cipher.setKey("secret", salt, true, false);
  }
  channel.onFinalWait = [] {
    const u32 before = passwordKeyDerivations();
    PasswordCipher cipher;
    cipher.setKey("secret", salt, true, false);
    fprintf(stderr, "password=[%s] derived=%u\n", installerSettings().password,
            passwordKeyDerivations() - before);
  };
  endProcess(ExitCode::UserBreak);
}

TEST(ErrorReporterDeathTest, TheEndOfTheProcessWipesPasswordAndKeyCache) {
  EXPECT_EXIT(endAfterPasswordUse(), ::testing::ExitedWithCode(255), "password=\\[\\] derived=1");
}

}  // namespace
}  // namespace zoq
