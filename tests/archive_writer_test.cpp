/*
 * Tests the archive writer end to end: it writes archives into a scratch folder and reads them
 * back with the reader-side parsers, so that header CRCs, name forms, times, attributes, comments,
 * encryption and compression choices are checked the way a reader would see them. parseArchive
 * walks from the marker through the main block and the block chain, decrypting hidden headers with
 * the password and each block's salt. readName and decryptEntry turn parsed blocks back into names
 * and plain data. The fixture gives each test a fresh scratch folder with one target path, and
 * SourceTreeTest adds a small folder tree that is scanned with SourceTree and packed the way the
 * command line does it. Writers are used in the order create, add entries, then finish or abandon,
 * and a writer dropped unfinished must leave the target as it was.
 */
#include "pack/archive_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/block_format.h"
#include "crypt/crc32.h"
#include "crypt/password_cipher.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/block_writer.h"
#include "pack/comment_text.h"
#include "pack/existing_archive.h"
#include "pack/name_field.h"
#include "pack/source_tree.h"
#include "packed_decode.h"
#include "packed_name_reference.h"
#include "test_env.h"
#include "unpack/lz_decoder.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;
namespace fs = std::filesystem;

// FILETIME counts 100-ns ticks, so one second is ten million of them.
constexpr u64 TicksPerSecond = 10000000;
// Tick count of the Unix epoch on the FILETIME scale; adding it turns Unix seconds into the
// FILETIME values that the writer takes and the parsers return.
constexpr u64 UnixEpochTicks = 116444736000000000ull;
// For example, unixToFileTime(1, 5) gives 116444736000000000 + 10000000 + 5 = 116444736010000005.
u64 unixToFileTime(u64 seconds, u64 ticks = 0) {
  return UnixEpochTicks + seconds * TicksPerSecond + ticks;
}

// Reads the whole file as raw bytes, with no newline translation, so it can be compared byte for
// byte.
Bytes readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's content with the string's bytes, creating the file if needed.
void writeAll(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// One file or folder entry as the parsers of the reader side see it.
struct Parsed {
  // Held through a unique_ptr so that Parsed can be moved into the entries vector without copying
  // the block.
  std::unique_ptr<FileBlock> block{new FileBlock()};
  // The entry's stored bytes, packSize of them, exactly as they follow the header, so they are
  // still packed or encrypted.
  Bytes data;
};

// What a reader walking the block chain finds; every header CRC is checked on the way.
struct ParsedArchive {
  // Offset of the marker in the file; it is nonzero only when something such as an installer
  // module comes before it.
  size_t start = 0;
  MainBlock main{};
  // Set only when a service block comes before every file block; a second one is rejected.
  std::unique_ptr<ServiceBlock> comment;
  Bytes commentData;
  std::vector<Parsed> entries;
  // Becomes true only once an end block with a matching CRC has been read; parseArchive fails
  // without one.
  bool ended = false;
};

// With encrypted headers every block behind the main block is an 8-byte salt and the
// header in whole 16-byte units, decrypted here with the password and that salt.
::testing::AssertionResult parseArchive(const Bytes& file, ParsedArchive& out,
                                        const char* password = nullptr) {
  size_t pos = 0;
  while (pos + MarkerSize <= file.size() && !isArchiveMarker(file.data() + pos)) pos++;
  if (pos + MarkerSize > file.size()) return ::testing::AssertionFailure() << "no marker";
  out.start = pos;
  pos += MarkerSize;
  const u8* p = file.data() + pos;
  // The main block follows the marker directly and is read in plain, which is why its flags can
  // tell whether the blocks behind it are encrypted.
  if (parseMainBlock(p, file.size() - pos, out.main) != ParseStatus::Ok)
    return ::testing::AssertionFailure() << "main";
  if (!headerCrcMatches(p, file.size() - pos, out.main)) return ::testing::AssertionFailure() << "main CRC";
  pos += out.main.HeaderSize;
  const bool encrypted = (out.main.Flags & MainFlag::HeadersEncrypted) != 0;
  // Hidden headers cannot be walked without a password, so this is reported as a failure rather
  // than as an empty archive.
  if (encrypted && password == nullptr) return ::testing::AssertionFailure() << "encrypted headers";
  Bytes plain;
  while (pos < file.size()) {
    p = file.data() + pos;
    size_t avail = file.size() - pos;
    size_t headerArea = 0;  // bytes of the salt and the padding around the header
    if (encrypted) {
      if (avail < 8 + 16) return ::testing::AssertionFailure() << "encrypted header cut at " << pos;
      const u8* salt = p;
      // Each call decrypts the first n bytes after the salt into plain with a freshly keyed
      // cipher, so the second, longer call starts again at the header's first byte.
      auto decrypt = [&](size_t n) {
        plain.assign(p + 8, p + 8 + n);
        PasswordCipher cipher;
        cipher.setKey(password, salt, out.main.EncryptVersion >= 36, false);
        cipher.decrypt(plain.data(), int(n));
      };
      // One 16-byte unit is enough to reach the size field, which must be known before the full
      // padded length can be decrypted.
      decrypt(16);
      // Header size, read little-endian from bytes 5 and 6 of the decrypted header.
      const size_t size = plain[5] | (plain[6] << 8);
      // Rounds up to whole units: a 45-byte header takes 48 bytes, so headerArea becomes 8 + 48 -
      // 45 = 11 bytes of salt and padding to skip.
      const size_t padded = (size + 15) / 16 * 16;
      // A zero size would leave no unit to decrypt, and a padded header running past the end of
      // the file is reported as cut.
      if (padded == 0 || avail < 8 + padded)
        return ::testing::AssertionFailure() << "encrypted header cut at " << pos;
      decrypt(padded);
      // The writer must fill the unused tail of the last unit with zeros.
      for (size_t i = size; i < padded; i++)
        if (plain[i] != 0) return ::testing::AssertionFailure() << "padding not zero at " << pos;
      headerArea = 8 + padded - size;
      // From here on, p and avail point into the decrypted copy, so the parsers below work the
      // same way for plain and hidden headers.
      p = plain.data();
      avail = size;
    }
    BlockHeader prefix;
    if (parseBlockPrefix(p, avail, prefix) != ParseStatus::Ok)
      return ::testing::AssertionFailure() << "prefix at " << pos;
    // The end block stops the walk, but pos still moves past it so that trailing bytes can be
    // caught below.
    if (prefix.BlockType == EndBlockType) {
      EndBlock end;
      if (parseEndBlock(p, avail, end) != ParseStatus::Ok || !headerCrcMatches(p, avail, end))
        return ::testing::AssertionFailure() << "end block";
      out.ended = true;
      pos += end.HeaderSize + headerArea;
      break;
    }
    if (prefix.BlockType == ServiceBlockType) {
      // A comment must come before every file block and may appear only once.
      if (!out.entries.empty() || out.comment)
        return ::testing::AssertionFailure() << "service block out of place";
      out.comment.reset(new ServiceBlock());
      if (parseServiceBlock(p, avail, *out.comment) != ParseStatus::Ok ||
          !headerCrcMatches(p, avail, *out.comment))
        return ::testing::AssertionFailure() << "service block";
      pos += out.comment->HeaderSize + headerArea;
      // The comment's stored bytes follow its header, and headerArea has already stepped over any
      // salt and padding.
      out.commentData.assign(file.begin() + long(pos), file.begin() + long(pos + out.comment->packSize));
      pos += out.comment->packSize;
      continue;
    }
    // Any other block type fails the parse, so the writer may emit only main, service, file and
    // end blocks.
    if (prefix.BlockType != FileBlockType)
      return ::testing::AssertionFailure() << "unexpected type " << int(prefix.BlockType);
    Parsed e;
    if (parseFileBlock(p, avail, *e.block) != ParseStatus::Ok)
      return ::testing::AssertionFailure() << "file block at " << pos;
    if (!headerCrcMatches(p, avail, *e.block))
      return ::testing::AssertionFailure() << "file block CRC at " << pos;
    pos += e.block->HeaderSize + headerArea;
    // An entry's data must fit within the file.
    if (pos + e.block->packSize > file.size()) return ::testing::AssertionFailure() << "data past the end";
    e.data.assign(file.begin() + long(pos), file.begin() + long(pos + e.block->packSize));
    pos += e.block->packSize;
    out.entries.push_back(std::move(e));
  }
  if (!out.ended) return ::testing::AssertionFailure() << "no end block";
  // Anything after the end block is rejected, so the writer must end the archive exactly there.
  if (pos != file.size()) return ::testing::AssertionFailure() << "bytes after the end block";
  return ::testing::AssertionSuccess();
}

// The UTF-16 name a reader gets from a parsed block by the format's rules.
std::u16string readName(const FileBlock& b) {
  // Three forms are handled: without the Unicode flag, the OEM bytes are widened one per
  // character; a UTF-8 field is converted; any other Unicode field is decoded from its packed part
  // against the OEM part.
  std::u16string name;
  if (!(b.Flags & FileFlag::UnicodeName)) {
    // Each byte becomes one code unit unchanged, with no code page applied.
    for (size_t i = 0; i < b.oemNameLength; i++) name.push_back(char16_t(b.nameField[i]));
    return name;
  }
  if (nameIsUtf8(b)) {
    // The converted name is held in a PathSize buffer and taken up to its first null.
    std::vector<wchar16> wide(PathSize);
    utf8ToWide(reinterpret_cast<const char*>(b.nameField), wide.data(), PathSize);
    return std::u16string(wide.data());
  }
  // The packed form refers back to the OEM bytes, so both parts are passed to the decoder.
  const Bytes oem(b.nameField, b.nameField + b.oemNameLength);
  const Bytes packed(packedUnicodeName(b), packedUnicodeName(b) + packedUnicodeNameSize(b));
  return decodePackedReference(oem, packed);
}

// Each test gets its own scratch folder; target() and targetWide() name the same out.zoq in it,
// the wide form joined with a forward slash for the writer.
class ArchiveWriterTest : public ::testing::Test {
 protected:
  ScratchFolder scratch{"zoq-writer"};
  fs::path target() const { return scratch.path / "out.zoq"; }
  std::u16string targetWide() const { return scratch.path.u16string() + u"/out.zoq"; }
};

// Writes a folder, a file and an empty file, then checks that the parsers read back names, flags,
// attributes, sizes, CRCs, data and times to the 100 ns.
TEST_F(ArchiveWriterTest, EntriesReadBackThroughTheParsers) {
  WriterOptions options;
  ArchiveWriter w;
  // Only the wide target name is passed to create; its first argument stays null throughout these
  // tests.
  ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options)) << w.errorText();
  const std::string text = "hello, world\n";
  EntryInfo folder;
  // The trailing slash must not survive: the parsed name is plain docs.
  folder.name = u"docs/";
  folder.isFolder = true;
  folder.modificationTime = unixToFileTime(1700000001, 1234567);  // odd second, 100-ns ticks
  ASSERT_TRUE(w.addFolder(folder));
  EntryInfo file;
  file.name = u"docs/readme.txt";
  // The volume-label bit is set on purpose, because the writer must drop it, as checked below.
  file.attributes = sys::AttrReadOnly | sys::AttrArchive | sys::AttrVolumeLabel;
  // Half a second past an even second, so this time also needs the extended field.
  file.modificationTime = unixToFileTime(1700000000, 5000000);
  // A single extra tick checks that the creation time keeps its full 100-ns precision.
  file.creationTime = unixToFileTime(1600000000, 1);
  file.accessTime = unixToFileTime(1700000500);
  ASSERT_TRUE(w.addData(file, text.data(), text.size()));
  EntryInfo empty;
  empty.name = u"empty";
  empty.modificationTime = unixToFileTime(1700000000);
  ASSERT_TRUE(w.addData(empty, "", 0));
  // Until finish, the data goes to a temporary file beside the target, and the target itself does
  // not exist yet.
  EXPECT_TRUE(fs::exists(fs::path(std::u16string(w.temporaryWideName()))));
  EXPECT_FALSE(fs::exists(target()));
  ASSERT_TRUE(w.finish()) << w.errorText();
  // All three adds count, the folder and the empty file included.
  EXPECT_EQ(w.entryCount(), 3u);

  const Bytes bytes = readAll(target());
  ParsedArchive a;
  ASSERT_TRUE(parseArchive(bytes, a));
  // With no installer module, the marker begins the file.
  EXPECT_EQ(a.start, 0u);
  // The plain main block of the format's own example.
  EXPECT_EQ(Bytes(bytes.begin() + 7, bytes.begin() + 20),
            (Bytes{0xCF, 0x90, 0x73, 0, 0, 0x0D, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(a.comment);
  ASSERT_EQ(a.entries.size(), 3u);

  const FileBlock& d = *a.entries[0].block;
  EXPECT_EQ(readName(d), u"docs");
  EXPECT_TRUE(isDirectory(d));
  EXPECT_EQ(d.Attributes, sys::AttrDirectory);
  // A folder stores no data bytes.
  EXPECT_EQ(d.packSize, 0u);

  const FileBlock& f = *a.entries[1].block;
  // The forward slash of the given name is stored as a backslash.
  EXPECT_EQ(readName(f), u"docs\\readme.txt");
  EXPECT_EQ(f.Flags, FileFlag::LongBlock | FileFlag::HasExtendedTime);
  EXPECT_EQ(f.HostOS, 2);
  EXPECT_EQ(f.UnpVersion, 29);
  EXPECT_EQ(f.Method, 0x30);
  EXPECT_EQ(f.Attributes, sys::AttrReadOnly | sys::AttrArchive);  // never the volume-label bit
  EXPECT_EQ(f.packSize, text.size());
  EXPECT_EQ(f.unpSize, text.size());
  // The CRC covers the unpacked content; with plain storing, it equals the CRC of the stored
  // bytes.
  EXPECT_EQ(f.FileCrc, crc32(text.data(), text.size()));
  EXPECT_EQ(std::string(a.entries[1].data.begin(), a.entries[1].data.end()), text);
  // Times come back to the 100 ns; the access time is left out by default.
  EXPECT_EQ(d.times[ModificationTime].toFileTime64(), folder.modificationTime);
  EXPECT_EQ(f.times[ModificationTime].toFileTime64(), file.modificationTime);
  EXPECT_EQ(f.times[CreationTime].toFileTime64(), file.creationTime);
  // A zero year is how a time that was not stored reads back.
  EXPECT_EQ(f.times[AccessTime].year, 0);

  // An even second without a fraction needs no extended field.
  const FileBlock& e = *a.entries[2].block;
  EXPECT_FALSE(e.Flags & FileFlag::HasExtendedTime);
  EXPECT_EQ(e.times[ModificationTime].toFileTime64(), empty.modificationTime);
  // The CRC32 of zero bytes is zero.
  EXPECT_EQ(e.FileCrc, 0u);
}

// Data of an encrypted entry as the format stores it, decrypted with the password
// and the entry's salt; the padding of the last unit is checked to be zeros.
std::string decryptEntry(const FileBlock& b, const Bytes& stored, const char* password) {
  // Stored data is padded to whole 16-byte units, so exactly one size passes: for unpSize 5 only
  // 16 stored bytes, and for unpSize 0 only 0 bytes, which returns an empty string.
  if (stored.size() % 16 != 0 || stored.size() < b.unpSize || stored.size() >= b.unpSize + 16)
    return "<bad size>";
  Bytes plain = stored;
  PasswordCipher cipher;
  // Keyed like the header decryption in parseArchive, but with the entry's own salt and its
  // UnpVersion in place of the main block's encrypt version.
  cipher.setKey(password, b.Salt, b.UnpVersion >= 36, false);
  cipher.decrypt(plain.data(), int(plain.size()));
  // Bytes past unpSize are padding and must be zeros.
  for (size_t i = size_t(b.unpSize); i < plain.size(); i++)
    if (plain[i] != 0) return "<padding not zero>";
  return std::string(plain.begin(), plain.begin() + long(b.unpSize));
}

// Two runs with entry encryption only and two with hidden headers check the flags, that every data
// entry decrypts back and shares one salt, that the comment is plain unless headers are hidden,
// and that salts differ between runs.
TEST_F(ArchiveWriterTest, EncryptedEntriesAndHeaders) {
  const char password[] = "a password of more than 28 characters";  // the key flag matters
  std::string big(size_t(1) << 20 | 37, 0);  // crosses the copy buffer with a partial unit
  // The size is 1048576 + 37 = 1048613 bytes, whose last unit holds 37 % 16 = 5 bytes; the varying
  // pattern makes a shifted or repeated chunk show up as wrong data.
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 13 + (i >> 11));
  for (const bool headers : {false, true}) {
    SCOPED_TRACE(headers);
    // One data salt per run, compared once both runs are done.
    std::vector<Bytes> salts;
    for (int run = 0; run < 2; run++) {
      WriterOptions options;
      options.password = password;
      options.encryptHeaders = headers;
      ArchiveWriter w;
      ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options)) << w.errorText();
      // The comment is added before any entry, as parseArchive requires.
      ASSERT_TRUE(w.addComment(reinterpret_cast<const u8*>("Title=x"), 7, false));
      EntryInfo folder;
      folder.name = u"secret-folder";
      folder.isFolder = true;
      ASSERT_TRUE(w.addFolder(folder));
      const std::string texts[] = {"short", "", big};
      const char16_t* names[] = {u"secret-folder/short.txt", u"empty", u"big.bin"};
      for (int i = 0; i < 3; i++) {
        EntryInfo file;
        file.name = names[i];
        ASSERT_TRUE(w.addData(file, texts[i].data(), texts[i].size())) << w.errorText();
      }
      ASSERT_TRUE(w.finish()) << w.errorText();

      const Bytes bytes = readAll(target());
      ParsedArchive a;
      ASSERT_TRUE(parseArchive(bytes, a, password));
      // The flags must match exactly, so no other main flag may be set.
      EXPECT_EQ(a.main.Flags, MainFlag::HasEncryptVersion | (headers ? MainFlag::HeadersEncrypted : 0));
      EXPECT_EQ(a.main.EncryptVersion, 36);
      // The comment stays readable without the password unless the headers are hidden.
      ASSERT_TRUE(a.comment);
      // The comment is encrypted exactly when the headers are.
      EXPECT_EQ(bool(a.comment->Flags & FileFlag::Encrypted), headers);
      EXPECT_EQ(headers ? decryptEntry(*a.comment, a.commentData, password)
                        : std::string(a.commentData.begin(), a.commentData.end()),
                "Title=x");
      ASSERT_EQ(a.entries.size(), 4u);
      EXPECT_FALSE(a.entries[0].block->Flags & FileFlag::Encrypted);  // a folder has no data
      for (int i = 0; i < 3; i++) {
        const FileBlock& b = *a.entries[i + 1].block;
        EXPECT_EQ(b.Flags & (FileFlag::Encrypted | FileFlag::HasSalt),
                  FileFlag::Encrypted | FileFlag::HasSalt);
        EXPECT_EQ(b.unpSize, texts[i].size());
        EXPECT_EQ(b.FileCrc, crc32(texts[i].data(), texts[i].size()));
        EXPECT_EQ(memcmp(b.Salt, a.entries[1].block->Salt, 8), 0);  // one salt per archive
        EXPECT_EQ(decryptEntry(b, a.entries[i + 1].data, password), texts[i]) << i;
      }
      salts.push_back(Bytes(a.entries[1].block->Salt, a.entries[1].block->Salt + 8));
      // Hidden headers: no name shows, and the headers have a salt of their own.
      const std::string raw(bytes.begin(), bytes.end());
      // Without hidden headers, the entry name appears in the file as plain text; with them, it
      // must not appear anywhere.
      EXPECT_EQ(raw.find("short.txt") == std::string::npos, headers);
      if (headers) {
        // The first block after the main block begins with the header salt, which must differ from
        // the data salt.
        EXPECT_NE(Bytes(bytes.begin() + 21, bytes.begin() + 29), salts.back());
      }
    }
    EXPECT_NE(salts[0], salts[1]);  // a fresh salt per archive
  }
  // Hiding headers needs a password, so create refuses these options.
  WriterOptions noPassword;
  noPassword.encryptHeaders = true;
  ArchiveWriter w;
  EXPECT_FALSE(w.create(nullptr, targetWide().c_str(), noPassword));
}

// Which form each name takes: OEM alone for ASCII, else the shorter Unicode form.
TEST_F(ArchiveWriterTest, NameFormsTable) {
  // Classifies how the parsed block holds the name: no Unicode flag means Oem, a UTF-8 field means
  // Utf8, and any other Unicode field means Packed.
  enum Form { Oem, Packed, Utf8 };
  struct Case {
    std::u16string name;
    Form form;
  } cases[] = {
      {u"plain\\ascii name.txt", Oem},
      {u"Grüße.txt", Utf8},                 // one 2-byte character: UTF-8 is shorter than OEM + packed
      {u"Привет мир.txt", Utf8},            // OEM '?' plus a unit each: longer than two bytes a character
      {u"ひらがなのファイル.txt", Packed},  // one high byte throughout: cheaper than three bytes
      {u"日本語.txt", Utf8},
      {u"\U0001F600 smile", Utf8},
      {u"lone \xD800 surrogate", Packed},
      {std::u16string(1023, u'ж'), Packed},
  };
  // Each name goes through buildNameField, is written into a file block and parsed again, and must
  // come back from readName unchanged before its form is compared.
  for (const Case& c : cases) {
    // Names of 40 units or more are marked long in the trace, and only the length is printed.
    SCOPED_TRACE(std::string(c.name.size() < 40 ? "" : "long ") + std::to_string(c.name.size()));
    NameField field;
    ASSERT_EQ(buildNameField(c.name.data(), c.name.size(), false, field), NameFieldStatus::Ok);
    std::unique_ptr<FileBlock> owner(new FileBlock());
    FileBlock* b = owner.get();
    // Only the Unicode flag depends on the field; the rest of the block is the least a valid long
    // block needs.
    b->Flags = FileFlag::LongBlock | (field.unicode ? FileFlag::UnicodeName : 0);
    memcpy(b->nameField, field.bytes, field.size);
    b->nameFieldSize = field.size;
    // 64 KiB is room enough for the longest field in the table.
    Bytes header(0x10000);
    const size_t size = writeFileBlock(*b, header.data(), header.size());
    ASSERT_GT(size, 0u);
    std::unique_ptr<FileBlock> parsed(new FileBlock());
    ASSERT_EQ(parseFileBlock(header.data(), size, *parsed), ParseStatus::Ok);
    ASSERT_TRUE(headerCrcMatches(header.data(), size, *parsed));
    EXPECT_EQ(readName(*parsed), c.name);
    const Form form = !(parsed->Flags & FileFlag::UnicodeName) ? Oem : nameIsUtf8(*parsed) ? Utf8 : Packed;
    EXPECT_EQ(form, c.form);
    if (form == Packed) {
      // A packed field must stay under three bytes per UTF-16 unit.
      EXPECT_LT(field.size, 3 * c.name.size());
    }
  }
  // An exact OEM form suffices when asked; '?' for a missing character never does.
  NameField field;
  // With the third argument true, a name that has an exact OEM form stays OEM-only.
  ASSERT_EQ(buildNameField(u"Grüße", 5, true, field), NameFieldStatus::Ok);
  EXPECT_FALSE(field.unicode);
  // A name whose OEM form would contain a '?' still gets the Unicode form, even when asked.
  ASSERT_EQ(buildNameField(u"Привет", 6, true, field), NameFieldStatus::Ok);
  EXPECT_TRUE(field.unicode);
  // 1024 units is too long, while the 1023-unit case above passed.
  EXPECT_EQ(buildNameField(std::u16string(1024, u'a').data(), 1024, false, field), NameFieldStatus::TooLong);
}

// Names that are empty, absolute, carry a drive, have a dot or dot-dot part, or have an empty part
// between separators are all refused.
TEST_F(ArchiveWriterTest, RefusesNamesAReaderWouldRewrite) {
  for (const char16_t* bad : {u"", u"/abs", u"..\\x", u"a\\..\\b", u"C:\\x", u"a\\\\b", u"./a"}) {
    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), WriterOptions()));
    EntryInfo e;
    e.name = bad;
    EXPECT_FALSE(w.addData(e, "x", 1));
    // The refusal is fatal, and the writer removes its temporary file, so the scratch folder is
    // left empty.
    EXPECT_EQ(w.errorCode(), ExitCode::FatalError);
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_TRUE(fs::is_empty(scratch.path)) << "the temporary file is removed";
  }
}

// forceLargeSizes sets the large-size flag even for three bytes, and the size still reads back;
// the loop then round-trips big sizes through writeFileBlock and parseFileBlock alone.
TEST_F(ArchiveWriterTest, LargeSizesWhenAsked) {
  WriterOptions options;
  options.forceLargeSizes = true;
  ArchiveWriter w;
  ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options));
  EntryInfo e;
  e.name = u"f";
  ASSERT_TRUE(w.addData(e, "abc", 3));
  ASSERT_TRUE(w.finish());
  ParsedArchive a;
  ASSERT_TRUE(parseArchive(readAll(target()), a));
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_TRUE(a.entries[0].block->Flags & FileFlag::LargeSizes);
  EXPECT_EQ(a.entries[0].block->unpSize, 3u);
  EXPECT_EQ(a.entries[0].data, (Bytes{'a', 'b', 'c'}));

  // Sizes of 4 GiB and above, and 0xFFFFFFFF itself (which without the high parts
  // would read as "size unknown"), go through the high fields.
  for (u64 size : {0xFFFFFFFFull, 0x100000000ull, 0x123456789ABull}) {
    std::unique_ptr<FileBlock> b(new FileBlock());
    b->Flags = FileFlag::LongBlock | FileFlag::LargeSizes;
    b->packSize = b->unpSize = size;
    // A one-byte name is enough for a valid block.
    b->nameField[0] = 'x';
    b->nameFieldSize = 1;
    Bytes header(256);
    const size_t n = writeFileBlock(*b, header.data(), header.size());
    std::unique_ptr<FileBlock> parsed(new FileBlock());
    ASSERT_EQ(parseFileBlock(header.data(), n, *parsed), ParseStatus::Ok);
    EXPECT_EQ(parsed->unpSize, size);
    EXPECT_EQ(parsed->packSize, size);
  }
}

// Each case checks what prepareComment makes of a comment file, and then that the writer stores
// the result as a CMT service block ahead of the entry.
TEST_F(ArchiveWriterTest, CommentFollowsTheMainBlock) {
  // file holds the comment file's bytes, and utf16 and stored hold the expected result: a UTF-8
  // BOM is dropped and one-byte text kept as such, text beyond one byte becomes UTF-16LE, a
  // UTF-16LE BOM is dropped, and bytes that are not UTF-8 are kept.
  struct Case {
    std::string file;
    bool utf16;
    Bytes stored;
  } cases[] = {
      {"Title=Setup\r\nPath=C:\\x\r\n", false, Bytes{}},
      {"\xEF\xBB\xBFTitle=Caf\xC3\xA9", false, Bytes{'T', 'i', 't', 'l', 'e', '=', 'C', 'a', 'f', 0xE9}},
      {"Title=Caf\xE9", false, Bytes{'T', 'i', 't', 'l', 'e', '=', 'C', 'a', 'f', 0xE9}},  // not UTF-8: kept
      {"Title=\xD0\x96", true, Bytes{'T', 0, 'i', 0, 't', 0, 'l', 0, 'e', 0, '=', 0, 0x16, 0x04}},
      {std::string("\xFF\xFE"
                   "A\0\x16\x04",
                   6),
       true, Bytes{'A', 0, 0x16, 0x04}},
  };
  for (const Case& c : cases) {
    CommentText comment;
    prepareComment(reinterpret_cast<const u8*>(c.file.data()), c.file.size(), comment);
    // An empty stored value means the text is kept exactly as given.
    const Bytes expected = c.stored.empty() ? Bytes(c.file.begin(), c.file.end()) : c.stored;
    EXPECT_EQ(comment.utf16, c.utf16) << c.file;
    EXPECT_EQ(comment.bytes, expected) << c.file;

    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), WriterOptions()));
    ASSERT_TRUE(w.addComment(comment.bytes.data(), comment.bytes.size(), comment.utf16));
    // A second comment on the same writer is refused.
    EXPECT_FALSE(w.addComment(comment.bytes.data(), comment.bytes.size(), comment.utf16))
        << "only one comment";
    // create on the same writer starts over, so the comment can be added again.
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), WriterOptions()));
    ASSERT_TRUE(w.addComment(comment.bytes.data(), comment.bytes.size(), comment.utf16));
    EntryInfo e;
    e.name = u"a";
    ASSERT_TRUE(w.addData(e, "1", 1));
    ASSERT_TRUE(w.finish());
    ParsedArchive a;
    ASSERT_TRUE(parseArchive(readAll(target()), a));
    ASSERT_TRUE(a.comment);
    EXPECT_EQ(std::string(a.comment->Name), "CMT");
    // The low attribute bit mirrors the utf16 flag.
    EXPECT_EQ(a.comment->Attributes & 1, c.utf16 ? 1u : 0u);
    EXPECT_EQ(a.comment->Method, 0x30);
    // The comment lives in the data area, not in the service data.
    EXPECT_EQ(a.comment->serviceDataSize, 0u);
    EXPECT_EQ(a.commentData, expected);
    EXPECT_EQ(a.comment->FileCrc, crc32(expected.data(), expected.size()));
    EXPECT_EQ(a.entries.size(), 1u);
  }
}

// Three policies against one limit: AsIs keeps both times, Clamp lowers only the late one to the
// limit, and Fixed sets both to the limit.
TEST_F(ArchiveWriterTest, TimePolicies) {
  const u64 limit = unixToFileTime(1500000000);
  const u64 early = unixToFileTime(1400000000, 77);
  const u64 late = unixToFileTime(1600000000, 77);
  struct Case {
    TimePolicy policy;
    u64 earlyStored, lateStored;
  } cases[] = {
      {TimePolicy::AsIs, early, late},
      {TimePolicy::Clamp, early, limit},
      {TimePolicy::Fixed, limit, limit},
  };
  for (const Case& c : cases) {
    WriterOptions options;
    options.timePolicy = c.policy;
    options.timeLimit = limit;
    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options));
    EntryInfo e;
    e.name = u"early";
    e.modificationTime = early;
    e.creationTime = early;
    ASSERT_TRUE(w.addData(e, "", 0));
    e.name = u"late";
    e.modificationTime = late;
    e.creationTime = late;
    ASSERT_TRUE(w.addData(e, "", 0));
    ASSERT_TRUE(w.finish());
    ParsedArchive a;
    ASSERT_TRUE(parseArchive(readAll(target()), a));
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].block->times[ModificationTime].toFileTime64(), c.earlyStored);
    // The creation time follows the same rule as the modification time.
    EXPECT_EQ(a.entries[0].block->times[CreationTime].toFileTime64(), c.earlyStored);
    EXPECT_EQ(a.entries[1].block->times[ModificationTime].toFileTime64(), c.lateStored);
    EXPECT_EQ(a.entries[1].block->times[CreationTime].toFileTime64(), c.lateStored);
  }
  // Outside what DOS times hold: moved to the nearest end of 1980..2107.
  ArchiveWriter w;
  ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), WriterOptions()));
  EntryInfo e;
  e.name = u"old";
  // The Unix epoch lies before 1980, the first year DOS time holds, so it is moved up to
  // 1980-01-01.
  e.modificationTime = unixToFileTime(0);
  ASSERT_TRUE(w.addData(e, "", 0));
  ASSERT_TRUE(w.finish());
  ParsedArchive a;
  ASSERT_TRUE(parseArchive(readAll(target()), a));
  const TimeRecord& t = a.entries[0].block->times[ModificationTime];
  EXPECT_EQ(t.year, 1980);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
}

// A 4096-byte module starting with MZ is copied first, so the marker and out.start land at 4096;
// the solid option shows in the main flags even with no entries.
TEST_F(ArchiveWriterTest, InstallerModuleComesFirst) {
  Bytes module(4096, 0x90);
  module[0] = 'M', module[1] = 'Z';
  WriterOptions options;
  options.sfxModule = module.data();
  options.sfxModuleSize = module.size();
  options.solid = true;
  ArchiveWriter w;
  ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options));
  ASSERT_TRUE(w.finish());
  const Bytes bytes = readAll(target());
  ParsedArchive a;
  ASSERT_TRUE(parseArchive(bytes, a));
  EXPECT_EQ(a.start, module.size());
  EXPECT_TRUE(std::equal(module.begin(), module.end(), bytes.begin()));
  EXPECT_EQ(a.main.Flags, MainFlag::Solid);
  EXPECT_TRUE(a.entries.empty());

  // The marker must start within the first 524,279 bytes, where the search finds it.
  for (size_t size : {MaxSfxModuleSize + 1, size_t(3)}) {
    Bytes big(size, 0);
    options.sfxModule = big.data();
    options.sfxModuleSize = big.size();
    EXPECT_FALSE(w.create(nullptr, targetWide().c_str(), options));
    EXPECT_EQ(w.errorCode(), ExitCode::FatalError);
  }
  // Pins the sum so that the module limit and the marker size stay within the search bound stated
  // above.
  EXPECT_EQ(MaxSfxModuleSize + MarkerSize, 524279u);
}

// Failures leave neither the archive nor the temporary file; success replaces an old archive.
TEST_F(ArchiveWriterTest, NothingHalfWrittenSurvives) {
  // An older archive at the target must outlive the two failed runs below.
  writeAll(target(), "old archive");
  {
    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), WriterOptions()));
    EntryInfo e;
    e.name = u"missing";
    const std::u16string missing = scratch.path.u16string() + u"/no such file";
    // A missing source file fails with OpenError; the writer then goes out of scope without
    // finish.
    EXPECT_FALSE(w.addFile(e, nullptr, missing.c_str()));
    EXPECT_EQ(w.errorCode(), ExitCode::OpenError);
  }
  {
    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), WriterOptions()));
    // Dropped unfinished.
  }
  // The old content is untouched by both failures.
  EXPECT_EQ(readAll(target()), (Bytes{'o', 'l', 'd', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}));
  size_t files = 0;
  // Counts regular files only: the old archive must be the only one, so neither temporary file
  // remains.
  for (auto& entry : fs::directory_iterator(scratch.path)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);

  ArchiveWriter w;
  ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), WriterOptions()));
  // A finished empty archive replaces the old content and parses.
  ASSERT_TRUE(w.finish());
  ParsedArchive a;
  EXPECT_TRUE(parseArchive(readAll(target()), a));
  EXPECT_FALSE(w.finish()) << "a finished writer takes no more";
}

// Two runs on one target at once each write a temporary file of their own, and a file
// left by a killed run under a temporary name is not written into, taken over or removed.
TEST_F(ArchiveWriterTest, TemporaryFilesBelongToOneWriter) {
  // A leftover with the temporary suffix but without this process's id.
  const fs::path stale = scratch.path / (target().filename().string() + ".zoqtmp0");
  writeAll(stale, "left by a killed run");
  ArchiveWriter first, second;
  ASSERT_TRUE(first.create(nullptr, targetWide().c_str(), WriterOptions()));
  ASSERT_TRUE(second.create(nullptr, targetWide().c_str(), WriterOptions()));
  // Two live writers on one target get distinct temporary names.
  EXPECT_STRNE(first.temporaryName(), second.temporaryName());
  // Temporary names carry .zoqtmp, the process id and a dash before a part of their own, which the
  // check below looks for.
  const std::string pid = ".zoqtmp" + std::to_string(sys::getCurrentProcessId()) + "-";
  EXPECT_NE(strstr(first.temporaryName(), pid.c_str()), nullptr) << first.temporaryName();
  const std::string secondTemp = second.temporaryName();
  // abandon ends the first run only.
  first.abandon();
  EXPECT_TRUE(fs::exists(secondTemp)) << "abandoning one run leaves the other's file";
  ASSERT_TRUE(second.finish());
  // finish moves the temporary file into place, so it is gone afterwards.
  EXPECT_FALSE(fs::exists(secondTemp));
  const Bytes kept = readAll(stale);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "left by a killed run");
  size_t files = 0;
  for (auto& entry : fs::directory_iterator(scratch.path)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "the archive and the stale file";
}

// Text from a small vocabulary: the context model's kind of data.
Bytes wordText(size_t n, u32 seed) {
  // Eight words, the last with a newline, so the text has lines as well as a small vocabulary.
  static const char* words[] = {"the ", "model ", "counts ", "every ", "symbol ", "in ", "its ", "context\n"};
  u32 x = seed;
  Bytes b;
  while (b.size() < n) {
    // A linear congruential step with the classic C rand constants, so each seed gives the same
    // text on every run.
    x = x * 1103515245u + 12345u;
    // Bits 16 and up pick one of the eight words.
    const char* w = words[(x >> 16) % 8];
    b.insert(b.end(), w, w + strlen(w));
  }
  // Cuts into the last word so exactly n bytes remain.
  b.resize(n);
  return b;
}

// At the best level each stream goes to the context model or to LZ by a trial on
// samples: text of some size to the model (with a heap that grows with it), small
// text and data LZ does far better on to LZ. Every entry unpacks to what went in.
TEST_F(ArchiveWriterTest, BestLevelChoosesTheModelByTrial) {
  // 3000 random bytes repeated to at least 300000 bytes: long exact repeats that suit LZ, not a
  // model.
  Bytes repeats;
  const Bytes block = randomBytes(3000, 7);
  while (repeats.size() < 300000) repeats.insert(repeats.end(), block.begin(), block.end());
  // model says whether the first packed byte should carry the model bit: only for the
  // 2,500,000-byte word text, since 20000 bytes of text is too small and the repeats are LZ data.
  const struct {
    const char16_t* name;
    Bytes data;
    bool model;
  } entries[] = {
      {u"words.txt", wordText(2500000, 1), true},
      {u"small.txt", wordText(20000, 2), false},
      {u"repeats.bin", repeats, false},
  };
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    WriterOptions options;
    options.level = LzEncoder::BestLevel;
    options.chooseModel = true;
    options.solid = solid;
    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options)) << w.errorText();
    for (const auto& e : entries) {
      EntryInfo info;
      info.name = reinterpret_cast<const wchar16*>(e.name);
      ASSERT_TRUE(w.addData(info, e.data.data(), e.data.size())) << w.errorText();
      if (solid) break;  // a solid run of one file
    }
    ASSERT_TRUE(w.finish()) << w.errorText();
    ParsedArchive a;
    ASSERT_TRUE(parseArchive(readAll(target()), a));
    MemoryStreams io;
    LzDecoder decoder(io, io);
    for (size_t i = 0; i < a.entries.size(); i++) {
      const FileBlock& b = *a.entries[i].block;
      const Bytes& packed = a.entries[i].data;
      // Every entry uses the method byte of the best level, whichever coder its stream starts
      // with.
      ASSERT_EQ(b.Method, 0x35) << i;
      ASSERT_FALSE(packed.empty());
      // The top bit of the first packed byte tells a model block from an LZ block.
      EXPECT_EQ((packed[0] & 0x80) != 0, entries[i].model) << i;
      if (entries[i].model) {
        // 2,500,000 bytes × 12 = 30,000,000 bytes, about 28.6 MiB, rounded up to 29, which the
        // second byte stores as 28.
        EXPECT_EQ(packed[1] + 1, 29) << "heap MB: twelve times the entry, rounded up";
      }
      // Each entry is unpacked on its own with the one decoder, and every byte is compared.
      const Bytes got = decodeEntry(decoder, io, packed, b.unpSize, false, b.UnpVersion);
      EXPECT_TRUE(got == entries[i].data) << i;
    }
  }
}

// A large stream that the samples leave to LZ is judged per unit: the units of text
// go to the context model inside the stream, the noise after them stays LZ, and the
// heap is sized by the model's part. Smaller than LZ alone, and unpacks exactly.
TEST_F(ArchiveWriterTest, BestLevelSwitchesInsideAStream) {
  // Two units of word text followed by four units of random bytes, so the samples see mostly
  // noise.
  Bytes data = wordText(2 * MixedUnitSize, 3);
  const Bytes noise = randomBytes(4 * MixedUnitSize, 4);
  data.insert(data.end(), noise.begin(), noise.end());
  Bytes packed[2];
  // With the trial, packed[0] receives the stream; without it, packed[1] receives the LZ-only
  // stream.
  for (bool choose : {true, false}) {
    WriterOptions options;
    options.level = LzEncoder::BestLevel;
    options.chooseModel = choose;
    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options)) << w.errorText();
    EntryInfo info;
    info.name = reinterpret_cast<const wchar16*>(u"mixed.bin");
    ASSERT_TRUE(w.addData(info, data.data(), data.size())) << w.errorText();
    ASSERT_TRUE(w.finish()) << w.errorText();
    ParsedArchive a;
    ASSERT_TRUE(parseArchive(readAll(target()), a));
    ASSERT_EQ(a.entries.size(), 1u);
    MemoryStreams io;
    LzDecoder decoder(io, io);
    const FileBlock& b = *a.entries[0].block;
    EXPECT_TRUE(decodeEntry(decoder, io, a.entries[0].data, b.unpSize, false, b.UnpVersion) == data);
    // The model part must decode without the decoder flagging a failure.
    EXPECT_FALSE(decoder.ppmFailed);
    packed[choose ? 0 : 1] = a.entries[0].data;
  }
  ASSERT_GT(packed[0].size(), 2u);
  EXPECT_NE(packed[0][0] & 0x80, 0) << "the stream starts with a PPM block";
  // Only the two text units count toward the heap.
  EXPECT_EQ(packed[0][1] + 1, 24) << "heap MB: twelve times the model's part";
  EXPECT_EQ(packed[1][0] & 0x80, 0);
  // Switching inside the stream must pay off in size.
  EXPECT_LT(packed[0].size(), packed[1].size());
}

// Builds src with a file at the top; a b folder with an empty folder, a text file and a Cyrillic
// name; a b dir folder with a nested 70000-byte file; and a read-only file.
class SourceTreeTest : public ArchiveWriterTest {
 protected:
  void SetUp() override {
    root = scratch.path / "src";
    fs::create_directories(root / "b dir" / "inner");
    fs::create_directories(root / "b" / "empty");
    writeAll(root / "a.txt", "alpha");
    writeAll(root / "b" / "z.txt", "zulu");
    writeAll(root / "b dir" / "inner" / "deep.bin", std::string(70000, '\x5A'));
    writeAll(root / "b" / fs::path(u"Привет.txt"), "cyrillic");  // a narrow name would be ANSI on Windows
    writeAll(root / "ro.txt", "read only");
    // Dropping every write bit makes the attribute check below expect the read-only flag.
    fs::permissions(root / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  }
  // A read-only file would keep the scratch folder from being removed on Windows.
  void TearDown() override { fs::permissions(root / "ro.txt", fs::perms::owner_all); }
  fs::path root;

  // The stored names in the tree's entry order.
  std::vector<std::u16string> names(const SourceTree& t) {
    std::vector<std::u16string> r;
    for (const auto& e : t.entries) r.push_back(e.name);
    return r;
  }

  // Writes the tree the way `zoq a` does.
  Bytes pack(const std::vector<std::u16string>& items, const WriterOptions& options) {
    // Items are added to a SourceTree, and its entries go to the writer in tree order, folders
    // through addFolder and files read from their paths; the finished archive's bytes are
    // returned.
    SourceTree tree;
    for (const auto& i : items) EXPECT_TRUE(tree.add(i.c_str())) << tree.errorText();
    EXPECT_TRUE(tree.finish());
    ArchiveWriter w;
    EXPECT_TRUE(w.create(nullptr, targetWide().c_str(), options));
    for (const auto& e : tree.entries) {
      const EntryInfo info = entryInfoOf(e);
      EXPECT_TRUE(e.isFolder ? w.addFolder(info) : w.addFile(info, nullptr, e.path.c_str())) << w.errorText();
    }
    EXPECT_TRUE(w.finish());
    return readAll(target());
  }
};

// An update copies the entries it keeps as they are stored: the comment, an entry with
// the service block behind it, encrypted data (which keeps its own salt). The blocks read
// back byte for byte, and the new entry follows them.
TEST_F(ArchiveWriterTest, StoredEntriesCopiedUnchanged) {
  // The source archive encrypts its data with a password and packs at level 3.
  WriterOptions options;
  options.password = "secret";
  options.level = 3;
  const std::string text(5000, 'k');
  {
    ArchiveWriter w;
    ASSERT_TRUE(w.create(nullptr, targetWide().c_str(), options));
    ASSERT_TRUE(w.addComment(reinterpret_cast<const u8*>("Title=T"), 7, false));
    for (const char16_t* name : {u"a.txt", u"b.txt", u"c.txt"}) {
      EntryInfo e;
      e.name = name;
      ASSERT_TRUE(w.addData(e, text.data(), text.size()));
    }
    ASSERT_TRUE(w.finish());
  }
  ParsedArchive before;
  const Bytes oldBytes = readAll(target());
  ASSERT_TRUE(parseArchive(oldBytes, before));

  // Reads the archive's layout: its entries with their positions and sizes, and the comment's
  // position and size.
  ExistingArchive old;
  ASSERT_TRUE(old.open(targetWide().c_str(), nullptr)) << old.errorText();
  EXPECT_FALSE(old.solid);
  EXPECT_TRUE(old.module.empty());
  ASSERT_EQ(old.entries.size(), 3u);
  EXPECT_EQ(old.entries[1].name, u"b.txt");
  EXPECT_NE(old.commentSize, 0u);

  const std::u16string copyName = scratch.path.u16string() + u"/copy.zoq";
  ArchiveWriter w;
  ASSERT_TRUE(w.create(nullptr, copyName.c_str(), WriterOptions()));
  // copyStored takes a byte range of the old file; its final argument is false for the comment and
  // true for entries.
  ASSERT_TRUE(w.copyStored(old.file(), old.commentPos, old.commentSize, false)) << w.errorText();
  // Entries 0 and 2 are copied, so b.txt is left out.
  for (size_t i : {size_t(0), size_t(2)})
    ASSERT_TRUE(w.copyStored(old.file(), old.entries[i].pos, old.entries[i].size, true)) << w.errorText();
  EntryInfo added;
  added.name = u"new.txt";
  ASSERT_TRUE(w.addData(added, "new", 3));
  // The old archive is closed before finish, which therefore must not read from it.
  old.close();
  ASSERT_TRUE(w.finish()) << w.errorText();
  // Two copied entries plus the new one; the comment does not count.
  EXPECT_EQ(w.entryCount(), 3u);

  ParsedArchive after;
  ASSERT_TRUE(parseArchive(readAll(scratch.path / "copy.zoq"), after));
  ASSERT_TRUE(after.comment);
  EXPECT_EQ(after.commentData, before.commentData);
  ASSERT_EQ(after.entries.size(), 3u);
  for (size_t i : {size_t(0), size_t(1)}) {
    const FileBlock& b = *after.entries[i].block;
    // Entries 0 and 1 of the copy match entries 0 and 2 of the source.
    const FileBlock& a = *before.entries[i * 2].block;
    EXPECT_EQ(readName(b), readName(a));
    EXPECT_EQ(after.entries[i].data, before.entries[i * 2].data) << "packed bytes copied as they were";
    EXPECT_TRUE(b.Flags & FileFlag::Encrypted);
    EXPECT_EQ(b.FileCrc, a.FileCrc);
    // A copied entry keeps its own salt, so its data still decrypts with the source archive's key.
    EXPECT_EQ(memcmp(b.Salt, a.Salt, SaltSize), 0);
  }
  EXPECT_EQ(readName(*after.entries[2].block), u"new.txt");
  // The copy writer has no password, so the new entry is plain next to the copied encrypted ones.
  EXPECT_FALSE(after.entries[2].block->Flags & FileFlag::Encrypted);
}

// Device names such as CON, COM1, LPT9 and NUL are refused alone, with any extension, or with a
// space before the dot; COM0 and CONSOLE pass, while trailing dots or spaces, reserved characters
// and control characters are refused.
TEST(WindowsNameTest, NamesWindowsCannotHold) {
  const struct {
    const char16_t* name;
    bool refused;
  } cases[] = {
      {u"readme.txt", false}, {u"CON", true},       {u"con.txt", true},   {u"Con .txt", true},
      {u"COM1", true},        {u"com0", false},     {u"LPT9.log", true},  {u"CONSOLE", false},
      {u"nul.tar.gz", true},  {u"trailing.", true}, {u"trailing ", true}, {u".hidden", false},
      {u"a:b", true},         {u"a<b", true},       {u"what?", true},     {u"Привет", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windowsNameProblem(c.name) != nullptr, c.refused) << std::string(c.name, c.name + 4);
  for (char16_t control : {u'\x01', u'\t', u'\x1F'})
    EXPECT_NE(windowsNameProblem(std::u16string(u"a") + control), nullptr) << int(control);
}

// Links to folders are left alone unless followed; followed, a link back up is a problem
// reported once and the scan ends.
TEST_F(SourceTreeTest, FolderLinksAndLoops) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  // up points from src/b back to src, which forms a loop when followed, and a-link.txt points to a
  // regular file.
  fs::create_directory_symlink("..", root / "b" / "up");
  fs::create_symlink("../a.txt", root / "b" / "a-link.txt");
  for (bool follow : {false, true}) {
    SourceTree tree;
    tree.followLinks = follow;
    ASSERT_TRUE(tree.add((root.u16string()).c_str()));
    ASSERT_TRUE(tree.finish());
    const auto n = names(tree);
    EXPECT_NE(std::find(n.begin(), n.end(), u"src\\b\\a-link.txt"), n.end()) << "a link to a file is a file";
    // up never becomes an entry: when not followed it is only listed in linksNotFollowed, and when
    // followed it is reported as a problem.
    EXPECT_EQ(std::find(n.begin(), n.end(), u"src\\b\\up"), n.end()) << follow;
    EXPECT_EQ(tree.linksNotFollowed.size(), follow ? 0u : 1u);
    ASSERT_EQ(tree.problems.size(), follow ? 1u : 0u);
    if (follow) {
      EXPECT_NE(tree.problems[0].text.find("leads back"), std::string::npos);
    }
  }
#endif
}

TEST_F(SourceTreeTest, FoldersComeBeforeTheirContentsInNameOrder) {
  SourceTree tree;
  ASSERT_TRUE(tree.add(root.u16string().c_str()));
  ASSERT_TRUE(tree.finish());
  // Component order: everything under b comes before b dir, though a space sorts before a
  // backslash in plain string order; within b, the Cyrillic name comes after the ASCII ones.
  const std::vector<std::u16string> expected = {
      u"src",           u"src\\a.txt",        u"src\\b",
      u"src\\b\\empty", u"src\\b\\z.txt",     u"src\\b\\Привет.txt",
      u"src\\b dir",    u"src\\b dir\\inner", u"src\\b dir\\inner\\deep.bin",
      u"src\\ro.txt"};
  EXPECT_EQ(names(tree), expected);

  SourceTree contents;
  // A trailing /. adds the folder's contents without the folder itself, with names relative to it.
  ASSERT_TRUE(contents.add((root.u16string() + u"/b/.").c_str()));
  ASSERT_TRUE(contents.finish());
  EXPECT_EQ(names(contents), (std::vector<std::u16string>{u"empty", u"z.txt", u"Привет.txt"}));

  SourceTree twice;
  ASSERT_TRUE(twice.add((root.u16string() + u"/b/z.txt").c_str()));
  // The same file added again with a trailing slash makes finish report the duplicate.
  ASSERT_TRUE(twice.add((root.u16string() + u"/b/z.txt/").c_str()));
  EXPECT_FALSE(twice.finish());

  SourceTree missing;
  // A path that does not exist fails at add with OpenError.
  EXPECT_FALSE(missing.add((root.u16string() + u"/nothing").c_str()));
  EXPECT_EQ(missing.errorCode(), ExitCode::OpenError);
}

TEST_F(SourceTreeTest, ArchiveOfATreeReadsBack) {
  const Bytes bytes = pack({root.u16string()}, WriterOptions());
  ParsedArchive a;
  ASSERT_TRUE(parseArchive(bytes, a));
  ASSERT_EQ(a.entries.size(), 10u);
  for (const Parsed& e : a.entries) {
    const std::u16string name = readName(*e.block);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    fs::path onDisk = scratch.path;
    size_t start = 0;
    // Splits the stored name at backslashes and joins the parts onto the scratch folder, which
    // holds src.
    for (size_t i = 0; i <= name.size(); i++)
      if (i == name.size() || name[i] == u'\\')
        onDisk /= fs::path(name.substr(start, i - start)), start = i + 1;
    EXPECT_EQ(isDirectory(*e.block), fs::is_directory(onDisk));
    if (!fs::is_directory(onDisk)) {
      EXPECT_EQ(e.data, readAll(onDisk));
    }
    EXPECT_EQ(e.block->FileCrc, crc32(e.data.data(), e.data.size()));
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(onDisk.c_str(), &st), 0);
    // Whole seconds from stat plus nanoseconds cut to 100-ns ticks, the precision the archive
    // stores.
    const u64 mtime =
        UnixEpochTicks + u64(st.st_mtim.tv_sec) * TicksPerSecond + u64(st.st_mtim.tv_nsec) / 100;
    EXPECT_EQ(e.block->times[ModificationTime].toFileTime64(), mtime);
    // Folders carry only the directory bit; files with no write bit in any class carry read-only
    // plus archive, and all others carry archive alone.
    const u32 attributes = fs::is_directory(onDisk)   ? sys::AttrDirectory
                           : (st.st_mode & 0222) == 0 ? (sys::AttrArchive | sys::AttrReadOnly)
                                                      : sys::AttrArchive;
    // root can write anything, yet the mode says read-only.
    EXPECT_EQ(e.block->Attributes, attributes);
#endif
  }
}

TEST_F(SourceTreeTest, DeterministicAndHonoursTheTimeLimit) {
  WriterOptions options;
  const Bytes first = pack({root.u16string()}, options);
  const Bytes second = pack({root.u16string()}, options);
  // Two runs over unchanged files give identical bytes, so nothing in the output varies from run
  // to run.
  EXPECT_EQ(first, second);

  options.timePolicy = TimePolicy::Clamp;
  options.timeLimit = unixToFileTime(1000000000);  // 2001: earlier than every file here
  const Bytes clamped = pack({root.u16string()}, options);
  // Moving a.txt an hour earlier still leaves it after the 2001 limit, so Clamp stores the limit
  // either way.
  fs::last_write_time(root / "a.txt", fs::last_write_time(root / "a.txt") - std::chrono::hours(1));
  EXPECT_EQ(pack({root.u16string()}, options), clamped) << "a changed time beyond the limit does not show";
  ParsedArchive a;
  ASSERT_TRUE(parseArchive(clamped, a));
  for (const Parsed& e : a.entries) {
    // Every entry, folders included, stores the limit for both times.
    EXPECT_EQ(e.block->times[ModificationTime].toFileTime64(), options.timeLimit);
    EXPECT_EQ(e.block->times[CreationTime].toFileTime64(), options.timeLimit);
  }
}

}  // namespace
}  // namespace zoq
