/*
 * Exercises DirScanner and findFile on a scratch folder that the fixture fills. Each scan sets a
 * mask and then pulls FindEntry records with getNext until it returns false. The checks cover full
 * versus bare names, the folder flag, size and times. They also check that a wide form is given
 * only for names that are not printable ASCII, and that a new mask restarts the search.
 */
#include "fs/dir_scanner.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/disk_file.h"
#include "fs/file_ops.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "test_env.h"

namespace zoq {
namespace {

const char16_t NonAsciiName[] = u"\u00fc.tmp";  // representable in code page 1252 as 0xFC

// A fresh temporary folder holding a.tmp, b.tmp, c.txt, the folder sub.tmp and "ü.tmp".
class DirScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.root.empty());
    root = scratch.root;
    for (const char* name : {"a.tmp", "b.tmp", "c.txt"}) makeFile(at(name), 3);
    ASSERT_EQ(makeDir(at("sub.tmp").c_str(), nullptr, 0), MakeDirSuccess);
    std::u16string wide = wideRoot() + u"\\" + NonAsciiName;
    // The file is made through the UTF-16 call so that its name on disk is U+00FC itself rather
    // than an ANSI byte.
    SysHandle h = sys::createFileW(reinterpret_cast<const wchar16*>(wide.c_str()), sys::GenericWrite, 0,
                                   sys::CreateAlways, 0);
    ASSERT_NE(h, invalidHandle());
    sys::closeHandle(h);
  }
  std::string at(const std::string& rel) const { return root + "\\" + rel; }
  // This uses EXPECT rather than ASSERT because an ASSERT cannot be used in a function that
  // returns a value.
  std::u16string wideRoot() const {
    wchar16 w[PathSize];
    EXPECT_TRUE(ansiToWide(root.c_str(), w, PathSize));
    return std::u16string(w);
  }
  // Writes the first size bytes of the nine-byte pattern, so size must not exceed 9.
  static void makeFile(const std::string& name, u32 size) {
    SysHandle h = sys::createFileA(name.c_str(), sys::GenericWrite, 0, sys::CreateAlways, 0);
    ASSERT_NE(h, invalidHandle());
    u32 done = 0;
    sys::writeFile(h, "xyzxyzxyz", size, &done);
    sys::closeHandle(h);
  }
  // All names the scanner yields for the mask, sorted.
  static std::vector<std::string> scan(DirScanner& scanner) {
    std::vector<std::string> names;
    FindEntry entry;
    while (scanner.getNext(&entry)) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchFolder scratch{"zoq-scan"};
  std::string root;
};

TEST_F(DirScannerTest, MaskYieldsFullNamesAndNeverDotEntries) {
  DirScanner scanner;
  scanner.setMask(at("*.tmp").c_str());
  std::vector<std::string> names;
  FindEntry entry;
  while (scanner.getNext(&entry)) {
    names.push_back(entry.name);
    std::string part = pointToName(entry.name);
    if (part == "sub.tmp") {
      EXPECT_TRUE(entry.isDir);
    } else if (part == "a.tmp") {
      EXPECT_FALSE(entry.isDir);
      EXPECT_EQ(entry.size, 3u);
      // dosTime must be the DOS form of modTime, and rawWriteTime must be the same instant as
      // modTime's 64-bit file time.
      EXPECT_EQ(entry.dosTime, entry.modTime.getDos());
      EXPECT_EQ(fileTimeValue(entry.rawWriteTime), entry.modTime.toFileTime64());
    }
    if (isPrintableAscii(entry.name)) {
      EXPECT_EQ(entry.wideName[0], 0) << entry.name;  // printable names carry no wide form
    } else {
      std::u16string expected = wideRoot() + u"\\" + NonAsciiName;
      EXPECT_EQ(std::u16string(entry.wideName), expected);
    }
  }
  std::sort(names.begin(), names.end());
  // There are four names: sub.tmp matches as a folder and c.txt does not match. The 0xFC name
  // sorts last because std::string compares bytes as unsigned and every name shares the root
  // prefix.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], at("a.tmp"));
  EXPECT_EQ(names[1], at("b.tmp"));
  EXPECT_EQ(names[2], at("sub.tmp"));
  EXPECT_EQ(std::string(pointToName(names[3].c_str())), "\xfc.tmp");

  scanner.setMask(at("*").c_str());  // a new mask restarts the search
  std::vector<std::string> all = scan(scanner);
  // Five names: the four files and the folder, with . and .. left out.
  EXPECT_EQ(all.size(), 5u);
  for (const std::string& name : all) {
    std::string part = pointToName(name.c_str());
    EXPECT_NE(part, ".");
    EXPECT_NE(part, "..");
  }
  EXPECT_FALSE(scanner.getNext(&entry));  // stays at the end

  // A scanner with no mask, a mask matching nothing and a mask inside a missing folder all report
  // the end at once.
  DirScanner none;
  EXPECT_FALSE(none.getNext(&entry));
  none.setMask(at("*.none").c_str());
  EXPECT_FALSE(none.getNext(&entry));
  none.setMask(at("missing\\*").c_str());
  EXPECT_FALSE(none.getNext(&entry));
}

TEST_F(DirScannerTest, MaskWithoutFolderYieldsBareNames) {
  std::error_code ec;
  std::filesystem::path saved = std::filesystem::current_path(ec);
  // A mask without a folder is resolved against the current folder, which is restored before the
  // first ASSERT so that a failure cannot leave it changed.
  std::filesystem::current_path(scratch.path, ec);
  ASSERT_FALSE(ec);
  DirScanner scanner;
  // ? takes exactly one character, so sub.tmp is left out while a.tmp, b.tmp, c.txt and the 0xFC
  // name match.
  scanner.setMask("?.t*");
  std::vector<std::string> names = scan(scanner);
  std::filesystem::current_path(saved, ec);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "a.tmp");
  EXPECT_EQ(names[1], "b.tmp");
  EXPECT_EQ(names[2], "c.txt");
  EXPECT_EQ(names[3], "\xfc.tmp");
}

TEST_F(DirScannerTest, FindFile) {
  FindEntry entry;
  // findFile takes no wildcards: a mask with * or ? finds nothing, as does a missing name.
  EXPECT_FALSE(findFile(at("*.tmp").c_str(), nullptr, &entry));
  EXPECT_FALSE(findFile(at("a.tm?").c_str(), nullptr, &entry));
  EXPECT_FALSE(findFile(at("missing").c_str(), nullptr, &entry));

  ASSERT_TRUE(findFile(at("sub.tmp").c_str(), nullptr, &entry));
  EXPECT_TRUE(entry.isDir);
  EXPECT_EQ(std::string(entry.name), at("sub.tmp"));

  ASSERT_TRUE(findFile(at("c.txt").c_str(), nullptr, &entry));
  EXPECT_FALSE(entry.isDir);
  EXPECT_EQ(entry.size, 3u);

  std::u16string wide = wideRoot() + u"\\" + NonAsciiName;
  // With no ANSI name the wide path is used, and the entry carries both that wide path and an ANSI
  // name ending in the 0xFC byte.
  ASSERT_TRUE(findFile(nullptr, reinterpret_cast<const wchar16*>(wide.c_str()), &entry));
  EXPECT_EQ(std::u16string(entry.wideName), wide);
  EXPECT_EQ(std::string(pointToName(entry.name)), "\xfc.tmp");
}

TEST_F(DirScannerTest, FoundTimesAreTheFileTimes) {
  SysHandle h = sys::createFileA(at("c.txt").c_str(), sys::GenericWrite, 0, sys::OpenExisting, 0);
  ASSERT_NE(h, invalidHandle());
  TimeRecord t;
  // The write time comes from t, with a remainder beyond the DOS value. findFile must give back
  // the same raw time, a modTime equal to t and the bare DOS value.
  t.setDos(0x3A8F5A6B);
  t.remainder = 1234567;
  FileTime ft;
  t.toFileTime(&ft);
  ASSERT_TRUE(sys::setFileTime(h, nullptr, nullptr, &ft));
  sys::closeHandle(h);

  FindEntry entry;
  ASSERT_TRUE(findFile(at("c.txt").c_str(), nullptr, &entry));
  EXPECT_EQ(fileTimeValue(entry.rawWriteTime), fileTimeValue(ft));
  EXPECT_TRUE(entry.modTime.equals(t));
  EXPECT_EQ(entry.dosTime, 0x3A8F5A6Bu);
}

#ifndef _WIN32
TEST_F(DirScannerTest, AnsiPlatformDerivesWideNameFromAnsi) {
  // Version 1, 4 makes ntVersion report 0 once the cache is reset, and the non-ASCII name must
  // still arrive with its full wide path.
  posix::setVersion(1, 4);
  resetNtVersionCache();
  DirScanner scanner;
  scanner.setMask(at("*.tmp").c_str());
  FindEntry entry;
  int nonAscii = 0, count = 0;
  while (scanner.getNext(&entry)) {
    count++;
    if (isPrintableAscii(entry.name)) {
      EXPECT_EQ(entry.wideName[0], 0);
    } else {
      nonAscii++;
      EXPECT_EQ(std::u16string(entry.wideName), wideRoot() + u"\\" + NonAsciiName);
    }
  }
  // The NT setting is put back and the cache reset again before the counts are checked, so later
  // tests see NT 6.
  posix::setVersion(sys::PlatformWin32Nt, 6);
  resetNtVersionCache();
  EXPECT_EQ(count, 4);
  EXPECT_EQ(nonAscii, 1);
}
#endif

}  // namespace
}  // namespace zoq
