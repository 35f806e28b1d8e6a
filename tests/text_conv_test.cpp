#include "fs/text_conv.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fs/platform.h"

namespace zoq {
namespace {

std::u16string wide(const wchar16* s) {
  return std::u16string(s);
}

TEST(TextConv, Utf8ToWideStopsAndTerminates) {
  struct Case {
    const char* name;
    const char* utf8;
    int size;
    std::u16string expected;
  } cases[] = {
      {"ascii", "abc", 10, u"abc"},
      {"two and three bytes", "a\xC3\xA9\xE2\x82\xAC", 10, u"a\u00e9\u20ac"},
      {"invalid byte in the middle",
       "ab\xFF"
       "cd",
       10, u"ab"},
      {"stray continuation byte",
       "ab\x80"
       "cd",
       10, u"ab"},
      {"missing continuation before the end", "a\xC3", 10, u"a"},
      {"missing continuation in a three-byte form",
       "a\xE2\x82"
       "b",
       10, u"a"},
      {"four bytes make a surrogate pair", "\xF0\x9F\x98\x80!", 10, u"\xD83D\xDE00!"},
      {"no room for the pair", "\xF0\x9F\x98\x80", 2, u""},
      {"exactly room for the pair", "\xF0\x9F\x98\x80z", 3, u"\xD83D\xDE00"},
      {"output size counts the terminator", "abc", 3, u"ab"},
      {"above U+10FFFF", "a\xF4\x90\x80\x80", 10, u"a"},
      {"overlong form decodes to its value", "\xC0\xAF", 10, u"/"},
      {"encoded surrogate decodes to its value", "\xED\xA0\x80", 10, u"\xD800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wchar16 out[12];
    for (wchar16& u : out) u = 0xAAAA;
    utf8ToWide(c.utf8, out, c.size);
    EXPECT_EQ(wide(out), c.expected);
    for (int i = c.size; i < 12; i++) EXPECT_EQ(out[i], 0xAAAA) << "written beyond the output at " << i;
  }
}

TEST(TextConv, LittleEndianBytesRoundTrip) {
  const wchar16 text[] = u"A\u00e9\u20ac\xD83D\xDE00";
  u8 bytes[16];
  memset(bytes, 0xEE, sizeof(bytes));
  wideToBytesLE(text, bytes, 16);
  const u8 expected[] = {0x41, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
  EXPECT_EQ(memcmp(bytes, expected, sizeof(expected)), 0);
  EXPECT_EQ(bytes[12], 0xEE);  // stops after the terminator

  wchar16 back[8];
  for (wchar16& u : back) u = 0x5555;
  bytesLEToWide(bytes, back, 8);
  EXPECT_EQ(wide(back), wide(text));
  EXPECT_EQ(back[6], 0x5555);  // stops after the zero unit

  // A count below the length writes only that many units, with no terminator.
  memset(bytes, 0xEE, sizeof(bytes));
  wideToBytesLE(text, bytes, 2);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 0xEE);
}

TEST(TextConv, PrintableChecks) {
  struct Case {
    const char* text;
    bool printable;
  } cases[] = {{"", true},       {"Hello ~", true}, {"\x7F", true},
               {"a\x1F", false}, {"\x80", false},   {"\xE9", false}};
  for (const Case& c : cases) EXPECT_EQ(isPrintableAscii(c.text), c.printable) << c.text;
  EXPECT_TRUE(isPrintableAsciiW(u"a b\x7f"));
  EXPECT_FALSE(isPrintableAsciiW(u"a\tb"));
  EXPECT_FALSE(isPrintableAsciiW(u"\u00e9"));
  EXPECT_FALSE(isPrintableAsciiW(u"\u0141"));  // low byte 0x41 alone would pass
}

TEST(TextConv, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Readme.TXT", "README.txt", 0},
      {"", "", 0},
      {"a", "B", -1},
      {"B", "a", 1},
      {"ab", "abc", -1},
      {"abc", "AB", 1},
  };
  for (const Case& c : cases) {
    int r = compareNoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  EXPECT_EQ(compareNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_LT(compareNoCaseN("abcX", "ABCy", 4), 0);
  // n beyond the strings: the comparison ends at each terminator.
  EXPECT_LT(compareNoCaseN("ab", "abc", 50), 0);
  EXPECT_EQ(compareNoCaseN("ab", "AB", 50), 0);
}

TEST(TextConv, FailedConversionsLeaveEmptyOutput) {
  wchar16 w[3] = {'x', 'x', 'x'};
  EXPECT_FALSE(ansiToWide("abcdef", w, 3));
  EXPECT_EQ(w[0], 0);
  EXPECT_TRUE(ansiToWide("ab", w, 3));
  EXPECT_EQ(wide(w), u"ab");

  char a[3] = {'x', 'x', 'x'};
  EXPECT_FALSE(wideToAnsi(u"abcdef", a, 3));
  EXPECT_EQ(a[0], 0);
  EXPECT_TRUE(wideToAnsi(u"ab", a, 3));
  EXPECT_STREQ(a, "ab");
}

TEST(TextConv, OemConversions) {
  EXPECT_EQ(upperOem('a'), 'A');
  EXPECT_EQ(upperOem('Z'), 'Z');
  EXPECT_EQ(upperOem('1'), '1');
  char out[16];
  oemToCharText("Abc 1", out);
  EXPECT_STREQ(out, "Abc 1");
  charToOemText("Abc 1", out);
  EXPECT_STREQ(out, "Abc 1");
  // The shared buffer holds 1023 characters and the terminator.
  std::string longText(2000, 'q');
  const char* converted = oemToCharStatic(longText.c_str());
  EXPECT_EQ(strlen(converted), 1023u);
  EXPECT_STREQ(oemToCharStatic("short"), "short");
}

TEST(TextConv, WidePrimitives) {
  wchar16 buf[16];
  wcsCopy(buf, u"ab");
  wcsAppend(buf, u"c;d;e");
  EXPECT_EQ(wide(buf), u"abc;d;e");
  EXPECT_EQ(wcsLen(buf), 7u);
  EXPECT_EQ(wcsChar(buf, ';'), buf + 3);
  EXPECT_EQ(wcsLastChar(buf, ';'), buf + 5);
  EXPECT_EQ(wcsChar(buf, 0), buf + 7);
  EXPECT_EQ(wcsChar(buf, 'z'), nullptr);
  EXPECT_EQ(wcsAnyOf(buf, u"?;e"), buf + 3);
  EXPECT_EQ(wcsAnyOf(buf, u"xyz"), nullptr);

  for (wchar16& u : buf) u = 'z';
  wcsCopyN(buf, u"abcdef", 3);
  EXPECT_EQ(buf[2], 'c');
  EXPECT_EQ(buf[3], 'z');  // no terminator when n is reached
  wcsCopyN(buf, u"a", 5);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 'c');  // stops after the zero unit

  EXPECT_EQ(wcsToUint(u"0123abc"), 123u);
  EXPECT_EQ(wcsToUint(u"x12"), 0u);
  EXPECT_EQ(wcsCompare(u"abc", u"abc"), 0);
  EXPECT_LT(wcsCompare(u"ab", u"abc"), 0);
  EXPECT_GT(wcsCompare(u"b", u"abc"), 0);
  EXPECT_STREQ(nonNull(nullptr), "");
}

// A double-byte lead-byte table in the layout of code page 932, set directly so
// the byte-wise scans are checked on every platform; the real table comes back after.
class TextConvDoubleByte : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = leadByteTable;
    memset(&leadByteTable, 0, sizeof(leadByteTable));
    for (int b = 0x81; b <= 0x9F; b++) leadByteTable.isLead[b] = 1;
    for (int b = 0xE0; b <= 0xFC; b++) leadByteTable.isLead[b] = 1;
    leadByteTable.isLead[256] = 1;
  }
  void TearDown() override { leadByteTable = saved; }
  LeadByteTable saved;
};

TEST_F(TextConvDoubleByte, TrailByteIsNeverASeparator) {
  // 0x83 0x5C is one character whose trail byte equals '\'.
  const char path[] = "d\\\x83\\x\\\x83\\";
  EXPECT_EQ(findCharMb(path, '\\'), path + 1);
  EXPECT_EQ(findCharMb(path + 2, '\\'), path + 5);
  EXPECT_EQ(findLastCharMb(path, '\\'), path + 5);
  EXPECT_EQ(findCharMb("\x83\\", '\\'), nullptr);
  EXPECT_EQ(findLastCharMb("\x83\\\x83\\", '\\'), nullptr);
  EXPECT_EQ(findCharMb(path, 0), path + strlen(path));

  // Without the double-byte flag the same bytes are scanned one by one.
  leadByteTable.isLead[256] = 0;
  EXPECT_EQ(findLastCharMb(path, '\\'), path + 7);
}

TEST_F(TextConvDoubleByte, LeadByteBeforeTerminatorStopsThere) {
  const char text[] = "a\x83";
  EXPECT_EQ(nextChar(text), text + 1);
  EXPECT_EQ(nextChar(text + 1), text + 2);  // the terminator, not beyond it
  EXPECT_EQ(findCharMb(text, 'z'), nullptr);
  EXPECT_EQ(findLastCharMb(text, 'z'), nullptr);
}

#ifndef _WIN32
// The lead-byte table and the conversions follow the backend's code-page settings.
class TextConvCodePages : public ::testing::Test {
 protected:
  void TearDown() override {
    posix::setCodePages(1252, 437);
    buildLeadByteTable();
  }
};

TEST_F(TextConvCodePages, LeadByteTableFollowsTheAnsiPage) {
  ASSERT_TRUE(posix::setCodePages(932, 437));
  buildLeadByteTable();
  EXPECT_TRUE(multiByteCodePage());
  EXPECT_EQ(leadByteTable.isLead[0x81], 1);
  EXPECT_EQ(leadByteTable.isLead[0xFC], 1);
  EXPECT_EQ(leadByteTable.isLead[0x5C], 0);
  EXPECT_EQ(leadByteTable.isLead[0xA1], 0);  // half-width katakana are single bytes

  // Case folding leaves a trail byte alone: 0x83 0x61 and 0x83 0x41 are different characters.
  EXPECT_NE(compareNoCase("\x83\x61", "\x83\x41"), 0);
  EXPECT_EQ(compareNoCase("x\x83\x5C"
                          "abc",
                          "X\x83\x5C"
                          "ABC"),
            0);
  // Full-width Latin letters fold too.
  EXPECT_EQ(compareNoCase("\x82\x81", "\x82\x60"), 0);

  ASSERT_TRUE(posix::setCodePages(1252, 437));
  buildLeadByteTable();
  EXPECT_FALSE(multiByteCodePage());
  EXPECT_EQ(leadByteTable.isLead[0x81], 0);
}

TEST_F(TextConvCodePages, AnsiAndOemTextIn1252And437) {
  EXPECT_EQ(compareNoCase("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_EQ(upperOem(0x82), 0x90);  // e acute
  EXPECT_EQ(upperOem(0x87), 0x80);  // c cedilla
  EXPECT_EQ(upperOem(0x84), 0x8E);  // a diaeresis
  char out[8];
  oemToCharText("\x82t\x87", out);
  EXPECT_STREQ(out, "\xE9t\xE7");
  charToOemText(out, out);  // in place
  EXPECT_STREQ(out, "\x82t\x87");

  wchar16 w[8];
  ASSERT_TRUE(ansiToWide("\x80\xE9", w, 8));
  EXPECT_EQ(wide(w), u"\u20ac\u00e9");
  char a[8];
  ASSERT_TRUE(wideToAnsi(u"\u20ac\u4e00", a, 8));
  EXPECT_STREQ(a, "\x80?");
}
#endif

}  // namespace
}  // namespace zoq
