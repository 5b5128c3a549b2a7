// Benchmark: how long the Qt window cannot repaint or take input. A 1 ms Qt timer on the GUI
// thread stamps its ticks while the window works against the simulated module (1 ms USB
// frames, quick profile), on Qt's offscreen platform; a gap between two ticks is time in which
// Qt could not handle its events.
//  1. The start-up with a module present, whose remote check asks a server that accepts the
//     connection and never answers (until the product's connect timeout):
//     remote_check_stall_ms.
//  2. An export of the controller's firmware (a long run of read commands, each a pumping
//     wait) to its message dialog: export_stall_ms_max and export_stall_ms_p99.
//  3. A full update from a click on "Update!" to the message dialog that ends it, with the
//     sample database as the local one: ui_stall_ms_max and ui_stall_ms_p99. It needs the
//     update run (bUpdate's click handler); without it the benchmark says so and exits 2.
// With each longest gap it prints the first log line written during it (else the newest one
// before it): what the window was doing.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SampleDatabase.h"
#include "SimHidLibrary.h"
#include "driver/DriverUnit.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"
#include "support/SilentServer.h"
#include "ui/model/MainForm.h"
#include "ui/qt/MainThreadBridge.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/Style.h"

namespace {

using namespace digin;
using Clock = std::chrono::steady_clock;

// Stamps the ticks of a 1 ms timer while recording, with the log's size at each.
class TTickProbe {
 public:
  explicit TTickProbe(const TfrmMain& form) : FForm(form) {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(1);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    FTicks.clear();
    FTicks.reserve(1 << 20);
    FTimer.start();
    Tick();
  }
  void Stop() {
    Tick();
    FTimer.stop();
  }
  struct TGaps {
    double MaxMs = 0;
    double P99Ms = 0;
    std::size_t Count = 0;
    std::string Line;  // what the window logged during the longest gap, or just before
    std::vector<std::pair<double, std::string>> Longest;  // the five longest, with their line
  };
  TGaps Gaps() const {
    TGaps out;
    std::vector<double> gaps;
    std::size_t longest = 0;
    for (std::size_t i = 1; i < FTicks.size(); ++i) {
      gaps.push_back(
          std::chrono::duration<double, std::milli>(FTicks[i].At - FTicks[i - 1].At).count());
      if (gaps.back() > gaps[longest]) longest = gaps.size() - 1;
    }
    if (gaps.empty()) return out;
    out.Count = gaps.size();
    out.MaxMs = gaps[longest];
    out.Line = LineAt(longest);
    std::vector<std::size_t> order(gaps.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t shown = std::min<std::size_t>(5, order.size());
    std::partial_sort(order.begin(), order.begin() + shown, order.end(),
                      [&](std::size_t a, std::size_t b) { return gaps[a] > gaps[b]; });
    for (std::size_t i = 0; i < shown; ++i)
      out.Longest.push_back({gaps[order[i]], LineAt(order[i])});
    std::sort(gaps.begin(), gaps.end());
    out.P99Ms = gaps[gaps.size() * 99 / 100];
    return out;
  }

 private:
  void Tick() { FTicks.push_back({Clock::now(), FForm.mmLog.Lines().size()}); }
  // The first line logged during the gap after this tick, or the newest before it.
  std::string LineAt(std::size_t tick) const {
    const auto& lines = FForm.mmLog.Lines();
    const std::size_t before = FTicks[tick].Lines;
    if (before < lines.size()) return lines[before];
    return before > 0 ? lines[before - 1] : std::string();
  }
  struct TTick {
    Clock::time_point At;
    std::size_t Lines;
  };
  const TfrmMain& FForm;
  QTimer FTimer;
  std::vector<TTick> FTicks;
};

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "digin-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::exit(1);
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// The window, with the answer to the export's file question given.
class TBenchWindow : public qt::TMainWindow {
 public:
  std::optional<std::string> SaveFileDialog(const TFileDialog&) override { return SaveAs; }
  std::string SaveAs;
};

// Clicks the first button of every message dialog that opens, and tells when one did.
class TDialogAnswerer {
 public:
  TDialogAnswerer() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->objectName() != QLatin1String("FrmMessageDialog")) return;
      if (OnDialog) OnDialog();
      Text = modal->findChild<QLabel*>("LblInfo")->text().toStdString();
      modal->findChild<QPushButton*>("bOk")->click();
    });
    FTimer.start(5);
  }
  std::function<void()> OnDialog;
  std::string Text;

 private:
  QTimer FTimer;
};

// Runs a click of the window on the probe, from the click to the dialog that ends it.
TTickProbe::TGaps Measure(TTickProbe& probe, QPushButton* button, QAction* action,
                          std::string& dialogText, double& ms) {
  TDialogAnswerer answerer;
  answerer.OnDialog = [&] { probe.Stop(); };
  const TStopwatch stopwatch;
  probe.Start();
  if (button) button->click();
  if (action) action->trigger();
  ms = stopwatch.ElapsedMicroseconds() / 1000.0;
  dialogText = answerer.Text;
  return probe.Gaps();
}

// One window against one simulated module, as the program builds it; its start-up has not
// ended yet.
struct TBench {
  TBench(const TDatabaseSettings& settings, const std::string& folder)
      : Form(std::make_unique<TfrmMain>(TMainFormSetup{
            Library, Window, {}, folder, settings, TTimingProfile::Quick(), DefaultUiSettings()})) {
    Window.Attach(Form.get());
    Window.show();
  }
  ~TBench() {
    Window.Attach(nullptr);
    Form.reset();
    ClearMainThreadQueue();
  }
  void Boot() {
    PumpUntil([&] { return !Form->AppIsBooting(); }, 10000);
  }
  void Plug() {
    TSimModuleConfig module;
    module.Timing.UsbFrames = true;
    Library.Plug(module);
  }
  // Plugs the module in and waits until its versions are loaded.
  bool PlugAndLoad() {
    Plug();
    return WaitForVersions();
  }
  bool WaitForVersions() {
    const bool loaded = PumpUntil(
        [&] {
          for (const std::string& line : Form->mmLog.Lines())
            if (line == "Firmware versions loaded:") return !Form->LongOperationRunning();
          return false;
        },
        120000);
    QCoreApplication::processEvents();  // the window shows what the model holds
    return loaded;
  }

  TDriverUnit Unit;
  TSimHidLibrary Library;
  TBenchWindow Window;
  std::unique_ptr<TfrmMain> Form;
};

void Report(const char* name, const TTickProbe::TGaps& gaps) {
  std::printf("%s: %zu tick gaps, the longest at \"%s\"\n", name, gaps.Count, gaps.Line.c_str());
  for (const auto& [ms, line] : gaps.Longest)
    std::printf("  %7.1f ms at \"%s\"\n", ms, line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  BindMainThread();
  QApplication app(argc, argv);
  qt::ApplyStyle(app);
  QApplication::setQuitOnLastWindowClosed(false);
  const qt::TMainThreadBridge bridge;

  // 1. The start-up with the module present, its remote check against a silent server.
  double checkStallMs = 0;
  double checkMs = 0;
  long connectTimeoutMs = 0;
  {
    TTempFolder folder;
    test::TSilentServer server;
    if (server.Port() == 0) {
      std::fprintf(stderr, "bench ui: the silent server does not listen\n");
      return 1;
    }
    TDatabaseSettings settings = DefaultDatabaseSettings();
    settings.UpdateServerAddress = server.BaseUrl();
    settings.CaBundle.clear();
    connectTimeoutMs = settings.ConnectTimeoutMs;
    TBench bench(settings, folder.Path().string());
    TTickProbe probe(*bench.Form);
    const TStopwatch stopwatch;
    probe.Start();
    bench.Plug();  // there as the window starts, as a module already on the cable
    const bool loaded = bench.WaitForVersions();
    probe.Stop();
    checkMs = stopwatch.ElapsedMicroseconds() / 1000.0;
    if (server.Accepted() == 0) {
      std::fprintf(stderr, "bench ui: the remote check never reached the silent server\n");
      return 1;
    }
    if (!loaded) {
      std::fprintf(stderr, "bench ui: the module's versions did not load\n");
      return 1;
    }
    const TTickProbe::TGaps gaps = probe.Gaps();
    Report("remote check", gaps);
    checkStallMs = gaps.MaxMs;
  }

  // 2. A full update from the local sample database.
  TTempFolder folder;
  std::string error;
  if (!sample::WriteSampleDatabase((folder.Path() / "Selvaron").string(), error)) {
    std::fprintf(stderr, "bench ui: %s\n", error.c_str());
    return 1;
  }
  TDatabaseSettings offline = DefaultDatabaseSettings();
  offline.UpdateServerAddress = "https://127.0.0.1:9/";  // nothing listens: the local database
  TBench bench(offline, folder.Path().string());
  bench.Boot();
  if (!bench.PlugAndLoad()) {
    std::fprintf(stderr, "bench ui: the module's versions did not load\n");
    return 1;
  }
  std::printf("remote_check_connect_timeout_ms: %ld\n", connectTimeoutMs);
  std::printf("remote_check_startup_ms: %.0f\n", checkMs);
  std::printf("remote_check_stall_ms: %.1f\n", checkStallMs);
  TTickProbe probe(*bench.Form);
  std::string dialog;
  double ms = 0;
  bench.Window.SaveAs = (folder.Path() / "controller.hex").string();
  const TTickProbe::TGaps exportGaps = Measure(
      probe, nullptr, bench.Window.findChild<QAction*>("miExportControllerFirmware"), dialog, ms);
  Report("export", exportGaps);
  std::printf("export dialog: %s\n", dialog.c_str());
  std::printf("export_ms: %.0f\n", ms);
  std::printf("export_stall_ms_max: %.1f\n", exportGaps.MaxMs);
  std::printf("export_stall_ms_p99: %.2f\n", exportGaps.P99Ms);

  if (!bench.Form->bUpdate.OnClick) {
    std::fprintf(stderr,
                 "bench ui: \"Update!\" has no click handler yet (the update run is not built); "
                 "ui_stall_ms_max and ui_stall_ms_p99 need it\n");
    return 2;
  }
  std::string finalDialog;
  const TTickProbe::TGaps gaps =
      Measure(probe, bench.Window.findChild<QPushButton*>("bUpdate"), nullptr, finalDialog, ms);
  Report("update", gaps);
  std::printf("final dialog: %s\n", finalDialog.c_str());
  std::printf("update_run_ms: %.0f\n", ms);
  std::printf("ui_stall_ms_max: %.1f\n", gaps.MaxMs);
  std::printf("ui_stall_ms_p99: %.2f\n", gaps.P99Ms);
  return finalDialog.find("completed successfully") != std::string::npos ? 0 : 1;
}
