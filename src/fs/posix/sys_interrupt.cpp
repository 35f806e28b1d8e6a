// Interrupt cleanup on POSIX systems: SIGINT, SIGTERM and SIGHUP delete the files
// recorded in the slots, then end the process by the same signal with its default
// action, so the parent sees how it ended. The handler uses only unlink, signal and
// raise, which are safe in a handler. A slot's path is complete before its flag is
// set, so the handler never reads a half-written path.
#include <signal.h>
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
  char path[NativePathSize];
};
Slot slots[InterruptSlots];

void onInterrupt(int signalNumber) {
  for (Slot& s : slots)
    if (s.used) unlink(s.path);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

namespace sys {

u32 getCurrentProcessId() { return u32(getpid()); }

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

int removeOnInterrupt(const wchar16* name) {
  for (int i = 0; i < InterruptSlots; i++) {
    if (slots[i].used) continue;
    if (name == nullptr || name[0] == 0 || !posix_detail::nativePathW(name, slots[i].path)) return -1;
    slots[i].used = 1;
    return i;
  }
  return -1;
}

void keepOnInterrupt(int slot) {
  if (slot >= 0 && slot < InterruptSlots) slots[slot].used = 0;
}

}  // namespace sys
}  // namespace zoq
