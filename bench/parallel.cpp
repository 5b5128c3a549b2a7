// Benchmark: `digin-cli update --all` on 1, 4 and 16 simulated modules at once, in the same
// run: a Rundamer's whole update each (controller, DSP, XMOS, bundle version, both parts of
// the PWM DAC board) on 1 ms USB frames with the simulator's default durations, no delay
// between commands, the quick profile, no backup. The modules live in digin-sim processes,
// so that the CPU time counted is the tool's own: digin-cli's and its workers' (user +
// system, from the kernel's account of the reaped processes). A last row runs 64 modules
// with the tool pinned to two cores and the simulators on the others (--no-64 leaves it out).
//   parallel_ratio_4, parallel_ratio_16   wall time with N modules / wall time with one
//   parallel_ratio_64_2cores              the same for 64 modules, the tool on two cores
//   tool_core_share_64                    the tool's CPU time / the two cores' time then
//   cpu_s_per_update                      the tool's CPU time per module
//   syscalls_per_command                  the tool's system calls per command (perf's count
//                                         of raw_syscalls:sys_enter; n/a without perf)
//   switches_per_command                  the tool's voluntary context switches per command
//   worker_peak_rss_mib                   the largest peak resident memory of a worker
// The commands are counted by the simulators' command logs. --keep-command-log FILE keeps the
// log of the first one-module run there, to compare what the module received across changes.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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
  double Commands = 0;    // as the simulators logged them
  double Switches = 0;    // the tool's voluntary context switches
  double Syscalls = -1;   // the tool's system calls; negative: not counted
  bool Ok = false;
};

// The kernel's account of the reaped children: CPU seconds and voluntary context switches.
struct TChildUsage {
  double CpuSeconds = 0;
  double Switches = 0;
};

TChildUsage UsageOfReapedChildren() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_nvcsw)};
}

// Whether perf can count system calls here (a tracepoint, so root or a lenient
// perf_event_paranoid).
bool PerfCounts() {
  test::TChildOptions quiet;
  quiet.Out = quiet.Err = test::TChildOutput::Discard;
  return test::RunChild({"perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "--", "true"},
                        quiet)
             .Exit == 0;
}

// perf stat's CSV output: the count on the line of the event.
double ReadPerfCount(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("raw_syscalls:sys_enter") != std::string::npos) {
      return std::strtod(line.c_str(), nullptr);
    }
  }
  return -1;
}

double CountLines(const std::string& file) {
  std::ifstream in(file);
  return double(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// The cores this process may run on, lowest first.
std::vector<int> AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  }
  return cores;
}

std::string CoreList(const std::vector<int>& cores) {
  std::string list;
  for (const int core : cores) list += (list.empty() ? "" : ",") + std::to_string(core);
  return list;
}

struct TRunPlan {
  std::size_t Count = 1;
  std::vector<int> ToolCores;  // empty: not pinned
  std::vector<int> SimCores;   // empty: not pinned
  bool CountSyscalls = false;
  std::string KeepCommandLog;  // where to copy the simulator's command log; empty: nowhere
};

TFigures Run(const bench::TTempFolder& data, const TRunPlan& plan) {
  TFigures figures;
  const std::size_t count = plan.Count;
  const std::string socket = data.Path() + "hid.sock";
  const std::string commandLog = data.Path() + "commands.log";
  std::remove(commandLog.c_str());
  test::TChildOptions quiet;
  quiet.Out = quiet.Err = test::TChildOutput::Discard;
  // At most 16 modules a simulator, as --modules takes.
  std::vector<std::unique_ptr<test::TChildProcess>> sims;
  for (std::size_t first = 1; first <= count; first += 16) {
    std::string serials;
    for (std::size_t i = first; i <= std::min(count, first + 15); ++i) {
      char serial[16];
      std::snprintf(serial, sizeof serial, "DGN2%04zu", i);
      serials += (serials.empty() ? "" : ",") + std::string(serial);
    }
    std::vector<std::string> args = {test::SimProgramPath(),
                                     "--socket",
                                     socket,
                                     "--stay",
                                     "--connect-timeout-ms",
                                     "0",
                                     "--usb-frames",
                                     "--command-log",
                                     commandLog,
                                     "--modules",
                                     serials};
    if (!plan.SimCores.empty())
      args.insert(args.begin(), {"taskset", "-c", CoreList(plan.SimCores)});
    sims.push_back(std::make_unique<test::TChildProcess>(args, quiet));
  }
  // Each run starts from modules with the old versions: the database was written for them.
  test::TChildOptions options;
  options.Timeout = std::chrono::minutes(20);
  options.Err = test::TChildOutput::Discard;
  std::vector<std::string> args = {test::CliProgramPath(),
                                   "--device-socket",
                                   socket,
                                   "--quick-waits",
                                   "--delay",
                                   "0",
                                   "--server",
                                   "https://127.0.0.1:9/",
                                   "--data-dir",
                                   data.Path(),
                                   "--json",
                                   "update",
                                   "--all",
                                   "--no-backup"};
  if (!plan.ToolCores.empty()) {
    args.insert(args.begin(), {"taskset", "-c", CoreList(plan.ToolCores)});
  }
  const std::string perfOut = data.Path() + "perf.csv";
  if (plan.CountSyscalls) {
    args.insert(args.begin(),
                {"perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-o", perfOut, "--"});
  }
  const TChildUsage before = UsageOfReapedChildren();
  const TStopwatch stopwatch;
  const test::TChildRun run = test::RunChild(args, options);
  figures.WallSeconds = double(stopwatch.ElapsedMicroseconds()) / 1e6;
  // digin-cli has reaped its workers: their time is in its account; digin-sim still runs.
  const TChildUsage after = UsageOfReapedChildren();
  figures.CpuSeconds = after.CpuSeconds - before.CpuSeconds;
  figures.Switches = after.Switches - before.Switches;
  if (plan.CountSyscalls) figures.Syscalls = ReadPerfCount(perfOut);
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
  for (auto& sim : sims) sim->Stop(SIGTERM);
  figures.Commands = CountLines(commandLog);
  if (!plan.KeepCommandLog.empty()) {
    std::ifstream in(commandLog, std::ios::binary);
    std::ofstream out(plan.KeepCommandLog, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  return figures;
}

void PrintRow(const char* label, std::size_t count, const TFigures& f) {
  std::printf(
      "%2zu modules%s: %.1f s wall, %.2f s CPU of the tool (%.2f s a module), %.0f commands, "
      "worker peak %.1f MiB\n",
      count, label, f.WallSeconds, f.CpuSeconds, f.CpuSeconds / double(count), f.Commands,
      double(f.PeakRssKib) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  bool skip64 = false;
  std::string keepCommandLog;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-64") {
      skip64 = true;
    } else if (arg == "--keep-command-log" && i + 1 < argc) {
      keepCommandLog = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_parallel [--no-64] [--keep-command-log FILE]\n");
      return 2;
    }
  }
  const bench::TTempFolder data;
  bench::WriteDatabase(data.Path());
  std::vector<std::pair<std::size_t, TFigures>> runs;
  bool ok = true;
  // The one-module run alone counts system calls: perf's count costs a little time.
  const bool perf = PerfCounts();
  if (perf) {
    TRunPlan counted;
    counted.CountSyscalls = true;
    const TFigures f = Run(data, counted);
    ok = ok && f.Ok;
    std::printf("syscalls_per_command: %.2f\n", f.Commands > 0 ? f.Syscalls / f.Commands : 0.0);
  } else {
    std::printf("syscalls_per_command: n/a (perf cannot count system calls here)\n");
  }
  for (const std::size_t count : {std::size_t{1}, std::size_t{4}, std::size_t{16}}) {
    TRunPlan plan;
    plan.Count = count;
    if (count == 1) plan.KeepCommandLog = keepCommandLog;
    runs.emplace_back(count, Run(data, plan));
    const TFigures& f = runs.back().second;
    ok = ok && f.Ok;
    PrintRow("", count, f);
  }
  const double one = runs[0].second.WallSeconds;
  double cpu = 0;
  double commands = 0;
  double switches = 0;
  long rss = 0;
  std::size_t modules = 0;
  for (const auto& [count, f] : runs) {
    cpu += f.CpuSeconds;
    commands += f.Commands;
    switches += f.Switches;
    modules += count;
    rss = std::max(rss, f.PeakRssKib);
  }
  std::printf("parallel_ratio_4: %.3f\n", one > 0 ? runs[1].second.WallSeconds / one : 0.0);
  std::printf("parallel_ratio_16: %.3f\n", one > 0 ? runs[2].second.WallSeconds / one : 0.0);
  std::printf("cpu_s_per_update: %.3f\n", cpu / double(modules));
  std::printf("switches_per_command: %.2f\n", commands > 0 ? switches / commands : 0.0);
  std::printf("worker_peak_rss_mib: %.1f\n", double(rss) / 1024);

  const std::vector<int> cores = AllowedCores();
  if (skip64) {
    std::printf("parallel_ratio_64_2cores: skipped\ntool_core_share_64: skipped\n");
  } else if (cores.size() < 3) {
    std::printf("parallel_ratio_64_2cores: n/a (%zu cores; the simulators need a third)\n",
                cores.size());
    std::printf("tool_core_share_64: n/a\n");
  } else {
    TRunPlan plan;
    plan.Count = 64;
    plan.ToolCores = {cores[0], cores[1]};
    plan.SimCores.assign(cores.begin() + 2, cores.end());
    const TFigures f = Run(data, plan);
    ok = ok && f.Ok;
    PrintRow(" (tool on 2 cores)", 64, f);
    std::printf("parallel_ratio_64_2cores: %.3f\n", one > 0 ? f.WallSeconds / one : 0.0);
    std::printf("tool_core_share_64: %.3f\n",
                f.WallSeconds > 0 ? f.CpuSeconds / (2 * f.WallSeconds) : 0.0);
  }
  return ok ? 0 : 1;
}
