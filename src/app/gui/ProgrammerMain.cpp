// digin-programmer: the one-window Qt tool. It reads its options, opens the HID backend they
// choose, builds the window's model with the Qt window as its display and runs Qt's loop,
// which also drives the main thread's queue.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QuitOnSignal.h"
#include "app/DeviceSource.h"
#include "app/ProgrammerOptions.h"
#include "database/ToolVersion.h"
#include "driver/DriverUnit.h"
#include "log/KrvLog.h"
#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/ModuleLock.h"
#include "ui/model/MainForm.h"
#include "ui/qt/MainThreadBridge.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/MessageDialogView.h"
#include "ui/qt/Style.h"

namespace {

// Qt reads (and removes) its own options from a mutable argc/argv.
class TQtArguments {
 public:
  TQtArguments(const char* program, const std::vector<std::string>& words) {
    FStorage.emplace_back(program);
    FStorage.insert(FStorage.end(), words.begin(), words.end());
    for (std::string& s : FStorage) FPointers.push_back(s.data());
    FPointers.push_back(nullptr);
    FCount = static_cast<int>(FStorage.size());
  }
  int& Count() { return FCount; }
  char** Values() { return FPointers.data(); }
  // What Qt left: the window's words.
  std::vector<std::string> Left() const {
    return std::vector<std::string>(FPointers.begin() + 1, FPointers.begin() + FCount);
  }

 private:
  std::vector<std::string> FStorage;
  std::vector<char*> FPointers;
  int FCount = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace digin;
  SetLockProgramName("digin-programmer");
  TAppOptions options;
  std::string error;
  if (!ParseAppOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "digin-programmer: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options.Version) {
    std::printf("digin-programmer %.3f\n", ToolVersion);
    return 0;
  }
  if (options.Help) {
    std::fputs(AppOptionsHelp().c_str(), stdout);
    return 0;
  }

  BindMainThread();
  TQtArguments qtArguments(argv[0], options.Words);
  QApplication app(qtArguments.Count(), qtArguments.Values());
  QApplication::setApplicationName(QStringLiteral("digin-programmer"));
  QGuiApplication::setDesktopFileName(QStringLiteral("digin-programmer"));
  qt::ApplyStyle(app);
  options.Words = qtArguments.Left();

  const qt::TMainThreadBridge bridge;
  const TScopedDiagnosticSink sink(DiagnosticToLog);
  TDriverUnit unit;
  TDeviceSourceOpened devices = OpenDeviceSource(options, error);
  if (!devices.Library) {
    std::fprintf(stderr, "digin-programmer: cannot open the modules: %s\n", error.c_str());
    QMessageBox::critical(
        nullptr, QStringLiteral("Selvaron DIGIN module"),
        QStringLiteral("Cannot open the modules:\n%1").arg(QString::fromStdString(error)));
    return 1;
  }

  qt::TMainWindow window;
  TDatabaseSettings database = DatabaseSettingsFor(options);
  database.StopRequested = QuitSignalPending;
  auto form = std::make_unique<TfrmMain>(
      TMainFormSetup{*devices.Library, window, options.Words, options.DataFolder,
                     std::move(database), TimingFor(options), DefaultUiSettings(),
                     // The advice is of cables and access rules: real modules only.
                     /*AdviseWithoutModule=*/options.Device == TDeviceSource::Hardware});
  form->SetBackupSettings(BackupSettingsFor(options));
  window.Attach(form.get());
  window.ShowOnScreen();
  const TQuitOnSignal quitOnSignal([&window] { window.close(); });
  PlugSimulatedModules(devices);

  const int code = QApplication::exec();
  // Qt's loop has returned, so no pumping wait runs: the window's model may go.
  window.Attach(nullptr);
  form.reset();
  ClearMainThreadQueue();
  return code;
}
