// Benchmark: one whole update run behind "Update!" — controller, DSP, XMOS, bundle version and
// both parts of the PWM DAC board — from the window model against the simulated Rundamer
// module on 1 ms USB frames with the simulator's default durations. The quick run (quick timing
// profile, no inter-command delay) is timed beside the time the module itself needs (the
// simulator's account): their ratio is what the tool adds. The default run (default profile,
// the default USB delay of 5 ms) is what an operator waits today; it takes minutes, and
// --skip-default leaves it out. Beside the times: the spin time and the voluntary context
// switches (the whole process, the in-process module's delivery too) per command of the quick run.
// Both runs take signed images with their key trusted, as a product build does; the time the five
// signature checks take is measured on their own too.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "SampleSigning.h"
#include "bench/BenchTempFolder.h"
#include "bench/BenchWindow.h"
#include "database/Signature.h"
#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/Spin.h"
#include "platform/Stopwatch.h"
#include "ui/model/MainForm.h"

namespace {

using namespace digin;
using digin::bench::kImages;
using digin::bench::kKiB;
using digin::bench::TBenchWindow;
using digin::bench::TQuietDisplay;
using digin::bench::WriteDatabase;

const sample::TSigningKey kKey = sample::SigningKeyFromSeed("bench update");

std::string ImageFolder(const std::string& documents) {
  return (std::filesystem::path(documents) / "Selvaron" / "Rundamer" / "DigIn").string() + "/";
}

std::string ImageName(const digin::bench::TImage& image) {
  TVersionInfo record;
  record.SetVersion(image.Version);
  record.SetFilenamePrefix(image.Prefix);
  return record.FullFilename();
}

void SignDatabase(const std::string& documents, TDatabaseSettings& settings) {
  for (const digin::bench::TImage& image : kImages) {
    std::string error;
    if (!sample::SignFile(kKey, ImageFolder(documents) + ImageName(image), 1798761600, error))
      std::printf("cannot sign: %s\n", error.c_str());
  }
  settings.TrustedKeys = {sample::PublicKeyOf(kKey)};
}

// The checks of a full update's five images, as the run makes them on the bytes it read:
// milliseconds a round, the median of `rounds`; negative when a check fails.
double TimeSignatureChecks(int rounds) {
  const digin::bench::TTempFolder documents;
  WriteDatabase(documents.Path());
  TDatabaseSettings settings;
  SignDatabase(documents.Path(), settings);
  std::vector<std::pair<std::string, std::string>> files;  // bytes, signature
  for (const digin::bench::TImage& image : kImages) {
    const std::string path = ImageFolder(documents.Path()) + ImageName(image);
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::string(std::istreambuf_iterator<char>(in), {}),
                       ReadSignatureBeside(path).value_or(""));
  }
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const TStopwatch stopwatch;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!CheckSignature(files[i].first, files[i].second, settings.TrustedKeys,
                          ImageName(kImages[i]))
               .Good())
        return -1;
    }
    times.push_back(double(stopwatch.ElapsedMicroseconds()) / 1e3);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct TRunFigures {
  double WallSeconds = 0;
  double DeviceSeconds = 0;
  double Commands = 0;
  double SpinMicroseconds = 0;  // this process's spins during the run
  double Switches = 0;          // this process's voluntary context switches, the module's too
  bool Ok = false;
};

double VoluntarySwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_nvcsw);
}

// One run from a freshly plugged module: the window waits for its versions as an operator
// does, then "Update!" is clicked and timed until the verdict.
TRunFigures TimeRun(const TTimingProfile& timing, TArguments arguments) {
  TRunFigures figures;
  {
    TBenchWindow window(timing, std::move(arguments), SignDatabase);
    if (!window.Ready) return figures;
    TfrmMain* form = window.Form.get();
    TSimModule& module = *window.Module;
    TQuietDisplay& display = window.Display;

    const TSimDuration deviceBefore = module.DeviceTime();
    const unsigned commandsBefore = module.CommandCount();
    const auto spinBefore = SpinTimeSoFar();
    const double switchesBefore = VoluntarySwitches();
    const TStopwatch stopwatch;
    const bool clicked = form->bUpdate.Click();
    figures.WallSeconds = double(stopwatch.ElapsedMicroseconds()) / 1e6;
    figures.DeviceSeconds = double((module.DeviceTime() - deviceBefore).count()) / 1e3;
    figures.Commands = double(module.CommandCount() - commandsBefore);
    figures.SpinMicroseconds = double((SpinTimeSoFar() - spinBefore).count()) / 1e3;
    figures.Switches = VoluntarySwitches() - switchesBefore;
    figures.Ok = clicked && display.Last.rfind("The update completed successfully", 0) == 0;
    if (!figures.Ok) {
      std::printf("the run failed: %s / %s\n", display.Last.c_str(),
                  form->mmLog.Lines().empty() ? "" : form->mmLog.Lines().back().c_str());
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  BindMainThread();
  // Diagnostics (the offline update server, the simulator's notes) would land among the
  // figures: the last one is shown when a run fails.
  std::string lastDiagnostic;
  const TScopedDiagnosticSink quiet([&](std::string_view text) { lastDiagnostic = text; });
  const bool skipDefault = argc > 1 && std::string(argv[1]) == "--skip-default";

  const TRunFigures quick = TimeRun(TTimingProfile::Quick(), {"DELAY", "0"});
  const double signatureMs = TimeSignatureChecks(21);
  TRunFigures slow;
  if (!skipDefault) slow = TimeRun(TTimingProfile{}, {});

  std::printf(
      "controller %u KiB, DSP %u KiB, XMOS %u KiB, PWM DAC controller %u KiB and DSP %u KiB on "
      "1 ms frames, from the window's Update! to its verdict\n",
      kImages[0].Bytes / kKiB, kImages[1].Bytes / kKiB, kImages[2].Bytes / kKiB,
      kImages[3].Bytes / kKiB, kImages[4].Bytes / kKiB);
  std::printf("update_wall_s: %.3f\n", quick.WallSeconds);
  std::printf("device_time_s: %.3f\n", quick.DeviceSeconds);
  std::printf("update_overhead_ratio: %.3f\n",
              quick.DeviceSeconds > 0 ? quick.WallSeconds / quick.DeviceSeconds : 0.0);
  std::printf("signature_check_ms: %.2f\n", signatureMs);
  const double commands = quick.Commands > 0 ? quick.Commands : 1;
  std::printf("commands: %.0f\n", quick.Commands);
  std::printf("spin_us_per_command: %.2f\n", quick.SpinMicroseconds / commands);
  std::printf("switches_per_command: %.2f\n", quick.Switches / commands);
  if (skipDefault) {
    std::printf("update_default_timing_s: skipped\n");
  } else {
    std::printf("update_default_timing_s: %.3f\n", slow.WallSeconds);
  }
  const bool ok = quick.Ok && signatureMs >= 0 && (skipDefault || slow.Ok);
  if (!ok) std::fprintf(stderr, "last diagnostic: %s\n", lastDiagnostic.c_str());
  return ok ? 0 : 1;
}
