// Faults at every step of a whole update run, against the simulated module with small images:
// the module does not answer, is pulled out, or reads back what it does not hold, and image
// files are missing or damaged. Every run ends in the failure dialog; what was done before the
// fault is new and whole, the interrupted processor's record reads erased (or unchanged when the
// fault came before its erase), nothing after it is touched. A second run without the fault
// brings the module to the new versions.
#include <gtest/gtest.h>

#include "OutcomeReport.h"
#include "UpdateRunFixture.h"

namespace digin::test {
namespace {

const std::string kSuccess = "Information | Firmware update | The update completed successfully\r";
const std::string kFailure = "Error | Firmware update | The update FAILED. Check log!\r";

// The run's targets in the order it handles them; None: the fault comes before all of them.
enum class TTarget { None, Controller, Dsp, Xmos, Bundle, PwmdacController, PwmdacDsp };
constexpr TTarget kTargets[] = {
    TTarget::Controller,       TTarget::Dsp,      TTarget::Xmos, TTarget::Bundle,
    TTarget::PwmdacController, TTarget::PwmdacDsp};

// The interrupted target's record afterwards: as before the run, erased, or all 0xFF (the
// controller's after a failed signing).
enum class TLeft { Unchanged, Erased, Blank };
enum class TFileFault { None, Missing, Damaged };

struct TRunFault {
  std::string Name;
  std::optional<TArmedFault> Fault;  // armed at the click
  std::optional<TSimBoardCorrupt> BoardCorrupt;
  TFileFault File;
  TTarget Interrupted;
  TLeft Left;
  std::string ResultLine;  // the dialog's last line
  bool Recover;            // a second run without the fault follows
};

void PrintTo(const TRunFault& c, std::ostream* out) {
  *out << c.Name;
}

constexpr std::uint32_t kPicRecord = VersionAreaAddress(kControllerRecordOffset);
constexpr std::uint32_t kDspRecord = VersionAreaAddress(kDspRecordOffset);
constexpr std::uint32_t kXmosRecord = VersionAreaAddress(kXmosRecordOffset);
constexpr std::uint32_t kBundleText = VersionAreaAddress(kBundleTextOffset);
constexpr bool kC = false;  // memory selectors
constexpr bool kF = true;

TRunFault Row(std::string name, TArmedFault fault, TTarget target, TLeft left, std::string line,
              bool recover = false) {
  return {std::move(name), fault, std::nullopt,    TFileFault::None,
          target,          left,  std::move(line), recover};
}

const std::string kBootloaderFailed = "Controller firmare update FAILED: bootloader failure";
const std::string kPic = "Controller firmare update FAILED: ";
const std::string kDsp = "DSP firmware update FAILED: ";
const std::string kXmos = "XMOS firmware update FAILED: ";
const std::string kBundleFailed = "Update bundle version write FAILED: write version failure";
const std::string kBoardPrepare = "PWMDAC firmware update FAILED: PWMDAC preparation failure";
const std::string kBoardPic = "PWMDAC controller firmware update FAILED: ";
const std::string kBoardDsp = "PWMDAC DSP firmware update FAILED: ";
const std::string kTimeout = "!Command timeout";  // the board's record command's own text

// How the controller, DSP and XMOS sequences end, for the rows whose fault only their own
// tests once injected: the failure code and the sequence's last log lines.
struct TSequenceEnd {
  const char* Row;
  TUpdateResult Code;
  std::vector<std::string> Lines;
};

const std::vector<std::string> kRecordEraseFailed = {"Erase application...",
                                                     "Failed to erase application version info..."};
const std::vector<std::string> kRecordWriteFailed = {
    "Application written successfully, writing version info...",
    "Failed to write application version info...", "Please try to program the device again..."};
const std::vector<std::string> kDspProgramAborted = {"Programming DSP...",
                                                     "DSP Programming aborted (%d msec)"};

const TSequenceEnd kSequenceEnds[] = {
    {"ControllerRecordEraseNoAnswer", ufWriteVersion, kRecordEraseFailed},
    {"ControllerRecordEraseUnplug", ufWriteVersion, kRecordEraseFailed},
    {"ApplicationEraseNoAnswer", ufErase, {"Erase application..."}},
    {"ApplicationEraseUnplug", ufErase, {"Erase application..."}},
    {"ControllerVerifyUnplug",
     ufVerify,
     {"Programming complete (%d msec)", "Verify ...", "Verify failed"}},
    {"ControllerRecordWriteNoAnswer", ufWriteVersion, kRecordWriteFailed},
    {"ControllerRecordWriteUnplug", ufWriteVersion, kRecordWriteFailed},
    {"DspRecordEraseNoAnswer",
     ufWriteVersion,
     {"Erase DSP firmware...", "Failed to erase DSP version info..."}},
    {"DspProgramNoAnswer", ufProgram, kDspProgramAborted},
    {"DspProgramUnplug", ufProgram, kDspProgramAborted},
    {"DspRecordWriteNoAnswer",
     ufWriteVersion,
     {"DSP Verify OK, writing version info...", "Failed to write DSP version info...",
      "Please try to program the DSP device again..."}},
    {"XmosRecordEraseUnplug",
     ufWriteVersion,
     {"Erase XMOS firmware...", "Failed to erase Xmos version info..."}},
    {"XmosRegionEraseNoAnswer",
     ufErase,
     {"Erase XMOS firmware...", "Failed to erase XMOS firmware"}},
    {"XmosProgramNoAnswer",
     ufProgram,
     {"Programming XMOS...", "XMOS Programming aborted (%d msec)"}},
    {"XmosRecordWriteUnplug",
     ufWriteVersion,
     {"XMOS Verify OK, writing version info...", "Failed to write XMOS version info...",
      "Please try to program the XMOS device again..."}},
};

const TSequenceEnd* SequenceEndOf(const std::string& row) {
  for (const TSequenceEnd& end : kSequenceEnds) {
    if (row == end.Row) return &end;
  }
  return nullptr;
}

// The images of SmallImages(): controller blocks at 0x1000, 0x1030, 0x2000, 0x2030; DSP at
// 0x10000 and 0x10030; XMOS at 0x0000 and 0x0030; the board's as its sequence tests number
// them: set address 'W' 1-2 controller record, 3 controller image, 4-5 controller record,
// 6-7 DSP record, 8-9 DSP image, 10-11 DSP record; write data 'W' 1-2, 3-5, 6-7 (controller)
// and 8-14 the same for the DSP; write data 'V' 1-3 controller, 4-6 DSP.
std::vector<TRunFault> FaultTable() {
  using T = TTarget;
  using L = TLeft;
  std::vector<TRunFault> rows;
  const auto both = [&](const char* step, const TReportMatch& match, TTarget target, TLeft left,
                        const std::string& line, bool recoverSilent = false,
                        bool recoverUnplugged = false) {
    rows.push_back(
        Row(std::string(step) + "NoAnswer", Silent(match), target, left, line, recoverSilent));
    rows.push_back(
        Row(std::string(step) + "Unplug", Unplugged(match), target, left, line, recoverUnplugged));
  };
  // An answer held back until the next command has come: beyond the time-out, so the command
  // ends as an unanswered one, and its answer, when it comes, answers nothing else.
  const auto late = [&](const char* step, const TReportMatch& match, TTarget target, TLeft left,
                        const std::string& line) {
    rows.push_back(
        Row(std::string(step) + "Late", OutOfTurn(TFaultKind::Late, match), target, left, line));
  };
  late("ControllerVerify", At(dcReadMemory, 0x2000, kC), T::Controller, L::Erased,
       kPic + "verify failure");
  late("DspProgram", At(dcWriteMemory, 0x10030, kF), T::Dsp, L::Erased, kDsp + "program failure");
  late("XmosVerify", At(dcReadMemory, 0x0030, kF), T::Xmos, L::Erased, kXmos + "verify failure");
  late("BoardControllerVerify", Relay(psSetAddress, kRelayVerify, 1), T::PwmdacController,
       L::Erased, kBoardPic + "verify failure");
  late("BoardDspProgram", Relay(psWriteData, kRelayWrite, 10), T::PwmdacDsp, L::Erased,
       kBoardDsp + "program failure");

  both("BootloaderSwitch", At(dcSwitchToBootloader), T::None, L::Unchanged, kBootloaderFailed);
  both("DeviceInfo", At(dcDeviceInfo), T::None, L::Unchanged, kBootloaderFailed);

  both("ControllerRecordErase", At(dcWriteMemory, kPicRecord), T::Controller, L::Unchanged,
       kPic + "write version failure");
  both("ApplicationErase", At(dcEraseApplication), T::Controller, L::Erased,
       kPic + "erase failure");
  // Leaves the module in its bootloader without an application.
  both("ControllerProgram", At(dcWriteMemory, 0x2000, kC), T::Controller, L::Erased,
       kPic + "program failure", true);
  both("ControllerVerify", At(dcReadMemory, 0x2000, kC), T::Controller, L::Erased,
       kPic + "verify failure");
  rows.push_back(Row("ControllerVerifyCorrupted", Corrupted(At(dcEraseApplication), kC, 0x2005),
                     T::Controller, L::Erased, kPic + "verify failure"));
  rows.push_back(Row("SigningNoAnswer", Silent(At(dcSignApplication)), T::Controller, L::Blank,
                     kPic + "program failure"));
  rows.push_back(Row("SigningUnplug", Unplugged(At(dcSignApplication)), T::Controller, L::Erased,
                     kPic + "program failure"));
  rows.push_back(Row("SigningReadBackCorrupted", Corrupted(At(dcSignApplication), kC, 0x1000),
                     T::Controller, L::Blank, kPic + "program failure"));
  both("ControllerRecordWrite", At(dcWriteMemory, kPicRecord, kC, 2), T::Controller, L::Erased,
       kPic + "write version failure");
  // Gone at the restart after the controller: the DSP's first command finds no module.
  rows.push_back(Row("RestartAfterControllerUnplug", Unplugged(At(dcResetDevice)), T::Dsp,
                     L::Unchanged, kDsp + "write version failure"));

  both("DspRecordErase", At(dcWriteMemory, kDspRecord), T::Dsp, L::Unchanged,
       kDsp + "write version failure");
  both("DspRegionErase", At(dcEraseFlashRegion), T::Dsp, L::Erased, kDsp + "erase failure");
  both("DspProgram", At(dcWriteMemory, 0x10030, kF), T::Dsp, L::Erased, kDsp + "program failure",
       false, true);
  both("DspVerify", At(dcReadMemory, 0x10030, kF), T::Dsp, L::Erased, kDsp + "verify failure");
  rows.push_back(Row("DspVerifyCorrupted", Corrupted(At(dcEraseFlashRegion), kF, 0x10035), T::Dsp,
                     L::Erased, kDsp + "verify failure", true));
  both("DspRecordWrite", At(dcWriteMemory, kDspRecord, kC, 2), T::Dsp, L::Erased,
       kDsp + "write version failure");

  both("XmosRecordErase", At(dcWriteMemory, kXmosRecord), T::Xmos, L::Unchanged,
       kXmos + "write version failure");
  both("XmosRegionErase", At(dcEraseFlashRegion, 0), T::Xmos, L::Erased, kXmos + "erase failure");
  both("XmosProgram", At(dcWriteMemory, 0x0030, kF), T::Xmos, L::Erased, kXmos + "program failure");
  both("XmosVerify", At(dcReadMemory, 0x0030, kF), T::Xmos, L::Erased, kXmos + "verify failure");
  rows.push_back(Row("XmosVerifyCorrupted", Corrupted(At(dcEraseFlashRegion, 0), kF, 0x0035),
                     T::Xmos, L::Erased, kXmos + "verify failure"));
  both("XmosRecordWrite", At(dcWriteMemory, kXmosRecord, kC, 2), T::Xmos, L::Erased,
       kXmos + "write version failure");

  both("BundleWrite", At(dcWriteMemory, kBundleText), T::Bundle, L::Unchanged, kBundleFailed);
  // Gone at the restart after the bundle: the board cannot be prepared.
  rows.push_back(Row("RestartAfterBundleUnplug", Unplugged(At(dcResetDevice, {}, {}, 2)),
                     T::PwmdacController, L::Unchanged, kBoardPrepare));

  both("BoardFrontTransmission", Relay(psFrontTransmission, kRelayDisable), T::PwmdacController,
       L::Unchanged, kBoardPrepare);
  both("BoardBootloader", Relay(psBootloader, std::nullopt), T::PwmdacController, L::Unchanged,
       kBoardPrepare);
  both("BoardControllerRecordErase", Relay(psSetAddress, kRelayWrite, 1), T::PwmdacController,
       L::Unchanged, kTimeout);
  both("BoardControllerProgram", Relay(psSetAddress, kRelayWrite, 3), T::PwmdacController,
       L::Erased, kBoardPic + "program failure");
  both("BoardControllerVerify", Relay(psSetAddress, kRelayVerify, 1), T::PwmdacController,
       L::Erased, kBoardPic + "verify failure");
  rows.push_back({"BoardControllerWrittenAltered", std::nullopt,
                  TSimBoardCorrupt{kPwmdacSpaceController, 0x0013}, TFileFault::None,
                  T::PwmdacController, L::Erased, kBoardPic + "verify failure", false});
  both("BoardControllerRecordWrite", Relay(psSetAddress, kRelayWrite, 4), T::PwmdacController,
       L::Erased, kBoardPic + "write version failure");
  both("BoardDspRecordErase", Relay(psSetAddress, kRelayWrite, 6), T::PwmdacDsp, L::Unchanged,
       kTimeout);
  both("BoardDspProgram", Relay(psWriteData, kRelayWrite, 10), T::PwmdacDsp, L::Erased,
       kBoardDsp + "program failure");
  both("BoardDspVerify", Relay(psWriteData, kRelayVerify, 5), T::PwmdacDsp, L::Erased,
       kBoardDsp + "verify failure");
  rows.push_back({"BoardDspWrittenAltered", std::nullopt,
                  TSimBoardCorrupt{kPwmdacSpaceDsp, 0x18000 + 0x2F}, TFileFault::None, T::PwmdacDsp,
                  L::Erased, kBoardDsp + "verify failure", false});
  both("BoardDspRecordWrite", Relay(psWriteData, kRelayWrite, 13), T::PwmdacDsp, L::Erased,
       kBoardDsp + "write version failure");

  rows.push_back({"MissingImageFile", std::nullopt, std::nullopt, TFileFault::Missing, T::None,
                  L::Unchanged, "firmware download failure", true});
  // An image that is there but cannot be programmed is refused, not a failed download.
  rows.push_back({"DamagedImageFile", std::nullopt, std::nullopt, TFileFault::Damaged, T::None,
                  L::Unchanged, "firmware image check failure", true});
  return rows;
}

// What the outcome of a row names: the processor whose failure ends the run (none for the
// bundle version), the step, and digin-cli's exit code.
struct TNamedFailure {
  const char* Processor;
  const char* Step;
  cli::TExitCode Exit = cli::TExitCode::Failed;
};

TNamedFailure NamedFailure(const TRunFault& c) {
  if (c.File == TFileFault::Missing) return {"dsp", "gathering", cli::TExitCode::DownloadFailed};
  if (c.File == TFileFault::Damaged) return {"xmos", "image-check", cli::TExitCode::ImageRefused};
  if (c.ResultLine == kBootloaderFailed) return {"controller", "bootloader"};
  if (c.ResultLine == kBoardPrepare) return {"pwmdac-controller", "pwmdac-prepare"};
  switch (c.Interrupted) {
    case TTarget::Controller:
      return {"controller", "controller"};
    case TTarget::Dsp:
      return {"dsp", "dsp"};
    case TTarget::Xmos:
      return {"xmos", "xmos"};
    case TTarget::Bundle:
      return {nullptr, "bundle-version"};
    case TTarget::PwmdacController:
      return {"pwmdac-controller", "pwmdac-controller"};
    case TTarget::PwmdacDsp:
      return {"pwmdac-dsp", "pwmdac-dsp"};
    case TTarget::None:
      break;
  }
  return {nullptr, "none"};
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The run's timing for faults, and what each target holds afterwards.
class UpdateFaultBase : public UpdateRunTest {
 protected:
  void SetUp() override {
    UpdateRunTest::SetUp();
    // Short enough for a table of silent and vanished modules, still long for an in-process
    // answer on a loaded machine under a sanitizer.
    TUsbTimeouts& t = Timing.Usb;
    SetCommandTimeouts(t, 150);
    // A restart ends its wait on the re-attach; the margin is for a loaded machine, where
    // the module's return can take longer than a command's answer.
    for (std::uint32_t* wait : {&t.SwitchToBootloaderWaitMsec, &t.ResetDeviceWaitMsec}) *wait = 500;
    Timing.BootloaderAttachMsec = 500;
    Timing.DeviceRebootMsec = 500;
    Timing.SwitchToApplicationRounds = 15;
  }

  // The record of a target as the module holds it: the bytes of the module's version area,
  // the text of the board's.
  std::vector<std::uint8_t> RecordNow(TTarget target) {
    switch (target) {
      case TTarget::Controller:
        return Record(kControllerRecordOffset);
      case TTarget::Dsp:
        return Record(kDspRecordOffset);
      case TTarget::Xmos:
        return Record(kXmosRecordOffset);
      case TTarget::Bundle:
        return Sim().Peek(kC, kBundleText, kVersionTextSize);
      case TTarget::PwmdacController:
      case TTarget::PwmdacDsp: {
        const std::string text =
            BoardVersion(target == TTarget::PwmdacController ? kPwmdacControllerVersionAddress
                                                             : kPwmdacDspVersionAddress);
        return {text.begin(), text.end()};
      }
      case TTarget::None:
        break;
    }
    return {};
  }
  std::vector<std::uint8_t> RecordFor(TTarget target, const TOffer& versions) {
    const auto text = [](const std::string& s) {
      return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    switch (target) {
      case TTarget::Controller:
        return RecordBytes(versions.Controller, "DIGIN PIC");
      case TTarget::Dsp:
        return RecordBytes(versions.Dsp, "DIGIN DSP");
      case TTarget::Xmos:
        return RecordBytes(versions.Xmos, "DIGIN XMOS");
      case TTarget::Bundle: {
        std::vector<std::uint8_t> bytes(kVersionTextSize, 0);
        std::copy(versions.Bundle.begin(), versions.Bundle.end(), bytes.begin());
        return bytes;
      }
      case TTarget::PwmdacController:
        return text(versions.PwmdacController);
      case TTarget::PwmdacDsp:
        return text(versions.PwmdacDsp);
      case TTarget::None:
        break;
    }
    return {};
  }
  std::vector<std::uint8_t> ErasedFor(TTarget target, TLeft left) {
    if (target == TTarget::PwmdacController || target == TTarget::PwmdacDsp) return {};
    if (left == TLeft::Blank) return std::vector<std::uint8_t>(kVersionRecordSize, 0xFF);
    const TVersionRecordBytes erased = ErasedVersionRecord();
    return {erased.begin(), erased.end()};
  }
  // The memory of a target holds its image.
  bool Holds(TTarget target) {
    const TRunImages images = SmallImages();
    switch (target) {
      case TTarget::Controller:
        return ModuleHolds(kC, images.Controller);
      case TTarget::Dsp:
        return ModuleHolds(kF, images.Dsp);
      case TTarget::Xmos:
        return ModuleHolds(kF, images.Xmos);
      case TTarget::PwmdacController:
        return BoardHolds(kPwmdacSpaceController, images.PwmdacController);
      case TTarget::PwmdacDsp:
        return BoardHolds(kPwmdacSpaceDsp, images.PwmdacDsp);
      case TTarget::Bundle:
      case TTarget::None:
        break;
    }
    return true;
  }
  std::filesystem::path ImagePath(const std::string& version, const char* prefix) const {
    return DatabaseFolder() / ImageName(version, prefix);
  }
};

class UpdateFaultTest : public UpdateFaultBase, public ::testing::WithParamInterface<TRunFault> {};

TEST_P(UpdateFaultTest, FailsAndLeavesEachProcessorAsFarAsItGot) {
  const TRunFault& c = GetParam();
  const TOffer offer = NewOffer();
  const TOffer before;  // the simulated module's starting versions
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  TSimModuleConfig config = Module();
  if (c.BoardCorrupt) config.Faults.BoardCorruptWrites = {*c.BoardCorrupt};
  Plug(config);
  Choose(true, true, true, true, true);
  if (c.File == TFileFault::Missing) {
    std::filesystem::remove(ImagePath(offer.Dsp, "DIGIN DSP"));
  } else if (c.File == TFileFault::Damaged) {
    WriteWholeFile(ImagePath(offer.Xmos, "DIGIN XMOS"),
                   HexDataLine(0x0000, Pattern(16, 1)) + ":10001000FFFF\r\n" + kHexEndOfFileLine);
  }
  Library->Fault = c.Fault;
  RunUpdate();

  // The failure text, then the result text, whose last line names the failure.
  const std::string text = RunVerdictInfo();
  EXPECT_EQ(text.substr(0, text.find('\r') + 1), "The update FAILED. Check log!\r");
  EXPECT_EQ(text.substr(text.rfind('\r') + 1), c.ResultLine);
  EXPECT_EQ(RunLines().back(), "Update failed");
  if (c.Fault) {
    EXPECT_NE(Library->FaultHit, 0u) << "the fault's report was never sent";
  }

  // Both front ends present the one outcome: the window's verdict, and digin-cli's data and
  // exit code, which name the processor, the step, the failure and what went wrong.
  ASSERT_TRUE(Form->LastOutcome());
  const TUpdateOutcome& outcome = *Form->LastOutcome();
  EXPECT_EQ(text, VerdictText(outcome));
  EXPECT_TRUE(
      EndsWith(c.ResultLine, c.ResultLine == kTimeout ? kTimeout : UpdateResultText(outcome.Code)));
  const TNamedFailure named = NamedFailure(c);
  const cli::TJson json = cli::OutcomeJson(outcome);
  EXPECT_FALSE(json["succeeded"]);
  EXPECT_EQ(json["failure"]["processor"],
            named.Processor ? cli::TJson(named.Processor) : cli::TJson(nullptr));
  EXPECT_EQ(json["failure"]["step"], named.Step);
  EXPECT_EQ(json["failure"]["code"], UpdateResultName(outcome.Code));
  EXPECT_EQ(cli::ExitCodeOf(outcome), named.Exit);
  if (named.Processor) {
    for (const cli::TJson& p : json["processors"]) {
      if (p["processor"] == named.Processor) {
        EXPECT_EQ(p["state"], "failed");
      }
    }
  }
  if (c.Fault && (c.Fault->Kind == TFaultKind::NoAnswer || c.Fault->Kind == TFaultKind::Late)) {
    // The unanswered command, with its address or the board's sub-command.
    ASSERT_TRUE(outcome.Detail.Command) << FailureDetailText(outcome.Detail);
    EXPECT_EQ(outcome.Detail.Command->Code, c.Fault->Match.Code);
    const std::uint8_t code = c.Fault->Match.Code;
    if (c.Fault->Match.Address && (code == dcWriteMemory || code == dcReadMemory)) {
      EXPECT_EQ(outcome.Detail.Command->Address, c.Fault->Match.Address);
    }
    if (c.Fault->Match.SubCommand) {
      EXPECT_EQ(outcome.Detail.Command->SubCommand, c.Fault->Match.SubCommand);
    }
  }
  if (c.Fault && c.Fault->Kind == TFaultKind::CorruptRead &&
      EndsWith(c.ResultLine, "verify failure")) {
    EXPECT_EQ(outcome.Detail.MismatchAddress, c.Fault->Corrupt.Address);
  }
  if (const TSequenceEnd* end = SequenceEndOf(c.Name)) {
    // The sequence ended where its fault struck: its code, its last lines in a row, and
    // nothing sent after the faulted report but the run's restart into the application.
    EXPECT_EQ(outcome.Code, end->Code);
    EXPECT_EQ(Form->Engine().FLastUpdateResult, end->Code);
    const std::vector<std::string> lines = RunLines();
    EXPECT_NE(std::search(lines.begin(), lines.end(), end->Lines.begin(), end->Lines.end()),
              lines.end())
        << testing::PrintToString(lines);
    for (std::size_t i = Library->FaultHit; i < Library->Sent.size(); ++i) {
      EXPECT_EQ(Library->Sent[i].Code(), dcResetDevice) << "report " << i;
    }
    EXPECT_FALSE(Form->pbUpdate.Visible());
  }
  if (c.File == TFileFault::Damaged) {
    EXPECT_EQ(outcome.Detail.File, ImageName(offer.Xmos, "DIGIN XMOS"));
    EXPECT_EQ(outcome.Detail.Line, 2u);
  }
  if (c.File != TFileFault::None) {
    EXPECT_EQ(Library->Sent.size(), SentAtClick);  // nothing reached the module
    EXPECT_EQ(Form->Engine().FLastUpdateResult,
              c.File == TFileFault::Missing ? ufDownload : ufImageCheck);
    const std::string file = c.File == TFileFault::Missing ? "The DSP firmware cannot be used: "
                                                           : "The XMOS firmware cannot be used: ";
    const std::vector<std::string> lines = RunLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(file, 0) == 0; }),
              1);
  }

  // Done before the fault: new and whole; the interrupted target as far as it got; after it,
  // nothing touched.
  for (const TTarget target : kTargets) {
    SCOPED_TRACE(static_cast<int>(target));
    if (target < c.Interrupted) {
      EXPECT_EQ(RecordNow(target), RecordFor(target, offer));
      EXPECT_TRUE(Holds(target));
    } else if (target == c.Interrupted && c.Left != TLeft::Unchanged) {
      EXPECT_EQ(RecordNow(target), ErasedFor(target, c.Left));
    } else {
      EXPECT_EQ(RecordNow(target), RecordFor(target, before));
    }
  }
  if (!c.Recover) return;

  // The same run again, without the fault.
  AwaitVersionLoad();
  if (c.Name == "ControllerProgramNoAnswer") {
    ASSERT_TRUE(Sim().BootloaderRunning());
    ASSERT_FALSE(Sim().ApplicationPresent());
    EXPECT_TRUE(PumpUntil([&] { return Form->BootloaderAttached(); }, 5000));
    Settle();
  }
  Library->Fault.reset();
  Sim().Faults() = {};
  WriteDatabase(offer, SmallImages());
  if (Sim().Unplugged()) {
    const std::size_t lines = Lines().size();
    Library->Replug();
    ASSERT_TRUE(
        PumpUntil([&] { return LoadsSince(lines) > 0 && !Form->LongOperationRunning(); }, 10000));
    Settle();
  }
  RunUpdate();
  EXPECT_EQ(Display.Dialogs.back().Text().substr(0, kSuccess.size()), kSuccess);
  EXPECT_EQ(RunLines().back(), "Update completed successfully");
  for (const TTarget target : kTargets) {
    SCOPED_TRACE(static_cast<int>(target));
    EXPECT_EQ(RecordNow(target), RecordFor(target, offer));
    EXPECT_TRUE(Holds(target));
  }
  EXPECT_TRUE(Sim().ApplicationPresent());
  EXPECT_FALSE(Sim().BootloaderRunning());
}

// Reports out of turn that a module may send and the tool must see through: a status report
// of its own just before an answer, an answer sent twice (again after the next command was
// written), in the backup's and the verify's reads, in writes and in the board's commands.
// Each run ends as it would with a module that never did so: new and whole everywhere, and
// its backup, restored, gives back every memory the module held before.
struct TOutOfTurnRow {
  std::string Name;
  TArmedFault Fault;
};

void PrintTo(const TOutOfTurnRow& c, std::ostream* out) {
  *out << c.Name;
}

std::vector<TOutOfTurnRow> OutOfTurnTable() {
  const std::pair<const char*, TReportMatch> steps[] = {
      {"BackupRead", At(dcReadMemory, 0x1030, kC)},
      {"VersionRead", At(dcReadMemory, kDspRecord, kC)},
      {"ControllerWrite", At(dcWriteMemory, 0x2000, kC)},
      {"ControllerVerify", At(dcReadMemory, 0x2000, kC)},
      {"DspVerify", At(dcReadMemory, 0x10030, kF, 2)},
      {"XmosWrite", At(dcWriteMemory, 0x0030, kF)},
      {"BoardFrontQuery", Relay(psFrontTransmission, kRelayQuery)},
      {"BoardSetAddress", Relay(psSetAddress, kRelayWrite, 3)},
      {"BoardWriteData", Relay(psWriteData, kRelayWrite, 3)},
      {"BoardVerifyData", Relay(psWriteData, kRelayVerify, 2)},
  };
  std::vector<TOutOfTurnRow> rows;
  for (const auto& [step, match] : steps) {
    rows.push_back({std::string(step) + "StrayStatus", OutOfTurn(TFaultKind::StrayStatus, match)});
    rows.push_back({std::string(step) + "Duplicated", OutOfTurn(TFaultKind::Duplicate, match)});
  }
  return rows;
}

class UpdateOutOfTurnTest : public UpdateFaultBase,
                            public ::testing::WithParamInterface<TOutOfTurnRow> {
 protected:
  // Every memory a backup holds, as bytes: the controller's flash, the firmware flash, the
  // version area.
  std::vector<std::uint8_t> Memories() {
    std::vector<std::uint8_t> all = Sim().Peek(kC, 0, 0x10000);
    for (const auto& part :
         {Sim().Peek(kF, 0, 0x80000), Sim().Peek(kC, kVersionAreaBase, kVersionAreaSize)}) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

TEST_P(UpdateOutOfTurnTest, EndsAsAnUndisturbedRunWould) {
  const TOutOfTurnRow& c = GetParam();
  const TOffer offer = NewOffer();
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  TSimModuleConfig config = Module();
  config.Images = {{TSimMemoryKind::smController, {{0x1000, SignedPage(0x80, 0x71)}}},
                   {TSimMemoryKind::smFirmwareFlash,
                    {{0x0000, Pattern(0x90, 0x73)}, {0x10000, Pattern(0x200, 0x74)}}}};
  Plug(config);
  TBackupSettings backup;
  backup.Enabled = true;
  backup.Ranges = {TImageRange{'C', 0x1000, 0x2FFF}, TImageRange{'D', 0x10000, 0x107FF},
                   TImageRange{'X', 0x0000, 0x07FF}};
  Form->SetBackupSettings(backup);
  Choose(true, true, true, true, true);
  const std::vector<std::uint8_t> before = Memories();
  Library->Fault = c.Fault;
  RunUpdate();

  EXPECT_EQ(Display.Dialogs.back().Text().substr(0, kSuccess.size()), kSuccess);
  EXPECT_EQ(RunLines().back(), "Update completed successfully");
  EXPECT_NE(Library->FaultHit, 0u) << "the fault's report was never sent";
  for (const TTarget target : kTargets) {
    SCOPED_TRACE(static_cast<int>(target));
    EXPECT_EQ(RecordNow(target), RecordFor(target, offer));
    EXPECT_TRUE(Holds(target));
  }
  // Nothing was sent twice: one report a command, as many as the undisturbed run sends.
  for (std::size_t i = SentAtClick + 1; i < Library->Sent.size(); ++i) {
    const TSentReport& r = Library->Sent[i];
    const TSentReport& p = Library->Sent[i - 1];
    if (r.Code() == dcReadMemory && p.Code() == dcReadMemory) {
      EXPECT_FALSE(r.Address() == p.Address() && r.FlashSelector() == p.FlashSelector())
          << "read at " << r.Address() << " sent twice";
    }
  }

  AwaitVersionLoad();
  Library->Fault.reset();
  Sim().Faults() = {};
  LinesAtClick = Lines().size();
  std::string error;
  ASSERT_TRUE(Form->RestoreBackup(Form->LastBackupFolder(), error)) << error;
  EXPECT_TRUE(Memories() == before) << "the backup differs from the module";
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateOutOfTurnTest, ::testing::ValuesIn(OutOfTurnTable()),
                         [](const auto& info) { return info.param.Name; });

TEST(UpdateFaultTableTest, EverySequenceEndNamesARowOfTheTable) {
  const std::vector<TRunFault> rows = FaultTable();
  for (const TSequenceEnd& end : kSequenceEnds) {
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const TRunFault& r) {
      return r.Name == end.Row;
    })) << end.Row;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateFaultTest, ::testing::ValuesIn(FaultTable()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace digin::test
