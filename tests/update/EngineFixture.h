// The update engine against a simulated module in this process, behind the real driver and
// with the quick timing profile (the test kit's harness): a recording operator, a temporary
// database folder, a trace of every report sent, and faults armed at one chosen report.
// Every sequence's tests build on it; ModuleFixture is the same with short time-outs and a
// module running its application, for the export, pre-flight and version-area tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "platform/MainThread.h"
#include "support/TestKit.h"
#include "update/UpdateContext.h"

namespace digin::test {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { Job.DatabaseFolder = Folder.Path().string() + "/"; }

  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
  }
  void TearDown() override { Unplug(); }

  // A module whose bootloader runs, over a signed application, answering at once.
  static TSimModuleConfig BootloaderModule() {
    TSimModuleConfig config = InstantModule();
    config.StartInBootloader = true;
    return config;
  }
  // A module running its application, answering at once.
  static TSimModuleConfig InstantModule() {
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    return config;
  }

  // Plugs a new module in (pulling out one plugged before, with its driver) and waits until
  // the driver has it; the driver takes the profile's time-outs and no inter-command delay.
  // The next Context() takes the Job as it is then.
  void Plug(TSimModuleConfig config = BootloaderModule()) {
    FContext.reset();
    THarnessOptions options;
    options.Timeouts = Timing.Usb;
    ASSERT_TRUE(Rig.Start({std::move(config)}, options)) << Rig.Error();
    Library = Rig.InProcess();
  }
  TSimModule& Module() { return Rig.Module(); }
  // The driver and the module go, in the order the program uses.
  void Unplug() {
    Rig.Stop();
    Library = nullptr;
  }

  // Every command's time-out msec (the mode commands' waits stay): short enough for a table
  // of silent modules, still long for an in-process answer on a loaded machine under a
  // sanitizer.
  void ShortTimeouts(std::uint32_t msec = 250) {
    SetCommandTimeouts(Timing.Usb, msec);
    SetUsbTimeouts(Timing.Usb);
  }

  // The engine's context over State, Operator, Timing and Job as they are at its first use;
  // the images of the job's chosen records that it lacks are read from the folder then, as
  // the run reads them after gathering.
  TUpdateContext& Context() {
    if (!FContext) {
      ReadJobImages();
      FContext.emplace(State, Operator, Timing, Job);
    }
    return *FContext;
  }

  std::shared_ptr<const TFirmwareImage> ReadImage(const std::string& name) const {
    return test::ReadImage(Job, name);
  }
  void ReadJobImages() { test::ReadJobImages(Job); }

  // A file of the database folder; its name.
  std::string AddFile(const std::string& name, const std::string& text) {
    Folder.Write(name, text);
    return name;
  }
  // The chosen firmware, its HEX file written into the database folder from the runs.
  TVersionInfo AddFirmware(const std::string& version, const std::string& prefix,
                           const THexRuns& runs) {
    TVersionInfo firmware;
    firmware.SetVersion(version);
    firmware.SetFilenamePrefix(prefix);
    AddFile(firmware.FullFilename(), HexText(runs));
    return firmware;
  }

  std::vector<TSentReport> SentWith(std::uint8_t code) const {
    std::vector<TSentReport> out;
    for (const TSentReport& r : Library->Sent) {
      if (r.Code() == code) out.push_back(r);
    }
    return out;
  }
  const std::vector<TSentReport>& Sent() const { return Library->Sent; }

  TTempDir Folder;
  TEngineState State;
  TRecordingOperator Operator;
  TTimingProfile Timing = TTimingProfile::Quick();
  TUpdateJob Job;
  TSimHarness Rig;
  TDiagnosticCapture& Diagnostics = *Rig.Diagnostics;  // the backend's, the module's, the engine's
  TTracingSimHidLibrary* Library = nullptr;            // the rig's, while a module is plugged

 private:
  std::optional<TUpdateContext> FContext;
};

class ModuleFixture : public EngineTest {
 protected:
  static constexpr std::uint32_t kShortTimeoutMsec = 250;

  ModuleFixture() {
    SetCommandTimeouts(Timing.Usb, kShortTimeoutMsec);
    // An export sets the progress bar's value after every byte: too many to keep.
    Operator.KeepValues = false;
  }

  // Plugs a new module in (the one before, with its driver, goes) and waits until the driver
  // has it; no report received before counts.
  void Plug(TSimModuleConfig config = InstantModule()) {
    EngineTest::Plug(std::move(config));
    if (Library) Library->Sent.clear();
  }
  const std::vector<TSentReport>& Received() const { return Library->Sent; }
  void ResetOperator() {
    Operator = {};
    Operator.KeepValues = false;
  }

  // The module stays silent at, or is unplugged by, the n-th command from now (from 1).
  void NoAnswerAt(unsigned n) {
    Module().Faults().NoAnswer.push_back({-1, Module().CommandCount() + n});
  }
  void UnplugAt(unsigned n) { Module().Faults().UnplugAtCommand = Module().CommandCount() + n; }
};

}  // namespace digin::test
