// Threads and events on Windows: CreateThread, auto-reset events.
#include <windows.h>

#include <new>

#include "fs/platform.h"

namespace zoq {
namespace {

// Heap record handed to the new thread; its address is the SysHandle returned, and joinThread
// frees it.
struct Thread {
  HANDLE handle;
  void (*routine)(void*);
  void* arg;
};

DWORD WINAPI threadStart(LPVOID p) {
  Thread* t = static_cast<Thread*>(p);
  t->routine(t->arg);
  return 0;
}

}  // namespace

namespace sys {

// Returns null if allocation or CreateThread fails, freeing the record in the second case.
SysHandle createThread(void (*routine)(void*), void* arg) {
  Thread* t = new (std::nothrow) Thread{nullptr, routine, arg};
  if (t == nullptr) return nullptr;
  t->handle = CreateThread(nullptr, 0, threadStart, t, 0, nullptr);
  if (t->handle == nullptr) {
    delete t;
    return nullptr;
  }
  return t;
}

// Blocks until the routine returns, then releases both the OS handle and the record.
void joinThread(SysHandle thread) {
  Thread* t = static_cast<Thread*>(thread);
  WaitForSingleObject(t->handle, INFINITE);
  CloseHandle(t->handle);
  delete t;
}

// Auto-reset and initially unset: each wait consumes one set.
SysHandle createEvent() {
  return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void setEvent(SysHandle event) {
  SetEvent(event);
}

void waitEvent(SysHandle event) {
  WaitForSingleObject(event, INFINITE);
}

void closeEvent(SysHandle event) {
  if (event != nullptr) CloseHandle(event);
}

u32 processorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Falls back to 1, so the count is never zero.
  return info.dwNumberOfProcessors > 0 ? u32(info.dwNumberOfProcessors) : 1;
}

}  // namespace sys
}  // namespace zoq
