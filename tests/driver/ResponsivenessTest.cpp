// No wait of the driver blocks the main thread: messages posted from another thread while a
// command, the inter-command delay or a mode command waits are handled during that wait.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "DriverFixture.h"

namespace digin::test {
namespace {

// Another thread posts to the main thread one message at a time, each once the one before
// has been handled, until stopped. Messages handled while `during` holds are counted: the
// second of them was posted after the first had been handled, so it shows that the wait
// handles messages arriving while it waits, not only those queued before it began.
class TPingPong {
 public:
  // onDuring, when given, runs on the main thread with the count after each counted message.
  explicit TPingPong(std::function<bool()> during, std::function<void(int)> onDuring = {})
      : FState(std::make_shared<TState>()) {
    FState->During = std::move(during);
    FState->OnDuring = std::move(onDuring);
    FThread = std::thread([state = FState] {
      while (!state->Stop) {
        PostToMainThread([state] {
          if (state->During()) {
            ++state->SeenDuring;
            if (state->OnDuring) state->OnDuring(state->SeenDuring);
          }
          state->Handled.Set();
        });
        state->Handled.WaitFor(kInfinite);
      }
    });
  }
  ~TPingPong() { Stop(); }

  // Main thread. A message still queued stays harmless: it holds its own state.
  void Stop() {
    FState->Stop = true;
    FState->Handled.Set();
    if (FThread.joinable()) FThread.join();
  }
  int SeenDuring() const { return FState->SeenDuring; }

 private:
  struct TState {
    std::function<bool()> During;
    std::function<void(int)> OnDuring;
    std::atomic<bool> Stop{false};
    TEvent Handled{false};
    int SeenDuring = 0;  // main thread
  };
  std::shared_ptr<TState> FState;
  std::thread FThread;
};

// The fixed waits (the delay, the mode command's) must hold two hand-offs between threads:
// generous for a loaded machine under a sanitizer.
constexpr std::uint32_t kFixedWaitMsec = 200;

TEST_F(DriverTest, MessagesAreHandledWhileEveryPumpingWaitWaits) {
  Attach();
  struct TCase {
    const char* Name;
    std::function<bool()> During;  // the wait is in progress
    std::function<void()> Wait;
    std::function<void(int)> OnDuring;
  };
  bool inDelay = false;
  const std::vector<TCase> cases = {
      {"command awaiting its answer",
       [this] { return Driver->CommandActive() && Hid.Written.size() == 1; },
       [this] {
         // Answered only by the second message handled after the write; the time-out, far
         // off, ends only a command whose wait handles no messages.
         TUsbTimeouts timeouts = UsbTimeouts();
         timeouts.MemoryCommandMsec = 10000;
         SetUsbTimeouts(timeouts);
         Hid.Responder = nullptr;
         std::string text;
         EXPECT_TRUE(UsbWriteComplete(text));
         SetUsbTimeouts(FakeTimeouts());
       },
       [this](int seen) {
         if (seen == 2) Hid.SendReport(Report({0, dcWriteComplete, 1}));
       }},
      {"inter-command delay",
       [&] { return inDelay; },
       [&] {
         SetUsbDelay(kFixedWaitMsec);
         inDelay = true;
         WaitUsbDelay();
         inDelay = false;
         SetUsbDelay(0);
       },
       {}},
      {"mode command",
       // The send has ended unanswered: the command waits for the module's restart.
       [this] { return Driver->CommandActive() && Link().CommandTimeout(); },
       [this] {
         TUsbTimeouts timeouts = UsbTimeouts();
         timeouts.ResetDeviceWaitMsec = kFixedWaitMsec;
         SetUsbTimeouts(timeouts);
         Hid.Responder = nullptr;
         std::string text;
         EXPECT_TRUE(UsbResetDevice(true, text));
         SetUsbTimeouts(FakeTimeouts());
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Hid.Written.clear();
    TPingPong source(c.During, c.OnDuring);
    c.Wait();
    source.Stop();
    EXPECT_GE(source.SeenDuring(), 2);
    ProcessMessages();
  }
}

TEST_F(DriverTest, EraseGetsItsFullTimeoutWhileMessagesKeepArriving) {
  Attach();
  Hid.Responder = nullptr;
  TUsbTimeouts timeouts = UsbTimeouts();
  timeouts.EraseApplicationMsec = 300;  // longer than the others: the erase waits its own
  SetUsbTimeouts(timeouts);
  std::string text;
  TPingPong source([this] { return Driver->CommandActive() && !Hid.Written.empty(); });
  const TStopwatch stopwatch;
  EXPECT_FALSE(UsbEraseApplication(text));
  const auto elapsed = stopwatch.ElapsedMilliseconds();
  source.Stop();
  EXPECT_EQ(text, "!Command timeout");
  EXPECT_GE(elapsed, timeouts.EraseApplicationMsec);
  EXPECT_GE(source.SeenDuring(), 2);
  ProcessMessages();
}

}  // namespace
}  // namespace digin::test
