// A worker thread that can be asked to stop, and that hands work to the main thread without
// risking a deadlock when the main thread stops it while that work is still waiting.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/MainThread.h"

namespace digin {

class TEvent;

class TWorkerThread {
 public:
  TWorkerThread() = default;
  // Asks the thread to stop and joins it; the body must have been woken by its owner.
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Starts the body on a new thread. Call once. A body that throws ends its thread with a
  // diagnostic.
  void Start(std::function<void()> body);
  // Asks the body to stop: Terminated() turns true and a Synchronize in progress whose task
  // has not started gives up. The owner wakes whatever else the body waits for.
  void Terminate();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  // Waits until the body has ended (joins).
  void WaitFor();

  // From the body: runs the task on the main thread and waits until it has run (a task that
  // throws is reported). False, with the task not run, when the thread was asked to stop
  // before the main thread took it.
  bool Synchronize(const TMainThreadTask& task);

 private:
  struct TCall;

  std::atomic<bool> FTerminated{false};
  std::mutex FCallLock;
  std::shared_ptr<TCall> FCall;  // the Synchronize in progress, if any
  std::thread FThread;
};

}  // namespace digin
