// Benchmark: how long the main thread goes without handling a posted message while the window
// loads the module's versions (device information, the board's and the module's version
// records) from the simulated module on 1 ms USB frames. A probe thread posts a stamped task
// every 200 us, so a message is nearly always waiting. Figures: the longest time between two
// passes of the pump (the main thread's own view), and the longest wait of a probe from its
// post to its run (which also counts the probe thread's own scheduling on a busy machine). A
// long gap would show as a window that does not repaint or answer during the load.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "SimHidLibrary.h"
#include "bench/BenchUpdateDatabase.h"
#include "driver/DriverUnit.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"
#include "ui/model/MainForm.h"

namespace {

using namespace digin;
using Clock = std::chrono::steady_clock;

using bench::TQuietDisplay;

constexpr int kLoads = 20;

}  // namespace

int main() {
  BindMainThread();
  std::string folder = (std::filesystem::temp_directory_path() / "digin-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;

  TDriverUnit unit;
  TSimHidLibrary library;
  TQuietDisplay display;
  TTimingProfile timing = TTimingProfile::Quick();
  timing.CollectDataMsec = 3600 * 1000;  // the benchmark starts each load itself
  TDatabaseSettings settings;
  settings.UpdateServerAddress = "https://127.0.0.1:9/";
  auto form = std::make_unique<TfrmMain>(
      TMainFormSetup{library, display, {}, folder, settings, timing, DefaultUiSettings()});

  TSimModuleConfig module;
  module.Timing = TSimTiming::Instant();
  module.Timing.UsbFrames = true;
  library.Plug(module);
  PumpUntil([&] { return form->DeviceAttached() && !form->AppIsBooting(); }, 10000);
  PumpFor(200);

  std::atomic<bool> probing{false};
  std::atomic<bool> stop{false};
  std::vector<std::int64_t> waits;
  // Pump passes: the hook runs at the start of every one.
  Clock::time_point lastPass{};
  std::int64_t longestPassGapUs = 0;
  SetMainThreadHooks({}, [&] {
    const auto now = Clock::now();
    if (probing && lastPass != Clock::time_point{}) {
      longestPassGapUs = std::max<std::int64_t>(
          longestPassGapUs,
          std::chrono::duration_cast<std::chrono::microseconds>(now - lastPass).count());
    }
    lastPass = probing ? now : Clock::time_point{};
  });
  std::thread probe([&] {
    while (!stop) {
      if (probing) {
        const auto posted = Clock::now();
        PostToMainThread([&, posted] {
          const auto us =
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted).count();
          if (probing) waits.push_back(us);
        });
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  TStopwatch total;
  std::size_t failed = 0;
  for (int i = 0; i < kLoads; ++i) {
    const std::size_t lines = form->mmLog.Lines().size();
    probing = true;
    form->ShowUpdateState(0);  // ends the countdown: the load runs now
    probing = false;
    ProcessMessages();
    for (std::size_t l = lines; l < form->mmLog.Lines().size(); ++l)
      if (form->mmLog.Lines()[l] == "failed to read firmware versions") ++failed;
  }
  const double loadMs = total.ElapsedMicroseconds() / 1000.0 / kLoads;
  stop = true;
  probe.join();
  SetMainThreadHooks({}, {});
  ProcessMessages();
  form.reset();
  ClearMainThreadQueue();
  GlobalKrvLog.CloseLog();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);

  std::sort(waits.begin(), waits.end());
  if (waits.empty() || failed) {
    std::fprintf(stderr, "bench window: %zu probes, %zu failed loads\n", waits.size(), failed);
    return 1;
  }
  const auto p99 = waits[waits.size() * 99 / 100];
  std::printf("loads: %d, probes handled during them: %zu\n", kLoads, waits.size());
  std::printf("version_load_ms: %.1f\n", loadMs);
  std::printf("pump_pass_longest_gap_ms: %.3f\n", longestPassGapUs / 1000.0);
  std::printf("posted_message_longest_wait_ms: %.3f\n", waits.back() / 1000.0);
  std::printf("posted_message_wait_p99_ms: %.3f\n", p99 / 1000.0);
  return 0;
}
