#include "pack/installer_code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/comment_text.h"

// The code pages are settings of the POSIX backend; on Windows they are the system's.
#ifndef _WIN32
namespace zoq {
namespace {

// Every test leaves the defaults the other tests expect.
struct CodePageTest : ::testing::Test {
  void TearDown() override { posix::setCodePages(1252, 437); }
};

std::string ansiOf(const char16_t* text) {
  char out[64];
  EXPECT_TRUE(wideToAnsi(text, out, sizeof(out)));
  return out;
}

TEST_F(CodePageTest, TheChosenPageConvertsNamesAndTexts) {
  const struct {
    u32 page;
    const char16_t* text;
    const char* bytes;
    u32 oem;
  } cases[] = {
      {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4", 936},
      {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2", 866},
      {932, u"\u65E5\u672C", "\x93\xFA\x96\x7B", 932},
      {950, u"\u4E2D\u6587", "\xA4\xA4\xA4\xE5", 950},
      {1253, u"\u03A9", "\xD9", 737},
      {1252, u"\u00E9", "\xE9", 437},
  };
  for (const auto& c : cases) {
    std::string why;
    ASSERT_TRUE(selectInstallerCodePage(c.page, why)) << c.page << ": " << why;
    EXPECT_EQ(sys::ansiCodePage(), c.page);
    EXPECT_EQ(oemCodePageFor(c.page), c.oem);
    EXPECT_EQ(ansiOf(c.text), c.bytes) << c.page;
    char16_t back[16];
    ASSERT_TRUE(ansiToWide(c.bytes, back, 16));
    EXPECT_EQ(std::u16string(back), c.text) << c.page;
  }
  // A double-byte page's trail bytes reach 0xFE (936), a single-byte page has no lead bytes.
  ASSERT_TRUE(posix::setCodePages(936, 936));
  EXPECT_EQ(sys::ansiMaxCharSize(), 2u);
  EXPECT_EQ(ansiOf(u"\u4E09"), "\xC8\xFD");
  ASSERT_TRUE(posix::setCodePages(1251, 866));
  EXPECT_EQ(sys::ansiMaxCharSize(), 1u);
  std::vector<u8> bytes;
  EXPECT_FALSE(toAnsiExactly({0x4E2D}, bytes));  // 1251 has no Chinese
  EXPECT_TRUE(toAnsiExactly({0x0416}, bytes));
  EXPECT_EQ(bytes, std::vector<u8>{0xC6});
}

TEST_F(CodePageTest, AnUnknownPageIsRefusedAndChangesNothing) {
  std::string why;
  ASSERT_TRUE(selectInstallerCodePage(1251, why));
  EXPECT_FALSE(selectInstallerCodePage(999, why));
  EXPECT_NE(why.find("code page 999 is not one zoq can convert to"), std::string::npos) << why;
  EXPECT_EQ(sys::ansiCodePage(), 1251u);
}

}  // namespace
}  // namespace zoq
#endif
