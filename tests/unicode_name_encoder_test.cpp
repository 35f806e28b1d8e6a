#include "pack/unicode_name_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/platform.h"
#include "packed_name_reference.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

Bytes oemOf(const std::u16string& name) {
  Bytes oem(name.size() * 3 + 1);
  const int n = sys::wideCharToMultiByte(sys::CpOem, name.data(), int(name.size()),
                                         reinterpret_cast<char*>(oem.data()), int(oem.size()));
  oem.resize(size_t(n > 0 ? n : 0));
  return oem;
}

Bytes encode(const Bytes& oem, const std::u16string& name) {
  Bytes out(MaxPackedUnicodeSize);
  out.resize(encodePackedUnicode(oem.data(), oem.size(), name.data(), name.size(), out.data(), out.size()));
  return out;
}

// Hand-worked codings of typical names: the reference decoder turns each into its
// name, and the encoder finds codings at least as short.
TEST(UnicodeNameEncoder, WorkedExamples) {
  const Bytes readme = {'r', 'e', 'a', 'd', 'm', 'e', '.', 't', 'x', 't'};
  EXPECT_EQ(decodePackedReference(readme, {0x01, 0xC0, 0x08}), u"readme.txt");
  EXPECT_EQ(encode(readme, u"readme.txt").size(), 3u);

  EXPECT_EQ(decodePackedReference({'?'}, {0x04, 0x40, 0x10}), u"\u0410");
  EXPECT_EQ(encode({'?'}, u"\u0410"), (Bytes{0x04, 0x40, 0x10}));

  const Bytes oem = {0xA0, 0xA1, 0xA2};
  EXPECT_EQ(decodePackedReference(oem, {0x04, 0xC0, 0x81, 0x05}), u"\u04A5\u04A6\u04A7");
  EXPECT_EQ(encode(oem, u"\u04A5\u04A6\u04A7"), (Bytes{0x04, 0xC0, 0x81, 0x05}));
}

std::u16string repeat(const std::u16string& s, size_t units) {
  std::u16string r;
  while (r.size() < units) r += s;
  r.resize(units);
  return r;
}

// Names in many scripts, against the OEM form the system makes of them, in a
// single-byte and a double-byte OEM code page (where OEM bytes and units no longer
// line up): every coding decodes to exactly the name.
TEST(UnicodeNameEncoder, RoundTripsNamesInManyScripts) {
  const std::u16string names[] = {
      u"readme.txt",
      u"Grüße aus Köln.txt",
      u"Привет, мир\\документ.doc",
      u"Ελληνικά αρχεία\\ΑΒΓ.txt",
      u"日本語のファイル名.txt",
      u"中文目录\\文件.dat",
      u"한국어 파일.hwp",
      u"עברית\\קובץ.txt",
      u"ملف عربي.txt",
      u"हिन्दी फ़ाइल.txt",
      u"ไฟล์ภาษาไทย.txt",
      u"emoji \U0001F600\U0001F680 outside the BMP.txt",
      u"\U00020000\U0002A6D6 ideographs of plane 2",
      u"mixed Ω ж 中 \U0001F4A9 é.txt",
      u"\xD800 lone high, \xDC00 lone low",
      u"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ",
      u"\u0100\u0101\u0102\u0103\u0104 runs of one high byte \u0105\u0106\u0107\u0108",
      repeat(u"а", 1023),
      repeat(u"ab\u4E00\U0001F600", 1023),
      repeat(u"x", 1023),
  };
#ifdef _WIN32
  for (u32 oemPage : {0u}) {  // the system's own OEM code page
#else
  for (u32 oemPage : {437u, 932u}) {
    ASSERT_TRUE(posix::setCodePages(1252, oemPage));
#endif
    for (const std::u16string& name : names) {
      SCOPED_TRACE(testing::Message() << "OEM " << oemPage << ", " << name.size() << " units");
      const Bytes oem = oemOf(name);
      const Bytes packed = encode(oem, name);
      ASSERT_FALSE(packed.empty());
      EXPECT_EQ(decodePackedReference(oem, packed), name);
      // Never worse than two bytes a unit plus the flag bytes and the high byte.
      EXPECT_LE(packed.size(), 1 + (name.size() + 3) / 4 + 2 * name.size());
    }
  }
#ifndef _WIN32
  ASSERT_TRUE(posix::setCodePages(1252, 437));
#endif
}

// Runs taken from the OEM bytes stop where those bytes end.
TEST(UnicodeNameEncoder, RunsStayWithinTheOemName) {
  const std::u16string name = u"abcdef";
  const Bytes oem = {'a', 'b', 'c'};
  const Bytes packed = encode(oem, name);
  EXPECT_EQ(decodePackedReference(oem, packed), name);
  EXPECT_EQ(decodePackedReference(oem, packed),
            decodePackedReference(Bytes{'a', 'b', 'c', 'x', 'x', 'x'}, packed));
}

TEST(UnicodeNameEncoder, RefusesWhatItCannotCode) {
  Bytes out(MaxPackedUnicodeSize);
  const std::u16string tooLong(1024, u'a');
  const Bytes oem(1024, 'a');
  EXPECT_EQ(
      encodePackedUnicode(oem.data(), oem.size(), tooLong.data(), tooLong.size(), out.data(), out.size()),
      0u);
  EXPECT_EQ(encodePackedUnicode(oem.data(), 0, u"", 0, out.data(), out.size()), 0u);
  const std::u16string name = u"\u0410\u0411\u0412";
  EXPECT_EQ(encodePackedUnicode(oem.data(), 3, name.data(), name.size(), out.data(), 3), 0u);
}

}  // namespace
}  // namespace zoq
