// The module host without a window against a simulated module in this process (the test kit's
// harness, the host making its own driver), with the quick timing profile, a temporary
// documents folder and a local firmware database written by the test: a run's choices go
// straight to the update service, and what it logged, sent and left in the module is read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "HostRecorder.h"
#include "driver/CommandFraming.h"
#include "host/InstallPlan.h"
#include "host/ModuleHost.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "support/FirmwareOffer.h"
#include "support/ModuleMemory.h"
#include "support/RunLog.h"
#include "support/TestKit.h"

namespace digin::test {

class HostRunTest : public ::testing::Test {
 protected:
  static constexpr bool kController = kControllerMemory;
  static constexpr bool kFlash = kFlashMemory;

  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    Recorder = THostRecorder{};  // a table's next case starts from nothing
    Settings.UpdateServerAddress = "https://127.0.0.1:9/";  // nothing listens: offline
    Settings.ConnectTimeoutMs = kTestConnectTimeoutMs;
    StartBackend();
    SetUsbDelay(0);  // a module that answers at once needs no delay between commands
  }
  void TearDown() override {
    Host.reset();
    Rig.Stop();
    Library = nullptr;
    GlobalKrvLog.CloseLog();
  }
  void StartBackend() {
    THarnessOptions options;
    options.Driver = false;  // the host makes its own driver
    ASSERT_TRUE(Rig.Start({}, options));
    Library = Rig.InProcess();
  }
  // Makes the host and lets its start-up end; super-user mode as a window's operator who
  // sets the Install boxes.
  void Start(bool superUser = true) {
    Host = std::make_unique<TModuleHost>(TModuleHostSetup{*Library,
                                                          Documents.Path().string(),
                                                          Settings,
                                                          Timing,
                                                          {},
                                                          AdviseWithoutModule,
                                                          {&Recorder}});
    Host->SetSuperUserMode(superUser);
    Settle();  // the first idle moment: what the driver found at the start has reached the host
    ASSERT_TRUE(Host->EndBooting());
    Host->AfterBooting();
  }

  static TSimModuleConfig Module(std::string serial = "DGN20001") {
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    config.SerialNumber = std::move(serial);
    return config;
  }
  // Plugs the module in and waits for the load of its versions. A module plugged before is
  // pulled first and its detach awaited, so that the two do not reach the host as two attaches.
  void Plug(TSimModuleConfig config = Module()) {
    if (Library->Plugged()) {
      Library->Unplug();
      ASSERT_TRUE(PumpUntil([&] { return !Host->DeviceAttached(); }, 5000));
    }
    const int loads = Recorder.Loads;
    Library->Plug(std::move(config));
    ASSERT_TRUE(
        PumpUntil([&] { return Recorder.Loads > loads && !Host->LongOperationRunning(); }, 10000));
    Settle();
  }
  void Settle() {
    PumpUntil([] { return !ProcessMessages(); }, 2000);
  }

  std::filesystem::path DatabaseFolder(const std::string& model = "Rundamer") const {
    return DatabaseFolderIn(Documents.Path(), model);
  }
  void WriteDatabase(const TOffer& offer, const TRunImages& images,
                     const std::string& model = "Rundamer") {
    WriteDatabaseIn(Documents.Path(), offer, images, model);
  }

  // A run's job as "Update!" takes it: the database's offer, these processors chosen; a record
  // of the update server's own has its image downloaded first.
  TUpdateJob Job(std::initializer_list<TImageTarget> chosen) const {
    const TUpdateFirwmareVersion& db = Host->Database();
    const TFirmwareOffer offer = SelectOffer(db, false);
    const TVersionInfo* const web[] = {&db.WebPicUpdateInfo(), &db.WebDspUpdateInfo(),
                                       &db.WebXmosUpdateInfo(), &db.WebPWMDACPicUpdateInfo(),
                                       &db.WebPWMDACDspUpdateInfo()};
    TUpdateJob job;
    job.Model = db.SelvaronDevice();
    job.DatabaseFolder = db.LocalDatabasePath();
    if (offer.Bundle) job.FUseDiginUpdateInfo = *offer.Bundle;
    for (const TImageTarget target : kImageTargets) {
      const TVersionInfo* record = offer.Of(target);
      if (record) job[target].Record = *record;
      job[target].FromRemote = db.RemoteDatabaseAvailable() && record == web[IndexOf(target)];
    }
    for (const TImageTarget target : chosen) job.Choose(target, true);
    return job;
  }
  // What "Update!" would install now, as the window's Install boxes and digin-cli read it.
  TPlan Plan() const {
    const TFirmwareOffer offer = SelectOffer(Host->Database(), false);
    return MakePlan({Host->Engine(), offer, Host->DeviceModel(), Host->DeviceAttached(),
                     Host->BootloaderAttached(), Host->ApplicationPresent(), Host->SuperUserMode(),
                     Host->UpdateStarted()});
  }
  TUpdateJob AllProcessors() const {
    return Job({TImageTarget::Controller, TImageTarget::Dsp, TImageTarget::Xmos,
                TImageTarget::PwmdacController, TImageTarget::PwmdacDsp});
  }
  // Runs the update service with the job and returns when the run has ended.
  TUpdateOutcome RunUpdate(TUpdateJob job) {
    SentAtClick = Library->Sent.size();
    LinesAtClick = Lines().size();
    const int ends = Recorder.RunEnds;
    TUpdateOutcome outcome = Host->UpdateModule(std::move(job));
    EXPECT_EQ(Recorder.RunEnds, ends + 1);
    EXPECT_FALSE(Host->UpdateStarted());
    EXPECT_FALSE(Host->LongOperationRunning());
    return outcome;
  }
  // Waits for the versions that the verdict's countdown loads.
  void AwaitVersionLoad() {
    ASSERT_TRUE(PumpUntil(
        [&] {
          return LoadsFrom(Lines(), LinesAtClick) > 0 && !Host->LongOperationRunning() &&
                 !Host->CountdownRunning();
        },
        10000));
    Settle();
  }

  const std::vector<std::string>& Lines() const { return Recorder.Log; }
  std::vector<std::string> RunLines() const { return RunLinesFrom(Lines(), LinesAtClick); }
  bool RunLogged(const std::string& line) const {
    const auto lines = RunLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::size_t LoadsSince(std::size_t line) const { return LoadsFrom(Lines(), line); }
  std::size_t LoadsBeforeVerdict() const { return LoadsBeforeVerdictFrom(Lines(), LinesAtClick); }
  bool NothingWrittenAfterTheLastRestart() const {
    return NothingWrittenAfterLastRestart(Library->Sent, SentAtClick);
  }
  std::vector<TSentReport> SentSinceClick(std::uint8_t code) const {
    return SentFrom(Library->Sent, SentAtClick, code);
  }

  std::size_t Count(const std::string& text) const {
    return static_cast<std::size_t>(std::count_if(Lines().begin(), Lines().end(), [&](auto& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  TSimModule& Sim() { return *Library->Module(); }
  std::vector<std::uint8_t> Record(std::uint32_t offset) { return VersionRecordOf(Sim(), offset); }
  std::string BoardVersion(std::uint32_t address) { return BoardVersionOf(Sim(), address); }
  bool ModuleHolds(bool selector, const THexRuns& image) {
    return MemoryHolds(Sim(), selector, image);
  }
  bool BoardHolds(std::uint8_t space, const THexRuns& image) {
    return BoardMemoryHolds(Sim(), space, image);
  }

  TTempDir Documents;
  TDatabaseSettings Settings = DefaultDatabaseSettings();
  TTimingProfile Timing = TTimingProfile::Quick();
  bool AdviseWithoutModule = false;  // as digin-programmer sets it
  TSimHarness Rig;
  TTracingSimHidLibrary* Library = nullptr;
  THostRecorder Recorder;
  std::unique_ptr<TModuleHost> Host;
  std::size_t SentAtClick = 0;
  std::size_t LinesAtClick = 0;
};

}  // namespace digin::test
