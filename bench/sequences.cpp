// Benchmark: the update sequences back to back against the simulated module on 1 ms USB
// frames, with no inter-command delay and the quick timing profile: the wall time beside the
// time the module itself needs (the simulator's account), and the peak memory of the module's
// DSP sequence with a small and with a large image, each in a process of its own, against
// digin-sim on the device socket so that only the tool's memory counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "bench/BenchUpdateDatabase.h"
#include "driver/KorvelDriver.h"
#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"
#include "support/ChildProcess.h"
#include "support/RecordingOperator.h"
#include "support/SimHarness.h"
#include "update/ModuleSequences.h"
#include "update/PreflightCheck.h"
#include "update/PwmdacSequence.h"
#include "update/UpdateContext.h"

namespace {

using namespace digin;
using digin::bench::TTempFolder;

constexpr std::uint32_t kKiB = 1024;
// The board's images of the timed run, and the two sizes of the memory runs (the second
// that of the module's DSP image).
constexpr std::uint32_t kControllerBytes = 16 * kKiB;
constexpr std::uint32_t kModuleDspBytes = 64 * kKiB;
constexpr std::uint32_t kXmosBytes = 32 * kKiB;
constexpr std::uint32_t kBoardControllerBytes = 16 * kKiB;
constexpr std::uint32_t kBoardDspBytes = 32 * kKiB;
constexpr std::uint32_t kSmallImageKiB = 64;
constexpr std::uint32_t kLargeImageKiB = 448;
constexpr std::uint32_t kDspImageAddress = 0x10000;
constexpr std::uint32_t kControllerImageAddress = 0x1000;

// The last line it was told, so that a failure can say where it happened.
std::string LastLine(const test::TRecordingOperator& op) {
  return op.Lines.empty() ? std::string() : op.Lines.back();
}

// Writes an image of `bytes` pattern bytes at `address` as a HEX file of 16-byte lines; the
// chosen record that names it.
TVersionInfo WriteImage(const std::string& folder, const std::string& version,
                        const std::string& prefix, std::uint32_t address, std::uint32_t bytes) {
  TVersionInfo record;
  record.SetVersion(version);
  record.SetFilenamePrefix(prefix);
  bench::WriteImage(folder + record.FullFilename(),
                    {"", prefix.c_str(), version.c_str(), address, bytes, false});
  return record;
}

// The record's image read and checked into the job, as the run does after gathering.
bool ReadJobImage(TUpdateJob& job, TImageTarget target, const TVersionInfo& record) {
  auto image = std::make_shared<TFirmwareImage>();
  const TPreflightResult check =
      ReadCheckedImage(job.DatabaseFolder, record.FullFilename(), target, *image);
  if (!check.Ok) std::fprintf(stderr, "image refused: %s\n", check.Reason.c_str());
  job[target].Image = std::move(image);
  return check.Ok;
}

struct TSequenceFigures {
  double WallSeconds = 0;
  double DeviceSeconds = 0;
  bool Ok = false;
};

// The module's own sequences before the board's part: the controller in the bootloader, then
// the DSP and XMOS images in the running application, as an update run orders them.
bool RunModuleSequences(TEngineState& state, TUpdateOperator& op, const TTimingProfile& timing,
                        TUpdateJob& job, const std::string& folder) {
  job[TImageTarget::Controller].Record =
      WriteImage(folder, "C002.01.000", "BENCH PIC", kControllerImageAddress, kControllerBytes);
  job[TImageTarget::Dsp].Record =
      WriteImage(folder, "D002.01.000", "BENCH DSP", kDspImageAddress, kModuleDspBytes);
  job[TImageTarget::Xmos].Record = WriteImage(folder, "X002.01.000", "BENCH XMOS", 0, kXmosBytes);
  if (!ReadJobImage(job, TImageTarget::Controller, job[TImageTarget::Controller].Record) ||
      !ReadJobImage(job, TImageTarget::Dsp, job[TImageTarget::Dsp].Record) ||
      !ReadJobImage(job, TImageTarget::Xmos, job[TImageTarget::Xmos].Record)) {
    return false;
  }
  std::string text;
  if (!UsbSwitchToBootloader(text)) return false;
  TUpdateContext context(state, op, timing, job);
  if (!UpdateController(context)) return false;
  if (!UsbResetDevice(true, text)) return false;
  return UpdateDsp(context) && UpdateXmos(context);
}

// ---------------------------------------------------------------------------------------

TSequenceFigures TimeSequences() {
  TSequenceFigures figures;
  const TTempFolder folder;
  TSimModuleConfig config;  // a Rundamer module running its application, default durations
  config.Timing.UsbFrames = true;
  const TTimingProfile timing = TTimingProfile::Quick();
  test::THarnessOptions options;
  options.Timeouts = timing.Usb;
  options.Trace = false;
  test::TSimHarness rig(false);
  {
    if (!rig.Start({config}, options)) {
      std::printf("the simulated module did not attach\n");
      return figures;
    }
    TSimModule& module = rig.Module();
    TUpdateJob job;
    job.Model = TSelvaronDevice::mdRundamer;
    job.DatabaseFolder = folder.Path();
    job[TImageTarget::PwmdacController].Record =
        WriteImage(folder.Path(), "P002.01.000", "BENCH PIC", 0, kBoardControllerBytes);
    job[TImageTarget::PwmdacDsp].Record =
        WriteImage(folder.Path(), "W002.01.000", "BENCH DSP", kDspImageAddress, kBoardDspBytes);
    job[TImageTarget::PwmdacController].Checked = job[TImageTarget::PwmdacDsp].Checked = true;
    ReadJobImage(job, TImageTarget::PwmdacController, job[TImageTarget::PwmdacController].Record);
    ReadJobImage(job, TImageTarget::PwmdacDsp, job[TImageTarget::PwmdacDsp].Record);
    TEngineState state;
    state.FUpdateActive = true;
    test::TRecordingOperator op;

    const TSimDuration deviceBefore = module.DeviceTime();
    const TStopwatch stopwatch;
    figures.Ok = RunModuleSequences(state, op, timing, job, folder.Path());
    TUpdateContext context(state, op, timing, job);
    UpdatePwmdac(context);
    figures.WallSeconds = double(stopwatch.ElapsedMicroseconds()) / 1e6;
    figures.DeviceSeconds = double((module.DeviceTime() - deviceBefore).count()) / 1e3;
    figures.Ok = figures.Ok && state.FUpdateActive;
    if (!figures.Ok) std::printf("the sequences failed: %s\n", LastLine(op).c_str());
  }
  return figures;
}

// The high-water mark of this process's resident memory. Not getrusage: its maximum is kept
// across exec, so a child would report its parent's size.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The child: the module's DSP sequence (erase, program and verify pass, version record) over
// the socket; prints its peak resident memory in KiB, or nothing when it failed.
int RssPass(const std::string& folder, const std::string& fileName) {
  BindMainThread();
  // digin-sim's start-up line would land among the figures.
  test::THarnessOptions options;
  options.QuietProcesses = true;
  const TTimingProfile timing = TTimingProfile::Quick();
  options.Timeouts = timing.Usb;
  bool ok = false;
  {
    test::TSimHarness rig(false);
    if (rig.Start(test::TSimBackend::Socket, {{"--model", "rundamer"}}, options)) {
      TUpdateJob job;
      job.Model = TSelvaronDevice::mdRundamer;
      job.DatabaseFolder = folder;
      job[TImageTarget::Dsp].Record.SetVersion(fileName.substr(fileName.rfind(' ') + 1));
      job[TImageTarget::Dsp].Record.SetFilenamePrefix(fileName.substr(0, fileName.rfind(' ')));
      TEngineState state;
      test::TRecordingOperator op;
      // The image read and checked as the run does: its memory counts.
      ok = ReadJobImage(job, TImageTarget::Dsp, job[TImageTarget::Dsp].Record);
      TUpdateContext context(state, op, timing, job);
      ok = ok && UpdateDsp(context);
      if (!ok) std::fprintf(stderr, "the pass failed: %s\n", LastLine(op).c_str());
    } else {
      std::fprintf(stderr, "digin-sim: %s\n", rig.Error().c_str());
    }
  }
  if (ok) std::printf("%ld\n", PeakResidentKiB());
  return ok ? 0 : 1;
}

// Runs this program's RssPass in a process of its own; its peak memory in KiB, 0 on failure.
long PeakRssOfPass(const char* self, std::uint32_t kib) {
  const TTempFolder folder;
  const TVersionInfo record =
      WriteImage(folder.Path(), "D002.01.000", "BENCH DSP", kDspImageAddress, kib * kKiB);
  test::TChildOptions options;
  options.Err = test::TChildOutput::Inherit;
  options.Timeout = std::chrono::minutes(10);
  const test::TChildRun run =
      test::RunChild({self, "--rss-pass", folder.Path(),
                      record.FullFilename().substr(0, record.FullFilename().size() - 4)},
                     options);
  return run.Exit == 0 ? std::atol(run.Out.c_str()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--rss-pass") return RssPass(argv[2], argv[3]);
  BindMainThread();
  const TSequenceFigures figures = TimeSequences();
  const long small = PeakRssOfPass("/proc/self/exe", kSmallImageKiB);
  const long large = PeakRssOfPass("/proc/self/exe", kLargeImageKiB);

  std::printf(
      "controller %u KiB, DSP %u KiB, XMOS %u KiB, PWM DAC controller %u KiB and DSP %u KiB on "
      "1 ms frames; memory of a DSP sequence of %u and %u KiB\n",
      kControllerBytes / kKiB, kModuleDspBytes / kKiB, kXmosBytes / kKiB,
      kBoardControllerBytes / kKiB, kBoardDspBytes / kKiB, kSmallImageKiB, kLargeImageKiB);
  std::printf("sequences_wall_s: %.3f\n", figures.WallSeconds);
  std::printf("device_time_s: %.3f\n", figures.DeviceSeconds);
  std::printf("overhead_ratio: %.3f\n",
              figures.DeviceSeconds > 0 ? figures.WallSeconds / figures.DeviceSeconds : 0.0);
  std::printf("peak_rss_kb_64k: %ld\n", small);
  std::printf("peak_rss_kb_448k: %ld\n", large);
  std::printf("peak_rss_diff_kb: %ld\n", large - small);
  return figures.Ok && small > 0 && large > 0 ? 0 : 1;
}
