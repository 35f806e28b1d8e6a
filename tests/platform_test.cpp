/*
 * Tests the sys:: layer, which offers Windows-style calls for files, searches, times, text
 * conversion, versions and process exit on whichever backend is built, along with the POSIX-only
 * posix:: settings. PlatformFs gives each test its own new folder and names files in it with '\'
 * separators in ANSI or UTF-16, so the same test body runs on both backends. Most checks read
 * sys::getLastError right after the call under test, because a later call may change it. Tests
 * that change code pages or the time zone put them back afterwards.
 */
#include "fs/platform.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fs/text_conv.h"
#include "test_env.h"

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace zoq {
namespace {

// A fresh folder under the test temp folder, removed afterwards. Names are
// Windows-style (ANSI, '\'), so the same test runs on both backends.
class PlatformFs : public ::testing::Test {
 protected:
  // The name joins the steady-clock tick count with a counter. Up to 100 names are tried because
  // createDirectoryA fails on an existing folder, and if none works the ASSERT ends the test
  // before an empty root is used.
  void SetUp() override {
    std::string base = ::testing::TempDir();
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int i = 0; i < 100 && root.empty(); i++) {
      std::string candidate = base + "zoq-plat-" + std::to_string(ticks) + "-" + std::to_string(i);
      if (sys::createDirectoryA(candidate.c_str())) root = candidate;
    }
    ASSERT_FALSE(root.empty());
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown. The native form
  // is needed because std::filesystem on POSIX treats '\' as an ordinary character.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(nativeRoot()), ec);
  }
  // On POSIX the '\' separators become '/', which gives the path that direct system calls such as
  // symlink, stat and chmod need.
  std::string nativeRoot() const {
    std::string r = root;
#ifndef _WIN32
    std::replace(r.begin(), r.end(), '\\', '/');
#endif
    return r;
  }
  std::string at(const std::string& rel) const {
    return root + "\\" + rel;
  }
  // The root is converted through the ANSI code page. EXPECT is used here because an ASSERT cannot
  // appear in a function that returns a value.
  std::u16string wideAt(const std::u16string& rel) const {
    wchar16 w[PathSize];
    EXPECT_TRUE(ansiToWide(root.c_str(), w, PathSize));
    return std::u16string(w) + u"\\" + rel;
  }
  // The pointer lives only as long as s, so it is used within the full expression that makes the
  // temporary, as in w(wideAt(...)).
  static const wchar16* w(const std::u16string& s) {
    return s.c_str();
  }

  // CreateAlways truncates a file that already exists. An ASSERT failure here leaves only this
  // helper, so the calling test goes on.
  void makeFile(const std::string& name, const char* data) {
    SysHandle h = sys::createFileA(name.c_str(), sys::GenericWrite, sys::ShareRead, sys::CreateAlways, 0);
    ASSERT_NE(h, invalidHandle());
    u32 done = 0;
    EXPECT_TRUE(sys::writeFile(h, data, u32(strlen(data)), &done));
    EXPECT_EQ(done, strlen(data));
    EXPECT_TRUE(sys::closeHandle(h));
  }

  // The names a mask finds, sorted.
  std::vector<std::string> find(const std::string& mask, u32* error = nullptr) {
    // The last error is taken right after the failing first call or the final failing next call,
    // before findClose can change it. Sorting by byte value makes the listing order irrelevant, so
    // "Beta.TXT" comes before "alpha.txt".
    std::vector<std::string> names;
    sys::FindDataA data;
    SysHandle h = sys::findFirstFileA(mask.c_str(), &data);
    if (h == invalidHandle()) {
      if (error) *error = sys::getLastError();
      return names;
    }
    // This is a do-while because findFirstFileA has already filled data with the first match.
    do names.push_back(data.fileName);
    while (sys::findNextFileA(h, &data));
    if (error) *error = sys::getLastError();
    EXPECT_TRUE(sys::findClose(h));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root;
};

// The read-only bit is set, then checked against opening, replacing and deleting, then cleared so
// that the file can be replaced and deleted; the later steps depend on this order.
TEST_F(PlatformFs, AttributesAndReadOnlyFiles) {
  const std::string file = at("f.txt"), dir = at("d");
  makeFile(file, "hello");
  ASSERT_TRUE(sys::createDirectoryA(dir.c_str()));
  u32 attr = sys::getFileAttributesA(file.c_str());
  ASSERT_NE(attr, sys::InvalidFileAttributes);
  EXPECT_EQ(attr & (sys::AttrDirectory | sys::AttrReadOnly), 0u);
  EXPECT_EQ(sys::getFileAttributesA(dir.c_str()) & sys::AttrDirectory, sys::AttrDirectory);

  ASSERT_TRUE(sys::setFileAttributesA(file.c_str(), sys::AttrReadOnly));
  EXPECT_EQ(sys::getFileAttributesA(file.c_str()) & sys::AttrReadOnly, sys::AttrReadOnly);
  // A read-only file opens for reading only, and cannot be deleted or replaced.
  SysHandle h = sys::createFileA(file.c_str(), sys::GenericRead, sys::ShareRead, sys::OpenExisting, 0);
  EXPECT_NE(h, invalidHandle());
  sys::closeHandle(h);
  if (!runningUnderWine()) {  // Wine maps the bit to permissions, which root ignores
    EXPECT_EQ(sys::createFileA(file.c_str(), sys::GenericWrite, 0, sys::OpenExisting, 0), invalidHandle());
    EXPECT_EQ(sys::getLastError(), sys::ErrorAccessDenied);
    EXPECT_EQ(sys::createFileA(file.c_str(), sys::GenericWrite, 0, sys::CreateAlways, 0), invalidHandle());
    EXPECT_EQ(sys::getLastError(), sys::ErrorAccessDenied);
    EXPECT_FALSE(sys::deleteFileA(file.c_str()));
    EXPECT_EQ(sys::getLastError(), sys::ErrorAccessDenied);
  }

  ASSERT_TRUE(sys::setFileAttributesA(file.c_str(), sys::AttrNormal));
  EXPECT_EQ(sys::getFileAttributesA(file.c_str()) & sys::AttrReadOnly, 0u);
  // Creating over an existing file succeeds and says it was there.
  h = sys::createFileA(file.c_str(), sys::GenericWrite, 0, sys::CreateAlways, 0);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(sys::getLastError(), sys::ErrorAlreadyExists);
  sys::closeHandle(h);
  // For a file that did not exist, a successful CreateAlways leaves the last error at 0.
  h = sys::createFileA(at("new.txt").c_str(), sys::GenericWrite, 0, sys::CreateAlways, 0);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(sys::getLastError(), 0u);
  sys::closeHandle(h);
  EXPECT_TRUE(sys::deleteFileA(file.c_str()));
  EXPECT_EQ(sys::getFileAttributesA(file.c_str()), sys::InvalidFileAttributes);

  // A folder opens only with backup semantics.
  EXPECT_EQ(sys::createFileA(dir.c_str(), sys::GenericRead, sys::ShareRead, sys::OpenExisting, 0),
            invalidHandle());
  EXPECT_EQ(sys::getLastError(), sys::ErrorAccessDenied);
  h = sys::createFileA(dir.c_str(), sys::GenericRead, sys::ShareRead | sys::ShareWrite, sys::OpenExisting,
                       sys::FlagBackupSemantics);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(sys::getFileType(h), sys::FileTypeDisk);
  sys::closeHandle(h);
}

// Each lambda returns false when its call fails. ErrorFileNotFound means the parent folder exists
// but the name does not. ErrorPathNotFound means a folder on the way is missing or is a file, as
// "f.txt\x" shows.
TEST_F(PlatformFs, LastErrorCodes) {
  makeFile(at("f.txt"), "x");
  ASSERT_TRUE(sys::createDirectoryA(at("d").c_str()));
  struct Case {
    const char* what;
    bool (*call)(const std::string&);
    const char* name;
    u32 error;
  } cases[] = {
      {"attributes of a missing file",
       [](const std::string& n) { return sys::getFileAttributesA(n.c_str()) != sys::InvalidFileAttributes; },
       "missing.txt", sys::ErrorFileNotFound},
      {"attributes below a missing folder",
       [](const std::string& n) { return sys::getFileAttributesA(n.c_str()) != sys::InvalidFileAttributes; },
       "nodir\\x.txt", sys::ErrorPathNotFound},
      {"open a missing file",
       [](const std::string& n) {
         return sys::createFileA(n.c_str(), sys::GenericRead, sys::ShareRead, sys::OpenExisting, 0) !=
                invalidHandle();
       },
       "missing.txt", sys::ErrorFileNotFound},
      {"open below a missing folder",
       [](const std::string& n) {
         return sys::createFileA(n.c_str(), sys::GenericRead, sys::ShareRead, sys::OpenExisting, 0) !=
                invalidHandle();
       },
       "nodir\\x.txt", sys::ErrorPathNotFound},
      {"create below a missing folder",
       [](const std::string& n) {
         return sys::createFileA(n.c_str(), sys::GenericWrite, 0, sys::CreateAlways, 0) != invalidHandle();
       },
       "nodir\\x.txt", sys::ErrorPathNotFound},
      {"existing folder", [](const std::string& n) { return sys::createDirectoryA(n.c_str()); }, "d",
       sys::ErrorAlreadyExists},
      {"folder over a file", [](const std::string& n) { return sys::createDirectoryA(n.c_str()); }, "f.txt",
       sys::ErrorAlreadyExists},
      {"folder below a missing folder", [](const std::string& n) { return sys::createDirectoryA(n.c_str()); },
       "nodir\\sub", sys::ErrorPathNotFound},
      {"delete a missing file", [](const std::string& n) { return sys::deleteFileA(n.c_str()); },
       "missing.txt", sys::ErrorFileNotFound},
      {"delete a folder", [](const std::string& n) { return sys::deleteFileA(n.c_str()); }, "d",
       sys::ErrorAccessDenied},
      {"file used as a folder",
       [](const std::string& n) { return sys::getFileAttributesA(n.c_str()) != sys::InvalidFileAttributes; },
       "f.txt\\x", sys::ErrorPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the last error first keeps a code left over from an earlier case from passing the
    // check.
    sys::setLastError(0);
    EXPECT_FALSE(c.call(at(c.name)));
    EXPECT_EQ(sys::getLastError(), c.error);
  }
}

// Masks match without regard to case. "*" and "*.*" both list ".", ".." and the name that has no
// extension, and the folder "sub" is found like a file.
TEST_F(PlatformFs, FindWithMasks) {
  for (const char* name : {"alpha.txt", "Beta.TXT", "gamma.doc", "noext"}) makeFile(at(name), "12345");
  ASSERT_TRUE(sys::createDirectoryA(at("sub").c_str()));
  using Names = std::vector<std::string>;
  const Names all = {".", "..", "Beta.TXT", "alpha.txt", "gamma.doc", "noext", "sub"};
  struct Case {
    const char* mask;
    Names names;
  } cases[] = {
      {"*", all},
      {"*.*", all},
      {"*.txt", {"Beta.TXT", "alpha.txt"}},
      {"?ETA.*", {"Beta.TXT"}},
      {"*a*.?o?", {"gamma.doc"}},
      {"no*", {"noext"}},
      {"gamma.doc", {"gamma.doc"}},
      {"sub", {"sub"}},
  };
  for (const Case& c : cases) EXPECT_EQ(find(at(c.mask)), c.names) << c.mask;

  // An empty result tells a mask with no match (ErrorFileNotFound) apart from a missing folder
  // (ErrorPathNotFound).
  u32 error = 0;
  EXPECT_TRUE(find(at("*.none"), &error).empty());
  EXPECT_EQ(error, sys::ErrorFileNotFound);
  EXPECT_TRUE(find(at("nodir\\*"), &error).empty());
  EXPECT_EQ(error, sys::ErrorPathNotFound);
  EXPECT_TRUE(find(at("nothere.txt"), &error).empty());
  EXPECT_EQ(error, sys::ErrorFileNotFound);
  find(at("*.txt"), &error);
  EXPECT_EQ(error, 18u);  // ERROR_NO_MORE_FILES ends a search

  // The UTF-16 search reports the 5-byte size split into low and high 32-bit halves. "al*" has
  // only one match, so the first next call fails.
  sys::FindDataW data;
  SysHandle h = sys::findFirstFileW(w(wideAt(u"al*")), &data);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(std::u16string(data.fileName), u"alpha.txt");
  EXPECT_EQ(data.sizeLow, 5u);
  EXPECT_EQ(data.sizeHigh, 0u);
  EXPECT_EQ(data.attributes & sys::AttrDirectory, 0u);
  EXPECT_FALSE(sys::findNextFileW(h, &data));
  sys::findClose(h);

  sys::FindDataA dataA;
  h = sys::findFirstFileA(at("s?b").c_str(), &dataA);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(dataA.attributes & sys::AttrDirectory, sys::AttrDirectory);
  sys::findClose(h);
}

TEST_F(PlatformFs, ReadWriteAndSeekBeyondFourGigabytes) {
  const std::string file = at("seek.bin");
  makeFile(file, "0123456789");
  SysHandle h = sys::createFileA(file.c_str(), sys::GenericRead | sys::GenericWrite, sys::ShareRead,
                                 sys::OpenExisting, sys::FlagSequentialScan);
  ASSERT_NE(h, invalidHandle());
  char buf[8] = {};
  u32 done = 0;

  // setFilePointer returns the low 32 bits of the new position and, when given a pointer, writes
  // the high half back through it.
  EXPECT_EQ(sys::setFilePointer(h, 2, nullptr, sys::FileBegin), 2u);
  EXPECT_TRUE(sys::readFile(h, buf, 4, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buf, 4), "2345");

  // The position is 64-bit; moving it past the end does not grow the file.
  i32 high = 1;
  // High 1 with low 7 asks for position 0x100000007, far beyond the 10-byte file. The position is
  // taken as given, and a read there succeeds with 0 bytes.
  EXPECT_EQ(sys::setFilePointer(h, 7, &high, sys::FileBegin), 7u);
  EXPECT_EQ(high, 1);
  high = 0;
  EXPECT_EQ(sys::setFilePointer(h, 0, &high, sys::FileCurrent), 7u);
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(sys::readFile(h, buf, 4, &done));
  EXPECT_EQ(done, 0u);
  // 4 GB + 7 - 8 is 0xFFFFFFFF: the failure value with a zero last error.
  high = -1;
  // The last error is set to 1 first. Its reset to 0 then shows that the call succeeded, even
  // though the low half equals InvalidSetFilePointer; high drops to 0.
  sys::setLastError(1);
  EXPECT_EQ(sys::setFilePointer(h, -8, &high, sys::FileCurrent), sys::InvalidSetFilePointer);
  EXPECT_EQ(sys::getLastError(), 0u);
  EXPECT_EQ(high, 0);
  high = 0;
  EXPECT_EQ(sys::setFilePointer(h, 0, &high, sys::FileEnd), 10u);
  EXPECT_EQ(high, 0);

  // Before the start fails and leaves the position alone.
  EXPECT_EQ(sys::setFilePointer(h, -11, nullptr, sys::FileCurrent), sys::InvalidSetFilePointer);
  EXPECT_EQ(sys::getLastError(), 131u);  // ERROR_NEGATIVE_SEEK
  EXPECT_EQ(sys::setFilePointer(h, 0, nullptr, sys::FileCurrent), 10u);

  // Counting -7 from the end of 10 bytes lands at 3. setEndOfFile cuts the file there and "ab" is
  // appended, so a read of 8 bytes returns the 5 bytes of "012ab".
  EXPECT_EQ(sys::setFilePointer(h, -7, nullptr, sys::FileEnd), 3u);
  EXPECT_TRUE(sys::setEndOfFile(h));
  EXPECT_EQ(sys::setFilePointer(h, 0, nullptr, sys::FileEnd), 3u);
  EXPECT_TRUE(sys::writeFile(h, "ab", 2, &done));
  EXPECT_EQ(sys::setFilePointer(h, 0, nullptr, sys::FileBegin), 0u);
  EXPECT_TRUE(sys::readFile(h, buf, 8, &done));
  EXPECT_EQ(std::string(buf, done), "012ab");
  EXPECT_EQ(sys::getFileType(h), sys::FileTypeDisk);
  EXPECT_TRUE(sys::closeHandle(h));
}

// The name mixes Latin and CJK characters to show that the UTF-16 calls keep both. Times set
// through setFileTime must come back exactly from the search, including the part below the
// millisecond.
TEST_F(PlatformFs, FileTimesAndWideNames) {
  const std::u16string name = wideAt(u"\u00e9t\u00e9 \u4e00.txt");
  SysHandle h = sys::createFileW(w(name), sys::GenericWrite, 0, sys::CreateAlways, 0);
  ASSERT_NE(h, invalidHandle());
  // The fields run year, month, day of week, day, hour, minute, second and milliseconds, so this
  // is 3 February 2001, 04:05:06.789.
  SystemTime st = {2001, 2, 0, 3, 4, 5, 6, 789};
  FileTime write, access;
  ASSERT_TRUE(sys::systemTimeToFileTime(&st, &write));
  // FileTime counts 100 ns ticks, so 1234 ticks add 123.4 microseconds that a store with
  // millisecond precision would lose.
  write = makeFileTime(fileTimeValue(write) + 1234);  // below the millisecond
  st.year = 2002;
  ASSERT_TRUE(sys::systemTimeToFileTime(&st, &access));
  EXPECT_TRUE(sys::setFileTime(h, nullptr, &access, &write));
  // Absent times stay as they are.
  EXPECT_TRUE(sys::setFileTime(h, nullptr, nullptr, nullptr));
  sys::closeHandle(h);

  EXPECT_NE(sys::getFileAttributesW(w(name)), sys::InvalidFileAttributes);
  sys::FindDataW data;
  // The mask's ".TXT" matches the stored ".txt", and the name comes back as it was created.
  h = sys::findFirstFileW(w(wideAt(u"*\u4E00.TXT")), &data);
  ASSERT_NE(h, invalidHandle());
  sys::findClose(h);
  EXPECT_EQ(std::u16string(data.fileName), u"\u00e9t\u00e9 \u4e00.txt");
  EXPECT_EQ(fileTimeValue(data.lastWriteTime), fileTimeValue(write));
  EXPECT_EQ(fileTimeValue(data.lastAccessTime), fileTimeValue(access));
  EXPECT_TRUE(sys::deleteFileW(w(name)));
  EXPECT_EQ(sys::getFileAttributesW(w(name)), sys::InvalidFileAttributes);
}

TEST_F(PlatformFs, FullPathName) {
  char out[PathSize];
  // "." and ".." are folded, so a\.\b\..\c.txt ends in a\c.txt. The count returned is the length
  // without the terminator.
  u32 n = sys::getFullPathNameA(at("a\\.\\b\\..\\c.txt").c_str(), sizeof(out), out);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, strlen(out));
  std::string full = out;
  std::replace(full.begin(), full.end(), '\\', '/');
  EXPECT_EQ(full.substr(full.size() - 8), "/a/c.txt");
  EXPECT_NE(full.find("zoq-plat-"), std::string::npos);
  // Too small: the size needed, terminator included, and nothing else.
  char small[4];
  EXPECT_EQ(sys::getFullPathNameA(at("a\\.\\b\\..\\c.txt").c_str(), sizeof(small), small), n + 1);

  // The relative "rel.txt" is resolved against the current folder, so the result is longer than
  // "/rel.txt", which has 8 characters.
  n = sys::getFullPathNameA("rel.txt", sizeof(out), out);
  ASSERT_GT(n, 8u);
  full = out;
  std::replace(full.begin(), full.end(), '\\', '/');
  EXPECT_EQ(full.substr(full.size() - 8), "/rel.txt");
}

TEST(Platform, SystemTimeConversions) {
  struct Case {
    u64 ticks;
    SystemTime st;
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {125911584000000000ull, {2000, 1, 6, 1, 0, 0, 0, 0}},
      {125911584000000000ull + 59 * 864000000000ull + 450561230000ull, {2000, 2, 2, 29, 12, 30, 56, 123}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    // 9999 ticks are just under one millisecond (10000 ticks) and must vanish, so the conversion
    // truncates rather than rounds. memcmp then compares every field, the day of week included.
    FileTime ft = makeFileTime(c.ticks + 9999);  // below the millisecond: dropped
    SystemTime st;
    ASSERT_TRUE(sys::fileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(memcmp(&st, &c.st, sizeof(st)), 0)
        << st.year << "-" << st.month << "-" << st.day << " " << st.hour << ":" << st.minute << ":"
        << st.second << "." << st.milliseconds << " dow " << st.dayOfWeek;
    SystemTime in = c.st;
    in.dayOfWeek = 6;  // ignored
    ASSERT_TRUE(sys::systemTimeToFileTime(&in, &ft));
    EXPECT_EQ(fileTimeValue(ft), c.ticks);
  }

  // The last millisecond of 29 February 2000 is valid because 2000 is divisible by 400, and each
  // Bad case breaks one field. 1900 is not divisible by 400, so its 29 February fails. The 1600
  // case moves to March so that only the year, which is before 1601, is at fault.
  const SystemTime valid = {2000, 2, 0, 29, 23, 59, 59, 999};
  struct Bad {
    const char* what;
    void (*change)(SystemTime&);
  } bad[] = {
      {"month 0", [](SystemTime& s) { s.month = 0; }},
      {"month 13", [](SystemTime& s) { s.month = 13; }},
      {"day 0", [](SystemTime& s) { s.day = 0; }},
      {"day 30 of February", [](SystemTime& s) { s.day = 30; }},
      {"29 February 1900", [](SystemTime& s) { s.year = 1900; }},
      {"31 April", [](SystemTime& s) { s.month = 4, s.day = 31; }},
      {"year 1600", [](SystemTime& s) { s.year = 1600, s.month = 3; }},
      {"hour 24", [](SystemTime& s) { s.hour = 24; }},
      {"minute 60", [](SystemTime& s) { s.minute = 60; }},
      {"second 60", [](SystemTime& s) { s.second = 60; }},
      {"millisecond 1000", [](SystemTime& s) { s.milliseconds = 1000; }},
  };
  FileTime ft;
  EXPECT_TRUE(sys::systemTimeToFileTime(&valid, &ft));
  for (const Bad& b : bad) {
    SystemTime s = valid;
    b.change(s);
    if (runningUnderWine() && s.year == 1900) continue;  // Wine accepts 29 February 1900
    EXPECT_FALSE(sys::systemTimeToFileTime(&s, &ft)) << b.what;
  }
  SystemTime st;
  // A value with the top bit set is negative as a signed 64-bit count and is refused.
  FileTime negative = makeFileTime(0x8000000000000000ull);
  EXPECT_FALSE(sys::fileTimeToSystemTime(&negative, &st));
}

TEST(Platform, LocalTimeRoundTrip) {
  // Three UTC values, one of them with ticks below the millisecond, must come back unchanged after
  // going to local time and back.
  for (u64 v : {125911584000000000ull, 130000000000000000ull + 1234567, 150000000000000000ull}) {
    FileTime utc = makeFileTime(v), local, back;
    ASSERT_TRUE(sys::fileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(sys::localFileTimeToFileTime(&local, &back));
    EXPECT_EQ(fileTimeValue(back), v);
  }
  // One offset for every date: the bias of the present moment.
  FileTime a = makeFileTime(125911584000000000ull), b = makeFileTime(150000000000000000ull), la, lb;
  sys::fileTimeToLocalFileTime(&a, &la);
  sys::fileTimeToLocalFileTime(&b, &lb);
  EXPECT_EQ(i64(fileTimeValue(la)) - i64(fileTimeValue(a)), i64(fileTimeValue(lb)) - i64(fileTimeValue(b)));
}

TEST(Platform, ConversionSizesAndTerminators) {
  wchar16 w[8];
  // With a length of -1 the terminator counts in the result (4 for "abc"); an explicit length
  // leaves it out. A buffer one unit short gives 0, and so does a length of 0.
  EXPECT_EQ(sys::multiByteToWideChar(sys::CpAcp, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(sys::multiByteToWideChar(sys::CpAcp, "abc", 3, nullptr, 0), 3);
  EXPECT_EQ(sys::multiByteToWideChar(sys::CpAcp, "abc", -1, w, 3), 0);
  EXPECT_EQ(sys::getLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
  EXPECT_EQ(sys::multiByteToWideChar(sys::CpAcp, "abc", -1, w, 4), 4);
  EXPECT_EQ(std::u16string(w), u"abc");
  EXPECT_EQ(sys::multiByteToWideChar(sys::CpOem, "xyz", 2, w, 8), 2);
  EXPECT_EQ(w[1], 'y');
  EXPECT_EQ(sys::multiByteToWideChar(sys::CpAcp, "abc", 0, w, 8), 0);

  char a[8];
  EXPECT_EQ(sys::wideCharToMultiByte(sys::CpAcp, u"abc", -1, nullptr, 0), 4);
  EXPECT_EQ(sys::wideCharToMultiByte(sys::CpAcp, u"abc", -1, a, 3), 0);
  EXPECT_EQ(sys::getLastError(), 122u);
  EXPECT_EQ(sys::wideCharToMultiByte(sys::CpAcp, u"abc", -1, a, 4), 4);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(sys::wideCharToMultiByte(sys::CpOem, u"xyz", 2, a, 8), 2);

  // compareStringNoCase answers 1, 2 or 3 for less, equal or greater. A length of 2 compares only
  // "ab" with "AB".
  EXPECT_EQ(sys::compareStringNoCase("abc", -1, "ABC", -1), 2);
  EXPECT_EQ(sys::compareStringNoCase("abc", 2, "ABX", 2), 2);
  EXPECT_EQ(sys::compareStringNoCase("abc", -1, "abd", -1), 1);
  EXPECT_EQ(sys::compareStringNoCase("b", -1, "A", -1), 3);
  char text[] = "mixed Case 1";
  // Only the first 5 characters are upper-cased.
  sys::charUpperBuff(text, 5);
  EXPECT_STREQ(text, "MIXED Case 1");

  // When nothing has been set, the reported version is an NT platform with major version 5 or
  // more.
  u32 platform = 0, major = 0;
  ASSERT_TRUE(sys::getVersion(&platform, &major));
  EXPECT_EQ(platform, sys::PlatformWin32Nt);
  EXPECT_GE(major, 5u);
}

#ifndef _WIN32
// The code-page settings of the POSIX backend; every test returns to 1252/437.
class PlatformCodePages : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(posix::setCodePages(1252, 437)); }

  // An explicit length keeps the terminator out of the result, and a failing call (0 or less)
  // gives an empty string.
  static std::u16string toWide(u32 page, const std::string& bytes) {
    wchar16 w[512];
    int n = sys::multiByteToWideChar(page, bytes.data(), int(bytes.size()), w, 512);
    return std::u16string(w, size_t(n > 0 ? n : 0));
  }
  static std::string toBytes(u32 page, const std::u16string& text) {
    char a[1024];
    int n = sys::wideCharToMultiByte(page, text.data(), int(text.size()), a, 1024);
    return std::string(a, size_t(n > 0 ? n : 0));
  }
};

// Bytes 1 to 255 must each turn into a distinct unit and come back unchanged in both the ANSI and
// the OEM page, so each page maps its bytes one to one.
TEST_F(PlatformCodePages, SingleBytePagesRoundTripEveryByte) {
  for (u32 page : {sys::CpAcp, sys::CpOem}) {
    std::string all;
    for (int b = 1; b < 256; b++) all += char(b);
    std::u16string w = toWide(page, all);
    ASSERT_EQ(w.size(), all.size());
    EXPECT_EQ(toBytes(page, w), all) << "page " << page;
    EXPECT_EQ(std::set<char16_t>(w.begin(), w.end()).size(), w.size()) << "a unit appears twice";
  }
  EXPECT_EQ(toWide(sys::CpAcp, "\x80\x81\x9F\xE9"), u"\u20ac\u0081\u0178\u00e9");
  EXPECT_EQ(toWide(sys::CpOem, "\x82\xB0\xE1\xFF"), u"\u00e9\u2591\u00df\u00a0");
  // Characters the page lacks become '?'.
  EXPECT_EQ(toBytes(sys::CpOem, u"\u20ac\u00e9"), "?\x82");
  EXPECT_EQ(toBytes(sys::CpAcp, u"\u4e00\u2591"), "??");
  // Both pages are single-byte, so no byte is a lead byte and no character takes more than one
  // byte.
  EXPECT_FALSE(sys::isDbcsLeadByte(0x81));
  EXPECT_EQ(sys::ansiMaxCharSize(), 1u);

  char text[] =
      "\xE9"
      "a\xFF\xDF\x9A";
  sys::charUpperBuff(text, 5);
  EXPECT_STREQ(text,
               "\xC9"
               "A\x9F\xDF\x8A");
  char oem[4];
  sys::charToOemBuff("\xE9\xC7\xA0", oem, 3);
  EXPECT_EQ(std::string(oem, 3), "\x82\x80\xFF");
  char ansi[4];
  sys::oemToCharBuff("\xC9\x82\x9B", ansi, 3);  // a box-drawing corner has no 1252 form
  EXPECT_EQ(std::string(ansi, 3), "?\xE9\xA2");
}

TEST_F(PlatformCodePages, ShiftJisIsDoubleByte) {
  ASSERT_TRUE(posix::setCodePages(932, 437));
  // Under 932, 0x83 and 0xE0 start two-byte characters while 0x5C and 0xA1 stand alone, and a
  // character can take two bytes.
  EXPECT_TRUE(sys::isDbcsLeadByte(0x83));
  EXPECT_TRUE(sys::isDbcsLeadByte(0xE0));
  EXPECT_FALSE(sys::isDbcsLeadByte(0x5C));
  EXPECT_FALSE(sys::isDbcsLeadByte(0xA1));
  EXPECT_EQ(sys::ansiMaxCharSize(), 2u);

  // The first character's second byte is 0x5C, yet it converts as part of that character; the lone
  // 0xB1 is a one-byte character. Both directions give back the same text.
  const std::string sjis = "\x83\x5C\x83\x74\x83\x67 \xB1\\x";
  const std::u16string text = u"\u30bd\u30d5\u30c8 \uff71\\x";
  EXPECT_EQ(toWide(sys::CpAcp, sjis), text);
  EXPECT_EQ(toBytes(sys::CpAcp, text), sjis);
  // The CJK character takes two bytes, and a character the page lacks becomes '?'.
  EXPECT_EQ(toBytes(sys::CpAcp, u"\u4e00\u00e9"), "\x88\xEA?");
  // A double-byte character does not fit in one byte of output.
  char one[1];
  EXPECT_EQ(sys::wideCharToMultiByte(sys::CpAcp, u"\u30bd", 1, one, 1), 0);
  EXPECT_EQ(sys::getLastError(), 122u);
  // A lead byte at the end is one character of its own.
  EXPECT_EQ(toWide(sys::CpAcp, std::string("a\x83", 2)).size(), 2u);

  char text2[] =
      "ab\x83\x61"
      "c";  // the trail byte 0x61 is not a letter here
  sys::charUpperBuff(text2, 5);
  EXPECT_STREQ(text2,
               "AB\x83\x61"
               "C");
  EXPECT_EQ(sys::compareStringNoCase("\x82\x81", -1, "\x82\x60", -1), 2);  // full-width a / A
}

TEST_F(PlatformCodePages, Utf8PageAndRefusedSettings) {
  // UTF-8 as both pages lets a character take four bytes, yet no byte counts as a double-byte
  // lead. Characters beyond 0xFFFF become surrogate pairs, and an invalid byte or a lone surrogate
  // becomes U+FFFD, which is EF BF BD in UTF-8.
  ASSERT_TRUE(posix::setCodePages(65001, 65001));
  EXPECT_EQ(sys::ansiMaxCharSize(), 4u);
  EXPECT_FALSE(sys::isDbcsLeadByte(0xC3));
  EXPECT_EQ(toWide(sys::CpAcp, "h\xC3\xA9\xF0\x9F\x98\x80"), u"h\u00e9\xD83D\xDE00");
  EXPECT_EQ(toBytes(sys::CpOem, u"h\u00e9\xD83D\xDE00"), "h\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(toWide(sys::CpAcp,
                   "a\xFF"
                   "b"),
            u"a\ufffd"
            "b");
  EXPECT_EQ(toBytes(sys::CpAcp, u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate

  ASSERT_TRUE(posix::setCodePages(1252, 437));
  // An unknown page or an OEM page of 0 is refused, and the pages set before stay in force, as the
  // two conversions below show.
  EXPECT_FALSE(posix::setCodePages(999, 437));
  EXPECT_FALSE(posix::setCodePages(1252, 0));
  EXPECT_EQ(toWide(sys::CpAcp, "\x80"), u"\u20ac");  // unchanged
  EXPECT_EQ(toWide(sys::CpOem, "\x80"), u"\u00c7");
}

TEST_F(PlatformCodePages, VersionSetting) {
  // setVersion decides what getVersion reports, zeros included. The test ends at NT 10, which
  // still meets the NT check of ConversionSizesAndTerminators.
  posix::setVersion(0, 0);
  u32 platform = 9, major = 9;
  EXPECT_TRUE(sys::getVersion(&platform, &major));
  EXPECT_EQ(platform, 0u);
  EXPECT_EQ(major, 0u);
  posix::setVersion(sys::PlatformWin32Nt, 10);
  EXPECT_TRUE(sys::getVersion(&platform, &major));
  EXPECT_EQ(platform, sys::PlatformWin32Nt);
  EXPECT_EQ(major, 10u);
}

// Links are listed as Windows lists them (reparse point, folder bit for a link to a
// folder) with what they lead to; identities see through them; the reason of a failure
// is the system's own words; modes set less the umask.
TEST_F(PlatformFs, LinksIdentitiesModesAndReasons) {
  // The links are made with the native path because symlink is a direct system call. A search on a
  // link reports the link itself, with the size of its target.
  ASSERT_TRUE(sys::createDirectoryA(at("dir").c_str()));
  makeFile(at("file.txt"), "abc");
  ASSERT_EQ(symlink("dir", (nativeRoot() + "/dir-link").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (nativeRoot() + "/file-link").c_str()), 0);
  sys::FindDataA data;
  SysHandle h = sys::findFirstFileA(at("dir-link").c_str(), &data);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(data.attributes, sys::AttrDirectory | sys::AttrReparsePoint);
  sys::findClose(h);
  h = sys::findFirstFileA(at("file-link").c_str(), &data);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(data.attributes, sys::AttrArchive | sys::AttrReparsePoint);
  EXPECT_EQ(data.sizeLow, 3u);
  sys::findClose(h);
  EXPECT_EQ(sys::getFileAttributesA(at("file.txt").c_str()) & sys::AttrReparsePoint, 0u);

  // An identity is a volume plus a file index. The link to the folder gives the same pair as the
  // folder, and a different file gives a different index.
  u64 volume[2], index[2];
  ASSERT_TRUE(sys::getFileIdentity(w(wideAt(u"dir")), &volume[0], &index[0]));
  ASSERT_TRUE(sys::getFileIdentity(w(wideAt(u"dir-link")), &volume[1], &index[1]));
  EXPECT_EQ(volume[0], volume[1]);
  EXPECT_EQ(index[0], index[1]);
  ASSERT_TRUE(sys::getFileIdentity(w(wideAt(u"file.txt")), &volume[1], &index[1]));
  EXPECT_NE(index[0], index[1]);

  EXPECT_EQ(sys::createFileA(at("missing").c_str(), sys::GenericRead, 0, sys::OpenExisting, 0),
            invalidHandle());
  // After a failed open the text is the strerror of the errno behind it. For a code set by hand,
  // such as 5, the text comes from the matching errno, here EACCES.
  char reason[128];
  sys::lastErrorText(reason, sizeof(reason));
  EXPECT_STREQ(reason, strerror(ENOENT));
  sys::setLastError(5);  // a code set without errno behind it
  sys::lastErrorText(reason, sizeof(reason));
  EXPECT_STREQ(reason, strerror(EACCES));

  // The umask is 022 only around setPosixMode and is restored at once, so 0777 is stored as 0755
  // and later tests keep the old mask.
  const mode_t mask = umask(022);
  EXPECT_TRUE(sys::setPosixMode(at("file.txt").c_str(), nullptr, 0777));
  umask(mask);
  u32 mode = 0;
  ASSERT_TRUE(sys::getPosixMode(w(wideAt(u"file.txt")), &mode));
  EXPECT_EQ(mode, 0755u);
}

TEST_F(PlatformFs, PosixNamesModesAndDevices) {
  // ANSI names arrive in the ANSI code page and are stored as UTF-8.
  makeFile(at("\xE9t\xE9.txt"), "x");
  struct stat st;
  // The 1252 byte 0xE9 is stored as the UTF-8 pair C3 A9.
  EXPECT_EQ(stat((nativeRoot() + "/\xC3\xA9t\xC3\xA9.txt").c_str(), &st), 0);
  // A name the ANSI page cannot show is found through the ANSI call with '?'.
  SysHandle h = sys::createFileW(w(wideAt(u"\u4e00.txt")), sys::GenericWrite, 0, sys::CreateAlways, 0);
  ASSERT_NE(h, invalidHandle());
  sys::closeHandle(h);
  EXPECT_EQ(find(at("\xE9*")), std::vector<std::string>{"\xE9t\xE9.txt"});
  EXPECT_EQ(find(at("?.txt")), std::vector<std::string>{"?.txt"});

  // Read-only is the absence of every write bit; clearing it gives write bits back as the umask allows.
  const std::string file = at("mode.txt");
  makeFile(file, "x");
  const std::string native = nativeRoot() + "/mode.txt";
  // Starting from 0640, setting read-only clears every write bit, leaving 0440. The hidden bit is
  // not kept, and Archive is reported as it is for any file.
  ASSERT_EQ(chmod(native.c_str(), 0640), 0);
  ASSERT_TRUE(sys::setFileAttributesA(file.c_str(), sys::AttrReadOnly | sys::AttrHidden));
  ASSERT_EQ(stat(native.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0440u);
  EXPECT_EQ(sys::getFileAttributesA(file.c_str()), sys::AttrArchive | sys::AttrReadOnly);
  // With umask 022, clearing read-only gives back only the owner's write bit, which returns the
  // file to 0640.
  mode_t mask = umask(022);
  ASSERT_TRUE(sys::setFileAttributesA(file.c_str(), 0));
  umask(mask);
  ASSERT_EQ(stat(native.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(chmod(native.c_str(), 0444), 0);
  EXPECT_EQ(sys::getFileAttributesA(file.c_str()) & sys::AttrReadOnly, sys::AttrReadOnly);
  ASSERT_EQ(chmod(native.c_str(), 0464), 0);
  EXPECT_EQ(sys::getFileAttributesA(file.c_str()) & sys::AttrReadOnly, 0u);

  // The ANSI name "\dev\null" reaches /dev/null once its separators are turned and is reported as
  // a character device; a FIFO is reported as a pipe.
  h = sys::createFileA("\\dev\\null", sys::GenericRead | sys::GenericWrite, 0, sys::OpenExisting, 0);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(sys::getFileType(h), sys::FileTypeChar);
  sys::closeHandle(h);
  const std::string fifo = nativeRoot() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  h = sys::createFileA(at("fifo").c_str(), sys::GenericRead | sys::GenericWrite, 0, sys::OpenExisting, 0);
  ASSERT_NE(h, invalidHandle());
  EXPECT_EQ(sys::getFileType(h), sys::FileTypePipe);
  sys::closeHandle(h);

  sys::setLastError(0);
  EXPECT_FALSE(sys::closeHandle(invalidHandle()));
  EXPECT_EQ(sys::getLastError(), 6u);  // ERROR_INVALID_HANDLE
  // An invalid handle also makes setFilePointer return the failure value.
  EXPECT_EQ(sys::setFilePointer(invalidHandle(), 0, nullptr, sys::FileBegin), sys::InvalidSetFilePointer);
}

// POSIX TZ values count hours west of UTC, so "EST5" is 5 hours behind and "IST-5:30" is 5.5 hours
// ahead. tzset makes each new value take effect, and at the end the saved TZ is put back or
// removed so that other tests see the old zone.
TEST(Platform, LocalTimeUsesTheCurrentOffset) {
  const char* saved = getenv("TZ");
  std::string savedValue = saved ? saved : "";
  struct Case {
    const char* tz;
    i64 offsetSeconds;
  } cases[] = {{"UTC0", 0}, {"EST5", -5 * 3600}, {"IST-5:30", 5 * 3600 + 1800}, {"JST-9", 9 * 3600}};
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    FileTime utc = makeFileTime(130000000000000000ull), local, back;
    ASSERT_TRUE(sys::fileTimeToLocalFileTime(&utc, &local));
    // Local time differs from UTC by the zone offset in 100 ns ticks, that is, seconds times
    // 10000000.
    EXPECT_EQ(i64(fileTimeValue(local)) - i64(fileTimeValue(utc)), c.offsetSeconds * 10000000) << c.tz;
    ASSERT_TRUE(sys::localFileTimeToFileTime(&local, &back));
    EXPECT_EQ(fileTimeValue(back), fileTimeValue(utc));
  }
  if (saved)
    setenv("TZ", savedValue.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// EXPECT_EXIT runs the block in a child process, which writes into a stdio buffer and exits
// through exitProcess with no fclose or fflush. The parent then expects the 8 bytes "buffered" in
// the file and exit code 7, so exitProcess must flush stdio.
TEST(PlatformDeathTest, ExitProcessFlushesStdio) {
  std::string path = ::testing::TempDir() + "zoq-plat-exit-" + std::to_string(getpid()) + ".txt";
  EXPECT_EXIT(
      {
        FILE* f = fopen(path.c_str(), "w");
        fputs("buffered", f);
        sys::exitProcess(7);
      },
      ::testing::ExitedWithCode(7), "");
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof(buf) - 1, f), 8u);
  fclose(f);
  remove(path.c_str());
  EXPECT_STREQ(buf, "buffered");
}
#endif

// The random source fills every byte it is asked for (also beyond one kernel
// request) and never repeats itself; a zero size succeeds without writing.
TEST(Platform, GenRandomFillsBuffers) {
  std::vector<u8> a(70000, 0), b(70000, 0);
  ASSERT_TRUE(sys::genRandom(a.data(), u32(a.size())));
  ASSERT_TRUE(sys::genRandom(b.data(), u32(b.size())));
  // Two fills of 70000 bytes must differ from each other.
  EXPECT_NE(a, b);
  // Every byte value shows up in 70000 random bytes, and no long run of zeros stays.
  std::set<u8> seen(a.begin(), a.end());
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(std::search_n(a.begin(), a.end(), 16, u8(0)), a.end());
  u8 untouched = 0x5A;
  EXPECT_TRUE(sys::genRandom(&untouched, 0));
  EXPECT_EQ(untouched, 0x5A);
}

}  // namespace
}  // namespace zoq
