#include "pack/pe_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_fixture.h"

namespace zoq {
namespace {

using F = PeFixture;

std::vector<Resource> sample() {
  Resource named = F::resource(5, 0, {1, 2, 3});
  named.name.name = u"STARTDLG";
  Resource namedType = F::resource(0, 7, {9});
  namedType.type.name = u"CUSTOM";
  return {F::resource(24, 1, std::vector<u8>(300, 'x')),
          F::resource(3, 2, {4, 5, 6, 7, 8}),
          F::resource(3, 1, {1}, 0x407),
          F::resource(3, 1, {2}, 0x409),
          named,
          namedType,
          F::mark()};
}

std::string describe(const std::vector<Resource>& list) {
  std::string out;
  for (const Resource& r : list) {
    out += std::string(r.type.name.begin(), r.type.name.end()) + "/" + std::to_string(r.type.id) + " " +
           std::string(r.name.name.begin(), r.name.name.end()) + "/" + std::to_string(r.name.id) + " " +
           std::to_string(r.language) + " " + std::to_string(r.data.size()) + ";";
  }
  return out;
}

TEST(PeImage, ResourcesSurviveAWriteAndTheImageStaysConsistent) {
  const std::vector<u8> written = F::with(sample());
  ASSERT_FALSE(written.empty());
  PeImage pe;
  ASSERT_TRUE(pe.read(written)) << pe.error();
  // The tree comes back in the order the system searches it: named before numbered.
  EXPECT_EQ(describe(pe.resources),
            "CUSTOM/0 /7 1033 1;/3 /1 1031 1;/3 /1 1033 1;/3 /2 1033 5;/5 STARTDLG/0 1033 3;/10 ZOQSFX/0 "
            "1033 20;/24 "
            "/1 1033 300;");
  EXPECT_TRUE(pe.isOurModule());
  EXPECT_EQ(pe.resources[3].data, (std::vector<u8>{4, 5, 6, 7, 8}));

  // .rsrc grew from one alignment unit to what the tree needs; .reloc moved behind it.
  const u32 rsrcSize = F::get32(written, F::section(1) + 8), rsrcRaw = F::get32(written, F::section(1) + 16);
  EXPECT_GT(rsrcSize, 0x200u);
  EXPECT_EQ(rsrcRaw % F::FileAlign, 0u);
  EXPECT_GE(rsrcRaw, rsrcSize);
  EXPECT_EQ(F::get32(written, F::DirResource), F::RsrcRva);
  EXPECT_EQ(F::get32(written, F::DirResource + 4), rsrcSize);
  const u32 relocRva = F::get32(written, F::section(2) + 12),
            relocRaw = F::get32(written, F::section(2) + 20);
  EXPECT_EQ(relocRva, (F::RsrcRva + rsrcSize + F::SectionAlign - 1) / F::SectionAlign * F::SectionAlign);
  EXPECT_EQ(relocRaw, F::RsrcRaw + rsrcRaw);
  EXPECT_EQ(F::get32(written, F::DirReloc), relocRva);
  EXPECT_EQ(std::string(written.begin() + relocRaw, written.begin() + relocRaw + 8),
            std::string("\x00\x10\x00\x00\x0C\x00\x00\x00", 8));
  EXPECT_EQ(F::get32(written, F::Opt + 56), relocRva + F::SectionAlign);
  // The checksum covers the image; the bytes behind it follow at once.
  const size_t end = relocRaw + F::FileAlign;
  EXPECT_EQ(
      F::get32(written, F::Opt + 64),
      PeImage::checksum(std::vector<u8>(written.begin(), written.begin() + ptrdiff_t(end)), F::Opt + 64));
  EXPECT_EQ(std::string(written.begin() + ptrdiff_t(end), written.end()), "TAIL");
  EXPECT_EQ(std::string(written.begin() + 0x200, written.begin() + 0x204), "code");

  // Written again, the same resources make the same bytes.
  std::vector<u8> again;
  ASSERT_TRUE(pe.write(again));
  EXPECT_EQ(again, written);
}

TEST(PeImage, Checksum) {
  // Words summed with the carry folded back in, the field itself skipped, plus the length.
  // 0xFFFF + 0x0002 folds to 0x0002; the field at 4 (AA BB CC DD) is skipped; the odd byte adds 1.
  std::vector<u8> b = {0xFF, 0xFF, 0x02, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
  EXPECT_EQ(PeImage::checksum(b, 4), 0x0002u + 0x0001u + 9u);
}

TEST(PeImage, WhatIsRefused) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<u8>&);
    const char* error;
  };
  const Case cases[] = {
      {"text", [](std::vector<u8>& b) { b.assign(100, 'x'); }, "no Windows executable"},
      {"no PE signature", [](std::vector<u8>& b) { b[F::PeOffset] = 'X'; }, "no Windows executable"},
      {"a 64-bit machine", [](std::vector<u8>& b) { F::put16(b, F::PeOffset + 4, 0x8664); }, "no 32-bit x86"},
      {"PE32+", [](std::vector<u8>& b) { F::put16(b, F::Opt, 0x20B); }, "no 32-bit executable image"},
      {"a section beyond the file", [](std::vector<u8>& b) { F::put32(b, F::section(2) + 20, 0x10000); },
       "beyond the end"},
      {"a pointer to the header beyond the file", [](std::vector<u8>& b) { F::put32(b, 0x3C, 0xFFFFFFF0); },
       "no Windows executable"},
      {"a resource tree with more entries than room",
       [](std::vector<u8>& b) { F::put16(b, F::RsrcRaw + 14, 0xFFFF); }, "resource tree is damaged"},
  };
  for (const Case& c : cases) {
    std::vector<u8> b = F::image();
    c.damage(b);
    PeImage pe;
    EXPECT_FALSE(pe.read(b)) << c.what;
    EXPECT_NE(pe.error().find(c.error), std::string::npos) << c.what << ": " << pe.error();
  }
  // A data entry pointing outside the section.
  std::vector<u8> b = F::with({F::resource(10, 1, {1, 2, 3})});
  ASSERT_FALSE(b.empty());
  PeImage pe;
  ASSERT_TRUE(pe.read(b));
  const u32 leaf = F::RsrcRaw + 16 + 8 + 16 + 8 + 16 + 8;  // root, type and name directories
  F::put32(b, leaf, 0x9000);
  EXPECT_FALSE(pe.read(b));
  EXPECT_NE(pe.error().find("outside the resource section"), std::string::npos) << pe.error();

  // Only the relocations can move behind a grown resource section.
  std::vector<u8> other = F::image();
  memcpy(&other[F::section(2)], ".data\0\0", 7);
  ASSERT_TRUE(pe.read(other));
  std::vector<u8> out;
  EXPECT_FALSE(pe.write(out));
  EXPECT_NE(pe.error().find("other than the relocations"), std::string::npos);
}

TEST(PeImage, EveryDamagedByteIsReadWithinBounds) {
  // Under ASan a read outside the image would stop the test; here each answer is a
  // tree or a refusal, and what is read is written back without fault.
  const std::vector<u8> good = F::with(sample());
  for (size_t at = 0; at < good.size(); at++) {
    for (u8 value : {u8(0x00), u8(0x7F), u8(0xFF)}) {
      std::vector<u8> b = good;
      b[at] = value;
      PeImage pe;
      std::vector<u8> out;
      if (pe.read(b)) pe.write(out);
    }
  }
}

TEST(PeImage, MarkAndSignature) {
  PeImage pe;
  ASSERT_TRUE(pe.read(F::image()));
  EXPECT_FALSE(pe.isOurModule());
  EXPECT_FALSE(pe.isSigned());
  Resource wrongText = F::mark();
  wrongText.data[0] = 'z';
  ASSERT_TRUE(pe.read(F::with({wrongText})));
  EXPECT_FALSE(pe.isOurModule());
  std::vector<u8> marked = F::with({F::mark()});
  ASSERT_TRUE(pe.read(marked));
  EXPECT_TRUE(pe.isOurModule());
  F::put32(marked, F::DirSecurity, 0x900);
  F::put32(marked, F::DirSecurity + 4, 0x100);
  ASSERT_TRUE(pe.read(marked));
  EXPECT_TRUE(pe.isSigned());
}

}  // namespace
}  // namespace zoq
