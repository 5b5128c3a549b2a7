// The PWM DAC sequences against a simulated Rundamer module with its board, in-process behind
// the real driver, on the quick timing profile: an operator that records what it is told, the
// board commands the module received, and HEX images in a temporary database folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "HexImage.h"
#include "SimHidLibrary.h"
#include "driver/KorvelDriver.h"
#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "platform/MainThread.h"
#include "support/DiagnosticCapture.h"
#include "support/TempDir.h"
#include "update/PwmdacSequence.h"
#include "update/UpdateContext.h"

namespace digin::test {

// Writes what the engine tells the operator; asks to stop once Stop says so.
class TPwmdacRecorder : public TUpdateOperator {
 public:
  void AddLogLine(const std::string& Text) override { Lines.push_back(Text); }
  void PlaceProgress(TProgressRow Row) override { ProgressRows.push_back(Row); }
  void SetProgressRange(std::int64_t Min, std::int64_t Max) override {
    ProgressMin = Min;
    ProgressMax = Max;
  }
  void SetProgressValue(std::int64_t Value) override { ProgressValue = Value; }
  void ShowProgress(bool Visible) override { ProgressVisible = Visible; }
  bool StopRequested() override { return Stop && Stop(); }

  std::vector<std::string> Lines;
  std::vector<TProgressRow> ProgressRows;
  std::int64_t ProgressMin = -1, ProgressMax = -1, ProgressValue = -1;
  bool ProgressVisible = false;
  std::function<bool()> Stop;
};

// A board command as the module received it (front transmission left out).
struct TBoardCommand {
  std::uint8_t Sub = 0;
  char Character = 0;
  std::uint32_t Address = 0;  // set address
  std::uint8_t Space = 0;     // set address: 0x00 controller, 0xFF DSP
  std::uint8_t Count = 0;     // write data
  bool operator==(const TBoardCommand&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TBoardCommand& c) {
  return out << "{sub " << int(c.Sub) << " '" << (c.Character ? c.Character : '0') << "' 0x"
             << std::hex << c.Address << std::dec << " space " << int(c.Space) << " count "
             << int(c.Count) << "}";
}

inline TBoardCommand SetAddress(char mode, std::uint32_t address, std::uint8_t space) {
  return {psSetAddress, mode, address, space, 0};
}
inline TBoardCommand WriteData(char mode, std::uint8_t count) {
  return {psWriteData, mode, 0, 0, count};
}

// Log lines with their stopwatch readings as "# msec", which no test can foresee.
inline std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
  static const std::regex timing("\\([0-9]+ msec\\)");
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(std::regex_replace(line, timing, "(# msec)"));
  return out;
}

class PwmdacFixture : public ::testing::Test {
 protected:
  // A Rundamer module running its application, answering at once.
  static TSimModuleConfig RundamerConfig() {
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    return config;
  }

  PwmdacFixture() {
    Job.Model = TSelvaronDevice::mdRundamer;
    Job.DatabaseFolder = Folder.Path().string() + "/";
  }
  ~PwmdacFixture() override {
    Driver.reset();
    Unit.reset();
    Library.reset();
    ClearMainThreadQueue();
  }

  // Plugs the module in and waits for the driver to attach it.
  void Plug(TSimModuleConfig config = RundamerConfig()) {
    Driver.reset();
    Unit.reset();
    Library.reset();
    ClearMainThreadQueue();
    Library = std::make_unique<TSimHidLibrary>();
    Module = &Library->Plug(std::move(config));
    Module->SetCommandTap([this](const TUSBBufferOut& r) {
      if (r[kReportCode] != dcPwmdacRelay || r[kRelaySubCommand] == psFrontTransmission) return;
      const std::uint32_t address =
          r[kRelayAddress] | r[kRelayAddress + 1] << 8 | std::uint32_t(r[kRelayAddress + 2]) << 16;
      const bool setAddress = r[kRelaySubCommand] == psSetAddress;
      Board.push_back({r[kRelaySubCommand], static_cast<char>(r[kRelayCharacter]),
                       setAddress ? address : 0, setAddress ? r[kRelaySpace] : std::uint8_t{0},
                       r[kRelaySubCommand] == psWriteData ? r[kRelayCount] : std::uint8_t{0}});
    });
    Unit = std::make_unique<TDriverUnit>();
    Driver = std::make_unique<TKorvelUSBDriver>(*Library);
    SetUsbDelay(0);
    SetUsbTimeouts(Timing.Usb);
    ASSERT_TRUE(PumpUntil([this] { return Driver->DeviceAttached(); }, 5000));
  }

  // Time-outs short enough for a table of unanswered commands, long enough for a loaded
  // machine under a sanitizer to answer the others.
  void ShortTimeouts() {
    for (std::uint32_t* t : {&Timing.Usb.FrontTransmissionMsec, &Timing.Usb.FrontRepeatDisableMsec,
                             &Timing.Usb.PwmdacBootloaderMsec, &Timing.Usb.PwmdacRebootMsec,
                             &Timing.Usb.PwmdacQueryMsec, &Timing.Usb.PwmdacWriteDataMsec}) {
      *t = 150;
    }
    SetUsbTimeouts(Timing.Usb);
  }

  // A chosen record and its image in the database folder.
  TVersionInfo Firmware(const std::string& version, const std::string& prefix,
                        const std::string& hex) {
    TVersionInfo record;
    record.SetVersion(version);
    record.SetFilenamePrefix(prefix);
    Folder.Write(record.FullFilename(), hex);
    return record;
  }

  // The board's version text at its record, as the board keeps it (low bytes up to a 0).
  std::string BoardVersion(std::uint32_t address) const {
    std::string text;
    const auto bytes = Module->PeekBoard(kPwmdacSpaceController, address, 32);
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; i += 2) text += char(bytes[i]);
    return text;
  }

  // A context over the job as it is now, with the images of its chosen records read.
  TUpdateContext Context() {
    ReadJobImages(Job);
    return TUpdateContext(State, Operator, Timing, Job);
  }
  std::shared_ptr<const TFirmwareImage> ReadImage(const std::string& name) const {
    return test::ReadImage(Job, name);
  }

  TDiagnosticCapture Diagnostics;  // first: the module's notes and the driver's time-outs
  TTempDir Folder;
  std::unique_ptr<TSimHidLibrary> Library;
  std::unique_ptr<TDriverUnit> Unit;
  std::unique_ptr<TKorvelUSBDriver> Driver;
  TSimModule* Module = nullptr;
  std::vector<TBoardCommand> Board;

  TPwmdacRecorder Operator;
  TEngineState State;
  TTimingProfile Timing = TTimingProfile::Quick();
  TUpdateJob Job;
};

}  // namespace digin::test
