// The update run behind "Update!" against the simulated module: a local database whose images
// are made at test time, Install boxes set as the operator would press them, the status-line
// texts and log lines of the run, and what the module holds afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "firmware/VersionArea.h"

namespace digin::test {

// The images of a run, by target.
struct TRunImages {
  THexRuns Controller, Dsp, Xmos, PwmdacController, PwmdacDsp;
};

// A controller image whose first application page already carries the bootloader's mark at
// bytes 6 and 7, as the signed page reads back: then the memory equals the image byte for byte.
inline std::vector<std::uint8_t> SignedPage(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> page = Pattern(size, seed);
  page[6] = 0x0D;
  page[7] = 0x60;
  return page;
}

// Small images: a few lines each, the board's as its sequence tests number their commands.
inline TRunImages SmallImages() {
  TRunImages images;
  images.Controller = {{0x1000, SignedPage(0x60, 0x31)}, {0x2000, Pattern(0x40, 0x5A)}};
  images.Dsp = {{0x10000, Pattern(0x60, 0x22)}};
  images.Xmos = {{0x0000, Pattern(0x60, 0x44)}};
  images.PwmdacController = {{0x0000, Pattern(40, 0x11)}};
  images.PwmdacDsp = {{0x18000, Pattern(48, 0x22)}};
  return images;
}

// Every version newer than the simulated module's.
inline TOffer NewOffer() {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  offer.Controller = "C002.01.000";
  offer.Dsp = "D002.01.000";
  offer.Xmos = "X002.01.000";
  offer.PwmdacController = "P002.01.000";
  offer.PwmdacDsp = "W002.01.000";
  return offer;
}

class UpdateRunTest : public WindowTest {
 protected:
  static constexpr bool kController = false;  // memory selectors
  static constexpr bool kFlash = true;

  // Starts the window in super-user mode (the operator sets the Install boxes) with no delay
  // between commands, as a module that answers at once allows.
  void StartForUpdate() { Start({"super", "DELAY", "0"}); }

  // The file name of an offered record, as the index's prefixes make it.
  static std::string ImageName(const std::string& version, const std::string& prefix) {
    TVersionInfo record;
    record.SetVersion(version);
    record.SetFilenamePrefix(prefix);
    return record.FullFilename();
  }
  std::filesystem::path DatabaseFolder(const std::string& model = "Rundamer") const {
    return Documents.Path() / "Selvaron" / model / "DigIn";
  }
  // The local database of a model: its index and the image of each offered processor.
  void WriteDatabase(const TOffer& offer, const TRunImages& images,
                     const std::string& model = "Rundamer") {
    WriteLocalIndex(offer, model);
    const auto image = [&](const std::string& version, const char* prefix, const THexRuns& runs) {
      if (!version.empty())
        WriteWholeFile(DatabaseFolder(model) / ImageName(version, prefix), HexText(runs));
    };
    image(offer.Controller, "DIGIN PIC", images.Controller);
    image(offer.Dsp, "DIGIN DSP", images.Dsp);
    image(offer.Xmos, "DIGIN XMOS", images.Xmos);
    image(offer.PwmdacController, "PWMDACPIC", images.PwmdacController);
    image(offer.PwmdacDsp, "PWMDACDSP", images.PwmdacDsp);
  }

  // Sets the Install boxes as the operator presses them (super-user mode).
  void Choose(bool pic, bool dsp, bool xmos, bool pwmdacPic = false, bool pwmdacDsp = false) {
    const std::pair<TCheckBox*, bool> wanted[] = {{&Form->cbPicInstall, pic},
                                                  {&Form->cbDspInstall, dsp},
                                                  {&Form->cbXmosInstall, xmos},
                                                  {&Form->cbPWMDACPicInstall, pwmdacPic},
                                                  {&Form->cbPWMDACDspInstall, pwmdacDsp}};
    for (const auto& [box, checked] : wanted) {
      if (box->IsChecked() != checked) {
        ASSERT_TRUE(box->Press());
      }
    }
    for (const auto& [box, checked] : wanted) ASSERT_EQ(box->IsChecked(), checked);
  }

  // Clicks "Update!" and returns when the run has ended, keeping the status-line texts it
  // showed (each change, as often as the queue is pumped).
  void RunUpdate() {
    SentAtClick = Library->Sent.size();
    LinesAtClick = Lines().size();
    DialogsAtClick = Display.Dialogs.size();
    StatusTexts.clear();
    // Every text the status line shows, however briefly: the view hears of each change.
    Display.OnModelChanged = [this] {
      const std::string& text = Form->lblDeviceStatus.Text();
      if (StatusTexts.empty() || StatusTexts.back() != text) StatusTexts.push_back(text);
      if (DuringRun) DuringRun();
    };
    const bool clicked = Form->bUpdate.Click();
    Display.OnModelChanged = nullptr;
    ASSERT_TRUE(clicked);
    ASSERT_EQ(Display.Dialogs.size(), DialogsAtClick + 1);
    EXPECT_FALSE(Form->UpdateStarted());
    EXPECT_FALSE(Form->LongOperationRunning());
    EXPECT_FALSE(Form->UpdateActive());
  }
  // A test's look at each change of the window during a run, as it happens.
  std::function<void()> DuringRun;
  // Waits for the versions that the verdict's countdown loads.
  void AwaitVersionLoad() {
    ASSERT_TRUE(PumpUntil(
        [&] {
          return LoadsSince(LinesAtClick) > 0 && !Form->LongOperationRunning() &&
                 !Form->pbCollectData.Visible();
        },
        10000));
    Settle();
  }
  std::size_t LoadsSince(std::size_t line) const {
    std::size_t loads = 0;
    for (std::size_t i = line; i < Lines().size(); ++i) {
      if (Lines()[i] == "Firmware versions loaded:" ||
          Lines()[i] == "failed to read firmware versions") {
        ++loads;
      }
    }
    return loads;
  }

  static bool VersionLoadLine(const std::string& line) {
    return line == "Firmware versions loaded:" || line == "failed to read firmware versions" ||
           (line.starts_with("- ") && line.find(" version: ") != std::string::npos);
  }
  // The version loads from the click to the verdict line: a successful run's final one only.
  std::size_t LoadsBeforeVerdict() const {
    std::size_t loads = 0;
    for (std::size_t i = LinesAtClick; i < Lines().size(); ++i) {
      const std::string& line = Lines()[i];
      if (line == "Update completed successfully" || line == "Update failed") break;
      if (line == "Firmware versions loaded:" || line == "failed to read firmware versions")
        ++loads;
    }
    return loads;
  }
  // After the last restart: only what a version load sends (the final load before the
  // verdict), nothing that changes the module.
  bool NothingWrittenAfterTheLastRestart() const {
    std::size_t last = 0;
    for (std::size_t i = SentAtClick; i < Library->Sent.size(); ++i)
      if (Library->Sent[i].Code() == dcResetDevice) last = i;
    if (last == 0) return false;
    for (std::size_t i = last + 1; i < Library->Sent.size(); ++i) {
      const std::uint8_t code = Library->Sent[i].Code();
      if (code != dcDeviceInfo && code != dcReadMemory && code != dcPwmdacRelay) return false;
    }
    return true;
  }

  // The run's log lines, from the click to its verdict line, without the attach and detach
  // lines of the module's restarts (a detach may be overtaken by the attach after it) and
  // without the lines of a version load (a successful run's final load; see LoadsBeforeVerdict).
  std::vector<std::string> RunLines() const {
    std::vector<std::string> out;
    for (std::size_t i = LinesAtClick; i < Lines().size(); ++i) {
      const std::string& line = Lines()[i];
      if (line.ends_with(" connected") || line.ends_with(" disconnected")) continue;
      if (VersionLoadLine(line)) continue;
      out.push_back(WithoutMsec(line));
      if (line == "Update completed successfully" || line == "Update failed") break;
    }
    return out;
  }
  bool RunLogged(const std::string& line) const {
    const auto lines = RunLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The verdict's text up to the run's own lines: a failure's guidance after them, behind an
  // empty line, is VerdictViewTest's.
  std::string RunVerdictInfo() const {
    const TShownDialog& shown = Display.Dialogs.back();
    const std::size_t at = shown.Caption == "Error" ? shown.Info.rfind("\r\r") : std::string::npos;
    return at == std::string::npos ? shown.Info : shown.Info.substr(0, at);
  }
  // The verdict's dialog, as "caption | title | text", with the run's own lines as its text.
  std::string Verdict() const {
    const TShownDialog& shown = Display.Dialogs.back();
    return shown.Caption + " | " + shown.Title + " | " + RunVerdictInfo();
  }
  // The whole of its text.
  std::string VerdictInfo() const { return Display.Dialogs.back().Info; }
  std::vector<TSentReport> SentSinceClick(std::uint8_t code) const {
    std::vector<TSentReport> out;
    for (std::size_t i = SentAtClick; i < Library->Sent.size(); ++i) {
      if (Library->Sent[i].Code() == code) out.push_back(Library->Sent[i]);
    }
    return out;
  }

  TSimModule& Sim() { return *Library->Module(); }
  // A version record of the module's version area, as its bytes.
  std::vector<std::uint8_t> Record(std::uint32_t offset) {
    return Sim().Peek(kController, VersionAreaAddress(offset), kVersionRecordSize);
  }
  // A version text of the PWM DAC board (low bytes of its 16-bit characters, up to a 0).
  std::string BoardVersion(std::uint32_t address) {
    std::string text;
    const auto bytes = Sim().PeekBoard(kPwmdacSpaceController, address, 32);
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; i += 2) text += char(bytes[i]);
    return text;
  }
  // Each run of the image lies in the memory as the image has it.
  bool ModuleHolds(bool selector, const THexRuns& image) {
    for (const auto& [address, bytes] : image) {
      if (Sim().Peek(selector, address, bytes.size()) != bytes) return false;
    }
    return true;
  }
  bool BoardHolds(std::uint8_t space, const THexRuns& image) {
    for (const auto& [address, bytes] : image) {
      if (Sim().PeekBoard(space, address, bytes.size()) != bytes) return false;
    }
    return true;
  }

  std::size_t SentAtClick = 0;
  std::size_t LinesAtClick = 0;
  std::size_t DialogsAtClick = 0;
  std::vector<std::string> StatusTexts;
};

}  // namespace digin::test
