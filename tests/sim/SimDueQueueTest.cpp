// The due queue of the in-process backend: tasks reach the main thread in the order of their
// due times, never before them, and a queue that goes drops what is not due yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimDueQueue.h"
#include "platform/MainThread.h"

namespace digin {
namespace {

using Clock = TSimDueQueue::Clock;
using std::chrono::milliseconds;

TEST(SimDueQueueTest, TasksRunInTheOrderOfTheirDueTimesAndNotBefore) {
  std::string order;
  bool early = false;
  {
    TSimDueQueue queue;
    const Clock::time_point start = Clock::now();
    auto task = [&](char name, Clock::time_point due) {
      queue.Post(due, [&, name, due] {
        early = early || Clock::now() < due;
        order += name;
      });
    };
    task('a', start + milliseconds(30));
    task('b', start + milliseconds(15));
    task('c', start + milliseconds(15));  // the same time: after b
    task('d', start);  // already due, yet behind nothing: b and c wait, so it queues too
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }, 5000));
  }
  EXPECT_EQ(order, "dbca");
  EXPECT_FALSE(early);
  ClearMainThreadQueue();
}

TEST(SimDueQueueTest, ADueTaskWithNothingBeforeItGoesAtOnceAndAGoneQueueDropsTheRest) {
  bool ranNow = false, ranLater = false;
  {
    TSimDueQueue queue;
    queue.Post(Clock::now(), [&] { ranNow = true; });
    queue.Post(Clock::now() + std::chrono::hours(1), [&] { ranLater = true; });
  }
  bool sentinel = false;
  PostToMainThread([&] { sentinel = true; });
  ASSERT_TRUE(PumpUntil([&] { return sentinel; }, 5000));
  EXPECT_TRUE(ranNow);
  EXPECT_FALSE(ranLater);
  ClearMainThreadQueue();
}

}  // namespace
}  // namespace digin
