#include "SimModule.h"

#include <algorithm>
#include <cstdio>

#include "platform/Text.h"

namespace digin {
namespace {

constexpr std::uint8_t kStatusDone = 1;
constexpr std::uint8_t kStatusRefused = 0;
constexpr std::uint8_t kReadCorruption = 0xA5;  // XORed into a corrupted read-back byte

std::uint32_t Address24(const TUSBBufferOut& r) {
  return r[2] | (static_cast<std::uint32_t>(r[3]) << 8) | (static_cast<std::uint32_t>(r[4]) << 16);
}

std::string Hex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

}  // namespace

TSimModule::TSimModule(TSimModuleConfig config) : FConfig(std::move(config)) {
  FApplicationPresent = FConfig.ApplicationPresent;
  FBootloader = FConfig.StartInBootloader || !FApplicationPresent;
  FFrontActive = !FBootloader;

  const std::uint8_t shortVersion = FConfig.BundleShortVersion;
  FVersionArea.Load(VersionAreaAddress(kShortVersionOffset), &shortVersion, 1);
  LoadVersionRecord(kBundleTextOffset, FConfig.BundleVersion, nullptr);
  LoadVersionRecord(kControllerRecordOffset, FConfig.Controller.Version,
                    &FConfig.Controller.Prefix);
  LoadVersionRecord(kDspRecordOffset, FConfig.Dsp.Version, &FConfig.Dsp.Prefix);
  LoadVersionRecord(kXmosRecordOffset, FConfig.Xmos.Version, &FConfig.Xmos.Prefix);

  FBoard.SetVersionText(kPwmdacControllerVersionAddress, FConfig.PwmdacControllerVersion);
  FBoard.SetVersionText(kPwmdacDspVersionAddress, FConfig.PwmdacDspVersion);

  for (const TSimImage& image : FConfig.Images) {
    for (const auto& [address, bytes] : image.Blocks) Load(image.Memory, address, bytes);
  }
  if (FApplicationPresent) {
    // A signed application carries the bootloader's mark in its first page, whatever
    // the starting image held there.
    FControllerFlash.Load(kApplicationStart + 6, kSignMark, 2);
  }
}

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

void TSimModule::Replug() {
  FUnplugged = false;
  FConfig.Faults.UnplugAtCommand = 0;
  FBootloader = !FApplicationPresent;
  FFrontActive = !FBootloader;
  FSignStage = 0;
  // The board behind loses power with the module and starts its application again.
  FBoard.Mode = TSimPwmdacBoard::bmApplication;
  FBoard.AddressSet = false;
}

std::string TSimModule::ProductName() const {
  return FBootloader ? FConfig.ProductName + " Bootloader" : FConfig.ProductName;
}

void TSimModule::Log(const std::string& text) {
  FDiagnostics.push_back(text);
  if (FLogSink) {
    FLogSink(text);
  } else {
    std::fprintf(stderr, "digin-sim: %s\n", text.c_str());
  }
}

TUSBBufferOut TSimModule::Reply(std::uint8_t code, std::uint8_t status) const {
  TUSBBufferOut answer{};
  answer[1] = code;
  answer[2] = status;
  return answer;
}

bool TSimModule::SilencedByFault(std::uint8_t code) {
  for (const TSimNoAnswer& rule : FConfig.Faults.NoAnswer) {
    if (rule.Code < 0) {
      if (rule.Nth == 0 || rule.Nth == FCommandCount) return true;
    } else if (rule.Code == code) {
      if (rule.Nth == 0 || rule.Nth == FCodeCounts[code]) return true;
    }
  }
  return false;
}

TSimReaction TSimModule::HandleReport(const TUSBBufferOut& report) {
  if (FUnplugged) return {};
  ++FCommandCount;
  const std::uint8_t code = report[1];
  ++FCodeCounts[code];

  if (FConfig.Faults.UnplugAtCommand != 0 && FCommandCount >= FConfig.Faults.UnplugAtCommand) {
    FUnplugged = true;
    Log("unplugged at command " + std::to_string(FCommandCount) + " (injected fault)");
    TSimReaction reaction;
    reaction.Bus = TSimReaction::sbUnplug;
    return reaction;
  }
  if (SilencedByFault(code)) {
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
    case dcWriteComplete:
      return {Reply(dcWriteComplete, kStatusDone)};
    case dcReadMemory:
      return ReadMemory(report);
    case dcResetDevice:
      return Restart(report[2] == 1);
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

TSimReaction TSimModule::DeviceInfo() {
  TUSBBufferOut answer = Reply(dcDeviceInfo, 0);
  answer[58] = FBootloader ? 1 : 0;
  answer[59] = static_cast<std::uint8_t>(FConfig.BootloaderVersion & 0xFF);
  answer[60] = static_cast<std::uint8_t>(FConfig.BootloaderVersion >> 8);
  answer[61] = FApplicationPresent ? 1 : 0;
  return {answer};
}

TSimReaction TSimModule::EraseApplication() {
  if (!FBootloader) {
    Log("application erase refused: the application is running");
    return {Reply(dcEraseApplication, kStatusRefused)};
  }
  if (FConfig.Faults.EraseApplicationFails) {
    Log("application erase fails (injected fault): no answer");
    return {};
  }
  FControllerFlash.Erase(kApplicationStart, kControllerFlashSize - kApplicationStart);
  FApplicationPresent = false;
  FSignStage = 0;
  return {Reply(dcEraseApplication, kStatusDone), FConfig.Timing.EraseApplication};
}

TSimReaction TSimModule::WriteMemory(const TUSBBufferOut& report) {
  const std::uint32_t address = Address24(report);
  const std::uint8_t selector = report[5];
  const std::uint8_t count = report[6];
  const std::uint8_t* data = report.data() + 7;
  if (count > kSimMaxMemoryCount) {
    Log("write of " + std::to_string(count) + " bytes at " + Hex(address) +
        " refused: at most 58 fit a report");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  if (selector == kSelectorFirmwareFlash) {
    if (FFirmwareFlash.Program(address, data, count) != count) {
      Log("firmware flash write at " + Hex(address) + " reaches outside the flash");
    }
    return {Reply(dcWriteMemory, kStatusDone)};
  }
  if (selector != kSelectorController) {
    Log("write with unknown memory selector " + Hex(selector) + " refused");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  if (FVersionArea.Contains(address)) {
    if (FVersionArea.Program(address, data, count) != count) {
      Log("version area write at " + Hex(address) + " reaches outside the area");
    }
    return {Reply(dcWriteMemory, kStatusDone)};
  }
  if (!FControllerFlash.Contains(address)) {
    Log("controller write at " + Hex(address) + " lies outside every memory");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  if (!FBootloader) {
    // Only the bootloader writes the controller's flash; the application answers.
    Log("controller flash write at " + Hex(address) + " not applied: the application is running");
    return {Reply(dcWriteMemory, kStatusRefused)};
  }
  FControllerFlash.Program(address, data, count);
  return {Reply(dcWriteMemory, kStatusDone)};
}

TSimReaction TSimModule::ReadMemory(const TUSBBufferOut& report) {
  const std::uint32_t address = Address24(report);
  const std::uint8_t selector = report[5];
  std::uint8_t count = report[6];
  if (count > kSimMaxMemoryCount) {
    Log("read of " + std::to_string(count) + " bytes cut to 58, all that fit a report");
    count = kSimMaxMemoryCount;
  }
  TUSBBufferOut answer = Reply(dcReadMemory, kStatusDone);
  std::copy(report.begin() + 2, report.begin() + 7, answer.begin() + 2);
  answer[6] = count;
  std::uint8_t* out = answer.data() + 7;
  std::fill_n(out, count, kErasedByte);
  const bool flash = selector == kSelectorFirmwareFlash;
  if (flash) {
    FFirmwareFlash.Read(address, out, count);
  } else if (selector == kSelectorController) {
    FControllerFlash.Read(address, out, count);
    FVersionArea.Read(address, out, count);
  } else {
    Log("read with unknown memory selector " + Hex(selector));
  }
  for (const TSimCorruptRead& fault : FConfig.Faults.CorruptReads) {
    if (fault.Selector != flash || fault.Address < address || fault.Address - address >= count) {
      continue;
    }
    out[fault.Address - address] ^= kReadCorruption;
    Log("read-back at " + Hex(fault.Address) + " corrupted (injected fault)");
  }
  return {answer};
}

TSimReaction TSimModule::SignApplication(const TUSBBufferOut& report) {
  const std::uint32_t value = report[2] | (static_cast<std::uint32_t>(report[3]) << 8) |
                              (static_cast<std::uint32_t>(report[4]) << 16) |
                              (static_cast<std::uint32_t>(report[5]) << 24);
  const std::uint8_t count = report[6];
  const std::uint8_t step = report[7];
  if (!FBootloader) {
    Log("signing step " + std::to_string(step) + " refused: the application is running");
    return {Reply(dcSignApplication, kStatusRefused)};
  }
  bool accepted = false;
  if (step == 0 && value == kApplicationStart) {
    FSignStage = 1;
    accepted = true;
  } else if (step == 1 && FSignStage == 1 && count <= 57) {
    std::fill(std::begin(FSignPage), std::end(FSignPage), kErasedByte);
    std::copy_n(report.begin() + 8, std::min<std::uint8_t>(count, 32), FSignPage);
    FSignStage = 2;
    accepted = true;
  } else if (step == 2 && FSignStage == 2) {
    std::uint8_t page[32];
    std::copy(std::begin(FSignPage), std::end(FSignPage), page);
    page[6] = kSignMark[0];
    page[7] = kSignMark[1];
    FControllerFlash.Program(kApplicationStart, page, sizeof page);
    FApplicationPresent = true;
    FSignStage = 0;
    accepted = true;
  }
  if (!accepted) {
    Log("signing step " + std::to_string(step) + " (value " + Hex(value) +
        ") out of order: signing starts again");
    FSignStage = 0;
  }
  return {Reply(dcSignApplication, accepted ? kStatusDone : kStatusRefused)};
}

TSimReaction TSimModule::EraseFlashRegion(const TUSBBufferOut& report) {
  const int region = report[2];
  if (region >= kFlashRegionCount) {
    Log("erase of unknown flash region " + std::to_string(region) + " refused");
    return {Reply(dcEraseFlashRegion, kStatusRefused)};
  }
  if (FConfig.Faults.EraseFailRegions.count(region)) {
    Log("flash region " + std::to_string(region) + " fails to erase (injected fault): no answer");
    return {};
  }
  if (FConfig.Faults.EraseSilentRegions.count(region)) {
    Log("flash region " + std::to_string(region) + " left unerased (injected fault)");
  } else {
    FFirmwareFlash.Erase(static_cast<std::uint32_t>(region) * kFlashRegionSize, kFlashRegionSize);
  }
  return {Reply(dcEraseFlashRegion, kStatusDone), FConfig.Timing.EraseRegion};
}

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
  const std::uint8_t sub = report[7];
  if (sub != psFrontTransmission) return BoardCommand(report);

  TUSBBufferOut answer = Reply(dcPwmdacRelay, kStatusDone);
  answer[3] = sub;
  switch (report[8]) {
    case 'E':
      FFrontActive = true;
      break;
    case 'D':
      if (FConfig.Faults.FrontStuck) {
        Log("front transmission will not stop (injected fault)");
      } else {
        FFrontActive = false;
      }
      break;
    case '?':
      answer[2] = FFrontActive ? 1 : 0;
      break;
    default:
      Log("front transmission with unknown character " + Hex(report[8]) + ": no answer");
      return {};
  }
  return {answer};
}

TSimReaction TSimModule::BoardCommand(const TUSBBufferOut& report) {
  const std::uint8_t sub = report[7];
  if (!HasPwmdacBoard()) {
    Log("relay sub-command " + std::to_string(sub) + ": no PWM DAC board fitted, no answer");
    return {};
  }
  if (FConfig.Faults.BoardSilent) {
    Log("PWM DAC board does not answer sub-command " + std::to_string(sub) + " (injected fault)");
    return {};
  }
  TUSBBufferOut answer = Reply(dcPwmdacRelay, kStatusRefused);
  answer[3] = sub;
  TSimDuration busy{0};
  const bool verify = report[8] == 'V';
  switch (sub) {
    case psSetAddress: {
      const std::uint8_t space = report[5];
      if (FBoard.Mode != TSimPwmdacBoard::bmBootloader) {
        Log("PWM DAC set address refused: the board runs its application");
      } else if ((report[8] != 'V' && report[8] != 'W') || (space != 0x00 && space != 0xFF)) {
        Log("PWM DAC set address with bad mode or memory space refused");
      } else {
        FBoard.Address = Address24(report);
        FBoard.AddressSpace = space;
        FBoard.AddressSet = true;
        answer[2] = kStatusDone;
      }
      break;
    }
    case psWriteData: {
      const std::uint8_t count = report[6];
      const std::uint8_t* data = report.data() + 9;
      if (FBoard.Mode != TSimPwmdacBoard::bmBootloader || !FBoard.AddressSet) {
        Log("PWM DAC data refused: no address set in the bootloader");
      } else if (count > kMaxPwmdacWriteCount || (report[8] != 'V' && report[8] != 'W')) {
        Log("PWM DAC data of " + std::to_string(count) + " bytes refused");
      } else {
        TSimSparseMemory& memory = FBoard.Space(FBoard.AddressSpace);
        if (verify) {
          answer[2] = memory.Holds(FBoard.Address, data, count) ? kStatusDone : 2;
        } else {
          memory.Write(FBoard.Address, data, count);
          CorruptBoardWrite(FBoard.Address, count);
          answer[2] = kStatusDone;
        }
        FBoard.Address = (FBoard.Address + count) & 0xFFFFFF;
      }
      break;
    }
    case psRebootApplication:
    case psRebootOther:
      FBoard.Mode = sub == psRebootApplication ? TSimPwmdacBoard::bmApplication
                                               : TSimPwmdacBoard::bmBootloader;
      FBoard.AddressSet = false;
      answer[2] = kStatusDone;
      break;
    case psBootloader:
      busy = FConfig.Timing.PwmdacBootloader;
      if (FConfig.Faults.BoardNoBootloader) {
        Log("PWM DAC board stays in its application (injected fault)");
        break;
      }
      FBoard.Mode = TSimPwmdacBoard::bmBootloader;
      FBoard.AddressSet = false;
      answer[2] = kStatusDone;
      break;
    case psQuery:
      if (report[2] == 1 || report[2] == 2) {
        FBoard.VersionBytes(
            report[2] == 1 ? kPwmdacControllerVersionAddress : kPwmdacDspVersionAddress,
            answer.data() + 5);
        answer[2] = kStatusDone;
      } else if (report[2] == 3) {
        answer[5] = FBoard.Mode;
        answer[2] = kStatusDone;
      } else {
        Log("PWM DAC version with unknown selector " + std::to_string(report[2]));
      }
      break;
    default:
      Log("unknown relay sub-command " + std::to_string(sub) + ": no answer");
      return {};
  }
  return {answer, busy};
}

void TSimModule::CorruptBoardWrite(std::uint32_t address, std::uint8_t count) {
  for (const TSimBoardCorrupt& fault : FConfig.Faults.BoardCorruptWrites) {
    if (fault.Space != FBoard.AddressSpace || ((fault.Address - address) & 0xFFFFFF) >= count) {
      continue;
    }
    std::uint8_t byte = 0;
    TSimSparseMemory& memory = FBoard.Space(FBoard.AddressSpace);
    memory.Read(fault.Address, &byte, 1);
    byte ^= kReadCorruption;
    memory.Write(fault.Address, &byte, 1);
    Log("PWM DAC write at " + Hex(fault.Address) + " corrupted (injected fault)");
  }
}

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

void TSimModule::Load(TSimMemoryKind memory, std::uint32_t address,
                      const std::vector<std::uint8_t>& data) {
  switch (memory) {
    case TSimMemoryKind::smController:
      FControllerFlash.Load(address, data.data(), data.size());
      FVersionArea.Load(address, data.data(), data.size());
      break;
    case TSimMemoryKind::smFirmwareFlash:
      FFirmwareFlash.Load(address, data.data(), data.size());
      break;
    case TSimMemoryKind::smBoardController:
      FBoard.Space(0x00).Write(address, data.data(), data.size());
      break;
    case TSimMemoryKind::smBoardDsp:
      FBoard.Space(0xFF).Write(address, data.data(), data.size());
      break;
  }
}

std::vector<std::uint8_t> TSimModule::PeekBoard(std::uint8_t space, std::uint32_t address,
                                                std::size_t count) const {
  std::vector<std::uint8_t> out(count);
  FBoard.Space(space).Read(address, out.data(), count);
  return out;
}

}  // namespace digin
