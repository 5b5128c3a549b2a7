// The window's model against a simulated Rundamer on 1 ms USB frames (the test kit's harness,
// the window making its own driver), offline with the update benchmarks' local database: built,
// the module plugged and its versions loaded, as an operator finds it before "Update!".
#pragma once

#include <functional>
#include <memory>

#include "SimHidLibrary.h"
#include "bench/BenchTempFolder.h"
#include "bench/BenchUpdateDatabase.h"
#include "log/KrvLog.h"
#include "support/SimHarness.h"
#include "ui/model/MainForm.h"

namespace digin::bench {

class TBenchWindow {
 public:
  // `prepare` may change the database and the settings before the window starts (sign the
  // images and trust the key).
  using TPrepare = std::function<void(const std::string& documents, TDatabaseSettings&)>;
  TBenchWindow(const TTimingProfile& timing, TArguments arguments, const TPrepare& prepare = {}) {
    WriteDatabase(FDocuments.Path());
    if (prepare) prepare(FDocuments.Path(), FSettings);
    test::THarnessOptions options;
    options.Driver = false;
    options.Trace = false;
    FRig.Start({}, options);
    FSettings.UpdateServerAddress = "https://127.0.0.1:9/";  // offline: the local database
    Form = std::make_unique<TfrmMain>(TMainFormSetup{*FRig.InProcess(), Display,
                                                     std::move(arguments), FDocuments.Path(),
                                                     FSettings, timing, DefaultUiSettings()});
    TSimModuleConfig config;  // a Rundamer running its application, default durations
    config.Timing.UsbFrames = true;
    Module = &FRig.InProcess()->Plug(config);
    Ready = AwaitVersionsLoaded(*Form, timing);
  }
  ~TBenchWindow() {
    Form.reset();
    FRig.Stop();
    GlobalKrvLog.CloseLog();
  }
  TBenchWindow(const TBenchWindow&) = delete;
  TBenchWindow& operator=(const TBenchWindow&) = delete;

 private:
  const TTempFolder FDocuments;
  test::TSimHarness FRig{false};  // diagnostics stay with the benchmark's sink
  TDatabaseSettings FSettings;

 public:
  TQuietDisplay Display;
  std::unique_ptr<TfrmMain> Form;
  TSimModule* Module = nullptr;
  bool Ready = false;  // the versions were loaded
};

}  // namespace digin::bench
