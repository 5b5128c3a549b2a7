// The update engine against a simulated module in this process, behind the real driver and
// with the quick timing profile: a recording operator, a temporary database folder, a trace of
// every report sent, and faults armed at one chosen report. Every sequence's tests build on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HexImage.h"
#include "RecordingOperator.h"
#include "TracingSimHidLibrary.h"
#include "driver/KorvelDriver.h"
#include "firmware/FirmwareImage.h"
#include "firmware/VersionArea.h"
#include "platform/MainThread.h"
#include "support/DiagnosticCapture.h"
#include "support/TempDir.h"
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
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    config.StartInBootloader = true;
    return config;
  }

  // Plugs a new module in (pulling out one plugged before, with its driver) and waits until
  // the driver has it; the driver takes the profile's time-outs and no inter-command delay.
  // The next Context() takes the Job as it is then.
  void Plug(TSimModuleConfig config = BootloaderModule()) {
    Unplug();
    FContext.reset();
    Library = std::make_unique<TTracingSimHidLibrary>();
    Library->Plug(std::move(config));
    Unit = std::make_unique<TDriverUnit>();
    Driver = std::make_unique<TKorvelUSBDriver>(*Library);
    Driver->SetAttachDetachEvent(
        [](TSignalAttachedDetached, const std::string&, const std::string&) {});
    Driver->SetDataAvailableEvent([](TDeviceCommands, const TDeviceStatusReport*) {});
    SetUsbDelay(0);
    SetUsbTimeouts(Timing.Usb);
    ASSERT_TRUE(PumpUntil([&] { return Driver->DeviceAttached(); }, 5000));
  }
  TSimModule& Module() { return *Library->Module(); }
  // The driver and the module go, in the order the program uses.
  void Unplug() {
    Driver.reset();
    ClearMainThreadQueue();
    Unit.reset();
    Library.reset();
    ClearMainThreadQueue();
  }

  // Every command's time-out at most msec (the mode commands' waits stay): short enough for
  // a table of silent modules, still long for an in-process answer on a loaded machine under
  // a sanitizer.
  void ShortTimeouts(std::uint32_t msec = 250) {
    CapCommandTimeouts(Timing.Usb, msec);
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
  TDiagnosticCapture Diagnostics;  // the backend's, the module's and the engine's

  std::unique_ptr<TTracingSimHidLibrary> Library;
  std::unique_ptr<TDriverUnit> Unit;
  std::unique_ptr<TKorvelUSBDriver> Driver;

 private:
  std::optional<TUpdateContext> FContext;
};

// A 48-byte version record as the module holds it: the text, then the prefix, zero-padded.
inline std::vector<std::uint8_t> RecordBytes(const std::string& version,
                                             const std::string& prefix) {
  std::vector<std::uint8_t> bytes(kVersionRecordSize, 0);
  std::copy(version.begin(), version.end(), bytes.begin());
  std::copy(prefix.begin(), prefix.end(), bytes.begin() + kVersionTextSize);
  return bytes;
}

// What an erase leaves: the text 0xFF, "Erased" as the prefix.
inline std::vector<std::uint8_t> ErasedRecordBytes() {
  const TVersionRecordBytes erased = ErasedVersionRecord();
  return {erased.begin(), erased.end()};
}

}  // namespace digin::test
