// The window's model against a simulated module in this process, behind the real driver, with
// the quick timing profile, a temporary documents folder, a local firmware database written by
// the test, and a display that records what it was asked to show and answers as scripted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../update/TracingSimHidLibrary.h"
#include "database/UpdateDatabase.h"
#include "driver/KorvelDriver.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "support/DiagnosticCapture.h"
#include "support/TempDir.h"
#include "ui/model/MainForm.h"

namespace digin::test {

// One dialog as the display was asked to show it.
struct TShownDialog {
  std::string Caption;
  std::string Title;
  std::string Info;
  std::vector<std::string> Buttons;  // the visible ones, left to right as placed
  int OkX = 0;
  TTextAlign Align = TTextAlign::Center;
  std::string Text() const { return Caption + " | " + Title + " | " + Info; }
};

class TTestDisplay : public TOperatorDisplay {
 public:
  TModalResult ShowModalDialog(TFrmMessageDialog& dialog) override {
    TShownDialog shown{dialog.Caption, dialog.lblTitle.Text(), dialog.LblInfo.Text(), {},
                       dialog.bOk.X(), dialog.InfoAlign};
    for (TButton* b : {&dialog.bOk, &dialog.bNo, &dialog.bCancel})
      if (b->Visible()) shown.Buttons.push_back(b->Text());
    Dialogs.push_back(shown);
    // The operator presses the scripted button (the first visible one by default).
    TModalResult answer = Answers.empty() ? TModalResult::Yes : Answers.front();
    if (!Answers.empty()) Answers.pop_front();
    TButton& pressed = answer == TModalResult::No       ? dialog.bNo
                       : answer == TModalResult::Cancel ? dialog.bCancel
                                                        : dialog.bOk;
    pressed.Click();
    return dialog.ModalResult;
  }
  std::optional<std::string> OpenFileDialog(const TFileDialog& dialog) override {
    FileDialogs.push_back(dialog);
    return OpenFile;
  }
  std::optional<std::string> SaveFileDialog(const TFileDialog& dialog) override {
    FileDialogs.push_back(dialog);
    return SaveFile;
  }
  void ShowAbout(TAboutForm& about) override {
    AboutShown.push_back({about.lblSoftwareVersion.Text(), about.LblNewVersionAvailable.Visible()
                                                               ? about.LblNewVersionAvailable.Text()
                                                               : std::string()});
    if (ClickUrlInAbout) about.lblUrlClick();
    about.bClose.Click();
  }
  void OpenWithShell(const std::string& Target) override { Opened.push_back(Target); }
  void ModelChanged() override { ++Changes; }
  void CloseWindow() override { ++CloseRequests; }

  std::vector<std::string> DialogTexts() const {
    std::vector<std::string> out;
    for (const TShownDialog& d : Dialogs) out.push_back(d.Text());
    return out;
  }

  std::vector<TShownDialog> Dialogs;
  std::deque<TModalResult> Answers;
  std::vector<TFileDialog> FileDialogs;
  std::optional<std::string> OpenFile;
  std::optional<std::string> SaveFile;
  struct TAboutShown {
    std::string Version;
    std::string NewVersion;  // empty while hidden
  };
  std::vector<TAboutShown> AboutShown;
  bool ClickUrlInAbout = false;
  std::vector<std::string> Opened;
  int Changes = 0;
  int CloseRequests = 0;
};

// The offered versions of a local index, by section; empty leaves a record out.
struct TOffer {
  std::string Bundle = "B001.00.000";
  std::string Controller = "C001.00.000";
  std::string Dsp = "D001.00.000";
  std::string Xmos = "X001.00.000";
  std::string PwmdacController = "P001.00.000";
  std::string PwmdacDsp = "W001.00.000";
  std::string BundleInfoTitle;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    Settings.UpdateServerAddress = "https://127.0.0.1:9/";  // nothing listens: offline
    Settings.ConnectTimeoutMs = 2000;
    Ui.SuperUserAccessWord = "super";
    Ui.MakerWebAddress = "https://maker.example/";
    Unit = std::make_unique<TDriverUnit>();
    Library = std::make_unique<TTracingSimHidLibrary>();
  }
  void TearDown() override {
    Form.reset();
    ClearMainThreadQueue();
    Unit.reset();
    Library.reset();
    ClearMainThreadQueue();
    GlobalKrvLog.CloseLog();
  }

  // Builds the window with these words on its command line; the idle moment has not come yet.
  void Create(TArguments arguments = {}) {
    Form = std::make_unique<TfrmMain>(TMainFormSetup{
        *Library, Display, std::move(arguments), Documents.Path().string(), Settings, Timing, Ui});
  }
  // Builds it and lets the start-up end (the first idle moment).
  void Start(TArguments arguments = {}) {
    Create(std::move(arguments));
    ASSERT_TRUE(PumpUntil([&] { return !Form->AppIsBooting(); }, 5000));
  }

  // A module that answers at once; a Rundamer with its board by default.
  static TSimModuleConfig Module(std::string serial = "DGN20001") {
    TSimModuleConfig config;
    config.Timing = TSimTiming::Instant();
    config.SerialNumber = std::move(serial);
    return config;
  }
  // Plugs the module in and waits until its versions are loaded and shown.
  void Plug(TSimModuleConfig config = Module()) {
    const std::size_t loads = Count("Firmware versions loaded:") + Count("failed to read");
    Library->Plug(std::move(config));
    ASSERT_TRUE(PumpUntil(
        [&] {
          return Count("Firmware versions loaded:") + Count("failed to read") > loads &&
                 !Form->LongOperationRunning();
        },
        10000));
    Settle();
  }
  // Lets posted work run until nothing is left to do.
  void Settle() {
    PumpUntil([] { return !ProcessMessages(); }, 2000);
  }

  // The local index of a model's database folder.
  void WriteLocalIndex(const TOffer& offer, const std::string& model = "Rundamer") {
    const std::filesystem::path folder = Documents.Path() / "Selvaron" / model / "DigIn";
    std::filesystem::create_directories(folder);
    std::string text = "[PROGRAMMER]\r\nVersion=2,007\r\n";
    const auto section = [&](const char* name, const std::string& version, const char* prefix) {
      if (version.empty()) return;
      text += std::string("[") + name + "]\r\nVersion=" + version + "\r\n";
      if (prefix) text += std::string("FilenamePrefix=") + prefix + "\r\n";
    };
    section("DIGIN_UPDATE", offer.Bundle, nullptr);
    if (!offer.BundleInfoTitle.empty()) text += "InfoTitle=" + offer.BundleInfoTitle + "\r\n";
    section("PIC_FIRMWARE", offer.Controller, "DIGIN PIC");
    section("DSP_FIRMWARE", offer.Dsp, "DIGIN DSP");
    section("XMOS_FIRMWARE", offer.Xmos, "DIGIN XMOS");
    section("PWMDAC_PIC_FIRMWARE", offer.PwmdacController, "PWMDACPIC");
    section("PWMDAC_DSP_FIRMWARE", offer.PwmdacDsp, "PWMDACDSP");
    WriteWholeFile(folder / kIndexFileName, text);
  }

  std::vector<TSentReport> SentWithCode(std::uint8_t code) const {
    std::vector<TSentReport> out;
    for (const TSentReport& r : Library->Sent)
      if (r.Code() == code) out.push_back(r);
    return out;
  }

  // Log lines of the window (the log view), and how many contain a text.
  const std::vector<std::string>& Lines() const { return Form->mmLog.Lines(); }
  std::size_t Count(const std::string& text) const {
    if (!Form) return 0;
    return static_cast<std::size_t>(std::count_if(Lines().begin(), Lines().end(), [&](auto& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  TTempDir Documents;
  TDatabaseSettings Settings;
  TUiSettings Ui;
  TTimingProfile Timing = TTimingProfile::Quick();
  TTestDisplay Display;
  TDiagnosticCapture Diagnostics;
  std::unique_ptr<TDriverUnit> Unit;
  std::unique_ptr<TTracingSimHidLibrary> Library;
  std::unique_ptr<TfrmMain> Form;
};

}  // namespace digin::test
