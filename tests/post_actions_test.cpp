/*
 * Checks how a program command and its tail are split into the file to start, the name as written
 * and its parameters. It then checks the pause and wait rules after starting a program, and the
 * names given to remembered destinations and temporary folders. FileHost supplies only file-system
 * answers, so each case depends on which names its existing set holds.
 */
#include "app/post_actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/script_host.h"
#include "fs/platform.h"

namespace zoq {
namespace {

// Only the file-system answers matter here: names in `existing` exist, and a
// full path is the name below C:\Dest.
class FileHost : public InertScriptHost {
 public:
  std::set<std::string> existing;
  void currentDirectory(char* out) override { strcpy(out, "C:\\Dest"); }
  u32 fileAttributes(const char* name) override {
    return existing.count(name) != 0 ? sys::AttrArchive : sys::InvalidFileAttributes;
  }
  void fullPath(const char* name, char* out) override { snprintf(out, PathSize, "C:\\Dest\\%s", name); }
};

// Names found in existing become full paths under C:\Dest, while other names stay as written. A
// quoted path loses its quotes in file but keeps the opening one in writtenFile. A slash ends the
// name, and an .inf file sets installVerb.
TEST(PostActionsTest, ProgramCommandsSplitIntoFileAndParameters) {
  struct Case {
    const char* command;
    const char* tail;
    bool isPresetup;
    bool starts;
    const char* file;
    const char* writtenFile;
    const char* parameters;
    bool installVerb;
  };
  const Case cases[] = {
      {"setup.exe", " /S", false, true, "C:\\Dest\\setup.exe", "setup.exe", "/S", false},
      {"setup.exe", "/S", false, true, "C:\\Dest\\setup.exe", "setup.exe", "/S", false},
      {"setup.exe", "-q x", false, true, "C:\\Dest\\setup.exe", "setup.exe", "-q x", false},
      {"\"C:\\My App\\setup.exe\" -q", "", false, true, "C:\\My App\\setup.exe", "\"C:\\My App\\setup.exe",
       " -q", false},
      {"setup.exe/q", "", false, true, "C:\\Dest\\setup.exe", "setup.exe", "/q", false},
      {"install.inf", "", false, true, "install.inf", "install.inf", "", true},
      {"\"unclosed name", "", false, true, "unclosed name", "\"unclosed name", "", false},
      {"readme.txt", "", false, true, "readme.txt", "readme.txt", "", false},
      {"missing", "", true, false, "", "", "", false},
      {"tool", " a", true, true, "tool", "tool", "a", false},
  };
  FileHost host;
  // With "tool.exe" present, the presetup case "tool" starts and its file stays "tool", while
  // "missing" under presetup does not start.
  host.existing = {"setup.exe", "tool.exe"};
  for (const Case& c : cases) {
    ProgramCommand command;
    EXPECT_EQ(prepareProgram(host, c.command, c.tail, c.isPresetup, &command), c.starts) << c.command;
    if (!c.starts) continue;
    EXPECT_STREQ(command.file, c.file) << c.command;
    EXPECT_STREQ(command.writtenFile, c.writtenFile) << c.command;
    EXPECT_STREQ(command.parameters, c.parameters) << c.command;
    EXPECT_EQ(command.installVerb, c.installVerb) << c.command;
  }
}

TEST(PostActionsTest, ACommandAndTailBeyondTheBufferAreCut) {
  FileHost host;
  const std::string command(4090, 'c');
  const std::string tail = " " + std::string(3000, 't');
  ProgramCommand out;
  ASSERT_TRUE(prepareProgram(host, command.c_str(), tail.c_str(), false, &out));
  EXPECT_EQ(std::string(out.file), command);
  // 4091 is the 4090-character command plus one separator, so the parameters get only the rest of
  // the buffer before its terminator.
  EXPECT_EQ(strlen(out.parameters), size_t(ProgramCommandSize - 1 - 4091));
}

TEST(PostActionsTest, PausesAfterStartingAProgram) {
  struct Case {
    const char* file;
    bool isPresetup;
    bool tempMode;
    u32 ms;
  };
  // Extensions match case-insensitively. An .exe pauses 0 ms, and any other file pauses 7000 in
  // temp mode, 200 in temp mode when also presetup, and 1000 otherwise.
  const Case cases[] = {
      {"setup.EXE", false, true, 0},   {"setup.exe", true, false, 0},      {"readme.txt", false, true, 7000},
      {"readme.txt", true, true, 200}, {"readme.txt", false, false, 1000}, {"README", false, false, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(programPauseMs(c.file, c.isPresetup, c.tempMode), c.ms) << c.file;
  // programWaits is true when either argument is true.
  EXPECT_TRUE(programWaits(true, false));
  EXPECT_TRUE(programWaits(false, true));
  EXPECT_FALSE(programWaits(false, false));
}

TEST(PostActionsTest, RememberedDestinationsAndTemporaryFolders) {
  char name[PathSize];
  // Each ':', backslash and '/' becomes '%', so "C:\Tools" gives "C%%Tools".
  savePathValueName("C:\\Tools", name);
  EXPECT_STREQ(name, "C%%Tools");
  savePathValueName("\\\\srv/share", name);
  EXPECT_STREQ(name, "%%srv%share");

  // Only the last path component counts, matched case-insensitively as ZoqSFX followed by optional
  // digits, so "ZoqSF" is too short.
  const char* temp[][2] = {{"C:\\Temp\\ZoqSFX0", "1"}, {"C:\\Temp\\zoqsfx12", "1"}, {"ZoqSFX", "1"},
                           {"C:\\Temp\\ZoqSF", "0"},   {"C:\\ZoqSFX\\sub", "0"},    {"C:\\Dest", "0"}};
  for (auto& c : temp) EXPECT_EQ(isTempFolderName(c[0]), c[1][0] == '1') << c[0];

  // A backslash is added between the base and the name only when the base does not already end
  // with one.
  tempFolderName("C:\\Temp\\", 3, name);
  EXPECT_STREQ(name, "C:\\Temp\\ZoqSFX3");
  tempFolderName("C:\\Temp", 0, name);
  EXPECT_STREQ(name, "C:\\Temp\\ZoqSFX0");
}

}  // namespace
}  // namespace zoq
