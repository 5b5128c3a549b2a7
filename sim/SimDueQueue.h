// Hands tasks to the main thread at their due time, to the microsecond: the main thread's
// timers count whole milliseconds, which would stretch each 1 ms USB frame of the simulated
// module by up to another millisecond.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/MainThread.h"

namespace digin {

class TSimDueQueue {
 public:
  using Clock = std::chrono::steady_clock;

  TSimDueQueue() = default;
  // Stops its thread; tasks not yet due are dropped.
  ~TSimDueQueue();
  TSimDueQueue(const TSimDueQueue&) = delete;
  TSimDueQueue& operator=(const TSimDueQueue&) = delete;

  // Any thread. Tasks reach the main thread in the order of their due times, and those due
  // at the same time in the order given; a task already due with none before it goes at once.
  void Post(Clock::time_point due, TMainThreadTask task);

 private:
  void Run();

  std::mutex FLock;
  std::condition_variable FChanged;
  std::multimap<Clock::time_point, TMainThreadTask> FTasks;
  bool FHanding = false;  // the thread has taken a task and not yet posted it
  bool FStop = false;
  std::thread FThread;  // started by the first task that is not due yet
};

}  // namespace digin
