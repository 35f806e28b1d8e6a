// The shared part of the fuzz targets; see fuzz_support.h.
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/packed_data_io.h"
#include "extract/extract_session.h"
#include "extract/streams_and_security.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/installer_settings.h"
#include "fs/platform.h"
#include "fs/user_channel.h"

namespace zoq {
namespace fuzz {

namespace {

// Drops every line and gives the same answers every time: the password, Cancel
// to the next volume (an input is one file), Yes to a replace, no retry.
class FuzzChannel : public UserChannel {
 public:
  void logMessage(int, const char*) override {}
  void logError(int, const char*) override {}
  bool cancelled() override { return installerSettings().cancelState != CancelNone; }
  bool askRetryWrite(const char*) override { return false; }
  void finalWait() override {}
  int passwordDialog(const char*, char* password, int size) override {
    snprintf(password, size_t(size), "%s", Password);
    return 1;
  }
  int nextVolumeDialog(char*) override { return 0; }
  int replaceDialog(const char*, u32, u32) override { return ReplaceYes; }
};

FuzzChannel channel;
u32 ticks = 0;

// Each call advances the fake clock by 50 and returns the new value, so after startInput zeroes
// ticks the hook sees 50, 100, 150 and so on, the same sequence for every input.
u32 steppingTicks() {
  return ticks += 50;
}

void removeScratchRoot() {
  std::error_code ec;
  std::filesystem::remove_all(scratchRoot(), ec);
}

}  // namespace

void startInput() {
  // The tick source is installed once per process; later calls only set ticks back to zero.
  static bool installed = false;
  if (!installed) {
    installed = true;
    PackedDataIO::setTickSource(steppingTicks);
  }
  setUserChannel(&channel);
  errorReporter().reset();
  installerSettings().reset();
  ticks = 0;
  PackedDataIO::resetPeriodicHook();
  resetPrivilegeState();
  sys::setLastError(0);
}

void finishInput() {
  DiskFile::closeAll();
}

void extractArchive(const std::string& path, bool testOnly) {
  runInput([&] {
    // Replace questions are answered Yes by the channel; "all" saves asking each time.
    installerSettings().overwriteAll = true;
    ExtractOptions options;
    options.testOnly = testOnly;
    snprintf(options.password, sizeof(options.password), "%s", Password);
    options.addArchive(path.c_str(), nullptr);
    ExtractSession session;
    // The session is new for each input, so the target's budget is set on its own decoder before
    // run.
    session.decoder.filters.vm.budgetPerRun = FilterBudget;
    session.run(options);
  });
}

const std::string& scratchRoot() {
  static std::string root;
  // An empty root means no earlier call succeeded, so a failed creation is tried again on the next
  // call.
  if (!root.empty()) return root;
  const char* base = "/dev/shm";
  struct stat st;
  if (stat(base, &st) != 0 || !S_ISDIR(st.st_mode)) {
    base = getenv("TMPDIR");
    if (base == nullptr || *base == 0) base = "/tmp";
  }
  // The process id keeps parallel fuzzing processes apart; if mkdir fails because the folder
  // already exists, access still accepts it when it is writable.
  std::string path = std::string(base) + "/zoq-fuzz-" + std::to_string(getpid());
  if (mkdir(path.c_str(), 0700) != 0 && access(path.c_str(), W_OK) != 0) return root;
  root = path;
  // Registered only once, because root is set only on the call that first succeeds.
  atexit(removeScratchRoot);
  return root;
}

std::string writeScratchFile(const char* name, const u8* data, size_t size) {
  const std::string path = scratchRoot() + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    perror(path.c_str());
    abort();
  }
  // write may store fewer bytes than asked, so the loop resumes at done; a return of zero or less
  // aborts instead of looping without progress.
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      perror(path.c_str());
      abort();
    }
    done += size_t(n);
  }
  close(fd);
  return path;
}

}  // namespace fuzz
}  // namespace zoq
