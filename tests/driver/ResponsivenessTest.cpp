// No wait of the driver blocks the main thread: messages posted from another thread while a
// command, the inter-command delay or a mode command waits are handled at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DriverFixture.h"

namespace digin::test {
namespace {

using Clock = std::chrono::steady_clock;

// Posts a message every few milliseconds and measures how long each waits to be handled.
class TMessageSource {
 public:
  TMessageSource() {
    FThread = std::thread([this] {
      while (!FStop) {
        const auto posted = Clock::now();
        PostToMainThread([this, posted] {
          const auto waited =
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted);
          FMaxWaitUs = std::max<std::int64_t>(FMaxWaitUs, waited.count());
          ++FHandled;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~TMessageSource() { Stop(); }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  std::int64_t MaxWaitMsec() const { return FMaxWaitUs / 1000; }
  int Handled() const { return FHandled; }

 private:
  std::atomic<bool> FStop{false};
  std::int64_t FMaxWaitUs = 0;  // main thread
  int FHandled = 0;             // main thread
  std::thread FThread;
};

// Handled within a few milliseconds when the main thread pumps; generous for sanitizer builds on
// a busy machine, yet far below the 300 ms and longer waits a blocked main thread would show.
constexpr std::int64_t kMaxMessageWaitMsec = 100;

TEST_F(DriverTest, MessagesAreHandledWhileEveryPumpingWaitWaits) {
  Attach();
  struct TCase {
    const char* Name;
    std::function<void()> Wait;
  };
  const std::vector<TCase> cases = {
      {"command awaiting a slow answer",
       [this] {
         Hid.AnswerDelayMsec = 300;
         std::string text;
         EXPECT_TRUE(UsbWriteComplete(text));
         Hid.AnswerDelayMsec = 0;
       }},
      {"inter-command delay",
       [] {
         SetUsbDelay(300);
         WaitUsbDelay();
         SetUsbDelay(0);
       }},
      {"mode command",
       [] {
         std::string text;
         EXPECT_TRUE(UsbResetDevice(true, text));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ProcessMessages();
    TMessageSource source;
    c.Wait();
    source.Stop();
    EXPECT_GT(source.Handled(), 20);
    EXPECT_LT(source.MaxWaitMsec(), kMaxMessageWaitMsec);
    ProcessMessages();
  }
}

TEST_F(DriverTest, EraseGetsItsFullTimeoutWhileMessagesKeepArriving) {
  Attach();
  Hid.Responder = nullptr;
  std::string text;
  TMessageSource source;
  const TStopwatch stopwatch;
  EXPECT_FALSE(UsbEraseApplication(text));
  const auto elapsed = stopwatch.ElapsedMilliseconds();
  source.Stop();
  EXPECT_EQ(text, "!Command timeout");
  EXPECT_GE(elapsed, 10000);
  EXPECT_LT(elapsed, 12000);
  EXPECT_GT(source.Handled(), 500);  // one every 5 ms when the machine keeps up
  EXPECT_LT(source.MaxWaitMsec(), kMaxMessageWaitMsec);
}

}  // namespace
}  // namespace digin::test
