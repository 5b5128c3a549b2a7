// The Qt window as the display of the window's model, against the simulated module in this
// process (WindowFixture.h), with Qt's loop and the main thread's queue joined as in the
// program. What the window would open with the desktop is recorded, not opened.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/WindowFixture.h"
#include "ui/qt/MainThreadBridge.h"
#include "ui/qt/MainWindow.h"

namespace digin::test {

class TRecordingWindow : public qt::TMainWindow {
 public:
  bool OpenWithShell(const std::string& Target, std::function<void()>) override {
    Opened.push_back(Target);
    return true;
  }
  std::vector<std::string> Opened;
};

// Acts on modal windows (dialogs, the About window) as they open, from Qt's loop of the
// window: the step is run once for each, and closes it. Stops when the step returns false.
class TModalWatcher {
 public:
  using TStep = std::function<bool(QWidget& modal)>;
  TModalWatcher() {
    FTimer.setInterval(2);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
  }
  void Watch(TStep step) {
    FStep = std::move(step);
    FTimer.start();
  }
  void Stop() { FTimer.stop(); }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == FLast) return;
    FLast = modal;
    if (!FStep(*modal)) FTimer.stop();
  }

  QTimer FTimer;
  TStep FStep;
  QPointer<QWidget> FLast;
};

class QtWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Bridge = std::make_unique<qt::TMainThreadBridge>();
    Window = std::make_unique<TRecordingWindow>();
  }
  void TearDown() override {
    Modals.Stop();
    Window->Attach(nullptr);
    WindowTest::TearDown();
    Window.reset();
    Bridge.reset();
  }

  // Builds the model with the Qt window as its display; the idle moment has not come yet.
  void CreateQt(TArguments arguments = {}) {
    Form = std::make_unique<TfrmMain>(TMainFormSetup{
        *Library, *Window, std::move(arguments), Documents.Path().string(), Settings, Timing, Ui});
    Window->Attach(Form.get());
  }
  // Builds it, lets the start-up end and Qt render it.
  void StartQt(TArguments arguments = {}) {
    CreateQt(std::move(arguments));
    ASSERT_TRUE(PumpUntil([&] { return !Form->AppIsBooting(); }, 5000));
    Rendered();
  }
  // Offers these versions, starts, plugs the simulated module in and shows the window, active
  // so that keys reach it.
  void StartShown(const TOffer& offer) {
    WriteLocalIndex(offer);
    StartQt();
    Plug();
    Rendered();
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }
  // Lets posted work run, then Qt render what changed (the renders are coalesced).
  void Rendered() {
    Settle();
    QCoreApplication::processEvents();
  }

  template <class TWidget>
  TWidget* Find(const char* name) const {
    return Window->findChild<TWidget*>(QString::fromLatin1(name));
  }

  std::unique_ptr<qt::TMainThreadBridge> Bridge;
  std::unique_ptr<TRecordingWindow> Window;
  TModalWatcher Modals;
};

}  // namespace digin::test
