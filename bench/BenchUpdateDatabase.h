// The local firmware database of the update benchmarks: a Rundamer's images of pattern bytes,
// every version newer than the simulated module's, and a display that answers every dialog.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "database/UpdateDatabase.h"
#include "firmware/DeviceVersion.h"
#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "platform/MainThread.h"
#include "ui/model/MainForm.h"
#include "update/TimingProfile.h"

namespace digin::bench {

constexpr std::uint32_t kKiB = 1024;

// One image of the run: where it lies, how big it is, its record.
struct TImage {
  const char* Section;
  const char* Prefix;
  const char* Version;
  std::uint32_t Address;
  std::uint32_t Bytes;
  bool SignedFirstPage;  // the controller's
};

// Every version newer than the simulated module's; the DSP image fills the DSP's whole range.
constexpr TImage kImages[] = {
    {"PIC_FIRMWARE", "BENCH PIC", "C002.01.000", 0x1000, 16 * kKiB, true},
    {"DSP_FIRMWARE", "BENCH DSP", "D002.01.000", 0x10000, 448 * kKiB, false},
    {"XMOS_FIRMWARE", "BENCH XMOS", "X002.01.000", 0x0000, 64 * kKiB, false},
    {"PWMDAC_PIC_FIRMWARE", "BENCH PWMDACPIC", "P002.01.000", 0x0000, 16 * kKiB, false},
    {"PWMDAC_DSP_FIRMWARE", "BENCH PWMDACDSP", "W002.01.000", 0x10000, 32 * kKiB, false},
};

class TQuietDisplay : public TOperatorDisplay {
 public:
  TModalResult ShowModalDialog(TFrmMessageDialog& dialog) override {
    Last = dialog.LblInfo.Text();
    dialog.bOk.Click();
    return dialog.ModalResult;
  }
  std::optional<std::string> OpenFileDialog(const TFileDialog&) override { return {}; }
  std::optional<std::string> SaveFileDialog(const TFileDialog&) override { return {}; }
  void ShowAbout(TAboutForm&) override {}
  bool OpenWithShell(const std::string&, std::function<void()>) override { return true; }
  std::string Last;
};

// An image of pattern bytes as a HEX file of 16-byte lines; a controller image's first
// application page carries the bootloader's mark already, as a signed page reads back.
inline void WriteImage(const std::string& path, const TImage& image) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  std::uint32_t block = ~0u;
  std::uint8_t data[16];
  for (std::uint32_t at = 0; at < image.Bytes; at += sizeof data) {
    const std::uint32_t a = image.Address + at;
    line.clear();
    if (a >> 16 != block) {
      block = a >> 16;
      const std::uint8_t value[] = {std::uint8_t(block >> 8), std::uint8_t(block)};
      WriteHexRecord(line, kHexExtendedLinearAddress, 0, value);
    }
    for (std::uint32_t i = 0; i < sizeof data; ++i) data[i] = std::uint8_t((a + i) * 7 + 3);
    if (image.SignedFirstPage && a == image.Address) {
      data[6] = 0x0D;
      data[7] = 0x60;
    }
    WriteHexRecord(line, kHexData, std::uint16_t(a), data);
    out << line;
  }
  line.clear();
  WriteHexRecord(line, kHexEndOfFile, 0, {});
  out << line;
}

// The local database of a Rundamer below the documents folder.
inline void WriteDatabase(const std::string& documents) {
  const std::filesystem::path folder =
      std::filesystem::path(documents) / "Selvaron" / "Rundamer" / "DigIn";
  std::filesystem::create_directories(folder);
  std::string index = "[PROGRAMMER]\r\nVersion=2,007\r\n[DIGIN_UPDATE]\r\nVersion=B002.01.000\r\n";
  for (const TImage& image : kImages) {
    index += std::string("[") + image.Section + "]\r\nVersion=" + image.Version +
             "\r\nFilenamePrefix=" + image.Prefix + "\r\n";
    TVersionInfo record;
    record.SetVersion(image.Version);
    record.SetFilenamePrefix(image.Prefix);
    WriteImage((folder / record.FullFilename()).string(), image);
  }
  std::ofstream(folder / kIndexFileName, std::ios::binary) << index;
}

// Waits until the window has loaded the attached module's versions and nothing runs any
// more; false (and a line saying so) when that takes longer than the countdown and 10 s.
inline bool AwaitVersionsLoaded(const TfrmMain& form, const TTimingProfile& timing) {
  const auto loaded = [&] {
    for (const std::string& line : form.mmLog.Lines())
      if (line == "Firmware versions loaded:") return true;
    return false;
  };
  if (!PumpUntil([&] { return loaded() && !form.LongOperationRunning(); },
                 timing.CollectDataMsec + 10000)) {
    std::printf("the module's versions were not loaded\n");
    return false;
  }
  PumpFor(50);
  return true;
}

}  // namespace digin::bench
