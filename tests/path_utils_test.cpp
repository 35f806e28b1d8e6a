/*
 * Checks the path helpers against fixed inputs and results. apply() copies an input into a
 * PathSize buffer, runs the one helper that an Op names, and returns what that helper left as a
 * std::string, so most checks are single table rows. Helpers with other signatures or pointer
 * results get their own tests. On POSIX builds a fixture switches to code page 932 and rebuilds
 * the lead-byte table, then runs the same helpers on names whose second byte equals '\' or '|',
 * and restores 1252/437 afterwards.
 */
#include "fs/path_utils.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {
namespace {

// A failing row prints the enumerator's number, so Strip shows as 0 and CopyPathPart as 7.
enum Op {
  Strip,
  StripW,
  PointToName,
  RemoveNamePart,
  MakeValidStrict,
  MakeValidLoose,
  GetPathRoot,
  CopyPathPart
};

struct PathCase {
  Op op;
  const char* input;
  const char* expected;
};

// Each unit is cut down to a char, so the input comes back only for text made of units below 256,
// such as what StripW builds from single bytes.
std::string toNarrow(const wchar16* s) {
  std::string out;
  for (; *s != 0; s++) out += char(*s);
  return out;
}

// Every helper works on its own copy in buf, because several of them rewrite their argument in
// place, and strcpy needs each input to be shorter than PathSize. Helpers that write elsewhere
// fill out, and the "?" at the end is reached only for a value outside Op.
std::string apply(Op op, const char* input) {
  char buf[PathSize];
  strcpy(buf, input);
  char out[PathSize];
  switch (op) {
    case Strip: {
      // The returned pointer and the copy in out must hold the same text, so one row checks both
      // ways of getting the result.
      char* result = stripUnsafePrefix(buf, out);
      EXPECT_STREQ(result, out) << "result and copy differ for " << input;
      return out;
    }
    case StripW: {
      wchar16 wide[PathSize], wideOut[PathSize];
      size_t i = 0;
      // Going through u8 keeps bytes from 0x80 up as units 0x80 to 0xFF instead of sign-extending
      // them.
      for (; input[i] != 0; i++) wide[i] = wchar16(u8(input[i]));
      wide[i] = 0;
      stripUnsafePrefixW(wide, wideOut);
      return toNarrow(wideOut);
    }
    case PointToName:
      return pointToName(buf);
    case RemoveNamePart:
      removeNamePart(buf);
      return buf;
    case MakeValidStrict:
      makeValidFileName(buf, true);
      return buf;
    case MakeValidLoose:
      makeValidFileName(buf, false);
      return buf;
    case GetPathRoot:
      getPathRoot(buf, out);
      return out;
    case CopyPathPart:
      copyPathPart(buf, out);
      return out;
  }
  return "?";
}

TEST(PathUtils, TableOfInputsAndResults) {
  const PathCase cases[] = {
      {Strip, "C:\\..\\x", "x"},
      {Strip, "\\\\server\\share\\dir\\f", "dir\\f"},
      {Strip, "/etc/f", "etc/f"},
      {Strip, "..\\..\\x", "x"},
      {Strip, "..\\x", "x"},
      {Strip, ".\\x", "x"},
      {Strip, "..x", "..x"},
      {Strip, "..", ""},
      {Strip, "a\\b", "a\\b"},
      {Strip, "a\\..\\..\\b\\..\\c", "c"},
      {Strip, "../../etc/passwd", "etc/passwd"},
      {Strip, "C:x", "x"},
      {Strip, "C:\\\\.\\\\..\\x", "x"},
      {Strip, "\\\\server\\share", "server\\share"},
      {Strip, "x\\..", "x\\.."},
      {Strip, "", ""},
      {StripW, "..", ""},
      {StripW, "C:\\..\\x", "x"},
      {StripW, "\\\\server\\share\\dir\\f", "dir\\f"},
      {StripW, "/etc/f", "etc/f"},
      {PointToName, "C:name", "name"},
      {PointToName, "dir/sub\\name", "name"},
      {PointToName, "dir\\", ""},
      {PointToName, "name", "name"},
      {RemoveNamePart, "C:\\dir\\file", "C:\\dir"},
      {RemoveNamePart, "C:\\file", "C:\\"},
      {RemoveNamePart, "dir\\file", "dir"},
      {RemoveNamePart, "\\file", "\\"},
      {RemoveNamePart, "C:file", "C:"},
      {RemoveNamePart, "file", ""},
      // A ':' right after the first character is kept as a drive prefix (as in
      // "C:\x"), so only the '?' changes here.
      {MakeValidStrict, "a:b?c", "a:b_c"},
      {MakeValidStrict, "ab:c?", "ab_c_"},
      {MakeValidStrict, "C:\\x", "C:\\x"},
      {MakeValidStrict, "<a|b>\"\x01", "_a_b___"},
      {MakeValidLoose, "ab:c?*<d>\x01", "ab_c__<d>\x01"},
      {GetPathRoot, "c:\\x", "c:\\"},
      {GetPathRoot, "\\\\server\\share\\dir", "\\\\server\\share\\"},
      {GetPathRoot, "\\\\server\\share", "\\\\server\\share"},
      {GetPathRoot, "\\\\server", ""},
      {GetPathRoot, "dir\\x", ""},
      {CopyPathPart, "C:\\dir\\file", "C:\\dir\\"},
      {CopyPathPart, "C:file", "C:"},
      {CopyPathPart, "file", ""},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(apply(c.op, c.input), c.expected) << "op " << c.op << " on " << c.input;
}

// With no output buffer the result points into the name itself: "..\..\" is six characters, so the
// rest, "dir\f", starts at name + 6.
TEST(PathUtils, StripUnsafePrefixWithoutOutputPointsIntoName) {
  char name[] = "..\\..\\dir\\f";
  EXPECT_EQ(stripUnsafePrefix(name, nullptr), name + 6);
}

TEST(PathUtils, ExtensionsAndWildcards) {
  EXPECT_TRUE(hasExtension("dir\\SETUP.EXE", "exe"));
  EXPECT_FALSE(hasExtension("dir\\setup.exe", "ex"));
  EXPECT_FALSE(hasExtension("dir.exe\\setup", "exe"));  // the dot is in the folder part
  EXPECT_EQ(findExtension("dir.x\\name"), nullptr);
  // findExtension gives the last dot of the name part. In "a.b.txt" that dot is at index 3, and a
  // dot that sits only in the folder part gives nullptr.
  const char* name = "a.b.txt";
  EXPECT_EQ(findExtension(name), name + 3);

  // When the UTF-16 name is null or empty, the narrow name decides.
  EXPECT_TRUE(isWildcard("a*", nullptr));
  EXPECT_TRUE(isWildcard("a?", u""));
  EXPECT_FALSE(isWildcard("a*", u"ab"));  // a present UTF-16 name decides alone
  EXPECT_TRUE(isWildcard("ab", u"a?"));
  EXPECT_FALSE(isWildcard(nullptr, nullptr));
}

TEST(PathUtils, ValidNames) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {{"file.txt", true}, {"C:x", true},  {"ab:c", false}, {"", false},
               {"a\x1f", false},   {"a?b", false}, {"a\"b", false}, {"\xe9t\xe9", true}};
  // "C:x" passes but "ab:c" does not, which matches the drive-prefix rule of makeValidFileName;
  // bytes from 0x80 up are accepted and control bytes are not.
  for (const auto& c : cases) EXPECT_EQ(isValidFileName(c.name), c.valid) << c.name;
}

// With enough room the converted copy goes to out and source is untouched. With too little room
// out is left empty. With no buffer the source itself is converted and returned.
TEST(PathUtils, SlashesToBackslashes) {
  char source[] = "a/b/c";
  char out[16];
  EXPECT_EQ(slashesToBackslashes(source, out, sizeof(out)), out);
  EXPECT_STREQ(out, "a\\b\\c");
  EXPECT_STREQ(source, "a/b/c");
  EXPECT_EQ(slashesToBackslashes(source, out, 5),
            out);  // 5 bytes cannot hold 5 characters and the terminator
  EXPECT_STREQ(out, "");
  EXPECT_EQ(slashesToBackslashes(source, nullptr, 0), source);
  EXPECT_STREQ(source, "a\\b\\c");
}

TEST(PathUtils, DriveLetters) {
  EXPECT_TRUE(isDriveLetterPath("c:"));
  EXPECT_TRUE(isDriveLetterPath("Z:\\x"));
  EXPECT_FALSE(isDriveLetterPath("1:"));
  EXPECT_FALSE(isDriveLetterPath("c"));
  EXPECT_FALSE(isDriveLetterPath(""));
}

// The number after the last ';' is returned, and the flag decides whether both names are cut back
// before that ';'. An ANSI number that is missing or empty counts as 0, and the UTF-16 one takes
// its place.
TEST(PathUtils, TakeVersionNumber) {
  char name[32] = "file.txt;12";
  wchar16 wide[32] = u"file.txt;7";
  EXPECT_EQ(takeVersionNumber(name, wide, true), 12u);  // the ANSI number wins
  EXPECT_STREQ(name, "file.txt");
  EXPECT_EQ(toNarrow(wide), "file.txt");

  strcpy(name, "a;b;3");
  EXPECT_EQ(takeVersionNumber(name, nullptr, false), 3u);
  EXPECT_STREQ(name, "a;b;3");

  strcpy(name, "file;");
  wcsCopy(wide, u"file;5");
  EXPECT_EQ(takeVersionNumber(name, wide, false), 5u);  // the UTF-16 number fills in for 0
  strcpy(name, "plain");
  EXPECT_EQ(takeVersionNumber(name, nullptr, true), 0u);
  EXPECT_STREQ(name, "plain");
}

// The offset points at the last digit of the volume number, for example index 10 for the 7 in
// "name.part07.zoq"; a name with no digit yields its first character.
TEST(PathUtils, FindVolumeNumber) {
  const struct {
    const char* name;
    int offset;
  } cases[] = {
      {"name.part07.zoq", 10},  // the 7
      {"name.part7.zoq", 9},       {"name07.zoq", 5},
      {"dir\\set.part12.zoq", 13}, {"name.zoq", 0},  // no digit: the first character
      {"a.b2c01.zoq", 3},          {"", 0},
  };
  for (const auto& c : cases) {
    char name[64];
    strcpy(name, c.name);
    EXPECT_EQ(findVolumeNumber(name) - name, c.offset) << c.name;
  }
}

TEST(PathUtils, PointToLastCharAndGetFullPath) {
  const char* s = "abc";
  // pointToLastChar of an empty string returns the string itself, and getFullPath puts a folder in
  // front but leaves the name part as given.
  EXPECT_EQ(pointToLastChar(s), s + 2);
  const char* empty = "";
  EXPECT_EQ(pointToLastChar(empty), empty);

  char full[PathSize];
  getFullPath("x.txt", full);
  EXPECT_GT(strlen(full), strlen("x.txt"));
  EXPECT_STREQ(pointToName(full), "x.txt");
}

#ifndef _WIN32
// Under a double-byte code page a trail byte may equal '\', '|' or other
// ASCII values; scans must step over it.
class PathUtilsDoubleByte : public ::testing::Test {
 protected:
  // The ASSERTs end the test if page 932 cannot be set. The table is rebuilt after the page
  // change, so multiByteCodePage then reports a double-byte page.
  void SetUp() override {
    ASSERT_TRUE(posix::setCodePages(932, 437));
    buildLeadByteTable();
    ASSERT_TRUE(multiByteCodePage());
  }
  // Rebuilding the table after the return to 1252 puts later tests back on single-byte scanning.
  void TearDown() override {
    posix::setCodePages(1252, 437);
    buildLeadByteTable();
  }
};

// 0x95 0x5C and 0x83 0x7C are single characters whose trail bytes are '\' and '|'.
#define TRAIL_BACKSLASH "\x95\x5C"
#define TRAIL_BAR "\x83\x7C"

// In "dir\" followed by the two-byte character and "x", the name starts at index 4 and the last
// character is the 'x' at index 6; the character on its own is both its own name and its own last
// character. In "a", the character and ".txt", the dot is at index 3, and only the real '|'
// becomes '_'.
TEST_F(PathUtilsDoubleByte, TrailBytesAreNotSeparatorsOrReserved) {
  const char* path = "dir\\" TRAIL_BACKSLASH "x";
  EXPECT_EQ(pointToName(path), path + 4);
  const char* name = TRAIL_BACKSLASH;
  EXPECT_EQ(pointToName(name), name);
  EXPECT_EQ(pointToLastChar(path), path + 6);
  EXPECT_EQ(pointToLastChar(name), name);

  char cut[] = "C:\\d\\a" TRAIL_BACKSLASH;
  removeNamePart(cut);
  EXPECT_STREQ(cut, "C:\\d");
  char part[PathSize];
  copyPathPart("d\\" TRAIL_BACKSLASH, part);
  EXPECT_STREQ(part, "d\\");

  const char* ext = "a" TRAIL_BACKSLASH ".txt";
  EXPECT_EQ(findExtension(ext), ext + 3);
  EXPECT_TRUE(hasExtension("a" TRAIL_BACKSLASH ".TXT", "txt"));

  EXPECT_TRUE(isValidFileName("a" TRAIL_BAR));
  char valid[] = "a" TRAIL_BAR "|";
  makeValidFileName(valid, true);
  EXPECT_STREQ(valid, "a" TRAIL_BAR "_");

  char root[PathSize];
  getPathRoot("\\\\srv\\" TRAIL_BACKSLASH "\\dir", root);
  EXPECT_STREQ(root, "\\\\srv\\" TRAIL_BACKSLASH "\\");
}
#endif

}  // namespace
}  // namespace zoq
