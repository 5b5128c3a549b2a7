/*
 * Plays the module's side of the USB protocol: it holds the memories, the running mode and the
 * signing state, and takes one command report at a time. HandleReport passes a report to React,
 * which counts it, applies the unplug and no-answer faults and picks the method for its code;
 * SendOutOfTurn then rearranges the outcome as the scripted faults ask. Counting has to come
 * before the rules are asked, since a rule's Nth includes the command in hand. Nothing here waits:
 * a reaction carries the time it needs, and the caller delays the answer.
 */
#include "SimModule.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "SimReportFields.h"
#include "platform/Diagnostics.h"
#include "platform/Text.h"

namespace digin {
namespace {

constexpr std::uint8_t kStatusDone = kSimStatusDone;
constexpr std::uint8_t kStatusRefused = kSimStatusRefused;
constexpr std::uint8_t kReadCorruption = kSimCorruption;  // XORed into a corrupted read-back byte

// The relay's sub-command and character of a report, -1 for the other codes.
std::array<int, 3> CommandKey(const TUSBBufferOut& r) {
  const int code = r[kReportCode];
  if (code != dcPwmdacRelay) return {code, -1, -1};
  return {code, r[kRelaySubCommand], r[kRelayCharacter]};
}

}  // namespace

// The contents go in by layers, each over the one before: version records, configured images, the
// signing mark, and last the state file when there is one.
TSimModule::TSimModule(TSimModuleConfig config) : FConfig(std::move(config)) {
  FApplicationPresent = FConfig.ApplicationPresent;
  // Without an application the bootloader runs, whatever StartInBootloader says.
  FBootloader = FConfig.StartInBootloader || !FApplicationPresent;
  FFrontActive = !FBootloader;

  const std::uint8_t shortVersion = FConfig.BundleShortVersion;
  FVersionArea.Load(VersionAreaAddress(kShortVersionOffset), &shortVersion, 1);
  LoadVersionRecord(kBundleTextOffset, FConfig.BundleVersion, nullptr);
  LoadVersionRecord(kControllerRecordOffset, FConfig.Controller.Version,
                    &FConfig.Controller.Prefix);
  LoadVersionRecord(kDspRecordOffset, FConfig.Dsp.Version, &FConfig.Dsp.Prefix);
  LoadVersionRecord(kXmosRecordOffset, FConfig.Xmos.Version, &FConfig.Xmos.Prefix);

  // Filled even when no board is fitted; BoardCommand then keeps the relay's commands away from
  // it.
  FBoard.SetVersionText(kPwmdacControllerVersionAddress, FConfig.PwmdacControllerVersion);
  FBoard.SetVersionText(kPwmdacDspVersionAddress, FConfig.PwmdacDspVersion);

  for (const TSimImage& image : FConfig.Images) {
    for (const auto& [address, bytes] : image.Blocks) Load(image.Memory, address, bytes);
  }
  if (FApplicationPresent) {
    // A signed application carries the bootloader's mark in its first page, whatever
    // the starting image held there.
    FControllerFlash.Load(kControllerApplicationStart + kSignMarkAt, kSignMark, 2);
  }
  if (!FConfig.CommandLogFile.empty()) {
    // Opened for appending, so lines from an earlier run stay. The "e" asks C libraries that know
    // it to close the file in a program started by exec.
    FCommandLog.reset(std::fopen(FConfig.CommandLogFile.c_str(), "ae"));
    if (!FCommandLog) Log("cannot open the command log " + FConfig.CommandLogFile);
  }
  std::string error;
  // A state file that does not exist yet is passed over without a note; one that exists but does
  // not load is logged.
  if (!FConfig.StateFile.empty() && std::filesystem::exists(FConfig.StateFile) &&
      !LoadState(FConfig.StateFile, error)) {
    Log(error + "; starting from the configured contents");
  }
}

TSimModule::~TSimModule() {
  std::string error;
  // A destructor has no caller to hand the error to, so a failed save ends in the log.
  if (!FConfig.StateFile.empty() && !SaveState(FConfig.StateFile, error)) Log(error);
}

// The field starts as zeros in its full size, so a short text is zero-padded and overwrites
// whatever stood there: "C001.00.000" gives 11 characters and then zeros up to kVersionTextSize. A
// longer text is cut there and cannot run into the prefix behind it. With a null prefix just the
// text field is written.
void TSimModule::LoadVersionRecord(std::uint32_t offset, const std::string& text,
                                   const std::string* prefix) {
  std::vector<std::uint8_t> field(prefix ? kVersionRecordSize : kVersionTextSize, 0);
  const std::string bytes = TextToDeviceBytes(text);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kVersionTextSize), field.begin());
  if (prefix) {
    const std::string p = TextToDeviceBytes(*prefix);
    std::copy_n(p.begin(), std::min(p.size(), kFilenamePrefixSize),
                field.begin() + kVersionTextSize);
  }
  FVersionArea.Load(VersionAreaAddress(offset), field.data(), field.size());
}

// The memories keep their contents, and the mode follows from whether an application is present;
// StartInBootloader counts for the first start alone. The unplug faults have to go because the
// command count runs on: with UnplugAtCommand = 5, the first command after the replug would
// already be past 5 and pull the module again.
void TSimModule::Replug() {
  FUnplugged = false;
  FConfig.Faults.UnplugAtCommand = 0;
  FConfig.Faults.UnplugAt.clear();
  FBootloader = !FApplicationPresent;
  FFrontActive = !FBootloader;
  FSignStage = 0;
  // The board behind loses power with the module and starts its application again.
  FBoard.PowerUp();
}

std::string TSimModule::ProductName() const {
  return FBootloader ? FConfig.ProductName + " Bootloader" : FConfig.ProductName;
}

void TSimModule::Log(const std::string& text) {
  ReportDiagnostic("simulated module: " + text);
}

// The array starts zeroed, so whatever a caller does not fill in goes out as 0.
TUSBBufferOut TSimModule::Reply(std::uint8_t code, std::uint8_t status) const {
  TUSBBufferOut answer{};
  answer[1] = code;
  answer[2] = status;
  return answer;
}

// Raises one counter for each combination of fields that a rule with a code can leave open, so
// Takes needs a single lookup. A relay report with sub-command 3 and character 5 counts under {16,
// -1, -1}, {16, 3, -1}, {16, -1, 5} and {16, 3, 5}.
void TSimModule::CountCommand(const TUSBBufferOut& report) {
  ++FCommandCount;
  const auto [code, sub, character] = CommandKey(report);
  ++FMatchCounts[{code, -1, -1}];
  if (sub < 0) return;
  ++FMatchCounts[{code, sub, -1}];
  ++FMatchCounts[{code, -1, character}];
  ++FMatchCounts[{code, sub, character}];
}

// Needs CountCommand to have run for the same report, so that Nth = 1 means the first match. A
// rule with a negative code goes by the overall command count and does not look at the other
// fields.
bool TSimModule::Takes(const TSimCommandRule& rule, const TUSBBufferOut& report) {
  if (rule.Code < 0) return rule.Nth == 0 || rule.Nth == FCommandCount;
  const auto [code, sub, character] = CommandKey(report);
  if (rule.Code != code || (rule.SubCommand >= 0 && rule.SubCommand != sub) ||
      (rule.Character >= 0 && rule.Character != character)) {
    return false;
  }
  // The rule's own fields form the key, with -1 where it leaves one open. Code 16, SubCommand 3
  // and Nth 2 thus take the second report with sub-command 3, whatever the characters of the two
  // were.
  return rule.Nth == 0 || rule.Nth == FMatchCounts[{rule.Code, rule.SubCommand, rule.Character}];
}

bool TSimModule::SilencedByFault(const TUSBBufferOut& report) {
  for (const TSimNoAnswer& rule : FConfig.Faults.NoAnswer) {
    if (Takes(rule, report)) return true;
  }
  return false;
}

bool TSimModule::UnpluggedByFault(const TUSBBufferOut& report) {
  const unsigned at = FConfig.Faults.UnplugAtCommand;
  if (at != 0 && FCommandCount >= at) return true;
  for (const TSimCommandRule& rule : FConfig.Faults.UnplugAt) {
    if (Takes(rule, report)) return true;
  }
  return false;
}

bool TSimModule::TakenByAny(const std::vector<TSimCommandRule>& rules,
                            const TUSBBufferOut& report) {
  return std::any_of(rules.begin(), rules.end(),
                     [&](const TSimCommandRule& rule) { return Takes(rule, report); });
}

// FHeldAnswers links one command to the next: an answer put there now leaves in Before of the
// following report. If the answer to command 4 is late, command 4 brings nothing, and command 5
// brings answer 4, then a stray status if one is due, then answer 5.
void TSimModule::SendOutOfTurn(const TUSBBufferOut& report, TSimReaction& reaction) {
  // What was held back for the next command goes first, as it was owed first.
  reaction.Before = std::move(FHeldAnswers);
  // A moved-from vector may hold anything, so it is emptied before this command's answer can go
  // in.
  FHeldAnswers.clear();
  // React has just unplugged the module: what was held back is lost with the cable.
  if (FUnplugged) {
    reaction.Before.clear();
    return;
  }
  // A silent command has no answer to precede, repeat or delay, but what was held from the one
  // before still goes out.
  if (!reaction.Answer) return;
  const TSimFaults& faults = FConfig.Faults;
  const std::string command = "command " + std::to_string(FCommandCount);
  const unsigned every = faults.StrayStatusEvery;
  // With StrayStatusEvery = 3 this happens at commands 3, 6, 9 and so on. Zero is ruled out first,
  // as a remainder by zero is undefined.
  if (TakenByAny(faults.StrayStatusBefore, report) || (every != 0 && FCommandCount % every == 0)) {
    reaction.Before.push_back(*DeviceInfo().Answer);
    Log("status report sent on its own before the answer to " + command + " (injected fault)");
  }
  // Late goes before duplicate: when rules of both kinds take a command, its answer is sent once,
  // with the next command. A duplicate leaves the answer in place and holds back a copy.
  if (TakenByAny(faults.LateAnswer, report)) {
    FHeldAnswers.push_back(*reaction.Answer);
    reaction.Answer.reset();
    Log("answer to " + command + " held back until the next command (injected fault)");
  } else if (TakenByAny(faults.DuplicateAnswer, report)) {
    FHeldAnswers.push_back(*reaction.Answer);
    Log("answer to " + command + " sent again after the next command (injected fault)");
  }
}

TSimReaction TSimModule::HandleReport(const TUSBBufferOut& report) {
  // Noted before React can change it: the very command that unplugs the module must still reach
  // SendOutOfTurn, which drops the held answers.
  const bool plugged = !FUnplugged;
  TSimReaction reaction = React(report);
  if (plugged) SendOutOfTurn(report, reaction);
  // The simulated clock moves by the answer's busy time, plus a frame when USB frames are
  // simulated: an application erase with the default timing adds 1200 ms. A command left without
  // an answer adds nothing here; a restart adds its reattach time below.
  if (reaction.Answer) {
    FDeviceTime += reaction.Busy + (FConfig.Timing.UsbFrames ? kUsbFrame : TSimDuration{0});
  }
  if (reaction.Bus == TSimReaction::sbReenumerate) FDeviceTime += FConfig.Timing.Reattach;
  return reaction;
}

TSimReaction TSimModule::React(const TUSBBufferOut& report) {
  // A report to a module that is gone is not counted, logged or shown to the tap, so the Nth of a
  // rule refers to commands that arrived.
  if (FUnplugged) return {};
  CountCommand(report);
  if (FTap) FTap(report);
  const std::uint8_t code = report[kReportCode];
  // Written ahead of the faults, so a command that unplugs the module or gets no answer is in the
  // log as well.
  if (FCommandLog) {
    if (code == dcPwmdacRelay) {
      std::fprintf(FCommandLog.get(), "%u %u %u\n", code, unsigned(report[kRelaySubCommand]),
                   unsigned(report[kRelayCharacter]));
    } else {
      std::fprintf(FCommandLog.get(), "%u\n", code);
    }
    // Flushed line by line, so another process can read a command while this one still runs.
    std::fflush(FCommandLog.get());
  }

  // Asked before the no-answer rules: a command taken by both ends with the module gone.
  if (UnpluggedByFault(report)) {
    FUnplugged = true;
    Log("unplugged at command " + std::to_string(FCommandCount) + " (injected fault)");
    TSimReaction reaction;
    reaction.Bus = TSimReaction::sbUnplug;
    return reaction;
  }
  if (SilencedByFault(report)) {
    Log("no answer to command " + std::to_string(FCommandCount) + " (code " + std::to_string(code) +
        ", injected fault)");
    return {};
  }

  switch (code) {
    case dcDeviceInfo:
      return DeviceInfo();
    case dcEraseApplication:
      return EraseApplication();
    case dcWriteMemory:
      return WriteMemory(report);
    // Just acknowledged: writes take effect as they come, so nothing is left to finish.
    case dcWriteComplete:
      return {Reply(dcWriteComplete, kStatusDone)};
    case dcReadMemory:
      return ReadMemory(report);
    // Operand 1 asks for the application; any other value leads to the bootloader, as
    // dcSwitchToBootloader does.
    case dcResetDevice:
      return Restart(report[kReportOperands] == 1);
    case dcSignApplication:
      return SignApplication(report);
    case dcEraseFlashRegion:
      return EraseFlashRegion(report);
    case dcPwmdacRelay:
      return Relay(report);
    case dcSwitchToBootloader:
      return Restart(false);
    default:
      Log("unknown command code " + std::to_string(code) + ": no answer");
      return {};
  }
}

// SendOutOfTurn also uses this for stray status reports and dereferences the answer unchecked, so
// it has to return one on every path. The version goes low byte first: 0x0205 is sent as 05 02.
TSimReaction TSimModule::DeviceInfo() {
  TUSBBufferOut answer = Reply(dcDeviceInfo, 0);
  answer[kStatusBootloaderRunning] = FBootloader ? 1 : 0;
  answer[kStatusBootloaderVersion] = static_cast<std::uint8_t>(FConfig.BootloaderVersion & 0xFF);
  answer[kStatusBootloaderVersion + 1] = static_cast<std::uint8_t>(FConfig.BootloaderVersion >> 8);
  answer[kStatusApplicationPresent] = FApplicationPresent ? 1 : 0;
  return {answer};
}

TSimReaction TSimModule::EraseApplication() {
  if (!FBootloader) {
    Log("application erase refused: the application is running");
    return {Reply(dcEraseApplication, kStatusRefused)};
  }
  // Tested before anything changes, so the application is still there and still counts as present
  // after the failure.
  if (FConfig.Faults.EraseApplicationFails) {
    Log("application erase fails (injected fault): no answer");
    return {};
  }
  // Starts at the application, so the addresses below it keep their contents. With the application
  // gone, Restart ends in the bootloader until signing has gone through again.
  FControllerFlash.Erase(kControllerApplicationStart,
                         kControllerFlashSize - kControllerApplicationStart);
  FApplicationPresent = false;
  FSignStage = 0;
  return {Reply(dcEraseApplication, kStatusDone), FConfig.Timing.EraseApplication};
}

TSimReaction TSimModule::WriteMemory(const TUSBBufferOut& report) {
  const std::uint32_t address = Address24(report);
  const std::uint8_t selector = report[kMemorySelector];
  const std::uint8_t count = report[kMemoryCount];
  const std::uint8_t* data = report.data() + kMemoryData;
  // Checked before the data is touched: a larger count would read beyond the end of the report.
  if (count > kMaxMemoryCount) {
    Log("write of " + std::to_string(count) + " bytes at " + SimHex(address) +
        " refused: at most " + std::to_string(kMaxMemoryCount) + " fit a report");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  // Taken in either mode, unlike the controller's flash below. Bytes outside the flash are skipped
  // and noted in the log, while the answer is still done.
  if (selector == kSelectorFirmwareFlash) {
    if (FFirmwareFlash.Program(address, data, count) != count) {
      Log("firmware flash write at " + SimHex(address) + " reaches outside the flash");
    }
    return {Reply(dcWriteMemory, kStatusDone)};
  }
  if (selector != kSelectorController) {
    Log("write with unknown memory selector " + SimHex(selector) + " refused");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  // Comes ahead of the mode check, so the version area can be written while the application runs.
  if (FVersionArea.Contains(address)) {
    std::vector<std::uint8_t> bytes(data, data + count);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint32_t at = address + static_cast<std::uint32_t>(i);
      // An ignored byte is replaced by what the area already holds, so programming it changes
      // nothing and the answer stays the same. A fault at 0x100 with Count 4 covers 0x100 to
      // 0x103; subtracting after the first comparison avoids the wrap that Address + Count could
      // have near the top of the range.
      for (const TSimIgnoredWrite& fault : FConfig.Faults.IgnoredWrites)
        if (at >= fault.Address && at - fault.Address < fault.Count && FVersionArea.Contains(at))
          FVersionArea.Read(at, &bytes[i], 1);
    }
    if (FVersionArea.Program(address, bytes.data(), count) != count) {
      Log("version area write at " + SimHex(address) + " reaches outside the area");
    }
    return {Reply(dcWriteMemory, kStatusDone)};
  }
  if (!FControllerFlash.Contains(address)) {
    Log("controller write at " + SimHex(address) + " lies outside every memory");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  if (!FBootloader) {
    // Only the bootloader writes the controller's flash; the application answers.
    Log("controller flash write at " + SimHex(address) +
        " not applied: the application is running");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  FControllerFlash.Program(address, data, count);
  return {Reply(dcWriteMemory, kStatusDone)};
}

TSimReaction TSimModule::ReadMemory(const TUSBBufferOut& report) {
  const std::uint32_t address = Address24(report);
  const std::uint8_t selector = report[kMemorySelector];
  std::uint8_t count = report[kMemoryCount];
  // A read that is too long is shortened, where WriteMemory refuses: the answer then tells the
  // host how many bytes it really got.
  if (count > kMaxMemoryCount) {
    Log("read of " + std::to_string(count) + " bytes cut to " + std::to_string(kMaxMemoryCount) +
        ", all that fit a report");
    count = kMaxMemoryCount;
  }
  TUSBBufferOut answer = Reply(dcReadMemory, kStatusDone);
  // The answer echoes the operands in front of the data.
  std::copy(report.begin() + kReportOperands, report.begin() + kMemoryData,
            answer.begin() + kReportOperands);
  // The echo has just copied the requested count; the shortened one has to replace it.
  answer[kMemoryCount] = count;
  std::uint8_t* out = answer.data() + kAnswerReadData;
  // The memories leave bytes outside their range untouched in the buffer, so this fill is what an
  // address in no memory reads as.
  std::fill_n(out, count, kErasedByte);
  const bool flash = selector == kSelectorFirmwareFlash;
  if (flash) {
    FFirmwareFlash.Read(address, out, count);
  } else if (selector == kSelectorController) {
    // Both read into the same buffer, and each fills in just the part inside its own range.
    FControllerFlash.Read(address, out, count);
    FVersionArea.Read(address, out, count);
  } else {
    Log("read with unknown memory selector " + SimHex(selector));
  }
  for (const TSimCorruptRead& fault : FConfig.Faults.CorruptReads) {
    // Skips faults of the other memory and those outside the bytes read. For 16 bytes read at
    // 0x1000, a fault at 0x1005 alters out[5]; the memory itself keeps its value, so each read of
    // that byte comes back altered.
    if (fault.Selector != flash || fault.Address < address || fault.Address - address >= count) {
      continue;
    }
    out[fault.Address - address] ^= kReadCorruption;
    Log("read-back at " + SimHex(fault.Address) + " corrupted (injected fault)");
  }
  return {answer};
}

// Signing takes three steps in order, tracked by FSignStage: step 0 names the application's start
// address, step 1 brings the page's data, and step 2 writes the page with the mark. Step 0 may
// come at any stage and begins anew; another step out of its turn is refused and sets the stage
// back to 0, so the host has to start over.
TSimReaction TSimModule::SignApplication(const TUSBBufferOut& report) {
  std::uint32_t value = 0;
  // Low byte first: 00 10 00 00 gives 0x1000.
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(report[kSignValue + i]) << 8 * i;
  const std::uint8_t count = report[kSignCount];
  const std::uint8_t step = report[kSignStep];
  if (!FBootloader) {
    Log("signing step " + std::to_string(step) + " refused: the application is running");
    return {Reply(dcSignApplication, kStatusRefused)};
  }
  bool accepted = false;
  if (step == 0 && value == kControllerApplicationStart) {
    FSignStage = 1;
    accepted = true;
  } else if (step == 1 && FSignStage == 1 && count <= kMaxSignCount) {
    std::fill(std::begin(FSignPage), std::end(FSignPage), kErasedByte);
    // The copy is bounded by the page buffer as well as by the count; the rest of the page stays
    // at the erased value.
    std::copy_n(report.begin() + kSignData, std::min<std::size_t>(count, sizeof FSignPage),
                FSignPage);
    FSignStage = 2;
    accepted = true;
  } else if (step == 2 && FSignStage == 2) {
    std::uint8_t page[32];
    std::copy(std::begin(FSignPage), std::end(FSignPage), page);
    // The mark goes in after the host's data, so it stands in the page whatever step 1 sent for
    // that place.
    std::copy(std::begin(kSignMark), std::end(kSignMark), page + kSignMarkAt);
    FControllerFlash.Program(kControllerApplicationStart, page, sizeof page);
    // From here on a restart with operand 1 reaches the application.
    FApplicationPresent = true;
    FSignStage = 0;
    accepted = true;
  }
  if (!accepted) {
    Log("signing step " + std::to_string(step) + " (value " + SimHex(value) +
        ") out of order: signing starts again");
    FSignStage = 0;
  }
  return {Reply(dcSignApplication, accepted ? kStatusDone : kStatusRefused)};
}

TSimReaction TSimModule::EraseFlashRegion(const TUSBBufferOut& report) {
  const int region = report[kReportOperands];
  // Has to come before the erase, where the number is multiplied into an address: region 2 starts
  // at 2 * kFlashRegionSize. The running mode is not asked, so regions can be erased while the
  // application runs too.
  if (region >= kFlashRegionCount) {
    Log("erase of unknown flash region " + std::to_string(region) + " refused");
    return {Reply(dcEraseFlashRegion, kStatusRefused)};
  }
  if (FConfig.Faults.EraseFailRegions.count(region)) {
    Log("flash region " + std::to_string(region) + " fails to erase (injected fault): no answer");
    return {};
  }
  // The answer and its time are those of a real erase, so the host can tell the difference just by
  // reading the region back. A region listed in EraseFailRegions as well has already ended above
  // without an answer.
  if (FConfig.Faults.EraseSilentRegions.count(region)) {
    Log("flash region " + std::to_string(region) + " left unerased (injected fault)");
  } else {
    FFirmwareFlash.Erase(static_cast<std::uint32_t>(region) * kFlashRegionSize, kFlashRegionSize);
  }
  return {Reply(dcEraseFlashRegion, kStatusDone), FConfig.Timing.EraseRegion};
}

// Gives no answer: the module leaves the bus and shows itself again later, under the product name
// of the mode chosen here. A signing sequence under way is lost, and the front transmission starts
// again with the application.
TSimReaction TSimModule::Restart(bool intoApplication) {
  // A restart into an application that is not there ends in the bootloader.
  FBootloader = !(intoApplication && FApplicationPresent);
  FFrontActive = !FBootloader;
  FSignStage = 0;
  TSimReaction reaction;
  reaction.Bus = TSimReaction::sbReenumerate;
  return reaction;
}

TSimReaction TSimModule::Relay(const TUSBBufferOut& report) {
  const std::uint8_t sub = report[kRelaySubCommand];
  // The front transmission is the module's own and works without a board fitted; the other
  // sub-commands go on to the board.
  if (sub != psFrontTransmission) return BoardCommand(report);

  TUSBBufferOut answer = Reply(dcPwmdacRelay, kStatusDone);
  answer[kAnswerSubCommand] = sub;
  switch (report[kRelayCharacter]) {
    case kRelayEnable:
      FFrontActive = true;
      break;
    case kRelayDisable:
      // The answer is still done, so the fault shows in a later query, which goes on reporting 1.
      if (FConfig.Faults.FrontStuck) {
        Log("front transmission will not stop (injected fault)");
      } else {
        FFrontActive = false;
      }
      break;
    case kRelayQuery:
      answer[kAnswerStatus] = FFrontActive ? 1 : 0;
      break;
    default:
      Log("front transmission with unknown character " + SimHex(report[kRelayCharacter]) +
          ": no answer");
      return {};
  }
  return {answer};
}

TSimReaction TSimModule::BoardCommand(const TUSBBufferOut& report) {
  const std::uint8_t sub = report[kRelaySubCommand];
  if (!HasPwmdacBoard()) {
    Log("relay sub-command " + std::to_string(sub) + ": no PWM DAC board fitted, no answer");
    return {};
  }
  // Refused until the board says otherwise.
  TUSBBufferOut answer = Reply(dcPwmdacRelay, kStatusRefused);
  answer[kAnswerSubCommand] = sub;
  TSimBoardReaction board = FBoard.Command(report, answer, FConfig.Faults, FConfig.Timing,
                                           [this](const std::string& text) { Log(text); });
  // A silent board makes the module silent too. Otherwise the time the board needs is passed on as
  // the module's, which delays the answer by as much.
  if (!board.Answer) return {};
  return {*board.Answer, board.Busy};
}

// Reads as ReadMemory does, but with no limit on the count and without the corrupt-read faults, so
// it shows what the memories really hold. True selects the firmware flash.
std::vector<std::uint8_t> TSimModule::Peek(bool selector, std::uint32_t address,
                                           std::size_t count) const {
  std::vector<std::uint8_t> out(count, kErasedByte);
  if (selector) {
    FFirmwareFlash.Read(address, out.data(), count);
  } else {
    FControllerFlash.Read(address, out.data(), count);
    FVersionArea.Read(address, out.data(), count);
  }
  return out;
}

// Puts in starting contents without the rules a command meets: neither the running mode nor the
// write faults are consulted.
void TSimModule::Load(TSimMemoryKind memory, std::uint32_t address,
                      const std::vector<std::uint8_t>& data) {
  switch (memory) {
    case TSimMemoryKind::smController:
      // Offered to both controller memories, the same pair that ReadMemory reads for this
      // selector.
      FControllerFlash.Load(address, data.data(), data.size());
      FVersionArea.Load(address, data.data(), data.size());
      break;
    case TSimMemoryKind::smFirmwareFlash:
      FFirmwareFlash.Load(address, data.data(), data.size());
      break;
    case TSimMemoryKind::smBoardController:
      FBoard.Space(kPwmdacSpaceController).Write(address, data.data(), data.size());
      break;
    case TSimMemoryKind::smBoardDsp:
      FBoard.Space(kPwmdacSpaceDsp).Write(address, data.data(), data.size());
      break;
  }
}

// Any space byte other than kPwmdacSpaceController reads the DSP memory. Addresses that were not
// written come back as 0xFF, and it works whether or not a board is fitted.
std::vector<std::uint8_t> TSimModule::PeekBoard(std::uint8_t space, std::uint32_t address,
                                                std::size_t count) const {
  std::vector<std::uint8_t> out(count);
  FBoard.Space(space).Read(address, out.data(), count);
  return out;
}

}  // namespace digin
