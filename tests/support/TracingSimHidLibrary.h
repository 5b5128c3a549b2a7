// The in-process simulated module's backend as tests use it: it keeps every output report the
// module received and can arm one of the simulator's faults just before the report it is meant
// for arrives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "SimHidLibrary.h"
#include "driver/USBDriverTypes.h"

namespace digin::test {

// One output report as the module received it.
struct TSentReport {
  TUSBBufferOut Bytes{};

  std::uint8_t Code() const { return Bytes[kReportCode]; }
  // Bytes 2 to 4, least significant first: a memory command's address, a region's number.
  std::uint32_t Address() const {
    return Bytes[kMemoryAddress] | std::uint32_t(Bytes[kMemoryAddress + 1]) << 8 |
           std::uint32_t(Bytes[kMemoryAddress + 2]) << 16;
  }
  bool FlashSelector() const { return Bytes[kMemorySelector] == kSelectorFirmwareFlash; }
  std::uint8_t Count() const { return Bytes[kMemoryCount]; }
  // A relay report's sub-command and character (what the PWM DAC board is told).
  std::uint8_t SubCommand() const { return Bytes[kRelaySubCommand]; }
  std::uint8_t Character() const { return Bytes[kRelayCharacter]; }
  std::vector<std::uint8_t> Data() const {
    return {Bytes.begin() + kMemoryData, Bytes.begin() + kMemoryData + Count()};
  }
};

// Which report a fault hits: the n-th (from 1, counted while a fault is set) with this code
// and, when given, this address and memory selector, or this relay sub-command and character.
struct TReportMatch {
  std::uint8_t Code = 0;
  std::optional<std::uint32_t> Address;
  std::optional<bool> FlashSelector;
  unsigned Occurrence = 1;
  std::optional<std::uint8_t> SubCommand = std::nullopt;
  std::optional<std::uint8_t> Character = std::nullopt;

  bool Matches(const TSentReport& r) const {
    return r.Code() == Code && (!Address || r.Address() == *Address) &&
           (!FlashSelector || r.FlashSelector() == *FlashSelector) &&
           (!SubCommand || r.SubCommand() == *SubCommand) &&
           (!Character || r.Character() == *Character);
  }
};

// What a fault does to the matched report, with the simulator's own faults: the module does
// not answer it, or is unplugged as it arrives, or (from that report on) a byte reads back
// altered; or its answer comes out of turn: after a status report of the module's own, twice
// (again after the next command), or only after the next command.
enum class TFaultKind { NoAnswer, Unplug, CorruptRead, StrayStatus, Duplicate, Late };

struct TArmedFault {
  TReportMatch Match;
  TFaultKind Kind = TFaultKind::NoAnswer;
  TSimCorruptRead Corrupt;  // CorruptRead only
};

// The report a fault hits: the n-th with this code (and address and memory selector when
// given), or the n-th relay report with this sub-command and character.
inline TReportMatch At(std::uint8_t code, std::optional<std::uint32_t> address = std::nullopt,
                       std::optional<bool> flash = std::nullopt, unsigned occurrence = 1) {
  TReportMatch match;
  match.Code = code;
  match.Address = address;
  match.FlashSelector = flash;
  match.Occurrence = occurrence;
  return match;
}
inline TReportMatch Relay(std::uint8_t subCommand, std::optional<std::uint8_t> character,
                          unsigned occurrence = 1) {
  TReportMatch match = At(dcPwmdacRelay, std::nullopt, std::nullopt, occurrence);
  match.SubCommand = subCommand;
  match.Character = character;
  return match;
}
inline TArmedFault Silent(const TReportMatch& match) {
  return {match, TFaultKind::NoAnswer, {}};
}
inline TArmedFault Unplugged(const TReportMatch& match) {
  return {match, TFaultKind::Unplug, {}};
}
inline TArmedFault OutOfTurn(TFaultKind kind, const TReportMatch& match) {
  return {match, kind, {}};
}
// From the matched report on, the byte at `address` reads back altered.
inline TArmedFault Corrupted(const TReportMatch& match, bool flash, std::uint32_t address) {
  return {match, TFaultKind::CorruptRead, {flash, address}};
}

// The in-process backend, keeping every report written to the module and arming a fault on
// the module just before the report it is meant for arrives.
class TTracingSimHidLibrary : public TSimHidLibrary {
 public:
  using TSimHidLibrary::TSimHidLibrary;

  int Write(THidHandle handle, const std::uint8_t* buffer) override {
    if (!Trace && !Fault) return TSimHidLibrary::Write(handle, buffer);
    TSentReport report;
    std::copy_n(buffer, report.Bytes.size(), report.Bytes.begin());
    if (Trace) Sent.push_back(report);
    if (Fault && Fault->Match.Matches(report) && ++FMatched == Fault->Match.Occurrence) {
      Arm(*Fault);
      FaultHit = Sent.size();
    }
    return TSimHidLibrary::Write(handle, buffer);
  }

  // A scope for the modules' lock files, as a backend other programs share has; none by default
  // (the modules are this process's alone).
  std::optional<std::string> LockScope;
  std::optional<std::string> ModuleLockScope() const override { return LockScope; }

  // Off where reports are too many to keep (fuzzing, benchmarks); a fault then needs it on.
  bool Trace = true;
  std::vector<TSentReport> Sent;
  std::optional<TArmedFault> Fault;
  std::size_t FaultHit = 0;  // the number of reports sent up to the faulted one, 0: not yet

 private:
  void Arm(const TArmedFault& fault) {
    TSimFaults& faults = Module()->Faults();
    const unsigned next = Module()->CommandCount() + 1;
    switch (fault.Kind) {
      case TFaultKind::NoAnswer:
        faults.NoAnswer.push_back({-1, next});
        break;
      case TFaultKind::Unplug:
        faults.UnplugAtCommand = next;
        break;
      case TFaultKind::CorruptRead:
        faults.CorruptReads.push_back(fault.Corrupt);
        break;
      case TFaultKind::StrayStatus:
        faults.StrayStatusBefore.push_back({-1, next});
        break;
      case TFaultKind::Duplicate:
        faults.DuplicateAnswer.push_back({-1, next});
        break;
      case TFaultKind::Late:
        faults.LateAnswer.push_back({-1, next});
        break;
    }
  }

  unsigned FMatched = 0;
};

}  // namespace digin::test
