// Benchmark: `digin-cli update --all` on 1, 4 and 16 simulated modules at once, in the same
// run: a Rundamer's whole update each (controller, DSP, XMOS, bundle version, both parts of
// the PWM DAC board) on 1 ms USB frames with the simulator's default durations, no delay
// between commands, the quick profile, no backup. The modules live in a digin-sim process,
// so that the CPU time counted is the tool's own: digin-cli's and its workers' (user +
// system, from the kernel's account of the reaped processes).
//   parallel_ratio_4, parallel_ratio_16   wall time with N modules / wall time with one
//   cpu_s_per_update                      the tool's CPU time per module
//   worker_peak_rss_mib                   the largest peak resident memory of a worker
#include <sys/resource.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "bench/BenchUpdateDatabase.h"
#include "platform/Stopwatch.h"
#include "support/ChildProcess.h"
#include "support/ProgramPaths.h"

namespace {

using namespace digin;

struct TFigures {
  double WallSeconds = 0;
  double CpuSeconds = 0;  // the tool's processes, all modules
  long PeakRssKib = 0;    // the largest worker's
  bool Ok = false;
};

double CpuOfReapedChildren() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TFigures Run(const bench::TTempFolder& data, std::size_t count) {
  TFigures figures;
  std::string serials;
  for (std::size_t i = 1; i <= count; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "DGN2%04zu", i);
    serials += (serials.empty() ? "" : ",") + std::string(serial);
  }
  const std::string socket = data.Path() + "hid.sock";
  test::TChildOptions quiet;
  quiet.Out = quiet.Err = test::TChildOutput::Discard;
  test::TChildProcess sim({test::SimProgramPath(), "--socket", socket, "--stay",
                           "--connect-timeout-ms", "0", "--usb-frames", "--modules", serials},
                          quiet);
  // Each run starts from modules with the old versions: the database was written for them.
  test::TChildOptions options;
  options.Timeout = std::chrono::minutes(20);
  options.Err = test::TChildOutput::Discard;
  const double cpuBefore = CpuOfReapedChildren();
  const TStopwatch stopwatch;
  const test::TChildRun run =
      test::RunChild({test::CliProgramPath(), "--device-socket", socket, "--quick-waits", "--delay",
                      "0", "--server", "https://127.0.0.1:9/", "--data-dir", data.Path(), "--json",
                      "update", "--all", "--no-backup"},
                     options);
  figures.WallSeconds = double(stopwatch.ElapsedMicroseconds()) / 1e6;
  // digin-cli has reaped its workers: their time is in its account; digin-sim still runs.
  figures.CpuSeconds = CpuOfReapedChildren() - cpuBefore;
  const nlohmann::json result = nlohmann::json::parse(run.Out, nullptr, false);
  std::size_t updated = 0;
  std::string failures;
  if (result.is_object() && result.contains("modules")) {
    for (const nlohmann::json& module : result["modules"]) {
      if (module["exit_code"] == 0 && module["result"]["ran"] == true) {
        ++updated;
      } else {
        failures += module["serial_number"].get<std::string>() + ": " +
                    module["exit"].get<std::string>() + " " + module["error"].dump() + " " +
                    module["outcome"].dump() + "\n";
      }
      if (module["worker"].is_object())
        figures.PeakRssKib =
            std::max(figures.PeakRssKib, module["worker"]["max_rss_kib"].get<long>());
    }
  }
  figures.Ok = run.Exit == 0 && updated == count;
  if (!figures.Ok)
    std::printf("%zu modules: exit %d, %zu updated\n%s\n", count, run.Exit, updated,
                failures.substr(0, 4000).c_str());
  sim.Stop(SIGTERM);
  return figures;
}

}  // namespace

int main() {
  const bench::TTempFolder data;
  bench::WriteDatabase(data.Path());
  std::vector<std::pair<std::size_t, TFigures>> runs;
  bool ok = true;
  for (const std::size_t count : {std::size_t{1}, std::size_t{4}, std::size_t{16}}) {
    runs.emplace_back(count, Run(data, count));
    const TFigures& f = runs.back().second;
    ok = ok && f.Ok;
    std::printf(
        "%2zu modules: %.1f s wall, %.2f s CPU of the tool (%.2f s a module), worker peak "
        "%.1f MiB\n",
        count, f.WallSeconds, f.CpuSeconds, f.CpuSeconds / double(count),
        double(f.PeakRssKib) / 1024);
  }
  const double one = runs[0].second.WallSeconds;
  double cpu = 0;
  long rss = 0;
  std::size_t modules = 0;
  for (const auto& [count, f] : runs) {
    cpu += f.CpuSeconds;
    modules += count;
    rss = std::max(rss, f.PeakRssKib);
  }
  std::printf("parallel_ratio_4: %.3f\n", one > 0 ? runs[1].second.WallSeconds / one : 0.0);
  std::printf("parallel_ratio_16: %.3f\n", one > 0 ? runs[2].second.WallSeconds / one : 0.0);
  std::printf("cpu_s_per_update: %.3f\n", cpu / double(modules));
  std::printf("worker_peak_rss_mib: %.1f\n", double(rss) / 1024);
  return ok ? 0 : 1;
}
