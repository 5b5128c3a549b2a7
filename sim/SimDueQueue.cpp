/*
 * Keeps tasks in a map sorted by due time; a worker thread sleeps until the first is due, erases
 * it and posts it to the main thread with the lock released.
 */
#include "SimDueQueue.h"

namespace digin {

TSimDueQueue::~TSimDueQueue() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TSimDueQueue::Post(Clock::time_point due, TMainThreadTask task) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // FHanding covers the moment in Run when a task has left the map but is not yet posted: a
    // direct post then could overtake it.
    if (!FTasks.empty() || FHanding || due > Clock::now()) {
      FTasks.emplace(due, std::move(task));
      if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
      FChanged.notify_all();
      return;
    }
  }
  PostToMainThread(std::move(task));
}

void TSimDueQueue::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  while (!FStop) {
    if (FTasks.empty()) {
      FChanged.wait(lock);
      continue;
    }
    const auto first = FTasks.begin();
    if (Clock::now() < first->first) {
      FChanged.wait_until(lock, first->first);
      continue;
    }
    TMainThreadTask task = std::move(first->second);
    FTasks.erase(first);
    FHanding = true;
    lock.unlock();
    PostToMainThread(std::move(task));
    lock.lock();
    FHanding = false;
  }
}

}  // namespace digin
