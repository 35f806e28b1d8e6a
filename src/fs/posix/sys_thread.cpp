// Threads and events of the POSIX backend: pthreads, an event being a flag under a
// mutex with a condition to wait on.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <new>

#include "fs/platform.h"

namespace zoq {
namespace {

// A heap record that outlives the start call: threadStart reads routine and arg from it on the new
// thread, and joinThread frees it after the join, so the handle stays valid until then.
struct Thread {
  pthread_t id;
  void (*routine)(void*);
  void* arg;
};

// Adapts the void routine to the pthread signature and returns null; the record is left for
// joinThread to delete.
void* threadStart(void* p) {
  Thread* t = static_cast<Thread*>(p);
  t->routine(t->arg);
  return nullptr;
}

// An auto-reset event: waitEvent consumes the flag, so each setEvent releases one wait, and a set
// made before anyone waits is kept rather than lost.
struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool set;
};

}  // namespace

namespace sys {

SysHandle createThread(void (*routine)(void*), void* arg) {
  Thread* t = new (std::nothrow) Thread{pthread_t(), routine, arg};
  if (t == nullptr) return nullptr;
  // The thread starts with every signal blocked (it inherits the mask in force here).
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  // pthread_create reports failure by its return value, not errno; the caller's mask is restored
  // whether it succeeded or not.
  const int r = pthread_create(&t->id, nullptr, threadStart, t);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (r != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

void joinThread(SysHandle thread) {
  Thread* t = static_cast<Thread*>(thread);
  pthread_join(t->id, nullptr);
  delete t;
}

SysHandle createEvent() {
  Event* e = new (std::nothrow) Event;
  if (e == nullptr) return nullptr;
  e->set = false;
  if (pthread_mutex_init(&e->mutex, nullptr) != 0) {
    delete e;
    return nullptr;
  }
  if (pthread_cond_init(&e->cond, nullptr) != 0) {
    pthread_mutex_destroy(&e->mutex);
    delete e;
    return nullptr;
  }
  return e;
}

void setEvent(SysHandle event) {
  Event* e = static_cast<Event*>(event);
  pthread_mutex_lock(&e->mutex);
  e->set = true;
  pthread_cond_signal(&e->cond);
  pthread_mutex_unlock(&e->mutex);
}

void waitEvent(SysHandle event) {
  Event* e = static_cast<Event*>(event);
  pthread_mutex_lock(&e->mutex);
  while (!e->set) pthread_cond_wait(&e->cond, &e->mutex);
  e->set = false;
  pthread_mutex_unlock(&e->mutex);
}

void closeEvent(SysHandle event) {
  Event* e = static_cast<Event*>(event);
  if (e == nullptr) return;
  pthread_cond_destroy(&e->cond);
  pthread_mutex_destroy(&e->mutex);
  delete e;
}

u32 processorCount() {
  cpu_set_t set;
  // The affinity mask counts only the processors this process may run on; the online count is the
  // fallback, and the result is at least 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return u32(n);
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? u32(n) : 1;
}

}  // namespace sys
}  // namespace zoq
