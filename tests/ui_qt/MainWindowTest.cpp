// The main window's widgets: the start state, a module's attach, the operator's input and the
// update run, rendered from the model against the simulated module.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "QtWindowFixture.h"
#include "SampleDatabase.h"
#include "ui/qt/ControlViews.h"
#include "ui/qt/MessageDialogView.h"

namespace digin::test {
namespace {

using qt::FromQt;

std::vector<std::string> ActionTexts(const QMenu& menu) {
  std::vector<std::string> texts;
  for (const QAction* action : menu.actions())
    texts.push_back(action->isSeparator() ? "-" : FromQt(action->text()));
  return texts;
}

TEST_F(QtWindowTest, StartsInTheNoDeviceStateWithTheControlsOfTheWindow) {
  StartQt();
  EXPECT_EQ(Window->size(), QSize(930, 370));
  EXPECT_TRUE(Window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(Window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(Window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(FromQt(Window->windowTitle()), "Selvaron DIGIN module");

  // Places and sizes of the window's design (panels in the window, controls in their panel).
  struct TPlace {
    const char* Name;
    QRect Geometry;
  };
  const TPlace places[] = {
      {"MainMenu", {0, 0, 930, 24}},
      {"gbAttachedDevice", {8, 32, 412, 161}},
      {"gbVersionDatabase", {8, 196, 412, 165}},
      {"gbLog", {424, 32, 497, 329}},
      {"pbCollectData", {216, 24, 89, 16}},
      {"bSwitchToApplication", {312, 22, 88, 22}},
      {"LbAttachedPWMDACPIC", {16, 115, 78, 17}},
      {"LblAttachedController", {96, 67, 113, 17}},
      {"LblAttachedPWMDACDSP", {96, 131, 113, 17}},
      {"cbPicInstall", {213, 65, 192, 19}},
      {"cbPWMDACDspInstall", {212, 129, 192, 19}},
      {"bInfoUpdate", {352, 42, 48, 22}},
      {"LblRemoteDbXMOS", {96, 99, 100, 17}},
      {"pbUpdate", {200, 67, 193, 16}},
      {"bUpdate", {16, 24, 465, 33}},
      {"mmLog", {16, 80, 465, 233}},
  };
  for (const TPlace& place : places) {
    const QWidget* widget = Find<QWidget>(place.Name);
    ASSERT_NE(widget, nullptr) << place.Name;
    EXPECT_EQ(widget->geometry(), place.Geometry) << place.Name;
  }
  // Labels that size themselves start at their place.
  for (const auto& [name, x, y] :
       {std::tuple{"lblDeviceStatus", 104, 24}, std::tuple{"LblAttachedBundleVersion", 148, 40},
        std::tuple{"LblOriginFirmwareUpdate", 152, 24},
        std::tuple{"LblRemoteBundleVersion", 148, 40}}) {
    const QLabel* label = Find<QLabel>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->pos(), QPoint(x, y)) << name;
    EXPECT_GE(label->width(), label->sizeHint().width()) << name;
  }

  EXPECT_EQ(FromQt(Find<QLabel>("lblDeviceStatus")->text()), "no device attached");
  EXPECT_EQ(FromQt(Find<QLabel>("LblOriginFirmwareUpdate")->text()),
            "No firmware versions available");
  EXPECT_EQ(FromQt(Find<QGroupBox>("gbLog")->title()), "Update");
  EXPECT_EQ(FromQt(Find<QGroupBox>("gbAttachedDevice")->title()),
            "Attached device firmware versions");
  const QPushButton* update = Find<QPushButton>("bUpdate");
  EXPECT_EQ(FromQt(update->text()), "Update!");
  EXPECT_FALSE(update->isEnabled());
  for (const char* hidden :
       {"cbPicInstall", "cbDspInstall", "cbXmosInstall", "cbPWMDACPicInstall", "cbPWMDACDspInstall",
        "pbCollectData", "pbUpdate", "bSwitchToApplication", "LbAttachedPWMDACPIC",
        "LbAttachedPWMDACDSP", "LblAttachedPWMDACPIC", "LblAttachedPWMDACDSP", "LbRemotePWMDACPic",
        "LbRemotePWMDACdsp", "LblRemotePWMDACPic", "LblRemotePWMDACdsp"}) {
    EXPECT_TRUE(Find<QWidget>(hidden)->isHidden()) << hidden;
  }
  const QPlainTextEdit* log = Find<QPlainTextEdit>("mmLog");
  EXPECT_TRUE(log->isReadOnly());
  EXPECT_EQ(log->focusPolicy(), Qt::StrongFocus);  // a click selects, Ctrl+C copies

  // The menus with their mnemonics (no two menus share a letter, nor two items of a menu),
  // their items in order and the two check items.
  struct TMenuCase {
    const char* Name;
    const char* Title;
    std::vector<std::string> Items;
  };
  const TMenuCase menus[] = {
      {"miFile", "&File", {"&Import firmware", "&Save log as", "-", "E&xit"}},
      {"miFirmware",
       "F&irmware",
       {"&Force use local firmware", "S&ync local with web", "-", "Export &controller firmware",
        "Export &DSP firmware", "Export &XMOS firmware"}},
      {"miTools", "&Tools", {"Switch to &Bootloader", "Switch to &Application", "Use USB &Delay"}},
      {"miHelpAndAbout",
       "&Help",
       {"&Help", "&Where is the log?", "-", "&About Selvaron Digin programmer"}},
  };
  for (const TMenuCase& menu : menus) {
    const QMenu* widget = Find<QMenu>(menu.Name);
    ASSERT_NE(widget, nullptr) << menu.Name;
    EXPECT_EQ(FromQt(widget->title()), menu.Title);
    EXPECT_EQ(ActionTexts(*widget), menu.Items) << menu.Name;
  }
  EXPECT_FALSE(Find<QMenu>("miTools")->menuAction()->isVisible());
  EXPECT_TRUE(Find<QMenu>("miFile")->menuAction()->isVisible());
  const QAction* forceLocal = Find<QAction>("miForceLocalDatabase");
  EXPECT_TRUE(forceLocal->isCheckable());
  EXPECT_FALSE(forceLocal->isChecked());
  EXPECT_FALSE(forceLocal->isEnabled());
  const QAction* useDelay = Find<QAction>("miUseDelay");
  EXPECT_TRUE(useDelay->isCheckable());
  EXPECT_TRUE(useDelay->isChecked());
  EXPECT_FALSE(Find<QAction>("miExportControllerFirmware")->isEnabled());
  EXPECT_TRUE(Find<QAction>("miImport")->isEnabled());
}

// A larger window gives its room to the log, never below the smallest size that keeps the
// version panels whole; long lines wrap at the log's width instead of hiding to the right.
TEST_F(QtWindowTest, TheLogTakesTheRoomOfALargerWindowAndWrapsItsLines) {
  StartQt();
  Form->AddLogLine("A long line: " + std::string(40, 'w') + " " +
                   std::string(80, 'x') /* no break: wraps anywhere */ + " and words after it");
  Window->show();
  struct TSizeCase {
    QSize Asked;
    QSize Got;
  };
  for (const TSizeCase& c : {TSizeCase{{1400, 800}, {1400, 800}},
                             TSizeCase{{500, 200}, {qt::TMainWindow::kMinimumWidth, 370}},
                             TSizeCase{{930, 370}, {930, 370}}}) {
    Window->resize(c.Asked);
    Rendered();
    ASSERT_EQ(Window->size(), c.Got);
    const QRect log = Find<QGroupBox>("gbLog")->geometry();
    EXPECT_EQ(log, QRect(424, 32, c.Got.width() - 433, c.Got.height() - 41)) << c.Got.width();
    EXPECT_EQ(Find<QWidget>("bUpdate")->width(), log.width() - 32);
    EXPECT_EQ(Find<QWidget>("mmLog")->geometry(),
              QRect(16, 80, log.width() - 32, log.height() - 96));
    EXPECT_EQ(Find<QWidget>("MainMenu")->width(), c.Got.width());
    // The version panels keep their design.
    EXPECT_EQ(Find<QGroupBox>("gbAttachedDevice")->geometry(), QRect(8, 32, 412, 161));
    EXPECT_EQ(Find<QGroupBox>("gbVersionDatabase")->geometry(), QRect(8, 196, 412, 165));

    auto* view = Find<QPlainTextEdit>("mmLog");
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to";
    const QTextBlock last = view->document()->lastBlock();
    ASSERT_NE(last.layout(), nullptr);
    EXPECT_GT(last.layout()->lineCount(), 1) << c.Got.width();
  }
}

// Where the design's size does not fit the screen (the offscreen platform's 800 x 600, as a
// 1600 x 1000 screen at 200 %), the window opens maximised, inside the screen.
TEST_F(QtWindowTest, OpensMaximisedWhereTheDesignDoesNotFitTheScreen) {
  StartQt();
  const QRect area = Window->screen()->availableGeometry();
  ASSERT_LT(area.width(), 930 + 48) << "the offscreen screen is larger than assumed";
  Window->ShowOnScreen();
  Rendered();
  EXPECT_TRUE(Window->isMaximized());
  EXPECT_LE(Window->width(), area.width());
  EXPECT_GE(Window->width(), qt::TMainWindow::kMinimumWidth);
}

// Both panels show the module and the database once its versions are loaded: all five rows
// with a board (a Rundamer), three without (a Pelto).
TEST_F(QtWindowTest, ASimulatedModulesAttachFillsBothPanels) {
  struct TCase {
    const char* Serial;
    const char* Model;
    bool Board;
    const char* LogCaption;
  };
  for (const TCase& c :
       {TCase{"DGN20001", "Rundamer", true, "Update Selvaron DIGIN [DGN20001]"},
        TCase{"DGN10001", "Pelto", false, "Update Selvaron Pelto DIGIN [DGN10001]"}}) {
    SCOPED_TRACE(c.Serial);
    // The first case's module and window go before the second window starts, as when the
    // program is started again: a second window made while the first still listens would share
    // the module's events with it.
    if (Form) {
      if (Library->Plugged()) {
        Library->Unplug();
        ASSERT_TRUE(PumpUntil([&] { return !Form->DeviceAttached(); }, 5000));
      }
      Settle();
      Window->Attach(nullptr);
      Form.reset();
    }
    TOffer offer;
    offer.Bundle = "B001.02.000";
    offer.Controller = "C001.02.000";
    offer.Xmos = "X001.01.000";
    WriteLocalIndex(offer, c.Model);
    StartQt();
    Plug(Module(c.Serial));
    // Should the attach come twice, the versions load again after a second countdown.
    ASSERT_TRUE(PumpUntil(
        [&] {
          return Form->lblDeviceStatus.Text() == "application running" &&
                 Form->LblAttachedController.Text() != "..." && !Form->LongOperationRunning();
        },
        5000));
    Rendered();

    const auto text = [&](const char* name) { return FromQt(Find<QLabel>(name)->text()); };
    EXPECT_EQ(text("lblDeviceStatus"), "application running");
    EXPECT_EQ(text("LblAttachedBundleVersion"), "B001.00.000");
    EXPECT_EQ(text("LblAttachedController"), "C001.00.000");
    EXPECT_EQ(text("LblAttachedDSP"), "D001.00.000");
    EXPECT_EQ(text("LblAttachedXMOS"), "X001.00.000");
    EXPECT_EQ(text("LblOriginFirmwareUpdate"), "local database (working offline)");
    EXPECT_EQ(text("LblRemoteBundleVersion"), "B001.02.000");
    EXPECT_EQ(text("LblRemoteDbController"), "C001.02.000");
    EXPECT_EQ(text("LblRemoteDbDSP"), "D001.00.000");
    EXPECT_EQ(text("LblRemoteDbXMOS"), "X001.01.000");
    // Out of date in orange, current in green, as the model colours them.
    EXPECT_EQ(Find<QLabel>("LblAttachedController")->property("diginColor").toUInt(), kColorOrange);
    EXPECT_EQ(Find<QLabel>("LblAttachedDSP")->property("diginColor").toUInt(), kColorLimeGreen);

    const QCheckBox* controller = Find<QCheckBox>("cbPicInstall");
    EXPECT_FALSE(controller->isHidden());
    EXPECT_TRUE(controller->isChecked());
    EXPECT_EQ(FromQt(controller->text()), "Update with: C001.02.000");
    for (const char* name : {"cbDspInstall", "cbXmosInstall", "cbPWMDACPicInstall"}) {
      const TCheckBox& model = name[2] == 'D'   ? Form->cbDspInstall
                               : name[2] == 'X' ? Form->cbXmosInstall
                                                : Form->cbPWMDACPicInstall;
      EXPECT_EQ(Find<QCheckBox>(name)->isChecked(), model.IsChecked()) << name;
      EXPECT_EQ(FromQt(Find<QCheckBox>(name)->text()), model.Text()) << name;
    }
    EXPECT_EQ(Find<QCheckBox>("cbPWMDACPicInstall")->isHidden(), !c.Board);
    EXPECT_EQ(Find<QLabel>("LblAttachedPWMDACPIC")->isHidden(), !c.Board);
    EXPECT_EQ(Find<QLabel>("LblRemotePWMDACPic")->isHidden(), !c.Board);
    if (c.Board) {
      EXPECT_EQ(text("LblAttachedPWMDACPIC"), "P001.00.000");
    }

    EXPECT_TRUE(Find<QPushButton>("bUpdate")->isEnabled());
    EXPECT_EQ(FromQt(Find<QGroupBox>("gbLog")->title()), c.LogCaption);
    EXPECT_TRUE(Find<QAction>("miExportControllerFirmware")->isEnabled());
    // The log view shows the model's lines, the newest in view.
    const QPlainTextEdit* log = Find<QPlainTextEdit>("mmLog");
    EXPECT_EQ(static_cast<std::size_t>(log->blockCount()), Lines().size());
    EXPECT_EQ(FromQt(log->document()->lastBlock().text()), Lines().back());
    EXPECT_EQ(log->textCursor().blockNumber(), log->document()->lastBlock().blockNumber());

    Window->Attach(nullptr);
    Form.reset();
    Settle();
  }
}

// Keys typed anywhere in the window reach the model: the access word and Enter turn the
// super-user mode on, which shows the Tools menu and lets the operator press Install boxes;
// a press goes through the model, which keeps the box and the Update button in step.
TEST_F(QtWindowTest, KeysAndPressesGoToTheModel) {
  StartShown(With(&TOffer::Dsp, "D001.02.000"));
  Find<QPushButton>("bInfoUpdate")->setFocus();

  // As typed: to the widget with the focus.
  QTest::keyClicks(nullptr, "Super");
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
  Rendered();
  EXPECT_TRUE(Form->SuperUserMode());
  EXPECT_TRUE(Find<QMenu>("miTools")->menuAction()->isVisible());

  QCheckBox* xmos = Find<QCheckBox>("cbXmosInstall");
  ASSERT_TRUE(xmos->isEnabled());
  const bool before = Form->cbXmosInstall.IsChecked();
  QTest::mouseClick(xmos, Qt::LeftButton, {}, QPoint(8, xmos->height() / 2));
  Rendered();
  EXPECT_NE(Form->cbXmosInstall.IsChecked(), before);
  EXPECT_EQ(xmos->isChecked(), Form->cbXmosInstall.IsChecked());

  // A check item that the model refuses (disabled) keeps the model's mark.
  QAction* forceLocal = Find<QAction>("miForceLocalDatabase");
  forceLocal->setEnabled(true);  // as if the operator got to it before a render
  forceLocal->trigger();
  Rendered();
  EXPECT_FALSE(Form->miForceLocalDatabase.Checked());
  EXPECT_FALSE(forceLocal->isChecked());
  EXPECT_FALSE(forceLocal->isEnabled());
}

// The close box asks the model: the window closes when nothing runs.
TEST_F(QtWindowTest, CloseBoxAsksTheModel) {
  StartQt();
  Window->show();
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->isVisible());
}

// "Update!" runs the whole update of the simulated module from the sample database, to the
// message dialog that ends it; the dialog shows while the run is still on the stack.
TEST_F(QtWindowTest, UpdateRunsToTheFinalMessageDialog) {
  std::string error;
  ASSERT_TRUE(sample::WriteSampleDatabase((Documents.Path() / "Selvaron").string(), error))
      << error;
  StartQt({"DELAY", "0"});  // the sample's full-size images, without a pause per command
  Plug();
  Rendered();
  ASSERT_TRUE(Find<QPushButton>("bUpdate")->isEnabled());

  std::vector<std::string> shown;
  bool wholeVerdict = false;  // every line in view, no scrolling
  Modals.Watch([&](QWidget& modal) {
    auto* dialog = qobject_cast<QDialog*>(&modal);
    if (!dialog || modal.objectName() != QLatin1String("FrmMessageDialog")) return true;
    const QLabel* info = dialog->findChild<QLabel*>("LblInfo");
    const QScrollArea* area = dialog->findChild<QScrollArea*>();
    wholeVerdict = !area->verticalScrollBar()->isVisible() &&
                   info->heightForWidth(info->width()) <= area->viewport()->height();
    shown.push_back(FromQt(dialog->windowTitle()) + " | " +
                    FromQt(dialog->findChild<QLabel*>("lblTitle")->text()) + " | " +
                    FromQt(info->text()));
    dialog->findChild<QPushButton*>("bOk")->click();
    return true;
  });
  QTest::mouseClick(Find<QPushButton>("bUpdate"), Qt::LeftButton);
  Modals.Stop();
  Rendered();

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(
      shown[0].rfind("Information | Firmware update | The update completed successfully\n", 0), 0u)
      << shown[0];
  EXPECT_NE(shown[0].find("Controller firmware updated to: C001.02.000"), std::string::npos);
  EXPECT_NE(shown[0].find("PWMDAC DSP firmware updated to: "), std::string::npos);
  EXPECT_TRUE(wholeVerdict) << shown[0];
  EXPECT_EQ(Count("Update completed successfully"), 1u);
}

}  // namespace
}  // namespace digin::test
