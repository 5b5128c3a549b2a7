// The operations of the window's menus and boxes as the host does them for every front end:
// the run's choices from an offer, the export, the mode switch and the access word.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "driver/CommandFraming.h"
#include "host/ModuleHost.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "support/TestKit.h"

namespace digin::test {
namespace {

// Runs the host's commands against a simulated module in this process and checks the returned
// values, the host's state and what the observer recorded. SetUp starts the simulator, makes the
// host, ends its booting, plugs a module in and waits for the first version load, so a test body
// begins with an attached module and no long operation running. The host's events arrive in
// TOperationRecorder, which counts begun operations by kind and finished loads. Waiting is done by
// pumping the main thread's messages until a condition holds or the time limit passes.
struct TOperationRecorder : THostObserver {
  std::vector<TLongOperationKind> Began;
  int Loads = 0;
  void VersionsLoaded(bool) override { ++Loads; }
  void OperationBegan(TLongOperationKind Kind) override { Began.push_back(Kind); }
  // Counts operations that began, whether or not they ended. Began is not cleared within a test,
  // so the count also covers what SetUp caused.
  int Count(TLongOperationKind Kind) const {
    return static_cast<int>(std::count(Began.begin(), Began.end(), Kind));
  }
};

class ModuleCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    THarnessOptions options;
    options.Driver = false;  // the host makes its own driver
    ASSERT_TRUE(Rig.Start({}, options));
    Library = Rig.InProcess();
    SetUsbDelay(0);  // an export reads thousands of blocks
    TDatabaseSettings database = DefaultDatabaseSettings();
    database.UpdateServerAddress = "https://127.0.0.1:9/";  // nothing listens: offline
    database.ConnectTimeoutMs = kTestConnectTimeoutMs;
    Host = std::make_unique<TModuleHost>(TModuleHostSetup{*Library,
                                                          Documents.Path().string(),
                                                          std::move(database),
                                                          TTimingProfile::Quick(),
                                                          {},
                                                          false,
                                                          {&Recorder}});
    ASSERT_TRUE(Host->EndBooting());
    // Follows a successful EndBooting and comes before the plug, so the module reaches a host that
    // has finished its start-up.
    Host->AfterBooting();
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    Library->Plug(std::move(config));
    // No load has been recorded for this test yet, so 0 makes this wait for the first one.
    ASSERT_TRUE(WaitForLoad(0));
  }
  void TearDown() override {
    // The host goes first because it uses the library that the rig provides. After a fatal failure
    // in SetUp the pointer may still be null, and reset then does nothing.
    Host.reset();
    Rig.Stop();
    GlobalKrvLog.CloseLog();
  }
  // Take loadsBefore before the step that causes the load; read afterwards, it could already
  // include that load and the wait would run into its limit.
  bool WaitForLoad(int loadsBefore) {
    const bool loaded = PumpUntil(
        [&] { return Recorder.Loads > loadsBefore && !Host->LongOperationRunning(); }, 10000);
    // Lets messages still queued after the load run out, so they do not arrive in the middle of
    // the test. The result returned is that of the load alone.
    PumpUntil([] { return !ProcessMessages(); }, 2000);
    return loaded;
  }

  TTempDir Documents;
  TSimHarness Rig;
  TTracingSimHidLibrary* Library = nullptr;
  // Declared before Host, which is given its address, so that it is destroyed after the host.
  TOperationRecorder Recorder;
  std::unique_ptr<TModuleHost> Host;
};

TEST_F(ModuleCommandsTest, TheChoiceJobTakesTheChosenProcessorsWithCopiesOfTheOfferedRecords) {
  TVersionInfo bundle, dsp;
  bundle.SetVersion("B002.00.000");
  dsp.SetVersion("D001.02.003");
  TFirmwareOffer offer;
  offer.Bundle = &bundle;
  offer.Processors[IndexOf(TImageTarget::Dsp)] = &dsp;
  // The empty braces set each flag to false, so the DSP set below is the single choice.
  TProcessorChoice chosen{};
  chosen[IndexOf(TImageTarget::Dsp)] = true;
  const TUpdateJob job = Host->ChoiceJob(offer, chosen);
  EXPECT_EQ(job.Model, Host->Database().SelvaronDevice());
  EXPECT_EQ(job.DatabaseFolder, Host->Database().LocalDatabasePath());
  for (const TImageTarget target : kImageTargets)
    EXPECT_EQ(job.Chosen(target), target == TImageTarget::Dsp) << Facts(target).Name;
  EXPECT_EQ(job[TImageTarget::Dsp].Record.VersionStr(), "D001.02.003");
  EXPECT_FALSE(job[TImageTarget::Dsp].FromRemote);                    // the server was not reached
  // The offer's pointer for the controller is null, so the job keeps a record without a valid
  // version.
  EXPECT_FALSE(job[TImageTarget::Controller].Record.ValidVersion());  // none offered
  EXPECT_EQ(job.FUseDiginUpdateInfo.VersionStr(), "B002.00.000");
  // Offline, "force local" cannot be chosen: the offer is the local database's either way.
  EXPECT_FALSE(Host->ForceLocalAvailable());
  EXPECT_EQ(Host->Offer(true).Source, Host->Offer(false).Source);
}

TEST_F(ModuleCommandsTest, TheAccessWordTogglesSuperUserModeAndNothingElseDoes) {
  EXPECT_FALSE(Host->CheckSuperUserWord("super")) << "no check set: no word is right";
  Host->SetAccessWordCheck([](const std::string& word) { return word == "super"; });
  EXPECT_FALSE(Host->CheckSuperUserWord("wrong"));
  EXPECT_FALSE(Host->SuperUserMode());
  EXPECT_TRUE(Host->CheckSuperUserWord("super"));
  EXPECT_TRUE(Host->SuperUserMode());
  // The result says that the word was right, not which mode is now on: the second right word also
  // returns true, and switches the mode off.
  EXPECT_TRUE(Host->CheckSuperUserWord("super"));
  EXPECT_FALSE(Host->SuperUserMode());
}

TEST_F(ModuleCommandsTest, TheModeSwitchRestartsTheModuleOnceAndNotIntoTheModeItRuns) {
  ASSERT_FALSE(Host->BootloaderAttached());
  Host->SwitchMode(false);  // it runs its application already
  EXPECT_EQ(Recorder.Count(TLongOperationKind::ModeSwitch), 0);

  // Read before the switch, because the restart brings a new attach; the wait below compares with
  // it to tell the returned module from the one that left.
  const std::uint64_t attaches = Host->AttachCount();
  Host->SwitchMode(true);
  EXPECT_EQ(Recorder.Count(TLongOperationKind::ModeSwitch), 1);
  // Back as its bootloader, which the status report of the load after the attach tells.
  ASSERT_TRUE(PumpUntil(
      [&] {
        // A new attach alone is not enough: the bootloader flag has to be reported and the load
        // has to be over before the next switch is tried.
        return Host->AttachCount() > attaches && Host->BootloaderAttached() &&
               !Host->LongOperationRunning();
      },
      10000));
  // The module already runs its bootloader, so no second operation begins and the count stays at
  // 1.
  Host->SwitchMode(true);
  EXPECT_EQ(Recorder.Count(TLongOperationKind::ModeSwitch), 1);
}

TEST_F(ModuleCommandsTest, TheExportIsALongOperationAndSaysWhereTheImageWent) {
  const std::string file = (Documents.Path() / "controller.hex").string();
  ASSERT_TRUE(Host->ExportFirmware(TImageTarget::Controller, file));
  EXPECT_EQ(Recorder.Count(TLongOperationKind::Export), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  // ExportMessage just builds the text from its arguments, so the DSP needs no export of its own
  // here. Success names the file after a carriage return; failure leaves the path out.
  EXPECT_EQ(ExportMessage(TImageTarget::Dsp, true, file),
            "The DSP firmware is exported to:\r" + file);
  EXPECT_EQ(ExportMessage(TImageTarget::Controller, false, file),
            "Failed to export controller firmware!");
}

}  // namespace
}  // namespace digin::test
