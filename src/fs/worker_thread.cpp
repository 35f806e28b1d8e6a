/*
 * Runs submitted jobs one at a time on one helper thread: run stores the job and signals go, the
 * loop runs it and signals done, and wait blocks on done. A null job ends the loop.
 */
#include "fs/worker_thread.h"

namespace zoq {

WorkerThread::~WorkerThread() {
  if (thread != nullptr) {
    // Lets any submitted job finish first, so clearing job cannot replace one the loop has not yet
    // read.
    wait();
    job = nullptr;
    sys::setEvent(go);
    sys::joinThread(thread);
  }
  sys::closeEvent(go);
  sys::closeEvent(done);
}

bool WorkerThread::start() {
  if (thread != nullptr) return true;
  if (go == nullptr) go = sys::createEvent();
  if (done == nullptr) done = sys::createEvent();
  if (go == nullptr || done == nullptr) return false;
  thread = sys::createThread(loop, this);
  return thread != nullptr;
}

void WorkerThread::loop(void* self) {
  WorkerThread* w = static_cast<WorkerThread*>(self);
  for (;;) {
    sys::waitEvent(w->go);
    if (w->job == nullptr) return;
    w->job(w->context);
    sys::setEvent(w->done);
  }
}

void WorkerThread::run(Job j, void* c) {
  job = j;
  context = c;
  running = true;
  sys::setEvent(go);
}

void WorkerThread::wait() {
  if (!running) return;
  sys::waitEvent(done);
  running = false;
}

}  // namespace zoq
