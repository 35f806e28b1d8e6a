/*
 * Tests the file operations against a fresh scratch folder: the result codes of makeDir, folder
 * creation by createPath from ANSI and wide paths, attribute get, set and clear, existence and
 * delete, and setting times on a read-only folder. Paths are built from the fixture's root with
 * '\' separators. On non-Windows builds a derived fixture changes code pages and the reported
 * platform version, and its TearDown puts both back so later tests see the defaults.
 */
#include "fs/file_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/dir_scanner.h"
#include "fs/disk_file.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "test_env.h"

namespace zoq {
namespace {

// A fresh folder under the system's temporary folder; paths below it are
// written with '\', which both backends take as the separator.
class FileOpsTest : public ::testing::Test {
 protected:
  // The root must be non-empty; otherwise at("x") would become "\x", a path at the top of the file
  // system.
  void SetUp() override {
    ASSERT_FALSE(scratch.root.empty());
    root = scratch.root;
  }
  std::string at(const std::string& rel) const { return root + "\\" + rel; }
  std::u16string wideAt(const std::u16string& rel) const {
    wchar16 w[PathSize];
    EXPECT_TRUE(ansiToWide(root.c_str(), w, PathSize));
    return std::u16string(w) + u"\\" + rel;
  }
  // The file is opened with CreateAlways, so an existing file of that name is replaced by an empty
  // one.
  void makeFile(const std::string& rel) {
    SysHandle h = sys::createFileA(at(rel).c_str(), sys::GenericWrite, 0, sys::CreateAlways, 0);
    ASSERT_NE(h, invalidHandle());
    sys::closeHandle(h);
  }
  bool isDir(const std::string& rel) const { return isDirAttr(getFileAttr(at(rel).c_str(), nullptr)); }

  ScratchFolder scratch{"zoq-fileops"};
  std::string root;
};

TEST_F(FileOpsTest, MakeDirResults) {
  EXPECT_EQ(makeDir(at("new").c_str(), nullptr, 0), MakeDirSuccess);
  EXPECT_TRUE(isDir("new"));
  // Creating an existing folder gives MakeDirError, while a missing parent gives MakeDirBadPath
  // and leaves that parent uncreated.
  EXPECT_EQ(makeDir(at("new").c_str(), nullptr, 0), MakeDirError);  // exists
  EXPECT_EQ(makeDir(at("missing\\child").c_str(), nullptr, 0), MakeDirBadPath);
  EXPECT_FALSE(fileExists(at("missing").c_str(), nullptr));

  // The wide name is used when given.
  std::u16string wide = wideAt(u"\u00e4\u4e2d");
  // "unused" is passed as the ANSI name to show that a given wide name takes precedence.
  EXPECT_EQ(makeDir("unused", reinterpret_cast<const wchar16*>(wide.c_str()), 0), MakeDirSuccess);
  EXPECT_TRUE(isDirAttr(getFileAttr(nullptr, reinterpret_cast<const wchar16*>(wide.c_str()))));
}

TEST_F(FileOpsTest, CreatePathWithAndWithoutFileName) {
  // With true the last component is taken as a file name, so only a and a\b are created.
  createPath(at("a\\b\\file.txt").c_str(), nullptr, true);
  EXPECT_TRUE(isDir("a"));
  EXPECT_TRUE(isDir("a\\b"));
  EXPECT_FALSE(fileExists(at("a\\b\\file.txt").c_str(), nullptr));

  // With false every component, "file.txt" included, becomes a folder; a trailing '\' adds no
  // empty component.
  createPath(at("a\\b\\file.txt").c_str(), nullptr, false);
  EXPECT_TRUE(isDir("a\\b\\file.txt"));

  createPath(at("c\\d\\").c_str(), nullptr, false);
  EXPECT_TRUE(isDir("c\\d"));
}

TEST_F(FileOpsTest, CreatePathWalksTheWideForm) {
  std::u16string wide = wideAt(u"\u00e4\\\u4e2d\\f.txt");
  createPath(nullptr, reinterpret_cast<const wchar16*>(wide.c_str()), false);
  // The same path as above, so the final "f.txt" itself was created as a folder.
  std::u16string folder = wideAt(u"\u00e4\\\u4e2d\\f.txt");
  EXPECT_TRUE(isDirAttr(getFileAttr(nullptr, reinterpret_cast<const wchar16*>(folder.c_str()))));
}

TEST_F(FileOpsTest, AttributesExistenceAndDelete) {
  makeFile("f");
  std::string f = at("f");
  EXPECT_TRUE(fileExists(f.c_str(), nullptr));
  EXPECT_FALSE(isDirAttr(getFileAttr(f.c_str(), nullptr)));
  EXPECT_TRUE(setFileAttr(f.c_str(), nullptr, sys::AttrReadOnly));
  EXPECT_TRUE(getFileAttr(f.c_str(), nullptr) & sys::AttrReadOnly);
  EXPECT_TRUE(clearFileAttr(f.c_str(), nullptr));
  EXPECT_FALSE(getFileAttr(f.c_str(), nullptr) & sys::AttrReadOnly);
  EXPECT_TRUE(delFile(f.c_str(), nullptr));
  EXPECT_FALSE(fileExists(f.c_str(), nullptr));
  EXPECT_EQ(getFileAttr(f.c_str(), nullptr), sys::InvalidFileAttributes);
  EXPECT_FALSE(delFile(f.c_str(), nullptr));
  EXPECT_FALSE(setFileAttr(f.c_str(), nullptr, 0));

  EXPECT_TRUE(isDirAttr(sys::AttrDirectory | sys::AttrReadOnly));
  EXPECT_FALSE(isDirAttr(sys::AttrArchive));
  EXPECT_FALSE(isDirAttr(sys::InvalidFileAttributes));
}

TEST_F(FileOpsTest, SetDirTimeOnReadOnlyFolder) {
  std::string dir = at("ro");
  ASSERT_EQ(makeDir(dir.c_str(), nullptr, sys::AttrReadOnly), MakeDirSuccess);
  if ((getFileAttr(dir.c_str(), nullptr) & sys::AttrReadOnly) == 0) {
    GTEST_SKIP() << "this file system keeps no read-only flag on folders";
  }
  TimeRecord modification, creation;
  modification.setDos(0x3A8F5A6B);
  creation.setDos(0x3A8F5A6B);
  // Only the creation record gets a sub-second remainder; the checks below compare the
  // modification time.
  creation.remainder = 1234567;
  TimeRecord none;
  setDirTime(dir.c_str(), &modification, &creation, &none);

  u32 attributes = getFileAttr(dir.c_str(), nullptr);
  EXPECT_TRUE(attributes & sys::AttrReadOnly);
  EXPECT_TRUE(isDirAttr(attributes));
  FindEntry entry;
  ASSERT_TRUE(findFile(dir.c_str(), nullptr, &entry));
  // The raw write time and the decoded modTime must both match the record that was set.
  EXPECT_EQ(fileTimeValue(entry.rawWriteTime), modification.toFileTime64());
  EXPECT_TRUE(entry.modTime.equals(modification));
  clearFileAttr(dir.c_str(), nullptr);
}

#ifndef _WIN32
class FileOpsPosixTest : public FileOpsTest {
 protected:
  // Restores code pages 1252/437, rebuilds the lead-byte table and resets the version cache,
  // because the tests below change all three.
  void TearDown() override {
    posix::setCodePages(1252, 437);
    buildLeadByteTable();
    posix::setVersion(sys::PlatformWin32Nt, 6);
    resetNtVersionCache();
    FileOpsTest::TearDown();
  }
};

TEST_F(FileOpsPosixTest, CreatePathStepsOverTrailBackslash) {
  // Under code page 932, 0x95 is a lead byte, and the table must be rebuilt before createPath can
  // see it.
  ASSERT_TRUE(posix::setCodePages(932, 437));
  buildLeadByteTable();
  // 0x95 0x5C is one character whose trail byte equals '\'.
  createPath(at("\x95\x5C"
                "\\f.txt")
                 .c_str(),
             nullptr, true);
  EXPECT_TRUE(isDir("\x95\x5C"));
  // The folder was not split at the trail byte, so no folder named by the lead byte alone exists.
  EXPECT_FALSE(fileExists(at("\x95").c_str(), nullptr));
}

TEST_F(FileOpsPosixTest, WithoutNtPlatformAnsiNamesAreUsedAndFolderTimesLeftAlone) {
  // Platform id 1 is not the NT platform, so makeDir uses the ANSI name "d" and drops the wide
  // one, and setDirTime leaves the write time as it was.
  posix::setVersion(1, 4);
  resetNtVersionCache();
  ASSERT_EQ(makeDir(at("d").c_str(), u"ignored", 0), MakeDirSuccess);
  EXPECT_TRUE(isDir("d"));

  FindEntry before;
  ASSERT_TRUE(findFile(at("d").c_str(), nullptr, &before));
  TimeRecord old;
  old.setDos(0x3A8F5A6B);
  setDirTime(at("d").c_str(), &old, nullptr, nullptr);
  FindEntry after;
  ASSERT_TRUE(findFile(at("d").c_str(), nullptr, &after));
  EXPECT_EQ(fileTimeValue(after.rawWriteTime), fileTimeValue(before.rawWriteTime));
}
#endif

}  // namespace
}  // namespace zoq
