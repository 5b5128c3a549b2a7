// The fault matrix of a whole update run against the simulated module with small images, one
// table for every front end that presents a run's outcome: the module does not answer, is
// pulled out, answers late or reads back what it does not hold, and image files are missing or
// damaged. Each row names the target the fault interrupts, what that target's record reads
// afterwards and the last line of the run's result. Beside it the reports out of turn that a
// module may send and a run must see through, and what each target holds afterwards.
#pragma once

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SimModule.h"
#include "firmware/VersionArea.h"
#include "support/FirmwareOffer.h"
#include "support/ModuleMemory.h"
#include "support/TestKit.h"
#include "update/TimingProfile.h"

namespace digin::test {

// The run's targets in the order it handles them; None: the fault comes before all of them.
enum class TTarget { None, Controller, Dsp, Xmos, Bundle, PwmdacController, PwmdacDsp };
inline constexpr TTarget kTargets[] = {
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

inline void PrintTo(const TRunFault& c, std::ostream* out) {
  *out << c.Name;
}

inline constexpr std::uint32_t kPicRecord = VersionAreaAddress(kControllerRecordOffset);
inline constexpr std::uint32_t kDspRecord = VersionAreaAddress(kDspRecordOffset);
inline constexpr std::uint32_t kXmosRecord = VersionAreaAddress(kXmosRecordOffset);
inline constexpr std::uint32_t kBundleText = VersionAreaAddress(kBundleTextOffset);
inline constexpr bool kC = false;  // memory selectors
inline constexpr bool kF = true;

inline TRunFault FaultRow(std::string name, TArmedFault fault, TTarget target, TLeft left,
                          std::string line, bool recover = false) {
  return {std::move(name), fault, std::nullopt,    TFileFault::None,
          target,          left,  std::move(line), recover};
}

inline const std::string kBootloaderFailed = "Controller firmare update FAILED: bootloader failure";
inline const std::string kPic = "Controller firmare update FAILED: ";
inline const std::string kDsp = "DSP firmware update FAILED: ";
inline const std::string kXmos = "XMOS firmware update FAILED: ";
inline const std::string kBundleFailed =
    "Update bundle version write FAILED: write version failure";
inline const std::string kBoardPrepare =
    "PWMDAC firmware update FAILED: PWMDAC preparation failure";
inline const std::string kBoardPic = "PWMDAC controller firmware update FAILED: ";
inline const std::string kBoardDsp = "PWMDAC DSP firmware update FAILED: ";
inline const std::string kTimeout = "!Command timeout";  // the board's record command's own text

// How the controller, DSP and XMOS sequences end, for the rows whose fault only their own
// tests once injected: the failure code and the sequence's last log lines.
struct TSequenceEnd {
  const char* Row;
  TUpdateResult Code;
  std::vector<std::string> Lines;
};

inline const std::vector<std::string> kRecordEraseFailed = {
    "Erase application...", "Failed to erase application version info..."};
inline const std::vector<std::string> kRecordWriteFailed = {
    "Application written successfully, writing version info...",
    "Failed to write application version info...", "Please try to program the device again..."};
inline const std::vector<std::string> kDspProgramAborted = {"Programming DSP...",
                                                            "DSP Programming aborted (%d msec)"};

inline const TSequenceEnd kSequenceEnds[] = {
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

inline const TSequenceEnd* SequenceEndOf(const std::string& row) {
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
inline std::vector<TRunFault> FaultTable() {
  using T = TTarget;
  using L = TLeft;
  std::vector<TRunFault> rows;
  const auto both = [&](const char* step, const TReportMatch& match, TTarget target, TLeft left,
                        const std::string& line, bool recoverSilent = false,
                        bool recoverUnplugged = false) {
    rows.push_back(
        FaultRow(std::string(step) + "NoAnswer", Silent(match), target, left, line, recoverSilent));
    rows.push_back(FaultRow(std::string(step) + "Unplug", Unplugged(match), target, left, line,
                            recoverUnplugged));
  };
  // An answer held back until the next command has come: beyond the time-out, so the command
  // ends as an unanswered one, and its answer, when it comes, answers nothing else.
  const auto late = [&](const char* step, const TReportMatch& match, TTarget target, TLeft left,
                        const std::string& line) {
    rows.push_back(FaultRow(std::string(step) + "Late", OutOfTurn(TFaultKind::Late, match), target,
                            left, line));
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
  rows.push_back(FaultRow("ControllerVerifyCorrupted",
                          Corrupted(At(dcEraseApplication), kC, 0x2005), T::Controller, L::Erased,
                          kPic + "verify failure"));
  rows.push_back(FaultRow("SigningNoAnswer", Silent(At(dcSignApplication)), T::Controller, L::Blank,
                          kPic + "program failure"));
  rows.push_back(FaultRow("SigningUnplug", Unplugged(At(dcSignApplication)), T::Controller,
                          L::Erased, kPic + "program failure"));
  rows.push_back(FaultRow("SigningReadBackCorrupted", Corrupted(At(dcSignApplication), kC, 0x1000),
                          T::Controller, L::Blank, kPic + "program failure"));
  both("ControllerRecordWrite", At(dcWriteMemory, kPicRecord, kC, 2), T::Controller, L::Erased,
       kPic + "write version failure");
  // Gone at the restart after the controller: the DSP's first command finds no module.
  rows.push_back(FaultRow("RestartAfterControllerUnplug", Unplugged(At(dcResetDevice)), T::Dsp,
                          L::Unchanged, kDsp + "write version failure"));

  both("DspRecordErase", At(dcWriteMemory, kDspRecord), T::Dsp, L::Unchanged,
       kDsp + "write version failure");
  both("DspRegionErase", At(dcEraseFlashRegion), T::Dsp, L::Erased, kDsp + "erase failure");
  both("DspProgram", At(dcWriteMemory, 0x10030, kF), T::Dsp, L::Erased, kDsp + "program failure",
       false, true);
  both("DspVerify", At(dcReadMemory, 0x10030, kF), T::Dsp, L::Erased, kDsp + "verify failure");
  rows.push_back(FaultRow("DspVerifyCorrupted", Corrupted(At(dcEraseFlashRegion), kF, 0x10035),
                          T::Dsp, L::Erased, kDsp + "verify failure", true));
  both("DspRecordWrite", At(dcWriteMemory, kDspRecord, kC, 2), T::Dsp, L::Erased,
       kDsp + "write version failure");

  both("XmosRecordErase", At(dcWriteMemory, kXmosRecord), T::Xmos, L::Unchanged,
       kXmos + "write version failure");
  both("XmosRegionErase", At(dcEraseFlashRegion, 0), T::Xmos, L::Erased, kXmos + "erase failure");
  both("XmosProgram", At(dcWriteMemory, 0x0030, kF), T::Xmos, L::Erased, kXmos + "program failure");
  both("XmosVerify", At(dcReadMemory, 0x0030, kF), T::Xmos, L::Erased, kXmos + "verify failure");
  rows.push_back(FaultRow("XmosVerifyCorrupted", Corrupted(At(dcEraseFlashRegion, 0), kF, 0x0035),
                          T::Xmos, L::Erased, kXmos + "verify failure"));
  both("XmosRecordWrite", At(dcWriteMemory, kXmosRecord, kC, 2), T::Xmos, L::Erased,
       kXmos + "write version failure");

  both("BundleWrite", At(dcWriteMemory, kBundleText), T::Bundle, L::Unchanged, kBundleFailed);
  // Gone at the restart after the bundle: the board cannot be prepared.
  rows.push_back(FaultRow("RestartAfterBundleUnplug", Unplugged(At(dcResetDevice, {}, {}, 2)),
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

// The first line of a successful run's verdict.
inline const std::string kSuccessText = "The update completed successfully\r";

// The module a row plugs: its board alters what is written to it when the row says so.
inline TSimModuleConfig FaultyModule(const TRunFault& c, TSimModuleConfig config) {
  if (c.BoardCorrupt) config.Faults.BoardCorruptWrites = {*c.BoardCorrupt};
  return config;
}
// The row's image file fault in the database folder of the offer: the DSP's image missing, or
// the XMOS's with a line cut short.
inline void SpoilImageFile(TFileFault fault, const std::filesystem::path& folder,
                           const TOffer& offer) {
  if (fault == TFileFault::Missing) {
    std::filesystem::remove(folder / ImageName(offer.Dsp, "DIGIN DSP"));
  } else if (fault == TFileFault::Damaged) {
    WriteWholeFile(folder / ImageName(offer.Xmos, "DIGIN XMOS"),
                   HexDataLine(0x0000, Pattern(16, 1)) + ":10001000FFFF\r\n" + kHexEndOfFileLine);
  }
}

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The run's timing for faults.
inline void UseFaultTiming(TTimingProfile& timing) {
  // Short enough for a table of silent and vanished modules, still long for an in-process
  // answer on a loaded machine under a sanitizer.
  TUsbTimeouts& t = timing.Usb;
  SetCommandTimeouts(t, 150);
  // A restart ends its wait on the re-attach; the margin is for a loaded machine, where
  // the module's return can take longer than a command's answer.
  for (std::uint32_t* wait : {&t.SwitchToBootloaderWaitMsec, &t.ResetDeviceWaitMsec}) *wait = 500;
  timing.BootloaderAttachMsec = 500;
  timing.DeviceRebootMsec = 500;
  timing.SwitchToApplicationRounds = 15;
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

inline void PrintTo(const TOutOfTurnRow& c, std::ostream* out) {
  *out << c.Name;
}

inline std::vector<TOutOfTurnRow> OutOfTurnTable() {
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

// The record of a target as the module holds it: the bytes of the module's version area,
// the text of the board's.
inline std::vector<std::uint8_t> RecordNow(TSimModule& sim, TTarget target) {
  switch (target) {
    case TTarget::Controller:
      return VersionRecordOf(sim, kControllerRecordOffset);
    case TTarget::Dsp:
      return VersionRecordOf(sim, kDspRecordOffset);
    case TTarget::Xmos:
      return VersionRecordOf(sim, kXmosRecordOffset);
    case TTarget::Bundle:
      return sim.Peek(kC, kBundleText, kVersionTextSize);
    case TTarget::PwmdacController:
    case TTarget::PwmdacDsp: {
      const std::string text =
          BoardVersionOf(sim, target == TTarget::PwmdacController ? kPwmdacControllerVersionAddress
                                                                  : kPwmdacDspVersionAddress);
      return {text.begin(), text.end()};
    }
    case TTarget::None:
      break;
  }
  return {};
}
inline std::vector<std::uint8_t> RecordFor(TTarget target, const TOffer& versions) {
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
inline std::vector<std::uint8_t> ErasedFor(TTarget target, TLeft left) {
  if (target == TTarget::PwmdacController || target == TTarget::PwmdacDsp) return {};
  if (left == TLeft::Blank) return std::vector<std::uint8_t>(kVersionRecordSize, 0xFF);
  const TVersionRecordBytes erased = ErasedVersionRecord();
  return {erased.begin(), erased.end()};
}
// The memory of a target holds its image.
inline bool Holds(TSimModule& sim, TTarget target) {
  const TRunImages images = SmallImages();
  switch (target) {
    case TTarget::Controller:
      return MemoryHolds(sim, kC, images.Controller);
    case TTarget::Dsp:
      return MemoryHolds(sim, kF, images.Dsp);
    case TTarget::Xmos:
      return MemoryHolds(sim, kF, images.Xmos);
    case TTarget::PwmdacController:
      return BoardMemoryHolds(sim, kPwmdacSpaceController, images.PwmdacController);
    case TTarget::PwmdacDsp:
      return BoardMemoryHolds(sim, kPwmdacSpaceDsp, images.PwmdacDsp);
    case TTarget::Bundle:
    case TTarget::None:
      break;
  }
  return true;
}

}  // namespace digin::test
