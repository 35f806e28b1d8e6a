/*
 * Checks that the extractor applies security descriptors and data streams from service blocks to
 * the file written just before them. It also checks that it rejects descriptors whose parts fall
 * outside their block, and stream names that would leave that file. SetUp swaps the security calls
 * for captureless lambdas that record every set, privilege request and token open or close into a
 * SecurityLog. TearDown puts the saved calls back. Each test builds an archive in memory, runs a
 * whole ExtractSession over it, then checks the session's exit code, the recorded log and the
 * files read back through the system calls.
 */
#include "extract/streams_and_security.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive_fixture.h"
#include "destination_test.h"
#include "extract/extract_session.h"
#include "fs/dir_scanner.h"
#include "fs/disk_file.h"
#include "fs/file_ops.h"
#include "fs/message_ids.h"
#include "test_channel.h"

namespace zoq {
namespace {

using namespace fixture;

// A self-relative descriptor laid out by hand: owner S-1-5-32-544 at 20, group
// S-1-5-18 at 36, a DACL at 48 with one entry allowing S-1-1-0 everything.
Bytes descriptor() {
  // Layout sizes: the 20-byte header is followed by the owner SID (8 bytes plus two 4-byte
  // sub-authorities = 16, ending at 36). The group SID follows (8 + 4 = 12, ending at 48), then
  // the DACL (8-byte header plus a 20-byte entry = 28). The whole block is 76 bytes.
  Bytes d;
  put8(d, 1), put8(d, 0), put16(d, 0x8004);  // revision, self-relative | DACL present
  put32(d, 20), put32(d, 36), put32(d, 0), put32(d, 48);
  putBytes(d, {1, 2, 0, 0, 0, 0, 0, 5}), put32(d, 32), put32(d, 544);
  putBytes(d, {1, 1, 0, 0, 0, 0, 0, 5}), put32(d, 18);
  // ACL header: revision 2, total size 28, one entry.
  put8(d, 2), put8(d, 0), put16(d, 28), put16(d, 1), put16(d, 0);
  put8(d, 0), put8(d, 0), put16(d, 20), put32(d, 0x1F01FF);
  putBytes(d, {1, 1, 0, 0, 0, 0, 0, 1}), put32(d, 0);
  return d;
}

// Copies the block and truncates it to n bytes; 60 cuts the descriptor inside its DACL, which
// spans 48 to 76.
Bytes firstBytes(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// Offsets in the edits follow descriptor(): 2 and 3 are the control bytes, 4, 8, 12 and 16 the
// owner, group, SACL and DACL offsets, 21 the owner's sub-authority count, 50 the DACL size. With
// 15 sub-authorities the owner needs 8 + 60 bytes from offset 20, ending at 88, past 76; a group
// at 76 has no bytes at all.
TEST(SelfRelativeDescriptor, PartsMustLieInsideTheBlock) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, u8>> edits;  // byte offset, new value
    size_t cutTo;                              // 0: whole
    bool sound;
  } cases[] = {
      {"as laid out", {}, 0, true},
      {"cut in the header", {}, 19, false},
      {"cut inside the owner", {}, 30, false},
      {"cut inside the DACL", {}, 70, false},
      {"revision 2", {{0, 2}}, 0, false},
      {"absolute form", {{3, 0x00}}, 0, false},
      {"owner offset past the end", {{4, 200}}, 0, false},
      {"owner with 15 sub-authorities", {{21, 15}}, 0, false},
      {"group offset at the very end", {{8, 76}}, 0, false},
      {"DACL size past the end", {{50, 29}}, 0, false},
      {"DACL size below its header", {{50, 7}}, 0, false},
      {"DACL absent, its offset not read", {{2, 0x00}, {16, 250}}, 0, true},
      {"SACL present with a bad offset", {{2, 0x14}, {12, 250}}, 0, false},
  };
  // Every case starts from a fresh 76-byte block, applies its byte edits, then truncates only when
  // cutTo is not zero.
  for (const Case& c : cases) {
    Bytes d = descriptor();
    for (const auto& edit : c.edits) d[edit.first] = edit.second;
    if (c.cutTo != 0) d.resize(c.cutTo);
    EXPECT_EQ(isSoundSelfRelativeDescriptor(d.data(), d.size()), c.sound) << c.what;
  }
  EXPECT_FALSE(isSoundSelfRelativeDescriptor(nullptr, 0));
}

// What the security restore asked of the system.
struct SecurityLog {
  // One set-security call; the name is prefixed "A:" or "W:" by the entry point that was used.
  struct Set {
    std::string name;
    u32 information;
    Bytes descriptor;
  };
  std::vector<Set> sets;
  std::vector<std::string> privileges;
  int tokensOpened = 0, tokensClosed = 0;
  // Switches for the fake calls: a false grantSecurity denies SeSecurityPrivilege, setSucceeds is
  // what each set returns, and a false tokenOpens makes the token open return invalidHandle().
  bool grantSecurity = true, setSucceeds = true, tokenOpens = true;
};
// The captureless lambdas installed in SetUp reach the log only through this pointer, which is
// valid from SetUp to TearDown.
SecurityLog* securityLog = nullptr;

bool recordSet(const std::string& name, u32 information, const void* descriptor) {
  const u8* d = static_cast<const u8*>(descriptor);
  // Copies 76 bytes, the length of descriptor(), so a test can compare the whole block that was
  // handed over.
  securityLog->sets.push_back({name, information, Bytes(d, d + 76)});
  return securityLog->setSucceeds;
}

class StreamsAndSecurityTest : public DestinationTest {
 protected:
  StreamsAndSecurityTest() : DestinationTest("zoq-streams") {}

  void SetUp() override {
    DestinationTest::SetUp();
    // Saved before any change, so TearDown can restore the real calls.
    saved = securityCalls();
    securityLog = &log;
    SecurityCalls& calls = securityCalls();
    calls.setFileSecurityA = [](const char* name, u32 information, const void* d) {
      return recordSet(std::string("A:") + name, information, d);
    };
    calls.setFileSecurityW = [](const wchar16* name, u32 information, const void* d) {
      char ansi[PathSize];
      // Converted to ANSI so names from both entry points compare as plain strings.
      wideToAnsi(name, ansi, PathSize);
      return recordSet(std::string("W:") + ansi, information, d);
    };
    calls.openProcessToken = []() -> SysHandle {
      securityLog->tokensOpened++;
      // Any value other than invalidHandle() counts as an opened token.
      return securityLog->tokenOpens ? reinterpret_cast<SysHandle>(intptr_t(0x1234)) : invalidHandle();
    };
    calls.enablePrivilege = [](SysHandle, const char* privilege) {
      securityLog->privileges.push_back(privilege);
      const bool denied = std::string(privilege) == "SeSecurityPrivilege" && !securityLog->grantSecurity;
      // The call itself always returns true; a denial shows only in the last error, so the code
      // under test must check it.
      sys::setLastError(denied ? sys::ErrorNotAllAssigned : 0);
      return true;
    };
    calls.closeHandle = [](SysHandle) {
      securityLog->tokensClosed++;
      return true;
    };
    // Privileges are asked for once per run, so the cached state from an earlier test is cleared
    // first.
    resetPrivilegeState();
  }
  void TearDown() override {
    removeStreamFiles();
    securityCalls() = saved;
    securityLog = nullptr;
    resetPrivilegeState();
#ifndef _WIN32
    posix::setVersion(sys::PlatformWin32Nt, 10);
    // One test switches the backend to an older platform, so the version and its cache are put
    // back here.
    resetNtVersionCache();
#endif
    DestinationTest::TearDown();
  }

  static Entry service(const char* name, const Bytes& data) {
    Entry e;
    e.type = ServiceBlockType;
    e.name = bytesOf(name);
    e.data = data;
    return e;
  }
  static Entry stream(const std::u16string& streamName, const std::string& data) {
    // A stream is an "STM" service block: its data is the stream contents, and its service data is
    // the name as 16-bit units.
    Entry e = service("STM", bytesOf(data));
    for (char16_t c : streamName) put16(e.serviceData, c);
    return e;
  }
  ExitCode extract(const std::vector<Entry>& entries, bool restoreSecurity = true) {
    // Entry blocks go in the given order between the main block and the end block, so a service
    // block follows the file it belongs to.
    Bytes bytes = marker() + mainBlock();
    for (const Entry& e : entries) bytes = bytes + entryBlock(e);
    ArchiveFile file(bytes + endBlock(), "meta.zoq");
    ExtractOptions options;
    options.addArchive(file.name(), nullptr);
    options.restoreSecurity = restoreSecurity;
    ExtractSession session;
    session.run(options);
    // The reporter's code accumulates over runs, so tests reset it before each extraction they
    // check.
    return errorReporter().code;
  }
  // A file or stream by its UTF-16 name relative to the destination; "<missing>"
  // when it cannot be opened.
  static std::string read(const std::u16string& name) {
    SysHandle h = sys::createFileW(name.c_str(), sys::GenericRead, sys::ShareRead, sys::OpenExisting, 0);
    if (h == invalidHandle()) return "<missing>";
    std::string out;
    char buffer[256];
    u32 done = 0;
    while (sys::readFile(h, buffer, sizeof(buffer), &done) && done > 0) out.append(buffer, done);
    sys::closeHandle(h);
    return out;
  }

  // Where streams are plain files named "file:stream" (Linux, and Wine), the
  // library's folder removal would read such a name as a drive and a path; they go
  // by the system's own calls first.
  static void removeStreamFiles() {
    sys::FindDataW data;
    SysHandle h = sys::findFirstFileW(u".\\*", &data);
    if (h == invalidHandle()) return;
    do {
      std::u16string name = u".\\" + std::u16string(data.fileName);
      // Only non-folder names containing a colon are stream files.
      if (name.find(u':') == std::u16string::npos || (data.attributes & sys::AttrDirectory)) continue;
      const wchar16* path = name.c_str();
      // Clearing the attributes first keeps a read-only stream file from refusing the delete.
      sys::setFileAttributesW(path, sys::AttrNormal);
      sys::deleteFileW(path);
    } while (sys::findNextFileW(h, &data));
    sys::findClose(h);
  }

  int errorLines() const {
    int n = 0;
    for (const auto& line : channel.lines) n += line.kind == TestChannel::Kind::Error;
    return n;
  }

  SecurityLog log;
  SecurityCalls saved{};
  TestChannel channel;
  // Declared after channel, so channel stays current for the fixture's whole life and the previous
  // channel returns before channel is destroyed.
  ScopedChannel scope{&channel};
};

TEST_F(StreamsAndSecurityTest, DescriptorsGoToTheFileTheyFollow) {
  struct Case {
    const char* what;
    bool grantSecurity, setSucceeds, restoreSecurity;
    Bytes sd;
    u32 information;  // 0: nothing set
    ExitCode code;
  } cases[] = {
      {"granted", true, true, true, descriptor(), 15, ExitCode::Success},
      {"no security privilege: no SACL", false, true, true, descriptor(), 7, ExitCode::Success},
      {"refused by the system", true, false, true, descriptor(), 15, ExitCode::Warning},
      {"not asked for", true, true, false, descriptor(), 0, ExitCode::Success},
      {"parts outside the block", true, true, true, firstBytes(descriptor(), 60), 0, ExitCode::Warning},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own host, f0.txt, f1.txt and so on, so earlier cases leave nothing in its
    // way.
    const std::string name = "f" + std::to_string(n++) + ".txt";
    log = SecurityLog();
    log.grantSecurity = c.grantSecurity;
    log.setSucceeds = c.setSucceeds;
    resetPrivilegeState();
    errorReporter().reset();
    EXPECT_EQ(extract({file(name, "a"), service("ACL", c.sd)}, c.restoreSecurity), c.code) << c.what;
    if (c.information == 0) {
      EXPECT_TRUE(log.sets.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(log.sets.size(), 1u) << c.what;
    EXPECT_EQ(log.sets[0].name, "A:" + name) << c.what;
    // 15 asks for owner, group, DACL and SACL; without SeSecurityPrivilege the SACL bit (8) is
    // dropped, giving 7.
    EXPECT_EQ(log.sets[0].information, c.information) << c.what;
    // Even a refused set was handed the full, unaltered block.
    EXPECT_EQ(log.sets[0].descriptor, descriptor()) << c.what;
    EXPECT_EQ(log.privileges, (std::vector<std::string>{"SeSecurityPrivilege", "SeRestorePrivilege"}))
        << c.what;
    EXPECT_EQ(log.tokensClosed, 1) << c.what;
  }
  // A refused descriptor only raises the code to Warning.
  EXPECT_EQ(errorLines(), 0);  // a refused descriptor is not reported
}

TEST_F(StreamsAndSecurityTest, PrivilegesAreAskedForOncePerRun) {
  const Entry acl = service("ACL", descriptor());
  EXPECT_EQ(extract({file("a.txt", "a"), acl, file("b.txt", "b"), acl}), ExitCode::Success);
  // Two descriptors in one run open the token once.
  EXPECT_EQ(log.tokensOpened, 1);
  ASSERT_EQ(log.sets.size(), 2u);
  EXPECT_EQ(log.sets[0].name, "A:a.txt");
  EXPECT_EQ(log.sets[1].name, "A:b.txt");

  // Without a token nothing is granted, and the owner, group and DACL are still set.
  log = SecurityLog();
  log.tokenOpens = false;
  resetPrivilegeState();
  EXPECT_EQ(extract({file("c.txt", "c"), acl}), ExitCode::Success);
  ASSERT_EQ(log.sets.size(), 1u);
  // With no token the SACL is left out, giving 7, and no privilege is requested.
  EXPECT_EQ(log.sets[0].information, 7u);
  EXPECT_TRUE(log.privileges.empty());
}

TEST_F(StreamsAndSecurityTest, AFailedDescriptorKeepsAGraverCode) {
  log.setSucceeds = false;
  Entry broken = file("bad.txt", "data");
  broken.fileCrc = 1;
  // The CRC error of the first file is graver than the Warning of the refused descriptor and stays
  // the run's code.
  EXPECT_EQ(extract({broken, file("a.txt", "a"), service("ACL", descriptor())}), ExitCode::CrcError);
  EXPECT_EQ(log.sets.size(), 1u);
}

TEST_F(StreamsAndSecurityTest, StreamsAreWrittenBesideTheirFile) {
  struct Case {
    const char* what;
    std::string host;
    std::u16string streamName;
    std::u16string readAs;  // empty: nothing must be created
    // "c:s" alone would read as drive c, hence the ".\\" prefix. The last case is 5 units of
    // "h.txt" + 1 colon + 1018 = 1024 units.
    ExitCode code;
  } cases[] = {
      {"named stream", "a.txt", u":notes", u"a.txt:notes", ExitCode::Success},
      {"stream with its type", "b.txt", u":zone:$DATA", u"b.txt:zone:$DATA", ExitCode::Success},
      {"one-character file name", "c", u":s", u".\\c:s", ExitCode::Success},
      {"no colon", "d.txt", u"x", u"", ExitCode::CrcError},
      {"a folder separator", "e.txt", u":..\\..\\evil", u"", ExitCode::CrcError},
      {"a slash", "f.txt", u":../evil", u"", ExitCode::CrcError},
      {"only a colon", "g.txt", u":", u"", ExitCode::CrcError},
      {"path of 1024 units", "h.txt", u":" + std::u16string(1018, u's'), u"", ExitCode::CrcError},
  };
  for (const Case& c : cases) {
    errorReporter().reset();
    EXPECT_EQ(extract({file(c.host, "host data"), stream(c.streamName, "stream data")}), c.code) << c.what;
    const std::u16string host(c.host.begin(), c.host.end());
    EXPECT_EQ(read(host), "host data") << c.what;
    const std::string expected = c.readAs.empty() ? "<missing>" : "stream data";
    // For a rejected stream, the name it would have had must not exist next to its host.
    EXPECT_EQ(read(c.readAs.empty() ? host + c.streamName : c.readAs), expected) << c.what;
  }
  // Neither traversal case wrote anything above or inside the destination.
  EXPECT_EQ(read(u"..\\evil"), "<missing>");
  EXPECT_EQ(read(u"evil"), "<missing>");
  // Rejected stream names set CrcError without logging an error line.
  EXPECT_EQ(errorLines(), 0);
}

TEST_F(StreamsAndSecurityTest, AnEncryptedStreamOpensWithThePasswordAskedForItsFile) {
  channel.passwordAnswers = {{1, "secret"}};
  EXPECT_EQ(extract({encryptedEntry(file("a.txt", "host"), "secret"),
                     encryptedEntry(stream(u":s", "hidden"), "secret")}),
            ExitCode::Success);
  // The single password answer (result 1, OK) serves both the host and its stream; the stream
  // prompts no second question.
  EXPECT_EQ(channel.passwordQuestions.size(), 1u);
  EXPECT_EQ(read(u"a.txt"), "host");
  EXPECT_EQ(read(u"a.txt:s"), "hidden");
}

TEST_F(StreamsAndSecurityTest, AReadOnlyFileKeepsItsAttributeAndTimes) {
  Entry host = file("ro.txt", "host");
  // 0x21 is archive plus read-only; the stream must still be written and the host must keep both
  // bits.
  host.attributes = 0x21;
  EXPECT_EQ(extract({host, stream(u":s", "stream")}), ExitCode::Success);
  EXPECT_EQ(read(u"ro.txt:s"), "stream");
  FindEntry entry;
  ASSERT_TRUE(findFile("ro.txt", nullptr, &entry));
  EXPECT_EQ(entry.attributes & sys::AttrReadOnly, sys::AttrReadOnly);
  EXPECT_EQ(entry.dosTime, 0x3A8F5A6Bu);  // the time the entry carries
  // Cleared so the destination can be emptied afterwards.
  setFileAttr("ro.txt", nullptr, sys::AttrArchive);
}

TEST_F(StreamsAndSecurityTest, ADamagedOrUncreatableStreamLeavesNothing) {
  Entry damaged = stream(u":bad", "stream data");
  damaged.fileCrc = 7;
  EXPECT_EQ(extract({file("a.txt", "a"), damaged}), ExitCode::CrcError);
  EXPECT_EQ(read(u"a.txt"), "a");
  // A stream whose CRC fails is removed, while its host stays.
  EXPECT_EQ(read(u"a.txt:bad"), "<missing>");

#ifndef _WIN32
  // A folder already holds the stream's name here, so the stream cannot be created.
  errorReporter().reset();
  // Here streams are plain files, so a folder with the stream's full name blocks its creation.
  ASSERT_TRUE(sys::createDirectoryA("b.txt:s"));
  EXPECT_EQ(extract({file("b.txt", "b"), stream(u":s", "data")}), ExitCode::CreateError);
  EXPECT_EQ(channel.linesOf(int(Msg::CannotCreate)), std::vector<std::string>{"Cannot create b.txt:s"});
#endif
}

TEST_F(StreamsAndSecurityTest, BlocksBehindNoOutputOrOnTheOldPlatformAreLeftAlone) {
  // A file that was not written (its data is damaged) takes no stream.
  Entry broken = file("bad.txt", "data");
  broken.fileCrc = 1;
  EXPECT_EQ(extract({broken, stream(u":s", "x"), service("ACL", descriptor())}), ExitCode::CrcError);
  EXPECT_EQ(read(u"bad.txt:s"), "<missing>");
  // A descriptor after a file that was not written is never applied.
  EXPECT_TRUE(log.sets.empty());

#ifndef _WIN32
  // On this platform version, streams and descriptors are skipped outright and no token is opened,
  // while the run still succeeds.
  posix::setVersion(1, 4);
  resetNtVersionCache();
  errorReporter().reset();
  EXPECT_EQ(extract({file("a.txt", "a"), stream(u":s", "x"), service("ACL", descriptor())}),
            ExitCode::Success);
  EXPECT_EQ(read(u"a.txt:s"), "<missing>");
  EXPECT_TRUE(log.sets.empty());
  EXPECT_EQ(log.tokensOpened, 0);
#endif
}

}  // namespace
}  // namespace zoq
