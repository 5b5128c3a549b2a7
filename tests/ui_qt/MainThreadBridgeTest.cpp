// Qt's loop and the main thread's queue as one: Qt's loop runs what is posted, the queue's
// timers and idle work; a pumping wait lets Qt handle its events, also when one of them
// starts a wait of its own; a modal dialog keeps the queue running.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "QtWindowFixture.h"
#include "platform/Event.h"
#include "ui/qt/MessageDialogView.h"

namespace digin::test {
namespace {

class MainThreadBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    Bridge = std::make_unique<qt::TMainThreadBridge>();
  }
  void TearDown() override {
    Bridge.reset();
    ClearMainThreadQueue();
  }
  // Runs Qt's loop until `quit` is called, or for at most 5 s (then the test fails).
  bool RunQtLoop(const std::function<void(const std::function<void()>& quit)>& start) {
    QEventLoop loop;
    bool quit = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.quit(); });
    limit.start(5000);
    start([&] {
      quit = true;
      loop.quit();
    });
    if (!quit) loop.exec();
    return quit;
  }

  std::unique_ptr<qt::TMainThreadBridge> Bridge;
};

TEST_F(MainThreadBridgeTest, QtsLoopRunsPostsTimersAndIdleWork) {
  // A post from another thread wakes Qt's loop.
  EXPECT_TRUE(RunQtLoop([](const std::function<void()>& quit) {
    std::thread([quit] { PostToMainThread(quit); }).join();
  }));
  // A timer of the queue fires from Qt's loop, and again after it was armed anew.
  int ticks = 0;
  TTimerId timer = 0;
  EXPECT_TRUE(RunQtLoop([&](const std::function<void()>& quit) {
    timer = SetTimer(3, [&, quit] {
      if (++ticks == 3) quit();
    });
  }));
  KillTimer(timer);
  EXPECT_EQ(ticks, 3);
  // The idle moment comes once nothing else waits.
  EXPECT_TRUE(RunQtLoop([](const std::function<void()>& quit) { RunWhenIdle(quit); }));
}

TEST_F(MainThreadBridgeTest, PumpingWaitsLetQtHandleItsEvents) {
  bool handled = false;
  QMetaObject::invokeMethod(
      Bridge.get(), [&] { handled = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(PumpUntil([&] { return handled; }, 5000));

  // A Qt timer keeps ticking while the wait has nothing else to do.
  int qtTicks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++qtTicks; });
  timer.start(1);
  EXPECT_TRUE(PumpUntil([&] { return qtTicks >= 3; }, 5000));
  timer.stop();
}

// An event handled during a wait that starts a wait of its own (a click that runs a command)
// still gets Qt's events handled, and nothing runs inside itself.
TEST_F(MainThreadBridgeTest, NestedWaitsStillHandleQtsEvents) {
  int depthSeen = 0;
  bool innerHandled = false;
  bool outerDone = false;
  QMetaObject::invokeMethod(
      Bridge.get(),
      [&] {
        QMetaObject::invokeMethod(
            Bridge.get(),
            [&] {
              depthSeen = PumpingWaitsInProgress();
              innerHandled = true;
            },
            Qt::QueuedConnection);
        EXPECT_TRUE(PumpUntil([&] { return innerHandled; }, 5000));
        outerDone = true;
      },
      Qt::QueuedConnection);
  EXPECT_TRUE(PumpUntil([&] { return outerDone; }, 5000));
  EXPECT_EQ(depthSeen, 2);
}

// While a modal dialog is open (from inside a pumping wait, as a run shows its messages),
// the queue keeps running: a post from another thread closes it.
TEST_F(MainThreadBridgeTest, ModalDialogKeepsTheQueueRunning) {
  TRecordingWindow window;
  TFrmMessageDialog dialog;
  TModalResult result = TModalResult::None;
  bool shown = false;
  PostToMainThread([&] {
    result = window.ShowModalDialog(dialog);
    shown = true;
  });
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostToMainThread([&] {
      if (QWidget* modal = QApplication::activeModalWidget())
        modal->findChild<QPushButton*>("bNo")->click();
    });
  });
  const bool done = PumpUntil([&] { return shown; }, 5000);
  poster.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(result, TModalResult::No);
}

}  // namespace
}  // namespace digin::test
