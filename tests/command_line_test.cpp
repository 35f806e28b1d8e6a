/*
 * Checks that parseCommandLine copies everything after the program name, leading blanks included,
 * into commandTail, and sets silentMode and silentSwitch for an s switch in either case. The table
 * shows that the switch counts after a blank or a slash, but not when it is glued to letters
 * before or after it or is quoted. A tail of blanks only, or an unclosed quoted program name,
 * gives an empty tail.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace zoq {
namespace {

struct Case {
  const char* commandLine;
  const char* tail;
  bool silent;
};

TEST(CommandLine, TailAndSilentSwitch) {
  const Case cases[] = {
      {"setup.exe /s", " /s", true},
      {"setup.exe -S", " -S", true},
      {"setup.exe/s", "/s", true},
      {"\"C:\\Program Files\\setup.exe\" -s more words", " -s more words", true},
      {"setup.exe word-s", " word-s", false},
      {"setup.exe -sx", " -sx", false},
      {"setup.exe \"-s\"", " \"-s\"", false},
      {"setup.exe \"a b\" -s", " \"a b\" -s", true},
      {"setup.exe word/s", " word/s", true},
      {"\"C:\\setup.exe -s", "", false},
      {"setup.exe   ", "", false},
      {"setup.exe  word", "  word", false},
      {"setup.exe", "", false},
      {"", "", false},
      {"setup.exe -s\tnext", " -s\tnext", true},
      {"setup.exe /", " /", false},
  };
  for (const Case& c : cases) {
    CommandLine cl;
    parseCommandLine(c.commandLine, &cl);
    EXPECT_STREQ(cl.commandTail, c.tail) << c.commandLine;
    EXPECT_EQ(cl.silentMode, c.silent ? 1 : 0) << c.commandLine;
    EXPECT_EQ(cl.silentSwitch, c.silent) << c.commandLine;
  }
}

TEST(CommandLine, LongTailIsCut) {
  std::string line = "setup.exe " + std::string(3000, 'a');
  CommandLine cl;
  parseCommandLine(line.c_str(), &cl);
  // A blank plus 3000 letters cannot fit, so the tail is cut to PathSize - 1 characters and still
  // starts with the blank.
  EXPECT_EQ(strlen(cl.commandTail), size_t(PathSize - 1));
  EXPECT_EQ(cl.commandTail[0], ' ');
}

}  // namespace
}  // namespace zoq
