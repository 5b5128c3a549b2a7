// The window's model against a simulated module in this process (the test kit's harness, the
// window making its own driver), with the quick timing profile, a temporary documents folder, a
// local firmware database written by the test, and a display that records what it was asked to show
// and answers as scripted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/UpdateDatabase.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "support/FirmwareOffer.h"
#include "support/TestKit.h"
#include "ui/model/AccessWord.h"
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
    // What happens while the dialog is open (a module plugged in meanwhile), once.
    if (WhileModal) std::exchange(WhileModal, nullptr)();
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
  bool OpenWithShell(const std::string& Target, std::function<void()> Failed) override {
    Opened.push_back(Target);
    if (OpenerFails && Failed) Failed();  // as the opener's failure arrives, later
    return OpenerThere;
  }
  void ModelChanged() override {
    ++Changes;
    if (OnModelChanged) OnModelChanged();
  }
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
  bool OpenerThere = true;   // false: as without xdg-open
  bool OpenerFails = false;  // the opener ends with a failure
  int Changes = 0;
  std::function<void()> OnModelChanged;  // a test's look at each change as it happens
  std::function<void()> WhileModal;      // runs inside the next modal dialog
  int CloseRequests = 0;
};

// The Install boxes, top to bottom.
inline constexpr int kRowCount = 5;

// The hash of the tests' access word "super", made once: a hash is slow on purpose.
inline const std::string& SuperWordHash() {
  static const std::string hash = HashAccessWord("super");
  return hash;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    Settings.UpdateServerAddress = "https://127.0.0.1:9/";  // nothing listens: offline
    Settings.ConnectTimeoutMs = kTestConnectTimeoutMs;
    Ui.SuperUserAccessHash = SuperWordHash();
    Ui.MakerWebAddress = "https://maker.example/";
    StartBackend();
  }
  void TearDown() override {
    Form.reset();
    Rig.Stop();
    Library = nullptr;
    GlobalKrvLog.CloseLog();
  }
  // The driver unit and an empty backend: the window makes its driver and the test plugs.
  void StartBackend() {
    THarnessOptions options;
    options.Driver = false;
    ASSERT_TRUE(Rig.Start({}, options));
    Library = Rig.InProcess();
  }

  // Builds the window with these words on its command line; the idle moment has not come yet.
  void Create(TArguments arguments = {}) {
    Form = std::make_unique<TfrmMain>(TMainFormSetup{*Library, Display, std::move(arguments),
                                                     Documents.Path().string(), Settings, Timing,
                                                     Ui, AdviseWithoutModule});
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
  // A module holding these versions.
  static TSimModuleConfig Holding(const TOffer& versions, std::string serial = "DGN20001") {
    TSimModuleConfig config = Module(std::move(serial));
    config.BundleVersion = versions.Bundle;
    config.Controller.Version = versions.Controller;
    config.Dsp.Version = versions.Dsp;
    config.Xmos.Version = versions.Xmos;
    config.PwmdacControllerVersion = versions.PwmdacController;
    config.PwmdacDspVersion = versions.PwmdacDsp;
    return config;
  }
  // Closes the window and starts a fresh driver unit and backend, as a new run of the tool:
  // the next case of a table starts from nothing.
  void Restart() {
    TearDown();
    StartBackend();
  }

  // Plugs the module in and waits until its versions are loaded and shown. A module plugged
  // before is pulled first and its detach awaited: swapped at once, the two can reach the
  // window as two attaches (the driver delivers its latest signal), and the second one's
  // load would come after this returns.
  void Plug(TSimModuleConfig config = Module()) {
    if (Library->Plugged()) {
      Library->Unplug();
      ASSERT_TRUE(PumpUntil([&] { return !Form->DeviceAttached(); }, 5000));
    }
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
    WriteLocalIndexIn(Documents.Path(), offer, model);
  }

  // Types on the window: '\r' is Enter, '\b' Backspace, '\x1b' a key without a character
  // (Escape); anything else is a character.
  void Type(std::u32string_view keys) {
    for (const char32_t key : keys) {
      if (key == U'\r' || key == U'\b' || key == U'\x1b') {
        Form->FormKeyDown(static_cast<std::uint16_t>(key), 0);
      } else {
        Form->FormKeyDown(0, key);
      }
    }
  }

  // The Install boxes and the device version labels of their rows, top to bottom.
  std::array<TCheckBox*, kRowCount> Boxes() const {
    return {&Form->cbPicInstall, &Form->cbDspInstall, &Form->cbXmosInstall,
            &Form->cbPWMDACPicInstall, &Form->cbPWMDACDspInstall};
  }
  std::array<TLabel*, kRowCount> DeviceLabels() const {
    return {&Form->LblAttachedController, &Form->LblAttachedDSP, &Form->LblAttachedXMOS,
            &Form->LblAttachedPWMDACPIC, &Form->LblAttachedPWMDACDSP};
  }
  // The offered versions of the rows, top to bottom.
  std::array<TLabel*, kRowCount> OfferedLabels() const {
    return {&Form->LblRemoteDbController, &Form->LblRemoteDbDSP, &Form->LblRemoteDbXMOS,
            &Form->LblRemotePWMDACPic, &Form->LblRemotePWMDACdsp};
  }
  // One row as the operator sees it: "C001.00.000 lime | [x] Update with: C001.00.001 lime",
  // with " enabled" when the box can be pressed, or "hidden" in place of the box.
  std::string Row(int row) const {
    const TLabel& label = *DeviceLabels()[row];
    const TCheckBox& box = *Boxes()[row];
    std::string text = label.Text() + " " + ColorName(label.Color()) + " | ";
    if (!box.Visible()) return text + "hidden";
    text += (box.IsChecked() ? "[x] " : "[ ] ") + box.Text() + " " + ColorName(box.Color());
    return box.IsEnabled() ? text + " enabled" : text;
  }
  static std::string ColorName(TAlphaColor color) {
    switch (color) {
      case kColorLimeGreen:
        return "lime";
      case kColorOrange:
        return "orange";
      case kColorWhite:
        return "white";
      case kColorGray:
        return "gray";
      default:
        return std::to_string(color);
    }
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
  bool AdviseWithoutModule = false;  // as digin-programmer sets it
  TTestDisplay Display;
  TSimHarness Rig;
  TDiagnosticCapture& Diagnostics = *Rig.Diagnostics;
  TTracingSimHidLibrary* Library = nullptr;  // the rig's backend
  std::unique_ptr<TfrmMain> Form;
};

}  // namespace digin::test
