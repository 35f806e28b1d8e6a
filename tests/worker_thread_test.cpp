// WorkerThread: jobs handed over in turn see what the owner wrote before run(), the
// owner sees what they wrote after wait(); an idle wait returns at once, and ending a
// worker waits for the job in progress.
#include "fs/worker_thread.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoq {
namespace {

// Each job adds the owner's latest number to a running total the owner checks after
// every wait: a job that ran early, late, twice or on stale data breaks the sum.
TEST(WorkerThread, HandsJobsOverInTurn) {
  WorkerThread worker;
  ASSERT_TRUE(worker.start());
  EXPECT_TRUE(worker.start());
  worker.wait();  // nothing handed over
  std::vector<u64> data(1000);
  u64 total = 0, expected = 0;
  size_t index = 0;
  auto job = [&] {
    for (u64 v : data) total += v + index;
  };
  for (index = 0; index < 2000; index++) {
    for (u64& v : data) v = index * 3 + 1;
    worker.runCall(job);
    EXPECT_TRUE(worker.busy());
    worker.wait();
    EXPECT_FALSE(worker.busy());
    expected += data.size() * (index * 4 + 1);
    ASSERT_EQ(total, expected) << index;
  }
}

TEST(WorkerThread, EndingWaitsForTheJob) {
  volatile u64 sink = 0;
  bool finished = false;
  auto job = [&] {
    for (u64 i = 0; i < 20000000; i++) sink = sink + i;
    finished = true;
  };
  {
    WorkerThread worker;
    ASSERT_TRUE(worker.start());
    worker.runCall(job);
  }
  EXPECT_TRUE(finished);
  WorkerThread unused;  // never started: nothing to end
}

}  // namespace
}  // namespace zoq
