// What the operator reads off the window at a glance: a ticked Install box from an unticked
// one in every state and scale, version numbers whole in the fallback font too, the progress
// bar's processor and percent, and Qt's file dialog in its own light look.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QtWindowFixture.h"
#include "ui/qt/ControlViews.h"
#include "ui/qt/Style.h"

namespace digin::test {
namespace {

using qt::FromQt;

double Luminance(QRgb pixel) {
  return 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
}

// The box drawn at a scale, and the spread of brightness inside its indicator: a fill alone
// is flat, a tick on it is not.
struct TDrawnBox {
  QImage Image;
  double Spread = 0;
};

TDrawnBox Draw(qt::TModelCheckBox& box, bool checked, qreal scale) {
  box.setChecked(checked);
  TDrawnBox drawn;
  drawn.Image = QImage(box.size() * scale, QImage::Format_ARGB32);
  drawn.Image.setDevicePixelRatio(scale);
  drawn.Image.fill(QColor(0x26, 0x27, 0x2b));  // the panel's ground
  box.render(&drawn.Image);
  QStyleOptionButton option;
  option.initFrom(&box);
  const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
  // Inside the border.
  const QRect inside(QPoint(std::lround((indicator.left() + 3) * scale),
                            std::lround((indicator.top() + 3) * scale)),
                     QPoint(std::lround((indicator.right() - 2) * scale),
                            std::lround((indicator.bottom() - 2) * scale)));
  double low = 255, high = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const double l = Luminance(drawn.Image.pixel(x, y));
      low = std::min(low, l);
      high = std::max(high, l);
    }
  }
  drawn.Spread = high - low;
  return drawn;
}

// Ticked and unticked, usable and dimmed (outside super-user mode), at 100 % and 200 %: a
// ticked box carries a mark of clear contrast on its fill, an unticked one none.
TEST(InstallBoxTick, ShowsInEveryStateAndScale) {
  QWidget panel;
  qt::StyleWindow(panel);
  qt::TModelCheckBox box(QStringLiteral("Update with: C001.02.000"), &panel);
  box.resize(192, 19);
  for (const bool enabled : {true, false}) {
    for (const qreal scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(enabled ? "enabled" : "disabled") + " at " +
                   std::to_string(static_cast<int>(scale * 100)) + " %");
      box.setEnabled(enabled);
      const TDrawnBox ticked = Draw(box, true, scale);
      const TDrawnBox unticked = Draw(box, false, scale);
      EXPECT_GE(ticked.Spread, 100) << "the tick stands out from the fill";
      EXPECT_LE(unticked.Spread, 10) << "an empty box is plain";
    }
  }
}

class WindowReadingTest : public QtWindowTest {};

// The fallback font (DejaVu Sans, wider than the font the layout is made for) still shows a
// full version number with a suffix in every version label.
TEST_F(WindowReadingTest, VersionNumbersFitWithTheFallbackFont) {
  const QFont before = QApplication::font();
  QFont dejavu = before;
  dejavu.setFamilies({QStringLiteral("DejaVu Sans")});
  QApplication::setFont(dejavu);
  Window = std::make_unique<TRecordingWindow>();  // its style sheet takes the font when made
  StartQt();
  const struct {
    const char* Name;
    TLabel TfrmMain::*Model;
  } labels[] = {{"LblAttachedController", &TfrmMain::LblAttachedController},
                {"LblAttachedPWMDACDSP", &TfrmMain::LblAttachedPWMDACDSP},
                {"LblRemoteDbController", &TfrmMain::LblRemoteDbController},
                {"LblRemotePWMDACdsp", &TfrmMain::LblRemotePWMDACdsp}};
  for (const auto& l : labels) {
    QLabel* label = Find<QLabel>(l.Name);
    ASSERT_NE(label, nullptr) << l.Name;
    // A plain version keeps the style's size; the longest (a four-character suffix) may get
    // a smaller one, never a cut.
    for (const char* version : {"W888.88.888", "W888.88.888beta"}) {
      SCOPED_TRACE(std::string(l.Name) + " " + version);
      (Form.get()->*l.Model).SetText(version);
      Rendered();
      EXPECT_EQ(label->fontInfo().family(), QStringLiteral("DejaVu Sans"));
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                label->contentsRect().width());
      if (std::string(version).size() == 11) {
        EXPECT_EQ(label->fontInfo().pixelSize(), 12);
      }
      EXPECT_GE(label->fontInfo().pixelSize(), 8);
    }
  }
  // Values stand right of their captions, which the wider font makes longer.
  for (const auto& [caption, value] :
       {std::pair{"Device status:", "lblDeviceStatus"},
        std::pair{"Updatebundle version:", "LblAttachedBundleVersion"},
        std::pair{"Origin update firmware:", "LblOriginFirmwareUpdate"},
        std::pair{"Updatebundle version:", "LblRemoteBundleVersion"}}) {
    const QLabel* shown = Find<QLabel>(value);
    const QLabel* captionLabel = nullptr;
    for (const QLabel* label : shown->parentWidget()->findChildren<QLabel*>())
      if (label->text() == QString::fromLatin1(caption)) captionLabel = label;
    ASSERT_NE(captionLabel, nullptr) << caption;
    EXPECT_GT(shown->x(), captionLabel->geometry().right()) << value;
  }
  const QLabel* board = Find<QLabel>("LbAttachedPWMDACDSP");
  EXPECT_LT(board->geometry().right(), Find<QLabel>("LblAttachedPWMDACDSP")->x());
  QApplication::setFont(before);
}

// The update's progress bar says which processor it reports on and how far it is.
TEST_F(WindowReadingTest, ProgressBarNamesProcessorAndPercent) {
  StartQt();
  Form->PlaceProgress(TProgressRow::PwmdacDsp);
  Form->SetProgressRange(0, 200);
  Form->SetProgressValue(84);
  Form->ShowProgress(true);
  Rendered();
  const QProgressBar* bar = Find<QProgressBar>("pbUpdate");
  EXPECT_TRUE(bar->isTextVisible());
  EXPECT_EQ(FromQt(bar->text()), "PWM DAC DSP 42 %");
  EXPECT_EQ(bar->y(), kRowY[4]);
  Form->PlaceProgress(TProgressRow::Controller);
  Rendered();
  EXPECT_EQ(FromQt(bar->text()), "Controller 42 %");
}

// Qt's file dialog keeps its own light look: the window's dark style sheet does not reach it,
// so its labels are dark on its light ground.
TEST_F(WindowReadingTest, FileDialogKeepsItsOwnLook) {
  WriteLocalIndex(TOffer{});
  StartQt();
  Plug();  // the module's model: the import asks for none
  Rendered();
  bool styled = true;
  double contrast = 0;
  Modals.Watch([&](QWidget& modal) {
    auto* files = qobject_cast<QFileDialog*>(&modal);
    if (!files) return true;
    styled = false;
    for (const QWidget* w = files; w; w = w->parentWidget())
      styled = styled || !w->styleSheet().isEmpty();
    styled = styled || !qApp->styleSheet().isEmpty();
    const QLabel* label = files->findChild<QLabel*>();
    if (label) {
      const double text = Luminance(label->palette().color(label->foregroundRole()).rgb());
      const double ground = Luminance(files->palette().color(files->backgroundRole()).rgb());
      contrast = std::abs(ground - text);
    }
    files->reject();
    return false;
  });
  Window->Render();
  Find<QAction>("miImport")->trigger();
  EXPECT_FALSE(styled);
  EXPECT_GE(contrast, 120);
}

}  // namespace
}  // namespace digin::test
