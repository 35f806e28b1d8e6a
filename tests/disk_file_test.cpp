// DiskFile on the real file system: names, reading and writing, positions,
// the write-error Retry/Cancel loop, the open-file table and the clean-up of
// created files by the destructor and by the fatal exit.
#include "fs/disk_file.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/process_end.h"
#include "fs/error_reporter.h"
#include "fs/platform.h"
#include "fs/time_record.h"
#include "test_channel.h"
#include "test_env.h"

#ifdef _WIN32
#include <process.h>
#define ZOQ_PID _getpid()
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#define ZOQ_PID getpid()
#endif

namespace zoq {
namespace {

using sys::FileBegin;
using sys::FileCurrent;
using sys::FileEnd;

// A per-process name in the temporary folder, so parallel runs do not collide.
std::string scratch(const std::string& leaf) {
  return ::testing::TempDir() + "zoqdisk" + std::to_string(ZOQ_PID) + "_" + leaf;
}

bool exists(const std::string& name) {
  return sys::getFileAttributesA(name.c_str()) != sys::InvalidFileAttributes;
}

i64 sizeOnDisk(const std::string& name) {
  DiskFile f;
  if (!f.open(name.c_str(), nullptr)) return -1;
  return f.fileLength();
}

std::string contents(const std::string& name) {
  DiskFile f;
  if (!f.open(name.c_str(), nullptr)) return "<missing>";
  std::string out;
  char buf[256];
  for (int n; (n = f.read(buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  return out;
}

void makeFile(const std::string& name, const std::string& data) {
  DiskFile f;
  ASSERT_TRUE(f.create(name.c_str(), nullptr));
  f.write(data.data(), int(data.size()));
  ASSERT_TRUE(f.close());
}

// Replaces the file's handle by one with other access rights to the same file,
// to make the next read or write fail for real.
void swapHandle(DiskFile& f, u32 access) {
  sys::closeHandle(f.handle);
  f.handle = sys::createFileA(f.fileName, access, sys::ShareRead | sys::ShareWrite, sys::OpenExisting, 0);
  ASSERT_NE(f.handle, invalidHandle());
  // The position a file opened for reading keeps is the old handle's: ask the new one.
  f.rawSeek(0, sys::FileCurrent);
}

class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override { errorReporter().reset(); }
  void TearDown() override {
    for (const std::string& name : names) sys::deleteFileA(name.c_str());
    errorReporter().reset();
  }
  std::string name(const std::string& leaf) {
    names.push_back(scratch(leaf));
    return names.back();
  }
  std::vector<std::string> names;
};

TEST_F(DiskFileTest, FailedOpenAndCreateReportOnlyInTheirWarnForms) {
  TestChannel channel;
  ScopedChannel scope(&channel);
  const std::string missing = name("missing.bin");
  DiskFile f;
  EXPECT_FALSE(f.open(missing.c_str(), nullptr));
  EXPECT_FALSE(f.isOpen());
  EXPECT_TRUE(channel.lines.empty());

  EXPECT_FALSE(f.openWarn(missing.c_str(), nullptr));
  ASSERT_EQ(channel.lines.size(), 1u);
  EXPECT_EQ(channel.lines[0].text, "Cannot open " + missing);
  EXPECT_EQ(errorReporter().code, ExitCode::Success);

  const std::string noFolder = scratch("no_such_folder") + "\\out.txt";
  EXPECT_FALSE(f.create(noFolder.c_str(), nullptr));
  EXPECT_EQ(channel.lines.size(), 1u);
  EXPECT_EQ(errorReporter().code, ExitCode::Success);
  EXPECT_FALSE(f.createWarn(noFolder.c_str(), nullptr));
  ASSERT_EQ(channel.lines.size(), 2u);
  EXPECT_EQ(channel.lines[1].text, "Cannot create " + noFolder);
  EXPECT_EQ(errorReporter().code, ExitCode::CreateError);
}

TEST_F(DiskFileTest, WriteThenReadBackToEndOfFile) {
  const std::string path = name("rw.bin");
  DiskFile f;
  ASSERT_TRUE(f.create(path.c_str(), nullptr));
  EXPECT_STREQ(f.fileName, path.c_str());
  f.write("hello, world", 12);
  f.write("ignored", 0);
  EXPECT_EQ(f.tell(), 12);
  f.seek(0, FileBegin);
  char buf[32] = {};
  EXPECT_EQ(f.read(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(f.readByte(), ',');
  EXPECT_EQ(f.read(buf, sizeof buf), 6);
  EXPECT_EQ(f.read(buf, sizeof buf), 0);  // end of file: 0, not an error
  EXPECT_EQ(f.readByte(), 0);
  EXPECT_FALSE(f.isDevice());
  ASSERT_TRUE(f.close());
  EXPECT_FALSE(f.isOpen());
  EXPECT_TRUE(f.close());  // nothing open: succeeds and still counts
  EXPECT_EQ(f.closeCount, 2u);
  EXPECT_EQ(contents(path), "hello, world");
}

TEST_F(DiskFileTest, SeekMethodsAndNegativeOffsets) {
  const std::string path = name("seek.bin");
  makeFile(path, std::string(100, 'x'));
  struct Case {
    i64 offset;
    u32 method;
    i64 expected;
  };
  const Case cases[] = {
      {-7, FileCurrent, 43}, {-7, FileEnd, 93},     {5, FileCurrent, 55},  {0, FileEnd, 100},
      {10, FileBegin, 10},   {-50, FileCurrent, 0}, {130, FileBegin, 130},
  };
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  for (const Case& c : cases) {
    f.seek(50, FileBegin);
    f.seek(c.offset, c.method);
    EXPECT_EQ(f.tell(), c.expected) << c.offset << " from method " << c.method;
  }
  // Before the start of the file: the seek fails, which is returned when not reporting.
  f.reportErrors = false;
  f.seek(20, FileBegin);
  EXPECT_FALSE(f.rawSeek(-30, FileCurrent));
}

// A file opened for reading keeps its position and reads small requests ahead:
// whatever mix of reads and seeks, every byte comes from its place in the file
// and tell() gives the place of the next one.
TEST_F(DiskFileTest, ReadingAheadKeepsEveryByteInItsPlace) {
  const std::string path = name("ahead.bin");
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7 + i / 251);
  makeFile(path, data);
  enum Op { Read, Direct, Seek, SeekCurrent, SeekEnd };
  struct Step {
    Op op;
    i64 value;  // bytes to read, or the seek's offset
  };
  const Step steps[] = {
      {Read, 7},     {Read, 30},         {Seek, 7},        {Read, 100},    // back into what is held
      {Read, 40000}, {Seek, 10000},      {Read, 5},        {Direct, 16},   // past it; a raw read
      {Read, 3},     {SeekCurrent, -10}, {Read, 12},       {Seek, 65530},  // relative, then far
      {Read, 1},     {Read, 32768},      {SeekEnd, -5},    {Read, 10},     // large, the end
      {Seek, 99990}, {Read, 4},          {SeekCurrent, 3}, {Read, 100},
  };
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  i64 at = 0;
  std::vector<char> buffer(65536);
  for (size_t k = 0; k < sizeof(steps) / sizeof(steps[0]); k++) {
    const Step& st = steps[k];
    SCOPED_TRACE("step " + std::to_string(k));
    switch (st.op) {
      case Read:
      case Direct: {
        const int n =
            st.op == Read ? f.read(buffer.data(), int(st.value)) : f.directRead(buffer.data(), int(st.value));
        const i64 expected = std::min<i64>(st.value, i64(data.size()) - at);
        ASSERT_EQ(n, expected);
        EXPECT_EQ(std::string(buffer.data(), size_t(n)), data.substr(size_t(at), size_t(n)));
        at += n;
        break;
      }
      case Seek:
        ASSERT_TRUE(f.seek(st.value, FileBegin));
        at = st.value;
        break;
      case SeekCurrent:
        ASSERT_TRUE(f.seek(st.value, FileCurrent));
        at += st.value;
        break;
      case SeekEnd:
        ASSERT_TRUE(f.seek(st.value, FileEnd));
        at = i64(data.size()) + st.value;
        break;
    }
    EXPECT_EQ(f.tell(), at);
  }
  // Reopened, the file starts afresh.
  f.close();
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  EXPECT_EQ(f.read(buffer.data(), 3), 3);
  EXPECT_EQ(std::string(buffer.data(), 3), data.substr(0, 3));
  EXPECT_EQ(f.tell(), 3);
}

TEST_F(DiskFileTest, LengthKeepsThePositionAndPreallocSetsIt) {
  const std::string path = name("len.bin");
  makeFile(path, std::string(100, 'y'));
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr, true));
  f.seek(33, FileBegin);
  EXPECT_EQ(f.fileLength(), 100);
  EXPECT_EQ(f.tell(), 33);
  for (u64 size : {u64(70000), u64(10), u64(0)}) {
    f.seek(5, FileBegin);
    f.prealloc(size);
    EXPECT_EQ(f.tell(), 0);
    EXPECT_EQ(f.fileLength(), i64(size));
  }
  f.close();
  EXPECT_EQ(sizeOnDisk(path), 0);
}

TEST_F(DiskFileTest, PositionGuardReturnsUnlessTheFileWasClosed) {
  const std::string path = name("guard.bin");
  makeFile(path, std::string(64, 'z'));
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  f.seek(17, FileBegin);
  {
    FilePositionGuard guard(f);
    f.seek(40, FileBegin);
  }
  EXPECT_EQ(f.tell(), 17);
  {
    FilePositionGuard guard(f);
    f.close();
    ASSERT_TRUE(f.open(path.c_str(), nullptr));  // e.g. the next volume
    f.seek(3, FileBegin);
  }
  EXPECT_EQ(f.tell(), 3);
}

TEST_F(DiskFileTest, ClosedFileSeeksWithoutSystemCall) {
  DiskFile f;
  EXPECT_TRUE(f.rawSeek(10, FileBegin));
  EXPECT_TRUE(f.rawSeek(-7, FileEnd));
  f.reportErrors = false;
  EXPECT_EQ(f.tell(), -1);
  EXPECT_FALSE(f.isDevice());
}

TEST_F(DiskFileTest, DestructorDeletesOnlyUnclosedCreatedFiles) {
  const std::string abandoned = name("abandoned.bin"), finished = name("finished.bin"),
                    input = name("input.bin");
  makeFile(input, "keep");
  {
    DiskFile a, b, c;
    ASSERT_TRUE(a.create(abandoned.c_str(), nullptr));
    a.write("half", 4);
    ASSERT_TRUE(b.create(finished.c_str(), nullptr));
    b.write("done", 4);
    ASSERT_TRUE(b.close());
    ASSERT_TRUE(c.open(input.c_str(), nullptr, true));
  }
  EXPECT_FALSE(exists(abandoned));
  EXPECT_EQ(contents(finished), "done");
  EXPECT_EQ(contents(input), "keep");
}

// An exclusive create of a name that exists fails, and the file it found is not taken
// for one this object made: deleting what it "created" must not remove it.
TEST_F(DiskFileTest, ExclusiveCreateLeavesAnExistingFileAlone) {
  const std::string theirs = name("theirs.bin"), ours = name("ours.bin");
  makeFile(theirs, "theirs");
  {
    DiskFile f;
    EXPECT_FALSE(f.create(theirs.c_str(), nullptr, true));
    const u32 error = sys::getLastError();
    EXPECT_TRUE(error == 80 || error == sys::ErrorAlreadyExists) << error;
    EXPECT_FALSE(f.created);
    ASSERT_TRUE(f.create(ours.c_str(), nullptr, true));
    EXPECT_TRUE(f.created);
  }
  EXPECT_EQ(contents(theirs), "theirs");
  EXPECT_FALSE(exists(ours)) << "made, never closed: deleted";
}

TEST_F(DiskFileTest, DeleteFileClosesFirst) {
  const std::string path = name("del.bin");
  DiskFile f;
  ASSERT_TRUE(f.create(path.c_str(), nullptr));
  EXPECT_TRUE(f.deleteFile());
  EXPECT_FALSE(f.isOpen());
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(f.deleteFile());  // already gone
}

TEST_F(DiskFileTest, CloseAllUsesTheFirstFreeSlotAndSkipsUnregisteredFiles) {
  ASSERT_TRUE(DiskFile::closeAll());  // start from an empty table
  const std::string input = name("in.bin");
  makeFile(input, "input");
  std::vector<DiskFile> files(OpenFileSlots + 1);
  ASSERT_TRUE(files[0].open(input.c_str(), nullptr));  // opened, not created
  for (int i = 1; i < OpenFileSlots; i++)
    ASSERT_TRUE(files[i].create(name("t" + std::to_string(i)).c_str(), nullptr)) << i;
  // Free slot 10, then fill it again: the first new file takes it, the next one
  // finds the table full and is not registered.
  ASSERT_TRUE(files[10].close());
  const std::string second = name("second.bin");
  DiskFile& first = files[10];
  ASSERT_TRUE(first.create(name("first.bin").c_str(), nullptr));
  DiskFile& unregistered = files[OpenFileSlots];
  ASSERT_TRUE(unregistered.create(second.c_str(), nullptr));

  EXPECT_TRUE(DiskFile::closeAll());
  for (int i = 0; i < OpenFileSlots; i++) EXPECT_FALSE(files[i].isOpen()) << i;
  EXPECT_TRUE(exists(input));
  EXPECT_TRUE(exists(scratch("t10")));  // closed before closeAll
  EXPECT_FALSE(exists(scratch("t11")));
  EXPECT_FALSE(exists(scratch("t255")));
  EXPECT_FALSE(exists(scratch("first.bin")));
  EXPECT_TRUE(unregistered.isOpen());
  EXPECT_TRUE(exists(second));
  // closeAll switched reporting off on the files it closed.
  EXPECT_FALSE(files[1].reportErrors);
  EXPECT_TRUE(unregistered.reportErrors);
}

TEST_F(DiskFileTest, RetryRewritesTheBlockAndRecordsNoCode) {
  const std::string path = name("retry.bin");
  makeFile(path, "0123456789");
  TestChannel channel;
  ScopedChannel scope(&channel);
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr));  // read-only: the write fails
  f.seek(4, FileBegin);
  channel.retryAnswers = {true};
  channel.onAskRetryWrite = [&](const char*) {
    // The user frees the problem before pressing Retry.
    const i64 pos = f.tell();
    swapHandle(f, sys::GenericRead | sys::GenericWrite);
    f.seek(pos, FileBegin);
  };
  f.write("abc", 3);
  ASSERT_EQ(channel.retryQuestions.size(), 1u);
  EXPECT_EQ(channel.retryQuestions[0], path);
  EXPECT_TRUE(channel.lines.empty());
  EXPECT_EQ(errorReporter().code, ExitCode::Success);
  f.close();
  EXPECT_EQ(contents(path), "0123abc789");
}

TEST_F(DiskFileTest, FailuresWithoutReportingAreReturned) {
  const std::string path = name("quiet.bin");
  makeFile(path, "data");
  TestChannel channel;
  ScopedChannel scope(&channel);
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  f.reportErrors = false;
  f.write("xy", 2);  // read-only handle: fails silently, no question
  EXPECT_TRUE(channel.retryQuestions.empty());
  swapHandle(f, sys::GenericWrite);
  char buf[4];
  EXPECT_EQ(f.directRead(buf, 4), -1);
  EXPECT_EQ(f.read(buf, 4), -1);
  EXPECT_EQ(f.readByte(), 0);
  EXPECT_TRUE(channel.lines.empty());
  f.close();  // the write handle would deny the check's own open on Windows
  EXPECT_EQ(contents(path), "data");
}

TEST_F(DiskFileTest, SetTimesAndAttributes) {
  const std::string path = name("times.bin");
  DiskFile f;
  ASSERT_TRUE(f.create(path.c_str(), nullptr));
  TimeRecord modification;
  modification.year = 2001;
  modification.month = 2;
  modification.day = 3;
  modification.hour = 4;
  modification.minute = 5;
  modification.second = 6;
  TimeRecord none;  // year 0: left alone
  f.setTimes(&modification, &none, nullptr);
  ASSERT_TRUE(f.close());
  EXPECT_TRUE(f.setAttributes(sys::AttrReadOnly));
  EXPECT_EQ(sys::getFileAttributesA(path.c_str()) & sys::AttrReadOnly, sys::AttrReadOnly);
  EXPECT_TRUE(f.setAttributes(sys::AttrNormal));

  sys::FindDataA data;
  SysHandle find = sys::findFirstFileA(path.c_str(), &data);
  ASSERT_NE(find, invalidHandle());
  sys::findClose(find);
  FileTime expected;
  modification.toFileTime(&expected);
  EXPECT_EQ(fileTimeValue(data.lastWriteTime), fileTimeValue(expected));
  // Wine keeps no creation time of its own on Linux file systems.
  if (!runningUnderWine()) {
    EXPECT_NE(fileTimeValue(data.creationTime), fileTimeValue(expected));
  }
}

// The program's end of the process after a stop closes every file and deletes
// the ones that were created and never finished.
TEST(DiskFileDeathTest, TheEndAfterAStopDeletesCreatedFilesAndKeepsOthers) {
  const std::string created = scratch("fatal_out.bin"), input = scratch("fatal_in.bin");
  makeFile(input, "input");
  EXPECT_EXIT(
      {
        TestChannel channel;
        setUserChannel(&channel);
        DiskFile out;
        DiskFile in;
        out.create(created.c_str(), nullptr);
        out.write("partial", 7);
        in.open(input.c_str(), nullptr);
        errorReporter().readError(input.c_str());
        endIfStopped();
      },
      ::testing::ExitedWithCode(2), "FINALWAIT lines=1");
  EXPECT_FALSE(exists(created));
  EXPECT_EQ(contents(input), "input");
  sys::deleteFileA(input.c_str());
}

// A failed read and a write the user gives up on are reported and stop; after the
// stop the file reads and writes nothing more.
TEST(DiskFileStopTest, FailedReadAndCancelledWriteStop) {
  const std::string path = scratch("fatal_rw.bin");
  struct Case {
    const char* name;
    bool reading;
    ExitCode stopCode;
    const char* line;
  };
  const Case cases[] = {
      {"read", true, ExitCode::FatalError, "Read error in the file "},
      {"write, retried once", false, ExitCode::WriteError, "Write error in the file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errorReporter().reset();
    TestChannel channel;
    channel.retryAnswers = {true};  // Retry once, then Cancel
    ScopedChannel scope(&channel);
    {
      DiskFile f;
      ASSERT_TRUE(f.create(path.c_str(), nullptr));
      char buf[4];
      if (c.reading) {
        swapHandle(f, sys::GenericWrite);
        EXPECT_EQ(f.read(buf, 4), -1);
      } else {
        EXPECT_TRUE(f.write("abc", 3));
        swapHandle(f, sys::GenericRead);
        EXPECT_FALSE(f.write("def", 3));
        EXPECT_EQ(channel.retryQuestions.size(), 2u);
      }
      EXPECT_EQ(int(errorReporter().stopCode), int(c.stopCode));
      ASSERT_EQ(channel.errorCount(), 1);
      EXPECT_EQ(channel.lines[0].text.rfind(c.line + path, 0), 0u) << channel.lines[0].text;
      EXPECT_EQ(f.read(buf, 4), -1);
      EXPECT_FALSE(f.write("ghi", 3));
      EXPECT_EQ(channel.errorCount(), 1);
    }
    EXPECT_FALSE(exists(path));  // the half-written output went with its DiskFile
  }
  errorReporter().reset();
  sys::deleteFileA(path.c_str());
}

#ifndef _WIN32
// Settings only the POSIX backend has: the system version and a file-size limit
// that makes a write stop part-way.

class DiskFilePosixTest : public DiskFileTest {
 protected:
  void TearDown() override {
    zoq::posix::setVersion(savedVersion != 0 ? sys::PlatformWin32Nt : 1,
                           savedVersion != 0 ? savedVersion : 4);
    resetNtVersionCache();
    DiskFileTest::TearDown();
  }
  int savedVersion = ntVersion();
};

TEST_F(DiskFilePosixTest, NtVersionChoosesTheWideOrTheAnsiName) {
  const std::string ansi = name("ansi.bin"), wideLeaf = name("wide.bin");
  std::u16string wide(wideLeaf.begin(), wideLeaf.end());

  zoq::posix::setVersion(1, 4);
  EXPECT_EQ(ntVersion(), savedVersion);  // still cached
  resetNtVersionCache();
  EXPECT_EQ(ntVersion(), 0);
  {
    DiskFile f;
    ASSERT_TRUE(f.create(ansi.c_str(), wide.c_str()));
    ASSERT_TRUE(f.close());
    EXPECT_TRUE(exists(ansi));
    EXPECT_FALSE(exists(wideLeaf));
    EXPECT_TRUE(f.setAttributes(sys::AttrArchive));
    EXPECT_TRUE(f.deleteFile());
    EXPECT_FALSE(exists(ansi));
  }

  zoq::posix::setVersion(sys::PlatformWin32Nt, 6);
  resetNtVersionCache();
  EXPECT_EQ(ntVersion(), 6);
  DiskFile f;
  ASSERT_TRUE(f.create(ansi.c_str(), wide.c_str()));
  EXPECT_FALSE(exists(ansi));
  EXPECT_TRUE(exists(wideLeaf));
  // Only a UTF-16 name given: the ANSI one is made from it.
  DiskFile g;
  ASSERT_TRUE(g.open(nullptr, wide.c_str()));
  EXPECT_STREQ(g.fileName, wideLeaf.c_str());
  EXPECT_TRUE(f.deleteFile());
  EXPECT_FALSE(exists(wideLeaf));
}

TEST_F(DiskFilePosixTest, RetryAfterPartialWriteWritesTheBlockOnce) {
  const std::string path = name("partial.bin");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  TestChannel channel;
  ScopedChannel scope(&channel);
  channel.retryAnswers = {true};
  channel.onAskRetryWrite = [&](const char*) { setrlimit(RLIMIT_FSIZE, &saved); };  // disk freed
  {
    DiskFile f;
    ASSERT_TRUE(f.create(path.c_str(), nullptr));
    f.write("head", 4);
    rlimit small = saved;
    small.rlim_cur = 10;  // the next 8-byte block stops after 6 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    f.write("ABCDEFGH", 8);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(channel.retryQuestions.size(), 1u);
    EXPECT_EQ(f.tell(), 12);
    ASSERT_TRUE(f.close());
  }
  signal(SIGXFSZ, savedSignal);
  EXPECT_EQ(contents(path), "headABCDEFGH");
}
#endif

}  // namespace
}  // namespace zoq
