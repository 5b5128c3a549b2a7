// The update run behind "Update!" against the simulated module: a local database whose images
// are made at test time, Install boxes set as the operator would press them, the status-line
// texts and log lines of the run, and what the module holds afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "firmware/VersionArea.h"
#include "support/ModuleMemory.h"
#include "support/RunLog.h"

namespace digin::test {

class UpdateRunTest : public WindowTest {
 protected:
  static constexpr bool kController = false;  // memory selectors
  static constexpr bool kFlash = true;

  // Starts the window in super-user mode (the operator sets the Install boxes) with no delay
  // between commands, as a module that answers at once allows.
  void StartForUpdate() { Start({"super", "DELAY", "0"}); }

  std::filesystem::path DatabaseFolder(const std::string& model = "Rundamer") const {
    return DatabaseFolderIn(Documents.Path(), model);
  }
  void WriteDatabase(const TOffer& offer, const TRunImages& images,
                     const std::string& model = "Rundamer") {
    WriteDatabaseIn(Documents.Path(), offer, images, model);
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
  std::size_t LoadsSince(std::size_t line) const { return LoadsFrom(Lines(), line); }
  // The version loads from the click to the verdict line: a successful run's final one only.
  std::size_t LoadsBeforeVerdict() const { return LoadsBeforeVerdictFrom(Lines(), LinesAtClick); }
  bool NothingWrittenAfterTheLastRestart() const {
    return NothingWrittenAfterLastRestart(Library->Sent, SentAtClick);
  }
  // The run's log lines, from the click to its verdict line (see RunLinesFrom).
  std::vector<std::string> RunLines() const { return RunLinesFrom(Lines(), LinesAtClick); }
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
    return SentFrom(Library->Sent, SentAtClick, code);
  }

  TSimModule& Sim() { return *Library->Module(); }
  std::vector<std::uint8_t> Record(std::uint32_t offset) { return VersionRecordOf(Sim(), offset); }
  std::string BoardVersion(std::uint32_t address) { return BoardVersionOf(Sim(), address); }
  bool ModuleHolds(bool selector, const THexRuns& image) {
    return MemoryHolds(Sim(), selector, image);
  }
  bool BoardHolds(std::uint8_t space, const THexRuns& image) {
    return BoardMemoryHolds(Sim(), space, image);
  }

  std::size_t SentAtClick = 0;
  std::size_t LinesAtClick = 0;
  std::size_t DialogsAtClick = 0;
  std::vector<std::string> StatusTexts;
};

}  // namespace digin::test
