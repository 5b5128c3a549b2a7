// The Qt tests run with one QApplication on Qt's offscreen platform, on the main thread.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/MainThread.h"
#include "ui/qt/Style.h"

int main(int argc, char** argv) {
  // No display is needed, or used when there is one: every run is the same.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  digin::BindMainThread();
  QApplication app(argc, argv);
  digin::qt::ApplyStyle(app);
  // A test closes windows without running the application's loop to its end.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
