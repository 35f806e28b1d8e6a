// Entry names: the form chosen while a file block is parsed (OEM, UTF-8, packed
// Unicode), the separator fix-ups, and the output name rules of the driver (safe
// paths, the Unicode name used only when its ANSI form is a valid name).
#include "archive/entry_name.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "archive_fixture.h"
#include "fs/platform.h"

namespace zoq {
namespace {

std::unique_ptr<FileBlock> blockWithField(const std::string& field, u16 flags) {
  auto block = std::make_unique<FileBlock>(FileBlock{});
  block->Flags = flags;
  memcpy(block->nameField, field.data(), field.size());
  block->nameField[field.size()] = 0;
  block->nameFieldSize = u16(field.size());
  const size_t zero = field.find('\0');
  block->oemNameLength = u16(zero == std::string::npos ? field.size() : zero);
  memcpy(block->Name, field.data(), block->oemNameLength);
  block->Name[block->oemNameLength] = 0;
  return block;
}

template <size_t N>
std::string raw(const char (&s)[N]) {
  return std::string(s, N - 1);
}

class EntryNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fixture::useWesternCodePages()) GTEST_SKIP() << "the name cases need code pages 1252 and 437";
  }
  void TearDown() override { fixture::useWesternCodePages(); }
};

TEST_F(EntryNameTest, ChoosesTheStoredForm) {
  struct Case {
    const char* what;
    std::string field;
    u16 flags;
    std::string name;
    std::u16string wide;
    bool unicodeKept;
  };
  const Case cases[] = {
      {"OEM only", "dir\\a.txt", 0, "dir\\a.txt", u"", false},
      {"packed form", raw("readme.txt\0\x01\xC0\x08"), FileFlag::UnicodeName, "readme.txt", u"readme.txt",
       true},
      {"pure ASCII read as UTF-8", "plain.txt", FileFlag::UnicodeName, "plain.txt", u"plain.txt", true},
      // UTF-8 "Grüße.txt": the narrow name ends up in the OEM code page (437: 0x81, 0xE1).
      {"UTF-8 to OEM",
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       FileFlag::UnicodeName,
       "Gr\x81\xE1"
       "e.txt",
       u"Gr\u00FC\u00DFe.txt", true},
      {"empty packed form clears the flag", raw("name\0"), FileFlag::UnicodeName, "name", u"", false},
      {"packed form without units clears the flag", raw("name\0\x01"), FileFlag::UnicodeName, "name", u"",
       false},
  };
  for (const Case& c : cases) {
    auto block = blockWithField(c.field, c.flags);
    decodeStoredName(*block);
    EXPECT_EQ(std::string(block->Name), c.name) << c.what;
    EXPECT_EQ(std::u16string(block->WideName), c.wide) << c.what;
    EXPECT_EQ((block->Flags & FileFlag::UnicodeName) != 0, c.unicodeKept) << c.what;
  }
}

TEST_F(EntryNameTest, SeparatorsBecomeBackslashes) {
  char name[] = "a/b\\c/d";
  wchar16 wide[] = u"a/b\\c";
  fixNameSeparators(name, wide);
  EXPECT_STREQ(name, "a\\b\\c\\d");
  EXPECT_EQ(std::u16string(wide), u"a\\b\\c");
}

#ifndef _WIN32
TEST_F(EntryNameTest, SeparatorScanStepsOverDoubleByteCharacters) {
  ASSERT_TRUE(posix::setCodePages(932, 437));
  // 0x95 0x5C is one character whose trail byte equals '\'; the '/' after it is a separator.
  char name[] = "\x95\x5C/x";
  fixNameSeparators(name, nullptr);
  EXPECT_STREQ(name, "\x95\x5C\\x");
}
#endif

TEST_F(EntryNameTest, OutputNames) {
  struct Case {
    const char* what;
    const char* oemName;
    std::u16string wide;  // empty: no Unicode name
    const char* name;
    std::u16string outWide;
  };
  const Case cases[] = {
      {"plain", "dir\\file.txt", u"", "dir\\file.txt", u""},
      {"OEM converted to ANSI", "m\x81sli.txt", u"", "m\xFCsli.txt", u""},
      {"parent references", "..\\..\\windows\\x.dll", u"", "windows\\x.dll", u""},
      {"drive prefix", "C:\\boot.ini", u"", "boot.ini", u""},
      {"server and share", "\\\\srv\\share\\a.txt", u"", "a.txt", u""},
      {"dot dot alone", "..", u"", "", u""},
      {"Unicode name used", "x.txt", u"caf\u00E9.txt", "caf\xE9.txt", u"caf\u00E9.txt"},
      {"Unicode name made safe too", "..\\x.txt", u"..\\..\\y\\\u00E9.txt", "y\\\xE9.txt", u"y\\\u00E9.txt"},
      // Cyrillic has no form in 1252: its ANSI form holds '?', so the OEM name is kept,
      // while the wide name still goes to the system.
      {"Unicode name without ANSI form", "file.txt", u"\u0444\u0430\u0439\u043B.txt", "file.txt",
       u"\u0444\u0430\u0439\u043B.txt"},
  };
  for (const Case& c : cases) {
    auto block = blockWithField(c.oemName, c.wide.empty() ? 0 : FileFlag::UnicodeName);
    std::copy(c.wide.begin(), c.wide.end(), block->WideName);
    block->WideName[c.wide.size()] = 0;
    char name[PathSize];
    wchar16 wide[PathSize];
    makeOutputName(*block, name, wide);
    EXPECT_STREQ(name, c.name) << c.what;
    EXPECT_EQ(std::u16string(wide), c.outWide) << c.what;
  }
}

}  // namespace
}  // namespace zoq
