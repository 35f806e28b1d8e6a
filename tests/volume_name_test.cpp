#include "archive/volume_name.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {
namespace {

std::string next(const std::string& name, bool extensionCounter) {
  char buf[PathSize];
  strcpy(buf, name.c_str());
  EXPECT_TRUE(nextVolumeName(buf, extensionCounter)) << name;
  return buf;
}

TEST(VolumeNameTest, BothSchemes) {
  struct Case {
    const char* name;
    bool extensionCounter;
    const char* expected;
  } cases[] = {
      // Extension counter: three characters after the dot, counted from the 3rd.
      {"setup.z00", true, "setup.z01"},
      {"setup.z09", true, "setup.z10"},
      {"setup.z99", true, "setup.{00"},  // the 1st character just takes the next code
      {"setup.r99", true, "setup.s00"},
      {"setup.999", true, "setup.A00"},  // a 1st character past '9' becomes 'A'
      {"setup.099", true, "setup.100"},
      {"data.zoq", true, "data.z00"},
      {"data.ZOQ", true, "data.Z00"},
      {"data.z0", true, "data.z00"},  // only the 2nd digit: not a number yet
      {"data.a", true, "data.a00"},
      {"setup.exe", true, "setup.z00"},  // an installer's own name: "exe" becomes "zoq"
      {"SETUP.EXE", true, "SETUP.z00"},
      {"setup.sfx", true, "setup.z00"},
      {"setup", true, "setup.z00"},                      // no extension: ".zoq" is added
      {"setup.", true, "setup.z00"},                     // empty extension
      {"C:\\v1.2\\setup", true, "C:\\v1.2\\setup.z00"},  // a folder's dot is no extension
      // Numbered parts.
      {"setup.part1.zoq", false, "setup.part2.zoq"},
      {"setup.part9.zoq", false, "setup.part10.zoq"},
      {"setup.part09.zoq", false, "setup.part10.zoq"},
      {"setup.part99.zoq", false, "setup.part100.zoq"},
      {"data.part1of3.zoq", false, "data.part2of3.zoq"},
      {"setup.part1.exe", false, "setup.part2.zoq"},
      {"setup.part2.zoq", false, "setup.part3.zoq"},
      {"disk1", false, "disk2.zoq"},
      {"C:\\dir7\\setup.part1.exe", false, "C:\\dir7\\setup.part2.zoq"},
      // A name part without digits counts by its extension (a folder's digit is no
      // volume number), so it never names itself again.
      {"C:\\dir7\\setup.exe", false, "C:\\dir7\\setup.z00"},
      {"setup.zoq", false, "setup.z00"},
  };
  for (const Case& c : cases) EXPECT_EQ(next(c.name, c.extensionCounter), c.expected) << c.name;
}

TEST(VolumeNameTest, NameThatWouldOutgrowItsBufferIsLeftAlone) {
  char buf[PathSize];
  memset(buf, 'a', PathSize - 1);
  buf[PathSize - 1] = 0;
  EXPECT_FALSE(nextVolumeName(buf, true));
  EXPECT_EQ(strlen(buf), size_t(PathSize - 1));
  // One digit short of the limit: "9" becomes "10" and no longer fits.
  std::string nines(PathSize - 1 - 4, 'b');
  nines += "9.zoq";
  nines.erase(0, 1);
  strcpy(buf, nines.c_str());
  ASSERT_EQ(strlen(buf), size_t(PathSize - 1));
  EXPECT_FALSE(nextVolumeName(buf, false));
  EXPECT_EQ(std::string(buf), nines);
}

#ifndef _WIN32
// In a double-byte code page the extension is found and cut by whole characters.
TEST(VolumeNameTest, DoubleByteCharacters) {
  ASSERT_TRUE(posix::setCodePages(932, 437));
  buildLeadByteTable();
  // 0x95 0x5C: its trail byte is '\'; 0x83 0x7C: its trail byte is '|'.
  EXPECT_EQ(next("d\\\x95\x5C.exe", true), "d\\\x95\x5C.z00");
  EXPECT_EQ(next("d\\a.\x83\x7C", true),
            "d\\a.\x83\x7C"
            "00");
  EXPECT_EQ(next("\x95\x5C.part1.zoq", false), "\x95\x5C.part2.zoq");
  posix::setCodePages(1252, 437);
  buildLeadByteTable();
}
#endif

}  // namespace
}  // namespace zoq
