// The message dialog and the About window as Qt windows: the buttons give their results, no
// close box, Escape and a close answer as the dialog's own button, the three ways of showing
// it, its height that follows its text, and the About window with one or both versions.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "QtWindowFixture.h"
#include "ui/model/About.h"
#include "ui/model/MessageDialog.h"
#include "ui/qt/ControlViews.h"
#include "ui/qt/FileDialogs.h"

namespace digin::test {
namespace {

using qt::FromQt;

class DialogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    Bridge = std::make_unique<qt::TMainThreadBridge>();
    Window = std::make_unique<TRecordingWindow>();
  }
  void TearDown() override {
    Modals.Stop();
    Window.reset();
    Bridge.reset();
    ClearMainThreadQueue();
  }

  template <class TWidget>
  static TWidget& Child(QWidget& window, const char* name) {
    auto* child = window.findChild<TWidget*>(QString::fromLatin1(name));
    if (!child) {  // the test names a widget the window does not have
      std::fprintf(stderr, "no widget %s\n", name);
      std::abort();
    }
    return *child;
  }

  std::unique_ptr<qt::TMainThreadBridge> Bridge;
  std::unique_ptr<TRecordingWindow> Window;
  TModalWatcher Modals;
};

// What the operator saw of a dialog.
struct TSeen {
  std::string Caption, Title, Info;
  std::vector<std::string> Buttons;  // visible ones, left to right
  int OkX = -1;
  Qt::Alignment InfoAlignment;
  bool CloseBox = true;
};

TSeen Look(QDialog& dialog) {
  TSeen seen;
  seen.Caption = FromQt(dialog.windowTitle());
  seen.Title = FromQt(dialog.findChild<QLabel*>("lblTitle")->text());
  const QLabel* info = dialog.findChild<QLabel*>("LblInfo");
  seen.Info = FromQt(info->text());
  seen.InfoAlignment = info->alignment();
  std::vector<QPushButton*> buttons;
  for (const char* name : {"bOk", "bNo", "bCancel"}) {
    auto* button = dialog.findChild<QPushButton*>(name);
    if (button->isVisible()) buttons.push_back(button);
  }
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  for (QPushButton* button : buttons) seen.Buttons.push_back(FromQt(button->text()));
  seen.OkX = dialog.findChild<QPushButton*>("bOk")->x();
  seen.CloseBox = dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
                  !dialog.windowFlags().testFlag(Qt::CustomizeWindowHint);
  return seen;
}

TEST_F(DialogViewTest, EachButtonGivesItsModalResult) {
  const struct {
    const char* Button;
    TModalResult Result;
  } cases[] = {
      {"bOk", TModalResult::Yes}, {"bNo", TModalResult::No}, {"bCancel", TModalResult::Cancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Button);
    TSeen seen;
    Modals.Watch([&](QWidget& modal) {
      auto& dialog = static_cast<QDialog&>(modal);
      seen = Look(dialog);
      QTest::mouseClick(&Child<QPushButton>(dialog, c.Button), Qt::LeftButton);
      return false;
    });
    const TModalResult result =
        AskYesNoCancel(*Window, "Confirmation", "Save log", "Logfile exists. Overwrite it?");
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(seen.Caption, "Confirmation");
    EXPECT_EQ(seen.Title, "Save log");
    EXPECT_EQ(seen.Info, "Logfile exists. Overwrite it?");
    EXPECT_EQ(seen.Buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
    EXPECT_FALSE(seen.CloseBox);
  }
}

// Escape, and a close from the window manager (it shows no close box, yet Alt+F4 may come),
// answer as the dialog's own Cancel, else its No, else its lone Ok: never a result of their own.
TEST_F(DialogViewTest, EscapeAndCloseAnswerAsTheDialogsOwnButton) {
  const struct {
    bool Question;
    bool Escape;  // else the window manager's close
    TModalResult Result;
  } cases[] = {{true, true, TModalResult::Cancel},
               {true, false, TModalResult::Cancel},
               {false, true, TModalResult::Yes},
               {false, false, TModalResult::Yes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Question ? "question" : "message") +
                 (c.Escape ? ", Escape" : ", close"));
    bool closed = false;
    Modals.Watch([&](QWidget& modal) {
      if (c.Escape) {
        QTest::keyClick(&modal, Qt::Key_Escape);
      } else {
        modal.close();
      }
      closed = !modal.isVisible();
      if (!closed) Child<QPushButton>(modal, "bOk").click();  // the test must end
      return false;
    });
    if (c.Question) {
      EXPECT_EQ(AskYesNoCancel(*Window, "Confirmation", "Save log", "Overwrite it?"), c.Result);
    } else {
      ShowMessageBox(*Window, "Information", "Title", "Info");
    }
    EXPECT_TRUE(closed);
  }
}

// The design's size is the smallest: a longer text makes the dialog taller so that every line
// shows without scrolling; a text taller than most of the screen scrolls.
TEST_F(DialogViewTest, DialogGrowsWithItsText) {
  const struct {
    int Lines;
    bool Grows;
    bool Scrolls;
  } cases[] = {{1, false, false}, {9, true, false}, {200, true, true}};
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    std::string text = "The update completed successfully";
    for (int i = 1; i < c.Lines; ++i)
      text += "\rController firmware updated to: C001.02.00" + std::to_string(i);
    int height = 0;
    bool scrolls = false;
    bool textFits = false;
    bool okInside = false;
    Modals.Watch([&](QWidget& modal) {
      height = modal.height();
      auto* area = modal.findChild<QScrollArea*>();
      const QLabel& info = Child<QLabel>(modal, "LblInfo");
      scrolls = area->verticalScrollBar()->isVisible();
      textFits = info.heightForWidth(info.width()) <= area->viewport()->height();
      const QPushButton& ok = Child<QPushButton>(modal, "bOk");
      okInside = ok.geometry().bottom() < modal.height() && ok.y() >= area->geometry().bottom();
      Child<QPushButton>(modal, "bOk").click();
      return false;
    });
    ShowMessageBox(*Window, "Information", "Firmware update", text);
    EXPECT_EQ(height > 161, c.Grows) << height;
    EXPECT_LE(height, screen.height() * 9 / 10 + 1);
    EXPECT_EQ(scrolls, c.Scrolls);
    EXPECT_EQ(textFits, !c.Scrolls);
    EXPECT_TRUE(okInside);
  }
}

// One "Ok" at the right-hand place for a message, centred for the release information, whose
// text is left-aligned; a CR in the text is a new line.
TEST_F(DialogViewTest, MessageAndInfoBoxesShowOneOk) {
  TSeen seen;
  const auto watch = [&] {
    Modals.Watch([&](QWidget& modal) {
      auto& dialog = static_cast<QDialog&>(modal);
      seen = Look(dialog);
      Child<QPushButton>(dialog, "bOk").click();
      return false;
    });
  };
  watch();
  ShowMessageBox(*Window, "Information", "Firmware update", "The update completed\rline two");
  EXPECT_EQ(seen.Buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(seen.OkX, 368);
  EXPECT_EQ(seen.Info, "The update completed\nline two");
  EXPECT_TRUE(seen.InfoAlignment.testFlag(Qt::AlignHCenter));

  watch();
  ShowInfoBox(*Window, "Release information", "Bundle 1.02", "Line one\rLine two");
  EXPECT_EQ(seen.Buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(seen.OkX, (461 - 80) / 2);
  EXPECT_TRUE(seen.InfoAlignment.testFlag(Qt::AlignLeft));
}

// An error is told apart from a message at a glance: the error icon before its heading, and
// its heading and text in the error's colour, not the message's orange.
TEST_F(DialogViewTest, ErrorShowsItsIconAndColour) {
  const struct { bool Error; } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error ? "error" : "message");
    bool icon = false;
    std::string accessible;
    QColor title, info;
    Modals.Watch([&](QWidget& modal) {
      const QLabel& shown = Child<QLabel>(modal, "imgIcon");
      icon = shown.isVisible() && !shown.pixmap().isNull();
      accessible = FromQt(shown.accessibleName());
      title = Child<QLabel>(modal, "lblTitle").palette().color(QPalette::WindowText);
      info = Child<QLabel>(modal, "LblInfo").palette().color(QPalette::WindowText);
      Child<QPushButton>(modal, "bOk").click();
      return false;
    });
    if (c.Error) {
      ShowErrorBox(*Window, "Error", "Firmware update", "The update FAILED. Check log!");
    } else {
      ShowMessageBox(*Window, "Information", "Firmware update", "The update completed");
    }
    EXPECT_EQ(icon, c.Error);
    EXPECT_EQ(accessible, c.Error ? "Error" : "");
    const QColor expected = c.Error ? QColor::fromRgba(kColorError) : QColor(0xff, 0x8c, 0x00);
    EXPECT_EQ(title.name(), expected.name());
    EXPECT_EQ(info.name(), expected.name());
  }
}

// The dialog is a window of the design's size, in the middle of the screen (its frame's
// corner is placed; a window manager's border then surrounds the client area).
TEST_F(DialogViewTest, DialogHasTheDesignsSizeInTheMiddleOfTheScreen) {
  QSize size;
  QPoint corner;
  Modals.Watch([&](QWidget& modal) {
    size = modal.size();
    corner = modal.frameGeometry().topLeft();
    Child<QPushButton>(modal, "bOk").click();
    return false;
  });
  ShowMessageBox(*Window, "Information", "Title", "Info");
  EXPECT_EQ(size, QSize(461, 161));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(corner, screen.center() - QPoint(461 / 2, 161 / 2));
}

TEST_F(DialogViewTest, AboutShowsTheToolsVersionAndANewerOne) {
  const struct {
    double Current, Web;
    const char* NewVersion;  // empty: the line stays hidden
  } cases[] = {
      {2.007, 2.1, "Version 2.100 is now available!"}, {2.007, 2.007, ""}, {2.007, -1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Web);
    std::string version, newVersion, url;
    bool newVisible = false;
    QSize size;
    bool frameless = false;
    Modals.Watch([&](QWidget& modal) {
      size = modal.size();
      frameless = modal.windowFlags().testFlag(Qt::FramelessWindowHint);
      version = FromQt(Child<QLabel>(modal, "lblSoftwareVersion").text());
      newVersion = FromQt(Child<QLabel>(modal, "LblNewVersionAvailable").text());
      newVisible = Child<QLabel>(modal, "LblNewVersionAvailable").isVisible();
      QLabel& link = Child<QLabel>(modal, "lblUrl");
      url = FromQt(link.text());
      QTest::mouseClick(&link, Qt::LeftButton);
      QTest::mouseClick(&Child<QPushButton>(modal, "bClose"), Qt::LeftButton);
      return false;
    });
    Window->Opened.clear();
    TAboutForm about(*Window, "https://maker.example/", c.Current, c.Web);
    Window->ShowAbout(about);
    EXPECT_EQ(about.ModalResult, TModalResult::Close);
    EXPECT_EQ(size, QSize(584, 338));
    EXPECT_TRUE(frameless);
    EXPECT_EQ(version, "Software version 2.007");
    EXPECT_EQ(newVisible, *c.NewVersion != 0);
    if (newVisible) {
      EXPECT_EQ(newVersion, c.NewVersion);
    }
    EXPECT_EQ(url, "https://maker.example/");
    EXPECT_EQ(Window->Opened, std::vector<std::string>{"https://maker.example/"});
  }
}

// The window's filters as Qt's file dialogs take them; "*.*" is every file.
TEST(QtFileFilter, FromTheWindowsFilters) {
  const struct {
    const char* Filter;
    const char* Qt;
  } cases[] = {
      {"Logfiles (*.txt)|*.txt|All files (*.*)|*.*", "Logfiles (*.txt);;All files (*)"},
      {"Selvaron DIGIN firmware files (*.hex)|*.hex|All files (*.*)|*.*",
       "Selvaron DIGIN firmware files (*.hex);;All files (*)"},
      {"Images|*.hex;*.bin", "Images (*.hex *.bin)"},
      {"Odd|", "Odd ()"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FromQt(qt::QtFileFilter(c.Filter)), c.Qt) << c.Filter;
}

}  // namespace
}  // namespace digin::test
