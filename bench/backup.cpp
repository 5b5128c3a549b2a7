// Benchmark: the backup of a whole module (controller 0x1000-0x7FFF, DSP 0x10000-0x7FFFF,
// XMOS 0x0000-0xFFFF and the version area, 48 bytes a read) beside the update it protects
// (the window's whole "Update!" run of bench/update.cpp), both against the simulated Rundamer on
// 1 ms USB frames with the default timing profile and no delay between commands. The goal is a
// backup that adds at most 25 % to the run. The module's own account of the time (each answer
// on its frame) is printed beside each: the backup is one read per frame, so its time is the
// number of reads.
#include <cstdio>
#include <memory>
#include <string>

#include "bench/BenchWindow.h"
#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/Stopwatch.h"
#include "ui/model/MainForm.h"
#include "update/ModuleBackup.h"

namespace {

using namespace digin;
using digin::bench::TBenchWindow;
using digin::bench::TQuietDisplay;

struct TFigures {
  double WallSeconds = 0;
  double DeviceSeconds = 0;
  std::uint64_t Reads = 0;
  bool Ok = false;
};

enum class TWork { Backup, Update };

// One measurement from a freshly plugged module whose versions the window has loaded.
TFigures Measure(TWork work) {
  TFigures figures;
  {
    const TTimingProfile timing;  // the default profile
    TBenchWindow window(timing, {"DELAY", "0"});
    if (!window.Ready) return figures;
    TfrmMain* form = window.Form.get();
    TSimModule& module = *window.Module;
    TQuietDisplay& display = window.Display;

    const TSimDuration deviceBefore = module.DeviceTime();
    const unsigned commandsBefore = module.CommandCount();
    const TStopwatch stopwatch;
    if (work == TWork::Backup) {
      form->RunLongOperation(TLongOperationKind::Export, [&](TUpdateContext& context) {
        TBackupRequest request;
        request.DataFolder = form->DataFolder();
        request.Serial = form->AttachedSerial();
        request.Model = "Rundamer";
        request.Controller = request.Dsp = request.Xmos = true;
        std::string folder;
        std::string error;
        figures.Ok = BackupModule(context, request, folder, error);
        if (!figures.Ok) std::printf("the backup failed: %s\n", error.c_str());
      });
    } else {
      const bool clicked = form->bUpdate.Click();
      figures.Ok = clicked && display.Last.rfind("The update completed successfully", 0) == 0;
      if (!figures.Ok) std::printf("the run failed: %s\n", display.Last.c_str());
    }
    figures.WallSeconds = double(stopwatch.ElapsedMicroseconds()) / 1e6;
    figures.DeviceSeconds = double((module.DeviceTime() - deviceBefore).count()) / 1e3;
    figures.Reads = module.CommandCount() - commandsBefore;
  }
  return figures;
}

}  // namespace

int main() {
  BindMainThread();
  std::string lastDiagnostic;
  const TScopedDiagnosticSink quiet([&](std::string_view text) { lastDiagnostic = text; });

  const TFigures backup = Measure(TWork::Backup);
  const TFigures update = Measure(TWork::Update);

  std::printf(
      "a whole module's backup and the whole update run it protects, on 1 ms frames, default "
      "timing profile, no delay between commands\n");
  std::printf("backup_commands: %llu\n", static_cast<unsigned long long>(backup.Reads));
  std::printf("backup_device_time_s: %.3f\n", backup.DeviceSeconds);
  std::printf("update_commands: %llu\n", static_cast<unsigned long long>(update.Reads));
  std::printf("update_device_time_s: %.3f\n", update.DeviceSeconds);
  std::printf("backup_s: %.3f\n", backup.WallSeconds);
  std::printf("update_s: %.3f\n", update.WallSeconds);
  std::printf("backup_share: %.3f\n",
              update.WallSeconds > 0 ? backup.WallSeconds / update.WallSeconds : 0.0);
  const bool ok = backup.Ok && update.Ok;
  if (!ok) std::fprintf(stderr, "last diagnostic: %s\n", lastDiagnostic.c_str());
  return ok ? 0 : 1;
}
