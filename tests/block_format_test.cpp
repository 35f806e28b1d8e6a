/*
 * Tests the block-header layer: the archive marker, the parsers for main, file, service, end and
 * other blocks, the header CRC range and the arithmetic that finds the next block. HeaderBuilder
 * writes a header field by field in little-endian order and finish() sets its size and CRC.
 * fileHeader builds the fixed file fields on top of HeaderBuilder, and parseAny reads the prefix
 * and sends the bytes to the matching parser. Most tests build bytes, parse them, then check the
 * decoded fields, headerCrcMatches and nextBlockPosition. The truncation tests parse exact-size
 * heap copies so that a read past the held bytes is caught by the sanitizer.
 */
#include "archive/block_format.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

// The expected marker is written out here rather than taken from copyArchiveMarker, so Marker
// compares the library against a fixed value and not against itself.
Bytes markerBytes() {
  return {0x5A, 0x6F, 0x71, 0x21, 0x1A, 0x07, 0x00};
}

TEST(BlockFormat, Marker) {
  Bytes marker(MarkerSize);
  copyArchiveMarker(marker.data());
  EXPECT_EQ(marker, markerBytes());
  EXPECT_TRUE(isArchiveMarker(marker.data()));
  // Each pass flips bit 0x20 in one byte only, so a check that skipped any of the MarkerSize bytes
  // would make that pass accept the changed marker.
  for (int i = 0; i < MarkerSize; i++) {
    Bytes other = marker;
    other[size_t(i)] ^= 0x20;
    EXPECT_FALSE(isArchiveMarker(other.data())) << "byte " << i;
  }
}

// Lays out one header field by field; finish() fills in HeaderSize and the CRC.
class HeaderBuilder {
 public:
  // The 7-byte prefix is two CRC placeholder bytes, the type, the flags and two size placeholder
  // bytes; finish() later overwrites offsets 0-1 and 5-6.
  HeaderBuilder(u8 type, u16 flags) {
    put16(0);
    put8(type);
    put16(flags);
    put16(0);
  }
  // put8 keeps only the low 8 bits, and put16/put32 chain low half first, so every value goes out
  // little-endian: put16(0x1234) appends 0x34 and then 0x12.
  HeaderBuilder& put8(u32 v) {
    bytes_.push_back(u8(v));
    return *this;
  }
  HeaderBuilder& put16(u32 v) { return put8(v).put8(v >> 8); }
  HeaderBuilder& put32(u32 v) { return put16(v).put16(v >> 16); }
  // Appends the string's bytes by its length, so embedded zero bytes are kept.
  HeaderBuilder& put(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  size_t size() const { return bytes_.size(); }
  // Pads with 0xEE up to headerSize (0: no padding), stores it, and stores the CRC over
  // [2, crcEnd) (0: over the whole header).
  Bytes finish(size_t headerSize = 0, size_t crcEnd = 0) {
    // A headerSize below the current length does not cut anything, so the stored size can be
    // smaller than the real bytes. For example, finish(40) on the 42-byte default file header
    // leaves the name reaching past the declared header, which the Corrupt cases rely on.
    if (headerSize == 0) headerSize = bytes_.size();
    while (bytes_.size() < headerSize) bytes_.push_back(0xEE);
    // The size is stored before the CRC is computed, so the CRC covers the stored size and the
    // padding.
    bytes_[5] = u8(headerSize);
    bytes_[6] = u8(headerSize >> 8);
    const u16 crc = headerCrc16(bytes_.data(), crcEnd ? crcEnd : headerSize);
    bytes_[0] = u8(crc);
    bytes_[1] = u8(crc >> 8);
    return bytes_;
  }

 private:
  Bytes bytes_;
};

// Used as the modification time in the fixed part, and as the base time of the extended times in
// TruncatedAtEveryLength.
constexpr u32 DosTime = 0x3A8F5A6B;  // 2009-04-15 11:19:22

// With the defaults, fileHeader produces a 42-byte header: a 32-byte fixed part plus the 10-byte
// name. LongBlock is set, so the data area that follows is packLow bytes long.
struct FileFields {
  u16 flags = FileFlag::LongBlock;
  u32 packLow = 1234;
  u32 unpLow = 5000;
  u8 hostOS = 2;
  u8 unpVersion = 29;
  u8 method = 0x33;
  u32 attributes = 0x20;
  u32 packHigh = 0;
  u32 unpHigh = 0;
  std::string name = "readme.txt";
};

// The fixed part and the name of a file or service block.
HeaderBuilder fileHeader(u8 type, const FileFields& f) {
  // The value written after hostOS is what the parser returns as FileCrc, and DosTime fills the
  // modification time. The name size comes from the field's full length, so a name with embedded
  // zeros counts all of its bytes.
  HeaderBuilder h(type, f.flags);
  h.put32(f.packLow).put32(f.unpLow).put8(f.hostOS).put32(0xCAFEF00D).put32(DosTime);
  h.put8(f.unpVersion).put8(f.method).put16(u16(f.name.size())).put32(f.attributes);
  // The high size words sit between the attributes and the name, so LargeSizes moves the name 8
  // bytes further in.
  if (f.flags & FileFlag::LargeSizes) h.put32(f.packHigh).put32(f.unpHigh);
  h.put(f.name);
  return h;
}

// A string literal with its embedded zero bytes.
template <size_t N>
std::string raw(const char (&s)[N]) {
  // N - 1 drops only the literal's terminating zero, so raw("A\0") gives two bytes, where
  // constructing from a plain const char* would stop at the first zero.
  return std::string(s, N - 1);
}

// These 8 bytes follow the name when HasSalt is set; the tests compare them with the first 8 bytes
// of the parsed Salt.
const std::string SaltBytes = "\x01\x02\x03\x04\x05\x06\x07\x08";

TEST(BlockFormat, WorkedExamples) {
  const Bytes main = {0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00, 0, 0, 0, 0, 0, 0};
  MainBlock m;
  ASSERT_EQ(parseMainBlock(main.data(), main.size(), m), ParseStatus::Ok);
  EXPECT_EQ(m.BlockType, MainBlockType);
  EXPECT_EQ(m.Flags, 0);
  EXPECT_EQ(m.HeaderSize, 13);
  EXPECT_EQ(m.EncryptVersion, 0);
  // Bytes 0-1 of the literal, 0xCF and 0x90, read little-endian give 0x90CF.
  EXPECT_EQ(headerCrc16(main.data(), main.size()), 0x90CF);
  EXPECT_TRUE(headerCrcMatches(main.data(), main.size(), m));
  u64 next = 0;
  // The main block starts after the 7-byte marker and has no data area, so 7 + 13 = 20.
  ASSERT_TRUE(nextBlockPosition(7, m, false, next));
  EXPECT_EQ(next, 20u);

  // Flags bytes 0x00 and 0x40 give 0x4000, and the header is just the 7-byte prefix.
  const Bytes end = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
  EndBlock e;
  ASSERT_EQ(parseEndBlock(end.data(), end.size(), e), ParseStatus::Ok);
  EXPECT_EQ(e.Flags, 0x4000);
  EXPECT_FALSE(e.Flags & EndFlag::NextVolume);
  EXPECT_TRUE(headerCrcMatches(end.data(), end.size(), e));

  const Bytes marker = {0x5A, 0x6F, 0x71, 0x21, 0x1A, 0x07, 0x00};
  EXPECT_TRUE(isArchiveMarker(marker.data()));
  // Only the last byte differs from the real marker.
  const Bytes notMarker = {0x5A, 0x6F, 0x71, 0x21, 0x1A, 0x07, 0x01};
  EXPECT_FALSE(isArchiveMarker(notMarker.data()));
}

TEST(BlockFormat, TypicalFileBlock) {
  FileFields f;
  f.flags = 0x8260;  // long block, Unicode name, directory code bits 0x60
  // 14 bytes: "readme.txt", a zero, then a 3-byte packed form that packedUnicodeName must point
  // to.
  f.name = std::string("readme.txt\0\x01\xC0\x08", 14);
  const Bytes bytes = fileHeader(FileBlockType, f).finish();
  // 32 fixed bytes plus the 14-byte name field.
  ASSERT_EQ(bytes.size(), 46u);

  FileBlock b;
  ASSERT_EQ(parseFileBlock(bytes.data(), bytes.size(), b), ParseStatus::Ok);
  EXPECT_TRUE(headerCrcMatches(bytes.data(), bytes.size(), b));
  EXPECT_EQ(b.PackSizeLow, 1234u);
  // Without LargeSizes the high parts are zero, so the full sizes equal the low fields.
  EXPECT_EQ(b.packSize, 1234u);
  EXPECT_EQ(b.unpSize, 5000u);
  EXPECT_EQ(b.HostOS, 2);
  EXPECT_EQ(b.FileCrc, 0xCAFEF00Du);
  EXPECT_EQ(b.UnpVersion, 29);
  EXPECT_EQ(b.Method, 0x33);
  EXPECT_EQ(b.NameSize, 14);
  EXPECT_EQ(b.Attributes, 0x20u);
  EXPECT_STREQ(b.Name, "readme.txt");
  // Parsing does not decode the packed form into WideName; it stays empty and the packed bytes
  // remain reachable through packedUnicodeName.
  EXPECT_EQ(b.WideName[0], 0);
  EXPECT_FALSE(nameIsUtf8(b));
  EXPECT_EQ(Bytes(packedUnicodeName(b), packedUnicodeName(b) + packedUnicodeNameSize(b)),
            (Bytes{0x01, 0xC0, 0x08}));
  EXPECT_FALSE(isDirectory(b));
  // Without ShortCrc the CRC spans the whole header.
  EXPECT_EQ(b.crcEnd, 46);
  const TimeRecord& t = b.times[ModificationTime];
  EXPECT_EQ(t.year, 2009);
  EXPECT_EQ(t.month, 4);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.hour, 11);
  EXPECT_EQ(t.minute, 19);
  EXPECT_EQ(t.second, 22);
  EXPECT_EQ(t.remainder, 0u);
  // Without an extended time, only the modification time is filled.
  for (int i = CreationTime; i <= ArchivingTime; i++) EXPECT_EQ(b.times[i].year, 0) << i;
  u64 next = 0;
  ASSERT_TRUE(nextBlockPosition(1000, b, false, next));
  // Next block = start + HeaderSize + packed size: 1000 + 46 + 1234 = 2280.
  EXPECT_EQ(next, 1000u + 46 + 1234);

  Bytes corrupted = bytes;
  // Offset 20 is the first byte of the DOS time (7 prefix, 4 + 4 sizes, 1 hostOS, 4 CRC). The
  // parser itself does not check the CRC, so it still returns Ok and only headerCrcMatches sees
  // the change.
  corrupted[20] ^= 1;
  ASSERT_EQ(parseFileBlock(corrupted.data(), corrupted.size(), b), ParseStatus::Ok);
  EXPECT_FALSE(headerCrcMatches(corrupted.data(), corrupted.size(), b));
}

TEST(BlockFormat, NameForms) {
  struct Case {
    u16 flags;
    std::string field;
    std::string name;
    bool utf8;
    size_t packedSize;
  } cases[] = {
      {0, "plain.txt", "plain.txt", false, 0},
      {FileFlag::UnicodeName, "caf\xC3\xA9.txt", "caf\xC3\xA9.txt", true, 0},
      {FileFlag::UnicodeName, std::string("a\0\x01\x02", 4), "a", false, 2},
      // A zero byte without UnicodeName just ends the name; nothing is decoded from the rest.
      {0, std::string("b\0zz", 4), "b", false, 0},
      {0, std::string(2000, 'n'), std::string(PathSize - 1, 'n'), false, 0},
  };
  // The cases show that a UnicodeName field with no zero byte is taken as UTF-8, and that the
  // packed size is the count of bytes after the zero. The 2000-byte name is cut to PathSize - 1 in
  // Name, while nameField keeps the whole field.
  for (const Case& c : cases) {
    FileFields f;
    f.flags = c.flags;
    f.name = c.field;
    const Bytes bytes = fileHeader(FileBlockType, f).finish();
    auto b = std::make_unique<FileBlock>();
    ASSERT_EQ(parseFileBlock(bytes.data(), bytes.size(), *b), ParseStatus::Ok);
    EXPECT_EQ(std::string(b->Name), c.name);
    EXPECT_EQ(nameIsUtf8(*b), c.utf8);
    EXPECT_EQ(packedUnicodeNameSize(*b), c.packedSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->nameField), b->nameFieldSize), c.field);
  }
}

// Names beyond 4095 bytes are cut, and the salt behind them is still found.
TEST(BlockFormat, OverlongNameKeepsLaterFieldsInPlace) {
  FileFields f;
  f.flags = FileFlag::LongBlock | FileFlag::HasSalt;
  f.name = std::string(5000, 'x');
  const Bytes bytes = fileHeader(FileBlockType, f).put(SaltBytes).finish();
  auto b = std::make_unique<FileBlock>();
  ASSERT_EQ(parseFileBlock(bytes.data(), bytes.size(), *b), ParseStatus::Ok);
  // The stored field stops at MaxNameFieldSize and is zero-terminated there, and Name is cut
  // separately to PathSize - 1.
  EXPECT_EQ(b->nameFieldSize, MaxNameFieldSize);
  EXPECT_EQ(b->nameField[MaxNameFieldSize], 0);
  EXPECT_EQ(strlen(b->Name), size_t(PathSize - 1));
  // The salt is found after all 5000 name bytes (offset 32 + 5000), so the parser moves on by
  // NameSize, not by the length it kept.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->Salt), 8), SaltBytes);
  EXPECT_TRUE(headerCrcMatches(bytes.data(), bytes.size(), *b));
}

TEST(BlockFormat, Sizes) {
  struct Case {
    u16 flags;
    u32 packLow, unpLow, packHigh, unpHigh;
    u64 pack, unp;
    u32 unpLowAfter;
  } cases[] = {
      {0, 10, 20, 0, 0, 10, 20, 20},
      // Unknown size: the whole size is 0x7FFFFFFF00000000, low part 0.
      {0, 10, 0xFFFFFFFF, 0, 0, 10, 0x7FFFFFFF00000000ull, 0},
      // With the high fields present, 0xFFFFFFFF is an ordinary low part.
      {FileFlag::LargeSizes, 0xFFFFFFFF, 0xFFFFFFFF, 2, 1, 0x2FFFFFFFFull, 0x1FFFFFFFFull, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    FileFields f;
    // LongBlock is always set, so dataAreaSize has to equal the full packed size, which the last
    // check confirms.
    f.flags = u16(FileFlag::LongBlock | c.flags);
    f.packLow = c.packLow;
    f.unpLow = c.unpLow;
    f.packHigh = c.packHigh;
    f.unpHigh = c.unpHigh;
    const Bytes bytes = fileHeader(FileBlockType, f).finish();
    FileBlock b;
    ASSERT_EQ(parseFileBlock(bytes.data(), bytes.size(), b), ParseStatus::Ok);
    // Third case: pack = (2 << 32) | 0xFFFFFFFF = 0x2FFFFFFFF. In the unknown-size case UnpSizeLow
    // is rewritten to 0, which the unpLowAfter column checks.
    EXPECT_EQ(b.packSize, c.pack);
    EXPECT_EQ(b.unpSize, c.unp);
    EXPECT_EQ(b.UnpSizeLow, c.unpLowAfter);
    EXPECT_EQ(b.dataAreaSize, c.pack);
  }
}

TEST(BlockFormat, DirectoryTest) {
  struct Case {
    u16 flags;
    u8 unpVersion;
    u32 attributes;
    bool folder;
  } cases[] = {
      {0x00E0, 29, 0x10, true},  {0x0060, 29, 0x10, false},
      {0x00A0, 29, 0x20, false}, {0x0000, 15, 0x10, true},  // old versions mark folders only by the attribute
      {0x0000, 15, 0x20, false}, {0x0000, 20, 0x10, false},
  };
  // At version 29, 0x60 and 0xA0 both fail and only 0xE0 passes, so all three bits must be set.
  // The 0x10 attribute alone makes a folder at version 15 but not at version 20.
  for (const Case& c : cases) {
    FileFields f;
    f.flags = c.flags;
    f.unpVersion = c.unpVersion;
    f.attributes = c.attributes;
    const Bytes bytes = fileHeader(FileBlockType, f).finish();
    FileBlock b;
    ASSERT_EQ(parseFileBlock(bytes.data(), bytes.size(), b), ParseStatus::Ok);
    EXPECT_EQ(isDirectory(b), c.folder) << std::hex << c.flags << " " << int(c.unpVersion);
  }
}

TEST(BlockFormat, ServiceData) {
  struct Case {
    u16 flags;
    std::string name;
    std::string tail;  // bytes after the name
    std::string data;
    bool salt;
  } cases[] = {
      {0, "CMT", "", "", false},                                             // HeaderSize 35: no service data
      {FileFlag::HasSalt, "STM", raw("A\0") + SaltBytes, raw("A\0"), true},  // HeaderSize 45
      {0, "STM", raw("s\0t\0"), raw("s\0t\0"), false},
      // The high size fields are not service data.
      {FileFlag::LargeSizes | FileFlag::HasSalt, "STM", "abcd" + SaltBytes, "abcd", true},
      // An extended time on a service block is not parsed: its bytes count as service data.
      {FileFlag::HasExtendedTime, "ACL", raw("\x00\x80"), raw("\x00\x80"), false},
  };
  for (const Case& c : cases) {
    FileFields f;
    f.flags = u16(FileFlag::LongBlock | c.flags);
    f.name = c.name;
    const Bytes bytes = fileHeader(ServiceBlockType, f).put(c.tail).finish();
    auto b = std::make_unique<ServiceBlock>();
    ASSERT_EQ(parseServiceBlock(bytes.data(), bytes.size(), *b), ParseStatus::Ok) << c.name;
    EXPECT_TRUE(headerCrcMatches(bytes.data(), bytes.size(), *b));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->ServiceData), b->serviceDataSize), c.data);
    // The length comes from the sizes alone: HeaderSize minus 32 fixed bytes, minus the name,
    // minus 8 for the high sizes and 8 for the salt when those are flagged. For the salted "A\0"
    // case that is 45 - 32 - 3 - 8 = 2, and for the LargeSizes case it is 55 - 32 - 8 - 3 - 8 = 4.
    EXPECT_EQ(serviceDataLength(b->Flags, b->HeaderSize, b->NameSize), c.data.size());
    EXPECT_STREQ(b->Name, c.name.c_str());
    if (c.salt) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->Salt), 8), SaltBytes);
    }
    // Even with HasExtendedTime set, a service block leaves every extended time empty.
    for (int i = CreationTime; i <= ArchivingTime; i++) EXPECT_EQ(b->times[i].year, 0);
  }
  FileFields cmt;
  cmt.name = "CMT";
  // 32 fixed bytes plus the 3-byte name.
  EXPECT_EQ(fileHeader(ServiceBlockType, cmt).finish().size(), 35u);
}

TEST(BlockFormat, MainBlockVariants) {
  // Encryption version byte.
  const Bytes v =
      HeaderBuilder(MainBlockType, MainFlag::HasEncryptVersion).put16(0).put32(0).put8(36).finish();
  MainBlock m;
  ASSERT_EQ(parseMainBlock(v.data(), v.size(), m), ParseStatus::Ok);
  // The 13-byte main block plus the one version byte.
  EXPECT_EQ(m.HeaderSize, 14);
  EXPECT_EQ(m.EncryptVersion, 36);
  EXPECT_TRUE(headerCrcMatches(v.data(), v.size(), m));

  // An embedded old comment: 13 bytes are parsed and checked, the block spans 100.
  for (u16 extra : {u16(0), MainFlag::HasEncryptVersion}) {
    Bytes c = HeaderBuilder(MainBlockType, u16(MainFlag::OldComment | extra))
                  .put16(0x1111)
                  .put32(0x22222222)
                  .finish(100, MainBlockSize);
    // The CRC was computed over MainBlockSize bytes only, so this change must not affect the
    // match.
    c[60] ^= 0xFF;  // outside the checked range
    BlockHeader prefix;
    ASSERT_EQ(parseBlockPrefix(c.data(), 7, prefix), ParseStatus::Ok);
    // For this prefix only 13 bytes need to be held, although HeaderSize is 100.
    EXPECT_EQ(headerBytesToRead(prefix), size_t(MainBlockSize));
    ASSERT_EQ(parseMainBlock(c.data(), MainBlockSize, m), ParseStatus::Ok);
    EXPECT_EQ(m.Reserved1, 0x1111);
    EXPECT_EQ(m.Reserved2, 0x22222222u);
    // In the pass where HasEncryptVersion is also set, the version byte is still not read, because
    // only the 13 bytes are parsed.
    EXPECT_EQ(m.EncryptVersion, 0);
    EXPECT_EQ(m.crcEnd, MainBlockSize);
    EXPECT_TRUE(headerCrcMatches(c.data(), MainBlockSize, m));
    u64 next = 0;
    ASSERT_TRUE(nextBlockPosition(7, m, false, next));
    // The skip uses the declared HeaderSize, not the bytes parsed: 7 + 100.
    EXPECT_EQ(next, 107u);
  }

  // The old-style comment block itself: 13 bytes read, whatever its size says.
  const Bytes ob = HeaderBuilder(CommentBlockType, 0).put16(0).put32(0).finish(40, MainBlockSize);
  BlockHeader o;
  // Only MainBlockSize bytes are passed, which is enough for the parser to succeed.
  ASSERT_EQ(parseOtherBlock(ob.data(), MainBlockSize, o), ParseStatus::Ok);
  EXPECT_EQ(o.crcEnd, MainBlockSize);
  u64 next = 0;
  ASSERT_TRUE(nextBlockPosition(20, o, false, next));
  // 20 + 40 from the declared size.
  EXPECT_EQ(next, 60u);
}

TEST(BlockFormat, EndBlockReservedFields) {
  const Bytes b =
      HeaderBuilder(EndBlockType, EndFlag::NextVolume | EndFlag::HasReserved1 | EndFlag::HasReserved2)
          .put32(0x12345678)
          .put16(0x9ABC)
          .finish();
  EndBlock e;
  ASSERT_EQ(parseEndBlock(b.data(), b.size(), e), ParseStatus::Ok);
  // 7 prefix + 4 for Reserved1 + 2 for Reserved2, read in that order.
  EXPECT_EQ(e.HeaderSize, 13);
  EXPECT_EQ(e.Reserved1, 0x12345678u);
  EXPECT_EQ(e.Reserved2, 0x9ABC);
  EXPECT_TRUE(e.Flags & EndFlag::NextVolume);
  EXPECT_TRUE(headerCrcMatches(b.data(), b.size(), e));
}

TEST(BlockFormat, ExtendedTime) {
  struct Case {
    u16 timeFlags;
    std::string payload;
    int index;
    int second;
    u32 remainder;
  } cases[] = {
      {0x8000, "", ModificationTime, 22, 0},
      {0x9000, "\xAB", ModificationTime, 22, 0xAB0000},
      {0xA000, "\x12\x34", ModificationTime, 22, 0x341200},
      {0xB000, "\x01\x02\x03", ModificationTime, 22, 0x030201},
      {0xC000, "", ModificationTime, 23, 0},  // one second added
      // The other times start with their own MS-DOS base, here 2000-01-01 00:00:00.
      {0x0F00, raw("\x00\x00\x21\x28\x01\x02\x03"), CreationTime, 1, 0x030201},
      {0x0080, raw("\x00\x00\x21\x28"), AccessTime, 0, 0},
      {0x000D, raw("\x00\x00\x21\x28\x7F"), ArchivingTime, 1, 0x7F0000},
  };
  // Each 4-bit group of the time flags describes one time: modification in the top group, then
  // creation, access and archiving. Bit 8 marks the time present, bit 4 adds a second, and the low
  // two bits count extra bytes. Those bytes fill the remainder with the first byte at shift 8 * (3
  // - count): 0xAB alone gives 0xAB0000, and 0x12 0x34 give 0x341200. Only the modification time
  // takes its base from the fixed part.
  for (const Case& c : cases) {
    FileFields f;
    f.flags = FileFlag::LongBlock | FileFlag::HasExtendedTime | FileFlag::ShortCrc;
    // The 42-byte default header plus the 2 flag bytes plus the payload.
    const size_t fieldsEnd = fileHeader(FileBlockType, f).size() + 2 + c.payload.size();
    // Trailing bytes behind the time are outside the short CRC.
    const Bytes bytes =
        fileHeader(FileBlockType, f).put16(c.timeFlags).put(c.payload).finish(fieldsEnd + 3, fieldsEnd);
    FileBlock b;
    ASSERT_EQ(parseFileBlock(bytes.data(), bytes.size(), b), ParseStatus::Ok) << std::hex << c.timeFlags;
    // With ShortCrc, crcEnd is where the time fields end, so the 3 trailing pad bytes are left
    // out.
    EXPECT_EQ(b.crcEnd, fieldsEnd);
    EXPECT_TRUE(headerCrcMatches(bytes.data(), bytes.size(), b));
    const TimeRecord& t = b.times[c.index];
    EXPECT_EQ(t.year, c.index == ModificationTime ? 2009 : 2000) << std::hex << c.timeFlags;
    EXPECT_EQ(t.second, c.second) << std::hex << c.timeFlags;
    EXPECT_EQ(t.remainder, c.remainder) << std::hex << c.timeFlags;
    for (int i = CreationTime; i <= ArchivingTime; i++) {
      if (i == c.index) continue;
      EXPECT_EQ(b.times[i].year, 0) << std::hex << c.timeFlags << " " << i;
    }
  }
}

TEST(BlockFormat, ShortCrcRange) {
  struct Case {
    u16 flags;
    bool trailerCounts;
  } cases[] = {{0, true}, {FileFlag::ShortCrc, false}};
  for (const Case& c : cases) {
    FileFields f;
    f.flags = u16(FileFlag::LongBlock | FileFlag::HasSalt | c.flags);
    HeaderBuilder h = fileHeader(FileBlockType, f).put(SaltBytes);
    // 42 + 8 salt = 50; finish then pads to 54.
    const size_t fieldsEnd = h.size();
    Bytes bytes = h.finish(fieldsEnd + 4, (c.flags & FileFlag::ShortCrc) ? fieldsEnd : 0);
    FileBlock b;
    ASSERT_EQ(parseFileBlock(bytes.data(), bytes.size(), b), ParseStatus::Ok);
    EXPECT_TRUE(headerCrcMatches(bytes.data(), bytes.size(), b));
    bytes.back() ^= 1;
    // The last pad byte is checked only without ShortCrc.
    EXPECT_EQ(headerCrcMatches(bytes.data(), bytes.size(), b), !c.trailerCounts);
    bytes[fieldsEnd - 1] ^= 1;  // the last salt byte is always covered
    EXPECT_FALSE(headerCrcMatches(bytes.data(), bytes.size(), b));
  }
}

// Parses bytes as the block type its prefix names.
ParseStatus parseAny(const u8* buf, size_t available, BlockHeader** header) {
  // One static object per type lives beyond the call, so *header stays valid after return but is
  // overwritten by the next parse of the same type. Callers read it before parsing again.
  static MainBlock main;
  static FileBlock file;
  static ServiceBlock service;
  static EndBlock end;
  static BlockHeader other;
  BlockHeader prefix;
  // A failure in the prefix is returned before *header is set.
  ParseStatus status = parseBlockPrefix(buf, available, prefix);
  if (status != ParseStatus::Ok) return status;
  switch (prefix.BlockType) {
    case MainBlockType:
      *header = &main;
      return parseMainBlock(buf, available, main);
    case FileBlockType:
      *header = &file;
      return parseFileBlock(buf, available, file);
    case ServiceBlockType:
      *header = &service;
      return parseServiceBlock(buf, available, service);
    case EndBlockType:
      *header = &end;
      return parseEndBlock(buf, available, end);
    default:
      *header = &other;
      return parseOtherBlock(buf, available, other);
  }
}

TEST(BlockFormat, Corrupt) {
  FileFields plain;
  FileFields salted;
  salted.flags = FileFlag::HasSalt;
  FileFields timed;
  timed.flags = FileFlag::HasExtendedTime;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"header size below 7", HeaderBuilder(EndBlockType, 0).finish(6)},
      {"main too short", HeaderBuilder(MainBlockType, 0).put16(0).finish()},
      {"main without room for EncryptVersion",
       HeaderBuilder(MainBlockType, MainFlag::HasEncryptVersion).put16(0).put32(0).finish()},
      {"end without room for Reserved1", HeaderBuilder(EndBlockType, EndFlag::HasReserved1).finish()},
      {"long block without room for DataSize", HeaderBuilder(0x77, LongBlock).put16(0).finish()},
      {"file shorter than its fixed part", HeaderBuilder(FileBlockType, 0).put32(0).finish()},
      {"name past the header", fileHeader(FileBlockType, plain).finish(40)},
      {"salt past the header", fileHeader(FileBlockType, salted).put("1234").finish()},
      {"time flags past the header", fileHeader(FileBlockType, timed).put8(0).finish()},
      {"time bytes past the header",
       fileHeader(FileBlockType, timed).put16(0x0B00).put32(0).put8(1).finish()},
      {"service name past the header", fileHeader(ServiceBlockType, plain).finish(36)},
      {"service salt past the header", fileHeader(ServiceBlockType, salted).put("1234").finish()},
      {"high sizes past the header",
       HeaderBuilder(FileBlockType, FileFlag::LargeSizes).put(std::string(27, 0)).finish()},
  };
  // Each case hands over its full byte count, so a field that falls outside the declared
  // HeaderSize must be reported as Corrupt, not Truncated. For example, "long block without room
  // for DataSize" declares 9 bytes where 11 are needed.
  for (const Case& c : cases) {
    BlockHeader* h = nullptr;
    EXPECT_EQ(parseAny(c.bytes.data(), c.bytes.size(), &h), ParseStatus::Corrupt) << c.what;
  }
  // A declared size below the 7-byte prefix is also refused by nextBlockPosition.
  BlockHeader h{};
  h.HeaderSize = 6;
  u64 next = 0;
  EXPECT_FALSE(nextBlockPosition(0, h, false, next));
}

TEST(BlockFormat, TruncatedAtEveryLength) {
  FileFields full;
  full.flags = FileFlag::LongBlock | FileFlag::LargeSizes | FileFlag::UnicodeName | FileFlag::HasSalt |
               FileFlag::HasExtendedTime;
  full.name = std::string("n\0\x01\x02", 4);
  FileFields service;
  service.flags = FileFlag::HasSalt;
  service.name = "STM";
  // The full file sample sets time flags 0xFFFF: every time is present, each adds a second and
  // each carries 3 extra bytes. The three later times each also carry a 4-byte DOS base.
  const Bytes samples[] = {
      HeaderBuilder(MainBlockType, MainFlag::HasEncryptVersion).put16(0).put32(0).put8(29).finish(),
      HeaderBuilder(MainBlockType, MainFlag::OldComment).put16(0).put32(0).finish(64, MainBlockSize),
      fileHeader(FileBlockType, full)
          .put(SaltBytes)
          .put16(0xFFFF)
          .put("\x01\x02\x03")
          .put32(DosTime)
          .put("\x01\x02\x03")
          .put32(DosTime)
          .put("\x01\x02\x03")
          .put32(DosTime)
          .put("\x01\x02\x03")
          .finish(),
      fileHeader(ServiceBlockType, service).put("ab").put(SaltBytes).finish(),
      HeaderBuilder(EndBlockType, EndFlag::HasReserved1 | EndFlag::HasReserved2).put32(1).put16(2).finish(),
      HeaderBuilder(0x77, LongBlock).put32(99).finish(),
  };
  for (const Bytes& sample : samples) {
    BlockHeader prefix;
    ASSERT_EQ(parseBlockPrefix(sample.data(), sample.size(), prefix), ParseStatus::Ok);
    // For the old-comment main block this is 13 of its 64 bytes, so lengths 13 to 64 must all
    // parse Ok, with the CRC checked over 13 bytes.
    const size_t needed = headerBytesToRead(prefix);
    for (size_t n = 0; n <= sample.size(); n++) {
      // An exact-size heap copy, so that any read past n is caught by the sanitizer.
      std::unique_ptr<u8[]> copy(new u8[n + (n == 0)]);
      memcpy(copy.get(), sample.data(), n);
      BlockHeader* h = nullptr;
      const ParseStatus status = parseAny(copy.get(), n, &h);
      // This also covers n below 7, where even the prefix is incomplete.
      if (n < needed) {
        EXPECT_EQ(status, ParseStatus::Truncated) << int(prefix.BlockType) << " at " << n;
      } else {
        ASSERT_EQ(status, ParseStatus::Ok) << int(prefix.BlockType) << " at " << n;
        EXPECT_TRUE(headerCrcMatches(copy.get(), n, *h)) << int(prefix.BlockType);
      }
    }
  }
}

// A prefix whose short form (a main block with an old-style comment, a type 0x75
// block) lets the caller hold fewer bytes than HeaderSize: the parsers of the
// other types must not read beyond those bytes either. Found by the block parser
// fuzz target (tests/fuzz/findings/block_parsers/short-form-overread).
TEST(BlockFormat, ParsersOfOtherTypesStayWithinAShortFormHeader) {
  // Both samples declare 0x7373 bytes, but their prefix asks for only MainBlockSize; the first
  // also sets extra flag bits 0x7000.
  const Bytes samples[] = {
      HeaderBuilder(MainBlockType, MainFlag::OldComment | 0x7000)
          .put16(0)
          .put32(0)
          .finish(0x7373, MainBlockSize),
      HeaderBuilder(CommentBlockType, 0).put("xyzzyz").finish(0x7373, MainBlockSize),
  };
  for (const Bytes& sample : samples) {
    BlockHeader prefix;
    ASSERT_EQ(parseBlockPrefix(sample.data(), sample.size(), prefix), ParseStatus::Ok);
    const size_t held = headerBytesToRead(prefix);
    ASSERT_EQ(held, size_t(MainBlockSize));
    // An exact-size heap copy, so that any read past it is caught by the sanitizer.
    std::unique_ptr<u8[]> copy(new u8[held]);
    memcpy(copy.get(), sample.data(), held);
    auto file = std::make_unique<FileBlock>();
    auto service = std::make_unique<ServiceBlock>();
    EndBlock end;
    // 13 bytes are shorter than a file or service fixed part, so neither parser may report Ok.
    EXPECT_NE(parseFileBlock(copy.get(), held, *file), ParseStatus::Ok) << int(prefix.BlockType);
    EXPECT_NE(parseServiceBlock(copy.get(), held, *service), ParseStatus::Ok) << int(prefix.BlockType);
    // The result is not compared; this call checks only that the end-block parser stays inside the
    // 13 held bytes.
    parseEndBlock(copy.get(), held, end);
  }
}

TEST(BlockFormat, NextBlockPosition) {
  // The object is zero-initialised, so only the size and the data area matter to
  // nextBlockPosition.
  auto header = [](u16 size, u64 data) {
    BlockHeader h{};
    h.HeaderSize = size;
    h.dataAreaSize = data;
    return h;
  };
  struct Case {
    u64 start;
    BlockHeader h;
    bool encrypted;
    bool ok;
    u64 next;
  } cases[] = {
      {7, header(13, 0), false, true, 20},          {20, header(46, 1234), false, true, 1300},
      {20, header(13, 0), true, true, 20 + 8 + 16},  // salt, then 16-byte units
      {20, header(32, 0), true, true, 20 + 8 + 32}, {20, header(46, 100), true, true, 20 + 8 + 48 + 100},
      {0, header(7, ~0ull), false, false, 0},       {~0ull - 10, header(13, 0), false, false, 0},
  };
  // When encrypted, the 8-byte salt is added and the header is rounded up to 16 bytes: 13 becomes
  // 16, 32 stays 32 and 46 becomes 48, then the data follows. A data size of ~0 or a start near
  // the top of u64 must fail rather than wrap around.
  for (const Case& c : cases) {
    u64 next = 0;
    EXPECT_EQ(nextBlockPosition(c.start, c.h, c.encrypted, next), c.ok) << c.h.HeaderSize;
    if (c.ok) {
      EXPECT_EQ(next, c.next) << c.h.HeaderSize;
    }
  }

  // What each kind of block says about the data that follows it.
  struct Sized {
    Bytes bytes;
    u64 data;
  } sized[] = {
      {HeaderBuilder(0x77, LongBlock).put32(100).finish(), 100},
      {HeaderBuilder(0x77, 0).put32(100).finish(), 0},
      {HeaderBuilder(EndBlockType, LongBlock | 0x4000).finish(), 0},
      {HeaderBuilder(MainBlockType, LongBlock).put16(0).put32(100).finish(), 0},
      {fileHeader(ServiceBlockType, FileFields()).finish(), 1234},
  };
  // An unknown type 0x77 takes its data size only when LongBlock is set, while end and main blocks
  // report 0 even with LongBlock. A default service block reports its packLow of 1234.
  for (const Sized& s : sized) {
    BlockHeader* h = nullptr;
    ASSERT_EQ(parseAny(s.bytes.data(), s.bytes.size(), &h), ParseStatus::Ok);
    EXPECT_EQ(h->dataAreaSize, s.data) << int(h->BlockType);
  }
}

// An archive of marker, main block, a file with data, a comment and an end block is
// walked from header to header by arithmetic alone.
TEST(BlockFormat, WalkTheChain) {
  Bytes archive = markerBytes();
  auto append = [&archive](const Bytes& b) { archive.insert(archive.end(), b.begin(), b.end()); };
  // Expected positions: 7, 20 (13-byte main), 67 (42 + 5 data), 105 (35 + 3 data) and 112 (7-byte
  // end block).
  append(HeaderBuilder(MainBlockType, 0).put16(0).put32(0).finish());
  FileFields file;
  file.packLow = 5;
  append(fileHeader(FileBlockType, file).finish());
  append(Bytes(5, 0xAA));
  FileFields comment;
  comment.name = "CMT";
  comment.packLow = 3;
  append(fileHeader(ServiceBlockType, comment).finish());
  append(Bytes(3, 0xBB));
  // The same end-block bytes as in WorkedExamples.
  append({0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00});

  std::vector<u8> types;
  u64 pos = MarkerSize;
  while (pos < archive.size()) {
    BlockHeader* h = nullptr;
    ASSERT_EQ(parseAny(archive.data() + pos, archive.size() - pos, &h), ParseStatus::Ok);
    EXPECT_TRUE(headerCrcMatches(archive.data() + pos, archive.size() - pos, *h));
    types.push_back(h->BlockType);
    ASSERT_TRUE(nextBlockPosition(pos, *h, false, pos));
  }
  // The last step must land exactly on the archive size, 112 bytes, with nothing left over.
  EXPECT_EQ(pos, archive.size());
  EXPECT_EQ(types, (std::vector<u8>{MainBlockType, FileBlockType, ServiceBlockType, EndBlockType}));
}

}  // namespace
}  // namespace zoq
