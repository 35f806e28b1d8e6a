// The packed Unicode name form: the worked cases of each code, and malformed
// forms that ask for bytes beyond either input (read as zero, never past the end).
#include "archive/unicode_name_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

std::u16string decode(const std::string& oemName, const Bytes& encoded, size_t capacity = PathSize) {
  std::vector<wchar16> out(capacity, 0xAAAA);
  // The encoded bytes live in a buffer of their own, so ASan sees any read beyond them.
  std::unique_ptr<u8[]> packed(new u8[encoded.size() ? encoded.size() : 1]);
  std::copy(encoded.begin(), encoded.end(), packed.get());
  decodePackedUnicode(reinterpret_cast<const u8*>(oemName.data()), oemName.size(), packed.get(),
                      encoded.size(), out.data(), capacity);
  return std::u16string(out.data());
}

TEST(UnicodeNameDecoderTest, DecodesEachCode) {
  struct Case {
    const char* what;
    std::string oemName;
    Bytes encoded;
    std::u16string expected;
  };
  const Case cases[] = {
      {"run copied from the OEM name", "readme.txt", {0x01, 0xC0, 0x08}, u"readme.txt"},
      {"code 1 uses the high byte", "x", {0x04, 0x40, 0x10}, u"\u0410"},
      {"code 0 is one low byte", "x", {0x00, 0x00, 0x41, 0x42}, u"AB"},
      {"code 2 is a whole unit", "x", {0x00, 0x80, 0x34, 0x12}, u"\u1234"},
      {"run with a correction", "\xA0\xA1\xA2", {0x04, 0xC0, 0x81, 0x05}, u"\u04A5\u04A6\u04A7"},
      // Flag byte 0x1B: codes 0, 1, 2, 3 in that order.
      {"four codes from one flag byte",
       "abcdef",
       {0x05, 0x1B, 'a', 0x10, 0x34, 0x12, 0x00},
       u"a\u0510\u1234de"},
      {"empty form", "abc", {}, u""},
      {"high byte only", "abc", {0x07}, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.oemName, c.encoded), c.expected) << c.what;
}

TEST(UnicodeNameDecoderTest, MalformedFormsStayWithinTheirInputs) {
  struct Case {
    const char* what;
    std::string oemName;
    Bytes encoded;
    std::u16string expected;
  };
  const Case cases[] = {
      // Code 2 at the last byte: its second byte is missing and reads as zero.
      {"code 2 cut short", "x", {0x00, 0x80, 0x41}, u"A"},
      // Code 3 with a correction but no correction byte.
      {"correction missing", "ab", {0x01, 0xC0, 0x80}, u"\u0161\u0162"},
      // A run longer than the OEM name takes zero units from beyond it.
      {"run beyond the OEM name", "ab", {0x00, 0xC0, 0x02}, std::u16string(u"ab\0\0", 4)},
  };
  for (const Case& c : cases) {
    const std::u16string got = decode(c.oemName, c.encoded);
    // The zero units end the string early; compare what was written.
    EXPECT_EQ(got, c.expected.substr(0, got.size())) << c.what;
    EXPECT_EQ(got.size(), std::u16string(c.expected.c_str()).size()) << c.what;
  }
}

TEST(UnicodeNameDecoderTest, OutputIsCutAtItsCapacity) {
  // A run of 129 units into a buffer of 5: four units and the terminator.
  EXPECT_EQ(decode(std::string(200, 'q'), {0x00, 0xC0, 0x7F}, 5), u"qqqq");
  // Single units stop at the capacity as well.
  EXPECT_EQ(decode("x", {0x00, 0x00, 'a', 'b', 'c', 'd', 0x00, 'e', 'f'}, 3), u"ab");
}

}  // namespace
}  // namespace zoq
