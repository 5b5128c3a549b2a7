// The module host on its own, without the window: it follows the module (attach, the countdown
// that loads its versions, status reports, detach), holds back what a long operation would
// disturb, and runs the update service, whose end carries the outcome, with nothing else
// listening than a recording front end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HostRecorder.h"
#include "host/ModuleHost.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "support/TestKit.h"
#include "update/UpdateHistory.h"

namespace digin::test {
namespace {

class ModuleHostTest : public ::testing::Test {
 protected:
  void SetUp() override { StartHost(TTimingProfile::Quick()); }
  void StartHost(const TTimingProfile& timing) {
    Recorder = THostRecorder{};
    BindMainThread();
    ClearMainThreadQueue();
    THarnessOptions options;
    options.Driver = false;  // the host makes its own driver
    ASSERT_TRUE(Rig.Start({}, options));
    Library = Rig.InProcess();
    TDatabaseSettings database = DefaultDatabaseSettings();
    database.UpdateServerAddress = "https://127.0.0.1:9/";  // nothing listens: offline
    database.ConnectTimeoutMs = kTestConnectTimeoutMs;
    Host = std::make_unique<TModuleHost>(TModuleHostSetup{
        *Library, Documents.Path().string(), std::move(database), timing, {}, false, {&Recorder}});
    ASSERT_TRUE(Host->EndBooting());
    Host->AfterBooting();
  }
  void TearDown() override {
    Host.reset();
    Rig.Stop();
    GlobalKrvLog.CloseLog();
  }
  // Plugs a module that answers at once and waits for the load of its versions.
  void Plug(const std::string& serial = "DGN20001") {
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    config.SerialNumber = serial;
    const int loads = Recorder.Loads;
    Library->Plug(std::move(config));
    ASSERT_TRUE(
        PumpUntil([&] { return Recorder.Loads > loads && !Host->LongOperationRunning(); }, 10000));
    PumpUntil([] { return !ProcessMessages(); }, 2000);
  }

  TTempDir Documents;
  TSimHarness Rig;
  TTracingSimHidLibrary* Library = nullptr;
  THostRecorder Recorder;
  std::unique_ptr<TModuleHost> Host;
};

TEST_F(ModuleHostTest, FollowsTheModuleFromAttachThroughItsCountdownToDetach) {
  Plug();
  EXPECT_TRUE(Host->DeviceAttached());
  EXPECT_EQ(Host->AttachedSerial(), "DGN20001");
  EXPECT_EQ(Host->AttachCount(), 1u);
  EXPECT_TRUE(Host->Engine().FDevicePicUpdateInfo.ValidVersion());
  // The countdown began at the attach and its end loaded the versions; the load's status
  // report told the mode.
  const std::vector<std::string>& e = Recorder.Events;
  const auto at = [&](const std::string& event) {
    return std::find(e.begin(), e.end(), event) - e.begin();
  };
  ASSERT_LT(at("versions loaded"), static_cast<std::ptrdiff_t>(e.size()));
  EXPECT_LT(at("status: countdown"), at("attached DGN20001"));
  EXPECT_LT(at("attached DGN20001"), at("countdown ended"));
  EXPECT_LT(at("countdown ended"), at("versions loaded"));
  EXPECT_LT(at("application"), at("versions loaded"));
  EXPECT_EQ(Recorder.Count("Firmware versions loaded:"), 1u);

  Library->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !Host->DeviceAttached(); }, 5000));
  EXPECT_EQ(e.back(), "detached");
  EXPECT_FALSE(Host->BootloaderAttached());
  EXPECT_FALSE(Host->ApplicationPresent());
}

TEST_F(ModuleHostTest, AVersionLoadAskedDuringALongOperationRunsOnceItHasEnded) {
  Plug();
  const int loads = Recorder.Loads;
  {
    const TModuleHost::TLongOperation operation(*Host, TLongOperationKind::Export);
    Host->LoadDeviceFirmwareVersions();
    Host->LoadDeviceFirmwareVersions();
    PumpUntil([] { return !ProcessMessages(); }, 500);
    EXPECT_EQ(Recorder.Loads, loads);  // nothing speaks to the module beside the operation
  }
  ASSERT_TRUE(PumpUntil([&] { return Recorder.Loads > loads; }, 5000));
  PumpUntil([] { return !ProcessMessages(); }, 500);
  EXPECT_EQ(Recorder.Loads, loads + 1);  // the two asks are one load
}

// A module unplugged during a long operation stays taken while the operation runs (a run's
// restarts need it) and is let go once the last operation has ended.
TEST_F(ModuleHostTest, AModuleGoneDuringALongOperationIsLetGoWhenItEnds) {
  Library->LockScope = "host-test-" + std::to_string(::getpid());
  Plug();
  EXPECT_EQ(Host->ClaimedSerial(), "DGN20001");
  {
    const TModuleHost::TLongOperation operation(*Host, TLongOperationKind::Export);
    Library->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !Host->DeviceAttached(); }, 5000));
    EXPECT_EQ(Host->ClaimedSerial(), "DGN20001");
  }
  ASSERT_TRUE(PumpUntil([&] { return Host->ClaimedSerial().empty(); }, 5000));
}

TEST_F(ModuleHostTest, TheModelOfAnAttachDuringALoadReachesTheDatabaseOnceTheLoadHasEnded) {
  Plug();
  ASSERT_EQ(Host->Database().SelvaronDevice(), TSelvaronDevice::mdRundamer);
  std::optional<TSelvaronDevice> modelDuring;
  PostToMainThread([&] {
    Host->DeviceAttachDetach(saAttached, "Selvaron DIGIN", "DGN10001");
    modelDuring = Host->Database().SelvaronDevice();
  });
  Host->ShowUpdateState(0);  // the load, whose first command pumps
  ASSERT_TRUE(modelDuring);
  EXPECT_EQ(*modelDuring, TSelvaronDevice::mdRundamer);  // not pulled away under the load
  EXPECT_EQ(Host->DeviceModel(), TSelvaronDevice::mdPelto);
  PumpUntil([] { return !ProcessMessages(); }, 2000);
  EXPECT_EQ(Host->Database().SelvaronDevice(), TSelvaronDevice::mdPelto);
}

TEST_F(ModuleHostTest, ANewCountdownEndsTheRunningOneWithItsLoad) {
  TearDown();
  TTimingProfile timing = TTimingProfile::Quick();
  timing.CollectDataMsec = 60000;  // ended by hand
  StartHost(timing);
  TSimModuleConfig config;
  config.Timing = TSimTiming::Instant();
  Library->Plug(std::move(config));
  ASSERT_TRUE(PumpUntil([&] { return Host->DeviceAttached(); }, 5000));
  PumpUntil([] { return !ProcessMessages(); }, 500);
  EXPECT_EQ(Recorder.Loads, 0);

  Host->ShowUpdateState(60000);
  EXPECT_EQ(Recorder.Loads, 1);  // the first countdown's end
  // Zero ends at once: the running one first, then its own end.
  Host->ShowUpdateState(0);
  EXPECT_EQ(Recorder.Loads, 3);
  EXPECT_EQ(std::count(Recorder.Events.begin(), Recorder.Events.end(), "countdown ended"), 3);
}

TEST_F(ModuleHostTest, ARunWithoutFirmwareFailsInGatheringAndTellsItsOutcome) {
  Plug();
  TUpdateJob job;
  job.Model = Host->DeviceModel();
  job.DatabaseFolder = Host->Database().LocalDatabasePath();
  job.Choose(TImageTarget::Dsp, true);  // no database offers a DSP image
  const TUpdateOutcome outcome = Host->UpdateModule(std::move(job));
  EXPECT_FALSE(outcome.Succeeded);
  EXPECT_EQ(outcome.Code, ufDownload);
  EXPECT_EQ(outcome.FailedStep, TUpdateStep::Gathering);
  // The log line, the engine's result and the outcome's result line say one thing.
  EXPECT_EQ(Recorder.Count("No DSP firmware available to install"), 1u);
  EXPECT_EQ(Recorder.Count("Update failed"), 1u);
  EXPECT_EQ(Host->Engine().FLastUpdateResult, ufDownload);
  EXPECT_EQ(outcome.ResultText, UpdateResultText(ufDownload));
  ASSERT_TRUE(Recorder.Outcome);
  EXPECT_EQ(Recorder.Outcome->Code, ufDownload);
  EXPECT_EQ(Recorder.Outcome->Serial, "DGN20001");
  EXPECT_FALSE(Host->UpdateStarted());
  // The run's record is in the history.
  EXPECT_TRUE(std::filesystem::exists(Documents.Path() / "Selvaron" / kHistoryFileName));

  // A restore refused before it began ends with no outcome.
  std::string error;
  EXPECT_FALSE(Host->RestoreBackup((Documents.Path() / "elsewhere").string(), error));
  EXPECT_FALSE(Recorder.Outcome);
  EXPECT_NE(error.find("not one of the module's own backups"), std::string::npos);
}

}  // namespace
}  // namespace digin::test
