// WorkerThread: a thread that runs jobs for its owner, one at a time. The owner hands
// a job over with run() and collects it with wait(); what the owner wrote before run()
// is seen by the job, and what the job wrote is seen by the owner after wait(). Between
// a wait() and the next run() the worker is idle, so the owner may change anything the
// jobs read. Memory: the thread's stack.
#pragma once

#include "fs/platform.h"

namespace zoq {

class WorkerThread {
 public:
  using Job = void (*)(void* context);

  WorkerThread() = default;
  // Waits for a job in progress, then ends the thread.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread; false when the system gives none (the owner then does the work
  // itself). True at once when already started.
  bool start();
  bool started() const { return thread != nullptr; }
  // Hands job(context) over; the worker must be started and idle.
  void run(Job job, void* context);
  // Runs f() on the worker; f must live until wait().
  template <class F>
  void runCall(F& f) {
    run([](void* c) { (*static_cast<F*>(c))(); }, &f);
  }
  // Returns when the job handed over has finished; at once when there is none.
  void wait();
  bool busy() const { return running; }

 private:
  static void loop(void* self);

  SysHandle thread = nullptr;
  SysHandle go = nullptr;    // set by the owner: a job (or the end) is there
  SysHandle done = nullptr;  // set by the worker: the job has finished
  Job job = nullptr;         // null with go: the thread ends
  void* context = nullptr;
  bool running = false;  // the owner's view: a job was handed over and not yet waited for
};

}  // namespace zoq
