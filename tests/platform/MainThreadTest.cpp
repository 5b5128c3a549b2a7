#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerThread.h"
#include "support/DiagnosticCapture.h"

namespace digin {
namespace {

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
  }
  void TearDown() override { ClearMainThreadQueue(); }
};

TEST_F(MainThreadTest, PostedTasksRunOnTheMainThreadInOrder) {
  std::vector<int> order;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) PostToMainThread([&order, i] { order.push_back(i); });
  });
  poster.join();
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(ProcessMessages());
}

TEST_F(MainThreadTest, IdleTaskRunsOnceWhenAPumpFindsNothingWaiting) {
  std::vector<std::string> order;
  PostToMainThread([&] {
    order.push_back("task");
    PostToMainThread([&] { order.push_back("posted by the task"); });
  });
  RunWhenIdle([&] { order.push_back("idle"); });
  // The first pass runs the task, which left another behind it: not idle yet.
  ProcessMessages();
  EXPECT_EQ(order, (std::vector<std::string>{"task"}));
  ProcessMessages();
  EXPECT_EQ(order, (std::vector<std::string>{"task", "posted by the task", "idle"}));
  ProcessMessages();
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(MainThreadTest, TaskThatPumpsStillSeesTheMessagesQueuedBehindIt) {
  bool laterRan = false;
  bool seenInside = false;
  PostToMainThread([&] {
    PumpUntil([&] { return laterRan; }, 1000);
    seenInside = laterRan;
  });
  PostToMainThread([&] { laterRan = true; });
  ProcessMessages();
  EXPECT_TRUE(seenInside);
}

TEST_F(MainThreadTest, FailingTaskIsReportedAndDroppedAndTheQueueGoesOn) {
  test::TDiagnosticCapture capture;
  bool ran = false;
  PostToMainThread([] { throw std::runtime_error("boom"); });
  PostToMainThread([] { throw 7; });
  PostToMainThread([&] { ran = true; });
  EXPECT_NO_THROW(ProcessMessages());
  EXPECT_TRUE(ran);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"main thread task failed: boom",
                                                       "main thread task failed: unknown error"}));
}

// A worker's failures reach the diagnostics instead of ending the program (body) or
// vanishing (its task on the main thread).
TEST_F(MainThreadTest, FailuresOnWorkerThreadsAreReported) {
  test::TDiagnosticCapture capture;
  TEvent synchronized(true);
  TWorkerThread worker;
  worker.Start([&] {
    const bool ran = worker.Synchronize([] { throw std::runtime_error("handler broke"); });
    synchronized.Set();
    if (ran) throw std::logic_error("body broke");
  });
  EXPECT_TRUE(PumpUntil([&] { return synchronized.IsSet(); }, 5000));
  worker.WaitFor();
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "worker thread's task on the main thread failed: handler broke",
                                 "worker thread failed: body broke"}));
}

// Only waits count, nested ones each; a wait left by an exception is no longer counted.
TEST_F(MainThreadTest, PumpingWaitsAreCountedWhileTheyRun) {
  std::vector<int> seen;
  PostToMainThread([&] {
    seen.push_back(PumpingWaitsInProgress());
    PostToMainThread([&] { seen.push_back(PumpingWaitsInProgress()); });
    PumpFor(0);
    seen.push_back(PumpingWaitsInProgress());
  });
  PumpUntil([&] { return seen.size() == 3; }, 5000);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1}));

  PostToMainThread([&] { seen.push_back(PumpingWaitsInProgress()); });
  ProcessMessages();  // an outer event loop's pump is no wait
  EXPECT_EQ(seen.back(), 0);
  EXPECT_THROW(PumpUntil([]() -> bool { throw std::runtime_error("condition broke"); }, 0),
               std::runtime_error);
  EXPECT_EQ(PumpingWaitsInProgress(), 0);
  RequireNoPumpingWait("an object destroyed outside every wait");  // goes on
}

struct TGuardedObject {
  ~TGuardedObject() { RequireNoPumpingWait("the guarded object"); }
};

TEST(PumpingWaitDeathTest, DestructionInsideAPumpingWaitStopsTheProgram) {
  EXPECT_DEATH(
      {
        BindMainThread();
        auto guarded = std::make_unique<TGuardedObject>();
        PostToMainThread([&] { guarded.reset(); });
        PumpFor(0);
      },
      "digin: the guarded object destroyed inside a pumping wait; stopping");
}

// A pumping wait wakes at once for a post and for an event set on another thread.
TEST_F(MainThreadTest, PumpingWaitWakesAtOnceOnPostAndOnEvent) {
  TEvent event(true);
  std::atomic<bool> handled{false};
  for (int round = 0; round < 2; ++round) {
    handled = false;
    event.Reset();
    const TStopwatch stopwatch;
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (round == 0) {
        PostToMainThread([&] { handled = true; });
      } else {
        event.Set();
      }
    });
    const bool done = PumpUntil([&] { return round == 0 ? handled.load() : event.IsSet(); }, 5000);
    other.join();
    EXPECT_TRUE(done) << round;
    EXPECT_LT(stopwatch.ElapsedMilliseconds(), 1000) << round;
  }
}

// Posts from another thread, each right after the pump was told to expect it: the sleep of
// the pump may miss none of them, spinning or asleep on its futex.
TEST_F(MainThreadTest, PumpingWaitLosesNoWakeUpFromAnotherThread) {
  constexpr int kRounds = 5000;
  TEvent go(false);
  std::atomic<bool> stop{false};
  int handled = 0;  // main thread only
  std::thread other([&] {
    for (;;) {
      go.WaitFor(kInfinite);
      if (stop) break;
      PostToMainThread([&] { ++handled; });
    }
  });
  int round = 0;
  while (round < kRounds) {
    go.Set();
    if (!PumpUntil([&] { return handled == round + 1; }, 5000)) break;
    ++round;
  }
  stop = true;
  go.Set();
  other.join();
  EXPECT_EQ(round, kRounds);
}

// Messages that keep arriving end passes early but never stretch or shorten the wait.
TEST_F(MainThreadTest, PumpingWaitIsBoundedByTheStopwatchWhileMessagesArrive) {
  std::atomic<bool> stop{false};
  std::atomic<int> handled{0};
  std::thread flood([&] {
    while (!stop) {
      PostToMainThread([&] { ++handled; });
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const TStopwatch stopwatch;
  PumpFor(300);
  const auto elapsed = stopwatch.ElapsedMilliseconds();
  stop = true;
  flood.join();
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 600);
  EXPECT_GT(handled.load(), 50);
}

// A pipe's read end as a pump source: what it reads it posts, as a backend does.
struct TPipeSource : TPumpSource {
  TUniqueFd Read, Write;
  std::vector<char> Taken;
  int Looks = 0;
  TPipeSource() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Read.Reset(fds[0]);
    Write.Reset(fds[1]);
  }
  void AddPollFds(std::vector<pollfd>& fds, bool) override {
    fds.push_back({Read.Get(), POLLIN, 0});
  }
  void Polled(const pollfd* fds, std::size_t count) override {
    ASSERT_EQ(count, 1u);
    ++Looks;
    if (!(fds[0].revents & POLLIN)) return;
    char c;
    if (::read(Read.Get(), &c, 1) == 1) PostToMainThread([this, c] { Taken.push_back(c); });
  }
  void Put(char c) { ASSERT_EQ(::write(Write.Get(), &c, 1), 1); }
};

// A wait with a source sleeps in its poll: input wakes it and is handed over in order with the
// posts, a post from another thread still wakes it, and input that came before the deadline
// is read by the last look of a wait that had no time to sleep.
TEST_F(MainThreadTest, PumpSourceIsReadInsideTheWaits) {
  TPipeSource source;
  AddPumpSource(source);
  std::thread writer([&] { source.Put('a'); });
  EXPECT_TRUE(PumpUntil([&] { return !source.Taken.empty(); }, 3000));
  writer.join();
  EXPECT_EQ(source.Taken, std::vector<char>{'a'});

  bool posted = false;
  std::thread poster([&] { PostToMainThread([&] { posted = true; }); });
  EXPECT_TRUE(PumpUntil([&] { return posted; }, 3000));
  poster.join();

  source.Put('b');
  const int looks = source.Looks;
  PumpFor(0);
  EXPECT_EQ(source.Looks, looks + 1);
  EXPECT_EQ(source.Taken, (std::vector<char>{'a', 'b'}));
  RemovePumpSource(source);
  source.Put('c');
  PumpFor(0);
  EXPECT_EQ(source.Looks, looks + 1);  // removed: never looked at again
}

TEST_F(MainThreadTest, PumpForZeroStillPumpsOnce) {
  bool ran = false;
  PostToMainThread([&] { ran = true; });
  PumpFor(0);
  EXPECT_TRUE(ran);
}

// A timer with the same interval set after another is due no earlier, and timers due in one
// pass run in the order they were set: when it fires, the other would have fired too.
TEST_F(MainThreadTest, TimersFireWhilePumpingAndCanBeKilledFromTheirOwnTask) {
  int fired = 0;
  bool sentinel = false;
  TTimerId id = 0;
  id = SetTimer(5, [&] {
    if (++fired < 3) return;
    KillTimer(id);
    const auto after = std::make_shared<TTimerId>();
    *after = SetTimer(5, [&, after] {
      KillTimer(*after);
      sentinel = true;
    });
  });
  ASSERT_TRUE(PumpUntil([&] { return sentinel; }, 5000));
  EXPECT_EQ(fired, 3);

  int other = 0;
  sentinel = false;
  const TTimerId killed = SetTimer(1, [&] { ++other; });
  KillTimer(killed);
  const TTimerId later = SetTimer(1, [&] { sentinel = true; });
  ASSERT_TRUE(PumpUntil([&] { return sentinel; }, 5000));
  KillTimer(later);
  EXPECT_EQ(other, 0);
}

TEST_F(MainThreadTest, SynchronizeRunsOnTheMainThreadAndWaits) {
  std::atomic<bool> onMain{false};
  TEvent returned(true);  // a plain flag would not wake the pump
  std::thread worker([&] {
    Synchronize([&] { onMain = IsMainThread(); });
    returned.Set();
  });
  EXPECT_TRUE(PumpUntil([&] { return returned.IsSet(); }, 5000));
  worker.join();
  EXPECT_TRUE(onMain);
  bool inline_ = false;
  Synchronize([&] { inline_ = IsMainThread(); });
  EXPECT_TRUE(inline_);
}

// Stopping a worker that waits for a main thread which no longer pumps must not deadlock,
// and the abandoned task must never run.
TEST_F(MainThreadTest, StoppedWorkerGivesUpItsWaitingSynchronize) {
  std::atomic<bool> taskRan{false};
  std::atomic<bool> synchronized{true};
  // The worker's post reaches the wake hook on its own thread: from then on it waits.
  TEvent posted(true);
  SetMainThreadHooks(
      [&] {
        if (!IsMainThread()) posted.Set();
      },
      nullptr);
  {
    TWorkerThread worker;
    worker.Start([&] { synchronized = worker.Synchronize([&] { taskRan = true; }); });
    const bool waiting = posted.WaitFor(5000);
    SetMainThreadHooks(nullptr, nullptr);
    ASSERT_TRUE(waiting);
  }  // the destructor stops and joins without pumping
  EXPECT_FALSE(synchronized);
  ProcessMessages();
  EXPECT_FALSE(taskRan);
}

TEST_F(MainThreadTest, WorkerSynchronizeRunsWhileTheMainThreadPumps) {
  std::atomic<int> result{0};
  TEvent finished(true);
  TWorkerThread worker;
  worker.Start([&] {
    result = worker.Synchronize([] {}) ? 1 : 2;
    finished.Set();
  });
  EXPECT_TRUE(PumpUntil([&] { return finished.IsSet(); }, 5000));
  worker.WaitFor();
  EXPECT_EQ(result, 1);
}

TEST_F(MainThreadTest, HooksLetAnOuterLoopWakeAndPump) {
  std::atomic<int> wakes{0};
  int pumps = 0;
  SetMainThreadHooks([&] { ++wakes; }, [&] { ++pumps; });
  std::thread poster([] { PostToMainThread([] {}); });
  poster.join();
  EXPECT_EQ(wakes.load(), 1);
  ProcessMessages();
  EXPECT_EQ(pumps, 1);
  SetMainThreadHooks(nullptr, nullptr);
  PostToMainThread([] {});
  ProcessMessages();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(pumps, 1);
}

// An outer loop arms its own timer for the earliest due one; none when no timer is left.
TEST_F(MainThreadTest, NextTimerDueIsTheEarliestTimersDueTime) {
  EXPECT_FALSE(NextTimerDue().has_value());
  const auto before = std::chrono::steady_clock::now();
  const TTimerId late = SetTimer(60000, [] {});
  const TTimerId soon = SetTimer(1000, [] {});
  const auto due = NextTimerDue();
  ASSERT_TRUE(due.has_value());
  EXPECT_GE(*due, before + std::chrono::milliseconds(1000));
  EXPECT_LT(*due, before + std::chrono::milliseconds(60000));
  KillTimer(soon);
  ASSERT_TRUE(NextTimerDue().has_value());
  EXPECT_GE(*NextTimerDue(), before + std::chrono::milliseconds(60000));
  KillTimer(late);
  EXPECT_FALSE(NextTimerDue().has_value());
}

TEST(EventTest, AutoResetEventWakesOneWaitAndClears) {
  TEvent event(false);
  event.Set();
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_FALSE(event.WaitFor(0));
  TEvent manual(true, true);
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(manual.WaitFor(0));
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());
}

TEST(EventTest, TimedWaitEndsAfterItsTimeoutAndWakesOnSet) {
  TEvent event(false);
  TStopwatch stopwatch;
  EXPECT_FALSE(event.WaitFor(30));
  EXPECT_GE(stopwatch.ElapsedMilliseconds(), 30);

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event.Set();
  });
  stopwatch.Restart();
  EXPECT_TRUE(event.WaitFor(kInfinite));
  EXPECT_LT(stopwatch.ElapsedMilliseconds(), 1000);
  setter.join();
  EXPECT_FALSE(event.IsSet());
}

// Many hand-offs between two threads: no wake-up may be lost.
TEST(EventTest, PingPongLosesNoWakeUp) {
  TEvent ping(false), pong(false);
  constexpr int kRounds = 20000;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.WaitFor(kInfinite);
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    ASSERT_TRUE(pong.WaitFor(5000)) << i;
  }
  other.join();
}

}  // namespace
}  // namespace digin
