// Interrupt cleanup on POSIX systems: SIGINT, SIGTERM and SIGHUP delete the files
// recorded in the slots, then end the process by the same signal with its default
// action, so the parent sees how it ended. The handler uses only unlink, fork, execve,
// waitpid, signal and raise, which are safe in a handler: a folder is removed by a
// child running rm, since walking a tree needs calls that are not. A slot's path is
// complete before its flag is set, so the handler never reads a half-written path.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fs/platform.h"
#include "fs/posix/posix_internal.h"

namespace zoq {
namespace {

using posix_detail::NativePathSize;

constexpr int InterruptSlots = 8;
const int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  volatile sig_atomic_t used;
  bool folder;
  char path[NativePathSize];
};
Slot slots[InterruptSlots];

void removeFolder(const char* path) {
  char rm[] = "rm", options[] = "-rf", end[] = "--";
  char* const argv[] = {rm, options, end, const_cast<char*>(path), nullptr};
  char* const noEnvironment[] = {nullptr};
  const pid_t child = fork();
  if (child == 0) {
    execve("/bin/rm", argv, noEnvironment);
    _exit(127);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

void onInterrupt(int signalNumber) {
  for (Slot& s : slots) {
    if (!s.used) continue;
    if (s.folder)
      removeFolder(s.path);
    else
      unlink(s.path);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

namespace sys {

u32 getCurrentProcessId() {
  return u32(getpid());
}

void installInterruptCleanup(void (*)()) {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // While one signal cleans up, the others wait: the files go once.
  for (int s : cleanedSignals) sigaddset(&action.sa_mask, s);
  for (int s : cleanedSignals) {
    struct sigaction old;
    // A signal the caller's parent chose to ignore (nohup) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

namespace {

int record(const wchar16* name, bool folder) {
  for (int i = 0; i < InterruptSlots; i++) {
    if (slots[i].used) continue;
    if (name == nullptr || name[0] == 0 || !posix_detail::nativePathW(name, slots[i].path)) return -1;
    slots[i].folder = folder;
    slots[i].used = 1;
    return i;
  }
  return -1;
}

}  // namespace

int removeOnInterrupt(const wchar16* name) {
  return record(name, false);
}
int removeFolderOnInterrupt(const wchar16* name) {
  return record(name, true);
}

void keepOnInterrupt(int slot) {
  if (slot >= 0 && slot < InterruptSlots) slots[slot].used = 0;
}

}  // namespace sys
}  // namespace zoq
