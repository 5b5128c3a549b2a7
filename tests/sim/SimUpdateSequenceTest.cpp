// The update sequences against the simulated module through the real driver: the engine's
// controller, DSP and XMOS sequences and the bundle version, then the PWM DAC board driven
// command by command; a whole update of the default module goes through, and every injected
// fault stops the sequence at the step that detects it.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/MainThread.h"
#include "support/TestKit.h"
#include "update/ModuleSequences.h"
#include "update/PwmdacSequence.h"
#include "update/VersionAreaAccess.h"

namespace digin {
namespace {

using test::TSimBackend;
using test::TSimHarness;

using test::Pattern;
using TRuns = test::THexRuns;

// The step a module sequence failed at, by its failure code.
std::string FailedStep(TUpdateResult result) {
  // Codes without a short name here come out as their full result text, so an unexpected failure
  // shows itself in the test's message instead of matching an expected step.
  switch (result) {
    case ufNoFailure:
      return "";
    case ufErase:
      return "erase";
    case ufProgram:
      return "program";
    case ufVerify:
      return "verify";
    case ufSignApp:
      return "sign";
    case ufWriteVersion:
      return "write version";
    default:
      return UpdateResultText(result);
  }
}

// The version and the prefix together decide FullFilename(), so a file written under one of these
// records is found again by any record built from the same two strings.
TVersionInfo Firmware(const std::string& version, const std::string& prefix) {
  TVersionInfo firmware;
  firmware.SetVersion(version);
  firmware.SetFilenamePrefix(prefix);
  return firmware;
}

// Each test calls Start first, then runs sequences on Engine() or UpdateBoard(). The sequences
// report through state, which the context writes to, while the direct Usb calls leave their answer
// or error in text.
class SimUpdateSequenceTest : public ::testing::Test {
 protected:
  // A new module, and the engine starts afresh.
  void Start(std::vector<std::string> options) {
    // The context goes first because it works on state and op. The old harness is then destroyed
    // before the next one is built, so that two never exist side by side.
    context.reset();
    state = {};
    op = {};
    h.reset();
    h = std::make_unique<TSimHarness>();
    test::THarnessOptions quick;
    quick.Timeouts = TTimingProfile::Quick().Usb;
    ASSERT_TRUE(h->Start(TSimBackend::InProcess, {std::move(options)}, quick)) << h->Error();
  }

  // The engine over the harness's module, with the images as the chosen firmware.
  TUpdateContext& Engine() {
    // Built on the first call after Start and kept until the next one, so the sequences of one
    // test share a context and its state.
    if (!context) {
      TUpdateJob job;
      // The closing slash is needed: ReadImage joins the folder and the file name without a
      // separator.
      job.DatabaseFolder = folder.Path().string() + "/";
      job[TImageTarget::Controller].Record = AddFirmware("C002.01.000", "DIGIN PIC", kController);
      job[TImageTarget::Dsp].Record = AddFirmware("D002.01.000", "DIGIN DSP", kDsp);
      job[TImageTarget::Xmos].Record = AddFirmware("X002.01.000", "DIGIN XMOS", kXmos);
      // Comes after the three AddFirmware calls, since it looks up the files they wrote by the
      // names in the records.
      test::ReadJobImages(job);
      context.emplace(state, op, TTimingProfile::Quick(), job);
    }
    return *context;
  }
  TVersionInfo AddFirmware(const std::string& version, const std::string& prefix,
                           const TRuns& runs) {
    const TVersionInfo firmware = Firmware(version, prefix);
    folder.Write(firmware.FullFilename(), test::HexText(runs));
    return firmware;
  }

  // The board's part of the run as the engine runs it, both parts chosen, from HEX files of
  // the runs; "" or the step that failed.
  std::string UpdateBoard(const TRuns& controller, const TRuns& dsp) {
    // The board's run has its own folder, job, recorder and state. The local state hides the
    // fixture's, so nothing that happens here reaches Engine().
    const test::TTempDir board;
    TUpdateJob job;
    job.Model = TSelvaronDevice::mdRundamer;
    job.DatabaseFolder = board.Path().string() + "/";
    auto firmware = [&](const std::string& version, const std::string& prefix, const TRuns& runs) {
      TVersionInfo record;
      record.SetVersion(version);
      record.SetFilenamePrefix(prefix);
      board.Write(record.FullFilename(), test::HexText(runs));
      return record;
    };
    job[TImageTarget::PwmdacController].Record = firmware("P002.01.000", "PWMDAC PIC", controller);
    job[TImageTarget::PwmdacDsp].Record = firmware("W002.01.000", "PWMDAC DSP", dsp);
    job[TImageTarget::PwmdacController].Checked = job[TImageTarget::PwmdacDsp].Checked = true;
    test::ReadJobImages(job);
    TEngineState state;
    // The flag is set up front because it carries the outcome: still true after UpdatePwmdac means
    // no step failed, and only otherwise is the result code looked at.
    state.FUpdateActive = true;
    test::TRecordingOperator recorder;
    TUpdateContext context(state, recorder, TTimingProfile::Quick(), job);
    SetUsbTimeouts(context.Timing.Usb);
    UpdatePwmdac(context);
    if (state.FUpdateActive) return "";
    switch (state.FLastUpdateResult) {
      case ufPwmdacPrepare:
        return "prepare";
      case ufProgram:
        return "program";
      case ufVerify:
        return "verify";
      case ufWriteVersion:
        return "write version";
      // Any code not listed above also ends up here.
      default:
        return "erase version";
    }
  }

  // Restarts and waits for the module to show itself again under that name.
  bool Restart(bool toBootloader, const std::string& name) {
    // Counted before the command goes out. When an application restarts as the same application,
    // the newest event may already be an attach under the right name, and without the count the
    // wait would end at once.
    const std::size_t before = h->Events.size();
    toBootloader ? UsbSwitchToBootloader(text) : UsbResetDevice(true, text);
    return PumpUntil(
        [&] {
          return h->Events.size() > before && h->Events.back().Signal == saAttached &&
                 h->Events.back().ProductName == name && h->Attached();
        },
        5000);
  }
  bool BootloaderRunning() {
    // Old reports are dropped so that the flag is read from an answer to this request. A refused
    // request, or no report within two seconds, gives false as well.
    h->StatusReports.clear();
    return UsbDeviceInfo(text) && PumpUntil([&] { return !h->StatusReports.empty(); }, 2000) &&
           h->StatusReports.back().Groups[5].Flag != 0;
  }

  // The injected faults aim into these runs. The first covers 0x0FF0 to 0x10BF (0xD0 bytes) and so
  // holds both 0x1000 and 0x1006; the second covers 0x2000 to 0x2013 and holds 0x2004. Moving or
  // shortening a run can take a fault's address out of what is verified.
  const TRuns kController{{0x0FF0, Pattern(0xD0, 0x11)}, {0x2000, Pattern(20, 0x5A)}};
  // The second run ends at 0x7FFFF and holds the faulty 0x7FFF5; the first starts at 0x10000,
  // where the fault test puts older data.
  const TRuns kDsp{{0x10000, Pattern(100, 0x22)}, {0x7FFF0, Pattern(16, 0x33)}};
  const TRuns kXmos{{0x0000, Pattern(64, 0x44)}};
  // 40 bytes from 0 end at 0x0027, so the fault at that address hits the last byte of the first
  // run.
  const TRuns kBoardController{{0x0000, Pattern(40, 0x55)}, {0x1E1A0 - 0x100, Pattern(16, 1)}};
  const TRuns kBoardDsp{{0x8000, Pattern(48, 0x66)}};

  std::unique_ptr<TSimHarness> h;
  std::string text;
  test::TTempDir folder;
  TEngineState state;
  test::TRecordingOperator op;
  // Declared after state and op, so it is destroyed before them.
  std::optional<TUpdateContext> context;
};

TEST_F(SimUpdateSequenceTest, DefaultModuleReadsAsDocumented) {
  Start({});
  ASSERT_TRUE(ReadDeviceVersions(Engine()));
  EXPECT_EQ(state.FDeviceDiginUpdateInfo.ShortVersion(), 1);
  EXPECT_EQ(state.FDeviceDiginUpdateInfo.VersionStr(), "B001.00.000");
  EXPECT_EQ(state.FDevicePicUpdateInfo.VersionStr(), "C001.00.000");
  EXPECT_EQ(state.FDevicePicUpdateInfo.FilenamePrefix(), "DIGIN PIC");
  EXPECT_EQ(state.FDeviceDspUpdateInfo.VersionStr(), "D001.00.000");
  EXPECT_EQ(state.FDeviceDspUpdateInfo.FilenamePrefix(), "DIGIN DSP");
  EXPECT_EQ(state.FDeviceXmosUpdateInfo.VersionStr(), "X001.00.000");
  EXPECT_EQ(state.FDeviceXmosUpdateInfo.FilenamePrefix(), "DIGIN XMOS");
  // The board is queried with the front transmission off; the last call of the test turns it on
  // again.
  ASSERT_TRUE(UsbFrontTransmission(false, text)) << text;
  TPWMDACActive mode = TPWMDACActive::pwmNone;
  ASSERT_TRUE(UsbPwmdacMode(mode, text));
  EXPECT_EQ(mode, TPWMDACActive::pwmApplication);
  // 1 asks for the board's controller (P versions), 2 for its DSP (W versions).
  ASSERT_TRUE(UsbPwmdacVersion(1, text));
  EXPECT_EQ(text, "P001.00.000");
  ASSERT_TRUE(UsbPwmdacVersion(2, text));
  EXPECT_EQ(text, "W001.00.000");
  EXPECT_TRUE(UsbFrontTransmission(true, text)) << text;
}

// The order matters: the controller is written while the bootloader runs, the DSP, the XMOS and
// the bundle version once the new application has started, and the board last. Each Restart waits
// for the module to attach again before the next command.
TEST_F(SimUpdateSequenceTest, WholeUpdateOfTheDefaultModule) {
  Start({});
  ASSERT_FALSE(BootloaderRunning());
  ASSERT_TRUE(Restart(true, "Selvaron DIGIN Bootloader"));
  ASSERT_TRUE(BootloaderRunning());
  EXPECT_TRUE(UpdateController(Engine())) << op.Lines.back();
  ASSERT_TRUE(Restart(false, "Selvaron DIGIN"));
  ASSERT_FALSE(BootloaderRunning());  // the signed application starts

  EXPECT_TRUE(UpdateDsp(Engine())) << op.Lines.back();
  EXPECT_TRUE(UpdateXmos(Engine())) << op.Lines.back();
  // The short version goes from the default module's 1 to 2, so the read-back below can tell the
  // new bundle record from the old one.
  TVersionInfo bundle = Firmware("B002.01.000", "");
  bundle.SetShortVersion(2);
  ASSERT_TRUE(WriteBundleVersion(Engine(), bundle, false));
  ASSERT_TRUE(Restart(false, "Selvaron DIGIN"));

  EXPECT_EQ(UpdateBoard(kBoardController, kBoardDsp), "");

  // Read again from the module after its restart, so these values show what was stored and not
  // what the job asked for.
  ASSERT_TRUE(ReadDeviceVersions(Engine()));
  EXPECT_EQ(state.FDeviceDiginUpdateInfo.ShortVersion(), 2);
  EXPECT_EQ(state.FDeviceDiginUpdateInfo.VersionStr(), "B002.01.000");
  EXPECT_EQ(state.FDevicePicUpdateInfo.VersionStr(), "C002.01.000");
  EXPECT_EQ(state.FDeviceDspUpdateInfo.VersionStr(), "D002.01.000");
  EXPECT_EQ(state.FDeviceXmosUpdateInfo.VersionStr(), "X002.01.000");
  TPWMDACActive mode = TPWMDACActive::pwmNone;
  ASSERT_TRUE(UsbFrontTransmission(false, text)) << text;
  ASSERT_TRUE(UsbPwmdacMode(mode, text));
  EXPECT_EQ(mode, TPWMDACActive::pwmApplication);
  ASSERT_TRUE(UsbPwmdacVersion(1, text));
  EXPECT_EQ(text, "P002.01.000");
  ASSERT_TRUE(UsbPwmdacVersion(2, text));
  EXPECT_EQ(text, "W002.01.000");
}

TEST_F(SimUpdateSequenceTest, InjectedFaultsStopTheSequenceAtTheStepThatDetectsThem) {
  enum TSequence { sqController, sqDsp, sqXmos, sqBoard };
  struct Case {
    std::vector<std::string> options;
    TSequence sequence;
    const char* failedStep;
  };
  // Faults that the module answers through; the unanswered ones end each step by its
  // time-out, which the module and link tests cover.
  const Case cases[] = {
      {{"--corrupt-read", "0x2004"}, sqController, "verify"},
      {{"--corrupt-read", "0x1000"}, sqController, "verify"},  // still 0xFF before signing
      {{"--corrupt-read", "0x1006"}, sqController, "verify"},  // mark not there yet either
      {{"--corrupt-read", "flash:0x7FFF5"}, sqDsp, "verify"},
      {{"--erase-silent", "1"}, sqDsp, "verify"},  // region 1 holds older data
      {{"--corrupt-read", "flash:0x0010"}, sqXmos, "verify"},
      {{"--front-stuck"}, sqBoard, "prepare"},
      {{"--board-no-bootloader"}, sqBoard, "prepare"},
      {{"--board-corrupt", "0x0027"}, sqBoard, "verify"},
      {{"--board-corrupt", "dsp:0x8000"}, sqBoard, "verify"},
  };
  // Each case gets a new module and a new engine from Start, so a fault or a failure code cannot
  // carry over into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + (c.options.size() > 1 ? c.options[1] : ""));
    std::vector<std::string> options = c.options;
    // The board's cases run with the application, whose front transmission is active.
    if (c.sequence == sqController) options.push_back("--bootloader");
    Start(options);
    // Zeros where the first kDsp run will go. In a region that was already blank, an erase that
    // silently did nothing would leave no trace for the verify to find. The load has to follow
    // Start, which creates the module.
    h->InProcess()->Module()->Load(TSimMemoryKind::smFirmwareFlash, 0x10000,
                                   std::vector<std::uint8_t>(16, 0x00));
    std::string failed;
    switch (c.sequence) {
      case sqController:
        UpdateController(Engine());
        failed = FailedStep(state.FLastUpdateResult);
        break;
      case sqDsp:
        UpdateDsp(Engine());
        failed = FailedStep(state.FLastUpdateResult);
        break;
      case sqXmos:
        UpdateXmos(Engine());
        failed = FailedStep(state.FLastUpdateResult);
        break;
      case sqBoard:
        // Returns the step itself, as its state is not the fixture's.
        failed = UpdateBoard(kBoardController, kBoardDsp);
        break;
    }
    // A board run that misses its fault leaves an empty string here, which matches no case.
    EXPECT_EQ(failed, c.failedStep);
  }
}

// Both refusals come back as a false result with the reason in text: first the switch to the
// board's bootloader, then a version write attempted without it.
TEST_F(SimUpdateSequenceTest, BoardThatRefusesItsBootloaderSaysSo) {
  Start({"--board-no-bootloader"});
  ASSERT_TRUE(UsbFrontTransmission(false, text)) << text;
  EXPECT_FALSE(UsbPwmdacBootloader(text));
  EXPECT_EQ(text, "PWMDAC not in bootloader mode");
  EXPECT_FALSE(UsbPwmdacWriteVersionInfo(1, "", text));
  EXPECT_EQ(text, "Fail");
}

}  // namespace
}  // namespace digin
