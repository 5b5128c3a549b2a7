// The update sequences as the update engine drives them, command by command, against the
// simulated module through the real driver: a whole update of the default module goes
// through, and every injected fault stops the sequence at the step that detects it.
#include <gtest/gtest.h>

#include <map>

#include "SimHarness.h"
#include "firmware/VersionArea.h"
#include "platform/MainThread.h"
#include "support/TempDir.h"
#include "update/PwmdacFixture.h"
#include "update/PwmdacSequence.h"

namespace digin {
namespace {

using TRuns = std::map<std::uint32_t, std::vector<std::uint8_t>>;  // address -> bytes

constexpr std::size_t kBlock = 48;  // bytes per write or read of the programming passes

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Version text of a device field: ends before the first 0x00 or 0xFF.
std::string FieldText(const TOperandArray& bytes, std::size_t first, std::size_t length) {
  std::string text;
  for (std::size_t i = first; i < first + length && bytes[i] != 0x00 && bytes[i] != 0xFF; ++i) {
    text += static_cast<char>(bytes[i]);
  }
  return text;
}

struct TDeviceVersions {
  int Short = -1;
  std::string Bundle, Controller, ControllerPrefix, Dsp, DspPrefix, Xmos, XmosPrefix;
};

class SimUpdateSequenceTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> options) {
    h = std::make_unique<TSimHarness>(TSimBackend::InProcess, std::move(options));
    ASSERT_TRUE(h->Ready()) << h->Error();
  }

  // The version area read as the status display reads it; false when a record read failed.
  bool ReadDeviceVersions(TDeviceVersions& v) {
    TOperandArray bundle(kBundleReadSize), record(kVersionRecordSize);
    if (UsbReadMemory(false, VersionAreaAddress(kBundleReadOffset), kBundleReadSize, bundle,
                      text)) {
      v.Short = bundle[0];
      v.Bundle = FieldText(bundle, 1, kVersionTextSize);
    }
    std::pair<std::string*, std::string*> fields[] = {
        {&v.Controller, &v.ControllerPrefix}, {&v.Dsp, &v.DspPrefix}, {&v.Xmos, &v.XmosPrefix}};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (!UsbReadMemory(false, VersionAreaAddress(kProcessorRecordOffsets[i]), kVersionRecordSize,
                         record, text)) {
        return false;
      }
      *fields[i].first = FieldText(record, 0, kVersionTextSize);
      *fields[i].second = FieldText(record, kVersionTextSize, kFilenamePrefixSize);
    }
    return true;
  }
  // A version record (or the bundle text alone), written and read back.
  bool WriteVersionRecord(std::uint32_t offset, const std::string& version,
                          const std::string& prefix, bool erase,
                          std::size_t size = kVersionRecordSize) {
    TOperandArray bytes(kVersionRecordSize, 0);
    if (erase) {
      const TVersionRecordBytes erased = ErasedVersionRecord();
      bytes.assign(erased.begin(), erased.end());
    } else {
      std::copy(version.begin(), version.end(), bytes.begin());
      std::copy(prefix.begin(), prefix.end(), bytes.begin() + kVersionTextSize);
    }
    TDeviceVersions ignored;
    return UsbWriteMemory(false, VersionAreaAddress(offset), static_cast<std::uint8_t>(size), bytes,
                          text) &&
           ReadDeviceVersions(ignored);
  }

  // The program pass: 48-byte blocks, each run of addresses ended by a write-complete.
  bool Program(bool selector, const TRuns& runs) {
    for (const auto& [address, bytes] : runs) {
      for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, bytes.size() - at);
        TOperandArray block(bytes.begin() + at, bytes.begin() + at + n);
        if (!UsbWriteMemory(selector, address + at, static_cast<std::uint8_t>(n), block, text)) {
          return false;
        }
      }
      if (!UsbWriteComplete(text)) return false;
    }
    return true;
  }
  bool Verify(bool selector, const TRuns& runs) {
    for (const auto& [address, bytes] : runs) {
      for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, bytes.size() - at);
        TOperandArray read(n);
        if (!UsbReadMemory(selector, address + at, static_cast<std::uint8_t>(n), read, text) ||
            !std::equal(read.begin(), read.end(), bytes.begin() + at)) {
          return false;
        }
      }
    }
    return true;
  }

  // The controller sequence on a module that runs its bootloader; "" or the failed step.
  std::string UpdateController(const TRuns& image, const std::string& version) {
    if (!WriteVersionRecord(kControllerRecordOffset, "", "", true)) return "erase version";
    if (!UsbEraseApplication(text)) return "erase";
    // The first application page is held back (0xFF) until the signing.
    TRuns held = image;
    TOperandArray page(32, 0xFF);
    for (auto& [address, bytes] : held) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (address + i >= 0x1000 && address + i < 0x1020) {
          page[(address + i) & 0x1F] = bytes[i];
          bytes[i] = 0xFF;
        }
      }
    }
    if (!Program(false, held)) return "program";
    if (!Verify(false, held)) return "verify";
    TOperandArray signedPage(32);
    if (!UsbSignApplication(0, 0x1000, 0, nullptr, text) ||
        !UsbSignApplication(1, 0, 32, &page, text) || !UsbSignApplication(2, 0, 0, nullptr, text) ||
        !UsbReadMemory(false, 0x1000, 32, signedPage, text)) {
      return "sign";
    }
    for (std::size_t i = 0; i < 32; ++i) {
      const bool ok = i == 6               ? signedPage[i] == 0x0D
                      : i == 7             ? signedPage[i] == 0x60
                      : i == 22 || i == 23 ? true
                                           : signedPage[i] == page[i];
      if (!ok) return "sign";
    }
    if (!WriteVersionRecord(kControllerRecordOffset, version, "DIGIN PIC", false))
      return "write version";
    return "";
  }

  // DSP (regions 1-7) and XMOS (region 0) in the firmware flash.
  std::string UpdateFlashImage(std::uint32_t offset, std::initializer_list<std::uint8_t> regions,
                               const TRuns& image, const std::string& version) {
    if (!WriteVersionRecord(offset, "", "", true)) return "erase version";
    for (std::uint8_t region : regions) {
      if (!UsbEraseFlashRegion(region, text)) return "erase";
    }
    if (!Program(true, image)) return "program";
    if (!Verify(true, image)) return "verify";
    if (!WriteVersionRecord(offset, version, "DIGIN FLASH", false)) return "write version";
    return "";
  }

  // The board's part of the run as the engine runs it, both parts chosen, from HEX files of
  // the runs; "" or the step that failed.
  std::string UpdateBoard(const TRuns& controller, const TRuns& dsp) {
    const test::TTempDir folder;
    TUpdateJob job;
    job.Model = TSelvaronDevice::mdRundamer;
    job.DatabaseFolder = folder.Path().string() + "/";
    auto firmware = [&](const std::string& version, const std::string& prefix, const TRuns& runs) {
      TVersionInfo record;
      record.SetVersion(version);
      record.SetFilenamePrefix(prefix);
      std::string hex;
      for (const auto& [address, bytes] : runs) hex += test::HexImage(address, bytes);
      folder.Write(record.FullFilename(), hex);
      return record;
    };
    job.FUsePWMDACPicUpdateInfo = firmware("P002.01.000", "PWMDAC PIC", controller);
    job.FUsePWMDACDSPUpdateInfo = firmware("W002.01.000", "PWMDAC DSP", dsp);
    job.FUpdatePWMDACPicChecked = job.FUpdatePWMDACDspChecked = true;
    TUpdateState state;
    state.FUpdateActive = true;
    test::TPwmdacRecorder recorder;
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
      default:
        return "erase version";
    }
  }

  // Restarts and waits for the module to show itself again under that name.
  bool Restart(bool toBootloader, const std::string& name) {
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
    h->StatusReports.clear();
    return UsbDeviceInfo(text) && PumpUntil([&] { return !h->StatusReports.empty(); }, 2000) &&
           h->StatusReports.back().Groups[5].Flag != 0;
  }

  const TRuns kController{{0x0FF0, Pattern(0xD0, 0x11)}, {0x2000, Pattern(20, 0x5A)}};
  const TRuns kDsp{{0x10000, Pattern(100, 0x22)}, {0x7FFF0, Pattern(16, 0x33)}};
  const TRuns kXmos{{0x0000, Pattern(64, 0x44)}};
  const TRuns kBoardController{{0x0000, Pattern(40, 0x55)}, {0x1E1A0 - 0x100, Pattern(16, 1)}};
  const TRuns kBoardDsp{{0x8000, Pattern(48, 0x66)}};

  std::unique_ptr<TSimHarness> h;
  std::string text;
};

TEST_F(SimUpdateSequenceTest, DefaultModuleReadsAsDocumented) {
  Start({});
  TDeviceVersions v;
  ASSERT_TRUE(ReadDeviceVersions(v));
  EXPECT_EQ(v.Short, 1);
  EXPECT_EQ(v.Bundle, "B001.00.000");
  EXPECT_EQ(v.Controller, "C001.00.000");
  EXPECT_EQ(v.ControllerPrefix, "DIGIN PIC");
  EXPECT_EQ(v.Dsp, "D001.00.000");
  EXPECT_EQ(v.DspPrefix, "DIGIN DSP");
  EXPECT_EQ(v.Xmos, "X001.00.000");
  EXPECT_EQ(v.XmosPrefix, "DIGIN XMOS");
  ASSERT_TRUE(UsbFrontTransmission(false, text)) << text;
  TPWMDACActive mode = TPWMDACActive::pwmNone;
  ASSERT_TRUE(UsbPwmdacMode(mode, text));
  EXPECT_EQ(mode, TPWMDACActive::pwmApplication);
  ASSERT_TRUE(UsbPwmdacVersion(1, text));
  EXPECT_EQ(text, "P001.00.000");
  ASSERT_TRUE(UsbPwmdacVersion(2, text));
  EXPECT_EQ(text, "W001.00.000");
  EXPECT_TRUE(UsbFrontTransmission(true, text)) << text;
}

TEST_F(SimUpdateSequenceTest, WholeUpdateOfTheDefaultModule) {
  Start({});
  ASSERT_FALSE(BootloaderRunning());
  ASSERT_TRUE(Restart(true, "Selvaron DIGIN Bootloader"));
  ASSERT_TRUE(BootloaderRunning());
  EXPECT_EQ(UpdateController(kController, "C002.01.000"), "");
  ASSERT_TRUE(Restart(false, "Selvaron DIGIN"));
  ASSERT_FALSE(BootloaderRunning());  // the signed application starts

  EXPECT_EQ(UpdateFlashImage(kDspRecordOffset, {1, 2, 3, 4, 5, 6, 7}, kDsp, "D002.01.000"), "");
  EXPECT_EQ(UpdateFlashImage(kXmosRecordOffset, {0}, kXmos, "X002.01.000"), "");
  ASSERT_TRUE(WriteVersionRecord(kBundleTextOffset, "B002.01.000", "", false, kVersionTextSize));
  ASSERT_TRUE(
      UsbWriteMemory(false, VersionAreaAddress(kShortVersionOffset), 1, TOperandArray{2}, text));
  ASSERT_TRUE(Restart(false, "Selvaron DIGIN"));

  EXPECT_EQ(UpdateBoard(kBoardController, kBoardDsp), "");

  TDeviceVersions v;
  ASSERT_TRUE(ReadDeviceVersions(v));
  EXPECT_EQ(v.Short, 2);
  EXPECT_EQ(v.Bundle, "B002.01.000");
  EXPECT_EQ(v.Controller, "C002.01.000");
  EXPECT_EQ(v.Dsp, "D002.01.000");
  EXPECT_EQ(v.Xmos, "X002.01.000");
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + (c.options.size() > 1 ? c.options[1] : ""));
    std::vector<std::string> options = c.options;
    // The board's cases run with the application, whose front transmission is active.
    if (c.sequence == sqController) options.push_back("--bootloader");
    Start(options);
    h->InProcess()->Module()->Load(TSimMemoryKind::smFirmwareFlash, 0x10000,
                                   std::vector<std::uint8_t>(16, 0x00));
    std::string failed;
    switch (c.sequence) {
      case sqController:
        failed = UpdateController(kController, "C002.01.000");
        break;
      case sqDsp:
        failed = UpdateFlashImage(kDspRecordOffset, {1, 2, 3, 4, 5, 6, 7}, kDsp, "D002.01.000");
        break;
      case sqXmos:
        failed = UpdateFlashImage(kXmosRecordOffset, {0}, kXmos, "X002.01.000");
        break;
      case sqBoard:
        failed = UpdateBoard(kBoardController, kBoardDsp);
        break;
    }
    EXPECT_EQ(failed, c.failedStep);
  }
}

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
