// The window from the keyboard and for screen readers: Alt and a menu's letter, Enter and
// Space on the focused button, the Tab order, Ctrl+C in the log, a name for every control
// in the accessibility tree, and no key that opens a dialog under a long operation.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "QtWindowFixture.h"
#include "SampleDatabase.h"
#include "ui/qt/ControlViews.h"

namespace digin::test {
namespace {

using qt::FromQt;

class KeyboardAccessTest : public QtWindowTest {
 protected:
  // The window with a module attached, shown and active, whose database offers release
  // information (so that "Info" can be pressed).
  void StartShown() {
    TOffer offer;
    offer.Controller = "C001.02.000";  // an update to offer: "Update!" can be pressed
    offer.BundleInfoTitle = "Bundle 1.02";
    offer.BundleInfo = {"Line one"};
    QtWindowTest::StartShown(offer);
  }
  // Counts the modal windows that open, by object name, and closes each with its first
  // visible button.
  void CountModals() {
    Modals.Watch([this](QWidget& modal) {
      ++Opened[FromQt(modal.objectName())];
      for (const char* name : {"bOk", "bClose"}) {
        if (auto* button = modal.findChild<QPushButton*>(QString::fromLatin1(name));
            button && button->isVisible()) {
          button->click();
          return true;
        }
      }
      modal.close();
      return true;
    });
  }
  std::map<std::string, int> Opened;
};

// Alt+H opens the Help menu and A picks "About"; Enter and Space press the focused button,
// except that Enter after typed characters ends the typed word instead.
TEST_F(KeyboardAccessTest, MnemonicsEnterAndSpaceReachTheirHandlers) {
  StartShown();
  CountModals();
  QTest::keyClick(Window.get(), Qt::Key_H, Qt::AltModifier);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr) << "Alt+H opened no menu";
  EXPECT_EQ(popup->objectName(), QStringLiteral("miHelpAndAbout"));
  QTest::keyClick(popup, Qt::Key_A);
  EXPECT_EQ(Opened["AboutForm"], 1);

  QPushButton* info = Find<QPushButton>("bInfoUpdate");
  ASSERT_TRUE(info->isEnabled());
  const auto focusInfo = [&] {
    Window->activateWindow();  // back from the modal window
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    info->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), info);
  };
  focusInfo();
  QTest::keyClick(info, Qt::Key_Return);
  EXPECT_EQ(Opened["FrmMessageDialog"], 1);
  focusInfo();
  QTest::keyClick(info, Qt::Key_Space);
  EXPECT_EQ(Opened["FrmMessageDialog"], 2);

  focusInfo();
  QTest::keyClicks(info, "abc");
  QTest::keyClick(info, Qt::Key_Return);
  EXPECT_EQ(Opened["FrmMessageDialog"], 2) << "a typed word's Enter pressed the button";
  EXPECT_FALSE(Form->KeysTyped());
}

// Tab walks from "Update!" through what the operator can use, as the panels read, to the log.
TEST_F(KeyboardAccessTest, TabWalksTheControlsInReadingOrder) {
  StartShown();
  Find<QWidget>("bUpdate")->setFocus();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  std::vector<std::string> walked{FromQt(QApplication::focusWidget()->objectName())};
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    walked.push_back(FromQt(QApplication::focusWidget()->objectName()));
  }
  // The Install boxes are disabled outside super-user mode, "Switch to app" hidden.
  EXPECT_EQ(walked, (std::vector<std::string>{"bUpdate", "bInfoUpdate", "mmLog", "bUpdate"}));
}

// A click in the log gives it the focus; the keyboard selects and Ctrl+C copies.
TEST_F(KeyboardAccessTest, CtrlCInTheLogCopies) {
  StartShown();
  auto* log = Find<QPlainTextEdit>("mmLog");
  QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  ASSERT_EQ(QApplication::focusWidget(), log);
  QApplication::clipboard()->clear();
  QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
  const std::string copied = FromQt(QApplication::clipboard()->text());
  EXPECT_EQ(copied, FromQt(log->toPlainText()));
  EXPECT_NE(copied.find(Lines().back()), std::string::npos);
  EXPECT_FALSE(Form->KeysTyped()) << "Ctrl+A and Ctrl+C are no typed characters";
}

// Every control in the window's accessibility tree has a name a screen reader can say, and
// an Install box's name says which processor it is for.
TEST_F(KeyboardAccessTest, EveryControlHasAnAccessibleName) {
  StartShown();
  std::vector<std::string> unnamed;
  std::set<std::string> names;
  const std::function<void(QAccessibleInterface*, const std::string&)> walk =
      [&](QAccessibleInterface* node, const std::string& path) {
        if (!node || !node->isValid()) return;
        const QAccessible::Role role = node->role();
        if (role == QAccessible::ScrollBar) return;  // Qt's own, named by its role
        const std::string name = FromQt(node->text(QAccessible::Name));
        const std::string here =
            path + "/" + (node->object() ? FromQt(node->object()->objectName()) : "?");
        const bool control = role != QAccessible::Client && role != QAccessible::Pane &&
                             role != QAccessible::Window && role != QAccessible::Separator;
        if (control && name.empty()) unnamed.push_back(here);
        if (control) names.insert(name);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), here);
      };
  walk(QAccessible::queryAccessibleInterface(Window.get()), "");
  EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed);
  for (const char* expected : {"Log", "Progress", "Collecting data", "Menu", "Update!", "Info"})
    EXPECT_TRUE(names.count(expected)) << expected;
  const auto hasPrefix = [&](const std::string& prefix) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(hasPrefix("Install controller: "));
  EXPECT_TRUE(hasPrefix("Install PWM DAC DSP: "));
}

// A modal dialog would hold a long operation's pumping wait: under the update run and under an
// operation of the view's own every control that opens one is disabled, no key opens one, and the
// focus goes to no other control (Enter pressed again after "Update!" presses nothing). Afterwards
// the controls and the focus are back.
TEST_F(KeyboardAccessTest, NoKeyOpensADialogDuringALongOperationAndTheFocusStays) {
  std::string error;
  ASSERT_TRUE(sample::WriteSampleDatabase((Documents.Path() / "Selvaron").string(), error))
      << error;
  StartQt({"DELAY", "0"});
  Plug();
  Rendered();
  Window->show();
  Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  QPushButton* update = Find<QPushButton>("bUpdate");
  QPushButton* info = Find<QPushButton>("bInfoUpdate");
  ASSERT_TRUE(update->isEnabled());
  ASSERT_TRUE(info->isEnabled());

  const auto usable = [&] {
    std::vector<std::pair<std::string, bool>> out{{"bInfoUpdate", info->isEnabled()}};
    for (const char* name :
         {"miImport", "miSaveLog", "miSync", "miExportControllerFirmware", "miExportDspFirmware",
          "miExportXmosFirmware", "miHelp", "miLogLocation", "miAbout"})
      out.emplace_back(name, Window->findChild<QAction*>(QString::fromLatin1(name))->isEnabled());
    return out;
  };
  const auto before = usable();
  for (const auto& [name, enabled] : before) EXPECT_TRUE(enabled) << name;
  CountModals();

  // From Qt's loop inside the operation, once its block is rendered: every key that would
  // open a dialog. Enter goes where the focus is, the window itself when nowhere.
  struct TDuring {
    bool Looked = false;
    QWidget* Focus = nullptr;
    std::vector<std::pair<std::string, bool>> Usable;
    int Opened = 0;
  };
  const auto probe = [&](QPushButton* blocked, TDuring& during) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(1);
    QObject::connect(timer.get(), &QTimer::timeout, [&, blocked] {
      if (during.Looked || !Form->LongOperationRunning() || blocked->isEnabled()) return;
      during.Looked = true;
      during.Focus = Window->focusWidget();
      during.Usable = usable();
      QWidget* target = during.Focus ? during.Focus : Window.get();
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Space);
      const std::pair<Qt::Key, Qt::Key> mnemonics[] = {
          {Qt::Key_F, Qt::Key_I}, {Qt::Key_F, Qt::Key_S}, {Qt::Key_I, Qt::Key_Y},
          {Qt::Key_I, Qt::Key_C}, {Qt::Key_I, Qt::Key_D}, {Qt::Key_I, Qt::Key_X},
          {Qt::Key_H, Qt::Key_H}, {Qt::Key_H, Qt::Key_A}};
      for (const auto& [menu, item] : mnemonics) {
        QTest::keyClick(Window.get(), menu, Qt::AltModifier);
        if (QWidget* popup = QApplication::activePopupWidget()) {
          QTest::keyClick(popup, item);
          if (QWidget* still = QApplication::activePopupWidget()) still->close();
        }
      }
      for (const auto& [name, count] : Opened) during.Opened += count;
    });
    timer->start();
    return timer;
  };
  const auto expectBlocked = [&](const TDuring& during) {
    ASSERT_TRUE(during.Looked);
    EXPECT_EQ(during.Focus, nullptr);
    for (const auto& [name, enabled] : during.Usable) EXPECT_FALSE(enabled) << name;
    EXPECT_EQ(during.Opened, 0);
    EXPECT_TRUE(Window->Opened.empty());
  };

  // "Update!" by Enter: the run, to its verdict's dialog, the only one that opens.
  update->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), update);
  TDuring run;
  {
    const auto timer = probe(update, run);
    QTest::keyClick(update, Qt::Key_Return);
  }
  Rendered();
  expectBlocked(run);
  EXPECT_EQ(Opened, (std::map<std::string, int>{{"FrmMessageDialog", 1}}));
  EXPECT_EQ(usable(), before);

  // An operation of the view's own with the focus on "Info", until the probe has looked: the
  // focus is back there afterwards.
  Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  info->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), info);
  Opened.clear();
  TDuring load;
  {
    const auto timer = probe(info, load);
    Form->RunLongOperation(TLongOperationKind::VersionLoad,
                           [&](TUpdateContext&) { PumpUntil([&] { return load.Looked; }, 5000); });
  }
  Rendered();
  expectBlocked(load);
  EXPECT_TRUE(Opened.empty());
  EXPECT_EQ(usable(), before);
  // The window's focus, which its control gets whenever the window is active.
  EXPECT_EQ(Window->focusWidget(), info);
}

}  // namespace
}  // namespace digin::test
