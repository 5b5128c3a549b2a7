// Any HEX file read as an image, checked for a target and put through the program and verify
// passes, of the module's controller, of its flash (DSP and XMOS) or of the PWM DAC board's
// controller or DSP, against a simulated module that answers at once, behind the real driver.
// An image the check takes must pass both passes; a pass pair that reports success must leave
// the memory holding the file's data, byte for byte; a failure may leave anything.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "driver/CommandFraming.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexRecordWalk.h"
#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "support/TestKit.h"
#include "update/HexPass.h"
#include "update/PreflightCheck.h"
#include "update/PwmdacSequence.h"
#include "update/TimingProfile.h"
#include "update/UpdateContext.h"

using namespace digin;

namespace {

enum class TTarget : std::uint8_t { Controller, Flash, PwmdacController, PwmdacDsp };

// The addresses that the passes' commands carry: three bytes.
constexpr std::uint32_t kLastCarriedAddress = 0xFFFFFF;
constexpr std::uint32_t kControllerLastAddress = 0xFFFF;
constexpr std::uint32_t kFirstPageStart = 0x1000;

constexpr std::uint32_t kTimeoutMsec = 100;

// One module in its bootloader, with its board in the board's bootloader, and the driver on
// it: set up once, as starting them costs far more than a pass.
struct TBench {
  TBench() {
    BindMainThread();
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    config.StartInBootloader = true;
    // The module answers at once or not at all: a long time-out only slows the campaign.
    test::SetCommandTimeouts(Timing.Usb, kTimeoutMsec);
    test::THarnessOptions options;
    options.Timeouts = Timing.Usb;
    options.Trace = false;  // a campaign sends millions of reports
    FuzzCheck(Rig.Start({config}, options), "module attached");
    Module = &Rig.Module();
    TEngineState state;
    test::TRecordingOperator op;
    TUpdateContext context(state, op, Timing, Job());
    FuzzCheck(PreparePwmdac(context), "board in its bootloader");
  }
  TUpdateJob Job() const {
    TUpdateJob job;
    job.Model = TSelvaronDevice::mdRundamer;
    job.DatabaseFolder = "/proc/self/fd/";
    return job;
  }
  // The module's flash memories erased again: a flash pass only clears bits.
  void Erase() {
    Module->Load(TSimMemoryKind::smController, 0,
                 std::vector<std::uint8_t>(kControllerFlashSize, kErasedByte));
    Module->Load(TSimMemoryKind::smFirmwareFlash, 0,
                 std::vector<std::uint8_t>(kFlashRegionSize * kFlashRegionCount, kErasedByte));
  }

  TTimingProfile Timing = TTimingProfile::Quick();
  test::TSimHarness Rig{false};
  TSimModule* Module = nullptr;
};

// The file's data by address, the last record at an address winning, as programming leaves
// it; empty when a record is bad (no pass may then succeed).
std::optional<std::map<std::uint32_t, std::uint8_t>> FileData(const std::string& path) {
  THexRecordWalk walk;
  FuzzCheck(walk.Open(path), "open the file");
  std::map<std::uint32_t, std::uint8_t> data;
  THexRecord record;
  while (walk.Next(record)) {
    if (!record.ChecksumOk) return std::nullopt;
    if (record.Type != kHexData) continue;
    for (std::size_t i = 0; i < record.Data.size(); ++i) {
      data[record.Address + static_cast<std::uint32_t>(i)] = record.Data[i];
    }
  }
  if (walk.ReadFailed()) return std::nullopt;
  return data;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text with the last byte of every line that is a colon and pairs of hex digits set to
// the checksum of the bytes before it; other lines as they are.
std::string WithChecksumsMended(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(text);
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::size_t last = end;
    while (last > start && (out[last - 1] == '\r' || out[last - 1] == ' ')) --last;
    const std::size_t digits = last - start - 1;
    if (last > start && out[start] == ':' && digits >= 4 && digits % 2 == 0) {
      std::uint8_t sum = 0;
      bool hex = true;
      for (std::size_t at = start + 1; at + 2 < last && hex; at += 2) {
        const int high = HexDigit(out[at]), low = HexDigit(out[at + 1]);
        hex = high >= 0 && low >= 0;
        sum = static_cast<std::uint8_t>(sum + (high << 4 | low));
      }
      if (hex) {
        const auto checksum = static_cast<std::uint8_t>(-sum);
        out[last - 2] = kDigits[checksum >> 4];
        out[last - 1] = kDigits[checksum & 0xF];
      }
    }
    start = end + 1;
  }
  return out;
}

std::uint8_t Byte(const std::vector<std::uint8_t>& bytes) {
  return bytes.empty() ? kErasedByte : bytes.front();
}

void CheckModuleMemory(const TBench& bench, const TEngineState& state, bool flash,
                       const std::map<std::uint32_t, std::uint8_t>& data) {
  for (const auto& [address, byte] : data) {
    if (!flash && address > kControllerLastAddress) continue;  // not the bootloader's to write
    FuzzCheck(address <= kLastCarriedAddress, "success with data beyond a command's address");
    const std::uint8_t held = Byte(bench.Module->Peek(flash, address, 1));
    if (!flash && address >= kFirstPageStart &&
        address < kFirstPageStart + kFirstApplicationPageSize) {
      // Held back for the signing: erased in the flash, kept for the signing step.
      FuzzCheck(held == kErasedByte, "the first application page stays erased");
      FuzzCheck(state.FFirstApplicationFlashPage[address - kFirstPageStart] == byte,
                "the first application page kept for the signing");
      continue;
    }
    FuzzCheck(held == byte, "memory equals the file's data after a successful pass");
  }
}

void CheckBoardMemory(const TBench& bench, std::uint8_t space,
                      const std::map<std::uint32_t, std::uint8_t>& data) {
  for (const auto& [address, byte] : data) {
    FuzzCheck(address <= kLastCarriedAddress, "success with data beyond a command's address");
    FuzzCheck(Byte(bench.Module->PeekBoard(space, address, 1)) == byte,
              "board memory equals the file's data after a successful pass");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TBench bench;
  static TFuzzFile file;
  const TScopedDiagnosticSink quiet([](std::string_view) {});  // every refusal is a note
  TFuzzInput input(data, size);
  const std::uint8_t shape = input.Byte();
  const auto target = static_cast<TTarget>(shape % 4);
  // Mostly with every line's checksum made right, so that mutations reach the passes rather
  // than stop at the first record.
  file.Write(shape & 4 ? std::string(input.Rest()) : WithChecksumsMended(input.Rest()));
  const std::string name = file.Path().substr(file.Path().rfind('/') + 1);

  TFirmwareImage image;
  TImageFault fault;
  if (!ReadFirmwareImage(file.Path(), name, image, fault)) return 0;  // a damaged record
  const auto expected = FileData(file.Path());
  FuzzCheck(expected.has_value(), "an image read from a file with a bad record");
  TImageTarget checked = TImageTarget::Controller;
  switch (target) {
    case TTarget::Controller:
      break;
    case TTarget::Flash:
      checked = shape & 8 ? TImageTarget::Dsp : TImageTarget::Xmos;
      break;
    case TTarget::PwmdacController:
      checked = TImageTarget::PwmdacController;
      break;
    case TTarget::PwmdacDsp:
      checked = TImageTarget::PwmdacDsp;
      break;
  }
  const bool taken = CheckImageRules(image, checked).Ok;

  bench.Erase();
  TEngineState state;
  test::TRecordingOperator op;
  TUpdateContext context(state, op, bench.Timing, bench.Job());
  bool passed = false;
  switch (target) {
    case TTarget::Controller:
    case TTarget::Flash: {
      const bool flash = target == TTarget::Flash;
      passed = ProgramHexFile(context, flash, image, true) &&
               ProgramHexFile(context, flash, image, false);
      FuzzCheck(passed || !taken, "an image the check took failed a pass");
      if (!passed) return 0;
      CheckModuleMemory(bench, state, flash, *expected);
      break;
    }
    case TTarget::PwmdacController:
    case TTarget::PwmdacDsp: {
      const bool controller = target == TTarget::PwmdacController;
      const TPwmdacPart part = controller ? TPwmdacPart::Controller : TPwmdacPart::Dsp;
      passed = ProgramPwmdacHexFile(context, part, image, true) &&
               ProgramPwmdacHexFile(context, part, image, false);
      FuzzCheck(passed || !taken, "an image the check took failed a pass");
      if (!passed) return 0;
      CheckBoardMemory(bench, controller ? kPwmdacSpaceController : kPwmdacSpaceDsp, *expected);
      break;
    }
  }
  return 0;
}
