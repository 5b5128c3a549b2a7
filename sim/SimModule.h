// The simulated DIGIN module: a device model that takes one 65-byte output report and
// yields its answer (or none), with its memories, modes, PWM DAC board, timing and
// injected faults. It knows nothing of transports: the in-process backend and the
// digin-sim process deliver its answers and play its re-enumeration on their own bus.
// Not thread-safe: one transport drives it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimBoard.h"
#include "SimConfig.h"
#include "SimMemory.h"
#include "driver/USBDriverTypes.h"
#include "firmware/VersionArea.h"

namespace digin {

// What the module does with one output report.
struct TSimReaction {
  enum TBus { sbStay, sbReenumerate, sbUnplug };
  std::optional<TUSBBufferOut> Answer;  // none: the module stays silent
  TSimDuration Busy{0};                 // time the module needs before it answers
  TBus Bus = sbStay;                    // re-enumerate after Timing().Reattach, or vanish
  // Reports that go out just before the answer, at its time (also when there is none): a
  // status report of the module's own, answers of earlier commands that come late.
  std::vector<TUSBBufferOut> Before{};
};

inline constexpr std::uint32_t kControllerFlashSize = 0x10000;
inline constexpr std::uint32_t kFlashRegionSize = 0x10000;
inline constexpr int kFlashRegionCount = 8;
inline constexpr TSimDuration kUsbFrame{1};

// Sees every report the module takes while it is plugged in, before it acts on it.
using TSimCommandTap = std::function<void(const TUSBBufferOut& report)>;

class TSimModule {
 public:
  explicit TSimModule(TSimModuleConfig config = {});
  // Writes the state file, when the configuration names one.
  ~TSimModule();
  TSimModule(const TSimModule&) = delete;
  TSimModule& operator=(const TSimModule&) = delete;

  TSimReaction HandleReport(const TUSBBufferOut& report);

  // Identity as the module shows it now (the bootloader has its own product name).
  std::uint16_t VendorId() const { return FConfig.VendorId; }
  std::uint16_t ProductId() const { return FConfig.ProductId; }
  std::string ProductName() const;
  const std::string& SerialNumber() const { return FConfig.SerialNumber; }

  bool BootloaderRunning() const { return FBootloader; }
  bool ApplicationPresent() const { return FApplicationPresent; }
  bool FrontTransmissionActive() const { return FFrontActive; }
  bool HasPwmdacBoard() const { return FConfig.HasPwmdacBoard(); }
  const TSimPwmdacBoard& Board() const { return FBoard; }
  unsigned CommandCount() const { return FCommandCount; }
  // The time the module has spent since it was made: each answer's busy time and the USB
  // frame it goes out on, and each restart until it shows itself again. What a host that
  // costs nothing would wait; a transport's answers cannot come sooner.
  TSimDuration DeviceTime() const { return FDeviceTime; }
  void SetCommandTap(TSimCommandTap tap) { FTap = std::move(tap); }
  bool Unplugged() const { return FUnplugged; }
  // Plugged in again after an unplug: a power-up, into the application when one is there.
  void Replug();

  const TSimTiming& Timing() const { return FConfig.Timing; }
  TSimTiming& Timing() { return FConfig.Timing; }
  TSimFaults& Faults() { return FConfig.Faults; }

  // Direct access for tests and the starting contents: selector false is the controller's
  // memory (flash and version area), true the firmware flash.
  std::vector<std::uint8_t> Peek(bool selector, std::uint32_t address, std::size_t count) const;
  void Load(TSimMemoryKind memory, std::uint32_t address, const std::vector<std::uint8_t>& data);
  std::vector<std::uint8_t> PeekBoard(std::uint8_t space, std::uint32_t address,
                                      std::size_t count) const;

  // The module's memories and whether it holds an application, as one file (SimState.cpp);
  // false with the reason in `error`. A file that is not a whole state changes nothing.
  bool SaveState(const std::string& path, std::string& error) const;
  bool LoadState(const std::string& path, std::string& error);

 private:
  TSimReaction React(const TUSBBufferOut& report);
  void CountCommand(const TUSBBufferOut& report);
  bool Takes(const TSimCommandRule& rule, const TUSBBufferOut& report);
  bool SilencedByFault(const TUSBBufferOut& report);
  bool UnpluggedByFault(const TUSBBufferOut& report);
  bool TakenByAny(const std::vector<TSimCommandRule>& rules, const TUSBBufferOut& report);
  // The faults that send reports out of turn, around the answer of `report`.
  void SendOutOfTurn(const TUSBBufferOut& report, TSimReaction& reaction);
  // A note on what the module did, as a diagnostic of the process it runs in.
  void Log(const std::string& text);
  TUSBBufferOut Reply(std::uint8_t code, std::uint8_t status) const;

  TSimReaction DeviceInfo();
  TSimReaction EraseApplication();
  TSimReaction WriteMemory(const TUSBBufferOut& report);
  TSimReaction ReadMemory(const TUSBBufferOut& report);
  TSimReaction SignApplication(const TUSBBufferOut& report);
  TSimReaction EraseFlashRegion(const TUSBBufferOut& report);
  TSimReaction Restart(bool intoApplication);
  TSimReaction Relay(const TUSBBufferOut& report);
  // A relay sub-command for the board: relayed, when one is fitted.
  TSimReaction BoardCommand(const TUSBBufferOut& report);

  // A version text, with its file-name prefix when there is one, as the tool stores it.
  void LoadVersionRecord(std::uint32_t offset, const std::string& text, const std::string* prefix);

  TSimModuleConfig FConfig;
  TSimMemory FControllerFlash{0, kControllerFlashSize, true};
  TSimMemory FVersionArea{kVersionAreaBase, kVersionAreaSize, false};
  TSimMemory FFirmwareFlash{0, kFlashRegionSize* kFlashRegionCount, true};
  TSimPwmdacBoard FBoard;

  bool FBootloader = false;
  bool FApplicationPresent = false;
  bool FFrontActive = true;
  bool FUnplugged = false;

  // Signing: 0 idle, 1 after step 0, 2 after step 1 (page handed over).
  int FSignStage = 0;
  std::uint8_t FSignPage[32] = {};

  unsigned FCommandCount = 0;
  // Answers that go out once the next command has come (late or repeated ones).
  std::vector<TUSBBufferOut> FHeldAnswers;
  // Commands since the module was made, by (code, relay sub-command, relay character); -1: any.
  std::map<std::array<int, 3>, unsigned> FMatchCounts;
  TSimDuration FDeviceTime{0};
  TSimCommandTap FTap;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> FCommandLog{nullptr, &std::fclose};
};

}  // namespace digin
