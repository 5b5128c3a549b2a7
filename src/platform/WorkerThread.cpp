#include "platform/WorkerThread.h"

#include "platform/Diagnostics.h"
#include "platform/Event.h"

namespace digin {

struct TWorkerThread::TCall {
  enum : int { Pending, Running, Done, Cancelled };
  std::atomic<int> State{Pending};
  TEvent Wake{false};
  const TMainThreadTask* Task = nullptr;
};

TWorkerThread::~TWorkerThread() {
  Terminate();
  WaitFor();
}

void TWorkerThread::Start(std::function<void()> body) {
  FThread = std::thread([body = std::move(body)] {
    // An exception leaving a thread would end the program without a word.
    try {
      body();
    } catch (...) {
      ReportCurrentException("worker thread");
    }
  });
}

void TWorkerThread::Terminate() {
  FTerminated.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> guard(FCallLock);
  if (FCall) FCall->Wake.Set();
}

void TWorkerThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

bool TWorkerThread::Synchronize(const TMainThreadTask& task) {
  auto call = std::make_shared<TCall>();
  call->Task = &task;
  {
    std::lock_guard<std::mutex> guard(FCallLock);
    FCall = call;
  }
  if (Terminated()) {  // asked to stop before the call was registered: Terminate missed it
    std::lock_guard<std::mutex> guard(FCallLock);
    FCall.reset();
    return false;
  }
  // The queued task keeps the call alive; once cancelled it touches nothing else.
  PostToMainThread([call] {
    int expected = TCall::Pending;
    if (!call->State.compare_exchange_strong(expected, TCall::Running)) return;
    try {
      (*call->Task)();
    } catch (...) {
      ReportCurrentException("worker thread's task on the main thread");
    }
    call->State.store(TCall::Done, std::memory_order_release);
    call->Wake.Set();
  });
  bool ran = false;
  for (;;) {
    call->Wake.WaitFor(kInfinite);
    if (call->State.load(std::memory_order_acquire) == TCall::Done) {
      ran = true;
      break;
    }
    if (Terminated()) {
      int expected = TCall::Pending;
      if (call->State.compare_exchange_strong(expected, TCall::Cancelled)) break;
      // The main thread is running it right now: it ends, then wakes us.
    }
  }
  std::lock_guard<std::mutex> guard(FCallLock);
  FCall.reset();
  return ran;
}

}  // namespace digin
